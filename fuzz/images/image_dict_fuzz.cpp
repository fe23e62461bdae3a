// libFuzzer target: arbitrary bytes as the body of an image texture
// dictionary chunk 0x23 (the stream positioned after the chunk header), on
// the memory test driver fitting rasters to powers of two so that levels are
// resampled; read from a memory stream and from a stream over callbacks.
// Built by the "fuzz" preset (clang); seeds are in corpus/image_dict/
// (make_dict_seeds.py remakes them).
#include "engine/core/rwimagedict.h"
#include "engine/core/rwraster.h"
#include "fuzz/images/image_fuzz.h"

namespace
{
void readDictionary(RwStream* stream)
{
    if (stream == nullptr) return;
    if (RwTexDictionary* dict = RwTexDictionaryStreamReadImages(stream))
    {
        // Every texture made must have a raster of at least one texel.
        RwTexDictionaryForAllTextures(
            dict,
            [](RwTexture* texture, void*)
            {
                const RwRaster* raster = RwTextureGetRaster(texture);
                if (raster == nullptr || raster->width <= 0 || raster->height <= 0)
                    __builtin_trap();
                return texture;
            },
            nullptr);
        RwTexDictionaryDestroy(dict);
    }
    RwStreamClose(stream, nullptr);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = imagefuzz::startEngine();
    if (!started) __builtin_trap();
    if (size > 0xFFFFFFFFu) return 0;
    testdriver::config.powerOfTwo = true;
    RwMemory memory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    readDictionary(RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory));
    imagefuzz::Source source{data, size, 0};
    RwStreamCustom callbacks{nullptr, imagefuzz::sourceRead, nullptr, imagefuzz::sourceSkip,
                             &source};
    readDictionary(RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &callbacks));
    imagefuzz::clearError();
    return 0;
}
