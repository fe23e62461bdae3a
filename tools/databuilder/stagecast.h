#pragma once
// Each ordinary stage's cast of small enemies beside its watcher: kinds of
// enemykinds.h, a different set on every stage, more of them and tougher
// ones the further the stage lies on the road through the game. They stand
// aside of the way to the goal, facing it: a player who walks straight to
// the goal passes them by, one who turns toward them is met and fought.
// The stage builders call the hooks below, one line each.

#include "tools/databuilder/stagekit.h"
#include "src/stage/StageEvent.h"

#include <span>
#include <string>
#include <vector>

namespace databuilder
{

struct CastMember
{
    RwInt32 kind;
    // Ground position (x, z).
    float at[2];
    // Members with the same number (1, 2, ...) form one of the stage's
    // respawning groups: a defeated member drops back in where the camera
    // stands, so the band is never cleared. 0 for none. The kind's machine
    // must have the state it comes back in (EnemyKind::regroups).
    int group = 0;
    // Kept out of play (not drawn, not moving) by an activation box about
    // it until a player comes within dormantReach of it on the ground.
    bool dormant = false;
    // Walks a round of patrolRoute's points about it from the start (the
    // kind's formation state, which a routed record starts it in).
    bool patrols = false;
    // Given the carried partner when a player comes near (enemygift.h).
    bool gift = false;
};

// A patroller's round, relative to its place: along z and back.
inline constexpr float patrolReach = 40.0f;

inline constexpr float dormantReach = 100.0f;
// The stage events that wake the dormant members, one per member in cast
// order from this number.
inline constexpr RwInt32 firstWakeEvent = 200;

// The stage's cast (empty for a stage without one).
std::span<const CastMember> StageCast(int stage);

// The kinds' model and clip reads, in the order their first enemies are
// made: right after the watcher's.
void AddStageCastReads(int stage, std::vector<StageRead>& reads);
// The cast's spawn records, after the stage's others, and its groups after
// the stage's others.
void AddStageCastData(int stage, StageData& data);
// The events that wake the dormant members, given the stage's finished
// data (the activation boxes' record numbers).
void AddStageCastEvents(int stage, const StageData& data, StageEventTable& events);
// The effect cues of the stage's kinds, "MOSpecEffPlay.txt" (one file
// for every kind of the stage: it takes the place of stage 1's).
std::string StageCastCueText(int stage);
// Kind 1's machine where a chain's followers are kind 1: stage 1's watcher
// states, and the follower's trailing, knock-out and fight.
std::string ChainFollowerFsmText();
// Its local states where a partner's stomp squashes it and a thrown pudding
// or banana makes it reel (the kind's effect state).
inline constexpr RwInt32 chainFollowerStomped = 56, chainFollowerReels = 68;
// The stage's own description lines (CR LF ended; empty for none).
std::string StageCastDescriptionLines(int stage);
// The kinds' files read by name, the cues among them.
void AddStageCastFiles(int stage, std::vector<PackNamedFile>& files);

} // namespace databuilder
