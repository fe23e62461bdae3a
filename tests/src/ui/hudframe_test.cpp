// One HUD frame on the real device, headless, drawn from the data set's HUD
// pictures, checked pixel by pixel against the frame worked out from the
// sprites' rectangles: each sheet is one opaque colour, so a pixel shows the
// colour of the last rectangle over it, blended by that sprite's alpha.
#include "src/ui/InGameHud.h"

#include "tests/src/ui/headlessframe.h"
#include "tests/src/ui/huddoubles.h"
#include "tools/databuilder/hudpictures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hudframe_test {

using namespace hudtest;

namespace
{
struct Rect
{
    float x, y, w, h;
    const char* sheet;
    int alpha;
};

struct Colour
{
    float r, g, b;
};

// Pixel centres sit on whole coordinates: a rectangle covers [x, x + w).
bool covers(const Rect& r, int px, int py)
{
    return px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h;
}

// Within a pixel of an edge, coverage is the device's business.
bool nearEdge(const Rect& r, int px, int py)
{
    const bool outer = px >= r.x - 1 && px <= r.x + r.w + 1 && py >= r.y - 1 && py <= r.y + r.h + 1;
    const bool inner = px >= r.x + 1 && px <= r.x + r.w - 2 && py >= r.y + 1 && py <= r.y + r.h - 2;
    return outer && !inner;
}
} // namespace

TEST(HudFrame, StageThreeFrameMatchesTheSpriteRectangles)
{
    HeadlessFrame headless("hudframe");
    std::string error;
    ASSERT_TRUE(databuilder::WriteHudPictures(headless.folder(), error)) << error;
    ASSERT_TRUE(headless.start(error)) << error;

    FakePlayer hero;
    hero.hp = 3;
    hero.maxHp = 6;
    hero.power = 5;
    hero.batteries = 2;
    hero.keys[233] = 1;
    FakeRobot boss;
    boss.life = 3;
    FakeStage stage;
    stage.stage = 3;
    stage.player = &hero;
    stage.boss = &boss;
    SetStageWorld(&stage);

    InGameHud hud;
    hud.Init();
    hud.Update(0.016f);
    const d3d8::Frame* shot = headless.draw([&] { hud.Render(); }, "POMEL_HUD_FRAME_PNG", 2);
    ASSERT_NE(shot, nullptr);

    // What the HUD draws in stage 3 for this player, in its drawing order.
    const float bandWidth = 6.6f * 5 + 7;
    const std::vector<Rect> rects = {
        {50, 389, 45, 52, "InGame", 255}, // key 233
        {50, 389, 46, 51, "InGame", 255}, // batteries
        {96, 389, 46, 51, "InGame", 255},
        {47, 44, 59, 51, "HP1", 255}, // player frame and portrait
        {53, 47, 48, 44, "HP1", 255},
        {108, 39, 39, 39, "AppleHP", 178}, // three containers
        {147, 39, 39, 39, "AppleHP", 178},
        {186, 39, 39, 39, "AppleHP", 178},
        {108, 39, 39, 39, "AppleHP", 255}, // two apples
        {147, 39, 39, 39, "AppleHP", 255},
        {47, 382, 63, 64, "HP1", 255}, // boss frame, portrait, apples
        {28, 354, 112, 101, "HP1", 255},
        {128, 395, 37, 38, "AppleHP", 255},
        {167, 395, 37, 38, "AppleHP", 255},
        {206, 395, 37, 38, "AppleHP", 255},
        {475, 58, 20, 22, "HP1", 255}, // money 0, then the coin
        {430, 49, 44, 43, "HP1", 255},
        {130, 80, bandWidth, 26, "ZQPower", 255}, // power bar, level 5
        {197, 83, 20, 18, "ZQPower", 255},
        {130, 80, 73, 26, "ZQPower", 255},
        {102, 67, 51, 50, "ZQPower", 255},
    };
    int checked = 0, lit = 0, wrong = 0;
    for (int py = 0; py < 480; ++py)
        for (int px = 0; px < 640; ++px)
        {
            bool skip = false;
            Colour c{0, 0, 0};
            for (const Rect& r : rects)
            {
                if (nearEdge(r, px, py)) skip = true;
                if (!covers(r, px, py)) continue;
                const std::uint32_t s = databuilder::HudPictureColour(r.sheet);
                const float a = r.alpha / 255.0f;
                c.r = ((s >> 16) & 0xFF) * a + c.r * (1 - a);
                c.g = ((s >> 8) & 0xFF) * a + c.g * (1 - a);
                c.b = (s & 0xFF) * a + c.b * (1 - a);
            }
            if (skip) continue;
            ++checked;
            const std::uint32_t p = shot->at(static_cast<unsigned>(px), static_cast<unsigned>(py));
            const float r = static_cast<float>((p >> 16) & 0xFF),
                        g = static_cast<float>((p >> 8) & 0xFF), b = static_cast<float>(p & 0xFF);
            if (c.r + c.g + c.b > 0) ++lit;
            if (std::fabs(r - c.r) > 3 || std::fabs(g - c.g) > 3 || std::fabs(b - c.b) > 3)
            {
                if (wrong < 10)
                    ADD_FAILURE() << "pixel " << px << "," << py << " is " << r << "," << g << ","
                                  << b << " not " << c.r << "," << c.g << "," << c.b;
                ++wrong;
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 280000);
    EXPECT_GT(lit, 20000);

    hud.Release();
    SetStageWorld(nullptr);
}
}  // namespace hudframe_test
