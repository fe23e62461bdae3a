// The condition classes one by one on hand-set property blocks: which
// settings make each hold, what it returns, what it leaves in the change
// record and in the enemy's own words. No stage world is installed, so the
// conditions that ask the stage for the player or the enemy list must not
// hold.
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/FsmRunner.h"
#include "src/enemies/smallenemy.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fsmcondition_test {

namespace
{

// Differs from the 0 that the change record's State is expected to hold when nothing fires, so
// finding 777 there shows that the transition really ran.
constexpr RwInt32 picked = 777;
// Put into the change record's HP and Str before each run. It must not be 0: a 30 that survives
// means the condition left the record alone, a 0 means it cleared the record.
constexpr RwInt32 untouchedChange = 30;

// One complete set of inputs, built anew for each run. The context holds the addresses of the
// members beside it, so a copied Blocks would still point into the original; hand it on by
// reference.
struct Blocks
{
    RwReal timer = 1.0f;
    // A quarter is exact in binary, so a timer of 0.25 less one step is exactly 0.0 and can be
    // compared with EXPECT_EQ. The duration rows see the same step as -0.25 in the change record.
    RwReal dt = 0.25f;
    EnemyProperties props, change, target;
    FsmContext context{nullptr, &timer, &props, &change, &target, &dt};
};

// Written by the stop-motion hook and compared with the enemy that runCase put in the context.
SmallEnemy* stoppedEnemy = nullptr;
int stopCalls = 0;
void countStop(SmallEnemy* enemy)
{
    stoppedEnemy = enemy;
    ++stopCalls;
}

// One table row, filled by position, so the order of the fields matters. The functions are plain
// pointers: set-ups and checks must be lambdas without captures and reach shared objects through
// file-level variables.
struct Case
{
    const char* what;
    RwInt32 type, param;
    // Runs after the defaults are in place and may override them.
    void (*setUp)(Blocks&);
    // False makes the context's target pointer null. The target block itself still exists, so a
    // set-up may write to it either way.
    bool withTarget;
    RwUInt8 fired; // 9: the byte is left as it was
    // What Evaluate returns, which is separate from the fired byte: many rows expect a return of 1
    // with the byte at 0, and the cone rows expect 0 for both.
    RwInt32 result;
    bool clears;      // zeroes the change words before it tests
    RwInt32 changeHp; // the change record's HP afterwards
    // Runs last, after the common expectations, for words that just some rows care about. It
    // defaults to null so that a row can leave it out.
    void (*check)(const Blocks&) = nullptr;
};

// For rows where the default blocks are already the situation under test.
void none(Blocks&) {}

// Sets the three words that together make a player's blow. Rows for a near miss call this first
// and then spoil one word, so a failure points at that word.
void attackingPlayer(Blocks& b, RwInt32 kind)
{
    b.target.Int(EnemyWord::ObjectType) = 1;
    b.target.Int(EnemyWord::Attacking) = 1;
    b.target.Int(EnemyWord::AttackKind) = kind;
}

// The enemy at the origin facing +x; the player beside it at a height within
// reach of the side blow.
void sideBlow(Blocks& b, RwReal x)
{
    // Kind 2 is what the rows for parameter 2 and 3 start from. With the enemy facing +x, a
    // positive x puts the player in front and a negative one behind: x = -10 holds for parameter 3
    // and not for 2, x = 10 holds for 2.
    attackingPlayer(b, 2);
    b.props.SetV3d(EnemyWord::Position, {0, 0, 0});
    b.props.SetV3d(EnemyWord::Forward, {1, 0, 0});
    b.props.Real(EnemyWord::BoundingSphere) = 10.0f;
    b.target.Real(EnemyWord::PlayerPoint2Distance) = 5.0f;
    b.target.SetV3d(EnemyWord::Position, {x, 10, 0});
}

// Columns: name, type, parameter, set-up, target present, fired byte, return value, record
// cleared, HP afterwards, optional check. Neighbouring rows mostly differ in one word or in the
// parameter, so that each pair pins down one test inside the condition.
const Case cases[] = {
    {"target out of hit points and the player", 5, 0,
     [](Blocks& b)
     {
         b.target.Int(EnemyWord::HPOut) = 1;
         b.target.Int(EnemyWord::ObjectType) = 1;
     },
     true, 1, 1, true, 0},
    {"target out of hit points, not the player", 5, 0,
     [](Blocks& b)
     {
         // The same flag as in the row above with another object type: the flag alone is not
         // enough.
         b.target.Int(EnemyWord::HPOut) = 1;
         b.target.Int(EnemyWord::ObjectType) = 2;
     },
     true, 0, 1, true, 0},
    {"target flag without a target", 5, 0, none, false, 0, 1, true, 0},

    {"empty keeps the byte", 6, 0, none, true, 9, 1, false, untouchedChange},
    {"empty 23 keeps the byte", 23, 0, none, false, 9, 1, false, untouchedChange},

    {"facing without a target", 8, 0, none, false, 0, 1, false, untouchedChange},
    // A ground offset shorter than 0.0001 gives no direction: the target is
    // then a right angle away, not straight ahead.
    {"facing a target straight ahead", 8, 0,
     [](Blocks& b)
     {
         // Forward and the offset (50, 0, 0) point the same way, so the angle between them is 0.
         b.props.SetV3d(EnemyWord::Forward, {1, 0, 0});
         b.target.SetV3d(EnemyWord::Position, {50, 0, 0});
     },
     true, 1, 1, false, untouchedChange},
    {"facing a target too near to give a direction", 8, 0,
     [](Blocks& b)
     {
         b.props.SetV3d(EnemyWord::Forward, {1, 0, 0});
         // Half of the 0.0001 limit. The target lies exactly along the forward direction and must
         // still not count as faced.
         b.target.SetV3d(EnemyWord::Position, {0.00005f, 0, 0});
     },
     true, 0, 1, false, untouchedChange},

    {"out of hit points", 10, 0, [](Blocks& b) { b.props.Int(EnemyWord::HP) = 0; }, true, 1, 1,
     true, 0},
    {"below zero hit points", 10, 0, [](Blocks& b) { b.props.Int(EnemyWord::HP) = -3; }, true, 1, 1,
     true, 0},
    {"hit points left", 10, 0, [](Blocks& b) { b.props.Int(EnemyWord::HP) = 1; }, true, 0, 1, true,
     0},

    {"side blow from behind, parameter 3", 12, 3, [](Blocks& b) { sideBlow(b, -10.0f); }, true, 1,
     1, true, 0},
    {"side blow from behind, parameter 2", 12, 2, [](Blocks& b) { sideBlow(b, -10.0f); }, true, 0,
     1, true, 0},
    {"side blow from the front, parameter 2", 12, 2, [](Blocks& b) { sideBlow(b, 10.0f); }, true, 1,
     1, true, 0},
    {"side blow too high", 12, 2,
     [](Blocks& b)
     {
         sideBlow(b, 10.0f);
         // Position takes three words in a row, so + 1 is the height. It has to be set after
         // sideBlow, which writes 10 there; 30 is already too high.
         b.target.Real(EnemyWord::Position + 1) = 30.0f;
     },
     true, 0, 1, true, 0},
    {"side blow out of reach", 12, 2,
     [](Blocks& b)
     {
         sideBlow(b, 10.0f);
         // Raised from the 5 that holds to 40, with the bounding sphere still 10; place and height
         // stay good, so the distance alone decides.
         b.target.Real(EnemyWord::PlayerPoint2Distance) = 40.0f;
     },
     true, 0, 1, true, 0},
    {"side blow of another kind of attacker", 12, 2,
     [](Blocks& b)
     {
         sideBlow(b, 10.0f);
         // The attacker need not be the player: type 5 with kind 2 still holds. The next row keeps
         // type 5 and changes the kind to 1, which does not.
         b.target.Int(EnemyWord::ObjectType) = 5;
     },
     true, 1, 1, true, 0},
    {"side blow of kind 1 by another attacker", 12, 2,
     [](Blocks& b)
     {
         sideBlow(b, 10.0f);
         b.target.Int(EnemyWord::ObjectType) = 5;
         b.target.Int(EnemyWord::AttackKind) = 1;
     },
     true, 0, 1, true, 0},
    {"side blow not attacking", 12, 2,
     [](Blocks& b)
     {
         sideBlow(b, 10.0f);
         b.target.Int(EnemyWord::Attacking) = 0;
     },
     true, 0, 1, true, 0},

    {"struck by kind 2", 13, 2,
     [](Blocks& b)
     {
         // Attacking is not set in the rows of type 13, so the condition must hold on object type
         // and attack kind alone.
         b.target.Int(EnemyWord::ObjectType) = 3;
         b.target.Int(EnemyWord::AttackKind) = 2;
     },
     true, 1, 1, true, 0},
    {"struck by kind 3, parameter 3", 13, 3,
     [](Blocks& b)
     {
         b.target.Int(EnemyWord::ObjectType) = 9;
         b.target.Int(EnemyWord::AttackKind) = 3;
     },
     true, 1, 1, true, 0},
    {"struck by the player", 13, 2,
     [](Blocks& b)
     {
         // The kind that held for type 3 must fail for type 1: the player's blows are not this
         // condition's business.
         b.target.Int(EnemyWord::ObjectType) = 1;
         b.target.Int(EnemyWord::AttackKind) = 2;
     },
     true, 0, 1, true, 0},
    {"struck by kind 1", 13, 2,
     [](Blocks& b)
     {
         b.target.Int(EnemyWord::ObjectType) = 3;
         b.target.Int(EnemyWord::AttackKind) = 1;
     },
     true, 0, 1, true, 0},
    {"struck, parameter 1", 13, 1,
     [](Blocks& b)
     {
         b.target.Int(EnemyWord::ObjectType) = 3;
         b.target.Int(EnemyWord::AttackKind) = 2;
     },
     true, 0, 1, true, 0},

    {"blocked", 18, 0, [](Blocks& b) { b.props.Int(EnemyWord::Blocked) = 1; }, true, 1, 1, true, 0,
     [](const Blocks& b) { EXPECT_EQ(b.props.Int(93), 0); }},
    {"not blocked", 18, 0, none, true, 0, 1, true, 0,
     [](const Blocks& b) { EXPECT_EQ(b.props.Int(93), 5); }},

    {"level difference within", 21, 30,
     [](Blocks& b) { b.target.Real(EnemyWord::Position + 1) = -29.5f; }, true, 1, 1, true, 0},
    {"level difference at the limit", 21, 30,
     [](Blocks& b) { b.target.Real(EnemyWord::Position + 1) = 30.0f; }, true, 0, 1, true, 0},
    {"level difference without a target", 21, 30, none, false, 0, 1, true, 0},

    {"cone without a target", 25, 30, none, false, 0, 0, true, 0},
    {"cone on a target that is not the player", 25, 30,
     [](Blocks& b) { b.target.Int(EnemyWord::ObjectType) = 2; }, true, 0, 0, true, 0},

    {"standing still", 33, 0, [](Blocks& b) { b.props.Int(EnemyWord::StoodStill) = 1; }, true, 1, 1,
     true, 0},
    {"moving", 33, 0, none, true, 0, 1, true, 0},

    {"notification", 9, 2,
     [](Blocks& b)
     {
         // Flag and code are both needed. A match uses the notification up, so the check expects
         // both words back at 0, and code 2 also calls the stop hook once.
         b.props.Int(EnemyWord::NotifyFlag) = 1;
         b.props.Int(EnemyWord::NotifyCode) = 2;
     },
     true, 1, 1, true, 0,
     [](const Blocks& b)
     {
         EXPECT_EQ(b.props.Int(EnemyWord::NotifyFlag), 0);
         EXPECT_EQ(b.props.Int(EnemyWord::NotifyCode), 0);
         EXPECT_EQ(stopCalls, 1);
     }},
    {"notification of another code", 9, 3,
     [](Blocks& b)
     {
         b.props.Int(EnemyWord::NotifyFlag) = 1;
         // Equal to the parameter, so it is used up like code 2, but the motion goes on.
         b.props.Int(EnemyWord::NotifyCode) = 3;
     },
     true, 1, 1, true, 0,
     [](const Blocks& b)
     {
         EXPECT_EQ(b.props.Int(EnemyWord::NotifyCode), 0);
         EXPECT_EQ(stopCalls, 0) << "only notification 2 stops the motion";
     }},
    {"notification not matching", 9, 2,
     [](Blocks& b)
     {
         b.props.Int(EnemyWord::NotifyFlag) = 1;
         // Code 3 against parameter 2. A notification that does not match must stay pending for a
         // condition that wants it, so neither word may be cleared.
         b.props.Int(EnemyWord::NotifyCode) = 3;
     },
     true, 0, 1, true, 0,
     [](const Blocks& b)
     {
         EXPECT_EQ(b.props.Int(EnemyWord::NotifyFlag), 1);
         EXPECT_EQ(b.props.Int(EnemyWord::NotifyCode), 3);
         EXPECT_EQ(stopCalls, 0);
     }},

    {"player blow of kind 1", 3, 1, [](Blocks& b) { attackingPlayer(b, 1); }, true, 1, 1, true, 0},
    {"player blow of kind 1, parameter 2", 3, 2, [](Blocks& b) { attackingPlayer(b, 1); }, true, 0,
     1, true, 0},
    {"player blow of kind 3, parameter 2", 3, 2, [](Blocks& b) { attackingPlayer(b, 3); }, true, 1,
     1, true, 0},
    {"player blow of kind 9", 3, 9, [](Blocks& b) { attackingPlayer(b, 9); }, true, 1, 1, true, 0},
    {"player blow of kind 9, parameter 11", 3, 11, [](Blocks& b) { attackingPlayer(b, 9); }, true,
     0, 1, true, 0},
    {"player blow of kind 10 with damage", 3, 10,
     [](Blocks& b)
     {
         attackingPlayer(b, 10);
         // Strength 20 less defence 5 is 15 points of damage, recorded as a change of -15.
         b.target.Int(EnemyWord::Str) = 20;
         b.props.Int(EnemyWord::Defence) = 5;
     },
     true, 1, 1, true, -15},
    {"player blow of kind 10 below the defence", 3, 10,
     [](Blocks& b)
     {
         attackingPlayer(b, 10);
         // 3 less 5 would be -2. The blow still fires, but the change stays 0, so a strong defence
         // never turns a blow into healing.
         b.target.Int(EnemyWord::Str) = 3;
         b.props.Int(EnemyWord::Defence) = 5;
     },
     true, 1, 1, true, 0},
    {"player blow of kind 9 does no damage", 3, 9,
     [](Blocks& b)
     {
         attackingPlayer(b, 9);
         // The numbers that cost 15 points with kind 10 must leave the HP change at 0 with kind 9.
         b.target.Int(EnemyWord::Str) = 20;
         b.props.Int(EnemyWord::Defence) = 5;
     },
     true, 1, 1, true, 0},
    {"player not attacking", 3, 1,
     [](Blocks& b)
     {
         attackingPlayer(b, 1);
         b.target.Int(EnemyWord::Attacking) = 0;
     },
     true, 0, 1, true, 0},
    {"another attacker", 3, 1,
     [](Blocks& b)
     {
         attackingPlayer(b, 1);
         b.target.Int(EnemyWord::ObjectType) = 2;
     },
     true, 0, 1, true, 0},
    {"player blow of kind 4 without a stage", 3, 5, [](Blocks& b) { attackingPlayer(b, 4); }, true,
     0, 1, true, 0},
    {"player close blow, parameter 8", 3, 8,
     [](Blocks& b)
     {
         attackingPlayer(b, 1);
         // Parameter 8 does not need the attack flag: word 87 and the distance are enough, which
         // this row shows by clearing the flag.
         b.target.Int(EnemyWord::Attacking) = 0;
         b.target.Int(87) = 1;
         b.props.Real(EnemyWord::BoundingSphere) = 10.0f;
         // With a bounding sphere of 10, a distance of 50 still holds and the 50.5 of the next row
         // does not, so the limit itself is inside.
         b.props.Real(EnemyWord::TargetDistance) = 50.0f;
     },
     true, 1, 1, true, 0},
    {"player close blow too far", 3, 8,
     [](Blocks& b)
     {
         attackingPlayer(b, 1);
         b.target.Int(87) = 1;
         b.props.Real(EnemyWord::BoundingSphere) = 10.0f;
         b.props.Real(EnemyWord::TargetDistance) = 50.5f;
     },
     true, 0, 1, true, 0},
    {"player blow without a target", 3, 1, none, false, 0, 1, true, 0},

    {"player not above without a stage", 30, 0,
     [](Blocks& b) { b.target.Int(EnemyWord::ObjectType) = 1; }, true, 0, 1, true, 0},
    {"linked enemy without a stage", 19, 0, none, true, 0, 1, true, 0},
};

// Runs one case of a table: a condition of the case's type whose transition
// picks the state `picked`, on blocks the case sets up.
void runCase(const Case& k, SmallEnemy* enemy = nullptr)
{
    Blocks b;
    // Null for the table rows. The test that follows attack numbers passes a real enemy, because
    // the number last seen is kept there and not in the blocks.
    b.context.enemy = enemy;
    // A start value other than 0, so the blocked row can see the word fall to 0 and the unblocked
    // row can see it stay at 5.
    b.props.Int(93) = 5;
    // Both marks go in before Evaluate. Two words are used because a blow may write HP after the
    // clearing, while Str then still shows that the clearing took place.
    b.change.Int(EnemyWord::HP) = untouchedChange;
    b.change.Int(EnemyWord::Str) = untouchedChange;
    if (!k.withTarget) b.context.target = nullptr;
    k.setUp(b);
    // Counted per row; without the reset, the call made by the notification 2 row would show up in
    // the rows after it.
    stopCalls = 0;
    // An address that is neither null nor an enemy, so the comparison with a null enemy cannot
    // pass on a leftover value. It is compared and never followed.
    stoppedEnemy = reinterpret_cast<SmallEnemy*>(&b);

    auto* transition = new FsmTransition;
    transition->Reset();
    // The sole target, so a transition that fires can pick nothing but this state.
    transition->AddTarget(picked, 100);
    std::unique_ptr<FsmCondition> condition(CreateFsmCondition(k.type));
    // A fatal assertion in a helper leaves just this function: an unknown type fails its own row
    // and the caller's loop goes on.
    ASSERT_NE(condition, nullptr) << k.what;
    condition->Init(transition, k.type, k.param, 0);

    // Neither 0 nor 1, so a condition that does not write the byte can be told from one that
    // writes 0.
    RwUInt8 fired = 9;
    EXPECT_EQ(condition->Evaluate(&b.context, &fired), k.result) << k.what;
    EXPECT_EQ(fired, k.fired) << k.what;
    // A byte left at 9 counts as not fired here, so the empty conditions must not pick a state
    // either.
    EXPECT_EQ(b.change.Int(EnemyWord::State), k.fired == 1 ? picked : 0) << k.what;
    EXPECT_EQ(b.change.Int(EnemyWord::HP), k.changeHp) << k.what;
    EXPECT_EQ(b.change.Int(EnemyWord::Str), k.clears ? 0 : untouchedChange) << k.what;
    // How many calls are right is up to the row's own check; this one covers which enemy was
    // passed.
    if (stopCalls != 0)
    {
        EXPECT_EQ(stoppedEnemy, enemy) << k.what;
    }
    if (k.check) k.check(b);
}

TEST(FsmConditions, EachClassOnSetProperties)
{
    // The last rows expect a failure because there is no stage. A world left installed by another
    // test would change their meaning, so the test stops here.
    ASSERT_EQ(GetStageWorld(), nullptr);
    // The hook is global and is taken out again after the loop. Failures inside runCase do not
    // skip that step.
    SetFsmStopMotionHook(countStop);
    for (const Case& k : cases)
        runCase(k);
    SetFsmStopMotionHook(nullptr);
}

// The stage the conditions below ask: a player with an attack number, an
// enemy manager answering routes and carry queries, live projectiles.
class TestPlayer : public MainCharDouble
{
public:
    RwInt32 GetObjectType() override { return 101; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetAttackNumber() override { return attack; }
    RwV3d position{0, 0, 0};
    // The type 31 rows compare this with the enemy's PlayerMark: a mark of 10104 makes the attack
    // new, a mark of 10105 makes it known.
    RwInt32 attack = 10105;
};

class TestEnemy : public SmallEnemyDouble
{
public:
    RwInt32 GetObjectType() override { return 1; }
    RwV3d* GetPosition() override { return &position; }
    RwV3d position{0, 0, 0};
};

class TestManager : public SmallEnemyManagerDouble
{
public:
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    EnemyRoute* FindRoute(RwInt32 enemyId) override
    {
        // Just one id has a route, so a row gets the case without a route by changing the enemy's
        // Id word.
        return enemyId == routeOwner ? &route : nullptr;
    }
    RwInt32 CarryCommand(RwInt32 operation, RwInt32 id, RwInt32 argument, void* data) override
    {
        commands.push_back({operation, argument});
        (void)id;
        // The meaning of data depends on the operation: a plain number for 1, a structure for 6
        // and another one for 10. Each cast must match what the condition passes in.
        switch (operation)
        {
            case 1:
                // Returns 0 and leaves data alone, so the condition has to supply its own
                // distance; the row without a whistler expects that to be 10000.
                if (!hasKind10) return 0;
                *static_cast<RwReal*>(data) = kind10Distance;
                return 1;
            case 6:
                // Id 0 stands for nobody wounded. The row for it sets a huge fix range, so that
                // range cannot be why the condition fails.
                if (woundedId == 0) return 0;
                *static_cast<CarryNearestWounded*>(data) = {woundedId, woundedDistance};
                return 1;
            case 10:
                // Succeeds even when catcher is null, so the caller has to look at the pointer and
                // not just at the return value.
                static_cast<CarryFarthestInRange*>(data)->out = catcher;
                lastRadius = static_cast<CarryFarthestInRange*>(data)->radius;
                return 1;
            default:
                return 0;
        }
    }
    RwInt32 routeOwner = 100001;
    RwV3d points[2] = {{0, 0, 100}, {100, 0, 0}};
    // Points at the array above in this same object, so a set-up that overwrites points[0] changes
    // the route at once, and a copied manager would still use the old array.
    EnemyRoute route{100001, 0, 2, points};
    bool hasKind10 = false;
    RwReal kind10Distance = 0.0f;
    RwInt32 woundedId = 0;
    RwReal woundedDistance = 0.0f;
    SmallEnemy* catcher = nullptr;
    RwReal lastRadius = 0.0f;
    std::vector<std::pair<RwInt32, RwInt32>> commands;
};

class TestStage : public StageWorldDouble
{
public:
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return &manager; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return &player; }
    TestManager manager;
    TestPlayer player;
};

class TestAmmo : public AmmoManagerDouble
{
public:
    RwInt32 SpawnAmmo(RwInt32, const RwV3d*, const void*, std::intptr_t) override { return 0; }
    // Handle 7 is in flight and 3, or any other, has ended. The rows use 0 for an enemy without a
    // shot.
    RwInt32 IsAlive(RwInt32 handle) override { return handle == alive ? 1 : 0; }
    RwInt32 alive = 7;
};

// The set-ups cannot capture the local world, so they reach it here. It is valid just while a row
// runs and null in between.
TestStage* stage = nullptr;
RwReal counterValue = 0.0f;
SmallEnemy* handedFrom = nullptr;
SmallEnemy* handedTo = nullptr;
// Serves as an address to compare with handedTo, so one object can be shared by all rows.
TestEnemy catcherEnemy;

// Filled by position: first the movement counter, last the hand-over of what is carried. The entry
// between them is left null.
const FsmAttachmentQueries attachments = {
    [](SmallEnemy*, RwReal* value)
    {
        *value = counterValue;
        return true;
    },
    nullptr,
    [](SmallEnemy* from, SmallEnemy* to)
    {
        handedFrom = from;
        handedTo = to;
    },
};

// The enemy of the route record at the origin facing +z, its right +x.
void onRoute(Blocks& b, RwV3d point)
{
    b.props.Int(EnemyWord::Id) = 100001;
    b.props.SetV3d(EnemyWord::Position, {0, 0, 0});
    b.props.SetV3d(EnemyWord::Forward, {0, 0, 1});
    b.props.SetV3d(EnemyWord::Right, {1, 0, 0});
    // Needs a stage already installed. The other point of the route keeps its default.
    stage->manager.points[0] = point;
}

void shot(Blocks& b, RwInt32 handle)
{
    b.props.Int(EnemyWord::AmmoHandle) = handle;
}

void player(Blocks& b)
{
    b.target.Int(EnemyWord::ObjectType) = 1;
}

// A point 5 units from the player block's words 36-38 toward +x or -x of an
// enemy at the origin facing +x.
void playerSide(Blocks& b, RwReal x)
{
    player(b);
    b.props.SetV3d(EnemyWord::Position, {0, 0, 0});
    b.props.SetV3d(EnemyWord::Forward, {1, 0, 0});
    // At x = 5 parameter 4 holds and 5 does not; at x = -5 parameter 5 holds. The enemy faces +x
    // in both, so keep these signs when adding rows.
    b.target.SetV3d(36, {x, 0, 0});
}

void inRange(Blocks& b, RwReal distance, RwReal range, RwInt32 targetType)
{
    b.props.Real(EnemyWord::TargetDistance) = distance;
    // Both ranges get the same value, so a row tests the comparison and the target type without
    // depending on which range its parameter reads.
    b.props.Real(EnemyWord::CheckAlertArea) = range;
    b.props.Real(EnemyWord::CheckWhistledArea) = range;
    b.target.Int(EnemyWord::ObjectType) = targetType;
}

// Same columns as the first table, but the set-ups may use the stage, so these rows must run with
// one installed. Many come in pairs, one exactly at a limit and one just past it.
const Case stageCases[] = {
    {"timer reaching exactly 0", 0, 0, [](Blocks& b) { b.timer = 0.25f; }, true, 1, 1, true, 0,
     [](const Blocks& b) { EXPECT_EQ(b.timer, 0.0f); }},
    {"timer above 0 after the step", 0, 0, [](Blocks& b) { b.timer = 0.2501f; }, true, 0, 1, true,
     0},

    {"whistler exactly at the range", 1, 0,
     [](Blocks& b)
     {
         stage->manager.hasKind10 = true;
         stage->manager.kind10Distance = 80.0f;
         b.props.Real(EnemyWord::CheckWhistledArea) = 80.0f;
     },
     true, 1, 1, true, 0},
    {"whistler beyond the range", 1, 0,
     [](Blocks& b)
     {
         stage->manager.hasKind10 = true;
         // Just past the 80 of the row above, where equality still holds.
         stage->manager.kind10Distance = 80.01f;
         b.props.Real(EnemyWord::CheckWhistledArea) = 80.0f;
     },
     true, 0, 1, true, 0},
    {"no whistler counts as 10000 away", 1, 0,
     [](Blocks& b) { b.props.Real(EnemyWord::CheckWhistledArea) = 10000.0f; }, true, 1, 1, true, 0},

    {"line of sight with parameter 3 never", 2, 3, none, true, 0, 1, false, untouchedChange},

    {"shot flying", 14, 0, [](Blocks& b) { shot(b, 7); }, true, 1, 1, true, 0},
    {"no shot", 14, 0, [](Blocks& b) { shot(b, 0); }, true, 0, 1, true, 0},
    {"shot ended", 14, 0, [](Blocks& b) { shot(b, 3); }, true, 0, 1, true, 0,
     [](const Blocks& b) { EXPECT_EQ(b.props.Int(EnemyWord::AmmoHandle), 0); }},
    {"shot gone: none", 15, 0, [](Blocks& b) { shot(b, 0); }, true, 1, 1, true, 0},
    {"shot gone: still flying", 15, 0, [](Blocks& b) { shot(b, 7); }, true, 0, 1, true, 0,
     [](const Blocks& b) { EXPECT_EQ(b.props.Int(EnemyWord::AmmoHandle), 7); }},
    {"shot gone: ended", 15, 0, [](Blocks& b) { shot(b, 3); }, true, 1, 1, true, 0,
     [](const Blocks& b) { EXPECT_EQ(b.props.Int(EnemyWord::AmmoHandle), 0); }},

    {"duration over at exactly 0", 16, 1,
     [](Blocks& b) { b.props.Real(EnemyWord::Duration1Left) = 0.0f; }, true, 1, 1, true, 0,
     [](const Blocks& b) { EXPECT_EQ(b.change.Real(EnemyWord::Duration1Left), 0.0f); }},
    {"duration left counts down", 16, 1,
     [](Blocks& b) { b.props.Real(EnemyWord::Duration1Left) = 0.01f; }, true, 0, 1, true, 0,
     [](const Blocks& b) { EXPECT_EQ(b.change.Real(EnemyWord::Duration1Left), -0.25f); }},

    {"player detail 1", 20, 1,
     [](Blocks& b)
     {
         player(b);
         b.target.Int(83) = 1;
     },
     true, 1, 1, true, 0},
    {"player detail 2 when 83 is 1", 20, 2,
     [](Blocks& b)
     {
         playerSide(b, 100.0f);
         // With word 83 at 1, parameter 2 must fail even though the player is set up in full.
         b.target.Int(83) = 1;
     },
     true, 0, 1, true, 0},
    {"player detail 3", 20, 3,
     [](Blocks& b)
     {
         player(b);
         b.target.Int(84) = 1;
     },
     true, 1, 1, true, 0},
    {"player detail 6", 20, 6,
     [](Blocks& b)
     {
         player(b);
         b.target.Int(94) = 1;
     },
     true, 1, 1, true, 0},
    {"point behind, parameter 4", 20, 4, [](Blocks& b) { playerSide(b, 5.0f); }, true, 1, 1, true,
     0},
    {"point behind, parameter 5", 20, 5, [](Blocks& b) { playerSide(b, 5.0f); }, true, 0, 1, true,
     0},
    {"point ahead, parameter 5", 20, 5, [](Blocks& b) { playerSide(b, -5.0f); }, true, 1, 1, true,
     0},
    {"player details of another target", 20, 1,
     [](Blocks& b)
     {
         // With a target that is not the player the condition gives up before it clears the change
         // record, so this row expects the marks to survive.
         b.target.Int(EnemyWord::ObjectType) = 2;
         b.target.Int(83) = 1;
     },
     true, 0, 1, false, untouchedChange},

    {"route point ahead, parameter 1", 24, 1,
     [](Blocks& b) {
         onRoute(b, {0, 0, 50});
     },
     true, 1, 1, true, 0},
    {"route point to the right, parameter 3", 24, 3,
     [](Blocks& b) {
         onRoute(b, {50, 0, 0});
     },
     true, 1, 1, true, 0},
    {"route point to the right, parameter 4", 24, 4,
     [](Blocks& b) {
         onRoute(b, {50, 0, 0});
     },
     true, 0, 1, true, 0},
    {"route point to the left, parameter 8", 24, 8,
     [](Blocks& b) {
         onRoute(b, {-50, 0, 0});
     },
     true, 1, 1, true, 0},
    {"route point ahead, parameter 6 (side 0)", 24, 6,
     [](Blocks& b) {
         // Straight ahead gives a sideways part of exactly 0, and parameter 6 has to accept that
         // 0.
         onRoute(b, {0, 0, 50});
     },
     true, 1, 1, true, 0},
    {"route with parameter 9", 24, 9,
     [](Blocks& b) {
         onRoute(b, {0, 0, 50});
     },
     true, 0, 1, true, 0},
    {"no route", 24, 1,
     [](Blocks& b)
     {
         onRoute(b, {0, 0, 50});
         // Must come after onRoute, which sets the id that has a route.
         b.props.Int(EnemyWord::Id) = 100002;
     },
     true, 0, 1, true, 0},

    {"movement counter past the parameter", 26, 3, [](Blocks&) { counterValue = 3.5f; }, true, 1, 1,
     true, 0},
    {"movement counter at the parameter", 26, 3, [](Blocks&) { counterValue = 3.0f; }, true, 0, 1,
     true, 0},

    {"in range exactly at the range", 11, 2, [](Blocks& b) { inRange(b, 50.0f, 50.0f, 1); }, true,
     1, 1, true, 0},
    {"in range of the whistled, not an enemy", 11, 4,
     [](Blocks& b) { inRange(b, 50.0f, 60.0f, 1); }, true, 0, 1, true, 0},
    {"in range of the whistled, an enemy", 27, 4, [](Blocks& b) { inRange(b, 50.0f, 60.0f, 2); },
     true, 1, 1, true, 0},
    {"out of range exactly at the range", 29, 2, [](Blocks& b) { inRange(b, 50.0f, 50.0f, 1); },
     true, 1, 1, true, 0},
    {"out of range, nearer", 29, 2, [](Blocks& b) { inRange(b, 49.9f, 50.0f, 1); }, true, 0, 1,
     true, 0},
    {"mend: wounded exactly at the fix range", 11, 10,
     [](Blocks& b)
     {
         stage->manager.woundedId = 300002;
         stage->manager.woundedDistance = 40.0f;
         // Equal to the distance, so the limit counts as in range. The id found is also stored in
         // the enemy's own block, which the check reads.
         b.props.Real(EnemyWord::CheckFixArea) = 40.0f;
     },
     true, 1, 1, true, 0,
     [](const Blocks& b) { EXPECT_EQ(b.props.Int(EnemyWord::LinkedEnemyId), 300002); }},
    {"mend: wounded beyond the fix range", 27, 10,
     [](Blocks& b)
     {
         stage->manager.woundedId = 300002;
         stage->manager.woundedDistance = 40.5f;
         b.props.Real(EnemyWord::CheckFixArea) = 40.0f;
     },
     true, 0, 1, true, 0,
     [](const Blocks& b)
     {
         // Compared with a fresh block, so the test asks for no change without fixing what the
         // default id is.
         EXPECT_EQ(b.props.Int(EnemyWord::LinkedEnemyId),
                   EnemyProperties().Int(EnemyWord::LinkedEnemyId));
     }},
    {"mend, type 29: wounded beyond", 29, 10,
     [](Blocks& b)
     {
         // The numbers that fail for type 27 hold for type 29, which asks the opposite question.
         stage->manager.woundedId = 300002;
         stage->manager.woundedDistance = 40.5f;
         b.props.Real(EnemyWord::CheckFixArea) = 40.0f;
     },
     true, 1, 1, true, 0},
    {"mend: nobody wounded", 11, 10,
     [](Blocks& b) { b.props.Real(EnemyWord::CheckFixArea) = 1e6f; }, true, 0, 1, true, 0},
    {"hand-over to the farthest kind 1", 11, 12,
     [](Blocks& b)
     {
         stage->manager.catcher = &catcherEnemy;
         // The check finds this number again as the search radius, which shows that the reach
         // comes from CheckThrowArea.
         b.props.Real(EnemyWord::CheckThrowArea) = 120.0f;
     },
     true, 1, 1, true, 0,
     [](const Blocks&)
     {
         EXPECT_EQ(handedTo, &catcherEnemy);
         EXPECT_EQ(stage->manager.lastRadius, 120.0f);
     }},
    {"hand-over without a catcher", 29, 12, none, true, 0, 1, true, 0,
     [](const Blocks&) { EXPECT_EQ(handedTo, nullptr); }},

    {"new player attack", 31, 0, [](Blocks& b) { b.props.Int(EnemyWord::PlayerMark) = 10104; },
     true, 1, 1, true, 0},
    {"player attack already marked", 31, 0,
     [](Blocks& b) { b.props.Int(EnemyWord::PlayerMark) = 10105; }, true, 0, 1, true, 0},
    {"no warning without a HUD", 32, 0, none, true, 1, 1, true, 0},
    {"out of view without a camera", 28, 1, none, true, 0, 1, true, 0},
};

TEST(FsmConditions, ConditionsThatAskTheStage)
{
    TestAmmo ammo;
    SetAmmoManager(&ammo);
    SetFsmAttachmentQueries(&attachments);
    for (const Case& k : stageCases)
    {
        // A new world for each row, since set-ups change the manager's fields and those must not
        // leak into the next row.
        TestStage world;
        // Set before runCase, because the row's set-up writes through this pointer.
        stage = &world;
        SetStageWorld(&world);
        counterValue = 0.0f;
        handedFrom = handedTo = nullptr;
        runCase(k);
        // Taken out before the world is destroyed at the end of the loop body, so no global is
        // left pointing at it. The first test also needs it to be null.
        SetStageWorld(nullptr);
        stage = nullptr;
    }
    SetFsmAttachmentQueries(nullptr);
    SetAmmoManager(nullptr);
}

// Parameter 7 of the player details marks each new attack of the player
// once as a new hit for the enemy.
TEST(FsmConditions, EachNewPlayerAttackIsANewHitOnce)
{
    TestStage world;
    stage = &world;
    SetStageWorld(&world);
    // Lives through all three runs while the blocks are rebuilt each time, so what carries over
    // from one run to the next is the attack id stored in this enemy.
    SmallEnemyObject enemy;
    const Case attack = {"new attack",
                         20,
                         7,
                         [](Blocks& b)
                         {
                             player(b);
                             b.props.Int(95) = 1;
                         },
                         true,
                         1,
                         1,
                         true,
                         0,
                         [](const Blocks& b) { EXPECT_EQ(b.props.Int(EnemyWord::NewHit), 1); }};
    runCase(attack, &enemy);
    EXPECT_EQ(enemy.lastPlayerAttackId, 10105);
    // The same attack again is no new hit: the side test decides (behind,
    // so parameter 7 does not hold).
    Case again = attack;
    // Inputs stay the same as in the first run and just the expectations change, so the stored id
    // is what makes the difference.
    again.fired = 0;
    again.check = [](const Blocks& b) { EXPECT_EQ(b.props.Int(EnemyWord::NewHit), 0); };
    runCase(again, &enemy);
    // A new number for the same player makes the original expectations true again: 10105 is stored
    // and 10106 arrives.
    world.player.attack = 10106;
    runCase(attack, &enemy);
    EXPECT_EQ(enemy.lastPlayerAttackId, 10106);
    SetStageWorld(nullptr);
    stage = nullptr;
}

} // namespace
}  // namespace fsmcondition_test
