/*
 * Turns a Windows file name into a path on the Linux file system, and reports the current folder
 * and the drives in Windows form. ResolvePath first works on the text alone, reducing the name to
 * a list of components from the root, and reads the disk only after that. It tries the exact
 * spelling with one stat and walks the folders, matching without regard to case, only when that
 * fails. The helpers keep no state between calls, so results follow the disk and the process's
 * current folder at that moment.
 */
#include "platform/win32/winpath.h"

#include "platform/win32/windebug.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

char foldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}

bool invalidNameCharacter(unsigned char c)
{
    return c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
           c == '*';
}

bool currentFolder(std::string& out)
{
    // Doubles the buffer while getcwd reports ERANGE; any other error, or a failure with more than
    // 1 MiB, gives up and leaves out untouched.
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr)
    {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
    out = buffer.data();
    return true;
}

void splitLinuxPath(const std::string& path, std::vector<std::string>& components)
{
    // Empty pieces are skipped, so "/home//a/" appends "home" and "a".
    std::size_t start = 0;
    while (start < path.size())
    {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) components.emplace_back(path, start, end - start);
        start = end + 1;
    }
}

std::string joinLinuxPath(const std::vector<std::string>& components, std::size_t count)
{
    if (count == 0) return "/";
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
    {
        path += '/';
        path += components[i];
    }
    return path;
}

enum class Kind
{
    Missing,
    Folder,
    Other,
};

Kind kindOf(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder counts as Folder. Any failure reads as
    // Missing, including a folder that may not be searched.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return Kind::Missing;
    return S_ISDIR(info.st_mode) ? Kind::Folder : Kind::Other;
}

// The entry of the folder whose name matches without regard to case; the
// smallest such name in byte order, so the choice does not depend on the order
// the folder lists its entries in. False when there is none.
bool findNoCase(const std::string& folder, const std::string& name, std::string& match)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(dir))
    {
        std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == "..") continue;
        // The found test must come first, because match holds nothing meaningful until the first
        // hit. The name is copied, since the next readdir may overwrite the entry.
        if (equalNoCase(candidate, name) && (!found || candidate < match))
        {
            match.assign(candidate);
            found = true;
        }
    }
    closedir(dir);
    return found;
}
} // namespace

DWORD win32::ResolvePath(const char* windowsName, PathUse use, std::string& linuxPath)
{
    if (windowsName == nullptr || windowsName[0] == '\0') return ERROR_PATH_NOT_FOUND;
    const std::size_t nameLength = std::strlen(windowsName);
    // MAX_PATH counts the terminator, so the longest accepted name has 259 characters.
    if (nameLength >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;

    std::string_view rest(windowsName, nameLength);
    if (rest.size() >= 2 && rest[1] == ':')
    {
        char drive = rest[0];
        if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')))
            return ERROR_INVALID_NAME;
        if (drive != 'C' && drive != 'c') return ERROR_PATH_NOT_FOUND;
        // What is left decides the starting point: "C:\a" leaves "\a" and starts at the root,
        // while "C:x" leaves "x" and "C:" leaves nothing, which both start at the current folder.
        rest.remove_prefix(2);
    }
    else if (rest.size() >= 2 && isSeparator(rest[0]) && isSeparator(rest[1]))
        return ERROR_BAD_NETPATH;

    // The components, absolute from the root, with "." and ".." applied.
    std::vector<std::string> components;
    if (rest.empty() || !isSeparator(rest[0]))
    {
        std::string folder;
        if (!currentFolder(folder)) return ERROR_PATH_NOT_FOUND;
        splitLinuxPath(folder, components);
    }
    // Must be noted here, because the loop below drops empty parts and with them the trace of a
    // final separator.
    const bool trailingSeparator = !rest.empty() && isSeparator(rest.back());
    std::size_t start = 0;
    while (start < rest.size())
    {
        std::size_t end = start;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        std::string_view part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..")
        {
            if (!components.empty()) components.pop_back();
            continue;
        }
        // Trimming comes after the tests for "." and "..", so "save. ." becomes "save", and "..."
        // trims to nothing and is skipped rather than going up a folder.
        while (!part.empty() && (part.back() == '.' || part.back() == ' '))
            part.remove_suffix(1);
        if (part.empty()) continue;
        for (char c : part)
            if (invalidNameCharacter(static_cast<unsigned char>(c))) return ERROR_INVALID_NAME;
        if (part.size() > 255) return ERROR_FILENAME_EXCED_RANGE;
        components.emplace_back(part);
    }

    // Exact names everywhere: one look.
    std::string exact = joinLinuxPath(components, components.size());
    Kind exactKind = kindOf(exact);
    if (exactKind == Kind::Missing)
    {
        // Component by component, exact first, then without regard to case.
        std::string path = "/";
        // path holds the spelling found on disk so far. With "/data/map.bin" on disk,
        // "\Data\MAP.bin" becomes "/data" and then "/data/map.bin". The walk never backs up: once
        // a folder matches exactly, a sibling differing only in case is not tried.
        for (std::size_t i = 0; i < components.size(); ++i)
        {
            const bool last = i + 1 == components.size();
            std::string candidate = (path == "/" ? "/" : path + "/") + components[i];
            Kind kind = kindOf(candidate);
            if (kind == Kind::Missing)
            {
                std::string match;
                if (findNoCase(path, components[i], match))
                {
                    candidate = (path == "/" ? "/" : path + "/") + match;
                    kind = kindOf(candidate);
                }
            }
            // Only the last component may be a plain file or absent. With PathUse::Create an
            // absent one keeps the caller's spelling.
            if (!last && kind != Kind::Folder) return ERROR_PATH_NOT_FOUND;
            if (last && kind == Kind::Missing && use == PathUse::Existing)
                return trailingSeparator ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
            path = std::move(candidate);
            exactKind = kind;
        }
        exact = std::move(path);
    }
    if (trailingSeparator && exactKind == Kind::Other) return ERROR_INVALID_NAME;
    // The output is written only on success; every error return leaves it as it was.
    linuxPath = std::move(exact);
    return ERROR_SUCCESS;
}

std::string win32::CurrentFolderWindowsForm()
{
    std::string folder;
    if (!currentFolder(folder)) return std::string();
    std::string windows = "C:";
    for (char c : folder)
        windows += c == '/' ? '\\' : c;
    if (windows.size() == 2) windows += '\\';
    return windows;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    std::string folder = win32::CurrentFolderWindowsForm();
    if (folder.empty())
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(folder.size());
    // For "C:\work\game" the length is 12: a buffer of 12 gets the answer 13 and no text, a buffer
    // of 13 is filled and the answer is 12.
    if (buffer == nullptr || bufferLength <= length) return length + 1;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return length;
}

DWORD GetLogicalDrives()
{
    return 1u << ('C' - 'A');
}

UINT GetDriveTypeA(LPCSTR rootPathName)
{
    if (rootPathName == nullptr) return DRIVE_FIXED;
    const char drive = rootPathName[0];
    // The tests run left to right and stop early, so no character past the terminator is read,
    // even for an empty string.
    if ((drive != 'C' && drive != 'c') || rootPathName[1] != ':') return DRIVE_NO_ROOT_DIR;
    if (rootPathName[2] == '\0' || (isSeparator(rootPathName[2]) && rootPathName[3] == '\0'))
        return DRIVE_FIXED;
    return DRIVE_NO_ROOT_DIR;
}

LPSTR CharUpperA(LPSTR text)
{
    const auto value = reinterpret_cast<std::uintptr_t>(text);
    // Values below 0x10000 are characters and must not be dereferenced: 0x62 ('b') returns 0x42
    // ('B'), and null returns null.
    if ((value >> 16) == 0)
    {
        char c = static_cast<char>(value & 0xff);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // The step through unsigned char stops a byte of 0x80 or more from being sign-extended
        // into the high bits.
        return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(static_cast<unsigned char>(c)));
    }
    for (char* p = text; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return text;
}
