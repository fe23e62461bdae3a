// A blocking full-screen transition: shrinking, the last screen image is
// reduced to ever fewer pixels and stretched back over the screen with linear
// filtering while a white overlay fades in; fading out, only a white overlay
// fades away. A game state may run it; it draws on the main camera until it
// is done.
#pragma once

#include "engine/core/rwtypes.h"
#include "engine/d3d8/rwd3d8im2d.h"

struct RwCamera;
struct RwFrame;
struct RwRaster;

class ScreenTransition
{
public:
    static constexpr RwInt32 ScreenWidth = 640;
    static constexpr RwInt32 ScreenHeight = 480;
    static constexpr RwReal DefaultAlphaRate = 1.0f / 24.0f; // per second

    ScreenTransition() = default;
    ~ScreenTransition() { Release(); }
    ScreenTransition(const ScreenTransition&) = delete;
    ScreenTransition& operator=(const ScreenTransition&) = delete;

    // shrink 1: shrink and fade in; 0: fade out. 0 when the rasters or the
    // camera of the shrinking mode cannot be made.
    RwInt32 Create(RwInt32 shrink, RwCamera* mainCamera);
    // s: seconds since the transition began. 1 while it goes on, 0 once done.
    RwInt32 Step(RwReal s);
    // Draws into the main camera (and, shrinking, into the small camera);
    // call outside the main camera's update.
    void Render();
    void Release();

    RwReal GetAlpha() const { return alpha; }
    RwInt32 GetBlockSize() const { return blockSize; }
    // The side of the small raster (a power of two), 0 while there is none.
    RwInt32 GetSmallSize() const { return smallSize_; }
    const RwIm2DVertex* GetOverlay() const { return overlay_; }
    // The screen image the shrinking mode took (32-bit, 640 by 480); null
    // fading out.
    RwRaster* GetSnapshot() const { return snapshot; }
    // The camera that holds the snapshot as its raster; null fading out.
    RwCamera* GetSnapshotCamera() const { return snapshotCamera; }
    RwReal GetAlphaRate() const { return alphaRate; }

private:
    bool rebuildSmall();
    void setQuads();
    bool takeSnapshot();
    static RwCamera* makeCamera(RwFrame*& frame);

    RwCamera* main_ = nullptr;
    RwInt32 shrinking = 0;
    RwInt32 blockSize = 0;
    RwReal blockSizeF = 0;
    RwReal alpha = 0;
    RwReal alphaRate = DefaultAlphaRate;
    RwInt32 snapshotTaken = 0;
    RwRaster* snapshot = nullptr;
    RwCamera* snapshotCamera = nullptr;
    RwFrame* snapshotFrame = nullptr;
    RwCamera* smallCamera = nullptr;
    RwFrame* smallFrame_ = nullptr;
    RwRaster* small = nullptr;
    RwRaster* smallDepth_ = nullptr;
    RwInt32 smallSize_ = 0;
    RwIm2DVertex snapshotQuad_[4] = {};
    RwIm2DVertex enlargeQuad_[4] = {};
    RwIm2DVertex overlay_[4] = {};
};

// Runs a transition on the framework's main camera and window: every frame
// it clears, calls drawScene (when given), draws the transition and shows
// the frame, each step given the seconds since it began. 0 when it could
// not start.
RwInt32 RunScreenTransition(RwInt32 shrink, void (*drawScene)());
