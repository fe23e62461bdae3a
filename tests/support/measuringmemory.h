// Engine memory functions that remember the largest single allocation, for
// tests that a size claimed by a file never becomes a large allocation.
#pragma once

#include "engine/core/rwmemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace testsupport
{
// The largest single allocation made through measuringMemory() since the last
// reset.
inline std::size_t largestAllocation = 0;

inline const RwMemoryFunctions* measuringMemory()
{
    static const RwMemoryFunctions functions = {
        [](std::size_t size, RwUInt32) -> void*
        {
            largestAllocation = std::max(largestAllocation, size);
            return std::malloc(size);
        },
        std::free,
        [](void* block, std::size_t size, RwUInt32) -> void*
        {
            largestAllocation = std::max(largestAllocation, size);
            return std::realloc(block, size);
        },
        [](std::size_t n, std::size_t size, RwUInt32) -> void*
        {
            largestAllocation = std::max(largestAllocation, n * size);
            return std::calloc(n, size);
        },
    };
    return &functions;
}
} // namespace testsupport
