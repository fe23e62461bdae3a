// The answers the tests' doubles of the game's subsystem interfaces give
// for what their test does not care about: each double derives from the
// base here and overrides only what its test needs. The program's own
// providers answer every question themselves.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"

#include <cstdint>
#include <vector>

// A stage without the things a test does not give it: no player, cameras,
// boss, lights or partners, the first playable character, the home stage.
class StageWorldDouble : public StageWorld
{
public:
    // Doubles that do not care answer the home stage.
    RwInt32 GetStageNumber() override { return 0; }
    MainChar* GetPlayer() override { return nullptr; }
    CameraManager* GetCameraManager() override { return nullptr; }
    RwInt32 GetCharacter() override { return 1; }
    RwInt32 GetPartnerType() override { return 0; }
    BossObject* GetBoss() override { return nullptr; }
    void ClearBoss(BossObject*) override {}
    bool IsBossPaused() override { return false; }
    void SetBossPaused(bool) override {}
    RpLight* GetStageLight(RwInt32) override { return nullptr; }
    RwWorld* GetRenderWorld() override { return nullptr; }
    std::uint32_t GetPauseFlag() override { return 0; }
    StageHint* GetStageHint() override { return nullptr; }
    MenuCharModel* GetMenuCharModel() override { return nullptr; }
    RwInt32 GetListedTypeCount() override { return 0; }
    RwInt32 GetListedType(RwInt32) override { return 0; }
    StagePartner* FindPartner(RwInt32) override { return nullptr; }
    void AddEnemyDefeat(RwInt32) override {}
    void RemoveActor(RwInt32) override {}
};

// A stage without events: nothing runs, every flag is clear but the event
// flag (1, as at stage start), and the stage data has no boxes, points or
// groups.
class StageEventManagerDouble : public StageEventManager
{
public:
    void RunEvent(RwInt32) override {}
    std::uint32_t GetFreezeFlag() override { return 0; }
    void SetFreezeFlag(std::uint32_t) override {}
    std::uint32_t GetEventMode() override { return 0; }
    std::uint32_t GetClearCameraByMatrix() override { return 0; }
    const RwV3d* GetMissionTargetPosition(RwInt32) override { return nullptr; }
    // A double that only records RunEvent still sees the events run through
    // this form.
    RwInt32 RunEventResult(RwInt32 eventNumber) override
    {
        RunEvent(eventNumber);
        return 0;
    }
    RwInt32 RunPlayerDownEvent() override { return 0; }
    RwInt32 ExecuteEvent(RwInt32) override { return 0; }
    RwInt32 GetEventFlag() override { return 1; }
    RwInt32 GetActivationBoxCount() override { return 0; }
    RwInt32 GetActivationBox(RwInt32, RwBBox*, RwInt32*) override { return 0; }
    RwInt32 GetBossPointCount() override { return 0; }
    void GetBossPoints(RwV3d*) override {}
    RwInt32 GetEnemyGroupId(RwInt32) override { return -1; }
    void SetSpecialObjectState(RwInt32, RwInt32) override {}
    void RespawnObjects(RwInt32) override {}
    SpecialObjectManager* GetSpecialObjectManager() override { return nullptr; }
};

// A stage without set pieces: every question is answered as for a stage
// without them.
class SpecialObjectManagerDouble : public SpecialObjectManager
{
public:
    void Update(RwReal) override {}
    void Render() override {}
    void GetVolumePositions(std::vector<RwV3d>& out) const override { out.clear(); }
    RwInt32 CheckSpecialObject(RwInt32) const override { return 1; }
    void SetSpecialObjectState(RwInt32, RwInt32) override {}
    void LoadSpecialModel(RwInt32) override {}
    void SaveCheckpoint() override {}
    void RestoreCheckpoint() override {}
    void RemoveVolumesInBox(const RwV3d&, RwReal) override {}
    void FireEnemyLoader(RwInt32) override {}
    void ForgetRider(GameObject*) override {}
};

// The life cycle of a player, a partner or a boss that does nothing: every
// step succeeds (the stage takes 0 for a failure).
template <class Base> class LifeCycleDoubleOf : public Base
{
public:
    RwInt32 Init() override { return 1; }
    RwInt32 Update(RwReal) override { return 1; }
    RwInt32 Render() override { return 1; }
    RwInt32 Release() override { return 1; }
};

// A player that does nothing: placing it succeeds, the counters are 0.
class MainCharDouble : public LifeCycleDoubleOf<MainChar>
{
public:
    RwInt32 Place(const RwMatrix*) override { return 1; }
    RwInt32 GetHitPoints() override { return 0; }
    RwInt32 GetMaxHitPoints() override { return 0; }
    RwInt32 GetPowerLevel() override { return 0; }
    RwInt32 GetMoney() override { return 0; }
    RwInt32 GetKeyCount(RwInt32) override { return 0; }
    RwInt32 GetPowerStars() override { return 0; }
    void ClearPowerStars() override {}
    RwFrame* GetFacingFrame() override { return nullptr; }
    RwInt32 GetStateNumber() override { return 0; }
    RwReal GetMoveSpeed() override { return 0.0f; }
    void SetFrozen(RwInt32) override {}
    void ChangeCloth(RwInt32) override {}
    AnimController* ChangeWeapon(RwInt32) override { return nullptr; }
    AnimController* GetWeapon() override { return nullptr; }
    RwV3d GetMoveDirection() override { return {0.0f, 0.0f, 0.0f}; }
    void SetTarget(GameObject*, RwMatrix*) override {}
    void BeginScriptedControl(RwInt32, RwInt32, void*) override {}
    void ForgetFollowedMatrix(const RwMatrix*) override {}
    EnemyProperties* GetProperties() override { return nullptr; }
    void AfterMove() override {}
};

// A partner that does nothing: placing it and stepping its command succeed,
// the values are 0, and it stands in view.
class StagePartnerDouble : public LifeCycleDoubleOf<StagePartner>
{
public:
    RwInt32 Place(const RwMatrix*) override { return 1; }
    RwInt32 UpdateCommand(RwReal) override { return 1; }
    void RunCommand(RwInt32, RwInt32, std::intptr_t) override {}
    const RwMatrix* FollowedMatrix() override { return nullptr; }
    void SetTalkEvent(RwInt32) override {}
    RwMatrix* GetMatrix() override { return nullptr; }
    RwInt32 GetLevelParam1() override { return 0; }
    RwInt32 GetLevelParam2() override { return 0; }
    RwInt32 IsInView() override { return 1; }
    RwInt32 GetLevel() override { return 0; }
    RwInt32 GetStep() override { return 0; }
    RwInt32 GetLevelParam3() override { return 0; }
    RwInt32 IsStopped() override { return 0; }
};

// An object that does nothing and never moves when dragged or pushed.
class InteractiveObjectDouble : public InteractiveObject
{
public:
    RwInt32 GetState() override { return 0; }
    void SetState(RwInt32) override {}
    void Activate(RwInt32) override {}
    void CarryAt(const RwMatrix*) override {}
    void Throw(const RwV3d*, const RwV3d*, const RwV3d*) override {}
    RwInt32 Drag(RwV3d*) override { return 0; }
    RwInt32 Push(RwV3d*) override { return 0; }
    void LetGo() override {}
    void ReturnToPool() override {}
};

// No projectile flies: none is alive and the types have no models.
class AmmoManagerDouble : public AmmoManager
{
public:
    RwClump* CloneModel(RwInt32) override { return nullptr; }
    void RemoveAmmo(RwInt32) override {}
    RwInt32 IsAlive(RwInt32) override { return 0; }
    void KillAll() override {}
    RwInt32 Preload() override { return 1; }
    void Reset() override {}
    void UpdateAll(RwReal) override {}
    void RenderAll() override {}
    void ReleaseAll() override {}
    void Destroy() override {}
};

// A stage without interactive objects.
class InteractiveObjectManagerDouble : public InteractiveObjectManager
{
public:
    void Load() override {}
    void Update(RwReal) override {}
    void Render() override {}
    void RenderTargetRing() override {}
    void Release() override {}
    InteractiveObject* ActivateType210(InteractiveObject* object) override { return object; }
    InteractiveObject* AcquireObject(RwInt32, std::intptr_t, RwInt32) override { return nullptr; }
    InteractiveObject* CreateObjectFromModel(RwInt32, RwClump*) override { return nullptr; }
    InteractiveObject* GetInteractTarget() override { return nullptr; }
    InteractiveObject** GetLiveObjects(RwInt32, RwInt32* count) override
    {
        if (count != nullptr) *count = 0;
        return nullptr;
    }
};

// A stage without pickup items.
class ItemManagerDouble : public ItemManager
{
public:
    void Init() override {}
    void Preload() override {}
    void CheckPickups() override {}
    void Update(RwReal) override {}
    void Render() override {}
    void Release() override {}
    GameObject* SpawnItem(RwInt32, const RwV3d*, const RwV3d*, std::intptr_t) override
    {
        return nullptr;
    }
    RwInt32 RemovePowerStars() override { return 0; }
    void CollectItems(std::vector<GameObject*>& out) override { out.clear(); }
};

// An enemy that stands undefeated and immune to nothing, with no frame, model
// or property block, facing x and far from the player. Base is SmallEnemy or
// the enemy module's arrayed enemy.
template <class Base> class SmallEnemyDoubleOf : public Base
{
public:
    RwInt32 IsNotDefeated() override { return 1; }
    void SetExtraProcValue(RwInt32) override {}
    void SetCommand(RwInt32, RwInt32) override {}
    void EnableAwareness() override {}
    void DisableAwareness() override {}
    RwFrame* GetFrame() override { return nullptr; }
    EnemyProperties* GetProperties() override { return nullptr; }
    void SuspendAwareness() override {}
    void ResumeAwareness() override {}
    RwInt32 IsAwarenessOff() const override { return 0; }
    RwInt32 IsAwarenessSuspended() const override { return 0; }
    RwV3d GetForward() override { return {1.0f, 0.0f, 0.0f}; }
    RwReal GetTargetDistance() override { return 99999.0f; }
    RwInt32 IsInAction77State() override { return 0; }
    RwInt32 IsInAction107State() override { return 0; }
    RwInt32 GetExtraFlag() override { return 0; }
    RwInt32 IsImmuneTo(RwInt32) override { return 0; }
    void SetFrameTime(RwReal) override {}
    RwReal GetFrameTime() override { return 0.0f; }
    AnimModel* GetAnimModel() override { return nullptr; }
};
using SmallEnemyDouble = SmallEnemyDoubleOf<SmallEnemy>;

// A stage without enemies.
class SmallEnemyManagerDouble : public SmallEnemyManager
{
public:
    SmallEnemy* NextEnemy(RwInt32) override { return nullptr; }
    SmallEnemy* FindEnemy(RwInt32) override { return nullptr; }
    RwInt32 GetEnemyCount() override { return 0; }
    void DisableAllAwareness() override {}
    void EnableAllAwareness() override {}
    void TriggerInBox(const RwBBox&) override {}
    void SetActiveInBox(RwInt32, const RwBBox&) override {}
    RwInt32 Reset() override { return 1; }
    RwInt32 Spawn(EnemySpawnRecord&) override { return 0; }
    void ApplyActivationBoxes() override {}
    void Update(RwReal) override {}
    void Render() override {}
    RwInt32 Unload() override { return 1; }
    RwInt32 CreateGroup(RwInt32, const RwV3d&, const RwV3d&) override { return -1; }
    void SetGroupArea(RwInt32, const RwBBox&) override {}
    void AddToGroup(RwInt32, RwInt32) override {}
    void LaunchFromGroup(RwInt32, const RwMatrix*) override {}
    RwInt32 CollectInBox(SmallEnemy**, RwInt32, const RwBBox&) override { return 0; }
    void DefeatAll() override {}
    RwInt32 CountDefeated() override { return 0; }
    void BroadcastMessage(RwInt32, RwInt32, GameObject*, GameMessageParam) override {}
    RwMatrix* GetEnemyBoneMatrix(RwInt32, const char*) override { return nullptr; }
    EnemyRoute* FindRoute(RwInt32) override { return nullptr; }
    RwInt32 CarryCommand(RwInt32, RwInt32, RwInt32, void*) override { return 0; }
};

// A boss that does nothing.
using BossObjectDouble = LifeCycleDoubleOf<BossObject>;

// A train that never leaves the track.
class TrainBossDouble : public LifeCycleDoubleOf<TrainBoss>
{
public:
    void RemoveTrain(RwInt32) override {}
};

// A robot whose HUD phase stays 1.
class RobotBossDouble : public LifeCycleDoubleOf<RobotBoss>
{
public:
    RwInt32 GetHudPhase() override { return 1; }
};

// A model whose placing, clip cycle and drawing all succeed at once.
class DisplayModelDouble : public DisplayModel
{
public:
    RwInt32 Place(const RwMatrix*) override { return 1; }
    RwInt32 Animate(RwReal) override { return 1; }
    RwInt32 Render() override { return 1; }
};

// A menu model that ignores clothes and weapons and stays in clip 0.
class MenuCharModelDouble : public MenuCharModel
{
public:
    void SetWeapon(RwInt32) override {}
    void SetCloth(RwInt32) override {}
    RwInt32 GetState() override { return 0; }
};

// Pads without edges or automatic selection (pad 0 is active) and with the
// vibration off.
class PadServiceDouble : public PadService
{
public:
    void EnableVibration(bool) override {}
    std::uint32_t GetEdge(int) override { return 0; }
    void ClearEdge(int) override {}
    void ReleaseUntilUp(int) override {}
    void PauseVibration() override {}
    void ResumeVibration() override {}
    void StopAllVibration() override {}
    int StartVibration(int, int, int) override { return -2; }
    void StopVibration(int, int) override {}
    void VibrationTick(float) override {}
    void Restart() override {}
    std::int32_t GetActivePad() override { return 0; }
    void LockActivePad() override {}
};
