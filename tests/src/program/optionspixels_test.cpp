// The options and the clothes of the home stage as a player meets them: the
// program's own frame loop on the data builder's data set, the player walked
// by the arrow keys to the talk point and the screens opened by Enter; each
// screen is held against the frame of the same spot without it.
#include "src/common/frontendservices.h"
#include "src/framework/GameStates.h"
#include "src/framework/ProgressRecord.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/clothesscreens.h"
#include "tools/databuilder/optionscreens.h"
#include "tools/databuilder/stagezero.h"

namespace
{
using namespace databuilder;
using screenpixels::Rect;
using stagetest::kMessageWindowScreen;
using testkeys::kEnterKey;
using testkeys::kEscapeKey;
using testkeys::kDownKey;
using testkeys::kRightKey;

class OptionsPixels : public stagetest::KeyedStageProgram
{
protected:
    static int pixelsOf(const d3d8::Frame& frame, const Rect& r, std::uint32_t colour)
    {
        return screenpixels::PixelsNear(frame, r, colour);
    }

    // The rectangle a row of the picture table places its words in.
    static Rect rowRect(int row)
    {
        for (const auto& [number, spec] : OptionScreenRows())
            if (number == row) return {spec.x, spec.y, spec.width, spec.height};
        for (const auto& [number, spec] : ClothesScreenRows())
            if (number == row) return {spec.x, spec.y, spec.width, spec.height};
        ADD_FAILURE() << "no row " << row;
        return {};
    }

    // The home stage entered, its welcome closed, the player walked to a
    // talk point: the frame there without a screen.
    d3d8::Frame homeAt(const RwV3d& talkPoint)
    {
        start();
        goTo(StateId::HomeStage, 0);
        untilLoadedWhole();
        run(30);
        for (int i = 0; i < 10 && screen() == kMessageWindowScreen; ++i)
            press(kEnterKey);
        EXPECT_TRUE(untilScreen(kNoScreen, 120)) << screen();
        EXPECT_TRUE(walkToSpot(talkPoint));
        run(10);
        return screenpixels::PresentedFrame();
    }
};

TEST_F(OptionsPixels, MenuAndSoundOptionsShowTheirWordsSlidersAndTheChangedLevel)
{
    ASSERT_EQ(stageZeroTalks[2].kind, 105);
    const d3d8::Frame bare = homeAt(stageZeroTalks[2].at);
    ASSERT_FALSE(HasFatalFailure());

    // The option menu: the frame and panel, the title, "SOUND" highlighted
    // under the cursor and "KEY CONFIG" plain.
    ASSERT_TRUE(talk(FrontEndScreen::OptionMenuScreen)) << screen();
    run(30);
    const d3d8::Frame menu = screenpixels::PresentedFrame();
    const screenpixels::Verdict menuVerdict =
        screenpixels::Compare("options-menu", menu, bare, {57, 38, 512, 403},
                              {optionPanel, optionBar, optionInk, optionHighlight});
    EXPECT_TRUE(menuVerdict.drawn(0.5, 0.5)) << menuVerdict;
    const struct
    {
        int row;
        std::uint32_t colour;
    } menuWords[] = {{294, optionInk}, {296, optionHighlight}, {297, optionInk}};
    for (const auto& w : menuWords)
        EXPECT_GT(pixelsOf(menu, rowRect(w.row), w.colour), 40)
            << OptionScreenRowWords(w.row) << " (row " << w.row << ")";
    EXPECT_EQ(pixelsOf(menu, rowRect(297), optionHighlight), 0);

    // Enter: the sound options, the music row highlighted, both sliders at
    // the stored level 2 (knob at x 323), level marks 1 and 2.
    const OptionBlock* options = GetOptionBlock();
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->bgmLevel, 2);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(FrontEndScreen::OptionScreen)) << screen();
    run(30);
    const d3d8::Frame sound = screenpixels::PresentedFrame();
    const screenpixels::Verdict soundVerdict = screenpixels::Compare(
        "options-sound", sound, bare, {108, 78, 425, 318}, {optionPanel, optionFill, optionKnob});
    EXPECT_TRUE(soundVerdict.drawn(0.5, 0.5)) << soundVerdict;
    EXPECT_GT(pixelsOf(sound, rowRect(305), optionHighlight), 40) << "MUSIC highlighted";
    EXPECT_GT(pixelsOf(sound, rowRect(307), optionInk), 40) << "EFFECTS plain";
    EXPECT_GT(pixelsOf(sound, rowRect(292), optionInk), 40) << "DEFAULT plain";
    const Rect knobAtTwo{330, 222, 30, 20}, knobAtThree{360, 222, 30, 20};
    EXPECT_GT(pixelsOf(sound, knobAtTwo, optionKnob), 200);
    EXPECT_EQ(pixelsOf(sound, {378, 222, 8, 20}, optionKnob), 0);
    // The fourth level mark of the music row is not drawn at level 2.
    EXPECT_EQ(pixelsOf(sound, {493, 216, 8, 35}, optionFill), 0);

    // Right raises the music to level 3: the knob moves on, the third mark
    // shows; Escape drops the change and goes back to the menu.
    press(kRightKey);
    run(5);
    const d3d8::Frame raised = screenpixels::PresentedFrame();
    EXPECT_GT(pixelsOf(raised, knobAtThree, optionKnob), 200);
    EXPECT_GT(pixelsOf(raised, {481, 218, 7, 32}, optionFill), 100);
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(FrontEndScreen::OptionMenuScreen)) << screen();
    EXPECT_EQ(options->bgmLevel, 2);

    // Escape on the menu closes the options into the stage.
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 120)) << screen();
    EXPECT_EQ(GetCurrentGameState()->GetId(), StateId::HomeStage);
}
// A new game's clothes: the weapon in front (weapon 3, always owned, no
// lock) named under it, the side arrows pointing left and right; down brings the cloth to the front (cloth 1, owned);
// right steps to a cloth not owned, which shows the lock.
TEST_F(OptionsPixels, ClothesShowTheIconsNamesAndLocksOfANewGame)
{
    ASSERT_EQ(stageZeroTalks[5].kind, 469);
    const d3d8::Frame bare = homeAt(stageZeroTalks[5].at);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(talk(FrontEndScreen::ClothesScreen)) << screen();
    run(30);
    const Rect front{340, 202, 113, 114};
    const d3d8::Frame weapon = screenpixels::PresentedFrame();
    const screenpixels::Verdict verdict = screenpixels::Compare(
        "clothes-weapon", weapon, bare, {111, 79, 420, 317}, {clothesPanel, clothesWeapon});
    EXPECT_TRUE(verdict.drawn(0.5, 0.3)) << verdict;
    EXPECT_GT(pixelsOf(weapon, rowRect(2), clothesInk), 40) << "the title";
    EXPECT_GT(pixelsOf(weapon, front, clothesWeapon), 3000) << "the weapon icon in front";
    EXPECT_EQ(pixelsOf(weapon, front, clothesLock), 0) << "weapon 3 is always owned";
    // The side arrows point away from the icon: each one's light triangle
    // is broad on the side toward the icon and comes to a point outside.
    const auto light = [&weapon](const Rect& r)
    {
        int count = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
            {
                const std::uint32_t c = weapon.at(unsigned(x), unsigned(y));
                if ((c >> 16 & 0xff) >= 220 && (c >> 8 & 0xff) >= 220 && (c & 0xff) >= 220) ++count;
            }
        return count;
    };
    EXPECT_GT(2 * light({311, 223, 21, 70}), 3 * light({290, 223, 21, 70})) << "the left arrow";
    EXPECT_GT(2 * light({453, 223, 21, 70}), 3 * light({474, 223, 21, 70})) << "the right arrow";
    // Weapon position 1 is weapon 3: row 26.
    EXPECT_EQ(ClothesScreenRowWords(26), "WEAPON 3");
    EXPECT_GT(pixelsOf(weapon, rowRect(26), clothesInk), 40);

    // Down: the groups change places; the new game's cloth (number 0, grid
    // position 4) comes to the front in its colour, owned.
    press(kDownKey);
    run(60);
    const d3d8::Frame cloth = screenpixels::PresentedFrame();
    EXPECT_GT(pixelsOf(cloth, front, ClothesIconColour(0)), 3000) << "cloth 1 in front";
    EXPECT_EQ(pixelsOf(cloth, front, clothesLock), 0);
    EXPECT_EQ(ClothesScreenRowWords(3 + 4), "CLOTH 1");
    EXPECT_GT(pixelsOf(cloth, rowRect(3 + 4), clothesInk), 40);

    // Right: grid position 5, cloth 7, not owned: shaded and locked.
    press(kRightKey);
    run(10);
    const d3d8::Frame locked = screenpixels::PresentedFrame();
    EXPECT_GT(pixelsOf(locked, front, clothesLock), 500) << "the lock over cloth 7";
    EXPECT_EQ(pixelsOf(locked, front, ClothesIconColour(6)), 0) << "the shade darkens the icon";
    screenpixels::Compare("clothes-locked", locked, bare, {111, 79, 420, 317}, {});

    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 120)) << screen();
    EXPECT_EQ(GetCurrentGameState()->GetId(), StateId::HomeStage);
}
} // namespace
