// The data set's ordinary stages: each golden pack trace is what the
// stage's reads print (a changed read is a changed fixture, on purpose);
// the reads are stage 1's less its fighter and its box, with what the stage
// number brings put in where the load makes it; each pack holds the stage's
// own files under the stage's names, with the coin, the switch box and the
// goal of the table, the key door and its key (and the objects some stages
// hold) in the stage data and the ordinary stages' end in the events.
#include "src/framework/VPKlib.h"
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/enemygift.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/modeleffects.h"
#include "tools/databuilder/roadpartners.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/stageobjectkinds.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stagegimmicks.h"
#include "tools/databuilder/stagescripts.h"
#include "tools/databuilder/stagesetpieces.h"
#include "tools/databuilder/stagetraces.h"
#include "tests/tools/stagepackchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{
using databuilder::PackContents;
using databuilder::StageRead;
using stagepacks::twoDigits;

std::vector<std::string> names(const std::vector<StageRead>& reads)
{
    std::vector<std::string> out;
    for (const StageRead& r : reads)
        out.push_back(r.entry.name);
    return out;
}

TEST(OrdinaryStagePacks, GoldenTracesAreTheStagesReads)
{
    struct Golden
    {
        int stage, character;
    };
    std::vector<Golden> goldens;
    for (const databuilder::OrdinaryStage& s : databuilder::OrdinaryStages())
        goldens.push_back({s.stage, 1});
    goldens.push_back({14, 2});
    for (const Golden& g : goldens)
    {
        const std::string fixture =
            "stage" + twoDigits(g.stage) + (g.character == 2 ? "_ch2" : "") + "_pack_trace.txt";
        const auto reads = databuilder::StageTraceReads(g.stage, g.character);
        ASSERT_TRUE(reads.has_value()) << g.stage;
        stagepacks::expectGoldenTraceIsTheReads(
            *reads, fixture, std::to_string(g.stage) + " " + std::to_string(g.character));
    }
}

TEST(OrdinaryStagePacks, TraceTableRefusesWhatIsNoStageOrCharacter)
{
    struct Case
    {
        int stage, character;
        bool known;
    };
    const Case cases[] = {
        {2, 1, true},   {2, 2, true},   {3, 1, true},   {12, 2, true}, {14, 2, true},
        {-1, 1, false}, {17, 1, false}, {99, 2, false}, {2, 0, false}, {2, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(databuilder::StageTraceReads(c.stage, c.character).has_value(), c.known)
            << "stage " << c.stage << ", character " << c.character;
}

// Each stage's key door: its folder and file below the objects' folder.
struct KeyDoorRead
{
    int stage;
    const char* folder;
    const char* file;
};
constexpr KeyDoorRead keyDoors[] = {
    {2, "KeyDoorR\\", "in182"},  {4, "KeyDoorY\\", "in183"},  {5, "KeyDoorB\\", "in18"},
    {7, "KeyDoorR\\", "in182"},  {8, "KeyDoorY\\", "in183"},  {10, "KeyDoorB\\", "in18"},
    {11, "KeyDoorR\\", "in182"}, {13, "KeyDoorY\\", "in183"}, {14, "KeyDoorR\\", "st15door01"},
};

TEST(OrdinaryStagePacks, ReadsAreStageOnesWithWhatTheStageNumberBrings)
{
    // What each stage adds to stage 1's reads, and before which read; for
    // either character (0) or for the one given.
    struct Added
    {
        int stage, character;
        std::vector<std::string> reads;
        const char* before;
    };
    const std::vector<Added> added = {
        {13,
         0,
         {"models\\object\\spotlight\\00.dff", "models\\object\\spotlight\\01.dff"},
         "models\\object\\ammo\\bomb\\bomb.dff"},
        {13,
         0,
         {"models\\world\\s13_sceneplant.dff", "models\\river\\river3.dff",
          "models\\river\\river3.anm"},
         "models\\object\\en01\\en01.dff"},
        {14,
         1,
         {"models\\object\\ch00\\ch00.dff", "models\\object\\ch00\\ch00.anm"},
         "models\\object\\items\\Battery\\it05.dff"},
        // Stage 8's set pieces, right after the worlds, and the NPC line of
        // the resident who rides the turntable.
        {8,
         0,
         {"models\\object\\special\\44\\44.dff", "models\\object\\special\\44\\44.anm",
          "models\\object\\special\\08\\08.dff", "models\\object\\special\\08\\08.anm",
          "models\\object\\special\\19\\19.dff", "models\\object\\ch06\\ch06.dff",
          "models\\object\\ch06\\ch06.anm"},
         "models\\object\\ch09\\ch09.dff"},
        // Stage 4's barrier gate, right after the worlds.
        {4,
         0,
         {"models\\object\\special\\10\\10.dff", "models\\object\\special\\10\\10.anm"},
         "models\\object\\ch09\\ch09.dff"},
        // The caged partner's NPC line and the searchlight's EVENTOBJECT
        // lines read right after the worlds, before the followers' preload.
        {7,
         0,
         {"models\\object\\ch05\\ch05.dff", "models\\object\\ch05\\ch05.anm"},
         "models\\object\\ch09\\ch09.dff"},
        // ch02's NPC line in the first character's stage 14: its body and
        // clips, its pan and the pan's clips.
        {14,
         1,
         {"models\\object\\ch02\\ch02.dff", "models\\object\\ch02\\ch02.anm",
          "models\\object\\ch02\\it01\\it01.dff", "models\\object\\ch02\\it01\\it01.anm"},
         "models\\object\\ch09\\ch09.dff"},
        // Then the duo's (NPC 121): ch16's body and clips, ch17's; then
        // ch16's alone (NPC 116) and ch17's alone (NPC 117).
        {14,
         0,
         {"models\\object\\ch16\\ch16.dff", "models\\object\\ch16\\ch16.anm",
          "models\\object\\ch17\\ch17.dff", "models\\object\\ch17\\ch17.anm",
          "models\\object\\ch16\\ch16.dff", "models\\object\\ch16\\ch16.anm",
          "models\\object\\ch17\\ch17.dff", "models\\object\\ch17\\ch17.anm"},
         "models\\object\\ch09\\ch09.dff"},
        {13,
         0,
         {"models\\object\\special\\15\\15.dff", "models\\object\\special\\15\\15.anm",
          "models\\object\\special\\16\\16.dff"},
         "models\\object\\ch09\\ch09.dff"},
        // The moving set pieces' EVENTOBJECT lines, after the others', and
        // the scene plants that place some of them.
        {5,
         0,
         {"models\\object\\special\\13\\13.dff", "models\\object\\special\\13\\13.anm",
          "models\\object\\special\\18\\18.dff", "models\\object\\special\\18\\18.anm"},
         "models\\object\\ch09\\ch09.dff"},
        {7,
         0,
         {"models\\object\\special\\27\\27.dff", "models\\object\\special\\42\\42.dff",
          "models\\object\\special\\42\\42.anm", "models\\object\\special\\08\\08.dff",
          "models\\object\\special\\08\\08.anm"},
         "models\\object\\ch09\\ch09.dff"},
        {11,
         0,
         {"models\\object\\special\\24\\24.dff", "models\\object\\special\\24\\24.anm",
          "models\\object\\special\\33\\33.dff", "models\\object\\special\\12\\12.dff",
          "models\\object\\special\\12\\12.anm"},
         "models\\object\\ch09\\ch09.dff"},
        {13,
         0,
         {"models\\object\\special\\03\\03.dff", "models\\object\\special\\03\\0301.dff",
          "models\\object\\special\\03\\0302.dff", "models\\object\\special\\03\\0302.anm",
          "models\\object\\special\\38\\38.dff"},
         "models\\object\\ch09\\ch09.dff"},
        {5, 0, {"models\\world\\s05_sceneplant.dff"}, "models\\object\\en01\\en01.dff"},
        {7, 0, {"models\\world\\s07_sceneplant.dff"}, "models\\object\\en01\\en01.dff"},
        {11, 0, {"models\\world\\s11_sceneplant.dff"}, "models\\object\\en01\\en01.dff"},
    };
    for (const databuilder::OrdinaryStage& s : databuilder::OrdinaryStages())
        for (int character = 1; character <= 2; ++character)
        {
            SCOPED_TRACE("stage " + std::to_string(s.stage) + ", character " +
                         std::to_string(character));
            const std::vector<StageRead> reads =
                databuilder::OrdinaryStageReads(s.stage, character);
            std::vector<std::string> expected;
            for (const databuilder::StreamEntry& e : databuilder::StageOneManifest(character))
                expected.push_back(e.name);
            std::erase_if(expected, [](const std::string& n)
                          { return n.find("en02") != n.npos || n.find("WoodBox") != n.npos; });
            // Stage 7's ice cage is made with the stage's objects, last.
            if (s.stage == 7) expected.push_back("models\\object\\inter\\ice_cage\\ice_cage.dff");
            // Stage 5's landing pad likewise, with its animation.
            if (s.stage == 5)
                expected.insert(expected.end(), {"models\\object\\inter\\LandingPad\\in10.dff",
                                                 "models\\object\\inter\\LandingPad\\in10.anm"});
            // Every stage's key door with the objects, after the cage and the
            // pad, before stage 2's round bomb; stage 14's doors have a
            // model of their own.
            const auto door =
                std::find_if(std::begin(keyDoors), std::end(keyDoors),
                             [&](const KeyDoorRead& d) { return d.stage == s.stage; });
            ASSERT_NE(door, std::end(keyDoors));
            const std::string folder = std::string("models\\object\\inter\\") + door->folder;
            expected.insert(expected.end(),
                            {folder + door->file + ".dff", folder + door->file + ".anm"});
            // Stage 2's round bomb with the objects, then the trolley its
            // respawner's event makes at the start-up.
            if (s.stage == 2)
                expected.insert(expected.end(),
                                {"models\\object\\inter\\rbomb\\rbomb.dff",
                                 "models\\object\\inter\\Trolley\\st07trolley.dff"});
            // The cake machines, the apple tree and the switch are the first
            // objects made;
            // the chair's respawner makes it at the start-up.
            const std::string inter = "models\\object\\inter\\";
            auto firstObject = [&]
            {
                return std::find_if(expected.begin(), expected.end(),
                                    [&](const std::string& n) { return n.rfind(inter, 0) == 0; });
            };
            if (s.stage == 4)
                expected.insert(firstObject(), {inter + "CakeMachine\\fxi005.dff",
                                                inter + "CakeMachine\\fxi005.anm"});
            if (s.stage == 10)
                expected.insert(firstObject(), {inter + "BerryCakeMachine\\fxi006.dff",
                                                inter + "BerryCakeMachine\\fxi006.anm"});
            if (s.stage == 8)
                expected.insert(firstObject(),
                                {inter + "AppleTree\\fxi008.dff", inter + "AppleTree\\fxi008.anm"});
            if (s.stage == 11)
                expected.insert(firstObject(),
                                {inter + "Switch\\in15.dff", inter + "Switch\\in15.anm"});
            if (s.stage == 5)
                expected.insert(expected.end(), {inter + "trashcan\\trash_can.dff",
                                                 inter + "trashcan\\trash_can.anm"});
            if (s.stage == 10) expected.push_back(inter + "Chair\\Chaira.dff");
            for (const Added& a : added)
                if (a.stage == s.stage && (a.character == 0 || a.character == character))
                {
                    const auto at = std::find(expected.begin(), expected.end(), a.before);
                    ASSERT_NE(at, expected.end()) << a.before;
                    expected.insert(at, a.reads.begin(), a.reads.end());
                }
            // The stage's cast: each kind's model and clips, right after the
            // watcher's.
            std::vector<std::string> cast;
            std::set<RwInt32> kinds;
            for (const databuilder::CastMember& m : databuilder::StageCast(s.stage))
                if (kinds.insert(m.kind).second)
                    for (const StageRead& r :
                         databuilder::EnemyKindReads(*databuilder::FindEnemyKind(m.kind)))
                        cast.push_back(r.entry.name);
            EXPECT_FALSE(cast.empty()) << "every ordinary stage has a cast";
            const auto watcher =
                std::find(expected.begin(), expected.end(), "models\\object\\en01\\en01.anm");
            ASSERT_NE(watcher, expected.end());
            expected.insert(watcher + 1, cast.begin(), cast.end());
            // The sky's dome, clouds and sun, the description's last line
            // but the cast's.
            const std::string world = "models\\world\\s" + twoDigits(s.stage);
            const auto followers =
                std::find(expected.begin(), expected.end(), "models\\object\\ch09\\ch09.dff");
            ASSERT_NE(followers, expected.end());
            expected.insert(followers,
                            {world + "_sky.dff", world + "_cloud.dff", world + "_sun.dff"});
            // The carried partner's body and clips, whose NPC line comes
            // before the sky's.
            if (databuilder::StageHasGift(s.stage))
                expected.insert(std::find(expected.begin(), expected.end(), world + "_sky.dff"),
                                {databuilder::giftPartnerModel, databuilder::giftPartnerClips});
            // Stage 2's model effect, which the effect table (the
            // description's third line) loads right after the worlds.
            if (s.stage == databuilder::ringEffectStage)
                expected.insert(std::find(expected.begin(), expected.end(), world + "_sky.dff"),
                                {databuilder::ringEffectModel, databuilder::ringEffectAnimation});
            // The further kinds: each at its kind's turn among the objects,
            // the respawners' last; the dry tree where the scene plants
            // place it; the decoration before the sky.
            struct KindReads
            {
                int stage;
                std::vector<std::string> reads;
                std::string anchor; // empty: at the end
                bool after;
            };
            const std::string river = "models\\river\\river3.anm";
            const std::string upgrade = "models\\object\\upgrade\\";
            const std::vector<KindReads> kindReads = {
                {2,
                 {inter + "Door\\in18.dff", inter + "Door\\in18.anm"},
                 inter + "KeyDoorR\\in182.dff",
                 false},
                {2, {inter + "WoodBox\\int11.dff"}, inter + "Door\\in18.dff", false},
                {4, {inter + "mailBox\\mailBox.dff", inter + "mailBox\\mailBox.anm"}, "", false},
                {4,
                 {"models\\world\\s04_decoration.dff", "models\\world\\s04_decoration.anm"},
                 "models\\world\\s04_sky.dff",
                 false},
                {5,
                 {inter + "MechArm\\keybridge.dff", inter + "MechArm\\keybridge.anm"},
                 "",
                 false},
                {7, {inter + "rollingball\\st05ball.dff"}, "", false},
                {7,
                 {upgrade + "radio\\radio.dff", upgrade + "pudding\\pudding.dff",
                  upgrade + "speaker\\speaker.dff", upgrade + "banana\\banana.dff",
                  upgrade + "petrol\\petrol.dff", upgrade + "cookie\\cookie.dff",
                  upgrade + "cape\\cape.dff"},
                 inter + "rollingball\\st05ball.dff",
                 false},
                {8, {inter + "mysteryBox\\in08.dff", inter + "mysteryBox\\in08.anm"}, "", false},
                {8, {inter + "FireHydrant\\in09.dff"}, "", false},
                {10, {inter + "Flowerpot\\it11.dff"}, "", false},
                {11, {inter + "switchbar\\switch.dff", inter + "switchbar\\switch.anm"}, "", false},
                {13, {inter + "DryTree\\in06.dff", inter + "DryTree\\in06.anm"}, river, true},
                {13, {"models\\object\\special\\28\\28.dff"}, "models\\world\\s13_sky.dff", false},
                {11, {"models\\object\\special\\34\\34.dff"}, "models\\world\\s11_sky.dff", false},
                {11,
                 {"models\\object\\special\\00\\00.dff", "models\\object\\special\\01\\01.dff",
                  "models\\object\\special\\02\\02.dff", "models\\object\\special\\02\\02.anm"},
                 "models\\world\\s11_sky.dff",
                 false},
                {13, {inter + "IronBox\\int12.dff"}, inter + "KeyDoorY\\in183.dff", false},
                {4,
                 {inter + "cannon\\cannon.dff", inter + "cannon\\barrel.dff"},
                 inter + "KeyDoorY\\in183.dff",
                 false},
                {4, {inter + "WoodBox\\int11.dff"}, inter + "cannon\\cannon.dff", false},
                {13,
                 {inter + "WaterTank\\WaterTank.dff", inter + "WaterTank\\WaterTank.anm"},
                 "",
                 false},
                {4, {inter + "areabomb\\tubbomb.dff"}, "", false},
                {14,
                 {inter + "Button\\in21.dff", inter + "Button\\in21.anm"},
                 inter + "KeyDoorR\\st15door01.dff",
                 false},
                {14, {inter + "ballbomb\\ballbomb.dff"}, "", false},
            };
            for (const KindReads& k : kindReads)
            {
                if (k.stage != s.stage) continue;
                auto at = expected.end();
                if (!k.anchor.empty())
                {
                    at = std::find(expected.begin(), expected.end(), k.anchor);
                    ASSERT_NE(at, expected.end()) << k.anchor;
                    if (k.after) ++at;
                }
                expected.insert(at, k.reads.begin(), k.reads.end());
            }
            EXPECT_EQ(names(reads), expected);
            // The followers' preload is real (the partner taken along reads
            // it) and dropped in the default load, stage 1's follower too;
            // what the stage adds is real.
            for (const StageRead& r : reads)
            {
                const std::string name = r.entry.name;
                if (databuilder::IsFollowerPreloadRead(name))
                {
                    EXPECT_TRUE(r.entry.discard) << name;
                    EXPECT_NE(r.entry.object, databuilder::StreamObject::placeholder) << name;
                }
                for (const Added& a : added)
                    if (std::find(a.reads.begin(), a.reads.end(), name) != a.reads.end())
                    {
                        EXPECT_TRUE(r.model != nullptr ||
                                    r.entry.object != databuilder::StreamObject::placeholder)
                            << name;
                    }
            }
        }
}

TEST(OrdinaryStagePacks, PacksHoldTheStagesFilesTheWayToTheGoalAndTheEnd)
{
    std::string error;
    ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
    std::vector<PackContents> packs;
    ASSERT_TRUE(databuilder::AddOrdinaryStagePacks(packs, error)) << error;
    databuilder::StopSharedEngine();
    ASSERT_EQ(packs.size(), 2 * databuilder::OrdinaryStages().size());
    std::size_t next = 0;
    for (const databuilder::OrdinaryStage& s : databuilder::OrdinaryStages())
        for (int character = 1; character <= 2; ++character)
        {
            const PackContents& pack = packs[next++];
            SCOPED_TRACE("stage " + std::to_string(s.stage) + ", character " +
                         std::to_string(character));
            const std::set<std::string> files =
                stagepacks::expectStagesOwnFiles(pack, s.stage, character);
            const std::string nn = twoDigits(s.stage);
            const std::string level = stagepacks::levelFolder(character);
            EXPECT_EQ(files.count("models\\object\\ch00\\ch00.anc"), s.stage == 14 ? 1u : 0u);

            auto file = [&](const std::string& name) { return stagepacks::packFile(pack, name); };
            const databuilder::Bytes text = file(level + "stage" + nn + ".txt");
            const std::string description(text.begin(), text.end());
            EXPECT_EQ(description.find("NORMAL 474\r\n") != std::string::npos, s.stage == 13);
            // Stages 5, 7 and 11 place set pieces by scene plants too.
            EXPECT_EQ(description.find("SCENEPLANT\r\n") != std::string::npos,
                      s.stage == 13 || s.stage == 5 || s.stage == 7 || s.stage == 11);
            // Stage 7 names its caged partner, stage 13 its searchlight's
            // model sets.
            EXPECT_EQ(description.find("NPC 105\r\n") != std::string::npos, s.stage == 7);
            EXPECT_EQ(files.count("models\\object\\ch05\\ch05.anc"), s.stage == 7 ? 1u : 0u);
            // The first character's stage 14 names ch02, the follower; both
            // name the duo.
            EXPECT_EQ(description.find("NPC 124\r\n") != std::string::npos,
                      s.stage == 14 && character == 1);
            EXPECT_EQ(files.count("models\\object\\ch02\\ch02npc.anc"), s.stage == 14 ? 1u : 0u);
            EXPECT_EQ(description.find("NPC 121\r\n") != std::string::npos, s.stage == 14);
            EXPECT_EQ(files.count("models\\object\\ch16\\ch16.anc"), s.stage == 14 ? 1u : 0u);
            for (const char* set : {"EVENTOBJECT 15\r\n", "EVENTOBJECT 16\r\n"})
                EXPECT_EQ(description.find(set) != std::string::npos, s.stage == 13) << set;
            // Every stage ends its description with its sky.
            const std::string skyLine = "SKY_DFF\r\n";
            EXPECT_TRUE(description.size() >= skyLine.size() &&
                        description.compare(description.size() - skyLine.size(), skyLine.size(),
                                            skyLine) == 0)
                << description;

            const databuilder::Bytes stg = file(level + "s" + nn + ".stg");
            StageData data;
            ASSERT_TRUE(data.Parse(stg.data(), stg.size(), &error)) << error;
            EXPECT_FALSE(data.hasBoss);
            ASSERT_TRUE(data.hasPlayerStart);
            ASSERT_TRUE(data.hasGoal);
            EXPECT_EQ(data.goalPose.position.x, s.goal[0]);
            EXPECT_EQ(data.goalPose.position.z, s.goal[1]);
            // The coin, the door's key (and in stages 4 and 10 a coin to pay
            // a cake machine with, the machine standing by; in stages 7, 13
            // and 14 a glove, a battery or a helmet lying aside).
            const bool machine = s.stage == 4 || s.stage == 10;
            const RwInt32 aside = s.stage == 7    ? 308
                                  : s.stage == 13 ? 305
                                  : s.stage == 14 ? 306
                                                  : 0;
            // Stage 2 has a coin to pay its pay door with, which asks that
            // much.
            const bool payDoor = s.stage == databuilder::payDoorStage;
            // Stage 5 has a spare blue key for its key bridge.
            const bool keyBridge = s.stage == databuilder::keyBridgeStage;
            // Stage 4's gate cages a coin worth 10, the last.
            const bool gate = s.stage == databuilder::gateStage;
            ASSERT_EQ(data.pickups.size(),
                      (machine || aside != 0 || payDoor || keyBridge ? 3u : 2u) + (gate ? 1u : 0u));
            if (gate)
            {
                EXPECT_EQ(data.pickups.back().itemType, 312);
            }
            ASSERT_EQ(data.objects244.size(), keyBridge ? 1u : 0u);
            // Stage 7 has two upgrade spots.
            EXPECT_EQ(data.upgradeItems.size(), s.stage == databuilder::upgradeStage ? 2u : 0u);
            if (keyBridge)
            {
                EXPECT_EQ(data.pickups[2].itemType, 235);
            }
            ASSERT_EQ(data.doors.size(), payDoor ? 1u : 0u);
            if (payDoor)
            {
                EXPECT_EQ(data.pickups[2].itemType, 312);
                EXPECT_EQ(data.doors[0].price, 10);
            }
            if (aside != 0)
            {
                EXPECT_EQ(data.pickups[2].itemType, aside);
            }
            // Stage 5's trash can holds a battery.
            ASSERT_EQ(data.objects213.size(), s.stage == 5 ? 1u : 0u);
            if (s.stage == 5)
            {
                EXPECT_EQ(data.objects213[0].value, 305);
            }
            EXPECT_EQ(data.pickups[0].itemType, 309);
            const RwInt32 key = data.pickups[1].itemType;
            EXPECT_TRUE(key >= 233 && key <= 235) << key;
            EXPECT_EQ(data.redKeyDoors.size(), key == 233 ? 1u : 0u);
            EXPECT_EQ(data.yellowKeyDoors.size(), key == 234 ? 1u : 0u);
            EXPECT_EQ(data.blueKeyDoors.size(), key == 235 ? 1u : 0u);
            if (machine)
            {
                EXPECT_EQ(data.pickups[2].itemType, s.stage == 4 ? 311 : 312);
                ASSERT_EQ(data.cakeMachines.size(), 1u);
                EXPECT_EQ(data.cakeMachines[0].flag, s.stage == 4 ? 0 : 1);
            }
            EXPECT_EQ(data.objects215.size(), s.stage == 11 ? 1u : 0u);
            // Stage 2's own kind-1 enemy and wood box come after the cast.
            const bool stageTwo = s.stage == databuilder::woodBoxStage;
            ASSERT_EQ(data.enemies.size(),
                      1 + databuilder::StageCast(s.stage).size() +
                          (s.stage == databuilder::panFollowerStage ? 1u : 0u) +
                          (stageTwo ? 1u : 0u) + databuilder::StageScriptEnemyCount(s.stage));

            EXPECT_EQ(data.enemies[0].kind, 1);
            if (stageTwo)
            {
                EXPECT_EQ(data.enemies.back().kind, 1);
            }
            // And stage 4's stack of three.
            EXPECT_EQ(data.objects211.size(),
                      stageTwo ? 1u : s.stage == databuilder::crateStackStage ? 3u : 0u);
            EXPECT_EQ(data.special45.size(), s.stage == 8 ? 1u : 0u); // the set pieces' door
            EXPECT_EQ(data.objects225.size(), s.stage == 7 ? 1u : 0u);
            EXPECT_EQ(data.special41.size(), s.stage == 13 ? 1u : 0u);
            EXPECT_EQ(data.special24.size(), s.stage == 13 ? 1u : 0u);
            // The switch box runs the goal event; the goal lies in it, the
            // start and the coin do not.
            // (Stage 14's duo has a box of its own after it; stages 5, 11 and 13
            // have a box that sets a set piece going, stage 7 two; the stages
            // with a script their script's.)
            const std::size_t setPieceBoxes = s.stage == databuilder::dropWallStage ? 2u
                                              : s.stage == databuilder::gateBridgeStage ||
                                                      s.stage == databuilder::turnstileStage ||
                                                      s.stage == databuilder::carouselStage
                                                  ? 1u
                                                  : 0u;
            ASSERT_EQ(data.switchBoxes.size(), (s.stage == databuilder::duoStage ? 2u : 1u) +
                                                   setPieceBoxes +
                                                   databuilder::StageScriptSwitchBoxCount(s.stage));
            const StageSwitchBox& box = data.switchBoxes[0];
            EXPECT_EQ(box.event, databuilder::OrdinaryStageEvent::goal);
            auto inBox = [&](const RwV3d& p)
            {
                return std::abs(p.x - box.centre.x) <= box.size.x / 2 &&
                       std::abs(p.y - box.centre.y) <= box.size.y / 2 &&
                       std::abs(p.z - box.centre.z) <= box.size.z / 2;
            };
            EXPECT_TRUE(inBox(data.goalPose.position));
            EXPECT_FALSE(inBox(data.playerStart.position));
            EXPECT_FALSE(inBox({s.coin[0], 0, s.coin[1]}));

            const databuilder::Bytes evt = file(level + "s" + nn + ".evt");
            StageEventTable events;
            ASSERT_TRUE(events.Parse(evt.data(), evt.size(), &error)) << error;
            namespace E = databuilder::OrdinaryStageEvent;
            const StageEvent* start = events.Find(E::start);
            ASSERT_NE(start, nullptr);
            EXPECT_EQ(start->keyA, 410);
            EXPECT_EQ(start->type * 100 + start->p[1], 10105); // the partner call
            const StageEvent* title = events.Find(start->simultaneous);
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->type * 100 + title->p[0], 46027);
            // Stage 8's set pieces begin when the title card has gone.
            EXPECT_EQ(title->followUp, s.stage == 8 ? databuilder::SetPieceEvent::begin : 0);
            // From the goal: the walk, the camera, the stage-clear screen.
            std::vector<RwInt32> chain;
            for (const StageEvent* e = events.Find(E::goal); e != nullptr && chain.size() < 8;
                 e = e->followUp > 0 ? events.Find(e->followUp) : nullptr)
                chain.push_back(e->type * 100 + (e->type == 460 ? e->p[0] : e->p[1]));
            EXPECT_EQ(chain, (std::vector<RwInt32>{10101, 40805, 46034}));
        }
}

} // namespace
