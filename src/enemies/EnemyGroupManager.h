// Enemy groups: small enemies the stage data or the stage events bind
// together so that defeated members come back. Type 2 and type 5 (within an
// area) bring defeated members back where the camera is; type 3 launches two
// defeated members from a matrix a boss hands over; the members of type-4
// groups are reserved and placed again by other enemies' actions.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"

class SmallEnemyObject;

// What EnemyGroupManager::PlaceReserved reads: a reservation key and five
// positions and facings.
struct PlacementRequest
{
    RwInt32 key = 0;
    RwInt32 count = 0;
    RwV3d positions[5] = {};
    RwV3d facings[5] = {};
};

class EnemyGroup
{
public:
    static constexpr int MemberCount = 30;
    static constexpr RwReal timerOff = 9999.0f;

    virtual ~EnemyGroup() = default;
    void Init(RwInt32 id, RwInt32 type, const RwV3d& a, const RwV3d& b);
    // false (with a debug text) when the group is full.
    bool AddMember(SmallEnemyObject* enemy);
    void SetArea(const RwBBox& box) { area = box; }
    void Update(RwReal frameTime);
    RwInt32 LaunchPair(const RwMatrix* matrix);
    void Release() {}

    SmallEnemyObject* members[MemberCount] = {};
    RwInt32 memberCount = 0;
    RwInt32 type = 0;
    RwInt32 id = 0;
    RwV3d vectorA{0, 0, 0}, vectorB{0, 0, 0};
    SmallEnemyObject* pairA = nullptr;
    SmallEnemyObject* pairB = nullptr;
    RwReal timer = timerOff;
    RwInt32 keys[MemberCount] = {};
    RwBBox area{{0, 0, 0}, {0, 0, 0}};

private:
    void respawn(SmallEnemyObject& member);
    void launch(SmallEnemyObject& member, const RwMatrix& m, RwReal side);
};

class EnemyGroupManager
{
public:
    static constexpr int GroupCount = 10;
    static constexpr RwInt32 firstId = 100000;
    static constexpr int MaxPlaced = 5;

    virtual ~EnemyGroupManager() { Release(); }
    void Reset();
    void Release();
    // The new group's id; -1 (with a debug text) when ten groups exist.
    RwInt32 CreateGroup(RwInt32 type, const RwV3d& a, const RwV3d& b);
    // 1 when the enemy joined the last group with that id; 0 when there is
    // no such group or enemy, or the group is full.
    RwInt32 AddToGroup(RwInt32 groupId, SmallEnemyObject* enemy);
    void SetArea(RwInt32 groupId, const RwBBox& box);
    RwInt32 LaunchPair(RwInt32 groupId, const RwMatrix* matrix);
    void Update(RwReal frameTime);
    // Type-4 reservations.
    void ReserveDefeated(RwInt32* count, RwInt32* key);
    void PlaceReserved(const PlacementRequest& request);
    void ReleaseKey(RwInt32 key);

    RwInt32 GetGroupCount() const { return groupCount; }
    EnemyGroup* GetGroup(int index) const { return groups[index]; }
    RwInt32 GetKeySerial() const { return keySerial; }
    void SetKeySerial(RwInt32 serial) { keySerial = serial; }

private:
    RwInt32 keySerial = 0;
    EnemyGroup* groups[GroupCount] = {};
    RwInt32 groupCount = 0;
};

// Brings a defeated enemy back into the state (local number).
void ReviveEnemy(SmallEnemyObject& enemy, RwInt32 localState);
