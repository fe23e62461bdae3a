#include "tools/databuilder/dataset.h"

namespace databuilder {

namespace {

// One line per part of the data set; areas add their writer here.
constexpr BuildStep steps[] = {
    {nullptr, nullptr},
};

} // namespace

std::span<const BuildStep> DataSetSteps()
{
    return std::span<const BuildStep>(steps, sizeof(steps) / sizeof(steps[0]) - 1);
}

} // namespace databuilder
