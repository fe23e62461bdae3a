// What the ordinary stages hold for the player, used on the keys alone in
// the program's frame loop on the data set (each stage entered as the stage
// select enters it, once its title card has gone): a cake machine sells its
// cake for the coin found across the start, puts it out on its top, where a
// jump catches it, and sells again once the cake is eaten; the chair and the
// flowerpot behind the start of stage 10 are lifted and thrown; stage 11's
// switch opens the key door without its key, and its lever, pulled, brings
// the props' drop down on the yard beyond it, where an emitter puffs; stage
// 5's trash can, struck, drops the battery it holds, which the player takes; stage 8's apple tree,
// struck, drops an apple, which the player eats by walking up to it, and its
// hydrant, jumped on, spouts; stage 4's mail box shows its hint; stage 7's
// rolling ball is pushed, dragged back and rolls on, and its upgrade item is taken; stage
// 14's button sets the lights throbbing, and itself with them, and starts the
// ball bombs, one of which the player kicks and bursts; stage 1's backdrop closes every view;
// stage 8's resident rides its turntable, and felling the watcher defuses
// the bomb tied to it; stage 4's mail box lifts the gate off a coin.
#include "src/common/effectservices.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/effects/StageLightPulse.h"
#include "src/framework/ButtonConfig.h"
#include "src/objects/AppleTree.h"
#include "src/objects/Button.h"
#include "src/objects/CakeMachine.h"
#include "src/objects/KeyBridge.h"
#include "src/objects/KeyDoor.h"
#include "src/objects/ItemManager.h"
#include "src/objects/MysteryBox.h"
#include "src/objects/PickupItem.h"
#include "src/objects/Switch.h"
#include "src/objects/WoodBox.h"
#include "src/objects/ballbomb.h"
#include "src/objects/areabomb.h"
#include "src/objects/cannon.h"
#include "src/services/CameraManager.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/SpecialObjects.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageDecoration.h"
#include "src/stage/StageWorld.h"
#include "src/stage/UpgradeItems.h"
#include "src/ui/InGameHud.h"
#include "src/player/PartnerProgress.h"
#include "src/framework/ProgressRecord.h"
#include "src/common/partnerslots.h"
#include "src/ui/StageHint.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenchecks.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/stagebackdrop.h"
#include "tools/databuilder/stageobjectkinds.h"
#include "tools/databuilder/stageordinarylayout.h"
#include "tools/databuilder/stageordinaryobjects.h"
#include "tools/databuilder/stageprops.h"
#include "tools/databuilder/stagesetpieces.h"

#include "engine/core/rwframe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace stageobjects_test {

namespace
{
using stagetest::debugText;

const int kActionKey = testkeys::defaultKey(kMapTriangle);
const int kJumpKey = testkeys::defaultKey(kMapCross);
constexpr RwInt32 kChair = 217;
constexpr RwInt32 kSwitch = 215;
constexpr RwInt32 kTrashCan = 213;

RwReal groundDistance(const RwV3d& a, const RwV3d& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

class StageObjectKeys : public stagetest::KeyedStageProgram
{
protected:
    void enterStage(int stage, const std::function<void()>& choose = {})
    {
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(stage, choose));
        char fixture[64];
        std::snprintf(fixture, sizeof fixture, "stage%02d_pack_trace.txt", stage);
        expectGoldenTrace(fixture);
        ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
        for (int n = 0; n < 240 && playerState() != 0; ++n)
            frame();
        ASSERT_EQ(playerState(), 0);
    }

    // A frame as the program runs it, watching whether the effect of
    // `watched_` plays (its effects come and go between looks).
    void frame()
    {
        KeyedStageProgram::frame();
        SpecEffMan* effects = GetSpecEffMan();
        for (int i = 0; watched_ != 0 && effects != nullptr && i < effects->GetEntryCount(); ++i)
            for (int h = 0;
                 effects->GetEffectNumber(i) == watched_ && h < effects->GetHandleCount(i); ++h)
                watchedPlayed_ = watchedPlayed_ || effects->GetHandle(i, h)->IsBusy() != 0;
    }
    void run(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    RwInt32 watched_ = 0;
    bool watchedPlayed_ = false;

    RwInt32 playerState() { return player()->GetStateNumber(); }
    std::int32_t money() { return player()->GetMoney(); }

    // The arrows walk the player until it stands within `near` of the point,
    // then it is let stop; false when that takes more than `limit` frames.
    bool walkUpTo(const RwV3d& point, RwReal near, int limit = 900)
    {
        int n = 0;
        for (; n < limit && groundDistance(playerAt(), point) > near; ++n)
        {
            steerToward(point);
            frame();
        }
        releaseArrows();
        for (int i = 0; i < 60 && playerState() != 0; ++i)
            frame();
        return n < limit;
    }

    // Up to an object from a point a way before it on the side it faces,
    // then a short push at it, which turns the player to face it.
    bool faceUpTo(const RwV3d& at, const RwV3d& facing, RwReal near)
    {
        const RwV3d before{at.x + facing.x * (near + 40), 0, at.z + facing.z * (near + 40)};
        if (!walkUpTo(before, 6) || !walkUpTo(at, near)) return false;
        for (int n = 0; n < 6; ++n)
        {
            steerToward(at);
            frame();
        }
        releaseArrows();
        run(20);
        return true;
    }

    // The object's colour (0xRRGGBB as the model gives it; the stage's light
    // shades it by about a seventh) fills some of the middle of the view.
    void expectInView(const char* what, std::uint32_t colour,
                      screenpixels::Rect middle = {220, 100, 200, 200})
    {
        const d3d8::Frame seen = screenpixels::PresentedFrame();
        EXPECT_GT(pixelsOf(seen, colour, middle), 100)
            << what << ": " << std::hex
            << ::testing::PrintToString(screenpixels::CommonColours(seen, middle));
    }
    static int pixelsOf(const d3d8::Frame& seen, std::uint32_t colour, screenpixels::Rect r)
    {
        std::uint32_t shaded = 0;
        for (int shift : {0, 8, 16})
            shaded |= static_cast<std::uint32_t>(((colour >> shift) & 0xff) * 86 / 100) << shift;
        return screenpixels::PixelsNear(seen, r, shaded, 30);
    }

    // Short steps up to an object that a touch pushes away (a player stops
    // well past where the arrows let go): a frame of arrows, then a stop,
    // until within `near` or twenty steps.
    void stepUpTo(GameObject& thing, RwReal near)
    {
        for (int n = 0; n < 20 && groundDistance(playerAt(), *thing.GetPosition()) > near; ++n)
        {
            steerToward(*thing.GetPosition());
            frame();
            releaseArrows();
            run(15);
        }
    }

    void tapAction()
    {
        input_->setKey(kActionKey, true);
        run(2);
        input_->setKey(kActionKey, false);
        run(10);
    }

    ::InteractiveObject* liveObject(RwInt32 type)
    {
        RwInt32 count = 0;
        ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(type, &count);
        return count == 1 ? live[0] : nullptr;
    }
};

struct MachineCase
{
    int stage;
    RwInt32 type;
    RwV3d machine;
    RwV3d facing;
    RwV3d coin;
    std::int32_t price;
    std::uint32_t colour; // the cabinet's, 0xRRGGBB
};

class CakeMachineKeys : public StageObjectKeys, public ::testing::WithParamInterface<MachineCase>
{
};

TEST_P(CakeMachineKeys, SellsItsCakeForTheCoinFoundOnTheWayAndSellsAgainOnceItIsCaught)
{
    const MachineCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(enterStage(c.stage));
    auto* machine = dynamic_cast<objects::CakeMachine*>(liveObject(c.type));
    ASSERT_NE(machine, nullptr) << debugText();
    ASSERT_EQ(money(), 0);

    // Without money the action key buys nothing.
    ASSERT_TRUE(faceUpTo(c.machine, c.facing, 24)) << playerAt().x << ", " << playerAt().z;
    tapAction();
    EXPECT_EQ(machine->IsCakeOut(), 0) << "sold for no money";
    EXPECT_EQ(money(), 0);
    // The cabinet stands in the middle of the view, before the player.
    expectInView("the cake machine", c.colour, {270, 120, 100, 120});

    // The coin across the start pays for one cake.
    // (The way there may pass the stage's own coin too.)
    ASSERT_TRUE(walkUpTo(c.coin, 4)) << playerAt().x << ", " << playerAt().z;
    run(10);
    const std::int32_t found = money();
    ASSERT_GE(found, c.price) << "the coin was not picked up";
    ASSERT_TRUE(faceUpTo(c.machine, c.facing, 24)) << playerAt().x << ", " << playerAt().z;
    tapAction();
    EXPECT_EQ(machine->IsCakeOut(), 1) << "no cake sold";
    EXPECT_EQ(money(), found - c.price) << "the cake was not paid for";
    // While its cake lies uneaten the machine sells no other.
    tapAction();
    EXPECT_EQ(money(), found - c.price);

    // The cake comes out on top of the machine; a jump before it catches
    // it, and the machine sells again.
    for (int jumps = 0; jumps < 4 && machine->IsCakeOut() != 0; ++jumps)
    {
        for (int n = 0; n < 6; ++n)
        {
            steerToward(c.machine);
            frame();
        }
        releaseArrows();
        input_->setKey(kJumpKey, true);
        run(12);
        input_->setKey(kJumpKey, false);
        run(60);
    }
    EXPECT_EQ(machine->IsCakeOut(), 0)
        << "the cake was not caught; the player stands at " << playerAt().x << ", " << playerAt().z;
    // The machine's clips (its door's loops among them) all read.
    stagetest::expectNothingAskedForIsMissing(debugText());
}

INSTANTIATE_TEST_SUITE_P(DataSet, CakeMachineKeys,
                         ::testing::Values(MachineCase{databuilder::cakeStage,
                                                       201,
                                                       databuilder::cakeMachineAt,
                                                       {-1, 0, 0},
                                                       databuilder::cakeCoinAt,
                                                       5,
                                                       0xf5ebd7},
                                           MachineCase{databuilder::berryCakeStage,
                                                       202,
                                                       databuilder::berryCakeMachineAt,
                                                       {1, 0, 0},
                                                       databuilder::berryCoinAt,
                                                       10,
                                                       0xc8326e}),
                         [](const ::testing::TestParamInfo<MachineCase>& info)
                         { return "Stage" + std::to_string(info.param.stage); });

TEST_F(StageObjectKeys, TheChairAndTheFlowerpotBehindTheStartAreLiftedAndThrown)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::chairStage));
    // Each kept by a respawner behind the start, out of the start's view.
    struct Thrown
    {
        const char* name;
        RwInt32 type;
        RwV3d at;
        std::uint32_t colour;
        RwReal near; // where the walk up to it stops: the pot stops nobody
    };
    for (const Thrown& c : {Thrown{"the chair", kChair, databuilder::chairAt, 0xaa783c, 16},
                            Thrown{"the flowerpot", 220, databuilder::flowerpotAt, 0xb4643c, 24}})
    {
        // The respawner has made it at its point.
        ::InteractiveObject* thrown = liveObject(c.type);
        ASSERT_NE(thrown, nullptr) << c.name << "\n" << debugText();
        const RwV3d placed = *thrown->GetPosition();
        EXPECT_NEAR(placed.x, c.at.x, 0.5f) << c.name;
        EXPECT_NEAR(placed.z, c.at.z, 0.5f) << c.name;

        // Up to it from the start's side, and lifted.
        ASSERT_TRUE(faceUpTo(placed, {0, 0, 1}, c.near)) << playerAt().x << ", " << playerAt().z;
        expectInView(c.name, c.colour);
        tapAction();
        for (int n = 0; n < 120 && playerState() != 17; ++n)
            frame();
        ASSERT_EQ(playerState(), 17) << c.name << " was not lifted";
        EXPECT_LT(groundDistance(*thrown->GetPosition(), playerAt()), 15.0f) << c.name;

        // Thrown: it leaves the hands and flies on.
        const RwV3d thrownFrom = playerAt();
        tapAction();
        RwReal farthest = 0;
        for (int n = 0; n < 90; ++n)
        {
            frame();
            if (thrown->GetState() != InteractiveObject::FreeState)
                farthest = std::max(farthest, groundDistance(*thrown->GetPosition(), thrownFrom));
        }
        EXPECT_NE(playerState(), 17) << "still holding " << c.name;
        EXPECT_GT(farthest, 30.0f) << c.name << " was not thrown";
    }
}

TEST_F(StageObjectKeys, TheSwitchOpensTheKeyDoorWithoutItsKey)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::switchStage));
    const databuilder::OrdinaryLayout* layout =
        databuilder::FindOrdinaryLayout(databuilder::switchStage);
    ASSERT_NE(layout, nullptr);
    auto* lever = dynamic_cast<objects::Switch*>(liveObject(kSwitch));
    ASSERT_NE(lever, nullptr) << debugText();
    auto* door =
        dynamic_cast<objects::KeyDoor*>(liveObject(databuilder::KeyDoorForKey(layout->key)));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->IsClosed(), 1);

    ASSERT_TRUE(faceUpTo(databuilder::switchAt, {-1, 0, 0}, 22))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the switch", 0x963cc8);
    tapAction();
    EXPECT_EQ(lever->IsOn(), 1) << "the switch was not used";
    for (int n = 0; n < 90 && door->IsOpen() == 0; ++n)
        frame();
    EXPECT_EQ(door->IsOpen(), 1) << "the switch did not open the door";
    EXPECT_EQ(player()->GetKeyCount(layout->key), 0);

    // Through the open gap without the key.
    const RwV3d before = databuilder::LayoutBeforeDoor(*layout);
    const RwV3d beyond = databuilder::LayoutBeyondDoor(*layout);
    ASSERT_TRUE(walkUpTo({before.x, 0, before.z - 60}, 6));
    ASSERT_TRUE(walkUpTo(beyond, 8, 300))
        << "held back at " << playerAt().x << ", " << playerAt().z;
    EXPECT_GT(playerAt().z, layout->wallZ + databuilder::layoutWallThickness);
}

} // namespace

namespace
{
TEST_F(StageObjectKeys, TheTrashCanStruckDropsTheBatteryItHoldsAndThePlayerTakesIt)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::trashCanStage));
    auto* can = dynamic_cast<objects::trashcan*>(liveObject(kTrashCan));
    ASSERT_NE(can, nullptr) << debugText();
    EXPECT_EQ(can->IsItemDropped(), 0);
    ASSERT_TRUE(faceUpTo(databuilder::trashCanAt, {0, 0, -1}, 18))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the trash can", 0x288c8c);
    const RwInt32 starsBefore = player()->GetPowerStars();
    for (int n = 0; n < 4 && can->IsItemDropped() == 0; ++n)
    {
        input_->setKey(testkeys::kAttackKey, true);
        run(6);
        input_->setKey(testkeys::kAttackKey, false);
        run(40);
    }
    ASSERT_EQ(can->IsItemDropped(), 1) << "the strikes dropped nothing";

    // Something must come out: an item the manager would not spawn left the
    // can empty-handed.
    std::vector<GameObject*> items;
    GetItemManager()->CollectItems(items);
    objects::PickupItem* battery = nullptr;
    for (GameObject* item : items)
        if (item->GetObjectType() == ObjectType::Battery)
            battery = static_cast<objects::PickupItem*>(item);
    ASSERT_NE(battery, nullptr) << "no battery came out of the can";
    ASSERT_NE(battery->GetPosition(), nullptr);
    // It hangs above the can, out of reach from the ground: a jump beside the
    // can takes it.
    const RwV3d at = *battery->GetPosition();
    EXPECT_GT(at.y - playerAt().y, 20.0f) << "the battery lies within reach on the ground";
    for (int n = 0; n < 60; ++n)
    {
        steerToward(at);
        frame();
    }
    releaseArrows();
    for (int jump = 0; jump < 3 && player()->GetPowerStars() == starsBefore; ++jump)
    {
        input_->setKey(kJumpKey, true);
        run(12);
        input_->setKey(kJumpKey, false);
        run(50);
    }
    EXPECT_EQ(player()->GetPowerStars(), starsBefore + 1)
        << "the battery at " << at.x << ", " << at.z << " was not taken; the player stands at "
        << playerAt().x << ", " << playerAt().z;

    // The wobble ends: the can rests and, struck again, wobbles again, with
    // nothing more to drop.
    for (int n = 0; n < 120 && can->GetState() != 0; ++n)
        frame();
    ASSERT_EQ(can->GetState(), 0) << "the can wobbles on";
    ASSERT_TRUE(faceUpTo(databuilder::trashCanAt, {0, 0, -1}, 18))
        << playerAt().x << ", " << playerAt().z;
    items.clear();
    GetItemManager()->CollectItems(items);
    const std::size_t itemsBefore = items.size();
    bool wobbled = false;
    for (int n = 0; n < 4 && !wobbled; ++n)
    {
        input_->setKey(testkeys::kAttackKey, true);
        run(6);
        input_->setKey(testkeys::kAttackKey, false);
        for (int f = 0; f < 40; ++f)
        {
            frame();
            wobbled = wobbled || can->GetState() == 5;
        }
    }
    EXPECT_TRUE(wobbled) << "the second strike left the can still";
    items.clear();
    GetItemManager()->CollectItems(items);
    EXPECT_EQ(items.size(), itemsBefore) << "the second strike dropped an item";
}
} // namespace

namespace
{
TEST_F(StageObjectKeys, TheAppleTreeStruckDropsAnAppleThePlayerEatsByWalkingUpToIt)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::appleTreeStage));
    auto* tree = dynamic_cast<objects::AppleTree*>(liveObject(204));
    ASSERT_NE(tree, nullptr) << debugText();
    // The model's apples are found by their frames' properties.
    for (RwInt32 i = 0; i < 3; ++i)
        ASSERT_NE(tree->GetAppleFrame(i), nullptr) << "apple " << i + 1;
    EXPECT_EQ(tree->GetDroppedCount(), 0);

    ASSERT_TRUE(faceUpTo(databuilder::appleTreeAt, {0, 0, -1}, 27))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the crown", 0x289632, {120, 0, 400, 240});
    for (int n = 0; n < 4 && tree->GetDroppedCount() == 0; ++n)
    {
        input_->setKey(testkeys::kAttackKey, true);
        run(6);
        input_->setKey(testkeys::kAttackKey, false);
        run(40);
    }
    ASSERT_EQ(tree->GetDroppedCount(), 1) << "the strikes dropped nothing";
    ASSERT_EQ(tree->GetFallingApple(), 0) << "the first apple is not the one that fell";

    // It falls to the ground below its place, and lies there.
    const RwV3d hanging = RwFrameGetWorldMatrix(tree->GetAppleFrame(1))->pos;
    run(60);
    const RwV3d apple = RwFrameGetWorldMatrix(tree->GetAppleFrame(0))->pos;
    EXPECT_LT(apple.y - playerAt().y, 8.0f) << "the apple still hangs";
    EXPECT_GT(hanging.y - playerAt().y, 30.0f);

    // Walked up to where it lies, it is eaten; the next two still hang.
    for (int n = 0; n < 300 && tree->GetFallingApple() >= 0; ++n)
    {
        steerToward(apple);
        frame();
    }
    releaseArrows();
    EXPECT_EQ(tree->GetFallingApple(), -1)
        << "the apple was not eaten at " << playerAt().x << ", " << playerAt().z;
    EXPECT_EQ(tree->GetDroppedCount(), 1);
    EXPECT_GT(RwFrameGetWorldMatrix(tree->GetAppleFrame(1))->pos.y - playerAt().y, 30.0f);
}
} // namespace

namespace
{
TEST_F(StageObjectKeys, ThePayDoorOpensForTheMoneyFoundOnTheWay)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::payDoorStage));
    ::InteractiveObject* door = liveObject(218);
    ASSERT_NE(door, nullptr) << debugText();
    ASSERT_EQ(money(), 0);

    // Without money it stays shut.
    ASSERT_TRUE(faceUpTo(databuilder::payDoorAt, databuilder::payDoorFacing, 22))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the pay door", 0xd2a03c, {270, 120, 100, 120});
    tapAction();
    EXPECT_EQ(door->GetState(), 0) << "opened for no money";

    ASSERT_TRUE(walkUpTo(databuilder::payCoinAt, 4)) << playerAt().x << ", " << playerAt().z;
    run(10);
    const std::int32_t found = money();
    ASSERT_GE(found, databuilder::payDoorPrice) << "the coin was not picked up";
    ASSERT_TRUE(faceUpTo(databuilder::payDoorAt, databuilder::payDoorFacing, 22))
        << playerAt().x << ", " << playerAt().z;
    tapAction();
    EXPECT_EQ(money(), found - databuilder::payDoorPrice) << "the door was not paid for";
    // It opens, and once its clip is over stands ready to be bought again.
    EXPECT_EQ(door->GetState(), 2) << "the door did not open";
    for (int n = 0; n < 120 && door->GetState() != 0; ++n)
        frame();
    EXPECT_EQ(door->GetState(), 0);
}

TEST_F(StageObjectKeys, TheButtonStartsTheBallBombs)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::buttonStage));
    auto* button = dynamic_cast<objects::Button*>(liveObject(221));
    ASSERT_NE(button, nullptr) << debugText();
    auto liveBombs = []
    {
        RwInt32 count = 0;
        ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(239, &count);
        int placed = 0;
        for (RwInt32 i = 0; i < count; ++i)
            if (live[i]->GetState() != InteractiveObject::FreeState) ++placed;
        return placed;
    };
    // Before the press no bomb lies behind the start, in view or out.
    run(30);
    EXPECT_EQ(liveBombs(), 0);

    ASSERT_TRUE(faceUpTo(databuilder::buttonAt, databuilder::buttonFacing, 18))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the button", databuilder::buttonColour, {220, 160, 200, 200});
    tapAction();
    for (int n = 0; n < 60 && button->IsPressed() == 0; ++n)
        frame();
    EXPECT_EQ(button->IsPressed(), 1) << "the button was not pressed";
    // The alarm: the stage's lights throb red, a swing each fifth of a
    // second; the button, which the stage's lights light, throbs with them
    // on the frame, red over its green at the throb's height.
    const PulseColourRecord* alarm = stageState()->GetLightPulse()->GetRecord();
    ASSERT_NE(alarm, nullptr) << "no alarm";
    RwReal reddest = 0, palest = 1;
    int brightest = 0, darkest = 255 * 3, redOverGreen = -255;
    for (int n = 0; n < 30; ++n)
    {
        frame();
        reddest = std::max(reddest, alarm->current.red);
        palest = std::min(palest, alarm->current.red);
        const d3d8::Frame seen = screenpixels::PresentedFrame();
        int x = 0, y = 0;
        stagetest::screenPoint(RwV3d{databuilder::buttonAt.x, 4, databuilder::buttonAt.z}, seen,
                               x, y);
        const std::uint32_t p = seen.at(x, y);
        const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        brightest = std::max(brightest, r + g + b);
        darkest = std::min(darkest, r + g + b);
        redOverGreen = std::max(redOverGreen, r - g);
    }
    EXPECT_GT(reddest - palest, 0.6f) << "the lights do not throb";
    EXPECT_GT(brightest - darkest, 60) << "the button does not throb on the frame";
    EXPECT_GT(redOverGreen, 0) << "the button never shows the alarm's red";

    // Walked away up the way, the bomb's place behind the start is out of
    // view: a bomb is made there.
    const RwV3d away{0, 0, 250};
    for (int n = 0; n < 300 && liveBombs() == 0; ++n)
    {
        steerToward(away);
        frame();
    }
    releaseArrows();
    ASSERT_EQ(liveBombs(), 1) << "no ball bomb was made";
    RwInt32 count = 0;
    ::InteractiveObject* bomb = GetInteractiveObjectManager()->GetLiveObjects(239, &count)[0];
    EXPECT_NEAR(bomb->GetPosition()->x, databuilder::ballBombAt.x, 0.5f);
    EXPECT_NEAR(bomb->GetPosition()->z, databuilder::ballBombAt.z, 0.5f);

    // A player who stands by the place looking away has the next ball made
    // behind it, with its whole fuse to burn: the use button kicks it, a
    // blow bursts it.
    const RwV3d by{databuilder::ballBombAt.x, 0, databuilder::ballBombAt.z + 60};
    ASSERT_TRUE(walkUpTo(by, 6)) << playerAt().x << ", " << playerAt().z;
    ASSERT_TRUE(walkUpTo({by.x, 0, by.z + 100}, 6)) << playerAt().x << ", " << playerAt().z;
    objects::ballbomb* ball = nullptr;
    for (int n = 0; n < 900 && ball == nullptr; ++n)
    {
        frame();
        ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(239, &count);
        for (RwInt32 i = 0; i < count; ++i)
            if (auto* b = dynamic_cast<objects::ballbomb*>(live[i]);
                b != nullptr && b->GetState() != InteractiveObject::FreeState &&
                b->GetFuse() > 9.5f)
                ball = b;
    }
    ASSERT_NE(ball, nullptr) << "no next ball was made; " << count << " balls, the first's state "
                             << bomb->GetState();
    // A player stops well past where the arrows let go, and a ball it
    // touches rolls off: the last steps are short ones.
    ASSERT_TRUE(faceUpTo(databuilder::ballBombAt, {0, 0, 1}, 50))
        << playerAt().x << ", " << playerAt().z;
    stepUpTo(*ball, 21);
    ASSERT_NE(ball->GetState(), InteractiveObject::FreeState) << "the fuse ran out first";
    const RwReal before = ball->GetSpeed();
    tapAction();
    EXPECT_GT(ball->GetSpeed(), std::max(before, 100.0f)) << "the kick did not take";
    bool burst = false;
    for (int n = 0; n < 6 && !burst; ++n)
    {
        if (n > 0 && ball->GetPosition() != nullptr)
        {
            steerToward(*ball->GetPosition());
            frame();
            releaseArrows();
            run(10);
        }
        input_->setKey(testkeys::kAttackKey, true);
        run(6);
        input_->setKey(testkeys::kAttackKey, false);
        run(20);
        burst = ball->GetState() == InteractiveObject::FreeState;
    }
    EXPECT_TRUE(burst) << "the blows left the ball whole, fuse " << ball->GetFuse();
    EXPECT_GT(ball->GetFuse(), 0.0f) << "it burst of its fuse, not of a blow";
}

// Stage 4: the cannon behind the start on the right is manned with the use
// button, turned with the arrows, fired with the attack key and left with
// the use button; manned again, two shots close together overheat it and put
// the player back. The tub bomb kept before it bursts where it stands; the
// next one made there is kicked with the use button toward the cannon and
// bursts beside it: the burst reaches the barrel and puts the cannon out of
// action for longer than the shots did.
TEST_F(StageObjectKeys, TheCannonIsFiredAndLeftAndATubBombKickedItsWayBurstsBesideIt)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::cannonStage));
    auto* bomb = dynamic_cast<objects::areabomb*>(liveObject(241));
    auto* gun = dynamic_cast<objects::cannon*>(liveObject(226));
    ASSERT_NE(bomb, nullptr) << debugText();
    ASSERT_NE(gun, nullptr) << debugText();
    EXPECT_LT(groundDistance(*bomb->GetPosition(), databuilder::tubBombAt), 1.0f);
    EXPECT_TRUE(gun->GetMarkerEffect().Owned()) << "a free cannon shows its marker";

    // To the cannon's stand, clear of the bomb, and the use button mans it.
    const RwV3d stand{databuilder::cannonAt.x - 20 * databuilder::cannonFacing.x, 0,
                      databuilder::cannonAt.z - 20 * databuilder::cannonFacing.z};
    ASSERT_TRUE(walkUpTo({0, 0, -300}, 20)) << playerAt().x << ", " << playerAt().z;
    ASSERT_TRUE(faceUpTo(stand, {-1, 0, 0}, 6)) << playerAt().x << ", " << playerAt().z;
    expectInView("the cannon", 0x5a5a64);
    const auto man = [&]
    {
        for (int n = 0; n < 4 && gun->GetState() != 2; ++n)
        {
            tapAction();
            run(10);
        }
        return gun->GetState() == 2;
    };
    const auto fire = [&]
    {
        input_->setKey(testkeys::kAttackKey, true);
        run(2);
        input_->setKey(testkeys::kAttackKey, false);
        run(1);
    };
    ASSERT_TRUE(man()) << "the cannon was not manned";
    EXPECT_FALSE(gun->GetMarkerEffect().Owned());
    // The arrows turn it; the attack key fires once.
    const RwReal yaw = gun->GetYaw();
    input_->setKey(stagetest::arrows::left, true);
    run(20);
    input_->setKey(stagetest::arrows::left, false);
    EXPECT_NE(gun->GetYaw(), yaw) << "the arrows did not turn the cannon";
    fire();
    EXPECT_GT(gun->GetCooldown(), 0.0f) << "the cannon did not fire";
    EXPECT_EQ(gun->IsOverheated(), 0);
    run(30);
    // The use button leaves it: the player steps off, the marker shows again.
    tapAction();
    EXPECT_EQ(gun->GetState(), 0) << "the use button did not leave the cannon";
    EXPECT_TRUE(gun->GetMarkerEffect().Owned());
    EXPECT_FALSE(gun->GetAimEffect().Owned());
    run(20);

    // Manned again (the last shot's wait goes on only while it is manned), a
    // shot the moment the one before has cooled overheats it.
    ASSERT_TRUE(man()) << "the cannon was not manned again";
    for (int shot = 0; shot < 2; ++shot)
    {
        for (int n = 0; n < 120 && gun->GetCooldown() > 0; ++n)
            frame();
        fire();
    }
    EXPECT_EQ(gun->IsOverheated(), 1) << "heat " << gun->GetHeat();
    EXPECT_EQ(gun->GetState(), 0) << "an overheated cannon keeps its gunner";
    EXPECT_TRUE(gun->GetSmokeEffect().Owned()) << "no smoke from the hot cannon";
    EXPECT_LT(gun->GetHeat(), 2.5f);
    run(20);
    EXPECT_EQ(playerState(), 0);

    // Out of the first bomb's reach until it has burst where it stood, then
    // before its place, looking away, until the next one has risen there.
    watched_ = 418;
    const RwV3d aside{-10, 0, -250}; // out of reach of the bomb and its way
    ASSERT_TRUE(walkUpTo(aside, 20)) << playerAt().x << ", " << playerAt().z;
    for (int n = 0; n < 60 * 15 && !watchedPlayed_; ++n)
        frame();
    ASSERT_TRUE(watchedPlayed_) << "the first bomb never burst";
    EXPECT_LT(gun->GetHeat(), 2.5f) << "the first bomb's burst reached the cannon";
    ASSERT_TRUE(walkUpTo({databuilder::tubBombAt.x, 0, databuilder::tubBombAt.z + 120}, 10))
        << playerAt().x << ", " << playerAt().z;
    bomb = nullptr;
    for (int n = 0; n < 60 * 3 && (bomb == nullptr || bomb->IsRising() != 0); ++n)
    {
        frame();
        bomb = dynamic_cast<objects::areabomb*>(liveObject(241));
    }
    ASSERT_NE(bomb, nullptr) << "no next bomb was made";
    ASSERT_EQ(bomb->IsRising(), 0);

    // Up to it from the start's side: the use button kicks it, and it slides
    // away from the player, toward the cannon. The tub's body stops a player
    // short of its middle: the last steps are short ones.
    ASSERT_TRUE(faceUpTo(*bomb->GetPosition(), {0, 0, 1}, 40))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the tub bomb", 0xe0641e);
    stepUpTo(*bomb, 24);
    tapAction();
    for (int n = 0; n < 60 && bomb->IsSliding() == 0; ++n)
        frame();
    ASSERT_EQ(bomb->IsSliding(), 1) << "the kick did not take; fuse " << bomb->GetFuseTime();
    EXPECT_LT(bomb->GetDirection().z, -0.9f) << "it slides away from the player";

    // Away from its way, the burst comes beside the cannon, whose barrel it
    // reaches: it smokes again, for longer than a shot makes it. (The place
    // is out of view: the next bomb may be made there in the same frame, so
    // the blast tells the burst.)
    watchedPlayed_ = false;
    ASSERT_TRUE(walkUpTo(aside, 20)) << playerAt().x << ", " << playerAt().z;
    for (int n = 0; n < 60 * 15 && !watchedPlayed_; ++n)
        frame();
    ASSERT_TRUE(watchedPlayed_) << "the kicked bomb never burst";
    EXPECT_EQ(gun->IsOverheated(), 1);
    EXPECT_GT(gun->GetHeat(), 4.0f) << "the burst did not reach the cannon";
    EXPECT_TRUE(gun->GetSmokeEffect().Owned());
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 4: the stack of three crates has settled, each on the one below.
// The attack key breaks the bottom one; the two above come down onto the
// floor in their order, each letting out its coin as it starts to fall,
// where it stood in the stack.
TEST_F(StageObjectKeys, TheBottomCrateOfTheStackStruckLetsTheOthersDownWithTheirCoins)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::crateStackStage));
    RwInt32 count = 0;
    ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(211, &count);
    ASSERT_EQ(count, 3) << debugText();
    std::vector<objects::WoodBox*> stack;
    for (RwInt32 i = 0; i < count; ++i)
        stack.push_back(dynamic_cast<objects::WoodBox*>(live[i]));
    ASSERT_TRUE(std::none_of(stack.begin(), stack.end(), [](auto* b) { return b == nullptr; }));
    std::sort(stack.begin(), stack.end(),
              [](auto* a, auto* b) { return a->GetPosition()->y < b->GetPosition()->y; });
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(stack[i]->IsGrounded(), 1) << "crate " << i;
        EXPECT_EQ(stack[i]->GetBoxBelow(), i > 0 ? stack[i - 1] : nullptr) << "crate " << i;
        EXPECT_EQ(stack[i]->GetBoxAbove(), i < 2 ? stack[i + 1] : nullptr) << "crate " << i;
        EXPECT_LT(groundDistance(*stack[i]->GetPosition(), databuilder::crateStackAt), 1.0f);
    }
    const RwReal middleY = stack[1]->GetPosition()->y;
    const RwReal topY = stack[2]->GetPosition()->y;
    EXPECT_GT(middleY, 10.0f);
    EXPECT_GT(topY, middleY + 10.0f);
    const auto coinsBy = [&]
    {
        std::vector<RwV3d> coins;
        std::vector<GameObject*> items;
        GetItemManager()->CollectItems(items);
        for (GameObject* item : items)
            if (item->GetPosition() != nullptr &&
                groundDistance(*item->GetPosition(), databuilder::crateStackAt) < 20)
                coins.push_back(*item->GetPosition());
        return coins;
    };
    ASSERT_TRUE(coinsBy().empty());

    ASSERT_TRUE(faceUpTo(databuilder::crateStackAt, {1, 0, 0}, 18))
        << playerAt().x << ", " << playerAt().z;
    for (int n = 0; n < 4 && stack[0]->GetState() != InteractiveObject::FreeState; ++n)
    {
        input_->setKey(testkeys::kAttackKey, true);
        run(6);
        input_->setKey(testkeys::kAttackKey, false);
        run(30);
    }
    ASSERT_EQ(stack[0]->GetState(), InteractiveObject::FreeState) << "the bottom crate stands";
    // The coins came out where the two stood, one high, one higher.
    const std::vector<RwV3d> coins = coinsBy();
    ASSERT_EQ(coins.size(), 2u);
    RwReal low = std::min(coins[0].y, coins[1].y), high = std::max(coins[0].y, coins[1].y);
    EXPECT_GT(low, middleY - 12.0f);
    EXPECT_GT(high, topY - 12.0f);
    // Still whole (unless the swing reached them), they come down and rest
    // on the floor, the top one on the middle one.
    run(60);
    if (stack[1]->GetState() != InteractiveObject::FreeState)
    {
        EXPECT_EQ(stack[1]->IsGrounded(), 1);
        EXPECT_LT(stack[1]->GetPosition()->y, 1.0f) << "the middle crate hangs";
        EXPECT_EQ(stack[1]->GetBoxBelow(), nullptr);
        if (stack[2]->GetState() != InteractiveObject::FreeState)
        {
            EXPECT_EQ(stack[2]->GetBoxBelow(), stack[1]);
            EXPECT_NEAR(stack[2]->GetPosition()->y, middleY, 2.0f);
        }
    }
    else if (stack[2]->GetState() != InteractiveObject::FreeState)
        EXPECT_LT(stack[2]->GetPosition()->y, 1.0f) << "the top crate hangs";
    // The coins come out once only.
    EXPECT_EQ(coinsBy().size(), 2u);
}

// What the stages keep aside of the way: each kind is there, where its stage
// puts it, once the stage has started.
struct KeptCase
{
    int stage;
    RwInt32 type;
    RwV3d at;
};

class KeptObjects : public StageObjectKeys, public ::testing::WithParamInterface<KeptCase>
{
};

TEST_P(KeptObjects, StandsInItsStage)
{
    const KeptCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(enterStage(c.stage));
    ::InteractiveObject* object = liveObject(c.type);
    ASSERT_NE(object, nullptr) << debugText();
    EXPECT_NE(object->GetState(), InteractiveObject::FreeState);
    // The plain post has no model, so no place of its own to show.
    if (c.type == 203) return;
    ASSERT_NE(object->GetPosition(), nullptr);
    EXPECT_LT(groundDistance(*object->GetPosition(), c.at), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    DataSet, KeptObjects,
    ::testing::Values(KeptCase{databuilder::mailBoxStage, 247, databuilder::mailBoxAt},
                      KeptCase{databuilder::passiveStage, 203, databuilder::passiveAt},
                      KeptCase{databuilder::rollingBallStage, 245, databuilder::rollingBallAt},
                      KeptCase{databuilder::mysteryBoxStage, 248, databuilder::mysteryBoxAt},
                      KeptCase{databuilder::hydrantStage, 209, databuilder::hydrantAt},
                      KeptCase{databuilder::flowerpotStage, 220, databuilder::flowerpotAt},
                      KeptCase{databuilder::leverStage, 246, databuilder::leverAt},
                      KeptCase{databuilder::ironBoxStage, 212, databuilder::ironBoxAt},
                      KeptCase{databuilder::waterTankStage, 237, databuilder::waterTankAt},
                      KeptCase{databuilder::dryTreeStage, 206, databuilder::dryTreeAt},
                      KeptCase{databuilder::keyBridgeStage, 244, databuilder::keyBridgeAt}),
    [](const ::testing::TestParamInfo<KeptCase>& info)
    { return "Type" + std::to_string(info.param.type); });
} // namespace

namespace
{
// The hint line's light words at the top of the frame.
int hintPixels()
{
    return screenpixels::PixelsNear(screenpixels::PresentedFrame(), {0, 0, 640, 80}, 0xfafafa, 8);
}

// Stage 4: the windmill beyond the wall turns its sails; the mail box aside
// of the way shows its hint each time its lid has come down.
TEST_F(StageObjectKeys, TheWindmillTurnsItsSailsAndTheMailBoxShowsItsHint)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::decorationStage));
    auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld());
    ASSERT_NE(world, nullptr);
    ASSERT_NE(world->decoration, nullptr) << "the description names no decoration";
    const LoopedAnimation& sails = world->decoration->GetModel();
    ASSERT_TRUE(sails.IsAnimated());
    ASSERT_GT(sails.GetDuration(), 0.0f);
    // It loops: after more than a turn its time is still within one.
    const RwReal before = sails.GetTime();
    run(30);
    EXPECT_NE(sails.GetTime(), before) << "the sails stand still";
    run(static_cast<int>(sails.GetDuration() * 60));
    EXPECT_LT(sails.GetTime(), sails.GetDuration());
    // Tower and sails stand in the start's view.
    expectInView("the windmill's tower", 0xf0f0e6, {0, 0, 640, 240});
    expectInView("the windmill's sails", 0xb42828, {0, 0, 640, 240});

    // Across to the mail box, which shows its hint line at the top.
    auto* box = dynamic_cast<objects::mailBox*>(liveObject(247));
    ASSERT_NE(box, nullptr) << debugText();
    StageHint* hint = GetStageWorld()->GetStageHint();
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(faceUpTo(databuilder::mailBoxAt, {-1, 0, 0}, 20))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the mail box", 0xc81e1e);
    const int bare = hintPixels();

    tapAction();
    EXPECT_EQ(box->IsPlaying(), 1) << "the box was not opened";
    EXPECT_EQ(hint->GetShownHint(), 1);
    EXPECT_GT(hintPixels(), bare + 100) << "no hint line on the frame";
    // While the lid moves (100 frames) the box takes no second use, which
    // would start the lid again; once it is down, the box opens again.
    tapAction();
    int lid = 24;
    for (; lid < 150 && box->IsPlaying() != 0; ++lid)
        frame();
    ASSERT_EQ(box->IsPlaying(), 0) << "the lid never came down";
    EXPECT_LE(lid, 104) << "the second use started the lid again";
    tapAction();
    EXPECT_EQ(box->IsPlaying(), 1) << "the box did not open again";
}
} // namespace

namespace
{
// Stage 8: the mystery box opens, holds everyone, shows its hint and closes
// again; then the hydrant behind the start, jumped on, spouts.
TEST_F(StageObjectKeys, TheMysteryBoxOpensAndClosesAgainAndTheHydrantJumpedOnSpouts)
{
    watched_ = 302;
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::mysteryBoxStage));
    auto* box = dynamic_cast<objects::MysteryBox*>(liveObject(248));
    ASSERT_NE(box, nullptr) << debugText();
    ASSERT_TRUE(faceUpTo(databuilder::mysteryBoxAt, {1, 0, 0}, 20))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the mystery box", 0x8c3cb4, {220, 120, 200, 200});
    tapAction();
    EXPECT_EQ(box->IsOpen(), 1) << "the box did not open";
    // Its event closes it again once it stands open.
    for (int n = 0; n < 300 && box->IsOpen() != 0; ++n)
        frame();
    EXPECT_EQ(box->IsOpen(), 0) << "the box stays open";
    // The player is free to walk off.
    const RwV3d from = playerAt();
    for (int n = 0; n < 40; ++n)
    {
        steerToward({0, 0, 0});
        frame();
    }
    releaseArrows();
    EXPECT_GT(groundDistance(playerAt(), from), 10.0f) << "the player is still held";

    // Round to the hydrant behind the start.
    ::InteractiveObject* hydrant = liveObject(209);
    ASSERT_NE(hydrant, nullptr) << debugText();
    ASSERT_TRUE(faceUpTo(databuilder::hydrantAt, {0, 0, 1}, 18))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the hydrant", 0xdc3c28);
    EXPECT_NE(hydrant->GetState(), 2);
    // A jump onto its top sets it spouting.
    for (int jumps = 0; jumps < 3 && hydrant->GetState() != 2; ++jumps)
    {
        input_->setKey(kJumpKey, true);
        for (int n = 0; n < 40; ++n)
        {
            if (n == 12) input_->setKey(kJumpKey, false);
            steerToward(databuilder::hydrantAt);
            frame();
        }
        releaseArrows();
        run(30);
    }
    EXPECT_EQ(hydrant->GetState(), 2) << "the hydrant did not spout";
    EXPECT_TRUE(watchedPlayed_) << "no spout on show";
    stagetest::expectNothingAskedForIsMissing(debugText());
}

TEST_F(StageObjectKeys, TheDryTreeFallsUnderBlows)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::dryTreeStage));
    auto* tree = dynamic_cast<objects::DryTree*>(liveObject(206));
    ASSERT_NE(tree, nullptr) << debugText();
    ASSERT_TRUE(faceUpTo(databuilder::dryTreeAt, {1, 0, 0}, 27))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the dry tree", 0x786450, {220, 60, 200, 200});
    for (int n = 0; n < 12 && tree->GetState() != InteractiveObject::FreeState; ++n)
    {
        input_->setKey(testkeys::kAttackKey, true);
        run(6);
        input_->setKey(testkeys::kAttackKey, false);
        run(50);
    }
    EXPECT_LE(tree->GetHitPoints(), 0) << "the blows did not fell it";
    EXPECT_EQ(tree->GetState(), InteractiveObject::FreeState) << "the fallen tree stays";
}
} // namespace

namespace
{
TEST_F(StageObjectKeys, TheKeyBridgeSwingsForTheSpareBlueKey)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::keyBridgeStage));
    auto* bridge = dynamic_cast<objects::MechArm*>(liveObject(244));
    ASSERT_NE(bridge, nullptr) << debugText();
    constexpr RwInt32 blueKey = 235;

    // Without a key it does not move.
    ASSERT_TRUE(faceUpTo(databuilder::keyBridgeAt, databuilder::keyBridgeFacing, 24))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the key bridge", 0x5a7864, {0, 120, 640, 300});
    tapAction();
    EXPECT_EQ(bridge->IsUsed(), 0) << "swung without a key";

    ASSERT_TRUE(walkUpTo(databuilder::spareKeyAt, 4)) << playerAt().x << ", " << playerAt().z;
    run(10);
    ASSERT_EQ(player()->GetKeyCount(blueKey), 1) << "the spare key was not picked up";
    ASSERT_TRUE(faceUpTo(databuilder::keyBridgeAt, databuilder::keyBridgeFacing, 24))
        << playerAt().x << ", " << playerAt().z;
    tapAction();
    EXPECT_EQ(bridge->IsUsed(), 1) << "the bridge did not swing";
    EXPECT_EQ(player()->GetKeyCount(blueKey), 0) << "the key was not spent";
}
} // namespace

namespace
{
TEST_F(StageObjectKeys, TheWaterTankBurstsAndWashesAwayTheDirtBesideIt)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::waterTankStage));
    ::InteractiveObject* tank = liveObject(237);
    ASSERT_NE(tank, nullptr) << debugText();
    auto dirt = []
    {
        std::vector<RwV3d> at;
        if (StageEventManager* events = GetStageEventManager())
            if (SpecialObjectManager* volumes = events->GetSpecialObjectManager())
                volumes->GetVolumePositions(at);
        return at;
    };
    // The scene plants laid the patch where the stage puts it.
    const std::vector<RwV3d> before = dirt();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_LT(groundDistance(before[0], databuilder::dirtAt), 1.0f);

    ASSERT_TRUE(faceUpTo(databuilder::waterTankAt, {-1, 0, 0}, 24))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the water tank", 0x8cc8f0, {220, 60, 200, 200});
    for (int n = 0; n < 4 && tank->GetState() != InteractiveObject::FreeState; ++n)
    {
        input_->setKey(testkeys::kAttackKey, true);
        run(6);
        input_->setKey(testkeys::kAttackKey, false);
        run(40);
    }
    EXPECT_EQ(tank->GetState(), InteractiveObject::FreeState) << "the tank did not burst";
    EXPECT_TRUE(dirt().empty()) << "the dirt stays";
}
} // namespace

namespace
{
template <class T> int liveProps()
{
    auto* specials = dynamic_cast<stage::SpecialObjectManager*>(
        GetStageEventManager()->GetSpecialObjectManager());
    int n = 0;
    for (stage::SpecialObject* o : specials->GetObjects())
        n += dynamic_cast<T*>(o) != nullptr ? 1 : 0;
    return n;
}

// Stage 11: the turret marker stands where the stage puts it; the lever
// aside of the way, pulled, brings the props' drop down on the yard beyond
// it, where an emitter puffs.
TEST_F(StageObjectKeys, TheTurretMarkerStandsAndTheLeverBringsTheDropDownOnTheYard)
{
    watched_ = 404;
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::markerStage));
    auto* specials = dynamic_cast<stage::SpecialObjectManager*>(
        GetStageEventManager()->GetSpecialObjectManager());
    ASSERT_NE(specials, nullptr);
    auto* marker = dynamic_cast<stage::TurretMarker*>(specials->FindObject(36, 1));
    ASSERT_NE(marker, nullptr) << debugText();
    ASSERT_NE(marker->GetPlace(), nullptr);
    EXPECT_LT(groundDistance(*marker->GetPlace(), databuilder::markerAt), 1.0f);

    ::InteractiveObject* lever = liveObject(246);
    ASSERT_NE(lever, nullptr) << debugText();
    RwClump* mast = specials->GetModel(2);
    ASSERT_NE(mast, nullptr);
    // The mast's arm: below its pole, below the frame that places it.
    RwFrame* arm = RwClumpGetFrame(mast)->child->child;
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(liveProps<stage::FallingProp>() + liveProps<stage::Crater>(), 0);

    ASSERT_TRUE(faceUpTo(databuilder::leverAt, {1, 0, 0}, 20))
        << playerAt().x << ", " << playerAt().z;
    expectInView("the lever", 0xe6c828);
    // The emitter beside it puffed as it came into view.
    EXPECT_TRUE(watchedPlayed_) << "the emitter played nothing";

    // The pull blanks the player's keys while its clip plays; its end runs
    // the event, which drops the props.
    tapAction();
    EXPECT_EQ(GetGameFlowData()->inputLock, 1u) << "the lever was not pulled";
    for (int n = 0; n < 120 && GetGameFlowData()->inputLock != 0; ++n)
        frame();
    ASSERT_EQ(GetGameFlowData()->inputLock, 0u);
    EXPECT_EQ(liveProps<stage::FallingProp>(), 1);
    EXPECT_EQ(liveProps<stage::Burst>(), 1);
    EXPECT_EQ(liveProps<stage::Crater>(), 1);
    EXPECT_EQ(liveProps<stage::Flash>(), 1);
    EXPECT_EQ(liveProps<stage::SetPieceAnimation>(), 1);

    // The crate falls into view; the arm swings up and back.
    int crate = 0;
    RwReal armUp = 1;
    for (int n = 0; n < 70; ++n)
    {
        frame();
        crate = std::max(crate, pixelsOf(screenpixels::PresentedFrame(),
                                         databuilder::propCrateColour, {0, 0, 640, 480}));
        armUp = std::min(armUp, RwFrameGetWorldMatrix(arm)->up.y);
    }
    EXPECT_GT(crate, 100) << "no crate fell in view";
    EXPECT_LT(armUp, 0.3f) << "the mast's arm did not swing";
    EXPECT_EQ(liveProps<stage::FallingProp>(), 0) << "the crate did not land";
    EXPECT_EQ(liveProps<stage::SetPieceAnimation>(), 0);
    // The flash has gone after its time; the pit stays, grown, in view.
    run(120);
    EXPECT_EQ(liveProps<stage::Flash>() + liveProps<stage::Burst>(), 0);
    EXPECT_EQ(liveProps<stage::Crater>(), 1);
    expectInView("the pit", databuilder::propPitColour, {0, 120, 640, 360});
    // Every effect and sound the drop and the emitter asked for was there.
    stagetest::expectNothingAskedForIsMissing(debugText());
}
} // namespace

namespace
{
TEST_F(StageObjectKeys, TheRollingBallGrabbedIsPushedRollsOnAndComesToRest)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::rollingBallStage));
    ::InteractiveObject* ball = liveObject(245);
    ASSERT_NE(ball, nullptr) << debugText();
    const RwV3d placed = *ball->GetPosition();
    ASSERT_TRUE(faceUpTo(placed, {0, 0, 1}, 24)) << playerAt().x << ", " << playerAt().z;
    expectInView("the rolling ball", 0x3c78dc);
    const RwMatrix start = *RwFrameGetMatrix(RwClumpGetFrame(ball->GetClump()));

    // The action key held grabs it; the arrows push it on, and it turns as
    // it rolls.
    input_->setKey(kActionKey, true);
    run(30);
    EXPECT_EQ(ball->GetState(), 2) << "the ball was not grabbed";
    const RwV3d beyond{placed.x, 0, placed.z - 200};
    for (int n = 0; n < 90; ++n)
    {
        steerToward(beyond);
        frame();
    }
    releaseArrows();
    const RwV3d pushed = *ball->GetPosition();
    EXPECT_LT(pushed.z, placed.z - 15) << "the ball was not pushed";
    const RwMatrix rolled = *RwFrameGetMatrix(RwClumpGetFrame(ball->GetClump()));
    EXPECT_LT(rolled.up.x * start.up.x + rolled.up.y * start.up.y + rolled.up.z * start.up.z, 0.95f)
        << "the ball slid without turning";

    // Still held, the arrows the other way drag it back after the player.
    run(10);
    const RwV3d held = *ball->GetPosition();
    const RwV3d behind{placed.x, 0, held.z + 200};
    for (int n = 0; n < 40; ++n)
    {
        steerToward(behind);
        frame();
    }
    releaseArrows();
    EXPECT_EQ(ball->GetState(), 2) << "the drag let the ball go";
    EXPECT_GT(ball->GetPosition()->z, held.z + 5) << "the ball was not dragged";
    // Pushed once more, it is the push that sends it on when let go of.
    for (int n = 0; n < 30; ++n)
    {
        steerToward(beyond);
        frame();
    }
    releaseArrows();
    const RwV3d last = *ball->GetPosition();

    // Let go of, it rolls on by itself away from the player, then rests.
    input_->setKey(kActionKey, false);
    for (int n = 0; n < 60 && ball->GetState() != 5; ++n)
        frame();
    EXPECT_EQ(ball->GetState(), 5) << "the ball did not roll on";
    run(100);
    EXPECT_EQ(ball->GetState(), 0);
    EXPECT_LT(ball->GetPosition()->z, last.z - 1) << "the ball did not roll on";
}

// A saved game in which the pudding's partner has been met: stage 7 puts
// its one upgrade item, the pudding, on one of its two spots, where it spins
// in view; walked up to, it is taken: the partner's friendship takes a step,
// the item's picture slides in at the right, and the item leaves the view.
TEST_F(StageObjectKeys, AnUpgradeItemSpinsOnItsSpotUntilTheWalkUpToItTakesIt)
{
    constexpr RwInt32 kPartner = 109;
    ASSERT_NO_FATAL_FAILURE(
        enterStage(databuilder::upgradeStage,
                   [] { GetProgressRecord()->stageClearFlags[PartnerUnlockIndex(kPartner)] = 1; }));
    stage::UpgradeItems* items = stageState()->GetUpgradeItems();
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->GetItemCount(), 1);
    const stage::UpgradeItem& item = items->GetItem(0);
    const RwInt32 type = item.type;
    EXPECT_EQ(type, stage::UpgradeTypeForPartner(kPartner));
    ASSERT_NE(item.clump, nullptr);
    const RwV3d spot = *item.spot;
    const std::uint32_t colour = databuilder::UpgradeItemColour(type);
    const RwV3d turned = RwFrameGetMatrix(RwClumpGetFrame(item.clump))->right;
    run(30);
    const RwV3d later = RwFrameGetMatrix(RwClumpGetFrame(item.clump))->right;
    EXPECT_LT(turned.x * later.x + turned.z * later.z, 0.9f) << "the item does not spin";

    // Seen from the way toward it, the item fills some of the view's middle.
    const RwV3d from = playerAt();
    const RwReal away = groundDistance(from, spot);
    ASSERT_GT(away, 80) << "the item stands at the start";
    const RwV3d before{spot.x + (from.x - spot.x) / away * 50, 0,
                       spot.z + (from.z - spot.z) / away * 50};
    ASSERT_TRUE(walkUpTo(before, 6)) << playerAt().x << ", " << playerAt().z;
    ASSERT_EQ(items->GetItemCount(), 1) << "taken from afar";
    const screenpixels::Rect middle{170, 60, 300, 300};
    expectInView("the upgrade item", colour, middle);
    const int untakenPixels = pixelsOf(screenpixels::PresentedFrame(), colour, middle);
    EXPECT_EQ(player::GetPartnerStep(kPartner), 0);

    auto* hud = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud));
    ASSERT_NE(hud, nullptr);
    const screenpixels::Rect popup{470, 220, 160, 200};
    const d3d8::Frame untaken = screenpixels::PresentedFrame();
    ASSERT_TRUE(walkUpTo(spot, 6)) << playerAt().x << ", " << playerAt().z;
    EXPECT_EQ(items->GetItemCount(), 0) << "the item was not taken";
    EXPECT_EQ(player::GetPartnerStep(kPartner), 1);
    EXPECT_EQ(player::GetPartnerLevel(kPartner), 0);
    EXPECT_EQ(hud->IsPopupRunning(), 1);
    run(20);
    const d3d8::Frame taken = screenpixels::PresentedFrame();
    const screenpixels::Verdict shown = screenpixels::Compare(
        "the item's picture", taken, untaken, popup, screenpixels::CommonColours(taken, popup));
    EXPECT_GT(shown.differing, shown.area / 4) << shown;
    EXPECT_LT(pixelsOf(taken, colour, middle), untakenPixels / 4) << "the item stays in view";
    stagetest::expectNothingAskedForIsMissing(debugText());
}
} // namespace
namespace
{
// Stage 1's floor ends in the open: wherever the player walks to an edge and
// the camera comes round behind, the view finds the backdrop's land and sky
// beyond the floor, never the empty clear colour.
TEST_F(StageObjectKeys, StageOnesViewsFindTheBackdropBeyondTheFloor)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(1));
    const int cameraBehindKey = testkeys::defaultKey(kMapL1);
    const screenpixels::Rect view{0, 0, 640, 480};
    // Toward the far wall the view looks over it.
    for (const RwV3d& edge :
         {RwV3d{-500, 0, 0}, RwV3d{0, 0, -500}, RwV3d{500, 0, 0}, RwV3d{0, 0, 250}})
    {
        SCOPED_TRACE(::testing::Message() << edge.x << ", " << edge.z);
        ASSERT_TRUE(walkUpTo(edge, 30)) << playerAt().x << ", " << playerAt().z;
        input_->setKey(cameraBehindKey, true);
        run(6);
        input_->setKey(cameraBehindKey, false);
        run(60);
        const d3d8::Frame seen = screenpixels::PresentedFrame();
        EXPECT_LT(screenpixels::PixelsNear(seen, view, 0x000000, 10), 640 * 480 / 200)
            << ::testing::PrintToString(screenpixels::CommonColours(seen, view));
        // The land and the haze above it fill a good part of the view.
        EXPECT_GT(screenpixels::PixelsNear(seen, view, databuilder::backdropLandColour, 6) +
                      screenpixels::PixelsNear(seen, view, databuilder::backdropHazeColour, 6),
                  640 * 480 / 10);
    }
}
} // namespace
namespace
{
// Stage 8's set pieces on the keys alone: the door across the way back
// holds the player, its leaf filling the view, until its timed event lifts
// it out of sight; through where it stood and onto the turntable's deck,
// the player, its keys let go, is carried round where it stands, the deck
// under it in view.
TEST_F(StageObjectKeys, TheSetPieceDoorLiftsOnItsTimeAndTheTurntableCarriesThePlayer)
{
    namespace sp = databuilder;
    ASSERT_NO_FATAL_FAILURE(enterStage(sp::setPieceStage));
    auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
    ASSERT_NE(events, nullptr);
    stage::SpecialObjectManager* specials = events->GetSpecialObjectManager();
    ASSERT_NE(specials, nullptr);
    auto* door = dynamic_cast<stage::SpecialDoor*>(specials->FindObject(45, 1));
    ASSERT_NE(door, nullptr) << debugText();
    ASSERT_NE(specials->TurntableCentre(), nullptr);
    EXPECT_EQ(door->state, 0);

    // Back up to the door, a little aside of straight back, and the camera
    // brought round behind: the closed leaf fills the view ahead.
    const int cameraBehindKey = testkeys::defaultKey(kMapL1);
    const screenpixels::Rect middle{120, 60, 400, 360};
    constexpr std::uint32_t leaf = 0x966e46;
    const RwV3d beyondDoor{sp::setPieceDoorAt.x + 30, 0, sp::setPieceDoorAt.z - 100};
    const RwReal nearFace = sp::setPieceDoorAt.z + sp::setPieceDoorHalfDepth;
    for (int n = 0; n < 240 && playerAt().z > nearFace + 20; ++n)
    {
        steerToward(beyondDoor);
        frame();
    }
    releaseArrows();
    input_->setKey(cameraBehindKey, true);
    run(6);
    input_->setKey(cameraBehindKey, false);
    run(40);
    ASSERT_EQ(door->state, 0) << "the door opened before its time";
    EXPECT_LT(playerAt().z, nearFace + 30) << "the player never reached the door";
    const d3d8::Frame closed = screenpixels::PresentedFrame();
    const int closedPixels = pixelsOf(closed, leaf, middle);
    EXPECT_GT(closedPixels, 640 * 480 / 10)
        << "the closed door is not in view\n"
        << std::hex << ::testing::PrintToString(screenpixels::CommonColours(closed, middle));

    // Pushed against, it holds; on its time it lifts out of the view.
    int n = 0;
    for (; n < 60 * 6 && door->state == 0; ++n)
    {
        steerToward(beyondDoor);
        frame();
        ASSERT_GT(playerAt().z, nearFace) << "through the closed door";
    }
    ASSERT_NE(door->state, 0) << "the door never opened\n" << debugText();
    releaseArrows();
    run(90);
    const d3d8::Frame open = screenpixels::PresentedFrame();
    EXPECT_LT(pixelsOf(open, leaf, middle), closedPixels / 10) << "the lifted leaf stays in view";
    for (n = 0; n < 240 && playerAt().z > sp::setPieceDoorAt.z - 20; ++n)
    {
        steerToward(beyondDoor);
        frame();
    }
    ASSERT_LT(playerAt().z, sp::setPieceDoorAt.z - 20)
        << "held back at " << playerAt().x << ", " << playerAt().z;

    // Onto the deck, 50 out from its centre; the keys let go.
    const RwV3d onDeck{sp::setPieceDeckCentre.x + 50, 0, sp::setPieceDeckCentre.z};
    ASSERT_TRUE(walkUpTo(onDeck, 6)) << playerAt().x << ", " << playerAt().z;
    run(30);
    const RwV3d boarded = playerAt();
    const RwReal radius = groundDistance(boarded, sp::setPieceDeckCentre);
    EXPECT_LT(radius, sp::setPieceDeckHalf);
    run(90);
    const RwV3d carried = playerAt();
    EXPECT_GT(groundDistance(carried, boarded), 20.0f) << "the deck carried nothing";
    EXPECT_NEAR(groundDistance(carried, sp::setPieceDeckCentre), radius, 0.5f);
    const d3d8::Frame seen = screenpixels::PresentedFrame();
    const screenpixels::Rect underfoot{0, 300, 640, 180};
    EXPECT_GT(pixelsOf(seen, 0x5a5aaa, underfoot), 640 * 180 / 3)
        << "the deck is not in view\n"
        << std::hex << ::testing::PrintToString(screenpixels::CommonColours(seen, underfoot));

    // The resident who boarded at the start rides the deck's middle, seat 1
    // of the turntable, turning with it; on the frame, its figure stands on
    // the deck beside the player.
    ::StageWorld* world = GetStageWorld();
    GameObject* rider = world->FindActorByType(sp::setPieceRiderType);
    ASSERT_NE(rider, nullptr) << debugText();
    const RwMatrix* deckMiddle = specials->TurntableCentre();
    EXPECT_LT(groundDistance(*rider->GetPosition(), deckMiddle->pos), 0.5f)
        << "the resident is off the deck's middle";
    const RwMatrix* riderMatrix = RwFrameGetWorldMatrix(RwClumpGetFrame(rider->GetClump()));
    EXPECT_GT(riderMatrix->at.x * deckMiddle->at.x + riderMatrix->at.z * deckMiddle->at.z, 0.99f)
        << "the resident does not turn with the deck";
    // Turned to the middle, the camera brought round behind.
    for (int n = 0; n < 10; ++n)
    {
        steerToward(deckMiddle->pos);
        frame();
    }
    releaseArrows();
    input_->setKey(cameraBehindKey, true);
    run(6);
    input_->setKey(cameraBehindKey, false);
    run(40);
    const d3d8::Frame facing = screenpixels::PresentedFrame();
    int x = 0, y = 0;
    stagetest::screenPoint(RwV3d{deckMiddle->pos.x, 12, deckMiddle->pos.z}, facing, x, y);
    const screenpixels::Rect riderRect{x - 30, y - 40, 60, 80};
    const databuilder::FigureLook look = databuilder::CastLook(sp::setPieceRiderType - 100);
    const std::uint32_t cloth = (std::uint32_t(look.body.red) << 16) |
                                (std::uint32_t(look.body.green) << 8) | look.body.blue;
    EXPECT_GT(pixelsOf(facing, cloth, riderRect), 30)
        << "the resident is not on the frame\n"
        << std::hex << ::testing::PrintToString(screenpixels::CommonColours(facing, riderRect));
}

// Stage 4's barrier gate, a cage over a coin in the far corner behind the
// start: down, it holds the player off (the coin stays untaken) and fills
// the view; the mail box's use lifts it out of the view, and the coin is
// the player's.
TEST_F(StageObjectKeys, TheMailBoxLiftsTheGateFromTheCoinItCages)
{
    namespace sp = databuilder;
    ASSERT_NO_FATAL_FAILURE(enterStage(sp::gateStage));
    auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
    ASSERT_NE(events, nullptr);
    auto* gate =
        dynamic_cast<stage::BarrierGate*>(events->GetSpecialObjectManager()->FindObject(20, 0));
    ASSERT_NE(gate, nullptr) << debugText();
    EXPECT_EQ(gate->state, 1);

    // At the cage from the start's side: held off, the coin not taken.
    const RwV3d coin{sp::gateCoinAt.x, 0, sp::gateCoinAt.z};
    const RwV3d before{coin.x - 120, 0, coin.z};
    ASSERT_TRUE(walkUpTo(before, 6));
    for (int n = 0; n < 120; ++n)
    {
        steerToward(coin);
        frame();
    }
    releaseArrows();
    run(20);
    EXPECT_GT(groundDistance(playerAt(), coin), sp::gateHalf - 5) << "through the closed gate";
    EXPECT_EQ(money(), 0);
    const screenpixels::Rect middle{220, 100, 200, 200};
    const int closedPixels = pixelsOf(screenpixels::PresentedFrame(), sp::gateColour, middle);
    EXPECT_GT(closedPixels, 200 * 200 / 4) << "the gate is not in view";

    // The mail box's use lifts it.
    ASSERT_TRUE(faceUpTo(databuilder::mailBoxAt, {-1, 0, 0}, 20))
        << playerAt().x << ", " << playerAt().z;
    tapAction();
    for (int n = 0; n < 90 && (gate->state != 0 || gate->playing != 0); ++n)
        frame();
    EXPECT_EQ(gate->state, 0) << "the mail box did not open the gate";

    // Back at the cage's place the gate has lifted out of the view and the
    // coin is taken.
    ASSERT_TRUE(walkUpTo(before, 6));
    for (int n = 0; n < 8; ++n)
    {
        steerToward(coin);
        frame();
    }
    releaseArrows();
    run(30);
    EXPECT_LT(pixelsOf(screenpixels::PresentedFrame(), sp::gateColour, middle), closedPixels / 10)
        << "the lifted gate stays in view";
    ASSERT_TRUE(walkUpTo(coin, 4, 300)) << playerAt().x << ", " << playerAt().z;
    run(10);
    EXPECT_EQ(money(), 10) << "the coin under the gate was not taken";
}

// Stage 8's countdown bomb is tied to the watcher beyond it: armed as the
// title card goes, a marker plays over the watcher; felled with the attack
// key before the countdown runs out, the watcher's fall defuses the bomb,
// which still stands, unburst, on the frame once its time is past, and
// the stage's other enemies are spared the blast.
TEST_F(StageObjectKeys, FellingTheWatcherTheBombIsTiedToDefusesIt)
{
    namespace sp = databuilder;
    ASSERT_NO_FATAL_FAILURE(enterStage(sp::setPieceStage));
    auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
    ASSERT_NE(events, nullptr);
    stage::SpecialObjectManager* specials = events->GetSpecialObjectManager();
    stage::CountdownBomb* bomb = specials->FindBomb(1);
    ASSERT_NE(bomb, nullptr) << debugText();
    ASSERT_NE(bomb->armed, 0) << "the bomb was not armed as the title card went";
    SmallEnemy* watcher = bomb->enemy;
    ASSERT_NE(watcher, nullptr) << "the bomb is tied to no enemy";
    watched_ = 532;
    run(10);
    EXPECT_TRUE(watchedPlayed_) << "no marker over the watcher";

    // Round to the watcher's left and at it until it falls.
    watched_ = 406;
    watchedPlayed_ = false;
    const RwV3d at = *watcher->GetPosition();
    ASSERT_TRUE(walkUpTo(RwV3d{at.x - 50, 0, at.z}, 6));
    for (int press = 0; press < 8 && watcher->IsNotDefeated() != 0; ++press)
    {
        ASSERT_TRUE(walkUpTo(*watcher->GetPosition(), 20)) << "lost it";
        for (int n = 0; n < 3; ++n)
        {
            steerToward(*watcher->GetPosition());
            frame();
        }
        releaseArrows();
        input_->setKey(testkeys::kAttackKey, true);
        run(6);
        input_->setKey(testkeys::kAttackKey, false);
        run(44);
    }
    ASSERT_EQ(watcher->IsNotDefeated(), 0) << "the watcher still stands";
    EXPECT_EQ(bomb->armed, 0) << "the bomb still counts down";
    EXPECT_TRUE(watchedPlayed_) << "the bomb's defusing did not show";

    // Over to the bomb from beyond it, until past the time it would have
    // burst:
    // it stands in view, and the blast never came.
    ASSERT_TRUE(faceUpTo(sp::setPieceBombAt, RwV3d{0, 0, 1}, 40));
    run(static_cast<int>(60 * sp::setPieceBombArmedFor));
    ASSERT_EQ(specials->FindBomb(1), bomb) << "the defused bomb went off";
    EXPECT_EQ(bomb->done, 0);
    // (Armed, the bomb's materials go white, fading as it swells; defused,
    // they stay white and whole.)
    // (The camera looks on past it at the player, the bomb low in the view.)
    expectInView("the defused bomb", 0xffffff, {200, 260, 240, 200});
    EXPECT_NE(events->GetEventFlag(), 0) << "the blast's event ran";
}
} // namespace
}  // namespace stageobjects_test
