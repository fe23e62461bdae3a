// Drawing the translucent atomics of registered clumps back to front: while
// the scene renders, their render callback only queues them with their
// distance from the camera; after the scene the queue is drawn farthest
// first, each atomic with its group's blend pair and light mode.
#pragma once

#include "engine/core/rwtypes.h"

#include <vector>

struct RwAtomic;
struct RwClump;
struct RwGeometry;
struct RwRaster;
struct RwTexture;

class TranslucentSort
{
public:
    static constexpr RwInt32 SlotGrowth = 30;

    // 30 free group slots.
    void Init();
    void Release();
    // Registers the translucent atomics of the clump under a new group; the
    // group id (a slot, used even when no atomic is translucent).
    RwInt32 AddClump(RwClump* clump, RwUInt8 lightMode, RwUInt8 blendIndex);
    // Gives the group's atomics their own render callbacks back and frees
    // the slot.
    void RemoveGroup(RwInt32 group);

    RwInt32 GetSlotCount() const { return static_cast<RwInt32>(slots_.size()); }
    bool IsSlotUsed(RwInt32 group) const
    {
        return group >= 0 && group < GetSlotCount() && slots_[std::size_t(group)] != 0;
    }

private:
    std::vector<RwInt32> slots_;
};

// Draws and empties the queue (after the scene render).
void RenderSortedTranslucents();
// Frees every registration without touching the atomics.
void FreeTranslucentRecords();
// Every atomic of the clump gets the queuing callback without a
// registration, so that none of them is drawn any more.
void DeferClumpRendering(RwClump* clump);
// How many atomics are registered, and queued for drawing.
RwInt32 CountTranslucentRecords();
RwInt32 CountQueuedTranslucents();

// Tests.
bool GeometryHasTranslucentPrelight(const RwGeometry* geometry);
bool TextureHasAlpha(const RwTexture* texture);
bool PaletteRasterHasAlpha(RwRaster* raster);
bool RasterHasAlpha(RwRaster* raster);
// The squared distance from the current camera to the atomic's world
// bounding-sphere centre.
RwReal AtomicCameraDistanceSq(RwAtomic* atomic);
