// The stages' small-enemy kinds and casts: each kind's files are what the
// game's own readers take (its machine names only states with a clip, and
// leaves every state for another or out of play), each kind looks unlike
// the others and unlike the player's figure, its clips show a blow and a
// fall, and the casts differ from stage to stage and grow tougher along the
// road.
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/EnemyEffectSlots.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemyarray.h"
#include "src/services/ClipTable.h"
#include "src/services/utility.h"
#include "engine/core/rwframe.h"
#include "tools/databuilder/enemygift.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/enemyroutines.h"
#include "tools/databuilder/enemyrunner.h"
#include "tools/databuilder/enemystack.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stageordinary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace
{
using namespace databuilder;

std::string text(const PackNamedFile& f)
{
    return std::string(f.data.begin(), f.data.end());
}

TEST(EnemyKinds, FilesAreWhatTheGamesReadersTake)
{
    for (const EnemyKind& kind : EnemyKinds())
    {
        SCOPED_TRACE(kind.kind);
        std::vector<PackNamedFile> files;
        AddEnemyKindFiles(kind, files);
        // Kind 12 brings its balloon's clip table too.
        ASSERT_EQ(files.size(), kind.kind == 12 ? 4u : 3u);
        char stem[32];
        std::snprintf(stem, sizeof stem, "models\\object\\en%02d\\en%02d.", kind.kind, kind.kind);
        EXPECT_EQ(files[0].name, std::string(stem) + "pro");
        EXPECT_EQ(files[1].name, std::string(stem) + "fsm");
        EXPECT_EQ(files[2].name, std::string(stem) + "anc");

        EnemyProperties p;
        ReadPropertyText(text(files[0]), p);
        EXPECT_EQ(p.Int(EnemyWord::HP), kind.hp);
        EXPECT_EQ(p.Int(EnemyWord::MaxHP), kind.hp);
        EXPECT_GT(p.Real(EnemyWord::CheckAttack10Area), 0.0f);

        EnemyFsm fsm;
        std::string error;
        ASSERT_TRUE(ReadFsmText(text(files[1]), fsm, &error)) << error;
        const std::string clipText = text(files[2]);
        ClipTable* clips = ParseClipTableText(clipText.data(), clipText.size(), ClipLayout::model,
                                              nullptr);
        ASSERT_NE(clips, nullptr);
        const KindRoutine routine = FindKindRoutine(kind.kind);
        // Each span of the routine's steps from its first local number.
        const std::pair<RwInt32, std::span<const RoutineStep>> spans[] = {
            {RoutineState::firstIdle, routine.idle},
            {RoutineState::firstAfterStrike, routine.afterStrike},
            {RoutineState::firstAfterBlow, routine.afterBlow},
            {RoutineState::firstAfterPartnerBlow, routine.afterPartnerBlow},
            {RoutineState::firstBeforeFall, routine.beforeFall},
        };
        std::size_t steps = 0;
        for (const auto& [first, span] : spans)
            steps += span.size();
        // The eight states, the stomp's squash and a throw's reel.
        ASSERT_EQ(fsm.GetStateCount(), 9 + (PartnerEffectState(kind) != 0 ? 1 : 0) +
                                           (kind.formationState != 0 ? 1 : 0) +
                                           (kind.regroups ? 1 : 0) + (CarriesGift(kind) ? 3 : 0) +
                                           (kind.mends ? 2 : 0) + static_cast<int>(steps));
        std::set<RwInt32> ids;
        for (int i = 0; i < fsm.GetStateCount(); ++i)
            ids.insert(fsm.GetState(i)->GetId());
        for (int i = 0; i < fsm.GetStateCount(); ++i)
        {
            const FsmState* s = fsm.GetState(i);
            const RwInt32 local = s->GetId() - 100 * kind.kind;
            SCOPED_TRACE(local);
            EXPECT_NE(clips->GetClip(local - 1), nullptr) << "each state plays its own clip";
            for (int c = 0; c < s->GetConditionCount(); ++c)
                EXPECT_EQ(ids.count(s->GetCondition(c)->GetTransition()->PickTarget()), 1u)
                    << "a condition leads to a state of the machine";
        }
        EXPECT_EQ(fsm.GetAction(100 * kind.kind + kind.strikeState), kind.tactics.strike);
        EXPECT_EQ(fsm.GetAction(100 * kind.kind + EnemyKindState::struck), kind.tactics.struck);
        for (const auto& [first, span] : spans)
            for (std::size_t i = 0; i < span.size(); ++i)
                EXPECT_EQ(fsm.GetAction(100 * kind.kind + first + static_cast<RwInt32>(i)),
                          span[i].action);
        // Its last hit point lost, by a blow of the player's or a partner's,
        // it goes through the steps of its own fall, the last of which
        // leads to the fall.
        if (!routine.beforeFall.empty())
        {
            const auto outTo = [&](RwInt32 local)
            {
                const FsmState* s = fsm.FindState(100 * kind.kind + local);
                for (int c = 0; s != nullptr && c < s->GetConditionCount(); ++c)
                    if (s->GetCondition(c)->GetType() == 10)
                        return s->GetCondition(c)->GetTransition()->PickTarget();
                return 0;
            };
            EXPECT_EQ(outTo(EnemyKindState::struck), 100 * kind.kind + RoutineState::firstBeforeFall);
            EXPECT_EQ(outTo(EnemyKindState::PartnerStruck(kind.kind)),
                      100 * kind.kind + RoutineState::firstBeforeFall);
            const FsmState* last = fsm.FindState(100 * kind.kind + RoutineState::firstBeforeFall +
                                                 static_cast<RwInt32>(routine.beforeFall.size()) - 1);
            ASSERT_NE(last, nullptr);
            ASSERT_EQ(last->GetConditionCount(), 1);
            EXPECT_EQ(last->GetCondition(0)->GetTransition()->PickTarget(),
                      100 * kind.kind + EnemyKindState::Defeated(kind.kind));
        }
        // A mender walks to the wounded enemy, then mends it.
        if (kind.mends)
        {
            EXPECT_EQ(fsm.GetAction(100 * kind.kind + RoutineState::mendWalk), 42);
            EXPECT_EQ(fsm.GetAction(100 * kind.kind + RoutineState::mend), 41);
        }
        EXPECT_EQ(fsm.GetAction(100 * kind.kind + EnemyKindState::Defeated(kind.kind)), 23);
        EXPECT_EQ(fsm.GetAction(100 * kind.kind + EnemyKindState::Gone(kind.kind)), 16);
        // A partner's blow lands in the state the enemy's messages look for.
        EXPECT_EQ(fsm.GetAction(100 * kind.kind + EnemyKindState::PartnerStruck(kind.kind)),
                  EnemyKindState::partnerShoveAction);
        // A group brings a defeated member back in this state: it must be
        // there, and walk at the player again.
        if (kind.regroups) {
            EXPECT_EQ(fsm.GetAction(100 * kind.kind + EnemyKindState::back),
                      kind.dropsIn ? 16 : kind.tactics.approach);
        }
        ClipTable::Release(clips);
    }
}

// Kind 24's files: a routed record starts it driving its round, which goes
// on through its other steps and back; near a player it charges only with
// speed up in its counter, and walks at the player otherwise.
TEST(EnemyKinds, TheRunnerDrivesItsRoundAndChargesOnlyWithSpeedUp)
{
    const EnemyKind* kind = FindEnemyKind(24);
    ASSERT_NE(kind, nullptr);
    std::vector<PackNamedFile> files;
    AddEnemyKindFiles(*kind, files);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1].name, "models\\object\\en24\\en24.fsm");
    EnemyProperties p;
    ReadPropertyText(text(files[0]), p);
    EXPECT_EQ(p.Int(EnemyWord::HP), kind->hp);
    EnemyFsm fsm;
    std::string error;
    ASSERT_TRUE(ReadFsmText(text(files[1]), fsm, &error)) << error;
    const std::string clipText = text(files[2]);
    ClipTable* clips =
        ParseClipTableText(clipText.data(), clipText.size(), ClipLayout::model, nullptr);
    ASSERT_NE(clips, nullptr);
    std::set<RwInt32> ids;
    for (int i = 0; i < fsm.GetStateCount(); ++i)
        ids.insert(fsm.GetState(i)->GetId());
    for (int i = 0; i < fsm.GetStateCount(); ++i)
    {
        const FsmState* s = fsm.GetState(i);
        SCOPED_TRACE(s->GetId());
        EXPECT_NE(clips->GetClip(s->GetId() - 2401), nullptr);
        for (int c = 0; c < s->GetConditionCount(); ++c)
            EXPECT_EQ(ids.count(s->GetCondition(c)->GetTransition()->PickTarget()), 1u);
    }
    ClipTable::Release(clips);

    using namespace RunnerState;
    ASSERT_EQ(enemies::FirstLocalState(24, 2), drives);
    // Its round, step by step, and where each step's time leads.
    const std::pair<RwInt32, RwInt32> round[] = {
        {drives, 73}, {drivesHard, 74}, {rises, 85}, {walksRound, 22}, {drops, 84}};
    for (std::size_t i = 0; i < std::size(round); ++i)
    {
        SCOPED_TRACE(round[i].first);
        const FsmState* s = fsm.FindState(2400 + round[i].first);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetAction(), round[i].second);
        const RwInt32 next = 2400 + round[(i + 1) % std::size(round)].first;
        bool timed = false, charges = false;
        for (int c = 0; c < s->GetConditionCount(); ++c)
        {
            const FsmCondition* k = s->GetCondition(c);
            const RwInt32 to = k->GetTransition()->PickTarget();
            timed = timed || (k->GetType() == 0 && to == next);
            // The counter's test is joined to the one before it: a player
            // near.
            if (k->GetType() == 26)
            {
                charges = to == 2400 + RunnerState::charges && k->GetOp() == 2 &&
                          k->GetParam() == static_cast<RwInt32>(runnerChargeSpeed) &&
                          s->GetCondition(c - 1)->GetType() == 11;
            }
        }
        EXPECT_TRUE(timed);
        if (round[i].second == 73 || round[i].second == 74 || round[i].second == 22) {
            EXPECT_TRUE(charges);
        }
    }
    EXPECT_EQ(fsm.GetAction(2400 + RunnerState::charges), 76);
}

// The colours the figure's body carries, packed.
std::set<std::uint32_t> colours(RwClump* clump)
{
    std::set<std::uint32_t> out;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* data) -> RwAtomic*
        {
            const RwGeometry* g = RwAtomicGetGeometry(a);
            for (int v = 0; g->preLitColors != nullptr && v < g->numVertices; ++v)
            {
                const RwColorRGBA c = g->preLitColors[v];
                static_cast<std::set<std::uint32_t>*>(data)->insert(
                    (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue);
            }
            return a;
        },
        &out);
    return out;
}

TEST(EnemyKinds, EachKindLooksItsOwn)
{
    std::string error;
    ASSERT_NE(SharedEngine(error), nullptr) << error;
    std::map<std::set<std::uint32_t>, RwInt32> seen;
    std::set<std::pair<std::uint32_t, int>> outlines;
    std::vector<EnemyKind> all(EnemyKinds().begin(), EnemyKinds().end());
    all.insert(all.end(), RunnerKinds().begin(), RunnerKinds().end());
    for (const EnemyKind& kind : all)
    {
        SCOPED_TRACE(kind.kind);
        RwClump* figure = BuildEnemyKindFigure(kind);
        ASSERT_NE(figure, nullptr);
        const std::set<std::uint32_t> c = colours(figure);
        EXPECT_GE(c.size(), 3u);
        // The player's and partners' figure: red hips, blue thighs.
        EXPECT_EQ(c.count(0xe63c32), 0u);
        EXPECT_EQ(c.count(0x3c5adc), 0u);
        EXPECT_TRUE(seen.emplace(c, kind.kind).second) << "the same colours as kind " << seen[c];
        const std::uint32_t body =
            (std::uint32_t(kind.look.body.red) << 16) | (kind.look.body.green << 8) |
            kind.look.body.blue;
        EXPECT_TRUE(outlines.insert({body, static_cast<int>(kind.look.shape)}).second);
        // The cloth wears the body's colour: the figure has no cloth texture
        // to give it one.
        EXPECT_EQ(c.count(body), 1u) << "the body's colour is on no vertex";
        RwClumpDestroy(figure);
    }
    StopSharedEngine();
}

// Each state plays the kit's clip that shows it: the strike, the blow taken
// and the fall each have a clip of their own, apart from the walk.
TEST(EnemyKinds, StatesPlayTheClipsThatShowThem)
{
    using C = FigureClip;
    for (const EnemyKind& kind : EnemyKinds())
    {
        SCOPED_TRACE(kind.kind);
        const std::vector<FigureClip> clips = EnemyKindStateClips(kind);
        EXPECT_EQ(clips[EnemyKindState::approach - 1], C::walk);
        EXPECT_EQ(clips[static_cast<std::size_t>(kind.strikeState - 1)], C::attack);
        EXPECT_EQ(clips[EnemyKindState::struck - 1], C::hit);
        EXPECT_EQ(clips[EnemyKindState::Defeated(kind.kind) - 1], C::defeat);
        EXPECT_EQ(clips[static_cast<std::size_t>(EnemyKindState::PartnerStruck(kind.kind) - 1)],
                  C::hit);
        if (kind.formationState != 0) {
            EXPECT_EQ(clips[static_cast<std::size_t>(kind.formationState - 1)], C::walk);
        }
        // The table addresses the stretch of the kit's animation each clip has.
        const std::string table = EnemyKindClipTable(kind);
        const std::string hitLine = "2 " + std::to_string(FigureClipStartFrame(C::hit)) + " " +
                                    std::to_string(FigureClipStartFrame(C::hit) +
                                                   FigureClipFrames(C::hit));
        EXPECT_NE(table.find(hitLine), std::string::npos) << table;
    }
}

TEST(StageCasts, EveryOrdinaryStageHasItsOwnCastToughening)
{
    std::set<std::multiset<RwInt32>> casts;
    int last = 0;
    for (const OrdinaryStage& s : OrdinaryStages())
    {
        SCOPED_TRACE(s.stage);
        std::multiset<RwInt32> kinds;
        int toughness = 0;
        for (const CastMember& m : StageCast(s.stage))
        {
            const EnemyKind* k = FindEnemyKind(m.kind);
            ASSERT_NE(k, nullptr) << m.kind;
            kinds.insert(m.kind);
            toughness += k->hp * k->strength;
            // Aside of the way to the goal, which runs along x = 0 within
            // 60 of it: walking straight on does not rouse them.
            EXPECT_GE(std::fabs(m.at[0]) - 60.0f,
                      [&] { EnemyProperties p; EnemyKindProperties(*k, p);
                            return p.Real(EnemyWord::CheckAlertArea); }());
        }
        EXPECT_FALSE(kinds.empty());
        EXPECT_TRUE(casts.insert(kinds).second) << "a cast of another stage";
        EXPECT_GT(toughness, last) << "tougher than the stage before";
        last = toughness;

        StageData data;
        AddStageCastData(s.stage, data);
        ASSERT_EQ(data.enemies.size(), StageCast(s.stage).size());
        std::vector<PackNamedFile> files;
        AddStageCastFiles(s.stage, files);
        // Kind 5's chain brings kind 1's machine for its followers; a
        // stack brings its carrier's files and kind 1's machine for its
        // walker and rider. One stage cannot have both.
        EXPECT_FALSE(kinds.count(5) != 0 && kinds.count(3) != 0);
        const std::size_t followers = kinds.count(5) != 0 ? 3 : 0;
        const std::size_t stack = kinds.count(3) != 0 ? 6 : 0;
        const std::size_t balloon = kinds.count(12) != 0 ? 1 : 0;
        const std::size_t gift = StageHasGift(s.stage) ? 1 : 0;
        EXPECT_EQ(files.size(), 3 * std::set<RwInt32>(kinds.begin(), kinds.end()).size() + 1 +
                                    followers + stack + balloon + gift);
        EXPECT_EQ(files.back().name, "models\\object\\en01\\MOSpecEffPlay.txt");
    }
}

// A cast's respawning groups: members with one number share one type-2
// group record, appended after the stage's own records (which the others'
// group numbers must not point at), and their kinds have the state the
// group brings them back in.
TEST(StageCasts, GroupedMembersShareOneRespawningGroupAfterTheStagesOwn)
{
    int grouped = 0;
    for (const OrdinaryStage& s : OrdinaryStages())
    {
        SCOPED_TRACE(s.stage);
        StageData data;
        data.enemyGroups.push_back({});
        data.enemyGroups[0].groupType = 5;
        data.enemies.push_back({});
        AddStageCastData(s.stage, data);
        const auto cast = StageCast(s.stage);
        ASSERT_EQ(data.enemies.size(), cast.size() + 1);
        std::map<int, RwInt32> records;
        for (std::size_t i = 0; i < cast.size(); ++i)
        {
            const StageEnemyRecord& r = data.enemies[i + 1];
            if (cast[i].group == 0)
            {
                EXPECT_EQ(r.groupRecord, 0);
                continue;
            }
            ++grouped;
            EXPECT_TRUE(FindEnemyKind(cast[i].kind)->regroups) << cast[i].kind;
            ASSERT_GE(r.groupRecord, 2) << "not the stage's own group";
            ASSERT_LE(static_cast<std::size_t>(r.groupRecord), data.enemyGroups.size());
            EXPECT_EQ(data.enemyGroups[r.groupRecord - 1].groupType, 2);
            const auto [at, added] = records.emplace(cast[i].group, r.groupRecord);
            EXPECT_EQ(at->second, r.groupRecord) << "one record per group number";
        }
        EXPECT_EQ(data.enemyGroups.size(), records.size() + 1) << "a record per group, no more";
        std::set<RwInt32> distinct;
        for (const auto& [number, record] : records)
            EXPECT_TRUE(distinct.insert(record).second) << "group " << number;
    }
    EXPECT_GE(grouped, 2) << "some stage has a respawning band";
}

// A dormant member lies in an activation box that keeps it out of play, and
// entering the ground about it runs an event that brings that box's
// enemies into play: the box found among the stage's others.
TEST(StageCasts, ADormantMembersAreaWakesTheBoxThatHoldsIt)
{
    int dormant = 0;
    for (const OrdinaryStage& s : OrdinaryStages())
    {
        SCOPED_TRACE(s.stage);
        const StageData data = OrdinaryStageData(s);
        StageEventTable events;
        AddStageCastEvents(s.stage, data, events);
        RwInt32 wake = firstWakeEvent;
        for (const CastMember& m : StageCast(s.stage))
        {
            if (!m.dormant) continue;
            ++dormant;
            const StageEvent* e = events.Find(wake);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->type, 477);
            EXPECT_EQ(e->p[1], 1) << "into play";
            ASSERT_GE(e->p[0], 1);
            ASSERT_LE(static_cast<std::size_t>(e->p[0]), data.activityBoxes.size());
            const StageActivityBox& b = data.activityBoxes[e->p[0] - 1];
            EXPECT_EQ(b.word, 0) << "out of play at the start";
            EXPECT_TRUE(b.minimum.x < m.at[0] && m.at[0] < b.maximum.x && b.minimum.y < 0 &&
                        0 < b.maximum.y && b.minimum.z < m.at[1] && m.at[1] < b.maximum.z);
            const auto area = std::find_if(data.areas.begin(), data.areas.end(),
                                           [&](const StageArea& a) { return a.enterEvent == wake; });
            ASSERT_NE(area, data.areas.end()) << "no area runs event " << wake;
            EXPECT_NEAR(area->centre.x, m.at[0], 1e-3f);
            EXPECT_NEAR(area->centre.z, m.at[1], 1e-3f);
            EXPECT_FLOAT_EQ(area->size.x, 2 * dormantReach);
            ++wake;
        }
        // Its events stay in the cast's range.
        EXPECT_LT(wake, 300);
    }
    EXPECT_GE(dormant, 1);
}

// Where a chain's followers are kind 1, its machine keeps the watcher's
// states and adds the trailing one the chain starts them in, whose blow
// (a swing of the player's within reach) knocks them out of the chain.
TEST(StageCasts, TheChainFollowersMachineKeepsTheWatchersStates)
{
    EnemyFsm fsm;
    std::string error;
    ASSERT_TRUE(ReadFsmText(ChainFollowerFsmText(), fsm, &error)) << error;
    EXPECT_EQ(fsm.GetAction(101), 16);
    EXPECT_EQ(fsm.GetAction(102), 20);
    EXPECT_EQ(fsm.GetAction(150), 70) << "trails the one ahead";
    const FsmState* trailing = fsm.FindState(150);
    ASSERT_NE(trailing, nullptr);
    ASSERT_EQ(trailing->GetConditionCount(), 2);
    EXPECT_EQ(trailing->GetCondition(0)->GetType(), 3);
    EXPECT_EQ(trailing->GetCondition(1)->GetType(), 11) << "within reach";
    EXPECT_EQ(trailing->GetCondition(1)->GetOp(), 2) << "and the swing";
    const RwInt32 knocked = trailing->GetCondition(0)->GetTransition()->PickTarget();
    EXPECT_EQ(fsm.GetAction(knocked), 71) << "a blow knocks it out of the chain";
}

// The carried partner: the stage that gives it makes the partner by an NPC
// line and reads its body where that line makes it; the ground about the
// carrier runs an enemy command (type 414, sub-type 7) naming the carrier's
// record, which turns that ground off as it runs. The carrier revives into
// a machine that throws the partner over (condition 11 with 12) or sets it
// down (92); kind 1's machine catches it, carries it and sets it down, on a
// model with the frame it rides on.
TEST(StageCasts, TheCarriedPartnerIsGivenThrownCaughtAndSetDown)
{
    int givers = 0;
    for (const OrdinaryStage& s : OrdinaryStages())
    {
        SCOPED_TRACE(s.stage);
        const CastMember* carrier = nullptr;
        for (const CastMember& m : StageCast(s.stage))
            if (m.gift) carrier = &m;
        EXPECT_EQ(StageHasGift(s.stage), carrier != nullptr);
        const std::string npc = "NPC " + std::to_string(giftPartnerType);
        EXPECT_EQ(OrdinaryStageDescription(s.stage).find(npc) != std::string::npos,
                  carrier != nullptr);
        if (carrier == nullptr) continue;
        ++givers;
        const EnemyKind* kind = FindEnemyKind(carrier->kind);
        ASSERT_NE(kind, nullptr);
        ASSERT_TRUE(CarriesGift(*kind)) << "its model has no Head_Gift frame";

        const StageData data = OrdinaryStageData(s);
        StageEventTable events;
        AddStageCastEvents(s.stage, data, events);
        const StageEvent* give = events.Find(giftEvent);
        ASSERT_NE(give, nullptr);
        EXPECT_EQ(give->type, 414);
        EXPECT_EQ(give->p[1], 7);
        ASSERT_GE(give->p[0], 1);
        ASSERT_LE(static_cast<std::size_t>(give->p[0]), data.enemies.size());
        const StageEnemyRecord& record = data.enemies[give->p[0] - 1];
        EXPECT_EQ(record.kind, carrier->kind);
        EXPECT_FLOAT_EQ(record.pose.position.x, carrier->at[0]);
        EXPECT_FLOAT_EQ(record.pose.position.z, carrier->at[1]);
        const StageEvent* off = events.Find(give->simultaneous);
        ASSERT_NE(off, nullptr);
        EXPECT_EQ(off->type, 427);
        EXPECT_EQ(off->p[1], 0);
        ASSERT_GE(off->p[0], 1);
        ASSERT_LE(static_cast<std::size_t>(off->p[0]), data.areas.size());
        const StageArea& area = data.areas[off->p[0] - 1];
        EXPECT_EQ(area.enterEvent, giftEvent) << "the area off is the one that gives";
        EXPECT_FLOAT_EQ(area.centre.x, carrier->at[0]);
        EXPECT_FLOAT_EQ(area.centre.z, carrier->at[1]);
        EXPECT_LT(giftAreaOffEvent, 300) << "in the cast's range of events";

        std::vector<StageRead> reads = OrdinaryStageReads(s.stage, 1);
        EXPECT_NE(FindRead(reads, giftPartnerModel), nullptr);
        EXPECT_NE(FindRead(reads, giftPartnerClips), nullptr);

        EnemyProperties p;
        EnemyKindProperties(*kind, p);
        EXPECT_FLOAT_EQ(p.Real(EnemyWord::CheckThrowArea), giftThrowReach);
        const RwInt32 base = 100 * carrier->kind;
        EnemyFsm giver, catcher;
        std::string error;
        ASSERT_TRUE(ReadFsmText(EnemyKindFsmText(*kind), giver, &error)) << error;
        ASSERT_TRUE(ReadFsmText(ChainFollowerFsmText(), catcher, &error)) << error;
        const FsmState* throwing = giver.FindState(base + GiftState::throwing);
        ASSERT_NE(throwing, nullptr);
        ASSERT_GE(throwing->GetConditionCount(), 1);
        EXPECT_EQ(throwing->GetCondition(0)->GetType(), 11);
        EXPECT_EQ(throwing->GetCondition(0)->GetParam(), 12) << "the hand-over";
        EXPECT_EQ(giver.GetAction(base + GiftState::setDown), 92);
        EXPECT_NE(catcher.FindState(100 + GiftState::catching), nullptr);
        EXPECT_NE(catcher.FindState(100 + GiftState::carry), nullptr);
        EXPECT_EQ(catcher.GetAction(100 + GiftState::setDown), 92);
    }
    EXPECT_EQ(givers, 1);
}

// A carry stack's machines hold every state the stack puts its members in
// (kind 3's seat, kind 1's walker and riders, the carrier's walk), each
// condition leads to a state of the same machine, and every kind-3 state
// plays a clip of the table.
TEST(StageCasts, TheCarryStacksMachinesHoldTheStatesTheStackSets)
{
    struct Case
    {
        std::string text;
        std::vector<RwInt32> states;
    };
    const EnemyKind* base = FindEnemyKind(3);
    const EnemyKind* carrier = FindEnemyKind(99);
    ASSERT_TRUE(base != nullptr && carrier != nullptr);
    const Case cases[] = {
        {CarryStackFsmText(*base), {301, 302, 303, 304, 305, 323, 325, 327}},
        {CarryStackFsmText(*carrier), {9901, 9902, 9903, 9904}},
        {CarryStackRiderFsmText(), {101, 102, 126, 127, 129, 130, 136, 140, 105}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, c.text.find('\n')));
        EnemyFsm fsm;
        std::string error;
        ASSERT_TRUE(ReadFsmText(c.text, fsm, &error)) << error;
        for (RwInt32 id : c.states)
            EXPECT_NE(fsm.FindState(id), nullptr) << id;
        for (int i = 0; i < fsm.GetStateCount(); ++i)
            for (int k = 0; k < fsm.GetState(i)->GetConditionCount(); ++k)
                EXPECT_NE(fsm.FindState(
                              fsm.GetState(i)->GetCondition(k)->GetTransition()->PickTarget()),
                          nullptr);
    }
    EnemyFsm rider;
    std::string error;
    ASSERT_TRUE(ReadFsmText(CarryStackRiderFsmText(), rider, &error));
    EXPECT_EQ(rider.GetAction(140), 11) << "knocked off the stack";
    const std::string clipText = EnemyKindClipTable(*base);
    ClipTable* clips =
        ParseClipTableText(clipText.data(), clipText.size(), ClipLayout::model, nullptr);
    ASSERT_NE(clips, nullptr);
    for (RwInt32 local : {1, 2, 3, 4, 5, 23, 25, 27})
        EXPECT_NE(clips->GetClip(local - 1), nullptr) << local;
    ClipTable::Release(clips);
}

// The carrier has the three seats the stack looks for, one above another,
// and both stack kinds look their own.
TEST(StageCasts, TheCarrierHasItsSeatsAndTheStackKindsTheirLooks)
{
    std::string error;
    ASSERT_NE(SharedEngine(error), nullptr) << error;
    RwClump* carrier = BuildEnemyKindFigure(*FindEnemyKind(99));
    ASSERT_NE(carrier, nullptr);
    float last = -1.0f;
    for (const char* name : {"char 01", "char 02", "char 03"})
    {
        FrameSearch search;
        std::snprintf(search.name, sizeof search.name, "%s", name);
        FindFrameByName(RwClumpGetFrame(carrier), &search);
        ASSERT_NE(search.found, nullptr) << name;
        const float y = RwFrameGetWorldMatrix(search.found)->pos.y;
        EXPECT_GT(y, last) << name;
        last = y;
    }
    RwClumpDestroy(carrier);
    std::set<std::uint32_t> bodies;
    for (const EnemyKind& k : EnemyKinds())
        bodies.insert((std::uint32_t(k.look.body.red) << 16) | (k.look.body.green << 8) |
                      k.look.body.blue);
    for (RwInt32 kind : {3, 99})
    {
        const RwColorRGBA b = FindEnemyKind(kind)->look.body;
        EXPECT_EQ(bodies.count((std::uint32_t(b.red) << 16) | (b.green << 8) | b.blue), 0u)
            << kind;
    }
    StopSharedEngine();
}

// A patroller's record carries its round (which starts it in its kind's
// formation state); no other member's record has one.
TEST(StageCasts, OnlyAPatrollersRecordCarriesARound)
{
    int patrols = 0;
    for (const OrdinaryStage& s : OrdinaryStages())
    {
        SCOPED_TRACE(s.stage);
        StageData data;
        data.enemies.push_back({});
        AddStageCastData(s.stage, data);
        const auto cast = StageCast(s.stage);
        for (std::size_t i = 0; i < cast.size(); ++i)
        {
            const std::vector<RwV3d>& round = data.enemyRoutes[i + 1];
            if (!cast[i].patrols)
            {
                EXPECT_TRUE(round.empty());
                continue;
            }
            ++patrols;
            EXPECT_NE(FindEnemyKind(cast[i].kind)->formationState, 0);
            // The runner drives a loop about its place.
            if (cast[i].kind == 24)
            {
                const std::vector<RwV3d> loop = RunnerRoute(cast[i].at);
                ASSERT_EQ(round.size(), loop.size());
                EXPECT_FLOAT_EQ(round[2].x, loop[2].x);
                EXPECT_FLOAT_EQ(round[2].z, loop[2].z);
                continue;
            }
            ASSERT_EQ(round.size(), 2u);
            EXPECT_FLOAT_EQ(round[0].x, cast[i].at[0]);
            EXPECT_FLOAT_EQ(round[1].z - round[0].z, 2 * patrolReach);
        }
    }
    EXPECT_GE(patrols, 1);
}

// A partner's stomp sends the enemy to the first state whose action is the
// stomp's squash, and a partner's pudding or banana to a state of the kind's
// own number: every kind's machine built here has both, in play; the squash
// and the reel of a throw play the blow's clip, take the hit points (the
// fall follows when none are left) and lead on to states of the machine.
TEST(EnemyKinds, APartnersStompAndThrowsFindTheirStatesInEveryKind)
{
    for (const EnemyKind& kind : EnemyKinds())
    {
        if (kind.kind == 3 || kind.kind == 99 || kind.kind == 24) continue;
        SCOPED_TRACE(kind.kind);
        EnemyFsm fsm;
        std::string error;
        ASSERT_TRUE(ReadFsmText(EnemyKindFsmText(kind), fsm, &error)) << error;
        const std::vector<FigureClip> clips = EnemyKindStateClips(kind);
        const RwInt32 base = 100 * kind.kind;
        std::set<RwInt32> ids;
        const FsmState* squash = nullptr;
        for (int i = 0; i < fsm.GetStateCount(); ++i)
        {
            EXPECT_TRUE(ids.insert(fsm.GetState(i)->GetId()).second) << fsm.GetState(i)->GetId();
            if (squash == nullptr &&
                fsm.GetState(i)->GetAction() == EnemyKindState::stompSquashAction)
                squash = fsm.GetState(i);
        }
        // The states where it lies felled, or is on its way down.
        const KindRoutine routine = FindKindRoutine(kind.kind);
        const RwInt32 fall = routine.beforeFall.empty() ? EnemyKindState::Defeated(kind.kind)
                                                        : RoutineState::firstBeforeFall;
        const auto felled = [&](RwInt32 local)
        {
            return local == EnemyKindState::Defeated(kind.kind) ||
                   local == EnemyKindState::Gone(kind.kind) ||
                   (local >= RoutineState::firstBeforeFall &&
                    local < RoutineState::firstBeforeFall +
                                static_cast<RwInt32>(routine.beforeFall.size()));
        };
        const auto takesTheHit = [&](const FsmState* state)
        {
            ASSERT_NE(state, nullptr);
            SCOPED_TRACE(state->GetId());
            EXPECT_FALSE(felled(state->GetId() - base));
            EXPECT_EQ(clips.at(static_cast<std::size_t>(state->GetId() - base - 1)),
                      FigureClip::hit);
            ASSERT_GE(state->GetConditionCount(), 2);
            const FsmCondition* out = state->GetCondition(0);
            EXPECT_EQ(out->GetType(), 10) << "its hit points are not looked at first";
            EXPECT_EQ(out->GetTransition()->PickTarget(), base + fall);
            for (int c = 0; c < state->GetConditionCount(); ++c)
                EXPECT_EQ(ids.count(state->GetCondition(c)->GetTransition()->PickTarget()), 1u);
        };
        takesTheHit(squash);
        // Kind 19 takes a throw only in states of its own, kind 20 never.
        if (kind.kind == 19 || kind.kind == 20) continue;
        const RwInt32 thrown = EnemyEffectSlots::StateOfKind(kind.kind);
        ASSERT_EQ(ids.count(base + thrown), 1u) << "no state " << thrown;
        EXPECT_FALSE(felled(thrown));
        const RwInt32 reel = PartnerEffectState(kind);
        if (reel == 0) continue;
        EXPECT_EQ(reel, thrown);
        const FsmState* state = fsm.FindState(base + reel);
        EXPECT_EQ(state->GetAction(), EnemyKindState::partnerEffectAction);
        takesTheHit(state);
    }
}

// A partner's blow sends an enemy of kind 1, 2, 3 or 99 to the first state
// of its machine whose action is the shove (113), else to a state none of
// them has: each machine of those kinds in the data set has one, which
// leaves for states of the same machine.
TEST(StageCasts, PartnersBlowsFindTheirStateInEveryMachine)
{
    std::string error;
    std::map<std::string, std::string> machines = {
        {"chain followers", ChainFollowerFsmText()},
        {"carry stack riders", CarryStackRiderFsmText()},
        {"kind 3", EnemyKindFsmText(*FindEnemyKind(3))},
        {"kind 99", EnemyKindFsmText(*FindEnemyKind(99))}};
    for (const PackNamedFile& f : StageOneRegionFiles(1, error))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".fsm") == 0)
            machines[f.name] = text(f);
    ASSERT_TRUE(machines.count("models\\object\\en01\\en01.fsm")) << error;
    ASSERT_TRUE(machines.count("models\\object\\en02\\en02.fsm"));
    for (const auto& [name, machine] : machines)
    {
        SCOPED_TRACE(name);
        EnemyFsm fsm;
        ASSERT_TRUE(ReadFsmText(machine, fsm, &error)) << error;
        const FsmState* shove = nullptr;
        std::set<RwInt32> ids;
        for (int i = 0; i < fsm.GetStateCount(); ++i)
        {
            ids.insert(fsm.GetState(i)->GetId());
            if (shove == nullptr && fsm.GetState(i)->GetAction() == EnemyKindState::partnerShoveAction)
                shove = fsm.GetState(i);
        }
        ASSERT_NE(shove, nullptr) << "no state takes a partner's blow";
        ASSERT_GE(shove->GetConditionCount(), 1);
        for (int c = 0; c < shove->GetConditionCount(); ++c)
            EXPECT_EQ(ids.count(shove->GetCondition(c)->GetTransition()->PickTarget()), 1u);
    }
}

// The cue file as its layout reads: the kinds on the first line, then per
// kind a one-shot (type 5) of the attack flash at the root in the strike.
TEST(StageCasts, CuesListTheCastsKindsAndTheirStrikeFlash)
{
    // Kind 12 strikes (drops its bombs) in a state of its own.
    EXPECT_EQ(StageCastCueText(2), "3 4 6 12\n"
                                   "4 5 178 0.1 Root 1 403\n"
                                   "6 5 178 0.1 Root 1 603\n"
                                   "12 5 178 0.1 Root 1 1227\n");
    EXPECT_EQ(StageCastCueText(14).substr(0, 18), "6 30 28 23 19 13 2");
}

} // namespace
