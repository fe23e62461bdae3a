#include "tools/databuilder/stagetwelve.h"
#include "tools/databuilder/figurecast.h"

#include "engine/world/rpclump.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"

namespace databuilder
{

namespace
{

RwColorRGBA colour(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {r, g, b, 255};
}

// The saucer: a flat disc-like box with the frames the boss looks for.
RwClump* saucer()
{
    return BuildBoxModel({-30, 0, -30}, {30, 24, 30}, colour(150, 150, 170), nullptr,
                         {"Center", "glove", "BossTop", "Wheels1", "Wheels2", "Wheels3"});
}

// The arena wall: a box about the arena turned inside out (one axis
// mirrored, so that every face looks inward), reaching below the floor so
// that nothing slips under it.
RwClump* arenaWall()
{
    const float w = stageTwelveWallHalf;
    RwClump* wall = BuildBoxModel({w, -40, -w}, {-w, 200, w}, colour(255, 255, 255), nullptr);
    // The registry takes a mesh object's triangles only from atomics on a
    // frame named "collision": without the name the saucer meets no wall.
    if (wall != nullptr && !NameFrame(RwClumpGetFrame(wall), "collision"))
    {
        RwClumpDestroy(wall);
        return nullptr;
    }
    return wall;
}

} // namespace

std::vector<StageRead> StageTwelveReads(int character)
{
    // The boss sets three baseballs out from the projectile's preloaded
    // model; then come the wall, the pilot and the saucer, each model
    // followed by its clips.
    return BossStageReads(character, "models\\object\\ammo\\baseball.dff", 0xffffff,
                          {OwnModel("models\\object\\me12\\wall.dff", arenaWall),
                           FigureRead("models\\object\\me12\\Boss.dff"),
                           OwnClips("models\\object\\me12\\Boss.anm"),
                           OwnModel("models\\object\\me12\\ufo.dff", saucer),
                           OwnClips("models\\object\\me12\\ufo.anm")});
}

StageData StageTwelveData()
{
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {stageTwelvePlayerStart, {0, 0, 1}};
    d.hasGoal = true;
    d.goalPose = {{0, 0, -200}, {0, 0, 1}};
    d.cameras.push_back({{{0, 80, -310}, {0, 20, 0}, {0, 80, 160}}});
    d.hasBoss = true;
    d.boss.words[6] = 507;
    return d;
}

bool AddStageTwelvePacks(std::vector<PackContents>& packs, std::string& error)
{
    StageOwnData own;
    own.stage = stageTwelve;
    own.description = SampleStageDescription(stageTwelve);
    own.stageData = StageTwelveData().Write();
    own.events = BossStageEvents().Write();
    // The saucer's clips 4, 10, 12, 16, 18 and 20 repeat: the program counts
    // the ends of 4 (a punch at each, three to a volley) and of 16 (the dizzy
    // loops) and lets the others run on; a clip that stops would end again
    // every frame. The pilot's all loop.
    const std::string ufo = StageClipTable(26, 15, {4, 10, 12, 16, 18, 20});
    const std::string pilotClips = PilotClipTable(stageTwelve);
    own.files = {{"models\\object\\me12\\ufo.anc", Bytes(ufo.begin(), ufo.end())},
                 {"models\\object\\me12\\Boss.anc", Bytes(pilotClips.begin(), pilotClips.end())}};
    return AddStagePacks(StageTwelveReads, own, packs, error);
}

bool WriteStageTwelveLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteStageMusic(out, stageTwelve, error);
}

} // namespace databuilder
