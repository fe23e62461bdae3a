/*
 * Plays a timed full-screen effect in two modes that share one set of fields. Create picks the
 * mode and builds its cameras and rasters, Step moves the overlay's alpha and the block size and
 * rebuilds the quads, and Render draws the quads as Step left them. When shrinking, a copy of the
 * last screen is drawn into the corner of a small raster and that corner is stretched over the
 * screen, so a smaller block means a coarser picture. RunScreenTransition drives the whole
 * sequence and blocks until Step reports the end.
 */
#include "src/effects/ScreenTransition.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/gameglobals.h"
#include "src/effects/BlendModePairs.h"
#include "src/framework/framework.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The quad starts at the target's origin and reaches to x1, y1 in pixels. All corners share one z
// and rhw, so the texture is mapped flat, without perspective.
void setQuad(RwIm2DVertex (&q)[4], RwReal x1, RwReal y1, RwReal u0, RwReal v0, RwReal u1, RwReal v1,
             RwUInt32 colour, RwReal z, RwReal rhw)
{
    // Corners in strip order: top left, bottom left, top right, bottom right.
    q[0] = {0, 0, z, rhw, colour, u0, v0};
    q[1] = {0, y1, z, rhw, colour, u0, v1};
    q[2] = {x1, 0, z, rhw, colour, u1, v0};
    q[3] = {x1, y1, z, rhw, colour, u1, v1};
}

void state(RwInt32 id, std::intptr_t value)
{
    SetEffectRenderState(id, value);
}

// Without a started engine the quad is silently dropped, so the stepping logic does not depend on
// a device being open.
void draw(RwIm2DVertex* quad)
{
    if (RwEngineGetState() != rwENGINESTATUSSTARTED || RwEngineInstancePtr == nullptr) return;
    RwDevice& device = RwEngineInstancePtr->dOpenDevice;
    if (device.im2DRenderPrimitive != nullptr)
        device.im2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
}

// An opaque 32-bit pixel from a 16-bit one: 5-6-5, or 5-5-5 under an unused
// top bit; each channel's top bits repeat into the new low bits.
RwUInt32 widen16(RwUInt16 p, bool wideGreen)
{
    // Repeating the top bits makes the full range reachable: 31 becomes 248 | 7 = 255 and 0 stays
    // 0, where a plain shift would leave white at 248.
    const auto five = [](RwUInt32 v) { return (v << 3) | (v >> 2); };
    const RwUInt32 r = wideGreen ? five((p >> 11) & 31u) : five((p >> 10) & 31u);
    // Six bits of green widen the same way: 63 becomes 252 | 3 = 255.
    const RwUInt32 g =
        wideGreen ? (((p >> 5) & 63u) << 2) | (((p >> 5) & 63u) >> 4) : five((p >> 5) & 31u);
    const RwUInt32 b = five(p & 31u);
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

std::intptr_t rasterValue(RwRaster* raster)
{
    return reinterpret_cast<std::intptr_t>(raster);
}
} // namespace

// Releases what an earlier run left, so one object can be used again. On a 0 return, whatever was
// already made stays in the fields until the next Release, which the destructor also calls.
RwInt32 ScreenTransition::Create(RwInt32 shrink, RwCamera* mainCamera)
{
    Release();
    main_ = mainCamera;
    shrinking = shrink != 0 ? 1 : 0;
    alphaRate = DefaultAlphaRate;
    if (shrinking)
    {
        if (mainCamera == nullptr) return 0;
        snapshot =
            RwRasterCreate(ScreenWidth, ScreenHeight, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        snapshotCamera = makeCamera(snapshotFrame);
        smallCamera = makeCamera(smallFrame_);
        if (snapshot == nullptr || snapshotCamera == nullptr || smallCamera == nullptr) return 0;
        RwCameraSetRaster(snapshotCamera, snapshot);
        // The start values mirror each other: shrinking runs from 128 down with a clear overlay,
        // fading out runs from 8 up with an opaque one.
        blockSize = 128;
        alpha = 0;
    }
    else
    {
        blockSize = 8;
        alpha = 1;
    }
    blockSizeF = static_cast<RwReal>(blockSize);
    // This must come before setQuads, which divides the enlarging quad's texture coordinates by
    // the small raster's side.
    if (shrinking && !rebuildSmall()) return 0;
    setQuads();
    return 1;
}

// Returns the camera and its frame as a pair or neither: if one cannot be made the other is
// destroyed and frame is set to null, so Release has no half-built pair to handle.
RwCamera* ScreenTransition::makeCamera(RwFrame*& frame)
{
    RwCamera* camera = RwCameraCreate();
    frame = RwFrameCreate();
    if (camera == nullptr || frame == nullptr)
    {
        if (camera != nullptr) RwCameraDestroy(camera);
        if (frame != nullptr) RwFrameDestroy(frame);
        frame = nullptr;
        return nullptr;
    }
    RwCameraSetFrame(camera, frame);
    RwCameraSetNearClip(camera, 0.1f);
    RwCameraSetFarClip(camera, 250.0f);
    const RwV2d window{0.4f, 0.4f};
    RwCameraSetViewWindow(camera, &window);
    return camera;
}

bool ScreenTransition::rebuildSmall()
{
    // The side is the first power of two not below the block size: 128 down to 65 give 128, 64
    // down to 33 give 64, and 8 gives 8. Most steps therefore keep the raster they have.
    RwInt32 n = 1;
    while (n < blockSize && n < 1024)
        n *= 2;
    if (n == smallSize_ && small != nullptr) return true;
    // The camera must let go of the old rasters before they are destroyed, or it would point at
    // freed memory.
    RwCameraSetRaster(smallCamera, nullptr);
    RwCameraSetZRaster(smallCamera, nullptr);
    if (small != nullptr) RwRasterDestroy(small);
    if (smallDepth_ != nullptr) RwRasterDestroy(smallDepth_);
    small = RwRasterCreate(n, n, 0, rwRASTERTYPECAMERATEXTURE);
    smallDepth_ = RwRasterCreate(n, n, 0, rwRASTERTYPEZBUFFER);
    // A side of 0 after a failure keeps the early return above from matching on the next call.
    smallSize_ = small != nullptr ? n : 0;
    if (small == nullptr || smallDepth_ == nullptr) return false;
    RwCameraSetRaster(smallCamera, small);
    RwCameraSetZRaster(smallCamera, smallDepth_);
    return true;
}

void ScreenTransition::setQuads()
{
    const RwReal z = RwEngineGetState() == rwENGINESTATUSSTARTED
                         ? RwEngineInstancePtr->dOpenDevice.zBufferNear
                         : 0.0f;
    const RwReal rhw = main_ != nullptr && main_->nearPlane > 0 ? 1.0f / main_->nearPlane : 1.0f;
    const auto b = static_cast<RwReal>(blockSize);
    const RwReal w = ScreenWidth, h = ScreenHeight;
    setQuad(snapshotQuad_, b, b, 0, 0, 1, 1, 0xffffffffu, z, rhw);
    const RwReal n = smallSize_ > 0 ? static_cast<RwReal>(smallSize_) : 1.0f;
    // The half-texel inset keeps linear filtering from blending in texels outside the block. With
    // a block of 100 in a raster of 128, u runs from 0.5 / 128 to 99.5 / 128.
    setQuad(enlargeQuad_, w, h, 0.5f / n, 0.5f / n, (b - 0.5f) / n, (b - 0.5f) / n, 0xffffffffu, z,
            rhw);
    // The alpha goes into the top byte over white: 0.5 gives 127.5, rounded to 128, so the colour
    // is 0x80ffffff.
    const auto a = static_cast<RwUInt32>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
    setQuad(overlay_, w, h, 0, 0, 1, 1, a << 24 | 0x00ffffffu, z, rhw);
}

bool ScreenTransition::takeSnapshot()
{
    // The snapshot camera's raster receives the last frame the main camera
    // drew; reading it back here keeps a 16-bit screen usable as a texture.
    RwRaster* screen = main_ != nullptr ? RwCameraGetRaster(main_) : nullptr;
    if (screen == nullptr || snapshot == nullptr) return false;
    const RwUInt8* from = RwRasterLock(screen, 0, rwRASTERLOCKREAD);
    if (from == nullptr) return false;
    // A 16-bit screen is widened pixel by pixel; any other depth but 32 is
    // left alone rather than read with the wrong pixel size.
    const RwInt32 depth = RwRasterGetDepth(screen);
    RwUInt8* to =
        depth == 32 || depth == 16 ? RwRasterLock(snapshot, 0, rwRASTERLOCKWRITE) : nullptr;
    if (to != nullptr)
    {
        // Only the area common to both rasters is copied, and each row is found by its own
        // raster's stride because the two may differ in size and padding.
        const RwInt32 rows = std::min(RwRasterGetHeight(screen), RwRasterGetHeight(snapshot));
        const RwInt32 pixels = std::min(RwRasterGetWidth(screen), RwRasterGetWidth(snapshot));
        const bool wideGreen =
            (RwRasterGetFormat(screen) & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT565;
        for (RwInt32 y = 0; y < rows; ++y)
        {
            RwUInt8* row = to + y * RwRasterGetStride(snapshot);
            const RwUInt8* source = from + y * RwRasterGetStride(screen);
            if (depth == 32)
            {
                std::memcpy(row, source, static_cast<std::size_t>(pixels) * 4);
                continue;
            }
            for (RwInt32 x = 0; x < pixels; ++x)
            {
                RwUInt16 p;
                std::memcpy(&p, source + 2 * x, 2);
                const RwUInt32 argb = widen16(p, wideGreen);
                std::memcpy(row + 4 * x, &argb, 4);
            }
        }
        RwRasterUnlock(snapshot);
    }
    // The screen was locked first and is unlocked on this path even when the snapshot could not be
    // locked.
    RwRasterUnlock(screen);
    return to != nullptr;
}

// The size covers 120 at 5 per unit of s, so the end comes once the s values passed in add up to
// more than 24. At the default rate alpha covers its whole range over the same sum. On the final
// call the quads are left as they were.
RwInt32 ScreenTransition::Step(RwReal s)
{
    if (shrinking)
    {
        if (!snapshotTaken)
        {
            // The flag is set whatever the result, so the copy is tried once, before the
            // transition itself has drawn over the screen.
            takeSnapshot();
            snapshotTaken = 1;
        }
        alpha = std::min(alpha + s * alphaRate, 1.0f);
        blockSizeF -= s * 5.0f;
        if (blockSizeF < 8.0f) return 0;
    }
    else
    {
        alpha = std::max(alpha - s * alphaRate, 0.0f);
        blockSizeF += s * 5.0f;
        if (blockSizeF > 128.0f) return 0;
    }
    // The running size keeps its fraction in blockSizeF; only the whole part selects pixels, so
    // 127.9 draws a block of 127.
    const auto whole = static_cast<RwInt32>(blockSizeF);
    if (whole != blockSize)
    {
        blockSize = whole;
        if (shrinking && !rebuildSmall()) return 0;
    }
    setQuads();
    return 1;
}

void ScreenTransition::Render()
{
    if (!shrinking)
    {
        // Fading out has no picture of its own: the overlay is blended over whatever the main
        // camera's raster already holds.
        if (main_ == nullptr || RwCameraBeginUpdate(main_) == nullptr) return;
        state(rwRENDERSTATETEXTUREFILTER, 2);
        state(rwRENDERSTATEFOGENABLE, 0);
        state(rwRENDERSTATEZTESTENABLE, 0);
        state(rwRENDERSTATEZWRITEENABLE, 0);
        state(rwRENDERSTATETEXTURERASTER, 0);
        state(rwRENDERSTATESRCBLEND, kBlendSrcAlpha);
        state(rwRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
        state(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        draw(overlay_);
        state(rwRENDERSTATEZTESTENABLE, 1);
        state(rwRENDERSTATEZWRITEENABLE, 1);
        state(rwRENDERSTATESRCBLEND, kBlendSrcAlpha);
        state(rwRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
        RwCameraEndUpdate(main_);
        return;
    }
    if (smallCamera == nullptr || small == nullptr) return;
    // The first pass scales the snapshot down into the block. Blending one and zero overwrites the
    // old contents, and depth is neither tested nor written.
    if (RwCameraBeginUpdate(smallCamera) != nullptr)
    {
        state(rwRENDERSTATETEXTURERASTER, rasterValue(snapshot));
        state(rwRENDERSTATETEXTUREFILTER, 1);
        state(rwRENDERSTATEFOGENABLE, 0);
        state(rwRENDERSTATEZTESTENABLE, 0);
        state(rwRENDERSTATEZWRITEENABLE, 0);
        state(rwRENDERSTATEVERTEXALPHAENABLE, 0);
        state(rwRENDERSTATESRCBLEND, kBlendOne);
        state(rwRENDERSTATEDESTBLEND, kBlendZero);
        draw(snapshotQuad_);
        state(rwRENDERSTATEZTESTENABLE, 1);
        state(rwRENDERSTATEZWRITEENABLE, 1);
        state(rwRENDERSTATETEXTURERASTER, 0);
        state(rwRENDERSTATESRCBLEND, kBlendSrcAlpha);
        state(rwRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
        RwCameraEndUpdate(smallCamera);
    }
    // The small camera's update has to be finished by now, since its raster changes here from
    // render target to texture.
    if (main_ == nullptr || RwCameraBeginUpdate(main_) == nullptr) return;
    state(rwRENDERSTATETEXTURERASTER, rasterValue(small));
    state(rwRENDERSTATETEXTUREFILTER, 2);
    state(rwRENDERSTATEFOGENABLE, 0);
    state(rwRENDERSTATEZTESTENABLE, 0);
    state(rwRENDERSTATEZWRITEENABLE, 0);
    state(rwRENDERSTATEVERTEXALPHAENABLE, 0);
    state(rwRENDERSTATESRCBLEND, kBlendOne);
    state(rwRENDERSTATEDESTBLEND, kBlendZero);
    draw(enlargeQuad_);
    state(rwRENDERSTATESRCBLEND, kBlendSrcAlpha);
    state(rwRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
    // With no texture bound the overlay shows its vertex colour alone, and it is blended over the
    // enlarged picture just drawn.
    state(rwRENDERSTATETEXTURERASTER, 0);
    state(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    draw(overlay_);
    state(rwRENDERSTATEZTESTENABLE, 1);
    state(rwRENDERSTATEZWRITEENABLE, 1);
    state(rwRENDERSTATETEXTURERASTER, 0);
    RwCameraEndUpdate(main_);
}

// Cameras are detached from rasters and frames before any of these is destroyed. Pointers are
// nulled, so a second call does nothing; the main camera is borrowed and is not destroyed.
void ScreenTransition::Release()
{
    if (smallCamera != nullptr)
    {
        RwCameraSetRaster(smallCamera, nullptr);
        RwCameraSetZRaster(smallCamera, nullptr);
        RwCameraSetFrame(smallCamera, nullptr);
        RwCameraDestroy(smallCamera);
    }
    if (smallFrame_ != nullptr) RwFrameDestroy(smallFrame_);
    if (snapshotCamera != nullptr)
    {
        RwCameraSetRaster(snapshotCamera, nullptr);
        RwCameraSetFrame(snapshotCamera, nullptr);
        RwCameraDestroy(snapshotCamera);
    }
    if (snapshotFrame != nullptr) RwFrameDestroy(snapshotFrame);
    snapshotCamera = nullptr;
    snapshotFrame = nullptr;
    if (small != nullptr) RwRasterDestroy(small);
    if (smallDepth_ != nullptr) RwRasterDestroy(smallDepth_);
    if (snapshot != nullptr) RwRasterDestroy(snapshot);
    smallCamera = nullptr;
    smallFrame_ = nullptr;
    small = smallDepth_ = snapshot = nullptr;
    smallSize_ = 0;
    snapshotTaken = 0;
}

RwInt32 RunScreenTransition(RwInt32 shrink, void (*drawScene)())
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    if (camera == nullptr) return 0;
    ScreenTransition transition;
    if (!transition.Create(shrink, camera)) return 0;
    const DWORD t0 = framework->ReadClock();
    // The step of 0 seconds takes the snapshot before the loop's first clear wipes the screen.
    RwInt32 going = transition.Step(0.0f);
    RwColorRGBA black{0, 0, 0, 255};
    while (going == 1)
    {
        // The scene is drawn before the transition because the fading overlay blends over it; when
        // shrinking, the enlarged picture is drawn opaquely on top.
        RwCameraClear(camera, &black, rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
        if (drawScene != nullptr) drawScene();
        transition.Render();
        const DWORD t = framework->ReadClock();
        HWND window = framework->GetWindow();
        RwCameraShowRaster(camera, &window, 1);
        // The clock difference is scaled by 0.001, so 250 ticks make 0.25. Being unsigned, it
        // stays right if the counter wraps once.
        going = transition.Step(static_cast<RwReal>(t - t0) * 0.001f);
    }
    return 1;
}
