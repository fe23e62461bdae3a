/*
 * Runs the immediate-mode 3D calls against a recording device and checks what reaches the pipeline
 * nodes. A transform opens a batch and runs the transform pipeline, whose node keeps the batch
 * pointer; each draw then runs a render pipeline, whose node copies the batch's fields into a list
 * the tests read. That list, the call counters and a failure switch sit in one global, which has
 * to be cleared before each engine start. The node definitions are global too, so their pipe
 * counts must be back at zero once an engine has stopped.
 */
#include "engine/core/rwim3d.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <vector>

namespace rwim3d_test {

namespace
{
bool isPlainError(const RwError& error, RwInt32 code)
{
    return error.pluginID == rwCOREPLUGINID && error.errorCode == code;
}

// A stand-in for the device: the instance node keeps the batch, the submit
// node records what it would draw.
struct Submission
{
    RwUInt32 primType;
    RwUInt32 numVertices;
    RwUInt32 numIndices;
    // Holds the caller's address, not a copy, so tests compare it for identity.
    const RwImVertexIndex* indices;
    RwUInt32 flags;
    RwUInt32 stride;
    const RwMatrix* matrix;
};

struct Device
{
    const RwIm3DBatch* batch = nullptr;
    std::vector<Submission> submitted;
    int transforms = 0;
    int indexBuffersCreated = 0;
    int indexBuffersDestroyed = 0;
    bool failIndexBuffer = false;
} device;

// The batch comes in as the pipeline's data parameter. It is kept because the submit node reads it
// from the device instead of from its own parameters. A nonzero return means success.
RwInt32 instanceBody(RwPipelineNode*, const RwPipelineNodeParam* params)
{
    device.batch = static_cast<const RwIm3DBatch*>(params->dataParam);
    ++device.transforms;
    return 1;
}

RwInt32 submitBody(RwPipelineNode*, const RwPipelineNodeParam*)
{
    // Read at draw time, so the record shows the primitive type and counts of the current draw.
    // The instance node must have run first, or this pointer is still null.
    const RwIm3DBatch* b = device.batch;
    device.submitted.push_back(Submission{b->primType, b->numVertices, b->numIndices, b->indices,
                                          b->flags, b->stride, b->matrix});
    return 1;
}

RwNodeDefinition makeNode(const char* name, RwNodeBodyFn body)
{
    RwNodeDefinition def{};
    def.name = name;
    def.nodeBody = body;
    return def;
}

// These need static lifetime, because the hooks hand out their addresses and pipelines refer to
// them until they are destroyed.
RwNodeDefinition instanceNode = makeNode("ImmInstance.csl", instanceBody);
RwNodeDefinition submitNode = makeNode("nodeD3D8SubmitNoLight.csl", submitBody);

RwNodeDefinition* getInstanceNode()
{
    return &instanceNode;
}

RwNodeDefinition* getSubmitNode()
{
    return &submitNode;
}

RwBool createIndexBuffer()
{
    // Counted before the result is chosen, so a failed creation shows up as well.
    ++device.indexBuffersCreated;
    return device.failIndexBuffer ? 0 : 1;
}

void destroyIndexBuffer()
{
    ++device.indexBuffersDestroyed;
}

const RwIm3DDeviceHooks recordingHooks{getInstanceNode, getSubmitNode, createIndexBuffer,
                                       destroyIndexBuffer};

class Im3D : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        device = Device{};
        // The hooks have to be in place before the engine starts, since the index buffer is
        // created during the start.
        _rwIm3DSetDeviceHooks(&recordingHooks);
    }

    void SetUp() override
    {
        StartedEngine::SetUp();
        // Drops any error left over from the start, so that a test reads only its own.
        takeError();
    }

    void TearDown() override
    {
        StartedEngine::TearDown();
        // Done after the base class has finished, because stopping the engine still calls the hook
        // that destroys the index buffer.
        _rwIm3DSetDeviceHooks(nullptr);
    }

    std::vector<RwIm3DVertex> vertices = std::vector<RwIm3DVertex>(4);
};
} // namespace

TEST_F(Im3D, ModuleBuildsOneTransformAndOneSharedRenderPipeline)
{
    RwIm3DGlobals* g = _rwIm3DGetGlobals();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->defaultTransformPipeline, nullptr);
    EXPECT_EQ(g->currentTransformPipeline, g->defaultTransformPipeline);
    EXPECT_EQ(g->defaultTransformPipeline->pluginId, 1u);
    EXPECT_NE(
        RwPipelineFindNamedNode(g->defaultTransformPipeline, "ImmInstance.csl", nullptr, nullptr),
        nullptr);

    RwPipeline* render = g->defaultRenderPipelines[rwIM3DSLOTTRILIST];
    ASSERT_NE(render, nullptr);
    // All slots below the point list share one pipeline object, both as default and as current.
    // The point list has no default.
    for (RwUInt32 slot = 0; slot < rwIM3DSLOTPOINTLIST; ++slot)
    {
        EXPECT_EQ(g->defaultRenderPipelines[slot], render) << slot;
        EXPECT_EQ(g->currentRenderPipelines[slot], render) << slot;
    }
    EXPECT_EQ(g->defaultRenderPipelines[rwIM3DSLOTPOINTLIST], nullptr);
    EXPECT_EQ(render->pluginId, 1u);
    EXPECT_NE(RwPipelineFindNamedNode(render, "nodeD3D8SubmitNoLight.csl", nullptr, nullptr),
              nullptr);
    EXPECT_EQ(device.indexBuffersCreated, 1);

    // Stopped by hand so that the release can be checked before the fixture's own teardown.
    RwEngineStop();
    EXPECT_EQ(device.indexBuffersDestroyed, 1);
    EXPECT_EQ(instanceNode.inPipes + submitNode.inPipes, 0u);
}

TEST_F(Im3D, BatchReachesTheNodesWithItsFlagsAndMatrix)
{
    RwMatrix* matrix = reinterpret_cast<RwMatrix*>(&vertices[0]); // only passed on
    ASSERT_EQ(RwIm3DTransform(vertices.data(), 4, matrix, rwIM3D_VERTEXUV), vertices.data());
    EXPECT_EQ(device.transforms, 1);
    ASSERT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP));
    ASSERT_EQ(device.submitted.size(), 1u);
    const Submission& s = device.submitted[0];
    EXPECT_EQ(s.primType, static_cast<RwUInt32>(rwPRIMTYPETRISTRIP));
    EXPECT_EQ(s.numVertices, 4u);
    // A draw without indices reports its vertex count here and leaves the index pointer null.
    EXPECT_EQ(s.numIndices, 4u);
    EXPECT_EQ(s.indices, nullptr);
    EXPECT_EQ(s.flags, 0x19u);
    EXPECT_EQ(s.stride, sizeof(RwIm3DVertex));
    EXPECT_EQ(s.matrix, matrix);
    EXPECT_TRUE(RwIm3DEnd());
}

TEST_F(Im3D, VertexLimit)
{
    std::vector<RwIm3DVertex> many(65537);
    EXPECT_EQ(RwIm3DTransform(many.data(), 65537, nullptr, 0), nullptr);
    EXPECT_TRUE(isPlainError(takeError(), rwERRIM3DTOOMANYVERTS));
    // The count is checked before the pipeline runs, so the node never sees the refused batch.
    EXPECT_EQ(device.transforms, 0);
    EXPECT_FALSE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST)); // nothing was opened
    takeError();

    // A full batch keeps its count.
    ASSERT_EQ(RwIm3DTransform(many.data(), 65536, nullptr, 0), many.data());
    ASSERT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_EQ(device.submitted.back().numVertices, 65536u);
    // 65536 is not a multiple of 3, yet the whole count arrives: draws without indices are not
    // rounded, unlike indexed ones. A 16-bit field would have wrapped to 0.
    EXPECT_EQ(device.submitted.back().numIndices, 65536u);
    RwIm3DEnd();
}

TEST_F(Im3D, DrawsNeedAnOpenBatch)
{
    RwImVertexIndex indices[3] = {0, 1, 2};
    EXPECT_FALSE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_TRUE(isPlainError(takeError(), rwERRIM3DNOTACTIVE));

    ASSERT_NE(RwIm3DTransform(vertices.data(), 4, nullptr, 0), nullptr);
    EXPECT_TRUE(RwIm3DEnd());
    // The first end closed the batch, so a second one has nothing to close and returns false.
    EXPECT_FALSE(RwIm3DEnd());
    EXPECT_FALSE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_TRUE(isPlainError(takeError(), rwERRIM3DNOTACTIVE));
    EXPECT_FALSE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, indices, 3));
    EXPECT_TRUE(isPlainError(takeError(), rwERRIM3DNOTACTIVE));
    EXPECT_TRUE(device.submitted.empty());

    // Ending a batch clears it, so no pointer to the caller's vertices stays behind.
    const RwIm3DBatch& batch = _rwIm3DGetGlobals()->batch;
    EXPECT_EQ(batch.vertices, nullptr);
    EXPECT_EQ(batch.numVertices, 0u);
    EXPECT_EQ(batch.flags, 0u);
}

TEST_F(Im3D, IndexedDrawsRoundTheirCounts)
{
    std::vector<RwIm3DVertex> eight(8);
    RwImVertexIndex indices[7] = {0, 1, 2, 3, 4, 5, 6};
    struct Case
    {
        RwInt32 type, given, drawn;
    };
    // Lists are cut to whole primitives: 7 indices make two triangles and use 6, 5 make two lines
    // and use 4. Two indices make no triangle, but the draw still succeeds and is submitted with a
    // count of 0. Strips, fans and polylines keep their count.
    const Case cases[] = {
        {rwPRIMTYPETRILIST, 7, 6},  {rwPRIMTYPELINELIST, 5, 4}, {rwPRIMTYPETRILIST, 2, 0},
        {rwPRIMTYPETRISTRIP, 7, 7}, {rwPRIMTYPETRIFAN, 5, 5},   {rwPRIMTYPEPOLYLINE, 5, 5},
    };
    ASSERT_NE(RwIm3DTransform(eight.data(), 8, nullptr, 0), nullptr);
    for (const Case& c : cases)
    {
        ASSERT_TRUE(RwIm3DRenderIndexedPrimitive(c.type, indices, c.given)) << c.type;
        const Submission& s = device.submitted.back();
        EXPECT_EQ(s.primType, static_cast<RwUInt32>(c.type));
        EXPECT_EQ(s.numIndices, static_cast<RwUInt32>(c.drawn)) << c.type << " " << c.given;
        EXPECT_EQ(s.indices, indices);
    }
    // The same batch draws any number of times.
    EXPECT_EQ(device.submitted.size(), std::size(cases));
    // Draws reuse the result of the one transform and do not run it again.
    EXPECT_EQ(device.transforms, 1);
    RwIm3DEnd();
}

TEST_F(Im3D, IndicesOutsideTheBatchRefuseTheDraw)
{
    RwImVertexIndex good[3] = {0, 3, 2};
    // With four vertices the valid indices are 0 to 3, so 4 is the first one out of range.
    RwImVertexIndex bad[3] = {0, 4, 2};
    RwImVertexIndex badButCut[4] = {0, 1, 2, 4}; // the last index is rounded away
    ASSERT_NE(RwIm3DTransform(vertices.data(), 4, nullptr, 0), nullptr);
    EXPECT_TRUE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, good, 3));
    EXPECT_FALSE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, bad, 3));
    EXPECT_TRUE(isPlainError(takeError(), rwERRIM3DBADINDEX));
    // A negative count is refused with the same error as an index out of range.
    EXPECT_FALSE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, good, -3));
    EXPECT_TRUE(isPlainError(takeError(), rwERRIM3DBADINDEX));
    // The count drops from 4 to 3 before the range check, so the 4 at the end is never looked at.
    EXPECT_TRUE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, badButCut, 4));
    // Only the two accepted draws got here; the refused ones submitted nothing.
    EXPECT_EQ(device.submitted.size(), 2u);
    // The batch stays open after a refused draw.
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    RwIm3DEnd();
}

TEST_F(Im3D, PrimitiveTypesAndPipelineSlots)
{
    ASSERT_NE(RwIm3DTransform(vertices.data(), 4, nullptr, 0), nullptr);
    for (RwInt32 type : {0, 6, 7})
    {
        EXPECT_FALSE(RwIm3DRenderPrimitive(type)) << type;
        EXPECT_TRUE(isPlainError(takeError(), rwERRIM3DBADPRIMTYPE)) << type;
    }
    RwPipeline* custom = RwPipelineCreate();
    // Type 6 is missing here on purpose of the check: it is refused for drawing above, while this
    // loop covers only types that are refused as pipeline slots too.
    for (RwInt32 type : {0, 7})
    {
        EXPECT_EQ(RwIm3DSetRenderPipeline(custom, type), nullptr);
        EXPECT_TRUE(isPlainError(takeError(), rwERRIM3DBADPRIMTYPE));
    }

    // A custom pipeline draws for its type only; null restores the default.
    RwIm3DGlobals* g = _rwIm3DGetGlobals();
    RwPipeline* submit = g->defaultRenderPipelines[rwIM3DSLOTTRILIST];
    ASSERT_EQ(RwPipelineLock(custom), custom);
    ASSERT_EQ(RwPipelineUnlock(custom), custom); // empty: draws nothing, succeeds
    // The setter returns the pipeline now in force, not the one it replaced; passing null
    // therefore gives back the default.
    EXPECT_EQ(RwIm3DSetRenderPipeline(custom, rwPRIMTYPETRILIST), custom);
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRIFAN));
    // Both draws succeeded, but the triangle list went through the empty pipeline, so only the fan
    // was recorded.
    EXPECT_EQ(device.submitted.size(), 1u);
    EXPECT_EQ(device.submitted[0].primType, static_cast<RwUInt32>(rwPRIMTYPETRIFAN));
    EXPECT_EQ(RwIm3DSetRenderPipeline(nullptr, rwPRIMTYPETRILIST), submit);
    // The point list is accepted as a slot, but its default is null, so null comes back.
    EXPECT_EQ(RwIm3DSetRenderPipeline(nullptr, rwPRIMTYPEPOINTLIST), nullptr);

    EXPECT_EQ(RwIm3DSetTransformPipeline(custom), custom);
    EXPECT_EQ(RwIm3DSetTransformPipeline(nullptr), g->defaultTransformPipeline);
    RwIm3DEnd();
    // Destroyed only after both setters have been given null, so no slot still refers to it.
    RwPipelineDestroy(custom);
}

namespace
{
// Address of the latest allocation, used only for comparison.
void* heapBlock = nullptr;

RwInt32 allocatingSubmit(RwPipelineNode*, const RwPipelineNodeParam* params)
{
    // The block is never freed here; the next batch is expected to start with the heap emptied.
    heapBlock = RwHeapAlloc(params->heap, 64);
    return heapBlock != nullptr;
}

RwInt32 failingTransform(RwPipelineNode*, const RwPipelineNodeParam*)
{
    return 0;
}
} // namespace

TEST_F(Im3D, EveryBatchStartsWithAnEmptyHeap)
{
    // Must outlive the pipeline: its body is swapped further down, after the unlock, and the
    // pipeline is expected to run the new one.
    RwNodeDefinition def = makeNode("alloc.csl", allocatingSubmit);
    RwPipeline* p = RwPipelineCreate();
    RwPipelineLock(p);
    // Nodes can be added only between lock and unlock. The typed null ends the node list.
    RwPipelineAddFragment(p, nullptr, &def, static_cast<RwNodeDefinition*>(nullptr));
    ASSERT_EQ(RwPipelineUnlock(p), p);
    RwIm3DSetRenderPipeline(p, rwPRIMTYPETRILIST);

    ASSERT_NE(RwIm3DTransform(vertices.data(), 3, nullptr, 0), nullptr);
    ASSERT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    void* first = heapBlock;
    ASSERT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_NE(heapBlock, first); // draws of one batch share the heap
    RwIm3DEnd();
    ASSERT_NE(RwIm3DTransform(vertices.data(), 3, nullptr, 0), nullptr);
    ASSERT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    // The new transform emptied the heap, so the first allocation lands on the same address as in
    // the earlier batch.
    EXPECT_EQ(heapBlock, first);
    RwIm3DEnd();

    // A failing transform node fails the transform.
    def.nodeBody = failingTransform;
    RwIm3DSetTransformPipeline(p);
    EXPECT_EQ(RwIm3DTransform(vertices.data(), 3, nullptr, 0), nullptr);
    // Both slots go back to their defaults before the pipeline is destroyed.
    RwIm3DSetTransformPipeline(nullptr);
    RwIm3DSetRenderPipeline(nullptr, rwPRIMTYPETRILIST);
    RwPipelineDestroy(p);
}

// Does not use the fixture, because the start has to fail; the engine is taken through its stages
// by hand.
TEST(Im3DModule, FailedIndexBufferFailsTheStartAndLeavesNothingBehind)
{
    testdriver::reset();
    RwEngineSetDriver(testdriver::entry());
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 64 * 1024));
    device = Device{};
    // Set after the device is cleared, which would switch it off again.
    device.failIndexBuffer = true;
    _rwIm3DSetDeviceHooks(&recordingHooks);
    int window = 0;
    ASSERT_TRUE(RwEngineOpen(&window));
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(device.indexBuffersCreated, 1);
    // The destroy hook runs even though the creation failed, so it has to cope with a buffer that
    // was never made.
    EXPECT_EQ(device.indexBuffersDestroyed, 1);
    EXPECT_EQ(instanceNode.inPipes + submitNode.inPipes, 0u);

    // Without the device's nodes the module opens, and draws fail.
    _rwIm3DSetDeviceHooks(nullptr);
    // The failed start left the engine open, so it can be started again without reopening.
    ASSERT_TRUE(RwEngineStart());
    std::vector<RwIm3DVertex> v(3);
    EXPECT_EQ(RwIm3DTransform(v.data(), 3, nullptr, 0), nullptr);
    RwEngineStop();
    RwEngineClose();
    RwEngineDeinit();
}
}  // namespace rwim3d_test
