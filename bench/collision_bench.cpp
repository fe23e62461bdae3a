// The hot collision queries per second on one core: sweeps and moves with
// slide of a character's sphere over a stage of some thousands of triangles
// (rolling ground, walls, boxes), line tests across it, and sphere overlaps.
#include "engine/core/rwengine.h"
#include "engine/world/rpcollis.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworldplugin.h"
#include "src/services/collisionregistry.h"
#include "tests/support/servicedoubles.h"
#include "tests/support/testdriver.h"
#include "tests/support/worldbytes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
// Builds a fixed stage once and times single collision queries against it. stageTriangles makes
// the geometry; registry() turns it into an RwWorld, publishes it through Stage and initialises
// the one CollisionRegistry that the benchmarks share. Each benchmark fetches that registry and a
// table from probes() before its timed loop, so set-up stays out of the figures, then issues one
// query per iteration. Stage and probes share half and groundHeight, which keeps the starting
// points inside the border and at ground level.
constexpr int grid = 48;          // cells a side, two triangles each
constexpr RwReal cell = 20;       // units a cell
// 48 * 20 / 2 = 480, so the ground runs from -480 to 480 in x and z.
constexpr RwReal half = grid * cell / 2;

// The two waves add up to at most 10 either way, so the ground stays between -10 and 10.
RwReal groundHeight(RwReal x, RwReal z)
{
    return 6 * std::sin(x * 0.02f) + 4 * std::cos(z * 0.03f);
}

std::vector<worldbytes::Triangle> stageTriangles()
{
    std::vector<worldbytes::Triangle> t;
    for (int i = 0; i < grid; ++i)
        for (int j = 0; j < grid; ++j)
        {
            const RwReal x0 = -half + i * cell, z0 = -half + j * cell;
            // Neighbouring cells compute their common corners from the same coordinates, so they
            // meet without gaps. The orders a, b, c and a, c, d both give an upward cross product.
            const RwV3d a{x0, groundHeight(x0, z0), z0};
            const RwV3d b{x0, groundHeight(x0, z0 + cell), z0 + cell};
            const RwV3d c{x0 + cell, groundHeight(x0 + cell, z0 + cell), z0 + cell};
            const RwV3d d{x0 + cell, groundHeight(x0 + cell, z0), z0};
            t.push_back({a, b, c});
            t.push_back({a, c, d});
        }
    // Walls round the edge and crates scattered inside: faces toward the
    // inside and outward.
    worldbytes::quad(t, {half, -20, -half}, {0, 0, 2 * half}, {0, 80, 0});
    worldbytes::quad(t, {-half, -20, half}, {0, 0, -2 * half}, {0, 80, 0});
    std::mt19937 rng(3);
    // A crate reaches 16 units from its corner, so it ends at 456 at most, short of the border at
    // 480.
    std::uniform_real_distribution<RwReal> at(-half + 40, half - 40);
    for (int k = 0; k < 150; ++k)
    {
        // groundHeight(0, 0) is 4, so each crate's base is at -6 and its top at 24, above the
        // highest ground. The braces evaluate left to right, so x is drawn before z.
        const RwV3d o{at(rng), groundHeight(0, 0) - 10, at(rng)};
        const RwReal s = 16;
        worldbytes::quad(t, {o.x, o.y + 30, o.z}, {0, 0, s}, {s, 0, 0});     // top
        worldbytes::quad(t, {o.x, o.y, o.z}, {0, 30, 0}, {0, 0, s});         // -x
        worldbytes::quad(t, {o.x + s, o.y, o.z}, {0, 0, s}, {0, 30, 0});     // +x
        worldbytes::quad(t, {o.x, o.y, o.z}, {s, 0, 0}, {0, 30, 0});         // -z
        worldbytes::quad(t, {o.x, o.y, o.z + s}, {0, 30, 0}, {s, 0, 0});     // +z
    }
    return t;
}

struct Stage : StageWorldDouble
{
    RwWorld* world = nullptr;
    RwWorld* GetCollisionWorld() override { return world; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
};

// The engine, the world and a registry with the stage's worlds, once.
CollisionRegistry& registry()
{
    // The lambda runs on the first call only; later calls return the same registry.
    static CollisionRegistry* r = []
    {
        static int window = 0;
        RwEngineSetDriver(testdriver::entry());
        // The || chain keeps the order RenderWare needs: initialise, register plugins, then open
        // and start. The first failure aborts.
        if (!RwEngineInit(nullptr, 0, 1 << 20) || !RwWorldPluginRegister() ||
            !RwUserDataPluginRegister() || RwCollisionPluginRegister() != 1 ||
            !RwEngineOpen(&window) || !RwEngineStart())
            std::abort();
        // Static because SetStageWorld is given its address, which must outlive this lambda.
        static Stage stage;
        stage.world = worldbytes::readWorld(worldbytes::worldFile(stageTriangles(), 64));
        if (stage.world == nullptr) std::abort();
        worldbytes::setSurfaceAttributes(stage.world,
                                         [](const RwV3d&, const RwV3d&, const RwV3d&) { return 1; });
        SetStageWorld(&stage);
        auto* registry = new CollisionRegistry;
        registry->Init();
        return registry;
    }();
    return *r;
}

struct Probe
{
    RwV3d feet;
    RwV3d move;
};

// Characters standing on the ground, moving a frame's worth at running or
// falling speed.
std::vector<Probe> probes(RwReal speed, RwReal fall)
{
    // The fixed seed and the same draws per probe give every benchmark the same positions and
    // directions, whatever the speed.
    std::mt19937 rng(11);
    std::uniform_real_distribution<RwReal> at(-half + 10, half - 10);
    std::uniform_real_distribution<RwReal> angle(0, 6.2831853f);
    // The loops pick probes with i++ & 255, so this size and that mask must change together.
    std::vector<Probe> out(256);
    for (Probe& p : out)
    {
        const RwReal x = at(rng), z = at(rng), a = angle(rng);
        // The height is that of the smooth formula, so the feet can lie slightly off the flat
        // triangles.
        p.feet = {x, groundHeight(x, z), z};
        p.move = {speed * std::cos(a), fall, speed * std::sin(a)};
    }
    return out;
}

void BM_SweepSphere(benchmark::State& state)
{
    CollisionRegistry& r = registry();
    const auto ps = probes(static_cast<RwReal>(state.range(0)), -1);
    std::size_t i = 0;
    for (auto _ : state)
    {
        const Probe& p = ps[i++ & 255];
        benchmark::DoNotOptimize(
            r.SweepSphere(nullptr, &p.feet, &p.move, 7, CollisionMask::AllButCamera, 1, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
// A walking step (under the radius) and a fast one (the tunnelling pass).
BENCHMARK(BM_SweepSphere)->Arg(3)->Arg(12);

void BM_MoveAndSlide(benchmark::State& state)
{
    CollisionRegistry& r = registry();
    const auto ps = probes(4, 0);
    std::size_t i = 0;
    for (auto _ : state)
    {
        const Probe& p = ps[i++ & 255];
        // MoveAndSlide takes a pointer to a mutable move, so each iteration passes a fresh copy
        // and the table stays unchanged.
        RwV3d move = p.move;
        benchmark::DoNotOptimize(r.MoveAndSlide(nullptr, &p.feet, &move, 7,
                                                CollisionMask::AllButCamera, 1, 1, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveAndSlide);

void BM_LineTest(benchmark::State& state)
{
    CollisionRegistry& r = registry();
    const auto ps = probes(static_cast<RwReal>(state.range(0)), 0);
    std::size_t i = 0;
    for (auto _ : state)
    {
        const Probe& p = ps[i++ & 255];
        const RwV3d from{p.feet.x, p.feet.y + 15, p.feet.z};
        // The line starts 15 above the feet and ends 10 above their starting height; at 400 units
        // it can end beyond the stage's border.
        const RwV3d to{from.x + p.move.x, from.y - 5, from.z + p.move.z};
        benchmark::DoNotOptimize(
            r.LineTest(nullptr, &from, &to, CollisionMask::AllButCamera, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
// Line of sight over a short and a long stretch.
BENCHMARK(BM_LineTest)->Arg(50)->Arg(400);

void BM_QuerySphere(benchmark::State& state)
{
    CollisionRegistry& r = registry();
    // Only the feet are used here, so speed and fall are zero.
    const auto ps = probes(0, 0);
    std::size_t i = 0;
    for (auto _ : state)
    {
        const Probe& p = ps[i++ & 255];
        benchmark::DoNotOptimize(
            r.QuerySphere(nullptr, &p.feet, nullptr, 15, CollisionMask::AllButCamera, 1, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuerySphere);
} // namespace
