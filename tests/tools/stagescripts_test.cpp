// The scripted corners of stages 2, 10 and 14 in the data set: the stages'
// whole data and event tables (as the packs assemble them) survive their
// writers and readers; the scripts hold the event types they are there for;
// every event of a script is reached from something a player does or from
// the start, every record an event names is there and is what it means, and
// the scripts' ground lies behind the start, off the way the stage is
// cleared by.
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/roadpartners.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stageordinarylayout.h"
#include "tools/databuilder/stagescripts.h"
#include "tools/databuilder/stagesetpieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace
{
using namespace databuilder;
namespace E = databuilder::StageScriptEvent;

struct Stage
{
    StageData data;
    StageEventTable events;
};

// As the packs build them, through the files' bytes.
Stage built(int stage)
{
    const OrdinaryStage* row = FindOrdinaryStage(stage);
    EXPECT_NE(row, nullptr);
    const StageData data = OrdinaryStageData(*row);
    StageEventTable events = OrdinaryStageEvents(stage);
    AddStageCastEvents(stage, data, events);
    AddRoadPartnerEvents(stage, data, events);
    AddGateEvents(stage, events);
    AddStageScriptEvents(stage, data, events);
    Stage out;
    std::string error;
    const auto dataBytes = data.Write();
    EXPECT_TRUE(out.data.Parse(dataBytes.data(), dataBytes.size(), &error)) << error;
    const auto eventBytes = events.Write();
    EXPECT_TRUE(out.events.Parse(eventBytes.data(), eventBytes.size(), &error)) << error;
    return out;
}

bool inBox(const RwV3d& centre, const RwV3d& size, const RwV3d& p)
{
    return std::fabs(p.x - centre.x) <= size.x / 2 && std::fabs(p.y - centre.y) <= size.y / 2 &&
           std::fabs(p.z - centre.z) <= size.z / 2;
}
bool inBox(const StageActivityBox& b, const RwV3d& p)
{
    return b.minimum.x <= p.x && p.x <= b.maximum.x && b.minimum.z <= p.z && p.z <= b.maximum.z;
}

// An event's type, with its sub-type where the type has them.
int kindOf(const StageEvent& e)
{
    switch (e.type)
    {
        case 101:
        case 408:
        case 413:
        case 414:
        case 425:
        case 427:
        case 441:
            return e.type * 100 + e.p[1];
        default:
            return e.type * 100;
    }
}

bool ours(RwInt32 n)
{
    return n >= E::postEnter && n <= E::last;
}

// Every script event reached from the start or from a record that a player
// sets off; each link names an event of the table.
std::set<RwInt32> reached(const Stage& s)
{
    std::vector<RwInt32> todo{1};
    for (const StageSwitchBox& b : s.data.switchBoxes)
        todo.push_back(b.event);
    for (const StageArea& a : s.data.areas)
    {
        todo.push_back(a.enterEvent);
        todo.push_back(a.leaveEvent);
    }
    for (const StageEnemyCountBox& b : s.data.enemyCountBoxes)
        todo.push_back(b.event);
    std::set<RwInt32> seen;
    while (!todo.empty())
    {
        const RwInt32 n = todo.back();
        todo.pop_back();
        if (n <= 0 || !seen.insert(n).second) continue;
        const StageEvent* e = s.events.Find(n);
        if (e == nullptr)
        {
            ADD_FAILURE() << "event " << n << " is named but not in the table";
            continue;
        }
        std::vector<RwInt32> links{e->followUp, e->simultaneous};
        links.insert(links.end(), std::begin(e->moreSimultaneous), std::end(e->moreSimultaneous));
        // What an event hands on to by its own parameters.
        switch (e->type)
        {
            case 422: links.push_back(e->p[3]); break;
            case 426: links.insert(links.end(), {e->p[1], e->p[2]}); break;
            case 487: links.push_back(e->p[0]); break;
            case 702: links.push_back(e->p[0]); break;
            default: break;
        }
        for (RwInt32 l : links)
            if (l > 0) todo.push_back(l);
    }
    return seen;
}

TEST(StageScripts, EachStageHoldsItsTypesAndEveryEventIsReached)
{
    // The types (with sub-types) each script is there for.
    const std::map<int, std::set<int>> wanted = {
        {scriptPostStage,
         {40810, 40811, 40803, 47700, 48500, 41402, 44200, 44101, 40100, 41100, 45800}},
        {scriptPlatesStage,
         {40300, 48700, 40200, 40100, 48500, 49800, 44200, 45800, 40808, 40818}},
        {scriptYardStage,
         {41100, 42400, 42200, 70200, 42600, 42502, 40811, 47700, 41402, 40803, 48400, 41301,
          48500, 44100}},
    };
    for (const auto& [stage, types] : wanted)
    {
        SCOPED_TRACE("stage " + std::to_string(stage));
        const Stage s = built(stage);
        std::set<int> found;
        for (const auto& [n, e] : s.events.GetRecords())
            if (ours(n)) found.insert(kindOf(e));
        for (int t : types)
            EXPECT_EQ(found.count(t), 1u) << "no event of type " << t / 100 << ", " << t % 100;
        const std::set<RwInt32> seen = reached(s);
        for (const auto& [n, e] : s.events.GetRecords())
            if (ours(n))
            {
                EXPECT_EQ(seen.count(n), 1u) << "event " << n << " is never reached";
            }
        // The stage is still cleared at its goal: its chain is the ordinary one.
        std::vector<RwInt32> chain;
        for (const StageEvent* e = s.events.Find(OrdinaryStageEvent::goal);
             e != nullptr && chain.size() < 8; e = e->followUp > 0 ? s.events.Find(e->followUp)
                                                                   : nullptr)
            chain.push_back(e->type);
        EXPECT_EQ(chain, (std::vector<RwInt32>{101, 408, 460}));
    }
    // Other ordinary stages have no script.
    for (const OrdinaryStage& row : OrdinaryStages())
        if (row.stage != scriptPostStage && row.stage != scriptPlatesStage &&
            row.stage != scriptYardStage)
        {
            StageEventTable events = OrdinaryStageEvents(row.stage);
            AddStageScriptEvents(row.stage, OrdinaryStageData(row), events);
            for (RwInt32 n = E::postEnter; n <= E::last; ++n)
                EXPECT_EQ(events.Find(n), nullptr) << row.stage << " " << n;
        }
}

// Every record a script event names, and where the scripts' ground lies.
TEST(StageScripts, RecordsAreTheScriptsAndLieBehindTheStart)
{
    // Off the way: the start, the coin, the door, the key's nook and the
    // goal all lie at z 0 and beyond; a script's ground lies behind z -200.
    auto behind = [](const RwV3d& p) { return p.z < -200.0f; };

    {
        SCOPED_TRACE("stage 2");
        const Stage s = built(scriptPostStage);
        const StageData& d = s.data;
        const StageEvent* enter = s.events.Find(E::postEnter);
        ASSERT_NE(enter, nullptr);
        EXPECT_EQ(enter->freezeMode, 1);
        const StageSwitchBox& box = d.switchBoxes.back();
        EXPECT_EQ(box.event, E::postEnter);
        EXPECT_TRUE(behind({box.centre.x, 0, box.centre.z + box.size.z / 2}));
        ASSERT_GE(enter->p[2], 1);
        ASSERT_LE(static_cast<std::size_t>(enter->p[2]), d.points.size());
        EXPECT_EQ(d.points[enter->p[2] - 1].position.z, postAt.z);
        // The sentries: kind 1, where the post's are, held out of play by
        // the box that the wake event brings into play, and counted by the
        // box whose event lights the post.
        const StageEvent* wake = s.events.Find(E::postWakeBox);
        ASSERT_NE(wake, nullptr);
        ASSERT_LE(static_cast<std::size_t>(wake->p[0]), d.activityBoxes.size());
        const StageActivityBox& dormant = d.activityBoxes[wake->p[0] - 1];
        EXPECT_EQ(dormant.word, 0);
        const StageEvent* guard = s.events.Find(E::postGuard);
        ASSERT_NE(guard, nullptr);
        ASSERT_LE(static_cast<std::size_t>(guard->p[0]), d.enemyCountBoxes.size());
        const StageEnemyCountBox& count = d.enemyCountBoxes[guard->p[0] - 1];
        EXPECT_EQ(count.event, E::postBeaten);
        EXPECT_EQ(count.kindA, 0);
        EXPECT_EQ(count.wantedA, 0);
        EXPECT_EQ(count.oneShot, 1);
        for (RwInt32 k : {s.events.Find(E::postTurn)->p[0], s.events.Find(E::postTurnB)->p[0],
                          s.events.Find(E::postLook)->p[2]})
        {
            ASSERT_GE(k, 1);
            ASSERT_LE(static_cast<std::size_t>(k), d.enemies.size());
            const StageEnemyRecord& r = d.enemies[k - 1];
            EXPECT_EQ(r.kind, 1);
            EXPECT_TRUE(behind(r.pose.position));
            EXPECT_TRUE(inBox(dormant, r.pose.position));
            EXPECT_TRUE(inBox(count.centre, count.size, r.pose.position));
        }
        // No other enemy is held by the box or counted by it.
        for (std::size_t i = 0; i + 2 < d.enemies.size(); ++i)
        {
            EXPECT_FALSE(inBox(dormant, d.enemies[i].pose.position)) << i;
            EXPECT_FALSE(inBox(count.centre, count.size, d.enemies[i].pose.position)) << i;
        }
        const StageEvent* light = s.events.Find(E::postBeaten);
        ASSERT_LE(static_cast<std::size_t>(light->p[2]), d.poses.size());
        EXPECT_TRUE(behind(d.poses[light->p[2] - 1].position));
    }
    {
        SCOPED_TRACE("stage 10");
        const Stage s = built(scriptPlatesStage);
        const StageData& d = s.data;
        const StageEvent* wall = s.events.Find(E::platesSetup);
        ASSERT_NE(wall, nullptr);
        ASSERT_LE(static_cast<std::size_t>(wall->p[0]), d.triggerBoxes.size());
        const StageBox& w = d.triggerBoxes[wall->p[0] - 1];
        // Across the whole floor between the plates and the room.
        EXPECT_GE(w.size.x, 1200.0f);
        const StageArea& room = d.areas.back();
        EXPECT_EQ(room.enterEvent, E::platesRoom);
        EXPECT_EQ(room.leaveEvent, E::platesRoomLeft);
        EXPECT_LT(room.centre.z + room.size.z / 2, w.centre.z - w.size.z / 2);
        for (int i : {1, 2})
        {
            const StageSwitchBox& plate = d.switchBoxes[d.switchBoxes.size() - 3 + i];
            EXPECT_EQ(plate.event, i == 1 ? E::platesLeft : E::platesRight);
            EXPECT_GT(plate.centre.z - plate.size.z / 2, w.centre.z + w.size.z / 2);
            EXPECT_TRUE(behind({plate.centre.x, 0, plate.centre.z + plate.size.z / 2}));
        }
        // The arming names the second plate's box; the group waits for both
        // plates and opens the wall; the block stills the alarm's sound.
        EXPECT_EQ(static_cast<std::size_t>(s.events.Find(E::platesArmRight)->p[0]),
                  d.switchBoxes.size());
        const StageEvent* group = s.events.Find(E::platesGroup);
        EXPECT_EQ(group->p[0], E::platesOpen);
        EXPECT_EQ(std::set<RwInt32>(group->p + 1, group->p + 3),
                  (std::set<RwInt32>{E::platesLeft, E::platesRight}));
        EXPECT_EQ(s.events.Find(E::platesOpen)->p[0], wall->p[0]);
        // The view while it goes: a camera record looking at the wall.
        const StageEvent* view = s.events.Find(E::platesView);
        ASSERT_GE(view->p[2], 1);
        ASSERT_LE(static_cast<std::size_t>(view->p[2]), d.cameras.size());
        const StageCameraRecord& camera = d.cameras[view->p[2] - 1];
        EXPECT_EQ(camera.p[2].z, w.centre.z);
        EXPECT_EQ(s.events.Find(E::platesOpen)->freezeMode, 1);
        EXPECT_EQ(s.events.Find(E::platesBehind)->freezeMode, 2);
        EXPECT_EQ(s.events.Find(E::platesQuiet)->p[1],
                  s.events.Find(E::platesAlarm)->followUp);
    }
    {
        SCOPED_TRACE("stage 14");
        const Stage s = built(scriptYardStage);
        const StageData& d = s.data;
        const StageArea& yard = d.areas.back();
        EXPECT_EQ(yard.enterEvent, E::yardEnter);
        EXPECT_EQ(yard.leaveEvent, E::yardLeave);
        EXPECT_TRUE(behind({yard.centre.x, 0, yard.centre.z + yard.size.z / 2}));
        const StageEvent* count = s.events.Find(E::yardSetup);
        ASSERT_LE(static_cast<std::size_t>(count->p[0]), d.enemyCountBoxes.size());
        const StageEnemyCountBox& box = d.enemyCountBoxes[count->p[0] - 1];
        const StageEvent* group = s.events.Find(E::yardGroup);
        EXPECT_EQ(group->p[0], count->p[0]);
        const StageEvent* wake = s.events.Find(E::yardWake);
        ASSERT_LE(static_cast<std::size_t>(wake->p[0]), d.activityBoxes.size());
        for (RwInt32 k : {group->p[1], group->p[2], s.events.Find(E::yardStep)->p[0],
                          s.events.Find(E::yardFirst)->p[2]})
        {
            ASSERT_GE(k, 1);
            ASSERT_LE(static_cast<std::size_t>(k), d.enemies.size());
            const RwV3d& at = d.enemies[k - 1].pose.position;
            EXPECT_TRUE(inBox(box.centre, box.size, at));
            EXPECT_TRUE(inBox(d.activityBoxes[wake->p[0] - 1], at));
        }
        // The leap: from the guard's own place into the yard's middle.
        const StageEvent* leap = s.events.Find(E::yardStep);
        EXPECT_EQ(leap->p[2], 7);
        ASSERT_LE(static_cast<std::size_t>(std::max(leap->p[3], leap->p[4])), d.poses.size());
        const RwV3d& from = d.poses[leap->p[3] - 1].position;
        EXPECT_EQ(from.x, d.enemies[leap->p[0] - 1].pose.position.x);
        EXPECT_EQ(from.z, d.enemies[leap->p[0] - 1].pose.position.z);
        EXPECT_TRUE(inBox(box.centre, box.size, d.poses[leap->p[4] - 1].position));
        // The money watch asks for more than the stage's one coin.
        EXPECT_GT(s.events.Find(E::yardRichWatch)->p[2], 1);
    }
}

} // namespace
