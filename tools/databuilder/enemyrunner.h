#pragma once
// Kind 24, the runner: a low, wide figure that drives the round its
// routed spawn record gives it, gathering speed in its move counter (the
// attachment the enemy manager gives every enemy of the kind) and losing
// it whenever it stands still. Driving, it rises a little above the floor,
// keeps to its round on foot and drops back; a player who comes near while
// it has speed up is charged (the lunge, which empties the counter), one
// who comes near while it is slow is walked at. A blow staggers it; after
// its breath it drives its round again, from where it left it. Reeling
// from a partner's throw it makes off, then takes up its round again.

#include "tools/databuilder/enemykinds.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace databuilder
{

// Kind 24's row.
std::span<const EnemyKind> RunnerKinds();

// Its local state numbers. A routed record starts it in `drives` (the
// enemy manager's choice for the kind).
namespace RunnerState
{
constexpr RwInt32 waits = 1, closesIn = 2, charges = 3, drives = 4, struck = 5, fell = 6,
                  gone = 7, shoved = 8, breath = 9, drivesHard = 10, rises = 11, walksRound = 12,
                  drops = 13;
// A partner's stomp squashes it; a thrown pudding or banana makes it reel
// (its kind's effect state), after which it flees for a while, away from
// the player, before it drives its round again.
constexpr RwInt32 stomped = 14, reels = 34, flees = 35;
} // namespace RunnerState

// How far it looks for a way to flee along.
inline constexpr float runnerFleeReach = 200.0f;

// How fast it must be going (its counter's value) to charge rather than
// walk at a player near it.
inline constexpr float runnerChargeSpeed = 30.0f;

std::string RunnerFsmText(const EnemyKind& kind);
std::vector<FigureClip> RunnerStateClips();
// Its round from its place: a loop of four points toward the middle of
// the way (x = 0) and on along it.
std::vector<RwV3d> RunnerRoute(const float at[2]);

} // namespace databuilder
