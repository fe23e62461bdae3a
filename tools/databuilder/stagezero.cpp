#include "tools/databuilder/stagezero.h"
#include "tools/databuilder/figurecast.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/messagelines.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/stageone.h"
#include "tests/support/worldbytes.h"
#include "tools/databuilder/stagenotices.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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

// The first read after the description's lines: the followers' preload.
constexpr const char* afterDescription = "models\\object\\ch09\\ch09.dff";
// A resident's motions 0 to 17: its body's clips (standing, the pose, the
// idles and the home stage's sitting loop loop) and its props', which play
// the same numbers.
constexpr int residentClips = 18;
// The residents' bodies' clip tables and their props'.
constexpr const char* residentClipTables[] = {
    "models\\object\\ch04\\ch04.anc", "models\\object\\ch06\\ch06.anc",
    "models\\object\\ch08\\ch08.anc", "models\\object\\ch05\\ch05.anc"};
constexpr const char* propClipTables[] = {
    "models\\object\\ch04\\Teddy.anc", "models\\object\\ch06\\Book.anc",
    "models\\object\\ch08\\Twine.anc", "models\\object\\ch08\\chair.anc"};

// A prop: the jointed figure as it is, small in a resident's hand.
StageRead PropRead(const char* name)
{
    return {{name, StreamKind::clump, StreamObject::propFigure, false}, nullptr};
}

// The residents' reads in the order of their NPC lines: the body and its
// clips (the figure kit's, with the frame that holds the prop), then each
// prop (the jointed figure, animated by the clips of its own table) and its
// clips; ch05 holds nothing.
std::vector<StageRead> residentReads()
{
    return {FigureRead("models\\object\\ch04\\ch04.dff"),
            OwnClips("models\\object\\ch04\\ch04.anm"),
            PropRead("models\\object\\ch04\\Teddy.dff"),
            OwnClips("models\\object\\ch04\\Teddy.anm"),
            FigureRead("models\\object\\ch06\\ch06.dff"),
            OwnClips("models\\object\\ch06\\ch06.anm"),
            PropRead("models\\object\\ch06\\Book.dff"),
            OwnClips("models\\object\\ch06\\Book.anm"),
            FigureRead("models\\object\\ch08\\ch08.dff"),
            OwnClips("models\\object\\ch08\\ch08.anm"),
            PropRead("models\\object\\ch08\\Twine.dff"),
            OwnClips("models\\object\\ch08\\Twine.anm"),
            PropRead("models\\object\\ch08\\chair.dff"),
            OwnClips("models\\object\\ch08\\chair.anm"),
            FigureRead("models\\object\\ch05\\ch05.dff"),
            OwnClips("models\\object\\ch05\\ch05.anm")};
}

bool isPlayerRead(std::string_view name)
{
    return name.starts_with("models\\object\\ch01\\") || name.starts_with("models\\object\\ch02\\");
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
RwColorRGBA opaque(std::uint32_t rgb)
{
    return {static_cast<RwUInt8>(rgb >> 16), static_cast<RwUInt8>(rgb >> 8),
            static_cast<RwUInt8>(rgb), 255};
}

RwV3d minus(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The floor's sector (of stage 1's four) that holds a point.
std::size_t sectorOf(const RwV3d& p)
{
    return static_cast<std::size_t>((p.x < 0 ? 0 : 2) + (p.z >= 0 ? 1 : 0));
}

// A quad a, b, c, d turned so that it faces `normal`.
void addFacing(WorldSectorData& s, RwV3d a, RwV3d b, RwV3d c, RwV3d d, RwV3d normal,
               RwUInt16 material, RwColorRGBA colour)
{
    const RwV3d e1 = minus(b, a), e2 = minus(d, a);
    const RwV3d n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    if (n.x * normal.x + n.y * normal.y + n.z * normal.z < 0) std::swap(b, d);
    s.addQuad(a, b, c, d, normal, material, colour);
}

// The post's four sides and top as (origin, edge, edge), each edge pair
// turning outward.
template <typename F>
void forPostFaces(const RwV3d& c, F&& face)
{
    const float h = stageZeroPostHalf, y = stageZeroPostHeight, w = 2 * h;
    face(RwV3d{c.x + h, 0, c.z - h}, RwV3d{0, y, 0}, RwV3d{0, 0, w}, RwV3d{1, 0, 0});
    face(RwV3d{c.x - h, 0, c.z - h}, RwV3d{0, 0, w}, RwV3d{0, y, 0}, RwV3d{-1, 0, 0});
    face(RwV3d{c.x - h, 0, c.z + h}, RwV3d{w, 0, 0}, RwV3d{0, y, 0}, RwV3d{0, 0, 1});
    face(RwV3d{c.x - h, 0, c.z - h}, RwV3d{0, y, 0}, RwV3d{w, 0, 0}, RwV3d{0, 0, -1});
    face(RwV3d{c.x - h, y, c.z - h}, RwV3d{0, 0, w}, RwV3d{w, 0, 0}, RwV3d{0, 1, 0});
}

// Stage 1's floor inside its backdrop of far land and sky (the home camera
// turns after the player and sees past the floor's edges), with the spots'
// rings and posts, untextured and pre-lit in their colours.
WorldDescription homeWorld()
{
    WorldDescription w = StageOneFloorWithBackdrop();
    const auto ring = static_cast<RwUInt16>(w.materials.size());
    w.materials.push_back({{255, 255, 255, 255}, ""});
    const RwColorRGBA ringColour = opaque(stageZeroRingColour);
    const RwColorRGBA postColour = opaque(stageZeroPostColour);
    constexpr int segments = 12;
    const std::vector<RwV3d> spots = StageZeroSpots();
    for (std::size_t n = 0; n < spots.size(); ++n)
    {
        const RwV3d& spot = spots[n];
        WorldSectorData& s = w.sectors[sectorOf(spot)];
        for (int i = 0; i < segments; ++i)
        {
            const float a0 = 6.2831853f * static_cast<float>(i) / segments;
            const float a1 = 6.2831853f * static_cast<float>(i + 1) / segments;
            const auto at = [&](float r, float a)
            { return RwV3d{spot.x + r * std::cos(a), 0.3f, spot.z + r * std::sin(a)}; };
            addFacing(s, at(stageZeroRingInner, a0), at(stageZeroRingOuter, a0),
                      at(stageZeroRingOuter, a1), at(stageZeroRingInner, a1), {0, 1, 0}, ring,
                      ringColour);
        }
        // A resident always home stands there instead.
        if (n > 0 && StageZeroAlwaysHomeAt(static_cast<int>(n) - 1) != nullptr) continue;
        const RwV3d post = StageZeroPostAt(spot);
        WorldSectorData& p = w.sectors[sectorOf(post)];
        forPostFaces(post,
                     [&](RwV3d o, RwV3d e1, RwV3d e2, RwV3d n)
                     {
                         const RwV3d b{o.x + e1.x, o.y + e1.y, o.z + e1.z};
                         const RwV3d d{o.x + e2.x, o.y + e2.y, o.z + e2.z};
                         const RwV3d c{b.x + e2.x, b.y + e2.y, b.z + e2.z};
                         addFacing(p, o, b, c, d, n, ring, postColour);
                     });
    }
    return w;
}

// Stage 1's floor with the posts, which the player walks up to; a
// resident that stands in place of a post keeps it, unseen, as its body.
Bytes homeCollision()
{
    std::vector<worldbytes::Triangle> t;
    AddStageOneFloorTriangles(t, false);
    for (const RwV3d& spot : StageZeroSpots())
        forPostFaces(StageZeroPostAt(spot), [&](RwV3d o, RwV3d e1, RwV3d e2, RwV3d)
                     { worldbytes::quad(t, o, e1, e2); });
    return StageOneCollisionWorld(t);
}
} // namespace

const StageZeroResident* StageZeroAlwaysHomeAt(int talk)
{
    for (const StageZeroResident& r : stageZeroResidents)
        if (r.talk == talk && !r.flagged) return &r;
    return nullptr;
}

std::vector<RwV3d> StageZeroSpots()
{
    std::vector<RwV3d> spots{stageZeroSpot};
    for (const StageZeroTalk& talk : stageZeroTalks)
        spots.push_back(talk.at);
    return spots;
}

RwV3d StageZeroPostAt(const RwV3d& spot)
{
    // On the spot itself. A spot answers only while it lies ahead of the
    // player, and a player who walks into a ring stops where the ring looks
    // filled, often a step past its middle, with the spot behind it. The
    // solid post keeps every player short of the middle, standing on the
    // ring and facing the post, from whatever side it came.
    return spot;
}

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
    InsertReadsBefore(reads, afterDescription, residentReads());
    return reads;
}

StageData StageZeroData()
{
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {stageZeroPlayerStart, stageZeroPlayerFacing};
    // The home camera stands above the origin at the first point's height
    // less 7 and only turns: the room lies before it, far enough that the
    // player is seen from the side, never from straight above.
    d.cameras.push_back({{{0, stageZeroCameraHeight, -120}, {0, 10, 0}, {0, 60, 120}}});
    d.poses.push_back({stageZeroSpot, {0, 0, 1}});
    for (const StageZeroResident& r : stageZeroResidents)
        d.poses.push_back({r.at, r.facing});
    static_assert(1 + std::size(stageZeroResidents) + 1 == stageZeroFirstTalkPose);
    for (const StageZeroTalk& talk : stageZeroTalks)
        d.poses.push_back({talk.at, talk.facing});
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

    // The talk spots, made one after the other once the save spot is; a
    // spot whose resident is always home has none, its resident talks.
    constexpr RwInt32 talkCount = static_cast<RwInt32>(std::size(stageZeroTalks));
    StageEvent* last = events.Find(spot);
    for (RwInt32 i = 0; i < talkCount; ++i)
    {
        e = StageEvent{};
        e.type = 444;
        e.p[1] = stageZeroMessage + 1 + i;
        events.Set(talks + 2 * i + 1, e);
        if (StageZeroAlwaysHomeAt(i) != nullptr) continue;
        e = StageEvent{};
        e.type = 249;
        e.p[1] = stageZeroFirstTalkPose + i;
        e.p[2] = talks + 2 * i + 1;
        events.Set(talks + 2 * i, e);
        last->followUp = talks + 2 * i;
        last = events.Find(talks + 2 * i);
    }

    // The residents the stage kept go to their poses (2 to 5), one after
    // the other, each given its spot's talk once it stands there; a resident
    // taken out lets the chain go on at once (neither the command nor the
    // talk finds it). The talk hook is used up by the talk: the message's
    // close gives it back, so that the resident talks again.
    if (StageEvent* first = events.Find(start)) first->moreSimultaneous[0] = residents;
    constexpr RwInt32 count = static_cast<RwInt32>(std::size(stageZeroResidents));
    for (RwInt32 i = 0; i < count; ++i)
    {
        const StageZeroResident& r = stageZeroResidents[i];
        e = StageEvent{};
        e.type = 438; // a partner command: to the pose's matrix
        e.p[0] = r.type;
        e.p[1] = 5;
        e.p[2] = 2 + i;
        e.followUp = residentTalks + i;
        events.Set(residents + i, e);
        const RwInt32 message = talks + 2 * r.talk + 1;
        e = StageEvent{};
        e.type = 443; // the partner's talk event
        e.p[0] = r.type;
        e.p[1] = message;
        e.followUp = i + 1 < count ? residents + i + 1 : 0;
        events.Set(residentTalks + i, e);
        StageEvent hook = e;
        hook.followUp = 0;
        events.Set(residentTalks + count + i, hook);
        events.Find(message)->followUp = residentTalks + count + i;
    }
    return events;
}

bool AddStageZeroPacks(std::vector<PackContents>& packs, std::string& error)
{
    StageOwnData own;
    own.stage = stageZero;
    own.description = SampleStageDescription(stageZero);
    for (const StageZeroResident& r : stageZeroResidents)
        own.description +=
            StageDescriptionLineText(StageKeyword::npc, {std::to_string(r.type)}) + "\r\n";
    own.stageData = StageZeroData().Write();
    own.events = StageZeroEvents().Write();
    own.worlds = [](bool collision, std::string& error)
    { return collision ? homeCollision() : WriteWorld(homeWorld(), error); };
    // The home clip tables: stand (0) and walk (4) loop; the items play
    // their one clip.
    const std::string home = PlayerDisplayClipTable();
    own.files.push_back({"models\\object\\ch01\\ch01h.anc", TextBytes(home)});
    own.files.push_back({"models\\object\\ch02\\ch02h.anc", TextBytes(home)});
    for (const char* item : {"it02", "it03"})
        own.files.push_back({std::string("models\\object\\ch01\\") + item + "\\" + item + ".anc",
                             TextBytes("1\n1 0 60 0\n")});
    // The residents' clip tables: the body's over the figure kit's clips,
    // each prop's in the clip controller's, one clip per motion.
    std::string propClips = std::to_string(residentClips) + "\n";
    for (int i = 0; i < residentClips; ++i)
        propClips += "1 0 60 0\n";
    for (const char* table : residentClipTables)
        own.files.push_back({table, TextBytes(ResidentClipTable())});
    for (const char* table : propClipTables)
        own.files.push_back({table, TextBytes(propClips)});
    // Each text line is placed at (x + 50, y - 35): inside the window at the
    // top of the screen, right of the speaker's portrait.
    std::vector<std::string> lines = {
        "", // the message count, once the table is whole
        std::to_string(stageZeroMessage) + ",0,1," + std::to_string(stageZeroMessageKind),
        "100,95,Write your progress down?"};
    int number = stageZeroMessage;
    for (const StageZeroTalk& talk : stageZeroTalks)
    {
        lines.push_back(std::to_string(++number) + ",0,1," + std::to_string(talk.kind));
        lines.push_back(std::string("100,95,") + talk.text);
    }
    static_assert(stageZeroMessage + int(std::size(stageZeroTalks)) < stageNoticeFirst);
    number = AddStageNotices(lines, number);
    // The last message greets a new game's first visit; nothing follows it.
    AddMessage(lines, ++number, 110, stageZeroWelcome);
    lines[0] = std::to_string(number);
    const Bytes messages = WideLines(lines);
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
