// The one owner of movie playback behind a global pointer: plays a movie by
// name full screen, skips it on a newly pressed confirm, start or select
// button, stops it a moment after the window is active again, and queues the
// movie's stage event whenever it ends or cannot start.
#pragma once

#include "src/common/gameglobals.h"
#include "src/framework/CSMoviePlayer.h"

#include <cstddef>
#include <cstdint>

struct RwIm2DVertex;

// Where a movie is shown, in 640x480 screen pixels.
struct MovieRect
{
    float x;
    float y;
    float width;
    float height;
};

// Movie names are plain file names of at most this many characters.
constexpr std::size_t kMaxMovieName = 64;

// Builds "<folder>VDO_PC\<name>.AVI" into out. False, leaving no path, when
// the name is not a plain file name (empty, too long, "." or "..", a
// separator, a drive colon, a wildcard or a control character) or the path
// does not fit.
bool BuildMoviePath(const char* folder, const char* name, char* out, std::size_t outSize);

class MovieControl : public MovieService
{
public:
    MovieControl() = default;
    ~MovieControl() override;
    MovieControl(const MovieControl&) = delete;
    MovieControl& operator=(const MovieControl&) = delete;

    void Init();
    // 1 when the movie plays. A movie that does not start queues its stage
    // event at once.
    int Play(const char* name, const MovieRect* rect, std::uint8_t skip, std::int32_t stageEvent,
             std::int32_t unused);
    // 1 while the movie plays, 0 when it has ended or none plays.
    int Update();
    // Nothing is drawn: the video window draws itself.
    void Render() override {}
    bool IsPlaying() override { return playing != 0; }
    int Stop();
    void RequestStop() override;
    // Levels 0 to 4, only while playing.
    void SetVolumeLevel(int level);
    void CreatePlayer();
    void Release();

    // The letterbox: four opaque black quads around the movie rectangle,
    // drawn untextured. Nothing calls them.
    void BuildLetterbox();
    void DrawLetterbox();
    void FreeLetterbox();

    CSMoviePlayer* player = nullptr;
    RwIm2DVertex* letterbox = nullptr; // 16 vertices while built
    MovieRect rect = {0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t stopRequest = 0;
    std::uint8_t skip = 0;
    std::int32_t stageEvent = 0;
    std::int32_t playing = 0;
    float stopDelay = 0.0f;
};

MovieControl* GetMovieControl();
void SetMovieControl(MovieControl* movies);
