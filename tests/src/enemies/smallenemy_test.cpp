// Small enemies on a small world made here (a floor and a wall), with a
// player double, a fake frame clock and state machines written as .fsm text:
// set-up and refusal, the timer moving the machine between its states, the
// messages and their reactions, and the motion moved with collision.
#include "tests/src/enemies/withoutactionclass.h"
#include "src/enemies/smallenemy.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/FsmRunner.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"

#include "engine/core/rwfile.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworldplugin.h"
#include "tests/src/enemies/enemyworld.h"
#include "tests/support/enginefixture.h"
#include "tests/support/servicedoubles.h"
#include "tests/support/worldbytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace smallenemy_test {

namespace
{
// The two-state machine of kind 1: state 101 lasts 2 seconds, 102 one; the
// timer condition (type 0) names the other state. The default next state is
// the state itself, so that only the timer moves the machine. File code 6 is
// state code 255; action 16 idles and 20 faces the player.
const char twoStateFsm[] = "S\r\n"
                           "1.0 min 2.0 max 2.0 0.0 0.0 101 101 6 16\r\n"
                           "T\r\n"
                           "0 timer 0 next 102 0\r\n"
                           "S\r\n"
                           "1.0 min 1.0 max 1.0 0.0 0.0 102 102 6 20\r\n"
                           "T\r\n"
                           "0 timer 0 next 101 0\r\n";

// The numbers at the line ends are what the set-up test reads back from the enemy: 45 hit points,
// strength 25 and an alert range of 130. They reach an enemy only when a test parses this text
// into the kind's block before spawning.
const char kindProperties[] = "HP x 45\r\nStr x 25\r\nCheckAlertArea x 130\r\n";

// n states of kind K, each waiting on its timer for a long time.
std::string waitingStates(RwInt32 kind, RwInt32 count, RwInt32 specialLocal = 0,
                          RwInt32 specialAction = 0)
{
    // Each state names itself both as its default next state and as its timer's target, so the
    // machine stays where it is until a message or a test moves it.
    std::string text;
    for (RwInt32 n = 1; n <= count; ++n)
    {
        // State ids carry the kind in the hundreds: kind 12 with n = 5 gives 1205. Messages that
        // jump to a local state need that state written here, so the count must reach it.
        const RwInt32 id = kind * 100 + n;
        // The count starts at 1, so the default specialLocal of 0 matches no state and all of them
        // get action 16.
        const RwInt32 action = n == specialLocal ? specialAction : 16;
        // Minimum and maximum are both 50 seconds, far beyond the few seconds a test runs, so the
        // timer never interferes with what is measured.
        text += "S\n1.0 min 50.0 max 50.0 0.0 0.0 " + std::to_string(id) + " " +
                std::to_string(id) + " 6 " + std::to_string(action) + "\nT\n0 timer 0 next " +
                std::to_string(id) + " 0\n";
    }
    return text;
}

// The answers come from public fields, so a test can turn one partner into another by changing
// type or attack before sending its message. GetPosition hands out the address of the field, so a
// later change to position shows through it.
class Partner : public StagePartnerDouble
{
public:
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetAttackNumber() override { return attack; }
    RwInt32 GetLevelParam3() override { return 3; }
    RwInt32 GetAttackValue() override { return value; }
    RwInt32 type = 113;
    RwInt32 attack = 11301;
    RwInt32 value = 2;
    RwV3d position{5, 0, 5};
};

} // namespace

// Adds files on disk to the base world: each test gets its own folder, made the current directory,
// with the engine's file system open over it and a state machine cache of its own. Enemies made by
// spawn belong to the fixture and die in TearDown, so tests hold plain pointers.
class EnemyWorld : public enemyworld::EnemyWorldBase
{
protected:
    void SetUp() override
    {
        EnemyWorldBase::SetUp();
        stage.enemyManager = nullptr;
        cache.Init();
        // The cache is installed globally, so TearDown has to take it out again before this
        // fixture, which owns it, is destroyed.
        SetFsmCache(&cache);
        // Process id and test name together keep test processes running side by side out of each
        // other's folders.
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("enemies-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        // The old directory is kept before the switch because the enemy files are named by
        // relative paths, which makes the current directory part of the set-up.
        saved = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        // The manager must be open before a file system can be added to it, and the file system
        // must be added before it becomes the default for names that carry no drive.
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        RwFileSystem* fs = RwWin32FileSystemCreate(8, "C:", "C");
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(RwFileSystemManagerAdd(fs));
        RwFileSystemManagerSetDefault(fs);
        write("en01.fsm", twoStateFsm);
    }
    void TearDown() override
    {
        // Enemies go first, while the cache their machines were read through, the file system and
        // the base world still exist.
        enemies.clear();
        SetFsmCache(nullptr);
        cache.Clear();
        RwFileSystemManagerClose();
        // The directory is restored before the folder is deleted; otherwise the process would
        // stand in a removed directory and the next SetUp could not read its current path.
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(folder);
        EnemyWorldBase::TearDown();
    }

    // The files lie where the game names them, "models\object\enNN\".
    std::string write(const std::string& name, const std::string& text)
    {
        // The folders are written in mixed case with the host's separators while path() gives
        // lower case and backslashes, so each load also relies on the engine's file layer matching
        // the two.
        std::filesystem::create_directories(folder / "Models" / "Object" / "EN");
        // Binary mode keeps the line ends exactly as the test wrote them. The temporary stream
        // closes at the end of the statement, so the file is complete before anything reads it.
        std::ofstream(folder / "Models" / "Object" / "EN" / name, std::ios::binary) << text;
        return path(name);
    }
    // Only builds the name and writes nothing, which lets a test ask for a file that does not
    // exist.
    static std::string path(const std::string& name) { return "models\\object\\en\\" + name; }

    // An enemy of the kind set up from the named .fsm file and placed; null
    // when its set-up refused it.
    SmallEnemyObject* spawn(RwInt32 kind, const std::string& fsm, RwV3d at = {0, 40, 0},
                            RwInt32 firstLocal = 1)
    {
        auto enemy = std::make_unique<SmallEnemyObject>();
        RwClump* clump = model();
        auto* anim = new AnimModel;
        // The last argument is the enemy's id, 100000 for kind 1. Two spawns of one kind therefore
        // share an id. With firstLocal left at 1 the machine starts in state kind * 100 + 1.
        if (enemy->Init(anim, clump, &kindBlock, fsm.c_str(), firstLocal, kind * 100000) == 0)
        {
            // A refused Init leaves the model and the clump with the caller, so they are freed
            // here. After a successful one the fixture does not free them itself.
            delete anim;
            RwClumpDestroy(clump);
            return nullptr;
        }
        // The first vector is the direction to face, +x here, and the second the point. The
        // default height of 40 is above the floor, so placing has to bring the enemy down.
        enemy->Place({1, 0, 0}, at);
        enemy->SetActive(1);
        // The vector holds pointers, so the enemy itself does not move when the vector grows and
        // pointers from earlier spawns stay good.
        enemies.push_back(std::move(enemy));
        return enemies.back().get();
    }

    // One frame of the manager's passes at the step.
    static void frame(SmallEnemyObject& e, RwReal dt) { pass(e, dt); }

    FsmCache cache{&GetPackFsmReader()};
    std::filesystem::path folder;
    std::filesystem::path saved;
};

// Set-up, refusal and activation -----------------------------------------------------------

TEST_F(EnemyWorld, SetUpFromTheKindsFilesAndPlacedOnTheGround)
{
    // The kind's block must be filled before the spawn, since the enemy's own properties are taken
    // from it during set-up.
    ReadPropertyText(kindProperties, kindBlock);
    SmallEnemyObject* e = spawn(1, path("en01.fsm"), {10, 40, -5});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetStateBase(), 100);
    EXPECT_EQ(e->GetObjectType(), 1);
    EXPECT_EQ(e->Props().Int(EnemyWord::Id), 100000);
    EXPECT_EQ(kindBlock.Int(EnemyWord::Id), 100000);
    // Kind 1 gives the base 100, and the first local state 1 makes 101.
    EXPECT_EQ(e->Props().Int(EnemyWord::State), 101);
    EXPECT_EQ(e->Props().Int(EnemyWord::StateCode), 255);
    EXPECT_EQ(e->Props().Int(EnemyWord::HP), 45);
    EXPECT_EQ(e->Props().Int(EnemyWord::Str), 25);
    // State 101 has 2.0 as both its minimum and its maximum, so the drawn time can only be 2.
    EXPECT_FLOAT_EQ(e->Runner().StateTimer(), 2.0f);
    EXPECT_FLOAT_EQ(e->BaseProps().Real(EnemyWord::CheckAlertArea), 130.0f);
    // Before the first blow both marks hold 9999, which differs from attack numbers such as 10105,
    // so a first attack counts as new.
    EXPECT_EQ(e->lastPlayerAttackId, 9999);
    EXPECT_EQ(e->lastSweepMark, 9999);

    // The line test put it on the floor; its frame turned toward +x.
    const RwV3d at = where(*e);
    EXPECT_NEAR(at.x, 10, 1e-4);
    EXPECT_NEAR(at.y, 0, 1e-3);
    EXPECT_NEAR(at.z, -5, 1e-4);
    EXPECT_NEAR(e->GetForward().x, 1, 1e-4);

    // Active: in its collision list, with a shadow and in the render world.
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(1)].count, 1);
    EXPECT_EQ(companions.shadows, 1);
    // The caster follows the enemy's frame and leaves clumps alone while the
    // enemy is held.
    EXPECT_EQ(companions.casterPosition, RwMatrixGetPos(RwFrameGetWorldMatrix(e->GetFrame())));
    EXPECT_EQ(companions.casterRadius, 6.0f);
    EXPECT_EQ(companions.casterExclusion, &e->held);
    EXPECT_EQ(RwClumpGetWorld(e->GetClump()), stage.world);
    EXPECT_EQ(e->SetActive(1), 0) << "already in a world";
    // The refused second activation must not register the enemy again, so the list still holds one
    // entry.
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(1)].count, 1);
    EXPECT_EQ(e->SetActive(0), 1);
    EXPECT_EQ(registeredEnemies(), 0);
    EXPECT_EQ(companions.shadows, 0);
    EXPECT_EQ(RwClumpGetWorld(e->GetClump()), nullptr);
    EXPECT_EQ(e->SetActive(0), 0) << "in no world";
    // Activated once more so that Release is tried on an enemy that is registered and has a
    // shadow, and must undo both itself.
    EXPECT_EQ(e->SetActive(1), 1);
    // Release leaves nothing behind.
    e->Release();
    EXPECT_EQ(registeredEnemies(), 0);
    EXPECT_EQ(companions.shadows, 0);
}

TEST_F(EnemyWorld, Kind20KeepsItsHeightAndKind14ReportsItsLivePosition)
{
    write("en20.fsm", waitingStates(20, 1));
    SmallEnemyObject* flier = spawn(20, path("en20.fsm"), {0, 40, 0});
    ASSERT_NE(flier, nullptr);
    EXPECT_NEAR(where(*flier).y, 40, 1e-4);

    write("en14.fsm", waitingStates(14, 1));
    SmallEnemyObject* e = spawn(14, path("en14.fsm"), {20, 0, 0});
    ASSERT_NE(e, nullptr);
    // Only the property word is written, not the frame. Reading 1 and 3 back shows that this
    // kind's GetPosition answers from its property block.
    e->Props().SetV3d(EnemyWord::Position, {1, 2, 3});
    const RwV3d reported = *e->GetPosition();
    EXPECT_EQ(reported.x, 1);
    EXPECT_EQ(reported.z, 3);
    // The registry keeps that same pointer.
    const CollisionList& list = registry.lists[CollisionRegistry::ListForType(14)];
    ASSERT_EQ(list.count, 1);
    // The list stores the pointer and not a copy, so whoever collides with the enemy reads its
    // current position without registering it again.
    EXPECT_EQ(list.positions[0], e->GetPosition());
}

TEST_F(EnemyWorld, AnEnemyWhoseStateMachineCannotBeReadIsRefusedHoldingNothing)
{
    // The noclass.fsm case names action 122, which must have no class for as long as the loop
    // runs, so this object lives to the end of the test.
    const WithoutActionClass noAction122(122);
    // Each case breaks at a different point: no file, an empty file, a transition with no state
    // before it, an action without a class, unreadable bytes with a number too large for a float,
    // and the lowest 32-bit integer as a state id.
    const std::string cases[] = {
        path("missing.fsm"),
        write("empty.fsm", ""),
        write("nostates.fsm", "T\n0 timer 0 next 101 0\n"),
        write("noclass.fsm", "S\n1.0 min 1.0 max 1.0 0.0 0.0 101 101 6 122\n"),
        write("garbage.fsm", std::string("S\n\xff\xfe 1e99999 min\n9")),
        write("nokind.fsm", "S\n1.0 min 1.0 max 1.0 0.0 0.0 -2147483648 1 6 16\n"),
    };
    for (const std::string& name : cases)
    {
        EXPECT_EQ(spawn(1, name), nullptr) << name;
        // Checked after each case, so that a refusal which had already registered the enemy is
        // pinned to the file that caused it.
        EXPECT_EQ(registeredEnemies(), 0) << name;
        EXPECT_EQ(companions.shadows, 0) << name;
    }
    // A refused enemy leaves the kind's block alone.
    EXPECT_EQ(kindBlock.Int(EnemyWord::Id), 0);

    // The array refuses the kind as a whole.
    InstallSmallEnemyMaker();
    write("en01.pro", kindProperties);
    SmallEnemyArray array;
    EXPECT_EQ(array.Create(1, 1, 0, 0, 0, 0, 0, path("en01.dff").c_str(), path("en01.anm").c_str(),
                           path("en01.anc").c_str(), path("missing.fsm").c_str(),
                           path("en01.pro").c_str(), 1),
              0);
    EXPECT_FALSE(array.IsUsable());
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(registeredEnemies(), 0);
    array.Release();
    // The maker is a global setting, so it is cleared here and later tests start without one.
    SetArrayedEnemyMaker(nullptr);
}

// The state machine on the fake clock --------------------------------------------------------

TEST_F(EnemyWorld, TheTimerMovesTheMachineBetweenItsStatesAtTheFilesTimes)
{
    SmallEnemyObject* e = spawn(1, path("en01.fsm"));
    ASSERT_NE(e, nullptr);
    const RwInt32 hp = e->Props().Int(EnemyWord::HP);
    std::vector<RwInt32> states;
    // An eighth of a second a frame: 2 seconds are 16 frames, 1 second 8.
    for (int i = 0; i < 40; ++i)
    {
        // An eighth is exact in binary, so sixteen steps add up to exactly 2 seconds and no
        // rounding shifts a change of state by a frame.
        frame(*e, 0.125f);
        states.push_back(e->Runner().GetState());
    }
    for (int i = 0; i < 40; ++i)
    {
        // States are recorded after the frame, so the frame that uses up the timer already shows
        // the new state. Frames 1 to 15 show 101, the 16th moves to 102 for 8 frames, the 24th
        // back to 101 for 16, and the 40th to 102 again.
        const RwInt32 want = i < 15 ? 101 : i < 23 ? 102 : i < 39 ? 101 : 102;
        EXPECT_EQ(states[i], want) << "frame " << i + 1;
    }
    EXPECT_EQ(e->Props().Int(EnemyWord::HP), hp) << "the timer clears the change of hit points";
    EXPECT_EQ(e->Props().Int(EnemyWord::PreviousState), 102);

    // The time scale stretches the state.
    e->timeScale = 0.5f;
    // Entering the state anew reloads its full 2 seconds. At half speed each frame takes off
    // 0.0625, and 2 / 0.0625 gives the 32 frames expected below.
    e->EnterState(101);
    int frames = 0;
    // The limit of 100 frames makes a machine that never leaves the state fail the count instead
    // of hanging the run.
    while (e->Runner().GetState() == 101 && frames < 100)
    {
        frame(*e, 0.125f);
        ++frames;
    }
    EXPECT_EQ(frames, 32);
}

// Messages -------------------------------------------------------------------------------------

namespace
{
// A sender that is not the player: an object, projectile or enemy.
class Sender : public GameObject
{
public:
    // The attack number defaults to 0, which suits messages whose attack id is taken from
    // elsewhere, as with the player's direct blows.
    explicit Sender(RwInt32 t, RwInt32 a = 0) : type(t), attack(a) {}
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetAttackNumber() override { return attack; }
    RwInt32 type;
    RwInt32 attack;
    RwV3d position{0, 0, 0};
};
} // namespace

TEST_F(EnemyWorld, ThePlayersDirectBlowsHitAtOnce)
{
    struct Case
    {
        // senderType is the number passed along with the message, while senderObject is what the
        // sender itself answers. They differ in two rows, where 101 is passed but the object says
        // 102, and the damage follows the object: 40 instead of 30 for message 17.
        RwInt32 message, senderType, senderObject;
        bool hit;
        RwInt32 kind, strength, damage, word96;
    };
    const Case cases[] = {
        {1, 101, 101, true, 1, 20, 20, 1},   {17, 101, 101, true, 9, 20, 30, 1},
        {17, 101, 102, true, 9, 20, 40, 1},  {16, 101, 101, true, 2, 30, 20, 1},
        {16, 101, 102, true, 2, 30, 40, 1},  {21, 101, 101, true, 12, 20, 10, 1},
        {22, 101, 101, true, 13, 20, 10, 1}, {23, 101, 101, true, 14, 60, 80, 0},
        {25, 101, 101, true, 15, 60, 0, 0},  {1, 205, 205, false, 0, 0, 0, 0},
        {23, 102, 102, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh enemy for each row, so that neither a pending hit nor a queued message from the
        // row before can colour the result.
        SmallEnemyObject* e = spawn(1, path("en01.fsm"));
        ASSERT_NE(e, nullptr);
        Sender sender(c.senderObject);
        e->OnMessage(c.message, c.senderType, &sender, 0);
        // A blow that hits is handled inside OnMessage and leaves the queue empty. One that does
        // not qualify is queued like other messages, hence the count of 1.
        EXPECT_EQ(e->GetMessageCount(), c.hit ? 0 : 1) << c.message << " from " << c.senderType;
        EXPECT_EQ(e->hitPending, c.hit ? 1.0f : 0.0f) << c.message;
        if (!c.hit) continue;
        EXPECT_EQ(e->OwnTarget().Int(EnemyWord::ObjectType), 1);
        EXPECT_EQ(e->OwnTarget().Int(EnemyWord::Attacking), 1);
        EXPECT_EQ(e->OwnTarget().Int(EnemyWord::AttackKind), c.kind) << c.message;
        EXPECT_EQ(e->OwnTarget().Int(EnemyWord::Str), c.strength) << c.message;
        EXPECT_EQ(e->OwnTarget().Int(96), c.word96) << c.message;
        EXPECT_EQ(e->Props().Int(EnemyWord::HitKind), c.kind) << c.message;
        EXPECT_EQ(e->Props().Int(EnemyWord::HitDamage), c.damage) << c.message;
    }
}

TEST_F(EnemyWorld, EachPlayerAttackSetsNewHitOnce)
{
    SmallEnemyObject* e = spawn(1, path("en01.fsm"));
    ASSERT_NE(e, nullptr);
    Sender player(101);
    // Two blows of one attack both hit; only the first is new.
    e->OnMessage(1, 101, &player, 0);
    EXPECT_EQ(e->Props().Int(EnemyWord::NewHit), 1);
    // The id comes from the stage's player and not from the sender, whose attack number here is 0.
    // That is why the test later changes stage.player to begin a new attack.
    EXPECT_EQ(e->lastPlayerAttackId, 10105);
    // No pass runs in this test, so the flags the main pass would clear are reset by hand before
    // the same attack is sent again.
    e->Props().Int(EnemyWord::NewHit) = 0;
    e->hitPending = 0.0f;
    e->OnMessage(1, 101, &player, 0);
    EXPECT_EQ(e->Props().Int(EnemyWord::NewHit), 0);
    EXPECT_EQ(e->hitPending, 1.0f);

    // Message 20 from another sender needs a new attack to hit.
    e->hitPending = 0.0f;
    Sender partner(110);
    e->OnMessage(20, 110, &partner, 0);
    EXPECT_EQ(e->hitPending, 0.0f);
    // With the attack id still 10105 the blow is not taken at once and goes into the queue
    // instead.
    EXPECT_EQ(e->GetMessageCount(), 1);
    // A new attack number makes the same message from the same partner hit.
    stage.player.attack = 10106;
    stage.player.type = 102;
    e->OnMessage(20, 110, &partner, 0);
    EXPECT_EQ(e->hitPending, 1.0f);
    EXPECT_EQ(e->Props().Int(EnemyWord::HitKind), 11);
    EXPECT_EQ(e->Props().Int(EnemyWord::HitDamage), 40) << "the second character hits harder";
    // From the player itself message 20 is always new.
    e->Props().Int(EnemyWord::NewHit) = 0;
    e->OnMessage(20, 101, &player, 0);
    // The attack is still 10106, already seen from the partner, yet the flag is set again because
    // the sender is the player.
    EXPECT_EQ(e->Props().Int(EnemyWord::NewHit), 1);
}

TEST_F(EnemyWorld, HitsAreQueuedUntilTheMovePassAndSteerTheNextStep)
{
    SmallEnemyObject* e = spawn(1, path("en01.fsm"));
    ASSERT_NE(e, nullptr);
    Sender bomb(241, 24103);
    RwV3d from{30, 1, 2};
    // The parameter is the address of the point cast to an integer, so the enemy has to copy the
    // point during the call. Clearing it afterwards and still finding x = 30 in the target record
    // proves the copy.
    e->OnMessage(1001, 241, &bomb, reinterpret_cast<GameMessageParam>(&from));
    EXPECT_EQ(e->GetMessageCount(), 1);
    EXPECT_EQ(e->hitPending, 0.0f);
    from = {0, 0, 0}; // the parameter lives only for the call
    e->UpdateFrameTime(0.125f);
    e->MoveUpdate();
    // MoveUpdate is what empties the queue, so a queued hit is recorded here and acted on by the
    // next MainUpdate.
    EXPECT_EQ(e->GetMessageCount(), 0);
    EXPECT_EQ(e->Props().Int(EnemyWord::HitKind), 17);
    EXPECT_EQ(e->Props().Int(EnemyWord::HitDamage), 80);
    EXPECT_EQ(e->Props().Int(EnemyWord::NewHit), 1);
    EXPECT_EQ(e->OwnTarget().Int(EnemyWord::ObjectType), 8);
    EXPECT_EQ(e->OwnTarget().Int(EnemyWord::AttackKind), 2);
    EXPECT_EQ(e->OwnTarget().Int(EnemyWord::Str), 20);
    EXPECT_EQ(e->OwnTarget().GetV3d(EnemyWord::Position).x, 30);
    EXPECT_EQ(e->hitPending, 1.0f);
    // The next main pass steps against the own target record, not the player.
    stage.player.block.SetV3d(EnemyWord::Position, {5, 0, 0}); // what enemies read
    e->MainUpdate();
    EXPECT_EQ(e->hitPending, 0.0f);
    // While a hit is pending the step runs against the enemy's own target record, which is marked
    // by the index -1.
    EXPECT_EQ(e->Props().Int(EnemyWord::TargetIndex), -1);
    EXPECT_EQ(e->Props().Int(EnemyWord::NewHit), 0) << "cleared at the end of the main pass";
    // With the hit used up, the second pass picks the player again. The enemy stands at the origin
    // and the player at x = 5, which gives the distance of 5.
    e->MainUpdate();
    EXPECT_EQ(e->Props().Int(EnemyWord::TargetIndex), 2);
    EXPECT_NEAR(e->Props().Real(EnemyWord::TargetDistance), 5, 1e-3);

    // The same shot twice from sender 615 hits once.
    Sender shot(615, 61507);
    // Both copies wait in the queue together, so the repeat can only be recognised while the queue
    // is worked through, by the id the first one leaves in lastPlayerAttackId.
    e->OnMessage(1001, 615, &shot, reinterpret_cast<GameMessageParam>(&from));
    e->OnMessage(1001, 615, &shot, reinterpret_cast<GameMessageParam>(&from));
    e->MoveUpdate();
    EXPECT_EQ(e->lastPlayerAttackId, 61507);
    EXPECT_EQ(e->Props().Int(EnemyWord::HitDamage), 20);
    // The mark is cleared so that a third copy, arriving after the queue was emptied, would show
    // if it hit. The remembered id 61507 still turns it away.
    e->hitPending = 0.0f;
    e->OnMessage(1001, 615, &shot, reinterpret_cast<GameMessageParam>(&from));
    e->MoveUpdate();
    EXPECT_EQ(e->hitPending, 0.0f);
}

// HitDamage is static and needs no world, so there is no fixture. In these rows kinds 7, 16 and 25
// take half of what kinds 1 and 3 take from the same sender, such as 40 against 80 from 241, and
// 624 does no damage to either group.
TEST(EnemyMessages, HitDamageBySenderAndKind)
{
    struct Case
    {
        RwInt32 kind, sender, damage;
    };
    const Case cases[] = {
        {3, 241, 80}, {7, 241, 40}, {16, 241, 40}, {25, 241, 40}, {1, 624, 0},  {7, 624, 0},
        {1, 222, 40}, {7, 222, 20}, {1, 626, 40},  {25, 626, 20}, {1, 615, 20}, {16, 615, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EnemyMessages::HitDamage(c.kind, c.sender), c.damage)
            << c.kind << "/" << c.sender;
}

TEST_F(EnemyWorld, DefeatedEnemiesHearOnlyRevivalsAndTheQueueIsBounded)
{
    SmallEnemyObject* e = spawn(1, path("en01.fsm"));
    ASSERT_NE(e, nullptr);
    Sender player(101);
    // Defeat is built by hand from its three parts: the flag, no hit points, and removal from the
    // world. The revival below has to reverse all of them.
    e->Props().Int(EnemyWord::Defeated) = 1;
    e->Props().Int(EnemyWord::HP) = 0;
    e->SetActive(0);
    e->OnMessage(1, 101, &player, 0);
    e->OnMessage(1001, 241, &player, 0);
    // The messages are dropped and not merely held back; otherwise they would strike the enemy
    // once it is revived.
    EXPECT_EQ(e->GetMessageCount(), 0);
    EXPECT_EQ(e->hitPending, 0.0f);

    // A scripted request revives the enemy and waits in the queue.
    ReactionRequest request;
    request.SetMode(2);
    e->OnMessage(103, 403, nullptr, reinterpret_cast<GameMessageParam>(&request));
    EXPECT_EQ(e->GetMessageCount(), 1);
    EXPECT_EQ(e->Props().Int(EnemyWord::Defeated), 0);
    // The two 45s cancel, so the expected value is simply MaxHP: a revival restores full hit
    // points.
    EXPECT_EQ(e->Props().Int(EnemyWord::HP), 45 - 45 + e->Props().Int(EnemyWord::MaxHP));
    EXPECT_EQ(e->Props().Int(EnemyWord::StateCode), 127);
    EXPECT_EQ(e->IsActive(), 1);
    // Revival also puts the enemy back into its collision list, which SetActive(0) had taken it
    // out of.
    EXPECT_EQ(registeredEnemies(), 1);
    EXPECT_TRUE(companions.reactions.empty());
    // The request is reached through its address, so it must stay alive and unchanged until the
    // queue has been worked through. Its mode is changed only after this call.
    e->ProcessMessages();
    EXPECT_EQ(companions.reactions, std::vector<RwInt32>{2});
    // Mode 6 starts at once; a missing request is dropped.
    request.SetMode(6);
    e->OnMessage(103, 403, nullptr, reinterpret_cast<GameMessageParam>(&request));
    e->OnMessage(103, 403, nullptr, 0);
    EXPECT_EQ(e->GetMessageCount(), 0);
    EXPECT_EQ(companions.reactions, (std::vector<RwInt32>{2, 6}));

    // At most 29 messages wait.
    for (int i = 0; i < 40; ++i)
        e->OnMessage(9000 + i, 205, &player, 0);
    EXPECT_EQ(e->GetMessageCount(), 29);
    // Of the 40 messages numbered from 9000 the first 29 stay in order and the last 11 are
    // dropped, so the final slot holds 9028. A full queue refuses newcomers and does not push out
    // old messages.
    EXPECT_EQ(e->GetMessage(28).message, 9028);
    e->ProcessMessages();
    EXPECT_EQ(e->GetMessageCount(), 0);
}

TEST_F(EnemyWorld, MessagesThatEnterStatesByKind)
{
    // Kind 12 jumps to its local state 5 when something rests on it.
    write("en12.fsm", waitingStates(12, 5));
    SmallEnemyObject* e12 = spawn(12, path("en12.fsm"));
    ASSERT_NE(e12, nullptr);
    Sender box(211);
    e12->OnMessage(4, 211, &box, 0);
    // The kind's base of 1200 plus local state 5. The jump happens within OnMessage, so nothing is
    // left in the queue.
    EXPECT_EQ(e12->Runner().GetState(), 1205);
    EXPECT_EQ(e12->GetMessageCount(), 0);

    // Kind 13 pulled in flies to local state 39 with the point it is
    // pulled toward.
    write("en13.fsm", waitingStates(13, 39));
    SmallEnemyObject* e13 = spawn(13, path("en13.fsm"));
    ASSERT_NE(e13, nullptr);
    Sender ship(519);
    const RwV3d centre{4, 30, -2};
    // Unlike kind 12's message this one waits in the queue, so the state changes only when
    // ProcessMessages runs.
    e13->OnMessage(109, 624, &ship, reinterpret_cast<GameMessageParam>(&centre));
    e13->ProcessMessages();
    EXPECT_EQ(e13->Runner().GetState(), 1339);
    const RwV3d goal = e13->Props().GetV3d(EnemyWord::SourcePoint);
    EXPECT_EQ(goal.x, centre.x);
    EXPECT_EQ(goal.y, centre.y);
    EXPECT_EQ(goal.z, centre.z);

    // Partner blows: freezing and shots give effect slots to the kinds that
    // take them; other partner blows send the enemy to local state 99 when
    // its machine has no hit-reaction state.
    write("en19.fsm", waitingStates(19, 10));
    SmallEnemyObject* e19 = spawn(19, path("en19.fsm"));
    ASSERT_NE(e19, nullptr);
    Partner freezer;
    e19->EnterState(1910);
    e19->OnMessage(2100, 113, &freezer, 0);
    e19->ProcessMessages();
    // In local state 10 the freeze gives no effect slot, although the hit is still recorded with
    // its kind and damage.
    EXPECT_TRUE(companions.slots.empty());
    EXPECT_EQ(e19->Props().Int(EnemyWord::HitKind), 16);
    EXPECT_EQ(e19->Props().Int(EnemyWord::HitDamage), 30);
    // The same message to the same enemy does give a slot in local state 7, so the state decides
    // and not the kind alone.
    e19->EnterState(1907);
    e19->OnMessage(2100, 113, &freezer, 0);
    e19->ProcessMessages();
    ASSERT_EQ(companions.slots.size(), 1u);
    EXPECT_EQ(companions.slots[0], (std::pair<RwInt32, RwReal>{1, 12.0f}));

    // All 99 states are written because the machine must really contain local state 99, id 299,
    // for the blow below to send the enemy there.
    write("en02.fsm", waitingStates(2, 99));
    SmallEnemyObject* e2 = spawn(2, path("en02.fsm"));
    ASSERT_NE(e2, nullptr);
    Partner shooter;
    shooter.type = 109;
    e2->OnMessage(2100, 109, &shooter, 0);
    e2->ProcessMessages();
    // The slots are recorded over the whole test, so the first entry is still kind 19's freeze and
    // this one lands at index 1.
    ASSERT_EQ(companions.slots.size(), 2u);
    EXPECT_EQ(companions.slots[1], (std::pair<RwInt32, RwReal>{2, 10.0f}));
    Partner other;
    other.type = 110;
    other.attack = 11007;
    other.position = {3, 4, 5};
    e2->OnMessage(2100, 110, &other, 0);
    e2->ProcessMessages();
    EXPECT_EQ(e2->Runner().GetState(), 299);
    // For a partner's blow the remembered id is the partner's own attack number, not that of the
    // stage's player.
    EXPECT_EQ(e2->lastPlayerAttackId, 11007);
    EXPECT_EQ(e2->Props().Int(EnemyWord::NewHit), 1);
}

// Awareness and immunity
// ---------------------------------------------------------------------------

TEST_F(EnemyWorld, AwarenessSwitchesKeepTheRangesTheyCleared)
{
    ReadPropertyText(kindProperties, kindBlock);
    SmallEnemyObject* e = spawn(1, path("en01.fsm"));
    ASSERT_NE(e, nullptr);
    // These read the live property words at each call, so the checks always see what the last
    // switch left there.
    const auto alert = [&] { return e->Props().Real(EnemyWord::CheckAlertArea); };
    const auto attack = [&] { return e->Props().Real(EnemyWord::CheckAttack3Area); };
    e->DisableAwareness();
    // The ranges are already zero when this second switch comes. It must not save those zeros over
    // the kept 130 and 100, or nothing could be restored.
    e->SuspendAwareness();
    EXPECT_EQ(alert(), 0.0f);
    EXPECT_EQ(attack(), 0.0f);
    e->ResumeAwareness();
    EXPECT_EQ(alert(), 0.0f) << "still off";
    e->EnableAwareness();
    EXPECT_EQ(alert(), 130.0f);
    // The 100 is not among the property lines read above, so this range got its value elsewhere
    // during set-up, and the switches restore it all the same.
    EXPECT_EQ(attack(), 100.0f);

    e->SuspendAwareness();
    e->DisableAttackRanges(); // suspended: nothing saved over the kept values
    e->ResumeAwareness();
    EXPECT_EQ(alert(), 130.0f);
    // Resuming gives back the alert range but leaves the attack range at zero, as that one was
    // switched off separately and has its own switch to restore it.
    EXPECT_EQ(attack(), 0.0f);
    e->EnableAttackRanges();
    EXPECT_EQ(attack(), 100.0f);

    // A defeated enemy cannot be a target however near.
    e->Props().Real(EnemyWord::TargetDistance) = 10.0f;
    EXPECT_EQ(e->GetTargetDistance(), 10.0f);
    e->Props().Int(EnemyWord::Defeated) = 1;
    // The property still says 10. The distance reported is a value too large for the enemy to be
    // chosen as nearest.
    EXPECT_EQ(e->GetTargetDistance(), 99999.0f);
    EXPECT_EQ(e->IsNotDefeated(), 0);
}

TEST_F(EnemyWorld, ImmunityByKindStateAndInteraction)
{
    write("en12.fsm", waitingStates(12, 5));
    SmallEnemyObject* e12 = spawn(12, path("en12.fsm"));
    write("en14.fsm", waitingStates(14, 8));
    SmallEnemyObject* e14 = spawn(14, path("en14.fsm"));
    ASSERT_NE(e12, nullptr);
    ASSERT_NE(e14, nullptr);
    // Kind 12 is immune to 114 from the start, while kind 14 becomes so only through the command
    // given below.
    EXPECT_EQ(e12->IsImmuneTo(114), 1);
    EXPECT_EQ(e14->IsImmuneTo(114), 0);
    EXPECT_EQ(e14->IsImmuneTo(1001), 0);
    EXPECT_EQ(e14->IsImmuneTo(111), 0);
    e14->SetCommand(4004, 0);
    EXPECT_EQ(e14->IsImmuneTo(114), 1);
    e14->SetHeld(1);
    EXPECT_EQ(e14->IsImmuneTo(1001), 1);
    // Held enemies report the same far distance as defeated ones, so neither is picked as a
    // target.
    EXPECT_EQ(e14->GetTargetDistance(), 99999.0f);
}

// Motion with collision ------------------------------------------------------------------------

TEST_F(EnemyWorld, APushSlidesAlongTheFloorAndComesToRest)
{
    write("en02.fsm", waitingStates(2, 1));
    SmallEnemyObject* e = spawn(2, path("en02.fsm"), {0, 40, 0});
    ASSERT_NE(e, nullptr);
    // 60 units/s along (0.6, 0.8) against 120 units/s² of friction: 15 units.
    ASSERT_EQ(e->Motion().Push(3, 0, 4, 60), 1);
    const RwReal dt = 1.0f / 30.0f;
    int frames = 0;
    // The slide should last 60 / 120 = 0.5 seconds, about 15 frames. The limit of 300 only keeps a
    // motion that never stops from hanging the test.
    while (e->Motion().moving && frames < 300)
    {
        frame(*e, dt);
        ++frames;
    }
    EXPECT_LT(frames, 30);
    const RwV3d at = where(*e);
    // The 15 units split along the direction into 9 in x and 12 in z. The margin of 0.8 allows for
    // stepping in thirtieths of a second, where the first step alone covers up to 2 units.
    EXPECT_NEAR(at.x, 0.6f * 15, 0.8f);
    EXPECT_NEAR(at.z, 0.8f * 15, 0.8f);
    EXPECT_NEAR(at.y, 0, 0.05) << "gravity holds it on the floor";
    // Others collide with where it is now.
    const CollisionList& list = registry.lists[CollisionRegistry::ListForType(2)];
    ASSERT_EQ(list.count, 1);
    // The list was filled at activation and not touched since; its stored pointer must now read
    // the moved position.
    EXPECT_EQ(list.positions[0]->x, at.x);
    EXPECT_EQ(list.positions[0]->z, at.z);
    EXPECT_EQ(e->Props().Int(EnemyWord::Blocked), 1) << "it rests on the floor";
    // At rest it stays put: the next frames change nothing but the fall.
    for (int i = 0; i < 10; ++i)
        frame(*e, dt);
    EXPECT_NEAR(where(*e).x, at.x, 1e-4);
    EXPECT_NEAR(where(*e).y, 0, 0.05);
    EXPECT_EQ(e->Props().Int(EnemyWord::NotMoving), 1);
}

TEST_F(EnemyWorld, TheWallStopsAShoveAndALaunchLandsOnTheFloor)
{
    write("en02.fsm", waitingStates(2, 1));
    SmallEnemyObject* e = spawn(2, path("en02.fsm"), {0, 40, 0});
    ASSERT_NE(e, nullptr);
    e->Motion().Push(1, 0, 0, 150); // 94 units of free slide; the wall is 50 away
    const RwReal dt = 1.0f / 30.0f;
    RwReal furthest = 0;
    bool bumpedWorld = false;
    for (int i = 0; i < 90; ++i)
    {
        frame(*e, dt);
        furthest = std::max(furthest, where(*e).x);
        // Gathered over all frames, because the word describes the latest bump and may hold
        // something else by the end. The value -1 stands for the world as opposed to another
        // object.
        bumpedWorld = bumpedWorld || e->Props().Int(EnemyWord::BumpedId) == -1;
    }
    // The wall at 50 less the radius of 10 leaves 40 as the furthest the centre may get.
    EXPECT_LE(furthest, 40.0f + 1e-2f) << "its sphere of 10 keeps it off the wall";
    EXPECT_GT(furthest, 35.0f);
    EXPECT_TRUE(bumpedWorld) << "it bumped into the world";

    // Thrown up and back: flies, falls, and its first impact stops it dead.
    e->Motion().Launch(-1, 0, 0, 100, 60);
    // Cleared by hand so that the 1 found at the end can only come from this throw's landing.
    e->Motion().landed = 0;
    RwReal highest = 0;
    for (int i = 0; i < 90; ++i)
    {
        frame(*e, dt);
        highest = std::max(highest, where(*e).y);
    }
    EXPECT_GT(highest, 5.0f);
    EXPECT_NEAR(where(*e).y, 0, 0.05);
    EXPECT_EQ(e->Motion().landed, 1);
    EXPECT_EQ(e->Motion().moving, 0);
    EXPECT_LT(where(*e).x, furthest - 10.0f);
}

TEST_F(EnemyWorld, SpinTurnsTheFrameAndActionsTurnItTowardThePlayer)
{
    write("en02.fsm", waitingStates(2, 1));
    SmallEnemyObject* e = spawn(2, path("en02.fsm"));
    ASSERT_NE(e, nullptr);
    e->Motion().SetSpin(11.25f); // 90 degrees per second
    frame(*e, 0.5f);             // the motion takes this frame's time
    const RwV3d at = e->GetForward();
    // From +x a turn of 45 degrees leaves a z part of 0.7071 in size. The absolute value leaves
    // open which way a positive spin turns.
    EXPECT_NEAR(std::fabs(at.z), 0.7071f, 1e-3) << "turned 45 degrees about the vertical";
    EXPECT_NEAR(at.y, 0, 1e-4);

    // State 102 of the two-state machine faces the player (action 20).
    SmallEnemyObject* f = spawn(1, path("en01.fsm"), {0, 0, 30});
    ASSERT_NE(f, nullptr);
    // Player and enemy share x = 0, and the player lies from z = 30 toward z = -100, so facing it
    // means looking straight along -z.
    stage.player.block.SetV3d(EnemyWord::Position, {0, 0, -100});
    f->EnterState(102);
    frame(*f, 0.125f);
    EXPECT_NEAR(f->GetForward().z, -1.0f, 1e-3);
}

TEST_F(EnemyWorld, AnAttackingEnemyStrikesItsTargetAndVisibilityFollowsTheFlag)
{
    SmallEnemyObject* e = spawn(1, path("en01.fsm"));
    ASSERT_NE(e, nullptr);
    stage.player.block.SetV3d(EnemyWord::Position, {20, 0, 0});
    // The flag is set directly, so the strike does not depend on a machine reaching an attack
    // state.
    e->Props().Int(EnemyWord::Attacking) = 1;
    e->MainUpdate();
    ASSERT_EQ(stage.player.received.size(), 1u);
    EXPECT_EQ(stage.player.received[0], (std::pair<RwInt32, RwInt32>{104, 10}));
    // The player of type 100 cannot be targeted: no attack.
    stage.player.type = 100;
    // The enemy is still attacking and the player just as near; only the type has changed, so the
    // unchanged count shows that the type alone rules out the strike.
    e->MainUpdate();
    EXPECT_EQ(stage.player.received.size(), 1u);

    // The callback returns its atomic, which keeps the walk going, so the last atomic of the clump
    // is the one left here.
    RwAtomic* atomic = nullptr;
    RwClumpForAllAtomics(
        e->GetClump(),
        [](RwAtomic* a, void* out)
        {
            *static_cast<RwAtomic**>(out) = a;
            return a;
        },
        &atomic);
    ASSERT_NE(atomic, nullptr);
    e->SetVisible(0);
    // The whole flag word is compared, so hiding and showing must replace it: the 1 set here has
    // to be gone once the word reads 4.
    EXPECT_EQ(RwAtomicGetFlags(atomic), 1);
    e->SetVisible(1);
    EXPECT_EQ(RwAtomicGetFlags(atomic), 4);
}

TEST_F(EnemyWorld, EnemiesOnOneSpotAreKeptApart)
{
    write("en02.fsm", waitingStates(2, 1));
    // Both start on exactly the same point, where their positions give no direction in which to
    // part them.
    SmallEnemyObject* a = spawn(2, path("en02.fsm"), {0, 0, 0});
    SmallEnemyObject* b = spawn(2, path("en02.fsm"), {0, 0, 0});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Only one enemy is pushed, and so gently that the push could carry it just a small fraction
    // of a unit. The gap measured below must therefore come from the collision.
    a->Motion().Push(0, 0, 1, 3);
    for (int i = 0; i < 3; ++i)
    {
        frame(*a, 1.0f / 30.0f);
        frame(*b, 1.0f / 30.0f);
    }
    const RwV3d pa = where(*a), pb = where(*b);
    const RwReal apart = std::sqrt((pa.x - pb.x) * (pa.x - pb.x) + (pa.z - pb.z) * (pa.z - pb.z));
    EXPECT_GE(apart, 6.9f) << "the first collision move pushed them apart";
}

TEST_F(EnemyWorld, SetUpFromADefinitionTheCallerKeeps)
{
    EnemyFsm fsm;
    ASSERT_TRUE(ReadFsmText(twoStateFsm, fsm));
    // This enemy is a local and not one of the fixture's, so the test has to release it itself.
    SmallEnemyObject e;
    RwClump* clump = model();
    auto* anim = new AnimModel;
    ASSERT_EQ(e.InitWithFsm(anim, clump, &kindBlock, &fsm, 2, 100003), 1);
    // The start is local state 2, so the machine begins in 102 and not in the first state of the
    // text.
    EXPECT_EQ(e.Runner().GetState(), 102);
    EXPECT_EQ(e.GetId(), 100003);
    // The model and the clump passed again are the ones the enemy already holds, so the refusal
    // must leave them as they are.
    EXPECT_EQ(e.InitWithFsm(anim, clump, &kindBlock, &fsm, 1, 100004), 0) << "set up once";
    // The enemy runs on a definition it does not own, so it is released before the definition is.
    e.Release();
    EnemyFsm none;
    SmallEnemyObject refused;
    // The definition has no states, and it is turned down even though the model and the clump are
    // null.
    EXPECT_EQ(refused.InitWithFsm(nullptr, nullptr, &kindBlock, &none, 1, 100005), 0);
    fsm.Release();
}

TEST_F(EnemyWorld, TheInstalledEnemyAnswersTheSharedInterfaceAndStopsOnNotificationTwo)
{
    SmallEnemyObject* e = spawn(1, path("en01.fsm"));
    ASSERT_NE(e, nullptr);
    SmallEnemy& shared = *e;
    EXPECT_EQ(shared.GetProperties(), &e->Props());
    EXPECT_EQ(shared.GetAnimModel(), e->Anim());
    e->timeScale = 0.5f;
    shared.SetFrameTime(0.25f);
    EXPECT_FLOAT_EQ(shared.GetFrameTime(), 0.125f) << "scaled by the enemy's time";

    InstallSmallEnemyMaker();
    EXPECT_NE(GetArrayedEnemyMaker(), nullptr);
    // The stage's behaviour cache reads through the enemies' pack reader.
    EXPECT_EQ(GetFsmReader(), &GetPackFsmReader());
    e->Motion().velocity = {3.0f, 4.0f, 5.0f};
    RwReal timer = 1.0f, dt = 0.0f;
    EnemyProperties props, change, target;
    // The context only points at the locals above, so values written to props after this line are
    // seen by the condition when it is evaluated.
    FsmContext context{e, &timer, &props, &change, &target, &dt};
    auto* transition = new FsmTransition; // the condition owns it
    transition->Reset();
    transition->AddTarget(102, 100);
    std::unique_ptr<FsmCondition> notify(CreateFsmCondition(9));
    // Type 9 watches for a notification, here code 2. It fires below because the flag is set and
    // the code matches.
    notify->Init(transition, 9, 2, 0);
    props.Int(EnemyWord::NotifyFlag) = 1;
    props.Int(EnemyWord::NotifyCode) = 2;
    RwUInt8 fired = 0;
    notify->Evaluate(&context, &fired);
    EXPECT_EQ(fired, 1);
    // The condition itself knows nothing of motion. The stop comes from what
    // InstallSmallEnemyMaker put in place, as the second half of the test shows by removing it.
    EXPECT_EQ(e->Motion().velocity.x, 0.0f);
    EXPECT_EQ(e->Motion().velocity.y, 0.0f);
    EXPECT_EQ(e->Motion().velocity.z, 0.0f);

    RemoveSmallEnemyMaker();
    EXPECT_EQ(GetArrayedEnemyMaker(), nullptr);
    EXPECT_EQ(GetFsmReader(), nullptr);
    // Moving again, so that a stop would show, and the notification is set afresh because the
    // first evaluation may have used it up.
    e->Motion().velocity = {3.0f, 0.0f, 0.0f};
    props.Int(EnemyWord::NotifyFlag) = 1;
    props.Int(EnemyWord::NotifyCode) = 2;
    notify->Evaluate(&context, &fired);
    EXPECT_EQ(e->Motion().velocity.x, 3.0f) << "nothing answers once removed";
}
}  // namespace smallenemy_test
