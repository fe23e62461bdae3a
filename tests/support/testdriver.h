// A device driver for tests and for tools that run before the real driver:
// it answers every device request from memory, has a small fixed mode list,
// keeps rasters (with mip levels and palettes) in plain memory, draws nothing,
// and records what the engine asked of it.
#pragma once

#include "engine/core/rwengine.h"

#include <string>
#include <vector>

namespace testdriver
{
struct Config
{
    bool failOpen = false;
    bool failStart = false;
    bool failStop = false;
    bool failClose = false;
    // Leave requests 13-16 unanswered, so that the engine's fall-backs apply.
    bool leaveSubSystemsToEngine = false;
    bool failAttach = false;
    // Finding a raster format for an image rounds its size down to powers of
    // two, as a device with power-of-two textures does.
    bool powerOfTwo = false;
};

// What the engine asked, in order.
struct Log
{
    std::vector<RwInt32> requests;
    std::vector<RwInt32> standardCalls; // slot numbers
    void* openParameter = nullptr;
};

extern Config config;
extern Log log;

// The modes: 0 the windowed desktop (800x600x32), 1 640x480x16 exclusive,
// 2 640x480x32 exclusive, 3 1024x768x32 exclusive.
const std::vector<RwVideoModeInfo>& modes();
RwInt32 selectedMode();

// Clears the configuration, the log and the selected mode.
void reset();

// Rasters the device holds memory for (created and not destroyed).
std::size_t liveRasters();

// The entry handed to RwEngineSetDriver.
const RwDriverEntry* entry();

// The name this driver gives its one sub-system.
const char* subSystemName();
} // namespace testdriver
