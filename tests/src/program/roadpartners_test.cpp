// The partners met along the first character's road in stage 14, entered as
// the stage select enters it and played on the keys alone. The description's
// NPC lines read ch02's body, its clips and its pan, then the duo's bodies
// and clips, from the pack as the golden trace has them; the start event
// places ch02 at the player's right and stops it there, so that it shows on
// the presented frame in its own colours with the pan at its hand and keeps
// up as the player walks off, and stands the duo aside of the way, ch16 and
// ch17 side by side, each in its own colours. Turned toward the enemy aside
// of the way, the player brings it into ch02's sight: ch02 runs at it and
// swings the pan at it, and the blow costs it hit points. Come up to the
// duo, the player starts their scene: they cheer, gather and rise together,
// and come down again; then ch16 alone and ch17 alone, standing behind
// them, cheer in turn.
#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "platform/dinput8/dinput8script.h"
#include "src/common/enemyservices.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/framework.h"
#include "src/player/FollowerClasses.h"
#include "src/player/PartnerDuo.h"
#include "src/stage/StageWorld.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/figurepixels.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/roadpartners.h"
#include "tools/databuilder/stageordinary.h"

#include <algorithm>
#include <cmath>

namespace
{
using stagetest::debugText;
using testkeys::kDownKey;
using testkeys::kLeftKey;
using testkeys::kRightKey;
using testkeys::kUpKey;

class RoadPartnersMet : public stagetest::TracedStageProgram
{
protected:
    void releaseArrows()
    {
        for (int key : {kUpKey, kDownKey, kLeftKey, kRightKey})
            input_.setKey(key, false);
    }

    // Where a world point shows on the frame; false behind the camera.
    bool onScreen(const RwV3d& p, const d3d8::Frame& frame, int& x, int& y)
    {
        return figurepixels::OnScreen(framework_->mainCamera, p, frame, x, y);
    }

    // The pixels, in the box a figure standing at `feet` covers, that have
    // the colour's hue at any brightness the lighting gives it.
    int pixelsOfHue(const RwV3d& feet, RwColorRGBA want, const d3d8::Frame& frame)
    {
        return figurepixels::PixelsOfHue(framework_->mainCamera, feet,
                                         1.3f * databuilder::actorHeight, want, frame);
    }

    // The topmost row, in the columns a figure standing at `feet` covers,
    // with a pixel of either colour's hue; the frame's height for none.
    int topOfHues(const RwV3d& feet, RwColorRGBA a, RwColorRGBA b, const d3d8::Frame& frame)
    {
        const RwV3d head{feet.x, feet.y + databuilder::actorHeight, feet.z};
        int fx = 0, fy = 0, hx = 0, hy = 0;
        int top = static_cast<int>(frame.height);
        if (!onScreen(feet, frame, fx, fy) || !onScreen(head, frame, hx, hy)) return top;
        const int h = std::max(8, fy - hy);
        screenpixels::forEachPixel(
            frame, screenpixels::Rect{fx - h / 2, 0, h, fy},
            [&](UINT x, UINT y)
            {
                const std::uint32_t p = frame.at(x, y);
                if (static_cast<int>(y) < top &&
                    (figurepixels::HasHue(p, a) || figurepixels::HasHue(p, b)))
                    top = static_cast<int>(y);
            });
        return top;
    }

    dinput8::ScriptedInput input_;
};

TEST_F(RoadPartnersMet, Ch02AndTheDuoShowInTheirColoursAndCh02KeepsUpSwingsItsPanAndTheDuoPlays)
{
    const databuilder::OrdinaryStage* row =
        databuilder::FindOrdinaryStage(databuilder::panFollowerStage);
    ASSERT_NE(row, nullptr);
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::panFollowerStage));
    expectGoldenTrace("stage14_pack_trace.txt");
    StageWorld* world = GetStageWorld();
    ASSERT_NE(world, nullptr);

    auto* ch02 =
        dynamic_cast<player::PanFollower*>(world->FindPartner(databuilder::panFollowerType));
    ASSERT_NE(ch02, nullptr) << "no ch02 in the stage\n" << debugText();
    ASSERT_NE(ch02->clump, nullptr);
    ASSERT_NE(ch02->model, nullptr);
    EXPECT_GE(ch02->model->GetClipCount(), 29) << "\"ch02npc.anc\" reaches motion 28";
    EXPECT_NE(ch02->handFrame, nullptr);
    ASSERT_NE(ch02->pan, nullptr);
    EXPECT_NE(ch02->strikeFrame, nullptr) << "the pan's striking point";
    EXPECT_NE(ch02->panAnimation, nullptr) << "the pan's clip table";

    // Hidden until the start event shows it at its pose.
    UIManager* ui = GetUIManager();
    step();
    for (int frame = 0; frame < 60 * 12 && ui->GetCurrentScreenId() == UIScreenId::StageTitle;
         ++frame)
        step();
    ASSERT_NE(ui->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_NE(ch02->commandState, player::CommandHidden);
    const RwV3d poseAt = ch02->RootPosition();
    EXPECT_NEAR(poseAt.x, databuilder::panFollowerAt.x, 0.5f);
    EXPECT_NEAR(poseAt.z, databuilder::panFollowerAt.z, 0.5f);

    // On the presented frame ch02 wears its own colours where it stands, and
    // the player's blue is not what shows there.
    const databuilder::FigureLook look = databuilder::CastLook(2);
    const databuilder::FigureLook playerLook = databuilder::CastLook(1);
    const d3d8::Frame met = screenpixels::PresentedFrame();
    const int own = pixelsOfHue(poseAt, look.body, met);
    EXPECT_GT(own, 40) << "ch02's body does not show at its pose";
    EXPECT_GT(own, 4 * pixelsOfHue(poseAt, playerLook.body, met));
    EXPECT_LT(pixelsOfHue(playerAt(), look.body, met), own / 4)
        << "the player shows ch02's colours";

    // The duo stands aside of the way, facing the start: ch16 and ch17 26
    // apart about the reference, each in its own colours.
    auto* duo = dynamic_cast<player::PartnerDuo*>(world->FindPartner(databuilder::duoType));
    ASSERT_NE(duo, nullptr) << "no duo in the stage\n" << debugText();
    ASSERT_NE(duo->clump, nullptr);
    ASSERT_NE(duo->secondFrame, nullptr);
    EXPECT_NE(duo->commandState, player::CommandHidden);
    EXPECT_NEAR(duo->GetMatrix()->pos.x, databuilder::duoAt.x, 0.5f);
    EXPECT_NEAR(duo->GetMatrix()->pos.z, databuilder::duoAt.z, 0.5f);
    const RwV3d ch16At = RwFrameGetWorldMatrix(RwClumpGetFrame(duo->clump))->pos;
    const RwV3d ch17At = RwFrameGetWorldMatrix(duo->secondFrame)->pos;
    EXPECT_NEAR(std::hypot(ch16At.x - ch17At.x, ch16At.z - ch17At.z), 26.0f, 0.5f);
    const RwColorRGBA ch16 = databuilder::CastLook(16).body;
    const RwColorRGBA ch17 = databuilder::CastLook(17).body;
    const int ch16Own = pixelsOfHue(ch16At, ch16, met);
    const int ch17Own = pixelsOfHue(ch17At, ch17, met);
    EXPECT_GT(ch16Own, 40) << "ch16 does not show";
    EXPECT_GT(ch17Own, 40) << "ch17 does not show";
    EXPECT_GT(ch16Own, 4 * pixelsOfHue(ch16At, ch17, met)) << "ch16 wears ch17's colours";
    EXPECT_GT(ch17Own, 4 * pixelsOfHue(ch17At, ch16, met)) << "ch17 wears ch16's colours";

    // Two seconds' walk toward the coin, then a second to catch up.
    const RwV3d startAt = playerAt();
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
    const RwV3d ch02Now = ch02->RootPosition();
    ASSERT_GT(std::hypot(playerNow.x - startAt.x, playerNow.z - startAt.z), 50.0f)
        << "the player did not walk off";
    EXPECT_LT(std::hypot(ch02Now.x - playerNow.x, ch02Now.z - playerNow.z),
              player::FollowerPartner::kLeftBehind)
        << "ch02 was left behind";
    EXPECT_GT(std::hypot(ch02Now.x - poseAt.x, ch02Now.z - poseAt.z), 20.0f)
        << "ch02 stayed at its pose";
    // The pan went with the hand.
    const RwV3d panAt = RwFrameGetWorldMatrix(ch02->panFrame)->pos;
    const RwV3d handAt = RwFrameGetWorldMatrix(ch02->handFrame)->pos;
    EXPECT_LT(std::hypot(panAt.x - handAt.x, panAt.z - handAt.z), 0.5f);

    // Come up to the duo, the player starts their scene: they cheer, gather
    // and rise together, come down walking and stand side by side again
    // where they stood.
    for (int frame = 0; frame < 60 * 3 && duo->commandState == player::CommandIdle; ++frame)
    {
        stagetest::steerArrowsToward(input_, framework_->mainCamera, playerAt(),
                                     databuilder::duoAt.x, databuilder::duoAt.z);
        step();
    }
    releaseArrows();
    ASSERT_NE(duo->commandState, player::CommandIdle) << "the duo's scene did not start";
    const RwV3d ground = duo->GetMatrix()->pos;
    const int topBefore = topOfHues(ground, ch16, ch17, screenpixels::PresentedFrame());
    bool cheered = false, gathered = false;
    d3d8::Frame risen;
    RwReal height = 0;
    for (int frame = 0; frame < 60 * 5 && risen.pixels.empty(); ++frame)
    {
        step();
        const RwInt32 clip = duo->model->GetClip();
        cheered = cheered || clip == 12;
        gathered = gathered || clip == 14;
        if (duo->commandState == player::CommandWalk)
        {
            risen = screenpixels::PresentedFrame();
            height = duo->GetMatrix()->pos.y - ground.y;
        }
    }
    EXPECT_TRUE(cheered) << "the duo did not cheer";
    EXPECT_TRUE(gathered) << "the duo did not gather";
    ASSERT_FALSE(risen.pixels.empty()) << "the duo did not come down\n" << debugText();
    EXPECT_GT(height, 15.0f) << "the duo did not rise";
    // On the presented frame their heads stand higher by at least half
    // of what the rise spans there.
    int gx = 0, gy = 0, rx = 0, ry = 0;
    ASSERT_TRUE(onScreen(ground, risen, gx, gy));
    ASSERT_TRUE(onScreen({ground.x, ground.y + height, ground.z}, risen, rx, ry));
    EXPECT_LT(topOfHues(ground, ch16, ch17, risen), topBefore - (gy - ry) / 2)
        << "the rise does not show";
    for (int frame = 0; frame < 60 * 2 && (duo->duoMotion != 0 || duo->commandState != 0); ++frame)
        step();
    EXPECT_EQ(duo->duoMotion, 0);
    EXPECT_NEAR(duo->GetMatrix()->pos.x, databuilder::duoAt.x, 0.5f);
    EXPECT_NEAR(duo->GetMatrix()->pos.y, databuilder::duoAt.y, 0.5f);
    const RwV3d ch16Back = RwFrameGetWorldMatrix(RwClumpGetFrame(duo->clump))->pos;
    const RwV3d ch17Back = RwFrameGetWorldMatrix(duo->secondFrame)->pos;
    EXPECT_NEAR(std::hypot(ch16Back.x - ch17Back.x, ch16Back.z - ch17Back.z), 26.0f, 0.5f);

    // Behind them ch16 alone and ch17 alone, each 13 to its side of their
    // reference, cheer in turn, each seen in its own colours.
    auto* alone16 = dynamic_cast<player::PartnerDuo*>(world->FindPartner(116));
    auto* alone17 = dynamic_cast<player::PartnerDuo*>(world->FindPartner(117));
    ASSERT_NE(alone16, nullptr);
    ASSERT_NE(alone17, nullptr);
    const RwV3d single16 = RwFrameGetWorldMatrix(RwClumpGetFrame(alone16->clump))->pos;
    const RwV3d single17 = RwFrameGetWorldMatrix(RwClumpGetFrame(alone17->clump))->pos;
    EXPECT_NEAR(std::hypot(single16.x - single17.x, single16.z - single17.z), 26.0f, 0.5f);
    for (player::PartnerDuo* single : {alone16, alone17})
    {
        const RwColorRGBA own = single == alone16 ? ch16 : ch17;
        const RwV3d at = single == alone16 ? single16 : single17;
        bool cheered = false;
        for (int frame = 0; frame < 60 * 2 && !cheered; ++frame)
        {
            step();
            cheered = single->model->GetClip() == 12;
        }
        EXPECT_TRUE(cheered) << single->GetObjectType() << " did not cheer";
        const d3d8::Frame seen = screenpixels::PresentedFrame();
        EXPECT_GT(pixelsOfHue(at, own, seen), 40) << single->GetObjectType() << " does not show";
    }

    // Turned toward the enemy aside of the way, the player brings it into
    // ch02's sight: ch02 runs at it, swings the pan and strikes it.
    for (int frame = 0; frame < 60 * 7 && ch02->target == nullptr; ++frame)
    {
        const RwV3d at = playerAt();
        if (std::hypot(at.x - databuilder::panTargetAt.x, at.z - databuilder::panTargetAt.z) > 60)
            stagetest::steerArrowsToward(input_, framework_->mainCamera, at,
                                         databuilder::panTargetAt.x, databuilder::panTargetAt.z);
        else
            releaseArrows();
        step();
    }
    releaseArrows();
    auto* enemy = dynamic_cast<SmallEnemy*>(ch02->target);
    ASSERT_NE(enemy, nullptr) << "ch02 found no enemy; the player stands at " << playerAt().x
                              << ", " << playerAt().z << "\n"
                              << debugText();
    auto* struckEnemy = dynamic_cast<SmallEnemyObject*>(enemy);
    ASSERT_NE(struckEnemy, nullptr);
    const RwInt32 hpBefore = struckEnemy->Props().Int(EnemyWord::HP);
    bool chased = false;
    bool swinging = false;
    d3d8::Frame struck;
    RwV3d strikeAt{};
    for (int frame = 0; frame < 60 * 4 && struck.pixels.empty(); ++frame)
    {
        step();
        const RwInt32 clip = ch02->model->GetClip();
        chased = chased || clip == 5;
        swinging = swinging || (clip == 13 && ch02->panAnimation->GetClip() == 1);
        if (clip == 15)
        {
            struck = screenpixels::PresentedFrame();
            strikeAt = RwFrameGetWorldMatrix(ch02->strikeFrame)->pos;
        }
    }
    EXPECT_TRUE(chased) << "ch02 did not run at the enemy";
    EXPECT_TRUE(swinging) << "the pan did not swing";
    ASSERT_FALSE(struck.pixels.empty()) << "ch02 never struck\n" << debugText();
    // The pan's striking point reaches the enemy, and the pan's band shows
    // about it on the presented frame.
    const RwV3d* enemyAt = enemy->GetPosition();
    ASSERT_NE(enemyAt, nullptr);
    EXPECT_LT(std::hypot(strikeAt.x - enemyAt->x, strikeAt.z - enemyAt->z), 14.0f);
    int sx = 0, sy = 0;
    ASSERT_TRUE(onScreen(strikeAt, struck, sx, sy));
    const int band = figurepixels::PixelsOfHueIn(screenpixels::Rect{sx - 24, sy - 24, 48, 48},
                                                 RwColorRGBA{80, 220, 230, 255}, struck);
    EXPECT_GT(band, 20) << "the pan does not show where it strikes";
    // The blow costs the enemy hit points.
    for (int frame = 0; frame < 60 && struckEnemy->Props().Int(EnemyWord::HP) == hpBefore; ++frame)
        step();
    EXPECT_LT(struckEnemy->Props().Int(EnemyWord::HP), hpBefore) << "the pan's blow cost nothing";

    stagetest::expectNothingAskedForIsMissing(debugText());
}

} // namespace
