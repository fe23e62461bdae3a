// The game's one source of random numbers: a 32-bit Mersenne twister with a
// single global state, seeded once from the clock at start-up. Main thread
// only. It lives with the common pieces because the framework, which every
// game library builds on, seeds it.
#pragma once

#include <cstdint>

void RandomSeed(std::uint32_t seed);
// 0 to 2147483647: the tempered word with its top bit cleared. Seeds with
// 5489 first when nothing seeded the generator.
std::uint32_t RandomNext();
