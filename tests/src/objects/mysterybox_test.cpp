// The mail box and the mystery box on a small stage with a fake clock: the
// mail box runs its event at every use once its lid has stopped and holds the
// stage-16 boss while a screen is open; the mystery box turns to the player,
// freezes everyone, runs its event once open and lets everyone go on Close.
#include "src/objects/MysteryBox.h"

#include "tests/src/objects/kinds2world.h"

namespace mysterybox_test {

namespace
{
using namespace kinds2test;
using objects::mailBox;
using objects::MysteryBox;

class Boxes2 : public Kinds2World
{
};

// Clip 1 opens, 2 idles open, 3 closes, 4 idles closed (a second each).
TEST_F(Boxes2, AMailBoxRunsItsEventOnceItsLidHasStopped)
{
    mailBox* box = posed<mailBox>({0, 0, 20}, 71);
    EXPECT_EQ(box->GetObjectType(), 247);
    EXPECT_NEAR(poseOf(box), 0.0f, 1e-5f);
    EXPECT_EQ(box->Interact(), 1);
    EXPECT_EQ(events.run, std::vector<RwInt32>{71});
    ASSERT_EQ(sounds.count(305), 1);
    run(box, 0.5f, 3);
    EXPECT_NEAR(poseOf(box), 1.5f, 1e-4f);
    EXPECT_EQ(box->Interact(), 0);
    box->Update(0.5f);
    EXPECT_EQ(box->IsPlaying(), 0);
    // The lid keeps its last pose.
    EXPECT_NEAR(poseOf(box), 1.5f, 1e-4f);
    EXPECT_EQ(box->Interact(), 1);
    EXPECT_EQ(events.run, (std::vector<RwInt32>{71, 71}));
    // Outside stage 16 the boss is never touched.
    EXPECT_EQ(stage2.bossPauseChanges, 0);
    events.frozen = 1;
    box->UpdateDistance();
    EXPECT_FLOAT_EQ(box->GetDistance(), 1000.0f);
}

TEST_F(Boxes2, InStage16TheMailBoxHoldsTheBossWhileAScreenIsOpen)
{
    stage2.stage = 16;
    mailBox* box = posed<mailBox>({0, 0, 20}, 71);
    ASSERT_EQ(box->Interact(), 1);
    EXPECT_TRUE(stage2.bossPaused);
    EXPECT_EQ(box->IsHoldingBoss(), 1);
    openScreen(true);
    run(box, 0.1f, 5);
    EXPECT_TRUE(stage2.bossPaused);
    openScreen(false);
    box->Update(0.1f);
    EXPECT_FALSE(stage2.bossPaused);
    EXPECT_EQ(box->IsHoldingBoss(), 0);
}

TEST_F(Boxes2, AMysteryBoxTurnsToThePlayerFreezesEveryoneAndRunsItsEventWhenOpen)
{
    keyHero.place({20, 0, 20});
    Testable<MysteryBox>* box = make<MysteryBox>({0, 0, 20}, 88, animatedModel(), {0, 0, 1}, true);
    EXPECT_EQ(box->GetObjectType(), 248);
    EXPECT_EQ(box->GetAnimController()->GetClip(), 4);
    ASSERT_EQ(box->Interact(), 1);
    // Faces +x, the player's side.
    expectNear(RwFrameGetMatrix(RwClumpGetFrame(box->GetClump()))->at, {1, 0, 0});
    EXPECT_EQ(box->IsOpen(), 1);
    EXPECT_EQ(box->GetAnimController()->GetClip(), 1);
    EXPECT_EQ(sounds.count(317), 1);
    EXPECT_EQ(keyHero.frozen, std::vector<RwInt32>{1});
    EXPECT_EQ(enemies.disabled, 1);
    expectNear(*box->GetPosition(), {0, 10, 20});
    EXPECT_TRUE(events.run.empty());
    EXPECT_EQ(box->Interact(), 0);
    box->UpdateDistance();
    EXPECT_FLOAT_EQ(box->GetDistance(), 1000.0f);

    run(box, 0.25f, 5);
    EXPECT_EQ(events.run, std::vector<RwInt32>{88});
    EXPECT_EQ(box->GetAnimController()->GetClip(), 2);
    run(box, 0.25f, 8);
    EXPECT_EQ(events.run.size(), 1u);

    box->Close();
    EXPECT_EQ(keyHero.frozen, (std::vector<RwInt32>{1, 0}));
    EXPECT_EQ(enemies.enabled, 1);
    EXPECT_EQ(box->IsOpen(), 1);
    run(box, 0.25f, 5);
    EXPECT_EQ(box->IsOpen(), 0);
    EXPECT_EQ(box->GetAnimController()->GetClip(), 4);
    expectNear(*box->GetPosition(), {0, 0, 20});
    // Usable again.
    EXPECT_EQ(box->Interact(), 1);
}

TEST_F(Boxes2, AMysteryBoxIsOfferedOnlyAtTheSameHeightOutsideAFreeze)
{
    MysteryBox* box = make<MysteryBox>({0, 0, 20}, 1);
    struct Case
    {
        RwReal y;
        std::uint32_t frozen;
        bool offered;
    };
    for (const Case c : {Case{0, 0, true}, Case{2.9f, 0, true}, Case{3, 0, false},
                         Case{-3, 0, false}, Case{0, 1, false}})
    {
        SCOPED_TRACE(c.y);
        keyHero.place({0, c.y, 0});
        events.frozen = c.frozen;
        box->UpdateDistance();
        EXPECT_EQ(box->GetDistance() < 1000.0f, c.offered);
    }
}

TEST_F(Boxes2, AMysteryBoxDoesNotTurnForAPlayerOnItsAxis)
{
    keyHero.place({0.05f, 0, 20});
    MysteryBox* box = make<MysteryBox>({0, 0, 20}, 0, nullptr, {0, 0, 1});
    ASSERT_EQ(box->Interact(), 1);
    expectNear(RwFrameGetMatrix(RwClumpGetFrame(box->GetClump()))->at, {0, 0, 1});
    // Without clips it is open at once, and closed at once.
    box->Close();
    EXPECT_EQ(box->IsOpen(), 0);
    EXPECT_EQ(keyHero.frozen, (std::vector<RwInt32>{1, 0}));
}

TEST_F(Boxes2, ClosingABoxThatIsNotOpenStillLetsThePlayerGo)
{
    Testable<MysteryBox>* box = make<MysteryBox>({0, 0, 20}, 3, animatedModel(), {0, 0, 1}, true);
    box->Close();
    EXPECT_EQ(keyHero.frozen, std::vector<RwInt32>{0});
    EXPECT_EQ(box->GetAnimController()->GetClip(), 3);
    run(box, 0.25f, 5);
    EXPECT_EQ(box->IsOpen(), 0);
    EXPECT_EQ(box->GetAnimController()->GetClip(), 4);
}

} // namespace
}  // namespace mysterybox_test
