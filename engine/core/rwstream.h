// Binary streams over files, memory and callbacks, and the chunk format of
// every engine file.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstring>

struct RwFile;
struct RwFreeList;

enum RwStreamType : RwInt32
{
    rwNASTREAM = 0,
    rwSTREAMFILE = 1,     // an open RwFile of the caller's
    rwSTREAMFILENAME = 2, // a file opened by name
    rwSTREAMMEMORY = 3,
    rwSTREAMCUSTOM = 4,
};

enum RwStreamAccessType : RwInt32
{
    rwNASTREAMACCESS = 0,
    rwSTREAMREAD = 1,
    rwSTREAMWRITE = 2,
    rwSTREAMAPPEND = 3,
};

// The caller's record for a memory stream.
struct RwMemory
{
    RwUInt8* start;
    RwUInt32 length;
};

// The caller's record for a stream over callbacks.
struct RwStreamCustom
{
    RwBool (*sfnclose)(void* data);
    RwUInt32 (*sfnread)(void* data, void* buffer, RwUInt32 length);
    RwBool (*sfnwrite)(void* data, const void* buffer, RwUInt32 length);
    RwBool (*sfnskip)(void* data, RwUInt32 length);
    void* data;
};

struct RwStreamMemory
{
    RwUInt32 position;
    RwUInt32 nSize; // for reading the data length, for writing the bytes allocated
    RwUInt8* memBlock;
};

struct RwStream
{
    RwInt32 type;
    RwInt32 accessType;
    union
    {
        RwFile* file;
        RwStreamMemory memory;
        RwStreamCustom custom;
    } Type;
    RwBool rwOwned;
    // Not in the Part: the bytes read, skipped or written since the open, and
    // the offset no read or skip may pass (see _rwStreamLimitPush).
    RwUInt64 offset;
    RwUInt64 limit;
};

constexpr RwUInt32 rwLIBRARYCURRENTVERSION = 0x37002;
constexpr RwUInt32 rwLIBRARYBASEVERSION = 0x35000;
constexpr RwUInt32 rwLIBRARYBUILD = 101;

// Chunk type ids of the engine.
constexpr RwUInt32 rwID_STRUCT = 0x01;
constexpr RwUInt32 rwID_STRING = 0x02;
constexpr RwUInt32 rwID_EXTENSIONCHUNK = 0x03;
constexpr RwUInt32 rwID_CAMERA = 0x05;
constexpr RwUInt32 rwID_TEXTURE = 0x06;
constexpr RwUInt32 rwID_MATERIAL = 0x07;
constexpr RwUInt32 rwID_MATLIST = 0x08;
constexpr RwUInt32 rwID_ATOMICSECT = 0x09;
constexpr RwUInt32 rwID_PLANESECT = 0x0a;
constexpr RwUInt32 rwID_WORLD = 0x0b;
constexpr RwUInt32 rwID_MATRIX = 0x0d;
constexpr RwUInt32 rwID_FRAMELIST = 0x0e;
constexpr RwUInt32 rwID_GEOMETRY = 0x0f;
constexpr RwUInt32 rwID_CLUMP = 0x10;
constexpr RwUInt32 rwID_LIGHT = 0x12;
constexpr RwUInt32 rwID_UNICODESTRING = 0x13;
constexpr RwUInt32 rwID_ATOMIC = 0x14;
constexpr RwUInt32 rwID_TEXTURENATIVE = 0x15;
constexpr RwUInt32 rwID_TEXDICTIONARY = 0x16;
constexpr RwUInt32 rwID_IMAGE = 0x18;
constexpr RwUInt32 rwID_GEOMETRYLIST = 0x1a;
constexpr RwUInt32 rwID_RIGHTTORENDER = 0x1f;
constexpr RwUInt32 rwID_PITEXDICTIONARY = 0x23;
constexpr RwUInt32 rwID_COLLTREE = 0x2c;
constexpr RwUInt32 rwID_USERDATAPLUGIN = 0x11f;
constexpr RwUInt32 rwID_BINMESHPLUGIN = 0x50e;
constexpr RwUInt32 rwID_NATIVEDATAPLUGIN = 0x510;

struct RwChunkHeaderInfo
{
    RwUInt32 type;
    RwUInt32 length;
    RwUInt32 version;
    RwUInt32 buildNum;
    RwBool isComplex; // the chunk holds further chunks
};

// Streams.
RwStream* RwStreamOpen(RwStreamType type, RwStreamAccessType accessType, const void* data);
RwBool RwStreamClose(RwStream* stream, void* data);
RwUInt32 RwStreamRead(RwStream* stream, void* buffer, RwUInt32 length);
RwStream* RwStreamWrite(RwStream* stream, const void* buffer, RwUInt32 length);
RwStream* RwStreamSkip(RwStream* stream, RwUInt32 length);

// Chunks.
RwBool RwStreamReadChunkHeader(RwStream* stream, RwUInt32* type, RwUInt32* length,
                               RwUInt32* version, RwUInt32* buildNum);
RwStream* RwStreamWriteChunkHeader(RwStream* stream, RwUInt32 type, RwUInt32 length,
                                   RwUInt32 version, RwUInt32 buildNum);
RwBool RwStreamFindChunk(RwStream* stream, RwUInt32 type, RwUInt32* lengthOut,
                         RwUInt32* versionOut);
RwStream* RwStreamReadChunkHeaderInfo(RwStream* stream, RwChunkHeaderInfo* headerInfo);

// Writers' convenience: a header with the current version and build.
inline RwStream* RwStreamWriteChunkHeaderCurrent(RwStream* stream, RwUInt32 type, RwUInt32 length)
{
    return RwStreamWriteChunkHeader(stream, type, length, rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD);
}

// Version stamps.
RwUInt32 _rwStreamMakeStamp(RwUInt32 version, RwUInt32 buildNum);
void _rwStreamDecodeStamp(RwUInt32 stamp, RwUInt32* version, RwUInt32* buildNum);
inline bool rwStreamVersionSupported(RwUInt32 version)
{
    return version >= rwLIBRARYBASEVERSION && version <= rwLIBRARYCURRENTVERSION;
}

// Typed data; lengths are byte counts.
RwStream* RwStreamWriteReal(RwStream* stream, const RwReal* data, RwUInt32 length);
RwStream* RwStreamWriteInt32(RwStream* stream, const RwInt32* data, RwUInt32 length);
RwStream* RwStreamWriteInt16(RwStream* stream, const RwInt16* data, RwUInt32 length);
RwStream* RwStreamReadReal(RwStream* stream, RwReal* data, RwUInt32 length);
RwStream* RwStreamReadInt32(RwStream* stream, RwInt32* data, RwUInt32 length);
RwStream* RwStreamReadInt16(RwStream* stream, RwInt16* data, RwUInt32 length);

// String chunks.
RwUInt32 RwStringStreamGetSize(const RwChar* string);
const RwChar* RwStringStreamWrite(const RwChar* string, RwStream* stream);
// Reads a string chunk into buffer (capacity bytes, terminator included), or
// into a new allocation when buffer is null; a longer string is cut and the
// rest of its chunk skipped.
RwChar* RwStringStreamRead(RwChar* buffer, RwStream* stream, RwUInt32 capacity);

RwBool RwOsPathIsAbsolute(const RwChar* path);

// Bounds for readers of outside data (not in the Part).
// Bytes read, skipped or written since the stream was opened.
RwUInt64 _rwStreamTell(const RwStream* stream);
// Fences the stream: until the matching pop, reads and skips stop `length`
// bytes from here (a read past the fence is short and records {1, 5}, a skip
// past it fails). Fences nest; the nearer one wins. Returns what the pop needs.
RwUInt64 _rwStreamLimitPush(RwStream* stream, RwUInt32 length);
void _rwStreamLimitPop(RwStream* stream, RwUInt64 saved);
// The bytes a read stream still holds, when the stream knows it (memory and
// file streams, and any stream under a fence): true and *left; else false.
RwBool _rwStreamBytesLeft(const RwStream* stream, RwUInt64* left);
// Bulk readers' fast path: when a read memory stream holds `length` more
// bytes within its fence, passes over them and returns where they start in
// the caller's memory (which the caller decodes in place); otherwise returns
// null and leaves the stream untouched, for an ordinary read to take over.
const RwUInt8* _rwStreamBorrow(RwStream* stream, RwUInt32 length);

// Core modules 0x404 (streams) and 0x412 (chunk groups): their data in the
// engine instance.
struct RwStreamModuleGlobals
{
    RwFreeList* streamFreeList;
};
struct RwChunkGroupModuleGlobals
{
    RwFreeList* chunkGroupFreeList;
};

// Core modules 0x404 (streams) and 0x412 (chunk groups).
void* _rwStreamModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwStreamModuleClose(void* instance, RwInt32 offset, RwInt32 size);
void* _rwChunkGroupModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwChunkGroupModuleClose(void* instance, RwInt32 offset, RwInt32 size);

// Little-endian fields of file records, whatever the processor's order.
inline RwUInt32 rwReadLE32(const RwUInt8* b)
{
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<RwUInt32>(b[3]) << 24);
}

inline RwReal rwReadLEReal(const RwUInt8* b)
{
    const RwUInt32 bits = rwReadLE32(b);
    RwReal value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline void rwWriteLE32(RwUInt8* b, RwUInt32 value)
{
    b[0] = static_cast<RwUInt8>(value);
    b[1] = static_cast<RwUInt8>(value >> 8);
    b[2] = static_cast<RwUInt8>(value >> 16);
    b[3] = static_cast<RwUInt8>(value >> 24);
}

inline void rwWriteLEReal(RwUInt8* b, RwReal value)
{
    RwUInt32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    rwWriteLE32(b, bits);
}

// Skips what a reader left of a chunk of `length` bytes whose payload began
// at stream position `start`; false when the reader went past its end.
RwBool _rwStreamFinishChunk(RwStream* stream, RwUInt64 start, RwUInt32 length);
