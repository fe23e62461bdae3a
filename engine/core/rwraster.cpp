/*
 * Keeps raster records and passes the pixel work to the device through _rwStandardFunction. A
 * record comes from a free list in the engine instance, is set up by the device and then by the
 * plugins, and is torn down in the reverse order. The lock, level-count and show calls are thin
 * wrappers that turn a device failure into null or -1. _rwRasterOpen has to run first, because it
 * stores the module offset through which the free list and the raster stack are found.
 */
#include "engine/core/rwraster.h"

#include "engine/core/rwengine.h"

#include <cstring>

namespace
{
// Starts at the bare record size. _rwRasterOpen takes the size of the free-list blocks from
// sizeOfStruct, so plugins have to be added before the module opens.
RwPluginRegistry rasterRegistry = rwPluginRegistryMake(sizeof(RwRaster));
RwInt32 rasterModuleOffset = -1;

constexpr RwUInt32 rasterHint = rwMEMHINTDUR_OBJECT | rwID_RASTERMODULE;

RwRasterGlobals* globals() { return rwEnginePluginData<RwRasterGlobals>(rasterModuleOffset); }
} // namespace

RwPluginRegistry* _rwRasterGetRegistry() { return &rasterRegistry; }

RwRaster* RwRasterCreate(RwInt32 width, RwInt32 height, RwInt32 depth, RwInt32 flags)
{
    auto* raster = static_cast<RwRaster*>(RwFreeListAlloc(&globals()->rasterFreeList, rasterHint));
    if (raster == nullptr)
        return nullptr;
    // Clears the base record only; the bytes that plugins add behind it are left to
    // RwPluginRegistryInitObject.
    std::memset(raster, 0, sizeof(RwRaster));
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    raster->parent = raster;
    if (!_rwStandardFunction(rwSTDFUNCRASTERCREATE, nullptr, raster, flags))
    {
        RwFreeListFree(&globals()->rasterFreeList, raster);
        return nullptr;
    }
    if (RwPluginRegistryInitObject(&rasterRegistry, raster) == nullptr)
    {
        // The device made resources for it: give them back too.
        _rwStandardFunction(rwSTDFUNCRASTERDESTROY, nullptr, raster, 0);
        RwFreeListFree(&globals()->rasterFreeList, raster);
        return nullptr;
    }
    return raster;
}

RwBool RwRasterDestroy(RwRaster* raster)
{
    // Plugins go first, while the device's resources still exist. The record goes back to the list
    // last, because both earlier steps are given it.
    RwPluginRegistryDeInitObject(&rasterRegistry, raster);
    _rwStandardFunction(rwSTDFUNCRASTERDESTROY, nullptr, raster, 0);
    RwFreeListFree(&globals()->rasterFreeList, raster);
    return 1;
}

RwUInt8* RwRasterLock(RwRaster* raster, RwUInt8 level, RwInt32 lockMode)
{
    RwUInt8* pixels = nullptr;
    // Level and mode share one integer, with the mode in the low byte: level 2 with
    // rwRASTERLOCKWRITE gives 2 * 256 + 1 = 513.
    if (!_rwStandardFunction(rwSTDFUNCRASTERLOCK, &pixels, raster,
                             static_cast<RwInt32>(level) * 256 + lockMode))
        return nullptr;
    return pixels;
}

RwRaster* RwRasterUnlock(RwRaster* raster)
{
    _rwStandardFunction(rwSTDFUNCRASTERUNLOCK, nullptr, raster, 0);
    return raster;
}

RwUInt8* RwRasterLockPalette(RwRaster* raster, RwInt32 lockMode)
{
    RwUInt8* palette = nullptr;
    if (!_rwStandardFunction(rwSTDFUNCRASTERLOCKPALETTE, &palette, raster, lockMode))
        return nullptr;
    return palette;
}

RwRaster* RwRasterUnlockPalette(RwRaster* raster)
{
    _rwStandardFunction(rwSTDFUNCRASTERUNLOCKPALETTE, nullptr, raster, 0);
    raster->privateFlags &= static_cast<RwUInt8>(~rwRASTERPALETTELOCKED);
    return raster;
}

RwInt32 RwRasterGetNumLevels(RwRaster* raster)
{
    // Without the mipmap flag the answer is 1 and the device is not asked; -1 means that the
    // device call failed.
    if (!(RwRasterGetFormat(raster) & rwRASTERFORMATMIPMAP))
        return 1;
    RwInt32 count = 0;
    if (!_rwStandardFunction(rwSTDFUNCRASTERGETMIPLEVELS, &count, raster, 0))
        return -1;
    return count;
}

RwRaster* RwRasterShowRaster(RwRaster* raster, void* dev, RwUInt32 flags)
{
    // Runs before the device call, so it happens even when showing fails.
    RwResourcesNewFrame();
    if (!_rwStandardFunction(rwSTDFUNCRASTERSHOWRASTER, raster, dev, static_cast<RwInt32>(flags)))
        return nullptr;
    return raster;
}

RwRaster* RwRasterGetCurrentContext()
{
    RwRasterGlobals* g = globals();
    return g->rasterStack[g->rasterSP];
}

RwInt32 RwRasterAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                          RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&rasterRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwRasterGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&rasterRegistry, pluginID);
}

void* _rwRasterOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    rasterModuleOffset = offset;
    auto* g = reinterpret_cast<RwRasterGlobals*>(static_cast<char*>(instance) + offset);
    std::memset(&g->dummyRaster, 0, sizeof(g->dummyRaster));
    g->dummyRaster.cFlags = rwRASTERNOALLOC;
    g->rasterSP = 0;
    // The dummy is the bottom of the stack, so RwRasterGetCurrentContext has a raster to return
    // from the start.
    g->rasterStack[0] = &g->dummyRaster;
    if (RwFreeListCreateAndPreallocate(static_cast<RwUInt32>(rasterRegistry.sizeOfStruct), 128, 4,
                                       1, &g->rasterFreeList,
                                       rwMEMHINTDUR_ENGINE | rwID_RASTERMODULE) == nullptr)
        return nullptr;
    return instance;
}

void* _rwRasterClose(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    auto* g = reinterpret_cast<RwRasterGlobals*>(static_cast<char*>(instance) + offset);
    RwFreeListDestroy(&g->rasterFreeList);
    return instance;
}
