/*
 * Exercises reading and writing of D3D8 native textures in texture dictionaries, going through
 * memory streams on engines started with different device profiles. Textures come from two
 * sources: rasters filled with known byte patterns, and dictionaries assembled byte by byte from a
 * field description. The fixture turns dictionaries into bytes and back and owns each one it
 * builds or reads until TearDown. Good input must survive the trip byte for byte, while bad input
 * must give a null dictionary. An engine has to be started with a profile before a test creates,
 * reads or writes anything.
 */
#include "engine/d3d8/rwd3d8nativetexture.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "tests/engine/d3d8/driverfixture.h"
#include "tests/support/chunkbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace chunkbytes;

// Takes the profile by value, so the caller's copy keeps its format list and the extended one is
// returned.
d3d8::DeviceProfile withCompressed(d3d8::DeviceProfile p)
{
    // The search before each push_back keeps a format the profile already lists from appearing
    // twice.
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5})
        if (std::find(p.textureFormats.begin(), p.textureFormats.end(), f) ==
            p.textureFormats.end())
            p.textureFormats.push_back(f);
    return p;
}

d3d8::DeviceProfile withoutCompressed(d3d8::DeviceProfile p)
{
    // Takes out the formats that the compression values 1, 3 and 5 ask for, so a body with
    // compression 1 has no matching texture format on this device.
    std::erase_if(p.textureFormats, [](D3DFORMAT f)
                  { return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5; });
    return p;
}

// The engine on the device of a profile; every record a plain allocation so
// that the leak checker sees anything a failed read leaves.
class NativeTextures : public DriverTest
{
protected:
    // Restarts the engine from scratch on the given profile. The ASSERT macros return from this
    // helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void start(const d3d8::DeviceProfile& profile)
    {
        // The no-free-lists flag is an argument of RwEngineInit, so an engine that is already
        // initialised has to be taken down before it can apply. The profile is then put in place
        // before startGameMode brings the device up.
        RwEngineDeinit();
        ASSERT_TRUE(RwEngineInit(nullptr, rwENGINEINITNOFREELISTS, 64 * 1024));
        useProfile(profile);
        ASSERT_NO_FATAL_FAILURE(startGameMode());
    }

    void TearDown() override
    {
        // Dictionaries go before the base TearDown, while the engine that allocated them is still
        // there to release their textures and rasters.
        for (RwTexDictionary* d : dicts_)
            RwTexDictionaryDestroy(d);
        DriverTest::TearDown();
    }

    // A texture of the format with every level filled with its own pattern.
    RwTexture* texture(const char* name, RwInt32 w, RwInt32 h, RwInt32 format, RwUInt8 seed)
    {
        // A raster that cannot be made is reported with its format in hex and yields null, which
        // dictionary() skips, so the test goes on to its own checks.
        RwRaster* raster = RwRasterCreate(w, h, 0, rwRASTERTYPETEXTURE | format);
        EXPECT_NE(raster, nullptr) << std::hex << format;
        if (raster == nullptr) return nullptr;
        if (format & rwRASTERFORMATPAL8)
        {
            // 1024 bytes are 256 palette entries of four bytes. The seed shifts the pattern, so
            // two textures of one format get different palettes.
            RwUInt8* palette = RwRasterLockPalette(raster, rwRASTERLOCKWRITE);
            for (int i = 0; i < 1024; ++i)
                palette[i] = static_cast<RwUInt8>(i * 3 + seed);
            RwRasterUnlockPalette(raster);
        }
        // Auto mip levels are filled by hand too: the stored ones must come
        // back as stored, not rebuilt from level 0.
        const RwUInt8 savedFormat = raster->cFormat;
        // cFormat holds the raster format flags shifted right by eight, hence the same shift on
        // the mask.
        raster->cFormat = static_cast<RwUInt8>(savedFormat & ~(rwRASTERFORMATAUTOMIPMAP >> 8));
        for (RwInt32 level = 0; level < RwRasterGetNumLevels(raster); ++level)
        {
            RwUInt8* pixels = RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKWRITE);
            EXPECT_NE(pixels, nullptr);
            // Stride and height are read between lock and unlock, when they describe the level
            // just locked rather than the whole raster. Using the stride also fills any padding at
            // the end of a row.
            const RwInt32 bytes = raster->stride * raster->height;
            // The level enters the pattern, so swapped levels show up: with seed 1, byte 0 is 1 in
            // level 0 and 14 in level 1.
            for (RwInt32 i = 0; i < bytes; ++i)
                pixels[i] = static_cast<RwUInt8>(i * 7 + level * 13 + seed);
            RwRasterUnlock(raster);
        }
        // The flag has to be back before the texture is written, or the stored format would lack
        // it.
        raster->cFormat = savedFormat;
        RwTexture* t = RwTextureCreate(raster);
        RwTextureSetName(t, name);
        // The mask differs from the name ("first" gives "firstmask"), and the U and V addressing
        // modes below differ too, so a mix-up of either pair cannot pass unnoticed.
        RwTextureSetMaskName(t, (std::string(name) + "mask").c_str());
        RwTextureSetFilterMode(t, rwFILTERLINEARMIPLINEAR);
        RwTextureSetAddressingU(t, rwTEXTUREADDRESSCLAMP);
        RwTextureSetAddressingV(t, rwTEXTUREADDRESSMIRROR);
        return t;
    }

    // Hands the textures to a new dictionary and registers it in dicts_, so the caller must not
    // destroy either.
    RwTexDictionary* dictionary(std::initializer_list<RwTexture*> textures)
    {
        RwTexDictionary* d = RwTexDictionaryCreate();
        for (RwTexture* t : textures)
            if (t != nullptr) RwTexDictionaryAddTexture(d, t);
        dicts_.push_back(d);
        return d;
    }

    // Returns the dictionary as bytes, or an empty vector when the stream write fails. Tests use
    // the empty result as the sign of a refused write.
    static Bytes write(RwTexDictionary* dict)
    {
        // A write stream starts with no buffer and allocates its own. Closing it stores the
        // address and length in memory, so the bytes are copied after the close and the buffer is
        // then released with RwFree.
        RwMemory memory{nullptr, 0};
        RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
        const bool ok = RwTexDictionaryStreamWrite(dict, s) != nullptr;
        RwStreamClose(s, &memory);
        Bytes b;
        if (ok) b.assign(memory.start, memory.start + memory.length);
        RwFree(memory.start);
        return b;
    }

    // Returns null both when no dictionary chunk is found and when reading its contents fails. A
    // dictionary that is read joins dicts_, so TearDown destroys it.
    RwTexDictionary* read(const Bytes& b)
    {
        RwMemory memory{const_cast<RwUInt8*>(b.data()), static_cast<RwUInt32>(b.size())};
        RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwTexDictionary* d = nullptr;
        // Finding the chunk also consumes its header, which leaves the stream at the contents that
        // RwTexDictionaryStreamRead expects.
        if (RwStreamFindChunk(s, rwID_TEXDICTIONARY, nullptr, nullptr))
            d = RwTexDictionaryStreamRead(s);
        RwStreamClose(s, &memory);
        if (d != nullptr) dicts_.push_back(d);
        return d;
    }

    static std::vector<RwTexture*> textures(RwTexDictionary* d)
    {
        std::vector<RwTexture*> all;
        RwTexDictionaryForAllTextures(
            d,
            [](RwTexture* t, void* data) -> RwTexture*
            {
                // The callback is a plain function pointer and cannot capture, so the vector
                // travels through the data argument. Returning the texture keeps the enumeration
                // going; null would end it.
                static_cast<std::vector<RwTexture*>*>(data)->push_back(t);
                return t;
            },
            &all);
        return all;
    }

    // Fetching the error also clears it, so a second call does not report the same one again.
    static RwUInt32 pendingError()
    {
        RwError e{};
        RwErrorGet(&e);
        return static_cast<RwUInt32>(e.errorCode);
    }

    // Dictionaries this fixture must destroy; their textures go with them.
    std::vector<RwTexDictionary*> dicts_;
};

// A dictionary of one native texture, written from the format's description.
struct Body
{
    RwUInt32 platform = 8;
    // The low byte is the filter, the next four bits the U addressing and the four above them the
    // V addressing: 0x3202 is filter 2, U mode 2 and V mode 3.
    RwUInt32 filter = 0x3202;
    const char* name = "tex";
    const char* mask = "";
    RwUInt32 format = rwRASTERFORMAT8888;
    RwUInt32 alpha = 1;
    RwUInt16 width = 2, height = 2;
    RwUInt8 depth = 32, levels = 1, type = rwRASTERTYPETEXTURE, compression = 0;
    Bytes palette;
    // Four texels of four bytes. The high digit numbers the texel and the low digit the byte
    // within it, so 0x32 is the second byte of the third texel.
    std::vector<Bytes> levelData = {Bytes{0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31,
                                          0x32, 0x33, 0x34, 0x41, 0x42, 0x43, 0x44}};
    // Stamps the texture's inner struct chunk alone, so a test can make just that version
    // unacceptable.
    RwUInt32 structStamp = currentStamp;
    RwUInt8 deviceId = 1;

    // Builds the chunks from the inside out, since each header needs the size of its finished
    // contents. No field is checked against another, which lets a test describe a contradictory
    // body.
    Bytes file() const
    {
        Bytes s;
        put32(s, platform);
        put32(s, filter);
        for (const char* text : {name, mask})
        {
            // Names fill fixed 32-byte fields padded with zeros. The text must be shorter than 32
            // characters to keep its terminator, and memcpy would run past the field if it were
            // longer than 32.
            Bytes field(32, 0);
            std::memcpy(field.data(), text, std::strlen(text));
            append(s, field);
        }
        put32(s, format);
        put32(s, alpha);
        put16(s, width);
        put16(s, height);
        s.insert(s.end(), {depth, levels, type, compression});
        // The palette has no size in front of it, unlike the levels below; an empty one adds
        // nothing.
        append(s, palette);
        for (const Bytes& level : levelData)
        {
            put32(s, static_cast<RwUInt32>(level.size()));
            append(s, level);
        }
        Bytes native = chunk(rwID_STRUCT, s, structStamp);
        append(native, chunk(rwID_EXTENSIONCHUNK, {}));
        // Two 16-bit values, low byte first: a count of one texture, then the device id.
        Bytes dict = chunk(rwID_STRUCT, {1, 0, deviceId, 0});
        append(dict, chunk(rwID_TEXTURENATIVE, native));
        append(dict, chunk(rwID_EXTENSIONCHUNK, {}));
        return chunk(rwID_TEXDICTIONARY, dict);
    }
};

TEST_F(NativeTextures, AFixtureWrittenFromTheLayoutReadsAndWritesBack)
{
    ASSERT_NO_FATAL_FAILURE(start(d3d8::mainProfile()));
    const Bytes file = Body{}.file();
    ASSERT_EQ(file.size(), 184u); // the 0x16 header, 16 + (120 + 12 + 12) + 12
    RwTexDictionary* d = read(file);
    ASSERT_NE(d, nullptr);
    const auto all = textures(d);
    ASSERT_EQ(all.size(), 1u);
    RwTexture* t = all[0];
    EXPECT_STREQ(t->name, "tex");
    EXPECT_STREQ(t->mask, "");
    EXPECT_EQ(RwTextureGetFilterMode(t), rwFILTERLINEAR);
    // One above wrap is mode 2, the U part of 0x3202.
    EXPECT_EQ(RwTextureGetAddressingU(t), rwTEXTUREADDRESSWRAP + 1);
    EXPECT_EQ(RwTextureGetAddressingV(t), rwTEXTUREADDRESSCLAMP);
    RwRaster* r = RwTextureGetRaster(t);
    EXPECT_EQ(RwRasterGetFormat(r), rwRASTERFORMAT8888);
    EXPECT_EQ(r->width, 2);
    EXPECT_EQ(RwRasterGetNumLevels(r), 1);
    const RwUInt8* pixels = RwRasterLock(r, 0, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(Bytes(pixels, pixels + 8), Bytes({0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24}));
    // The second row is found through the stride, because a locked surface may have rows longer
    // than the 8 bytes two texels need.
    EXPECT_EQ(Bytes(pixels + r->stride, pixels + r->stride + 8),
              Bytes({0x31, 0x32, 0x33, 0x34, 0x41, 0x42, 0x43, 0x44}));
    RwRasterUnlock(r);
    RwUInt32 size = 0;
    EXPECT_TRUE(RwD3D8NativeTextureGetSize(&size, t, 0));
    // The 120 bytes are the texture's struct chunk with its header. The dictionary's 172 leave out
    // its own 12-byte header, which makes up the 184 of the whole file.
    EXPECT_EQ(size, 120u);
    EXPECT_EQ(RwTexDictionaryStreamGetSize(d), 172u);
    EXPECT_EQ(write(d), file);
}

TEST_F(NativeTextures, CompressedBlocksAreCopiedUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(start(withCompressed(d3d8::mainProfile())));
    for (RwUInt8 compression : {1, 3, 5})
    {
        Body body;
        body.width = body.height = 8;
        body.depth = 16;
        body.format = rwRASTERFORMAT565;
        body.compression = compression;
        // An 8 x 8 texture is four blocks of 4 x 4 texels, so the level holds 32 bytes for DXT1
        // and 64 for DXT3 and DXT5.
        const RwUInt32 blockBytes = compression == 1 ? 8 : 16;
        body.levelData = {Bytes(4 * blockBytes)};
        for (std::size_t i = 0; i < body.levelData[0].size(); ++i)
            body.levelData[0][i] = static_cast<RwUInt8>(i * 5 + compression);
        const Bytes file = body.file();
        RwTexDictionary* d = read(file);
        ASSERT_NE(d, nullptr) << int(compression);
        RwRaster* r = RwTextureGetRaster(textures(d)[0]);
        EXPECT_TRUE(RwD3D8RasterIsCompressed(r));
        const RwUInt8* pixels = RwRasterLock(r, 0, rwRASTERLOCKREAD);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(Bytes(pixels, pixels + 4 * blockBytes), body.levelData[0]);
        RwRasterUnlock(r);
        EXPECT_EQ(write(d), file) << int(compression);
    }
}

struct RoundTrip
{
    const char* name;
    // A function rather than a finished profile; the test body calls it when it starts the engine.
    d3d8::DeviceProfile (*profile)();
    RwInt32 format;
    RwInt32 width, height;
};

class NativeRoundTrip : public NativeTextures, public ::testing::WithParamInterface<RoundTrip>
{
};

// Two textures of a format: written, read and written again, byte for byte,
// with names, filter, addressing, levels and palette kept.
TEST_P(NativeRoundTrip, EveryFormatComesBackByteForByte)
{
    const RoundTrip& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.profile()));
    // The second texture is half as wide and has another seed, so a reader that loses its place
    // between the two cannot produce matching bytes.
    RwTexDictionary* d = dictionary({texture("first", c.width, c.height, c.format, 1),
                                     texture("second", c.width / 2, c.height, c.format, 2)});
    const Bytes once = write(d);
    ASSERT_FALSE(once.empty());
    // The reported size excludes the dictionary's own chunk header, which is the extra 12.
    EXPECT_EQ(once.size(), RwTexDictionaryStreamGetSize(d) + 12);
    RwTexDictionary* back = read(once);
    ASSERT_NE(back, nullptr);
    const auto before = textures(d), after = textures(back);
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_STREQ(after[i]->name, before[i]->name);
        EXPECT_STREQ(after[i]->mask, before[i]->mask);
        EXPECT_EQ(after[i]->filterAddressing, before[i]->filterAddressing);
        EXPECT_EQ(RwRasterGetFormat(after[i]->raster), RwRasterGetFormat(before[i]->raster));
        EXPECT_EQ(RwRasterGetNumLevels(after[i]->raster), RwRasterGetNumLevels(before[i]->raster));
    }
    EXPECT_EQ(write(back), once);
}

// The lambda turns each name into the test's suffix, so names must be unique and limited to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, NativeRoundTrip,
    ::testing::Values(
        RoundTrip{"c8888", d3d8::mainProfile, rwRASTERFORMAT8888, 16, 8},
        RoundTrip{"c888", d3d8::mainProfile, rwRASTERFORMAT888, 16, 8},
        RoundTrip{"c565", d3d8::mainProfile, rwRASTERFORMAT565, 16, 8},
        RoundTrip{"c555", d3d8::mainProfile, rwRASTERFORMAT555, 16, 8},
        RoundTrip{"c1555", d3d8::mainProfile, rwRASTERFORMAT1555, 16, 8},
        RoundTrip{"c4444", d3d8::mainProfile, rwRASTERFORMAT4444, 16, 8},
        RoundTrip{"lum8", d3d8::mainProfile, rwRASTERFORMATLUM8, 16, 8},
        RoundTrip{"mip", d3d8::mainProfile, rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP, 16, 8},
        RoundTrip{"automip", d3d8::mainProfile,
                  rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP, 16, 8},
        RoundTrip{"pal8", d3d8::paletteProfile, rwRASTERFORMAT8888 | rwRASTERFORMATPAL8, 16, 8},
        RoundTrip{"pal8mip", d3d8::paletteProfile,
                  rwRASTERFORMAT888 | rwRASTERFORMATPAL8 | rwRASTERFORMATMIPMAP, 16, 8}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST_F(NativeTextures, SizesCountEveryLevelAndThePalette)
{
    ASSERT_NO_FATAL_FAILURE(start(d3d8::paletteProfile()));
    RwTexture* mip = texture("mip", 256, 256, rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP, 0);
    RwTexture* pal = texture("pal", 4, 4, rwRASTERFORMAT8888 | rwRASTERFORMATPAL8, 0);
    RwTexture* none = RwTextureCreate(nullptr);
    RwUInt32 size = 0;
    ASSERT_TRUE(RwD3D8NativeTextureGetSize(&size, mip, 0));
    RwUInt32 levels = 0;
    // Sums nine square levels from 256 down to 1, giving 349524 bytes. The unsigned side becomes 0
    // after 1, which ends the loop.
    for (RwUInt32 side = 256; side >= 1; side /= 2)
        levels += side * side * 4;
    // The 100 bytes are a 12-byte chunk header and 88 bytes of fixed fields. Each of the nine
    // levels adds a 4-byte size before its pixels.
    EXPECT_EQ(size, 100u + 9u * 4u + levels);
    ASSERT_TRUE(RwD3D8NativeTextureGetSize(&size, pal, 0));
    // 1024 bytes of palette, one level size and 4 x 4 indices of one byte each, 1144 in total.
    EXPECT_EQ(size, 100u + 1024u + 4u + 16u);
    ASSERT_TRUE(RwD3D8NativeTextureGetSize(&size, none, 0));
    // Without a raster the count stops after the names: 12 bytes of header, 4 each for platform
    // and filter, and two 32-byte fields.
    EXPECT_EQ(size, 84u);
    // A texture without raster has no raster record to write: the
    // dictionary holding it is not written.
    EXPECT_TRUE(write(dictionary({mip, pal})).size() > levels);
    EXPECT_TRUE(write(dictionary({none})).empty());
}

// Bodies the running device cannot hold exactly as stored, or that are cut
// or corrupt, are refused and take nothing with them.
TEST_F(NativeTextures, BadBodiesAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(start(withoutCompressed(d3d8::pow2Profile())));
    struct Case
    {
        const char* what;
        Body body;
    };
    std::vector<Case> cases;
    // Each case starts from the default body, which reads correctly elsewhere, and changes just
    // what its description says. New cases should do the same, so that a refusal can be put down
    // to that change.
    auto add = [&](const char* what, auto edit)
    {
        Body b;
        edit(b);
        cases.push_back({what, b});
    };
    add("platform 9", [](Body& b) { b.platform = 9; });
    add("version too new", [](Body& b) { b.structStamp = 0x1c030065u; });
    add("another device", [](Body& b) { b.deviceId = 2; });
    add("compression 6", [](Body& b) { b.compression = 6; });
    add("DXT1 on a device without it", [](Body& b) { b.compression = 1; });
    add("PAL4 resolves to PAL8",
        [](Body& b)
        {
            b.format = rwRASTERFORMAT8888 | rwRASTERFORMATPAL4;
            b.depth = 4;
            b.palette = Bytes(128);
        });
    add("300 x 300 on a power-of-two device",
        [](Body& b)
        {
            b.width = b.height = 300;
            b.levelData = {Bytes(16)};
        });
    // One byte too many: 17 where a 2 x 2 level of 32-bit texels takes 16.
    add("a level larger than the device's", [](Body& b) { b.levelData[0].push_back(0); });
    add("more levels than the raster",
        [](Body& b)
        {
            // The format has no mipmap flag, so the raster gets a single level while the body
            // brings two.
            b.levels = 2;
            b.levelData.push_back(Bytes(4));
        });
    add("zero width", [](Body& b) { b.width = 0; });
    add("zero height", [](Body& b) { b.height = 0; });
    add("zero height, a plain raster",
        [](Body& b)
        {
            b.height = 0;
            b.type = rwRASTERTYPENORMAL;
        });
    add("no levels",
        [](Body& b)
        {
            b.levels = 0;
            b.levelData.clear();
        });
    add("a camera raster", [](Body& b) { b.type = rwRASTERTYPECAMERA; });
    add("a depth raster", [](Body& b) { b.type = rwRASTERTYPEZBUFFER; });
    add("a type with flags", [](Body& b) { b.type = rwRASTERTYPETEXTURE | 0x80; });
    for (const Case& c : cases)
        EXPECT_EQ(read(c.body.file()), nullptr) << c.what;
    // Compressed bodies of sizes the device would clamp or round are not made.
    d3d8::DeviceProfile small = withCompressed(d3d8::pow2Profile());
    // These need a device that does offer the compressed formats, otherwise they would be refused
    // for the format and not the size. They are appended after the loop above has run, and the
    // last loop picks them out as the final two entries.
    for (auto [w, h] : {std::pair<RwUInt16, RwUInt16>{12, 8}, {8, 65535}})
    {
        Body b;
        b.compression = 1;
        b.width = w;
        b.height = h;
        cases.push_back({"a compressed size the device changes", b});
    }

    // start() begins with RwEngineDeinit, which needs an engine that is stopped and closed, and
    // this one is running.
    RwEngineStop();
    RwEngineClose();
    ASSERT_NO_FATAL_FAILURE(start(small));
    for (std::size_t i = cases.size() - 2; i < cases.size(); ++i)
        EXPECT_EQ(read(cases[i].body.file()), nullptr) << cases[i].what;

    // Cut anywhere, the dictionary is refused.
    const Bytes whole = Body{}.file();
    // Starts at 12 so that the outer chunk header is always complete and the dictionary reader
    // itself meets the cut. The last cut lacks a single byte.
    for (std::size_t cut = 12; cut < whole.size(); ++cut)
        EXPECT_EQ(read(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut))), nullptr)
            << cut;
    {
        // The refused reads above may have left an error pending. It is taken out here so that the
        // code checked below comes from the version test.
        RwError cleared;
        RwErrorGet(&cleared);
    }
    Body versioned;
    versioned.structStamp = 0x1c030065u;
    EXPECT_EQ(read(versioned.file()), nullptr);
    EXPECT_EQ(pendingError(), rwERRBADVERSION);
}

// One good texture before a bad one: the whole dictionary goes.
TEST_F(NativeTextures, AFailedTextureAbandonsTheDictionary)
{
    ASSERT_NO_FATAL_FAILURE(start(d3d8::mainProfile()));
    RwTexDictionary* d = dictionary({texture("good", 4, 4, rwRASTERFORMAT8888, 0),
                                     texture("bad", 4, 4, rwRASTERFORMAT8888, 0)});
    Bytes file = write(d);
    ASSERT_FALSE(file.empty());
    // The second body's platform word, found by its name.
    const auto name = std::search(file.begin(), file.end(), "bad", "bad" + 3);
    // The pixel pattern rises by 7 from byte to byte, so it cannot contain "bad", and the first
    // match is the name. Platform and filter take the 8 bytes before it, which puts the platform's
    // low byte at name - 8.
    ASSERT_NE(name, file.end());
    *(name - 8) = 9;
    EXPECT_EQ(read(file), nullptr);
}

} // namespace
