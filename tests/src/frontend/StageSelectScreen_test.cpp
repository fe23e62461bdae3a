// The stage map: which stages are open, the strip, the marker's walk and
// the map's scroll between areas (both arriving exactly), and the partner
// and home dialogs.
#include "tests/src/frontend/menutestsupport.h"

#include "src/common/playerservices.h"
#include "src/frontend/StageSelectScreen.h"

namespace stageselectscreen_test {

namespace
{
// Plays the stage map one frame at a time and reads the outcome from the screen's getters, the
// recorded draws and the requests left in the switcher, the host, the flow data and the progress
// record. open() stores the number of cleared stages before Init, because the screen picks its
// first stage from that number. frame() feeds keys, settle() lets a walk or scroll run out, and
// Release ends every round. The partner list is reduced to g_partnerCount, which starts at 0 and
// decides whether the partner dialog can appear.
const std::vector<std::string> kTextures = {
    "StgBG",  "StgPic1",  "StgPic2", "StgPic3",  "StgPic1G", "StgPic2G", "StgPic3G",
    "StgWay", "StgName1", "CtrlDir", "StgNmFrm", "CtrlStg",  "YesNo"};

RwInt32 g_partnerCount = 0;
const RwInt32* listPartners(RwInt32, RwInt32* count)
{
    // Static, so the returned pointer outlives the call. It holds two entries, so g_partnerCount
    // must stay between 0 and 2.
    static const RwInt32 types[2] = {109, 110};
    *count = g_partnerCount;
    return types;
}
// The first two entries are null: this screen may list partners, but a call to make or preload one
// would go through a null pointer.
const PartnerMaker kPartners = {nullptr, nullptr, &listPartners};

class StageSelect : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        provideMenuTextures(kTextures);
        g_partnerCount = 0;
        SetPartnerMaker(&kPartners);
    }

    void TearDown() override
    {
        SetPartnerMaker(nullptr);
        MenuScreenTest::TearDown();
    }

    void open(int cleared)
    {
        // Must come before Init. With 2 cleared the screen opens on stage 3, and with 15 or more
        // on stage 16.
        record.stagesOpened = cleared;
        screen.Init();
    }

    // Frames of 1/60 s until neither walk nor scroll runs.
    int settle()
    {
        int frames = 0;
        // The limit of 1000 frames keeps a walk that never ends from hanging the suite; the
        // position checks that follow would then fail. If nothing is moving, the result is 0.
        while ((screen.IsWalking() || screen.IsScrolling()) && frames < 1000)
        {
            screen.Update(1.0f / 60);
            ++frames;
        }
        return frames;
    }

    StageSelectScreen screen;
};

TEST_F(StageSelect, WithNothingClearedOnlyStageOneIsOpen)
{
    open(0);
    EXPECT_EQ(screen.GetStage(), 1);
    EXPECT_EQ(screen.GetArea(), 0);
    EXPECT_EQ(screen.GetMarker().GetX(), 165.0f);
    EXPECT_EQ(screen.GetMarker().GetY(), 158.0f);
    // Slot 2 shows the number 1; the icons of 2 and 3 are dimmed.
    const RwIm2DVertex* number = screen.GetStripSlot(2).GetVertices();
    // Texture coordinates are fractions of a 512 x 256 sheet, so multiplying back gives pixels:
    // the number 1 starts at (0, 46).
    EXPECT_NEAR(number[0].u * 512, 0.0f, 0.01f);
    EXPECT_NEAR(number[0].v * 256, 46.0f, 0.01f);
    EXPECT_EQ(screen.GetStripSlot(3).GetAlpha(), 60);
    EXPECT_EQ(screen.GetStripSlot(4).GetAlpha(), 60);
    // There is no stage to the left of 1, and stage 2 is still closed, so both keys get the
    // refusal sound 10003 in place of the move sound 10007.
    for (bool MenuHost::*key : {&MenuHost::right, &MenuHost::left})
    {
        sound.played.clear();
        frame(screen, {key});
        EXPECT_EQ(screen.GetStage(), 1);
        EXPECT_FALSE(screen.IsWalking());
        EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    }
    screen.Release();
}

TEST_F(StageSelect, MovingFromTwoToThreeWalksSegmentTwoAndScrollsToAreaOne)
{
    open(2);
    EXPECT_EQ(screen.GetStage(), 3);
    EXPECT_EQ(screen.GetArea(), 1);
    EXPECT_EQ(screen.GetBackground().GetX(), -266.0f);
    // With two stages cleared the map opens on 3, already scrolled, so the marker first goes back
    // to 2 to give the real walk its starting point.
    frame(screen, {&MenuHost::left});
    settle();
    EXPECT_EQ(screen.GetStage(), 2);
    EXPECT_EQ(screen.GetArea(), 0);
    EXPECT_NEAR(screen.GetBackground().GetX(), 0.0f, 1e-3);

    sound.played.clear();
    frame(screen, {&MenuHost::right});
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
    EXPECT_TRUE(screen.IsWalking());
    EXPECT_TRUE(screen.IsScrolling());
    // Held right while walking queues nothing.
    frame(screen, {&MenuHost::right});
    // 266 / 300 is about 0.887 s, or 53.2 frames, so the 54th is the one that arrives. The
    // tolerance of one covers the frames already run by the key presses.
    const int frames = settle();
    EXPECT_EQ(screen.GetStage(), 3);
    // 266 pixels at 300 per second: 54 frames of a sixtieth.
    EXPECT_NEAR(frames, 54, 1);
    // Each frame moves the map by 5 pixels, and 54 of them would make 270. Ending on 266 shows
    // that the last step is cut short.
    EXPECT_NEAR(screen.GetBackground().GetX(), -266.0f, 1e-3);
    EXPECT_NEAR(screen.GetBackground().GetY(), 0.0f, 1e-3);
    // The marker ends at segment 2's end, on the scrolled map.
    EXPECT_NEAR(screen.GetMarker().GetX(), 412.0f - 266.0f, 1e-3);
    EXPECT_NEAR(screen.GetMarker().GetY(), 199.0f, 1e-3);
    screen.Release();
}

TEST_F(StageSelect, StagesWithoutPartnersStartAtOnce)
{
    g_partnerCount = 2;
    const struct
    {
        int stage;
        // Whether deciding on the stage asks about a partner while two are available. Of the
        // stages listed, just 2 and 4 do.
        bool dialog;
    } cases[] = {{1, false}, {2, true},   {3, false},  {4, true},  {6, false},
                 {9, false}, {12, false}, {15, false}, {16, false}};
    for (const auto& c : cases)
    {
        // One fewer cleared than the stage wanted, since the screen opens on the one after the
        // last cleared.
        open(c.stage - 1);
        ASSERT_EQ(screen.GetStage(), c.stage);
        // The switcher and the host live through all rounds, so an old request would otherwise
        // pass for a new one.
        switcher.requestedStateId = kNoRequest;
        menuHost.screens.clear();
        frame(screen, {&MenuHost::decide});
        EXPECT_EQ(screen.IsPartnerDialogOpen(), c.dialog) << c.stage;
        // The stage number and the stage reached are written on decide even when a dialog opens
        // and nothing has started yet.
        EXPECT_EQ(flow->stageNumber, c.stage);
        EXPECT_EQ(record.stageReached, c.stage);
        if (!c.dialog)
        {
            EXPECT_EQ(switcher.requestedStateId, 4) << c.stage;
            EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{-1});
        }
        screen.Release();
    }
    // Without any partner that may enter, no dialog either.
    g_partnerCount = 0;
    // Stage 2 again, which asked above, so the empty partner list is the one difference that
    // matters.
    open(1);
    frame(screen, {&MenuHost::decide});
    EXPECT_FALSE(screen.IsPartnerDialogOpen());
    screen.Release();
}

TEST_F(StageSelect, PartnerDialogLeadsToThePartnerSelectionOrStraightIntoTheStage)
{
    g_partnerCount = 1;
    open(1);
    frame(screen, {&MenuHost::decide});
    ASSERT_TRUE(screen.IsPartnerDialogOpen());
    EXPECT_EQ(screen.GetDialogChoice(), 0);
    sound.played.clear();
    frame(screen, {&MenuHost::left});
    // The second left finds the choice already at 1, so it changes nothing and makes no sound: one
    // entry is expected for two presses.
    frame(screen, {&MenuHost::left});
    EXPECT_EQ(screen.GetDialogChoice(), 1);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
    EXPECT_EQ(screen.GetStage(), 2); // the dialog keeps the map still
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(switcher.requestedStateId, 6);
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{FrontEndScreen::SelNpcScreen});

    // The switcher double just records the request, so the same dialog is still open and can be
    // turned back to answer 0.
    frame(screen, {&MenuHost::right});
    switcher.requestedStateId = kNoRequest;
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(switcher.requestedStateId, 4);
    // Going in alone is stored as 0, where the partner selection would store a kind.
    EXPECT_EQ(flow->mapEntryChoice, 0);
    screen.Release();
}

TEST_F(StageSelect, CancelAsksAboutTheHomeStageStartingOnNo)
{
    // Three cleared stages put the marker on stage 4; the home dialog opens from there without
    // moving it.
    open(3);
    frame(screen, {&MenuHost::cancel});
    ASSERT_TRUE(screen.IsHomeDialogOpen());
    EXPECT_EQ(screen.GetDialogChoice(), 0);
    frame(screen, {&MenuHost::decide}); // no: the dialog closes
    EXPECT_FALSE(screen.IsHomeDialogOpen());
    EXPECT_EQ(switcher.requestedStateId, kNoRequest);
    frame(screen, {&MenuHost::pause});
    frame(screen, {&MenuHost::left});
    frame(screen, {&MenuHost::decide});
    // The home stage is number 0, reached through state 3 rather than the 4 used for the numbered
    // stages.
    EXPECT_EQ(flow->stageNumber, 0);
    EXPECT_EQ(switcher.requestedStateId, 3);
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{-1});
    // Cancel closes an open dialog; the next one opens it again on the
    // answer chosen last.
    frame(screen, {&MenuHost::cancel});
    EXPECT_FALSE(screen.IsHomeDialogOpen());
    frame(screen, {&MenuHost::cancel});
    EXPECT_TRUE(screen.IsHomeDialogOpen());
    EXPECT_EQ(screen.GetDialogChoice(), 1);
    screen.Release();
}

TEST_F(StageSelect, EveryStageClearedOpensAllAndSelectsTheLast)
{
    // There are 16 stages. 15 cleared already opens the last one, and higher counts, even 40, are
    // held to it.
    for (int cleared : {15, 16, 40})
    {
        open(cleared);
        EXPECT_EQ(screen.GetStage(), 16);
        EXPECT_EQ(screen.GetArea(), 8);
        EXPECT_EQ(screen.GetMarker().GetX(), 168.0f);
        EXPECT_EQ(screen.GetMarker().GetY(), 170.0f);
        sound.played.clear();
        // Nothing lies beyond 16, so right leaves the selection where it is.
        frame(screen, {&MenuHost::right});
        EXPECT_EQ(screen.GetStage(), 16);
        screen.Release();
    }
}

TEST_F(StageSelect, RenderShowsOpenPicturesUpToTheNextStageAndLockedOnesAfter)
{
    open(2);
    // Drops earlier draws, because the count at the end has to cover this one Render.
    rec().draws.clear();
    screen.Render();
    // Stage 3 open at (364 - 266, 68): its picture is drawn after the
    // background and paths 1 and 2.
    bool openThree = false;
    // Exact comparison works here: 364 - 266 = 98 and 68 are whole numbers that a float holds
    // without rounding.
    for (const RecordedDraw& d : rec().draws)
        if (d.vertices[0].x == 364.0f - 266.0f && d.vertices[0].y == 68.0f) openThree = true;
    EXPECT_TRUE(openThree);
    // Background, 2 paths, 16 pictures (7-9 share one), frame 3, controller,
    // both arrows, strip 5, bar, name, marker.
    EXPECT_EQ(rec().draws.size(), 1u + 2u + 14u + 3u + 1u + 2u + 5u + 3u);
    screen.Release();
}
TEST_F(StageSelect, TheArrowShowsPressedWhileTheStickHoldsItsWay)
{
    // Pressed arrows: the left one from u 156, the right one from u 197.
    const struct
    {
        std::int32_t stick;
        bool MenuHost::*step;
        float pressedU;
    } cases[] = {{1000, &MenuHost::right, 197.0f}, {-1000, &MenuHost::left, 156.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stick);
        // From stage 8, with stage 9 open on either side.
        open(8);
        // The left press leaves stage 9 for 8, so the map has an open stage on both sides for the
        // step under test.
        frame(screen, {&MenuHost::left});
        settle();
        menuHost.pad.words[kPadLeftStickX] = c.stick;
        frame(screen, {c.step});
        ASSERT_TRUE(screen.IsWalking());
        rec().draws.clear();
        screen.Render();
        // Counts quads whose first vertex uses the pressed picture. Dividing by 512 and 256 is
        // exact in a float, so equality can be used.
        int pressed = 0;
        for (const RecordedDraw& d : rec().draws)
            if (d.vertices[0].u == c.pressedU / 512.0f && d.vertices[0].v == 108.0f / 256.0f)
                ++pressed;
        EXPECT_EQ(pressed, 1);
        // The pad is shared by both rounds, so the stick is centred again before the next one
        // begins.
        menuHost.pad.words[kPadLeftStickX] = 0;
        settle();
        screen.Release();
    }
}
} // namespace
}  // namespace stageselectscreen_test
