// The animation toolkit: scheme registry, chunk 0x1b, players stepping forward
// and back, wrapping and callbacks, blending, sub-players and relative
// animations; and the refusal of animation data that would break them.
#include "animtestsupport.h"

#include "engine/plugins/hierarchykeyframes.h"

#include "engine/core/rwfile.h"

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <limits>
#include <string>

namespace animationtoolkit_test {

namespace
{
using namespace animtest;
using chunkbytes::put32;
using chunkbytes::putReal;

// One keyframe as the chunk stores it: time, rotation, translation and link, 4 + 16 + 12 + 4 = 36
// bytes.
struct Key
{
    float time;
    float q[4];
    float t[3];
    // A byte offset into the keyframe array, not an index. Tests set it directly to try offsets
    // that fall inside or outside a record.
    RwUInt32 prevOffset;
};

// Builds a keyframe with no rotation and turns the index of the previous one into a byte offset,
// so index 2 becomes 72.
Key moveKey(float time, float x, float y, RwUInt32 prevIndex)
{
    return {time, {0, 0, 0, 1}, {x, y, 0}, prevIndex * 36};
}

// The body of chunk 0x1b as the format describes it.
Bytes body(const std::vector<Key>& keys, float duration, RwUInt32 version = 0x100,
           RwUInt32 scheme = 1, RwUInt32 flags = 0, RwInt64 count = -1)
{
    Bytes b;
    put32(b, version);
    put32(b, scheme);
    // A count of -1 stands for the real number of keys. Any other value is written as it is, so
    // the head can claim more keyframes than follow. The parameter is 64 bits wide so that
    // 0xFFFFFFF0 does not turn negative.
    put32(b, static_cast<RwUInt32>(count >= 0 ? count : static_cast<RwInt64>(keys.size())));
    put32(b, flags);
    putReal(b, duration);
    for (const Key& k : keys)
    {
        putReal(b, k.time);
        for (float v : k.q)
            putReal(b, v);
        for (float v : k.t)
            putReal(b, v);
        put32(b, k.prevOffset);
    }
    return b;
}

Bytes animationChunk(const Bytes& payload)
{
    return chunkbytes::chunk(0x1b, payload);
}

// Returns null both when the chunk is not found and when its contents are refused. A caller that
// needs to know which looks at the engine's error.
RwAnimation* readAnimation(const Bytes& file)
{
    return readFrom(file,
                    [](RwStream* s) -> RwAnimation*
                    {
                        RwUInt32 length;
                        if (!RwStreamFindChunk(s, 0x1b, &length, nullptr)) return nullptr;
                        return RwAnimationStreamRead(s);
                    });
}

// One node moving along x: 10 per second for two seconds.
const std::vector<Key> lineKeys = {moveKey(0, 0, 0, 0), moveKey(1, 10, 0, 0), moveKey(2, 20, 0, 1)};

// Two nodes whose keyframes interleave: node 0 keys at 0, 1, 2 (x 0, 10,
// 20); node 1 keys at 0, 0.5, 2 (y 0, 5, 20).
const std::vector<Key> twoNodeKeys = {moveKey(0, 0, 0, 0),  moveKey(0, 0, 0, 0),
                                      moveKey(1, 10, 0, 0), moveKey(0.5f, 0, 5, 1),
                                      moveKey(2, 0, 20, 3), moveKey(2, 20, 0, 2)};

// The slot belongs to the player, so its values change with each step and the pointer must not be
// used after the player is destroyed.
const RwHierarchyInterpFrame* node(const RwAnimationPlayer* p, int i)
{
    return static_cast<const RwHierarchyInterpFrame*>(rwAnimationPlayerGetInterpFrame(p, i));
}

// Data for the callback below: it counts the calls and chooses what the callback returns. A result
// of 0 makes the player drop a time callback.
struct Counter
{
    int calls = 0;
    RwInt32 result = 1;
};

RwInt32 count(RwAnimationPlayer*, void* data)
{
    auto* c = static_cast<Counter*>(data);
    ++c->calls;
    return c->result;
}

// Adds a ready-made one-node animation and a player for it to the engine fixture. Tests destroy
// both themselves.
class AnimationToolkit : public AnimEngine
{
protected:
    RwAnimation* line() { return readAnimation(animationChunk(body(lineKeys, 2.0f))); }

    RwAnimationPlayer* playerOf(RwAnimation* a, int nodes)
    {
        RwAnimationPlayer* p =
            RwAnimationPlayerCreate(nodes, static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
        // A failure is only recorded and the player is still returned, so the test goes on with a
        // player that has no animation.
        EXPECT_TRUE(RwAnimationPlayerSetAnimation(p, a));
        return p;
    }
};

TEST_F(AnimationToolkit, ChunkFromTheFormatReadsAndWritesBackByteForByte)
{
    std::vector<Key> keys = lineKeys;
    keys[1].q[2] = 0.5f;
    // Gives 71, which divided by the record size of 36 is 1 with 35 left over. The reader must
    // round down to keyframe 1.
    keys[2].prevOffset = 36 + 35; // inside keyframe 1's record
    const Bytes file = animationChunk(body(keys, 2.0f, 0x100, 1, 0xABCD));
    // A 12-byte chunk header, a 20-byte head and three keyframes of 36 bytes: 140 bytes in all.
    ASSERT_EQ(file.size(), 12u + 20 + 36 * 3);
    RwAnimation* a = readAnimation(file);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->numFrames, 3);
    EXPECT_EQ(a->flags, 0xABCDu);
    EXPECT_EQ(a->duration, 2.0f);
    EXPECT_EQ(a->interpInfo->typeID, 1);
    const auto* k = static_cast<const RwHierarchyKeyframe*>(a->pFrames);
    EXPECT_EQ(k[1].time, 1.0f);
    EXPECT_EQ(k[1].q.z, 0.5f);
    EXPECT_EQ(k[1].t.x, 10.0f);
    EXPECT_EQ(k[2].prevFrame, &k[1]); // offset 71 is keyframe 1
    EXPECT_EQ(RwAnimationStreamGetSize(a), 20 + 36 * 3);

    // Written back, the offset is the keyframe's own: 36.
    keys[2].prevOffset = 36;
    const Bytes expected = animationChunk(body(keys, 2.0f, 0x100, 1, 0xABCD));
    EXPECT_EQ(writtenBy([&](RwStream* s) { return RwAnimationStreamWrite(a, s) != 0; }), expected);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, PreviousOffsetOf80IsKeyframe2)
{
    std::vector<Key> keys = {moveKey(0, 0, 0, 0), moveKey(0, 0, 0, 0), moveKey(0, 0, 0, 0),
                             moveKey(1, 1, 0, 0)};
    // 80 is 2 times 36 plus 8, so the link rounds down to keyframe 2.
    keys[3].prevOffset = 80;
    RwAnimation* a = readAnimation(animationChunk(body(keys, 1.0f)));
    ASSERT_NE(a, nullptr);
    const auto* k = static_cast<const RwHierarchyKeyframe*>(a->pFrames);
    EXPECT_EQ(k[3].prevFrame, &k[2]);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, HeadsThatAreRefused)
{
    // A version other than 0x100 is refused without an error.
    EXPECT_EQ(readAnimation(animationChunk(body(lineKeys, 2.0f, 0x101))), nullptr);
    EXPECT_TRUE(noError());
    // An unregistered scheme is error 2 of the toolkit.
    EXPECT_EQ(readAnimation(animationChunk(body(lineKeys, 2.0f, 0x100, 7))), nullptr);
    // The error is taken out, which also clears the way for later checks.
    const RwError e = takeError();
    EXPECT_EQ(e.pluginID, 0x1b7);
    EXPECT_EQ(e.errorCode, 2);
}

TEST_F(AnimationToolkit, MalformedAnimationsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Key> forward = lineKeys;
    forward[1].prevOffset = 2 * 36; // a later keyframe as the previous one
    std::vector<Key> outside = lineKeys;
    outside[2].prevOffset = 3 * 36; // past the array
    std::vector<Key> selfLinked = lineKeys;
    selfLinked[2].prevOffset = 2 * 36;
    std::vector<Key> badTime = lineKeys;
    badTime[1].time = nan;
    const Bytes whole = animationChunk(body(lineKeys, 2.0f));
    // One byte short of the last keyframe, while the chunk header still announces the full length.
    Bytes cut(whole.begin(), whole.end() - 1);
    const struct
    {
        const char* what;
        Bytes file;
    } cases[] = {
        {"duration 0", animationChunk(body(lineKeys, 0.0f))},
        {"negative duration", animationChunk(body(lineKeys, -2.0f))},
        {"duration not a number", animationChunk(body(lineKeys, nan))},
        {"infinite duration", animationChunk(body(lineKeys, inf))},
        {"previous keyframe later", animationChunk(body(forward, 2.0f))},
        {"previous keyframe outside", animationChunk(body(outside, 2.0f))},
        {"keyframe its own previous", animationChunk(body(selfLinked, 2.0f))},
        {"time not a number", animationChunk(body(badTime, 2.0f))},
        {"keyframes cut short", cut},
        {"count beyond the data", animationChunk(body(lineKeys, 2.0f, 0x100, 1, 0, 4))},
        {"huge count", animationChunk(body(lineKeys, 2.0f, 0x100, 1, 0, 0xFFFFFFF0))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAnimation(c.file), nullptr);
        // Each refusal here must also leave an error, unlike the wrong version above, which is
        // refused silently.
        EXPECT_FALSE(noError());
    }
}

TEST_F(AnimationToolkit, SchemeTableRefusesDuplicatesAndASeventeenth)
{
    // A copy, so that its number can be changed without touching the registered scheme.
    RwInterpolationScheme s = *RwHierarchyKeyframeScheme();
    EXPECT_FALSE(RwInterpolationSchemeRegister(&s)); // scheme 1 is in since the engine opened
    RwError e = takeError();
    EXPECT_EQ(e.pluginID, 0x1b7);
    EXPECT_EQ(e.errorCode, 0);
    // Fifteen more schemes join number 1, which fills the table's 16 places.
    for (RwInt32 id = 2; id <= 16; ++id)
    {
        s.typeID = id;
        EXPECT_TRUE(RwInterpolationSchemeRegister(&s));
    }
    s.typeID = 17;
    EXPECT_FALSE(RwInterpolationSchemeRegister(&s));
    e = takeError();
    // A full table gives error 1, while the duplicate above gave error 0.
    EXPECT_EQ(e.errorCode, 1);
    EXPECT_EQ(RwInterpolationSchemeGet(17), nullptr);
    EXPECT_NE(RwInterpolationSchemeGet(16), nullptr);
}

TEST_F(AnimationToolkit, FreeListParametersAreTakenAsGiven)
{
    EXPECT_EQ(RwAnimationToolkitSetFreeListCreateParams(64, 2), 64);
    EXPECT_EQ(RwHierarchySetFreeListCreateParams(32, 1), 32);
    // The next open uses them.
    RwEngineStop();
    RwEngineClose();
    ASSERT_TRUE(RwEngineOpen(&window_));
    ASSERT_TRUE(RwEngineStart());
    EXPECT_NE(RwInterpolationSchemeGet(1), nullptr);
    // The parameters outlive a close, so this leaves 128 and 1 for the engine's next open in place
    // of this test's values.
    RwAnimationToolkitSetFreeListCreateParams(128, 1);
    RwHierarchySetFreeListCreateParams(128, 1);
}

TEST_F(AnimationToolkit, CreateFillsTheHeadAndRefusesUnknownSchemes)
{
    RwAnimation* a = RwAnimationCreate(1, 4, 9, 1.5f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->numFrames, 4);
    EXPECT_EQ(a->flags, 9u);
    EXPECT_EQ(a->customData, nullptr);
    RwAnimationDestroy(a);
    // Scheme 5 is not registered, which gives the same error as an unknown scheme in a file. A
    // duration of 0 is refused here too, as it is when reading.
    EXPECT_EQ(RwAnimationCreate(5, 4, 0, 1.0f), nullptr);
    EXPECT_EQ(takeError().errorCode, 2);
    EXPECT_EQ(RwAnimationCreate(1, 4, 0, 0.0f), nullptr);
}

TEST_F(AnimationToolkit, PlayerSteppingForwardInterpolatesEveryNode)
{
    RwAnimation* a = readAnimation(animationChunk(body(twoNodeKeys, 2.0f)));
    ASSERT_NE(a, nullptr);
    RwAnimationPlayer* p = playerOf(a, 2);
    // Steps add up, so the poses belong to times 0.25, 0.75, 1.5 and 2. At 0.75 node 1 is between
    // its keys at 0.5 and 2: 5 + 15 * 0.25 / 1.5 = 7.5.
    const struct
    {
        float step, x0, y1;
    } steps[] = {
        {0.25f, 2.5f, 2.5f}, {0.5f, 7.5f, 7.5f}, {0.75f, 15.0f, 15.0f}, {0.5f, 20.0f, 20.0f}};
    for (const auto& s : steps)
    {
        RwAnimationPlayerAddTime(p, s.step);
        EXPECT_NEAR(node(p, 0)->t.x, s.x0, 1e-5f);
        EXPECT_NEAR(node(p, 1)->t.y, s.y1, 1e-5f);
    }
    RwAnimationPlayerDestroy(p);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, NodeCountIsTheFirstKeyframeAfterKeyframe0)
{
    RwAnimation* a = readAnimation(animationChunk(body(twoNodeKeys, 2.0f)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(RwAnimationGetNodeCount(a), 0); // keyframe 0 is its own previous
    RwAnimationDestroy(a);
    std::vector<Key> keys = twoNodeKeys;
    // Both opening keyframes now name keyframe 1. The first keyframe to name keyframe 0 is then
    // number 2, and that index is the node count.
    keys[0].prevOffset = 36;
    keys[1].prevOffset = 36;
    a = readAnimation(animationChunk(body(keys, 2.0f)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(RwAnimationGetNodeCount(a), 2);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, PlayerTimeWrapsAndCallsBack)
{
    RwAnimation* a = line();
    ASSERT_NE(a, nullptr);
    RwAnimationPlayer* p = playerOf(a, 1);
    Counter loops;
    RwAnimationPlayerSetLoopCallback(p, count, &loops);

    // Exactly the duration does not wrap.
    RwAnimationPlayerSetTime(p, 2.0f);
    EXPECT_EQ(p->currentTime, 2.0f);
    EXPECT_EQ(node(p, 0)->t.x, 20.0f);
    EXPECT_EQ(loops.calls, 0);

    // Duration + x wraps to x, with one call.
    RwAnimationPlayerAddTime(p, 0.5f);
    EXPECT_FLOAT_EQ(p->currentTime, 0.5f);
    EXPECT_FLOAT_EQ(node(p, 0)->t.x, 5.0f);
    EXPECT_EQ(loops.calls, 1);

    // A step of 0 changes nothing, not even the interpolated values.
    const_cast<RwHierarchyInterpFrame*>(node(p, 0))->t.x = 123.0f;
    RwAnimationPlayerAddTime(p, 0.0f);
    EXPECT_EQ(node(p, 0)->t.x, 123.0f);

    // Below 0 wraps to duration + t, with a call.
    RwAnimationPlayerSubTime(p, 1.0f);
    EXPECT_FLOAT_EQ(p->currentTime, 1.5f);
    EXPECT_FLOAT_EQ(node(p, 0)->t.x, 15.0f);
    EXPECT_EQ(loops.calls, 2);

    // Many durations at once come off by remainder.
    RwAnimationPlayerAddTime(p, 2.0f * 1000.0f + 0.25f);
    EXPECT_NEAR(p->currentTime, 1.75f, 1e-3f);
    EXPECT_EQ(loops.calls, 3);
    RwAnimationPlayerDestroy(p);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, SettingAnEarlierTimeWalksBackAndTheNextStepRebuilds)
{
    RwAnimation* a = line();
    ASSERT_NE(a, nullptr);
    RwAnimationPlayer* p = playerOf(a, 1);
    const auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    RwAnimationPlayerSetTime(p, 1.5f);
    // Time 1.5 lies between the keyframes at 1 and 2, so the slot's first keyframe is number 1.
    EXPECT_EQ(node(p, 0)->keyFrame1, &k[1]);
    RwAnimationPlayerSetTime(p, 0.5f);
    EXPECT_EQ(node(p, 0)->keyFrame1, &k[0]);
    EXPECT_EQ(node(p, 0)->keyFrame2, &k[1]);
    EXPECT_FLOAT_EQ(node(p, 0)->t.x, 5.0f);
    // Walking back leaves no next keyframe to continue from. The following forward step has to
    // find its place again, which the checks after it confirm.
    EXPECT_EQ(p->pNextFrame, nullptr);
    RwAnimationPlayerAddTime(p, 1.0f);
    EXPECT_EQ(node(p, 0)->keyFrame1, &k[1]);
    EXPECT_EQ(node(p, 0)->keyFrame2, &k[2]);
    EXPECT_FLOAT_EQ(node(p, 0)->t.x, 15.0f);
    RwAnimationPlayerDestroy(p);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, TimeCallbackFiresOnPassingAndIsClearedByZero)
{
    RwAnimation* a = line();
    ASSERT_NE(a, nullptr);
    RwAnimationPlayer* p = playerOf(a, 1);
    Counter at1;
    // The callback is tied to time 1, so only a step that crosses it should call. The first step
    // ends at 0.5 and the second at 1.2.
    RwAnimationPlayerSetCallback(p, count, 1.0f, &at1);
    RwAnimationPlayerAddTime(p, 0.5f);
    EXPECT_EQ(at1.calls, 0);
    RwAnimationPlayerAddTime(p, 0.7f);
    EXPECT_EQ(at1.calls, 1);
    RwAnimationPlayerAddTime(p, 1.0f); // 1.2 to 2.2, which wraps to 0.2
    EXPECT_EQ(at1.calls, 1);
    // From here on the callback returns 0, which asks the player to forget it after the next call.
    at1.result = 0;
    RwAnimationPlayerAddTime(p, 1.0f); // 0.2 -> 1.2 passes it: called and cleared
    EXPECT_EQ(at1.calls, 2);
    EXPECT_EQ(p->pAnimCallBack, nullptr);
    // Goes back and then steps from 0.1 to 1.6, across time 1 again. The count must stay at 2
    // because the callback is gone.
    RwAnimationPlayerSetTime(p, 0.1f);
    RwAnimationPlayerAddTime(p, 1.5f);
    EXPECT_EQ(at1.calls, 2);
    RwAnimationPlayerDestroy(p);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, PlayersRefuseAnimationsThatDoNotFit)
{
    RwAnimation* a = line(); // 3 keyframes: enough for one node, not for two
    ASSERT_NE(a, nullptr);
    RwAnimationPlayer* two =
        RwAnimationPlayerCreate(2, static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
    EXPECT_FALSE(RwAnimationPlayerSetAnimation(two, a));
    // A refused animation leaves the player as it was created, with no animation and no keyframe
    // size.
    EXPECT_EQ(two->pCurrentAnim, nullptr);
    EXPECT_EQ(two->keyFrameSize, -1);
    // Slots smaller than the scheme's would be written past.
    RwAnimationPlayer* small = RwAnimationPlayerCreate(1, 8);
    EXPECT_FALSE(RwAnimationPlayerSetAnimation(small, a));
    EXPECT_EQ(small->pCurrentAnim, nullptr);
    EXPECT_FALSE(RwAnimationPlayerSetKeyframeType(small, 1));
    RwAnimationPlayerDestroy(two);
    RwAnimationPlayerDestroy(small);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, HugeAndOddStepsReturn)
{
    RwAnimation* a = line();
    ASSERT_NE(a, nullptr);
    RwAnimationPlayer* p = playerOf(a, 1);
    // The steps run under a time limit, because taking off one duration at a time would
    // practically never finish from 1e30.
    returnsPromptly(
        [&]
        {
            RwAnimationPlayerAddTime(p, 1e30f);
            RwAnimationPlayerSubTime(p, 3e29f);
            RwAnimationPlayerAddTime(p, std::numeric_limits<float>::infinity());
            RwAnimationPlayerAddTime(p, std::numeric_limits<float>::quiet_NaN());
            RwAnimationPlayerSetTime(p, -1e30f);
        },
        "stepping by huge times");
    // Comparisons with a value that is not a number are false, so these two bounds also show that
    // the infinite and undefined steps left a usable time.
    EXPECT_GE(p->currentTime, 0.0f);
    EXPECT_LE(p->currentTime, 2.0f);
    RwAnimationPlayerDestroy(p);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, KeyframeNoNodeWaitsForStopsTheStepWithAnError)
{
    // Made in memory, where nothing checks the links: keyframe 2 names
    // keyframe 0, which no node holds as its second keyframe.
    RwAnimation* a = RwAnimationCreate(1, 3, 0, 2.0f);
    ASSERT_NE(a, nullptr);
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    // The fields are link, time, rotation and translation. Each keyframe links to number 0, so
    // number 2 skips over number 1, which is the one the node holds by then.
    for (int i = 0; i < 3; ++i)
        k[i] = {&k[0], static_cast<float>(i), {0, 0, 0, 1}, {static_cast<float>(i), 0, 0}};
    RwAnimationPlayer* p = playerOf(a, 1);
    // Reaching 1.5 means taking in keyframe 2, and looking for the node it belongs to finds none.
    // The step has to give up with error 3 and not search on.
    returnsPromptly([&] { RwAnimationPlayerAddTime(p, 1.5f); }, "a step over a broken link");
    const RwError e = takeError();
    EXPECT_EQ(e.pluginID, 0x1b7);
    EXPECT_EQ(e.errorCode, 3);
    RwAnimationPlayerDestroy(p);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, BlendCopyAndAddCombineNodeSlots)
{
    RwAnimation* a = line();
    ASSERT_NE(a, nullptr);
    RwAnimationPlayer* p1 = playerOf(a, 1);
    RwAnimationPlayer* p2 = playerOf(a, 1);
    // The inputs stand at x = 5 and x = 15, which the results below are worked out from.
    RwAnimationPlayerSetTime(p1, 0.5f);
    RwAnimationPlayerSetTime(p2, 1.5f);
    RwAnimationPlayer* out =
        RwAnimationPlayerCreate(1, static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
    EXPECT_FALSE(RwAnimationPlayerBlend(out, p1, p2, 0.5f)); // no keyframe type yet
    ASSERT_TRUE(RwAnimationPlayerSetKeyframeType(out, 1));
    EXPECT_TRUE(RwAnimationPlayerBlend(out, p1, p2, 0.25f));
    // A quarter of the way from 5 to 15. The sum after it is 5 + 15 = 20, and the copy gives plain
    // 15.
    EXPECT_FLOAT_EQ(node(out, 0)->t.x, 7.5f);
    EXPECT_TRUE(RwAnimationPlayerAdd(out, p1, p2));
    EXPECT_FLOAT_EQ(node(out, 0)->t.x, 20.0f);
    EXPECT_TRUE(RwAnimationPlayerCopyNodes(out, p2));
    EXPECT_FLOAT_EQ(node(out, 0)->t.x, 15.0f);
    // Three nodes against the inputs' one: the operations must refuse and not read past the
    // inputs' slots.
    RwAnimationPlayer* bigger =
        RwAnimationPlayerCreate(3, static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
    RwAnimationPlayerSetKeyframeType(bigger, 1);
    EXPECT_FALSE(RwAnimationPlayerCopyNodes(bigger, p1));
    EXPECT_FALSE(RwAnimationPlayerBlend(bigger, p1, p2, 0.5f));
    for (RwAnimationPlayer* p : {p1, p2, out, bigger})
        RwAnimationPlayerDestroy(p);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, SubPlayersBlendAndAddTheirRunOfNodes)
{
    const RwInt32 slotSize = static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame));
    RwAnimationPlayer* full = RwAnimationPlayerCreate(4, slotSize);
    RwAnimationPlayer* other = RwAnimationPlayerCreate(4, slotSize);
    // Covers two nodes of the full player starting at node 1. The size of -1 takes over the
    // parent's slot size.
    RwAnimationPlayer* sub = RwAnimationPlayerCreateSub(full, 1, 2, -1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->maxKeyFrameSize, slotSize);
    EXPECT_EQ(sub->parentAnimation, full);
    // A run of two starting at node 3 would end past the fourth and last node.
    EXPECT_EQ(RwAnimationPlayerCreateSub(full, 3, 2, -1), nullptr);
    for (RwAnimationPlayer* p : {full, other, sub})
        RwAnimationPlayerSetKeyframeType(p, 1);
    // Gives the slot a rotation of none and returns a reference to x, so one call both prepares a
    // node and lets it be assigned.
    auto x = [](RwAnimationPlayer* p, int i) -> float&
    {
        auto* f = static_cast<RwHierarchyInterpFrame*>(rwAnimationPlayerGetInterpFrame(p, i));
        f->q = {0, 0, 0, 1};
        return f->t.x;
    };
    for (int i = 0; i < 4; ++i)
        x(other, i) = 100.0f + i;
    x(sub, 0) = 10.0f;
    x(sub, 1) = 20.0f;
    // A full output with a sub-player input: the run is blended, the rest copied.
    ASSERT_TRUE(RwAnimationPlayerBlendSub(full, sub, other, 0.5f));
    EXPECT_FLOAT_EQ(node(full, 0)->t.x, 100.0f);
    // Node 1 of the full player pairs with node 0 of the sub-player: halfway between 10 and 101 is
    // 55.5. Nodes 0 and 3 lie outside the run and are copied from the other input.
    EXPECT_FLOAT_EQ(node(full, 1)->t.x, (10.0f + 101.0f) / 2);
    EXPECT_FLOAT_EQ(node(full, 2)->t.x, (20.0f + 102.0f) / 2);
    EXPECT_FLOAT_EQ(node(full, 3)->t.x, 103.0f);
    // Add: the sub-player's nodes on top of the main player's run.
    ASSERT_TRUE(RwAnimationPlayerAddSub(full, other, sub));
    // 101 + 10. The sub-player still holds 10 although node 1 of its parent was overwritten by the
    // blend, so it keeps slots of its own.
    EXPECT_FLOAT_EQ(node(full, 1)->t.x, 111.0f);
    EXPECT_FLOAT_EQ(node(full, 2)->t.x, 122.0f);
    // The sub-player is destroyed first, since it holds a pointer to its parent.
    for (RwAnimationPlayer* p : {sub, full, other})
        RwAnimationPlayerDestroy(p);
}

TEST_F(AnimationToolkit, MakeDeltaTurnsKeyframesRelativeToThePoseAtATime)
{
    RwAnimation* a = line();
    ASSERT_NE(a, nullptr);
    // Works in place and returns the same animation. The pose at time 1 has x = 10, which is taken
    // off each keyframe: 0, 10 and 20 become -10, 0 and 10.
    ASSERT_EQ(RwAnimationMakeDelta(a, 1, 1.0f), a);
    const auto* k = static_cast<const RwHierarchyKeyframe*>(a->pFrames);
    EXPECT_FLOAT_EQ(k[0].t.x, -10.0f);
    EXPECT_FLOAT_EQ(k[1].t.x, 0.0f);
    EXPECT_FLOAT_EQ(k[2].t.x, 10.0f);
    RwAnimationDestroy(a);
}

TEST_F(AnimationToolkit, FilesByName)
{
    RwAnimation* a = line();
    ASSERT_NE(a, nullptr);
    // A writable array, because mkdtemp replaces the X characters with the name it chose.
    char pattern[] = "/tmp/animfileXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    // The working directory belongs to the whole process, so it is remembered and put back before
    // the folder is removed.
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ASSERT_TRUE(RwFileSystemManagerOpen(-1));
    RwFileSystem* c = RwWin32FileSystemCreate(8, "C:", "C");
    ASSERT_TRUE(RwFileSystemManagerAdd(c));
    RwFileSystemManagerSetDefault(c);

    EXPECT_TRUE(RwAnimationWrite(a, "Walk.ANM"));
    // Written as Walk.ANM and read in lower case: the lookup must ignore case even where the
    // disk's own file system does not.
    RwAnimation* b = RwAnimationRead("walk.anm");
    EXPECT_NE(b, nullptr);
    if (b != nullptr)
    {
        EXPECT_EQ(b->numFrames, 3);
        EXPECT_EQ(static_cast<const RwHierarchyKeyframe*>(b->pFrames)[2].t.x, 20.0f);
    }
    EXPECT_EQ(RwAnimationRead("missing.anm"), nullptr);
    RwFileSystemManagerClose();
    std::filesystem::current_path(old);
    std::filesystem::remove_all(folder);
    RwAnimationDestroy(a);
    RwAnimationDestroy(b);
}
} // namespace
}  // namespace animationtoolkit_test
