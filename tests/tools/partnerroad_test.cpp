// Partners along the road: the later stages' goals unlock the followers
// stage 1 does not, each before the stage that bars it, through the goal's
// own chain of events.
#include "tools/databuilder/partnerroad.h"

#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stageordinary.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using namespace databuilder;

// The partner types the unlock events run with the goal name.
std::set<RwInt32> unlockedWithGoal(const StageEventTable& events, RwInt32 goal)
{
    std::set<RwInt32> types;
    const StageEvent* e = events.Find(goal);
    for (int guard = 0; e != nullptr && guard < 100; ++guard)
    {
        if (e->type == 493) types.insert(e->p[1]);
        e = e->simultaneous != 0 ? events.Find(e->simultaneous) : nullptr;
    }
    return types;
}

TEST(PartnerRoad, EveryFollowerIsUnlockedBeforeTheStageThatBarsIt)
{
    // Stage 1's goal unlocks its own three; the ordinary stages' goals the
    // rest, one each.
    std::set<RwInt32> unlocked(std::begin(stageOneUnlockedPartners),
                               std::end(stageOneUnlockedPartners));
    std::map<RwInt32, int> unlockedIn;
    for (RwInt32 t : unlocked)
        unlockedIn[t] = 1;
    for (const OrdinaryStage& stage : OrdinaryStages())
    {
        SCOPED_TRACE(stage.stage);
        const StageEventTable events = OrdinaryStageEvents(stage.stage);
        const std::set<RwInt32> here = unlockedWithGoal(events, OrdinaryStageEvent::goal);
        EXPECT_LE(here.size(), 1u);
        EXPECT_EQ(here.empty() ? 0 : *here.begin(), PartnerUnlockedBy(stage.stage));
        for (RwInt32 t : here)
        {
            unlocked.insert(t);
            unlockedIn[t] = stage.stage;
        }
        // The goal still walks to the goal pose and clears the stage.
        ASSERT_NE(events.Find(OrdinaryStageEvent::goal), nullptr);
        EXPECT_EQ(events.Find(OrdinaryStageEvent::goal)->type, 101);
        EXPECT_EQ(events.Find(OrdinaryStageEvent::goal)->followUp, OrdinaryStageEvent::camera);
    }
    const std::set<RwInt32> followers = {109, 110, 111, 112, 113, 114, 115};
    EXPECT_EQ(unlocked, followers);
    // Barred in: 111 stage 2, 109 4, 114 5, 113 7, 110 10, 112 11, 115 13.
    const std::map<RwInt32, int> barredIn = {{111, 2},  {109, 4},  {114, 5}, {113, 7},
                                             {110, 10}, {112, 11}, {115, 13}};
    for (const auto& [type, stage] : barredIn)
        EXPECT_LT(unlockedIn[type], stage) << type;
}

TEST(PartnerRoad, TheUnlockJoinsTheEndOfTheGoalsChain)
{
    // A goal that already runs one event with it: the unlock comes after
    // that one, which keeps its own work.
    StageEventTable events;
    StageEvent goal;
    goal.type = 101;
    goal.simultaneous = 7;
    events.Set(2, goal);
    StageEvent other;
    other.type = 444;
    events.Set(7, other);
    AddPartnerUnlockEvents(2, 2, events);
    ASSERT_NE(events.Find(7), nullptr);
    EXPECT_EQ(events.Find(7)->type, 444);
    EXPECT_EQ(unlockedWithGoal(events, 2), std::set<RwInt32>{PartnerUnlockedBy(2)});

    // A chain that loops, a missing goal, a stage without a partner: nothing.
    StageEventTable looped;
    goal.simultaneous = 3;
    looped.Set(2, goal);
    other.simultaneous = 2;
    looped.Set(3, other);
    AddPartnerUnlockEvents(2, 2, looped);
    EXPECT_EQ(looped.GetCount(), 3);
    StageEventTable empty;
    AddPartnerUnlockEvents(2, 2, empty);
    EXPECT_EQ(empty.GetCount(), 0);
    StageEventTable none;
    none.Set(2, StageEvent{});
    AddPartnerUnlockEvents(3, 2, none);
    EXPECT_EQ(none.GetCount(), 2);
}

} // namespace
