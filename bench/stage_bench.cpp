// The load of each stage of the data set: from the request the stage select's
// Enter makes (the stage state, or the home-stage state for stage 0) through
// the stage's packs to its first running frame, one load an iteration, the
// title in between.
//
// A stage frame: the stage state's update and render at the program's
// 640 x 480 on the software device, headless and without sound: `stageFrame`
// on the data builder's benchmark stage (a floor of 100,352 triangles, 30
// enemies, 11 boxes, 10 coins, two particle effects), `stageFrame/N` on
// stage N of the data set. The device draws with the threads
// POMEL_D3D8_THREADS gives (all cores when unset). Each iteration is one frame
// of 1/60 s. The stage frames also report the process's resident memory at
// its peak from the program's start on (`peakMB`; run one stage alone with
// --benchmark_filter for its own figure: memory the allocator keeps from an
// earlier benchmark counts too) and after the frames (`residentMB`).
//
// `stageWithout/PIECE/N` runs the same frames of stage N (or of the benchmark
// stage, N = "bench") with one piece of content taken away through the
// engine's and the game's public settings, to tell what each piece costs:
// `none` takes nothing away (the figure to compare with: the same frames with
// the same walk of the atomics between them), `figures` draws no skinned
// model, `skin` draws the skinned models in their bind pose (no blending of
// bones), `matfx` draws every model and world sector without its material
// effects, `shadows` gives every projected shadow's caster no size (it is not
// projected: no walk of the receivers' triangles, no pixels; its ground is
// still looked for), `sky` draws no sky, clouds or sun, `particles` draws no
// particle emitter, `hud` hides the stage's HUD and `all` takes every
// one of these away. What the game updates is left alone but for the shadows'
// casters and the HUD's flag; the settings are applied between frames, with
// the clock paused. `stageMixed/N` runs all of them side by side in one run of
// the stage, a few frames each in turn (see framesMixed): the steadier
// comparison on a machine shared with other work. With
// POMEL_STAGE_BENCH_PICTURES naming a folder, each `stageWithout` writes its
// last frame there as PIECE-N.png, to see what was taken.
//
// The data set is written once into a temporary folder and the benchmark
// stage into another, by the data builder program in a process of its own
// (as run.sh writes the data set), so that the builder's memory is not
// counted as the program's; each benchmark starts the program's parts on one
// of them and ends them again.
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
#include "src/common/effectservices.h"
#include "src/effects/ShadowManager.h"
#include "src/stage/StageSky.h"
#include "src/stage/StageWorld.h"
#include "src/ui/UIManager.h"

#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8device.h"
#include "platform/d3d8/d3d8diag.h"
#include "engine/core/rwmemory.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpmatfxd3d8.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpworld.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr std::int32_t kHomeStageState = 3;
constexpr std::int32_t kStageState = 4;
constexpr std::int32_t kTitleState = 2;
constexpr int kStages = 17;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kFrameLimit = 20000;

// What the data builder writes: the data set, or (with "--bench-stage") the
// data set with the benchmark stage in stage 1's place.
using Writer = const char*;
constexpr Writer kDataSet = "";
constexpr Writer kBenchmarkStage = "--bench-stage";

// Runs the data builder program into folder; false with the reason when it
// cannot be started or fails.
bool runDataBuilder(Writer option, const fs::path& folder, std::string& error)
{
    const std::string program = POMEL_DATABUILDER;
    std::vector<std::string> words{program};
    if (*option != '\0') words.emplace_back(option);
    words.push_back(folder.string());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its report of what it wrote would only clutter the benchmark's table.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        error = "cannot start " + program + ": " + std::strerror(spawned);
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
        {
            error = "lost the data builder: " + std::string(std::strerror(errno));
            return false;
        }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        error = "the data builder failed (" + program + ")";
        return false;
    }
    return true;
}

// A data folder written once per writer for the whole run, removed at exit.
class DataFolders
{
public:
    static const fs::path& folder(Writer write, std::string& error)
    {
        static DataFolders folders;
        auto found = folders.written_.find(write);
        if (found != folders.written_.end()) return found->second;
        const fs::path folder =
            fs::temp_directory_path() / ("pomel_stage_bench_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(folders.written_.size()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (!runDataBuilder(write, folder, error))
        {
            fs::remove_all(folder);
            static const fs::path none;
            return none;
        }
        return folders.written_.emplace(write, folder).first->second;
    }

    ~DataFolders()
    {
        std::error_code ec;
        for (const auto& [write, folder] : written_)
            fs::remove_all(folder, ec);
    }

private:
    std::map<Writer, fs::path> written_;
};

// The state a stage number runs in.
std::int32_t stateOf(std::int32_t stage)
{
    return stage == 0 ? kHomeStageState : kStageState;
}

// The stage runs: its state and world are there, the packs closed and the
// loading overlay gone.
bool stageRunning(std::int32_t stage)
{
    return GetCurrentStateId() == stateOf(stage) && GetStageWorld() != nullptr &&
           !VpkReader::Instance().IsBegun() && GetCurrentSubState() == nullptr;
}

// Requests the stage as the stage select does and runs frames until it runs;
// false when it does not within the limit.
bool loadStage(std::int32_t stage)
{
    GetGameFlowData()->stageNumber = stage;
    GetSceneSwitcher()->RequestState(stateOf(stage));
    for (int frame = 0; frame < kFrameLimit; ++frame)
    {
        GetSceneSwitcher()->Frame(kFrameTime);
        if (stageRunning(stage)) return true;
    }
    return false;
}

// The resident memory's peak back to the present size, so that the next
// reading of the peak covers what ran since (0: the kernel refused).
bool resetPeakResident()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

// A figure of /proc/self/status in megabytes ("VmHWM" the peak, "VmRSS" the
// present), or -1.
double residentMb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atof(line.c_str() + key.size()) / 1024.0;
    return -1.0;
}

// The page faults of the process so far that needed no reading.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The program's parts started headless on a data folder, ended again.
class ProgramRun
{
public:
    explicit ProgramRun(Writer write)
    {
        saved_ = fs::current_path();
        const fs::path& folder = DataFolders::folder(write, error_);
        if (folder.empty())
        {
            if (error_.empty()) error_ = "the data could not be written";
            return;
        }
        fs::current_path(folder);
        // The peak from here on is this program run's, not an earlier one's.
        resetPeakResident();
        InstallGameParts(nullptr);
        bool started = false;
        framework_ = StartFramework("nosound", started);
        if (!started)
        {
            error_ = "the program did not start";
            return;
        }
        GetGameFlowData()->selectedCharacter = 1;
    }

    ~ProgramRun()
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
    }

    // Loads the stage and lets it run a second more (the player appears and
    // lands); false with the reason when it does not load.
    bool enter(std::int32_t stage)
    {
        if (!error_.empty()) return false;
        if (!loadStage(stage))
        {
            error_ = "stage " + std::to_string(stage) + " did not load";
            return false;
        }
        for (int frame = 0; frame < 60; ++frame)
            GetSceneSwitcher()->Frame(kFrameTime);
        return true;
    }

    const std::string& error() const { return error_; }

private:
    fs::path saved_;
    Framework* framework_ = nullptr;
    std::string error_;
};

void frames(benchmark::State& state, ProgramRun& run, std::int32_t stage)
{
    if (!run.enter(stage))
    {
        state.SkipWithError(run.error().c_str());
        return;
    }
    const long faultsBefore = minorFaults();
    for (auto _ : state)
        GetSceneSwitcher()->Frame(kFrameTime);
    const long faults = minorFaults() - faultsBefore;
    if (GetCurrentStateId() != stateOf(stage))
        state.SkipWithError("the stage ended while it was measured");
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Pages the frames touched afresh: memory freed to the system and taken
    // again every frame shows here.
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    state.counters["peakMB"] = residentMb("VmHWM");
    state.counters["residentMB"] = residentMb("VmRSS");
}

void stageFrame(benchmark::State& state)
{
    ProgramRun run(kBenchmarkStage);
    frames(state, run, 1);
}
BENCHMARK(stageFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void stageFrameOfDataSet(benchmark::State& state)
{
    ProgramRun run(kDataSet);
    frames(state, run, static_cast<std::int32_t>(state.range(0)));
}
// A fixed number of frames (about 17 s of game time): the stages' enemies and
// bosses win against a player who stands still, sooner than a timed run of
// fast frames ends.
BENCHMARK(stageFrameOfDataSet)
    ->Name("stageFrame")
    ->DenseRange(0, kStages - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1000);

void stageLoad(benchmark::State& state)
{
    ProgramRun run(kDataSet);
    if (!run.error().empty())
    {
        state.SkipWithError(run.error().c_str());
        return;
    }
    const auto stage = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state)
    {
        const bool loaded = loadStage(stage);
        state.PauseTiming();
        if (!loaded)
        {
            state.SkipWithError("the stage did not load");
            break;
        }
        GetSceneSwitcher()->RequestState(kTitleState);
        for (int i = 0; i < 3; ++i)
            GetSceneSwitcher()->Frame(kFrameTime);
        state.ResumeTiming();
    }
}
BENCHMARK(stageLoad)
    ->DenseRange(0, kStages - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// A piece of content a frame can be measured without.
enum class Piece
{
    None,
    Figures,
    Skin,
    MaterialEffects,
    Shadows,
    Sky,
    Particles,
    Hud,
    All
};

struct PieceName
{
    Piece piece;
    const char* name;
};
constexpr PieceName kPieces[] = {
    {Piece::None, "none"},
    {Piece::Figures, "figures"},
    {Piece::Skin, "skin"},
    {Piece::MaterialEffects, "matfx"},
    {Piece::Shadows, "shadows"},
    {Piece::Sky, "sky"},
    {Piece::Particles, "particles"},
    {Piece::Hud, "hud"},
    {Piece::All, "all"},
};

// What the frames are measured without; the render wrapper reads it.
Piece without = Piece::None;

bool takesAway(Piece piece)
{
    return without == piece || without == Piece::All;
}

bool skinned(const RwAtomic* atomic)
{
    return RwGeometryGetSkin(RwAtomicGetGeometry(atomic)) != nullptr;
}

bool skyAtomic(const RwAtomic* atomic)
{
    const auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld());
    if (world == nullptr || world->sky == nullptr) return false;
    const RwClump* clump = RwAtomicGetClump(atomic);
    return clump != nullptr && (clump == world->sky->GetSky() || clump == world->sky->GetCloud() ||
                                clump == world->sky->GetSun());
}

// Each wrapped atomic's own render callbacks, the latest last: a game hook
// set over the wrapper since the last walk may chain to the wrapper again, and
// the nested call then goes on with the callback before that hook.
std::unordered_map<RwAtomic*, std::vector<RwAtomicCallBackRender>> ownRender;
// The atomics whose wrapped draw is under way, outermost first.
std::vector<RwAtomic*> drawing;

// Draws the wrapper left out or changed, and world sectors drawn without
// their effects: that the piece was there to take.
long taken = 0;

// Draws the atomic through its own callback without the piece taken away.
RwAtomic* renderWithout(RwAtomic* atomic)
{
    const auto found = ownRender.find(atomic);
    if (found == ownRender.end() || found->second.empty()) return atomic;
    const std::vector<RwAtomicCallBackRender>& owns = found->second;
    const auto depth = static_cast<std::size_t>(std::count(drawing.begin(), drawing.end(), atomic));
    const RwAtomicCallBackRender own = owns[owns.size() - 1 - std::min(depth, owns.size() - 1)];
    if ((takesAway(Piece::Figures) && skinned(atomic)) ||
        (takesAway(Piece::Particles) && RwAtomicHasEmitters(atomic)) ||
        (takesAway(Piece::Sky) && skyAtomic(atomic)))
    {
        ++taken;
        return atomic;
    }
    RwHierarchy* const hierarchy = RwAtomicGetSkinHierarchy(atomic);
    RwPipeline* const pipeline = RwAtomicGetPipeline(atomic);
    // Without its hierarchy the skin pipeline draws the bind pose.
    if (takesAway(Piece::Skin) && hierarchy != nullptr && skinned(atomic))
    {
        RwAtomicSetSkinHierarchy(atomic, nullptr);
        ++taken;
    }
    if (takesAway(Piece::MaterialEffects) && RwAtomicGetMaterialEffectsEnabled(atomic))
    {
        if (RwSkinAtomicGetType(atomic) == rwSKINTYPEMATFX)
            RwSkinAtomicSetType(atomic, rwSKINTYPEGENERIC);
        else if (pipeline == RwMaterialEffectsGetPipeline(1))
            RwAtomicSetPipeline(atomic, nullptr);
        ++taken;
    }
    drawing.push_back(atomic);
    RwAtomic* const drawn = own(atomic);
    drawing.pop_back();
    RwAtomicSetSkinHierarchy(atomic, hierarchy);
    RwAtomicSetPipeline(atomic, pipeline);
    return drawn;
}

void wrapRender(void* entry, void*)
{
    auto* atomic = static_cast<RwAtomic*>(entry);
    const RwAtomicCallBackRender own = RwAtomicGetRenderCallBack(atomic);
    // An atomic made since the last walk, made again in a freed one's place,
    // or hooked by the game since has a callback of its own.
    if (own != nullptr && own != renderWithout)
    {
        ownRender[atomic].push_back(own);
        RwAtomicSetRenderCallBack(atomic, renderWithout);
    }
}

// What the settings changed, to be given back when the piece returns.
struct Changed
{
    std::vector<std::pair<RwWorldSector*, RwPipeline*>> sectors;
    // The caster's record and position (its key), and its radius.
    std::vector<std::tuple<const ShadowCaster*, const RwV3d*, RwReal>> casters;
    bool hudHidden = false;
    RwInt32 hudShown = 0;
};
Changed changed;

RwWorldSector* sectorWithoutEffects(RwWorldSector* sector, void*)
{
    if (sector->pipeline != nullptr && sector->pipeline == RwMaterialEffectsGetPipeline(2))
    {
        changed.sectors.emplace_back(sector, sector->pipeline);
        sector->pipeline = nullptr;
        ++taken;
    }
    return sector;
}

// Applies the piece's settings before a frame: wraps the atomics made since
// the last call and takes away what the game added since.
void takeAway()
{
    const RwInt32 offset = RwEngineGetPluginOffset(rwID_CLUMPMODULE);
    if (offset >= 0)
        if (RwFreeList* atomics = rwEnginePluginData<RwClumpGlobals>(offset)->atomicFreeList)
            RwFreeListForAllUsed(atomics, wrapRender, nullptr);
    auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld());
    if (takesAway(Piece::MaterialEffects) && world != nullptr && world->world != nullptr)
        RwWorldForAllSectors(world->world, sectorWithoutEffects, nullptr);
    if (takesAway(Piece::Shadows))
        if (auto* shadows = dynamic_cast<effects::ShadowManager*>(GetShadowManager()))
            // A caster of no size is not projected: no walk of the receivers'
            // triangles, no pixels. Its ground is still looked for.
            for (RwInt32 i = 0; i < shadows->GetCasterCount(); ++i)
            {
                auto* caster = const_cast<ShadowCaster*>(shadows->GetCaster(i));
                if (caster->radius == 0.0f) continue;
                changed.casters.emplace_back(caster, caster->position, caster->radius);
                caster->radius = 0.0f;
                ++taken;
            }
    if (takesAway(Piece::Hud))
        if (UIManager* ui = GetUIManager(); ui != nullptr && ui->IsHudShown() != 0)
        {
            changed.hudHidden = true;
            changed.hudShown = ui->IsHudShown();
            ui->SetHudShown(0);
            ++taken;
        }
}

// Gives back what takeAway changed. A caster the game removed since is
// gone from the list, and a record made again at the same place for another
// position is not touched.
void giveBack()
{
    for (const auto& [sector, pipeline] : changed.sectors)
        sector->pipeline = pipeline;
    if (auto* shadows = dynamic_cast<effects::ShadowManager*>(GetShadowManager()))
        for (RwInt32 i = 0; i < shadows->GetCasterCount(); ++i)
        {
            const ShadowCaster* caster = shadows->GetCaster(i);
            for (const auto& [record, position, radius] : changed.casters)
                if (record == caster && position == caster->position && caster->radius == 0.0f)
                    const_cast<ShadowCaster*>(caster)->radius = radius;
        }
    if (changed.hudHidden)
        if (UIManager* ui = GetUIManager(); ui != nullptr && ui->IsHudShown() == 0)
            ui->SetHudShown(changed.hudShown);
    changed = Changed{};
}

const char* nameOf(Piece piece)
{
    for (const PieceName& p : kPieces)
        if (p.piece == piece) return p.name;
    return "?";
}

// The last presented frame into the pictures' folder, when one is named.
void writePicture(Piece piece, const std::string& stage)
{
    const char* folder = std::getenv("POMEL_STAGE_BENCH_PICTURES");
    if (folder == nullptr || *folder == '\0' || RwD3D8Device.device == nullptr) return;
    if (const d3d8::Frame* frame = d3d8::lastFrame(RwD3D8Device.device))
        d3d8::writePng(
            *frame,
            (fs::path(folder) / (std::string(nameOf(piece)) + "-" + stage + ".png")).string());
}

void framesWithout(benchmark::State& state, Writer write, std::int32_t stage, Piece piece)
{
    ProgramRun run(write);
    if (!run.enter(stage))
    {
        state.SkipWithError(run.error().c_str());
        return;
    }
    without = piece;
    ownRender.clear();
    drawing.clear();
    changed = Changed{};
    taken = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        takeAway();
        state.ResumeTiming();
        GetSceneSwitcher()->Frame(kFrameTime);
    }
    writePicture(piece, write == kBenchmarkStage ? "bench" : std::to_string(stage));
    without = Piece::None;
    ownRender.clear();
    if (GetCurrentStateId() != stateOf(stage))
        state.SkipWithError("the stage ended while it was measured");
    // Draws (and casters, sectors, HUD showings) taken away a frame: zero
    // when the stage has none of the piece.
    state.counters["taken"] =
        benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kAvgIterations);
    state.counters["peakMB"] = residentMb("VmHWM");
}

// The pieces side by side in one run of the stage: windows of a few frames
// each, every piece in turn (the order turned by one each round so that no
// piece always follows the same one), each frame timed alone. What the
// machine's other work costs a while falls on every piece alike, and each
// piece's frames come from the whole stretch of the stage. Reports each
// piece's mean frame in milliseconds (`none` the stage as it is) and the frames
// each piece ran.
constexpr int kMixRounds = 10;
constexpr int kMixWindow = 10;

void framesMixed(benchmark::State& state, Writer write, std::int32_t stage)
{
    ProgramRun run(write);
    if (!run.enter(stage))
    {
        state.SkipWithError(run.error().c_str());
        return;
    }
    constexpr std::size_t kCount = std::size(kPieces);
    std::vector<double> total(kCount, 0.0);
    std::vector<int> count(kCount, 0);
    for (auto _ : state)
    {
        ownRender.clear();
        drawing.clear();
        for (int round = 0; round < kMixRounds; ++round)
            for (std::size_t k = 0; k < kCount; ++k)
            {
                const std::size_t index = (k + static_cast<std::size_t>(round)) % kCount;
                without = kPieces[index].piece;
                for (int frame = 0; frame < kMixWindow; ++frame)
                {
                    takeAway();
                    const auto start = std::chrono::steady_clock::now();
                    GetSceneSwitcher()->Frame(kFrameTime);
                    const auto end = std::chrono::steady_clock::now();
                    total[index] += std::chrono::duration<double, std::milli>(end - start).count();
                    ++count[index];
                }
                giveBack();
            }
        without = Piece::None;
    }
    if (GetCurrentStateId() != stateOf(stage))
        state.SkipWithError("the stage ended while it was measured");
    for (std::size_t k = 0; k < kCount; ++k)
        state.counters[kPieces[k].name] = count[k] > 0 ? total[k] / count[k] : 0.0;
    state.counters["frames"] = static_cast<double>(count[0]);
}

// Registered at start-up, stage by stage, so that a stage's pieces run side
// by side.
const bool withoutRegistered = []
{
    const auto add = [](const std::string& name, Writer write, std::int32_t stage, Piece piece)
    {
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state)
                                     { framesWithout(state, write, stage, piece); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1000);
    };
    const auto mixed = [](const std::string& name, Writer write, std::int32_t stage)
    {
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state)
                                     { framesMixed(state, write, stage); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    };
    mixed("stageMixed/bench", kBenchmarkStage, 1);
    for (std::int32_t stage = 0; stage < kStages; ++stage)
        mixed("stageMixed/" + std::to_string(stage), kDataSet, stage);
    for (const PieceName& p : kPieces)
        add(std::string("stageWithout/") + p.name + "/bench", kBenchmarkStage, 1, p.piece);
    for (std::int32_t stage = 0; stage < kStages; ++stage)
        for (const PieceName& p : kPieces)
            add(std::string("stageWithout/") + p.name + "/" + std::to_string(stage), kDataSet,
                stage, p.piece);
    return true;
}();

} // namespace
