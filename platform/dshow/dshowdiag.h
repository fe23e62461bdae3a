// Set-up, test and tool hooks of the media layer: the clock and the sound
// device graphs play with, fake movies that complete on demand, what a graph
// is showing, and reading a movie from memory.
#pragma once

#include "platform/dshow/dshow.h"
#include "platform/dshow/dshowreader.h"
#include "platform/dsound8/dsound.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dshow
{
// Where every graph's clock reads its milliseconds (timeGetTime unless a test
// installs another source; null restores it).
using TimeSource = DWORD (*)();
void SetTimeSource(TimeSource source);

// The sound device movies play their sound through, shared with the game's
// sound library (a reference is taken; null drops it). Without one, a graph
// with sound makes a device of its own.
void SetAudioDevice(IDirectSound8* device);

// Limits of the readers of graphs made from now on.
void SetReaderLimits(const ReaderLimits& limits);

// A movie that stands in for a file of the same name (the last component of
// the name given to RenderFile, in any case) in every folder, decodes
// nothing and plays until the test completes it.
class FakeMovie
{
public:
    // The test's controls.
    bool failRun = false; // Run answers E_FAIL
    // The graph playing it posts EC_COMPLETE at its next poll.
    void Complete() { completeRequested = true; }

    // What the graphs did with it.
    bool completeRequested = false;
    int renders = 0; // graphs that rendered it
    int liveGraphs = 0;
    int runs = 0;
    int pauses = 0;
    int stops = 0;
    int completionsPosted = 0;
    bool running = false;
    long volume = 0;
    long visible = OATRUE;
    HWND owner = nullptr;
    long style = 0;
    long windowState = 0;
    RECT windowPosition = {0, 0, 0, 0};
    REFTIME position = 0.0;
};

std::shared_ptr<FakeMovie> AddFakeMovie(const std::string& fileName);
void ClearFakeMovies();

// What a graph (any of its interfaces) is doing; false for other objects.
struct GraphInfo
{
    bool rendered = false;
    bool running = false;
    bool hasVideo = false;
    bool hasAudio = false;
    int completionsPosted = 0;
    unsigned framesShown = 0; // pictures taken for display
    unsigned framesPresented = 0; // of them, shown in the owner window
    const VideoFrame* lastFrame = nullptr; // the picture on show, null before
    long volume = 0;
    long visible = OATRUE;
    HWND owner = nullptr;
    RECT windowPosition = {0, 0, 0, 0};
    IDirectSoundBuffer* soundBuffer = nullptr; // the graph's own reference
};
bool GetGraphInfo(IUnknown* graph, GraphInfo& info);

// RenderFile for a movie held in memory (kept alive by the caller while the
// graph plays it).
HRESULT RenderMemory(IGraphBuilder* graph, const std::uint8_t* data, std::size_t size);

// Graphs alive in the process.
int LiveGraphs();
} // namespace dshow
