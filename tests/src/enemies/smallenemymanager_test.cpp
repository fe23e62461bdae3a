// The small-enemy manager on a stage pack made here (each kind's model and
// walk in the pack's stream, its ".pro", ".fsm" and the cue file in the
// pack's files), with the framework's frame clock set by hand and doubles for
// the stage world, its events, the partner and the item manager: spawning by
// kind and variant, formations, lookups and box commands, groups, effect
// slots, reactions, attachments and effect cues.
#include "src/enemies/SmallEnemyManager.h"

#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/EnemyReaction.h"
#include "src/enemies/FsmAction.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/FsmRunner.h"
#include "src/enemies/MOExtraProc.h"
#include "src/player/Partner.h"
#include "src/enemies/smallenemyarray.h"
#include "src/effects/MaterialAnimManager.h"
#include "src/effects/ShadowManager.h"
#include "src/framework/framework.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"
#include "tests/support/servicedoubles.h"
#include "tools/databuilder/enemyfiles.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclumpstream.h"
#include "tests/src/enemies/conditionholds.h"
#include "tests/src/enemies/enemyworld.h"
#include "tests/src/services/animtestfigure.h"
#include "tests/support/modelparts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace smallenemymanager_test {

namespace
{
std::string debugText;

// n states of the kind, each waiting on its timer; the states listed in
// actions get those actions (local number, action).
std::string kindFsm(RwInt32 kind, RwInt32 count,
                    std::vector<std::pair<RwInt32, RwInt32>> actions = {})
{
    std::string text;
    for (RwInt32 n = 1; n <= count; ++n)
    {
        RwInt32 action = 16;
        for (const auto& a : actions)
            if (a.first == n) action = a.second;
        const std::string id = std::to_string(kind * 100 + n);
        text += "S\n0.5 min 50.0 max 50.0 4.0 0.0 " + id + " " + id + " 6 " +
                std::to_string(action) + "\nT\n0 timer 0 next " + id + " 0\n";
    }
    return text;
}

std::string kindFile(RwInt32 kind, const char* extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "models\\object\\en%02d\\en%02d.%s", kind, kind, extension);
    return name;
}

class Events : public StageEventManagerDouble
{
public:
    std::vector<std::pair<RwInt32, RwInt32>> queued; // caller, event
    std::vector<std::pair<RwBBox, RwInt32>> boxes;
    void QueueEvent(RwInt32 caller, RwInt32 event) override { queued.push_back({caller, event}); }
    RwInt32 GetActivationBoxCount() override { return static_cast<RwInt32>(boxes.size()); }
    RwInt32 GetActivationBox(RwInt32 index, RwBBox* box, RwInt32* on) override
    {
        if (index >= static_cast<RwInt32>(boxes.size())) return 0;
        *box = boxes[index].first;
        *on = boxes[index].second;
        return 1;
    }
};

class Partner : public StagePartnerDouble
{
public:
    RwInt32 GetObjectType() override { return 120; }
    void RunCommand(RwInt32 code, RwInt32 doneEvent, std::intptr_t parameter) override
    {
        commands.push_back({code, doneEvent});
        if (code == 5) placedAt = reinterpret_cast<const RwMatrix*>(parameter)->pos;
        if (code == 6) followed = reinterpret_cast<const RwMatrix*>(parameter);
        if (code == 5) followed = nullptr;
    }
    const RwMatrix* FollowedMatrix() override { return followed; }
    std::vector<std::pair<RwInt32, RwInt32>> commands;
    RwV3d placedAt{0, 0, 0};
    const RwMatrix* followed = nullptr;
};

class Stage : public StageWorldDouble
{
public:
    Partner partner;
    // What answers as the partner of type 120.
    GameObject* carried = &partner;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return manager; }
    GameObject* FindActorByType(RwInt32 type) override { return type == 120 ? carried : nullptr; }
    SmallEnemyManager* manager = nullptr;
};

// Hands out handles of its own and records what was played.
class Effects : public CueOutput
{
public:
    SpecEffHandle handles[8];
    int used = 0;
    std::vector<RwInt32> played;
    std::vector<RwInt32> stoppedNumbers;
    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix*) override
    {
        played.push_back(number);
        SpecEffHandle* h = &handles[used++ % 8];
        h->number = static_cast<RwInt16>(number);
        h->SetSerial(static_cast<RwUInt16>(used));
        return h;
    }
    void SetLoop(SpecEffHandle*) override {}
    void MoveEffect(SpecEffHandle*, const RwMatrix*) override {}
    void StopEffect(SpecEffHandle* h) override
    {
        stoppedNumbers.push_back(h->number);
        h->Stop();
    }
    SoundHandle PlaySound(RwInt32, RwInt32, const RwV3d&) override { return SoundHandle{}; }
    void StopSound(const SoundHandle&) override {}
};

// The actions the machines here name that this build may have no class for:
// they stand still.
FsmAction* plainAction()
{
    return new FsmAction;
}
constexpr RwInt32 plainActions[] = {22, 23, 80, 103};

RwClump* emptyModel(const char*)
{
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    return clump;
}

class EnemyStage : public animfigure::FigureEngine
{
protected:
    void SetUp() override
    {
        FigureEngine::SetUp();
        cache.Init();
        SetFsmCache(&cache);
        InstallSmallEnemyManager();
        framework.frameTime = 0.05f;
        SetFramework(&framework);
        SetStageWorld(&stage);
        SetStageEventManager(&events);
        SetItemManager(&items);
        SetCueOutput(&effects);
        SetAttachmentModelLoader(emptyModel);
        debugText.clear();
        SetDebugOutputHook([](const char* text) { debugText += text; });
        for (RwInt32 id : plainActions)
            if (!HasFsmActionClass(id) && RegisterFsmAction(id, plainAction))
                registered.push_back(id);
    }
    void TearDown() override
    {
        manager.reset();
        for (RwInt32 id : registered)
            RegisterFsmAction(id, nullptr);
        SetDebugOutputHook(nullptr);
        SetAttachmentModelLoader(nullptr);
        SetCueOutput(nullptr);
        SetItemManager(nullptr);
        SetStageEventManager(nullptr);
        SetStageWorld(nullptr);
        SetFramework(nullptr);
        RemoveSmallEnemyManager();
        SetFsmCache(nullptr);
        cache.Clear();
        FigureEngine::TearDown();
    }

    // The pack: one model per kind, in the order the kinds first spawn (a
    // kind without clip table reads no animation), and each kind's ".pro" and
    // ".fsm" (and any further files).
    void beginStage(const std::vector<std::pair<RwInt32, std::string>>& kinds,
                    std::vector<NamedFile> files = {})
    {
        animfigure::Bytes objects;
        for (const auto& k : kinds)
        {
            chunkbytes::append(objects, streambytes::clumpBytes(animfigure::buildFigure(false)));
            files.push_back({kindFile(k.first, "pro"), "HP x 5\n"});
            files.push_back({kindFile(k.first, "fsm"), k.second});
        }
        beginPack(objects, files);
        manager.reset(static_cast<enemies::SmallEnemyManager*>(CreateSmallEnemyManager()));
        ASSERT_NE(manager, nullptr) << "start-up installs the manager's maker";
        stage.manager = manager.get();
        manager->Reset();
    }

    RwInt32 spawn(RwInt32 kind, RwV3d at, RwInt32 variant = 1, RwInt32 command = 0,
                  const std::vector<RwV3d>* route = nullptr)
    {
        positions.push_back(std::make_unique<RwV3d>(at));
        EnemySpawnRecord record;
        record.kind = kind;
        record.position = positions.back().get();
        record.facing = &facing;
        record.variant = variant;
        record.command = command;
        record.commandArg = 7;
        record.spawnValue = 3;
        if (route != nullptr)
        {
            record.routePointCount = static_cast<RwInt32>(route->size());
            record.routePoints = route->data();
        }
        return manager->Spawn(record);
    }

    SmallEnemyObject& enemy(RwInt32 id)
    {
        SmallEnemyObject* e = manager->FindEnemyObject(id);
        EXPECT_NE(e, nullptr) << id;
        return *e;
    }

    static RwV3d where(SmallEnemyObject& e)
    {
        return *RwMatrixGetPos(RwFrameGetMatrix(e.GetFrame()));
    }

    // Names the first child frame of the enemy's model (a node above its
    // root); its world matrix.
    static const RwMatrix* nameChildFrame(SmallEnemyObject& e, const char* name)
    {
        RwFrame* child = e.GetFrame()->child;
        modelparts::nameFrame(child, name);
        return RwFrameGetWorldMatrix(child);
    }

    static RwInt32 holds(SmallEnemyObject& e, RwInt32 type, RwInt32 param,
                         EnemyProperties* target = nullptr)
    {
        return ConditionHolds(e, type, param, target);
    }

    FsmCache cache{&GetPackFsmReader()};
    Framework framework;
    Stage stage;
    Events events;
    enemyworld::Items items;
    Effects effects;
    std::unique_ptr<enemies::SmallEnemyManager> manager;
    std::vector<std::unique_ptr<RwV3d>> positions;
    RwV3d facing{1, 0, 0};
    std::vector<RwInt32> registered;
};
} // namespace

TEST_F(EnemyStage, TheDataSetsKindOneSpawnsAndAlternatesItsStatesAtItsTimes)
{
    EnemyFsm fsm;
    databuilder::SampleEnemyFsm(fsm);
    beginStage({{1, WriteFsmText(fsm)}});
    EXPECT_EQ(spawn(1, {10, 0, 20}), 100000);
    SmallEnemyObject& e = enemy(100000);
    EXPECT_EQ(e.Runner().GetState(), 101);
    EXPECT_EQ(e.IsActive(), 1);

    // Record the time of every change of state over seven seconds.
    std::vector<std::pair<RwInt32, int>> changes;
    RwInt32 last = 101;
    for (int frame = 1; frame <= 140; ++frame)
    {
        manager->Update(0.05f);
        if (e.Runner().GetState() != last)
        {
            last = e.Runner().GetState();
            changes.push_back({last, frame});
        }
    }
    // 2 s in 101, 1 s in 102, and again: stays of 40 and 20 frames of 0.05 s
    // (a frame more where the timer's sum of steps falls short).
    ASSERT_EQ(changes.size(), 4u);
    const int stays[] = {40, 20, 40, 20};
    int previous = 0;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(changes[i].first, i % 2 == 0 ? 102 : 101);
        EXPECT_NEAR(changes[i].second - previous, stays[i], 1) << i;
        previous = changes[i].second;
    }
}

TEST_F(EnemyStage, SpawningByKindAndVariant)
{
    beginStage({{12, kindFsm(12, 40)}, {20, kindFsm(20, 10, {{5, 80}})}, {6, kindFsm(6, 50)}});
    // Three of one kind share an array; ids count up.
    EXPECT_EQ(spawn(12, {0, 0, 0}), 1200000);
    EXPECT_EQ(spawn(12, {5, 0, 0}, 2), 1200001);
    EXPECT_EQ(spawn(12, {10, 0, 0}), 1200002);
    EXPECT_EQ(manager->GetArrayCount(), 1);
    EXPECT_EQ(enemy(1200001).Runner().GetState(), 1232) << "variant 2 of kind 12";
    EXPECT_EQ(enemy(1200002).Props().Int(EnemyWord::Command), 0);
    EXPECT_EQ(enemy(1200002).Props().Int(EnemyWord::CommandArg), 7);
    EXPECT_EQ(enemy(1200002).Props().Int(EnemyWord::SpawnValue), 3);

    // Kind 20 always starts out of play, 9999 below its place, with its
    // parachute.
    const RwInt32 para = spawn(20, {0, 50, 0});
    ASSERT_EQ(para, 2000000) << debugText;
    SmallEnemyObject& p = enemy(para);
    EXPECT_EQ(p.IsActive(), 0);
    EXPECT_EQ(p.Props().Int(EnemyWord::Defeated), 1);
    EXPECT_EQ(p.Props().Int(EnemyWord::HP), 0);
    EXPECT_EQ(p.Runner().GetState(), 2005) << "its state with action 80";
    EXPECT_NEAR(where(p).y, 50.0f - 9999.0f, 0.01f);
    EXPECT_NE(dynamic_cast<MOExtraProcPara*>(static_cast<MOExtraProc*>(p.extraProc)), nullptr);

    EXPECT_EQ(enemy(spawn(6, {0, 0, 0}, 5)).Runner().GetState(), 647);
    EXPECT_EQ(spawn(70, {0, 0, 0}), 0) << "kind 70 spawns nothing";
    EXPECT_EQ(spawn(8, {0, 0, 0}), 0) << "kind 8 has no files";
    EXPECT_EQ(manager->GetEnemyCount(), 5);
}

TEST_F(EnemyStage, RoutesBeyondTheHundredthAreRefused)
{
    beginStage({{1, kindFsm(1, 2)}});
    const std::vector<RwV3d> route{{0, 0, 0}, {10, 0, 0}};
    RwInt32 last = 0;
    for (int i = 0; i < 101; ++i)
        last = spawn(1, {static_cast<RwReal>(i), 0, 0}, 2, 0, &route);
    EXPECT_EQ(manager->GetRouteCount(), 100);
    EXPECT_EQ(manager->FindRoute(100099)->count, 2);
    EXPECT_EQ(manager->FindRoute(last), nullptr);
    EXPECT_NE(debugText.find("at most 100 routes"), std::string::npos);
}

TEST_F(EnemyStage, LookupsAndBoxCommands)
{
    EXPECT_EQ(manager, nullptr);
    beginStage({{1, kindFsm(1, 90, {{23, 23}, {80, 80}, {3, 103}})}});
    EXPECT_EQ(manager->NextEnemy(1), nullptr) << "no arrays";
    const RwInt32 a = spawn(1, {0, 0, 0});
    const RwInt32 b = spawn(1, {10, 0, 0});
    const RwInt32 c = spawn(1, {5, 300, 5});
    EXPECT_EQ(manager->NextEnemy(1), manager->FindEnemy(a));
    EXPECT_EQ(manager->NextEnemy(0), manager->FindEnemy(b));
    EXPECT_EQ(manager->NextEnemy(0), manager->FindEnemy(c));
    EXPECT_EQ(manager->NextEnemy(0), nullptr);

    // Box = {largest corner, smallest corner}; b stands on its border.
    const RwBBox box{{10, 10, 10}, {-1, -1, -1}};
    manager->SetActiveInBox(0, box);
    EXPECT_EQ(enemy(a).IsActive(), 0);
    EXPECT_EQ(enemy(b).IsActive(), 1) << "the border is outside";
    EXPECT_EQ(enemy(c).IsActive(), 1);
    SmallEnemy* found[3] = {};
    EXPECT_EQ(manager->CollectInBox(found, 3, box), 2) << "the border is inside";
    EXPECT_EQ(found[1], manager->FindEnemy(b));

    manager->TriggerInBox(box);
    EXPECT_EQ(enemy(c).Runner().GetState(), 103) << "height is ignored: state103";
    enemy(b).EnterLocalState(80);
    manager->DefeatAll();
    EXPECT_EQ(enemy(b).Runner().GetState(), 180);
    EXPECT_EQ(enemy(b).Props().Int(EnemyWord::Defeated), 0) << "already in its state80";
    EXPECT_EQ(enemy(c).Props().Int(EnemyWord::Defeated), 1);
    EXPECT_NEAR(where(enemy(c)).y, 300.0f - 999.0f, 0.01f);
    EXPECT_EQ(manager->CountDefeated(), 2);

    framework.frameTime = 0.02f;
    manager->Update(0.0f);
    EXPECT_FLOAT_EQ(enemy(a).GetFrameDt(), 0.02f) << "a zero frame still sets the frame time";
}

TEST_F(EnemyStage, ActivationBoxesAndEffectCuesAfterTheSpawns)
{
    EnemyFsm fsm;
    databuilder::SampleEnemyFsm(fsm);
    beginStage({{1, WriteFsmText(fsm)}},
               {{"models\\object\\en01\\MOSpecEffPlay.txt", "1 1\r\n1 2 301 0 Root 1 102\r\n"}});
    const RwInt32 a = spawn(1, {0, 0, 0});
    const RwInt32 b = spawn(1, {50, 0, 0});
    events.boxes.push_back({RwBBox{{60, 10, 10}, {40, -10, -10}}, 0});
    manager->ApplyActivationBoxes();
    EXPECT_EQ(enemy(a).IsActive(), 1);
    EXPECT_EQ(enemy(b).IsActive(), 0);
    ASSERT_EQ(manager->Cues().GetPlayerCount(), 2);

    // The cue plays when the enemy reaches state 102 by its timer.
    for (int frame = 1; frame <= 38; ++frame)
        manager->Update(0.05f);
    EXPECT_TRUE(effects.played.empty());
    for (int frame = 0; frame < 4; ++frame)
        manager->Update(0.05f);
    EXPECT_EQ(effects.played, (std::vector<RwInt32>{301})) << "only the active enemy";
}

TEST_F(EnemyStage, ACarryStackFormsFromOneRecordAndFallsApartFromTheTop)
{
    beginStage({{3, kindFsm(3, 40)}, {1, kindFsm(1, 40)}, {99, kindFsm(99, 5)}});
    EXPECT_EQ(spawn(3, {0, 100, 0}, 1, 44), 9900000) << "the carrier is made last";
    const CarryStack& stack = manager->Carry().GetStack(0);
    EXPECT_EQ(stack.slots[0], 300000);
    EXPECT_EQ(stack.slots[1], 100000);
    EXPECT_EQ(stack.slots[2], 100001);
    EXPECT_EQ(stack.carrierId, 9900000);
    EXPECT_EQ(enemy(300000).Runner().GetState(), 323);
    EXPECT_EQ(enemy(300000).Props().Int(EnemyWord::Command), 0);
    EXPECT_EQ(enemy(100000).Runner().GetState(), 129);
    EXPECT_NEAR(where(enemy(100000)).y, 86.0f, 0.01f);
    EXPECT_EQ(enemy(100001).Runner().GetState(), 127);
    EXPECT_EQ(enemy(100001).Props().Int(EnemyWord::Command), 44);
    EXPECT_NEAR(where(enemy(100001)).y, 72.0f, 0.01f);
    EXPECT_EQ(enemy(9900000).Runner().GetState(), 9902);
    EXPECT_EQ(manager->Carry().IsCarried(100001), 1);

    // The top one is struck off: its record passes to the middle one.
    EXPECT_EQ(manager->Carry().Command(3, 100001, 0, nullptr), 1);
    EXPECT_EQ(enemy(100000).Runner().GetState(), 129);
    EXPECT_EQ(enemy(100000).Props().Int(EnemyWord::Command), 44);
    EXPECT_EQ(enemy(300000).Runner().GetState(), 325);
    EXPECT_EQ(manager->Carry().IsCarried(100001), 0);
    EXPECT_EQ(manager->Carry().Command(3, 100000, 0, nullptr), 1);
    EXPECT_EQ(enemy(300000).Runner().GetState(), 327);
    EXPECT_EQ(enemy(9900000).Request().move.y, 99999.0f) << "the carrier leaves the stage";
    EXPECT_EQ(manager->Carry().IsCarried(300000), 0);
    EXPECT_EQ(manager->Carry().Command(3, 100000, 0, nullptr), 0);
}

// The enemy struck off the top of a stack hands its route, with the way it
// has come along it, to the enemy that takes its place.
TEST_F(EnemyStage, TheRouteOfAnEnemyStruckOffAStackPassesToTheOneBelow)
{
    beginStage({{3, kindFsm(3, 40)}, {1, kindFsm(1, 40)}, {99, kindFsm(99, 5)}});
    const std::vector<RwV3d> route{{0, 0, 0}, {50, 0, 0}, {50, 0, 50}, {0, 0, 50}};
    spawn(3, {0, 100, 0}, 1, 44, &route);
    EnemyRoute* top = manager->FindRoute(100001);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->points, route.data());
    top->index = 2;
    EXPECT_EQ(manager->Carry().Command(3, 100001, 0, nullptr), 1);
    EXPECT_EQ(manager->FindRoute(100001), nullptr);
    EnemyRoute* taken = manager->FindRoute(100000);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->index, 2) << "the middle one goes on along it";
    EXPECT_EQ(taken->points, route.data());
}

// The same hand-over when a chain's head is struck: the follower that takes
// the lead goes on along the head's route, not along its own.
TEST_F(EnemyStage, TheRouteOfAStruckChainHeadPassesToTheNewHead)
{
    beginStage({{5, kindFsm(5, 60)}, {1, kindFsm(1, 60)}});
    const std::vector<RwV3d> route{{0, 0, 0}, {50, 0, 0}, {50, 0, 50}};
    spawn(5, {0, 0, 0}, 1, 9, &route);
    EnemyRoute* head = manager->FindRoute(500000);
    ASSERT_NE(head, nullptr);
    head->index = 1;
    RwV3d knock{1, 0, 0};
    EXPECT_EQ(manager->Carry().Command(8, 500000, 0, &knock), 1);
    EXPECT_EQ(manager->Carry().GetChain(0).slots[0], 100000);
    EXPECT_EQ(manager->FindRoute(500000), nullptr);
    EnemyRoute* taken = manager->FindRoute(100000);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->index, 1) << "the new head keeps the way the old one had come";
    EXPECT_NE(manager->FindRoute(100001), nullptr) << "the other follower keeps its own";
}

TEST_F(EnemyStage, AFollowerDropsItsGiftBoxWhenTheChainBreaks)
{
    beginStage({{5, kindFsm(5, 60)}, {1, kindFsm(1, 60)}});
    spawn(5, {0, 0, 0}, 1, 9);
    const FollowerChain& chain = manager->Carry().GetChain(0);
    EXPECT_EQ(chain.slots[0], 500000);
    EXPECT_EQ(chain.slots[1], 100000);
    EXPECT_EQ(chain.slots[2], 100001);
    EXPECT_EQ(enemy(500000).Runner().GetState(), 553);
    EXPECT_EQ(enemy(500000).Props().Int(EnemyWord::Command), 9);
    EXPECT_NEAR(where(enemy(100001)).x, -60.0f, 0.01f);
    EXPECT_EQ(enemy(100000).Props().GetFollowMatrix(), RwFrameGetMatrix(enemy(500000).GetFrame()));
    auto* box =
        dynamic_cast<MOExtraProcGiftBox*>(static_cast<MOExtraProc*>(enemy(100000).extraProc));
    ASSERT_NE(box, nullptr) << "the first follower carries the box";
    EXPECT_EQ(enemy(100001).extraProc, nullptr);

    manager->Update(0.05f);
    box->Update();
    EXPECT_NEAR(box->boxMatrix->pos.y, where(enemy(100000)).y + 18.0f, 0.01f);
    EXPECT_NEAR(box->boxMatrix->pos.x, where(enemy(100000)).x, 0.01f);

    // Struck: the chain closes behind it and the box is knocked off.
    RwV3d knock{1, 0, 0};
    EXPECT_EQ(manager->Carry().Command(8, 100000, 0, &knock), 1);
    EXPECT_EQ(chain.slots[1], 100001);
    EXPECT_EQ(chain.slots[2], CarryManager::emptied);
    EXPECT_EQ(box->phase, 1);
    // Without a collision world nothing stops the fall; a world that does
    // is the gift-box test's.
    EXPECT_GT(box->fall.velocity.y, 0.0f);
}

TEST_F(EnemyStage, GroupsAndTheirLimits)
{
    beginStage({{13, kindFsm(13, 40)}});
    const RwV3d zero{0, 0, 0};
    EXPECT_EQ(manager->CreateGroup(3, zero, zero), 100000);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(manager->CreateGroup(4, zero, zero), 100000 + i);
    EXPECT_EQ(manager->CreateGroup(2, zero, zero), -1) << "an eleventh group";
    EXPECT_NE(debugText.find("at most 10 enemy groups"), std::string::npos);

    std::vector<RwInt32> ids;
    for (int i = 0; i < 31; ++i)
        ids.push_back(spawn(13, {static_cast<RwReal>(i), 0, 0}));
    for (int i = 0; i < 31; ++i)
        manager->AddToGroup(100001, ids[i]);
    EXPECT_EQ(manager->Groups().GetGroup(1)->memberCount, 30) << "a thirty-first member";
    EXPECT_NE(debugText.find("is full"), std::string::npos);
    EXPECT_EQ(manager->Groups().AddToGroup(100042, &enemy(ids[0])), 0);

    // Type 4: reserve the defeated, place them, release the key.
    for (int i = 0; i < 7; ++i)
    {
        enemy(ids[i]).Props().Int(EnemyWord::Defeated) = 1;
        enemy(ids[i]).SetActive(0);
    }
    RwInt32 count = 7, key = 0;
    manager->ReserveDefeatedGroupMembers(&count, &key);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(key, 100000);
    PlacementRequest request;
    request.key = key;
    for (int i = 0; i < 5; ++i)
        request.positions[i] = {100.0f + i, 0, 0};
    manager->PlaceReservedGroupMembers(request);
    EXPECT_NEAR(where(enemy(ids[4])).x, 104.0f, 0.01f);
    EXPECT_EQ(enemy(ids[4]).IsNotDefeated(), 1);
    EXPECT_EQ(enemy(ids[4]).Runner().GetState(), 1301);
    EXPECT_EQ(enemy(ids[5]).IsNotDefeated(), 0) << "a sixth member under one key stays";
    EXPECT_NE(debugText.find("more than 5 members"), std::string::npos);
    manager->ReleaseGroupKey(key);
    EXPECT_EQ(manager->Groups().GetGroup(1)->keys[0], 0);
    manager->Groups().SetKeySerial(99999);
    count = 1;
    manager->ReserveDefeatedGroupMembers(&count, &key);
    EXPECT_EQ(key, 199999);
    EXPECT_EQ(manager->Groups().GetKeySerial(), 0);

    // Type 3: two defeated members of kind 13 are launched to either side.
    manager->AddToGroup(100000, ids[10]);
    manager->AddToGroup(100000, ids[11]);
    RwMatrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {0, 50, 0};
    enemy(ids[10]).Props().Int(EnemyWord::Defeated) = 1;
    EXPECT_EQ(manager->Groups().LaunchPair(100000, &m), 0) << "one defeated member";
    enemy(ids[11]).Props().Int(EnemyWord::Defeated) = 1;
    EXPECT_EQ(manager->Groups().LaunchPair(100000, &m), 1);
    SmallEnemyObject& left = enemy(ids[10]);
    SmallEnemyObject& right = enemy(ids[11]);
    EXPECT_EQ(left.Runner().GetState(), 1330);
    EXPECT_EQ(left.launchSettled, 0);
    // The matrix turned 90 degrees about x and 210 (then 150) about its new
    // y: both right vectors lie half a unit below level.
    EXPECT_NEAR(where(left).y, 46.5f, 0.01f);
    EXPECT_NEAR(where(right).y, 46.5f, 0.01f);
    const RwV3d l = where(left), r = where(right);
    // 7 units either side, along right vectors 60 degrees apart.
    EXPECT_NEAR(std::hypot(l.x - r.x, l.z - r.z), 14.0f * std::cos(30.0f * 3.14159265f / 180.0f),
                0.05f);
    for (int i = 0; i < 81; ++i)
        manager->Groups().Update(0.05f);
    EXPECT_EQ(left.launchSettled, 1);
    EXPECT_EQ(right.launchSettled, 1);
}

TEST_F(EnemyStage, EffectSlotsSlowAndDisarm)
{
    beginStage({{16, kindFsm(16, 40)}});
    SmallEnemyObject& e = enemy(spawn(16, {0, 0, 0}));
    e.Props().Real(EnemyWord::CheckAttack10Area) = 12.0f;
    EnemyEffectSlots& slots = manager->EffectSlots();
    EXPECT_EQ(slots.Start(1, 10.0f, &e), 1);
    EXPECT_FLOAT_EQ(e.timeScale, 0.3f);
    EXPECT_EQ(e.Runner().GetState(), 1639);
    EXPECT_FLOAT_EQ(slots.GetSlot(0).height, 20.0f);
    EXPECT_EQ(effects.played, (std::vector<RwInt32>{215}));
    EXPECT_EQ(e.IsImmuneTo(113), 1) << "the enemy's immunity asks the slots";

    // A second start frees the old slot without undoing its slowing.
    EXPECT_EQ(slots.Start(2, 10.0f, &e), 1);
    EXPECT_EQ(effects.stoppedNumbers, (std::vector<RwInt32>{215}));
    EXPECT_FLOAT_EQ(e.timeScale, 0.3f);
    EXPECT_FLOAT_EQ(e.Props().Real(EnemyWord::CheckAttack10Area), 0.0f);
    EXPECT_EQ(slots.IsActive(2, &e), 1);
    EXPECT_EQ(slots.IsActive(1, &e), 0);

    // Held, it ends at the next update with its ranges back.
    e.SetHeld(1);
    EXPECT_EQ(slots.Start(1, 5.0f, &e), 0);
    slots.Update(0.05f);
    EXPECT_EQ(slots.IsActive(2, &e), 0);
    EXPECT_FLOAT_EQ(e.Props().Real(EnemyWord::CheckAttack10Area), 12.0f);
    EXPECT_EQ(EnemyEffectSlots::StateOfKind(99), 99);
}

TEST_F(EnemyStage, ReactionsHoldTheEnemyAndRaiseTheirEvents)
{
    // State 104 lasts its scale of 0.5 times the multiplier.
    beginStage({{1, kindFsm(1, 99, {{80, 80}})}});
    SmallEnemyObject& e = enemy(spawn(1, {0, 0, 0}));
    e.Props().Int(EnemyWord::HP) = 2;
    ReactionRequest timed;
    timed.SetMode(1);
    timed.words[35] = 3;
    timed.words[36] = 4;
    timed.words[41] = 17;
    timed.words[42] = 5;
    e.OnMessage(103, 401, nullptr, reinterpret_cast<GameMessageParam>(&timed));
    manager->Update(0.05f);
    EXPECT_EQ(e.IsHeld(), 1);
    EXPECT_EQ(e.Runner().GetState(), 104);
    int frames = 1;
    while (e.IsHeld() && frames < 100)
    {
        manager->Update(0.05f);
        ++frames;
    }
    EXPECT_NEAR(frames * 0.05f, 1.5f, 0.11f);
    EXPECT_EQ(e.Runner().GetState(), 199);
    EXPECT_EQ(e.Props().Int(EnemyWord::HP), 5);
    EXPECT_EQ(events.queued, (std::vector<std::pair<RwInt32, RwInt32>>{{5, 17}}));

    // A defeat over a running flight raises the flight's event first.
    EnemyReaction& reaction = manager->ReactionOf(e);
    ReactionRequest flight;
    flight.SetMode(5);
    flight.words[36] = 2;
    flight.words[41] = 30;
    reaction.Start(flight);
    ReactionRequest defeat;
    defeat.SetMode(9);
    defeat.words[41] = 31;
    reaction.Start(defeat);
    EXPECT_EQ(events.queued.back().second, 31);
    EXPECT_EQ(events.queued[events.queued.size() - 2].second, 30);
    EXPECT_EQ(e.IsActive(), 0);
    EXPECT_EQ(e.Runner().GetState(), 180);
    EXPECT_EQ(e.IsHeld(), 0);

    ReactionRequest unknown;
    unknown.SetMode(12);
    unknown.words[36] = 9;
    reaction.Start(unknown);
    EXPECT_EQ(reaction.GetMode(), 12);
    EXPECT_EQ(e.Runner().GetState(), 180) << "an unknown mode changes nothing else";

    // No request carries a state list, so a sequence finishes at once: the
    // enemy is back in its machine and raises the sequence's event.
    ReactionRequest sequence;
    sequence.SetMode(11);
    sequence.words[41] = 32;
    reaction.Start(sequence);
    EXPECT_EQ(reaction.GetMode(), 0);
    EXPECT_EQ(e.IsHeld(), 0);
    EXPECT_EQ(e.IsActive(), 1);
    EXPECT_EQ(e.Runner().GetState(), 199);
    EXPECT_EQ(events.queued.back().second, 32);
}

TEST_F(EnemyStage, AnEnemyCarriesThePartnerAndSetsItDown)
{
    beginStage({{11, kindFsm(11, 70)}});
    SmallEnemyObject& e = enemy(spawn(11, {0, 0, 0}));
    e.Props().Int(EnemyWord::Defeated) = 1;
    e.OnMessage(108, 401, nullptr, 55);
    EXPECT_EQ(e.Runner().GetState(), 1160);
    EXPECT_EQ(e.IsNotDefeated(), 1);
    auto* gift = dynamic_cast<MOExtraProcHeadGift*>(static_cast<MOExtraProc*>(e.extraProc));
    ASSERT_NE(gift, nullptr);
    EXPECT_EQ(gift->event, 55);
    EXPECT_EQ(gift->mode, 2);
    EXPECT_EQ(stage.partner.commands, (std::vector<std::pair<RwInt32, RwInt32>>{{8, 0}, {6, 0}}));
    EXPECT_EQ(stage.partner.followed, &gift->carried);

    e.SetExtraProcValue(66);
    EXPECT_EQ(gift->event, 66) << "stage event 414 sets the event";
    gift->carried.pos = {3, 20, 4};
    gift->Command(3);
    gift->Update();
    ASSERT_EQ(stage.partner.commands.size(), 4u);
    EXPECT_EQ(stage.partner.commands[2].first, 5);
    EXPECT_EQ(stage.partner.commands[3].first, 7);
    EXPECT_FLOAT_EQ(stage.partner.placedAt.x, 3.0f);
    EXPECT_EQ(events.queued.back().second, 66);
    EXPECT_EQ(gift->mode, 0);
}

// The partner follows the gift's matrix by pointer. An enemy that lets the
// gift go without setting the partner down (it takes a hand item in its
// place, or leaves the stage) ends the follow first: the partner stands
// where it was carried last instead of reading a freed matrix.
TEST_F(EnemyStage, ThePartnerStopsFollowingAGiftThatIsGone)
{
    beginStage({{11, kindFsm(11, 70, {{61, 60}, {62, 89}})}});
    for (RwInt32 way : {61, 62, 0})
    {
        SCOPED_TRACE(way);
        stage.partner.commands.clear();
        SmallEnemyObject& e = enemy(spawn(11, {10, 0, 0}));
        e.Props().Int(EnemyWord::Defeated) = 1;
        e.OnMessage(108, 401, nullptr, 55);
        auto* gift = dynamic_cast<MOExtraProcHeadGift*>(static_cast<MOExtraProc*>(e.extraProc));
        ASSERT_NE(gift, nullptr);
        ASSERT_EQ(stage.partner.followed, &gift->carried);
        gift->carried.pos = {10, 25, 0};
        if (way != 0)
        {
            e.EnterLocalState(way);
            manager->Update(0.05f);
            EXPECT_EQ(dynamic_cast<MOExtraProcHeadGift*>(static_cast<MOExtraProc*>(e.extraProc)),
                      nullptr)
                << "the hand item took its place";
        }
        else
            manager->Reset();
        EXPECT_EQ(stage.partner.followed, nullptr);
        ASSERT_GE(stage.partner.commands.size(), 2u);
        EXPECT_EQ(stage.partner.commands.back().first, 5) << "left where it was carried";
        EXPECT_FLOAT_EQ(stage.partner.placedAt.y, 25.0f);
    }
}

// The same with the game's own partner: its follow of the gift's matrix
// ends when the gift goes, and it stands idle where it was carried last.
TEST_F(EnemyStage, TheGamesPartnerLetsGoOfAGiftThatIsGone)
{
    struct Carried : player::StagePartner
    {
        RwInt32 GetObjectType() override { return 120; }
    };
    Carried real;
    struct Restore
    {
        Stage& s;
        ~Restore() { s.carried = &s.partner; }
    } restore{stage};
    stage.carried = &real;
    beginStage({{11, kindFsm(11, 70, {{61, 60}})}});
    SmallEnemyObject& e = enemy(spawn(11, {10, 0, 0}));
    e.Props().Int(EnemyWord::Defeated) = 1;
    e.OnMessage(108, 401, nullptr, 55);
    auto* gift = dynamic_cast<MOExtraProcHeadGift*>(static_cast<MOExtraProc*>(e.extraProc));
    ASSERT_NE(gift, nullptr);
    EXPECT_EQ(real.FollowedMatrix(), &gift->carried);
    EXPECT_EQ(real.commandState, player::CommandFollowMatrix);
    e.EnterLocalState(61);
    manager->Update(0.05f);
    EXPECT_EQ(real.FollowedMatrix(), nullptr);
    EXPECT_EQ(real.commandState, player::CommandIdle);
}

// A summoner (action 68) revives the defeated members of the stage's
// summonable groups on the free diagonals around it once 2.67 s of its
// state have passed, in a state cut to a third of its 9 s.
TEST_F(EnemyStage, ASummonerRevivesDefeatedGroupMembersOnItsDiagonals)
{
    beginStage({{13, kindFsm(13, 2)},
                {1, "S\n1.0 min 9.0 max 9.0 0.0 0.0 101 101 6 68\nT\n0 timer 0 next 102 0\n"
                    "S\n1.0 min 50.0 max 50.0 0.0 0.0 102 102 6 16\n"}});
    CollisionRegistry registry;
    SetCollisionRegistry(&registry);
    registry.Init();
    const RwV3d zero{0, 0, 0};
    const RwInt32 group = manager->CreateGroup(4, zero, zero);
    std::vector<RwInt32> members;
    for (int i = 0; i < 2; ++i)
    {
        members.push_back(spawn(13, {200.0f + 10.0f * static_cast<RwReal>(i), 0, 0}));
        manager->AddToGroup(group, members.back());
        enemy(members.back()).Props().Int(EnemyWord::Defeated) = 1;
        enemy(members.back()).SetActive(0);
    }
    const RwInt32 summoner = spawn(1, {0, 0, 0});
    for (int frame = 0; frame < 50; ++frame)
        manager->Update(0.05f);
    for (RwInt32 id : members)
        EXPECT_EQ(enemy(id).IsNotDefeated(), 0) << "2.5 s: not yet";
    EXPECT_EQ(enemy(summoner).Runner().GetState(), 101);
    for (int frame = 0; frame < 6; ++frame)
        manager->Update(0.05f);
    const RwV3d at = where(enemy(summoner));
    for (RwInt32 id : members)
    {
        EXPECT_EQ(enemy(id).IsNotDefeated(), 1) << id;
        const RwV3d p = where(enemy(id));
        EXPECT_NEAR(std::fabs(p.x - at.x), 40.0f, 1.0f) << id;
        EXPECT_NEAR(std::fabs(p.z - at.z), 40.0f, 1.0f) << id;
    }
    EXPECT_NE(where(enemy(members[0])).z, where(enemy(members[1])).z) << "one point each";
    for (int frame = 0; frame < 6; ++frame)
        manager->Update(0.05f);
    EXPECT_NE(enemy(summoner).Runner().GetState(), 101) << "the state ends after 3 s";
    manager.reset();
    registry.Release();
    SetCollisionRegistry(nullptr);
}

// Action 92's set-down places the carried partner where its owner stands
// then, raised by 2.
TEST_F(EnemyStage, TheSetDownPutsThePartnerAtItsOwnersFeet)
{
    beginStage({{11, kindFsm(11, 70)}});
    SmallEnemyObject& e = enemy(spawn(11, {40, 0, 10}));
    nameChildFrame(e, "Head_Gift");
    e.Props().Int(EnemyWord::Defeated) = 1;
    e.OnMessage(108, 401, nullptr, 55);
    auto* gift = dynamic_cast<MOExtraProcHeadGift*>(static_cast<MOExtraProc*>(e.extraProc));
    ASSERT_NE(gift, nullptr);
    ASSERT_NE(gift->headMatrix, nullptr);
    gift->Update(); // carried on the head
    gift->Command(5);
    gift->Update();
    ASSERT_EQ(gift->mode, 0) << "set down";
    EXPECT_EQ(stage.partner.commands[2], (std::pair<RwInt32, RwInt32>{5, 0}));
    EXPECT_FLOAT_EQ(stage.partner.placedAt.x, 40.0f);
    EXPECT_FLOAT_EQ(stage.partner.placedAt.y, 2.0f);
    EXPECT_FLOAT_EQ(stage.partner.placedAt.z, 10.0f);
    EXPECT_EQ(events.queued.back().second, 55);
}

// The conditions that read an enemy's attachment, with the queries start-up
// installs: the kind-24 movement counter (type 26) and the hand-over of the
// head gift (types 11 and 29 with parameter 12), whose throw ends on the
// catcher's head.
TEST_F(EnemyStage, ConditionsReadTheAttachmentsAndHandTheGiftOver)
{
    beginStage({{24, kindFsm(24, 3)}, {11, kindFsm(11, 70)}, {1, kindFsm(1, 70)}});
    SmallEnemyObject& counting = enemy(spawn(24, {-50, 0, 0}));
    auto* counter =
        dynamic_cast<MOExtraProcMoveCounter*>(static_cast<MOExtraProc*>(counting.extraProc));
    ASSERT_NE(counter, nullptr);
    counter->SetValue(6.0f);
    EXPECT_EQ(holds(counting, 26, 5), 1);
    EXPECT_EQ(holds(counting, 26, 6), 0);

    SmallEnemyObject& giver = enemy(spawn(11, {0, 0, 0}));
    SmallEnemyObject& taker = enemy(spawn(1, {30, 0, 0}));
    nameChildFrame(giver, "Head_Gift");
    const RwMatrix* head = nameChildFrame(taker, "Head_Gift");
    giver.Props().Int(EnemyWord::Defeated) = 1;
    giver.OnMessage(108, 401, nullptr, 55);
    auto* gift = static_cast<MOExtraProc*>(giver.extraProc);
    ASSERT_NE(dynamic_cast<MOExtraProcHeadGift*>(gift), nullptr);
    static_cast<MOExtraProcHeadGift*>(gift)->Update();

    giver.Props().Real(EnemyWord::CheckThrowArea) = 20.0f;
    EXPECT_EQ(holds(giver, 11, 12), 0) << "the catcher stands beyond the throw";
    EXPECT_EQ(giver.extraProc, gift);
    giver.Props().Real(EnemyWord::CheckThrowArea) = 40.0f;
    EXPECT_EQ(holds(giver, 11, 12), 1);
    EXPECT_EQ(giver.extraProc, nullptr);
    EXPECT_EQ(giver.Props().GetExtraProc(), nullptr);
    ASSERT_EQ(taker.extraProc, gift);
    EXPECT_EQ(taker.Props().GetExtraProc(), gift);
    auto* thrown = static_cast<MOExtraProcHeadGift*>(gift);
    EXPECT_EQ(thrown->owner, &taker);
    EXPECT_EQ(thrown->headMatrix, head);
    EXPECT_EQ(thrown->mode, 4) << "thrown to the catcher's head";
    EXPECT_EQ(taker.Runner().GetState(), 162);

    // The throw lands within its second: the catcher's state ends, and the
    // partner rides on its head from then on.
    taker.Runner().StateTimer() = 5.0f;
    for (int i = 0; i < 25 && thrown->mode == 4; ++i)
        thrown->Update();
    EXPECT_EQ(thrown->mode, 2);
    EXPECT_EQ(taker.Runner().StateTimer(), 0.0f);
    thrown->Update();
    EXPECT_FLOAT_EQ(thrown->carried.pos.x, head->pos.x);
    EXPECT_FLOAT_EQ(thrown->carried.pos.y, head->pos.y);
    EXPECT_FLOAT_EQ(thrown->carried.pos.z, head->pos.z);

    // Shoved by the blow that sets the partner down, the catcher has left
    // the carried place behind: the partner still comes down at the next
    // update, not after a flight that never meets the head.
    thrown->carried.pos.x += 40.0f;
    thrown->Command(5);
    thrown->Update();
    EXPECT_EQ(thrown->mode, 0) << "set down";
}

// An enemy's attachment is drawn only while the enemy is: switched off, or
// in a state whose code hides it, it is not.
TEST_F(EnemyStage, AnAttachmentIsDrawnOnlyWithItsEnemy)
{
    struct Counting : MOExtraProc
    {
        int renders = 0;
        RwInt32 Release() override { return 1; }
        RwInt32 Render() override { return ++renders; }
        RwInt32 Update() override { return 1; }
    };
    beginStage({{1, kindFsm(1, 3)}});
    SmallEnemyObject& e = enemy(spawn(1, {0, 0, 0}));
    auto* counting = new Counting;
    e.extraProc = static_cast<MOExtraProc*>(counting);
    const struct
    {
        RwInt32 active;
        RwInt32 stateCode;
        int drawn;
    } cases[] = {{1, 127, 1}, {1, 127 & ~32, 0}, {0, 127, 0}};
    for (const auto& k : cases)
    {
        e.SetActive(k.active);
        e.Props().Int(EnemyWord::StateCode) = k.stateCode;
        counting->renders = 0;
        manager->Render();
        EXPECT_EQ(counting->renders, k.drawn) << k.active << " " << k.stateCode;
    }
}

// An enemy's shadow and hit flash reach the stage's shadow manager and
// colour animation: the caster follows the enemy and keeps off clumps while
// it is held; the flash plays its kind's animation for 0.2 s.
TEST_F(EnemyStage, AnEnemyCastsItsShadowAndFlashesThroughTheStagesManagers)
{
    effects::ShadowManager shadows;
    effects::MaterialAnimManager colours;
    for (int i = 0; i < 8; ++i)
    {
        MaterialAnim a;
        a.keys = {{0, {255, 255, 255, 255}}, {12, {255, 0, 0, 255}}};
        a.maxFrame = 12;
        colours.AddAnimation(a);
    }
    SetShadowManager(&shadows);
    SetMaterialAnimManager(&colours);
    beginStage({{2, kindFsm(2, 3)}});
    SmallEnemyObject& e = enemy(spawn(2, {0, 0, 0}));
    ASSERT_EQ(shadows.GetCasterCount(), 1);
    const ShadowCaster* caster = shadows.GetCaster(0);
    EXPECT_EQ(caster->position, e.GetPosition());
    EXPECT_EQ(caster->radius, 6.0f);
    EXPECT_EQ(caster->viewTest, 1);
    EXPECT_EQ(caster->farCut, 1);
    EXPECT_EQ(caster->exclusion, &e.held);
    e.SetActive(0);
    EXPECT_EQ(shadows.GetCasterCount(), 0);
    e.SetActive(1);
    EXPECT_EQ(shadows.GetCasterCount(), 1);

    e.StartHitFlash();
    const MaterialAnimPlayer* flash = colours.FindPlayer(e.GetClump());
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->animation, colours.GetAnimation(4)) << "kind 2's flash";
    EXPECT_EQ(flash->loop, 0);
    EXPECT_FLOAT_EQ(flash->stopTime, 0.2f);
    colours.UpdateAll(0.25f);
    EXPECT_EQ(colours.FindPlayer(e.GetClump()), nullptr);

    manager.reset();
    EXPECT_EQ(shadows.GetCasterCount(), 0) << "the stage's end takes the casters away";
    SetMaterialAnimManager(nullptr);
    SetShadowManager(nullptr);
    colours.Release();
}
}  // namespace smallenemymanager_test
