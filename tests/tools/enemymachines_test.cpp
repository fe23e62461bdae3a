// The small enemies' behaviour machines that the data set writes, taken
// together: which action ids and which condition classes they use. The
// lists below are what no machine uses yet; a machine that takes one up
// moves it out of them, and a machine that drops one fails here.
#include "src/enemies/EnemyEffectSlots.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/FsmAction.h"
#include "src/enemies/FsmCondition.h"
#include "tools/databuilder/enemygift.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/enemyrunner.h"
#include "tools/databuilder/enemystack.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/stagefifteen.h"
#include "tools/databuilder/stagenine.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stageordinary.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace databuilder;

// Every ".fsm" of the data set, by name: stage 1's watcher and fighter,
// each ordinary stage's cast (its kinds, the chain's followers, the carry
// stack), stage 9's riders and stage 15's reinforcements.
std::vector<PackNamedFile> machineFiles()
{
    std::vector<PackNamedFile> all;
    std::string error;
    for (PackNamedFile& f : StageOneRegionFiles(1, error))
        all.push_back(std::move(f));
    EXPECT_EQ(error, "");
    for (const OrdinaryStage& s : OrdinaryStages())
        AddStageCastFiles(s.stage, all);
    all.push_back({"models\\object\\en40\\en40.fsm", TextBytes(StageNineRiderFsmText())});
    for (PackNamedFile& f : StageFifteenCastFiles())
        all.push_back(std::move(f));
    std::vector<PackNamedFile> machines;
    for (PackNamedFile& f : all)
        if (f.name.ends_with(".fsm")) machines.push_back(std::move(f));
    return machines;
}

TEST(EnemyMachines, TogetherUseAllButTheListedActionsAndConditions)
{
    // What no kind a player meets can take up, and why.
    const std::set<RwInt32> unusedActions = {
        // Runs the event of a carried partner's head gift, which is the very
        // command that gave the partner: run again it would give it anew.
        88,
    };
    const std::set<RwInt32> unusedConditions = {};

    std::set<RwInt32> actions, conditions;
    const std::vector<PackNamedFile> machines = machineFiles();
    ASSERT_FALSE(machines.empty());
    for (const PackNamedFile& f : machines)
    {
        SCOPED_TRACE(f.name);
        EnemyFsm fsm;
        std::string error;
        ASSERT_TRUE(ReadFsmText(std::string(f.data.begin(), f.data.end()), fsm, &error)) << error;
        for (int i = 0; i < fsm.GetStateCount(); ++i)
        {
            const FsmState* s = fsm.GetState(i);
            actions.insert(s->GetAction());
            for (int c = 0; c < s->GetConditionCount(); ++c)
                conditions.insert(s->GetCondition(c)->GetType());
        }
    }
    std::set<RwInt32> missingActions, missingConditions;
    for (RwInt32 id = 1; id <= FsmAction::maxId; ++id)
        if (actions.count(id) == 0) missingActions.insert(id);
    for (RwInt32 type = 0; type < FsmCondition::typeCount; ++type)
        if (type != 4 && conditions.count(type) == 0) missingConditions.insert(type);
    const auto text = [](const std::set<RwInt32>& ids)
    {
        std::string out;
        for (RwInt32 id : ids)
            out += std::to_string(id) + ", ";
        return out;
    };
    EXPECT_EQ(missingActions, unusedActions) << text(missingActions);
    EXPECT_EQ(missingConditions, unusedConditions) << text(missingConditions);
}

// A partner's stomp sends an enemy to the first state of its machine whose
// action is the squash, a thrown pudding or banana to its kind's effect
// state, a partner's blow to the first state whose action is the shove.
// The machines the kind table does not build have them too: each takes
// the hit points first (falling when none are left) and then goes on as
// its kind does, never back to a seat on the stack it has left.
TEST(EnemyMachines, APartnersStompThrowAndBlowLeadOnInTheStackRunnerAndChain)
{
    struct Case
    {
        const char* name;
        std::string text;
        RwInt32 kind;
        RwInt32 fell;
        // What must hold of the state a partner's action ("stomp", "throw",
        // "blow") leads to once it is over, by its id.
        std::function<void(const EnemyFsm&, const std::string&, RwInt32)> after;
    };
    const auto actionIs = [](RwInt32 action, const char* why)
    {
        return [=](const EnemyFsm& fsm, const std::string&, RwInt32 next)
        { EXPECT_EQ(fsm.GetAction(next), action) << next << ": " << why; };
    };
    const auto notRiding = [](const EnemyFsm& fsm, const std::string&, RwInt32 next)
    {
        for (RwInt32 seat : {323, 325, 327, 126, 127, 129, 130, 136})
            EXPECT_NE(next, seat) << "back on the stack";
        EXPECT_NE(fsm.GetAction(next), 16) << next;
    };
    const EnemyKind* gifted = nullptr;
    for (const EnemyKind& k : EnemyKinds())
        if (CarriesGift(k)) gifted = &k;
    ASSERT_NE(gifted, nullptr);
    const Case cases[] = {
        {"kind 3 off the stack", EnemyKindFsmText(*FindEnemyKind(3)), 3, 305, notRiding},
        {"knocked off the stack", CarryStackRiderFsmText(), 1, 105, notRiding},
        // Still trailing, it would hold the chain and its gift box.
        {"chain followers", ChainFollowerFsmText(), 1, 105,
         actionIs(71, "not knocked out of the chain")},
        {"the runner", EnemyKindFsmText(*FindEnemyKind(24)), 24, 2400 + RunnerState::fell,
         [](const EnemyFsm& fsm, const std::string& what, RwInt32 next)
         {
             // From a throw it flees (free points), then drives its round.
             if (what != "throw") return;
             ASSERT_EQ(fsm.GetAction(next), 69) << next << " is no flight";
             const FsmState* flees = fsm.FindState(next);
             ASSERT_NE(flees, nullptr);
             const FsmCondition* last = flees->GetCondition(flees->GetConditionCount() - 1);
             EXPECT_EQ(fsm.GetAction(last->GetTransition()->PickTarget()), 73);
         }},
        // Carrying the partner, it would carry it on into its fall.
        {"the gift carrier", EnemyKindFsmText(*gifted), gifted->kind,
         100 * gifted->kind + EnemyKindState::Defeated(gifted->kind),
         actionIs(92, "the partner is not set down")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnemyFsm fsm;
        std::string error;
        ASSERT_TRUE(ReadFsmText(c.text, fsm, &error)) << error;
        const auto first = [&](RwInt32 action) -> const FsmState*
        {
            for (int i = 0; i < fsm.GetStateCount(); ++i)
                if (fsm.GetState(i)->GetAction() == action) return fsm.GetState(i);
            return nullptr;
        };
        const FsmState* effect =
            fsm.FindState(100 * c.kind + EnemyEffectSlots::StateOfKind(c.kind));
        const std::pair<const char*, const FsmState*> taken[] = {
            {"stomp", first(EnemyKindState::stompSquashAction)},
            {"throw", effect},
            {"blow", first(EnemyKindState::partnerShoveAction)}};
        for (const auto& [what, state] : taken)
        {
            SCOPED_TRACE(what);
            ASSERT_NE(state, nullptr) << "no state for it";
            if (state == effect)
            {
                EXPECT_EQ(state->GetAction(), EnemyKindState::partnerEffectAction);
            }
            ASSERT_GE(state->GetConditionCount(), 2);
            EXPECT_EQ(state->GetCondition(0)->GetType(), 10) << "hit points not looked at first";
            EXPECT_EQ(state->GetCondition(0)->GetTransition()->PickTarget(), c.fell);
            for (int k = 0; k < state->GetConditionCount(); ++k)
                EXPECT_NE(fsm.FindState(state->GetCondition(k)->GetTransition()->PickTarget()),
                          nullptr);
            const FsmCondition* timeUp = state->GetCondition(state->GetConditionCount() - 1);
            EXPECT_EQ(timeUp->GetType(), 0);
            c.after(fsm, what, timeUp->GetTransition()->PickTarget());
        }
    }
}

// Stage 1's watcher (kind 1) and fighter (kind 2) take a partner's stomp
// in the first state whose action is the squash and a pudding or banana in
// the state of their kind's own number, where they reel: each takes the hit
// points first (falling when none are left), a player's blow that lands
// meanwhile still staggers it, and once over it is back among its fighting
// states, neither lying felled nor squashed again.
TEST(EnemyMachines, StageOnesWatcherAndFighterTakeAPartnersStompAndThrows)
{
    std::string error;
    std::vector<PackNamedFile> files = StageOneRegionFiles(1, error);
    ASSERT_EQ(error, "");
    const auto machine = [&](const std::string& name)
    {
        for (const PackNamedFile& f : files)
            if (f.name == name) return std::string(f.data.begin(), f.data.end());
        return std::string();
    };
    struct Case
    {
        const char* file;
        RwInt32 kind;
        RwInt32 staggers; // where a player's blow sends it
        std::set<RwInt32> felled;
    };
    const Case cases[] = {
        {"models\\object\\en01\\en01.fsm", 1, 103, {104, 105}},
        {"models\\object\\en02\\en02.fsm", 2, 204, {205, 207}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        EnemyFsm fsm;
        ASSERT_TRUE(ReadFsmText(machine(c.file), fsm, &error)) << error;
        const FsmState* squash = nullptr;
        for (int i = 0; i < fsm.GetStateCount() && squash == nullptr; ++i)
            if (fsm.GetState(i)->GetAction() == EnemyKindState::stompSquashAction)
                squash = fsm.GetState(i);
        const FsmState* reel = fsm.FindState(100 * c.kind + EnemyEffectSlots::StateOfKind(c.kind));
        const std::pair<const char*, const FsmState*> taken[] = {{"stomp", squash},
                                                                 {"throw", reel}};
        for (const auto& [what, state] : taken)
        {
            SCOPED_TRACE(what);
            ASSERT_NE(state, nullptr) << "no state for it";
            if (state == reel)
            {
                EXPECT_EQ(state->GetAction(), EnemyKindState::partnerEffectAction);
            }
            ASSERT_GE(state->GetConditionCount(), 3);
            const FsmCondition* out = state->GetCondition(0);
            EXPECT_EQ(out->GetType(), 10) << "hit points not looked at first";
            EXPECT_EQ(c.felled.count(out->GetTransition()->PickTarget()), 1u);
            bool blowStaggers = false;
            for (int k = 0; k < state->GetConditionCount(); ++k)
            {
                const FsmCondition* cond = state->GetCondition(k);
                const RwInt32 next = cond->GetTransition()->PickTarget();
                EXPECT_NE(fsm.FindState(next), nullptr) << next;
                blowStaggers = blowStaggers || (cond->GetType() == 3 && cond->GetParam() == 1 &&
                                                next == c.staggers);
            }
            EXPECT_TRUE(blowStaggers) << "a player's blow is lost in it";
            const FsmCondition* timeUp = state->GetCondition(state->GetConditionCount() - 1);
            EXPECT_EQ(timeUp->GetType(), 0);
            const RwInt32 next = timeUp->GetTransition()->PickTarget();
            EXPECT_EQ(c.felled.count(next), 0u) << next;
            EXPECT_NE(fsm.GetAction(next), EnemyKindState::stompSquashAction) << next;
            EXPECT_NE(fsm.GetAction(next), EnemyKindState::partnerEffectAction) << next;
        }
    }
}

} // namespace
