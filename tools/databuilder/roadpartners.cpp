#include "tools/databuilder/roadpartners.h"

#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/figureitem.h"
#include "tools/databuilder/stagedescription.h"

#include <algorithm>

namespace databuilder
{

namespace
{
// The partner command event and its sub-commands.
constexpr RwInt32 kPartnerCommand = 438;
constexpr RwInt32 kSetPose = 5;
constexpr RwInt32 kStop = 0;
constexpr RwInt32 kToPose = 310;
constexpr RwInt32 kStopped = 311;
constexpr RwInt32 kDuoToPose = 312;
// The duo's scene, one command after another.
constexpr RwInt32 kPlayAndWait = 7;
constexpr RwInt32 kWalk = 1;
constexpr RwInt32 kDuoCheer = 313;
constexpr RwInt32 kDuoRise = 314;
constexpr RwInt32 kDuoDown = 315;
constexpr RwInt32 kDuoSideBySide = 316;
constexpr RwInt32 kDuoStand = 317;
// The singles, after the pair is placed: each turned the way the pair
// faces, then set at the reference (which puts it at its side), then
// their cheers.
constexpr RwInt32 kSetPosition = 3;
constexpr RwInt32 kSetDirection = 4;
constexpr RwInt32 kSingleFace[] = {318, 320};
constexpr RwInt32 kSinglePlace[] = {319, 321};
constexpr RwInt32 kSingleCheer[] = {322, 323};
constexpr RwInt32 kSingleStand[] = {324, 325};
// Far along the way the duo faces: the singles turn toward it.
constexpr RwV3d singlesFaceToward{duoSinglesAt.x + 1000 * duoFacing.x, 0,
                                  duoSinglesAt.z + 1000 * duoFacing.z};
// The action codes of the cheer (clip 12) and the gathering (clip 14).
constexpr RwInt32 kCheerAction = 10;
constexpr RwInt32 kGatherAction = 11;

// The first read after the description's lines: the followers' preload.
constexpr const char* afterDescription = "models\\object\\ch09\\ch09.dff";

bool hasFollower(int stage, int character)
{
    return stage == panFollowerStage && character == 1;
}

bool hasDuo(int stage)
{
    return stage == duoStage;
}

// The 1-based number of the pose at `at`, 0 when there is none.
RwInt32 pointNumber(const StageData& data, const RwV3d& at)
{
    const auto found = std::find_if(data.points.begin(), data.points.end(),
                                    [&](const StagePoint& p)
                                    { return p.position.x == at.x && p.position.z == at.z; });
    return found == data.points.end() ? 0 : static_cast<RwInt32>(found - data.points.begin()) + 1;
}

RwInt32 poseNumber(const StageData& data, const RwV3d& at)
{
    const auto found = std::find_if(data.poses.begin(), data.poses.end(),
                                    [&](const StagePose& p)
                                    { return p.position.x == at.x && p.position.z == at.z; });
    return found == data.poses.end() ? 0 : static_cast<RwInt32>(found - data.poses.begin()) + 1;
}

// Runs `event` with the start event, in its first free slot; false when
// none is free.
bool runWithStart(StageEventTable& events, RwInt32 event)
{
    StageEvent* start = events.Find(1);
    if (start == nullptr) return false;
    RwInt32* slot =
        std::find(std::begin(start->moreSimultaneous), std::end(start->moreSimultaneous), 0);
    if (slot == std::end(start->moreSimultaneous)) return false;
    *slot = event;
    return true;
}

bool sameStretch(const FigureClipUse& a, const FigureClipUse& b)
{
    return a.clip == b.clip && a.from == b.from && a.to == b.to;
}
} // namespace

std::string PanFollowerClipTable()
{
    const std::vector<FigureClipUse> set = PlayerClipUses();
    std::vector<FigureClipUse> uses = FollowerClipUses();
    // The chase runs until the partner bumps into its enemy: it loops, as
    // the running motion does.
    uses[5] = uses[12];
    // A motion whose stretch the player plays at another length takes that
    // length, rather than falling back to the set's first clip.
    for (FigureClipUse& use : uses)
    {
        const auto same = [&](const FigureClipUse& s)
        { return sameStretch(s, use) && s.frames == use.frames; };
        if (std::any_of(set.begin(), set.end(), same)) continue;
        const auto like = std::find_if(set.begin(), set.end(),
                                       [&](const FigureClipUse& s) { return sameStretch(s, use); });
        if (like != set.end()) use.frames = like->frames;
    }
    return FigureClipSetTable(set, uses);
}

std::string DuoClipTable()
{
    const std::vector<FigureClipUse> uses = DuoClipUses();
    return FigureClipSetTable(uses);
}

void AddRoadPartnerReads(int stage, int character, std::vector<StageRead>& reads)
{
    using K = StreamKind;
    using O = StreamObject;
    // ch02's body and the player ch02's clips, then the pan and the pan's
    // loop.
    if (hasFollower(stage, character))
        InsertReadsBefore(
            reads, afterDescription,
            {StageRead{{"models\\object\\ch02\\ch02.dff", K::clump, O::followerFigure, false}},
             StageRead{{"models\\object\\ch02\\ch02.anm", K::animation, O::figureWalk, false}},
             StageRead{{"models\\object\\ch02\\it01\\it01.dff", K::clump, O::panItem, false}},
             StageRead{
                 {"models\\object\\ch02\\it01\\it01.anm", K::animation, O::figureWalk, false}}});
    // The pair reads ch16's body and clips, then ch17's.
    if (hasDuo(stage))
        InsertReadsBefore(
            reads, afterDescription,
            {StageRead{{"models\\object\\ch16\\ch16.dff", K::clump, O::followerFigure, false}},
             StageRead{{"models\\object\\ch16\\ch16.anm", K::animation, O::figureWalk, false}},
             StageRead{{"models\\object\\ch17\\ch17.dff", K::clump, O::followerFigure, false}},
             StageRead{{"models\\object\\ch17\\ch17.anm", K::animation, O::figureWalk, false}},
             // Then ch16 alone and ch17 alone, each its own.
             StageRead{{"models\\object\\ch16\\ch16.dff", K::clump, O::followerFigure, false}},
             StageRead{{"models\\object\\ch16\\ch16.anm", K::animation, O::figureWalk, false}},
             StageRead{{"models\\object\\ch17\\ch17.dff", K::clump, O::followerFigure, false}},
             StageRead{{"models\\object\\ch17\\ch17.anm", K::animation, O::figureWalk, false}}});
}

std::string RoadPartnerDescriptionLines(int stage, int character)
{
    std::string lines;
    if (hasFollower(stage, character))
        lines +=
            StageDescriptionLineText(StageKeyword::npc, {std::to_string(panFollowerType)}) + "\r\n";
    if (hasDuo(stage))
        for (RwInt32 type : {duoType, duoSingleTypes[0], duoSingleTypes[1]})
            lines += StageDescriptionLineText(StageKeyword::npc, {std::to_string(type)}) + "\r\n";
    return lines;
}

void AddRoadPartnerData(int stage, StageData& data)
{
    if (stage == panFollowerStage)
    {
        data.poses.push_back({panFollowerAt, {0, 0, 1}});
        // Facing the start. On the second character's road the player ch02
        // meets it instead.
        StageEnemyRecord record{};
        record.pose = {panTargetAt, {0, 0, -1}};
        record.kind = panTargetKind;
        data.enemies.push_back(record);
    }
    if (hasDuo(stage))
    {
        data.poses.push_back({duoAt, duoFacing});
        data.points.push_back({duoAt});
        data.points.push_back({duoSinglesAt});
        data.points.push_back({singlesFaceToward});
        data.switchBoxes.push_back(
            {duoAt, {2 * duoSceneReach, 2 * duoSceneReach, 2 * duoSceneReach}, kDuoCheer, 0});
    }
}

void AddRoadPartnerEvents(int stage, const StageData& data, StageEventTable& events)
{
    if (stage != panFollowerStage && !hasDuo(stage)) return;
    if (events.GetCount() < kDuoToPose) events.Resize(kDuoToPose);
    auto toPose = [&](RwInt32 event, RwInt32 type, RwInt32 pose, RwInt32 then)
    {
        StageEvent e;
        e.type = kPartnerCommand;
        e.p[0] = type;
        e.p[1] = kSetPose;
        e.p[2] = pose;
        e.followUp = then;
        events.Set(event, e);
    };
    // A partner the road does not make takes the commands as done at once.
    const RwInt32 follower = stage == panFollowerStage ? poseNumber(data, panFollowerAt) : 0;
    if (follower != 0 && runWithStart(events, kToPose))
    {
        toPose(kToPose, panFollowerType, follower, kStopped);
        StageEvent halt;
        halt.type = kPartnerCommand;
        halt.p[0] = panFollowerType;
        halt.p[1] = kStop;
        events.Set(kStopped, halt);
    }
    const RwInt32 duo = hasDuo(stage) ? poseNumber(data, duoAt) : 0;
    const RwInt32 singles = hasDuo(stage) ? pointNumber(data, duoSinglesAt) : 0;
    const RwInt32 toward = hasDuo(stage) ? pointNumber(data, singlesFaceToward) : 0;
    const bool withSingles = singles != 0 && toward != 0;
    if (duo != 0 && runWithStart(events, kDuoToPose))
    {
        toPose(kDuoToPose, duoType, duo, withSingles ? kSingleFace[0] : 0);
        if (withSingles)
        {
            if (events.GetCount() < kSingleStand[1]) events.Resize(kSingleStand[1]);
            for (int i = 0; i < 2; ++i)
            {
                StageEvent e;
                e.type = kPartnerCommand;
                e.p[0] = duoSingleTypes[i];
                e.p[1] = kSetDirection;
                e.p[2] = toward;
                e.followUp = kSinglePlace[i];
                events.Set(kSingleFace[i], e);
                e.p[1] = kSetPosition;
                e.p[2] = singles;
                e.followUp = i == 0 ? kSingleFace[1] : 0;
                events.Set(kSinglePlace[i], e);
            }
        }
    }
    // The scene: each command's end runs the next.
    const RwInt32 down = hasDuo(stage) ? pointNumber(data, duoAt) : 0;
    if (duo == 0 || down == 0) return;
    const RwInt32 last = withSingles ? kSingleStand[1] : kDuoStand;
    if (events.GetCount() < last) events.Resize(last);
    auto command = [&](RwInt32 event, RwInt32 code, RwInt32 parameter, RwInt32 then)
    {
        StageEvent e;
        e.type = kPartnerCommand;
        e.p[0] = duoType;
        e.p[1] = code;
        e.p[2] = parameter;
        e.followUp = then;
        events.Set(event, e);
    };
    command(kDuoCheer, kPlayAndWait, kCheerAction, kDuoRise);
    // The gathering runs on into the rise; the command ends with the rise.
    command(kDuoRise, kPlayAndWait, kGatherAction, kDuoDown);
    command(kDuoDown, kWalk, down, kDuoSideBySide);
    // Walking, ch17 went on ch16's matrix: the pose puts each at its side.
    command(kDuoSideBySide, kSetPose, duo, kDuoStand);
    command(kDuoStand, kPlayAndWait, -1, withSingles ? kSingleCheer[0] : 0);
    if (!withSingles) return;
    // Then each alone cheers, ch16 first; each cheer's end stands it again
    // and hands on to the next.
    auto single = [&](RwInt32 event, RwInt32 type, RwInt32 code, RwInt32 parameter, RwInt32 then)
    {
        command(event, code, parameter, then);
        events.Find(event)->p[0] = type;
    };
    single(kSingleCheer[0], duoSingleTypes[0], kPlayAndWait, kCheerAction, kSingleStand[0]);
    single(kSingleStand[0], duoSingleTypes[0], kPlayAndWait, -1, kSingleCheer[1]);
    single(kSingleCheer[1], duoSingleTypes[1], kPlayAndWait, kCheerAction, kSingleStand[1]);
    single(kSingleStand[1], duoSingleTypes[1], kPlayAndWait, -1, 0);
}

void AddRoadPartnerFiles(int stage, std::vector<PackNamedFile>& files)
{
    if (hasDuo(stage))
    {
        const std::string duo = DuoClipTable();
        for (const char* name :
             {"models\\object\\ch16\\ch16.anc", "models\\object\\ch17\\ch17.anc"})
            files.push_back({name, Bytes(duo.begin(), duo.end())});
    }
    if (stage != panFollowerStage) return;
    const std::string clips = PanFollowerClipTable();
    const std::string pan = PlayerItemClipTable();
    files.push_back({"models\\object\\ch02\\ch02npc.anc", Bytes(clips.begin(), clips.end())});
    files.push_back({"models\\object\\ch02\\it01\\it01.anc", Bytes(pan.begin(), pan.end())});
}

} // namespace databuilder
