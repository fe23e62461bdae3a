/*
 * Plays movies through the platform's DirectShow layer and reads them straight through its AVI
 * reader, checking pictures, sound, events and refusals. The Graph fixture ties a filter graph to
 * a clock that moves only when a test adds to it and to a sound device that a test mixes by hand,
 * so each step fixes both how much time passes and how much sound is drawn. Events are then polled
 * from the graph, while pictures and counters come from its info record. The reader tests need
 * neither clock nor graph: they feed bytes from memory, either built by hand here or taken from a
 * generated movie and altered.
 */
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshowdiag.h"
#include "platform/dshow/dshowreader.h"
#include "platform/dsound8/dsound8diag.h"
#include "platform/win32/winuser.h"
#include "tests/support/avimaker.h"
#include "tests/support/chunkbytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
// Milliseconds, shared by the whole program and not set back between tests, so a test must measure
// from a value it saved and not from 1000.
DWORD fakeNow = 1000;
DWORD FakeClock()
{
    return fakeNow;
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// Turns each byte into one UTF-16 unit without decoding, which is right only for ASCII text. The
// temporary paths and movie names passed here must stay within that.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// QueryInterface adds a reference, so the caller must release the result. T and iid must name the
// same interface, because the cast from void* cannot check it.
template <typename T>
T* Query(IUnknown* object, REFIID iid)
{
    void* p = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &p), S_OK);
    return static_cast<T*>(p);
}

// Gives the largest difference in the three low colour bytes and ignores the top one. For
// 0xff102030 and 0x00122830 the differences are 0, 8 and 2, so the result is 8.
int ChannelDistance(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return worst;
}

// A graph with its interfaces, a manual sound device and a fake clock.
class Graph : public ::testing::Test
{
protected:
    // The sound device is created while manual output is on, and the device and the clock are
    // handed over before the graph exists, so the graph meets both from its start.
    void SetUp() override
    {
        dsound8::UseManualOutput(true);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
        dshow::SetAudioDevice(device);
        dshow::SetTimeSource(FakeClock);
        // The process id and the test's name keep test processes running at the same time from
        // writing into each other's directory.
        dir = std::filesystem::temp_directory_path() /
              ("pomel_dshow_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&builder)),
                  S_OK);
        // These five queries each add a reference to the graph that builder already holds, so all
        // six pointers have to be released before it can go away.
        control = Query<IMediaControl>(builder, IID_IMediaControl);
        events = Query<IMediaEvent>(builder, IID_IMediaEvent);
        position = Query<IMediaPosition>(builder, IID_IMediaPosition);
        video = Query<IVideoWindow>(builder, IID_IVideoWindow);
        audio = Query<IBasicAudio>(builder, IID_IBasicAudio);
    }
    // GoogleTest runs this even when an assertion stopped SetUp halfway, hence the null checks.
    // The graph goes first, then the sound device is withdrawn and released, and manual output
    // ends only after that.
    void TearDown() override
    {
        for (IUnknown* i : std::initializer_list<IUnknown*>{audio, video, position, events, control,
                                                          builder})
            if (i != nullptr) i->Release();
        // A reference that a test forgot to release, on this graph or on one it made itself, shows
        // up here as a graph still alive.
        EXPECT_EQ(dshow::LiveGraphs(), 0);
        dshow::SetAudioDevice(nullptr);
        if (device != nullptr) device->Release();
        dshow::SetTimeSource(nullptr);
        dshow::ClearFakeMovies();
        dsound8::UseManualOutput(false);
        std::filesystem::remove_all(dir);
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    HRESULT Render(const std::string& path) { return builder->RenderFile(Wide(path).c_str(), nullptr); }

    // One frame of the game: 33 ms of sound mixed, one event poll.
    long Step(std::vector<std::int16_t>* mixed = nullptr)
    {
        // The order matters: time moves first, then the sound for that time is mixed, and only
        // then is the event queue asked. At 44100 Hz, 33 ms are 1455.3 sample frames, hence 1455,
        // with two samples each for stereo.
        fakeNow += 33;
        std::vector<std::int16_t> out(1455 * 2);
        dsound8::Render(device, out.data(), 1455);
        if (mixed != nullptr) mixed->insert(mixed->end(), out.begin(), out.end());
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The zero timeout makes the poll return at once. At most one event is taken per step, and
        // 0 means there was none, so several queued events need several steps.
        if (events->GetEvent(&code, &p1, &p2, 0) != S_OK) return 0;
        EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);
        return code;
    }

    // The record is fetched anew at each call, so a test that follows the playback has to call
    // this again after every step.
    dshow::GraphInfo Info()
    {
        dshow::GraphInfo info;
        EXPECT_TRUE(dshow::GetGraphInfo(builder, info));
        return info;
    }

    // The device and the six interface pointers below are owned by the fixture. They stay null
    // until SetUp fills them, and TearDown relies on that.
    IDirectSound8* device = nullptr;
    std::filesystem::path dir;
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IMediaPosition* position = nullptr;
    IVideoWindow* video = nullptr;
    IBasicAudio* audio = nullptr;
};

TEST_F(Graph, PlaysAnAviHeadlessToItsEndShowingItsFramesAndSound)
{
    // The last argument 0 leaves a driver already chosen in the environment in place, and the
    // dummy one is used only when none is set.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    WNDCLASSA cls{};
    cls.lpfnWndProc = PlainProc;
    cls.lpszClassName = "PomelMovieWindow";
    RegisterClassA(&cls);
    HWND window = CreateWindowExA(0, "PomelMovieWindow", "movie", WS_POPUP | WS_VISIBLE, 0, 0, 64,
                                  48, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    TestAvi avi; // 6 frames at 10 per second, 44100 Hz stereo sound
    std::string error;
    ASSERT_TRUE(WriteTestAvi(Path("movie.avi"), avi, &error)) << error;
    ASSERT_EQ(Render(Path("movie.avi")), S_OK);
    // A graph takes one file only; a second render is refused even for the same path, and the
    // first movie stays usable.
    EXPECT_EQ(Render(Path("movie.avi")), VFW_E_WRONG_STATE);
    ASSERT_TRUE(Info().hasVideo);
    ASSERT_TRUE(Info().hasAudio);
    ASSERT_EQ(video->put_Owner(reinterpret_cast<OAHWND>(window)), S_OK);
    ASSERT_EQ(video->SetWindowPosition(0, 0, 64, 48), S_OK);

    const DWORD start = fakeNow;
    ASSERT_EQ(control->Run(), S_OK);
    std::vector<std::int16_t> mixed;
    // Marks which source frames were on show. A frame lasts 100 ms and a step 33 ms, so each one
    // should be met in about three steps, and a skipped one stays false.
    std::vector<bool> seen(avi.frames, false);
    int completions = 0;
    DWORD completedAt = 0;
    // The 40 steps cover 1320 ms, more than twice the movie's 600 ms, which leaves room for a
    // wrong second completion to appear.
    for (int step = 0; step < 40; ++step)
    {
        const long code = Step(&mixed);
        // The increment runs for every completion, but the time is kept for the first one only.
        if (code == EC_COMPLETE && completions++ == 0) completedAt = fakeNow - start;
        EXPECT_TRUE(code == 0 || code == EC_COMPLETE) << code;
        const dshow::GraphInfo info = Info();
        if (info.lastFrame == nullptr || completions > 0) continue;
        // The picture on show is the source frame of this moment.
        const int index = static_cast<int>((fakeNow - start) / 100);
        // After 18 steps the time is 594 ms and the index 5, the last frame. Step 19 reaches 627
        // ms, where the index would be 6, so completion must have come by then to skip this check.
        ASSERT_LT(index, avi.frames);
        seen[index] = true;
        ASSERT_EQ(info.lastFrame->width, 64);
        // Row 24, columns 16 and 48 are one point in each half of the 64-pixel-wide picture, as
        // the two halves have their own colours. Each channel may be off by up to 8.
        EXPECT_LE(ChannelDistance(info.lastFrame->pixels[24 * 64 + 16], TestAviColour(index, 0)), 8);
        EXPECT_LE(ChannelDistance(info.lastFrame->pixels[24 * 64 + 48], TestAviColour(index, 1)), 8);
        if (index == 3)
        {
            // And the window shows it.
            std::vector<std::uint32_t> shown;
            int w = 0, h = 0;
            ASSERT_TRUE(win32::readWindowPixels(window, shown, w, h));
            EXPECT_LE(ChannelDistance(shown[10 * w + 8], TestAviColour(3, 0)), 8);
            EXPECT_LE(ChannelDistance(shown[40 * w + 60], TestAviColour(3, 1)), 8);
        }
    }
    for (int i = 0; i < avi.frames; ++i)
        EXPECT_TRUE(seen[i]) << "frame " << i;
    EXPECT_EQ(completions, 1);
    // Six frames of 100 ms end at 600 ms, and the first step past that is 19 × 33 = 627 ms, so the
    // event may be neither early nor several steps late.
    EXPECT_GE(completedAt, 600u);
    EXPECT_LE(completedAt, 700u);
    EXPECT_GE(Info().framesPresented, 6u);

    // The sound came through the mixer as it was recorded.
    const std::vector<std::int16_t> source = TestAviSound(avi);
    // The 40 steps collected 40 × 1455 × 2 = 116400 samples. This check has to come first, because
    // the loop below indexes mixed by the length of the source.
    ASSERT_GE(mixed.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        ASSERT_NEAR(mixed[i], source[i], 1) << "sample " << i;
    // After its end nothing more is heard.
    for (std::size_t i = source.size(); i < mixed.size(); ++i)
        ASSERT_EQ(mixed[i], 0) << "sample " << i;

    // Rewound, it plays again and completes once more.
    ASSERT_EQ(control->Stop(), S_OK);
    // The position is set back while the graph is stopped, before the second Run.
    ASSERT_EQ(position->put_CurrentPosition(0), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    // Counts completions over 30 steps, or 990 ms, which is again longer than the movie, so both a
    // missing and a repeated event would show.
    int again = 0;
    for (int step = 0; step < 30; ++step)
        again += Step() == EC_COMPLETE;
    EXPECT_EQ(again, 1);
    DestroyWindow(window);
}

TEST_F(Graph, VolumeReachesTheSoundBufferWithinItsRange)
{
    TestAvi avi;
    avi.videoCodec = nullptr;
    avi.frames = 2;
    ASSERT_TRUE(WriteTestAvi(Path("sound.avi"), avi));
    ASSERT_EQ(Render(Path("sound.avi")), S_OK);
    IDirectSoundBuffer* buffer = Info().soundBuffer;
    ASSERT_NE(buffer, nullptr);
    // Volumes are hundredths of a decibel from -10000 to 0. The list has both ends and some values
    // between them, and each must arrive at the sound buffer unchanged.
    for (long v : {-10000L, -1736L, -736L, -321L, 0L})
    {
        ASSERT_EQ(audio->put_Volume(v), S_OK);
        // Starts at 1, which is outside the valid range, so a call that succeeds without writing
        // its result cannot pass by chance.
        LONG got = 1;
        ASSERT_EQ(buffer->GetVolume(&got), DS_OK);
        EXPECT_EQ(got, v);
    }
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(audio->put_Volume(-10001), E_INVALIDARG);
    long volume = 1;
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    // The last accepted value was 0, so the two refused calls above must not have changed the
    // stored volume.
    EXPECT_EQ(volume, 0);
}

TEST_F(Graph, MissingAndUnreadableFilesAreRefused)
{
    EXPECT_EQ(Render(Path("none.avi")), HRESULT_FILE_NOT_FOUND);
    std::ofstream(Path("junk.avi"), std::ios::binary) << "RIFF\x10\0\0\0AVI LIST junk that is not a movie";
    EXPECT_EQ(Render(Path("junk.avi")), VFW_E_INVALID_FILE_FORMAT);
    std::ofstream(Path("empty.avi"), std::ios::binary);
    EXPECT_EQ(Render(Path("empty.avi")), VFW_E_INVALID_FILE_FORMAT);
    // Nothing rendered: nothing runs.
    EXPECT_EQ(control->Run(), VFW_E_WRONG_STATE);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // With a zero timeout and nothing queued the answer is E_ABORT, so the refused Run has left no
    // event behind.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // A name with a character outside ASCII must give the ordinary answer for a file that does not
    // exist, not some conversion error.
    const char16_t wide[] = {u'a', 0x263a, u'.', u'a', u'v', u'i', 0};
    EXPECT_EQ(builder->RenderFile(wide, nullptr), HRESULT_FILE_NOT_FOUND);
    EXPECT_EQ(builder->RenderFile(nullptr, nullptr), E_POINTER);
}

TEST_F(Graph, TruncatedAndDamagedMoviesEndWithOneEvent)
{
    TestAvi avi;
    avi.frames = 12;
    ASSERT_TRUE(WriteTestAvi(Path("whole.avi"), avi));
    const std::string bytes = ReadWholeFile(Path("whole.avi"));
    ASSERT_GT(bytes.size(), 2000u);
    struct Case
    {
        const char* name;
        std::string data;
    };
    std::string damaged = bytes;
    // Flipping bits with a nonzero mask changes every byte it touches. The first 600 bytes stay
    // whole and after them every seventh byte is damaged.
    for (std::size_t i = 600; i < damaged.size(); i += 7)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
    const Case cases[] = {{"cut.avi", bytes.substr(0, bytes.size() / 2)},
                          {"damaged.avi", damaged}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(Path(c.name), std::ios::binary) << c.data;
        IGraphBuilder* g = nullptr;
        // Each case gets a graph of its own, since a graph accepts a single file. The fixture's
        // graph stays unrendered throughout.
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&g)),
                  S_OK);
        const HRESULT hr = g->RenderFile(Wide(Path(c.name)).c_str(), nullptr);
        // The cut file keeps its headers: it opens and plays what is there.
        if (std::string(c.name) == "cut.avi")
        {
            EXPECT_EQ(hr, S_OK);
        }
        if (SUCCEEDED(hr))
        {
            auto* ctl = Query<IMediaControl>(g, IID_IMediaControl);
            auto* ev = Query<IMediaEvent>(g, IID_IMediaEvent);
            ASSERT_EQ(ctl->Run(), S_OK);
            int ends = 0;
            // Step polls the fixture's graph, so its work is repeated here for g. The 100 steps
            // make 3300 ms, well beyond the 1200 ms that 12 frames last at 10 per second.
            for (int step = 0; step < 100; ++step)
            {
                fakeNow += 33;
                dsound8::Render(device, nullptr, 1455);
                long code = 0;
                LONG_PTR p1 = 0, p2 = 0;
                if (ev->GetEvent(&code, &p1, &p2, 0) == S_OK)
                {
                    // Damage may end playback normally or with an error. Either is accepted, but
                    // the count below demands exactly one such event, so a player waiting for the
                    // end neither hangs nor sees it twice.
                    EXPECT_TRUE(code == EC_COMPLETE || code == EC_ERRORABORT) << code;
                    ++ends;
                }
            }
            EXPECT_EQ(ends, 1);
            ctl->Release();
            ev->Release();
        }
        else
        {
            EXPECT_EQ(hr, VFW_E_INVALID_FILE_FORMAT);
        }
        g->Release();
    }
}

TEST_F(Graph, FakeMovieCompletesOnDemandAndKeepsWhatTheGraphWasTold)
{
    auto fake = dshow::AddFakeMovie("OPENING.AVI");
    // The fake is found by file name alone, whatever the directory and the letter case, so no such
    // file has to exist on disk.
    ASSERT_EQ(Render("C:\\nowhere\\VDO_PC\\opening.avi"), S_OK);
    EXPECT_EQ(fake->renders, 1);
    EXPECT_EQ(fake->liveGraphs, 1);
    ASSERT_EQ(video->put_Visible(OAFALSE), S_OK);
    ASSERT_EQ(audio->put_Volume(-321), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    // Five steps pass without an event: the end comes when Complete is called.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Step(), 0);
    fake->Complete();
    EXPECT_EQ(Step(), EC_COMPLETE);
    // The event was consumed by the step before, so it must not be delivered again.
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(fake->completionsPosted, 1);
    EXPECT_EQ(fake->volume, -321);
    EXPECT_EQ(fake->visible, OAFALSE);
    EXPECT_EQ(fake->runs, 1);
    // OAFALSE is 0 and OATRUE is -1, and any other number is refused.
    EXPECT_EQ(video->put_Visible(5), E_INVALIDARG);

    // A run the test refuses.
    dshow::AddFakeMovie("bad.avi")->failRun = true;
    IGraphBuilder* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    // Rendering still succeeds for this fake; failRun takes effect only at Run. The differing
    // letter case again checks the name lookup.
    ASSERT_EQ(other->RenderFile(u"BAD.AVI", nullptr), S_OK);
    auto* otherControl = Query<IMediaControl>(other, IID_IMediaControl);
    EXPECT_EQ(otherControl->Run(), E_FAIL);
    otherControl->Release();
    other->Release();
}

TEST(GraphCreation, OnlyTheFilterGraphInProcessWithoutOuterObject)
{
    // Starts non-null so that the null check below proves that the failed call cleared the result
    // itself.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(IID_IGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // The class is right here, but the context has no in-process bit, and the answer is the same
    // as for an unknown class.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 0x4, IID_IGraphBuilder, &object),
              REGDB_E_CLASSNOTREG);
    // The outer pointer is not a real object, just a non-null address, so the call must refuse it
    // without calling through it.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, reinterpret_cast<IUnknown*>(&object),
                               CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object),
              CLASS_E_NOAGGREGATION);
    // Every interface of the graph answers for the same object.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaEvent,
                               &object),
              S_OK);
    auto* events = static_cast<IMediaEvent*>(object);
    void* window = nullptr;
    ASSERT_EQ(events->QueryInterface(IID_IVideoWindow, &window), S_OK);
    dshow::GraphInfo info;
    // The graph is recognised from its video window pointer although it was created through the
    // event interface. It exists but has rendered nothing yet.
    EXPECT_TRUE(dshow::GetGraphInfo(static_cast<IVideoWindow*>(window), info));
    EXPECT_FALSE(info.rendered);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(events->QueryInterface(GUID_NULL, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Creation and the successful query gave one reference each. Both have to be returned before
    // the count of live graphs is zero.
    static_cast<IVideoWindow*>(window)->Release();
    events->Release();
    EXPECT_EQ(dshow::LiveGraphs(), 0);
}

// An uncompressed AVI written from the container's description: a RIFF
// "AVI " form with the main header, one video stream of 24-bit bottom-up
// rows (4 x 2 pixels, 10 frames per second), two frames and the index.
using Bytes = std::vector<std::uint8_t>;
// Appends the low byte first, as RIFF requires on any host: 0x12345678 becomes 78 56 34 12.
void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Copies exactly four characters without a terminator, so tag must have at least four, with spaces
// filling short ones as in "AVI ".
void PutTag(Bytes& b, const char* tag)
{
    b.insert(b.end(), tag, tag + 4);
}
// The size field counts the body alone, without the eight header bytes or the padding. A body of 5
// bytes is stored with size 5, then one zero byte to reach an even length, 14 bytes in all.
Bytes Chunk(const char* tag, const Bytes& body)
{
    Bytes b;
    PutTag(b, tag);
    Put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) b.push_back(0);
    return b;
}
// A list is a chunk whose body starts with its type, so the stored size is four more than that of
// the content.
Bytes List(const char* form, const char* type, const Bytes& body)
{
    Bytes inner;
    PutTag(inner, type);
    inner.insert(inner.end(), body.begin(), body.end());
    return Chunk(form, inner);
}

// Takes the pixels as 0xAARRGGBB with the top row first and drops the alpha. Sizes written into
// the headers are fixed for 4 x 2 pixels and two frames, so a change of shape means changing them
// all.
Bytes HandWrittenAvi(const std::uint32_t pixels[2][8])
{
    Bytes avih;
    Put32(avih, 100000);   // microseconds per frame
    Put32(avih, 240);      // maximum bytes per second
    Put32(avih, 0);        // padding granularity
    Put32(avih, 0x10);     // has an index
    Put32(avih, 2);        // frames
    Put32(avih, 0);        // initial frames
    Put32(avih, 1);        // streams
    Put32(avih, 24);       // suggested buffer size
    Put32(avih, 4);        // width
    Put32(avih, 2);        // height
    for (int i = 0; i < 4; ++i)
        Put32(avih, 0);
    Bytes strh;
    PutTag(strh, "vids");
    PutTag(strh, "DIB ");
    Put32(strh, 0);  // flags
    Put16(strh, 0);  // priority
    Put16(strh, 0);  // language
    Put32(strh, 0);  // initial frames
    Put32(strh, 1);  // scale
    Put32(strh, 10); // rate: 10 / 1 frames per second
    Put32(strh, 0);  // start
    Put32(strh, 2);  // length in frames
    Put32(strh, 24); // suggested buffer size
    Put32(strh, 0xffffffffu); // quality
    Put32(strh, 0);  // sample size
    Put16(strh, 0);
    Put16(strh, 0);
    Put16(strh, 4);
    Put16(strh, 2); // frame rectangle
    Bytes strf;     // the bitmap header
    Put32(strf, 40);
    Put32(strf, 4);
    Put32(strf, 2); // positive: rows bottom-up
    Put16(strf, 1);
    Put16(strf, 24);
    Put32(strf, 0); // uncompressed
    Put32(strf, 24);
    for (int i = 0; i < 4; ++i)
        Put32(strf, 0);
    Bytes strl = Chunk("strh", strh);
    const Bytes f = Chunk("strf", strf);
    strl.insert(strl.end(), f.begin(), f.end());
    Bytes hdrl = Chunk("avih", avih);
    const Bytes l = List("LIST", "strl", strl);
    hdrl.insert(hdrl.end(), l.begin(), l.end());

    Bytes movi;
    Bytes idx1;
    for (int frame = 0; frame < 2; ++frame)
    {
        // A bitmap row must fill a multiple of four bytes. Four pixels of three bytes make 12, so
        // no padding is written; another width could need it. Row 1 goes first because the picture
        // is stored bottom-up.
        Bytes rows;
        for (int y = 1; y >= 0; --y)
            for (int x = 0; x < 4; ++x)
            {
                const std::uint32_t c = pixels[frame][y * 4 + x];
                rows.push_back(static_cast<std::uint8_t>(c));       // blue
                rows.push_back(static_cast<std::uint8_t>(c >> 8));  // green
                rows.push_back(static_cast<std::uint8_t>(c >> 16)); // red
            }
        PutTag(idx1, "00db");
        Put32(idx1, 0x10); // key frame
        // Must be computed before the frame is appended. The first frame is at 4, just after the
        // list type, and the second at 4 + 8 + 24 = 36.
        Put32(idx1, static_cast<std::uint32_t>(4 + movi.size())); // from the "movi" tag
        Put32(idx1, 24);
        const Bytes c = Chunk("00db", rows);
        movi.insert(movi.end(), c.begin(), c.end());
    }
    Bytes body;
    PutTag(body, "AVI ");
    for (const Bytes& part : {List("LIST", "hdrl", hdrl), List("LIST", "movi", movi),
                              Chunk("idx1", idx1)})
        body.insert(body.end(), part.begin(), part.end());
    return Chunk("RIFF", body);
}

TEST(MovieReader, ReadsAHandWrittenUncompressedAviExactly)
{
    // Most colours have three different channels and the rows differ, so swapped channels or a
    // flipped picture would be noticed. The alpha is 0xff because that is what the reader must
    // supply for a file without any.
    const std::uint32_t pixels[2][8] = {
        {0xff102030, 0xff405060, 0xff708090, 0xffa0b0c0, 0xffff0000, 0xff00ff00, 0xff0000ff,
         0xffffffff},
        {0xff000000, 0xff111111, 0xff222222, 0xff333333, 0xff444444, 0xff555555, 0xff666666,
         0xff777777}};
    const Bytes avi = HandWrittenAvi(pixels);
    dshow::MovieReader reader;
    std::string error;
    ASSERT_TRUE(reader.OpenMemory(avi.data(), avi.size(), &error)) << error;
    EXPECT_TRUE(reader.HasVideo());
    EXPECT_FALSE(reader.HasAudio());
    EXPECT_EQ(reader.Width(), 4);
    EXPECT_EQ(reader.Height(), 2);
    EXPECT_DOUBLE_EQ(reader.FrameDuration(), 0.1);
    // The second pass proves that Rewind goes back to the first frame, with times starting at 0
    // again, after the end has been reached.
    for (int pass = 0; pass < 2; ++pass)
    {
        dshow::VideoFrame frame;
        dshow::AudioChunk sound;
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_EQ(reader.Next(frame, sound), dshow::ReadResult::Video);
            EXPECT_NEAR(frame.time, 0.1 * i, 1e-9);
            ASSERT_EQ(frame.pixels.size(), 8u);
            for (int p = 0; p < 8; ++p)
                EXPECT_EQ(frame.pixels[p], pixels[i][p]) << "frame " << i << " pixel " << p;
        }
        EXPECT_EQ(reader.Next(frame, sound), dshow::ReadResult::End);
        EXPECT_FALSE(reader.ReadError());
        ASSERT_TRUE(reader.Rewind());
    }

    // Every cut of the file is read without harm, and pictures larger than
    // the limits are refused.
    for (std::size_t cut = 0; cut < avi.size(); ++cut)
    {
        dshow::MovieReader part;
        // A cut may leave too little to open, and that is a valid outcome. What does open must
        // reach its end.
        if (!part.OpenMemory(avi.data(), cut)) continue;
        dshow::VideoFrame frame;
        dshow::AudioChunk sound;
        int items = 0;
        // The whole file has only two frames, so ten items without an end would mean that the
        // reader is not getting anywhere.
        while (part.Next(frame, sound) != dshow::ReadResult::End)
            ASSERT_LT(++items, 10);
    }
    dshow::ReaderLimits small;
    // One less than the width of the movie, which opened under the default limits above, so this
    // limit alone decides the refusal.
    small.maxWidth = 3;
    dshow::MovieReader limited(small);
    EXPECT_FALSE(limited.OpenMemory(avi.data(), avi.size()));
}
} // namespace

namespace
{
// Found by fuzzing: a stream header claiming pictures one pixel wide while
// the data holds wider ones. The picture converter writes whole blocks of
// pixels, so its output must have room past the end of every row.
TEST(MovieReader, NarrowPicturesAreConvertedWithinTheirBuffer)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pomel_narrow_" + std::to_string(::getpid()) + ".avi"))
                                 .string();
    TestAvi avi;
    avi.width = 16;
    avi.height = 12;
    avi.frames = 3;
    ASSERT_TRUE(WriteTestAvi(path, avi));
    std::string bytes = ReadWholeFile(path);
    std::filesystem::remove(path);
    const std::size_t strf = bytes.find("strf");
    ASSERT_NE(strf, std::string::npos);
    // The width is 12 bytes after the tag's start: four for the tag, four for the chunk size and
    // four for the header's own size field. The two upper bytes are already zero for a width of
    // 16.
    bytes[strf + 12] = 1; // the bitmap header's width, little-endian
    bytes[strf + 13] = 0;
    for (const int width : {1, 3, 5})
    {
        bytes[strf + 12] = static_cast<char>(width);
        dshow::MovieReader reader;
        // Refusing a false width is acceptable; the checks below apply only when the reader
        // accepts it.
        if (!reader.OpenMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            continue;
        dshow::VideoFrame frame;
        dshow::AudioChunk sound;
        int items = 0;
        for (dshow::ReadResult r; (r = reader.Next(frame, sound)) != dshow::ReadResult::End;)
        {
            if (r == dshow::ReadResult::Video)
            {
                // Whatever size the frame reports, its pixels must match it exactly, so any spare
                // room for the converter may not reach the caller.
                ASSERT_EQ(frame.pixels.size(), std::size_t(frame.width) * frame.height);
            }
            ASSERT_LT(++items, 100);
        }
    }
}
} // namespace

namespace
{
// A sound stream's header claiming one sample a second: resampled to the
// output rate, each piece would grow 44100 times. Such sound is left out and
// the pictures still play.
TEST(MovieReader, SoundAtAnAbsurdRateIsLeftOut)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pomel_rate_" + std::to_string(::getpid()) + ".avi"))
                                 .string();
    TestAvi avi;
    avi.frames = 3;
    avi.sampleRate = 8000;
    avi.channels = 1;
    ASSERT_TRUE(WriteTestAvi(path, avi));
    std::string bytes = ReadWholeFile(path);
    std::filesystem::remove(path);
    // The second stream format is the sound's: its rate follows the format
    // tag and the channel count.
    const std::size_t strf = bytes.find("strf", bytes.find("strf") + 4);
    ASSERT_NE(strf, std::string::npos);
    // Twelve bytes skip the tag, the chunk size, the format tag and the channel count. Writing 1,
    // 0, 0, 0 there replaces the rate of 8000 with 1, low byte first.
    for (int i = 0; i < 4; ++i)
        bytes[strf + 12 + i] = i == 0 ? 1 : 0;
    dshow::MovieReader reader;
    // The bad sound must not make the whole movie fail to open.
    ASSERT_TRUE(reader.OpenMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    dshow::VideoFrame frame;
    dshow::AudioChunk sound;
    int pictures = 0, items = 0;
    for (dshow::ReadResult r; (r = reader.Next(frame, sound)) != dshow::ReadResult::End;)
    {
        pictures += r == dshow::ReadResult::Video;
        EXPECT_NE(r, dshow::ReadResult::Audio);
        ASSERT_LT(++items, 100);
    }
    // All three frames still arrive, so leaving out the sound costs no picture.
    EXPECT_EQ(pictures, 3);
}
} // namespace
