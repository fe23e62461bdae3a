// The state-machine runner on a fake clock: state changes at the times the
// file gives, the change record's starting values and how it is applied,
// and direct state entry; with the conditions the runner's machines use.
#include "src/common/enemyservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/FsmRunner.h"
#include "src/enemies/smallenemyarray.h"
#include "tests/support/servicedoubles.h"
#include "tools/databuilder/enemyfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace fsmrunner_test {

namespace
{

// Each state is its own default next state, so that it lasts until its
// timer fires (a default next state of the other would be entered at once).
const char twoStateFsm[] = "S\n"
                           "1.0 min 2.0 max 2.0 0.0 0.0 101 101 6 16\n"
                           "T\n"
                           "0 timer 0 next 102 0\n"
                           "S\n"
                           "1.0 min 1.0 max 1.0 0.0 0.0 102 102 6 20\n"
                           "T\n"
                           "0 timer 0 next 101 0\n";

struct Machine
{
    EnemyFsm fsm;
    FsmRunner runner;
    EnemyProperties target;
    RwReal dt = 0.0f;

    explicit Machine(const char* text, RwInt32 first)
    {
        EXPECT_TRUE(ReadFsmText(text, fsm));
        runner.Init();
        runner.SetOwner(nullptr);
        runner.SetFrameTimeSource(&dt);
        runner.ResetChangeRecord();
        EXPECT_EQ(runner.SetFsm(&fsm), 1);
        runner.CopyProperties(EnemyProperties{});
        EXPECT_EQ(runner.EnterState(first), 1);
    }
    // Runs whole frames of dt seconds until the state changes; the time it
    // took.
    double RunUntilChange(RwReal frame, int limit = 10000)
    {
        dt = frame;
        const RwInt32 start = runner.GetState();
        double t = 0.0;
        for (int i = 0; i < limit && runner.GetState() == start; ++i)
        {
            runner.Step(&target);
            t += frame;
        }
        return t;
    }
};

} // namespace

TEST(FsmRunner, TwoStateMachineChangesAtTheFileTimesOnAFakeClock)
{
    Machine m(twoStateFsm, 101);
    EXPECT_EQ(m.runner.GetState(), 101);
    EXPECT_FLOAT_EQ(m.runner.StateTimer(), 2.0f);
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::StateCode), 255);
    // Frames of a quarter second are exact in binary: the timer reaches 0
    // exactly in the eighth frame, and 0 fires.
    EXPECT_DOUBLE_EQ(m.RunUntilChange(0.25f), 2.0);
    EXPECT_EQ(m.runner.GetState(), 102);
    EXPECT_FLOAT_EQ(m.runner.StateTimer(), 1.0f);
    EXPECT_DOUBLE_EQ(m.RunUntilChange(0.25f), 1.0);
    EXPECT_EQ(m.runner.GetState(), 101);
    // At the frame time's limit the change comes in the first frame at or
    // past the file's time.
    const double t = m.RunUntilChange(0.033f);
    EXPECT_GE(t, 2.0 - 1e-4);
    EXPECT_LT(t, 2.0 + 0.033);
    // The timer conditions cleared the change record's HP: hit points stay.
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::HP), 30);
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::HPOut), 0);
}

TEST(FsmRunner, ChangeRecordStartsWithItsOwnValues)
{
    FsmRunner runner;
    runner.Init();
    runner.ResetChangeRecord();
    const EnemyProperties& c = runner.Change();
    struct
    {
        int word;
        bool real;
        double value;
    } listed[] = {
        {5, false, 2},     {6, false, 30},   {7, false, 30},   {8, false, 100},
        {9, false, 100},   {10, false, 10},  {13, false, 20},  {15, false, 1000000},
        {17, false, 9999}, {20, false, 20},  {21, false, 100}, {22, false, -1},
        {30, true, 1},     {35, true, -1},   {39, true, 1},    {58, true, 15},
        {59, true, 10},    {60, true, 150},  {61, true, 100},  {62, true, 100},
        {63, true, 120},   {64, true, 50},   {65, true, 100},  {66, true, 50},
        {67, true, 100},   {68, true, 100},  {69, true, 100},  {70, true, 100},
        {71, true, 120},   {72, true, 150},  {73, true, 9999}, {74, true, 9999},
        {75, true, 9999},  {76, true, 9999}, {77, true, 1},    {85, false, 1},
        {121, false, 1},   {122, false, 1},  {123, false, 1},  {124, false, 1},
    };
    bool seen[EnemyProperties::wordCount] = {};
    for (const auto& w : listed)
    {
        seen[w.word] = true;
        if (w.real)
            EXPECT_FLOAT_EQ(c.Real(w.word), static_cast<float>(w.value)) << w.word;
        else
            EXPECT_EQ(c.Int(w.word), static_cast<int>(w.value)) << w.word;
    }
    for (int w = 0; w < EnemyProperties::wordCount; ++w)
        if (!seen[w])
        {
            EXPECT_EQ(c.Bits(w), 0u) << "word " << w;
        }
}

TEST(FsmRunner, AppliesTheChangeRecordEveryStep)
{
    // State 101 tests only a condition that does not clear the record (type
    // 8, facing the target, which fails here) and its default next is itself.
    const char text[] = "S\n1 a 5 b 5 0 0 101 101 6 16\nT\n8 a 0 b 102 0\n";
    Machine m(text, 101);
    m.target.SetV3d(EnemyWord::Position, {-10.0f, 0.0f, 0.0f}); // behind
    const RwReal timer = m.runner.StateTimer();
    m.runner.Props().Int(EnemyWord::StateCode) = 7;
    // The record's starting HP of 30 is added at every step.
    m.runner.Step(&m.target);
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::HP), 60);
    m.runner.Step(&m.target);
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::HP), 90);
    EXPECT_EQ(m.runner.GetState(), 101);
    EXPECT_FLOAT_EQ(m.runner.StateTimer(), timer) << "timer and code stay";
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::StateCode), 7);

    struct
    {
        RwInt32 hp, change;
        RwInt32 hpAfter, hpOut;
        RwReal left, leftChange, leftAfter;
    } cases[] = {
        {30, -50, 0, 1, 0.5f, -0.7f, 0.0f},
        {30, -30, 0, 1, 0.5f, 0.25f, 0.75f},
        {30, -29, 1, 0, 0.5f, 0.0f, 0.5f},
        {0x7ffffff0, 0x7ffffff0, 0x7fffffff, 0, 1.0f, -1.0f, 0.0f},
        {-5, 0, 0, 1, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        m.runner.Props().Int(EnemyWord::HP) = c.hp;
        m.runner.Props().Int(EnemyWord::HPOut) = 0;
        m.runner.Props().Real(EnemyWord::Duration1Left) = c.left;
        m.runner.Change().Int(EnemyWord::HP) = c.change;
        m.runner.Change().Real(EnemyWord::Duration1Left) = c.leftChange;
        EXPECT_EQ(m.runner.Step(&m.target), 1);
        EXPECT_EQ(m.runner.Props().Int(EnemyWord::HP), c.hpAfter) << c.hp << " " << c.change;
        EXPECT_EQ(m.runner.Props().Int(EnemyWord::HPOut), c.hpOut) << c.hp << " " << c.change;
        EXPECT_FLOAT_EQ(m.runner.Props().Real(EnemyWord::Duration1Left), c.leftAfter);
    }
}

TEST(FsmRunner, EntryDefinitionAndMissingStates)
{
    const char text[] = "S\n1 a 1 b 3 0 0 101 101 6 16\nS\n2 a 1.5 b 1.5 0 0 102 555 3 16\n"
                        "T\n0 a 0 b 555 0\n";
    Machine m(text, 101);
    // A second definition, or none, is refused.
    EnemyFsm other;
    EXPECT_EQ(m.runner.SetFsm(&other), 0);
    EXPECT_EQ(m.runner.SetFsm(nullptr), 0);
    EXPECT_EQ(m.runner.GetFsm(), &m.fsm);

    EXPECT_EQ(m.runner.EnterState(102), 1);
    EXPECT_FLOAT_EQ(m.runner.StateTimer(), 3.0f);
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::StateCode), 127);
    m.runner.StateTimer() = 0.5f;
    m.runner.Props().Int(EnemyWord::StateCode) = 1;
    EXPECT_EQ(m.runner.EnterState(102), 1) << "entering the current state starts it again";
    EXPECT_FLOAT_EQ(m.runner.StateTimer(), 3.0f);
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::StateCode), 127);
    EXPECT_EQ(m.runner.EnterState(999), 0);
    EXPECT_EQ(m.runner.GetState(), 102);

    // The timer fires toward state 555, which the file lacks: the state
    // changes, but timer and code stay, and the next step finds no state.
    m.dt = 4.0f;
    EXPECT_EQ(m.runner.Step(&m.target), 1);
    EXPECT_EQ(m.runner.GetState(), 555);
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::StateCode), 127);
    const RwInt32 hp = m.runner.Props().Int(EnemyWord::HP);
    m.runner.Change().Int(EnemyWord::HP) = -5;
    EXPECT_EQ(m.runner.Step(&m.target), 0);
    EXPECT_EQ(m.runner.Props().Int(EnemyWord::HP), hp) << "nothing applied";

    FsmRunner bare;
    bare.Init();
    EXPECT_EQ(bare.Step(&m.target), 0);
    EXPECT_EQ(bare.EnterState(101), 0);
    EXPECT_EQ(bare.Release(), 1);
}

TEST(FsmConditions, TimerDurationAndRanges)
{
    RwReal timer = 0.5f;
    RwReal dt = 0.25f;
    EnemyProperties props, change, target;
    FsmContext c{nullptr, &timer, &props, &change, &target, &dt};
    auto make = [](RwInt32 type, RwInt32 param)
    {
        auto* t = new FsmTransition;
        t->Reset();
        t->AddTarget(777, 100);
        std::unique_ptr<FsmCondition> condition(CreateFsmCondition(type));
        EXPECT_NE(condition, nullptr) << type;
        if (condition) condition->Init(t, type, param, 0);
        return condition;
    };
    RwUInt8 fired = 9;

    // Timer: fires when exactly 0 is reached, and clears the HP change.
    auto timerCondition = make(0, 0);
    change.Int(EnemyWord::HP) = 30;
    timerCondition->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(change.Int(EnemyWord::HP), 0);
    timerCondition->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(change.Int(EnemyWord::State), 777);

    // Duration over: counts down through the change record while it does not
    // hold; holds once the countdown is 0.
    auto duration = make(16, 1);
    props.Real(EnemyWord::Duration1Left) = 0.1f;
    duration->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0);
    EXPECT_FLOAT_EQ(change.Real(EnemyWord::Duration1Left), -0.25f);
    props.Real(EnemyWord::Duration1Left) = 0.0f;
    duration->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 1);
    EXPECT_FLOAT_EQ(change.Real(EnemyWord::Duration1Left), 0.0f);

    // Ranges: type 11 parameter 4 needs a target of type 2; the others any.
    props.Real(EnemyWord::TargetDistance) = 100.0f;
    props.Real(EnemyWord::CheckWhistledArea) = 150.0f;
    props.Real(EnemyWord::CheckAlertArea) = 150.0f;
    target.Int(EnemyWord::ObjectType) = 1;
    struct
    {
        RwInt32 type, param, targetType;
        RwReal height;
        RwUInt8 expected;
    } ranges[] = {
        {11, 4, 1, 0.0f, 0},  {11, 4, 2, 0.0f, 1},  {11, 2, 7, 0.0f, 1},  {11, 2, 7, 30.0f, 0},
        {27, 2, 1, 50.0f, 1}, {27, 2, 2, 0.0f, 0},  {27, 4, 2, 0.0f, 1},  {29, 2, 1, 0.0f, 0},
        {11, 10, 1, 0.0f, 0}, {11, 12, 1, 0.0f, 0}, {11, 13, 1, 0.0f, 0},
    };
    for (const auto& r : ranges)
    {
        auto condition = make(r.type, r.param);
        target.Int(EnemyWord::ObjectType) = r.targetType;
        target.Real(EnemyWord::Position + 1) = r.height;
        condition->Evaluate(&c, &fired);
        EXPECT_EQ(fired, r.expected) << r.type << " " << r.param << " " << r.targetType;
    }
    props.Real(EnemyWord::TargetDistance) = 200.0f;
    target.Int(EnemyWord::ObjectType) = 1;
    target.Real(EnemyWord::Position + 1) = 0.0f;
    auto outside = make(29, 2);
    outside->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 1);

    // The cone: 45 degrees is no cone at all.
    props.SetV3d(EnemyWord::Position, {0, 0, 0});
    props.SetV3d(EnemyWord::Forward, {1, 0, 0});
    target.SetV3d(EnemyWord::Position, {10, 0, 0.1f});
    auto cone30 = make(25, 30);
    auto cone45 = make(25, 45);
    cone30->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 1);
    cone45->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0);
    // Facing: within 6 degrees.
    auto facing = make(8, 0);
    facing->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 1);
    target.SetV3d(EnemyWord::Position, {10, 0, 2.0f});
    facing->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0);
    // A target at the enemy's own spot gives no direction and does not hold.
    target.SetV3d(EnemyWord::Position, {0, 5, 0});
    cone30->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0);
}

TEST(FsmConditions, RegistryKnowsWhichTypesHaveClasses)
{
    EXPECT_TRUE(HasFsmConditionClass(0));
    EXPECT_FALSE(HasFsmConditionClass(4));
    EXPECT_FALSE(HasFsmConditionClass(34));
    EXPECT_FALSE(HasFsmConditionClass(-1));
    EXPECT_EQ(CreateFsmCondition(4), nullptr);
    EXPECT_EQ(CreateFsmCondition(1000), nullptr);
    EXPECT_FALSE(RegisterFsmCondition(4, [] { return static_cast<FsmCondition*>(nullptr); }));
    EXPECT_FALSE(RegisterFsmCondition(34, nullptr));
}

TEST(FsmRunner, DataBuilderMachineReadsBackAndRunsTheSame)
{
    EnemyFsm built;
    databuilder::SampleEnemyFsm(built);
    const std::string text = WriteFsmText(built);
    Machine m(text.c_str(), 101);
    EXPECT_DOUBLE_EQ(m.RunUntilChange(0.125f), 2.0);
    EXPECT_DOUBLE_EQ(m.RunUntilChange(0.125f), 1.0);
    EXPECT_EQ(m.runner.GetState(), 101);

    EnemyProperties properties;
    ReadPropertyText(
        []
        {
            EnemyProperties p;
            databuilder::SampleEnemyProperties(p);
            return WritePropertyText(p);
        }(),
        properties);
    EXPECT_EQ(properties.Int(EnemyWord::HP), 30);
    EXPECT_FLOAT_EQ(properties.Real(EnemyWord::CheckAlertArea), 120.0f);
}

TEST(FsmConditions, HitByThePlayer)
{
    RwReal timer = 1.0f;
    RwReal dt = 0.0f;
    EnemyProperties props, change, target;
    FsmContext c{nullptr, &timer, &props, &change, &target, &dt};
    props.Real(EnemyWord::TargetDistance) = 50.0f;
    props.Real(EnemyWord::BoundingSphere) = 25.0f;
    struct
    {
        RwInt32 param, kind, attacking, type, str, defence, word87;
        RwUInt8 fired;
        RwInt32 hpChange;
    } cases[] = {
        {1, 1, 1, 1, 20, 10, 0, 1, 0}, // a plain blow: no damage
        {2, 1, 1, 1, 20, 10, 0, 0, 0},
        {10, 10, 1, 1, 20, 10, 0, 1, -10}, // damage: defence - strength
        {10, 10, 1, 1, 20, 20, 0, 1, 0},   // strength not above defence
        {3, 2, 1, 1, 20, 10, 0, 1, 0},
        {2, 3, 1, 1, 20, 10, 0, 1, 0},
        {9, 9, 1, 1, 20, 10, 0, 1, 0},
        {12, 9, 1, 1, 20, 10, 0, 0, 0},
        {1, 1, 0, 1, 20, 10, 0, 0, 0}, // no live attack
        {1, 1, 1, 2, 20, 10, 0, 0, 0}, // not the player
        {7, 7, 1, 1, 20, 10, 0, 0, 0}, // a kind without a match
        {8, 1, 0, 1, 20, 10, 1, 1, 0}, // close sweep: within sphere + 40
        {4, 4, 1, 1, 20, 10, 0, 0, 0}, // facing test without a player
    };
    for (const auto& k : cases)
    {
        auto* t = new FsmTransition;
        t->Reset();
        t->AddTarget(300, 100);
        std::unique_ptr<FsmCondition> condition(CreateFsmCondition(3));
        condition->Init(t, 3, k.param, 0);
        target.Int(EnemyWord::AttackKind) = k.kind;
        target.Int(EnemyWord::Attacking) = k.attacking;
        target.Int(EnemyWord::ObjectType) = k.type;
        target.Int(EnemyWord::Str) = k.str;
        target.Int(87) = k.word87;
        props.Int(EnemyWord::Defence) = k.defence;
        change.Int(EnemyWord::HP) = 30;
        RwUInt8 fired = 9;
        condition->Evaluate(&c, &fired);
        EXPECT_EQ(fired, k.fired) << k.param << "/" << k.kind;
        EXPECT_EQ(change.Int(EnemyWord::HP), k.hpChange) << k.param << "/" << k.kind;
    }
    // The close sweep fails beyond the sphere plus 40.
    props.Real(EnemyWord::TargetDistance) = 66.0f;
    auto* t = new FsmTransition;
    t->Reset();
    std::unique_ptr<FsmCondition> sweep(CreateFsmCondition(3));
    sweep->Init(t, 3, 8, 0);
    target.Int(EnemyWord::AttackKind) = 1;
    target.Int(EnemyWord::ObjectType) = 1;
    target.Int(87) = 1;
    RwUInt8 fired = 9;
    sweep->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0);
}

namespace
{

struct LinkedEnemy : SmallEnemyDouble
{
    RwInt32 defeated = 0;
    RwInt32 IsNotDefeated() override { return defeated ? 0 : 1; }
};

struct Enemies : SmallEnemyManagerDouble
{
    LinkedEnemy enemy;
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    SmallEnemy* FindEnemy(RwInt32 id) override { return id == 300001 ? &enemy : nullptr; }
};

struct Stage : StageWorldDouble
{
    Enemies enemies;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return &enemies; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
};

SmallEnemy* stopped = nullptr;

// Takes the stop hook and the stage world back however the test ends, so
// that what it installed reaches no later test (nor a repeat of this one).
struct HooksBack
{
    ~HooksBack()
    {
        SetFsmStopMotionHook(nullptr);
        SetStageWorld(nullptr);
        stopped = nullptr;
    }
};

} // namespace

TEST(FsmConditions, NotificationsAndTheLinkedEnemy)
{
    RwReal timer = 1.0f;
    RwReal dt = 0.0f;
    EnemyProperties props, change, target;
    LinkedEnemy self;
    FsmContext c{&self, &timer, &props, &change, &target, &dt};
    auto make = [](RwInt32 type, RwInt32 param)
    {
        auto* t = new FsmTransition;
        t->Reset();
        t->AddTarget(400, 100);
        std::unique_ptr<FsmCondition> condition(CreateFsmCondition(type));
        condition->Init(t, type, param, 0);
        return condition;
    };
    HooksBack hooksBack;
    stopped = nullptr;
    SetFsmStopMotionHook([](SmallEnemy* e) { stopped = e; });
    RwUInt8 fired = 9;
    auto notify2 = make(9, 2);
    auto notify3 = make(9, 3);
    props.Int(EnemyWord::NotifyFlag) = 1;
    props.Int(EnemyWord::NotifyCode) = 2;
    notify3->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(stopped, nullptr);
    notify2->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(stopped, &self) << "notification 2 stops the enemy";
    EXPECT_EQ(props.Int(EnemyWord::NotifyFlag), 0);
    EXPECT_EQ(props.Int(EnemyWord::NotifyCode), 0);
    notify2->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0) << "taken once";
    SetFsmStopMotionHook(nullptr);

    auto linked = make(19, 0);
    props.Int(EnemyWord::LinkedEnemyId) = 300001;
    linked->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0) << "no stage";
    Stage stage;
    SetStageWorld(&stage);
    linked->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0);
    stage.enemies.enemy.defeated = 1;
    linked->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 1);
    props.Int(EnemyWord::LinkedEnemyId) = 300002;
    linked->Evaluate(&c, &fired);
    EXPECT_EQ(fired, 0) << "an id without an enemy";
    SetStageWorld(nullptr);
}
}  // namespace fsmrunner_test
