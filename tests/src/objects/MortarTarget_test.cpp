// The mortar on the small stage: the marker under the player, its phases,
// the bomb falling onto it, and markers that end before their bomb lands.
#include "ammotestsupport.h"

#include "src/objects/MortarTarget.h"

namespace mortartarget_test {

using namespace ammotest;

namespace
{
MortarTarget* marker(StageAmmoManager& manager, RwInt32 handle)
{
    return static_cast<MortarTarget*>(manager.GetSlot(handle - 1));
}

// The handle of the first live bomb, 0 for none.
RwInt32 findBomb(StageAmmoManager& manager)
{
    for (RwInt32 i = 0; i < StageAmmoManager::SlotCount; ++i)
        if (Ammo* a = manager.GetSlot(i); a != nullptr && a->GetObjectType() == MortarBomb::Type)
            return i + 1;
    return 0;
}
} // namespace

TEST_F(AmmoStage, TheBombFallsOnTheMarkerUnderThePlayer)
{
    preload();
    player.position = {-50, 0, -50};
    const RwInt32 handle = manager.SpawnAmmo(601, nullptr, nullptr, nullptr);
    ASSERT_NE(handle, 0);
    MortarTarget* m = marker(manager, handle);
    // Under the player, from the top of the world.
    expectNear(*m->GetPosition(), {-50, 100, -50}, 0);
    manager.UpdateAll(kFrame);
    expectNear(m->GetGroundPoint(), {-50, 0, -50}, 1e-3f);

    // Standing on it, the player hurries every phase to 0.2 s.
    int frames = 1;
    while (findBomb(manager) == 0 && frames < 300)
    {
        manager.UpdateAll(kFrame);
        ++frames;
    }
    const RwInt32 bomb = findBomb(manager);
    ASSERT_NE(bomb, 0);
    EXPECT_NEAR(frames * kFrame, 1.3f, 0.15f);
    EXPECT_EQ(m->GetPhase(), 6);
    EXPECT_EQ(outlets.countSound(502), 1);
    EXPECT_GT(outlets.countSound(22), 3);

    // It falls 150 at 150 a second onto the ground point.
    const int fall = runUntilGone(bomb, 3.0f);
    EXPECT_NEAR(fall * kFrame, 1.0f, 0.07f);
    ASSERT_EQ(player.messages.size(), 1u);
    EXPECT_EQ(player.messages[0].message, Message::Hit);
    EXPECT_EQ(player.messages[0].senderType, 602);
    expectNear(player.messages[0].at, {-50, 0, -50}, 1e-3f);
    // The landing sounds, and so does the ending that follows it, both at
    // the ground point.
    ASSERT_EQ(outlets.countSound(405), 2);
    expectNear(outlets.sounds[outlets.sounds.size() - 2].at, {-50, 0, -50}, 1e-3f);
    expectNear(outlets.lastSound(405)->at, {-50, 0, -50}, 1e-3f);
    EXPECT_EQ(outlets.shakes, 1);
    EXPECT_EQ(outlets.impact, 128);
    EXPECT_EQ(outlets.countEffect(322), 1);
    // The bomb's message ends the marker on its next update.
    EXPECT_EQ(manager.IsAlive(handle), 1);
    manager.UpdateAll(kFrame);
    EXPECT_EQ(manager.IsAlive(handle), 0);
}

TEST_F(AmmoStage, TheMarkerChasesOnlyWhileTheEventFlagIsSet)
{
    preload();
    player.position = {-100, 0, -150};
    for (RwInt32 flag : {0, 1})
    {
        events.eventFlag = flag;
        const RwV3d start{0, 0, 0};
        const RwInt32 handle = manager.SpawnAmmo(601, &start, nullptr, nullptr);
        MortarTarget* m = marker(manager, handle);
        step(3.0f);
        ASSERT_EQ(manager.IsAlive(handle), 1);
        if (flag == 0)
            expectNear(*m->GetPosition(), {0, 100, 0}, 0);
        else
        {
            EXPECT_LT(m->GetPosition()->x, -20.0f);
            EXPECT_LT(m->GetPosition()->z, -20.0f);
            expectNear(m->GetGroundPoint(), {m->GetPosition()->x, 0, m->GetPosition()->z}, 1e-3f);
        }
        // Left alone it still calls its bomb, about 8.3 s after it started.
        int frames = 90;
        while (findBomb(manager) == 0 && frames < 400)
        {
            manager.UpdateAll(kFrame);
            ++frames;
        }
        EXPECT_NEAR(frames * kFrame, flag == 0 ? 8.3f : 5.0f, flag == 0 ? 0.2f : 3.5f);
        manager.KillAll();
    }
}

TEST_F(AmmoStage, AMessageEndsTheMarkerAndABombNeverTellsAMarkerThatIsGone)
{
    preload();
    player.position = {-50, 0, -50};
    // Before its bomb: it ends on its next update and calls none.
    const RwInt32 early = manager.SpawnAmmo(601, nullptr, nullptr, nullptr);
    step(0.5f);
    marker(manager, early)->OnMessage(Message::Hit, 1, nullptr, 0);
    manager.UpdateAll(kFrame);
    EXPECT_EQ(manager.IsAlive(early), 0);
    step(3.0f);
    EXPECT_EQ(outlets.countSound(502), 0);

    // After calling its bomb the marker is struck and ends; a new marker
    // takes its slot before the bomb lands. The bomb tells neither.
    const RwInt32 first = manager.SpawnAmmo(601, nullptr, nullptr, nullptr);
    while (findBomb(manager) == 0)
        manager.UpdateAll(kFrame);
    const RwInt32 bomb = findBomb(manager);
    marker(manager, first)->OnMessage(Message::Hit, 1, nullptr, 0);
    manager.UpdateAll(kFrame);
    ASSERT_EQ(manager.IsAlive(first), 0);
    player.position = {-150, 0, 150}; // the next one does not hurry
    const RwInt32 second = manager.SpawnAmmo(601, nullptr, nullptr, nullptr);
    EXPECT_EQ(second, first);
    runUntilGone(bomb, 3.0f);
    EXPECT_EQ(outlets.countSound(405), 2);
    EXPECT_LT(marker(manager, second)->GetPhase(), 6);
}

TEST_F(AmmoStage, TheMarkerDrawsItsLayersByPhase)
{
    preload();
    RwTexture* t[4] = {reinterpret_cast<RwTexture*>(0x10), reinterpret_cast<RwTexture*>(0x20),
                       reinterpret_cast<RwTexture*>(0x30), reinterpret_cast<RwTexture*>(0x40)};
    player.position = {-150, 0, 150};
    events.eventFlag = 0;
    MortarTarget m;
    const RwV3d start{0, 0, 0};
    ASSERT_EQ(m.Init(1, nullptr, nullptr, nullptr, reinterpret_cast<std::intptr_t>(t), &start, nullptr), 1);
    const std::vector<RwTexture*> layers[7] = {
        {t[0], t[1]}, {t[0], t[1]}, {t[0], t[1], t[2]}, {t[0], t[2]},
        {t[0], t[2], t[3]}, {t[0], t[3]}, {t[0], t[3]},
    };
    bool seen[7] = {};
    for (int frame = 0; frame < 400 && m.Update(kFrame); ++frame)
    {
        outlets.quads.clear();
        m.Render();
        const int phase = m.GetPhase();
        seen[phase] = true;
        std::vector<RwTexture*> drawn;
        for (const Outlets::Quad& q : outlets.quads)
            drawn.push_back(q.texture);
        EXPECT_EQ(drawn, layers[phase]) << phase;
        expectNear(outlets.marker, m.GetGroundPoint(), 0);
        // The steady ring lies flat and whole; blinking layers fade across.
        EXPECT_EQ(outlets.quads[0].angle, 0);
        EXPECT_EQ(outlets.quads[0].alpha, 1.0f);
        EXPECT_EQ(outlets.quads[1].alpha, m.GetAlpha());
        if (outlets.quads.size() == 3)
        {
            EXPECT_EQ(outlets.quads[2].alpha, 1 - m.GetAlpha());
        }
        EXPECT_GE(m.GetAngle(), -10.0f);
        EXPECT_LE(m.GetAngle(), 160.0f);
    }
    for (int phase = 0; phase < 7; ++phase)
        EXPECT_TRUE(seen[phase]) << phase;
    // It asked for its bomb through the manager, which keeps it; the bomb
    // will not message a marker that no slot holds.
    EXPECT_NE(m.GetBombHandle(), 0);
    step(2.0f);
    EXPECT_EQ(manager.IsAlive(m.GetBombHandle()), 0);
}
}  // namespace mortartarget_test
