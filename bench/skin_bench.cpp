// Skinning: vertices blended per second with 1, 2 and 4 weights per vertex,
// positions and normals, by the portable and the SSE routine.
#include "engine/plugins/rpskind3d8.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// Builds a repeatable skin of random positions, normals, bone matrices and bone indices and times
// a blend routine over it. The Skin owns every array, and job hands out pointers into them, so the
// skin must outlive the job and its vectors must not grow meanwhile. Both routines receive the
// same input for a given weight count. The matrices are aligned to 16 bytes, as aligned SSE loads
// require.
struct alignas(16) Cache
{
    RwMatrix m[rwSKINMAXBONES];
};

// A skin of 4096 vertices over 32 bones; vertices whose first weight is 1
// take the single transform, so every vertex gets `weights` nonzero weights.
struct Skin
{
    std::vector<RwV3d> positions, normals;
    std::vector<RwUInt32> indices;
    std::vector<RwMatrixWeights> weights;
    std::vector<RwUInt8> out;
    Cache cache{};

    // Fills all rwSKINMAXBONES matrices, though the indices reach only the first 32. The fixed
    // seed makes each construction give the same data.
    explicit Skin(int weightsPerVertex)
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (RwMatrix& m : cache.m)
        {
            m.right = {d(rng), d(rng), d(rng)};
            m.up = {d(rng), d(rng), d(rng)};
            m.at = {d(rng), d(rng), d(rng)};
            m.pos = {d(rng), d(rng), d(rng)};
            m.flags = m.pad1 = m.pad2 = m.pad3 = 0;
        }
        constexpr int n = 4096;
        for (int v = 0; v < n; ++v)
        {
            positions.push_back({d(rng), d(rng), d(rng)});
            normals.push_back({d(rng), d(rng), d(rng)});
            // Four bone indices packed one to a byte; the mask keeps each within 0 to 31.
            indices.push_back(rng() & 0x1f1f1f1fu);
            switch (weightsPerVertex)
            {
                case 1:
                    weights.push_back({1, 0, 0, 0});
                    break;
                case 2:
                    weights.push_back({0.6f, 0.4f, 0, 0});
                    break;
                // Any count other than 1 or 2 gets four weights. Each set adds up to 1.
                default:
                    weights.push_back({0.4f, 0.3f, 0.2f, 0.1f});
                    break;
            }
        }
        // 4096 x 36 = 147,456 bytes. The 36 is repeated as the last value in job, and the two must
        // stay equal.
        out.resize(n * 36);
    }

    RwSkinBlendJob job(int weightsPerVertex) const
    {
        return {positions.data(),
                normals.data(),
                indices.data(),
                weights.data(),
                static_cast<RwUInt32>(positions.size()),
                weightsPerVertex,
                0,
                nullptr,
                cache.m,
                const_cast<RwUInt8*>(out.data()),
                36};
    }
};

// The same weight count goes to the constructor and to job, so that the weights stored match the
// count the routine is told.
template <void (*Blend)(const RwSkinBlendJob*)> void blendVertices(benchmark::State& state)
{
    const int weights = static_cast<int>(state.range(0));
    const Skin skin(weights);
    const RwSkinBlendJob job = skin.job(weights);
    for (auto _ : state)
    {
        Blend(&job);
        benchmark::DoNotOptimize(skin.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(job.numVertices));
}

BENCHMARK_TEMPLATE(blendVertices, _rwSkinBlendPortable)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK_TEMPLATE(blendVertices, _rwSkinBlendSSE)->Arg(1)->Arg(2)->Arg(4);
} // namespace
