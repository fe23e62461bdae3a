#pragma once
// What the data set's later stages share with stage 1: their loads read the
// same stream as stage 1's up to the player and the pickup items, so each
// stage's reads are stage 1's with its own models put in, the ones it does
// not use taken out; the textures and the shared files (clip tables, sounds,
// screen texts) are stage 1's too, renamed for the stage where the game
// names them after it.

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/stageone.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RwClump;
struct RwAnimation;

namespace databuilder
{

// One read of a stage's load: the entry as the pack trace prints it and,
// for a model or an animation of the stage's own, its maker (the entry's
// object then only says that the read is real).
struct StageRead
{
    StreamEntry entry;
    RwClump* (*model)() = nullptr;
    RwAnimation* (*animation)() = nullptr;
};

// A stage's own worlds in place of stage 1's: the world the camera sees,
// or its collision model; empty (with the reason) when one cannot be made.
using StageWorlds = std::function<Bytes(bool collision, std::string& error)>;

// "04SSCC": the stage state, the stage number and the character.
constexpr std::uint32_t StagePackKey(int stage, int character)
{
    return 40000 + 100 * static_cast<std::uint32_t>(stage) + static_cast<std::uint32_t>(character);
}

// A stage's own model read: a clump made by `model`.
StageRead OwnModel(const char* name, RwClump* (*model)());
// A clip set read after its model: the data set's one-second animation.
StageRead OwnClips(const char* name);
// A clip set of the stage's own: an animation made by `animation`.
StageRead OwnAnimation(const char* name, RwAnimation* (*animation)());
// A model read the data set answers with its jointed figure.
StageRead FigureRead(const char* name);

// The stage-1 load's reads for the character.
std::vector<StageRead> StageOneReads(int character);
// Edits by the name the loader passes; false when the name is not there.
bool RemoveRead(std::vector<StageRead>& reads, const char* name);
bool InsertReadsBefore(std::vector<StageRead>& reads, const char* name,
                       const std::vector<StageRead>& inserted);
StageRead* FindRead(std::vector<StageRead>& reads, const char* name);

// Stage 1's reads as a boss stage makes them: no small enemy and no wood
// box, the projectile preload's `keptModel` real (the boss keeps a copy of
// it; a box of the colour; null for a boss that keeps none), and the boss's
// reads in its turn, before the stage-clear camera.
std::vector<StageRead> BossStageReads(int character, const char* keptModel, std::uint32_t colour,
                                      const std::vector<StageRead>& boss);

std::vector<StreamEntry> ReadEntries(const std::vector<StageRead>& reads);
// The object stream of the reads; false (with the reason) when a model
// cannot be made. An engine session must be running.
// With `worlds` the load's two world reads are the stage's own.
bool StageReadStream(const std::vector<StageRead>& reads, Bytes& stream, std::string& error,
                     const StageWorlds& worlds = {});

// Clip tables in the animated-model layout: `count` clips, each the first
// `frames` sixtieths of a second of the one-second animation, looping where
// `loops` says.
std::string StageClipTable(int count, int frames, const std::vector<int>& loops = {});

// Clip tables in the clip controller's layout, which the interactive objects
// read: `count` clips, each the first `frames` sixtieths of a second of the
// skeletal animation. The controller's lines have no loop flag (the object
// decides that as it plays), so a table in the model's layout with a looping
// clip is refused there.
std::string ObjectClipTable(int count, int frames);

// What a stage lays into its pack beside what it shares with stage 1.
struct StageOwnData
{
    int stage = 0;
    std::string description;
    Bytes stageData;
    Bytes events;
    std::vector<PackNamedFile> files;
    StageWorlds worlds; // empty: stage 1's
};

// The stage's pack for the character: stage 1's dictionaries, stage 1's
// shared files renamed for the stage (its own description, stage data and
// events in place of stage 1's, and any of its files named alike in place of
// the shared one), the stage's files, and the reads' stream.
bool StagePackFromStageOne(int character, const std::vector<StageRead>& reads,
                           const StageOwnData& own, PackContents& pack, std::string& error);

// The boss stages' script: the start event makes the player appear, starts
// the fight, shows the stage's title card (the HUD follows it, as in the
// ordinary stages: a screen left open would keep the pause menu and the pad
// from the game) and watches the boss's life; once the boss has
// no life left (or is gone) the music stops, the "rank clear" banner runs
// and then the stage-clear screen, which hands over to the ranking.
namespace BossStageEvent
{
constexpr RwInt32 start = 1;      // the player appears (with watch, fight and title)
constexpr RwInt32 watch = 2;      // a boss-life watch: life 0 runs `beaten`
constexpr RwInt32 fight = 3;      // the boss begins its fight
constexpr RwInt32 beaten = 4;     // the music stops, then
constexpr RwInt32 rankClear = 5;  // the "rank clear" banner, then
constexpr RwInt32 stageClear = 6; // the stage-clear screen, which ends the stage
constexpr RwInt32 title = 7;      // the title card, and the HUD once it is gone
} // namespace BossStageEvent

StageEventTable BossStageEvents();

// The stage's packs of both characters.
bool AddStagePacks(std::vector<StageRead> (*reads)(int character), const StageOwnData& own,
                   std::vector<PackContents>& packs, std::string& error);

// The stage's loose music, "SD_PC/B1000SS.WAV".
bool WriteStageMusic(const std::filesystem::path& out, int stage, std::string& error);

} // namespace databuilder
