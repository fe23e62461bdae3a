/*
 * Implements Win32 file calls on POSIX descriptors. CreateFileA translates the request into open
 * flags, resolves the name, checks sharing against the open handles and registers a FileObject;
 * the other handle calls look that object up with findFile and work on its descriptor. The file
 * position lives in the descriptor, so reads, writes and seeks on one handle all move it. Errors
 * reach the caller through the thread's last error.
 */
#include "platform/win32/winfile.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Owns one descriptor and closes it when the last reference goes. Access and share mode are kept
// as requested, because later opens are checked against them; device and inode identify the file
// whatever name it was opened by.
class FileObject : public win32::KernelObject
{
public:
    FileObject(int descriptor, DWORD access, DWORD share, dev_t device, ino_t inode)
        : fd(descriptor), access(access), share(share), device(device), inode(inode)
    {
    }
    ~FileObject() override { ::close(fd); }

    const int fd;
    const DWORD access;
    const DWORD share;
    const dev_t device;
    const ino_t inode;
};

// Opening checks the sharing of the file's other handles and registers the new
// one in one step.
std::mutex openMutex;

// Null for a handle to another kind of object. The returned reference keeps the descriptor open
// for the length of a call, even if the handle is closed meanwhile.
std::shared_ptr<FileObject> findFile(HANDLE handle)
{
    return std::dynamic_pointer_cast<FileObject>(win32::FindHandle(handle));
}

// Windows' rule: the new handle's access must be shared by every open handle
// of the file, and the new share mode must allow every open handle's access.
bool sharingAllows(dev_t device, ino_t inode, DWORD access, DWORD share)
{
    const DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
    bool allowed = true;
    win32::ForEachHandle(
        [&](win32::KernelObject* object)
        {
            auto* file = dynamic_cast<FileObject*>(object);
            // Two names for the same file, such as hard links, match here.
            if (file == nullptr || file->device != device || file->inode != inode) return;
            // A handle opened for neither reading nor writing does not restrict others.
            if ((file->access & readWrite) == 0) return;
            if ((access & GENERIC_READ) && !(file->share & FILE_SHARE_READ)) allowed = false;
            if ((access & GENERIC_WRITE) && !(file->share & FILE_SHARE_WRITE)) allowed = false;
            // The reverse direction: if a writer that shares reading is already open, a new reader
            // that shares only reading is refused, since it does not tolerate the writer.
            if ((file->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) allowed = false;
            if ((file->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) allowed = false;
        });
    return allowed;
}

HANDLE fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}
} // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/)
{
    // Keeps the descriptor from passing to a program started with exec.
    int flags = O_CLOEXEC;
    switch (desiredAccess & (GENERIC_READ | GENERIC_WRITE))
    {
        case GENERIC_READ | GENERIC_WRITE:
            flags |= O_RDWR;
            break;
        case GENERIC_WRITE:
            flags |= O_WRONLY;
            break;
        // Access without read or write still needs a descriptor, so it opens read-only; ReadFile
        // refuses such a handle by its recorded access.
        default:
            flags |= O_RDONLY;
            break;
    }
    win32::PathUse use = win32::PathUse::Create;
    switch (creationDisposition)
    {
        case CREATE_NEW:
            // O_EXCL makes the open itself fail if the file appears after the check below.
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case OPEN_EXISTING:
            use = win32::PathUse::Existing;
            break;
        case TRUNCATE_EXISTING:
            // Truncation changes the file, so it needs write access.
            if (!(desiredAccess & GENERIC_WRITE)) return fail(ERROR_INVALID_PARAMETER);
            flags |= O_TRUNC;
            use = win32::PathUse::Existing;
            break;
        default:
            return fail(ERROR_INVALID_PARAMETER);
    }

    std::string path;
    DWORD error = win32::ResolvePath(fileName, use, path);
    if (error != ERROR_SUCCESS) return fail(error);

    // Held until the handle is registered; otherwise two conflicting opens could both pass the
    // sharing check before either was visible to the other.
    std::lock_guard<std::mutex> lock(openMutex);
    struct stat info;
    // Looked up before the open, which may create or empty the file; the result also decides the
    // last error on success.
    const bool existed = ::stat(path.c_str(), &info) == 0;
    if (existed)
    {
        if (S_ISDIR(info.st_mode)) return fail(ERROR_ACCESS_DENIED);
        if (creationDisposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
        // Before anything is truncated.
        if (!sharingAllows(info.st_dev, info.st_ino, desiredAccess, shareMode))
            return fail(ERROR_SHARING_VIOLATION);
    }
    // Applies only when the file is created and is further reduced by the umask. The creating
    // handle itself can still write to a 0444 file.
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd;
    do
        fd = ::open(path.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(win32::ErrorFromErrno(errno));
    // The identity comes from the opened descriptor: a new file had none before, and the path may
    // have changed since the first lookup.
    if (::fstat(fd, &info) != 0)
    {
        // Saved before the close, which may overwrite errno.
        const DWORD statError = win32::ErrorFromErrno(errno);
        ::close(fd);
        return fail(statError);
    }
    if (S_ISDIR(info.st_mode))
    {
        ::close(fd);
        return fail(ERROR_ACCESS_DENIED);
    }
    auto object =
        std::make_shared<FileObject>(fd, desiredAccess, shareMode, info.st_dev, info.st_ino);
    HANDLE handle = win32::RegisterHandle(std::move(object));
    // The handle is valid either way; the last error only tells a found file from a created one.
    const bool foundExisting =
        existed && (creationDisposition == OPEN_ALWAYS || creationDisposition == CREATE_ALWAYS);
    SetLastError(foundExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped)
{
    // Cleared first, so that each early failure below reports 0 bytes.
    if (numberOfBytesRead != nullptr) *numberOfBytesRead = 0;
    std::shared_ptr<FileObject> file = findFile(handle);
    if (file == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped != nullptr || numberOfBytesRead == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(file->access & GENERIC_READ))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A null buffer is accepted when no bytes are asked for.
    if (buffer == nullptr && numberOfBytesToRead != 0)
    {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    auto* out = static_cast<char*>(buffer);
    DWORD done = 0;
    // A single read may return less than asked, so it repeats until the request is filled or the
    // file ends. An error midway still reports the bytes already read.
    while (done < numberOfBytesToRead)
    {
        ssize_t got = ::read(file->fd, out + done, numberOfBytesToRead - done);
        if (got < 0)
        {
            if (errno == EINTR) continue;
            *numberOfBytesRead = done;
            SetLastError(errno == EIO ? ERROR_READ_FAULT : win32::ErrorFromErrno(errno));
            return FALSE;
        }
        // End of file is a success with a smaller count.
        if (got == 0) break;
        done += static_cast<DWORD>(got);
    }
    *numberOfBytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD numberOfBytesToWrite,
               LPDWORD numberOfBytesWritten, LPOVERLAPPED overlapped)
{
    if (numberOfBytesWritten != nullptr) *numberOfBytesWritten = 0;
    std::shared_ptr<FileObject> file = findFile(handle);
    if (file == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped != nullptr || numberOfBytesWritten == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(file->access & GENERIC_WRITE))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && numberOfBytesToWrite != 0)
    {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const auto* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    // Repeats after partial writes; on an error the count tells how much was written before it.
    while (done < numberOfBytesToWrite)
    {
        ssize_t put = ::write(file->fd, in + done, numberOfBytesToWrite - done);
        if (put < 0)
        {
            if (errno == EINTR) continue;
            *numberOfBytesWritten = done;
            SetLastError(errno == EIO ? ERROR_WRITE_FAULT : win32::ErrorFromErrno(errno));
            return FALSE;
        }
        done += static_cast<DWORD>(put);
    }
    *numberOfBytesWritten = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod)
{
    std::shared_ptr<FileObject> file = findFile(handle);
    if (file == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t distance = distanceToMove;
    // With a high half, the low half is taken as unsigned and only the high half carries the sign:
    // high -1 with low 0xFFFFFFF0 is -16. Without one, the low half alone is signed.
    if (distanceToMoveHigh != nullptr)
        distance = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceToMoveHigh)) << 32) |
            static_cast<std::uint32_t>(distanceToMove));
    std::int64_t base;
    switch (moveMethod)
    {
        case FILE_BEGIN:
            base = 0;
            break;
        case FILE_CURRENT:
            base = ::lseek(file->fd, 0, SEEK_CUR);
            break;
        case FILE_END:
        {
            struct stat info;
            // Takes the size from fstat instead of seeking to the end, so the position has not
            // moved if a later check fails.
            base = ::fstat(file->fd, &info) == 0 ? info.st_size : -1;
            break;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
    }
    if (base < 0)
    {
        SetLastError(win32::ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // Only a positive distance can overflow, because base is not negative here.
    if ((distance > 0 && base > std::numeric_limits<std::int64_t>::max() - distance))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const std::int64_t target = base + distance;
    if (target < 0)
    {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a place for the high half, a position above 32 bits could not be reported.
    if (distanceToMoveHigh == nullptr && target > 0xFFFFFFFFll)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The first step that moves the pointer; the refusals above leave it where it was.
    if (::lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0)
    {
        SetLastError(win32::ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh != nullptr)
        *distanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target & 0xFFFFFFFFll);
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh)
{
    std::shared_ptr<FileObject> file = findFile(handle);
    if (file == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    struct stat info;
    if (::fstat(file->fd, &info) != 0)
    {
        SetLastError(win32::ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    // Lets a caller tell a low half of 0xFFFFFFFF from INVALID_FILE_SIZE.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

DWORD GetFileAttributesA(LPCSTR fileName)
{
    std::string path;
    DWORD error = win32::ResolvePath(fileName, win32::PathUse::Existing, path);
    if (error != ERROR_SUCCESS)
    {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
    {
        SetLastError(win32::ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    // Tested before write access, so a folder that cannot be written still reports as a folder.
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Asks the system about this process's rights instead of reading the mode bits, so a read-only
    // mount counts too.
    if (::access(path.c_str(), W_OK) != 0) return FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_NORMAL;
}
