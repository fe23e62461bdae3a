// A looping animation whose keys do not lie on one line: after the time wraps,
// the pose must come from the keys around the wrapped time, not from the last
// pair the player was between before the wrap.
#include "animtestsupport.h"

#include "engine/plugins/hierarchykeyframes.h"

#include <vector>

namespace animationloop_edges_test {

namespace
{
using namespace animtest;
using chunkbytes::put32;
using chunkbytes::putReal;

struct Key
{
    float time;
    float x;
    RwUInt32 prevIndex;
};

// Chunk 0x1b of one node moving along x through the given keys.
Bytes animationFile(const std::vector<Key>& keys, float duration)
{
    Bytes b;
    put32(b, 0x100); // version
    put32(b, 1);     // the hierarchy scheme
    put32(b, static_cast<RwUInt32>(keys.size()));
    put32(b, 0); // flags
    putReal(b, duration);
    for (const Key& k : keys)
    {
        putReal(b, k.time);
        for (float q : {0.0f, 0.0f, 0.0f, 1.0f})
            putReal(b, q);
        for (float t : {k.x, 0.0f, 0.0f})
            putReal(b, t);
        put32(b, k.prevIndex * 36);
    }
    return chunkbytes::chunk(0x1b, b);
}

class AnimationLoop : public AnimEngine
{
};

TEST_F(AnimationLoop, NonLinearKeysGiveTheRightPoseAfterTheWrap)
{
    // x: 0 at 0, 10 at 1, 0 at 2, 30 at 3; a duration of 3.
    const std::vector<Key> keys = {{0, 0, 0}, {1, 10, 0}, {2, 0, 1}, {3, 30, 2}};
    auto poseAt = [](float t)
    {
        if (t <= 1) return 10 * t;
        if (t <= 2) return 10 - 10 * (t - 1);
        return 30 * (t - 2);
    };
    struct Case
    {
        float start; // reached by stepping forward from 0
        float step;  // forward when positive, back when negative
        float wrapped;
    };
    const Case cases[] = {
        {2.5f, 1.0f, 0.5f},   {2.9f, 0.6f, 0.5f},   {2.5f, 1.75f, 1.25f}, {1.5f, 3.0f, 1.5f},
        {2.5f, 2.25f, 1.75f}, {2.75f, 6.5f, 0.25f}, {0.5f, -1.0f, 2.5f},  {1.5f, -2.0f, 2.5f},
    };
    RwAnimation* a = readFrom(animationFile(keys, 3.0f),
                              [](RwStream* s) -> RwAnimation*
                              {
                                  if (!RwStreamFindChunk(s, 0x1b, nullptr, nullptr)) return nullptr;
                                  return RwAnimationStreamRead(s);
                              });
    ASSERT_NE(a, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.start << " then " << c.step);
        RwAnimationPlayer* p =
            RwAnimationPlayerCreate(1, static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
        ASSERT_TRUE(RwAnimationPlayerSetAnimation(p, a));
        RwAnimationPlayerAddTime(p, c.start);
        const auto* node =
            static_cast<const RwHierarchyInterpFrame*>(rwAnimationPlayerGetInterpFrame(p, 0));
        EXPECT_NEAR(node->t.x, poseAt(c.start), 1e-4f) << "before the wrap";
        if (c.step > 0)
            RwAnimationPlayerAddTime(p, c.step);
        else
            RwAnimationPlayerSubTime(p, -c.step);
        EXPECT_NEAR(p->currentTime, c.wrapped, 1e-4f);
        EXPECT_NEAR(node->t.x, poseAt(c.wrapped), 1e-4f) << "after the wrap";
        RwAnimationPlayerDestroy(p);
    }
    RwAnimationDestroy(a);
}

} // namespace
}  // namespace animationloop_edges_test
