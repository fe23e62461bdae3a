#include "tools/databuilder/stagezero.h"

#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/stagedescription.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace databuilder
{

namespace
{
using K = StreamKind;
using O = StreamObject;

// What the home characters read from the stream, in their order: ch01 its
// three items (model, then clips) and its body's clips; ch02 its body's
// clips alone.
const StreamEntry homeCh01[] = {
    {"models\\object\\ch01\\it01\\it01.dff", K::clump, O::playerItem, false},
    {"models\\object\\ch01\\it01\\it01.anm", K::animation, O::figureWalk, false},
    {"models\\object\\ch01\\it02\\it02.dff", K::clump, O::playerItem, false},
    {"models\\object\\ch01\\it02\\it02.anm", K::animation, O::figureWalk, false},
    {"models\\object\\ch01\\it03\\it03.dff", K::clump, O::playerItem, false},
    {"models\\object\\ch01\\it03\\it03.anm", K::animation, O::figureWalk, false},
    {"models\\object\\ch01\\ch01.anm", K::animation, O::figureWalk, false},
};
const StreamEntry homeCh02[] = {
    {"models\\object\\ch02\\ch02.anm", K::animation, O::figureWalk, false},
};

bool isPlayerRead(std::string_view name)
{
    return name.starts_with("models\\object\\ch01\\") || name.starts_with("models\\object\\ch02\\");
}

// 16-bit text after the mark FF FE, lines ending in CR LF.
Bytes wideLines(const std::vector<std::string>& lines)
{
    Bytes out = {0xFF, 0xFE};
    for (const std::string& line : lines)
        for (char c : line + "\r\n")
        {
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(0);
        }
    return out;
}

Bytes textBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Stage 1's common textures and the cloths ch01 finds there besides its
// first ("ch01_02" to "ch01_22"), each a plain colour of its own.
Bytes homeCommonDictionary()
{
    std::vector<DictionaryTexture> textures = StageOneCommonTextures();
    for (int n = 2; n <= stageZeroCloths; ++n)
    {
        DictionaryTexture t;
        t.name = (n < 10 ? "ch01_0" : "ch01_") + std::to_string(n);
        t.width = t.height = 8;
        const std::uint32_t rgb = StageZeroClothColour(n);
        for (int i = 0; i < 64; ++i)
            t.pixels.insert(t.pixels.end(), {static_cast<std::uint8_t>(rgb >> 16),
                                             static_cast<std::uint8_t>(rgb >> 8),
                                             static_cast<std::uint8_t>(rgb), 255});
        textures.push_back(std::move(t));
    }
    return ImageDictionaryBytes(textures);
}
} // namespace

std::uint32_t StageZeroClothColour(int number)
{
    // Hues around the wheel, bright enough to tell apart on the body.
    const std::uint32_t r = static_cast<std::uint32_t>(40 + (number * 37) % 200);
    const std::uint32_t g = static_cast<std::uint32_t>(40 + (number * 71) % 200);
    const std::uint32_t b = static_cast<std::uint32_t>(40 + (number * 113) % 200);
    return r << 16 | g << 8 | b;
}

std::vector<StageRead> StageZeroReads(int character)
{
    // Stage 1's reads from its worlds on: the ammunition comes before them
    // and a stage without an ammunition manager reads none; the player's are
    // the home character's; the pickup items, the enemies and the box belong
    // to objects this stage does not make; the stage-clear camera stays.
    std::vector<StageRead> reads;
    bool worldsSeen = false;
    bool playerDone = false;
    for (StreamEntry e : StageOneManifest(character))
    {
        if (e.kind == K::world) worldsSeen = true;
        if (!worldsSeen) continue;
        if (isPlayerRead(e.name))
        {
            if (!playerDone)
                for (const StreamEntry& home : character == 2
                                                   ? std::span<const StreamEntry>(homeCh02)
                                                   : std::span<const StreamEntry>(homeCh01))
                    reads.push_back({home, nullptr});
            playerDone = true;
            continue;
        }
        const std::string_view name = e.name;
        if (playerDone && !name.starts_with("models\\camera\\")) continue;
        if (!AsLaterStageRead(e)) continue;
        reads.push_back({e, nullptr});
    }
    return reads;
}

StageData StageZeroData()
{
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {stageZeroPlayerStart, {0, 0, 1}};
    d.cameras.push_back({{{0, 60, -120}, {0, 10, 0}, {0, 60, 120}}});
    d.poses.push_back({stageZeroSpot, {0, 0, -1}});
    return d;
}

StageEventTable StageZeroEvents()
{
    using namespace StageZeroEvent;
    StageEventTable events;
    StageEvent e;
    e.keyA = 410; // the start event
    e.type = 101; // the player appears
    e.p[1] = 5;
    e.simultaneous = spot;
    events.Set(start, e);

    e = StageEvent{};
    e.type = 249; // an event spot at pose 1, used by event 3
    e.p[1] = 1;
    e.p[2] = message;
    events.Set(spot, e);

    e = StageEvent{};
    e.type = 444; // a message of the stage's table
    e.p[1] = stageZeroMessage;
    events.Set(message, e);
    return events;
}

bool AddStageZeroPacks(std::vector<PackContents>& packs, std::string& error)
{
    StageOwnData own;
    own.stage = stageZero;
    own.description = SampleStageDescription(stageZero);
    own.stageData = StageZeroData().Write();
    own.events = StageZeroEvents().Write();
    // The home clip tables: stand (0) and walk (4) loop; the items play
    // their one clip.
    const std::string home = StageClipTable(6, 60, {0, 1, 2, 3, 4, 5});
    own.files.push_back({"models\\object\\ch01\\ch01h.anc", textBytes(home)});
    own.files.push_back({"models\\object\\ch02\\ch02h.anc", textBytes(home)});
    for (const char* item : {"it02", "it03"})
        own.files.push_back({std::string("models\\object\\ch01\\") + item + "\\" + item + ".anc",
                             textBytes("1\n1 0 60 0\n")});
    const Bytes messages = wideLines(
        {"1", "1,0,1," + std::to_string(stageZeroMessageKind), "40,400,Write your progress down?"});
    for (int character = 1; character <= 2; ++character)
    {
        PackContents pack;
        if (!StagePackFromStageOne(character, StageZeroReads(character), own, pack, error))
            return false;
        pack.key = StageZeroPackKey(character);
        pack.commonDictionary = homeCommonDictionary();
        // The message table is the stage's own, not stage 1's renamed.
        const std::string inp = character == 2 ? "inp2\\s00.inp" : "inp\\s00.inp";
        std::erase_if(pack.files,
                      [&](const PackNamedFile& f) { return f.name.ends_with("\\" + inp); });
        for (int language = 0; language < kPackLanguageCount; ++language)
            pack.files.push_back(
                {std::string(PackLanguageFolder(language)) + "\\" + inp, messages});
        packs.push_back(std::move(pack));
    }
    return true;
}

bool WriteStageZeroLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteStageMusic(out, stageZero, error);
}

} // namespace databuilder
