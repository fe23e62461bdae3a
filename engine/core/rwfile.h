// The file-system toolkit: a manager of named file systems, each with its
// device functions and a fixed number of open-file records, and the Win32
// file system on top of the platform's file calls.
#pragma once

#include "engine/core/rwtypes.h"

struct RwFileSystem;

// States of an open-file record.
enum RwFileStatus : RwInt32
{
    rwFILESTATUSFREE = 1,
    rwFILESTATUSIDLE = 2,  // open, no operation running
    rwFILESTATUSBUSY = 3,  // a read or write is running
    rwFILESTATUSERROR = 4, // the last read or write failed
    rwFILESTATUSOPENING = 5,
};

struct RwFile
{
    RwUInt64 size;     // bytes, read from the OS at open
    RwUInt64 position; // bytes from the start; all ones after a failed seek
    RwInt32 status;
    RwFileSystem* fileSystem;
    void* handle; // the OS file handle
};

// Open flags, built from the mode string.
enum RwFileOpenFlag : RwUInt32
{
    rwFILEOPENREAD = 1,
    rwFILEOPENWRITE = 2,
    rwFILEOPENCREATE = 4,
    rwFILEOPENAPPEND = 8, // keep the contents and start at the end
};

// Results of a device open.
enum RwFileOpenResult : RwInt32
{
    rwFILEOPENOK = 1,
    rwFILEOPENOSREFUSED = 3,
    rwFILEOPENPATHTOOLONG = 5,
};

// Device seek methods.
enum RwFileSeekMethod : RwInt32
{
    rwFILESEEKBEGIN = 1,
    rwFILESEEKCURRENT = 2,
    rwFILESEEKEND = 3,
};

struct RwFileFunctions
{
    RwFile* (*getRecord)(RwFileSystem* fs, RwInt32 index);
    RwInt32 (*open)(RwFileSystem* fs, RwFile* file, const RwChar* name, RwUInt32 flags);
    void (*close)(RwFile* file);
    RwUInt32 (*read)(RwFile* file, void* buffer, RwUInt32 bytes);
    RwUInt32 (*write)(RwFile* file, const void* buffer, RwUInt32 bytes);
    void (*seek)(RwFile* file, RwInt32 offset, RwInt32 method);
    RwBool (*atEnd)(RwFile* file);
    RwBool (*exists)(RwFileSystem* fs, const RwChar* name);
};

constexpr RwInt32 rwFILESYSTEMNAMEMAX = 7;     // characters, without the terminator
constexpr RwInt32 rwFILESYSTEMPATHMAX = 255;   // prefix and rest of an OS path
constexpr RwInt32 rwFILESYSTEMPREFIXMAX = 127; // a device prefix taken from a name

struct RwFileSystem
{
    RwFileSystem* next;
    RwInt32 numFiles;
    RwChar* devicePrefix; // heap copy, such as "C:"
    RwFileFunctions fsFunctions;
    RwChar name[rwFILESYSTEMNAMEMAX + 1];
    RwFile* files; // numFiles records
};

// The Win32 error code stored when no open-file record was free.
constexpr RwUInt32 rwFILESYSTEMNORECORDERROR = 8;

// Manager.
RwBool RwFileSystemManagerOpen(RwInt32 maximum);
RwBool RwFileSystemManagerAdd(RwFileSystem* fs);
void RwFileSystemManagerSetDefault(RwFileSystem* fs);
RwFileSystem* RwFileSystemManagerGetDefault();
// The Win32 error code after the latest open, read or write.
RwUInt32 RwFileSystemManagerGetLastOSError();
// Not in the Part (the game never closes the manager): destroys every file
// system in the manager, closing their open files, and the critical section,
// so that tests and tools can start over without leaking.
void RwFileSystemManagerClose();

// Files.
RwFile* RwFileOpen(const RwChar* name, const RwChar* mode);
RwInt32 RwFileClose(RwFile* file);
RwUInt32 RwFileRead(void* buffer, RwUInt32 itemSize, RwUInt32 itemCount, RwFile* file);
RwUInt32 RwFileWrite(const void* buffer, RwUInt32 itemSize, RwUInt32 itemCount, RwFile* file);
// origin: 0 from the start, 1 from the current position, 2 from the end.
RwInt32 RwFileSeek(RwFile* file, RwInt32 offset, RwInt32 origin);
RwInt32 RwFileTell(RwFile* file);
RwBool RwFileAtEnd(RwFile* file);
RwBool RwFileExists(const RwChar* name);

// Mode string to open flags.
RwUInt32 _rwFileModeFlags(const RwChar* mode);

// Win32 file system. A name longer than 7 characters, a null name or prefix,
// a prefix longer than 255 characters or a negative count is refused.
RwFileSystem* RwWin32FileSystemCreate(RwInt32 numFiles, const RwChar* devicePrefix,
                                      const RwChar* name);
// The OS path the Win32 file system builds for a name: the device prefix and
// the rest of the name after its first ':' with every separator turned into
// '\'. False when it would be longer than 255 characters.
RwBool _rwWin32FileSystemBuildPath(const RwFileSystem* fs, const RwChar* name,
                                   RwChar (&path)[rwFILESYSTEMPATHMAX + 1]);
