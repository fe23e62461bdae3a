// The stage game state in the program: a stage pack laid out by the test,
// entered through the scene switcher on the started framework, run for a
// few frames and left again. Doubles of the player, the partners, the
// enemies, the objects and the boss (installed through their makers) record
// the order of the stage's calls.
#include "tests/src/program/stagetestsupport.h"

#include "engine/world/rpties.h"
#include "src/common/bossservices.h"
#include "src/common/effectservices.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/SubStates.h"
#include "src/stage/StageWorld.h"
#include "tests/support/servicedoubles.h"

#include <algorithm>
#include <cstring>

namespace
{
using namespace stagetest;

// A function-local static, so the log exists from its first use whichever maker or double writes
// to it. Nothing empties it by itself: a test clears it before each step whose calls it wants to
// compare or count.
std::vector<std::string>& calls()
{
    static std::vector<std::string> log;
    return log;
}
// The doubles and the lambdas in the maker tables all write through here, so one list keeps the
// order across the player, partners, enemies, objects and boss. Tests compare whole strings, so a
// change of wording here needs the same change in their expectations.
void note(const std::string& what)
{
    calls().push_back(what);
}

// Whether any word of the framework's pad copy was set when asked.
bool padHeld()
{
    const Framework* framework = GetFramework();
    if (framework == nullptr) return false;
    PadRecord empty{};
    // Compares raw bytes with a zeroed record, so a single set bit in any word counts as held. The
    // record is read at the moment of the call, which for the player is the middle of the stage's
    // frame.
    return std::memcmp(&framework->padCopy, &empty, sizeof empty) != 0;
}

class PlayerDouble final : public MainCharDouble
{
public:
    explicit PlayerDouble(RwInt32 kind) : kind_(kind) {}
    RwInt32 GetObjectType() override { return kind_; }
    RwV3d* GetPosition() override { return &position_; }
    RwInt32 Place(const RwMatrix* matrix) override
    {
        // A null matrix leaves the position as it was, and the call is still noted and reported as
        // done.
        if (matrix != nullptr) position_ = matrix->pos;
        note("player place");
        return 1;
    }
    RwInt32 Update(RwReal) override
    {
        // The two spellings let one count check two things. A search for exactly "player update"
        // that finds one entry proves both that the player was updated and that the pad copy read
        // as empty at that moment.
        note(padHeld() ? "player update (pad)" : "player update");
        return 1;
    }
    RwInt32 Render() override
    {
        note("player render");
        return 1;
    }
    RwInt32 Release() override
    {
        note("player release");
        return 1;
    }
    // Fixed figures that the results test looks for after the stage is left: 77 has to turn up as
    // resultMoney, 5 and 12 as the first two words of furtherResults.
    RwInt32 GetMoney() override { return 77; }
    RwInt32 GetCoinsThisStage() override { return 5; }
    RwInt32 GetHitPoints() override { return 12; }
    RwInt32 GetPowerLevel() override { return 3; }

private:
    RwInt32 kind_;
    RwV3d position_{0, 0, 0};
};

const PlayerMaker playerDoubles = {[](RwInt32 kind) -> MainChar*
                                   {
                                       // Noted before the double is built, so the entry marks when
                                       // the stage asked for a player and with which kind, ahead
                                       // of the "player place" that follows.
                                       note("player " + std::to_string(kind));
                                       return new PlayerDouble(kind);
                                   },
                                   nullptr};

class PartnerDouble final : public StagePartnerDouble
{
public:
    explicit PartnerDouble(RwInt32 type) : type_(type) {}
    RwInt32 GetObjectType() override { return type_; }
    RwInt32 Update(RwReal) override
    {
        note("partner " + std::to_string(type_) + " update");
        return 1;
    }
    RwInt32 Render() override
    {
        note("partner " + std::to_string(type_) + " render");
        return 1;
    }
    // Of the three arguments the command code alone reaches the log. During loading the test
    // expects code 9 for partner 103, between the player's placing and the enemies' reset.
    void RunCommand(RwInt32 code, RwInt32, std::intptr_t) override
    {
        note("partner " + std::to_string(type_) + " command " + std::to_string(code));
    }
    RwInt32 Release() override
    {
        note("partner " + std::to_string(type_) + " release");
        return 1;
    }

private:
    RwInt32 type_;
};

// Creating and preloading leave different words in the log, so a test can tell a partner that
// stands in the stage from one that was merely read ahead.
const PartnerMaker partnerDoubles = {
    [](RwInt32 type) -> StagePartner*
    {
        note("create partner " + std::to_string(type));
        return new PartnerDouble(type);
    },
    [](RwInt32 type) { note("preload partner " + std::to_string(type)); }, nullptr};

class EnemiesDouble final : public SmallEnemyManagerDouble
{
public:
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    RwInt32 Reset() override
    {
        note("enemies reset");
        return 1;
    }
    RwInt32 Spawn(EnemySpawnRecord& record) override
    {
        note("enemy spawn kind " + std::to_string(record.kind) + " variant " +
             std::to_string(record.variant));
        // The id is built from the kind, so kind 1 gives 100001. Two enemies of one kind would
        // share an id, which is enough while the test's pack adds a single enemy.
        return record.kind * 100000 + 1;
    }
    RwInt32 CreateGroup(RwInt32 type, const RwV3d&, const RwV3d&) override
    {
        note("enemy group type " + std::to_string(type));
        // Derived from the type, so that a group's id cannot be confused with its type or its
        // index: type 3 gives 903 and type 4 gives 904.
        return 900 + type;
    }
    void AddToGroup(RwInt32 group, RwInt32 id) override
    {
        note("enemy " + std::to_string(id) + " joins group " + std::to_string(group));
    }
    void Update(RwReal) override { note("enemies update"); }
    void Render() override { note("enemies render"); }
    RwInt32 Unload() override
    {
        note("enemies unload");
        return 1;
    }
};
const EnemyMaker enemyDoubles = {[]() -> SmallEnemyManager* { return new EnemiesDouble; }, nullptr};

class ObjectsDouble final : public InteractiveObjectManagerDouble
{
public:
    InteractiveObject* CreateObject(RwInt32 type, const RwV3d*, const RwV3d*, RwInt32,
                                    std::intptr_t) override
    {
        note("object " + std::to_string(type));
        // No object comes back, and the stage has to carry on loading: the expected list goes on
        // from "object 211" to the pickup's entry.
        return nullptr;
    }
    void Update(RwReal) override { note("objects update"); }
    void Render() override { note("objects render"); }
    void RenderTargetRing() override { note("objects ring"); }
};
class ItemsDouble final : public ItemManagerDouble
{
public:
    // Leaves no entry, so a call to it does not disturb the exact frame list compared in the order
    // test. SpawnAmmo below is silent in the same way.
    void SetAllVisible(const RwBBox&, RwInt32) override {}
    void CheckPickups() override { note("items pickups"); }
    void Update(RwReal) override { note("items update"); }
    void Render() override { note("items render"); }
    GameObject* SpawnItem(RwInt32 id, const RwV3d*, const RwV3d*, std::intptr_t) override
    {
        note("item " + std::to_string(id));
        return nullptr;
    }
};
class AmmoDouble final : public AmmoManagerDouble
{
public:
    RwInt32 SpawnAmmo(RwInt32, const RwV3d*, const void*, std::intptr_t) override { return 0; }
    void UpdateAll(RwReal) override { note("ammo update"); }
    void RenderAll() override { note("ammo render"); }
};
// One table supplies three managers, so a single SetObjectMaker call replaces the objects, the
// items and the projectiles together.
const ObjectMaker objectDoubles = {[]() -> InteractiveObjectManager* { return new ObjectsDouble; },
                                   []() -> ItemManager* { return new ItemsDouble; },
                                   []() -> AmmoManager* { return new AmmoDouble; }};

// Updates and renders are noted, but a release leaves no entry. The check on leaving the stage
// therefore starts at the player's release.
class BossDouble final : public BossObjectDouble
{
public:
    RwInt32 GetObjectType() override { return 502; }
    RwInt32 Update(RwReal) override
    {
        note("boss update");
        return 1;
    }
    RwInt32 Render() override
    {
        note("boss render");
        return 1;
    }
};
const BossMaker bossDoubles = {[](RwInt32 type) -> BossObject*
                               {
                                   // The type the stage asked for goes into the log, while the
                                   // double reports 502 whatever it was given. The entry is thus
                                   // what shows that the number in the pack's boss record reached
                                   // the maker.
                                   note("boss " + std::to_string(type));
                                   return new BossDouble;
                               },
                               nullptr};

// The calls from the first that starts with `from` up to (not including)
// the first after it that starts with `to`.
std::vector<std::string> between(const std::string& from, const std::string& to)
{
    // Stays empty when nothing starts with `from`, and runs to the end of the log when nothing
    // after it starts with `to`. A caller that needs the closing entry to exist has to check for
    // it separately.
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& c : calls())
    {
        // rfind with position 0 can match only at the start of the string, which makes it a prefix
        // test. The entry that opens the range is not tested against `to`, so both prefixes may be
        // the same.
        if (!in && c.rfind(from, 0) == 0)
            in = true;
        else if (in && c.rfind(to, 0) == 0)
            break;
        if (in) out.push_back(c);
    }
    return out;
}

class StageModuleTest : public StageProgram
{
protected:
    // Called after start() and before the stage is entered, because the makers are asked while the
    // stage loads. Clearing the log last makes the first entry one of the loading's own.
    void installDoubles()
    {
        SetPlayerMaker(&playerDoubles);
        SetPartnerMaker(&partnerDoubles);
        SetEnemyMaker(&enemyDoubles);
        SetObjectMaker(&objectDoubles);
        SetBossMaker(&bossDoubles);
        calls().clear();
    }
    void TearDown() override
    {
        SetPlayerMaker(nullptr);
        SetPartnerMaker(nullptr);
        SetBossMaker(nullptr);
        StageProgram::TearDown();
    }
};

TEST_F(StageModuleTest, AStageWithoutItsPlayerLoadsRunsAndLeavesNothingBehind)
{
    writePacks(SampleStagePack());
    start();
    // The pack holds no player's reads: the stage is made without one.
    SetPlayerMaker(nullptr);
    // The character pack's model stays loaded while stages come and go.
    GetGameFlowData()->ApplyCharacter();
    goTo(2);
    frames(2);
    // The baseline is taken in state 2 after two frames, with the character's model already
    // loaded. Each round ends at the same point, so any difference in the counts is something the
    // stage left behind.
    const std::array<int, 4> before = liveObjects();

    // Repeated so that a stage entered after another has been left is tested too: leftovers of the
    // first stay would show in the second or third round.
    for (int round = 0; round < 3; ++round)
    {
        // The text is searched both for a line that must be there and for one that must not, so it
        // may hold this round's output alone.
        debugText().clear();
        goTo(4);
        stage::StageModule* state = stageState();
        ASSERT_NE(state, nullptr) << "the program installs the stage states' maker";
        ASSERT_FALSE(state->IsBroken()) << state->GetMissing();
        EXPECT_EQ(GetCurrentStateId(), 4);
        EXPECT_STREQ(state->name, "S01K");
        stage::StageWorld* world = state->GetWorld();
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(GetStageWorld(), world);
        EXPECT_EQ(world->stageNumber, 1);
        ASSERT_NE(world->world, nullptr);
        EXPECT_NE(world->collisionWorld, nullptr);
        for (RwLight* light :
             {world->ambientForWorld, world->directionalForWorld, world->directionalForAtomics,
              world->ambientForAtomics, world->ambientForEffects})
            EXPECT_NE(light, nullptr);
        // The null player is named, and the stage runs on without one.
        EXPECT_EQ(world->player, nullptr);
        EXPECT_NE(debugText().find("no player of kind 101"), std::string::npos) << debugText();
        // The stage-wide singletons stand behind their accessors.
        EXPECT_EQ(GetStageEventManager(), state->GetEventManager());
        EXPECT_NE(GetShadowManager(), nullptr);
        EXPECT_NE(GetSimpleShadow(), nullptr);
        EXPECT_NE(GetBeamRenderer(), nullptr);
        EXPECT_NE(GetTargetMarker(), nullptr);
        EXPECT_NE(GetMaterialAnimManager(), nullptr);
        EXPECT_EQ(GetInteractiveObjectManager(), world->interactiveObjects);
        EXPECT_NE(GetItemManager(), nullptr);
        EXPECT_NE(GetAmmoManager(), nullptr);
        EXPECT_NE(GetSpecEffMan(), nullptr) << "SPECIAL_EFFECT_FILE made the effect manager";
        EXPECT_EQ(GetSpotlightManager(), nullptr) << "stage 13 only";
        EXPECT_EQ(debugText().find("the stage slot"), std::string::npos) << debugText();
        // Loaded: the pack is closed, the loading overlay gone, the camera in
        // the main world.
        EXPECT_FALSE(VpkReader::Instance().IsBegun());
        EXPECT_EQ(GetCurrentSubState(), nullptr);
        EXPECT_EQ(RwCameraGetWorld(framework_->GetCamera()), world->world);
        frames(10);
        // Ten frames of 1/60 s add about 0.167 s, so the clock passes 0.1 if it runs with the
        // frames.
        EXPECT_GT(world->stageTime, 0.1f);

        goTo(2);
        EXPECT_EQ(GetCurrentStateId(), 2);
        // Once the stage is gone its accessors have to answer null again, not a pointer to
        // something already destroyed.
        EXPECT_EQ(GetStageWorld(), nullptr);
        EXPECT_EQ(GetStageEventManager(), nullptr);
        EXPECT_EQ(GetShadowManager(), nullptr);
        EXPECT_EQ(GetInteractiveObjectManager(), nullptr);
        EXPECT_EQ(GetSpecEffMan(), nullptr);
        frames(2);
        EXPECT_EQ(liveObjects(), before) << "round " << round;
    }
}

TEST_F(StageModuleTest, UpdateAndRenderRunInTheStageOrder)
{
    StagePack pack = SampleStagePack();
    pack.description += "NPC 103\r\n";
    pack.data.hasBoss = true;
    // This word of the boss record is the type handed to the boss maker, and it comes back in the
    // log as "boss 502".
    pack.data.boss.words[6] = 502;
    // The enemy belongs to the last of the two groups.
    pack.data.enemyGroups = {{{{0, 0, 0}, {0, 0, 1}}, 3, 0}, {{{0, 0, 0}, {0, 0, 1}}, 4, 0}};
    // The double numbers the two groups 903 and 904, so the later entry "enemy 100001 joins group
    // 904" shows that the second group was chosen and that the id returned by Spawn was passed on.
    pack.data.enemies.push_back({{{5, 0, 5}, {0, 0, 1}}, 1, 0, 2, 0, 0, 0});
    // The 309 in this record does not show in the log, where the object appears as 211. The 309 of
    // the pickup below does, as "item 309".
    pack.data.objects211.push_back({{{10, 0, 10}, {0, 0, 1}}, 309});
    pack.data.pickups.push_back({{0, 0, 20}, 309});
    // The projectiles' double reads no models: the worlds come first.
    pack.objectsBeforeWorlds = 0;
    writePacks(pack);
    start();
    installDoubles();
    goTo(4);
    ASSERT_NE(stageState(), nullptr);
    ASSERT_FALSE(stageState()->IsBroken()) << stageState()->GetMissing();

    // Loading: partners of the description, then the followers, the player,
    // its place, the partners hidden, the enemies, the boss, the objects and
    // the pickups.
    const std::vector<std::string> loading(
        calls().begin(), std::find(calls().begin(), calls().end(), std::string("boss update")));
    // The log was cut at the first boss update, since entering the stage may already run a frame;
    // without such an entry the whole log is compared. Partner 103, from the added NPC line, is
    // created, while 109 to 115 are just preloaded.
    const std::vector<std::string> expectedLoading = {"create partner 103",
                                                      "preload partner 109",
                                                      "preload partner 110",
                                                      "preload partner 111",
                                                      "preload partner 112",
                                                      "preload partner 113",
                                                      "preload partner 114",
                                                      "preload partner 115",
                                                      "player 101",
                                                      "player place",
                                                      "partner 103 command 9",
                                                      "enemies reset",
                                                      "enemy group type 3",
                                                      "enemy group type 4",
                                                      "enemy spawn kind 1 variant 1",
                                                      "enemy 100001 joins group 904",
                                                      "boss 502",
                                                      "object 211",
                                                      "item 309"};
    EXPECT_EQ(loading, expectedLoading);

    calls().clear();
    frames();
    // Copied, because the log is cleared again for the steps that follow.
    const std::vector<std::string> frame = calls();
    // All updates come before the first render, and the boss is updated ahead of the player. In
    // the drawing the player follows the enemies, objects, items, boss and partner, with the
    // objects' ring and the projectiles after it. The plain "player update" also says that no pad
    // word was set.
    const std::vector<std::string> expectedFrame = {
        "boss update",        "player update",  "enemies update", "partner 103 update",
        "objects update",     "items pickups",  "items update",   "ammo update",
        "enemies render",     "objects render", "items render",   "boss render",
        "partner 103 render", "player render",  "objects ring",   "ammo render"};
    EXPECT_EQ(frame, expectedFrame);

    stage::StageModule* state = stageState();
    stage::StageWorld* world = state->GetWorld();

    // Paused: the clock runs on, nothing of the stage updates.
    calls().clear();
    // Pausing holds back the updates but not the drawing, so one frame still gives exactly one
    // player render.
    state->pauseFlag = 1;
    float clock = world->stageTime;
    frames();
    EXPECT_GT(world->stageTime, clock);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "player update"), 0);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "player render"), 1);
    state->pauseFlag = 0;

    // Frozen by the stage events: the clock stands and the player sees no
    // pad input.
    calls().clear();
    GetStageEventManager()->SetFreezeFlag(1);
    // Gives the freeze something to withhold: with an empty pad the plain "player update" counted
    // below would prove nothing.
    framework_->padCopy.words[3] = 1;
    clock = world->stageTime;
    frames();
    EXPECT_EQ(world->stageTime, clock);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "player update"), 1);
    GetStageEventManager()->SetFreezeFlag(0);

    // The input block withholds the pad as well; without it the pad gets
    // through.
    calls().clear();
    GetGameFlowData()->inputLock = 1;
    framework_->padCopy.words[3] = 1;
    frames();
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "player update"), 1);
    GetGameFlowData()->inputLock = 0;
    calls().clear();
    framework_->padCopy.words[3] = 1;
    // The counterpart of the two blocked cases. The switcher is run directly for one step of 1/60
    // s, and the word set just before must still be there when the player updates.
    GetSceneSwitcher()->Frame(1.0f / 60.0f);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "player update (pad)"), 1);
    // Emptied again because a later step counts the plain "player update", which a leftover word
    // would turn into the pad spelling.
    framework_->padCopy = PadRecord{};

    // The clock stops at 18000 seconds.
    world->stageTime = 17999.99f;
    frames(2);
    EXPECT_FLOAT_EQ(world->stageTime, 17999.99f + 1.0f / 60.0f);

    // Screens only: the 3D scene is not drawn.
    calls().clear();
    SetStageScreensOnly(1);
    frames();
    // Switched back before the counts are checked, so the setting does not reach the later steps.
    // The update count of one shows that the stage itself kept running.
    SetStageScreensOnly(0);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "player render"), 0);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "player update"), 1);

    // A stage movie that ended: the next update turns the request into the
    // skip-render flag, and nothing is drawn.
    calls().clear();
    GetGameFlowData()->stageMovie = 1;
    frames();
    EXPECT_EQ(GetGameFlowData()->stageMovie, 0u);
    EXPECT_EQ(GetGameFlowData()->skipRender, 1u);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "player render"), 0);
    // The flag is still set after the frame, so the test clears it by hand before going on.
    GetGameFlowData()->skipRender = 0;

    // Leaving: the results, then the boss, the player, the partners and the
    // enemies go in that order.
    calls().clear();
    goTo(2);
    const std::vector<std::string> leaving = between("player release", "enemies unload");
    const std::vector<std::string> expectedLeaving = {"player release", "partner 103 release"};
    EXPECT_EQ(leaving, expectedLeaving);
    // The range above would look the same if the enemies were never unloaded and the log simply
    // ended there, so their entry is looked for on its own.
    EXPECT_NE(std::find(calls().begin(), calls().end(), "enemies unload"), calls().end());
}

TEST_F(StageModuleTest, TheResultsGoIntoTheGameFlowData)
{
    StagePack pack = SampleStagePack();
    pack.description += "NPC 112\r\n";
    pack.objectsBeforeWorlds = 0;
    writePacks(pack);
    start();
    // Installed before the partner is chosen and the stage entered, so the counts below cover the
    // whole load.
    installDoubles();
    // The selected partner is also named by the description: one partner.
    GetGameFlowData()->mapEntryChoice = 112;
    goTo(4);
    ASSERT_NE(stageState(), nullptr);
    stage::StageWorld* world = stageState()->GetWorld();
    EXPECT_EQ(world->actorCount, 1);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "create partner 112"), 1);
    // A partner that was created is left out of the preloading, though 112 lies in the range 109
    // to 115 that the order test sees preloaded.
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "preload partner 112"), 0);
    world->AddEnemyDefeat(16);
    world->AddEnemyDefeat(7);
    world->AddEnemyDefeat(30);
    world->AddEnemyDefeat(1);
    world->AddEnemyDefeat(2);
    frames(30);
    // Read just before leaving; the saved value must match it, so the way out may not add a
    // further step to the clock.
    const float clock = world->stageTime;

    goTo(2);
    const GameFlowData& flow = *GetGameFlowData();
    EXPECT_EQ(flow.stageCleared, 1u) << "the selected partner is still in the stage";
    EXPECT_EQ(flow.resultStage, 1);
    EXPECT_EQ(flow.resultMoney, 77);
    float savedClock = 0;
    // The clock is kept as the bits of a float inside an integer word. Copying the bytes gives the
    // float back without a numeric conversion.
    std::memcpy(&savedClock, &flow.furtherResults[4], sizeof savedClock);
    // Two special defeats (kinds 16 and 7), three ordinary.
    const std::uint32_t expected[9] = {5, 12, 2, 3, flow.furtherResults[4], 1, 0, 1, 3};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(flow.furtherResults[i], expected[i]) << "word " << i;
    EXPECT_FLOAT_EQ(savedClock, clock);
}

TEST_F(StageModuleTest, AStageThatCannotBeBuiltGoesBackToTheTitle)
{
    const struct
    {
        const char* keyword; // the description line left out, or null
        // Changes the pack's data where leaving out a description line is not the way to break it.
        // Null in the keyword cases, and called only when set.
        void (*spoil)(StagePack&);
        const char* named;
    } cases[] = {
        {"WORLD_BSP", nullptr, "the main world"},
        {"WORLD_COLLISION_BSP", nullptr, "the collision world"},
        {"AMBIENTLIGHTATOMIC", nullptr, "AMBIENTLIGHTATOMIC"},
        {"AMBIENTLIGHTWORLD", nullptr, "AMBIENTLIGHTWORLD"},
        {"AMBIENTLIGHTEF", nullptr, "AMBIENTLIGHTEF"},
        {"DIRECTIONALLIGHTATOMICS", nullptr, "DIRECTIONALLIGHTATOMICS"},
        {"DIRECTIONALLIGHTWORLD", nullptr, "DIRECTIONALLIGHTWORLD"},
        {nullptr, [](StagePack& p) { p.data.hasPlayerStart = false; }, "the player start"},
        {nullptr, [](StagePack& p) { p.data.cameras.clear(); }, "a camera record"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.named);
        StagePack pack = SampleStagePack();
        if (c.keyword != nullptr)
        {
            // The space after the keyword keeps a longer word that begins with the same letters
            // from being taken for it.
            const std::size_t at = pack.description.find(std::string(c.keyword) + " ");
            ASSERT_NE(at, std::string::npos);
            // Removes the line together with its newline. For a last line without one, find
            // returns npos, npos + 1 wraps to 0 and the count becomes huge, which erase cuts off
            // at the end of the string.
            pack.description.erase(at, pack.description.find('\n', at) + 1 - at);
        }
        if (c.spoil != nullptr) c.spoil(pack);
        pack.objectsBeforeWorlds = 0;
        writePacks(pack);
        start();
        installDoubles();
        GetGameFlowData()->ApplyCharacter();
        goTo(2);
        frames(2);
        // Taken before the attempt, so the comparison at the end covers whatever the failed load
        // had already made when it gave up.
        const std::array<int, 4> before = liveObjects();
        debugText().clear();

        goTo(4);
        stage::StageModule* state = stageState();
        // Even a stage that cannot be built leaves a state behind until the next frame, and that
        // state is what reports the missing part.
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(state->IsBroken());
        EXPECT_NE(state->GetMissing().find(c.named), std::string::npos) << state->GetMissing();
        EXPECT_NE(debugText().find("cannot be built"), std::string::npos) << debugText();
        EXPECT_NE(debugText().find(c.named), std::string::npos) << debugText();
        // Nothing of the stage ran, and the next frame is the title's.
        EXPECT_EQ(std::count(calls().begin(), calls().end(), "player 101"), 0);
        EXPECT_EQ(GetCurrentSubState(), nullptr);
        EXPECT_FALSE(VpkReader::Instance().IsBegun());
        // Nothing asks for state 2 here: the broken stage has to send the program back by itself
        // within one frame.
        frames();
        EXPECT_EQ(GetCurrentStateId(), 2);
        EXPECT_EQ(GetStageWorld(), nullptr);
        EXPECT_EQ(GetStageEventManager(), nullptr);
        frames(2);
        EXPECT_EQ(liveObjects(), before);
        // Each case writes its own packs and starts the program afresh, so the run is stopped
        // before the next one begins.
        stop();
    }
}

} // namespace
