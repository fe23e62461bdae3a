/*
 * Takes a camera's frame through the Direct3D 8 device: matrices, render target, clear, present,
 * and recovery when the device is lost or the window changes size. Begin-update loads the
 * matrices, matches the back buffer to the window, aims the target and opens a scene if none is
 * open. End-update leaves that scene open, so several cameras can share it until the show function
 * ends it and presents. Each Reset is made with the device resources released, and a successful
 * one is followed by a restore. A restore that fails part way leaves a flag behind, and the next
 * begin-update outside a scene then runs the whole recovery again.
 */
#include "engine/d3d8/rwd3d8camera.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "platform/win32/winuser.h"

namespace
{
RwCamera* currentCamera = nullptr;
// Set when RwD3D8RestoreDevice opens a scene and cleared by RwD3D8RasterShow, so it spans all the
// cameras drawn between two shows.
RwBool inScene = 0;
// Set by aimAt when the camera's texture could not be made the render target. Drawing then lands
// in the back buffer, and RwD3D8CameraEndUpdate copies it across.
RwBool copyToTexture = 0;
// Set by every release, cleared by a restore that brought everything back.
RwBool resourcesMissing = 0;
// Successful Resets so far.
RwUInt32 resets = 0;

bool succeeded(HRESULT result)
{
    // Failure codes have the top bit set and so are negative; success codes other than zero pass
    // too.
    return result >= 0;
}

IDirect3DDevice8* device()
{
    return RwD3D8Device.device;
}

RwRaster* topRaster(RwRaster* raster)
{
    // The top raster ends the chain either by being its own parent or by having none. The device
    // resource is looked up there, while offsets and sizes are taken from the raster the camera
    // was given.
    while (raster->parent != raster && raster->parent != nullptr)
        raster = raster->parent;
    return raster;
}

bool isCameraTexture(const RwRaster* raster)
{
    return (raster->cType & rwRASTERTYPEMASK) == rwRASTERTYPECAMERATEXTURE;
}

D3DVIEWPORT8 viewportOf(const RwRaster* raster)
{
    return D3DVIEWPORT8{static_cast<DWORD>(raster->nOffsetX),
                        static_cast<DWORD>(raster->nOffsetY),
                        static_cast<DWORD>(raster->width),
                        static_cast<DWORD>(raster->height),
                        0.0f,
                        1.0f};
}

RECT rectOf(const RwRaster* raster)
{
    // Right and bottom are exclusive, as Direct3D expects: a 64 by 32 raster at offset (16, 8)
    // gives {16, 8, 80, 40}.
    return RECT{raster->nOffsetX, raster->nOffsetY, raster->nOffsetX + raster->width,
                raster->nOffsetY + raster->height};
}

// The depth surface of a camera's z raster, or null without one.
IDirect3DSurface8* zSurfaceOf(const RwCamera* camera)
{
    if (camera->zBuffer == nullptr) return nullptr;
    return static_cast<IDirect3DSurface8*>(
        RwD3D8RasterGetExtension(topRaster(camera->zBuffer))->resource);
}

// Level 0 of a camera-texture raster's texture (a new reference) and its
// description.
IDirect3DSurface8* cameraTextureSurface(RwRaster* top, D3DSURFACE_DESC* desc)
{
    // The caller must release the surface returned. If the description cannot be read it is
    // zeroed, so its Usage does not match D3DUSAGE_RENDERTARGET and the callers fall back to
    // copying from the back buffer.
    auto* texture = static_cast<IDirect3DTexture8*>(RwD3D8RasterGetExtension(top)->resource);
    IDirect3DSurface8* surface = nullptr;
    if (texture == nullptr || !succeeded(texture->GetSurfaceLevel(0, &surface)) ||
        surface == nullptr)
        return nullptr;
    if (!succeeded(surface->GetDesc(desc))) *desc = D3DSURFACE_DESC{};
    return surface;
}

// Instanced data in the resource arena may refer to pooled vertex buffers
// that a reset re-creates empty: all of it is dropped, and its owners rebuild
// it at their next draw.
void dropInstancedData()
{
    const RwInt32 offset = RwEngineGetPluginOffset(rwID_RESOURCESMODULE);
    if (RwEngineInstancePtr == nullptr || offset < 0) return;
    auto* g = rwEnginePluginData<RwResourcesGlobals>(offset);
    for (RwLinkList* list : {g->current, g->older})
    {
        if (list == nullptr) continue;
        // Takes the first entry each time instead of walking the list, because freeing an entry
        // changes the links. The loop relies on RwResourcesFreeEntry taking the entry off its
        // list.
        while (!rwLinkListEmpty(list))
            RwResourcesFreeEntry(
                reinterpret_cast<RwResourceEntry*>(rwLinkListGetFirstLLLink(list)));
    }
}

// Release, Reset, restore; the Reset's result.
HRESULT resetDevice()
{
    // Reset fails while resources in the default pool are still held, so the release must come
    // first. The value returned speaks for the Reset alone; a failed restore shows only in
    // resourcesMissing.
    _rwD3D8ReleaseDeviceResources();
    const HRESULT result = device()->Reset(&RwD3D8Device.presentParameters);
    if (succeeded(result))
    {
        ++resets;
        _rwD3D8RestoreDeviceResources();
    }
    return result;
}

// Render target and viewport of a camera's frame buffer.
void aimAt(RwCamera* camera)
{
    IDirect3DDevice8* d = device();
    RwRaster* frameBuffer = camera->frameBuffer;
    RwRaster* top = topRaster(frameBuffer);
    // Cleared first so that an earlier camera's fallback does not carry over to this one.
    copyToTexture = 0;
    if (isCameraTexture(top))
    {
        D3DSURFACE_DESC desc = {};
        IDirect3DSurface8* surface = cameraTextureSurface(top, &desc);
        if (surface == nullptr || desc.Usage != D3DUSAGE_RENDERTARGET ||
            !succeeded(d->SetRenderTarget(surface, zSurfaceOf(camera))))
            copyToTexture = 1;
        // The device keeps its own reference to a render target, so this one can go at once.
        if (surface != nullptr) surface->Release();
    }
    // Must follow SetRenderTarget, which sets the viewport to the whole of the new target.
    const D3DVIEWPORT8 viewport = viewportOf(frameBuffer);
    d->SetViewport(&viewport);
}

// Window check and window-size recovery; 0 when the window cannot be drawn
// into now.
RwBool checkWindow()
{
    RwD3D8DeviceState& d = RwD3D8Device;
    RECT client = {};
    if (!GetClientRect(d.window, &client)) return 0;
    const RwInt32 w = client.right - client.left;
    const RwInt32 h = client.bottom - client.top;
    // A minimised or empty window counts as nothing to draw into, not as a new size, so the device
    // is left as it is.
    if (w == 0 || h == 0 || IsIconic(d.window)) return 0;
    const RwUInt32 oldWidth = d.currentMode.width;
    const RwUInt32 oldHeight = d.currentMode.height;
    if (static_cast<RwUInt32>(w) == oldWidth && static_cast<RwUInt32>(h) == oldHeight) return 1;

    D3DPRESENT_PARAMETERS& p = d.presentParameters;
    _rwD3D8ReleaseDeviceResources();
    // Only a windowed device that is ready takes the new size. In the other cases the Reset below
    // runs with the size already in the parameters.
    if (succeeded(device()->TestCooperativeLevel()) && p.Windowed)
    {
        p.BackBufferWidth = static_cast<UINT>(w);
        p.BackBufferHeight = static_cast<UINT>(h);
    }
    if (succeeded(device()->Reset(&p)))
    {
        if (_rwD3D8RestoreDeviceResources())
        {
            d.currentMode.width = static_cast<RwUInt32>(w);
            d.currentMode.height = static_cast<RwUInt32>(h);
            return 1;
        }
        // Part of the restore may have succeeded, and what it created would make the next Reset
        // fail.
        _rwD3D8ReleaseDeviceResources();
    }

    // Back to the old back-buffer size, and the window with it.
    if (!p.Windowed) return 0;
    p.BackBufferWidth = oldWidth;
    p.BackBufferHeight = oldHeight;
    if (!succeeded(device()->Reset(&p))) return 0;
    // currentMode still holds the old size, so once the client area is back to it the next check
    // finds no difference. If the window went from 640 by 480 to 800 by 600 and the larger buffer
    // failed, both return to 640 by 480.
    RECT rect = {0, 0, static_cast<LONG>(oldWidth), static_cast<LONG>(oldHeight)};
    DWORD style = static_cast<DWORD>(GetWindowLongA(d.window, GWL_STYLE));
    if (style & WS_MAXIMIZE)
    {
        style &= ~WS_MAXIMIZE;
        SetWindowLongA(d.window, GWL_STYLE, static_cast<LONG>(style));
    }
    // Turns the client size into the outer size that SetWindowPos expects, adding borders, caption
    // and menu bar. Passing the client size directly would leave the client area too small and
    // start another resize at the next check.
    AdjustWindowRectEx(&rect, style, GetMenu(d.window) != nullptr ? TRUE : FALSE,
                       static_cast<DWORD>(GetWindowLongA(d.window, GWL_EXSTYLE)));
    SetWindowPos(d.window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    // The result is not tested here: a failure leaves resourcesMissing set, and
    // RwD3D8RestoreDevice acts on it.
    _rwD3D8RestoreDeviceResources();
    return 1;
}

void loadViewAndProjection(RwCamera* camera)
{
    RwMatrix inverse;
    // The view matrix is the inverse of the camera frame's world matrix. Only its first column is
    // negated, which flips x in the result: a point at x = 2 in camera space comes out at x = -2,
    // with y and z unchanged.
    RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(RwCameraGetFrame(camera)));
    // Camera space has x to the left of the view; the device's has it to the
    // right.
    D3DMATRIX view = {};
    view._11 = -inverse.right.x;
    view._12 = inverse.right.y;
    view._13 = inverse.right.z;
    view._21 = -inverse.up.x;
    view._22 = inverse.up.y;
    view._23 = inverse.up.z;
    view._31 = -inverse.at.x;
    view._32 = inverse.at.y;
    view._33 = inverse.at.z;
    view._41 = -inverse.pos.x;
    view._42 = inverse.pos.y;
    view._43 = inverse.pos.z;
    view._44 = 1.0f;
    RwD3D8SetTransform(D3DTS_VIEW, &view);

    const bool perspective = camera->projectionType != rwPROJECTIONPARALLEL;
    const RwReal n = camera->nearPlane;
    const RwReal f = camera->farPlane;
    // Maps the near plane to depth 0 and the far plane to 1, so the two must differ. With n = 1
    // and f = 101, perspective gives q = 1.01: at z = 101 the depth is 1.01 * 101 - 1.01 = 101,
    // and dividing by w = 101 gives 1. A parallel camera has q = 0.01 and no divide, so z = 51
    // gives 0.51 - 0.01 = 0.5.
    const RwReal q = perspective ? f / (f - n) : 1.0f / (f - n);
    const RwReal rx = camera->recipViewWindow.x;
    const RwReal ry = camera->recipViewWindow.y;
    const RwReal ox = camera->viewOffset.x;
    const RwReal oy = camera->viewOffset.y;
    D3DMATRIX projection = {};
    projection._11 = rx;
    projection._22 = ry;
    // Together with _41 and _42 this shears the view by the offset, giving rx * (x + ox * (z - 1))
    // before the divide. The offset has no effect at z = 1 and grows with distance: with ox = 0.5,
    // a point at z = 3 moves by 1 before scaling.
    projection._31 = ox * rx;
    projection._32 = oy * ry;
    projection._33 = q;
    projection._34 = perspective ? 1.0f : 0.0f;
    projection._41 = -ox * rx;
    projection._42 = -oy * ry;
    projection._43 = -q * n;
    projection._44 = perspective ? 0.0f : 1.0f;
    RwD3D8SetTransform(D3DTS_PROJECTION, &projection);
}
} // namespace

RwCamera* _rwD3D8CurrentCamera()
{
    return currentCamera;
}
RwBool _rwD3D8InScene()
{
    return inScene;
}
RwBool _rwD3D8DeviceResourcesMissing()
{
    return resourcesMissing;
}

// Release and restore --------------------------------------------------------------------

void _rwD3D8ReleaseDeviceResources()
{
    IDirect3DDevice8* d = device();
    // Set before anything is released, so that it holds until a restore has run to its end.
    resourcesMissing = 1;
    _rwD3D8CacheInvalidate();
    // A camera texture that is the render target is held by the device and
    // would outlive its release; the back buffer is the target after Reset
    // anyway.
    d->SetRenderTarget(RwD3D8Device.backBuffer, RwD3D8Device.depthStencil);
    // The device holds references to whatever is bound. Textures and buffers must be unbound
    // first, or releasing them below would not free them and Reset would fail.
    for (DWORD stage = 0; stage < rwD3D8STAGES; ++stage)
        d->SetTexture(stage, nullptr);
    d->SetStreamSource(0, nullptr, 0);
    d->SetIndices(nullptr, 0);
    if (RwD3D8Parts.im2DClose != nullptr) RwD3D8Parts.im2DClose();
    RwD3D8PixelShadersRelease();
    RwD3D8DynamicVertexBuffersRelease();
    if (RwD3D8Device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) dropInstancedData();
    RwD3D8VertexBuffersRelease();
    RwD3D8ReleaseVideoRasters();
    RwFreeListPurgeAll();
}

RwBool _rwD3D8RestoreDeviceResources()
{
    IDirect3DDevice8* d = device();
    IDirect3DSurface8* surface = nullptr;
    RwD3D8Device.backBuffer = nullptr;
    // Relies on running straight after a Reset, when the back buffer is the render target.
    // GetRenderTarget adds a reference that is dropped at once, so the stored pointer owns nothing
    // and is fetched anew after each Reset. The depth surface is handled the same way.
    if (succeeded(d->GetRenderTarget(&surface)) && surface != nullptr)
    {
        RwD3D8Device.backBuffer = surface;
        surface->Release();
    }
    surface = nullptr;
    RwD3D8Device.depthStencil = nullptr;
    if (succeeded(d->GetDepthStencilSurface(&surface)) && surface != nullptr)
    {
        RwD3D8Device.depthStencil = surface;
        surface->Release();
    }

    // Stops at the first failure and leaves resourcesMissing set, so that a later recovery
    // releases everything and starts again.
    if (!RwD3D8RestoreVideoRasters() || !RwD3D8VertexBuffersRestore() ||
        !RwD3D8PixelShadersRestore())
        return 0;
    RwD3D8RestoreRenderStates();
    if (!RwD3D8RestoreLights()) return 0;
    if (RwD3D8Parts.im2DOpen != nullptr && !RwD3D8Parts.im2DOpen()) return 0;
    if (!RwD3D8DynamicVertexBuffersCreate()) return 0;
    resourcesMissing = 0;
    return 1;
}

RwBool RwD3D8RestoreDevice()
{
    // An open scene means an earlier camera has already been through these checks, so this one
    // joins it.
    if (inScene) return 1;
    IDirect3DDevice8* d = device();
    HRESULT result = d->TestCooperativeLevel();
    // A restore that failed earlier is tried again as a full recovery.
    if (result == D3DERR_DEVICENOTRESET || (succeeded(result) && resourcesMissing))
    {
        D3DPRESENT_PARAMETERS& p = RwD3D8Device.presentParameters;
        _rwD3D8ReleaseDeviceResources();
        result = d->Reset(&p);
        // A windowed back buffer must have the desktop's format. If the user changed the desktop's
        // colour depth, the old format is refused, so the current one is read and the Reset tried
        // once more. Full-screen modes have no such remedy.
        if (result == D3DERR_INVALIDCALL)
        {
            if (!p.Windowed) return 0;
            D3DDISPLAYMODE display = {};
            RwD3D8Device.d3d->GetAdapterDisplayMode(RwD3D8Device.adapter, &display);
            RwD3D8Device.currentMode.format = display.Format;
            RwD3D8Device.currentMode.depth = _rwD3D8FormatDepth(display.Format);
            p.BackBufferFormat = display.Format;
            result = d->Reset(&p);
        }
        if (!succeeded(result)) return 0;
        ++resets;
        _rwD3D8RestoreDeviceResources();
    }
    // A device that is still lost also ends here: the caller skips its drawing and a later
    // begin-update tests again.
    if (!succeeded(result) || resourcesMissing) return 0;
    if (!succeeded(d->BeginScene())) return 0;
    inScene = 1;
    return 1;
}

// Standard functions ---------------------------------------------------------------------

RwBool RwD3D8CameraBeginUpdate(void*, void* in, RwInt32)
{
    auto* camera = static_cast<RwCamera*>(in);
    RwFpuForceSinglePrecision();
    currentCamera = camera;
    loadViewAndProjection(camera);
    if (!checkWindow()) return 0;
    aimAt(camera);
    // Resets made by checkWindow need no counting, because aimAt runs after it. Only one made
    // inside RwD3D8RestoreDevice can undo the target just set.
    const RwUInt32 resetsBefore = resets;
    if (!RwD3D8RestoreDevice()) return 0;
    // A reset on the way put the back buffer back as the target.
    if (resets != resetsBefore) aimAt(camera);
    return 1;
}

RwBool RwD3D8CameraEndUpdate(void*, void*, RwInt32)
{
    RwCamera* camera = currentCamera;
    if (camera != nullptr && camera->frameBuffer != nullptr)
    {
        IDirect3DDevice8* d = device();
        RwRaster* frameBuffer = camera->frameBuffer;
        RwRaster* top = topRaster(frameBuffer);
        if (isCameraTexture(top))
        {
            if (copyToTexture)
            {
                D3DSURFACE_DESC desc = {};
                if (IDirect3DSurface8* surface = cameraTextureSurface(top, &desc))
                {
                    const RECT rect = rectOf(frameBuffer);
                    // With no destination points, CopyRects writes to the same coordinates it
                    // reads from, so a sub-raster lands at its own offset in the texture.
                    d->CopyRects(RwD3D8Device.backBuffer, &rect, 1, surface, nullptr);
                    surface->Release();
                }
                copyToTexture = 0;
            }
            d->SetRenderTarget(RwD3D8Device.backBuffer, RwD3D8Device.depthStencil);
        }
    }
    currentCamera = nullptr;
    return 1;
}

RwBool RwD3D8CameraClear(void* out, void* in, RwInt32 clearFlags)
{
    auto* camera = static_cast<RwCamera*>(out);
    const auto* colour = static_cast<const RwColorRGBA*>(in);
    D3DCOLOR value = 0;
    // Without the colour flag, or with a null colour, the value stays 0, which is transparent
    // black.
    if ((clearFlags & rwCAMERACLEARCOLOR) && colour != nullptr)
        value = D3DCOLOR_ARGB(colour->alpha, colour->red, colour->green, colour->blue);
    if (!checkWindow()) return 0;

    IDirect3DDevice8* d = device();
    RwRaster* frameBuffer = camera->frameBuffer;
    RwRaster* top = topRaster(frameBuffer);
    const D3DVIEWPORT8 viewport = viewportOf(frameBuffer);
    if (isCameraTexture(top))
    {
        D3DSURFACE_DESC desc = {};
        IDirect3DSurface8* surface = cameraTextureSurface(top, &desc);
        // Starts as a failure, so a texture that is not a render target takes the same copying
        // path as a refused SetRenderTarget.
        HRESULT target = E_FAIL;
        if (surface != nullptr && desc.Usage == D3DUSAGE_RENDERTARGET)
            target = d->SetRenderTarget(surface, zSurfaceOf(camera));
        d->SetViewport(&viewport);
        // The camera's flags are used directly as Direct3D clear bits here, so the two sets must
        // keep equal values; the back-buffer path below translates them one by one.
        DWORD flags = static_cast<DWORD>(clearFlags) &
                      (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        // Clear fails when asked for depth or stencil with no depth surface attached, and the
        // colour would then not be cleared either.
        if (camera->zBuffer == nullptr) flags &= ~(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        d->Clear(0, nullptr, flags, value, 1.0f, 0);
        if (!succeeded(target) && surface != nullptr)
        {
            // The clear went to the back buffer: copy it into the texture.
            const RECT rect = rectOf(frameBuffer);
            d->CopyRects(RwD3D8Device.backBuffer, &rect, 1, surface, nullptr);
        }
        // The back buffer is the target again on return, so clearing a camera texture between its
        // begin and end updates would send the later drawing to the back buffer.
        d->SetRenderTarget(RwD3D8Device.backBuffer, RwD3D8Device.depthStencil);
        if (surface != nullptr) surface->Release();
        return 1;
    }

    // Clear is confined to the viewport, so a camera on a sub-raster wipes only its own part of
    // the back buffer.
    d->SetViewport(&viewport);
    DWORD flags = 0;
    if (clearFlags & rwCAMERACLEARCOLOR) flags |= D3DCLEAR_TARGET;
    // Stencil is cleared along with depth, but only when the device's depth format has it; asking
    // for it otherwise makes the whole Clear fail.
    if (clearFlags & rwCAMERACLEARZ)
        flags |= D3DCLEAR_ZBUFFER | (RwD3D8Device.stencil ? D3DCLEAR_STENCIL : 0);
    if ((clearFlags & rwCAMERACLEARSTENCIL) && RwD3D8Device.stencil) flags |= D3DCLEAR_STENCIL;
    d->Clear(0, nullptr, flags, value, 1.0f, 0);
    return 1;
}

RwBool RwD3D8RasterShow(void*, void*, RwInt32 flags)
{
    IDirect3DDevice8* d = device();
    // The scene has to be ended before Present. With inScene cleared, the next begin-update checks
    // the device and opens a new one.
    if (inScene)
    {
        d->EndScene();
        inScene = 0;
    }

    D3DPRESENT_PARAMETERS& p = RwD3D8Device.presentParameters;
    bool changed = false;
    const bool vsync = (flags & rwRASTERSHOWVSYNC) != 0;
    // A windowed device waits for the retrace through its swap effect, a full-screen one through
    // its presentation interval. Both are read only at Reset, so the device is reset only when the
    // request differs from the current setting. Other swap effects and intervals are left alone.
    if (p.Windowed)
    {
        if (vsync && p.SwapEffect == D3DSWAPEFFECT_COPY)
        {
            p.SwapEffect = D3DSWAPEFFECT_COPY_VSYNC;
            changed = true;
        }
        else if (!vsync && p.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC)
        {
            p.SwapEffect = D3DSWAPEFFECT_COPY;
            changed = true;
        }
    }
    else
    {
        if (vsync && p.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE)
        {
            p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
            changed = true;
        }
        else if (!vsync && p.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_ONE)
        {
            p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
            changed = true;
        }
    }

    // The frame drawn is shown first: a reset discards the back buffer, so
    // the new interval takes effect from the next frame.
    HRESULT result = d->Present(nullptr, nullptr, nullptr, nullptr);
    if (result == D3DERR_DEVICELOST)
    {
        // A lost device cannot be reset until it reports D3DERR_DEVICENOTRESET. Until then this
        // returns 0 and recovery is left to a later call; a changed interval stays in the
        // parameters and takes effect with that Reset.
        result = d->TestCooperativeLevel();
        if (result == D3DERR_DEVICENOTRESET) result = resetDevice();
    }
    else if (changed)
        resetDevice();
    return succeeded(result) && !resourcesMissing ? 1 : 0;
}

void _rwD3D8CameraFillStandardFunctions(RwStandardFunc* table)
{
    table[rwSTDFUNCBEGINUPDATE] = RwD3D8CameraBeginUpdate;
    table[rwSTDFUNCENDUPDATE] = RwD3D8CameraEndUpdate;
    table[rwSTDFUNCCAMERACLEAR] = RwD3D8CameraClear;
    table[rwSTDFUNCRASTERSHOWRASTER] = RwD3D8RasterShow;
}
