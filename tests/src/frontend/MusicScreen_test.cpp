// The jukebox: scrolling the nine tracks two at a time, buying with the
// record's money, playing a bought track, and the home music put back on
// leaving.
#include "tests/src/frontend/menutestsupport.h"

#include "src/frontend/MusicScreen.h"

namespace
{
// The watch lambda captures nothing, so the ids it sees gather at namespace scope. The vector
// outlives each test and has to be cleared in SetUp.
std::vector<std::int32_t> g_music;

class Jukebox : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        provideMenuTextures({"Music", "OptBG", "OptFrame", "Animate", "BuyNum"});
        g_music.clear();
        frontend::SetMusicWatch([](std::int32_t id) { g_music.push_back(id); });
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the watch goes before the base fixture is torn
        // down.
        frontend::SetMusicWatch(nullptr);
        MenuScreenTest::TearDown();
    }
    MusicScreen screen;
};

TEST_F(Jukebox, ScrollsToTheLastTrackAndStopsThereSilently)
{
    screen.Init();
    std::vector<std::pair<int, int>> seen;
    // The track is top plus row. The first press moves only the row, to (0, 1); the other seven
    // bring the top to 7, and 7 + 1 = 8 is the ninth track, counted from zero.
    for (int i = 0; i < 8; ++i)
    {
        sound.played.clear();
        frame(screen, {&MenuHost::down});
        EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007}) << i;
        seen.emplace_back(screen.GetTop(), screen.GetRow());
    }
    EXPECT_EQ(seen.front(), std::make_pair(0, 1));
    EXPECT_EQ(seen.back(), std::make_pair(7, 1));
    sound.played.clear();
    frame(screen, {&MenuHost::down});
    EXPECT_EQ(screen.GetTrack(), 8);
    EXPECT_TRUE(sound.played.empty());
    // The selected row's frame is the tall one.
    EXPECT_EQ(screen.GetRowFrame(1).GetHeight(), 94.0f);
    EXPECT_EQ(screen.GetRowFrame(0).GetHeight(), 88.0f);
    // Going up from the lower row moves the row first, so the top stays at 7.
    frame(screen, {&MenuHost::up});
    EXPECT_EQ(screen.GetRow(), 0);
    EXPECT_EQ(screen.GetTop(), 7);
    screen.Release();
}

TEST_F(Jukebox, BuyingTakesThePriceFromTheRecordsBalanceAndPlaysAtOnce)
{
    // Exactly the price leaves nothing; a balance above what the display
    // shows loses only the price.
    const struct
    {
        // The price is 150: 150 - 150 = 0 and 12000 - 150 = 11850. The display stops at 9999 while
        // the record keeps the full sum.
        std::int32_t money, left;
        std::int16_t shown;
    } cases[] = {{150, 0, 0}, {12000, 11850, 9999}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.money);
        g_music.clear();
        // Money and flag are set before Init, so the screen opens on this case's values.
        record.money = c.money;
        record.musicFlags[0] = MusicScreen::kForSale;
        screen.Init();
        frame(screen, {&MenuHost::decide});
        ASSERT_TRUE(screen.IsDialogOpen());
        EXPECT_EQ(screen.GetDialogChoice(), 0);
        // The dialog opens on choice 0, which declines; left moves to choice 1, which buys.
        frame(screen, {&MenuHost::left});
        EXPECT_EQ(screen.GetDialogChoice(), 1);
        // Drops the sounds of opening the dialog and moving in it, so the list below holds only
        // those of the confirming press, in order.
        sound.played.clear();
        frame(screen, {&MenuHost::decide});
        EXPECT_FALSE(screen.IsDialogOpen());
        EXPECT_EQ(record.money, c.left);
        EXPECT_EQ(record.musicFlags[0], MusicScreen::kBought);
        EXPECT_EQ(screen.GetShownMoney(), c.shown);
        EXPECT_EQ(sound.played, (std::vector<std::int32_t>{10023, 10002, 10002}));
        // The track starts on the same press that bought it, with no second decide.
        EXPECT_EQ(g_music, std::vector<std::int32_t>{600000});
        EXPECT_TRUE(screen.IsPlaying());
        screen.Release();
    }
}

TEST_F(Jukebox, RefusedChoicesSoundAndOpenNothing)
{
    // 149 is one short of the price; a locked track is refused however much money there is; and a
    // negative balance must not pass for a large one, as it would in an unsigned comparison.
    const struct
    {
        std::uint8_t state;
        std::int32_t money;
    } cases[] = {
        {MusicScreen::kForSale, 149}, {MusicScreen::kLocked, 9999}, {MusicScreen::kForSale, -1}};
    for (const auto& c : cases)
    {
        record.money = c.money;
        record.musicFlags[0] = c.state;
        screen.Init();
        sound.played.clear();
        frame(screen, {&MenuHost::decide});
        EXPECT_FALSE(screen.IsDialogOpen());
        EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
        // The list is not cleared between cases, so this covers the earlier passes as well.
        EXPECT_TRUE(g_music.empty());
        EXPECT_EQ(record.money, c.money);
        screen.Release();
    }
    // Declining in the dialog buys nothing.
    record.money = 500;
    record.musicFlags[0] = MusicScreen::kForSale;
    screen.Init();
    frame(screen, {&MenuHost::decide});
    // The second press lands on the preselected choice 0, so deciding twice in a row costs
    // nothing.
    frame(screen, {&MenuHost::decide});
    EXPECT_FALSE(screen.IsDialogOpen());
    EXPECT_EQ(record.money, 500);
    EXPECT_EQ(record.musicFlags[0], MusicScreen::kForSale);
    screen.Release();
}

TEST_F(Jukebox, LeavingAlwaysPutsTheHomeMusicBack)
{
    record.musicFlags[3] = MusicScreen::kBought;
    screen.Init();
    // Nothing has been played yet, but leaving still requests the home music, 100000.
    frame(screen, {&MenuHost::cancel});
    EXPECT_EQ(g_music, std::vector<std::int32_t>{100000});
    EXPECT_EQ(switcher.requestedSubStateId, 1);
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{-1});
    screen.Release();

    g_music.clear();
    screen.Init();
    // Three steps down from track 0 reach track 3, the one marked as bought above, so decide plays
    // it without a dialog.
    for (int i = 0; i < 3; ++i)
        frame(screen, {&MenuHost::down});
    frame(screen, {&MenuHost::decide});
    // Pause leaves as cancel does: the home music follows the track's id, and playing ends.
    frame(screen, {&MenuHost::pause});
    EXPECT_EQ(g_music, (std::vector<std::int32_t>{100004, 100000}));
    EXPECT_FALSE(screen.IsPlaying());
    screen.Release();
}

TEST_F(Jukebox, CancelInTheDialogOnlyClosesIt)
{
    record.money = 300;
    record.musicFlags[0] = MusicScreen::kForSale;
    screen.Init();
    frame(screen, {&MenuHost::decide});
    // Moves to the buying choice first, to show that cancel ignores it and puts the choice back to
    // 0.
    frame(screen, {&MenuHost::left});
    frame(screen, {&MenuHost::cancel});
    EXPECT_FALSE(screen.IsDialogOpen());
    EXPECT_EQ(screen.GetDialogChoice(), 0);
    // The dialog uses up the cancel: no state is requested and no home music starts, unlike a
    // cancel with the dialog closed.
    EXPECT_EQ(switcher.requestedSubStateId, kNoState);
    EXPECT_TRUE(g_music.empty());
    screen.Release();
}
} // namespace
