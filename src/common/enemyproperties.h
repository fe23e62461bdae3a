// The property block of small enemies: 145 words that the property files
// fill, the state machines read and write by name or by number, and that the
// player keeps one of (the enemies read it as their target record). Blocks
// are copied whole.
#pragma once

#include "engine/core/rwtypes.h"

#include <array>
#include <bit>
#include <cstdint>

struct RwMatrix;

// Word numbers of the named words; unnamed words are used by number.
namespace PropWord
{
constexpr int Id = 0;
constexpr int State = 1;
constexpr int PreviousState = 2;
constexpr int AttackKind = 3;
constexpr int NotifyCode = 4;
constexpr int ObjectType = 5;
constexpr int MaxHP = 6;
constexpr int HP = 7;
constexpr int Defence = 10;
constexpr int HitDamage = 11;
constexpr int HitKind = 12;
constexpr int Str = 13;
constexpr int AmmoHandle = 14;
constexpr int LinkedEnemyId = 15;
constexpr int Command = 16;
constexpr int PlayerMark = 17;
constexpr int CommandArg = 18;
constexpr int SpawnValue = 19;
constexpr int StateCode = 21;
constexpr int TargetIndex = 22;
constexpr int BumpedId = 23;
constexpr int Position = 24;        // three reals
constexpr int LastPosition = 27;    // three reals
constexpr int Forward = 30;         // three reals
constexpr int Right = 33;           // three reals
constexpr int AttackPoint = 36;     // three reals (the player's weapon frame)
constexpr int AttackDirection = 39; // three reals
constexpr int NextWaypoint = 42;
constexpr int WaypointAfter = 45;
constexpr int ProbePoint = 48;
constexpr int SlideDeflection = 51;
constexpr int SourcePoint = 54;
constexpr int BoundingSphere = 58;
constexpr int QVCollisSphere = 59;
constexpr int CheckRunawayArea = 60;
constexpr int CheckWhistledArea = 61;
constexpr int CheckWhistleArea = 62;
constexpr int CheckAlertArea = 63;
constexpr int CheckAttack10Area = 64;
constexpr int CheckAttack3Area = 65;
constexpr int CheckAttack23Area = 66;
constexpr int CheckAttackType1Area = 67;
constexpr int CheckAttackType2Area = 68;
constexpr int CheckAttackType3Area = 69;
constexpr int CheckThrowArea = 70;
constexpr int CheckFixArea = 71;
constexpr int RunAwayRange = 72;
constexpr int TargetDistance = 73;
constexpr int Partner1Distance = 74;
constexpr int Partner2Distance = 75;
constexpr int PlayerPoint2Distance = 76;
constexpr int Duration1 = 77;
constexpr int Duration1Left = 78;
constexpr int Defeated = 79;
constexpr int HPOut = 80;
constexpr int Stationary = 81;
constexpr int StoodStill = 82;
constexpr int Attacking = 86;
constexpr int HasWaypointAfter = 89;
constexpr int NotifyFlag = 90;
constexpr int ClipLock = 97;
constexpr int ExtraFlag = 98;
constexpr int NewHit = 99;
constexpr int Blocked = 100;
constexpr int Bumped = 101;
constexpr int NotMoving = 102;
constexpr int JumpPlan = 103; // sixteen words: a whole matrix
constexpr int FollowMatrix = 119; // a pointer: see EnemyProperties
constexpr int ExtraProc = 120;    // a pointer: see EnemyProperties
} // namespace PropWord

struct EnemyProperties
{
    static constexpr int WordCount = 145;

    // Every word is 32 bits and holds an integer or a real by its use. The
    // two words that carry pointers would cut them to 32 bits, so the
    // pointers live in the two fields after the words (copied with the
    // block) and the words themselves stay 0.
    std::array<std::uint32_t, WordCount> words;
    RwMatrix* followMatrix = nullptr; // word 119
    void* extraProc = nullptr;        // word 120

    EnemyProperties() { Reset(); }

    // The starting values of a fresh block.
    void Reset()
    {
        words.fill(0);
        followMatrix = nullptr;
        extraProc = nullptr;
        SetInt(PropWord::PreviousState, 1);
        SetInt(PropWord::ObjectType, 2);
        SetInt(PropWord::MaxHP, 30);
        SetInt(PropWord::HP, 30);
        SetInt(8, 100);
        SetInt(9, 100);
        SetInt(PropWord::Defence, 10);
        SetInt(PropWord::Str, 20);
        SetInt(PropWord::LinkedEnemyId, 100000);
        SetInt(PropWord::PlayerMark, 9999);
        SetInt(20, 20);
        SetInt(PropWord::StateCode, 100);
        SetInt(PropWord::TargetIndex, -1);
        SetV3d(PropWord::Forward, {1.0f, 0.0f, 0.0f});
        SetV3d(PropWord::Right, {0.0f, 0.0f, -1.0f});
        SetV3d(PropWord::AttackDirection, {1.0f, 0.0f, 0.0f});
        SetReal(PropWord::BoundingSphere, 25.0f);
        SetReal(PropWord::QVCollisSphere, 10.0f);
        static constexpr RwReal ranges[] = {70.0f, 250.0f, 180.0f, 120.0f, 50.0f, 100.0f, 50.0f,
                                            100.0f, 100.0f, 100.0f, 100.0f, 120.0f, 150.0f};
        for (int i = 0; i < 13; ++i) SetReal(PropWord::CheckRunawayArea + i, ranges[i]);
        for (int w = PropWord::TargetDistance; w <= PropWord::PlayerPoint2Distance; ++w)
            SetReal(w, 9999.0f);
        SetReal(PropWord::Duration1, 1.0f);
        SetInt(85, 1);
        for (int w = 121; w <= 124; ++w) SetInt(w, 1);
    }

    // Word numbers can come from data files: a number outside the block
    // reads 0 and writes nothing.
    static constexpr bool InRange(int word) { return word >= 0 && word < WordCount; }
    RwInt32 GetInt(int word) const
    {
        return InRange(word) ? static_cast<RwInt32>(words[static_cast<std::size_t>(word)]) : 0;
    }
    void SetInt(int word, RwInt32 value)
    {
        if (InRange(word)) words[static_cast<std::size_t>(word)] = static_cast<std::uint32_t>(value);
    }
    RwReal GetReal(int word) const
    {
        return InRange(word) ? std::bit_cast<RwReal>(words[static_cast<std::size_t>(word)]) : 0.0f;
    }
    void SetReal(int word, RwReal value)
    {
        if (InRange(word)) words[static_cast<std::size_t>(word)] = std::bit_cast<std::uint32_t>(value);
    }
    // Three consecutive reals; a vector that does not fit reads zero.
    RwV3d GetV3d(int word) const
    {
        if (!InRange(word) || !InRange(word + 2)) return {0.0f, 0.0f, 0.0f};
        return {GetReal(word), GetReal(word + 1), GetReal(word + 2)};
    }
    void SetV3d(int word, const RwV3d& v)
    {
        if (!InRange(word) || !InRange(word + 2)) return;
        SetReal(word, v.x);
        SetReal(word + 1, v.y);
        SetReal(word + 2, v.z);
    }
};
