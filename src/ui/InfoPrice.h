// The fixed prices the extras screens charge for unlocking partners, music
// tracks and gallery movies. Indices outside a table answer 0.
#pragma once

#include <cstdint>

constexpr int kPartnerPriceCount = 21;
constexpr int kMusicPriceCount = 10;
constexpr int kMoviePriceCount = 16;
constexpr int kPrice4Count = 34;

std::uint16_t GetPartnerPrice(int index);
std::uint16_t GetMusicPrice(int index);
std::uint16_t GetMoviePrice(int index);
std::int16_t GetPrice4(int index);
// Sets the tables up for a new game; they are fixed, so nothing changes.
void ResetPrices();
// How often the tables were set up in this run (read by the tests).
int GetPriceResetCount();
