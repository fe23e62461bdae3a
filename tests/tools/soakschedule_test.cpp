// The soak's own rules: when an assist may come (and that every new game
// state starts the count again), and which returns to the title count as heap
// growth.
#include "tools/soak/soak.h"

#include <gtest/gtest.h>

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
} // namespace
