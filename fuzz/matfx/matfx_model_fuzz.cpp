// libFuzzer target: model files whose materials, atomics and world sectors
// carry material effects. The first byte picks what the rest is: odd, the
// payload of one material's effects extension, read onto a textured
// material; even, a stream holding a clump chunk. Whatever is read is then
// walked through the accessors, written back and destroyed. The current
// dictionary holds textures named "a" and "b", so slots that name them get
// textures and bump textures are built. Engine blocks above 4 MB are refused.
// Built by the "fuzz" preset (clang).
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Made once at start-up and kept out of the dictionary, so a name lookup there cannot return it.
// Every test material borrows this one texture.
RwTexture* baseTexture = nullptr;

// Returns null when the raster or the texture cannot be made. On success the texture owns the
// raster, so callers keep only the texture.
RwTexture* makeTexture(const char* name, RwInt32 size, RwUInt8 shade)
{
    RwRaster* raster = RwRasterCreate(size, size, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    if (raster == nullptr) return nullptr;
    if (RwUInt8* p = RwRasterLock(raster, 0, rwRASTERLOCKWRITE))
    {
        // Covers whole rows, stride included. Values wrap at a byte: with shade 30, byte 226
        // becomes 0.
        for (RwInt32 i = 0; i < size * RwRasterGetStride(raster); ++i)
            p[i] = static_cast<RwUInt8>(shade + i);
        RwRasterUnlock(raster);
    }
    RwTexture* t = RwTextureCreate(raster);
    if (t != nullptr) RwTextureSetName(t, name);
    return t;
}

// Uses a material's effects the way the renderer and the game do.
void walkMaterial(RwMaterial* m)
{
    RwMaterialGetEffectType(m);
    RwMaterialEffectsNeedsBumpMap(m);
    RwMaterialGetEnvMapTexture(m);
    RwMaterialGetEnvMapCoefficient(m);
    // Changes the material before it is sized and written, so the output below reflects the
    // altered state and not just what was read.
    RwMaterialSetEnvMapCoefficient(m, 0.5f);
    RwMaterialGetBumpMapTexture(m);
    RwMaterialGetBumpMapBumpiness(m);
    RwInt32 src, dst;
    RwMaterialGetDualTextureBlendModes(m, &src, &dst);
    const RwInt32 offset = RwMaterialGetPluginOffset(rwID_MATERIALEFFECTSPLUGIN);
    const RwInt32 size = RwMaterialEffectsStreamGetSize(m, offset, 4);
    // Starting from null and zero makes the stream allocate its own buffer. Closing it hands start
    // and length over to this struct, so the length is valid only after the close and the buffer
    // must then be freed here.
    RwMemory out{nullptr, 0};
    if (RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &out))
    {
        RwMaterialEffectsStreamWrite(s, size, m, offset, 4);
        RwStreamClose(s, &out);
        // The announced size must equal the bytes really written: announcing 20 and writing 24
        // would abort.
        if (out.length != static_cast<RwUInt32>(size)) std::abort();
        RwFree(out.start);
    }
    // A copy takes the same references.
    if (RwMaterial* copy = RwMaterialCreate())
    {
        // The copy dies at once while the source lives on, so a reference the copy failed to take
        // shows up when the source is used or destroyed later.
        RwMaterialEffectsCopy(copy, m, offset, 4);
        RwMaterialDestroy(copy);
    }
}

// Returning the atomic keeps the clump's iteration going; null would end it early. Atomics sharing
// a geometry walk its materials again.
RwAtomic* walkAtomic(RwAtomic* atomic, void*)
{
    RwAtomicGetMaterialEffectsEnabled(atomic);
    if (RwGeometry* g = atomic->geometry)
        for (RwInt32 i = 0; i < RwMaterialListGetNumMaterials(&g->matList); ++i)
            walkMaterial(RwMaterialListGetMaterial(&g->matList, i));
    return atomic;
}

// The payload has no chunk header, so the input size stands in for the chunk length, both as the
// read's length argument and as the stream limit.
void readExtension(const std::uint8_t* data, std::size_t size)
{
    RwMaterial* m = RwMaterialCreate();
    if (m == nullptr) return;
    RwMaterialSetTexture(m, baseTexture);
    RwMemory memory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    // Keeps nested reads within the payload. The saved limit is put back before the stream closes.
    const RwUInt64 saved = _rwStreamLimitPush(s, static_cast<RwUInt32>(size));
    const bool ok = RwMaterialEffectsStreamRead(
                        s, static_cast<RwInt32>(size), m,
                        RwMaterialGetPluginOffset(rwID_MATERIALEFFECTSPLUGIN), 4) != nullptr;
    _rwStreamLimitPop(s, saved);
    RwStreamClose(s, &memory);
    // A refused material is not walked, but it is still destroyed, which releases whatever a
    // partial read attached.
    if (ok) walkMaterial(m);
    RwMaterialDestroy(m);
}

void readClump(const std::uint8_t* data, std::size_t size)
{
    RwMemory memory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwClump* clump = nullptr;
    // The clump stays null both when no clump chunk is found and when its read fails; either way
    // the stream is closed before returning.
    if (RwStreamFindChunk(s, rwID_CLUMP, nullptr, nullptr)) clump = RwClumpStreamRead(s);
    RwStreamClose(s, &memory);
    if (clump == nullptr) return;
    RwClumpForAllAtomics(clump, walkAtomic, nullptr);
    RwClumpDestroy(clump);
}

// Seeds: a quad model per effect type, and the extension of each material.
void writeSeeds(const char* folder)
{
    // Puts the mode byte in front, matching the low-bit test in LLVMFuzzerTestOneInput: 1 for an
    // extension, 0 for a model.
    auto save = [folder](const std::string& name, RwUInt8 mode, const RwMemory& m)
    {
        const std::string path = std::string(folder) + "/" + name;
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(&mode, 1, 1, f);
            std::fwrite(m.start, 1, m.length, f);
            std::fclose(f);
        }
    };
    RwTexture* a = RwTexDictionaryFindTexture(RwTexDictionaryGetCurrent(), "a");
    RwTexture* b = RwTexDictionaryFindTexture(RwTexDictionaryGetCurrent(), "b");
    for (RwUInt32 type = 1; type <= 6; ++type)
    {
        RwMaterial* m = RwMaterialCreate();
        RwMaterialSetTexture(m, baseTexture);
        RwMaterialSetEffectType(m, type);
        // All three setters run for every type, so the seeds differ only in the effect type chosen
        // above.
        RwMaterialSetBumpMap(m, b, nullptr, 0.5f);
        RwMaterialSetEnvMap(m, a, nullptr, 1, 0.25f);
        RwMaterialSetDualTexture(m, b, 9, 3);
        const RwInt32 offset = RwMaterialGetPluginOffset(rwID_MATERIALEFFECTSPLUGIN);
        RwMemory ext{nullptr, 0};
        RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &ext);
        RwMaterialEffectsStreamWrite(s, RwMaterialEffectsStreamGetSize(m, offset, 4), m, offset, 4);
        RwStreamClose(s, &ext);
        save("extension-type" + std::to_string(type), 1, ext);
        RwFree(ext.start);

        RwClump* clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        RwGeometry* g = RwGeometryCreate(
            3, 1, rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYNORMALS | rwGEOMETRYPRELIT);
        RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 1, 2);
        RwGeometrySetTriangleMaterial(g, &g->triangles[0], m);
        // Must follow the triangle assignments, because unlocking builds the meshes from them.
        RwGeometryUnlock(g);
        RwAtomic* atomic = RwAtomicCreate();
        RwAtomicSetFrame(atomic, RwClumpGetFrame(clump));
        RwAtomicSetGeometry(atomic, g, 0);
        // Drops only the creator's reference; the atomic holds its own.
        RwGeometryDestroy(g);
        RwClumpAddAtomic(clump, atomic);
        RwAtomicEnableMaterialEffects(atomic);
        RwMemory model{nullptr, 0};
        s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &model);
        RwClumpStreamWrite(clump, s);
        RwStreamClose(s, &model);
        save("model-type" + std::to_string(type), 0, model);
        RwFree(model.start);
        RwClumpDestroy(clump);
        RwMaterialDestroy(m);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::start({RwWorldPluginRegister, RwMaterialEffectsPluginRegister}, 0, 0,
                      &fuzzengine::cappedMemory);
    RwTexDictionary* dict = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(dict);
    RwTexDictionaryAddTexture(dict, makeTexture("a", 4, 10));
    RwTexDictionaryAddTexture(dict, makeTexture("b", 2, 90));
    baseTexture = makeTexture("base", 8, 30);
    if (const char* folder = std::getenv("POMEL_MATFX_WRITE_SEEDS"))
    {
        // Needs "a" and "b" already in the current dictionary, since the seeds look them up by
        // name. The process then exits without fuzzing.
        writeSeeds(folder);
        std::exit(0);
    }
    fuzzengine::clearError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // Only the lowest bit counts: 1 and 3 both select the extension, 0 and 2 the clump.
    if (data[0] & 1)
        readExtension(data + 1, size - 1);
    else
        readClump(data + 1, size - 1);
    fuzzengine::clearError();
    return 0;
}
