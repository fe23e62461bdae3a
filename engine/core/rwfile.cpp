/*
 * Routes file calls to one of several registered file systems, and supplies the Win32 one. An open
 * picks a file system by the device prefix in the name, reserves a record from its fixed table
 * under the manager's lock, then calls that file system's open function. Later reads, writes,
 * seeks and the close go through the function table reached from the record. A single static
 * manager holds the list, the default, the last OS error and the lock, and must be opened before
 * file systems are added or files opened. Creating a Win32 file system does not register it; the
 * caller adds it separately.
 */
#include "engine/core/rwfile.h"

#include "engine/core/rwengine.h"
#include "platform/win32/winfile.h"

#include <cstring>

namespace
{
constexpr RwUInt32 fileSystemHint = 0x401be;

// The list owns its file systems: closing the manager destroys them. count must stay equal to the
// length of the list, because the limit is tested against it.
struct FileSystemManager
{
    RwFileSystem* list = nullptr; // newest first
    RwInt32 count = 0;
    RwInt32 maximum = 0; // 1 or more limits the count
    // Borrowed, not owned: closing the manager just clears this pointer.
    RwFileSystem* defaultFS = nullptr;
    RwUInt32 lastOSError = 0;
    bool open = false;
    // Held while a record is claimed, closed or given back. It is initialised only while open is
    // true.
    CRITICAL_SECTION lock{};
};

FileSystemManager manager;

// Folds ASCII letters only, so matching does not depend on the locale; other bytes pass unchanged.
char foldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first `length` characters of text against the whole of prefix, without
// regard to case.
bool prefixMatches(const RwChar* text, std::size_t length, const RwChar* prefix)
{
    // Equal lengths are required first, so the loop cannot run past the end of prefix, and "C"
    // does not match "C:".
    if (std::strlen(prefix) != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (foldCase(text[i]) != foldCase(prefix[i])) return false;
    return true;
}

bool sameNoCase(const RwChar* a, const RwChar* b)
{
    return prefixMatches(a, std::strlen(a), b);
}

// Names are compared with case, unlike device prefixes, so "disk" and "Disk" count as different.
bool nameInManager(const RwChar* name)
{
    for (RwFileSystem* fs = manager.list; fs != nullptr; fs = fs->next)
        if (std::strcmp(fs->name, name) == 0) return true;
    return false;
}

// A maximum of zero or less means no limit.
bool atMaximum()
{
    return manager.maximum >= 1 && manager.count >= manager.maximum;
}

// The file system a name selects: the first whose device prefix equals a
// prefix of the name ending at one of its ':', else the default.
RwFileSystem* chooseFileSystem(const RwChar* name)
{
    // With an empty list nothing is chosen, even when a default has been set.
    if (manager.list == nullptr) return nullptr;
    for (std::size_t i = 0; name[i] != '\0'; ++i)
    {
        if (name[i] != ':') continue;
        // The colon is part of the prefix: in "C:x" it sits at index 1, so length is 2 and "C:" is
        // compared. Colons are taken from the left, so a shorter matching prefix wins over a
        // longer one.
        const std::size_t length = i + 1;
        if (length > static_cast<std::size_t>(rwFILESYSTEMPREFIXMAX))
            break; // longer prefixes match nothing
        for (RwFileSystem* fs = manager.list; fs != nullptr; fs = fs->next)
            if (prefixMatches(name, length, fs->devicePrefix)) return fs;
    }
    return manager.defaultFS;
}

// Also used on a half-built file system from a refused creation, so the prefix may still be null.
// It does not unlink fs from the manager's list; the caller must deal with that.
void destroyFileSystem(RwFileSystem* fs)
{
    for (RwInt32 i = 0; i < fs->numFiles; ++i)
        if (fs->files[i].status != rwFILESTATUSFREE && fs->files[i].handle != nullptr)
            CloseHandle(fs->files[i].handle);
    if (fs->files != nullptr) RwFree(fs->files);
    if (fs->devicePrefix != nullptr) RwFree(fs->devicePrefix);
    RwFree(fs);
}

// Win32 device functions ------------------------------------------------------

RwFile* win32GetRecord(RwFileSystem* fs, RwInt32 index)
{
    // The null past the last record is what ends the scan in RwFileOpen, which has no other bound.
    if (index < 0 || index >= fs->numFiles) return nullptr;
    return &fs->files[index];
}

// Fills in the record on success. On failure the record's status is left alone, and RwFileOpen
// frees it again.
RwInt32 win32Open(RwFileSystem* fs, RwFile* file, const RwChar* name, RwUInt32 flags)
{
    RwChar path[rwFILESYSTEMPATHMAX + 1];
    if (!_rwWin32FileSystemBuildPath(fs, name, path)) return rwFILEOPENPATHTOOLONG;

    const bool reading = (flags & rwFILEOPENREAD) != 0;
    const bool writing = (flags & rwFILEOPENWRITE) != 0;
    const bool append = (flags & rwFILEOPENAPPEND) != 0;
    DWORD access = 0;
    DWORD share = 0;
    if (writing)
    {
        access |= GENERIC_WRITE;
        share |= FILE_SHARE_WRITE;
    }
    if (reading)
    {
        access |= GENERIC_READ;
        share |= FILE_SHARE_READ;
    }
    // Writing without append empties an existing file; with append the contents are kept, or a
    // file is created if there is none. Reading alone needs an existing file.
    const DWORD creation = writing ? (append ? OPEN_ALWAYS : CREATE_ALWAYS) : OPEN_EXISTING;
    const DWORD attributes = writing ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;

    HANDLE handle = CreateFileA(path, access, share, nullptr, creation, attributes, nullptr);
    // Stored on success too, so a nonzero value does not by itself mean failure: Windows reports
    // ERROR_ALREADY_EXISTS when a successful open with these creation modes met an existing file.
    manager.lastOSError = GetLastError();
    if (handle == INVALID_HANDLE_VALUE) return rwFILEOPENOSREFUSED;

    file->handle = handle;
    file->status = rwFILESTATUSIDLE;
    file->position = 0;
    DWORD sizeHigh = 0;
    DWORD sizeLow = GetFileSize(handle, &sizeHigh);
    // Joins the two 32-bit halves: a high half of 1 and a low half of 0 give 4294967296 bytes.
    file->size = (static_cast<RwUInt64>(sizeHigh) << 32) | sizeLow;
    if (append)
    {
        LONG high = 0;
        DWORD low = SetFilePointer(handle, 0, &high, FILE_END);
        file->position =
            (static_cast<RwUInt64>(static_cast<RwUInt32>(high)) << 32) | static_cast<RwUInt64>(low);
    }
    return rwFILEOPENOK;
}

// Clearing the handle keeps a later close, or the destruction of the file system, from closing it
// twice.
void win32Close(RwFile* file)
{
    if (file->handle != nullptr) CloseHandle(file->handle);
    file->handle = nullptr;
}

RwUInt32 win32Read(RwFile* file, void* buffer, RwUInt32 bytes)
{
    // After a failed read or write the record is in the error state, and a read returns 0 without
    // asking the OS.
    if (file->status != rwFILESTATUSIDLE) return 0;
    file->status = rwFILESTATUSBUSY;
    DWORD got = 0;
    // Reading at the end of a file succeeds with zero bytes, so it leaves the record idle, not in
    // error.
    if (ReadFile(file->handle, buffer, bytes, &got, nullptr))
    {
        file->position += got;
        file->status = rwFILESTATUSIDLE;
    }
    else
        file->status = rwFILESTATUSERROR;
    manager.lastOSError = GetLastError();
    return got;
}

// Does not test the status first, so a write is tried even after an earlier failure, and success
// makes the record idle again.
RwUInt32 win32Write(RwFile* file, const void* buffer, RwUInt32 bytes)
{
    file->status = rwFILESTATUSBUSY;
    DWORD put = 0;
    if (WriteFile(file->handle, buffer, bytes, &put, nullptr))
    {
        file->position += put;
        file->status = rwFILESTATUSIDLE;
    }
    else
    {
        manager.lastOSError = GetLastError();
        file->status = rwFILESTATUSERROR;
    }
    return put;
}

void win32Seek(RwFile* file, RwInt32 offset, RwInt32 method)
{
    DWORD osMethod = FILE_BEGIN;
    if (method == rwFILESEEKCURRENT)
        osMethod = FILE_CURRENT;
    else if (method == rwFILESEEKEND)
        osMethod = FILE_END;
    DWORD result = SetFilePointer(file->handle, offset, nullptr, osMethod);
    // The invalid value is also a possible low half of a position, so the error code has to
    // decide. A failure is kept as an all-ones position, which win32AtEnd reports as the end.
    if (result == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        file->position = ~RwUInt64{0};
    else
        file->position = result;
}

RwBool win32AtEnd(RwFile* file)
{
    return file->position == ~RwUInt64{0} || file->position >= file->size ? 1 : 0;
}

// Asks for attributes only, so no record is used, and a directory counts as existing.
RwBool win32Exists(RwFileSystem* fs, const RwChar* name)
{
    RwChar path[rwFILESYSTEMPATHMAX + 1];
    if (!_rwWin32FileSystemBuildPath(fs, name, path)) return 0;
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}
} // namespace

// Manager ----------------------------------------------------------------------

RwBool RwFileSystemManagerOpen(RwInt32 maximum)
{
    // Reopening destroys the registered file systems, so file and file-system pointers obtained
    // from them must not be used afterwards.
    if (manager.open) RwFileSystemManagerClose();
    manager.list = nullptr;
    manager.count = 0;
    manager.maximum = maximum;
    manager.defaultFS = nullptr;
    manager.lastOSError = 0;
    InitializeCriticalSection(&manager.lock);
    manager.open = true;
    return 1;
}

// A second call does nothing. No other thread may be inside a file call, since the records and the
// lock go away here.
void RwFileSystemManagerClose()
{
    if (!manager.open) return;
    RwFileSystem* fs = manager.list;
    while (fs != nullptr)
    {
        // Read before the node is freed.
        RwFileSystem* next = fs->next;
        destroyFileSystem(fs);
        fs = next;
    }
    manager.list = nullptr;
    manager.count = 0;
    manager.defaultFS = nullptr;
    DeleteCriticalSection(&manager.lock);
    manager.open = false;
}

// On success the manager takes ownership; on 0 the caller still owns fs. The limit is tested here
// as well as at creation because several file systems can be created before one is added: with a
// maximum of 1, two creations can pass, but the second add is refused.
RwBool RwFileSystemManagerAdd(RwFileSystem* fs)
{
    if (!manager.open || fs == nullptr || atMaximum() || nameInManager(fs->name)) return 0;
    fs->next = manager.list;
    manager.list = fs;
    ++manager.count;
    return 1;
}

// Stored without checking that fs is on the list. With null, a name that matches no prefix selects
// nothing.
void RwFileSystemManagerSetDefault(RwFileSystem* fs)
{
    manager.defaultFS = fs;
}

RwFileSystem* RwFileSystemManagerGetDefault()
{
    return manager.defaultFS;
}

RwUInt32 RwFileSystemManagerGetLastOSError()
{
    return manager.lastOSError;
}

// Files ------------------------------------------------------------------------

RwUInt32 _rwFileModeFlags(const RwChar* mode)
{
    // Letters are searched for anywhere in the string, so their order does not matter. "rb" gives
    // 1, "r+" gives 1+2+8 = 11, "w+" gives 2+4+1 = 7 and "ab" gives 2+8+4 = 14.
    const bool plus = std::strchr(mode, '+') != nullptr;
    RwUInt32 flags = 0;
    if (std::strchr(mode, 'r') != nullptr)
        flags |= plus ? (rwFILEOPENREAD | rwFILEOPENWRITE | rwFILEOPENAPPEND) : rwFILEOPENREAD;
    if (std::strchr(mode, 'w') != nullptr)
    {
        flags |= rwFILEOPENWRITE | rwFILEOPENCREATE;
        if (plus) flags |= rwFILEOPENREAD;
    }
    if (std::strchr(mode, 'a') != nullptr)
    {
        flags |= rwFILEOPENWRITE | rwFILEOPENAPPEND;
        if (plus) flags |= rwFILEOPENREAD;
        if (std::strchr(mode, 'b') != nullptr) flags |= rwFILEOPENCREATE;
    }
    return flags;
}

RwFile* RwFileOpen(const RwChar* name, const RwChar* mode)
{
    if (name == nullptr || mode == nullptr || !manager.open) return nullptr;
    RwFileSystem* fs = chooseFileSystem(name);
    if (fs == nullptr) return nullptr;

    RwFile* file = nullptr;
    EnterCriticalSection(&manager.lock);
    for (RwInt32 i = 0;; ++i)
    {
        RwFile* record = fs->fsFunctions.getRecord(fs, i);
        if (record == nullptr) break;
        if (record->status == rwFILESTATUSFREE)
        {
            // Marking the record under the lock reserves it, so the slower device open can run
            // unlocked while other threads skip this record.
            record->status = rwFILESTATUSOPENING;
            file = record;
            break;
        }
    }
    LeaveCriticalSection(&manager.lock);
    if (file == nullptr)
    {
        manager.lastOSError = rwFILESYSTEMNORECORDERROR;
        return nullptr;
    }

    if (fs->fsFunctions.open(fs, file, name, _rwFileModeFlags(mode)) == rwFILEOPENOK)
    {
        file->status = rwFILESTATUSIDLE;
        return file;
    }
    // Without this a failed open would use up the record for good.
    EnterCriticalSection(&manager.lock);
    file->status = rwFILESTATUSFREE;
    LeaveCriticalSection(&manager.lock);
    return nullptr;
}

// Closing null or an already free record does nothing. A pointer must not be kept after closing:
// once another open reuses the record, closing through the old pointer would close that file.
RwInt32 RwFileClose(RwFile* file)
{
    if (file == nullptr || !manager.open) return 0;
    // The device closes before the record is free, so that an open on another
    // thread cannot take the record while its old handle is still open.
    EnterCriticalSection(&manager.lock);
    if (file->status != rwFILESTATUSFREE)
    {
        file->fileSystem->fsFunctions.close(file);
        file->status = rwFILESTATUSFREE;
    }
    LeaveCriticalSection(&manager.lock);
    return 0;
}

namespace
{
// item size x item count, cut to whole items that fit in 32 bits.
RwUInt32 byteCount(RwUInt32 itemSize, RwUInt32 itemCount)
{
    // Multiplied in 64 bits so that the overflow can be seen.
    const RwUInt64 bytes = static_cast<RwUInt64>(itemSize) * itemCount;
    if (bytes <= 0xFFFFFFFFu) return static_cast<RwUInt32>(bytes);
    // For 16-byte items and a count of 268435456 the product is 4294967296, one too many for 32
    // bits; the result is 268435455 * 16 = 4294967280. A zero item size cannot reach this
    // division, as its product is 0.
    return (0xFFFFFFFFu / itemSize) * itemSize;
}
} // namespace

// Returns whole items, while the position moves by bytes: 10 bytes read with an item size of 4
// return 2, and the position is 10 further on.
RwUInt32 RwFileRead(void* buffer, RwUInt32 itemSize, RwUInt32 itemCount, RwFile* file)
{
    if (itemSize == 0 || file == nullptr) return 0;
    RwUInt32 bytes =
        file->fileSystem->fsFunctions.read(file, buffer, byteCount(itemSize, itemCount));
    return bytes / itemSize;
}

RwUInt32 RwFileWrite(const void* buffer, RwUInt32 itemSize, RwUInt32 itemCount, RwFile* file)
{
    if (itemSize == 0 || file == nullptr) return 0;
    RwUInt32 bytes =
        file->fileSystem->fsFunctions.write(file, buffer, byteCount(itemSize, itemCount));
    return bytes / itemSize;
}

// Turns origins 0, 1 and 2 into device methods 1, 2 and 3. The device function returns nothing, so
// 0 only means the origin was valid; a failed Win32 seek shows in the position instead.
RwInt32 RwFileSeek(RwFile* file, RwInt32 offset, RwInt32 origin)
{
    RwInt32 method;
    switch (origin)
    {
        case 0:
            method = rwFILESEEKBEGIN;
            break;
        case 1:
            method = rwFILESEEKCURRENT;
            break;
        case 2:
            method = rwFILESEEKEND;
            break;
        default:
            return -1;
    }
    file->fileSystem->fsFunctions.seek(file, offset, method);
    return 0;
}

RwInt32 RwFileTell(RwFile* file)
{
    // Only the low 32 bits are returned, as a signed number: a failed seek reads as -1, and
    // positions from 2147483648 up to 4294967295 come out negative.
    return static_cast<RwInt32>(static_cast<RwUInt32>(file->position & 0xFFFFFFFFu));
}

RwBool RwFileAtEnd(RwFile* file)
{
    return file->fileSystem->fsFunctions.atEnd(file);
}

RwBool RwFileExists(const RwChar* name)
{
    if (name == nullptr) return 0;
    // A closed manager has an empty list, so this also covers the case where it is not open.
    RwFileSystem* fs = chooseFileSystem(name);
    if (fs == nullptr) return 0;
    return fs->fsFunctions.exists(fs, name);
}

// Win32 file system ------------------------------------------------------------

RwBool _rwWin32FileSystemBuildPath(const RwFileSystem* fs, const RwChar* name,
                                   RwChar (&path)[rwFILESYSTEMPATHMAX + 1])
{
    // The name's own device part is replaced, not kept: with device prefix "C:", "d:a/b" becomes
    // "C:a\b". No separator is added between prefix and rest.
    const RwChar* colon = std::strchr(name, ':');
    const RwChar* rest = colon != nullptr ? colon + 1 : name;
    const std::size_t prefixLength = std::strlen(fs->devicePrefix);
    const std::size_t restLength = std::strlen(rest);
    // Checked before anything is written; at exactly 255 characters the terminator takes the last
    // element of path.
    if (prefixLength + restLength > static_cast<std::size_t>(rwFILESYSTEMPATHMAX)) return 0;
    std::memcpy(path, fs->devicePrefix, prefixLength);
    for (std::size_t i = 0; i < restLength; ++i)
        path[prefixLength + i] = rest[i] == '/' ? '\\' : rest[i];
    path[prefixLength + restLength] = '\0';
    return 1;
}

// The caller owns the result until it is added to the manager. Every refusal returns null, with
// whatever was allocated freed again.
RwFileSystem* RwWin32FileSystemCreate(RwInt32 numFiles, const RwChar* devicePrefix,
                                      const RwChar* name)
{
    if (devicePrefix == nullptr || name == nullptr || numFiles < 0 ||
        RwEngineInstancePtr == nullptr)
        return nullptr;
    // The name field holds 7 characters; the OS path holds 255.
    if (std::strlen(name) > static_cast<std::size_t>(rwFILESYSTEMNAMEMAX)) return nullptr;
    const std::size_t prefixLength = std::strlen(devicePrefix);
    if (prefixLength > static_cast<std::size_t>(rwFILESYSTEMPATHMAX)) return nullptr;
    if (nameInManager(name)) return nullptr;

    auto* fs = static_cast<RwFileSystem*>(RwMalloc(sizeof(RwFileSystem), fileSystemHint));
    if (fs == nullptr) return nullptr;
    // The null pointers left by this let destroyFileSystem run on a file system that is refused
    // part-way.
    std::memset(fs, 0, sizeof(RwFileSystem));
    fs->fsFunctions = RwFileFunctions{win32GetRecord, win32Open, win32Close, win32Read,
                                      win32Write,     win32Seek, win32AtEnd, win32Exists};
    fs->numFiles = numFiles;
    if (numFiles > 0)
    {
        fs->files = static_cast<RwFile*>(
            RwCalloc(static_cast<std::size_t>(numFiles), sizeof(RwFile), fileSystemHint));
        if (fs->files == nullptr)
        {
            RwFree(fs);
            return nullptr;
        }
    }
    // Reads, writes, seeks and closes find their device functions through this back pointer.
    for (RwInt32 i = 0; i < numFiles; ++i)
        fs->files[i].fileSystem = fs;

    bool refused = atMaximum() || nameInManager(name);
    // Compared without case because chooseFileSystem matches that way: "c:" and "C:" would answer
    // to the same names.
    for (RwFileSystem* other = manager.list; !refused && other != nullptr; other = other->next)
        if (sameNoCase(other->devicePrefix, devicePrefix)) refused = true;
    if (!refused)
    {
        fs->devicePrefix = static_cast<RwChar*>(RwMalloc(prefixLength + 1, fileSystemHint));
        refused = fs->devicePrefix == nullptr;
    }
    if (refused)
    {
        destroyFileSystem(fs);
        return nullptr;
    }

    std::memcpy(fs->name, name, std::strlen(name) + 1);
    // The zeroed status is none of the record states, so without this step RwFileOpen would never
    // find a free record.
    for (RwInt32 i = 0; i < numFiles; ++i)
        fs->files[i].status = rwFILESTATUSFREE;
    std::memcpy(fs->devicePrefix, devicePrefix, prefixLength + 1);
    return fs;
}
