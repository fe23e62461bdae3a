#pragma once
// The pack of the overlay that ends a stage (sub-state 18, "FAIL"): the
// stage-failed and stage-clear screens take their pictures from it, and the
// last stage's clear screen hands the game over to the ending's video from
// it. The pictures are drawn as the stages' screens draw them
// (StageScreenPicture): the backdrop under its words, the entries' bands.

#include "tools/databuilder/packwriter.h"

#include <span>
#include <string>
#include <vector>

namespace databuilder
{

// The pictures the stage-end screens read by name.
std::span<const char* const> StageEndPictures();

bool AddStageEndPacks(std::vector<PackContents>& packs, std::string& error);

} // namespace databuilder
