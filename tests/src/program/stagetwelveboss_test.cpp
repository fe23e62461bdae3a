// Stage 12 of the data set, entered as the stage select enters it: the
// saucer's charge in the running stage, where the arena wall it bounces off
// is the data set's wall model and the player it shoves is the real one;
// and the fight won on the keyboard alone, with the arena's baseballs
// thrown off the wall and the saucer's dashes run into it.
#include "src/bosses/UfoBoss.h"
#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "src/player/mainchar.h"
#include "src/objects/AmmoManager.h"
#include "src/common/objectservices.h"
#include "src/objects/InteractiveObjectManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/support/defaultkeys.h"
#include "tests/src/program/bossstagesupport.h"
#include "tools/databuilder/stagetwelve.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace stagetwelveboss_test {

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

// How far out a thrown ball's centre gets: the wall less the ball's radius.
constexpr RwReal kWallFace = databuilder::stageTwelveWallHalf - 5.58f;

// Where a ball thrown from p along d meets the arena wall, and the wall's
// inward normal there.
RwV3d wallPoint(const RwV3d& p, const RwV3d& d, RwV3d& n)
{
    RwReal t = 1e9f;
    if (std::fabs(d.x) > 1e-4f)
    {
        const RwReal tx = (std::copysign(kWallFace, d.x) - p.x) / d.x;
        if (tx < t)
        {
            t = tx;
            n = {-std::copysign(1.0f, d.x), 0, 0};
        }
    }
    if (std::fabs(d.z) > 1e-4f)
    {
        const RwReal tz = (std::copysign(kWallFace, d.z) - p.z) / d.z;
        if (tz < t)
        {
            t = tz;
            n = {0, 0, -std::copysign(1.0f, d.z)};
        }
    }
    return {p.x + d.x * t, p.y, p.z + d.z * t};
}

// Ground distance from q to the segment a-b.
RwReal fromSegment(const RwV3d& q, const RwV3d& a, const RwV3d& b)
{
    const RwReal ex = b.x - a.x, ez = b.z - a.z;
    const RwReal l2 = ex * ex + ez * ez;
    RwReal t = l2 > 0 ? ((q.x - a.x) * ex + (q.z - a.z) * ez) / l2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(q.x - a.x - t * ex, q.z - a.z - t * ez);
}

// Stage 12 played from the keyboard alone, to the saucer's defeat. The
// player keeps to a round 60 inside the wall, going the other way when the
// saucer stands ahead or the walk gets nowhere, keeps out of the glove's
// reach, and steps out of the line of a dash or a charge to one side:
// a dash aimed at a player standing that near the wall runs on into the
// wall, which costs the saucer a life. The player picks up the baseballs
// lying in the arena and, while the saucer stands still, throws one at the
// wall along one of the arrows' ways from which it bounces back toward
// the saucer: the ball comes back glowing and hits it. The test reads
// positions and states and writes nothing.
// A suite of its own: the run is long, and CTest runs each suite apart.
class SaucerKeys : public SaucerStage
{
};

TEST_F(SaucerKeys, BeatenByThePlayersKeysAlone)
{
    ASSERT_NO_FATAL_FAILURE(enterTheArena());
    auto* hero = dynamic_cast<player::MainChar*>(player_);
    ASSERT_NE(hero, nullptr);
    RwCamera* camera = framework_->mainCamera;
    dinput8::ScriptedInput& keys = *input_;
    const int actionKey = testkeys::defaultKey(kMapTriangle);
    const auto way = [&](int forward, int side)
    { return stagetest::arrowWay(camera, forward, side); };
    const auto hold = [&](int forward, int side) { stagetest::holdArrows(keys, forward, side); };
    // Whether a throw from p along d comes back off the wall at the saucer:
    // the ball passes the saucer by on its way out, is not sent at it by the
    // player's aim, and bounces within 50 degrees of the way to it (the
    // returning ball turns up to 60 toward it) past the player.
    const auto goodThrow = [&](const RwV3d& p, const RwV3d& d)
    {
        const RwV3d b = saucer();
        RwV3d n{};
        const RwV3d w = wallPoint(p, d, n);
        const RwReal bl = flat(b, p);
        const RwReal wb = flat(b, w);
        if (fromSegment(b, p, w) < 45 || wb < 60 || fromSegment(p, w, b) < 30) return false;
        if (bl > 50 && ((b.x - p.x) * d.x + (b.z - p.z) * d.z) / bl > 0.85f) return false;
        const RwReal dn = d.x * n.x + d.z * n.z;
        const RwV3d r{d.x - 2 * dn * n.x, 0, d.z - 2 * dn * n.z};
        return ((b.x - w.x) * r.x + (b.z - w.z) * r.z) / wb >= std::cos(50 / 57.29578f);
    };
    // The next point on the round: a square 60 inside the wall.
    RwReal spin = 1;
    const auto roundPoint = [&](const RwV3d& me)
    {
        const RwReal ring = databuilder::stageTwelveWallHalf - 60;
        const RwReal a = std::atan2(me.z, me.x) + spin * 0.5f;
        const RwReal m = std::max(std::fabs(std::cos(a)), std::fabs(std::sin(a)));
        return RwV3d{std::cos(a) / m * ring, 0, std::sin(a) / m * ring};
    };
    // Shots of a type in flight, by serial.
    const auto shots = [](RwInt32 type)
    {
        std::vector<RwInt32> serials;
        if (auto* ammo = dynamic_cast<StageAmmoManager*>(GetAmmoManager()))
            for (RwInt32 i = 0; i < StageAmmoManager::SlotCount; ++i)
                if (Ammo* a = ammo->GetSlot(i); a != nullptr && a->GetObjectType() == type)
                    serials.push_back(a->GetSerial());
        return serials;
    };
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();

    const RwInt32 lifeAtTheFight = boss_->GetLife();
    int frame = 0, actionHeld = 0, aimForward = 0, aimSide = 0, aimFrames = 0, turnedAgo = 0;
    int throws = 0, ballHits = 0, crashes = 0, returning = 0, otherLosses = 0;
    // The side a dodge goes to (0: no dodge), and the frames the player has
    // walked without getting anywhere.
    int dodge = 0, stuck = 0;
    // The glove's punches: the frames between two of one volley.
    std::set<RwInt32> punches;
    int lastPunch = -100, closestPunches = 1000;
    for (; frame < 60 * 120 && boss_->GetLife() > 0 && bosses::PlayerHealth() > 0; ++frame)
    {
        const RwV3d me = this->me();
        const RwV3d b = saucer();
        const RwInt32 s = ufo_->GetState();
        const RwInt32 state = player_->GetStateNumber();
        if (actionHeld > 0 && --actionHeld == 0) keys.setKey(actionKey, false);
        RwInt32 count = 0;
        ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(223, &count);
        ::InteractiveObject* carried = nullptr;
        ::InteractiveObject* nearest = nullptr;
        for (RwInt32 i = 0; i < count; ++i)
        {
            if (live[i]->GetState() == 2) carried = live[i];
            if (live[i]->GetState() != 0) continue;
            const RwV3d at = *live[i]->GetPosition();
            if (std::fabs(at.x) > kWallFace - 4 || std::fabs(at.z) > kWallFace - 4) continue;
            if (nearest == nullptr || flat(at, me) < flat(*nearest->GetPosition(), me))
                nearest = live[i];
        }
        // The round turns back before the saucer.
        if (flat(roundPoint(me), b) < 110 && flat(b, me) < 200 && turnedAgo > 60)
        {
            spin = -spin;
            turnedAgo = 0;
        }
        ++turnedAgo;
        // Where the player stands from the saucer's dash or charge line.
        const RwV3d at = ufo_->World()->at;
        const RwReal ahead = (me.x - b.x) * at.x + (me.z - b.z) * at.z;
        const RwReal across = (me.x - b.x) * at.z - (me.z - b.z) * at.x;
        const bool inTheLine = (s == 12 || s == 20) && ahead > -20 && std::fabs(across) < 60;
        if (!inTheLine) dodge = 0;
        // Walking on the spot (into the saucer or a corner) for a quarter of
        // a second: the round goes the other way.
        if (stuck > 15 && !inTheLine)
        {
            spin = -spin;
            turnedAgo = 0;
            stuck = 0;
        }
        if (inTheLine)
        {
            // Out of its way, to the side with room; the side is kept until
            // the player is out of the line, as a person steps one way and
            // does not dither on the line.
            RwV3d side{at.z, 0, -at.x};
            if (dodge == 0)
            {
                dodge = across < 0 ? -1 : 1;
                const RwV3d to{me.x + dodge * side.x * 60, 0, me.z + dodge * side.z * 60};
                if (std::fabs(to.x) > kWallFace - 30 || std::fabs(to.z) > kWallFace - 30)
                    dodge = -dodge;
            }
            const RwV3d to{me.x + dodge * side.x * 60, 0, me.z + dodge * side.z * 60};
            stagetest::steerArrowsToward(keys, camera, me, to.x, to.z);
            aimFrames = 0;
        }
        else if (flat(b, me) < 70 && (s == 0 || (s >= 3 && s <= 11)))
        {
            // Out of the glove's reach: straight away from the saucer, along
            // the wall when the wall is in the way.
            const RwReal away = std::max(flat(b, me), 1.0f);
            RwV3d to{me.x + (me.x - b.x) / away * 60, 0, me.z + (me.z - b.z) / away * 60};
            to.x = std::clamp(to.x, -(kWallFace - 30), kWallFace - 30);
            to.z = std::clamp(to.z, -(kWallFace - 30), kWallFace - 30);
            stagetest::steerArrowsToward(keys, camera, me, to.x, to.z);
            aimFrames = 0;
        }
        else if (carried != nullptr && (state == 17 || state == 18))
        {
            // The saucer stands (idle, punching, dizzy, or done with a run)
            // and takes hits.
            const bool still = s == 0 || s == 3 || s == 4 || s == 5 || s == 13 || s == 14 ||
                               s == 15 || s == 16 || s == 17 || s == 21 || s == 24 || s == 25;
            if (aimFrames > 0)
            {
                // Along the way until the player faces it, then the throw.
                hold(aimForward, aimSide);
                const RwMatrix* m = RwFrameGetWorldMatrix(hero->frame);
                const RwReal fl = std::hypot(m->at.x, m->at.z);
                const RwV3d facing{m->at.x / fl, 0, m->at.z / fl};
                const RwV3d d = way(aimForward, aimSide);
                if (facing.x * d.x + facing.z * d.z > 0.97f && goodThrow(me, facing) && still &&
                    actionHeld == 0)
                {
                    stagetest::releaseArrows(keys);
                    keys.setKey(actionKey, true);
                    actionHeld = 2;
                    aimFrames = 0;
                    ++throws;
                }
                else if (--aimFrames == 0 || !goodThrow(me, d))
                    aimFrames = 0;
            }
            else if (actionHeld == 0)
            {
                bool found = false;
                for (int forward = -1; forward <= 1 && !found; ++forward)
                    for (int side = -1; side <= 1 && !found; ++side)
                        if ((forward != 0 || side != 0) && goodThrow(me, way(forward, side)))
                        {
                            found = true;
                            aimForward = forward;
                            aimSide = side;
                        }
                if (found && still)
                {
                    aimFrames = 40;
                    hold(aimForward, aimSide);
                }
                else
                {
                    const RwV3d q = roundPoint(me);
                    stagetest::steerArrowsToward(keys, camera, me, q.x, q.z);
                }
            }
        }
        else if (carried == nullptr && nearest != nullptr && flat(*nearest->GetPosition(), b) > 80)
        {
            // Up to the ball, and the action key lifts it.
            aimFrames = 0;
            const RwV3d ball = *nearest->GetPosition();
            stagetest::steerArrowsToward(keys, camera, me, ball.x, ball.z);
            if (flat(ball, me) < 17 && actionHeld == 0 &&
                (state == 0 || state == 4 || state == 5 || state == 100 || state == 104))
            {
                keys.setKey(actionKey, true);
                actionHeld = 2;
            }
        }
        else
        {
            aimFrames = 0;
            const RwV3d q = roundPoint(me);
            stagetest::steerArrowsToward(keys, camera, me, q.x, q.z);
        }

        const RwInt32 lifeBefore = boss_->GetLife();
        padFrames(1);
        const RwInt32 walked = player_->GetStateNumber();
        stuck = (walked == 5 || walked == 18) && flat(me, this->me()) < 0.05f ? stuck + 1 : 0;
        for (RwInt32 serial : shots(635))
            if (punches.insert(serial).second)
            {
                if (frame - lastPunch < 30)
                    closestPunches = std::min(closestPunches, frame - lastPunch);
                lastPunch = frame;
            }
        returning = std::max(returning, static_cast<int>(shots(637).size()));
        if (boss_->GetLife() < lifeBefore)
        {
            if (ufo_->GetState() == 2)
                ++ballHits;
            else if (ufo_->GetState() == 16)
                ++crashes;
            else
                ++otherLosses;
        }
    }
    stagetest::releaseArrows(keys);
    keys.setKey(actionKey, false);
    ASSERT_LE(boss_->GetLife(), 0)
        << "life " << boss_->GetLife() << " after " << frame << " frames, health "
        << bosses::PlayerHealth() << ", " << throws << " throws, " << ballHits << " ball hits, "
        << crashes << " crashes\n"
        << debugText();
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the saucer";
    // Lives went to the returning balls and to dashes into the wall.
    EXPECT_GE(ballHits, 1);
    EXPECT_GE(crashes, 1);
    EXPECT_EQ(otherLosses, 0);
    EXPECT_EQ(ballHits + crashes, lifeAtTheFight);
    EXPECT_GE(throws, ballHits);
    EXPECT_GE(returning, 1) << "no ball came back off the wall";
    // The glove punched its volleys one clip apart, not frame after frame.
    EXPECT_GE(punches.size(), 3u);
    EXPECT_GE(closestPunches, 10) << "punches of a volley came " << closestPunches
                                  << " frames apart";
    ::testing::Test::RecordProperty("frames_to_defeat", frame);
    ::testing::Test::RecordProperty("throws", throws);
    frames();
    EXPECT_EQ(hud_->GetBossAppleCount(), 0);
    expectBeatenBossStandsToTheRanking(boss_);
    stagetest::expectNothingAskedForIsMissing(debugText());
}

} // namespace
}  // namespace stagetwelveboss_test
