/*
 * Adds one follower to one stage through separate hooks for the stream reads, the description
 * line, the stage data, the events and the pack's files. The reads and the description line also
 * depend on the character, while the pose, events and files depend on the stage alone.
 * AddPanFollowerData has to run before AddPanFollowerEvents, which looks the pose up in the same
 * data and adds nothing if it is not there. For other stages each hook leaves its input as it was.
 */
#include "tools/databuilder/panfollower.h"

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

// The first read after the description's lines: the followers' preload.
constexpr const char* afterDescription = "models\\object\\ch09\\ch09.dff";

bool hasFollower(int stage, int character)
{
    return stage == panFollowerStage && character == 1;
}

// The length in frames is left out on purpose of the match: two uses may agree here and still
// differ in `frames`, which is the case PanFollowerClipTable evens out.
bool sameStretch(const FigureClipUse& a, const FigureClipUse& b)
{
    return a.clip == b.clip && a.from == b.from && a.to == b.to;
}
} // namespace

std::string PanFollowerClipTable()
{
    const std::vector<FigureClipUse> set = PlayerClipUses();
    // Must hold at least 13 uses, as entries 5 and 12 are reached by index below.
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
        // An exact match anywhere in the set wins, even behind an entry with another length. A use
        // of 20 frames stays at 20 if the set has its stretch at 30 and at 20, and becomes 30 if
        // it has only the 30.
        if (std::any_of(set.begin(), set.end(), same)) continue;
        const auto like = std::find_if(set.begin(), set.end(), [&](const FigureClipUse& s)
                                       { return sameStretch(s, use); });
        // A stretch the player does not have at all keeps its own length.
        if (like != set.end()) use.frames = like->frames;
    }
    return FigureClipSetTable(set, uses);
}

void AddPanFollowerReads(int stage, int character, std::vector<StageRead>& reads)
{
    // Must agree with the test in PanFollowerDescriptionLines: these reads are the ones that line
    // causes, so one without the other would put the stream out of step.
    if (!hasFollower(stage, character)) return;
    using K = StreamKind;
    using O = StreamObject;
    // Its body and the player ch02's clips, then the pan and the pan's loop.
    InsertReadsBefore(
        reads, afterDescription,
        {StageRead{{"models\\object\\ch02\\ch02.dff", K::clump, O::followerFigure, false}},
         StageRead{{"models\\object\\ch02\\ch02.anm", K::animation, O::figureWalk, false}},
         StageRead{{"models\\object\\ch02\\it01\\it01.dff", K::clump, O::panItem, false}},
         StageRead{{"models\\object\\ch02\\it01\\it01.anm", K::animation, O::figureWalk, false}}});
}

std::string PanFollowerDescriptionLines(int stage, int character)
{
    if (!hasFollower(stage, character)) return {};
    return StageDescriptionLineText(StageKeyword::npc, {std::to_string(panFollowerType)}) + "\r\n";
}

void AddPanFollowerData(int stage, StageData& data)
{
    if (stage != panFollowerStage) return;
    // Added at the end, so the poses already there keep their numbers.
    data.poses.push_back({panFollowerAt, {0, 0, 1}});
}

void AddPanFollowerEvents(int stage, const StageData& data, StageEventTable& events)
{
    if (stage != panFollowerStage) return;
    // Compares x and z only. Exact equality works because the pose was copied from this same
    // constant; if another pose shares the spot, the first one is taken.
    const auto at = std::find_if(data.poses.begin(), data.poses.end(), [](const StagePose& p)
                                 { return p.position.x == panFollowerAt.x &&
                                          p.position.z == panFollowerAt.z; });
    StageEvent* start = events.Find(1);
    if (at == data.poses.end() || start == nullptr) return;
    // A zero marks a free slot in the start event's list.
    RwInt32* slot = std::find(std::begin(start->moreSimultaneous),
                              std::end(start->moreSimultaneous), 0);
    // With no free slot nothing has been changed yet, so the table stays as it was.
    if (slot == std::end(start->moreSimultaneous)) return;
    if (events.GetCount() < kStopped) events.Resize(kStopped);
    *slot = kToPose;
    StageEvent toPose;
    toPose.type = kPartnerCommand;
    toPose.p[0] = panFollowerType;
    toPose.p[1] = kSetPose;
    // Pose numbers count from 1, so the pose at index 0 is number 1.
    toPose.p[2] = static_cast<RwInt32>(at - data.poses.begin()) + 1;
    // The stop is a follow-up, not a second simultaneous event, so that it comes after the pose is
    // set.
    toPose.followUp = kStopped;
    events.Set(kToPose, toPose);
    StageEvent halt;
    halt.type = kPartnerCommand;
    halt.p[0] = panFollowerType;
    halt.p[1] = kStop;
    events.Set(kStopped, halt);
}

// Both clip tables go in for either character, since only the stage is tested.
void AddPanFollowerFiles(int stage, std::vector<PackNamedFile>& files)
{
    if (stage != panFollowerStage) return;
    const std::string clips = PanFollowerClipTable();
    const std::string pan = PlayerItemClipTable();
    files.push_back({"models\\object\\ch02\\ch02npc.anc", Bytes(clips.begin(), clips.end())});
    files.push_back({"models\\object\\ch02\\it01\\it01.anc", Bytes(pan.begin(), pan.end())});
}

} // namespace databuilder
