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
};

// The kind's routine; empty spans for a kind without one.
KindRoutine FindKindRoutine(RwInt32 kind);

// The steps' local state numbers: the after-strike steps' from 70, the idle
// routine's from 80, the after-blow steps' from 90 (below the respawn
// state, 99).
namespace RoutineState
{
constexpr RwInt32 firstAfterStrike = 70, firstIdle = 80, firstAfterBlow = 90;
}

} // namespace databuilder
