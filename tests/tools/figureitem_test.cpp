// The players' item head read back from its model bytes with the stage's
// textures: a bump-mapped plate and a dual-textured band drawn through the
// material-effects pipeline, each unlike its plain material on the frame,
// and a swollen second target that the item's swing clip blends to.
#include "tests/tools/dictionarytexture.h"
#include "tools/databuilder/figureitem.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwimagedict.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/services/ClipMorphs.h"
#include "src/services/ClipTable.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/modelfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace figureitem_test {

namespace
{
using namespace databuilder;

// Opens the bytes as an in-memory stream and skips ahead to the first clump chunk. The result is
// null when the stream won't open or holds no clump, so callers check it. A clump that is returned
// belongs to the caller.
RwClump* readClump(const std::vector<std::uint8_t>& bytes)
{
    // RwMemory takes a non-const pointer; the cast is sound because the stream is opened for
    // reading only.
    RwMemory memory{const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (s == nullptr) return nullptr;
    RwClump* clump = nullptr;
    if (RwStreamFindChunk(s, rwID_CLUMP, nullptr, nullptr)) clump = RwClumpStreamRead(s);
    RwStreamClose(s, &memory);
    return clump;
}

// Gathers the atomics into a vector so that tests can use ASSERT and continue in a plain loop,
// which a callback would not allow. The callback hands its atomic back because a null return would
// end the enumeration early.
std::vector<RwAtomic*> atomicsOf(RwClump* clump)
{
    std::vector<RwAtomic*> out;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* data)
        {
            static_cast<std::vector<RwAtomic*>*>(data)->push_back(a);
            return a;
        },
        &out);
    return out;
}

// The same gathering for one atomic's materials. The pointers stay owned by the geometry and are
// good only as long as the clump lives.
std::vector<RwMaterial*> materialsOf(RwAtomic* atomic)
{
    std::vector<RwMaterial*> out;
    RwGeometryForAllMaterials(
        RwAtomicGetGeometry(atomic),
        [](RwMaterial* m, void* data)
        {
            static_cast<std::vector<RwMaterial*>*>(data)->push_back(m);
            return m;
        },
        &out);
    return out;
}

// The swing's line of the item's clip table, read as the clip controller
// reads it.
ClipRecord swingClip()
{
    std::istringstream lines(PlayerItemClipTable());
    std::string line;
    // Discards itemSwingClip + 1 lines, so clip 0 is taken to stand on the table's second line.
    // For an index of 2, n runs from 0 to 3, three lines go by and the fourth is parsed.
    for (int n = 0; n <= itemSwingClip && std::getline(lines, line);)
        ++n;
    std::getline(lines, line);
    ClipRecord record;
    bool steps = false;
    EXPECT_TRUE(ParseClipLine(line.c_str(), ClipLayout::controller, record, steps)) << line;
    return record;
}

// Keeps the texture dictionary current for the whole test, since clumps read from a stream look
// their textures up in it by name. It also owns each clump readBack returns and the camera draw
// makes, so tests must not destroy those themselves.
class FigureItem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_NE(SharedEngine(error), nullptr) << error;
        std::vector<DictionaryTexture> textures;
        AddItemHeadTextures(textures);
        dictionary_ = RwTexDictionaryCreate();
        ASSERT_NE(dictionary_, nullptr);
        for (const DictionaryTexture& t : textures)
            ASSERT_TRUE(toolstest::AddDictionaryTexture(dictionary_, t)) << t.name;
        // Has to come before any clump is read, or the materials' texture names would not be
        // found.
        RwTexDictionarySetCurrent(dictionary_);
    }
    void TearDown() override
    {
        // Clumps go first, while the dictionary whose textures their materials use still exists.
        // The null checks below matter because TearDown also runs when SetUp stopped at a failed
        // ASSERT, and because not every test draws.
        for (RwClump* c : clumps_)
            RwClumpDestroy(c);
        if (camera_ != nullptr)
        {
            // Destroying a camera frees neither its rasters nor its frame, so each is released by
            // hand. The frame is detached first so that the camera never refers to a destroyed
            // one.
            RwRasterDestroy(RwCameraGetRaster(camera_));
            RwRasterDestroy(RwCameraGetZRaster(camera_));
            RwFrame* f = RwCameraGetFrame(camera_);
            RwCameraSetFrame(camera_, nullptr);
            RwFrameDestroy(f);
            RwCameraDestroy(camera_);
        }
        if (dictionary_ != nullptr)
        {
            // Cleared first so that the engine, which is shared with other tests, is not left with
            // a destroyed dictionary as its current one.
            RwTexDictionarySetCurrent(nullptr);
            RwTexDictionaryDestroy(dictionary_);
        }
    }

    // The item made, written and read back as a stage reads it.
    RwClump* readBack(RwClump* made)
    {
        // EXPECT with an early return, because ASSERT cannot be used in a function that returns a
        // value. From here on this method owns the clump passed in and destroys it once it is
        // written.
        EXPECT_NE(made, nullptr);
        if (made == nullptr) return nullptr;
        std::string error;
        const std::vector<std::uint8_t> bytes = WriteModel(made, error);
        RwClumpDestroy(made);
        EXPECT_FALSE(bytes.empty()) << error;
        RwClump* clump = readClump(bytes);
        if (clump != nullptr) clumps_.push_back(clump);
        return clump;
    }

    // The head alone, on a bare root.
    RwClump* head()
    {
        // Each call builds and reads its own clump, so changing the materials of one head leaves
        // another head's alone.
        RwClump* bare = RwClumpCreate();
        RwClumpSetFrame(bare, RwFrameCreate());
        return readBack(AddItemHead(bare));
    }

    // The clump drawn from behind the hand, as the game's camera follows the
    // player.
    std::vector<RwUInt32> draw(RwClump* clump)
    {
        // Made on the first draw and kept, so all frames of a test share one view and can be
        // compared pixel by pixel.
        if (camera_ == nullptr)
        {
            camera_ = RwCameraCreate();
            RwFrame* f = RwFrameCreate();
            // Above and behind, looking down a little as the game's camera
            // does: its light then falls on the plate at a slant.
            const RwV3d right{1, 0, 0};
            // The order matters: the turn replaces the matrix and the move is applied after it, so
            // the camera stands exactly at the given point and the offset is not itself rotated.
            RwFrameRotate(f, &right, 25, rwCOMBINEREPLACE);
            const RwV3d at{0, itemHeadLow + itemHeadEdge + 14, -30};
            RwFrameTranslate(f, &at, rwCOMBINEPOSTCONCAT);
            RwCameraSetFrame(camera_, f);
            RwCameraSetRaster(camera_, RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA));
            RwCameraSetZRaster(camera_, RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER));
            // Half extents in the raster's own proportion, 0.5 / 0.375 = 640 / 480, so the picture
            // is not stretched.
            const RwV2d window{0.5f, 0.375f};
            RwCameraSetViewWindow(camera_, &window);
            RwCameraSetNearClip(camera_, 1.0f);
            RwCameraSetFarClip(camera_, 500.0f);
        }
        // Black marks the background: the tests below take a pixel whose colours add up to 0 as
        // not drawn on.
        RwColorRGBA clear{0, 0, 0, 255};
        RwCameraClear(camera_, &clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
        RwCameraBeginUpdate(camera_);
        RwEngineInstancePtr->dOpenDevice.renderStateSet(rwRENDERSTATECULLMODE,
                                                        reinterpret_cast<void*>(2));
        EXPECT_NE(RwClumpRender(clump), nullptr);
        RwCameraEndUpdate(camera_);
        // Starts as zeros, so a failed lock yields a frame that counts as empty. The single copy
        // of 640 * 480 * 4 bytes relies on the rows lying one after another without padding.
        std::vector<RwUInt32> out(640 * 480);
        auto* pixels = reinterpret_cast<RwUInt32*>(
            RwRasterLock(RwCameraGetRaster(camera_), 0, rwRASTERLOCKREAD));
        EXPECT_NE(pixels, nullptr);
        if (pixels != nullptr) std::memcpy(out.data(), pixels, out.size() * 4);
        RwRasterUnlock(RwCameraGetRaster(camera_));
        return out;
    }

    std::vector<RwClump*> clumps_;
    RwCamera* camera_ = nullptr;
    RwTexDictionary* dictionary_ = nullptr;
};

// Adds red, green and blue, giving 0 to 765, and leaves alpha out, so the cleared background gives
// 0 in spite of its alpha of 255. For example 0xFF102030 gives 16 + 32 + 48 = 96.
int sum(RwUInt32 p)
{
    return static_cast<int>((p >> 16 & 255) + (p >> 8 & 255) + (p & 255));
}

// Adds the head to a whole figure, so that the clump also has atomics without effects. The effects
// flag tells the two apart, and exactly one atomic may carry it.
TEST_F(FigureItem, ReadsBackWithBothEffectsAndASwollenTarget)
{
    const CharacterFrame tip[] = {{"attack", {0, 0, 28}}};
    RwClump* item = readBack(AddItemHead(BuildFramedFigure(tip)));
    ASSERT_NE(item, nullptr);
    RwAtomic* headAtomic = nullptr;
    for (RwAtomic* a : atomicsOf(item))
    {
        RwGeometry* g = RwAtomicGetGeometry(a);
        // Must be an ASSERT, as the comparison below reads morphTargets[1].
        ASSERT_EQ(g->numMorphTargets, 2) << "every atomic takes the swing's keys";
        if (!RwAtomicGetMaterialEffectsEnabled(a))
        {
            // The figure's own parts: the second target is the first.
            EXPECT_EQ(std::memcmp(g->morphTargets[0].verts, g->morphTargets[1].verts,
                                  sizeof(RwV3d) * static_cast<std::size_t>(g->numVertices)),
                      0);
            continue;
        }
        EXPECT_EQ(headAtomic, nullptr) << "one head";
        headAtomic = a;
    }
    ASSERT_NE(headAtomic, nullptr);

    int bumped = 0, dual = 0;
    for (RwMaterial* m : materialsOf(headAtomic))
    {
        ASSERT_NE(RwMaterialGetTexture(m), nullptr);
        EXPECT_NE(RwTextureGetRaster(RwMaterialGetTexture(m)), nullptr) << "found in the dictionary";
        if (RwMaterialGetEffectType(m) == rwMATFXEFFECTBUMPMAP)
        {
            ++bumped;
            RwTexture* height = RwMaterialGetBumpMapHeightTexture(m);
            ASSERT_NE(height, nullptr);
            EXPECT_STREQ(RwTextureGetName(height), itemBumpsTexture);
            EXPECT_NE(RwMaterialGetBumpMapTexture(m), nullptr) << "made from the dictionary's";
        }
        else if (RwMaterialGetEffectType(m) == rwMATFXEFFECTDUAL)
        {
            ++dual;
            RwTexture* second = RwMaterialGetDualTextureTexture(m);
            ASSERT_NE(second, nullptr);
            EXPECT_STREQ(RwTextureGetName(second), itemGrimeTexture);
            EXPECT_NE(RwTextureGetRaster(second), nullptr);
            RwInt32 src = 0, dst = 0;
            // Both start at 0, so a call that filled in nothing would fail the two checks that
            // follow.
            RwMaterialGetDualTextureBlendModes(m, &src, &dst);
            EXPECT_EQ(src, 9);
            EXPECT_EQ(dst, 1);
        }
    }
    EXPECT_EQ(bumped, 1);
    EXPECT_EQ(dual, 1);

    // The swing: to the swollen target and back, the clip's second long.
    const ClipRecord swing = swingClip();
    // Four keys make three spans: 0 to 1 swells, 1 to 1 holds, 1 to 0 shrinks back. The count is
    // asserted before the entries are read.
    EXPECT_EQ(swing.skeletal, 1);
    ASSERT_EQ(swing.keyCount, 4);
    EXPECT_EQ(swing.morphTarget[0], 0);
    EXPECT_EQ(swing.morphTarget[1], 1);
    EXPECT_EQ(swing.morphTarget[2], 1);
    EXPECT_EQ(swing.morphTarget[3], 0);
    EXPECT_FLOAT_EQ(swing.duration, 1.0f);
}

// Reads the dictionary into one of its own, apart from the fixture's, and keeps the bytes so that
// the stored form can be checked beside the loaded one.
TEST_F(FigureItem, HeadTexturesReadBackPalettisedAndMipMapped)
{
    std::vector<DictionaryTexture> textures;
    AddItemHeadTextures(textures);
    Bytes bytes = ImageDictionaryBytes(textures);
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_NE(s, nullptr);
    RwTexDictionary* read = nullptr;
    if (RwStreamFindChunk(s, rwID_PITEXDICTIONARY, nullptr, nullptr))
        read = RwTexDictionaryStreamReadImages(s);
    RwStreamClose(s, &memory);
    ASSERT_NE(read, nullptr);
    RwTexture* band = RwTexDictionaryFindTexture(read, itemBandTexture);
    RwTexture* grime = RwTexDictionaryFindTexture(read, itemGrimeTexture);
    ASSERT_NE(band, nullptr);
    ASSERT_NE(grime, nullptr);
    RwRaster* bandRaster = RwTextureGetRaster(band);
    RwRaster* grimeRaster = RwTextureGetRaster(grime);
    EXPECT_EQ(RwRasterGetNumLevels(bandRaster), static_cast<RwInt32>(itemBandLevels));
    EXPECT_EQ(RwTextureGetFilterMode(band), rwFILTERLINEARMIPLINEAR);
    // The grime is stored as 8-bit indices (its record's image depth) and
    // reads back as its two colours: a blotch at (10, 10), light grey in
    // the corner.
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t record = text.find(itemGrimeTexture);
    ASSERT_NE(record, std::string::npos);
    // The offsets add up to 104 bytes past the start of the name, and the search takes the name's
    // first occurrence as the record's. Only the low byte of the depth is compared.
    const std::size_t depthAt = record + 32 + 32 + 8 + 12 + 12 + 8;
    ASSERT_LT(depthAt + 4, bytes.size());
    EXPECT_EQ(bytes[depthAt], 8u);
    RwUInt8* pixels = RwRasterLock(grimeRaster, 0, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    const RwInt32 stride = RwRasterGetStride(grimeRaster);
    // The stride is in bytes and a loaded texel takes four, although the stored image has one byte
    // for each.
    auto texel = [&](int x, int y) { return pixels + y * stride + 4 * x; };
    EXPECT_EQ(texel(10, 10)[2], 72); // red, as the raster stores blue, green, red
    EXPECT_EQ(texel(0, 0)[2], 216);
    RwRasterUnlock(grimeRaster);
    RwTexDictionaryDestroy(read);
}

TEST_F(FigureItem, EffectsShowOnTheFrameAndTheSwingSwellsTheHead)
{
    RwClump* item = head();
    RwClump* plain = head();
    ASSERT_NE(item, nullptr);
    ASSERT_NE(plain, nullptr);
    // The plain copy: the same materials with their effects taken off.
    for (RwAtomic* a : atomicsOf(plain))
        for (RwMaterial* m : materialsOf(a))
            RwMaterialSetEffectType(m, rwMATFXEFFECTNULL);

    // Same camera and same shape, so pixel i shows the same spot in both frames and any difference
    // comes from the effects.
    const std::vector<RwUInt32> with = draw(item);
    const std::vector<RwUInt32> without = draw(plain);
    // The plate is orange, the band cyan, on the plain frame.
    long platePixels = 0, plateChanged = 0, bandPixels = 0, bandChange = 0, leaks = 0;
    for (std::size_t i = 0; i < without.size(); ++i)
    {
        const RwUInt32 p = without[i];
        const int r = static_cast<int>(p >> 16 & 255), g = static_cast<int>(p >> 8 & 255),
                  b = static_cast<int>(p & 255);
        // Where the plain head leaves background, the effect passes must leave it too; a single
        // stray pixel fails the test.
        if (sum(p) == 0)
            leaks += sum(with[i]) != 0;
        else if (r > b + 80)
        {
            ++platePixels;
            // Counts a change either way, since bumps both lighten and darken. The three channels
            // together must differ by at least 10: 300 against 309 is not counted, 300 against 310
            // is.
            plateChanged += std::abs(sum(with[i]) - sum(p)) > 9;
        }
        else if (b > r + 60 && g > r + 60)
        {
            ++bandPixels;
            // Signed on purpose, so that lighter pixels offset darker ones and the average shows a
            // real darkening.
            bandChange += sum(with[i]) - sum(p);
        }
    }
    EXPECT_EQ(leaks, 0);
    // These floors make the shares below meaningful and keep bandPixels from being a zero divisor.
    ASSERT_GT(platePixels, 2000);
    ASSERT_GT(bandPixels, 1000);
    EXPECT_GT(plateChanged, platePixels / 8) << "the rivets stand out in light and shade";
    // Integer division drops the fraction, so the average must reach -21: -41000 / 2000 gives -20
    // and fails, -42000 / 2000 passes.
    EXPECT_LT(bandChange / bandPixels, -20) << "the grime darkens the band";

    // Halfway through the swing's hold the head shows its swollen target.
    auto covered = [](const std::vector<RwUInt32>& frame)
    {
        long n = 0;
        for (RwUInt32 p : frame)
            n += sum(p) != 0;
        return n;
    };
    // Taken from the frame drawn before any keys were set, as the measure for both later frames.
    const long atRest = covered(with);
    SetClipMorphKeys(item, swingClip(), ClipMorphEnd::stopAtLast);
    for (RwAtomic* a : atomicsOf(item))
        RwAtomicAddMorphTime(a, 0.4f);
    const long swollen = covered(draw(item));
    // 1.6 * 1.6 is about 2.56 times the area, so asking for more than double leaves some room.
    EXPECT_GT(swollen, atRest * 2) << "1.6 times the size on each side";
    // And back at rest by the clip's end.
    for (RwAtomic* a : atomicsOf(item))
        RwAtomicAddMorphTime(a, 0.6f - 1.0f / 120.0f);
    // The time now stands at 0.4 + 0.6 - 1/120, just short of the last key, where a trace of the
    // swelling may remain; hence the tenth allowed over the rest size.
    EXPECT_LT(covered(draw(item)), atRest * 11 / 10);
}

} // namespace
}  // namespace figureitem_test
