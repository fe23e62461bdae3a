// The start a fuzz target makes once per process, from LLVMFuzzerInitialize:
// the engine on the memory test driver with the plugins its readers need,
// and the game's debug text silenced (readers report every refusal there,
// and a run would spend its time writing it).
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "src/common/debugout.h"
#include "tests/support/testdriver.h"

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

namespace fuzzengine
{
inline void quiet(const char*) {}

inline void silence()
{
    SetDebugOutputHook(quiet);
}

// Drops the error a refused input left, so that the next one starts clean.
inline void clearError()
{
    RwError error;
    RwErrorGet(&error);
}

// Engine memory that refuses single blocks above 4 MB: counts in a model
// file (triangles of a native geometry) may ask for any size, and the readers
// must cope with a refusal, which keeps every input fast.
namespace capped
{
constexpr std::size_t largestBlock = 4u << 20;
inline void* allocate(std::size_t size, RwUInt32)
{
    return size <= largestBlock ? std::malloc(size) : nullptr;
}
inline void* resize(void* block, std::size_t size, RwUInt32)
{
    return size <= largestBlock ? std::realloc(block, size) : nullptr;
}
inline void* zeroed(std::size_t count, std::size_t size, RwUInt32)
{
    return count != 0 && size > largestBlock / count ? nullptr : std::calloc(count, size);
}
inline void release(void* block)
{
    std::free(block);
}
} // namespace capped
inline const RwMemoryFunctions cappedMemory = {capped::allocate, capped::release, capped::resize,
                                               capped::zeroed};

// The plugins register in the order given, between the engine's init and
// its opening, as the game's do. A target that cannot start has nothing to
// run: a refusal stops the process.
inline void start(std::initializer_list<RwBool (*)()> plugins, RwUInt32 initFlags = 0,
                  RwUInt32 arenaSize = 0, const RwMemoryFunctions* memory = nullptr)
{
    testdriver::reset();
    RwEngineSetDriver(testdriver::entry());
    static int window = 0;
    bool started = RwEngineInit(memory, initFlags, arenaSize);
    for (RwBool (*plugin)() : plugins)
        started = started && plugin();
    if (!started || !RwEngineOpen(&window) || !RwEngineStart()) std::abort();
}
} // namespace fuzzengine
