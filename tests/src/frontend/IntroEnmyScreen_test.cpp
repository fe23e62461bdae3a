// The enemy gallery with doubles: the extras menu's two items and its pulse,
// the grid's cursor with the preview it selects, the bosses it makes, and
// the page it opens; a viewer without a pack holds nothing and draws nothing.
#include "tests/src/frontend/overlaytestsupport.h"

#include "src/frontend/EnemyIntroViewer.h"
#include "src/frontend/IntroEnmyScreen.h"

#include <algorithm>

namespace introenmyscreen_test {

namespace
{
constexpr const char* kTextures[] = {"IntrEnmy", "IntrMainBG", "IntrMainFrm", "EnmyHead",
                                     "Option",   "IEmyMask",   "ItrEmyIn"};

class EnemyGalleryScreens : public OverlayScreenTest
{
protected:
    void SetUp() override
    {
        OverlayScreenTest::SetUp();
        provideTextures(std::vector<std::string>(std::begin(kTextures), std::end(kTextures)));
        writeMessages("intro/IntroEmy.txt", std::vector<int>(12, 2));
    }

    // One frame per key: d down, u up, l left, r right, o decide, c cancel,
    // p pause.
    void keys(UIScreen& screen, const char* sequence)
    {
        for (const char* k = sequence; *k != 0; ++k)
        {
            bool HostDouble::*key = *k == 'd'   ? &HostDouble::down
                                    : *k == 'u' ? &HostDouble::up
                                    : *k == 'l' ? &HostDouble::left
                                    : *k == 'r' ? &HostDouble::right
                                    : *k == 'o' ? &HostDouble::decide
                                    : *k == 'c' ? &HostDouble::cancel
                                                : &HostDouble::pause;
            press(screen, key);
        }
    }

    ModelDouble* boss(std::int32_t id)
    {
        for (ModelDouble* m : ModelLog::get().live)
            if (m->character == id) return m;
        return nullptr;
    }
};

TEST_F(EnemyGalleryScreens, TheExtrasMenuOpensThePartnerGalleryOrCloses)
{
    const struct
    {
        const char* keys;
        std::vector<std::int32_t> sounds;
        std::int32_t subState; // requested
        std::vector<std::int32_t> screens, shownNow;
    } cases[] = {
        {"o", {10002}, 12, {14}, {}},
        {"do", {10007, 10002}, kNoRequest, {}, {}}, // the second item leads nowhere
        {"dd", {10007}, kNoRequest, {}, {}},        // nothing below it
        {"u", {}, kNoRequest, {}, {}},              // nothing above the first
        {"duo", {10007, 10007, 10002}, 12, {14}, {}},
        {"c", {10003}, kNoState, {}, {-1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys);
        sound.played.clear();
        host.screens.clear();
        overlay.shownNow.clear();
        switcher.requestedSubStateId = kNoRequest;
        GalleryMenuScreen menu;
        menu.Init();
        keys(menu, c.keys);
        EXPECT_EQ(sound.played, c.sounds);
        EXPECT_EQ(switcher.requestedSubStateId, c.subState);
        EXPECT_EQ(host.screens, c.screens);
        EXPECT_EQ(overlay.shownNow, c.shownNow);
        menu.Release();
    }
}

TEST_F(EnemyGalleryScreens, TheChosenItemPulsesUpToOneAndAFifthTheOtherStays)
{
    GalleryMenuScreen menu;
    menu.Init();
    float largest = 0.0f, smallest = 10.0f;
    for (int f = 0; f < 120; ++f)
    {
        menu.Update(0.016f);
        const float scale = menu.GetItem(0).GetWidth() / menu.GetItem(0).GetBaseWidth();
        largest = std::max(largest, scale);
        smallest = std::min(smallest, scale);
        EXPECT_FLOAT_EQ(menu.GetItem(1).GetWidth(), menu.GetItem(1).GetBaseWidth());
    }
    EXPECT_NEAR(largest, 1.2f, 1e-4f);
    EXPECT_NEAR(smallest, 1.0f, 1e-4f);
    // Down moves the pulse: the first item back to its size.
    press(menu, &HostDouble::down);
    EXPECT_FLOAT_EQ(menu.GetItem(0).GetWidth(), menu.GetItem(0).GetBaseWidth());
    EXPECT_EQ(menu.GetChoice(), 1);
    menu.Release();
}

TEST_F(EnemyGalleryScreens, TheGridCursorWalksTwelveEntriesAndSelectsThePreview)
{
    const struct
    {
        const char* keys;
        int cursor, topRow, moves;
        std::int32_t bossPlaced; // the boss model the preview shows, 0 none
    } cases[] = {
        {"", 0, 0, 0, 0},         {"d", 4, 0, 1, 0},
        {"dd", 8, 1, 2, 0},                                  // rows 1 and 2 shown
        {"ddd", 8, 1, 2, 0},                                 // nothing below entry 8
        {"ddrrr", 11, 1, 5, 529}, {"ddrrrr", 11, 1, 5, 529}, // the last entry stops Right
        {"ddrrru", 7, 1, 6, 0},   {"ddrrruu", 3, 0, 7, 0},
        {"dr", 5, 0, 2, 510},     {"l", 0, 0, 0, 0},
        {"u", 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys);
        ModelLog::get() = ModelLog{};
        sound.played.clear();
        IntroEnmyScreen grid;
        grid.Init();
        EXPECT_EQ(ModelLog::get().created,
                  (std::vector<std::int32_t>{510, 529, 526, 521, 527, 528}));
        keys(grid, c.keys);
        grid.Update(0.016f); // the frame follows the cursor on the next update
        EXPECT_EQ(grid.GetCursor(), c.cursor);
        EXPECT_EQ(grid.GetTopRow(), c.topRow);
        EXPECT_EQ(grid.GetShownEntry(), c.cursor);
        EXPECT_EQ(std::count(sound.played.begin(), sound.played.end(), 10007), c.moves);
        // The cursor frame on the row of the cursor among the two shown.
        EXPECT_FLOAT_EQ(grid.GetCursorFrame().GetY(), c.cursor / 4 == c.topRow ? 202.0f : 282.0f);
        if (c.bossPlaced != 0)
        {
            ModelDouble* model = boss(c.bossPlaced);
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->places, 1);
            // 40 units in front of the preview camera, which looks along +z.
            EXPECT_NEAR(model->placedAt.z, 40.0f, 1e-3f);
            EXPECT_GT(model->animated, 0.0f);
        }
        // The bosses no key reached are never placed.
        for (ModelDouble* m : ModelLog::get().live)
        {
            const bool reachable = m->character == 510 || m->character == 529;
            EXPECT_TRUE(reachable || m->places == 0) << m->character;
        }
        // Without a pack the viewer holds no enemy, so nothing of it runs.
        ASSERT_NE(grid.GetViewer(), nullptr);
        EXPECT_EQ(grid.GetViewer()->IsActive(), 0);
        grid.Release();
        EXPECT_TRUE(ModelLog::get().live.empty());
        EXPECT_EQ(ModelLog::get().destroyed.size(), 6u);
    }
}

TEST_F(EnemyGalleryScreens, DecideOpensTheEnemyPageAndCancelGoesBack)
{
    IntroEnmyScreen grid;
    grid.Init();
    ItrEmyInScreen page;
    page.Init();
    overlay.slots[EnemyGallery::IntroEnmyScreen] = &grid;
    overlay.slots[EnemyGallery::ItrEmyInScreen] = &page;

    keys(grid, "rro");
    EXPECT_EQ(host.screens, std::vector<std::int32_t>{EnemyGallery::ItrEmyInScreen});
    EXPECT_EQ(sound.played.back(), 10002);
    EXPECT_EQ(page.GetMessage(), 3);

    // The page draws nothing new on decide or pause; cancel goes back.
    host.screens.clear();
    keys(page, "op");
    EXPECT_TRUE(host.screens.empty());
    keys(page, "c");
    EXPECT_EQ(host.screens, std::vector<std::int32_t>{EnemyGallery::IntroEnmyScreen});
    EXPECT_EQ(page.GetMessage(), -1);
    EXPECT_EQ(sound.played.back(), 10003);

    // Cancel and pause on the grid both go to the menu and end the overlay.
    for (const char* key : {"c", "p"})
    {
        host.screens.clear();
        switcher.requestedSubStateId = kNoRequest;
        keys(grid, key);
        EXPECT_EQ(host.screens, std::vector<std::int32_t>{EnemyGallery::GalleryMenuScreen}) << key;
        EXPECT_EQ(switcher.requestedSubStateId, kNoState) << key;
    }
    page.Release();
    grid.Release();
}

TEST_F(EnemyGalleryScreens, AViewerWithoutAPackHoldsNothingAndDrawsNothing)
{
    EnemyIntroViewer viewer;
    EXPECT_EQ(viewer.Load(), 0);
    for (RwInt32 kind : {1, 3, 99, 40, 0, 5})
        EXPECT_EQ(viewer.SetKind(kind), 0) << kind;
    RwMatrix m{};
    _rwMatrixSetIdentity(&m);
    EXPECT_EQ(viewer.Place(&m), 0);
    viewer.SetActive(1);
    viewer.Animate(0.1f);
    viewer.Render();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(viewer.GetCarrierFrame(k), nullptr);
    viewer.Release();
}
} // namespace
}  // namespace introenmyscreen_test
