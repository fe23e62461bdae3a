// The home stage's screens as a player sees them in the presented frame,
// reached on scripted keys alone from the logo: a new game, stage 1 walked
// to its goal, the ranking, the home stage's talk in its message window,
// the save screen, the key configuration from the options with its
// highlighted row and key names, and the stage select with its map, the
// selected stage's name, the marker,
// the arrow toward the stage before and the dialog that asks to go home.
// Each screen's frame is held against a frame of the same place without it.
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/common/partnerslots.h"
#include "src/frontend/AnimGalleryScreen.h"
#include "src/frontend/DoctorTalkScreen.h"
#include "src/frontend/IntroWixScreen.h"
#include "src/frontend/KeyCfOpt.h"
#include "src/frontend/MenuKit.h"
#include "src/frontend/MusicScreen.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/screenchecks.h"
#include "tools/databuilder/menupictures.h"
#include "tools/databuilder/moviefiles.h"
#include "tools/databuilder/optionscreens.h"
#include "tools/databuilder/overlayscreens.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stagezero.h"

#include <algorithm>
#include <cmath>

namespace
{
using testkeys::kEnterKey;
using testkeys::kEscapeKey;
using testkeys::kLeftKey;

// The buy dialogs' answers, each in its own 80 x 30 place.
constexpr screenpixels::Rect kDialogYes{220, 280, 80, 30}, kDialogNo{340, 280, 80, 30};

// Colours the data builder draws these screens in (0xRRGGBB): the words'
// white and gold, the windows' light rim, the marker's red, the map.
using screenpixels::kGold;
using screenpixels::kInk;
using screenpixels::kMarker;
using screenpixels::kRim;
// The key configuration's key names.
constexpr std::uint32_t kKeyName = 0xfff200;

// The contrast ratio of two colours (relative luminances plus 0.05, the
// larger over the smaller).
double contrast(std::uint32_t x, std::uint32_t y)
{
    const auto luminance = [](std::uint32_t c)
    {
        const auto channel = [](std::uint32_t v)
        {
            const double s = double(v & 0xff) / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c >> 16) + 0.7152 * channel(c >> 8) + 0.0722 * channel(c);
    };
    const double a = luminance(x) + 0.05, b = luminance(y) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

class MenuPixels : public stagetest::KeyedStageProgram
{
protected:
    // The program started, the language chosen, the title up.
    void startToTheTitle()
    {
        ASSERT_TRUE(startPastTheLogo()) << stagetest::debugText();
        run(10);
        press(kEnterKey);
        ASSERT_TRUE(untilState(StateId::Title, 300));
        ASSERT_TRUE(untilScreen(UIScreenId::Title));
        run(30);
    }

    // The language, NEW GAME, stage 1 walked to its goal, the ranking, and
    // the home stage once it is loaded whole.
    void playToTheHomeStage()
    {
        ASSERT_NO_FATAL_FAILURE(startToTheTitle());
        press(kEnterKey);
        press(kEnterKey);
        ASSERT_TRUE(skipMovie()) << "no opening movie to skip";
        ASSERT_TRUE(untilState(StateId::Stage, 120)) << state();
        ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
        run(60);
        const RwV3d goal{databuilder::StageOneGoalBoxCentre[0], 0,
                         databuilder::StageOneGoalBoxCentre[2]};
        const auto cleared = [this] { return screen() == UIScreenId::StageClear; };
        ASSERT_TRUE(walk({{-120, 0, 150}, {-120, 0, 420}, goal}, 8.0f, 1500, cleared));
        for (int i = 0; i < 900 && !cleared(); ++i)
            afterWalkFrame(), frame();
        ASSERT_TRUE(cleared());
        run(30);
        cleared_ = screenpixels::PresentedFrame();
        ASSERT_TRUE(untilState(StateId::HomeStage, 6000)) << "the ranking did not lead home";
        ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    }

    // A saved game in the first slot of the save file, written with the
    // game's own encoder before the program starts: stage 2 opened, 500 to
    // spend, the first track bought and the second for sale.
    void writeSavedGame()
    {
        SaveImage image;
        image.options.SetDefaults();
        image.options.specialEnding = specialEnding_;
        for (ProgressRecord& slot : image.slots)
            slot.Reset();
        ProgressRecord& game = image.slots[0];
        game.used = 1;
        game.stagesOpened = 1;
        game.money = 500;
        game.musicFlags[0] = MusicScreen::kBought;
        game.musicFlags[1] = MusicScreen::kForSale;
        game.movieFlags[0] = moviesSeen_;
        if (movieForSale_ > 0) game.movieFlags[movieForSale_] = 1;
        for (int partner : partnersBought_)
            game.partnerFlags[partner] = 2;
        for (int partner : partnersForSale_)
            game.partnerFlags[partner] = 1;
        for (const MetPartner& met : partnersMet_)
        {
            game.stageClearFlags[PartnerUnlockIndex(met.type)] = 1;
            game.friendLevels[met.slot] = static_cast<std::uint8_t>(met.level);
            game.partnerSteps[met.slot] = static_cast<std::uint8_t>(met.step);
        }
        std::vector<std::uint8_t> bytes(kSaveFileBytes);
        EncodeSaveFile(image, bytes.data());
        std::string error;
        ASSERT_TRUE(databuilder::WriteFileBytes(folder_ / kSaveFileName, bytes, error)) << error;
    }

    // The language, LOAD GAME from the title, the saved game into the home
    // stage loaded whole.
    void loadTheSavedGame()
    {
        ASSERT_NO_FATAL_FAILURE(writeSavedGame());
        ASSERT_NO_FATAL_FAILURE(startToTheTitle());
        title_ = screenpixels::PresentedFrame();
        press(kEnterKey);
        press(testkeys::kDownKey);
        press(kEnterKey);
        ASSERT_TRUE(untilScreen(UIScreenId::MemCardLoad)) << screen();
        run(70);
        load_ = screenpixels::PresentedFrame();
        press(kEnterKey);
        ASSERT_TRUE(untilState(StateId::HomeStage, 600)) << screen();
        ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
        run(30);
    }

    // The frame shown `settle` frames after a press of the key.
    d3d8::Frame afterPress(int key, int settle)
    {
        press(key);
        run(settle);
        return screenpixels::PresentedFrame();
    }

    // The last frame of stage 1 before its stage-clear screen opened.
    // A gallery's second entry, for sale: its buy dialog shows the chosen
    // answer as NO and then YES, and Escape leaves it unbought.
    void expectBuyDialogAnswersShow(const char* gallery, std::uint16_t back)
    {
        press(testkeys::kDownKey);
        press(kEnterKey);
        expectChoiceShows(gallery, kDialogYes, kDialogNo, false);
        press(kLeftKey);
        expectChoiceShows(gallery, kDialogYes, kDialogNo, true);
        press(kEscapeKey);
        EXPECT_EQ(screen(), back);
    }

    void afterWalkFrame() override
    {
        if (screen() != UIScreenId::StageClear) screenpixels::KeepPresentedFrame(beforeClear_);
    }

    // The partners the saved game has met, with their level and step (by
    // the save file's partner slot).
    struct MetPartner
    {
        RwInt32 type;
        int slot;
        int level;
        int step;
    };
    std::vector<MetPartner> partnersMet_;
    // The save file's mark of a game seen to its special ending.
    std::int32_t specialEnding_ = 0;
    // The gallery's first movie: 2 when the saved game has it to watch.
    std::uint8_t moviesSeen_ = 0;
    // A later movie of the gallery the saved game may buy.
    int movieForSale_ = 0;
    // The partner gallery's partners the saved game has bought, and those
    // it has met and may buy.
    std::vector<int> partnersBought_;
    std::vector<int> partnersForSale_;
    // The title, and the load screen LOAD GAME opened over it.
    d3d8::Frame title_;
    d3d8::Frame load_;
    d3d8::Frame beforeClear_;
    d3d8::Frame cleared_;
};

TEST_F(MenuPixels, HomeStageMessageWindowAndStageSelectWithNamesMarkerArrowsAndDialog)
{
    ASSERT_NO_FATAL_FAILURE(playToTheHomeStage());
    // The first visit's welcome, closed; then the save spot: its talk in a
    // message window, held against the same place before the talk, then the
    // save screen, which saves and closes.
    EXPECT_TRUE(untilScreen(UIScreenId::MsgNPC, 60)) << "no welcome on the first visit";
    // Typed whole, the welcome's words stay inside their window, on two rows.
    if (SymbolTextBox* box = GetUIManager()->GetTextBox(); box != nullptr)
    {
        for (int i = 0; i < 300 && box->IsTyping() != 0; ++i)
            run(1);
        run(10);
        const d3d8::Frame welcome = screenpixels::PresentedFrame();
        constexpr std::uint32_t kWords = 0x1e32ff;
        EXPECT_EQ(screenpixels::PixelsNear(welcome, {600, 40, 40, 80}, kWords, 60), 0)
            << "the welcome runs past its window's right edge";
        EXPECT_GT(screenpixels::PixelsNear(welcome, {150, 84, 400, 24}, kWords, 60), 50)
            << "the welcome has no second row";
    }
    for (int i = 0; i < 10 && screen() == UIScreenId::MsgNPC; ++i)
        press(kEnterKey);
    ASSERT_TRUE(walkToSpot(databuilder::stageZeroSpot));
    run(30);
    const d3d8::Frame home = screenpixels::PresentedFrame();
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::MsgNPC)) << screen();
    run(40);
    const d3d8::Frame message = screenpixels::PresentedFrame();
    // The typed question's "?" draws the font's "?": each cell of a 3 x 4
    // grid over the glyph's place (less a pixel round it, where the words'
    // one-pixel outline reaches over from the next cell) holds the words'
    // ink where the font's bitmap does, and fewer cells agree with the
    // font's "d".
    {
        SymbolTextBox* box = GetUIManager()->GetTextBox();
        VoskBitmapFont* font = GetTextBoxFont();
        ASSERT_NE(box, nullptr);
        ASSERT_NE(font, nullptr);
        for (int i = 0; i < 200 && box->IsTyping() != 0; ++i)
            run(1);
        run(10);
        const d3d8::Frame typed = screenpixels::PresentedFrame();
        const TextBoxGlyph* mark = nullptr;
        std::string words;
        for (int i = 0; i < box->GetDrawCount(); ++i)
            if (const auto* g = dynamic_cast<const TextBoxGlyph*>(box->GetDrawItem(i));
                g != nullptr && g->visible != 0)
            {
                words += char(g->code);
                if (g->code == u'?') mark = g;
            }
        ASSERT_NE(mark, nullptr) << "the typed message shows no question mark: " << words;
        const int w = int(mark->glyphWidth), h = int(mark->glyphHeight * 0.8f);
        // Ink is the words' blue, whatever shows through the window's
        // paper behind it (the sky and the land meet behind this row): the
        // paper is warm, its blue below its red and green.
        const auto inked = [](std::uint32_t argb)
        {
            const int r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
            return b - r > 30 && b - g > 30;
        };
        const auto cellsOf = [&](char16_t c)
        {
            const VoskBitmapGlyph* glyph = font->FindGlyph(c);
            std::vector<int> cells;
            for (int cy = 0; cy < 4; ++cy)
                for (int cx = 0; cx < 3; ++cx)
                {
                    int on = 0;
                    for (int y = cy * glyph->GetHeight() / 4; y < (cy + 1) * glyph->GetHeight() / 4; ++y)
                        for (int x = cx * glyph->GetWidth() / 3; x < (cx + 1) * glyph->GetWidth() / 3; ++x)
                            on += glyph->GetPixel(x, y) != 0;
                    cells.push_back(on > 0);
                }
            return cells;
        };
        std::vector<int> shown;
        for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 3; ++cx)
            {
                int ink = 0;
                screenpixels::forEachPixel(typed,
                                           {mark->x + cx * w / 3 + 1, mark->y + cy * h / 4 + 1, w / 3 - 2, h / 4 - 2},
                                           [&](UINT x, UINT y)
                                           { ink += inked(typed.at(x, y)); });
                shown.push_back(ink > 0);
            }
        const auto agree = [&](const std::vector<int>& cells)
        {
            int n = 0;
            for (std::size_t i = 0; i < cells.size(); ++i)
                n += cells[i] == shown[i];
            return n;
        };
        ASSERT_NE(font->FindGlyph(u'?'), nullptr);
        ASSERT_NE(font->FindGlyph(u'd'), nullptr);
        const auto grid = [](const std::vector<int>& cells)
        {
            std::string g;
            for (std::size_t i = 0; i < cells.size(); ++i)
                g += std::string(cells[i] ? "#" : ".") + (i % 3 == 2 ? "/" : "");
            return g;
        };
        EXPECT_GE(agree(cellsOf(u'?')), 11) << "the question mark's cells: shown " << grid(shown) << ", font "
                                            << grid(cellsOf(u'?')) << ", d " << grid(cellsOf(u'd'));
        EXPECT_GT(agree(cellsOf(u'?')), agree(cellsOf(u'd'))) << "the question mark draws like a d";
    }
    for (int i = 0; i < 10 && screen() == UIScreenId::MsgNPC; ++i)
        press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::MemCardSave)) << screen();
    run(70);
    const d3d8::Frame save = screenpixels::PresentedFrame();
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();
    run(10);

    // The options' talk point, round the save spot: the options, down to
    // the key configuration, into it; pause leaves it, cancel the options.
    ASSERT_TRUE(walk({{-30, 0, -185}, {-50, 0, 15}, databuilder::stageZeroTalks[2].at}, kSpotNear,
                     900, [] { return false; }));
    run(10);
    const d3d8::Frame optionsSpot = screenpixels::PresentedFrame();
    ASSERT_TRUE(talk(UIScreenId::OptionMenu)) << screen();
    run(30);
    const d3d8::Frame options = screenpixels::PresentedFrame();
    for (int i = 0; i < 6 && screen() == UIScreenId::OptionMenu; ++i)
        press(testkeys::kDownKey);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::KeyCfOpt)) << screen();
    run(30);
    const d3d8::Frame keys = screenpixels::PresentedFrame();
    float noteWidth = 0.0f;
    if (const auto* keyScreen =
            dynamic_cast<KeyCfOpt*>(GetUIManager()->GetScreen(UIScreenId::KeyCfOpt));
        keyScreen != nullptr && GetFrameworkFont(1) != nullptr)
        noteWidth = 1.09f * float(frontend::TextWidth(*GetFrameworkFont(1), keyScreen->GetNote()));
    // Down moves the highlight from the first row to the second.
    press(testkeys::kDownKey);
    run(5);
    const d3d8::Frame keysSecondRow = screenpixels::PresentedFrame();
    for (int i = 0; i < 4 && screen() != kNoScreen; ++i)
        press(kEscapeKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();
    run(10);

    // The talk point beside the save spot asks for the stage select: yes.
    ASSERT_TRUE(walk({{-90, 0, -60}, databuilder::stageZeroStageSelectSpot}, kSpotNear, 900,
                     [] { return false; }));
    run(10);
    ASSERT_TRUE(talk(UIScreenId::GoStageSelect)) << screen();
    const d3d8::Frame question = screenpixels::PresentedFrame();
    press(kLeftKey);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::SelStage, 300));
    ASSERT_TRUE(untilScreen(UIScreenId::StageSelect));
    run(60);
    // Stage 1 cleared: the select stands on stage 2, with the arrow back
    // toward stage 1; left walks the marker there and the arrow goes.
    const d3d8::Frame second = screenpixels::PresentedFrame();
    press(kLeftKey);
    run(60);
    const d3d8::Frame first = screenpixels::PresentedFrame();
    press(kEscapeKey);
    run(20);
    const d3d8::Frame home_dialog = screenpixels::PresentedFrame();
    // The chosen answer stands out from the other at every moment, also
    // while its pulse passes through the labels' own size: over a whole
    // pulse with no chosen, then with yes. A label's ink is its white and
    // gold pixels inside its own 80 x 30 place.
    const auto sampleAnswers = [this](const char* chosen, bool yesChosen)
    {
        const screenpixels::Rect yesPlace{220, 260, 80, 30}, noPlace{340, 260, 80, 30};
        const auto ink = [](const d3d8::Frame& f, const screenpixels::Rect& r)
        { return screenpixels::PixelsNear(f, r, kInk, 40) + screenpixels::PixelsNear(f, r, kGold, 40); };
        for (int i = 0; i < 105; ++i)
        {
            run(1);
            const d3d8::Frame f = screenpixels::PresentedFrame();
            const int yes = ink(f, yesPlace), no = ink(f, noPlace);
            const int picked = yesChosen ? yes : no, other = yesChosen ? no : yes;
            ASSERT_GE(picked, 40) << chosen << " chosen, frame " << i;
            ASSERT_LE(other * 4, picked) << chosen << " chosen, frame " << i << ": " << picked << " against "
                                         << other;
        }
    };
    sampleAnswers("no", false);
    press(kLeftKey);
    sampleAnswers("yes", true);
    press(kEscapeKey);
    run(10);
    EXPECT_EQ(screen(), UIScreenId::StageSelect);
    EXPECT_EQ(state(), StateId::SelStage);

    const std::uint32_t map = databuilder::MenuPictureColour("StgBG");
    const std::uint32_t frame = databuilder::MenuPictureColour("StgNmFrm");
    screenpixels::ExpectDrawn("save screen", save, home, {0, 0, 640, 480},
                {databuilder::MenuPictureColour("MemCard"), kInk}, 0.3, 0.05);
    screenpixels::ExpectDrawn("options menu", options, optionsSpot, {57, 38, 512, 403},
                {databuilder::optionPanel, databuilder::optionBar}, 0.5, 0.3);
    // The key configuration: the actions' names in the left column, the
    // title and the columns' heads over the options' screen.
    screenpixels::ExpectDrawn("key configuration actions", keys, options, {10, 100, 240, 290}, {kInk}, 0.1,
                0.03);
    screenpixels::ExpectDrawn("key configuration title", keys, options, {0, 10, 640, 100}, {kGold}, 0.1, 0.03);
    // The first row's highlight band and its gold rim, gone from the first
    // row once the cursor is on the second; the key names in yellow in the
    // keyboard column.
    screenpixels::ExpectDrawn("key configuration highlight", keys, keysSecondRow, {8, 107, 585, 26}, {kGold}, 0.5,
                0.05);
    screenpixels::ExpectDrawn("key configuration highlight moved", keysSecondRow, keys, {8, 141, 585, 26},
                {kGold}, 0.5, 0.05);
    screenpixels::ExpectDrawn("key configuration key names", keys, options, {300, 108, 70, 270}, {kKeyName}, 0.05,
                0.002);
    // The highlighted row's key name reads on the highlight.
    const std::uint32_t highlight = screenpixels::CommonColours(keys, {300, 112, 70, 16}, 1).at(0);
    EXPECT_GE(contrast(highlight, kKeyName), 4.5) << std::hex << highlight;
    for (int y : {112, 146, 176, 207, 237, 268, 299, 329, 360})
        EXPECT_GT(screenpixels::PixelsNear(keys, {315, y, 40, 14}, kKeyName), 0)
            << "key name at " << y;
    // The key names read at the screen's size: the first row's stands at
    // least 14 pixels tall.
    {
        int top = 480, bottom = -1;
        for (int y = 100; y < 140; ++y)
            if (screenpixels::PixelsNear(keys, {251, y, 170, 1}, kKeyName) > 0)
                top = std::min(top, y), bottom = std::max(bottom, y);
        EXPECT_GE(bottom - top + 1, 14) << "the first key name from " << top << " to " << bottom;
    }
    // The note, drawn in the pad column's cells of the camera turns while a
    // pad is there, fits the column's 170 pixels at the screen's scale.
    EXPECT_GT(noteWidth, 0.0f);
    EXPECT_LE(noteWidth, 170.0f);
    // Stage 1's stage-clear screen as the walk to the goal opened it.
    screenpixels::ExpectDrawn("stage 1 clear", cleared_, beforeClear_, {192, 208, 256, 32}, {kGold}, 0.2, 0.02);
    screenpixels::ExpectDrawn("home message window", message, home, {40, 23, 559, 150}, {kRim}, 0.2, 0.03);
    screenpixels::ExpectDrawn("stage select map", second, question, {0, 0, 640, 374}, {map}, 0.5, 0.05);
    screenpixels::ExpectDrawn("stage select name frame", second, question, {0, 374, 640, 106}, {frame}, 0.5, 0.3);
    screenpixels::ExpectDrawn("stage select bar and name", second, question, {24, 384, 552, 68}, {kGold, kInk},
                0.2, 0.02);
    // The marker stands on stage 2's start of way, then on stage 1's.
    screenpixels::ExpectDrawn("stage select marker", second, first, {334, 214, 81, 70}, {kMarker, kInk}, 0.2,
                0.1);
    screenpixels::ExpectDrawn("stage select marker moved", first, second, {165, 158, 81, 70}, {kMarker, kInk},
                0.2, 0.1);
    // The left arrow, 1.6 times its 41 x 43 picture (at x 58 while stage 2
    // is selected), only while a stage before the selected one is there.
    screenpixels::ExpectDrawn("stage select left arrow", second, first, {58, 322, 65, 68}, {kGold}, 0.1, 0.05);
    screenpixels::ExpectDrawn("stage select home dialog", home_dialog, first, {140, 214, 360, 76},
                {kInk, kRim, kGold}, 0.2, 0.05);
}
// The load screen LOAD GAME opens; the jukebox of the saved game, which
// has money: the window, its title and the money; the bought first track
// without price or lock, the second for sale with its price; the buy dialog
// over it; bought with yes, the second track's price gone and the money
// down by 150; scrolled on, the third track's lock beside its whole price.
TEST_F(MenuPixels, LoadScreenAndTheJukeboxOfASavedGameSellingATrackThroughItsDialog)
{
    ASSERT_NO_FATAL_FAILURE(loadTheSavedGame());
    ASSERT_EQ(databuilder::stageZeroTalks[4].kind, 108);
    ASSERT_TRUE(walk({{30, 0, -185}, {50, 0, 15}, databuilder::stageZeroTalks[4].at}, kSpotNear,
                     900, [] { return false; }));
    run(10);
    const d3d8::Frame spot = screenpixels::PresentedFrame();
    ASSERT_TRUE(talk(UIScreenId::Music)) << screen();
    run(30);
    const d3d8::Frame shelf = screenpixels::PresentedFrame();
    const d3d8::Frame second = afterPress(testkeys::kDownKey, 5);
    const d3d8::Frame dialog = afterPress(kEnterKey, 5);
    expectChoiceShows("jukebox", kDialogYes, kDialogNo, false);
    press(kLeftKey);
    expectChoiceShows("jukebox", kDialogYes, kDialogNo, true);
    const d3d8::Frame bought = afterPress(kEnterKey, 5);
    EXPECT_EQ(GetProgressRecord()->money, 350);
    EXPECT_EQ(GetProgressRecord()->musicFlags[1], MusicScreen::kBought);
    // Down scrolls the list: the third track, locked, comes into the second row.
    const d3d8::Frame locked = afterPress(testkeys::kDownKey, 5);
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();

    // The title's logo card: its name and the edition's line whole, the
    // swinging diamond between them.
    const screenpixels::Rect logoName{227, 94, 216, 60}, edition{190, 236, 290, 26};
    EXPECT_GT(screenpixels::PixelsNear(title_, logoName, 0xc8461e, 24), 200);
    EXPECT_GT(screenpixels::PixelsNear(title_, edition, 0x3c2814, 24), 100);
    EXPECT_GT(screenpixels::PixelsNear(title_, {272, 154, 120, 70}, 0xffc83c, 24), 50);
    for (const screenpixels::Rect& words : {logoName, edition})
        EXPECT_EQ(screenpixels::PixelsNear(title_, words, 0xffc83c, 24), 0);
    screenpixels::ExpectDrawn("load screen", load_, title_, {0, 0, 640, 480},
                {databuilder::MenuPictureColour("MemCard"), kInk}, 0.3, 0.05);
    using databuilder::jukeboxDigits;
    using databuilder::jukeboxLock;
    screenpixels::ExpectDrawn("jukebox", shelf, spot, {57, 38, 512, 403},
                {databuilder::optionPanel, databuilder::optionBar}, 0.5, 0.3);
    screenpixels::ExpectDrawn("jukebox title", shelf, spot, {200, 42, 240, 32}, {kGold}, 0.3, 0.05);
    screenpixels::ExpectDrawn("jukebox money", shelf, spot, {377, 367, 136, 37}, {jukeboxDigits, kRim}, 0.5,
                0.05);
    // The second track's price: its coin and 150.
    screenpixels::ExpectDrawn("jukebox price", shelf, spot, {275, 325, 90, 32}, {jukeboxDigits, kGold}, 0.3,
                0.05);
    // Neither track is locked.
    EXPECT_EQ(screenpixels::PixelsNear(shelf, {335, 172, 86, 189}, jukeboxLock), 0);
    // Down: the second row's frame is the selected one.
    screenpixels::ExpectDrawn("jukebox second row", second, shelf, {240, 268, 277, 94}, {}, 0.1, 0);
    screenpixels::ExpectDrawn("jukebox dialog", dialog, second, {170, 200, 300, 110}, {kGold, kInk, kRim}, 0.1,
                0.02);
    screenpixels::ExpectDrawn("jukebox lock", locked, bought, {370, 314, 48, 48}, {jukeboxLock}, 0.3, 0.2);
    // The locked track's price beside the lock, its last figure whole.
    EXPECT_GT(screenpixels::PixelsNear(locked, {336, 328, 25, 27}, jukeboxDigits), 30);
    EXPECT_EQ(screenpixels::PixelsNear(locked, {296, 328, 66, 27}, jukeboxLock), 0);
    // Bought: the price is gone where it was.
    screenpixels::ExpectDrawn("jukebox price gone", second, bought, {275, 325, 90, 32}, {jukeboxDigits, kGold},
                0.15, 0.05);
}

// The movie gallery of a saved game that has the opening to watch: Enter on
// it plays the movie in the program's window, Enter again skips it back to
// the gallery. The next movie is for sale: Enter asks whether to buy it,
// the chosen answer showing; Escape leaves it unbought.
TEST_F(MenuPixels, TheMovieGalleryPlaysTheOpeningAndEnterSkipsIt)
{
    moviesSeen_ = 2;
    movieForSale_ = 1;
    ASSERT_NO_FATAL_FAILURE(loadTheSavedGame());
    ASSERT_EQ(databuilder::stageZeroTalks[3].kind, 106);
    ASSERT_TRUE(walk({{30, 0, -185}, {50, 0, 15}, databuilder::stageZeroTalks[3].at}, kSpotNear,
                     900, [] { return false; }));
    run(10);
    ASSERT_TRUE(talk(UIScreenId::AnimGallery)) << screen();
    run(30);
    EXPECT_FALSE(moviePlays());
    press(kEnterKey);
    ASSERT_TRUE(untilMoviePlays(120)) << "Enter on the opening played nothing";
    run(2);
    const databuilder::MovieSpec& opening = *databuilder::FindDataSetMovie("opening");
    const auto rgb = [](databuilder::Colour c) {
        return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
    };
    const d3d8::Frame shown = windowFrame();
    ASSERT_GT(shown.width, 0u);
    const screenpixels::Rect whole{0, 0, int(shown.width), int(shown.height)};
    const int area = whole.w * whole.h;
    EXPECT_GT(screenpixels::PixelsNear(shown, whole, rgb(opening.backdrop), 16), area / 2)
        << "the window does not show the opening movie";
    EXPECT_GT(screenpixels::PixelsNear(shown, whole, rgb(opening.ink), 24), area / 100);
    press(kEnterKey);
    EXPECT_FALSE(moviePlays()) << "Enter did not skip the movie";
    run(50);
    EXPECT_FALSE(moviePlays()) << "the Enter that skipped the movie played it again";
    EXPECT_EQ(screen(), UIScreenId::AnimGallery);

    expectBuyDialogAnswersShow("movie gallery", UIScreenId::AnimGallery);
    EXPECT_EQ(GetProgressRecord()->money, 500);
    EXPECT_FALSE(moviePlays());
}

// The doctor's talk point of a saved game that has opened stage 1: the
// doctor's screen says so in light words on its dark talk window, which
// read against it, and Enter pages on to the rest of the message.
TEST_F(MenuPixels, TheDoctorSpeaksOfTheSavedGamesProgressInWordsThatRead)
{
    ASSERT_NO_FATAL_FAILURE(loadTheSavedGame());
    ASSERT_EQ(databuilder::stageZeroTalks[0].kind, 103);
    ASSERT_TRUE(walk({{-30, 0, -185}, {-50, 0, 15}, databuilder::stageZeroTalks[0].at}, kSpotNear,
                     900, [] { return false; }));
    run(10);
    const d3d8::Frame spot = screenpixels::PresentedFrame();
    ASSERT_TRUE(talk(UIScreenId::DoctorTalk)) << screen();
    run(30);
    const d3d8::Frame talked = screenpixels::PresentedFrame();
    const auto* doctor =
        dynamic_cast<DoctorTalkScreen*>(GetUIManager()->GetScreen(UIScreenId::DoctorTalk));
    ASSERT_NE(doctor, nullptr);
    ASSERT_NE(doctor->GetText(), nullptr);
    // One stage opened: the second message, whose second line tells it.
    const std::u16string* progress = doctor->GetText()->GetLine(2, 1);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(*progress, u"Stage 1 is the furthest open.");
    const d3d8::Frame nextPage = afterPress(kEnterKey, 5);
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();

    // The words' light grey (the screen's text colour) in the window's three
    // lines, the window's panel and rim round them.
    constexpr std::uint32_t kDoctorWords = 0xc8c8c8;
    const screenpixels::Rect lines{116, 335, 420, 81};
    screenpixels::ExpectDrawn("doctor's talk window", talked, spot, {63, 295, 526, 149},
                              {databuilder::doctorTalkPanel, databuilder::doctorTalkRim}, 0.5,
                              0.3);
    EXPECT_GT(screenpixels::PixelsNear(talked, lines, kDoctorWords, 24), 300);
    screenpixels::ExpectDrawn("doctor's next page", nextPage, talked, lines, {kDoctorWords}, 0.02,
                              0.005);
    // The contrast ratio of the words' colour and the window's own most
    // common colour (relative luminances plus 0.05, the larger over the
    // smaller) is at least 4.5.
    const std::uint32_t paper = screenpixels::CommonColours(talked, lines, 1).at(0);
    const auto luminance = [](std::uint32_t c)
    {
        const auto channel = [](std::uint32_t v)
        {
            const double s = double(v & 0xff) / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c >> 16) + 0.7152 * channel(c >> 8) + 0.0722 * channel(c);
    };
    const double a = luminance(paper) + 0.05, b = luminance(kDoctorWords) + 0.05;
    EXPECT_GE(std::max(a, b) / std::min(a, b), 4.5) << "the doctor's words on " << std::hex
                                                    << paper;
}

// Once a game was seen to its special ending (the save file's option
// block says so), NEW GAME opens the character choice.
TEST_F(MenuPixels, CharacterChoiceAfterTheSpecialEnding)
{
    specialEnding_ = 1;
    ASSERT_NO_FATAL_FAILURE(writeSavedGame());
    ASSERT_NO_FATAL_FAILURE(startToTheTitle());
    const d3d8::Frame title = screenpixels::PresentedFrame();
    press(kEnterKey);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::SelChar)) << screen();
    run(30);
    const d3d8::Frame choice = screenpixels::PresentedFrame();
    screenpixels::ExpectDrawn("character choice", choice, title, {0, 0, 640, 480}, {}, 0.5, 0);
    screenpixels::ExpectDrawn("character choice caption", choice, title, {192, 24, 256, 32}, {kInk}, 0.2, 0.05);
}

// A saved game that has met two partners who may go into stage 2: the
// stage select, on stage 2, asks whether a partner comes along; yes opens
// the partner selection. Its panel follows the selected partner: the first,
// at level 2 and a step on, shows its picture in the frame, the figure 2 and
// the step's 1, with its ratings' pips; right selects the second, at level
// 1 with no step: its picture, the figure 1, no step, its own pips. Cancel
// asks whether to go back to the stage select.
TEST_F(MenuPixels, PartnerSelectionOfASavedGameThatMetAPartner)
{
    // Slots 0 and 5 of the save file's partner bytes are kinds 109 and 114.
    partnersMet_ = {{109, 0, 2, 1}, {114, 5, 1, 0}};
    ASSERT_NO_FATAL_FAILURE(loadTheSavedGame());
    ASSERT_NO_FATAL_FAILURE(goToTheStageSelect());
    run(60);
    const d3d8::Frame select = screenpixels::PresentedFrame();
    const d3d8::Frame question = afterPress(kEnterKey, 5);
    press(kLeftKey);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::SelNpc, 300)) << state();
    ASSERT_TRUE(untilScreen(UIScreenId::SelNpc)) << screen();
    run(30);
    const d3d8::Frame first = screenpixels::PresentedFrame();
    const d3d8::Frame second = afterPress(testkeys::kRightKey, 30);
    const d3d8::Frame back = afterPress(kEscapeKey, 5);
    // No: the dialog closes and the selection stays.
    press(kEnterKey);
    EXPECT_EQ(state(), StateId::SelNpc);

    screenpixels::ExpectDrawn("partner question", question, select, {140, 214, 360, 76}, {kInk, kRim, kGold}, 0.2,
                0.05);
    // Its backdrop, its caption over the title band and the panel's labels
    // beside the rating rows.
    screenpixels::ExpectDrawn("partner selection", first, select, {0, 0, 640, 480},
                              {databuilder::MenuPictureColour("SelNPCBG")}, 0.5, 0.2);
    screenpixels::ExpectDrawn("partner selection caption", first, select, {160, 24, 320, 40},
                              {kGold}, 0.3, 0.05);
    screenpixels::ExpectDrawn("partner selection labels", first, select, {40, 361, 96, 70}, {kInk},
                              0.3, 0.02);

    // What follows the selection, first against second and back.
    const std::uint32_t firstPicture = databuilder::PartnerPictureColour(1);
    const std::uint32_t secondPicture = databuilder::PartnerPictureColour(2);
    const screenpixels::Rect picture{28, 154, 104, 104};
    screenpixels::ExpectDrawn("first partner's picture", first, select, picture, {firstPicture},
                              0.5, 0.3);
    screenpixels::ExpectDrawn("second partner's picture", second, first, picture, {secondPicture},
                              0.3, 0.3);
    EXPECT_EQ(screenpixels::PixelsNear(second, picture, firstPicture), 0);
    screenpixels::ExpectDrawn("picture frame", first, select, {20, 146, 120, 120}, {kGold}, 0.05,
                              0.03);
    // The level figures in gold: 2, then 1, each where the screen puts it.
    screenpixels::ExpectDrawn("level figure 2", first, second, {100, 116, 24, 27}, {kGold}, 0.1,
                              0.02);
    screenpixels::ExpectDrawn("level figure 1", second, first, {100, 116, 24, 27}, {kGold}, 0.1,
                              0.02);
    // The step label and the step's figure only while the first is selected.
    screenpixels::ExpectDrawn("step label and figure", first, second, {124, 116, 70, 27}, {kInk},
                              0.1, 0.05);
    EXPECT_EQ(screenpixels::PixelsNear(second, {124, 116, 70, 27}, kInk), 0);
    // Pips in the three rows, as many as each one's ratings: some for each
    // partner, and not alike for the two.
    const std::uint32_t pipColours[3] = {0x3cc85a, 0x4678f0, 0xe63c3c};
    const int pipY[3] = {361, 384, 407};
    int firstPips = 0, secondPips = 0, rowsDiffer = 0;
    for (int r = 0; r < 3; ++r)
    {
        const screenpixels::Rect row{136, pipY[r], 470, 26};
        const int a = screenpixels::PixelsNear(first, row, pipColours[r], 24);
        const int b = screenpixels::PixelsNear(second, row, pipColours[r], 24);
        firstPips += a;
        secondPips += b;
        if (a != b) ++rowsDiffer;
    }
    EXPECT_GT(firstPips, 0);
    EXPECT_GT(secondPips, 0);
    EXPECT_GT(rowsDiffer, 0) << "the two partners' pips are alike";
    // The name line changes with the selection.
    screenpixels::ExpectDrawn("partner name", second, first, {140, 312, 130, 20}, {}, 0.01, 0);
    screenpixels::ExpectDrawn("back to the stage select", back, second, {140, 214, 360, 76},
                              {kInk, kRim}, 0.2, 0.05);
}

// The movie gallery as a player reads it: its title on the top bar, the
// opening's thumbnail with its title, and its description in light words on
// the dark panel below; Down shows the next movie's locked (grey) thumbnail
// and its own description.
TEST_F(MenuPixels, TheMovieGalleryNamesItsMoviesInWordsThatRead)
{
    moviesSeen_ = 2;
    ASSERT_NO_FATAL_FAILURE(loadTheSavedGame());
    ASSERT_TRUE(walk({{30, 0, -185}, {50, 0, 15}, databuilder::stageZeroTalks[3].at}, kSpotNear,
                     900, [] { return false; }));
    run(10);
    const d3d8::Frame spot = screenpixels::PresentedFrame();
    ASSERT_TRUE(talk(UIScreenId::AnimGallery)) << screen();
    run(30);
    const d3d8::Frame opening = screenpixels::PresentedFrame();
    const auto* gallery =
        dynamic_cast<AnimGalleryScreen*>(GetUIManager()->GetScreen(UIScreenId::AnimGallery));
    ASSERT_NE(gallery, nullptr);
    ASSERT_NE(gallery->GetText(), nullptr);
    const std::vector<std::string> described = databuilder::MovieDescriptionLines(0);
    ASSERT_EQ(described.size(), 2u);
    for (int line = 0; line < 2; ++line)
    {
        const std::u16string* text = gallery->GetText()->GetLine(1, line);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(*text, wide(described[std::size_t(line)]));
    }
    const d3d8::Frame next = afterPress(testkeys::kDownKey, 5);
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();

    screenpixels::ExpectDrawn("movie gallery title", opening, spot, {200, 42, 240, 32}, {kGold},
                              0.2, 0.05);
    // The description's light grey (the screen's text colour) on its panel.
    constexpr std::uint32_t kWords = 0xdadada;
    const screenpixels::Rect panel{250, 288, 258, 70};
    screenpixels::ExpectDrawn("movie description", opening, spot, panel,
                              {databuilder::galleryTextPanel, kWords}, 0.6, 0.05);
    EXPECT_GE(contrast(kWords, databuilder::galleryTextPanel), 4.5);
    // The opening's thumbnail: its own colour and its words.
    const databuilder::MovieSpec& first = *databuilder::FindDataSetMovie("opening");
    const auto rgb = [](databuilder::Colour c)
    { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b; };
    const screenpixels::Rect thumbnail{256, 166, 245, 107};
    screenpixels::ExpectDrawn("opening's thumbnail", opening, spot, thumbnail,
                              {rgb(first.backdrop), rgb(first.ink)}, 0.6, 0.05);
    // The next movie is locked: its grey thumbnail, another description.
    EXPECT_EQ(screenpixels::PixelsNear(next, thumbnail, rgb(first.backdrop), 8), 0);
    screenpixels::ExpectDrawn("next movie's description", next, opening, panel, {kWords}, 0.02,
                              0.01);
}

// The partner gallery of a saved game that bought the first partner: the
// heading and its line over the grid, the first partner's numbered head;
// Enter opens the partner's page, whose name and lines the screen shows in
// blue on light paper beside the partner's model in its preview. Below it a met partner is for sale: Enter asks
// whether to buy, the chosen answer showing; Escape leaves it unbought.
TEST_F(MenuPixels, ThePartnerGalleryShowsItsTitleAndAPartnersPageThatReads)
{
    partnersBought_ = {0};
    partnersForSale_ = {4};
    ASSERT_NO_FATAL_FAILURE(loadTheSavedGame());
    ASSERT_EQ(databuilder::stageZeroTalks[1].kind, 104);
    ASSERT_TRUE(walk({{-30, 0, -185}, {-50, 0, 15}, databuilder::stageZeroTalks[1].at}, kSpotNear,
                     900, [] { return false; }));
    run(10);
    const d3d8::Frame spot = screenpixels::PresentedFrame();
    ASSERT_TRUE(talk(UIScreenId::IntroWix)) << screen();
    run(30);
    const d3d8::Frame grid = screenpixels::PresentedFrame();
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::IntroWix2, 60)) << screen();
    run(30);
    const d3d8::Frame page = screenpixels::PresentedFrame();
    const auto* shown =
        dynamic_cast<IntroWix2Screen*>(GetUIManager()->GetScreen(UIScreenId::IntroWix2));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->GetText(), nullptr);
    const std::u16string* name = shown->GetText()->GetLine(1, 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, wide(databuilder::PartnerPageLines(0).at(0)));
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(UIScreenId::IntroWix, 60)) << screen();
    expectBuyDialogAnswersShow("partner gallery", UIScreenId::IntroWix);
    EXPECT_EQ(GetProgressRecord()->partnerFlags[4], 1);
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();

    screenpixels::ExpectDrawn("partner gallery heading", grid, spot, {200, 40, 240, 32}, {kGold},
                              0.2, 0.05);
    screenpixels::ExpectDrawn("partner gallery line", grid, spot, {110, 160, 420, 32}, {kGold},
                              0.05, 0.02);
    // The first cell's head: the partner's number in its dark ink on the
    // head's light ground.
    screenpixels::ExpectDrawn("first partner's head", grid, spot, {162, 213, 70, 61},
                              {0xe6e6dc, 0x141e3c}, 0.3, 0.02);
    // The page's words in the screen's blue on the page's paper.
    constexpr std::uint32_t kWords = 0x285ab4;
    const screenpixels::Rect words{309, 100, 250, 170};
    screenpixels::ExpectDrawn("partner page", page, grid, words,
                              {databuilder::partnerPagePaper, kWords}, 0.6, 0.05);
    EXPECT_GT(screenpixels::PixelsNear(page, words, kWords, 24), 300);
    const std::uint32_t paper = screenpixels::CommonColours(page, words, 1).at(0);
    EXPECT_GE(contrast(paper, kWords), 4.5) << std::hex << paper;
    // The partner's model stands in the preview before its backdrop: the
    // figure's red hips and blue legs over a good part of it.
    const screenpixels::Rect preview{106, 112, 190, 254};
    EXPECT_GT(screenpixels::PixelsNear(page, preview, 0xe63c32, 24), preview.w * preview.h / 10)
        << "most common: " << std::hex << ::testing::PrintToString(screenpixels::CommonColours(page, preview));
    EXPECT_GT(screenpixels::PixelsNear(page, preview, 0x3c5adc, 24), preview.w * preview.h / 100);
}

// The save screen of a saved game: the used first slot shows its progress
// label and its stage figure in their own white words (not the stage
// select's gold name bar and stage names), the empty slots neither; the
// selected slot's panel is marked.
TEST_F(MenuPixels, TheSaveScreenLabelsASavedSlotsProgressInItsOwnWords)
{
    ASSERT_NO_FATAL_FAILURE(loadTheSavedGame());
    ASSERT_TRUE(walkToSpot(databuilder::stageZeroSpot));
    run(30);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::MsgNPC)) << screen();
    for (int i = 0; i < 10 && screen() == UIScreenId::MsgNPC; ++i)
        press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::MemCardSave)) << screen();
    run(70);
    const d3d8::Frame save = screenpixels::PresentedFrame();

    const screenpixels::Rect firstSlot{270, 150, 115, 28}, secondSlot{270, 246, 115, 28};
    EXPECT_GT(screenpixels::PixelsNear(save, firstSlot, kInk, 24), 60);
    EXPECT_EQ(screenpixels::PixelsNear(save, firstSlot, kGold, 24), 0);
    EXPECT_EQ(screenpixels::PixelsNear(save, secondSlot, kInk, 24), 0);
    // The selected first slot's panel stands out by its amber rim, which
    // the second slot's lacks.
    constexpr std::uint32_t kSelectedRim = 0xf0a028;
    EXPECT_GT(screenpixels::PixelsNear(save, {74, 144, 490, 97}, kSelectedRim, 24), 1000);
    EXPECT_EQ(screenpixels::PixelsNear(save, {74, 238, 490, 97}, kSelectedRim, 24), 0);
}

} // namespace
