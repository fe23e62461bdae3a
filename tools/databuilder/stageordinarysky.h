#pragma once
// The ordinary stages' skies, named by the SKY_DFF line each description
// ends with: a dome of the stage's own colour round the camera (day blue,
// evening orange, night blue, ...), a layer of clouds above, and a sun. The
// models are authored with their up axis along Z, their root frames turned
// so that it stands upright: the sky turns its dome and clouds about it.

#include "tools/databuilder/stagekit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder
{

// The dome's colour (0xRRGGBB) of an ordinary stage, 0 for no such stage.
std::uint32_t OrdinarySkyColour(int stage);

// The SKY_DFF line (CR LF ended; empty for no ordinary stage).
std::string OrdinarySkyDescriptionLine(int stage);
// Its three model reads, after the description's other lines' reads.
void AddOrdinarySkyReads(int stage, std::vector<StageRead>& reads);

} // namespace databuilder
