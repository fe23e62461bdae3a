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
#include "src/enemies/FsmAction.h"
#include "src/enemies/smallenemy.h"
#include "src/objects/MortarTarget.h"
#include "src/player/mainchar.h"
#include "tests/src/program/stagetestsupport.h"

#include "engine/core/rwframe.h"

#include <gtest/gtest.h>

#include <memory>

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

    // The data set lists no colour animations; the test gives the stage
    // eight, each from white to black over a fifth of a second.
    effects::MaterialAnimManager* colours = stageState()->GetColourAnimation();
    ASSERT_NE(colours, nullptr);
    while (colours->GetAnimationCount() < 8)
    {
        MaterialAnim a;
        a.keys = {{0, {255, 255, 255, 255}}, {12, {0, 0, 0, 255}}};
        a.maxFrame = 12;
        colours->AddAnimation(a);
    }
    fighter->StartHitFlash();
    const MaterialAnimPlayer* flash = colours->FindPlayer(fighter->GetClump());
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->animation, colours->GetAnimation(4)) << "kind 2's flash";
    frames(3);
    ASSERT_EQ(colours->FindPlayer(fighter->GetClump()), flash);
    EXPECT_LT(flash->colour.red, 255) << "the colour changed";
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
    EnemyActionContext context;
    RwV3d path[SmallEnemyObject::PathPointCount] = {};
    context.pathPoints = path;
    context.props = &fighter->Props();
    context.change = &fighter->Runner().Change();
    context.ownTarget = &fighter->OwnTarget();
    context.id = fighter->GetId();
    context.frame = fighter->GetFrame();
    context.enemy = fighter;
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
}
