// The event types on recording doubles of every subsystem they command: each
// case runs one event record and checks the calls and their arguments, and
// whether the event chained on by itself.
#include "engine/core/rwframe.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageEventTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string calls;
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!calls.empty()) calls += ' ';
    calls += text;
}
std::string v(const RwV3d& p)
{
    char text[64];
    // Rounded, so that a turned axis reads as the plain numbers.
    auto r = [](RwReal x) { return std::round(x * 1e4f) / 1e4f + 0.0f; };
    std::snprintf(text, sizeof text, "(%g,%g,%g)", r(p.x), r(p.y), r(p.z));
    return text;
}

struct Player : MainChar
{
    RwV3d position{0, 0, 0};
    RwInt32 hitPoints = 3;
    RwInt32 GetHitPoints() override { return hitPoints; }
    RwFrame* facing = nullptr;
    RwFrame* GetFacingFrame() override { return facing; }
    RwV3d* GetPosition() override { return &position; }
    void SetFrozen(RwInt32 on) override { note("player.frozen(%d)", on); }
    void ClearPowerStars() override { note("player.clearStars"); }
    void OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam param) override
    {
        note("player.message(%d,%ld)", message, static_cast<long>(param));
    }
    void BeginScriptedControl(RwInt32 n, RwInt32 mode, void* data) override
    {
        std::string at = "-";
        if (mode == 5 || mode == 43) at = v(*static_cast<RwV3d*>(data));
        if (mode == 1 || mode == 101)
            at = v(static_cast<RwMatrix*>(data)->pos) + v(static_cast<RwMatrix*>(data)->at);
        note("player.scripted(%d,%d,%s)", n, mode, at.c_str());
    }
};

struct Partner : StagePartner
{
    RwV3d position{0, 0, 0};
    RwInt32 stopped = 0;
    RwV3d* GetPosition() override { return &position; }
    RwInt32 IsStopped() override { return stopped; }
    void RunCommand(RwInt32 code, RwInt32 done, std::intptr_t parameter) override
    {
        std::string what = std::to_string(static_cast<long>(parameter));
        if (code == 1 || code == 2 || code == 3 || code == 4)
            what = v(*reinterpret_cast<RwV3d*>(parameter));
        if (code == 5 || code == 6)
            what = v(reinterpret_cast<RwMatrix*>(parameter)->pos) +
                   v(reinterpret_cast<RwMatrix*>(parameter)->right);
        note("partner.command(%d,%d,%s)", code, done, what.c_str());
    }
    void SetTalkEvent(RwInt32 n) override { note("partner.talk(%d)", n); }
};

struct Enemy : SmallEnemy
{
    RwV3d position{0, 0, 0};
    ReactionRequest last;
    RwV3d* GetPosition() override { return &position; }
    void SetCommand(RwInt32 code, RwInt32 argument) override
    {
        note("enemy.command(%d,%d)", code, argument);
    }
    void EnableAwareness() override { note("enemy.aware(1)"); }
    void DisableAwareness() override { note("enemy.aware(0)"); }
    void SuspendAwareness() override { note("enemy.suspend"); }
    void ResumeAwareness() override { note("enemy.resume"); }
    void OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam param) override
    {
        if (message == 103)
        {
            last = *reinterpret_cast<const ReactionRequest*>(param);
            note("enemy.message(103,mode %d)", last.GetMode());
            return;
        }
        note("enemy.message(%d,%ld)", message, static_cast<long>(param));
    }
};

struct Enemies : SmallEnemyManager
{
    Enemy enemy;
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    SmallEnemy* FindEnemy(RwInt32 id) override { return id == 700 ? &enemy : nullptr; }
    RwInt32 CreateGroup(RwInt32 type, const RwV3d&, const RwV3d&) override
    {
        note("enemies.group(%d)", type);
        return 100001;
    }
    void SetGroupArea(RwInt32 group, const RwBBox& box) override
    {
        note("enemies.area(%d,%s%s)", group, v(box.sup).c_str(), v(box.inf).c_str());
    }
    void AddToGroup(RwInt32 group, RwInt32 id) override { note("enemies.add(%d,%d)", group, id); }
    RwInt32 CollectInBox(SmallEnemy** out, RwInt32 capacity, const RwBBox& box) override
    {
        note("enemies.collect(%s%s)", v(box.sup).c_str(), v(box.inf).c_str());
        if (capacity < 1) return 0;
        out[0] = &enemy;
        return 1;
    }
    void DefeatAll() override { note("enemies.defeatAll"); }
    RwMatrix* GetEnemyBoneMatrix(RwInt32 id, const char* frame) override
    {
        note("enemies.bone(%d,%s)", id, frame);
        return &bone;
    }
    RwMatrix bone{};
};

struct Train : TrainBoss
{
    void RemoveTrain(RwInt32 n) override { note("boss.removeTrain(%d)", n); }
    void Activate() override { note("boss.activate"); }
};

struct Stage : StageWorld
{
    Player player;
    Enemies enemies;
    Partner partner;
    Train boss;
    RwInt32 stageNumber = 1;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    void* GetPathFinderData() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return &enemies; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return &player; }
    BossObject* GetBoss() override { return &boss; }
    StagePartner* FindPartner(RwInt32 type) override { return type == 110 ? &partner : nullptr; }
    RwInt32 partnerType = 0;
    RwInt32 GetPartnerType() override { return partnerType; }
    RwInt32 GetStageNumber() override { return stageNumber; }
};

struct Sinks : stage::StageEventSinks
{
    bool hasCamera = false;
    bool HasEventCamera() override { return hasCamera; }
    void BeginEventCamera() override
    {
        hasCamera = true;
        note("camera.begin");
    }
    // A followed target shows as its point, a "+" and the offset.
    static std::string target(const RwV3d* at, const RwV3d& offset)
    {
        return at != nullptr ? v(*at) + "+" + v(offset) : v(offset);
    }
    void StartEventCamera(RwInt32 n, RwV3d* eye, const RwV3d& eyeOffset, RwV3d* look,
                          const RwV3d& lookOffset, RwReal speed, RwReal duration,
                          RwReal turn) override
    {
        note("camera.start(%d,%s,%s,%g,%g,%g)", n, target(eye, eyeOffset).c_str(),
             target(look, lookOffset).c_str(), speed, duration, turn);
    }
    void StartEventCameraOverPlayer(RwInt32 n, RwV3d* look, const RwV3d& offset) override
    {
        note("camera.overPlayer(%d,%s)", n, target(look, offset).c_str());
    }
    void RetargetEventCamera(RwInt32 n, RwV3d* look, const RwV3d& offset) override
    {
        note("camera.retarget(%d,%s)", n, target(look, offset).c_str());
    }
    void ReturnEventCamera(RwInt32 n) override { note("camera.return(%d)", n); }
    void SetEventCameraView(RwInt32 n, const RwV3d& eye, const RwV3d& look) override
    {
        note("camera.view(%d,%s,%s)", n, v(eye).c_str(), v(look).c_str());
    }
    void StartEventCameraPan(RwInt32 n, const RwV3d& eye, const RwV3d& look, RwReal speed,
                             RwReal keep) override
    {
        note("camera.pan(%d,%s,%s,%g,%g)", n, v(eye).c_str(), v(look).c_str(), speed, keep);
    }
    void PlaceBehindPlayer(RwInt32 n) override { note("camera.behind(%d)", n); }
    void Shake(RwReal amplitude, RwReal seconds) override
    {
        note("camera.shake(%g,%g)", amplitude, seconds);
    }
    void RestartBGM() override { note("music.restart"); }
    void StopBGM() override { note("music.stop"); }
    void PlaySE(RwInt32 id) override { note("sound(%d)", id); }
    void StopAllVibration() override { note("pad.stopAll"); }
    void StartVibration(RwInt32 pattern, RwInt32 mask, RwInt32 channel) override
    {
        note("pad.start(%d,%d,%d)", pattern, mask, channel);
    }
    void ShowMessage(RwInt32 message, RwInt32 n) override { note("ui.message(%d,%d)", message, n); }
    void ShowRankClear(RwInt32 n) override { note("ui.rankClear(%d)", n); }
    void SetEnergyBarEvent(RwInt32 n) override { note("ui.energyBarEvent(%d)", n); }
    void ShowExplanationPage(RwInt32 page) override { note("ui.explain(%d)", page); }
    void HideExplanation() override { note("ui.hideExplanation"); }
    void SetLightPulse(RwInt32 on) override { note("light.pulse(%d)", on); }
    // A handle stands for the effect number it played.
    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix& matrix) override
    {
        note("effect.play(%d,%s)", number, v(matrix.pos).c_str());
        return reinterpret_cast<SpecEffHandle*>(static_cast<std::intptr_t>(number));
    }
    void MoveEffect(SpecEffHandle* handle, const RwMatrix& matrix) override
    {
        note("effect.move(%ld,%s%s)", static_cast<long>(reinterpret_cast<std::intptr_t>(handle)),
             v(matrix.right).c_str(), v(matrix.pos).c_str());
    }
    void StopEffect(SpecEffHandle* handle) override
    {
        note("effect.stop(%ld)", static_cast<long>(reinterpret_cast<std::intptr_t>(handle)));
    }
};

struct Case
{
    RwInt32 type;
    std::vector<RwInt32> p;
    const char* expected;
    bool self; // the event chained on by itself
};

class StageEventTypes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        calls.clear();
        SetStageWorld(&world);
        stage::SetStageEventSinks(&sinks);
        SetStageEventManager(&manager);
        world.enemies.enemy.position = {0, 0, 0};
        world.partner.position = {10, 0, 0};
        world.player.position = {10, 0, 10};
        // Only the facing frame's matrix is read: no engine needed.
        world.player.facing = &facingFrame;
        RwFrameGetMatrix(&facingFrame)->at = {0, 0, 1};
    }
    void TearDown() override
    {
        // Gimmicks still standing stop their effects through the recording
        // sinks, not the real ones.
        manager.ReleaseManagers();
        stage::SetStageEventSinks(nullptr);
        SetStageEventManager(nullptr);
        SetStageWorld(nullptr);
    }
    static StageData data()
    {
        StageData d;
        d.points = {{{1, 2, 3}}, {{10, 0, 0}}};
        d.poses = {{{5, 0, 5}, {0, 0, 1}}, {{7, 0, 7}, {1, 0, 0}}};
        d.cameras = {{{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}}};
        StageEnemyRecord enemyRecord{};
        enemyRecord.enemyId = 700;
        d.enemies = {enemyRecord};
        StageEnemyCountBox box{};
        box.centre = {0, 0, 0};
        box.size = {4, 2, 6};
        d.enemyCountBoxes = {box};
        return d;
    }
    // Runs one event (number 1 of a table of one) and answers its result.
    RwInt32 run(RwInt32 type, const std::vector<RwInt32>& p)
    {
        start({{type, p}});
        calls.clear();
        return manager.RunEventResult(1);
    }
    // The manager over these records (type and parameters), numbered from 1.
    void start(const std::vector<std::pair<RwInt32, std::vector<RwInt32>>>& records)
    {
        StageEventTable table;
        table.Resize(static_cast<RwInt32>(records.size()));
        for (std::size_t k = 0; k < records.size(); ++k)
        {
            StageEvent e;
            e.type = records[k].first;
            for (std::size_t i = 0; i < records[k].second.size() && i < 7; ++i)
                e.p[i] = records[k].second[i];
            table.Set(static_cast<RwInt32>(k + 1), e);
        }
        manager.InitWith(data(), std::move(table));
    }

    RwFrame facingFrame{};
    Stage world;
    Sinks sinks;
    stage::StageEventManager manager;
};
} // namespace

TEST_F(StageEventTypes, EachTypeCommandsItsSubsystem)
{
    const Case cases[] = {
        // Player commands.
        {101, {0, 3}, "player.frozen(1)", true},
        {101, {0, 4, 55}, "player.message(10110,55)", true},
        {101, {0, 2, 1, 1}, "player.scripted(1,5,(1,2,3))", false},
        {101, {0, 2, 4, 2}, "player.scripted(1,43,(10,0,0))", false},
        {101, {0, 2, 5, 2}, "player.scripted(1,1,(7,0,7)(1,0,0))", false},
        {101, {0, 2, 10}, "player.scripted(1,10,-)", false},
        {101, {0, 2, 3}, "", false},
        {101, {0, 2, 1, 9}, "", false}, // no point 9
        // Event camera: begins a plain event camera first.
        {408, {0, 1, 1}, "camera.begin camera.start(1,(1,1,1),(2,2,2),0,0,0)", false},
        {408, {0, 3}, "camera.begin camera.return(1)", false},
        {408, {0, 4, 1}, "camera.begin camera.start(1,(1,1,1),(3,3,3),200,0,5)", false},
        {408,
         {0, 4, 1, 50, 2500, 7},
         "camera.begin camera.start(1,(1,1,1),(3,3,3),50,2.5,7)",
         false},
        {408, {0, 8, 1}, "camera.begin camera.view(1,(1,1,1),(3,3,3))", false},
        {408, {0, 13, 1, 30}, "camera.begin camera.pan(1,(1,1,1),(2,2,2),30,10)", false},
        {408, {0, 14, 1}, "camera.begin camera.start(1,(1,11,1),(10,0,10)+(0,10,0),0,0,0)", false},
        {408, {0, 2, 1, 1}, "camera.begin camera.start(1,(1,1,1),(0,0,0)+(0,10,0),0,0,0)", false},
        {408, {0, 2, 1, 2}, "camera.begin", false}, // no enemy record 2
        {408, {0, 6}, "camera.begin camera.start(1,(10,25,10),(10,25,20),0,0,0)", false},
        {408, {0, 7, 0}, "camera.begin camera.retarget(1,(10,0,10)+(0,20,0))", false},
        {408, {0, 7, 1, 1}, "camera.begin camera.retarget(1,(3,3,3))", false},
        {408, {0, 7, 2, 1}, "camera.begin", false},
        {408, {0, 9}, "camera.begin camera.overPlayer(1,(10,0,10)+(0,0,0))", false},
        {408, {0, 10, 2}, "camera.begin camera.overPlayer(1,(10,0,0))", false},
        {408, {0, 11, 1, 4}, "camera.begin camera.overPlayer(1,(0,0,0)+(0,4,0))", false},
        {408, {0, 18}, "camera.begin camera.behind(1)", false},
        {408, {0, 15}, "", true},
        {408, {0, 16}, "", true},
        // Music, light, pads, shake.
        {413, {0, 1}, "music.restart", true},
        {413, {0, 0}, "music.stop", true},
        {437, {0, 1}, "light.pulse(1)", true},
        {437, {0, 2}, "light.pulse(0)", true},
        {441, {0, 0}, "pad.stopAll", true},
        {441, {0, 4}, "pad.start(4,3,-1)", true},
        {442, {0, 3, 500}, "camera.shake(3,0.5)", true},
        {442, {0, 0, 0}, "camera.shake(1,1)", true},
        // Enemy commands (enemy record 1 holds id 700).
        {414, {1, 1, 1}, "enemy.aware(1)", true},
        {414, {1, 1, 0}, "enemy.aware(0)", true},
        {414, {1, 3}, "enemy.message(107,0)", true},
        {414, {1, 6, 12}, "enemy.command(12,1)", true},
        {414, {1, 7}, "enemy.message(108,1)", false},
        {414, {1, 2, 1, 4, 5}, "enemy.message(103,mode 1)", false},
        {414, {1, 2, 8, 4}, "enemy.message(103,mode 8)", false},
        {414, {1, 2, 2, 999}, "", true},
        {414, {1, 2, 11}, "", false},
        {414, {2, 1, 1}, "", true}, // no enemy record 2
        // Enemy groups and boxes.
        {424, {1, 1, 0, 1}, "enemies.group(5) enemies.add(100001,700)", true},
        {484, {1, 1}, "enemies.collect((2,1,3)(-2,-1,-3)) enemy.resume", false},
        {484, {1, 0}, "enemies.collect((2,1,3)(-2,-1,-3)) enemy.suspend", false},
        {484, {2, 0}, "", false},
        {491, {}, "enemies.defeatAll", false},
        // Partner commands (the partner is of type 110).
        {438, {110, 0}, "partner.command(0,1,0)", false},
        {438, {110, 1, 1}, "partner.command(1,1,(1,2,3))", false},
        {438, {110, 2, 0}, "partner.command(2,1,(0,0,1))", false},
        {438, {110, 4, 1}, "partner.command(4,1,(-0.9487,0,0.3162))", false},
        {438, {110, 5, 1}, "partner.command(5,1,(5,0,5)(1,0,0))", false},
        {438,
         {110, 6, 1, 1},
         "enemies.bone(700,NPC_Lift_Parent) partner.command(6,1,(0,0,0)(0,0,0))",
         false},
        {438, {110, 7, 33}, "partner.command(7,1,33)", false},
        {438, {111, 1, 1}, "", true}, // no such partner
        {443, {110, 9}, "partner.talk(9)", true},
        {445, {110}, "partner.command(16,0,0)", true},
        // Screens, sound, boss, player.
        {444, {0, 70000}, "ui.message(4464,1)", false},
        {448, {}, "boss.removeTrain(1)", true},
        {476, {}, "boss.activate", true},
        {485, {10004}, "sound(10004)", true},
        {489, {}, "ui.rankClear(1)", false},
        {490, {0, 8}, "ui.energyBarEvent(8)", true},
        {495, {0, 6}, "player.message(2107,6)", true},
        {496, {}, "player.frozen(1)", true},
        {705, {3, 1}, "", false}, // stage 1: pages only in stage 16
        {705, {3, 0}, "ui.hideExplanation", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " p1 " << (c.p.size() > 1 ? c.p[1] : 0));
        sinks.hasCamera = false;
        run(c.type, c.p);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(manager.GetPendingCount(), c.self ? 1 : 0);
    }
}

// The player commands of the stage's start and clear: the partner call
// makes the player appear and brings the chosen partner to partner pose 1
// (the event waits for the partner; without one it chains on at once), the
// clear walk takes the player to the goal pose, and the stars are reset.
TEST_F(StageEventTypes, PlayerCommandsAppearCallThePartnerWalkToTheGoalAndResetStars)
{
    struct PlayerCase
    {
        RwInt32 partnerType;
        RwInt32 subType;
        const char* expected;
        bool self;
    };
    const PlayerCase cases[] = {
        {0, 5, "player.message(19,0) effect.play(59,(0,0,0)) sound(10004)", true},
        {111, 5, "player.message(19,0) effect.play(59,(0,0,0)) sound(10004)", true}, // absent
        {110, 5,
         "player.message(19,0) effect.play(59,(0,0,0)) sound(10004) "
         "partner.command(5,1,(3,0,4)(1,0,0)) effect.play(44,(3,0,4)) sound(10004) "
         "partner.command(0,0,0)",
         false},
        {0, 1, "player.scripted(1,101,(20,0,30)(0,0,-1))", false},
        {0, 6, "player.clearStars", false},
    };
    for (const PlayerCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "partner " << c.partnerType << " sub-type " << c.subType);
        world.partnerType = c.partnerType;
        StageData d = data();
        d.hasGoal = true;
        d.goalPose = {{20, 0, 30}, {0, 0, -1}};
        d.partnerPoses = {{{3, 0, 4}, {0, 0, 1}}, {{6, 0, 8}, {0, 0, 1}}};
        StageEventTable table;
        table.Resize(1);
        StageEvent e;
        e.type = 101;
        e.p[1] = c.subType;
        table.Set(1, e);
        manager.InitWith(d, std::move(table));
        calls.clear();
        manager.RunEventResult(1);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(manager.GetPendingCount(), c.self ? 1 : 0);
    }
}

TEST_F(StageEventTypes, EnemyCommandBlockCarriesTheModesFields)
{
    run(414, {1, 2, 5, 2, 9, 0, 0});
    const ReactionRequest& r = world.enemies.enemy.last;
    RwMatrix b;
    std::memcpy(&b, &r.words[16], sizeof b);
    EXPECT_EQ(v(b.pos), "(7,0,7)");
    EXPECT_EQ(v(b.at), "(1,0,0)");
    EXPECT_EQ(static_cast<RwInt32>(r.words[36]), 9);
    RwReal d, e;
    std::memcpy(&d, &r.words[39], sizeof d);
    std::memcpy(&e, &r.words[40], sizeof e);
    EXPECT_EQ(d, 1.0f);   // p5 0 gives 1.0
    EXPECT_EQ(e, 100.0f); // p6 0 gives 100.0
    EXPECT_EQ(static_cast<RwInt32>(r.words[41]), 1);
    EXPECT_EQ(static_cast<RwInt32>(r.words[42]), 414);

    run(414, {1, 2, 7, 1, 2, 4});
    const ReactionRequest& r7 = world.enemies.enemy.last;
    RwMatrix a;
    std::memcpy(&a, &r7.words[0], sizeof a);
    std::memcpy(&b, &r7.words[16], sizeof b);
    EXPECT_EQ(v(a.pos), "(5,0,5)");
    EXPECT_EQ(v(b.pos), "(7,0,7)");
    RwReal c;
    std::memcpy(&c, &r7.words[38], sizeof c);
    EXPECT_EQ(c, 0.5f);
    EXPECT_EQ(static_cast<RwInt32>(r7.words[36]), 4);
}

TEST_F(StageEventTypes, EventCameraIsBegunOnlyWhenNotHeld)
{
    // The second camera event of a sequence keeps the held event camera.
    run(408, {0, 3});
    EXPECT_EQ(manager.GetEventMode(), 1u);
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "camera.return(1)");
    // The camera was ended meanwhile: a new plain event camera first.
    sinks.hasCamera = false;
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "camera.begin camera.return(1)");
}

TEST_F(StageEventTypes, EffectTriggerRunsItsEventOnceWhenTheLivingPlayerEnters)
{
    // 1 adds a trigger at point 1 (1,2,3) that runs 2; 2 plays a sound.
    start({{492, {1, 2}}, {485, {77}}});
    world.player.position = {100, 0, 0};
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "effect.play(530,(1,2,3))");
    ASSERT_EQ(manager.GetGimmicks().GetCount(), 1);

    calls.clear();
    manager.Update(0.016f);                // outside the box
    world.player.position = {16.5f, 2, 3}; // past the +15 side
    manager.Update(0.016f);
    world.player.position = {1, -3.5f, 3}; // under the -5 side
    manager.Update(0.016f);
    world.player.position = {16, 17, 18}; // the maximum corner, bounds included...
    world.player.hitPoints = 0;           // ...but the player is down
    manager.Update(0.016f);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(manager.GetGimmicks().GetCount(), 1);

    world.player.hitPoints = 1;
    manager.Update(0.016f);
    EXPECT_EQ(calls, "sound(77) effect.stop(530)");
    EXPECT_EQ(manager.GetGimmicks().GetCount(), 0);
    calls.clear();
    manager.Update(0.016f);
    EXPECT_EQ(calls, "");
}

TEST_F(StageEventTypes, FinishedGimmickLeavesAndTheNextStillUpdates)
{
    // Two triggers at the same point, running 3 and 4.
    start({{492, {1, 3}}, {492, {1, 4}}, {485, {30}}, {485, {40}}});
    manager.RunEvent(1);
    manager.RunEvent(2);
    world.player.position = {1, 2, 3};
    calls.clear();
    manager.Update(0.016f);
    EXPECT_EQ(calls, "sound(30) effect.stop(530) sound(40) effect.stop(530)");
    EXPECT_EQ(manager.GetGimmicks().GetCount(), 0);
}

TEST_F(StageEventTypes, TriggerAddedDuringAnUpdateWaitsForTheNext)
{
    // 1 adds a trigger at point 1 that runs 1 again: each run leaves a new
    // trigger where the player stands, one per update rather than without end.
    start({{492, {1, 1}}});
    manager.RunEvent(1);
    world.player.position = {1, 2, 3};
    for (int frame = 0; frame < 3; ++frame)
    {
        calls.clear();
        manager.Update(0.016f);
        EXPECT_EQ(calls, "effect.play(530,(1,2,3)) effect.stop(530)") << frame;
        EXPECT_EQ(manager.GetGimmicks().GetCount(), 1);
    }
}

TEST_F(StageEventTypes, TurnableEffectIsPlacedTurnedAndRemovedById)
{
    // 1 adds id 5 at pose 1, 2 turns id 5 by 90 degrees, 3 removes id 5,
    // 4 turns id 6, which does not exist.
    start({{488, {5, 1, 1}}, {704, {5, 90}}, {488, {5, 0, 0}}, {704, {6, 90}}});
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "effect.play(533,(5,0,5))");
    calls.clear();
    manager.RunEvent(2);
    // The right axis (1,0,0) of a pose facing +Z, turned 90 degrees about Z.
    EXPECT_EQ(calls, "effect.move(533,(0,1,0)(5,0,5))");
    calls.clear();
    manager.RunEvent(4);
    manager.RunEvent(3);
    EXPECT_EQ(calls, "effect.stop(533)");
    EXPECT_EQ(manager.GetGimmicks().Find(488, 0), nullptr);
}
