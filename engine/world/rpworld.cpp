/*
 * Creates, records, draws, streams and destroys worlds, each a tree of plane sectors with atomic
 * sectors as its leaves. Opening the world module sets up the default pipelines and the list of
 * world records; that list is how a sector, which is not asked for its world directly, is traced
 * back to it. Creation and the mesh streams depend on that lookup, so a world is recorded before
 * its plugins are constructed. Drawing goes from the current camera through an installed hook to
 * the visible sectors and then to the atomics tied to them. Destruction takes the record out
 * first, then releases what the sectors hold, and frees memory last.
 */
#include "engine/world/rpworld.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwpipeline.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpbulkdecode.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"

#include <cstring>

namespace
{
// Worlds and their separately allocated sectors share this hint. The records use an engine-long
// one, as their free list lives from module open to module close.
constexpr RwUInt32 worldHint = rwMEMHINTDUR_OBJECT | rwID_WORLD;
constexpr RwUInt32 recordHint = rwMEMHINTDUR_ENGINE | rwID_WORLD;
// The temporary hints are for tables that buildSectorMeshes frees again before it returns.
constexpr RwUInt32 textureTableHint = rwMEMHINTDUR_TEMPORARY | rwID_TEXTURE;
constexpr RwUInt32 scratchHint = rwMEMHINTDUR_TEMPORARY | 0x0507;

// Both registries start at the bare structure size. RwWorldCreate allocates whatever size the
// registry holds at that moment, so plugin data has to be added before the first world is made.
RwPluginRegistry worldRegistry = rwPluginRegistryMake(sizeof(RwWorld));
RwPluginRegistry sectorRegistry = rwPluginRegistryMake(sizeof(RwWorldSector));

// Set by RwWorldModuleOpen; globals() means nothing until then. The record functions test
// worldModuleOpens before they go near it.
RwInt32 worldModuleOffset = -1;
RwInt32 worldModuleOpens = 0;
RwInt32 sectorModuleOpens = 0;
RwInt32 binaryWorldModuleOpens = 0;
// Static storage handed to the free list at each open.
RwFreeList recordFreeListRecord;

RwWorldPendingRights worldPendingRights = {0, 0};
RwWorldPendingRights sectorPendingRights = {0, 0};

// Installed by another module. Each entry is tested for null before it is called, so a world can
// be created, drawn and destroyed with no ties at all.
RwWorldTieFunctions ties = {};
RwWorldPipelineFunctions pipelineMakers = {};
// Kept apart from the table because a cleared table is all null and must not be called; makers()
// chooses by this flag.
bool pipelineMakersInstalled = false;

RwWorldGlobals* globals()
{
    return rwEnginePluginData<RwWorldGlobals>(worldModuleOffset);
}

// Records the bad data error only. The caller still has to return its own failure value.
void refuse()
{
    RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
}

// Walks every atomic sector of a tree, depth first and left first, until fn
// returns false. A tree deeper than the stack is cut off where the stack is
// full: no world made or read here is that deep.
template <typename Fn> bool forEachAtomicSector(RwSector* root, Fn&& fn)
{
    RwSector* stack[rwSECTORSTACKDEPTH];
    RwInt32 depth = 0;
    RwSector* sector = root;
    while (sector != nullptr)
    {
        if (rwSectorIsAtomic(sector))
        {
            if (!fn(rwSectorAsAtomic(sector))) return false;
            sector = depth > 0 ? stack[--depth] : nullptr;
            continue;
        }
        RwPlaneSector* plane = rwSectorAsPlane(sector);
        if (plane->rightSubTree != nullptr)
        {
            if (depth == rwSECTORSTACKDEPTH) return false;
            stack[depth++] = plane->rightSubTree;
        }
        sector = plane->leftSubTree;
        // An empty left side goes straight to the last right subtree put aside, which may be the
        // one just pushed.
        if (sector == nullptr) sector = depth > 0 ? stack[--depth] : nullptr;
    }
    return true;
}

// Frees a separately allocated tree: planes after their subtrees are taken.
void freeSeparateTree(RwSector* root)
{
    // Both children are stacked and one is taken off at once, so each level of planes leaves at
    // most one entry behind.
    RwSector* stack[rwSECTORSTACKDEPTH * 2];
    RwInt32 depth = 0;
    RwSector* sector = root;
    while (sector != nullptr)
    {
        if (rwSectorIsAtomic(sector))
        {
            RwWorldSector* atomic = rwSectorAsAtomic(sector);
            RwFree(atomic->triangles);
            RwFree(atomic->vertices);
            RwFree(atomic->normals);
            RwFree(atomic->preLitColors);
            for (RwTexCoords* set : atomic->texCoords)
                RwFree(set);
            RwFree(atomic);
        }
        else
        {
            RwPlaneSector* plane = rwSectorAsPlane(sector);
            if (plane->rightSubTree != nullptr && depth < rwSECTORSTACKDEPTH * 2)
                stack[depth++] = plane->rightSubTree;
            if (plane->leftSubTree != nullptr && depth < rwSECTORSTACKDEPTH * 2)
                stack[depth++] = plane->leftSubTree;
            // The children are already on the stack, so nothing reads the plane after this.
            RwFree(plane);
        }
        sector = depth > 0 ? stack[--depth] : nullptr;
    }
}

// The position of value in a table of distinct values, adding it when new.
RwUInt16 keyOf(const void** table, RwInt32& count, const void* value)
{
    for (RwInt32 i = 0; i < count; ++i)
        if (table[i] == value) return static_cast<RwUInt16>(i);
    table[count] = value;
    return static_cast<RwUInt16>(count++);
}

// Checking the largest indices is enough to cover all the triangles. Material indices are relative
// to the sector's window: with a base of 10 and a largest index of 3, entry 13 is named and the
// list needs at least 14 materials.
bool sectorTrianglesValid(const RwWorld* world, const RwWorldSector* sector)
{
    if (sector->numTriangles == 0) return true;
    const RwTriangleMaxima most = _rwTriangleMaxima(sector->triangles, sector->numTriangles);
    return sector->matListWindowBase + static_cast<RwInt32>(most.material) <
               world->matList.numMaterials &&
           most.vertex < sector->numVertices;
}

// Expects triangles that sectorTrianglesValid has accepted. Plain triangle lists take the direct
// route; strips, and sectors without triangles, go through a build list. A sector with no
// triangles still gets a header built from an empty list, because a null result means failure to
// the caller.
RwMeshHeader* buildSectorMeshes(RwWorld* world, RwWorldSector* sector)
{
    // A native sector keeps no triangles: its meshes come from its stream.
    const RwInt32 numTriangles = sector->triangles != nullptr ? sector->numTriangles : 0;
    // The triangles were checked against the list: they build their meshes
    // directly.
    if (numTriangles > 0 && !(world->flags & rwGEOMETRYTRISTRIP))
        return _rwMeshHeaderBuildFromTriangles(sector->triangles,
                                               static_cast<RwUInt32>(numTriangles), &world->matList,
                                               sector->matListWindowBase);
    RwMeshBuildList* list = RwMeshBuildListCreate(static_cast<RwUInt32>(numTriangles));
    if (list == nullptr) return nullptr;
    const std::size_t n = static_cast<std::size_t>(world->matList.numMaterials);
    if (numTriangles > 0 && n > 0)
    {
        // Keys of each list entry, worked out when a triangle first names it;
        // the tables hold the distinct textures, rasters and pipelines in the
        // order first met.
        auto* textures = static_cast<const void**>(RwMalloc(n * sizeof(void*), textureTableHint));
        auto* rasters = static_cast<const void**>(RwMalloc(n * sizeof(void*), scratchHint));
        auto* pipelines = static_cast<const void**>(RwMalloc(n * sizeof(void*), scratchHint));
        // Four values per list entry: the texture, raster and pipeline keys, then a mark that they
        // are filled in. The mark is needed because 0 is a valid key, and the zeroed allocation is
        // what makes every entry start as unfilled. Entry 3 uses places 12 to 15.
        auto* keys = static_cast<RwUInt16*>(RwCalloc(n, 4 * sizeof(RwUInt16), scratchHint));
        bool ok =
            textures != nullptr && rasters != nullptr && pipelines != nullptr && keys != nullptr;
        if (!ok) RwErrorRecord(rwERRNOMEMORY);
        RwInt32 numTextures = 0, numRasters = 0, numPipelines = 0;
        // When one of the tables could not be allocated, ok is already false and the loop is
        // skipped, leaving the shared clean-up below to run.
        for (RwInt32 t = 0; ok && t < numTriangles; ++t)
        {
            const RwTriangle& tri = sector->triangles[t];
            // The whole-list index finds the material and its keys, while the build list is given
            // the index relative to the window. With a base of 10, a triangle with index 3 uses
            // material 13 but is added with 3.
            const RwInt32 entry = sector->matListWindowBase + tri.matIndex;
            RwUInt16* key = keys + 4 * entry;
            RwMaterial* material = RwMaterialListGetMaterial(&world->matList, entry);
            if (key[3] == 0)
            {
                const RwTexture* texture = material->texture;
                key[0] = keyOf(textures, numTextures, texture);
                key[1] = keyOf(rasters, numRasters, texture != nullptr ? texture->raster : nullptr);
                key[2] = keyOf(pipelines, numPipelines, material->pipeline);
                key[3] = 1;
            }
            ok = _rwMeshBuildListAddTriangleInPlace(
                     list, material, tri.vertIndex[0], tri.vertIndex[1], tri.vertIndex[2],
                     tri.matIndex, key[0], key[1], key[2]) != nullptr;
        }
        RwFree(textures);
        RwFree(rasters);
        RwFree(pipelines);
        RwFree(keys);
        if (!ok)
        {
            RwMeshBuildListDestroy(list);
            return nullptr;
        }
    }
    RwMeshHeader* header = RwMeshHeaderBuild(list, (world->flags & rwGEOMETRYTRISTRIP) ? 1 : 0);
    // The list is destroyed here only when the build fails. After a success it is no longer this
    // function's to touch.
    if (header == nullptr) RwMeshBuildListDestroy(list);
    return header;
}

} // namespace

// Releases what hangs on the sector but not the sector's own memory or its vertex and triangle
// arrays, so plugin destructors can still read those.
void _rwWorldSectorRelease(RwWorldSector* sector)
{
    if (sector->meshHeader != nullptr)
    {
        RwMeshHeaderDestroy(sector->meshHeader);
        sector->meshHeader = nullptr;
    }
    if (sector->instanceData != nullptr) RwResourcesFreeEntry(sector->instanceData);
    // Ties are cut before the plugin destructors run, and well before the memory goes, so that no
    // atomic or light is left tied to a dead sector.
    if (ties.sectorCutTies != nullptr) ties.sectorCutTies(sector);
    RwPluginRegistryDeInitObject(&sectorRegistry, sector);
}

// The callback returns true each time so that one sector's release does not end the walk.
void _rwSectorTreeRelease(RwSector* root)
{
    forEachAtomicSector(root,
                        [](RwWorldSector* sector)
                        {
                            _rwWorldSectorRelease(sector);
                            return true;
                        });
}

namespace
{

// Pipelines ---------------------------------------------------------------------------

RwPipeline* makeEmptyPipeline(RwPipeline*& platformSlot, RwPipeline*& currentSlot)
{
    RwPipeline* pipeline = RwPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    platformSlot = pipeline;
    currentSlot = pipeline;
    return pipeline;
}

void destroyEmptyPipeline(RwPipeline*& platformSlot, RwPipeline*& currentSlot)
{
    // The current slot is cleared only if it still names the pipeline about to be destroyed; one
    // that has been selected in its place is left alone. The comparison has to come before the
    // platform slot is cleared.
    if (currentSlot == platformSlot) currentSlot = nullptr;
    RwPipelineDestroy(platformSlot);
    platformSlot = nullptr;
}

RwInt32 emptyAtomicPipelineCreate()
{
    RwPipelineGlobals* g = _rwPipelineGetGlobals();
    return g != nullptr &&
           makeEmptyPipeline(g->platformAtomicPipeline, g->currentAtomicPipeline) != nullptr;
}

RwInt32 emptySectorPipelineCreate()
{
    RwPipelineGlobals* g = _rwPipelineGetGlobals();
    return g != nullptr && makeEmptyPipeline(g->platformWorldSectorPipeline,
                                             g->currentWorldSectorPipeline) != nullptr;
}

void emptyAtomicPipelineDestroy()
{
    if (RwPipelineGlobals* g = _rwPipelineGetGlobals())
        destroyEmptyPipeline(g->platformAtomicPipeline, g->currentAtomicPipeline);
}

void emptySectorPipelineDestroy()
{
    if (RwPipelineGlobals* g = _rwPipelineGetGlobals())
        destroyEmptyPipeline(g->platformWorldSectorPipeline, g->currentWorldSectorPipeline);
}

// The stand-by set, used while no other makers are installed: pipelines exist, so the default
// lookup succeeds, but they are created with nothing added here.
const RwWorldPipelineFunctions emptyPipelineMakers = {
    emptyAtomicPipelineCreate, emptySectorPipelineCreate, emptyAtomicPipelineDestroy,
    emptySectorPipelineDestroy};

const RwWorldPipelineFunctions& makers()
{
    return pipelineMakersInstalled ? pipelineMakers : emptyPipelineMakers;
}

// All four slots are cleared first so that a failed creation does not leave old pointers behind.
bool openPipelines()
{
    RwPipelineGlobals* g = _rwPipelineGetGlobals();
    if (g == nullptr) return false;
    g->currentAtomicPipeline = nullptr;
    g->currentWorldSectorPipeline = nullptr;
    g->platformAtomicPipeline = nullptr;
    g->platformWorldSectorPipeline = nullptr;
    const RwWorldPipelineFunctions& m = makers();
    // When the first creation fails the second is not tried, yet both destroyers are called.
    // Installed destroyers must therefore cope with a pipeline that was never made.
    if (m.atomicPipelineCreate() && m.worldSectorPipelineCreate()) return true;
    m.worldSectorPipelineDestroy();
    m.atomicPipelineDestroy();
    return false;
}

// Undoes openPipelines in reverse order, with whichever makers are installed at this moment.
void closePipelines()
{
    const RwWorldPipelineFunctions& m = makers();
    m.worldSectorPipelineDestroy();
    m.atomicPipelineDestroy();
}

// Rendering ---------------------------------------------------------------------------

RwAtomic* renderTiedAtomic(RwAtomic* atomic, void* data)
{
    auto* camera = static_cast<RwCamera*>(data);
    const RwUInt16 counter = RwEngineInstancePtr->renderFrame;
    // An atomic without the render flag is left unstamped, so it can still be drawn in the same
    // frame if the flag is set before another of its sectors comes up.
    if (!(RwAtomicGetFlags(atomic) & rwATOMICRENDER) || atomic->renderFrame == counter)
        return atomic;
    // Taken once per camera update, whether or not it is in view: an atomic
    // over several sectors is tested and drawn at most once.
    atomic->renderFrame = counter;
    if (RwCameraTestSphere(camera, RwAtomicGetWorldBoundingSphere(atomic)) != rwSPHEREOUTSIDE)
        RwAtomicRender(atomic);
    return atomic;
}

// A null from the sector's render means that its atomics are not drawn either, so a world's render
// callback can hide a sector with its contents. The sector is returned even then, to let the walk
// go on to the others.
RwWorldSector* renderVisibleSector(RwWorldSector* sector, void* data)
{
    if (RwWorldSectorRender(sector) == nullptr) return sector;
    if (ties.forAllAtomicsInSector != nullptr)
        ties.forAllAtomicsInSector(sector, renderTiedAtomic, data);
    return sector;
}
} // namespace

// World records ----------------------------------------------------------------------------

RwBool _rwWorldRecordAdd(RwWorld* world, RwUInt32 size)
{
    if (worldModuleOpens == 0)
    {
        RwErrorRecord(rwERRNOTSTARTED);
        return 0;
    }
    auto* record =
        static_cast<RwWorldRecord*>(RwFreeListAlloc(globals()->recordFreeList, recordHint));
    if (record == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return 0;
    }
    record->world = world;
    record->size = size;
    rwLinkListAppendLLLink(&globals()->records, &record->link);
    return 1;
}

void _rwWorldRecordRemove(RwWorld* world)
{
    // Once the module has closed, its free list and records are gone, and a world destroyed later
    // has nothing to remove.
    if (worldModuleOpens == 0) return;
    RwLinkList* records = &globals()->records;
    for (RwLLLink* link = rwLinkListGetFirstLLLink(records);
         link != rwLinkListGetTerminator(records); link = link->next)
    {
        RwWorldRecord* record = rwLLLinkGetData(link, RwWorldRecord, link);
        if (record->world == world)
        {
            rwLLLinkRemove(link);
            RwFreeListFree(globals()->recordFreeList, record);
            // Returning at once also keeps the loop from following the link of a freed record.
            return;
        }
    }
}

// Searches the records one by one, so the cost grows with the number of worlds and, for those not
// allocated in one piece, with their sectors. Null means an unrecorded sector, a null one or a
// closed module.
RwWorld* RwWorldSectorGetWorld(const RwWorldSector* sector)
{
    if (worldModuleOpens == 0 || sector == nullptr) return nullptr;
    RwLinkList* records = &globals()->records;
    const auto address = reinterpret_cast<std::uintptr_t>(sector);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(records);
         link != rwLinkListGetTerminator(records); link = link->next)
    {
        RwWorldRecord* record = rwLLLinkGetData(link, RwWorldRecord, link);
        RwWorld* world = record->world;
        if (world->object.privateFlags & rwWORLDSINGLEMALLOC)
        {
            const auto start = reinterpret_cast<std::uintptr_t>(world);
            // Testing the start first keeps the subtraction from wrapping below zero. For a world
            // at 0x1000 with size 0x200, a sector at 0x11f0 belongs to it and one at 0x1200 does
            // not.
            if (address >= start && address - start < record->size) return world;
            continue;
        }
        bool found = false;
        forEachAtomicSector(world->rootSector,
                            [&](RwWorldSector* s)
                            {
                                found = s == sector;
                                // Returning false on a match ends the walk early, which is why the
                                // answer is taken from found and not from the walk's result.
                                return !found;
                            });
        if (found) return world;
    }
    return nullptr;
}

// Creation and destruction -------------------------------------------------------------

RwWorld* RwWorldCreate(const RwBBox* boundingBox)
{
    if (worldModuleOpens == 0)
    {
        RwErrorRecord(rwERRNOTSTARTED);
        return nullptr;
    }
    auto* world = static_cast<RwWorld*>(
        RwMalloc(static_cast<std::size_t>(worldRegistry.sizeOfStruct), worldHint));
    if (world == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    auto* sector = static_cast<RwWorldSector*>(
        RwMalloc(static_cast<std::size_t>(sectorRegistry.sizeOfStruct), worldHint));
    if (sector == nullptr)
    {
        RwFree(world);
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Zeroing covers the plugin data behind the structures too. It also leaves the single-block
    // flag unset, which tells the lookup and the destruction that the sector is an allocation of
    // its own.
    std::memset(world, 0, static_cast<std::size_t>(worldRegistry.sizeOfStruct));
    std::memset(sector, 0, static_cast<std::size_t>(sectorRegistry.sizeOfStruct));

    world->object.type = rwOBJTYPEWORLD;
    world->renderOrder = rwRENDERORDERBACK2FRONT;
    RwMaterialListInitialize(&world->matList);
    world->rootSector = sector;
    rwLinkListInitialize(&world->clumpList);
    rwLinkListInitialize(&world->localLights);
    rwLinkListInitialize(&world->globalLights);
    // The cursor rests on the terminator, since the clump list is empty. The list must be
    // initialised before its terminator is taken here.
    world->clumpCursor = rwLinkListGetTerminator(&world->clumpList);
    world->boundingBox = *boundingBox;
    world->renderCallback = RwWorldDefaultSectorRender;

    sector->type = rwSECTORATOMIC;
    rwLinkListInitialize(&sector->atomicTies);
    rwLinkListInitialize(&sector->lightTies);
    sector->boundingBox = *boundingBox;
    sector->tightBoundingBox = *boundingBox;

    // A world that is not recorded could never be found from its sectors, and
    // the sectors' mesh streams need it.
    if (!_rwWorldRecordAdd(world, static_cast<RwUInt32>(worldRegistry.sizeOfStruct)))
    {
        RwFree(sector);
        RwFree(world);
        return nullptr;
    }
    // A registry whose construction fails is not deinitialised here; only the one that had already
    // succeeded is.
    if (RwPluginRegistryInitObject(&worldRegistry, world) == nullptr)
    {
        _rwWorldRecordRemove(world);
        RwFree(sector);
        RwFree(world);
        return nullptr;
    }
    if (RwPluginRegistryInitObject(&sectorRegistry, sector) == nullptr)
    {
        _rwWorldRecordRemove(world);
        RwPluginRegistryDeInitObject(&worldRegistry, world);
        RwFree(sector);
        RwFree(world);
        return nullptr;
    }
    if (_rwWorldBuildSectorMeshes(world) == nullptr)
    {
        // Both sets of plugins are constructed by now, so the ordinary destruction applies.
        RwWorldDestroy(world);
        return nullptr;
    }
    return world;
}

// Pass 0 for constructed when the world's own plugin constructors have not run. The sectors'
// destructors run either way, so the sectors must have been constructed.
void _rwWorldDestroy(RwWorld* world, RwBool constructed)
{
    // From here on RwWorldSectorGetWorld gives null for these sectors, including to their plugin
    // destructors.
    _rwWorldRecordRemove(world);
    _rwSectorTreeRelease(world->rootSector);
    // The meshes were built on this list's materials, so the list goes only after the sectors have
    // released their meshes.
    RwMaterialListDeinitialize(&world->matList);
    // In a single-block world the sectors lie inside the block and go with it in the last line. In
    // a separate tree they are already freed when the world's plugin destructors run, so those
    // must not look at sectors.
    if (!(world->object.privateFlags & rwWORLDSINGLEMALLOC)) freeSeparateTree(world->rootSector);
    if (constructed) RwPluginRegistryDeInitObject(&worldRegistry, world);
    RwFree(world);
}

RwBool RwWorldDestroy(RwWorld* world)
{
    _rwWorldDestroy(world, 1);
    return 1;
}

// Sector meshes and boxes -----------------------------------------------------------------

RwWorld* _rwWorldBuildSectorMeshes(RwWorld* world)
{
    const bool built = forEachAtomicSector(
        world->rootSector,
        [world](RwWorldSector* sector)
        {
            // Meshes already attached, such as those read from a stream, are kept, so calling this
            // again builds only what is missing.
            if (sector->meshHeader != nullptr) return true;
            // The meshes index the list and the pipelines read vertices by
            // index: every triangle must name what is there.
            if (sector->triangles != nullptr && !sectorTrianglesValid(world, sector))
            {
                refuse();
                return false;
            }
            sector->meshHeader = buildSectorMeshes(world, sector);
            return sector->meshHeader != nullptr;
        });
    return built ? world : nullptr;
}

// Works the boxes out from the world's box and the plane values, overwriting each atomic sector's
// bounding box but not its tight one. Null if the tree is deeper than the stack, with some boxes
// already set.
RwWorld* _rwWorldSetSectorBoundingBoxes(RwWorld* world)
{
    struct Pending
    {
        RwSector* sector;
        RwBBox box;
    };
    Pending stack[rwSECTORSTACKDEPTH];
    RwInt32 depth = 0;
    RwSector* sector = world->rootSector;
    RwBBox box = world->boundingBox;
    while (sector != nullptr)
    {
        if (rwSectorIsAtomic(sector))
        {
            rwSectorAsAtomic(sector)->boundingBox = box;
            if (depth == 0) break;
            --depth;
            sector = stack[depth].sector;
            box = stack[depth].box;
            continue;
        }
        RwPlaneSector* plane = rwSectorAsPlane(sector);
        // Plane types 0, 4 and 8 become 0, 1 and 2, which pick x, y or z by stepping from the x
        // member. The right side starts at rightValue and the left side ends at leftValue, so the
        // two may overlap: x from 0 to 10 with left 6 and right 5 gives 0 to 6 and 5 to 10.
        const RwInt32 axis = plane->type / 4;
        if (depth == rwSECTORSTACKDEPTH) return nullptr;
        stack[depth].sector = plane->rightSubTree;
        // The right side takes its copy before the left side narrows the box; the other way round
        // it would inherit the left side's limit.
        stack[depth].box = box;
        (&stack[depth].box.inf.x)[axis] = plane->rightValue;
        ++depth;
        (&box.sup.x)[axis] = plane->leftValue;
        sector = plane->leftSubTree;
    }
    return world;
}

// Rendering ---------------------------------------------------------------------------------

RwWorldSector* RwWorldDefaultSectorRender(RwWorldSector* sector)
{
    if (sector->numTriangles == 0) return sector;
    RwPipeline* pipeline = sector->pipeline;
    if (pipeline == nullptr && RwEngineInstancePtr->curWorld != nullptr)
        pipeline = RwEngineInstancePtr->curWorld->pipeline;
    if (pipeline == nullptr) pipeline = _rwWorldGetDefaultSectorPipeline();
    if (pipeline == nullptr) return nullptr;
    return RwPipelineExecute(pipeline, sector, 1) != nullptr ? sector : nullptr;
}

// The callback is that of the current world, not of a world looked up from the sector.
RwWorldSector* RwWorldSectorRender(RwWorldSector* sector)
{
    const RwWorld* world = RwEngineInstancePtr->curWorld;
    if (world == nullptr || world->renderCallback == nullptr)
        return RwWorldDefaultSectorRender(sector);
    return world->renderCallback(sector);
}

// Null restores the default, so a world created here keeps a callback that can be called.
RwWorld* RwWorldSetSectorRenderCallback(RwWorld* world, RwWorldSectorCallBackRender callBack)
{
    world->renderCallback = callBack != nullptr ? callBack : RwWorldDefaultSectorRender;
    return world;
}

// The sectors drawn are those the hook finds for the current camera; the argument is only handed
// back. Without a camera or a hook nothing is drawn, and the result is the same.
RwWorld* RwWorldRender(RwWorld* world)
{
    RwCamera* camera = RwEngineInstancePtr->curCamera;
    if (camera != nullptr && ties.forAllSectorsInFrustum != nullptr)
        ties.forAllSectorsInFrustum(camera, renderVisibleSector, camera);
    return world;
}

// A null from the callback ends the walk early. The world is returned all the same, so callers
// must carry any result of their own through data.
RwWorld* RwWorldForAllSectors(RwWorld* world, RwWorldSectorCallBack callBack, void* data)
{
    forEachAtomicSector(world->rootSector,
                        [&](RwWorldSector* sector) { return callBack(sector, data) != nullptr; });
    return world;
}

// Registries ---------------------------------------------------------------------------------

RwInt32 RwWorldAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                         RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&worldRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwWorldAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                               RwPluginDataChunkWriteCallBack writeCB,
                               RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&worldRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwWorldSetStreamRightsCallBack(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB)
{
    return RwPluginRegistryAddRightsCallBack(&worldRegistry, pluginID, rightsCB);
}

RwInt32 RwWorldGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&worldRegistry, pluginID);
}

RwPluginRegistry* _rwWorldGetRegistry()
{
    return &worldRegistry;
}

RwInt32 RwWorldSectorAddPlugin(RwInt32 size, RwUInt32 pluginID,
                               RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&sectorRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwWorldSectorAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&sectorRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwWorldSectorSetStreamRightsCallBack(RwUInt32 pluginID,
                                             RwPluginDataChunkRightsCallBack rightsCB)
{
    return RwPluginRegistryAddRightsCallBack(&sectorRegistry, pluginID, rightsCB);
}

RwInt32 RwWorldSectorGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&sectorRegistry, pluginID);
}

RwPluginRegistry* _rwWorldSectorGetRegistry()
{
    return &sectorRegistry;
}

// One static record serves all worlds, so a value left in it has to be used before the next world
// replaces it.
RwWorldPendingRights* _rwWorldGetPendingRights()
{
    return &worldPendingRights;
}

RwWorldPendingRights* _rwWorldSectorGetPendingRights()
{
    return &sectorPendingRights;
}

// Sector mesh stream ------------------------------------------------------------------------

RwStream* _rwWorldSectorMeshStreamRead(RwStream* stream, RwInt32 length, void* object,
                                       RwInt32 /*offset*/, RwInt32 /*size*/)
{
    auto* sector = static_cast<RwWorldSector*>(object);
    RwWorld* world = RwWorldSectorGetWorld(sector);
    // A negative length has to be stopped before the cast, which would turn -1 into 4294967295.
    if (world == nullptr || length < 0)
    {
        refuse();
        return nullptr;
    }
    RwMeshHeader* header = RwMeshHeaderStreamRead(stream, static_cast<RwUInt32>(length),
                                                  (world->flags & rwGEOMETRYNATIVE) != 0,
                                                  sector->numVertices, &world->matList);
    if (header == nullptr) return nullptr;
    // The old meshes go only once the new ones have been read, so a failed read leaves the sector
    // as it was.
    if (sector->meshHeader != nullptr) RwMeshHeaderDestroy(sector->meshHeader);
    sector->meshHeader = header;
    return stream;
}

RwStream* _rwWorldSectorMeshStreamWrite(RwStream* stream, RwInt32 /*length*/, const void* object,
                                        RwInt32 /*offset*/, RwInt32 /*size*/)
{
    const auto* sector = static_cast<const RwWorldSector*>(object);
    const RwWorld* world = RwWorldSectorGetWorld(sector);
    if (world == nullptr || sector->meshHeader == nullptr) return nullptr;
    return RwMeshHeaderStreamWrite(sector->meshHeader, (world->flags & rwGEOMETRYNATIVE) != 0,
                                   stream, &world->matList);
}

RwInt32 _rwWorldSectorMeshStreamGetSize(const void* object, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    const auto* sector = static_cast<const RwWorldSector*>(object);
    const RwWorld* world = RwWorldSectorGetWorld(sector);
    // Gives 0 in just the cases where the writer would return null.
    if (world == nullptr || sector->meshHeader == nullptr) return 0;
    return RwMeshHeaderStreamGetSize(sector->meshHeader, (world->flags & rwGEOMETRYNATIVE) != 0);
}

// Hooks ---------------------------------------------------------------------------------------

void _rwWorldSetTieFunctions(const RwWorldTieFunctions* functions)
{
    ties = functions != nullptr ? *functions : RwWorldTieFunctions{};
}

// The makers are looked up afresh at open and at close, so the set used to open should stay
// installed until the close, or other functions will destroy what it made. All four entries are
// called without a null test, so a table must fill them all.
void _rwWorldSetPipelineFunctions(const RwWorldPipelineFunctions* functions)
{
    pipelineMakersInstalled = functions != nullptr;
    pipelineMakers = functions != nullptr ? *functions : RwWorldPipelineFunctions{};
}

// Gives the current pipeline, which need not be the platform's own.
RwPipeline* _rwWorldGetDefaultSectorPipeline()
{
    const RwPipelineGlobals* g = _rwPipelineGetGlobals();
    return g != nullptr ? g->currentWorldSectorPipeline : nullptr;
}

// Modules -------------------------------------------------------------------------------------

void* RwWorldModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // The offset must be stored first, as globals() finds the module's data through it.
    worldModuleOffset = offset;
    if (!openPipelines()) return nullptr;
    RwFreeList* freeList = RwFreeListCreateAndPreallocate(sizeof(RwWorldRecord), 8, 4, 1,
                                                          &recordFreeListRecord, recordHint);
    if (freeList == nullptr)
    {
        closePipelines();
        return nullptr;
    }
    globals()->recordFreeList = freeList;
    rwLinkListInitialize(&globals()->records);
    // Counted last, so a failed open leaves the count as it was and the record functions go on
    // refusing.
    ++worldModuleOpens;
    return instance;
}

void* RwWorldModuleClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    if (worldModuleOpens == 0) return instance;
    // The records go with their free list, whether or not their worlds have been destroyed. The
    // list is then emptied so that it does not link to freed memory.
    RwFreeListDestroy(globals()->recordFreeList);
    globals()->recordFreeList = nullptr;
    rwLinkListInitialize(&globals()->records);
    closePipelines();
    --worldModuleOpens;
    return instance;
}

void* RwWorldSectorModuleOpen(void* instance, RwInt32, RwInt32)
{
    ++sectorModuleOpens;
    return instance;
}

void* RwWorldSectorModuleClose(void* instance, RwInt32, RwInt32)
{
    // A close without an open leaves the count at zero instead of taking it below.
    if (sectorModuleOpens > 0) --sectorModuleOpens;
    return instance;
}

void* RwBinaryWorldModuleOpen(void* instance, RwInt32, RwInt32)
{
    ++binaryWorldModuleOpens;
    return instance;
}

void* RwBinaryWorldModuleClose(void* instance, RwInt32, RwInt32)
{
    if (binaryWorldModuleOpens > 0) --binaryWorldModuleOpens;
    return instance;
}

RwInt32 _rwWorldModuleOpenCount()
{
    return worldModuleOpens;
}

RwInt32 _rwWorldSectorModuleOpenCount()
{
    return sectorModuleOpens;
}

RwInt32 _rwBinaryWorldModuleOpenCount()
{
    return binaryWorldModuleOpens;
}
