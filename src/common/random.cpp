/*
 * Keeps 624 state words, renews them all in one pass once they are used up, and tempers one word
 * per draw.
 */
#include "src/common/random.h"

namespace
{
constexpr int N = 624;
constexpr int M = 397;
constexpr std::uint32_t twist[2] = {0, 0x9908B0DFu};

std::uint32_t mt[N];
int index = N + 1; // never seeded

void regenerate()
{
    for (int k = 0; k < N; ++k)
    {
        const std::uint32_t y = (mt[k] & 0x80000000u) | (mt[(k + 1) % N] & 0x7FFFFFFFu);
        // From k = 227 on, (k + M) % N wraps to words already renewed in this pass, so k must
        // ascend.
        mt[k] = mt[(k + M) % N] ^ (y >> 1) ^ twist[y & 1u];
    }
}
} // namespace

void RandomSeed(std::uint32_t seed)
{
    mt[0] = seed;
    for (int i = 1; i < N; ++i)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    // Marks every word as used, so the next draw regenerates first.
    index = N;
}

std::uint32_t RandomNext()
{
    std::uint32_t y;
    if (index < N)
        y = mt[index++];
    else
    {
        if (index == N + 1) RandomSeed(5489);
        regenerate();
        y = mt[0];
        index = 1;
    }
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y & 0x7FFFFFFFu;
}
