#include "tools/databuilder/soundeffects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace databuilder
{
namespace
{
constexpr std::uint32_t kRate = 22050;
constexpr float kTwoPi = 6.2831853f;

enum class Kind
{
    Click,
    Chime,
    Thud,
    Whoosh,
};

// Menu cursor moves click, decisions and purchases chime, cancels and
// refusals thud; in play, ids are spread over the four kinds.
Kind kindOf(int id)
{
    switch (id)
    {
        case 10007:
        case 10008:
            return Kind::Click;
        case 10002:
        case 10005:
        case 10020:
        case 10023:
        case 10312:
            return Kind::Chime;
        case 10003:
        case 10004:
        case 10006:
        case 10022:
            return Kind::Thud;
        default:
            return static_cast<Kind>(id % 4);
    }
}

float secondsOf(Kind kind)
{
    switch (kind)
    {
        case Kind::Click:
            return 0.04f;
        case Kind::Chime:
            return 0.25f;
        case Kind::Thud:
            return 0.15f;
        case Kind::Whoosh:
            return 0.2f;
    }
    return 0.1f;
}

// A repeatable noise source, seeded by the id.
struct Noise
{
    std::uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) & 0xFFFF) / 32768.0f - 1.0f;
    }
};

} // namespace

Bytes MonoWavBytes(const std::vector<std::int16_t>& samples, std::uint32_t rate)
{
    Bytes out;
    const auto put32 = [&](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto put16 = [&](std::uint16_t v)
    {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    tag("RIFF");
    put32(36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(dataSize);
    for (std::int16_t s : samples)
        put16(static_cast<std::uint16_t>(s));
    return out;
}
const std::vector<int>& MenuSoundIds()
{
    static const std::vector<int> ids = {10002, 10003, 10004, 10005, 10006,
                                         10007, 10008, 10020, 10022, 10023};
    return ids;
}

const std::vector<int>& PlaySoundIds()
{
    // The ids the game's code plays in a stage, gathered from its calls.
    static const std::vector<int> ids = {
        18,    19,    22,    26,    27,    35,    36,    39,    43,    200,   203,   208,
        211,   213,   215,   218,   220,   221,   223,   234,   300,   301,   302,   303,
        304,   305,   306,   307,   308,   309,   310,   311,   316,   317,   400,   401,
        402,   405,   406,   408,   410,   412,   501,   502,   503,   504,   506,   507,
        508,   509,   511,   512,   513,   514,   515,   516,   517,   520,   521,   522,
        523,   524,   525,   526,   527,   528,   531,   534,   601,   610,   611,   612,
        613,   614,   615,   616,   617,   621,   622,   623,   625,   627,   628,   629,
        633,   634,   635,   636,   637,   639,   640,   642,   643,   644,   1106,  1107,
        1108,  1109,  1110,  1111,  1114,  1115,  1116,  1117,  1118,  1119,  1121,  1122,
        1123,  1124,  1125,  1126,  1127,  1203,  1204,  1205,  1206,  1207,  1208,  1210,
        1211,  1301,  1401,  1502,  1503,  1504,  1601,  1701,  1703,  1801,  2001,  2003,
        2101,  2103,  2200,  2201,  2202,  10015, 10024, 10312, 10313, 10320, 10411, 10530,
        11117, 11120,
        // The duo's walk loop.
        2002,
        // Played in the stages too: the boss bars' and machines' calls and
        // the shots small enemies fire.
        409,   413,   603,   606,   607,   608,   609,   641,
        // A small enemy's hit reaction (7), its cry at a blow, one of 234 to
        // 239 at random, and its fall (1505, or 232 for the kinds 7, 16 and
        // 25): a blow that landed was not heard.
        7,     232,   235,   236,   237,   238,   239,   1505};
    return ids;
}

std::vector<int> StageSoundIds()
{
    std::vector<int> ids = PlaySoundIds();
    ids.insert(ids.end(), MenuSoundIds().begin(), MenuSoundIds().end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::string SoundEffectFileName(int id)
{
    char name[32];
    std::snprintf(name, sizeof name, "SD_PC\\VSE%05d.WAV", id);
    return name;
}

Bytes SoundEffectWav(int id)
{
    const Kind kind = kindOf(id);
    const auto count = static_cast<std::uint32_t>(secondsOf(kind) * kRate);
    // Each id its own pitch: a step of a semitone's sixteenth through three
    // octaves.
    const float pitch = std::pow(2.0f, static_cast<float>(id % 577) / 192.0f);
    Noise noise{static_cast<std::uint32_t>(id) * 2654435761u + 1u};
    std::vector<std::int16_t> samples(count);
    float low = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float t = static_cast<float>(i) / kRate;
        const float left = static_cast<float>(count - i) / static_cast<float>(count);
        float v = 0.0f;
        switch (kind)
        {
            case Kind::Click:
                v = noise.next() * std::exp(-t * 150.0f) +
                    0.5f * std::sin(kTwoPi * 1800.0f * pitch * t) * std::exp(-t * 80.0f);
                break;
            case Kind::Chime:
                v = (std::sin(kTwoPi * 880.0f * pitch * t) +
                     0.5f * std::sin(kTwoPi * 1320.0f * pitch * t)) *
                    0.7f * std::exp(-t * 12.0f);
                break;
            case Kind::Thud:
                // The pitch falls as the body of the sound dies away.
                v = std::sin(kTwoPi * 90.0f * pitch * t * (1.0f - t * 2.0f)) * std::exp(-t * 25.0f);
                break;
            case Kind::Whoosh:
                // Smoothed noise swelling and fading.
                low += (noise.next() - low) * (0.05f + 0.1f * (pitch - 1.0f));
                v = 3.0f * low * std::sin(3.1415927f * (1.0f - left));
                break;
        }
        // A few samples of fade at both ends so that nothing clicks by accident.
        const float edge = std::min(1.0f, std::min(static_cast<float>(i), static_cast<float>(count - i)) / 32.0f);
        v = std::clamp(v * edge, -1.0f, 1.0f);
        samples[i] = static_cast<std::int16_t>(std::lround(v * 12000.0f));
    }
    return MonoWavBytes(samples, kRate);
}

std::string SoundListText(const std::vector<int>& ids)
{
    std::string text;
    for (int id : ids)
    {
        if (!text.empty()) text += ' ';
        text += std::to_string(id);
    }
    return text + "\n";
}

std::vector<PackNamedFile> SoundListFiles(const std::string& listName, const std::vector<int>& ids)
{
    std::vector<PackNamedFile> files;
    const std::string list = SoundListText(ids);
    files.push_back({"SD_PC\\" + listName + ".TXT", Bytes(list.begin(), list.end())});
    for (int id : ids)
        files.push_back({SoundEffectFileName(id), SoundEffectWav(id)});
    return files;
}
} // namespace databuilder
