// The screens over the home stage on the data set: every pack of theirs
// opens with its pictures, texts and preview models, and headless frames of
// the partner gallery show its pictures where the screens place them, the
// partner page's through its preview camera.
#include "tests/src/frontend/frontendtestsupport.h"
#include "tests/src/ui/headlessframe.h"

#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "src/frontend/DisplayModel.h"
#include "src/frontend/IntroWixScreen.h"
#include "src/frontend/OverlayScreenKit.h"
#include "src/ui/textMsg.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/overlayscreens.h"
#include "tests/support/datasetcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace overlayscreendata_test {

namespace
{
namespace fs = std::filesystem;

struct NoOverlay : OverlayHost
{
    bool IsDecideDown() override { return false; }
    bool IsDecideReleased() override { return false; }
    void ForceDecideState(std::int16_t) override {}
    void ShowScreenNow(std::int32_t) override {}
    UIScreen* GetScreen(std::int32_t) override { return nullptr; }
};

TEST(OverlayScreenData, EveryPackOpensWithItsPicturesTextsAndModels)
{
    HeadlessFrame scratch("overlaypacks");
    std::string error;
    ASSERT_TRUE(testsupport::WriteCachedDataSet(scratch.folder(), error)) << error;
    const fs::path saved = fs::current_path();
    fs::current_path(scratch.folder());
    ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
    ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
    const auto packs = databuilder::OverlayScreenPacks();
    ASSERT_EQ(packs.size(), 4u + databuilder::overlayPartnerPages);
    int texts = 0;
    for (const auto& pack : packs)
    {
        SCOPED_TRACE(pack.key);
        const int record = FindPackRecord(pack.key);
        ASSERT_NE(record, kPackRecordNotFound);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        if (!pack.textures.empty())
        {
            RwTexDictionary* common = ReadPackCommonTexDict(record);
            ASSERT_NE(common, nullptr);
            for (const std::string& name : pack.textures)
                EXPECT_NE(RwTexDictionaryFindTexture(common, name.c_str()), nullptr) << name;
            RwTexDictionaryDestroy(common);
        }
        ASSERT_NE(BeginPack(record), nullptr);
        for (const std::string& name : pack.files)
        {
            PackBuffer* whole = PackReadWhole(name.c_str());
            EXPECT_NE(whole, nullptr) << name;
            PackFreeWhole(whole);
        }
        // The texts read with the game's reader, in the first language.
        const struct
        {
            const char* name;
            int messages;
        } expected[] = {{"intro\\IntroWix.TXT", databuilder::overlayPartnerPages},
                        {"intro\\movie.txt", databuilder::overlayMovieTexts},
                        {"intro\\Doctor.txt", databuilder::overlayDoctorMessages},
                        {"intro\\Doctor2.txt", databuilder::overlayDoctorMessages}};
        for (const auto& e : expected)
        {
            if (std::find(pack.files.begin(), pack.files.end(), std::string("IF_ENG\\") + e.name) ==
                pack.files.end())
                continue;
            textMsg text;
            EXPECT_EQ(text.Load(e.name, 1, 0, 0), 1) << e.name;
            EXPECT_EQ(text.GetMessageCount(), e.messages) << e.name;
            ++texts;
        }
        if (pack.streamObjects == 2)
        {
            RwClump* clump = VpkReader::Instance().ReadClump("body");
            EXPECT_NE(clump, nullptr);
            if (clump != nullptr) RwClumpDestroy(clump);
            RwAnimation* animation = VpkReader::Instance().ReadAnimation("body");
            EXPECT_NE(animation, nullptr);
            if (animation != nullptr) RwAnimationDestroy(animation);
        }
        EndPack();
    }
    EXPECT_EQ(texts, 4);
    ClosePackFiles();
    databuilder::StopSharedEngine();
    fs::current_path(saved);
}

// The colour of a pixel, 0xRRGGBB.
std::uint32_t rgb(const d3d8::Frame& shot, int x, int y)
{
    return shot.at(static_cast<unsigned>(x), static_cast<unsigned>(y)) & 0xFFFFFF;
}

// The colour of a picture's texel (u, v), given in the size the screens
// address the picture by, 0xRRGGBB.
std::uint32_t texel(const char* picture, int u, int v, int width, int height)
{
    const databuilder::DictionaryTexture t = databuilder::OverlayPicture(picture);
    const std::size_t x = std::size_t(u) * t.width / unsigned(width);
    const std::size_t y = std::size_t(v) * t.height / unsigned(height);
    const std::uint8_t* p = &t.pixels[(y * t.width + x) * 4];
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// The largest difference of the two colours' channels.
int distance(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return most;
}

TEST(OverlayScreenData, ThePartnerGalleryFramesShowTheirPicturesWhereTheScreensPlaceThem)
{
    HeadlessFrame headless("overlayframe");
    std::string error;
    ASSERT_TRUE(testsupport::WriteCachedDataSet(headless.folder(), error)) << error;
    databuilder::StopSharedEngine();
    ASSERT_TRUE(headless.start(error)) << error;

    ProgressRecord record;
    record.partnerFlags[1] = 2; // bought: its head, not its lock
    record.money = 123;
    SetProgressRecord(&record);
    HostDouble host;
    SetFrontEndHost(&host);
    NoOverlay overlay;
    SetOverlayHost(&overlay);
    InstallDisplayModelMaker();

    ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
    const int record12 = FindPackRecord(databuilder::OverlayScreenPacks()[1].key);
    ASSERT_NE(record12, kPackRecordNotFound);
    ASSERT_TRUE(OpenPackFile(PackRecordFile(record12)));
    RwTexDictionary* dictionary = ReadPackCommonTexDict(record12);
    ASSERT_NE(dictionary, nullptr);
    RwTexDictionarySetCurrent(dictionary);
    ASSERT_NE(BeginPack(record12), nullptr);

    IntroWixScreen grid;
    grid.Init();
    IntroWix2Screen page;
    page.Init();
    EndPack();
    grid.Update(0.016f);
    const d3d8::Frame* shot = headless.draw([&] { grid.Render(); }, "POMEL_INTROWIX_FRAME_PNG", 2);
    ASSERT_NE(shot, nullptr);
    // Each point against the texel of the picture the sprite there shows
    // (u, v in the texture size the screen addresses the picture by).
    const struct
    {
        int x, y;
        const char* picture;
        int u, v, width, height;
    } grids[] = {
        {300, 150, "IntrWix", 191, 61, 512, 512},  // the background
        {80, 55, "IntrFrm", 21, 13, 512, 512},     // the top border
        {150, 205, "IntrFrm", 406, 351, 512, 512}, // the cursor frame on cell 0
        {190, 250, "LockWix1", 22, 30, 512, 128},  // partner 0 not met: its lock
        {255, 220, "WixHead1", 62, 6, 512, 128},   // partner 1 bought: its head
        {385, 400, "BuyNum", 7, 57, 256, 64},      // the money panel
    };
    for (const auto& p : grids)
        EXPECT_LE(distance(rgb(*shot, p.x, p.y), texel(p.picture, p.u, p.v, p.width, p.height)), 24)
            << p.x << "," << p.y << " " << p.picture;

    // The page of partner 1 with its model.
    page.ShowPartner(1);
    ASSERT_NE(page.GetModel(), nullptr);
    page.Update(0.016f);
    // The preview camera's picture: cleared to white, the backdrop drawn at
    // 33, 1 over 190 x 254 of its 256 x 256 raster.
    ASSERT_NE(page.GetPreviewCamera(), nullptr);
    RwRaster* raster = RwCameraGetRaster(page.GetPreviewCamera());
    const RwUInt8* px = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
    ASSERT_NE(px, nullptr);
    int white = 0, backdrop = 0, outside = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const RwUInt8* p = px + (y * 256 + x) * 4;
            const std::uint32_t c = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            const bool inside = x >= 33 && x < 33 + 190 && y >= 1 && y < 1 + 254;
            if (c == 0xFFFFFF && !inside)
                ++white;
            else if (c != 0xFFFFFF && inside)
                ++backdrop;
            else
                ++outside;
        }
    RwRasterUnlock(raster);
    // (The partner's model, drawn over the backdrop, takes some of it.)
    EXPECT_GE(backdrop, 190 * 254 * 9 / 10);
    EXPECT_EQ(white, 256 * 256 - 190 * 254);
    EXPECT_EQ(outside + backdrop, 190 * 254);
    shot = headless.draw([&] { page.Render(); }, "POMEL_INTROWIX2_FRAME_PNG", 2);
    ASSERT_NE(shot, nullptr);
    EXPECT_LE(distance(rgb(*shot, 80, 60), texel("IntrWix2", 24, 15, 512, 256)), 24);

    page.Release();
    grid.Release();
    RwTexDictionarySetCurrent(nullptr);
    RwTexDictionaryDestroy(dictionary);
    ClosePackFiles();
    SetDisplayModelMaker(nullptr);
    SetOverlayHost(nullptr);
    SetFrontEndHost(nullptr);
    SetProgressRecord(nullptr);
}
} // namespace
}  // namespace overlayscreendata_test
