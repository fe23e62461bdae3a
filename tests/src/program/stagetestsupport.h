// What the stage state's suites share: a folder with the data set's start-up
// files and packs plus a stage pack (key 040101) the test lays out, the
// program's parts installed and the framework started headless on it, and
// the engine's live objects counted.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "engine/world/rplight.h"
#include "platform/win32/winuser.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/GameState.h"
#include "src/framework/GameStates.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/player/mainchar.h"
#include "src/program/program.h"
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "src/stage/StageModule.h"
#include "tests/support/buildpaths.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/datasetpacks.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/stagefiles.h"
#include "tools/databuilder/worldfile.h"
#include "tests/support/datasetcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace stagetest
{
namespace fs = std::filesystem;

// Where a world point shows on a frame of width x height through the main
// camera; false when there is no camera or the point does not lie before it.
inline bool projectToFrame(const RwV3d& p, int width, int height, int& x, int& y)
{
    RwCamera* camera = GetFramework() != nullptr ? GetFramework()->mainCamera : nullptr;
    if (camera == nullptr) return false;
    const RwMatrix* eye = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
    const RwV3d d{p.x - eye->pos.x, p.y - eye->pos.y, p.z - eye->pos.z};
    const RwReal depth = RwV3dDotProduct(&d, &eye->at);
    if (depth <= 0.0f) return false;
    const RwReal u =
        0.5f - 0.5f * RwV3dDotProduct(&d, &eye->right) / (depth * camera->viewWindow.x);
    const RwReal v = 0.5f - 0.5f * RwV3dDotProduct(&d, &eye->up) / (depth * camera->viewWindow.y);
    x = static_cast<int>(u * static_cast<RwReal>(width));
    y = static_cast<int>(v * static_cast<RwReal>(height));
    return true;
}

// The same for a check that needs the point on the frame.
template <typename Frame> void screenPoint(const RwV3d& p, const Frame& frame, int& x, int& y)
{
    ASSERT_TRUE(projectToFrame(p, frame.width, frame.height, x, y))
        << "no camera, or the point lies behind it";
}

// The lines of a file that begin with prefix (every line when it is empty):
// a pack trace's object reads, or a golden trace.
inline std::vector<std::string> linesOf(const fs::path& file, const char* prefix = "")
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// A golden trace of tests/tools/fixtures, line by line.
inline std::vector<std::string> fixtureLines(const std::string& name)
{
    return linesOf(fs::path(buildpaths::toolsFixtures) / name);
}
using databuilder::Bytes;

inline std::string& debugText()
{
    static std::string text;
    return text;
}

// The debug lines in which the game says that something it asked for is not
// in the data (an effect, a projectile's model or the mortar's marker, a
// sound or sound list, the music, a frame of a model, a car the boss has to
// have free, a clip table's refused line), each once, in the order they first came.
inline std::vector<std::string> askedForAndMissing(const std::string& text)
{
    static const char* const complaints[] = {
        "Can't find the requested SpecEff",
        "Projectile model",
        "Projectile marker texture",
        "Projectile clip table",
        "could not be made",
        "No projectile class",
        "cannot be read",
        "Can't find sound",
        "Can't get sound handle",
        "cannot be streamed",
        "has no frame",
        "not found in PutOnTrack",
        "clip table:",
    };
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        for (const char* c : complaints)
            if (line.find(c) != std::string::npos &&
                std::find(lines.begin(), lines.end(), line) == lines.end())
                lines.push_back(line);
    }
    return lines;
}

// A failure for each line in which the game said that something it asked
// for is missing, but those holding one of `except`.
inline void expectNothingAskedForIsMissing(const std::string& text,
                                           std::initializer_list<const char*> except = {})
{
    for (const std::string& line : askedForAndMissing(text))
        if (std::none_of(except.begin(), except.end(),
                         [&](const char* e) { return line.find(e) != std::string::npos; }))
            ADD_FAILURE() << line;
}

// What the test lays into the stage pack.
struct StagePack
{
    std::string description;
    StageData data;
    StageEventTable events;
    // Placeholders before the worlds: the projectiles' preload.
    int objectsBeforeWorlds = 24;
    int worlds = 2;
    // Placeholders after the worlds (items, cameras, objects, spare).
    int objectsAfterWorlds = 40;
};

// A 200 x 200 floor at y = 0, pre-lit red, untextured: one sector.
inline Bytes floorWorld(std::string& error)
{
    databuilder::WorldDescription world;
    world.flags = rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT;
    world.box = {{100, 10, 100}, {-100, -10, -100}};
    world.materials.push_back({{255, 255, 255, 255}, ""});
    databuilder::WorldSectorData sector;
    const RwV3d up{0, 1, 0};
    sector.addQuad({-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}, up, 0,
                   {200, 40, 40, 255});
    sector.normals.clear();
    sector.texCoords.clear();
    world.sectors.push_back(sector);
    world.nodes.push_back({});
    return databuilder::WriteWorld(world, error);
}

// The stage 1 that the data builder's samples make: the description, the
// stage data and its events.
inline StagePack SampleStagePack()
{
    StagePack pack;
    pack.description = databuilder::SampleStageDescription(1);
    pack.data = databuilder::SampleStageData();
    pack.events = databuilder::SampleStageEvents();
    return pack;
}

class StageProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        databuilder::StopSharedEngine();
        saved_ = fs::current_path();
        folder_ = fs::temp_directory_path() /
                  ("pomel_stage_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
        std::string error;
        ASSERT_TRUE(testsupport::WriteCachedDataSetSteps(
            {"fonts and texts", "front-end road files"}, folder_, error))
            << error;
        debugText().clear();
        SetDebugOutputHook([](const char* text) { debugText() += text; });
        // One seed for every run, so that a stage run replays as it was.
        SetRandomSeedSource([]() -> unsigned { return 5489u; });
    }

    void TearDown() override
    {
        stop();
        SetRandomSeedSource(nullptr);
        SetDebugOutputHook(nullptr);
        databuilder::StopSharedEngine();
        fs::current_path(saved_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // The data set's packs and the stage pack, written into the folder.
    void writePacks(const StagePack& stage)
    {
        std::string error;
        const DataSetPackFiles& shared = dataSetPackFiles(error);
        ASSERT_TRUE(error.empty()) << error;
        // Each data-set pack has a file of its own; the tests only read them.
        for (std::size_t i = 0; i < shared.records.size(); ++i)
        {
            const std::string name = "V" + std::to_string(i) + ".OSK";
            std::error_code ec;
            fs::remove(folder_ / name, ec);
            fs::create_hard_link(shared.folder / name, folder_ / name, ec);
            if (ec) fs::copy_file(shared.folder / name, folder_ / name, ec);
            ASSERT_FALSE(ec) << "cannot place " << name << ": " << ec.message();
        }
        ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
        databuilder::PackContents pack;
        pack.key = 40101; // the test's stage 1 stands in for the data set's
        pack.packNumber = static_cast<std::uint32_t>(shared.records.size());
        for (int i = 0; i < stage.objectsBeforeWorlds; ++i)
            databuilder::AppendPlaceholder(pack.objectStream);
        const Bytes world = floorWorld(error);
        ASSERT_FALSE(world.empty()) << error;
        for (int i = 0; i < stage.worlds; ++i)
            pack.objectStream.insert(pack.objectStream.end(), world.begin(), world.end());
        for (int i = 0; i < stage.objectsAfterWorlds; ++i)
            databuilder::AppendPlaceholder(pack.objectStream);
        pack.files.push_back(
            {"LevelData\\stage01.txt", Bytes(stage.description.begin(), stage.description.end())});
        pack.files.push_back({"LevelData\\s01.stg", stage.data.Write()});
        pack.files.push_back({"LevelData\\s01.evt", stage.events.Write()});
        std::vector<::PackRecord> records = shared.records;
        Bytes file;
        records.emplace_back();
        ASSERT_TRUE(databuilder::AppendPack(file, pack, records.back(), error)) << error;
        ASSERT_TRUE(databuilder::WriteFileBytes(
            folder_ / ("V" + std::to_string(pack.packNumber) + ".OSK"), file, error))
            << error;
        ASSERT_TRUE(databuilder::WriteFileBytes(folder_ / "HEADER.OSK",
                                                databuilder::PackIndexBytes(records), error))
            << error;
        databuilder::StopSharedEngine();
    }

    // The data set's packs but its stage 1, numbered from 0, one file each:
    // written once per process (building and writing them is most of a
    // set-up's time under the sanitizers) and removed at its end.
    struct DataSetPackFiles
    {
        fs::path folder;
        std::vector<::PackRecord> records;
        ~DataSetPackFiles()
        {
            std::error_code ec;
            if (!folder.empty()) fs::remove_all(folder, ec);
        }
    };
    static const DataSetPackFiles& dataSetPackFiles(std::string& error)
    {
        static DataSetPackFiles shared;
        if (!shared.records.empty()) return shared;
        if (databuilder::SharedEngine(error) == nullptr) return shared;
        std::vector<databuilder::PackContents> packs;
        if (!databuilder::CollectDataSetPacks(packs, error)) return shared;
        databuilder::StopSharedEngine();
        std::erase_if(packs, [](const databuilder::PackContents& p) { return p.key == 40101; });
        const fs::path folder =
            fs::temp_directory_path() / ("pomel_stagepacks_" + std::to_string(::getpid()));
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::create_directories(folder, ec);
        std::vector<::PackRecord> records(packs.size());
        for (std::size_t i = 0; i < packs.size(); ++i)
        {
            packs[i].packNumber = static_cast<std::uint32_t>(i);
            Bytes file;
            if (!databuilder::AppendPack(file, packs[i], records[i], error) ||
                !databuilder::WriteFileBytes(folder / ("V" + std::to_string(i) + ".OSK"), file,
                                             error))
            {
                fs::remove_all(folder, ec);
                return shared;
            }
        }
        shared.folder = folder;
        shared.records = std::move(records);
        return shared;
    }

    // The data builder's whole data set (its stages included) in the folder.
    void writeDataSet()
    {
        std::string error;
        ASSERT_TRUE(testsupport::WriteCachedDataSet(folder_, error)) << error;
        databuilder::StopSharedEngine();
    }

    // Frames until the stage state has loaded (its pack closed, the loading
    // overlay gone) or `limit` frames passed; true when it has.
    bool framesUntilStageRuns(int limit = 600)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (stageState() != nullptr && GetStageWorld() != nullptr &&
                !VpkReader::Instance().IsBegun() && GetCurrentSubState() == nullptr)
                return true;
            frames();
        }
        return false;
    }

    // Frames until the stage state has loaded, and loaded whole: a fatal
    // failure when it does not load in time or misses something it needs.
    void untilLoadedWhole()
    {
        ASSERT_TRUE(framesUntilStageRuns()) << debugText();
        ASSERT_FALSE(stageState()->IsBroken()) << stageState()->GetMissing() << "\n" << debugText();
    }

    // The stage entered as the stage select enters it: the program started,
    // `choose` given its turn at the flow data (the character, the partner,
    // what the menus before the stage would have set), the stage number put
    // in the flow data and the stage state asked for, then loaded whole.
    void enterFromTheFlowData(std::int32_t stage, const std::function<void()>& choose = {})
    {
        ASSERT_NO_FATAL_FAILURE(start());
        if (choose) choose();
        goTo(StateId::Stage, stage);
        ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    }

    // The program's parts and the framework, headless, without sound.
    void start()
    {
        InstallGameParts(nullptr);
        bool started = false;
        framework_ = StartFramework("nosound", started);
        ASSERT_TRUE(started) << GetStartupError();
        GetGameFlowData()->selectedCharacter = 1;
    }

    void stop()
    {
        if (framework_ == nullptr) return;
        EndFramework(framework_);
        framework_ = nullptr;
        // The window layer keeps the program's window until it is shut down;
        // a test that starts the program again must not leave one behind.
        win32::shutdownWindows();
        RemoveGameParts();
        if (VpkReader::Instance().IsBegun()) EndPack();
        ClosePackFiles();
    }

    // n frames of a sixtieth of a second.
    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            GetSceneSwitcher()->Frame(1.0f / 60.0f);
    }

    void goTo(std::int32_t state, std::int32_t stageNumber = 1)
    {
        GetGameFlowData()->stageNumber = stageNumber;
        GetSceneSwitcher()->RequestState(state);
        frames();
    }

    stage::StageModule* stageState()
    {
        return dynamic_cast<stage::StageModule*>(GetCurrentGameState());
    }

    static int live(RwFreeList* list)
    {
        int count = 0;
        RwFreeListForAllUsed(
            list, [](void*, void* data) { ++*static_cast<int*>(data); }, &count);
        return count;
    }

    // Clumps and atomics, lights, frames and cameras alive.
    static std::array<int, 4> liveObjects()
    {
        auto* clumps =
            rwEnginePluginData<RwClumpGlobals>(RwEngineGetPluginOffset(rwID_CLUMPMODULE));
        auto* lights =
            rwEnginePluginData<RwLightGlobals>(RwEngineGetPluginOffset(rwID_LIGHTMODULE));
        return {
            live(clumps->clumpFreeList) + live(clumps->atomicFreeList), live(lights->lightFreeList),
            live(rwEnginePluginData<RwFrameGlobals>(RwEngineGetPluginOffset(rwID_FRAMEMODULE))
                     ->frameFreeList),
            live(&rwEnginePluginData<RwCameraGlobals>(RwEngineGetPluginOffset(rwID_CAMERAMODULE))
                      ->cameraFreeList)};
    }

    fs::path saved_;
    fs::path folder_;
    Framework* framework_ = nullptr;
    static inline int counter_ = 0;
};

// A run on the data builder's whole data set with the pack reads traced, so
// that a stage's load can be held against its golden trace.
class TracedStageProgram : public StageProgram
{
protected:
    // One frame as the program runs it: the pads read, then the states.
    void step()
    {
        framework_->PollPad();
        frames();
    }

    // Where the stage's player stands; far below the floor when there is none.
    static RwV3d playerAt()
    {
        StageWorld* world = GetStageWorld();
        MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
        const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
        return at != nullptr ? *at : RwV3d{0, -1000, 0};
    }

    void SetUp() override
    {
        StageProgram::SetUp();
        writeDataSet();
        trace_ = folder_ / "pack_trace.txt";
        traceFile_ = std::fopen(trace_.c_str(), "w");
        ASSERT_NE(traceFile_, nullptr);
        SetPackTraceFile(traceFile_);
    }

    void TearDown() override
    {
        stop();
        SetPackTraceFile(nullptr);
        if (traceFile_ != nullptr) std::fclose(traceFile_);
        traceFile_ = nullptr;
        StageProgram::TearDown();
    }

    // The traced lines so far that start with `prefix`.
    std::vector<std::string> tracedLines(const char* prefix)
    {
        std::fflush(traceFile_);
        return linesOf(trace_, prefix);
    }

    // The load's object reads against the golden trace, read by read ("4
    // object " is the stage state's pack, "3 object " the home stage's).
    void expectGoldenTrace(const std::string& fixture, const char* prefix = "4 object ")
    {
        const std::vector<std::string> loaded = tracedLines(prefix);
        const std::vector<std::string> golden = fixtureLines(fixture);
        ASSERT_FALSE(golden.empty()) << fixture;
        EXPECT_EQ(loaded.size(), golden.size()) << fixture;
        for (std::size_t i = 0; i < std::min(loaded.size(), golden.size()); ++i)
            EXPECT_EQ(loaded[i], golden[i]) << fixture << ", read " << i + 1;
    }

    fs::path trace_;
    std::FILE* traceFile_ = nullptr;
};

} // namespace stagetest
