/*
 * Paints seven 64 x 64 textures from per-texel functions and writes them, a model and a world to
 * sample files. Each writer first asks for the shared engine, because engine objects can only be
 * made while it runs, then turns its object into bytes in memory and hands them to one helper that
 * saves them. The dictionary and the clump are destroyed before the file is touched, so a failed
 * save leaks neither. Empty bytes stand for a failed conversion, and then no file is written.
 */
#include "tools/databuilder/samples.h"

#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/worldfile.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>

namespace databuilder
{

namespace
{

using Painter = std::function<RwUInt32(int x, int y)>; // 0xAARRGGBB

// Returns null on any failure. The raster belongs to this function until the texture is made, so
// the earlier exits destroy it by hand; afterwards it goes with the texture.
RwTexture* paintedTexture(const char* name, const Painter& paint)
{
    constexpr int size = 64;
    RwRaster* raster = RwRasterCreate(size, size, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    if (raster == nullptr) return nullptr;
    RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE);
    if (pixels == nullptr)
    {
        RwRasterDestroy(raster);
        return nullptr;
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const RwUInt32 c = paint(x, y);
            // Rows are found by the raster's stride, which need not be 64 * 4 bytes. The colour is
            // stored lowest byte first: 0xffb0b0a0 becomes a0 b0 b0 ff, that is blue, green, red,
            // alpha.
            RwUInt8* p = pixels + y * RwRasterGetStride(raster) + x * 4;
            p[0] = static_cast<RwUInt8>(c);
            p[1] = static_cast<RwUInt8>(c >> 8);
            p[2] = static_cast<RwUInt8>(c >> 16);
            p[3] = static_cast<RwUInt8>(c >> 24);
        }
    RwRasterUnlock(raster);
    RwTexture* texture = RwTextureCreate(raster);
    if (texture == nullptr)
    {
        RwRasterDestroy(raster);
        return nullptr;
    }
    RwTextureSetName(texture, name);
    RwTextureSetFilterMode(texture, rwFILTERLINEAR);
    return texture;
}

bool writeFile(const std::filesystem::path& out, const char* name,
               const std::vector<std::uint8_t>& bytes, std::string& error)
{
    // The error text is left as the failed conversion set it.
    if (bytes.empty()) return false;
    return WriteFileBytes(out / name, bytes, error);
}

} // namespace

RwTexDictionary* BuildSampleTextures()
{
    RwTexDictionary* dict = RwTexDictionaryCreate();
    if (dict == nullptr) return nullptr;
    const Painter painters[] = {
        // floor: a checker of two greens, 16 texels a square
        [](int x, int y) {
            return 0xff000000u |
                   (((x / 16 + y / 16) & 1) ? sampleFloorColours[1] : sampleFloorColours[0]);
        },
        // wall: bricks
        [](int x, int y)
        {
            // Bricks are 16 wide and 8 high, and odd rows shift by half a brick: upright joints
            // fall at x = 0, 16, 32, 48 in row 0 and at 8, 24, 40, 56 in row 1.
            const int row = y / 8;
            const bool mortar = (y % 8) == 0 || ((x + (row & 1) * 8) % 16) == 0;
            return mortar ? 0xffb0b0a0u : 0xff9a4a30u;
        },
        // sky: light blue at the top to pale at the horizon (v = 1 at the bottom)
        [](int, int y)
        {
            // t runs from 0 to 189, so red ends at 80 + 94 = 174 and green at 144 + 63 = 207. Both
            // stay below 256; a larger step could carry into the next channel.
            const auto t = static_cast<RwUInt32>(y * 3);
            return 0xff000000u | ((0x50u + t / 2) << 16) | ((0x90u + t / 3) << 8) | 0xf0u;
        },
        // stripes: white and blue bands
        [](int, int y) { return ((y / 8) & 1) ? 0xff3050d0u : 0xfff0f0f0u; },
        // shine, an environment: a white highlight up and to the left in a
        // sky blue that darkens toward the rim
        [](int x, int y)
        {
            const float hx = static_cast<float>(x - 22), hy = static_cast<float>(y - 20);
            const float rx = static_cast<float>(x) - 31.5f, ry = static_cast<float>(y) - 31.5f;
            const float highlight = std::max(0.0f, 1.0f - std::sqrt(hx * hx + hy * hy) / 14.0f);
            const float rim = std::min(1.0f, std::sqrt(rx * rx + ry * ry) / 32.0f);
            // At the rim a channel keeps 40 percent of its sky value (110 gives 44), and the
            // highlight adds up to the rest of the way to 255.
            auto channel = [&](float sky)
            {
                const float v = sky * (1.0f - 0.6f * rim) + (255.0f - sky) * highlight;
                return static_cast<RwUInt32>(std::clamp(v, 0.0f, 255.0f));
            };
            return 0xff000000u | channel(110) << 16 | channel(160) << 8 | channel(230);
        },
        // bumps, a height map over the wall: bricks high, mortar low
        [](int x, int y)
        {
            // The same joints as in the wall painter; change both together or the relief no longer
            // lies on the bricks.
            const int row = y / 8;
            const bool mortar = (y % 8) == 0 || ((x + (row & 1) * 8) % 16) == 0;
            return mortar ? 0xff101010u : 0xffe0e0e0u;
        },
        // grime, multiplied in: light grey with dark blotches
        [](int x, int y)
        {
            // Two blotches repeat every 32 texels: a disc about 6 in radius round (16, 16) and a
            // flatter ellipse round (0, 8), which wraps over the cell's side.
            const int cx = x % 32 - 16, cy = y % 32 - 16;
            const int ox = (x + 16) % 32 - 16, oy = y % 32 - 8;
            const bool blotch = cx * cx + cy * cy < 40 || ox * ox + 2 * oy * oy < 24;
            return blotch ? 0xff484038u : 0xffd8d8d0u;
        },
    };
    // Names and painters pair up by index; the assertion checks the counts but not the order.
    const char* names[] = {"floor", "wall", "sky", "stripes", "shine", "bumps", "grime"};
    static_assert(std::size(names) == std::size(painters));
    for (std::size_t i = 0; i < std::size(names); ++i)
    {
        RwTexture* t = paintedTexture(names[i], painters[i]);
        if (t == nullptr)
        {
            // Takes the textures already added with it.
            RwTexDictionaryDestroy(dict);
            return nullptr;
        }
        RwTexDictionaryAddTexture(dict, t);
    }
    return dict;
}

bool WriteSampleTextures(const std::filesystem::path& out, std::string& error)
{
    if (SharedEngine(error) == nullptr) return false;
    RwTexDictionary* dict = BuildSampleTextures();
    if (dict == nullptr)
    {
        error = "cannot make the sample textures";
        return false;
    }
    const auto bytes =
        WriteToMemory([&](RwStream* s) { return RwTexDictionaryStreamWrite(dict, s) != nullptr; });
    RwTexDictionaryDestroy(dict);
    if (bytes.empty()) error = "the engine's dictionary writer failed";
    return writeFile(out, sampleTexturesFile, bytes, error);
}

bool WriteSampleModel(const std::filesystem::path& out, std::string& error)
{
    if (SharedEngine(error) == nullptr) return false;
    RwClump* clump = BuildSampleModel();
    if (clump == nullptr)
    {
        error = "cannot make the sample model";
        return false;
    }
    const auto bytes = WriteModel(clump, error);
    RwClumpDestroy(clump);
    return writeFile(out, sampleModelFile, bytes, error);
}

bool WriteSampleWorld(const std::filesystem::path& out, std::string& error)
{
    if (SharedEngine(error) == nullptr) return false;
    // The world is converted while the arguments are evaluated, so its failure reaches the helper
    // as empty bytes.
    return writeFile(out, sampleWorldFile, WriteWorld(SampleWorld(), error), error);
}

} // namespace databuilder
