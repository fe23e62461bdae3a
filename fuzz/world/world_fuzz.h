// Shared by the model, world and dictionary fuzz targets: the engine started
// once per process on the software device, headless, with the world
// registered (so the device pipelines and native-data streams are in), and
// the input read from a memory stream after its first chunk header.
#pragma once

#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "platform/d3d8/d3d8profile.h"
#include "tools/databuilder/enginesession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace worldfuzz
{
inline bool startEngine()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Textures of at most 256 a side: sizes from the input stay cheap to make.
    d3d8::DeviceProfile profile = d3d8::mainProfile();
    profile.caps.MaxTextureWidth = profile.caps.MaxTextureHeight = 256;
    d3d8::setDefaultProfile(profile);
    // Never destroyed: the platform's state is gone once static destructors run.
    static auto* session = new databuilder::EngineSession;
    std::string error;
    databuilder::SessionOptions options;
    options.imageFiles = false; // textures are only looked up, never read from files
    return session->start(options, error);
}

// Runs `read` on a memory stream over the input when its first chunk is of
// that type; the stream stands after the chunk header.
template <class Read>
void withChunk(const std::uint8_t* data, std::size_t size, RwUInt32 type, Read read)
{
    if (size > 0xFFFFFFFFu) return;
    RwMemory memory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (stream == nullptr) return;
    if (RwStreamFindChunk(stream, type, nullptr, nullptr)) read(stream);
    RwStreamClose(stream, &memory);
    {
        RwError cleared;
        RwErrorGet(&cleared);
    }
}
} // namespace worldfuzz
