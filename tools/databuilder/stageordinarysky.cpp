#include "tools/databuilder/stageordinarysky.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace databuilder
{

namespace
{

struct SkyRow
{
    int stage;
    std::uint32_t dome;
    std::uint32_t sun;
};

// Day, morning, evening and night skies.
constexpr SkyRow skies[] = {
    {2, 0x78b4f0, 0xfff0a0},  {4, 0x9cc8f0, 0xfff8c0},  {5, 0xf0a064, 0xff9040},
    {7, 0xb4dcf8, 0xffffff},  {8, 0x6aa0e0, 0xfff0a0},  {10, 0x283c78, 0xf0f0ff},
    {11, 0xe08c78, 0xffb060}, {13, 0x1e2850, 0xe0e0ff}, {14, 0x8cbce8, 0xfff0a0},
};

// The first read after the description's lines: the followers' preload.
constexpr const char* afterDescription = "models\\object\\ch09\\ch09.dff";

constexpr float domeHalf = 900;
constexpr float domeLow = -300;
constexpr float cloudHeight = 500;

RwColorRGBA rgba(std::uint32_t rgb)
{
    return {static_cast<RwUInt8>(rgb >> 16), static_cast<RwUInt8>(rgb >> 8),
            static_cast<RwUInt8>(rgb), 255};
}

const SkyRow* findSky(int stage)
{
    const auto at = std::find_if(std::begin(skies), std::end(skies),
                                 [stage](const SkyRow& s) { return s.stage == stage; });
    return at != std::end(skies) ? at : nullptr;
}

// Thin slabs show a face to either side, so the camera inside the dome sees
// the dome's walls and roof.
struct Slab
{
    RwV3d lo, hi;
};

// A model of slabs of one colour on a root frame turned so that its Z axis
// stands up.
RwClump* slabs(const std::vector<Slab>& parts, std::uint32_t colour)
{
    if (parts.empty()) return nullptr;
    RwClump* clump = BuildBoxModel(parts[0].lo, parts[0].hi, rgba(colour), nullptr);
    if (clump == nullptr) return nullptr;
    RwFrame* root = RwClumpGetFrame(clump);
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!AddBox(clump, root, parts[i].lo, parts[i].hi, rgba(colour)))
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
    const RwV3d xAxis{1, 0, 0};
    RwFrameRotate(root, &xAxis, -90.0f, rwCOMBINEREPLACE);
    return clump;
}

RwClump* dome(int stage)
{
    const SkyRow* row = findSky(stage);
    const float h = domeHalf, t = 1;
    return slabs({{{-h, -h, h - t}, {h, h, h}},
                  {{-h, -h, domeLow}, {-h + t, h, h}},
                  {{h - t, -h, domeLow}, {h, h, h}},
                  {{-h, -h, domeLow}, {h, -h + t, h}},
                  {{-h, h - t, domeLow}, {h, h, h}}},
                 row != nullptr ? row->dome : 0x78b4f0);
}

RwClump* clouds(int stage)
{
    // A few flat banks scattered above, different in each stage.
    std::vector<Slab> banks;
    for (int i = 0; i < 6; ++i)
    {
        const float x = static_cast<float>(((i * 5 + stage * 3) % 11) - 5) * 120;
        const float y = static_cast<float>(((i * 7 + stage) % 11) - 5) * 120;
        banks.push_back({{x - 90, y - 50, cloudHeight}, {x + 90, y + 50, cloudHeight + 2}});
    }
    return slabs(banks, 0xf8f8f8);
}

RwClump* sun(int stage)
{
    const SkyRow* row = findSky(stage);
    // Ahead of the start and high: local -Y is the world's +Z.
    return slabs({{{240, -820, 380}, {320, -800, 460}}}, row != nullptr ? row->sun : 0xfff0a0);
}

template <int Stage> RwClump* domeOf()
{
    return dome(Stage);
}
template <int Stage> RwClump* cloudsOf()
{
    return clouds(Stage);
}
template <int Stage> RwClump* sunOf()
{
    return sun(Stage);
}

struct SkyModels
{
    int stage;
    RwClump* (*dome)();
    RwClump* (*clouds)();
    RwClump* (*sun)();
};

#define POMEL_SKY(n)                                                                               \
    {                                                                                              \
        n, domeOf<n>, cloudsOf<n>, sunOf<n>                                                        \
    }
constexpr SkyModels models[] = {POMEL_SKY(2),  POMEL_SKY(4),  POMEL_SKY(5),
                                POMEL_SKY(7),  POMEL_SKY(8),  POMEL_SKY(10),
                                POMEL_SKY(11), POMEL_SKY(13), POMEL_SKY(14)};
#undef POMEL_SKY

} // namespace

std::uint32_t OrdinarySkyColour(int stage)
{
    const SkyRow* row = findSky(stage);
    return row != nullptr ? row->dome : 0;
}

std::string OrdinarySkyDescriptionLine(int stage)
{
    if (findSky(stage) == nullptr) return {};
    return StageDescriptionLineText(StageKeyword::skyDff, {}) + "\r\n";
}

void AddOrdinarySkyReads(int stage, std::vector<StageRead>& reads)
{
    const auto at = std::find_if(std::begin(models), std::end(models),
                                 [stage](const SkyModels& m) { return m.stage == stage; });
    if (at == std::end(models)) return;
    // Named as the sky reads them, "models\world\sNN_<part>.dff"; the
    // strings live as long as the program, as the reads' names must.
    static std::vector<std::string> kept[std::size(models)];
    std::vector<std::string>& names = kept[at - std::begin(models)];
    if (names.empty())
        for (const char* part : {"sky", "cloud", "sun"})
        {
            char name[64];
            std::snprintf(name, sizeof name, "models\\world\\s%02d_%s.dff", stage, part);
            names.push_back(name);
        }
    InsertReadsBefore(reads, afterDescription,
                      {OwnModel(names[0].c_str(), at->dome), OwnModel(names[1].c_str(), at->clouds),
                       OwnModel(names[2].c_str(), at->sun)});
}

} // namespace databuilder
