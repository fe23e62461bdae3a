// Every screen the game has, one after another through the real UI manager:
// each set (and overlay set) is built, each of its screens opened, run and
// drawn for a few frames and closed, and the set freed; the enemy gallery,
// which no set builds, goes through its own steps. Under the sanitizers the
// suite ends with nothing leaked.
#include "tests/src/frontend/overlaytestsupport.h"

#include "src/framework/framework.h"
#include "src/frontend/FrontEndScreens.h"
#include "src/frontend/IntroEnmyScreen.h"
#include "src/frontend/IntroWixScreen.h"
#include "src/ui/UIManager.h"

#include <algorithm>
#include <typeinfo>
#include <set>

namespace
{
struct Stage16 : StageDouble
{
    RwInt32 GetStageNumber() override { return 16; }
};

class EveryScreen : public OverlayScreenTest
{
protected:
    void SetUp() override
    {
        OverlayScreenTest::SetUp();
        provideTextures({"computer",   "DrTalk",      "IntrWix",  "WixHead1", "WixHead2",
                         "LockWix1",   "LockWix2",    "IntrFrm",  "BuyNum",   "IntrWix2",
                         "ClothBG",    "ClothFrm",    "Clothes",  "Clothes2", "OptBG",
                         "OptFrame",   "Animate",     "Lock",     "AniImg",   "AniImgG",
                         "AniImg2",    "AniImgG2",    "OptBGPC",  "PcCtrlWd", "MemCard",
                         "Music",      "StgBG",       "SelNPCBG", "SelNPC",   "IntrEnmy",
                         "IntrMainBG", "IntrMainFrm", "EnmyHead", "Option",   "IEmyMask",
                         "ItrEmyIn",   "Load_K1",     "NowLoad"});
        writeMessages("intro/Doctor.txt", {3});
        writeMessages("intro/IntroWix.TXT", std::vector<int>(21, 2));
        writeMessages("intro/movie.txt", std::vector<int>(16, 1));
        writeMessages("intro/music.txt", std::vector<int>(10, 1));
        writeMessages("intro/selnpc.txt", std::vector<int>(14, 1));
        writeMessages("intro/IntroEmy.txt", std::vector<int>(12, 1));
        manager.Init();
        SetUIManager(&manager);
        RegisterFrontEndScreens();
        SetFramework(&framework);
    }

    void TearDown() override
    {
        UnregisterFrontEndScreens();
        SetUIManager(nullptr);
        SetFramework(nullptr);
        manager.Free();
        SetFrontEndHost(&host); // the fixture's, uninstalled at its end
        SetOverlayHost(&overlay);
        OverlayScreenTest::TearDown();
    }

    void frames(int n)
    {
        for (int f = 0; f < n; ++f)
        {
            framework.padCopy = PadRecord{};
            manager.Update(0.016f);
            manager.Render();
        }
    }

    // Opens every screen the set placed, one after another, and closes it;
    // answers the ids opened.
    std::vector<std::uint16_t> openEach()
    {
        std::vector<std::uint16_t> opened;
        for (std::uint16_t id = 0; id < kUIScreenCount; ++id)
        {
            UIScreen* screen = manager.GetScreen(id);
            if (screen == nullptr) continue;
            if (id == FrontEndScreen::IntroWix2Screen)
                static_cast<IntroWix2Screen*>(screen)->ShowPartner(0);
            EXPECT_EQ(manager.ShowScreen(static_cast<std::int16_t>(id), -1, -1, 1), 1) << id;
            EXPECT_EQ(manager.GetCurrentScreenId(), id);
            frames(3);
            manager.ShowScreen(-1, -1, -1, 1);
            frames(1);
            opened.push_back(id);
        }
        return opened;
    }

    UIManager manager;
    Framework framework;
};

TEST_F(EveryScreen, EachScreenOfEverySetOpensRunsAndClosesThenTheSetIsFreed)
{
    std::set<std::uint16_t> opened;
    const auto note = [&](const std::vector<std::uint16_t>& ids)
    { opened.insert(ids.begin(), ids.end()); };

    for (int set : {2, 3, 4, 5, 6, 8, 9, 10, 25})
    {
        SCOPED_TRACE(set);
        manager.BuildScreenSet(set);
        const auto ids = openEach();
        EXPECT_FALSE(ids.empty());
        note(ids);
        manager.FreeScreenSet();
        for (std::uint16_t id : ids)
            EXPECT_EQ(manager.GetScreen(id), nullptr) << id;
    }
    // The explanation screen is built only in stage 16.
    Stage16 sixteen;
    SetStageWorld(&sixteen);
    manager.BuildScreenSet(4);
    note(openEach());
    manager.FreeScreenSet();
    SetStageWorld(&stage);

    for (int set = 11; set <= 20; ++set)
    {
        SCOPED_TRACE(set);
        manager.BuildOverlayScreenSet(set);
        const auto ids = openEach();
        note(ids);
        manager.FreeOverlayScreenSet(set);
        for (std::uint16_t id : ids)
            EXPECT_EQ(manager.GetScreen(id), nullptr) << id;
    }

    // Every screen id the screen table names, the loading screen (5) and
    // the load-game screen (32) among them.
    const std::set<std::uint16_t> expected = {0,  1,  2,  3,  4,  5,  6,  9,  11, 12,
                                              14, 15, 18, 19, 20, 23, 24, 26, 27, 28,
                                              29, 31, 32, 33, 34, 36, 37, 38};
    EXPECT_EQ(opened, expected);
    EXPECT_TRUE(ModelLog::get().live.empty());
}

TEST_F(EveryScreen, TheEnemyGalleryScreensRunOneAfterAnother)
{
    // No set places them: each is made by its id, initialised, run, drawn
    // and released, the grid and page seeing each other as in one set.
    std::vector<UIScreen*> screens;
    for (std::int32_t id : {EnemyGallery::GalleryMenuScreen, EnemyGallery::IntroEnmyScreen,
                            EnemyGallery::ItrEmyInScreen})
    {
        UIScreen* screen = CreateFrontEndScreen(id);
        ASSERT_NE(screen, nullptr) << id;
        overlay.slots[id] = screen;
        screens.push_back(screen);
    }
    for (UIScreen* screen : screens)
        screen->Init();
    for (UIScreen* screen : screens)
    {
        for (int f = 0; f < 3; ++f)
        {
            screen->Update(0.016f);
            screen->Render();
        }
        press(*screen, &HostDouble::cancel);
    }
    for (UIScreen* screen : screens)
    {
        screen->Release();
        delete screen;
    }
    overlay.slots.clear();
    EXPECT_TRUE(ModelLog::get().live.empty());
    // The manager's table makes each of them by its id, so a set that names
    // them can build them.
    for (std::uint16_t id : {13, 16, 17})
    {
        const UIScreenMaker maker = GetUIScreenMaker(id);
        ASSERT_NE(maker, nullptr) << id;
        UIScreen* made = maker();
        ASSERT_NE(made, nullptr) << id;
        const UIScreen* expected = CreateFrontEndScreen(id);
        EXPECT_EQ(typeid(*made), typeid(*expected)) << id;
        delete made;
        delete expected;
    }
}
} // namespace
