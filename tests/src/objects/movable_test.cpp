// The movable base, the trolley and the rolling ball on a small stage with a
// fake clock: a pushed object slides along a wall and tells the player how
// far it went; the trolley carries the player's grip along, rolls back after
// it is let go; the ball turns by the distance it rolls, bounces off walls,
// hits what it touches and rolls on after it is let go.
#include "src/objects/Trolley.h"

#include "engine/core/rwvector.h"

#include "tests/src/objects/kinds2world.h"

#include <cmath>

namespace movable_test {

namespace
{
using namespace kinds2test;
using objects::rollingball;
using objects::Trolley;

class Movables : public Kinds2World
{
protected:
    // A trolley model whose handle sits 10 ahead (+z) and 8 up.
    RwClump* trolleyModel(RwV3d at)
    {
        RwClump* clump = makeClump(at);
        addNamedFrame(clump, "hand", {0, 8, 10});
        return clump;
    }
    // A wall of iron-box blocks along x at z.
    void wallAt(RwReal z, RwReal x0, RwReal x1)
    {
        for (RwReal x = x0; x <= x1; x += 10.0f)
            stand(212, {x, 0, z});
    }
    static RwV3d modellingAt(objects::InteractiveObject* o)
    {
        return RwFrameGetMatrix(RwClumpGetFrame(o->GetClump()))->at;
    }
};

TEST_F(Movables, APushIntoAWallIsCutDownAndWrittenBack)
{
    Trolley* cart = make<Trolley>({0, 0, 0}, 0, trolleyModel({0, 0, 0}));
    wallAt(40, -40, 40);
    // Free way: the whole push, and the player learns it unchanged.
    RwV3d step{0, 0, 5};
    EXPECT_EQ(cart->Push(&step), 1);
    expectNear(step, {0, 0, 5});
    expectNear(positionOf(cart), {0, 0, 5});
    EXPECT_EQ(cart->HasMoved(), 1);
    EXPECT_EQ(cart->IsGrounded(), 0);
    // Into the wall: a move that stops short of it, and the same figure
    // written back.
    for (int i = 0; i < 8; ++i)
    {
        RwV3d push{0, 0, 5};
        EXPECT_EQ(cart->Push(&push), 1);
        EXPECT_LE(push.z, 5.0f);
    }
    const RwReal stopped = positionOf(cart).z;
    EXPECT_LT(stopped, 40.0f - 7.8f - 11.21f + 0.5f);
    RwV3d last{0, 0, 5};
    EXPECT_EQ(cart->Drag(&last), 1);
    EXPECT_NEAR(last.z, 0.0f, 1e-3f);
    EXPECT_NEAR(positionOf(cart).z, stopped, 1e-3f);
}

TEST_F(Movables, AMovableObjectInMidAirDropsOneUnitAFrameAndRestsAboveTheGround)
{
    Trolley* cart = make<Trolley>({0, 5, 0}, 0, trolleyModel({0, 5, 0}));
    cart->Update(0.5f);
    EXPECT_NEAR(positionOf(cart).y, 4.0f, 1e-4f);
    cart->Update(0.001f);
    EXPECT_NEAR(positionOf(cart).y, 3.0f, 1e-4f);
    run(cart, 0.016f, 10);
    EXPECT_EQ(cart->IsGrounded(), 1);
    const RwReal rest = positionOf(cart).y;
    EXPECT_GT(rest, 0.0f);
    EXPECT_LT(rest, 1.0f);
    run(cart, 0.016f, 3);
    EXPECT_FLOAT_EQ(positionOf(cart).y, rest);
}

TEST_F(Movables, AHeldObjectScrapesEvery0Point6SecondsOnlyWhileMoved)
{
    Trolley* cart = make<Trolley>({0, 0, 0}, 0, trolleyModel({0, 0, 0}));
    ASSERT_EQ(cart->Interact(), 1);
    run(cart, 0.1f, 10);
    EXPECT_EQ(sounds.count(304), 0);
    for (int i = 0; i < 12; ++i)
    {
        RwV3d step{0.5f, 0, 0};
        cart->Push(&step);
        cart->Update(0.1f);
    }
    EXPECT_EQ(sounds.count(304), 2);
}

TEST_F(Movables, TheTrolleyHandsThePlayerAGripBehindItsHandle)
{
    Trolley* cart = make<Trolley>({10, 0, 0}, 0, trolleyModel({10, 0, 0}));
    EXPECT_EQ(cart->GetObjectType(), 242);
    ASSERT_NE(cart->GetHandFrame(), nullptr);
    EXPECT_EQ(cart->Interact(), 1);
    EXPECT_EQ(cart->GetState(), 2);
    EXPECT_EQ(keyHero.target, cart);
    // The handle at (10, 8, 10) facing +z: 20 behind it.
    expectNear(keyHero.grip.pos, {10, 8, -10});
    expectNear(keyHero.grip.at, {0, 0, 1});

    // A trolley whose model has no handle cannot be taken.
    Trolley* bare = make<Trolley>({50, 0, 0});
    EXPECT_EQ(bare->GetHandFrame(), nullptr);
    EXPECT_EQ(bare->Interact(), 0);
    EXPECT_EQ(bare->GetState(), 0);
}

TEST_F(Movables, TheTrolleyMovesWithThePlayerAndRollsBackAfterItIsLetGo)
{
    keyHero.place({0, 0, -20});
    Trolley* cart = make<Trolley>({0, 0.1f, 0}, 0, trolleyModel({0, 0.1f, 0}));
    ASSERT_EQ(cart->Interact(), 1);
    // The player pushes ten frames and follows by what the trolley made.
    RwV3d player = keyHero.position;
    for (int i = 0; i < 10; ++i)
    {
        RwV3d step{0, 0, 2};
        ASSERT_EQ(cart->Push(&step), 1);
        player = objects::Add(player, step);
        cart->Update(1.0f / 60);
    }
    EXPECT_NEAR(positionOf(cart).z - player.z, 20.0f, 1e-3f);
    keyHero.place(player);

    cart->LetGo();
    // Still held for 0.4 s; a second LetGo restarts the delay.
    run(cart, 0.25f, 1);
    cart->LetGo();
    run(cart, 0.25f, 2);
    EXPECT_EQ(cart->GetState(), 2);
    const RwReal before = positionOf(cart).z;
    cart->Update(0.25f);
    EXPECT_EQ(cart->GetState(), 5);
    EXPECT_NEAR(positionOf(cart).z, before, 1e-4f);
    // Away from the player: 7.5 x (1 - t) each frame, not scaled by the
    // frame's length.
    const RwReal steps[] = {5.625f, 3.75f, 1.875f, 0.0f};
    RwReal travelled = 0;
    for (RwReal step : steps)
    {
        cart->Update(0.25f);
        travelled += step;
        EXPECT_NEAR(positionOf(cart).z - before, travelled, 1e-3f);
        EXPECT_EQ(cart->GetState(), 5);
    }
    cart->Update(0.25f);
    EXPECT_EQ(cart->GetState(), 0);
    EXPECT_NEAR(positionOf(cart).z - before, travelled, 1e-3f);
}

TEST_F(Movables, TheBallGripIsOnThePlayersSideAtThePlayersHeight)
{
    keyHero.place({30, 4, 0});
    rollingball* ball = make<rollingball>({0, 9.93f, 0});
    EXPECT_EQ(ball->GetObjectType(), 245);
    ASSERT_EQ(ball->Interact(), 1);
    EXPECT_EQ(ball->GetState(), 2);
    EXPECT_EQ(keyHero.target, ball);
    expectNear(keyHero.grip.pos, {15, 4, 0});
    expectNear(keyHero.grip.at, {-1, 0, 0});
    expectNear(keyHero.grip.up, {0, 1, 0});
    // Held, it shows no ring; its point lies at its foot.
    EXPECT_EQ(ball->GetInteractPoint(), nullptr);
    ball->Update(0.016f);
    ball->SetState(0);
    expectNear(*ball->GetInteractPoint(), {0, 0.2f, 0});
}

TEST_F(Movables, TheBallTurnsOnceForEachCircumferenceAndDragTurnsItTheOtherWay)
{
    keyHero.place({0, 0, -30});
    const RwReal circumference = 1.0f / 0.016027687f;
    struct Case
    {
        bool push;
        RwReal sign; // of the turn about x
    };
    for (const Case c : {Case{true, 1.0f}, Case{false, -1.0f}})
    {
        SCOPED_TRACE(c.push);
        rollingball* ball = make<rollingball>({0, 50, 0});
        // A quarter turn: the at vector leaves +z for -y or +y.
        RwV3d step{0, 0, circumference / 4};
        EXPECT_EQ(c.push ? ball->Push(&step) : ball->Drag(&step), 1);
        EXPECT_EQ(ball->IsRollingAway(), c.push ? 1 : 0);
        expectNear(positionOf(ball), {0, 50, circumference / 4}, 1e-2f);
        const RwV3d at = modellingAt(ball);
        EXPECT_NEAR(at.z, 0.0f, 1e-3f);
        EXPECT_NEAR(at.y, -c.sign, 1e-3f);
        // Three quarters more come back round.
        for (int i = 0; i < 3; ++i)
        {
            RwV3d quarter{0, 0, circumference / 4};
            c.push ? ball->Push(&quarter) : ball->Drag(&quarter);
        }
        expectNear(modellingAt(ball), {0, 0, 1}, 1e-3f);
        ball->Activate(0);
    }
}

TEST_F(Movables, TheBallBouncesOffWallsAndHitsWhatItTouches)
{
    keyHero.place({0, 0, -30});
    Bystander* block = stand(212, {0, 0, 25});
    rollingball* ball = make<rollingball>({0, 9.93f, 0});
    // Straight into it: nothing allowed, the roll reverses.
    RwV3d step{0, 0, 5};
    for (int i = 0; i < 3; ++i)
    {
        step = {0, 0, 5};
        ball->Push(&step);
    }
    EXPECT_GE(block->count(Message::Hit), 1);
    EXPECT_EQ(block->received[0].senderType, 245);
    EXPECT_EQ(block->received[0].sender, ball);
    expectNear(ball->GetRollDirection(), {0, 0, -1});
}

TEST_F(Movables, AtASlantTheRollReflectsAboutTheWall)
{
    keyHero.place({-30, 0, -30});
    wallAt(30, -60, 60);
    rollingball* ball = make<rollingball>({0, 9.93f, 0});
    for (int i = 0; i < 6; ++i)
    {
        RwV3d step{3, 0, 3};
        ball->Push(&step);
    }
    const RwV3d dir = ball->GetRollDirection();
    EXPECT_GT(dir.x, 0.1f);
    EXPECT_LT(dir.z, 0.0f);
}

TEST_F(Movables, AfterLetGoTheBallRollsOnAwayFromThePlayer)
{
    keyHero.place({0, 0, -30});
    rollingball* ball = make<rollingball>({0, 9.93f, 0});
    ASSERT_EQ(ball->Interact(), 1);
    ball->LetGo();
    ball->Update(0.25f);
    EXPECT_EQ(ball->GetState(), 2);
    ball->Update(0.25f);
    EXPECT_EQ(ball->GetState(), 5);
    expectNear(ball->GetRollDirection(), {0, 0, 1});
    // 8 - 15 t a frame, not scaled by the frame's length: 6.125, 4.25,
    // 2.375, 0.5, then nothing until it is free at 1.5 s.
    run(ball, 0.125f, 4);
    EXPECT_NEAR(positionOf(ball).z, 13.25f, 1e-2f);
    run(ball, 0.125f, 1);
    EXPECT_NEAR(positionOf(ball).z, 13.25f, 1e-2f);
    EXPECT_EQ(ball->GetState(), 5);
    run(ball, 0.125f, 1);
    EXPECT_EQ(ball->GetState(), 0);
}

} // namespace
}  // namespace movable_test
