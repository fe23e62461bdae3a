// The 145-word property block of small enemies and of the player: the kind's
// loaded properties, each enemy's live properties, its state machine's change
// record and its own target record all share this layout, and conditions and
// actions read and write its words by name or by number.
//
// Every word is 32 bits wide and holds an integer or a real, except words 119
// and 120, which hold pointers and are therefore kept as pointer-sized fields
// beside the words (the rest of the block keeps its 32-bit numbering).
#pragma once

#include "engine/core/rwtypes.h"

#include <cstdint>

struct RwMatrix;

namespace EnemyWord
{
enum : int
{
    Id = 0,
    State = 1,
    PreviousState = 2,
    AttackKind = 3,
    NotifyCode = 4,
    ObjectType = 5,
    MaxHP = 6,
    HP = 7,
    Defence = 10,
    HitDamage = 11,
    HitKind = 12,
    Str = 13,
    AmmoHandle = 14,
    LinkedEnemyId = 15,
    Command = 16,
    PlayerMark = 17,
    CommandArg = 18,
    SpawnValue = 19,
    StateCode = 21,
    TargetIndex = 22,
    BumpedId = 23,
    Position = 24,
    LastPosition = 27,
    Forward = 30,
    Right = 33,
    AttackDirection = 39,
    NextWaypoint = 42,
    WaypointAfter = 45,
    ProbePoint = 48,
    SlideDeflection = 51,
    SourcePoint = 54,
    BoundingSphere = 58,
    QVCollisSphere = 59,
    CheckRunawayArea = 60,
    CheckWhistledArea = 61,
    CheckWhistleArea = 62,
    CheckAlertArea = 63,
    CheckAttack10Area = 64,
    CheckAttack3Area = 65,
    CheckAttack23Area = 66,
    CheckAttackType1Area = 67,
    CheckAttackType2Area = 68,
    CheckAttackType3Area = 69,
    CheckThrowArea = 70,
    CheckFixArea = 71,
    RunAwayRange = 72,
    TargetDistance = 73,
    Partner1Distance = 74,
    Partner2Distance = 75,
    PlayerPoint2Distance = 76,
    Duration1 = 77,
    Duration1Left = 78,
    Defeated = 79,
    HPOut = 80,
    Stationary = 81,
    StoodStill = 82,
    // The player's record only: it lies on the ground (knocked flat).
    Lying = 83,
    Attacking = 86,
    HasWaypointAfter = 89,
    NotifyFlag = 90,
    ClipLock = 97,
    ExtraFlag = 98,
    NewHit = 99,
    Blocked = 100,
    Bumped = 101,
    NotMoving = 102,
    JumpPlan = 103, // 16 words: a whole RwMatrix
    FollowMatrix = 119,
    ExtraProc = 120,
};
}

// Whether a word holds an integer, a real or a pointer.
enum class EnemyWordType
{
    Int,
    Real,
    Pointer,
};

class EnemyProperties
{
public:
    static constexpr int wordCount = 145;

    // A block holding the defaults of every word.
    EnemyProperties() { SetDefaults(); }

    void SetDefaults();
    // Every word 0 (pointers null); the change record starts from this.
    void Clear();

    static EnemyWordType TypeOf(int word);

    // Word access by number; the number must lie in 0 to 144 and must not be
    // a pointer word (the program's own use, never file data).
    RwInt32& Int(int word);
    RwInt32 Int(int word) const;
    RwReal& Real(int word);
    RwReal Real(int word) const;
    RwV3d GetV3d(int first) const;
    void SetV3d(int first, const RwV3d& value);

    // Words 103 to 118 read or written as one matrix, word for word.
    void GetJumpPlan(RwMatrix* out) const;
    void SetJumpPlan(const RwMatrix& matrix);

    RwMatrix* GetFollowMatrix() const { return followMatrix; }
    void SetFollowMatrix(RwMatrix* matrix) { followMatrix = matrix; }
    void* GetExtraProc() const { return extraProc; }
    void SetExtraProc(void* proc) { extraProc = proc; }

    // The 32-bit pattern of a number word (0 for the pointer words), for
    // dumps and comparisons.
    std::uint32_t Bits(int word) const;

private:
    union Word
    {
        RwInt32 i;
        RwReal f;
    };
    Word words[wordCount];
    RwMatrix* followMatrix = nullptr;
    void* extraProc = nullptr;
};
