// Whole frames of the home-stage menus on the software device, headless,
// drawn from the data set's menu pictures (each sheet one opaque colour) and
// its fonts: pixels inside placed sprites show their sheet's colour, and
// the key configuration's names are drawn in their colour in their column.
#include "src/framework/ButtonConfig.h"
#include "src/framework/InputDevices.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/frontend/KeyCfOpt.h"
#include "src/frontend/MemCardSave.h"
#include "src/frontend/OptionMenuScreen.h"
#include "src/frontend/StageSelectScreen.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/src/ui/headlessframe.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/menupictures.h"
#include "tests/support/datasetcache.h"

#include <gtest/gtest.h>

#include <cstring>

namespace menuframes_test {

namespace
{
struct Probe
{
    int x, y;
    const char* sheet; // null: black
};

std::uint32_t rgb(std::uint32_t pixel)
{
    return pixel & 0xFFFFFF;
}

void expectProbes(const d3d8::Frame& shot, std::initializer_list<Probe> probes)
{
    for (const Probe& p : probes)
    {
        const std::uint32_t want = p.sheet != nullptr ? databuilder::MenuPictureColour(p.sheet) : 0;
        EXPECT_EQ(rgb(shot.at(static_cast<UINT>(p.x), static_cast<UINT>(p.y))), want)
            << p.x << "," << p.y << " " << (p.sheet != nullptr ? p.sheet : "black");
    }
}

// The data set's steps that the menus read: fonts, texts and pictures.
class MenuFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(testsupport::WriteCachedDataSetSteps(
            {"fonts and texts", "menu pictures", "front-end road files"}, headless.folder(), error))
            << error;
        ASSERT_TRUE(headless.start(error)) << error;
        SetOptionBlock(&options);
        SetProgressRecord(&record);
    }

    void TearDown() override
    {
        SetFrameworkFonts(nullptr, nullptr);
        SetProgressRecord(nullptr);
        SetOptionBlock(nullptr);
    }

    HeadlessFrame headless{"menuframe"};
    OptionBlock options;
    ProgressRecord record;
};

TEST_F(MenuFrame, OptionScreenShowsItsFramePanelAndSliders)
{
    OptionScreen screen;
    screen.Init();
    screen.Update(0.016f);
    const d3d8::Frame* shot = headless.draw([&] { screen.Render(); }, "POMEL_OPTION_FRAME_PNG");
    ASSERT_NE(shot, nullptr);
    expectProbes(*shot, {{300, 50, "OptFrame"},  // top bar
                         {300, 420, "OptFrame"}, // bottom bar
                         {80, 200, "OptFrame"},  // left bar
                         {150, 350, "OptBG"},    // panel
                         {340, 230, "OptBG"},    // the music knob at level 2
                         {20, 460, nullptr},
                         {620, 20, nullptr}});
    screen.Release();
}

TEST_F(MenuFrame, KeyConfigurationDrawsTheKeyNamesInTheKeyboardColumn)
{
    VoskBitmapFont small;
    ASSERT_EQ(small.LoadFontFile("FONT_EUR\\ALL_S.VBF"), 1);
    SetFrameworkFonts(nullptr, &small);
    InputKeyboardMap() = DefaultKeyboardMap();
    options.controlSetting = 1;
    KeyCfOpt screen;
    screen.Init();
    screen.Update(0.016f);
    const d3d8::Frame* shot = headless.draw([&] { screen.Render(); }, "POMEL_KEYCFG_FRAME_PNG");
    ASSERT_NE(shot, nullptr);
    // The background over the whole screen; the pad column's shade while the
    // keyboard column is chosen.
    expectProbes(*shot, {{20, 20, "OptBGPC"}, {500, 200, "PcCtrlWd"}, {600, 200, "OptBGPC"}});
    // Each row's key name is yellow (255, 242, 0) near x 335 at its y, and
    // nowhere in the keyboard column between two rows' texts.
    const auto yellowIn = [&](int x0, int x1, int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (rgb(shot->at(static_cast<UINT>(x), static_cast<UINT>(y))) == 0xFFF200) ++n;
        return n;
    };
    for (int y : {112, 146, 176, 207, 237, 268, 299, 329, 360})
        EXPECT_GT(yellowIn(315, 355, y, y + 14), 0) << y;
    EXPECT_EQ(yellowIn(251, 421, 40, 100), 0);
    EXPECT_EQ(yellowIn(0, 250, 100, 400), 0);
    screen.Release();
    // The glyphs' rasters live on the engine, which stops after this body.
    small.ClearGlyphCache();
}

TEST_F(MenuFrame, StageSelectShowsOpenAndLockedPicturesAndTheNameFrame)
{
    record.stagesOpened = 0;
    StageSelectScreen screen;
    screen.Init();
    screen.Update(0.016f);
    const d3d8::Frame* shot = headless.draw([&] { screen.Render(); }, "POMEL_STAGESEL_FRAME_PNG");
    ASSERT_NE(shot, nullptr);
    expectProbes(*shot, {{130, 70, "StgPic1"},   // stage 1, open
                         {300, 320, "StgPic1G"}, // stage 2, locked
                         {600, 100, "StgPic1G"}, // stage 3, locked
                         {30, 300, "StgBG"},     // the map
                         {500, 450, "StgNmFrm"}, // the name frame
                         {5, 450, "StgNmFrm"}});
    screen.Release();
}

TEST_F(MenuFrame, SaveScreenChecksTheCardWithItsMessage)
{
    MemCardData card;
    card.Init();
    card.SetProgress(&record);
    SetMemCardData(&card);
    VoskBitmapFont large;
    ASSERT_EQ(large.LoadFontFile("FONT_EUR\\ALL.VBF"), 1);
    SetFrameworkFonts(&large, nullptr);
    MemCardSave screen;
    screen.Init();
    screen.Update(0.016f);
    ASSERT_NE(screen.GetMessage()[0], 0);
    const d3d8::Frame* shot = headless.draw([&] { screen.Render(); }, "POMEL_SAVE_FRAME_PNG");
    ASSERT_NE(shot, nullptr);
    expectProbes(*shot, {{10, 10, "MemCard"}, {600, 470, "MemCard"}});
    // The message's light copy at (78, 143) after the panel offset.
    int light = 0;
    for (int y = 140; y < 170; ++y)
        for (int x = 76; x < 300; ++x)
            if (rgb(shot->at(static_cast<UINT>(x), static_cast<UINT>(y))) == 0xFAFAFA) ++light;
    EXPECT_GT(light, 10);
    screen.Release();
    SetMemCardData(nullptr);
    large.ClearGlyphCache();
}
} // namespace
}  // namespace menuframes_test
