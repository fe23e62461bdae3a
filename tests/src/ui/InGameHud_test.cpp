// The in-game HUD against doubles of the player, partner, boss and stage, on
// a fake clock: the frame time is what each test passes to Update.
#include "src/ui/InGameHud.h"

#include "src/ui/EnergyBar.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/GameState.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/framework.h"
#include "src/ui/LoadingClock.h"
#include "src/ui/UIManager.h"
#include "src/ui/textMsg.h"
#include "tools/databuilder/uifonts.h"
#include "tests/src/ui/huddoubles.h"
#include "tests/src/ui/uirecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace ingamehud_test {

using namespace hudtest;

namespace
{
// Turns the u of the first vertex back into a pixel column of a picture 256 wide, so a test can
// tell which cell a sprite shows.
float texU(const UISprite& s)
{
    return s.GetVertices()[0].u * 256.0f;
}

// The same for the pixel row, in a picture 128 high. Sprites from pictures of another size need
// their own factor, as the partner portrait does with 512.
float texV(const UISprite& s)
{
    return s.GetVertices()[0].v * 128.0f;
}

// The stage game state as far as the UI manager asks (its id).
struct StageStateDouble : GameState
{
    void* OpenPack() override { return nullptr; }
    void ClosePack() override {}
    void FreeTextures() override {}
    void Init() override {}
    void Term() override {}
    void Enter() override {}
    void Leave() override {}
    void Render() override {}
    // Nothing in these tests depends on what the state does, so each member does nothing and
    // Update returns a fixed 1.
    int Update(float) override { return 1; }
};

// Fixture that owns at most one HUD, made by make() and kept in hud. A test that destroys its HUD
// itself must set hud back to null, or TearDown would release and delete it a second time.
class HudTest : public UIRecorded
{
protected:
    void SetUp() override
    {
        UIRecorded::SetUp();
        pictures = std::make_unique<HudPictures>();
        stage.player = &hero;
        SetStageWorld(&stage);
        SetStageEventManager(&events);
        SetPadService(&pads);
        SetUIGameServices(&sound);
    }

    void TearDown() override
    {
        // The HUD is released while the stage, event, pad and sound doubles are still installed.
        // It stays null in a test that lets the UI manager own the HUD.
        if (hud != nullptr)
        {
            hud->Release();
            delete static_cast<UIScreen*>(hud);
        }
        SetStageWorld(nullptr);
        SetStageEventManager(nullptr);
        SetPadService(nullptr);
        SetUIGameServices(nullptr);
        pictures.reset();
        UIRecorded::TearDown();
    }

    // The stage number is set before Init because Init chooses parts by it, such as the energy bar
    // of stage 16. Calling this again overwrites hud, so a loop has to release and delete the
    // previous HUD first.
    InGameHud& make(RwInt32 stageNumber)
    {
        stage.stage = stageNumber;
        hud = new InGameHud;
        hud->Init();
        return *hud;
    }

    // The recorder is emptied first, so the result counts the draws of a single Render and not
    // those of earlier frames.
    int drawsOfFrame()
    {
        rec().draws.clear();
        hud->Render();
        return static_cast<int>(rec().draws.size());
    }

    std::unique_ptr<HudPictures> pictures;
    FakePlayer hero;
    FakeStage stage;
    FakeEvents events;
    FakePads pads;
    FakeSound sound;
    InGameHud* hud = nullptr;
};
} // namespace

TEST_F(HudTest, ApplesFollowHitPointsAndMaximum)
{
    struct Case
    {
        RwInt32 hp, maxHp;
        int containers, apples;
        float lastContainerU, lastAppleU;
    };
    // Two points make one apple and both counts round up: 5 of 6 gives (5 + 1) / 2 = 3 apples in 3
    // containers. Both stop at 8, so a maximum of 33, which would need 17 containers, shows 8. The
    // last two columns are the picture columns of the last container and last apple; -1 marks a
    // case with no apple to look at.
    const Case cases[] = {
        {5, 6, 3, 3, 78, 39},   // two full apples and a half apple
        {5, 5, 3, 3, 156, 117}, // the half container holds the half apple
        {6, 6, 3, 3, 78, 0},
        {0, 6, 3, 0, 78, -1},
        {16, 16, 8, 8, 78, 0},
        // A damaged save's maximum would need more sprites than exist.
        {40, 40, 8, 8, 78, 0},
        {33, 33, 8, 8, 78, 0},
        {15, 33, 8, 8, 78, 39}, // the half container is not among the eight
    };
    InGameHud& h = make(1);
    // One HUD serves all the cases in turn, so the counts must also shrink again, as from 3 apples
    // to 0 and then up to 8.
    for (const Case& c : cases)
    {
        hero.hp = c.hp;
        hero.maxHp = c.maxHp;
        h.Update(0.016f);
        SCOPED_TRACE(testing::Message() << c.hp << " of " << c.maxHp);
        EXPECT_EQ(h.GetContainerCount(), c.containers);
        EXPECT_EQ(h.GetAppleCount(), c.apples);
        EXPECT_FLOAT_EQ(texU(h.GetContainer(c.containers - 1)), c.lastContainerU);
        if (c.apples > 0)
        {
            EXPECT_FLOAT_EQ(texU(h.GetApple(c.apples - 1)), c.lastAppleU);
            // Every apple before the last must be a full one, cut from column 0; a half apple can
            // stand only at the end.
            for (int k = 0; k + 1 < c.apples; ++k)
                EXPECT_FLOAT_EQ(texU(h.GetApple(k)), 0.0f);
        }
    }
}

TEST_F(HudTest, PartnerApplesAndPortrait)
{
    FakePartner partner;
    stage.partner = &partner;
    stage.partnerType = 112;
    partner.type = 112;
    InGameHud& h = make(1);

    // Life 7 takes two apples: the first comes from the full cell, the second from a different
    // cell in another row of the picture.
    partner.life = 7;
    h.Update(0.016f);
    EXPECT_TRUE(h.IsPartnerPresent());
    ASSERT_EQ(h.GetPartnerAppleCount(), 2);
    EXPECT_FLOAT_EQ(texU(h.GetPartnerApple(0)), 0.0f);
    EXPECT_FLOAT_EQ(texU(h.GetPartnerApple(1)), 117.0f);
    EXPECT_FLOAT_EQ(texV(h.GetPartnerApple(1)), 39.0f);
    EXPECT_FLOAT_EQ(h.GetPartnerPortrait().GetY(), 98.0f);
    EXPECT_FLOAT_EQ(h.GetPartnerPortrait().GetVertices()[0].u * 512.0f, 376.0f);

    // Presence follows the stage's partner pointer and not the life, so a partner with no life
    // left is still present but has no apples.
    partner.life = 0;
    h.Update(0.016f);
    EXPECT_TRUE(h.IsPartnerPresent());
    EXPECT_EQ(h.GetPartnerAppleCount(), 0);

    // Three sprites hold any larger life.
    partner.life = 40;
    h.Update(0.016f);
    EXPECT_EQ(h.GetPartnerAppleCount(), 3);

    // With the pointer gone the next Update drops the partner, although the stage still holds
    // partner type 112.
    stage.partner = nullptr;
    h.Update(0.016f);
    EXPECT_FALSE(h.IsPartnerPresent());
}

TEST_F(HudTest, PowerFlashStartsAtTheThresholds)
{
    struct Case
    {
        RwInt32 from, to;
        bool flash;
        int sprite; // 0 A, 1 B
    };
    // The flash starts when power climbs across 10 or 20 between two updates. Going from 10 to 11
    // crosses neither. Going from 5 to 20 crosses both, yet only sprite B, that of the higher
    // threshold, is shown.
    const Case cases[] = {{9, 10, true, 0}, {19, 20, true, 1}, {10, 11, false, 0}, {0, 5, false, 0},
                          {5, 20, true, 1}};
    for (const Case& c : cases)
    {
        // The starting power is set before the HUD is made so that the HUD begins from it. Had it
        // begun from 0, the case 10 to 11 would look like a climb across 10 and flash.
        hero.power = c.from;
        InGameHud& h = make(1);
        hero.power = c.to;
        h.Update(0.016f);
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_EQ(h.IsFlashRunning() != 0, c.flash);
        if (c.flash)
        {
            rec().draws.clear();
            h.Render();
            // Draws are told apart by their raster. Should both flash sprites share one, a draw
            // cannot be called wrong, which is why the count below also asks that the two differ.
            const RwRaster* expected = h.GetFlash(c.sprite).GetTexture()->raster;
            const RwRaster* other = h.GetFlash(1 - c.sprite).GetTexture()->raster;
            int seen = 0, wrong = 0;
            for (const RecordedDraw& d : rec().draws)
            {
                seen += d.raster == expected;
                wrong += d.raster == other && other != expected;
            }
            EXPECT_EQ(seen, 1);
            EXPECT_EQ(wrong, 0);
        }
        // Each case needs a HUD with no flash left over from the case before. Clearing hud keeps
        // TearDown from deleting this one again.
        h.Release();
        delete static_cast<UIScreen*>(hud);
        hud = nullptr;
    }
}

TEST_F(HudTest, PowerBarWidthsAndFlashRunsOneSecond)
{
    InGameHud& h = make(1);
    // Ten points fill the first band: 10 * 6.6 + 7 = 73 pixels. At 13 the second band holds the 3
    // points above ten, 3 * 6.6 + 7 = 26.8 pixels.
    hero.power = 10;
    h.Update(0.1f);
    EXPECT_FLOAT_EQ(h.GetPowerBand(1).GetWidth(), 73.0f);
    EXPECT_FLOAT_EQ(h.GetPowerCap().GetVertices()[0].v * 128.0f, 68.0f);
    hero.power = 13;
    h.Update(0.1f);
    EXPECT_NEAR(h.GetPowerBand(2).GetWidth(), 6.6f * 3 + 7, 1e-4);
    // The flash grows for half a second and fades for another.
    for (int i = 0; i < 12; ++i)
        h.Update(0.1f);
    EXPECT_FALSE(h.IsFlashRunning());
}

TEST_F(HudTest, PowerIconsPulseFromTheirLevels)
{
    struct Case
    {
        RwInt32 power;
        bool second, top; // icon 2 and icon 3 grow with the pulse
    };
    // The cases sit on both sides of the two limits: icon 2 pulses from power 10 and icon 3 from
    // 20, while icon 1 keeps its 51 pixels in all four.
    for (const Case& c : {Case{9, false, false}, Case{10, true, false}, Case{19, true, false},
                          Case{20, true, true}})
    {
        SCOPED_TRACE(c.power);
        hero.power = c.power;
        InGameHud& h = make(1);
        for (int i = 0; i < 3; ++i)
            h.Update(0.1f);
        const float pulse = h.GetPulseScale();
        // Asserted first because at a scale near 1 a pulsing icon could not be told from a still
        // one. Above 1.1 a pulsing 51-pixel icon is more than 56 pixels wide.
        ASSERT_GT(pulse, 1.1f);
        EXPECT_NEAR(h.GetPowerIcon(1).GetWidth(), 51.0f, 1e-3f);
        EXPECT_NEAR(h.GetPowerIcon(2).GetWidth(), c.second ? 51.0f * pulse : 51.0f, 1e-3f);
        EXPECT_NEAR(h.GetPowerIcon(3).GetWidth(), c.top ? 90.0f * pulse : 90.0f, 1e-3f);
        h.Release();
        delete static_cast<UIScreen*>(hud);
        hud = nullptr;
    }
}

TEST_F(HudTest, RadarBlipFollowsTheSelectedMissionTarget)
{
    // The HUD as the UI manager builds it for a stage, with the data set's
    // mission list of stage 1.
    std::string error;
    // Writes the text data into the working directory before the UI manager is set up, so that
    // stage 1 has a mission list to select from.
    ASSERT_TRUE(databuilder::WriteUiTexts(std::filesystem::current_path(), error)) << error;
    GameFlowData flow;
    flow.stageNumber = 1;
    flow.selectedCharacter = 1;
    SetGameFlowData(&flow);
    UIManager ui;
    ui.Init();
    SetUIManager(&ui);
    // The makers have to be registered before the screen set is built, since the set gets its HUD
    // from them. That HUD belongs to the manager, so the fixture's own hud stays null.
    RegisterInGameScreenMakers();
    stage.stage = 1;
    ui.BuildScreenSet(4);
    auto* h = dynamic_cast<InGameHud*>(ui.GetScreen(UIScreenId::Hud));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(ui.GetMissionText(), nullptr);
    ASSERT_GE(ui.GetMissionText()->GetCount(), 1);

    // Nothing selected: no blip.
    h->Update(0.016f);
    EXPECT_FALSE(h->HasMissionTarget());

    // The camera looks along +z from the player at the origin.
    struct Case
    {
        RwV3d target;
        float x, y;
    };
    // The radar's centre is (543.5, 384.5) and one world unit is 0.06 pixels: 300 units ahead
    // gives 18 pixels up. Beyond 33 pixels the blip is held on the rim with its direction kept.
    // The last target is 24 pixels off on both axes, about 33.9 in all, so each part becomes 33 /
    // sqrt(2), about 23.3.
    const Case cases[] = {
        {{0, 0, 600}, 543.5f, 384.5f - 33.0f},   // 36 pixels ahead: on the rim
        {{0, 50, 300}, 543.5f, 384.5f - 18.0f},  // inside; height does not count
        {{-300, 0, 0}, 543.5f + 18.0f, 384.5f},  // the camera's right points left
        {{400, 0, -400}, 543.5f - 33.0f / std::sqrt(2.0f), 384.5f + 33.0f / std::sqrt(2.0f)},
    };
    // One selection serves all the cases. Only the target moves, so the HUD must look its position
    // up again on each Update.
    ui.GetMissionText()->Select(1);
    for (const Case& c : cases)
    {
        events.targets[0] = c.target;
        h->Update(0.016f);
        ASSERT_TRUE(h->HasMissionTarget());
        EXPECT_NEAR(h->GetBlipX(), c.x, 1e-3f);
        EXPECT_NEAR(h->GetBlipY(), c.y, 1e-3f);
        // The sprite itself is checked too, so that the reported blip position and the place where
        // it is drawn cannot drift apart.
        RwV3d centre;
        h->GetBlip().GetCenter(&centre);
        EXPECT_NEAR(centre.x, c.x, 1e-3f);
    }
    // A mission without a target hides it.
    events.targets.clear();
    h->Update(0.016f);
    EXPECT_FALSE(h->HasMissionTarget());

    // The radar button (pad word 8 of the UI's copy) toggles the radar on the
    // frame it goes down, while its hold timer is still 0.
    Framework framework;
    SetFramework(&framework);
    // The factory hands out doubles carrying the id asked for. Its second function deletes them,
    // so it must stay installed until the state has been destroyed.
    static const GameStateFactory stages = {
        [](std::int32_t id) -> GameState* {
            auto* state = new StageStateDouble;
            state->id = id;
            return state;
        },
        [](GameState* state) { delete state; }, nullptr, nullptr};
    SetGameStateFactory(&stages);
    GameState* state = CreateGameState(4);
    ASSERT_NE(state, nullptr);
    ui.SetHudShown(1);
    EXPECT_TRUE(h->IsRadarShown());
    // The word goes from 0 to 1, so this frame is a fresh press and hides the radar.
    framework.padCopy.words[kPadR2] = 1;
    ui.Update(0.016f);
    EXPECT_FALSE(h->IsRadarShown());
    // The button stays down for two more frames. A toggle on every held frame would switch the
    // radar at each of them.
    ui.Update(0.016f);
    ui.Update(0.016f);
    EXPECT_FALSE(h->IsRadarShown());
    // One frame with the button up is needed before the next press counts as new and shows the
    // radar again.
    framework.padCopy.words[kPadR2] = 0;
    ui.Update(0.016f);
    framework.padCopy.words[kPadR2] = 1;
    ui.Update(0.016f);
    EXPECT_TRUE(h->IsRadarShown());
    SceneSwitcher().Release(); // destroys the current state
    SetGameStateFactory(nullptr);
    SetFramework(nullptr);

    // The screens are freed while the manager is still installed. The manager and the flow data
    // are locals, so the globals that point at them have to be cleared before the test returns.
    ui.FreeScreenSet();
    SetUIManager(nullptr);
    SetUILanguage(nullptr);
    SetGameFlowData(nullptr);
}

TEST_F(HudTest, RadarIsDrawnOnlyOutsideBossStagesAndNothingInStageZero)
{
    struct Case
    {
        RwInt32 stage;
        bool radar;
    };
    // The radar is missing in stages 3, 6, 9, 12, 15 and 16 and in stage 0, and present in the
    // other three tried, 1, 2 and 14.
    for (const Case& c : {Case{1, true}, Case{2, true}, Case{3, false}, Case{6, false},
                          Case{9, false}, Case{12, false}, Case{15, false}, Case{16, false},
                          Case{0, false}, Case{14, true}})
    {
        InGameHud& h = make(c.stage);
        h.Update(0.016f);
        EXPECT_EQ(h.IsRadarDrawn() != 0, c.radar) << "stage " << c.stage;
        if (c.stage == 0)
        {
            // Stage 0 has a HUD object that draws nothing at all, and asking it for the warning
            // flash leaves the warning off.
            EXPECT_EQ(drawsOfFrame(), 0);
            EXPECT_EQ(h.IsWarningActive(), 0);
            h.StartWarningFlash();
            EXPECT_EQ(h.IsWarningActive(), 0);
        }
        else
            EXPECT_GT(drawsOfFrame(), 0);
        h.Release();
        delete static_cast<UIScreen*>(hud);
        hud = nullptr;
    }
}

TEST_F(HudTest, BossApplesInBossStagesAtMostTen)
{
    FakeRobot boss;
    stage.boss = &boss;
    InGameHud& h = make(6);
    // One apple stands for one point of boss life, so 4 gives 4, and 25 is cut to the ten that can
    // be shown.
    boss.life = 4;
    h.Update(0.016f);
    EXPECT_EQ(h.GetBossAppleCount(), 4);
    boss.life = 25;
    h.Update(0.016f);
    EXPECT_EQ(h.GetBossAppleCount(), 10);
    // A boss that disappears during the stage must empty the row on the next Update rather than
    // leave the last count standing.
    stage.boss = nullptr;
    h.Update(0.016f);
    EXPECT_EQ(h.GetBossAppleCount(), 0);
}

TEST_F(HudTest, PartnerPopupSlidesInAndOut)
{
    InGameHud& h = make(1);
    // Not every number has a popup: 116 starts nothing, while 113 does and selects its own part of
    // the picture.
    h.ShowItemPopup(116);
    EXPECT_FALSE(h.IsPopupRunning());
    h.ShowItemPopup(113);
    ASSERT_TRUE(h.IsPopupRunning());
    EXPECT_NEAR(h.GetPopup().GetVertices()[3].u * 256.0f, 122.0f, 1e-3);
    int frames = 0;
    float lowest = 1000.0f;
    // Runs the whole slide, keeping the leftmost position reached and checking that the wobble
    // stays within 15 either way. The frame limit keeps a popup that never finishes from hanging
    // the test.
    while (h.IsPopupRunning() && frames < 1000)
    {
        h.Update(0.016f);
        lowest = std::min(lowest, h.GetPopupX());
        EXPECT_LE(std::fabs(h.GetWobbleAngle()), 15.0f);
        ++frames;
    }
    EXPECT_TRUE(h.IsPopupFinished());
    // The popup must stop exactly at 449. From there to 650 are 201 pixels, or 67 steps of 3; on
    // the way out the 67th step only reaches 650, and one more is needed to pass it.
    EXPECT_FLOAT_EQ(lowest, 449.0f);
    // 67 steps in, 68 out past 650.
    EXPECT_EQ(frames, 67 + 68);
}

TEST_F(HudTest, EventMarkAndCode305)
{
    InGameHud& h = make(1);
    // Code 305 makes the HUD accept a mark for a while. One second later 233 is taken, which
    // returns 1; setting it again returns 0 and leaves the mark as it was.
    EXPECT_EQ(h.SendEventCode(305), -1);
    h.Update(1.0f);
    EXPECT_EQ(h.SetEventMark(233), 1);
    EXPECT_EQ(h.SetEventMark(233), 0);
    EXPECT_EQ(h.GetEventMark(), 233);
    // The mark is kept for 1.5 s; any code drops it.
    h.Update(1.0f);
    EXPECT_EQ(h.GetEventMark(), 233);
    // 1.6 s have passed since the mark was set, just over its 1.5 s, and -1 stands for no mark.
    h.Update(0.6f);
    EXPECT_EQ(h.GetEventMark(), -1);
    h.SetEventMark(234);
    h.SendEventCode(12);
    EXPECT_EQ(h.GetEventMark(), -1);
    // The code's flag lasts 1.5 s.
    h.SendEventCode(305);
    // Exactly 1.5 s after the code the time is already up, so the new mark is refused.
    h.Update(1.5f);
    EXPECT_EQ(h.SetEventMark(1), 0);
}

TEST_F(HudTest, LetterboxBarsGrowToSixtyAndBack)
{
    InGameHud& h = make(1);
    h.SetLetterbox(1);
    // The bars grow 2 pixels an update: 29 updates give 58 and the thirtieth gives 60. The lower
    // bar moves up as it grows, so that its bottom edge stays at 480: 420 + 60, or 422 + 58 while
    // closing.
    for (int i = 0; i < 29; ++i)
        h.Update(0.016f);
    EXPECT_FLOAT_EQ(h.GetLetterboxTop().GetHeight(), 58.0f);
    h.Update(0.016f);
    EXPECT_FLOAT_EQ(h.GetLetterboxTop().GetHeight(), 60.0f);
    EXPECT_FLOAT_EQ(h.GetLetterboxBottom().GetHeight(), 60.0f);
    EXPECT_FLOAT_EQ(h.GetLetterboxBottom().GetY(), 420.0f);
    EXPECT_FLOAT_EQ(h.GetLetterboxTop().GetY(), 0.0f);
    // An open letterbox holds at 60 and goes on running; it does not end by itself.
    for (int i = 0; i < 10; ++i)
        h.Update(0.016f);
    EXPECT_TRUE(h.IsLetterboxRunning());
    EXPECT_FLOAT_EQ(h.GetLetterboxTop().GetHeight(), 60.0f);

    h.SetLetterbox(0);
    h.Update(0.016f);
    EXPECT_FLOAT_EQ(h.GetLetterboxTop().GetHeight(), 58.0f);
    EXPECT_FLOAT_EQ(h.GetLetterboxBottom().GetY(), 422.0f);
    // These 29 updates take the remaining 58 pixels away. At height 0 it still counts as running,
    // and one more update ends it.
    for (int i = 0; i < 29; ++i)
        h.Update(0.016f);
    EXPECT_FLOAT_EQ(h.GetLetterboxTop().GetHeight(), 0.0f);
    EXPECT_TRUE(h.IsLetterboxRunning());
    h.Update(0.016f);
    EXPECT_FALSE(h.IsLetterboxRunning());
}

TEST_F(HudTest, RankClearFiresItsEventOnceAfterThreeSeconds)
{
    InGameHud& h = make(1);
    h.ShowRankClear(41);
    // A second request while the first is running changes nothing, so 41 is the event queued and
    // 42 is lost.
    h.ShowRankClear(42);
    // 2.9 s, just short of the moment the event fires. The 20 updates after it go far past that
    // moment, to show that the event is not queued again.
    for (int i = 0; i < 29; ++i)
        h.Update(0.1f);
    EXPECT_TRUE(events.queued.empty());
    for (int i = 0; i < 20; ++i)
        h.Update(0.1f);
    ASSERT_EQ(events.queued.size(), 1u);
    EXPECT_EQ(events.queued[0], 41);
    EXPECT_EQ(pads.stops, 1);
    EXPECT_FALSE(h.GetRankClear()->IsRunning());
}

TEST_F(HudTest, WarningPanelNeedsAskingEveryFrame)
{
    InGameHud& h = make(1);
    h.Update(0.1f);
    h.StartWarningFlash();
    EXPECT_EQ(h.IsWarningActive(), 1);
    // One request carries the panel through the next Update. It has to be asked for again before
    // the one after that.
    h.Update(0.1f);
    EXPECT_EQ(h.IsWarningActive(), 1);
    // Drawn from 0.05 s into the blink, then a sound past 0.2 s.
    h.StartWarningFlash();
    const RwRaster* warning = h.GetWarningPanel()->GetSprite()->GetTexture()->raster;
    // Renders one frame and counts the draws that use the warning picture, which picks the panel
    // out from the rest of the HUD.
    auto panelDraws = [&]
    {
        rec().draws.clear();
        h.Render();
        int n = 0;
        for (const RecordedDraw& d : rec().draws)
            n += d.raster == warning;
        return n;
    };
    EXPECT_EQ(panelDraws(), 1); // accumulator 0.1
    h.Update(0.1f);
    h.StartWarningFlash();
    EXPECT_EQ(panelDraws(), 1); // 0.2
    h.Update(0.1f);
    h.StartWarningFlash();
    EXPECT_EQ(panelDraws(), 0); // past 0.2: the sound, and the blink restarts
    EXPECT_EQ(sound.sounds, std::vector<int>{10411});
    // Two updates with no request between them: the first uses up the last request, the second
    // turns the warning off.
    h.Update(0.1f);
    h.Update(0.1f);
    EXPECT_EQ(h.IsWarningActive(), 0);
    // The counter beside it takes the frame number.
    h.SetWarningFrame(7);
    EXPECT_EQ(h.GetWarningCounter()->GetValue(), 7);
}

TEST_F(HudTest, SlidePanelsOutAndIn)
{
    InGameHud& h = make(1);
    int calls = 0;
    // Selector 0 with direction 1 slides the player panel out by 13 pixels a call: from 47 to -161
    // are 208 pixels, exactly 16 calls.
    while (h.ArePanelsIn() && calls < 100)
    {
        h.SlidePanels(0, 1);
        ++calls;
    }
    EXPECT_FALSE(h.ArePanelsIn());
    EXPECT_FALSE(h.ArePanelsSliding());
    EXPECT_FLOAT_EQ(h.GetPlayerFrame().GetX(), -161.0f);
    // The portrait keeps its 6 pixels from the frame at both ends, -155 against -161 and 53
    // against 47, so the two move as one panel.
    EXPECT_FLOAT_EQ(h.GetPlayerPortrait().GetX(), -155.0f);
    // (47 + 161) / 13 rounded up.
    EXPECT_EQ(calls, 16);
    // Selector 1 moves nothing of the player panel.
    h.SlidePanels(1, 2);
    EXPECT_FLOAT_EQ(h.GetPlayerFrame().GetX(), -161.0f);
    // Selector 2 moves the player panel as well, and direction 2 brings it in. The counter runs on
    // from 16, so the limit leaves 184 calls.
    while (!h.ArePanelsIn() && calls < 200)
    {
        h.SlidePanels(2, 2);
        ++calls;
    }
    EXPECT_FLOAT_EQ(h.GetPlayerFrame().GetX(), 47.0f);
    EXPECT_FLOAT_EQ(h.GetPlayerPortrait().GetX(), 53.0f);

    // The partner panel has to be started first; selector 1 then moves it until it stops, which
    // leaves it out.
    h.StartPartnerPanel();
    for (int i = 0; i < 100 && h.IsPartnerPanelSliding(); ++i)
        h.SlidePanels(1, 0);
    EXPECT_FALSE(h.IsPartnerPanelIn());
}

TEST_F(HudTest, EnergyBarOnlyInStageSixteenAndWhileShown)
{
    FakeRobot boss;
    stage.boss = &boss;
    InGameHud& h = make(16);
    ASSERT_NE(h.GetEnergyBar(), nullptr);
    h.SetEnergyBarEvent(77);
    EXPECT_EQ(h.GetEnergyBar()->GetEvent(), 77);
    // 40 s are enough for one level, so a level of 0 shows that a bar not yet shown does not run.
    for (int i = 0; i < 40; ++i)
        h.Update(1.0f);
    EXPECT_EQ(h.GetEnergyBar()->GetLevel(), 0);
    h.SetEnergyBarShown(1);
    // The same 40 s with the bar shown but the event manager reporting a freeze, which must also
    // hold it at 0.
    events.freeze = 1;
    for (int i = 0; i < 40; ++i)
        h.Update(1.0f);
    EXPECT_EQ(h.GetEnergyBar()->GetLevel(), 0);
    events.freeze = 0;
    for (int i = 0; i < 40; ++i)
        h.Update(1.0f);
    EXPECT_EQ(h.GetEnergyBar()->GetLevel(), 1);
    // The reset starts the count over. Steps of one second need 31 to a level, so without it the
    // 80 steps would have passed 62 and reached level 2.
    h.ResetEnergyBar();
    for (int i = 0; i < 40; ++i)
        h.Update(1.0f);
    EXPECT_EQ(h.GetEnergyBar()->GetLevel(), 1);

    // This HUD is constructed while the stage is still 16 and set up after it became 15, so it is
    // Init that decides on the bar. Not coming from make(), it has to be released here.
    InGameHud other;
    stage.stage = 15;
    other.Init();
    EXPECT_EQ(other.GetEnergyBar(), nullptr);
    other.Release();
}
}  // namespace ingamehud_test
