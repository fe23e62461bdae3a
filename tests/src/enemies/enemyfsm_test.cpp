// State-machine files and definitions: hand-written files, the transitions'
// weighted picks, the evaluation of condition chains, refused lines and
// files, the writer and the per-stage cache.
#include "tests/src/enemies/withoutactionclass.h"
#include "src/common/debugout.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmAction.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/FsmRunner.h"
#include "src/services/random.h"

#include "tests/src/framework/packtestfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace enemyfsm_test {

namespace
{

std::string debugText;
void capture(const char* text)
{
    debugText += text;
}

struct CaptureDebug
{
    CaptureDebug()
    {
        debugText.clear();
        SetDebugOutputHook(capture);
    }
    ~CaptureDebug() { SetDebugOutputHook(nullptr); }
};

// A two-state machine as first sketched for the synthetic stage. Each state
// names the other as its default next state, so it loads as written but
// moves on at every step; the runner's tests use the form whose states are
// their own default.
const char twoStateFsm[] = "S\n"
                           "1.0 min 2.0 max 2.0 0.0 0.0 101 102 6 16\n"
                           "T\n"
                           "0 timer 0 next 102 0\n"
                           "S\n"
                           "1.0 min 1.0 max 1.0 0.0 0.0 102 101 6 20\n"
                           "T\n"
                           "0 timer 0 next 101 0\n";

// A scripted condition for chain tests, under a type this build has no
// class for: its result is the script's entry for its param, and every
// evaluation is logged.
std::vector<int> evaluated;
bool script[10] = {};

class ScriptedCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* context, RwUInt8* fired) override
    {
        evaluated.push_back(param);
        if (script[param])
            Hold(context, fired);
        else
            *fired = 0;
        return 1;
    }
};

constexpr RwInt32 scriptedType = 1;

class PlainAction final : public FsmAction
{
};

struct Scripted
{
    Scripted()
    {
        evaluated.clear();
        for (bool& s : script)
            s = false;
        RegisterFsmCondition(scriptedType,
                             [] { return static_cast<FsmCondition*>(new ScriptedCondition); });
    }
    ~Scripted() { RegisterFsmCondition(scriptedType, real); }
    FsmConditionMaker real = GetFsmConditionMaker(scriptedType);
};

struct Blocks
{
    RwReal timer = 0.0f;
    RwReal dt = 0.0f;
    EnemyProperties props;
    EnemyProperties change;
    EnemyProperties target;
    FsmContext context;
    Blocks()
    {
        context.stateTimer = &timer;
        context.props = &props;
        context.change = &change;
        context.target = &target;
        context.frameDt = &dt;
    }
};

class FsmCacheFiles : public PackFolder
{
};

} // namespace

TEST(FsmFile, TwoStateMachineLoads)
{
    EnemyFsm fsm;
    std::string error;
    ASSERT_TRUE(ReadFsmText(twoStateFsm, fsm, &error)) << error;
    ASSERT_EQ(fsm.GetStateCount(), 2);
    const FsmState* a = fsm.GetState(0);
    EXPECT_EQ(a->GetId(), 101);
    EXPECT_EQ(a->GetDefaultNext(), 102);
    EXPECT_EQ(a->GetCode(), 255) << "file code 6";
    EXPECT_EQ(a->GetAction(), 16);
    EXPECT_FLOAT_EQ(a->GetScale(), 1.0f);
    EXPECT_FLOAT_EQ(a->GetDurationMin(), 2.0f);
    ASSERT_EQ(a->GetConditionCount(), 1);
    const FsmCondition* c = a->GetCondition(0);
    EXPECT_EQ(c->GetType(), 0);
    EXPECT_EQ(c->GetOp(), 0);
    EXPECT_EQ(c->GetTransition()->GetCount(), 1);
    EXPECT_EQ(c->GetTransition()->GetTarget(0), 102);
    EXPECT_EQ(c->GetTransition()->GetCumulative(0), 100);
    EXPECT_EQ(fsm.GetAction(102), 20);
    EXPECT_EQ(fsm.GetAction(999), 0);
    EXPECT_FLOAT_EQ(fsm.GetScaledMinimum(101), 2.0f);
    EXPECT_FLOAT_EQ(fsm.GetScale(999), 0.0f);
    EXPECT_EQ(fsm.HasHitCondition(101), 0);
}

TEST(FsmFile, SectionsHeadingsAndSeveralStatesInOneSection)
{
    // Conditions after several state lines belong to the last of them; a
    // line that does not start with a digit ends a section and is read as a
    // heading; a repeated id is dropped and its conditions go to the state
    // added last.
    const char text[] = "; comment before anything\r\n"
                        "states\r\n"
                        "2 a 1 b 3 0.5 7 201 201 2 80\r\n"
                        "1 a 1 b 1 0 0 202 201 12 80\r\n"
                        "t conditions\r\n"
                        "0 timer 0 next 2 30 201 70 202 1\r\n"
                        "-1 a line with a minus ends the section\r\n"
                        "0 timer 0 next 201 0\r\n" // outside any section: ignored
                        "s\r\n"
                        "1 a 1 b 1 0 0 201 201 3 22\r\n" // duplicate id: dropped
                        "1 a 1 b 1 0 0 203 201 11 23\r\n"
                        "T\r\n"
                        "0 timer 0 next 0 2\r\n";
    // Stand-ins for the special actions (some have no class in this build);
    // the real classes come back afterwards.
    struct Stand
    {
        const RwInt32 ids[3] = {22, 23, 80};
        FsmActionMaker real[3] = {};
        Stand()
        {
            for (int i = 0; i < 3; ++i)
            {
                real[i] = GetFsmActionMaker(ids[i]);
                RegisterFsmAction(ids[i], [] { return static_cast<FsmAction*>(new PlainAction); });
            }
        }
        ~Stand()
        {
            for (int i = 0; i < 3; ++i)
                RegisterFsmAction(ids[i], real[i]);
        }
    } stand;
    CaptureDebug debug;
    EnemyFsm fsm;
    ASSERT_TRUE(ReadFsmText(text, fsm));
    ASSERT_EQ(fsm.GetStateCount(), 3);
    EXPECT_EQ(fsm.GetState(0)->GetConditionCount(), 0);
    EXPECT_EQ(fsm.GetState(0)->GetCode(), 100);
    EXPECT_FLOAT_EQ(fsm.GetState(0)->GetActionParam(), 0.5f);
    EXPECT_FLOAT_EQ(fsm.GetState(0)->GetExtra(), 7.0f);
    EXPECT_EQ(fsm.GetState(1)->GetCode(), 0) << "file code 12";
    ASSERT_EQ(fsm.GetState(1)->GetConditionCount(), 1);
    const FsmTransition* t = fsm.GetState(1)->GetCondition(0)->GetTransition();
    ASSERT_EQ(t->GetCount(), 2);
    EXPECT_EQ(t->GetCumulative(0), 30);
    EXPECT_EQ(t->GetCumulative(1), 100);
    EXPECT_EQ(fsm.GetState(1)->GetCondition(0)->GetOp(), 1);
    EXPECT_EQ(fsm.GetState(2)->GetId(), 203);
    EXPECT_EQ(fsm.GetState(2)->GetCode(), 116);
    ASSERT_EQ(fsm.GetState(2)->GetConditionCount(), 1);
    EXPECT_EQ(fsm.GetState(2)->GetCondition(0)->GetTransition()->GetCount(), 0);
    EXPECT_EQ(fsm.GetState(2)->GetCondition(0)->GetOp(), 2);
    // Special states: the later of two with action 80; 23 recorded; the
    // dropped duplicate (action 22) left no trace.
    EXPECT_EQ(fsm.state80, 202);
    EXPECT_EQ(fsm.state23, 203);
    EXPECT_EQ(fsm.state103, 0);
    EXPECT_EQ(fsm.FindStateWithAction22(), 0);
    EXPECT_NE(debugText.find("exists"), std::string::npos);
}

TEST(FsmFile, StateCodeMapping)
{
    const RwInt32 expected[] = {0, 0, 100, 127, 102, 125, 255, 230, 97, 113, 117, 116, 0};
    for (RwInt32 code = 0; code <= 12; ++code)
        EXPECT_EQ(MapFsmStateCode(code), expected[code]) << code;
    EXPECT_EQ(MapFsmStateCode(-1), 0);
}

TEST(FsmTransition, PicksByCumulativePercent)
{
    FsmTransition t;
    t.Reset();
    t.AddTarget(101, 30);
    t.AddTarget(102, 70);
    for (RwUInt32 r = 0; r < 100; ++r)
        EXPECT_EQ(t.PickTargetFor(r), r < 30 ? 101 : 102) << r;

    FsmTransition half;
    half.Reset();
    half.AddTarget(101, 50);
    for (RwUInt32 r = 0; r < 100; ++r)
        EXPECT_EQ(half.PickTargetFor(r), r < 50 ? 101 : 0) << r;

    // At most ten pairs; an eleventh is refused and changes nothing.
    FsmTransition full;
    full.Reset();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(full.AddTarget(100 + i, 10), 1);
    EXPECT_EQ(full.AddTarget(999, 10), 0);
    EXPECT_EQ(full.GetCount(), 10);
    EXPECT_EQ(full.GetTotal(), 100);
    EXPECT_EQ(full.PickTargetFor(99), 109);

    // The random pick stays among the targets.
    RandomSeed(7);
    for (int i = 0; i < 200; ++i)
    {
        const RwInt32 picked = t.PickTarget();
        EXPECT_TRUE(picked == 101 || picked == 102);
    }
}

TEST(FsmFile, RefusesLinesItCannotRun)
{
    // Each case: one bad condition line between two good ones; the bad one
    // is refused with a report, the good ones stay.
    const std::string head = "S\n1 a 1 b 1 0 0 101 101 6 16\nT\n0 timer 0 next 101 0\n";
    const std::string tail = "0 timer 0 next 102 0\n";
    struct
    {
        const char* what;
        std::string line;
        const char* report;
    } cases[] = {
        {"type 4", "4 a 0 b 101 0\n", "no class"},
        {"type 34", "34 a 0 b 101 0\n", "no class"},
        {"negative type", "-0 a 0 b 101 0\n", nullptr}, // starts with '-': ends the section
        {"eleven pairs",
         "0 a 0 b 11 " +
             []
             {
                 std::string s;
                 for (int i = 0; i < 11; ++i)
                     s += "9 101 ";
                 return s;
             }() +
             "0\n",
         "zero to ten pairs"},
        {"negative pair count", "0 a 0 b -2 0\n", "zero to ten pairs"},
        {"percent above 100", "0 a 0 b 2 101 101 0 102 0\n", "outside 0 to 100"},
        {"negative percent", "0 a 0 b 1 -5 101 0\n", "outside 0 to 100"},
        {"pairs missing", "0 a 0 b 3 50 101 0\n", "missing"},
        {"operator missing", "0 a 0 b 1 50 101\n", "missing"},
        {"short line", "0 a 0\n", "six fields"},
        {"not a number", "0 a x b 101 0\n", "not a number"},
        {"huge number", "0 a 99999999999 b 101 0\n", "not a number"},
        {"line of 256", "0 " + std::string(256, 'x') + " 0 b 101 0\n", "longer than 255"},
    };
    for (auto& c : cases)
    {
        CaptureDebug debug;
        EnemyFsm fsm;
        const std::string text = head + c.line + tail;
        ASSERT_TRUE(ReadFsmText(text, fsm)) << c.what;
        const FsmState* s = fsm.FindState(101);
        ASSERT_NE(s, nullptr) << c.what;
        if (c.report != nullptr)
        {
            EXPECT_EQ(s->GetConditionCount(), 2) << c.what;
            EXPECT_NE(debugText.find(c.report), std::string::npos) << c.what << ": " << debugText;
        }
    }

    // Bad state lines are dropped; their conditions go to the state before.
    const char badStates[] = "S\n1 a 1 b 1 0 0 101 101 6 16\n"
                             "1 a 1 b 1 0 0 102 101\n"        // short
                             "1 a 1 b 1 0 nan 103 101 6 16\n" // not finite
                             "1 a 1 b 1 0 0 104.5 101 6 16\n" // id not integer
                             "T\n0 timer 0 next 101 0\n";
    CaptureDebug debug;
    EnemyFsm fsm;
    ASSERT_TRUE(ReadFsmText(badStates, fsm));
    EXPECT_EQ(fsm.GetStateCount(), 1);
    EXPECT_EQ(fsm.GetState(0)->GetConditionCount(), 1);
}

TEST(FsmFile, RefusesWholeFilesThisBuildCannotRun)
{
    struct
    {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "no state"},
        {"headings only", "S\nT\n", "no state"},
        {"condition without a state", "T\n0 a 0 b 101 0\n", "no state"},
        {"action without a class", "S\n1 a 1 b 1 0 0 101 101 6 50\n", "action 50"},
        {"condition without a class", "S\n1 a 1 b 1 0 0 101 101 6 16\nT\n2 a 1 b 101 0\n",
         "condition type 2"},
        {"only an over-long line", "S\n1 a 1 b 1 0 0 101 101 6 16" + std::string(250, ' ') + "\n",
         "no state"},
    };
    // Every condition type has its class now: take type 2's away to see the
    // gate refuse a file that names a type without one.
    const FsmConditionMaker lineOfSight = GetFsmConditionMaker(2);
    RegisterFsmCondition(2, nullptr);
    const WithoutActionClass noAction50(50);
    for (auto& c : cases)
    {
        CaptureDebug debug;
        EnemyFsm fsm;
        std::string error;
        EXPECT_FALSE(ReadFsmText(c.text, fsm, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(fsm.GetStateCount(), 0) << c.what;
    }
    RegisterFsmCondition(2, lineOfSight);
    // Action ids outside 1 to 123 are no action at all, and are kept.
    EnemyFsm fsm;
    EXPECT_TRUE(ReadFsmText("S\n1 a 1 b 1 0 0 101 101 6 0\n1 a 1 b 1 0 0 102 101 6 124\n", fsm));
    EXPECT_EQ(fsm.GetStateCount(), 2);
}

TEST(FsmFile, WriterOutputReadsBackTheSameDefinition)
{
    const char text[] = "S\n2 a 1 b 3 0.25 4 301 302 4 16\nT\n"
                        "0 a 0 b 2 30 301 70 302 0\n"
                        "5 a 7 b 302 2\n"
                        "11 a 3 b 1 40 99 3\n"
                        "S\n1 a 1 b 1 0 0 302 301 1 20\n";
    EnemyFsm a;
    ASSERT_TRUE(ReadFsmText(text, a));
    const std::string written = WriteFsmText(a);
    EnemyFsm b;
    ASSERT_TRUE(ReadFsmText(written, b)) << written;
    ASSERT_EQ(b.GetStateCount(), a.GetStateCount());
    for (RwInt32 i = 0; i < a.GetStateCount(); ++i)
    {
        const FsmState* x = a.GetState(i);
        const FsmState* y = b.GetState(i);
        EXPECT_EQ(y->GetId(), x->GetId());
        EXPECT_EQ(y->GetDefaultNext(), x->GetDefaultNext());
        EXPECT_EQ(y->GetCode(), x->GetCode());
        EXPECT_EQ(y->GetAction(), x->GetAction());
        EXPECT_EQ(y->GetScale(), x->GetScale());
        EXPECT_EQ(y->GetDurationMax(), x->GetDurationMax());
        EXPECT_EQ(y->GetActionParam(), x->GetActionParam());
        EXPECT_EQ(y->GetExtra(), x->GetExtra());
        ASSERT_EQ(y->GetConditionCount(), x->GetConditionCount());
        for (RwInt32 k = 0; k < x->GetConditionCount(); ++k)
        {
            const FsmCondition* p = x->GetCondition(k);
            const FsmCondition* q = y->GetCondition(k);
            EXPECT_EQ(q->GetType(), p->GetType());
            EXPECT_EQ(q->GetParam(), p->GetParam());
            EXPECT_EQ(q->GetOp(), p->GetOp());
            ASSERT_EQ(q->GetTransition()->GetCount(), p->GetTransition()->GetCount());
            for (RwInt32 n = 0; n < p->GetTransition()->GetCount(); ++n)
            {
                EXPECT_EQ(q->GetTransition()->GetTarget(n), p->GetTransition()->GetTarget(n));
                EXPECT_EQ(q->GetTransition()->GetCumulative(n),
                          p->GetTransition()->GetCumulative(n));
            }
        }
    }
    EXPECT_EQ(b.GetState(1)->GetCode(), 0);
}

TEST(FsmState, DurationIsScaledAndDrawnWithinTheBounds)
{
    FsmState fixed;
    fixed.Init({2.0f, 1.5f, 1.5f, 0, 0, 1, 1, 0, 0});
    RwReal d = 0.0f;
    fixed.GetDuration(&d);
    EXPECT_FLOAT_EQ(d, 3.0f);
    FsmState ranged;
    ranged.Init({2.0f, 1.0f, 3.0f, 0, 0, 1, 1, 0, 0});
    RandomSeed(11);
    RwReal low = 100.0f, high = 0.0f;
    for (int i = 0; i < 500; ++i)
    {
        ranged.GetDuration(&d);
        low = std::min(low, d);
        high = std::max(high, d);
        EXPECT_GE(d, 2.0f);
        EXPECT_LE(d, 6.0f);
    }
    EXPECT_LT(low, 2.5f) << "draws spread over the range";
    EXPECT_GT(high, 5.5f);
}

TEST(FsmState, ChainsCombineByGroups)
{
    Scripted scripted;
    // Conditions: param is the script index; the sixth word the operator.
    struct
    {
        const char* what;
        const char* conditions; // lines of "1 a P b target op"
        bool s[4];
        std::vector<int> order;
        RwInt32 next; // change State after the step; 0 = untouched (-1 marker)
        RwUInt8 fired;
    } cases[] = {
        {"A and B pass: C not evaluated",
         "1 a 1 b 111 0\n1 a 2 b 112 2\n1 a 3 b 113 0\n",
         {false, true, true, true},
         {1, 2},
         112,
         1},
        {"A and B fail: C alone decides",
         "1 a 1 b 111 0\n1 a 2 b 112 2\n1 a 3 b 113 0\n",
         {false, true, false, true},
         {1, 2, 3},
         113,
         1},
        {"OR group", "1 a 1 b 111 0\n1 a 2 b 112 1\n", {false, false, true, false}, {1, 2}, 112, 1},
        {"XOR of two true fails; default next",
         "1 a 1 b 111 0\n1 a 2 b 112 3\n",
         {false, true, true, false},
         {1, 2},
         120,
         1},
        {"first op AND starts from false",
         "1 a 1 b 111 2\n",
         {false, true, false, false},
         {1},
         120,
         1},
        {"unknown op keeps the running result",
         "1 a 1 b 111 0\n1 a 2 b 112 9\n",
         {false, true, false, false},
         {1, 2},
         111,
         1},
    };
    for (auto& c : cases)
    {
        EnemyFsm fsm;
        const std::string text = std::string("S\n1 a 1 b 1 0 0 110 120 6 16\nT\n") + c.conditions +
                                 "S\n1 a 1 b 1 0 0 120 120 6 16\nS\n1 a 1 b 1 0 0 111 120 6 16\n"
                                 "S\n1 a 1 b 1 0 0 112 120 6 16\nS\n1 a 1 b 1 0 0 113 120 6 16\n";
        ASSERT_TRUE(ReadFsmText(text, fsm)) << c.what;
        for (int i = 0; i < 4; ++i)
            script[i] = c.s[i];
        evaluated.clear();
        Blocks b;
        b.props.Int(EnemyWord::State) = 110;
        b.change.Int(EnemyWord::State) = -1;
        RwInt32 changed = 0, next = 0, code = 0;
        RwReal duration = 0.0f;
        EXPECT_EQ(fsm.Step(&b.context, &changed, &next, &duration, &code), 1) << c.what;
        EXPECT_EQ(evaluated, c.order) << c.what;
        EXPECT_EQ(changed, c.fired) << c.what;
        EXPECT_EQ(b.props.Int(EnemyWord::State), c.next) << c.what;
        EXPECT_EQ(next, c.next) << c.what;
        EXPECT_EQ(code, 255) << c.what;
    }
}

TEST(FsmState, EmptyConditionsRepeatTheResultBeforeThem)
{
    Scripted scripted;
    EnemyFsm fsm;
    // Type 6 alone in its group yields false; after a passing condition in
    // an OR group it repeats true. Group 2's pick is that of condition 1.
    ASSERT_TRUE(ReadFsmText("S\n1 a 1 b 1 0 0 110 110 6 16\nT\n"
                            "6 a 0 b 111 0\n"
                            "1 a 1 b 112 0\n7 a 0 b 113 1\n"
                            "S\n1 a 1 b 1 0 0 112 110 6 16\n",
                            fsm));
    Blocks b;
    b.props.Int(EnemyWord::State) = 110;
    script[1] = false;
    RwInt32 changed = 0, next = 0, code = 0;
    RwReal duration = 0.0f;
    fsm.Step(&b.context, &changed, &next, &duration, &code);
    EXPECT_EQ(changed, 0) << "nothing passes and the default next is the current state";
    EXPECT_EQ(b.props.Int(EnemyWord::State), 110);
    script[1] = true;
    fsm.Step(&b.context, &changed, &next, &duration, &code);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(b.props.Int(EnemyWord::State), 112);
}

TEST(EnemyFsm, StepWithoutTheStateAndWithoutConditions)
{
    EnemyFsm empty;
    Blocks b;
    RwInt32 changed = 5, next = 0, code = 0;
    RwReal duration = 0.0f;
    EXPECT_EQ(empty.Step(&b.context, &changed, &next, &duration, &code), 0);
    EXPECT_EQ(changed, 0);

    EnemyFsm fsm;
    ASSERT_TRUE(ReadFsmText("S\n1 a 1 b 1 0 0 101 102 6 16\n", fsm));
    b.props.Int(EnemyWord::State) = 999;
    EXPECT_EQ(fsm.Step(&b.context, &changed, &next, &duration, &code), 0);
    // A state without conditions does not move on: it only leaves by an
    // entry from outside.
    b.props.Int(EnemyWord::State) = 101;
    EXPECT_EQ(fsm.Step(&b.context, &changed, &next, &duration, &code), 1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(b.props.Int(EnemyWord::State), 101);
}

TEST_F(FsmCacheFiles, SharesDefinitionsByExactNameAndKeepsRefusalsForTheStage)
{
    writeText("models/object/en01/en01.fsm", twoStateFsm);
    writeText("models/object/en01/bad.fsm", "S\n1 a 1 b 1 0 0 101 101 6 50\n");
    CaptureDebug debug;
    const WithoutActionClass noAction50(50);

    FsmCache cache{&GetPackFsmReader()};
    EXPECT_EQ(cache.Init(), 1);
    EnemyFsm* a = nullptr;
    EnemyFsm* b = nullptr;
    EnemyFsm* c = nullptr;
    ASSERT_EQ(cache.LoadFsm("models\\object\\en01\\en01.fsm", &a), 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetStateCount(), 2);
    // The second request reads no file: the file's change is not seen.
    writeText("models/object/en01/en01.fsm", "garbage");
    ASSERT_EQ(cache.LoadFsm("models\\object\\en01\\en01.fsm", &b), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(cache.GetCount(), 1);
    // A name differing in case is another entry, read again.
    writeText("models/object/en01/en01.fsm", twoStateFsm);
    ASSERT_EQ(cache.LoadFsm("models\\object\\EN01\\en01.fsm", &c), 1);
    EXPECT_NE(c, a);
    EXPECT_EQ(cache.GetCount(), 2);

    // Missing, refused and over-long names answer 0, leave the out value
    // alone and cache nothing.
    EnemyFsm* untouched = reinterpret_cast<EnemyFsm*>(0x1);
    EXPECT_EQ(cache.LoadFsm("models\\object\\en01\\none.fsm", &untouched), 0);
    EXPECT_EQ(cache.LoadFsm("models\\object\\en01\\bad.fsm", &untouched), 0);
    EXPECT_NE(debugText.find("bad.fsm"), std::string::npos);
    EXPECT_EQ(cache.LoadFsm(std::string(300, 'a').c_str(), &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<EnemyFsm*>(0x1));
    EXPECT_EQ(cache.GetCount(), 2);
    // A refusal holds for the rest of the stage: the mended file is not
    // read again until the cache starts a new stage. A missing file is
    // tried again at once.
    writeText("models/object/en01/bad.fsm", twoStateFsm);
    writeText("models/object/en01/none.fsm", twoStateFsm);
    EXPECT_EQ(cache.LoadFsm("models\\object\\en01\\bad.fsm", &untouched), 0);
    EXPECT_EQ(cache.GetRefusedCount(), 1);
    EXPECT_EQ(cache.LoadFsm("models\\object\\en01\\none.fsm", &untouched), 1);
    EXPECT_EQ(cache.GetCount(), 3);

    // The stage's cache through the free function.
    EnemyFsm* d = nullptr;
    EXPECT_EQ(LoadFsm("models\\object\\en01\\en01.fsm", &d), 0) << "no cache installed";
    SetFsmCache(&cache);
    EXPECT_EQ(LoadFsm("models\\object\\en01\\en01.fsm", &d), 1);
    EXPECT_EQ(d, a);
    SetFsmCache(nullptr);

    EXPECT_EQ(cache.Init(), 1);
    EXPECT_EQ(cache.GetCount(), 0);
    EXPECT_EQ(cache.GetRefusedCount(), 0);
    EXPECT_EQ(cache.LoadFsm("models\\object\\en01\\bad.fsm", &untouched), 1);
    EXPECT_EQ(cache.Clear(), 1);
    EXPECT_EQ(cache.GetCount(), 0);
}
}  // namespace enemyfsm_test
