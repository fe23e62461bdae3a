/*
 * Checks clumps and the atomics, lights, cameras and frames attached to them, by building small
 * hierarchies and comparing lists, reference counts, bounding spheres and callback order. The
 * first fixture gives each of the five object types a plugin holding a numeric id. Tests write the
 * ids through the tag helpers, and the copy and destroy callbacks append them to one shared log,
 * which is cleared just before the step whose order matters. The second fixture covers atomics in
 * a world, with a flag stored in the atomic in place of real world ties.
 */
#include "engine/world/rpclump.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwpipeline.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <cmath>
#include <string>
#include <vector>

namespace rpclump_test {

namespace
{
// Plugins on clumps, atomics, lights, cameras and frames that log what their
// callbacks see, so that orders of destruction and copying can be checked.
constexpr RwUInt32 testPluginID = 0x7f1;
// One log for all object types, so that the order between, say, a light and a frame shows as well
// as the order within a type. It outlives a test and has to be cleared before use.
std::vector<std::string> events;

// Logs nothing and zeroes the id, so an object that a test never tagged shows up as 0, for example
// "F0".
template <char Tag> void* logConstruct(void* object, RwInt32 offset, RwInt32)
{
    *reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset) = 0;
    return object;
}

// Runs while the object's memory is still readable, so the id can be taken from it: clump 1 logs
// "C1".
template <char Tag> void* logDestruct(void* object, RwInt32 offset, RwInt32)
{
    const RwInt32 id = *reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset);
    events.push_back(std::string(1, Tag) + std::to_string(id));
    return object;
}

// Gives the copy the source's id plus 100, so that a copy can be told from its source and still be
// matched to it: atomic 2 yields 102 and logs "copy A2".
template <char Tag> void* logCopy(void* dst, const void* src, RwInt32 offset, RwInt32)
{
    const RwInt32 id = *reinterpret_cast<const RwInt32*>(static_cast<const char*>(src) + offset);
    *reinterpret_cast<RwInt32*>(static_cast<char*>(dst) + offset) = id + 100;
    events.push_back(std::string("copy ") + Tag + std::to_string(id));
    return dst;
}

// The offset counts bytes, hence the cast to char. It must come from the registration for the same
// object type, or the reference points into unrelated data.
template <typename T> RwInt32& tagOf(T* object, RwInt32 offset)
{
    return *reinterpret_cast<RwInt32*>(reinterpret_cast<char*>(object) + offset);
}

// The world modules clumps build on, in the world's registration order, and
// the clump extensions; without the sector, world and tie modules, so that
// only this module's behaviour is under test.
void attachClumpModules()
{
    // The ASSERT macros return from the enclosing function on failure, which is why this helper
    // returns void. A negative offset counts as a failed registration.
    ASSERT_GE(RwEngineAddPlugin(sizeof(RwMaterialGlobals), rwID_MATERIALMODULE,
                                RwMaterialModuleOpen, RwMaterialModuleClose),
              0);
    ASSERT_GE(RwEngineAddPlugin(sizeof(RwMeshGlobals), rwID_MESHMODULE, RwMeshModuleOpen,
                                RwMeshModuleClose),
              0);
    ASSERT_GE(RwEngineAddPlugin(sizeof(RwGeometryGlobals), rwID_GEOMETRYMODULE,
                                RwGeometryModuleOpen, RwGeometryModuleClose),
              0);
    ASSERT_GE(RwEngineAddPlugin(sizeof(RwClumpGlobals), rwID_CLUMPMODULE, RwClumpModuleOpen,
                                RwClumpModuleClose),
              0);
    // Lights are registered after clumps, and EngineStopDestroysWhatTheGameLeft depends on that:
    // it expects the light module to close first and its light to leave the clump before the clump
    // goes.
    ASSERT_GE(RwEngineAddPlugin(sizeof(RwLightGlobals), rwID_LIGHTMODULE, RwLightModuleOpen,
                                RwLightModuleClose),
              0);
    ASSERT_TRUE(RwClumpRegisterExtensions());
}

// Fixture whose objects carry an id in a plugin, with helpers that build tagged objects and read
// the ids back.
class Clumps : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        events.clear();
        attachClumpModules();
        // Each registration asks for 4 bytes, the size of the RwInt32 the callbacks read and
        // write. The same plugin id serves all five types because each type looks up its offset
        // separately.
        ASSERT_GE(
            RwClumpAddPlugin(4, testPluginID, logConstruct<'C'>, logDestruct<'C'>, logCopy<'C'>),
            0);
        ASSERT_GE(
            RwAtomicAddPlugin(4, testPluginID, logConstruct<'A'>, logDestruct<'A'>, logCopy<'A'>),
            0);
        ASSERT_GE(
            RwLightAddPlugin(4, testPluginID, logConstruct<'L'>, logDestruct<'L'>, logCopy<'L'>),
            0);
        ASSERT_GE(
            RwCameraAddPlugin(4, testPluginID, logConstruct<'K'>, logDestruct<'K'>, logCopy<'K'>),
            0);
        ASSERT_GE(
            RwFrameAddPlugin(4, testPluginID, logConstruct<'F'>, logDestruct<'F'>, logCopy<'F'>),
            0);
    }

    void SetUp() override
    {
        StartedEngine::SetUp();
        // Drops an error left over from start-up, so that a later takeError in a test reports what
        // the test itself caused.
        takeError();
    }

    // The overloads look the offset up on each call instead of keeping it, since the plugins are
    // registered anew for the fixture. They return a reference, so the same call reads or assigns
    // the id.
    static RwInt32& tag(RwClump* c) { return tagOf(c, RwClumpGetPluginOffset(testPluginID)); }
    static RwInt32& tag(RwAtomic* a) { return tagOf(a, RwAtomicGetPluginOffset(testPluginID)); }
    static RwInt32& tag(RwLight* l) { return tagOf(l, RwLightGetPluginOffset(testPluginID)); }
    static RwInt32& tag(RwCamera* c) { return tagOf(c, RwCameraGetPluginOffset(testPluginID)); }
    static RwInt32& tag(RwFrame* f) { return tagOf(f, RwFrameGetPluginOffset(testPluginID)); }

    // A geometry of one morph target with the given sphere.
    static RwGeometry* geometry(RwBoundingSphere sphere = {{1, 2, 3}, 4})
    {
        // The caller holds the one reference the geometry starts with, and each atomic set to it
        // adds another: with one atomic, refCount is 2.
        RwGeometry* g = RwGeometryCreate(3, 1, 0);
        EXPECT_NE(g, nullptr);
        // Has to be in place before an atomic takes the geometry, because RwAtomicSetGeometry
        // copies the sphere at that moment.
        g->morphTargets[0].boundingSphere = sphere;
        return g;
    }

    // A null geometry or frame leaves that part of the atomic unset, which the failure tests need.
    // Passing 0 as the flags makes the atomic take over the geometry's sphere.
    static RwAtomic* atomic(RwInt32 id, RwGeometry* g, RwFrame* frame)
    {
        RwAtomic* a = RwAtomicCreate();
        EXPECT_NE(a, nullptr);
        tag(a) = id;
        if (g != nullptr) RwAtomicSetGeometry(a, g, 0);
        if (frame != nullptr) RwAtomicSetFrame(a, frame);
        return a;
    }

    // Returns the ids in list order, which is the reverse of the order of adding. The lambda is
    // passed as a plain callback and cannot capture, so the vector travels through the data
    // pointer.
    static std::vector<RwInt32> atomicTags(RwClump* clump)
    {
        std::vector<RwInt32> tags;
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* a, void* data)
            {
                static_cast<std::vector<RwInt32>*>(data)->push_back(tag(a));
                return a;
            },
            &tags);
        return tags;
    }

    // A clump on a root frame (tag 1) with a child frame (tag 2): atomics 1 on
    // the root and 2 on the child (atomic 2 first in the list), light 1 and
    // camera 1 on the root.
    RwClump* fullClump(RwGeometry* g1, RwGeometry* g2)
    {
        RwClump* clump = RwClumpCreate();
        EXPECT_NE(clump, nullptr);
        tag(clump) = 1;
        RwFrame* root = RwFrameCreate();
        RwFrame* child = RwFrameCreate();
        tag(root) = 1;
        tag(child) = 2;
        // The child must hang below the clump's root: RwClumpClone fails for an atomic whose frame
        // lies outside the clump's hierarchy.
        RwFrameAddChild(root, child);
        RwClumpSetFrame(clump, root);
        RwClumpAddAtomic(clump, atomic(1, g1, root));
        RwClumpAddAtomic(clump, atomic(2, g2, child));
        RwLight* light = RwLightCreate(rwLIGHTPOINT);
        tag(light) = 1;
        RwLightSetFrame(light, root);
        RwClumpAddLight(clump, light);
        RwCamera* camera = RwCameraCreate();
        tag(camera) = 1;
        RwCameraSetFrame(camera, root);
        RwClumpAddCamera(clump, camera);
        // The clump now answers for everything added here: RwClumpDestroy takes the atomics,
        // light, camera and both frames with it, but the geometries keep the caller's reference.
        return clump;
    }
};

TEST_F(Clumps, NewObjectsStartAsDescribed)
{
    RwAtomic* a = RwAtomicCreate();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->object.object.type, rwOBJTYPEATOMIC);
    EXPECT_EQ(RwAtomicGetFlags(a), rwATOMICCOLLISIONTEST | rwATOMICRENDER);
    // No world sphere has been computed yet, so the atomic starts out marked as needing one.
    EXPECT_EQ(a->object.object.privateFlags, rwATOMICPRIVATEWORLDBOUNDDIRTY);
    EXPECT_EQ(RwAtomicGetFrame(a), nullptr);
    EXPECT_EQ(a->object.sync, RwAtomicDefaultSyncCallback);
    EXPECT_EQ(a->renderCallback, RwAtomicDefaultRenderCallback);
    EXPECT_EQ(a->interpolator.flags, 0x03);
    EXPECT_EQ(a->interpolator.startMorphTarget, 0);
    EXPECT_EQ(a->interpolator.endMorphTarget, 0);
    EXPECT_EQ(a->interpolator.time, 1.0f);
    EXPECT_EQ(a->interpolator.recipTime, 1.0f);
    EXPECT_EQ(a->interpolator.position, 0.0f);
    EXPECT_TRUE(rwLinkListEmpty(&a->sectorTies));
    EXPECT_EQ(a->pipeline, nullptr);
    EXPECT_EQ(RwAtomicDestroy(a), 1);

    RwClump* c = RwClumpCreate();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->object.type, rwOBJTYPECLUMP);
    EXPECT_EQ(c->object.flags, 0);
    EXPECT_EQ(RwClumpGetFrame(c), nullptr);
    EXPECT_EQ(RwClumpGetNumAtomics(c), 0);
    EXPECT_EQ(RwClumpGetNumLights(c), 0);
    EXPECT_EQ(RwClumpGetNumCameras(c), 0);
    EXPECT_EQ(c->inWorldLink.next, nullptr);
    // The default callback is a real function that returns its clump, so it can be called without
    // a null check.
    EXPECT_EQ(c->callback(c), c);
    EXPECT_EQ(RwClumpDestroy(c), 1);
}

TEST_F(Clumps, CloneCopiesHierarchyAndAtomicsButNoLightsOrCameras)
{
    RwGeometry* g1 = geometry();
    RwGeometry* g2 = geometry();
    RwClump* source = fullClump(g1, g2);
    // Installs a callback other than the default, or the comparison with the clone's callback
    // would pass even if nothing were copied.
    RwClumpSetCallBack(source, [](RwClump* c) { return c; });
    EXPECT_EQ(g1->refCount, 2);
    events.clear();

    RwClump* clone = RwClumpClone(source);
    ASSERT_NE(clone, nullptr);
    // The copied atomics share the geometry instead of duplicating it: one reference from
    // creation, one from the source's atomic and one from the clone's make 3.
    EXPECT_EQ(g1->refCount, 3);
    EXPECT_EQ(g2->refCount, 3);
    EXPECT_EQ(RwClumpGetNumLights(clone), 0);
    EXPECT_EQ(RwClumpGetNumCameras(clone), 0);
    EXPECT_EQ(clone->callback, source->callback);
    EXPECT_EQ(tag(clone), 101);
    // Front insertion: the clone lists the copies in reverse.
    EXPECT_EQ(atomicTags(source), (std::vector<RwInt32>{2, 1}));
    // The source is walked as 2, 1. The copy 102 goes in first and 101 is then put in front of it.
    EXPECT_EQ(atomicTags(clone), (std::vector<RwInt32>{101, 102}));

    RwFrame* root = RwClumpGetFrame(clone);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root, RwClumpGetFrame(source));
    EXPECT_EQ(tag(root), 101);
    ASSERT_NE(root->child, nullptr);
    EXPECT_EQ(tag(root->child), 102);
    RwClumpForAllAtomics(
        clone,
        [](RwAtomic* a, void* data)
        {
            auto* r = static_cast<RwFrame*>(data);
            // Each copy hangs on the copy of its source's frame, with a stale
            // world sphere and the shared geometry.
            EXPECT_EQ(RwAtomicGetFrame(a), tag(a) == 101 ? r : r->child);
            EXPECT_TRUE(a->object.object.privateFlags & rwATOMICPRIVATEWORLDBOUNDDIRTY);
            EXPECT_EQ(RwClumpGetFrame(RwAtomicGetClump(a)), r);
            return a;
        },
        root);
    // The source's frames name themselves as roots again.
    EXPECT_EQ(RwClumpGetFrame(source)->child->root, RwClumpGetFrame(source));

    RwClumpDestroy(clone);
    RwClumpDestroy(source);
    EXPECT_EQ(g1->refCount, 1);
    RwGeometryDestroy(g1);
    RwGeometryDestroy(g2);
}

// Covers two ways in which an atomic's frame has no counterpart in the cloned hierarchy: no frame
// at all, and a frame from elsewhere.
TEST_F(Clumps, CloneOfAnAtomicWithoutFrameFailsWithNothingLeft)
{
    RwGeometry* g = geometry();
    RwClump* source = RwClumpCreate();
    RwClumpSetFrame(source, RwFrameCreate());
    RwClumpAddAtomic(source, atomic(1, g, RwClumpGetFrame(source)));
    RwClumpAddAtomic(source, atomic(2, g, nullptr));

    EXPECT_EQ(RwClumpClone(source), nullptr);
    const RwError e = takeError();
    EXPECT_EQ(e.pluginID, rwWORLDERRORPLUGINID);
    EXPECT_EQ(e.errorCode, rwERRCLUMPATOMICNOFRAME);
    // Creation and the two source atomics account for 3. A copied atomic left behind by the failed
    // clone would raise the count.
    EXPECT_EQ(g->refCount, 3);
    // An atomic on a frame of another hierarchy has no copy to go to either.
    RwFrame* elsewhere = RwFrameCreate();
    // Moves both atomics, so that neither sits in the clump's own hierarchy for the second
    // attempt.
    RwClumpForAllAtomics(
        source,
        [](RwAtomic* a, void* frame)
        {
            RwAtomicSetFrame(a, static_cast<RwFrame*>(frame));
            return a;
        },
        elsewhere);
    EXPECT_EQ(RwClumpClone(source), nullptr);
    EXPECT_EQ(g->refCount, 3);

    RwClumpDestroy(source);
    // This frame is not below the clump's root, so destroying the clump leaves it alone. It goes
    // after the atomics that hung on it.
    RwFrameDestroy(elsewhere);
    EXPECT_EQ(g->refCount, 1);
    RwGeometryDestroy(g);
}

TEST_F(Clumps, DestroyRunsInTheDocumentedOrder)
{
    RwGeometry* g = geometry();
    // Both atomics use the same geometry, giving it 3 references. Ending at 1 shows that each
    // atomic released its own.
    RwClump* clump = fullClump(g, g);
    events.clear();
    EXPECT_EQ(RwClumpDestroy(clump), 1);
    // Clump plugins, then atomics in list order, then the light, the camera,
    // then the frames (children first).
    EXPECT_EQ(events, (std::vector<std::string>{"C1", "A2", "A1", "L1", "K1", "F2", "F1"}));
    // The shared geometry outlives the clump with one reference fewer each.
    EXPECT_EQ(g->refCount, 1);
    RwGeometryDestroy(g);
}

TEST_F(Clumps, RenderSkipsHiddenAtomicsAndReportsAFailureAfterRenderingTheRest)
{
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    // Static, so that the captureless lambdas below can reach it. It keeps its contents between
    // runs and must be cleared.
    static std::vector<RwInt32> rendered;
    rendered.clear();
    auto ok = [](RwAtomic* a) -> RwAtomic*
    {
        rendered.push_back(tag(a));
        return a;
    };
    auto fails = [](RwAtomic* a) -> RwAtomic*
    {
        rendered.push_back(tag(a));
        return nullptr;
    };
    // Front insertion makes the render order 4, 3, 2, 1, so the failing atomic 3 still has atomics
    // behind it.
    for (RwInt32 id = 1; id <= 4; ++id)
    {
        RwAtomic* a = atomic(id, nullptr, RwClumpGetFrame(clump));
        // The unary plus turns each lambda into a function pointer. Without it the two branches
        // would have unrelated types and the conditional would not compile.
        RwAtomicSetRenderCallBack(a, id == 3 ? +fails : +ok);
        // Replaces the flags with a set that lacks rwATOMICRENDER, which hides the atomic.
        if (id == 2) RwAtomicSetFlags(a, rwATOMICCOLLISIONTEST);
        RwClumpAddAtomic(clump, a);
    }
    // Atomic 3 makes the result null, yet atomic 1 behind it is still rendered. The failure is
    // remembered and does not stop the loop.
    EXPECT_EQ(RwClumpRender(clump), nullptr);
    EXPECT_EQ(rendered, (std::vector<RwInt32>{4, 3, 1}));
    // The render brought the frame up to date.
    EXPECT_EQ(RwClumpGetFrame(clump)->object.privateFlags & rwFRAMEPRIVATEHIERARCHYWORLDSTALE, 0);

    rendered.clear();
    // Once the failing atomic is removed, the same clump renders successfully, so the earlier
    // failure left no lasting mark.
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void*)
        {
            if (tag(a) == 3) RwAtomicDestroy(a);
            return a;
        },
        nullptr);
    EXPECT_EQ(RwClumpRender(clump), clump);
    EXPECT_EQ(rendered, (std::vector<RwInt32>{4, 1}));
    RwClumpDestroy(clump);
}

// The default render executes the atomic's pipeline, else the engine's
// default one; with neither there is nothing to draw with and it fails.
std::vector<void*> executedWith;
// Node body that records the data pointer the pipeline was executed with, expected to be the
// atomic, and returns nonzero for success.
RwInt32 recordBody(RwPipelineNode*, const RwPipelineNodeParam* params)
{
    executedWith.push_back(params->dataParam);
    return 1;
}

TEST_F(Clumps, DefaultRenderExecutesThePipeline)
{
    executedWith.clear();
    RwAtomic* a = atomic(1, nullptr, nullptr);
    RwPipelineGlobals* pipelines = _rwPipelineGetGlobals();
    ASSERT_NE(pipelines, nullptr);
    // The default pipeline is engine-wide state, so it is saved here and put back before the test
    // ends.
    RwPipeline* const savedDefault = pipelines->currentAtomicPipeline;
    pipelines->currentAtomicPipeline = nullptr;
    EXPECT_EQ(RwAtomicRender(a), nullptr);
    takeError();

    RwNodeDefinition def{};
    def.name = "record.csl";
    def.nodeBody = recordBody;
    RwPipeline* own = RwPipelineCreate();
    ASSERT_NE(own, nullptr);
    // The pipeline is locked for editing while the fragment is added, and must be unlocked
    // successfully before it can be executed.
    RwPipelineLock(own);
    RwPipelineAddFragment(own, nullptr, &def, static_cast<RwNodeDefinition*>(nullptr));
    ASSERT_EQ(RwPipelineUnlock(own), own);

    pipelines->currentAtomicPipeline = own;
    EXPECT_EQ(RwAtomicRender(a), a);
    // The roles are now swapped: the atomic has its own pipeline and the default is null, so a
    // successful render can only have used the atomic's own.
    RwAtomicSetPipeline(a, own);
    pipelines->currentAtomicPipeline = nullptr;
    EXPECT_EQ(RwAtomicRender(a), a);
    // Two entries for three renders, because the first one had no pipeline and never reached the
    // node.
    EXPECT_EQ(executedWith, (std::vector<void*>{a, a}));

    pipelines->currentAtomicPipeline = savedDefault;
    // The atomic still points at the pipeline, so it goes first.
    RwAtomicDestroy(a);
    RwPipelineDestroy(own);
}

TEST_F(Clumps, ForAllAtomicsSurvivesACallbackThatDestroysItsAtomic)
{
    RwGeometry* g = geometry();
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    for (RwInt32 id = 1; id <= 3; ++id)
        RwClumpAddAtomic(clump, atomic(id, g, RwClumpGetFrame(clump)));
    static std::vector<RwInt32> visited;
    visited.clear();
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void*)
        {
            visited.push_back(tag(a));
            // The walk has to fetch the next link before it calls back, since this atomic's links
            // are gone afterwards. The pointer returned then only serves as a non-null sign to go
            // on.
            RwAtomicDestroy(a);
            return a;
        },
        nullptr);
    EXPECT_EQ(visited, (std::vector<RwInt32>{3, 2, 1}));
    EXPECT_EQ(RwClumpGetNumAtomics(clump), 0);
    EXPECT_EQ(g->refCount, 1);
    // A callback that returns null stops the walk.
    RwClumpAddAtomic(clump, atomic(4, g, nullptr));
    RwClumpAddAtomic(clump, atomic(5, g, nullptr));
    visited.clear();
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void*) -> RwAtomic*
        {
            visited.push_back(tag(a));
            return nullptr;
        },
        nullptr);
    // Atomic 5 was added last and is therefore first in the list. The null stops the walk before
    // atomic 4.
    EXPECT_EQ(visited, std::vector<RwInt32>{5});
    RwClumpDestroy(clump);
    RwGeometryDestroy(g);
}

TEST_F(Clumps, LightsAndCamerasBelongToOneClumpAndLeaveItWhenDestroyed)
{
    RwClump* a = RwClumpCreate();
    RwClump* b = RwClumpCreate();
    RwLight* light = RwLightCreate(rwLIGHTDIRECTIONAL);
    RwCamera* camera = RwCameraCreate();
    RwClumpAddLight(a, light);
    RwClumpAddCamera(a, camera);
    EXPECT_EQ(RwLightGetClump(light), a);
    EXPECT_EQ(RwCameraGetClump(camera), a);
    // Adding to a second clump takes the light out of the first, with no explicit removal.
    RwClumpAddLight(b, light);
    EXPECT_EQ(RwLightGetClump(light), b);
    EXPECT_EQ(RwClumpGetNumLights(a), 0);
    // Removing a light from a clump that does not hold it returns null and leaves its real
    // membership intact, as the next removal shows.
    EXPECT_EQ(RwClumpRemoveLight(a, light), nullptr);
    EXPECT_EQ(RwClumpRemoveLight(b, light), b);
    EXPECT_EQ(RwLightGetClump(light), nullptr);
    // Put back so that the destruction below has a list to leave.
    RwClumpAddLight(b, light);

    // Destroyed on their own, they leave their clumps' lists.
    RwLightDestroy(light);
    RwCameraDestroy(camera);
    EXPECT_EQ(RwClumpGetNumLights(b), 0);
    EXPECT_EQ(RwClumpGetNumCameras(a), 0);
    RwClumpDestroy(a);
    RwClumpDestroy(b);
}

TEST_F(Clumps, EngineStopDestroysWhatTheGameLeft)
{
    RwGeometry* g = geometry();
    // The returned clump is dropped on purpose: only the engine's own bookkeeping can find it at
    // the stop.
    fullClump(g, g);
    atomic(9, g, nullptr);
    RwGeometryDestroy(g); // the atomics hold the last references
    events.clear();
    RwEngineStop();
    // The light module closes before the clump module: its light leaves the
    // clump first, then the clump and the lone atomic go.
    EXPECT_EQ(events, (std::vector<std::string>{"L1", "C1", "A2", "A1", "K1", "F2", "F1", "A9"}));
}

TEST_F(Clumps, SetGeometryTakesTheFirstTargetsSphereUnlessAskedNotTo)
{
    RwGeometry* g1 = geometry({{1, 2, 3}, 4});
    RwGeometry* g2 = geometry({{5, 6, 7}, 8});
    RwAtomic* a = atomic(1, g1, nullptr);
    EXPECT_EQ(a->boundingSphere.radius, 4.0f);
    EXPECT_EQ(RwAtomicSetGeometry(a, g2, rwATOMICSAMEBOUNDINGSPHERE), a);
    EXPECT_EQ(a->boundingSphere.radius, 4.0f);
    EXPECT_EQ(g1->refCount, 1);
    EXPECT_EQ(g2->refCount, 2);
    // Zero serves as a marker. Had the next call taken the sphere again, the radius would become
    // 8.
    a->boundingSphere.radius = 0;
    EXPECT_EQ(RwAtomicSetGeometry(a, g2, 0), a); // the same geometry: nothing happens
    EXPECT_EQ(a->boundingSphere.radius, 0.0f);
    EXPECT_EQ(g2->refCount, 2);
    RwAtomicSetGeometry(a, g1, 0);
    EXPECT_EQ(a->boundingSphere.center.y, 2.0f);
    RwAtomicSetGeometry(a, nullptr, 0);
    EXPECT_EQ(g1->refCount, 1);
    EXPECT_EQ(g2->refCount, 1);
    RwAtomicDestroy(a);
    RwGeometryDestroy(g1);
    RwGeometryDestroy(g2);
}

TEST_F(Clumps, WorldSphereFollowsTheFrame)
{
    // One frame transform and the world radius it should give. The radius grows with the largest
    // axis scale: 4 times 2 is 8, and 4 times 3 is 12, while a rotation leaves it at 4.
    struct Case
    {
        const char* what;
        RwV3d scale;
        RwReal angle;
        RwReal radius;
    };
    const Case cases[] = {
        {"scaled by 2 along x", {2, 1, 1}, 0, 8},
        {"scaled by 3 along z", {1, 1, 3}, 0, 12},
        {"rotated", {1, 1, 1}, 90, 4},
    };
    for (const Case& c : cases)
    {
        RwGeometry* g = geometry({{1, 0, 0}, 4});
        RwFrame* frame = RwFrameCreate();
        const RwV3d up{0, 0, 1};
        const RwV3d move{0, 10, 0};
        if (c.angle != 0) RwFrameRotate(frame, &up, c.angle, 0);
        if (c.scale.x != 1 || c.scale.z != 1) RwFrameScale(frame, &c.scale, 0);
        // The move applies after the rotation or scale. Turned by 90 degrees about z, the centre
        // (1, 0, 0) becomes (0, 1, 0) and then (0, 11, 0). Scaled by 2 along x, it ends at (2, 10,
        // 0).
        RwFrameTranslate(frame, &move, 2);
        RwAtomic* a = atomic(1, g, frame);
        // Asking for the world sphere is what computes it and clears the dirty flag checked below.
        const RwBoundingSphere* s = RwAtomicGetWorldBoundingSphere(a);
        EXPECT_NEAR(s->radius, c.radius, 1e-4) << c.what;
        EXPECT_NEAR(s->center.y, c.angle != 0 ? 11.0f : 10.0f, 1e-4) << c.what;
        EXPECT_NEAR(s->center.x, c.angle != 0 ? 0.0f : c.scale.x, 1e-4) << c.what;
        EXPECT_EQ(a->object.object.privateFlags & rwATOMICPRIVATEWORLDBOUNDDIRTY, 0) << c.what;
        RwAtomicDestroy(a);
        RwFrameDestroy(frame);
        RwGeometryDestroy(g);
    }
}

TEST_F(Clumps, MorphSphereInterpolatesBetweenTargetsInRange)
{
    RwGeometry* g = geometry({{0, 0, 0}, 2});
    ASSERT_EQ(RwGeometryAddMorphTargets(g, 1), 1);
    g->morphTargets[1].boundingSphere = {{4, 2, 0}, 6};
    RwAtomic* a = atomic(1, g, nullptr);

    a->interpolator.startMorphTarget = 0;
    a->interpolator.endMorphTarget = 1;
    // With a reciprocal time of 1 this is the halfway point: the centres (0, 0, 0) and (4, 2, 0)
    // give (2, 1, 0), and the radii 2 and 6 give 4.
    a->interpolator.position = 0.5f;
    a->interpolator.recipTime = 1.0f;
    a->interpolator.flags |= rwINTERPOLATORDIRTYSPHERE;
    // Clears the dirty flag that a new atomic starts with, so that finding it set afterwards
    // proves the update did it.
    a->object.object.privateFlags = 0;
    RwAtomicUpdateMorphBoundingSphere(a);
    EXPECT_EQ(a->boundingSphere.center.x, 2.0f);
    EXPECT_EQ(a->boundingSphere.center.y, 1.0f);
    EXPECT_EQ(a->boundingSphere.radius, 4.0f);
    EXPECT_EQ(a->interpolator.flags & rwINTERPOLATORDIRTYSPHERE, 0);
    EXPECT_NE(a->object.object.privateFlags & rwATOMICPRIVATEWORLDBOUNDDIRTY, 0);

    a->interpolator.startMorphTarget = 1;
    a->interpolator.endMorphTarget = 1;
    // The update works even though the dirty flag was cleared by the previous one. With both ends
    // on target 1, the position no longer matters and the radius is 6.
    RwAtomicUpdateMorphBoundingSphere(a);
    EXPECT_EQ(a->boundingSphere.radius, 6.0f);

    // A target beyond the geometry's gives target 0, even through the world
    // sphere, which re-interpolates first when asked to.
    a->interpolator.endMorphTarget = 5;
    a->interpolator.flags |= rwINTERPOLATORDIRTYSPHERE;
    // The start is still target 1, but the invalid end makes the result target 0's sphere and not
    // a blend. The atomic has no frame, so its world and local radius are both 2.
    EXPECT_EQ(RwAtomicGetWorldBoundingSphere(a)->radius, 2.0f);
    EXPECT_EQ(a->boundingSphere.radius, 2.0f);
    RwAtomicDestroy(a);
    RwGeometryDestroy(g);
}
} // namespace

namespace
{
// Atomics are in a world when the world's ties say so: a stand-in for them
// keeps a flag in an atomic extension under the ties' id.
constexpr RwUInt32 worldTiesID = 0x509;
// Byte offset of the flag within an atomic, negative until the fixture has registered it.
RwInt32 inWorldOffset = -1;

void* clearInWorld(void* object, RwInt32 offset, RwInt32)
{
    *reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset) = 0;
    return object;
}

RwBool isInWorld(const RwAtomic* atomic)
{
    return *reinterpret_cast<const RwInt32*>(reinterpret_cast<const char*>(atomic) + inWorldOffset);
}

// Fixture that lets a test decide whether an atomic counts as being in a world, by writing the
// flag at inWorldOffset.
class AtomicsInWorlds : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        attachClumpModules();
        inWorldOffset =
            RwAtomicAddPlugin(4, worldTiesID, clearInWorld, logDestruct<'W'>, logCopy<'W'>);
        ASSERT_GE(inWorldOffset, 0);
        // Installed after the offset is known, because isInWorld adds it to the atomic's address.
        _rwAtomicSetInWorldQuery(isInWorld);
    }
    void TearDown() override
    {
        // The base tear-down goes first, so that atomics destroyed during it can still be asked
        // about. The query is then reset, or later fixtures would read a flag they never
        // registered.
        StartedEngine::TearDown();
        _rwAtomicSetInWorldQuery(nullptr);
    }
};

TEST_F(AtomicsInWorlds, GeometryChangesMarkTheFrameDirtyOnlyInAWorld)
{
    for (const bool inWorld : {false, true})
    {
        RwGeometry* g1 = RwGeometryCreate(3, 1, 0);
        RwGeometry* g2 = RwGeometryCreate(3, 1, 0);
        RwFrame* frame = RwFrameCreate();
        RwAtomic* a = RwAtomicCreate();
        RwAtomicSetFrame(a, frame);
        *reinterpret_cast<RwInt32*>(reinterpret_cast<char*>(a) + inWorldOffset) = inWorld;

        // Attaching the atomic may have left the frame dirty. Syncing first makes the check below
        // reflect the geometry change alone.
        RwFrameSyncDirtyList();
        RwAtomicSetGeometry(a, g1, 0);
        EXPECT_EQ(RwFrameIsDirty(frame) != 0, inWorld);
        RwFrameSyncDirtyList();
        // Keeping the old sphere means the atomic's extent does not change, so the frame stays
        // clean even in a world.
        RwAtomicSetGeometry(a, g2, rwATOMICSAMEBOUNDINGSPHERE);
        EXPECT_FALSE(RwFrameIsDirty(frame));
        // Destroying an atomic that is in a world also marks its frame dirty. The frame outlives
        // the atomic, so it can still be examined and must be destroyed separately.
        RwAtomicDestroy(a);
        EXPECT_EQ(RwFrameIsDirty(frame) != 0, inWorld);
        RwFrameDestroy(frame);
        RwGeometryDestroy(g1);
        RwGeometryDestroy(g2);
    }
}
} // namespace
}  // namespace rpclump_test
