#include "tools/databuilder/stagefifteen.h"
#include "tools/databuilder/figurecast.h"

#include "engine/world/rpclump.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/soundeffects.h"
#include "tools/databuilder/stagedescription.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

} // namespace

std::vector<StageRead> StageFifteenReads(int character)
{
    // The ship keeps no projectile's model: nothing of the preload is made
    // real, so the kept model named is one no read bears (an empty name
    // would be the worlds'). The boss reads the unit three times, then the laser, the ship
    // and its clips, the mask and its clips, and the figure and its clips.
    const StageRead unit = OwnModel("models\\object\\me15\\power_r.dff", powerUnit);
    std::vector<StageRead> reads =
        BossStageReads(character, "no projectile model", 0,
                       {unit, unit, unit, OwnModel("models\\object\\me15\\laser.dff", laser),
                        OwnModel("models\\object\\me15\\ship.dff", ship),
                        OwnClips("models\\object\\me15\\ship.anm"),
                        OwnModel("models\\object\\me15\\mask.dff", mask),
                        OwnClips("models\\object\\me15\\mask.anm"),
                        FigureRead("models\\object\\me15\\boss.dff"),
                        OwnClips("models\\object\\me15\\boss.anm")});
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

bool AddStageFifteenPacks(std::vector<PackContents>& packs, std::string& error)
{
    StageOwnData own;
    own.stage = stageFifteen;
    own.description = SampleStageDescription(stageFifteen);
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
    return AddStagePacks(StageFifteenReads, own, packs, error);
}

bool WriteStageFifteenLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteStageMusic(out, stageFifteen, error);
}

} // namespace databuilder
