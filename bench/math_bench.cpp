// Matrix products and point transforms per second, portable and tuned, and
// the table roots against the processor's square root.
#include "engine/core/rwengine.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwvector.h"
#include "tests/support/testdriver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// The math needs the vector and matrix modules, which open with the engine.
void startEngineOnce()
{
    // The static's initialiser runs on the first call alone, so the benchmarks that call this
    // share one engine, and later calls do no more than test the stored result.
    static const bool started = []
    {
        // The address of this variable goes to RwEngineOpen; being static, it stays valid after
        // the lambda has returned.
        static int window = 0;
        RwEngineSetDriver(testdriver::entry());
        // The && chain keeps the order init, open, start, and a step that fails keeps the later
        // ones from running.
        return RwEngineInit(nullptr, 0, 64 * 1024) && RwEngineOpen(&window) && RwEngineStart();
    }();
    if (!started) std::abort();
}

// Takes twelve draws from rng per matrix. Braced initialisers are evaluated left to right, so one
// seed gives the same matrices on each run.
RwMatrix makeMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    RwMatrix m;
    _rwMatrixSetIdentity(&m);
    m.right = RwV3d{d(rng), d(rng), d(rng)};
    m.up = RwV3d{d(rng), d(rng), d(rng)};
    m.at = RwV3d{d(rng), d(rng), d(rng)};
    m.pos = RwV3d{d(rng), d(rng), d(rng)};
    // The vectors written above are no longer the identity's, so the matrix is marked before a
    // product or transform reads it.
    RwMatrixMarkChanged(&m);
    return m;
}

// A chain of products over a small ring of matrices, so that each product
// depends on data the compiler cannot fold away.
template <void (*Multiply)(RwMatrix*, const RwMatrix*, const RwMatrix*)>
void BM_MatrixMultiply(benchmark::State& state)
{
    // The fixed seed gives the portable and the tuned routine the same inputs.
    std::mt19937 rng(7);
    std::vector<RwMatrix> a(64), b(64), out(64);
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        a[i] = makeMatrix(rng);
        b[i] = makeMatrix(rng);
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        Multiply(&out[i], &a[i], &b[i]);
        benchmark::DoNotOptimize(&out[i]);
        // The mask wraps the index from 63 to 0. It works because 64 is a power of two, and it
        // must change together with the vectors' size.
        i = (i + 1) & 63;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatrixMultiply<_rwMatrixMultiplyPortable>)->Name("MatrixMultiply/portable");
BENCHMARK(BM_MatrixMultiply<RwMatrixMultiplyX87>)->Name("MatrixMultiply/tuned");

// Gives RwMatrixMultiply the void signature the template parameter asks for, so that the call
// through the engine is timed by the same loop as the bare routines.
void engineMultiply(RwMatrix* out, const RwMatrix* a, const RwMatrix* b)
{
    RwMatrixMultiply(out, a, b);
}
void BM_RwMatrixMultiply(benchmark::State& state)
{
    startEngineOnce();
    RwMatrixSetMultiplyFunction(state.range(0) != 0 ? RwMatrixMultiplyX87 : nullptr);
    BM_MatrixMultiply<engineMultiply>(state);
    // Null is set again so that the tuned routine does not stay selected for benchmarks run later.
    RwMatrixSetMultiplyFunction(nullptr);
}
BENCHMARK(BM_RwMatrixMultiply)->Arg(0)->Arg(1)->ArgName("tuned");

using Batch = RwV3d* (*)(RwV3d*, const RwV3d*, RwInt32, const RwMatrix*);
template <Batch Transform> void BM_TransformPoints(benchmark::State& state)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    const RwInt32 n = static_cast<RwInt32>(state.range(0));
    std::vector<RwV3d> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    for (RwV3d& v : in)
        v = RwV3d{d(rng), d(rng), d(rng)};
    // Drawn after the points, so the matrix depends on n as well as on the seed; routines compared
    // at the same n get the same one.
    const RwMatrix m = makeMatrix(rng);
    for (auto _ : state)
    {
        Transform(out.data(), in.data(), n, &m);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TransformPoints<_rwV3dTransformPointsPortable>)
    ->Name("TransformPoints/portable")
    ->Arg(16)
    ->Arg(1024);
BENCHMARK(BM_TransformPoints<RwV3dTransformPointsX87>)
    ->Name("TransformPoints/tuned")
    ->Arg(16)
    ->Arg(1024);
BENCHMARK(BM_TransformPoints<_rwV3dTransformVectorsPortable>)
    ->Name("TransformVectors/portable")
    ->Arg(1024);
BENCHMARK(BM_TransformPoints<RwV3dTransformVectorsX87>)->Name("TransformVectors/tuned")->Arg(1024);

void BM_RwV3dTransformPoint(benchmark::State& state)
{
    startEngineOnce();
    std::mt19937 rng(13);
    const RwMatrix m = makeMatrix(rng);
    RwV3d p{1.0f, 2.0f, 3.0f};
    for (auto _ : state)
    {
        // Source and destination are the same point, so each transform has to wait for the result
        // of the one before.
        RwV3dTransformPoint(&p, &p, &m);
        p.x *= 0.5f; // keeps the values bounded
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RwV3dTransformPoint);

void BM_RwMathInvSqrt(benchmark::State& state)
{
    startEngineOnce();
    std::vector<float> xs(1024);
    std::mt19937 rng(17);
    // The lower bound keeps zero out of the inputs, whose inverse root would be infinite.
    std::uniform_real_distribution<float> d(0.001f, 1000.0f);
    for (float& x : xs)
        x = d(rng);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float x : xs)
            sum += state.range(0) != 0 ? RwMathInvSqrt(x) : 1.0f / std::sqrt(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_RwMathInvSqrt)->Arg(0)->Arg(1)->ArgName("table");
} // namespace
