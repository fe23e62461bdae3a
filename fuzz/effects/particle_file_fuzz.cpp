// libFuzzer target: arbitrary bytes as a particle file. The system read is
// copied, then played on an emitter of the particle manager for a few frames
// (any emission, speed or size the file may ask for) and drawn.
#include "engine/core/rwengine.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "src/effects/PrtMan.h"

#include <cstdlib>

namespace
{
PrtMan* g_manager = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::silence();
    fuzzengine::start(
        {RwWorldPluginRegister, RwParticleBatchPluginRegister, RwParticleSystemPluginRegister}, 0,
        1024 * 1024);
    g_manager = new PrtMan;
    g_manager->Init();
    SetPrtMan(g_manager);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ParticleSystem system;
    system.SetDefaults();
    ReadCpsText(&system, reinterpret_cast<const char*>(data), size, false);
    ParticleSystem copy;
    copy.SetDefaults();
    copy.CopyFrom(system);
    PrtEmitterSlot* slot = g_manager->AcquireSlot();
    if (slot == nullptr) std::abort(); // every input gives its emitter back
    copy.Attach(slot);
    for (int frame = 0; frame < 3; ++frame)
        copy.Update(0.25f);
    copy.Render();
    copy.StopEmitting();
    copy.Update(0.25f);
    RwEmitterFreeBlocks(slot->emitter);
    copy.Detach();
    return 0;
}
