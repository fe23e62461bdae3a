// The movie gallery: the list each character is offered, buying, and every
// bought entry playing its movie (the video layer's fake movies) and
// handing back to the list.
#include "tests/src/frontend/overlaytestsupport.h"

#include "platform/dshow/dshowdiag.h"
#include "platform/dsound8/dsound8diag.h"
#include "src/framework/MovieControl.h"
#include "src/framework/framework.h"
#include "src/frontend/AnimGalleryScreen.h"
#include "src/ui/InfoPrice.h"
#include "src/ui/textMsg.h"
#include "tests/support/servicedoubles.h"

#include <cctype>

namespace animgalleryscreen_test {

namespace
{
// Runs the movie gallery screen against doubles. A test sets the character type, the money and the
// movie flags, opens the screen, presses buttons or lets time pass, then reads back the entry, the
// thumbnail, the sounds and the flags. An entry with flag 1 can be bought, one with flag 2 has
// been bought, and an unset flag leaves it locked. Playback runs through the fakes and ends in a
// fixed order: Complete on the fake, an update of the movie control, then an update of the
// gallery.
constexpr const char* kTextures[] = {"OptBG",  "OptFrame", "Animate", "BuyNum",  "Lock",
                                     "AniImg", "AniImgG",  "AniImg2", "AniImgG2"};

struct PadsDouble : PadServiceDouble
{
    // Counts the calls, so a test can tell that vibration was stopped exactly once.
    int stops = 0;
    int Poll(PadRecord&) override { return 1; }
    void StopAllVibration() override { ++stops; }
};

class AnimGallery : public OverlayScreenTest
{
protected:
    void SetUp() override
    {
        OverlayScreenTest::SetUp();
        provideTextures(std::vector<std::string>(std::begin(kTextures), std::end(kTextures)));
        // The first message gets one line and the other fifteen get two.
        std::vector<int> lines(16, 2);
        lines[0] = 1;
        writeMessages("intro/movie.txt", lines);
        SetFramework(&framework);
        SetPadService(&pads);
        dsound8::UseManualOutput(true);
        movies.Init();
        SetMovieControl(&movies);
        for (int i = 0; i < AnimGalleryScreen::kMovieCount; ++i)
        {
            // The fakes are added in entry order, so fakes[i] is the movie of entry i. The name is
            // put in upper case before ".AVI" is added; the cast to unsigned char is needed
            // because toupper is undefined for negative char values.
            std::string file = AnimGalleryScreen::MovieName(i);
            for (char& c : file)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            fakes.push_back(dshow::AddFakeMovie(file + ".AVI"));
        }
    }
    void TearDown() override
    {
        // The control is withdrawn before it is released, so nothing can reach it half closed. The
        // pads and the framework are unset too, because they are members that die with the
        // fixture.
        SetMovieControl(nullptr);
        movies.Release();
        dshow::ClearFakeMovies();
        dsound8::UseManualOutput(false);
        SetPadService(nullptr);
        SetFramework(nullptr);
        OverlayScreenTest::TearDown();
    }

    RwTexture* texture(const char* name) { return RwTexDictionaryFindTexture(dictionary, name); }

    // The entries Down visits from 0 to the end, for a player type.
    std::vector<int> walk(RwInt32 type)
    {
        // The type is in place before Init, so the screen opens for that character.
        stage.player.type = type;
        AnimGalleryScreen gallery;
        gallery.Init();
        std::vector<int> seen{gallery.GetMovie()};
        // Twenty presses are more than the longest list needs (sixteen entries, fifteen steps). A
        // press that leaves the entry unchanged adds nothing, so the surplus ones must stay on the
        // last entry; a list that wrapped would show up as extra entries.
        for (int i = 0; i < 20; ++i)
        {
            press(gallery, &HostDouble::down);
            if (gallery.GetMovie() != seen.back()) seen.push_back(gallery.GetMovie());
        }
        // Starts from the last entry and climbs the same way. For type 123 this gathers 15, 14, 12
        // and so on to 0, which reversed must equal the way down.
        std::vector<int> back{seen.back()};
        for (int i = 0; i < 20; ++i)
        {
            press(gallery, &HostDouble::up);
            if (gallery.GetMovie() != back.back()) back.push_back(gallery.GetMovie());
        }
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, seen) << "up retraces down";
        gallery.Release();
        return seen;
    }

    Framework framework;
    PadsDouble pads;
    MovieControl movies;
    std::vector<std::shared_ptr<dshow::FakeMovie>> fakes;
};

// Both ends are included: range(0, 14) has fifteen values. It is empty when from is greater than
// to.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

TEST_F(AnimGallery, EachCharacterIsOfferedItsOwnList)
{
    // Entry 13 is left out, so one press of Down must go from 12 straight to 14.
    std::vector<int> second = range(0, 12);
    second.push_back(14);
    second.push_back(15);
    const struct
    {
        RwInt32 type;
        std::vector<int> entries;
    } cases[] = {{122, range(0, 14)}, {123, second}, {0, range(0, 15)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(walk(c.type), c.entries);
    }
}

TEST_F(AnimGallery, LockedEntriesAreGreyAndBoughtOnesLoseTheirPrice)
{
    record.movieFlags[1] = 1;
    record.movieFlags[2] = 2;
    AnimGalleryScreen gallery;
    gallery.Init();
    EXPECT_EQ(gallery.GetThumbnail().GetTexture(), texture("AniImgG"));
    // The u and v are texels in the atlas, divided by its size below. Entry 1 can be bought:
    // coloured, with the coin. Entry 2 is bought: coloured, with neither mark. Entries 3 and 12
    // are locked: grey, with both.
    const struct
    {
        int entry;
        const char* atlas;
        float u, v;
        bool coin, lock;
    } cases[] = {{1, "AniImg", 245, 0, true, false},
                 {2, "AniImg", 0, 86, false, false},
                 {3, "AniImgG", 245, 86, true, true},
                 {12, "AniImgG2", 0, 0, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry);
        // Only Down is pressed, so the cases must stand in ascending order of entry.
        while (gallery.GetMovie() < c.entry)
            press(gallery, &HostDouble::down);
        EXPECT_EQ(gallery.GetThumbnail().GetTexture(), texture(c.atlas));
        // Entries from 12 on use a second sheet that is only 256 high, and entry 12 starts again
        // at its corner. Entry 2 on the first sheet gives v = 86 / 512, about 0.168.
        const float height = c.entry < 12 ? 512.0f : 256.0f;
        EXPECT_FLOAT_EQ(gallery.GetThumbnail().GetVertices()[0].u, c.u / 512.0f);
        EXPECT_FLOAT_EQ(gallery.GetThumbnail().GetVertices()[0].v, c.v / height);
        EXPECT_EQ(gallery.GetPriceNumber().GetValue(), GetMoviePrice(c.entry));
        // The coin (21 x 32 at 400, 239) and the lock (86 x 92 at 335, 277).
        rec().draws.clear();
        gallery.Render();
        // Each piece is recognised by the position of its first corner, wherever it comes in the
        // drawing order.
        bool coin = false, lock = false;
        for (const RecordedDraw& d : rec().draws)
        {
            coin = coin || (d.vertices[0].x == 400.0f && d.vertices[0].y == 239.0f);
            lock = lock || (d.vertices[0].x == 335.0f && d.vertices[0].y == 277.0f);
        }
        EXPECT_EQ(coin, c.coin);
        EXPECT_EQ(lock, c.lock);
    }
    gallery.Release();
}

TEST_F(AnimGallery, BuyingAnUnlockedEntryPlaysItsMovieAMomentLater)
{
    record.movieFlags[1] = 1;
    record.money = 150;
    options.bgmLevel = 3;
    AnimGalleryScreen gallery;
    gallery.Init();
    press(gallery, &HostDouble::down);
    // Drops the sound of the Down press, so that only the purchase is compared below.
    sound.played.clear();
    press(gallery, &HostDouble::decide);
    EXPECT_TRUE(gallery.GetDialog().open);
    EXPECT_EQ(gallery.GetDialog().choice, 0);
    // The dialog opens on choice 0, which does not buy; Left has to move off it before decide.
    press(gallery, &HostDouble::left);
    press(gallery, &HostDouble::decide);
    // The entry costs 100, so 150 leaves 50.
    EXPECT_EQ(record.money, 50);
    EXPECT_EQ(record.movieFlags[1], 2);
    EXPECT_EQ(sound.played, (std::vector<std::int32_t>{10002, 10007, 10023}));
    EXPECT_EQ(gallery.GetMoneyNumber().GetValue(), 50);
    EXPECT_EQ(gallery.GetThumbnail().GetTexture(), texture("AniImg"));
    EXPECT_TRUE(gallery.IsPlayPending());

    // 0.7 s later the movie starts, with the vibration stopped and decide
    // marked held.
    for (int i = 0; i < 6; ++i)
        gallery.Update(0.1f);
    EXPECT_EQ(fakes[1]->runs, 0);
    // Six steps made 0.6 s. Two more make 0.8 s, well past the delay, so the rounding of 0.1f
    // cannot decide whether the movie has started.
    gallery.Update(0.1f);
    gallery.Update(0.1f);
    EXPECT_EQ(fakes[1]->runs, 1);
    EXPECT_TRUE(gallery.IsPlaying());
    EXPECT_EQ(pads.stops, 1);
    EXPECT_EQ(overlay.forced, std::vector<std::int16_t>{3});
    fakes[1]->Complete();
    movies.Update();
    gallery.Update(0.016f);
    EXPECT_FALSE(gallery.IsPlaying());
    gallery.Release();
}

TEST_F(AnimGallery, EveryBoughtEntryPlaysItsMovieAndReturnsToTheList)
{
    // Type 0 is offered every entry, so the list position, the entry and the index in fakes are
    // the same number.
    stage.player.type = 0;
    for (std::uint8_t& flag : record.movieFlags)
        flag = 2;
    AnimGalleryScreen gallery;
    gallery.Init();
    for (int i = 0; i < AnimGalleryScreen::kMovieCount; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(gallery.GetMovie(), i);
        press(gallery, &HostDouble::decide);
        // Already bought, so decide leads to the movie without a dialog. The wait is capped at ten
        // steps, so a movie that never starts fails the checks instead of hanging the test.
        for (int f = 0; f < 10 && !gallery.IsPlaying(); ++f)
            gallery.Update(0.1f);
        EXPECT_EQ(fakes[i]->runs, 1);
        EXPECT_TRUE(gallery.IsPlaying());
        // A second decide while it plays is refused.
        sound.played.clear();
        press(gallery, &HostDouble::decide);
        EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
        fakes[i]->Complete();
        movies.Update();
        gallery.Update(0.016f);
        EXPECT_FALSE(gallery.IsPlaying());
        press(gallery, &HostDouble::down);
    }
    // Cancel closes the gallery and the sub-state.
    press(gallery, &HostDouble::cancel);
    EXPECT_EQ(overlay.shownNow, std::vector<std::int32_t>{-1});
    EXPECT_EQ(switcher.requestedSubStateId, kNoState);
    gallery.Release();
}

TEST_F(AnimGallery, RefusalsAndTheDialogsCancel)
{
    record.movieFlags[0] = 1; // "opening", free
    record.movieFlags[5] = 1; // 150
    // Less than the 150 of entry 5, so that entry is unlocked but cannot be paid for.
    record.money = 100;
    AnimGalleryScreen gallery;
    gallery.Init();
    // Too dear: refused, no dialog.
    for (int i = 0; i < 5; ++i)
        press(gallery, &HostDouble::down);
    sound.played.clear();
    press(gallery, &HostDouble::decide);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    EXPECT_FALSE(gallery.GetDialog().open);
    // Locked: refused.
    press(gallery, &HostDouble::down);
    sound.played.clear();
    press(gallery, &HostDouble::decide);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    // Back to the free entry: the dialog opens; cancel closes only it.
    for (int i = 0; i < 6; ++i)
        press(gallery, &HostDouble::up);
    press(gallery, &HostDouble::decide);
    ASSERT_TRUE(gallery.GetDialog().open);
    press(gallery, &HostDouble::up); // the list does not move under the dialog
    EXPECT_EQ(gallery.GetMovie(), 0);
    press(gallery, &HostDouble::cancel);
    EXPECT_FALSE(gallery.GetDialog().open);
    EXPECT_TRUE(overlay.shownNow.empty());
    // Buying it costs nothing.
    press(gallery, &HostDouble::decide);
    press(gallery, &HostDouble::left);
    press(gallery, &HostDouble::decide);
    EXPECT_EQ(record.money, 100);
    EXPECT_EQ(record.movieFlags[0], 2);
    // The pressed panel shows while decide is held.
    rec().draws.clear();
    // The screen asks for the held state while it draws, so the flag is set around Render alone.
    overlay.decideDown = true;
    gallery.Render();
    overlay.decideDown = false;
    bool pressed = false;
    for (const RecordedDraw& d : rec().draws)
        pressed = pressed || (d.vertices[0].x == 237.0f && d.vertices[0].y == 279.0f);
    EXPECT_TRUE(pressed);
    gallery.Release();
}
} // namespace
}  // namespace animgalleryscreen_test
