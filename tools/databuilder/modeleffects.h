#pragma once
// The stages' model effects: a shock ring that spreads from the player's feet
// as ch01 winds up a blow in stage 2, where its effect number (ch01's
// wind-up) plays the ring before the sparks every other stage plays. The
// ring is a flat band of one part whose second morph target is three times
// as wide; its track steps the texture, fades the colour, spreads the band
// and lets the sparks fly from it as a sub-effect. The effect table loads its
// template while the stage's description is read, so its model (and the
// placeholder of the animation it has none of) follow the stage's two
// worlds in the object stream.

#include "src/effects/CseFile.h"
#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/stagekit.h"

#include <cstdint>
#include <string>
#include <vector>

struct RwClump;

namespace databuilder
{

constexpr int ringEffectStage = 2;
constexpr std::int32_t ringEffectNumber = 71;
constexpr const char* ringEffectFile = "fxm071.cse";
constexpr const char* ringEffectModel = "SpecEff\\fxm071.dff";
constexpr const char* ringEffectAnimation = "SpecEff\\fxm071.anm";
constexpr const char* ringEffectLink = "fx_ring.sev";
constexpr const char* ringPartName = "ring";
// The band on the ground about the owner's feet, and how much wider the
// second target is.
constexpr float ringInner = 10.0f, ringOuter = 14.0f, ringHeight = 1.0f, ringSpread = 3.0f;
// Its colour over the track: yellow, fading to a clear orange.
constexpr std::uint8_t ringStartColour[3] = {255, 230, 90};

// The ring's model: the part frame below the root, named as the modelling
// tool names parts, with the band's atomic. An engine session running.
RwClump* BuildRingModel();

// The ring's description.
CseFileRecord RingEffectRecord();

// The ring's files for the stages' effect folder: its description and its
// link (the ring at the owner's feet from the start).
bool AddModelEffectFiles(std::vector<PackNamedFile>& files, std::string& error);

// Stage 2's reads take the ring's model and the placeholder of its
// animation right after the collision world; other stages are left as they
// are.
void AddModelEffectReads(int stage, std::vector<StageRead>& reads);

} // namespace databuilder
