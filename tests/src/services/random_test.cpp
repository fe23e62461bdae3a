/*
 * Checks the seeded generator against known MT19937 outputs with bit 31 cleared.
 */
#include "src/services/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<std::uint32_t> firstOutputs(int n)
{
    std::vector<std::uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(RandomNext());
    return out;
}
} // namespace

TEST(Random, PublishedSequencesWithTheTopBitCleared)
{
    struct Case
    {
        std::uint32_t seed;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {5489, {1351727964, 581869302, 1742863086, 1438850937, 545404204}},
        {1, {1791095845, 2135392491, 946286476}},
        {0, {209652396, 398764591, 924231285}},
    };
    for (const Case& c : cases)
    {
        RandomSeed(c.seed);
        EXPECT_EQ(firstOutputs(static_cast<int>(c.want.size())), c.want) << c.seed;
    }
    // Seeding again restarts the sequence, so the loop counts from the first output.
    RandomSeed(5489);
    std::uint32_t v = 0;
    for (int i = 0; i < 10000; ++i)
    {
        v = RandomNext();
        ASSERT_LE(v, 2147483647u);
    }
    // The 10000th MT19937 output for seed 5489 is 4123659995; without the top bit, worth
    // 2147483648, it is 1976176347.
    EXPECT_EQ(v, 1976176347u);
}
