// One pause-menu frame drawn on the software device from the data builder's
// pictures and picture table, checked pixel by pixel against the colours the
// sprites' rectangles say each point must have.
#include "src/ui/MutiLanguage.h"
#include "src/ui/PauseScreen.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/src/ui/headlessframe.h"
#include "tests/src/ui/huddoubles.h"
#include "tools/databuilder/uifonts.h"
#include "tools/databuilder/uiscreens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
struct Box
{
    float x, y, w, h;
    std::uint32_t colour;
};

// Inside with a pixel of margin; on an edge the fill rule decides.
bool inside(const Box& b, float px, float py)
{
    return px > b.x + 1 && px < b.x + b.w - 1 && py > b.y + 1 && py < b.y + b.h - 1;
}
bool nearEdge(const Box& b, float px, float py)
{
    const bool inX = px >= b.x - 1 && px <= b.x + b.w + 1;
    const bool inY = py >= b.y - 1 && py <= b.y + b.h + 1;
    return inX && inY && !inside(b, px, py);
}
} // namespace

TEST(PauseFrame, DrawnFromTheDataBuildersPicturesMatchesTheSpriteRectangles)
{
    HeadlessFrame headless("pauseframe");
    std::string error;
    ASSERT_TRUE(databuilder::WritePauseScreenPictures(headless.folder(), error)) << error;
    ASSERT_TRUE(headless.start(error)) << error;

    // The data set's large font is the framework's, as in the game.
    const std::vector<std::uint8_t> vbf =
        databuilder::WriteVbf(databuilder::LargeFontGlyphs(), u'?');
    VoskBitmapFont font;
    ASSERT_EQ(font.ParseImage(vbf.data(), vbf.size()), 1);
    SetFrameworkFonts(&font, &font);

    MutiLanguage language;
    const std::string table = databuilder::WriteMutiLangCsv(databuilder::PauseScreenRows());
    ASSERT_EQ(language.Parse(table.data(), table.size()), 1);
    SetUILanguage(&language);
    hudtest::FakeStage stage;
    stage.stage = 3;
    SetStageWorld(&stage);

    PauseScreen pause;
    pause.Init();
    const d3d8::Frame* shot = headless.draw([&] { pause.Render(); }, "POMEL_PAUSE_FRAME_PNG");
    ASSERT_NE(shot, nullptr);

    // Draw order: frame top and bottom, background, mark, the entries (the
    // cursor's highlighted). The quarter-turned side pieces are left out:
    // points near them are not checked.
    auto box = [](const UISprite& s, std::uint32_t c) {
        return Box{s.GetX(), s.GetY(), s.GetWidth(), s.GetHeight(), c};
    };
    const std::uint32_t frameColour = databuilder::ScreenPictureColour("PCPauseFrm");
    std::vector<Box> boxes = {
        Box{118, 88, 386, 30, frameColour}, Box{118, 355, 386, 34, frameColour},
        box(pause.GetBackground(), databuilder::ScreenPictureColour("PauseBG")),
        Box{126, 92, 40, 40, databuilder::ScreenPictureColour("PauseMark")}};
    for (int e = 0; e < 6; ++e)
        boxes.push_back(
            box(pause.GetEntrySprite(e, e == 0),
                databuilder::ScreenPictureColour(e == 0 ? "PauseWordHi" : "PauseWord")));
    // Entry 0 is centred on (321, 190) at the row's size.
    EXPECT_EQ(boxes[4].x, 241.0f);
    EXPECT_EQ(boxes[4].y, 179.0f);
    const Box sides[2] = {{115, 112, 250, 56, 0}, {465, 111, 42, 250, 0}};

    int checked = 0, coloured = 0;
    for (int py = 2; py < 478; py += 5)
        for (int px = 2; px < 638; px += 5)
        {
            const float fx = static_cast<float>(px), fy = static_cast<float>(py);
            bool skip = false;
            for (const Box& s : sides)
                if (fx >= s.x && fx <= s.x + s.w && fy >= s.y && fy <= s.y + s.h) skip = true;
            std::uint32_t expected = 0;
            for (const Box& b : boxes)
            {
                if (nearEdge(b, fx, fy)) skip = true;
                if (inside(b, fx, fy)) expected = b.colour;
            }
            if (skip) continue;
            const std::uint32_t p = shot->at(static_cast<unsigned>(px), static_cast<unsigned>(py));
            for (int channel = 0; channel < 3; ++channel)
            {
                const int got = static_cast<int>((p >> (8 * channel)) & 0xFF);
                const int want = static_cast<int>((expected >> (8 * channel)) & 0xFF);
                ASSERT_NEAR(got, want, 2) << "at " << px << "," << py << " channel " << channel;
            }
            ++checked;
            if (expected != 0) ++coloured;
        }
    EXPECT_GT(checked, 5000);
    EXPECT_GT(coloured, 2000);

    pause.Release();
    SetStageWorld(nullptr);
    SetUILanguage(nullptr);
    SetFrameworkFonts(nullptr, nullptr);
    font.Release();
}
