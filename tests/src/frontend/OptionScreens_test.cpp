// The option menu (screen 23) and the sound options (screen 2): the menu's
// cursor and requests, every level change in force at once, what reaches
// the save file on leaving, and the sliders' sprites at each level.
#include "tests/src/frontend/menutestsupport.h"

#include "src/common/frontendservices.h"
#include "src/frontend/KeyCfOpt.h"
#include "src/frontend/OptionMenuScreen.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace optionscreens_test {

namespace
{
using OptionScreens = MenuScreenTest;

// Each test hands these to provideMenuTextures before it calls Init on a screen.
const std::vector<std::string> kTextures = {"OptBG", "OptFrame", "OptBGPC", "PcCtrlWd"};

// Reads the save file back from disk and decodes it, so a test can tell what was really written
// from what only changed in options. Call it after the key press that is expected to save.
SaveImage savedFile()
{
    std::ifstream in(kSaveFileName, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    SaveImage image;
    DecodeSaveFile(bytes.data(), bytes.size(), image);
    return image;
}

// The steps run on one menu, so each expected cursor builds on the step before. The cursor has the
// two places 0 and 1: a press towards an end it already stands on leaves it there and plays
// nothing.
TEST_F(OptionScreens, MenuCursorMovesWithoutWrapAndOnlyAudibly)
{
    provideMenuTextures(kTextures);
    OptionMenuScreen menu;
    menu.Init();
    const struct
    {
        bool MenuHost::*key;
        std::int16_t cursor;
        bool sound;
    } steps[] = {{&MenuHost::up, 0, false},
                 {&MenuHost::down, 1, true},
                 {&MenuHost::down, 1, false},
                 {&MenuHost::up, 0, true}};
    for (const auto& s : steps)
    {
        // Emptied for each step so that the comparison below sees the sound of this press alone.
        sound.played.clear();
        // While the menu stays open a frame returns the menu's own id.
        EXPECT_EQ(frame(menu, {s.key}), FrontEndScreen::OptionMenuScreen);
        EXPECT_EQ(menu.GetCursor(), s.cursor);
        EXPECT_EQ(sound.played,
                  s.sound ? std::vector<std::int32_t>{10007} : std::vector<std::int32_t>{});
    }
    menu.Release();
}

TEST_F(OptionScreens, MenuOpensItsScreensAfterResettingThemAndClosesOnlyInAStage)
{
    provideMenuTextures(kTextures);
    OptionMenuScreen menu;
    OptionScreen levels;
    KeyCfOpt keys;
    menu.Init();
    levels.Init();
    keys.Init();
    // The menu finds the screens it opens through these slots, which point at locals of this test.
    menuSlots()[FrontEndScreen::OptionScreen] = &levels;
    menuSlots()[FrontEndScreen::KeyCfOpt] = &keys;

    // The option screen is reset to the stored levels when it opens.
    options.bgmLevel = 3;
    menu.Update(0.016f);
    EXPECT_EQ(frame(menu, {&MenuHost::decide}), FrontEndScreen::OptionScreen);
    // The stored level became 3 only after levels.Init, so a 3 here shows that opening the screen
    // read options again.
    EXPECT_EQ(levels.GetBgmLevel(), 3);
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{FrontEndScreen::OptionScreen});

    // The key configuration opens on row 0 in the stored column.
    options.controlSetting = 0;
    frame(menu, {&MenuHost::down});
    // Cleared between the two presses, so the list below holds only what decide on item 1 asked
    // for.
    menuHost.screens.clear();
    frame(menu, {&MenuHost::decide});
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{FrontEndScreen::KeyCfOpt});
    EXPECT_EQ(keys.GetDevice(), KeyCfOpt::kPad);

    // Without a stage cancel only sounds; in one it ends the sub-state.
    for (bool MenuHost::*key : {&MenuHost::cancel, &MenuHost::pause})
    {
        menuHost.screens.clear();
        sound.played.clear();
        // Both keys run through this body, and the stage half of the first pass leaves sub-state
        // 1, screen -1 and an installed stage behind. All of that has to be undone before the next
        // key is tried without a stage.
        switcher.requestedSubStateId = kNoState;
        SetStageWorld(nullptr);
        EXPECT_EQ(frame(menu, {key}), FrontEndScreen::OptionMenuScreen);
        EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
        EXPECT_TRUE(menuHost.screens.empty());
        EXPECT_EQ(switcher.requestedSubStateId, kNoState);

        SetStageWorld(&stage);
        // In a stage the same key gives three results together: the frame returns -1, sub-state 1
        // is requested and the host is asked for screen -1.
        EXPECT_EQ(frame(menu, {key}), -1);
        EXPECT_EQ(switcher.requestedSubStateId, 1);
        EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{-1});
    }
    keys.Release();
    levels.Release();
    menu.Release();
}

// The stored music level is 2, which is volume -1000. Two presses of right give 3 (-500) and 4
// (0), and cancel has to bring back both the volume and the level. Cancel also writes the save
// file, so leaving without a change still saves the stored options.
TEST_F(OptionScreens, CancelPutsTheStoredLevelsBackAndSavesThem)
{
    provideMenuTextures(kTextures);
    // Vibration is off here so that the false sent to the pads on leaving, and the 0 in the file,
    // can be told from the default case in the decide test.
    options.vibration = 0;
    OptionScreen screen;
    screen.Init();
    // Two steps up on the music row: each in force at once and audible.
    for (LONG volume : {-500L, 0L})
    {
        sound.played.clear();
        frame(screen, {&MenuHost::right});
        EXPECT_EQ(audio->bgmVolume, volume);
        EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
    }
    // At 4 a further step does nothing and is silent.
    sound.played.clear();
    frame(screen, {&MenuHost::right});
    // The row stops at 4 instead of wrapping to 0.
    EXPECT_EQ(screen.GetBgmLevel(), 4);
    EXPECT_TRUE(sound.played.empty());

    EXPECT_EQ(frame(screen, {&MenuHost::cancel}), FrontEndScreen::OptionMenuScreen);
    EXPECT_EQ(audio->bgmVolume, -1000);
    EXPECT_EQ(options.bgmLevel, 2);
    EXPECT_EQ(pads.switches, std::vector<bool>{false});
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{FrontEndScreen::OptionMenuScreen});
    const SaveImage saved = savedFile();
    EXPECT_EQ(saved.options.bgmLevel, 2);
    EXPECT_EQ(saved.options.vibration, 0);
    screen.Release();
}

// The counterpart of the cancel test: the edited levels must reach options and the file. Both
// levels start at 2, so two presses of left bring music to 0 and one press of right brings effects
// to 3.
TEST_F(OptionScreens, DecideStoresTheLevelsAndTheSaveFileKeepsThem)
{
    provideMenuTextures(kTextures);
    OptionScreen screen;
    screen.Init();
    // Music down to 0 silences at once; effects up to 3 on the next row.
    frame(screen, {&MenuHost::left});
    frame(screen, {&MenuHost::left});
    // Level 0 does not continue the 500 steps of the upper levels; it drops straight to -10000.
    EXPECT_EQ(audio->bgmVolume, -10000);
    frame(screen, {&MenuHost::down});
    frame(screen, {&MenuHost::right});
    EXPECT_EQ(audio->seVolume, -500);
    // The level changes were audible too, so they are dropped to leave only the sound of decide.
    sound.played.clear();
    EXPECT_EQ(frame(screen, {&MenuHost::decide}), FrontEndScreen::OptionMenuScreen);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10002});
    EXPECT_EQ(options.bgmLevel, 0);
    EXPECT_EQ(options.seLevel, 3);
    EXPECT_EQ(pads.switches, std::vector<bool>{true});
    const SaveImage saved = savedFile();
    EXPECT_EQ(saved.options.bgmLevel, 0);
    EXPECT_EQ(saved.options.seLevel, 3);

    // Opened again: the stored levels and the music row.
    frame(screen, {&MenuHost::down});
    // The press before this moves the row off the top, so row 0 afterwards can only come from
    // Reset. The levels must come from options, where decide put them.
    screen.Reset();
    EXPECT_EQ(screen.GetRow(), 0);
    EXPECT_EQ(screen.GetBgmLevel(), 0);
    EXPECT_EQ(screen.GetSeLevel(), 3);
    screen.Release();
}

// The levels start at 4 and 0, on either side of the default 2, so both have to move, one down and
// one up.
TEST_F(OptionScreens, DefaultItemCommitsTwoAtOnceAndCancelKeepsIt)
{
    provideMenuTextures(kTextures);
    options.bgmLevel = 4;
    options.seLevel = 0;
    OptionScreen screen;
    screen.Init();
    // Two presses lead from the music row past the effects row to the default item.
    frame(screen, {&MenuHost::down});
    frame(screen, {&MenuHost::down});
    sound.played.clear();
    // Decide on this item keeps the screen open: it returns the screen's own id, requests no other
    // screen and plays 10007, the sound of a level change, not the 10002 of leaving by decide.
    EXPECT_EQ(frame(screen, {&MenuHost::decide}), FrontEndScreen::OptionScreen);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
    EXPECT_TRUE(menuHost.screens.empty());
    screen.Update(0.016f);
    for (int row = 0; row < 2; ++row)
    {
        EXPECT_EQ(screen.GetSlider(row).knob.GetX(), 323.0f);
        EXPECT_EQ(screen.GetSlider(row).fill.GetWidth(), 64.0f);
    }
    frame(screen, {&MenuHost::cancel});
    // Cancel goes back to the stored levels, and the default item has already stored 2 and 2, so
    // the old 4 and 0 do not return.
    EXPECT_EQ(options.bgmLevel, 2);
    EXPECT_EQ(options.seLevel, 2);
    EXPECT_EQ(savedFile().options.seLevel, 2);
    screen.Release();
}

// The fill is 32 wide per level and the knob stands at 263 + 30 * level: level 3 gives 96 and 353.
TEST_F(OptionScreens, SlidersFollowTheLevelAndTheArrowsThePress)
{
    provideMenuTextures(kTextures);
    const struct
    {
        int level;
        float fillWidth, knobX;
    } cases[] = {{0, 0, 263}, {1, 32, 293}, {2, 64, 323}, {3, 96, 353}, {4, 128, 383}};
    for (const auto& c : cases)
    {
        options.bgmLevel = c.level;
        // The effects level mirrors the music level, so the two fills add up to 128. At music
        // level 1 they are 32 and 96, which would show a slider that reads the other row's level.
        options.seLevel = 4 - c.level;
        OptionScreen screen;
        screen.Init();
        const auto& bgm = screen.GetSlider(0);
        const auto& se = screen.GetSlider(1);
        EXPECT_EQ(bgm.fill.GetWidth(), c.fillWidth) << c.level;
        // The left edge stays put at every level; only the width grows.
        EXPECT_EQ(bgm.fill.GetX(), 274.0f);
        EXPECT_EQ(bgm.knob.GetX(), c.knobX);
        EXPECT_EQ(bgm.knob.GetY(), 216.0f);
        EXPECT_EQ(se.knob.GetY(), 272.0f);
        EXPECT_EQ(se.fill.GetWidth(), 128.0f - c.fillWidth);
        screen.Release();
    }

    OptionScreen screen;
    screen.Init();
    // The arrow follows the key held in the host: pressed it is 12 wide at 437, released it goes
    // back to 16 wide at 430.
    menuHost.right = true;
    screen.RefreshSliders();
    EXPECT_EQ(screen.GetSlider(0).rightArrow.GetX(), 437.0f);
    EXPECT_EQ(screen.GetSlider(0).rightArrow.GetY(), 225.0f);
    EXPECT_FLOAT_EQ(screen.GetSlider(0).rightArrow.GetWidth(), 12.0f);
    menuHost.releaseAll();
    screen.RefreshSliders();
    EXPECT_EQ(screen.GetSlider(0).rightArrow.GetX(), 430.0f);
    EXPECT_EQ(screen.GetSlider(0).rightArrow.GetWidth(), 16.0f);
    screen.Release();
}

TEST_F(OptionScreens, BarEndRegionFollowsTheLanguage)
{
    provideMenuTextures(kTextures);
    for (std::uint16_t lang : {std::uint16_t{1}, std::uint16_t{0}})
    {
        // Set before Init, and a new screen is made for each language, so the region is chosen
        // afresh in each pass.
        flow->language = lang;
        OptionScreen screen;
        screen.Init();
        // u of the bar end's first corner in a 512-texel texture.
        const float u = screen.GetSlider(1).barEnd.GetVertices()[0].u * 512.0f;
        // A hundredth of a texel leaves room for rounding in the division and multiplication by
        // 512.
        EXPECT_NEAR(u, lang == 1 ? 470.0f : 354.0f, 0.01f);
        screen.Release();
    }
}

TEST_F(OptionScreens, RenderDrawsTheHighlightedLabelOfTheRowAndMarksUpToTheLevel)
{
    provideMenuTextures(kTextures);
    options.bgmLevel = 3;
    options.seLevel = 1;
    OptionScreen screen;
    screen.Init();
    // Drops anything recorded before Render, as the total below must count one Render alone: 28
    // draws at these levels. Each mark is a draw of its own, so the total changes with the levels.
    rec().draws.clear();
    screen.Render();
    // Frame 6, heading 1, sliders (2 arrows, icon, bar, fill, end, knob)
    // with 3 and 1 marks, three labels.
    EXPECT_EQ(rec().draws.size(), 6u + 1u + 7u + 3u + 7u + 1u + 3u);
    // The last three draws are the labels: row 0 highlighted (row 305 at x
    // 305), then rows 307 and 292 plain.
    const auto& d = rec().draws;
    // Counted from the end, so the number of marks drawn earlier does not shift the labels.
    EXPECT_EQ(d[d.size() - 3].vertices[0].x, 305.0f);
    EXPECT_EQ(d[d.size() - 2].vertices[0].x, 307.0f);
    EXPECT_EQ(d[d.size() - 1].vertices[0].x, 292.0f);
    screen.Release();
}
} // namespace
}  // namespace optionscreens_test
