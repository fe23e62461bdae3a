#pragma once
// The carried partner of a stage's cast: the resident of type 120 (ch20),
// made hidden by an NPC line of the stage's description, rides on the head
// of the cast member marked to carry it once a player comes near that
// member (an area whose entry runs an enemy command of type 414, sub-type
// 7: the enemy is revived into its carrying state with the partner on its
// "Head_Gift" frame). The carrier throws it over to a kind-1 enemy within
// its throwing range, which catches it on its own head; a blow on whoever
// carries it sets the partner down beside it, which completes the command.
// The stage builders reach this through stagecast.h's hooks.

#include "tools/databuilder/stagekit.h"
#include "src/stage/StageEvent.h"

#include <string>
#include <vector>

namespace databuilder
{

inline constexpr RwInt32 giftPartnerType = 120;
inline constexpr const char* giftPartnerModel = "models\\object\\ch20\\ch20.dff";
inline constexpr const char* giftPartnerClips = "models\\object\\ch20\\ch20.anm";
inline constexpr const char* giftPartnerTable = "models\\object\\ch20\\ch20.anc";
// The partner's cloth: a pink violet no kind, the gift box nor the sky wears.
inline constexpr std::uint32_t giftPartnerColour = 0xff60ff;
inline constexpr float giftPartnerHeight = 0.6f;

// The enemy command that gives the partner (its number is the one the
// carrier queues when the partner is set down), and the one that turns the
// area off so that the command runs once.
inline constexpr RwInt32 giftEvent = 210;
inline constexpr RwInt32 giftAreaOffEvent = 211;
// Half the side of the ground about the carrier's place whose entry gives
// it: off the way to the chain beyond it.
inline constexpr float giftReach = 50.0f;
// How far a carrier throws the partner to a kind-1 catcher.
inline constexpr float giftThrowReach = 220.0f;

// The carrying states, as local numbers (the kind's state ids are
// 100 x kind + number): revived carrying it, setting it down, throwing it
// over; a catcher's carrying, setting down and catching states.
namespace GiftState
{
constexpr RwInt32 carry = 60, setDown = 61, catching = 62, throwing = 63;
// A carrier struck by a partner's blow, stomp or throw lets go here of the
// partner it may carry, setting it down beside it, before it falls or goes
// on: otherwise the partner would ride on and never be given.
constexpr RwInt32 letGo = 57;
} // namespace GiftState

// Whether the stage's cast has a gift carrier.
bool StageHasGift(int stage);
// The NPC line (CR LF ended; empty for none).
std::string GiftDescriptionLines(int stage);
// The partner's reads where the NPC line makes it; the catcher's model
// (stage 1's watcher figure with a "Head_Gift" frame) in the watcher's place.
void AddGiftReads(int stage, std::vector<StageRead>& reads);
// The area about the carrier.
void AddGiftData(int stage, StageData& data);
void AddGiftEvents(int stage, const StageData& data, StageEventTable& events);
// The partner's clip table.
void AddGiftFiles(int stage, std::vector<PackNamedFile>& files);
// The carrier's states (for a kind whose model has "Head_Gift").
std::string GiftCarrierFsmText(RwInt32 kind, RwInt32 afterward);
// Kind 1's catching and carrying states, after which it fights from `fight`.
std::string GiftCatcherFsmText(RwInt32 fight);

} // namespace databuilder
