// The movie player: one filter graph that plays one movie file in the game
// window, polled once a frame for its completion.
#pragma once

#include "platform/dshow/dshow.h"
#include "platform/win32/wintypes.h"

#include <cstdint>

// Hundredths of a decibel for a volume of 0.0 to 1.0: 1000 x log2(v) cut
// toward zero, within -10000 to 0; -10000 for 0 or less.
LONG MovieVolumeToHundredthsDb(float volume);

class CSMoviePlayer
{
public:
    CSMoviePlayer() = default;
    ~CSMoviePlayer();
    CSMoviePlayer(const CSMoviePlayer&) = delete;
    CSMoviePlayer& operator=(const CSMoviePlayer&) = delete;

    // Remembers the window and the value; frees any graph; not opened.
    void Init(HWND window, std::intptr_t value);
    HRESULT CreateGraph();
    void FreeGraph();
    // Builds the graph for the file and shows its video window over the
    // window's client area; opened = 1 on success.
    HRESULT Open(const char* path);
    HRESULT Play();
    HRESULT Pause();
    // Stops, rewinds and hides the video window.
    HRESULT Stop();
    // Frees the graph and makes it again.
    HRESULT Reset();
    void Release();
    void Close();
    // 1 while the opened movie has not completed; takes one event per call.
    int IsRunning();
    HRESULT SetVolume(float volume);

    // Errors are traced here and discarded.
    static void Trace(const char* format, ...);

    HWND window = nullptr;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IMediaPosition* position = nullptr;
    IVideoWindow* videoWindow = nullptr;
    std::intptr_t value = 0; // given at set-up, not used
    std::uint8_t opened = 0;
};
