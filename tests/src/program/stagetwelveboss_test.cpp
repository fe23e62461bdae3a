// Stage 12 of the data set, entered as the stage select enters it: the
// saucer's charge in the running stage, where the arena wall it bounces off
// is the data set's wall model and the player it shoves is the real one.
#include "src/bosses/UfoBoss.h"
#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "tests/src/program/bossstagesupport.h"
#include "tools/databuilder/stagetwelve.h"

#include <algorithm>
#include <cmath>

namespace
{
using bosses::Ufo;
using bosses::UfoBoss;
using bossstagetest::BossStage;
using stagetest::debugText;

RwReal flat(const RwV3d& a, const RwV3d& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

class SaucerStage : public BossStage
{
protected:
    void enterTheArena()
    {
        enterStage(databuilder::stageTwelve, "stage12_pack_trace.txt", true);
        if (HasFatalFailure()) return;
        boss_ = dynamic_cast<UfoBoss*>(GetStageWorld()->GetBoss());
        ASSERT_NE(boss_, nullptr) << debugText();
        ufo_ = boss_->GetUfo();
    }

    RwV3d me() const { return *player_->GetPosition(); }
    RwV3d saucer() const { return *boss_->GetPosition(); }

    UfoBoss* boss_ = nullptr;
    Ufo* ufo_ = nullptr;
};

// The saucer's first charge, under the stage's title card, which holds the
// player where it stands: the saucer crashed into the wall at the end of
// its first dash, and from the wall it charges. Each blocked move by the
// wall turns it back into the arena (straight back when it meets the wall
// head-on); its run into the player shoves the player away, at the cost of
// one health point, and pushing on against the player counts as blocked
// moves too; more than five blocked moves end the charge.
TEST_F(SaucerStage, TheChargeBouncesOffTheWallAndShovesThePlayer)
{
    ASSERT_NO_FATAL_FAILURE(enterTheArena());
    const RwReal wall = databuilder::stageTwelveWallHalf;
    int frame = 0;
    for (; frame < 60 * 15 && ufo_->GetState() != 20; ++frame)
        padFrames(1);
    ASSERT_EQ(ufo_->GetState(), 20) << debugText();
    EXPECT_EQ(ufo_->GetBounces(), 0);
    const RwInt32 health = bosses::PlayerHealth();
    const RwInt32 life = boss_->GetLife();
    int wallBounces = 0, headOn = 0, blocked = 0, shoves = 0;
    RwV3d shovedAt{0, 0, 0}, shovedAlong{0, 0, 0};
    RwReal shovedBy = 0; // how far the player went along the charge after the shove
    RwV3d at = ufo_->World()->at;
    RwInt32 bounces = 0;
    for (; frame < 60 * 30 && ufo_->GetState() == 20; ++frame)
    {
        const RwInt32 playerState = player_->GetStateNumber();
        padFrames(1);
        const RwV3d c = saucer();
        const RwReal out = std::max(std::fabs(c.x), std::fabs(c.z));
        EXPECT_LT(out, wall) << "frame " << frame;
        const RwV3d now = ufo_->World()->at;
        if (ufo_->GetBounces() > bounces)
        {
            if (std::fabs(now.x - at.x) + std::fabs(now.z - at.z) > 1e-3f)
            {
                // Turned by the wall it stands against (its outward normal).
                ++wallBounces;
                const bool alongX = std::fabs(c.x) > std::fabs(c.z);
                const RwV3d n{alongX ? std::copysign(1.0f, c.x) : 0.0f, 0,
                              alongX ? 0.0f : std::copysign(1.0f, c.z)};
                EXPECT_GT(out, wall - 60) << "turned away from the wall";
                EXPECT_GT(at.x * n.x + at.z * n.z, 0.0f) << "it was not heading for the wall";
                EXPECT_LT(now.x * n.x + now.z * n.z, 0.0f) << "it did not turn back in";
                if (at.x * n.x + at.z * n.z > 0.99f)
                {
                    ++headOn;
                    EXPECT_NEAR(now.x, -at.x, 1e-3f);
                    EXPECT_NEAR(now.z, -at.z, 1e-3f);
                }
            }
            else
            {
                // Held up by the player, which it keeps pushing.
                ++blocked;
                EXPECT_LT(flat(me(), c), 45.0f) << "blocked by nothing near";
            }
        }
        bounces = ufo_->GetBounces();
        at = now;
        const RwInt32 knocked = player_->GetStateNumber();
        if ((knocked == 51 || knocked == 55) && knocked != playerState)
        {
            ++shoves;
            shovedAt = me();
            shovedAlong = now;
            EXPECT_LT(flat(shovedAt, c), 45.0f);
        }
        if (shoves > 0)
            shovedBy = std::max(shovedBy, (me().x - shovedAt.x) * shovedAlong.x +
                                              (me().z - shovedAt.z) * shovedAlong.z);
    }
    EXPECT_EQ(ufo_->GetState(), 21) << "after " << frame << " frames";
    EXPECT_GT(ufo_->GetBounces(), 5);
    EXPECT_GE(wallBounces, 1);
    EXPECT_GE(headOn, 1);
    EXPECT_EQ(wallBounces + blocked, ufo_->GetBounces());
    EXPECT_EQ(shoves, 1) << "the charge never reached the player";
    EXPECT_GT(shovedBy, 30.0f) << "the player was not shoved along the charge";
    EXPECT_EQ(bosses::PlayerHealth(), health - 1);
    EXPECT_EQ(boss_->GetLife(), life) << "the charge costs the saucer nothing";
    // The saucer goes back to its idle clip.
    for (int n = 0; n < 60 && ufo_->GetState() == 21; ++n)
        padFrames(1);
    EXPECT_EQ(ufo_->GetState(), 0);
}

} // namespace
