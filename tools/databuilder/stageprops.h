#pragma once
// Stage 11's yard beyond the lever: pulling the lever (whose event also shows
// the stage's hint) brings a supply drop down on the yard. A crate falls from
// high over its place, a burst of dust goes up beside it, a pit opens in the
// ground and stays, a flash lights the stage's middle, and the signal mast
// at the yard's far end swings its arm once. The crate, the pit and the mast
// are the special objects' model sets 0, 1 and 2 (the mast with its
// animation), named by the description's EVENTOBJECT lines; the crate, the
// burst and the pit each stand at the special pose of their kind. An ambient
// emitter beside the lever puffs dust whenever it is in view.
// The ambient puff (effect 404) and the drop's flash and bursts (316, 321,
// 322) are in stage 11's effect table.

#include "tools/databuilder/stagekit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int propStage = 11;
// The special poses 1 to 3 (4, the flash's, is a formality): where the crate lands, the burst goes
// up and the pit opens, in the lever's view beyond it.
inline constexpr RwV3d propCrateAt{-320, 0, 175};
inline constexpr RwV3d propBurstAt{-320, 0, 175};
inline constexpr RwV3d propPitAt{-330, 0, 115};
inline constexpr RwV3d propMastAt{-420, 0, 150};
inline constexpr std::uint32_t propCrateColour = 0x8c5a28;
inline constexpr std::uint32_t propPitColour = 0x3c3c46;
inline constexpr std::uint32_t propMastArmColour = 0x1e8c8c;
// Beside the lever, in its view.
inline constexpr RwV3d propEmitterAt{-300, 10, 215};

namespace PropEvent
{
constexpr RwInt32 crate = 41;
constexpr RwInt32 burst = 42;
constexpr RwInt32 pit = 43;
constexpr RwInt32 flash = 44;
constexpr RwInt32 mast = 45;
} // namespace PropEvent

// The EVENTOBJECT lines (CR LF ended; empty for other stages).
std::string PropDescriptionLines(int stage);
// The model sets' reads, before the sky's, in the lines' order.
void AddPropReads(int stage, std::vector<StageRead>& reads);
// The special poses and the emitter.
void AddPropData(int stage, StageData& data);
// The drop's events, run with the event `with`.
void AddPropEvents(int stage, RwInt32 with, StageEventTable& events);

} // namespace databuilder
