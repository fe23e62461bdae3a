// The moving set pieces of stages 5, 7, 11 and 13 in the data set: each
// piece's model set is named by an EVENTOBJECT line of its stage's
// description and read, with its clips where the manager reads some, in the
// stage's load; a scene-plant piece has its labelled frame in the stage's
// scene plants; and each piece's records and events are in its stage's data
// as the switch boxes and the start event set them going.
#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stagegimmicks.h"
#include "tools/databuilder/stageordinary.h"
#include "tests/tools/stagepackchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace db = databuilder;
using databuilder::StageRead;
using databuilder::StreamKind;

// Builds a model set's file name: the set number goes in twice, as two digits, once for the folder
// and once for the file. Set 3 with suffix "02" and extension "anm" gives
// models\object\special\03\0302.anm; an empty suffix gives the set's main file, 03.dff.
std::string setFile(RwInt32 set, const char* suffix, const char* extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "models\\object\\special\\%02d\\%02d%s.%s",
                  static_cast<int>(set), static_cast<int>(set), suffix, extension);
    return name;
}

// Returns the first read of that name, or null when the stage has none. The result points into
// `reads`, so the vector must outlive it and stay unchanged. Callers also rely on this to check
// order, comparing one result with another plus an offset.
const StageRead* findRead(const std::vector<StageRead>& reads, const std::string& name)
{
    for (const StageRead& r : reads)
        if (name == r.entry.name) return &r;
    return nullptr;
}

// The model sets whose main clips the manager reads, and the scene-plant
// label of each piece placed that way.
bool animated(RwInt32 set)
{
    // Set 3 is not listed although it has clips: those belong to its part 02 (0302.anm), while
    // this function answers for a set's main file, such as 08.anm.
    return set == 8 || set == 12 || set == 13 || set == 18 || set == 24 || set == 42;
}
// The key is the piece's kind, not its model set, which is what the function above takes. A new
// scene-plant piece needs an entry here, since the lookup with at() throws for an unlisted kind.
const std::map<RwInt32, std::string> plantLabels{
    {26, "st13bridge 1 1"}, {44, "s10wall 1 1"}, {31, "st11turnstile 1 1"}};

// Gathers the labels of a frame and everything below it into the string vector behind `out`. It
// has the signature of a frame callback so that it can hand itself to the child walk and so
// descend the whole hierarchy.
RwFrame* collectLabels(RwFrame* frame, void* out)
{
    auto& labels = *static_cast<std::vector<std::string>*>(out);
    for (RwInt32 i = 0; i < RwFrameGetUserDataArrayCount(frame); ++i)
    {
        const RwUserDataArray* array = RwFrameGetUserDataArray(frame, i);
        // The order of the tests matters: the format is checked before a string is asked for, the
        // count before element 0 is read, and the pointer before a string is built from it. Just
        // the first string of each array is taken as a label.
        if (array != nullptr && RwUserDataArrayGetFormat(array) == rwUSERDATASTRING &&
            RwUserDataArrayGetCount(array) > 0 && RwUserDataArrayGetString(array, 0) != nullptr)
            labels.emplace_back(RwUserDataArrayGetString(array, 0));
    }
    // This call visits direct children, not the frame itself or deeper levels, hence the
    // recursion.
    RwFrameForAllChildren(frame, collectLabels, out);
    // A null return would end the walk over the siblings early and lose their labels.
    return frame;
}

// Checks each piece from the builder's table against its stage's description and load list, then
// builds the models to look inside them. The engine must be running first, because clumps are made
// here.
TEST(StageGimmicks, EachPieceIsNamedReadAndPlacedInItsStage)
{
    std::string error;
    ASSERT_NE(db::SharedEngine(error), nullptr) << error;
    for (const db::GimmickPiece& p : db::GimmickPieces())
    {
        SCOPED_TRACE("stage " + std::to_string(p.stage) + ", kind " + std::to_string(p.kind));
        const std::string description = db::OrdinaryStageDescription(p.stage);
        // The line end is part of the search so that a number can't match the start of a longer
        // one: "EVENTOBJECT 3" alone would also be found in "EVENTOBJECT 30".
        EXPECT_NE(description.find("EVENTOBJECT " + std::to_string(p.modelSet) + "\r\n"),
                  std::string::npos);
        // Kept in a local for the whole pass, as the pointers found below lead into it.
        const std::vector<StageRead> reads = db::OrdinaryStageReads(p.stage, 1);
        const StageRead* model = findRead(reads, setFile(p.modelSet, "", "dff"));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->entry.kind, StreamKind::clump);
        ASSERT_NE(model->model, nullptr);
        RwClump* clump = model->model();
        ASSERT_NE(clump, nullptr) << "the piece's model is made";
        // Each clump made by a read's model function is destroyed by the test once it has been
        // looked at.
        RwClumpDestroy(clump);
        const StageRead* clips = findRead(reads, setFile(p.modelSet, "", "anm"));
        // Checked both ways: a set listed as animated must have its clips read, and any other set
        // must have no main clip file in the load.
        EXPECT_EQ(clips != nullptr, animated(p.modelSet));
        if (clips != nullptr)
        {
            EXPECT_EQ(clips->entry.kind, StreamKind::animation);
            // Right after its model, as the manager reads them.
            EXPECT_EQ(clips, model + 1);
        }
        if (p.modelSet == 3)
        {
            // The carousel's seat, door leaf and the leaf's clips follow.
            const std::string parts[] = {setFile(3, "01", "dff"), setFile(3, "02", "dff"),
                                         setFile(3, "02", "anm")};
            // The parts are expected at offsets 1, 2 and 3 from the main model. Offset 1 is free
            // for the seat because set 3 has no main clips.
            for (int i = 0; i < 3; ++i)
            {
                const StageRead* part = findRead(reads, parts[i]);
                ASSERT_NE(part, nullptr) << parts[i];
                EXPECT_EQ(part, model + 1 + i);
            }
        }

        // A scene-plant piece: the stage names its scene plants and they
        // hold the piece's label.
        char plantsName[64];
        std::snprintf(plantsName, sizeof plantsName, "models\\world\\s%02d_sceneplant.dff",
                      p.stage);
        // Pieces placed by other means are done here; what follows needs a label to look for.
        if (!p.scenePlant) continue;
        const StageRead* plants = findRead(reads, plantsName);
        ASSERT_NE(plants, nullptr);
        EXPECT_NE(description.find("SCENEPLANT\r\n"), std::string::npos);
        RwClump* plantClump = plants->model();
        ASSERT_NE(plantClump, nullptr);
        std::vector<std::string> labels;
        collectLabels(RwClumpGetFrame(plantClump), &labels);
        // The labels were copied into strings, so the clump can go before they are searched.
        RwClumpDestroy(plantClump);
        EXPECT_NE(std::find(labels.begin(), labels.end(), plantLabels.at(p.kind)), labels.end());
    }
    // The event gimmicks the scene plants place.
    for (const db::GimmickPlace& g : db::GimmickPlaces())
    {
        // A place without a label isn't put down by a scene plant, so there is nothing to find for
        // it.
        if (g.label == nullptr) continue;
        SCOPED_TRACE(g.label);
        char plantsName[64];
        std::snprintf(plantsName, sizeof plantsName, "models\\world\\s%02d_sceneplant.dff",
                      g.stage);
        const std::vector<StageRead> reads = db::OrdinaryStageReads(g.stage, 1);
        const StageRead* plants = findRead(reads, plantsName);
        ASSERT_NE(plants, nullptr);
        RwClump* plantClump = plants->model();
        ASSERT_NE(plantClump, nullptr);
        std::vector<std::string> labels;
        collectLabels(RwClumpGetFrame(plantClump), &labels);
        RwClumpDestroy(plantClump);
        EXPECT_NE(std::find(labels.begin(), labels.end(), g.label), labels.end());
    }
    db::StopSharedEngine();
}

// The event the stage's switch box `n` runs (1 the first after the goal's).
const StageEvent* boxEvent(const StageData& data, const StageEventTable& events, std::size_t n = 1)
{
    // Box 0 is the goal's, which is why counting starts at 1. A stage with too few boxes gives
    // null, which the callers' assertions report instead of reading past the end.
    return n < data.switchBoxes.size() ? events.Find(data.switchBoxes[n].event) : nullptr;
}

// Parses the placement and event files out of the built packs and follows the event links from the
// boxes and the start. A `followUp` runs after its event, a `simultaneous` one along with it, so
// the link used is part of what is tested.
TEST(StageGimmicks, RecordsAndEventsSetThePiecesGoing)
{
    std::string error;
    ASSERT_NE(db::SharedEngine(error), nullptr) << error;
    std::vector<databuilder::PackContents> packs;
    ASSERT_TRUE(db::AddOrdinaryStagePacks(packs, error)) << error;
    // The engine is needed to build the packs; the rest works on their bytes.
    db::StopSharedEngine();
    std::map<int, std::pair<StageData, StageEventTable>> stages;
    std::size_t next = 0;
    for (const db::OrdinaryStage& s : db::OrdinaryStages())
    {
        const databuilder::PackContents& pack = packs[next];
        // There are two packs to a stage, in the order of the stage table, and the first of each
        // pair is read. The third stage listed therefore uses packs[4].
        next += 2;
        const std::string nn = stagepacks::twoDigits(s.stage);
        const databuilder::Bytes stg = stagepacks::packFile(pack, "LevelData\\s" + nn + ".stg");
        const databuilder::Bytes evt = stagepacks::packFile(pack, "LevelData\\s" + nn + ".evt");
        auto& [data, events] = stages[s.stage];
        ASSERT_TRUE(data.Parse(stg.data(), stg.size(), &error)) << error;
        ASSERT_TRUE(events.Parse(evt.data(), evt.size(), &error)) << error;
    }

    {
        SCOPED_TRACE("stage 5: the box lifts the gate, which lowers the bridge once it is up");
        const auto& [data, events] = stages.at(db::gateBridgeStage);
        ASSERT_EQ(data.special22.size(), 1u);
        EXPECT_EQ(data.special22[0].position.z, db::gimmickGateAt.z);
        const StageEvent* lift = boxEvent(data, events);
        ASSERT_NE(lift, nullptr);
        // Type and parameters are joined into one decimal number: 434 * 100 + 1 * 10 + 1 = 43411
        // means type 434 with p[0] and p[1] both 1. The digits read this way as long as the
        // parameters are single digits. The checks below use the same form.
        EXPECT_EQ(lift->type * 100 + lift->p[0] * 10 + lift->p[1], 43411);
        const StageEvent* lower = events.Find(lift->followUp);
        ASSERT_NE(lower, nullptr);
        EXPECT_EQ(lower->type, 436);
    }
    {
        SCOPED_TRACE("stage 7: the box drops the block and breaks the wall; the turntable");
        const auto& [data, events] = stages.at(db::dropWallStage);
        ASSERT_EQ(data.special30.size(), 1u);
        EXPECT_EQ(data.special30[0].position.x, db::gimmickBlockAt.x);
        const StageEvent* drop = boxEvent(data, events);
        ASSERT_NE(drop, nullptr);
        EXPECT_EQ(drop->type * 10 + drop->p[0], 4561);
        const StageEvent* wall = events.Find(drop->simultaneous);
        ASSERT_NE(wall, nullptr);
        EXPECT_EQ(wall->type * 10 + wall->p[0], 4711);
        // The second box halts the turntable at its next station.
        const StageEvent* halt = boxEvent(data, events, 2);
        ASSERT_NE(halt, nullptr);
        // Type 419 with p[1] = 0; p[0] is left out of the number and so is not checked.
        EXPECT_EQ(halt->type * 10 + halt->p[1], 4190);
    }
    {
        SCOPED_TRACE("stage 11: the posts' two paths, side by side, and the crate");
        const auto& [data, events] = stages.at(db::turnstileStage);
        ASSERT_EQ(data.special35.size(), 1u);
        // Both paths must have their two points before the second one's end is indexed.
        ASSERT_EQ(data.special35[0].first.size(), 2u);
        ASSERT_EQ(data.special35[0].second.size(), 2u);
        EXPECT_EQ(data.special35[0].second[1].z, db::gimmickPostsB[1].z);
        // The turret their beam makes fire.
        EXPECT_EQ(data.special36.size(), 1u);
        // The box drops the crate at its pose, carrying two of the cast.
        const StageEvent* drop = boxEvent(data, events);
        ASSERT_NE(drop, nullptr);
        EXPECT_EQ(drop->type * 100 + drop->p[0] * 10 + drop->p[1], 43911);
        const RwInt32 pose = drop->p[2];
        // Pose numbers count from 1, so pose 1 is element 0 and the size itself is still valid.
        // Zero must be refused before 1 is taken off.
        ASSERT_TRUE(pose >= 1 && static_cast<std::size_t>(pose) <= data.specialPoses.size());
        EXPECT_EQ(data.specialPoses[static_cast<std::size_t>(pose - 1)].position.z,
                  db::gimmickDebrisAt.z);
        const StageEvent* riders = events.Find(drop->simultaneous);
        ASSERT_NE(riders, nullptr);
        // The same type as the drop, 439, but with p[1] = 2 where the drop has 1.
        EXPECT_EQ(riders->type * 10 + riders->p[1], 4392);
        for (RwInt32 record : {riders->p[2], riders->p[4]})
        {
            ASSERT_TRUE(record >= 2 && static_cast<std::size_t>(record) <= data.enemies.size())
                << "a cast enemy's record: " << record;
        }
    }
    {
        SCOPED_TRACE("stage 13: the start makes the boulder on its road, the box rolls it");
        const auto& [data, events] = stages.at(db::carouselStage);
        const StageEvent* start = events.Find(1);
        ASSERT_NE(start, nullptr);
        const auto& more = start->moreSimultaneous;
        const RwInt32 made = db::GimmickEvent::boulderMade;
        // The event may stand anywhere in the start event's list; its position is not fixed.
        EXPECT_NE(std::find(std::begin(more), std::end(more), made), std::end(more));
        const StageEvent* make = events.Find(made);
        ASSERT_NE(make, nullptr);
        EXPECT_EQ(make->type * 100 + make->p[0] * 10 + make->p[1], 46710);
        const StageEvent* road = events.Find(make->simultaneous);
        ASSERT_NE(road, nullptr);
        EXPECT_EQ(road->type, 466);
        for (int i = 0; i < 4; ++i)
        {
            // p[1] to p[4] hold the road's point numbers, counted from 1: a 3 here means
            // points[2].
            const RwInt32 n = road->p[1 + i];
            ASSERT_TRUE(n >= 1 && static_cast<std::size_t>(n) <= data.points.size()) << n;
            EXPECT_EQ(data.points[static_cast<std::size_t>(n - 1)].position.z,
                      db::gimmickBoulderRoad[i].z);
        }
        // The slot after the four points is 0, which is no point number, so the road has no fifth
        // point.
        EXPECT_EQ(road->p[5], 0);
        const StageEvent* place = events.Find(road->simultaneous);
        ASSERT_NE(place, nullptr);
        // Type 467 appears three times in the boulder's course, told apart by p[1]: 0 makes it, 1
        // places it and 2 rolls it.
        EXPECT_EQ(place->type * 10 + place->p[1], 4671);
        const StageEvent* roll = boxEvent(data, events);
        ASSERT_NE(roll, nullptr);
        EXPECT_EQ(roll->type * 10 + roll->p[1], 4672);
        // The start lights the beacon at its pose; the box turns it.
        const RwInt32 lit = db::GimmickEvent::beaconLit;
        EXPECT_NE(std::find(std::begin(more), std::end(more), lit), std::end(more));
        const StageEvent* beacon = events.Find(lit);
        ASSERT_NE(beacon, nullptr);
        // 488 * 1000 + 1 * 10 + 1 = 488011, so p[0] and p[2] are 1. p[1] is skipped because it
        // holds the pose number, read next.
        EXPECT_EQ(beacon->type * 1000 + beacon->p[0] * 10 + beacon->p[2], 488011);
        const RwInt32 pose = beacon->p[1];
        ASSERT_TRUE(pose >= 1 && static_cast<std::size_t>(pose) <= data.poses.size()) << pose;
        // The beacon is looked up by its position in the table, so it must stay the third place
        // there. Its pose is in `poses`, not in the `specialPoses` that the crate uses.
        EXPECT_EQ(data.poses[static_cast<std::size_t>(pose - 1)].position.x,
                  db::GimmickPlaces()[2].at.x);
        const StageEvent* turn = events.Find(roll->simultaneous);
        ASSERT_NE(turn, nullptr);
        EXPECT_EQ(turn->type * 10 + turn->p[0], 7041);
        EXPECT_EQ(turn->p[1], db::gimmickBeaconTurn);
    }
}

} // namespace
