#pragma once
// The data set's packs: every area that needs packs adds a maker to the table
// in datasetpacks.cpp; the one step writes "HEADER.OSK" and the "V%i.OSK"
// files from all of them together, as the game has one index.

#include "tools/databuilder/packwriter.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace databuilder {

struct PackMaker {
    const char* name;
    // Appends the area's packs (their pack numbers are given by the step).
    bool (*add)(std::vector<PackContents>& packs, std::string& error);
};

std::span<const PackMaker> DataSetPackMakers();
// Every maker's packs, numbered V0, V1, ... in order.
bool CollectDataSetPacks(std::vector<PackContents>& packs, std::string& error);
// The data set's step: the index and the pack files at the top of `out`.
bool WriteDataSetPacks(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
