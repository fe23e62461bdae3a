// The data set's ordinary stages played headless from the game flow: the
// stage number goes into the flow data and the stage state is asked for, as
// the stage select does. For each stage and character: the load reads the
// pack stream as the stage's golden trace says; the player appears and
// lands on the floor; the arrow keys walk it to the coin, which it picks up,
// to the key door in the wall across the way, which the action key does not
// open without its key and which holds the player back, round and up into
// the nook where the key lies, back to the door, which the key opens (its
// leaf rises out of the view), and on through the gap into the switch box
// before the goal, whose script walks it to the goal pose, runs the
// stage-clear camera and the stage-clear screen, which hands over to the
// ranking with the stage's results; after stage 2 the ranking leads home,
// which tells on arrival of the resident that came home. Stage 7's ice cage
// holds its partner until it is opened, and stage 13's searchlight runs its
// event when its beam finds the player at the start.
#include "platform/dinput8/dinput8script.h"
#include "src/common/partnerslots.h"
#include "src/common/playerservices.h"
#include "src/framework/GameStates.h"
#include "src/framework/VPKlib.h"
#include "src/objects/Button.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/objects/KeyDoor.h"
#include "src/player/Partner.h"
#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"
#include "src/stage/EventGimmicks.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageRiver.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/SpecialObjects.h"
#include "src/stage/SpotlightManager.h"
#include "src/stage/StageWorld.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/figurepixels.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"
#include "tools/databuilder/partnerroad.h"
#include "tests/support/screenchecks.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stageordinarylayout.h"
#include "tools/databuilder/stageordinarysky.h"
#include "tools/databuilder/stageordinarypieces.h"
#include "tools/databuilder/stagenotices.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

namespace ordinarystage_test {

namespace
{
using stagetest::debugText;

using testkeys::kDownKey;
using testkeys::kLeftKey;
using testkeys::kRightKey;
using testkeys::kUpKey;
const int kActionKey = testkeys::defaultKey(kMapTriangle);

struct Case
{
    int stage;
    int character;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return "Stage" + std::to_string(info.param.stage) + "Character" +
           std::to_string(info.param.character);
}

class OrdinaryStage : public stagetest::TracedStageProgram,
                      public ::testing::WithParamInterface<Case>
{
protected:
    // A frame as the program's loop runs it: the pads read, then the scene.
    std::int32_t money() const
    {
        StageWorld* world = GetStageWorld();
        MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
        return player != nullptr ? player->GetMoney() : -1;
    }

    void releaseArrows()
    {
        for (int key : {kUpKey, kDownKey, kLeftKey, kRightKey})
            input_.setKey(key, false);
    }

    void steerToward(float x, float z)
    {
        stagetest::steerArrowsToward(input_, framework_->mainCamera, playerAt(), x, z);
    }

    // Steers to within `near` of the point on the ground; false when that
    // takes more than `limit` frames.
    bool walkTo(const RwV3d& p, float near = 8.0f, int limit = 60 * 8)
    {
        for (int n = 0; n < limit; ++n)
        {
            const RwV3d at = playerAt();
            if (std::hypot(p.x - at.x, p.z - at.z) < near)
            {
                releaseArrows();
                return true;
            }
            steerToward(p.x, p.z);
            step();
        }
        releaseArrows();
        return false;
    }

    // The action key pressed, as a player taps it.
    void pressAction()
    {
        input_.setKey(kActionKey, true);
        step();
        step();
        input_.setKey(kActionKey, false);
        for (int n = 0; n < 10; ++n)
            step();
    }

    dinput8::ScriptedInput input_;
};

TEST_P(OrdinaryStage, EnteredFromTheFlowDataWalkedToTheGoalAndClearedToTheRanking)
{
    const auto [stage, character] = GetParam();
    const databuilder::OrdinaryStage* row = databuilder::FindOrdinaryStage(stage);
    ASSERT_NE(row, nullptr);
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(
        stage, [character = character] { GetGameFlowData()->selectedCharacter = character; }));
    auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld());
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->GetStageNumber(), stage);
    char fixture[64];
    std::snprintf(fixture, sizeof fixture, "stage%02d%s_pack_trace.txt", stage,
                  character == 2 ? "_ch2" : "");
    expectGoldenTrace(fixture);
    ASSERT_NE(world->GetPlayer(), nullptr);
    EXPECT_EQ(world->GetPlayer()->GetObjectType(), character == 1 ? 101 : 102);

    // The floor is walled at every edge: a short line out across each meets
    // the wall, so nothing walks or is knocked off into the void.
    CollisionRegistry* registry = GetCollisionRegistry();
    ASSERT_NE(registry, nullptr);
    const RwV3d across[][2] = {{{-550, 20, -300}, {-650, 20, -300}},
                               {{550, 20, -300}, {650, 20, -300}},
                               {{-300, 20, -550}, {-300, 20, -650}},
                               {{300, 20, 550}, {300, 20, 650}}};
    for (const auto& line : across)
        EXPECT_EQ(registry->LineTest(nullptr, &line[0], &line[1], CollisionMask::World, nullptr), 1)
            << "no wall between " << line[0].x << "," << line[0].z << " and " << line[1].x << ","
            << line[1].z;

    // Stage 2's key nook shows from the start at the view's left edge in its
    // own colour (shaded by the light, a little of each channel off), the
    // one thing among the grey walls that says where to look for the key.
    if (stage == 2)
    {
        const d3d8::Frame start = screenpixels::PresentedFrame();
        const std::uint32_t nook = databuilder::layoutNookColour;
        const RwColorRGBA want{static_cast<RwUInt8>(nook >> 16 & 0xff),
                               static_cast<RwUInt8>(nook >> 8 & 0xff),
                               static_cast<RwUInt8>(nook & 0xff), 255};
        const int shown = figurepixels::PixelsOfHueIn({0, 0, 160, 240}, want, start);
        EXPECT_GT(shown, 2000) << "the nook's " << std::hex << nook << " walls are not in view: "
                              << ::testing::PrintToString(
                                     screenpixels::CommonColours(start, {0, 0, 160, 240}));
    }

    // What the stage number brings: the standby character comes along in
    // stage 14 with the first character; stage 13 has its spotlights, and
    // its lift carries the river of the scene plants.
    EXPECT_EQ(world->standby != nullptr, stage == 14 && character == 1);
    EXPECT_EQ(GetSpotlightManager() != nullptr, stage == 13);
    auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
    ASSERT_NE(events, nullptr);
    auto* lift = dynamic_cast<stage::LiftGimmick*>(events->GetGimmicks().Find(474, 0));
    EXPECT_EQ(lift != nullptr, stage == 13);
    if (lift != nullptr)
    {
        ASSERT_NE(world->river, nullptr);
        EXPECT_EQ(lift->frame, RwClumpGetFrame(world->river->GetModel().GetClump()));
    }

    // Stage 7's ice cage puts the partner it holds in its place, in pose 5.
    objects::cage* cage = nullptr;
    player::StagePartner* caged = nullptr;
    if (stage == databuilder::iceCageStage)
    {
        RwInt32 count = 0;
        ::InteractiveObject** cages = GetInteractiveObjectManager()->GetLiveObjects(225, &count);
        ASSERT_EQ(count, 1);
        cage = dynamic_cast<objects::cage*>(cages[0]);
        ASSERT_NE(cage, nullptr);
        EXPECT_EQ(cage->IsOpened(), 0);
        caged = dynamic_cast<player::StagePartner*>(
            world->FindActorByTypeExact(databuilder::iceCagePartner));
        ASSERT_NE(caged, nullptr);
        const RwV3d held = caged->RootPosition();
        EXPECT_NEAR(held.x, databuilder::iceCageAt.x, 0.01f);
        EXPECT_NEAR(held.z, databuilder::iceCageAt.z, 0.01f);
        EXPECT_EQ(caged->commandState, player::CommandAction);
        EXPECT_EQ(caged->actionClip, caged->MapActionToClip(5));
    }
    // Stage 13's searchlight hangs lit on its centre, the start event has
    // given it its event, and it has not yet found the player.
    stage::Searchlight* searchlight = nullptr;
    auto* spotlights = dynamic_cast<stage::SpotlightManager*>(GetSpotlightManager());
    if (stage == databuilder::searchlightStage)
    {
        searchlight = events->GetSpecialObjects().FindSearchlight(1);
        ASSERT_NE(searchlight, nullptr);
        EXPECT_NE(events->GetSpecialObjects().FindObject(41, 1), nullptr);
        ASSERT_NE(searchlight->beamFrame, nullptr);
        EXPECT_EQ(searchlight->active, 1);
        EXPECT_EQ(searchlight->event, databuilder::OrdinaryPieceEvent::searchlightCaught);
        ASSERT_NE(spotlights, nullptr);
        // One cone on its beam (the stage's lamp-carrying enemy has its own).
        int beams = 0;
        for (const stage::SpotlightManager::Entry& e : spotlights->GetEntries())
            beams += e.matrix == RwFrameGetWorldMatrix(searchlight->beamFrame) ? 1 : 0;
        EXPECT_EQ(beams, 1);
        // The lamp turns about its place atop the post; the beam leaves from
        // its top.
        EXPECT_NEAR(RwFrameGetWorldMatrix(searchlight->beamFrame)->pos.y,
                    databuilder::searchlightHeight, 6.01f);
        EXPECT_EQ(events->GetEventFlag(), 1);
    }

    // The start event makes the player appear: raised 10 units above its
    // start, it falls onto the floor. The stage's title card holds the pad
    // from the game until it is gone; the HUD follows it.
    UIManager* ui = GetUIManager();
    step();
    EXPECT_EQ(ui->GetCurrentScreenId(), UIScreenId::StageTitle);

    EXPECT_EQ(ui->IsHudShown(), 0);
    int frame = 0;
    for (; frame < 60 * 12 && ui->GetCurrentScreenId() == UIScreenId::StageTitle; ++frame)
    {
        input_.setKey(kUpKey, true);
        step();
    }
    releaseArrows();
    EXPECT_NE(ui->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_EQ(ui->IsHudShown(), 1);
    const RwV3d landed = playerAt();
    EXPECT_NEAR(landed.y, 0.0f, 2.0f) << "the player has not appeared";
    // Eight seconds of the stick held would have run it hundreds of units.
    EXPECT_LT(std::hypot(landed.x, landed.z), 10.0f) << "the player moved under the title card";
    ASSERT_EQ(money(), 0);

    // The searchlight's beam crossed the player at the start: its event ran
    // and the light went dark.
    if (searchlight != nullptr)
    {
        EXPECT_EQ(events->GetEventFlag(), 0);
        EXPECT_EQ(searchlight->active, 0);
        for (const stage::SpotlightManager::Entry& e : spotlights->GetEntries())
            EXPECT_NE(e.matrix, RwFrameGetWorldMatrix(searchlight->beamFrame));
    }
    // The cage still holds its partner; opened, it runs its event, which
    // lets the partner go.
    if (cage != nullptr)
    {
        EXPECT_EQ(caged->commandState, player::CommandAction);
        EXPECT_EQ(cage->Interact(), 1);
        step();
        EXPECT_EQ(cage->IsOpened(), 1);
        EXPECT_EQ(caged->commandState, player::CommandIdle);
        RwInt32 count = -1;
        GetInteractiveObjectManager()->GetLiveObjects(225, &count);
        EXPECT_EQ(count, 0) << "the opened cage stays in play";
    }

    // The arrows walk the player to the coin, which it picks up.
    for (frame = 0; frame < 60 * 10 && money() == 0; ++frame)
    {
        steerToward(row->coin[0], row->coin[1]);
        step();
    }
    EXPECT_EQ(money(), 1) << "the walk to the coin gave up at " << playerAt().x << ", "
                          << playerAt().z;
    const RwV3d atCoin = playerAt();
    EXPECT_NEAR(atCoin.y, 0.0f, 2.0f) << "the floor holds the player up";

    // The key door in the wall across the way: shut, the action key does
    // nothing for a player without its key, and it holds the player back.
    const databuilder::OrdinaryLayout* layout = databuilder::FindOrdinaryLayout(stage);
    ASSERT_NE(layout, nullptr);
    const RwInt32 doorType = databuilder::KeyDoorForKey(layout->key);
    RwInt32 doors = 0;
    ::InteractiveObject** doorList =
        GetInteractiveObjectManager()->GetLiveObjects(doorType, &doors);
    ASSERT_EQ(doors, 1) << "no key door " << doorType;
    auto* door = dynamic_cast<objects::KeyDoor*>(doorList[0]);
    ASSERT_NE(door, nullptr);
    const RwV3d beforeDoor = databuilder::LayoutBeforeDoor(*layout);
    const RwV3d beyondDoor = databuilder::LayoutBeyondDoor(*layout);
    // Up to the door straight on, the camera following behind, and a push
    // against its middle, which turns the player to face it.
    auto upToTheDoor = [&]
    {
        if (!walkTo({beforeDoor.x, 0, beforeDoor.z - 60}) || !walkTo(beforeDoor, 4.0f))
            return false;
        for (int n = 0; n < 8; ++n)
        {
            steerToward(beyondDoor.x, beyondDoor.z);
            step();
        }
        releaseArrows();
        step();
        return true;
    };
    ASSERT_TRUE(upToTheDoor()) << "the walk to the door gave up at " << playerAt().x << ", "
                               << playerAt().z;
    step();
    const d3d8::Frame shut = screenpixels::PresentedFrame();
    pressAction();
    EXPECT_EQ(door->IsClosed(), 1) << "the door opened without its key";
    EXPECT_EQ(world->GetPlayer()->GetKeyCount(layout->key), 0);
    EXPECT_FALSE(walkTo(beyondDoor, 8.0f, 90)) << "the shut door let the player through";
    EXPECT_LT(playerAt().z, layout->wallZ) << "the player went through the shut door";

    // Out round the nook to its mouth, up the ramp to the key on the ledge,
    // and back out.
    const RwV3d mouth = databuilder::LayoutNookMouth(*layout);
    const RwV3d keyAt = databuilder::LayoutKeyAt(*layout);
    ASSERT_TRUE(walkTo(mouth)) << playerAt().x << ", " << playerAt().z;
    for (frame = 0; frame < 60 * 6 && world->GetPlayer()->GetKeyCount(layout->key) == 0; ++frame)
    {
        steerToward(keyAt.x, keyAt.z);
        step();
    }
    releaseArrows();
    ASSERT_EQ(world->GetPlayer()->GetKeyCount(layout->key), 1)
        << "the key was not picked up; the player stands at " << playerAt().x << ", "
        << playerAt().y << ", " << playerAt().z;
    if (layout->ledge > 0)
    {
        EXPECT_NEAR(playerAt().y, layout->ledge, 3.0f) << "the ledge did not hold the player up";
    }
    ASSERT_TRUE(walkTo(mouth)) << playerAt().x << ", " << playerAt().z;

    // Back to the door, which the key opens: it is spent, and the leaf
    // rises out of the gap, and out of the view.
    ASSERT_TRUE(upToTheDoor()) << playerAt().x << ", " << playerAt().z;
    pressAction();
    EXPECT_EQ(door->IsClosed(), 0) << "the key did not open the door";
    EXPECT_EQ(world->GetPlayer()->GetKeyCount(layout->key), 0) << "the key was not spent";
    for (frame = 0; frame < 90 && door->GetOpenFraction() < 1.0f; ++frame)
        step();
    EXPECT_EQ(door->IsOpen(), 1);
    // A few steps into the gap: the leaf no longer fills the middle of the
    // view, where it stood shut (its colour, shaded by the light).
    for (int n = 0; n < 12; ++n)
    {
        steerToward(beyondDoor.x, beyondDoor.z);
        step();
    }
    const d3d8::Frame open = screenpixels::PresentedFrame();
    const screenpixels::Rect middle{260, 60, 120, 120};
    const std::uint32_t leaf = databuilder::KeyDoorColour(layout->key);
    const std::uint32_t shaded = screenpixels::CommonColours(shut, middle, 1).at(0);
    EXPECT_LT(screenpixels::channelDistance(shaded, leaf), 60)
        << std::hex << shaded << " is not the shut door's " << leaf;
    screenpixels::ExpectDrawn("the shut key door", shut, open, middle, {shaded}, 0.5, 0.5);
    ASSERT_TRUE(walkTo(beyondDoor))
        << "the open door held the player back at " << playerAt().x << ", " << playerAt().z;
    // Over the far wall the stage's own sky shows (shaded by its light),
    // not the void.
    step();
    const d3d8::Frame pastTheDoor = screenpixels::PresentedFrame();
    const screenpixels::Rect above{0, 0, 640, 60};
    std::uint32_t sky = 0;
    for (int shift : {0, 8, 16})
        sky |= (((databuilder::OrdinarySkyColour(stage) >> shift) & 0xffu) * 86 / 100) << shift;
    // Where the camera looks at the dome's lit side it shows its own colour.
    const std::uint32_t litSky = databuilder::OrdinarySkyColour(stage) & 0xffffffu;
    EXPECT_GT(std::max(screenpixels::PixelsNear(pastTheDoor, above, sky, 30),
                       screenpixels::PixelsNear(pastTheDoor, above, litSky, 30)),
              1000)
        << std::hex << sky << " not in "
        << ::testing::PrintToString(screenpixels::CommonColours(pastTheDoor, above));

    // On toward the goal until the switch box takes the player over (its
    // stage-clear walk): then the arrows are let go.
    bool scripted = false;
    for (frame = 0; frame < 60 * 10 && !scripted; ++frame)
    {
        steerToward(row->goal[0], row->goal[1]);
        step();
        scripted = world->GetPlayer()->GetStateNumber() >= 101 &&
                   world->GetPlayer()->GetStateNumber() <= 103;
    }
    releaseArrows();
    ASSERT_TRUE(scripted) << "the switch box did not take the player over at " << playerAt().x
                          << ", " << playerAt().z << "\n"
                          << debugText();
    // The walk puts the player at the goal pose.
    const RwV3d atGoal = playerAt();
    EXPECT_NEAR(atGoal.x, row->goal[0], 1.0f);
    EXPECT_NEAR(atGoal.z, row->goal[1], 1.0f);

    // The stage-clear camera, then the stage-clear screen, which hands over
    // to the ranking two seconds on. The camera's model stands on the goal
    // pose, on the matrix the stage's clear event built (the walk has put
    // the player there too, so the stage's answer is what tells the two
    // placements apart).
    int clearFrame = -1;
    bool placed = false;
    for (frame = 0; frame < 60 * 20 && GetCurrentStateId() == StateId::Stage; ++frame)
    {
        if (clearFrame < 0 && ui->GetCurrentScreenId() == UIScreenId::StageClear)
            clearFrame = frame;
        if (!placed && world->GetCameraManager()->GetActiveCameraId() == 2)
        {
            placed = true;
            EXPECT_EQ(events->GetClearCameraByMatrix(), 1u);
            RwClump* model = world->GetCameraManager()->GetCameraModel();
            ASSERT_NE(model, nullptr);
            const RwMatrix* m = RwFrameGetMatrix(RwClumpGetFrame(model));
            EXPECT_NEAR(m->pos.x, row->goal[0], 1e-3f);
            EXPECT_NEAR(m->pos.y, 0.0f, 1e-3f);
            EXPECT_NEAR(m->pos.z, row->goal[1], 1e-3f);
            EXPECT_NEAR(m->at.z, 1.0f, 1e-5f);
        }
        step();
    }
    EXPECT_TRUE(placed) << "no stage-clear camera";
    EXPECT_GE(clearFrame, 0) << debugText();
    EXPECT_GE(frame - clearFrame, 60 * 2 - 2);
    EXPECT_EQ(GetCurrentStateId(), StateId::Ranking) << debugText();
    EXPECT_EQ(GetStageWorld(), nullptr);
    EXPECT_EQ(GetGameFlowData()->resultStage, stage);
    EXPECT_EQ(GetGameFlowData()->resultMoney, 1);
    // The goal unlocked the partner met in the stage, if the stage has one.
    if (const RwInt32 partner = databuilder::PartnerUnlockedBy(stage)) {
        EXPECT_EQ(GetGameFlowData()->stageFlags[PartnerUnlockIndex(partner)], 1) << partner;
    }
    // The goal of the stage a home resident comes back from marks it for the
    // home stage's notice on the next arrival; no other stage marks one.
    for (RwInt32 type : {104, 106, 108})
        EXPECT_EQ(GetGameFlowData()->partnerFlags[GetPartnerFlagIndex(type)],
                  stage == databuilder::residentNoticeStage &&
                          type == databuilder::residentNoticeType
                      ? 1u
                      : 0u)
            << type;
    // Every effect, projectile model and sound the stage asked for was there.
    stagetest::expectNothingAskedForIsMissing(debugText());
    releaseArrows();
    step();
    if (stage != databuilder::residentNoticeStage) return;

    // The ranking leads home, where the resident's coming home is told on
    // arrival: its notice opens in the event window, its words in the text
    // box's blue right of the emblem, and Enter closes it.
    for (frame = 0; frame < 60 * 90 && GetCurrentStateId() != StateId::HomeStage; ++frame)
        step();
    ASSERT_EQ(GetCurrentStateId(), StateId::HomeStage) << "the ranking did not lead home";
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    for (frame = 0; frame < 60 * 4 && ui->GetCurrentScreenId() != UIScreenId::MsgEvent; ++frame)
        step();
    ASSERT_EQ(ui->GetCurrentScreenId(), UIScreenId::MsgEvent) << debugText();
    for (int n = 0; n < 150; ++n)
        step();
    ASSERT_NE(ui->GetTextBox(), nullptr);
    EXPECT_EQ(ui->GetTextBox()->GetCurrentMessage() + 1, 10);
    const d3d8::Frame notice = screenpixels::PresentedFrame();
    for (int n = 0; n < 4 && ui->GetCurrentScreenId() == UIScreenId::MsgEvent; ++n)
    {
        input_.setKey(testkeys::kEnterKey, true);
        for (int i = 0; i < 6; ++i)
            step();
        input_.setKey(testkeys::kEnterKey, false);
        for (int i = 0; i < 18; ++i)
            step();
    }
    for (frame = 0; frame < 120 && ui->GetCurrentScreenId() != kNoScreen; ++frame)
        step();
    ASSERT_EQ(ui->GetCurrentScreenId(), kNoScreen) << "the notice stays open";
    screenpixels::ExpectDrawn("the resident's notice", notice, screenpixels::PresentedFrame(),
                              {146, 56, 300, 24}, {0x1e32ff}, 0.1, 0.02);
}

// Every ordinary stage with the first character; stage 14, whose load
// depends on the character, with both.
INSTANTIATE_TEST_SUITE_P(DataSet, OrdinaryStage,
                         ::testing::Values(Case{2, 1}, Case{4, 1}, Case{5, 1}, Case{7, 1},
                                           Case{8, 1}, Case{10, 1}, Case{11, 1}, Case{13, 1},
                                           Case{14, 1}, Case{14, 2}),
                         caseName);

} // namespace
}  // namespace ordinarystage_test
