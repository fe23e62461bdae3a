// Stage 15 of the data set played headless from the game flow, as the
// stage select enters it: the load reads the stage's pack stream as its
// golden trace says; the ship stands on its point with the six power units
// about it and the laser sweeping; once a beam has found the player a
// helper brings the units down one every quarter of a second, as the
// player's projectiles would; the boss stops, and the stage's watch on the
// second phase starts it again; then bombs reach the ship in pairs, each
// costing a life only outside the second of protection the last one left;
// the defeat runs the stage's script to the stage-clear
// screen, which hands over to the ranking.
#include "src/bosses/BossSupport.h"
#include "src/bosses/Stage15Boss.h"
#include "src/common/bossservices.h"
#include "src/common/enemyproperties.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/framework/GameStates.h"
#include "src/framework/VPKlib.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/bossstagesupport.h"
#include "tests/src/program/figurepixels.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/stagefifteen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>

namespace
{
using bosses::BossShip;
using bosses::Stage15Boss;
using bossstagetest::BossStage;
using stagetest::debugText;


class ShipStage : public stagetest::TracedStageProgram
{
protected:
    // Frames until the condition holds, at most `limit`; true when it did.
    template <typename Condition> bool framesUntil(Condition holds, int limit)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (holds()) return true;
            watchFrames(1);
        }
        return holds();
    }

    // n frames, keeping the ship states they end in.
    void watchFrames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            frames();
            seen_.insert(boss_->GetShip()->GetState());
        }
    }

    Stage15Boss* boss_ = nullptr;
    std::set<RwInt32> seen_; // the ship states the frames saw
};

TEST_F(ShipStage, StageFifteenFromTheFlowDataThroughBothPhasesToTheStageClearScreen)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::stageFifteen));
    ASSERT_EQ(GetStageWorld()->GetStageNumber(), databuilder::stageFifteen);
    expectGoldenTrace("stage15_pack_trace.txt");

    boss_ = dynamic_cast<Stage15Boss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss_, nullptr) << debugText();
    MainChar* player = GetStageWorld()->GetPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->GetObjectType(), 101);
    auto* hud = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud));
    ASSERT_NE(hud, nullptr);
    BossShip* ship = boss_->GetShip();

    // The ship on point 0 and a unit on each of the other six, every model
    // read from the pack (the last three copied from the first).
    EXPECT_EQ(boss_->GetLife(), 7);
    EXPECT_FLOAT_EQ(boss_->GetPosition()->z, 0.0f);
    EXPECT_NE(ship->GetClump(), nullptr);
    for (int slot = 1; slot <= Stage15Boss::UnitCount; ++slot)
    {
        ASSERT_NE(boss_->GetUnit(slot), nullptr);
        EXPECT_NE(boss_->GetUnit(slot)->GetClump(), nullptr) << slot;
        EXPECT_NEAR(boss_->GetUnit(slot)->GetPosition()->x, boss_->GetPoint(slot).x, 1e-3f);
    }
    ASSERT_NE(boss_->GetLaser(), nullptr);

    // The start event started the fight and opened the stage's title card;
    // the laser turns and finds the player (beam B points at the start), and
    // the ship opens, fires back and shuts again (its clips are short).
    watchFrames(30);
    EXPECT_EQ(boss_->active, 1);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    ASSERT_TRUE(framesUntil(
        [&] { return seen_.count(BossShip::Closing) == 1 && ship->GetState() == BossShip::Closed; },
        60 * 8))
        << "the beams never found the player\n"
        << debugText();
    EXPECT_NE(ship->GetRingWrite(), 0);
    EXPECT_EQ(seen_.count(BossShip::ReturnFire), 1u);
    EXPECT_EQ(ship->GetRingRead(), ship->GetRingWrite());
    // The card gives way to the HUD with the boss's lives.
    ASSERT_TRUE(framesUntil(
        [&] { return GetUIManager()->GetCurrentScreenId() != UIScreenId::StageTitle; }, 60 * 10));
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), kNoScreen);
    EXPECT_EQ(GetUIManager()->IsHudShown(), 1);
    EXPECT_EQ(hud->GetBossAppleCount(), 7);

    // The units fall to the helper's hits, one every quarter of a second.
    for (int slot = 1; slot <= Stage15Boss::UnitCount; ++slot)
    {
        boss_->GetUnit(slot)->OnMessage(Message::Hit, 623, nullptr, 0);
        EXPECT_EQ(boss_->GetUnitsLeft(), Stage15Boss::UnitCount - slot);
        if (slot < Stage15Boss::UnitCount) frames(15);
    }
    // The sixth costs a life, takes the laser and stops the boss; the
    // stage's watch starts the second phase in its next update.
    EXPECT_EQ(boss_->GetLife(), 6);
    EXPECT_EQ(boss_->GetLaser(), nullptr);
    EXPECT_EQ(boss_->active, 0);
    EXPECT_EQ(boss_->finalPhase, 1);
    ASSERT_TRUE(framesUntil([&] { return boss_->active == 1; }, 5)) << debugText();
    EXPECT_EQ(hud->GetBossAppleCount(), 6);
    ASSERT_TRUE(framesUntil([&] { return ship->GetState() == BossShip::ShockRing; }, 60));

    // Bombs reach the ship two a quarter of a second apart, every second
    // and a half: the second of each pair only renews the protection.
    int delivered = 0, landed = 0, wrong = 0, frame = 0;
    for (; frame < 60 * 20 && boss_->GetLife() > 0; ++frame)
    {
        if (frame % 90 == 0 || frame % 90 == 15)
        {
            const RwInt32 before = boss_->GetLife();
            const bool open = boss_->GetHitTimer() == 0.0f && bosses::PlayerHealth() > 0;
            boss_->OnMessage(Message::PullArrived, 239, nullptr, 0);
            ++delivered;
            const RwInt32 lost = before - boss_->GetLife();
            landed += lost == 1 ? 1 : 0;
            wrong += lost != (open ? 1 : 0) ? 1 : 0;
        }
        watchFrames(1);
    }
    ASSERT_LE(boss_->GetLife(), 0) << "delivered " << delivered << "\n" << debugText();
    EXPECT_EQ(landed, 6);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(delivered, 2 * landed - 1) << "every second bomb meets the protection";
    // The second phase's cycle ran while the bombs came.
    EXPECT_EQ(seen_.count(BossShip::ShockRing), 1u);
    EXPECT_EQ(seen_.count(BossShip::Shots), 1u);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ::testing::Test::RecordProperty("frames_to_defeat", frame);

    // Beaten: the "rank clear" banner, then the stage-clear screen, which
    // hands over to the ranking; the boss stays in the stage until then.
    int bannerFrame = -1, clearFrame = -1, after = 0;
    for (; after < 60 * 10 && GetCurrentStateId() == StateId::Stage; ++after)
    {
        const RankClearBanner* banner = hud->GetRankClear();
        if (bannerFrame < 0 && banner != nullptr && banner->IsRunning() != 0) bannerFrame = after;
        if (clearFrame < 0 && GetUIManager()->GetCurrentScreenId() == UIScreenId::StageClear)
            clearFrame = after;
        if (clearFrame < 0)
        {
            EXPECT_EQ(GetStageWorld()->GetBoss(), boss_);
        }
        frames();
    }
    EXPECT_GE(bannerFrame, 0) << debugText();
    EXPECT_GE(clearFrame - bannerFrame, 60 * 3 - 2);
    EXPECT_GE(after - clearFrame, 60 * 2 - 2);
    EXPECT_EQ(GetCurrentStateId(), StateId::Ranking) << debugText();
    EXPECT_EQ(GetStageWorld(), nullptr);
    // Every effect and sound was in the data. The run has no sound: the
    // laser's hum is loaded but never plays, and that is not reported.
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 15 played from the keyboard alone. The first phase: the player
// stands on the line from the ship through a power unit, nearer the ship,
// until a beam finds it and the ship opens; then steps aside, and the
// ship's return shot, aimed at where the beam found the player, flies on
// into the unit. The second phase: the player runs to and fro round the
// ship on the side away from its loaders, jumping over each shock ring as
// it comes; the ship's reinforcements bring back the stage's tub bombs and
// its pull drags them into the ship, which is what beats it; the
// reinforcements also let the stage's small enemies out of the loaders,
// and the kind-13 ones, making for the player past the ship, are pulled up
// into it. The test reads positions, states and what the ship
// shows, and writes nothing.
TEST_F(BossStage, StageFifteenBeatenByThePlayersKeysAlone)
{
    enterStage(databuilder::stageFifteen, "stage15_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<Stage15Boss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    BossShip* ship = boss->GetShip();
    RwCamera* camera = framework_->mainCamera;
    dinput8::ScriptedInput& keys = *input_;
    const int jumpKey = testkeys::defaultKey(kMapCross);
    const RwV3d centre = *boss->GetPosition();
    const auto flat = [](const RwV3d& a, float x, float z) { return std::hypot(a.x - x, a.z - z); };

    // The first phase.
    int frame = 0;
    int slot = 1;
    bool aside = false;
    for (; frame < 60 * 120 && boss->GetUnitsLeft() > 0 && bosses::PlayerHealth() > 0; ++frame)
    {
        while (slot <= Stage15Boss::UnitCount && boss->GetUnit(slot) == nullptr)
        {
            ++slot;
            aside = false;
        }
        if (slot > Stage15Boss::UnitCount) break;
        const RwV3d me = *player_->GetPosition();
        const RwV3d unit = *boss->GetUnit(slot)->GetPosition();
        const float ux = unit.x - centre.x, uz = unit.z - centre.z;
        const float ur = std::hypot(ux, uz);
        // The lure on the unit's line, two thirds of its way out; the side
        // step 45 along the circle.
        const float lx = centre.x + ux * 100.0f / ur, lz = centre.z + uz * 100.0f / ur;
        const float sx = lx - uz / ur * 45.0f, sz = lz + ux / ur * 45.0f;
        if (ship->GetState() == BossShip::Opening || ship->GetState() == BossShip::ReturnFire)
            aside = true;
        else if (ship->GetState() == BossShip::Closed)
            aside = false;
        const float gx = aside ? sx : lx, gz = aside ? sz : lz;
        if (flat(me, gx, gz) > 4.0f)
            stagetest::steerArrowsToward(keys, camera, me, gx, gz);
        else
            stagetest::releaseArrows(keys);
        padFrames(1);
    }
    stagetest::releaseArrows(keys);
    ASSERT_EQ(boss->GetUnitsLeft(), 0) << "after " << frame << " frames\n" << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    EXPECT_EQ(boss->GetLaser(), nullptr);

    // The second phase.
    const RwInt32 lifeAtThePull = boss->GetLife();
    std::set<RwInt32> seen;
    int jumps = 0, jumpHeld = 0;
    bool ringJumped = false;
    float angle = std::atan2(player_->GetPosition()->z - centre.z,
                             player_->GetPosition()->x - centre.x);
    // The stage's small enemies wait out of play in the loaders until the
    // ship calls them: one in play on the floor by the lifts came out of
    // one. A kind-13 enemy the pull takes flies up into the ship, which
    // gains a life by it while low.
    SmallEnemyManager* enemies = GetStageWorld()->GetSmallEnemyManager();
    ASSERT_NE(enemies, nullptr);
    std::set<RwInt32> letOut;
    bool pulledIn = false, healed = false;
    RwInt32 life = boss->GetLife();
    float way = -1.0f;
    for (; frame < 60 * 240 && boss->GetLife() > 0 && bosses::PlayerHealth() > 0; ++frame)
    {
        seen.insert(ship->GetState());
        healed = healed || boss->GetLife() > life;
        life = boss->GetLife();
        for (SmallEnemy* e = enemies->NextEnemy(1); e != nullptr; e = enemies->NextEnemy(0))
        {
            const EnemyProperties* p = e->GetProperties();
            if (p == nullptr) continue;
            if (e->GetObjectType() == 13 &&
                p->Int(EnemyWord::State) == 1300 + databuilder::stageFifteenPulledState)
                pulledIn = true;
            const RwV3d at = *e->GetPosition();
            if (e->IsNotDefeated() != 0 && at.x > 200.0f && std::fabs(at.y) < 2.0f)
                letOut.insert(e->GetObjectType());
        }
        const RwV3d me = *player_->GetPosition();
        // Around the ship at 220, a little ahead of the player, to and fro
        // on the side away from the loaders (+x): the ship stands between
        // the player and the enemies let out, so that its pull meets them
        // on their way.
        const float round = std::atan2(me.z - centre.z, me.x - centre.x);
        const float away = round < 0.0f ? round + 2.0f * 3.14159265f : round;
        if (away > 3.14159265f + 1.2f) way = -1.0f;
        if (away < 3.14159265f - 1.2f) way = 1.0f;
        angle = away + 0.35f * way;
        stagetest::steerArrowsToward(keys, camera, me, centre.x + 220.0f * std::cos(angle),
                                     centre.z + 220.0f * std::sin(angle));
        if (jumpHeld > 0 && --jumpHeld == 0) keys.setKey(jumpKey, false);
        if (ship->GetState() != BossShip::ShockRing)
            ringJumped = false;
        else if (!ringJumped && ship->GetRadius() > flat(me, centre.x, centre.z) - 40.0f)
        {
            keys.setKey(jumpKey, true);
            jumpHeld = 6;
            ringJumped = true;
            ++jumps;
        }
        padFrames(1);
    }
    stagetest::releaseArrows(keys);
    keys.setKey(jumpKey, false);
    ASSERT_LE(boss->GetLife(), 0) << "life " << boss->GetLife() << " after " << frame
                                  << " frames, health " << bosses::PlayerHealth() << "\n"
                                  << debugText();
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    EXPECT_EQ(seen.count(BossShip::Reinforcements), 1u);
    EXPECT_EQ(seen.count(BossShip::PullHolds), 1u);
    EXPECT_EQ(letOut, (std::set<RwInt32>{13, 16}));
    EXPECT_TRUE(pulledIn);
    EXPECT_TRUE(healed) << "no enemy the ship took in gave it a life back";
    EXPECT_GT(jumps, 0);
    EXPECT_EQ(lifeAtThePull, 6);
    ::testing::Test::RecordProperty("frames_to_defeat", frame);
    expectStageClearToTheRanking();
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 15 with the player standing still where it starts: the laser finds
// it, the ship fires its power shot back at that spot, and the shot that
// strikes the player brings in the standby character ch00, which the
// presented frame shows in its own colours where the player stood, not the
// player's, and which the arrows walk; nine seconds on the player comes back
// in its place.
TEST_F(BossStage, StageFifteensPowerShotBringsInTheStandbyCharacter)
{
    enterStage(databuilder::stageFifteen, "stage15_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    StageWorld* world = GetStageWorld();
    RwCamera* camera = framework_->mainCamera;
    const float tall = 1.3f * databuilder::actorHeight;
    const auto pixelsOf = [&](int character, const RwV3d& feet, const d3d8::Frame& shown)
    {
        return figurepixels::PixelsOfHue(camera, feet, tall,
                                         databuilder::CastLook(character).body, shown);
    };
    // Until the shot strikes, the player shows where it stands in its own
    // colour far more than in ch00's (its shoes and item have some of it).
    int frame = 0, playerShown = 0, standbyShown = 0;
    for (; frame < 60 * 12 && world->GetPlayer()->GetObjectType() == 101; ++frame)
    {
        if (frame % 10 == 9)
        {
            const d3d8::Frame shown = screenpixels::PresentedFrame();
            const RwV3d feet = *player_->GetPosition();
            const int own = pixelsOf(1, feet, shown);
            if (own > playerShown)
            {
                playerShown = own;
                standbyShown = pixelsOf(0, feet, shown);
            }
        }
        padFrames(1);
    }
    EXPECT_GT(playerShown, 30);
    EXPECT_GT(playerShown, 3 * standbyShown);
    ASSERT_EQ(world->GetPlayer()->GetObjectType(), 100)
        << "no power shot struck the player in " << frame << " frames\n"
        << debugText();
    MainChar* standby = world->GetPlayer();
    const RwV3d struck = *standby->GetPosition();
    // Out of the swap's flash, still standing where it came in.
    padFrames(30);
    ASSERT_EQ(world->GetPlayer(), standby);
    const d3d8::Frame shown = screenpixels::PresentedFrame();
    if (const char* dir = std::getenv("POMEL_SCREENPIXELS_DIR"))
        d3d8::writePng(shown, std::string(dir) + "/stage15-standby.png");
    const RwV3d feet = *standby->GetPosition();
    EXPECT_LT(std::hypot(feet.x - struck.x, feet.z - struck.z), 5.0f);
    const int own = pixelsOf(0, feet, shown);
    EXPECT_GT(own, 30) << "ch00's body does not show where it stands";
    EXPECT_GT(own, 4 * pixelsOf(1, feet, shown));
    // Once the title card has let go of the pad, the arrows walk it: three
    // quarters of a second toward a point 60 to its side.
    int waited = 30;
    for (; waited < 60 * 8 && GetUIManager()->GetCurrentScreenId() == UIScreenId::StageTitle;
         ++waited)
        padFrames(1);
    ASSERT_NE(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    ASSERT_EQ(world->GetPlayer(), standby);
    bool walked = false;
    for (int i = 0; i < 45; ++i)
    {
        stagetest::steerArrowsToward(*input_, framework_->mainCamera, *standby->GetPosition(),
                                     struck.x + 60.0f, struck.z);
        padFrames(1);
        walked = walked || standby->GetStateNumber() == 1;
    }
    stagetest::releaseArrows(*input_);
    EXPECT_TRUE(walked);
    const RwV3d walkedTo = *standby->GetPosition();
    EXPECT_GT(std::hypot(walkedTo.x - struck.x, walkedTo.z - struck.z), 20.0f);
    // Its turn ends nine seconds after it came in.
    for (frame = waited + 45; frame < 60 * 10 && world->GetPlayer() == standby; ++frame)
        padFrames(1);
    EXPECT_EQ(world->GetPlayer()->GetObjectType(), 101) << debugText();
    EXPECT_GE(frame, 60 * 8);
}

} // namespace
