// Files: CreateFileA, ReadFile, WriteFile, SetFilePointer, GetFileSize,
// GetFileAttributesA (CloseHandle is in winsync.h, GetLastError in
// windebug.h). Names go through the resolver of winpath.h. Every call is
// synchronous; sharing modes are enforced between the handles of this process
// as Windows enforces them.
#pragma once

#include "platform/win32/windebug.h"
#include "platform/win32/winpath.h"
#include "platform/win32/winsync.h"
#include "platform/win32/wintypes.h"

#include <cstdint>

// Security attributes are not used: callers pass null.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Asynchronous I/O is not offered: ReadFile and WriteFile take null here and
// refuse anything else with ERROR_INVALID_PARAMETER.
struct OVERLAPPED
{
    std::uintptr_t Internal;
    std::uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
using PLONG = LONG*;

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Share modes.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// Seek methods.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Opens or creates a file. On success the last error is ERROR_ALREADY_EXISTS
// when OPEN_ALWAYS or CREATE_ALWAYS found the file, else ERROR_SUCCESS. A
// folder cannot be opened (ERROR_ACCESS_DENIED). A new file created with
// FILE_ATTRIBUTE_READONLY is read-only. Fails with INVALID_HANDLE_VALUE.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Reads at the file pointer; at the end of the file it succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped);

// Writes at the file pointer.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite,
               LPDWORD numberOfBytesWritten, LPOVERLAPPED overlapped);

// Moves the file pointer; returns the low 32 bits of the new position (the
// high ones through distanceToMoveHigh when given). Without distanceToMoveHigh
// the distance is a signed 32-bit value and the new position must fit in 32
// bits. Failure: INVALID_SET_FILE_POINTER with the last error set (a negative
// position is ERROR_NEGATIVE_SEEK); success sets ERROR_SUCCESS, so that a
// position of 0xFFFFFFFF can be told from a failure.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);

// The size's low 32 bits (the high ones through fileSizeHigh when given);
// INVALID_FILE_SIZE with the last error on failure, ERROR_SUCCESS otherwise.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);

// FILE_ATTRIBUTE_DIRECTORY for a folder; FILE_ATTRIBUTE_READONLY for a file
// this process cannot write; else FILE_ATTRIBUTE_NORMAL. INVALID_FILE_ATTRIBUTES
// with the last error when the name does not resolve.
DWORD GetFileAttributesA(LPCSTR fileName);
