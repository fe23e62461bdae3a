// One whole frame drawn headless on the software device and read back: a
// scratch folder for the suite's pictures, which becomes the current folder
// while the frame lives, a started engine session and a 640x480 camera on it.
// Everything is undone when the frame goes, also after a failed assertion.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "platform/d3d8/d3d8diag.h"
#include "tools/databuilder/enginesession.h"

#include <filesystem>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <unistd.h>

class HeadlessFrame
{
public:
    // The scratch folder is named after the suite and this process.
    explicit HeadlessFrame(const std::string& name)
        : saved_(std::filesystem::current_path()),
          folder_(std::filesystem::temp_directory_path() /
                  ("pomel_" + name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(folder_);
    }
    HeadlessFrame(const HeadlessFrame&) = delete;
    HeadlessFrame& operator=(const HeadlessFrame&) = delete;

    ~HeadlessFrame()
    {
        if (camera_ != nullptr)
        {
            RwCameraSetRaster(camera_, nullptr);
            RwCameraSetZRaster(camera_, nullptr);
            RwCameraSetFrame(camera_, nullptr);
            RwCameraDestroy(camera_);
        }
        if (depth_ != nullptr) RwRasterDestroy(depth_);
        if (colour_ != nullptr) RwRasterDestroy(colour_);
        if (frame_ != nullptr) RwFrameDestroy(frame_);
        session_.stop();
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
        std::filesystem::remove_all(folder_, ec);
    }

    // Where the suite writes its pictures before start.
    const std::filesystem::path& folder() const { return folder_; }

    // Moves into the folder, starts the engine and builds the camera; false
    // with the failed step in error.
    bool start(std::string& error)
    {
        std::filesystem::current_path(folder_);
        if (!session_.start(error)) return false;
        frame_ = RwFrameCreate();
        camera_ = RwCameraCreate();
        colour_ = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
        depth_ = RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER);
        if (frame_ == nullptr || camera_ == nullptr || colour_ == nullptr || depth_ == nullptr)
        {
            error = "the camera, its frame or its rasters cannot be made";
            return false;
        }
        RwCameraSetFrame(camera_, frame_);
        RwCameraSetRaster(camera_, colour_);
        RwCameraSetZRaster(camera_, depth_);
        RwCameraSetNearClip(camera_, 10.0f);
        RwCameraSetFarClip(camera_, 2000.0f);
        return true;
    }

    // Clears to black, draws and shows, `times` times over; the last frame
    // shown, or null when a step failed. With the environment variable
    // pngVariable set, the frame is also written to that path.
    const d3d8::Frame* draw(const std::function<void()>& render, const char* pngVariable,
                            int times = 1)
    {
        const RwColorRGBA black = {0, 0, 0, 255};
        for (int i = 0; i < times; ++i)
        {
            if (RwCameraClear(camera_, const_cast<RwColorRGBA*>(&black),
                              rwCAMERACLEARCOLOR | rwCAMERACLEARZ) == nullptr)
                return nullptr;
            if (RwCameraBeginUpdate(camera_) == nullptr) return nullptr;
            render();
            RwCameraEndUpdate(camera_);
            HWND window = session_.window();
            if (RwCameraShowRaster(camera_, &window, 0) == nullptr) return nullptr;
        }
        const d3d8::Frame* shot = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
        if (shot != nullptr)
            if (const char* path = std::getenv(pngVariable)) d3d8::writePng(*shot, path);
        return shot;
    }

private:
    std::filesystem::path saved_;
    std::filesystem::path folder_;
    databuilder::EngineSession session_;
    RwFrame* frame_ = nullptr;
    RwCamera* camera_ = nullptr;
    RwRaster* colour_ = nullptr;
    RwRaster* depth_ = nullptr;
};
