// Every object kind of the second set made by type from a stage's pack: each
// reads exactly the model, animation and clip table of its row of the
// factory table, in order (the pack trace equals the golden list below,
// written from that table: kinds posed from their animation read no clip
// table), the stream stands right after them, and a second object of each
// kind reads nothing.
#include "src/objects/InteractiveObjectManager.h"

#include "src/objects/KeyDoor.h"
#include "tests/src/objects/kinds2world.h"

#include <map>

namespace objectkinds2_test {

namespace
{
using namespace kinds2test;

using ObjectKinds2 = Kinds2World;

// Decides which files the test packs for a row, which lines the golden list expects and which
// checks the finished object gets.
enum class Reads
{
    model,  // the model only
    posed,  // the model and its animation
    clips,  // the model, its clip table and its animation
    nothing // no model of its own
};

// One expected row, keyed by object type. A name is null where the kind reads no such file, so a
// name may only be used after checking the reads field; the row of 249 has no folder either.
struct Row
{
    RwInt32 type;
    const char* folder;
    const char* model;
    const char* animation;
    const char* clips;
    Reads reads;
};

// The order matters: the stream is built by walking these rows and the objects are made by walking
// them again, so each object finds its own data next in the stream. A new kind that takes a
// parameter record also needs an entry in the parameters map below.
constexpr Row kRows[] = {
    {211, "WoodBox", "int11.dff", nullptr, nullptr, Reads::model},
    {212, "IronBox", "int12.dff", nullptr, nullptr, Reads::model},
    {213, "trashcan", "trash_can.dff", "trash_can.anm", "trash_can.anc", Reads::clips},
    {215, "Switch", "in15.dff", "in15.anm", "in15.anc", Reads::clips},
    {229, "KeyDoorR", "in182.dff", "in182.anm", nullptr, Reads::posed},
    {230, "KeyDoorY", "in183.dff", "in183.anm", nullptr, Reads::posed},
    {231, "KeyDoorB", "in18.dff", "in18.anm", nullptr, Reads::posed},
    {237, "WaterTank", "WaterTank.dff", "WaterTank.anm", nullptr, Reads::posed},
    {242, "Trolley", "st07trolley.dff", nullptr, nullptr, Reads::model},
    {243, "watermelon", "watermelon.dff", "watermelon.anm", "watermelon.anc", Reads::clips},
    {244, "MechArm", "keybridge.dff", "keybridge.anm", nullptr, Reads::posed},
    {245, "rollingball", "st05ball.dff", nullptr, nullptr, Reads::model},
    {246, "switchbar", "switch.dff", "switch.anm", "switch.anc", Reads::clips},
    {247, "mailBox", "mailBox.dff", "mailBox.anm", nullptr, Reads::posed},
    {248, "mysteryBox", "in08.dff", "in08.anm", "in08.anc", Reads::clips},
    {249, nullptr, nullptr, nullptr, nullptr, Reads::nothing},
    {250, "rbomb", "rbomb.dff", nullptr, nullptr, Reads::model},
};

// Runs in three passes: build the pack and the golden list, make one object per row and compare
// the trace, then make a second object per row and expect an empty trace.
TEST_F(ObjectKinds2, EveryKindReadsExactlyTheFilesOfItsRowAndClonesReadNothing)
{
    databuilder::Bytes stream;
    std::vector<databuilder::PackNamedFile> files;
    std::vector<std::string> golden;
    for (const Row& row : kRows)
    {
        if (row.reads == Reads::nothing) continue;
        // Rows that read nothing were skipped above, so this is true for the posed and the clips
        // rows.
        const bool animated = row.reads != Reads::model;
        const databuilder::Bytes model = modelChunk(
            animated ? animatedModel() : makeClump({0, 0, 0}), static_cast<RwReal>(row.type));
        stream.insert(stream.end(), model.begin(), model.end());
        golden.push_back("clump " + inter(row.folder, row.model));
        // The clip table goes into the pack's named files, not into the object stream. Its golden
        // line still stands between the model and the animation, because the trace records both
        // kinds of read in the order they happen.
        if (row.reads == Reads::clips)
        {
            files.push_back({inter(row.folder, row.clips),
                             databuilder::Bytes(kTenClips, kTenClips + std::strlen(kTenClips))});
            golden.push_back("pack " + inter(row.folder, row.clips));
        }
        if (!animated) continue;
        const databuilder::Bytes animation = animationChunk();
        stream.insert(stream.end(), animation.begin(), animation.end());
        golden.push_back("animation " + inter(row.folder, row.animation));
    }
    beginKindsPack(stream, files);

    std::vector<std::string> trace;
    traceReads(trace);
    const RwInt32 item = 0;
    const KeyDoorParam door;
    const SwitchParam lever;
    const EventSpotParam spot;
    // Kinds that take a record get its address as an integer; types not listed get 0. The records
    // are locals of the test, so they outlive both creation passes.
    const std::map<RwInt32, std::intptr_t> parameters = {
        {211, reinterpret_cast<std::intptr_t>(&item)},
        {215, reinterpret_cast<std::intptr_t>(&lever)},
        {229, reinterpret_cast<std::intptr_t>(&door)},
        {230, reinterpret_cast<std::intptr_t>(&door)},
        {231, reinterpret_cast<std::intptr_t>(&door)},
        {249, reinterpret_cast<std::intptr_t>(&spot)},
    };
    std::map<RwInt32, objects::InteractiveObject*> made;
    // The step is added before use: the first object stands at x = -260, the next at -220, and so
    // on.
    RwReal x = -300;
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.type);
        const RwV3d at{x += 40, 0, 200};
        const RwV3d facing{0, 0, 1};
        const auto p = parameters.find(row.type);
        objects::InteractiveObject* object =
            manager.CreateObject(row.type, &at, &facing, 0, p != parameters.end() ? p->second : 0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetObjectType(), row.type);
        made[row.type] = object;
    }
    // Detached before the sentinel is read below, so that read doesn't enter the trace.
    SetPackTrace(nullptr, nullptr);
    EXPECT_EQ(trace, golden);

    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.type);
        objects::InteractiveObject* object = made[row.type];
        if (row.reads == Reads::nothing)
        {
            EXPECT_EQ(object->GetClump(), nullptr);
            continue;
        }
        ASSERT_NE(object->GetClump(), nullptr);
        // Adding 300 to a placed object's x gives a multiple of 40, such as -260 + 300 = 40. A
        // model left at its packed marker would fail: type 211 gives 511, which leaves 31.
        EXPECT_NEAR(std::fmod(marker(object->GetClump()) + 300.0f, 40.0f), 0.0f, 1e-3f);
        // Only kinds with a clip table have a controller; posed kinds hold their animation and
        // hierarchy themselves, as checked next.
        EXPECT_EQ(object->GetAnimController() != nullptr, row.reads == Reads::clips);
        if (row.reads == Reads::posed)
        {
            auto* posed = dynamic_cast<objects::PosedKind*>(object);
            ASSERT_NE(posed, nullptr);
            EXPECT_NE(posed->GetAnimation(), nullptr);
            EXPECT_NE(posed->GetHierarchy(), nullptr);
            EXPECT_EQ(posed->IsAnimationShared(), 0);
        }
    }
    // Reading one model too many or too few above would leave the stream elsewhere, and this
    // marker would not be 999. The clump belongs to the test, which destroys it.
    RwClump* next = VpkReader::Instance().ReadClump("sentinel");
    ASSERT_NE(next, nullptr);
    EXPECT_FLOAT_EQ(marker(next), 999.0f);
    RwClumpDestroy(next);

    // A second object of every kind reads nothing; posed ones share the
    // first one's animation.
    trace.clear();
    traceNames(trace);
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.type);
        const RwV3d at{0, 0, -200};
        const auto p = parameters.find(row.type);
        objects::InteractiveObject* clone =
            manager.CreateObject(row.type, &at, nullptr, 0, p != parameters.end() ? p->second : 0);
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone, made[row.type]);
        if (row.reads == Reads::posed)
        {
            auto* posed = dynamic_cast<objects::PosedKind*>(clone);
            ASSERT_NE(posed, nullptr);
            // Same pointer as the first object's animation, and only the second object reports it
            // as shared; the first reported 0 above.
            EXPECT_EQ(posed->GetAnimation(), made[row.type]->GetAnimation());
            EXPECT_EQ(posed->IsAnimationShared(), 1);
        }
    }
    SetPackTrace(nullptr, nullptr);
    EXPECT_TRUE(trace.empty());
}

// Checks registration alone, without making objects, so it can also list 210, 222 and 223, which
// have no row in the table above.
TEST_F(ObjectKinds2, StartUpRegistersEveryKindOfTheSecondSet)
{
    for (RwInt32 type : {210, 211, 212, 213, 215, 222, 223, 229, 230, 231,
                         237, 242, 243, 244, 245, 246, 247, 248, 249, 250})
        EXPECT_NE(objects::FindObjectMaker(type), nullptr) << type;
}

} // namespace
}  // namespace objectkinds2_test
