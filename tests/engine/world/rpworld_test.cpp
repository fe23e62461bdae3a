/*
 * Runs worlds and their sectors through a started engine: creation and destruction, the sector
 * walk, box and mesh building, rendering, and the opening and closing of the world modules.
 * Counting plugins on worlds and sectors show what was constructed and destructed, while hand-made
 * trees and replacement pipeline and tie functions let a test fix what the engine sees. Those
 * functions report into lists and pointers at namespace scope, which outlive a test and so are
 * cleared or refilled at its start. Replacement pipeline functions have to be installed before the
 * engine starts, because the world module calls them as it opens.
 */
#include "engine/world/rpworld.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwpipeline.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <cstring>
#include <string>
#include <vector>

namespace rpworld_test {

namespace
{
constexpr RwUInt32 testPluginID = 0x7f1;
int worldsConstructed = 0;
int worldsDestructed = 0;
int sectorsConstructed = 0;
int sectorsDestructed = 0;
// Compared with the sector count after its increase, so 1 fails the first sector since the last
// reset, and 0 can never match.
int failSectorConstructionAt = 0; // 1-based; 0 never

void* countWorld(void* object, RwInt32, RwInt32)
{
    ++worldsConstructed;
    return object;
}
void* uncountWorld(void* object, RwInt32, RwInt32)
{
    ++worldsDestructed;
    return object;
}
void* countSector(void* object, RwInt32, RwInt32)
{
    // The count goes up before the comparison, so a refused sector is counted as constructed too.
    if (++sectorsConstructed == failSectorConstructionAt) return nullptr;
    return object;
}
void* uncountSector(void* object, RwInt32, RwInt32)
{
    ++sectorsDestructed;
    return object;
}

// Registers the modules worlds need, as the world's registration does, with a
// counting plugin on worlds and on sectors.
void attachWorldModules()
{
    // The counters outlive a test, so every start of the engine sets them back; the exact counts
    // in the tests rely on it.
    worldsConstructed = worldsDestructed = sectorsConstructed = sectorsDestructed = 0;
    failSectorConstructionAt = 0;
    // ASSERT_GE returns from this function alone. A failed registration is recorded, but the
    // caller carries on.
    ASSERT_GE(RwEngineAddPlugin(sizeof(RwMaterialGlobals), rwID_MATERIALMODULE,
                                RwMaterialModuleOpen, RwMaterialModuleClose),
              0);
    ASSERT_GE(RwEngineAddPlugin(sizeof(RwMeshGlobals), rwID_MESHMODULE, RwMeshModuleOpen,
                                RwMeshModuleClose),
              0);
    ASSERT_GE(RwEngineAddPlugin(0, rwID_WORLDSECTORMODULE, RwWorldSectorModuleOpen,
                                RwWorldSectorModuleClose),
              0);
    ASSERT_GE(RwEngineAddPlugin(sizeof(RwWorldGlobals), rwID_WORLDMODULE, RwWorldModuleOpen,
                                RwWorldModuleClose),
              0);
    ASSERT_GE(RwEngineAddPlugin(0, rwID_BINWORLDMODULE, RwBinaryWorldModuleOpen,
                                RwBinaryWorldModuleClose),
              0);
    ASSERT_GE(RwWorldAddPlugin(8, testPluginID, countWorld, uncountWorld, nullptr), 0);
    ASSERT_GE(RwWorldSectorAddPlugin(8, testPluginID, countSector, uncountSector, nullptr), 0);
}

// Fixture with the world modules and the counting plugins attached. Its helpers build sector trees
// by hand, so that a test can choose the planes and keep pointers to the sectors.
class Worlds : public StartedEngine
{
protected:
    void attachPlugins() override { attachWorldModules(); }
    void TearDown() override
    {
        // The current world and camera are plain pointers that tests set to their own objects, so
        // they are dropped before the engine is taken down.
        RwEngineInstancePtr->curWorld = nullptr;
        RwEngineInstancePtr->curCamera = nullptr;
        StartedEngine::TearDown();
        _rwWorldSetTieFunctions(nullptr);
        // Comes after the base teardown because the world module calls the installed destroyers as
        // it closes; removed earlier, a device's pipelines would never reach them.
        _rwWorldSetPipelineFunctions(nullptr);
    }

    // Takes the lower corner first, whereas RwBBox holds the upper one first: box({0, 0, 0}, {4,
    // 4, 4}) fills sup with the fours and inf with the zeros.
    static RwBBox box(RwV3d inf, RwV3d sup) { return RwBBox{sup, inf}; }

    // Sectors made by hand into a created world's tree: the world frees them
    // as its own.
    static RwWorldSector* newSector(RwUInt16 numTriangles = 0)
    {
        // The registry's size covers the plugin data behind the sector as well, which
        // sizeof(RwWorldSector) would leave out. No plugin constructor runs here, yet the
        // destructors do run when the world goes, so sectorsDestructed can pass
        // sectorsConstructed.
        const auto size = static_cast<std::size_t>(_rwWorldSectorGetRegistry()->sizeOfStruct);
        auto* sector = static_cast<RwWorldSector*>(RwMalloc(size, 0));
        std::memset(sector, 0, size);
        sector->type = rwSECTORATOMIC;
        // An empty link list points at itself, so the zeroed heads are not valid lists until they
        // are initialized.
        rwLinkListInitialize(&sector->atomicTies);
        rwLinkListInitialize(&sector->lightTies);
        sector->numTriangles = numTriangles;
        return sector;
    }
    // The left side reaches up to `left` and the right side starts at `right`, so left > right
    // makes the two overlap. The split value is halfway between them: 5 and 3 give 4. Once
    // planted, the plane and both subtrees belong to the world.
    static RwPlaneSector* newPlane(RwInt32 type, RwReal left, RwReal right, RwSector* l,
                                   RwSector* r)
    {
        auto* plane = static_cast<RwPlaneSector*>(RwMalloc(sizeof(RwPlaneSector), 0));
        *plane = RwPlaneSector{};
        plane->type = type;
        plane->value = (left + right) / 2;
        plane->leftValue = left;
        plane->rightValue = right;
        plane->leftSubTree = l;
        plane->rightSubTree = r;
        return plane;
    }
    // Replaces a created world's single sector with a tree.
    static void plant(RwWorld* world, RwSector* root)
    {
        // The release leaves the root's own memory in place, so that is freed separately before
        // the new tree takes over.
        _rwSectorTreeRelease(world->rootSector);
        RwFree(world->rootSector);
        world->rootSector = root;
    }
};

// Lists the sectors in the order visited. stopAt is recorded before the walk is told to stop, so
// it comes last in the result; with the default null no sector matches and the whole tree is
// listed.
std::vector<RwWorldSector*> walk(RwWorld* world, RwWorldSector* stopAt = nullptr)
{
    struct State
    {
        std::vector<RwWorldSector*> seen;
        RwWorldSector* stopAt;
    } state{{}, stopAt};
    // The walk takes a plain function pointer, which a lambda can become only without captures;
    // the list and the stop sector therefore travel through the data pointer.
    RwWorldForAllSectors(
        world,
        [](RwWorldSector* sector, void* data) -> RwWorldSector*
        {
            auto* s = static_cast<State*>(data);
            s->seen.push_back(sector);
            return sector == s->stopAt ? nullptr : sector;
        },
        &state);
    return state.seen;
}

TEST_F(Worlds, CreatedWorldHasOneSectorCoveringItsBox)
{
    const RwBBox b = box({-10, -10, -10}, {10, 10, 10});
    RwWorld* world = RwWorldCreate(&b);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->object.type, rwOBJTYPEWORLD);
    EXPECT_EQ(world->object.privateFlags, 0);
    EXPECT_EQ(world->renderOrder, rwRENDERORDERBACK2FRONT);
    EXPECT_EQ(world->matList.numMaterials, 0);
    EXPECT_EQ(world->clumpCursor, rwLinkListGetTerminator(&world->clumpList));
    EXPECT_TRUE(rwLinkListEmpty(&world->localLights));
    EXPECT_EQ(world->renderCallback, RwWorldDefaultSectorRender);

    const std::vector<RwWorldSector*> sectors = walk(world);
    ASSERT_EQ(sectors.size(), 1u);
    RwWorldSector* sector = sectors[0];
    EXPECT_EQ(static_cast<RwSector*>(sector), world->rootSector);
    // Comparing bytes asks for exact copies of the corners, with no rounding allowed.
    EXPECT_EQ(std::memcmp(&sector->boundingBox, &b, sizeof b), 0);
    EXPECT_EQ(std::memcmp(&sector->tightBoundingBox, &b, sizeof b), 0);
    // Even a sector without triangles has a mesh header, only with no meshes in it.
    ASSERT_NE(sector->meshHeader, nullptr);
    EXPECT_EQ(sector->meshHeader->numMeshes, 0);
    EXPECT_EQ(RwWorldSectorGetWorld(sector), world);
    EXPECT_EQ(worldsConstructed, 1);
    EXPECT_EQ(sectorsConstructed, 1);

    EXPECT_EQ(RwWorldDestroy(world), 1);
    EXPECT_EQ(worldsDestructed, 1);
    EXPECT_EQ(sectorsDestructed, 1);
}

TEST_F(Worlds, FailedCreationLeavesNothingBehind)
{
    // The world's first sector is refused by its plugin, so the creation has to be undone halfway.
    failSectorConstructionAt = 1;
    const RwBBox b = box({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(RwWorldCreate(&b), nullptr);
    // Holds whether the world's own plugin data was never constructed or was constructed and then
    // destructed; the check is only that the two balance.
    EXPECT_EQ(worldsConstructed, worldsDestructed);
    // The world was unrecorded: a world made next is the only one found.
    failSectorConstructionAt = 0;
    RwWorld* world = RwWorldCreate(&b);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(RwWorldSectorGetWorld(rwSectorAsAtomic(world->rootSector)), world);
    RwWorldDestroy(world);
}

TEST_F(Worlds, SectorsAreFoundInTheirOwnWorldOnly)
{
    const RwBBox b = box({0, 0, 0}, {4, 4, 4});
    RwWorld* first = RwWorldCreate(&b);
    RwWorld* second = RwWorldCreate(&b);
    RwWorldSector* a = newSector();
    RwWorldSector* c = newSector();
    plant(second, newPlane(rwSECTORPLANEX, 2, 2, a, c));
    EXPECT_EQ(RwWorldSectorGetWorld(rwSectorAsAtomic(first->rootSector)), first);
    EXPECT_EQ(RwWorldSectorGetWorld(c), second);
    // In no world's tree, so the search has to go through every recorded world and end with null.
    RwWorldSector stray{};
    EXPECT_EQ(RwWorldSectorGetWorld(&stray), nullptr);
    RwWorldDestroy(first);
    // Taking the first world out of the record must leave the second one findable.
    EXPECT_EQ(RwWorldSectorGetWorld(c), second);
    RwWorldDestroy(second);
}

TEST_F(Worlds, WalkGoesLeftFirstAndStopsWhenTheCallbackSaysSo)
{
    const RwBBox b = box({0, 0, 0}, {4, 4, 4});
    RwWorld* world = RwWorldCreate(&b);
    RwWorldSector* a = newSector();
    RwWorldSector* m = newSector();
    RwWorldSector* c = newSector();
    // The left subtree is itself a plane over a and m, so left first means a, m, c, and a stop at
    // m must also keep the outer plane from going on to c.
    plant(world, newPlane(rwSECTORPLANEX, 2, 2, newPlane(rwSECTORPLANEY, 1, 1, a, m), c));
    EXPECT_EQ(walk(world), (std::vector<RwWorldSector*>{a, m, c}));
    EXPECT_EQ(walk(world, m), (std::vector<RwWorldSector*>{a, m}));
    RwWorldDestroy(world);
}

TEST_F(Worlds, SectorBoxesFollowThePlanesBothBounds)
{
    const RwBBox b = box({0, 0, 0}, {10, 10, 10});
    RwWorld* world = RwWorldCreate(&b);
    RwWorldSector* below = newSector();
    RwWorldSector* above = newSector();
    RwWorldSector* right = newSector();
    // y split with overlapping sides, then an x split of its left side.
    plant(world,
          newPlane(rwSECTORPLANEY, 5, 3, newPlane(rwSECTORPLANEX, 2, 2, below, right), above));
    ASSERT_EQ(_rwWorldSetSectorBoundingBoxes(world), world);
    auto expect = [](const RwWorldSector* s, RwV3d inf, RwV3d sup)
    {
        EXPECT_EQ(std::memcmp(&s->boundingBox.inf, &inf, sizeof inf), 0);
        EXPECT_EQ(std::memcmp(&s->boundingBox.sup, &sup, sizeof sup), 0);
    };
    // The boxes come from the planes' two bounds and not from the split value. The y plane has
    // value 4, but its left side ends at 5 and its right side begins at 3; the x plane then cuts
    // the left side alone at 2.
    expect(below, {0, 0, 0}, {2, 5, 10});
    expect(right, {2, 0, 0}, {10, 5, 10});
    expect(above, {0, 3, 0}, {10, 10, 10});
    RwWorldDestroy(world);
}

TEST_F(Worlds, SectorMeshesTakeMaterialsThroughTheWindowBase)
{
    const RwBBox b = box({0, 0, 0}, {1, 1, 1});
    RwWorld* world = RwWorldCreate(&b);
    RwMaterial* materials[3];
    for (RwMaterial*& m : materials)
    {
        m = RwMaterialCreate();
        ASSERT_GE(RwMaterialListAppendMaterial(&world->matList, m), 0);
        // The list holds a reference of its own, so this gives up only the one from creation and
        // the material lives on with the world.
        RwMaterialDestroy(m);
    }
    RwWorldSector* sector = rwSectorAsAtomic(world->rootSector);
    // The created sector already has an empty header; it is removed so that the one checked below
    // comes from the build.
    RwMeshHeaderDestroy(sector->meshHeader);
    sector->meshHeader = nullptr;
    // With window base 1 the first triangle uses material 1 + 1 = 2 and the second 0 + 1 = 1.
    // Meshes come in material order, so the first triangle's indices end up in meshes[1].
    RwTriangle triangles[2] = {{{0, 1, 2}, 1}, {{2, 1, 3}, 0}};
    sector->triangles = triangles;
    sector->numTriangles = 2;
    sector->numVertices = 4;
    sector->matListWindowBase = 1;
    ASSERT_EQ(_rwWorldBuildSectorMeshes(world), world);
    ASSERT_EQ(sector->meshHeader->numMeshes, 2);
    const RwMesh* meshes = RwMeshHeaderGetMeshes(sector->meshHeader);
    EXPECT_EQ(meshes[0].material, materials[1]);
    EXPECT_EQ(meshes[1].material, materials[2]);
    EXPECT_EQ(std::vector<RwUInt16>(meshes[1].indices, meshes[1].indices + 3),
              (std::vector<RwUInt16>{0, 1, 2}));

    // A triangle past the list's end or its sector's vertices fails the build.
    for (RwTriangle bad : {RwTriangle{{0, 1, 2}, 2}, RwTriangle{{0, 1, 4}, 0}})
    {
        RwMeshHeaderDestroy(sector->meshHeader);
        sector->meshHeader = nullptr;
        // The first bad triangle asks for material 1 + 2 = 3 from a list of three, the second for
        // vertex 4 of a sector with vertices 0 to 3. Each is one past the last valid index.
        triangles[1] = bad;
        EXPECT_EQ(_rwWorldBuildSectorMeshes(world), nullptr);
        const RwError e = takeError();
        EXPECT_EQ(e.pluginID, rwWORLDERRORPLUGINID);
        EXPECT_EQ(e.errorCode, rwERRWORLDBADDATA);
        EXPECT_EQ(sector->meshHeader, nullptr);
    }
    // The triangles live on the test's stack, so the sector lets go of them before the world is
    // destroyed.
    sector->triangles = nullptr;
    sector->numTriangles = 0;
    RwWorldDestroy(world);
}

// Rendering ------------------------------------------------------------------------------

std::vector<std::string> calls;
void* lastDrawn = nullptr;

// Stands in for drawing: the logged name tells which pipeline ran, and dataParam what it was given
// to draw. Returning 1 reports success.
RwInt32 drawBody(RwPipelineNode* self, const RwPipelineNodeParam* params)
{
    calls.push_back(self->nodeDef->name);
    lastDrawn = params->dataParam;
    return 1;
}

RwNodeDefinition definition(const char* name)
{
    RwNodeDefinition def{};
    def.name = name;
    def.nodeBody = drawBody;
    return def;
}

// A pipeline's nodes point back at their definitions, whose names are read when the pipeline runs,
// so the definitions are kept for the whole program.
RwNodeDefinition sectorNode = definition("sector.csl");
RwNodeDefinition worldNode = definition("world.csl");
RwNodeDefinition defaultNode = definition("default.csl");

// Makes a pipeline of a single node. Nodes can be added only between lock and unlock, and the
// typed null ends the list of definitions. The caller owns the result and destroys it.
RwPipeline* pipelineOf(RwNodeDefinition* def)
{
    RwPipeline* p = RwPipelineLock(RwPipelineCreate());
    RwPipelineAddFragment(p, nullptr, def, static_cast<RwNodeDefinition*>(nullptr));
    return RwPipelineUnlock(p);
}

// Default pipelines made by a device of the test's: the open and close order
// is logged.
RwInt32 makeAtomicPipeline()
{
    calls.push_back("atomic made");
    return 1;
}
RwInt32 makeSectorPipeline()
{
    calls.push_back("sector made");
    RwPipelineGlobals* g = _rwPipelineGetGlobals();
    // Both pointers share one pipeline, which is why the destroyer below destroys it once and
    // clears both.
    g->platformWorldSectorPipeline = g->currentWorldSectorPipeline = pipelineOf(&defaultNode);
    return 1;
}
void destroyAtomicPipeline()
{
    calls.push_back("atomic destroyed");
}
void destroySectorPipeline()
{
    calls.push_back("sector destroyed");
    RwPipelineGlobals* g = _rwPipelineGetGlobals();
    RwPipelineDestroy(g->platformWorldSectorPipeline);
    g->platformWorldSectorPipeline = g->currentWorldSectorPipeline = nullptr;
}

class DevicePipelines : public Worlds
{
protected:
    void attachPlugins() override
    {
        calls.clear();
        // Static because the engine keeps the pointer and still calls the destroyers long after
        // attachPlugins has returned.
        static const RwWorldPipelineFunctions makers = {
            makeAtomicPipeline, makeSectorPipeline, destroyAtomicPipeline, destroySectorPipeline};
        _rwWorldSetPipelineFunctions(&makers);
        Worlds::attachPlugins();
    }
};

TEST_F(DevicePipelines, AreMadeAsTheWorldModuleOpensAndGoAsItCloses)
{
    EXPECT_EQ(calls, (std::vector<std::string>{"atomic made", "sector made"}));
    calls.clear();
    RwEngineStop();
    // Destroyed in the reverse of the order in which they were made.
    EXPECT_EQ(calls, (std::vector<std::string>{"sector destroyed", "atomic destroyed"}));
}

RwInt32 failSectorPipeline()
{
    calls.push_back("sector failed");
    return 0;
}

// Written without a fixture because the start is meant to fail: the steps up to RwEngineStart are
// done by hand, with the modules attached between init and open.
TEST(WorldModule, FailsToOpenWhenADefaultPipelineCannotBeMade)
{
    calls.clear();
    const RwWorldPipelineFunctions makers = {makeAtomicPipeline, failSectorPipeline,
                                             destroyAtomicPipeline, destroySectorPipeline};
    _rwWorldSetPipelineFunctions(&makers);
    testdriver::reset();
    RwEngineSetDriver(testdriver::entry());
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 64 * 1024));
    attachWorldModules();
    int window = 0;
    ASSERT_TRUE(RwEngineOpen(&window));
    EXPECT_FALSE(RwEngineStart());
    // Both destroyers are called even though the sector maker failed, so a device's destroyer has
    // to cope with a pipeline that was never made.
    EXPECT_EQ(calls, (std::vector<std::string>{"atomic made", "sector failed", "sector destroyed",
                                               "atomic destroyed"}));
    // A failed opening must not leave the module counted as open.
    EXPECT_EQ(_rwWorldModuleOpenCount(), 0);
    RwEngineClose();
    RwEngineDeinit();
    _rwWorldSetPipelineFunctions(nullptr);
}

TEST_F(DevicePipelines, SectorsRenderThroughTheirOwnTheWorldsOrTheDefaultPipeline)
{
    const RwBBox b = box({0, 0, 0}, {1, 1, 1});
    RwWorld* world = RwWorldCreate(&b);
    // RwWorldSectorRender is given no world, so the world is made current before the sector is
    // drawn.
    RwEngineInstancePtr->curWorld = world;
    RwWorldSector* sector = rwSectorAsAtomic(world->rootSector);
    // Drops the entries logged while the engine started.
    calls.clear();

    // Nothing to draw: no pipeline runs.
    EXPECT_EQ(RwWorldSectorRender(sector), sector);
    EXPECT_TRUE(calls.empty());

    sector->numTriangles = 1;
    EXPECT_EQ(RwWorldSectorRender(sector), sector);
    // The pipelines are added from the most general to the most particular, and each new one has
    // to win over those before it: default, then the world's, then the sector's.
    world->pipeline = pipelineOf(&worldNode);
    EXPECT_EQ(RwWorldSectorRender(sector), sector);
    sector->pipeline = pipelineOf(&sectorNode);
    EXPECT_EQ(RwWorldSectorRender(sector), sector);
    EXPECT_EQ(calls, (std::vector<std::string>{"default.csl", "world.csl", "sector.csl"}));
    EXPECT_EQ(lastDrawn, sector);

    RwPipelineDestroy(sector->pipeline);
    RwPipelineDestroy(world->pipeline);
    // The count had no triangles behind it, so it goes back to zero before the world is destroyed.
    sector->numTriangles = 0;
    RwWorldDestroy(world);
}

TEST_F(Worlds, WithoutDevicePipelinesSectorsRenderThroughAnEmptyDefault)
{
    const RwBBox b = box({0, 0, 0}, {1, 1, 1});
    RwWorld* world = RwWorldCreate(&b);
    RwEngineInstancePtr->curWorld = world;
    RwWorldSector* sector = rwSectorAsAtomic(world->rootSector);
    sector->numTriangles = 1;
    ASSERT_NE(_rwWorldGetDefaultSectorPipeline(), nullptr);
    // An existing pipeline without nodes lets the render succeed while nothing is drawn.
    EXPECT_EQ(_rwWorldGetDefaultSectorPipeline()->numNodes, 0u);
    EXPECT_EQ(RwWorldSectorRender(sector), sector);
    sector->numTriangles = 0;
    RwWorldDestroy(world);
}

// Ties of the test's: a fixed visible list and atomics tied to sectors.
std::vector<RwWorldSector*> visible;
// One entry for each pair, so an atomic that spans two sectors is listed twice.
std::vector<std::pair<RwAtomic*, RwWorldSector*>> tied;
std::vector<RwWorldSector*> tiesCut;
std::vector<RwAtomic*> drawn;

// Visits the fixed list instead of testing the camera's frustum, and stops as soon as the callback
// returns null.
RwCamera* forAllVisible(RwCamera* camera, RwWorldSectorCallBack callBack, void* data)
{
    for (RwWorldSector* s : visible)
        if (callBack(s, data) == nullptr) break;
    return camera;
}

// Carries on whatever the callback returns, so one atomic cannot hide the others tied to the
// sector.
RwWorldSector* forAllTied(RwWorldSector* sector, RwAtomicCallBack callBack, void* data)
{
    for (const auto& [atomic, s] : tied)
        if (s == sector) callBack(atomic, data);
    return sector;
}

RwWorldSector* cutTies(RwWorldSector* sector)
{
    tiesCut.push_back(sector);
    return sector;
}

RwAtomic* drawAtomic(RwAtomic* atomic)
{
    drawn.push_back(atomic);
    return atomic;
}

RwWorldSector* failingSector = nullptr;
std::vector<RwWorldSector*> rendered;
RwWorldSector* recordingRenderer(RwWorldSector* sector)
{
    rendered.push_back(sector);
    // The sector is recorded before it may fail, so `rendered` lists attempts and not successes.
    return sector == failingSector ? nullptr : sector;
}

// Fixture with a world of three sectors side by side along x, split at 10 and 20, whose visible
// sectors and tied atomics the test lists by hand. Sectors are recorded instead of drawn, and so
// are atomics.
class WorldRendering : public Worlds
{
protected:
    void SetUp() override
    {
        Worlds::SetUp();
        // Static because the functions stay installed until the base TearDown removes them.
        static const RwWorldTieFunctions fakeTies = {forAllVisible, forAllTied, cutTies};
        _rwWorldSetTieFunctions(&fakeTies);
        visible.clear();
        tied.clear();
        tiesCut.clear();
        rendered.clear();
        drawn.clear();

        const RwBBox b = box({0, 0, 0}, {30, 30, 30});
        world = RwWorldCreate(&b);
        for (RwWorldSector*& s : sectors)
            s = newSector();
        plant(world, newPlane(rwSECTORPLANEX, 10, 10, sectors[0],
                              newPlane(rwSECTORPLANEX, 20, 20, sectors[1], sectors[2])));
        RwWorldSetSectorRenderCallback(world, recordingRenderer);
        // Cleared once more because plant released the world's first sector after the tie
        // functions were in place.
        tiesCut.clear();

        // Every plane keeps x <= 25 inside the frustum.
        camera = RwCameraCreate();
        // All planes are the same, so only x matters: a sphere of radius 1 at 29 starts at 28 and
        // is out of view, while one at 10 is inside.
        for (RwFrustumPlane& plane : camera->frustumPlanes)
            plane = RwFrustumPlane{{1, 0, 0}, 25, 1, 0, 0, 0};
        RwEngineInstancePtr->curCamera = camera;
        RwEngineInstancePtr->curWorld = world;
        RwEngineInstancePtr->renderFrame = 7;
    }
    void TearDown() override
    {
        // Cleared ahead of the destruction below, so the engine never points at a camera or world
        // that is gone. The base TearDown goes last because all of this needs a running engine.
        RwEngineInstancePtr->curCamera = nullptr;
        RwEngineInstancePtr->curWorld = nullptr;
        RwCameraDestroy(camera);
        RwWorldDestroy(world);
        for (RwAtomic* a : atomics)
            RwAtomicDestroy(a);
        for (RwFrame* f : frames)
            RwFrameDestroy(f);
        Worlds::TearDown();
    }

    void attachPlugins() override
    {
        Worlds::attachPlugins();
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwClumpGlobals), rwID_CLUMPMODULE, RwClumpModuleOpen,
                                    RwClumpModuleClose),
                  0);
    }

    // An atomic of radius 1 at x, drawn into `drawn`, tied to the sectors.
    RwAtomic* atomic(RwReal x, std::vector<RwWorldSector*> in, RwUInt8 flags = 0x05)
    {
        RwFrame* frame = RwFrameCreate();
        const RwV3d at{x, 0, 0};
        RwFrameTranslate(frame, &at, rwCOMBINEREPLACE);
        frames.push_back(frame);
        RwAtomic* a = RwAtomicCreate();
        RwAtomicSetFrame(a, frame);
        RwAtomicSetFlags(a, flags);
        RwAtomicSetRenderCallBack(a, drawAtomic);
        // The sphere is centred on the atomic's own origin; the frame moves it to x.
        a->boundingSphere = RwBoundingSphere{{0, 0, 0}, 1};
        // One behind the engine's 7, so the atomic counts as not yet taken in the current update.
        a->renderFrame = 6;
        atomics.push_back(a);
        for (RwWorldSector* s : in)
            tied.emplace_back(a, s);
        return a;
    }

    std::vector<RwFrame*> frames;
    std::vector<RwAtomic*> atomics;
    RwWorld* world = nullptr;
    RwWorldSector* sectors[3] = {};
    RwCamera* camera = nullptr;
};

TEST_F(WorldRendering, VisibleSectorsRenderInListOrderAndTheirAtomicsOnce)
{
    RwAtomic* across = atomic(10, {sectors[2], sectors[0]});
    RwAtomic* hidden = atomic(5, {sectors[0]}, rwATOMICCOLLISIONTEST);
    RwAtomic* outside = atomic(29, {sectors[2]});
    RwAtomic* inFailed = atomic(15, {sectors[1]});
    // Visible order is the reverse of tree order, so a renderer that walked the tree instead would
    // show up.
    visible = {sectors[2], sectors[1], sectors[0]};
    failingSector = sectors[1];

    EXPECT_EQ(RwWorldRender(world), world);
    // A sector that fails does not end the pass: the last sector in the list is still tried.
    EXPECT_EQ(rendered, visible);
    // `across` is tied to both the first and the last visible sector; its frame stamp, set to 7 at
    // the first, keeps the second from drawing it again.
    EXPECT_EQ(drawn, std::vector<RwAtomic*>{across});
    EXPECT_EQ(across->renderFrame, 7);
    EXPECT_EQ(hidden->renderFrame, 6);
    // Out of view: taken for this update all the same, and not drawn.
    EXPECT_EQ(outside->renderFrame, 7);
    // Its only sector failed to render.
    EXPECT_EQ(inFailed->renderFrame, 6);

    // The same update again draws nothing more; the next one draws again.
    drawn.clear();
    RwWorldRender(world);
    EXPECT_TRUE(drawn.empty());
    RwEngineInstancePtr->renderFrame = 8;
    RwWorldRender(world);
    EXPECT_EQ(drawn, std::vector<RwAtomic*>{across});
}

TEST_F(WorldRendering, DestroyingAWorldCutsEverySectorsTies)
{
    // Only the difference counts, because replacing the created sector may already have run
    // destructors.
    const int destructedBefore = sectorsDestructed;
    RwWorldDestroy(world);
    EXPECT_EQ(tiesCut, (std::vector<RwWorldSector*>{sectors[0], sectors[1], sectors[2]}));
    EXPECT_EQ(sectorsDestructed - destructedBefore, 3);
    const RwBBox b = box({0, 0, 0}, {1, 1, 1});
    // TearDown destroys `world`, so a new one takes the place of the one destroyed here.
    world = RwWorldCreate(&b);
}

} // namespace

// The world's registration ----------------------------------------------------------------

class WorldRegistration : public StartedEngine
{
protected:
    // Uses the real registration, so the order of the modules is the engine's own and not the one
    // set up by hand above.
    void attachPlugins() override { ASSERT_TRUE(RwWorldPluginRegister()); }
};

TEST_F(WorldRegistration, WorldModulesFollowTheLightModuleAndOpenWithTheEngine)
{
    // Engine plugin data is handed out in registration order.
    const RwInt32 light = RwEngineGetPluginOffset(rwID_LIGHTMODULE);
    const RwInt32 sector = RwEngineGetPluginOffset(rwID_WORLDSECTORMODULE);
    const RwInt32 world = RwEngineGetPluginOffset(rwID_WORLDMODULE);
    const RwInt32 binary = RwEngineGetPluginOffset(rwID_BINWORLDMODULE);
    const RwInt32 clump = RwEngineGetPluginOffset(rwID_CLUMPMODULE);
    ASSERT_GE(clump, 0);
    ASSERT_GE(light, 0);
    EXPECT_LT(RwEngineGetPluginOffset(rwID_GEOMETRYMODULE), clump);
    EXPECT_LT(clump, light);
    EXPECT_LT(light, sector);
    // A module without data takes no room, so the next one may start at the same offset; only here
    // is equality allowed.
    EXPECT_LE(sector, world);
    EXPECT_LT(world, binary);
    EXPECT_EQ(_rwWorldSectorModuleOpenCount(), 1);
    EXPECT_EQ(_rwWorldModuleOpenCount(), 1);
    EXPECT_EQ(_rwBinaryWorldModuleOpenCount(), 1);
    const RwBBox b{{1, 1, 1}, {0, 0, 0}};
    RwWorld* created = RwWorldCreate(&b);
    ASSERT_NE(created, nullptr);
    RwWorldDestroy(created);
    RwEngineStop();
    EXPECT_EQ(_rwWorldSectorModuleOpenCount(), 0);
    EXPECT_EQ(_rwWorldModuleOpenCount(), 0);
    EXPECT_EQ(_rwBinaryWorldModuleOpenCount(), 0);
}
}  // namespace rpworld_test
