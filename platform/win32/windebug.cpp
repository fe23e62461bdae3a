/*
 * Keeps a last error for each thread, writes debug text to standard error and translates errno
 * values into Win32 codes.
 */
#include "platform/win32/windebug.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
thread_local DWORD lastError = ERROR_SUCCESS;
} // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD errorCode)
{
    lastError = errorCode;
}

void OutputDebugStringA(LPCSTR outputString)
{
    if (outputString == nullptr) return;
    // Written as raw bytes, not as a format string, so percent signs come out as they are.
    std::fwrite(outputString, 1, std::strlen(outputString), stderr);
    std::fflush(stderr);
}

DWORD win32::ErrorFromErrno(int error)
{
    switch (error)
    {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP:
            // Here a folder along the path is at fault, not the final name, hence a different code
            // from ENOENT.
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        // Matches CreateFileA, which also answers access denied for a folder.
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EINVAL:
        case EFBIG:
        case EOVERFLOW:
            return ERROR_INVALID_PARAMETER;
        case EFAULT:
            return ERROR_NOACCESS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        default:
            // Any errno not listed above ends up here.
            return ERROR_GEN_FAILURE;
    }
}
