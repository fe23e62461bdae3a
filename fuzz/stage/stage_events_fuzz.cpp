// libFuzzer target: arbitrary bytes as a stage's event file. A table that
// reads must write bytes that read back to the same table; the table is then
// run by a stage event manager with every event type's action (the start
// event, every event queued, a few updates), which must come back whatever
// the records chain, branch or nest and whatever their parameters name.
// A stage world with a player, a partner and an enemy stands behind it, with
// the game's flow data and a scene switcher, and the stage data has a few
// records of each list, so that the event types reach their actors, write
// the flow data and look their records up.
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "src/common/gameglobals.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/SceneSwitcher.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageEventTypes.h"
#include "tests/support/servicedoubles.h"

#include <cstdlib>

namespace
{

struct Player : MainCharDouble
{
    RwV3d position{0, 0, 0};
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetHitPoints() override { return 1; }
};
struct Partner : StagePartnerDouble
{
    RwV3d position{5, 0, 5};
    RwV3d* GetPosition() override { return &position; }
};
struct Enemy : SmallEnemyDouble
{
    RwV3d position{3, 0, 3};
    RwV3d* GetPosition() override { return &position; }
};
struct Enemies : SmallEnemyManagerDouble
{
    Enemy enemy;
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    SmallEnemy* FindEnemy(RwInt32 id) override { return id == 1 ? &enemy : nullptr; }
    RwInt32 CreateGroup(RwInt32, const RwV3d&, const RwV3d&) override { return 100000; }
    RwInt32 CollectInBox(SmallEnemy** out, RwInt32 capacity, const RwBBox&) override
    {
        if (capacity < 1) return 0;
        out[0] = &enemy;
        return 1;
    }
};
struct Stage : StageWorldDouble
{
    Player player;
    Partner partner;
    Enemies enemies;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return &enemies; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return &player; }
    StagePartner* FindPartner(RwInt32 type) override { return type == 1 ? &partner : nullptr; }
    RwInt32 GetListedTypeCount() override { return 1; }
    RwInt32 GetListedType(RwInt32) override { return 1; }
};

StageData smallData()
{
    StageData d;
    d.points = {{{1, 2, 3}}, {{0, 0, 0}}};
    d.poses = {{{5, 0, 5}, {0, 0, 1}}, {{0, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 0, 0}}};
    d.cameras = {{{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}}};
    StageEnemyRecord enemy{};
    enemy.enemyId = 1;
    d.enemies = {enemy};
    StageEnemyCountBox box{};
    box.size = {4, 4, 4};
    d.enemyCountBoxes = {box};
    return d;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::silence();
    stage::RegisterStageEventTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    StageEventTable table;
    if (!table.Parse(data, size, nullptr)) return 0;
    const std::vector<std::uint8_t> written = table.Write();
    StageEventTable again;
    if (!again.Parse(written.data(), written.size(), nullptr) || again.Write() != written)
        std::abort();

    Stage world;
    SetStageWorld(&world);
    GameFlowData flow;
    SetGameFlowData(&flow);
    SceneSwitcher switcher;
    SetSceneSwitcher(&switcher);
    stage::StageEventManager manager;
    SetStageEventManager(&manager);
    manager.InitWith(smallData(), std::move(table));
    manager.FindEvent(410, 0);
    for (RwInt32 n = 1; n <= manager.GetEvents().GetCount() && n <= 256; ++n)
        manager.QueueEvent(0, n);
    for (int frame = 0; frame < 4; ++frame)
        manager.Update(0.5f);
    manager.RunPlayerDownEvent();
    manager.ReleaseManagers();
    SetStageEventManager(nullptr);
    SetSceneSwitcher(nullptr);
    SetGameFlowData(nullptr);
    SetStageWorld(nullptr);
    return 0;
}
