/*
 * Drives the UI manager frame by frame with made-up pad input and checks which screen is open,
 * which switch is pending, which events were queued and what the game still sees of the pad. A
 * typical test builds a numbered screen set, requests a screen and calls frame() until the switch
 * delay has passed. Probe screens come from makers registered per screen id and report through
 * static members, because the manager creates the instances. A maker has to be registered before
 * its set is built, and it stays registered until replaced.
 */
#include "src/ui/InGameHud.h"
#include "src/ui/InGameScreens.h"
#include "src/ui/MessageWindows.h"
#include "src/ui/PauseScreen.h"
#include "src/ui/textMsg.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"
#include "tests/src/ui/uimanagerfixture.h"
#include "tools/databuilder/vbfwriter.h"

#include <gtest/gtest.h>

namespace uimanager_test {

using namespace uimtest;

namespace
{
// A screen that counts what the manager calls on it.
struct ProbeScreen : UIScreen
{
    // Static, so a test can count calls without holding a pointer to the screen. Probes under
    // different ids add to the same counters, so the counts alone do not tell which screen was
    // called.
    static inline int inits = 0, updates = 0, renders = 0, opens = 0, leaves = 0, releases = 0;
    static void reset() { inits = updates = renders = opens = leaves = releases = 0; }
    void Init() override { ++inits; }
    void Release() override { ++releases; }
    std::int16_t Update(float) override
    {
        ++updates;
        // -1 keeps the screen open: DecideProbe returns it too and goes on being updated frame
        // after frame.
        return -1;
    }
    void Render() override { ++renders; }
    void OnOpen() override { ++opens; }
    void OnLeave() override { ++leaves; }
};

// What the open screen sees of the input during its update.
struct DecideProbe : UIScreen
{
    // Each update adds one entry, so the index is the frame number since opening. SetUp does not
    // empty these; a test that uses the probe clears them first.
    static inline std::vector<int> pressed, enter;
    std::int16_t Update(float) override
    {
        pressed.push_back(GetUIManager()->IsDecidePressed());
        enter.push_back(GetUIManager()->IsEnterPressed());
        return -1;
    }
};

UIScreen* makeProbe()
{
    return new ProbeScreen;
}

class UIManagerTest : public UIManagerFixture
{
protected:
    void SetUp() override
    {
        // The counters outlive a test; without this reset the exact counts expected below would
        // include earlier tests.
        ProbeScreen::reset();
        // Probes stand in for the message window 12 and the splash screen 20.
        RegisterUIScreenMaker(UIScreenId::MsgEvent, makeProbe);
        RegisterUIScreenMaker(UIScreenId::Splash, makeProbe);
        UIManagerFixture::SetUp();
    }
    void TearDown() override
    {
        UIManagerFixture::TearDown();
        // The base fixture goes down first, while the probe makers are still in place. The game's
        // makers are registered last; in the other order these nulls would wipe whatever maker
        // that call gives to the two ids.
        RegisterUIScreenMaker(UIScreenId::MsgEvent, nullptr);
        RegisterUIScreenMaker(UIScreenId::Splash, nullptr);
        RegisterInGameScreenMakers();
    }
};
} // namespace

TEST_F(UIManagerTest, SwitchCompletesStrictlyAfterTheDelayAndTheFirstRequestWins)
{
    ui.BuildScreenSet(10);
    ui.BuildScreenSet(4); // screen 12 is a probe too
    ASSERT_NE(ui.GetScreen(UIScreenId::MsgEvent), nullptr);
    // A last argument of 0 asks for a delayed switch, 1 for an immediate one. The first delayed
    // request stays in force: asking for 20 while 12 is pending changes nothing.
    ui.ShowScreen(UIScreenId::MsgEvent, -1, -1, 0);
    ui.ShowScreen(UIScreenId::Splash, -1, -1, 0);
    EXPECT_EQ(ui.GetRequestedScreenId(), UIScreenId::MsgEvent);
    // 0.05 + 0.05 equals 0.1 in single precision: not yet.
    frame(0.05f);
    frame(0.05f);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    frame(0.05f);
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::MsgEvent);
    EXPECT_EQ(ProbeScreen::opens, 1); // a message window is told it opens
    EXPECT_EQ(ui.IsSwitchPending(), 0);
    EXPECT_EQ(ui.GetRequestedScreenId(), kNoScreen);
}

TEST_F(UIManagerTest, ScreenIdsBeyondTheTableAreRefused)
{
    // -1 stands for no screen and is a valid request to close, so the negative id tried next is
    // -2.
    ui.ShowScreen(100, -1, -1, 0);
    ui.ShowScreen(-2, -1, -1, 1);
    ui.SetScreen(4000);
    EXPECT_EQ(ui.IsSwitchPending(), 0);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    EXPECT_EQ(RegisterUIScreenMaker(100, makeProbe), 0);
    // An empty slot of an id that has a maker is accepted: open, but neither
    // updated nor drawn.
    RegisterUIScreenMaker(50, makeProbe);
    ui.ShowScreen(50, -1, -1, 1);
    EXPECT_EQ(ui.GetCurrentScreenId(), 50);
    frame(0.016f);
    ui.Render();
    // Neither counter can be negative, so a sum of 0 proves that both are 0.
    EXPECT_EQ(ProbeScreen::updates + ProbeScreen::renders, 0);
    RegisterUIScreenMaker(50, nullptr);
}

TEST_F(UIManagerTest, ShowMessagePicksTheWindowByKindAndReplacesAPendingSwitch)
{
    ui.BuildScreenSet(3);
    ASSERT_NE(ui.GetTextBox(), nullptr);
    ASSERT_EQ(ui.GetTextBox()->GetMessageCount(), 5);
    struct Case
    {
        // Message numbers count from 1, the text box's current message from 0: number 3 ends up as
        // index 2.
        std::int16_t message;
        std::uint16_t screen;
    };
    const Case cases[] = {{1, UIScreenId::MsgNPC},
                          {3, UIScreenId::MsgEvent},
                          {4, UIScreenId::GoStageSelect},
                          {5, kNoScreen}};
    for (const Case& c : cases)
    {
        ui.ShowScreen(UIScreenId::Splash, -1, -1, 0);
        // BeginMessage(0) puts the current index at -1, which gives the prompt case a known value
        // to keep: number 4 still finds -1 afterwards, where number 3 finds 2.
        ui.GetTextBox()->BeginMessage(0);
        ui.ShowMessage(c.message, 9);
        EXPECT_EQ(ui.GetRequestedScreenId(), c.screen) << c.message;
        // Holds for message 5 as well, whose target is kNoScreen: the flag, not the id, tells
        // whether a switch is pending.
        EXPECT_EQ(ui.IsSwitchPending(), 1);
        EXPECT_EQ(ui.GetMessageNumber(), c.message);
        // The prompt leaves the text box alone.
        EXPECT_EQ(ui.GetTextBox()->GetCurrentMessage(), c.message == 4 ? -1 : c.message - 1);
        // This immediate close is the request that queues the event 9 kept by ShowMessage. It runs
        // once per case, hence the four entries at the end.
        ui.ShowScreen(-1, -1, -1, 1);
    }
    // Each kept event was queued by the request that followed it.
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{9, 9, 9, 9}));
}

TEST_F(UIManagerTest, ClosingAWindowThatNeedNotAnimateClosesAtOnceAndSwallowsDecide)
{
    ui.BuildScreenSet(4);
    ui.ShowScreen(UIScreenId::MsgEvent, -1, -1, 1);
    // No frame runs between this request and the check, so a close that waited for the switch
    // delay would fail here.
    ui.ShowScreen(-1, -1, -1, 0);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    EXPECT_EQ(ui.IsSwallowingDecide(), 1);
    // The held decide button does not reach the game until released.
    frame(0.016f, press(kUIDecideWord));
    EXPECT_EQ(framework->padCopy.words[kUIDecideWord], 0);
    // The value 2 marks the release and ends the swallowing; the press after it is the first one
    // the game gets to see.
    frame(0.016f, press(kUIDecideWord, 2));
    EXPECT_EQ(ui.IsSwallowingDecide(), 0);
    frame(0.016f, press(kUIDecideWord));
    EXPECT_EQ(framework->padCopy.words[kUIDecideWord], 1);
}

TEST_F(UIManagerTest, APendingSwitchOutlivesTheChangeOfScreenSet)
{
    // Freeing set 4 releases its probe 12 but keeps the request for 20. Set 10 then makes the
    // splash probe, which gives two Init calls against one Release.
    ui.BuildScreenSet(4);
    ui.ShowScreen(UIScreenId::Splash, -1, -1, 0);
    ui.FreeScreenSet();
    ui.BuildScreenSet(10);
    frame(0.06f);
    frame(0.06f);
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::Splash);
    EXPECT_EQ(ProbeScreen::inits, 2); // the set-4 probe (12) and the splash
    EXPECT_EQ(ProbeScreen::releases, 1);
    frame(0.016f);
    ui.Render();
    // Updates are checked loosely, since the frame that completes the switch may or may not update
    // the new screen as well. Drawing happens in Render, called once, so that count is exact.
    EXPECT_GE(ProbeScreen::updates, 1);
    EXPECT_EQ(ProbeScreen::renders, 1);
}

TEST_F(UIManagerTest, OverlaySetsFreeOnlyTheirOwnScreens)
{
    RegisterUIScreenMaker(UIScreenId::OptionMenu, makeProbe);
    RegisterUIScreenMaker(UIScreenId::KeyCfOpt, makeProbe);
    ui.BuildScreenSet(10);
    // The overlay is built on top of set 10: freeing 13 has to empty its own two slots and leave
    // the splash in place.
    ui.BuildOverlayScreenSet(13);
    EXPECT_NE(ui.GetScreen(UIScreenId::OptionMenu), nullptr);
    EXPECT_NE(ui.GetScreen(UIScreenId::KeyCfOpt), nullptr);
    ui.FreeOverlayScreenSet(13);
    EXPECT_EQ(ui.GetScreen(UIScreenId::OptionMenu), nullptr);
    EXPECT_EQ(ui.GetScreen(UIScreenId::KeyCfOpt), nullptr);
    EXPECT_NE(ui.GetScreen(UIScreenId::Splash), nullptr);
    RegisterUIScreenMaker(UIScreenId::OptionMenu, nullptr);
    RegisterUIScreenMaker(UIScreenId::KeyCfOpt, nullptr);
}

// A talk's end asks for the options overlay's screen in the frame its stage
// is left: the switch goes with the stage, so the next state's own first
// screen opens; and an overlay that is left closes its open screen.
TEST_F(UIManagerTest, AnOverlaysScreensCloseWhenItsStateIsLeft)
{
    RegisterUIScreenMaker(UIScreenId::OptionMenu, makeProbe);
    ui.BuildScreenSet(4);
    ui.ShowScreen(static_cast<std::int16_t>(UIScreenId::OptionMenu), -1, -1, 0);
    // Unlike a request for the splash, which outlives its set, one for the overlay's screen is
    // dropped here. Had it survived, it would win over the splash request below, because the first
    // request stays in force.
    ui.FreeScreenSet();
    EXPECT_EQ(ui.IsSwitchPending(), 0);
    ui.BuildScreenSet(10);
    ui.BuildOverlayScreenSet(13);
    ui.ShowScreen(UIScreenId::Splash, -1, -1, 0);
    frame(0.06f);
    frame(0.06f);
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::Splash);

    ui.ShowScreen(static_cast<std::int16_t>(UIScreenId::OptionMenu), -1, -1, 1);
    ASSERT_EQ(ui.GetCurrentScreenId(), UIScreenId::OptionMenu);
    ui.FreeOverlayScreenSet(13);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    // Another overlay's leave leaves a screen of the state alone.
    ui.ShowScreen(UIScreenId::Splash, -1, -1, 1);
    // Overlay 13 is already freed by now, so this also covers a second free with nothing left to
    // remove.
    ui.FreeOverlayScreenSet(13);
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::Splash);
    RegisterUIScreenMaker(UIScreenId::OptionMenu, nullptr);
}

TEST_F(UIManagerTest, PauseStopsTheSoundInPlayedStagesOnly)
{
    // Stage 5 is a played stage, stage 0 is not. Both play the pause sound and halt the vibration,
    // but the calls that pause and resume the sound come for stage 5 alone.
    for (RwInt32 stageNumber : {5, 0})
    {
        // The service record starts empty on each pass, but the pad record runs on, which is why
        // vibrationPauses is 1 on the first pass and 2 on the second.
        services = RecordingServices{};
        stage.stage = stageNumber;
        ui.FreeScreenSet();
        ui.BuildScreenSet(4);
        pads.edges[kUIPauseWord] = 1;
        frame(0.016f, press(kUIPauseWord));
        pads.edges[kUIPauseWord] = 0;
        EXPECT_TRUE(services.played(10020));
        // The service hears of the pause in the frame of the press, while the menu opens after the
        // delay, two frames later.
        EXPECT_EQ(services.paused, std::vector<int>{1});
        EXPECT_EQ(pads.vibrationPauses, stageNumber == 5 ? 1 : 2);
        frame(0.06f);
        frame(0.06f);
        ASSERT_EQ(ui.GetCurrentScreenId(), UIScreenId::Pause);
        EXPECT_EQ(services.pauses, stageNumber != 0 ? 1 : 0);
        // The game does not see the pad while the menu is open.
        frame(0.016f, press(kPadDown));
        EXPECT_EQ(framework->padCopy.words[kPadDown], 0);

        ui.ClosePause();
        EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
        if (stageNumber != 0)
        {
            EXPECT_GE(services.resumes, 1);
        }
        else
        {
            EXPECT_EQ(services.resumes, 0);
        }
        EXPECT_EQ(services.paused, (std::vector<int>{1, 0}));
        EXPECT_EQ(ui.IsSwallowingDecide(), 1);
    }
}

TEST_F(UIManagerTest, PauseOpensOnlyInTheStageStatesWithNothingOpen)
{
    ui.BuildScreenSet(4);
    FakeState::makeCurrent(5);
    // The pause edge stays raised for both halves, so a refusal cannot come from a missing press:
    // first state 5 blocks it, then, in state 4, the open mission screen does.
    pads.edges[kUIPauseWord] = 1;
    frame(0.016f);
    EXPECT_EQ(ui.IsSwitchPending(), 0);
    FakeState::makeCurrent(4);
    ui.ShowScreen(UIScreenId::Mission, -1, -1, 1);
    frame(0.016f);
    EXPECT_EQ(ui.IsSwitchPending(), 0);
    FakeState::makeCurrent(4);
}

TEST_F(UIManagerTest, DecideIsFreshForOneFrameAndHiddenFromTheGame)
{
    DecideProbe::pressed.clear();
    DecideProbe::enter.clear();
    RegisterUIScreenMaker(UIScreenId::Splash,
                          [] { return static_cast<UIScreen*>(new DecideProbe); });
    ui.BuildScreenSet(10);
    ui.ShowScreen(UIScreenId::Splash, -1, -1, 1);
    // Pressed, still held, released, idle. The press counts as fresh in the first frame alone, so
    // the probe records 1, 0, 0, 0, while the game's pad copy reads 0 throughout.
    const std::int32_t words[] = {1, 1, 2, 0};
    for (std::int32_t w : words)
    {
        frame(0.016f, press(kUIDecideWord, w));
        EXPECT_EQ(framework->padCopy.words[kUIDecideWord], 0);
    }
    EXPECT_EQ(DecideProbe::pressed, (std::vector<int>{1, 0, 0, 0}));
    // Enter stands in for decide on the keyboard.
    frame(0.016f, press(kUIEnterWord));
    frame(0.016f, press(kUIEnterWord));
    EXPECT_EQ(DecideProbe::pressed, (std::vector<int>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(DecideProbe::enter, (std::vector<int>{0, 0, 0, 0, 1, 0}));
}

TEST_F(UIManagerTest, StickRepeatFiresOnTheFirstFrameAndAfterEachThirdOfASecond)
{
    PadRecord stick{};
    // Positive Y is up. Frames of 0.125 s are exact in binary, so their sums have no rounding.
    // After the flag in frame 0, three frames add 0.375 s, the first sum past a third of a second,
    // and the flag is up again in frame 4, then in frame 8.
    stick.words[kPadLeftStickY] = 500;
    std::vector<int> flags;
    std::vector<int> menuUp;
    for (int i = 0; i < 9; ++i)
    {
        frame(0.125f, stick);
        flags.push_back(ui.GetStickFlag(kStickUp));
        menuUp.push_back(ui.IsMenuUp());
    }
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(menuUp, flags);
    EXPECT_EQ(ui.IsStickUp(), 1);
    // Letting go clears both directions; pushing down clears up.
    stick.words[kPadLeftStickY] = -500;
    frame(0.125f, stick);
    EXPECT_EQ(ui.GetStickFlag(kStickDown), 1);
    EXPECT_EQ(ui.GetStickFlag(kStickUp), 0);
    EXPECT_EQ(ui.GetStickTimer(kStickUp), 0.0f);
    EXPECT_EQ(ui.IsMenuDown(), 1);
}

TEST_F(UIManagerTest, HeldDirectionStepsOnThePressAndEveryThirdOfASecond)
{
    std::vector<int> steps;
    // Unlike the stick, a button gives no step in its first frame: 0.125 and 0.25 stay below 0.3,
    // 0.375 passes it in frame 2, and the reset timer passes it again in frame 5.
    for (int i = 0; i < 8; ++i)
    {
        frame(0.125f, press(kPadRight));
        steps.push_back(ui.IsMenuRight());
    }
    // The timer passes 0.3 s on the third frame and is 0 again on it.
    EXPECT_EQ(steps, (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0}));
    frame(0.125f, press(kPadRight, 2));
    EXPECT_EQ(ui.GetHoldTimer(kHoldRight), 0.0f);
    // Up wins over down when both are held; left is ignored while right is.
    PadRecord both{};
    both.words[kPadUp] = 1;
    both.words[kPadDown] = 1;
    frame(0.125f, both);
    EXPECT_GT(ui.GetHoldTimer(kHoldUp), 0.0f);
    EXPECT_EQ(ui.GetHoldTimer(kHoldDown), 0.0f);
}

TEST_F(UIManagerTest, ForcedDecideStatesAndDecideBlock)
{
    framework->rawFrameTime = 0.02f;
    ui.ForceDecideState(3);
    EXPECT_EQ(ui.IsDecideDown(), 1);
    EXPECT_EQ(ui.IsDecidePressed(), 0);
    ui.ForceDecideState(2);
    EXPECT_EQ(ui.IsDecideState2(), 1);
    // The same held button is fed in three times: the game sees 0 in the first two frames and 1 in
    // the third, once the block has run out.
    ui.BlockDecideInput(0.05f);
    frame(0.03f, press(kUIDecideWord));
    EXPECT_EQ(framework->padCopy.words[kUIDecideWord], 0);
    frame(0.03f, press(kUIDecideWord));
    EXPECT_EQ(framework->padCopy.words[kUIDecideWord], 0);
    frame(0.03f, press(kUIDecideWord));
    EXPECT_EQ(framework->padCopy.words[kUIDecideWord], 1);
}

TEST_F(UIManagerTest, StageTitleOpensAtOnceAndFiresItsEventOnceAfterTheFade)
{
    ui.BuildScreenSet(4);
    // Event 3 belongs to what came before. Opening the title queues it at once, drops the pending
    // splash switch and keeps event 7 for the title's own end.
    ui.SetPendingEvent(3);
    ui.ShowScreen(UIScreenId::Splash, -1, -1, 0);
    ui.ShowStageTitle(7);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{3});
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_EQ(ui.IsSwitchPending(), 0);
    auto* title = dynamic_cast<StageTitleScreen*>(ui.GetScreen(UIScreenId::StageTitle));
    ASSERT_NE(title, nullptr);
    // 26 frames of 0.25 s make 6.5 s, and the fade takes 255 / 3 = 85 steps. Its first step falls
    // in frame 26 itself, so 84 more frames follow, 110 in all. The cap of 1000 keeps the loop
    // from hanging if the title stays open.
    int frames = 0;
    while (ui.GetCurrentScreenId() == UIScreenId::StageTitle && frames < 1000)
    {
        frame(0.25f);
        ++frames;
    }
    // 6.5 s (26 frames, fading from the last) and 85 steps of 3 from 255.
    EXPECT_EQ(frames, 26 + 84);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{3, 7}));
    EXPECT_EQ(ui.IsHudShown(), 1);
    for (int i = 0; i < 10; ++i)
        frame(0.25f);
    EXPECT_EQ(events.queued.size(), 2u);
}

TEST_F(UIManagerTest, ExplanationPagesOnlyInStageSixteen)
{
    ui.BuildScreenSet(4);
    EXPECT_EQ(ui.GetScreen(UIScreenId::Explanation), nullptr);
    ui.ShowExplanationPage(1);
    ui.FreeScreenSet();
    // The stage is set before the set is built, since that is when it is decided whether the
    // explanation screen gets made.
    stage.stage = 16;
    ui.BuildScreenSet(4);
    auto* pages = dynamic_cast<ExplanationScreen*>(ui.GetScreen(UIScreenId::Explanation));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->IsVisible(), 0);
    ui.ShowExplanationPage(2);
    // The alpha moves by 15 a frame, so 255 / 15 = 17 frames bring it from 0 to fully shown.
    for (int i = 0; i < 17; ++i)
        frame(0.016f);
    EXPECT_EQ(pages->GetShownPage(), 2);
    EXPECT_EQ(pages->IsFullyShown(), 1);
    // Page 0 requested while 2 is fully shown: out, switch, in.
    ui.ShowExplanationPage(0);
    // Seventeen frames take page 2 down to 0, and by then the page has changed; the fade-in begins
    // with 15 in the frame after.
    for (int i = 0; i < 17; ++i)
        frame(0.016f);
    EXPECT_EQ(pages->GetShownPage(), 0);
    EXPECT_EQ(pages->GetAlpha(), 0);
    frame(0.016f);
    EXPECT_EQ(pages->GetAlpha(), 15);
    // Hidden during the fade-in it fades out again.
    ui.HideExplanation();
    frame(0.016f);
    EXPECT_EQ(pages->GetAlpha(), 0);
    EXPECT_EQ(pages->IsVisible(), 0);
    ui.ShowExplanationPage(9); // refused
    EXPECT_EQ(pages->IsVisible(), 0);
}

TEST_F(UIManagerTest, HudForwardersDoNothingWithoutAHud)
{
    ui.BuildScreenSet(3);
    // Set 3 has no HUD. Calls without a result are checked just by getting through them; the
    // others answer 0, except HudNoOp, which hands back its argument.
    ui.SetLetterbox(1);
    ui.ShowItemPopup(2);
    EXPECT_EQ(ui.SetHudEventMark(4), 0);
    EXPECT_EQ(ui.SendHudEventCode(305), 0);
    EXPECT_EQ(ui.HudNoOp(6), 6);
    EXPECT_EQ(ui.SlideHudPanels(1, 1), 0);
    ui.SetWarningFrame(3);
    ui.StartWarningFlash();
    ui.ShowRankClear(2);
    ui.SetEnergyBarEvent(2);
    ui.CallHudHook9();
    ui.CallScreen6Hook8(1);
}

TEST_F(UIManagerTest, InputBlocksAndEnterPreset)
{
    ui.SetInputBlockTimer(0.1f, kPadUp);
    ui.SetInputBlockTimer(0.1f, 3); // not a direction: ignored
    frame(0.016f, press(kPadUp));
    // Even with the 0.016 s frame counted in, at most 0.066 s of the 0.1 s block are used up, so
    // up still reads 0 although held, and its hold timer has not started.
    ui.UpdateInputBlocks(0.05f);
    EXPECT_EQ(ui.GetInputWord(kPadUp), 0);
    EXPECT_EQ(ui.GetHoldTimer(kHoldUp), 0.0f);
    ui.PresetEnterHold(kUIEnterWord);
    EXPECT_FLOAT_EQ(ui.GetHoldTimer(kHoldEnter), 0.1f);
    EXPECT_EQ(ui.GetInputWord(-1), 0);
    EXPECT_EQ(ui.GetInputWord(21), 0);
}

TEST_F(UIManagerTest, StageSetBuildsTheHudAndForwardsToIt)
{
    ui.BuildScreenSet(4);
    auto* hud = dynamic_cast<InGameHud*>(ui.GetScreen(UIScreenId::Hud));
    ASSERT_NE(hud, nullptr);
    ui.SetLetterbox(1);
    EXPECT_EQ(hud->IsLetterboxRunning(), 1);
    ui.StartWarningFlash();
    EXPECT_EQ(hud->IsWarningActive(), 1);
    // Updated only once the title card has been left.
    EXPECT_EQ(ui.IsHudShown(), 0);
}

TEST_F(UIManagerTest, RequestsForScreensNothingCanBuildAreRefusedAndTheGameKeepsItsPad)
{
    ui.BuildScreenSet(4);
    // Key configuration, doctor talk and stage select have no maker here.
    for (std::int16_t id : {UIScreenId::KeyCfOpt, UIScreenId::DoctorTalk, UIScreenId::StageSelect})
        for (std::int32_t immediate : {0, 1})
        {
            // Event 9 comes with the request and has to be refused with it; if it were kept, a
            // later request would queue it.
            EXPECT_EQ(ui.ShowScreen(id, -1, 9, immediate), 0) << id << "/" << immediate;
            EXPECT_EQ(ui.IsSwitchPending(), 0) << id;
            EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen) << id;
            EXPECT_EQ(ui.GetPendingEvent(), 0) << id;
        }
    frame(0.2f);
    frame(0.2f);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
    frame(0.016f, press(kPadUp));
    EXPECT_EQ(framework->padCopy.words[kPadUp], 1);

    // With a maker the same id is accepted though its set is not built: the
    // switch then completes in the next set.
    RegisterUIScreenMaker(UIScreenId::StageSelect, makeProbe);
    EXPECT_EQ(ui.ShowScreen(UIScreenId::StageSelect, -1, -1, 0), 1);
    EXPECT_EQ(ui.GetRequestedScreenId(), UIScreenId::StageSelect);
    RegisterUIScreenMaker(UIScreenId::StageSelect, nullptr);
    frame(0.2f);
    // Message window 10 is never built and always opens, then closes at once.
    EXPECT_EQ(ui.ShowScreen(UIScreenId::MessageSpare, -1, -1, 1), 1);
    EXPECT_EQ(ui.GetCurrentScreenId(), UIScreenId::MessageSpare);
    EXPECT_EQ(ui.ShowScreen(-1, -1, -1, 0), 1);
    EXPECT_EQ(ui.GetCurrentScreenId(), kNoScreen);
}

TEST_F(UIManagerTest, TheStageMissionListStartsAtTheMissionPanelsLeftEdge)
{
    // The stage number picks the mission file, mis05 for 5. Number and file have to be in place
    // before BuildScreenSet, which loads the list.
    flow->stageNumber = 5;
    flow->selectedCharacter = 1;
    writeFile("IF_ENG/mission/mis05.txt", databuilder::WriteMessageFile({{u"ab", u"cd"}, {u"ef"}}));
    ui.BuildScreenSet(4);
    MissionText* missions = ui.GetMissionText();
    ASSERT_NE(missions, nullptr);
    ASSERT_EQ(missions->GetCount(), 2);
    for (std::uint32_t n : {1u, 2u})
    {
        const textMsgDisplay* d = missions->GetText()->FindDisplay(n);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->x, 115) << n;
    }
    EXPECT_EQ(missions->GetText()->FindDisplay(2)->y, 201);
}

TEST_F(UIManagerTest, PreviewCameraHandsBackEachLightInItsOwnSlot)
{
    RwBBox bounds{{100, 100, 100}, {-100, -100, -100}};
    RwWorld* world = RwWorldCreate(&bounds);
    ASSERT_NE(world, nullptr);
    framework->world = world;
    RwCamera* camera = nullptr;
    RwLight* directional = nullptr;
    RwLight* ambient = nullptr;
    // Both lights have the same pointer type, so swapping them would still compile; the type
    // checks below are what tells them apart.
    CreatePreviewCamera(&camera, &directional, &ambient);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(directional, nullptr);
    ASSERT_NE(ambient, nullptr);
    EXPECT_EQ(RwLightGetType(directional), rwLIGHTDIRECTIONAL);
    EXPECT_EQ(RwLightGetType(ambient), rwLIGHTAMBIENT);
    // Only the directional light points along a frame of its own.
    EXPECT_NE(RwLightGetFrame(directional), nullptr);
    EXPECT_EQ(RwLightGetFrame(ambient), nullptr);
    for (RwLight* light : {directional, ambient})
    {
        EXPECT_EQ(RwLightGetWorld(light), world);
        EXPECT_FLOAT_EQ(RwLightGetColor(light)->red, 0.5f);
        EXPECT_FLOAT_EQ(RwLightGetColor(light)->alpha, 1.0f);
    }
    EXPECT_EQ(RwCameraGetWorld(camera), world);
    // Camera and lights go before the world that holds them, and the framework's pointer is
    // cleared before that world is destroyed, so it does not refer to a dead one.
    DestroyPreviewCamera(camera, directional, ambient);
    framework->world = nullptr;
    RwWorldDestroy(world);
}
}  // namespace uimanager_test
