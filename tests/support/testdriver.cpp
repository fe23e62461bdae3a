/*
 * The engine gets in through entry(), whose record points at system(), the one function that
 * answers device requests. For rwDEVICESYSTEMSTANDARDS it fills a table in two passes, first with
 * stubs that only log their slot, then with working raster, image and colour functions over them.
 * Those functions share one map from raster to pixel memory: creation adds an entry, locking lends
 * out pointers into it, destruction erases it. The config switches are read as each request
 * arrives, so a test can change them between calls, and the log grows until reset().
 */
#include "tests/support/testdriver.h"

#include "engine/core/rwimage.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace testdriver
{
Config config;
Log log;

namespace
{
RwInt32 currentMode = 0;
bool opened = false;
bool started = false;

// The index in this list is the mode number used by the mode requests and kept in currentMode, so
// the order is part of what tests rely on.
const std::vector<RwVideoModeInfo> modeList = {
    {800, 600, 32, 0, 60, 0x500},
    {640, 480, 16, rwVIDEOMODEEXCLUSIVE, 60, 0x200},
    {640, 480, 32, rwVIDEOMODEEXCLUSIVE, 60, 0x500},
    {1024, 768, 32, rwVIDEOMODEEXCLUSIVE, 60, 0x500},
};

// The slot number is a template argument because a table entry is a plain function pointer and
// can't carry data of its own. The stub reports success but leaves its output argument untouched.
template <int Slot> RwBool standardFunction(void*, void*, RwInt32)
{
    log.standardCalls.push_back(Slot);
    return 1;
}

// The fold expression instantiates one stub for each slot of the sequence, so the table must have
// room for as many entries as the sequence is long.
template <int... Slots>
void fillStandards(RwStandardFunc* table, std::integer_sequence<int, Slots...>)
{
    ((table[Slots] = standardFunction<Slots>), ...);
}

// Rasters in plain memory: every mip level and the palette of each raster.
struct MemoryRaster
{
    // Level 0 is the full size; rows are packed with no padding, which is what the stride set in
    // rasterLock assumes.
    std::vector<std::vector<RwUInt8>> levels;
    // Four bytes an entry; left empty for a raster without a palette, which is how paletteLock
    // tells the two apart.
    std::vector<RwUInt8> palette;
};
// Keyed by the raster's address. The buffers aren't resized once stored, so pointers handed out by
// the lock functions hold until rasterDestroy erases the entry.
std::map<RwRaster*, MemoryRaster> rasters;

RwInt32 bytesPerPixel(RwInt32 format)
{
    // The palette flags go first because a palettised format can also carry a pixel format, the
    // one of its palette colours. A PAL8 raster with 8888 colours has to give 1 here, not 4. PAL4
    // indices take a whole byte each as well.
    if (format & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4))
        return 1;
    switch (format & rwRASTERFORMATPIXELFORMATMASK)
    {
        case rwRASTERFORMAT8888:
        case rwRASTERFORMAT888:
        case rwRASTERFORMAT32:
            return 4;
        case rwRASTERFORMATLUM8:
            return 1;
        default:
            return 2;
    }
}

RwBool rasterCreate(void*, void* in, RwInt32 flags)
{
    log.standardCalls.push_back(rwSTDFUNCRASTERCREATE);
    auto* raster = static_cast<RwRaster*>(in);
    const RwInt32 type = flags & rwRASTERTYPEMASK;
    // Refused before the raster is written to, so a failed create leaves its fields as they were.
    if (type == 3 || type > rwRASTERTYPECAMERATEXTURE)
    {
        RwErrorRecord(rwERRRASTERFORMAT);
        return 0;
    }
    RwInt32 format = flags & rwRASTERFORMATMASK;
    // A request without a pixel format gets a 32-bit one. This has to come before cFormat, the
    // depth and the level sizes, which all derive from it.
    if ((format & rwRASTERFORMATPIXELFORMATMASK) == 0)
        format |= type == rwRASTERTYPEZBUFFER ? rwRASTERFORMAT32 : rwRASTERFORMAT8888;
    raster->cType = static_cast<RwUInt8>(type);
    raster->cFlags = static_cast<RwUInt8>(flags & 0xf8);
    raster->cFormat = static_cast<RwUInt8>(format >> 8);
    // A depth given by the caller is kept. Otherwise 8888 gives 4 * 8 = 32, while PAL4 needs its
    // own case, since its one byte a pixel would give 8.
    if (raster->depth == 0)
        raster->depth = (format & rwRASTERFORMATPAL4) ? 4 : bytesPerPixel(format) * 8;
    // Camera rasters and rasters with an empty side succeed without an entry in the map. Locking
    // them, locking their palette or asking for their mip levels therefore returns 0, and
    // liveRasters() doesn't count them.
    if (type == rwRASTERTYPECAMERA || raster->width == 0 || raster->height == 0)
        raster->cFlags |= rwRASTERNOALLOC;
    if (raster->cFlags & rwRASTERNOALLOC)
        return 1;

    MemoryRaster memory;
    RwInt32 w = raster->width, h = raster->height;
    // Without the mipmap flag this stops after one level. With it, each side halves down to 1 on
    // its own: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1, four levels in all. The cast to size_t
    // comes first so that the product is computed in that type.
    for (;;)
    {
        memory.levels.emplace_back(static_cast<std::size_t>(w) * h * bytesPerPixel(format));
        if (!(format & rwRASTERFORMATMIPMAP) || (w == 1 && h == 1))
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (format & rwRASTERFORMATPAL8)
        memory.palette.resize(256 * 4);
    else if (format & rwRASTERFORMATPAL4)
        memory.palette.resize(16 * 4);
    rasters[raster] = std::move(memory);
    return 1;
}

RwBool rasterDestroy(void*, void* in, RwInt32)
{
    log.standardCalls.push_back(rwSTDFUNCRASTERDESTROY);
    // Erasing a key that isn't there does nothing, so a raster that never had memory is destroyed
    // successfully too.
    rasters.erase(static_cast<RwRaster*>(in));
    return 1;
}

RwBool rasterLock(void* out, void* in, RwInt32 number)
{
    log.standardCalls.push_back(rwSTDFUNCRASTERLOCK);
    auto* raster = static_cast<RwRaster*>(in);
    auto found = rasters.find(raster);
    // The mip level sits in bits 8 to 15 of the lock argument, above the read and write flags:
    // 0x200 plus a flag means level 2.
    const RwInt32 level = (number >> 8) & 0xff;
    // One pixel lock at a time: a raster whose cpPixels is set is refused, even for another level.
    // The map test must stay first, as the level test reads through the iterator.
    if (found == rasters.end() || raster->cpPixels != nullptr ||
        level >= static_cast<RwInt32>(found->second.levels.size()))
        return 0;
    // While locked, the raster describes the locked level, so the full size is put aside first for
    // rasterUnlock. At level 2 a 640 x 480 raster reads as 160 x 120; a side that would shift to 0
    // stays 1. The stride uses the reduced width, so it must follow.
    raster->originalWidth = raster->width;
    raster->originalHeight = raster->height;
    raster->width = raster->width >> level ? raster->width >> level : 1;
    raster->height = raster->height >> level ? raster->height >> level : 1;
    raster->stride = raster->width * bytesPerPixel(RwRasterGetFormat(raster));
    raster->cpPixels = found->second.levels[level].data();
    if (number & rwRASTERLOCKWRITE)
        raster->privateFlags |= rwRASTERPIXELLOCKEDWRITE;
    if (number & rwRASTERLOCKREAD)
        raster->privateFlags |= rwRASTERPIXELLOCKEDREAD;
    *static_cast<RwUInt8**>(out) = raster->cpPixels;
    return 1;
}

RwBool rasterUnlock(void*, void* in, RwInt32)
{
    log.standardCalls.push_back(rwSTDFUNCRASTERUNLOCK);
    auto* raster = static_cast<RwRaster*>(in);
    // Without a pixel lock the saved size may be stale or unset, so nothing is restored and the
    // call fails.
    if (raster->cpPixels == nullptr)
        return 0;
    raster->width = raster->originalWidth;
    raster->height = raster->originalHeight;
    raster->cpPixels = nullptr;
    raster->stride = 0;
    raster->privateFlags &= static_cast<RwUInt8>(~rwRASTERPIXELLOCKED);
    return 1;
}

RwBool paletteLock(void* out, void* in, RwInt32 mode)
{
    log.standardCalls.push_back(rwSTDFUNCRASTERLOCKPALETTE);
    auto* raster = static_cast<RwRaster*>(in);
    auto found = rasters.find(raster);
    // Fails for rasters without memory and for those without a palette. The pixel lock plays no
    // part: palette and pixels are locked independently.
    if (found == rasters.end() || found->second.palette.empty())
        return 0;
    raster->palette = found->second.palette.data();
    raster->privateFlags |= (mode & rwRASTERLOCKWRITE) ? rwRASTERPALETTELOCKED
                                                       : rwRASTERPALETTELOCKEDREAD;
    *static_cast<RwUInt8**>(out) = raster->palette;
    return 1;
}

RwBool paletteUnlock(void*, void* in, RwInt32)
{
    log.standardCalls.push_back(rwSTDFUNCRASTERUNLOCKPALETTE);
    auto* raster = static_cast<RwRaster*>(in);
    if (raster->palette == nullptr)
        return 0;
    raster->palette = nullptr;
    return 1;
}

RwBool mipLevels(void* out, void* in, RwInt32)
{
    log.standardCalls.push_back(rwSTDFUNCRASTERGETMIPLEVELS);
    auto found = rasters.find(static_cast<RwRaster*>(in));
    // A raster with memory but no mipmap flag answers 1, for its single level.
    if (found == rasters.end())
        return 0;
    *static_cast<RwInt32*>(out) = static_cast<RwInt32>(found->second.levels.size());
    return 1;
}

// Colours, images and rasters: 8888 and 888 only, enough for the core's
// texture reading; every other format is refused.
bool isTrueColour(RwInt32 format)
{
    // The pixel format alone isn't enough: a palettised raster may have 8888 colours while its
    // pixels are one-byte indices.
    const RwInt32 code = format & rwRASTERFORMATPIXELFORMATMASK;
    return !(format & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4)) &&
           (code == rwRASTERFORMAT8888 || code == rwRASTERFORMAT888);
}

// Alpha goes in the top byte, then red, green and blue. Red 0x11, green 0x22, blue 0x33 and alpha
// 0x44 become 0x44112233 in 8888 and 0xff112233 in 888, which drops the alpha. unpack reverses
// this and must keep the same order.
RwUInt32 pack(const RwColorRGBA& c, RwInt32 format)
{
    const RwUInt32 alpha =
        (format & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT888 ? 0xff : c.alpha;
    return (alpha << 24) | (RwUInt32{c.red} << 16) | (RwUInt32{c.green} << 8) | c.blue;
}

RwColorRGBA unpack(RwUInt32 p, RwInt32 format)
{
    const bool opaque = (format & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT888;
    return RwColorRGBA{static_cast<RwUInt8>(p >> 16), static_cast<RwUInt8>(p >> 8),
                       static_cast<RwUInt8>(p), static_cast<RwUInt8>(opaque ? 0xff : p >> 24)};
}

RwBool colourToPixel(void* out, void* in, RwInt32 format)
{
    log.standardCalls.push_back(rwSTDFUNCRGBTOPIXEL);
    // A format with no pixel format bits is let through, and pack then keeps the alpha as for
    // 8888.
    if ((format & rwRASTERFORMATPIXELFORMATMASK) != 0 && !isTrueColour(format)) return 0;
    *static_cast<RwUInt32*>(out) = pack(*static_cast<RwColorRGBA*>(in), format);
    return 1;
}

RwBool pixelToColour(void* out, void* in, RwInt32 format)
{
    log.standardCalls.push_back(rwSTDFUNCPIXELTORGB);
    if ((format & rwRASTERFORMATPIXELFORMATMASK) != 0 && !isTrueColour(format)) return 0;
    *static_cast<RwColorRGBA*>(out) = unpack(*static_cast<RwUInt32*>(in), format);
    return 1;
}


// Runs `body` over the raster's pixels, locking level 0 when no level is.
template <typename F> RwBool withPixels(RwRaster* raster, RwInt32 mode, F body)
{
    // A lock the caller already holds is used as it is and left in place, so the body then works
    // on whichever level that lock chose. Only a lock taken here is released, also when the body
    // fails. Going through rasterLock and rasterUnlock adds their slots to the log after the
    // caller's own.
    const bool lock = raster->cpPixels == nullptr;
    RwUInt8* pixels = nullptr;
    if (lock && !rasterLock(&pixels, raster, mode)) return 0;
    const RwBool result = body();
    if (lock) rasterUnlock(nullptr, raster, 0);
    return result;
}

RwBool imageFromRaster(void* out, void* in, RwInt32)
{
    log.standardCalls.push_back(rwSTDFUNCIMAGEGET);
    auto* image = static_cast<RwImage*>(out);
    auto* raster = static_cast<RwRaster*>(in);
    const RwInt32 format = RwRasterGetFormat(raster);
    if (image->depth != 32 || image->cpPixels == nullptr || !isTrueColour(format)) return 0;
    return withPixels(raster, rwRASTERLOCKREAD,
                      [&]() -> RwBool
                      {
                          // Checked inside the body because the raster's size is that of the
                          // locked level; the image must match it exactly, as nothing is scaled.
                          if (image->width != raster->width || image->height != raster->height)
                              return 0;
                          for (RwInt32 y = 0; y < raster->height; ++y)
                              for (RwInt32 x = 0; x < raster->width; ++x)
                              {
                                  RwUInt32 p;
                                  // Copied with memcpy because a byte buffer shouldn't be read
                                  // through a 32-bit pointer; the compiler is free to assume that
                                  // types don't alias.
                                  std::memcpy(&p, raster->cpPixels + y * raster->stride + 4 * x, 4);
                                  const RwColorRGBA c = unpack(p, format);
                                  std::memcpy(image->cpPixels + y * image->stride + 4 * x, &c, 4);
                              }
                          return 1;
                      });
}

RwBool rasterFromImage(void* out, void* in, RwInt32)
{
    log.standardCalls.push_back(rwSTDFUNCRASTERSET);
    auto* raster = static_cast<RwRaster*>(out);
    auto* image = static_cast<RwImage*>(in);
    const RwInt32 format = RwRasterGetFormat(raster);
    // Both palettised depths store one index a byte, so 4-bit images differ only in the mask that
    // keeps the low four bits of the index.
    const bool palettised = image->depth == 4 || image->depth == 8;
    if (image->cpPixels == nullptr || !isTrueColour(format) ||
        (!palettised && image->depth != 32) || (palettised && image->palette == nullptr))
        return 0;
    return withPixels(raster, rwRASTERLOCKWRITE,
                      [&]() -> RwBool
                      {
                          if (image->width != raster->width || image->height != raster->height)
                              return 0;
                          for (RwInt32 y = 0; y < raster->height; ++y)
                              for (RwInt32 x = 0; x < raster->width; ++x)
                              {
                                  const RwUInt8* in = image->cpPixels + y * image->stride;
                                  RwColorRGBA c;
                                  if (palettised)
                                      c = image->palette[in[x] & (image->depth == 4 ? 0x0f : 0xff)];
                                  else
                                      std::memcpy(&c, in + 4 * x, 4);
                                  const RwUInt32 p = pack(c, format);
                                  std::memcpy(raster->cpPixels + y * raster->stride + 4 * x, &p, 4);
                              }
                          return 1;
                      });
}

// The largest power of two not above the value: 640 gives 512, 64 stays 64, and anything below 2
// gives 1. Comparing with half the value keeps the shift from overflowing.
RwInt32 powerOfTwoBelow(RwInt32 value)
{
    RwInt32 bit = 1;
    while (bit <= value / 2)
        bit <<= 1;
    return bit;
}

// 888 for opaque images, else 8888; the request's type and mip flags stay.
RwBool findRasterFormat(void* out, void* in, RwInt32 request)
{
    log.standardCalls.push_back(rwSTDFUNCIMAGEFINDRASTERFORMAT);
    auto* raster = static_cast<RwRaster*>(out);
    auto* image = static_cast<RwImage*>(in);
    bool opaque = true;
    // Both loops stop at the first pixel that isn't fully opaque. An image with no pixels, or an
    // indexed one without a palette, counts as opaque.
    for (RwInt32 y = 0; y < image->height && opaque; ++y)
        for (RwInt32 x = 0; x < image->width && opaque; ++x)
        {
            const RwUInt8* row = image->cpPixels + y * image->stride;
            if (image->depth == 32)
                opaque = row[4 * x + 3] == 0xff;
            else if (image->palette != nullptr)
                opaque = image->palette[row[x] & (image->depth == 4 ? 0x0f : 0xff)].alpha == 0xff;
        }
    // With powerOfTwo set, 640 x 480 is answered as 512 x 256. rasterFromImage demands equal
    // sizes, so such an image has to be resampled before it can fill the raster.
    raster->width = config.powerOfTwo ? powerOfTwoBelow(image->width) : image->width;
    raster->height = config.powerOfTwo ? powerOfTwoBelow(image->height) : image->height;
    raster->depth = 32;
    raster->cType = static_cast<RwUInt8>(request & rwRASTERTYPEMASK);
    // The flags are combined at their full position and then shifted down by 8, the same packing
    // rasterCreate uses for cFormat.
    raster->cFormat =
        static_cast<RwUInt8>(((request & (rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP)) |
                              (opaque ? rwRASTERFORMAT888 : rwRASTERFORMAT8888)) >>
                             8);
    return 1;
}

RwBool textureSetRaster(void* texture, void* raster, RwInt32)
{
    log.standardCalls.push_back(rwSTDFUNCTEXTURESETRASTER);
    static_cast<RwTexture*>(texture)->raster = static_cast<RwRaster*>(raster);
    return 1;
}

// Must run after fillStandards, which writes every slot; the other way round the stubs would
// replace these functions and report success without doing the work.
void fillRasterStandards(RwStandardFunc* table)
{
    table[rwSTDFUNCRGBTOPIXEL] = colourToPixel;
    table[rwSTDFUNCPIXELTORGB] = pixelToColour;
    table[rwSTDFUNCIMAGEGET] = imageFromRaster;
    table[rwSTDFUNCRASTERSET] = rasterFromImage;
    table[rwSTDFUNCIMAGEFINDRASTERFORMAT] = findRasterFormat;
    table[rwSTDFUNCTEXTURESETRASTER] = textureSetRaster;
    table[rwSTDFUNCRASTERCREATE] = rasterCreate;
    table[rwSTDFUNCRASTERDESTROY] = rasterDestroy;
    table[rwSTDFUNCRASTERLOCK] = rasterLock;
    table[rwSTDFUNCRASTERUNLOCK] = rasterUnlock;
    table[rwSTDFUNCRASTERLOCKPALETTE] = paletteLock;
    table[rwSTDFUNCRASTERUNLOCKPALETTE] = paletteUnlock;
    table[rwSTDFUNCRASTERGETMIPLEVELS] = mipLevels;
}

// Declared ahead because the record holds a pointer to this function, while the function hands out
// copies of the record.
RwBool system(RwInt32 request, void* out, void* in, RwInt32 number);

RwDevice record = {
    1.0f, system, 0.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {},
};

RwBool system(RwInt32 request, void* out, void* in, RwInt32 number)
{
    // Logged before the switch, so refused and unknown requests appear in the log too.
    log.requests.push_back(request);
    switch (request)
    {
        case rwDEVICESYSTEMOPEN:
            // Stored before the failure switch is looked at, so a test can check the parameter
            // even when opening is made to fail.
            log.openParameter = in;
            if (config.failOpen)
                return 0;
            opened = true;
            return 1;
        case rwDEVICESYSTEMCLOSE:
            if (config.failClose)
                return 0;
            opened = false;
            return 1;
        case rwDEVICESYSTEMSTART:
            if (config.failStart)
                return 0;
            started = true;
            return 1;
        case rwDEVICESYSTEMSTOP:
            if (config.failStop)
                return 0;
            started = false;
            return 1;
        case rwDEVICESYSTEMREGISTER:
            *static_cast<RwDevice*>(out) = record;
            return 1;
        case rwDEVICESYSTEMGETNUMMODES:
            *static_cast<RwInt32*>(out) = static_cast<RwInt32>(modeList.size());
            return 1;
        case rwDEVICESYSTEMGETMODEINFO:
            // An index outside the list is refused with the output left alone.
            if (number < 0 || number >= static_cast<RwInt32>(modeList.size()))
                return 0;
            *static_cast<RwVideoModeInfo*>(out) = modeList[number];
            return 1;
        case rwDEVICESYSTEMUSEMODE:
            // A bad index leaves the earlier selection in force.
            if (number < 0 || number >= static_cast<RwInt32>(modeList.size()))
                return 0;
            currentMode = number;
            return 1;
        case rwDEVICESYSTEMGETMODE:
            *static_cast<RwInt32*>(out) = currentMode;
            return 1;
        case rwDEVICESYSTEMSTANDARDS:
            fillStandards(static_cast<RwStandardFunc*>(out),
                          std::make_integer_sequence<int, rwSTDFUNCNUMOFSTANDARD>{});
            fillRasterStandards(static_cast<RwStandardFunc*>(out));
            return 1;
        case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
            // Returning 0 here and in the next three requests is what marks them as unanswered;
            // all four must follow the same switch to give the engine a consistent picture.
            if (config.leaveSubSystemsToEngine)
                return 0;
            *static_cast<RwInt32*>(out) = 1;
            return 1;
        case rwDEVICESYSTEMGETSUBSYSTEMINFO:
            if (config.leaveSubSystemsToEngine || number != 0)
                return 0;
            // The copy is unbounded, so the name returned by subSystemName() must fit the name
            // array of RwSubSystemInfo.
            std::strcpy(static_cast<RwSubSystemInfo*>(out)->name, subSystemName());
            return 1;
        case rwDEVICESYSTEMGETCURRENTSUBSYSTEM:
            if (config.leaveSubSystemsToEngine)
                return 0;
            *static_cast<RwInt32*>(out) = 0;
            return 1;
        case rwDEVICESYSTEMSETSUBSYSTEM:
            if (config.leaveSubSystemsToEngine)
                return 0;
            // Only sub-system 0 exists, matching the count of 1 given above.
            return number == 0;
        case rwDEVICESYSTEMFINALIZESTART:
        case rwDEVICESYSTEMINITIATESTOP:
            return 1;
        default:
            return 0;
    }
}

RwDevice* getDeviceRecord() { return &record; }
RwBool attachPlugins() { return config.failAttach ? 0 : 1; }

// Has static storage, so the pointer from entry() stays valid while the engine keeps it.
const RwDriverEntry driverEntry = {getDeviceRecord, attachPlugins};
} // namespace

const std::vector<RwVideoModeInfo>& modes() { return modeList; }
RwInt32 selectedMode() { return currentMode; }

// Raster memory isn't touched: the map belongs to rasters that may still be alive, and
// liveRasters() goes on counting them across a reset.
void reset()
{
    config = Config{};
    log = Log{};
    currentMode = 0;
}

std::size_t liveRasters() { return rasters.size(); }

const RwDriverEntry* entry() { return &driverEntry; }

const char* subSystemName() { return "Test memory device"; }
} // namespace testdriver
