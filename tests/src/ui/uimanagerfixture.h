// A UI manager on a started engine with recorders of its 2D draws, and
// doubles of everything it reaches: the sound and game-state hooks, the pad
// manager's edges and vibration, the stage world and its event manager, the
// framework's pad copy, the scene switcher and the current game state.
#pragma once

#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/GameState.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/framework.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/UIManager.h"
#include "src/ui/uiservices.h"
#include "tests/src/ui/uirecorder.h"
#include "tests/support/servicedoubles.h"

#include <string>
#include <vector>

// Named apart from the other suites' doubles of this test program.
namespace uimtest
{

struct RecordingServices : UIGameServices
{
    std::vector<std::int32_t> sounds;
    int pauses = 0;
    int resumes = 0;
    std::vector<int> paused;
    void PlaySE(std::int32_t sound) override { sounds.push_back(sound); }
    int IsStageFrozen() override { return 0; }
    void PauseSound() override { ++pauses; }
    void ResumeSound() override { ++resumes; }
    void SetGamePaused(int p) override { paused.push_back(p); }
    bool played(std::int32_t sound) const
    {
        for (std::int32_t s : sounds)
            if (s == sound) return true;
        return false;
    }
};

struct FakePads : PadServiceDouble
{
    std::uint32_t edges[kPadWordCount] = {};
    std::vector<int> cleared;
    int vibrationPauses = 0, vibrationResumes = 0, vibrationStops = 0;
    int Poll(PadRecord&) override { return 1; }
    std::uint32_t GetEdge(int w) override { return edges[w]; }
    void ClearEdge(int w) override
    {
        edges[w] = 0;
        cleared.push_back(w);
    }
    void PauseVibration() override { ++vibrationPauses; }
    void ResumeVibration() override { ++vibrationResumes; }
    void StopAllVibration() override { ++vibrationStops; }
};

struct FakeStage : StageWorldDouble
{
    RwInt32 stage = 5;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    RwInt32 GetStageNumber() override { return stage; }
};

struct FakeEvents : StageEventManagerDouble
{
    std::vector<RwInt32> queued;
    void QueueEvent(RwInt32, RwInt32 n) override { queued.push_back(n); }
};

// The current game state: one object for the whole run (the switcher keeps
// a pointer to it), its id set per test.
struct FakeState : GameState
{
    void* OpenPack() override { return nullptr; }
    void ClosePack() override {}
    void FreeTextures() override {}
    void Init() override {}
    void Term() override {}
    void Enter() override {}
    void Leave() override {}
    void Render() override {}
    int Update(float) override { return 1; }
    static FakeState& instance()
    {
        static FakeState state;
        return state;
    }
    static void makeCurrent(std::int32_t id)
    {
        static const GameStateFactory factory{
            [](std::int32_t) -> GameState* { return &instance(); }, [](GameState*) {},
            [](std::int32_t) -> SubState* { return nullptr; }, [](SubState*) {}};
        SetGameStateFactory(&factory);
        instance().id = id;
        CreateGameState(id);
    }
};

// 16-bit little-endian text with the byte-order mark.
inline std::vector<RwUInt8> wideFile(const std::u16string& text)
{
    std::vector<RwUInt8> bytes{0xFF, 0xFE};
    for (char16_t c : text)
    {
        bytes.push_back(static_cast<RwUInt8>(c & 0xFF));
        bytes.push_back(static_cast<RwUInt8>(c >> 8));
    }
    return bytes;
}

class UIManagerFixture : public UIRecorded
{
protected:
    RwUInt32 arenaSize() const override { return 1024 * 1024; }

    void SetUp() override
    {
        UIRecorded::SetUp();
        SetUIGameServices(&services);
        SetPadService(&pads);
        SetStageWorld(&stage);
        SetStageEventManager(&events);
        framework = new Framework;
        SetFramework(framework);
        switcher = new SceneSwitcher;
        SetSceneSwitcher(switcher);
        flow = new GameFlowData;
        SetGameFlowData(flow);
        FakeState::makeCurrent(4);
        // Stage 5's instruction table: a two-message conversation, an event
        // message, the prompt and a message of no window.
        const std::vector<RwUInt8> table = wideFile(u"5\r\n"
                                                    u"1,2,1,101\r\n"
                                                    u"10,50,AB\r\n"
                                                    u"2,0,1,105\r\n"
                                                    u"10,50,C\r\n"
                                                    u"3,0,1,440\r\n"
                                                    u"10,50,EVENT\r\n"
                                                    u"4,0,1,470\r\n"
                                                    u"10,50,GO?\r\n"
                                                    u"5,0,1,7\r\n"
                                                    u"10,50,X\r\n");
        // The same table for the home stage and stage 16.
        for (const char* name : {"IF_ENG/inp/s05.inp", "IF_ENG/inp/s00.inp", "IF_ENG/inp/s16.inp"})
            writeFile(name, table);
        ui.Init();
        SetUIManager(&ui);
    }

    void TearDown() override
    {
        ui.FreeScreenSet();
        ui.Free();
        SetUIManager(nullptr);
        SetGameFlowData(nullptr);
        delete flow;
        SetSceneSwitcher(nullptr);
        delete switcher;
        SetFramework(nullptr);
        delete framework;
        SetStageEventManager(nullptr);
        SetStageWorld(nullptr);
        SetPadService(nullptr);
        SetUIGameServices(nullptr);
        UIRecorded::TearDown();
    }

    // One frame: the pad as the framework copied it, then the manager.
    void frame(float dt, const PadRecord& pad = PadRecord{})
    {
        framework->padCopy = pad;
        ui.Update(dt);
    }

    static PadRecord press(int word, std::int32_t value = 1)
    {
        PadRecord pad{};
        pad.words[word] = value;
        return pad;
    }

    RecordingServices services;
    FakePads pads;
    FakeStage stage;
    FakeEvents events;
    Framework* framework = nullptr;
    SceneSwitcher* switcher = nullptr;
    GameFlowData* flow = nullptr;
    UIManager ui;
};
} // namespace uimtest
