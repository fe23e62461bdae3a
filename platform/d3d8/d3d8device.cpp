// The software device: frame, presentation and recovery, state, resource
// creation, CopyRects and Clear.
#include "platform/d3d8/d3d8device.h"

#include "platform/win32/winuser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace d3d8
{

namespace
{
bool contains(const std::vector<D3DFORMAT>& list, D3DFORMAT format)
{
    return std::find(list.begin(), list.end(), format) != list.end();
}

// Clears write the same value over a rectangle: the first row pixel by
// pixel, the others copied from it (a clear was a call per pixel).
void fillRect(Surface& s, LONG x0, LONG y0, LONG x1, LONG y1, UINT bpp, DWORD value)
{
    const std::size_t offset = std::size_t(x0) * bpp;
    const std::size_t bytes = std::size_t(x1 - x0) * bpp;
    BYTE* first = s.row(static_cast<UINT>(y0)) + offset;
    for (std::size_t at = 0; at < bytes; at += bpp)
        storePixel(first + at, bpp, value);
    for (LONG y = y0 + 1; y < y1; ++y)
        std::memcpy(s.row(static_cast<UINT>(y)) + offset, first, bytes);
}

// Only the bits of `bits` take `value`'s; the others keep theirs.
template <typename T> void mergeRow(BYTE* p, LONG count, DWORD bits, DWORD value)
{
    const auto keep = static_cast<T>(~bits);
    const auto put = static_cast<T>(value & bits);
    for (LONG x = 0; x < count; ++x, p += sizeof(T))
    {
        T old;
        std::memcpy(&old, p, sizeof(T));
        old = static_cast<T>((old & keep) | put);
        std::memcpy(p, &old, sizeof(T));
    }
}

void mergeRect(Surface& s, LONG x0, LONG y0, LONG x1, LONG y1, UINT bpp, DWORD bits, DWORD value)
{
    const DWORD all = bpp >= 4 ? 0xFFFFFFFFu : (DWORD{1} << (8 * bpp)) - 1;
    if ((bits & all) == all)
    {
        fillRect(s, x0, y0, x1, y1, bpp, value);
        return;
    }
    for (LONG y = y0; y < y1; ++y)
    {
        BYTE* p = s.row(static_cast<UINT>(y)) + std::size_t(x0) * bpp;
        if (bpp == 4)
            mergeRow<std::uint32_t>(p, x1 - x0, bits, value);
        else if (bpp == 2)
            mergeRow<std::uint16_t>(p, x1 - x0, bits, value);
        else
            for (LONG x = x0; x < x1; ++x, p += bpp)
                storePixel(p, bpp, (loadPixel(p, bpp) & ~bits) | (value & bits));
    }
}

D3DMATRIX identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Limits beyond which a request is refused instead of attempted: surfaces
// wider or taller than this, buffers larger than this.
constexpr UINT kMaxSurfaceSize = 8192;
constexpr UINT kMaxBufferBytes = 256u * 1024u * 1024u;

bool validPool(D3DPOOL pool)
{
    return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM;
}

// What every buffer creation checks first: a size, a known pool, known
// usages, and no dynamic buffer in the managed pool.
bool bufferRequestValid(UINT length, DWORD usage, D3DPOOL pool)
{
    constexpr DWORD allowed = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING |
                              D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS | D3DUSAGE_DYNAMIC;
    if (length == 0 || !validPool(pool) || (usage & ~allowed)) return false;
    return !((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED);
}

bool isPow2(UINT v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

UINT fullChain(UINT width, UINT height)
{
    UINT size = std::max(width, height);
    UINT levels = 1;
    while (size > 1)
    {
        size >>= 1;
        ++levels;
    }
    return levels;
}

UINT verticesOf(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type)
    {
        case D3DPT_POINTLIST:
            return primitives;
        case D3DPT_LINELIST:
            return primitives * 2;
        case D3DPT_LINESTRIP:
            return primitives + 1;
        case D3DPT_TRIANGLELIST:
            return primitives * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return primitives + 2;
    }
    return 0;
}

bool envFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

template <class T> void rebind(T*& slot, T* object)
{
    if (slot == object) return;
    if (object) object->AddRef();
    T* old = slot;
    slot = object;
    if (old) old->Release();
}
} // namespace

// ---------------------------------------------------------------------------
// Lifetime

Device::Device(Direct3D* d3d, HWND window, DWORD behaviour)
    : d3d_(d3d), window_(window), behaviour_(behaviour)
{
    d3d_->AddRef();
    strict_ = d3d_->profile().strict || envFlag("POMEL_D3D8_STRICT");
    if (const char* dir = std::getenv("POMEL_D3D8_CAPTURE")) captureDirectory = dir;
}

Device::~Device()
{
    busy_ = true;
    finishDrawing();
    delete backBuffer_;
    delete autoDepth_;
    d3d_->Release();
}

HRESULT Device::QueryInterface(REFIID, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Device::Release()
{
    if (refs_ == 0) return 0; // released more often than referenced
    const ULONG left = --refs_;
    if (left == 0)
    {
        busy_ = true;
        releaseBindings();
        busy_ = false;
        maybeDestroy();
    }
    return left;
}

void Device::maybeDestroy()
{
    if (refs_ == 0 && liveResources_ == 0 && !busy_) delete this;
}

void Device::resourceCreated(const ResourceBase& resource)
{
    if (resource.implicit_) return;
    ++liveResources_;
    if (resource.pool_ == D3DPOOL_DEFAULT) ++liveDefault_;
}

void Device::resourceDestroyed(const ResourceBase& resource)
{
    if (resource.implicit_) return;
    --liveResources_;
    if (resource.pool_ == D3DPOOL_DEFAULT) --liveDefault_;
    textureBytes_ -= std::min(textureBytes_, resource.videoBytes);
    maybeDestroy();
}

bool Device::strictViolation(const std::string& message)
{
    if (!strict_) return false;
    std::fprintf(stderr, "d3d8 strict: %s\n", message.c_str());
    diagnostics.push_back(message);
    return true;
}

bool Device::creationFails(HRESULT& result)
{
    FaultPlan& faults = faultPlan();
    if (faults.failCreations <= 0) return false;
    --faults.failCreations;
    result = faults.creationResult;
    return true;
}

// ---------------------------------------------------------------------------
// Presentation parameters, back buffer, defaults

HRESULT Device::checkParameters(D3DPRESENT_PARAMETERS& p) const
{
    const DeviceProfile& prof = profile();
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.BackBufferCount > 3 || p.MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC)
        return D3DERR_INVALIDCALL;
    if (p.Windowed)
    {
        // A windowed back buffer has the desktop's format.
        if (!(prof.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) ||
            p.BackBufferFormat != prof.desktop.Format || p.FullScreen_RefreshRateInHz != 0 ||
            p.FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT)
            return D3DERR_INVALIDCALL;
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0)
        {
            const HWND window = p.hDeviceWindow ? p.hDeviceWindow : window_;
            RECT client{};
            if (window == nullptr || !GetClientRect(window, &client)) return D3DERR_INVALIDCALL;
            if (p.BackBufferWidth == 0)
                p.BackBufferWidth = std::max<LONG>(1, client.right - client.left);
            if (p.BackBufferHeight == 0)
                p.BackBufferHeight = std::max<LONG>(1, client.bottom - client.top);
        }
    }
    else
    {
        if (p.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC) return D3DERR_INVALIDCALL;
        const bool modeListed =
            std::any_of(prof.modes.begin(), prof.modes.end(),
                        [&](const D3DDISPLAYMODE& m)
                        {
                            return m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight &&
                                   m.Format == p.BackBufferFormat &&
                                   (p.FullScreen_RefreshRateInHz == 0 ||
                                    p.FullScreen_RefreshRateInHz == m.RefreshRate);
                        });
        if (!modeListed) return D3DERR_INVALIDCALL;
        const UINT interval = p.FullScreen_PresentationInterval;
        if (interval != D3DPRESENT_INTERVAL_DEFAULT &&
            (interval & prof.caps.PresentationIntervals) != interval)
            return D3DERR_INVALIDCALL;
    }
    if (!contains(prof.backBufferFormats, p.BackBufferFormat)) return D3DERR_INVALIDCALL;
    if (p.BackBufferWidth > kMaxSurfaceSize || p.BackBufferHeight > kMaxSurfaceSize)
        return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil && !contains(prof.depthFormats, p.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::buildSurfaces(const D3DPRESENT_PARAMETERS& p)
{
    backBuffer_ =
        new Surface(this, Surface::Role::BackBuffer, p.BackBufferFormat, p.BackBufferWidth,
                    p.BackBufferHeight, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, nullptr);
    backBuffer_->refs_ = 0;
    if (p.EnableAutoDepthStencil)
    {
        autoDepth_ =
            new Surface(this, Surface::Role::AutoDepth, p.AutoDepthStencilFormat, p.BackBufferWidth,
                        p.BackBufferHeight, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, nullptr);
        autoDepth_->refs_ = 0;
    }
    return D3D_OK;
}

HRESULT Device::initialise(const D3DPRESENT_PARAMETERS& parameters)
{
    D3DPRESENT_PARAMETERS resolved = parameters;
    const HRESULT result = checkParameters(resolved);
    if (FAILED(result)) return result;
    parameters_ = resolved;
    buildSurfaces(resolved);
    resetState();
    return D3D_OK;
}

void Device::releaseBindings()
{
    for (Texture*& texture : state_.texture)
        rebind<Texture>(texture, nullptr);
    rebind<VertexBuffer>(state_.stream, nullptr);
    rebind<IndexBuffer>(state_.indices, nullptr);
    rebind<Surface>(state_.renderTarget, nullptr);
    rebind<Surface>(state_.depthStencil, nullptr);
}

void Device::resetState()
{
    releaseBindings();
    setDefaultRenderStates(state_, parameters_.EnableAutoDepthStencil != FALSE);
    state_.renderState[D3DRS_SOFTWAREVERTEXPROCESSING] =
        (behaviour_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    setDefaultStageStates(state_);
    state_.transform.fill(identity());
    state_.material = D3DMATERIAL8{};
    state_.lights.clear();
    state_.fvf = 0;
    state_.pixelShader = 0;
    for (auto& c : state_.pixelShaderConstant)
        c.fill(0.0f);
    state_.streamStride = 0;
    state_.baseVertexIndex = 0;
    state_.currentPalette = 0;
    state_.inScene = false;
    rebind<Surface>(state_.renderTarget, backBuffer_);
    rebind<Surface>(state_.depthStencil, autoDepth_);
    state_.viewport = {0, 0, backBuffer_->width, backBuffer_->height, 0.0f, 1.0f};
}

// ---------------------------------------------------------------------------
// Frame, presentation and recovery

void Device::loseDevice(int lostPolls)
{
    lost_ = Lost::Lost;
    lostPolls_ = std::max(0, lostPolls);
}

HRESULT Device::TestCooperativeLevel()
{
    switch (lost_)
    {
        case Lost::No:
            return D3D_OK;
        case Lost::Lost:
            if (lostPolls_ > 0)
            {
                --lostPolls_;
                return D3DERR_DEVICELOST;
            }
            lost_ = Lost::NotReset;
            return D3DERR_DEVICENOTRESET;
        case Lost::NotReset:
            return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

UINT Device::GetAvailableTextureMem()
{
    const std::size_t total = profile().textureMemory;
    return static_cast<UINT>(total - std::min(total, textureBytes_));
}

HRESULT Device::ResourceManagerDiscardBytes(DWORD)
{
    return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    if (lost_ == Lost::Lost) return D3DERR_DEVICELOST;
    FaultPlan& faults = faultPlan();
    if (faults.failResets > 0)
    {
        --faults.failResets;
        return D3DERR_INVALIDCALL;
    }
    if (liveDefault_ > 0)
    {
        strictViolation("Reset with " + std::to_string(liveDefault_) +
                        " default-pool resources alive");
        return D3DERR_INVALIDCALL;
    }
    // The back buffer and depth surface go away; nobody but the device may
    // still hold them.
    auto heldOutside = [&](Surface* s)
    {
        if (s == nullptr) return false;
        ULONG own = 0;
        if (state_.renderTarget == s) ++own;
        if (state_.depthStencil == s) ++own;
        return s->refs_ > own;
    };
    if (heldOutside(backBuffer_) || heldOutside(autoDepth_))
    {
        strictViolation("Reset while the back buffer or depth surface is referenced");
        return D3DERR_INVALIDCALL;
    }
    D3DPRESENT_PARAMETERS resolved = *parameters;
    const HRESULT result = checkParameters(resolved);
    if (FAILED(result)) return result;
    finishDrawing();
    releaseBindings();
    delete backBuffer_;
    delete autoDepth_;
    backBuffer_ = nullptr;
    autoDepth_ = nullptr;
    parameters_ = resolved;
    buildSurfaces(resolved);
    resetState();
    lost_ = Lost::No;
    return D3D_OK;
}

HWND Device::presentWindow(HWND override) const
{
    if (override) return override;
    if (parameters_.hDeviceWindow) return parameters_.hDeviceWindow;
    return window_;
}

namespace
{
// Row y of the back buffer into the presented frame (0xFFRRGGBB).
void copyFrameRow(const Surface& bb, UINT y, UINT bpp, bool xrgb, Frame& frame)
{
    std::uint32_t* dst = &frame.pixels[std::size_t(y) * bb.width];
    if (xrgb)
    {
        // Already 0xAARRGGBB: only the alpha changes.
        std::memcpy(dst, bb.row(y), std::size_t(bb.width) * 4);
        for (UINT x = 0; x < bb.width; ++x)
            dst[x] |= 0xff000000u;
        return;
    }
    const BYTE* src = bb.row(y);
    for (UINT x = 0; x < bb.width; ++x)
    {
        const Rgba8 c = unpackColour(bb.format, loadPixel(src + std::size_t(x) * bpp, bpp));
        dst[x] = 0xff000000u | (DWORD(c.r) << 16) | (DWORD(c.g) << 8) | c.b;
    }
}
} // namespace

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                        const RGNDATA* dirtyRegion)
{
    if (lost_ != Lost::No) return D3DERR_DEVICELOST;
    FaultPlan& faults = faultPlan();
    if (faults.loseAtPresent >= 0)
    {
        if (faults.loseAtPresent == 0)
        {
            faults.loseAtPresent = -1;
            loseDevice(faults.lostPolls);
            return D3DERR_DEVICELOST;
        }
        --faults.loseAtPresent;
    }
    if ((sourceRect || destRect || dirtyRegion) && parameters_.SwapEffect != D3DSWAPEFFECT_COPY &&
        parameters_.SwapEffect != D3DSWAPEFFECT_COPY_VSYNC)
        return D3DERR_INVALIDCALL;
    if (state_.inScene && strictViolation("Present inside a scene")) return D3DERR_INVALIDCALL;

    const Surface& bb = *backBuffer_;
    lastFrame.width = bb.width;
    lastFrame.height = bb.height;
    lastFrame.pixels.resize(std::size_t(bb.width) * bb.height);
    const UINT bpp = formatInfo(bb.format).bytesPerPixel;
    const bool xrgb = bb.format == D3DFMT_X8R8G8B8 || bb.format == D3DFMT_A8R8G8B8;
    auto copyRows = [&](int lo, int hi)
    {
        for (UINT y = UINT(lo); y < std::min<UINT>(UINT(hi), bb.height); ++y)
            copyFrameRow(bb, y, bpp, xrgb, lastFrame);
    };
    // The threads copy the frame's bands as they finish drawing them.
    if (state_.renderTarget != backBuffer_ ||
        !keepRowWork(*this, static_cast<int>(bb.height), copyRows))
    {
        finishDrawing();
        copyRows(0, static_cast<int>(bb.height));
    }
    finishDrawing();
    if (!captureDirectory.empty())
    {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05u.png", framesPresented);
        if (!writePng(lastFrame, captureDirectory + name))
            std::fprintf(stderr, "d3d8: cannot write %s%s\n", captureDirectory.c_str(), name);
    }
    ++framesPresented;
    if (HWND window = presentWindow(destWindow))
    {
        win32::presentFrame(window, lastFrame.pixels.data(), static_cast<int>(bb.width),
                            static_cast<int>(bb.height));
        // Vertical sync: COPY_VSYNC in a window; the default interval or ONE
        // full screen.
        const bool vsync =
            parameters_.Windowed
                ? parameters_.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC
                : (parameters_.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_DEFAULT ||
                   parameters_.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_ONE);
        if (vsync) win32::waitForVerticalBlank(window);
    }
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    if (state_.inScene)
    {
        strictViolation("BeginScene inside a scene");
        return D3DERR_INVALIDCALL;
    }
    state_.inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!state_.inScene)
    {
        strictViolation("EndScene outside a scene");
        return D3DERR_INVALIDCALL;
    }
    state_.inScene = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil)
{
    if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if (count > 0 && rects == nullptr) return D3DERR_INVALIDCALL;
    Surface* target = state_.renderTarget;
    Surface* depth = state_.depthStencil;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depth == nullptr)
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && stencilMask(depth->format) == 0) return D3DERR_INVALIDCALL;
    if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;

    const D3DVIEWPORT8& vp = state_.viewport;
    const D3DRECT whole{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                        static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)};
    const UINT n = count == 0 ? 1 : count;
    const D3DRECT* list = count == 0 ? &whole : rects;

    const DWORD colourValue = packColour(target->format, fromArgb(color));
    const UINT colourBpp = formatInfo(target->format).bytesPerPixel;
    DWORD depthValue = 0, depthBits = 0;
    UINT depthBpp = 0;
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
    {
        depthValue = packDepthStencil(depth->format, z, stencil);
        depthBpp = formatInfo(depth->format).bytesPerPixel;
        if (flags & D3DCLEAR_ZBUFFER) depthBits |= depthMask(depth->format);
        if (flags & D3DCLEAR_STENCIL) depthBits |= stencilMask(depth->format);
    }

    // Clears never leave the viewport.
    std::vector<D3DRECT> cleared;
    for (UINT i = 0; i < n; ++i)
    {
        const D3DRECT r{std::max(list[i].x1, whole.x1), std::max(list[i].y1, whole.y1),
                        std::min(list[i].x2, whole.x2), std::min(list[i].y2, whole.y2)};
        if (r.x1 < r.x2 && r.y1 < r.y2) cleared.push_back(r);
    }
    if (cleared.empty()) return D3D_OK;
    // Rows lo <= y < hi of every rectangle, in order.
    auto clearRows = [=, cleared = std::move(cleared)](int lo, int hi)
    {
        for (const D3DRECT& r : cleared)
        {
            const LONG y0 = std::max<LONG>(r.y1, lo), y1 = std::min<LONG>(r.y2, hi);
            if (y0 >= y1) continue;
            if (flags & D3DCLEAR_TARGET)
                fillRect(*target, r.x1, y0, r.x2, y1, colourBpp, colourValue);
            if (depthBits != 0)
            {
                // The depth surface may be larger than the target, never smaller.
                const LONG dx1 = std::min<LONG>(r.x2, depth->width);
                const LONG dy1 = std::min<LONG>(y1, depth->height);
                if (r.x1 < dx1 && y0 < dy1)
                    mergeRect(*depth, r.x1, y0, dx1, dy1, depthBpp, depthBits, depthValue);
            }
        }
    };
    // Where draws are kept, the clear is kept with them and done by the
    // threads, band by band.
    if (!keepRowWork(*this, static_cast<int>(target->height), clearRows))
        clearRows(0, static_cast<int>(target->height));
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* viewport)
{
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    const Surface* target = state_.renderTarget;
    const std::uint64_t right = std::uint64_t(viewport->X) + viewport->Width;
    const std::uint64_t bottom = std::uint64_t(viewport->Y) + viewport->Height;
    if (right > target->width || bottom > target->height) return D3DERR_INVALIDCALL;
    if (!(viewport->MinZ >= 0.0f && viewport->MaxZ <= 1.0f && viewport->MinZ <= viewport->MaxZ))
        return D3DERR_INVALIDCALL;
    state_.viewport = *viewport;
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depthStencil)
{
    Surface* target = state_.renderTarget;
    if (renderTarget != nullptr)
    {
        target = dynamic_cast<Surface*>(renderTarget);
        if (target == nullptr || target->device() != this ||
            !(target->usage() & D3DUSAGE_RENDERTARGET))
            return D3DERR_INVALIDCALL;
    }
    Surface* depth = nullptr;
    if (depthStencil != nullptr)
    {
        depth = dynamic_cast<Surface*>(depthStencil);
        if (depth == nullptr || depth->device() != this || !depth->isDepth() ||
            depth->width < target->width || depth->height < target->height)
            return D3DERR_INVALIDCALL;
    }
    // Kept draws keep their target: a band is the same rows of it in every
    // draw, and a texture drawn into must be whole before it is sampled.
    if (target != state_.renderTarget || depth != state_.depthStencil) finishDrawing();
    rebind<Surface>(state_.renderTarget, target);
    rebind<Surface>(state_.depthStencil, depth);
    state_.viewport = {0, 0, target->width, target->height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** renderTarget)
{
    if (renderTarget == nullptr) return D3DERR_INVALIDCALL;
    *renderTarget = state_.renderTarget;
    state_.renderTarget->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** depthStencil)
{
    if (depthStencil == nullptr) return D3DERR_INVALIDCALL;
    *depthStencil = state_.depthStencil;
    if (state_.depthStencil == nullptr) return D3DERR_NOTFOUND;
    state_.depthStencil->AddRef();
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Resources

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture8** texture)
{
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const D3DCAPS8& c = caps();
    if (width == 0 || height == 0 || width > c.MaxTextureWidth || height > c.MaxTextureHeight ||
        !validPool(pool))
        return D3DERR_INVALIDCALL;
    if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_RENDERTARGET)
    {
        if (pool != D3DPOOL_DEFAULT || !contains(profile().renderTargetFormats, format))
            return D3DERR_INVALIDCALL;
    }
    else if (!contains(profile().textureFormats, format))
    {
        return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if ((c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height) return D3DERR_INVALIDCALL;
    if ((c.TextureCaps & D3DPTEXTURECAPS_POW2) && !(isPow2(width) && isPow2(height)))
    {
        // Conditional support covers single-level textures only.
        if (!(c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || levels != 1)
            return D3DERR_INVALIDCALL;
    }
    const UINT full = fullChain(width, height);
    if (levels == 0) levels = full;
    if (levels > full) return D3DERR_INVALIDCALL;
    HRESULT failure;
    if (creationFails(failure)) return failure;
    std::size_t bytes = 0;
    for (UINT i = 0; i < levels; ++i)
        bytes += formatSurfaceBytes(format, std::max(1u, width >> i), std::max(1u, height >> i));
    if (pool != D3DPOOL_SYSTEMMEM && bytes > GetAvailableTextureMem())
        return D3DERR_OUTOFVIDEOMEMORY;
    Texture* created = nullptr;
    try
    {
        created = new Texture(this, width, height, levels, usage, format, pool);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    if (pool != D3DPOOL_SYSTEMMEM)
    {
        created->videoBytes = bytes;
        textureBytes_ += bytes;
    }
    *texture = created;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** buffer)
{
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (!bufferRequestValid(length, usage, pool)) return D3DERR_INVALIDCALL;
    if (fvf != 0 && (fvfStride(fvf) == 0 || length < fvfStride(fvf))) return D3DERR_INVALIDCALL;
    if (length > kMaxBufferBytes) return E_OUTOFMEMORY;
    HRESULT failure;
    if (creationFails(failure)) return failure;
    try
    {
        *buffer = new VertexBuffer(this, length, usage, fvf, pool);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** buffer)
{
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (!bufferRequestValid(length, usage, pool)) return D3DERR_INVALIDCALL;
    // 32-bit indices need a device that can address more than 16 bits.
    if (format != D3DFMT_INDEX16 && !(format == D3DFMT_INDEX32 && caps().MaxVertexIndex > 0xffff))
        return D3DERR_INVALIDCALL;
    if (length > kMaxBufferBytes) return E_OUTOFMEMORY;
    HRESULT failure;
    if (creationFails(failure)) return failure;
    try
    {
        *buffer = new IndexBuffer(this, length, usage, format, pool);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample,
                                          IDirect3DSurface8** surface)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize ||
        multiSample != D3DMULTISAMPLE_NONE || !contains(profile().depthFormats, format))
        return D3DERR_INVALIDCALL;
    HRESULT failure;
    if (creationFails(failure)) return failure;
    const std::size_t bytes = formatSurfaceBytes(format, width, height);
    if (bytes > GetAvailableTextureMem()) return D3DERR_OUTOFVIDEOMEMORY;
    Surface* created = nullptr;
    try
    {
        created = new Surface(this, Surface::Role::DepthStencil, format, width, height,
                              D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, nullptr);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    created->videoBytes = bytes;
    textureBytes_ += bytes;
    *surface = created;
    return D3D_OK;
}

HRESULT Device::CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                                   IDirect3DSurface8** surface)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatKind kind = formatInfo(format).kind;
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize ||
        (kind != FormatKind::Colour && kind != FormatKind::Palette && kind != FormatKind::Block))
        return D3DERR_INVALIDCALL;
    HRESULT failure;
    if (creationFails(failure)) return failure;
    try
    {
        *surface = new Surface(this, Surface::Role::Image, format, width, height, 0,
                               D3DPOOL_SYSTEMMEM, nullptr);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::CopyRects(IDirect3DSurface8* source, const RECT* sourceRects, UINT count,
                          IDirect3DSurface8* destination, const POINT* destPoints)
{
    auto* src = dynamic_cast<Surface*>(source);
    auto* dst = dynamic_cast<Surface*>(destination);
    if (src == nullptr || dst == nullptr || src == dst || src->device() != this ||
        dst->device() != this)
        return D3DERR_INVALIDCALL;
    if (src->format != dst->format || src->isDepth() || src->locked || dst->locked)
        return D3DERR_INVALIDCALL;
    if (sourceRects != nullptr && count == 0) return D3DERR_INVALIDCALL;
    const FormatInfo info = formatInfo(src->format);
    const bool blocks = info.kind == FormatKind::Block;
    const RECT whole{0, 0, static_cast<LONG>(src->width), static_cast<LONG>(src->height)};
    const UINT n = sourceRects ? count : 1;
    const RECT* rects = sourceRects ? sourceRects : &whole;

    // Check every rectangle before copying any.
    for (UINT i = 0; i < n; ++i)
    {
        const RECT& r = rects[i];
        const POINT p = destPoints ? destPoints[i] : POINT{r.left, r.top};
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
            UINT(r.right) > src->width || UINT(r.bottom) > src->height)
            return D3DERR_INVALIDCALL;
        if (p.x < 0 || p.y < 0 || std::uint64_t(p.x) + (r.right - r.left) > dst->width ||
            std::uint64_t(p.y) + (r.bottom - r.top) > dst->height)
            return D3DERR_INVALIDCALL;
        if (blocks && (r.left % 4 || r.top % 4 || p.x % 4 || p.y % 4 ||
                       (r.right % 4 && UINT(r.right) != src->width) ||
                       (r.bottom % 4 && UINT(r.bottom) != src->height)))
            return D3DERR_INVALIDCALL;
    }
    finishDrawing();
    dst->decodedValid = false;
    for (UINT i = 0; i < n; ++i)
    {
        const RECT& r = rects[i];
        const POINT p = destPoints ? destPoints[i] : POINT{r.left, r.top};
        if (blocks)
        {
            const UINT rows = (r.bottom - r.top + 3) / 4;
            const std::size_t bytes = std::size_t((r.right - r.left + 3) / 4) * info.blockBytes;
            for (UINT y = 0; y < rows; ++y)
                std::memmove(dst->row(p.y / 4 + y) + std::size_t(p.x / 4) * info.blockBytes,
                             src->row(r.top / 4 + y) + std::size_t(r.left / 4) * info.blockBytes,
                             bytes);
        }
        else
        {
            const std::size_t bytes = std::size_t(r.right - r.left) * info.bytesPerPixel;
            for (LONG y = 0; y < r.bottom - r.top; ++y)
                std::memmove(dst->row(p.y + y) + std::size_t(p.x) * info.bytesPerPixel,
                             src->row(r.top + y) + std::size_t(r.left) * info.bytesPerPixel, bytes);
        }
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// State

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    const DWORD s = state;
    const bool valid = s == D3DTS_VIEW || s == D3DTS_PROJECTION ||
                       (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7) ||
                       (s >= D3DTS_WORLD && s < kTransformCount);
    if (matrix == nullptr || !valid) return D3DERR_INVALIDCALL;
    state_.transform[s] = *matrix;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
    if (!knownRenderState(state) &&
        strictViolation("SetRenderState of unknown state " + std::to_string(state)))
        return D3DERR_INVALIDCALL;
    state_.renderState[state] = value;
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kStageCount || type >= kStageStateCount) return D3DERR_INVALIDCALL;
    if (!knownStageState(type) &&
        strictViolation("SetTextureStageState of unknown state " + std::to_string(type)))
        return D3DERR_INVALIDCALL;
    state_.stageState[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    if (stage >= kStageCount) return D3DERR_INVALIDCALL;
    Texture* t = nullptr;
    if (texture != nullptr)
    {
        t = dynamic_cast<Texture*>(texture);
        if (t == nullptr || t->device() != this) return D3DERR_INVALIDCALL;
    }
    rebind<Texture>(state_.texture[stage], t);
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* material)
{
    if (material == nullptr) return D3DERR_INVALIDCALL;
    state_.material = *material;
    return D3D_OK;
}

namespace
{
LightSlot defaultLight()
{
    LightSlot slot;
    slot.light.Type = D3DLIGHT_DIRECTIONAL;
    slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    slot.light.Direction = {0.0f, 0.0f, 1.0f};
    return slot;
}
} // namespace

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light)
{
    if (light == nullptr || index >= kMaxLights || light->Type < D3DLIGHT_POINT ||
        light->Type > D3DLIGHT_DIRECTIONAL || light->Range < 0.0f)
        return D3DERR_INVALIDCALL;
    if (index >= state_.lights.size()) state_.lights.resize(index + 1, defaultLight());
    state_.lights[index].light = *light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kMaxLights) return D3DERR_INVALIDCALL;
    // Enabling a light that was never set enables the default light.
    if (index >= state_.lights.size()) state_.lights.resize(index + 1, defaultLight());
    state_.lights[index].enabled = enable != FALSE;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle)
{
    // Odd values are vertex-shader handles, and none exist.
    constexpr DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE |
                            D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_UBYTE4 |
                            0xffff0000u;
    if ((handle & D3DFVF_RESERVED0) || (handle & ~known) ||
        ((handle & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8)
        return D3DERR_INVALIDCALL;
    state_.fvf = handle;
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, DWORD* handle)
{
    if (function == nullptr || handle == nullptr) return D3DERR_INVALIDCALL;
    const DWORD version = function[0];
    if ((version & 0xffff0000u) != 0xffff0000u || caps().PixelShaderVersion == 0 ||
        (version & 0xffff) > (caps().PixelShaderVersion & 0xffff))
        return D3DERR_INVALIDCALL;
    constexpr std::size_t kMaxTokens = 4096;
    std::size_t length = 1;
    while (length < kMaxTokens && function[length] != D3DPS_END())
        ++length;
    if (length == kMaxTokens) return D3DERR_INVALIDCALL;
    std::vector<DWORD> tokens(function, function + length + 1);
    auto& shaders = state_.pixelShaders;
    auto freeSlot = std::find_if(shaders.begin(), shaders.end(),
                                 [](const std::vector<DWORD>& s) { return s.empty(); });
    if (freeSlot == shaders.end()) freeSlot = shaders.insert(shaders.end(), std::vector<DWORD>{});
    *freeSlot = std::move(tokens);
    *handle = static_cast<DWORD>(freeSlot - shaders.begin()) + 1;
    return D3D_OK;
}

HRESULT Device::SetPixelShader(DWORD handle)
{
    if (handle != 0 &&
        (handle > state_.pixelShaders.size() || state_.pixelShaders[handle - 1].empty()))
        return D3DERR_INVALIDCALL;
    state_.pixelShader = handle;
    return D3D_OK;
}

HRESULT Device::DeletePixelShader(DWORD handle)
{
    if (handle == 0 || handle > state_.pixelShaders.size() ||
        state_.pixelShaders[handle - 1].empty())
        return D3DERR_INVALIDCALL;
    state_.pixelShaders[handle - 1].clear();
    if (state_.pixelShader == handle) state_.pixelShader = 0;
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count)
{
    if (data == nullptr || reg >= kPixelShaderConstantCount ||
        count > kPixelShaderConstantCount - reg)
        return D3DERR_INVALIDCALL;
    std::memcpy(&state_.pixelShaderConstant[reg], data, std::size_t(count) * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries)
{
    constexpr UINT kMaxPalettes = 65536;
    if (entries == nullptr || paletteNumber >= kMaxPalettes) return D3DERR_INVALIDCALL;
    if (paletteNumber >= state_.palettes.size()) state_.palettes.resize(paletteNumber + 1);
    std::copy(entries, entries + 256, state_.palettes[paletteNumber].begin());
    return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT paletteNumber)
{
    if (paletteNumber >= 65536) return D3DERR_INVALIDCALL;
    state_.currentPalette = paletteNumber;
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes)
{
    if (passes == nullptr) return D3DERR_INVALIDCALL;
    const D3DCAPS8& c = caps();
    for (DWORD stage = 0; stage < kStageCount; ++stage)
    {
        const DWORD colourOp = state_.stageState[stage][D3DTSS_COLOROP];
        if (colourOp == D3DTOP_DISABLE) break;
        if (stage >= c.MaxTextureBlendStages) return D3DERR_TOOMANYOPERATIONS;
        if (colourOp < D3DTOP_DISABLE || colourOp > D3DTOP_LERP ||
            !(c.TextureOpCaps & (1u << (colourOp - 1))))
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        const DWORD alphaOp = state_.stageState[stage][D3DTSS_ALPHAOP];
        if (alphaOp < D3DTOP_DISABLE || alphaOp > D3DTOP_LERP ||
            !(c.TextureOpCaps & (1u << (alphaOp - 1))))
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
    }
    *passes = 1;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Streams and drawing

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    if (stream >= caps().MaxStreams) return D3DERR_INVALIDCALL;
    VertexBuffer* vb = nullptr;
    if (buffer != nullptr)
    {
        vb = dynamic_cast<VertexBuffer*>(buffer);
        if (vb == nullptr || vb->device() != this) return D3DERR_INVALIDCALL;
    }
    rebind<VertexBuffer>(state_.stream, vb);
    state_.streamStride = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex)
{
    IndexBuffer* ib = nullptr;
    if (buffer != nullptr)
    {
        ib = dynamic_cast<IndexBuffer*>(buffer);
        if (ib == nullptr || ib->device() != this) return D3DERR_INVALIDCALL;
    }
    rebind<IndexBuffer>(state_.indices, ib);
    state_.baseVertexIndex = baseVertexIndex;
    return D3D_OK;
}

HRESULT Device::validateDraw(const char* name, D3DPRIMITIVETYPE type, UINT primitiveCount)
{
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
    if (primitiveCount > caps().MaxPrimitiveCount) return D3DERR_INVALIDCALL;
    if (!state_.inScene && strictViolation(std::string(name) + " outside a scene"))
        return D3DERR_INVALIDCALL;
    if (state_.renderState[D3DRS_STENCILENABLE] &&
        strictViolation(std::string(name) + " with the stencil test on"))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    HRESULT result = validateDraw("DrawPrimitive", type, primitiveCount);
    if (FAILED(result)) return result;
    if (state_.stream == nullptr || state_.streamStride == 0) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    const std::vector<BYTE>& bytes = state_.stream->storage.bytes;
    const UINT vertices = verticesOf(type, primitiveCount);
    if ((std::uint64_t(startVertex) + vertices) * state_.streamStride > bytes.size())
        return D3DERR_INVALIDCALL;
    DrawCall call;
    call.type = type;
    call.primitiveCount = primitiveCount;
    call.vertexCount = vertices;
    call.vertices = bytes.data();
    call.vertexBytes = bytes.size();
    call.vertexSource = &state_.stream->storage;
    call.stride = state_.streamStride;
    call.startVertex = startVertex;
    return rasterise(*this, call);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                     UINT startIndex, UINT primitiveCount)
{
    HRESULT result = validateDraw("DrawIndexedPrimitive", type, primitiveCount);
    if (FAILED(result)) return result;
    if (state_.stream == nullptr || state_.streamStride == 0 || state_.indices == nullptr)
        return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    const IndexBuffer& ib = *state_.indices;
    const UINT indexSize = ib.format == D3DFMT_INDEX32 ? 4 : 2;
    const UINT indices = verticesOf(type, primitiveCount);
    if ((std::uint64_t(startIndex) + indices) * indexSize > ib.storage.bytes.size())
        return D3DERR_INVALIDCALL;
    const std::vector<BYTE>& bytes = state_.stream->storage.bytes;
    DrawCall call;
    call.type = type;
    call.primitiveCount = primitiveCount;
    call.vertexCount = indices;
    call.vertices = bytes.data();
    call.vertexBytes = bytes.size();
    call.stride = state_.streamStride;
    call.vertexSource = &state_.stream->storage;
    call.indices = ib.storage.bytes.data() + std::size_t(startIndex) * indexSize;
    call.indexSource = &ib.storage;
    call.indexSize = indexSize;
    call.baseVertex = state_.baseVertexIndex;
    call.minIndex = minIndex;
    call.numVertices = numVertices;
    return rasterise(*this, call);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                UINT stride)
{
    HRESULT result = validateDraw("DrawPrimitiveUP", type, primitiveCount);
    if (FAILED(result)) return result;
    if (vertices == nullptr || stride == 0) return D3DERR_INVALIDCALL;
    // Drawing from user memory leaves stream 0 unset.
    rebind<VertexBuffer>(state_.stream, nullptr);
    state_.streamStride = 0;
    if (primitiveCount == 0) return D3D_OK;
    DrawCall call;
    call.type = type;
    call.primitiveCount = primitiveCount;
    call.vertexCount = verticesOf(type, primitiveCount);
    call.vertices = static_cast<const BYTE*>(vertices);
    call.vertexBytes = std::size_t(call.vertexCount) * stride;
    call.stride = stride;
    return rasterise(*this, call);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indices,
                                       D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    HRESULT result = validateDraw("DrawIndexedPrimitiveUP", type, primitiveCount);
    if (FAILED(result)) return result;
    if (vertices == nullptr || indices == nullptr || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    // Drawing from user memory leaves stream 0 and the indices unset.
    rebind<VertexBuffer>(state_.stream, nullptr);
    state_.streamStride = 0;
    rebind<IndexBuffer>(state_.indices, nullptr);
    state_.baseVertexIndex = 0;
    if (primitiveCount == 0) return D3D_OK;
    DrawCall call;
    call.type = type;
    call.primitiveCount = primitiveCount;
    call.vertexCount = verticesOf(type, primitiveCount);
    call.vertices = static_cast<const BYTE*>(vertices);
    // Only the vertices the caller names exist.
    call.vertexBytes = (std::size_t(minIndex) + numVertices) * stride;
    call.stride = stride;
    call.indices = static_cast<const BYTE*>(indices);
    call.indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    call.minIndex = minIndex;
    call.numVertices = numVertices;
    return rasterise(*this, call);
}

} // namespace d3d8
