/*
 * Finds the see-through atomics of a clump, replaces their render callback and records what they
 * had before. During the scene the replacement callback only puts a node into a list sorted by
 * camera distance, and RenderSortedTranslucents later empties that list through the saved
 * callbacks. Records and queue are shared by the whole program, while a TranslucentSort object
 * holds just the table that hands out group numbers. Both lists keep plain atomic pointers, so a
 * group has to be removed, or the lists cleared, before its atomics are destroyed.
 */
#include "src/effects/TranslucentSort.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/effects/BlendModePairs.h"
#include "src/effects/StageLightSet.h"

#include <algorithm>
#include <list>

namespace
{
struct TranslucentRecord
{
    RwAtomic* atomic;
    RwInt32 group;
    RwUInt8 blendIndex;
    RwUInt8 lightMode;
    RwAtomicCallBackRender previous;
};

struct RenderNode
{
    RwAtomic* atomic;
    RwReal distanceSq;
    RwUInt8 blendIndex;
    RwUInt8 lightMode;
    RwAtomicCallBackRender previous;
};

std::list<TranslucentRecord> records; // newest first
std::list<RenderNode> queue;          // farthest first

// Ahead of the first node at the same distance or nearer: the queue runs
// farthest first, and of equal distances the last queued is drawn first.
void InsertSortedTranslucent(const RenderNode& node)
{
    // With 90, 40 and 10 queued, a new 40 stops at the old 40 and gives 90, new 40, old 40, 10.
    const auto at =
        std::find_if(queue.begin(), queue.end(),
                     [&](const RenderNode& n) { return n.distanceSq <= node.distanceSq; });
    queue.insert(at, node);
}

RwAtomic* DeferAtomicRender(RwAtomic* atomic)
{
    // An atomic may have several records; the search starts at the newest, so the latest
    // registration decides blend pair and light mode.
    const auto r =
        std::find_if(records.begin(), records.end(),
                     [atomic](const TranslucentRecord& t) { return t.atomic == atomic; });
    if (r == records.end()) return atomic; // deferred without a record: not drawn
    InsertSortedTranslucent(
        {atomic, AtomicCameraDistanceSq(atomic), r->blendIndex, r->lightMode, r->previous});
    return atomic;
}

void SwapAtomicRenderCallback(RwAtomic* atomic, RwInt32 group, RwUInt8 lightMode,
                              RwUInt8 blendIndex)
{
    RwAtomicCallBackRender previous = RwAtomicGetRenderCallBack(atomic);
    // The queuing callback must not be saved as the previous one: drawing such a node would queue
    // the atomic again, and the loop in RenderSortedTranslucents would not end.
    if (previous == nullptr || previous == DeferAtomicRender)
        previous = RwAtomicDefaultRenderCallback;
    records.push_front({atomic, group, blendIndex, lightMode, previous});
    RwAtomicSetRenderCallBack(atomic, DeferAtomicRender);
}

struct AddData
{
    RwInt32 group;
    RwUInt8 lightMode;
    RwUInt8 blendIndex;
};

// Registers the atomic at this material when the material is see-through:
// a colour alpha below 255, or a texture with alpha (a material of alpha 255
// without a texture does not count). Answers whether it registered.
bool RegisterTranslucentMaterial(const RwMaterial* m, RwAtomic* atomic, const AddData& d)
{
    if (m == nullptr) return false;
    if (m->color.alpha == 255 && (m->texture == nullptr || !TextureHasAlpha(m->texture)))
        return false;
    SwapAtomicRenderCallback(atomic, d.group, d.lightMode, d.blendIndex);
    return true;
}

RwAtomic* RegisterTranslucentAtomic(RwAtomic* atomic, void* data)
{
    const auto& d = *static_cast<const AddData*>(data);
    const RwGeometry* g = RwAtomicGetGeometry(atomic);
    if (g == nullptr) return atomic;
    if (GeometryHasTranslucentPrelight(g))
    {
        // One translucent vertex is enough, and returning here keeps the material loop from adding
        // a second record for the same atomic.
        SwapAtomicRenderCallback(atomic, d.group, d.lightMode, d.blendIndex);
        return atomic;
    }
    // The loop stops at the first see-through material, since the whole atomic is deferred and
    // needs one record per call.
    for (RwInt32 i = 0; g->matList.materials != nullptr && i < g->matList.numMaterials; ++i)
        if (RegisterTranslucentMaterial(g->matList.materials[i], atomic, d)) break;
    return atomic;
}

void setLightMode(std::int32_t mode)
{
    if (StageLightSet* lights = GetStageLightSet()) lights->SetMode(mode);
}

bool imageHasAlpha(RwRaster* raster, RwInt32 depth)
{
    // The pixels are examined in a temporary image, which is destroyed on the way out whether or
    // not the raster could be copied into it.
    RwImage* image = RwImageCreate(RwRasterGetWidth(raster), RwRasterGetHeight(raster), depth);
    if (image == nullptr) return false;
    bool alpha = false;
    if (RwImageAllocatePixels(image) != nullptr && RwImageSetFromRaster(image, raster) != nullptr)
    {
        // Up to 8 bits a pixel is an index, so alpha lives in the palette. An entry counts even if
        // no pixel uses it.
        if (depth <= 8)
        {
            const RwColorRGBA* palette = RwImageGetPalette(image);
            const RwInt32 entries = _rwImagePaletteEntries(depth);
            for (RwInt32 i = 0; palette != nullptr && i < entries && !alpha; ++i)
                alpha = palette[i].alpha < 255;
        }
        else
            for (RwInt32 y = 0; y < RwImageGetHeight(image) && !alpha; ++y)
            {
                // Rows are found by the stride, which may be larger than the width times four.
                // Each pixel takes four bytes with alpha last, so pixel 2 has its alpha at byte
                // 11.
                const RwUInt8* row = RwImageGetPixels(image) + y * RwImageGetStride(image);
                for (RwInt32 x = 0; x < RwImageGetWidth(image) && !alpha; ++x)
                    alpha = row[4 * x + 3] < 255;
            }
    }
    RwImageDestroy(image);
    return alpha;
}
} // namespace

void TranslucentSort::Init()
{
    slots_.assign(SlotGrowth, 0);
}

void TranslucentSort::Release()
{
    slots_.clear();
}

RwInt32 TranslucentSort::AddClump(RwClump* clump, RwUInt8 lightMode, RwUInt8 blendIndex)
{
    auto free = std::find(slots_.begin(), slots_.end(), 0);
    if (free == slots_.end())
    {
        // The old size is kept because resize invalidates iterators. With 30 slots in use the
        // table grows to 60 and the new group is 30.
        const std::size_t old = slots_.size();
        slots_.resize(old + SlotGrowth, 0);
        free = slots_.begin() + static_cast<std::ptrdiff_t>(old);
    }
    const auto group = static_cast<RwInt32>(free - slots_.begin());
    AddData data{group, lightMode, blendIndex};
    if (clump != nullptr) RwClumpForAllAtomics(clump, RegisterTranslucentAtomic, &data);
    *free = 1;
    return group;
}

void TranslucentSort::RemoveGroup(RwInt32 group)
{
    for (auto r = records.begin(); r != records.end();)
    {
        if (r->group != group)
        {
            ++r;
            continue;
        }
        // The saved callback goes back only while the queuing one is still installed, so a
        // callback set by other code since then is kept.
        if (RwAtomicGetRenderCallBack(r->atomic) == DeferAtomicRender)
            RwAtomicSetRenderCallBack(r->atomic, r->previous);
        // Queued draws of the atomic go with it.
        queue.remove_if([&](const RenderNode& n) { return n.atomic == r->atomic; });
        // The erase comes last because the steps above still read the record; it returns the next
        // one to look at.
        r = records.erase(r);
    }
    if (IsSlotUsed(group)) slots_[std::size_t(group)] = 0;
}

void RenderSortedTranslucents()
{
    while (!queue.empty())
    {
        // The node is copied before the pop, which destroys the list's own node.
        const RenderNode node = queue.front();
        queue.pop_front();
        SetBlendModePair(node.blendIndex);
        setLightMode(node.lightMode);
        // Each atomic is drawn with the callback it had before it was
        // registered.
        (node.previous != nullptr ? node.previous : RwAtomicDefaultRenderCallback)(node.atomic);
        // Mode and blend are reset after each node, so whatever is drawn after the loop starts
        // from the normal state.
        setLightMode(0);
        SetDefaultBlendMode();
    }
}

void FreeTranslucentRecords()
{
    // The atomics keep the queuing callback here. Without a record DeferAtomicRender drops them,
    // so they stay undrawn until they are given another callback or registered again.
    records.clear();
    queue.clear();
}

void DeferClumpRendering(RwClump* clump)
{
    if (clump == nullptr) return;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void*) -> RwAtomic*
        {
            RwAtomicSetRenderCallBack(atomic, DeferAtomicRender);
            return atomic;
        },
        nullptr);
}

RwInt32 CountTranslucentRecords()
{
    return static_cast<RwInt32>(records.size());
}

RwInt32 CountQueuedTranslucents()
{
    return static_cast<RwInt32>(queue.size());
}

bool GeometryHasTranslucentPrelight(const RwGeometry* geometry)
{
    if (geometry == nullptr || !(geometry->flags & rwGEOMETRYPRELIT) ||
        geometry->preLitColors == nullptr)
        return false;
    for (RwInt32 i = geometry->numVertices - 1; i >= 0; --i)
        if (geometry->preLitColors[i].alpha < 255) return true;
    return false;
}

bool PaletteRasterHasAlpha(RwRaster* raster)
{
    // The raster's own depth keeps the image palettised, so the short palette scan is used in
    // place of a walk over the pixels.
    return raster != nullptr && imageHasAlpha(raster, RwRasterGetDepth(raster));
}

bool RasterHasAlpha(RwRaster* raster)
{
    // Depth 32 asks for four bytes a pixel, the layout that the row scan in imageHasAlpha relies
    // on.
    return raster != nullptr && imageHasAlpha(raster, 32);
}

bool TextureHasAlpha(const RwTexture* texture)
{
    RwRaster* raster = texture != nullptr ? RwTextureGetRaster(texture) : nullptr;
    if (raster == nullptr) return false;
    const RwInt32 format = RwRasterGetFormat(raster);
    const RwInt32 pixels = format & rwRASTERFORMATPIXELFORMATMASK;
    // The other pixel formats store no alpha, so they are turned down without the cost of copying
    // the raster.
    if (pixels != rwRASTERFORMAT8888 && pixels != rwRASTERFORMAT4444 &&
        pixels != rwRASTERFORMAT1555)
        return false;
    if (format & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4)) return PaletteRasterHasAlpha(raster);
    return RasterHasAlpha(raster);
}

RwReal AtomicCameraDistanceSq(RwAtomic* atomic)
{
    RwCamera* camera = RwEngineInstancePtr != nullptr ? RwEngineInstancePtr->curCamera : nullptr;
    RwFrame* frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    // Without a camera, a camera frame or an atomic the distance is 0, which sorts as nearest and
    // so is drawn last.
    if (atomic == nullptr || frame == nullptr) return 0;
    // A sphere marked dirty is rebuilt first; otherwise an animated atomic would be sorted by an
    // outdated centre.
    if (atomic->interpolator.flags & rwINTERPOLATORDIRTYSPHERE)
        RwAtomicUpdateMorphBoundingSphere(atomic);
    const RwBoundingSphere* sphere = RwAtomicGetWorldBoundingSphere(atomic);
    const RwV3d& eye = RwFrameGetWorldMatrix(frame)->pos;
    const RwV3d d{sphere->center.x - eye.x, sphere->center.y - eye.y, sphere->center.z - eye.z};
    // The root is not needed, as squares sort in the same order. A centre offset by (3, 4, 0)
    // gives 25.
    return d.x * d.x + d.y * d.y + d.z * d.z;
}
