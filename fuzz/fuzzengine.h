// The start a fuzz target makes once per process, from LLVMFuzzerInitialize:
// the engine on the memory test driver with the plugins its readers need,
// and the game's debug text silenced (readers report every refusal there,
// and a run would spend its time writing it).
#pragma once

#include "engine/core/rwengine.h"
#include "src/common/debugout.h"
#include "tests/support/testdriver.h"

#include <cstdlib>
#include <initializer_list>

namespace fuzzengine
{
inline void quiet(const char*) {}

inline void silence()
{
    SetDebugOutputHook(quiet);
}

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
