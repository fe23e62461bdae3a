#include "tools/databuilder/stagecast.h"

#include "src/common/enemyproperties.h"
#include "src/enemies/smallenemyarray.h"
#include "tools/databuilder/enemyfiles.h"
#include "tools/databuilder/enemygift.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/enemyrunner.h"
#include "tools/databuilder/enemystack.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace databuilder
{

namespace
{

struct Cast
{
    int stage;
    std::vector<CastMember> members;
};

// Left (-x) and right (+x) of the way, between the start and the wall
// across it, out at the floor's sides: the way to the key's nook and the
// door passes beyond their notice and the shooters' reach, so a player
// takes them on by going over to them.
const Cast casts[] = {
    // The balloon drops its bombs beyond the first, on the same side; a
    // second hangs across the way from it, beyond the second.
    {2, {{4, {-450, 90}}, {6, {450, 150}}, {12, {-450, 280}}, {12, {450, 300}}}},
    // The first two a respawning band: felled, each drops back in.
    {4, {{7, {450, 80}, 1}, {4, {-450, 40}, 1}, {10, {450, 200}}}},
    // The chain and its forerunner left of the way, clear of the door on the right.
    // The forerunner is given the carried partner and throws it over to
    // the watcher beyond the chain.
    {5, {{11, {-180, 70}, 0, false, false, true}, {6, {450, 130}}, {5, {-180, 200}}}},
    // A carry stack on the left, near the start.
    {7, {{16, {450, 90}}, {10, {-450, 150}}, {13, {450, 220}}, {3, {-450, 30}}}},
    {8, {{19, {-450, 100}}, {13, {450, 160}}, {22, {-450, 220}}}},
    // The runner drives its round near the start, on the right, inside
    // the others.
    {10, {{22, {450, 70}}, {11, {-450, 120}}, {23, {450, 170}}, {16, {-450, 220}},
          {21, {-450, 40}}, {24, {330, 40}, 0, false, true}}},
    {11, {{23, {-450, 60}}, {28, {450, 110}}, {19, {-450, 160}}, {4, {450, 210}},
          {14, {450, 260}}}},
    // The second on the right sleeps until a player comes near.
    // The lamp-carrying guard walks its round near the start, on the left.
    // The parachutist starts out of play: its band drops it in where the
    // camera stands, and again each time it falls.
    {13, {{28, {450, 90}}, {30, {-450, 130}}, {22, {450, 180}, 0, true}, {6, {-450, 230}},
          {39, {-450, 20}, 0, false, true}, {20, {450, 250}, 1}}},
    {14, {{30, {-450, 70}}, {28, {450, 110}}, {23, {-450, 160}}, {19, {450, 200}},
          {13, {-450, 240}}, {25, {450, 20}}}},
};

// The kinds in the order their first enemies are made.
std::vector<RwInt32> firstKinds(int stage)
{
    std::vector<RwInt32> order;
    for (const CastMember& m : StageCast(stage))
        if (std::find(order.begin(), order.end(), m.kind) == order.end()) order.push_back(m.kind);
    return order;
}

} // namespace

std::span<const CastMember> StageCast(int stage)
{
    for (const Cast& c : casts)
        if (c.stage == stage) return c.members;
    return {};
}

void AddStageCastReads(int stage, std::vector<StageRead>& reads)
{
    std::vector<StageRead> added;
    for (RwInt32 kind : firstKinds(stage))
        if (const EnemyKind* k = FindEnemyKind(kind))
            for (const StageRead& r : EnemyKindReads(*k))
                added.push_back(r);
    AddGiftReads(stage, reads);
    if (added.empty()) return;
    const auto watcher = std::find_if(reads.begin(), reads.end(), [](const StageRead& r)
                                      { return std::string_view(r.entry.name) ==
                                               "models\\object\\en01\\en01.anm"; });
    reads.insert(watcher == reads.end() ? reads.end() : watcher + 1, added.begin(), added.end());
}

void AddStageCastData(int stage, StageData& data)
{
    // The cast's group numbers and the stage's group records they became.
    std::vector<std::pair<int, RwInt32>> groups;
    for (const CastMember& m : StageCast(stage))
    {
        StageEnemyRecord record{};
        // Facing the way (x = 0).
        // A stack's record lies above the floor, so that its walker stands
        // on it.
        const float height = m.kind == 3 ? carryStackRecordHeight : 0.0f;
        record.pose = {{m.at[0], height, m.at[1]}, {m.at[0] < 0 ? 1.0f : -1.0f, 0, 0}};
        record.kind = m.kind;
        if (m.group != 0)
        {
            auto g = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& p) { return p.first == m.group; });
            if (g == groups.end())
            {
                // Type 2: the members come back wherever the camera is.
                StageEnemyGroup group{};
                group.pose = record.pose;
                group.groupType = 2;
                data.enemyGroups.push_back(group);
                groups.emplace_back(m.group, static_cast<RwInt32>(data.enemyGroups.size()));
                g = groups.end() - 1;
            }
            record.groupRecord = g->second;
        }
        data.enemies.push_back(record);
        // A routed record starts its enemy in the kind's formation state.
        const std::size_t index = data.enemies.size() - 1;
        if (m.patrols && index < StageData::RouteSlots)
            data.enemyRoutes[index] = m.kind == 24
                                          ? RunnerRoute(m.at)
                                          : std::vector<RwV3d>{{m.at[0], 0, m.at[1] - patrolReach},
                                                               {m.at[0], 0, m.at[1] + patrolReach}};
    }
    AddGiftData(stage, data);
    RwInt32 wake = firstWakeEvent;
    for (const CastMember& m : StageCast(stage))
    {
        if (!m.dormant) continue;
        // Its activation box (records are maximum, minimum, then whether
        // the enemies in it start in play), and the ground about it whose
        // entry wakes it.
        data.activityBoxes.push_back(
            {{m.at[0] + 20, 60, m.at[1] + 20}, {m.at[0] - 20, -20, m.at[1] - 20}, 0});
        data.areas.push_back({wake++, 0, {m.at[0], 0, m.at[1]},
                              {2 * dormantReach, 200, 2 * dormantReach}});
    }
}

void AddStageCastEvents(int stage, const StageData& data, StageEventTable& events)
{
    AddGiftEvents(stage, data, events);
    RwInt32 wake = firstWakeEvent;
    for (const CastMember& m : StageCast(stage))
    {
        if (!m.dormant) continue;
        // The activation box that holds it: found by where it lies, since
        // others add their records round the cast's.
        RwInt32 record = 0;
        for (std::size_t i = 0; i < data.activityBoxes.size() && record == 0; ++i)
        {
            const StageActivityBox& b = data.activityBoxes[i];
            if (b.word == 0 && b.minimum.x < m.at[0] && m.at[0] < b.maximum.x &&
                b.minimum.z < m.at[1] && m.at[1] < b.maximum.z)
                record = static_cast<RwInt32>(i + 1);
        }
        StageEvent e;
        e.type = 477; // the enemies (and items) in the box into play
        e.p[0] = record;
        e.p[1] = 1;
        events.Set(wake++, e);
    }
}

std::string StageCastCueText(int stage)
{
    const std::vector<RwInt32> kinds = firstKinds(stage);
    std::string head = std::to_string(kinds.size());
    std::string lines;
    for (RwInt32 kind : kinds)
    {
        head += " " + std::to_string(kind);
        // Type 5: the enemies' attack flash (effect 178) at the model's
        // root while the strike lasts, ended when it does.
        const EnemyKind* k = FindEnemyKind(kind);
        const RwInt32 strike = k != nullptr ? k->strikeState : EnemyKindState::strike;
        lines += std::to_string(kind) + " 5 178 0.1 Root 1 " +
                 std::to_string(100 * kind + strike) + "\n";
    }
    return head + "\n" + lines;
}

std::string ChainFollowerFsmText()
{
    // 101 and 102 the watcher's idling and facing, as in stage 1; 150
    // trails the one ahead in the chain; a blow knocks it out (171, which
    // leaves the chain and knocks the gift box off), after which it closes
    // in (172), strikes (174) and staggers under blows (173) until it
    // falls (105) and leaves play (107). A swing of the player's counts
    // within reach (PlayerBlowText).
    return std::string("; en01: watch, or trail a chain head; knocked out of it, fight\n"
                       "S\n1.0 min 2.0 max 2.0 0.0 0.0 101 102 6 16\n"
           "T\n0 time 0 to 102 0\n"
           "S\n1.0 min 1.0 max 1.0 0.0 0.0 102 101 6 20\n"
           "T\n0 time 0 to 101 0\n"
           "S\n1.0 min 1.0 max 1.0 0.0 0.0 150 150 6 70\n"
           "T\n") + PlayerBlowText(171) +
           "S\n1.0 min 0.8 max 0.8 0.0 0.0 171 171 6 71\n"
           "T\n10 out 0 to 105 0\n0 time 0 to 172 0\n"
           "S\n1.0 min 1.0 max 1.0 50.0 0.0 172 172 6 10\n"
           "T\n" + PlayerBlowText(173) + "11 near 3 to 174 0\n"
           "S\n1.0 min 0.6 max 0.6 0.0 0.0 173 173 6 107\n"
           "T\n10 out 0 to 105 0\n0 time 0 to 172 0\n"
           "S\n1.0 min 0.8 max 0.8 0.0 0.0 174 174 6 29\n"
           "T\n" + PlayerBlowText(173) + "0 time 0 to 172 0\n"
           "S\n1.0 min 5.0 max 5.0 0.0 0.0 105 105 6 23\n"
           "T\n0 time 0 to 107 0\n"
           "S\n1.0 min 1.0 max 1.0 0.0 0.0 107 107 1 16\n"
           // A partner's blow shoves it, a stomp squashes it, a thrown
           // pudding or banana makes it reel: each knocks it out of the chain
           // it may trail in (171), as a blow of the player's would, so
           // that the chain closes up and the gift box falls, and it fights.
           "S\n1.0 min 0.6 max 0.6 0.0 0.0 108 108 6 113\n"
           "T\n10 out 0 to 105 0\n0 time 0 to 171 0\n"
           "S\n1.0 min 0.6 max 0.6 0.0 0.0 " + std::to_string(100 + chainFollowerStomped) + " " +
           std::to_string(100 + chainFollowerStomped) + " 6 112\n"
           "T\n10 out 0 to 105 0\n0 time 0 to 171 0\n"
           "S\n1.0 min 1.0 max 1.0 0.0 0.0 " + std::to_string(100 + chainFollowerReels) + " " +
           std::to_string(100 + chainFollowerReels) + " 6 115\n"
           "T\n10 out 0 to 105 0\n" + PlayerBlowText(171) + "0 time 0 to 171 0\n" +
           GiftCatcherFsmText(172);
}

std::string StageCastDescriptionLines(int stage)
{
    return GiftDescriptionLines(stage);
}

void AddStageCastFiles(int stage, std::vector<PackNamedFile>& files)
{
    const std::vector<RwInt32> kinds = firstKinds(stage);
    for (RwInt32 kind : kinds)
        if (const EnemyKind* k = FindEnemyKind(kind)) AddEnemyKindFiles(*k, files);
    // A chain's followers are kind 1: its machine, clip table (every clip
    // the one-second walk) and properties (a reach to strike from) take the
    // place of stage 1's.
    if (std::find(kinds.begin(), kinds.end(), 5) != kinds.end())
    {
        EnemyProperties follower;
        SampleEnemyProperties(follower);
        follower.Real(EnemyWord::CheckAttack10Area) = 30.0f;
        follower.Real(EnemyWord::CheckAttack3Area) =
            follower.Real(EnemyWord::BoundingSphere) + blowReach;
        files.push_back({"models\\object\\en01\\en01.pro", TextBytes(WritePropertyText(follower))});
        files.push_back({"models\\object\\en01\\en01.fsm", TextBytes(ChainFollowerFsmText())});
        std::string clips = "75\n";
        for (int i = 0; i < 75; ++i)
            clips += "2 0 60 1 0\n";
        files.push_back({"models\\object\\en01\\en01.anc", TextBytes(clips)});
    }
    // A stack brings its carrier and the machine of kind 1's walker and
    // riders.
    if (std::find(kinds.begin(), kinds.end(), 3) != kinds.end()) AddCarryStackFiles(files);
    AddGiftFiles(stage, files);
    if (!kinds.empty())
        files.push_back({"models\\object\\en01\\MOSpecEffPlay.txt", TextBytes(StageCastCueText(stage))});
}

} // namespace databuilder
