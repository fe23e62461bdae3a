// The followers' own attacks on a small stage with a fake clock: ch10's
// dash, ch14's charge and rest, ch15's bite, ch09's puddings, ch12's
// recovery items, ch13's bananas and ch02's frying pan.
#include "src/common/gameglobals.h"
#include "src/framework/framework.h"
#include "src/player/FollowerClasses.h"
#include "src/services/vec3.h"
#include "tests/src/player/partnerworld.h"

namespace partnertest
{
namespace
{
using player::FollowerMotion::Attack;
using player::FollowerMotion::Stand;
constexpr RwInt32 Running = player::FollowerMotion::Run;

// An enemy with a property block whose hit points a partner's strike takes.
class LivingEnemy : public playertest::EnemyDouble
{
public:
    explicit LivingEnemy(RwV3d at) : EnemyDouble(at, 1) { block.Int(7) = 1; }
    EnemyProperties* GetProperties() override { return &block; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        EnemyDouble::OnMessage(message, senderType, sender, param);
        if (message == Message::PartnerAction) block.Int(7) = 0;
    }
    EnemyProperties block;
};

class FollowerAttackTest : public PartnerWorld
{
protected:
    void TearDown() override
    {
        // The enemies lived in the test body: the lists forget them unread.
        registry.Clear();
        PartnerWorld::TearDown();
        SetAmmoManager(nullptr);
    }

    void withAmmo() { SetAmmoManager(&ammo); }

    void add(playertest::EnemyDouble& enemy)
    {
        registry.Register(&enemy);
        enemies.push_back(&enemy);
    }

    // ch02 reads its pan after its body: a model with the striking frame and
    // the pan's animation.
    player::FollowerPartner* makePanFollower(RwV3d at, RwV3d direction = {0, 0, 1})
    {
        freshPack();
        Bytes objects;
        chunkbytes::append(objects, bodyBytes());
        chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(0, "PanAttack"));
        chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects, {{"models\\object\\ch02\\ch02npc.anc", playertest::bodyClipTable()},
                            {"models\\object\\ch02\\it01\\it01.anc", playertest::itemClipTable()}});
        auto* partner = dynamic_cast<player::FollowerPartner*>(player::CreatePartner(124));
        if (partner == nullptr) return nullptr;
        partnerStage.actor = partner;
        const RwMatrix m = facing(at, direction);
        partner->Place(&m);
        return partner;
    }

    // Runs frames until the condition holds or the time is up; true when it
    // held.
    bool runUntil(::StagePartner* partner, RwReal seconds, const std::function<bool()>& done)
    {
        const int frames = static_cast<int>(std::lround(seconds * 60.0f));
        for (int i = 0; i < frames && partnerStage.actor == partner; ++i)
        {
            partner->Update(1.0f / 60.0f);
            if (done()) return true;
        }
        return false;
    }

    // The stand-in body's walk is not made for its named frames, which it
    // throws about; a still frame at the height given stands in for one.
    static RwFrame* stillFrame(player::FollowerPartner* partner, RwReal height)
    {
        RwFrame* frame = RwFrameCreate();
        const RwV3d up{0, height, 0};
        RwFrameTranslate(frame, &up, rwCOMBINEREPLACE);
        RwFrameAddChild(partner->rootFrame, frame);
        return frame;
    }

    static RwInt32 clipOf(player::FollowerPartner* partner) { return partner->model->GetClip(); }
    // The partner turns without stretching: its frame's axes stay unit long.
    static void expectUnitAxes(player::FollowerPartner* partner)
    {
        const RwMatrix* m = RwFrameGetWorldMatrix(partner->rootFrame);
        for (const RwV3d* axis : {&m->right, &m->up, &m->at})
            EXPECT_NEAR(vec3::length(*axis), 1.0f, 1e-3f);
    }

    int soundCount(RwInt32 id) const
    {
        return static_cast<int>(std::count(outlets.sounds.begin(), outlets.sounds.end(), id));
    }

    RecordingAmmo ammo;
    std::vector<playertest::EnemyDouble*> enemies;
};

// ch10 ----------------------------------------------------------------------------------

TEST_F(FollowerAttackTest, DashFollowerWindsUpAtDoubleSpeedThenDashesThroughItsTarget)
{
    walker.position = {-30, 0, 0};
    player::FollowerPartner* partner = makeFollower(110, {0, 0, -20});
    ASSERT_NE(partner, nullptr);
    playertest::EnemyDouble enemy({0, 0, 30});
    add(enemy);

    // Below 4 stamina it never starts.
    partner->stamina = 3;
    run(partner, 0.5f);
    EXPECT_NE(partner->motion, Attack);
    EXPECT_EQ(partner->target, nullptr);

    partner->stamina = 4;
    run(partner, 1.0f / 60.0f);
    ASSERT_EQ(partner->motion, Attack);
    EXPECT_EQ(partner->target, &enemy);
    EXPECT_EQ(clipOf(partner), 13);
    // The half-second wind-up takes a quarter of a second.
    EXPECT_TRUE(runUntil(partner, 0.3f, [&] { return clipOf(partner) == 15; }));
    EXPECT_EQ(soundCount(2103), 1);
    const RwReal startZ = partner->RootPosition().z;
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return clipOf(partner) == 16; }));
    EXPECT_GE(enemy.count(Message::PartnerAction), 1);
    EXPECT_GT(partner->RootPosition().z - startZ, 30.0f);
    // The recovery drops the target and the partner stands again.
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return partner->motion == Stand; }));
    EXPECT_EQ(partner->target, nullptr);
}

TEST_F(FollowerAttackTest, DashFollowerRunsTheScriptedAttackAndEndsItsCommandOnce)
{
    walker.position = {-30, 0, 0};
    player::FollowerPartner* partner = makeFollower(110, {0, 0, -20});
    ASSERT_NE(partner, nullptr);
    // A walk still running ends with its own event first.
    RwV3d far{0, 0, -200};
    partner->RunCommand(1, 41, reinterpret_cast<std::intptr_t>(&far));
    partner->RunCommand(7, 42, 3);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{41});
    EXPECT_EQ(partner->commandState, player::CommandActionWait);
    EXPECT_EQ(partner->motion, Attack);
    const RwReal startZ = partner->RootPosition().z;
    run(partner, 0.7f);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{41});
    EXPECT_GT(partner->RootPosition().z - startZ, 30.0f); // the dash moves without a target
    run(partner, 1.0f);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{41, 42}));
    EXPECT_EQ(partner->motion, Stand);
}

TEST_F(FollowerAttackTest, UpgradePickupsRaiseTheFollowersOwnLevel)
{
    for (RwInt32 type : {110, 114, 115})
    {
        player::FollowerPartner* partner = makeFollower(type, {0, 0, 0});
        ASSERT_NE(partner, nullptr) << type;
        const RwInt32 before = partner->staminaMax;
        for (int pickup = 0; pickup < 3; ++pickup)
            partner->OnMessage(Message::PartnerLevel, 0, nullptr, 0);
        EXPECT_EQ(partner->level, 2) << type;
        EXPECT_GT(partner->staminaMax, before) << type;
        partner->Release();
        delete partner;
        partnerStage.actor = nullptr;
    }
}

// ch14 ----------------------------------------------------------------------------------

TEST_F(FollowerAttackTest, RestingChargeFollowerWakesOnlyToThePlayersAttack)
{
    walker.position = {0, 0, 100};
    player::FollowerPartner* partner = makeFollower(114, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    partner->SetMotion(1);
    ASSERT_EQ(partner->motion, 1);
    // Far from the player it would run; resting, it stays.
    run(partner, 1.0f);
    EXPECT_EQ(partner->motion, 1);
    partner->OnMessage(5, 101, &walker, 0);
    EXPECT_EQ(partner->motion, 1);
    // An attack wakes it; 60 or more away it then follows again.
    partner->OnMessage(1, 101, &walker, 0);
    EXPECT_EQ(partner->motion, 2);
    EXPECT_TRUE(runUntil(partner, 1.0f, [&] { return partner->motion == Running; }));

    // Woken with the player near, it rests again.
    walker.position = {0, 0, 20};
    partner->SetMotion(Stand);
    partner->SetMotion(1);
    partner->OnMessage(20, 101, &walker, 0);
    EXPECT_TRUE(runUntil(partner, 1.0f, [&] { return partner->motion == 1; }));
}

TEST_F(FollowerAttackTest, ChargeFollowerStrikesWhatItRunsIntoWithOneSound)
{
    walker.position = {-30, 0, 0};
    player::FollowerPartner* partner = makeFollower(114, {0, 0, -20});
    ASSERT_NE(partner, nullptr);
    // The centre stands above the sphere's reach of the floor.
    partner->centreFrame = stillFrame(partner, 14.0f);
    // Kind 7 stands 18 tall: the charge at the partner's centre reaches it.
    playertest::EnemyDouble enemy({0, 0, 20}, 7);
    add(enemy);
    run(partner, 1.0f / 60.0f);
    ASSERT_EQ(partner->motion, Attack);
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return clipOf(partner) == 15; }));
    // The charge drops the target and starts with its effect and sound.
    EXPECT_EQ(partner->target, nullptr);
    EXPECT_TRUE(outlets.played(206));
    EXPECT_EQ(soundCount(301), 1);
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return clipOf(partner) == 16; }));
    EXPECT_GE(enemy.count(Message::PartnerAction), 1);
    EXPECT_EQ(soundCount(1504), 1);
}

TEST_F(FollowerAttackTest, ChargeAcrossTheFloorStrikesNothing)
{
    walker.position = {-30, 0, 0};
    player::FollowerPartner* partner = makeFollower(114, {0, 0, -20});
    ASSERT_NE(partner, nullptr);
    partner->centreFrame = stillFrame(partner, 14.0f);
    partner->SetMotion(Attack);
    partner->SetMotion(15);
    const RwReal startZ = partner->RootPosition().z;
    run(partner, 0.4f);
    EXPECT_GT(partner->RootPosition().z - startZ, 25.0f);
    EXPECT_EQ(soundCount(1504), 0);
}

// ch15 ----------------------------------------------------------------------------------

TEST_F(FollowerAttackTest, BiterRegainsItsLevelInStaminaWhenWhatItBitIsDefeated)
{
    flow.partnerLevels[player::FollowerIndex(115)] = 3;
    walker.position = {-30, 0, 0};
    player::FollowerPartner* partner = makeFollower(115, {0, 0, -20});
    ASSERT_NE(partner, nullptr);
    ASSERT_EQ(partner->staminaMax, 13);
    partner->stamina = 9;
    LivingEnemy enemy({0, 0, 15});
    add(enemy);
    run(partner, 1.0f / 60.0f);
    ASSERT_EQ(partner->motion, Attack);
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return clipOf(partner) == 15; }));
    EXPECT_TRUE(outlets.played(708));
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return partner->stamina != 9; }));
    EXPECT_EQ(enemy.count(Message::PartnerAction), 1);
    EXPECT_EQ(partner->stamina, 12);
    EXPECT_TRUE(outlets.played(47));

    // Never above the maximum; and nothing recharges it over time.
    partner->stamina = 12;
    auto* biter = static_cast<player::BiterFollower*>(partner);
    enemy.block.Int(7) = 0;
    biter->bittenEnemy = &enemy;
    biter->rechargeEffect = player::EffectSlot{};
    run(partner, 1.0f / 60.0f);
    EXPECT_EQ(partner->stamina, 13);
    partner->stamina = 5;
    run(partner, 3.0f);
    EXPECT_EQ(partner->stamina, 5);
}

// ch09 ----------------------------------------------------------------------------------

TEST_F(FollowerAttackTest, PuddingFollowerThrowsAtTheNearestEnemiesInFrontUpToItsLevel)
{
    withAmmo();
    flow.partnerLevels[player::FollowerIndex(109)] = 2;
    walker.position = {0, 0, 5};
    player::FollowerPartner* partner = makeFollower(109, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(ammo.cloned, std::vector<RwInt32>{607});
    playertest::EnemyDouble nearest({-10, 0, 30});
    playertest::EnemyDouble second({0, 0, 40});
    playertest::EnemyDouble third({10, 0, 60});
    playertest::EnemyDouble behind({0, 0, -45});
    for (auto* e : {&nearest, &second, &third, &behind})
        add(*e);
    run(partner, 1.0f / 60.0f);
    ASSERT_EQ(partner->motion, Attack);
    EXPECT_EQ(partner->target, &nearest);
    EXPECT_TRUE(runUntil(partner, 1.2f, [&] { return !ammo.shots.empty(); }));
    ASSERT_EQ(ammo.count(607), 2);
    EXPECT_FLOAT_EQ(ammo.shots[0].to.z, 30.0f);
    EXPECT_FLOAT_EQ(ammo.shots[1].to.z, 40.0f);
    EXPECT_EQ(ammo.shots[0].owner, reinterpret_cast<std::intptr_t>(partner));
    EXPECT_EQ(soundCount(1801), 1);

    // With nobody in front the pudding flies 50 straight ahead.
    for (auto* e : {&nearest, &second, &third})
        registry.Unregister(e);
    ammo.shots.clear();
    auto* thrower = static_cast<player::PuddingFollower*>(partner);
    thrower->throwPuddings();
    ASSERT_EQ(ammo.shots.size(), 1u);
    const RwV3d ahead = vec3::sub(ammo.shots[0].to, ammo.shots[0].from);
    EXPECT_NEAR(vec3::length(ahead), 50.0f, 1e-3f);
    EXPECT_GT(vec3::dot(ahead, partner->Forward()), 49.9f);
}

TEST_F(FollowerAttackTest, PuddingFollowerLowOnStaminaRechargesInsteadOfAttacking)
{
    withAmmo();
    walker.position = {0, 0, -10};
    player::FollowerPartner* partner = makeFollower(109, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    playertest::EnemyDouble enemy({0, 0, 30});
    add(enemy);
    partner->stamina = 3;
    run(partner, 0.5f);
    EXPECT_NE(partner->motion, Attack);
    // A hit at stamina 2 starts the recharge clip; its end gives a point.
    partner->stamina = 2;
    partner->SetMotion(player::FollowerMotion::Hit);
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return partner->motion == 8; }));
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return partner->motion == Stand; }));
    EXPECT_EQ(partner->stamina, 3);
    EXPECT_TRUE(outlets.played(47));
    EXPECT_GT(partner->rechargeCountdown, 0.0f);
}

// ch12 ----------------------------------------------------------------------------------

TEST_F(FollowerAttackTest, HealerThrowsRecoveryItemsWhenThePlayersHealthRunsLow)
{
    const struct
    {
        RwInt32 level;
        RwInt32 stamina; // -1: the level's
        RwInt32 health;
        int shots;
    } cases[] = {
        {1, -1, 3, 1}, // (6 + 1) / 3 = 2: heals
        {3, -1, 3, 2}, // level 3 throws two
        {1, -1, 4, 0}, // (6 + 1) / 4 = 1: no wish to heal
        {3, 2, 1, 0},  // too tired
    };
    withAmmo();
    for (const auto& c : cases)
    {
        ammo.shots.clear();
        flow.partnerLevels[player::FollowerIndex(112)] = static_cast<std::uint8_t>(c.level);
        walker.position = {0, 0, 30};
        walker.hitPoints = c.health;
        player::FollowerPartner* partner = makeFollower(112, {0, 0, 0});
        ASSERT_NE(partner, nullptr);
        if (c.stamina >= 0) partner->stamina = c.stamina;
        run(partner, 1.2f);
        EXPECT_EQ(ammo.count(628), c.shots) << c.level << " " << c.health;
        for (const RecordingAmmo::Shot& shot : ammo.shots)
            EXPECT_NEAR(shot.to.z, 30.0f, 10.5f);
        expectUnitAxes(partner);
        partner->Release();
        delete partner;
        partnerStage.actor = nullptr;
    }
}

TEST_F(FollowerAttackTest, HealerKeepsHealingUntilThePlayerIsWhole)
{
    withAmmo();
    walker.position = {0, 0, 30};
    walker.hitPoints = 3;
    player::FollowerPartner* partner = makeFollower(112, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    run(partner, 1.2f);
    ASSERT_EQ(ammo.count(628), 1);
    // Health 4 would not start a heal, but the earlier wish holds.
    walker.hitPoints = 4;
    run(partner, 1.5f);
    EXPECT_EQ(ammo.count(628), 2);
    walker.hitPoints = 6;
    run(partner, 1.5f);
    EXPECT_EQ(ammo.count(628), 2);
}

// ch13 ----------------------------------------------------------------------------------

TEST_F(FollowerAttackTest, BananaFollowerHoldsNoBananaInTheHomeStageButTheStreamMovesOn)
{
    withAmmo();
    for (RwInt32 stageNumber : {1, 0})
    {
        partnerStage.stage = stageNumber;
        freshPack();
        Bytes objects;
        chunkbytes::append(objects, bodyBytes());
        chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(5, nullptr)); // banana_p
        chunkbytes::append(objects, walkChunk());             // banana_p.anm
        chunkbytes::append(objects, markedClump(6, nullptr)); // banana_a
        chunkbytes::append(objects, markedClump(7, nullptr)); // banana_b
        chunkbytes::append(objects, walkChunk());             // banana_b.anm
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects, {{"models\\object\\ch13\\ch13.anc", playertest::bodyClipTable()},
                            {"models\\object\\ch13\\banana_p.anc", playertest::itemClipTable()},
                            {"models\\object\\ch13\\banana_b.anc", playertest::itemClipTable()}});
        auto* partner = dynamic_cast<player::BananaFollower*>(player::CreatePartner(113));
        ASSERT_NE(partner, nullptr);
        partnerStage.actor = partner;
        EXPECT_TRUE(streamAtMarker()) << stageNumber;
        EXPECT_EQ(partner->heldBanana != nullptr, stageNumber != 0);
        EXPECT_EQ(partner->heldAnimation != nullptr, stageNumber != 0);
        ASSERT_NE(partner->thrownBanana, nullptr);
        EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(partner->thrownBanana))->pos.x,
                        6.0f + 0.0f * 0.0f);
        ASSERT_NE(partner->peel, nullptr);
        EXPECT_NE(partner->peelAnimation, nullptr);
        partner->Release();
        delete partner;
        partnerStage.actor = nullptr;
    }
}

TEST_F(FollowerAttackTest, BananaFollowerThrowsOneBananaPerAttack)
{
    withAmmo();
    walker.position = {-30, 0, 0};
    player::FollowerPartner* partner = makeFollower(113, {0, 0, -20});
    ASSERT_NE(partner, nullptr);
    playertest::EnemyDouble enemy({0, 0, 40});
    add(enemy);
    run(partner, 1.0f / 60.0f);
    ASSERT_EQ(partner->motion, Attack);
    EXPECT_TRUE(runUntil(partner, 1.2f, [&] { return !ammo.shots.empty(); }));
    EXPECT_EQ(clipOf(partner), 16);
    ASSERT_EQ(ammo.count(616), 1);
    EXPECT_FLOAT_EQ(ammo.shots[0].to.z, 40.0f);
    EXPECT_EQ(soundCount(1701), 1);
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return partner->motion == Stand; }));
    EXPECT_EQ(ammo.count(616), 1);
}

// ch02 ----------------------------------------------------------------------------------

TEST_F(FollowerAttackTest, PanFollowerChasesSwingsAndStrikesAtThePansPoint)
{
    walker.position = {-30, 0, -20};
    player::FollowerPartner* partner = makePanFollower({0, 0, -20});
    ASSERT_NE(partner, nullptr);
    auto* pan = static_cast<player::PanFollower*>(partner);
    ASSERT_NE(pan->pan, nullptr);
    ASSERT_NE(pan->strikeFrame, nullptr);
    EXPECT_TRUE(streamAtMarker());
    // Likewise the stand-in pan's animation; and the hand is a still frame
    // of the partner's model 8 above its root, so the pan's striking point
    // lies 12 ahead of it, 10 up, carried by the partner's own turns.
    pan->panAnimation->Release();
    delete pan->panAnimation;
    pan->panAnimation = nullptr;
    pan->handFrame = stillFrame(partner, 8.0f);
    auto handAtPartner = [] { return false; };
    EXPECT_EQ(partner->GetLevelParam3(), 2);
    EXPECT_EQ(partner->stamina, 10);
    playertest::EnemyDouble enemy({0, 0, 40}, 7);
    add(enemy);
    run(partner, 1.0f / 60.0f);
    ASSERT_EQ(partner->motion, Attack);
    EXPECT_EQ(clipOf(partner), 5); // the chase
    EXPECT_TRUE(runUntil(partner, 2.0f, [&] { return handAtPartner() || clipOf(partner) == 13; }));
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return handAtPartner() || clipOf(partner) == 15; }));
    EXPECT_EQ(soundCount(1205), 1);
    EXPECT_TRUE(runUntil(partner, 0.6f, [&] { return handAtPartner() || clipOf(partner) == 16; }));
    EXPECT_GE(enemy.count(Message::PartnerAction), 1);
    expectUnitAxes(partner);
}

TEST_F(FollowerAttackTest, PanFollowerNeverDodgesAndRebuildsItsPanAfterAResume)
{
    walker.position = {0, 0, 30};
    player::FollowerPartner* partner = makePanFollower({0, 0, 0});
    ASSERT_NE(partner, nullptr);
    playertest::EnemyDouble shooter({0, 0, 20});
    for (int shot = 0; shot < 5; ++shot)
    {
        partner->SetMotion(Stand);
        partner->OnMessage(Message::Hit, 600, &shooter, 0);
        EXPECT_EQ(partner->motion, player::FollowerMotion::Hit);
    }
    // The window came back: the pan is made anew from the model as read.
    auto* pan = static_cast<player::PanFollower*>(partner);
    Framework framework;
    SetFramework(&framework);
    RwClump* before = pan->pan;
    run(partner, 1.0f / 60.0f);
    EXPECT_EQ(pan->pan, before);
    framework.SetResumeFlag(1);
    run(partner, 1.0f / 60.0f);
    SetFramework(nullptr);
    EXPECT_NE(pan->pan, before);
    EXPECT_EQ(pan->panFrame, RwClumpGetFrame(pan->pan));
    EXPECT_NE(pan->strikeFrame, nullptr);

    // A copy that cannot be made (the pan as read has no frame to write):
    // the pan and its animation are gone, and the follower plays on.
    ASSERT_NE(pan->panAnimation, nullptr);
    RwClumpDestroy(pan->panAsRead);
    pan->panAsRead = RwClumpCreate();
    SetFramework(&framework);
    run(partner, 1.0f / 60.0f);
    framework.SetResumeFlag(0);
    run(partner, 0.5f);
    SetFramework(nullptr);
    EXPECT_EQ(pan->pan, nullptr);
    EXPECT_EQ(pan->panAnimation, nullptr);
    EXPECT_EQ(pan->strikeFrame, nullptr);
}

} // namespace
} // namespace partnertest
