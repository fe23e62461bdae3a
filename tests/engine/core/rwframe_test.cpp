/*
 * Tests frame hierarchies from creation to streaming: links between frames, the dirty list, world
 * matrices, attached objects, cloning, and frame lists read from and written to memory. Changing a
 * frame puts its root on the engine's dirty list; asking for a world matrix recomputes what is
 * stale, and the sync empties the list and notifies attached objects. Hand-built chunks give the
 * stream tests exact bytes to compare or damage. File-level counters of plugin calls show whether
 * frames were released, so they must be reset before the calls being measured.
 */
#include "engine/core/rwframe.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwvector.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/deadline.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace rwframe_test {

namespace
{
// A frame plugin with stream data: one int, written when it is not zero.
constexpr RwUInt32 testPluginID = 0xf7;
// Byte offset of the plugin's int inside a frame, set by attachPlugins. The value -1 means the
// plugin is not registered, and pluginValue must not be used then.
RwInt32 pluginOffset = -1;
// The failure tests compare constructed with destructed: equal counts mean that each frame built
// along the way was also released.
int constructed = 0;
int destructed = 0;
int copied = 0;

// The int lives in the frame's own memory block, pluginOffset bytes from its start, so the
// reference dies with the frame.
RwInt32& pluginValue(RwFrame* frame)
{
    return *reinterpret_cast<RwInt32*>(reinterpret_cast<char*>(frame) + pluginOffset);
}

void* pluginConstruct(void* object, RwInt32 offset, RwInt32)
{
    ++constructed;
    *reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset) = 0;
    return object;
}
void* pluginDestruct(void* object, RwInt32, RwInt32)
{
    ++destructed;
    return object;
}
// Copies just this plugin's four bytes. Both frames share one layout, so the same offset serves
// source and destination.
void* pluginCopy(void* dst, const void* src, RwInt32 offset, RwInt32)
{
    ++copied;
    std::memcpy(static_cast<char*>(dst) + offset, static_cast<const char*>(src) + offset, 4);
    return dst;
}
RwStream* pluginRead(RwStream* stream, RwInt32, void* object, RwInt32 offset, RwInt32)
{
    return RwStreamReadInt32(stream,
                             reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset), 4);
}
RwStream* pluginWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32)
{
    return RwStreamWriteInt32(
        stream, reinterpret_cast<const RwInt32*>(static_cast<const char*>(object) + offset), 4);
}
// Size 0 for a zero value makes the writer leave out the plugin's data, which matches
// frameListChunk giving such a record an empty extension.
RwInt32 pluginSize(const void* object, RwInt32 offset, RwInt32)
{
    return *reinterpret_cast<const RwInt32*>(static_cast<const char*>(object) + offset) != 0 ? 4
                                                                                             : 0;
}

class Frames : public StartedEngine
{
protected:
    // Registration changes the size of a frame, so it has to happen before the first frame is
    // created. The stream callbacks attach to the same plugin ID and therefore come second.
    void attachPlugins() override
    {
        pluginOffset =
            RwFrameAddPlugin(4, testPluginID, pluginConstruct, pluginDestruct, pluginCopy);
        ASSERT_GE(pluginOffset, 0);
        ASSERT_GE(RwFrameAddPluginStream(testPluginID, pluginRead, pluginWrite, pluginSize), 0);
    }
    void SetUp() override
    {
        // Cleared before the engine starts, so that a test counts from zero whatever ran before
        // it.
        constructed = destructed = copied = 0;
        StartedEngine::SetUp();
    }

    // R with children A (first) and B; A with child C.
    struct Tree
    {
        RwFrame *r, *a, *b, *c;
    };
    Tree makeTree()
    {
        Tree t{RwFrameCreate(), RwFrameCreate(), RwFrameCreate(), RwFrameCreate()};
        // A new child goes to the head of its parent's list, so B is added before A to make A the
        // first child.
        RwFrameAddChild(t.r, t.b);
        RwFrameAddChild(t.r, t.a);
        RwFrameAddChild(t.a, t.c);
        return t;
    }
};

// Counts the hierarchies waiting for a sync. The list is a ring, and the walk ends on reaching the
// terminator link instead of a null pointer.
int dirtyListLength()
{
    int n = 0;
    RwLinkList* list = &RwEngineInstancePtr->dirtyFrameList;
    for (RwLLLink* l = rwLinkListGetFirstLLLink(list); l != rwLinkListGetTerminator(list);
         l = l->next)
        ++n;
    return n;
}

// The list threads through the dirtyLink inside each frame, so membership is found by comparing
// link addresses.
bool onDirtyList(const RwFrame* frame)
{
    RwLinkList* list = &RwEngineInstancePtr->dirtyFrameList;
    for (RwLLLink* l = rwLinkListGetFirstLLLink(list); l != rwLinkListGetTerminator(list);
         l = l->next)
        if (l == &frame->dirtyLink) return true;
    return false;
}

// Lets a temporary vector be passed where a pointer is wanted. The temporary lives until the end
// of the full expression, so the result is good for that one call and must not be stored.
const RwV3d* ptr(const RwV3d& v)
{
    return &v;
}

// An object hung on a frame that records its syncs.
struct Probe
{
    // Must stay the first member: probeSync receives a pointer to this head and casts it to the
    // whole Probe.
    RwFrameObject head;
    std::string name;
};
// Names in the order their objects were told. The log only grows, so tests clear it right before
// the sync they examine.
std::vector<std::string> syncLog;
RwFrameObject* probeSync(RwFrameObject* object)
{
    syncLog.push_back(reinterpret_cast<Probe*>(object)->name);
    return object;
}
// Prepares a probe that hangs on no frame. The link is initialised here because attaching and
// unlinking both work on it. The camera type is just a header value, with no camera behind it.
void initProbe(Probe& p, const char* name)
{
    p.head.object = RwObjectHeader{rwOBJTYPECAMERA, 0, 0, 0, nullptr};
    rwLLLinkInitialize(&p.head.inFrameLink);
    p.head.sync = probeSync;
    p.name = name;
}

TEST_F(Frames, NewFrameIsAnIdentityRootOffTheDirtyList)
{
    RwFrame* f = RwFrameCreate();
    ASSERT_NE(f, nullptr);
    // Frames must start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % 16, 0u);
    EXPECT_EQ(f->object.type, 0);
    EXPECT_EQ(f->object.privateFlags, 0);
    EXPECT_EQ(f->localMatrix.flags, 0x20003u);
    EXPECT_EQ(f->worldMatrix.flags, 0x20003u);
    EXPECT_EQ(RwFrameGetRoot(f), f);
    EXPECT_EQ(RwFrameGetParent(f), nullptr);
    EXPECT_EQ(RwFrameIsDirty(f), 0);
    EXPECT_EQ(constructed, 1);
    RwFrameDestroy(f);
    EXPECT_EQ(destructed, 1);
}

TEST_F(Frames, ListOrderVisitsSiblingsBeforeChildren)
{
    const Tree t = makeTree();
    RwFrameList list;
    ASSERT_EQ(RwFrameListInitialize(&list, t.r), &list);
    // Starting from R, the walk takes A, goes on to its sibling B, and then returns for A's child
    // C.
    ASSERT_EQ(list.numFrames, 4);
    EXPECT_EQ(list.frames[0], t.r);
    EXPECT_EQ(list.frames[1], t.a);
    EXPECT_EQ(list.frames[2], t.b);
    EXPECT_EQ(list.frames[3], t.c);
    RwInt32 index = -1;
    EXPECT_TRUE(RwFrameListFindFrame(&list, t.c, &index));
    EXPECT_EQ(index, 3);
    RwFrame* outsider = RwFrameCreate();
    EXPECT_FALSE(RwFrameListFindFrame(&list, outsider, &index));
    RwFrameListDeinitialize(&list);
    EXPECT_EQ(list.numFrames, 0);
    RwFrameDestroy(outsider);
    RwFrameDestroyHierarchy(t.r);
}

// The order by its definition: visit(f) = f, visit(f's next sibling),
// visit(f's first child); the list is the root, then visit(root's child).
void visit(RwFrame* f, std::vector<RwFrame*>& out)
{
    if (f == nullptr) return;
    out.push_back(f);
    // Siblings come before children at each step, which is not plain breadth-first order. With
    // siblings A and B, where A has child C and B has child D, the result is A, B, D, C.
    visit(f->next, out);
    visit(f->child, out);
}

TEST_F(Frames, ListOrderOfABushyTreeFollowsTheDefinition)
{
    // Every frame i > 0 hangs under frame (i * 7) % i, a mix of depths and
    // sibling runs.
    std::vector<RwFrame*> frames;
    for (int i = 0; i < 40; ++i)
    {
        frames.push_back(RwFrameCreate());
        // The expression equals 3 % i and stays below i, so the parent already exists. Frame 1
        // goes under 0, frame 2 under 1, frame 3 under 0, and the frames from 4 on under 3.
        if (i > 0) RwFrameAddChild(frames[(i * 7 + 3) % i], frames[i]);
    }
    // The root is entered by hand and the walk begins at its child, because siblings of the root
    // would not belong to the list.
    std::vector<RwFrame*> expected{frames[0]};
    visit(frames[0]->child, expected);
    RwFrameList list;
    ASSERT_NE(RwFrameListInitialize(&list, frames[0]), nullptr);
    ASSERT_EQ(list.numFrames, 40);
    EXPECT_EQ(std::vector<RwFrame*>(list.frames, list.frames + 40), expected);
    EXPECT_EQ(RwFrameCount(frames[0]), 40);
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(frames[0]);
    EXPECT_EQ(destructed, 40);
}

TEST_F(Frames, MarkingTwoFramesOfAHierarchyListsItsRootOnce)
{
    const Tree t = makeTree();
    // Adding children has already marked the root, so a sync is needed to start from an empty
    // list.
    RwFrameSyncDirtyList();
    ASSERT_EQ(dirtyListLength(), 0);
    RwFrameMarkDirty(t.a);
    RwFrameMarkDirty(t.c);
    // Both marks lead to the same root. A second entry for it would put one link into the ring
    // twice and break the list.
    EXPECT_EQ(dirtyListLength(), 1);
    EXPECT_TRUE(onDirtyList(t.r));
    EXPECT_NE(RwFrameIsDirty(t.c), 0);
    RwFrameSyncDirtyList();
    EXPECT_EQ(RwFrameIsDirty(t.c), 0);
    for (RwFrame* f : {t.r, t.a, t.b, t.c})
        EXPECT_EQ(f->object.privateFlags, 0);
    RwFrameDestroyHierarchy(t.r);
}

TEST_F(Frames, AddingADirtyRootLeavesOnlyTheNewRootListed)
{
    RwFrame* p = RwFrameCreate();
    RwFrame* q = RwFrameCreate();
    RwFrame* qChild = RwFrameCreate();
    // Gaining a child marks q dirty, so q is listed before p becomes its parent.
    RwFrameAddChild(q, qChild);
    RwFrameTranslate(p, ptr(RwV3d{1.0f, 0.0f, 0.0f}), rwCOMBINEREPLACE);
    ASSERT_TRUE(onDirtyList(q));
    ASSERT_TRUE(onDirtyList(p));
    // q stops being a root here, so it must leave the list and lose its root flag. Otherwise a
    // sync would start in the middle of p's hierarchy.
    RwFrameAddChild(p, q);
    EXPECT_EQ(dirtyListLength(), 1);
    EXPECT_TRUE(onDirtyList(p));
    EXPECT_EQ(RwFrameGetRoot(qChild), p);
    EXPECT_EQ(q->object.privateFlags & rwFRAMEPRIVATEROOTDIRTY, 0);

    // Moving a child from one hierarchy to another.
    RwFrame* other = RwFrameCreate();
    // Emptying the list first lets the count below show that the move marks the new root, while p,
    // which merely loses a child, stays unlisted.
    RwFrameSyncDirtyList();
    // The child is not removed from p beforehand: adding it elsewhere takes it out of the old
    // parent's list.
    RwFrameAddChild(other, q);
    EXPECT_EQ(p->child, nullptr);
    EXPECT_EQ(RwFrameGetParent(q), other);
    EXPECT_EQ(RwFrameGetRoot(qChild), other);
    EXPECT_EQ(dirtyListLength(), 1);
    EXPECT_TRUE(onDirtyList(other));
    RwFrameDestroyHierarchy(other);
    RwFrameDestroy(p);
    EXPECT_EQ(dirtyListLength(), 0);
}

TEST_F(Frames, WorldMatricesFollowTheChainOfLocalMatrices)
{
    const Tree t = makeTree();
    RwFrameTranslate(t.r, ptr(RwV3d{10.0f, 0.0f, 0.0f}), rwCOMBINEREPLACE);
    RwFrameRotate(t.a, ptr(RwV3d{0.0f, 0.0f, 1.0f}), 90.0f, rwCOMBINEREPLACE);
    RwFrameTranslate(t.c, ptr(RwV3d{1.0f, 0.0f, 0.0f}), rwCOMBINEREPLACE);
    const RwMatrix* w = RwFrameGetWorldMatrix(t.c);
    // C's x step turns into a y step under A, then moves with R.
    EXPECT_NEAR(w->pos.x, 10.0f, 1e-5f);
    EXPECT_NEAR(w->pos.y, 1.0f, 1e-5f);
    EXPECT_NEAR(RwFrameGetWorldMatrix(t.b)->pos.x, 10.0f, 1e-5f);
    // R holds a plain translation and is compared exactly. The values that depend on the hierarchy
    // get a small tolerance, since the quarter turn under A brings in rounding.
    EXPECT_EQ(RwFrameGetWorldMatrix(t.r)->pos.x, 10.0f);
    RwFrameDestroyHierarchy(t.r);
}

TEST_F(Frames, AskingAWorldMatrixRecomputesOnlyBelowTheChange)
{
    const Tree t = makeTree();
    RwFrameSyncDirtyList();
    // A stand-in world matrix on R shows whether R is recomputed.
    RwMatrix marker;
    _rwMatrixSetIdentity(&marker);
    marker.pos = RwV3d{100.0f, 0.0f, 0.0f};
    marker.flags = 3;
    // Writing to worldMatrix directly marks nothing dirty, so the markers survive until something
    // really recomputes these two frames.
    t.r->worldMatrix = marker;
    t.b->worldMatrix = marker;

    RwFrameTranslate(t.a, ptr(RwV3d{0.0f, 5.0f, 0.0f}), rwCOMBINEREPLACE);
    const RwMatrix* wc = RwFrameGetWorldMatrix(t.c);
    EXPECT_EQ(t.r->worldMatrix.pos.x, 100.0f); // R untouched
    EXPECT_EQ(t.b->worldMatrix.pos.x, 100.0f); // B untouched
    EXPECT_EQ(wc->pos.x, 100.0f);              // C under A under R's matrix
    EXPECT_EQ(wc->pos.y, 5.0f);
    EXPECT_EQ(RwFrameGetWorldMatrix(t.a)->pos.y, 5.0f);
    // R waits on the list until the sync, which then only tells objects.
    EXPECT_TRUE(onDirtyList(t.r));
    // The request already brought the matrices up to date and cleared this flag. R stays listed
    // just so that the sync can still notify objects.
    EXPECT_EQ(t.r->object.privateFlags & rwFRAMEPRIVATEHIERARCHYWORLDSTALE, 0);
    // The value 42 is planted to detect a recomputation: it survives the sync here and is gone
    // after R moves.
    t.c->worldMatrix.pos.z = 42.0f;
    RwFrameSyncDirtyList();
    EXPECT_EQ(t.c->worldMatrix.pos.z, 42.0f);
    EXPECT_FALSE(onDirtyList(t.r));

    // Translating R moves every descendant at the next ask.
    RwFrameTranslate(t.r, ptr(RwV3d{1.0f, 0.0f, 0.0f}), rwCOMBINEREPLACE);
    EXPECT_EQ(RwFrameGetWorldMatrix(t.b)->pos.x, 1.0f);
    // C is read directly, without asking for it. The request for B has refreshed the whole
    // hierarchy below R, not just the path to B.
    EXPECT_EQ(t.c->worldMatrix.pos.x, 1.0f);
    EXPECT_EQ(t.c->worldMatrix.pos.z, 0.0f);
    RwFrameDestroyHierarchy(t.r);
}

TEST_F(Frames, SyncRecomputesOnlyDirtyHierarchiesAndTellsTheirObjects)
{
    const Tree t = makeTree();
    RwFrame* lone = RwFrameCreate();
    Probe pr, pa, pb, pc, pl, pa2;
    initProbe(pr, "R");
    initProbe(pa, "A");
    initProbe(pa2, "A2");
    initProbe(pb, "B");
    initProbe(pc, "C");
    initProbe(pl, "L");
    RwObjectSetFrame(&pr.head, t.r);
    RwObjectSetFrame(&pa.head, t.a);
    RwObjectSetFrame(&pa2.head, t.a); // most recent first
    RwObjectSetFrame(&pb.head, t.b);
    RwObjectSetFrame(&pc.head, t.c);
    RwObjectSetFrame(&pl.head, lone);
    syncLog.clear();
    RwFrameSyncDirtyList();
    // Building the tree and attaching the probes marked both hierarchies, so the first sync tells
    // all six objects.
    EXPECT_EQ(syncLog.size(), 6u);

    // Only the lone frame's hierarchy changes: the tree keeps its (stand-in)
    // world matrices and its objects are not told.
    t.c->worldMatrix.pos.z = 42.0f;
    RwFrameTranslate(lone, ptr(RwV3d{0.0f, 0.0f, 3.0f}), rwCOMBINEREPLACE);
    syncLog.clear();
    RwFrameSyncDirtyList();
    EXPECT_EQ(syncLog, std::vector<std::string>{"L"});
    EXPECT_EQ(lone->worldMatrix.pos.z, 3.0f);
    EXPECT_EQ(t.c->worldMatrix.pos.z, 42.0f);

    // A change in the tree: depth first, a frame, its children, its sibling.
    RwFrameTranslate(t.a, ptr(RwV3d{0.0f, 2.0f, 0.0f}), rwCOMBINEPOSTCONCAT);
    syncLog.clear();
    RwFrameSyncDirtyList();
    // Unlike the order of a frame list, C comes before B here, because A's children are handled
    // before A's sibling. A2 precedes A since the last object attached is first on its frame.
    EXPECT_EQ(syncLog, (std::vector<std::string>{"R", "A2", "A", "C", "B"}));
    EXPECT_EQ(t.c->worldMatrix.pos.z, 0.0f);
    EXPECT_EQ(t.c->worldMatrix.pos.y, 2.0f);
    EXPECT_EQ(dirtyListLength(), 0);

    // Detaching: the old frame is not marked; null leaves the object free.
    RwObjectSetFrame(&pa2.head, nullptr);
    EXPECT_EQ(dirtyListLength(), 0);
    // Attaching does mark the new frame, which puts R, the root above B, on the list.
    RwObjectSetFrame(&pa2.head, t.b);
    EXPECT_EQ(RwFrameObjectGetFrame(&pa2.head), t.b);
    EXPECT_EQ(dirtyListLength(), 1);
    RwFrameSyncDirtyList();
    // The probes are local variables, so they leave the frames' object lists before the frames are
    // destroyed and the variables go out of scope.
    for (Probe* p : {&pr, &pa, &pa2, &pb, &pc, &pl})
        RwObjectUnlinkFrame(&p->head);
    EXPECT_EQ(RwFrameObjectGetFrame(&pa.head), t.a); // the parent pointer stays
    EXPECT_TRUE(rwLinkListEmpty(&t.a->objectList));
    RwFrameDestroyHierarchy(t.r);
    RwFrameDestroy(lone);
}

TEST_F(Frames, AnUnlinkedObjectCanBeUnlinkedOrHungAgain)
{
    RwFrame* f = RwFrameCreate();
    RwFrame* g = RwFrameCreate();
    Probe p, q;
    initProbe(p, "p");
    initProbe(q, "q");
    RwObjectSetFrame(&p.head, f);
    RwObjectSetFrame(&q.head, f);
    RwObjectUnlinkFrame(&p.head);
    // The second call must change nothing. If the link still remembered its old neighbours,
    // unlinking again would write into a list that p has already left.
    RwObjectUnlinkFrame(&p.head);
    RwObjectSetFrame(&p.head, g);
    // f still holds q alone, g holds p.
    EXPECT_EQ(f->objectList.link.next, &q.head.inFrameLink);
    EXPECT_EQ(q.head.inFrameLink.next, &f->objectList.link);
    EXPECT_EQ(g->objectList.link.next, &p.head.inFrameLink);
    EXPECT_EQ(p.head.inFrameLink.next, &g->objectList.link);
    RwObjectUnlinkFrame(&p.head);
    RwObjectUnlinkFrame(&q.head);
    EXPECT_TRUE(rwLinkListEmpty(&f->objectList));
    EXPECT_TRUE(rwLinkListEmpty(&g->objectList));
    RwFrameDestroy(f);
    RwFrameDestroy(g);
}

// Returning null ends the walk, so the counter stops at 1 although R has two children.
RwFrame* stopAtFirst(RwFrame*, void* data)
{
    ++*static_cast<int*>(data);
    return nullptr;
}
// The frame is gone by the time its pointer is returned. That pointer serves merely as a non-null
// sign to continue, so the walk must take the next sibling before calling this.
RwFrame* destroyEach(RwFrame* frame, void* data)
{
    ++*static_cast<int*>(data);
    RwFrameDestroyHierarchy(frame);
    return frame;
}
RwFrameObject* countObject(RwFrameObject* object, void* data)
{
    ++*static_cast<int*>(data);
    return object;
}

TEST_F(Frames, ChildWalksStopOnNullAndSurviveDestruction)
{
    const Tree t = makeTree();
    int visits = 0;
    RwFrameForAllChildren(t.r, stopAtFirst, &visits);
    EXPECT_EQ(visits, 1);

    Probe p1, p2;
    initProbe(p1, "1");
    initProbe(p2, "2");
    RwObjectSetFrame(&p1.head, t.b);
    RwObjectSetFrame(&p2.head, t.b);
    int objects = 0;
    RwFrameForAllObjects(t.b, countObject, &objects);
    EXPECT_EQ(objects, 2);
    RwObjectUnlinkFrame(&p1.head);
    RwObjectUnlinkFrame(&p2.head);

    visits = 0;
    RwFrameForAllChildren(t.r, destroyEach, &visits);
    // Two visits, to A and B, but three destructions, because C goes together with A.
    EXPECT_EQ(visits, 2);
    EXPECT_EQ(t.r->child, nullptr);
    EXPECT_EQ(destructed, 3);
    RwFrameDestroy(t.r);
}

TEST_F(Frames, DestroyingAMiddleFrameOrphansItsChildren)
{
    RwFrame* r = RwFrameCreate();
    RwFrame* m = RwFrameCreate();
    RwFrame* k1 = RwFrameCreate();
    RwFrame* k2 = RwFrameCreate();
    RwFrame* g = RwFrameCreate();
    RwFrameAddChild(r, m);
    RwFrameAddChild(m, k1);
    RwFrameAddChild(m, k2);
    RwFrameAddChild(k1, g);
    // Destroys m alone. Its children become separate roots, and g, deeper down, must have its root
    // changed from r to k1.
    RwFrameDestroy(m);
    EXPECT_EQ(r->child, nullptr);
    for (RwFrame* k : {k1, k2})
    {
        EXPECT_EQ(RwFrameGetParent(k), nullptr);
        // k1 and k2 were siblings under m. A sibling link left behind would tie two independent
        // roots together.
        EXPECT_EQ(k->next, nullptr);
        EXPECT_EQ(RwFrameGetRoot(k), k);
    }
    EXPECT_EQ(RwFrameGetRoot(g), k1);

    // A dirty root leaves the list when it goes.
    RwFrameTranslate(k2, ptr(RwV3d{1.0f, 1.0f, 1.0f}), rwCOMBINEREPLACE);
    ASSERT_TRUE(onDirtyList(k2));
    RwFrameDestroy(k2);
    EXPECT_FALSE(onDirtyList(k2));

    // Destroying a sub-hierarchy unhooks it from its parent.
    RwFrameAddChild(r, k1);
    RwFrameDestroyHierarchy(k1);
    EXPECT_EQ(r->child, nullptr);
    EXPECT_EQ(RwFrameCount(r), 1);
    RwFrameDestroyHierarchy(r);
    // Null is accepted and counts as success.
    EXPECT_TRUE(RwFrameDestroyHierarchy(nullptr));
    EXPECT_EQ(dirtyListLength(), 0);
    EXPECT_EQ(destructed, 5);
}

TEST_F(Frames, AVeryDeepChainCostsNoStack)
{
    // Deep enough that a walk recursing once per level would exhaust the stack.
    constexpr int depth = 200000;
    RwFrame* top = RwFrameCreate();
    RwFrame* last = top;
    for (int i = 1; i < depth; ++i)
    {
        // Each frame hangs below the one before, so the last lies 199999 levels under the top.
        RwFrame* f = RwFrameCreate();
        ASSERT_NE(f, nullptr);
        RwFrameAddChild(last, f);
        last = f;
    }
    RwFrameTranslate(top, ptr(RwV3d{0.0f, 0.0f, 1.0f}), rwCOMBINEREPLACE);
    EXPECT_EQ(RwFrameGetWorldMatrix(last)->pos.z, 1.0f);
    EXPECT_EQ(RwFrameCount(top), depth);
    RwFrameList list;
    ASSERT_NE(RwFrameListInitialize(&list, top), nullptr);
    EXPECT_EQ(list.frames[depth - 1], last);
    RwFrameListDeinitialize(&list);
    RwFrame* copy = RwFrameCloneHierarchy(top);
    ASSERT_NE(copy, nullptr);
    // Cloning leaves the root pointers of the source naming the copies, so they are restored
    // before top is translated, synced or taken apart.
    RwFrameUpdateRoots(top);
    EXPECT_EQ(RwFrameCount(copy), depth);
    RwFrameDestroyHierarchy(copy);
    // Reset after the copy has gone, so that the final count covers the original chain alone.
    destructed = 0;
    RwFrameTranslate(top, ptr(RwV3d{0.0f, 0.0f, 2.0f}), rwCOMBINEREPLACE);
    RwFrameSyncDirtyList();
    EXPECT_EQ(last->worldMatrix.pos.z, 2.0f);
    RwFrame* second = top->child;
    // Cutting below the top gives 199999 frames a new root. The two parts are then destroyed
    // separately, and 199999 + 1 equals depth.
    RwFrameRemoveChild(second);
    EXPECT_EQ(RwFrameGetRoot(last), second);
    RwFrameDestroyHierarchy(second);
    RwFrameDestroyHierarchy(top);
    EXPECT_EQ(destructed, depth);
}

TEST_F(Frames, RemoveChildMakesANewDirtyRoot)
{
    const Tree t = makeTree();
    RwFrameSyncDirtyList();
    EXPECT_EQ(RwFrameRemoveChild(t.a), t.a);
    EXPECT_EQ(t.r->child, t.b);
    EXPECT_EQ(RwFrameGetRoot(t.c), t.a);
    EXPECT_TRUE(onDirtyList(t.a));
    // R lost a child, but no matrix left in its hierarchy changed, so it needs no sync.
    EXPECT_FALSE(onDirtyList(t.r));
    EXPECT_EQ(RwFrameRemoveChild(t.a), t.a); // no parent: unchanged
    RwFrameDestroyHierarchy(t.a);
    RwFrameDestroyHierarchy(t.r);
}

TEST_F(Frames, CloneReversesChildrenAndKeepsTheHierarchy)
{
    const Tree t = makeTree();
    RwFrameTranslate(t.a, ptr(RwV3d{1.0f, 2.0f, 3.0f}), rwCOMBINEREPLACE);
    RwFrameScale(t.c, ptr(RwV3d{2.0f, 2.0f, 2.0f}), rwCOMBINEREPLACE);
    pluginValue(t.b) = 77;
    RwFrameSyncDirtyList();
    // makeTree has already counted four constructions, so the clone is measured as a difference.
    const int constructedBefore = constructed;

    RwFrame* copy = RwFrameCloneHierarchy(t.r);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(constructed - constructedBefore, 4);
    EXPECT_EQ(copied, 4);
    // Each source frame's root names its copy until the roots are put back.
    RwFrame* a2 = t.a->root;
    RwFrame* b2 = t.b->root;
    RwFrame* c2 = t.c->root;
    EXPECT_EQ(t.r->root, copy);
    RwFrameUpdateRoots(t.r);
    EXPECT_EQ(t.c->root, t.r);

    // The source lists A and then B. Copies are put in at the head one after the other, which
    // leaves B's copy first and A's second.
    EXPECT_EQ(copy->child, b2);
    EXPECT_EQ(b2->next, a2);
    EXPECT_EQ(a2->child, c2);
    for (RwFrame* f : {a2, b2, c2})
        EXPECT_EQ(RwFrameGetRoot(f), copy);
    EXPECT_EQ(RwFrameGetParent(c2), a2);
    EXPECT_EQ(a2->localMatrix.pos.z, 3.0f);
    EXPECT_EQ(c2->localMatrix.right.x, 2.0f);
    EXPECT_EQ(c2->localMatrix.flags, t.c->localMatrix.flags);
    EXPECT_EQ(pluginValue(b2), 77);
    EXPECT_TRUE(rwLinkListEmpty(&a2->objectList));
    EXPECT_TRUE(onDirtyList(copy));
    EXPECT_EQ(dirtyListLength(), 1);
    // C has a scale and no offset of its own, so its world position is A's (1, 2, 3).
    EXPECT_NEAR(RwFrameGetWorldMatrix(c2)->pos.y, 2.0f, 1e-6f);

    RwFrameList list;
    ASSERT_NE(RwFrameListInitialize(&list, copy), nullptr);
    EXPECT_EQ(list.numFrames, 4);
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(copy);
    RwFrameDestroyHierarchy(t.r);
}

// Stream fixtures ------------------------------------------------------------------

using chunkbytes::put32;
using chunkbytes::putReal;

struct Record
{
    // Three axes and then the position, three values each: index 3 is up.x and index 9 is pos.x.
    RwReal m[12];
    // Index of the parent's record in the same list, or -1 for a root.
    RwInt32 parent;
    RwUInt32 flags;
    RwInt32 plugin; // 0: empty extension chunk
};

// x lands at index 9, the x of the position, so records can be told apart by where their frames
// stand.
constexpr Record identityRecord(RwInt32 parent, RwReal x = 0.0f)
{
    return Record{{1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0}, parent, 0x20003u, 0};
}

// A frame-list chunk 0x0e as the format describes it. `count` may differ from
// the records given, and `structExtra` adds bytes to the struct.
std::vector<RwUInt8> frameListChunk(const std::vector<Record>& records, RwInt32 count,
                                    RwUInt32 structExtra = 0)
{
    // The struct holds a four-byte count and then 56 bytes per record: 48 for the matrix, 4 for
    // the parent and 4 for the flags.
    std::vector<RwUInt8> body;
    put32(body, static_cast<RwUInt32>(count));
    for (const Record& r : records)
    {
        for (RwReal v : r.m)
            putReal(body, v);
        put32(body, static_cast<RwUInt32>(r.parent));
        put32(body, r.flags);
    }
    body.resize(body.size() + structExtra, 0);
    std::vector<RwUInt8> list = chunkbytes::chunk(0x01, body);
    // The extensions form a second run after the struct, one per record in the same order, so a
    // reader has to build the frames before it reaches their plugin data.
    for (const Record& r : records)
    {
        std::vector<RwUInt8> plugin;
        if (r.plugin != 0)
        {
            chunkbytes::putHeader(plugin, testPluginID, 4);
            put32(plugin, static_cast<RwUInt32>(r.plugin));
        }
        chunkbytes::append(list, chunkbytes::chunk(0x03, plugin));
    }
    return chunkbytes::chunk(0x0e, list);
}

// Reads a list from the bytes after their 0x0e header.
RwFrameList* readList(std::vector<RwUInt8> bytes, RwFrameList* out)
{
    // The stream reads from the local copy of the bytes, which outlives it because the stream is
    // closed before the function returns.
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_NE(s, nullptr);
    RwFrameList* result = nullptr;
    // Finding the chunk moves past its header, where the list read expects to start. If no such
    // chunk is found, the result stays null.
    if (RwStreamFindChunk(s, rwID_FRAMELIST, nullptr, nullptr))
        result = RwFrameListStreamRead(s, out);
    RwStreamClose(s, nullptr);
    return result;
}

TEST_F(Frames, ListChunkIsWrittenAsTheFormatDescribes)
{
    const Tree t = makeTree();
    RwFrameTranslate(t.b, ptr(RwV3d{0.0f, 0.0f, 2.0f}), rwCOMBINEREPLACE);
    RwFrameTranslate(t.c, ptr(RwV3d{1.0f, 0.0f, 0.0f}), rwCOMBINEREPLACE);
    // A value other than zero, so C is the one frame whose extension carries plugin data.
    pluginValue(t.c) = 0x1234;
    RwFrameList list;
    ASSERT_NE(RwFrameListInitialize(&list, t.r), nullptr);

    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(RwFrameListStreamWrite(&list, s), nullptr);
    RwMemory memory{nullptr, 0};
    RwStreamClose(s, &memory);
    const std::vector<RwUInt8> written(memory.start, memory.start + memory.length);
    // Closing the stream hands the written block to the caller, who copies it and frees it.
    RwFree(memory.start);

    // Records follow list order R, A, B, C, so the parent indices are -1, 0, 0 and 1. The
    // translated frames B and C are written with flags 3, while the untouched ones keep 0x20003.
    const std::vector<RwUInt8> expected =
        frameListChunk({identityRecord(-1),
                        identityRecord(0),
                        {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2}, 0, 3, 0},
                        {{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, 1, 3, 0x1234}},
                       4);
    EXPECT_EQ(written, expected);
    // The reported size leaves out the 12-byte header of the outer chunk.
    EXPECT_EQ(RwFrameListStreamGetSize(&list) + 12, written.size());
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(t.r);
}

TEST_F(Frames, ListChunkReadsBackTheHierarchy)
{
    const RwReal skew[12] = {2, 0, 0, 0.5f, 1, 0, 0, 0, 1, 0, 0, 0};
    // Hangs under record 1 and claims flags 3 although its axes are skewed, so trusting the stored
    // flags would give a wrong matrix type.
    Record skewed{{}, 1, 3u, 0};
    std::memcpy(skewed.m, skew, sizeof(skew));
    const std::vector<Record> records = {
        identityRecord(-1, 5.0f),
        {{0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0}, 0, 0u, 0}, // a rotation stored with flags 0
        {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 0, 0u, 99},
        skewed, // not orthonormal, stored with flags 3
        identityRecord(-1),
    };
    RwFrameList list{nullptr, 0};
    ASSERT_EQ(readList(frameListChunk(records, 5), &list), &list);
    ASSERT_EQ(list.numFrames, 5);
    RwFrame** f = list.frames;
    EXPECT_EQ(RwFrameGetParent(f[1]), f[0]);
    EXPECT_EQ(RwFrameGetParent(f[2]), f[0]);
    EXPECT_EQ(RwFrameGetParent(f[3]), f[1]);
    EXPECT_EQ(RwFrameGetParent(f[4]), nullptr);
    EXPECT_EQ(RwFrameGetRoot(f[3]), f[0]);
    EXPECT_EQ(f[0]->child, f[2]); // added at the head
    // Flags come from the values, never from the file.
    EXPECT_EQ(f[0]->localMatrix.flags, 3u);
    EXPECT_EQ(f[1]->localMatrix.flags, 3u);
    EXPECT_EQ(f[3]->localMatrix.flags, 0u);
    EXPECT_EQ(f[3]->localMatrix.up.x, 0.5f);
    EXPECT_EQ(pluginValue(f[2]), 99);
    // Both roots wait on the dirty list; world matrices come from the chain.
    EXPECT_TRUE(onDirtyList(f[0]));
    EXPECT_TRUE(onDirtyList(f[4]));
    EXPECT_EQ(dirtyListLength(), 2);
    // Neither f[1] nor f[3] has an offset, so the 5 comes entirely from f[0].
    EXPECT_EQ(RwFrameGetWorldMatrix(f[3])->pos.x, 5.0f);

    // And written again, it reads the same.
    RwFrameList again;
    ASSERT_NE(RwFrameListInitialize(&again, f[0]), nullptr);
    // Five frames were read, but f[4] is a root of its own and does not belong to this hierarchy.
    EXPECT_EQ(again.numFrames, 4);
    RwFrameListDeinitialize(&again);
    // Releasing the list frees its array and not the frames, so both roots are destroyed by hand
    // while the array can still be read.
    RwFrameDestroyHierarchy(f[0]);
    RwFrameDestroyHierarchy(f[4]);
    RwFrameListDeinitialize(&list);
}

// Only proper rotations are flagged orthonormal: a mirror has orthonormal
// axes too, but its determinant is -1 and inverting it as a rotation would
// turn it the wrong way.
TEST_F(Frames, ListChunkFlagsOnlyRotationsOrthonormal)
{
    struct Case
    {
        const char* name;
        Record record;
        RwUInt32 flags;
    };
    const Case cases[] = {
        {"a quarter turn", {{0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0}, -1, 0u, 0}, 3u},
        {"x mirrored", {{-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, -1, 3u, 0}, 0u},
        {"x and y swapped", {{0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}, -1, 3u, 0}, 0u},
        {"all three negated", {{-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0}, -1, 3u, 0}, 0u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RwFrameList list{nullptr, 0};
        ASSERT_EQ(readList(frameListChunk({c.record}, 1), &list), &list);
        // The mask limits the comparison to the two orthonormal bits. The mirrored cases claim 3
        // in the file and must come out as 0.
        EXPECT_EQ(list.frames[0]->localMatrix.flags & 3u, c.flags);
        RwFrameDestroy(list.frames[0]);
        RwFrameListDeinitialize(&list);
    }
}

// A frame naming itself as its parent must be refused by the read itself,
// releasing what it built: linking it would make a cycle that every later
// walk follows forever, so the read runs against a deadline.
TEST_F(Frames, ListChunkRefusesAFrameThatIsItsOwnParentAtOnce)
{
    // Each position is tried in turn, so the check has to cover the first record as well as later
    // ones.
    for (RwInt32 self : {0, 1, 2})
    {
        std::vector<Record> records = {identityRecord(-1), identityRecord(0), identityRecord(1)};
        records[static_cast<std::size_t>(self)].parent = self;
        const std::vector<RwUInt8> bytes = frameListChunk(records, 3);
        const auto outcome = testsupport::RunWithDeadline(
            std::chrono::seconds(5),
            [&]
            {
                constructed = destructed = 0;
                RwFrameList list{nullptr, 0};
                // Refusal has to be complete: no result, no array left in the list, as many
                // destructions as constructions, and no root still waiting for a sync.
                return readList(bytes, &list) == nullptr && list.frames == nullptr &&
                       constructed == destructed && dirtyListLength() == 0;
            });
        EXPECT_EQ(outcome, testsupport::Outcome::True) << "frame " << self;
    }
}

TEST_F(Frames, ListChunkFailuresReleaseEverythingBuilt)
{
    struct Case
    {
        const char* name;
        std::vector<RwUInt8> bytes;
    };
    const std::vector<Record> three = {identityRecord(-1), identityRecord(0), identityRecord(1)};
    std::vector<Record> forwardParent = three;
    // Record 1 names record 2, which has not been built when record 1 is read. A parent must come
    // earlier in the list.
    forwardParent[1].parent = 2;
    std::vector<RwUInt8> truncatedRecords = frameListChunk(three, 3);
    // Two 12-byte headers, the count, one full record and 20 bytes of the second, so the data ends
    // after one frame is complete.
    truncatedRecords.resize(24 + 4 + 56 + 20);
    std::vector<RwUInt8> truncatedExtensions = frameListChunk(three, 3);
    // An empty extension is just a 12-byte header, so removing 6 bytes cuts the last header in
    // half.
    truncatedExtensions.resize(truncatedExtensions.size() - 6);
    // The data ends with the last extension's header of ID, length and stamp, four bytes each. The
    // eighth byte from the end is therefore the low byte of the length, and 0x40 claims 64 bytes
    // where none follow.
    std::vector<RwUInt8> badExtension = frameListChunk(three, 3);
    // The third extension chunk claims more than is there.
    badExtension[badExtension.size() - 8] = 0x40;
    const Case cases[] = {
        {"count beyond the struct", frameListChunk(three, 4)},
        {"negative count", frameListChunk(three, -1)},
        {"huge count", frameListChunk(three, 0x7fffffff)},
        {"parent after the frame", frameListChunk(forwardParent, 3)},
        {"records cut short", truncatedRecords},
        {"extension chunks cut short", truncatedExtensions},
        {"extension chunk larger than the data", badExtension},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        constructed = destructed = 0;
        RwFrameList list{nullptr, 0};
        EXPECT_EQ(readList(c.bytes, &list), nullptr);
        EXPECT_EQ(list.frames, nullptr);
        EXPECT_EQ(constructed, destructed);
        EXPECT_EQ(dirtyListLength(), 0);
        // The first error stays pending until it is read, so it is taken here to keep one case
        // from affecting the next.
        takeError();
    }
}

TEST_F(Frames, ListChunkSkipsExtraStructBytesAndReadsAnEmptyList)
{
    RwFrameList list{nullptr, 0};
    // Eight bytes beyond the last record are still part of the struct. Unless they are skipped,
    // the search for the extension would begin in the middle of padding.
    ASSERT_EQ(readList(frameListChunk({identityRecord(-1)}, 1, 8), &list), &list);
    ASSERT_EQ(list.numFrames, 1);
    RwFrameDestroyHierarchy(list.frames[0]);
    RwFrameListDeinitialize(&list);

    ASSERT_EQ(readList(frameListChunk({}, 0), &list), &list);
    EXPECT_EQ(list.numFrames, 0);
    RwFrameListDeinitialize(&list);
}

TEST_F(Frames, ListChunkOfAnUnsupportedVersionFails)
{
    std::vector<RwUInt8> bytes = frameListChunk({identityRecord(-1)}, 1);
    // Bytes 0 to 11 are the outer header and 12 to 23 the struct's, whose last four bytes hold the
    // version stamp, low byte first.
    bytes[20] = 0x10; // struct stamp 0x00000310: version 0x31000
    bytes[21] = 0x03;
    bytes[22] = 0;
    bytes[23] = 0;
    RwFrameList list{nullptr, 0};
    EXPECT_EQ(readList(bytes, &list), nullptr);
    EXPECT_EQ(static_cast<RwUInt32>(takeError().errorCode), 0x80000004u);
}

// A struct that claims room for 76 million frames the data does not hold is
// refused before its count sizes anything.
TEST_F(Frames, ListStructLongerThanTheDataFails)
{
    std::vector<RwUInt8> bytes = frameListChunk({identityRecord(-1)}, 1);
    const RwUInt32 count = 76000000;
    // Gives 4256000004, which still fits in 32 bits. Length and count therefore agree with each
    // other, and the refusal must come from comparing them with the data really present.
    const RwUInt32 length = 4 + 56 * count;
    for (int i = 0; i < 4; ++i)
    {
        // The struct's length is at offset 16 and the count at 24, both stored low byte first.
        bytes[16 + i] = static_cast<RwUInt8>(length >> (8 * i));
        bytes[24 + i] = static_cast<RwUInt8>(count >> (8 * i));
    }
    RwFrameList list{nullptr, 0};
    EXPECT_EQ(readList(bytes, &list), nullptr);
    EXPECT_EQ(static_cast<RwUInt32>(takeError().errorCode), 0x8000001au);
}

// Allocation failures ----------------------------------------------------------------

// Fails the n-th allocation made for frames (hint 0x3000e), counting from 1.
int frameAllocations = 0;
// Number of the allocation to refuse. Zero refuses none, because the counter is already at least 1
// when the two are compared.
int failFrameAllocation = 0;
void* countingMalloc(std::size_t size, RwUInt32 hint)
{
    // The hint is tested first, so allocations made for other purposes do not advance the counter.
    // A refused request still counts, and later ones succeed again.
    if (hint == 0x3000e && ++frameAllocations == failFrameAllocation) return nullptr;
    return std::malloc(size);
}
void* countingRealloc(void* block, std::size_t size, RwUInt32)
{
    return std::realloc(block, size);
}
void* countingCalloc(std::size_t n, std::size_t size, RwUInt32)
{
    return std::calloc(n, size);
}
const RwMemoryFunctions countingFunctions = {countingMalloc, std::free, countingRealloc,
                                             countingCalloc};

class FramesShortOfMemory : public Frames
{
protected:
    // Repeats the engine start-up instead of calling the base version, because the counting
    // functions have to be given to RwEngineInit. The plugins are attached between init and open.
    void SetUp() override
    {
        constructed = destructed = copied = 0;
        frameAllocations = 0;
        failFrameAllocation = 0;
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        // Plain allocations, so that every frame goes through the functions.
        ASSERT_TRUE(RwEngineInit(&countingFunctions, rwENGINEINITNOFREELISTS, 4096));
        attachPlugins();
        ASSERT_TRUE(RwEngineOpen(&window_));
        ASSERT_TRUE(RwEngineStart());
    }
};

TEST_F(FramesShortOfMemory, AFailedCloneReleasesItsCopiesAndRestoresTheRoots)
{
    std::vector<RwFrame*> frames;
    for (int i = 0; i < 6; ++i)
    {
        frames.push_back(RwFrameCreate());
        // Halving the index gives a small tree: 1 under 0, 2 and 3 under 1, 4 and 5 under 2.
        if (i > 0) RwFrameAddChild(frames[i / 2], frames[i]);
    }
    // Six frames need six allocations, so the rounds cover a failure at the first copy, at the
    // last and at each one between.
    for (int failAt = 1; failAt <= 6; ++failAt)
    {
        SCOPED_TRACE(failAt);
        frameAllocations = 0;
        failFrameAllocation = failAt;
        constructed = destructed = 0;
        EXPECT_EQ(RwFrameCloneHierarchy(frames[0]), nullptr);
        EXPECT_EQ(constructed, destructed);
        // While it runs, the clone points source roots at the copies. After a failure those copies
        // are gone, so a root left unrestored would point to freed memory.
        for (RwFrame* f : frames)
            EXPECT_EQ(RwFrameGetRoot(f), frames[0]);
        takeError();
    }
    failFrameAllocation = 0;
    // With refusal switched off the same tree clones in full, which shows that the failed rounds
    // left the source usable.
    RwFrame* copy = RwFrameCloneHierarchy(frames[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(RwFrameCount(copy), 6);
    RwFrameDestroyHierarchy(copy);
    RwFrameDestroyHierarchy(frames[0]);
}

TEST_F(FramesShortOfMemory, AFailedListReadReleasesItsFrames)
{
    const std::vector<Record> records = {identityRecord(-1), identityRecord(0), identityRecord(0),
                                         identityRecord(-1)};
    // There are four records but five rounds: the read makes a further allocation with the frame
    // hint besides the frames, and its failure has to be cleaned up too.
    for (int failAt = 1; failAt <= 5; ++failAt)
    {
        SCOPED_TRACE(failAt);
        frameAllocations = 0;
        failFrameAllocation = failAt;
        constructed = destructed = 0;
        RwFrameList list{nullptr, 0};
        EXPECT_EQ(readList(frameListChunk(records, 4), &list), nullptr);
        EXPECT_EQ(constructed, destructed);
        // Roots join the dirty list as they are built, so a released frame must also leave it, or
        // the next sync would follow a dead link.
        EXPECT_EQ(dirtyListLength(), 0);
        takeError();
    }
}
} // namespace
}  // namespace rwframe_test
