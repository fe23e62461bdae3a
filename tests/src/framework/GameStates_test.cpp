// The game states and overlays: the title's timers and input on a fake clock
// with scripted devices, the loading clock's pace, the pack keys and names
// the states choose, the textures they free, and start-up and shutdown in
// their order.
#include "src/framework/GameStates.h"

#include "inputtestsupport.h"
#include "packtestfixture.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwtexture.h"
#include "platform/dshow/dshowdiag.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MovieControl.h"
#include "src/framework/PadManager.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/audioplay.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwcamera.h"
#include "engine/core/rwmatrix.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/StateServices.h"
#include "src/framework/SubStates.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "tests/support/servicedoubles.h"
#include "tests/support/testdriver.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"
#include "src/common/effectservices.h"
#include "tools/databuilder/packwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace gamestates_test {

namespace
{
// Time in milliseconds, shared by the tests here and moved only by them. A test that depends on
// the clock sets its own start value, since the last test's value remains.
DWORD fakeNow = 1000;
DWORD fakeClock()
{
    return fakeNow;
}

// The UI manager as the states see it, recording what they ask.
struct Screens : StateScreens
{
    std::vector<std::string> calls;
    // 65535 stands for no open screen, as in ShowScreen below.
    std::int32_t open = 65535;
    int clockUpdates = 0;
    int clockRenders = 0;
    // The fake time of each clock update, from which the tests measure the gaps between updates.
    std::vector<DWORD> clockTimes;

    void BuildScreenSet(std::int32_t set) override
    {
        calls.push_back("build " + std::to_string(set));
    }
    void FreeScreenSet() override { calls.push_back("free"); }
    void BuildOverlayScreenSet(std::int32_t set) override
    {
        calls.push_back("build overlay " + std::to_string(set));
    }
    void FreeOverlayScreenSet(std::int32_t set) override
    {
        calls.push_back("free overlay " + std::to_string(set));
    }
    void ShowScreen(std::int32_t screen, std::int32_t, std::int32_t, std::int32_t) override
    {
        calls.push_back("show " + std::to_string(screen));
        // A negative screen closes the open one: "show -1" leaves 65535, while "show 9" leaves 9.
        open = screen < 0 ? 65535 : screen;
    }
    void Update(float) override {}
    void Render() override {}
    std::int32_t GetCurrentScreenId() override { return open; }
    void UpdateLoadingClock(float) override
    {
        ++clockUpdates;
        clockTimes.push_back(fakeNow);
    }
    void RenderLoadingClock() override { ++clockRenders; }
};

// --- Dates, keys and names ----------------------------------------------------------

TEST(DateTheme, NovemberEarlyAndTheYearsEndChooseTheirThemes)
{
    struct Case
    {
        int month, day, theme;
    };
    // The dates sit on both sides of each limit: 8 November still has theme 3 and the 9th has not,
    // 24 December begins theme 2, and 1 January is back at theme 1.
    const Case cases[] = {{11, 1, 3}, {11, 8, 3}, {11, 9, 1},  {10, 31, 1},
                          {12, 23, 1}, {12, 24, 2}, {12, 31, 2}, {1, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(DateThemeFor(c.month, c.day), c.theme) << c.month << "/" << c.day;
}

StateDate christmasEve()
{
    return {12, 24};
}

TEST(DateTheme, TheTitleOnChristmasEveOpensTheYearsEndPack)
{
    GameFlowData flow;
    SetGameFlowData(&flow);
    // Must be set before Init, which takes the date and chooses the theme from it.
    SetStateDateSource(christmasEve);
    TitleState title;
    title.Init();
    EXPECT_EQ(GetDateTheme(), 2);
    EXPECT_STREQ(title.name, "TITLE");
    EXPECT_EQ(title.phase, 1);
    char key[16];
    MakePackKey(title.GetId(), key);
    // The first pair of digits is the state id 2, and the middle pair is 02 under theme 2.
    EXPECT_STREQ(key, "020200");
    // Date source and theme are global, so they are put back for the tests that follow.
    SetStateDateSource(nullptr);
    SetDateTheme(1);
    SetGameFlowData(nullptr);
}

TEST(LoadingOverlay, NameAndPictureFollowTheThemeCharacterAndVariant)
{
    struct Case
    {
        int theme;
        std::int32_t character;
        int variant;
        const char* name;
        const char* picture;
        const char* key;
    };
    // Under theme 1 the name and the picture count in opposite directions: variant 0 gives LOAD1B
    // but Load_B2, variant 1 gives LOAD2B but Load_B1. The key is the id 17, then variant + 1,
    // then the character, so variant 1 with character 1 gives 170201. Themes 2 and 3 have one
    // picture for both characters, and their key ends in 00.
    const Case cases[] = {
        {1, 2, 0, "LOAD1B", "Load_B2", "170102"}, // 5 March, character 2
        {1, 2, 1, "LOAD2B", "Load_B1", "170202"},
        {1, 1, 0, "LOAD1K", "Load_K2", "170101"},
        {1, 1, 1, "LOAD2K", "Load_K1", "170201"},
        {3, 2, 0, "LOAD_BIR", "Load_Bir", "170100"}, // 3 November
        {2, 1, 1, "LOAD_CHR", "Load_Chr", "170200"},
    };
    GameFlowData flow;
    SetGameFlowData(&flow);
    for (const Case& c : cases)
    {
        // Theme, variant and character must all be set before Init, which builds the name from
        // them.
        SetDateTheme(c.theme);
        SetLoadingVariant(c.variant);
        flow.selectedCharacter = c.character;
        std::unique_ptr<SubState> overlay(MakeSubState(SubStateId::Loading));
        overlay->Init();
        EXPECT_STREQ(overlay->name, c.name);
        EXPECT_EQ(overlay->GetId(), 17);
        EXPECT_STREQ(LoadingTextureName(c.theme, c.character, c.variant), c.picture);
        char key[16];
        MakePackKey(overlay->GetId(), key);
        EXPECT_STREQ(key, c.key) << c.name;
        const auto* loading = static_cast<LoadingSubState*>(overlay.get());
        // Init alone loads no picture, so this test needs no pack on disk.
        EXPECT_EQ(loading->texture, nullptr);
        EXPECT_EQ(loading->vertices[3].x, 640.0f);
        // The value is exactly 479/512, which a float holds without rounding, so an exact
        // comparison works.
        EXPECT_EQ(loading->vertices[3].v, 0.935546875f);
    }
    SetDateTheme(1);
    SetLoadingVariant(1);
    SetGameFlowData(nullptr);
}

TEST(Factories, EachIdMakesItsStateAndOthersNone)
{
    const std::pair<std::int32_t, const char*> states[] = {
        {2, "TITLE"},    {5, "SELSTAGE"}, {6, "SELNPC"},    {7, "NEWGAME"},
        {8, "SELCHAR"},  {9, "SELLAN"},   {10, "RANKING"},  {22, "LOGO"},
        {23, "ENDVIDEO"}, {24, "ENDSTGVDO"}, {25, "RANKING"}};
    for (const auto& [id, name] : states)
    {
        std::unique_ptr<GameState> state(MakeGameState(id));
        ASSERT_NE(state, nullptr) << id;
        // The pairs give both id and name, so the check here is that the factory knows the id, not
        // that the state names itself.
        state->InitFields(id, name); // what Init sets without its side effects
        EXPECT_EQ(state->GetId(), id);
    }
    // 3 and 4 are the stage states. They give null here because no stage maker is set; the test
    // after next sets one.
    for (std::int32_t id : {0, 1, 3, 4, 11, 21, 26})
        EXPECT_EQ(MakeGameState(id), nullptr) << id;

    // Indexed by id - 11. The empty entry is id 17, the loading overlay, whose name depends on
    // theme, character and variant and is checked in its own test.
    const char* overlays[] = {"DOCTOR", "INTROWIX", "OPTION", "CLOTHING", "MUSIC",
                              "ANIM",   nullptr,    "FAIL",   "MEMSAVE",  "MEMLOAD"};
    for (std::int32_t id = 11; id <= 20; ++id)
    {
        std::unique_ptr<SubState> overlay(MakeSubState(id));
        ASSERT_NE(overlay, nullptr) << id;
        if (id == 17) continue;
        overlay->Init();
        EXPECT_STREQ(overlay->name, overlays[id - 11]);
    }
    EXPECT_EQ(MakeSubState(10), nullptr);
    EXPECT_EQ(MakeSubState(21), nullptr);
}

struct StageDouble : GameState
{
    // Uses the id that makeStage has stored beforehand, so one type serves both stage ids.
    void Init() override { InitFields(id, "STAGE"); }
    void Term() override {}
    void Enter() override {}
    void Leave() override {}
    void Render() override {}
    int Update(float) override { return 1; }
};

// The caller owns the state that is returned; the tests take it into a unique_ptr.
GameState* makeStage(RwInt32 id)
{
    auto* stage = new StageDouble;
    stage->id = id;
    return stage;
}

TEST(Factories, TheStageStatesComeFromTheStagesMaker)
{
    EXPECT_EQ(MakeGameState(4), nullptr);
    SetStageStateMaker(makeStage);
    std::unique_ptr<GameState> home(MakeGameState(3));
    std::unique_ptr<GameState> stage(MakeGameState(4));
    // Taken away before the first ASSERT, since a failed ASSERT leaves the test at once and the
    // maker would stay set for later tests.
    SetStageStateMaker(nullptr);
    ASSERT_NE(home, nullptr);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->id, 4);
}

TEST(GoToStage, StageZeroStartsStageOneAndClosesTheScreen)
{
    GameFlowData flow;
    SceneSwitcher switcher;
    Screens screens;
    SetGameFlowData(&flow);
    SetSceneSwitcher(&switcher);
    SetStateScreens(&screens);
    // Stage 0 stands for a new start: it becomes stage 1 and closes the open screen with "show
    // -1". Both stages are asked for as state 4, and the stage number in the flow data tells them
    // apart.
    GoToStage(0);
    EXPECT_EQ(flow.stageNumber, 1);
    EXPECT_EQ(switcher.requestedStateId, 4);
    EXPECT_EQ(screens.calls, std::vector<std::string>{"show -1"});
    screens.calls.clear();
    GoToStage(5);
    EXPECT_EQ(flow.stageNumber, 5);
    EXPECT_EQ(switcher.requestedStateId, 4);
    // A real stage number, unlike 0, leaves the screens alone.
    EXPECT_TRUE(screens.calls.empty());
    SetStateScreens(nullptr);
    SetSceneSwitcher(nullptr);
    SetGameFlowData(nullptr);
}

TEST(PartnerPreview, ScreensMapToTheirCharacters)
{
    // 26 and 46 are the first and last screens with a partner; the screens next to them, 25 and
    // 47, give 0.
    EXPECT_EQ(PartnerPreviewCharacter(26), 101);
    EXPECT_EQ(PartnerPreviewCharacter(34), 117);
    EXPECT_EQ(PartnerPreviewCharacter(46), 102);
    EXPECT_EQ(PartnerPreviewCharacter(25), 0);
    EXPECT_EQ(PartnerPreviewCharacter(47), 0);
}

TEST(MovieStates, AMovieThatCannotPlayEndsAtOnceAndTheStateMovesOn)
{
    GameFlowData flow;
    SceneSwitcher switcher;
    Screens screens;
    SetGameFlowData(&flow);
    SetSceneSwitcher(&switcher);
    SetStateScreens(&screens);
    // What one movie state must do in its first Update when there is nothing to play.
    struct Case
    {
        std::int32_t id;
        // Decides the way on for state 24 alone: set, it asks for state 10, and clear, for state
        // 25.
        std::uint32_t goToRanking;
        std::int32_t next;
        const char* screen; // shown with the request, or ""
        // The value Update returns. State 24 answers 0 and the others 1.
        int answer;
    };
    const Case cases[] = {{22, 1, 9, "show 36", 1},  {23, 1, 2, "show 9", 1},
                          {7, 1, 4, "show -1", 1},   {24, 1, 10, "", 0},
                          {24, 0, 25, "", 0}};
    for (const Case& c : cases)
    {
        // Flow data, screens and switcher are shared by the cases, so each case first undoes what
        // the one before left.
        flow.goToRanking = c.goToRanking;
        flow.skipRender = 1;
        screens.calls.clear();
        switcher.requestedStateId = kNoRequest;
        std::unique_ptr<GameState> state(MakeGameState(c.id));
        state->Init();
        state->Enter();
        EXPECT_EQ(state->Update(0.016f), c.answer) << c.id;
        EXPECT_EQ(switcher.requestedStateId, c.next) << c.id;
        // For state 24 the screen is left empty, and its screen calls are not compared.
        if (c.screen[0] != '\0')
        {
            EXPECT_EQ(screens.calls, std::vector<std::string>{c.screen}) << c.id;
        }
        if (c.id == 24)
        {
            // Once the stage movie is over, its request and the skipping of the render are both
            // cleared, though skipRender was set to 1 for this case.
            EXPECT_EQ(flow.stageMovie, 0u);
            EXPECT_EQ(flow.skipRender, 0u);
        }
        state->Leave();
    }
    // Checked after the loop: the new game from case 7 and its stage 1 must still stand after the
    // two state 24 cases that follow it.
    EXPECT_EQ(flow.newGame, 1u);
    EXPECT_EQ(flow.stageNumber, 1);
    SetStateScreens(nullptr);
    SetSceneSwitcher(nullptr);
    SetGameFlowData(nullptr);
}

// --- The loading clock ------------------------------------------------------------

TEST(LoadingClock, DrawsAtMostEveryFourTenthsOfASecond)
{
    // No camera is made for this framework, so the clock can be counted without anything being
    // drawn.
    Framework framework;
    Screens screens;
    SetFramework(&framework);
    SetStateScreens(&screens);
    SetFrameClockSource(fakeClock);
    // Puts the loading timers back to their start, so that times left by an earlier test do not
    // make a clock due too early.
    ResetLoadingHooks();

    // A fast load: many steps in the same millisecond draw nothing.
    fakeNow = 5000;
    for (int i = 0; i < 1000; ++i)
        LoadingFrame();
    EXPECT_EQ(screens.clockUpdates, 0);

    // Steps of 7 ms for 3 s: a clock every 0.4 s or a little more, never
    // sooner.
    for (int i = 0; i < 430; ++i)
    {
        fakeNow += 7;
        LoadingFrame();
    }
    // 57 steps are 399 ms and not yet enough; 58 steps are 406 ms. The 430 steps cover 3010 ms,
    // which holds seven gaps of 406 ms, hence the upper limit of 7.
    ASSERT_GE(screens.clockUpdates, 6);
    EXPECT_LE(screens.clockUpdates, 7);
    for (std::size_t i = 1; i < screens.clockTimes.size(); ++i)
        EXPECT_GT(screens.clockTimes[i] - screens.clockTimes[i - 1], 400u);
    // Without a camera nothing is drawn, the clock only turns.
    EXPECT_EQ(screens.clockRenders, 0);

    // The stage's own tick runs only with a camera.
    const int before = screens.clockUpdates;
    // Two ticks with 2 s before each: the first only starts the timer, and the second would be
    // well past the 400 ms if a camera were there.
    fakeNow += 2000;
    TickLoadingClock();
    fakeNow += 2000;
    TickLoadingClock();
    EXPECT_EQ(screens.clockUpdates, before);

    // Framework and screens are locals of this test, so the global pointers to them are cleared
    // before they go out of scope.
    ResetLoadingHooks();
    SetFrameClockSource(nullptr);
    SetStateScreens(nullptr);
    SetFramework(nullptr);
}

// --- The title on a fake clock with scripted devices ----------------------------------

class TitleRun : public inputtest::InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        testdriver::reset();
        // RenderWare has to be brought up in this order: the driver, Init, Open and then Start.
        // TearDown takes it down the other way round.
        RwEngineSetDriver(testdriver::entry());
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 256 * 1024));
        ASSERT_TRUE(RwEngineOpen(&engineWindow));
        ASSERT_TRUE(RwEngineStart());
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        RwFileSystem* fs = RwWin32FileSystemCreate(8, "C:", "C");
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(RwFileSystemManagerAdd(fs));
        // Being the default, this file system serves paths that name no drive.
        RwFileSystemManagerSetDefault(fs);

        fakeNow = 1000;
        SetFrameClockSource(fakeClock);
        // The framework gets the fixture's window before InitPad, so that the input devices are
        // set up with it in place.
        framework.window = window;
        SetFramework(&framework);
        framework.InitPad();
        SetGameFlowData(&flow);
        SetStateScreens(&screens);
        movies.Init();
        SetMovieControl(&movies);
        SetMovieService(&movies);
        // Registers a movie of this name for the title's demo. The handle lets a test count the
        // runs and end the movie by hand.
        demo = dshow::AddFakeMovie("demo.AVI");
        ResetLoadingHooks();
    }
    void TearDown() override
    {
        // A title made current goes the way the switcher ends a state.
        if (title != nullptr && GetCurrentGameState() == title.get())
            DestroyGameState(title.release());
        // Comes after DestroyGameState, since the factory holds the function that frees a state.
        SetGameStateFactory(nullptr);
        // Frees a title made by start(), which was never the current state. After release() above
        // it has nothing left to do.
        title.reset();
        movies.Release();
        dshow::ClearFakeMovies();
        SetMovieService(nullptr);
        SetMovieControl(nullptr);
        SetStateScreens(nullptr);
        SetGameFlowData(nullptr);
        framework.ReleasePad();
        SetFramework(nullptr);
        SetFrameClockSource(nullptr);
        ResetLoadingHooks();
        // The file systems are closed while the engine is still up, then the engine goes down
        // through Stop, Close and Deinit.
        RwFileSystemManagerClose();
        RwEngineStop();
        RwEngineClose();
        RwEngineDeinit();
        InputTest::TearDown();
    }

    // Makes the title without the factory, so it does not become the current state and the fixture
    // keeps owning it.
    void start()
    {
        title = std::make_unique<TitleState>();
        title->Init();
        title->Enter();
    }

    // One frame of dt seconds: the clock moves, the pads are read, the title
    // updates.
    void frame(float dt)
    {
        // Rounded to whole milliseconds: a frame of 1/30 s moves the clock by 33 ms, while the
        // title is given the full 0.0333 s. The order of the steps matters too, since the title
        // must see the keys of this very frame.
        fakeNow += static_cast<DWORD>(dt * 1000.0f + 0.5f);
        framework.UpdateFrameTime();
        framework.PollPad();
        title->Update(dt);
    }

    // Runs frames of 1/30 s for `seconds`.
    void run(float seconds)
    {
        // Rounded to the nearest frame: 74 s are 2220 frames and 1.1 s are 33.
        for (int i = 0; i < static_cast<int>(seconds * 30.0f + 0.5f); ++i)
            frame(1.0f / 30.0f);
    }

    // Its address serves as the window handed to RwEngineOpen.
    int engineWindow = 0;
    Framework framework;
    GameFlowData flow;
    Screens screens;
    MovieControl movies;
    std::shared_ptr<dshow::FakeMovie> demo;
    std::unique_ptr<TitleState> title;
};

TEST_F(TitleRun, EnteringShowsTheTitleScreenAndLocksInputBriefly)
{
    // A value other than 0, so that the check below shows that entering the title clears it.
    flow.unlockCounters[2] = 4;
    start();
    EXPECT_EQ(screens.calls, (std::vector<std::string>{"build 2", "show 9"}));
    EXPECT_EQ(flow.unlockCounters[2], 0u);
    EXPECT_FLOAT_EQ(GetInputLockTimer(), kTitleInputLock);

    // Start pressed during the first 0.3 s does not choose a device.
    script.setKey(DIK_RETURN, true);
    frame(0.1f);
    EXPECT_EQ(title->phase, 1);
    // Released so that the later press is a new one. The three frames add up to 0.35 s, just past
    // the 0.3 s of the lock.
    script.setKey(DIK_RETURN, false);
    frame(0.1f);
    frame(0.15f);
    EXPECT_LE(GetInputLockTimer(), 0.0f);
    // Once the lock has run out it does.
    script.setKey(DIK_RETURN, true);
    frame(0.033f);
    // Phase 4 is reached with Enter, the default key for start.
    EXPECT_EQ(title->phase, 4);
}

TEST_F(TitleRun, IdleTimeStartsTheDemoAndConfirmEndsItAndRestartsTheCount)
{
    start();
    // 74 s is just short of the limit; the 1.1 s that follow carry the count to 75.1 s and past
    // it.
    run(74.0f);
    EXPECT_EQ(title->phase, 1);
    EXPECT_EQ(demo->runs, 0);
    run(1.1f);
    ASSERT_EQ(title->phase, 2);
    EXPECT_EQ(demo->runs, 1);
    EXPECT_TRUE(movies.IsPlaying());

    // Playing on while nothing is pressed.
    run(2.0f);
    EXPECT_EQ(title->phase, 2);
    EXPECT_TRUE(movies.IsPlaying());

    // Confirm ends it and the count starts again from 0.
    script.setKey(DIK_X, true);
    frame(1.0f / 30.0f);
    EXPECT_EQ(title->phase, 1);
    EXPECT_EQ(title->idleTime, 0.0f);
    EXPECT_FALSE(movies.IsPlaying());
    script.setKey(DIK_X, false);
    // 70 s and then 5.1 s make 75.1 s again. The demo's return only after the second run shows
    // that the count began at 0.
    run(70.0f);
    EXPECT_EQ(title->phase, 1);
    run(5.1f);
    EXPECT_EQ(title->phase, 2);

    // A demo that ends by itself brings the title back too.
    demo->Complete();
    run(0.2f);
    EXPECT_EQ(title->phase, 1);
    // The 0.2 s are six frames, so a count restarted when the demo ended must still be small.
    EXPECT_LT(title->idleTime, 1.0f);
}

TEST_F(TitleRun, TheDemoIsPlayingOnlyWhileTheCurrentTitleShowsIt)
{
    EXPECT_EQ(TitleIsPlayingDemo(), 0) << "no state";
    InstallGameStateFactory();
    // The title has to be the current state here, so it comes from CreateGameState and not from
    // start(). TearDown sees that it is current and hands it to DestroyGameState.
    title.reset(dynamic_cast<TitleState*>(CreateGameState(StateId::Title)));
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(GetCurrentGameState(), title.get());
    run(74.0f);
    EXPECT_EQ(TitleIsPlayingDemo(), 0);
    run(1.1f);
    ASSERT_EQ(title->phase, 2);
    // Being in phase 2 is what counts: the same current title answered 0 while it was still
    // waiting.
    EXPECT_EQ(TitleIsPlayingDemo(), 1);
    script.setKey(DIK_X, true);
    frame(1.0f / 30.0f);
    EXPECT_EQ(TitleIsPlayingDemo(), 0);
    script.setKey(DIK_X, false);
}

// --- Textures --------------------------------------------------------------------

class StateTextures : public PackFolder
{
};

// A state with an id and a name and nothing else, for trying the pack and texture functions of
// GameState on their own.
struct PlainState : GameState
{
    void Init() override { InitFields(5, "SELSTAGE"); }
    void Term() override {}
    void Enter() override {}
    void Leave() override {}
    void Render() override {}
    int Update(float) override { return 1; }
};

// The dictionary owns the texture, whose reference count is 1; the pointer returned is for looking
// at it, not for freeing.
RwTexture* makeTexture(RwTexDictionary* dict, const char* name)
{
    RwRaster* raster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE);
    RwTexture* texture = RwTextureCreate(raster);
    RwTextureSetName(texture, name);
    RwTexDictionaryAddTexture(dict, texture);
    return texture;
}

TEST_F(StateTextures, FreeingKeepsTexturesAnotherHolderStillHas)
{
    PlainState state;
    state.Init();
    state.commonDictionary = RwTexDictionaryCreate();
    state.languageDictionary = RwTexDictionaryCreate();
    RwTexture* shared = makeTexture(state.commonDictionary, "shared");
    makeTexture(state.commonDictionary, "alone");
    makeTexture(state.languageDictionary, "words");
    // Brings the count to 2. Freeing takes one away, so "shared" lives on with 1, while "alone"
    // and "words" drop to 0.
    RwTextureAddRef(shared); // a holder that outlives the state

    state.FreeTextures();
    EXPECT_EQ(state.commonDictionary, nullptr);
    EXPECT_EQ(state.languageDictionary, nullptr);
    EXPECT_EQ(GetPackOwner(), nullptr);
    // The holder's texture is whole, out of any dictionary, and its own to free.
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(shared->dict, nullptr);
    EXPECT_STREQ(RwTextureGetName(shared), "shared");
    // Gives back the reference taken above, the last one.
    RwTextureDestroy(shared);
}

TEST_F(StateTextures, AStateWithoutItsPackRunsWithoutItsFiles)
{
    GameFlowData flow;
    SetGameFlowData(&flow);
    PlainState state;
    state.Init();
    // Kept so that the test can show that ClosePack puts this same reader back.
    const RwTextureCallBackRead engineReader = RwTextureGetReadFunction();
    // No index at all.
    EXPECT_EQ(state.OpenPack(), nullptr);
    // The state becomes the owner even when no pack was found, so ClosePack and FreeTextures are
    // called just as after a successful OpenPack.
    EXPECT_EQ(GetPackOwner(), &state);
    state.ClosePack();
    EXPECT_EQ(RwTextureGetReadFunction(), engineReader);
    EXPECT_EQ(GetPackProgressHook(), nullptr);
    state.FreeTextures();
    SetGameFlowData(nullptr);
    ResetLoadingHooks();
}

TEST_F(StateTextures, TheLoadingOverlayShowsItsPictureFromItsLanguagesPack)
{
    // 5 March, character 2, variant 0: pack 170102, picture "Load_B2".
    databuilder::PackContents pack;
    // The key as a plain number: 17 for the overlay, 01 for variant 0 and 02 for the character.
    pack.key = 170102;
    pack.packNumber = 2;
    pack.commonDictionary = databuilder::ImageDictionaryBytes({{"Frame", 1, 1, {}}});
    // The two pictures differ in size, 2 and 1 pixels wide, so the width checked below tells which
    // was really loaded.
    pack.languageDictionaries[0] =
        databuilder::ImageDictionaryBytes({{"Load_B2", 2, 2, {}}, {"Load_B1", 1, 1, {}}});
    std::string error;
    ASSERT_TRUE(databuilder::WritePackSet(".", {pack}, error)) << error;

    GameFlowData flow;
    flow.selectedCharacter = 2;
    SetGameFlowData(&flow);
    Screens screens;
    SetStateScreens(&screens);
    SetDateTheme(1);
    SetLoadingVariant(0);
    // Taken before the overlay is made, as loading from a pack replaces the reader for a time.
    const RwTextureCallBackRead engineReader = RwTextureGetReadFunction();
    InstallGameStateFactory();

    // Unlike MakeSubState, this also initialises and enters the overlay and makes it current, so
    // the picture is loaded when it returns.
    SubState* overlay = CreateSubState(SubStateId::Loading);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(GetCurrentSubState(), overlay);
    EXPECT_STREQ(overlay->name, "LOAD1B");
    auto* loading = static_cast<LoadingSubState*>(overlay);
    ASSERT_NE(loading->texture, nullptr);
    EXPECT_STREQ(RwTextureGetName(loading->texture), "Load_B2");
    EXPECT_EQ(RwTextureGetRaster(loading->texture)->width, 2);
    EXPECT_NE(overlay->commonDictionary, nullptr);
    EXPECT_NE(overlay->languageDictionary, nullptr);
    // The pack is closed again and the engine's own reader back.
    EXPECT_EQ(RwTextureGetReadFunction(), engineReader);
    EXPECT_EQ(GetPackProgressHook(), nullptr);
    // The dictionaries stay in memory with the overlay, but the shared reader has to be free for
    // the next pack.
    EXPECT_FALSE(VpkReader::Instance().IsBegun());
    EXPECT_EQ(overlay->Draw(0.016f), 1);

    // Has to come before the factory is taken away, and it gives up the pack's ownership as well
    // as the overlay.
    DestroySubState(overlay);
    EXPECT_EQ(GetPackOwner(), nullptr);
    EXPECT_EQ(GetCurrentSubState(), nullptr);
    SetGameStateFactory(nullptr);
    SetStateScreens(nullptr);
    SetGameFlowData(nullptr);
    SetLoadingVariant(1);
    ResetLoadingHooks();
}

TEST_F(StateTextures, AMenuStateKeepsItsPackTexturesUntilItLeaves)
{
    databuilder::PackContents pack;
    // State id 5 followed by four zeros. It is written without the leading zero of "050000", which
    // would make the literal octal.
    pack.key = 50000; // the stage selection
    pack.packNumber = 1;
    pack.commonDictionary = databuilder::ImageDictionaryBytes({{"SelStage", 1, 1, {}}});
    std::string error;
    ASSERT_TRUE(databuilder::WritePackSet(".", {pack}, error)) << error;
    GameFlowData flow;
    SetGameFlowData(&flow);
    Screens screens;
    SetStateScreens(&screens);

    std::unique_ptr<GameState> state(MakeGameState(StateId::SelStage));
    state->Init();
    state->Enter();
    EXPECT_EQ(screens.calls, std::vector<std::string>{"build 5"});
    ASSERT_NE(state->commonDictionary, nullptr);
    EXPECT_EQ(GetPackOwner(), state.get());
    // A screen finds the pack's picture after the pack closed.
    RwTexture* picture = RwTextureRead("SelStage", nullptr);
    ASSERT_NE(picture, nullptr);
    // What no dictionary holds is not read from a file while none is open.
    EXPECT_EQ(RwTextureRead("Nowhere", nullptr), nullptr);
    RwTextureDestroy(picture);
    state->Leave();
    EXPECT_EQ(screens.calls, (std::vector<std::string>{"build 5", "free"}));
    EXPECT_EQ(state->commonDictionary, nullptr);
    EXPECT_EQ(GetPackOwner(), nullptr);
    SetStateScreens(nullptr);
    SetGameFlowData(nullptr);
    ResetLoadingHooks();
}

// A stage with nothing but two lights, which is all the fail overlay asks of it here.
struct StageWithLights : StageWorldDouble
{
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    RpLight* GetStageLight(RwInt32 index) override
    {
        // The two light types name the same object, so the pointer is passed on as it is. The
        // index has to be 0 or 1.
        return reinterpret_cast<RpLight*>(lights[index]);
    }
    RwLight* lights[2] = {};
};

struct Pulse : StageLightPulse
{
    void SetActive(RwInt32 on) override { active = on; }
    // Starts at 1, so that the overlay switching it off can be seen.
    RwInt32 active = 1;
};

TEST_F(StateTextures, TheFailOverlayTakesTheStageLightsBackWhenItLeaves)
{
    Framework framework;
    SetFramework(&framework);
    ASSERT_EQ(framework.CreateMainCamera(), 1);
    framework.CreateWorld();
    // A bounding box gives its upper corner first and its lower corner second.
    RwBBox box{{100, 100, 100}, {-100, -100, -100}};
    RwWorld* stageWorld = RwWorldCreate(&box);
    StageWithLights stage;
    stage.lights[0] = RwLightCreate(rwLIGHTAMBIENT);
    stage.lights[1] = RwLightCreate(rwLIGHTAMBIENT);
    // Lights and camera begin in the stage's world, as during play, so the overlay has to take
    // them out of it before it adds them to the framework's.
    RwWorldAddLight(stageWorld, stage.lights[0]);
    RwWorldAddLight(stageWorld, stage.lights[1]);
    RwWorldAddCamera(stageWorld, framework.mainCamera);
    SetStageWorld(&stage);
    Pulse pulse;
    SetStageLightPulse(&pulse);

    std::unique_ptr<SubState> made(MakeSubState(SubStateId::Fail));
    // A plain view of the object that made owns, needed for the members SubState does not have.
    auto* fail = static_cast<FailSubState*>(made.get());
    fail->Init();
    fail->Enter();
    fail->MoveViewToFrameworkWorld();
    // The pulse is stopped, so that it does not change the lights while the overlay uses them.
    EXPECT_EQ(pulse.active, 0);
    EXPECT_EQ(fail->viewMoved, 1u);
    EXPECT_EQ(RwCameraGetWorld(framework.mainCamera), framework.world);
    EXPECT_EQ(RwLightGetWorld(stage.lights[0]), framework.world);
    // The overlay also sets the lights to its own half brightness.
    EXPECT_FLOAT_EQ(stage.lights[1]->color.red, 0.5f);
    fail->Leave();
    // The framework's world holds no stage light afterwards, nor the camera.
    EXPECT_EQ(RwLightGetWorld(stage.lights[0]), nullptr);
    EXPECT_EQ(RwLightGetWorld(stage.lights[1]), nullptr);
    // Leave takes the camera out but does not put it back into the stage's world, so whoever shows
    // the stage next has to add it there.
    EXPECT_EQ(RwCameraGetWorld(framework.mainCamera), nullptr);

    SetStageLightPulse(nullptr);
    SetStageWorld(nullptr);
    // The lights are in no world by now, so they can be destroyed ahead of the stage's world.
    RwLightDestroy(stage.lights[0]);
    RwLightDestroy(stage.lights[1]);
    RwWorldDestroy(stageWorld);
    framework.DestroyMainCamera();
    framework.DestroyWorld();
    SetFramework(nullptr);
    ResetLoadingHooks();
}

TEST_F(StateTextures, CameraMovesAndTheBlankRasterNothingCalls)
{
    RwCamera* camera = CreateCamera(64, 48, 0, 0.5f, 4.0f / 3.0f);
    ASSERT_NE(camera, nullptr);
    RwFrame* frame = RwCameraGetFrame(camera);
    const RwV3d yAxis{0, 1, 0};
    RwFrameRotate(frame, &yAxis, 90.0f, rwCOMBINEREPLACE); // at points along x (or -x)
    const RwV3d forward{0, 0, 10};
    // Moves along the camera's own axes: after the quarter turn its forward axis lies along x, so
    // 10 units forward change x and leave z at 0.
    CameraTranslateLocal(camera, &forward);
    const RwMatrix* m = RwFrameGetMatrix(frame);
    // Compared without the sign, since the test does not depend on which way the quarter turn
    // goes.
    EXPECT_NEAR(std::fabs(m->pos.x), 10.0f, 1e-4f);
    EXPECT_NEAR(m->pos.z, 0.0f, 1e-4f);
    // A half turn about the up vector through the origin puts it opposite.
    const RwV3d origin{0, 0, 0};
    // Copied, because m points at the frame's live matrix, which the next turn changes.
    const float before = m->pos.x;
    CameraRotateAboutUp(camera, &origin, 180.0f);
    EXPECT_NEAR(RwFrameGetMatrix(frame)->pos.x, -before, 1e-3f);
    // About its own position it only turns.
    CameraRotateAboutAt(camera, nullptr, 30.0f);
    EXPECT_NEAR(RwFrameGetMatrix(frame)->pos.x, -before, 1e-3f);
    // A quarter turn about the rolled right vector tips the level view
    // toward the rolled up vector, whose height is cos 30.
    CameraRotateAboutRight(camera, nullptr, 90.0f);
    // Without a pivot the camera turns about its own position, so x must not move. The view's
    // height is then cos 30, about 0.866.
    EXPECT_NEAR(RwFrameGetMatrix(frame)->pos.x, -before, 1e-3f);
    EXPECT_NEAR(std::fabs(RwFrameGetMatrix(frame)->at.y), std::cos(30.0f * 3.14159265f / 180.0f),
                1e-3f);
    DestroyCamera(camera);

    // The framework's current camera: its rasters freed and made again at
    // the screen's size; a new current camera destroys the one before.
    Framework framework;
    RwCamera* current = CreateCamera(64, 48, 1, 0.5f, 4.0f / 3.0f);
    ASSERT_NE(current, nullptr);
    framework.SetCamera(current);
    // Freeing the rasters also clears the camera's pointers to them, so nothing is left pointing
    // at freed memory.
    framework.DestroyCameraRasters();
    EXPECT_EQ(RwCameraGetRaster(current), nullptr);
    EXPECT_EQ(RwCameraGetZRaster(current), nullptr);
    framework.RecreateCameraRasters();
    ASSERT_NE(RwCameraGetRaster(current), nullptr);
    ASSERT_NE(RwCameraGetZRaster(current), nullptr);
    // The camera was made with 64 by 48, so 640 by 480 shows that the new rasters follow the
    // screen and not the old size.
    EXPECT_EQ(RwCameraGetRaster(current)->width, 640);
    EXPECT_EQ(RwCameraGetRaster(current)->height, 480);
    EXPECT_EQ(RwCameraGetZRaster(current)->width, 640);
    // Destroys the current camera, so the test must not destroy it again.
    framework.SetCamera(nullptr);

    RwRaster* blank = CreateBlankRaster();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->width, 16);
    EXPECT_EQ(blank->height, 16);
    // The raster belongs to the caller.
    RwRasterDestroy(blank);
}

// An overlay that records the clock's time at each of its pictures.
struct PictureCounter : GameState
{
    void Init() override { InitFields(SubStateId::Loading, "LOADCOUNT"); }
    void Term() override {}
    void Enter() override {}
    void Leave() override {}
    void Render() override {}
    int Update(float) override { return 1; }
    // Stands in for the drawing of the picture: it notes the time and draws nothing.
    int Draw(float) override
    {
        times.push_back(fakeNow);
        return 1;
    }
    std::vector<DWORD> times;
};

// The four functions make and free a state, then make and free an overlay. Every overlay asked for
// is a new PictureCounter, whatever the id, and no game state can be made.
const GameStateFactory pictureCounterFactory = {
    [](std::int32_t) -> GameState* { return nullptr; }, [](GameState* state) { delete state; },
    [](std::int32_t) -> SubState* { return new PictureCounter; },
    [](SubState* state) { delete state; }};

TEST_F(StateTextures, TheLoadingPictureIsDrawnAtMostOnceAFrameAndAgainUnderEachClock)
{
    Framework framework;
    SetFramework(&framework);
    // The clock is rendered only when there is a camera, and this test needs it rendered over the
    // picture.
    ASSERT_EQ(framework.CreateMainCamera(), 1);
    Screens screens;
    SetStateScreens(&screens);
    SetFrameClockSource(fakeClock);
    SetGameStateFactory(&pictureCounterFactory);
    ResetLoadingHooks();
    auto* first = static_cast<PictureCounter*>(CreateSubState(SubStateId::Loading));
    ASSERT_NE(first, nullptr);

    // Many steps within one millisecond: the first draws, the rest do not.
    fakeNow = 20000;
    for (int i = 0; i < 500; ++i)
        LoadingFrame();
    // 500 steps at time 20000 leave one entry: the first step draws without waiting for an
    // interval.
    EXPECT_EQ(first->times, std::vector<DWORD>{20000});

    // Steps of 1 ms for 0.3 s (the clock not due yet): a picture every
    // frame interval, never sooner and never later.
    for (int i = 0; i < 300; ++i)
    {
        ++fakeNow;
        LoadingFrame();
    }
    ASSERT_EQ(screens.clockRenders, 0);
    // One picture from before the loop and one for each whole period within the 300 ms; the
    // division drops the part period at the end.
    ASSERT_EQ(first->times.size(), 1u + 300 / kLoadingOverlayPeriodMs);
    for (std::size_t i = 1; i < first->times.size(); ++i)
        EXPECT_EQ(first->times[i] - first->times[i - 1], kLoadingOverlayPeriodMs) << i;

    // Once the clock was shown over the picture, the next step draws it
    // again at once, so that the next clock is not drawn over the last one.
    while (screens.clockRenders == 0)
    {
        ++fakeNow;
        LoadingFrame();
    }
    // The count is taken right after the clock was shown, so the next step has to add exactly one,
    // though only 1 ms has passed.
    std::size_t drawn = first->times.size();
    ++fakeNow;
    LoadingFrame();
    EXPECT_EQ(first->times.size(), drawn + 1);
    LoadingFrame();
    // The extra picture is drawn once: a second step in the same millisecond adds nothing.
    EXPECT_EQ(first->times.size(), drawn + 1);
    // The stage's own clock step too (its first call only starts its timer).
    TickLoadingClock();
    // 500 ms is more than the 400 ms between clocks, so the second tick is sure to render.
    fakeNow += 500;
    TickLoadingClock();
    ASSERT_EQ(screens.clockRenders, 2);
    drawn = first->times.size();
    LoadingFrame();
    EXPECT_EQ(first->times.size(), drawn + 1);

    // A clock that went back does not hold the picture back (the step
    // before it draws under the clock the last step showed).
    ++fakeNow;
    LoadingFrame();
    drawn = first->times.size();
    ++fakeNow;
    LoadingFrame();
    // First makes sure that 1 ms alone brings no new picture, so that the one after the jump is
    // due to the jump.
    ASSERT_EQ(first->times.size(), drawn);
    fakeNow -= 1000;
    LoadingFrame();
    EXPECT_EQ(first->times.size(), drawn + 1);

    // Another overlay draws at its first step.
    auto* second = static_cast<PictureCounter*>(CreateSubState(SubStateId::Loading));
    ASSERT_NE(second, nullptr);
    LoadingFrame();
    // The first overlay was drawn in this same millisecond, so the waiting time does not carry
    // over to a new overlay.
    EXPECT_EQ(second->times, std::vector<DWORD>{fakeNow});

    // The second overlay is the current one and goes first, then the first, whose pointer the test
    // has kept.
    DestroySubState(second);
    DestroySubState(first);
    SetGameStateFactory(nullptr);
    ResetLoadingHooks();
    SetFrameClockSource(nullptr);
    SetStateScreens(nullptr);
    framework.DestroyMainCamera();
    SetFramework(nullptr);
}

// --- Start-up and shutdown --------------------------------------------------------------

std::vector<std::string> steps;

// Used both as the start-up trace and by the object makers, so both write into one list and their
// order against each other can be checked.
void record(const char* step)
{
    steps.emplace_back(step);
}

// Keeps only the size of the font data, enough to tell which file it was made from, and counts the
// cache clearings.
struct FontDouble : FrameworkFont
{
    explicit FontDouble(std::size_t size) : size(size) {}
    void ClearGlyphCache() override { ++clears; }
    std::size_t size;
    int clears = 0;
};

int fontsMade = 0;
// Raised by makeFont and lowered by the destructor, so a value other than 0 at the end means that
// a font was not freed.
int fontsLive = 0;
struct CountedFont : FontDouble
{
    using FontDouble::FontDouble;
    ~CountedFont() override { --fontsLive; }
};

FrameworkFont* makeFont(const std::uint8_t*, std::size_t size)
{
    ++fontsMade;
    ++fontsLive;
    return new CountedFont(size);
}

// Names beginning with a plus record the making of an object and those with a minus its release.
// Publishing with a null large font counts as taking the fonts back.
const GameObjectMakers recordingMakers = {
    [] { record("+collision registry object"); },
    [] { record("-collision registry object"); },
    [] { record("+ui manager object"); },
    [] { record("-ui manager object"); },
    makeFont,
    [](FrameworkFont* large, FrameworkFont*)
    { record(large != nullptr ? "+fonts published" : "-fonts published"); },
    nullptr,
    nullptr};

class StartUp : public PackFolder
{
protected:
    void SetUp() override
    {
        PackFolder::SetUp();
        // The steps and the font counts are global and would otherwise carry over from the test
        // before.
        steps.clear();
        fontsMade = fontsLive = 0;
        SetFramework(&framework);
        SetGameObjectMakers(&recordingMakers);
        SetStartupTrace(record);
        InstallGameStateFactory();
    }
    void TearDown() override
    {
        SetGameStateFactory(nullptr);
        SetStartupTrace(nullptr);
        SetGameObjectMakers(nullptr);
        SetFramework(nullptr);
        ResetLoadingHooks();
        PackFolder::TearDown();
    }
    void writeFonts()
    {
        // The contents are no real fonts: their lengths, 16 and 5 bytes, are what the test looks
        // for later.
        writeText("FONT_EUR/ALL.VBF", "large font bytes");
        writeText("FONT_EUR/ALL_S.VBF", "small");
    }
    Framework framework;
};

TEST_F(StartUp, ObjectsAreMadeAndReleasedInTheirOrder)
{
    writeFonts();
    ASSERT_EQ(framework.StartGame(), 1);
    // Entries with a plus come from the makers and the rest from the trace. Each object is made
    // just before its own step is reported, and the fonts come last, after the logo has been
    // requested.
    const std::vector<std::string> made = {
        "language",         "main camera", "game flow data",   "cull mode",
        "progress record",  "options",     "save manager",     "timer period",
        "pack reader",      "pads",        "sound manager",    "movies",
        "scene switcher",   "+collision registry object",     "collision registry",
        "world",            "+ui manager object",             "ui manager",
        "logo requested",   "no screen",   "+fonts published", "fonts"};
    EXPECT_EQ(steps, made);
    EXPECT_NE(framework.mainCamera, nullptr);
    EXPECT_EQ(framework.GetCamera(), framework.mainCamera);
    EXPECT_NE(framework.world, nullptr);
    EXPECT_NE(GetProgressLink(), nullptr);
    EXPECT_NE(GetAudioPlayer(), nullptr);
    EXPECT_NE(GetMovieService(), nullptr);
    ASSERT_NE(GetPadService(), nullptr);
    // The pad service forwards to the pad manager: edges and the pause of
    // vibration.
    ASSERT_NE(framework.padManager, nullptr);
    // Written straight into the manager, so that reading it through the service shows that both
    // use the same data.
    framework.padManager->edges[3] = 0x40;
    EXPECT_EQ(GetPadService()->GetEdge(3), 0x40u);
    GetPadService()->ClearEdge(3);
    EXPECT_EQ(framework.padManager->edges[3], 0u);
    GetPadService()->EnableVibration(true);
    GetPadService()->PauseVibration();
    EXPECT_NE(framework.padManager->vibrationPaused, 0);
    GetPadService()->ResumeVibration();
    EXPECT_EQ(framework.padManager->vibrationPaused, 0);
    ASSERT_NE(framework.largeFont, nullptr);
    // The sizes show that the large and the small font were not exchanged.
    EXPECT_EQ(static_cast<FontDouble*>(framework.largeFont)->size, 16u);
    EXPECT_EQ(static_cast<FontDouble*>(framework.smallFont)->size, 5u);

    // No state until the first frame, which makes the logo.
    EXPECT_EQ(GetCurrentGameState(), nullptr);
    EXPECT_EQ(GetSceneSwitcher()->requestedStateId, 22);
    // StartGame only leaves a request for state 22; the switcher's first frame carries it out.
    GetSceneSwitcher()->Frame(0.016f);
    EXPECT_EQ(GetCurrentStateId(), 22);

    steps.clear();
    ASSERT_EQ(framework.EndGame(), 1);
    // This is not simply the start-up order reversed: the scene switcher goes first, while the
    // main camera, made second, goes near the end.
    const std::vector<std::string> released = {
        "release scene switcher",   "release game flow data",  "-fonts published",
        "release fonts",            "release timer period",    "-collision registry object",
        "release collision registry", "release movies",        "release save manager",
        "release progress record",  "release options",         "-ui manager object",
        "release ui manager",       "release pack reader",     "release pads",
        "release main camera",      "release sound manager"};
    EXPECT_EQ(steps, released);
    EXPECT_EQ(fontsLive, 0);
    EXPECT_EQ(GetSceneSwitcher(), nullptr);
    EXPECT_EQ(GetGameFlowData(), nullptr);
    EXPECT_EQ(GetAudioPlayer(), nullptr);
    EXPECT_EQ(GetMovieControl(), nullptr);
    EXPECT_EQ(GetPadService(), nullptr);
    EXPECT_EQ(GetProgressRecord(), nullptr);
    // Besides the order, the global pointers and the framework's own have to be empty, so that
    // nothing can reach a released object.
    EXPECT_EQ(framework.mainCamera, nullptr);
    EXPECT_EQ(framework.world, nullptr);
}

TEST_F(StartUp, ALanguageChangeReloadsBothFontsAndFreesTheOldOnes)
{
    writeFonts();
    ASSERT_EQ(framework.LoadFonts(0), 1);
    FrameworkFont* first = framework.largeFont;
    ASSERT_EQ(framework.LoadFonts(0), 1);
    // The counts show the reload: four made and two living means the first pair was freed.
    // Pointers would not do, as a new font may be given the address of an old one.
    EXPECT_EQ(fontsMade, 4);
    EXPECT_EQ(fontsLive, 2);
    EXPECT_NE(framework.largeFont, nullptr);
    (void)first;
    framework.ClearGlyphCaches();
    EXPECT_EQ(static_cast<FontDouble*>(framework.smallFont)->clears, 1);
    framework.FreeFonts();
    EXPECT_EQ(fontsLive, 0);
    EXPECT_EQ(framework.largeFont, nullptr);
}

TEST_F(StartUp, AMissingFontStopsStartUpNamingTheFile)
{
    // The large font is there and the small one missing, so start-up fails halfway through the
    // fonts.
    writeText("FONT_EUR/ALL.VBF", "large only");
    EXPECT_EQ(framework.StartGame(), 0);
    // The message gives the path with a backslash, as the framework builds it, though the test
    // writes its files with a slash.
    EXPECT_NE(std::string(GetStartupError()).find("FONT_EUR\\ALL_S.VBF"), std::string::npos)
        << GetStartupError();
    // The large font, if already made, must be freed again when the small one fails.
    EXPECT_EQ(fontsLive, 0);
    // EndGame has to work after a start-up that broke off and still release what had been made by
    // then.
    EXPECT_EQ(framework.EndGame(), 1);
    EXPECT_EQ(GetSceneSwitcher(), nullptr);
}
} // namespace
}  // namespace gamestates_test
