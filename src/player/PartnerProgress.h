// The partners' progress: where each partner type keeps its friend level and
// step, its unlock word, its resident flag, its result slot and its health
// gift flag in the saved progress record, the running game's flow data and
// the stage's results, and the small functions that read and change them.
// Levels and steps are read and changed in the flow data's copy, which the
// flow data takes from the saved record at every stage start.
#pragma once

#include "engine/core/rwtypes.h"

namespace player
{
// The eight follower types in the order of the level and step bytes.
constexpr RwInt32 kFollowerTypes[8] = {109, 110, 111, 112, 113, 114, 115, 124};

// Index of the follower type in the level and step bytes; -1 for others.
RwInt32 FollowerIndex(RwInt32 type);

RwInt32 GetPartnerLevel(RwInt32 type);
void SetPartnerLevel(RwInt32 type, RwInt32 level);
RwInt32 IsPartnerMaxLevel(RwInt32 type);
void RaisePartnerLevel(RwInt32 type);
RwInt32 GetPartnerStep(RwInt32 type);
void SetPartnerStep(RwInt32 type, RwInt32 step);
// An upgrade pickup: three make one level; nothing at the highest level.
void AdvancePartnerLevel(RwInt32 type);

// The follower types that may go into a stage and those an upgrade pickup
// may stand for, in a shared array of seven that the next call of either
// overwrites.
const RwInt32* ListSelectablePartners(RwInt32 stageNumber, RwInt32* count);
const RwInt32* ListUpgradablePartners(RwInt32 stageNumber, RwInt32* count);

RwInt32 GetPartnerUnlockIndex(RwInt32 type);
// -1 for a type without a gift flag.
RwInt32 PartnerGiftIndex(RwInt32 type);
} // namespace player
