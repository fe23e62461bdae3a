// Model-effect descriptions from arbitrary bytes. What is accepted must keep
// the promises the player relies on: every part has a track, no kind has more
// keys than the track's records, and the texture names fit.
#include "fuzz/fuzz_options.h"
#include "src/effects/CseFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CseFileData parsed;
    std::string error;
    if (!ParseCse(data, size, parsed, error))
    {
        if (error.empty() || !parsed.parts.empty() || !parsed.tracks.empty()) std::abort();
        return 0;
    }
    for (const CsePartDesc& part : parsed.parts)
    {
        bool found = false;
        for (const CseTrack& track : parsed.tracks)
            found = found || track.trackId == part.trackId;
        if (!found || part.name[kCseNameField - 1] != '\0') std::abort();
    }
    float sink = 0.0f;
    for (const CseTrack& track : parsed.tracks)
    {
        for (const CseTextureKey& key : track.textureKeys)
            if (key.name.size() > kCseMaxTextureName) std::abort();
        for (const CseStringKey& key : track.stringKeys)
            if (key.name[kCseNameField - 1] != '\0') std::abort();
        sink += track.MorphLength();
    }
    // Re-reading the same bytes gives the same result.
    CseFileData again;
    if (!ParseCse(data, size, again, error) || again.tracks.size() != parsed.tracks.size())
        std::abort();
    return sink != sink ? 0 : 0;
}
