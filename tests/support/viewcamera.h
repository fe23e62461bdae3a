// The camera the drawing suites look through: 640 x 480 colour and depth
// rasters, a frame of its own at the origin looking along +z, a view window
// of 0.5 x 0.375 and the near clip plane at 1. For a fixture to derive from
// beside whatever starts its engine: make the camera once the engine runs,
// destroy it before the engine stops.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"

#include <gtest/gtest.h>

class ViewCamera
{
protected:
    // Wrap in ASSERT_NO_FATAL_FAILURE.
    void makeViewCamera(RwReal farClip)
    {
        frame_ = RwFrameCreate();
        camera_ = RwCameraCreate();
        colour_ = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
        depth_ = RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER);
        ASSERT_TRUE(frame_ && camera_ && colour_ && depth_);
        RwCameraSetFrame(camera_, frame_);
        RwCameraSetRaster(camera_, colour_);
        RwCameraSetZRaster(camera_, depth_);
        const RwV2d window = {0.5f, 0.375f};
        RwCameraSetViewWindow(camera_, &window);
        RwCameraSetNearClip(camera_, 1.0f);
        RwCameraSetFarClip(camera_, farClip);
    }

    // Also after a make that failed half way.
    void destroyViewCamera()
    {
        if (camera_ != nullptr) RwCameraDestroy(camera_);
        if (frame_ != nullptr) RwFrameDestroy(frame_);
        if (depth_ != nullptr) RwRasterDestroy(depth_);
        if (colour_ != nullptr) RwRasterDestroy(colour_);
        camera_ = nullptr;
        frame_ = nullptr;
        depth_ = nullptr;
        colour_ = nullptr;
    }

    RwFrame* frame_ = nullptr;
    RwCamera* camera_ = nullptr;
    RwRaster* colour_ = nullptr;
    RwRaster* depth_ = nullptr;
};
