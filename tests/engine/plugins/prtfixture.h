// Particle tests: an engine on the test driver with the world, particle-batch
// and particle-system plugins, whose allocations of one usage hint can be
// made to fail; and the game's emitter of classes 51 and 101.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtstdemitter.h"
#include "engine/plugins/rpprtstream.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/testdriver.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace prt
{
// Plain allocations (not zeroed ones) with this hint fail while it is nonzero.
inline RwUInt32& failingHint()
{
    static RwUInt32 hint = 0;
    return hint;
}

inline void* testMalloc(std::size_t size, RwUInt32 hint)
{
    if (failingHint() != 0 && hint == failingHint()) return nullptr;
    return std::malloc(size);
}
inline void testFree(void* p)
{
    std::free(p);
}
inline void* testRealloc(void* p, std::size_t size, RwUInt32 hint)
{
    if (failingHint() != 0 && hint == failingHint()) return nullptr;
    return std::realloc(p, size);
}
inline void* testCalloc(std::size_t n, std::size_t size, RwUInt32)
{
    return std::calloc(n, size);
}

// The game's classes: emitter flag word 51 (standard record, colour range,
// batch link, size range) and particle flag word 101 (velocity, colour, size).
constexpr RwUInt32 kEmitterClass = 51;
constexpr RwUInt32 kParticleClass = 101;

class ParticleEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        failingHint() = 0;
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        static const RwMemoryFunctions memory = {testMalloc, testFree, testRealloc, testCalloc};
        ASSERT_TRUE(RwEngineInit(&memory, 0, 64 * 1024));
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwParticleBatchPluginRegister());
        ASSERT_TRUE(RwParticleSystemPluginRegister());
        ASSERT_TRUE(RwEngineOpen(&window_));
        ASSERT_TRUE(RwEngineStart());
        RwError none;
        RwErrorGet(&none);
    }

    void TearDown() override
    {
        failingHint() = 0;
        if (RwEngineGetState() == rwENGINESTATUSSTARTED) RwEngineStop();
        if (RwEngineGetState() == rwENGINESTATUSOPENED) RwEngineClose();
        if (RwEngineGetState() == rwENGINESTATUSINITED) RwEngineDeinit();
    }

    // The pending error, read and cleared.
    static RwError error()
    {
        RwError e{0, 0};
        RwErrorGet(&e);
        return e;
    }

    int window_ = 0;
};

// An atomic with one emitter of the game's classes on a frame at the origin.
inline RwAtomic* gameEmitter(RwInt32 maxParticles = 100)
{
    RwEmitterClass* ec = RwEmitterClassCreateStandard(kEmitterClass);
    RwParticleClass* pc = RwParticleClassCreateStandard(kParticleClass);
    RwAtomic* atomic = RwAtomicCreateWithEmitter(ec, nullptr);
    RwEmitterClassDestroy(ec);
    if (atomic == nullptr) return nullptr;
    RwEmitter* e = RwAtomicGetEmitter(atomic);
    RwEmitterSetParticleClass(e, pc, 100);
    RwParticleClassDestroy(pc);
    RwAtomicSetFrame(atomic, RwFrameCreate());
    auto* std = static_cast<RwStdEmitter*>(RwEmitterGetProperty(e, rwEMITTERPROPSTANDARD));
    std->maxParticles = maxParticles;
    return atomic;
}

inline void destroyWithFrame(RwAtomic* atomic)
{
    RwFrame* frame = RwAtomicGetFrame(atomic);
    RwAtomicSetFrame(atomic, nullptr);
    RwAtomicDestroy(atomic);
    if (frame != nullptr) RwFrameDestroy(frame);
}

template <class T> T* prop(RwAtomic* atomic, RwInt32 id)
{
    return static_cast<T*>(RwEmitterGetProperty(RwAtomicGetEmitter(atomic), id));
}
} // namespace prt
