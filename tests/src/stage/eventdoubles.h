// Recording doubles of the subsystems the stage event types command, and a
// fixture that runs event records on them: every call is noted in order in
// one text, so a case compares what happened with one string.
#pragma once

#include "engine/core/rwframe.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageEventTypes.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace eventdoubles
{
// The one record that the doubles write to, shared by every source file that includes this header.
// SetUp and run() empty it, so a case that calls start() and then the manager itself also sees
// what loading noted.
inline std::string calls;
// Has the compiler check the arguments against the format, as it does for printf.
inline void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Adds one entry, with a single space between it and the one before. An entry longer than 255
// characters is cut.
inline void note(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!calls.empty()) calls += ' ';
    calls += text;
}
inline std::string v(const RwV3d& p)
{
    char text[64];
    // Rounded, so that a turned axis reads as the plain numbers.
    auto r = [](RwReal x) { return std::round(x * 1e4f) / 1e4f + 0.0f; };
    std::snprintf(text, sizeof text, "(%g,%g,%g)", r(p.x), r(p.y), r(p.z));
    return text;
}

struct Player : MainCharDouble
{
    RwV3d position{0, 0, 0};
    RwInt32 hitPoints = 3;
    RwInt32 GetHitPoints() override { return hitPoints; }
    RwFrame* facing = nullptr;
    RwFrame* GetFacingFrame() override { return facing; }
    RwV3d* GetPosition() override { return &position; }
    // This number is how the player shows in the notes of MoveActor and FaceActor, as in
    // "move(101,(1,0,0))".
    RwInt32 GetObjectType() override { return 101; }
    void SetFrozen(RwInt32 on) override { note("player.frozen(%d)", on); }
    void ClearPowerStars() override { note("player.clearStars"); }
    // The player reads the kind of the messages a stage event sends (the
    // key's type, the giver's type), never their parameter.
    void OnMessage(RwInt32 message, RwInt32 kind, GameObject*, GameMessageParam) override
    {
        note("player.message(%d,%d)", message, kind);
    }
    // Modes 0 and 83 to 85 keep the matrix pointer: it shows as whose it is.
    const RwMatrix* partnerMatrix = nullptr;
    // What data points at depends on the mode: a point for 5 and 43, a matrix for 1 and 101, which
    // must not be null as they are read here. Modes 0 and 83 to 85 compare the pointer only, and
    // any other mode shows "-". Mode 5 with n 1 and the point (1,2,3) gives
    // "player.scripted(1,5,(1,2,3))".
    void BeginScriptedControl(RwInt32 n, RwInt32 mode, void* data) override
    {
        std::string at = "-";
        if (mode == 5 || mode == 43) at = v(*static_cast<RwV3d*>(data));
        if (mode == 1 || mode == 101)
            at = v(static_cast<RwMatrix*>(data)->pos) + v(static_cast<RwMatrix*>(data)->at);
        if (mode == 0 || (mode >= 83 && mode <= 85))
            at = data == nullptr ? "null" : data == partnerMatrix ? "partner" : "other";
        note("player.scripted(%d,%d,%s)", n, mode, at.c_str());
    }
};

struct Partner : StagePartnerDouble
{
    RwV3d position{0, 0, 0};
    RwInt32 stopped = 0;
    RwV3d* GetPosition() override { return &position; }
    RwInt32 IsStopped() override { return stopped; }
    RwInt32 GetObjectType() override { return 110; }
    // Facing +Z where it stands.
    RwMatrix matrix{{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
    // Brings the matrix up to the current position on each call, but hands out the same address,
    // which is what lets the player recognise it as partnerMatrix.
    RwMatrix* GetMatrix() override
    {
        matrix.pos = position;
        return &matrix;
    }
    // The parameter is a number or an address, depending on the code: a point for 1 to 4, a matrix
    // or zero for 5 and 6, and a plain number otherwise. Reading it as the wrong kind would follow
    // a number as if it were a pointer.
    void RunCommand(RwInt32 code, RwInt32 done, std::intptr_t parameter) override
    {
        std::string what = std::to_string(static_cast<long>(parameter));
        if (code == 1 || code == 2 || code == 3 || code == 4)
            what = v(*reinterpret_cast<RwV3d*>(parameter));
        // Zero is sorted out before the branch that reads through the address.
        if ((code == 5 || code == 6) && parameter == 0) what = "null";
        else if (code == 5 || code == 6)
            what = v(reinterpret_cast<RwMatrix*>(parameter)->pos) +
                   v(reinterpret_cast<RwMatrix*>(parameter)->right);
        note("partner.command(%d,%d,%s)", code, done, what.c_str());
    }
    void SetTalkEvent(RwInt32 n) override { note("partner.talk(%d)", n); }
};

struct Enemy : SmallEnemyDouble
{
    RwV3d position{0, 0, 0};
    // A copy of the latest request sent with message 103. The note shows only its mode, so a case
    // checks the other values here.
    ReactionRequest last;
    RwFrame* frame = nullptr;
    RwV3d* GetPosition() override { return &position; }
    RwFrame* GetFrame() override { return frame; }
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
        // For this message the parameter is the address of a request; for the others it is noted
        // as a number.
        if (message == 103)
        {
            last = *reinterpret_cast<const ReactionRequest*>(param);
            note("enemy.message(103,mode %d)", last.GetMode());
            return;
        }
        note("enemy.message(%d,%ld)", message, static_cast<long>(param));
    }
};

// Holds a single enemy, known by the id 700; any other id finds nothing.
struct Enemies : SmallEnemyManagerDouble
{
    Enemy enemy;
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    SmallEnemy* FindEnemy(RwInt32 id) override { return id == 700 ? &enemy : nullptr; }
    RwInt32 CreateGroup(RwInt32 type, const RwV3d&, const RwV3d&) override
    {
        note("enemies.group(%d)", type);
        // A fixed group number, so the area and member notes that follow can be written out in
        // advance.
        return 100001;
    }
    void SetGroupArea(RwInt32 group, const RwBBox& box) override
    {
        note("enemies.area(%d,%s%s)", group, v(box.sup).c_str(), v(box.inf).c_str());
    }
    void AddToGroup(RwInt32 group, RwInt32 id) override { note("enemies.add(%d,%d)", group, id); }
    // Hands over the one enemy without testing whether it stands in the box. The box is only
    // noted, so a case checks it in the text, as its sup corner followed by its inf corner. With
    // no capacity nothing is written.
    RwInt32 CollectInBox(SmallEnemy** out, RwInt32 capacity, const RwBBox& box) override
    {
        note("enemies.collect(%s%s)", v(box.sup).c_str(), v(box.inf).c_str());
        if (capacity < 1) return 0;
        out[0] = &enemy;
        return 1;
    }
    void DefeatAll() override { note("enemies.defeatAll"); }
    // Every id and frame name gets the same matrix, all zero until a case fills it.
    RwMatrix* GetEnemyBoneMatrix(RwInt32 id, const char* frame) override
    {
        note("enemies.bone(%d,%s)", id, frame);
        return &bone;
    }
    RwMatrix bone{};
};

struct Train : TrainBossDouble
{
    // As the game's train: the train off the track queues the event.
    void RemoveTrain(RwInt32 n) override
    {
        note("boss.removeTrain(%d)", n);
        // Looks up the installed manager at the time of the call and does nothing more if none is
        // set.
        if (StageEventManager* events = GetStageEventManager()) events->QueueEvent(0, n);
    }
    void Activate() override { note("boss.activate"); }
};

// The stage world as the events see it: it hands out the doubles it owns and has no collision
// worlds, path finder or actors to find by type.
struct Stage : StageWorldDouble
{
    Player player;
    Enemies enemies;
    Partner partner;
    Train boss;
    RwInt32 stageNumber = 1;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return &enemies; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    // The real player, when a case sets one, stands in for the double.
    MainChar* real = nullptr;
    MainChar* GetPlayer() override { return real != nullptr ? real : &player; }
    BossObject* GetBoss() override { return &boss; }
    StagePartner* FindPartner(RwInt32 type) override { return type == 110 ? &partner : nullptr; }
    // Independent of FindPartner, which knows type 110 whatever is set here.
    RwInt32 partnerType = 0;
    RwInt32 GetPartnerType() override { return partnerType; }
    RwInt32 GetStageNumber() override { return stageNumber; }
    // The types of the partners a stage event holds still.
    std::vector<RwInt32> listed;
    RwInt32 GetListedTypeCount() override { return static_cast<RwInt32>(listed.size()); }
    // An index outside the list answers 0 instead of reading past the vector.
    RwInt32 GetListedType(RwInt32 index) override
    {
        return index >= 0 && index < GetListedTypeCount() ? listed[static_cast<std::size_t>(index)]
                                                          : 0;
    }
};

// Stands in for the camera, sound, effect and screen calls of the events. Most methods only note
// their arguments; those that answer something take it from fields that a case sets beforehand.
struct Sinks : stage::StageEventSinks
{
    // Set by BeginEventCamera and by nothing else here. ReturnEventCamera and DeleteEventCamera
    // only note the call, so a case that wants the camera gone clears this itself.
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
        // A target at (10,0,10) with the offset (0,5,0) shows as "(10,0,10)+(0,5,0)"; without a
        // followed point only "(0,5,0)" is left.
        return at != nullptr ? v(*at) + "+" + v(offset) : v(offset);
    }
    // Speed, turn rate, arrive distance.
    void StartEventCamera(RwInt32 n, RwV3d* eye, const RwV3d& eyeOffset, RwV3d* look,
                          const RwV3d& lookOffset, RwReal speed, RwReal turn,
                          RwReal arrive) override
    {
        note("camera.start(%d,%s,%s,%g,%g,%g)", n, target(eye, eyeOffset).c_str(),
             target(look, lookOffset).c_str(), speed, turn, arrive);
    }
    void StartStageClearCamera(RwInt32 n, const RwMatrix& m) override
    {
        note("camera.stageClear(%d,%s%s)", n, v(m.pos).c_str(), v(m.at).c_str());
    }
    void StartEventFollowCamera(RwInt32 n, RwV3d* at) override
    {
        note("camera.follow(%d,%s)", n, at != nullptr ? v(*at).c_str() : "-");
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
    // A sound not positioned and played once shows as its number only. The
    // handles count up from 1.
    SoundHandle PlaySound(RwInt32 id, const RwV3d* at, RwInt32 loop) override
    {
        // A looped sound without a place shows as "sound(12,-,loop)".
        if (at == nullptr && loop == 0)
            note("sound(%d)", id);
        else
            note("sound(%d,%s%s)", id, at != nullptr ? v(*at).c_str() : "-",
                 loop != 0 ? ",loop" : "");
        SoundHandle h;
        // The counter poses as a pointer and must never be followed. It is raised before use, so
        // the first handle is not null.
        h.sound = reinterpret_cast<Sound*>(static_cast<std::intptr_t>(++soundsPlayed));
        // Keeping the sound number as the voice lets StopSound name the sound that it ends.
        h.voice = id;
        return h;
    }
    void StopSound(const SoundHandle& h) override
    {
        // A handle that is not valid shows as -1.
        note("sound.stop(%d)", h.IsValid() ? h.voice : -1);
    }
    int soundsPlayed = 0;
    void MoveActor(GameObject& actor, const RwV3d& by) override
    {
        note("move(%d,%s)", actor.GetObjectType(), v(by).c_str());
    }
    void FaceActor(GameObject& actor, const RwV3d& direction) override
    {
        note("face(%d,%s)", actor.GetObjectType(), v(direction).c_str());
    }
    // The kept effects the stage world would hold: number to model matrix.
    std::vector<std::pair<RwInt32, RwMatrix>> kept;
    // Answers the first kept effect of the number and copies its matrix if one is asked for. The
    // handle is the number itself made into a pointer, so an effect numbered 0 would look the same
    // as none found.
    SpecEffHandle* FindKeptEffect(RwInt32 number, RwMatrix* model) override
    {
        for (auto& [n, m] : kept)
            if (n == number)
            {
                if (model != nullptr) *model = m;
                return reinterpret_cast<SpecEffHandle*>(static_cast<std::intptr_t>(number));
            }
        return nullptr;
    }
    void StopAllVibration() override { note("pad.stopAll"); }
    void StartVibration(RwInt32 pattern, RwInt32 mask, RwInt32 channel) override
    {
        note("pad.start(%d,%d,%d)", pattern, mask, channel);
    }
    void ShowMessage(RwInt32 message, RwInt32 n) override { note("ui.message(%d,%d)", message, n); }
    void ShowRankClear(RwInt32 n) override { note("ui.rankClear(%d)", n); }
    void SetEnergyBarEvent(RwInt32 n) override { note("ui.energyBarEvent(%d)", n); }
    void ShowEnergyBar() override { note("ui.energyBar"); }
    void ShowExplanationPage(RwInt32 page) override { note("ui.explain(%d)", page); }
    void HideExplanation() override { note("ui.hideExplanation"); }
    void SetLightPulse(RwInt32 on) override { note("light.pulse(%d)", on); }
    // Only notes the call, even with keep set: kept does not grow, so a case that needs an effect
    // to be found adds it there.
    void PlayKeptEffect(RwInt32 number, RwInt32 keep, const RwMatrix& matrix) override
    {
        note("effect.kept(%d,%s%s)", number, v(matrix.pos).c_str(), keep != 0 ? ",keep" : "");
    }
    // As the stage world: the first kept effect of the number is forgotten.
    void StopKeptEffect(RwInt32 number) override
    {
        note("effect.stopKept(%d)", number);
        for (auto k = kept.begin(); k != kept.end(); ++k)
            if (k->first == number)
            {
                // Erasing makes the iterator invalid, so the loop has to end at once.
                kept.erase(k);
                break;
            }
    }
    void SetHudShown(RwInt32 shown) override { note("ui.hudShown(%d)", shown); }
    void SetLetterbox(RwInt32 on) override { note("ui.letterbox(%d)", on); }
    void ShowScreen(RwInt32 id, RwInt32 spare, RwInt32 n, RwInt32 immediate) override
    {
        note("ui.screen(%d,%d,%d,%d)", id, spare, n, immediate);
    }
    // The screens the state's and the overlay's sets hold.
    std::vector<RwInt32> builtScreens;
    bool IsScreenBuilt(RwInt32 id) override
    {
        return std::find(builtScreens.begin(), builtScreens.end(), id) != builtScreens.end();
    }
    void DeleteEventCamera() override { note("camera.delete"); }
    bool outside = true;
    // The same answer for any point and radius, set through outside.
    bool IsOutsideView(const RwV3d&, RwReal) override { return outside; }
    // Where the main camera stands, when there is one.
    bool hasMainCamera = false;
    RwV3d cameraAt{0, 0, 0};
    // The position is written even when the answer is that there is no camera.
    bool GetCameraPosition(RwV3d& out) override
    {
        out = cameraAt;
        return hasMainCamera;
    }
    void PlayMovie(const char* name, RwInt32 n, RwInt32 flag) override
    {
        note("movie(%s,%d,%d)", name, n, flag);
    }
    void SelectMission(RwInt32 line) override { note("mission.select(%d)", line); }
    void MarkMissionDone(RwInt32 line) override { note("mission.done(%d)", line); }
    void SelectFirstOpenMission() override { note("mission.firstOpen"); }
    void ShowHint(RwInt32 line, RwInt32 ms) override { note("hint.show(%d,%d)", line, ms); }
    void MarkHint(RwInt32 line, RwInt32 on) override { note("hint.mark(%d,%d)", line, on); }
    // A handle stands for the effect number it played.
    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix& matrix, RwInt32 loop) override
    {
        note("effect.play(%d,%s%s)", number, v(matrix.pos).c_str(), loop != 0 ? ",loop" : "");
        // Two effects of the same number share one handle, so the notes of MoveEffect and
        // StopEffect cannot tell them apart.
        return reinterpret_cast<SpecEffHandle*>(static_cast<std::intptr_t>(number));
    }
    void MoveEffect(SpecEffHandle* handle, const RwMatrix& matrix) override
    {
        // Shows the right axis and then the position, so a turned effect is seen as well as a
        // moved one.
        note("effect.move(%ld,%s%s)", static_cast<long>(reinterpret_cast<std::intptr_t>(handle)),
             v(matrix.right).c_str(), v(matrix.pos).c_str());
    }
    void StopEffect(SpecEffHandle* handle) override
    {
        note("effect.stop(%ld)", static_cast<long>(reinterpret_cast<std::intptr_t>(handle)));
    }
};

// Installs the doubles and its own manager as the global services, then runs event records through
// them. A case usually calls run() for one event and compares calls; for chains it calls start()
// with follow-ups and drives the manager itself.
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
        // The partner stands 10 along x from the enemy and the player a further 10 along z, so the
        // three positions differ in the notes.
        world.partner.position = {10, 0, 0};
        world.player.position = {10, 0, 10};
        // Only the facing frame's matrix is read: no engine needed.
        world.player.facing = &facingFrame;
        // The address stays good for the whole case, as the matrix is a member of the partner;
        // moving the partner later does not change it.
        world.player.partnerMatrix = world.partner.GetMatrix();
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
    // The stage records behind the events, which count them from 1: point 1 is (1,2,3) and point 2
    // is (10,0,0), where the partner starts. Pose 1 faces +Z and pose 2 faces +X.
    static StageData data()
    {
        StageData d;
        d.points = {{{1, 2, 3}}, {{10, 0, 0}}};
        d.poses = {{{5, 0, 5}, {0, 0, 1}}, {{7, 0, 7}, {1, 0, 0}}};
        d.cameras = {{{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}}};
        StageEnemyRecord enemyRecord{};
        // The id that the enemy double answers to, so a record and FindEnemy lead to the same
        // enemy.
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
        // Drops whatever loading the table noted, so the text holds this event alone.
        calls.clear();
        return manager.RunEventResult(1);
    }
    // The manager over these records (type and parameters), numbered from 1,
    // with their follow-ups in order (none where the list is short).
    void start(const std::vector<std::pair<RwInt32, std::vector<RwInt32>>>& records,
               const std::vector<RwInt32>& followUps = {})
    {
        StageEventTable table;
        table.Resize(static_cast<RwInt32>(records.size()));
        for (std::size_t k = 0; k < records.size(); ++k)
        {
            StageEvent e;
            e.type = records[k].first;
            // At most seven parameters are copied and the rest of a longer list is ignored. Those
            // not given keep the event's defaults.
            for (std::size_t i = 0; i < records[k].second.size() && i < 7; ++i)
                e.p[i] = records[k].second[i];
            if (k < followUps.size()) e.followUp = followUps[k];
            // Table entries count from 1 while the records count from 0.
            table.Set(static_cast<RwInt32>(k + 1), e);
        }
        manager.InitWith(data(), std::move(table));
    }

    RwFrame facingFrame{};
    Stage world;
    Sinks sinks;
    // Declared last and so destroyed first, while the world and the sinks it was using still
    // exist.
    stage::StageEventManager manager;
};
} // namespace eventdoubles
