// The soak's own rules: when an assist may come (and that every new game
// state starts the count again), and which returns to the title count as heap
// growth, and how the game's debug lines are counted.
#include "tools/soak/soak.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
constexpr std::int32_t kStage = 4;
constexpr std::int32_t kHome = 3;
constexpr std::int32_t kRanking = 10;

void play(soak::AssistSchedule& schedule, std::int32_t state, std::uint64_t frames,
          bool playing = true)
{
    for (std::uint64_t i = 0; i < frames; ++i)
        schedule.Frame(state, playing);
}

TEST(SoakAssists, ComeAfterAWhileOfPlayAndStartAgainInEveryNewState)
{
    soak::AssistSchedule schedule;
    play(schedule, kStage, soak::kAssistAfterFrames - 1);
    EXPECT_FALSE(schedule.Due());
    play(schedule, kStage, 1);
    EXPECT_TRUE(schedule.Due());
    // A try waits the same while again.
    schedule.Tried();
    EXPECT_FALSE(schedule.Due());
    play(schedule, kStage, soak::kAssistAfterFrames);
    EXPECT_TRUE(schedule.Due());

    // Another state: its own while of play first, even after a try that
    // pushed the next one far out in the state before.
    play(schedule, kStage, 5 * soak::kAssistAfterFrames);
    schedule.Tried();
    play(schedule, kRanking, 1, false);
    EXPECT_EQ(schedule.FramesPlaying(), 0u);
    play(schedule, kHome, soak::kAssistAfterFrames);
    EXPECT_TRUE(schedule.Due());
    // Frames that are not play (an overlay open) do not count.
    play(schedule, kStage, soak::kAssistAfterFrames, false);
    EXPECT_FALSE(schedule.Due());
    EXPECT_EQ(schedule.FramesPlaying(), 0u);
}

TEST(SoakTraps, AStageOrAMenuThatRanTheLimitWithoutAChangeIsEnded)
{
    const struct
    {
        std::int32_t state;
        std::uint64_t frames;
        soak::Trap trap;
    } cases[] = {
        {kStage, soak::kStuckFrames, soak::Trap::Stage},
        {kHome, soak::kStuckFrames, soak::Trap::Stage},
        {2, soak::kStuckFrames, soak::Trap::Menu}, // the title
        {kRanking, soak::kStuckFrames, soak::Trap::Menu},
        {kStage, soak::kStuckFrames - 1, soak::Trap::None},
        {2, soak::kStuckFrames + 1, soak::Trap::None}, // named once, at the limit
        {1, soak::kStuckFrames, soak::Trap::None},     // no state
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(soak::TrapAt(c.state, c.frames, kStage, kHome), c.trap);
    }
}

TEST(SoakHeap, GrowthPastFivePercentOfTheSecondReturnIsReported)
{
    constexpr std::size_t mb = 1024 * 1024;
    const std::size_t reference = 100 * mb;
    // The limit: 5% and one megabyte over the second return's heap.
    const std::size_t limit = reference + reference / 20 + mb;
    const struct
    {
        std::vector<std::size_t> heap;
        std::vector<std::size_t> grown;
    } cases[] = {
        {{300 * mb, reference, reference, reference}, {}},       // the first return is left out
        {{reference, reference, limit, limit + 1}, {3}},         // at the limit, then past it
        {{reference, reference, reference * 2, reference}, {2}}, // a heap that grows, then shrinks
        {{reference, reference, reference + reference / 10}, {2}}, // 10% is growth
        {{reference, reference}, {}},                              // nothing to compare yet
    };
    for (const auto& c : cases)
        EXPECT_EQ(soak::HeapGrowth(c.heap), c.grown) << c.heap.size() << " " << c.heap.back();
}
// Lines come whole, several in one piece or split over pieces; a piece
// without a line's end waits for the rest. The most repeated one is named.
TEST(SoakGameLines, CountedWholeWhicheverPiecesTheyCameIn)
{
    soak::Report report;
    std::string pending;
    for (const char* piece :
         {"stage events: event 7 stopped\n", "missing ", "sound 12\n",
          "stage events: event 7 stopped\nmissing sound 12\nmiss", "ing sound 12\n", "no end yet"})
        soak::CountGameLines(report, pending, piece);
    EXPECT_EQ(report.gameLinesInAll, 5u);
    EXPECT_EQ(report.gameLines.size(), 2u);
    EXPECT_EQ(report.gameLines["stage events: event 7 stopped"], 2u);
    EXPECT_EQ(pending, "no end yet");
    const auto [line, count] = soak::MostRepeatedGameLine(report);
    EXPECT_EQ(line, "missing sound 12");
    EXPECT_EQ(count, 3u);

    // Past the kinds kept, a new line is only counted.
    soak::Report full;
    pending.clear();
    for (std::size_t i = 0; i < soak::kGameLineKinds + 5; ++i)
        soak::CountGameLines(full, pending, ("line " + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(full.gameLines.size(), soak::kGameLineKinds);
    EXPECT_EQ(full.gameLinesInAll, soak::kGameLineKinds + 5);
    EXPECT_EQ(soak::MostRepeatedGameLine(soak::Report{}).second, 0u);
}

// A trip to the stage select aims at a stage the run has entered least; a
// stage aimed at but not entered counts its trips; ties go to the
// generator, which reaches every tied stage and no other.
TEST(SoakStageDraw, AimsAtAStageEnteredLeast)
{
    using Counts = std::map<std::int32_t, std::uint64_t>;
    // Every stage 0-16 entered once but for the changes.
    const auto onceBut = [](const Counts& changes)
    {
        Counts c;
        for (std::int32_t stage = 0; stage < 17; ++stage)
            c[stage] = 1;
        for (const auto& [stage, times] : changes)
            c[stage] = times;
        return c;
    };
    std::set<std::int32_t> all;
    for (std::int32_t stage = 0; stage < 17; ++stage)
        all.insert(stage);
    const auto allBut = [&all](std::initializer_list<std::int32_t> left)
    {
        std::set<std::int32_t> s = all;
        for (std::int32_t stage : left)
            s.erase(stage);
        return s;
    };
    const struct
    {
        Counts entered;
        Counts aimed;
        std::int32_t first;
        std::set<std::int32_t> least;
    } cases[] = {
        {{}, {}, 0, all},
        {onceBut({{9, 0}}), {}, 0, {9}},
        // Trips that never got there count: 9 was aimed at twice.
        {onceBut({{9, 0}}), {{9, 2}}, 0, allBut({9})},
        {onceBut({{0, 0}, {4, 0}}), {{0, 1}}, 0, {4}},
        // Entries past the trips count as themselves (new games, retries).
        {onceBut({{1, 5}, {2, 0}}), {{1, 1}, {2, 1}}, 0, allBut({1})},
        // From the home stage's question only the numbered stages.
        {onceBut({{0, 0}, {16, 0}}), {}, 1, {16}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.least.size());
        soak::Random random(11);
        std::set<std::int32_t> drawn;
        for (int i = 0; i < 400; ++i)
            drawn.insert(soak::LeastEnteredStage(c.entered, c.aimed, c.first, 17, random));
        EXPECT_EQ(drawn, c.least);
    }
}
} // namespace
