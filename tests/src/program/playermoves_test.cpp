// The player's moves that the ground and the fights call for, on the keys
// alone in the program's frame loop on the data set. The rough ground beside
// the way in stages 4 and 8 has no face to stand on: walked onto, its crests
// hold the player up, and a player who stops there hops off onto the floor,
// in view of the camera all the while. In stage 4 the band's big member,
// felled, leaves its stars where it fell; walked over, they fill the special
// gauge, and the special key then spins the player into the member that has
// dropped back in, which the spin hurts. The second character's dive lands
// on that member and hurts it, and a gauge brought full into the stage
// starts the blast, which stuns it. A partner taken along goes for it, and
// its attack lands; the healer throws a hurt player a cake, and a banana
// peel that lands in stage 10 slips under the runner drawn over it and goes
// when the slip ends.
#include "src/common/enemyproperties.h"
#include "src/enemies/EnemyEffectSlots.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/ProgressRecord.h"
#include "src/objects/AmmoManager.h"
#include "src/objects/GroundShots.h"
#include "src/objects/ItemManager.h"
#include "src/objects/PickupItem.h"
#include "src/player/FollowerPartner.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/defaultkeys.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/enemyrunner.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/stageordinarylayout.h"

#include <cmath>
#include <functional>
#include <ostream>

namespace playermoves_test {

namespace
{
using stagetest::debugText;
using objects::PickupItem;
using testkeys::kAttackKey;

constexpr std::uint16_t kNoScreen = 0xFFFF;
// The special role's button (the circle) on the keyboard.
const int kSpecialKey = testkeys::defaultKey(kMapCircle);
const int kJumpKey = testkeys::defaultKey(kMapCross);
constexpr RwInt32 kHop = 124;
constexpr RwInt32 kDiveLanding = 118;
constexpr RwInt32 kBlast = 122;
// The hit an enemy takes from the growing blast.
constexpr RwInt32 kStunned = 15;
constexpr RwInt32 kSpinStart = 119;
constexpr RwInt32 kSpin = 120;
constexpr RwInt32 kPowerStar = 313;

class PlayerMoveKeys : public stagetest::KeyedStageProgram
{
protected:
    void enter(int stage, const std::function<void()>& choose = {})
    {
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(stage, choose));
        ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
    }

    player::MainChar* body() { return static_cast<player::MainChar*>(player()); }
    RwInt32 move() { return player()->GetStateNumber(); }

    bool inView()
    {
        int x = 0, y = 0;
        RwV3d at = playerAt();
        at.y += 10;
        return stagetest::projectToFrame(at, 640, 480, x, y);
    }

    static enemies::SmallEnemyManager* enemies()
    {
        return dynamic_cast<enemies::SmallEnemyManager*>(GetStageWorld()->GetSmallEnemyManager());
    }

    // The nearest power star still lying, or null.
    const PickupItem* nearestStar()
    {
        auto* items = dynamic_cast<objects::ItemManager*>(GetItemManager());
        const PickupItem* best = nullptr;
        float bestDistance = 1e9f;
        for (RwInt32 g = 0; g < objects::ItemManager::GroupSlots; ++g)
            for (RwInt32 i = 0; i < items->GetGroupCount(g); ++i)
            {
                PickupItem* item = items->GetGroupItem(g, i);
                if (item == nullptr || item->GetItemId() != kPowerStar ||
                    item->GetState() == PickupItem::Gone || item->GetPosition() == nullptr)
                    continue;
                const RwV3d p = *item->GetPosition();
                const float d = std::hypot(p.x - playerAt().x, p.z - playerAt().z);
                if (d < bestDistance)
                {
                    bestDistance = d;
                    best = item;
                }
            }
        return best;
    }

    // The arrows toward the enemy until it is within `near`; false when that
    // takes more than `seconds`.
    bool closeIn(SmallEnemyObject* enemy, float near, int seconds = 8)
    {
        for (int n = 0; n < 60 * seconds; ++n)
        {
            const RwV3d at = *enemy->GetPosition();
            if (std::hypot(at.x - playerAt().x, at.z - playerAt().z) < near)
            {
                releaseArrows();
                return true;
            }
            steerToward(at);
            frame();
        }
        releaseArrows();
        return false;
    }

    // One frame of striking at the enemy: up to it, then the attack key
    // down for a few frames in every twenty.
    void strikeAt(SmallEnemyObject* enemy, int n)
    {
        const RwV3d at = *enemy->GetPosition();
        const float d = std::hypot(at.x - playerAt().x, at.z - playerAt().z);
        const int phase = n % 20;
        if (d > 28.0f && phase >= 6)
        {
            steerToward(at);
            input_->setKey(kAttackKey, false);
        }
        else
        {
            releaseArrows();
            input_->setKey(kAttackKey, phase < 4);
        }
        frame();
    }
};

class RoughGround : public PlayerMoveKeys, public ::testing::WithParamInterface<int>
{
};

TEST_P(RoughGround, HoldsThePlayerUpOnItsRidgesAndHopsAStandingPlayerOffInView)
{
    const int stage = GetParam();
    const databuilder::RoughGround* g = databuilder::FindRoughGround(stage);
    ASSERT_NE(g, nullptr);
    ASSERT_NO_FATAL_FAILURE(enter(stage));
    const float middle = (g->x0 + g->x1) / 2;
    const RwV3d before{middle, 0, g->z0 - 30};
    ASSERT_TRUE(walk({before}, 6, 600, [] { return false; }))
        << playerAt().x << ", " << playerAt().z;
    EXPECT_NEAR(playerAt().y, 0, 1) << "the floor before it holds the player";

    // Onto it, up to its middle: the crests hold the player up.
    const auto over = [&] { return playerAt().z > g->z0 && playerAt().z < g->z1; };
    const float half = (g->z0 + g->z1) / 2;
    int n = 0;
    for (; n < 300 && playerAt().z < half; ++n)
    {
        steerToward({middle, 0, g->z1 + 30});
        frame();
    }
    releaseArrows();
    ASSERT_LT(n, 300) << "held back at " << playerAt().x << ", " << playerAt().z;
    EXPECT_GT(playerAt().y, databuilder::roughRidgeHeight - 2) << "through the ridges";

    // Let go, the player finds nothing to stand on and hops until it is off.
    bool hopped = false;
    int outOfView = 0;
    for (n = 0; n < 60 * 4 && (over() || move() != 0); ++n)
    {
        frame();
        hopped = hopped || (over() && move() == kHop);
        outOfView += inView() ? 0 : 1;
    }
    EXPECT_TRUE(hopped) << "no hop on the ridges";
    EXPECT_FALSE(over()) << "still on it at " << playerAt().x << ", " << playerAt().y << ", "
                         << playerAt().z << " in move " << move();
    EXPECT_EQ(move(), 0);
    EXPECT_NEAR(playerAt().y, 0, 1) << "not down on the floor";
    EXPECT_EQ(outOfView, 0) << "frames with the player out of view";
}

INSTANTIATE_TEST_SUITE_P(DataSet, RoughGround, ::testing::Values(4, 8));

TEST_F(PlayerMoveKeys, FelledStarsFillTheGaugeAndTheSpecialKeySpinsIntoTheEnemy)
{
    ASSERT_NO_FATAL_FAILURE(enter(4));
    SmallEnemyObject* enemy = enemies()->FindEnemyObject(700000);
    ASSERT_NE(enemy, nullptr) << debugText();
    EXPECT_EQ(body()->specialGauge, 0);

    // The band's member drops back in each time it falls.
    for (int round = 0; round < 3 && body()->specialGauge < 10; ++round)
    {
        SCOPED_TRACE(round);
        for (int n = 0; n < 60 * 5 && enemy->Props().Int(EnemyWord::Defeated) == 1; ++n)
            frame();
        for (int n = 0; n < 60 * 30 && enemy->Props().Int(EnemyWord::Defeated) == 0; ++n)
            strikeAt(enemy, n);
        input_->setKey(kAttackKey, false);
        ASSERT_EQ(enemy->Props().Int(EnemyWord::Defeated), 1) << "never felled";
        for (int n = 0; n < 60 * 8; ++n)
        {
            const PickupItem* star = nearestStar();
            if (star == nullptr) break;
            steerToward(*const_cast<PickupItem*>(star)->GetPosition());
            frame();
        }
        releaseArrows();
    }
    ASSERT_GE(body()->specialGauge, 10);
    ASSERT_LT(body()->specialGauge, 20);
    const RwInt32 full = body()->specialGauge;

    // Back in, it closes in; the special key spins the player into it.
    for (int n = 0; n < 60 * 5 && enemy->Props().Int(EnemyWord::Defeated) == 1; ++n)
        frame();
    ASSERT_EQ(enemy->Props().Int(EnemyWord::Defeated), 0);
    ASSERT_TRUE(closeIn(enemy, 60)) << "it never came near";
    // The special key held until the player is free to start it (a blow
    // may land first); the spin carries the player on toward it.
    const RwInt32 hp = enemy->Props().Int(EnemyWord::HP);
    bool started = false, spun = false, hurt = false;
    input_->setKey(kSpecialKey, true);
    for (int n = 0; n < 60 * 4 && !(spun && move() != kSpin); ++n)
    {
        if (started) input_->setKey(kSpecialKey, false);
        steerToward(*enemy->GetPosition());
        frame();
        started = started || move() == kSpinStart;
        spun = spun || move() == kSpin;
        hurt = hurt || enemy->Props().Int(EnemyWord::HP) < hp;
    }
    releaseArrows();
    EXPECT_TRUE(started);
    EXPECT_TRUE(spun) << "no spin; move " << move();
    EXPECT_EQ(body()->specialGauge, full - 10);
    EXPECT_TRUE(hurt) << "the spin did not hurt it";
}

// The second character, brought into stage 4 with the gauge full from the
// stages before (as the save carries it): beside the band's big member, a
// jump, a second jump at its top and the attack key dive the player onto the
// floor, whose landing strikes the member; the special key then starts the
// blast, which stuns it as it grows.
TEST_F(PlayerMoveKeys, TheDiveLandsOnTheEnemyAndAFullGaugeBlastStunsIt)
{
    ASSERT_NO_FATAL_FAILURE(enter(4,
                                  []
                                  {
                                      GetGameFlowData()->selectedCharacter = 2;
                                      GetProgressRecord()->carriedValue = 20;
                                  }));
    ASSERT_EQ(player()->GetObjectType(), 102);
    ASSERT_EQ(body()->specialGauge, 20);
    SmallEnemyObject* enemy = enemies()->FindEnemyObject(700000);
    ASSERT_NE(enemy, nullptr);
    ASSERT_TRUE(closeIn(enemy, 30)) << "never near it";

    const auto hurtBy = [&](auto&& keys, RwInt32 move, int limit)
    {
        const RwInt32 hp = enemy->Props().Int(EnemyWord::HP);
        bool moved = false, hurt = false;
        for (int n = 0; n < limit && !(moved && hurt); ++n)
        {
            keys(n);
            frame();
            moved = moved || this->move() == move;
            hurt = hurt || enemy->Props().Int(EnemyWord::HP) < hp;
        }
        for (int key : {kJumpKey, kAttackKey, kSpecialKey})
            input_->setKey(key, false);
        EXPECT_TRUE(moved) << "no move " << move << "; the player is in " << this->move();
        EXPECT_TRUE(hurt) << "move " << move << " did not hurt it";
    };
    // Jump, jump again as the first rises, attack in the second.
    hurtBy(
        [&](int n)
        {
            input_->setKey(kJumpKey, n < 4 || (n >= 14 && n < 18));
            input_->setKey(kAttackKey, n >= 26 && n < 30);
        },
        kDiveLanding, 60 * 3);
    for (int n = 0; n < 60 && move() != 0; ++n)
        frame();
    // The blast stuns every enemy near while it grows.
    bool blasted = false, stunned = false;
    for (int n = 0; n < 60 * 2 && !(blasted && stunned); ++n)
    {
        input_->setKey(kSpecialKey, n < 30 && !blasted);
        frame();
        blasted = blasted || move() == kBlast;
        stunned = stunned || (blasted && enemy->Props().Int(EnemyWord::HitKind) == kStunned);
    }
    input_->setKey(kSpecialKey, false);
    EXPECT_TRUE(blasted) << "no blast; the player is in " << move();
    EXPECT_TRUE(stunned) << "the blast did not reach it";
    EXPECT_EQ(body()->specialGauge, 0);
}

// A partner taken along into stage 4 goes for the band's big member while
// the player stands off it, and its attack lands: the chargers' blows and
// the stomp take hit points; a pudding disarms it and a banana slows it,
// and either makes it reel. Stage 10's runner, disarmed, reels and then
// flees. Stage 1's fighter, disarmed by a pudding, reels too, the stage's
// own follower stomping about it.
struct PartnerBlow
{
    RwInt32 type;
    RwInt32 effect; // 0: hit points taken; else the effect slot's mode
    int stage = 4;
    RwInt32 kind = 7;
    // A local state the enemy goes on into after the blow (0: none asked).
    RwInt32 after = 0;
};

void PrintTo(const PartnerBlow& blow, std::ostream* os)
{
    *os << "partner " << blow.type << " on kind " << blow.kind;
}

class PartnerFights : public PlayerMoveKeys, public ::testing::WithParamInterface<PartnerBlow>
{
};

TEST_P(PartnerFights, TheAttackLandsOnTheEnemyThePlayerStandsNear)
{
    const PartnerBlow blow = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        enter(blow.stage, [&] { GetGameFlowData()->mapEntryChoice = blow.type; }));
    auto* partner = dynamic_cast<player::StagePartner*>(GetStageWorld()->FindPartner(blow.type));
    ASSERT_NE(partner, nullptr);
    SmallEnemyObject* enemy = enemies()->FindEnemyObject(100000 * blow.kind);
    ASSERT_NE(enemy, nullptr);
    const bool runner = blow.kind == 24;
    // Stage 1's own kinds have no row of the kind table: they reel in the
    // state of their kind's number.
    const databuilder::EnemyKind* row = databuilder::FindEnemyKind(blow.kind);
    const RwInt32 reelState = runner           ? databuilder::RunnerState::reels
                              : row != nullptr ? databuilder::PartnerEffectState(*row)
                                               : EnemyEffectSlots::StateOfKind(blow.kind);
    ASSERT_NE(reelState, 0);
    const RwInt32 reel = 100 * blow.kind + reelState;
    const RwInt32 flees = 100 * blow.kind + databuilder::RunnerState::flees;
    // Across the stage to it, for a kind that stands off.
    ASSERT_TRUE(closeIn(enemy, 60, 15));
    const RwInt32 hp = enemy->Props().Int(EnemyWord::HP);
    bool attacked = false, landed = false, reeled = false, fled = false, after = blow.after == 0;
    for (int n = 0; n < 60 * 10 && !(attacked && landed && (!runner || fled) && after); ++n)
    {
        // The player stays by an enemy that backs off.
        frameBeside(*enemy->GetPosition(), 60.0f);
        after = after || enemy->Props().Int(EnemyWord::State) == 100 * blow.kind + blow.after;
        attacked = attacked || partner->motion == player::FollowerMotion::Attack;
        if (blow.effect == 0)
            landed = landed || enemy->Props().Int(EnemyWord::HP) < hp;
        else
        {
            landed = landed || enemies()->IsEffectSlotActive(*enemy, blow.effect) != 0;
            reeled = reeled || enemy->Props().Int(EnemyWord::State) == reel;
            fled = fled || (reeled && enemy->Props().Int(EnemyWord::State) == flees);
        }
    }
    EXPECT_TRUE(attacked) << "it never went for it";
    EXPECT_TRUE(landed) << "the attack never landed";
    if (blow.effect != 0)
    {
        EXPECT_TRUE(reeled) << "it took the throw without a reel";
    }
    if (runner)
    {
        EXPECT_TRUE(fled) << "the runner never made off";
    }
    EXPECT_TRUE(after) << "never on into local state " << blow.after << "; in "
                       << enemy->Props().Int(EnemyWord::State);
}

INSTANTIATE_TEST_SUITE_P(DataSet, PartnerFights,
                         ::testing::Values(PartnerBlow{109, 2}, PartnerBlow{110, 0},
                                           PartnerBlow{111, 0}, PartnerBlow{113, 1},
                                           PartnerBlow{114, 0}, PartnerBlow{115, 0},
                                           PartnerBlow{109, 2, 10, 24}, PartnerBlow{109, 2, 1, 2},
                                           // Struck, kind 10 jumps away from the blow;
                                           // kind 13 is thrown up, then flies off from it.
                                           PartnerBlow{110, 0, 7, 10, 76},
                                           PartnerBlow{110, 0, 8, 13, 77}));


// The healer taken along into stage 4: the player stands by the band's big
// member, without a blow, until its tackles have taken half the player's
// health; then the healer throws a cake at the player, and the cake, caught
// in the air or picked up where it fell, gives health back.
TEST_F(PlayerMoveKeys, TheHealerThrowsAHurtPlayerACakeThatHeals)
{
    constexpr RwInt32 kHealer = 112;
    // The cake in flight answers as the berry cake item it becomes.
    constexpr RwInt32 kCake = 304;
    ASSERT_NO_FATAL_FAILURE(enter(4, [] { GetGameFlowData()->mapEntryChoice = kHealer; }));
    auto* healer = dynamic_cast<player::StagePartner*>(GetStageWorld()->FindPartner(kHealer));
    ASSERT_NE(healer, nullptr);
    SmallEnemyObject* enemy = enemies()->FindEnemyObject(700000);
    ASSERT_NE(enemy, nullptr);
    ASSERT_TRUE(closeIn(enemy, 40, 15));
    const RwInt32 maximum = body()->GetMaxHitPoints();
    const auto hurt = [&] { return body()->GetHitPoints() * 2 <= maximum; };
    for (int n = 0; n < 60 * 30 && !hurt(); ++n)
    {
        frameBeside(*enemy->GetPosition(), 15.0f);
    }
    releaseArrows();
    ASSERT_TRUE(hurt()) << "health " << body()->GetHitPoints() << " of " << maximum;
    ASSERT_GT(body()->GetHitPoints(), 0);

    auto* ammo = dynamic_cast<StageAmmoManager*>(GetAmmoManager());
    ASSERT_NE(ammo, nullptr);
    const auto cakeFlying = [&]
    {
        for (RwInt32 i = 0; i < AmmoManager::SlotCount; ++i)
            if (Ammo* a = ammo->GetSlot(i); a != nullptr && a->GetObjectType() == kCake)
                return true;
        return false;
    };
    const auto cakeLying = [&]() -> const PickupItem*
    {
        auto* items = dynamic_cast<objects::ItemManager*>(GetItemManager());
        for (RwInt32 g = 0; g < objects::ItemManager::GroupSlots; ++g)
            for (RwInt32 i = 0; i < items->GetGroupCount(g); ++i)
                if (PickupItem* item = items->GetGroupItem(g, i);
                    item != nullptr && item->GetItemId() == kCake &&
                    item->GetState() != PickupItem::Gone && item->GetPosition() != nullptr)
                    return item;
        return nullptr;
    };
    // Away from the member, to the healer; a cake that fell is walked onto.
    bool thrown = false, flew = false, healed = false;
    RwInt32 before = body()->GetHitPoints();
    for (int n = 0; n < 60 * 20 && !(flew && healed); ++n)
    {
        const RwV3d to = *healer->GetPosition();
        if (const PickupItem* lying = cakeLying(); lying != nullptr)
            steerToward(*const_cast<PickupItem*>(lying)->GetPosition());
        else if (std::hypot(to.x - playerAt().x, to.z - playerAt().z) > 25.0f)
            steerToward(to);
        else
            releaseArrows();
        const RwInt32 health = body()->GetHitPoints();
        frame();
        thrown = thrown || healer->motion == player::FollowerMotion::Attack;
        const bool inFlight = cakeFlying();
        if (inFlight && !flew) before = health;
        flew = flew || inFlight;
        healed = healed || (flew && body()->GetHitPoints() > before);
        if (!flew) before = body()->GetHitPoints();
    }
    releaseArrows();
    EXPECT_TRUE(thrown) << "the healer never threw";
    EXPECT_TRUE(flew) << "no cake flew";
    EXPECT_TRUE(healed) << "health " << body()->GetHitPoints() << " of " << maximum;
}


// The banana partner in stage 10: a peel that misses the runner lands and
// lies; the player, walking to the far side of it, draws the runner over it.
// The peel slips under it, and the slip's clip, once played, ends the peel
// long before a peel left lying would go.
TEST_F(PlayerMoveKeys, ALandedBananaPeelSlipsUnderTheEnemyAndGoesWhenTheSlipIsOver)
{
    ASSERT_NO_FATAL_FAILURE(enter(10, [] { GetGameFlowData()->mapEntryChoice = 113; }));
    SmallEnemyObject* enemy = enemies()->FindEnemyObject(2400000);
    ASSERT_NE(enemy, nullptr);
    ASSERT_TRUE(closeIn(enemy, 60, 15));
    auto* ammo = dynamic_cast<StageAmmoManager*>(GetAmmoManager());
    ASSERT_NE(ammo, nullptr);
    // The peel that lies on the floor, or null.
    const auto lying = [&]() -> BananaPeel*
    {
        for (RwInt32 i = 0; i < AmmoManager::SlotCount; ++i)
            if (auto* b = dynamic_cast<BananaPeel*>(ammo->GetSlot(i)); b != nullptr && b->HasLanded())
                return b;
        return nullptr;
    };
    int n = 0;
    for (; n < 60 * 15 && lying() == nullptr; ++n)
    {
        frameBeside(*enemy->GetPosition(), 60.0f);
    }
    BananaPeel* peel = lying();
    ASSERT_NE(peel, nullptr) << "no peel landed in " << n << " frames";
    const RwInt32 serial = peel->GetSerial();
    const RwInt32 handle = peel->GetHandle();
    const RwV3d spot = *peel->GetPosition();
    const auto still = [&]
    {
        Ammo* a = ammo->GetSlot(handle - 1);
        return a != nullptr && a->GetSerial() == serial ? static_cast<BananaPeel*>(a) : nullptr;
    };
    bool slipped = false;
    int slipFrame = 0, goneFrame = 0;
    for (n = 0; n < 60 * 20 && still() != nullptr; ++n)
    {
        // Beyond the peel from the member.
        const RwV3d at = *enemy->GetPosition();
        RwV3d away{spot.x - at.x, 0, spot.z - at.z};
        const RwReal length = std::hypot(away.x, away.z);
        if (length > 1.0f && !slipped)
        {
            const RwV3d beyond{spot.x + 35 * away.x / length, 0, spot.z + 35 * away.z / length};
            if (std::hypot(beyond.x - playerAt().x, beyond.z - playerAt().z) > 8.0f)
                steerToward(beyond);
            else
                releaseArrows();
        }
        else
            releaseArrows();
        frame();
        if (BananaPeel* p = still(); p != nullptr && !slipped &&
                                     p->GetGroundState() == BananaPeel::slipping)
        {
            slipped = true;
            slipFrame = n;
        }
        goneFrame = n;
    }
    releaseArrows();
    ASSERT_TRUE(slipped) << "the member never stepped on it";
    EXPECT_EQ(still(), nullptr) << "the slipped peel stayed";
    EXPECT_LT(goneFrame - slipFrame, 60 * 3) << "the peel outlived its slip";
}

} // namespace

} // namespace playermoves_test
