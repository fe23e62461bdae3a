// libFuzzer target: arbitrary bytes as a behaviour state-machine file. A
// definition that reads must write text that reads back and writes the
// same; it is then run: an action list is built and a runner steps it for a
// few frames from every state, which must come back whatever the states,
// conditions and transitions say.
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_quiet.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmAction.h"
#include "src/enemies/FsmRunner.h"
#include "src/services/random.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EnemyFsm fsm;
    if (!ReadFsmText(std::string_view(reinterpret_cast<const char*>(data), size), fsm)) return 0;
    const std::string written = WriteFsmText(fsm);
    {
        EnemyFsm again;
        if (!ReadFsmText(written, again) || WriteFsmText(again) != written) std::abort();
    }

    RandomSeed(1);
    RwReal dt = 0.033f;
    EnemyProperties target;
    target.Int(EnemyWord::ObjectType) = 1;
    target.Int(EnemyWord::Attacking) = 1;
    target.Int(EnemyWord::AttackKind) = 2;
    FsmRunner runner;
    runner.Init();
    runner.SetFrameTimeSource(&dt);
    runner.ResetChangeRecord();
    runner.SetFsm(&fsm);
    EnemyActionContext context;
    context.props = &runner.Props();
    context.change = &runner.Change();
    context.ownTarget = &target;
    FsmActionList actions;
    BuildActionList(&actions, &fsm, &context);
    MotionRequest request;
    const RwInt32 states = fsm.GetStateCount() < 16 ? fsm.GetStateCount() : 16;
    for (RwInt32 i = 0; i < states; ++i)
    {
        runner.EnterState(fsm.GetState(i)->GetId());
        for (int frame = 0; frame < 8; ++frame)
        {
            runner.Step(&target);
            actions.Update(runner.GetState(), &request);
            request.Clear();
        }
    }
    actions.ExitCurrent(0, &request);
    return 0;
}
