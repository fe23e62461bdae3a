/*
 * Drives the Direct3D 8 raster code through the engine's raster calls and checks formats, sizes,
 * locks, palettes and resource lifetimes. Two plain tests call lookup and size functions without
 * opening the engine; the others open it on a chosen device profile and then look at raster
 * fields, the driver extension, the device or the recorder of device calls. The tests share global
 * device state, so a test that changes it puts it back, and rasters made in a test are destroyed
 * at its end. Errors are read with takeError straight after the call that should raise them.
 */
#include "engine/core/rwerror.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8camera.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "driverfixture.h"
#include "tests/support/engineerrors.h"

#include <cstring>

namespace
{
// A test calls start first, because raster creation needs a running device. The helpers hand out
// plain pointers and keep no list, so each test destroys what it creates.
class DeviceRasters : public DriverTest
{
protected:
    // The windowed desktop mode on a profile.
    void start(d3d8::DeviceProfile profile = d3d8::mainProfile())
    {
        // The profile is chosen before the engine opens, so the device is created with the
        // capabilities and display format the test expects.
        useProfile(std::move(profile));
        open();
        ASSERT_TRUE(RwEngineStart());
        // Takes away any error left by start-up, so that a later takeError reports only what the
        // test itself caused.
        takeError();
    }

    // The cast is unchecked, so it suits only rasters whose resource is a texture. The resource of
    // a z buffer raster is a surface. A raster without a resource gives null.
    IDirect3DTexture8* textureOf(RwRaster* raster)
    {
        return static_cast<IDirect3DTexture8*>(RwD3D8RasterGetExtension(raster)->resource);
    }

    // A sub-raster of a parent, as the core makes one.
    RwRaster* subRaster(RwRaster* parent, RwInt16 x, RwInt16 y, RwInt32 w, RwInt32 h)
    {
        // The raster starts at zero size and with rwRASTERDONTALLOCATE, so it gets no texture of
        // its own and will use the parent's storage.
        RwRaster* sub = RwRasterCreate(0, 0, 0, parent->cType | rwRASTERDONTALLOCATE);
        EXPECT_NE(sub, nullptr);
        // Parent, offset and size are filled in by hand before the driver call. The offset is in
        // texels from the parent's top left corner.
        sub->parent = parent;
        sub->nOffsetX = x;
        sub->nOffsetY = y;
        sub->width = w;
        sub->height = h;
        EXPECT_TRUE(RwD3D8RasterSubRaster(sub, parent, 0));
        return sub;
    }
};

// Each device format must map to one engine code, and an unknown one to 0. The two rows read back
// at the end check that the reverse table agrees on depth and alpha.
TEST(DeviceRasterFormats, TableLookupTakesTheFirstRowAndRejectsUnknownFormats)
{
    const struct
    {
        D3DFORMAT format;
        RwInt32 code;
    } rows[] = {{D3DFMT_A1R5G5B5, rwRASTERFORMAT1555}, {D3DFMT_R5G6B5, rwRASTERFORMAT565},
                {D3DFMT_A4R4G4B4, rwRASTERFORMAT4444}, {D3DFMT_L8, rwRASTERFORMATL8},
                {D3DFMT_A8R8G8B8, rwRASTERFORMAT8888}, {D3DFMT_X8R8G8B8, rwRASTERFORMAT888},
                {D3DFMT_X1R5G5B5, rwRASTERFORMAT555},  {D3DFMT_UNKNOWN, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(RwD3D8RasterFormatFromD3DFormat(r.format), r.code) << r.format;
    EXPECT_EQ(_rwD3D8RasterFormatInfo(rwRASTERFORMAT8888)->depth, 32);
    EXPECT_EQ(_rwD3D8RasterFormatInfo(rwRASTERFORMAT4444)->alpha, 1);
}

TEST(DeviceRasterFormats, FitSizeFollowsTheTextureCaps)
{
    // The size rules read the global device caps, so the whole structure is saved here and put
    // back at the end for the tests that follow.
    const D3DCAPS8 saved = RwD3D8Device.caps;
    const DWORD pow2 = D3DPTEXTURECAPS_POW2;
    const DWORD cond = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    const DWORD square = D3DPTEXTURECAPS_SQUAREONLY;
    const RwInt32 texture = rwRASTERTYPETEXTURE;
    const RwInt32 mip = rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP;
    // With POW2, 300x100 is rounded down to 256x64. The conditional flag lets a texture without
    // mipmaps keep 300x100, but a mipmapped one is still rounded. A normal raster is not a texture
    // and stays as asked. SQUAREONLY cuts both sides to the smaller, so 256x64 becomes 64x64. With
    // no flags only the 2048 limit acts, on each side separately.
    const struct
    {
        DWORD caps;
        RwInt32 request;
        RwInt32 w, h, fitW, fitH;
    } cases[] = {
        {pow2, mip, 300, 100, 256, 64},
        {pow2, texture, 300, 100, 256, 64},
        {cond, texture, 300, 100, 300, 100},
        {cond, mip, 300, 100, 256, 64},
        {cond, rwRASTERTYPENORMAL | rwRASTERFORMATMIPMAP, 300, 100, 300, 100},
        {square, texture, 256, 64, 64, 64},
        {pow2, texture, 64, 64, 64, 64},
        {0, texture, 4000, 3000, 2048, 2048},
    };
    for (const auto& c : cases)
    {
        RwD3D8Device.caps.TextureCaps = c.caps;
        RwD3D8Device.caps.MaxTextureWidth = 2048;
        RwD3D8Device.caps.MaxTextureHeight = 2048;
        // The function changes the sizes through its pointers, so it works on copies and the table
        // row stays intact for the comparison.
        RwInt32 w = c.w, h = c.h;
        RwD3D8RasterFitSize(&w, &h, c.request);
        EXPECT_EQ(w, c.fitW) << c.caps << " " << c.request;
        EXPECT_EQ(h, c.fitH) << c.caps << " " << c.request;
    }
    RwD3D8Device.caps = saved;
}

TEST_F(DeviceRasters, CreationChoosesFormatsAndResourcesByType)
{
    start();
    // Baseline for the leak check at the end: once the rasters are destroyed, the count of default
    // pool resources must be back at this number.
    const UINT liveAtStart = d3d8::liveDefaultPoolResources(RwD3D8Device.device);
    // Depth 0 and no format flags leave the choice to the driver, which picks 8888 with alpha on
    // this profile.
    RwRaster* texture = RwRasterCreate(64, 32, 0, rwRASTERTYPETEXTURE);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(RwRasterGetFormat(texture), rwRASTERFORMAT8888);
    EXPECT_EQ(texture->depth, 32);
    EXPECT_EQ(RwD3D8RasterGetExtension(texture)->hasAlpha, 1);
    EXPECT_EQ(RwD3D8RasterGetExtension(texture)->lockedMipLevel, rwD3D8NOLOCKEDLEVEL);
    EXPECT_NE(textureOf(texture), nullptr);
    EXPECT_FALSE(_rwD3D8RasterIsVideoRaster(texture));

    // A camera raster stands for the back buffer, so it owns no resource and is marked
    // rwRASTERNOALLOC, yet it still counts as a video raster.
    RwRaster* camera = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(RwRasterGetFormat(camera), rwRASTERFORMAT888);
    EXPECT_EQ(camera->depth, 32);
    EXPECT_EQ(camera->cFlags, rwRASTERNOALLOC);
    EXPECT_EQ(RwD3D8RasterGetExtension(camera)->resource, nullptr);
    EXPECT_TRUE(_rwD3D8RasterIsVideoRaster(camera));

    // The size decides who owns the surface: the 640x480 request shares the device's depth
    // surface, while the 128x128 one gets a surface of its own.
    RwRaster* windowDepth = RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER);
    RwRaster* ownDepth = RwRasterCreate(128, 128, 0, rwRASTERTYPEZBUFFER);
    ASSERT_NE(windowDepth, nullptr);
    ASSERT_NE(ownDepth, nullptr);
    EXPECT_EQ(RwRasterGetFormat(windowDepth), rwRASTERFORMATZ32);
    EXPECT_EQ(RwD3D8RasterGetExtension(windowDepth)->resource, RwD3D8Device.depthStencil);
    EXPECT_NE(RwD3D8RasterGetExtension(ownDepth)->resource, nullptr);
    EXPECT_NE(RwD3D8RasterGetExtension(ownDepth)->resource, RwD3D8Device.depthStencil);

    RwRaster* target = RwRasterCreate(256, 256, 32, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(target, nullptr);
    // A camera texture must be a render target, and Direct3D 8 allows those only in the default
    // pool. That is why it has to be released before a device reset.
    D3DSURFACE_DESC desc = {};
    textureOf(target)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);

    // A zero-sized request succeeds but creates no texture, and the raster is marked as
    // unallocated.
    RwRaster* empty = RwRasterCreate(0, 0, 0, rwRASTERTYPETEXTURE);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->cFlags, rwRASTERNOALLOC);
    EXPECT_EQ(textureOf(empty), nullptr);
    // The four are the camera, both z buffers and the camera texture. The plain texture and the
    // empty raster are not tracked.
    EXPECT_EQ(_rwD3D8VideoRasterCount(), 4);

    for (RwRaster* r : {texture, camera, windowDepth, ownDepth, target, empty})
        RwRasterDestroy(r);
    EXPECT_EQ(_rwD3D8VideoRasterCount(), 0);
    EXPECT_EQ(d3d8::liveDefaultPoolResources(RwD3D8Device.device), liveAtStart);
}

TEST_F(DeviceRasters, RefusedRequestsAnswerNullWithTheirErrors)
{
    start();
    // Type 3 is refused with a raster format error instead of being treated as one of the known
    // types.
    EXPECT_EQ(RwRasterCreate(16, 16, 0, 3), nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRRASTERFORMAT));

    // A camera raster wider than the 640x480 window cannot be backed by the back buffer. The same
    // request with rwRASTERDONTALLOCATE passes, so the size check applies only when storage is
    // wanted.
    EXPECT_EQ(RwRasterCreate(800, 480, 0, rwRASTERTYPECAMERA), nullptr);
    const RwError big = takeError();
    EXPECT_EQ(big.pluginID, 1);
    EXPECT_EQ(big.errorCode, 2);
    RwRaster* unallocated = RwRasterCreate(800, 480, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    ASSERT_NE(unallocated, nullptr);
    RwRasterDestroy(unallocated);

    // No P8 textures on the main profile: refused without an error.
    EXPECT_EQ(
        RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888),
        nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRNOERROR));
    // The driver chooses Z32 by itself on this profile. Asking for Z16 by name is refused, and
    // with an error, unlike the palette request above.
    EXPECT_EQ(RwRasterCreate(16, 16, 0, rwRASTERTYPEZBUFFER | rwRASTERFORMATZ16), nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRRASTERFORMAT));
}

// On a 16-bit display a plain texture still defaults to a format with alpha, 4444, while a camera
// texture gets 565, which has none.
TEST_F(DeviceRasters, DefaultTextureOnA16BitDisplayIs4444)
{
    start(d3d8::display16Profile());
    RwRaster* texture = RwRasterCreate(32, 32, 0, rwRASTERTYPETEXTURE);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(RwRasterGetFormat(texture), rwRASTERFORMAT4444);
    EXPECT_EQ(texture->depth, 16);
    RwRaster* target = RwRasterCreate(32, 32, 0, rwRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(RwRasterGetFormat(target), rwRASTERFORMAT565);
    RwRasterDestroy(texture);
    RwRasterDestroy(target);
}

TEST_F(DeviceRasters, PaletteNumbersAreReusedAndPalettesWrittenOnUnlock)
{
    start(d3d8::paletteProfile());
    const RwInt32 pal888 = rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888;
    // Even where P8 textures exist, a 4444 palette is refused, by a null result with no error set.
    EXPECT_EQ(
        RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT4444),
        nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRNOERROR));

    RwRaster* a = RwRasterCreate(16, 16, 0, pal888);
    // Without a pixel format flag the palette falls back to 8888, which the format check below
    // reads through the pixel format mask.
    RwRaster* b = RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->depth, 8);
    EXPECT_EQ(RwRasterGetFormat(b) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT8888);
    D3DSURFACE_DESC desc = {};
    textureOf(a)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_P8);
    // Palette numbers are handed out from 0 upwards. Here a gets 0 and b gets 1; once a is
    // destroyed, c takes the freed 0 instead of moving on to 2.
    EXPECT_EQ(RwD3D8RasterGetExtension(a)->palette->paletteNumber, 0u);
    EXPECT_EQ(RwD3D8RasterGetExtension(b)->palette->paletteNumber, 1u);
    EXPECT_TRUE(_rwD3D8RasterIsVideoRaster(a));

    RwRasterDestroy(a);
    RwRaster* c = RwRasterCreate(16, 16, 0, pal888);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(RwD3D8RasterGetExtension(c)->palette->paletteNumber, 0u);

    // Emptied here so that the counts below cover the palette locks and not the calls made during
    // creation.
    recorder()->clear();
    // A read lock must not send the palette to the device on unlock. The write lock that follows
    // sends it exactly once.
    auto* entries = reinterpret_cast<PALETTEENTRY*>(RwRasterLockPalette(c, rwRASTERLOCKREAD));
    ASSERT_NE(entries, nullptr);
    RwRasterUnlockPalette(c);
    EXPECT_EQ(recorder()->count("SetPaletteEntries"), 0);
    entries = reinterpret_cast<PALETTEENTRY*>(RwRasterLockPalette(c, rwRASTERLOCKWRITE));
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(c->privateFlags & rwRASTERPALETTELOCKED, rwRASTERPALETTELOCKED);
    entries[3] = PALETTEENTRY{1, 2, 3, 4};
    RwRasterUnlockPalette(c);
    EXPECT_EQ(recorder()->count("SetPaletteEntries"), 1);
    // The palette pointer is valid only between lock and unlock; afterwards both it and the lock
    // flags are cleared.
    EXPECT_EQ(c->palette, nullptr);
    EXPECT_EQ(c->privateFlags & rwRASTERPALETTELOCKED, 0);
    RwRasterDestroy(b);
    RwRasterDestroy(c);
}

TEST_F(DeviceRasters, LocksWorkLevelByLevel)
{
    start();
    RwRaster* raster = RwRasterCreate(
        256, 128, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    // The longer side sets the chain length: 256 halves eight times to reach 1, which makes nine
    // levels, numbered 0 to 8.
    EXPECT_EQ(RwRasterGetNumLevels(raster), 9);

    RwUInt8* pixels = RwRasterLock(raster, 3, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    // While a level is locked, the raster's own width, height and stride describe that level: 256
    // >> 3 is 32 and 128 >> 3 is 16. Code that reads the raster's size during a lock sees these
    // values.
    EXPECT_EQ(raster->width, 32);
    EXPECT_EQ(raster->height, 16);
    EXPECT_GE(raster->stride, 32 * 4);
    EXPECT_EQ(raster->privateFlags & rwRASTERPIXELLOCKED, rwRASTERPIXELLOCKEDWRITE);
    // The stride may be larger than 32 * 4 bytes, so the fill uses stride times the 16 rows of the
    // level.
    std::memset(pixels, 0x5a, static_cast<std::size_t>(raster->stride) * 16);

    // A second lock fails and leaves the first intact.
    EXPECT_EQ(RwRasterLock(raster, 0, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRLOCKFAILED));
    EXPECT_EQ(raster->cpPixels, pixels);
    EXPECT_EQ(raster->width, 32);

    // Unlocking brings back the full size and clears stride, pixel pointer and lock flags, which
    // lets the next lock succeed.
    RwRasterUnlock(raster);
    EXPECT_EQ(raster->width, 256);
    EXPECT_EQ(raster->height, 128);
    EXPECT_EQ(raster->stride, 0);
    EXPECT_EQ(raster->cpPixels, nullptr);
    EXPECT_EQ(raster->privateFlags & rwRASTERPIXELLOCKED, 0);

    pixels = RwRasterLock(raster, 3, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 0x5a);
    RwRasterUnlock(raster);

    // At level 8 the width is 256 >> 8, or 1. The height would reach 0 by the same shift and is
    // held at 1.
    ASSERT_NE(RwRasterLock(raster, 8, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(raster->width, 1);
    EXPECT_EQ(raster->height, 1);
    RwRasterUnlock(raster);

    // The driver function is called directly to see its result: unlocking a raster that is not
    // locked fails with an error.
    EXPECT_FALSE(RwD3D8RasterUnlock(nullptr, raster, 0));
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRUNLOCKFAILED));
    RwRasterDestroy(raster);
}

TEST_F(DeviceRasters, SubRasterLocksItsRectangleOfTheParent)
{
    start();
    RwRaster* parent = RwRasterCreate(64, 64, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(parent, nullptr);
    // The rectangle covers columns 16 to 23 and rows 8 to 11 of the parent. The sub-raster takes
    // its depth and format from the parent.
    RwRaster* sub = subRaster(parent, 16, 8, 8, 4);
    EXPECT_EQ(sub->depth, 32);
    EXPECT_EQ(sub->cFormat, parent->cFormat);

    RwUInt8* pixels = RwRasterLock(sub, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    // Rows are filled one at a time, 32 bytes each, stepping by the stride. One continuous fill
    // would run into parent texels beside the rectangle.
    for (RwInt32 y = 0; y < 4; ++y)
        std::memset(pixels + y * sub->stride, 0xff, 8 * 4);
    RwRasterUnlock(sub);

    auto* whole = reinterpret_cast<RwUInt32*>(RwRasterLock(parent, 0, rwRASTERLOCKREAD));
    ASSERT_NE(whole, nullptr);
    const RwInt32 pitch = parent->stride / 4;
    // The first two texels are opposite corners of the rectangle, (16, 8) and (23, 11). The other
    // two lie just outside it, one row above and one column to the right.
    EXPECT_EQ(whole[8 * pitch + 16], 0xffffffffu);
    EXPECT_EQ(whole[11 * pitch + 23], 0xffffffffu);
    EXPECT_NE(whole[7 * pitch + 16], 0xffffffffu);
    EXPECT_NE(whole[8 * pitch + 24], 0xffffffffu);
    RwRasterUnlock(parent);
    RwRasterDestroy(sub);
    RwRasterDestroy(parent);
}

TEST_F(DeviceRasters, CameraRasterLocksCopyTheBackBuffer)
{
    start();
    RwRaster* camera = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    IDirect3DDevice8* d = RwD3D8Device.device;
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff102030u, 1.0f, 0), D3D_OK);

    auto* pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(camera, 0, rwRASTERLOCKREAD));
    ASSERT_NE(pixels, nullptr);
    // Only the low 24 bits are compared, so the result does not depend on what the back buffer
    // holds in its top byte.
    EXPECT_EQ(pixels[0] & 0xffffff, 0x102030u);
    pixels[0] = 0xff0000ffu; // not written back: a read lock
    // Cleared after the lock, so that only copies made by the unlock are counted.
    recorder()->clear();
    RwRasterUnlock(camera);
    EXPECT_EQ(recorder()->count("CopyRects"), 0);

    pixels =
        reinterpret_cast<RwUInt32*>(RwRasterLock(camera, 0, rwRASTERLOCKREAD | rwRASTERLOCKWRITE));
    ASSERT_NE(pixels, nullptr);
    // The old colour is still there, which proves that the write made under the read lock never
    // reached the back buffer.
    EXPECT_EQ(pixels[0] & 0xffffff, 0x102030u);
    pixels[0] = 0xff00ff00u;
    RwRasterUnlock(camera);
    pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(camera, 0, rwRASTERLOCKREAD));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0] & 0xffffff, 0x00ff00u);
    // The neighbouring pixel keeps the clear colour, so the copy back carried the pixels that were
    // read and not only the changed one.
    EXPECT_EQ(pixels[1] & 0xffffff, 0x102030u);
    RwRasterUnlock(camera);
    RwRasterDestroy(camera);
}

// The raster is bound to two stages at once, so destruction has to search them all. The other
// raster on stage 0 must stay bound until it is destroyed itself.
TEST_F(DeviceRasters, DestroyUnbindsTheRasterFromEveryStage)
{
    start();
    RwRaster* raster = RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE);
    RwRaster* other = RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE);
    ASSERT_NE(raster, nullptr);
    ASSERT_TRUE(RwD3D8SetStageRaster(other, 0));
    ASSERT_TRUE(RwD3D8SetStageRaster(raster, 1));
    ASSERT_TRUE(RwD3D8SetStageRaster(raster, 2));
    RwRasterDestroy(raster);
    EXPECT_EQ(RwD3D8GetStageRaster(0), other);
    EXPECT_EQ(RwD3D8GetStageRaster(1), nullptr);
    EXPECT_EQ(RwD3D8GetStageRaster(2), nullptr);
    RwRasterDestroy(other);
    EXPECT_EQ(RwD3D8GetStageRaster(0), nullptr);
}

TEST_F(DeviceRasters, VideoRastersAreReleasedAndRestoredAroundAReset)
{
    start(d3d8::paletteProfile());
    RwRaster* target = RwRasterCreate(128, 128, 0, rwRASTERTYPECAMERATEXTURE);
    RwRaster* ownDepth = RwRasterCreate(128, 128, 0, rwRASTERTYPEZBUFFER);
    RwRaster* windowDepth = RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER);
    RwRaster* palettised =
        RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(ownDepth, nullptr);
    ASSERT_NE(windowDepth, nullptr);
    ASSERT_NE(palettised, nullptr);

    // A Direct3D 8 reset fails while default pool resources exist, so the rasters that own one
    // drop it. The window-sized z buffer only borrows the device's surface and keeps its pointer,
    // and the palettised texture survives.
    RwD3D8ReleaseVideoRasters();
    EXPECT_EQ(RwD3D8RasterGetExtension(target)->resource, nullptr);
    EXPECT_EQ(RwD3D8RasterGetExtension(ownDepth)->resource, nullptr);
    EXPECT_EQ(RwD3D8RasterGetExtension(windowDepth)->resource, RwD3D8Device.depthStencil);
    EXPECT_NE(textureOf(palettised), nullptr);

    // The window grew; the device's own depth surface follows it.
    SetWindowPos(window_, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    RwD3D8Device.presentParameters.BackBufferWidth = 800;
    RwD3D8Device.presentParameters.BackBufferHeight = 600;
    // The vertex buffers and the 2D drawing part are let go before the reset as well, and are
    // brought back after it further down.
    RwD3D8DynamicVertexBuffersRelease();
    RwD3D8VertexBuffersRelease();
    RwD3D8Parts.im2DClose();
    ASSERT_EQ(RwD3D8Device.device->Reset(&RwD3D8Device.presentParameters), D3D_OK);
    // GetDepthStencilSurface adds a reference, which is released at once. The device keeps the
    // surface alive, and the global pointer must be updated before the restore, because the
    // window-sized z buffer takes its surface from there.
    IDirect3DSurface8* depth = nullptr;
    RwD3D8Device.device->GetDepthStencilSurface(&depth);
    depth->Release();
    RwD3D8Device.depthStencil = depth;
    recorder()->clear();

    EXPECT_TRUE(RwD3D8RestoreVideoRasters());
    EXPECT_NE(textureOf(target), nullptr);
    EXPECT_NE(RwD3D8RasterGetExtension(ownDepth)->resource, nullptr);
    EXPECT_EQ(RwD3D8RasterGetExtension(windowDepth)->resource, depth);
    EXPECT_EQ(windowDepth->width, 800);
    EXPECT_EQ(windowDepth->height, 600);
    // The single palette in use is sent to the device again, although its texture was not
    // recreated.
    EXPECT_EQ(recorder()->count("SetPaletteEntries"), 1);
    EXPECT_TRUE(RwD3D8VertexBuffersRestore());
    EXPECT_TRUE(RwD3D8DynamicVertexBuffersCreate());
    EXPECT_TRUE(RwD3D8Parts.im2DOpen());

    for (RwRaster* r : {target, ownDepth, windowDepth, palettised})
        RwRasterDestroy(r);
}

TEST_F(DeviceRasters, TextureQueriesReadTheExtension)
{
    start();
    RwRaster* opaque = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    ASSERT_NE(opaque, nullptr);
    // The texture is a zeroed local and not one made by the engine, so only its raster pointer
    // means anything here.
    RwTexture texture = {};
    EXPECT_TRUE(RwD3D8TextureSetRaster(&texture, opaque, 0));
    EXPECT_EQ(texture.raster, opaque);
    EXPECT_FALSE(RwD3D8TextureHasAlpha(&texture));
    EXPECT_FALSE(RwD3D8RasterIsCubeMap(opaque));
    EXPECT_FALSE(RwD3D8RasterIsCompressed(opaque));
    // The compression field is set by hand to show that the query looks only at the extension. It
    // goes back to 0 before the raster is destroyed.
    RwD3D8RasterGetExtension(opaque)->compression = MAKEFOURCC('D', 'X', 'T', '1');
    EXPECT_TRUE(RwD3D8RasterIsCompressed(opaque));
    RwD3D8RasterGetExtension(opaque)->compression = 0;
    RwRasterDestroy(opaque);
}
} // namespace
