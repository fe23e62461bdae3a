/*
 * Gives files, memory blocks and custom callbacks one byte-stream interface, and builds chunk
 * headers, typed arrays and strings on top of it. RwStreamOpen takes a record from the module's
 * free list and RwStreamClose returns it, so the stream module must be open around both. Reads,
 * writes, skips and borrows advance a 64-bit offset, and a movable fence, the limit, stops reads
 * and skips short of a chunk's end. The chunk, typed-data and string functions reach the backing
 * store only through RwStreamRead, RwStreamWrite and RwStreamSkip, so fences and error records
 * apply to them too.
 */
#include "engine/core/rwstream.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwfile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace
{
constexpr RwUInt32 streamRecordHint = rwMEMHINTDUR_OBJECT | rwID_STREAMMODULE;       // 0x30404
constexpr RwUInt32 streamBufferHint = rwMEMHINTDUR_OBJECT | rwID_STREAMMODULE;       // 0x30404
constexpr RwUInt32 streamGrowHint = streamBufferHint | rwMEMHINTFLAG_RESIZABLE;      // 0x1030404
constexpr RwUInt32 streamListHint = rwMEMHINTDUR_ENGINE | rwID_STREAMMODULE;         // 0x40404
constexpr RwUInt32 chunkGroupListHint = rwMEMHINTDUR_ENGINE | rwID_CHUNKGROUPMODULE; // 0x40412
constexpr RwUInt32 stringHint = rwMEMHINTDUR_OBJECT | rwID_STRING;                   // 0x30002

// The least amount by which a memory stream being written grows.
constexpr RwUInt32 memoryGrowStep = 512;
// In a stream's limit this means that no fence is set; _rwStreamBytesLeft also uses it for a bound
// it does not know.
constexpr RwUInt64 noLimit = std::numeric_limits<RwUInt64>::max();

// A chunk-group record (33 bytes in the original layout); nothing takes one.
struct RwChunkGroup
{
    RwChar name[33];
};

RwInt32 streamModuleOffset = -1;
bool streamModuleOpen = false;
// The list header lives here instead of being allocated, so the process can hold one open stream
// module at a time.
RwFreeList streamFreeListRecord;

RwInt32 chunkGroupModuleOffset = -1;
bool chunkGroupModuleOpen = false;
RwFreeList chunkGroupFreeListRecord;

RwFreeList* streamFreeList()
{
    // Looks the list up through the engine instance at each call, so it is usable only after
    // _rwStreamModuleOpen has stored the offset and the list.
    return rwEnginePluginData<RwStreamModuleGlobals>(streamModuleOffset)->streamFreeList;
}

void readPastEnd()
{
    RwErrorRecordCore(rwERRREADPASTEND);
}

// Bytes a read or skip may still take before the stream's fence.
RwUInt64 fenceRoom(const RwStream* stream)
{
    // Compares before subtracting because the values are unsigned: an offset beyond the fence,
    // which writes can reach since they ignore it, would otherwise wrap to a huge room.
    return stream->offset >= stream->limit ? 0 : stream->limit - stream->offset;
}

// Stream data is little-endian. This is known at compile time, so on a little-endian host the
// swapping branches are dead code.
constexpr bool littleEndian = std::endian::native == std::endian::little;

// Reverses every `width`-byte element of the bytes in place.
void swapElements(RwUInt8* bytes, RwUInt32 length, RwUInt32 width)
{
    // A tail shorter than one element stays as it is: with length 10 and width 4, bytes 0 to 7 are
    // swapped and bytes 8 and 9 are not.
    for (RwUInt32 i = 0; i + width <= length; i += width)
        std::reverse(bytes + i, bytes + i + width);
}

bool isContainer(RwUInt32 type)
{
    // The answer only fills isComplex in RwStreamReadChunkHeaderInfo; finding and skipping chunks
    // do not depend on it.
    switch (type)
    {
        case rwID_CAMERA:
        case rwID_TEXTURE:
        case rwID_MATERIAL:
        case rwID_MATLIST:
        case rwID_ATOMICSECT:
        case rwID_PLANESECT:
        case rwID_WORLD:
        case rwID_FRAMELIST:
        case rwID_GEOMETRY:
        case rwID_CLUMP:
        case rwID_LIGHT:
        case rwID_ATOMIC:
        case rwID_GEOMETRYLIST:
            return true;
        default:
            return false;
    }
}

void releaseRecord(RwStream* stream)
{
    // RwStreamOpen sets rwOwned on the records it takes from the list. A record without it has its
    // storage elsewhere and must not go back to the list.
    if (stream->rwOwned) RwFreeListFree(streamFreeList(), stream);
}

RwStream* failOpen(RwStream* stream)
{
    releaseRecord(stream);
    return nullptr;
}

// Writes data converted to file byte order, through a staging buffer of at
// most 256 bytes, so that the caller's data is never touched.
RwStream* writeConverted(RwStream* stream, const void* data, RwUInt32 length, RwUInt32 width)
{
    // 256 is a multiple of both widths in use, 2 and 4, so no element is split between two pieces
    // and each piece can be swapped by itself. When a later piece fails, the earlier ones are
    // already in the stream.
    RwUInt8 staging[256];
    const auto* in = static_cast<const RwUInt8*>(data);
    while (length > 0)
    {
        const RwUInt32 piece = std::min<RwUInt32>(length, sizeof(staging));
        std::memcpy(staging, in, piece);
        if (!littleEndian) swapElements(staging, piece, width);
        if (RwStreamWrite(stream, staging, piece) == nullptr) return nullptr;
        in += piece;
        length -= piece;
    }
    return stream;
}

// Reads typed data; any short read fails (the rest of the buffer is zeroed,
// so that nothing uninitialised is ever handed on).
RwStream* readConverted(RwStream* stream, void* data, RwUInt32 length, RwUInt32 width)
{
    const RwUInt32 got = RwStreamRead(stream, data, length);
    if (got < length)
    {
        // With length 16 and 10 bytes read, bytes 10 to 15 become zero. The 10 bytes that did
        // arrive stay in file order, so on failure the buffer must not be used as values.
        std::memset(static_cast<RwUInt8*>(data) + got, 0, length - got);
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    if (!littleEndian) swapElements(static_cast<RwUInt8*>(data), length, width);
    return stream;
}
} // namespace

// Streams ----------------------------------------------------------------------

RwStream* RwStreamOpen(RwStreamType type, RwStreamAccessType accessType, const void* data)
{
    // With the module closed there is no list to take a record from; this case returns null
    // without recording an error.
    if (!streamModuleOpen) return nullptr;
    auto* stream = static_cast<RwStream*>(RwFreeListAlloc(streamFreeList(), streamRecordHint));
    if (stream == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    std::memset(stream, 0, sizeof(RwStream));
    stream->type = type;
    stream->accessType = accessType;
    stream->rwOwned = 1;
    // The offset counts from the opening, not from the start of the file: a file handed over at
    // position 100 still begins at offset 0.
    stream->offset = 0;
    stream->limit = noLimit;

    switch (type)
    {
        case rwSTREAMFILE:
        {
            auto* file = static_cast<RwFile*>(const_cast<void*>(data));
            if (file == nullptr)
            {
                RwErrorRecord(rwERRNULLARG);
                return failOpen(stream);
            }
            // A file that cannot tell its position is refused here, before the stream takes hold
            // of it.
            if (RwFileTell(file) == -1) return failOpen(stream);
            stream->Type.file = file;
            return stream;
        }
        case rwSTREAMFILENAME:
        {
            const char* mode;
            switch (accessType)
            {
                case rwSTREAMREAD:
                    mode = "rb";
                    break;
                case rwSTREAMWRITE:
                    mode = "wb";
                    break;
                case rwSTREAMAPPEND:
                    mode = "ab";
                    break;
                default:
                    RwErrorRecordCore(rwERRSTREAMACCESS);
                    return failOpen(stream);
            }
            if (data == nullptr)
            {
                RwErrorRecord(rwERRNULLARG);
                return failOpen(stream);
            }
            RwFile* file = RwFileOpen(static_cast<const RwChar*>(data), mode);
            if (file == nullptr)
            {
                RwErrorRecord(0, RwErrorMakeCode(static_cast<RwInt32>(rwERRFILEOPEN), data));
                return failOpen(stream);
            }
            // Unlike a file passed in as rwSTREAMFILE, this one belongs to the stream, and
            // RwStreamClose closes it.
            stream->Type.file = file;
            return stream;
        }
        case rwSTREAMMEMORY:
        {
            const auto* memory = static_cast<const RwMemory*>(data);
            RwStreamMemory& m = stream->Type.memory;
            switch (accessType)
            {
                case rwSTREAMREAD:
                    // A null start is accepted only together with length 0, which gives a stream
                    // that is at its end from the start.
                    if (memory == nullptr || (memory->start == nullptr && memory->length != 0))
                    {
                        RwErrorRecord(rwERRNULLARG);
                        return failOpen(stream);
                    }
                    m.position = 0;
                    m.nSize = memory->length;
                    // The block is used in place, not copied, so it must outlive the stream and
                    // any pointer taken with _rwStreamBorrow.
                    m.memBlock = memory->start;
                    return stream;
                case rwSTREAMWRITE:
                    // The data argument is ignored when writing. The block is made by the first
                    // write that has bytes, so a stream closed before that hands out a null block
                    // of length 0.
                    m.position = 0;
                    m.nSize = 0;
                    m.memBlock = nullptr;
                    return stream;
                case rwSTREAMAPPEND:
                    if (memory == nullptr || (memory->start == nullptr && memory->length != 0))
                    {
                        RwErrorRecord(rwERRNULLARG);
                        return failOpen(stream);
                    }
                    // Writing goes on behind the existing bytes. The stream takes the block over:
                    // a write may move it with RwRealloc, and RwStreamClose frees it or hands it
                    // out, so it must come from the same allocator and the caller's old pointer
                    // must not be used again.
                    m.position = memory->length;
                    m.nSize = memory->length;
                    m.memBlock = memory->start;
                    return stream;
                default:
                    RwErrorRecordCore(rwERRSTREAMACCESS);
                    return failOpen(stream);
            }
        }
        case rwSTREAMCUSTOM:
        {
            const auto* custom = static_cast<const RwStreamCustom*>(data);
            if (custom == nullptr)
            {
                RwErrorRecord(rwERRNULLARG);
                return failOpen(stream);
            }
            // The callback record is copied, so the caller's own may go away after the call;
            // whatever its data pointer refers to must last until the stream is closed.
            stream->Type.custom = *custom;
            return stream;
        }
        default:
            RwErrorRecordCore(rwERRSTREAMTYPE);
            return failOpen(stream);
    }
}

RwBool RwStreamClose(RwStream* stream, void* data)
{
    if (stream == nullptr) return 0;
    switch (stream->type)
    {
        case rwSTREAMFILE:
            break; // the caller's file stays open
        case rwSTREAMFILENAME:
            RwFileClose(stream->Type.file);
            break;
        case rwSTREAMMEMORY:
            if (stream->accessType != rwSTREAMREAD)
            {
                RwStreamMemory& m = stream->Type.memory;
                // The caller's RwMemory receives the block and with it the duty to free it. The
                // length is the position, meaning the bytes in use; the block itself may be
                // larger, since nSize is its capacity.
                if (data != nullptr)
                {
                    auto* out = static_cast<RwMemory*>(data);
                    out->start = m.memBlock;
                    out->length = m.position;
                }
                else if (m.memBlock != nullptr)
                    RwFree(m.memBlock); // nobody takes it: do not leak it
            }
            break;
        case rwSTREAMCUSTOM:
            // The close callback is optional, and the stream does not look at what it returns.
            if (stream->Type.custom.sfnclose != nullptr)
                stream->Type.custom.sfnclose(stream->Type.custom.data);
            break;
        default:
            RwErrorRecordCore(rwERRSTREAMTYPE);
            return 0;
    }
    releaseRecord(stream);
    return 1;
}

RwUInt32 RwStreamRead(RwStream* stream, void* buffer, RwUInt32 length)
{
    if (length == 0) return 0;
    // A fence stops the read short of it.
    const RwUInt64 allowed = fenceRoom(stream);
    const bool fenced = length > allowed;
    // The cast loses nothing: when fenced, allowed is smaller than the 32-bit length. With 10
    // bytes before the fence and a read of 16, want is 10.
    RwUInt32 want = fenced ? static_cast<RwUInt32>(allowed) : length;
    RwUInt32 got = 0;
    bool recorded = false;

    switch (stream->type)
    {
        case rwSTREAMFILE:
        case rwSTREAMFILENAME:
            // Happens when the stream already stands at the fence. The file is left alone, and the
            // error is recorded after the switch.
            if (want == 0) break;
            got = RwFileRead(buffer, 1, want, stream->Type.file);
            if (got < want)
            {
                if (RwFileAtEnd(stream->Type.file))
                    readPastEnd();
                else
                    RwErrorRecord(rwERRSTREAMEND);
                recorded = true;
            }
            break;
        case rwSTREAMMEMORY:
        {
            RwStreamMemory& m = stream->Type.memory;
            if (stream->accessType != rwSTREAMREAD)
            {
                RwErrorRecordCore(rwERRSTREAMACCESS);
                return 0;
            }
            // When reading, nSize is the length of the data and position never passes it, so the
            // difference cannot wrap.
            const RwUInt32 left = m.nSize - m.position;
            if (want > left)
            {
                want = left;
                readPastEnd();
                recorded = true;
            }
            if (want > 0) std::memcpy(buffer, m.memBlock + m.position, want);
            m.position += want;
            got = want;
            break;
        }
        case rwSTREAMCUSTOM:
            if (want == 0 || stream->Type.custom.sfnread == nullptr) break;
            got = stream->Type.custom.sfnread(stream->Type.custom.data, buffer, want);
            // Holds a callback that reports more than it was asked for to want, so that the offset
            // cannot run past the fence.
            got = std::min(got, want);
            break;
        default:
            RwErrorRecordCore(rwERRSTREAMTYPE);
            return 0;
    }
    // Reports a stop at the fence unless the backing store has already recorded a short read, so
    // one call does not record the same shortage twice.
    if (fenced && !recorded) readPastEnd();
    stream->offset += got;
    return got;
}

RwStream* RwStreamWrite(RwStream* stream, const void* buffer, RwUInt32 length)
{
    if (length == 0) return stream;
    switch (stream->type)
    {
        case rwSTREAMFILE:
        case rwSTREAMFILENAME:
            // Anything less than the whole length fails and leaves the offset where it was,
            // although part of the data may have reached the file.
            if (RwFileWrite(buffer, 1, length, stream->Type.file) != length)
            {
                RwErrorRecord(rwERRSTREAMWRITE);
                return nullptr;
            }
            break;
        case rwSTREAMMEMORY:
        {
            RwStreamMemory& m = stream->Type.memory;
            if (stream->accessType == rwSTREAMREAD)
            {
                // The data belongs to the caller and may not even be writable.
                RwErrorRecordCore(rwERRSTREAMACCESS);
                return nullptr;
            }
            // Covers the first write of a new stream and an append to a null block. The step may
            // still be too small for the data; the growth below then follows at once.
            if (m.memBlock == nullptr)
            {
                m.memBlock = static_cast<RwUInt8*>(RwMalloc(memoryGrowStep, streamBufferHint));
                if (m.memBlock == nullptr)
                {
                    RwErrorRecord(rwERRNOMEMORY);
                    return nullptr;
                }
                m.nSize = memoryGrowStep;
            }
            if (m.nSize - m.position < length)
            {
                // Grows by the larger of the step and the length, so one growth is always enough:
                // with nSize 512, position 500 and 20 bytes to write, the 12 free bytes do not do
                // and the block becomes 1024. The sum is 64 bits wide so that it can be checked
                // against the 32-bit size fields before it wraps.
                const RwUInt64 grown = static_cast<RwUInt64>(m.nSize) +
                                       (length >= memoryGrowStep ? length : memoryGrowStep);
                if (grown > 0xFFFFFFFFu)
                {
                    RwErrorRecord(rwERRNOMEMORY);
                    return nullptr;
                }
                // Kept in a separate pointer until it is known to be good, so that a failure does
                // not overwrite the stream's only pointer to its data.
                auto* block = static_cast<RwUInt8*>(RwRealloc(m.memBlock, grown, streamGrowHint));
                if (block == nullptr)
                {
                    RwErrorRecord(rwERRNOMEMORY);
                    return nullptr;
                }
                m.memBlock = block;
                m.nSize = static_cast<RwUInt32>(grown);
            }
            std::memcpy(m.memBlock + m.position, buffer, length);
            m.position += length;
            break;
        }
        case rwSTREAMCUSTOM:
            // The callback has to return a positive number for success. A missing callback fails
            // too, and neither case records an error here.
            if (stream->Type.custom.sfnwrite == nullptr ||
                stream->Type.custom.sfnwrite(stream->Type.custom.data, buffer, length) <= 0)
                return nullptr;
            break;
        default:
            RwErrorRecordCore(rwERRSTREAMTYPE);
            return nullptr;
    }
    stream->offset += length;
    return stream;
}

RwStream* RwStreamSkip(RwStream* stream, RwUInt32 length)
{
    if (length == 0) return stream;
    // The same fence rule as in RwStreamRead, but the caller gets no count: a skip cut short moves
    // as far as it can and returns null.
    const RwUInt64 allowed = fenceRoom(stream);
    const bool fenced = length > allowed;
    const RwUInt32 want = fenced ? static_cast<RwUInt32>(allowed) : length;

    switch (stream->type)
    {
        case rwSTREAMFILE:
        case rwSTREAMFILENAME:
        {
            // Forward from the current position, in steps the 32-bit signed
            // seek takes; a skip past the end of a file succeeds.
            RwUInt32 left = want;
            while (left > 0)
            {
                // A skip of 3000000000 bytes becomes one step of 2147483647 and one of 852516353.
                const RwUInt32 step = std::min<RwUInt32>(left, 0x7FFFFFFF);
                RwFileSeek(stream->Type.file, static_cast<RwInt32>(step), 1);
                left -= step;
            }
            break;
        }
        case rwSTREAMMEMORY:
        {
            RwStreamMemory& m = stream->Type.memory;
            if (stream->accessType != rwSTREAMREAD)
            {
                RwErrorRecordCore(rwERRSTREAMACCESS);
                return nullptr;
            }
            const RwUInt32 left = m.nSize - m.position;
            if (want > left)
            {
                // Moves to the end and counts only the bytes passed over, so position and offset
                // still agree after the failure.
                m.position = m.nSize;
                stream->offset += left;
                readPastEnd();
                return nullptr;
            }
            m.position += want;
            break;
        }
        case rwSTREAMCUSTOM:
            // With want 0, when the stream already stands at the fence, the callback is not
            // called; the fence check below gives the result.
            if (want > 0 && (stream->Type.custom.sfnskip == nullptr ||
                             stream->Type.custom.sfnskip(stream->Type.custom.data, want) <= 0))
                return nullptr;
            break;
        default:
            RwErrorRecordCore(rwERRSTREAMTYPE);
            return nullptr;
    }
    // Done before the fence check, so that a stopped skip leaves the offset exactly on the fence.
    stream->offset += want;
    if (fenced)
    {
        readPastEnd();
        return nullptr;
    }
    return stream;
}

// Fences and bounds ------------------------------------------------------------

RwUInt64 _rwStreamTell(const RwStream* stream)
{
    return stream->offset;
}

RwUInt64 _rwStreamLimitPush(RwStream* stream, RwUInt32 length)
{
    // A new fence can only tighten the one in force. At offset 100 with the limit at 120, a push
    // of 50 would end at 150, so 120 stays. The caller keeps the returned value for
    // _rwStreamLimitPop, and nested pushes must be popped in reverse order.
    const RwUInt64 saved = stream->limit;
    const RwUInt64 fence = stream->offset + length;
    if (fence < stream->limit) stream->limit = fence;
    return saved;
}

void _rwStreamLimitPop(RwStream* stream, RwUInt64 saved)
{
    stream->limit = saved;
}

RwBool _rwStreamBytesLeft(const RwStream* stream, RwUInt64* left)
{
    bool known = false;
    RwUInt64 bytes = noLimit;
    // Two bounds are gathered, the fence and what the backing store still holds, and the smaller
    // one is the answer. The one that is not known stays at noLimit and so drops out of the
    // minimum.
    if (stream->limit != noLimit)
    {
        bytes = fenceRoom(stream);
        known = true;
    }
    RwUInt64 own = noLimit;
    switch (stream->type)
    {
        case rwSTREAMFILE:
        case rwSTREAMFILENAME:
        {
            const RwFile* file = stream->Type.file;
            own = file->position >= file->size ? 0 : file->size - file->position;
            known = true;
            break;
        }
        case rwSTREAMMEMORY:
            if (stream->accessType == rwSTREAMREAD)
            {
                own = stream->Type.memory.nSize - stream->Type.memory.position;
                known = true;
            }
            break;
        // A custom stream cannot tell its size, so only a fence can bound it. With neither bound
        // known the function returns 0 and leaves *left untouched.
        default:
            break;
    }
    if (!known) return 0;
    if (left != nullptr) *left = std::min(bytes, own);
    return 1;
}

const RwUInt8* _rwStreamBorrow(RwStream* stream, RwUInt32 length)
{
    // Only a memory stream being read has its bytes at a fixed address. A null result moves
    // nothing and records no error, so the caller can fall back to RwStreamRead. The request is
    // granted whole or not at all.
    if (stream->type != rwSTREAMMEMORY || stream->accessType != rwSTREAMREAD) return nullptr;
    RwStreamMemory& m = stream->Type.memory;
    if (m.memBlock == nullptr || length > fenceRoom(stream) || length > m.nSize - m.position)
        return nullptr;
    // Points into the stream's own block without a copy; it is valid as long as that block is, and
    // must not be freed on its own.
    const RwUInt8* at = m.memBlock + m.position;
    m.position += length;
    stream->offset += length;
    return at;
}

// Chunks -----------------------------------------------------------------------

RwUInt32 _rwStreamMakeStamp(RwUInt32 version, RwUInt32 buildNum)
{
    // The top ten bits hold the version's upper part, with the carry beyond bit 31 dropped on
    // purpose. The next six hold its low six bits, and the low sixteen the build. Version 0x36003
    // with build 0xFFFF gives 0x1803FFFF. Bits 6 and 7 of the version have no place in the stamp
    // and are lost.
    return (((version + 0x10000u) >> 8) << 22) | ((version & 63u) << 16) | (buildNum & 0xFFFFu);
}

void _rwStreamDecodeStamp(RwUInt32 stamp, RwUInt32* version, RwUInt32* buildNum)
{
    RwUInt32 v;
    RwUInt32 b;
    // A stamp with nothing in its upper half holds just the version without its low byte, and no
    // build: 0x310 decodes to 0x31000.
    if (stamp < 0x10000u)
    {
        v = stamp << 8;
        b = 0;
    }
    else
    {
        // Undoes the packing. For 0x1803FFFF the first term is 0x6000, adding 0x30000 gives
        // 0x36000, and the six low bits add 3, which makes 0x36003.
        v = ((stamp >> 14) & 0x3FF00u) + 0x30000u + ((stamp >> 16) & 63u);
        b = stamp & 0xFFFFu;
    }
    if (version != nullptr) *version = v;
    if (buildNum != nullptr) *buildNum = b;
}

RwBool RwStreamReadChunkHeader(RwStream* stream, RwUInt32* type, RwUInt32* length,
                               RwUInt32* version, RwUInt32* buildNum)
{
    // A header is three little-endian words: type, length of the data behind the header, and
    // stamp. They are taken from bytes, so the host's byte order and alignment do not matter. Each
    // out pointer may be null.
    RwUInt8 bytes[12];
    if (RwStreamRead(stream, bytes, sizeof(bytes)) != sizeof(bytes))
    {
        RwErrorRecord(rwERRSTREAMEND);
        return 0;
    }
    if (type != nullptr) *type = rwReadLE32(bytes);
    if (length != nullptr) *length = rwReadLE32(bytes + 4);
    _rwStreamDecodeStamp(rwReadLE32(bytes + 8), version, buildNum);
    return 1;
}

RwStream* RwStreamWriteChunkHeader(RwStream* stream, RwUInt32 type, RwUInt32 length,
                                   RwUInt32 version, RwUInt32 buildNum)
{
    RwUInt8 bytes[12];
    rwWriteLE32(bytes, type);
    rwWriteLE32(bytes + 4, length);
    rwWriteLE32(bytes + 8, _rwStreamMakeStamp(version, buildNum));
    return RwStreamWrite(stream, bytes, sizeof(bytes));
}

RwBool RwStreamFindChunk(RwStream* stream, RwUInt32 type, RwUInt32* lengthOut, RwUInt32* versionOut)
{
    RwUInt32 foundType;
    RwUInt32 length;
    RwUInt32 version;
    if (!RwStreamReadChunkHeader(stream, &foundType, &length, &version, nullptr)) return 0;
    // Walks over sibling chunks and never goes into one. Versions of skipped chunks are not looked
    // at; only the match is checked. A file skip past the end succeeds, but the next header read
    // then fails and ends the loop. On success the stream stands at the first data byte.
    while (foundType != type)
    {
        if (RwStreamSkip(stream, length) == nullptr) return 0;
        if (!RwStreamReadChunkHeader(stream, &foundType, &length, &version, nullptr)) return 0;
    }
    if (!rwStreamVersionSupported(version))
    {
        RwErrorRecord(rwERRBADVERSION);
        return 0;
    }
    if (lengthOut != nullptr) *lengthOut = length;
    if (versionOut != nullptr) *versionOut = version;
    return 1;
}

RwStream* RwStreamReadChunkHeaderInfo(RwStream* stream, RwChunkHeaderInfo* headerInfo)
{
    // Filled locally first, so the caller's record stays as it was when the header cannot be read.
    RwChunkHeaderInfo info;
    if (!RwStreamReadChunkHeader(stream, &info.type, &info.length, &info.version, &info.buildNum))
        return nullptr;
    info.isComplex = isContainer(info.type) ? 1 : 0;
    if (headerInfo != nullptr) *headerInfo = info;
    return stream;
}

// Typed data -------------------------------------------------------------------

RwStream* RwStreamWriteReal(RwStream* stream, const RwReal* data, RwUInt32 length)
{
    // The length of the typed functions is in bytes, not elements: three reals are 12.
    return writeConverted(stream, data, length, 4);
}

RwStream* RwStreamWriteInt32(RwStream* stream, const RwInt32* data, RwUInt32 length)
{
    // In file byte order already, so the caller's data can be written directly without the staging
    // buffer.
    if (littleEndian) return RwStreamWrite(stream, data, length);
    return writeConverted(stream, data, length, 4);
}

RwStream* RwStreamWriteInt16(RwStream* stream, const RwInt16* data, RwUInt32 length)
{
    if (littleEndian) return RwStreamWrite(stream, data, length);
    return writeConverted(stream, data, length, 2);
}

RwStream* RwStreamReadReal(RwStream* stream, RwReal* data, RwUInt32 length)
{
    return readConverted(stream, data, length, 4);
}

RwStream* RwStreamReadInt32(RwStream* stream, RwInt32* data, RwUInt32 length)
{
    return readConverted(stream, data, length, 4);
}

RwStream* RwStreamReadInt16(RwStream* stream, RwInt16* data, RwUInt32 length)
{
    return readConverted(stream, data, length, 2);
}

// Strings ----------------------------------------------------------------------

RwUInt32 RwStringStreamGetSize(const RwChar* string)
{
    const std::size_t length = string != nullptr ? std::strlen(string) : 0;
    // Rounds up to a multiple of 4 with room for at least one terminating zero: length 3 gives 4,
    // but length 4 gives 8. A null string counts as length 0 and gives 4.
    return static_cast<RwUInt32>((length + 4) & ~static_cast<std::size_t>(3));
}

const RwChar* RwStringStreamWrite(const RwChar* string, RwStream* stream)
{
    static const RwUInt8 zeros[4] = {0, 0, 0, 0};
    const RwChar* text = string != nullptr ? string : "";
    const RwUInt32 length = static_cast<RwUInt32>(std::strlen(text));
    const RwUInt32 size = RwStringStreamGetSize(text);
    if (RwStreamWriteChunkHeader(stream, rwID_STRING, size, rwLIBRARYCURRENTVERSION,
                                 rwLIBRARYBUILD) == nullptr)
        return nullptr;
    if (RwStreamWrite(stream, text, length) == nullptr) return nullptr;
    // Between 1 and 4 zeros, which is all that the array holds: three characters need one, four
    // characters need four. They end the string and pad the chunk to the size its header
    // announced.
    if (RwStreamWrite(stream, zeros, size - length) == nullptr) return nullptr;
    return text;
}

RwChar* RwStringStreamRead(RwChar* buffer, RwStream* stream, RwUInt32 capacity)
{
    // A caller's buffer needs room for the terminator at least. With a null buffer the capacity is
    // ignored, and the result is allocated here and belongs to the caller.
    if (stream == nullptr || (buffer != nullptr && capacity == 0)) return nullptr;

    RwUInt32 type;
    RwUInt32 size;
    RwUInt32 version;
    if (!RwStreamReadChunkHeader(stream, &type, &size, &version, nullptr)) return nullptr;
    for (;;)
    {
        // Unlike RwStreamFindChunk, this checks the version of each chunk it meets, so an
        // unsupported one ends the search even when it would only have been skipped.
        if (!rwStreamVersionSupported(version))
        {
            RwErrorRecord(rwERRBADVERSION);
            return nullptr;
        }
        if (type == rwID_STRING || type == rwID_UNICODESTRING) break;
        if (RwStreamSkip(stream, size) == nullptr) return nullptr;
        if (!RwStreamReadChunkHeader(stream, &type, &size, &version, nullptr)) return nullptr;
    }

    const bool wide = type == rwID_UNICODESTRING;
    const RwUInt32 width = wide ? 2 : 1;
    const RwUInt32 characters = size / width;
    // One byte of a caller's buffer is held back for the terminator: 10 characters into a capacity
    // of 4 keep 3.
    const RwUInt32 keep = buffer != nullptr ? std::min(characters, capacity - 1) : characters;

    // A buffer of our own grows as the data arrives, so that a size claimed
    // by a corrupt chunk never becomes one large allocation.
    RwChar* out = buffer;
    RwUInt32 room = capacity; // bytes of out
    const bool allocated = buffer == nullptr;
    if (allocated)
    {
        // Enough at once for up to 1024 characters and the terminator, so only longer strings ever
        // reach the growth below.
        room = std::min<RwUInt32>(keep, 1024) + 1;
        out = static_cast<RwChar*>(RwMalloc(room, stringHint));
        if (out == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return nullptr;
        }
    }
    // Frees a buffer of our own, or leaves the caller's as an empty string. It captures by
    // reference because out changes when the buffer grows.
    auto failRead = [&]() -> RwChar*
    {
        if (allocated)
            RwFree(out);
        else
            out[0] = '\0';
        return nullptr;
    };

    RwUInt8 piece[128];
    constexpr RwUInt32 pieceCharacters = 64; // 64 bytes of 0x02, 128 bytes of 0x13
    RwUInt32 stored = 0;
    while (stored < keep)
    {
        const RwUInt32 count = std::min(keep - stored, pieceCharacters);
        // Read before the buffer grows, so that memory is spent only on characters that have
        // really arrived.
        if (RwStreamRead(stream, piece, count * width) != count * width) return failRead();
        if (allocated && stored + count + 1 > room)
        {
            // Doubles the room up to the final need: for 3000 characters it goes 1025, 2050, 3001.
            // One doubling is enough, since growth starts at 1025 and a piece adds at most 64. The
            // sums are 64 bits wide so that neither can wrap.
            const RwUInt64 wanted = std::min<RwUInt64>(static_cast<RwUInt64>(keep) + 1,
                                                       static_cast<RwUInt64>(room) * 2);
            auto* grown = static_cast<RwChar*>(RwRealloc(out, static_cast<std::size_t>(wanted),
                                                         stringHint | rwMEMHINTFLAG_RESIZABLE));
            if (grown == nullptr)
            {
                RwErrorRecord(rwERRNOMEMORY);
                return failRead();
            }
            out = grown;
            room = static_cast<RwUInt32>(wanted);
        }
        for (RwUInt32 i = 0; i < count; ++i)
            out[stored + i] = static_cast<RwChar>(piece[i * width]); // low byte of each
        stored += count;
    }
    // The rest of the chunk: characters that did not fit, and an odd byte.
    const RwUInt32 rest = size - stored * width;
    // Leaves the stream at the next chunk header. A wide chunk of 7 bytes stores 3 characters and
    // skips 1 byte. If the skip fails, the string already read is given up as well.
    if (rest > 0 && RwStreamSkip(stream, rest) == nullptr) return failRead();
    out[stored] = '\0';
    return out;
}

RwBool RwOsPathIsAbsolute(const RwChar* path)
{
    // Absolute means a leading backslash or a letter followed by a colon. A path that begins with
    // a forward slash counts as relative, and so does an empty one. Reading path[1] is in bounds
    // because path[0] was a letter and not the terminator.
    if (path == nullptr) return 0;
    if (path[0] == '\\') return 1;
    const RwChar c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':' ? 1 : 0;
}

// Modules ----------------------------------------------------------------------

void* _rwStreamModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    streamModuleOffset = offset;
    auto* globals = reinterpret_cast<RwStreamModuleGlobals*>(static_cast<char*>(instance) + offset);
    globals->streamFreeList = RwFreeListCreateAndPreallocate(sizeof(RwStream), 16, 0, 1,
                                                             &streamFreeListRecord, streamListHint);
    if (globals->streamFreeList == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Set only once the list exists, so that RwStreamOpen and the close function never work with a
    // list that failed to start.
    streamModuleOpen = true;
    return instance;
}

void* _rwStreamModuleClose(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // Makes closing harmless after a failed open or a second time. Streams have to be closed
    // before this point, because RwStreamClose needs the list to give the record back.
    if (!streamModuleOpen) return instance;
    auto* globals = reinterpret_cast<RwStreamModuleGlobals*>(static_cast<char*>(instance) + offset);
    RwFreeListDestroy(globals->streamFreeList);
    globals->streamFreeList = nullptr;
    streamModuleOpen = false;
    return instance;
}

void* _rwChunkGroupModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    chunkGroupModuleOffset = offset;
    auto* globals =
        reinterpret_cast<RwChunkGroupModuleGlobals*>(static_cast<char*>(instance) + offset);
    // Set up in the same way as the stream module, with its own list, header record and open flag.
    globals->chunkGroupFreeList = RwFreeListCreateAndPreallocate(
        sizeof(RwChunkGroup), 16, 0, 1, &chunkGroupFreeListRecord, chunkGroupListHint);
    if (globals->chunkGroupFreeList == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    chunkGroupModuleOpen = true;
    return instance;
}

void* _rwChunkGroupModuleClose(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    if (!chunkGroupModuleOpen) return instance;
    auto* globals =
        reinterpret_cast<RwChunkGroupModuleGlobals*>(static_cast<char*>(instance) + offset);
    RwFreeListDestroy(globals->chunkGroupFreeList);
    globals->chunkGroupFreeList = nullptr;
    chunkGroupModuleOpen = false;
    return instance;
}

RwBool _rwStreamFinishChunk(RwStream* stream, RwUInt64 start, RwUInt32 length)
{
    // Start is the offset just behind the chunk's header. With length 100 and 60 bytes used, the
    // remaining 40 are skipped; with exactly 100 nothing is left to do; with 110 the reader has
    // gone past the chunk and the result is 0.
    const RwUInt64 used = _rwStreamTell(stream) - start;
    if (used >= length) return used == length;
    return RwStreamSkip(stream, static_cast<RwUInt32>(length - used)) != nullptr;
}
