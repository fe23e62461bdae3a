#include "tools/databuilder/stageonefollower.h"

#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/stagedescription.h"

namespace databuilder
{
namespace
{
// The partner command event type and its sub-commands.
constexpr RwInt32 kPartnerCommand = 438;
constexpr RwInt32 kSetPose = 5;
constexpr RwInt32 kStop = 0;
} // namespace

std::string StageOneFollowerLine()
{
    return StageDescriptionLineText(StageKeyword::npc, {std::to_string(stageOneFollowerType)}) +
           "\r\n";
}

void AddFollowerClipFiles(std::vector<PackNamedFile>& files)
{
    // The animated-model layout over the followers' clips.
    const std::string body = FollowerClipTable();
    for (int n = 9; n <= 15; ++n)
    {
        const std::string name = (n < 10 ? "ch0" : "ch") + std::to_string(n);
        files.push_back(
            {"models\\object\\" + name + "\\" + name + ".anc", Bytes(body.begin(), body.end())});
    }
    // The props' one clip each, in the clip controller's layout: the pudding
    // and the held banana play theirs once, the peel lies still in its first.
    const std::string prop = "1\n1 0 60 0\n";
    for (const char* name :
         {"models\\object\\ch09\\Pudding.anc", "models\\object\\ch13\\banana_p.anc",
          "models\\object\\ch13\\banana_b.anc"})
        files.push_back({name, Bytes(prop.begin(), prop.end())});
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
