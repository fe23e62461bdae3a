/*
 * Runs the life of the Direct3D 8 device behind one request function, RwD3D8System, which passes
 * each request to a helper. Open creates the Direct3D object and picks an adapter, the mode and
 * adapter requests then fill the current mode, start creates the device from it and opens the
 * parts, and the finalize request switches the processor state. Stop undoes the last two steps and
 * close releases the Direct3D object. All of them share RwD3D8Device, where a null d3d, device or
 * videoModes pointer marks a step that has not been done, and RwD3D8Parts supplies optional hooks
 * that are skipped when null.
 */
#include "engine/d3d8/rwd3d8device.h"

#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8camera.h"
#include "engine/d3d8/rwd3d8cpu.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8im3d.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "platform/win32/winuser.h"

#include <cstring>

RwD3D8DeviceState RwD3D8Device = {};
RwInt32 RwD3D8RasterExtOffset = -1;
RwD3D8DriverParts RwD3D8Parts = {};

namespace
{
constexpr RwUInt32 hintModeList = 0x1040411;
constexpr RwUInt32 behaviourSoftware = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
constexpr RwUInt32 behaviourHardware = D3DCREATE_HARDWARE_VERTEXPROCESSING;

// HRESULT failures are negative, so success codes other than D3D_OK pass as well.
// depthFormatPasses is stricter and compares with D3D_OK itself.
bool succeeded(HRESULT result)
{
    return result >= 0;
}

// Whether the after-start request switched the processor, so that stop puts
// back only what was changed (a start that fails after the device was made is
// stopped without it).
bool processorSwitched = false;

// Uses the depth lookup as a membership test: the formats it knows give 16 or 32, and any other
// gives 0 and so gets no windowed entry in the mode list.
bool windowedFormat(D3DFORMAT format)
{
    return _rwD3D8FormatDepth(format) != 0;
}

RwInt32 rasterFormatOf(D3DFORMAT format)
{
    switch (format)
    {
        case D3DFMT_A8R8G8B8:
            return rwRASTERFORMAT8888;
        case D3DFMT_X8R8G8B8:
            return rwRASTERFORMAT888;
        case D3DFMT_R5G6B5:
            return rwRASTERFORMAT565;
        case D3DFMT_X1R5G5B5:
            return rwRASTERFORMAT555;
        case D3DFMT_A1R5G5B5:
            return rwRASTERFORMAT1555;
        default:
            return 0;
    }
}

// The null pointer matters as much as the free: it is what makes the next mode count or mode info
// request build the list again.
void freeModeList()
{
    if (RwD3D8Device.videoModes != nullptr) RwFree(RwD3D8Device.videoModes);
    RwD3D8Device.videoModes = nullptr;
    RwD3D8Device.numVideoModes = 0;
}

// Copies only the four values a display mode carries. Depth, flags and the mode index are left as
// they were, and open sets those itself afterwards.
void setCurrentModeFromDisplay(const D3DDISPLAYMODE& display)
{
    RwD3D8CurrentMode& m = RwD3D8Device.currentMode;
    m.width = display.Width;
    m.height = display.Height;
    m.refreshRate = display.RefreshRate;
    m.format = display.Format;
}

// Asks two separate questions: whether the adapter can make a depth surface of this format under
// the display format, and whether that surface can be paired with a render target of modeFormat. A
// format is usable only when both hold.
bool depthFormatPasses(D3DFORMAT display, D3DFORMAT modeFormat, D3DFORMAT depth)
{
    IDirect3D8* d3d = RwD3D8Device.d3d;
    const RwD3D8DeviceState& d = RwD3D8Device;
    return d3d->CheckDeviceFormat(d.adapter, d.deviceType, display, D3DUSAGE_DEPTHSTENCIL,
                                  D3DRTYPE_SURFACE, depth) == D3D_OK &&
           d3d->CheckDepthStencilMatch(d.adapter, d.deviceType, display, modeFormat, depth) ==
               D3D_OK;
}

// Releases whatever start made, last made first, and the device.
void teardown()
{
    // Also runs after a start that failed halfway, so the device is tested for null before use and
    // the optional close hooks before being called.
    IDirect3DDevice8* device = RwD3D8Device.device;
    RwD3D8Device.started = 0;
    _rwD3D8CacheClose();
    if (device != nullptr)
    {
        // The device holds references to whatever is bound to it. Unbinding the eight texture
        // stages, stream 0 and the indices first lets the releases below really free those
        // resources.
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        device->SetStreamSource(0, nullptr, 0);
        device->SetIndices(nullptr, 0);
    }
    if (RwD3D8Parts.rasterClose != nullptr) RwD3D8Parts.rasterClose();
    RwD3D8RasterClose();
    RwD3D8DynamicVertexBuffersRelease();
    if (RwD3D8Parts.im2DClose != nullptr) RwD3D8Parts.im2DClose();
    RwD3D8PixelShadersDestroyAll();
    RwD3D8VertexBuffersDestroyAll();
    if (device != nullptr) device->Release();
    RwD3D8Device.device = nullptr;
    // These two are only cleared, not released, because start gave back its references as soon as
    // it had the pointers.
    RwD3D8Device.backBuffer = nullptr;
    RwD3D8Device.depthStencil = nullptr;
}

RwBool open(void* in)
{
    if (in == nullptr) return 0;
    RwD3D8DeviceState& d = RwD3D8Device;
    // The argument points at storage that holds the window handle, so the handle is copied out of
    // it rather than cast from the pointer.
    std::memcpy(&d.window, in, sizeof(HWND));
    d.d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (d.d3d == nullptr) return 0;
    d.adapter = 0;
    d.deviceType = D3DDEVTYPE_HAL;
    const UINT adapters = d.d3d->GetAdapterCount();
    bool found = false;
    // Takes the first adapter that reports hardware capabilities. If adapter 0 fails and adapter 1
    // answers, the loop ends with adapter 1 selected and its capabilities in d.caps, where the
    // mode list later reads them.
    for (UINT a = 0; a < adapters && !found; ++a)
    {
        if (succeeded(d.d3d->GetDeviceCaps(a, D3DDEVTYPE_HAL, &d.caps)))
        {
            d.adapter = a;
            found = true;
        }
    }
    if (!found)
    {
        d.d3d->Release();
        // Must be null again, since start, the adapter requests and the mode list builder take a
        // non-null pointer to mean that open succeeded.
        d.d3d = nullptr;
        return 0;
    }
    d.adapterModeCount = d.d3d->GetAdapterModeCount(d.adapter);
    D3DDISPLAYMODE display = {};
    d.d3d->GetAdapterDisplayMode(d.adapter, &display);
    setCurrentModeFromDisplay(display);
    d.currentMode.depth = _rwD3D8FormatDepth(display.Format);
    d.currentMode.flags = 0;
    d.currentModeIndex = 0;
    _rwD3D8CPUDetect();
    return 1;
}

// Frees the mode list here too, because mode requests can build one without a start and stop ever
// happening. The device itself is not released here, so stop has to come first.
RwBool close()
{
    freeModeList();
    if (RwD3D8Device.d3d != nullptr) RwD3D8Device.d3d->Release();
    RwD3D8Device.d3d = nullptr;
    return 1;
}

RwBool start()
{
    RwD3D8DeviceState& d = RwD3D8Device;
    // Needs a successful open, and refuses a second start until stop has cleared the device
    // pointer.
    if (d.d3d == nullptr || d.device != nullptr) return 0;
    D3DDISPLAYMODE display = {};
    d.d3d->GetAdapterDisplayMode(d.adapter, &display);

    // RwD3D8SetPresentParameters does not fill every field; for a window it leaves the
    // presentation interval alone, so this zeroing is what gives it the default interval, 0.
    std::memset(&d.presentParameters, 0, sizeof(d.presentParameters));
    const RwD3D8VideoMode mode = {d.currentMode.width, d.currentMode.height,
                                  d.currentMode.refreshRate, d.currentMode.format,
                                  d.currentMode.flags};
    RwD3D8SetPresentParameters(&mode, d.currentMode.flags, display.Format);
    d.presentParameters.hDeviceWindow = d.window;
    d.presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    d.presentParameters.Flags = 0;

    d.d3d->GetDeviceCaps(d.adapter, d.deviceType, &d.caps);
    // Vertices are processed in software unless the adapter transforms and lights in hardware. The
    // pure device flag is added only in the hardware case, because Direct3D accepts it only
    // together with hardware vertex processing.
    DWORD behaviour = behaviourSoftware;
    if (d.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
    {
        behaviour = behaviourHardware;
        if (d.caps.DevCaps & D3DDEVCAPS_PUREDEVICE) behaviour |= D3DCREATE_PUREDEVICE;
    }
    IDirect3DDevice8* device = nullptr;
    if (!succeeded(d.d3d->CreateDevice(d.adapter, d.deviceType, d.window, behaviour,
                                       &d.presentParameters, &device)) ||
        device == nullptr)
    {
        d.started = 0;
        return 0;
    }
    d.device = device;

    RECT client = {};
    if (d.window != nullptr && GetClientRect(d.window, &client))
    {
        // A client rectangle has its left and top at 0, so right and bottom are the width and
        // height. They replace the size of the chosen mode with what the window really shows.
        d.currentMode.width = static_cast<RwUInt32>(client.right);
        d.currentMode.height = static_cast<RwUInt32>(client.bottom);
    }
    IDirect3DSurface8* surface = nullptr;
    if (succeeded(device->GetRenderTarget(&surface)) && surface != nullptr)
    {
        // GetRenderTarget adds a reference, which is dropped at once. The stored pointer is
        // therefore borrowed: it relies on the device keeping the surface alive and must not be
        // released again. The depth surface below is handled the same way.
        d.backBuffer = surface;
        surface->Release();
    }
    surface = nullptr;
    if (succeeded(device->GetDepthStencilSurface(&surface)) && surface != nullptr)
    {
        d.depthStencil = surface;
        surface->Release();
    }

    _rwD3D8CacheReset();
    // From this point a device exists, so each failure goes through teardown. That also nulls
    // d.device, without which a later start would be refused.
    if (!RwD3D8RasterOpen())
    {
        teardown();
        return 0;
    }
    // Every part below must exist for the device to render: when one cannot
    // be made, start fails and gives back what it made.
    if (RwD3D8Parts.rasterOpen != nullptr && !RwD3D8Parts.rasterOpen())
    {
        teardown();
        return 0;
    }
    if (RwD3D8Parts.im2DOpen != nullptr && !RwD3D8Parts.im2DOpen())
    {
        teardown();
        return 0;
    }
    RwD3D8InitRenderStates();
    if (!_rwD3D8VertexBufferPoolOpen() || !RwD3D8DynamicVertexBuffersCreate())
    {
        teardown();
        return 0;
    }
    // Set only when everything above has succeeded. While it is set, selectMode and selectAdapter
    // refuse to change anything.
    d.started = 1;
    return 1;
}

RwBool stop()
{
    RwD3D8Device.started = 0;
    // The selected mode does not depend on the list, because selectMode copied its fields into
    // currentMode.
    freeModeList();
    if (processorSwitched)
    {
        RwFpuRestoreControlWord();
        _rwD3D8CPUFlushToZeroEnd();
        processorSwitched = false;
    }
    teardown();
    return 1;
}

RwBool finalizeStart()
{
    // A repeated request does not switch the processor twice, so the single restore in stop
    // matches it. The matrix and vector functions below are set on every call.
    if (!processorSwitched)
    {
        RwFpuSetSinglePrecision();
        _rwD3D8CPUFlushToZeroBegin();
        processorSwitched = true;
    }
    RwMatrixSetMultiplyFunction(RwMatrixMultiplyX87);
    RwV3dSetTransformFunctions(nullptr, RwV3dTransformPointsX87, nullptr, RwV3dTransformVectorsX87);
    return 1;
}

RwBool selectAdapter(RwInt32 index)
{
    RwD3D8DeviceState& d = RwD3D8Device;
    // Only an adapter that exists, and only while no device runs on the
    // current one.
    if (d.d3d == nullptr || d.started || index < 0 ||
        static_cast<UINT>(index) >= d.d3d->GetAdapterCount())
        return 0;
    D3DDISPLAYMODE display = {};
    // The display mode goes into a local first, so an adapter that cannot report one leaves the
    // current selection untouched.
    if (!succeeded(d.d3d->GetAdapterDisplayMode(static_cast<UINT>(index), &display))) return 0;
    d.adapter = static_cast<RwUInt32>(index);
    d.adapterModeCount = d.d3d->GetAdapterModeCount(d.adapter);
    setCurrentModeFromDisplay(display);
    // The old entries described the previous adapter's modes, so indices obtained before this call
    // no longer apply.
    RwD3D8BuildVideoModeList();
    return 1;
}

// Unlike queryMode this does not build the list, so a mode count or info request, or an adapter
// change, has to come first. The index counts entries of that list.
RwBool selectMode(RwInt32 index)
{
    RwD3D8DeviceState& d = RwD3D8Device;
    if (d.started || index < 0 || index >= d.numVideoModes || d.videoModes == nullptr) return 0;
    const RwD3D8VideoMode& m = d.videoModes[index];
    d.currentMode.width = m.width;
    d.currentMode.height = m.height;
    d.currentMode.refreshRate = m.refreshRate;
    d.currentMode.format = m.format;
    d.currentMode.flags = m.flags;
    d.currentMode.depth = _rwD3D8FormatDepth(m.format);
    d.currentModeIndex = index;
    return 1;
}

// Builds the list on first use, then translates one entry. Depth and raster format are both
// derived from the Direct3D format: X8R8G8B8 gives depth 32 and rwRASTERFORMAT888.
RwBool queryMode(RwVideoModeInfo* info, RwInt32 index)
{
    RwD3D8DeviceState& d = RwD3D8Device;
    if (d.videoModes == nullptr) RwD3D8BuildVideoModeList();
    if (info == nullptr || index < 0 || index >= d.numVideoModes) return 0;
    const RwD3D8VideoMode& m = d.videoModes[index];
    info->width = static_cast<RwInt32>(m.width);
    info->height = static_cast<RwInt32>(m.height);
    info->depth = static_cast<RwInt32>(_rwD3D8FormatDepth(m.format));
    info->flags = m.flags;
    info->refRate = static_cast<RwInt32>(m.refreshRate);
    info->format = rasterFormatOf(m.format);
    return 1;
}

// Filled by position, so the order must follow the declaration of RwDevice. The register request
// copies this record out, while RwD3D8GetDeviceRecord returns the address of this one.
RwDevice deviceRecord = {
    1.0f,
    RwD3D8System,
    0.0f,
    1.0f,
    RwD3D8SetEngineRenderState,
    RwD3D8GetEngineRenderState,
    RwD3D8Im2DRenderLine,
    RwD3D8Im2DRenderTriangle,
    RwD3D8Im2DRenderPrimitive,
    RwD3D8Im2DRenderIndexedPrimitive,
    {nullptr, nullptr, nullptr, nullptr},
};

RwBool attachPlugins()
{
    if (!RwD3D8RasterPluginAttach()) return 0;
    _rwD3D8ImmediateModeAttach();
    return RwD3D8Parts.rasterPluginAttach != nullptr ? RwD3D8Parts.rasterPluginAttach() : 1;
}
} // namespace

const RwDriverEntry RwD3D8DriverEntry = {RwD3D8GetDeviceRecord, attachPlugins};

// Counts all bits of a pixel, including alpha and unused ones, so X8R8G8B8 gives 32 and X1R5G5B5
// gives 16. Zero means the format is not one of those handled here.
RwUInt32 _rwD3D8FormatDepth(D3DFORMAT format)
{
    switch (format)
    {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            return 16;
        default:
            return 0;
    }
}

RwDevice* RwD3D8GetDeviceRecord()
{
    return &deviceRecord;
}

RwBool RwD3D8NullStandardFunction(void*, void*, RwInt32)
{
    return 0;
}

// Image and raster conversion (rwd3d8convert.h).
void _rwD3D8ConvertFillStandardFunctions(RwStandardFunc* table);
// Native textures (rwd3d8nativetexture.h) and raster render and clear
// (rwd3d8rasterrender.h).
void _rwD3D8NativeTextureFillStandardFunctions(RwStandardFunc* table);
void _rwD3D8RasterRenderFillStandardFunctions(RwStandardFunc* table);

RwBool RwD3D8GetStandardFunctions(void* out, void*, RwInt32 count)
{
    auto* table = static_cast<RwStandardFunc*>(out);
    // Every slot gets a callable function that returns 0 first, so a slot that nobody fills below
    // reports failure instead of being a wild pointer.
    for (RwInt32 i = 0; i < count; ++i)
        table[i] = RwD3D8NullStandardFunction;
    // The fill functions are not told the table's size, so they run only when it has room for the
    // whole standard set. A shorter table keeps just the null functions.
    if (count >= rwSTDFUNCNUMOFSTANDARD)
    {
        _rwD3D8RasterFillStandardFunctions(table);
        _rwD3D8CameraFillStandardFunctions(table);
        _rwD3D8ConvertFillStandardFunctions(table);
        _rwD3D8NativeTextureFillStandardFunctions(table);
        _rwD3D8RasterRenderFillStandardFunctions(table);
    }
    // Comes last, so that the hook can replace entries stored by the calls above.
    if (count >= rwSTDFUNCNUMOFSTANDARD && RwD3D8Parts.standardFunctions != nullptr)
        RwD3D8Parts.standardFunctions(table);
    return 1;
}

void RwD3D8BuildVideoModeList()
{
    RwD3D8DeviceState& d = RwD3D8Device;
    if (d.d3d == nullptr) return;
    // One more than the adapter's mode count leaves room for the desktop entry at index 0 even
    // when no mode is a duplicate.
    const std::size_t capacity = std::size_t{d.adapterModeCount} + 1;
    auto* list = static_cast<RwD3D8VideoMode*>(
        d.videoModes == nullptr
            ? RwMalloc(capacity * sizeof(RwD3D8VideoMode), hintModeList)
            : RwRealloc(d.videoModes, capacity * sizeof(RwD3D8VideoMode), hintModeList));
    if (list == nullptr)
    {
        // The old list, if any, is still valid; without one there are no modes.
        if (d.videoModes == nullptr) d.numVideoModes = 0;
        return;
    }
    d.videoModes = list;

    D3DDISPLAYMODE display = {};
    d.d3d->GetAdapterDisplayMode(d.adapter, &display);
    list[0] = {display.Width, display.Height, display.RefreshRate, display.Format, 0};
    // The desktop entry is kept only if count becomes 1, which takes a known format and an adapter
    // that can render in a window. Otherwise the first enumerated mode is written over it.
    RwInt32 count = 0;
    if (windowedFormat(display.Format) && (d.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) != 0)
        count = 1;

    for (RwUInt32 i = 0; i < d.adapterModeCount; ++i)
    {
        D3DDISPLAYMODE mode = {};
        if (!succeeded(d.d3d->EnumAdapterModes(d.adapter, i, &mode))) continue;
        // Each mode is written to the first free slot before it is compared, and a duplicate
        // leaves count alone so that the next mode overwrites it. With a desktop entry and the
        // modes 640x480 at 60, 640x480 at 75 and 800x600 at 60 in one format, entry 1 becomes
        // 640x480 at 75, entry 2 is 800x600 and count ends at 3.
        RwD3D8VideoMode& entry = list[count];
        entry = {mode.Width, mode.Height, mode.RefreshRate, mode.Format, 0};
        bool duplicate = false;
        // Entry 0 never takes part, so the desktop size is listed again as
        // a full-screen mode.
        for (RwInt32 j = 1; j < count; ++j)
        {
            RwD3D8VideoMode& other = list[j];
            if (other.width == entry.width && other.height == entry.height &&
                other.format == entry.format)
            {
                if (entry.refreshRate > other.refreshRate) other.refreshRate = entry.refreshRate;
                duplicate = true;
                break;
            }
        }
        if (!duplicate)
        {
            entry.flags = rwVIDEOMODEFULLSCREEN;
            ++count;
        }
    }
    // Gives back the slots that duplicates or failed queries left over. If the reallocation fails,
    // the larger block stays in use, and an empty list is never resized to zero bytes.
    if (static_cast<std::size_t>(count) < capacity && count > 0)
    {
        if (auto* shrunk = static_cast<RwD3D8VideoMode*>(
                RwRealloc(list, count * sizeof(RwD3D8VideoMode), hintModeList)))
            d.videoModes = shrunk;
    }
    d.numVideoModes = count;
}

void RwD3D8SetPresentParameters(const RwD3D8VideoMode* mode, RwUInt32 modeFlags,
                                D3DFORMAT displayFormat)
{
    RwD3D8DeviceState& d = RwD3D8Device;
    D3DPRESENT_PARAMETERS& p = d.presentParameters;
    if (modeFlags & rwVIDEOMODEFULLSCREEN)
    {
        p.Windowed = FALSE;
        p.BackBufferFormat = mode->format;
        p.BackBufferCount = 1;
        p.FullScreen_RefreshRateInHz = mode->refreshRate;
        p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        p.BackBufferWidth = mode->width;
        p.BackBufferHeight = mode->height;
        p.SwapEffect = D3DSWAPEFFECT_FLIP;
    }
    else
    {
        p.Windowed = TRUE;
        // A windowed back buffer takes the desktop's format, whatever format the mode entry names.
        p.BackBufferFormat = displayFormat;
        p.BackBufferCount = 1;
        p.FullScreen_RefreshRateInHz = 0;
        RECT outer = {};
        const bool haveRect = d.window != nullptr && GetWindowRect(d.window, &outer);
        // A size of 0 tells Direct3D to use the window's client area. Only a window with no extent
        // in a direction asks for 1 there: one that is 0 wide and 480 high gives width 1 and
        // height 0.
        p.BackBufferWidth = haveRect && outer.right - outer.left == 0 ? 1 : 0;
        p.BackBufferHeight = haveRect && outer.bottom - outer.top == 0 ? 1 : 0;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
    }
    p.EnableAutoDepthStencil = TRUE;

    // The depth buffer starts out as deep as the back buffer's pixels, and the tests below may
    // lower it from 32 to 16.
    d.zBufferDepth = static_cast<RwInt32>(_rwD3D8FormatDepth(p.BackBufferFormat));
    d.stencil = 0;
    p.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    if (d.zBufferDepth == 32)
    {
        struct Candidate
        {
            D3DFORMAT format;
            RwInt32 stencil;
        };
        // Tried in order, and the first that passes wins, so formats with stencil bits come before
        // those without. If D24S8 is refused but D24X4S4 passes, the latter is used and stencil is
        // 1.
        const Candidate candidates[] = {
            {D3DFMT_D24S8, 1}, {D3DFMT_D24X4S4, 1}, {D3DFMT_D32, 0}, {D3DFMT_D24X8, 0}};
        for (const Candidate& c : candidates)
        {
            if (depthFormatPasses(displayFormat, mode->format, c.format))
            {
                p.AutoDepthStencilFormat = c.format;
                d.stencil = c.stencil;
                break;
            }
        }
        // No 32-bit candidate passed. Lowering the depth here makes the following 16-bit test run,
        // so this must stay ahead of it.
        if (p.AutoDepthStencilFormat == D3DFMT_UNKNOWN) d.zBufferDepth = 16;
    }
    if (d.zBufferDepth == 16)
    {
        if (depthFormatPasses(displayFormat, mode->format, D3DFMT_D15S1))
        {
            p.AutoDepthStencilFormat = D3DFMT_D15S1;
            d.stencil = 1;
        }
        else
        {
            // The last resort, taken without asking the adapter, and it leaves no stencil.
            p.AutoDepthStencilFormat = D3DFMT_D16;
            d.stencil = 0;
        }
    }
}

// Returns nonzero when the request was carried out. What out points at depends on the request: an
// RwInt32 for counts and indices, an RwUInt16 for the id, a whole record for register and mode
// info, and a function table for the standards.
RwBool RwD3D8System(RwInt32 request, void* out, void* in, RwInt32 number)
{
    RwD3D8DeviceState& d = RwD3D8Device;
    switch (request)
    {
        case rwDEVICESYSTEMOPEN:
            return open(in);
        case rwDEVICESYSTEMCLOSE:
            return close();
        case rwDEVICESYSTEMSTART:
            return start();
        case rwDEVICESYSTEMSTOP:
            return stop();
        case rwDEVICESYSTEMREGISTER:
            if (out == nullptr) return 0;
            *static_cast<RwDevice*>(out) = deviceRecord;
            return 1;
        case rwDEVICESYSTEMGETNUMMODES:
            // Building the list here lets a caller ask for the count first and then use indices
            // below it with the mode info and use mode requests.
            if (d.videoModes == nullptr) RwD3D8BuildVideoModeList();
            *static_cast<RwInt32*>(out) = d.numVideoModes;
            return 1;
        case rwDEVICESYSTEMGETMODEINFO:
            return queryMode(static_cast<RwVideoModeInfo*>(out), number);
        case rwDEVICESYSTEMUSEMODE:
            return selectMode(number);
        case rwDEVICESYSTEMGETMODE:
            *static_cast<RwInt32*>(out) = d.currentModeIndex;
            return 1;
        case rwDEVICESYSTEMSTANDARDS:
            return RwD3D8GetStandardFunctions(out, in, number);
        case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
            // Only the Direct3D object made by open can count adapters, so before open or after
            // close the request fails and out is not written.
            if (d.d3d == nullptr) return 0;
            *static_cast<RwInt32*>(out) = static_cast<RwInt32>(d.d3d->GetAdapterCount());
            return 1;
        case rwDEVICESYSTEMGETCURRENTSUBSYSTEM:
            *static_cast<RwInt32*>(out) = static_cast<RwInt32>(d.adapter);
            return 1;
        case rwDEVICESYSTEMSETSUBSYSTEM:
            return selectAdapter(number);
        case rwDEVICESYSTEMFINALIZESTART:
            return finalizeStart();
        case rwDEVICESYSTEMGETID:
            *static_cast<RwUInt16*>(out) = 1;
            return 1;
        default:
            // Request 18 (before stop) and anything else: the core's fall-back.
            return 0;
    }
}
