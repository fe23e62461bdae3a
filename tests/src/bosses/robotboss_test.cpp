// The stage-16 robot on a fake clock, standing on the data set's legs: its
// walk over the fixed chain of boss points, carried by the planted foot, the
// footsteps' sounds and dust, the houses it tells and waits for, the town's eleven houses and
// how each breaks, the jump, the hits it takes and refuses, the two
// counter-attacks (eye lasers and gun flame) with their line tests, the
// sideways push, the HUD phase and the factory's refusal of a short path.
#include "src/bosses/Stage16Boss.h"
#include "src/bosses/Stage16Parts.h"
#include "src/common/effectservices.h"
#include "src/effects/MaterialAnimManager.h"
#include "src/services/vec3.h"
#include "tests/src/bosses/bossarena.h"
#include "tests/support/writtenpack.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagesixteen.h"

#include <cmath>
#include <set>

namespace robotboss_test {

namespace
{
using namespace bosstest;
using bosses::RobotBoss;
using bosses::RobotHouse;
using bosses::RobotPathPoint;
namespace robot = bosses::robot;

constexpr RwReal kStep = 0.05f;
constexpr RwReal kHeight = 10.0f;

// Boss points along +z, 200 apart, at height 10: point 21 lies between 3
// and 4, points 22 to 24 follow 20; a 26th point stays off the walk.
std::vector<RwV3d> townPoints()
{
    std::vector<RwV3d> p;
    for (int i = 0; i < 26; ++i)
    {
        RwReal z = 200.0f * static_cast<RwReal>(i);
        if (i == 21) z = 700.0f;
        if (i >= 22) z = 200.0f * static_cast<RwReal>(i - 1);
        p.push_back({0.0f, kHeight, z});
    }
    return p;
}

// A stage event manager whose freeze flag the test sets.
class FreezingEvents : public ArenaEvents
{
public:
    std::uint32_t GetFreezeFlag() override { return frozen; }
    std::uint32_t frozen = 0;
};

// Effects whose numbers are refused get no handle, as a stage table
// without them answers.
class RefusingOutlets : public RecordingOutlets
{
public:
    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix* matrix) override
    {
        if (refused.count(number) != 0) return nullptr;
        return RecordingOutlets::PlayEffect(number, matrix);
    }
    std::set<RwInt32> refused;
};

class RobotBossTest : public BossArena
{
protected:
    void SetUp() override
    {
        BossArena::SetUp();
        freezing.points = townPoints();
        SetStageEventManager(&freezing);
        bosses::SetBossOutlets(&refusing);
        stage.stage = 16;
        // Far to the side: no push, no area attack reaches.
        player.position = {1000, 0, 0};
    }

    RobotBoss* start()
    {
        if (legs)
        {
            beginLegs();
            if (HasFatalFailure()) return nullptr;
        }
        boss = dynamic_cast<RobotBoss*>(enter(RobotBoss::Type));
        return boss;
    }

    // The robot's legs and their walk as the data set makes them, with the
    // walk for their only clip, in a pack begun anew for each robot: the
    // robot walks on its feet, its other clips are refused, so that the
    // tests end them by their handlers; the parts read after the legs find
    // nothing and stand without models.
    void beginLegs()
    {
        if (VpkReader::Instance().IsBegun()) EndPack();
        ClosePackFiles();
        std::string error;
        databuilder::PackContents pack;
        pack.key = 41601;
        RwClump* model = databuilder::BuildRobotLegs();
        ASSERT_NE(model, nullptr);
        pack.objectStream = databuilder::WriteModel(model, error);
        RwClumpDestroy(model);
        const databuilder::Bytes walk =
            databuilder::AnimationBytes(databuilder::BuildRobotWalk(), "robot.anm", error);
        ASSERT_FALSE(pack.objectStream.empty() || walk.empty()) << error;
        pack.objectStream.insert(pack.objectStream.end(), walk.begin(), walk.end());
        const std::string clips = databuilder::RobotClipTable(1);
        pack.files.push_back(
            {"models\\object\\me16\\robot.anc", databuilder::Bytes(clips.begin(), clips.end())});
        testsupport::BeginWrittenPack(folder_, pack);
    }

    void run(RwReal seconds)
    {
        const int frames = static_cast<int>(std::lround(seconds / kStep));
        for (int i = 0; i < frames; ++i)
            boss->Update(kStep);
    }

    // Frames until the state leaves `state` (-1 when it never does).
    int untilLeaves(RwInt32 state, int limit = 4000)
    {
        for (int frame = 1; frame <= limit; ++frame)
        {
            boss->Update(kStep);
            if (boss->GetState() != state) return frame;
        }
        return -1;
    }

    void fromRobot(RwInt32 message, RwInt32 param)
    {
        boss->OnMessage(message, RobotBoss::Type, nullptr, static_cast<GameMessageParam>(param));
    }

    void place(Bystander& b) { registry.Register(&b); }

    // The player's hit from the side, then the reel's end: the counter-attack.
    void counterAttack()
    {
        boss->OnMessage(Message::Hit, 0, nullptr, 0);
        fromRobot(Message::BossOrder2003, robot::ReelEnd);
    }

    int countStopped(std::int32_t voice) const
    {
        int n = 0;
        for (std::int32_t v : refusing.stopped)
            n += v == voice ? 1 : 0;
        return n;
    }
    // The voice of the last sound with the id, 0 for none.
    std::int32_t voiceOf(RwInt32 id) const
    {
        for (std::size_t i = refusing.sounds.size(); i > 0; --i)
            if (refusing.sounds[i - 1].id == id) return static_cast<std::int32_t>(i);
        return 0;
    }

    FreezingEvents freezing;
    RefusingOutlets refusing;
    RobotBoss* boss = nullptr;
    // Whether the robot stands on the data set's legs (else on none).
    bool legs = true;
};

TEST_F(RobotBossTest, WalksTheFixedChainOfPoints)
{
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(boss->GetPosition()->z, 0.0f);
    EXPECT_EQ(boss->GetPosition()->y, kHeight);
    EXPECT_NEAR(boss->matrix.at.z, 1.0f, 1e-6f);
    EXPECT_EQ(boss->GetTargetPoint(), boss->GetPathPoint(1));
    EXPECT_EQ(boss->GetLife(), 0);
    EXPECT_EQ(boss->active, 1);

    std::vector<RwInt32> walk;
    for (const RobotPathPoint* p = boss->GetPathPoint(0); p != nullptr && walk.size() < 40;
         p = p->next)
        walk.push_back(p->number);
    std::vector<RwInt32> expected{0, 1, 2, 3, 21};
    for (int i = 4; i <= 20; ++i)
        expected.push_back(i);
    expected.insert(expected.end(), {22, 23, -1});
    EXPECT_EQ(walk, expected);
    EXPECT_EQ(boss->GetPathPoint(25)->number, 25);
}

TEST_F(RobotBossTest, TheFactoryRefusesAPathShorterThanTheWalk)
{
    freezing.points.resize(24);
    EXPECT_EQ(start(), nullptr);
    EXPECT_TRUE(logged("needs 25 boss points"));
}

TEST_F(RobotBossTest, WalksToItsFirstHouseAndSmashesIt)
{
    ASSERT_NE(start(), nullptr);
    const int frames = untilLeaves(RobotBoss::Walk);
    ASSERT_GT(frames, 0);
    // 50 units a second until within 20 of point 1.
    EXPECT_NEAR(boss->GetPosition()->z, 180.0f, 2.6f);
    EXPECT_NEAR(boss->GetTravelled(), static_cast<RwReal>(frames - 1) * kStep * 50.0f, 1e-3f);
    EXPECT_EQ(boss->GetState(), RobotBoss::Smash);
    EXPECT_EQ(boss->GetAction(), robot::Smash);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::Smash);
    EXPECT_EQ(boss->GetTargetPoint()->number, 1);
    RobotHouse* house = boss->GetHouse(1);
    ASSERT_NE(house, nullptr);
    EXPECT_FLOAT_EQ(house->GetFuse(), 2.0f);
    // Only the house at the point is told.
    EXPECT_LT(boss->GetHouse(2)->GetFuse(), 0.0f);

    // The smash's two clips, then the turn toward the next point.
    boss->GetRobot()->OnClipEnd(robot::Smash);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::SmashEnd);
    EXPECT_EQ(refusing.countSound(621), 1);
    boss->GetRobot()->OnClipEnd(robot::SmashEnd);
    EXPECT_EQ(boss->GetState(), RobotBoss::Turn);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::Walk);
    EXPECT_EQ(boss->GetTargetPoint()->number, 2);
    ASSERT_GT(untilLeaves(RobotBoss::Turn), 0);
    EXPECT_EQ(boss->GetState(), RobotBoss::Walk);
}

// Whichever foot is planted stays where it was put down while the robot
// goes on over it; the feet take turns, and they carry the robot at its
// walking speed straight ahead.
TEST_F(RobotBossTest, ItsPlantedFootCarriesIt)
{
    ASSERT_NE(start(), nullptr);
    bosses::RobotWalker* robot = boss->GetRobot();
    ASSERT_NE(robot->GetFoot(0), nullptr);
    ASSERT_NE(robot->GetFoot(1), nullptr);
    const auto footAt = [&](int side) { return RwFrameGetWorldMatrix(robot->GetFoot(side))->pos; };
    constexpr RwReal dt = 1.0f / 60.0f;
    // The first update has no step of the feet yet.
    boss->Update(dt);
    boss->Update(dt);
    const RwV3d from = *boss->GetPosition();
    RwV3d was[2] = {footAt(0), footAt(1)};
    int still[2] = {0, 0};
    int neither = 0;
    int frames = 0;
    for (; frames < 180 && boss->GetState() == RobotBoss::Walk; ++frames)
    {
        boss->Update(dt);
        bool planted = false;
        for (int side : {0, 1})
        {
            const RwV3d now = footAt(side);
            if (vec3::length(vec3::sub(now, was[side])) < 0.05f)
            {
                ++still[side];
                planted = true;
            }
            was[side] = now;
        }
        neither += planted ? 0 : 1;
    }
    ASSERT_EQ(frames, 180);
    EXPECT_GT(still[0], 60);
    EXPECT_GT(still[1], 60);
    // Only the frames about a landing, when the one foot hands over to the
    // other, move both.
    EXPECT_LE(neither, 4);
    EXPECT_NEAR(boss->GetPosition()->z - from.z, frames * dt * databuilder::robotWalkSpeed, 3.0f);
    EXPECT_NEAR(boss->GetPosition()->x, from.x, 1e-3f);
    EXPECT_NEAR(boss->GetPosition()->y, from.y, 1e-3f);
}

// Back on its walk, the robot sounds a step at once, then at the walk
// clip's frames 382 (right foot) and 301 (left), and raises dust as a foot
// lands at 415 (right) and 338 (left).
TEST_F(RobotBossTest, TheWalksFramesSoundItsStepsAndRaiseDustWhereTheFeetLand)
{
    freezing.points[1].z = 1000.0f; // no house on the way
    ASSERT_NE(start(), nullptr);
    bosses::RobotWalker* robot = boss->GetRobot();
    robot->SetAction(robot::Smash);
    robot->SetAction(robot::Walk);
    EXPECT_EQ(refusing.countSound(622), 1);
    // From the walk's first frame, 264: the four frames come within 228.
    std::vector<RwInt32> order;
    for (int frame = 0; frame < 240; ++frame)
    {
        const RwInt32 next = robot->GetStepFrame();
        const int sounds = refusing.countSound(622), dust = refusing.countEffect(166);
        boss->Update(1.0f / 60.0f);
        if (refusing.countSound(622) != sounds || refusing.countEffect(166) != dust)
            order.push_back(next);
    }
    EXPECT_EQ(order, (std::vector<RwInt32>{382, 415, 301, 338}));
    EXPECT_EQ(refusing.countSound(622), 3);
    EXPECT_EQ(refusing.countEffect(166), 2);
}

// Legs whose clips have no footsteps carry the robot nowhere: it walks on
// the spot, and the HUD's bar still counts the walk.
TEST_F(RobotBossTest, LegsWithoutFootstepsCarryItNowhere)
{
    legs = false;
    ASSERT_NE(start(), nullptr);
    run(2.0f);
    EXPECT_EQ(boss->GetState(), RobotBoss::Walk);
    EXPECT_EQ(boss->GetPosition()->z, 0.0f);
    EXPECT_NEAR(boss->GetTravelled(), 100.0f, 1e-3f);
}

TEST_F(RobotBossTest, EachHouseTakesItsTypeFuseAndBreaksItsWay)
{
    struct Case
    {
        RwInt32 number;
        RwInt32 type;
        RwReal fuse;
        RwInt32 effect; // on firing, 0 for none
        RwInt32 sound;  // on firing, 0 for none
    };
    const Case cases[] = {
        {1, 520, 2.0f, 348, 506}, {2, 520, 2.0f, 345, 506}, {3, 520, 2.0f, 344, 506},
        {4, 520, 2.0f, 347, 506}, {5, 520, 2.0f, 346, 506}, {6, 520, 2.0f, 343, 506},
        {7, 524, 2.2f, 353, 0},   {9, 525, 0.5f, 0, 19},    {10, 523, 0.9f, 408, 0},
        {11, 523, 0.9f, 409, 0},
    };
    ASSERT_NE(start(), nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.number);
        RobotHouse* house = boss->GetHouse(c.number);
        ASSERT_NE(house, nullptr);
        EXPECT_EQ(house->GetObjectType(), c.type);
        EXPECT_EQ(house->HasController(), c.number < 10);
        EXPECT_EQ(house->GetFuse(), RobotHouse::Idle);
        house->OnMessage(Message::BossOrder2006, RobotBoss::Type, boss, 0);
        EXPECT_FLOAT_EQ(house->GetFuse(), c.fuse);
        const std::size_t effects = refusing.effects.size();
        const std::size_t sounds = refusing.sounds.size();
        house->Update(c.fuse - 0.01f);
        EXPECT_EQ(refusing.effects.size(), effects);
        EXPECT_EQ(refusing.sounds.size(), sounds);
        house->Update(0.02f);
        EXPECT_EQ(house->GetFuse(), 0.0f);
        if (c.effect != 0)
        {
            ASSERT_GT(refusing.effects.size(), effects);
            EXPECT_EQ(refusing.effects[effects], c.effect);
        }
        if (c.sound != 0)
        {
            ASSERT_EQ(refusing.sounds.size(), sounds + 1);
            EXPECT_EQ(refusing.sounds.back().id, c.sound);
        }
        else
            EXPECT_EQ(refusing.sounds.size(), sounds);
        // Fired once only.
        const std::size_t fired = refusing.effects.size();
        house->Update(1.0f);
        EXPECT_EQ(refusing.effects.size(), fired);
    }
    // House 9's sound is at the robot; house 1's at itself.
    EXPECT_EQ(refusing.sounds.back().at.z, boss->GetPosition()->z);
}

TEST_F(RobotBossTest, AFuseThatRunsOutExactlyFires)
{
    // House 1's two seconds in four half-second frames end on 0 exactly.
    ASSERT_NE(start(), nullptr);
    RobotHouse* house = boss->GetHouse(1);
    ASSERT_NE(house, nullptr);
    house->OnMessage(Message::BossOrder2006, RobotBoss::Type, boss, 0);
    const std::size_t effects = refusing.effects.size();
    for (int i = 0; i < 4; ++i)
        house->Update(0.5f);
    EXPECT_EQ(house->GetFuse(), 0.0f);
    ASSERT_EQ(refusing.effects.size(), effects + 1) << "the fuse ran out without firing";
    EXPECT_EQ(refusing.effects.back(), 348);
}

TEST_F(RobotBossTest, TheTowerSwapsItsIdleEffectForAFireWhenItBreaks)
{
    ASSERT_NE(start(), nullptr);
    RobotHouse* tower = boss->GetHouse(7);
    ASSERT_TRUE(tower->GetEffect().Held());
    SpecEffHandle* idle = tower->GetEffect().handle;
    EXPECT_EQ(refusing.effects[0], 352);
    EXPECT_TRUE(refusing.slot(idle).loop);
    tower->OnMessage(Message::BossOrder2006, 0, nullptr, 0);
    tower->Update(2.3f);
    EXPECT_FALSE(tower->GetEffect().Owned() && tower->GetEffect().handle == idle);
    EXPECT_EQ(refusing.slot(idle).serial, 2u); // stopped
    ASSERT_TRUE(tower->GetEffect().Owned());
    EXPECT_TRUE(refusing.slot(tower->GetEffect().handle).loop);
    ASSERT_GE(refusing.effects.size(), 2u);
    EXPECT_EQ(refusing.effects[refusing.effects.size() - 2], 353);
    EXPECT_EQ(refusing.effects.back(), 369);
}

TEST_F(RobotBossTest, HouseNineHidesUntilTheJumpStartsIt)
{
    ASSERT_NE(start(), nullptr);
    RobotHouse* ruin = boss->GetHouse(9);
    EXPECT_FALSE(ruin->IsVisible());
    EXPECT_EQ(boss->TriggerAtPoint(11), 0);
    EXPECT_FLOAT_EQ(boss->GetHouse(8)->GetFuse(), 5.0f);
    EXPECT_LT(ruin->GetFuse(), 0.0f);
}

TEST_F(RobotBossTest, TriggerAtPointTellsTheHouseOfThePoint)
{
    struct Case
    {
        RwInt32 point;
        RwInt32 house; // told, 0 for none
        RwInt32 wait;
    };
    const Case cases[] = {
        {1, 1, 1},   {6, 6, 1}, {9, 10, 1}, {10, 11, 1}, {11, 8, 0},  {21, 7, 1},
        {100, 0, 1}, {7, 0, 0}, {0, 0, 0},  {-1, 0, 0},  {101, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.point);
        ASSERT_NE(start(), nullptr);
        EXPECT_EQ(boss->TriggerAtPoint(c.point), c.wait);
        for (RwInt32 n = 1; n <= RobotHouse::Count; ++n)
            EXPECT_EQ(boss->GetHouse(n)->GetFuse() >= 0.0f, n == c.house) << n;
        if (c.house == 7 || c.house == 10 || c.house == 11)
        {
            // A started house is not told twice: the robot goes on.
            boss->GetHouse(c.house)->Update(0.1f);
            const RwReal left = boss->GetHouse(c.house)->GetFuse();
            EXPECT_EQ(boss->TriggerAtPoint(c.point), 0);
            EXPECT_EQ(boss->GetHouse(c.house)->GetFuse(), left);
        }
        bosses::DestroyBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(RobotBossTest, AtPointTwentyOneItTurnsOnTheSpotTowardTheTowerAndSmashes)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    // Without the first three houses the robot walks past points 1 to 3.
    for (RwInt32 n = 1; n <= 3; ++n)
        boss->OnMessage(Message::BossOrder2003, RobotHouse::TypeSmall, nullptr, n);
    for (int guard = 0; guard < 4000 && boss->GetTargetPoint()->number != 21; ++guard)
        boss->Update(kStep);
    ASSERT_EQ(boss->GetTargetPoint()->number, 21);
    ASSERT_GT(untilLeaves(RobotBoss::Walk), 0);
    ASSERT_EQ(boss->GetState(), RobotBoss::Turn);
    EXPECT_FLOAT_EQ(boss->GetHouse(7)->GetFuse(), 2.2f);
    const RwV3d spot = *boss->GetPosition();
    // The tower stands at the origin here: the robot faces 400 in -x of it.
    RwV3d want = vec3::sub(RwV3d{-400, 0, 0}, spot);
    want.y = 0;
    vec3::normalise(want, want);
    ASSERT_GT(untilLeaves(RobotBoss::Turn), 1);
    EXPECT_EQ(boss->GetPosition()->x, spot.x);
    EXPECT_EQ(boss->GetPosition()->z, spot.z);
    EXPECT_NEAR(vec3::dot(boss->matrix.at, want), 1.0f, 1e-4f);
    EXPECT_EQ(boss->GetState(), RobotBoss::Smash);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::Smash);
    EXPECT_EQ(boss->GetTargetPoint()->number, 21);
    // Only after the smash does point 4 become the target; the turn there
    // does not move the robot either.
    boss->GetRobot()->OnClipEnd(robot::Smash);
    boss->GetRobot()->OnClipEnd(robot::SmashEnd);
    EXPECT_EQ(boss->GetTargetPoint()->number, 4);
    ASSERT_GT(untilLeaves(RobotBoss::Turn), 1);
    EXPECT_EQ(boss->GetPosition()->x, spot.x);
    EXPECT_EQ(boss->GetPosition()->z, spot.z);
}

TEST_F(RobotBossTest, TheFirstHouseGoneStopsTheRobotUntilTheFightIsActivated)
{
    for (bool activated : {false, true})
    {
        SCOPED_TRACE(activated);
        ASSERT_NE(start(), nullptr);
        if (activated) boss->Activate();
        boss->OnMessage(Message::BossOrder2003, RobotHouse::TypeSmall, nullptr, 1);
        EXPECT_EQ(boss->GetHouse(1), nullptr);
        EXPECT_EQ(boss->active, activated ? 1 : 0);
        const RwV3d before = *boss->GetPosition();
        run(1.0f);
        EXPECT_EQ(boss->GetPosition()->z != before.z, activated);
        if (!activated)
        {
            boss->Activate();
            run(1.0f);
            EXPECT_GT(boss->GetPosition()->z, before.z);
        }
        bosses::DestroyBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(RobotBossTest, HouseEightsFuseSendsTheRobotJumping)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    RobotHouse* fuse = boss->GetHouse(8);
    fuse->OnMessage(Message::BossOrder2006, 0, nullptr, 0);
    const RobotPathPoint* before = boss->GetTargetPoint();
    fuse->Update(5.01f);
    EXPECT_EQ(boss->GetState(), RobotBoss::Jump);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::JumpCrouch);
    EXPECT_EQ(boss->GetTargetPoint(), before->next);
    // A second signal while jumping changes nothing.
    boss->OnMessage(Message::BossOrder2003, RobotHouse::TypeJump, fuse, 8);
    EXPECT_EQ(boss->GetTargetPoint(), before->next);

    // The crouch ends: house 8 goes, house 9 starts, the robot flies.
    boss->GetRobot()->OnClipEnd(robot::JumpCrouch);
    EXPECT_EQ(boss->GetHouse(8), nullptr);
    EXPECT_FLOAT_EQ(boss->GetHouse(9)->GetFuse(), 0.5f);
    EXPECT_TRUE(boss->GetHouse(9)->IsVisible() || boss->GetHouse(9)->GetClump() == nullptr);
    EXPECT_EQ(boss->HasJumped(), 1);
    EXPECT_EQ(boss->GetAction(), robot::JumpFly);
    const RwV3d from = *boss->GetPosition();
    const RwReal travelled = boss->GetTravelled();
    run(1.0f);
    EXPECT_NEAR(boss->GetPosition()->z - from.z, 200.0f, 1e-2f);
    EXPECT_NEAR(boss->GetTravelled() - travelled, 200.0f, 1e-2f);
    EXPECT_EQ(refusing.countSound(19), 1);

    // The landing raises dust at both feet and ends in a turn.
    boss->GetRobot()->OnClipEnd(robot::JumpFly);
    EXPECT_EQ(boss->GetAction(), robot::JumpLand);
    EXPECT_EQ(refusing.countEffect(166), 2);
    const RwV3d landed = *boss->GetPosition();
    run(0.5f);
    EXPECT_EQ(boss->GetPosition()->z, landed.z);
    boss->GetRobot()->OnClipEnd(robot::JumpLand);
    EXPECT_EQ(boss->GetState(), RobotBoss::Turn);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::Walk);
}

TEST_F(RobotBossTest, TheJumpGoesOnThroughAHitInTheCrouchAndHouseEightsClipLoops)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    RobotHouse* fuse = boss->GetHouse(8);
    // The collapse clip's loops before and after the fuse start nothing.
    const RobotPathPoint* before = boss->GetTargetPoint();
    fuse->OnClipEnd(0);
    EXPECT_EQ(boss->GetTargetPoint(), before);
    EXPECT_NE(boss->GetState(), RobotBoss::Jump);
    fuse->OnMessage(Message::BossOrder2006, 0, nullptr, 0);
    fuse->Update(5.01f);
    ASSERT_EQ(boss->GetState(), RobotBoss::Jump);
    ASSERT_EQ(boss->GetAction(), robot::JumpCrouch);
    // A hit in the crouch is refused: the take-off still removes house 8.
    boss->OnMessage(Message::Hit, 606, nullptr, 0);
    EXPECT_EQ(boss->GetState(), RobotBoss::Jump);
    EXPECT_EQ(boss->GetHitTimer(), 0.0f);
    fuse->OnClipEnd(0);
    EXPECT_EQ(boss->GetTargetPoint(), before->next);
    boss->GetRobot()->OnClipEnd(robot::JumpCrouch);
    EXPECT_EQ(boss->GetHouse(8), nullptr);
    EXPECT_EQ(boss->HasJumped(), 1);
    // In the flight hits are taken.
    boss->OnMessage(Message::Hit, 606, nullptr, 0);
    EXPECT_EQ(boss->GetState(), RobotBoss::Hurt);
}

TEST_F(RobotBossTest, TakesHitsByItsRules)
{
    struct Case
    {
        const char* name;
        RwInt32 message;
        RwInt32 senderType;
        RwReal playerZ; // the robot stands at z = 0
        RwInt32 setUp;  // 0 walking, 1 flying, 2 gun flame, 3 protected, 4 frozen
        bool taken;
        RwReal protection;
        RwInt32 action;
    };
    const Case cases[] = {
        {"area attack near", Message::HeavyAreaAttack, 101, 200, 0, true, 1.0f, robot::Flinch},
        {"area attack beyond 200", Message::HeavyAreaAttack, 101, 200.5f, 0, false, 0, 0},
        {"area attack in the jump", Message::HeavyAreaAttack, 101, 50, 1, false, 0, 0},
        {"area attack while frozen", Message::HeavyAreaAttack, 101, 50, 4, false, 0, 0},
        {"hit from afar", Message::Hit, 601, 5000, 0, true, 1.5f, robot::Reel},
        {"push", Message::TurnOrReturn, 211, 5000, 0, true, 1.5f, robot::Reel},
        {"hit in the flight", Message::Hit, 601, 5000, 1, true, 1.5f, robot::Reel},
        {"hit during the flame", Message::Hit, 601, 5000, 2, false, 0, 0},
        {"hit while protected", Message::Hit, 601, 5000, 3, false, 0, 0},
        {"hit while frozen", Message::Hit, 601, 5000, 4, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(start(), nullptr);
        player.position = {0, kHeight, c.playerZ};
        switch (c.setUp)
        {
            case 1: // in the flight, after the crouch
                boss->OnMessage(Message::BossOrder2003, RobotHouse::TypeJump, nullptr, 8);
                boss->OnMessage(Message::BossOrder2004, RobotBoss::Type, nullptr, robot::JumpFly);
                break;
            case 2:
                counterAttack();
                run(1.6f); // the protection runs out
                ASSERT_EQ(boss->GetState(), RobotBoss::Flame);
                break;
            case 3:
                boss->OnMessage(Message::Hit, 601, nullptr, 0);
                fromRobot(Message::BossOrder2003, robot::JumpLand);
                ASSERT_EQ(boss->GetState(), RobotBoss::Turn);
                break;
            case 4:
                freezing.frozen = 1;
                break;
            default:
                break;
        }
        const RwInt32 state = boss->GetState();
        const RwReal timer = boss->GetHitTimer();
        const std::size_t effects = refusing.effects.size();
        boss->OnMessage(c.message, c.senderType, nullptr, 0);
        if (c.taken)
        {
            EXPECT_EQ(boss->GetState(), RobotBoss::Hurt);
            EXPECT_EQ(boss->GetHudPhase(), 3);
            EXPECT_FLOAT_EQ(boss->GetHitTimer(), c.protection);
            EXPECT_EQ(boss->GetRobot()->GetAction(), c.action);
            EXPECT_EQ(boss->GetAttackTarget(), &player.position);
            ASSERT_TRUE(boss->GetHitEffect().Held());
            EXPECT_EQ(refusing.effects.back(), 222);
            EXPECT_TRUE(refusing.slot(boss->GetHitEffect().handle).loop);
        }
        else
        {
            EXPECT_EQ(boss->GetState(), state);
            EXPECT_EQ(boss->GetHitTimer(), timer);
            EXPECT_EQ(refusing.effects.size(), effects);
        }
        freezing.frozen = 0;
        bosses::DestroyBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(RobotBossTest, AnObjectThatStrikesItSoundsAndTheProtectionRunsOut)
{
    ASSERT_NE(start(), nullptr);
    boss->OnMessage(Message::Hit, RobotBoss::InteractiveStriker, nullptr, 0);
    EXPECT_EQ(refusing.countSound(639), 1);
    SpecEffHandle* effect = boss->GetHitEffect().handle;
    ASSERT_NE(effect, nullptr);
    run(1.45f);
    EXPECT_GT(boss->GetHitTimer(), 0.0f);
    boss->OnMessage(Message::Hit, 601, nullptr, 0);
    EXPECT_EQ(refusing.countEffect(222), 1);
    run(0.1f);
    EXPECT_EQ(boss->GetHitTimer(), 0.0f);
    EXPECT_FALSE(boss->GetHitEffect().Held());
    EXPECT_EQ(refusing.slot(effect).serial, 2u);
}

TEST_F(RobotBossTest, TheCounterAttackDependsOnTheDistanceAndTheJump)
{
    struct Case
    {
        RwReal playerX;
        bool jumped;
        RwInt32 state;
        RwInt32 action;
        RwInt32 hudPhase;
    };
    // The robot stands at x = 0 at height 10; the player's height is ignored.
    const Case cases[] = {
        {100, false, RobotBoss::Flame, robot::FlameAim, 5},
        {500, false, RobotBoss::Flame, robot::FlameAim, 5},
        {199.9f, true, RobotBoss::Flame, robot::FlameAim, 5},
        {200, true, RobotBoss::Lasers, robot::LaserCharge, 5},
        {500, true, RobotBoss::Lasers, robot::LaserCharge, 5},
    };
    for (const Case& c : cases)
    {
        for (RwInt32 reaction : {robot::Flinch, robot::ReelEnd})
        {
            SCOPED_TRACE(testing::Message() << c.playerX << " " << c.jumped << " " << reaction);
            ASSERT_NE(start(), nullptr);
            if (c.jumped) fromRobot(Message::BossOrder2004, robot::JumpFly);
            player.position = {c.playerX, 300, 0};
            boss->OnMessage(Message::Hit, 601, nullptr, 0);
            ASSERT_TRUE(boss->GetHitEffect().Held());
            fromRobot(Message::BossOrder2003, reaction);
            EXPECT_EQ(boss->GetState(), c.state);
            EXPECT_EQ(boss->GetRobot()->GetAction(), c.action);
            EXPECT_EQ(boss->GetHudPhase(), c.hudPhase);
            EXPECT_FALSE(boss->GetHitEffect().Held());
            bosses::DestroyBoss(stage.boss);
            stage.boss = nullptr;
        }
    }
}

TEST_F(RobotBossTest, EyeLasersChargeFireAlongTheNodAndHitWhatTheyMeet)
{
    ASSERT_NE(start(), nullptr);
    fromRobot(Message::BossOrder2004, robot::JumpFly);
    bosses::RobotBody* body = boss->GetRobot()->GetBody();
    // Level with the eyes, up on the legs, so that they need no tilt.
    player.position = {0, RwFrameGetWorldMatrix(body->FindFrame("Eye_L"))->pos.y, 400};
    counterAttack();
    ASSERT_EQ(boss->GetRobot()->GetAction(), robot::LaserCharge);
    ASSERT_TRUE(body->GetEyeEffect(0).Held());
    EXPECT_EQ(refusing.countEffect(16201), 2);
    run(0.5f);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::LaserCharge);

    // The one-shot charge of the left eye ends: the lasers.
    ++refusing.slot(body->GetEyeEffect(0).handle).serial;
    boss->Update(kStep);
    EXPECT_EQ(boss->GetState(), RobotBoss::Lasers);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::LaserFire);
    EXPECT_EQ(refusing.countSound(610), 1);
    EXPECT_EQ(refusing.countEffect(17701), 1);

    // A tall object 200 ahead of the robot, the player far behind it.
    Bystander tower(519, {0, 0, 200});
    place(tower);
    boss->Update(kStep);
    EXPECT_EQ(body->IsEyesAimed(), 1);
    ASSERT_FALSE(tower.received.empty());
    EXPECT_EQ(tower.received.back().message, Message::Hit);
    EXPECT_EQ(tower.received.back().senderType, 623);
    EXPECT_EQ(tower.received.back().sender, boss);
    EXPECT_EQ(reinterpret_cast<const RwV3d*>(tower.received.back().param), boss->GetPosition());
    EXPECT_NEAR(body->GetBeamFraction(0) * 600.0f, 180.0f, 1.0f);
    EXPECT_NEAR(body->GetBeamFraction(1) * 600.0f, 180.0f, 1.0f);
    ASSERT_TRUE(body->GetImpact(0).Owned());
    EXPECT_NEAR(refusing.slot(body->GetImpact(0).handle).at.z, 0.0f, 1e-3f); // placed at start
    EXPECT_TRUE(body->LaserSoundPlaying());
    const std::int32_t laserVoice = voiceOf(611);
    EXPECT_EQ(refusing.sounds[static_cast<std::size_t>(laserVoice - 1)].loop, 1);

    // Without the tower the beam runs its whole length.
    registry.Unregister(&tower);
    boss->Update(kStep);
    EXPECT_EQ(body->GetBeamFraction(0), 1.0f);

    // The turret nods up, down, up and down again before it returns.
    int frames = 0;
    while (boss->GetRobot()->GetAction() == robot::LaserFire && frames < 1000)
    {
        boss->Update(kStep);
        ++frames;
    }
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::LaserReturn);
    EXPECT_NEAR(static_cast<RwReal>(frames) * kStep, 6.0f, 0.3f);
    EXPECT_FALSE(body->LaserSoundPlaying());
    EXPECT_EQ(countStopped(laserVoice), 1);
    EXPECT_FALSE(body->GetEyeEffect(0).Held());
    // The turret turns back to the walk and the robot turns to its path.
    ASSERT_GT(untilLeaves(RobotBoss::Lasers), 0);
    EXPECT_EQ(boss->GetState(), RobotBoss::Turn);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::Walk);
}

TEST_F(RobotBossTest, EyeLasersGoOnWhenTheChargeEffectIsMissing)
{
    refusing.refused = {16201};
    ASSERT_NE(start(), nullptr);
    fromRobot(Message::BossOrder2004, robot::JumpFly);
    player.position = {0, 0, 400};
    counterAttack();
    ASSERT_EQ(boss->GetRobot()->GetAction(), robot::LaserCharge);
    boss->Update(kStep);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::LaserFire);
    EXPECT_EQ(boss->GetState(), RobotBoss::Lasers);
}

TEST_F(RobotBossTest, TheGunFlameBurnsWhatItMeetsAndReachesThePlayerThroughItsBodies)
{
    ASSERT_NE(start(), nullptr);
    player.position = {0, 0, 150};
    counterAttack();
    ASSERT_EQ(boss->GetRobot()->GetAction(), robot::FlameAim);
    boss->Update(kStep);
    boss->GetRobot()->OnClipEnd(robot::FlameAim);
    ASSERT_EQ(boss->GetRobot()->GetAction(), robot::FlameFire);
    bosses::RobotBody* body = boss->GetRobot()->GetBody();
    boss->Update(kStep);
    // Nothing met: the muzzles burn, the flame itself neither starts nor sounds.
    EXPECT_EQ(refusing.countEffect(16401), bosses::RobotBody::GunCount);
    EXPECT_FALSE(body->GetFlameEffect().Held());
    EXPECT_FALSE(body->FlameSoundPlaying());

    // A body of the player character where the flame passes.
    const RwMatrix& a = body->GetFlameStart();
    const RwMatrix& b = body->GetFlameEnd();
    const RwV3d mid = vec3::scale(vec3::add(a.pos, b.pos), 0.5f);
    Bystander limb(101, {mid.x, mid.y - 10.0f, mid.z});
    place(limb);
    boss->Update(kStep);
    EXPECT_TRUE(limb.received.empty());
    ASSERT_EQ(player.count(Message::Hit), 1);
    EXPECT_EQ(player.received.back().senderType, RobotBoss::Type);
    EXPECT_EQ(reinterpret_cast<const RwV3d*>(player.received.back().param), boss->GetPosition());
    ASSERT_TRUE(body->GetFlameEffect().Owned());
    EXPECT_LT(vec3::length(vec3::sub(body->GetFlameEnd().pos, a.pos)), 300.0f);
    EXPECT_TRUE(body->FlameSoundPlaying());
    const std::int32_t flameVoice = voiceOf(640);
    EXPECT_EQ(refusing.sounds[static_cast<std::size_t>(flameVoice - 1)].loop, 1);

    // The flame's end stops its effects and sound.
    boss->GetRobot()->SetAction(robot::FlameReturn);
    EXPECT_FALSE(body->GetFlameEffect().Held());
    EXPECT_FALSE(body->GetGunEffect(0).Held());
    EXPECT_EQ(countStopped(flameVoice), 1);
    registry.Unregister(&limb);
}

TEST_F(RobotBossTest, PushesAWalkingRobotsNeighbourSidewaysOnly)
{
    struct Case
    {
        RwV3d player;
        bool turning;
        RwReal pushX; // 0: no push
    };
    // The robot faces +z from the origin; its right vector is -x.
    const Case cases[] = {
        {{10, 0, 30}, false, 25.0f}, {{-10, 0, 30}, false, -25.0f}, {{0, 0, 59.9f}, false, -25.0f},
        {{0, 0, 60.1f}, false, 0},   {{10, 0, 30}, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.player.x << " " << c.player.z << " " << c.turning);
        ASSERT_NE(start(), nullptr);
        player.position = c.player;
        player.received.clear();
        if (c.turning) fromRobot(Message::BossOrder2003, robot::JumpLand);
        boss->Update(kStep);
        if (c.pushX == 0.0f)
            EXPECT_EQ(player.count(Message::ContactPush), 0);
        else
        {
            ASSERT_EQ(player.count(Message::ContactPush), 1);
            EXPECT_EQ(player.received.back().senderType, RobotBoss::Type);
            EXPECT_EQ(player.received.back().sender, boss);
        }
        bosses::DestroyBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(RobotBossTest, AStunningAttackNearbyFreezesItForOneFrame)
{
    for (RwReal distance : {150.0f, 250.0f})
    {
        SCOPED_TRACE(distance);
        ASSERT_NE(start(), nullptr);
        player.position = {0, kHeight, -distance};
        boss->Update(kStep); // the robot's first stride
        boss->OnMessage(Message::StunAreaAttack, 101, nullptr, 0);
        const RwReal z = boss->GetPosition()->z;
        boss->Update(kStep);
        EXPECT_EQ(boss->GetPosition()->z == z, distance < 200.0f);
        const RwReal z2 = boss->GetPosition()->z;
        boss->Update(kStep);
        EXPECT_GT(boss->GetPosition()->z, z2);
        bosses::DestroyBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(RobotBossTest, AtTheLastPointItWalksOnTheSpot)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    for (RwInt32 n = 1; n <= RobotHouse::Count; ++n)
        boss->OnMessage(Message::BossOrder2003, RobotHouse::TypeSmall, nullptr, n);
    for (int guard = 0; guard < 20000 && boss->GetTargetPoint()->number != -1; ++guard)
        boss->Update(kStep);
    ASSERT_EQ(boss->GetTargetPoint()->number, -1);
    ASSERT_GT(untilLeaves(RobotBoss::Walk, 400), -2);
    const RwV3d end = *boss->GetPosition();
    run(2.0f);
    EXPECT_EQ(boss->GetPosition()->z, end.z);
    EXPECT_EQ(boss->GetState(), RobotBoss::Walk);
    EXPECT_EQ(boss->GetRobot()->GetAction(), robot::Walk);
    EXPECT_NEAR(end.z, 4600.0f, 20.5f);
}

TEST_F(RobotBossTest, APointStraightAboveLeavesTheRobotWhereItCanGoOn)
{
    // Point 1 stands 100 above and ahead of point 0: the robot faces up the
    // slope. Put it right below point 1, the point still ahead of its facing.
    freezing.points[1] = {0, 100 + kHeight, 100};
    ASSERT_NE(start(), nullptr);
    boss->Update(kStep);
    boss->matrix.pos = {0, kHeight, 100};
    boss->Update(kStep);
    const RwV3d at = *boss->GetPosition();
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
    EXPECT_GT(untilLeaves(RobotBoss::Walk, 400), 0);
}

TEST_F(RobotBossTest, AnAttackWhoseAimEndsBeforeTheTurretComesRoundStillEnds)
{
    struct Case
    {
        const char* name;
        bool jumped;
        RwInt32 aim;
        RwInt32 fire;
        RwInt32 back;
    };
    const Case cases[] = {
        {"gun flame", false, robot::FlameAim, robot::FlameFire, robot::FlameReturn},
        {"eye lasers", true, robot::LaserCharge, robot::LaserFire, robot::LaserReturn},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(start(), nullptr);
        if (c.jumped) fromRobot(Message::BossOrder2004, robot::JumpFly);
        // Behind the robot: the turret needs a second to come round.
        player.position = {0, 0, -400};
        counterAttack();
        ASSERT_EQ(boss->GetRobot()->GetAction(), c.aim);
        // The aim's clip ends before the turret has turned at all.
        boss->GetRobot()->SetAction(c.fire);
        int frames = 0;
        while (boss->GetRobot()->GetAction() == c.fire && frames < 400)
        {
            boss->Update(kStep);
            ++frames;
        }
        EXPECT_EQ(boss->GetRobot()->GetAction(), c.back);
        // Two whole nods, up to 30 degrees and down below level, twice.
        EXPECT_NEAR(static_cast<RwReal>(frames) * kStep, 6.0f, 0.3f);
        bosses::DestroyBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(RobotBossTest, AHitsColourFlashEndsAndTheNextHitFlashesAgain)
{
    // Five colour animations: the flash is the fifth, white to red to white
    // over two seconds of keys, longer than the flash plays.
    effects::MaterialAnimManager colours;
    for (int i = 0; i < 5; ++i)
    {
        MaterialAnim a;
        a.keys = {{0, {255, 255, 255, 255}}, {60, {255, 0, 0, 255}}, {120, {255, 255, 255, 255}}};
        a.maxFrame = 120;
        colours.AddAnimation(a);
    }
    SetMaterialAnimManager(&colours);
    RwClump* part = RwClumpCreate();
    RwClumpSetFrame(part, RwFrameCreate());
    bosses::robot::FlashColours(part);
    ASSERT_NE(colours.FindPlayer(part), nullptr);
    for (RwReal t = 0; t < bosses::robot::HitFlashTime + 0.1f; t += kStep)
        colours.UpdateAll(kStep);
    EXPECT_EQ(colours.FindPlayer(part), nullptr) << "the flash never ended";
    // A hit during a flash starts it again.
    bosses::robot::FlashColours(part);
    colours.UpdateAll(0.5f);
    bosses::robot::FlashColours(part);
    const MaterialAnimPlayer* again = colours.FindPlayer(part);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->time, 0.0f);
    colours.Release();
    SetMaterialAnimManager(nullptr);
    RwClumpDestroy(part);
}

} // namespace
}  // namespace robotboss_test
