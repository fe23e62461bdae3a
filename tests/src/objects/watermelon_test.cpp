// The water cannon on a small stage with a fake clock: manned and left by
// message 12, turned and tilted by the stick with a dead zone and limits,
// spraying what lies ahead every frame (and once more at each loop of its
// clip), and put out of action for ten seconds by a hit while manned.
#include "src/objects/watermelon.h"

#include "tests/src/objects/kinds2world.h"

#include <algorithm>

namespace watermelon_test {

namespace
{
using namespace kinds2test;
using objects::watermelon;

// Also keeps the vibration channels and the sound moves.
class CannonOutlets : public RecordingKindOutlets
{
public:
    RwInt32 StartVibrationChannel(RwInt32 pattern, RwInt32, RwInt32) override
    {
        vibrations.push_back(pattern);
        return 6;
    }
    void StopVibration(RwInt32 mask, RwInt32 channel) override
    {
        stoppedChannels.push_back(channel);
        EXPECT_EQ(mask, 3);
    }
    void MoveSound(const SoundHandle&, const RwV3d* position) override
    {
        moved.push_back(*position);
    }
    std::vector<RwInt32> stoppedChannels;
    std::vector<RwV3d> moved;
};

class WaterCannon : public Kinds2World
{
protected:
    void SetUp() override
    {
        Kinds2World::SetUp();
        objects::SetKindOutlets(&cannonSounds);
    }
    // A cannon at (0, 0, 50) facing +z with its seat and two muzzles.
    Testable<watermelon>* cannonAt()
    {
        RwClump* model = animatedModel();
        addNamedFrame(model, "Pomel", {0, 5, -10});
        addNamedFrame(model, "Dummy_GunMuzzle", {-3, 4, 10});
        addNamedFrame(model, "Dummy_GunMuzzle", {3, 4, 10});
        return make<watermelon>({0, 0, 50}, 0, model, {0, 0, 1}, true);
    }
    void stick(RwInt32 turn, RwInt32 tilt, RwInt32 fire = 0)
    {
        framework.padCopy.words[17] = turn;
        framework.padCopy.words[18] = tilt;
        framework.padCopy.words[1] = fire;
    }
    int effects(RwInt32 number) const
    {
        return static_cast<int>(std::count(outlets.played.begin(), outlets.played.end(), number));
    }
    CannonOutlets cannonSounds;
};

TEST_F(WaterCannon, ThePlayerMansItFromItsSeatAndLeavesIt)
{
    watermelon* gun = cannonAt();
    EXPECT_EQ(gun->GetObjectType(), 243);
    ASSERT_NE(gun->GetSeatFrame(), nullptr);
    EXPECT_NE(gun->GetMuzzleFrame(1), nullptr);
    EXPECT_EQ(gun->GetMuzzleFrame(2), nullptr);
    EXPECT_EQ(effects(532), 1);
    expectNear(outlets.playedAt[0], {0, 22, 50});
    expectNear(gun->GetCameraMatrix().pos, {0, 35, -20});
    // Measured to the seat from any side.
    keyHero.place({0, 5, 0}, {0, 0, -1});
    gun->UpdateDistance();
    EXPECT_NEAR(gun->GetDistance(), 40.0f, 0.1f);
    EXPECT_FLOAT_EQ(gun->GetFacing(), 1.0f);
    EXPECT_EQ(gun->Interact(), 1);

    events.frozen = 1;
    gun->OnMessage(Message::ManOrLeave, 101, &keyHero, 1);
    EXPECT_EQ(gun->GetState(), 0);
    events.frozen = 0;
    gun->OnMessage(Message::ManOrLeave, 101, &keyHero, 1);
    EXPECT_EQ(gun->GetState(), 2);
    EXPECT_EQ(cannonSounds.cameraMatrix, &gun->GetCameraMatrix());
    ASSERT_EQ(keyHero.scripted.size(), 1u);
    EXPECT_EQ(keyHero.scripted[0].mode, 0);
    expectNear(keyHero.scripted[0].matrix->pos, {0, 5, 40});
    EXPECT_EQ(outlets.stopped, 1);
    EXPECT_EQ(cannonSounds.hints.back(), (std::pair<RwInt32, RwInt32>{2, 1}));
    gun->UpdateDistance();
    EXPECT_FLOAT_EQ(gun->GetDistance(), 1000.0f);

    gun->OnMessage(Message::ManOrLeave, 101, &keyHero, 0);
    EXPECT_EQ(gun->GetState(), 0);
    EXPECT_EQ(cannonSounds.cameraDeletes, 1);
    ASSERT_EQ(keyHero.scripted.size(), 2u);
    EXPECT_EQ(keyHero.scripted[1].mode, -1);
    EXPECT_EQ(cannonSounds.hints.back(), (std::pair<RwInt32, RwInt32>{2, 0}));
    EXPECT_EQ(effects(532), 2);
}

TEST_F(WaterCannon, TheStickTurnsItPastADeadZoneAndTiltsItWithinLimits)
{
    watermelon* gun = cannonAt();
    gun->OnMessage(Message::ManOrLeave, 101, &keyHero, 1);
    struct Case
    {
        RwInt32 turn, tilt;
        RwReal dt;
        RwReal yaw, pitch; // after the step
    };
    const Case cases[] = {
        {100, -100, 0.5f, 0, 0},                             // inside the dead zone
        {1000, 0, 0.5f, 35, 0},                              // full deflection: 70 a second
        {-550, 0, 1.0f, 0, 0},                               // half of the rest back
        {0, 1000, 1.0f, 0, 30},                              // the tilt stops at 30
        {0, -1000, 0.25f, 0, 12.5f}, {0, -1000, 1.0f, 0, 0}, // and at 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.turn * 10000 + c.tilt);
        stick(c.turn, c.tilt);
        gun->Update(c.dt);
        EXPECT_NEAR(gun->GetYaw(), c.yaw, 1e-3f);
        EXPECT_NEAR(gun->GetPitch(), c.pitch, 1e-3f);
    }
    // Turning plays the turn sound once.
    EXPECT_EQ(cannonSounds.count(521), 1);
    EXPECT_TRUE(cannonSounds.stoppedVoices.empty());
    // A quarter turn the other way: the barrel looks along -x.
    stick(1000, 0);
    for (int i = 0; i < 9; ++i)
        gun->Update(1.0f / 7);
    stick(0, 0);
    gun->Update(0.1f);
    const RwMatrix* world = RwFrameGetWorldMatrix(RwClumpGetFrame(gun->GetClump()));
    EXPECT_NEAR(gun->GetYaw(), 90.0f, 1e-2f);
    expectNear(world->pos, {0, 0, 50});
    EXPECT_NEAR(std::fabs(world->at.x), 1.0f, 1e-3f);
    // Standing still stops the turn sound.
    EXPECT_EQ(cannonSounds.stoppedVoices.size(), 1u);
}

TEST_F(WaterCannon, FiringSpraysWhatLiesAheadEveryFrameAndAtEachLoop)
{
    Bystander* target = stand(1, {0, 0, 150});
    watermelon* gun = cannonAt();
    gun->OnMessage(Message::ManOrLeave, 101, &keyHero, 1);
    stick(0, 0, 1);
    gun->Update(0.1f);
    EXPECT_EQ(gun->IsFiring(), 1);
    EXPECT_EQ(cannonSounds.vibrations, std::vector<RwInt32>{10});
    EXPECT_EQ(effects(52301), 2);
    EXPECT_EQ(effects(541), 1);
    stick(0, 0, 2);
    // One hit a frame, and one more at the end of each loop of clip 0.
    run(gun, 0.25f, 4);
    EXPECT_EQ(target->count(Message::Hit), 4 + 1);
    EXPECT_EQ(target->received[0].senderType, 243);
    EXPECT_EQ(cannonSounds.count(520), 1);
    EXPECT_GE(effects(411), 1);

    stick(0, 0, 0);
    gun->Update(0.1f);
    EXPECT_EQ(gun->IsFiring(), 0);
    EXPECT_EQ(cannonSounds.stoppedChannels, std::vector<RwInt32>{6});
    const int hits = target->count(Message::Hit);
    run(gun, 0.25f, 4);
    EXPECT_EQ(target->count(Message::Hit), hits);
    // The splash stays on the target while the cannon aims at it.
    EXPECT_TRUE(gun->GetSplash().Owned());
}

TEST_F(WaterCannon, SprayingTheBossLoopsItsSoundUntilTheSprayLeavesIt)
{
    Bystander* boss = stand(512, {0, 0, 150});
    watermelon* gun = cannonAt();
    gun->OnMessage(Message::ManOrLeave, 101, &keyHero, 1);
    stick(0, 0, 1);
    gun->Update(0.05f);
    stick(0, 0, 2);
    gun->Update(0.05f);
    gun->Update(0.05f);
    EXPECT_EQ(cannonSounds.count(639), 1);
    ASSERT_EQ(cannonSounds.moved.size(), 1u);
    // Moved to where the spray meets the boss's body.
    EXPECT_GT(cannonSounds.moved[0].z, 50.0f);
    EXPECT_LT(cannonSounds.moved[0].z, 150.0f);
    EXPECT_GE(boss->count(Message::Hit), 2);
    // Turned away from the boss: the loop stops.
    stick(1000, 0, 2);
    gun->Update(1.0f);
    stick(0, 0, 2);
    const std::size_t before = cannonSounds.stoppedVoices.size();
    gun->Update(0.05f);
    EXPECT_GT(cannonSounds.stoppedVoices.size(), before);
}

TEST_F(WaterCannon, AHitWhileMannedThrowsThePlayerOffForTenSeconds)
{
    watermelon* gun = cannonAt();
    gun->OnMessage(Message::ManOrLeave, 101, &keyHero, 1);
    stick(0, 0, 1);
    gun->Update(0.1f);
    gun->OnMessage(Message::Hit, 1, nullptr, 0);
    EXPECT_EQ(keyHero.count(Message::Hit), 1);
    EXPECT_EQ(gun->GetState(), 0);
    EXPECT_EQ(gun->IsFiring(), 0);
    EXPECT_EQ(cannonSounds.cameraDeletes, 1);
    EXPECT_EQ(cannonSounds.hints.back(), (std::pair<RwInt32, RwInt32>{2, 0}));
    EXPECT_EQ(gun->IsRecovering(), 1);
    stick(0, 0, 0);
    gun->Update(0.1f);
    EXPECT_EQ(effects(424), 1);
    gun->UpdateDistance();
    EXPECT_FLOAT_EQ(gun->GetDistance(), 1000.0f);
    run(gun, 1.0f, 9);
    EXPECT_EQ(gun->IsRecovering(), 1);
    gun->Update(1.0f);
    EXPECT_EQ(gun->IsRecovering(), 0);
    gun->UpdateDistance();
    EXPECT_LT(gun->GetDistance(), 1000.0f);
    EXPECT_TRUE(gun->GetMarker().Owned());
}

} // namespace
}  // namespace watermelon_test
