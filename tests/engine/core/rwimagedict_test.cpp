// Image texture dictionaries (chunk 0x23) on the memory test driver.
#include "engine/core/rwimagedict.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwquantize.h"
#include "engine/core/rwraster.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/enginefixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace rwimagedict_test {

namespace
{
using Bytes = std::vector<RwUInt8>;
using Colour = std::function<RwColorRGBA(int x, int y)>;

// One texture "wall", no mask, one level, filter word 0x0002, whose level is
// a 2 x 1 32-bit image of an opaque red and a half-transparent green pixel.
// clang-format off
const RwUInt8 oneTextureDictionary[] = {
    0x01, 0x00,             // u16 texture count 1
    0x00, 0x00,             // u16 form 0: records
    'w', 'a', 'l', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // char[32] name
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,         // char[32] mask
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x01, 0x00, 0x00, 0x00, // u32 level count 1
    0x02, 0x00, 0x00, 0x00, // u32 filter word: linear, U and V 0
    0x18, 0x00, 0x00, 0x00, // image chunk 0x18
    0x24, 0x00, 0x00, 0x00, //   size 36: struct 28 + 1 row of 8
    0x65, 0x00, 0x02, 0x1c, //   version 0x37002, build 101
    0x01, 0x00, 0x00, 0x00, //   struct chunk 0x01
    0x10, 0x00, 0x00, 0x00, //   size 16
    0x65, 0x00, 0x02, 0x1c, //   version
    0x02, 0x00, 0x00, 0x00, //   width 2
    0x01, 0x00, 0x00, 0x00, //   height 1
    0x20, 0x00, 0x00, 0x00, //   depth 32
    0x08, 0x00, 0x00, 0x00, //   stride 8
    0xff, 0x00, 0x00, 0xff, //   red, green, blue, alpha
    0x00, 0xff, 0x00, 0x80,
};
// clang-format on

using chunkbytes::put16;
using chunkbytes::put32;
using chunkbytes::putHeader;

// Pads s with zeros to a fixed 32 bytes and drops anything beyond. A 32-letter name therefore
// fills the field with no terminating zero, which RecordNamesUseAtMostTheirThirtyTwoBytes depends
// on.
void name32(Bytes& b, const std::string& s)
{
    for (std::size_t i = 0; i < 32; ++i)
        b.push_back(i < s.size() ? static_cast<RwUInt8>(s[i]) : 0);
}

// An image chunk of a 32-bit picture.
void imageChunk(Bytes& b, int w, int h, const Colour& colour)
{
    // Rows are packed with no padding, so the size below and the pixel loop agree without filler
    // bytes.
    const RwUInt32 stride = 4 * w;
    // The 28 is the struct's 12-byte header plus its 16 bytes of fields. A 4 x 4 picture gives 28
    // + 16 * 4 = 92, and the image chunk's own 12-byte header is not counted.
    putHeader(b, rwID_IMAGE, 28 + stride * h);
    putHeader(b, rwID_STRUCT, 16);
    put32(b, w);
    put32(b, h);
    put32(b, 32);
    put32(b, stride);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const RwColorRGBA c = colour(x, y);
            b.insert(b.end(), {c.red, c.green, c.blue, c.alpha});
        }
}

// Each channel depends on the coordinates in a different way, so swapped axes, shifted rows or
// exchanged channels change the bytes. For the largest picture used here, 100 x 50, red reaches
// 198 and green 245, so neither cast wraps.
RwColorRGBA pattern(int x, int y)
{
    return RwColorRGBA{static_cast<RwUInt8>(x * 2), static_cast<RwUInt8>(y * 5),
                       static_cast<RwUInt8>(x ^ y), 255};
}

// A record-form entry whose level k is (w >> k) x (h >> k).
void record(Bytes& b, const std::string& name, const std::string& mask, RwUInt32 levels,
            RwUInt32 word, int w = 4, int h = 4, const Colour& colour = pattern)
{
    name32(b, name);
    name32(b, mask);
    put32(b, levels);
    put32(b, word);
    // A level count of 0 writes no image at all, which is how the "empty" entry is made. The bound
    // of 16 keeps the loop short should a test announce a huge count. Halved sides stop at 1.
    for (RwUInt32 k = 0; k < levels && k < 16; ++k)
        imageChunk(b, std::max(w >> k, 1), std::max(h >> k, 1), colour);
}

// The four bytes that start a dictionary: form 0 is followed by entries from record, form 1 by
// entries from chunkEntry. The count is written as given, so a test can announce more entries than
// it appends.
Bytes head(RwUInt32 count, RwUInt32 form)
{
    Bytes b;
    put16(b, count);
    put16(b, form);
    return b;
}

// A chunk-form entry: the level count, the levels, then a texture chunk.
void chunkEntry(Bytes& b, const std::string& name, RwUInt32 word, RwUInt32 levels = 1)
{
    put32(b, levels);
    for (RwUInt32 k = 0; k < levels; ++k)
        imageChunk(b, std::max(8 >> k, 1), std::max(8 >> k, 1), pattern);
    // Rounds up to a multiple of four while leaving room for at least one zero: "stone" has 5
    // letters, and (5 + 4) & ~3 = 8. A 4-letter name also takes 8.
    const RwUInt32 nameSize = (name.size() + 4) & ~3u;
    // The sum follows the writes below: struct header and word, string header and name, string
    // header and empty mask, then a bare extension header. For "stone" that is 12 + 4 + 12 + 8 +
    // 12 + 4 + 12 = 64.
    putHeader(b, rwID_TEXTURE, 12 + 4 + 12 + nameSize + 12 + 4 + 12);
    putHeader(b, rwID_STRUCT, 4);
    put32(b, word);
    putHeader(b, rwID_STRING, nameSize);
    for (RwUInt32 i = 0; i < nameSize; ++i)
        b.push_back(i < name.size() ? static_cast<RwUInt8>(name[i]) : 0);
    putHeader(b, rwID_STRING, 4);
    put32(b, 0);
    // This header has to stay the last 12 bytes of the entry, because two tests cut exactly 12
    // bytes off the end to remove or replace the extension.
    putHeader(b, rwID_EXTENSIONCHUNK, 0);
}

// Owns what the tests make: read records each dictionary and level records each image, so a test
// can stop at a failed ASSERT without leaking them.
class ImageDictionaries : public StartedEngine
{
protected:
    void TearDown() override
    {
        // Images and dictionaries go first, since destroying them needs the engine that the base
        // TearDown shuts down.
        for (RwImage* image : images_)
            RwImageDestroy(image);
        for (RwTexDictionary* dict : dicts_)
            RwTexDictionaryDestroy(dict);
        StartedEngine::TearDown();
    }

    RwTexDictionary* read(const RwUInt8* data, std::size_t size)
    {
        // RwMemory takes a non-const pointer, hence the cast; the stream is opened for reading.
        // The bytes need to live only until the stream is closed below.
        RwMemory memory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        EXPECT_NE(stream, nullptr);
        RwTexDictionary* dict = RwTexDictionaryStreamReadImages(stream);
        RwStreamClose(stream, nullptr);
        // A refused read leaves nothing to clean up, so tests may expect null directly on the
        // call.
        if (dict != nullptr) dicts_.push_back(dict);
        return dict;
    }
    RwTexDictionary* read(const Bytes& b) { return read(b.data(), b.size()); }

    static std::vector<RwTexture*> textures(RwTexDictionary* dict)
    {
        std::vector<RwTexture*> out;
        // Each visited texture is put at the front, which turns the dictionary's newest-first
        // visiting order back into file order. Tests rely on this when they compare entry i with
        // case i. Returning t keeps the iteration going.
        RwTexDictionaryForAllTextures(
            dict,
            [](RwTexture* t, void* data)
            {
                static_cast<std::vector<RwTexture*>*>(data)->insert(
                    static_cast<std::vector<RwTexture*>*>(data)->begin(), t);
                return t;
            },
            &out);
        return out; // in file order
    }

    RwImage* level(RwRaster* raster, int n)
    {
        // The lock comes before the image is sized because width and height are those of the
        // locked level while the lock is held. Level 1 of a 64 x 32 raster must give a 32 x 16
        // image, not one of the full size.
        EXPECT_NE(RwRasterLock(raster, static_cast<RwUInt8>(n), rwRASTERLOCKREAD), nullptr);
        RwImage* image = RwImageCreate(raster->width, raster->height, 32);
        RwImageAllocatePixels(image);
        images_.push_back(image);
        EXPECT_NE(RwImageSetFromRaster(image, raster), nullptr);
        RwRasterUnlock(raster);
        return image;
    }

    // Gives the bare code and ignores the plugin id, so it tells errors apart by number alone.
    static RwInt32 pendingError()
    {
        RwError e = {};
        RwErrorGet(&e);
        return e.errorCode;
    }

    std::vector<RwImage*> images_;
    std::vector<RwTexDictionary*> dicts_;
};

TEST_F(ImageDictionaries, FixtureWrittenFromTheFormatReads)
{
    RwTexDictionary* dict = read(oneTextureDictionary, sizeof(oneTextureDictionary));
    ASSERT_NE(dict, nullptr);
    const auto all = textures(dict);
    ASSERT_EQ(all.size(), 1u);
    RwTexture* wall = all[0];
    EXPECT_STREQ(RwTextureGetName(wall), "wall");
    EXPECT_STREQ(RwTextureGetMaskName(wall), "");
    // The word 0x0002 names no addressing, and both missing values become 1: filter 2 in the low
    // byte, U in bits 8 to 11, V in bits 12 to 15, together 0x1102.
    EXPECT_EQ(wall->filterAddressing, 0x1102u);
    EXPECT_EQ(wall->refCount, 1);
    // Looking the name up in capitals shows that the search ignores case.
    EXPECT_EQ(RwTexDictionaryFindTexture(dict, "WALL"), wall);
    RwRaster* raster = RwTextureGetRaster(wall);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(RwRasterGetType(raster), rwRASTERTYPETEXTURE);
    EXPECT_EQ(RwRasterGetFormat(raster), rwRASTERFORMAT8888);
    RwImage* back = level(raster, 0);
    // The fixture's last 8 bytes are its two pixels of 4 bytes. They must come back unchanged,
    // including the half-transparent alpha 0x80.
    EXPECT_EQ(
        std::memcmp(back->cpPixels, oneTextureDictionary + sizeof(oneTextureDictionary) - 8, 8), 0);
}

TEST_F(ImageDictionaries, FilterWordGivesFilterAndAddressing)
{
    // The low byte is the filter, the next four bits U and the four after them V. A zero U or V
    // takes the other's value, so 0x0302 gives V 3 and 0x3001 gives U 3; if both are zero they
    // become 1. Bits above the low 16 are ignored, as 0xff2103 shows.
    const struct
    {
        RwUInt32 word;
        RwInt32 filter, u, v;
    } cases[] = {
        {0x0002, 2, 1, 1}, {0x0302, 2, 3, 3}, {0x3001, 1, 3, 3},
        {0x2106, 6, 1, 2}, {0x0204, 4, 2, 2}, {0xff2103, 3, 1, 2},
    };
    Bytes b = head(std::size(cases), 0);
    for (const auto& c : cases)
        record(b, "t" + std::to_string(c.word), "", 1, c.word);
    RwTexDictionary* dict = read(b);
    ASSERT_NE(dict, nullptr);
    const auto all = textures(dict);
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE(cases[i].word);
        EXPECT_EQ(RwTextureGetFilterMode(all[i]), cases[i].filter);
        EXPECT_EQ(RwTextureGetAddressingU(all[i]), cases[i].u);
        EXPECT_EQ(RwTextureGetAddressingV(all[i]), cases[i].v);
    }
}

TEST_F(ImageDictionaries, LevelCountAndFilterChooseTheRasterFlags)
{
    // With one level in the file, filters 3 and 6 need further levels, so the raster gets both
    // flags and generates them. Filters 1 and 2 leave a single level. With several levels the file
    // supplies them, and the automatic flag must stay off even for filter 6.
    const struct
    {
        RwUInt32 levels, word;
        RwInt32 flags;
    } cases[] = {
        {1, 6, rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP},
        {1, 3, rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP},
        {1, 2, 0},
        {1, 1, 0},
        {2, 2, rwRASTERFORMATMIPMAP},
        {3, 6, rwRASTERFORMATMIPMAP},
    };
    Bytes b = head(std::size(cases), 0);
    // All the entries share the name "t", so the size check below also shows that duplicate names
    // are kept as separate textures.
    for (const auto& c : cases)
        record(b, "t", "", c.levels, c.word);
    RwTexDictionary* dict = read(b);
    ASSERT_NE(dict, nullptr);
    const auto all = textures(dict);
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        RwRaster* raster = RwTextureGetRaster(all[i]);
        EXPECT_EQ(RwRasterGetType(raster), rwRASTERTYPETEXTURE) << i;
        // The mask removes the pixel format bits, leaving the mipmap flags for comparison.
        EXPECT_EQ(RwRasterGetFormat(raster) & 0xf000, cases[i].flags) << i;
    }
}

TEST_F(ImageDictionaries, LevelsAreResampledToTheRasterTheDeviceChose)
{
    // Must be set before the read, since the raster sizes are chosen there. The driver then rounds
    // sides down to a power of two, 100 to 64 and 50 to 32.
    testdriver::config.powerOfTwo = true;
    Bytes b = head(1, 0);
    record(b, "big", "", 2, 0x0006, 100, 50);
    RwTexDictionary* dict = read(b);
    ASSERT_NE(dict, nullptr);
    ASSERT_EQ(textures(dict).size(), 1u);
    RwRaster* raster = RwTextureGetRaster(textures(dict)[0]);
    EXPECT_EQ(RwRasterGetWidth(raster), 64);
    EXPECT_EQ(RwRasterGetHeight(raster), 32);

    // Each level is its file's level resampled to the raster's level size.
    for (int k = 0; k < 2; ++k)
    {
        // Level 1 is 50 x 25 in the file and 32 x 16 in the raster. The pattern restarts from each
        // level's own coordinates, so a level 1 made by shrinking level 0 would not match.
        RwImage* original = RwImageCreate(100 >> k, 50 >> k, 32);
        RwImageAllocatePixels(original);
        images_.push_back(original);
        for (int y = 0; y < original->height; ++y)
            for (int x = 0; x < original->width; ++x)
            {
                const RwColorRGBA c = pattern(x, y);
                std::memcpy(original->cpPixels + y * original->stride + 4 * x, &c, 4);
            }
        RwImage* expected = RwImageCreateResample(original, 64 >> k, 32 >> k);
        images_.push_back(expected);
        RwImage* back = level(raster, k);
        ASSERT_EQ(back->width, 64 >> k);
        ASSERT_EQ(back->height, 32 >> k);
        // Rows are compared one at a time over their pixels only, so the two images may have
        // different strides.
        for (int y = 0; y < back->height; ++y)
            EXPECT_EQ(std::memcmp(back->cpPixels + y * back->stride,
                                  expected->cpPixels + y * expected->stride, back->width * 4),
                      0)
                << k << " " << y;
    }
}

TEST_F(ImageDictionaries, LevelCountsOfZeroAndBeyondARasterAreRefused)
{
    // A count of 0 has no images after it: the next entry still reads.
    Bytes b = head(3, 0);
    record(b, "empty", "", 0, 2);
    record(b, "kept", "", 1, 2);
    put32(b, 0); // an entry claiming 0xffffffff levels: the read stops here
    b.resize(b.size() - 4);
    name32(b, "absurd");
    name32(b, "");
    // Unlike a count of 0, this one gives no usable place for the next entry, so the read ends
    // with an error pending but still returns the dictionary with "kept" in it.
    put32(b, 0xffffffffu);
    put32(b, 2);
    imageChunk(b, 2, 2, pattern);
    RwTexDictionary* dict = read(b);
    ASSERT_NE(dict, nullptr);
    const auto all = textures(dict);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(RwTextureGetName(all[0]), "kept");
    EXPECT_EQ(pendingError(), static_cast<RwInt32>(rwERRTEXDICTREAD));

    // In the chunk form a bad level count costs the whole dictionary, where the record form above
    // kept its good entry.
    for (RwUInt32 count : {0u, 17u, 0x80000000u})
    {
        Bytes c = head(1, 1);
        put32(c, count);
        imageChunk(c, 2, 2, pattern);
        EXPECT_EQ(read(c), nullptr) << count;
    }
}

TEST_F(ImageDictionaries, RecordNamesUseAtMostTheirThirtyTwoBytes)
{
    Bytes b = head(1, 0);
    // Both fields are filled to the last byte without a terminator. The reader keeps 31 letters
    // and gives up the last one to the ending zero. The texture is still usable, and the cut is
    // reported only as a pending error.
    record(b, std::string(32, 'a'), std::string(32, 'b'), 1, 2);
    RwTexDictionary* dict = read(b);
    ASSERT_NE(dict, nullptr);
    const auto all = textures(dict);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::string(RwTextureGetName(all[0])), std::string(31, 'a'));
    EXPECT_EQ(std::string(RwTextureGetMaskName(all[0])), std::string(31, 'b'));
    EXPECT_EQ(pendingError(), static_cast<RwInt32>(rwERRNAMECUT));
}

TEST_F(ImageDictionaries, AnEntryThatFailedPartWayIsSkippedWhereItsExtentIsKnown)
{
    // Two levels announced, the first image fine, the second of depth 3
    // refused: its chunk's length still says where the next entry starts.
    auto brokenEntry = [&](Bytes& b, RwUInt32 secondChunkLength)
    {
        name32(b, "broken");
        name32(b, "");
        put32(b, 2);
        put32(b, 2);
        imageChunk(b, 4, 4, pattern);
        // The length is a parameter so that the same damaged entry can be written with a true or a
        // false extent. The true one is 28 bytes of struct chunk plus the 16 filler bytes at the
        // end, 44.
        putHeader(b, rwID_IMAGE, secondChunkLength);
        putHeader(b, rwID_STRUCT, 16);
        put32(b, 4);
        put32(b, 1);
        put32(b, 3);
        put32(b, 4);
        put32(b, 0);
        put32(b, 0);
        put32(b, 0);
        put32(b, 0);
    };
    Bytes b = head(3, 0);
    record(b, "first", "", 1, 2);
    brokenEntry(b, 28 + 16);
    record(b, "after", "", 1, 2);
    const std::size_t before = testdriver::liveRasters();
    RwTexDictionary* dict = read(b);
    ASSERT_NE(dict, nullptr);
    auto all = textures(dict);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(RwTextureGetName(all[0]), "first");
    EXPECT_STREQ(RwTextureGetName(all[1]), "after");
    // Two rasters for the two textures kept: whatever the broken entry had made for its good first
    // image must have been released.
    EXPECT_EQ(testdriver::liveRasters(), before + 2);

    // A chunk that claims more than the stream holds loses the position: the
    // read ends after what it finished.
    Bytes lost = head(3, 0);
    record(lost, "first", "", 1, 2);
    brokenEntry(lost, 0x10000);
    record(lost, "after", "", 1, 2);
    dict = read(lost);
    ASSERT_NE(dict, nullptr);
    all = textures(dict);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(RwTextureGetName(all[0]), "first");

    // Truncated anywhere, the read keeps what it finished.
    Bytes whole = head(2, 0);
    record(whole, "one", "", 1, 2);
    // One 4 x 4 record takes 72 bytes of fields and a 104-byte image chunk, so with the 4-byte
    // head the first entry ends at 180. The whole is 412 bytes and the last cut is 406, so "two"
    // is never complete. The first cut that keeps "one" is 182.
    const std::size_t firstEnd = whole.size();
    record(whole, "two", "", 2, 2);
    for (std::size_t cut = 0; cut < whole.size(); cut += 7)
    {
        RwTexDictionary* part = read(whole.data(), cut);
        if (cut < 4)
            EXPECT_EQ(part, nullptr);
        else
        {
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(textures(part).size(), cut >= firstEnd ? 1u : 0u) << cut;
        }
    }
}

TEST_F(ImageDictionaries, ChunkFormReadsIntoANewCurrentDictionaryAndRestoresTheOld)
{
    // Remembered because reading the chunk form makes another dictionary current for a while;
    // afterwards this one must be current again.
    RwTexDictionary* current = RwTexDictionaryGetCurrent();
    Bytes b = head(2, 1);
    chunkEntry(b, "stone", 0x0302);
    chunkEntry(b, "grass", 0x0006, 2);
    RwTexDictionary* dict = read(b);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(RwTexDictionaryGetCurrent(), current);
    const auto all = textures(dict);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(RwTextureGetName(all[0]), "stone");
    // The U value 3 of 0x0302 is copied into the empty V, giving 0x3302.
    EXPECT_EQ(all[0]->filterAddressing, 0x3302u);
    EXPECT_EQ(RwRasterGetFormat(RwTextureGetRaster(all[0])) & 0xf000, 0);
    EXPECT_STREQ(RwTextureGetName(all[1]), "grass");
    // A struct word with V 0 takes U's: 0x0006 has neither, and keeps both 0.
    EXPECT_EQ(all[1]->filterAddressing, 0x0006u);
    EXPECT_EQ(RwRasterGetFormat(RwTextureGetRaster(all[1])) & 0xf000, rwRASTERFORMATMIPMAP);
    RwImage* back = level(RwTextureGetRaster(all[0]), 0);
    EXPECT_EQ(back->width, 8);
    const RwColorRGBA p = pattern(3, 5);
    // Row 5, byte 12 is pixel (3, 5), for which pattern gives 6, 25, 6, 255.
    EXPECT_EQ(std::memcmp(back->cpPixels + 5 * back->stride + 12, &p, 4), 0);
}

TEST_F(ImageDictionaries, ChunkFormFailureRestoresTheCurrentDictionaryAndFreesAll)
{
    RwTexDictionary* current = RwTexDictionaryGetCurrent();
    const std::size_t before = testdriver::liveRasters();
    Bytes b = head(2, 1);
    chunkEntry(b, "stone", 0x0302);
    Bytes tail;
    chunkEntry(tail, "grass", 0x0002);
    // The texture chunk's header still announces these 12 bytes, so the second entry ends too
    // early after the first has been read in full.
    tail.resize(tail.size() - 12); // no extension chunk
    b.insert(b.end(), tail.begin(), tail.end());
    EXPECT_EQ(read(b), nullptr);
    EXPECT_EQ(RwTexDictionaryGetCurrent(), current);
    EXPECT_EQ(testdriver::liveRasters(), before);
    // The finished first texture must be neither kept alive nor left behind in the dictionary that
    // was current before the read.
    EXPECT_EQ(RwTexDictionaryFindTexture(current, "stone"), nullptr);
}

TEST_F(ImageDictionaries, ShortHeadReadsNothing)
{
    // One byte short of the head gives null, whereas a complete head with nothing usable after it
    // gives an empty dictionary, as the truncation loop shows for a cut of 7.
    const RwUInt8 three[] = {1, 0, 0};
    EXPECT_EQ(read(three, sizeof(three)), nullptr);
}

TEST_F(ImageDictionaries, TextureDescriptionChecksItsStruct)
{
    const auto describe = [](const Bytes& b)
    {
        RwMemory memory{const_cast<RwUInt8*>(b.data()), static_cast<RwUInt32>(b.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwTexture* t = RwTextureStreamReadDescription(stream);
        RwStreamClose(stream, nullptr);
        return t;
    };
    // A struct of 8 bytes: the extra word is passed over.
    Bytes b;
    // The description starts at the struct; the enclosing texture chunk's header is not part of
    // what this function reads.
    putHeader(b, rwID_STRUCT, 8);
    put32(b, 0x0102);
    put32(b, 0xdeadbeef);
    putHeader(b, rwID_STRING, 4);
    b.insert(b.end(), {'a', 'b', 0, 0});
    putHeader(b, rwID_STRING, 4);
    b.insert(b.end(), {'m', 0, 0, 0});
    RwTexture* t = describe(b);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(RwTextureGetName(t), "ab");
    EXPECT_STREQ(RwTextureGetMaskName(t), "m");
    EXPECT_EQ(t->filterAddressing, 0x1102u);
    EXPECT_EQ(RwTextureGetRaster(t), nullptr);
    // This texture belongs to no dictionary, so the fixture's TearDown would not free it.
    RwTextureDestroy(t);

    // Short structs and old versions are refused.
    Bytes shortStruct;
    putHeader(shortStruct, rwID_STRUCT, 2);
    shortStruct.insert(shortStruct.end(), {2, 0});
    EXPECT_EQ(describe(shortStruct), nullptr);
    EXPECT_EQ(pendingError(), static_cast<RwInt32>(rwERRSTREAMEND));
    Bytes old;
    // Written field by field instead of with putHeader, because the version word is the thing
    // under test here.
    put32(old, rwID_STRUCT);
    put32(old, 4);
    put32(old, 0x00000310);
    put32(old, 2);
    EXPECT_EQ(describe(old), nullptr);
    EXPECT_EQ(pendingError(), static_cast<RwInt32>(rwERRBADVERSION));
}
} // namespace

namespace
{
// Where the plugin's four bytes lie inside a texture. It is set when the plugin is attached and
// read by the test to find them.
RwInt32 pluginOffset = -1;

// Accepts exactly four bytes and copies them as they are into the object's plugin area. A null
// return reports failure for any other length or a short read.
RwStream* readPluginWord(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32)
{
    RwUInt8 bytes[4];
    if (length != 4 || RwStreamRead(stream, bytes, 4) != 4) return nullptr;
    std::memcpy(static_cast<char*>(object) + offset, bytes, 4);
    return stream;
}

class ImageDictionariesWithTexturePlugin : public ImageDictionaries
{
protected:
    void attachPlugins() override
    {
        // Registration belongs in this hook because plugin space is added to the texture object's
        // size and so has to be settled before any texture is created.
        pluginOffset = RwTextureAddPlugin(4, 0x7400, nullptr, nullptr, nullptr);
        RwTextureAddPluginStream(0x7400, readPluginWord, nullptr, nullptr);
    }
};
} // namespace

TEST_F(ImageDictionariesWithTexturePlugin, ChunkFormGivesTexturePluginsTheirData)
{
    Bytes b = head(1, 1);
    chunkEntry(b, "tagged", 0x0002);
    // The entry's empty extension becomes one with a four-byte sub-chunk.
    b.resize(b.size() - 12);
    // The size 16 is the sub-chunk's 12-byte header plus its four data bytes. The sub-chunk's id
    // matches the one registered, which is what leads the reader to readPluginWord.
    putHeader(b, rwID_EXTENSIONCHUNK, 16);
    putHeader(b, 0x7400, 4);
    put32(b, 0xC0FFEE01u);
    RwTexDictionary* dict = read(b);
    ASSERT_NE(dict, nullptr);
    const auto all = textures(dict);
    ASSERT_EQ(all.size(), 1u);
    RwUInt32 word = 0;
    std::memcpy(&word, reinterpret_cast<char*>(all[0]) + pluginOffset, 4);
    EXPECT_EQ(word, 0xC0FFEE01u);
}
}  // namespace rwimagedict_test
