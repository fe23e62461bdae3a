/*
 * Fills an already made screen pack with the followers the partner selection can show.
 * PartnerSelectionManifest takes the follower reads from stage 1's list and regroups them by
 * unlock order, and AddPartnerSelectionModels builds the pack's object stream from the result,
 * then adds the cast's textures and the clip files. The screen's music is written separately as a
 * loose file.
 */
#include "tools/databuilder/partnerselection.h"
#include "tools/databuilder/figurecast.h"

#include "src/common/partnerslots.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/overlayscreens.h"
#include "tools/databuilder/stageonefollower.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace databuilder
{

namespace
{
constexpr int kPartnerSelectionState = 6;

// Type 109 gives folder ch09 and 111 gives ch11. The closing backslash makes the prefix test below
// match the whole folder name.
std::string folderOf(RwInt32 type)
{
    char folder[32];
    std::snprintf(folder, sizeof folder, "models\\object\\ch%02d\\", static_cast<int>(type - 100));
    return folder;
}
} // namespace

std::vector<StreamEntry> PartnerSelectionManifest()
{
    std::vector<StreamEntry> reads;
    const std::span<const StreamEntry> stage = StageOneManifest(1);
    // Partners follow the unlock order, while each partner's own reads keep the order they have in
    // stage 1.
    for (RwInt32 type : kPartnerUnlockOrder)
    {
        const std::string folder = folderOf(type);
        for (const StreamEntry& e : stage)
            if (IsFollowerPreloadRead(e.name) && std::string_view(e.name).starts_with(folder))
                reads.push_back(e);
    }
    return reads;
}

bool AddPartnerSelectionModels(std::vector<PackContents>& packs, std::string& error)
{
    const std::uint32_t key = ScreenPackKey(kPartnerSelectionState);
    auto pack = std::find_if(packs.begin(), packs.end(),
                             [&](const PackContents& p) { return p.key == key; });
    if (pack == packs.end())
    {
        error = "no partner selection pack to fill";
        return false;
    }
    // Asked for before the pack is touched, so without an engine the pack keeps its contents.
    if (SharedEngine(error) == nullptr) return false;
    // The partners take the place of the stand-in object the screen pack
    // holds for a stream no one reads.
    pack->objectStream.clear();
    const std::vector<StreamEntry> reads = PartnerSelectionManifest();
    if (!ManifestObjectStream(reads, pack->objectStream, error)) return false;
    // By now the object stream has been replaced, so a failure here leaves the pack half filled
    // and the caller should not write it.
    if (!AddCastTexturesToDictionary(pack->commonDictionary))
    {
        error = "the partner selection pack has no dictionary for the partners' textures";
        return false;
    }
    AddFollowerClipFiles(pack->files);
    return true;
}

bool WritePartnerSelectionLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteFileBytes(out / partnerSelectionMusicFile, ToneWavBytes(2.0f, 262.0f), error);
}

} // namespace databuilder
