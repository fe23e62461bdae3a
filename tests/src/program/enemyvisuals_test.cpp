// The enemies' visuals in the running game, on the data set's stage 1 entered
// as the stage select enters it (the program's own installation): an enemy's
// shadow caster at the stage's shadow manager, following it; a hit flash
// at the stage's colour animation, which changes the colour and gives it
// back; the slide-back action's hit effect, whose slot may pass to another
// effect; and the mortar's marker placed where the shell will land.
#include "src/common/effectservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/effects/BeamRenderer.h"
#include "src/effects/MaterialAnimManager.h"
#include "src/effects/ShadowManager.h"
#include "src/effects/SpecEffMan.h"
#include "src/common/gameglobals.h"
#include "src/enemies/FsmAction.h"
#include "src/framework/framework.h"
#include "src/enemies/FsmActions.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/smallenemy.h"
#include "src/objects/MortarTarget.h"
#include "src/player/mainchar.h"
#include "src/stage/PathFinder.h"
#include "tests/src/enemies/conditionholds.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/screenpixels.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"

#include <gtest/gtest.h>

#include <memory>

namespace enemyvisuals_test {

namespace
{
// The data set's stage 1 fighter (kind 2).
constexpr RwInt32 kFighterId = 200000;

class EnemyVisuals : public stagetest::StageProgram
{
protected:
    void SetUp() override
    {
        StageProgram::SetUp();
        ASSERT_NO_FATAL_FAILURE(writeDataSet());
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(1));
        frames(10);
        StageWorld* world = GetStageWorld();
        SmallEnemyManager* enemies = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
        fighter = enemies != nullptr
                      ? dynamic_cast<SmallEnemyObject*>(enemies->FindEnemy(kFighterId))
                      : nullptr;
        ASSERT_NE(fighter, nullptr);
    }

    const ShadowCaster* fighterCaster()
    {
        effects::ShadowManager* shadows = stageState()->GetShadowManager();
        for (RwInt32 i = 0; shadows != nullptr && i < shadows->GetCasterCount(); ++i)
            if (shadows->GetCaster(i)->exclusion == &fighter->held) return shadows->GetCaster(i);
        return nullptr;
    }

    // An action context on the fighter, its route in path.
    EnemyActionContext fighterContext(RwV3d* path)
    {
        EnemyActionContext context;
        context.pathPoints = path;
        context.props = &fighter->Props();
        context.change = &fighter->Runner().Change();
        context.ownTarget = &fighter->OwnTarget();
        context.id = fighter->GetId();
        context.frame = fighter->GetFrame();
        context.enemy = fighter;
        return context;
    }


    SmallEnemyObject* fighter = nullptr;
};
} // namespace

TEST_F(EnemyVisuals, AnEnemysShadowIsCastAndItsHitFlashPlaysInTheStage)
{
    effects::ShadowManager* shadows = stageState()->GetShadowManager();
    ASSERT_NE(shadows, nullptr);
    const ShadowCaster* caster = fighterCaster();
    ASSERT_NE(caster, nullptr) << "the fighter's caster is at the stage's shadow manager";
    EXPECT_EQ(caster->radius, 6.0f);
    const RwV3d* follows = caster->position;
    // The caster follows the fighter as it moves.
    const RwV3d* at = fighter->GetPosition();
    EXPECT_FLOAT_EQ(follows->x, at->x);
    EXPECT_FLOAT_EQ(follows->z, at->z);
    // Switched off, the fighter's caster goes; switched on, it comes back.
    fighter->SetActive(0);
    EXPECT_EQ(fighterCaster(), nullptr);
    fighter->SetActive(1);
    EXPECT_NE(fighterCaster(), nullptr);

    // The stage loaded the data set's colour animations.
    effects::MaterialAnimManager* colours = stageState()->GetColourAnimation();
    ASSERT_NE(colours, nullptr);
    ASSERT_EQ(colours->GetAnimationCount(), 9u);
    fighter->StartHitFlash();
    const MaterialAnimPlayer* flash = colours->FindPlayer(fighter->GetClump());
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->animation, colours->GetAnimation(4)) << "kind 2's flash";
    frames(3);
    ASSERT_EQ(colours->FindPlayer(fighter->GetClump()), flash);
    EXPECT_EQ(flash->colour.red, 255) << "a red flash";
    EXPECT_LT(flash->colour.green, 200) << "the colour changed";
    EXPECT_GT(flash->colour.green, 48) << "on its way back to white";
    frames(15);
    EXPECT_EQ(colours->FindPlayer(fighter->GetClump()), nullptr) << "and is given back";
}

// The slide-back action keeps its hit effect only while the effect's slot
// is still its own: once the slot serves another effect, the action neither
// moves nor stops it.
TEST_F(EnemyVisuals, TheSlideBackLeavesAnEffectSlotThatPassedToAnother)
{
    SpecEffMan* effects = GetSpecEffMan();
    ASSERT_NE(effects, nullptr);
    RwV3d path[SmallEnemyObject::PathPointCount] = {};
    EnemyActionContext context = fighterContext(path);
    std::unique_ptr<FsmAction> slide(CreateFsmAction(25));
    ASSERT_NE(slide, nullptr);
    slide->Init(fighter->GetStateBase() + 1, 0.0f, &context);
    fighter->Props().Int(EnemyWord::NewHit) = 1;
    MotionRequest request;

    // The hit effect's handle: the first busy one of effect 219.
    auto busy219 = [&]() -> std::vector<SpecEffHandle*>
    {
        std::vector<SpecEffHandle*> out;
        for (int i = 0; i < effects->GetEntryCount(); ++i)
            if (effects->GetEffectNumber(i) == 219)
                for (int s = 0; s < effects->GetHandleCount(i); ++s)
                    if (SpecEffHandle* h = effects->GetHandle(i, s); h != nullptr && h->IsBusy())
                        out.push_back(h);
        return out;
    };
    const std::vector<SpecEffHandle*> before = busy219();
    slide->Enter(&request);
    std::vector<SpecEffHandle*> after = busy219();
    ASSERT_EQ(after.size(), before.size() + 1) << "the hit plays effect 219";
    SpecEffHandle* own = nullptr;
    for (SpecEffHandle* h : after)
        if (std::find(before.begin(), before.end(), h) == before.end()) own = h;
    ASSERT_NE(own, nullptr);

    // The effect ends and its slot goes to the next effect 219 played.
    own->Stop();
    const RwMatrix* placed = RwFrameGetMatrix(fighter->GetFrame());
    SpecEffHandle* other = effects->PlaySpecEff(219, placed);
    ASSERT_EQ(other, own) << "the freed slot is the one handed out";
    const RwUInt16 otherSerial = other->GetSerial();
    slide->Update(&request);
    slide->Exit(&request);
    EXPECT_EQ(other->IsBusy(), 1) << "the other effect plays on";
    EXPECT_EQ(other->GetSerial(), otherSerial);
    other->Stop();
}

// A mortar shell's marker is placed on the ground where the shell will land.
TEST_F(EnemyVisuals, TheMortarsMarkerIsPlacedWhereTheShellWillLand)
{
    TargetMarker* marker = GetTargetMarker();
    ASSERT_NE(marker, nullptr);
    AmmoManager* ammo = GetAmmoManager();
    ASSERT_NE(ammo, nullptr);
    const RwV3d from{20, 30, -10};
    const RwInt32 handle = ammo->SpawnAmmo(MortarTarget::Type, &from, nullptr, fighter);
    ASSERT_NE(handle, 0);
    frames(2);
    ASSERT_EQ(ammo->IsAlive(handle), 1);
    // The floor of stage 1 lies at height 0 under the point.
    const RwV3d& placed = marker->GetPosition();
    EXPECT_NEAR(placed.x, 20.0f, 1.0f);
    EXPECT_NEAR(placed.z, -10.0f, 1.0f);
    EXPECT_NEAR(placed.y, 0.0f, 1.0f);
    EXPECT_EQ(stagetest::debugText().find("marker texture"), std::string::npos)
        << stagetest::debugText();
}

// The stage made its path finder through the maker start-up installed, and
// the enemies' route planning asks it: its answer writes no points, so the
// fighter keeps the route it had and goes on toward the same waypoint.
TEST_F(EnemyVisuals, AnEnemysRouteIsPlannedByTheStagesPathFinder)
{
    auto* finder = dynamic_cast<stage::PathFinder*>(GetStagePathFinder());
    ASSERT_NE(finder, nullptr) << "stage 1's path finder is the installed provider";
    EXPECT_EQ(finder->GetMeshFileName(), "PathMesh\\MeshEx_01.txt");
    EXPECT_EQ(finder->GetNavigationFileName(), "PathMesh\\NaviEx_01");

    RwV3d path[SmallEnemyObject::PathPointCount] = {};
    path[0] = {1, 0, 1};
    path[1] = {40, 0, -25};
    EnemyActionContext context = fighterContext(path);
    context.pathCount = 2;
    const RwInt32 asked = finder->GetPathQueries();
    ActionPlanPath(&context, {-60, 0, 80});
    EXPECT_EQ(finder->GetPathQueries(), asked + 1) << "the route was asked of the stage's finder";
    EXPECT_EQ(path[1].x, 40.0f) << "no points written: the route stays";
    EXPECT_EQ(path[1].z, -25.0f);
    const RwV3d next = fighter->Props().GetV3d(EnemyWord::NextWaypoint);
    EXPECT_EQ(next.x, 40.0f) << "the fighter heads on to its own waypoint";
    EXPECT_EQ(next.z, -25.0f);

    // The face under a point: the stage's finder answers, the caller's face
    // stays as it filled it.
    const RwInt32 faces = finder->GetFaceQueries();
    RwV3d face[3] = {{5, 6, 7}, {5, 6, 7}, {5, 6, 7}};
    EXPECT_EQ(StageFindFace({5, 6, 7}, nullptr, face), 1);
    EXPECT_EQ(finder->GetFaceQueries(), faces + 1);
    EXPECT_EQ(face[1].y, 6.0f);
}

// Condition 20 with parameter 8: the beam of the enemy's light, 100 units
// along its frame, falls on the player. The light is found by the query
// start-up installed and the beam meets the stage's own player in the
// stage's collision registry.
TEST_F(EnemyVisuals, AnEnemysLightOnThePlayerHoldsItsCondition)
{
    MainChar* player = GetStageWorld()->GetPlayer();
    ASSERT_NE(player, nullptr);
    const RwV3d feet = *player->GetPosition();
    RwFrame* beam = RwFrameCreate();
    ASSERT_NE(beam, nullptr);
    MOExtraProcLight light;
    light.Init();
    light.owner = fighter;
    light.light = beam;
    void* had = fighter->extraProc;
    fighter->extraProc = &light;
    // The block the condition reads is the player's own: it holds only
    // for a block that says it is the player's.
    EnemyProperties& playerBlock = *player->GetProperties();

    struct Case
    {
        const char* what;
        RwV3d from; // relative to the player's feet; the beam runs along +z
        RwInt32 holds;
    } cases[] = {
        {"the beam runs through the player", {0, 5, -50}, 1},
        {"the player stands behind the light", {0, 5, 10}, 0},
        {"the player stands beyond the beam's 100 units", {0, 5, -150}, 0},
        {"the beam passes beside the player", {60, 5, -50}, 0},
    };
    for (const Case& c : cases)
    {
        const RwV3d at{feet.x + c.from.x, feet.y + c.from.y, feet.z + c.from.z};
        RwFrameTranslate(beam, &at, rwCOMBINEREPLACE);
        EXPECT_EQ(ConditionHolds(*fighter, 20, 8, &playerBlock), c.holds) << c.what;
    }
    fighter->extraProc = had;
    RwFrameDestroy(beam);
}

// Condition 20 with parameters 1 and 2: whether the player lies on the
// ground, as the stage's own player's block says it once knocked flat.
TEST_F(EnemyVisuals, AnEnemySeesThePlayerLyingOnlyOnceKnockedFlat)
{
    MainChar* player = GetStageWorld()->GetPlayer();
    ASSERT_NE(player, nullptr);
    auto* body = dynamic_cast<player::MainChar*>(player);
    ASSERT_NE(body, nullptr);
    // Until it has appeared the player keeps still and its block as it was.
    for (int frame = 0; frame < 60 && body->appearDelay > 0.0f; ++frame)
        frames(1);
    frames(1);
    EnemyProperties& block = *player->GetProperties();
    EXPECT_EQ(ConditionHolds(*fighter, 20, 1, &block), 0) << "standing";
    EXPECT_EQ(ConditionHolds(*fighter, 20, 2, &block), 1) << "standing";
    player->OnMessage(Message::Hit3, 0, nullptr, 0);
    frames(1);
    ASSERT_TRUE(body->state == 10 || body->state == 58) << body->state;
    EXPECT_EQ(ConditionHolds(*fighter, 20, 1, &block), 1) << "knocked flat";
    EXPECT_EQ(ConditionHolds(*fighter, 20, 2, &block), 0) << "knocked flat";
}

// The fighter's projected shadow on stage 1's floor: the same scene with the
// caster taken away is lighter round the fighter's feet, where the shadow lay.
TEST_F(EnemyVisuals, AnEnemysShadowDarkensTheFloorUnderIt)
{
    effects::ShadowManager* shadows = stageState()->GetShadowManager();
    ASSERT_NE(shadows, nullptr);
    const ShadowCaster* caster = fighterCaster();
    ASSERT_NE(caster, nullptr);
    const RwV3d* at = caster->position;
    const RwReal radius = caster->radius;
    // In front of the camera, on the floor.
    fighter->Place({0, 0, -1}, {30, 0, 60});
    frames(1);
    EXPECT_GT(shadows->GetBatchCount(), 0) << "the shadow is drawn on the floor";
    const d3d8::Frame with = screenpixels::PresentedFrame();
    int cx = 0, cy = 0;
    ASSERT_NO_FATAL_FAILURE(stagetest::screenPoint({at->x, 0.0f, at->z}, with, cx, cy));

    shadows->RemoveCaster(at);
    frames(1);
    const d3d8::Frame without = screenpixels::PresentedFrame();
    shadows->AddCaster(at, radius, 0, 0, &fighter->held);
    ASSERT_EQ(with.width, without.width);
    ASSERT_FALSE(with.pixels.empty());
    auto brightness = [](std::uint32_t c)
    {
        int sum = 0;
        for (int shift : {0, 8, 16})
            sum += static_cast<int>((c >> shift) & 0xff);
        return sum;
    };
    int darker = 0, lighter = 0;
    screenpixels::forEachPixel(with, {cx - 40, cy - 40, 80, 80},
                               [&](UINT x, UINT y)
                               {
                                   const int a = brightness(with.at(x, y));
                                   const int b = brightness(without.at(x, y));
                                   if (a + 30 < b) ++darker;
                                   if (b + 30 < a) ++lighter;
                               });
    EXPECT_GT(darker, 50) << "the floor round the fighter's feet is darker with its shadow";
    EXPECT_LT(lighter, darker / 4);
}

// The mortar's marker draws on the floor where the shell will land, with the
// data set's marker textures: reddish pixels round that point that the frame
// before the shell did not have.
TEST_F(EnemyVisuals, TheMortarsMarkerShowsOnTheFloor)
{
    AmmoManager* ammo = GetAmmoManager();
    ASSERT_NE(ammo, nullptr);
    frames(1);
    const d3d8::Frame before = screenpixels::PresentedFrame();
    const RwV3d from{-40, 30, 80};
    ASSERT_NE(ammo->SpawnAmmo(MortarTarget::Type, &from, nullptr, fighter), 0);
    frames(2);
    const d3d8::Frame with = screenpixels::PresentedFrame();
    ASSERT_EQ(with.width, before.width);
    ASSERT_FALSE(with.pixels.empty());
    int cx = 0, cy = 0;
    ASSERT_NO_FATAL_FAILURE(stagetest::screenPoint({from.x, 0.0f, from.z}, with, cx, cy));
    // Redder than before: the red channel up, the green one not.
    auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); };
    int marked = 0;
    screenpixels::forEachPixel(with, {cx - 20, cy - 20, 40, 40},
                               [&](UINT x, UINT y)
                               {
                                   const std::uint32_t a = with.at(x, y), b = before.at(x, y);
                                   if (channel(a, 16) > channel(b, 16) + 15 &&
                                       channel(a, 8) <= channel(b, 8))
                                       ++marked;
                               });
    EXPECT_GT(marked, 20) << "the marker at " << cx << "," << cy << ": " << marked
                          << " redder pixels";
}
}  // namespace enemyvisuals_test
