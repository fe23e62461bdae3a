// The .cse model-effect description: a binary file of parts (pieces of the
// model the effect drives) and tracks (texture, colour, string and morph keys
// over time), little-endian 32-bit fields.
//
// Reading is split from binding: ParseCse turns the bytes into key tables
// with their times and durations worked out (texture keys name their texture
// but hold none yet), so the format can be checked and fuzzed without the
// engine; CseEffect binds the result to a model and textures.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RwTexture;

// The text whose presence in the 26-byte tag marks the new layout; files
// without it carry one extra 32-bit value per track.
constexpr const char* kCseLayoutTag = "VOSK_CSE_FORMAT_2003_09_12";
constexpr std::size_t kCseTagSize = 26;
// Part names and string-key names fill 16-character fields.
constexpr std::size_t kCseNameField = 16;
// Longest texture name a key may give (the name less its extension).
constexpr std::size_t kCseMaxTextureName = 127;
// Frames count 1/60 s; a division by 60 is this product, as the tools wrote it.
constexpr float kCseFrameTime = 0.016666668f;

struct CseTextureKey
{
    RwTexture* texture = nullptr; // bound when the template loads
    std::string name;             // the file's name less its extension
    float time = 0.0f;
    float duration = 0.0f;
};

struct CseColourKey
{
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    // Change per 1/60 s, where 1.0 is a full channel.
    float deltaRed = 0.0f, deltaGreen = 0.0f, deltaBlue = 0.0f, deltaAlpha = 0.0f;
    float time = 0.0f;
    float duration = 0.0f;
};

struct CseStringKey
{
    char name[kCseNameField] = {}; // a .cps file, or "end"
    float time = 0.0f;
};

struct CseMorphKey
{
    std::int32_t target = 0;
    float time = 0.0f;
    float duration = 0.0f;
};

struct CseTrack
{
    std::vector<CseTextureKey> textureKeys;
    float firstTextureTime = 0.0f;
    std::uint32_t loop = 0;
    std::uint16_t trackId = 0;
    float duration = 0.0f;
    float startTime = 0.0f;
    std::vector<CseColourKey> colourKeys;
    float firstColourTime = 0.0f;
    std::vector<CseStringKey> stringKeys;
    std::vector<CseMorphKey> morphKeys;
    std::int32_t extra = 0; // old layout only; unused

    float MorphLength() const;
};

// A part as the file gives it; CseEffect adds frame, atomic and play state.
struct CsePartDesc
{
    char name[kCseNameField] = {};
    std::uint32_t billboardFlag = 0;
    std::uint32_t depthWriteFlag = 0;
    std::uint16_t billboardMode = 0;
    std::uint16_t trackId = 0;
};

struct CseFileData
{
    bool newLayout = true;
    std::vector<CsePartDesc> parts;
    std::vector<CseTrack> tracks;
    std::uint16_t blendPairIndex = 0;
};

// Reads a whole .cse file. False, with a debug text in error and data
// emptied, when any count or length does not fit the bytes that follow it,
// a name does not fit its field, a track carries more keys of a kind than it
// announces, or a part names a track id that no track has.
bool ParseCse(const std::uint8_t* bytes, std::size_t size, CseFileData& data, std::string& error);

// --- Writing (tests and the data builder) ----------------------------------

// One key record as the file stores it: -1 for a colour channel or morph
// target that the record does not give; empty texts for none.
struct CseKeyRecord
{
    std::int32_t frame = 0;
    std::int32_t red = -1, green = -1, blue = -1, alpha = -1;
    std::int32_t morphTarget = -1;
    std::string text;        // a string key (.cps file or "end")
    std::string textureFile; // a texture key, with a four-character extension
};

struct CseTrackRecord
{
    std::int32_t trackId = 0;
    std::int32_t startFrame = 0;
    std::int32_t endFrame = 0;
    std::uint8_t loop = 0;
    // Counts as the file announces them; WriteCse counts the records for the
    // ones left empty.
    std::optional<std::int32_t> morphCount, stringCount, colourCount, textureCount;
    std::int32_t extra = 0; // written in the old layout only
    std::vector<CseKeyRecord> keys;
};

struct CsePartRecord
{
    std::string name;
    std::uint8_t billboardFlag = 0;
    std::uint8_t depthWriteFlag = 1;
    std::int32_t billboardMode = 0;
    std::int32_t trackId = 0;
};

struct CseFileRecord
{
    bool newLayout = true;
    std::vector<CsePartRecord> parts;
    std::vector<CseTrackRecord> tracks;
    std::int32_t blendPairIndex = 0;
};

std::vector<std::uint8_t> WriteCse(const CseFileRecord& file);
