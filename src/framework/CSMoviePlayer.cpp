/*
 * Plays a movie through a DirectShow filter graph whose video window is made a child of the game
 * window. Init supplies that window and comes first, Open builds the graph and loads the file, and
 * Play starts it. IsRunning is then polled and clears the opened flag when the movie ends. The
 * interface pointers are created and freed as one set, and the calls that need them test for null.
 */
#include "src/framework/CSMoviePlayer.h"

#include "platform/win32/winuser.h"

#include <cmath>
#include <cstdarg>
#include <string>

namespace
{
// The window style that keeps a child from drawing over its siblings.
constexpr DWORD kClipSiblings = 0x04000000;

// Takes the pointer by reference so that it is null afterwards, which makes a second call
// harmless.
template <typename T>
void ReleaseInterface(T*& object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}
} // namespace

// 0.5 gives -1000 and 0.25 gives -2000. At 1/1024 the result reaches -10000, and anything quieter
// is held there.
LONG MovieVolumeToHundredthsDb(float volume)
{
    if (volume > 1.0f) volume = 1.0f;
    // Written as a negated test so that a NaN also ends here as silence instead of reaching the
    // logarithm.
    if (!(volume > 0.0f)) return -10000;
    const double db = std::trunc(1000.0 * std::log2(static_cast<double>(volume)));
    if (db > 0.0) return 0;
    if (db < -10000.0) return -10000;
    return static_cast<LONG>(db);
}

void CSMoviePlayer::Trace(const char* format, ...)
{
    (void)format;
}

CSMoviePlayer::~CSMoviePlayer()
{
    FreeGraph();
}

void CSMoviePlayer::Init(HWND owner, std::intptr_t setupValue)
{
    window = owner;
    value = setupValue;
    FreeGraph();
    opened = 0;
}

// Overwrites the interface pointers without releasing them, so FreeGraph must have run before.
// Afterwards either all five are set or all are null.
HRESULT CSMoviePlayer::CreateGraph()
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr,
                                  CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graph));
    if (FAILED(hr))
    {
        graph = nullptr;
        Trace("Could not initial the DirectShow graph!  hr=0x%x", hr);
        return E_FAIL;
    }
    hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (SUCCEEDED(hr))
        hr = graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position));
    if (SUCCEEDED(hr))
        hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    if (SUCCEEDED(hr))
        hr = graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow));
    if (FAILED(hr))
    {
        Trace("Could not initial the DirectShow graph!  hr=0x%x", hr);
        FreeGraph();
    }
    return hr;
}

// Can be called at any time, even with a half-built set. It leaves opened alone; that flag is up
// to the callers.
void CSMoviePlayer::FreeGraph()
{
    ReleaseInterface(videoWindow);
    ReleaseInterface(control);
    ReleaseInterface(position);
    ReleaseInterface(events);
    ReleaseInterface(graph);
}

HRESULT CSMoviePlayer::Open(const char* path)
{
    // A graph left from an earlier movie goes first, so it is never leaked.
    FreeGraph();
    // Cleared before anything can fail, so a failed Open leaves the player not opened.
    opened = 0;
    HRESULT hr = CreateGraph();
    if (FAILED(hr)) return hr;
    std::u16string wide;
    if (path != nullptr)
        for (const char* p = path; *p != '\0'; ++p)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    hr = path != nullptr ? graph->RenderFile(wide.c_str(), nullptr) : E_POINTER;
    if (FAILED(hr))
    {
        Trace("Could not create filter graph!  hr=0x%x", hr);
        FreeGraph();
        return hr;
    }
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    // The owner and the child style come before the position, so that 0, 0 means the corner of the
    // client area and not of the screen.
    videoWindow->put_Owner(reinterpret_cast<OAHWND>(window));
    videoWindow->put_WindowStyle(static_cast<long>(WS_CHILD | kClipSiblings));
    videoWindow->SetWindowPosition(0, 0, client.right - client.left, client.bottom - client.top);
    videoWindow->put_Visible(OATRUE);
    videoWindow->SetWindowForeground(OATRUE);
    videoWindow->put_WindowState(SW_SHOWNORMAL);
    // The results of the window calls are not looked at; success depends on the graph and the file
    // alone. Nothing plays until Play is called.
    opened = 1;
    return S_OK;
}

HRESULT CSMoviePlayer::Play()
{
    if (control == nullptr) return E_FAIL;
    const HRESULT hr = control->Run();
    if (FAILED(hr)) Trace("Could not run the DirectShow graph!  hr=0x%x", hr);
    return hr;
}

HRESULT CSMoviePlayer::Pause()
{
    if (control == nullptr) return E_FAIL;
    const HRESULT hr = control->Pause();
    if (FAILED(hr)) Trace("Could not pause the DirectShow graph!  hr=0x%x", hr);
    return hr;
}

// Rewinding and hiding happen even when the stop itself fails, and the result reports only the
// stop.
HRESULT CSMoviePlayer::Stop()
{
    if (control == nullptr) return E_FAIL;
    const HRESULT hr = control->Stop();
    if (FAILED(hr)) Trace("Could not stop the DirectShow graph!  hr=0x%x", hr);
    if (position != nullptr) position->put_CurrentPosition(0);
    if (videoWindow != nullptr) videoWindow->put_Visible(OAFALSE);
    return hr;
}

// The new graph has no file in it, so a movie must be opened again before there is something to
// play.
HRESULT CSMoviePlayer::Reset()
{
    FreeGraph();
    const HRESULT hr = CreateGraph();
    if (FAILED(hr)) Trace("Could not reset the DirectShow graph!  hr=0x%x", hr);
    return hr;
}

void CSMoviePlayer::Release()
{
    opened = 0;
    // Must come before FreeGraph, as stopping and hiding need the interfaces. Without a graph it
    // just returns an error, which is ignored here.
    Stop();
    FreeGraph();
}

void CSMoviePlayer::Close()
{
    if (opened != 0) Release();
}

// The timeout of 0 makes GetEvent return at once, so the game loop is never held up. An event of
// another kind leaves opened as it is.
int CSMoviePlayer::IsRunning()
{
    if (opened == 0 || events == nullptr) return 0;
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    if (events->GetEvent(&code, &param1, &param2, 0) == S_OK)
    {
        // A graph that gives up on a damaged file ends the movie as well:
        // otherwise the game would wait for it for ever.
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) opened = 0;
        // Must follow each event received, because its parameters can own memory or references.
        events->FreeEventParams(code, param1, param2);
    }
    return opened;
}

HRESULT CSMoviePlayer::SetVolume(float volume)
{
    // The volume belongs to the current graph, so it has to be set again after each Open.
    if (graph == nullptr) return E_FAIL;
    IBasicAudio* audio = nullptr;
    HRESULT hr = graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
    if (FAILED(hr))
    {
        Trace("CSMoviePlayer::SetVolume() Query IBasicAudio failed!  hr=0x%x", hr);
        return hr;
    }
    hr = audio->put_Volume(MovieVolumeToHundredthsDb(volume));
    if (FAILED(hr)) Trace("CSMoviePlayer::SetVolume() put_Volume failed!  hr=0x%x", hr);
    audio->Release();
    return hr;
}
