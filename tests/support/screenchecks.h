// A screen's pixel check as a test states it: the verdict of
// screenpixels::Compare must say the screen drew, and a failure prints the
// rectangle's most common colours. Also the colours the data builder draws
// the stages' and menus' words and windows in, and the frame a state that
// draws nothing but its screen shows without it.
#pragma once

#include "tests/support/screenpixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <vector>

namespace screenpixels
{

// 0xRRGGBB: the words' white and gold, the windows' light rim, the stage
// select's marker, the HUD's apples.
inline constexpr std::uint32_t kInk = 0xffffff, kGold = 0xffd250, kRim = 0x96b4ff,
                               kMarker = 0xe62828, kApple = 0xdc1e1e;

// A frame of `like`'s size with nothing drawn on the clear colour (black):
// a front-end state without its screen.
inline d3d8::Frame BlankFrame(const d3d8::Frame& like)
{
    d3d8::Frame blank;
    blank.width = like.width;
    blank.height = like.height;
    blank.pixels.assign(like.pixels.size(), 0xff000000u);
    return blank;
}

inline void ExpectDrawn(const char* name, const d3d8::Frame& with, const d3d8::Frame& without,
                        const Rect& rect, const std::vector<std::uint32_t>& colours, double share,
                        double ownShare)
{
    const Verdict v = Compare(name, with, without, rect, colours);
    EXPECT_TRUE(v.drawn(share, ownShare))
        << v << "; most common: " << std::hex << ::testing::PrintToString(CommonColours(with, rect))
        << std::dec;
}

} // namespace screenpixels
