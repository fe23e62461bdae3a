// The action list: one object per state, exits before entries before
// updates, the exit-only pass; the turn and move requests; the actions
// built so far.
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmAction.h"

#include "engine/core/rwmatrix.h"
#include "engine/core/rwframe.h"

#include <cmath>

#include "tests/src/framework/packtestfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> calls;

// Logs its calls as "E101", "X101", "U101"; registered under ids this
// build has no class for.
class LoggingAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override { return log('E'); }
    RwInt32 Exit(MotionRequest*) override { return log('X'); }
    RwInt32 Update(MotionRequest*) override { return log('U'); }
    RwInt32 log(char what)
    {
        calls.push_back(what + std::to_string(stateId));
        return 1;
    }
};

constexpr RwInt32 loggingId = 50;
constexpr RwInt32 otherLoggingId = 51;

// The logging class stands in for two ids' own classes, which come back
// afterwards.
struct Logging
{
    FsmActionMaker real = GetFsmActionMaker(loggingId);
    FsmActionMaker otherReal = GetFsmActionMaker(otherLoggingId);
    Logging()
    {
        calls.clear();
        RegisterFsmAction(loggingId, [] { return static_cast<FsmAction*>(new LoggingAction); });
        RegisterFsmAction(otherLoggingId,
                          [] { return static_cast<FsmAction*>(new LoggingAction); });
    }
    ~Logging()
    {
        RegisterFsmAction(loggingId, real);
        RegisterFsmAction(otherLoggingId, otherReal);
    }
};

class FsmActions : public PackFolder
{
};

} // namespace

TEST(FsmActionList, ExitsThenEntriesThenUpdates)
{
    Logging logging;
    EnemyFsm fsm;
    // Two states share action 50 and get separate objects; state 103 has no
    // action (id 0), 104 one out of range.
    ASSERT_TRUE(ReadFsmText("S\n1 a 1 b 1 0.5 0 101 101 6 50\n1 a 1 b 1 2.5 0 102 101 6 50\n"
                            "1 a 1 b 1 0 0 103 101 6 0\n1 a 1 b 1 0 0 104 101 6 200\n"
                            "1 a 1 b 1 0 0 105 101 6 51\n",
                            fsm));
    EnemyActionContext context;
    FsmActionList list;
    ASSERT_EQ(BuildActionList(&list, &fsm, &context), 1);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_NE(list.GetItem(0), list.GetItem(1));
    EXPECT_EQ(list.GetItem(1)->GetStateId(), 102);
    EXPECT_FLOAT_EQ(list.GetItem(1)->GetParam(), 2.5f);
    EXPECT_EQ(list.GetItem(2)->GetContext(), &context);
    EXPECT_EQ(list.GetCurrent(), 0);

    MotionRequest request;
    struct
    {
        RwInt32 state;
        std::vector<std::string> expected;
    } frames[] = {
        {101, {"E101", "U101"}}, {101, {"U101"}},         {102, {"X101", "E102", "U102"}},
        {103, {"X102"}},         {105, {"E105", "U105"}},
    };
    for (const auto& f : frames)
    {
        calls.clear();
        list.Update(f.state, &request);
        EXPECT_EQ(calls, f.expected) << f.state;
        EXPECT_EQ(list.GetCurrent(), f.state);
    }
    // Exit only: the old state exits once, the new one then updates without
    // an entry.
    calls.clear();
    list.ExitCurrent(101, &request);
    EXPECT_EQ(calls, (std::vector<std::string>{"X105"}));
    calls.clear();
    list.Update(101, &request);
    EXPECT_EQ(calls, (std::vector<std::string>{"U101"}));
    EXPECT_EQ(list.Release(), 1);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(FsmActionList, EmptyAndMissingInputs)
{
    EnemyFsm fsm;
    ASSERT_TRUE(ReadFsmText("S\n1 a 1 b 1 0 0 101 101 6 0\n", fsm));
    EnemyActionContext context;
    FsmActionList list;
    EXPECT_EQ(BuildActionList(&list, &fsm, &context), 1);
    EXPECT_EQ(list.GetCount(), 0);
    MotionRequest request;
    EXPECT_EQ(list.Update(101, &request), 1);
    EXPECT_EQ(list.GetCurrent(), 101);
    EXPECT_EQ(BuildActionList(&list, nullptr, &context), 0);
    EXPECT_EQ(BuildActionList(&list, &fsm, nullptr), 0);
    EXPECT_EQ(list.GetCount(), 0);
    EnemyFsm none;
    EXPECT_EQ(BuildActionList(&list, &none, &context), 1);
}

TEST_F(FsmActions, RegistryAndRequests)
{
    for (RwInt32 id : {16, 19, 20, 21, 37})
        EXPECT_TRUE(HasFsmActionClass(id)) << id;
    EXPECT_FALSE(HasFsmActionClass(0));
    EXPECT_FALSE(HasFsmActionClass(124));
    EXPECT_EQ(CreateFsmAction(124), nullptr);
    EXPECT_FALSE(RegisterFsmAction(0, nullptr));

    // The first writer of each half of the request wins.
    MotionRequest request;
    ActionRequestMove(&request, {1, 2, 3});
    ActionRequestMove(&request, {9, 9, 9});
    EXPECT_EQ(request.moveSet, 1);
    EXPECT_FLOAT_EQ(request.move.x, 1.0f);
    RwFrame* frame = RwFrameCreate();
    ActionRequestTurn(&request, frame, 360.0f, {1, 0, 0});
    EXPECT_EQ(request.turnSet, 1);
    const RwReal first = request.turnAngle;
    EXPECT_NEAR(std::fabs(first), 90.0f, 0.01f) << "a new frame faces +z";
    ActionRequestTurn(&request, frame, 360.0f, {-1, 0, 0});
    EXPECT_EQ(request.turnAngle, first);
    request.Clear();
    EXPECT_EQ(request.turnSet, 0);
    EXPECT_FLOAT_EQ(request.turnAxis.y, 1.0f);
    RwFrameDestroy(frame);

    // Action 37 restarts the countdown when its state is left.
    EnemyProperties props;
    props.Real(EnemyWord::Duration1) = 4.0f;
    props.Real(EnemyWord::Duration1Left) = 0.0f;
    EnemyActionContext context;
    context.props = &props;
    FsmAction* restart = CreateFsmAction(37);
    restart->Init(101, 0.0f, &context);
    restart->Update(&request);
    EXPECT_FLOAT_EQ(props.Real(EnemyWord::Duration1Left), 0.0f);
    restart->Exit(&request);
    EXPECT_FLOAT_EQ(props.Real(EnemyWord::Duration1Left), 4.0f);
    delete restart;
}
