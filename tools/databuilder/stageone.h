#pragma once
// Stage 1 of the data set for both characters (pack keys 040101 and
// 040102): the stage's packs (file region, object stream, texture
// dictionaries) and its loose music.
//
// The object stream is made from one declarative manifest: every model,
// world and animation the stage's loading sequence asks the pack for, in the
// order it asks, each either a real object or a placeholder that reads as
// null. The pack reader hands out objects in stream order whatever name the
// loader gives, so one read added or dropped anywhere shifts everything
// after it; keeping the order in one table makes such a change one line, and
// the expected pack trace of the load comes from the same table.

#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/stagehints.h"
#include "tools/databuilder/worldfile.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace databuilder
{

// "040101" for the first character, "040102" for the second.
constexpr std::uint32_t StageOnePackKey(int character)
{
    return 40100 + static_cast<std::uint32_t>(character);
}
inline constexpr int stageOneStateId = 4;
// The floor's half width about the origin: its far wall (and an arena's
// walls) stand this far out, 120 high.
inline constexpr float stageFloorHalf = 600;
// Stage 1's floor (walled: with the wall round all four edges) as a world
// and as collision triangles (each facing inward), from which a stage that
// stands on the same floor builds its own worlds; the collision world file
// of such triangles.
WorldDescription StageOneFloor(bool walled);
// Stage 1's own world: the open floor inside its backdrop.
WorldDescription StageOneFloorWithBackdrop();
void AddStageOneFloorTriangles(std::vector<std::array<RwV3d, 3>>& triangles, bool walled);
Bytes StageOneCollisionWorld(const std::vector<std::array<RwV3d, 3>>& triangles);
inline constexpr const char* stageOneMusicFile = "SD_PC/B100001.WAV";
// Where the fighter (enemy kind 2) waits, and how near the player comes
// before it moves.
inline constexpr float StageOneFighterStart[3] = {150, 0, -150};
inline constexpr float StageOneFighterAlert = 150;
// The stage's title card (type 460, screen 27), run with the start event;
// the HUD and the letterbox bars show once it is gone. After the follower's
// events and the scripted sequences.
inline constexpr int stageOneTitleEvent = 15;
// The region's first hint line, which the stages' objects show (the
// stages share stage 1's texts).
inline constexpr const char* stageOneCoinHintText = "Boxes hold coins";
inline constexpr int stageOneCoinHintMs = HintReadingMs(stageOneCoinHintText);
// The hint line naming the jump key, shown after the title card by its
// event for as long as it takes to read.
// The stages' control lines ("inp\stageCtl.txt"), line n at [n - 1]: what a
// carried bomb, a manned cannon or launcher and a homing shot ask for, then
// the jump line that stage events turn on.
inline constexpr const char* controlLineTexts[] = {"Press #1 to throw", "Press #0 to fire",
                                                   "Strike it back with #0", "Press #3 to jump"};
inline constexpr int jumpControlLine = 4;
inline constexpr int stageOneJumpHint = 2;
inline constexpr const char* stageOneJumpHintText = "Press #3 to jump";
inline constexpr int stageOneJumpHintMs = HintReadingMs(stageOneJumpHintText);
inline constexpr int stageOneJumpHintEvent = 350;
// The goal: straight ahead of the start, past the kind-1 enemy. Walking into
// the box before it runs the goal event: the stage-clear walk to the goal
// pose, the stage-clear camera, then the stage-clear screen, which ends the
// stage.
inline constexpr float StageOneGoal[3] = {0, 0, 520};
inline constexpr float StageOneGoalBoxCentre[3] = {0, 10, 470};
inline constexpr float StageOneGoalBoxSize[3] = {300, 40, 60};
inline constexpr int stageOneGoalEvent = 16;
inline constexpr int stageOneClearCameraEvent = 17;
inline constexpr int stageOneClearEvent = 18;
// Reaching the goal also unlocks the partners met on the way (type 493, one
// event each, run with the goal event): stage 1's own follower and two who
// may go along into stage 2, which bars the first.
inline constexpr int stageOneUnlockedPartners[] = {111, 109, 114};
inline constexpr int stageOneFirstUnlockEvent = 19;
// Behind the start, a little to the left (clear of the ways to the goal, the
// fighter and the scripted sequences), a switch box shows the stage's first
// message in the event message window (event type 444, message kind 440).
inline constexpr float StageOneMessageBoxCentre[3] = {-60, 10, -200};
inline constexpr float StageOneMessageBoxSize[3] = {60, 40, 60};
inline constexpr int stageOneMessageEvent = 22;
inline constexpr int stageOneFirstMessage = 1;

// The wood box as it is drawn: the size of its hit shape, so that a swing
// that meets what the player sees meets the box.
inline constexpr float woodBoxHalfWidth = 7.8f;
inline constexpr float woodBoxHeight = 16.468f;

enum class StreamKind
{
    clump,
    world,
    animation,
};

// What a manifest entry holds in the stream. `placeholder` is the chunk that
// reads as null (fine where the game drops what it reads or does not use
// it); every other value is a real object.
enum class StreamObject
{
    placeholder,
    stageWorld,           // the floor the camera sees
    collisionWorld,       // its collision model
    walledStageWorld,     // the floor walled on all four edges (an arena)
    walledCollisionWorld, // its collision model
    figureWalk,           // the jointed figure's loop (player, enemy and item clips)
    shoe,                 // a small box
    playerItem,           // the jointed figure with the item's "attack" frame (ch01)
    panItem,              // the same with the item's "PanAttack" frame (ch02)
    pickupItem,           // a small coloured box (one per item id, by the entry's colour)
    projectile,           // a smaller coloured box (one per projectile model, by its colour)
    enemyFigure,          // the jointed figure at the actors' scale (an enemy's body)
    propFigure,           // the jointed figure as it is (an animated projectile or prop)
    followerFigure,       // the jointed figure with a follower's hand and mouth frames
    cameraModel,          // the stage-clear camera model
    cameraMove,           // its move
    woodBox,              // the breakable box
    handBomb,             // a boss's bomb: about its centre, low, so its digit shows above it
    itemSwing,            // a player's item's clips: the swing across the front, then rest
};

struct StreamEntry
{
    const char* name; // as the loader passes it ("" for worlds)
    StreamKind kind;
    StreamObject object;
    bool discard;                    // read while the reader's discard flag is set
    std::uint32_t colour = 0xffffff; // pickup items and projectiles: 0xRRGGBB
};

// The stage-1 load's stream reads, in order, for character 1 or 2.
std::span<const StreamEntry> StageOneManifest(int character = 1);

// Whether the read is one of the followers' preload (bodies, clips and
// carried models of ch09 to ch15).
bool IsFollowerPreloadRead(std::string_view name);

// A stage-1 read as a later stage built on stage 1's reads makes it: false
// for a read such a stage does not make (stage 1's fighter, en02); stage 1's
// follower (ch11), which a later stage does not name, is read under the
// discard flag like the other followers (its model stays, for a player who
// takes it along).
bool AsLaterStageRead(StreamEntry& entry);

// The pack-trace lines the reads of the manifest print (only the object
// lines: files and textures are looked up by name, not by order), as the
// game's trace formats them for a load under the given game state.
std::vector<std::string> ManifestTraceLines(std::span<const StreamEntry> manifest, int stateId);

// The object stream of a manifest; false (with the reason) when a real
// object cannot be made. An engine session must be running.
// With benchWorld the main world is the benchmark's floor of 100,352
// triangles instead of the stage's.
bool ManifestObjectStream(std::span<const StreamEntry> manifest, Bytes& stream, std::string& error,
                          bool benchWorld = false);

// The named files of the stage's file region for character 1 or 2, as the
// game names them; empty (with the reason) when one cannot be made.
std::vector<PackNamedFile> StageOneRegionFiles(int character, std::string& error);
// Texture names each dictionary holds.
std::vector<std::string> StageOneCommonTextureNames();
// The common dictionary's textures themselves.
std::vector<DictionaryTexture> StageOneCommonTextures();
std::vector<std::string> StageOneLanguageTextureNames();

// The packs step's maker: the stage-1 packs of both characters.
bool AddStageOnePacks(std::vector<PackContents>& packs, std::string& error);
// The whole data set below `out` with the benchmark stage in place of the
// first character's stage 1 (same key, same stream reads): the floor of
// 100,352 triangles, 30 enemies of kind 1, 11 wood boxes and 10 coins, and
// two particle effects (SE_OBJECT) that keep emitting.
bool WriteBenchmarkStage(const std::filesystem::path& out, std::string& error);

// The step of the loose files: the stage music.
bool WriteStageOneLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
