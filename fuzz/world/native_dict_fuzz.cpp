// libFuzzer target: a texture dictionary in the device's form (chunk 0x16 of
// native textures) read on the software device, every level of every texture
// read back through a lock.
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/world/world_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = worldfuzz::startEngine();
    if (!started) __builtin_trap();
    worldfuzz::withChunk(
        data, size, rwID_TEXDICTIONARY,
        [](RwStream* stream)
        {
            RwTexDictionary* dict = RwTexDictionaryStreamRead(stream);
            if (dict == nullptr) return;
            RwTexDictionaryForAllTextures(
                dict,
                [](RwTexture* t, void*) -> RwTexture*
                {
                    RwRaster* r = RwTextureGetRaster(t);
                    if (r == nullptr || r->width <= 0 || r->height <= 0) __builtin_trap();
                    for (RwInt32 l = 0; l < RwRasterGetNumLevels(r); ++l)
                        if (RwRasterLock(r, static_cast<RwUInt8>(l), rwRASTERLOCKREAD) != nullptr)
                            RwRasterUnlock(r);
                    return t;
                },
                nullptr);
            RwTexDictionaryDestroy(dict);
        });
    return 0;
}
