// The countdown bomb, the round bomb and the loose baseball on a small stage
// with a fake clock: a bomb left lying explodes after 9.9 s, one carried hits
// only the player, a thrown one explodes in the frame after it meets
// something; blasts of countdown bombs spare each other; the baseball flies
// straight, climbs over walls and turns into the returning ball at the boss.
#include "src/objects/CarriedBombs.h"

#include "tests/src/objects/kinds2world.h"

#include <algorithm>

namespace carriedbombs_test {

namespace
{
using namespace kinds2test;
using objects::CountdownBomb;
using objects::LooseBaseball;
using objects::rbomb;

// Adds two helpers to the shared stage. Most tests park keyHero 500 units away so that neither a
// blast nor a flying object meets the player by accident.
class CarriedBombs : public Kinds2World
{
protected:
    // Throw() takes its two speeds in the x of a vector each, upward speed first, and only the
    // third argument is a real direction. A call with 30 and 200 passes {30, 0, 0} and {200, 0,
    // 0}.
    static void throwIt(objects::InteractiveObject* o, RwReal up, RwReal along, RwV3d direction)
    {
        const RwV3d v{up, 0, 0};
        const RwV3d h{along, 0, 0};
        o->Throw(&v, &h, &direction);
    }
    // Counts every start of the effect since the recording began, including effects that have
    // stopped.
    int effects(RwInt32 number) const
    {
        return static_cast<int>(std::count(outlets.played.begin(), outlets.played.end(), number));
    }
};

TEST_F(CarriedBombs, ABombLeftLyingCountsDownAndExplodesAfter9Point9Seconds)
{
    keyHero.place({0, 0, -500});
    // The near one stands 20 from the bomb and the far one 70, so the two checks at the end
    // bracket the reach of the blast.
    Bystander* near = stand(1, {0, 0, 50});
    Bystander* far = stand(1, {0, 0, 100});
    CountdownBomb* bomb = make<CountdownBomb>({0, 0, 30});
    EXPECT_EQ(bomb->GetObjectType(), 222);
    EXPECT_FLOAT_EQ(bomb->GetCountdown(), 9.9f);
    // Digit 9, swollen by 0.9: u from 18 x 9 / 256.
    EXPECT_NEAR(bomb->GetDigitQuad()[0].u, 18.0f * 9 / 256, 1e-5f);
    // The digits lie side by side, 18 wide on a texture of 256, so the right edge of the 9 is
    // where a tenth digit would begin: 180 / 256.
    EXPECT_NEAR(bomb->GetDigitQuad()[2].u, 18.0f * 10 / 256, 1e-5f);
    // Half the width is 5 plus the fraction of the countdown: 9.9 gives 5.9. The lower edge stays
    // at -5, so the digit swells sideways and upwards only.
    EXPECT_NEAR(bomb->GetDigitQuad()[0].objVertex.x, -5.9f, 1e-4f);
    EXPECT_NEAR(bomb->GetDigitQuad()[3].objVertex.y, -5.0f, 1e-4f);
    expectNear(bomb->GetBillboard().pos, {0, 7, 30});
    // One second later 8.9 is left: the digit is 8, and the fraction is 0.9 again, so the top edge
    // is back at 5.9.
    run(bomb, 0.5f, 2);
    EXPECT_NEAR(bomb->GetDigitQuad()[0].u, 18.0f * 8 / 256, 1e-5f);
    EXPECT_NEAR(bomb->GetDigitQuad()[0].objVertex.y, 5.9f, 1e-3f);
    // Now 9.5 s have passed and 0.4 s is left, the last step before the end.
    run(bomb, 0.5f, 17);
    EXPECT_EQ(bomb->IsDetonating(), 0);
    // This step passes 9.9 s but only marks the bomb as detonating. The blast follows in the next
    // Update, which is why nobody has been hit yet.
    bomb->Update(0.5f);
    EXPECT_EQ(bomb->IsDetonating(), 1);
    EXPECT_EQ(near->count(Message::Hit), 0);
    bomb->Update(0.5f);
    EXPECT_EQ(bomb->GetState(), 4);
    EXPECT_EQ(effects(411), 1);
    EXPECT_EQ(sounds.count(405), 1);
    ASSERT_EQ(near->count(Message::Hit), 1);
    EXPECT_EQ(near->received[0].senderType, 222);
    EXPECT_EQ(far->count(Message::Hit), 0);
    EXPECT_EQ(keyHero.count(Message::Hit), 0);
}

TEST_F(CarriedBombs, ABombThatRunsOutInThePlayersHandsHitsOnlyThePlayer)
{
    // Only 10 from where the bomb lay, nearer than the bystander that a lying bomb hits at 20, so
    // distance cannot be what spares it.
    Bystander* near = stand(1, {0, 0, 40});
    CountdownBomb* bomb = make<CountdownBomb>({0, 0, 30});
    ASSERT_EQ(bomb->Interact(), 1);
    EXPECT_EQ(bomb->GetState(), 2);
    // Picking the bomb up takes it out of the registry and turns hint 1 on; the end of the
    // carrying turns the hint off.
    EXPECT_EQ(registered(222), 0);
    EXPECT_EQ(sounds.hints, (std::vector<std::pair<RwInt32, RwInt32>>{{1, 1}}));
    bomb->UpdateDistance();
    EXPECT_FLOAT_EQ(bomb->GetDistance(), 2000.0f);
    // 11 s covers the 9.9 s countdown and leaves a further frame for the blast.
    run(bomb, 1.0f, 11);
    EXPECT_EQ(bomb->GetState(), 4);
    ASSERT_EQ(keyHero.count(Message::Hit), 1);
    EXPECT_EQ(keyHero.received.back().senderType, 222);
    EXPECT_EQ(near->count(Message::Hit), 0);
    EXPECT_EQ(sounds.hints.back(), (std::pair<RwInt32, RwInt32>{1, 0}));
}

TEST_F(CarriedBombs, AThrownBombExplodesInTheFrameAfterItMeetsSomething)
{
    keyHero.place({0, 0, -500});
    Bystander* wall = stand(212, {0, 0, 30});
    CountdownBomb* bomb = make<CountdownBomb>({0, 10, 0});
    ASSERT_EQ(bomb->Interact(), 1);
    throwIt(bomb, 30, 200, {0, 0, 1});
    EXPECT_EQ(bomb->GetState(), 3);
    EXPECT_EQ(sounds.count(301), 1);
    EXPECT_EQ(sounds.vibrations, std::vector<RwInt32>{1});
    EXPECT_EQ(sounds.hints.back(), (std::pair<RwInt32, RwInt32>{1, 0}));
    // Kept to show that the countdown stands still in flight, so the impact and not the clock sets
    // the bomb off.
    const RwReal countdown = bomb->GetCountdown();
    int frames = 0;
    // At 200 a second the 30 units take about 0.15 s, some five frames. The limit of 60 frames
    // only keeps a bomb that misses from looping for ever.
    while (bomb->IsDetonating() == 0 && frames < 60)
    {
        bomb->Update(1.0f / 30);
        ++frames;
    }
    ASSERT_EQ(bomb->IsDetonating(), 1);
    EXPECT_FLOAT_EQ(bomb->GetCountdown(), countdown);
    // After the impact the bomb is still in its thrown state 3; the next Update makes the blast
    // and moves it to state 4.
    EXPECT_EQ(bomb->GetState(), 3);
    bomb->Update(1.0f / 30);
    EXPECT_EQ(bomb->GetState(), 4);
    EXPECT_EQ(wall->count(Message::Hit), 1);
}

TEST_F(CarriedBombs, ABlastFromACountdownBombSetsOffNoBombButARoundBombsBlastDoes)
{
    keyHero.place({0, 0, -500});
    // The second bomb is 10 from the first and 20 from the round one, within the distance at which
    // a blast hits, so a bomb that stays quiet does so because of the sender.
    CountdownBomb* first = make<CountdownBomb>({0, 0, 30});
    CountdownBomb* second = make<CountdownBomb>({10, 0, 30});
    rbomb* round = make<rbomb>({-10, 0, 30});
    EXPECT_EQ(round->GetObjectType(), 250);
    first->OnMessage(Message::AttackMove1, 101, &keyHero, 0);
    EXPECT_EQ(first->IsDetonating(), 1);
    // Steps of 0.01 s are far too short for any countdown to run out, so each detonation here
    // comes from a message.
    first->Update(0.01f);
    // The receivers ask the sender's own type: a countdown bomb's.
    EXPECT_EQ(second->IsDetonating(), 0);
    EXPECT_EQ(round->IsDetonating(), 0);
    round->OnMessage(Message::Hit, 1, nullptr, 0);
    round->Update(0.01f);
    // The round bomb's blast (sender type 222 too, but the sender is no
    // countdown bomb) sets the second one off.
    EXPECT_EQ(second->IsDetonating(), 1);
    // Only the listed messages count.
    CountdownBomb* third = make<CountdownBomb>({100, 0, 30});
    third->OnMessage(2, 101, &keyHero, 0);
    third->OnMessage(Message::Hit2, 101, &keyHero, 0);
    EXPECT_EQ(third->IsDetonating(), 0);
}

TEST_F(CarriedBombs, InStage16TheBlastSparesThePlayerNearTheBoss)
{
    stage2.stage = 16;
    Bystander* boss = stand(512, {0, 0, 50});
    // The player's part is taken by a bystander of type 101, as far from the bomb as the enemy: 10
    // on the other side. Only the type can make the difference.
    Bystander* hero = stand(101, {10, 0, 30});
    Bystander* enemy = stand(1, {-10, 0, 30});
    CountdownBomb* bomb = make<CountdownBomb>({0, 0, 30});
    // Called directly, the blast needs neither the countdown nor the frame of delay.
    bomb->Explode();
    EXPECT_EQ(boss->count(Message::Hit), 1);
    EXPECT_EQ(hero->count(Message::Hit), 0);
    EXPECT_EQ(enemy->count(Message::Hit), 1);
}

TEST_F(CarriedBombs, TheRoundBombIgnoresTheSpeedsItIsGiven)
{
    keyHero.place({0, 0, 0}, {1, 0, 0});
    rbomb* soft = make<rbomb>({0, 20, 0});
    rbomb* hard = make<rbomb>({0, 20, 300});
    // Speeds and directions differ as much as possible, and the starts lie 300 apart to keep the
    // two flights separate.
    throwIt(soft, 0, 10, {0, 0, 1});
    throwIt(hard, 300, 500, {0, 0, -1});
    run(soft, 0.1f, 3);
    run(hard, 0.1f, 3);
    // Both along the player's facing, equally far.
    const RwV3d a = positionOf(soft);
    const RwV3d b = positionOf(hard);
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    // More than 30 in 0.3 s, which the 10 a second asked of the soft throw could not give.
    EXPECT_GT(a.x, 30.0f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, 0.0f, 1e-3f);
}

TEST_F(CarriedBombs, AThrownBaseballFliesStraightAndClimbsOverAWall)
{
    keyHero.place({0, 0, -500});
    stand(212, {0, 0, 60});
    LooseBaseball* ball = make<LooseBaseball>({0, 10, 0});
    EXPECT_EQ(ball->GetObjectType(), 223);
    ASSERT_EQ(ball->Interact(), 1);
    EXPECT_EQ(registered(223), 0);
    // Neither the speeds of 999 nor the direction's length of 2 may count: the ball has its own
    // speed, so one frame of 1/60 s covers 500 / 60, about 8.33.
    throwIt(ball, 999, 999, {0, 0, 2});
    EXPECT_EQ(sounds.count(301), 1);
    // 500 a second without falling.
    ball->Update(1.0f / 60);
    EXPECT_NEAR(positionOf(ball).z, 500.0f / 60, 1e-3f);
    EXPECT_NEAR(positionOf(ball).y, 10.0f, 1e-4f);
    RwReal highest = 10;
    for (int i = 0; i < 60; ++i)
    {
        ball->Update(1.0f / 60);
        // The peak is kept because the ball's height at the end need not be its greatest.
        highest = std::max(highest, positionOf(ball).y);
    }
    // It climbed over the block (16.5 high) and went on beyond it.
    EXPECT_GT(highest, 16.0f);
    EXPECT_GT(positionOf(ball).z, 80.0f);
    // Unlike a thrown bomb, the ball goes on flying after meeting a block.
    EXPECT_EQ(ball->GetState(), 3);
}

TEST_F(CarriedBombs, ABaseballThatMeetsTheBossTurnsIntoTheReturningBall)
{
    keyHero.place({0, 0, -500});
    Bystander* boss = stand(507, {0, 0, 60});
    LooseBaseball* ball = make<LooseBaseball>({0, 10, 0});
    ASSERT_EQ(ball->Interact(), 1);
    throwIt(ball, 0, 0, {0, 0, 1});
    // 20 frames at about 8.33 each cover some 166 units, well over the 60 to the boss.
    run(ball, 1.0f / 60, 20);
    EXPECT_EQ(ball->GetState(), 4);
    ASSERT_EQ(ammo.shots.size(), 1u);
    EXPECT_EQ(ammo.shots[0].type, 637);
    // The new ball's owner is the boss, as an integer. The cast to GameObject* comes first so that
    // the address is that of the base class.
    EXPECT_EQ(ammo.shots[0].owner, reinterpret_cast<std::intptr_t>(static_cast<GameObject*>(boss)));
    // Bounced back off the boss, level.
    EXPECT_LT(ammo.shots[0].direction.z, 0.0f);
    EXPECT_NEAR(ammo.shots[0].direction.y, 0.0f, 1e-5f);
}

TEST_F(CarriedBombs, ABaseballLyingFallsOneUnitAFrame)
{
    LooseBaseball* ball = make<LooseBaseball>({0, 30, 0});
    // The fall goes by frames and not by time: even a step of 0.5 s lowers the ball by just 1,
    // from 30 to 29.
    ball->Update(0.5f);
    EXPECT_NEAR(positionOf(ball).y, 29.0f, 1e-4f);
    ball->UpdateDistance();
    EXPECT_LT(ball->GetDistance(), 1000.0f);
    ball->Interact();
    ball->UpdateDistance();
    // Once picked up, the ball reports 1000 in place of its real distance, where a carried
    // countdown bomb reports 2000.
    EXPECT_FLOAT_EQ(ball->GetDistance(), 1000.0f);
    RwV3d push{1, 0, 0};
    EXPECT_EQ(ball->Push(&push), 0);
}

} // namespace
}  // namespace carriedbombs_test
