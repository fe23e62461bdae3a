#include "tools/databuilder/stagetraces.h"

#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stagethree.h"
#include "tools/databuilder/stagetwelve.h"

namespace databuilder
{

namespace
{

struct StageReads
{
    int stage;
    std::vector<StageRead> (*reads)(int stage, int character);
};

// One line per stage built on stage 1's reads; the ordinary stages come
// from their own table.
constexpr StageReads tables[] = {
    {stageThree, [](int, int character) { return StageThreeReads(character); }},
    {stageTwelve, [](int, int character) { return StageTwelveReads(character); }},
};

} // namespace

std::optional<std::vector<StageRead>> StageTraceReads(int stage, int character)
{
    if (character != 1 && character != 2) return std::nullopt;
    for (const StageReads& t : tables)
        if (t.stage == stage) return t.reads(stage, character);
    if (FindOrdinaryStage(stage) != nullptr) return OrdinaryStageReads(stage, character);
    return std::nullopt;
}

} // namespace databuilder
