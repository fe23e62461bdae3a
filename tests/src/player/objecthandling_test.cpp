// The player with the objects it grabs and carries, on the small stage with
// the objects' own classes: the trolley taken by its handle, pushed, pulled
// back and let go of at the platform's edge; the round bomb lifted, carried
// and thrown; the grab dash into an enemy; the spin that drifts toward its
// target; the high bounce off a bouncer; the stage-9 pull that never
// overshoots its point.
#include "tests/src/player/playerworld.h"

#include "src/bosses/Stage9Boss.h"
#include "src/common/bossservices.h"
#include "src/objects/CarriedBombs.h"
#include "src/objects/Trolley.h"
#include "tests/support/servicedoubles.h"

#include <memory>

namespace playertest
{
namespace
{

using player::MainChar;

// The manager's part the player reads: the object it may use now, taken
// through the object's own Interact as the stage's manager does.
class OneTargetManager : public InteractiveObjectManagerDouble
{
public:
    ::InteractiveObject* CreateObject(RwInt32, const RwV3d*, const RwV3d*, RwInt32,
                                      std::intptr_t) override
    {
        return nullptr;
    }
    ::InteractiveObject* GetInteractTarget() override
    {
        return target != nullptr && target->Interact() != 0 ? target : nullptr;
    }
    objects::InteractiveObject* target = nullptr;
};

class ObjectHandling : public PlayerWorld
{
protected:
    void SetUp() override
    {
        PlayerWorld::SetUp();
        SetStageWorld(&stage);
        SetInteractiveObjectManager(&manager);
    }
    void TearDown() override
    {
        for (auto& o : objects)
        {
            o->Activate(0);
            o->Release();
        }
        objects.clear();
        SetInteractiveObjectManager(nullptr);
        PlayerWorld::TearDown();
    }

    // A model of a root at the place with the named child frames.
    static RwClump* model(RwV3d at, std::initializer_list<std::pair<const char*, RwV3d>> frames)
    {
        RwClump* clump = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(clump, root);
        RwFrameTranslate(root, &at, rwCOMBINEREPLACE);
        for (const auto& [name, offset] : frames)
        {
            RwFrame* f = RwFrameCreate();
            RwFrameTranslate(f, &offset, rwCOMBINEREPLACE);
            animfigure::nameFrame(f, name);
            RwFrameAddChild(root, f);
        }
        animfigure::addAtomic(clump, root);
        return clump;
    }

    template <class Kind> Kind* make(RwV3d at, RwClump* clump)
    {
        auto object = std::make_unique<Kind>();
        object->Reset();
        object->SetClump(clump);
        const RwV3d facing{0, 0, 1};
        object->SetPosition(&at, &facing, 0);
        object->Init(0);
        object->Activate(1);
        Kind* raw = object.get();
        objects.push_back(std::move(object));
        return raw;
    }

    // A trolley facing +z at the place whose handle is 10 behind its
    // centre: the player takes it 20 further back.
    objects::Trolley* trolley(RwV3d at)
    {
        return make<objects::Trolley>(at, model(at, {{"hand", {0, 0, -10}}}));
    }

    // Frames with the objects updated after the player, as the stage does.
    void runWithObjects(RwReal seconds, const std::function<void()>& eachFrame = nullptr)
    {
        run(seconds,
            [&]
            {
                for (auto& o : objects)
                    o->Update(1.0f / 60.0f);
                if (eachFrame) eachFrame();
            });
    }

    static RwV3d at(objects::InteractiveObject* o) { return *o->GetPosition(); }

    OneTargetManager manager;
    std::vector<std::unique_ptr<objects::InteractiveObject>> objects;
};

TEST_F(ObjectHandling, TheTrolleyIsTakenPushedPulledBackAndLetGoOfAtTheEdge)
{
    MainChar* p = makePlayer(101, {0, 0, 4});
    ASSERT_NE(p, nullptr);
    objects::Trolley* cart = trolley({0, 0, 40});
    manager.target = cart;
    runWithObjects(0.2f);

    // Taken: the approach walks toward the grip at z 10 and ends on it.
    pad.press(player::RoleAction);
    runWithObjects(1.0f / 60.0f);
    EXPECT_EQ(p->state, 11);
    EXPECT_EQ(p->targetObject, cart);
    runWithObjects(0.2f);
    EXPECT_GT(feet().z, 4.5f) << "the approach moves toward the grip";
    runWithObjects(0.5f);
    EXPECT_EQ(p->state, 12);
    EXPECT_NEAR(feet().z, 10.0f, 0.01f);

    // Pushed straight on for a second: 30 units, the trolley ahead by as
    // much, and the player still at its handle, facing it.
    pad.stick(0, 1000);
    runWithObjects(1.0f / 60.0f);
    EXPECT_EQ(p->state, 13);
    const RwV3d cartFrom = at(cart);
    const RwV3d playerFrom = feet();
    runWithObjects(1.0f);
    EXPECT_NEAR(at(cart).z - cartFrom.z, 30.0f, 1.5f);
    EXPECT_NEAR(at(cart).x, 0.0f, 0.01f) << "a stick straight ahead does not steer";
    EXPECT_NEAR(feet().z - playerFrom.z, at(cart).z - cartFrom.z, 0.01f);
    EXPECT_NEAR(p->WorldFacing().z, 1.0f, 1e-3f);

    // Pulled back: the trolley follows the player.
    pad.stick(0, -1000);
    runWithObjects(1.0f / 60.0f);
    EXPECT_EQ(p->state, 14);
    const RwV3d cartPushed = at(cart);
    runWithObjects(1.0f);
    EXPECT_NEAR(cartPushed.z - at(cart).z, 30.0f, 1.5f);
    EXPECT_NEAR(at(cart).z - feet().z, 30.0f, 0.5f);

    // Let go: the trolley holds a while, then rolls back a little.
    pad.stick(0, 0);
    pad.release(player::RoleAction);
    runWithObjects(1.0f / 60.0f);
    EXPECT_EQ(p->targetObject, nullptr);
    EXPECT_EQ(cart->GetState(), 2);
    runWithObjects(1.0f);
    EXPECT_EQ(cart->GetState(), 5);
}

TEST_F(ObjectHandling, PullingOverThePlatformsEdgeLetsGo)
{
    // The platform at height 40 spans z -50 to 50; the grip lies at z -20.
    MainChar* p = makePlayer(101, {250, 40, -20});
    ASSERT_NE(p, nullptr);
    objects::Trolley* cart = trolley({250, 40, 20});
    manager.target = cart;
    runWithObjects(1.0f); // settled on the platform
    pad.press(player::RoleAction);
    runWithObjects(0.8f);
    ASSERT_EQ(p->state, 12);
    pad.stick(0, -1000);
    std::vector<RwInt32> states;
    runWithObjects(3.0f,
                   [&]
                   {
                       if (states.empty() || states.back() != p->state)
                           states.push_back(p->state);
                   });
    EXPECT_NE(std::find(states.begin(), states.end(), 14), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), 0), states.end())
        << "no ground behind: the object is let go of";
    EXPECT_EQ(p->targetObject, nullptr);
    EXPECT_GT(at(cart).z, -50.0f) << "the trolley stays on the platform";
}

TEST_F(ObjectHandling, TheRoundBombIsLiftedCarriedAndThrown)
{
    MainChar* p = makePlayer(101, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    objects::rbomb* bomb = make<objects::rbomb>({0, 0, 12}, model({0, 0, 12}, {{"hand", {0, 0, 0}}}));
    manager.target = bomb;
    runWithObjects(0.2f);
    pad.press(player::RoleAction);
    pad.release(player::RoleAction);
    runWithObjects(1.0f / 60.0f);
    EXPECT_EQ(p->state, 15);
    EXPECT_EQ(p->interactTarget, bomb);
    manager.target = nullptr;
    runWithObjects(1.2f);
    ASSERT_EQ(p->state, 17) << "lifted: the carry stand";

    // Walking with it: the walk (18) moves at 70 a second and the bomb
    // keeps to the hand.
    pad.stick(0, 1000);
    const RwV3d from = feet();
    runWithObjects(0.5f);
    EXPECT_EQ(p->state, 18);
    EXPECT_NEAR(feet().z - from.z, 35.0f, 2.0f);
    const RwV3d hand = RwFrameGetWorldMatrix(p->handFrame)->pos;
    EXPECT_NEAR(at(bomb).z, hand.z, 1.0f);
    // The stick let go: back to the stand, no further step.
    pad.stick(0, 0);
    runWithObjects(1.0f / 60.0f);
    EXPECT_EQ(p->state, 17);
    const RwV3d stood = feet();
    runWithObjects(0.2f);
    EXPECT_NEAR(feet().z, stood.z, 1e-3f);

    // Thrown: the bomb leaves the hand and flies ahead.
    pad.press(player::RoleAction);
    runWithObjects(1.0f / 60.0f);
    EXPECT_EQ(p->state, 19);
    runWithObjects(0.6f);
    EXPECT_EQ(p->interactTarget, nullptr);
    runWithObjects(0.2f);
    EXPECT_GT(at(bomb).z, feet().z + 15.0f);
}

TEST_F(ObjectHandling, TheGrabDashRunsIntoTheEnemyTellsItAndStopsThere)
{
    MainChar* p = makePlayer(101, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    EnemyDouble enemy({0, 0, 25});
    registry.Register(&enemy);
    p->ChangeState(76);
    p->ChangeState(77);
    ASSERT_EQ(p->state, 77);
    RwReal reached = 0;
    run(0.45f, [&] { reached = std::max(reached, feet().z); });
    EXPECT_GT(reached, 5.0f) << "the dash moves";
    EXPECT_GE(enemy.count(Message::TalkPointReached), 1);
    EXPECT_LT(reached, 15.0f) << "it stops at the enemy";
    EXPECT_NEAR(feet().z, reached, 0.1f);
    registry.Unregister(&enemy);
}

TEST_F(ObjectHandling, TheSpinDriftsTowardItsTargetAndEnds)
{
    MainChar* p = makePlayer(101, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    // Within the reach of the choice, out of the body's way.
    EnemyDouble enemy({14, 0, 22});
    registry.Register(&enemy);
    p->spinCharge = 0;
    p->attackRequest = 1;
    ASSERT_EQ(p->ChangeState(120), 1);
    std::vector<RwInt32> states;
    run(0.3f);
    EXPECT_GT(feet().x, 2.0f) << "the spin drifts toward the enemy";
    EXPECT_GT(feet().z, 2.0f);
    EXPECT_GE(enemy.count(22) + enemy.count(21), 1) << "the spin reaches it";
    run(1.5f,
        [&]
        {
            if (states.empty() || states.back() != p->state) states.push_back(p->state);
        });
    EXPECT_EQ(states, (std::vector<RwInt32>{120, 121, 0}));
    registry.Unregister(&enemy);
}

TEST_F(ObjectHandling, LandingOnABouncerStartsTheHighBounce)
{
    MainChar* p = makePlayer(101, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    // A bouncer's body stands 40 high.
    EnemyDouble bouncer({0, 0, 0}, 12);
    registry.Register(&bouncer);
    placeAt({0, 70, 0});
    p->jumpArc->Start(0.0f, 0.0f);
    p->airborne = 1;
    ASSERT_EQ(p->ChangeState(99), 1);
    bool bounced = false;
    run(1.0f,
        [&]
        {
            if (p->state != 44 || bounced) return;
            bounced = true;
            EXPECT_FLOAT_EQ(p->jumpArc->startVerticalSpeed, 100.0f);
            EXPECT_FLOAT_EQ(p->jumpArc->startHorizontalSpeed, 0.0f);
        });
    ASSERT_TRUE(bounced);
    EXPECT_EQ(p->highBounce, 0);
    registry.Unregister(&bouncer);
}

// A stage-9 boss whose pull the test switches, at a point it names.
class PullingBoss : public BossObjectDouble
{
public:
    RwV3d* GetLockOnPosition() override { return &point; }
    RwInt32 IsPullingPlayer() override { return pulling; }
    RwV3d point{0, 0, 0};
    RwInt32 pulling = 0;
};

TEST_F(ObjectHandling, TheStageNinePullNeverCarriesTheAirAttackPastItsPoint)
{
    MainChar* p = makePlayer(101, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    PullingBoss boss;
    stage.boss = &boss;
    stage.stage = 9;
    struct Case
    {
        RwInt32 pulling;
        RwReal expectedZ; // after one frame from z 0 at 1500 a second
    };
    for (const Case c : {Case{1, 17.0f}, Case{0, 25.0f}})
    {
        placeAt({0, 100, 0});
        // Ahead by 17: beyond the 5 within which the body turns to it.
        boss.point = {0, 100, 17};
        boss.pulling = c.pulling;
        p->ChangeState(38);
        p->ChangeState(39);
        p->launched = 1;
        p->airborne = 1;
        p->jumpArc->Start(0.0f, 1500.0f);
        p->jumpArc->gravity = 0.0f;
        p->Update(1.0f / 60.0f);
        EXPECT_NEAR(feet().z, c.expectedZ, 0.05f) << c.pulling;
        EXPECT_NEAR(feet().x, 0.0f, 1e-3f);
    }
    stage.boss = nullptr;
}

// The stage-9 launch: from the springboard's clip end the arc carries the
// player to its point in 2.5 s, however far and however high the point,
// leaving it short by the item's reach so that the strike, not the body,
// comes down on the point: 15 for an item that reaches less (the fixture's),
// the tip's distance ahead for a longer one. A rise quickened against the
// arc's own time came down short, the more the farther; a reach measured
// along a facing off the way to the point came down off it once the flight
// had turned the body; a point already within reach is struck from where the
// body stands, not overshot.
TEST_F(ObjectHandling, TheStageNineLaunchComesDownWhereItsArcAims)
{
    MainChar* p = makePlayer(101, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    PullingBoss boss;
    stage.boss = &boss;
    stage.stage = 9;
    RwFrame* const item = p->tipFrame;
    RwFrame* const longTip = RwFrameCreate();
    struct Case
    {
        RwReal distance;
        RwV3d way; // level, from the player's feet
        RwReal height;
        RwV3d facing; // the body's at the launch
        bool longItem;
    };
    const RwV3d aside45{0.7071f, 0, 0.7071f};
    // The fifth point stands on the ledge (40 high from x 200 to 300).
    for (const Case c :
         {Case{60, {0, 0, 1}, 0, {0, 0, 1}, false}, Case{120, {0, 0, 1}, 0, {0, 0, 1}, false},
          Case{200, {0, 0, 1}, 0, {0, 0, 1}, false}, Case{280, {0, 0, -1}, 0, {0, 0, -1}, false},
          Case{265, {1, 0, 0}, 40, {1, 0, 0}, false}, Case{120, {0, 0, 1}, 0, {0, 0, 1}, true},
          Case{120, {0, 0, 1}, 0, aside45, true},
          Case{200, {0, 0, -1}, 0, {0.7071f, 0, -0.7071f}, false},
          Case{6, {0.196f, 0, 0.981f}, 0, {0, 0, 1}, false}})
    {
        p->tipFrame = c.longItem ? longTip : item;
        placeAt({0, 0, 0}, c.facing);
        // The long item's tip, held 28 ahead of the feet and 7 up.
        const RwV3d tipAt{28.0f * c.facing.x, 7.0f, 28.0f * c.facing.z};
        RwFrameTranslate(longTip, &tipAt, rwCOMBINEREPLACE);
        boss.point = {c.way.x * c.distance, c.height, c.way.z * c.distance};
        ASSERT_EQ(p->ChangeState(61), 1);
        bool launched = false, landed = false;
        RwV3d at{0, 0, 0};
        RwV3d facing{0, 0, 0};
        run(4.0f,
            [&]
            {
                launched = launched || p->state == 44;
                if (!launched || landed || p->airborne != 0) return;
                landed = true;
                at = feet();
                facing = p->WorldFacing();
            });
        ASSERT_TRUE(landed) << c.distance;
        const RwReal along = at.x * c.way.x + at.z * c.way.z;
        const RwReal aside = at.x * c.way.z - at.z * c.way.x;
        const RwReal reach = std::min(c.distance, c.longItem ? 28.0f : 15.0f);
        EXPECT_NEAR(along, c.distance - reach, 0.015f * c.distance + 1.0f)
            << "point " << c.distance << " away, " << c.height << " up, reach " << reach
            << ", facing " << c.facing.x << " " << c.facing.z;
        EXPECT_NEAR(aside, 0.0f, 0.5f)
            << c.distance << ", facing " << c.facing.x << " " << c.facing.z;
        EXPECT_NEAR(at.y, c.height, 0.5f);
        // It comes down facing the point, the nearest one too.
        EXPECT_GT(facing.x * c.way.x + facing.z * c.way.z, 0.99f) << c.distance;
    }
    p->tipFrame = item;
    RwFrameDestroy(longTip);
    stage.boss = nullptr;
}

// The stage-9 tank itself: it pulls only once the player has jumped at it
// (the launch tells it with message 2006), and from then on the launched air
// attack stops at its point.
TEST_F(ObjectHandling, TheTankPullsTheLaunchedAirAttackOnceThePlayerHasJumpedAtIt)
{
    MainChar* p = makePlayer(101, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    bosses::TankBoss tank;
    stage.boss = &tank;
    stage.stage = 9;
    // Without its pilot the tank's lock-on point is its own place.
    tank.matrix.pos = {0, 100, 17};
    ASSERT_EQ(tank.GetLockOnPosition(), &tank.matrix.pos);
    for (const bool jumpedAt : {false, true})
    {
        if (jumpedAt) tank.OnMessage(Message::JumpAtBoss, ObjectType::Character1, p, 0);
        EXPECT_EQ(tank.IsPullingPlayer(), jumpedAt ? 1 : 0);
        placeAt({0, 100, 0});
        p->ChangeState(38);
        p->ChangeState(39);
        p->launched = 1;
        p->airborne = 1;
        p->jumpArc->Start(0.0f, 1500.0f);
        p->jumpArc->gravity = 0.0f;
        p->Update(1.0f / 60.0f);
        EXPECT_NEAR(feet().z, jumpedAt ? 17.0f : 25.0f, 0.05f) << jumpedAt;
    }
    stage.boss = nullptr;
}

} // namespace
} // namespace playertest
