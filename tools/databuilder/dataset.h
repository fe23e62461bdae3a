#pragma once
// The synthetic data set: every file the game needs, made by the project's
// own writers. Each step writes its part below the output folder.

#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

namespace databuilder {

struct BuildStep {
    const char* name;
    // Writes the step's files below `out`; on failure fills `error` with a
    // one-line reason naming the file.
    bool (*run)(const std::filesystem::path& out, std::string& error);
};

// The steps in the order the program runs them.
std::span<const BuildStep> DataSetSteps();

// Runs the named steps of the table in the order given (tests build the parts
// of the data set they read); false, with the step's name and its reason,
// for a step that fails or that the table does not hold.
bool RunDataSetSteps(std::initializer_list<const char*> names, const std::filesystem::path& out,
                     std::string& error);
bool RunDataSetSteps(std::span<const char* const> names, const std::filesystem::path& out,
                     std::string& error);

// Runs every step into `out`; false, with the failing step's name and its
// reason.
bool WriteDataSet(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
