// The load of each stage of the data set: from the new-game request (the
// character pack, then the stage's packs) to the stage's first running frame,
// one load an iteration, the title in between.
//
// A stage frame: the stage state's update and render of the data builder's
// benchmark stage (a floor of 100,352 triangles, 30 enemies, 11 boxes, 10
// coins, two particle effects) at the program's 640 x 480 on the software
// device, headless and without sound. The device draws with the threads
// POMEL_D3D8_THREADS gives (all cores when unset).
//
// The data set is written once into a temporary folder; the program's parts
// run on it from the new-game state, through the character pack and the
// stage load, until the stage runs. Each iteration is one frame of 1/60 s.
#include "platform/win32/winuser.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/GameState.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/SubStates.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/program/program.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stageone.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

constexpr std::int32_t kNewGameState = 7;
constexpr std::int32_t kStageState = 4;
constexpr std::int32_t kTitleState = 2;

// The stage runs: its state and world are there, the packs closed and the
// loading overlay gone.
bool stageRunning()
{
    return GetCurrentStateId() == kStageState && GetStageWorld() != nullptr &&
           !VpkReader::Instance().IsBegun() && GetCurrentSubState() == nullptr;
}

// The program on the benchmark stage, from writing the data to leaving.
class StageRun
{
public:
    using Writer = bool (*)(const fs::path&, std::string&);

    explicit StageRun(Writer write = databuilder::WriteBenchmarkStage, bool enterStage = true)
    {
        saved_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("pomel_stage_bench_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const bool written = write(folder_, error_);
        databuilder::StopSharedEngine();
        if (!written) return;
        fs::current_path(folder_);
        InstallGameParts(nullptr);
        bool started = false;
        framework_ = StartFramework("nosound", started);
        if (!started)
        {
            error_ = "the program did not start";
            return;
        }
        GetGameFlowData()->selectedCharacter = 1;
        if (!enterStage) return;
        GetGameFlowData()->stageNumber = 1;
        GetSceneSwitcher()->RequestState(kNewGameState);
        // The new game loads the character pack, then the stage; the load
        // is over when the pack is closed and the loading overlay gone. A
        // second more lets the player appear and land.
        int settled = 0;
        for (int frame = 0; frame < 20000 && settled < 60; ++frame)
        {
            GetSceneSwitcher()->Frame(1.0f / 60.0f);
            settled = stageRunning() ? settled + 1 : 0;
        }
        if (settled < 60) error_ = "the benchmark stage did not load";
    }

    ~StageRun()
    {
        if (framework_ != nullptr)
        {
            EndFramework(framework_);
            win32::shutdownWindows();
        }
        RemoveGameParts();
        if (VpkReader::Instance().IsBegun()) EndPack();
        ClosePackFiles();
        fs::current_path(saved_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    const std::string& error() const { return error_; }

private:
    fs::path saved_;
    fs::path folder_;
    Framework* framework_ = nullptr;
    std::string error_;
};

void stageFrame(benchmark::State& state)
{
    StageRun run;
    if (!run.error().empty())
    {
        state.SkipWithError(run.error().c_str());
        return;
    }
    for (auto _ : state)
        GetSceneSwitcher()->Frame(1.0f / 60.0f);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(stageFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void stageLoad(benchmark::State& state)
{
    StageRun run(databuilder::WriteDataSet, false);
    if (!run.error().empty())
    {
        state.SkipWithError(run.error().c_str());
        return;
    }
    const auto stage = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state)
    {
        GetGameFlowData()->stageNumber = stage;
        GetSceneSwitcher()->RequestState(kNewGameState);
        int frames = 0;
        while (!stageRunning() && ++frames < 20000)
            GetSceneSwitcher()->Frame(1.0f / 60.0f);
        state.PauseTiming();
        if (frames >= 20000)
        {
            state.SkipWithError("the stage did not load");
            break;
        }
        GetSceneSwitcher()->RequestState(kTitleState);
        for (int i = 0; i < 3; ++i)
            GetSceneSwitcher()->Frame(1.0f / 60.0f);
        state.ResumeTiming();
    }
}
// The stages the data set holds.
BENCHMARK(stageLoad)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
