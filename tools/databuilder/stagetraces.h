#pragma once
// The data set's stages whose loads the pack trace can be printed for: each
// stage's reads for a character, as the golden traces of the tests keep
// them (`databuilder --stage-trace STAGE [CHARACTER]`).

#include "tools/databuilder/stagekit.h"

#include <optional>
#include <vector>

namespace databuilder
{

// The load's reads of the stage for character 1 or 2; nothing for a stage
// the data set has no reads table for.
std::optional<std::vector<StageRead>> StageTraceReads(int stage, int character);
// The game state whose pack the stage's load reads.
int StageTraceState(int stage);

} // namespace databuilder
