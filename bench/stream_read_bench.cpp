// Reading model and world files from memory streams, in MB/s of file, beside
// a plain copy of the same bytes:
//   - a model of 20 frames and 10 atomics, 100,000 vertices in all, with
//     normals, pre-lit colours and one texture set;
//   - a world of 10 such sectors (10,000 vertices each);
// each with its mesh chunks, and without them (the reader builds the meshes);
// and, as ceilings, memcpy of the same bytes in cache and from memory.
// The engine runs headless on the software device with the world registered,
// the textures found in a current dictionary.
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldstream.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/samples.h"
#include "tools/databuilder/worldfile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

struct Files
{
    Bytes model[2]; // without, with mesh chunks
    Bytes world[2];
};

const Files& files()
{
    static const Files f = []
    {
        std::string error;
        if (databuilder::SharedEngine(error) == nullptr)
        {
            std::fprintf(stderr, "engine: %s\n", error.c_str());
            std::abort();
        }
        RwTexDictionary* textures = databuilder::BuildSampleTextures();
        if (textures == nullptr) std::abort();
        RwTexDictionarySetCurrent(textures);
        Files out;
        RwClump* clump = databuilder::BuildGridModel(20, 10, 100000);
        if (clump == nullptr) std::abort();
        for (int meshes = 0; meshes < 2; ++meshes)
        {
            out.model[meshes] = databuilder::WriteModel(clump, error, meshes != 0);
            out.world[meshes] =
                databuilder::WriteWorld(databuilder::GridWorld(10, 10000, meshes != 0), error);
            if (out.model[meshes].empty() || out.world[meshes].empty()) std::abort();
        }
        RwClumpDestroy(clump);
        return out;
    }();
    return f;
}

template <class Read> void readLoop(benchmark::State& state, const Bytes& file, Read read)
{
    for (auto _ : state)
    {
        RwMemory memory{const_cast<RwUInt8*>(file.data()), static_cast<RwUInt32>(file.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        if (!read(stream)) state.SkipWithError("the file was not read");
        RwStreamClose(stream, &memory);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(file.size()));
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void ModelRead(benchmark::State& state)
{
    readLoop(state, files().model[state.range(0)],
             [](RwStream* s)
             {
                 if (!RwStreamFindChunk(s, rwID_CLUMP, nullptr, nullptr)) return false;
                 RwClump* c = RwClumpStreamRead(s);
                 if (c == nullptr) return false;
                 RwClumpDestroy(c);
                 return true;
             });
}

void WorldRead(benchmark::State& state)
{
    readLoop(state, files().world[state.range(0)],
             [](RwStream* s)
             {
                 if (!RwStreamFindChunk(s, rwID_WORLD, nullptr, nullptr)) return false;
                 RwWorld* w = RwWorldStreamRead(s);
                 if (w == nullptr) return false;
                 RwWorldDestroy(w);
                 return true;
             });
}

// The same bytes copied, as the ceiling a reader is measured against.
void Memcpy(benchmark::State& state)
{
    const Bytes& file =
        state.range(0) == 0 ? files().model[state.range(1)] : files().world[state.range(1)];
    Bytes copy(file.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(file.size()));
}

// The same number of bytes copied from memory rather than from cache: the
// source walks a region far larger than the last-level cache, so each copy
// reads bytes that were evicted since their last turn.
void MemcpyFromMemory(benchmark::State& state)
{
    const Bytes& file =
        state.range(0) == 0 ? files().model[state.range(1)] : files().world[state.range(1)];
    const std::size_t size = file.size();
    constexpr std::size_t region = std::size_t{512} << 20;
    static Bytes source(region, 1);
    Bytes copy(size);
    std::size_t at = 0;
    for (auto _ : state)
    {
        if (at + size > region) at = 0;
        std::memcpy(copy.data(), source.data() + at, size);
        at += size;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}

BENCHMARK(ModelRead)->ArgName("meshes")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(WorldRead)->ArgName("meshes")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)
    ->ArgNames({"world", "meshes"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyFromMemory)
    ->ArgNames({"world", "meshes"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);
} // namespace
