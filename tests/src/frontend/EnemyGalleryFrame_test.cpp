// The enemy gallery on the builder's pack, headless: the viewer reads its
// 20 models, copies the first and finds the carrier's seats; the trio rides
// them; the grid's frame shows its pictures, its text and, through the
// preview camera, the chosen enemy; the page shows the same enemy.
#include "tests/src/frontend/frontendtestsupport.h"
#include "tests/src/ui/headlessframe.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/frontend/DisplayModel.h"
#include "src/frontend/EnemyIntroViewer.h"
#include "src/frontend/IntroEnmyScreen.h"
#include "src/frontend/OverlayScreenKit.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimModel.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enemygallery.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/overlayscreens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace enemygalleryframe_test {

namespace
{
constexpr std::uint32_t kKey = 160101;

struct SlotOverlay : OverlayHost
{
    std::map<std::int32_t, UIScreen*> slots;
    bool IsDecideDown() override { return false; }
    bool IsDecideReleased() override { return false; }
    void ForceDecideState(std::int16_t) override {}
    void ShowScreenNow(std::int32_t) override {}
    UIScreen* GetScreen(std::int32_t id) override
    {
        auto it = slots.find(id);
        return it != slots.end() ? it->second : nullptr;
    }
};

std::uint32_t rgb(const d3d8::Frame& shot, int x, int y)
{
    return shot.at(static_cast<unsigned>(x), static_cast<unsigned>(y)) & 0xFFFFFF;
}

// Pixels of a camera's raster that are neither white nor the backdrop.
int modelPixels(RwCamera* camera, std::uint32_t backdrop)
{
    RwRaster* raster = RwCameraGetRaster(camera);
    const RwUInt8* px = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
    if (px == nullptr) return -1;
    int n = 0;
    for (int i = 0; i < 256 * 256; ++i)
    {
        const RwUInt8* p = px + i * 4;
        const std::uint32_t c = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        if (c != 0xFFFFFF && c != backdrop) ++n;
    }
    RwRasterUnlock(raster);
    return n;
}

class EnemyGalleryFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
        databuilder::PackContents pack;
        ASSERT_TRUE(databuilder::MakeEnemyGalleryPack(kKey, pack, error)) << error;
        ASSERT_TRUE(databuilder::WritePackSet(headless.folder(), {pack}, error)) << error;
        databuilder::StopSharedEngine();
        ASSERT_TRUE(databuilder::RunDataSetSteps({"fonts and texts"}, headless.folder(), error))
            << error;
        ASSERT_TRUE(headless.start(error)) << error;

        SetFrontEndHost(&host);
        SetOverlayHost(&overlay);
        SetUIGameServices(&sound);
        SetSceneSwitcher(&switcher);
        InstallDisplayModelMaker();
        ASSERT_EQ(small.LoadFontFile("FONT_EUR\\ALL_S.VBF"), 1);
        SetFrameworkFonts(nullptr, &small);

        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
        const int record = FindPackRecord(kKey);
        ASSERT_NE(record, kPackRecordNotFound);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        dictionary = ReadPackCommonTexDict(record);
        ASSERT_NE(dictionary, nullptr);
        RwTexDictionarySetCurrent(dictionary);
        ASSERT_NE(BeginPack(record), nullptr);
    }

    void TearDown() override
    {
        if (VpkReader::Instance().IsBegun()) EndPack();
        ClosePackFiles();
        if (dictionary != nullptr)
        {
            RwTexDictionarySetCurrent(nullptr);
            RwTexDictionaryDestroy(dictionary);
        }
        small.ClearGlyphCache();
        SetFrameworkFonts(nullptr, nullptr);
        SetDisplayModelMaker(nullptr);
        SetSceneSwitcher(nullptr);
        SetUIGameServices(nullptr);
        SetOverlayHost(nullptr);
        SetFrontEndHost(nullptr);
    }

    HeadlessFrame headless{"enemygallery"};
    HostDouble host;
    SlotOverlay overlay;
    SoundDouble sound;
    SceneSwitcher switcher;
    VoskBitmapFont small;
    RwTexDictionary* dictionary = nullptr;
};

TEST_F(EnemyGalleryFrame, TheViewerReadsEveryModelAndTheTrioRidesTheCarrier)
{
    EnemyIntroViewer viewer;
    ASSERT_EQ(viewer.Load(), EnemyIntroViewer::kEntryCount);
    EndPack();
    for (int i = 0; i < EnemyIntroViewer::kReadCount; ++i)
    {
        const EnemyIntroEntry& e = viewer.GetEntry(i);
        EXPECT_EQ(e.kind, EnemyIntroViewer::kReadKinds[i]);
        ASSERT_NE(e.clump, nullptr) << i;
        ASSERT_NE(e.model, nullptr) << i;
        EXPECT_EQ(e.model->GetClipCount(), 6) << i;
    }
    // The copy of kind 1 shares its clip table and has a clump of its own.
    const EnemyIntroEntry& copy = viewer.GetEntry(EnemyIntroViewer::kEntryCount - 1);
    EXPECT_EQ(copy.kind, 1);
    ASSERT_NE(copy.clump, nullptr);
    EXPECT_NE(copy.clump, viewer.GetEntry(0).clump);
    EXPECT_EQ(copy.model->GetClipTable(), viewer.GetEntry(0).model->GetClipTable());
    for (int k = 0; k < 3; ++k)
        ASSERT_NE(viewer.GetCarrierFrame(k), nullptr) << k;

    // The trio: the carrier moved to the matrix, each rider on its seat.
    ASSERT_EQ(viewer.SetKind(3), 1);
    RwMatrix m{};
    _rwMatrixSetIdentity(&m);
    m.pos = {5.0f, 0.0f, 30.0f};
    RwMatrixMarkChanged(&m);
    const RwInt32 clips[4] = {1, 2, 3, 4};
    ASSERT_EQ(viewer.Place(&m, clips), 1);
    viewer.SetActive(1);
    viewer.Animate(0.05f);
    const EnemyIntroEntry* shown[4];
    ASSERT_EQ(viewer.ShownEntries(shown), 4);
    EXPECT_EQ(shown[0]->kind, 99);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(shown[i]->model->GetClip(), clips[i]) << i;
    for (int k = 0; k < 3; ++k)
    {
        const RwV3d& rider = RwFrameGetWorldMatrix(RwClumpGetFrame(shown[k + 1]->clump))->pos;
        EXPECT_NEAR(rider.x, 5.0f + databuilder::enemyCarrierSeatX[k], 1e-4f) << k;
        EXPECT_NEAR(rider.y, databuilder::enemyCarrierSeatY, 1e-4f) << k;
        EXPECT_NEAR(rider.z, 30.0f, 1e-4f) << k;
    }
    // Kind 1 alone shows one model with clip 0; a kind without a model none.
    ASSERT_EQ(viewer.SetKind(1), 1);
    ASSERT_EQ(viewer.Place(&m), 1);
    ASSERT_EQ(viewer.ShownEntries(shown), 1);
    EXPECT_EQ(shown[0]->model->GetClip(), 0);
    EXPECT_EQ(viewer.SetKind(5), 0);
    EXPECT_EQ(viewer.ShownEntries(shown), 0);
    viewer.Release();
    EXPECT_EQ(viewer.GetEntry(0).clump, nullptr);
}

TEST_F(EnemyGalleryFrame, TheGridAndThePageShowTheirPicturesTextAndTheEnemy)
{
    IntroEnmyScreen grid;
    grid.Init();
    ItrEmyInScreen page;
    page.Init();
    EndPack();
    overlay.slots[EnemyGallery::IntroEnmyScreen] = &grid;
    overlay.slots[EnemyGallery::ItrEmyInScreen] = &page;
    for (int b = 0; b < EnemyGallery::kBossCount; ++b)
        EXPECT_NE(grid.GetBoss(b), nullptr) << b;

    grid.Update(0.016f);
    ASSERT_NE(grid.GetPreviewCamera(), nullptr);
    EXPECT_GT(modelPixels(grid.GetPreviewCamera(), 0), 20);
    const d3d8::Frame* shot = headless.draw([&] { grid.Render(); }, "POMEL_ENEMYGRID_FRAME_PNG", 2);
    ASSERT_NE(shot, nullptr);
    const auto colour = databuilder::OverlayPictureColour;
    const struct
    {
        int x, y;
        const char* picture;
    } probes[] = {
        {20, 20, "IntrMainBG"},    // the backdrop over the screen
        {450, 160, "IntrEnmy"},    // the panel
        {80, 55, "IntrMainFrm"},   // the top border
        {150, 205, "IntrMainFrm"}, // the cursor frame on entry 0
        {282, 250, "EnmyHead"},    // entry 1's head
        {400, 100, "Option"},      // the title
        {210, 138, "IEmyMask"},    // the mask over the preview
    };
    for (const auto& p : probes)
        EXPECT_EQ(rgb(*shot, p.x, p.y), colour(p.picture)) << p.x << "," << p.y << " " << p.picture;
    // Every message's first line in its colour at x 338, 32 pixels apart.
    for (int m = 0; m < 3; ++m)
    {
        int blue = 0;
        for (int y = 200 + 32 * m; y < 200 + 32 * m + 20; ++y)
            for (int x = 338; x < 420; ++x)
                if (rgb(*shot, x, y) == 0x285AB4) ++blue;
        EXPECT_GT(blue, 5) << m;
    }

    // A boss and then the trio in the preview.
    for (int e : {5, 4})
    {
        grid.ShowEntry(e);
        grid.Update(0.016f);
        EXPECT_GT(modelPixels(grid.GetPreviewCamera(), 0), 20) << e;
    }

    // The page: its background, the enemy over its backdrop.
    page.ShowEnemy(4);
    page.Update(0.016f);
    EXPECT_GT(modelPixels(page.GetPreviewCamera(), colour("ItrEmyIn")), 20);
    shot = headless.draw([&] { page.Render(); }, "POMEL_ENEMYPAGE_FRAME_PNG", 2);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(rgb(*shot, 80, 60), colour("ItrEmyIn"));

    page.Release();
    grid.Release();
}
} // namespace
}  // namespace enemygalleryframe_test
