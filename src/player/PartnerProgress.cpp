/*
 * Keeps the followers' levels and steps and lists which partners a stage may offer or upgrade.
 * Levels and steps are bytes in the game flow data, reached through levelByte; unlocks come from
 * the progress record's stage clear flags. AdvancePartnerLevel moves the step and turns a full
 * round into a level. Both list functions fill the same static array, so a caller must use or copy
 * one list before asking for another.
 */
#include "src/player/PartnerProgress.h"

#include "src/common/gameglobals.h"
#include "src/common/partnerslots.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/ProgressRecord.h"

#include <initializer_list>

namespace player
{
namespace
{
// Levels run from 0 to 3 and steps from 0 to 2, so going from level 0, step 0 to the top takes
// nine advances.
constexpr RwInt32 kMaxLevel = 3;
constexpr RwInt32 kSteps = 3;

struct Barred
{
    RwInt32 type;
    RwInt32 stage;
};
// Each of these followers is barred from one stage of its own, on top of the stages that bar
// everyone.
constexpr Barred kBarredStage[] = {{111, 2},  {109, 4},  {114, 5}, {113, 7},
                                   {110, 10}, {112, 11}, {115, 13}};
constexpr RwInt32 kStagesWithoutPartners[] = {3, 6, 9, 12, 15, 16};

// Holds seven types at most, so kPartnerUnlockOrder must not grow past that without enlarging it.
RwInt32 sharedList[7] = {};

// Points straight into the flow data, or is null when there is none or the type is no follower.
// Only the low byte of a positive type counts: 365 % 256 gives 109.
std::uint8_t* levelByte(RwInt32 type, bool steps)
{
    GameFlowData* flow = GetGameFlowData();
    const RwInt32 index = FollowerIndex(type % 256);
    if (flow == nullptr || index < 0) return nullptr;
    return steps ? &flow->partnerSteps[index] : &flow->partnerLevels[index];
}

// Without a progress record every partner counts as locked.
bool unlocked(RwInt32 type)
{
    const ProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->stageClearFlags[GetPartnerUnlockIndex(type)] != 0;
}

// For example, type 111 is barred in stage 2 while 109 is not, but stage 3 bars both.
bool barred(RwInt32 type, RwInt32 stage)
{
    for (RwInt32 s : kStagesWithoutPartners)
        if (s == stage) return true;
    for (const Barred& b : kBarredStage)
        if (b.type == type && b.stage == stage) return true;
    return false;
}
} // namespace

RwInt32 FollowerIndex(RwInt32 type)
{
    for (RwInt32 i = 0; i < 8; ++i)
        if (kFollowerTypes[i] == type) return i;
    return -1;
}

// A 0 can mean level 0 or that no level is stored for this type.
RwInt32 GetPartnerLevel(RwInt32 type)
{
    const std::uint8_t* b = levelByte(type, false);
    return b != nullptr ? *b : 0;
}

void SetPartnerLevel(RwInt32 type, RwInt32 level)
{
    // Values outside the range are ignored rather than clamped, so the stored level stays as it
    // was.
    if (level < 0 || level > kMaxLevel) return;
    if (std::uint8_t* b = levelByte(type, false)) *b = static_cast<std::uint8_t>(level);
}

RwInt32 IsPartnerMaxLevel(RwInt32 type)
{
    return GetPartnerLevel(type) == kMaxLevel ? 1 : 0;
}

void RaisePartnerLevel(RwInt32 type)
{
    const RwInt32 level = GetPartnerLevel(type);
    if (level != kMaxLevel) SetPartnerLevel(type, level + 1);
}

RwInt32 GetPartnerStep(RwInt32 type)
{
    const std::uint8_t* b = levelByte(type, true);
    return b != nullptr ? *b : 0;
}

void SetPartnerStep(RwInt32 type, RwInt32 step)
{
    if (step < 0 || step >= kSteps) return;
    if (std::uint8_t* b = levelByte(type, true)) *b = static_cast<std::uint8_t>(step);
}

// At level 1, step 2 the next call gives level 2, step 0. At the top level the step no longer
// moves, and a type without stored bytes changes nothing.
void AdvancePartnerLevel(RwInt32 type)
{
    if (GetPartnerLevel(type) == kMaxLevel) return;
    const RwInt32 step = GetPartnerStep(type);
    if (step == kSteps - 1)
    {
        SetPartnerStep(type, 0);
        RaisePartnerLevel(type);
    }
    else
        SetPartnerStep(type, step + 1);
}

// The result is never null, even when the count is 0, so the count alone tells how many entries
// are valid.
const RwInt32* ListSelectablePartners(RwInt32 stageNumber, RwInt32* count)
{
    RwInt32 n = 0;
    for (RwInt32 type : kPartnerUnlockOrder)
        if (unlocked(type) && !barred(type, stageNumber)) sharedList[n++] = type;
    if (count != nullptr) *count = n;
    return sharedList;
}

const RwInt32* ListUpgradablePartners(RwInt32 stageNumber, RwInt32* count)
{
    (void)stageNumber;
    RwInt32 n = 0;
    // Type 111 is not among the candidates, and the stage makes no difference: barred followers
    // can still be listed.
    for (RwInt32 type : {109, 114, 113, 110, 112, 115})
        if (unlocked(type) && GetPartnerLevel(type) != kMaxLevel) sharedList[n++] = type;
    if (count != nullptr) *count = n;
    return sharedList;
}

RwInt32 GetPartnerUnlockIndex(RwInt32 type)
{
    return PartnerUnlockIndex(type);
}

// Gives -1 for a type without an index, which callers must test before using it as one.
RwInt32 PartnerGiftIndex(RwInt32 type)
{
    switch (type)
    {
        case 111:
            return 0;
        case 117:
            return 1;
        case 113:
            return 2;
        case 120:
            return 3;
        case 112:
            return 4;
        case 119:
            return 5;
        default:
            return -1;
    }
}

} // namespace player
