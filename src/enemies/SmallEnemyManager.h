// The small enemies of a stage: one array per kind, spawned from the stage
// data, updated and drawn every frame, found by id, by iteration and by box,
// and commanded by the stage events (defeat all, trigger, awareness, groups,
// messages). The manager also owns the enemies' groups, formations, effect
// cues and status-effect slots, and answers the enemies' questions about
// them (it is their EnemyCompanions while it lives).
#pragma once

#include "src/common/enemyservices.h"
#include "src/effects/MOSpecialEffectPlayingManager.h"
#include "src/enemies/CarryManager.h"
#include "src/enemies/EnemyEffectSlots.h"
#include "src/enemies/EnemyGroupManager.h"
#include "src/enemies/smallenemy.h"

#include <memory>
#include <unordered_map>
#include <vector>

class SmallEnemyArray;
class EnemyReaction;

namespace enemies
{
class SmallEnemyManager : public ::SmallEnemyManager, public EnemyCompanions
{
public:
    static constexpr int RouteCount = 100;

    SmallEnemyManager();
    ~SmallEnemyManager() override;
    SmallEnemyManager(const SmallEnemyManager&) = delete;
    SmallEnemyManager& operator=(const SmallEnemyManager&) = delete;

    // Life cycle.
    RwInt32 Reset() override;
    RwInt32 Spawn(EnemySpawnRecord& record) override;
    void ApplyActivationBoxes() override;
    void Update(RwReal dt) override;
    void Render() override;
    RwInt32 Unload() override;

    // Finding enemies.
    GameObject* GetUpdatingEnemy() override;
    SmallEnemy* NextEnemy(RwInt32 restart) override;
    SmallEnemy* FindEnemy(RwInt32 enemyId) override;
    SmallEnemyObject* FindEnemyObject(RwInt32 enemyId);
    SmallEnemyArray* FindArray(RwInt32 kind);
    RwInt32 GetEnemyCount() override;
    RwInt32 CountDefeated() override;
    EnemyRoute* FindRoute(RwInt32 enemyId) override;
    RwInt32 CarryCommand(RwInt32 operation, RwInt32 id, RwInt32 argument, void* data) override;
    RwMatrix* GetEnemyBoneMatrix(RwInt32 enemyId, const char* frameName) override;

    // Commands.
    void SetActiveInBox(RwInt32 active, const RwBBox& box) override;
    void TriggerInBox(const RwBBox& box) override;
    RwInt32 CollectInBox(SmallEnemy** out, RwInt32 capacity, const RwBBox& box) override;
    void DefeatAll() override;
    void BroadcastMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param) override;
    void DisableAllAwareness() override;
    void EnableAllAwareness() override;
    RwInt32 CreateGroup(RwInt32 type, const RwV3d& facing, const RwV3d& position) override;
    void AddToGroup(RwInt32 groupId, RwInt32 enemyId) override;
    void SetGroupArea(RwInt32 groupId, const RwBBox& box) override;
    void LaunchFromGroup(RwInt32 groupId, const RwMatrix* matrix) override;
    void PlaceReservedGroupMembers(const PlacementRequest& request);
    void ReserveDefeatedGroupMembers(RwInt32* count, RwInt32* key);
    void ReleaseGroupKey(RwInt32 key);

    // The companions and the arrays.
    EnemyGroupManager& Groups() { return groups; }
    CarryManager& Carry() { return carry; }
    MOSpecialEffectPlayingManager& Cues() { return cueManager; }
    EnemyEffectSlots& EffectSlots() { return effectSlots; }
    RwInt32 GetArrayCount() const { return static_cast<RwInt32>(arrays.size()); }
    SmallEnemyArray* GetArray(int index) const { return arrays[index]; }
    RwInt32 GetRouteCount() const { return routeCount; }
    // The reaction that drives the enemy while it is held (made on first
    // use, kept until the stage is unloaded).
    EnemyReaction& ReactionOf(SmallEnemyObject& enemy);

    // EnemyCompanions
    void StartReaction(SmallEnemyObject& enemy, const ReactionRequest& request) override;
    void UpdateReaction(SmallEnemyObject& enemy) override;
    RwInt32 IsEffectSlotActive(SmallEnemyObject& enemy, RwInt32 mode) override;
    void StartEffectSlot(SmallEnemyObject& enemy, RwInt32 mode, RwReal seconds) override;
    RwInt32 IsCarried(SmallEnemyObject& enemy) override;
    void* CreateHeadGift(SmallEnemyObject& enemy, RwInt32 event) override;
    void AddShadowCaster(SmallEnemyObject& enemy, const RwV3d* position, RwReal radius,
                         const RwInt32* exclusion) override;
    void RemoveShadowCaster(SmallEnemyObject& enemy) override;
    void StartMaterialAnim(RwClump* clump, RwInt32 animation, RwInt32 loop,
                           RwReal stopTime) override;

private:
    SmallEnemyObject* spawnOne(RwInt32 kind, const EnemySpawnRecord& record, const RwV3d& position,
                               RwInt32 firstState);
    void forAll(void (*fn)(SmallEnemyObject&, void*), void* data);

    EnemyGroupManager groups;
    CarryManager carry;
    std::vector<SmallEnemyArray*> arrays;
    EnemyRoute routes[RouteCount];
    MOSpecialEffectPlayingManager cueManager;
    EnemyEffectSlots effectSlots;
    RwInt32 updatingArray = -1;
    RwInt32 iterArray = 0;
    RwInt32 iterEnemy = 0;
    RwInt32 routeCount = 0;
    std::unordered_map<SmallEnemyObject*, std::unique_ptr<EnemyReaction>> reactions;
    // The position each enemy's shadow caster was added with (its key in
    // the shadow manager).
    std::unordered_map<SmallEnemyObject*, const RwV3d*> shadowPositions;
};

// The manager of the running stage, or null.
SmallEnemyManager* CurrentManager();
// The frame time of the framework's clock (0 without a framework).
RwReal FrameTime();
// The first local state of an enemy of the kind spawned with the variant.
RwInt32 FirstLocalState(RwInt32 kind, RwInt32 variant);
// Whether the kind has its files (model, animation, clips, .fsm, .pro).
bool KindHasFiles(RwInt32 kind);
} // namespace enemies

// Installs the enemy manager's maker (and the enemy class's); the stage
// makes its manager through it.
void InstallSmallEnemyManager();
void RemoveSmallEnemyManager();
