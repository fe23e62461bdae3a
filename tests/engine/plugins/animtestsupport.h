// What the animation, hierarchy and morph suites share: an engine with the
// plugins attached, memory streams, the pending error, and a guard that turns
// a call that would never return into a failure.
#pragma once

#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace animtest
{
using chunkbytes::Bytes;

// The plugins in the game's order of attachment.
class AnimEngine : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwAnimationToolkitRegister());
        ASSERT_TRUE(RwHierarchyPluginRegister());
        ASSERT_TRUE(RwMorphPluginRegister());
    }
};

inline bool noError()
{
    return takeError().errorCode == static_cast<RwInt32>(rwERRNOERROR);
}

// Runs a reader over bytes in a memory stream.
template <typename Read> auto readFrom(const Bytes& bytes, Read read)
{
    RwMemory memory{const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    auto result = read(stream);
    RwStreamClose(stream, &memory);
    return result;
}

// The bytes a writer puts into a memory stream (empty when it fails).
template <typename Write> Bytes writtenBy(Write write)
{
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    const bool ok = write(stream);
    RwStreamClose(stream, &memory);
    Bytes bytes;
    if (ok && memory.start != nullptr) bytes.assign(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return bytes;
}

// Calls fn on another thread. A call still running after the limit fails the
// test program at once instead of hanging it.
inline void returnsPromptly(const std::function<void()>& fn, const char* what)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker(
        [&]
        {
            fn();
            done.set_value();
        });
    if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        std::fprintf(stderr, "FAILED: %s did not return\n", what);
        std::_Exit(1);
    }
    worker.join();
}
} // namespace animtest
