// The animation readers on arbitrary bytes. The first byte picks the reader:
// 0 an animation file (chunk 0x1b), played by players of several sizes and by
// a hierarchy; 1 a frame's extension chunk (the hierarchy extension), whose
// hierarchy is attached, updated and copied; 2 a geometry's extension chunk
// (morph keys) on a geometry of three morph targets, whose keys an atomic
// walks. The rest of the input is the file.
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwstream.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"

#include <cstddef>
#include <cstdint>

namespace
{
// Made once at start-up and shared by every input that picks the geometry reader, so no reader may
// destroy it.
RwGeometry* geometry = nullptr;

void play(RwAnimation* animation)
{
    static const float steps[] = {0.1f, 0.5f, -0.3f, 2.0f, 1e6f, -7.5f, 0.0f, 3.25f};
    // With 10 frames the counts are 1, 2, 5 and 6: two fixed small hierarchies, then one node for
    // every two frames and one node more than that.
    for (RwInt32 nodes : {1, 2, animation->numFrames / 2, animation->numFrames / 2 + 1})
    {
        // The frame count comes from the input, so this bounds the hierarchy's size: 600 frames
        // skip 300 and 301 but still play with 1 and 2. Zero nodes, from fewer than two frames,
        // pass.
        if (nodes < 0 || nodes > 256) continue;
        RwHierarchy* h = RwHierarchyCreate(nodes, nullptr, nullptr, 0, 0);
        if (h == nullptr) continue;
        if (RwAnimationPlayerSetAnimation(h->currentAnim, animation))
        {
            // One player takes all the steps in turn, so each starts from the time the last one
            // left, including the step back after the huge leap.
            for (float step : steps)
            {
                if (step < 0)
                    RwAnimationPlayerSubTime(h->currentAnim, -step);
                else
                    RwAnimationPlayerAddTime(h->currentAnim, step);
                RwHierarchyUpdateMatrices(h);
            }
            RwAnimationPlayerSetTime(h->currentAnim, animation->duration * 0.5f);
            RwAnimationPlayerSetTime(h->currentAnim, 0.0f);
        }
        // Destroyed in each round, before the caller frees the animation its player was given.
        RwHierarchyDestroy(h);
    }
}

void readAnimation(RwStream* stream)
{
    RwUInt32 length;
    if (!RwStreamFindChunk(stream, rwID_ANIMANIMATION, &length, nullptr)) return;
    // Holds the reader to the chunk's stated length. The pop comes before the null check so that
    // the old limit returns on failure too.
    const RwUInt64 saved = _rwStreamLimitPush(stream, length);
    RwAnimation* animation = RwAnimationStreamRead(stream);
    _rwStreamLimitPop(stream, saved);
    if (animation == nullptr) return;
    play(animation);
    RwAnimationDestroy(animation);
}

void readFrame(RwStream* stream)
{
    RwFrame* root = RwFrameCreate();
    RwFrame* child = RwFrameCreate();
    if (root == nullptr || child == nullptr) return;
    RwFrameAddChild(root, child);
    RwFrameSetNodeId(child, 1);
    // The result is not tested: whether the root has a hierarchy afterwards decides what runs, and
    // the frames are destroyed either way.
    RwPluginRegistryReadDataChunks(_rwFrameGetRegistry(), stream, root);
    if (RwHierarchy* h = RwFrameGetHierarchy(root))
    {
        RwAnimationPlayerSetKeyframeType(h->currentAnim, 1);
        RwHierarchyAttachFrames(h);
        RwHierarchyUpdateMatrices(h);
        RwFrameSyncDirtyList();
        if (RwFrame* copy = RwFrameCloneHierarchy(root)) RwFrameDestroyHierarchy(copy);
    }
    RwFrameDestroyHierarchy(root);
}

void readGeometry(RwStream* stream)
{
    if (RwPluginRegistryReadDataChunks(_rwGeometryGetRegistry(), stream, geometry) == nullptr)
        return;
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic == nullptr) return;
    RwAtomicSetGeometry(atomic, geometry, 0);
    // The steps add up on one atomic: 3.0 starts where 0.25 ended.
    for (float step : {0.25f, 3.0f, 1e7f, 0.0f})
        RwAtomicAddMorphTime(atomic, step);
    RwAtomicSetMorphTime(atomic, 0.5f);
    RwAtomicDestroy(atomic);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::start({RwWorldPluginRegister, RwAnimationToolkitRegister, RwHierarchyPluginRegister,
                       RwMorphPluginRegister});
    // Needs the engine started and the plugins registered first. Two targets are added to the one
    // the geometry is created with, giving three.
    geometry = RwGeometryCreate(3, 1, 0);
    if (geometry == nullptr || RwGeometryAddMorphTargets(geometry, 2) < 0) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    RwMemory memory{const_cast<std::uint8_t*>(data + 1), static_cast<RwUInt32>(size - 1)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (stream == nullptr) return 0;
    // The remainder lets every byte value pick a reader: 7 gives 1, the frame reader.
    switch (data[0] % 3)
    {
    case 0: readAnimation(stream); break;
    case 1: readFrame(stream); break;
    default: readGeometry(stream); break;
    }
    RwStreamClose(stream, &memory);
    // Keeps an error raised by this input from carrying over into the next.
    fuzzengine::clearError();
    return 0;
}
