#include "engine/core/rwimagereaders.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"

#include <png.h>

#include <cstring>

namespace
{
constexpr RwUInt32 fileBufferHint = 0x10000;
constexpr RwUInt32 rowBufferHint = 0x10000;
constexpr RwUInt32 pngHint = 0x3010d;

// Files larger than this are not taken whole into memory.
constexpr RwUInt64 maxFileBytes = RwUInt64{1} << 28;

// The rest of a stream, taken into memory in one piece, so that the decoders
// work on bounded bytes and every read is a bounds check.
struct FileBytes
{
    RwUInt8* data;
    RwUInt64 size;
};

bool readAll(RwStream* stream, FileBytes* out)
{
    out->data = nullptr;
    out->size = 0;
    const RwUInt64 left = _rwImageStreamBytesLeft(stream);
    if (left != rwSTREAMBYTESUNKNOWN)
    {
        if (left > maxFileBytes) return false;
        out->data = static_cast<RwUInt8*>(RwMalloc(left > 0 ? left : 1, fileBufferHint));
        if (out->data == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return false;
        }
        out->size = left;
        if (left > 0 && RwStreamRead(stream, out->data, static_cast<RwUInt32>(left)) != left)
        {
            RwFree(out->data);
            out->data = nullptr;
            return false;
        }
        return true;
    }
    // A stream that cannot tell its size is read until it runs dry.
    RwUInt64 capacity = 0;
    for (;;)
    {
        if (out->size == capacity)
        {
            if (capacity >= maxFileBytes) break;
            capacity = capacity == 0 ? 4096 : capacity * 2;
            auto* grown = static_cast<RwUInt8*>(RwRealloc(out->data, capacity, fileBufferHint));
            if (grown == nullptr)
            {
                RwErrorRecord(rwERRNOMEMORY);
                RwFree(out->data);
                out->data = nullptr;
                return false;
            }
            out->data = grown;
        }
        const auto want = static_cast<RwUInt32>(capacity - out->size);
        const RwUInt32 got = RwStreamRead(stream, out->data + out->size, want);
        out->size += got;
        if (got < want) break;
    }
    return true;
}

void freeAll(FileBytes* bytes)
{
    if (bytes->data != nullptr) RwFree(bytes->data);
    bytes->data = nullptr;
}

// A read position in the file's bytes; every take is checked against the end.
struct Cursor
{
    const RwUInt8* at;
    RwUInt64 left;

    const RwUInt8* take(RwUInt64 n)
    {
        if (n > left) return nullptr;
        const RwUInt8* p = at;
        at += n;
        left -= n;
        return p;
    }
    bool skip(RwUInt64 n) { return take(n) != nullptr; }
};

bool sizeAcceptable(RwInt64 width, RwInt64 height)
{
    return width > 0 && height > 0 &&
           static_cast<RwUInt64>(width) * static_cast<RwUInt64>(height) <= rwIMAGEREADERMAXPIXELS;
}

RwImage* newImage(RwInt32 width, RwInt32 height, RwInt32 depth)
{
    RwImage* image = RwImageCreate(width, height, depth);
    if (image == nullptr) return nullptr;
    if (RwImageAllocatePixels(image) == nullptr)
    {
        RwImageDestroy(image);
        return nullptr;
    }
    return image;
}

using StreamDecoder = RwImage* (*)(RwStream* stream);

RwImage* readFile(const RwChar* imageName, StreamDecoder decode)
{
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, imageName);
    if (stream == nullptr) return nullptr;
    RwImage* image = decode(stream);
    RwStreamClose(stream, nullptr);
    return image;
}

// TGA --------------------------------------------------------------------------

constexpr RwUInt32 tgaHeaderSize = 18;
constexpr RwUInt8 tgaTopToBottom = 0x20;

void storeTgaPixel(RwUInt8* out, const RwUInt8* in, RwUInt32 bytesPerPixel)
{
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = bytesPerPixel == 4 ? in[3] : 0xff;
}

bool decodeTga(Cursor* in, RwImage* image, RwUInt32 bytesPerPixel, bool runLength, bool topToBottom)
{
    const RwInt32 width = image->width;
    const RwInt32 height = image->height;
    for (RwInt32 r = 0; r < height; ++r)
    {
        const RwInt32 y = topToBottom ? r : height - 1 - r;
        RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
        if (!runLength)
        {
            const RwUInt8* src = in->take(static_cast<RwUInt64>(width) * bytesPerPixel);
            if (src == nullptr) return false;
            for (RwInt32 x = 0; x < width; ++x)
                storeTgaPixel(row + 4 * x, src + static_cast<std::size_t>(x) * bytesPerPixel,
                              bytesPerPixel);
            continue;
        }
        RwInt32 x = 0;
        while (x < width)
        {
            const RwUInt8* head = in->take(1);
            if (head == nullptr) return false;
            RwInt32 n = (head[0] & 0x7f) + 1;
            // A packet never runs past its row; what follows it is a new packet.
            if (n > width - x) n = width - x;
            if (head[0] & 0x80)
            {
                const RwUInt8* src = in->take(bytesPerPixel);
                if (src == nullptr) return false;
                for (RwInt32 i = 0; i < n; ++i)
                    storeTgaPixel(row + 4 * (x + i), src, bytesPerPixel);
            }
            else
            {
                const RwUInt8* src = in->take(static_cast<RwUInt64>(n) * bytesPerPixel);
                if (src == nullptr) return false;
                for (RwInt32 i = 0; i < n; ++i)
                    storeTgaPixel(row + 4 * (x + i),
                                  src + static_cast<std::size_t>(i) * bytesPerPixel, bytesPerPixel);
            }
            x += n;
        }
    }
    return true;
}

RwImage* tgaFromBytes(Cursor in)
{
    const RwUInt8* h = in.take(tgaHeaderSize);
    if (h == nullptr) return nullptr;
    const RwUInt8 idLength = h[0];
    const RwUInt8 colorMapType = h[1];
    const RwUInt8 imageType = h[2];
    const RwUInt16 colorMapLength = _rwReadLE16(h + 5);
    const RwUInt8 colorMapEntrySize = h[7];
    const RwUInt16 width = _rwReadLE16(h + 12);
    const RwUInt16 height = _rwReadLE16(h + 14);
    const RwUInt8 pixelDepth = h[16];
    const RwUInt8 descriptor = h[17];

    if (!in.skip(idLength)) return nullptr;
    if (colorMapType == 1 &&
        !in.skip(static_cast<RwUInt64>(colorMapLength) * ((colorMapEntrySize + 7u) / 8u)))
        return nullptr;
    if ((pixelDepth != 24 && pixelDepth != 32) || (imageType != 2 && imageType != 10))
        return nullptr;
    if (!sizeAcceptable(width, height)) return nullptr;
    const RwUInt32 bytesPerPixel = pixelDepth / 8u;
    const bool runLength = imageType == 10;
    // Even a run-length file needs one packet of a header and a pixel for
    // every 128 pixels; a picture that cannot fit is refused before it is made.
    const RwUInt64 pixels = static_cast<RwUInt64>(width) * height;
    const RwUInt64 needed =
        runLength ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
    if (needed > in.left) return nullptr;

    RwImage* image = newImage(width, height, 32);
    if (image == nullptr) return nullptr;
    if (!decodeTga(&in, image, bytesPerPixel, runLength, (descriptor & tgaTopToBottom) != 0))
    {
        RwImageDestroy(image);
        return nullptr;
    }
    return image;
}

// BMP --------------------------------------------------------------------------

constexpr RwUInt32 bmpFileHeaderSize = 14;
constexpr RwUInt32 bmpCoreHeaderSize = 12;
constexpr RwUInt32 bmpInfoHeaderSize = 40;
constexpr RwUInt32 bmpHeaderArea = 1024;

enum BmpCompression : RwUInt32
{
    bmpRGB = 0,
    bmpRLE8 = 1,
    bmpRLE4 = 2,
};

bool bmpPairSupported(RwInt32 depth, RwInt32 bits)
{
    switch (depth)
    {
        case 4:
            return bits == 1 || bits == 4;
        case 8:
            return bits == 8;
        case 32:
            return bits == 15 || bits == 16 || bits == 24 || bits == 32;
        default:
            return false;
    }
}

void bmpConvertRow(RwUInt8* out, const RwUInt8* in, RwInt32 width, RwInt32 bits)
{
    switch (bits)
    {
        case 1:
            for (RwInt32 x = 0; x < width; ++x)
                out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (RwInt32 x = 0; x < width; ++x)
                out[x] = (x & 1) ? (in[x >> 1] & 0x0f) : (in[x >> 1] >> 4);
            break;
        case 8:
            std::memcpy(out, in, static_cast<std::size_t>(width));
            break;
        case 15:
            for (RwInt32 x = 0; x < width; ++x)
            {
                const RwUInt32 v = _rwReadLE16(in + 2 * x);
                out[4 * x + 0] = static_cast<RwUInt8>(((v >> 10) & 0x1f) << 3);
                out[4 * x + 1] = static_cast<RwUInt8>(((v >> 5) & 0x1f) << 3);
                out[4 * x + 2] = static_cast<RwUInt8>((v & 0x1f) << 3);
                out[4 * x + 3] = 0xff;
            }
            break;
        case 16:
            for (RwInt32 x = 0; x < width; ++x)
            {
                const RwUInt32 v = _rwReadLE16(in + 2 * x);
                out[4 * x + 0] = static_cast<RwUInt8>((v >> 8) & 0xf8);
                out[4 * x + 1] = static_cast<RwUInt8>((v >> 3) & 0xfc);
                out[4 * x + 2] = static_cast<RwUInt8>((v << 3) & 0xf8);
                out[4 * x + 3] = 0xff;
            }
            break;
        case 24:
        case 32:
        {
            const RwInt32 step = bits / 8;
            for (RwInt32 x = 0; x < width; ++x)
            {
                const RwUInt8* p = in + static_cast<std::size_t>(x) * step;
                out[4 * x + 0] = p[2];
                out[4 * x + 1] = p[1];
                out[4 * x + 2] = p[0];
                out[4 * x + 3] = 0xff;
            }
            break;
        }
        default:
            break;
    }
}

// One RLE8 row into the row buffer; false for a delta escape, a run past the
// buffer or bytes missing. *endOfBitmap is set by the end-of-bitmap escape.
bool bmpDecodeRle8Row(Cursor* in, RwUInt8* buffer, RwUInt64 bufferSize, bool* endOfBitmap)
{
    RwUInt64 pos = 0;
    for (;;)
    {
        const RwUInt8* pair = in->take(2);
        if (pair == nullptr) return false;
        const RwUInt8 count = pair[0];
        const RwUInt8 value = pair[1];
        if (count > 0)
        {
            if (count > bufferSize - pos) return false;
            std::memset(buffer + pos, value, count);
            pos += count;
            continue;
        }
        switch (value)
        {
            case 0:
                return true;
            case 1:
                *endOfBitmap = true;
                return true;
            case 2:
                return false;
            default:
            {
                if (value > bufferSize - pos) return false;
                const RwUInt8* src = in->take(value);
                if (src == nullptr) return false;
                std::memcpy(buffer + pos, src, value);
                pos += value;
                if ((value & 1) && !in->skip(1)) return false;
                break;
            }
        }
    }
}

RwImage* bmpFromBytes(Cursor in)
{
    const RwUInt64 fileSize = in.left;
    const RwUInt8* head = in.take(4);
    if (head == nullptr || head[0] != 'B' || head[1] != 'M') return nullptr;
    const RwUInt8* rest = in.take(14);
    if (rest == nullptr) return nullptr;
    const auto pixelOffset = static_cast<RwUInt32>(_rwReadLE32(rest + 6));
    const auto headerSize = static_cast<RwUInt32>(_rwReadLE32(rest + 10));
    // The header must fit its area and hold at least the core fields.
    if (headerSize < bmpCoreHeaderSize || headerSize > bmpHeaderArea + 4) return nullptr;
    RwUInt8 area[bmpHeaderArea];
    std::memset(area, 0, sizeof(area));
    const RwUInt8* header = in.take(headerSize - 4);
    if (header == nullptr) return nullptr;
    std::memcpy(area, header, headerSize - 4);

    RwInt32 width;
    RwInt32 height;
    RwInt32 bits;
    RwUInt32 compression = bmpRGB;
    RwUInt32 colors = 0;
    const bool core = headerSize == bmpCoreHeaderSize;
    if (core)
    {
        width = static_cast<RwInt16>(_rwReadLE16(area + 0));
        height = static_cast<RwInt16>(_rwReadLE16(area + 2));
        bits = _rwReadLE16(area + 6);
        if (bits <= 8) colors = 1u << bits;
    }
    else
    {
        width = _rwReadLE32(area + 0);
        height = _rwReadLE32(area + 4);
        bits = _rwReadLE16(area + 10);
        compression = static_cast<RwUInt32>(_rwReadLE32(area + 12));
        if (compression == bmpRLE4)
        {
            RwErrorRecord(rwERRIMAGEDEPTH);
            return nullptr;
        }
        if (bits <= 8)
        {
            const auto used = static_cast<RwUInt32>(_rwReadLE32(area + 28));
            colors = used >= 1 && used <= (1u << bits) ? used : 1u << bits;
        }
    }
    // Top-down bitmaps (negative heights) are not taken.
    if (!sizeAcceptable(width, height)) return nullptr;

    const RwInt32 depth = (bits == 1 || bits == 4) ? 4 : bits == 8 ? 8 : 32;
    if (!bmpPairSupported(depth, bits))
    {
        RwErrorRecord(rwERRIMAGEUNSUPPORTED);
        return nullptr;
    }
    RwImage* image = newImage(width, height, depth);
    if (image == nullptr) return nullptr;

    RwUInt64 consumed = bmpFileHeaderSize + headerSize;
    if (bits <= 8)
    {
        if (!core && headerSize != bmpInfoHeaderSize)
        {
            RwErrorRecord(rwERRIMAGEDEPTH);
            RwImageDestroy(image);
            return nullptr;
        }
        const RwUInt32 entrySize = core ? 3 : 4;
        const RwInt32 entries = _rwImagePaletteEntries(depth);
        const RwUInt8* table = in.take(static_cast<RwUInt64>(colors) * entrySize);
        if (table == nullptr || static_cast<RwInt32>(colors) > entries)
        {
            RwImageDestroy(image);
            return nullptr;
        }
        // Entries the file does not give are opaque black, not left over bytes.
        for (RwInt32 i = 0; i < entries; ++i)
            image->palette[i] = RwColorRGBA{0, 0, 0, 0xff};
        for (RwUInt32 i = 0; i < colors; ++i)
        {
            const RwUInt8* e = table + static_cast<std::size_t>(i) * entrySize;
            image->palette[i] = RwColorRGBA{e[2], e[1], e[0], 0xff};
        }
        consumed += static_cast<RwUInt64>(colors) * entrySize;
    }
    if (pixelOffset < consumed || pixelOffset > fileSize || !in.skip(pixelOffset - consumed))
    {
        RwImageDestroy(image);
        return nullptr;
    }

    const bool runLength = compression == bmpRLE8 && bits != 24 && bits != 32;
    if (compression != bmpRGB && !runLength && bits != 24 && bits != 32)
    {
        RwErrorRecord(rwERRIMAGEDEPTH);
        RwImageDestroy(image);
        return nullptr;
    }

    // A 15-bit pixel is stored in 16 bits: rows are as long as 16-bit rows.
    const RwUInt64 storedBits = bits == 15 ? 16 : static_cast<RwUInt64>(bits);
    const RwUInt64 rowSize = ((storedBits * width + 7) / 8 + 3) & ~RwUInt64{3};
    const RwUInt64 bytesPerUnit = (static_cast<RwUInt64>(bits) + 7) / 8;
    RwUInt64 bufferSize = ((static_cast<RwUInt64>(width) + 7) & ~RwUInt64{7}) * bytesPerUnit;
    if (bufferSize < rowSize) bufferSize = rowSize;
    if (!runLength && rowSize * static_cast<RwUInt64>(height) > in.left)
    {
        RwImageDestroy(image);
        return nullptr;
    }
    auto* buffer = static_cast<RwUInt8*>(RwMalloc(bufferSize, rowBufferHint));
    if (buffer == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        RwImageDestroy(image);
        return nullptr;
    }
    // The first run-length row finds zeros where it writes nothing.
    std::memset(buffer, 0, bufferSize);

    bool ok = true;
    bool endOfBitmap = false;
    for (RwInt32 r = 0; ok && r < height && !endOfBitmap; ++r)
    {
        const RwUInt8* src = buffer;
        if (runLength)
            ok = bmpDecodeRle8Row(&in, buffer, bufferSize, &endOfBitmap);
        else
            ok = (src = in.take(rowSize)) != nullptr;
        if (ok)
            bmpConvertRow(image->cpPixels +
                              static_cast<std::size_t>(height - 1 - r) * image->stride,
                          src, width, bits);
    }
    RwFree(buffer);
    if (!ok)
    {
        RwImageDestroy(image);
        return nullptr;
    }
    return image;
}

using BytesDecoder = RwImage* (*)(Cursor in);

RwImage* decodeStream(RwStream* stream, BytesDecoder decode)
{
    FileBytes bytes;
    if (!readAll(stream, &bytes)) return nullptr;
    RwImage* image = decode(Cursor{bytes.data, bytes.size});
    freeAll(&bytes);
    return image;
}

// PNG --------------------------------------------------------------------------
//
// The library reports errors by jumping back to the point set with setjmp. No
// object with a destructor may live between that point and the library's
// calls, so this part is written in C style: everything the reader holds is in
// a plain record that the caller frees whether the decode finished or jumped.

struct PngRead
{
    RwStream* stream;
    png_structp png;
    png_infop info;
    RwImage* image;
    png_bytep* rows;
};

png_voidp pngMalloc(png_structp, png_alloc_size_t size)
{
    return RwMalloc(size, pngHint);
}

void pngFree(png_structp, png_voidp block)
{
    if (block != nullptr) RwFree(block);
}

// The library's messages go nowhere: a refused file is the reader's null
// result, and a damaged but readable one needs no report.
[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// No chunk this reader keeps is larger than a palette; anything the library
// would allocate beyond this comes from a chunk that only claims to be large.
constexpr png_alloc_size_t pngChunkLimit = 1u << 20;

// The library sets up its row buffers from the header's width before any
// pixel arrives; a side four times the largest texture is plenty for any
// picture the engine can use and keeps a forged header cheap.
constexpr png_uint_32 pngMaxSide = 8192;

void pngReadData(png_structp png, png_bytep data, png_size_t length)
{
    auto* stream = static_cast<RwStream*>(png_get_io_ptr(png));
    if (stream == nullptr || length > 0xffffffffu ||
        RwStreamRead(stream, data, static_cast<RwUInt32>(length)) != length)
        png_error(png, "read past the end of the stream");
}

// Everything the library may jump out of. The record lives in the caller, so
// what was stored in it before a jump is still there after it.
int pngDecode(PngRead* r)
{
    if (setjmp(png_jmpbuf(r->png))) return 0;

    png_set_read_fn(r->png, r->stream, pngReadData);
    // Only the header, palette, transparency and image data are used: every
    // other chunk is skipped unread instead of being allocated at the size it
    // claims, and the sizes the library accepts are those the engine does.
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(r->png, pngChunkLimit);
    png_set_chunk_cache_max(r->png, 64);
    png_set_user_limits(r->png, pngMaxSide, pngMaxSide);
    png_read_info(r->png, r->info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(r->png, r->info, &width, &height, &bitDepth, &colorType, &interlace, nullptr,
                 nullptr);
    if (!sizeAcceptable(width, height)) return 0;

    png_set_strip_16(r->png);
    RwInt32 depth = 32;
    switch (colorType)
    {
        case PNG_COLOR_TYPE_GRAY:
            depth = 8;
            if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
            break;
        case PNG_COLOR_TYPE_RGB:
            png_set_filler(r->png, 0xff, PNG_FILLER_AFTER);
            break;
        case PNG_COLOR_TYPE_PALETTE:
            depth = 8;
            if (bitDepth < 8)
            {
                png_set_packing(r->png);
                depth = 4;
            }
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            png_set_gray_to_rgb(r->png);
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            break;
        default:
            return 0;
    }
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);

    r->image = newImage(static_cast<RwInt32>(width), static_cast<RwInt32>(height), depth);
    if (r->image == nullptr) return 0;
    // The transformed rows must fit the image's rows, whatever the file says.
    if (png_get_rowbytes(r->png, r->info) > static_cast<png_size_t>(r->image->stride)) return 0;
    r->rows = static_cast<png_bytep*>(RwMalloc(sizeof(png_bytep) * height, pngHint));
    if (r->rows == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return 0;
    }
    for (png_uint_32 y = 0; y < height; ++y)
        r->rows[y] = r->image->cpPixels + static_cast<std::size_t>(y) * r->image->stride;

    if (depth != 32)
    {
        const RwInt32 entries = _rwImagePaletteEntries(depth);
        for (RwInt32 i = 0; i < entries; ++i)
        {
            const auto v = static_cast<RwUInt8>(i);
            r->image->palette[i] = RwColorRGBA{v, v, v, 0xff};
        }
        png_colorp plte = nullptr;
        int numPlte = 0;
        if (png_get_valid(r->png, r->info, PNG_INFO_PLTE) &&
            png_get_PLTE(r->png, r->info, &plte, &numPlte))
        {
            const int n = numPlte < entries ? numPlte : entries;
            for (int i = 0; i < n; ++i)
            {
                r->image->palette[i].red = plte[i].red;
                r->image->palette[i].green = plte[i].green;
                r->image->palette[i].blue = plte[i].blue;
            }
        }
        png_bytep alpha = nullptr;
        int numTrans = 0;
        if (colorType == PNG_COLOR_TYPE_PALETTE && png_get_valid(r->png, r->info, PNG_INFO_tRNS) &&
            png_get_tRNS(r->png, r->info, &alpha, &numTrans, nullptr) && alpha != nullptr)
        {
            // Bounded by the palette like the colours: more alpha values than
            // entries would run past a 16-entry palette.
            const int n = numTrans < entries ? numTrans : entries;
            for (int i = 0; i < n; ++i)
                r->image->palette[i].alpha = alpha[i];
        }
    }

    png_read_image(r->png, r->rows);
    png_read_end(r->png, nullptr);
    return 1;
}
} // namespace

RwImage* _rwImageReadTGAStream(RwStream* stream)
{
    return decodeStream(stream, tgaFromBytes);
}

RwImage* _rwImageReadBMPStream(RwStream* stream)
{
    return decodeStream(stream, bmpFromBytes);
}

RwImage* _rwImageReadPNGStream(RwStream* stream)
{
    PngRead r;
    r.stream = stream;
    r.png = nullptr;
    r.info = nullptr;
    r.image = nullptr;
    r.rows = nullptr;
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning,
                                     nullptr, pngMalloc, pngFree);
    if (r.png == nullptr) return nullptr;
    r.info = png_create_info_struct(r.png);
    if (r.info == nullptr)
    {
        png_destroy_read_struct(&r.png, nullptr, nullptr);
        return nullptr;
    }
    const int decoded = pngDecode(&r);
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    if (r.rows != nullptr) RwFree(r.rows);
    if (!decoded && r.image != nullptr)
    {
        RwImageDestroy(r.image);
        r.image = nullptr;
    }
    return r.image;
}

RwImage* RwImageReadTGA(const RwChar* imageName)
{
    return readFile(imageName, _rwImageReadTGAStream);
}

RwImage* RwImageReadBMP(const RwChar* imageName)
{
    return readFile(imageName, _rwImageReadBMPStream);
}

RwImage* RwImageReadPNG(const RwChar* imageName)
{
    if (imageName == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    return readFile(imageName, _rwImageReadPNGStream);
}
