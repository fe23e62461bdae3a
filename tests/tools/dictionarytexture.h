// A data builder's dictionary texture made into an engine texture in a
// dictionary, as the image dictionary reader would make it, for the suites
// that draw the builder's models without writing a pack.
#pragma once

#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "tools/databuilder/packwriter.h"

#include <cstdint>

namespace toolstest
{
// False when the raster could not be made or locked.
inline bool AddDictionaryTexture(RwTexDictionary* dictionary, const databuilder::DictionaryTexture& t)
{
    RwRaster* raster = RwRasterCreate(static_cast<RwInt32>(t.width), static_cast<RwInt32>(t.height),
                                      32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    if (raster == nullptr) return false;
    RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE);
    if (pixels == nullptr)
    {
        RwRasterDestroy(raster);
        return false;
    }
    // The builder's texels are RGBA; the raster's 8888 rows are BGRA.
    for (std::uint32_t y = 0; y < t.height; ++y)
        for (std::uint32_t x = 0; x < t.width; ++x)
        {
            const std::uint8_t* s = &t.pixels[(y * t.width + x) * 4];
            RwUInt8* d = pixels + y * static_cast<std::uint32_t>(RwRasterGetStride(raster)) + x * 4;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
    RwRasterUnlock(raster);
    RwTexture* texture = RwTextureCreate(raster);
    RwTextureSetName(texture, t.name.c_str());
    RwTexDictionaryAddTexture(dictionary, texture);
    return true;
}
} // namespace toolstest
