/*
 * Creates, colours, streams and destroys lights, which live in a free list owned by the light
 * module. Opening the module must come first: it records the offset through which the list is
 * found, and RwLightCreate returns null until then. A light read from a stream goes through
 * RwLightCreate too, so it starts with the same defaults and plugin data before the stored values
 * replace them. One plugin registry sets the entry size and is used when a light is built, torn
 * down, measured, written and read. Closing the module destroys lights still in the list.
 */
#include "engine/world/rplight.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
RwPluginRegistry lightRegistry = rwPluginRegistryMake(sizeof(RwLight));
RwInt32 lightModuleOffset = -1;
RwInt32 lightModuleOpenCount = 0;
RwFreeList lightFreeListRecord;

constexpr RwUInt32 lightHint = rwMEMHINTDUR_OBJECT | rwID_LIGHT;
constexpr RwUInt32 lightModuleHint = rwMEMHINTDUR_ENGINE | rwID_LIGHT;
constexpr RwUInt32 structSize = 24;
constexpr RwUInt32 chunkHeaderSize = 12;

RwLightGlobals* globals()
{
    return rwEnginePluginData<RwLightGlobals>(lightModuleOffset);
}

// Exact comparison with alpha ignored: 0.5, 0.5, 0.5 is grey, while 0.5, 0.5, 0.501 is not.
bool isGrey(const RwRGBAReal& c)
{
    return c.red == c.green && c.red == c.blue;
}

// Destruction without the world check: the module's close also takes lights
// whose world went first.
void destroyLight(RwLight* light)
{
    // Plugin destructors run first, while the light still has its frame and its fields; the memory
    // goes back to the list last.
    RwPluginRegistryDeInitObject(&lightRegistry, light);
    if (RwLightGetFrame(light) != nullptr) RwObjectUnlinkFrame(&light->object);
    RwFreeListFree(globals()->lightFreeList, light);
}

void destroyLeftOver(void* entry, void* /*data*/)
{
    destroyLight(static_cast<RwLight*>(entry));
}
} // namespace

RwFrameObject* RwLightSync(RwFrameObject* object)
{
    return object;
}

RwLight* RwLightCreate(RwInt32 type)
{
    if (lightModuleOpenCount == 0) return nullptr;
    auto* light = static_cast<RwLight*>(RwFreeListAlloc(globals()->lightFreeList, lightHint));
    if (light == nullptr) return nullptr;
    // Clears the base struct only; plugin data behind it is left to the constructors run by
    // RwPluginRegistryInitObject below.
    std::memset(light, 0, sizeof(RwLight));
    light->object.object.type = rwOBJTYPELIGHT;
    light->object.object.subType = static_cast<RwUInt8>(type);
    light->object.object.flags = rwLIGHTLIGHTATOMICS | rwLIGHTLIGHTWORLD;
    light->object.object.privateFlags = rwLIGHTPRIVATENOCHROMA;
    // A link pointing at itself stands for a light on no frame's list.
    light->object.inFrameLink.next = &light->object.inFrameLink;
    light->object.inFrameLink.prev = &light->object.inFrameLink;
    light->object.sync = RwLightSync;
    light->radius = 0.0f;
    light->color = {1.0f, 1.0f, 1.0f, 1.0f};
    light->minusCosAngle = 0.0f;
    rwLinkListInitialize(&light->sectorTies);
    rwLLLinkInitialize(&light->inWorldLink);
    // One behind the engine's count, so a new light doesn't look already taken in the current
    // lighting frame. The cast wraps: a count of 0 gives 65535.
    light->lightFrame = static_cast<RwUInt16>(RwEngineInstancePtr->lightFrame - 1);
    // The light has no frame yet, so on failure handing the entry back to the list is enough.
    if (RwPluginRegistryInitObject(&lightRegistry, light) == nullptr)
    {
        RwFreeListFree(globals()->lightFreeList, light);
        return nullptr;
    }
    return light;
}

RwBool RwLightDestroy(RwLight* light)
{
    // A light still listed by a world would leave a dangling link there.
    assert(light->inWorldLink.next == nullptr && "remove the light from its world first");
    destroyLight(light);
    return 1;
}

RwLight* RwLightSetColor(RwLight* light, const RwRGBAReal* color)
{
    light->color = *color;
    // The flag is derived from the colour, so it has to be recomputed whenever the colour changes.
    light->object.object.privateFlags = isGrey(light->color) ? rwLIGHTPRIVATENOCHROMA : 0;
    return light;
}

// The angle is in radians: a stored -0.5 gives a cosine of 0.5 and about 1.047, and the 0 of a new
// light gives half pi. The two early returns keep rounding past -1 or 1 from reaching acos, which
// would return NaN.
RwReal RwLightGetConeAngle(const RwLight* light)
{
    const RwReal cosine = -light->minusCosAngle;
    if (cosine <= -1.0f) return std::numbers::pi_v<RwReal>;
    if (cosine >= 1.0f) return 0.0f;
    return std::acos(cosine);
}

RwInt32 RwLightAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                         RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&lightRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwLightAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                               RwPluginDataChunkWriteCallBack writeCB,
                               RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&lightRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwLightGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&lightRegistry, pluginID);
}

RwPluginRegistry* _rwLightGetRegistry()
{
    return &lightRegistry;
}

// The struct chunk's header and record plus one more header make 12 + 24 + 12 = 48 bytes, to which
// the plugins' data is added. The light chunk's own header isn't counted.
RwUInt32 RwLightStreamGetSize(const RwLight* light)
{
    return chunkHeaderSize + structSize + chunkHeaderSize +
           static_cast<RwUInt32>(RwPluginRegistryGetSize(&lightRegistry, light));
}

const RwLight* RwLightStreamWrite(const RwLight* light, RwStream* stream)
{
    RwUInt8 record[structSize];
    rwWriteLEReal(record + 0, light->radius);
    rwWriteLEReal(record + 4, light->color.red);
    rwWriteLEReal(record + 8, light->color.green);
    rwWriteLEReal(record + 12, light->color.blue);
    rwWriteLEReal(record + 16, light->minusCosAngle);
    // Flags land in byte 20 and the type in byte 22, where the reader picks them up: a spot light
    // (0x81) with flags 3 gives 0x00810003, stored as 03 00 81 00.
    rwWriteLE32(record + 20,
                static_cast<RwUInt32>(RwLightGetType(light)) << 16 | RwLightGetFlags(light));
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_LIGHT, RwLightStreamGetSize(light)) ==
            nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, structSize) == nullptr ||
        RwStreamWrite(stream, record, structSize) == nullptr ||
        RwPluginRegistryWriteDataChunks(&lightRegistry, stream, light) == nullptr)
        return nullptr;
    return light;
}

RwLight* RwLightStreamRead(RwStream* stream)
{
    RwUInt32 size = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &size, &version)) return nullptr;
    if (!rwStreamVersionSupported(version))
    {
        RwErrorRecord(rwERRBADVERSION);
        return nullptr;
    }
    // Only the record's own bytes are read; anything a longer struct holds
    // beyond them is skipped. A struct too short to hold the type byte and the
    // flags is refused as a read past its end.
    RwUInt8 record[structSize] = {};
    const RwUInt32 wanted = size < structSize ? size : structSize;
    if (RwStreamRead(stream, record, wanted) != wanted) return nullptr;
    if (size < structSize)
    {
        RwErrorRecordCore(rwERRREADPASTEND);
        return nullptr;
    }
    // Leaves the stream at the plugin data: for a struct of 30 bytes, 24 are read and 6 skipped.
    if (size > structSize && RwStreamSkip(stream, size - structSize) == nullptr) return nullptr;

    RwLight* light = RwLightCreate(record[22]);
    if (light == nullptr) return nullptr;
    light->radius = rwReadLEReal(record + 0);
    light->color.red = rwReadLEReal(record + 4);
    light->color.green = rwReadLEReal(record + 8);
    light->color.blue = rwReadLEReal(record + 12);
    light->minusCosAngle = rwReadLEReal(record + 16);
    // The colour was stored without RwLightSetColor, so the grey flag is set here. Alpha isn't in
    // the record and stays at 1 from RwLightCreate.
    light->object.object.privateFlags = isGrey(light->color) ? rwLIGHTPRIVATENOCHROMA : 0;
    light->object.object.flags = record[20];
    if (RwPluginRegistryReadDataChunks(&lightRegistry, stream, light) == nullptr)
    {
        // Past this point the light is fully built, so it needs the whole teardown, plugin
        // destructors included.
        destroyLight(light);
        return nullptr;
    }
    return light;
}

void* RwLightModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // Must be set before the first globals() call, which uses it to find the module's data.
    lightModuleOffset = offset;
    // Entry size is fixed here from the registry's current total, so plugin data must be
    // registered before the module opens to have room in each light.
    globals()->lightFreeList =
        RwFreeListCreateAndPreallocate(static_cast<RwUInt32>(lightRegistry.sizeOfStruct), 32, 4, 1,
                                       &lightFreeListRecord, lightModuleHint);
    if (globals()->lightFreeList == nullptr) return nullptr;
    ++lightModuleOpenCount;
    return instance;
}

void* RwLightModuleClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    if (lightModuleOpenCount == 0) return instance;
    RwFreeList* freeList = globals()->lightFreeList;
    // destroyLight fetches the list through globals(), so the pointer has to stay set until this
    // walk is over.
    RwFreeListForAllUsed(freeList, destroyLeftOver, nullptr);
    RwFreeListDestroy(freeList);
    globals()->lightFreeList = nullptr;
    --lightModuleOpenCount;
    return instance;
}

RwInt32 _rwLightModuleOpenCount()
{
    return lightModuleOpenCount;
}
