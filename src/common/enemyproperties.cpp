/*
 * Stores the numbers in an array of 32-bit unions, so one word can be read as an integer or as a
 * real. The number accessors share one range and pointer-word check, and the vector helpers go
 * through them. Construction runs SetDefaults, which runs Clear first. No accessor consults
 * TypeOf, so the caller must pick Int or Real to match the word.
 */
#include "src/common/enemyproperties.h"

#include "engine/core/rwmatrix.h"
#include "src/common/debugout.h"

#include <cstring>

namespace
{

bool isPointerWord(int word)
{
    return word == EnemyWord::FollowMatrix || word == EnemyWord::ExtraProc;
}

} // namespace

EnemyWordType EnemyProperties::TypeOf(int word)
{
    if (isPointerWord(word)) return EnemyWordType::Pointer;
    // Vectors, ranges, distances, the durations and the delivered matrix.
    if ((word >= 24 && word <= 78) || (word >= 103 && word <= 118))
    {
        // The matrix's flags and padding words keep integer patterns.
        if (word >= 103 && ((word - 103) % 4) == 3) return EnemyWordType::Int;
        // Word 106 never gets here, since (106 - 103) % 4 is 3; word 107 does, since 4 % 4 is 0.
        return EnemyWordType::Real;
    }
    return EnemyWordType::Int;
}

void EnemyProperties::Clear()
{
    // An integer 0 has every bit clear, so the word also reads as 0.0 through the real member.
    for (Word& w : words) w.i = 0;
    followMatrix = nullptr;
    extraProc = nullptr;
}

void EnemyProperties::SetDefaults()
{
    // Words not set below keep the 0 from here, and both pointers start null.
    Clear();
    Int(EnemyWord::PreviousState) = 1;
    Int(EnemyWord::ObjectType) = 2;
    Int(EnemyWord::MaxHP) = 30;
    Int(EnemyWord::HP) = 30;
    Int(8) = 100;
    Int(9) = 100;
    Int(EnemyWord::Defence) = 10;
    Int(EnemyWord::Str) = 20;
    Int(EnemyWord::LinkedEnemyId) = 100000;
    Int(EnemyWord::PlayerMark) = 9999;
    Int(20) = 20;
    Int(EnemyWord::StateCode) = 100;
    Int(EnemyWord::TargetIndex) = -1;
    SetV3d(EnemyWord::Forward, {1.0f, 0.0f, 0.0f});
    SetV3d(EnemyWord::Right, {0.0f, 0.0f, -1.0f});
    SetV3d(EnemyWord::AttackDirection, {1.0f, 0.0f, 0.0f});
    static constexpr RwReal ranges[] = {25.0f,  10.0f,  70.0f,  250.0f, 180.0f,
                                        120.0f, 50.0f,  100.0f, 50.0f,  100.0f,
                                        100.0f, 100.0f, 100.0f, 120.0f, 150.0f};
    // The list follows the word numbers: 25 goes to word 58, 120 to CheckFixArea (71) and 150 to
    // RunAwayRange (72).
    for (int i = 0; i < 15; ++i) Real(EnemyWord::BoundingSphere + i) = ranges[i];
    for (int w = EnemyWord::TargetDistance; w <= EnemyWord::PlayerPoint2Distance; ++w)
        Real(w) = 9999.0f;
    Real(EnemyWord::Duration1) = 1.0f;
    Int(85) = 1;
    for (int w = 121; w <= 124; ++w) Int(w) = 1;
}

RwInt32& EnemyProperties::Int(int word)
{
    POMEL_ASSERT(word >= 0 && word < wordCount && !isPointerWord(word));
    return words[word].i;
}

RwInt32 EnemyProperties::Int(int word) const
{
    POMEL_ASSERT(word >= 0 && word < wordCount && !isPointerWord(word));
    return words[word].i;
}

RwReal& EnemyProperties::Real(int word)
{
    POMEL_ASSERT(word >= 0 && word < wordCount && !isPointerWord(word));
    return words[word].f;
}

RwReal EnemyProperties::Real(int word) const
{
    POMEL_ASSERT(word >= 0 && word < wordCount && !isPointerWord(word));
    return words[word].f;
}

RwV3d EnemyProperties::GetV3d(int first) const
{
    return {Real(first), Real(first + 1), Real(first + 2)};
}

void EnemyProperties::SetV3d(int first, const RwV3d& value)
{
    Real(first) = value.x;
    Real(first + 1) = value.y;
    Real(first + 2) = value.z;
}

void EnemyProperties::GetJumpPlan(RwMatrix* out) const
{
    // SetJumpPlan relies on this size too. Copying bytes keeps the matrix's integer words intact.
    static_assert(sizeof(RwMatrix) == 16 * sizeof(Word), "the plan is a whole matrix");
    std::memcpy(out, &words[EnemyWord::JumpPlan], sizeof(RwMatrix));
}

void EnemyProperties::SetJumpPlan(const RwMatrix& matrix)
{
    std::memcpy(&words[EnemyWord::JumpPlan], &matrix, sizeof(RwMatrix));
}

std::uint32_t EnemyProperties::Bits(int word) const
{
    // Unlike the accessors, this answers a number out of range with 0 instead of asserting.
    if (word < 0 || word >= wordCount || isPointerWord(word)) return 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &words[word], sizeof bits);
    return bits;
}
