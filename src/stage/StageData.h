// Everything placed in a stage, read from the stage's data file (".stg"): a
// fixed little-endian sequence of 55 items with no header and no tags. An
// item is a present flag followed by one record, a list (a count and that
// many fixed-size records), or indexed groups (a count, then per group a
// slot index, a point count and the points). Record numbers that events use
// are 1-based indexes into these lists.
#pragma once

#include "engine/core/rwtypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StagePose
{
    RwV3d position;
    RwV3d direction;
};
struct StagePoint
{
    RwV3d position;
};
struct StageBossRecord
{
    RwInt32 words[7]; // word 6 is the boss type
};
struct StageCameraRecord
{
    RwV3d p[3];
};
struct StageEnemyRecord
{
    StagePose pose;
    RwInt32 kind;
    RwInt32 spawnWord;
    RwInt32 groupRecord; // enemy-group record number, 0 none
    RwInt32 spawnValue36;
    RwInt32 spawnValue40;
    RwInt32 enemyId; // filled in when the enemy is spawned
};
struct StageCakeMachine
{
    StagePose pose;
    RwInt32 value;
    RwInt32 flag;
};
struct StageWords6
{
    RwInt32 w[6];
};
struct StageWords7
{
    RwInt32 w[7];
};
struct StageWords9
{
    RwInt32 w[9];
};
struct StageDoor
{
    RwInt32 price;
    RwV3d direction;
    RwV3d position;
};
struct StageObject215
{
    RwInt32 value;
    StagePose pose;
    std::int16_t a;
    std::int16_t b;
};
struct StageButton
{
    RwInt32 a;
    RwInt32 b;
    RwV3d position;
    RwV3d direction;
};
struct StagePoseValue
{
    StagePose pose;
    RwInt32 value;
};
struct StagePoseAB
{
    StagePose pose;
    RwInt32 a;
    RwInt32 b;
};
struct StageKeyDoor
{
    RwInt32 unused;
    RwInt32 a, b, c;
    RwV3d direction;
    RwV3d position;
};
struct StagePickup
{
    RwV3d position;
    RwInt32 itemType;
};
struct StageEnemyGroup
{
    StagePose pose;
    RwInt32 groupType;
    RwInt32 groupId; // filled in when the group is made
};
// Switch boxes, areas, trigger boxes and enemy-count boxes are a centre and
// a full size: their users turn them into centre - size/2 .. centre + size/2.
struct StageSwitchBox
{
    RwV3d centre;
    RwV3d size;
    RwInt32 event;
    RwInt32 watchBoss;
};
struct StageArea
{
    RwInt32 enterEvent;
    RwInt32 leaveEvent;
    RwV3d centre;
    RwV3d size;
};
struct StageBox
{
    RwV3d centre;
    RwV3d size;
};
struct StageEnemyCountBox
{
    RwV3d centre;
    RwV3d size;
    RwInt32 kindA, wantedA, kindB, wantedB;
    RwInt32 noVolume;
    RwInt32 oneShot;
    RwInt32 event;
};
struct StageIdRecord
{
    RwInt32 id;
};
struct StagePointPairs
{
    std::vector<RwV3d> first;
    std::vector<RwV3d> second;
};
struct StageEmitter
{
    RwV3d position;
    RwInt32 kind;
};
struct StageActivityBox
{
    RwV3d maximum;
    RwV3d minimum;
    RwInt32 word;
};
struct StagePoseWords3
{
    StagePose pose;
    RwInt32 w[3];
};

// The box centre - size/2 .. centre + size/2.
RwBBox StageBoxFromCentre(const RwV3d& centre, const RwV3d& size);

class StageData
{
public:
    static constexpr std::size_t RouteSlots = 50;
    static constexpr std::size_t PathSlots = 100;

    bool hasPlayerStart = false;
    StagePose playerStart{};
    bool hasGoal = false;
    StagePose goalPose{};
    std::vector<StagePose> partnerPoses;
    bool hasBoss = false;
    StageBossRecord boss{};
    std::vector<StagePose> bossPoints;
    std::vector<StageCameraRecord> cameras;
    std::vector<StageEnemyRecord> enemies;
    // Slot = 0-based enemy record index; an empty slot is an enemy without
    // a route.
    std::array<std::vector<RwV3d>, RouteSlots> enemyRoutes;
    std::vector<StageCakeMachine> cakeMachines;
    std::vector<StageWords6> unused10;
    std::vector<StageDoor> doors;
    std::vector<StagePoint> objects210;
    std::vector<StageObject215> objects215;
    std::vector<StageWords7> unused14;
    std::vector<StageButton> buttons;
    std::vector<StagePoseValue> objects211;
    std::vector<StagePose> objects212;
    std::vector<StagePose> objects204;
    std::vector<StagePoseAB> objects225;
    std::vector<StagePose> objects226;
    std::vector<StagePose> objects237;
    std::vector<StagePoseValue> objects213;
    std::vector<StagePose> objects243;
    std::vector<StageWords6> unused24;
    std::vector<StagePose> objects250;
    std::vector<StagePoseValue> objects246;
    std::vector<StagePose> objects244;
    std::vector<StageKeyDoor> redKeyDoors;
    std::vector<StageKeyDoor> yellowKeyDoors;
    std::vector<StageKeyDoor> blueKeyDoors;
    std::vector<StagePoseValue> objects247;
    std::vector<StagePoseValue> mysteryBoxes;
    std::vector<StagePickup> pickups;
    std::vector<StagePoint> upgradeItems;
    std::vector<StageEnemyGroup> enemyGroups;
    std::vector<StageSwitchBox> switchBoxes;
    std::vector<StageArea> areas;
    std::vector<StageWords6> unused38;
    std::vector<StagePoint> points;
    std::vector<StagePose> poses;
    std::vector<StageBox> triggerBoxes;
    std::vector<StagePose> specialPoses;
    std::vector<StageEnemyCountBox> enemyCountBoxes;
    // Slot = 0-based record index of special24.
    std::array<std::vector<RwV3d>, PathSlots> specialPaths;
    std::vector<StagePoint> special41;
    std::vector<StagePointPairs> special35;
    std::vector<StagePoseWords3> special36;
    std::vector<StagePose> special22;
    std::vector<StageIdRecord> special24;
    std::vector<StageEmitter> emitters;
    std::vector<StageActivityBox> activityBoxes;
    std::vector<StagePoint> missionTargets;
    std::vector<StagePoint> special30;
    std::vector<StagePose> special45;
    std::vector<StageWords9> unused55;

    // Fills the object from the bytes of a whole file. A count that does not
    // fit the bytes left, a group slot beyond its array or a file that ends
    // inside an item is refused: the object is left empty and error says
    // why. Counts of 0 or less are empty lists.
    bool Parse(const std::uint8_t* data, std::size_t size, std::string* error);
    // Through the pack layer ("rb"); a missing file is an error.
    bool Read(const char* fileName, std::string* error);
    // The file bytes in the machine's (little-endian) order.
    std::vector<std::uint8_t> Write() const;
    // The same layout with every 32-bit word byte-swapped; the two 16-bit
    // fields of the type-215 records are written as 16-bit big-endian values
    // made from each field's low byte, sign-extended.
    std::vector<std::uint8_t> WriteBigEndian() const;
    // Both writers to a file, replaced whole; false when it cannot be
    // written.
    bool WriteFile(const char* path) const;
    bool WriteFileBigEndian(const char* path) const;

    void Clear() { *this = StageData{}; }

    // The boss points count only when the stage has a boss.
    RwInt32 GetBossPointCount() const
    {
        return hasBoss ? static_cast<RwInt32>(bossPoints.size()) : 0;
    }
};
