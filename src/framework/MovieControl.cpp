/*
 * Plays one AVI movie at a time through a player object that is created on demand and deleted when
 * the movie stops. Play builds the path, opens and starts the player and runs a first Update;
 * after that Update has to be called once a frame, because it watches the skip buttons, the
 * delayed stop request and the end of playback. When it ends a movie it goes through Stop, which
 * queues the stage event kept since Play. Release tears the player down without queuing that
 * event.
 */
#include "src/framework/MovieControl.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "platform/dshow/dshowdiag.h"
#include "platform/win32/winpath.h"
#include "src/common/stageservices.h"
#include "src/framework/SoundLibrary.h"
#include "src/framework/framework.h"

#include <cstdio>
#include <cstring>

namespace
{
MovieControl* movieControl = nullptr;

// The stop delay after the window is active again, in seconds.
constexpr float kStopDelay = 0.05f;

// The volume of each level.
constexpr float kLevelVolumes[5] = {0.0f, 0.3f, 0.6f, 0.8f, 1.0f};

// Each skip button that is down now reads released until it is let go: a
// press that began before the movie (or on its first frame, where the
// movie took over from what the press was meant for) does not skip it, and
// the press that skipped it does not reach what comes after.
void HoldBackSkipButtons()
{
    HoldBackButtonsDown({int(ButtonRoleTable[7]), int(kPadStart), int(kPadSelect)});
}

void QueueStageEvent(std::int32_t number)
{
    if (StageEventManager* events = GetStageEventManager()) events->QueueEvent(0, number);
}

// Bytes are compared as unsigned values, so characters above 0x7f pass and are not mistaken for
// control characters. A name of exactly 64 characters passes and one of 65 is refused.
bool PlainFileName(const char* name)
{
    if (name == nullptr) return false;
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > kMaxMovieName) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (std::size_t i = 0; i < length; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // The loop ends before the terminator, which matters here: strchr also finds a zero byte
        // and would refuse the name for it.
        if (c < 0x20 || c == 0x7f || std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
    }
    return true;
}
} // namespace

// The folder must bring its own trailing separator: "data\" and "intro" give
// "data\VDO_PC\intro.AVI".
bool BuildMoviePath(const char* folder, const char* name, char* out, std::size_t outSize)
{
    if (out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    if (folder == nullptr || !PlainFileName(name)) return false;
    const int n = std::snprintf(out, outSize, "%sVDO_PC\\%s.AVI", folder, name);
    // snprintf returns the length the whole path needs without its terminator, so a result equal
    // to outSize already means a cut-off path. It is emptied so that a truncated name is not
    // opened.
    if (n < 0 || static_cast<std::size_t>(n) >= outSize)
    {
        out[0] = '\0';
        return false;
    }
    return true;
}

MovieControl* GetMovieControl()
{
    return movieControl;
}

void SetMovieControl(MovieControl* movies)
{
    movieControl = movies;
}

MovieControl::~MovieControl()
{
    Release();
}

void MovieControl::Init()
{
    player = nullptr;
    letterbox = nullptr;
    rect = {0.0f, 0.0f, 0.0f, 0.0f};
    stopRequest = 0;
    skip = 0;
    stageEvent = 0;
    playing = 0;
    stopDelay = 0.0f;
}

// Does nothing while a player exists, so one left from a movie that failed to open is used again.
void MovieControl::CreatePlayer()
{
    if (player != nullptr) return;
    Framework* framework = GetFramework();
    // The movie's sound is mixed on the sound library's device when it runs.
    IDirectSound8* device = nullptr;
    if (SUCCEEDED(GetSoundDevice(&device)) && device != nullptr) dshow::SetAudioDevice(device);
    player = new CSMoviePlayer();
    player->Init(framework != nullptr ? framework->GetWindow() : nullptr, 0);
}

// Returns playing as it stands after the first Update, so a movie that starts and ends within this
// call answers 0, with its event already queued by Stop.
int MovieControl::Play(const char* name, const MovieRect* where, std::uint8_t skipFlag,
                       std::int32_t event, std::int32_t unused)
{
    (void)unused;
    CreatePlayer();
    if (player == nullptr) return 0;
    if (playing != 0)
    {
        // The movie on show goes on, but the caller's event still runs, so
        // an event script waiting for this movie is not left stalled.
        QueueStageEvent(event);
        return 0;
    }
    Framework* framework = GetFramework();
    char path[MAX_PATH];
    const bool named =
        BuildMoviePath(framework != nullptr ? framework->currentFolder : "", name, path, sizeof path);
    rect = where != nullptr ? *where : MovieRect{0.0f, 0.0f, 640.0f, 480.0f};
    // Kept in the member before anything is opened, because both the failure branch below and Stop
    // queue it from there.
    stageEvent = event;

    if (framework != nullptr && framework->GetCamera() != nullptr)
    {
        HWND window = framework->GetWindow();
        RwCameraShowRaster(framework->GetCamera(), &window, 0);
        RwCameraShowRaster(framework->GetCamera(), &window, 0);
    }

    // A refused name is treated as a movie that is not there.
    if (named && SUCCEEDED(player->Open(path))) playing = SUCCEEDED(player->Play()) ? 1 : 0;
    if (playing == 0)
    {
        QueueStageEvent(stageEvent);
        stageEvent = 0;
    }
    else
    {
        // Has to come before the first Update, which could otherwise take the press that started
        // the movie for a skip.
        HoldBackSkipButtons();
        Update();
    }
    skip = skipFlag;
    return playing;
}

// Looks first for a skip press, then at a pending stop request, and last at whether the player
// still runs.
int MovieControl::Update()
{
    Framework* framework = GetFramework();
    if (playing != 0)
    {
        PadService* pads = GetPadService();
        const int confirm = ButtonRoleTable[7];
        bool skipped = false;
        if (pads != nullptr)
        {
            skipped = pads->GetEdge(confirm) != 0 || pads->GetEdge(kPadStart) != 0 ||
                      pads->GetEdge(kPadSelect) != 0;
        }
        if (skipped)
        {
            HoldBackSkipButtons();
            if (framework != nullptr)
            {
                // The framework's copy of the pad words is cleared too, so code reading it later
                // does not see the skipping press. The confirm word comes from a table, hence the
                // range check before it serves as an index.
                if (confirm >= 0 && confirm < kPadWordCount) framework->padCopy.words[confirm] = 0;
                framework->padCopy.words[kPadStart] = 0;
                framework->padCopy.words[kPadSelect] = 0;
            }
            Stop();
        }
        else if ((framework != nullptr && framework->active == 0) || stopRequest == 0)
        {
            // An inactive window drops a pending request instead of holding it, so a new
            // RequestStop is needed once the window is active.
            stopRequest = 0;
            stopDelay = 0.0f;
        }
        else if (stopDelay > 0.0f)
            stopDelay -= framework != nullptr ? framework->GetFrameTime() : 0.0f;
        else
            Stop();
    }
    if (playing == 0)
    {
        // A request made while no movie plays is discarded here, so it does not cut short the next
        // one.
        stopRequest = 0;
        stopDelay = 0.0f;
        FreeLetterbox();
        return 0;
    }
    if (player == nullptr || player->IsRunning() == 1) return 1;
    // The player has finished by itself; Stop frees it and queues the event just as a skip does.
    Stop();
    return 0;
}

int MovieControl::Stop()
{
    stopRequest = 0;
    if (playing == 0) return 1;
    FreeLetterbox();
    // The flag and the player are cleared before the event is queued, so whatever reacts to the
    // event finds the control idle.
    playing = 0;
    if (player != nullptr)
    {
        player->Stop();
        player->Release();
        delete player;
        player = nullptr;
    }
    QueueStageEvent(stageEvent);
    stageEvent = 0;
    if (Framework* framework = GetFramework()) framework->SetResumeFlag(1);
    return 1;
}

// The delay is counted down in Update. With frames of 0.02 seconds it goes 0.05, 0.03, 0.01,
// -0.01, and the fourth Update after the request stops the movie.
void MovieControl::RequestStop()
{
    stopRequest = 1;
    if (playing != 0) stopDelay = kStopDelay;
}

void MovieControl::SetVolumeLevel(int level)
{
    if (playing == 0 || player == nullptr || level < 0 || level > 4) return;
    player->SetVolume(kLevelVolumes[level]);
}

void MovieControl::Release()
{
    if (player != nullptr)
    {
        player->Close();
        delete player;
        player = nullptr;
    }
    FreeLetterbox();
    // The sound device goes with the sound library, which is released later.
    dshow::SetAudioDevice(nullptr);
}

void MovieControl::FreeLetterbox()
{
    delete[] letterbox;
    letterbox = nullptr;
}

// For a movie at x 0, y 60, 640 wide and 360 high, the upper quad covers y 0 to 60, the lower one
// 420 to 480, and the side quads have no width.
void MovieControl::BuildLetterbox()
{
    if (letterbox == nullptr) letterbox = new RwIm2DVertex[16];
    const float left = rect.x;
    const float top = rect.y;
    const float right = rect.x + rect.width;
    const float bottom = rect.y + rect.height;
    // Above, below, left of and right of the movie, to the screen edges.
    const float quads[4][4] = {{0.0f, 0.0f, 640.0f, top},
                               {0.0f, bottom, 640.0f, 480.0f},
                               {0.0f, top, left, bottom},
                               {right, top, 640.0f, bottom}};
    for (int q = 0; q < 4; ++q)
    {
        const float x0 = quads[q][0], y0 = quads[q][1], x1 = quads[q][2], y1 = quads[q][3];
        // Top left, bottom left, top right, bottom right: the order in which a four-vertex
        // triangle strip fills the whole rectangle.
        const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
        for (int c = 0; c < 4; ++c)
        {
            RwIm2DVertex& v = letterbox[q * 4 + c];
            v.x = corners[c][0];
            v.y = corners[c][1];
            v.z = 0.0f;
            v.rhw = 1.0f;
            v.emissiveColor = 0xff000000u;
            v.u = 0.0f;
            v.v = 0.0f;
        }
    }
}

void MovieControl::DrawLetterbox()
{
    if (letterbox == nullptr || RwEngineGetState() != rwENGINESTATUSSTARTED) return;
    RwDevice& device = RwEngineInstancePtr->dOpenDevice;
    if (device.renderStateSet == nullptr || device.im2DRenderPrimitive == nullptr) return;
    device.renderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    for (int q = 0; q < 4; ++q)
        device.im2DRenderPrimitive(rwPRIMTYPETRISTRIP, letterbox + q * 4, 4);
}
