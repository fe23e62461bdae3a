/*
 * Writes a clump to a stream as nested chunks and builds one again from them. Both directions keep
 * one order: counts, frame list, geometry list, atomics, lights, cameras, then the clump's plugin
 * data. Atomics, lights and cameras name their frame, and atomics their geometry, by index into
 * the lists ahead of them, so those lists must be complete first. The writer collects and checks
 * both lists in a WriterContext before its first byte, because each chunk header states the size
 * of what follows. The reader gathers its work in a ReaderState, from which a failed read is
 * released. An atomic's pipeline rights pass through one file-wide variable, filled while its
 * plugin data is read and applied afterwards.
 */
#include "engine/world/rpclumpstream.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpworldplugin.h"

#include <cstddef>

namespace
{
constexpr RwUInt32 chunkHeaderSize = 12;
// Three 32-bit counts: atomics, lights, cameras.
constexpr RwUInt32 clumpStructSize = 12;
// Four 32-bit words: frame index, geometry index, flags and a last word written as 0, which the
// reader does not use.
constexpr RwUInt32 atomicStructSize = 16;
constexpr RwUInt32 frameIndexStructSize = 4;
constexpr RwUInt32 geometryListStructSize = 4;
constexpr RwUInt32 geometryTableHint = rwMEMHINTDUR_OBJECT | rwID_GEOMETRY;
constexpr RwUInt32 writerHint = rwMEMHINTDUR_TEMPORARY | rwID_CLUMP;

// Rights found in the plugin data of the atomic being read; a pluginID of 0 means none. There is
// one instance for all streams, so reads of atomics must not overlap.
RwAtomicPendingRights pendingRights = {0, 0};

// Only records the error; the caller still has to release what it holds and return failure.
void refuse()
{
    RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
}

// Steps back from the link embedded in an atomic to the atomic itself. The list terminator is not
// inside an atomic and must not be passed.
RwAtomic* atomicOfLink(RwLLLink* link)
{
    return reinterpret_cast<RwAtomic*>(reinterpret_cast<char*>(link) -
                                       offsetof(RwAtomic, inClumpLink));
}

// Visits every element of a clump list in order.
template <typename Visit> bool forEachLink(const RwLinkList* list, Visit visit)
{
    // The list accessors are given a non-const list; the walk itself changes nothing.
    auto* l = const_cast<RwLinkList*>(list);
    RwLLLink* end = rwLinkListGetTerminator(l);
    // The next link is read after the visit, so a visit must not unlink or destroy its element. A
    // visit that returns false ends the walk and makes the whole call false; an empty list gives
    // true.
    for (RwLLLink* link = rwLinkListGetFirstLLLink(l); link != end; link = link->next)
        if (!visit(link)) return false;
    return true;
}

// The light or camera whose clump extension holds `link`.
template <typename T> T* objectOfLink(RwLLLink* link, RwInt32 offset)
{
    // Two steps back: from the link to the start of the extension, then by the plugin offset to
    // the object. The offset must be the one registered for rwID_CLUMPEXTENSION on type T, since
    // lights and cameras have separate registries.
    char* extension = reinterpret_cast<char*>(link) - offsetof(RwClumpObjectExtension, inClumpLink);
    return reinterpret_cast<T*>(extension - offset);
}

// Runs `read` with the stream fenced to the `length` bytes of the chunk it
// stands in, and skips what the reader left of them, so that a reader neither
// strays out of its chunk nor leaves the stream out of step.
template <typename Read> bool readWithin(RwStream* stream, RwUInt32 length, Read read)
{
    const RwUInt64 start = _rwStreamTell(stream);
    const RwUInt64 saved = _rwStreamLimitPush(stream, length);
    const bool ok = read();
    // The fence comes off before the result is looked at, so a failed read does not leave it on
    // the stream.
    _rwStreamLimitPop(stream, saved);
    if (!ok) return false;
    const RwUInt64 used = _rwStreamTell(stream) - start;
    // With a length of 100 and a reader that took 60 bytes, the remaining 40 are skipped. A false
    // result can therefore also mean that the reader succeeded and the skip failed, so callers
    // must still release whatever the reader made.
    return used >= length || RwStreamSkip(stream, static_cast<RwUInt32>(length - used)) != nullptr;
}

// Finds the struct chunk and reads its first `size` bytes as 32-bit words,
// skipping anything longer; a missing or short struct is a stream end.
bool readStruct(RwStream* stream, RwInt32* words, RwUInt32 size)
{
    // The caller's array must hold `size` bytes. For a size of 16, a struct of 20 bytes is read
    // for 16 and skipped for 4, while one of 12 fails before any word is read.
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr))
    {
        RwErrorRecord(rwERRSTREAMEND);
        return false;
    }
    if (length < size || RwStreamReadInt32(stream, words, size) == nullptr)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return false;
    }
    if (length > size && RwStreamSkip(stream, length - size) == nullptr)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return false;
    }
    return true;
}

// Records a stream end when the chunk is missing, so callers can simply return false.
bool findChunk(RwStream* stream, RwUInt32 type, RwUInt32* length)
{
    if (RwStreamFindChunk(stream, type, length, nullptr)) return true;
    RwErrorRecord(rwERRSTREAMEND);
    return false;
}

// Writer ---------------------------------------------------------------------------------

// What the writer works out before it writes a byte: the frame list, the
// distinct geometries (each with a reference of the writer's) and whether
// every object names a frame of the list.
struct WriterContext
{
    RwFrameList frames = {nullptr, 0};
    // Has room for one entry per atomic, of which the first numGeometries are filled. The position
    // of an entry is the index written to the file, so the order must not change once the table is
    // built.
    RwGeometry** geometries = nullptr;
    RwInt32 numGeometries = 0;
};

// Gives back the writer's geometry references, then the table and the frame list. prepareContext
// calls it for its own failures, so its callers release only after a success.
void releaseContext(WriterContext& context)
{
    for (RwInt32 i = 0; i < context.numGeometries; ++i)
        RwGeometryDestroy(context.geometries[i]);
    if (context.geometries != nullptr) RwFree(context.geometries);
    context.geometries = nullptr;
    context.numGeometries = 0;
    RwFrameListDeinitialize(&context.frames);
}

// Linear search by pointer, -1 when absent. prepareContext uses the -1 to enter each geometry
// once: atomics using A, B, A give the table A, B and the indices 0, 1, 0.
RwInt32 geometryIndexOf(const WriterContext& context, const RwGeometry* geometry)
{
    for (RwInt32 i = 0; i < context.numGeometries; ++i)
        if (context.geometries[i] == geometry) return i;
    return -1;
}

// A missing frame and a frame outside the root's hierarchy are the same failure here, since
// neither can be written as an index.
bool frameIndexOf(const WriterContext& context, const RwFrame* frame, RwInt32* index)
{
    if (frame != nullptr && RwFrameListFindFrame(&context.frames, frame, index)) return true;
    RwErrorRecord(rwWORLDERRORPLUGINID, rwERRCLUMPATOMICNOFRAME);
    return false;
}

// Everything that could make an object unwritable is checked here, before output starts, so the
// later steps look up frames and geometries without testing the result.
bool prepareContext(const RwClump* clump, WriterContext& context)
{
    RwFrame* root = RwClumpGetFrame(clump);
    if (root == nullptr)
    {
        RwErrorRecord(rwWORLDERRORPLUGINID, rwERRCLUMPATOMICNOFRAME);
        return false;
    }
    if (RwFrameListInitialize(&context.frames, root) == nullptr) return false;

    const RwInt32 numAtomics = RwClumpGetNumAtomics(const_cast<RwClump*>(clump));
    if (numAtomics > 0)
    {
        // There cannot be more distinct geometries than atomics, so the table never has to grow.
        // Without atomics it stays null.
        context.geometries = static_cast<RwGeometry**>(
            RwMalloc(sizeof(RwGeometry*) * static_cast<std::size_t>(numAtomics), writerHint));
        if (context.geometries == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            releaseContext(context);
            return false;
        }
    }
    // Only receives the lookup results; the check matters here, and the index is looked up again
    // when the object is written.
    RwInt32 index = 0;
    const bool atomicsOk =
        forEachLink(&clump->atomicList,
                    [&](RwLLLink* link)
                    {
                        const RwAtomic* atomic = atomicOfLink(link);
                        if (!frameIndexOf(context, RwAtomicGetFrame(atomic), &index)) return false;
                        RwGeometry* geometry = atomic->geometry;
                        if (geometry == nullptr)
                        {
                            RwErrorRecord(rwERRNULLARG);
                            return false;
                        }
                        if (geometryIndexOf(context, geometry) >= 0) return true;
                        // The reference keeps the geometry alive until releaseContext. The entry
                        // is counted only once the reference is held, so the release does not drop
                        // one that was never taken.
                        if (RwGeometryAddRef(geometry) == nullptr) return false;
                        context.geometries[context.numGeometries++] = geometry;
                        return true;
                    });
    // Each walk runs only if the one before it succeeded, so camerasOk stands for all three.
    const bool lightsOk =
        atomicsOk && forEachLink(&clump->lightList,
                                 [&](RwLLLink* link)
                                 {
                                     const RwLight* light = objectOfLink<RwLight>(
                                         link, RwLightGetPluginOffset(rwID_CLUMPEXTENSION));
                                     return frameIndexOf(context, RwLightGetFrame(light), &index);
                                 });
    const bool camerasOk =
        lightsOk && forEachLink(&clump->cameraList,
                                [&](RwLLLink* link)
                                {
                                    const RwCamera* camera = objectOfLink<RwCamera>(
                                        link, RwCameraGetPluginOffset(rwID_CLUMPEXTENSION));
                                    return frameIndexOf(context, RwCameraGetFrame(camera), &index);
                                });
    if (!camerasOk)
    {
        releaseContext(context);
        return false;
    }
    return true;
}

// Size of an atomic's chunk without its own header: 12 + 16 for the struct and 12 for the
// extension header, which makes 40 bytes plus the plugin data. It must match what
// RwAtomicStreamWrite puts out.
RwUInt32 atomicChunkPayload(const RwAtomic* atomic)
{
    return chunkHeaderSize + atomicStructSize + chunkHeaderSize +
           static_cast<RwUInt32>(RwPluginRegistryGetSize(_rwAtomicGetRegistry(), atomic));
}

// Adds up what writeClump and the final plugin write put out, without the clump's own header. A
// chunk added to or removed from either must be changed here too, or the header will state a wrong
// length. A clump without objects comes to 76 bytes plus the frame list and plugin data payloads.
RwUInt32 clumpPayload(const RwClump* clump, const WriterContext& context)
{
    RwUInt32 size = chunkHeaderSize + clumpStructSize;
    size += chunkHeaderSize + RwFrameListStreamGetSize(&context.frames);
    // Two headers: the geometry list's own and that of the struct holding the count.
    size += chunkHeaderSize + chunkHeaderSize + geometryListStructSize;
    for (RwInt32 i = 0; i < context.numGeometries; ++i)
        size += chunkHeaderSize + RwGeometryStreamGetSize(context.geometries[i]);
    forEachLink(&clump->atomicList,
                [&](RwLLLink* link)
                {
                    size += chunkHeaderSize + atomicChunkPayload(atomicOfLink(link));
                    return true;
                });
    const RwInt32 lightOffset = RwLightGetPluginOffset(rwID_CLUMPEXTENSION);
    forEachLink(&clump->lightList,
                [&](RwLLLink* link)
                {
                    // Each light takes 12 + 4 bytes for the struct with its frame index and 12 for
                    // its own header, so 28 plus its payload. Cameras follow the same pattern.
                    size += chunkHeaderSize + frameIndexStructSize + chunkHeaderSize +
                            RwLightStreamGetSize(objectOfLink<RwLight>(link, lightOffset));
                    return true;
                });
    const RwInt32 cameraOffset = RwCameraGetPluginOffset(rwID_CLUMPEXTENSION);
    forEachLink(&clump->cameraList,
                [&](RwLLLink* link)
                {
                    size += chunkHeaderSize + frameIndexStructSize + chunkHeaderSize +
                            RwCameraStreamGetSize(objectOfLink<RwCamera>(link, cameraOffset));
                    return true;
                });
    // The clump's extension is counted here although RwClumpStreamWrite writes it only after
    // writeClump has returned, because it lies inside the clump chunk.
    size += chunkHeaderSize +
            static_cast<RwUInt32>(RwPluginRegistryGetSize(_rwClumpGetRegistry(), clump));
    return size;
}

// One chunk 0x14: the struct naming the atomic's frame and geometry by index,
// then its extension.
bool RwAtomicStreamWrite(const RwAtomic* atomic, const WriterContext& context, RwStream* stream)
{
    // The result needs no test: prepareContext has already found this frame in the list and this
    // geometry in the table.
    RwInt32 frameIndex = 0;
    RwFrameListFindFrame(&context.frames, RwAtomicGetFrame(atomic), &frameIndex);
    const RwInt32 words[4] = {frameIndex, geometryIndexOf(context, atomic->geometry),
                              static_cast<RwInt32>(RwAtomicGetFlags(atomic)), 0};
    return RwStreamWriteChunkHeaderCurrent(stream, rwID_ATOMIC, atomicChunkPayload(atomic)) !=
               nullptr &&
           RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, atomicStructSize) != nullptr &&
           RwStreamWriteInt32(stream, words, sizeof(words)) != nullptr &&
           RwPluginRegistryWriteDataChunks(_rwAtomicGetRegistry(), stream, atomic) != nullptr;
}

// The index goes in a struct chunk of its own ahead of the light's or camera's chunk, not inside
// it; readFramedObjects expects this pair.
bool writeFrameIndex(const WriterContext& context, const RwFrame* frame, RwStream* stream)
{
    RwInt32 index = 0;
    RwFrameListFindFrame(&context.frames, frame, &index);
    return RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, frameIndexStructSize) != nullptr &&
           RwStreamWriteInt32(stream, &index, sizeof(index)) != nullptr;
}

// Stops at the first failed write, leaving in the stream what was already written. The clump and
// its context must not change between the size calculation and the last write, as the headers
// already state the sizes.
bool writeClump(const RwClump* clump, const WriterContext& context, RwStream* stream)
{
    auto* mutableClump = const_cast<RwClump*>(clump);
    // The reader takes these counts by position, so their order is part of the format.
    const RwInt32 counts[3] = {RwClumpGetNumAtomics(mutableClump),
                               RwClumpGetNumLights(mutableClump),
                               RwClumpGetNumCameras(mutableClump)};
    const RwInt32 numGeometries = context.numGeometries;
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_CLUMP, clumpPayload(clump, context)) ==
            nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, clumpStructSize) == nullptr ||
        RwStreamWriteInt32(stream, counts, sizeof(counts)) == nullptr ||
        RwFrameListStreamWrite(&context.frames, stream) == nullptr)
        return false;

    // The list header needs its length before the geometries are written. One geometry with a
    // payload of G bytes gives 12 + 4 + 12 + G = 28 + G.
    RwUInt32 listSize = chunkHeaderSize + geometryListStructSize;
    for (RwInt32 i = 0; i < numGeometries; ++i)
        listSize += chunkHeaderSize + RwGeometryStreamGetSize(context.geometries[i]);
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_GEOMETRYLIST, listSize) == nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, geometryListStructSize) == nullptr ||
        RwStreamWriteInt32(stream, &numGeometries, sizeof(numGeometries)) == nullptr)
        return false;
    // Table order, which is what the atomics' geometry indices refer to.
    for (RwInt32 i = 0; i < numGeometries; ++i)
        if (RwGeometryStreamWrite(context.geometries[i], stream) == nullptr) return false;

    if (!forEachLink(&clump->atomicList, [&](RwLLLink* link)
                     { return RwAtomicStreamWrite(atomicOfLink(link), context, stream); }))
        return false;
    const RwInt32 lightOffset = RwLightGetPluginOffset(rwID_CLUMPEXTENSION);
    if (!forEachLink(&clump->lightList,
                     [&](RwLLLink* link)
                     {
                         const RwLight* light = objectOfLink<RwLight>(link, lightOffset);
                         return writeFrameIndex(context, RwLightGetFrame(light), stream) &&
                                RwLightStreamWrite(light, stream) != nullptr;
                     }))
        return false;
    const RwInt32 cameraOffset = RwCameraGetPluginOffset(rwID_CLUMPEXTENSION);
    if (!forEachLink(&clump->cameraList,
                     [&](RwLLLink* link)
                     {
                         const RwCamera* camera = objectOfLink<RwCamera>(link, cameraOffset);
                         return writeFrameIndex(context, RwCameraGetFrame(camera), stream) &&
                                RwCameraStreamWrite(camera, stream) != nullptr;
                     }))
        return false;
    return true;
}

// Reader ---------------------------------------------------------------------------------

// What a clump read has built so far, for the release of a failed read.
struct ReaderState
{
    RwClump* clump = nullptr;
    RwFrameList frames = {nullptr, 0};
    // Stays null when the geometry list is empty. Each filled entry holds the reference that came
    // from reading the geometry.
    RwGeometry** geometries = nullptr;
    RwInt32 numGeometries = 0; // entries read so far
};

// Drops the table's references (the atomics keep theirs) and the frame list.
void releaseTables(ReaderState& state)
{
    for (RwInt32 i = 0; i < state.numGeometries; ++i)
        RwGeometryDestroy(state.geometries[i]);
    if (state.geometries != nullptr) RwFree(state.geometries);
    state.geometries = nullptr;
    state.numGeometries = 0;
    RwFrameListDeinitialize(&state.frames);
}

// Common exit for failures after the clump exists. Objects already added go with the clump; the
// tables are released separately because they hold references of their own. A stream end is
// recorded whichever step failed, after any error that step recorded itself.
RwClump* failRead(ReaderState& state)
{
    if (state.clump != nullptr) RwClumpDestroy(state.clump);
    releaseTables(state);
    RwErrorRecord(rwERRSTREAMEND);
    return nullptr;
}

// On success the clump has the first frame as its root. On failure the frames are destroyed here,
// before the clump was given any of them, so failRead does not meet them through the clump.
bool readFrameList(RwStream* stream, ReaderState& state)
{
    RwUInt32 length = 0;
    if (!findChunk(stream, rwID_FRAMELIST, &length)) return false;
    // Until the clump has its frame, the frames read belong to no one.
    auto dropFrames = [&]
    {
        // Only parentless frames are destroyed directly; the others go with their hierarchy.
        // Walking backwards means that children listed after their parent are visited before it is
        // destroyed. With 0 as a root, 1 its child and 2 another root, 2 is destroyed, 1 is passed
        // over, and 0 then takes 1 with it.
        for (RwInt32 j = state.frames.numFrames - 1; j >= 0; --j)
            if (RwFrameGetParent(state.frames.frames[j]) == nullptr)
                RwFrameDestroyHierarchy(state.frames.frames[j]);
        RwFrameListDeinitialize(&state.frames);
    };
    if (!readWithin(stream, length,
                    [&] { return RwFrameListStreamRead(stream, &state.frames) != nullptr; }))
    {
        dropFrames();
        return false;
    }
    // A clump has one hierarchy, the list's first frame at its top; any other
    // top frame would belong to no one.
    for (RwInt32 i = 1; i < state.frames.numFrames; ++i)
    {
        if (RwFrameGetParent(state.frames.frames[i]) == nullptr)
        {
            dropFrames();
            refuse();
            return false;
        }
    }
    // An empty list leaves the clump without a frame; atomics, lights and cameras then get none
    // either, and their frame indices are ignored.
    if (state.frames.numFrames > 0) RwClumpSetFrame(state.clump, state.frames.frames[0]);
    return true;
}

// On success the caller owns one reference through `out`; on failure `out` is null.
bool readGeometry(RwStream* stream, RwGeometry** out)
{
    RwUInt32 length = 0;
    if (!findChunk(stream, rwID_GEOMETRY, &length)) return false;
    if (readWithin(stream, length,
                   [&]
                   {
                       *out = RwGeometryStreamRead(stream);
                       return *out != nullptr;
                   }))
        return true;
    // The geometry may have been read in full before the skip of its chunk's remainder failed, so
    // it is dropped here.
    if (*out != nullptr) RwGeometryDestroy(*out);
    *out = nullptr;
    return false;
}

bool readGeometryList(RwStream* stream, ReaderState& state)
{
    RwUInt32 length = 0;
    if (!findChunk(stream, rwID_GEOMETRYLIST, &length)) return false;
    return readWithin(
        stream, length,
        [&]
        {
            RwInt32 count = 0;
            if (!readStruct(stream, &count, geometryListStructSize)) return false;
            // Every geometry takes at least a chunk header of the list.
            RwUInt64 left = 0;
            // Refuses an impossible count before memory is allocated for it: 10 geometries need at
            // least 120 bytes, so with 100 left the list is rejected. The product is taken in 64
            // bits because a large count times 12 does not fit in 32. If the stream cannot tell
            // what is left, only the sign is checked.
            if (count < 0 || (_rwStreamBytesLeft(stream, &left) &&
                              static_cast<RwUInt64>(count) * chunkHeaderSize > left))
            {
                refuse();
                return false;
            }
            // An empty list is valid and leaves the table empty, which tells RwAtomicStreamRead to
            // expect a geometry inside each atomic.
            if (count == 0) return true;
            state.geometries = static_cast<RwGeometry**>(
                RwMalloc(sizeof(RwGeometry*) * static_cast<std::size_t>(count), geometryTableHint));
            if (state.geometries == nullptr)
            {
                RwErrorRecord(rwERRNOMEMORY);
                return false;
            }
            for (RwInt32 i = 0; i < count; ++i)
            {
                RwGeometry* geometry = nullptr;
                if (!readGeometry(stream, &geometry)) return false;
                // The count grows only after a successful read, so when a later geometry fails,
                // releaseTables drops exactly those that were read.
                state.geometries[state.numGeometries++] = geometry;
            }
            return true;
        });
}

// One chunk 0x14, the stream standing after its header.
RwAtomic* RwAtomicStreamRead(RwStream* stream, const ReaderState& state)
{
    RwInt32 words[4] = {};
    if (!readStruct(stream, words, atomicStructSize)) return nullptr;
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic == nullptr) return nullptr;
    // Failures inside this function destroy the atomic before returning null, so the caller has
    // nothing to release for them.
    auto fail = [&]() -> RwAtomic*
    {
        RwAtomicDestroy(atomic);
        return nullptr;
    };
    // Only the low 8 bits fit the header flags: a word of 0x105 sets 0x05, collision test and
    // render.
    RwAtomicSetFlags(atomic, static_cast<RwUInt8>(words[2] & 0xff));

    const RwInt32 frameIndex = words[0];
    // With no frames read, the index in the file has nothing to refer to, so it is neither checked
    // nor used.
    if (state.frames.numFrames > 0)
    {
        if (frameIndex < 0 || frameIndex >= state.frames.numFrames)
        {
            refuse();
            return fail();
        }
        RwAtomicSetFrame(atomic, state.frames.frames[frameIndex]);
    }

    const RwInt32 geometryIndex = words[1];
    if (state.numGeometries > 0)
    {
        if (geometryIndex < 0 || geometryIndex >= state.numGeometries)
        {
            refuse();
            return fail();
        }
        // The atomic takes its own reference, so atomics may share one entry and outlive the
        // table.
        if (RwAtomicSetGeometry(atomic, state.geometries[geometryIndex], 0) == nullptr)
            return fail();
    }
    else
    {
        // Without a geometry list the atomic carries its own geometry.
        RwGeometry* geometry = nullptr;
        if (!readGeometry(stream, &geometry)) return fail();
        RwAtomic* set = RwAtomicSetGeometry(atomic, geometry, 0);
        // The atomic holds its own reference if the call succeeded, so the one from the read is
        // dropped either way. This must come after the call, or the geometry could be gone before
        // the atomic has it.
        RwGeometryDestroy(geometry);
        if (set == nullptr) return fail();
    }

    // Clears what an earlier atomic may have left, so that its rights are not applied to this one.
    pendingRights = RwAtomicPendingRights{0, 0};
    if (RwPluginRegistryReadDataChunks(_rwAtomicGetRegistry(), stream, atomic) == nullptr)
        return fail();
    // Applied only after all plugin chunks are read, so the plugin with the rights sees the
    // atomic's complete data wherever the rights chunk stood among them.
    if (pendingRights.pluginID != 0)
    {
        // Copied and cleared before the call, so nothing is pending any more while the plugin's
        // callback runs.
        const RwAtomicPendingRights rights = pendingRights;
        pendingRights = RwAtomicPendingRights{0, 0};
        RwPluginRegistryInvokeRights(_rwAtomicGetRegistry(), rights.pluginID, atomic, rights.data);
    }
    return atomic;
}

// Atomics already added stay in the clump when a later one fails; failRead releases them with it.
bool readAtomics(RwStream* stream, ReaderState& state, RwInt32 count)
{
    for (RwInt32 i = 0; i < count; ++i)
    {
        RwUInt32 length = 0;
        if (!findChunk(stream, rwID_ATOMIC, &length)) return false;
        RwAtomic* atomic = nullptr;
        if (!readWithin(stream, length,
                        [&]
                        {
                            atomic = RwAtomicStreamRead(stream, state);
                            return atomic != nullptr;
                        }))
        {
            // A read that failed after the atomic was made (the skip of the
            // rest of its chunk) must not leave it to no one.
            if (atomic != nullptr) RwAtomicDestroy(atomic);
            return false;
        }
        // The clump takes the atomic only after its whole chunk has been consumed. Insertion is at
        // the front, so chunks A, B, C end up in the list as C, B, A.
        RwClumpAddAtomic(state.clump, atomic);
    }
    return true;
}

// The frame a light or camera hangs on: none when the list is empty, else the
// entry the file names, which must exist.
bool frameForIndex(const ReaderState& state, RwInt32 index, RwFrame** frame)
{
    *frame = nullptr;
    // True with a null frame means that the object is left without one, which is not an error.
    if (state.frames.numFrames == 0) return true;
    if (index < 0 || index >= state.frames.numFrames)
    {
        refuse();
        return false;
    }
    *frame = state.frames.frames[index];
    return true;
}

// Lights and cameras: a struct with the frame index, then the object's chunk.
template <typename T, typename Read, typename Add, typename Destroy, typename SetFrame>
bool readFramedObjects(RwStream* stream, ReaderState& state, RwInt32 count, RwUInt32 chunkType,
                       Read read, Add add, Destroy destroy, SetFrame setFrame)
{
    // T cannot be deduced from the arguments and must be named by the caller. The frame index is
    // read outside the fence, since its struct stands before the object's chunk.
    for (RwInt32 i = 0; i < count; ++i)
    {
        RwInt32 frameIndex = 0;
        if (!readStruct(stream, &frameIndex, frameIndexStructSize)) return false;
        RwUInt32 length = 0;
        if (!findChunk(stream, chunkType, &length)) return false;
        T* object = nullptr;
        if (!readWithin(stream, length,
                        [&]
                        {
                            object = read(stream);
                            return object != nullptr;
                        }))
        {
            // As with atomics, the object may exist although the chunk failed, and no clump owns
            // it yet.
            if (object != nullptr) destroy(object);
            return false;
        }
        // In the clump first, so that a failure from here on releases it.
        if (add(state.clump, object) == nullptr)
        {
            destroy(object);
            return false;
        }
        RwFrame* frame = nullptr;
        // No destroy here: the clump already owns the object, and failRead releases it with the
        // clump.
        if (!frameForIndex(state, frameIndex, &frame)) return false;
        if (frame != nullptr) setFrame(object, frame);
    }
    return true;
}
} // namespace

// Gives access to the single shared instance, not a copy; its contents last only until the next
// atomic is read or its rights are applied.
RwAtomicPendingRights* _rwAtomicGetPendingRights()
{
    return &pendingRights;
}

// Only stores the rights; RwAtomicStreamRead applies them later. A chunk of 4 bytes holds the
// plugin ID alone and leaves the data at 0, one of 8 holds both. Nothing is stored until the reads
// have succeeded.
RwStream* _rwAtomicRightsStreamRead(RwStream* stream, RwInt32 length, void* /*object*/,
                                    RwInt32 /*offset*/, RwInt32 /*size*/)
{
    if (length < 4)
    {
        refuse();
        return nullptr;
    }
    RwInt32 words[2] = {0, 0};
    if (RwStreamReadInt32(stream, words, 4) == nullptr) return nullptr;
    if (length == 8 && RwStreamReadInt32(stream, words + 1, 4) == nullptr) return nullptr;
    pendingRights.pluginID = static_cast<RwUInt32>(words[0]);
    pendingRights.data = static_cast<RwUInt32>(words[1]);
    return stream;
}

// The atomic must have a pipeline, as it is used without a test; _rwAtomicRightsStreamGetSize
// gives 0 for an atomic without one. The two words stand in the order the reader expects, ID then
// data.
RwStream* _rwAtomicRightsStreamWrite(RwStream* stream, RwInt32 /*length*/, const void* object,
                                     RwInt32 /*offset*/, RwInt32 /*size*/)
{
    const RwPipeline* pipeline = static_cast<const RwAtomic*>(object)->pipeline;
    const RwInt32 words[2] = {static_cast<RwInt32>(pipeline->pluginId),
                              static_cast<RwInt32>(static_cast<RwUInt32>(pipeline->pluginData))};
    return RwStreamWriteInt32(stream, words, sizeof(words));
}

RwInt32 _rwAtomicRightsStreamGetSize(const void* object, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    const RwPipeline* pipeline = static_cast<const RwAtomic*>(object)->pipeline;
    // 8 bytes for the two words of the writer. A pipeline with plugin ID 0 has no rights to store,
    // which agrees with the reader taking 0 as none.
    return pipeline != nullptr && pipeline->pluginId != 0 ? 8 : 0;
}

// Gives the payload without the clump's own chunk header, or 0 when the clump cannot be written,
// for instance without a root frame. It builds and releases the writer's whole context, so it
// costs a full pass over the clump.
RwUInt32 RwClumpStreamGetSize(const RwClump* clump)
{
    WriterContext context;
    if (!prepareContext(clump, context)) return 0;
    const RwUInt32 size = clumpPayload(clump, context);
    releaseContext(context);
    return size;
}

const RwClump* RwClumpStreamWrite(const RwClump* clump, RwStream* stream)
{
    WriterContext context;
    if (!prepareContext(clump, context)) return nullptr;
    const bool written = writeClump(clump, context, stream);
    // The plugin data written next needs neither the frame list nor the geometry table, so the
    // context is released first on both outcomes.
    releaseContext(context);
    if (!written) return nullptr;
    if (RwPluginRegistryWriteDataChunks(_rwClumpGetRegistry(), stream, clump) == nullptr)
        return nullptr;
    return clump;
}

// The stream must stand just after the clump chunk's header. The caller owns the returned clump;
// on null, everything built on the way has been released.
RwClump* RwClumpStreamRead(RwStream* stream)
{
    RwInt32 counts[3] = {};
    if (!readStruct(stream, counts, clumpStructSize)) return nullptr;
    const RwInt32 numAtomics = counts[0];
    const RwInt32 numLights = counts[1];
    const RwInt32 numCameras = counts[2];
    // Checked before anything is created, since a negative count would make the reading loops run
    // zero times and pass for an empty list.
    if (numAtomics < 0 || numLights < 0 || numCameras < 0)
    {
        refuse();
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }

    ReaderState state;
    state.clump = RwClumpCreate();
    if (state.clump == nullptr) return nullptr;

    // The order is that of the file, and the first failure stops the chain. The geometry list
    // chunk must be present even when it holds no geometry.
    if (!readFrameList(stream, state) || !readGeometryList(stream, state) ||
        !readAtomics(stream, state, numAtomics) ||
        !readFramedObjects<RwLight>(stream, state, numLights, rwID_LIGHT, RwLightStreamRead,
                                    RwClumpAddLight, RwLightDestroy, RwLightSetFrame) ||
        !readFramedObjects<RwCamera>(stream, state, numCameras, rwID_CAMERA, RwCameraStreamRead,
                                     RwClumpAddCamera, RwCameraDestroy, RwCameraSetFrame))
        return failRead(state);

    // Indices are no longer needed once all objects are built. From here on the clump is the only
    // thing left to release, so the failure below destroys it directly instead of going through
    // failRead.
    releaseTables(state);
    if (RwPluginRegistryReadDataChunks(_rwClumpGetRegistry(), stream, state.clump) == nullptr)
    {
        RwClumpDestroy(state.clump);
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    return state.clump;
}
