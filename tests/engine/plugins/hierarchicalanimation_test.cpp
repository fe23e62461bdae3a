// Hierarchical animation: the frame extension and its stream, node matrices
// through the push and pop nesting, the frame writes of each flag, frames
// attached by node id, and copies of frame trees.
#include "animtestsupport.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <cmath>

namespace hierarchicalanimation_test {

namespace
{
using namespace animtest;
using chunkbytes::put32;

// A node's pop bit takes effect after that node: the next one hangs from the matrix saved last.
// Push saves the node's own parent first. With neither bit the next node is a child of this one;
// with both, it is a sibling.
constexpr RwUInt32 push = rwHIERARCHYPUSHPARENTMATRIX;
constexpr RwUInt32 pop = rwHIERARCHYPOPPARENTMATRIX;

// One node as the stream stores it, three 32-bit words in this order, so each record adds 12
// bytes.
struct NodeRecord
{
    RwInt32 id, index;
    RwUInt32 flags;
};

// Plugin 0x11e data of a frame as the format describes it.
Bytes frameData(RwInt32 nodeId, const std::vector<NodeRecord>& nodes = {}, RwUInt32 flags = 0,
                RwInt32 keyFrameSize = 36, RwUInt32 version = 0x100, RwInt32 count = -1)
{
    // Three words always come first. A hierarchy adds two more and then 12 bytes per node, so
    // three nodes give 12 + 8 + 36 = 56 bytes.
    Bytes b;
    put32(b, version);
    put32(b, static_cast<RwUInt32>(nodeId));
    // A count of -1 means the real number of records. Passing another value lets a test declare
    // more nodes than the data holds.
    put32(b, static_cast<RwUInt32>(count >= 0 ? count : static_cast<RwInt32>(nodes.size())));
    if (nodes.empty() && count <= 0) return b;
    put32(b, flags);
    put32(b, static_cast<RwUInt32>(keyFrameSize));
    for (const NodeRecord& n : nodes)
    {
        put32(b, static_cast<RwUInt32>(n.id));
        put32(b, static_cast<RwUInt32>(n.index));
        put32(b, n.flags);
    }
    return b;
}

// A frame's extension chunk holding one plugin sub-chunk (or none).
Bytes extension(const Bytes& data, bool present = true)
{
    Bytes payload;
    // With present false the extension chunk stays empty, which differs from holding a plugin
    // chunk with no data.
    if (present) payload = chunkbytes::chunk(rwID_HIERARCHYPLUGIN, data);
    return chunkbytes::chunk(rwID_EXTENSION, payload);
}

// Gives empty bytes when the registry fails to write, so a comparison with an expected chunk,
// which has at least a header, then fails.
Bytes writtenExtension(const RwFrame* frame)
{
    return writtenBy(
        [&](RwStream* s)
        { return RwPluginRegistryWriteDataChunks(_rwFrameGetRegistry(), s, frame) != nullptr; });
}

// True when the registry accepts the chunk. The pending error is left for the caller to check.
bool readExtension(const Bytes& bytes, RwFrame* frame)
{
    return readFrom(
        bytes, [&](RwStream* s)
        { return RwPluginRegistryReadDataChunks(_rwFrameGetRegistry(), s, frame) != nullptr; });
}

// Writes the interpolated pose of a node directly, so a matrix update can be tested without
// playing an animation. The player's slots must be large enough for an RwHierarchyInterpFrame.
void setPose(RwHierarchy* h, int node, RwHierarchyQuat q, RwV3d t)
{
    auto* f =
        static_cast<RwHierarchyInterpFrame*>(rwAnimationPlayerGetInterpFrame(h->currentAnim, node));
    f->q = q;
    f->t = t;
}

void expectPos(const RwMatrix& m, float x, float y, float z)
{
    EXPECT_NEAR(m.pos.x, x, 1e-5f);
    EXPECT_NEAR(m.pos.y, y, 1e-5f);
    EXPECT_NEAR(m.pos.z, z, 1e-5f);
}

// A quaternion holds the sine and cosine of half the angle. For a quarter turn that is 45 degrees,
// where both are equal, so one constant serves as z and w.
const float s45 = std::sin(static_cast<float>(M_PI) / 4);
const RwHierarchyQuat none = {0, 0, 0, 1};
const RwHierarchyQuat quarterZ = {0, 0, s45, s45};

class Hierarchies : public AnimEngine
{
protected:
    const RwInt32 slot = static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame));

    // Three nodes {push, pop, pop}: node 0 turned a quarter about z at
    // (1,0,0), node 1 at (0,2,0) below it, node 2 at (0,0,3) below the
    // root's parent again.
    RwHierarchy* threeNodes(RwUInt32 flags,
                            const std::vector<RwUInt32>& nodeFlags = {push, pop, pop})
    {
        // Tests that attach frames give them these same ids, since nodes and frames are matched by
        // id.
        const RwInt32 ids[3] = {10, 11, 12};
        // The node count is fixed at three, so nodeFlags must hold at least three entries.
        RwHierarchy* h = RwHierarchyCreate(3, nodeFlags.data(), ids, flags, slot);
        EXPECT_NE(h, nullptr);
        EXPECT_TRUE(RwAnimationPlayerSetKeyframeType(h->currentAnim, 1));
        setPose(h, 0, quarterZ, {1, 0, 0});
        setPose(h, 1, none, {0, 2, 0});
        setPose(h, 2, none, {0, 0, 3});
        return h;
    }
};

TEST_F(Hierarchies, ExtensionSizesFollowWhatTheFrameHolds)
{
    RwFrame* f = RwFrameCreate();
    // A new frame has id -1 and no hierarchy, and then contributes no plugin chunk at all.
    EXPECT_EQ(RwFrameGetNodeId(f), -1);
    EXPECT_EQ(writtenExtension(f), extension({}, false));
    RwFrameSetNodeId(f, 5);
    EXPECT_EQ(writtenExtension(f), extension(frameData(5)));
    // Two 12-byte chunk headers, for the extension and the plugin, then the version, id and count
    // words.
    EXPECT_EQ(writtenExtension(f).size(), 12u + 12 + 12);
    RwFrameDestroy(f);
}

TEST_F(Hierarchies, ExtensionFromTheFormatReadsAndWritesBack)
{
    const std::vector<NodeRecord> nodes = {{10, 0, push}, {11, 1, pop}, {12, 2, pop}};
    const Bytes bytes = extension(frameData(10, nodes, 0x1000, 36));
    ASSERT_EQ(bytes.size(), 12u + 12 + 20 + 36);
    RwFrame* f = RwFrameCreate();
    ASSERT_TRUE(readExtension(bytes, f));
    RwHierarchy* h = RwFrameGetHierarchy(f);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RwFrameGetNodeId(f), 10);
    EXPECT_EQ(h->parentFrame, f);
    EXPECT_EQ(h->numNodes, 3);
    EXPECT_EQ(h->flags, 0x1000u);
    EXPECT_EQ(h->pNodeInfo[1].nodeID, 11);
    EXPECT_EQ(h->pNodeInfo[2].nodeIndex, 2);
    EXPECT_EQ(h->pNodeInfo[0].flags, push);
    // Reading builds the nodes but binds no frames to them; that takes a separate attach call.
    EXPECT_EQ(h->pNodeInfo[0].pFrame, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h->pMatrixArray) % 16, 0u);
    EXPECT_GE(h->currentAnim->maxKeyFrameSize, slot);
    EXPECT_EQ(writtenExtension(f), bytes);
    RwFrameDestroy(f); // takes the hierarchy with it
}

TEST_F(Hierarchies, SlotSizesBelowTheSchemesAreRaised)
{
    RwFrame* f = RwFrameCreate();
    // The stream declares a slot size of 0, yet the slots must still hold an interpolated frame,
    // or setting the key frame type would fail.
    ASSERT_TRUE(readExtension(extension(frameData(0, {{0, 0, 0}}, 0, 0)), f));
    RwHierarchy* h = RwFrameGetHierarchy(f);
    ASSERT_NE(h, nullptr);
    EXPECT_GE(h->currentAnim->maxKeyFrameSize, slot);
    EXPECT_TRUE(RwAnimationPlayerSetKeyframeType(h->currentAnim, 1));
    RwFrameDestroy(f);
}

TEST_F(Hierarchies, MalformedExtensionsAreRefused)
{
    // Together with the 31 pushes below, this pins the limit from both sides: 32 nested pushes are
    // refused and 31 are accepted.
    std::vector<NodeRecord> deep;
    for (int i = 0; i < 32; ++i)
        deep.push_back({i, i, push});
    std::vector<NodeRecord> deepest;
    for (int i = 0; i < 31; ++i)
        deepest.push_back({i, i, push});
    // The chunk is built whole and then loses its last word, the flags of node 1, so its headers
    // still declare the full length.
    Bytes cut = extension(frameData(0, {{0, 0, 0}, {1, 1, pop}}));
    cut.resize(cut.size() - 4);
    const struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"version", extension(frameData(0, {{0, 0, 0}}, 0, 36, 0x101))},
        {"count beyond the data", extension(frameData(0, {{0, 0, 0}}, 0, 36, 0x100, 2))},
        {"huge count", extension(frameData(0, {{0, 0, 0}}, 0, 36, 0x100, 0x7FFFFFFF))},
        {"nesting deeper than the stack", extension(frameData(0, deep))},
        {"pop below the root", extension(frameData(0, {{0, 0, pop}, {1, 1, pop}}))},
        {"node index outside", extension(frameData(0, {{0, 0, 0}, {1, 7, pop}}))},
        {"huge slot size", extension(frameData(0, {{0, 0, 0}}, 0, 0x40000000))},
        {"cut short", cut},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RwFrame* f = RwFrameCreate();
        EXPECT_FALSE(readExtension(c.bytes, f));
        // A refused read must leave no partly built hierarchy on the frame, and it must also set
        // an error.
        EXPECT_EQ(RwFrameGetHierarchy(f), nullptr);
        EXPECT_FALSE(noError());
        RwFrameDestroy(f);
    }
    // The deepest nesting the stack holds is accepted.
    RwFrame* f = RwFrameCreate();
    EXPECT_TRUE(readExtension(extension(frameData(0, deepest)), f));
    RwFrameDestroy(f);
}

TEST_F(Hierarchies, CreateChecksTheNesting)
{
    // Pops may outnumber pushes by one only at the last node. Here the first pop already leaves
    // the root's level while another node follows.
    const RwUInt32 below[2] = {pop, pop};
    EXPECT_EQ(RwHierarchyCreate(2, below, nullptr, 0, slot), nullptr);
    const RwError e = takeError();
    EXPECT_EQ(e.pluginID, static_cast<RwInt32>(rwID_HIERARCHYPLUGIN));
    EXPECT_EQ(e.errorCode, rwHIERARCHYERRBADNODES);
    std::vector<RwUInt32> deep(40, push);
    EXPECT_EQ(RwHierarchyCreate(40, deep.data(), nullptr, 0, slot), nullptr);
    // A chain that returns to the root's parent at its end is well formed.
    const RwUInt32 chain[3] = {0, 0, pop};
    RwHierarchy* h = RwHierarchyCreate(3, chain, nullptr, 0, slot);
    ASSERT_NE(h, nullptr);
    RwHierarchyDestroy(h);
}

TEST_F(Hierarchies, MatricesFollowThePushAndPopNesting)
{
    RwHierarchy* h = threeNodes(0);
    ASSERT_TRUE(RwHierarchyUpdateMatrices(h)); // no root frame: the identity above
    const RwMatrix* m = h->pMatrixArray;
    EXPECT_NEAR(m[0].right.y, 1.0f, 1e-6f);
    EXPECT_NEAR(m[0].up.x, -1.0f, 1e-6f);
    expectPos(m[0], 1, 0, 0);
    // The quarter turn takes (0,2,0) to (-2,0,0), and node 0's position (1,0,0) brings that to
    // (-1,0,0).
    expectPos(m[1], -1, 0, 0); // (0,2,0) turned by node 0, then moved by it
    EXPECT_NEAR(m[1].up.x, -1.0f, 1e-6f);
    expectPos(m[2], 0, 0, 3); // popped back to the root's parent
    EXPECT_NEAR(m[2].right.x, 1.0f, 1e-6f);
    RwHierarchyDestroy(h);

    // Push and pop on one node: the next node has the same parent.
    h = threeNodes(0, {push | pop, 0, pop});
    RwHierarchyUpdateMatrices(h);
    // Node 1 is a sibling of node 0, so the turn does not reach it. Node 2 hangs below node 1,
    // which gives (0,2,0) + (0,0,3) = (0,2,3).
    expectPos(h->pMatrixArray[1], 0, 2, 0);
    expectPos(h->pMatrixArray[2], 0, 2, 3);
    RwHierarchyDestroy(h);
}

TEST_F(Hierarchies, RootParentAndRelativeMatrices)
{
    RwFrame* top = RwFrameCreate();
    RwFrame* root = RwFrameCreate();
    RwFrameAddChild(top, root);
    const RwV3d shift = {100, 0, 0};
    RwFrameTranslate(top, &shift, rwCOMBINEREPLACE);

    RwHierarchy* h = threeNodes(0);
    RwFrameSetHierarchy(root, h);
    RwHierarchyUpdateMatrices(h); // the root frame's parent is dirty: its matrices are used
    // The parent's shift of 100 is added to each node at the top level: 1 + 100 = 101 for node 0,
    // and 0 + 100 for node 2.
    expectPos(h->pMatrixArray[0], 101, 0, 0);
    expectPos(h->pMatrixArray[2], 100, 0, 3);

    // With this flag the parent frame's shift drops out, so the same pose gives 1 instead of 101.
    h->flags = rwHIERARCHYLOCALSPACEMATRICES;
    RwHierarchyUpdateMatrices(h);
    expectPos(h->pMatrixArray[0], 1, 0, 0); // node 0's own local matrix
    RwFrameDestroyHierarchy(top);
}

TEST_F(Hierarchies, FlagsWriteTheFramesModellingOrWorldMatrices)
{
    RwFrame* root = RwFrameCreate();
    RwFrame* a = RwFrameCreate();
    RwFrame* b = RwFrameCreate();
    RwFrameAddChild(root, a);
    RwFrameAddChild(root, b);
    RwFrameSetNodeId(root, 10);
    RwFrameSetNodeId(a, 11);
    RwFrameSetNodeId(b, 12);
    // Clears the dirty state left by building the tree. It is cleared again before each update
    // below, so that the flags checked afterwards come from that update.
    RwFrameSyncDirtyList();

    RwHierarchy* h = threeNodes(rwHIERARCHYUPDATEMODELLINGMATRICES);
    RwFrameSetHierarchy(root, h);
    RwHierarchyAttachFrames(h);
    EXPECT_EQ(h->pNodeInfo[0].pFrame, root);
    EXPECT_EQ(h->pNodeInfo[1].pFrame, a);
    EXPECT_EQ(h->pNodeInfo[2].pFrame, b);
    EXPECT_EQ(RwHierarchyGetNodeIndex(h, 12), 2);
    EXPECT_EQ(RwHierarchyGetNodeIndex(h, 99), -1);
    RwFrameSyncDirtyList();

    RwHierarchyUpdateMatrices(h);
    // The modelling matrix is the node's own pose, without node 0's turn. The frame becomes dirty
    // because its world matrix still has to be rebuilt from it.
    expectPos(a->localMatrix, 0, 2, 0);
    EXPECT_TRUE(RwFrameIsDirty(a));

    RwFrameSyncDirtyList();
    h->flags = rwHIERARCHYUPDATELTMS;
    RwHierarchyUpdateMatrices(h);
    // This time the world matrix is written directly, with node 0 applied. Of the frame's dirty
    // bits only the one for telling its objects remains, so a sync does not recompute the matrix.
    expectPos(a->worldMatrix, -1, 0, 0);
    EXPECT_EQ(a->object.privateFlags & rwFRAMEPRIVATEFRAMEDIRTY, rwFRAMEPRIVATETELLOBJECTS);
    EXPECT_EQ(root->object.privateFlags & rwFRAMEPRIVATEROOTDIRTY,
              rwFRAMEPRIVATEHIERARCHYOBJECTSSTALE);

    RwHierarchyDetachFrames(h);
    EXPECT_EQ(h->pNodeInfo[1].pFrame, nullptr);
    // Finds the frame for node 1 alone through its id 11 and leaves the other nodes detached.
    RwHierarchyAttachFrameIndex(h, 1);
    EXPECT_EQ(h->pNodeInfo[1].pFrame, a);
    EXPECT_EQ(h->pNodeInfo[0].pFrame, nullptr);
    RwFrameDestroyHierarchy(root);
}

TEST_F(Hierarchies, WithoutAMatrixArrayTheFramesStillGetTheirMatrices)
{
    RwFrame* root = RwFrameCreate();
    RwFrameSetNodeId(root, 10);
    // Only node 0 has a frame with a matching id. Nodes 1 and 2 stay unattached, and the update
    // has to cope with that as well as with the missing array.
    RwHierarchy* h = threeNodes(rwHIERARCHYNOMATRICES | rwHIERARCHYUPDATELTMS);
    EXPECT_EQ(h->pMatrixArray, nullptr);
    RwFrameSetHierarchy(root, h);
    RwHierarchyAttachFrames(h);
    RwHierarchyUpdateMatrices(h);
    expectPos(root->worldMatrix, 1, 0, 0);
    RwFrameDestroy(root);
}

TEST_F(Hierarchies, CopiedFrameTreesGetTheirOwnHierarchy)
{
    RwFrame* root = RwFrameCreate();
    RwFrame* child = RwFrameCreate();
    RwFrameAddChild(root, child);
    RwFrameSetNodeId(child, 11);
    RwHierarchy* h = threeNodes(0x1000);
    RwFrameSetHierarchy(root, h);
    RwFrame* copy = RwFrameCloneHierarchy(root);
    ASSERT_NE(copy, nullptr);
    RwHierarchy* c = RwFrameGetHierarchy(copy);
    ASSERT_NE(c, nullptr);
    // Each tree owns a separate hierarchy, which is why both can be destroyed below without
    // freeing one twice.
    EXPECT_NE(c, h);
    EXPECT_EQ(c->parentFrame, copy);
    EXPECT_EQ(c->numNodes, 3);
    EXPECT_EQ(c->flags, 0x1000u);
    EXPECT_EQ(c->pNodeInfo[2].nodeID, 12);
    EXPECT_EQ(c->pNodeInfo[0].flags, push);
    EXPECT_EQ(RwFrameGetNodeId(copy->child), 11);
    RwFrameDestroyHierarchy(copy);
    RwFrameDestroyHierarchy(root);
}

TEST_F(Hierarchies, LikeAndSubHierarchies)
{
    RwHierarchy* h = threeNodes(0, {0, push, pop}); // node 2 below node 1 below node 0
    RwHierarchy* like = RwHierarchyCreateLike(h, 0, slot);
    ASSERT_NE(like, nullptr);
    EXPECT_EQ(like->pNodeInfo[1].flags, push);
    EXPECT_EQ(like->pNodeInfo[2].nodeID, 12);
    RwHierarchyDestroy(like);

    RwHierarchy* sub = RwHierarchyCreateSub(h, 1, 0, -1);
    ASSERT_NE(sub, nullptr);
    // The range starts at node 1, whose push is matched by the pop on node 2, so it ends there.
    EXPECT_EQ(sub->numNodes, 2); // node 1 and the node below it
    // The index, in the parent hierarchy's matrix array, of the matrix the sub-hierarchy hangs
    // from: node 0 for this one, node 1 for the leaf below.
    EXPECT_EQ(sub->rootParentOffset, 0);
    // Matrices and node info are shared with h rather than copied, so h has to outlive its
    // sub-hierarchies and is destroyed last.
    EXPECT_EQ(sub->pMatrixArray, h->pMatrixArray + 1);
    EXPECT_EQ(sub->pNodeInfo, h->pNodeInfo + 1);
    // A node with the pop bit is a sub-hierarchy of its own.
    RwHierarchy* leaf = RwHierarchyCreateSub(h, 2, 0, -1);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->numNodes, 1);
    EXPECT_EQ(leaf->rootParentOffset, 1);
    // Its matrices come from the parent's matrix of node 1.
    ASSERT_TRUE(RwAnimationPlayerSetKeyframeType(leaf->currentAnim, 1));
    // The parent goes first, because the leaf's update reads the matrix of node 1 that this call
    // computes.
    RwHierarchyUpdateMatrices(h);
    setPose(leaf, 0, none, {0, 0, 5});
    RwHierarchyUpdateMatrices(leaf);
    // Node 1 lies at (-1,0,0) and the turn about z leaves (0,0,5) unchanged, giving (-1,0,5). The
    // result replaces h's own matrix for node 2 in the shared array.
    expectPos(h->pMatrixArray[2], -1, 0, 5);
    RwHierarchyDestroy(leaf);
    RwHierarchyDestroy(sub);
    RwHierarchyDestroy(h);
}
} // namespace
}  // namespace hierarchicalanimation_test
