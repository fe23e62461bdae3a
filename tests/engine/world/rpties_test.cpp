/*
 * Checks the ties that link cameras, atomics and lights to the sectors of a world, and the
 * rights-to-render data that pipelines put into streams. The fixture builds sector trees by hand
 * and moves objects by their frames. A synchronisation of the dirty frames, run directly or inside
 * a camera's begin update, then makes the ties, which the helpers read back from the object's side
 * or the sector's side. The stream tests compare written bytes with hand-made chunks and watch
 * which object a test plugin is handed. Objects made by the helpers go into lists that TearDown
 * empties, so a test that destroys such an object itself must first take it out of its list.
 */
#include "engine/world/rpties.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwpipeline.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rplight.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "engine/world/rpworldstream.h"
#include "tests/support/enginefixture.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/support/chunkbytes.h"
#include "tests/support/engineerrors.h"

namespace rpties_test {

namespace
{
using namespace chunkbytes;

// A plugin of the test's that takes rights to render on every kind of object
// that carries them.
constexpr RwUInt32 takerID = 0x7f3;
// Pairs of object and data in the order the callbacks ran. Emptied when the plugins attach and by
// tests that read several streams, so that indices start at 0 for each read.
std::vector<std::pair<void*, RwUInt32>> rightsTaken;

// One callback serves atomics, worlds, sectors and materials. It stores the bare object pointer,
// so a test tells the kinds apart by comparing addresses.
RwBool takeRights(void* object, RwInt32, RwInt32, RwUInt32 data)
{
    rightsTaken.emplace_back(object, data);
    return 1;
}

// The ids of a registry's plugins in registration order.
std::vector<RwUInt32> idsOf(const RwPluginRegistry* registry)
{
    std::vector<RwUInt32> ids;
    for (const RwPluginRegistryEntry* e = registry->firstRegEntry; e != nullptr;
         e = e->nextRegEntry)
        ids.push_back(e->pluginID);
    return ids;
}

// Gives the first entry with the id, or null when the registry has none.
const RwPluginRegistryEntry* entryOf(const RwPluginRegistry* registry, RwUInt32 id)
{
    for (const RwPluginRegistryEntry* e = registry->firstRegEntry; e != nullptr;
         e = e->nextRegEntry)
        if (e->pluginID == id) return e;
    return nullptr;
}

// Whether `wanted` appears in `ids` in this order (other ids may come between).
bool inOrder(const std::vector<RwUInt32>& ids, const std::vector<RwUInt32>& wanted)
{
    // Each search starts just behind the previous match. With ids {A, B, C}, wanted {A, C} finds A
    // at 0 and then C at 2, so it holds; wanted {C, A} finds C at 2 and has nothing left to search
    // for A.
    auto at = ids.begin();
    for (RwUInt32 id : wanted)
    {
        at = std::find(at, ids.end(), id);
        if (at == ids.end()) return false;
        // Steps past the match, so an id named twice in `wanted` needs two entries in `ids`.
        ++at;
    }
    return true;
}

// Fixture with a started engine that has the world plugin and the test's rights taker attached. It
// owns what its helpers create until TearDown, and `left` and `right` name the sectors of the
// latest split world only.
class Ties : public StartedEngine
{
protected:
    // The world plugin goes first, so its own extensions stand before the taker in every registry;
    // the registration test relies on that order. The taker asks for 0 bytes per object, and each
    // rights callback is set only after the taker is in that registry, because it is looked up by
    // the plugin's id.
    void attachPlugins() override
    {
        rightsTaken.clear();
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_GE(RwAtomicAddPlugin(0, takerID, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwAtomicSetPluginStreamRights(takerID, takeRights), 0);
        ASSERT_GE(RwWorldAddPlugin(0, takerID, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwWorldSetStreamRightsCallBack(takerID, takeRights), 0);
        ASSERT_GE(RwWorldSectorAddPlugin(0, takerID, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwWorldSectorSetStreamRightsCallBack(takerID, takeRights), 0);
        ASSERT_GE(RwMaterialAddPlugin(0, takerID, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwMaterialSetStreamRightsCallBack(takerID, takeRights), 0);
    }

    // Takes things down from user to used: cameras, clumps and lights leave before the worlds they
    // are tied to, pipelines go after the objects that point at them, and the engine comes last.
    void TearDown() override
    {
        for (RwCamera* camera : cameras)
        {
            // Fetched before the destroy, since the camera's memory can't be read afterwards.
            // Camera and frame are destroyed separately.
            RwFrame* frame = RwCameraGetFrame(camera);
            RwCameraDestroy(camera);
            if (frame != nullptr) RwFrameDestroy(frame);
        }
        for (RwClump* clump : clumps)
        {
            // A clump still in a world is linked into that world's list and its atomics are tied
            // to its sectors, so it is taken out while both ends exist.
            if (RwClumpGetWorld(clump) != nullptr)
                RwWorldRemoveClump(RwClumpGetWorld(clump), clump);
            RwClumpDestroy(clump);
        }
        for (RwLight* light : lights)
        {
            // Lights that came into a world through RwWorldAddLight are unlinked in the same way;
            // one that a test has already removed has a null world and skips this.
            if (RwLightGetWorld(light) != nullptr)
                RwWorldRemoveLight(RwLightGetWorld(light), light);
            RwFrame* frame = RwLightGetFrame(light);
            RwLightDestroy(light);
            if (frame != nullptr) RwFrameDestroy(frame);
        }
        for (RwWorld* world : worlds)
            RwWorldDestroy(world);
        // Worlds, materials and atomics hold plain pointers to these pipelines, so nothing may use
        // them by the time they go.
        for (RwPipeline* pipeline : pipelines)
            RwPipelineDestroy(pipeline);
        StartedEngine::TearDown();
    }

    // Worlds -------------------------------------------------------------------------

    static RwBBox box(RwV3d inf, RwV3d sup) { return RwBBox{sup, inf}; }

    // Makes an empty atomic sector as the engine would lay it out. The size comes from the
    // registry, because plugin data lies behind the struct; sizeof(RwWorldSector) would leave the
    // plugins writing past the block.
    static RwWorldSector* newSector()
    {
        RwPluginRegistry* registry = _rwWorldSectorGetRegistry();
        const auto size = static_cast<std::size_t>(registry->sizeOfStruct);
        auto* sector = static_cast<RwWorldSector*>(RwMalloc(size, 0));
        // Clears the struct and the plugin area, so that pointers such as the pipeline start as
        // null and the bounding box as zeros until the world sets it.
        std::memset(sector, 0, size);
        sector->type = rwSECTORATOMIC;
        // An empty list is a ring whose terminator points at itself. The zeros from memset would
        // not be one, and the first walk would follow a null link.
        rwLinkListInitialize(&sector->atomicTies);
        rwLinkListInitialize(&sector->lightTies);
        // Comes last, because the plugins' constructors get a sector whose own fields are already
        // in order.
        RwPluginRegistryInitObject(registry, sector);
        return sector;
    }

    // `value` is where the plane stands, `left` is how far the left region reaches and `right` is
    // where the right region starts. With 6 and 4 the two regions share the strip from 4 to 6;
    // with equal numbers they only meet. The subtrees belong to the plane's world from then on.
    static RwPlaneSector* newPlane(RwInt32 type, RwReal value, RwReal left, RwReal right,
                                   RwSector* l, RwSector* r)
    {
        auto* plane = static_cast<RwPlaneSector*>(RwMalloc(sizeof(RwPlaneSector), 0));
        *plane = RwPlaneSector{};
        plane->type = type;
        plane->value = value;
        plane->leftValue = left;
        plane->rightValue = right;
        plane->leftSubTree = l;
        plane->rightSubTree = r;
        return plane;
    }

    // A created world whose single sector is replaced by the tree; the
    // sectors' regions follow from the box and the planes.
    RwWorld* world(const RwBBox& b, RwSector* root)
    {
        // RwWorldCreate gives the world one atomic sector as its root, which the next lines
        // discard.
        RwWorld* w = RwWorldCreate(&b);
        // First what the old root holds is released, then the block itself; the other way round
        // would read freed memory.
        _rwSectorTreeRelease(w->rootSector);
        RwFree(w->rootSector);
        w->rootSector = root;
        // Has to follow the change of root, as the new sectors' boxes are still zero. A test that
        // wants a box the planes don't give overwrites it after this call.
        _rwWorldSetSectorBoundingBoxes(w);
        worlds.push_back(w);
        return w;
    }

    // x in [0, 20] split once at 10; y and z in [-10, 10].
    RwWorld* splitWorld(RwReal leftValue = 10, RwReal rightValue = 10)
    {
        // Overwrites the fixture's pointers, so a test with two split worlds must save the first
        // pair before it calls this again.
        left = newSector();
        right = newSector();
        return world(box({0, -10, -10}, {20, 10, 10}),
                     newPlane(rwSECTORPLANEX, 10, leftValue, rightValue, left, right));
    }

    // Frames and objects ----------------------------------------------------------------

    // A root frame at pos looking along +x (right (0,0,-1), up (0,1,0)).
    static RwFrame* frameAlongX(RwV3d pos)
    {
        // The three axes form the same handedness as the identity matrix: right x up = (0,0,-1) x
        // (0,1,0) = (1,0,0), which is `at`.
        RwFrame* frame = RwFrameCreate();
        RwMatrix* m = RwFrameGetMatrix(frame);
        m->right = {0, 0, -1};
        m->up = {0, 1, 0};
        m->at = {1, 0, 0};
        m->pos = pos;
        // The elements were written directly, so flags describing the earlier matrix, such as
        // being the identity, would now be untrue and could make the multiplication skip the
        // rotation.
        m->flags = 0;
        // Without the mark the frame would not be in the dirty list, and neither its world matrix
        // nor the objects on it would be brought up to date.
        RwFrameMarkDirty(frame);
        return frame;
    }

    // Sets the position relative to the parent frame instead of adding to it, so calls don't
    // accumulate. The replace mode also drops a rotation the frame had. The translate marks the
    // frame dirty, so callers need only synchronise.
    static void moveTo(RwFrame* frame, RwV3d pos)
    {
        RwFrameTranslate(frame, &pos, rwCOMBINEREPLACE);
    }

    // The camera looks along +x, so its far plane stands at pos.x + farClip: from x = 5 with 30 it
    // is x = 35. It joins no world here; the test does that.
    RwCamera* camera(RwV3d pos, RwReal farClip)
    {
        RwCamera* c = RwCameraCreate();
        RwCameraSetFrame(c, frameAlongX(pos));
        RwCameraSetFarClip(c, farClip);
        cameras.push_back(c);
        return c;
    }

    // A clump on a root frame at the origin with one atomic of the radius per
    // position, each on a child frame there.
    RwClump* clump(const std::vector<RwV3d>& positions, RwReal radius = 1)
    {
        // The atomics get no geometry. Since the root frame stays at the origin, a position given
        // here is also the position in the world until the test moves the root.
        RwClump* c = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(c, root);
        for (const RwV3d& p : positions)
        {
            RwFrame* frame = RwFrameCreate();
            RwFrameAddChild(root, frame);
            moveTo(frame, p);
            RwAtomic* a = RwAtomicCreate();
            RwAtomicSetFrame(a, frame);
            // Written straight into the field, because there is no geometry to take a sphere from.
            // The centre is the frame's own origin, so along x the atomic covers its position plus
            // and minus the radius.
            a->boundingSphere = RwBoundingSphere{{0, 0, 0}, radius};
            RwClumpAddAtomic(c, a);
        }
        clumps.push_back(c);
        return c;
    }

    // The light has its own root frame, unlike one inside a clump, so TearDown destroys the frame
    // too. The radius decides which sectors a local light reaches.
    RwLight* light(RwInt32 type, RwV3d pos, RwReal radius)
    {
        RwLight* l = RwLightCreate(type);
        RwLightSetFrame(l, frameAlongX(pos));
        RwLightSetRadius(l, radius);
        lights.push_back(l);
        return l;
    }

    // Gives the atomics in the clump's list order, which is the reverse of the order in which they
    // were added; tests with several atomics must index with that in mind.
    static std::vector<RwAtomic*> atomicsOf(RwClump* c)
    {
        std::vector<RwAtomic*> out;
        RwClumpForAllAtomics(
            c,
            [](RwAtomic* a, void* data) -> RwAtomic*
            {
                // The lambda captures nothing, so it converts to the plain function pointer the
                // walk wants, and the vector travels through `data`. Returning the atomic keeps
                // the walk going; null would end it.
                static_cast<std::vector<RwAtomic*>*>(data)->push_back(a);
                return a;
            },
            &out);
        return out;
    }

    // The two numbers are all that the rights code takes from this pipeline. It gets no nodes, so
    // it is meant for writing to a stream and not for drawing. A pluginId of 0 means that it
    // carries no rights.
    RwPipeline* pipelineWithRights(RwUInt32 pluginId, std::uintptr_t pluginData)
    {
        RwPipeline* p = RwPipelineCreate();
        p->pluginId = pluginId;
        p->pluginData = pluginData;
        pipelines.push_back(p);
        return p;
    }

    // What the ties hold -----------------------------------------------------------------

    static std::vector<RwWorldSector*> visibleOf(RwCamera* c)
    {
        // Copies the list the camera holds at this moment. It does no search itself, so after a
        // move it shows the old sectors until the camera has been synchronised.
        std::vector<RwWorldSector*> out;
        RwCameraForAllSectorsInFrustum(
            c,
            [](RwWorldSector* s, void* data) -> RwWorldSector*
            {
                static_cast<std::vector<RwWorldSector*>*>(data)->push_back(s);
                return s;
            },
            &out);
        return out;
    }

    // Walks the ties from the object's side, for atomics and lights alike. New ties go to the
    // front, so the sector reached last comes first.
    static std::vector<RwWorldSector*> sectorsOf(RwLinkList* ties)
    {
        std::vector<RwWorldSector*> out;
        // The link sits inside the tie, so rwLLLinkGetData steps back from the `objectLink` member
        // to the start of its RwSectorTie. Naming another link member there would give a wrong
        // address.
        for (RwLLLink* link = rwLinkListGetFirstLLLink(ties); link != rwLinkListGetTerminator(ties);
             link = link->next)
            out.push_back(rwLLLinkGetData(link, RwSectorTie, objectLink)->sector);
        return out;
    }

    // The same ties seen from the sector's side. Checking both sides shows that a tie was put
    // into, or cut from, both of its lists.
    static std::vector<RwAtomic*> atomicsIn(RwWorldSector* sector)
    {
        std::vector<RwAtomic*> out;
        RwWorldSectorForAllAtomics(
            sector,
            [](RwAtomic* a, void* data) -> RwAtomic*
            {
                static_cast<std::vector<RwAtomic*>*>(data)->push_back(a);
                return a;
            },
            &out);
        return out;
    }

    // Lists the lights whose ties hang on this sector. Ambient and directional lights don't
    // appear, as they get no ties.
    static std::vector<RwLight*> lightsIn(RwWorldSector* sector)
    {
        std::vector<RwLight*> out;
        RwWorldSectorForAllLights(
            sector,
            [](RwLight* l, void* data) -> RwLight*
            {
                static_cast<std::vector<RwLight*>*>(data)->push_back(l);
                return l;
            },
            &out);
        return out;
    }

    // What TearDown has to destroy. An object destroyed by a test must not stay in here, or it
    // would be destroyed twice.
    std::vector<RwCamera*> cameras;
    std::vector<RwClump*> clumps;
    std::vector<RwLight*> lights;
    std::vector<RwWorld*> worlds;
    std::vector<RwPipeline*> pipelines;
    RwWorldSector* left = nullptr;
    RwWorldSector* right = nullptr;
};

// Registration ---------------------------------------------------------------------------

TEST_F(Ties, AttachAfterTheWorldModulesInTheirOrder)
{
    EXPECT_TRUE(
        inOrder(idsOf(_rwEngineGetRegistry()), {rwID_WORLDSECTORMODULE, rwID_WORLDMODULE,
                                                rwID_BINWORLDMODULE, rwID_WORLDOBJTIESMODULE}));
    // One engine start gives one open; the last test checks that the stop brings the count back to
    // 0.
    EXPECT_EQ(_rwWorldTiesModuleOpenCount(), 1);
    // The extensions come before the clump extension of cameras and lights.
    ASSERT_GE(RwCameraGetPluginOffset(rwID_WORLDOBJTIESMODULE), 0);
    // Plugin offsets grow in the order of registration, so the smaller offset shows that the ties
    // were attached earlier.
    EXPECT_LT(RwCameraGetPluginOffset(rwID_WORLDOBJTIESMODULE),
              RwCameraGetPluginOffset(rwID_CLUMPEXTENSION));
    EXPECT_TRUE(
        inOrder(idsOf(_rwLightGetRegistry()), {rwID_WORLDOBJTIESMODULE, rwID_CLUMPEXTENSION}));
    EXPECT_TRUE(inOrder(idsOf(_rwAtomicGetRegistry()),
                        {rwID_WORLDOBJTIESMODULE, rwID_RIGHTTORENDER, takerID}));
    EXPECT_TRUE(inOrder(idsOf(_rwClumpGetRegistry()), {rwID_WORLDOBJTIESMODULE}));
    EXPECT_TRUE(
        inOrder(idsOf(_rwGeometryGetRegistry()), {rwID_BINMESHPLUGIN, rwID_NATIVEDATAPLUGIN}));
    EXPECT_TRUE(inOrder(idsOf(_rwWorldSectorGetRegistry()),
                        {rwID_BINMESHPLUGIN, rwID_NATIVEDATAPLUGIN, rwID_RIGHTTORENDER}));
    EXPECT_TRUE(inOrder(idsOf(_rwWorldGetRegistry()), {rwID_RIGHTTORENDER}));
    EXPECT_TRUE(inOrder(idsOf(_rwMaterialGetRegistry()), {rwID_RIGHTTORENDER}));

    // Native data holds its place only: its payload needs the device's
    // pipelines, which are not there to read or write it.
    for (const RwPluginRegistry* r : {_rwGeometryGetRegistry(), _rwWorldSectorGetRegistry()})
    {
        const RwPluginRegistryEntry* native = entryOf(r, rwID_NATIVEDATAPLUGIN);
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(native->size, 0);
        EXPECT_EQ(native->readCB, nullptr);
        EXPECT_EQ(native->writeCB, nullptr);
        EXPECT_EQ(native->getSizeCB, nullptr);
        // The mesh plugin takes no room in the object either, but unlike native data it has a
        // reader for its sub-chunk.
        EXPECT_EQ(entryOf(r, rwID_BINMESHPLUGIN)->size, 0);
        EXPECT_NE(entryOf(r, rwID_BINMESHPLUGIN)->readCB, nullptr);
    }
    // The module's open starts the render-frame count.
    EXPECT_EQ(RwEngineInstancePtr->renderFrame, 1);
}

// The ties put themselves between an object and its functions: the extension keeps the original
// pointer, and the object's own slot holds a wrapper. Each pair of checks looks at both places,
// since a wrapper that lost the original could not pass the call on.
TEST_F(Ties, NewObjectsAreInNoWorldAndWrapTheirOwnFunctions)
{
    RwCamera* c = RwCameraCreate();
    RwCameraTiesExtension* ext = _rwCameraGetTiesExtension(c);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->world, nullptr);
    EXPECT_EQ(ext->count, 0);
    EXPECT_EQ(ext->beginUpdate, RwCameraBeginUpdateDefault);
    EXPECT_EQ(ext->endUpdate, RwCameraEndUpdateDefault);
    EXPECT_EQ(ext->sync, RwCameraSync);
    EXPECT_NE(c->beginUpdate, RwCameraBeginUpdateDefault);
    EXPECT_NE(c->object.sync, RwCameraSync);
    RwCameraDestroy(c);

    // A new atomic is stamped with the count before the current one, in 16 bits: 0 - 1 gives
    // 0xffff. So its stamp differs from the current count and it can be drawn in the running
    // update.
    RwEngineInstancePtr->renderFrame = 0;
    RwAtomic* a = RwAtomicCreate();
    EXPECT_EQ(a->renderFrame, 0xffff);
    EXPECT_EQ(RwAtomicGetWorld(a), nullptr);
    EXPECT_EQ(_rwAtomicGetTiesExtension(a)->sync, RwAtomicDefaultSyncCallback);
    EXPECT_NE(a->object.sync, RwAtomicDefaultSyncCallback);
    RwAtomicDestroy(a);

    RwLight* l = RwLightCreate(rwLIGHTPOINT);
    EXPECT_EQ(RwLightGetWorld(l), nullptr);
    EXPECT_EQ(_rwLightGetTiesExtension(l)->sync, RwLightSync);
    RwLightDestroy(l);
}

// Cameras ----------------------------------------------------------------------------------

TEST_F(Ties, CameraFindsItsVisibleSectorsBackToFrontOrFrontToBack)
{
    // The camera at x = 5 with a far clip of 30 sees up to x = 35, past the world's end at 20, so
    // both sectors are visible and only their order is in question.
    RwWorld* w = splitWorld();
    // On the left of the split, seeing into both sectors.
    RwCamera* c = camera({5, 0, 0}, 30);
    ASSERT_EQ(RwWorldAddCamera(w, c), w);
    EXPECT_EQ(RwCameraGetWorld(c), w);

    // Cleared so that the hint found below must come from this begin update.
    testdriver::log.standardCalls.clear();
    const RwUInt16 frameBefore = RwEngineInstancePtr->renderFrame;
    // The begin update synchronises the dirty frames first, which is when the camera walks the
    // tree; that is why no separate synchronisation is needed here.
    ASSERT_EQ(RwCameraBeginUpdate(c), c);
    EXPECT_EQ(RwEngineInstancePtr->curWorld, w);
    EXPECT_EQ(RwEngineInstancePtr->curCamera, c);
    EXPECT_EQ(RwEngineInstancePtr->renderFrame, static_cast<RwUInt16>(frameBefore + 1));
    // Back to front: the far side of the split first.
    EXPECT_EQ(visibleOf(c), (std::vector<RwWorldSector*>{right, left}));
    // The order hint went to the device.
    const auto& calls = testdriver::log.standardCalls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), rwSTDFUNCHINTRENDERF2B), calls.end());
    ASSERT_EQ(RwCameraEndUpdate(c), c);
    EXPECT_EQ(RwEngineInstancePtr->curWorld, nullptr);

    // Front to back once the frame moves again.
    w->renderOrder = rwRENDERORDERFRONT2BACK;
    // The order is used while the tree is walked, and the walk runs in the camera's sync. Marking
    // the frame makes that happen again, so the new order shows in the list.
    RwFrameMarkDirty(RwCameraGetFrame(c));
    RwCameraBeginUpdate(c);
    EXPECT_EQ(visibleOf(c), (std::vector<RwWorldSector*>{left, right}));
    RwCameraEndUpdate(c);

    // From the right side, looking back along -x, the far side is the left.
    w->renderOrder = rwRENDERORDERBACK2FRONT;
    // The camera moves to x = 15 and turns round, again with right x up = at. The result is the
    // same list as front to back from the left side, because left is now the far one.
    RwMatrix* m = RwFrameGetMatrix(RwCameraGetFrame(c));
    m->right = {0, 0, 1};
    m->at = {-1, 0, 0};
    m->pos = {15, 0, 0};
    RwFrameMarkDirty(RwCameraGetFrame(c));
    RwCameraBeginUpdate(c);
    EXPECT_EQ(visibleOf(c), (std::vector<RwWorldSector*>{left, right}));
    RwCameraEndUpdate(c);

    // Out of the world: an empty list, and removing again gives 0.
    EXPECT_EQ(RwWorldRemoveCamera(w, c), w);
    EXPECT_EQ(RwCameraGetWorld(c), nullptr);
    EXPECT_TRUE(visibleOf(c).empty());
    EXPECT_EQ(RwWorldRemoveCamera(w, c), nullptr);
    // An update without a world is still allowed: it leaves the current world null and finds no
    // sectors.
    RwFrameMarkDirty(RwCameraGetFrame(c));
    RwCameraBeginUpdate(c);
    EXPECT_EQ(RwEngineInstancePtr->curWorld, nullptr);
    EXPECT_TRUE(visibleOf(c).empty());
    RwCameraEndUpdate(c);
}

TEST_F(Ties, SectorsOutsideAFrustumPlaneAreLeftOutAndOnesOnItKept)
{
    // x split at 10; its left side split in y at 20, its right side in x at
    // 35 with the right sector's region starting exactly at the far plane.
    RwWorldSector* lowNear = newSector();  // x [0, 10], y [-40, 20]
    RwWorldSector* highNear = newSector(); // x [0, 10], y [20, 40]: above the frustum
    RwWorldSector* middle = newSector();   // x [10, 35]
    RwWorldSector* far = newSector();      // x [35, 40]
    RwWorld* w = world(box({0, -40, -40}, {40, 40, 40}),
                       newPlane(rwSECTORPLANEX, 10, 10, 10,
                                newPlane(rwSECTORPLANEY, 20, 20, 20, lowNear, highNear),
                                newPlane(rwSECTORPLANEX, 35, 35, 34.5f, middle, far)));
    // Overwrites the 34.5 that the plane gave. The planes decide whether the walk gets to a sector
    // and the box decides whether it is kept, so this isolates the second test: a box starting
    // exactly on the far plane still counts as inside.
    far->boundingBox.inf.x = 35;         // the walk reaches it from 34.5; its box starts at 35
    RwCamera* c = camera({5, 0, 0}, 30); // the far plane is x = 35
    RwWorldAddCamera(w, c);
    RwCameraBeginUpdate(c);
    EXPECT_EQ(visibleOf(c), (std::vector<RwWorldSector*>{far, middle, lowNear}));
    RwCameraEndUpdate(c);

    // Reverses the order as well, so the expected list starts with the near side: `lowNear`, then
    // `middle`, with `far` dropped because 35.5 lies beyond 35.
    w->renderOrder = rwRENDERORDERFRONT2BACK;
    far->boundingBox.inf.x = 35.5f; // now beyond the far plane
    RwFrameMarkDirty(RwCameraGetFrame(c));
    RwCameraBeginUpdate(c);
    EXPECT_EQ(visibleOf(c), (std::vector<RwWorldSector*>{lowNear, middle}));
    RwCameraEndUpdate(c);
    RwWorldRemoveCamera(w, c);
}

TEST_F(Ties, ManyVisibleSectorsGrowTheListAndAWalkCanStop)
{
    // 64 sectors side by side along x, split in a balanced tree.
    std::vector<RwWorldSector*> sectors(64);
    for (RwWorldSector*& s : sectors)
        s = newSector();
    struct Build
    {
        static RwSector* of(std::vector<RwWorldSector*>& s, int first, int count)
        {
            // A range of one is a leaf. Otherwise the split falls between the halves: first 0 and
            // count 64 split at x = 32, and first 6 and count 2 split at 7, so sector i covers x
            // from i to i + 1.
            if (count == 1) return s[static_cast<std::size_t>(first)];
            const int half = count / 2;
            const auto split = static_cast<RwReal>(first + half);
            return newPlane(rwSECTORPLANEX, split, split, split, of(s, first, half),
                            of(s, first + half, count - half));
        }
    };
    RwWorld* w = world(box({0, -1, -1}, {64, 1, 1}), Build::of(sectors, 0, 64));
    w->renderOrder = rwRENDERORDERFRONT2BACK;
    // The camera stands outside the world's box at x = -1 and sees to x = 99, so it has all 64
    // sectors before it. Front to back is then the same as index order, and the list can be
    // compared with `sectors` directly.
    RwCamera* c = camera({-1, 0, 0}, 100);
    RwWorldAddCamera(w, c);
    RwCameraBeginUpdate(c);
    EXPECT_EQ(visibleOf(c), sectors);
    // The list has room for more than the 64 sectors found, so the capacity must not be taken for
    // the count.
    EXPECT_EQ(_rwCameraGetTiesExtension(c)->capacity, 100);
    // The callback counts its calls and returns null at the third, so the walk must end with 3
    // although 64 sectors are listed.
    int seen = 0;
    RwCameraForAllSectorsInFrustum(
        c,
        [](RwWorldSector* s, void* data) -> RwWorldSector*
        { return ++*static_cast<int*>(data) == 3 ? nullptr : s; },
        &seen);
    EXPECT_EQ(seen, 3);
    RwCameraEndUpdate(c);
    RwWorldRemoveCamera(w, c);
}

TEST_F(Ties, RenderFrameCountWrapsAtSixteenBits)
{
    RwWorld* w = splitWorld();
    RwCamera* c = camera({5, 0, 0}, 30);
    RwWorldAddCamera(w, c);
    // The largest 16-bit value: the next begin update adds 1 and gets 0, which counts as a normal
    // frame number.
    RwEngineInstancePtr->renderFrame = 0xffff;
    RwCameraBeginUpdate(c);
    EXPECT_EQ(RwEngineInstancePtr->renderFrame, 0);
    RwCameraEndUpdate(c);
    RwWorldRemoveCamera(w, c);
}

// Atomics -----------------------------------------------------------------------------------

TEST_F(Ties, AtomicMovingBetweenSectorsIsTiedAgainAtItsFramesSync)
{
    // Traces one atomic of radius 1. At x = 10 it covers 9 to 11 and lies in both sectors; at 5 it
    // covers 4 to 6 and lies in the left one only.
    RwWorld* w = splitWorld();
    RwClump* c = clump({{10, 0, 0}});
    RwAtomic* a = atomicsOf(c)[0];
    ASSERT_EQ(RwWorldAddClump(w, c), w);
    EXPECT_EQ(RwAtomicGetWorld(a), w);
    EXPECT_TRUE(rwLinkListEmpty(&a->sectorTies)); // until the next synchronisation

    // Adding the clump only marks its root frame dirty. The ties come from this call, which runs
    // the sync of the objects on dirty frames.
    RwFrameSyncDirtyList();
    // Across the split: both sectors, the last reached first.
    EXPECT_EQ(sectorsOf(&a->sectorTies), (std::vector<RwWorldSector*>{right, left}));
    EXPECT_EQ(atomicsIn(left), std::vector<RwAtomic*>{a});
    EXPECT_EQ(atomicsIn(right), std::vector<RwAtomic*>{a});

    // The old ties are cut before new ones are made; otherwise the right sector would still list
    // the atomic.
    moveTo(RwAtomicGetFrame(a), {5, 0, 0});
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&a->sectorTies), std::vector<RwWorldSector*>{left});
    EXPECT_TRUE(atomicsIn(right).empty());

    // Moving the clump's frame moves the atomic with it.
    moveTo(RwClumpGetFrame(c), {10, 0, 0});
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&a->sectorTies), std::vector<RwWorldSector*>{right});
    EXPECT_TRUE(atomicsIn(left).empty());
    EXPECT_EQ(atomicsIn(right), std::vector<RwAtomic*>{a});

    // A sphere touching the split only at a point does not reach over it.
    moveTo(RwClumpGetFrame(c), {0, 0, 0});
    moveTo(RwAtomicGetFrame(a), {11, 0, 0});
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&a->sectorTies), std::vector<RwWorldSector*>{right});
}

TEST_F(Ties, PointOnTheSplitIsTiedToOneSector)
{
    // A sphere of radius 0 at the split covers 10 to 10 and has extent on neither side. It must
    // still get a tie, or nothing could find it through the sectors; it goes to the left.
    RwWorld* w = splitWorld();
    RwClump* c = clump({{10, 0, 0}}, 0.0f);
    RwAtomic* a = atomicsOf(c)[0];
    RwWorldAddClump(w, c);
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&a->sectorTies), std::vector<RwWorldSector*>{left});
}

TEST_F(Ties, AtomicInOverlappingSectorsIsTiedToBoth)
{
    // The left region reaches to 6 and the right one starts at 4. The sphere from 4.5 to 5.5 lies
    // wholly in the shared strip, so it needs a tie to each.
    RwWorld* w = splitWorld(6, 4);
    RwClump* c = clump({{5, 0, 0}}, 0.5f);
    RwAtomic* a = atomicsOf(c)[0];
    RwWorldAddClump(w, c);
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&a->sectorTies), (std::vector<RwWorldSector*>{right, left}));
}

TEST_F(Ties, DestroyedAtomicsAndWorldsCutTheirTies)
{
    // Ties can lose either end first. The atomic's destroy has to clear it out of the sector's
    // list, and the world's destroy has to clear its sectors out of the atomic's list.
    RwWorld* w = splitWorld();
    RwClump* c = clump({{10, 0, 0}, {15, 0, 0}});
    RwWorldAddClump(w, c);
    RwFrameSyncDirtyList();
    std::vector<RwAtomic*> atomics = atomicsOf(c);
    ASSERT_EQ(atomics.size(), 2u);
    EXPECT_EQ(atomicsIn(right).size(), 2u);

    RwAtomicDestroy(atomics[0]); // the one at 15 (atomics come in the reverse of adding)
    EXPECT_EQ(atomicsIn(right), std::vector<RwAtomic*>{atomics[1]});

    // The world is destroyed here by hand, so TearDown must no longer have it.
    worlds.clear();
    RwWorldDestroy(w);
    EXPECT_TRUE(rwLinkListEmpty(&atomics[1]->sectorTies));
    // The clump still names the world; the game removes it first, and the
    // test's clean-up must not touch the freed world.
    _rwClumpGetTiesExtension(c)->world = nullptr;
    // This link was part of the clump list inside the freed world; unlinking the clump later would
    // write to that memory.
    rwLLLinkInitialize(&c->inWorldLink);
    _rwAtomicGetTiesExtension(atomics[1])->world = nullptr;
}

// Clumps ------------------------------------------------------------------------------------

TEST_F(Ties, ClumpJoinsAndLeavesAWorldWithItsAtomicsLightsAndCameras)
{
    // The atomics cover 9 to 11 and 4 to 6, so two are expected on the left and one on the right.
    // The light at 15 with radius 1 covers 14 to 16 and is on the right only.
    RwWorld* w = splitWorld();
    RwClump* c = clump({{10, 0, 0}, {5, 0, 0}});
    RwLight* point = RwLightCreate(rwLIGHTPOINT);
    RwLightSetRadius(point, 1);
    RwFrame* lightFrame = RwFrameCreate();
    RwFrameAddChild(RwClumpGetFrame(c), lightFrame);
    moveTo(lightFrame, {15, 0, 0});
    RwLightSetFrame(point, lightFrame);
    RwClumpAddLight(c, point);
    RwLight* ambient = RwLightCreate(rwLIGHTAMBIENT);
    // The ambient light has no frame, which shows that joining a world does not depend on one.
    RwClumpAddLight(c, ambient);
    RwCamera* cam = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwFrameAddChild(RwClumpGetFrame(c), cameraFrame);
    RwCameraSetFrame(cam, cameraFrame);
    RwClumpAddCamera(c, cam);

    // A count other than 0, so that the check for a passStamp of 0 can't succeed just because the
    // two numbers agree.
    RwEngineInstancePtr->renderFrame = 9;
    ASSERT_EQ(RwWorldAddClump(w, c), w);
    EXPECT_EQ(RwClumpGetWorld(c), w);
    EXPECT_EQ(w->numClumpsInWorld, 1);
    EXPECT_EQ(rwLinkListGetFirstLLLink(&w->clumpList), &c->inWorldLink);
    EXPECT_EQ(_rwClumpGetTiesExtension(c)->passStamp, 0u);
    for (RwAtomic* a : atomicsOf(c))
        EXPECT_EQ(RwAtomicGetWorld(a), w);
    EXPECT_EQ(RwLightGetWorld(point), w);
    EXPECT_EQ(rwLinkListGetFirstLLLink(&w->localLights), &point->inWorldLink);
    EXPECT_EQ(rwLinkListGetFirstLLLink(&w->globalLights), &ambient->inWorldLink);
    EXPECT_EQ(RwCameraGetWorld(cam), w);
    // The dirty mark is what makes the next synchronisation tie the clump's objects to the new
    // world.
    EXPECT_TRUE(RwFrameIsDirty(RwClumpGetFrame(c)));

    RwFrameSyncDirtyList();
    EXPECT_EQ(atomicsIn(left).size(), 2u);
    EXPECT_EQ(atomicsIn(right).size(), 1u);
    EXPECT_EQ(lightsIn(right), std::vector<RwLight*>{point});
    EXPECT_TRUE(lightsIn(left).empty());
    EXPECT_FALSE(visibleOf(cam).empty());

    // The world's cursor moves on when it points at the clump that leaves.
    RwClump* other = clump({{15, 0, 0}});
    RwWorldAddClump(w, other);
    EXPECT_EQ(w->numClumpsInWorld, 2);
    // Removing a clump clears its link. A cursor left on it would lead the next step to a null
    // link, so the world has to move it first.
    w->clumpCursor = &other->inWorldLink;
    ASSERT_EQ(RwWorldRemoveClump(w, other), w);
    EXPECT_EQ(w->clumpCursor, &c->inWorldLink);
    EXPECT_EQ(other->inWorldLink.next, nullptr);

    // Removal cuts the ties at once and does not wait for a synchronisation, unlike adding. So the
    // sectors can be checked straight away.
    ASSERT_EQ(RwWorldRemoveClump(w, c), w);
    EXPECT_EQ(w->numClumpsInWorld, 0);
    EXPECT_TRUE(rwLinkListEmpty(&w->clumpList));
    EXPECT_EQ(c->inWorldLink.next, nullptr);
    EXPECT_EQ(c->inWorldLink.prev, nullptr);
    EXPECT_EQ(RwClumpGetWorld(c), nullptr);
    for (RwAtomic* a : atomicsOf(c))
    {
        EXPECT_EQ(RwAtomicGetWorld(a), nullptr);
        EXPECT_TRUE(rwLinkListEmpty(&a->sectorTies));
    }
    EXPECT_TRUE(atomicsIn(left).empty());
    EXPECT_TRUE(atomicsIn(right).empty());
    EXPECT_TRUE(lightsIn(right).empty());
    EXPECT_EQ(RwLightGetWorld(point), nullptr);
    EXPECT_EQ(point->inWorldLink.next, nullptr);
    EXPECT_EQ(point->inWorldLink.prev, nullptr);
    EXPECT_EQ(ambient->inWorldLink.next, nullptr);
    EXPECT_TRUE(rwLinkListEmpty(&w->localLights));
    EXPECT_TRUE(rwLinkListEmpty(&w->globalLights));
    EXPECT_EQ(RwCameraGetWorld(cam), nullptr);
    EXPECT_TRUE(visibleOf(cam).empty());

    // A second removal is the caller's mistake.
    takeError();
    EXPECT_EQ(RwWorldRemoveClump(w, c), nullptr);
    const RwError e = takeError();
    EXPECT_EQ(e.pluginID, rwWORLDERRORPLUGINID);
    EXPECT_EQ(e.errorCode, rwERRWORLDCLUMPNOTINWORLD);

    // Out of its world the clump is destroyed with its lights and camera.
    clumps.erase(std::find(clumps.begin(), clumps.end(), c));
    EXPECT_EQ(RwClumpDestroy(c), 1);
}

TEST_F(Ties, CloneOfAClumpInAWorldIsInTheSameWorldAndTiedAtTheNextSync)
{
    // The clone's frames copy the place of the original, so its atomic also covers 9 to 11 and
    // needs both sectors. Each sector then lists two atomics.
    RwWorld* w = splitWorld();
    RwClump* c = clump({{10, 0, 0}});
    RwWorldAddClump(w, c);
    RwFrameSyncDirtyList();
    RwClump* clone = RwClumpClone(c);
    ASSERT_NE(clone, nullptr);
    clumps.push_back(clone);
    EXPECT_EQ(RwClumpGetWorld(clone), w);
    EXPECT_EQ(w->numClumpsInWorld, 2);
    RwAtomic* copy = atomicsOf(clone)[0];
    EXPECT_EQ(RwAtomicGetWorld(copy), w);
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&copy->sectorTies), (std::vector<RwWorldSector*>{right, left}));
    EXPECT_EQ(atomicsIn(left).size(), 2u);
}

TEST_F(Ties, ClumpAddedAgainLeavesItsFormerWorldFirst)
{
    RwWorld* first = splitWorld();
    // The next splitWorld overwrites `left`, so the first world's sector is kept under its own
    // name.
    RwWorldSector* firstLeft = left;
    RwWorld* second = splitWorld();
    RwClump* c = clump({{5, 0, 0}});
    RwWorldAddClump(first, c);
    RwFrameSyncDirtyList();
    EXPECT_EQ(atomicsIn(firstLeft).size(), 1u);
    // There is no removal in between: adding has to take the clump out of the first world itself,
    // count and ties included, or it would stand in two lists with one link.
    RwWorldAddClump(second, c);
    EXPECT_EQ(first->numClumpsInWorld, 0);
    EXPECT_TRUE(atomicsIn(firstLeft).empty());
    EXPECT_EQ(second->numClumpsInWorld, 1);
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&atomicsOf(c)[0]->sectorTies), std::vector<RwWorldSector*>{left});
}

// Lights -------------------------------------------------------------------------------------

TEST_F(Ties, LocalLightsAreTiedToTheSectorsTheirRadiusReaches)
{
    // With radius 2 at x = 5 the light covers 3 to 7, left only. Radius 6 covers -1 to 11 and
    // passes the split; moved to 17 it covers 11 to 23, right only.
    RwWorld* w = splitWorld();
    RwLight* point = light(rwLIGHTPOINT, {5, 0, 0}, 2);
    ASSERT_EQ(RwWorldAddLight(w, point), w);
    EXPECT_EQ(RwLightGetWorld(point), w);
    EXPECT_EQ(rwLinkListGetFirstLLLink(&w->localLights), &point->inWorldLink);
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&point->sectorTies), std::vector<RwWorldSector*>{left});
    EXPECT_EQ(lightsIn(left), std::vector<RwLight*>{point});

    // A larger radius reaches over the split at the next synchronisation.
    RwLightSetRadius(point, 6);
    // The test marks the frame by hand after changing the radius, since the ties are only made
    // anew when the frame is synchronised.
    RwFrameMarkDirty(RwLightGetFrame(point));
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&point->sectorTies), (std::vector<RwWorldSector*>{right, left}));
    EXPECT_EQ(lightsIn(right), std::vector<RwLight*>{point});

    moveTo(RwLightGetFrame(point), {17, 0, 0});
    RwFrameSyncDirtyList();
    EXPECT_EQ(sectorsOf(&point->sectorTies), std::vector<RwWorldSector*>{right});
    EXPECT_TRUE(lightsIn(left).empty());

    // Spot lights are local too; ambient and directional lights are global
    // and get no ties.
    RwLight* spot = light(rwLIGHTSPOT, {3, 0, 0}, 1);
    // The radius of 100 would reach both sectors, so the missing ties show that the kind of light
    // decides and not its reach.
    RwLight* ambient = light(rwLIGHTAMBIENT, {3, 0, 0}, 100);
    RwLight* directional = light(rwLIGHTDIRECTIONAL, {3, 0, 0}, 100);
    RwWorldAddLight(w, spot);
    RwWorldAddLight(w, ambient);
    RwWorldAddLight(w, directional);
    RwFrameSyncDirtyList();
    EXPECT_EQ(lightsIn(left), std::vector<RwLight*>{spot});
    EXPECT_TRUE(rwLinkListEmpty(&ambient->sectorTies));
    EXPECT_TRUE(rwLinkListEmpty(&directional->sectorTies));
    // Lights are put at the front of their list, so the directional light, added last, comes
    // first.
    EXPECT_EQ(rwLinkListGetFirstLLLink(&w->globalLights), &directional->inWorldLink);
    EXPECT_EQ(rwLinkListGetLastLLLink(&w->globalLights), &ambient->inWorldLink);

    // Removal cuts the ties immediately. Only the light's own link is taken out, so the spot light
    // is left as the first local one.
    ASSERT_EQ(RwWorldRemoveLight(w, point), w);
    EXPECT_EQ(RwLightGetWorld(point), nullptr);
    EXPECT_TRUE(rwLinkListEmpty(&point->sectorTies));
    EXPECT_TRUE(lightsIn(right).empty());
    EXPECT_EQ(point->inWorldLink.next, nullptr);
    EXPECT_EQ(point->inWorldLink.prev, nullptr);
    EXPECT_EQ(rwLinkListGetFirstLLLink(&w->localLights), &spot->inWorldLink);
    // A light in no world is left as it is.
    EXPECT_EQ(RwWorldRemoveLight(w, point), w);
    // Synchronising a light out of its world makes no ties.
    RwFrameMarkDirty(RwLightGetFrame(point));
    RwFrameSyncDirtyList();
    EXPECT_TRUE(rwLinkListEmpty(&point->sectorTies));
}

// Stands in for a wrapped sync that fails; null is the failure value.
RwFrameObject* failingSync(RwFrameObject*)
{
    return nullptr;
}

// The ties' wrapper calls the stored sync first and goes on only if that succeeds. The light's
// frame moves to 15, but the tie stays on the left, so a failed sync leaves a complete older state
// instead of none.
TEST_F(Ties, LightWhoseOwnSyncFailsKeepsItsTies)
{
    RwWorld* w = splitWorld();
    RwLight* point = light(rwLIGHTPOINT, {5, 0, 0}, 2);
    RwWorldAddLight(w, point);
    RwFrameSyncDirtyList();
    _rwLightGetTiesExtension(point)->sync = failingSync;
    takeError();
    moveTo(RwLightGetFrame(point), {15, 0, 0});
    RwFrameSyncDirtyList();
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRNULLARG));
    EXPECT_EQ(sectorsOf(&point->sectorTies), std::vector<RwWorldSector*>{left});
    // Put back so that a synchronisation during the clean-up runs the real function again.
    _rwLightGetTiesExtension(point)->sync = RwLightSync;
}

// Rendering --------------------------------------------------------------------------------

std::vector<void*> drawn;

// Node body that draws nothing and notes the object its pipeline was run for; here those are
// atomics. The nonzero return lets the pipeline finish successfully.
RwInt32 recordDraw(RwPipelineNode*, const RwPipelineNodeParam* params)
{
    drawn.push_back(params->dataParam);
    return 1;
}

// Filled by a lambda called on the spot, so every member not named stays zero. It must outlive the
// pipelines built from it, hence the namespace scope.
RwNodeDefinition recordingNode = []
{
    RwNodeDefinition def{};
    def.name = "record.csl";
    def.nodeBody = recordDraw;
    return def;
}();

TEST_F(Ties, WorldRenderDrawsEachTiedAtomicOncePerCameraUpdate)
{
    // The atomic at x = 10 hangs on both visible sectors and is met twice in one walk. Drawing it
    // sets its renderFrame to the engine's count, and an atomic whose stamp equals the count is
    // passed over.
    RwWorld* w = splitWorld();
    RwPipeline* recording = RwPipelineLock(RwPipelineCreate());
    // The pipeline may only be edited between lock and unlock. The last null ends the variable
    // list of node definitions.
    RwPipelineAddFragment(recording, nullptr, &recordingNode,
                          static_cast<RwNodeDefinition*>(nullptr));
    RwPipelineUnlock(recording);
    pipelines.push_back(recording);

    RwClump* c = clump({{10, 0, 0}, {5, 0, 0}, {15, 0, 0}});
    std::vector<RwAtomic*> atomics = atomicsOf(c);
    for (RwAtomic* a : atomics)
        RwAtomicSetPipeline(a, recording);
    // An atomic without the render flag is never drawn by the world.
    RwClump* hidden = clump({{5, 0, 0}});
    // Replaces the whole flag set, so the render bit is off although the atomic is tied to a
    // visible sector.
    RwAtomicSetFlags(atomicsOf(hidden)[0], rwATOMICCOLLISIONTEST);
    RwAtomicSetPipeline(atomicsOf(hidden)[0], recording);
    RwWorldAddClump(w, c);
    RwWorldAddClump(w, hidden);
    RwCamera* cam = camera({1, 0, 0}, 30);
    RwWorldAddCamera(w, cam);

    // The second round shows that the stamp holds for one update only: the next begin update
    // raises the count, and the atomics are drawn again.
    for (int update = 0; update < 2; ++update)
    {
        drawn.clear();
        ASSERT_EQ(RwCameraBeginUpdate(cam), cam);
        ASSERT_EQ(visibleOf(cam), (std::vector<RwWorldSector*>{right, left}));
        EXPECT_EQ(RwWorldRender(w), w);
        // Twice in one update: nothing is drawn the second time.
        EXPECT_EQ(RwWorldRender(w), w);
        RwCameraEndUpdate(cam);
        std::vector<void*> expected(atomics.begin(), atomics.end());
        std::vector<void*> got = drawn;
        // Sorted by address because the test is about which atomics are drawn and how often. A
        // double draw would still show as a longer list.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "update " << update;
        for (RwAtomic* a : atomics)
            EXPECT_EQ(a->renderFrame, RwEngineInstancePtr->renderFrame);
    }
    RwWorldRemoveCamera(w, cam);
}

// Rights to render -----------------------------------------------------------------------------

Bytes words(std::initializer_list<RwUInt32> values)
{
    Bytes b;
    for (RwUInt32 v : values)
        put32(b, v);
    return b;
}

// The rights sub-chunk of a pipeline of plugin 0x1234 with data 0xabcd.
const Bytes rightsSubChunk = {
    0x1f, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // 0x1f (8)
    0x34, 0x12, 0x00, 0x00, 0xcd, 0xab, 0x00, 0x00,                         // id, data
};

bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// Runs a writer on a growing memory stream and returns the bytes, or none when the writer failed,
// so a failure can't pass for partial output.
template <typename Write> Bytes written(Write&& write)
{
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    const bool ok = write(stream);
    // Closing hands the block's address and length over to `memory`; before that they can't be
    // relied on.
    RwStreamClose(stream, &memory);
    Bytes bytes;
    if (memory.start != nullptr) bytes.assign(memory.start, memory.start + memory.length);
    // The block now belongs to the caller, and its contents have been copied.
    RwFree(memory.start);
    if (!ok) bytes.clear();
    return bytes;
}

// Reads a stream from bytes it keeps itself, so the memory lives as long as the stream does.
class StreamReader
{
public:
    explicit StreamReader(Bytes bytes)
        : bytes_(std::move(bytes)), memory_{bytes_.data(), static_cast<RwUInt32>(bytes_.size())},
          stream_(RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory_))
    {
    }
    ~StreamReader() { RwStreamClose(stream_, nullptr); }
    RwStream* get() { return stream_; }

private:
    // The order of these members matters: they are initialised as declared, `memory_` points into
    // `bytes_`, and the stream is opened on `memory_`.
    Bytes bytes_;
    RwMemory memory_;
    RwStream* stream_;
};

// The minimal world of the format's description (one atomic sector with one
// triangle of one white material) with the given extension payloads.
Bytes minimalWorld(const Bytes& sectorExtension, const Bytes& worldExtension)
{
    // The struct, the material list, the sector and the extension are joined in the order the
    // reader expects. The counts in the structs must match the data that follows, as the reader
    // takes sizes from them.
    Bytes s;
    put32(s, 1);                // root is an atomic sector
    for (int i = 0; i < 3; ++i) // inverse origin
        putReal(s, 0);
    append(s, words({1, 3, 0, 1}));                       // triangles, vertices, planes, sectors
    append(s, words({0, 0}));                             // reserved, format
    // The world's struct gives the upper corner first, while the sector's header below gives the
    // lower one first.
    for (RwReal v : {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}) // sup, inf
        putReal(s, v);
    // `words` takes integers, so the three reals of 1.0 are given by their bit pattern,
    // 0x3f800000.
    Bytes material =
        chunk(rwID_STRUCT, words({0, 0xffffffffu, 0, 0, 0x3f800000u, 0x3f800000u, 0x3f800000u}));
    append(material, chunk(rwID_EXTENSION, {}));
    Bytes list = chunk(rwID_STRUCT, words({1, 0xffffffffu}));
    append(list, chunk(rwID_MATERIAL, material));

    // One triangle and three vertices, the same as the world's totals. They fix the length of what
    // follows: 3 x 3 reals of positions and one triangle of 8 bytes.
    Bytes head = words({0, 1, 3});
    for (RwReal v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f}) // tight inf, sup
        putReal(head, v);
    append(head, words({0, 0}));
    // The corners (0,0,0), (1,0,0) and (0,1,0), which the box above encloses exactly.
    for (RwReal v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
        putReal(head, v);
    append(head, {0, 0, 1, 0, 2, 0, 0, 0}); // triangle 0 1 2, material 0
    Bytes sector = chunk(rwID_STRUCT, head);
    append(sector, chunk(rwID_EXTENSION, sectorExtension));

    // The sector's extension lies before the world's, so rights in the sector are handed over
    // first.
    Bytes world = chunk(rwID_STRUCT, s);
    append(world, chunk(rwID_MATLIST, list));
    append(world, chunk(rwID_ATOMICSECT, sector));
    append(world, chunk(rwID_EXTENSION, worldExtension));
    return chunk(rwID_WORLD, world);
}

TEST_F(Ties, RightsAreWrittenAndReadOnAtomics)
{
    // A model read from its bytes, given a pipeline with rights.
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    ASSERT_NE(g, nullptr);
    RwTriangle* t = g->triangles;
    t[0] = RwTriangle{{0, 1, 2}, 0};
    RwMaterial* m = RwMaterialCreate();
    RwMaterialListAppendMaterial(&g->matList, m);
    // Drops the creator's reference; the geometry's list holds its own, so the material stays
    // alive. The geometry is treated the same way once the atomic has it.
    RwMaterialDestroy(m);
    RwGeometryUnlock(g);
    RwClump* c = clump({{0, 0, 0}});
    RwAtomic* a = atomicsOf(c)[0];
    RwAtomicSetGeometry(a, g, 0);
    RwGeometryDestroy(g);

    // Written once without a pipeline as the measure for the size comparison.
    const Bytes plain = written([&](RwStream* s) { return RwClumpStreamWrite(c, s) != nullptr; });
    ASSERT_FALSE(plain.empty());

    RwAtomicSetPipeline(a, pipelineWithRights(0x1234, 0xabcd));
    const Bytes bytes = written([&](RwStream* s) { return RwClumpStreamWrite(c, s) != nullptr; });
    // A 12-byte chunk header and 8 bytes of payload make the 20.
    ASSERT_EQ(bytes.size(), plain.size() + 20);
    // The atomic's extension: 20 bytes holding the rights sub-chunk.
    Bytes atomicExtension = chunk(rwID_EXTENSION, rightsSubChunk);
    EXPECT_TRUE(contains(bytes, atomicExtension));

    // Read back, the rights reach the plugin they name, here the test's.
    RwAtomicSetPipeline(a, pipelineWithRights(takerID, 0x55aa));
    const Bytes forTaker =
        written([&](RwStream* s) { return RwClumpStreamWrite(c, s) != nullptr; });
    StreamReader reader(forTaker);
    ASSERT_TRUE(RwStreamFindChunk(reader.get(), rwID_CLUMP, nullptr, nullptr));
    RwClump* read = RwClumpStreamRead(reader.get());
    ASSERT_NE(read, nullptr);
    clumps.push_back(read);
    ASSERT_EQ(rightsTaken.size(), 1u);
    // The object handed over is the atomic just read, not the one that was written.
    EXPECT_EQ(rightsTaken[0].first, atomicsOf(read)[0]);
    EXPECT_EQ(rightsTaken[0].second, 0x55aau);
    // Rights wait in a shared record while an object is read. An id of 0 shows that it was
    // emptied, so the next atomic does not inherit them.
    EXPECT_EQ(_rwAtomicGetPendingRights()->pluginID, 0u);
}

TEST_F(Ties, RightsAreWrittenAndReadOnMaterials)
{
    RwMaterial* m = RwMaterialCreate();
    const Bytes plain =
        written([&](RwStream* s) { return RwMaterialStreamWrite(m, s) != nullptr; });
    m->pipeline = pipelineWithRights(0x1234, 0xabcd);
    const Bytes bytes =
        written([&](RwStream* s) { return RwMaterialStreamWrite(m, s) != nullptr; });
    ASSERT_EQ(bytes.size(), plain.size() + 20);
    // The material chunk ends with its extension of one rights sub-chunk.
    const Bytes tail = chunk(rwID_EXTENSION, rightsSubChunk);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(),
                           bytes.end() - static_cast<std::ptrdiff_t>(tail.size())));
    // Byte 4 is the lowest byte of the little-endian size that follows the 4-byte type. The cast
    // keeps the sum within a byte, as the stored value would be.
    EXPECT_EQ(bytes[4], static_cast<RwUInt8>(plain[4] + 20)); // the chunk's size grew by 20

    m->pipeline = pipelineWithRights(takerID, 7);
    const Bytes forTaker =
        written([&](RwStream* s) { return RwMaterialStreamWrite(m, s) != nullptr; });
    // The original goes before the read, so what comes back can only be built from the bytes.
    RwMaterialDestroy(m);
    StreamReader reader(forTaker);
    ASSERT_TRUE(RwStreamFindChunk(reader.get(), rwID_MATERIAL, nullptr, nullptr));
    RwMaterial* read = RwMaterialStreamRead(reader.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(rightsTaken.size(), 1u);
    EXPECT_EQ(rightsTaken[0].first, read);
    EXPECT_EQ(rightsTaken[0].second, 7u);
    EXPECT_EQ(_rwMaterialGetPendingRights()->pluginID, 0u);
    RwMaterialDestroy(read);
}

TEST_F(Ties, RightsAreWrittenOnWorldsAndSectorsAfterTheSectorsMeshes)
{
    const RwBBox b = box({0, 0, 0}, {1, 1, 1});
    RwWorld* w = RwWorldCreate(&b);
    worlds.push_back(w);
    RwWorldSector* sector = rwSectorAsAtomic(w->rootSector);

    // Without a pipeline the world still writes an extension, but one with no sub-chunk in it.
    EXPECT_EQ(written([&](RwStream* s)
                      { return RwPluginRegistryWriteDataChunks(_rwWorldGetRegistry(), s, w); }),
              chunk(rwID_EXTENSION, {}));
    w->pipeline = pipelineWithRights(0x1234, 0xabcd);
    EXPECT_EQ(written([&](RwStream* s)
                      { return RwPluginRegistryWriteDataChunks(_rwWorldGetRegistry(), s, w); }),
              chunk(rwID_EXTENSION, rightsSubChunk));

    sector->pipeline = pipelineWithRights(0x1234, 0xabcd);
    // Sub-chunks follow the order of registration, so the mesh data stands before the rights.
    Bytes expected = chunk(rwID_BINMESHPLUGIN, words({0, 0, 0})); // the empty mesh header
    append(expected, rightsSubChunk);
    EXPECT_EQ(
        written(
            [&](RwStream* s)
            { return RwPluginRegistryWriteDataChunks(_rwWorldSectorGetRegistry(), s, sector); }),
        chunk(rwID_EXTENSION, expected));
    // A pipeline without a plugin id carries no rights.
    sector->pipeline = pipelineWithRights(0, 0xabcd);
    EXPECT_EQ(
        written(
            [&](RwStream* s)
            { return RwPluginRegistryWriteDataChunks(_rwWorldSectorGetRegistry(), s, sector); }),
        chunk(rwID_EXTENSION, chunk(rwID_BINMESHPLUGIN, words({0, 0, 0}))));
    sector->pipeline = nullptr;
}

TEST_F(Ties, RightsAreReadOnWorldsAndSectors)
{
    // Different data for sector and world, so a mix-up of the two would show in the values and not
    // only in the pointers.
    const Bytes sectorRights = chunk(rwID_RIGHTTORENDER, words({takerID, 0x11}));
    const Bytes worldRights = chunk(rwID_RIGHTTORENDER, words({takerID, 0x22}));
    {
        StreamReader reader(minimalWorld(sectorRights, worldRights));
        ASSERT_TRUE(RwStreamFindChunk(reader.get(), rwID_WORLD, nullptr, nullptr));
        RwWorld* w = RwWorldStreamRead(reader.get());
        ASSERT_NE(w, nullptr);
        worlds.push_back(w);
        // One call per object, the sector first because its chunk ends before the world's
        // extension begins.
        ASSERT_EQ(rightsTaken.size(), 2u);
        EXPECT_EQ(rightsTaken[0], (std::pair<void*, RwUInt32>{w->rootSector, 0x11}));
        EXPECT_EQ(rightsTaken[1], (std::pair<void*, RwUInt32>{w, 0x22}));
        EXPECT_EQ(_rwWorldGetPendingRights()->pluginID, 0u);
        EXPECT_EQ(_rwWorldSectorGetPendingRights()->pluginID, 0u);
    }
    // A payload of the id alone gives data 0.
    rightsTaken.clear();
    {
        // The payload is 4 bytes instead of 8: the id is there, the data is not.
        StreamReader reader(minimalWorld(chunk(rwID_RIGHTTORENDER, words({takerID})), {}));
        ASSERT_TRUE(RwStreamFindChunk(reader.get(), rwID_WORLD, nullptr, nullptr));
        RwWorld* w = RwWorldStreamRead(reader.get());
        ASSERT_NE(w, nullptr);
        worlds.push_back(w);
        ASSERT_EQ(rightsTaken.size(), 1u);
        EXPECT_EQ(rightsTaken[0], (std::pair<void*, RwUInt32>{w->rootSector, 0}));
    }
    // A payload too short for the id fails the read.
    rightsTaken.clear();
    {
        // Two bytes can't hold the 4-byte id. The failure goes up through the sector and makes the
        // whole world read return null, so there is no world to put into the list.
        StreamReader reader(minimalWorld(chunk(rwID_RIGHTTORENDER, Bytes{1, 2}), {}));
        ASSERT_TRUE(RwStreamFindChunk(reader.get(), rwID_WORLD, nullptr, nullptr));
        EXPECT_EQ(RwWorldStreamRead(reader.get()), nullptr);
        EXPECT_TRUE(rightsTaken.empty());
    }
}

TEST_F(Ties, NativeDataIsSkippedUntilThePipelinesReadIt)
{
    // A world whose sector carries a native-data sub-chunk reads as if it had
    // none: nothing here knows its layout yet.
    StreamReader reader(minimalWorld(chunk(rwID_NATIVEDATAPLUGIN, words({1, 2, 3})), {}));
    ASSERT_TRUE(RwStreamFindChunk(reader.get(), rwID_WORLD, nullptr, nullptr));
    RwWorld* w = RwWorldStreamRead(reader.get());
    ASSERT_NE(w, nullptr);
    worlds.push_back(w);
    EXPECT_EQ(rwSectorAsAtomic(w->rootSector)->instanceData, nullptr);
}

// Module close --------------------------------------------------------------------------------

TEST_F(Ties, ObjectsLeftTiedWhenTheEngineStopsLoseTheirTiesFirst)
{
    // The atomic and the light both cover 9 to 11 and so are tied to both sectors when the engine
    // stops.
    RwWorld* w = splitWorld();
    RwClump* c = clump({{10, 0, 0}});
    RwWorldAddClump(w, c);
    // Made without the fixture's helper, so it is in no list and TearDown will not touch it.
    RwLight* point = RwLightCreate(rwLIGHTPOINT); // left for the light module to destroy
    RwLightSetRadius(point, 1);
    RwFrame* lightFrame = frameAlongX({10, 0, 0});
    RwLightSetFrame(point, lightFrame);
    RwWorldAddLight(w, point);
    RwFrameSyncDirtyList();
    ASSERT_EQ(atomicsIn(left).size(), 1u);
    ASSERT_EQ(lightsIn(left).size(), 1u);
    // The clump and the light go with their modules' closes.
    clumps.clear();
    RwEngineStop();
    EXPECT_EQ(_rwWorldTiesModuleOpenCount(), 0);
    // The world is not destroyed by the stop, so its sectors can still be read. Their lists must
    // be empty, as the atomics and lights that the ties pointed to are gone.
    EXPECT_TRUE(rwLinkListEmpty(&left->atomicTies));
    EXPECT_TRUE(rwLinkListEmpty(&right->lightTies));
    // The world goes last and by hand. With the list empty, TearDown does not destroy it again.
    worlds.clear();
    RwWorldDestroy(w);
}
} // namespace
}  // namespace rpties_test
