#include "tools/databuilder/stagefiles.h"

#include "tools/databuilder/enginesession.h"

namespace databuilder {

StageData SampleStageData()
{
    StageData data;
    data.hasPlayerStart = true;
    data.playerStart = {{0, 0, 0}, {0, 0, 1}};
    data.hasGoal = true;
    data.goalPose = {{0, 0, 200}, {0, 0, 1}};
    data.cameras.push_back({{{0, 40, -80}, {0, 10, 0}, {0, 40, 80}}});
    // Walking 50 units forward enters the switch box, which runs event 4.
    data.switchBoxes.push_back({{0, 0, 50}, {40, 40, 20}, 4, 0});
    // An area around the goal: event 5 on entering, none on leaving.
    data.areas.push_back({5, 0, {0, 0, 200}, {60, 40, 60}});
    data.triggerBoxes.push_back({{0, 10, 120}, {80, 20, 4}});
    data.points.push_back({{20, 0, 100}});
    data.poses.push_back({{0, 0, 150}, {0, 0, -1}});
    return data;
}

StageEventTable SampleStageEvents()
{
    StageEventTable events;
    events.Resize(5);
    StageEvent start;
    start.keyA = 410; // the start event: a plain link to the timer
    start.followUp = 2;
    events.Set(1, start);
    StageEvent timer;
    timer.type = 401; // after one second, once
    timer.p[1] = 1;
    timer.p[2] = 1000;
    timer.followUp = 3;
    events.Set(2, timer);
    StageEvent wall;
    wall.type = 403; // the trigger box walls off the goal until the switch
    wall.p[0] = 1;
    wall.p[1] = 1;
    events.Set(3, wall);
    StageEvent open;
    open.type = 403; // the switch takes the wall away again
    open.p[0] = 1;
    open.p[1] = 0;
    events.Set(4, open);
    StageEvent goal;
    goal.followUp = -1; // reaching the goal ends the stage
    events.Set(5, goal);
    return events;
}

bool WriteStageFiles(const std::filesystem::path& out, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories((out / stageOneDataFile).parent_path(), ec);
    return WriteFileBytes(out / stageOneDataFile, SampleStageData().Write(), error) &&
           WriteFileBytes(out / stageOneEventFile, SampleStageEvents().Write(), error);
}

} // namespace databuilder
