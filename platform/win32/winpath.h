// Windows names on the Linux file system, drives and the current folder.
//
// The resolver here is the one place that maps names: every reader of game
// files (the engine's file system, packs, the save file, sounds, movies)
// resolves its names through it, directly or through CreateFileA and
// GetFileAttributesA.
//
// - Both '\' and '/' separate components; repeated separators count as one.
// - "C:\..." and "\..." start at the root of the Linux file system; "C:x" and
//   "x" are relative to the current folder. C: is the only drive; any other
//   letter does not exist (ERROR_PATH_NOT_FOUND). "\\server\share" names are
//   refused (ERROR_BAD_NETPATH).
// - "." and ".." are applied to the text first, as Windows does (".." at the
//   root stays at the root), so "a\missing\..\b" is "a\b".
// - Trailing dots and spaces of a component are dropped, as Windows does.
// - Every component is matched without regard to case (ASCII letters): an
//   exact match wins; otherwise the first of the case-insensitive matches in
//   byte order of their names.
// - A name of MAX_PATH characters or more, or a component longer than 255,
//   is ERROR_FILENAME_EXCED_RANGE; the characters < > : " | ? * and control
//   characters in a component are ERROR_INVALID_NAME.
#pragma once

#include "platform/win32/wintypes.h"

#include <string>

constexpr DWORD MAX_PATH = 260;

// Drive types of GetDriveTypeA.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// The current folder as C: followed by its Linux path with backslashes
// ("C:\" for the root). Returns the length without the terminator when the
// buffer holds it, else the buffer size needed including the terminator (the
// buffer is then untouched); 0 on failure.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);

// Bit 2 (C:) only.
DWORD GetLogicalDrives();

// DRIVE_FIXED for "C:\" (either case, either separator, or "C:") and for null
// (the drive of the current folder); DRIVE_NO_ROOT_DIR for anything else.
UINT GetDriveTypeA(LPCSTR rootPathName);

// Upper-cases a-z in place and returns the argument. A value whose high bits
// are all zero is a single character, returned upper-cased in the low byte.
LPSTR CharUpperA(LPSTR text);

namespace win32
{
enum class PathUse
{
    Existing, // every component must exist (open, attributes)
    Create,   // the folders must exist; the last component may be new
};

// Maps a Windows name onto a Linux path. Returns ERROR_SUCCESS and sets
// linuxPath (absolute), or a Win32 error code: ERROR_PATH_NOT_FOUND (a folder
// is missing or is not a folder, another drive, an empty name),
// ERROR_FILE_NOT_FOUND (only the last component is missing, Existing),
// ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_NAME, ERROR_BAD_NETPATH.
// The last component of a name that ends with a separator must be a folder.
DWORD ResolvePath(const char* windowsName, PathUse use, std::string& linuxPath);

// The current folder in its Windows form ("C:\work\game"), or "" on failure.
std::string CurrentFolderWindowsForm();
} // namespace win32
