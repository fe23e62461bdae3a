#include "tools/databuilder/stagefifteen.h"
#include "tools/databuilder/figurecast.h"

#include "engine/world/rpclump.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/soundeffects.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/stagesetpieces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace databuilder
{

namespace
{

RwColorRGBA colour(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {r, g, b, 255};
}

RwClump* powerUnit()
{
    return BuildBoxModel({-10, 0, -10}, {10, 40, 10}, colour(230, 200, 40), nullptr);
}

RwClump* laser()
{
    return BuildBoxModel({-2, -2, -2}, {2, 2, 2}, colour(255, 40, 40), nullptr);
}

// The ship: its frames (the mask's mount, the figure's seat and the centre
// its shots leave from) sit on its top.
RwClump* ship()
{
    return BuildBoxModel({-20, 0, -20}, {20, 30, 20}, colour(120, 130, 160), nullptr,
                         {"Glass_Dummy02", "boss_root", "st15-2 center"});
}

RwClump* mask()
{
    return BuildBoxModel({-12, 0, -12}, {12, 10, 12}, colour(170, 220, 255), nullptr);
}

RwClump* tubBomb()
{
    return BuildBoxModel({-8, 0, -8}, {8, 14, 8}, colour(60, 60, 60), nullptr);
}

constexpr const char* loaderLiftModel = "models\\object\\special\\36\\36.dff";
constexpr const char* loaderGateModel = "models\\object\\special\\36\\3601.dff";
constexpr const char* loaderGateAnimation = "models\\object\\special\\36\\3601.anm";

// A loader's lift: a platform whose top carries the rider.
RwClump* loaderLift()
{
    return BuildBoxModel({-15, 0, -15}, {15, stageFifteenLoadHeight, 15}, colour(200, 90, 30),
                         nullptr, {"load"});
}

// Its gate: a leaf across the rider's way out, which slides up as it opens
// (the game turns it to the first key's time and back).
RwClump* loaderGate()
{
    return PartModel({-4, 0, -30}, {4, 60, 30}, colour(90, 90, 100), "leaf");
}
RwAnimation* loaderGateOpening()
{
    return PartSlide(0.665f, 0.0f, 58.0f);
}

// The local state the loader's release puts a rider of the kind in.
RwInt32 releaseState(RwInt32 kind)
{
    return kind == 16 ? 3 : 4;
}

// The machine text with state `id`'s action parameter set to `param`; its
// state line reads: scale, "min", time, "max", time, parameter, spare, id.
std::string withStateParam(const std::string& text, RwInt32 id, RwReal param)
{
    std::istringstream in(text);
    std::string out, line;
    bool stateLine = false;
    while (std::getline(in, line))
    {
        if (stateLine)
        {
            std::istringstream fields(line);
            std::vector<std::string> f;
            for (std::string w; fields >> w;)
                f.push_back(w);
            if (f.size() > 7 && f[7] == std::to_string(id))
            {
                char value[32];
                std::snprintf(value, sizeof value, "%.2f", static_cast<double>(param));
                f[5] = value;
                line.clear();
                for (std::size_t i = 0; i < f.size(); ++i)
                    line += (i == 0 ? "" : " ") + f[i];
            }
        }
        stateLine = line == "S";
        out += line + "\n";
    }
    return out;
}

// The stage's machine for a kind of its cast: the kind's own, its release
// state walking at the release's pace, and a state 99, where a rider stands
// once the loader has set it on its lift and again once it is off it. Kind
// 13 also flies up into the ship when the ship's pull takes it (state 39,
// which the pull puts it in), and vanishes there, out of play until a
// loader lets it out again.
std::string castFsmText(const EnemyKind& kind)
{
    const auto id = [&](RwInt32 local) { return std::to_string(100 * kind.kind + local); };
    std::string text =
        withStateParam(EnemyKindFsmText(kind), 100 * kind.kind + releaseState(kind.kind),
                       stageFifteenReleaseSpeed);
    const auto state = [&](RwInt32 local, const char* seconds, RwReal param, RwInt32 action)
    {
        char p[32];
        std::snprintf(p, sizeof p, "%.2f", static_cast<double>(param));
        return "S\n1.0 min " + std::string(seconds) + " max " + seconds + " " + p + " 0.0 " +
               id(local) + " " + id(local) + " 6 " + std::to_string(action) + "\n";
    };
    const auto to = [&](RwInt32 type, RwInt32 param, RwInt32 next)
    { return std::to_string(type) + " c " + std::to_string(param) + " to " + id(next) + " 0\n"; };
    using namespace EnemyKindState;
    const std::string blow =
        PlayerBlowText(100 * kind.kind + struck) + SpecialBlowText(100 * kind.kind + struck);
    // A rider stands still on its way down (the lift carries it only up
    // and down) and a moment once off it; then kind 13 goes for the player,
    // across the arena, and kind 16 keeps to the gates and waits for one
    // who comes near.
    if (!kind.regroups)
        text += state(back, "2.50", 0.0f, 16) + "T\n" + blow +
                to(0, 0, kind.kind == 13 ? approach : wait);
    if (kind.kind == 13)
    {
        // The flight ends itself at the ship's centre and tells the ship.
        text += state(stageFifteenPulledState, "10.00", 0.0f, 93) + "T\n" +
                to(0, 0, stageFifteenSwallowedState);
        text += state(stageFifteenSwallowedState, "1.00", 0.0f, 103) + "T\n" +
                to(0, 0, Gone(kind.kind));
    }
    return text;
}

} // namespace

std::vector<StageRead> StageFifteenReads(int character)
{
    // The ship keeps no projectile's model: nothing of the preload is made
    // real, so the kept model named is one no read bears (an empty name
    // would be the worlds'). The boss reads the unit three times, then the laser, the ship
    // and its clips, the mask and its clips, and the figure and its clips.
    const StageRead unit = OwnModel("models\\object\\me15\\power_r.dff", powerUnit);
    // The cast's kinds, each read when its first enemy is made: before the
    // boss.
    std::vector<StageRead> boss;
    std::vector<RwInt32> made;
    for (const RwInt32 kind : stageFifteenCast)
        if (std::find(made.begin(), made.end(), kind) == made.end())
        {
            made.push_back(kind);
            if (const EnemyKind* k = FindEnemyKind(kind))
                for (const StageRead& r : EnemyKindReads(*k))
                    boss.push_back(r);
        }
    for (const StageRead& r :
         {unit, unit, unit, OwnModel("models\\object\\me15\\laser.dff", laser),
          OwnModel("models\\object\\me15\\ship.dff", ship),
          OwnClips("models\\object\\me15\\ship.anm"),
          OwnModel("models\\object\\me15\\mask.dff", mask),
          OwnClips("models\\object\\me15\\mask.anm"), FigureRead("models\\object\\me15\\boss.dff"),
          OwnClips("models\\object\\me15\\boss.anm")})
        boss.push_back(r);
    std::vector<StageRead> reads = BossStageReads(character, "no projectile model", 0, boss);
    // The description's loader line reads its model set right after the
    // worlds: the lift, the gate and the gate's opening.
    std::size_t afterWorlds = 0;
    for (std::size_t i = 0; i < reads.size(); ++i)
        if (reads[i].entry.kind == StreamKind::world) afterWorlds = i + 1;
    const std::vector<StageRead> loaders{OwnModel(loaderLiftModel, loaderLift),
                                         OwnModel(loaderGateModel, loaderGate),
                                         OwnAnimation(loaderGateAnimation, loaderGateOpening)};
    reads.insert(reads.begin() + static_cast<std::ptrdiff_t>(afterWorlds), loaders.begin(),
                 loaders.end());
    // With the first character the stage also makes the standby character
    // (a jointed figure and its clips), after the player and before the
    // pickup items.
    if (character == 1)
        InsertReadsBefore(reads, "models\\object\\items\\Battery\\it05.dff",
                          {FigureRead("models\\object\\ch00\\ch00.dff"),
                           OwnClips("models\\object\\ch00\\ch00.anm")});
    // Last, once the stage stands: the tub bomb that the respawner's set-up
    // makes and keeps free, whose model the bombs of the ship's
    // reinforcements copy.
    reads.push_back(OwnModel("models\\object\\inter\\areabomb\\tubbomb.dff", tubBomb));
    return reads;
}

StageData StageFifteenData()
{
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {stageFifteenPlayerStart, {0, 0, 1}};
    d.hasGoal = true;
    d.goalPose = {{0, 0, -300}, {0, 0, 1}};
    d.cameras.push_back({{{0, 120, -420}, {0, 20, 0}, {0, 120, 160}}});
    d.hasBoss = true;
    d.boss.words[6] = 511;
    // P0 the ship; P1 to P6 the units, every sixth of the circle, half a
    // sixth aside from the line to the player's start so that the beams
    // find the player there.
    d.bossPoints.push_back({{0, 0, 0}, {0, 0, -1}});
    for (int k = 0; k < 6; ++k)
    {
        const float a = (static_cast<float>(k) + 0.5f) * 3.14159265f / 3.0f;
        d.bossPoints.push_back(
            {{-stageFifteenUnitRing * std::sin(a), 0, -stageFifteenUnitRing * std::cos(a)},
             {0, 0, -1}});
    }
    // The tub bombs' places, each at its own distance from the ship so that
    // the pull brings them in one after another.
    for (const float r : stageFifteenBombRings)
        d.points.push_back({{r, 0, 0}});
    // The cast waits out of play (spawn word 6) until a loader lets it
    // out; its records stand where the riders come down.
    const float loaderZ[] = {-126.528f, 91.408f, 311.261f};
    for (std::size_t i = 0; i < std::size(stageFifteenCast); ++i)
    {
        StageEnemyRecord record{};
        record.pose = {{232.767f, 0, loaderZ[i]}, {-1, 0, 0}};
        record.kind = stageFifteenCast[i];
        record.spawnWord = 6;
        d.enemies.push_back(record);
    }
    return d;
}

StageEventTable StageFifteenEvents()
{
    using namespace StageFifteenEvent;
    StageEventTable events = BossStageEvents();
    // The start event also sets the watch on the second phase and the tub
    // bombs' respawner.
    StageEvent* start = events.Find(BossStageEvent::start);
    int added = 0;
    for (RwInt32& more : start->moreSimultaneous)
        if (more == 0 && added < 2) more = added++ == 0 ? phaseWatch : bombRespawner;

    StageEvent e;
    e.type = 422; // a condition watch: the boss in its final phase
    e.p[1] = 4;
    e.p[3] = secondFight;
    events.Set(phaseWatch, e);

    e = StageEvent{};
    e.type = 476;
    events.Set(secondFight, e);

    // The ship's reinforcements bring back the tub bombs (241) on the
    // stage's points.
    e = StageEvent{};
    e.type = 451;
    e.p[1] = 241;
    for (std::size_t i = 0; i < std::size(stageFifteenBombRings); ++i)
        e.p[2 + i] = static_cast<RwInt32>(i + 1);
    events.Set(bombRespawner, e);
    return events;
}

std::vector<PackNamedFile> StageFifteenCastFiles()
{
    std::vector<PackNamedFile> files;
    std::vector<RwInt32> made;
    for (const RwInt32 kind : stageFifteenCast)
    {
        const EnemyKind* k = FindEnemyKind(kind);
        if (k == nullptr || std::find(made.begin(), made.end(), kind) != made.end()) continue;
        made.push_back(kind);
        AddEnemyKindFiles(*k, files);
        std::string machine = k->model;
        machine.replace(machine.size() - 3, 3, "fsm");
        for (PackNamedFile& f : files)
            if (f.name == machine) f.data = TextBytes(castFsmText(*k));
    }
    return files;
}

bool AddStageFifteenPacks(std::vector<PackContents>& packs, std::string& error)
{
    StageOwnData own;
    own.stage = stageFifteen;
    own.description = SampleStageDescription(stageFifteen) +
                      StageDescriptionLineText(StageKeyword::eventObject, {"36"}) + "\r\n";
    own.stageData = StageFifteenData().Write();
    own.events = StageFifteenEvents().Write();
    // The ship idles in clip 0 and ends its opening (1) and closing (9);
    // the mask loops its clip 0; the figure stands in 0 and 4 and ends the
    // others.
    const std::string shipClips = StageClipTable(10, 15, {0});
    const std::string maskClips = StageClipTable(3, 15, {0});
    const std::string figureClips = PilotClipTable(stageFifteen);
    const std::string standbyClips = StandbyClipTable();
    own.files = {
        {"models\\object\\me15\\ship.anc", Bytes(shipClips.begin(), shipClips.end())},
        {"models\\object\\me15\\mask.anc", Bytes(maskClips.begin(), maskClips.end())},
        {"models\\object\\me15\\boss.anc", Bytes(figureClips.begin(), figureClips.end())},
        {"models\\object\\ch00\\ch00.anc", Bytes(standbyClips.begin(), standbyClips.end())}};
    // The stage's sound list is stage 1's, the laser's hum (534) its own.
    std::vector<int> ids = StageSoundIds();
    if (std::find(ids.begin(), ids.end(), stageFifteenLaserSound) == ids.end())
        ids.push_back(stageFifteenLaserSound);
    const std::string sounds = SoundListText(ids);
    own.files.push_back({"SD_PC\\AUDIO15.TXT", Bytes(sounds.begin(), sounds.end())});
    char wav[32];
    std::snprintf(wav, sizeof wav, "SD_PC\\VSE%05d.WAV", stageFifteenLaserSound);
    own.files.push_back({wav, ToneWavBytes(1.0f, 220.0f)});
    for (PackNamedFile& f : StageFifteenCastFiles())
        own.files.push_back(std::move(f));
    return AddStagePacks(StageFifteenReads, own, packs, error);
}

bool WriteStageFifteenLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteStageMusic(out, stageFifteen, error);
}

} // namespace databuilder
