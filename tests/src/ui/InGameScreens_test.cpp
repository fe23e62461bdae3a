#include "src/ui/InGameScreens.h"

#include "src/framework/StateServices.h"
#include "src/ui/MessageWindows.h"
#include "src/ui/PauseScreen.h"
#include "tests/src/ui/uimanagerfixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace ingamescreens_test {

using namespace uimtest;

namespace
{
// A screen of another subsystem, standing in while it is registered.
struct StandInScreen : UIScreen
{
};

// Registers an empty screen under each id and removes it again at the end of the scope, so that
// later tests find those screens not built. The destructor leaves no maker at all rather than the
// earlier one, so it suits only ids that nothing else has registered.
struct StandIns
{
    std::vector<std::uint16_t> ids;
    StandIns(std::initializer_list<std::uint16_t> list) : ids(list)
    {
        for (std::uint16_t id : ids)
            RegisterUIScreenMaker(id, [] { return static_cast<UIScreen*>(new StandInScreen); });
    }
    ~StandIns()
    {
        for (std::uint16_t id : ids)
            RegisterUIScreenMaker(id, nullptr);
    }
};

class InGameScreensTest : public UIManagerFixture
{
protected:
    // Frames until a pending switch has completed.
    void settle()
    {
        // Three frames of 0.06 s at most, fewer if the switch completes sooner. A switch that
        // stays pending is not reported here; the caller's next check has to notice it.
        for (int i = 0; i < 3 && ui.IsSwitchPending() != 0; ++i)
            frame(0.06f);
    }
    // One press of a word on a fresh frame (released before and after).
    void tap(int word)
    {
        // The frame without buttons makes the next one a new press. Without it, two taps of the
        // same word in a row would look like one button held down.
        frame(0.016f);
        frame(0.016f, press(word));
    }
    // Gives null when the set holds no pause screen, so callers assert on the result before they
    // use it.
    PauseScreen* openPause()
    {
        ui.BuildScreenSet(4);
        ui.OpenPause();
        settle();
        return dynamic_cast<PauseScreen*>(ui.GetScreen(UIScreenId::Pause));
    }
};
} // namespace

TEST_F(InGameScreensTest, PauseCursorSkipsTheHiddenEntries)
{
    PauseScreen* pause = openPause();
    ASSERT_NE(pause, nullptr);
    ASSERT_EQ(ui.GetCurrentScreenId(), UIScreenId::Pause);
    std::vector<int> down;
    for (int i = 0; i < 5; ++i)
    {
        tap(kPadDown);
        down.push_back(pause->GetCursor());
    }
    // Entry 2 is hidden and stepped over, and the cursor does not wrap: the fifth press stays on
    // 5. On the way up it goes 4, 3, 1, 0 and stays there.
    EXPECT_EQ(down, (std::vector<int>{1, 3, 4, 5, 5}));
    std::vector<int> up;
    for (int i = 0; i < 5; ++i)
    {
        tap(kPadUp);
        up.push_back(pause->GetCursor());
    }
    EXPECT_EQ(up, (std::vector<int>{4, 3, 1, 0, 0}));
    EXPECT_TRUE(services.played(10007));
}

TEST_F(InGameScreensTest, HomeStagePauseVisitsResumeTitleAndQuit)
{
    // The stage number must be set before the menu is opened, as the home stage shows a different
    // choice of entries.
    stage.stage = 0;
    PauseScreen* pause = openPause();
    ASSERT_NE(pause, nullptr);
    std::vector<int> cursor;
    for (int i = 0; i < 3; ++i)
    {
        tap(kPadDown);
        cursor.push_back(pause->GetCursor());
    }
    for (int i = 0; i < 3; ++i)
    {
        tap(kPadUp);
        cursor.push_back(pause->GetCursor());
    }
    // Only 0, 3 and 5 can be reached here: down gives 3, 5 and stays on 5, then up gives 3, 0 and
    // stays on 0.
    EXPECT_EQ(cursor, (std::vector<int>{3, 5, 5, 3, 0, 0}));
    EXPECT_FALSE(pause->IsEntryShown(1));
    EXPECT_TRUE(pause->IsEntryShown(5));
}

TEST_F(InGameScreensTest, PauseQuestionStartsOnNoAndYesLeavesForTheTitle)
{
    // The title needs a registered screen, because a menu entry whose screen is not built leads
    // nowhere. It is registered before the pause opens and stays so to the end of the test.
    const StandIns title{UIScreenId::Title};
    PauseScreen* pause = openPause();
    ASSERT_NE(pause, nullptr);
    tap(kPadDown);
    tap(kPadDown); // entry 3, back to the title
    tap(kUIDecideWord);
    ASSERT_EQ(pause->IsQuestionOpen(), 1);
    // 0 is No. The question opens on it, so pressing decide twice in a row cannot leave the game
    // by accident.
    EXPECT_EQ(pause->GetAnswer(), 0);
    // Cancel returns to the menu with the cursor where it was.
    tap(kUICancelWord);
    EXPECT_EQ(pause->IsQuestionOpen(), 0);
    EXPECT_EQ(pause->GetCursor(), 3);
    EXPECT_TRUE(services.played(10003));
    // No closes the question too.
    tap(kUIDecideWord);
    tap(kUIDecideWord);
    EXPECT_EQ(pause->IsQuestionOpen(), 0);
    // Left, then decide: the title state and screen 9 are requested.
    tap(kUIDecideWord);
    tap(kPadLeft);
    EXPECT_EQ(pause->GetAnswer(), 1);
    tap(kUIDecideWord);
    EXPECT_EQ(switcher->requestedStateId, 2);
    EXPECT_EQ(ui.GetRequestedScreenId(), UIScreenId::Title);
    // Leaving the stage stops the pad's vibration, and does so just once.
    EXPECT_EQ(pads.vibrationStops, 1);
}

TEST_F(InGameScreensTest, ResumeClosesThePauseAndMissionsReturnToIt)
{
    PauseScreen* pause = openPause();
    ASSERT_NE(pause, nullptr);
    tap(kPadDown); // missions
    tap(kUIDecideWord);
    settle();
    ASSERT_EQ(ui.GetCurrentScreenId(), UIScreenId::Mission);
    tap(kUICancelWord);
    settle();
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::Pause);
    // Coming back from the missions finds the decide timer at zero, so the menu can take the next
    // press.
    EXPECT_EQ(pause->GetDecideTimer(), 0.0f);
    tap(kPadUp);
    tap(kUIDecideWord); // resume
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    EXPECT_EQ(pause->GetCursor(), 0);
    // One pause and one resume in all: going to the missions and back neither lifts the pause nor
    // sets it a second time.
    EXPECT_EQ(services.paused, (std::vector<int>{1, 0}));
    // Key configuration from the pause menu is remembered.
    const StandIns keys{UIScreenId::KeyCfOpt};
    g_keyConfigFromPause = 0;
    openPause();
    // With entry 2 hidden, three presses lead through 1 and 3 to 4, the key configuration.
    for (int i = 0; i < 3; ++i)
        tap(kPadDown);
    tap(kUIDecideWord);
    EXPECT_EQ(g_keyConfigFromPause, 1);
    EXPECT_EQ(ui.GetRequestedScreenId(), UIScreenId::KeyCfOpt);
    // The flag is a global and outlives the test, so it is set back for whichever test runs next.
    g_keyConfigFromPause = 0;
}

TEST_F(InGameScreensTest, EventWindowClosesOnTheSecondPressAndQueuesItsEventOnce)
{
    ui.BuildScreenSet(4);
    // Message 3 with event 12, which the window is to hand on when it closes.
    ui.ShowMessage(3, 12);
    settle();
    ASSERT_EQ(ui.GetCurrentScreenId(), UIScreenId::MsgEvent);
    tap(kUIDecideWord); // completes the text
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::MsgEvent);
    EXPECT_TRUE(events.queued.empty());
    tap(kUIDecideWord);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{12});
    EXPECT_FLOAT_EQ(ui.GetDecideBlockTimer(), 0.5f);
    EXPECT_EQ(ui.GetMessageNumber(), 0);
    // With the window closed and the message number back at 0, further presses find nothing to
    // close and must not queue event 12 again.
    for (int i = 0; i < 5; ++i)
        tap(kUIDecideWord);
    EXPECT_EQ(events.queued.size(), 1u);
}

// The third window, built in the event window's place: it pages with the
// cancel button, not decide, and closes at the chain's end, where the
// manager's close hands the kept event on once.
TEST_F(InGameScreensTest, TheThirdWindowPagesWithCancelAndClosesAtTheChainsEnd)
{
    // The maker in use is kept so that it can be put back at the end; the registry is shared with
    // the other tests.
    const UIScreenMaker eventWindow = GetUIScreenMaker(UIScreenId::MsgEvent);
    RegisterUIScreenMaker(UIScreenId::MsgEvent, [] { return static_cast<UIScreen*>(new MsgZQ); });
    ui.BuildScreenSet(4);
    ASSERT_NE(dynamic_cast<MsgZQ*>(ui.GetScreen(UIScreenId::MsgEvent)), nullptr);
    ui.ShowMessage(3, 12);
    settle();
    ASSERT_EQ(ui.GetCurrentScreenId(), UIScreenId::MsgEvent);
    // Decide neither completes the text nor closes this window: after two presses message 3 is
    // still up.
    tap(kUIDecideWord);
    tap(kUIDecideWord);
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::MsgEvent);
    EXPECT_EQ(ui.GetMessageNumber(), 3);
    tap(kUICancelWord); // completes the text
    EXPECT_EQ(ui.GetMessageNumber(), 3);
    tap(kUICancelWord); // the chain ends
    settle();
    EXPECT_EQ(ui.GetMessageNumber(), 0);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{12});
    // The set holding the replacement window is freed before the usual maker returns, so the next
    // set built gets the event window again.
    ui.FreeScreenSet();
    RegisterUIScreenMaker(UIScreenId::MsgEvent, eventWindow);
}

TEST_F(InGameScreensTest, ConversationChangesSpeakerThenEndsByStage)
{
    const StandIns options{UIScreenId::OptionMenu};
    // The same talk is held twice: in stage 5 it simply closes, in stage 0 it goes on to the
    // options. Events and the requested sub-state are cleared each time, since the first round's
    // would otherwise count in the second.
    for (RwInt32 stageNumber : {5, 0})
    {
        stage.stage = stageNumber;
        events.queued.clear();
        switcher->requestedSubStateId = kNoRequest;
        ui.FreeScreenSet();
        ui.BuildScreenSet(stageNumber == 0 ? 3 : 4);
        ui.ShowMessage(1, 4);
        settle();
        auto* window = dynamic_cast<MsgNPC*>(ui.GetScreen(UIScreenId::MsgNPC));
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(ui.GetCurrentScreenId(), UIScreenId::MsgNPC);
        // Kind 101's portrait, scaled 0.85 about (94, 99).
        EXPECT_NEAR(window->GetPortrait().GetWidth(), 101 * 0.85f, 0.01f);
        EXPECT_NEAR(window->GetPortrait().GetX() + window->GetPortrait().GetWidth() / 2, 94, 0.01f);
        // Cleared so that the sound checked below can only come from turning the page, not from
        // opening the window.
        services.sounds.clear();
        tap(kUIDecideWord); // completes
        tap(kUIDecideWord); // next message, kind 105
        EXPECT_EQ(ui.GetMessageNumber(), 2);
        EXPECT_TRUE(services.played(10005));
        EXPECT_EQ(window->IsPaging(), 1);
        // The new speaker's portrait is 99 wide in place of 101, so 99 * 0.85 = 84.15 pixels shows
        // that the picture changed with the message.
        EXPECT_NEAR(window->GetPortrait().GetWidth(), 99 * 0.85f, 0.01f);
        tap(kUIDecideWord);
        tap(kUIDecideWord); // the chain ends
        // The event belongs to the whole chain: two messages were shown, yet 4 is queued once,
        // after the last.
        EXPECT_EQ(events.queued, std::vector<RwInt32>{4});
        if (stageNumber == 0)
        {
            EXPECT_EQ(switcher->requestedSubStateId, 13);
            EXPECT_EQ(ui.GetRequestedScreenId(), UIScreenId::OptionMenu);
            EXPECT_FLOAT_EQ(ui.GetDecideBlockTimer(), 0.3f);
        }
        else
        {
            EXPECT_EQ(switcher->requestedSubStateId, kNoRequest);
            EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
            EXPECT_FLOAT_EQ(ui.GetDecideBlockTimer(), 0.5f);
        }
    }
}

TEST_F(InGameScreensTest, PauseEntryOfAScreenNotBuiltLeavesTheMenuWorking)
{
    // Cleared first, so that finding 0 at the end means the failed entry did not set the flag.
    g_keyConfigFromPause = 0;
    PauseScreen* pause = openPause();
    ASSERT_NE(pause, nullptr);
    for (int i = 0; i < 3; ++i)
        tap(kPadDown);
    ASSERT_EQ(pause->GetCursor(), 4);
    tap(kUIDecideWord); // key configuration: nothing builds it yet
    // Plenty of time for a switch to happen, so that staying on the pause screen is the final
    // result and not just a delay.
    settle();
    frame(0.2f);
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::Pause);
    EXPECT_EQ(g_keyConfigFromPause, 0);
    // The menu still answers, and resuming gives the pad back to the game.
    tap(kPadUp);
    tap(kPadUp);
    tap(kPadUp);
    EXPECT_EQ(pause->GetCursor(), 0);
    tap(kUIDecideWord);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    EXPECT_EQ(services.paused, (std::vector<int>{1, 0}));
    // 40 frames of 0.016 s let 0.64 s pass after resuming before the press is sent. By then the
    // press must reach the game's copy of the pad.
    for (int i = 0; i < 40; ++i)
        frame(0.016f);
    frame(0.016f, press(kPadDown));
    EXPECT_EQ(framework->padCopy.words[kPadDown], 1);
}

TEST_F(InGameScreensTest, HomeTalkLeadingToAScreenNotBuiltJustCloses)
{
    // Message 2 (kind 105) leads to the options, which nothing builds yet.
    stage.stage = 0;
    // Remembered before the talk, so the check below shows that no overlay was requested rather
    // than comparing with a fixed number.
    const std::int32_t noOverlay = switcher->requestedSubStateId;
    ui.BuildScreenSet(3);
    ui.ShowMessage(2, 4);
    settle();
    ASSERT_EQ(ui.GetCurrentScreenId(), UIScreenId::MsgNPC);
    tap(kUIDecideWord); // completes
    tap(kUIDecideWord); // the chain ends
    settle();
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    EXPECT_EQ(switcher->requestedSubStateId, noOverlay);
    // The event is still handed on when the screen the talk leads to cannot be opened.
    EXPECT_EQ(events.queued, std::vector<RwInt32>{4});
    for (int i = 0; i < 40; ++i)
        frame(0.016f);
    frame(0.016f, press(kPadDown));
    EXPECT_EQ(framework->padCopy.words[kPadDown], 1);
}

TEST_F(InGameScreensTest, StageSelectPromptStaysHomeWhileTheStageSelectIsNotBuilt)
{
    stage.stage = 0;
    ui.BuildScreenSet(3);
    for (bool built : {false, true})
    {
        std::optional<StandIns> select;
        if (built) select.emplace(std::initializer_list<std::uint16_t>{UIScreenId::StageSelect});
        switcher->requestedStateId = kNoRequest;
        ui.ShowScreen(UIScreenId::GoStageSelect, -1, -1, 1);
        tap(kPadLeft); // the first choice: to the stage select
        tap(kUIDecideWord);
        settle();
        if (built)
        {
            EXPECT_EQ(switcher->requestedStateId, 5);
            EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::StageSelect);
            ui.ShowScreen(-1, -1, -1, 1);
        }
        else
        {
            EXPECT_EQ(switcher->requestedStateId, kNoRequest);
            EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
        }
    }
}

TEST_F(InGameScreensTest, PortraitsByKind)
{
    PortraitCell cell{};
    ASSERT_TRUE(PortraitOfKind(112, 0, cell));
    EXPECT_EQ(cell.cy, 84);
    // Kinds 469 and 470 have no fixed portrait: the second argument, the character, decides whose
    // is shown. With 122 the cell is that of kind 101, and with 100 it is that of kind 102.
    ASSERT_TRUE(PortraitOfKind(469, 122, cell));
    EXPECT_EQ(cell.w, 101); // as 101 for the home character
    ASSERT_TRUE(PortraitOfKind(470, 100, cell));
    EXPECT_EQ(cell.w, 91); // else as 102
    // A kind without a portrait gives false, so the cell may be used only after a true result.
    EXPECT_FALSE(PortraitOfKind(122, 0, cell));
    DecidePulse pulse;
    int frames = 0;
    while (pulse.growing != 0 && frames < 100)
    {
        pulse.Step();
        ++frames;
    }
    // 0.4 / 0.01 is 40 steps. One either way is allowed because adding 0.01 in floats does not
    // land exactly on 1.4.
    EXPECT_NEAR(frames, 40, 1); // 0.01 steps from 1.0 to 1.4
}

TEST_F(InGameScreensTest, PromptLeadsToTheStageSelectOrCloses)
{
    const StandIns select{UIScreenId::StageSelect};
    ui.BuildScreenSet(3);
    // Message 4 opens the prompt screen instead of one of the message windows.
    ui.ShowMessage(4, 0);
    settle();
    ASSERT_EQ(ui.GetCurrentScreenId(), UIScreenId::GoStageSelect);
    auto* prompt = dynamic_cast<GoStageSelectScreen*>(ui.GetScreen(UIScreenId::GoStageSelect));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->GetChoice(), 0);
    tap(kUICancelWord);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    // Opened again after the cancel, without a message this time. Left moves from choice 0, the
    // one it starts on, to 1, which leads to the stage select.
    ui.ShowScreen(UIScreenId::GoStageSelect, -1, -1, 1);
    tap(kPadLeft);
    EXPECT_EQ(prompt->GetChoice(), 1);
    tap(kUIDecideWord);
    EXPECT_EQ(switcher->requestedStateId, 5);
    EXPECT_EQ(ui.GetRequestedScreenId(), UIScreenId::StageSelect);
    EXPECT_FLOAT_EQ(ui.GetDecideBlockTimer(), 0.4f);
}

TEST_F(InGameScreensTest, StageClearRequestsTheVideoOnceInStageSixteen)
{
    stage.stage = 16;
    ui.BuildOverlayScreenSet(18);
    ui.ShowScreen(UIScreenId::StageClear, -1, -1, 1);
    auto* clear = dynamic_cast<StageClearScreen*>(ui.GetScreen(UIScreenId::StageClear));
    ASSERT_NE(clear, nullptr);
    // 7 * 0.25 = 1.75 s, with nothing requested yet. The eighth frame makes it 2 s and brings the
    // request.
    for (int i = 0; i < 7; ++i)
        frame(0.25f);
    EXPECT_EQ(switcher->requestedStateId, kNoState);
    frame(0.25f);
    EXPECT_EQ(switcher->requestedStateId, 24);
    EXPECT_STREQ(flow->movieName, "v1603");
    EXPECT_EQ(flow->goToRanking, 0u);
    // Emptied by hand, so that a repeated request on the next frame would show.
    switcher->requestedStateId = kNoRequest;
    frame(0.25f);
    EXPECT_EQ(switcher->requestedStateId, kNoRequest);
    ui.FreeOverlayScreenSet(18);
    // Elsewhere the ranking follows.
    stage.stage = 3;
    ui.BuildOverlayScreenSet(18);
    ui.ShowScreen(UIScreenId::StageClear, -1, -1, 1);
    // The same 2 s in stage 3 lead to state 10 rather than to the video's 24.
    for (int i = 0; i < 8; ++i)
        frame(0.25f);
    EXPECT_EQ(switcher->requestedStateId, 10);
}

TEST_F(InGameScreensTest, StageFailQuestionStartsOnNoAndRetriesTheStage)
{
    ui.BuildScreenSet(25);
    ui.ShowScreen(UIScreenId::StageFail, -1, -1, 1);
    auto* fail = dynamic_cast<StageFailScreen*>(ui.GetScreen(UIScreenId::StageFail));
    ASSERT_NE(fail, nullptr);
    // Showing the fail screen pauses the game by itself.
    EXPECT_EQ(services.paused, std::vector<int>{1});
    flow->stageNumber = 5;
    tap(kUIDecideWord);
    ASSERT_EQ(fail->IsQuestionOpen(), 1);
    // The question starts on No, so Left is needed before decide means Yes. Entry 0 then starts
    // the same stage again, with its number still 5.
    tap(kPadLeft);
    tap(kUIDecideWord);
    EXPECT_EQ(switcher->requestedStateId, 4);
    EXPECT_EQ(flow->stageNumber, 5);
    EXPECT_GE(pads.vibrationStops, 1);
    ui.Render();
}

TEST_F(InGameScreensTest, StageFailGoesHomeThroughTheGameStatesOwnStageEntry)
{
    // The game states reach the open screen through their screens seam; the
    // fail screen's way home must be theirs, not a copy of it.
    struct Screens : StateScreens
    {
        std::vector<std::int32_t> shown;
        void BuildScreenSet(std::int32_t) override {}
        void FreeScreenSet() override {}
        void BuildOverlayScreenSet(std::int32_t) override {}
        void FreeOverlayScreenSet(std::int32_t) override {}
        // The only call these screens record, since the way home is recognised by what it asks to
        // be shown.
        void ShowScreen(std::int32_t screen, std::int32_t, std::int32_t, std::int32_t) override
        {
            shown.push_back(screen);
        }
        void Update(float) override {}
        void Render() override {}
        std::int32_t GetCurrentScreenId() override { return kNoScreen; }
        void UpdateLoadingClock(float) override {}
        void RenderLoadingClock() override {}
    } screens;
    SetStateScreens(&screens);
    ui.BuildScreenSet(25);
    ui.ShowScreen(UIScreenId::StageFail, -1, -1, 1);
    // Set to 5 beforehand, so that the 0 expected at the end must have been written on the way
    // home.
    flow->stageNumber = 5;
    tap(kPadDown); // entry 1: home
    tap(kUIDecideWord);
    tap(kPadLeft);
    tap(kUIDecideWord);
    // Home is the home stage, not stage 1 started again as a new game's.
    EXPECT_EQ(switcher->requestedStateId, 3);
    EXPECT_EQ(flow->stageNumber, 0);
    // One call with -1, which closes the open screen, must have arrived through the installed
    // screens object.
    EXPECT_EQ(screens.shown, std::vector<std::int32_t>{-1});
    // The object is a local of this test, so the pointer to it has to be cleared before it goes
    // out of scope.
    SetStateScreens(nullptr);
}
}  // namespace ingamescreens_test
