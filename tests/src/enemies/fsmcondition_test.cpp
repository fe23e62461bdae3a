// The condition classes one by one on hand-set property blocks: which
// settings make each hold, what it returns, what it leaves in the change
// record and in the enemy's own words. No stage world is installed, so the
// conditions that ask the stage for the player or the enemy list must not
// hold.
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/FsmRunner.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

constexpr RwInt32 picked = 777;
constexpr RwInt32 untouchedChange = 30;

struct Blocks
{
    RwReal timer = 1.0f;
    RwReal dt = 0.25f;
    EnemyProperties props, change, target;
    FsmContext context{nullptr, &timer, &props, &change, &target, &dt};
};

SmallEnemy* stoppedEnemy = nullptr;
int stopCalls = 0;
void countStop(SmallEnemy* enemy)
{
    stoppedEnemy = enemy;
    ++stopCalls;
}

struct Case
{
    const char* what;
    RwInt32 type, param;
    void (*setUp)(Blocks&);
    bool withTarget;
    RwUInt8 fired; // 9: the byte is left as it was
    RwInt32 result;
    bool clears;      // zeroes the change words before it tests
    RwInt32 changeHp; // the change record's HP afterwards
    void (*check)(const Blocks&) = nullptr;
};

void none(Blocks&) {}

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
    attackingPlayer(b, 2);
    b.props.SetV3d(EnemyWord::Position, {0, 0, 0});
    b.props.SetV3d(EnemyWord::Forward, {1, 0, 0});
    b.props.Real(EnemyWord::BoundingSphere) = 10.0f;
    b.target.Real(EnemyWord::PlayerPoint2Distance) = 5.0f;
    b.target.SetV3d(EnemyWord::Position, {x, 10, 0});
}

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
         b.target.Int(EnemyWord::HPOut) = 1;
         b.target.Int(EnemyWord::ObjectType) = 2;
     },
     true, 0, 1, true, 0},
    {"target flag without a target", 5, 0, none, false, 0, 1, true, 0},

    {"empty keeps the byte", 6, 0, none, true, 9, 1, false, untouchedChange},
    {"empty 23 keeps the byte", 23, 0, none, false, 9, 1, false, untouchedChange},

    {"facing without a target", 8, 0, none, false, 0, 1, false, untouchedChange},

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
         b.target.Real(EnemyWord::Position + 1) = 30.0f;
     },
     true, 0, 1, true, 0},
    {"side blow out of reach", 12, 2,
     [](Blocks& b)
     {
         sideBlow(b, 10.0f);
         b.target.Real(EnemyWord::PlayerPoint2Distance) = 40.0f;
     },
     true, 0, 1, true, 0},
    {"side blow of another kind of attacker", 12, 2,
     [](Blocks& b)
     {
         sideBlow(b, 10.0f);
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
         b.target.Int(EnemyWord::Str) = 20;
         b.props.Int(EnemyWord::Defence) = 5;
     },
     true, 1, 1, true, -15},
    {"player blow of kind 10 below the defence", 3, 10,
     [](Blocks& b)
     {
         attackingPlayer(b, 10);
         b.target.Int(EnemyWord::Str) = 3;
         b.props.Int(EnemyWord::Defence) = 5;
     },
     true, 1, 1, true, 0},
    {"player blow of kind 9 does no damage", 3, 9,
     [](Blocks& b)
     {
         attackingPlayer(b, 9);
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
         b.target.Int(EnemyWord::Attacking) = 0;
         b.target.Int(87) = 1;
         b.props.Real(EnemyWord::BoundingSphere) = 10.0f;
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

TEST(FsmConditions, EachClassOnSetProperties)
{
    ASSERT_EQ(GetStageWorld(), nullptr);
    SetFsmStopMotionHook(countStop);
    for (const Case& k : cases)
    {
        Blocks b;
        b.props.Int(93) = 5;
        b.change.Int(EnemyWord::HP) = untouchedChange;
        b.change.Int(EnemyWord::Str) = untouchedChange;
        if (!k.withTarget) b.context.target = nullptr;
        k.setUp(b);
        stopCalls = 0;
        stoppedEnemy = reinterpret_cast<SmallEnemy*>(&b);

        auto* transition = new FsmTransition;
        transition->Reset();
        transition->AddTarget(picked, 100);
        std::unique_ptr<FsmCondition> condition(CreateFsmCondition(k.type));
        ASSERT_NE(condition, nullptr) << k.what;
        condition->Init(transition, k.type, k.param, 0);

        RwUInt8 fired = 9;
        EXPECT_EQ(condition->Evaluate(&b.context, &fired), k.result) << k.what;
        EXPECT_EQ(fired, k.fired) << k.what;
        EXPECT_EQ(b.change.Int(EnemyWord::State), k.fired == 1 ? picked : 0) << k.what;
        EXPECT_EQ(b.change.Int(EnemyWord::HP), k.changeHp) << k.what;
        EXPECT_EQ(b.change.Int(EnemyWord::Str), k.clears ? 0 : untouchedChange) << k.what;
        if (stopCalls != 0)
        {
            EXPECT_EQ(stoppedEnemy, nullptr) << k.what;
        }
        if (k.check) k.check(b);
    }
    SetFsmStopMotionHook(nullptr);
}

} // namespace
