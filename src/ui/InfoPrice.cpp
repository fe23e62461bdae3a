/*
 * Each getter passes its own constant table to one bounds-checked template, while the reset
 * function leaves the tables alone and only raises a counter that another function reports.
 */
#include "src/ui/InfoPrice.h"

namespace
{
const std::uint16_t kPartnerPrices[kPartnerPriceCount] = {0,  0, 0,  0,  40, 0, 0,  40, 40, 40, 40,
                                                          50, 0, 50, 60, 60, 0, 60, 70, 70, 100};
const std::uint16_t kMusicPrices[kMusicPriceCount] = {150, 150, 150, 150, 150,
                                                      150, 150, 150, 150, 0};
const std::uint16_t kMoviePrices[kMoviePriceCount] = {0,   100, 100, 100, 100, 150, 150, 150,
                                                      150, 150, 150, 200, 200, 200, 200, 200};
const std::int16_t kPrices4[kPrice4Count] = {10, 15, 20, 20, 25, 20, 25, 25, 35, 40, 25, 25,
                                             40, 30, 45, 50, 30, 30, 50, 55, 60, 20, 40, 30,
                                             35, 65, 70, 30, 45, 75, 80, 90, 90, 100};

// N is deduced from the array, so the bound follows the table's size with no separate count to
// keep in step. A result of 0 does not show which case occurred: index 9 of the music table holds
// 0, and index 10 is outside it and gives 0 too.
template <typename T, int N> T lookup(const T (&table)[N], int index)
{
    return index >= 0 && index < N ? table[index] : T{0};
}
} // namespace

std::uint16_t GetPartnerPrice(int index)
{
    return lookup(kPartnerPrices, index);
}

std::uint16_t GetMusicPrice(int index)
{
    return lookup(kMusicPrices, index);
}

std::uint16_t GetMoviePrice(int index)
{
    return lookup(kMoviePrices, index);
}

std::int16_t GetPrice4(int index)
{
    return lookup(kPrices4, index);
}

namespace
{
int priceResets = 0;
}

void ResetPrices()
{
    ++priceResets;
}

int GetPriceResetCount()
{
    return priceResets;
}
