// The road a new player takes through the data set, headless, on scripted
// keys alone (nothing written into the game, no state or screen forced): the
// logo, the language screen, the title, a new game, stage 1 walked to its
// goal and cleared, the stage-clear screen, the ranking and its splash, the
// home stage, the save at its talk point, the talk point that leads to the
// stage select, the partner selection (stage 1 unlocked the partners), stage
// 2 with the partner chosen, the pause menu back to the title, and LOAD GAME
// back into the home stage. At each step the game state and the open screen
// are checked, and that the presented frame shows a picture; each screen on
// the way is held against a frame of the same place without it.
#include "engine/d3d8/rwd3d8cache.h"
#include "platform/d3d8/d3d8diag.h"
#include "src/framework/GameStates.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SubStates.h"
#include "src/frontend/MemCardSave.h"
#include "src/frontend/TitleScreen.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/screenchecks.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/hudpictures.h"
#include "tools/databuilder/menupacks.h"
#include "tools/databuilder/menupictures.h"
#include "tools/databuilder/moviefiles.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stagezero.h"

#include "engine/core/rwcamera.h"
#include "engine/world/rpclump.h"
#include "src/common/partnerslots.h"
#include "src/common/playerservices.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemy.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace road_test {

namespace
{
using screenpixels::ExpectDrawn;
using screenpixels::kGold;
using screenpixels::kInk;
using screenpixels::kRim;
using stagetest::debugText;
using testkeys::kDownKey;
using testkeys::kEnterKey;
using testkeys::kEscapeKey;
using testkeys::kLeftKey;
using testkeys::kRightKey;

constexpr std::uint16_t kLanguageScreen = 36;
constexpr std::uint16_t kTitleScreen = 9;
constexpr std::uint16_t kSplashScreen = 20;
constexpr std::uint16_t kMessageWindow = 11;
constexpr std::uint16_t kSaveScreen = 31;
constexpr std::uint16_t kLoadScreen = 32;
constexpr std::uint16_t kStageSelectScreen = 24;
constexpr std::int32_t kLoadOverlay = 20;
// Any screen: the state alone is checked.
constexpr int kAnyScreen = -2;

// The frames presented while a stage loads, looked at from the frame clock
// the load reads at its steps: frames whose clock corner shows the clock's
// face over most of the clock, on a loading picture with its white words,
// and those whose clock shows without the picture.
struct LoadWatch
{
    DWORD now = 0;
    unsigned presented = 0;
    int clockFrames = 0;
    int bareFrames = 0;
    int bestClock = 0;
    int bestWords = 0;

    static DWORD clock();
};
LoadWatch loadWatch;

DWORD LoadWatch::clock()
{
    {
        LoadWatch& w = loadWatch;
        w.now += 20;
        IDirect3DDevice8* device = RwD3D8ResetCacheGetD3DDevice();
        const d3d8::Frame* shown = device != nullptr ? d3d8::lastFrame(device) : nullptr;
        if (shown == nullptr || d3d8::presentedFrames(device) == w.presented) return w.now;
        w.presented = d3d8::presentedFrames(device);
        // The clock is 64 x 64 at (520, 375); its face fills most of it.
        const int face = screenpixels::PixelsNear(*shown, {520, 375, 64, 64},
                                                  databuilder::clockFaceColour, 24);
        const int words = screenpixels::PixelsNear(*shown, {0, 0, 640, 480}, 0xffffff, 48);
        w.bestClock = std::max(w.bestClock, face);
        w.bestWords = std::max(w.bestWords, words);
        if (face > 64 * 64 / 3 && words > 640 * 480 / 1000) ++w.clockFrames;
        if (face > 64 * 64 / 3 && words <= 640 * 480 / 1000) ++w.bareFrames;
        return w.now;
    }
}

class Road : public stagetest::KeyedStageProgram
{
protected:
    // The share of the presented frame's sampled pixels that are not the
    // clear colour (black).
    double drawnShare()
    {
        const d3d8::Frame* shown = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
        if (shown == nullptr || shown->width == 0 || shown->height == 0) return 0.0;
        std::size_t sampled = 0, drawn = 0;
        for (UINT y = 2; y < shown->height; y += 8)
            for (UINT x = 2; x < shown->width; x += 8)
            {
                ++sampled;
                if ((shown->at(x, y) & 0xffffffu) != 0) ++drawn;
            }
        return static_cast<double>(drawn) / static_cast<double>(sampled);
    }

    // What every step checks: the game state, the open screen, and that
    // the frame the program presented shows a picture.
    void expectStep(const char* step, std::int32_t wantedState, int wantedScreen)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(state(), wantedState);
        if (wantedScreen != kAnyScreen)
        {
            EXPECT_EQ(screen(), wantedScreen);
        }
        EXPECT_GT(drawnShare(), 0.2) << "the presented frame is mostly black";
        steps_.push_back(step);
    }

    // Logo, language, title and NEW GAME by keys, into stage 1 loaded whole;
    // each screen on the way is a step.
    void newGameToStageOne()
    {
        start();
        ASSERT_NO_FATAL_FAILURE(expectTheLogoMovie());
        ASSERT_TRUE(untilScreen(kLanguageScreen)) << debugText();
        run(10);
        expectStep("language", StateId::SelLan, kLanguageScreen);
        languageFrame_ = screenpixels::PresentedFrame();
        press(kEnterKey);
        ASSERT_TRUE(untilState(StateId::Title, 300));
        ASSERT_TRUE(untilScreen(kTitleScreen));
        run(30);
        expectStep("title", StateId::Title, kTitleScreen);
        titleFrame_ = screenpixels::PresentedFrame();
        // The title writes a fresh save file when there is none; until a
        // game is saved there LOAD GAME is not offered.
        auto* title = dynamic_cast<TitleScreen*>(GetUIManager()->GetScreen(kTitleScreen));
        ASSERT_NE(title, nullptr);
        EXPECT_FALSE(title->OffersLoadGame());
        // The menu: LOAD GAME dimmed, not offered.
        press(kEnterKey);
        run(10);
        menuWithoutSave_ = screenpixels::PresentedFrame();
        // NEW GAME: the prompt, then the first item; the opening movie,
        // skipped, hands over to stage 1.
        press(kEnterKey);
        EXPECT_EQ(state(), StateId::NewGame);
        ASSERT_TRUE(untilMoviePlays()) << "no opening movie";
        // Skipped, the movie hands over to the stage, whose load shows its
        // picture and the turning clock: a clock that steps a fiftieth of a
        // second at each reading (the load reads it at every step) looks at
        // each frame presented meanwhile.
        loadWatch = LoadWatch{};
        SetFrameClockSource(&LoadWatch::clock);
        press(kEnterKey);
        EXPECT_FALSE(moviePlays()) << "Enter did not skip the opening";
        ASSERT_TRUE(untilState(StateId::Stage, 120)) << state();
        ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
        SetFrameClockSource(nullptr);
        EXPECT_GT(loadWatch.clockFrames, 0)
            << "no frame of the load showed the clock; the best had "
            << loadWatch.bestClock << " of its pixels in the face's colour, and "
            << loadWatch.bestWords << " white";
        EXPECT_EQ(loadWatch.bareFrames, 0) << "frames of the load showed the clock without its picture";
        EXPECT_EQ(GetStageWorld()->GetStageNumber(), 1);
    }

    // The logo movie plays at start in the program's window: its backdrop
    // and gold words, then a later picture (its marker and bar moved on);
    // Enter skips it for the language screen.
    void expectTheLogoMovie()
    {
        ASSERT_TRUE(untilMoviePlays()) << "no logo movie";
        EXPECT_EQ(state(), StateId::Logo);
        const databuilder::MovieSpec& logo = *databuilder::FindDataSetMovie("LOGO");
        const auto rgb = [](databuilder::Colour c) {
            return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
        };
        run(2);
        const d3d8::Frame first = windowFrame();
        ASSERT_GT(first.width, 0u);
        const screenpixels::Rect whole{0, 0, int(first.width), int(first.height)};
        const int area = whole.w * whole.h;
        EXPECT_GT(screenpixels::PixelsNear(first, whole, rgb(logo.backdrop), 16), area / 2);
        EXPECT_GT(screenpixels::PixelsNear(first, whole, rgb(logo.ink), 24), area / 100);
        // Frame by frame (a loaded machine may draw few frames in the
        // movie's two seconds) until the picture has moved on, which must
        // happen while the movie still plays.
        screenpixels::Verdict moved;
        for (int i = 0; i < 40 && moved.differing <= area / 400; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            run(1);
            ASSERT_TRUE(moviePlays()) << "the logo ended before its picture moved; " << moved;
            moved = screenpixels::Compare("logo movie", windowFrame(), first, whole,
                                          {rgb(logo.ink)}, 24);
        }
        EXPECT_GT(moved.differing, area / 400) << moved;
        // A player's Enter, held a fifth of a second: it skips the logo and
        // leaves the language to choose.
        input_->setKey(kEnterKey, true);
        run(12);
        input_->setKey(kEnterKey, false);
        run(18);
        EXPECT_FALSE(moviePlays()) << "Enter did not skip the logo";
    }

    // The pixels an object's model covers in the presented frame: the stage
    // held still (its pause word, no screen over it, the HUD hidden), one
    // frame with the model and one without, the box round the pixels that
    // differ.
    struct Box
    {
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        int height() const { return y1 >= y0 ? y1 - y0 + 1 : 0; }
        int width() const { return x1 >= x0 ? x1 - x0 + 1 : 0; }
    };

    static RwAtomic* setRendered(RwAtomic* atomic, void* on)
    {
        const RwUInt8 flags = RwAtomicGetFlags(atomic);
        RwAtomicSetFlags(atomic, on != nullptr ? RwUInt8(flags | rwATOMICRENDER)
                                               : RwUInt8(flags & ~rwATOMICRENDER));
        return atomic;
    }

    Box coveredBy(RwClump* clump)
    {
        Box box;
        if (clump == nullptr) return box;
        GameState* current = GetCurrentGameState();
        current->pauseFlag = 1;
        // The HUD (its map marks the player) stays out of the comparison.
        const int hud = GetUIManager()->IsHudShown();
        GetUIManager()->SetHudShown(0);
        frame();
        const d3d8::Frame with = screenpixels::PresentedFrame();
        RwClumpForAllAtomics(clump, setRendered, nullptr);
        frame();
        const d3d8::Frame without = screenpixels::PresentedFrame();
        RwClumpForAllAtomics(clump, setRendered, clump);
        current->pauseFlag = 0;
        GetUIManager()->SetHudShown(hud);
        // With POMEL_SCREENPIXELS_DIR set, both frames as PNG.
        screenpixels::Compare("figure", with, without, {0, 0, 0, 0}, {});
        screenpixels::forEachPixel(with, {0, 0, int(with.width), int(with.height)},
                                   [&](UINT x, UINT y)
                                   {
                                       if (screenpixels::channelDistance(with.at(x, y),
                                                                         without.at(x, y)) <= 12)
                                           return;
                                       box.x0 = std::min(box.x0, int(x));
                                       box.y0 = std::min(box.y0, int(y));
                                       box.x1 = std::max(box.x1, int(x));
                                       box.y1 = std::max(box.y1, int(y));
                                   });
        return box;
    }

    // While the walks watch the camera: the frames whose view was upside
    // down or lost the player.
    void afterWalkFrame() override
    {
        if (watchCamera_) watchCamera();
        if (keepFrames_ && screen() == kNoScreen) screenpixels::KeepPresentedFrame(kept_);
    }

    void watchCamera()
    {
        const RwMatrix* view = RwFrameGetWorldMatrix(RwCameraGetFrame(framework_->mainCamera));
        if (view->up.y <= 0.2f) ++upsideDown_;
        const RwV3d at = playerAt();
        const RwBoundingSphere body{{at.x, at.y + 15, at.z}, 15};
        if (RwCameraTestSphere(framework_->mainCamera, &body) != rwSPHEREINSIDE) ++playerOut_;
        ++watched_;
    }

    bool watchCamera_ = false;
    int watched_ = 0, upsideDown_ = 0, playerOut_ = 0;
    // The largest world bounding radius of a model's atomics.
    // How high the clump's atomics reach above its root (their bounding
    // spheres' tops): a body of one skinned atomic and one of an atomic per
    // limb compare alike.
    static RwReal worldHeight(RwClump* clump)
    {
        struct Reach
        {
            RwReal ground;
            RwReal top;
        } reach{0, 0};
        if (clump == nullptr) return 0;
        reach.ground = RwFrameGetWorldMatrix(RwClumpGetFrame(clump))->pos.y;
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* atomic, void* data)
            {
                auto* r = static_cast<Reach*>(data);
                const RwBoundingSphere* s = RwAtomicGetWorldBoundingSphere(atomic);
                r->top = std::max(r->top, s->center.y + s->radius - r->ground);
                return atomic;
            },
            &reach);
        return reach.top;
    }

    // The stage's title card, then the HUD once the card has gone, each
    // held against the other's frame: the card does not show the HUD.
    void expectTitleCardThenHud(const std::string& stage)
    {
        ASSERT_TRUE(untilScreen(UIScreenId::StageTitle, 120)) << screen();
        run(30);
        const d3d8::Frame card = screenpixels::PresentedFrame();
        ASSERT_TRUE(untilScreen(kNoScreen, 900)) << screen();
        run(30);
        ASSERT_EQ(GetUIManager()->IsHudShown(), 1);
        const d3d8::Frame hud = screenpixels::PresentedFrame();
        ExpectDrawn((stage + " title card").c_str(), card, hud, {64, 184, 512, 72}, {kGold, kInk},
                    0.2, 0.02);
        ExpectDrawn((stage + " HUD").c_str(), hud, card, {40, 30, 200, 100},
                    {screenpixels::kApple, kGold}, 0.1, 0.05);
    }

    // Frames until the open screen is `id`, keeping the frame presented
    // last before it opened.
    bool untilScreenAfter(std::uint16_t id, int limit, d3d8::Frame& before)
    {
        for (int i = 0; i < limit && screen() != id; ++i)
        {
            before = screenpixels::PresentedFrame();
            frame();
        }
        return screen() == id;
    }

    std::vector<std::string> steps_;
    d3d8::Frame languageFrame_, titleFrame_, menuWithoutSave_;
    // While set, the walks keep the frame presented last while no screen
    // was open.
    bool keepFrames_ = false;
    d3d8::Frame kept_;
};

// The figures at the scale of the world: in stage 1 entered by keys, with the
// camera come to rest behind the player, the player stands at least 60 pixels
// tall in the 640 x 480 frame; the kind-1 enemy ahead, seen from farther
// away, is no speck either.
TEST_F(Road, FiguresStandTallEnoughToSeeInStageOne)
{
    ASSERT_NO_FATAL_FAILURE(newGameToStageOne());
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << screen();
    run(120);
    const Box player = coveredBy(this->player()->GetClump());
    EXPECT_GE(player.height(), 60) << "the player is " << player.width() << " x "
                                   << player.height() << " pixels";
    EXPECT_LE(player.height(), 260) << "the player hides more than half the view";
    EXPECT_GE(player.width(), 15);

    // The fighter (enemy 200000) is built to the player's size.
    auto* enemies = dynamic_cast<enemies::SmallEnemyManager*>(GetStageWorld()->GetSmallEnemyManager());
    ASSERT_NE(enemies, nullptr);
    SmallEnemyObject* fighter = enemies->FindEnemyObject(200000);
    ASSERT_NE(fighter, nullptr);
    const RwReal ratio = worldHeight(fighter->GetClump()) / worldHeight(this->player()->GetClump());
    EXPECT_GT(ratio, 0.7f);
    EXPECT_LT(ratio, 1.5f);
}

// The second character, taken into stage 1 as the character selection would
// (the selection is offered once it is unlocked), is as tall as the first.
TEST_F(Road, TheSecondCharacterStandsAsTallAsTheFirst)
{
    ASSERT_NO_FATAL_FAILURE(
        enterFromTheFlowData(1, [] { GetGameFlowData()->selectedCharacter = 2; }));
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << screen();
    run(120);
    const Box player = coveredBy(this->player()->GetClump());
    EXPECT_GE(player.height(), 60) << "the second character is " << player.width() << " x "
                                   << player.height() << " pixels";
    EXPECT_GE(player.width(), 15);
}

TEST_F(Road, FromTheLogoThroughStageOneHomeStageSelectAndStageTwoToLoadGame)
{
    const auto blank = [](const d3d8::Frame& like) { return screenpixels::BlankFrame(like); };
    const screenpixels::Rect whole{0, 0, 640, 480};
    const std::uint32_t card = databuilder::MenuPictureColour("MemCard");
    // The save and load screens' heading, above their slots.
    const screenpixels::Rect heading{200, 75, 240, 32};
    // The title's panel, its name in red and the sky's top.
    const std::vector<std::uint32_t> titleColours = {0xdcd9cb, 0xc8461e, 0x286e78};

    ASSERT_NO_FATAL_FAILURE(newGameToStageOne());
    // The front end's screens are all there is to see: without them the
    // frame would be the clear colour.
    ExpectDrawn("language", languageFrame_, blank(languageFrame_), whole, {kInk}, 0.5, 0.005);
    ExpectDrawn("title", titleFrame_, blank(titleFrame_), whole, titleColours, 0.5, 0.05);
    ASSERT_NO_FATAL_FAILURE(expectTitleCardThenHud("stage 1"));
    expectStep("stage 1", StateId::Stage, kNoScreen);

    // To the goal, round the kind-1 enemy that stands in the middle of the
    // way; entering the goal's box ends the stage: the stage-clear screen.
    const RwV3d goal{databuilder::StageOneGoalBoxCentre[0], 0,
                     databuilder::StageOneGoalBoxCentre[2]};
    const auto cleared = [this] { return screen() == UIScreenId::StageClear; };
    keepFrames_ = true;
    ASSERT_TRUE(walk({{-120, 0, 150}, {-120, 0, 420}, goal}, 8.0f, 1500, cleared));
    keepFrames_ = false;
    ASSERT_TRUE(untilScreenAfter(UIScreenId::StageClear, 900, kept_))
        << "the goal did not end the stage";
    const d3d8::Frame beforeClear = kept_;
    run(30);
    expectStep("stage clear", StateId::Stage, UIScreenId::StageClear);
    ExpectDrawn("stage clear", screenpixels::PresentedFrame(), beforeClear, {192, 208, 256, 32},
                {kGold}, 0.2, 0.02);

    // The ranking shows the splash; when its pictures have gone the game
    // goes on in the home stage.
    ASSERT_TRUE(untilState(StateId::Ranking, 600));
    ASSERT_TRUE(untilScreen(kSplashScreen));
    run(400);
    expectStep("ranking", StateId::Ranking, kSplashScreen);
    {
        const d3d8::Frame splash = screenpixels::PresentedFrame();
        // The first picture: words on a sky from light to dark blue.
        ExpectDrawn("ranking splash", splash, blank(splash), whole, {0x3c78c8, 0x142850}, 0.5,
                    0.05);
        ExpectDrawn("ranking splash words", splash, blank(splash), {150, 180, 340, 120}, {kInk},
                    0.5, 0.003);
    }
    ASSERT_TRUE(untilState(StateId::HomeStage, 4000)) << "the ranking did not lead home";
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    EXPECT_EQ(GetStageWorld()->GetStageNumber(), 0);
    EXPECT_EQ(GetProgressRecord()->stagesOpened, 1) << "stage 1 does not count as cleared";
    // Reaching stage 1's goal unlocked its partners for good.
    for (RwInt32 type : databuilder::stageOneUnlockedPartners)
        EXPECT_NE(GetProgressRecord()->stageClearFlags[PartnerUnlockIndex(type)], 0u) << type;
    // The first visit opens its welcome in the message window; Enter
    // closes it.
    run(30);
    expectStep("home stage", StateId::HomeStage, kMessageWindow);
    for (int i = 0; i < 10 && screen() == kMessageWindow; ++i)
        press(kEnterKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 120)) << screen();

    // The home camera frames the player, upright, wherever the walks go.
    watchCamera_ = true;

    // The save spot before the player: its talk opens the save screen, which
    // saves into the first slot and closes into the stage.
    ASSERT_TRUE(walkToSpot(databuilder::stageZeroSpot));
    run(10);
    const d3d8::Frame atSaveSpot = screenpixels::PresentedFrame();
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(kMessageWindow)) << screen();
    run(40);
    expectStep("save spot's message", StateId::HomeStage, kMessageWindow);
    ExpectDrawn("home message window", screenpixels::PresentedFrame(), atSaveSpot,
                {40, 23, 559, 150}, {kRim}, 0.2, 0.03);
    // The speaker's face, whole in its corner of the window.
    ExpectDrawn("home message portrait", screenpixels::PresentedFrame(), atSaveSpot,
                {56, 70, 76, 58}, {0xfad7af}, 0.3, 0.2);
    for (int i = 0; i < 10 && screen() == kMessageWindow; ++i)
        press(kEnterKey);
    ASSERT_TRUE(untilScreen(kSaveScreen)) << screen();
    run(70);
    expectStep("save", StateId::HomeStage, kSaveScreen);
    ExpectDrawn("save screen", screenpixels::PresentedFrame(), atSaveSpot, whole, {card, kInk}, 0.3,
                0.05);
    // Its heading above the slots, and the slots' numbers.
    ExpectDrawn("save heading", screenpixels::PresentedFrame(), atSaveSpot, heading, {kGold}, 0.1,
                0.05);
    ExpectDrawn("save slot numbers", screenpixels::PresentedFrame(), atSaveSpot,
                {104, 170, 41, 38}, {kGold}, 0.1, 0.05);
    auto* save = dynamic_cast<MemCardSave*>(GetUIManager()->GetScreen(kSaveScreen));
    ASSERT_NE(save, nullptr);
    ASSERT_EQ(save->GetState(), MemCardSave::kSlotList);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();
    run(10);
    {
        MemCardData card;
        card.Init();
        SlotSummary* summaries = nullptr;
        ASSERT_EQ(card.ReadSlots(&summaries), 1);
        EXPECT_EQ(summaries[0].used, 1u);
        EXPECT_EQ(summaries[0].stagesOpened, 1);
    }

    // The talk point ahead of the start, beside the save spot, asks for the
    // stage select: yes. On the way, along the row of talk spots and back
    // round the resident at the options' spot and the save spot's post.
    ASSERT_TRUE(walkToSpot(databuilder::stageZeroTalks[1].at));
    ASSERT_TRUE(walk({{-90, 0, -110}, databuilder::stageZeroStageSelectSpot}, kSpotNear, 900,
                     [] { return false; }));
    watchCamera_ = false;
    EXPECT_GT(watched_, 60);
    EXPECT_EQ(upsideDown_, 0) << "of " << watched_ << " frames";
    EXPECT_EQ(playerOut_, 0) << "of " << watched_ << " frames";
    run(10);
    const d3d8::Frame atSelectSpot = screenpixels::PresentedFrame();
    ASSERT_TRUE(talk(UIScreenId::GoStageSelect)) << screen();
    expectStep("go to the stage select", StateId::HomeStage, UIScreenId::GoStageSelect);
    ExpectDrawn("go to the stage select", screenpixels::PresentedFrame(), atSelectSpot,
                {170, 180, 300, 190}, {kInk, kGold, kRim}, 0.1, 0.02);
    press(kLeftKey);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::SelStage, 300));
    ASSERT_TRUE(untilScreen(kStageSelectScreen));
    run(60);
    expectStep("stage select", StateId::SelStage, kStageSelectScreen);
    const d3d8::Frame map = screenpixels::PresentedFrame();
    ExpectDrawn("stage select", map, blank(map), {0, 0, 640, 374},
                {databuilder::MenuPictureColour("StgBG")}, 0.5, 0.05);

    // The select stands on the stage after the last cleared: stage 2. Enter
    // asks whether a partner goes along (stage 1 unlocked two that stage 2
    // admits); the question starts on no: left to yes, decide.
    press(kEnterKey);
    EXPECT_EQ(state(), StateId::SelStage);
    expectStep("take a partner along", StateId::SelStage, kStageSelectScreen);
    ExpectDrawn("partner question", screenpixels::PresentedFrame(), map, {140, 214, 360, 76},
                {kInk, kRim, kGold}, 0.2, 0.05);
    press(kLeftKey);
    press(kEnterKey);

    // The partner selection stands the two in a row, the first stepped
    // forward; right steps the second forward instead, decide takes it.
    ASSERT_TRUE(untilState(StateId::SelNpc, 300)) << state();
    ASSERT_TRUE(untilScreen(UIScreenId::SelNpc)) << screen();
    run(60);
    expectStep("partner selection", StateId::SelNpc, UIScreenId::SelNpc);
    expectGoldenTrace("selnpc_stage2_pack_trace.txt", "6 object ");
    const d3d8::Frame first = screenpixels::PresentedFrame();
    // The backdrop's ground shows round the models, the panel and the
    // selected partner's picture.
    ExpectDrawn("partner selection", first, blank(first), whole,
                {databuilder::MenuPackPictureColour("SelNPCBG")}, 0.5, 0.2);
    // The partner in front, close to the view: ch09's figure in its body's,
    // head's and limbs' colours (a short, round figure: a fifth of the
    // rectangle).
    const databuilder::FigureLook ch09 = databuilder::CastLook(9);
    auto rgb = [](RwColorRGBA c) { return std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue; };
    ExpectDrawn("partner selection figure", first, blank(first), {240, 60, 160, 260},
                {rgb(ch09.body), rgb(ch09.head), rgb(ch09.limbs)}, 0.5, 0.2);
    press(kRightKey);
    run(60);
    // The panel's name line names the second partner now.
    ExpectDrawn("partner selection name", screenpixels::PresentedFrame(), first,
                {140, 312, 130, 16}, {}, 0.005, 0.0);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::Stage, 300)) << state();
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    EXPECT_EQ(GetStageWorld()->GetStageNumber(), 2);
    EXPECT_EQ(GetGameFlowData()->mapEntryChoice, 114);
    EXPECT_NE(GetStageWorld()->FindPartner(114), nullptr) << "the partner chosen is not in stage 2";
    EXPECT_EQ(GetStageWorld()->FindPartner(109), nullptr) << "the partner passed over came along";
    ASSERT_NO_FATAL_FAILURE(expectTitleCardThenHud("stage 2"));
    expectStep("stage 2", StateId::Stage, kNoScreen);
    // The partner chosen stands drawn in the stage beside the player: its
    // skinned figure covers pixels of the frame.
    if (auto* chosen = GetStageWorld()->FindPartner(114))
    {
        const Box partner = coveredBy(chosen->GetClump());
        EXPECT_GE(partner.height(), 20) << "partner 114 is " << partner.width() << " x " << partner.height();
        EXPECT_GE(partner.width(), 8);
    }

    // Pause: down twice to the title entry, decide, yes.
    const d3d8::Frame playing = screenpixels::PresentedFrame();
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(UIScreenId::Pause));
    expectStep("pause", StateId::Stage, UIScreenId::Pause);
    ExpectDrawn("pause menu", screenpixels::PresentedFrame(), playing, {118, 88, 386, 301},
                {kGold, kInk, kRim}, 0.2, 0.05);
    press(kDownKey);
    press(kDownKey);
    press(kEnterKey);
    press(kLeftKey);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::Title, 600));
    ASSERT_TRUE(untilScreen(kTitleScreen));
    run(30);
    expectStep("title again", StateId::Title, kTitleScreen);
    const d3d8::Frame titleAgain = screenpixels::PresentedFrame();
    ExpectDrawn("title again", titleAgain, blank(titleAgain), whole, titleColours, 0.5, 0.05);
    auto* title = dynamic_cast<TitleScreen*>(GetUIManager()->GetScreen(kTitleScreen));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->OffersLoadGame());

    // LOAD GAME: the prompt, down to the second item, decide; the load
    // screen takes the saved slot and goes home.
    press(kEnterKey);
    run(10);
    // LOAD GAME now in the plain items' white, where it was dimmed before.
    {
        const screenpixels::Rect loadGame{200, 340, 240, 30};
        const d3d8::Frame menu = screenpixels::PresentedFrame();
        EXPECT_GT(screenpixels::PixelsNear(menu, loadGame, kInk, 24), 150)
            << "LOAD GAME is not drawn as offered";
        EXPECT_LT(screenpixels::PixelsNear(menuWithoutSave_, loadGame, kInk, 24), 20)
            << "LOAD GAME looked offered without a saved game";
        ExpectDrawn("LOAD GAME offered", menu, menuWithoutSave_, loadGame, {kInk}, 0.05, 0.02);
    }
    press(kDownKey);
    EXPECT_EQ(title->GetCursor(), 1);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(kLoadScreen)) << screen();
    ASSERT_NE(GetCurrentSubState(), nullptr);
    EXPECT_EQ(GetCurrentSubState()->GetId(), kLoadOverlay);
    run(70);
    expectStep("load game", StateId::Title, kLoadScreen);
    ExpectDrawn("load screen", screenpixels::PresentedFrame(), titleAgain, whole, {card, kInk}, 0.3,
                0.05);
    ExpectDrawn("load heading", screenpixels::PresentedFrame(), titleAgain, heading, {kGold}, 0.1,
                0.05);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::HomeStage, 600)) << screen();
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    EXPECT_EQ(GetStageWorld()->GetStageNumber(), 0);
    EXPECT_EQ(GetProgressRecord()->stagesOpened, 1);
    // The saved record kept the partners.
    for (RwInt32 type : databuilder::stageOneUnlockedPartners)
        EXPECT_NE(GetProgressRecord()->stageClearFlags[PartnerUnlockIndex(type)], 0u) << type;
    run(60);
    expectStep("home stage loaded", StateId::HomeStage, kAnyScreen);

    EXPECT_EQ(steps_.size(), 17u);
    // Every sound the road played was in the data set.
    stagetest::expectNothingAskedForIsMissing(debugText());
}
} // namespace

namespace
{
// A stage lost: the player walks up to stage 1's fighter and lets it strike
// until the player is down. The fail overlay opens the stage-failed menu
// over the stage; its second entry, confirmed, goes home without counting
// the stage as cleared. On the way, the switch box behind the start shows
// the stage's first message in the event window, which Enter closes.
TEST_F(Road, ALostStageOffersTheFailMenuWhichGoesHome)
{
    ASSERT_NO_FATAL_FAILURE(newGameToStageOne());
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << screen();

    const RwV3d messageBox{databuilder::StageOneMessageBoxCentre[0], 0,
                           databuilder::StageOneMessageBoxCentre[2]};
    const auto messageShown = [this] { return screen() == UIScreenId::MsgEvent; };
    keepFrames_ = true;
    ASSERT_TRUE(walk({messageBox}, 10.0f, 900, messageShown));
    keepFrames_ = false;
    ASSERT_TRUE(untilScreenAfter(UIScreenId::MsgEvent, 240, kept_)) << screen();
    const d3d8::Frame beforeMessage = kept_;
    run(60);
    expectStep("event message", StateId::Stage, UIScreenId::MsgEvent);
    const d3d8::Frame message = screenpixels::PresentedFrame();
    for (int i = 0; i < 4 && screen() == UIScreenId::MsgEvent; ++i)
        press(kEnterKey);
    ASSERT_EQ(screen(), kNoScreen);
    // The window's rim, its emblem and decide icon in gold, the message's
    // words right of the emblem in the text box's blue.
    constexpr std::uint32_t kMessageWords = 0x1e32ff;
    ExpectDrawn("event message window", message, beforeMessage, {40, 23, 559, 150},
                {kRim, kGold, kMessageWords}, 0.3, 0.05);
    ExpectDrawn("event message emblem", message, beforeMessage, {53, 60, 73, 72}, {kGold}, 0.2,
                0.1);
    ExpectDrawn("event message decide icon", message, beforeMessage, {535, 138, 31, 32}, {kGold},
                0.3, 0.2);
    ExpectDrawn("event message words", message, beforeMessage, {146, 56, 200, 20}, {kMessageWords},
                0.1, 0.02);
    // The words read against the window: the contrast ratio of their colour
    // and the window's own most common colour (relative luminances plus
    // 0.05, the larger over the smaller) is at least 4.5.
    {
        const std::uint32_t paper =
            screenpixels::CommonColours(message, {60, 40, 520, 120}, 1).at(0);
        const auto luminance = [](std::uint32_t c) {
            const auto channel = [](std::uint32_t v) {
                const double s = double(v & 0xff) / 255.0;
                return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c >> 16) + 0.7152 * channel(c >> 8) + 0.0722 * channel(c);
        };
        const double a = luminance(paper) + 0.05, b = luminance(kMessageWords) + 0.05;
        EXPECT_GE(std::max(a, b) / std::min(a, b), 4.5)
            << "the message's words on " << std::hex << paper;
    }
    const RwV3d fighter{databuilder::StageOneFighterStart[0], 0,
                        databuilder::StageOneFighterStart[2]};
    const auto failed = [this] { return screen() == UIScreenId::StageFail; };
    keepFrames_ = true;
    walk({fighter}, 30.0f, 1200, failed);
    keepFrames_ = false;
    int lastScreen = screen();
    std::string screens;
    for (int i = 0; i < 60 * 120 && !failed() && state() == StateId::Stage; ++i)
    {
        kept_ = screenpixels::PresentedFrame();
        frame();
        if (screen() != lastScreen) screens += " " + std::to_string(lastScreen = screen());
    }
    ASSERT_TRUE(failed()) << "no stage-failed menu; state " << state() << ", screens" << screens;
    ASSERT_NE(GetCurrentSubState(), nullptr);
    EXPECT_EQ(GetCurrentSubState()->GetId(), SubStateId::Fail);
    run(30);
    expectStep("stage failed", StateId::Stage, UIScreenId::StageFail);
    const d3d8::Frame beforeFail = kept_;
    const d3d8::Frame menu = screenpixels::PresentedFrame();

    // Down to GO HOME, decide; the question starts on no: left to yes.
    press(kDownKey);
    const d3d8::Frame goHome = screenpixels::PresentedFrame();
    press(kEnterKey);
    const d3d8::Frame question = screenpixels::PresentedFrame();
    const screenpixels::Rect yes{220, 260, 80, 30}, no{340, 260, 80, 30};
    expectChoiceShows("go home", yes, no, false);
    press(kLeftKey);
    expectChoiceShows("go home", yes, no, true);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::HomeStage, 600)) << state() << ", screen " << screen();
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    EXPECT_EQ(GetStageWorld()->GetStageNumber(), 0);
    EXPECT_EQ(GetProgressRecord()->stagesOpened, 0) << "a lost stage counted as cleared";
    EXPECT_EQ(GetUIManager()->GetScreen(UIScreenId::StageFail), nullptr);
    run(30);
    expectStep("home after the fail", StateId::HomeStage, kAnyScreen);
    // The menu drew over the whole frame: the home stage's picture differs
    // from it nearly everywhere.
    const screenpixels::Verdict v = screenpixels::Compare(
        "stage-failed menu", menu, screenpixels::PresentedFrame(), {0, 0, 640, 480}, {});
    EXPECT_GT(v.differing, v.area / 2) << v;

    // Its own pictures, against the stage the moment before it opened: the
    // backdrop's dark red under its white words at the top, RETRY STAGE
    // highlighted in gold on its band, the other two entries in white in
    // their rimmed windows; down moves the highlight to GO HOME; decide asks
    // whether it is meant.
    constexpr std::uint32_t kFailTop = 0x6e1018, kFailBottom = 0x641016, kFailBand = 0xc83c14;
    ExpectDrawn("stage-failed backdrop", menu, beforeFail, {0, 0, 640, 120},
                {kFailTop, kFailBottom, kInk}, 0.5, 0.3);
    ExpectDrawn("stage-failed highlight", menu, beforeFail, {200, 330, 240, 32}, {kGold, kFailBand},
                0.5, 0.3);
    ExpectDrawn("stage-failed entries", menu, beforeFail, {200, 374, 240, 76}, {kInk, kRim}, 0.5,
                0.05);
    ExpectDrawn("stage-failed highlight moved", goHome, menu, {200, 374, 240, 32},
                {kGold, kFailBand}, 0.3, 0.2);
    ExpectDrawn("stage-failed question", question, goHome, {170, 180, 300, 110},
                {kGold, kInk, kRim}, 0.1, 0.02);
}
} // namespace
}  // namespace road_test
