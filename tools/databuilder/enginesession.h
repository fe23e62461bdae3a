#pragma once
// The engine started on the software device for programs that make or show
// engine objects outside the game: the data builder, the viewer, tests and
// benchmarks. One session per process at a time.
//
// Areas that add engine plugins put one line in the attachment table of
// enginesession.cpp; every session then registers them between engine init
// and open, in the table's order.

#include "engine/core/rwstream.h"
#include "engine/core/rwtypes.h"
#include "platform/win32/winuser.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct RwAnimation;

namespace databuilder
{

struct SessionOptions
{
    HWND window = nullptr; // 0: the session makes a hidden 640x480 window of its own
    RwUInt32 arena = 8u * 1024u * 1024u;
    RwUInt32 initFlags = 0;
    // A file system on the current folder (drive C:) and the PNG, BMP and TGA
    // readers, for textures read from image files.
    bool imageFiles = true;
    // Runs after the table's attachments, before the engine opens.
    std::function<bool()> attach;
};

class EngineSession
{
public:
    EngineSession() = default;
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
    ~EngineSession() { stop(); }

    // Starts the engine in the game's video mode (the first exclusive 640x480
    // 32-bit mode). Without a display the device runs headless. On failure
    // `error` says which step failed and nothing is left running.
    bool start(const SessionOptions& options, std::string& error);
    bool start(std::string& error) { return start(SessionOptions{}, error); }
    // Stops, closes and deinitialises what start made; safe to call twice.
    void stop();

    bool started() const { return started_; }
    HWND window() const { return window_; }
    RwInt32 width() const { return width_; }
    RwInt32 height() const { return height_; }

private:
    bool started_ = false;
    bool opened_ = false;
    bool inited_ = false;
    bool fileSystems_ = false;
    bool ownWindow_ = false;
    HWND window_ = nullptr;
    RwInt32 width_ = 0, height_ = 0;
};

// The process's shared session for the data set's steps: started on first
// use with the default options. Null (and `error` set) when it cannot start.
// StopSharedEngine stops it; a program calls it before returning from main,
// as the platform's own state is gone once static destructors run.
EngineSession* SharedEngine(std::string& error);
void StopSharedEngine();

// Bytes of a file, or false with a one-line error naming the file.
bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                   std::string& error);
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                    std::string& error);

// Runs `write` on a memory stream and answers what it wrote; empty when it
// failed.
std::vector<std::uint8_t> WriteToMemory(const std::function<bool(RwStream*)>& write);

// The animation as the engine's writer writes it; the animation is destroyed.
// Empty, with an error naming the file, when there is no animation or the
// writer fails.
std::vector<std::uint8_t> AnimationBytes(RwAnimation* animation, const char* name,
                                         std::string& error);

} // namespace databuilder
