#pragma once
// The carry stack: one kind-3 spawn record grows into a kind-3 enemy and
// two kind-1 enemies stacked on a kind-99 carrier, the lowest kind-1 of
// them walking it. The carrier's "char 02" and "char 03" frames hold the
// riders; the walker leads, the carrier keeps with it. A walker knocked
// off hands the lead to the rider above, which climbs down and walks on;
// when that one is knocked off too the carrier makes off and the kind-3
// enemy, on the ground at last, fights on its own.

#include "tools/databuilder/enemykinds.h"

#include <span>
#include <string>
#include <vector>

namespace databuilder
{

// Kinds 3 and 99, in the order their enemies are made.
std::span<const EnemyKind> CarryStackKinds();

// How far above the floor a stack's spawn record lies: the walker, made
// 28 below the record, stands on the floor.
inline constexpr float carryStackRecordHeight = 28.0f;

// Local state numbers the stack's members go through (each kind's own).
namespace CarryStackState
{
// The walker: waiting, walking at the player, striking (the riders ride
// in all three), knocked off, the lead taken over by the rider above.
constexpr RwInt32 walkerWaits = 26, walkerWalks = 27, walkerStrikes = 36, knockedOff = 40,
                  takesTheLead = 29, rides = 30;
// The kind-3 enemy: on top, still on top once the walker is gone, and
// dropped to the ground.
constexpr RwInt32 baseRides = 23, baseLeftAlone = 25, baseDropped = 27;
// The kind-3 enemy shoved by a partner's blow; the carrier rocked by one
// (the first state of each machine whose action is the shove, where a
// partner's blow sends them).
constexpr RwInt32 baseShoved = 9, carrierRocked = 8;
// On the ground at last, the kind-3 enemy squashed by a partner's stomp,
// and reeling from a thrown pudding or banana (its kind's effect state); a
// member knocked off the same, as kind-1 states. Carried, every member is
// out of a partner's reach, and the carrier always is.
constexpr RwInt32 baseStomped = 56, baseReels = 59, riderStomped = 56, riderReels = 68;
// The carrier: standing, walking.
constexpr RwInt32 carrierStands = 1, carrierWalks = 2;
} // namespace CarryStackState

// The machines: kind 3's and the carrier's, and kind 1's on a stage with a
// stack (stage 1's watcher states, and the walker's and riders').
std::string CarryStackFsmText(const EnemyKind& kind);
std::string CarryStackRiderFsmText();
// The clip each state of kind 3 or 99 plays (index: local state - 1).
std::vector<FigureClip> CarryStackStateClips(const EnemyKind& kind);

// The files a stage with a stack adds beside its cast's: the carrier's,
// and kind 1's machine, clips and properties for the walker and riders.
void AddCarryStackFiles(std::vector<PackNamedFile>& files);

} // namespace databuilder
