// The Direct3D 8 driver's device: the system function that opens, starts,
// stops and closes the one device, the adapter and video-mode list, present
// parameters with the depth-format choice, and the driver's device record.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwraster.h"
#include "platform/d3d8/d3d8.h"

// One entry of the video-mode list. The first four fields have the layout of
// D3DDISPLAYMODE, so that the adapter's mode queries write into an entry.
struct RwD3D8VideoMode
{
    UINT width;
    UINT height;
    UINT refreshRate; // Hz; 0 = the adapter's default
    D3DFORMAT format;
    RwUInt32 flags; // rwVIDEOMODEFULLSCREEN, or 0 for the windowed desktop (entry 0 only)
};
static_assert(sizeof(RwD3D8VideoMode) == 20, "a mode entry is five words");

constexpr RwUInt32 rwVIDEOMODEFULLSCREEN = rwVIDEOMODEEXCLUSIVE;

struct RwD3D8CurrentMode
{
    RwUInt32 width;
    RwUInt32 height;
    RwUInt32 refreshRate;
    D3DFORMAT format;
    RwUInt32 depth; // 32, 16 or 0, from the format
    RwUInt32 flags; // rwVIDEOMODEFULLSCREEN
};

// The driver's one device.
struct RwD3D8DeviceState
{
    HWND window;
    IDirect3D8* d3d;                 // from open to close
    IDirect3DDevice8* device;        // from start to stop
    IDirect3DSurface8* backBuffer;   // held without a reference: the device keeps it
    IDirect3DSurface8* depthStencil; // likewise
    RwUInt32 adapter;
    D3DDEVTYPE deviceType;
    D3DCAPS8 caps;
    RwUInt32 adapterModeCount;
    RwD3D8CurrentMode currentMode;
    RwD3D8VideoMode* videoModes; // built on first need, freed at stop and close
    RwInt32 numVideoModes;
    RwInt32 currentModeIndex;
    D3DPRESENT_PARAMETERS presentParameters; // filled at start, kept for every Reset
    RwInt32 zBufferDepth;                    // 32, 16 or 0
    RwInt32 stencil;                         // 1 when the depth format has stencil bits
    RwInt32 started;
};

extern RwD3D8DeviceState RwD3D8Device;

// The depth of a display or back-buffer format: 32, 16 or 0.
RwUInt32 _rwD3D8FormatDepth(D3DFORMAT format);

// The driver's part of every raster, registered as raster plugin data by the
// raster code of the driver. Stage binding reads it through the offset below,
// which stays negative while no raster code has registered it.
struct RwD3D8RasterPalette
{
    PALETTEENTRY entries[256];
    RwUInt32 paletteNumber;
};

struct RwD3D8RasterExtension
{
    void* resource; // IDirect3DTexture8 of texture rasters, depth surface of z rasters
    RwD3D8RasterPalette* palette;
    RwUInt8 hasAlpha;
    RwUInt8 cubeMap;
    RwUInt8 face;
    IDirect3DSurface8* lockedSurface;
    D3DLOCKED_RECT lockedRect;
    RwUInt32 lockedMipLevel;
    RwUInt32 compression;
};

extern RwInt32 RwD3D8RasterExtOffset;

inline RwD3D8RasterExtension* RwD3D8RasterGetExtension(RwRaster* raster)
{
    return reinterpret_cast<RwD3D8RasterExtension*>(reinterpret_cast<char*>(raster) +
                                                    RwD3D8RasterExtOffset);
}

// Parts of the driver that live with the device and are built separately:
// the raster code (plugin attach, open, close, standard functions) and the
// immediate-mode 2D buffers. A null slot is a part not linked in.
struct RwD3D8DriverParts
{
    RwBool (*rasterPluginAttach)();
    RwBool (*rasterOpen)();
    void (*rasterClose)();
    RwBool (*im2DOpen)();
    void (*im2DClose)();
    // Stores the part's standard functions in the table by slot.
    void (*standardFunctions)(RwStandardFunc* table);
};

extern RwD3D8DriverParts RwD3D8Parts;

// The entry the game hands to RwEngineSetDriver.
extern const RwDriverEntry RwD3D8DriverEntry;

RwDevice* RwD3D8GetDeviceRecord();
RwBool RwD3D8System(RwInt32 request, void* out, void* in, RwInt32 number);
RwBool RwD3D8NullStandardFunction(void* out, void* in, RwInt32 number);
RwBool RwD3D8GetStandardFunctions(void* out, void* in, RwInt32 count);
void RwD3D8BuildVideoModeList();
void RwD3D8SetPresentParameters(const RwD3D8VideoMode* mode, RwUInt32 modeFlags,
                                D3DFORMAT displayFormat);
