/*
 * Creates, locks, resizes and destroys the Direct3D 8 resources behind engine rasters, and carries
 * them across a device reset. Creation settles the pixel format first, then the device resource,
 * and puts rasters that a reset affects on one linked list. That list is shared by destruction and
 * by the release and restore pair, which must run before and after the reset in that order. Locks
 * keep their state in the raster and its extension until the matching unlock reads it back. The
 * engine reaches most of this through function pointers placed in its standard table.
 */
#include "engine/d3d8/rwd3d8raster.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "platform/win32/winuser.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr RwUInt32 hintPaletteRecords = 0x30411;
constexpr RwUInt32 hintPaletteStack = 0x1030411;
constexpr RwUInt32 hintListBlocks = 0x40411;
constexpr RwUInt32 hintListNode = 0x30411;
constexpr RwUInt32 paletteStackGrowth = 512;

// Indexed by the pixel format code shifted right by 8; each row holds the device format, the bits
// per pixel and whether the format has alpha. For example code 0x0500 selects row 5, A8R8G8B8 with
// 32 bits and alpha. Rows without a device format hold D3DFMT_UNKNOWN and depth 0.
const RwD3D8RasterFormatInfo formatTable[16] = {
    {D3DFMT_UNKNOWN, 0, 0},   {D3DFMT_A1R5G5B5, 16, 1}, {D3DFMT_R5G6B5, 16, 0},
    {D3DFMT_A4R4G4B4, 16, 1}, {D3DFMT_L8, 8, 0},        {D3DFMT_A8R8G8B8, 32, 1},
    {D3DFMT_X8R8G8B8, 32, 0}, {D3DFMT_UNKNOWN, 0, 0},   {D3DFMT_UNKNOWN, 0, 0},
    {D3DFMT_UNKNOWN, 0, 0},   {D3DFMT_X1R5G5B5, 16, 0}, {D3DFMT_UNKNOWN, 0, 0},
    {D3DFMT_UNKNOWN, 0, 0},   {D3DFMT_UNKNOWN, 0, 0},   {D3DFMT_UNKNOWN, 0, 0},
    {D3DFMT_UNKNOWN, 0, 0},
};
// Rows 0 to 10 are searched; row 10 is the last one with a device format, so a new format placed
// further down needs a larger bound.
constexpr RwInt32 searchedFormatCodes = 11;

// Rasters whose resources live in video memory (or whose palettes are device
// state), newest first.
struct VideoRasterNode
{
    // Not owned by the node: the raster has to be unlinked before its memory goes, or the reset
    // code would follow a dangling pointer.
    RwRaster* raster;
    VideoRasterNode* next;
};
RwFreeList* listNodes = nullptr;
VideoRasterNode* videoRasters = nullptr;

// Palette records and palette numbers.
RwFreeList* paletteRecords = nullptr;
// Lowest number not handed out so far. Numbers given back go on the stack below and are used up
// before this one grows.
RwUInt32 nextPaletteNumber = 0;
RwUInt16* freePaletteNumbers = nullptr;
RwUInt32 freePaletteCount = 0;
RwUInt32 freePaletteCapacity = 0;

// The device's own depth-stencil surface when the video rasters were last
// released: z buffers still holding it move to the device's new one.
IDirect3DSurface8* releasedDeviceDepth = nullptr;

// Failure codes of an HRESULT are negative, so zero and the positive success codes both pass.
bool succeeded(HRESULT result)
{
    return result >= 0;
}

IDirect3DDevice8* device()
{
    return RwD3D8Device.device;
}

RwD3D8RasterExtension* ext(RwRaster* raster)
{
    return RwD3D8RasterGetExtension(raster);
}

// The mask drops the palette and mipmap flags, so a full raster format may be passed as well as a
// bare code.
const RwD3D8RasterFormatInfo& row(RwInt32 format)
{
    return formatTable[(format & rwRASTERFORMATPIXELFORMATMASK) >> 8];
}

void driverError(const char* message)
{
    RwErrorRecord(rwCOREPLUGINID, RwErrorMakeCode(2, message));
}

RwRaster* topRaster(RwRaster* raster)
{
    // A top raster is its own parent. A null parent also ends the walk, which lets a raster
    // without a parent link count as its own top.
    while (raster->parent != raster && raster->parent != nullptr)
        raster = raster->parent;
    return raster;
}

RwInt32 rasterType(const RwRaster* raster)
{
    return raster->cType & rwRASTERTYPEMASK;
}
RwInt32 rasterFormat(const RwRaster* raster)
{
    // The raster stores its format without the low byte; shifting by 8 restores the values that
    // the format constants are compared with. A stored 0x05 becomes 0x0500.
    return RwInt32{raster->cFormat} << 8;
}

// Largest power of two not above the value. For 100 the bit doubles while it is at most 50, so it
// goes from 32 to 64 and stops; 64 itself stays 64. Zero and negative values come back unchanged.
RwInt32 roundDownPow2(RwInt32 value)
{
    if (value <= 0) return value;
    RwInt32 bit = 1;
    // Comparing with half the value instead of doubling the bit first keeps the shift from
    // overflowing for large values.
    while (bit <= value / 2)
        bit <<= 1;
    return bit;
}

D3DFORMAT displayFormat()
{
    return RwD3D8Device.currentMode.format;
}
RwInt32 displayDepth()
{
    return static_cast<RwInt32>(RwD3D8Device.currentMode.depth);
}

// Fails without a window or when the system call fails, and then leaves both outputs untouched, so
// callers set them beforehand or test the result.
bool clientSize(RwInt32* w, RwInt32* h)
{
    RECT rect = {};
    if (RwD3D8Device.window == nullptr || !GetClientRect(RwD3D8Device.window, &rect)) return false;
    *w = rect.right - rect.left;
    *h = rect.bottom - rect.top;
    return true;
}

// Video-memory list ---------------------------------------------------------------

void listAdd(RwRaster* raster)
{
    // The free list is made on demand here as well as in RwD3D8RasterOpen, so adding works
    // whichever comes first.
    if (listNodes == nullptr)
        listNodes = RwFreeListCreate(sizeof(VideoRasterNode), 127, 4, hintListBlocks);
    if (listNodes == nullptr) return;
    auto* node = static_cast<VideoRasterNode*>(RwFreeListAlloc(listNodes, hintListNode));
    if (node == nullptr) return;
    node->raster = raster;
    node->next = videoRasters;
    videoRasters = node;
}

void listRemove(RwRaster* raster)
{
    // Walks the links and not the nodes, so the head of the list is unlinked by the same
    // assignment as a node in the middle. A raster that is not listed is left alone without an
    // error.
    for (VideoRasterNode** link = &videoRasters; *link != nullptr; link = &(*link)->next)
    {
        if ((*link)->raster == raster)
        {
            VideoRasterNode* node = *link;
            *link = node->next;
            RwFreeListFree(listNodes, node);
            return;
        }
    }
}

// Palettes ---------------------------------------------------------------------------

RwUInt32 takePaletteNumber()
{
    // Numbers given back are reused last in, first out. With 0, 1 and 2 handed out and 1 returned,
    // the next calls yield 1 and then 3.
    if (freePaletteCount > 0) return freePaletteNumbers[--freePaletteCount];
    return nextPaletteNumber++;
}

void giveBackPaletteNumber(RwUInt32 number)
{
    // The stack starts without storage: the first number returned allocates 512 entries, and each
    // time it fills up another 512 are added.
    if (freePaletteCount == freePaletteCapacity)
    {
        const RwUInt32 capacity = freePaletteCapacity + paletteStackGrowth;
        void* grown =
            freePaletteNumbers == nullptr
                ? RwMalloc(capacity * sizeof(RwUInt16), hintPaletteStack)
                : RwRealloc(freePaletteNumbers, capacity * sizeof(RwUInt16), hintPaletteStack);
        // Without room the number is simply never reused.
        if (grown == nullptr) return;
        // Pointer and capacity change only after the allocation succeeded, so a failed growth
        // leaves the old stack usable.
        freePaletteNumbers = static_cast<RwUInt16*>(grown);
        freePaletteCapacity = capacity;
    }
    freePaletteNumbers[freePaletteCount++] = static_cast<RwUInt16>(number);
}

RwD3D8RasterPalette* takePaletteRecord()
{
    if (paletteRecords == nullptr)
        paletteRecords = RwFreeListCreate(sizeof(RwD3D8RasterPalette), 64, 4, hintPaletteRecords);
    if (paletteRecords == nullptr) return nullptr;
    auto* record =
        static_cast<RwD3D8RasterPalette*>(RwFreeListAlloc(paletteRecords, hintPaletteRecords));
    if (record == nullptr) return nullptr;
    // Free list memory may hold an earlier palette, so the entries are cleared before use.
    std::memset(record, 0, sizeof(*record));
    // Taken after the record is certain, so a failed allocation uses up no palette number.
    record->paletteNumber = takePaletteNumber();
    return record;
}

// Does nothing for a raster without a palette. The number is read from the record and so has to be
// given back before the record is freed; clearing the pointer keeps a second call harmless.
void freePaletteRecord(RwD3D8RasterExtension* e)
{
    if (e->palette == nullptr) return;
    giveBackPaletteNumber(e->palette->paletteNumber);
    RwFreeListFree(paletteRecords, e->palette);
    e->palette = nullptr;
}

// Resource creation -------------------------------------------------------------------

D3DFORMAT depthFormatFor(RwInt32 zBufferDepth)
{
    // Formats with stencil bits come first: 16 bits prefers D15S1 and falls back to D16 without
    // asking the device.
    if (zBufferDepth == 16)
        return RwD3D8CheckDepthStencilFormat(D3DFMT_D15S1) ? D3DFMT_D15S1 : D3DFMT_D16;
    if (zBufferDepth == 32)
    {
        // Tried in order of preference, stencil formats first. When the device accepts none of
        // them D24X8 is returned unchecked, and the surface creation decides.
        for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32})
            if (RwD3D8CheckDepthStencilFormat(f)) return f;
        return D3DFMT_D24X8;
    }
    return D3DFMT_UNKNOWN;
}

UINT levelsFor(const RwRaster* raster)
{
    // Zero levels asks Direct3D for the complete chain down to 1x1; a raster without the mipmap
    // flag gets its single level.
    return (rasterFormat(raster) & rwRASTERFORMATMIPMAP) ? 0 : 1;
}

// A camera texture that cannot be a render target: a plain default-pool
// texture in the display format, into which the back buffer is copied.
bool createDisplayFormatTexture(RwRaster* raster)
{
    IDirect3DTexture8* texture = nullptr;
    if (!succeeded(device()->CreateTexture(static_cast<UINT>(raster->width),
                                           static_cast<UINT>(raster->height), 1, 0, displayFormat(),
                                           D3DPOOL_DEFAULT, &texture)) ||
        texture == nullptr)
        return false;
    ext(raster)->resource = texture;
    // The raster takes on what was really made. This replaces the whole format byte, so a mipmap
    // flag in the request is dropped along with the requested format, in keeping with the single
    // level created above.
    raster->cFormat = static_cast<RwUInt8>(RwD3D8RasterFormatFromD3DFormat(displayFormat()) >> 8);
    raster->depth = displayDepth();
    return true;
}

HRESULT createRenderTargetTexture(RwRaster* raster, IDirect3DTexture8** texture)
{
    return device()->CreateTexture(
        static_cast<UINT>(raster->width), static_cast<UINT>(raster->height), levelsFor(raster),
        D3DUSAGE_RENDERTARGET, row(rasterFormat(raster)).format, D3DPOOL_DEFAULT, texture);
}

HRESULT createDepthSurface(RwRaster* raster, IDirect3DSurface8** surface)
{
    // The format follows the depth the device was set up with and not the raster's own fields, and
    // sides below 1 are raised to 1. The surface is not multisampled.
    return device()->CreateDepthStencilSurface(static_cast<UINT>(std::max(raster->width, 1)),
                                               static_cast<UINT>(std::max(raster->height, 1)),
                                               depthFormatFor(RwD3D8Device.zBufferDepth),
                                               D3DMULTISAMPLE_NONE, surface);
}

// Chooses the format and depth of a creation request; false refuses it.
bool chooseFormat(RwRaster* raster, RwInt32* formatFlags)
{
    // Works on a copy: the caller's flags change only when the request is accepted, although the
    // raster's depth may already be set on a refusal.
    RwInt32 F = *formatFlags;
    const RwInt32 code = F & rwRASTERFORMATPIXELFORMATMASK;
    const DWORD textureCaps = RwD3D8Device.caps.TextureCaps;
    switch (rasterType(raster))
    {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
            if (code == 0)
            {
                // No pixel format was asked for, so one is picked. A palettized raster takes 8888
                // when the device honours alpha in palettes and 888 otherwise; in both cases the
                // pixels are 8-bit indices.
                if (F & rwRASTERFORMATPAL8)
                {
                    if (!RwD3D8CheckTextureFormat(D3DFMT_P8)) return false;
                    F |= (textureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) ? rwRASTERFORMAT8888
                                                                      : rwRASTERFORMAT888;
                    raster->depth = 8;
                }
                else if (displayDepth() > 16 && RwD3D8CheckTextureFormat(D3DFMT_A8R8G8B8))
                {
                    F |= rwRASTERFORMAT8888;
                    raster->depth = 32;
                }
                else if (RwD3D8CheckTextureFormat(D3DFMT_A4R4G4B4))
                {
                    F |= rwRASTERFORMAT4444;
                    raster->depth = 16;
                }
                else
                {
                    F |= rwRASTERFORMAT1555;
                    raster->depth = 16;
                }
            }
            else if (F & rwRASTERFORMATPAL4)
            {
                RwErrorRecord(rwERRRASTERFORMAT);
                return false;
            }
            else if (F & rwRASTERFORMATPAL8)
            {
                // An explicit palettized request has to name the colour format of the palette
                // entries: 888 is accepted, 8888 only where the device supports palettes with
                // alpha.
                const bool paletteFormat =
                    code == rwRASTERFORMAT888 ||
                    (code == rwRASTERFORMAT8888 && (textureCaps & D3DPTEXTURECAPS_ALPHAPALETTE));
                if (!RwD3D8CheckTextureFormat(D3DFMT_P8) || !paletteFormat) return false;
                raster->depth = 8;
            }
            else
            {
                if (!RwD3D8CheckTextureFormat(row(code).format)) return false;
                raster->depth = row(code).depth;
            }
            break;

        case rwRASTERTYPECAMERATEXTURE:
            if (code == 0)
            {
                // A render target without a requested format follows the display: 565 on a 16-bit
                // display or where X8R8G8B8 cannot be rendered to, and 888 stored in 32 bits
                // elsewhere.
                if (displayDepth() == 16 || !RwD3D8CheckRenderTargetFormat(D3DFMT_X8R8G8B8))
                {
                    F |= rwRASTERFORMAT565;
                    raster->depth = 16;
                }
                else
                {
                    F |= rwRASTERFORMAT888;
                    raster->depth = 32;
                }
            }
            else
            {
                if (!RwD3D8CheckRenderTargetFormat(row(code).format))
                {
                    RwErrorRecord(rwERRRASTERFORMAT);
                    return false;
                }
                raster->depth = row(code).depth;
            }
            break;

        case rwRASTERTYPECAMERA:
            if (code == 0)
                F = RwD3D8RasterFormatFromD3DFormat(displayFormat());
            else if (F != RwD3D8RasterFormatFromD3DFormat(displayFormat()))
            {
                RwErrorRecord(rwERRRASTERFORMAT);
                return false;
            }
            raster->depth = displayDepth();
            break;

        case rwRASTERTYPEZBUFFER:
        {
            // A z buffer has to match the depth the device was opened with. An explicit Z16 or Z32
            // request for the other depth is refused with a format error.
            const RwInt32 zDepth = RwD3D8Device.zBufferDepth;
            if (code == 0)
            {
                if (zDepth == 16)
                {
                    F = rwRASTERFORMATZ16;
                    raster->depth = 16;
                }
                else if (zDepth == 32)
                {
                    F = rwRASTERFORMATZ32;
                    raster->depth = 32;
                }
            }
            else if (code == rwRASTERFORMATZ16 && zDepth == 16)
                raster->depth = 16;
            else if (code == rwRASTERFORMATZ32 && zDepth == 32)
                raster->depth = 32;
            else
            {
                RwErrorRecord(rwERRRASTERFORMAT);
                return false;
            }
            break;
        }

        default:
            RwErrorRecord(rwERRRASTERFORMAT);
            return false;
    }
    *formatFlags = F;
    return true;
}

// Locks -------------------------------------------------------------------------------

// The surface a camera or camera-texture raster's pixels come from and go to:
// the back buffer, or a level of the texture (a new reference, released with
// releaseCameraSource).
IDirect3DSurface8* cameraSource(RwRaster* raster, RwRaster* top, UINT level)
{
    // The back buffer is borrowed from the device without a new reference, and the level plays no
    // part for it.
    if (rasterType(raster) == rwRASTERTYPECAMERA) return RwD3D8Device.backBuffer;
    auto* texture = static_cast<IDirect3DTexture8*>(ext(top)->resource);
    IDirect3DSurface8* surface = nullptr;
    if (texture == nullptr || !succeeded(texture->GetSurfaceLevel(level, &surface))) return nullptr;
    return surface;
}

void releaseCameraSource(RwRaster* raster, IDirect3DSurface8* surface)
{
    // The type test separates the two kinds of source: a texture level came with its own
    // reference, while releasing the back buffer here would take away one held by the device.
    if (surface != nullptr && rasterType(raster) == rwRASTERTYPECAMERATEXTURE) surface->Release();
}

void rebuildMipLevels(RwRaster* raster)
{
    // Cleared before the build starts, so that the raster no longer counts as locked while its
    // levels are made. The build works on the top raster, since that is the one holding the
    // texture.
    ext(raster)->lockedMipLevel = rwD3D8NOLOCKEDLEVEL;
    RwRasterBuildMipLevels(topRaster(raster), nullptr);
}
} // namespace

// Table and queries -------------------------------------------------------------------

const RwD3D8RasterFormatInfo* _rwD3D8RasterFormatInfo(RwInt32 formatCode)
{
    return &row(formatCode);
}

// Yields the code already shifted into place, such as 0x0200 for R5G6B5. A format that is not in
// the searched rows records an error and gives 0. D3DFMT_UNKNOWN matches row 0 and so gives 0
// without an error.
RwInt32 RwD3D8RasterFormatFromD3DFormat(D3DFORMAT format)
{
    for (RwInt32 i = 0; i < searchedFormatCodes; ++i)
        if (formatTable[i].format == format) return i << 8;
    RwErrorRecord(rwERRRASTERFORMAT);
    return 0;
}

// Shrinks a size to what the device can create, first to its maximum, then to powers of two, then
// to a square. A 300x100 request becomes 256x64 on a power-of-two device and 64x64 if it also
// demands squares. Sizes are not rounded up.
void RwD3D8RasterFitSize(RwInt32* width, RwInt32* height, RwInt32 request)
{
    const D3DCAPS8& caps = RwD3D8Device.caps;
    RwInt32 w = std::min(*width, static_cast<RwInt32>(caps.MaxTextureWidth));
    RwInt32 h = std::min(*height, static_cast<RwInt32>(caps.MaxTextureHeight));
    const bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    bool round;
    // Conditional support for other sizes does not extend to mipmapped textures, so for these the
    // power-of-two rule holds in full. Otherwise the conditional capability is enough to keep the
    // size.
    if ((request & rwRASTERTYPEMASK) != rwRASTERTYPENORMAL && (request & rwRASTERFORMATMIPMAP))
        round = pow2;
    else
        round = pow2 && !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    if (round)
    {
        w = roundDownPow2(w);
        h = roundDownPow2(h);
    }
    // Done after the rounding: the smaller of two powers of two is again one, so the square still
    // meets the rule above.
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::min(w, h);
    *width = w;
    *height = h;
}

// Answers from the flag in the raster's extension, which creation here sets from the pixel format
// and not from the pixels. A missing texture or raster counts as having no alpha.
RwBool RwD3D8TextureHasAlpha(const RwTexture* texture)
{
    if (texture == nullptr || texture->raster == nullptr) return 0;
    return ext(texture->raster)->hasAlpha;
}

RwBool RwD3D8RasterIsCubeMap(const RwRaster* raster)
{
    return ext(const_cast<RwRaster*>(raster))->cubeMap;
}

RwBool RwD3D8RasterIsCompressed(const RwRaster* raster)
{
    // The extension holds a compression code; any nonzero code is reduced to 1 for the caller.
    return ext(const_cast<RwRaster*>(raster))->compression != 0 ? 1 : 0;
}

// Plugin, open and close --------------------------------------------------------------

RwBool RwD3D8RasterPluginAttach()
{
    // Reserves room for the extension in each raster and keeps its offset, a negative one meaning
    // failure. No callbacks are given, so the fields hold nothing usable until RwD3D8RasterCreate
    // sets them.
    RwD3D8RasterExtOffset = RwRasterAddPlugin(sizeof(RwD3D8RasterExtension),
                                              rwID_D3D8RASTEREXTENSION, nullptr, nullptr, nullptr);
    return RwD3D8RasterExtOffset >= 0 ? 1 : 0;
}

RwBool RwD3D8RasterOpen()
{
    // The list starts empty, but a free list that already exists is kept and reused.
    videoRasters = nullptr;
    releasedDeviceDepth = nullptr;
    if (listNodes == nullptr)
        listNodes = RwFreeListCreate(sizeof(VideoRasterNode), 127, 4, hintListBlocks);
    return listNodes != nullptr ? 1 : 0;
}

// Frees the bookkeeping, not the rasters or their device resources. Palette records go with their
// free list, so rasters with palettes have to be destroyed beforehand; numbering starts again at 0
// for the next open.
void RwD3D8RasterClose()
{
    // The nodes go back one by one before the free list that owns their memory is destroyed.
    while (videoRasters != nullptr)
    {
        VideoRasterNode* node = videoRasters;
        videoRasters = node->next;
        RwFreeListFree(listNodes, node);
    }
    if (listNodes != nullptr) RwFreeListDestroy(listNodes);
    listNodes = nullptr;

    nextPaletteNumber = 0;
    freePaletteCount = 0;
    freePaletteCapacity = 0;
    if (freePaletteNumbers != nullptr) RwFree(freePaletteNumbers);
    freePaletteNumbers = nullptr;
    if (paletteRecords != nullptr) RwFreeListDestroy(paletteRecords);
    paletteRecords = nullptr;
    releasedDeviceDepth = nullptr;
}

// Creation ----------------------------------------------------------------------------

RwBool RwD3D8RasterCreateTexture(RwRaster* raster)
{
    RwD3D8RasterExtension* e = ext(raster);
    const RwInt32 F = rasterFormat(raster);
    const RwInt32 code = F & rwRASTERFORMATPIXELFORMATMASK;
    D3DFORMAT format = row(code).format;
    if (F & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4))
    {
        // The colour format describes the palette entries here, not the pixels. The texture itself
        // is created as P8 further down.
        if (code != rwRASTERFORMAT888 && code != rwRASTERFORMAT8888)
        {
            driverError("Palletized texture can only be rwRASTERFORMAT888 or rwRASTERFORMAT8888.");
            return 0;
        }
        e->palette = takePaletteRecord();
        if (e->palette == nullptr) return 0;
        format = D3DFMT_P8;
    }
    // For a palettized raster this tells whether the palette's colour format has alpha, as P8 has
    // no row of its own.
    e->hasAlpha = row(code).alpha;
    // The raster takes the size the device can make, so that a lock never
    // reports more pixels than the level holds.
    RwD3D8RasterFitSize(&raster->width, &raster->height, raster->cType | F);

    IDirect3DTexture8* texture = nullptr;
    // Managed textures keep a system memory copy and survive a device reset, which is why the
    // release and restore functions leave their resource alone.
    if (!succeeded(device()->CreateTexture(static_cast<UINT>(raster->width),
                                           static_cast<UINT>(raster->height), levelsFor(raster), 0,
                                           format, D3DPOOL_MANAGED, &texture)) ||
        texture == nullptr)
    {
        // The palette was taken before the texture was tried, so its number and record are
        // returned on failure.
        freePaletteRecord(e);
        driverError("Failed to create texture.");
        return 0;
    }
    e->resource = texture;
    return 1;
}

// Tries a render target first. If video memory runs out, managed textures are evicted and the call
// is repeated once; a second shortage fails the raster. Any other failure falls back to a plain
// texture in the display format.
RwBool RwD3D8RasterCreateCameraTexture(RwRaster* raster)
{
    RwD3D8RasterExtension* e = ext(raster);
    const RwInt32 F = rasterFormat(raster);
    if (F & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4))
    {
        driverError("rwRASTERTYPECAMERATEXTURE can not be palletized.");
        return 0;
    }
    e->hasAlpha = row(F).alpha;
    RwD3D8RasterFitSize(&raster->width, &raster->height, raster->cType | F);

    IDirect3DTexture8* texture = nullptr;
    HRESULT result = createRenderTargetTexture(raster, &texture);
    if (result == D3DERR_OUTOFVIDEOMEMORY)
    {
        // Zero bytes asks Direct3D to discard all managed resources from video memory; they are
        // loaded again from their system copies when next used.
        device()->ResourceManagerDiscardBytes(0);
        result = createRenderTargetTexture(raster, &texture);
        if (result == D3DERR_OUTOFVIDEOMEMORY)
        {
            driverError("Out of video memory. Failed to create raster.");
            return 0;
        }
    }
    if (succeeded(result) && texture != nullptr)
    {
        e->resource = texture;
        return 1;
    }
    if (!createDisplayFormatTexture(raster))
    {
        driverError("Failed to create raster.");
        return 0;
    }
    return 1;
}

RwBool RwD3D8RasterCreateZBuffer(RwRaster* raster)
{
    RwD3D8RasterExtension* e = ext(raster);
    e->hasAlpha = 0;
    RwInt32 w = 0, h = 0;
    // A z buffer exactly as large as the window's client area shares the device's own depth
    // surface. No reference is added, so destruction and release compare against that surface
    // before releasing. Any other size gets a surface of its own.
    if (clientSize(&w, &h) && w == raster->width && h == raster->height)
    {
        e->resource = RwD3D8Device.depthStencil;
        return 1;
    }
    IDirect3DSurface8* surface = nullptr;
    HRESULT result = createDepthSurface(raster, &surface);
    if (result == D3DERR_OUTOFVIDEOMEMORY)
    {
        device()->ResourceManagerDiscardBytes(0);
        result = createDepthSurface(raster, &surface);
        if (result == D3DERR_OUTOFVIDEOMEMORY)
        {
            driverError("Out of video memory. Failed to create raster.");
            return 0;
        }
    }
    if (!succeeded(result) || surface == nullptr)
    {
        driverError("Failed to create raster.");
        return 0;
    }
    e->resource = surface;
    return 1;
}

// Resets the extension, settles the format, then makes the resource for the raster's type. The
// format is judged even when nothing gets allocated, so an unsupported one fails for an empty
// raster too.
RwBool RwD3D8RasterCreate(void*, void* in, RwInt32 request)
{
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D8RasterExtension* e = ext(raster);
    raster->cpPixels = nullptr;
    raster->palette = nullptr;
    e->resource = nullptr;
    e->palette = nullptr;
    e->hasAlpha = 0;
    e->cubeMap = 0;
    e->face = 0;
    e->lockedSurface = nullptr;
    e->lockedRect = D3DLOCKED_RECT{0, nullptr};
    e->lockedMipLevel = rwD3D8NOLOCKEDLEVEL;
    e->compression = 0;
    raster->cType = static_cast<RwUInt8>(request & rwRASTERTYPEMASK);
    raster->cFlags = static_cast<RwUInt8>(request & 0xf8);

    RwInt32 F = request & rwRASTERFORMATMASK;
    if (!chooseFormat(raster, &F)) return 0;
    raster->cFormat = static_cast<RwUInt8>(F >> 8);

    const RwInt32 type = rasterType(raster);
    // An empty raster gets no device resource and is marked as unallocated, which makes
    // destruction skip the release. A camera raster is listed all the same, and destruction
    // unlists cameras whatever their flags are.
    if (raster->width == 0 || raster->height == 0)
    {
        raster->cFlags = rwRASTERNOALLOC;
        raster->stride = 0;
        if (raster->depth == 0) raster->depth = 16;
        if (type == rwRASTERTYPECAMERA) listAdd(raster);
        return 1;
    }
    const bool noAlloc = (raster->cFlags & rwRASTERNOALLOC) != 0;
    // The caller wants no pixels: format and depth are settled, but nothing is created or listed.
    // Destruction skips such rasters by the same flag.
    if (noAlloc && type != rwRASTERTYPECAMERA) return 1;

    switch (type)
    {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
            if (!RwD3D8RasterCreateTexture(raster)) return 0;
            // The managed texture itself needs no care at a reset, but palette entries are device
            // state and have to be sent again, so only palettized textures are listed.
            if (e->palette != nullptr) listAdd(raster);
            break;
        case rwRASTERTYPECAMERATEXTURE:
            if (!RwD3D8RasterCreateCameraTexture(raster)) return 0;
            listAdd(raster);
            break;
        case rwRASTERTYPEZBUFFER:
            if (!RwD3D8RasterCreateZBuffer(raster)) return 0;
            listAdd(raster);
            break;
        case rwRASTERTYPECAMERA:
        {
            RwInt32 w = 0, h = 0;
            // A camera raster may be smaller than the client area but not larger in either
            // direction: with a 640x480 client area, 640x481 is refused. A raster flagged as
            // unallocated skips the test.
            if (!noAlloc && (!clientSize(&w, &h) || w < raster->width || h < raster->height))
            {
                driverError("Camera raster is too big.");
                return 0;
            }
            D3DSURFACE_DESC desc = {};
            D3DFORMAT backFormat = RwD3D8Device.presentParameters.BackBufferFormat;
            // The real back buffer is asked for its format, with the presentation parameters as
            // the answer when there is none or the query fails.
            if (RwD3D8Device.backBuffer != nullptr &&
                succeeded(RwD3D8Device.backBuffer->GetDesc(&desc)))
                backFormat = desc.Format;
            raster->depth = static_cast<RwInt32>(_rwD3D8FormatDepth(backFormat));
            raster->stride = 0;
            raster->cpPixels = nullptr;
            // Replaces the flags from the request: the pixels belong to the device's back buffer,
            // so the raster owns no storage.
            raster->cFlags = rwRASTERNOALLOC;
            raster->originalWidth = raster->width;
            raster->originalHeight = raster->height;
            listAdd(raster);
            break;
        }
        default:
            break;
    }
    return 1;
}

// Destruction -------------------------------------------------------------------------

RwBool RwD3D8RasterDestroy(void*, void* in, RwInt32)
{
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D8RasterExtension* e = ext(raster);

    // A stage still naming this raster would take a later raster at the same
    // address for one already bound: unbind it from every stage.
    bool wasBound = false;
    for (RwUInt32 stage = 0; stage < rwD3D8STAGES; ++stage)
    {
        if (RwD3D8GetStageRaster(stage) == raster)
        {
            RwD3D8SetStageRaster(nullptr, stage);
            wasBound = true;
        }
    }
    // The palette number may soon be handed to another raster, so the device is moved off it. The
    // device can already be gone when rasters are destroyed, hence the test.
    if (wasBound && e->palette != nullptr && device() != nullptr)
        device()->SetCurrentTexturePalette(0);

    // A raster destroyed while locked gives its lock surface back too.
    if (raster->cpPixels != nullptr && e->lockedSurface != nullptr)
    {
        e->lockedSurface->UnlockRect();
        e->lockedSurface->Release();
        e->lockedSurface = nullptr;
        raster->cpPixels = nullptr;
    }

    // A sub-raster shares its parent's resource and must not release it. A camera raster can have
    // been listed when it was created empty and made a sub-raster since, so it still has to leave
    // the list.
    if (raster->parent != raster)
    {
        if (rasterType(raster) == rwRASTERTYPECAMERA) listRemove(raster);
        return 1;
    }

    const bool noAlloc = (raster->cFlags & rwRASTERNOALLOC) != 0;
    switch (rasterType(raster))
    {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
            if (noAlloc) break;
            if (e->palette != nullptr)
            {
                listRemove(raster);
                freePaletteRecord(e);
            }
            if (e->resource != nullptr) static_cast<IDirect3DTexture8*>(e->resource)->Release();
            e->resource = nullptr;
            break;
        case rwRASTERTYPECAMERATEXTURE:
            if (noAlloc) break;
            listRemove(raster);
            if (e->resource != nullptr) static_cast<IDirect3DTexture8*>(e->resource)->Release();
            e->resource = nullptr;
            break;
        case rwRASTERTYPEZBUFFER:
            if (noAlloc) break;
            listRemove(raster);
            // The device's own depth surface is only borrowed by a raster of the window's size; it
            // is forgotten here without a release.
            if (e->resource != nullptr && e->resource != RwD3D8Device.depthStencil)
                static_cast<IDirect3DSurface8*>(e->resource)->Release();
            e->resource = nullptr;
            break;
        case rwRASTERTYPECAMERA:
            listRemove(raster);
            break;
        default:
            RwErrorRecord(rwERRRASTERFORMAT);
            return 0;
    }
    return 1;
}

RwBool RwD3D8TextureSetRaster(void* texture, void* raster, RwInt32)
{
    // Stores the pointer and nothing more: no reference is counted and the raster that was there
    // before is not destroyed.
    static_cast<RwTexture*>(texture)->raster = static_cast<RwRaster*>(raster);
    return 1;
}

// Copies the layout of the parent, but not the size, offsets or parent link, which this function
// leaves as they are. The cleared pixel pointer makes the sub-raster start out unlocked even if
// its parent is locked.
RwBool RwD3D8RasterSubRaster(void* out, void* in, RwInt32)
{
    auto* sub = static_cast<RwRaster*>(out);
    auto* parent = static_cast<RwRaster*>(in);
    sub->stride = parent->stride;
    sub->depth = parent->depth;
    sub->cType = parent->cType;
    sub->cFormat = parent->cFormat;
    sub->cpPixels = nullptr;
    return 1;
}

// Pixel locks -------------------------------------------------------------------------

RwBool RwD3D8RasterLock(void* out, void* in, RwInt32 levelAndMode)
{
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D8RasterExtension* e = ext(raster);
    // The pixel pointer doubles as the lock mark, so a raster can hold one lock at a time.
    if (raster->cpPixels != nullptr)
    {
        RwErrorRecord(rwERRLOCKFAILED);
        return 0;
    }
    RwRaster* top = topRaster(raster);
    const bool isSub = top != raster;
    // The argument packs two values: the level in bits 8 to 15 and the mode in the low 8 bits.
    // 0x0201 means level 2 with mode 1.
    const UINT level = static_cast<UINT>(levelAndMode >> 8) & 0xff;
    const RwInt32 mode = levelAndMode & 0xff;
    // A lock without write access is marked read-only and leaves the dirty region alone, so
    // Direct3D does not upload a managed texture again for a mere look at its pixels.
    const DWORD flags = (mode & rwRASTERLOCKWRITE)
                            ? D3DLOCK_NOSYSLOCK
                            : D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE;
    // Offsets of rasters in between are not added, so the sub-raster's own offset has to count
    // from the top raster.
    const RECT subRect = {raster->nOffsetX, raster->nOffsetY, raster->nOffsetX + raster->width,
                          raster->nOffsetY + raster->height};

    switch (rasterType(raster))
    {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
        {
            auto* texture = static_cast<IDirect3DTexture8*>(ext(top)->resource);
            IDirect3DSurface8* surface = nullptr;
            if (texture == nullptr || !succeeded(texture->GetSurfaceLevel(level, &surface)) ||
                surface == nullptr)
                return 0;
            if (!succeeded(surface->LockRect(&e->lockedRect, isSub ? &subRect : nullptr, flags)))
            {
                surface->Release();
                return 0;
            }
            // The reference from GetSurfaceLevel is kept for as long as the lock lasts and is
            // released by the unlock or by destruction.
            e->lockedSurface = surface;
            break;
        }
        case rwRASTERTYPECAMERA:
        case rwRASTERTYPECAMERATEXTURE:
        {
            // Back buffers and render targets are not locked directly. A system memory image of
            // the same format is locked in their place, filled from the source for reading and
            // copied back at the unlock after writing.
            IDirect3DSurface8* source = cameraSource(raster, top, level);
            D3DSURFACE_DESC desc = {};
            if (source == nullptr || !succeeded(source->GetDesc(&desc)))
            {
                releaseCameraSource(raster, source);
                return 0;
            }
            const UINT w = isSub ? static_cast<UINT>(raster->width) : desc.Width;
            const UINT h = isSub ? static_cast<UINT>(raster->height) : desc.Height;
            IDirect3DSurface8* image = nullptr;
            if (!succeeded(device()->CreateImageSurface(w, h, desc.Format, &image)) ||
                image == nullptr)
            {
                releaseCameraSource(raster, source);
                return 0;
            }
            bool ok = true;
            // Without the read flag the copy is saved and the image's content is undefined, so a
            // write-only caller has to fill every pixel: the unlock copies all of it back.
            if (mode & rwRASTERLOCKREAD)
            {
                const POINT origin = {0, 0};
                ok =
                    succeeded(device()->CopyRects(source, isSub ? &subRect : nullptr, isSub ? 1 : 0,
                                                  image, isSub ? &origin : nullptr));
            }
            // The source is needed for the copy alone. The unlock fetches it again, so no
            // reference to a render target stays open during the lock.
            releaseCameraSource(raster, source);
            if (!ok || !succeeded(image->LockRect(&e->lockedRect, nullptr, flags)))
            {
                image->Release();
                return 0;
            }
            e->lockedSurface = image;
            break;
        }
        default:
            RwErrorRecord(rwERRLOCKFAILED);
            return 0;
    }

    if (mode & rwRASTERLOCKREAD) raster->privateFlags |= rwRASTERPIXELLOCKEDREAD;
    if (mode & rwRASTERLOCKWRITE) raster->privateFlags |= rwRASTERPIXELLOCKEDWRITE;
    raster->cpPixels = static_cast<RwUInt8*>(e->lockedRect.pBits);
    // The full size is saved because width and height describe the locked level until the unlock.
    // A 256x64 raster locked at level 7 reports 2x1, since 64 >> 7 is 0 and each side is at least
    // 1.
    raster->originalWidth = raster->width;
    raster->originalHeight = raster->height;
    raster->width = std::max(raster->width >> level, 1);
    raster->height = std::max(raster->height >> level, 1);
    raster->stride = e->lockedRect.Pitch;
    e->lockedMipLevel = level;
    *static_cast<RwUInt8**>(out) = raster->cpPixels;
    return 1;
}

RwBool RwD3D8RasterUnlock(void*, void* in, RwInt32)
{
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D8RasterExtension* e = ext(raster);
    if (raster->cpPixels == nullptr)
    {
        RwErrorRecord(rwERRUNLOCKFAILED);
        return 0;
    }
    const bool wrote = (raster->privateFlags & rwRASTERPIXELLOCKEDWRITE) != 0;
    // Only a write to level 0 makes the other levels stale. Writing a deeper level does not start
    // a build, so filling the chain cannot set off another one. Both values are read before the
    // lock state is cleared below.
    const bool rebuild =
        wrote && (rasterFormat(raster) & rwRASTERFORMATAUTOMIPMAP) && e->lockedMipLevel == 0;
    switch (rasterType(raster))
    {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
            if (e->lockedSurface != nullptr)
            {
                e->lockedSurface->UnlockRect();
                e->lockedSurface->Release();
            }
            e->lockedSurface = nullptr;
            raster->width = raster->originalWidth;
            raster->height = raster->originalHeight;
            raster->stride = 0;
            raster->cpPixels = nullptr;
            break;
        case rwRASTERTYPECAMERA:
        case rwRASTERTYPECAMERATEXTURE:
        {
            // The size is restored before the copy back, which takes the sub-raster's rectangle
            // from these fields.
            raster->width = raster->originalWidth;
            raster->height = raster->originalHeight;
            raster->stride = 0;
            raster->cpPixels = nullptr;
            IDirect3DSurface8* image = e->lockedSurface;
            e->lockedSurface = nullptr;
            if (image != nullptr)
            {
                image->UnlockRect();
                RwRaster* top = topRaster(raster);
                // A read-only lock changes nothing, so the image is dropped without a copy. The
                // level comes from the extension, which is why it is cleared only at the end.
                IDirect3DSurface8* destination =
                    wrote ? cameraSource(raster, top, e->lockedMipLevel) : nullptr;
                if (destination != nullptr)
                {
                    if (top == raster)
                        device()->CopyRects(image, nullptr, 0, destination, nullptr);
                    else
                    {
                        // The image holds just the sub-raster, so it is read from its own corner
                        // and placed at the sub-raster's offset in the target.
                        const RECT all = {0, 0, raster->width, raster->height};
                        const POINT at = {raster->nOffsetX, raster->nOffsetY};
                        device()->CopyRects(image, &all, 1, destination, &at);
                    }
                    releaseCameraSource(raster, destination);
                }
                image->Release();
            }
            break;
        }
        default:
            RwErrorRecord(rwERRUNLOCKFAILED);
            return 0;
    }
    raster->privateFlags &= static_cast<RwUInt8>(~rwRASTERPIXELLOCKED);
    // Last, when the raster is unlocked again: the build has to see the new pixels of level 0,
    // which for camera textures arrive with the copy above.
    if (rebuild)
        rebuildMipLevels(raster);
    else
        e->lockedMipLevel = rwD3D8NOLOCKEDLEVEL;
    return 1;
}

// Palette locks ----------------------------------------------------------------------

RwBool RwD3D8RasterLockPalette(void* out, void* in, RwInt32 lockMode)
{
    auto* raster = static_cast<RwRaster*>(in);
    const RwInt32 type = rasterType(raster);
    if (type != rwRASTERTYPENORMAL && type != rwRASTERTYPETEXTURE &&
        type != rwRASTERTYPECAMERATEXTURE)
    {
        RwErrorRecord(rwERRLOCKFAILED);
        return 0;
    }
    // No device call is needed: the caller gets the address of the palette record kept in memory
    // and edits it in place. A sub-raster uses its top raster's palette. A raster without one
    // yields a null pointer and still returns success.
    raster->palette = reinterpret_cast<RwUInt8*>(ext(topRaster(raster))->palette);
    raster->privateFlags |= rwRASTERPALETTELOCKEDREAD;
    if (lockMode & rwRASTERLOCKWRITE) raster->privateFlags |= rwRASTERPALETTELOCKEDWRITE;
    *static_cast<RwUInt8**>(out) = raster->palette;
    return 1;
}

RwBool RwD3D8RasterUnlockPalette(void*, void* in, RwInt32)
{
    auto* raster = static_cast<RwRaster*>(in);
    const RwInt32 type = rasterType(raster);
    if (type != rwRASTERTYPENORMAL && type != rwRASTERTYPETEXTURE &&
        type != rwRASTERTYPECAMERATEXTURE)
    {
        RwErrorRecord(rwERRUNLOCKFAILED);
        return 0;
    }
    RwD3D8RasterPalette* palette = ext(topRaster(raster))->palette;
    // Edits reach the device only here, and only after a write lock. Without a device they stay in
    // the record, from which RwD3D8RestoreVideoRasters sends the entries.
    if ((raster->privateFlags & rwRASTERPALETTELOCKEDWRITE) && palette != nullptr &&
        device() != nullptr)
        device()->SetPaletteEntries(palette->paletteNumber, palette->entries);
    raster->palette = nullptr;
    raster->privateFlags &= static_cast<RwUInt8>(~rwRASTERPALETTELOCKED);
    return 1;
}

// Asks the texture for its level count, using the top raster for a sub-raster. Camera rasters and
// z buffers report 1.
RwBool RwD3D8RasterGetMipLevels(void* out, void* in, RwInt32)
{
    RwRaster* top = topRaster(static_cast<RwRaster*>(in));
    RwInt32 count = 1;
    const RwInt32 type = rasterType(top);
    if (type == rwRASTERTYPENORMAL || type == rwRASTERTYPETEXTURE ||
        type == rwRASTERTYPECAMERATEXTURE)
    {
        if (auto* texture = static_cast<IDirect3DTexture8*>(ext(top)->resource))
            count = static_cast<RwInt32>(texture->GetLevelCount());
        else
        {
            // Without a texture the length of a full chain is worked out from the larger side, one
            // level per halving: 256x64 gives 9, for 256 down to 1. An empty raster gives 0.
            RwInt32 size = std::max(top->width, top->height);
            count = 0;
            for (; size > 0; size >>= 1)
                ++count;
        }
    }
    *static_cast<RwInt32*>(out) = count;
    return 1;
}

// Reset -------------------------------------------------------------------------------

void RwD3D8ReleaseVideoRasters()
{
    // Has to be noted while the device still holds its old surface, because rasters sharing it are
    // recognised by this address after the reset.
    releasedDeviceDepth = RwD3D8Device.depthStencil;
    // Direct3D refuses to reset while default-pool resources are alive, so those owned by listed
    // rasters are released. The nodes stay, and a null resource tells the restore what to make
    // again.
    for (VideoRasterNode* node = videoRasters; node != nullptr; node = node->next)
    {
        RwRaster* raster = node->raster;
        if (raster->parent != raster) continue;
        RwD3D8RasterExtension* e = ext(raster);
        switch (rasterType(raster))
        {
            case rwRASTERTYPEZBUFFER:
                // A raster sharing the device's depth surface keeps the pointer as a marker for
                // the restore; releasing that surface is not its business.
                if (e->resource != nullptr && e->resource != RwD3D8Device.depthStencil)
                {
                    static_cast<IDirect3DSurface8*>(e->resource)->Release();
                    e->resource = nullptr;
                }
                break;
            case rwRASTERTYPECAMERATEXTURE:
                if (e->resource != nullptr) static_cast<IDirect3DTexture8*>(e->resource)->Release();
                e->resource = nullptr;
                break;
            default:
                break;
        }
    }
}

// Runs after the reset, once the device structure holds the new depth surface. A failure does not
// end the loop: the remaining rasters are still restored, and 0 is returned if one or more failed.
RwBool RwD3D8RestoreVideoRasters()
{
    RwBool result = 1;
    for (VideoRasterNode* node = videoRasters; node != nullptr; node = node->next)
    {
        RwRaster* raster = node->raster;
        if (raster->parent != raster) continue;
        RwD3D8RasterExtension* e = ext(raster);
        switch (rasterType(raster))
        {
            case rwRASTERTYPENORMAL:
            case rwRASTERTYPETEXTURE:
                // The managed texture came through the reset, so only the palette is sent again
                // from the record in memory.
                if ((rasterFormat(raster) & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4)) &&
                    e->palette != nullptr &&
                    !succeeded(device()->SetPaletteEntries(e->palette->paletteNumber,
                                                           e->palette->entries)))
                    result = 0;
                break;
            case rwRASTERTYPECAMERATEXTURE:
                if (e->resource == nullptr)
                {
                    IDirect3DTexture8* texture = nullptr;
                    const HRESULT r = createRenderTargetTexture(raster, &texture);
                    if (succeeded(r) && texture != nullptr)
                        e->resource = texture;
                    else if (r == D3DERR_OUTOFVIDEOMEMORY || !createDisplayFormatTexture(raster))
                        result = 0;
                }
                break;
            case rwRASTERTYPEZBUFFER:
                if (e->resource == nullptr)
                {
                    IDirect3DSurface8* surface = nullptr;
                    if (succeeded(createDepthSurface(raster, &surface)) && surface != nullptr)
                        e->resource = surface;
                    else
                        result = 0;
                }
                else if (e->resource == releasedDeviceDepth)
                {
                    e->resource = RwD3D8Device.depthStencil;
                    RwInt32 w = 0, h = 0;
                    if (clientSize(&w, &h))
                    {
                        raster->width = w;
                        raster->height = h;
                    }
                }
                break;
            default:
                break;
        }
    }
    // The old address means nothing after this point, and a later surface could happen to reuse
    // it.
    releasedDeviceDepth = nullptr;
    return result;
}

// Table -------------------------------------------------------------------------------

void _rwD3D8RasterFillStandardFunctions(RwStandardFunc* table)
{
    table[rwSTDFUNCRASTERCREATE] = RwD3D8RasterCreate;
    table[rwSTDFUNCRASTERDESTROY] = RwD3D8RasterDestroy;
    table[rwSTDFUNCTEXTURESETRASTER] = RwD3D8TextureSetRaster;
    table[rwSTDFUNCRASTERSUBRASTER] = RwD3D8RasterSubRaster;
    table[rwSTDFUNCRASTERLOCK] = RwD3D8RasterLock;
    table[rwSTDFUNCRASTERUNLOCK] = RwD3D8RasterUnlock;
    table[rwSTDFUNCRASTERLOCKPALETTE] = RwD3D8RasterLockPalette;
    table[rwSTDFUNCRASTERUNLOCKPALETTE] = RwD3D8RasterUnlockPalette;
    table[rwSTDFUNCRASTERGETMIPLEVELS] = RwD3D8RasterGetMipLevels;
}

// Counts by walking the list, as no running total is kept. Sub-rasters that are still listed are
// included.
RwInt32 _rwD3D8VideoRasterCount()
{
    RwInt32 n = 0;
    for (VideoRasterNode* node = videoRasters; node != nullptr; node = node->next)
        ++n;
    return n;
}

// Compares addresses without reading the raster, so the pointer may even belong to one already
// destroyed.
bool _rwD3D8RasterIsVideoRaster(const RwRaster* raster)
{
    for (VideoRasterNode* node = videoRasters; node != nullptr; node = node->next)
        if (node->raster == raster) return true;
    return false;
}
