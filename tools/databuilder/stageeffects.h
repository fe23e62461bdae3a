#pragma once
// The stages' special effects: every effect number the data set's players,
// partners, objects, items, enemies and the stage world ask the effect
// manager for, each with a look of its own kind (a burst of sparks, a puff
// of dust, a glow that marks something), and the files of the effect table
// every stage's pack holds: the table itself (the bosses' own numbers on rows
// that name their stage) and, per look, one effect link
// (".sev") with its particles (".cps"), made with the effects' own writers.
// A number the table lacks makes the game print "Can't find the requested
// SpecEff" each time it is asked for.

#include "tools/databuilder/packwriter.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace databuilder
{

enum class EffectLook
{
    burst, // the first look: a short burst of sparks (effect 0, the benchmark's)
    sparks,
    dust,
    glow,
    ring, // a model effect: the shock ring of modeleffects.h
    // A magenta bar along the owner's z axis, beamReach long.
    beam,
    // Glowing motes that climb from the owner's feet to over a standing
    // figure's head, marking whom a player may talk to.
    marker,
    // A ball of fire that swells out to about 35 units from the owner's
    // origin within half a second: the reach of a bomb's blast.
    blast,
};

// The beam's colour where its particles start and end: a magenta that no
// figure, floor or sky of the data set shows.
inline constexpr std::uint8_t beamStartColour[3] = {255, 40, 220};
inline constexpr std::uint8_t beamEndColour[3] = {255, 130, 240};
// How far the beam's bar reaches from its owner.
inline constexpr float beamReach = 300.0f;
// The blast's fire where its particles start and end: a pale yellow that
// fades through orange to a deep red.
inline constexpr std::uint8_t blastStartColour[3] = {255, 235, 130};
inline constexpr std::uint8_t blastEndColour[3] = {230, 70, 10};

struct StageEffect
{
    std::int32_t number;
    EffectLook look;
    const char* askedBy; // who plays it, for the reader of the table
    // The stage whose boss (or what it fires) asks for it; -1 for every
    // stage. The table's row names the stage, so other stages do not load it.
    std::int32_t stage = -1;
    // How many may play at once, plus one (the manager keeps one fewer).
    std::int32_t maximum = 3;
};

// Every effect of the stages' table, in its order.
std::span<const StageEffect> StageEffects();
// Whether a stage's table loads the effect.
constexpr bool LoadedInStage(const StageEffect& e, std::int32_t stage)
{
    return e.stage == -1 || e.stage == stage;
}

// The table "SpecEff\s01.txt" and the links and particles it names, added to
// `files`; false (with the reason) when one cannot be written. With bench,
// effects 0 and 1 keep emitting for as long as the benchmark runs (its
// description's SE_OBJECT lines play them from the start).
bool AddStageEffectFiles(bool bench, std::vector<PackNamedFile>& files, std::string& error);

} // namespace databuilder
