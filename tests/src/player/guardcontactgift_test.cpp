// The player against guarding enemies, boss parts and partners: a swing at
// a guarded side recoils, a boss part's contact knocks the player away or
// only pushes it, and a partner's health gift raises the health once.
#include "tests/src/player/playerworld.h"

#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"

namespace playertest
{
namespace
{

using player::MainChar;

// An enemy double that guards and looks along a forward axis.
class GuardingEnemy : public EnemyDouble
{
public:
    GuardingEnemy(RwV3d at, RwInt32 guard, RwV3d forward)
        : EnemyDouble(at), guard(guard), forward(forward)
    {
    }
    RwInt32 GetGuardFlags() override { return guard; }
    RwV3d GetForward() override { return forward; }
    RwInt32 guard;
    RwV3d forward;
};

TEST_F(PlayerWorld, ASwingAtAGuardedSideRecoilsAndTheOtherSideIsHurt)
{
    // The player faces +z; an enemy looking along -z shows it its front.
    struct Case
    {
        RwInt32 guard;
        RwV3d forward;
        bool blocked;
    };
    const Case cases[] = {
        {0, {0, 0, -1}, false},
        {SmallEnemy::FrontGuard, {0, 0, -1}, true},
        {SmallEnemy::FrontGuard, {0, 0, 1}, false},
        {SmallEnemy::BackGuard, {0, 0, 1}, true},
        {SmallEnemy::BackGuard, {0, 0, -1}, false},
        {SmallEnemy::FrontGuard | SmallEnemy::BackGuard, {0, 0, 1}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "guard " << c.guard << " forward z " << c.forward.z);
        MainChar* p = makePlayer();
        ASSERT_NE(p, nullptr);
        GuardingEnemy enemy({2, 0, 8}, c.guard, c.forward);
        registry.Register(&enemy);
        pad.press(player::RoleAttack);
        bool recoiled = false;
        run(1.0f, [&] { recoiled = recoiled || p->state == 31; });
        EXPECT_EQ(recoiled, c.blocked);
        EXPECT_EQ(enemy.count(10) >= 1, c.blocked);
        EXPECT_EQ(enemy.count(Message::AttackMove1) >= 1, !c.blocked);
        registry.Unregister(&enemy);
        player::DeletePlayer(made);
        made = nullptr;
        EndPack();
        pad = ScriptedPad{};
    }
}

// A boss part that stands somewhere and sends its contact.
class BossPart : public GameObject
{
public:
    explicit BossPart(RwV3d at) : position(at) {}
    RwInt32 GetObjectType() override { return 501; }
    RwV3d* GetPosition() override { return &position; }
    RwV3d position;
};

TEST_F(PlayerWorld, ABossPartsContactKnocksThePlayerAwayOrOnlyPushesIt)
{
    struct Case
    {
        RwInt32 kind;
        RwV3d partAt; // the player stands at the origin facing +z
        RwInt32 immunity;
        RwInt32 state; // -1: only pushed
    };
    const Case cases[] = {
        {507, {0, 0, 20}, 0, 51},  // the part ahead: knocked back
        {507, {0, 0, -20}, 0, 55}, // the part behind: knocked forward
        {504, {0, 0, 20}, 3, 51},  // kinds 504 and 505 hurt through the blinking
        {507, {0, 0, 20}, 3, -1},  // others only push while the player blinks
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " immunity " << c.immunity);
        MainChar* p = makePlayer();
        ASSERT_NE(p, nullptr);
        p->immunityMode = c.immunity;
        BossPart part(c.partAt);
        RwV3d normal{0, 0, c.partAt.z > 0 ? -1.0f : 1.0f};
        RwV3d velocity{1, 0, 0};
        PushRecord record{&normal, nullptr, &velocity, 1};
        p->OnMessage(Message::ContactPush, c.kind, &part,
                     reinterpret_cast<GameMessageParam>(&record));
        if (c.state < 0)
        {
            EXPECT_NE(p->state, 51);
            EXPECT_NE(p->state, 55);
            EXPECT_FLOAT_EQ(p->pushVelocity.x, 1.0f); // the part's velocity
            EXPECT_NE(p->pushVelocity.z, 0.0f);       // and away along the normal
        }
        else
        {
            EXPECT_EQ(p->state, c.state);
            EXPECT_EQ(p->lastHitKind, c.kind);
            EXPECT_NEAR(std::fabs(p->knockback.z), 1.0f, 1e-4f);
        }
        player::DeletePlayer(made);
        made = nullptr;
        EndPack();
    }
}

TEST_F(PlayerWorld, TheTanksPushRecordMovesThePlayerByItsMotionAlone)
{
    // The stage-9 tank (kind 508) pushes with a record, from its landing and
    // from its muzzles alike: the player moves by the record's motion and
    // nothing else changes.
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    BossPart tank({0, 0, 20});
    ASSERT_NE(p->frame, nullptr);
    const RwV3d before = RwFrameGetMatrix(p->frame)->pos;
    const RwInt32 state = p->state;
    RwV3d away{0, 0, -1};
    RwV3d motion{3, 0, -4};
    PushRecord record{&away, nullptr, &motion, 1};
    p->OnMessage(Message::ContactPush, 508, &tank, reinterpret_cast<GameMessageParam>(&record));
    const RwV3d after = RwFrameGetMatrix(p->frame)->pos;
    EXPECT_NEAR(after.x - before.x, 3.0f, 1e-4f);
    EXPECT_NEAR(after.y - before.y, 0.0f, 1e-4f);
    EXPECT_NEAR(after.z - before.z, -4.0f, 1e-4f);
    EXPECT_EQ(p->state, state);
    PushRecord empty{&away, nullptr, nullptr, 1};
    p->OnMessage(Message::ContactPush, 508, &tank, reinterpret_cast<GameMessageParam>(&empty));
    EXPECT_EQ(RwFrameGetMatrix(p->frame)->pos.x, after.x);
}

TEST_F(PlayerWorld, ABossContactWithoutNumbersIsRefused)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    BossPart part({0, 0, 20});
    RwV3d normal{std::numeric_limits<RwReal>::quiet_NaN(), 0, 0};
    RwV3d velocity{0, 0, 0};
    PushRecord record{&normal, nullptr, &velocity, 1};
    const RwInt32 before = p->state;
    p->OnMessage(Message::ContactPush, 507, &part, reinterpret_cast<GameMessageParam>(&record));
    EXPECT_EQ(p->state, before);
    PushRecord empty{nullptr, nullptr, nullptr, 1};
    p->OnMessage(Message::ContactPush, 507, &part, reinterpret_cast<GameMessageParam>(&empty));
    p->OnMessage(Message::ContactPush, 507, &part, 0);
    EXPECT_EQ(p->state, before);
}

TEST_F(PlayerWorld, APartnersHealthGiftRaisesTheHealthOncePerPartner)
{
    struct Case
    {
        RwInt32 kind;
        RwInt32 partner;
        bool flagSet;
        RwInt32 gain;
    };
    const Case cases[] = {
        {101, 111, false, 1}, {102, 111, false, 2}, {101, 119, false, 1},
        {101, 111, true, 0},  {101, 110, false, 0}, // 110 gives no gift
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " partner " << c.partner);
        record = ProgressRecord{};
        record.itemFlags[0] = c.flagSet ? 1 : 0;
        MainChar* p = makePlayer(c.kind);
        ASSERT_NE(p, nullptr);
        const RwInt32 health = p->GetHitPoints();
        const RwInt32 maximum = p->GetMaxHitPoints();
        outlets.sounds.clear();
        p->OnMessage(Message::HealthMaximumUp, c.partner, nullptr, 0);
        EXPECT_EQ(p->GetHitPoints(), health + c.gain);
        EXPECT_EQ(p->GetMaxHitPoints(), maximum + c.gain);
        EXPECT_EQ(outlets.sounded(11117), c.gain > 0);
        player::DeletePlayer(made);
        made = nullptr;
        EndPack();
    }
}

} // namespace
} // namespace playertest
