// The object graph of the running stage: the player and the standby
// character, the partners, the stage managers, the worlds and lights, the
// boss, the kept looping effects and the stage's counters. There is one,
// behind the global stage-world pointer; the stage game state creates it in
// Init, fills it in Enter, empties it in Leave and destroys it in Term
// (src/stage/StageModule.h). Every pointer is null while its object does not
// exist; the owner releases the members before the destructor runs.
#pragma once

#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"

#include <cstdint>

struct RwClump;
struct RwLight;
class FsmCache;
class InteractiveObjectManager;
class SpecEffMan;
class SpecEffHandle;
class StageSky;
class StageDecoration;
class StageRiver;
class StageNotice;
class AmbientEmitterList;
class ScenePlantReader;

namespace stage
{
class StageWorld final : public ::StageWorld, public StageResultsSource
{
public:
    static constexpr RwInt32 FollowerSlots = 10;
    static constexpr RwInt32 ActorSlots = 10;
    static constexpr RwInt32 KeptEffectSlots = 5;
    static constexpr RwInt32 ListedSlots = 2;
    // The partner effect that plays where a removed actor stood.
    static constexpr RwInt32 RemoveActorEffect = 59;

    StageWorld() = default;
    StageWorld(const StageWorld&) = delete;
    StageWorld& operator=(const StageWorld&) = delete;

    // The actor list.
    StagePartner* FindActorByTypeExact(RwInt32 type);
    // Appends the partner; false (nothing kept) when the list is full or the
    // partner is null.
    bool AppendActor(StagePartner* partner);
    // The first actor of the type leaves the stage: effect 59 at its root
    // frame, Release, delete; the last actor takes its slot.
    void RemoveActor(RwInt32 type) override;
    // Each actor's frame update, in list order; an actor may leave the stage
    // in its own update (out of stamina) and the actor moved into its slot
    // still gets its update this frame.
    void UpdateActors(RwReal dt);
    void AddListedType(RwInt32 type);
    void RemoveListedType(RwInt32 type);
    void RebuildListedTypes();

    // Kept looping effects (SE_OBJECT lines and stage events).
    SpecEffHandle* PlayStageEffect(RwInt32 number, RwInt32 keep, const RwMatrix* matrix);
    void StopStageEffect(RwInt32 number);
    SpecEffHandle* FindStageEffect(RwInt32 number);

    // 1: the standby character takes over; 0: the main character again.
    void SwapPlayerCharacter(RwInt32 newMode);
    void ResetResults();
    void UpdatePadVibration(RwReal dt);
    void CountDefeat(RwInt32 kind);

    // The shared interface.
    RwWorld* GetCollisionWorld() override { return collisionWorld; }
    RwWorld* GetCameraCollisionWorld() override { return cameraWorld; }
    PathFinderStub* GetPathFinder() override { return pathFinder; }
    SmallEnemyManager* GetSmallEnemyManager() override { return smallEnemies; }
    GameObject* FindActorByType(RwInt32 type) override;
    RwInt32 GetStageNumber() override { return stageNumber; }
    MainChar* GetPlayer() override { return player; }
    CameraManager* GetCameraManager() override { return cameraManager; }
    RwInt32 GetCharacter() override { return character; }
    RwInt32 GetPartnerType() override { return selectedPartnerType; }
    BossObject* GetBoss() override { return boss; }
    void ClearBoss(BossObject* beaten) override
    {
        if (boss == beaten) boss = nullptr;
    }
    bool IsBossPaused() override { return bossPaused; }
    void SetBossPaused(bool paused) override { bossPaused = paused; }
    // 0 the world's ambient light, 1 its directional light.
    RpLight* GetStageLight(RwInt32 index) override;
    RwWorld* GetRenderWorld() override { return world; }
    std::uint32_t GetPauseFlag() override { return pauseFlag != nullptr ? *pauseFlag : 0; }
    StageHint* GetStageHint() override { return hint; }
    MenuCharModel* GetMenuCharModel() override { return menuModel; }
    RwInt32 GetListedTypeCount() override { return listedTypeCount; }
    RwInt32 GetListedType(RwInt32 index) override;
    StagePartner* FindPartner(RwInt32 type) override { return FindActorByTypeExact(type); }
    void AddEnemyDefeat(RwInt32 kind) override;
    // The ranking's copy: the three notice counters and the seven result
    // words.
    void GetRankingResults(std::uint32_t partnerFlags[3], std::uint32_t tallies[7]) override;

    MainChar* player = nullptr;
    RwInt32 character = 1;
    CameraManager* cameraManager = nullptr;
    FsmCache* fsmCache = nullptr;
    SmallEnemyManager* smallEnemies = nullptr;
    // Owned here; the rest of the game reaches it through
    // GetInteractiveObjectManager() only.
    InteractiveObjectManager* interactiveObjects = nullptr;
    SpecEffMan* specEffMan = nullptr;
    PathFinderStub* pathFinder = nullptr;
    RwInt32 stageNumber = 0;
    RwWorld* world = nullptr;
    RwClump* alphaClump = nullptr;
    StageSky* sky = nullptr;
    RwWorld* collisionWorld = nullptr;
    RwWorld* cameraWorld = nullptr;
    RwLight* ambientForWorld = nullptr;
    RwLight* directionalForWorld = nullptr;
    RwLight* directionalForAtomics = nullptr;
    RwLight* ambientForAtomics = nullptr;
    RwLight* ambientForEffects = nullptr;
    BossObject* boss = nullptr;
    bool bossPaused = false;
    RwInt32 actorCount = 0;
    RwInt32 followerTypes[FollowerSlots] = {};
    RwInt32 followerCount = 0;
    ScenePlantReader* scenePlantReader = nullptr;
    StageDecoration* decoration = nullptr;
    AmbientEmitterList* emitters = nullptr;
    StagePartner* m_pNPC[ActorSlots] = {};
    // The slot the last RemoveActor emptied (-1: none since UpdateActors
    // looked).
    RwInt32 removedActorSlot = -1;
    SpecEffHandle* keptEffects[KeptEffectSlots] = {};
    RwInt32 keptEffectCount = 0;
    RwInt32 selectedPartnerType = 0;
    RwInt32 listedTypes[ListedSlots] = {};
    RwInt32 listedTypeCount = 0;
    MainChar* standby = nullptr;
    RwInt32 mode = 0;
    MenuCharModel* menuModel = nullptr;
    std::uint8_t fog[4] = {};
    float stageTime = 0.0f;
    std::uint8_t kind30Defeats = 0;
    std::uint8_t kind16Defeats = 0;
    std::uint8_t spareCounter = 0;
    std::uint8_t ordinaryDefeats = 0;
    std::uint8_t specialDefeats = 0;
    StageRiver* river = nullptr;
    StageNotice* notice = nullptr;
    StageHint* hint = nullptr;
    RwInt32 noticeCounters[3] = {};
    RwInt32 resultWords[7] = {};
    // The stage state's pause flag, which the HUD reads through the stage
    // world.
    const std::uint32_t* pauseFlag = nullptr;
};

// Makes the one stage world and publishes it when the slot is empty; answers
// the world in the slot (null when the slot holds a world of another kind).
// The stage state makes and publishes its own world; nothing calls these.
StageWorld* CreateStageWorld();
// Destroys the world CreateStageWorld made, emptying the slots that show it;
// a world made elsewhere stays with its owner.
void DestroyStageWorld();
} // namespace stage
