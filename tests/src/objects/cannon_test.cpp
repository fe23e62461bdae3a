// The cannon on a small stage with a fake clock and the pad record: made from
// its two models in the pack, manned through the player's message 12, aimed
// with the stick, fired with the fire button, overheated by shots close
// together and by hits on its barrel.
#include "src/objects/cannon.h"

#include "engine/core/rwvector.h"
#include "tests/src/objects/kindsworld.h"

#include <algorithm>

namespace cannon_test {

namespace
{
using namespace kindstest;
using objects::cannon;

class Cannons : public KindsWorld
{
protected:
    // The cannon's model (its stand 20 behind, its gun 10 up) and the
    // barrel's (the muzzle 5 ahead), as they follow each other in the pack.
    void cannonPack()
    {
        RwClump* body = makeClump({0, 0, 0});
        addNamedFrame(body, "Stand", {0, 0, -20}, "3dsmax User Properties");
        addNamedFrame(body, "gun", {0, 10, 0}, "3dsmax User Properties");
        RwClump* barrel = makeClump({0, 0, 0});
        addNamedFrame(barrel, "st17-1 pineapple center", {0, 0, 5}, "3dsmax User Properties");
        databuilder::Bytes stream = streambytes::clumpBytes(body);
        const databuilder::Bytes second = streambytes::clumpBytes(barrel);
        stream.insert(stream.end(), second.begin(), second.end());
        beginPack(stream);
    }

    cannon* placeCannon(RwV3d at = {0, 0, 40})
    {
        loadManager();
        cannonPack();
        std::vector<std::string> names;
        SetPackTrace([](const PackTraceEntry& e, void* user)
                     { static_cast<std::vector<std::string>*>(user)->emplace_back(e.name); },
                     &names);
        const RwV3d ahead{0, 0, 1};
        auto* gun = dynamic_cast<cannon*>(manager.CreateObject(226, &at, &ahead, 0, 0));
        SetPackTrace(nullptr, nullptr);
        // Two models and no clips: without an animation the clip table is
        // not looked for.
        EXPECT_EQ(names, (std::vector<std::string>{"models\\object\\inter\\cannon\\cannon.dff",
                                                   "models\\object\\inter\\cannon\\barrel.dff"}));
        return gun;
    }

    void pad(RwInt32 fire, RwInt32 x = 0, RwInt32 y = 0)
    {
        framework.padCopy.words[1] = fire;
        framework.padCopy.words[kPadLeftStickX] = x;
        framework.padCopy.words[kPadLeftStickY] = y;
    }

    // The player mans the cannon as its use protocol does.
    void man(cannon* gun)
    {
        hero.place(objects::Add(*gun->GetPosition(), {0, 0, -15}));
        manager.Update(0.016f);
        ASSERT_EQ(manager.GetInteractTarget(), gun);
        gun->OnMessage(Message::ManOrLeave, 101, &hero, 1);
    }

    static RwV3d muzzle(cannon* gun)
    {
        RwFrame* frame = RwClumpGetFrame(gun->GetBarrel())->child;
        return RwFrameGetWorldMatrix(frame)->pos;
    }
};

TEST_F(Cannons, ItIsMadeFromItsTwoModelsAndStandsOnItsBody)
{
    cannon* gun = placeCannon();
    ASSERT_NE(gun, nullptr);
    ASSERT_NE(gun->GetBarrel(), nullptr);
    EXPECT_EQ(RwClumpGetWorld(gun->GetClump()), world);
    EXPECT_EQ(RwClumpGetWorld(gun->GetBarrel()), world);
    // Only the body is registered, under the cannon's type.
    EXPECT_EQ(registered(226), 1);
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(226)].objects[0], &gun->GetBody());
    gun->Update(0.016f);
    expectNear(gun->GetBody().position, {0, 10, 40});
    expectNear(muzzle(gun), {0, 10, 45});
    expectNear(gun->GetCameraMatrix().pos, {0, 24, 35});
    // The marker over a free, cool cannon.
    EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 532), 1);
    // Measured to its stand, always facing.
    hero.place({0, 0, 10});
    gun->UpdateDistance();
    EXPECT_FLOAT_EQ(gun->GetDistance(), 10.0f);
    EXPECT_FLOAT_EQ(gun->GetFacing(), 1.0f);
}

TEST_F(Cannons, MannedItFiresThePineappleShellAlongItsBarrelOncePerPress)
{
    cannon* gun = placeCannon();
    ASSERT_NE(gun, nullptr);
    man(gun);
    EXPECT_EQ(gun->GetState(), 2);
    EXPECT_EQ(sounds.cameraStarts, 1);
    EXPECT_EQ(sounds.cameraMatrix, &gun->GetCameraMatrix());
    ASSERT_EQ(hero.scripted.size(), 1u);
    EXPECT_EQ(hero.scripted[0].mode, 0);
    expectNear(hero.scripted[0].matrix->pos, {0, 0, 20});
    EXPECT_EQ(sounds.hints.back(), std::make_pair(2, 1));
    gun->UpdateDistance();
    EXPECT_FLOAT_EQ(gun->GetDistance(), 1000.0f);

    pad(1);
    gun->Update(0.25f);
    ASSERT_EQ(ammo.shots.size(), 1u);
    EXPECT_EQ(ammo.shots[0].type, 626);
    expectNear(ammo.shots[0].from, muzzle(gun));
    expectNear(ammo.shots[0].direction, {0, 0, 1});
    EXPECT_EQ(ammo.shots[0].owner, 0);
    EXPECT_EQ(sounds.count(512), 1);
    EXPECT_EQ(sounds.vibrations, std::vector<RwInt32>{8});
    EXPECT_FLOAT_EQ(gun->GetHeat(), 1.0f);
    // Held down, it fires no more, however long.
    run(gun, 0.25f, 12);
    EXPECT_EQ(ammo.shots.size(), 1u);
    // Released and pressed again after the heat is gone.
    pad(0);
    gun->Update(0.25f);
    pad(1);
    gun->Update(0.25f);
    EXPECT_EQ(ammo.shots.size(), 2u);
    EXPECT_EQ(gun->IsOverheated(), 0);
    // The arc's landing point is shown.
    EXPECT_GE(std::count(outlets.played.begin(), outlets.played.end(), 541), 1);
}

TEST_F(Cannons, ASecondShotAtTheEndOfTheCooldownOverheatsItAndThrowsThePlayerOff)
{
    struct Case
    {
        int framesBetween; // of a quarter second, button up
        bool overheats;
    };
    for (const Case c : {Case{3, true}, Case{4, false}})
    {
        SCOPED_TRACE(c.framesBetween);
        cannon* gun = placeCannon();
        ASSERT_NE(gun, nullptr);
        man(gun);
        hero.scripted.clear();
        pad(1);
        gun->Update(0.25f);
        pad(0);
        run(gun, 0.25f, c.framesBetween);
        pad(1);
        gun->Update(0.25f);
        EXPECT_EQ(ammo.shots.size(), 2u);
        EXPECT_EQ(gun->IsOverheated(), c.overheats ? 1 : 0);
        if (c.overheats)
        {
            EXPECT_FLOAT_EQ(gun->GetHeat(), 1.5f);
            EXPECT_EQ(gun->GetState(), 0);
            ASSERT_EQ(hero.scripted.size(), 1u);
            EXPECT_EQ(hero.scripted[0].mode, -1);
            EXPECT_EQ(sounds.cameraDeletes, 1);
            EXPECT_TRUE(gun->GetSmokeEffect().Owned());
            EXPECT_FALSE(gun->GetAimEffect().Owned());
            EXPECT_EQ(sounds.hints.back(), std::make_pair(2, 0));
            EXPECT_EQ(gun->Interact(), 0);
            // It cools at 0.5 a second: free again after 3 s, with its marker.
            run(gun, 0.25f, 11);
            EXPECT_EQ(gun->IsOverheated(), 1);
            gun->Update(0.25f);
            EXPECT_EQ(gun->IsOverheated(), 0);
            EXPECT_FALSE(gun->GetSmokeEffect().Owned());
            EXPECT_TRUE(gun->GetMarkerEffect().Owned());
            EXPECT_EQ(gun->Interact(), 1);
        }
        else
            EXPECT_EQ(gun->GetState(), 2);
        manager.Release();
        ammo.shots.clear();
        sounds = RecordingKindOutlets{};
        VpkReader::Instance().SetDiscard(false);
        EndPack();
        ClosePackFiles();
    }
}

TEST_F(Cannons, TheStickTurnsItAndRaisesTheBarrelWithinFiveToFortyFive)
{
    cannon* gun = placeCannon();
    ASSERT_NE(gun, nullptr);
    man(gun);
    // Inside +-100 nothing turns.
    pad(0, 100, -100);
    gun->Update(0.1f);
    EXPECT_FLOAT_EQ(gun->GetYaw(), 0.0f);
    EXPECT_EQ(sounds.count(513), 0);
    // A sideways push turns it and leaves the barrel level.
    const RwV3d levelMuzzle = muzzle(gun);
    pad(0, 1000, 50);
    gun->Update(0.1f);
    EXPECT_NEAR(gun->GetYaw(), 7.0f, 1e-3f);
    EXPECT_FLOAT_EQ(gun->GetPitch(), 0.0f);
    EXPECT_NEAR(muzzle(gun).y, levelMuzzle.y, 1e-3f);
    pad(0, -1000, 0);
    gun->Update(0.1f);
    ASSERT_NEAR(gun->GetYaw(), 0.0f, 1e-3f);
    pad(0);
    gun->Update(0.1f);
    sounds.played.clear();
    sounds.stoppedVoices.clear();

    // Full tilt: 70 degrees a second; the pitch stops at 45.
    pad(0, 1000, 1000);
    run(gun, 0.1f, 10);
    EXPECT_NEAR(gun->GetYaw(), 70.0f, 1e-3f);
    EXPECT_NEAR(gun->GetPitch(), 45.0f, 1e-3f);
    EXPECT_EQ(sounds.count(513), 1);
    const auto turning = std::find_if(sounds.played.begin(), sounds.played.end(),
                                      [](const auto& p) { return p.id == 513; });
    EXPECT_EQ(turning->loop, 1);
    pad(0, -1000, -1000);
    run(gun, 0.1f, 20);
    EXPECT_NEAR(gun->GetPitch(), 5.0f, 1e-3f);
    EXPECT_NEAR(gun->GetYaw(), -70.0f, 1e-3f);
    // Back to rest: the turning sound stops.
    pad(0);
    gun->Update(0.1f);
    EXPECT_EQ(sounds.stoppedVoices.size(), 1u);

    // Turned a quarter to its right, lowered to 5 degrees: the shell leaves
    // along the turned barrel, and the barrel stays at its mounting height.
    pad(0, -1000, 0);
    run(gun, 0.1f, 2);
    EXPECT_NEAR(gun->GetYaw(), -84.0f, 1e-3f);
    pad(0, -1000, 0);
    for (int i = 0; i < 60 && gun->GetYaw() > -90.0f + 0.7f; ++i)
        gun->Update(0.01f);
    pad(1);
    gun->Update(0.01f);
    ASSERT_EQ(ammo.shots.size(), 1u);
    const RwV3d dir = ammo.shots[0].direction;
    const RwReal yaw = gun->GetYaw() * 3.14159265f / 180.0f;
    const RwReal pitch = gun->GetPitch() * 3.14159265f / 180.0f;
    EXPECT_NEAR(dir.x, -std::sin(yaw) * std::cos(pitch), 0.02f);
    EXPECT_NEAR(dir.z, std::cos(yaw) * std::cos(pitch), 0.02f);
    EXPECT_NEAR(std::fabs(dir.y), std::sin(pitch), 0.02f);
    EXPECT_NEAR(RwFrameGetWorldMatrix(RwClumpGetFrame(gun->GetBarrel()))->pos.y, 10.0f, 1e-3f);
}

TEST_F(Cannons, AHitOnTheBarrelDisablesItForTenSecondsMannedOrNot)
{
    cannon* gun = placeCannon();
    ASSERT_NE(gun, nullptr);
    gun->Update(0.016f);
    // Nobody mans it: the hit reaches the body in the registry.
    const RwV3d from{0, 10, 60};
    ASSERT_GT(registry.QuerySphere(nullptr, &from, nullptr, 25.0f, 64 | 32 | 128, 0, nullptr), 0);
    GameObject* body = registry.GetHit(0);
    ASSERT_EQ(body, &gun->GetBody());
    body->OnMessage(Message::Hit, 601, nullptr, 0);
    EXPECT_EQ(gun->IsOverheated(), 1);
    EXPECT_FLOAT_EQ(gun->GetHeat(), 5.0f);
    EXPECT_TRUE(gun->GetSmokeEffect().Owned());
    EXPECT_FALSE(gun->GetMarkerEffect().Owned());
    body->OnMessage(Message::ObjectContact, 601, nullptr, 0);
    run(gun, 0.5f, 19);
    EXPECT_EQ(gun->IsOverheated(), 1);
    gun->Update(0.5f);
    EXPECT_EQ(gun->IsOverheated(), 0);

    // Manned: the player takes the hit and the camera goes back.
    man(gun);
    gun->OnMessage(Message::Hit, 601, nullptr, 0);
    EXPECT_EQ(hero.count(Message::Hit), 1);
    EXPECT_EQ(gun->GetState(), 0);
    EXPECT_EQ(sounds.cameraDeletes, 1);
    EXPECT_EQ(sounds.hints.back(), std::make_pair(2, 0));
    EXPECT_FLOAT_EQ(gun->GetHeat(), 5.0f);
}

TEST_F(Cannons, AFrozenStageKeepsEveryoneOffAndLeavingGivesThePlayerBack)
{
    cannon* gun = placeCannon();
    ASSERT_NE(gun, nullptr);
    events.frozen = 1;
    EXPECT_EQ(gun->Interact(), 0);
    gun->OnMessage(Message::ManOrLeave, 101, &hero, 1);
    EXPECT_EQ(gun->GetState(), 0);
    events.frozen = 0;
    man(gun);
    pad(0, 500, 0);
    gun->Update(0.1f);
    EXPECT_EQ(sounds.count(513), 1);
    gun->OnMessage(Message::ManOrLeave, 101, &hero, 0);
    EXPECT_EQ(gun->GetState(), 0);
    EXPECT_EQ(hero.scripted.back().mode, -1);
    EXPECT_EQ(sounds.cameraDeletes, 1);
    EXPECT_EQ(sounds.stoppedVoices.size(), 1u);
    EXPECT_FALSE(gun->GetAimEffect().Owned());
    EXPECT_TRUE(gun->GetMarkerEffect().Owned());
    EXPECT_EQ(sounds.hints.back(), std::make_pair(2, 0));
}

TEST_F(Cannons, TheAimEffectShowsWhereTheArcMeetsTheFloorOrItsLastProbe)
{
    // Level from 10 up: the probe from 0.2 s (4 up) to 0.3 s (3.5 down)
    // meets the floor 4/7.5 of the way along.
    cannon* gun = placeCannon();
    ASSERT_NE(gun, nullptr);
    man(gun);
    gun->Update(0.1f);
    ASSERT_TRUE(gun->GetAimEffect().Owned());
    expectNear(outlets.lastMoved, {0, 0, 45.0f + 350.0f * (0.2f + 0.1f * 4.0f / 7.5f)}, 0.05f);
    manager.Release();
    EndPack();
    ClosePackFiles();

    // Near the edge of the floor it falls past it: the effect stands at the
    // last of the 41 probes, 4.1 s along the arc.
    gun = placeCannon({0, 0, 450});
    ASSERT_NE(gun, nullptr);
    man(gun);
    gun->Update(0.1f);
    expectNear(outlets.lastMoved, {0, 10.0f - 150.0f * 4.1f * 4.1f, 455.0f + 350.0f * 4.1f}, 0.5f);
}

TEST_F(Cannons, AResumedWindowLocksTheAimArcForTheRestOfTheStage)
{
    cannon* gun = placeCannon();
    ASSERT_NE(gun, nullptr);
    man(gun);
    gun->Update(0.1f);
    EXPECT_TRUE(gun->GetAimEffect().Owned());
    framework.resumeFlag = 1;
    gun->Update(0.1f);
    framework.resumeFlag = 0;
    EXPECT_EQ(manager.m_bAimLock, 1);
    EXPECT_FALSE(gun->GetAimEffect().Owned());
    const auto shown = std::count(outlets.played.begin(), outlets.played.end(), 541);
    run(gun, 0.1f, 5);
    EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 541), shown);
}

} // namespace
}  // namespace cannon_test
