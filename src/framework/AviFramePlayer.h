// A player that decodes the frames of an AVI file into an engine raster and
// draws it as a full-screen quad. Nothing in the game creates one; it is kept
// as a facility.
#pragma once

#include "engine/core/rwraster.h"
#include "platform/dshow/dshowreader.h"
#include "platform/win32/wintypes.h"

#include <cstdint>
#include <memory>

struct RwIm2DVertex;

class AviFramePlayer
{
public:
    AviFramePlayer() = default;
    ~AviFramePlayer();
    AviFramePlayer(const AviFramePlayer&) = delete;
    AviFramePlayer& operator=(const AviFramePlayer&) = delete;

    // The quad over 640x480 (white, texture coordinates 0 to 1) and the
    // frame-time record.
    void Setup();
    void Shutdown();
    // The file (a Windows name) and its first video stream, the decoder and a
    // 32-bit texture raster of the video's size; the clock starts. False when
    // the file has no video that can be decoded or the raster cannot be made.
    bool Open(const char* path);
    void Close();
    // Shows the frame that belongs to the time since Open; the player stops
    // after the last frame. 1 while playing.
    int Update();
    // Draws the quad with the raster as its texture (engine started only).
    void Draw();

    bool IsPlaying() const { return playing; }
    int FrameIndex() const { return frameIndex; }
    RwRaster* GetRaster() const { return raster; }
    const RwIm2DVertex* Vertices() const { return vertices.get(); }

    // Where the player reads its milliseconds (timeGetTime by default).
    DWORD (*clock)() = nullptr;

private:
    DWORD Now() const;
    bool CopyFrame(const dshow::VideoFrame& frame);

    std::unique_ptr<RwIm2DVertex[]> vertices;
    // The frame-time record: the length of one frame and the time of the
    // frame on show, in seconds.
    struct FrameTimes
    {
        double frameLength = 0.0;
        double shownTime = -1.0;
        double reserved = 0.0;
    };
    std::unique_ptr<FrameTimes> times;
    std::unique_ptr<dshow::MovieReader> reader;
    RwRaster* raster = nullptr;
    DWORD startTime = 0;
    int frameIndex = -1;
    bool playing = false;
};
