// The home stage's characters: the factory's choice in stage 0, standing and
// walking after the stick on the real collision registry, footsteps, the
// confirm button, ch01's cloths and items for the menu model, and the base
// messages that find no jump arc, sense record or item controller.
#include "tests/src/player/playerworld.h"

#include "engine/core/rwtexture.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/effectservices.h"
#include "src/common/objectservices.h"
#include "src/common/visualservices.h"
#include "src/framework/framework.h"
#include "src/player/HomeStage.h"
#include "src/services/AnimController.h"
#include "tests/support/servicedoubles.h"

namespace playertest
{
namespace
{

using player::MainChar;
using player::MainCharCh01Home;
using player::MainCharCh02Home;

// Clip 0 stands for a second; clip 4 walks for a second from the first frame
// given, so that both step frames of the class fall inside it.
std::string homeClipTable(RwInt32 walkStart)
{
    std::string text = "5\n";
    for (int n = 0; n < 4; ++n)
        text += "2 " + std::to_string(n * 60) + " " + std::to_string(n * 60 + 60) + " 1 0\n";
    text += "2 " + std::to_string(walkStart) + " " + std::to_string(walkStart + 60) + " 1 0\n";
    return text;
}

// Six skeletal clips of two seconds each, looping into themselves.
std::string homeItemClipTable()
{
    std::string text = "6\n";
    for (int n = 0; n < 6; ++n)
        text += "1 0 120 0\n";
    return text;
}

// An item: the animated figure, so that its controller's clips advance.
Bytes itemBytes()
{
    return clumpBytes(animfigure::buildFigure());
}

// The textures of the materials of the body, atomic by atomic, in order.
std::vector<RwTexture*> bodyTextures(RwClump* clump)
{
    std::vector<RwTexture*> out;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            RwGeometryForAllMaterials(
                RwAtomicGetGeometry(atomic),
                [](RwMaterial* m, void* d) -> RwMaterial*
                {
                    static_cast<std::vector<RwTexture*>*>(d)->push_back(RwMaterialGetTexture(m));
                    return m;
                },
                data);
            return atomic;
        },
        &out);
    return out;
}

class CountingObjects : public InteractiveObjectManagerDouble
{
public:
    InteractiveObject* CreateObject(RwInt32, const RwV3d*, const RwV3d*, RwInt32,
                                    std::intptr_t) override
    {
        return nullptr;
    }
    InteractiveObject* GetInteractTarget() override
    {
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

class RecordingShadows : public ShadowManager
{
public:
    void AddCaster(const RwV3d* at, RwReal radius, RwInt32 viewTest, RwInt32 farCut,
                   const RwInt32* exclusion) override
    {
        added.push_back({at, radius, viewTest, farCut, exclusion});
    }
    void RemoveCaster(const RwV3d* at) override { removed.push_back(at); }
    struct Caster
    {
        const RwV3d* at;
        RwReal radius;
        RwInt32 viewTest;
        RwInt32 farCut;
        const RwInt32* exclusion;
    };
    std::vector<Caster> added;
    std::vector<const RwV3d*> removed;
};

// A pad whose camera can be turned.
class CameraPad : public ScriptedPad
{
public:
    bool GetCameraAxes(RwV3d* at, RwV3d* right) override
    {
        if (!hasCamera) return false;
        *at = cameraAt;
        *right = cameraRight;
        return true;
    }
    bool hasCamera = false;
    RwV3d cameraAt{0, 0, 1};
    RwV3d cameraRight{1, 0, 0};
};

class HomeStage : public PlayerWorld
{
protected:
    void SetUp() override
    {
        PlayerWorld::SetUp();
        stage.stage = 0;
        player::SetPlayerInput(&cameraPad);
        SetInteractiveObjectManager(&objects);
        SetShadowManager(&shadows);
        dictionary = clothDictionary(MainCharCh01Home::kCloths, cloths);
        // The body wears a skin of its own that only its materials hold.
        skin = RwTextureCreate(nullptr);
        RwTextureSetName(skin, "skin");
        RwClumpDestroy(overlay.clump);
        overlay.clump = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(overlay.clump, root);
        for (int n = 0; n < 3; ++n)
            animfigure::addAtomic(overlay.clump, root);
        dressEveryOtherAtomic(overlay.clump, skin);
        RwTextureDestroy(skin);
        record.money = 321;
        record.carriedValue = 12;
    }

    void TearDown() override
    {
        if (made != nullptr) player::DeletePlayer(made);
        made = nullptr;
        SetShadowManager(nullptr);
        SetInteractiveObjectManager(nullptr);
        RwTexDictionarySetCurrent(nullptr);
        RwTexDictionaryDestroy(dictionary);
        PlayerWorld::TearDown();
    }

    // What the home ch01 reads: the three items with their animations, then
    // the body's animation, and a marker model at x 99.
    void beginHomeCh01Pack()
    {
        freshPack();
        Bytes objects;
        for (int n = 1; n <= 3; ++n)
        {
            chunkbytes::append(objects, itemBytes());
            chunkbytes::append(objects, walkChunk());
        }
        chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects, {{"models\\object\\ch01\\ch01h.anc", homeClipTable(18400)},
                            {"models\\object\\ch01\\it01\\it01.anc", homeItemClipTable()},
                            {"models\\object\\ch01\\it02\\it02.anc", homeItemClipTable()},
                            {"models\\object\\ch01\\it03\\it03.anc", homeItemClipTable()}});
    }

    void beginHomeCh02Pack()
    {
        freshPack();
        Bytes objects;
        chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects, {{"models\\object\\ch02\\ch02h.anc", homeClipTable(200)}});
    }

    MainChar* makeHome(RwInt32 kind, RwV3d at = {0, 0, 0}, RwV3d facing = {0, 0, 1})
    {
        if (kind == 102)
            beginHomeCh02Pack();
        else
            beginHomeCh01Pack();
        made = player::CreatePlayer(kind);
        if (made == nullptr) return nullptr;
        stage.player = made;
        placeAt(at, facing);
        made->active = 1;
        return made;
    }

    MainCharCh01Home* ch01() { return dynamic_cast<MainCharCh01Home*>(made); }

    // The next model of the stream stands at x 99 when every read before it
    // took its own object.
    void expectStreamInStep()
    {
        RwClump* next = VpkReader::Instance().ReadClump("next.dff");
        ASSERT_NE(next, nullptr);
        EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(next))->pos.x, 99.0f);
        RwClumpDestroy(next);
    }

    // Frames of 1/60 s; the pad's pressed flags last one frame.
    void runFrames(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            made->Update(1.0f / 60.0f);
            cameraPad.advance();
        }
    }
    void play(RwReal seconds) { runFrames(static_cast<int>(std::lround(seconds * 60.0f))); }

    CameraPad cameraPad;
    CountingObjects objects;
    RecordingShadows shadows;
    RwTexDictionary* dictionary = nullptr;
    std::vector<RwTexture*> cloths;
    RwTexture* skin = nullptr;
};

TEST_F(HomeStage, TheFactoryMakesTheHomeClassesInStageZeroAndKind122Anywhere)
{
    struct Case
    {
        RwInt32 kind;
        RwInt32 stageNumber;
        RwInt32 made; // 0: no player
    };
    const Case cases[] = {{101, 0, 122}, {102, 0, 123}, {122, 0, 122},
                          {122, 5, 122}, {123, 0, 0},   {123, 5, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " stage " << c.stageNumber);
        stage.stage = c.stageNumber;
        if (c.kind == 102)
            beginHomeCh02Pack();
        else
            beginHomeCh01Pack();
        made = player::CreatePlayer(c.kind);
        EXPECT_EQ(made != nullptr ? made->GetObjectType() : 0, c.made);
        if (made != nullptr) expectStreamInStep();
        if (made != nullptr) player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(HomeStage, InitTakesTheRecordsCountersWithinPlaysRangesAndHasNoJumpOrSenseRecord)
{
    for (RwInt32 kind : {101, 102})
    {
        SCOPED_TRACE(kind);
        MainChar* p = makeHome(kind);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->money, 321);
        EXPECT_EQ(p->specialGauge, 12);
        EXPECT_EQ(p->coinsThisStage, 0);
        EXPECT_EQ(p->jumpArc, nullptr);
        EXPECT_EQ(p->senseRecord, nullptr);
        EXPECT_EQ(p->itemController, nullptr);
        EXPECT_EQ(p->state, 0);
        EXPECT_EQ(p->animModel->GetClip(), 0);
        // The body's frame stays where the placement put it.
        EXPECT_FLOAT_EQ(feet().y, 0.0f);
        player::DeletePlayer(made);
        made = nullptr;
    }
    // A save file from outside may hold any word: the player starts with
    // what play can reach.
    const struct
    {
        std::int32_t money, gauge, startMoney, startGauge;
    } words[] = {{-50, -3, 0, 0}, {1000000, 999, kMostMoney, 20}, {kMostMoney, 20, kMostMoney, 20}};
    for (const auto& w : words)
    {
        SCOPED_TRACE(testing::Message() << "money " << w.money << " gauge " << w.gauge);
        record.money = w.money;
        record.carriedValue = w.gauge;
        MainChar* p = makeHome(101);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->money, w.startMoney);
        EXPECT_EQ(p->specialGauge, w.startGauge);
        player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(HomeStage, TheStickSumDecidesBetweenStandingAndWalking)
{
    struct Case
    {
        RwInt32 side;
        RwInt32 forward;
        RwInt32 state;
        RwInt32 stickClass; // the sum itself, not a quantised class
    };
    const Case cases[] = {{0, 399, 0, 0},      {0, 400, 4, 400},     {-200, 199, 0, 0},
                          {-200, 200, 4, 400}, {300, -700, 4, 1000}, {0, 0, 0, 0}};
    for (RwInt32 kind : {101, 102})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << "kind " << kind << " stick " << c.side << "," << c.forward);
            MainChar* p = makeHome(kind);
            ASSERT_NE(p, nullptr);
            cameraPad.stick(c.side, c.forward);
            runFrames(1);
            EXPECT_EQ(p->state, c.state);
            EXPECT_EQ(p->animModel->GetClip(), c.state);
            EXPECT_EQ(p->stickClass, c.stickClass);
            // Every other state request changes nothing.
            for (RwInt32 other : {1, 2, 5, 7, 51, 55, 99, 124})
                EXPECT_EQ(p->ChangeState(other), 1);
            EXPECT_EQ(p->state, c.state);
            player::DeletePlayer(made);
            made = nullptr;
        }
}

TEST_F(HomeStage, WalkingCoversFortyUnitsASecondOnTheFloor)
{
    for (RwInt32 kind : {101, 102})
    {
        SCOPED_TRACE(kind);
        MainChar* p = makeHome(kind, {0, 0, 0});
        ASSERT_NE(p, nullptr);
        cameraPad.stick(0, 1000);
        play(1.5f);
        EXPECT_EQ(p->state, 4);
        EXPECT_NEAR(feet().z, 60.0f, 0.5f);
        EXPECT_NEAR(feet().x, 0.0f, 1e-3f);
        EXPECT_NEAR(feet().y, 0.0f, 0.1f);
        // The position follows the body frame from one walking frame to the
        // next.
        EXPECT_NEAR(p->position.z, 60.0f - 40.0f / 60.0f, 0.5f);
        cameraPad.stick(0, 0);
        runFrames(30);
        EXPECT_EQ(p->state, 0);
        EXPECT_NEAR(feet().z, 60.0f, 0.5f);
        player::DeletePlayer(made);
        made = nullptr;
    }
}

// The stage sets the player above its start; both home characters stand
// on the floor from their placement on, standing still or turning.
TEST_F(HomeStage, PlacedAboveTheFloorItStandsOnItAtOnce)
{
    for (RwInt32 kind : {101, 102})
    {
        SCOPED_TRACE(kind);
        MainChar* p = makeHome(kind, {5, 10, 5});
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(feet().y, 0.0f, 0.1f);
        EXPECT_NEAR(feet().x, 5.0f, 1e-3f);
        EXPECT_NEAR(feet().z, 5.0f, 1e-3f);
        EXPECT_NEAR(p->position.y, 0.0f, 0.1f);
        runFrames(30);
        EXPECT_EQ(p->state, 0);
        EXPECT_NEAR(feet().y, 0.0f, 0.1f);
        // Straight back: it turns, on the floor, and then walks.
        cameraPad.stick(0, -1000);
        runFrames(30);
        EXPECT_EQ(p->state, 4);
        EXPECT_NEAR(feet().y, 0.0f, 0.1f);
        EXPECT_LT(feet().z, 0.0f);
        cameraPad.stick(0, 0);
        player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(HomeStage, WalkingIntoTheWallSlidesAlongIt)
{
    MainChar* p = makeHome(101, {-80, 0, 0}, {-1, 0, 0});
    ASSERT_NE(p, nullptr);
    // Toward the wall at x -100 and along it.
    cameraPad.stick(-500, 866);
    cameraPad.hasCamera = true;
    cameraPad.cameraAt = {-0.5f, 0, 0.866f};
    cameraPad.cameraRight = {0.866f, 0, 0.5f};
    play(2.0f);
    EXPECT_GE(feet().x, -90.5f);
    EXPECT_GT(feet().z, 20.0f);
}

TEST_F(HomeStage, TheStickIsReadAgainstTheCamera)
{
    struct Case
    {
        RwInt32 side;
        RwInt32 forward;
        RwV3d at;
        RwV3d right;
        RwV3d walked; // unit direction
    };
    const Case cases[] = {
        {0, 1000, {1, 0, 0}, {0, 0, -1}, {1, 0, 0}},
        {-1000, 0, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}},
        {1000, 0, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}},
        // A tilted camera: only its horizontal part counts.
        {0, 1000, {0, -0.8f, 0.6f}, {1, 0, 0}, {0, 0, 1}},
        // Straight down: no direction at all, and the character walks on the
        // spot instead of toward a direction that is not a number.
        {0, 1000, {0, -1, 0}, {1, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.side << "," << c.forward);
        MainChar* p = makeHome(102, {0, 0, 0}, c.walked.x != 0.0f ? c.walked : RwV3d{0, 0, 1});
        ASSERT_NE(p, nullptr);
        cameraPad.hasCamera = true;
        cameraPad.cameraAt = c.at;
        cameraPad.cameraRight = c.right;
        cameraPad.stick(c.side, c.forward);
        runFrames(30);
        EXPECT_NEAR(p->inputDirection.x, c.walked.x, 1e-5f);
        EXPECT_NEAR(p->inputDirection.z, c.walked.z, 1e-5f);
        EXPECT_NEAR(feet().x, 20.0f * c.walked.x, 0.5f);
        EXPECT_NEAR(feet().z, 20.0f * c.walked.z, 0.5f);
        player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(HomeStage, TurningFromAStandstillOnlyTurnsAndCh01MakesNoCollisionCall)
{
    for (RwInt32 kind : {101, 102})
    {
        SCOPED_TRACE(kind);
        MainChar* p = makeHome(kind, {0, 0, 0}, {0, 0, 1});
        ASSERT_NE(p, nullptr);
        // The stick points behind; a little to the side so the turn has a
        // way to go.
        cameraPad.stick(-50, -1000);
        int turningFrames = 0;
        bool collided = false;
        bool movedWhileTurning = false;
        const RwReal length = std::sqrt(50.0f * 50.0f + 1000.0f * 1000.0f);
        const RwV3d stickDirection{50.0f / length, 0, -1000.0f / length};
        for (int i = 0; i < 20; ++i)
        {
            const RwV3d at = RwFrameGetWorldMatrix(made->frame)->at;
            const RwReal facingDot = at.x * stickDirection.x + at.z * stickDirection.z;
            const RwV3d from = feet();
            registry.sweepRadius = -1.0f;
            made->Update(1.0f / 60.0f);
            cameraPad.advance();
            const RwV3d to = feet();
            if (facingDot < 0.7f)
            {
                ++turningFrames;
                collided = collided || registry.sweepRadius > 0.0f;
                movedWhileTurning = movedWhileTurning || to.x != from.x || to.z != from.z;
            }
        }
        // About 134 degrees at 1000 degrees a second.
        EXPECT_GE(turningFrames, 8);
        EXPECT_LE(turningFrames, 9);
        EXPECT_FALSE(movedWhileTurning);
        EXPECT_EQ(collided, kind == 102);
        // Then it walks the other way.
        EXPECT_LT(feet().z, -3.0f);
        player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(HomeStage, TheWalkClipRunsAtDoubleSpeedAndTheItemsAtNormalSpeed)
{
    MainChar* p = makeHome(101);
    ASSERT_NE(p, nullptr);
    auto* home = ch01();
    cameraPad.stick(0, 1000);
    runFrames(10); // past the cross-fade into the walk
    ASSERT_EQ(p->animModel->IsBlending(), 0);
    const RwReal walkBefore = p->animModel->GetClipTime();
    const RwReal itemBefore = home->itemControllers[1]->GetClipTime();
    runFrames(12);
    EXPECT_NEAR(p->animModel->GetClipTime() - walkBefore, 2.0f * 12.0f / 60.0f, 1e-4f);
    EXPECT_NEAR(home->itemControllers[1]->GetClipTime() - itemBefore, 12.0f / 60.0f, 1e-4f);
    // Standing plays its clip at normal speed.
    cameraPad.stick(0, 0);
    runFrames(10);
    const RwReal standBefore = p->animModel->GetClipTime();
    runFrames(12);
    EXPECT_NEAR(p->animModel->GetClipTime() - standBefore, 12.0f / 60.0f, 1e-4f);
}

TEST_F(HomeStage, FootstepsAlternateAtTheWalkClipsStepFrames)
{
    for (RwInt32 kind : {101, 102})
    {
        SCOPED_TRACE(kind);
        MainChar* p = makeHome(kind);
        ASSERT_NE(p, nullptr);
        outlets.sounds.clear();
        cameraPad.stick(0, 1000);
        // Two turns of the one-second walk clip at double speed.
        play(1.05f);
        const std::vector<RwInt32> steps{1119, 1118, 1119, 1118};
        EXPECT_EQ(outlets.sounds, steps);
        player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(HomeStage, AFrameThatIsNotAStepClearsTheFrameCallback)
{
    MainChar* p = makeHome(102);
    ASSERT_NE(p, nullptr);
    cameraPad.stick(0, 1000);
    runFrames(1);
    player::HomeCharacter::OnFootstep(233, p);
    outlets.sounds.clear();
    play(1.05f);
    EXPECT_TRUE(outlets.sounds.empty());
}

TEST_F(HomeStage, TheConfirmButtonLetsTheInteractionTargetAnswer)
{
    MainChar* p = makeHome(101);
    ASSERT_NE(p, nullptr);
    const RwInt32 confirmWord = cameraPad.RoleWord(7);
    struct Case
    {
        RwInt32 word;
        int asked;
    };
    const Case cases[] = {{12, 1}, {confirmWord, 1}, {cameraPad.RoleWord(0), 0}, {11, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        objects.asked = 0;
        cameraPad.pressed[c.word] = 1;
        runFrames(1);
        // The flag lasts one frame: a held button asks once.
        runFrames(1);
        EXPECT_EQ(objects.asked, c.asked);
    }
    // Without an interaction manager nothing is asked and nothing fails.
    SetInteractiveObjectManager(nullptr);
    cameraPad.pressed[12] = 1;
    runFrames(1);
}

TEST_F(HomeStage, PlacementCastsAShadowAndReleaseTakesItBack)
{
    struct Case
    {
        RwInt32 kind;
        RwReal radius;
    };
    for (const Case& c : {Case{101, 6.0f}, Case{102, 8.0f}})
    {
        SCOPED_TRACE(c.kind);
        shadows.added.clear();
        shadows.removed.clear();
        MainChar* p = makeHome(c.kind);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(shadows.added.size(), 1u);
        EXPECT_EQ(shadows.added[0].at, &p->position);
        EXPECT_FLOAT_EQ(shadows.added[0].radius, c.radius);
        EXPECT_EQ(shadows.added[0].viewTest, 1);
        EXPECT_EQ(shadows.added[0].farCut, 1);
        EXPECT_EQ(shadows.added[0].exclusion, nullptr);
        const RwV3d* at = &p->position;
        player::DeletePlayer(made);
        made = nullptr;
        ASSERT_EQ(shadows.removed.size(), 1u);
        EXPECT_EQ(shadows.removed[0], at);
    }
}

TEST_F(HomeStage, TheFirstClothKeepsTheBodysTextureAndReleaseGivesItBack)
{
    record.clothesWorn = 4;
    MainChar* p = makeHome(101);
    ASSERT_NE(p, nullptr);
    MainCharCh01Home* home = ch01();
    // Placement put on the cloth of the record: the textured materials of
    // both dressed atomics wear texture 5; the untextured one stays bare.
    const std::vector<RwTexture*> wearing5{cloths[4], nullptr, cloths[4]};
    EXPECT_EQ(bodyTextures(p->clump), wearing5);
    EXPECT_EQ(home->bodyTexture, skin);
    // Only the player holds the skin now.
    EXPECT_EQ(skin->refCount, 1);

    struct Case
    {
        RwInt32 number;
        RwTexture* answer;
        RwInt32 worn; // the cloth texture index on the body afterwards
    };
    const Case cases[] = {{0, cloths[0], 0},
                          {21, cloths[21], 21},
                          {22, nullptr, 21},
                          {-1, nullptr, 21},
                          {7, cloths[7], 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(home->PutOnCloth(c.number), c.answer);
        const std::vector<RwTexture*> expected{cloths[c.worn], nullptr, cloths[c.worn]};
        EXPECT_EQ(bodyTextures(p->clump), expected);
        EXPECT_EQ(home->bodyTexture, skin);
    }
    // The menu model reaches the same through the common interface.
    static_cast<::MainChar*>(p)->ChangeCloth(3);
    const std::vector<RwTexture*> wearing4{cloths[3], nullptr, cloths[3]};
    EXPECT_EQ(bodyTextures(p->clump), wearing4);

    // The body shares its materials with the character pack's model, which
    // wears the skin again once the player is gone.
    player::DeletePlayer(made);
    made = nullptr;
    const std::vector<RwTexture*> wearingSkin{skin, nullptr, skin};
    EXPECT_EQ(bodyTextures(overlay.clump), wearingSkin);
    EXPECT_EQ(skin->refCount, 2); // one for each dressed atomic
    for (RwTexture* cloth : cloths)
        EXPECT_EQ(cloth->refCount, 1) << cloth->name;
}

TEST_F(HomeStage, AMissingClothTextureLeavesTheBodyDressed)
{
    // The save names cloth 6, which the dictionary lacks.
    RwTexDictionaryRemoveTexture(cloths[6]);
    RwTextureDestroy(cloths[6]);
    cloths[6] = nullptr;
    record.clothesWorn = 6;
    MainChar* p = makeHome(101);
    ASSERT_NE(p, nullptr);
    const std::vector<RwTexture*> wearingSkin{skin, nullptr, skin};
    EXPECT_EQ(bodyTextures(p->clump), wearingSkin);
    // A cloth that exists still goes on.
    EXPECT_EQ(ch01()->PutOnCloth(1), cloths[1]);
    const std::vector<RwTexture*> wearing2{cloths[1], nullptr, cloths[1]};
    EXPECT_EQ(bodyTextures(p->clump), wearing2);
}

TEST_F(HomeStage, ChangeWeaponSetsEveryItemToClip5AndAnswersTheChosenController)
{
    MainChar* p = makeHome(101);
    ASSERT_NE(p, nullptr);
    MainCharCh01Home* home = ch01();
    for (AnimController* c : home->itemControllers)
    {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetClip(), 0);
    }
    struct Case
    {
        RwInt32 number;
        AnimController* answer;
    };
    const Case cases[] = {
        {2, home->itemControllers[2]}, {0, home->itemControllers[0]}, {3, nullptr}, {-1, nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(p->ChangeWeapon(c.number), c.answer);
        for (AnimController* controller : home->itemControllers)
        {
            EXPECT_EQ(controller->GetClip(), 5);
            EXPECT_EQ(controller->GetNextClip(), 5);
        }
    }
}

TEST_F(HomeStage, GetWeaponBindsTheChosenItemsControllerToAFreshCopy)
{
    MainChar* p = makeHome(101);
    ASSERT_NE(p, nullptr);
    MainCharCh01Home* home = ch01();
    record.weapon = 1;
    AnimController* chosen = home->itemControllers[1];
    RwClump* old = home->itemClumps[1];
    AnimController* answer = p->GetWeapon();
    EXPECT_EQ(answer, chosen);
    EXPECT_NE(home->itemClumps[1], old);
    EXPECT_NE(home->itemClumps[1], home->itemSources[1]);
    EXPECT_EQ(answer->GetModelClump(), home->itemClumps[1]);
    // The copy plays on.
    runFrames(3);
    // A save that names no item of the three answers nothing and keeps the
    // copies.
    RwClump* kept = home->itemClumps[1];
    for (RwInt32 weapon : {3, -1, 1000})
    {
        record.weapon = weapon;
        EXPECT_EQ(p->GetWeapon(), nullptr);
    }
    EXPECT_EQ(home->itemClumps[1], kept);
}

TEST_F(HomeStage, Ch02HasNoItemAndNoCloth)
{
    MainChar* p = makeHome(102);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ChangeWeapon(0), nullptr);
    EXPECT_EQ(p->ChangeWeapon(2), nullptr);
    EXPECT_EQ(p->GetWeapon(), nullptr);
    static_cast<::MainChar*>(p)->ChangeCloth(3);
    const std::vector<RwTexture*> wearingSkin{skin, nullptr, skin};
    EXPECT_EQ(bodyTextures(p->clump), wearingSkin);
}

TEST_F(HomeStage, MessagesGoToTheBaseAndFindNothingMissing)
{
    for (RwInt32 kind : {101, 102})
    {
        SCOPED_TRACE(kind);
        MainChar* p = makeHome(kind);
        ASSERT_NE(p, nullptr);
        const RwV3d from{0, 0, 30};
        // The hop of the appear message from the standby character, the hit
        // stop, hits and pushes: no jump arc, sense record or item controller
        // is there, and no state but stand and walk exists.
        p->OnMessage(Message::StageGoal, 100, nullptr, 0);
        EXPECT_EQ(p->airborne, 0);
        p->OnMessage(105, 7, nullptr, 0);
        p->OnMessage(Message::Hit, 20, nullptr, reinterpret_cast<GameMessageParam>(&from));
        p->OnMessage(Message::Hit3, 20, nullptr, 0);
        p->OnMessage(114, 20, nullptr, 0);
        p->OnMessage(Message::TargetPoint, 20, nullptr, reinterpret_cast<GameMessageParam>(&from));
        EXPECT_EQ(p->state, 0);
        // Coins still count.
        p->OnMessage(Message::CoinTaken, 311, nullptr, 0);
        EXPECT_EQ(p->money, 326);
        cameraPad.stick(0, 1000);
        runFrames(5);
        EXPECT_EQ(p->state, 4);
        player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(HomeStage, RenderDrawsTheBodyWithoutAnEngineDevice)
{
    MainChar* p = makeHome(101);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Render(), 1);
}

} // namespace
} // namespace playertest
