/*
 * Finds the reads of a stage's load by its number, first in a fixed table and then among the
 * ordinary stages, and tells which game state the load runs under.
 */
#include "tools/databuilder/stagetraces.h"

#include "tools/databuilder/stagefifteen.h"
#include "tools/databuilder/stagenine.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stagesix.h"
#include "tools/databuilder/stagesixteen.h"
#include "tools/databuilder/stagethree.h"
#include "tools/databuilder/stagetwelve.h"
#include "tools/databuilder/stagezero.h"

namespace databuilder
{

namespace
{

// Captureless lambdas convert to the plain function pointer, so the table can be constexpr.
struct StageReads
{
    int stage;
    std::vector<StageRead> (*reads)(int stage, int character);
};

// One line per stage built on stage 1's reads; the ordinary stages come
// from their own table.
constexpr StageReads tables[] = {
    {stageZero, [](int, int character) { return StageZeroReads(character); }},
    {stageThree, [](int, int character) { return StageThreeReads(character); }},
    {stageSix, [](int, int character) { return StageSixReads(character); }},
    {stageNine, [](int, int character) { return StageNineReads(character); }},
    {stageTwelve, [](int, int character) { return StageTwelveReads(character); }},
    {stageFifteen, [](int, int character) { return StageFifteenReads(character); }},
    {stageSixteen, [](int, int character) { return StageSixteenReads(character); }},
};

} // namespace

std::optional<std::vector<StageRead>> StageTraceReads(int stage, int character)
{
    // Checked before any lookup, so character 0 or 3 gives nothing even for stage 3, and the
    // builders below receive only 1 or 2.
    if (character != 1 && character != 2) return std::nullopt;
    for (const StageReads& t : tables)
        if (t.stage == stage) return t.reads(stage, character);
    // Reached only when no table row matched, so a row takes precedence over an ordinary stage of
    // the same number.
    if (FindOrdinaryStage(stage) != nullptr) return OrdinaryStageReads(stage, character);
    return std::nullopt;
}

// Does not check the stage: a number without reads also gets stage 1's state.
int StageTraceState(int stage)
{
    // The home stage loads under its own state.
    return stage == stageZero ? stageZeroStateId : stageOneStateId;
}

} // namespace databuilder
