// The data set's home stage (stage 0) played headless on scripted keys, the
// way a player reaches it: the stage select's cancel asks whether to go
// home, yes enters the home stage. The load reads the pack stream as the
// golden trace says; the home character stands in the cloth the progress
// names, walks under the arrow keys to the event spot before it and uses it
// with Enter; the spot's message opens, and closing it opens the save
// screen, which saves into the first slot and closes back into the stage.
// The pause menu then quits to the title, and the stage is gone. Under the
// sanitizers nothing it made is left behind. The residents with props (104,
// 106, 108) live there once the progress has them: each stands at its pose
// beside a talk spot's post with its props in hand and the spot's talk, in a
// look of its own on the frame; a new game's home has none of them, but ch05
// (105) stands at the options spot, its talk marker glowing over it, and
// talks there. The spots show
// on the frame as rings on the floor with a post in each, and a talk
// spot found there is walked to and talked at. Past the floor the backdrop
// shows its sky.
#include "engine/core/rwtexture.h"
#include "src/common/frontendservices.h"
#include "platform/dinput8/dinput8script.h"
#include "src/framework/GameStates.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/frontend/DoctorTalkScreen.h"
#include "src/frontend/MemCardSave.h"
#include "src/objects/EventSpot.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/player/HomeStage.h"
#include "src/player/ResidentPartner.h"
#include "src/player/ResidentProps.h"
#include "src/services/AnimController.h"
#include "src/stage/StageEventManager.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/figurepixels.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenpixels.h"
#include "tests/support/screenchecks.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/stagebackdrop.h"
#include "tools/databuilder/stagezero.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace homestage_test {

namespace
{
using stagetest::debugText;

// Enter decides (and is the home character's confirm word), Escape pauses
// and cancels, the arrows push the left stick.
using testkeys::kDownKey;
using testkeys::kEnterKey;
using testkeys::kEscapeKey;
using testkeys::kLeftKey;
using testkeys::kRightKey;
using testkeys::kUpKey;

constexpr std::uint16_t kStageSelectScreen = 24;
constexpr std::uint16_t kMessageWindow = 11;
constexpr std::uint16_t kSaveScreen = 31;
constexpr std::uint16_t kPauseScreen = 1;
constexpr std::uint16_t kTitleScreen = 9;
constexpr std::int32_t kSaveOverlay = 19;
// The cloth the progress names before the stage: ch01 wears "ch01_04".
constexpr std::int32_t kCloth = 3;

// A frame and every frame below it.
int frameCount(RwFrame* frame)
{
    int count = 1;
    RwFrameForAllChildren(
        frame,
        [](RwFrame* child, void* n) -> RwFrame*
        {
            *static_cast<int*>(n) += frameCount(child);
            return child;
        },
        &count);
    return count;
}

// A pixel of the spots' rings: the ring colour as lit, strong red and blue
// with little green, which nothing else in the home stage shows.
bool ringPixel(std::uint32_t argb)
{
    const int r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    return r > 150 && b > 130 && g < r / 2 && g < b / 2;
}

// A post's pixel: orange, strong red, middling green, little blue.
bool postPixel(std::uint32_t argb)
{
    const int r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    return r > 150 && g > r / 3 && g < r * 4 / 5 && b < g / 2;
}

// The rings on a frame: each patch of ring pixels, its extent in pixels and
// its pixel count; patches are cells of 8 x 8 pixels joined at their sides.
struct Patch
{
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    int pixels = 0;
};
std::vector<Patch> ringPatches(const d3d8::Frame& frame)
{
    constexpr int cell = 8;
    const int cw = static_cast<int>(frame.width) / cell, ch = static_cast<int>(frame.height) / cell;
    std::vector<int> count(static_cast<std::size_t>(cw * ch), 0);
    std::vector<Patch> cells(static_cast<std::size_t>(cw * ch));
    for (int y = 0; y < ch * cell; ++y)
        for (int x = 0; x < cw * cell; ++x)
            if (ringPixel(frame.pixels[static_cast<std::size_t>(y) * frame.width + x]))
            {
                const std::size_t c = static_cast<std::size_t>((y / cell) * cw + x / cell);
                ++count[c];
                cells[c].left = std::min(cells[c].left, static_cast<float>(x));
                cells[c].right = std::max(cells[c].right, static_cast<float>(x));
                cells[c].top = std::min(cells[c].top, static_cast<float>(y));
                cells[c].bottom = std::max(cells[c].bottom, static_cast<float>(y));
            }
    std::vector<Patch> patches;
    std::vector<bool> seen(count.size(), false);
    for (std::size_t start = 0; start < count.size(); ++start)
    {
        if (count[start] == 0 || seen[start]) continue;
        Patch p;
        std::vector<std::size_t> open{start};
        seen[start] = true;
        while (!open.empty())
        {
            const std::size_t c = open.back();
            open.pop_back();
            p.pixels += count[c];
            p.left = std::min(p.left, cells[c].left);
            p.right = std::max(p.right, cells[c].right);
            p.top = std::min(p.top, cells[c].top);
            p.bottom = std::max(p.bottom, cells[c].bottom);
            const int cx = static_cast<int>(c) % cw, cy = static_cast<int>(c) / cw;
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            {
                const int nx = cx + dx, ny = cy + dy;
                if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) continue;
                const std::size_t n = static_cast<std::size_t>(ny * cw + nx);
                if (count[n] == 0 || seen[n]) continue;
                seen[n] = true;
                open.push_back(n);
            }
        }
        patches.push_back(p);
    }
    return patches;
}

// The floor point a pixel shows, seen through the main camera (its at axis
// through the frame's centre, screen right against its right axis).
RwV3d floorPointOf(RwCamera* camera, const d3d8::Frame& frame, float px, float py)
{
    const RwMatrix* m = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
    const float nx = px / static_cast<float>(frame.width) * 2 - 1;
    const float ny = 1 - py / static_cast<float>(frame.height) * 2;
    const RwV2d vw = camera->viewWindow;
    const RwV3d d{m->at.x - nx * vw.x * m->right.x + ny * vw.y * m->up.x,
                  m->at.y - nx * vw.x * m->right.y + ny * vw.y * m->up.y,
                  m->at.z - nx * vw.x * m->right.z + ny * vw.y * m->up.z};
    const float t = d.y < 0 ? (0.3f - m->pos.y) / d.y : 0;
    return {m->pos.x + d.x * t, 0, m->pos.z + d.z * t};
}

// The floor point at a ring's centre: half-way between the near and the far
// edge the frame shows (a ring's pixels crowd toward its near side).
RwV3d ringCentre(RwCamera* camera, const d3d8::Frame& frame, const Patch& ring)
{
    const float x = (ring.left + ring.right) / 2;
    const RwV3d far = floorPointOf(camera, frame, x, ring.top);
    const RwV3d near = floorPointOf(camera, frame, x, ring.bottom);
    return {(far.x + near.x) / 2, 0, (far.z + near.z) / 2};
}

class HomeStage : public stagetest::KeyedStageProgram
{
protected:
    void TearDown() override
    {
        stop();
        // Everything the stage select and the home stage asked for was there
        // (the stage select's sound list; the effect the residents the
        // progress takes out play all at once).
        stagetest::expectNothingAskedForIsMissing(debugText());
        KeyedStageProgram::TearDown();
    }

    // The stage select opened as the home stage's prompt opens it; its
    // cancel asks about going home, left chooses yes, Enter takes it.
    void goHomeFromStageSelect()
    {
        GetSceneSwitcher()->RequestState(StateId::SelStage);
        GetUIManager()->ShowScreen(kStageSelectScreen, -1, -1, 0);
        ASSERT_TRUE(untilScreen(kStageSelectScreen)) << debugText();
        press(kEscapeKey);
        press(kLeftKey);
        press(kEnterKey);
        ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    }
};

TEST_F(HomeStage, EnteredFromTheStageSelectWalkedToTheSpotSavedAndLeftForTheTitle)
{
    start();
    ProgressRecord* progress = GetProgressRecord();
    ASSERT_NE(progress, nullptr);
    progress->clothesWorn = kCloth;
    // The save file as the title writes it when there is none.
    ASSERT_EQ(GetMemCardData()->Format(), 1);
    const auto before = liveObjects();

    goHomeFromStageSelect();
    ASSERT_EQ(GetCurrentGameState()->GetId(), StateId::HomeStage);
    ASSERT_EQ(GetStageWorld()->GetStageNumber(), 0);

    // The load's object reads, read by read, are the golden trace's.
    expectGoldenTrace("stage00_pack_trace.txt", "3 object ");

    // A new game has earned nothing to report: arriving opens no notice.
    // (Stage 2's clear earns one: the ordinary stages' run goes home after
    // it and reads it.)
    run(150);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), kNoScreen) << "a notice opened";

    // The home character, no HUD, its three items and its 22 cloths read
    // from the stage's pack; the progress's cloth is the one it puts on.
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(player()->GetObjectType(), 122);
    EXPECT_EQ(GetUIManager()->GetScreen(UIScreenId::Hud), nullptr);
    auto* home = dynamic_cast<player::MainCharCh01Home*>(player());
    ASSERT_NE(home, nullptr);
    for (int n = 0; n < databuilder::stageZeroCloths; ++n)
        EXPECT_NE(home->clothTextures[n], nullptr) << "cloth " << n + 1;
    for (int n = 0; n < 3; ++n)
        EXPECT_NE(home->itemClumps[n], nullptr) << "item " << n + 1;
    RwTexture* cloth = home->PutOnCloth(kCloth);
    ASSERT_NE(cloth, nullptr);
    EXPECT_STREQ(RwTextureGetName(cloth), "ch01_04");
    // A new game's progress has none of the flagged residents: the stage
    // took them out again.
    for (const databuilder::StageZeroResident& r : databuilder::stageZeroResidents)
        EXPECT_EQ(GetStageWorld()->FindActorByType(r.type) != nullptr, !r.flagged) << r.type;

    // Standing: two seconds without input leave it where the stage put it
    // (10 above its start, settled at once onto the floor below), in state 0.
    run(60);
    const RwV3d landed = playerAt();
    EXPECT_NEAR(landed.y, databuilder::stageZeroPlayerStart.y, 0.5f);
    run(120);
    EXPECT_EQ(player()->GetStateNumber(), 0);
    EXPECT_NEAR(playerAt().x, landed.x, 0.01f);
    EXPECT_NEAR(playerAt().z, landed.z, 0.01f);

    // Walking: the arrow keys steer it to the spot; it walks (state 4) at
    // most 40 units a second and comes within reach.
    const RwV3d spot = databuilder::stageZeroSpot;
    int walked = 0;
    bool walking = false;
    for (; walked < 600; ++walked)
    {
        const RwV3d at = playerAt();
        if (std::hypot(spot.x - at.x, spot.z - at.z) < kSpotNear) break;
        steerToward(spot);
        frame();
        walking = walking || player()->GetStateNumber() == 4;
    }
    releaseArrows();
    run(10);
    EXPECT_TRUE(walking);
    ASSERT_LT(walked, 600) << "the walk to the spot gave up at " << playerAt().x << ", "
                           << playerAt().z;
    // The 14 units to the spot's ring take at least 0.35 s at 40 a second.
    EXPECT_GE(walked, 21);
    EXPECT_EQ(player()->GetStateNumber(), 0);
    EXPECT_NEAR(playerAt().y, 0.0f, 2.0f);

    // Enter uses the spot: its message opens in the message window; closing
    // the message (kind 107) opens the save screen over the stage.
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(kMessageWindow)) << debugText();
    for (int i = 0; i < 10 && screen() == kMessageWindow; ++i)
        press(kEnterKey);
    ASSERT_TRUE(untilScreen(kSaveScreen)) << screen() << debugText();
    ASSERT_NE(GetCurrentSubState(), nullptr);
    EXPECT_EQ(GetCurrentSubState()->GetId(), kSaveOverlay);
    // After the card check the list takes Enter on the empty first slot:
    // the progress is saved at once and the screen closes into the stage.
    run(70);
    auto* save = dynamic_cast<MemCardSave*>(GetUIManager()->GetScreen(kSaveScreen));
    ASSERT_NE(save, nullptr);
    ASSERT_EQ(save->GetState(), MemCardSave::kSlotList);
    // The save's two lines: "saving" while it saves and for 1.5 s after,
    // then "saved" for the half second before the screen closes.
    input_->setKey(kEnterKey, true);
    int saving = 0, saved = 0;
    for (int i = 0; i < 300 && screen() != kNoScreen; ++i)
    {
        if (i == 6) input_->setKey(kEnterKey, false);
        frame();
        const auto* shown = dynamic_cast<MemCardSave*>(GetUIManager()->GetScreen(kSaveScreen));
        const std::u16string line =
            shown != nullptr && shown->GetMessage() != nullptr ? shown->GetMessage() : u"";
        saving += line == u"Saving... please wait." ? 1 : 0;
        saved += line == u"The game was saved." ? 1 : 0;
    }
    input_->setKey(kEnterKey, false);
    ASSERT_EQ(screen(), kNoScreen);
    EXPECT_NEAR(saving, 96, 3) << "frames of the saving line";
    EXPECT_NEAR(saved, 30, 3) << "frames of the saved line";
    run(10);
    EXPECT_EQ(GetCurrentSubState(), nullptr);
    MemCardData card;
    card.Init();
    SlotSummary* summaries = nullptr;
    ASSERT_EQ(card.ReadSlots(&summaries), 1);
    EXPECT_EQ(summaries[0].used, 1);
    EXPECT_EQ(card.slots[0].clothesWorn, kCloth);
    EXPECT_EQ(summaries[1].used, 0);

    // The pause menu's title entry (the cursor skips from 0 to 3 in the home
    // stage), yes, and the title comes back without the stage.
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(kPauseScreen));
    press(kDownKey);
    press(kEnterKey);
    press(kLeftKey);
    press(kEnterKey);
    for (int i = 0; i < 300 && GetCurrentGameState()->GetId() != StateId::Title; ++i)
        frame();
    ASSERT_EQ(GetCurrentGameState()->GetId(), StateId::Title);
    EXPECT_TRUE(untilScreen(kTitleScreen));
    EXPECT_EQ(GetStageWorld(), nullptr);
    EXPECT_EQ(GetStageEventManager(), nullptr);
    // What lives on is what lived before and the character pack's model,
    // which the game keeps from the first stage on for the player to clone.
    DisplayModel* kept = GetCharOverlayModel();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->GetClump(), nullptr);
    auto expected = before;
    expected[0] += 1 + RwClumpGetNumAtomics(kept->GetClump());
    expected[2] += frameCount(RwClumpGetFrame(kept->GetClump()));
    EXPECT_EQ(liveObjects(), expected);
}

TEST_F(HomeStage, ResidentsTheProgressHasStandAtTheirPosesWithTheirProps)
{
    start();
    ProgressRecord* progress = GetProgressRecord();
    ASSERT_NE(progress, nullptr);
    // ch04 and ch08 have joined, ch06 not yet.
    for (RwInt32 type : {104, 108})
        progress->partnerTypeFlags[GetPartnerFlagIndex(type)] = 1;
    goHomeFromStageSelect();
    run(30);

    for (const databuilder::StageZeroResident& r : databuilder::stageZeroResidents)
    {
        if (!r.flagged) continue;
        SCOPED_TRACE("resident " + std::to_string(r.type));
        auto* resident =
            dynamic_cast<player::PropResident*>(GetStageWorld()->FindActorByType(r.type));
        if (r.type == 106)
        {
            EXPECT_EQ(resident, nullptr) << "kept without its progress flag";
            continue;
        }
        ASSERT_NE(resident, nullptr);
        // The start event's chain put it at its pose, which shows it.
        const RwV3d at = resident->RootPosition();
        EXPECT_NEAR(at.x, r.at.x, 0.01f);
        EXPECT_NEAR(at.z, r.at.z, 0.01f);
        EXPECT_NE(resident->commandState, player::CommandHidden);
        // With its spot's talk, whose marker shows over it.
        EXPECT_EQ(resident->talkEvent, databuilder::StageZeroEvent::talks + 2 * r.talk + 1);
        EXPECT_NE(resident->talkEffect.handle, nullptr);
        // Its props are read, animated and drawn at home; the teddy sits in
        // the hand frame the body names.
        EXPECT_TRUE(resident->DrawsProps());
        for (int i = 0; i < 2; ++i)
        {
            const player::PropResident::Prop& prop = resident->props[static_cast<std::size_t>(i)];
            EXPECT_EQ(prop.clump != nullptr, i < r.props) << "prop " << i;
            EXPECT_EQ(prop.animation != nullptr, i < r.props) << "prop " << i;
        }
        if (r.holdingFrame != nullptr)
        {
            ASSERT_NE(resident->holdingFrame, nullptr);
            const RwV3d hand = RwFrameGetWorldMatrix(resident->holdingFrame)->pos;
            const RwV3d held =
                RwFrameGetWorldMatrix(RwClumpGetFrame(resident->props[0].clump))->pos;
            EXPECT_NEAR(held.x, hand.x, 0.01f);
            EXPECT_NEAR(held.y, hand.y, 0.01f);
            EXPECT_NEAR(held.z, hand.z, 0.01f);
        }
    }
    EXPECT_EQ(debugText().find("Can't find the requested SpecEff"), std::string::npos)
        << debugText();

    // Walked toward the twine resident (ch08) until the turning camera shows
    // it, it wears its own colours on the presented frame where it sits, not
    // the player's.
    const RwV3d sitter = databuilder::stageZeroResidents[2].at;
    RwCamera* camera = GetFramework()->mainCamera;
    const float tall = 1.3f * databuilder::actorHeight;
    d3d8::Frame shown = screenpixels::PresentedFrame();
    const auto inSight = [&]
    {
        int x = 0, y = 0;
        return figurepixels::OnScreen(camera, sitter, shown, x, y) && x > 80 &&
               x < static_cast<int>(shown.width) - 80 && y < static_cast<int>(shown.height);
    };
    for (int walked = 0; walked < 240 && !inSight(); ++walked)
    {
        steerToward(sitter);
        frame();
        shown = screenpixels::PresentedFrame();
    }
    releaseArrows();
    if (const char* dir = std::getenv("POMEL_SCREENPIXELS_DIR"))
        d3d8::writePng(shown, std::string(dir) + "/home-residents.png");
    const int own =
        figurepixels::PixelsOfHue(camera, sitter, tall, databuilder::CastLook(8).body, shown);
    EXPECT_GT(own, 30) << "ch08's body does not show at its pose";
    EXPECT_GT(own, 4 * figurepixels::PixelsOfHue(camera, sitter, tall,
                                                 databuilder::CastLook(1).body, shown));
}

// The doctor's talk (overlay 11, screen 6), opened as the end of the talk
// with the doctor opens it: its pack holds the doctor, who stands before the
// camera with the talk window.
TEST_F(HomeStage, TheDoctorsTalkShowsTheDoctorFromItsPack)
{
    start();
    goHomeFromStageSelect();
    run(60);
    constexpr std::uint16_t kDoctorScreen = 6;
    constexpr std::int32_t kDoctorOverlay = 11;
    ASSERT_NE(GetUIManager()->ShowScreen(kDoctorScreen, -1, -1, 0), 0);
    GetSceneSwitcher()->RequestSubState(kDoctorOverlay);
    ASSERT_TRUE(untilScreen(kDoctorScreen)) << debugText();
    run(30);
    auto* talk = dynamic_cast<DoctorTalkScreen*>(GetUIManager()->GetScreen(kDoctorScreen));
    ASSERT_NE(talk, nullptr);
    ASSERT_NE(talk->GetDoctor(), nullptr) << debugText();
    EXPECT_EQ(debugText().find("partner: no model"), std::string::npos) << debugText();
}

TEST_F(HomeStage, TheSecondCharacterStandsAndWalksInItsHomeForm)
{
    start();
    GetGameFlowData()->selectedCharacter = 2;
    goHomeFromStageSelect();
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(player()->GetObjectType(), 123);
    run(60);
    const RwV3d landed = playerAt();
    // The stick goes up and right, half aside of the way it faces (away
    // from the home camera, which looks from above the room's centre).
    input_->setKey(kUpKey, true);
    input_->setKey(kRightKey, true);
    run(60);
    EXPECT_EQ(player()->GetStateNumber(), 4);
    releaseArrows();
    run(5);
    EXPECT_EQ(player()->GetStateNumber(), 0);
    const RwV3d after = playerAt();
    const float moved = std::hypot(after.x - landed.x, after.z - landed.z);
    // A second of the stick: it turns first, then walks at 40 a second.
    EXPECT_GT(moved, 10.0f);
    EXPECT_LT(moved, 41.0f);
}

// The player starts facing away from the home camera: Up alone walks it
// straight ahead, without turning first, up to the save spot ahead of it.
TEST_F(HomeStage, UpWalksStraightAheadToTheSaveSpot)
{
    start();
    goHomeFromStageSelect();
    ASSERT_NE(player(), nullptr);
    run(60);
    const RwV3d landed = playerAt();
    input_->setKey(kUpKey, true);
    run(30);
    input_->setKey(kUpKey, false);
    run(5);
    const RwV3d after = playerAt();
    const RwV3d ahead = databuilder::stageZeroPlayerFacing;
    const float along = (after.x - landed.x) * ahead.x + (after.z - landed.z) * ahead.z;
    const float aside = std::fabs((after.x - landed.x) * ahead.z - (after.z - landed.z) * ahead.x);
    // Half a second at 40 a second, all of it ahead.
    EXPECT_GT(along, 15.0f) << "Up did not walk it ahead";
    EXPECT_LT(aside, 2.0f);
    const RwV3d spot = databuilder::stageZeroSpot;
    EXPECT_LT(std::hypot(spot.x - after.x, spot.z - after.z),
              std::hypot(spot.x - landed.x, spot.z - landed.z) - 15.0f)
        << "the save spot is not ahead";
}

// The home camera stands still and turns to watch the player; a held Left
// or Right still walks a straight line along the room's row of talk spots
// (across the camera's view of the start), not a circle round the camera:
// Right out from the start, then Left back past it.
TEST_F(HomeStage, LeftAndRightWalkStraightAcrossTheRoom)
{
    start();
    goHomeFromStageSelect();
    ASSERT_NE(player(), nullptr);
    run(60);
    for (const int key : {kRightKey, kLeftKey})
    {
        std::vector<RwV3d> path;
        input_->setKey(key, true);
        for (int i = 0; i < 150; ++i)
        {
            run(1);
            path.push_back(playerAt());
        }
        input_->setKey(key, false);
        run(5);
        const RwV3d a = path.front(), b = path.back();
        const float length = std::hypot(b.x - a.x, b.z - a.z);
        // Two and a half seconds at 40 a second, less the turn.
        ASSERT_GT(length, 60.0f) << "key " << key << " did not walk";
        float off = 0;
        for (const RwV3d& p : path)
            off = std::max(off, std::fabs((p.x - a.x) * (b.z - a.z) - (p.z - a.z) * (b.x - a.x)) /
                                    length);
        // Round the camera, 200 away, the same walk bows about 5 off its chord.
        EXPECT_LT(off, 1.0f) << "key " << key << " walked a curve";
        // Along the row: square to the way the start faces, to the right of
        // it for Right.
        const RwV3d ahead = databuilder::stageZeroPlayerFacing;
        const float across = ((b.x - a.x) * -ahead.z + (b.z - a.z) * ahead.x) / length;
        EXPECT_GT(key == kRightKey ? across : -across, 0.99f) << "key " << key;
    }
}

// The spots are seen: a post on each and a ring on the floor round it,
// where the player stands to talk. Three times over, the player picks
// the nearest ring the presented frame shows that it has not talked at (not
// the save spot's, straight ahead), walks to it by the arrow keys, finding
// it again on the frame as the camera turns, and Enter there opens that
// spot's message; the talk closed, it goes on to the next.
TEST_F(HomeStage, ThreeTalkSpotsFoundOnTheFrameAreWalkedToAndTalkedAt)
{
    start();
    goHomeFromStageSelect();
    ASSERT_NE(player(), nullptr);
    run(60);
    RwCamera* camera = GetFramework()->mainCamera;
    d3d8::Frame shown = screenpixels::PresentedFrame();
    ASSERT_GT(shown.width, 0u);
    if (const char* dir = std::getenv("POMEL_SCREENPIXELS_DIR"))
        d3d8::writePng(shown, std::string(dir) + "/home-spots.png");
    // Over the floor's far edge the backdrop's sky shows, not the clear
    // colour's black.
    EXPECT_GT(screenpixels::PixelsNear(shown, {0, 0, int(shown.width), 30},
                                       databuilder::backdropHazeColour, 24),
              int(shown.width) * 25)
        << "no sky over the home stage";
    int posts = 0;
    for (std::uint32_t argb : shown.pixels)
        posts += postPixel(argb) ? 1 : 0;
    EXPECT_GT(posts, 30) << "no post shows";
    const std::vector<Patch> rings = ringPatches(shown);
    ASSERT_GE(rings.size(), 3u) << "the rings do not show";

    // Each ring on the frame lies on a spot.
    const std::vector<RwV3d> spots = databuilder::StageZeroSpots();
    const auto nearestSpot = [&](const RwV3d& p)
    {
        std::size_t best = 0;
        for (std::size_t i = 1; i < spots.size(); ++i)
            if (std::hypot(spots[i].x - p.x, spots[i].z - p.z) <
                std::hypot(spots[best].x - p.x, spots[best].z - p.z))
                best = i;
        return best;
    };
    for (const Patch& ring : rings)
    {
        const RwV3d at = ringCentre(camera, shown, ring);
        const RwV3d spot = spots[nearestSpot(at)];
        EXPECT_LT(std::hypot(spot.x - at.x, spot.z - at.z), 12.0f)
            << "a ring at " << ring.left << ", " << ring.top << " shows floor " << at.x << ", "
            << at.z;
    }

    // Three talks, one after another: each time the nearest ring the frame
    // shows but the save spot's, the stage select's (which asks at once,
    // without a message) and those already talked at.
    std::vector<std::size_t> talked;
    for (int talk = 0; talk < 3; ++talk)
    {
        SCOPED_TRACE(talk);
        shown = screenpixels::PresentedFrame();
        const RwV3d start = playerAt();
        RwV3d target{0, 0, 0};
        float nearest = 1e9f;
        for (const Patch& ring : ringPatches(shown))
        {
            const RwV3d at = ringCentre(camera, shown, ring);
            const float away = std::hypot(at.x - start.x, at.z - start.z);
            const std::size_t which = nearestSpot(at);
            if (which != 0 && which + 1 != spots.size() &&
                std::find(talked.begin(), talked.end(), which) == talked.end() && away < nearest)
            {
                nearest = away;
                target = at;
            }
        }
        ASSERT_LT(nearest, 1e9f) << "no talk spot's ring shows";
        const std::size_t spot = nearestSpot(target);

        int walked = 0;
        for (; walked < 900; ++walked)
        {
            // At the ring, facing the post in its middle.
            if (std::hypot(target.x - playerAt().x, target.z - playerAt().z) < kSpotNear) break;
            // The ring found again on the frame: the one nearest the last aim.
            if (walked % 20 == 19)
            {
                shown = screenpixels::PresentedFrame();
                float closest = 1e9f;
                for (const Patch& ring : ringPatches(shown))
                {
                    const RwV3d at = ringCentre(camera, shown, ring);
                    const float off = std::hypot(at.x - target.x, at.z - target.z);
                    if (off < closest && off < 15.0f)
                    {
                        closest = off;
                        target = at;
                    }
                }
            }
            steerToward(target);
            frame();
        }
        releaseArrows();
        run(10);
        ASSERT_LT(walked, 900) << "the walk gave up at " << playerAt().x << ", " << playerAt().z;
        EXPECT_LT(std::hypot(spots[spot].x - playerAt().x, spots[spot].z - playerAt().z),
                  kSpotNear + 1);

        // Enter there opens the spot's message in the message window.
        input_->setKey(kEnterKey, true);
        frame();
        input_->setKey(kEnterKey, false);
        ASSERT_TRUE(untilScreen(kMessageWindow))
            << "at " << playerAt().x << ", " << playerAt().z << " for the spot at " << spots[spot].x
            << ", " << spots[spot].z << ", screen " << screen();
        // The talk spots' messages follow the save spot's, in the spots' order.
        EXPECT_EQ(GetUIManager()->GetMessageNumber(),
                  databuilder::stageZeroMessage + static_cast<int>(spot));
        talked.push_back(spot);
        // Enter reads the message to its question, whose NO (the cursor's
        // place) goes back to the stage; Escape leaves a screen it opened.
        for (int i = 0; i < 12 && screen() != kNoScreen; ++i)
            press(screen() == kMessageWindow ? kEnterKey : kEscapeKey);
        ASSERT_TRUE(untilScreen(kNoScreen, 120)) << "the talk stays open, screen " << screen();
        run(10);
    }
}

// A pixel of the talk marker's glow: warm white to yellow, its blue well
// below its red and green, lighter than the posts' orange.
bool markerPixel(std::uint32_t argb)
{
    const int r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    return r > 230 && g > 190 && b < g - 25;
}

// The marker's pixels over a resident: from its head up to one figure's
// height above it (not at its feet, where the ring and the body are).
int markerPixelsOver(RwCamera* camera, const RwV3d& feet, const d3d8::Frame& shown)
{
    screenpixels::Rect box{};
    if (!figurepixels::StandingBox(camera, feet, shown, 0, box)) return 0;
    const int head = box.y + box.h / 4;
    box.y = std::max(0, box.y - box.h);
    box.h = head - box.y;
    int count = 0;
    screenpixels::forEachPixel(
        shown, box, [&](UINT x, UINT y) { count += markerPixel(shown.at(x, y)) ? 1 : 0; });
    return count;
}

// A new game's home has one resident, ch05 (105), whom no progress flag
// takes out: it stands in the options spot's ring in place of the post, with
// the spot's talk, the marker glowing over its head on the frame, in its own
// colours. Walked up to from the start, the player stops short of it as of a
// post: Enter talks to it (the spot has no event spot of its own), which
// uses the talk up and puts out the marker; the talk closed, the talk and its
// marker are back, and Enter talks again.
TEST_F(HomeStage, TheResidentAtTheOptionsSpotWearsTheTalkMarkerAndTalks)
{
    start();
    goHomeFromStageSelect();
    ASSERT_NE(player(), nullptr);
    run(60);
    const databuilder::StageZeroResident& r = databuilder::stageZeroResidents[3];
    ASSERT_EQ(r.type, 105);
    ASSERT_EQ(databuilder::StageZeroAlwaysHomeAt(r.talk), &r);
    const int message = databuilder::stageZeroMessage + 1 + r.talk;
    const RwInt32 talkEvent = databuilder::StageZeroEvent::talks + 2 * r.talk + 1;
    auto* resident = dynamic_cast<player::ResidentPartner*>(GetStageWorld()->FindActorByType(105));
    ASSERT_NE(resident, nullptr);
    EXPECT_NE(resident->commandState, player::CommandHidden);
    EXPECT_NEAR(resident->RootPosition().x, r.at.x, 0.01f);
    EXPECT_NEAR(resident->RootPosition().z, r.at.z, 0.01f);
    EXPECT_EQ(resident->talkEvent, talkEvent);
    // Idling in the home stage's motion, or greeting.
    EXPECT_TRUE(resident->motion == 12 || resident->motion == 16 || resident->motion == 17)
        << resident->motion;

    RwCamera* camera = GetFramework()->mainCamera;
    const auto seen = [&](const char* when)
    {
        const d3d8::Frame shown = screenpixels::PresentedFrame();
        if (const char* dir = std::getenv("POMEL_SCREENPIXELS_DIR"))
            d3d8::writePng(shown, std::string(dir) + "/home-resident-" + when + ".png");
        return std::pair{markerPixelsOver(camera, r.at, shown),
                         figurepixels::PixelsOfHue(camera, r.at, 1.3f * databuilder::actorHeight,
                                                   databuilder::CastLook(5).body, shown)};
    };
    const auto [markerAtStart, bodyAtStart] = seen("start");
    EXPECT_GT(markerAtStart, 20) << "no talk marker shows over the resident";
    EXPECT_GT(bodyAtStart, 30) << "ch05's body does not show at its pose";

    ASSERT_TRUE(walkToSpot(databuilder::stageZeroTalks[r.talk].at));
    run(10);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        press(kEnterKey);
        ASSERT_TRUE(untilScreen(kMessageWindow)) << "at " << playerAt().x << ", " << playerAt().z;
        EXPECT_EQ(GetUIManager()->GetMessageNumber(), message);
        EXPECT_EQ(resident->talkEvent, -1) << "the talk was not the resident's";
        EXPECT_EQ(resident->talkEffect.handle, nullptr) << "the marker stays on during the talk";
        // Enter reads to the question, whose NO goes back to the stage.
        for (int i = 0; i < 12 && screen() != kNoScreen; ++i)
            press(screen() == kMessageWindow ? kEnterKey : kEscapeKey);
        ASSERT_TRUE(untilScreen(kNoScreen, 120)) << "the talk stays open, screen " << screen();
        run(20);
        EXPECT_EQ(resident->talkEvent, talkEvent) << "the talk did not come back";
    }
    EXPECT_GT(seen("after").first, 20) << "the marker did not come back";
}

// At a spot, the Enter press that closes a screen stays with that screen:
// answering the spot's question NO, or resuming from the pause, leaves the
// player standing in the ring with no talk open, and the next Enter there
// (without stepping out and back in) opens the spot's question again.
TEST_F(HomeStage, EnterThatClosesAScreenAtASpotStaysWithItAndTheNextTalks)
{
    start();
    goHomeFromStageSelect();
    ASSERT_NE(player(), nullptr);
    run(60);
    ASSERT_TRUE(walk({{-90, 0, -60}, databuilder::stageZeroStageSelectSpot}, kSpotNear, 900,
                     [] { return false; }));
    run(10);
    const RwV3d stood = playerAt();
    const auto expectStaysClosed = [&](const char* after)
    {
        for (int i = 0; i < 30; ++i)
        {
            frame();
            ASSERT_EQ(screen(), kNoScreen) << "a screen opened again after " << after;
        }
    };
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(talk(UIScreenId::GoStageSelect)) << "Enter opened no talk, screen " << screen();
        // NO is where the cursor starts.
        run(30);
        press(kEnterKey);
        ASSERT_NO_FATAL_FAILURE(expectStaysClosed("NO"));
        EXPECT_EQ(GetCurrentGameState()->GetId(), StateId::HomeStage);
        // The pause's first entry resumes.
        press(kEscapeKey);
        ASSERT_TRUE(untilScreen(kPauseScreen));
        press(kEnterKey);
        ASSERT_NO_FATAL_FAILURE(expectStaysClosed("resuming"));
    }
    EXPECT_LT(std::hypot(playerAt().x - stood.x, playerAt().z - stood.z), 0.5f);
}

// Walked into the stage select's ring from the start on the arrows (Up and
// Right together: the ring lies ahead and to the right at the diagonal) and
// stopped there, or level with its middle where a person sees the figure
// stand in it, one Enter asks about the stage select on the presented
// frame: the post in the ring's middle keeps the player short of the spot and
// facing it. The post stands beyond the player from the home camera, so none
// of its pixels cover the player's figure.
TEST_F(HomeStage, WalkedIntoTheStageSelectRingFromTheStartOneEnterAsksInView)
{
    start();
    goHomeFromStageSelect();
    ASSERT_NE(player(), nullptr);
    run(60);
    const RwV3d spot = databuilder::stageZeroStageSelectSpot;
    const RwV3d from = playerAt();
    const RwV3d way{spot.x - from.x, 0, spot.z - from.z};
    const RwReal length = std::hypot(way.x, way.z);
    ASSERT_GT(length, 0.0f);
    ASSERT_NEAR(std::fabs(way.x), std::fabs(way.z), 1.0f) << "the ring is not at the diagonal";
    // It turns on the spot first, then walks, the arrows steering it at the
    // ring's middle, until it stops against the post or, sliding off its
    // corner, comes level with the middle.
    RwV3d last = from;
    const auto along = [&]
    { return ((playerAt().x - from.x) * way.x + (playerAt().z - from.z) * way.z) / length; };
    for (int i = 0, still = 0; i < 300 && still < 10 && along() < length; ++i)
    {
        steerToward(spot);
        frame();
        const bool off = std::hypot(playerAt().x - from.x, playerAt().z - from.z) > 1.0f;
        const bool held = std::hypot(playerAt().x - last.x, playerAt().z - last.z) < 0.05f;
        still = off && held ? still + 1 : 0;
        last = playerAt();
    }
    releaseArrows();
    run(10);
    const RwV3d stood = playerAt();
    ASSERT_LT(std::hypot(stood.x - spot.x, stood.z - spot.z), databuilder::stageZeroRingOuter)
        << "not in the ring: " << stood.x << ", " << stood.z;

    // No post pixel over the figure, from its feet to its head.
    {
        const d3d8::Frame f = screenpixels::PresentedFrame();
        int fx = 0, fy = 0, hx = 0, hy = 0;
        stagetest::screenPoint(RwV3d{stood.x, 0, stood.z}, f, fx, fy);
        stagetest::screenPoint(RwV3d{stood.x, 28, stood.z}, f, hx, hy);
        const int half = std::max(4, (fy - hy) / 4);
        int covered = 0;
        screenpixels::forEachPixel(
            f, {std::min(fx, hx) - half, hy, std::abs(fx - hx) + 2 * half, fy - hy},
            [&](int x, int y) { covered += postPixel(f.at(x, y)) ? 1 : 0; });
        EXPECT_LT(covered, 10) << "the post hides the player: " << covered
                               << " of its pixels over it";
        if (const char* dir = std::getenv("POMEL_SCREENPIXELS_DIR"))
            d3d8::writePng(f, std::string(dir) + "/stage-select-ring.png");
    }

    const auto ink = [](const d3d8::Frame& f)
    {
        const screenpixels::Rect all{0, 0, int(f.width), int(f.height)};
        return screenpixels::PixelsNear(f, all, screenpixels::kInk, 40) +
               screenpixels::PixelsNear(f, all, screenpixels::kGold, 40);
    };
    const int before = ink(screenpixels::PresentedFrame());
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::GoStageSelect, 60))
        << "one Enter at " << stood.x << ", " << stood.z << " opened no talk, screen " << screen();
    run(20);
    EXPECT_GT(ink(screenpixels::PresentedFrame()), before + 200) << "the question does not show";
}

} // namespace
}  // namespace homestage_test
