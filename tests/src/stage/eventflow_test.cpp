// The event types that write the running game's flow data and the stage's
// results: the stage-word branch, stage videos (played, or handed to the
// ending state), unlocks, the special condition, and the partners' notice
// flags and result words that the ranking takes from the stage world.
#include "src/common/gameglobals.h"
#include "src/common/debugout.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/SceneSwitcher.h"
#include "src/stage/StageWorld.h"
#include "tests/src/stage/eventdoubles.h"

#include <gtest/gtest.h>

#include <string>

namespace eventflow_test {

using namespace eventdoubles;

namespace
{
class EventFlow : public StageEventTypes
{
protected:
    void SetUp() override
    {
        StageEventTypes::SetUp();
        SetGameFlowData(&flow);
        SetSceneSwitcher(&switcher);
    }
    void TearDown() override
    {
        SetSceneSwitcher(nullptr);
        SetGameFlowData(nullptr);
        StageEventTypes::TearDown();
    }
    GameFlowData flow;
    SceneSwitcher switcher;
};

TEST_F(EventFlow, StageWordBranchRunsTheEventForTheWordsSide)
{
    struct Case
    {
        std::vector<RwInt32> p;
        RwInt32 stageWord;
        const char* expected;
    };
    // Events 2 and 3 play sounds 20 and 30.
    const Case cases[] = {
        {{0, 1, 6, 2, 3}, 5, "sound(30)"},   // below: p4
        {{0, 1, 5, 2, 3}, 5, "sound(20)"},   // not below: p3
        {{0, 1, -4, 2, 3}, -5, "sound(30)"}, // signed
        {{0, 1, 5, 0, 3}, 7, ""},            // event 0 runs nothing
        {{0, 0, 6, 2, 3}, 5, ""},            // p1 not 1: only chains
        {{0, 2, 6, 2, 3}, 5, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "p1 " << c.p[1] << " p2 " << c.p[2]);
        flow.stageWord = c.stageWord;
        start({{472, c.p}, {485, {20}}, {485, {30}}});
        calls.clear();
        manager.RunEvent(1);
        EXPECT_EQ(calls, c.expected);
        // 472 chains on by itself (and the sound it ran does too).
        EXPECT_EQ(manager.GetPendingCount(), c.expected[0] != '\0' ? 2 : 1);
    }
    // Without flow data nothing is compared: it only chains.
    SetGameFlowData(nullptr);
    start({{472, {0, 1, 6, 2, 3}}, {485, {20}}, {485, {30}}});
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(manager.GetPendingCount(), 1);
}

TEST_F(EventFlow, VideosPlayOrGoToTheEndingState)
{
    struct Case
    {
        RwInt32 stage;
        RwInt32 p0;
        const char* expected;
        std::uint32_t stageMovie;
        std::int32_t requestedState;
        const char* movieName;
        std::uint32_t goToRanking;
    };
    constexpr std::int32_t none = kNoState;
    const Case cases[] = {
        // An ordinary video plays and the stage is drawn after it.
        {1, 5, "pad.stopAll music.stop movie(v0105,1,1)", 0, none, "", 1},
        // Videos after which the stage is not drawn again.
        {3, 2, "pad.stopAll music.stop movie(v0302,1,0)", 1, none, "", 1},
        {15, 2, "pad.stopAll music.stop movie(v1502,1,0)", 1, none, "", 1},
        {12, 2, "pad.stopAll music.stop movie(v1202,1,0)", 1, none, "", 1},
        // Stage 16's last three are the ending, played by its own state:
        // 1603 goes on to the ranking without its pack.
        {16, 1, "pad.stopAll music.stop", 0, 24, "v1601", 1},
        {16, 2, "pad.stopAll music.stop", 0, 24, "v1602", 1},
        {16, 3, "pad.stopAll music.stop", 0, 24, "v1603", 0},
        {16, 4, "pad.stopAll music.stop movie(v1604,1,1)", 0, none, "", 1},
        // Numbers from the file that run past four digits.
        {16, 2147483647, "pad.stopAll music.stop movie(v2147485247,1,1)", 0, none, "", 1},
        {0, -7, "pad.stopAll music.stop movie(v-007,1,1)", 0, none, "", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << " p0 " << c.p0);
        world.stageNumber = c.stage;
        flow.stageMovie = 0;
        flow.skipRender = 1;
        flow.goToRanking = 1;
        flow.movieName[0] = '\0';
        switcher.requestedStateId = none;
        run(475, {c.p0});
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(flow.stageMovie, c.stageMovie);
        EXPECT_EQ(switcher.requestedStateId, c.requestedState);
        EXPECT_STREQ(flow.movieName, c.movieName);
        EXPECT_EQ(flow.goToRanking, c.goToRanking);
        // The ending clears the skip; a played video leaves it to the stage.
        EXPECT_EQ(flow.skipRender, c.requestedState == 24 ? 0u : 1u);
        // The movie (or the ending) queues the event, not the event itself.
        EXPECT_EQ(manager.GetPendingCount(), 0);
    }
}

// The stage's end screens come over the closing overlay (18), which is asked
// for once; 20 ends the stage for the ranking. The stage-failed menu (4) is
// in no set a stage builds: the stage-failed screen (34) comes instead, and
// the menu itself only where it is built.
TEST_F(EventFlow, ScreenEventsOpenTheStageEndScreensOverTheClosingOverlay)
{
    struct Case
    {
        RwInt32 p0;
        bool menuBuilt;
        std::int32_t currentOverlay;
        const char* expected;
        std::int32_t requestedOverlay;
        std::int32_t requestedState;
    };
    constexpr std::int32_t none = kNoState;
    const Case cases[] = {
        {34, false, none, "ui.screen(34,-1,1,0)", 18, none},
        {34, false, 18, "ui.screen(34,-1,1,0)", none, none},
        {4, false, none, "ui.screen(34,-1,1,0)", 18, none},
        {4, false, 18, "ui.screen(34,-1,1,0)", none, none},
        {4, true, none, "ui.screen(4,-1,1,0)", 18, none},
        {4, true, 18, "ui.screen(4,-1,1,0)", none, none},
        {20, false, none, "ui.screen(20,-1,1,0)", none, 10},
        {31, false, none, "ui.screen(31,-1,1,0)", none, none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "p0 " << c.p0 << " menu built " << c.menuBuilt
                                        << " overlay " << c.currentOverlay);
        sinks.builtScreens = c.menuBuilt ? std::vector<RwInt32>{4} : std::vector<RwInt32>{};
        switcher.currentSubStateId = c.currentOverlay;
        switcher.requestedSubStateId = none;
        switcher.requestedStateId = none;
        run(460, {c.p0});
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(switcher.requestedSubStateId, c.requestedOverlay);
        EXPECT_EQ(switcher.requestedStateId, c.requestedState);
        // The screen queues the event when it is done.
        EXPECT_EQ(manager.GetPendingCount(), 0);
    }
}

TEST_F(EventFlow, UnlocksAndTheSpecialConditionGoToTheFlowData)
{
    struct Case
    {
        RwInt32 type;
        RwInt32 partnerType;
        int flag; // the unlock word set, -1 for none
    };
    const Case cases[] = {
        {493, 111, 0}, {493, 109, 1}, {493, 114, 2}, {493, 113, 3}, {493, 110, 4},
        {493, 112, 5}, {493, 115, 6}, {493, 124, 0}, // not a follower of the unlock words: the
                                                     // first word
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.partnerType);
        for (std::uint32_t& f : flow.stageFlags)
            f = 0;
        run(c.type, {0, c.partnerType});
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(flow.stageFlags[i], i == c.flag ? 1u : 0u) << i;
        EXPECT_EQ(manager.GetPendingCount(), 1);
    }
    flow.specialCondition = 0;
    run(497, {});
    EXPECT_EQ(flow.specialCondition, 1u);
    EXPECT_EQ(manager.GetPendingCount(), 1);
    // Without flow data they only chain.
    SetGameFlowData(nullptr);
    run(493, {0, 109});
    run(497, {});
    EXPECT_EQ(manager.GetPendingCount(), 1);
}

// The notice flags of the home residents and the result words of the
// partners live in the stage world until the ranking copies them.
TEST_F(EventFlow, ResidentNoticesAndPartnerResultsGoToTheStageWorld)
{
    stage::StageWorld stageWorld;
    SetStageWorld(&stageWorld);
    std::string debug;
    static std::string* captured = nullptr;
    captured = &debug;
    SetDebugOutputHook([](const char* text) { *captured += text; });
    struct Case
    {
        RwInt32 type;
        RwInt32 partnerType;
        int notice; // the notice flag set, -1 for none
        int result; // the result word set, -1 for none
    };
    const Case cases[] = {
        {494, 106, 0, -1},
        {494, 104, 1, -1},
        {494, 108, 2, -1},
        {494, 110, 0, -1},
        {707, 116, -1, 0},
        {707, 118, -1, 1},
        {707, 120, -1, 2},
        {707, 119, -1, 3},
        {707, 112, -1, 4},
        {707, 115, -1, 5},
        // A type without a result word marks none (not the first).
        {707, 110, -1, -1},
        {707, 0, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.partnerType);
        for (RwInt32& f : stageWorld.noticeCounters)
            f = 0;
        for (RwInt32& w : stageWorld.resultWords)
            w = 0;
        debug.clear();
        run(c.type, {0, c.partnerType});
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(stageWorld.noticeCounters[i], i == c.notice ? 1 : 0);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(stageWorld.resultWords[i], i == c.result ? 1 : 0);
        EXPECT_EQ(debug.empty(), !(c.type == 707 && c.result < 0)) << debug;
        EXPECT_EQ(manager.GetPendingCount(), 1);
    }
    std::uint32_t flags[3] = {}, tallies[7] = {};
    stageWorld.noticeCounters[1] = 1;
    stageWorld.resultWords[5] = 1;
    stageWorld.GetRankingResults(flags, tallies);
    EXPECT_EQ(flags[1], 1u);
    EXPECT_EQ(tallies[5], 1u);
    SetDebugOutputHook(nullptr);
    SetStageWorld(&world);
}
} // namespace
}  // namespace eventflow_test
