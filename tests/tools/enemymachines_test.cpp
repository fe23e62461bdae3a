// The small enemies' behaviour machines that the data set writes, taken
// together: which action ids and which condition classes they use. The
// lists below are what no machine uses yet; a machine that takes one up
// moves it out of them, and a machine that drops one fails here.
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/FsmAction.h"
#include "src/enemies/FsmCondition.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/stagefifteen.h"
#include "tools/databuilder/stagenine.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stageordinary.h"

#include <gtest/gtest.h>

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
        // Leaps along a course to the destination a boss's jump plan gives
        // its minion, and reports to the boss there.
        119,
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

} // namespace
