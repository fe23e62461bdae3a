// Every partner the partner selection offers, taken along into one of the
// data set's ordinary stages: the stage's followers' preload reads the
// chosen one's body and clips from the pack for real (the others it drops),
// the partner has its figure, its clip table and the props its class carries,
// the start event brings it out with the player, and as the player walks off
// it keeps up, seen on the presented frame in its own look. Nothing the
// partner asks for (effects, sounds, clip tables) is
// missing from the stage's pack.
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "platform/dinput8/dinput8script.h"
#include "src/common/partnerslots.h"
#include "src/common/playerservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/GameStates.h"
#include "src/player/FollowerClasses.h"
#include "src/stage/StageWorld.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"
#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "src/framework/framework.h"
#include "tests/support/screenpixels.h"
#include "tests/src/program/figurepixels.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/stageordinary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace followerpartners_test {

namespace
{
using stagetest::debugText;
using testkeys::kDownKey;
using testkeys::kLeftKey;
using testkeys::kRightKey;
using testkeys::kUpKey;

// An ordinary stage that bars none of the followers.
constexpr int kStage = 8;

std::string partnerName(const ::testing::TestParamInfo<RwInt32>& info)
{
    return "Partner" + std::to_string(info.param);
}

std::string folderOf(RwInt32 type)
{
    return (type < 110 ? "ch0" : "ch") + std::to_string(type - 100);
}

class FollowerTakenAlong : public stagetest::TracedStageProgram,
                           public ::testing::WithParamInterface<RwInt32>
{
protected:
    void releaseArrows()
    {
        for (int key : {kUpKey, kDownKey, kLeftKey, kRightKey})
            input_.setKey(key, false);
    }

    // The load's trace line for one of the partner's reads.
    bool tracedAsRead(const std::string& kind, const std::string& name)
    {
        const std::string wanted = "4 object " + kind + " discard=0 found " + name;
        for (const std::string& line : tracedLines("4 object "))
            if (line == wanted) return true;
        return false;
    }

    dinput8::ScriptedInput input_;
};

// What each class carries beside its body, as its load left it.
void expectCarriedModels(player::StagePartner* partner)
{
    if (auto* ch09 = dynamic_cast<player::PuddingFollower*>(partner))
    {
        EXPECT_NE(ch09->handFrame, nullptr);
        EXPECT_NE(ch09->pudding, nullptr);
        EXPECT_NE(ch09->puddingAnimation, nullptr) << "the pudding's clip table";
    }
    if (auto* ch12 = dynamic_cast<player::HealerFollower*>(partner))
    {
        EXPECT_NE(ch12->handFrame, nullptr);
        EXPECT_NE(ch12->item, nullptr);
    }
    if (auto* ch13 = dynamic_cast<player::BananaFollower*>(partner))
    {
        EXPECT_NE(ch13->handFrame, nullptr);
        EXPECT_NE(ch13->heldBanana, nullptr);
        EXPECT_NE(ch13->heldAnimation, nullptr) << "the held banana's clip table";
        EXPECT_NE(ch13->thrownBanana, nullptr);
        EXPECT_NE(ch13->peel, nullptr);
        EXPECT_NE(ch13->peelAnimation, nullptr) << "the peel's clip table";
    }
    if (auto* ch15 = dynamic_cast<player::BiterFollower*>(partner))
    {
        EXPECT_NE(ch15->mouthFrame, nullptr);
    }
}

// A partner whose look shines (the armoured one) reads its body with the
// environment map bound to the stage dictionary's picture, and draws it
// through the skinned material-effects pipeline; the others stay matt.
void expectItsSurface(RwInt32 type, RwClump* clump)
{
    const databuilder::FigureLook look = databuilder::CastLook(type - 100);
    RwAtomic* body = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* data)
        {
            if (RwAtomicGetGeometry(a) != nullptr && RwGeometryGetSkin(RwAtomicGetGeometry(a)))
                *static_cast<RwAtomic**>(data) = a;
            return a;
        },
        &body);
    ASSERT_NE(body, nullptr) << "no skinned body";
    const bool shiny = !look.shine.empty();
    EXPECT_EQ(RwAtomicGetMaterialEffectsEnabled(body) != 0, shiny);
    EXPECT_EQ(RwSkinAtomicGetType(body), shiny ? rwSKINTYPEMATFX : rwSKINTYPEGENERIC);
    if (!shiny) return;
    RwTexture* env = nullptr;
    RwGeometryForAllMaterials(
        RwAtomicGetGeometry(body),
        [](RwMaterial* m, void* data)
        {
            if (RwMaterialGetEffectType(m) == rwMATFXEFFECTENVMAP)
                *static_cast<RwTexture**>(data) = RwMaterialGetEnvMapTexture(m);
            return m;
        },
        &env);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(RwTextureGetName(env), look.shine);
    EXPECT_NE(RwTextureGetRaster(env), nullptr) << "the stage dictionary's picture";
}

TEST_P(FollowerTakenAlong, HasItsModelAndKeepsUpWithThePlayer)
{
    const RwInt32 type = GetParam();
    const databuilder::OrdinaryStage* row = databuilder::FindOrdinaryStage(kStage);
    ASSERT_NE(row, nullptr);
    // As the partner selection leaves it.
    ASSERT_NO_FATAL_FAILURE(
        enterFromTheFlowData(kStage, [&] { GetGameFlowData()->mapEntryChoice = type; }));
    StageWorld* world = GetStageWorld();
    ASSERT_NE(world, nullptr);

    // The preload read the chosen partner's body and clips, not dropped.
    const std::string folder = "models\\object\\" + folderOf(type) + "\\" + folderOf(type);
    EXPECT_TRUE(tracedAsRead("clump", folder + ".dff"));
    EXPECT_TRUE(tracedAsRead("animation", folder + ".anm"));

    auto* partner = dynamic_cast<player::StagePartner*>(world->FindPartner(type));
    ASSERT_NE(partner, nullptr) << "no partner " << type << " in the stage\n" << debugText();
    ASSERT_NE(partner->clump, nullptr);
    ASSERT_NE(partner->model, nullptr);
    EXPECT_GE(partner->model->GetClipCount(), 27) << "its clip table reaches motion 26";
    expectCarriedModels(partner);
    ASSERT_NO_FATAL_FAILURE(expectItsSurface(type, partner->clump));

    // The start event brings the partner out with the player; the title card
    // holds the pad until it is gone.
    UIManager* ui = GetUIManager();
    step();
    for (int frame = 0; frame < 60 * 12 && ui->GetCurrentScreenId() == UIScreenId::StageTitle;
         ++frame)
        step();
    ASSERT_NE(ui->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_NE(partner->commandState, player::CommandHidden);
    const RwV3d startAt = playerAt();
    const RwV3d poseAt = partner->RootPosition();

    // Two seconds' walk toward the coin, then a second to catch up (a partner
    // that went for the stage's enemy on the way needs it).
    for (int frame = 0; frame < 60 * 2; ++frame)
    {
        stagetest::steerArrowsToward(input_, framework_->mainCamera, playerAt(), row->coin[0],
                                     row->coin[1]);
        step();
    }
    releaseArrows();
    for (int frame = 0; frame < 60; ++frame)
        step();
    const RwV3d playerNow = playerAt();
    const RwV3d partnerNow = partner->RootPosition();
    ASSERT_GT(std::hypot(playerNow.x - startAt.x, playerNow.z - startAt.z), 50.0f)
        << "the player did not walk off";
    EXPECT_LT(std::hypot(partnerNow.x - playerNow.x, partnerNow.z - playerNow.z),
              player::FollowerPartner::kLeftBehind)
        << "partner " << type << " was left behind";
    // It followed: a partner left at its pose would be some 85 units off.
    EXPECT_GT(std::hypot(partnerNow.x - poseAt.x, partnerNow.z - poseAt.z), 20.0f)
        << "partner " << type << " stayed at its pose";

    // On the presented frame, where the partner stands, its own look shows.
    const d3d8::Frame shown = screenpixels::PresentedFrame();
    if (const char* dir = std::getenv("POMEL_SCREENPIXELS_DIR"))
        d3d8::writePng(shown, std::string(dir) + "/partner" + std::to_string(type) + ".png");
    figurepixels::ExpectPartnerShows(framework_->mainCamera, type, partnerNow, shown);

    stagetest::expectNothingAskedForIsMissing(debugText());
}

INSTANTIATE_TEST_SUITE_P(DataSet, FollowerTakenAlong, ::testing::ValuesIn(kPartnerUnlockOrder),
                         partnerName);

} // namespace
}  // namespace followerpartners_test
