/*
 * Plays a movie's pictures on a 640 by 480 quad. Setup makes the vertices and the timing record
 * and has to come before Open, which fails without them. Open creates the reader and a raster of
 * the movie's size; Update then decodes up to the frame due by the clock and copies it into the
 * raster, which Draw puts on screen. Close drops only the movie, so another can be opened until
 * Shutdown.
 */
#include "src/framework/AviFramePlayer.h"

#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "platform/win32/winpath.h"
#include "platform/win32/winuser.h"

#include <cstring>
#include <string>

AviFramePlayer::~AviFramePlayer()
{
    Close();
    Shutdown();
}

void AviFramePlayer::Setup()
{
    vertices.reset(new RwIm2DVertex[4]);
    // Corners in triangle strip order: top left, bottom left, top right, bottom right, each as x,
    // y, u, v.
    const float corners[4][4] = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 480.0f, 0.0f, 1.0f},
        {640.0f, 0.0f, 1.0f, 0.0f}, {640.0f, 480.0f, 1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i)
    {
        RwIm2DVertex& v = vertices[i];
        v.x = corners[i][0];
        v.y = corners[i][1];
        v.z = 0.0f;
        v.rhw = 1.0f;
        v.emissiveColor = 0xffffffffu;
        v.u = corners[i][2];
        v.v = corners[i][3];
    }
    times = std::make_unique<FrameTimes>();
}

void AviFramePlayer::Shutdown()
{
    vertices.reset();
    times.reset();
}

DWORD AviFramePlayer::Now() const
{
    // Elapsed time is wall-clock time: the processor time of the process
    // would run a movie slow or fast with the machine's load.
    return clock != nullptr ? clock() : timeGetTime();
}

bool AviFramePlayer::Open(const char* path)
{
    // Closing first means a failed Open leaves no movie at all, not the previous one.
    Close();
    if (path == nullptr || times == nullptr) return false;
    std::string linuxPath;
    if (win32::ResolvePath(path, win32::PathUse::Existing, linuxPath) != 0) return false;
    auto movie = std::make_unique<dshow::MovieReader>();
    if (!movie->OpenFile(linuxPath) || !movie->HasVideo()) return false;
    raster = RwRasterCreate(movie->Width(), movie->Height(), 32,
                            rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    if (raster == nullptr) return false;
    reader = std::move(movie);
    times->frameLength = reader->FrameDuration();
    times->shownTime = -1.0;
    // With -1 as the last decoded frame, frame 0 is due at the first Update.
    frameIndex = -1;
    startTime = Now();
    playing = true;
    return true;
}

void AviFramePlayer::Close()
{
    reader.reset();
    if (raster != nullptr) RwRasterDestroy(raster);
    raster = nullptr;
    playing = false;
    frameIndex = -1;
}

bool AviFramePlayer::CopyFrame(const dshow::VideoFrame& frame)
{
    // A picture of another size is refused and the raster keeps the one before.
    if (frame.width != RwRasterGetWidth(raster) || frame.height != RwRasterGetHeight(raster))
        return false;
    RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE);
    if (pixels == nullptr) return false;
    const RwInt32 stride = RwRasterGetStride(raster);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(pixels + std::size_t(y) * stride, frame.pixels.data() + std::size_t(y) * frame.width,
                    std::size_t(frame.width) * 4);
    RwRasterUnlock(raster);
    return true;
}

int AviFramePlayer::Update()
{
    if (!playing || reader == nullptr) return 0;
    // Unsigned subtraction survives the wrap of the millisecond counter: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    const double elapsed = static_cast<DWORD>(Now() - startTime) / 1000.0;
    // At 0.04 s a frame, 0.1 s gives frame 2, so a late call decodes several frames.
    const int wanted = static_cast<int>(elapsed / times->frameLength);
    dshow::VideoFrame frame;
    dshow::AudioChunk sound;
    bool fresh = false;
    // Frames are decoded in order up to the one of this moment.
    while (frameIndex < wanted)
    {
        const dshow::ReadResult r = reader->Next(frame, sound);
        if (r == dshow::ReadResult::End)
        {
            // The raster stays, so Draw keeps showing the last picture until Close.
            playing = false;
            break;
        }
        // Only pictures advance frameIndex; sound is not used here.
        if (r != dshow::ReadResult::Video) continue;
        ++frameIndex;
        fresh = true;
        times->shownTime = frame.time;
    }
    // Only the newest picture is copied; skipped ones never reach the raster.
    if (fresh) CopyFrame(frame);
    return playing ? 1 : 0;
}

void AviFramePlayer::Draw()
{
    if (raster == nullptr || vertices == nullptr || RwEngineGetState() != rwENGINESTATUSSTARTED)
        return;
    RwDevice& device = RwEngineInstancePtr->dOpenDevice;
    if (device.renderStateSet == nullptr || device.im2DRenderPrimitive == nullptr) return;
    device.renderStateSet(rwRENDERSTATETEXTURERASTER, raster);
    device.im2DRenderPrimitive(rwPRIMTYPETRISTRIP, vertices.get(), 4);
    // Unbinds the raster, so that later drawing does not use it and Close can destroy it.
    device.renderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
}
