#pragma once
// The follower of stage 1: ch11 (type 111), named by the stage description's
// NPC line, made by the stage's follower step in place of its dropped reads,
// and brought to the player's side by the chain of the start event (a new
// game has chosen no partner, so the start event's partner call finds none
// and the chain places and stops the follower by type).

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/packwriter.h"

#include <string>
#include <vector>

namespace databuilder
{
inline constexpr RwInt32 stageOneFollowerType = 111;

// The description line that names the follower (CR LF ended).
std::string StageOneFollowerLine();

// The clip tables of every follower the player may take along (ch09 to
// ch15) and of the props ch09 and ch13 carry: each follower's the same
// layout over the figure's one-second loop.
void AddFollowerClipFiles(std::vector<PackNamedFile>& files);

// Where the follower joins: the pose the chain places it at, beside the
// player's start.
void AddStageOneFollowerPose(StageData& data);

// The start event (slot 1) goes on to two partner commands: place the
// follower at its pose, then stop it there so that it follows the player.
void AddStageOneFollowerEvents(StageEventTable& events);
} // namespace databuilder
