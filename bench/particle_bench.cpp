// Particle systems: the update of one emitter of the game's classes (51: the
// standard record, colour and size ranges, the batch link; 101: velocity,
// colour, size) in its steady state, where as many particles die as are
// born, for batches of 100 to 10,000 particles: emission, the particle
// update and the writes into the batch's member arrays, per particle.
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtstdemitter.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/testdriver.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
void* plainMalloc(std::size_t size, RwUInt32)
{
    return std::malloc(size);
}
void plainFree(void* p)
{
    std::free(p);
}
void* plainRealloc(void* p, std::size_t size, RwUInt32)
{
    return std::realloc(p, size);
}
void* plainCalloc(std::size_t n, std::size_t size, RwUInt32)
{
    return std::calloc(n, size);
}

// The engine on the test driver with the world and both particle plugins,
// for the life of the program.
bool startEngine()
{
    static const bool started = []
    {
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        static const RwMemoryFunctions memory = {plainMalloc, plainFree, plainRealloc, plainCalloc};
        static int window = 0;
        return RwEngineInit(&memory, 0, 64 * 1024) && RwWorldPluginRegister() &&
               RwParticleBatchPluginRegister() && RwParticleSystemPluginRegister() &&
               RwEngineOpen(&window) && RwEngineStart();
    }();
    return started;
}

void emitterUpdate(benchmark::State& state)
{
    if (!startEngine())
    {
        state.SkipWithError("the engine did not start");
        return;
    }
    const auto particles = static_cast<RwInt32>(state.range(0));
    RwEmitterClass* ec = RwEmitterClassCreateStandard(51);
    RwParticleClass* pc = RwParticleClassCreateStandard(101);
    RwAtomic* atomic = RwAtomicCreateWithEmitter(ec, nullptr);
    RwEmitter* e = RwAtomicGetEmitter(atomic);
    // An emission fills at most one block: a block holds one emission.
    RwEmitterSetParticleClass(e, pc, particles / 10);
    RwFrame* frame = RwFrameCreate();
    RwAtomicSetFrame(atomic, frame);
    auto* s = static_cast<RwStdEmitter*>(RwEmitterGetProperty(e, rwEMITTERPROPSTANDARD));
    // A second's life, a tenth of the batch born every tenth of a second:
    // the batch stays full.
    s->maxParticles = particles;
    s->lifetime = 1.0f;
    s->lifetimeVariation = 0.0f;
    s->interval = 0.1f;
    s->intervalVariation = 0.0f;
    s->perEmission = particles / 10;
    s->perEmissionVariation = 0;
    s->speed = 1.0f;
    s->direction = RwV3d{0, 1, 0};
    RwReal step = 1.0f / 60.0f;
    for (int i = 0; i < 120; ++i)
        RwAtomicUpdateEmitters(atomic, &step);
    state.counters["alive"] = static_cast<double>(e->numParticles);
    for (auto _ : state)
    {
        RwAtomicUpdateEmitters(atomic, &step);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * e->numParticles);
    RwAtomicSetFrame(atomic, nullptr);
    RwAtomicDestroy(atomic);
    RwFrameDestroy(frame);
    RwParticleClassDestroy(pc);
    RwEmitterClassDestroy(ec);
}
BENCHMARK(emitterUpdate)->Arg(100)->Arg(1000)->Arg(10000);
} // namespace
