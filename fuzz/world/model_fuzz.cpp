// libFuzzer target: a model file (clump chunk 0x10, with its frames,
// geometries, materials, meshes, native data and extensions) read on the
// software device; every atomic read is walked and its bounding sphere taken.
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/world/world_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = worldfuzz::startEngine();
    if (!started) __builtin_trap();
    worldfuzz::withChunk(data, size, rwID_CLUMP,
                         [](RwStream* stream)
                         {
                             RwClump* clump = RwClumpStreamRead(stream);
                             if (clump == nullptr) return;
                             RwClumpForAllAtomics(
                                 clump,
                                 [](RwAtomic* a, void*) -> RwAtomic*
                                 {
                                     RwGeometry* g = RwAtomicGetGeometry(a);
                                     if (g != nullptr && g->numMorphTargets < 1) __builtin_trap();
                                     RwAtomicGetWorldBoundingSphere(a);
                                     return a;
                                 },
                                 nullptr);
                             RwClumpDestroy(clump);
                         });
    return 0;
}
