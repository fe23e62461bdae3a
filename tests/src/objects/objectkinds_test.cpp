// Every object kind built so far made by type from a stage's pack: each reads
// exactly the models, animations and clip tables of its row of the factory
// table, in order (the pack trace equals the golden list below, written from
// that table), and the stream stands right after them when all are made.
#include "src/objects/InteractiveObjectManager.h"

#include "src/objects/Button.h"
#include "src/objects/cannon.h"
#include "tests/src/objects/kindsworld.h"

#include <map>

namespace objectkinds_test {

namespace
{
using namespace kindstest;

using ObjectKinds = KindsWorld;

struct Row
{
    RwInt32 type;
    const char* folder; // null: no model of its own
    const char* model;
    const char* animation; // null: none
    const char* clips;
};

// The factory table's rows of the kinds built here, in the order a stage
// makes them.
constexpr Row kRows[] = {
    {201, "CakeMachine", "fxi005.dff", "fxi005.anm", "fxi005.anc"},
    {202, "BerryCakeMachine", "fxi006.dff", "fxi006.anm", "fxi006.anc"},
    {203, nullptr, nullptr, nullptr, nullptr},
    {204, "AppleTree", "fxi008.dff", "fxi008.anm", "fxi008.anc"},
    {206, "DryTree", "in06.dff", "in06.anm", "in06.anc"},
    {209, "FireHydrant", "in09.dff", nullptr, nullptr},
    {217, "Chair", "Chaira.dff", nullptr, nullptr},
    {218, "Door", "in18.dff", "in18.anm", "in18.anc"},
    {220, "Flowerpot", "it11.dff", nullptr, nullptr},
    {221, "Button", "in21.dff", "in21.anm", "in21.anc"},
    {225, "cage", "cage.dff", nullptr, nullptr},
    {226, "cannon", "cannon.dff", nullptr, nullptr},
    {239, "ballbomb", "ballbomb.dff", nullptr, nullptr},
    {241, "areabomb", "tubbomb.dff", nullptr, nullptr},
};

TEST_F(ObjectKinds, EveryKindReadsExactlyTheFilesOfItsRowInStageOrder)
{
    databuilder::Bytes stream;
    std::vector<databuilder::PackNamedFile> files;
    std::vector<std::string> golden;
    for (const Row& row : kRows)
    {
        if (row.folder == nullptr) continue;
        const bool animated = row.animation != nullptr;
        const databuilder::Bytes model = modelChunk(
            animated ? animatedModel() : makeClump({0, 0, 0}), static_cast<RwReal>(row.type));
        stream.insert(stream.end(), model.begin(), model.end());
        golden.push_back("clump " + inter(row.folder, row.model));
        if (row.type == 226)
        {
            const databuilder::Bytes barrel = modelChunk(makeClump({0, 0, 0}), 2260);
            stream.insert(stream.end(), barrel.begin(), barrel.end());
            golden.push_back("clump " + inter(row.folder, "barrel.dff"));
        }
        if (!animated) continue;
        files.push_back({inter(row.folder, row.clips),
                         databuilder::Bytes(kTenClips, kTenClips + std::strlen(kTenClips))});
        const databuilder::Bytes animation = animationChunk();
        stream.insert(stream.end(), animation.begin(), animation.end());
        golden.push_back("pack " + inter(row.folder, row.clips));
        golden.push_back("animation " + inter(row.folder, row.animation));
    }
    beginKindsPack(stream, files);

    std::vector<std::string> trace;
    traceReads(trace);
    const std::uint16_t event = 0;
    const RwInt32 price = 0;
    const objects::CageParam cageRecord{0, 0};
    const std::map<RwInt32, std::intptr_t> parameters = {
        {206, reinterpret_cast<std::intptr_t>(&event)},
        {218, reinterpret_cast<std::intptr_t>(&price)},
        {221, reinterpret_cast<std::intptr_t>(&event)},
        {225, reinterpret_cast<std::intptr_t>(&cageRecord)},
    };
    std::map<RwInt32, objects::InteractiveObject*> made;
    RwReal x = -300;
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.type);
        const RwV3d at{x += 40, 0, 200};
        const auto p = parameters.find(row.type);
        objects::InteractiveObject* object =
            manager.CreateObject(row.type, &at, nullptr, 0, p != parameters.end() ? p->second : 0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetObjectType(), row.type);
        made[row.type] = object;
    }
    // Partners take their talk points without any read.
    TestPartner partner;
    ASSERT_NE(manager.AcquireObject(
                  224, reinterpret_cast<std::intptr_t>(static_cast<GameObject*>(&partner)), 0),
              nullptr);
    SetPackTrace(nullptr, nullptr);
    EXPECT_EQ(trace, golden);

    // Each kind got its own model and its clips; the stream stands at the
    // sentinel.
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.type);
        objects::InteractiveObject* object = made[row.type];
        if (row.folder == nullptr)
        {
            EXPECT_EQ(object->GetClump(), nullptr);
            continue;
        }
        ASSERT_NE(object->GetClump(), nullptr);
        EXPECT_NEAR(std::fmod(marker(object->GetClump()) + 300.0f, 40.0f), 0.0f, 1e-3f);
        EXPECT_EQ(object->GetAnimController() != nullptr, row.animation != nullptr);
    }
    ASSERT_NE(dynamic_cast<objects::cannon*>(made[226])->GetBarrel(), nullptr);
    RwClump* next = VpkReader::Instance().ReadClump("sentinel");
    ASSERT_NE(next, nullptr);
    EXPECT_FLOAT_EQ(marker(next), 999.0f);
    RwClumpDestroy(next);

    // A second object of every kind is a clone: nothing more is read.
    trace.clear();
    traceNames(trace);
    for (const Row& row : kRows)
    {
        const RwV3d at{0, 0, -200};
        const auto p = parameters.find(row.type);
        objects::InteractiveObject* clone =
            manager.CreateObject(row.type, &at, nullptr, 0, p != parameters.end() ? p->second : 0);
        ASSERT_NE(clone, nullptr) << row.type;
        EXPECT_NE(clone, made[row.type]);
    }
    SetPackTrace(nullptr, nullptr);
    EXPECT_TRUE(trace.empty());
}

TEST_F(ObjectKinds, StartUpRegistersEveryKindOfTheseParts)
{
    for (const Row& row : kRows)
        EXPECT_NE(objects::FindObjectMaker(row.type), nullptr) << row.type;
    EXPECT_NE(objects::FindObjectMaker(224), nullptr);
    // The grab handle (240) is made by nothing and has no class.
    EXPECT_EQ(objects::FindObjectMaker(240), nullptr);
}

} // namespace
}  // namespace objectkinds_test
