#include "tools/databuilder/stageonefollower.h"

#include "tools/databuilder/stagedescription.h"

namespace databuilder
{
namespace
{
// The partner command event type and its sub-commands.
constexpr RwInt32 kPartnerCommand = 438;
constexpr RwInt32 kSetPose = 5;
constexpr RwInt32 kStop = 0;
// The follower's motions whose clips loop: standing and running.
constexpr int kClipCount = 27;
bool loops(int clip)
{
    return clip == 0 || clip == 12;
}
} // namespace

std::string StageOneFollowerLine()
{
    return StageDescriptionLineText(StageKeyword::npc, {std::to_string(stageOneFollowerType)}) +
           "\r\n";
}

std::string StageOneFollowerClips()
{
    // The animated-model layout over the figure's one-second loop.
    std::string t = std::to_string(kClipCount) + "\n";
    for (int i = 0; i < kClipCount; ++i)
        t += loops(i) ? "2 0 60 1 0\n" : "2 0 30 0 0\n";
    return t;
}

void AddStageOneFollowerPose(StageData& data)
{
    // To the player's left, facing the way the player does.
    data.poses.push_back({{-30, 0, -10}, {0, 0, 1}});
}

void AddStageOneFollowerEvents(StageEventTable& events)
{
    const RwInt32 place = events.GetCount() + 1;
    const RwInt32 stop = place + 1;
    events.Resize(stop);
    if (StageEvent* start = events.Find(1)) start->followUp = place;
    StageEvent toPose;
    toPose.type = kPartnerCommand;
    toPose.p[0] = stageOneFollowerType;
    toPose.p[1] = kSetPose;
    toPose.p[2] = static_cast<RwInt32>(1); // the first pose
    toPose.followUp = stop;
    events.Set(place, toPose);
    StageEvent halt;
    halt.type = kPartnerCommand;
    halt.p[0] = stageOneFollowerType;
    halt.p[1] = kStop;
    events.Set(stop, halt);
}
} // namespace databuilder
