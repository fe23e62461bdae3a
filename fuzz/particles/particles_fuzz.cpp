// Emitters from arbitrary bytes: the input is read as the particle-system
// extension of an atomic and, when it holds one, as a whole model file or a
// registry chunk of tables and classes. What is read is updated (emission,
// the particle update, the batch link), written back, and the written size
// checked against the size the writer announced.
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtstdemitter.h"
#include "engine/plugins/rpprtstream.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

namespace
{
// Updates stay small: the harness, not the reader, bounds the work per input.
RwEmitter* exercise(RwEmitter* e, void*)
{
    if (auto* s = static_cast<RwStdEmitter*>(RwEmitterGetProperty(e, rwEMITTERPROPSTANDARD)))
    {
        s->maxParticles = std::min(s->maxParticles, 16);
        s->perEmission = std::clamp(s->perEmission, -16, 16);
        s->perEmissionVariation = std::clamp(s->perEmissionVariation, -16, 16);
    }
    e->particlesPerBlock = std::min(e->particlesPerBlock, 8);
    return e;
}

void updateAndWrite(RwAtomic* atomic)
{
    if (!RwAtomicHasEmitters(atomic)) return;
    RwAtomicForAllEmitters(atomic, exercise, nullptr);
    RwFrame* frame = RwFrameCreate();
    RwAtomicSetFrame(atomic, frame);
    for (RwReal dt : {0.0f, 0.25f, 1.5f})
        RwAtomicUpdateEmitters(atomic, &dt);
    const RwInt32 size = _rwParticleSystemAtomicStreamGetSize(atomic, 0, 0);
    RwMemory memory{nullptr, 0};
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    if (out != nullptr)
    {
        const bool written = _rwParticleSystemAtomicStreamWrite(out, size, atomic, 0, 0) != nullptr;
        RwStreamClose(out, &memory);
        if (written && memory.length != static_cast<RwUInt32>(size)) __builtin_trap();
        RwFree(memory.start);
    }
    RwAtomicSetFrame(atomic, nullptr);
    RwFrameDestroy(frame);
}

RwAtomic* collect(RwAtomic* atomic, void*)
{
    updateAndWrite(atomic);
    return atomic;
}

// The references every table or class holds, so that what a registry read
// took can be given back and inputs do not pile up.
template <class T> using References = std::map<T*, RwInt32>;
template <class T> RwBool note(T* item, void* data)
{
    (*static_cast<References<T>*>(data))[item] = item->refCount;
    return 1;
}
template <class T, class F> void giveBack(const References<T>& before, F forAll, RwBool (*destroy)(T*))
{
    References<T> now;
    forAll(note<T>, &now);
    for (auto [item, refs] : now)
    {
        const auto it = before.find(item);
        for (RwInt32 n = refs - (it != before.end() ? it->second : 0); n > 0; --n)
            destroy(item);
    }
}

void readRegistry(RwMemory& memory)
{
    References<RwEmitterClass> emitterClasses;
    References<RwParticleClass> particleClasses;
    References<RwPropertyTable> tables;
    RwEmitterClassForAll(note<RwEmitterClass>, &emitterClasses);
    RwParticleClassForAll(note<RwParticleClass>, &particleClasses);
    RwPropertyTableForAll(note<RwPropertyTable>, &tables);
    if (RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory))
    {
        if (RwStreamFindChunk(stream, rwID_PARTICLESYSTEMCHUNK, nullptr, nullptr))
            RwParticleSystemStreamRead(stream);
        RwStreamClose(stream, &memory);
    }
    RwMemory out{nullptr, 0};
    if (RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &out))
    {
        const RwInt32 size = RwParticleSystemStreamGetSize();
        const bool written = RwParticleSystemStreamWrite(stream) != 0;
        RwStreamClose(stream, &out);
        if (written && out.length != static_cast<RwUInt32>(size) + 12) __builtin_trap();
        RwFree(out.start);
    }
    // Classes first: each gives back a reference of its table.
    giveBack(emitterClasses, RwEmitterClassForAll, RwEmitterClassDestroy);
    giveBack(particleClasses, RwParticleClassForAll, RwParticleClassDestroy);
    giveBack(tables, RwPropertyTableForAll, RwPropertyTableDestroy);
    _rwParticleSystemSetStreamVersion(0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::start(
        {RwWorldPluginRegister, RwParticleBatchPluginRegister, RwParticleSystemPluginRegister});
    // A texture the records can name.
    RwTexDictionary* dictionary = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(dictionary);
    RwTexture* texture =
        RwTextureCreate(RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888));
    RwTextureSetName(texture, "spark");
    RwTexDictionaryAddTexture(dictionary, texture);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16) return 0;
    RwMemory memory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};

    RwAtomic* atomic = RwAtomicCreate();
    if (RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory))
    {
        _rwParticleSystemAtomicStreamRead(stream, static_cast<RwInt32>(size), atomic, 0, 0);
        RwStreamClose(stream, &memory);
    }
    updateAndWrite(atomic);
    RwAtomicDestroy(atomic);

    if (size >= 12 && data[0] == rwID_PARTICLESYSTEMCHUNK && data[1] == 0 && data[2] == 0 &&
        data[3] == 0)
        readRegistry(memory);

    if (size >= 12 && data[0] == rwID_CLUMP && data[1] == 0 && data[2] == 0 && data[3] == 0)
        if (RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory))
        {
            if (RwStreamFindChunk(stream, rwID_CLUMP, nullptr, nullptr))
                if (RwClump* clump = RwClumpStreamRead(stream))
                {
                    RwClumpForAllAtomics(clump, collect, nullptr);
                    RwClumpDestroy(clump);
                }
            RwStreamClose(stream, &memory);
        }
    fuzzengine::clearError();
    return 0;
}
