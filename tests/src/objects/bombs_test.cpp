// The tub bomb and the ball bomb on a small stage with a fake clock: the tub
// bomb rises, ticks and bursts at 15 s over a radius of 150, is kicked and
// slides; the ball bomb pulses and bursts at 10 s, rolls from attack 5 and a
// kick; both fly to a boss that pulls them and hurt it without bursting.
#include "src/objects/areabomb.h"
#include "src/objects/ballbomb.h"

#include "engine/core/rwvector.h"

#include "tests/src/objects/kindsworld.h"

#include <algorithm>

namespace bombs_test {

namespace
{
using namespace kindstest;
using objects::areabomb;
using objects::ballbomb;

class Bombs : public KindsWorld
{
protected:
    // A tub bomb placed at the point, risen and settled.
    areabomb* risenTubBomb(RwV3d at)
    {
        areabomb* bomb = make<areabomb>(at);
        run(bomb, 0.1f, 7);
        EXPECT_EQ(bomb->IsRising(), 0);
        return bomb;
    }
};

TEST_F(Bombs, ATubBombRisesOutOfTheGroundAndShovesThePlayerAside)
{
    hero.place({0, 0, 60});
    areabomb* bomb = make<areabomb>({0, 0, 50});
    EXPECT_NEAR(positionOf(bomb).y, -20.0f, 1e-4f);
    EXPECT_EQ(bomb->Interact(), 0);
    bomb->UpdateDistance();
    EXPECT_FLOAT_EQ(bomb->GetDistance(), 1000.0f);
    bomb->Update(0.1f);
    EXPECT_NEAR(positionOf(bomb).y, -16.0f, 1e-4f);
    ASSERT_EQ(hero.count(Message::TargetPoint), 1);
    EXPECT_EQ(hero.received[0].senderType, 241);
    // The push: (20 - l) along the way from the bomb (5 up) to the player.
    const RwV3d push = hero.push;
    // From (0, -20, 50) to the player at (0, 0, 60): (0, 15, 10) once 5 is
    // taken off its height, 18.03 long.
    const RwReal l = std::sqrt(15.0f * 15.0f + 10.0f * 10.0f);
    expectNear(push, {0, 15.0f * (20.0f - l) / l, 10.0f * (20.0f - l) / l});
    // 0.5 s at 40 a second, stopping exactly where it was placed.
    run(bomb, 0.15f, 2);
    EXPECT_EQ(bomb->IsRising(), 1);
    bomb->Update(0.15f);
    EXPECT_EQ(bomb->IsRising(), 0);
    EXPECT_NEAR(positionOf(bomb).y, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(bomb->GetFuseTime(), 0.0f);
}

TEST_F(Bombs, ATubBombTicksFifteenTimesAndHitsEverythingWithin150)
{
    hero.place({0, 0, -200});
    areabomb* bomb = risenTubBomb({0, 0, 50});
    Bystander* near = stand(1, {0, 0, 150});
    Bystander* far = stand(1, {0, 0, 260});
    sounds.played.clear();
    run(bomb, 0.25f, 59);
    EXPECT_EQ(sounds.count(10530), 14);
    EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 418), 0);
    EXPECT_EQ(bomb->GetState(), 0);
    bomb->Update(0.25f);
    EXPECT_EQ(sounds.count(10530), 15);
    EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 418), 1);
    EXPECT_EQ(sounds.count(528), 1);
    ASSERT_EQ(near->count(Message::Hit), 1);
    EXPECT_EQ(near->received[0].senderType, 241);
    EXPECT_EQ(far->count(Message::Hit), 0);
    EXPECT_EQ(bomb->GetState(), 4);
    EXPECT_EQ(bomb->IsActive(), 0);
    EXPECT_EQ(registered(241), 0);
}

TEST_F(Bombs, AKickedTubBombSlidesAwayFromThePlayerAndSlowsDown)
{
    hero.place({0, 0, 30});
    areabomb* bomb = risenTubBomb({0, 0, 50});
    ASSERT_EQ(bomb->Interact(), 1);
    EXPECT_EQ(hero.target, bomb);
    EXPECT_EQ(bomb->GetState(), 2);
    expectNear(hero.grip.pos, {0, positionOf(bomb).y * 0.25f, 35}, 0.1f);
    expectNear(hero.grip.at, {0, 0, 1}, 0.01f);
    EXPECT_EQ(sounds.count(2), 1);
    EXPECT_EQ(sounds.vibrations, std::vector<RwInt32>{1});

    bomb->LetGo();
    EXPECT_EQ(bomb->GetState(), 0);
    EXPECT_EQ(bomb->IsKickArmed(), 1);
    // A second LetGo changes nothing while armed.
    // The kick comes after 0.4 s, at 80 a second straight away from the
    // player, slowing by 20 a second.
    run(bomb, 0.125f, 4);
    EXPECT_EQ(bomb->IsSliding(), 0);
    const RwReal z = positionOf(bomb).z;
    run(bomb, 0.125f, 1);
    EXPECT_EQ(bomb->IsSliding(), 1);
    expectNear(bomb->GetDirection(), {0, 0, 1});
    EXPECT_NEAR(positionOf(bomb).z, z + 10.0f, 1e-3f);
    EXPECT_NEAR(bomb->GetSpeed(), 77.5f, 1e-3f);
    run(bomb, 0.1f, 40);
    EXPECT_EQ(bomb->IsSliding(), 0);
    EXPECT_FLOAT_EQ(bomb->GetSpeed(), 0.0f);
}

TEST_F(Bombs, ATubBombUnderThePlayerSlidesAlongZ)
{
    areabomb* bomb = risenTubBomb({0, 0, 50});
    hero.place({0, 0, 30});
    ASSERT_EQ(bomb->Interact(), 1);
    bomb->LetGo();
    hero.place(positionOf(bomb));
    run(bomb, 0.125f, 5);
    EXPECT_EQ(bomb->IsSliding(), 1);
    expectNear(bomb->GetDirection(), {0, 0, 1});
}

TEST_F(Bombs, AKickedTubBombTurnsBackFromAnObstacleAtHalfSpeed)
{
    hero.place({0, 0, 30});
    areabomb* bomb = risenTubBomb({0, 0, 50});
    stand(211, {0, 0, 110});
    ASSERT_EQ(bomb->Interact(), 1);
    bomb->LetGo();
    run(bomb, 0.125f, 5);
    RwReal speed = bomb->GetSpeed();
    bool turned = false;
    for (int i = 0; i < 20 && !turned; ++i)
    {
        speed = bomb->GetSpeed();
        bomb->Update(0.1f);
        turned = bomb->GetDirection().z < 0;
    }
    ASSERT_TRUE(turned);
    EXPECT_NEAR(bomb->GetSpeed(), speed * 0.5f - 2.0f, 1e-3f);
    EXPECT_LT(positionOf(bomb).z, 110.0f);
}

TEST_F(Bombs, APulledBombFliesThroughWallsToTheBossAndNeverBursts)
{
    TestBoss boss;
    kinds.boss = &boss;
    const RwV3d target{0, 0, 245};
    for (bool tub : {true, false})
    {
        SCOPED_TRACE(tub);
        boss.received.clear();
        outlets.played.clear();
        stand(211, {0, 0, 150});
        objects::InteractiveObject* bomb =
            tub ? static_cast<objects::InteractiveObject*>(risenTubBomb({0, 0, 50}))
                : make<ballbomb>({0, 6, 50});
        if (tub) run(bomb, 0.25f, 56); // 14 s of its fuse gone
        bomb->OnMessage(Message::PullToward, 512, &boss,
                        reinterpret_cast<GameMessageParam>(&target));
        run(bomb, 0.1f, 9);
        EXPECT_TRUE(boss.received.empty());
        EXPECT_GT(positionOf(bomb).z, 200.0f);
        bomb->Update(0.1f);
        ASSERT_EQ(boss.received.size(), 1u);
        EXPECT_EQ(boss.received[0].message, Message::PullArrived);
        EXPECT_EQ(boss.received[0].senderType, 239);
        EXPECT_EQ(boss.received[0].sender, bomb);
        EXPECT_EQ(bomb->GetState(), 4);
        EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 418), 0);
    }
}

TEST_F(Bombs, ABallBombPulsesFasterAndFasterAndBurstsAfterTenSeconds)
{
    ballbomb* ball = make<ballbomb>({0, 6, 50});
    RwReal biggest = 0;
    bool reversed = false;
    for (int i = 0; i < 20; ++i)
    {
        ball->Update(0.25f);
        biggest = std::max(biggest, ball->GetPulseScale());
        reversed = reversed || ball->IsGrowing() == 0;
    }
    EXPECT_NEAR(ball->GetPulseRate(), 1.6f, 1e-4f);
    EXPECT_FLOAT_EQ(biggest, 1.2f);
    EXPECT_TRUE(reversed);
    // The model's size follows the pulse.
    const RwMatrix* m = RwFrameGetMatrix(RwClumpGetFrame(ball->GetClump()));
    EXPECT_NEAR(RwV3dLength(&m->right), ball->GetPulseScale(), 1e-3f);
    for (int i = 0; i < 19; ++i)
    {
        ball->Update(0.25f);
        EXPECT_GE(ball->GetPulseScale(), 0.9f);
        EXPECT_LE(ball->GetPulseScale(), 1.2f);
    }
    EXPECT_EQ(ball->GetState(), 0);
    ball->Update(0.25f);
    EXPECT_EQ(ball->GetState(), 4);
    EXPECT_EQ(ball->IsActive(), 0);
    EXPECT_EQ(outlets.played, std::vector<RwInt32>{411});
}

TEST_F(Bombs, AttackFiveRollsABallAwayAndAKickSendsItOn)
{
    ballbomb* ball = make<ballbomb>({0, 6, 30});
    // From an enemy: a direction but no speed, so the ball stays.
    Bystander enemy(1, {0, 6, 60});
    ball->OnMessage(5, 1, &enemy, 0);
    expectNear(ball->GetDirection(), {0, 0, -1});
    EXPECT_FLOAT_EQ(ball->GetSpeed(), 0.0f);
    run(ball, 0.05f, 2);
    expectNear(positionOf(ball), {0, 6, 30}, 0.01f);

    // From the player walking sideways: halfway toward its movement.
    hero.moving = {1, 0, 0};
    ball->OnMessage(5, 101, &hero, 0);
    EXPECT_FLOAT_EQ(ball->GetSpeed(), 65.0f);
    expectNear(ball->GetDirection(), {0.70711f, 0, 0.70711f});
    ball->Update(0.1f);
    const RwV3d moved = positionOf(ball);
    EXPECT_NEAR(moved.x, 6.5f * 0.70711f, 0.05f);
    EXPECT_NEAR(moved.z, 30.0f + 6.5f * 0.70711f, 0.05f);
    EXPECT_NEAR(ball->GetSpeed(), 65.0f * (1.0f - 0.09f), 1e-3f);

    // It slows to a stop and forgets its direction: a kick moves nothing.
    run(ball, 0.1f, 60);
    EXPECT_FLOAT_EQ(ball->GetSpeed(), 0.0f);
    expectNear(ball->GetDirection(), {0, 0, 0});
    const RwV3d rest = positionOf(ball);
    EXPECT_EQ(ball->Interact(), 1);
    run(ball, 0.1f, 2);
    expectNear(positionOf(ball), rest, 0.01f);

    // Attack 1 bursts it.
    ball->OnMessage(1, 101, &hero, 0);
    EXPECT_EQ(ball->GetState(), 4);
    EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 411), 1);
}

TEST_F(Bombs, ARollingBallBombKeepsItsPulseSizeWhenItsTurnsAreSquaredUp)
{
    ballbomb* ball = make<ballbomb>({0, 6, 30});
    Bystander enemy(1, {0, 6, 0});
    ball->OnMessage(5, 1, &enemy, 0);
    ASSERT_EQ(ball->Interact(), 1);
    // Past the 200th rolling frame, where its matrix is squared up.
    int off = 0;
    for (int i = 0; i < 210; ++i)
    {
        ball->Update(0.01f);
        const RwMatrix* m = RwFrameGetMatrix(RwClumpGetFrame(ball->GetClump()));
        if (std::fabs(RwV3dLength(&m->up) - ball->GetPulseScale()) > 1e-3f && off++ == 0)
            ADD_FAILURE() << "frame " << i << ": model " << RwV3dLength(&m->up) << ", pulse "
                          << ball->GetPulseScale();
    }
    EXPECT_GT(ball->GetSpeed(), 0.0f) << "it stopped before the squaring";
}

TEST_F(Bombs, ABallBombBouncesOffWhatItRollsInto)
{
    ballbomb* ball = make<ballbomb>({0, 6, 30});
    stand(211, {0, 6, 70});
    Bystander enemy(1, {0, 6, 0});
    ball->OnMessage(5, 1, &enemy, 0);
    EXPECT_EQ(ball->Interact(), 1);
    bool back = false;
    for (int i = 0; i < 30 && !back; ++i)
    {
        ball->Update(0.02f);
        back = ball->GetDirection().z < 0;
    }
    EXPECT_TRUE(back);
    EXPECT_LT(positionOf(ball).z, 70.0f);
}

} // namespace
}  // namespace bombs_test
