/*
 * Draws, copies and fills rasters into one current context raster, which has to be set before a
 * blit or fill. A blit chooses by raster type between a textured quad through the immediate-mode
 * 2D path and a straight surface copy, and records an error for pairs that neither can serve.
 * Fills write locked pixels for normal and texture rasters, and use device clears for camera,
 * camera texture and depth rasters. Sub-rasters are handled through their top raster, which holds
 * the Direct3D resource, with their own offsets added to each rectangle. The standard-function
 * entry points at the end are thin wrappers that pick the flags for this shared code.
 */
#include "engine/d3d8/rwd3d8rasterrender.h"

#include "engine/core/rwerror.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8camera.h"
#include "engine/d3d8/rwd3d8convert.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "engine/d3d8/rwd3d8renderstate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// The raster that blits and fills write into. It is a plain pointer without a reference, so it
// must stay valid for as long as it is set.
RwRaster* context = nullptr;
// Scratch vertices shared by all quad draws and overwritten by each one, so two draws cannot
// overlap in time.
RwIm2DVertex quad[4];

IDirect3DDevice8* device()
{
    return RwD3D8Device.device;
}

// Walks up the parent links. A top raster is recognised by a parent that is itself or null, and
// both tests are needed to end the loop.
RwRaster* topRaster(RwRaster* raster)
{
    while (raster->parent != raster && raster->parent != nullptr)
        raster = raster->parent;
    return raster;
}

// The type shares cType with other bits, so it is masked before it is compared or switched on.
RwInt32 typeOf(const RwRaster* raster)
{
    return raster->cType & rwRASTERTYPEMASK;
}

bool succeeded(HRESULT result)
{
    return result >= 0;
}

void refuse()
{
    RwErrorRecord(rwCOREPLUGINID,
                  RwErrorMakeCode(2, "SRC, DST Raster render combination not supported"));
}

// Level 0 of a raster's texture, or the render target for a camera raster;
// a new reference.
IDirect3DSurface8* surfaceOf(RwRaster* raster)
{
    RwRaster* top = topRaster(raster);
    IDirect3DSurface8* surface = nullptr;
    // A camera raster has no texture to ask for a level, so whatever the device currently renders
    // to stands in for it.
    if (typeOf(top) == rwRASTERTYPECAMERA)
    {
        if (device() == nullptr || !succeeded(device()->GetRenderTarget(&surface))) return nullptr;
        return surface;
    }
    // The resource is cast to a texture unchecked, so a depth raster, whose resource is a surface,
    // must not get here. The blit refuses depth rasters and the depth fill reads its surface
    // directly.
    auto* texture = static_cast<IDirect3DTexture8*>(RwD3D8RasterGetExtension(top)->resource);
    if (texture == nullptr || !succeeded(texture->GetSurfaceLevel(0, &surface))) return nullptr;
    return surface;
}

void release(IDirect3DSurface8* surface)
{
    if (surface != nullptr) surface->Release();
}

// A camera texture context is drawn into as the render target when it can
// be; otherwise into the back buffer, copied into it afterwards.
struct TargetSwitch
{
    IDirect3DSurface8* level = nullptr;
    IDirect3DSurface8* oldTarget = nullptr;
    IDirect3DSurface8* oldDepth = nullptr;
    bool failed = false;
    bool changed = false;

    // Remembers the bound target and depth surface, then tries to bind the context's level 0. The
    // device must exist. Each call needs a matching end() on the same raster, since three surface
    // references are held in between.
    void begin(RwRaster* ctx)
    {
        level = surfaceOf(ctx);
        device()->GetRenderTarget(&oldTarget);
        device()->GetDepthStencilSurface(&oldDepth);
        if (level == nullptr)
        {
            failed = true;
            return;
        }
        // The texture is already the target, so both flags stay false and end() has only
        // references to drop.
        if (oldTarget == level) return;
        D3DSURFACE_DESC desc = {};
        // Only a surface made with render-target usage can be bound. Depth is detached because
        // Direct3D 8 rejects a depth surface smaller than the target, and neither the quad nor the
        // colour clear needs depth.
        if (succeeded(level->GetDesc(&desc)) && (desc.Usage & D3DUSAGE_RENDERTARGET) &&
            succeeded(device()->SetRenderTarget(level, nullptr)))
            changed = true;
        else
            failed = true;
    }

    void end(RwRaster* ctx)
    {
        // The drawing went to the old target, so the context's rectangle is copied from there to
        // the same coordinates in the texture.
        if (failed && level != nullptr && oldTarget != nullptr)
        {
            const RECT r = {ctx->nOffsetX, ctx->nOffsetY, ctx->nOffsetX + ctx->width,
                            ctx->nOffsetY + ctx->height};
            const POINT p = {ctx->nOffsetX, ctx->nOffsetY};
            device()->CopyRects(oldTarget, &r, 1, level, &p);
        }
        else if (changed)
            device()->SetRenderTarget(oldTarget, oldDepth);
        // The getters added a reference to each surface, and these releases balance them. They
        // come last because the copy and the rebind still use the pointers.
        release(level);
        release(oldTarget);
        release(oldDepth);
    }
};

// Device clears take an ARGB colour whatever the target's format, so a pixel of lower depth is
// unpacked first. A 32-bit pixel, or one whose format cannot be unpacked, is passed on unchanged.
D3DCOLOR clearColour(RwRaster* ctx, RwUInt32 pixel)
{
    if (ctx->depth == 32) return pixel;
    RwColorRGBA colour = {0, 0, 0, 0};
    const RwInt32 format = RwRasterGetFormat(ctx);
    if (!RwD3D8ColorFromPixel(&colour, &pixel, format)) return pixel;
    return D3DCOLOR_ARGB(colour.alpha, colour.red, colour.green, colour.blue);
}

// Finds the palette entry with the smallest sum of squared differences over all four bytes, where
// the value's low byte is matched with an entry's first byte. For example, bytes 10, 20, 30, 255
// against 13, 20, 26, 255 give 9 + 0 + 16 + 0 = 25.
RwUInt8 nearestPaletteIndex(RwRaster* ctx, RwUInt32 value)
{
    RwRaster* top = topRaster(ctx);
    const RwUInt8* palette = RwRasterLockPalette(top, rwRASTERLOCKREAD);
    // A raster without palette record (luminance): the value's low byte.
    if (palette == nullptr) return static_cast<RwUInt8>(value);
    const RwUInt8 want[4] = {static_cast<RwUInt8>(value), static_cast<RwUInt8>(value >> 8),
                             static_cast<RwUInt8>(value >> 16), static_cast<RwUInt8>(value >> 24)};
    RwUInt32 best = 0xffffffffu;
    RwUInt8 index = 0;
    // An exact match has distance 0 and ends the search early.
    for (int e = 0; e < 256 && best != 0; ++e)
    {
        RwUInt32 distance = 0;
        for (int c = 0; c < 4; ++c)
        {
            const int d = int(palette[4 * e + c]) - int(want[c]);
            distance += static_cast<RwUInt32>(d * d);
        }
        // The strict comparison keeps the lowest index when entries tie or are duplicated.
        if (distance < best)
        {
            best = distance;
            index = static_cast<RwUInt8>(e);
        }
    }
    RwRasterUnlockPalette(top);
    return index;
}
} // namespace

RwRaster* _rwD3D8RasterGetContext()
{
    return context;
}

// Null is accepted and leaves no context, which later blits and fills answer with an error and 0.
RwBool RwD3D8RasterSetContext(void*, void* raster, RwInt32)
{
    context = static_cast<RwRaster*>(raster);
    return 1;
}

// Copies texels directly between the two surfaces. The caller must have checked that a context is
// set.
RwBool RwD3D8RasterCopySurface(RwRaster* source, const void* place, RwBool scaled)
{
    // CopyRects neither stretches nor converts, so scaled requests and differing formats are
    // turned down here and the blit reports the error.
    if (scaled || topRaster(source)->cFormat != topRaster(context)->cFormat) return 0;
    const auto* at = static_cast<const RwD3D8RasterPosition*>(place);
    IDirect3DSurface8* from = surfaceOf(source);
    IDirect3DSurface8* to = surfaceOf(context);
    bool ok = false;
    if (from != nullptr && to != nullptr)
    {
        // Both rectangles are in top-raster coordinates. A 32 by 32 source at offset (16, 0) reads
        // from (16, 0) to (48, 32), and with the context at offset (8, 8) and a place of (4, 4) it
        // lands at (12, 12).
        const RECT r = {source->nOffsetX, source->nOffsetY, source->nOffsetX + source->width,
                        source->nOffsetY + source->height};
        const POINT p = {context->nOffsetX + at->x, context->nOffsetY + at->y};
        ok = succeeded(device()->CopyRects(from, &r, 1, to, &p));
    }
    release(from);
    release(to);
    return ok ? 1 : 0;
}

// Draws the source as a textured quad. The place is read as a rectangle when scaled is set and as
// a position otherwise, so flag and pointer must agree. The context must be a camera or camera
// texture raster.
RwBool RwD3D8RasterDrawQuad(RwRaster* source, const void* place, RwBool scaled, RwBool blend)
{
    RwRaster* ctx = context;
    TargetSwitch target;
    const bool cameraTexture = typeOf(ctx) == rwRASTERTYPECAMERATEXTURE;
    if (cameraTexture) target.begin(ctx);
    // Set after the target switch, because SetRenderTarget resets the viewport to the whole new
    // target.
    const D3DVIEWPORT8 viewport = {static_cast<DWORD>(ctx->nOffsetX),
                                   static_cast<DWORD>(ctx->nOffsetY),
                                   static_cast<DWORD>(ctx->width),
                                   static_cast<DWORD>(ctx->height),
                                   0.0f,
                                   1.0f};
    device()->SetViewport(&viewport);
    if (RwD3D8RestoreDevice())
    {
        RwReal x0, y0, x1, y1;
        if (scaled)
        {
            const auto* r = static_cast<const RwD3D8RasterRect*>(place);
            x0 = static_cast<RwReal>(r->x);
            y0 = static_cast<RwReal>(r->y);
            x1 = static_cast<RwReal>(r->x + r->w);
            y1 = static_cast<RwReal>(r->y + r->h);
        }
        else
        {
            const auto* p = static_cast<const RwD3D8RasterPosition*>(place);
            x0 = static_cast<RwReal>(p->x);
            y0 = static_cast<RwReal>(p->y);
            x1 = static_cast<RwReal>(p->x + source->width);
            y1 = static_cast<RwReal>(p->y + source->height);
        }
        RwRaster* top = topRaster(source);
        const RwReal tw = static_cast<RwReal>(top->width), th = static_cast<RwReal>(top->height);
        // Texture coordinates are fractions of the top raster, since that is the texture bound. A
        // source 64 wide at offset 32 in a parent 128 wide spans u from 32/128 = 0.25 to 96/128 =
        // 0.75.
        const RwReal u0 = static_cast<RwReal>(source->nOffsetX) / tw;
        const RwReal v0 = static_cast<RwReal>(source->nOffsetY) / th;
        const RwReal u1 = static_cast<RwReal>(source->nOffsetX + source->width) / tw;
        const RwReal v1 = static_cast<RwReal>(source->nOffsetY + source->height) / th;
        // Triangle strip order: top left, bottom left, top right, bottom right, so that the two
        // triangles share the diagonal.
        const RwReal corners[4][4] = {
            {x0, y0, u0, v0}, {x0, y1, u0, v1}, {x1, y0, u1, v0}, {x1, y1, u1, v1}};
        for (int i = 0; i < 4; ++i)
            quad[i] = RwIm2DVertex{corners[i][0], corners[i][1], 0.0f,         1.0f,
                                   0xffffffffu,   corners[i][2], corners[i][3]};

        // These values are read before anything is changed, so that they can be put back after the
        // draw.
        RwUInt32 srcBlend = 0, destBlend = 0, vertexAlpha = 0, fog = 0, filter = 0, addressU = 0,
                 addressV = 0, zEnable = 0, cull = 0, alphaBlend = 0;
        RwRaster* stageRaster = nullptr;
        RwD3D8GetEngineRenderState(rwRENDERSTATESRCBLEND, &srcBlend);
        RwD3D8GetEngineRenderState(rwRENDERSTATEDESTBLEND, &destBlend);
        RwD3D8GetEngineRenderState(rwRENDERSTATEVERTEXALPHAENABLE, &vertexAlpha);
        RwD3D8GetEngineRenderState(rwRENDERSTATEFOGENABLE, &fog);
        RwD3D8GetEngineRenderState(rwRENDERSTATETEXTUREFILTER, &filter);
        RwD3D8GetEngineRenderState(rwRENDERSTATETEXTUREADDRESSU, &addressU);
        RwD3D8GetEngineRenderState(rwRENDERSTATETEXTUREADDRESSV, &addressV);
        RwD3D8GetEngineRenderState(rwRENDERSTATETEXTURERASTER, &stageRaster);
        RwD3D8GetRenderState(D3DRS_ZENABLE, &zEnable);
        RwD3D8GetRenderState(D3DRS_CULLMODE, &cull);
        RwD3D8GetRenderState(D3DRS_ALPHABLENDENABLE, &alphaBlend);

        // Engine render states travel as pointers, so integer values are cast on the way in.
        auto value = [](std::uintptr_t v) { return reinterpret_cast<void*>(v); };
        RwD3D8SetStageRaster(top, 0);
        // The colour comes from the texture alone, so the vertex colour does not tint it.
        RwD3D8SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        RwD3D8SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        // Blending needs both the caller's request and a texture with alpha. The flag is read from
        // the top raster, whose texture is the one drawn.
        if (blend && RwD3D8RasterGetExtension(top)->hasAlpha)
        {
            RwD3D8SetVertexAlphaEnable(1);
            RwD3D8SetSrcBlend(5);
            RwD3D8SetDestBlend(6);
        }
        else
        {
            // Not even the texture's own alpha blends here.
            RwD3D8SetVertexAlphaEnable(0);
            RwD3D8SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        }
        RwD3D8SetEngineRenderState(rwRENDERSTATEFOGENABLE, value(0));
        RwD3D8SetEngineRenderState(rwRENDERSTATETEXTUREFILTER, value(scaled ? 2 : 1));
        RwD3D8SetEngineRenderState(rwRENDERSTATETEXTUREADDRESSU, value(3));
        RwD3D8SetEngineRenderState(rwRENDERSTATETEXTUREADDRESSV, value(3));
        // The quad must appear whatever is in the depth buffer and whichever way its corners wind.
        RwD3D8SetRenderState(D3DRS_ZENABLE, FALSE);
        RwD3D8SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

        RwD3D8Im2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);

        RwD3D8SetRenderState(D3DRS_ZENABLE, zEnable);
        RwD3D8SetRenderState(D3DRS_CULLMODE, cull);
        RwD3D8SetEngineRenderState(rwRENDERSTATESRCBLEND, value(srcBlend));
        RwD3D8SetEngineRenderState(rwRENDERSTATEDESTBLEND, value(destBlend));
        RwD3D8SetEngineRenderState(rwRENDERSTATEVERTEXALPHAENABLE, value(vertexAlpha));
        RwD3D8SetEngineRenderState(rwRENDERSTATEFOGENABLE, value(fog));
        RwD3D8SetEngineRenderState(rwRENDERSTATETEXTUREFILTER, value(filter));
        RwD3D8SetEngineRenderState(rwRENDERSTATETEXTURERASTER, stageRaster);
        RwD3D8SetEngineRenderState(rwRENDERSTATETEXTUREADDRESSU, value(addressU));
        RwD3D8SetEngineRenderState(rwRENDERSTATETEXTUREADDRESSV, value(addressV));
        // Put back after the vertex alpha and raster settings, so the raw blend flag ends at its
        // saved value whatever those leave behind.
        RwD3D8SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
    }
    if (cameraTexture) target.end(ctx);
    return 1;
}

// Normal, texture and camera texture sources are drawn as quads into a camera or camera texture
// context, which allows scaling and blending. The other accepted pairs go through the surface
// copy, which ignores the blend flag and fails on scaling.
RwBool RwD3D8RasterBlit(RwRaster* source, const void* place, RwBool scaled, RwBool blend)
{
    if (source == nullptr) return 0;
    RwRaster* ctx = context;
    // With no context the type is -1, which matches neither group below, so the call is refused
    // like an unsupported pair.
    const RwInt32 to = ctx != nullptr ? typeOf(ctx) : -1;
    const RwInt32 from = typeOf(source);
    const bool intoSurface = to == rwRASTERTYPENORMAL || to == rwRASTERTYPETEXTURE;
    const bool intoCamera = to == rwRASTERTYPECAMERA || to == rwRASTERTYPECAMERATEXTURE;
    if ((!intoSurface && !intoCamera) || from == rwRASTERTYPEZBUFFER)
    {
        refuse();
        return 0;
    }
    switch (from)
    {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
        case rwRASTERTYPECAMERATEXTURE:
            if (intoCamera) return RwD3D8RasterDrawQuad(source, place, scaled, blend);
            [[fallthrough]];
        case rwRASTERTYPECAMERA:
            if (!RwD3D8RasterCopySurface(source, place, scaled))
            {
                refuse();
                return 0;
            }
            return 1;
        default:
            return 1;
    }
}

// Fills a rectangle given in context coordinates. The pixel is in the context's own format, and a
// depth context ignores it.
RwBool RwD3D8RasterFillRect(const RwD3D8RasterRect* rect, RwUInt32 pixel)
{
    RwRaster* ctx = context;
    if (ctx == nullptr)
    {
        RwErrorRecord(rwERRRASTERFORMAT);
        return 0;
    }
    const RwInt32 x = rect->x, y = rect->y, w = rect->w, h = rect->h;
    switch (typeOf(ctx))
    {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
        {
            RwUInt8* pixels = RwRasterLock(ctx, 0, rwRASTERLOCKWRITE);
            if (pixels == nullptr)
            {
                RwErrorRecord(rwERRRASTERFORMAT);
                return 0;
            }
            const RwInt32 depth = ctx->depth;
            // The caller keeps the rectangle inside the context; a rectangle
            // that is not is cut to it rather than written past the pixels.
            const RwInt32 x0 = std::max(x, 0), y0 = std::max(y, 0);
            // Clipping moves the edges, not the size: x = -4 with w = 10 fills columns 0 to 5. A
            // rectangle wholly outside leaves an empty range and the loops do nothing.
            const RwInt32 x1 = std::min(x + w, ctx->width), y1 = std::min(y + h, ctx->height);
            // Looked up once before the loops, as the search can visit 256 entries and the answer
            // is the same for each pixel.
            const RwUInt8 index = depth == 8 ? nearestPaletteIndex(ctx, pixel) : 0;
            // An unsupported depth skips the loop, so the raster is still unlocked below before
            // the error is recorded.
            for (RwInt32 row = y0; row < y1 && (depth == 8 || depth == 16 || depth == 32); ++row)
            {
                RwUInt8* p = pixels + row * ctx->stride;
                for (RwInt32 col = x0; col < x1; ++col)
                {
                    if (depth == 32)
                        std::memcpy(p + col * 4, &pixel, 4);
                    else if (depth == 16)
                    {
                        // A 16-bit raster takes the low half of the pixel value.
                        const auto v = static_cast<RwUInt16>(pixel);
                        std::memcpy(p + col * 2, &v, 2);
                    }
                    else
                        p[col] = index;
                }
            }
            RwRasterUnlock(ctx);
            if (depth != 8 && depth != 16 && depth != 32)
            {
                RwErrorRecord(rwERRRASTERFORMAT);
                return 0;
            }
            return 1;
        }
        case rwRASTERTYPECAMERA:
        {
            if (device() == nullptr) return 0;
            // The clear works in target coordinates, so the context's offset is added to the
            // rectangle.
            const D3DRECT r = {ctx->nOffsetX + x, ctx->nOffsetY + y, ctx->nOffsetX + x + w,
                               ctx->nOffsetY + y + h};
            device()->Clear(1, &r, D3DCLEAR_TARGET, clearColour(ctx, pixel), 1.0f, 0);
            return 1;
        }
        case rwRASTERTYPECAMERATEXTURE:
        {
            if (device() == nullptr) return 0;
            TargetSwitch target;
            // The clear acts on whatever target is bound, so it has to sit between begin() and
            // end().
            target.begin(ctx);
            const D3DRECT r = {ctx->nOffsetX + x, ctx->nOffsetY + y, ctx->nOffsetX + x + w,
                               ctx->nOffsetY + y + h};
            device()->Clear(1, &r, D3DCLEAR_TARGET, clearColour(ctx, pixel), 1.0f, 0);
            target.end(ctx);
            return 1;
        }
        case rwRASTERTYPEZBUFFER:
        {
            if (device() == nullptr) return 0;
            auto* depthSurface =
                static_cast<IDirect3DSurface8*>(RwD3D8RasterGetExtension(topRaster(ctx))->resource);
            IDirect3DSurface8* oldTarget = nullptr;
            IDirect3DSurface8* oldDepth = nullptr;
            device()->GetRenderTarget(&oldTarget);
            device()->GetDepthStencilSurface(&oldDepth);
            // Clear works on the bound depth surface, so the raster's own is swapped in only when
            // it is not already there. The colour target is passed along again to keep it bound.
            const bool change = depthSurface != nullptr && oldDepth != depthSurface;
            if (change) device()->SetRenderTarget(oldTarget, depthSurface);
            const D3DRECT r = {ctx->nOffsetX + x, ctx->nOffsetY + y, ctx->nOffsetX + x + w,
                               ctx->nOffsetY + y + h};
            // Depth is set to 1.0, the far end of the range, and the colour target is left
            // untouched.
            device()->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            if (change) device()->SetRenderTarget(oldTarget, oldDepth);
            release(oldTarget);
            release(oldDepth);
            return 1;
        }
        default:
            RwErrorRecord(rwERRRASTERFORMAT);
            return 0;
    }
}

// The table's signature carries the pixel as a signed integer. The cast back keeps its bits, so
// 0xff000000 arrives negative and is restored.
RwBool RwD3D8RasterClearRect(void*, void* rect, RwInt32 pixel)
{
    return RwD3D8RasterFillRect(static_cast<const RwD3D8RasterRect*>(rect),
                                static_cast<RwUInt32>(pixel));
}

RwBool RwD3D8RasterClear(void*, void*, RwInt32 pixel)
{
    if (context == nullptr)
    {
        RwErrorRecord(rwERRRASTERFORMAT);
        return 0;
    }
    // The rectangle starts at 0, 0 even for a sub-raster, because the fill applies the context's
    // offset itself.
    const RwD3D8RasterRect all = {0, 0, context->width, context->height};
    return RwD3D8RasterFillRect(&all, static_cast<RwUInt32>(pixel));
}

// Unscaled with blending, so the second argument must point to a position.
RwBool RwD3D8RasterRender(void* source, void* position, RwInt32)
{
    return RwD3D8RasterBlit(static_cast<RwRaster*>(source), position, 0, 1);
}

// Scaled with blending, so the second argument must point to a rectangle with width and height.
RwBool RwD3D8RasterRenderScaled(void* source, void* rect, RwInt32)
{
    return RwD3D8RasterBlit(static_cast<RwRaster*>(source), rect, 1, 1);
}

// Differs from the plain render only in the blend flag: texture alpha is ignored and the pixels
// under the quad are replaced.
RwBool RwD3D8RasterRenderFast(void* source, void* position, RwInt32)
{
    return RwD3D8RasterBlit(static_cast<RwRaster*>(source), position, 0, 0);
}

// Writes only the slots listed, so the table must be large enough for these indices and its other
// entries keep their values.
void _rwD3D8RasterRenderFillStandardFunctions(RwStandardFunc* table)
{
    table[rwSTDFUNCSETRASTERCONTEXT] = RwD3D8RasterSetContext;
    table[rwSTDFUNCRASTERCLEARRECT] = RwD3D8RasterClearRect;
    table[rwSTDFUNCRASTERCLEAR] = RwD3D8RasterClear;
    table[rwSTDFUNCRASTERRENDER] = RwD3D8RasterRender;
    table[rwSTDFUNCRASTERRENDERSCALED] = RwD3D8RasterRenderScaled;
    table[rwSTDFUNCRASTERRENDERFAST] = RwD3D8RasterRenderFast;
}
