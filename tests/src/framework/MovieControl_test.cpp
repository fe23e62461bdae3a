/*
 * Drives a MovieControl through starting, skipping, stopping and finishing movies, with fake
 * movies and, in the last test, real AVI files. The Movies fixture installs doubles for the
 * framework, the stage events and the pads; a test sets their fields, calls Play and then Update,
 * and reads the outcome from the queued events and the fake movie's counters. Update returns 1
 * while a movie runs and 0 once it has ended. The rule behind many checks is that a Play's event
 * is queued once: at the movie's end, or at once when the movie cannot start.
 */
#include "src/framework/MovieControl.h"

#include "engine/d3d8/rwd3d8im2d.h"
#include "platform/dshow/dshowdiag.h"
#include "platform/win32/winpath.h"
#include "platform/dsound8/dsound8diag.h"
#include "src/common/stageservices.h"
#include "src/framework/framework.h"
#include "tests/support/avimaker.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace moviecontrol_test {

namespace
{
// Time for the movie graphs, in milliseconds, moved on by hand so that playback does not depend on
// the machine's speed. It is not put back between tests, so only differences in it mean anything.
DWORD movieNow = 5000;
DWORD MovieClock()
{
    return movieNow;
}

// Keeps the event numbers in the order they arrive, so a test can check that an event came once
// and also which of two came first.
struct Events : StageEventManagerDouble
{
    std::vector<RwInt32> queued;
    void QueueEvent(RwInt32 caller, RwInt32 number) override
    {
        EXPECT_EQ(caller, 0);
        queued.push_back(number);
    }
};

struct Pads : PadServiceDouble
{
    std::uint32_t edges[kPadWordCount] = {};
    int Poll(PadRecord&) override { return 1; }
    std::uint32_t GetEdge(int word) override
    {
        return word >= 0 && word < kPadWordCount ? edges[word] : 0;
    }
};

class Movies : public ::testing::Test
{
protected:
    // The services are in place before Init, and both fake movies exist before a test calls Play.
    // The frame time of 0.033 s is what the stop delay is counted down in.
    void SetUp() override
    {
        SetFramework(&framework);
        SetStageEventManager(&events);
        SetPadService(&pads);
        framework.frameTime = 0.033f;
        // One test rewrites an entry of this global table, so it is copied here and put back in
        // TearDown; otherwise the changed button would leak into later tests.
        std::memcpy(savedRoles, ButtonRoleTable, sizeof savedRoles);
        movies.Init();
        dsound8::UseManualOutput(true);
        dshow::SetTimeSource(MovieClock);
        logo = dshow::AddFakeMovie("LOGO.AVI");
        opening = dshow::AddFakeMovie("OPENING.AVI");
    }
    void TearDown() override
    {
        // Release comes first, while the services are still installed, and has to give up any
        // graph left by a test that ended in mid-movie; the count of live graphs checks that.
        movies.Release();
        EXPECT_EQ(dshow::LiveGraphs(), 0);
        dshow::ClearFakeMovies();
        dshow::SetTimeSource(nullptr);
        dshow::SetAudioDevice(nullptr);
        dsound8::UseManualOutput(false);
        std::memcpy(ButtonRoleTable, savedRoles, sizeof savedRoles);
        SetPadService(nullptr);
        SetStageEventManager(nullptr);
        SetFramework(nullptr);
    }

    Framework framework;
    Events events;
    Pads pads;
    MovieControl movies;
    std::uint8_t savedRoles[9];
    std::shared_ptr<dshow::FakeMovie> logo;
    std::shared_ptr<dshow::FakeMovie> opening;
};

TEST_F(Movies, AMoviePlaysUntilItCompletesThenQueuesItsEventOnce)
{
    // The arguments used here are the name, the rectangle, the skip value and the stage event. A
    // null rectangle gives a movie 640 wide.
    ASSERT_EQ(movies.Play("LOGO", nullptr, 1, 17, 0), 1);
    EXPECT_TRUE(movies.IsPlaying());
    EXPECT_EQ(movies.rect.width, 640.0f);
    EXPECT_EQ(movies.skip, 1);
    EXPECT_EQ(logo->visible, OATRUE);
    EXPECT_EQ(logo->runs, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(movies.Update(), 1);
    EXPECT_TRUE(events.queued.empty());

    logo->Complete();
    // The first update after completion closes the movie and queues 17; the second shows that a
    // finished movie does not queue it again.
    EXPECT_EQ(movies.Update(), 0);
    EXPECT_EQ(movies.Update(), 0);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{17});
    EXPECT_EQ(logo->completionsPosted, 1);
    EXPECT_FALSE(movies.IsPlaying());
    EXPECT_EQ(movies.player, nullptr); // a new player for every movie
    EXPECT_EQ(logo->liveGraphs, 0);
    EXPECT_EQ(logo->visible, OAFALSE);
    EXPECT_EQ(logo->position, 0.0);
    EXPECT_EQ(framework.resumeFlag, 1u);

    // The next movie runs on a player of its own.
    ASSERT_EQ(movies.Play("opening", nullptr, 0, 0, 0), 1);
    EXPECT_EQ(opening->renders, 1);
}

TEST_F(Movies, ThePlayersPauseHoldsTheGraphAndItsResetMakesAnEmptyOne)
{
    ASSERT_EQ(movies.Play("LOGO", nullptr, 1, 17, 0), 1);
    ASSERT_NE(movies.player, nullptr);
    EXPECT_EQ(movies.player->Pause(), S_OK);
    EXPECT_EQ(logo->pauses, 1);
    EXPECT_FALSE(logo->running);
    EXPECT_EQ(movies.player->Reset(), S_OK);
    EXPECT_EQ(logo->liveGraphs, 0);
    // The fake movie has lost its graph, yet one graph is alive: Reset leaves the player holding a
    // new one with nothing rendered in it. A player that was never given a movie has nothing to
    // pause and answers E_FAIL.
    EXPECT_EQ(dshow::LiveGraphs(), 1);
    CSMoviePlayer idle;
    EXPECT_EQ(idle.Pause(), E_FAIL);
}

TEST_F(Movies, ANewlyPressedConfirmStartOrSelectSkipsTheMovie)
{
    ButtonRoleTable[7] = 3; // confirm on square
    struct Case
    {
        int word;
        bool skips;
    };
    const Case cases[] = {{kPadSquare, true}, {kPadStart, true},     {kPadSelect, true},
                          {kPadCross, false}, {kPadCircle, false},   {kPadLeftStickX, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        events.queued.clear();
        // Each case gets an event number of its own, 40 plus the pad word, so an event left from
        // an earlier case cannot pass for this one.
        ASSERT_EQ(movies.Play("LOGO", nullptr, 0, 40 + c.word, 0), 1);
        for (std::int32_t& w : framework.padCopy.words)
            w = 1;
        pads.edges[c.word] = 1;
        EXPECT_EQ(movies.Update(), c.skips ? 0 : 1);
        pads.edges[c.word] = 0;
        if (c.skips)
        {
            EXPECT_EQ(events.queued, std::vector<RwInt32>{40 + c.word});
            // The three words that can skip are cleared in the framework's pad copy, so the press
            // that ended the movie is not read again as input. Cross cannot skip here, and its 1
            // stays.
            EXPECT_EQ(framework.padCopy.words[kPadSquare], 0);
            EXPECT_EQ(framework.padCopy.words[kPadStart], 0);
            EXPECT_EQ(framework.padCopy.words[kPadSelect], 0);
            EXPECT_EQ(framework.padCopy.words[kPadCross], 1);
        }
        else
        {
            EXPECT_TRUE(events.queued.empty());
            EXPECT_EQ(framework.padCopy.words[kPadStart], 1);
            // The movie is still running after a button that does not skip, and Play refuses while
            // one runs, so it is stopped before the next case.
            movies.Stop();
        }
    }
}

TEST_F(Movies, TheMovieStopsAMomentAfterTheWindowIsActiveAgain)
{
    ASSERT_EQ(movies.Play("LOGO", nullptr, 0, 8, 0), 1);
    // A request while the window is inactive is dropped.
    movies.RequestStop();
    EXPECT_FLOAT_EQ(movies.stopDelay, 0.05f);
    framework.active = 0;
    EXPECT_EQ(movies.Update(), 1);
    EXPECT_EQ(movies.stopRequest, 0);
    EXPECT_EQ(movies.stopDelay, 0.0f);

    // Active again: 0.05 s counts down in frames of 0.033 s, then it stops.
    framework.active = 1;
    movies.RequestStop();
    // The delay goes from 0.05 to 0.017 in the first update and runs out in the second, which
    // still returns 1; the third finds it spent and stops the movie.
    EXPECT_EQ(movies.Update(), 1);
    EXPECT_EQ(movies.Update(), 1);
    EXPECT_TRUE(events.queued.empty());
    EXPECT_EQ(movies.Update(), 0);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{8});
    EXPECT_FALSE(logo->running);
    EXPECT_EQ(logo->liveGraphs, 0);

    // With no movie a request only lasts until the next update.
    movies.RequestStop();
    EXPECT_EQ(movies.stopRequest, 1);
    EXPECT_EQ(movies.stopDelay, 0.0f);
    EXPECT_EQ(movies.Update(), 0);
    EXPECT_EQ(movies.stopRequest, 0);
}

TEST_F(Movies, AMovieThatCannotStartQueuesItsEventAtOnce)
{
    ASSERT_EQ(movies.Play("MISSING", nullptr, 0, 12, 0), 0);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{12});
    // The pending event is back to 0 after the failed start, which is why the following Update has
    // nothing to queue a second time.
    EXPECT_EQ(movies.stageEvent, 0);
    EXPECT_EQ(movies.Update(), 0);
    EXPECT_EQ(events.queued.size(), 1u);

    // Here the movie is found but its graph refuses to run, a later failure than a missing file;
    // the caller still gets its event at once.
    logo->failRun = true;
    ASSERT_EQ(movies.Play("LOGO", nullptr, 0, 13, 0), 0);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{12, 13}));

    // Without a stage nothing is queued and nothing fails.
    SetStageEventManager(nullptr);
    EXPECT_EQ(movies.Play("MISSING", nullptr, 0, 14, 0), 0);
    SetStageEventManager(&events);
    EXPECT_EQ(events.queued.size(), 2u);
}

TEST_F(Movies, PlayWhilePlayingKeepsTheMovieAndStillQueuesTheCallersEvent)
{
    ASSERT_EQ(movies.Play("LOGO", nullptr, 0, 5, 0), 1);
    EXPECT_EQ(movies.Play("OPENING", nullptr, 0, 9, 0), 0);
    // The refused call's event 9 goes out immediately, without replacing event 5 of the running
    // movie, which follows on completion. A caller waiting for its event is therefore not left
    // hanging.
    EXPECT_EQ(events.queued, std::vector<RwInt32>{9});
    EXPECT_EQ(opening->renders, 0);
    EXPECT_EQ(movies.Update(), 1);
    logo->Complete();
    EXPECT_EQ(movies.Update(), 0);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{9, 5}));
}

TEST_F(Movies, OnlyPlainFileNamesAreMoviesAndRefusedOnesActAsMissing)
{
    // One character over the limit. The string has to outlive the loop, because the table below
    // keeps only a pointer into it.
    const std::string longName(kMaxMovieName + 1, 'A');
    const char* refused[] = {"..\\LOGO", "VDO_PC/LOGO", "C:LOGO", "", "..", ".",
                             "LO*GO",    "LO\nGO",      longName.c_str()};
    int event = 100;
    for (const char* name : refused)
    {
        SCOPED_TRACE(name);
        events.queued.clear();
        EXPECT_EQ(movies.Play(name, nullptr, 0, ++event, 0), 0);
        EXPECT_EQ(events.queued, std::vector<RwInt32>{event});
    }
    EXPECT_EQ(movies.Play(nullptr, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(logo->renders, 0);

    char path[MAX_PATH];
    ASSERT_TRUE(BuildMoviePath("C:\\game\\", "demo", path, sizeof path));
    EXPECT_STREQ(path, "C:\\game\\VDO_PC\\demo.AVI");
    // 240 characters of folder, 7 for the movie folder and its separator, 10 of name, 4 of
    // extension and the terminator make 262, over the 260 of MAX_PATH. The result is then an empty
    // string and not a cut path.
    const std::string deep(240, 'd');
    EXPECT_FALSE(BuildMoviePath(deep.c_str(), "LONGERNAME", path, sizeof path));
    EXPECT_STREQ(path, "");
    EXPECT_TRUE(BuildMoviePath("", std::string(kMaxMovieName, 'x').c_str(), path, sizeof path));
}

TEST_F(Movies, VolumeLevelsMapToHundredthsOfADecibelOnlyWhilePlaying)
{
    movies.SetVolumeLevel(2); // nothing plays: no effect
    ASSERT_EQ(movies.Play("LOGO", nullptr, 0, 0, 0), 1);
    EXPECT_EQ(logo->volume, 0);
    // The values fit 1000 times the base-2 logarithm of the volume, cut toward zero: 0.3 gives
    // -1736.97, hence -1736, and halving the volume costs 1000.
    const long expected[5] = {-10000, -1736, -736, -321, 0};
    for (int level = 0; level < 5; ++level)
    {
        movies.SetVolumeLevel(level);
        EXPECT_EQ(logo->volume, expected[level]) << level;
    }
    movies.SetVolumeLevel(1);
    // Levels outside 0 to 4 are ignored and not clamped, so the value of level 1 stays.
    movies.SetVolumeLevel(5);
    movies.SetVolumeLevel(-1);
    EXPECT_EQ(logo->volume, -1736);

    // The ends are clamped: 0.0001 would come out near -13288 and is held at -10000, 7.0 would be
    // positive and is held at 0. Zero and below have no logarithm and give silence.
    const std::pair<float, LONG> table[] = {{-1.0f, -10000}, {0.0f, -10000}, {0.0001f, -10000},
                                            {0.5f, -1000},   {0.3f, -1736},  {0.8f, -321},
                                            {1.0f, 0},       {7.0f, 0}};
    for (const auto& [volume, db] : table)
        EXPECT_EQ(MovieVolumeToHundredthsDb(volume), db) << volume;
}

TEST_F(Movies, LetterboxQuadsSurroundTheMovieRectangle)
{
    // Left 40, top 60, 560 wide and 360 high puts the right edge at 600 and the bottom at 420. The
    // sixteen vertices are four bars of four; the first bar lies above, the last on the right.
    const MovieRect where = {40.0f, 60.0f, 560.0f, 360.0f};
    ASSERT_EQ(movies.Play("LOGO", &where, 0, 0, 0), 1);
    movies.BuildLetterbox();
    ASSERT_NE(movies.letterbox, nullptr);
    // Above: the full width down to the movie's top; right: from its right
    // edge to the screen's.
    EXPECT_EQ(movies.letterbox[3].x, 640.0f);
    EXPECT_EQ(movies.letterbox[3].y, 60.0f);
    EXPECT_EQ(movies.letterbox[12].x, 600.0f);
    EXPECT_EQ(movies.letterbox[15].y, 420.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(movies.letterbox[i].emissiveColor, 0xff000000u);
    movies.DrawLetterbox(); // no engine: draws nothing
    logo->Complete();
    EXPECT_EQ(movies.Update(), 0);
    EXPECT_EQ(movies.letterbox, nullptr);
}

// Real files through the whole road: a whole movie, one cut short and one
// with damaged data all end with their event queued once.
TEST_F(Movies, RealMoviesWholeCutOrDamagedEndWithTheirEventOnce)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("pomel_movies_" + std::to_string(::getpid()));
    // Folder and files are written in lower case but played as WHOLE, CUT and DAMAGED, so the
    // lookup must find them whatever their case.
    std::filesystem::create_directories(dir / "vdo_pc");
    TestAvi avi;
    avi.frames = 9;
    std::string error;
    ASSERT_TRUE(WriteTestAvi((dir / "vdo_pc" / "whole.avi").string(), avi, &error)) << error;
    const std::string bytes = ReadWholeFile((dir / "vdo_pc" / "whole.avi").string());
    std::ofstream((dir / "vdo_pc" / "cut.avi").string(), std::ios::binary)
        << bytes.substr(0, bytes.size() * 2 / 3);
    std::string damaged = bytes;
    // The first 500 bytes stay whole; after them every fifth byte is inverted.
    for (std::size_t i = 500; i < damaged.size(); i += 5)
        damaged[i] = static_cast<char>(~damaged[i]);
    std::ofstream((dir / "vdo_pc" / "damaged.avi").string(), std::ios::binary) << damaged;
    std::snprintf(framework.currentFolder, sizeof framework.currentFolder, "%s/",
                  dir.string().c_str());

    int event = 0;
    for (const char* name : {"WHOLE", "CUT", "DAMAGED"})
    {
        SCOPED_TRACE(name);
        events.queued.clear();
        ++event;
        const int played = movies.Play(name, nullptr, 0, event, 0);
        // The damaged file may fail in Play or start and end early, so its result is left open.
        // Either way its event must be queued once.
        if (std::strcmp(name, "DAMAGED") != 0)
        {
            EXPECT_EQ(played, 1);
        }
        int frames = 0;
        // The clock has to move for the movie to advance. The limit of 200 turns a movie that
        // never ends into a failed check and not a hanging test.
        while (movies.Update() == 1 && frames < 200)
        {
            movieNow += 33;
            ++frames;
        }
        EXPECT_LT(frames, 200);
        if (std::strcmp(name, "WHOLE") == 0)
        {
            EXPECT_GE(frames, 27); // 0.9 s at 33 ms a frame
        }
        EXPECT_EQ(events.queued, std::vector<RwInt32>{event});
        EXPECT_FALSE(movies.IsPlaying());
    }
    std::filesystem::remove_all(dir);
}
} // namespace
}  // namespace moviecontrol_test
