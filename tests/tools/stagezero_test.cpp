// The home stage's talks in the data set, through the bytes of its data and
// event tables: every talk spot is reached by exactly one way a player talks
// there (its event spot, or the resident always home at it), each resident
// is put at its pose at its spot, given the spot's talk and given
// it back by the spot's message without running the chain again, and stands
// within a talk point's reach of a player stopped at the post.
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/stagezero.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <set>
#include <string>

namespace stagezero_test
{
namespace
{
using namespace databuilder;
namespace Z = databuilder::StageZeroEvent;

// Event types as the stage's executor reads them.
constexpr RwInt32 kEventSpot = 249;
constexpr RwInt32 kPartnerCommand = 438;
constexpr RwInt32 kTalkEvent = 443;
constexpr RwInt32 kMessage = 444;
// How far from the partner a talk point is picked: its reach (12) and the
// interaction manager's margin (15).
constexpr float kTalkReach = 27;

struct Built
{
    StageData data;
    StageEventTable events;
};

Built built()
{
    Built out;
    std::string error;
    const auto dataBytes = StageZeroData().Write();
    EXPECT_TRUE(out.data.Parse(dataBytes.data(), dataBytes.size(), &error)) << error;
    const auto eventBytes = StageZeroEvents().Write();
    EXPECT_TRUE(out.events.Parse(eventBytes.data(), eventBytes.size(), &error)) << error;
    return out;
}

// The events a chain of follow-ups reaches from `first`.
std::set<RwInt32> chain(const StageEventTable& events, RwInt32 first)
{
    std::set<RwInt32> seen;
    for (RwInt32 n = first; n > 0 && seen.insert(n).second;)
    {
        const StageEvent* e = events.Find(n);
        if (e == nullptr) break;
        n = e->followUp;
    }
    return seen;
}

TEST(StageZeroTalks, EachSpotHasOneTalkAndEachResidentItsSpotsTalkBackAfterward)
{
    const Built b = built();
    const StageEvent* start = b.events.Find(Z::start);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->simultaneous, Z::spot);
    EXPECT_EQ(start->moreSimultaneous[0], Z::residents);
    const std::set<RwInt32> spots = chain(b.events, Z::spot);
    const std::set<RwInt32> residents = chain(b.events, Z::residents);

    const int talkCount = static_cast<int>(std::size(stageZeroTalks));
    for (int i = 0; i < talkCount; ++i)
    {
        SCOPED_TRACE("talk " + std::to_string(i));
        const RwInt32 messageEvent = Z::talks + 2 * i + 1;
        const StageEvent* message = b.events.Find(messageEvent);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->type, kMessage);
        EXPECT_EQ(message->p[1], stageZeroMessage + 1 + i);
        const StageEvent* spot = b.events.Find(Z::talks + 2 * i);
        const bool hasSpot = spot != nullptr && spots.count(Z::talks + 2 * i) == 1;
        if (hasSpot)
        {
            EXPECT_EQ(spot->type, kEventSpot);
            EXPECT_EQ(spot->p[1], stageZeroFirstTalkPose + i);
            EXPECT_EQ(spot->p[2], messageEvent);
        }
        // A new game (no progress flag) must still find every talk.
        EXPECT_NE(hasSpot, StageZeroAlwaysHomeAt(i) != nullptr)
            << "a spot must have its event spot or a resident always home, not both";
        const auto* pose = b.data.poses.size() > std::size_t(stageZeroFirstTalkPose + i - 1)
                               ? &b.data.poses[std::size_t(stageZeroFirstTalkPose + i - 1)]
                               : nullptr;
        ASSERT_NE(pose, nullptr);
        EXPECT_FLOAT_EQ(pose->position.x, stageZeroTalks[i].at.x);
        EXPECT_FLOAT_EQ(pose->position.z, stageZeroTalks[i].at.z);
    }

    const RwInt32 count = static_cast<RwInt32>(std::size(stageZeroResidents));
    std::set<int> talksTaken;
    for (RwInt32 i = 0; i < count; ++i)
    {
        const StageZeroResident& r = stageZeroResidents[i];
        SCOPED_TRACE("resident " + std::to_string(r.type));
        EXPECT_TRUE(talksTaken.insert(r.talk).second) << "two residents at one spot";
        EXPECT_EQ(r.flagged, r.type == 104 || r.type == 106 || r.type == 108);
        // To its pose, then its spot's talk, both on the chain from the start.
        const StageEvent* command = b.events.Find(Z::residents + i);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(residents.count(Z::residents + i), 1u);
        EXPECT_EQ(command->type, kPartnerCommand);
        EXPECT_EQ(command->p[0], r.type);
        ASSERT_LT(std::size_t(command->p[2] - 1), b.data.poses.size());
        const auto& pose = b.data.poses[std::size_t(command->p[2] - 1)];
        EXPECT_FLOAT_EQ(pose.position.x, r.at.x);
        EXPECT_FLOAT_EQ(pose.position.z, r.at.z);
        const RwInt32 messageEvent = Z::talks + 2 * r.talk + 1;
        const StageEvent* hook = b.events.Find(command->followUp);
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(residents.count(command->followUp), 1u);
        EXPECT_EQ(hook->type, kTalkEvent);
        EXPECT_EQ(hook->p[0], r.type);
        EXPECT_EQ(hook->p[1], messageEvent);
        // The message gives the same talk back, and nothing more: the chain
        // run again would put the residents back at their poses.
        const StageEvent* back = b.events.Find(b.events.Find(messageEvent)->followUp);
        ASSERT_NE(back, nullptr) << "the talk is not given back";
        EXPECT_EQ(back->type, kTalkEvent);
        EXPECT_EQ(back->p[0], r.type);
        EXPECT_EQ(back->p[1], messageEvent);
        EXPECT_EQ(back->followUp, 0);

        // In place of the post when always home; else beside it, on the
        // side away from the room's middle (the home camera stands over it:
        // the post must not hide the resident). Facing the way a player
        // comes from the start and from the camera's side, and within reach
        // of a player anywhere on the ring.
        const RwV3d spot = stageZeroTalks[r.talk].at;
        if (r.flagged)
            EXPECT_GT(std::fabs(r.at.x), std::fabs(spot.x) + stageZeroPostHalf);
        else
            EXPECT_FLOAT_EQ(r.at.x, spot.x);
        EXPECT_FLOAT_EQ(r.at.z, spot.z);
        const RwV3d toStart{stageZeroPlayerStart.x - r.at.x, 0, stageZeroPlayerStart.z - r.at.z};
        EXPECT_GT(r.facing.x * toStart.x + r.facing.z * toStart.z, 0.0f) << "back to the start";
        EXPECT_GT(r.facing.z, 0.3f) << "back to the camera";
        EXPECT_LT(std::hypot(spot.x - r.at.x, spot.z - r.at.z) + stageZeroRingOuter + 2,
                  kTalkReach);
    }
}

} // namespace
} // namespace stagezero_test
