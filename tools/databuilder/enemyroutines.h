#pragma once
// What each small-enemy kind does beside waiting, closing in, striking and
// reeling from a blow: the steps of its idle routine, which it goes through
// from its waiting state and back while nobody comes near (it stays where
// it stands), the steps after its own strike (it backs off, side-steps,
// hops back) and the steps it goes through after a blow, before it catches
// its breath. One table, so that which kind turns, hops, shivers or swells
// where reads in one place.

#include "engine/core/rwtypes.h"

#include <span>

namespace databuilder
{

// How a step's condition ends it: on its own (an early end), or only
// together with the step's time (a step that waits, say, to have landed).
enum class StepEnd
{
    alone,
    withTime
};

struct RoutineStep
{
    RwInt32 action;
    RwReal param;
    RwReal seconds;
    // The condition (type, parameter) that ends the step, as `end` says.
    RwInt32 condition;
    RwInt32 conditionParam;
    StepEnd end = StepEnd::alone;
};

struct KindRoutine
{
    RwInt32 kind;
    std::span<const RoutineStep> idle;
    std::span<const RoutineStep> afterStrike;
    std::span<const RoutineStep> afterBlow;
    // After a partner's blow (the shove from the blow), before it catches
    // its breath.
    std::span<const RoutineStep> afterPartnerBlow = {};
    // Between its last hit point lost and its fall: each step leads to the
    // next when its time is up, the last to the fall; a step that takes the
    // enemy out of play itself (a vanish) ends the machine there.
    std::span<const RoutineStep> beforeFall = {};
};

// The kind's routine; empty spans for a kind without one.
KindRoutine FindKindRoutine(RwInt32 kind);

// The steps' local state numbers: the steps before the fall from 66, the
// after-strike steps' from 70, the after-partner-blow steps' from 76, the
// idle routine's from 80, the after-blow steps' from 90 (below the respawn
// state, 99). A mender's walk to the wounded enemy and its mending are 64
// and 65.
namespace RoutineState
{
constexpr RwInt32 firstBeforeFall = 66, firstAfterStrike = 70, firstAfterPartnerBlow = 76,
                  firstIdle = 80, firstAfterBlow = 90;
constexpr RwInt32 mendWalk = 64, mend = 65;
}

} // namespace databuilder
