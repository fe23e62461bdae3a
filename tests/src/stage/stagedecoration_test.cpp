// The decoration (a looping model in the stage world), the ambient emitters
// (timed by what the camera sees) and the scene plants (labelled frames that
// place the stage's pieces).
#include "engine/core/rwcamera.h"
#include "engine/core/rwimage.h"
#include "engine/world/rpties.h"
#include "src/common/effectservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/objects/AppleTree.h"
#include "src/objects/KeyDoor.h"
#include "src/services/random.h"
#include "src/stage/AmbientEmitter.h"
#include "src/stage/ScenePlantReader.h"
#include "src/stage/StageData.h"
#include "src/stage/StageDecoration.h"
#include "src/stage/StageRiver.h"
#include "stagemodelsfixture.h"
#include "tests/support/worldbytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace stagedecoration_test {

using namespace stagemodels;

namespace
{
class Decorations : public StageModelEngine
{
protected:
    // The matrix of the last first door is reset by a free function, so it belongs to no fixture
    // object. It is cleared here so that a "door 1 7" in a later test cannot be placed from a door
    // this test left behind.
    void TearDown() override
    {
        ResetScenePlantDoorMatrix();
        StageModelEngine::TearDown();
    }
};

// A model whose root has the given labelled children; a child may carry
// further labelled children (the second list).
struct LabelledFrame
{
    // The defaults let a test write just labels and a position, as in {{"door 1"}, {1, 0, 0}}, and
    // add a yaw or nested frames only where they matter.
    LabelledFrame(std::vector<std::string> l, RwV3d p, RwReal y = 0,
                  std::vector<LabelledFrame> c = {})
        : labels(std::move(l)), position(p), yaw(y), children(std::move(c))
    {
    }
    std::vector<std::string> labels;
    RwV3d position{0, 0, 0};
    RwReal yaw = 0; // degrees about Y
    std::vector<LabelledFrame> children;
};

// Writes the labels straight into the frame's user data extension, one array per label, each
// holding a single string. It replaces the extension's count and table without freeing earlier
// ones, so call it once on a new frame. With no labels the extension stays as the plugin made it.
void labelFrame(RwFrame* frame, const std::vector<std::string>& labels)
{
    if (labels.empty()) return;
    constexpr RwUInt32 hint = 0x3011f;
    auto* ext = reinterpret_cast<RwUserDataExtension*>(
        reinterpret_cast<RwUInt8*>(frame) + RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE));
    auto* table = static_cast<RwUserDataArray*>(
        RwMalloc(static_cast<RwUInt32>(sizeof(RwUserDataArray) * labels.size()), hint));
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        auto* strings = static_cast<RwChar**>(RwCalloc(1, sizeof(RwChar*), hint));
        // One byte more than the text for the terminator that strcpy writes: "door 1 6" has 8
        // characters and takes 9 bytes.
        strings[0] =
            static_cast<RwChar*>(RwMalloc(static_cast<RwUInt32>(labels[i].size() + 1), hint));
        std::strcpy(strings[0], labels[i].c_str());
        // The data of a string array is a list of character pointers, not the characters
        // themselves, which is why a one-entry pointer list stands between the table and the text.
        table[i] = {nullptr, rwUSERDATASTRING, 1, strings};
    }
    ext->numArrays = static_cast<RwInt32>(labels.size());
    ext->arrays = table;
}

// Builds the frames depth first, each under its parent, so a child's position and yaw are relative
// to the frame that holds it.
void addFrames(RwFrame* parent, const std::vector<LabelledFrame>& frames)
{
    const RwV3d yAxis{0, 1, 0};
    for (const LabelledFrame& f : frames)
    {
        RwFrame* frame = RwFrameCreate();
        // The rotation replaces the matrix and the translation is applied after it, so the
        // position is not turned by the yaw: yaw 90 with position (10, 2, 0) gives at (1, 0, 0)
        // and still pos (10, 2, 0). With the two steps swapped, the replacing rotation would wipe
        // out the position.
        RwFrameRotate(frame, &yAxis, f.yaw, rwCOMBINEREPLACE);
        RwFrameTranslate(frame, &f.position, rwCOMBINEPOSTCONCAT);
        labelFrame(frame, f.labels);
        RwFrameAddChild(parent, frame);
        addFrames(frame, f.children);
    }
}

// Makes a clump whose root has no label and carries one atomic; the labelled frames hang below
// that root. The tests hand the result straight to clumpChunk to put it in the pack stream.
RwClump* labelledModel(const std::vector<LabelledFrame>& frames)
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwClumpSetFrame(clump, root);
    animfigure::addAtomic(clump, root);
    addFrames(root, frames);
    return clump;
}

// One record serves all three kinds of call, told apart by "what". Objects leave a and b at 0 and
// fill the block; specials and gimmicks leave the block empty.
struct Placed
{
    std::string what;
    RwInt32 kind, a, b;
    RwMatrix matrix;
    std::vector<std::int32_t> block;
};

// Stands in for the stage and keeps copies of matrices, vectors and block contents, so the tests
// can look at them after the reader's pointers are no longer valid.
class RecordingPlants : public ScenePlantTarget
{
public:
    void CreateSpecialObject(RwInt32 kind, RwInt32 sub, RwInt32 id, const RwMatrix* m) override
    {
        placed.push_back({"special", kind, sub, id, *m, {}});
    }
    // An object comes with a position and a direction only, so the rest of the recorded matrix is
    // zero. The param is the address of a block whose layout depends on the type, and each branch
    // reads just the words or halves its type has.
    void CreateInteractiveObject(RwInt32 type, const RwV3d* position, const RwV3d* at,
                                 std::intptr_t param) override
    {
        RwMatrix m{};
        m.pos = *position;
        m.at = *at;
        std::vector<std::int32_t> block;
        const auto* words = reinterpret_cast<const std::int32_t*>(param);
        if (type == 206)
        {
            // Reading signed halves keeps the sign of each number: "deadtree 0 -2" records {-2,
            // 0}. Read as a single little-endian word, the same bytes would give 65534.
            const auto* halves = reinterpret_cast<const std::int16_t*>(param);
            block = {halves[0], halves[1]};
        }
        else if (type == 237)
            block = {words[0]};
        else
            block = {words[0], words[1], words[2]};
        placed.push_back({"object", type, 0, 0, m, block});
    }
    void AddGimmick(RwInt32 type, RwInt32 a, RwInt32 b, const RwMatrix* m) override
    {
        placed.push_back({"gimmick", type, a, b, *m, {}});
    }
    std::vector<Placed> placed;
};
} // namespace

TEST_F(Decorations, DecorationLoopsInsideTheWorld)
{
    // The animation follows the model in the stream, and loading takes them in that order. The
    // test below leaves the animation out and gets a model that is not animated.
    Bytes objects = figureChunk();
    chunkbytes::append(objects, walkChunk());
    beginPack(objects);
    std::vector<worldbytes::Triangle> floor;
    worldbytes::quad(floor, {0, 0, 0}, {0, 0, 10}, {10, 0, 0});
    RwWorld* world = worldbytes::readWorld(worldbytes::worldFile(floor, 8));
    ASSERT_NE(world, nullptr);

    StageDecoration decoration;
    decoration.Load(world, 9);
    EXPECT_STREQ(RwImageGetSearchPath(), "models\\world\\s09\\");
    RwClump* clump = decoration.GetModel().GetClump();
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(RwClumpGetWorld(clump), world);
    ASSERT_TRUE(decoration.GetModel().IsAnimated());
    decoration.Update(1.5f);
    decoration.Update(1.0f); // 2.5 wraps to 0.5
    EXPECT_NEAR(animfigure::poseTime(clump), 0.5f, 1e-4);
    // The clump is in the world, so the decoration is released before the world is destroyed;
    // otherwise the clump would be left pointing to a world that no longer exists.
    decoration.Release();
    EXPECT_EQ(decoration.GetModel().GetClump(), nullptr);
    RwWorldDestroy(world);
}

TEST_F(Decorations, DecorationWithoutAnimationStandsStill)
{
    beginPack(figureChunk());
    StageDecoration decoration;
    // A null world is accepted here: the model is still loaded, and updating it leaves the pose at
    // time 0 because there is no animation to advance.
    decoration.Load(nullptr, 2);
    ASSERT_NE(decoration.GetModel().GetClump(), nullptr);
    EXPECT_FALSE(decoration.GetModel().IsAnimated());
    decoration.Update(1.0f);
    EXPECT_EQ(animfigure::poseTime(decoration.GetModel().GetClump()), 0.0f);
    decoration.Release();
}

namespace
{
// Adds a camera with its own frame at the origin. The clip planes at 1 and 100 put an emitter at z
// = 20 inside the view when the camera looks along +Z and outside it when it is turned around.
class EmitterTest : public Decorations
{
protected:
    void SetUp() override
    {
        Decorations::SetUp();
        camera = RwCameraCreate();
        eye = RwFrameCreate();
        RwCameraSetFrame(camera, eye);
        RwCameraSetNearClip(camera, 1.0f);
        RwCameraSetFarClip(camera, 100.0f);
        look();
    }
    void TearDown() override
    {
        // The frame is detached before it is destroyed, so the camera does not keep a pointer to a
        // dead frame when it is destroyed in turn.
        RwCameraSetFrame(camera, nullptr);
        RwFrameDestroy(eye);
        RwCameraDestroy(camera);
        Decorations::TearDown();
    }
    // Looks along +Z from the origin, or away (along -Z).
    void look(bool away = false)
    {
        const RwV3d yAxis{0, 1, 0};
        // Replacing the rotation makes the angle absolute, so repeated calls do not add up.
        RwFrameRotate(eye, &yAxis, away ? 180.0f : 0.0f, rwCOMBINEREPLACE);
        // Turning the frame alone does not refresh the camera's view volume; beginning an update
        // synchronises it. The pair draws nothing and is there for that effect. A failed assertion
        // leaves only this function, not the test that called it.
        ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
        RwCameraEndUpdate(camera);
    }
    RwCamera* camera = nullptr;
    RwFrame* eye = nullptr;
};
} // namespace

TEST_F(EmitterTest, KindsFirstIntervalsAndViewRules)
{
    // The intervals drawn are those the random sequence gives.
    RandomSeed(77);
    // The two numbers are drawn in advance and the seed is set again, so the list must draw the
    // same pair in the order of the Add calls: r0 for the first emitter, r1 for the second. An
    // extra draw in Init or Add would break the interval checks below.
    const std::uint32_t r0 = RandomNext(), r1 = RandomNext();
    RandomSeed(77);
    AmbientEmitterList list;
    list.Init(camera);
    const StageEmitter inFront{{0, 0, 20}, 0};
    EXPECT_TRUE(list.Add(inFront, 0));
    EXPECT_TRUE(list.Add(inFront, 1));
    EXPECT_FALSE(list.Add(inFront, 2));
    ASSERT_EQ(list.GetCount(), 2u);
    const AmbientEmitter* idle = list.Get(0);
    const AmbientEmitter* effect = list.Get(1);
    // The first interval is 10.00 to 19.99 s for the idle emitter and 2.00 to 2.99 s for the
    // effect emitter. A remainder of 250 gives 12.5 s for the first, and one of 50 gives 2.5 s for
    // the second.
    EXPECT_FLOAT_EQ(idle->GetInterval(), 10.0f + static_cast<RwReal>(r0 % 1000) * 0.01f);
    EXPECT_FLOAT_EQ(effect->GetInterval(), 2.0f + static_cast<RwReal>(r1 % 100) * 0.01f);
    EXPECT_EQ(idle->GetPosition().z, 20);

    // Out of view the idle emitter does not count; the effect emitter
    // counts and holds at its interval until it is seen.
    look(true);
    // One second is below the shortest effect interval of 2 s, so the timer simply counts. The
    // next 5 s would bring it to 6, past the longest first interval of 2.99, so it has to stop at
    // the interval.
    list.Update(1.0f);
    EXPECT_EQ(idle->GetTimer(), 0.0f);
    EXPECT_FLOAT_EQ(effect->GetTimer(), 1.0f);
    list.Update(5.0f);
    EXPECT_FLOAT_EQ(effect->GetTimer(), effect->GetInterval());
    const RwReal held = effect->GetInterval();
    look();
    list.Update(0.5f);
    EXPECT_FLOAT_EQ(idle->GetTimer(), 0.5f);
    // It fired (no effect manager here: nothing to play) and drew a new
    // interval of 2.00 to 11.99 s.
    EXPECT_EQ(effect->GetTimer(), 0.0f);
    EXPECT_GE(effect->GetInterval(), 2.0f);
    EXPECT_LT(effect->GetInterval(), 12.0f);
    (void)held;
    // The idle emitter restarts when its interval is reached in view.
    const RwReal idleInterval = idle->GetInterval();
    // The timer already stands at 0.5, so this step goes past the interval by that much. The
    // excess is dropped: the timer restarts at 0, not at 0.5.
    list.Update(idleInterval);
    EXPECT_EQ(idle->GetTimer(), 0.0f);
    list.Release();
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(Decorations, LabelsPlaceTheirPieces)
{
    StageData data;
    // Five of these frames must place nothing through the target: the turnstile with 12, the key
    // door with 4, "built" with 1, the blow label, which fills the stage data instead, and the
    // unknown label. The last frame and its child add three pieces, making 15 in all.
    const std::vector<LabelledFrame> frames = {
        {{"door 1"}, {1, 0, 0}},
        {{"ST13BRIDGE 4 5"}, {2, 0, 0}},
        {{"st05dirty 3"}, {3, 0, 0}},
        {{"st10door 1 2"}, {}},
        {{"s14door 7 8"}, {}},
        {{"st11turnstile 3 12"}, {}},
        {{"st11turnstile 3 11"}, {}},
        {{"s10wall 9 9"}, {}},
        {{"s14keydoor 2 6"}, {5, 0, 5}},
        {{"s14keydoor 4 6"}, {}},
        {{"deadtree 0 -2"}, {}},
        {{"watertank"}, {}},
        {{"built 1 4"}, {}},
        {{"built 2 4"}, {}},
        {{"airout 5 6"}, {}},
        {{"st10blow 0 5"}, {8, 9, 10}},
        {{"no_such_label 1 1"}, {}},
        // Numbers carry over between the labels of one frame.
        {{"st13bridge 6 7", "st05dirty"}, {}, 0, {{{"airout"}, {}}}},
    };
    beginPack(clumpChunk(labelledModel(frames)));
    RecordingPlants plants;
    ScenePlantReader reader(10, &data, plants);
    ASSERT_TRUE(reader.Load());
    struct Expected
    {
        const char* what;
        RwInt32 kind, a, b;
    };
    // The rows follow the order of the frames. A label with a single number gives it for both
    // values, so "door 1" yields 1 and 1. The carried numbers stop at the frame: "st05dirty"
    // beside "st13bridge 6 7" gets 6 and 7, while the child's "airout" gets 0 and 0.
    const Expected expected[] = {
        {"special", 25, 1, 1}, {"special", 26, 4, 5},  {"special", 33, 3, 3},
        {"special", 29, 1, 2}, {"special", 43, 7, 8},  {"special", 31, 3, 11},
        {"special", 44, 9, 9}, {"object", 230, 0, 0},  {"object", 206, 0, 0},
        {"object", 237, 0, 0}, {"gimmick", 454, 2, 4}, {"gimmick", 452, 5, 6},
        {"special", 26, 6, 7}, {"special", 33, 6, 7},  {"gimmick", 452, 0, 0},
    };
    // Checked with an assertion because the loop and the fixed indices after it would read past
    // the end of a shorter list.
    ASSERT_EQ(plants.placed.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(plants.placed[i].what, expected[i].what) << i;
        EXPECT_EQ(plants.placed[i].kind, expected[i].kind) << i;
        EXPECT_EQ(plants.placed[i].a, expected[i].a) << i;
        EXPECT_EQ(plants.placed[i].b, expected[i].b) << i;
    }
    EXPECT_EQ(plants.placed[1].matrix.pos.x, 2);
    EXPECT_EQ(plants.placed[7].matrix.pos.z, 5);
    EXPECT_EQ(plants.placed[7].block, (std::vector<std::int32_t>{0, 6, 0}));
    EXPECT_EQ(plants.placed[8].block, (std::vector<std::int32_t>{-2, 0}));
    EXPECT_EQ(plants.placed[9].block, (std::vector<std::int32_t>{0}));
    // st10blow 5 in a stage without special poses: 20 places, place 5 set.
    ASSERT_EQ(data.specialPoses.size(), ScenePlantReader::blowPlaces);
    // Places are numbered from 1 in the label and from 0 in the list, so place 5 is index 4. The
    // other places exist but stay at zero.
    for (std::size_t i = 0; i < data.specialPoses.size(); ++i)
        EXPECT_EQ(data.specialPoses[i].position.x, i == 4 ? 8.0f : 0.0f) << i;
    EXPECT_EQ(data.specialPoses[4].direction.z, 1.0f);
    EXPECT_EQ(reader.GetRiver(), nullptr);
}

// A "deadtree" label's number is the fall event of the tree it makes: the
// tree, given the label's block, runs that event when it falls.
TEST_F(Decorations, DeadTreeLabelGivesTheTreeItsFallEvent)
{
    struct Trees : RecordingPlants
    {
        void CreateInteractiveObject(RwInt32 type, const RwV3d* position, const RwV3d* at,
                                     std::intptr_t param) override
        {
            // The tree is initialised inside the call, while the block behind the param is
            // certainly still there, so the test does not rely on how long the reader keeps it.
            RecordingPlants::CreateInteractiveObject(type, position, at, param);
            if (type != 206) return;
            trees.push_back(std::make_unique<objects::DryTree>());
            trees.back()->Init(param);
        }
        std::vector<std::unique_ptr<objects::DryTree>> trees;
    };
    // The first numbers differ as well, to show that only the second one becomes the event:
    // "deadtree 3 40" gives 40.
    beginPack(clumpChunk(labelledModel({{{"deadtree 0 12"}, {}}, {{"deadtree 3 40"}, {}}})));
    Trees plants;
    ScenePlantReader reader(5, nullptr, plants);
    ASSERT_TRUE(reader.Load());
    ASSERT_EQ(plants.trees.size(), 2u);
    EXPECT_EQ(plants.trees[0]->GetShortId(), 12);
    EXPECT_EQ(plants.trees[1]->GetShortId(), 40);
}

TEST_F(Decorations, KeyDoorLabelsHandTheDoorItsWholeBlock)
{
    // The door itself reads the block: a closed door numbered by the label,
    // with neither done nor locked event.
    struct Doors : RecordingPlants
    {
        void CreateInteractiveObject(RwInt32 type, const RwV3d* position, const RwV3d* at,
                                     std::intptr_t param) override
        {
            // The recorder reads the block first, then a real door reads the same address, so both
            // see what the reader handed over. No type check is needed, since the pack holds a
            // single label.
            RecordingPlants::CreateInteractiveObject(type, position, at, param);
            doors.push_back(std::make_unique<objects::KeyDoorB>());
            doors.back()->Init(param);
        }
        std::vector<std::unique_ptr<objects::KeyDoorB>> doors;
    };
    beginPack(clumpChunk(labelledModel({{{"s14keydoor 3 6"}, {}}})));
    Doors plants;
    ScenePlantReader reader(14, nullptr, plants);
    ASSERT_TRUE(reader.Load());
    ASSERT_EQ(plants.doors.size(), 1u);
    objects::KeyDoorB& door = *plants.doors[0];
    EXPECT_EQ(door.GetObjectType(), 231);
    EXPECT_EQ(door.GetSerial(), 6);
    EXPECT_EQ(door.IsClosed(), 1);
    EXPECT_EQ(door.GetLockedEvent(), 0);
}

TEST_F(Decorations, DoorPairsStandFromTheFirstDoor)
{
    // The first door faces 90 degrees about Y (at = (1, 0, 0)) and is moved
    // 3 along it; the second (1 7) stands at its own frame plus twice the
    // turned-around direction; the (2 7) door takes the first's turn at its
    // own frame.
    const std::vector<LabelledFrame> frames = {
        {{"door 1 7"}, {50, 0, 0}}, // before any (1 6): not placed
        {{"door 1 6"}, {10, 2, 0}, 90},
        {{"door 1 7"}, {20, 0, 0}},
        {{"door 2 7"}, {30, 0, 0}},
    };
    beginPack(clumpChunk(labelledModel(frames)));
    RecordingPlants plants;
    ScenePlantReader reader(4, nullptr, plants);
    ASSERT_TRUE(reader.Load());
    // Four labels but three pieces: the early "door 1 7" is dropped with a message, so index 0 is
    // the "door 1 6" that the other two depend on.
    ASSERT_EQ(plants.placed.size(), 3u);
    EXPECT_NE(debugText().find("door 1 7 comes before any door 1 6"), std::string::npos);
    const RwMatrix& d = plants.placed[0].matrix;
    EXPECT_EQ(plants.placed[0].b, 6);
    EXPECT_NEAR(d.at.x, 1, 1e-5);
    EXPECT_NEAR(d.at.z, 0, 1e-5);
    // 10 plus 3 along at (1, 0, 0) gives 13; the height of 2 is untouched. The second door below
    // faces (-1, 0, 0), so twice that direction takes it from 20 to 18.
    EXPECT_NEAR(d.pos.x, 13, 1e-4);
    EXPECT_NEAR(d.pos.y, 2, 1e-4);
    const RwMatrix& second = plants.placed[1].matrix;
    EXPECT_EQ(plants.placed[1].a, 1);
    EXPECT_NEAR(second.at.x, -1, 1e-5);
    EXPECT_NEAR(second.pos.x, 20 - 2, 1e-4);
    const RwMatrix& third = plants.placed[2].matrix;
    EXPECT_EQ(plants.placed[2].a, 2);
    EXPECT_NEAR(third.at.x, 1, 1e-5);
    EXPECT_NEAR(third.pos.x, 30, 1e-4);
}

TEST_F(Decorations, TheNextStageDoesNotStandItsDoorsOnThePreviousStagesDoor)
{
    beginPack(clumpChunk(labelledModel({{{"door 1 6"}, {10, 2, 0}, 90}})));
    RecordingPlants first;
    ScenePlantReader firstStage(4, nullptr, first);
    ASSERT_TRUE(firstStage.Load());
    ASSERT_EQ(first.placed.size(), 1u);
    // The first pack is closed before the next one begins. The door matrix is deliberately not
    // reset by the test here: the second reader has to start without it by itself.
    EndPack();
    ClosePackFiles();

    beginPack(clumpChunk(labelledModel({{{"door 1 7"}, {20, 0, 0}}})));
    RecordingPlants second;
    ScenePlantReader secondStage(5, nullptr, second);
    ASSERT_TRUE(secondStage.Load());
    EXPECT_TRUE(second.placed.empty());
    EXPECT_NE(debugText().find("door 1 7 comes before any door 1 6"), std::string::npos);
}

TEST_F(Decorations, RiverLabelMakesTheRiverFromTheNextObjects)
{
    Bytes objects = clumpChunk(labelledModel({{{"river"}, {4, 5, 6}}}));
    chunkbytes::append(objects, figureChunk());
    chunkbytes::append(objects, walkChunk());
    beginPack(objects);
    RecordingPlants plants;
    ScenePlantReader reader(13, nullptr, plants);
    ASSERT_TRUE(reader.Load());
    // Taking the river passes ownership to the caller: the reader then holds none, and the test
    // has to release and delete it.
    StageRiver* river = reader.TakeRiver();
    ASSERT_NE(river, nullptr);
    EXPECT_EQ(reader.GetRiver(), nullptr);
    EXPECT_TRUE(river->GetModel().IsAnimated());
    river->Release();
    delete river;
    // No model in the stream: nothing read, nothing placed.
    ScenePlantReader empty(13, nullptr, plants);
    // The first reader used up the labelled model and the river's model and animation, so the
    // stream is at its end and loading reports failure.
    EXPECT_FALSE(empty.Load());
}
}  // namespace stagedecoration_test
