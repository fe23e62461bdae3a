// A stage's cast met by a player, keys only: stage 2 entered as the stage
// select enters it loads its kinds as its golden trace says and places them
// where the cast puts them; the arrows walk the player up to the first of
// them, which notices it and closes in, and the attack key strikes it until
// it falls. Each blow shows: the enemy plays its hit reaction, and the
// presented frame holds the kind's own body colour while it stands near.
// Further on, the balloon kind drops its bombs at the player, hovers and,
// struck, calls its bomb back.
// A band's felled member drops back in.
#include "platform/dinput8/dinput8script.h"
#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "src/common/effectservices.h"
#include "src/common/objectservices.h"
#include "src/effects/BeamRenderer.h"
#include "src/effects/SpecEffMan.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/GameStates.h"
#include "src/framework/framework.h"
#include "src/objects/AmmoManager.h"
#include "src/objects/HomingShots.h"
#include "src/objects/MortarTarget.h"
#include "src/services/CameraManager.h"
#include "src/player/Partner.h"
#include "src/player/mainchar.h"
#include "src/stage/SpotlightManager.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/enemygift.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/enemyroutines.h"
#include "tools/databuilder/enemyrunner.h"
#include "tools/databuilder/enemystack.h"
#include "tools/databuilder/stagecast.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace stagecast_test {

namespace
{
// The projectiles the ammo manager has in flight.
int shotsInFlight(AmmoManager& ammo)
{
    int n = 0;
    for (RwInt32 h = 1; h <= AmmoManager::SlotCount; ++h)
        n += ammo.IsAlive(h);
    return n;
}

// The first projectile in flight that answers one of the types, or null.
Ammo* firstOfType(std::initializer_list<RwInt32> types)
{
    StageAmmoManager* ammo = GetStageAmmoManager();
    for (RwInt32 i = 0; ammo != nullptr && i < AmmoManager::SlotCount; ++i)
        if (Ammo* a = ammo->GetSlot(i))
            for (RwInt32 t : types)
                if (a->GetObjectType() == t) return a;
    return nullptr;
}

using stagetest::debugText;
using testkeys::kAttackKey;

constexpr int kStage = 2;

// Where a world point shows on the presented frame.
bool screenPoint(const RwV3d& p, int& x, int& y) { return stagetest::projectToFrame(p, 640, 480, x, y); }

class StageCast : public stagetest::TracedStageProgram
{
protected:
    static enemies::SmallEnemyManager* manager()
    {
        StageWorld* world = GetStageWorld();
        return world != nullptr
                   ? dynamic_cast<enemies::SmallEnemyManager*>(world->GetSmallEnemyManager())
                   : nullptr;
    }

    void untilTitleGone()
    {
        UIManager* ui = GetUIManager();
        for (int frame = 0;
             frame < 60 * 12 && ui->GetCurrentScreenId() == UIScreenId::StageTitle; ++frame)
            step();
        ASSERT_NE(ui->GetCurrentScreenId(), UIScreenId::StageTitle);
    }

    // One frame of striking at an enemy: the arrows walk the player up to
    // it, and within reach the attack key goes down for a few frames in
    // every twenty.
    void strikeAt(SmallEnemyObject* enemy, int frame)
    {
        const RwV3d at = *enemy->GetPosition();
        const RwV3d me = playerAt();
        const float d = std::hypot(at.x - me.x, at.z - me.z);
        const int phase = frame % 20;
        if (d > 28.0f && phase >= 6)
        {
            stagetest::steerArrowsToward(input_, framework_->mainCamera, me, at.x, at.z);
            input_.setKey(kAttackKey, false);
        }
        else
        {
            stagetest::releaseArrows(input_);
            input_.setKey(kAttackKey, phase < 4);
        }
        step();
    }

    // Enters `stage` from the flow data, its reads checked against its
    // golden trace, and finds the first member of its cast that `pick` takes.
    template <typename Pick>
    void enterAndFind(int stage, Pick pick, const databuilder::CastMember*& member)
    {
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(stage));
        char fixture[40];
        std::snprintf(fixture, sizeof fixture, "stage%02d_pack_trace.txt", stage);
        expectGoldenTrace(fixture);
        ASSERT_NE(manager(), nullptr);
        member = nullptr;
        for (const databuilder::CastMember& m : databuilder::StageCast(stage))
            if (member == nullptr && pick(m)) member = &m;
        ASSERT_NE(member, nullptr) << "stage " << stage << " casts no such member";
    }

    void letGo()
    {
        stagetest::releaseArrows(input_);
        input_.setKey(kAttackKey, false);
    }

    // A kind whose fall starts with a fuse (local state `state`): while it
    // burns, the HUD's warning flashes and the model swells (its frame's
    // scale above 1); gone off, it is its own size again.
    struct FuseWatch
    {
        RwInt32 state = -1;
        bool warned = false, swelled = false;

        static RwReal scaleOf(SmallEnemyObject& e)
        {
            const RwV3d r = RwFrameGetMatrix(e.GetFrame())->right;
            return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        }
        void watch(SmallEnemyObject& e, RwInt32 local)
        {
            if (local != state) return;
            auto* hud = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud));
            warned = warned || (hud != nullptr && hud->IsWarningActive() != 0);
            swelled = swelled || scaleOf(e) > 1.05f;
        }
        void expectBurnedAndWentOff(SmallEnemyObject& e) const
        {
            EXPECT_TRUE(warned) << "no warning while its fuse burned";
            EXPECT_TRUE(swelled) << "it never swelled while its fuse burned";
            EXPECT_NEAR(scaleOf(e), 1.0f, 0.01f) << "still swollen after it went off";
            EXPECT_EQ(e.Props().Int(EnemyWord::Defeated), 1) << "its fuse burned out and it stands";
        }
    };

    // A flight along the path mesh at no speed (local state `state`): the
    // enemy stands where it is and turns this way and that.
    struct OnTheSpot
    {
        RwInt32 state = -1;
        bool in = false, seen = false;
        RwV3d from{0, 0, 0}, facing{0, 0, 0};
        RwReal moved = 0.0f, turned = 0.0f;

        void watch(SmallEnemyObject& e, RwInt32 local)
        {
            if (state < 0 || (local != state && !in)) return;
            const RwMatrix* m = RwFrameGetMatrix(e.GetFrame());
            if (local != state)
            {
                in = false;
                return;
            }
            if (!in)
            {
                in = seen = true;
                from = m->pos;
                facing = m->at;
            }
            moved = std::max(moved, std::hypot(m->pos.x - from.x, m->pos.z - from.z));
            const RwReal dot = m->at.x * facing.x + m->at.z * facing.z;
            const RwReal lengths = std::hypot(m->at.x, m->at.z) * std::hypot(facing.x, facing.z);
            if (lengths > 0.0f) turned = std::max(turned, 1.0f - dot / lengths);
        }
        void expectTurnedOnTheSpot() const
        {
            if (!seen) return;
            EXPECT_LT(moved, 5.0f) << "its flight at no speed moved it";
            EXPECT_GT(turned, 1e-4f) << "it never turned about in its flight at no speed";
        }
    };

    dinput8::ScriptedInput input_;
};

TEST_F(StageCast, AStagesCastIsMetFoughtAndFelledWithKeysAlone)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(kStage));
    expectGoldenTrace("stage02_pack_trace.txt");
    enemies::SmallEnemyManager* enemies = manager();
    ASSERT_NE(enemies, nullptr);

    // The cast stands where the stage puts it, one enemy per member, each
    // kind in its own array (the enemies of a kind have ids 100000 x kind
    // and on, in cast order).
    const auto cast = databuilder::StageCast(kStage);
    ASSERT_GE(cast.size(), 2u);
    std::map<RwInt32, int> ofKind;
    int balloons = 0;
    for (const databuilder::CastMember& m : cast)
    {
        SmallEnemyObject* e = enemies->FindEnemyObject(100000 * m.kind + ofKind[m.kind]++);
        ASSERT_NE(e, nullptr) << "kind " << m.kind << "\n" << debugText();
        const RwV3d* at = e->GetPosition();
        EXPECT_NEAR(at->x, m.at[0], 1.0f) << m.kind;
        EXPECT_NEAR(at->z, m.at[1], 1.0f) << m.kind;
        EXPECT_EQ(e->Runner().GetState(), 100 * m.kind + databuilder::EnemyKindState::wait);
        // Every balloon enemy has its balloon and the balloon's clips, the
        // later ones copied from the first's.
        if (m.kind != 12) continue;
        ++balloons;
        auto* b = dynamic_cast<MOExtraProcBalloon*>(static_cast<MOExtraProc*>(e->extraProc));
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->balloon, nullptr) << "balloon enemy " << balloons;
        EXPECT_NE(b->controller, nullptr) << "balloon enemy " << balloons;
    }
    // Two balloon enemies, and the models read after theirs are still
    // where their loaders look: the camera's among them.
    EXPECT_EQ(balloons, 2);
    EXPECT_NE(GetStageWorld()->GetCameraManager()->GetCameraModel(), nullptr);

    ASSERT_NO_FATAL_FAILURE(untilTitleGone());

    // Up to the first member until it notices the player.
    const databuilder::CastMember& first = cast[0];
    const databuilder::EnemyKind* kind = databuilder::FindEnemyKind(first.kind);
    ASSERT_NE(kind, nullptr);
    SmallEnemyObject* enemy = enemies->FindEnemyObject(100000 * first.kind);
    const RwInt32 base = 100 * first.kind;
    const auto local = [&] { return enemy->Runner().GetState() - base; };
    int frame = 0;
    for (; frame < 60 * 10 && local() == databuilder::EnemyKindState::wait; ++frame)
    {
        stagetest::steerArrowsToward(input_, framework_->mainCamera, playerAt(), first.at[0],
                                     first.at[1]);
        step();
    }
    ASSERT_NE(local(), databuilder::EnemyKindState::wait)
        << "the enemy never noticed the player at " << playerAt().x << ", " << playerAt().z;

    // Near, its chest shows the kind's body colour, and the floor beside it
    // does not: the colour is the body's, not the ground's.
    const RwColorRGBA body = kind->look.body;
    const std::uint32_t bodyColour = (std::uint32_t(body.red) << 16) |
                                     (std::uint32_t(body.green) << 8) | body.blue;
    const float chestHeight = 1.1f * databuilder::actorScale * kind->look.height;
    int bestChest = 0, floorThen = 0;
    const auto lookAtBody = [&]
    {
        const RwV3d at = *enemy->GetPosition();
        const RwMatrix* eye = RwFrameGetWorldMatrix(RwCameraGetFrame(framework_->mainCamera));
        int cx = 0, cy = 0, fx = 0, fy = 0;
        if (!screenPoint({at.x, at.y + chestHeight, at.z}, cx, cy) ||
            !screenPoint({at.x + 45.0f * eye->right.x, 0.0f, at.z + 45.0f * eye->right.z}, fx, fy))
            return;
        const d3d8::Frame seen = screenpixels::PresentedFrame();
        const int chest = screenpixels::PixelsNear(seen, {cx - 8, cy - 8, 16, 16}, bodyColour, 40);
        if (chest <= bestChest) return;
        bestChest = chest;
        floorThen = screenpixels::PixelsNear(seen, {fx - 8, fy - 8, 16, 16}, bodyColour, 40);
    };
    lookAtBody();

    // Strike at it until it falls.
    bool struck = false;
    const RwInt32 hp = enemy->Props().Int(EnemyWord::HP);
    for (frame = 0; frame < 60 * 30 && enemy->Props().Int(EnemyWord::Defeated) == 0; ++frame)
    {
        strikeAt(enemy, frame);
        if (local() == databuilder::EnemyKindState::struck) struck = true;
        if (local() != databuilder::EnemyKindState::defeated) lookAtBody();
    }
    letGo();
    EXPECT_GT(bestChest, 100) << "the kind's body colour is not on its chest";
    EXPECT_LT(floorThen, 40) << "the floor beside it has the body's colour";
    EXPECT_TRUE(struck) << "no blow showed";
    EXPECT_LT(enemy->Props().Int(EnemyWord::HP), hp);
    EXPECT_EQ(enemy->Props().Int(EnemyWord::Defeated), 1) << "HP left "
                                                          << enemy->Props().Int(EnemyWord::HP);
    // It falls, lies and leaves play.
    for (frame = 0; frame < 60 * 8 && local() != databuilder::EnemyKindState::gone; ++frame)
        step();
    EXPECT_EQ(local(), databuilder::EnemyKindState::gone);

    // Beyond it on the same side hangs the first of the balloon kind.
    // Toward it until it drops its bombs: one shows in a hand, then flies
    // at the player, and the balloon shows above its head.
    const databuilder::CastMember* hanging = nullptr;
    for (const databuilder::CastMember& m : cast)
        if (m.kind == 12 && hanging == nullptr) hanging = &m;
    ASSERT_NE(hanging, nullptr);
    SmallEnemyObject* dropper = enemies->FindEnemyObject(1200000);
    auto* balloon =
        dynamic_cast<MOExtraProcBalloon*>(static_cast<MOExtraProc*>(dropper->extraProc));
    ASSERT_NE(balloon, nullptr);
    ASSERT_NE(balloon->balloon, nullptr) << "the balloon's model was read";
    ASSERT_NE(balloon->controller, nullptr) << "and its clips";
    AmmoManager* ammo = GetAmmoManager();
    ASSERT_NE(ammo, nullptr);
    const auto flying = [ammo] { return shotsInFlight(*ammo); };
    const int before = flying();
    bool inHand = false, dropped = false, balloonSeen = false;
    for (frame = 0; frame < 60 * 12 && !(dropped && balloonSeen); ++frame)
    {
        const RwV3d me = playerAt();
        if (std::hypot(hanging->at[0] - me.x, hanging->at[1] - me.z) > 90.0f)
            stagetest::steerArrowsToward(input_, framework_->mainCamera, me, hanging->at[0],
                                         hanging->at[1]);
        else
            stagetest::releaseArrows(input_);
        step();
        const bool holding = balloon->windowRight == 1 || balloon->windowLeft == 1;
        EXPECT_TRUE(!holding ||
                    dropper->Runner().GetState() == 1200 + databuilder::balloonDropState);
        inHand = inHand || holding;
        dropped = dropped || (inHand && !holding && flying() > before);
        RwV3d top = RwFrameGetWorldMatrix(RwClumpGetFrame(balloon->balloon))->pos;
        top.y += 18.0f;
        int x = 0, y = 0;
        if (!balloonSeen && screenPoint(top, x, y))
            balloonSeen = screenpixels::PixelsNear(screenpixels::PresentedFrame(),
                                                   {x - 30, y - 30, 60, 60},
                                                   databuilder::balloonColour, 40) > 30;
    }
    // The first bomb in flight, watched until it bursts where it lands (or,
    // struck below, the balloon kind calls it back).
    RwInt32 bombHandle = 0, bombSerial = 0;
    if (Ammo* bomb = firstOfType({638}))
        bombHandle = bomb->GetHandle(), bombSerial = bomb->GetSerial();
    bool burst = false;
    const auto watchBomb = [&]
    {
        burst = burst ||
                (bombHandle != 0 && GetStageAmmoManager()->Find(bombHandle, bombSerial) == nullptr);
    };
    // Its drops done, it hovers and turns about over them: spinning, then
    // turning after its move, then before it.
    std::set<RwInt32> hovers;
    for (frame = 0; frame < 60 * 8 && dropped && hovers.size() < 3; ++frame)
    {
        step();
        watchBomb();
        const RwInt32 s = dropper->Runner().GetState() - 1200;
        if (s >= 70 && s <= 72) hovers.insert(s);
    }
    EXPECT_EQ(hovers.size(), 3u) << "it hovered in " << hovers.size() << " of its three ways";
    // Struck, it calls back a bomb still flying.
    bool calledBack = false;
    for (frame = 0; frame < 60 * 15 && dropped && !calledBack; ++frame)
    {
        strikeAt(dropper, frame);
        watchBomb();
        calledBack = dropper->Runner().GetState() == 1290;
    }
    letGo();
    EXPECT_TRUE(calledBack) << "never struck; it is in state " << dropper->Runner().GetState();
    stagetest::releaseArrows(input_);
    EXPECT_TRUE(inHand) << "no bomb in its hands; it is in state " << dropper->Runner().GetState()
                        << ", the player at " << playerAt().x << ", " << playerAt().z;
    EXPECT_TRUE(dropped) << "no bomb dropped";
    EXPECT_NE(bombHandle, 0) << "no bomb in flight";
    for (frame = 0; frame < 60 * 3 && !burst; ++frame)
    {
        step();
        watchBomb();
    }
    EXPECT_TRUE(burst) << "no bomb in flight came down";
    EXPECT_TRUE(balloonSeen) << "the balloon does not show above it";
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 5's follower chain, met and broken: a kind-5 head with two kind-1
// followers trailing it, the first carrying a gift box. A blow knocks that
// follower out of the chain: the second closes up behind the head, and the
// box, knocked off, falls to the floor and becomes a coin.
// Back at the forerunner's place, the forerunner is given the carried
// partner (ch20) on its head and throws it over to the watcher beyond the
// chain; a blow on the watcher sets the partner down beside it.
TEST_F(StageCast, AChainIsMetAndBrokenAndItsGiftBoxFalls)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(5));
    expectGoldenTrace("stage05_pack_trace.txt");
    enemies::SmallEnemyManager* enemies = manager();
    ASSERT_NE(enemies, nullptr);
    // The watcher is kind 1's first enemy; the chain's followers come next.
    const FollowerChain& chain = enemies->Carry().GetChain(0);
    ASSERT_EQ(chain.slots[0], 500000) << debugText();
    ASSERT_EQ(chain.slots[1], 100001);
    ASSERT_EQ(chain.slots[2], 100002);
    SmallEnemyObject* carrier = enemies->FindEnemyObject(100001);
    ASSERT_NE(carrier, nullptr);
    auto* box = dynamic_cast<MOExtraProcGiftBox*>(static_cast<MOExtraProc*>(carrier->extraProc));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->box, nullptr) << "the box's model was read";
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());

    int frame = 0;
    // Up to the box's carrier and at it until a blow knocks it out.
    bool boxSeen = false;
    for (; frame < 60 * 25 && box->phase == 0; ++frame)
    {
        strikeAt(carrier, frame);
        const RwV3d at = *carrier->GetPosition();
        const RwV3d me = playerAt();
        if (!boxSeen && std::hypot(at.x - me.x, at.z - me.z) < 60.0f)
            boxSeen = screenpixels::PixelsNear(screenpixels::PresentedFrame(), {0, 0, 640, 480},
                                               0xff4080, 40) > 20;
    }
    letGo();
    EXPECT_TRUE(boxSeen) << "the gift box does not show on its carrier";
    ASSERT_EQ(box->phase, 1) << "the chain never broke; the player is at " << playerAt().x
                             << ", " << playerAt().z;
    // The carrier has left the chain, and the one behind it closed up (the
    // head may have been knocked out too in the fray: then the second
    // follower leads).
    for (RwInt32 slot : chain.slots)
        EXPECT_NE(slot, 100001);
    EXPECT_TRUE(chain.slots[0] == 100002 || chain.slots[1] == 100002)
        << chain.slots[0] << " " << chain.slots[1] << " " << chain.slots[2];

    // The box falls to the floor and turns into a coin; it is drawn no more.
    for (frame = 0; frame < 60 * 5 && box->phase != 2; ++frame)
        step();
    EXPECT_EQ(box->phase, 2);
    EXPECT_EQ(box->visible, 0);

    // The partner waits unseen until the forerunner is given it.
    auto* partner = dynamic_cast<player::StagePartner*>(
        GetStageWorld()->FindActorByType(databuilder::giftPartnerType));
    ASSERT_NE(partner, nullptr) << "the NPC line made no partner\n" << debugText();
    const databuilder::CastMember* giver = nullptr;
    for (const databuilder::CastMember& m : databuilder::StageCast(5))
        if (m.gift) giver = &m;
    ASSERT_NE(giver, nullptr);
    SmallEnemyObject* forerunner = enemies->FindEnemyObject(100000 * giver->kind);
    SmallEnemyObject* watcher = enemies->FindEnemyObject(100000);
    ASSERT_NE(forerunner, nullptr);
    ASSERT_NE(watcher, nullptr);
    const auto headGift = [](SmallEnemyObject* e)
    { return dynamic_cast<MOExtraProcHeadGift*>(static_cast<MOExtraProc*>(e->extraProc)); };
    // The partner's colour above a world point where its feet are (it hops
    // while it is carried).
    const auto partnerPixelsAt = [](const RwV3d& p)
    {
        int x = 0, y = 0;
        return screenPoint(p, x, y)
                   ? screenpixels::PixelsNear(screenpixels::PresentedFrame(),
                                              {x - 30, y - 100, 60, 110},
                                              databuilder::giftPartnerColour, 40)
                   : 0;
    };
    int onGiver = 0, setDown = 0;
    using namespace databuilder::GiftState;
    // Toward the forerunner's place until the ground there gives it the
    // partner:
    // it is revived carrying it, and the partner shows on its head.
    for (frame = 0; frame < 60 * 15 && headGift(forerunner) == nullptr; ++frame)
    {
        stagetest::steerArrowsToward(input_, framework_->mainCamera, playerAt(), giver->at[0],
                                     giver->at[1]);
        step();
    }
    letGo();
    ASSERT_NE(headGift(forerunner), nullptr)
        << "no partner given; the player is at " << playerAt().x << ", " << playerAt().z;
    EXPECT_EQ(forerunner->Runner().GetState(), 100 * giver->kind + carry);
    EXPECT_EQ(partner->FollowedMatrix(), &headGift(forerunner)->carried);
    // It throws the partner over to the watcher, which catches it on its
    // head and carries it.
    bool caught = false;
    for (frame = 0; frame < 60 * 6 && !caught; ++frame)
    {
        step();
        if (const MOExtraProcHeadGift* g = headGift(forerunner); g != nullptr && g->mode == 2)
            onGiver = std::max(onGiver, partnerPixelsAt(g->carried.pos));
        caught = watcher->Runner().GetState() == 100 + carry;
    }
    EXPECT_GT(onGiver, 10) << "the partner does not show on the forerunner's head";
    ASSERT_TRUE(caught) << "the watcher never caught the partner; it is in state "
                        << watcher->Runner().GetState() << ", the forerunner in "
                        << forerunner->Runner().GetState();
    EXPECT_EQ(headGift(forerunner), nullptr);
    const MOExtraProcHeadGift* held = headGift(watcher);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->mode, 2);
    EXPECT_EQ(partner->FollowedMatrix(), &held->carried);
    EXPECT_NEAR(held->carried.pos.x, watcher->GetPosition()->x, 1.0f) << "not on its head";
    EXPECT_GT(held->carried.pos.y, watcher->GetPosition()->y + 20.0f) << "not on its head";

    // At the watcher until a blow makes it set the partner down: the
    // partner stands on the floor where the watcher stood, follows no one
    // and shows there.
    for (frame = 0; frame < 60 * 20 && setDown <= 10; ++frame)
    {
        if (partner->FollowedMatrix() == nullptr)
            step();
        else
            strikeAt(watcher, frame);
        if (partner->FollowedMatrix() == nullptr)
            setDown = std::max(setDown, partnerPixelsAt(partner->RootPosition()));
    }
    letGo();
    EXPECT_EQ(partner->FollowedMatrix(), nullptr) << "the partner was never set down; the "
                                                     "watcher is in state "
                                                  << watcher->Runner().GetState();
    const RwV3d standing = partner->RootPosition();
    EXPECT_LT(std::fabs(standing.y), 5.0f) << "not on the floor";
    EXPECT_GT(setDown, 10) << "the partner does not show where it was set down";
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 7's carry stack, met and knocked apart: a kind-1 walker with a
// kind-99 carrier at its back, a kind-1 rider and a kind-3 enemy on the
// carrier's seats. Blows knock the walker off: the rider climbs down and
// walks on; knocked off too, the carrier makes off and the kind-3 enemy,
// dropped to the floor, comes at the player. Each stage shows on the
// presented frame.
TEST_F(StageCast, ACarryStackIsMetAndKnockedApart)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(7));
    expectGoldenTrace("stage07_pack_trace.txt");
    enemies::SmallEnemyManager* enemies = manager();
    ASSERT_NE(enemies, nullptr);
    // One record made the whole stack: the watcher is kind 1's first enemy,
    // the rider and the walker the next two.
    const CarryStack& stack = enemies->Carry().GetStack(0);
    ASSERT_EQ(stack.slots[0], 300000) << debugText();
    ASSERT_EQ(stack.slots[1], 100001);
    ASSERT_EQ(stack.slots[2], 100002);
    ASSERT_EQ(stack.carrierId, 9900000);
    for (RwFrame* bone : stack.bones)
        EXPECT_NE(bone, nullptr) << "the carrier's seats";
    SmallEnemyObject* base = enemies->FindEnemyObject(300000);
    SmallEnemyObject* rider = enemies->FindEnemyObject(100001);
    SmallEnemyObject* walker = enemies->FindEnemyObject(100002);
    SmallEnemyObject* carrier = enemies->FindEnemyObject(9900000);
    ASSERT_TRUE(base != nullptr && rider != nullptr && walker != nullptr && carrier != nullptr);
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());

    // The carrier shows its legs below its riders, the kind-3 enemy its
    // head on top.
    const auto colour = [](RwInt32 kind)
    {
        const databuilder::EnemyLook& look = databuilder::FindEnemyKind(kind)->look;
        const RwColorRGBA c = kind == 99 ? look.limbs : look.head;
        return (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue;
    };
    const auto shows = [](std::uint32_t c)
    {
        return screenpixels::PixelsNear(screenpixels::PresentedFrame(), {0, 0, 640, 480}, c,
                                        40) > 40;
    };
    // The stack waits out of sight. Over to it until the walker, roused,
    // brings it near: the carrier and the kind-3 enemy on its top seat
    // show, high above the floor.
    const auto away = [&](SmallEnemyObject* e)
    {
        const RwV3d at = *e->GetPosition();
        const RwV3d me = playerAt();
        return std::hypot(at.x - me.x, at.z - me.z);
    };
    EXPECT_EQ(walker->Runner().GetState(), 100 + databuilder::CarryStackState::walkerWaits);
    int frame = 0;
    for (; frame < 60 * 20 && away(walker) > 60.0f; ++frame)
    {
        stagetest::steerArrowsToward(input_, framework_->mainCamera, playerAt(), -450, 30);
        step();
    }
    ASSERT_LE(away(walker), 60.0f) << "the stack never came near; the player at "
                                   << playerAt().x << ", " << playerAt().z;
    bool carrierSeen = false, baseSeen = false;
    float baseHeight = 0.0f;
    for (int f = 0; f < 30; ++f)
    {
        stagetest::releaseArrows(input_);
        step();
        carrierSeen = carrierSeen || shows(colour(99));
        baseSeen = baseSeen || shows(colour(3));
        baseHeight = std::max(baseHeight, base->GetPosition()->y);
    }
    EXPECT_TRUE(carrierSeen) << "the carrier does not show";
    EXPECT_TRUE(baseSeen) << "the kind-3 enemy does not show on its seat";
    EXPECT_GT(baseHeight, 30.0f) << "the kind-3 enemy rides above the rider";

    // At the walker until a blow knocks it off.
    for (frame = 0; frame < 60 * 30 && stack.slots[2] == 100002; ++frame)
        strikeAt(walker, frame);
    ASSERT_EQ(stack.slots[2], CarryManager::emptied)
        << "the walker was never knocked off; the player at " << playerAt().x << ", "
        << playerAt().z << ", the walker at " << walker->GetPosition()->x << ", "
        << walker->GetPosition()->z << ", " << walker->GetPosition()->y << " in state "
        << walker->Runner().GetState() << ", the carrier at " << carrier->GetPosition()->x << ", "
        << carrier->GetPosition()->z << ", " << carrier->GetPosition()->y << ", reach "
        << walker->Props().Real(EnemyWord::TargetDistance);
    // The rider takes the lead and comes down to walk on; at it until it is
    // knocked off too.
    bool riderWalked = false;
    for (frame = 0; frame < 60 * 30 && stack.slots[1] == 100001; ++frame)
    {
        strikeAt(rider, frame);
        riderWalked = riderWalked ||
                      (rider->Runner().GetState() == 100 + databuilder::CarryStackState::walkerWalks &&
                       std::fabs(rider->GetPosition()->y) < 3.0f);
    }
    ASSERT_EQ(stack.slots[1], CarryManager::emptied)
        << "the rider was never knocked off; it is in state " << rider->Runner().GetState();
    EXPECT_TRUE(riderWalked) << "the rider never came down to walk the stack";
    EXPECT_EQ(stack.slots[0], CarryManager::emptied);

    // The carrier makes off; the kind-3 enemy drops to the floor, shows
    // and comes at the player.
    const RwInt32 baseState = 300 + databuilder::CarryStackState::baseDropped;
    EXPECT_EQ(base->Runner().GetState(), baseState);
    bool landed = false, closing = false;
    for (frame = 0; frame < 60 * 4 && !(landed && closing); ++frame)
    {
        letGo();
        step();
        landed = landed || std::fabs(base->GetPosition()->y) < 3.0f;
        const RwInt32 local = base->Runner().GetState() - 300;
        closing = closing || local == databuilder::EnemyKindState::approach ||
                  local == databuilder::EnemyKindState::strike;
    }
    EXPECT_TRUE(landed) << "it never reached the floor: y " << base->GetPosition()->y;
    EXPECT_TRUE(closing) << "it did not come at the player; state " << base->Runner().GetState();
    EXPECT_GT(carrier->GetPosition()->y, 1000.0f) << "the carrier is gone";
    EXPECT_FALSE(shows(colour(99))) << "the carrier still shows";
    EXPECT_TRUE(shows(colour(3))) << "the kind-3 enemy does not show on the floor";
    // No longer carried, it takes blows and falls.
    for (frame = 0; frame < 60 * 30 && base->Props().Int(EnemyWord::Defeated) == 0; ++frame)
        strikeAt(base, frame);
    letGo();
    EXPECT_EQ(base->Props().Int(EnemyWord::Defeated), 1)
        << "HP left " << base->Props().Int(EnemyWord::HP);
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 4's respawning band, met: its first kind-4 member, felled with the
// attack key, drops back in where the camera stands, on its feet and whole
// again, shows on the presented frame and comes at the player once more.
TEST_F(StageCast, AFelledBandMemberDropsBackInAndFightsAgain)
{
    const databuilder::CastMember* member = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        enterAndFind(4, [&](const databuilder::CastMember& m) { return m.kind == 4 && m.group != 0; }, member));
    enemies::SmallEnemyManager* enemies = manager();
    SmallEnemyObject* enemy = enemies->FindEnemyObject(400000);
    ASSERT_NE(enemy, nullptr);
    // The band is one group that holds it.
    ASSERT_EQ(enemies->Groups().GetGroupCount(), 1);
    const EnemyGroup* group = enemies->Groups().GetGroup(0);
    EXPECT_EQ(group->type, 2);
    EXPECT_EQ(group->memberCount, 2);
    EXPECT_TRUE(group->members[0] == enemy || group->members[1] == enemy);
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());

    const RwInt32 base = 100 * 4;
    const auto local = [&] { return enemy->Runner().GetState() - base; };
    int frame = 0;
    for (; frame < 60 * 40 && enemy->Props().Int(EnemyWord::Defeated) == 0; ++frame)
        strikeAt(enemy, frame);
    letGo();
    ASSERT_EQ(enemy->Props().Int(EnemyWord::Defeated), 1)
        << "never felled; HP left " << enemy->Props().Int(EnemyWord::HP) << ", the player at "
        << playerAt().x << ", " << playerAt().z << ", the enemy at " << enemy->GetPosition()->x
        << ", " << enemy->GetPosition()->z << " in state " << local();

    // Back in, whole, where the camera stands (behind the player).
    for (frame = 0; frame < 60 * 3 && enemy->Props().Int(EnemyWord::Defeated) == 1; ++frame)
        step();
    ASSERT_EQ(enemy->Props().Int(EnemyWord::Defeated), 0) << "it never came back\n"
                                                          << debugText();
    // In the state its group brings it back in, or already on from it.
    EXPECT_TRUE(local() == databuilder::EnemyKindState::back ||
                local() == databuilder::EnemyKindState::approach ||
                local() == databuilder::EnemyKindState::strike)
        << local();
    EXPECT_EQ(enemy->Props().Int(EnemyWord::HP), enemy->Props().Int(EnemyWord::MaxHP));
    const RwV3d eye =
        *RwMatrixGetPos(RwFrameGetWorldMatrix(RwCameraGetFrame(framework_->mainCamera)));
    const RwV3d backAt = *enemy->GetPosition();
    EXPECT_NEAR(backAt.x, eye.x, 40.0f);
    EXPECT_NEAR(backAt.z, eye.z, 40.0f);

    // It lands, shows and closes in on the player again.
    const RwColorRGBA body = databuilder::FindEnemyKind(4)->look.body;
    const std::uint32_t bodyColour = (std::uint32_t(body.red) << 16) |
                                     (std::uint32_t(body.green) << 8) | body.blue;
    bool shown = false;
    bool closing = false;
    const auto landed = [&] { return std::fabs(enemy->GetPosition()->y) < 5.0f; };
    for (frame = 0; frame < 60 * 4 && !(shown && closing && landed()); ++frame)
    {
        step();
        shown = shown || screenpixels::PixelsNear(screenpixels::PresentedFrame(),
                                                  {0, 0, 640, 480}, bodyColour, 40) > 50;
        closing = closing || local() == databuilder::EnemyKindState::approach ||
                  local() == databuilder::EnemyKindState::strike;
    }
    EXPECT_TRUE(shown) << "the member does not show after its return";
    EXPECT_TRUE(closing) << "the member did not come at the player; state " << local();
    EXPECT_TRUE(landed()) << "it never reached the floor: y " << enemy->GetPosition()->y;
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 13's dormant member, met: out of play (not drawn, not moving) while
// the player is off, it comes into play once the player steps within reach
// of it, shows on the presented frame and notices the player.
TEST_F(StageCast, ADormantMemberWakesWhenThePlayerComesNear)
{
    const databuilder::CastMember* member = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        enterAndFind(13, [&](const databuilder::CastMember& m) { return m.dormant; }, member));
    enemies::SmallEnemyManager* enemies = manager();
    SmallEnemyObject* enemy = enemies->FindEnemyObject(100000 * member->kind);
    ASSERT_NE(enemy, nullptr);
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());
    EXPECT_EQ(enemy->IsActive(), 0) << "in play before the player came near";

    // Up the way to its level, then across toward it: outside its reach it
    // stays out of play; within, it wakes.
    const auto inReach = [&]
    {
        const RwV3d me = playerAt();
        return std::fabs(me.x - member->at[0]) < databuilder::dormantReach &&
               std::fabs(me.z - member->at[1]) < databuilder::dormantReach;
    };
    bool early = false;
    int frame = 0;
    for (; frame < 60 * 20 && !inReach(); ++frame)
    {
        const RwV3d me = playerAt();
        const bool up = me.z < member->at[1] - 10.0f && std::fabs(me.x) < 40.0f;
        stagetest::steerArrowsToward(input_, framework_->mainCamera, me, up ? 0.0f : member->at[0],
                                     member->at[1]);
        step();
        early = early || (!inReach() && enemy->IsActive() != 0);
    }
    ASSERT_TRUE(inReach()) << "never reached it; the player at " << playerAt().x << ", "
                           << playerAt().z;
    EXPECT_FALSE(early) << "it woke before the player came near";

    const RwColorRGBA body = databuilder::FindEnemyKind(member->kind)->look.body;
    const std::uint32_t bodyColour = (std::uint32_t(body.red) << 16) |
                                     (std::uint32_t(body.green) << 8) | body.blue;
    bool shown = false;
    for (frame = 0; frame < 60 * 3 && !(shown && enemy->IsActive() != 0); ++frame)
    {
        stagetest::releaseArrows(input_);
        step();
        shown = screenpixels::PixelsNear(screenpixels::PresentedFrame(), {0, 0, 640, 480},
                                         bodyColour, 40) > 50;
    }
    letGo();
    EXPECT_EQ(enemy->IsActive(), 1) << "it never woke";
    EXPECT_TRUE(shown) << "it does not show once awake";
    // Awake, it notices the player standing near.
    for (frame = 0;
         frame < 60 * 3 && enemy->Runner().GetState() == 100 * member->kind + 1; ++frame)
        step();
    EXPECT_NE(enemy->Runner().GetState(), 100 * member->kind + 1) << "it never noticed";
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 10's mortar (kind 23), met: a player who comes within its reach
// sees it lob a shell; the shell's marker lies on the ground where the
// player stood, drawn on the presented frame (red to yellow spots) once
// the player has stepped off it, until the bomb comes down.
TEST_F(StageCast, AMortarsMarkerShowsWhereItsShellWillFall)
{
    const databuilder::CastMember* member = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        enterAndFind(10, [&](const databuilder::CastMember& m) { return m.kind == 23; }, member));
    enemies::SmallEnemyManager* enemies = manager();
    SmallEnemyObject* mortar = enemies->FindEnemyObject(2300000);
    ASSERT_NE(mortar, nullptr);
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());

    // Toward it until its shell flies.
    AmmoManager* ammo = GetAmmoManager();
    ASSERT_NE(ammo, nullptr);
    RwInt32 shell = 0;
    for (int frame = 0; frame < 60 * 12 && shell == 0; ++frame)
    {
        const RwV3d me = playerAt();
        if (std::hypot(member->at[0] - me.x, member->at[1] - me.z) > 90.0f)
            stagetest::steerArrowsToward(input_, framework_->mainCamera, me, member->at[0],
                                         member->at[1]);
        else
            stagetest::releaseArrows(input_);
        step();
        shell = mortar->Props().Int(EnemyWord::AmmoHandle);
    }
    ASSERT_NE(shell, 0) << "the mortar never fired; the player is at " << playerAt().x << ", "
                        << playerAt().z << "\n" << debugText();

    // Off the spot, back the way it came, while the shell is up.
    TargetMarker* marker = GetTargetMarker();
    ASSERT_NE(marker, nullptr);
    bool shown = false;
    for (int frame = 0; frame < 60 * 3 && !shown && ammo->IsAlive(shell) == 1; ++frame)
    {
        stagetest::steerArrowsToward(input_, framework_->mainCamera, playerAt(), 0, 0);
        step();
        const RwV3d spot = marker->GetPosition();
        const RwV3d me = playerAt();
        int x = 0, y = 0;
        if (std::hypot(spot.x - me.x, spot.z - me.z) < 30.0f || !screenPoint(spot, x, y)) continue;
        const d3d8::Frame seen = screenpixels::PresentedFrame();
        int reddish = 0;
        for (std::uint32_t colour : {0xff4040u, 0xff8040u, 0xffc040u, 0xffff40u})
            reddish += screenpixels::PixelsNear(seen, {x - 20, y - 20, 40, 40}, colour, 60);
        shown = reddish > 10;
    }
    stagetest::releaseArrows(input_);
    EXPECT_TRUE(shown) << "no marker on the frame at " << marker->GetPosition().x << ", "
                       << marker->GetPosition().z;
    EXPECT_NEAR(marker->GetPosition().y, 0.0f, 2.0f) << "the marker lies on the floor";

    // The bomb comes down on the spot and its blast plays there (effect
    // 322, which the stage's table must hold).
    const auto blasts = []
    {
        int made = 0;
        SpecEffMan* effects = GetSpecEffMan();
        for (int e = 0; effects != nullptr && e < effects->GetEntryCount(); ++e)
            if (effects->GetEffectNumber(e) == 322) made += effects->GetHandleCount(e);
        return made;
    };
    for (int frame = 0; frame < 60 * 6 && blasts() == 0; ++frame)
        step();
    EXPECT_GT(blasts(), 0) << "the bomb's blast never played";
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 13's lamp-carrying guard (kind 39), met: it walks its round with
// the lamp on its head lit, a cone the stage's searchlights draw; a player
// who comes near rouses it, and it puts the lamp out and comes on.
TEST_F(StageCast, AGuardWalksItsRoundLampLitAndPutsItOutWhenRoused)
{
    const databuilder::CastMember* member = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        enterAndFind(13, [&](const databuilder::CastMember& m) { return m.kind == 39; }, member));
    enemies::SmallEnemyManager* enemies = manager();
    SmallEnemyObject* guard = enemies->FindEnemyObject(3900000);
    ASSERT_NE(guard, nullptr);
    auto* lamp = dynamic_cast<MOExtraProcLight*>(static_cast<MOExtraProc*>(guard->extraProc));
    ASSERT_NE(lamp, nullptr) << "the guard carries its lamp";
    ASSERT_NE(lamp->light, nullptr) << "on its model's Light frame";
    auto* spots = dynamic_cast<stage::SpotlightManager*>(GetSpotlightManager());
    ASSERT_NE(spots, nullptr);
    const auto lampCones = [&]
    {
        int n = 0;
        for (const stage::SpotlightManager::Entry& e : spots->GetEntries())
            n += e.matrix == lamp->GetLightMatrix() ? 1 : 0;
        return n;
    };
    const RwInt32 rounds = 3900 + 26;
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());
    // The parachutist, out of play at the start, is dropped in by its band
    // where the camera stands and waits there under its canopy, which
    // hangs over its body.
    SmallEnemyObject* parachutist = enemies->FindEnemyObject(2000000);
    ASSERT_NE(parachutist, nullptr);
    auto* para =
        dynamic_cast<MOExtraProcPara*>(static_cast<MOExtraProc*>(parachutist->extraProc));
    ASSERT_NE(para, nullptr);
    ASSERT_NE(para->para, nullptr) << "the parachute's model was read";
    ASSERT_NE(para->body, nullptr) << "its model has the Body_Dummy frame";
    for (int frame = 0; frame < 60 * 3 && para->visible == 0; ++frame)
        step();
    EXPECT_EQ(para->visible, 1) << "no canopy; the parachutist is in state "
                                << parachutist->Runner().GetState();
    EXPECT_EQ(parachutist->IsActive(), 1);
    const RwV3d canopyAt = RwFrameGetWorldMatrix(RwClumpGetFrame(para->para))->pos;
    const RwV3d bodyAt = RwFrameGetWorldMatrix(para->body)->pos;
    EXPECT_NEAR(canopyAt.x, bodyAt.x, 1.0f);
    EXPECT_NEAR(canopyAt.z, bodyAt.z, 1.0f);

    // On its round, lamp lit, while the player stands at the start.
    EXPECT_EQ(guard->Runner().GetState(), rounds);
    const RwV3d from = *guard->GetPosition();
    for (int frame = 0; frame < 120; ++frame)
        step();
    EXPECT_EQ(guard->Runner().GetState(), rounds);
    EXPECT_EQ(lamp->lit, 1);
    EXPECT_EQ(lampCones(), 1) << "one cone on the lamp";
    EXPECT_GT(std::fabs(guard->GetPosition()->z - from.z) + std::fabs(guard->GetPosition()->x - from.x),
              5.0f)
        << "it does not walk its round";

    // Over to it: its yellow head and the lamp's glow show about the lamp
    // until it notices the player.
    const RwColorRGBA head = databuilder::FindEnemyKind(39)->look.head;
    const std::uint32_t headColour = (std::uint32_t(head.red) << 16) |
                                     (std::uint32_t(head.green) << 8) | head.blue;
    bool shown = false;
    int frame = 0;
    for (; frame < 60 * 20 && guard->Runner().GetState() == rounds; ++frame)
    {
        stagetest::steerArrowsToward(input_, framework_->mainCamera, playerAt(),
                                     guard->GetPosition()->x, guard->GetPosition()->z);
        step();
        int x = 0, y = 0;
        if (!shown && screenPoint(lamp->GetLightMatrix()->pos, x, y))
            shown = screenpixels::PixelsNear(screenpixels::PresentedFrame(),
                                             {x - 40, y - 40, 80, 80}, headColour, 40) > 10;
    }
    letGo();
    ASSERT_NE(guard->Runner().GetState(), rounds)
        << "it never noticed the player at " << playerAt().x << ", " << playerAt().z;
    EXPECT_TRUE(shown) << "its head does not show about the lamp";
    // Roused, the lamp goes out.
    step();
    EXPECT_EQ(lamp->lit, 0);
    EXPECT_EQ(lampCones(), 0) << "the cone stays after the lamp went out";
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 10's runner (kind 24), met: it drives its round from the start,
// gathering speed in its move counter, rises, walks the round, drops and
// drives on; its indigo body shows on the presented frame as the player
// comes over, and once near, it leaves its round and comes at the player,
// charging when it has speed up.
TEST_F(StageCast, ARunnerDrivesItsRoundGatheringSpeedAndComesAtAPlayerNear)
{
    const databuilder::CastMember* member = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        enterAndFind(10, [&](const databuilder::CastMember& m) { return m.kind == 24; }, member));
    enemies::SmallEnemyManager* enemies = manager();
    SmallEnemyObject* runner = enemies->FindEnemyObject(2400000);
    ASSERT_NE(runner, nullptr);
    auto* counter =
        dynamic_cast<MOExtraProcMoveCounter*>(static_cast<MOExtraProc*>(runner->extraProc));
    ASSERT_NE(counter, nullptr) << "the runner carries its move counter";
    using namespace databuilder::RunnerState;
    const auto local = [&] { return runner->Runner().GetState() - 2400; };
    EXPECT_EQ(local(), drives) << "a routed record starts it on its round";
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());

    // Its round, while the player stands at the start: every step, the
    // counter gathering speed, the runner moving.
    std::set<RwInt32> steps;
    float fastest = 0.0f;
    const RwV3d from = *runner->GetPosition();
    for (int frame = 0; frame < 60 * 12 && steps.size() < 5; ++frame)
    {
        step();
        steps.insert(local());
        fastest = std::max(fastest, counter->GetValue());
    }
    for (RwInt32 s : {drives, drivesHard, rises, walksRound, drops})
        EXPECT_EQ(steps.count(s), 1u) << "never in state " << s;
    EXPECT_GT(fastest, databuilder::runnerChargeSpeed);
    EXPECT_GT(std::hypot(runner->GetPosition()->x - from.x, runner->GetPosition()->z - from.z),
              20.0f);

    // Over to it: its body's colour shows at its chest, and it comes at the
    // player.
    const databuilder::EnemyKind* kind = databuilder::FindEnemyKind(24);
    const RwColorRGBA body = kind->look.body;
    const std::uint32_t bodyColour = (std::uint32_t(body.red) << 16) |
                                     (std::uint32_t(body.green) << 8) | body.blue;
    const float chestHeight = 0.8f * databuilder::actorScale * kind->look.height;
    int bestChest = 0;
    bool met = false, charged = false;
    float speedAtCharge = 0.0f;
    for (int frame = 0; frame < 60 * 20 && !(met && bestChest > 30); ++frame)
    {
        const RwV3d at = *runner->GetPosition();
        stagetest::steerArrowsToward(input_, framework_->mainCamera, playerAt(), at.x, at.z);
        const RwInt32 before = local();
        const float speed = counter->GetValue();
        step();
        const RwInt32 now = local();
        met = met || now == closesIn || now == charges;
        if (now == charges && before != charges && !charged)
        {
            charged = true;
            speedAtCharge = speed;
        }
        int cx = 0, cy = 0;
        if (screenPoint({at.x, at.y + chestHeight, at.z}, cx, cy))
            bestChest = std::max(bestChest, screenpixels::PixelsNear(screenpixels::PresentedFrame(),
                                                                     {cx - 8, cy - 8, 16, 16},
                                                                     bodyColour, 40));
    }
    letGo();
    EXPECT_TRUE(met) << "it never came at the player; state " << local() << ", the player at "
                     << playerAt().x << ", " << playerAt().z;
    EXPECT_GT(bestChest, 30) << "the runner's body colour is not on its chest";
    // It charges only with speed up.
    if (charged) {
        EXPECT_GT(speedAtCharge, databuilder::runnerChargeSpeed);
    }
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// The cast's shooters, met: a player who comes within a shooter's reach
// draws its fire. Each case is the first member of its kind on a stage;
// its shot (or its other shot) flies, and ends where it strikes (a star
// that misses flies on for seconds: its end is not waited for). A kind
// whose other shot is a rare throw is watched until that one has flown too.
struct Shooter
{
    int stage;
    RwInt32 kind;
    const char* what;
    RwInt32 shot;
    RwInt32 otherShot = 0;
    bool ends = true;
    // The local states it goes through after the shot, the player standing
    // where it was.
    std::vector<RwInt32> then = {};
    // Waits on until the other shot too has flown (a rare throw).
    bool both = false;
};

class CastShooter : public StageCast, public ::testing::WithParamInterface<Shooter>
{
};

TEST_P(CastShooter, FiresAtAPlayerWhoComesNear)
{
    const Shooter& c = GetParam();
    SCOPED_TRACE(c.what);
    const databuilder::CastMember* member = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        enterAndFind(c.stage, [&](const databuilder::CastMember& m) { return m.kind == c.kind; }, member));
    enemies::SmallEnemyManager* enemies = manager();
    SmallEnemyObject* shooter = enemies->FindEnemyObject(100000 * c.kind);
    ASSERT_NE(shooter, nullptr);
    AmmoManager* ammo = GetAmmoManager();
    ASSERT_NE(ammo, nullptr);
    const auto flying = [ammo] { return shotsInFlight(*ammo); };
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());
    const int before = flying();
    // What it fires or throws with: its model's frame and the models it
    // holds.
    MOExtraProc* attachment = static_cast<MOExtraProc*>(shooter->extraProc);
    if (auto* cover = dynamic_cast<MOExtraProcCover*>(attachment))
    {
        EXPECT_NE(cover->cover, nullptr) << "the cover's model was read";
        EXPECT_NE(cover->center, nullptr);
        // A second of the kind in the cast has a cover of its own, copied
        // from the first one's.
        const auto cast = databuilder::StageCast(c.stage);
        if (std::count_if(cast.begin(), cast.end(),
                          [&](const databuilder::CastMember& m) { return m.kind == c.kind; }) > 1)
        {
            SmallEnemyObject* second = enemies->FindEnemyObject(100000 * c.kind + 1);
            ASSERT_NE(second, nullptr);
            auto* other =
                dynamic_cast<MOExtraProcCover*>(static_cast<MOExtraProc*>(second->extraProc));
            ASSERT_NE(other, nullptr);
            EXPECT_NE(other->cover, nullptr);
            EXPECT_NE(other->cover, cover->cover);
        }
    }
    if (auto* hand = dynamic_cast<MOExtraProcHandItem*>(attachment))
    {
        EXPECT_NE(hand->item, nullptr);
        EXPECT_NE(hand->hand, nullptr);
    }
    if (auto* thrower = dynamic_cast<MOExtraProcThrower*>(attachment))
    {
        EXPECT_NE(thrower->item1, nullptr);
        EXPECT_NE(thrower->handMatrix, nullptr);
    }

    // Up to 80 from it, and wait there for its shot, then for the first of
    // the kind's own shots to end.
    bool fired = false;
    StageAmmoManager* manager = GetStageAmmoManager();
    ASSERT_NE(manager, nullptr);
    RwInt32 shotHandle = 0, shotSerial = 0;
    bool shotEnded = false;
    // The kind's own states from its shot on, the player standing where it
    // was: counted while its first shot flies too.
    std::set<RwInt32> seen;
    bool shotFlew = false, otherFlew = false;
    const auto done = [&]
    {
        return fired && (c.ends ? shotEnded : shotHandle != 0) &&
               (!c.both || (shotFlew && otherFlew));
    };
    for (int frame = 0; frame < 60 * (c.both ? 60 : 14) && !done(); ++frame)
    {
        if (fired) seen.insert(shooter->Runner().GetState() - 100 * c.kind);
        const RwV3d me = playerAt();
        if (std::hypot(member->at[0] - me.x, member->at[1] - me.z) > 80.0f)
            stagetest::steerArrowsToward(input_, framework_->mainCamera, me, member->at[0],
                                         member->at[1]);
        else
            stagetest::releaseArrows(input_);
        step();
        fired = fired || (shooter->Runner().GetState() ==
                              100 * c.kind + databuilder::FindEnemyKind(c.kind)->strikeState &&
                          flying() > before);
        shotFlew = shotFlew || firstOfType({c.shot}) != nullptr;
        otherFlew = otherFlew || (c.otherShot != 0 && firstOfType({c.otherShot}) != nullptr);
        if (shotHandle == 0)
        {
            if (Ammo* shot = firstOfType({c.shot, c.otherShot}))
            {
                shotHandle = shot->GetHandle();
                shotSerial = shot->GetSerial();
            }
        }
        else
            shotEnded = manager->Find(shotHandle, shotSerial) == nullptr;
    }
    stagetest::releaseArrows(input_);
    EXPECT_NE(shotHandle, 0) << "no shot of type " << c.shot << " flew";
    EXPECT_TRUE(shotEnded || !c.ends) << "its shot never ended";
    EXPECT_TRUE(!c.both || (shotFlew && otherFlew))
        << "of its two shots only " << (shotFlew ? c.shot : c.otherShot) << " flew";
    EXPECT_TRUE(fired) << "no shot; the shooter is in state " << shooter->Runner().GetState() << " at " << shooter->GetPosition()->x << " " << shooter->GetPosition()->y << " " << shooter->GetPosition()->z << " me y " << playerAt().y
                       << ", the player at " << playerAt().x << ", " << playerAt().z;
    const auto allSeen = [&]
    {
        return std::all_of(c.then.begin(), c.then.end(),
                           [&](RwInt32 s) { return seen.count(s) != 0; });
    };
    // Kind 28's aimed shot is a torpedo that flies at a player in the open.
    auto* slots = dynamic_cast<StageAmmoManager*>(ammo);
    ASSERT_NE(slots, nullptr);
    bool torpedo = c.shot == 608 && shotHandle != 0;
    for (int frame = 0; frame < 60 * 8 && fired && !allSeen(); ++frame)
    {
        step();
        seen.insert(shooter->Runner().GetState() - 100 * c.kind);
        for (RwInt32 i = 0; i < AmmoManager::SlotCount; ++i)
            torpedo = torpedo || dynamic_cast<Torpedo*>(slots->GetSlot(i)) != nullptr;
    }
    EXPECT_TRUE(c.kind != 28 || torpedo) << "its aimed shot never flew";
    std::string entered;
    for (RwInt32 s : seen)
        entered += " " + std::to_string(s);
    EXPECT_TRUE(allSeen()) << "after its shot it entered only" << entered;
    stagetest::expectNothingAskedForIsMissing(debugText());
}

INSTANTIATE_TEST_SUITE_P(DataSet, CastShooter,
                         ::testing::Values(Shooter{4, 10, "a shot from its Shoot frame", 632},
                                           Shooter{11, 28, "a volley of three, an aimed shot (a torpedo), a step back and three gun shots",
                                                   608, 0, true, {70, 71, 72}},
                                           Shooter{10, 21, "four throws, a ball in its hand", 615, 0, false},
                                           Shooter{11, 14, "a fist from its cover", 614},
                                           // A pineapple, and now and then a cake
                                           // (which answers the berry cake's type).
                                           Shooter{14, 25, "a throw from its right hand", 627,
                                                   ObjectType::BerryCake, true, {}, true}),
                         [](const ::testing::TestParamInfo<Shooter>& info)
                         { return "Stage" + std::to_string(info.param.stage) + "Kind" +
                                  std::to_string(info.param.kind); });


// The cast's moves of their own, met: a player who walks up to a member and
// stands by it draws it out of its waiting, through its closing in, its
// strike and the steps after it. Each row walks to its members in turn and
// names the local states each must enter (through the machine's own state
// getter) before the player moves on.
struct MemberMoves
{
    RwInt32 kind;
    std::vector<RwInt32> states;
    // Then struck down with the attack key, it goes through this state of
    // its own before it falls (0: none asked).
    RwInt32 beforeFall = 0;
};

struct CastMovesCase
{
    int stage;
    std::vector<MemberMoves> members;
    const char* name;
};

class CastMoves : public StageCast, public ::testing::WithParamInterface<CastMovesCase>
{
};

TEST_P(CastMoves, AMemberStoodByGoesThroughItsMoves)
{
    const CastMovesCase& c = GetParam();
    const databuilder::CastMember* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(enterAndFind(
        c.stage, [&](const databuilder::CastMember& m) { return m.kind == c.members[0].kind; },
        first));
    enemies::SmallEnemyManager* enemies = manager();
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());
    for (const MemberMoves& moves : c.members)
    {
        SCOPED_TRACE("kind " + std::to_string(moves.kind));
        SmallEnemyObject* enemy = enemies->FindEnemyObject(100000 * moves.kind);
        ASSERT_NE(enemy, nullptr);
        const RwInt32 base = 100 * moves.kind;
        std::set<RwInt32> seen;
        const auto allSeen = [&]
        {
            return std::all_of(moves.states.begin(), moves.states.end(),
                               [&](RwInt32 s) { return seen.count(s) != 0; });
        };
        // Up the middle to its level, then across to it; by it, the arrows
        // let go, and it comes at the player.
        for (int frame = 0; frame < 60 * 25 && !allSeen(); ++frame)
        {
            const RwV3d at = *enemy->GetPosition();
            const RwV3d me = playerAt();
            const bool up = std::fabs(me.z - at.z) > 40.0f && std::fabs(me.x) < 40.0f &&
                            std::fabs(at.x) > 200.0f;
            if (std::hypot(at.x - me.x, at.z - me.z) > 40.0f)
                stagetest::steerArrowsToward(input_, framework_->mainCamera, me,
                                             up ? 0.0f : at.x, at.z);
            else
                stagetest::releaseArrows(input_);
            step();
            seen.insert(enemy->Runner().GetState() - base);
        }
        letGo();
        std::string entered;
        for (RwInt32 s : seen)
            entered += " " + std::to_string(s);
        EXPECT_TRUE(allSeen()) << "it entered only" << entered << "; the player at "
                               << playerAt().x << ", " << playerAt().z << ", the enemy at "
                               << enemy->GetPosition()->x << ", " << enemy->GetPosition()->z;
        if (moves.beforeFall == 0) continue;
        bool falling = false;
        const auto fall = databuilder::FindKindRoutine(moves.kind).beforeFall;
        const std::size_t fallStep =
            static_cast<std::size_t>(moves.beforeFall - databuilder::RoutineState::firstBeforeFall);
        const bool fuse = fallStep < fall.size() && fall[fallStep].action == 66;
        FuseWatch burning{fuse ? moves.beforeFall : -1};
        for (int frame = 0; frame < 60 * 40 && enemy->Props().Int(EnemyWord::Defeated) == 0;
             ++frame)
        {
            strikeAt(enemy, frame);
            burning.watch(*enemy, enemy->Runner().GetState() - base);
            falling = falling || enemy->Runner().GetState() - base == moves.beforeFall;
        }
        letGo();
        for (int frame = 0; frame < 60 * 2 && !falling; ++frame)
        {
            step();
            falling = enemy->Runner().GetState() - base == moves.beforeFall;
        }
        if (fuse) burning.expectBurnedAndWentOff(*enemy);
        EXPECT_TRUE(falling) << "never in state " << moves.beforeFall << "; HP left "
                             << enemy->Props().Int(EnemyWord::HP) << ", in state "
                             << enemy->Runner().GetState() - base;
    }
    stagetest::expectNothingAskedForIsMissing(debugText());
}

INSTANTIATE_TEST_SUITE_P(
    DataSet, CastMoves,
    ::testing::Values(
        // The slammer, waiting, paces its idle at twice the speed; it
        // closes in walking straight, slams, chases, hops on and strikes
        // again; struck down, it sinks into the ground. The body-slammer
        // slams, waits out its shot and hops back until it stands on the
        // ground.
        CastMovesCase{8, {{19, {82, 2, 3, 71, 72}, 66}, {22, {3, 70, 71}}}, "SlamsAndHops"},
        // The beamer closes in straight and fires its beam; the coaster
        // closes in, strikes and coasts on; the guard strikes and heads
        // back to its round; the parachutist tackles and roams and, struck
        // down, comes down under its parachute.
        CastMovesCase{13,
                      {{30, {2, 3, 71}},
                       {6, {2, 3, 70}},
                       {39, {3, 70}},
                       {20, {3, 70}, databuilder::RoutineState::firstBeforeFall}},
                      "BeamCoastRoundAndRoam"},
        // The leaper leaps at the player, chases fast and calls the
        // shooters over; the shooter, after its shot, side-steps round the
        // player and backs off facing it.
        CastMovesCase{7, {{16, {3, 70, 71}}, {10, {3, 70, 71}}}, "LeapChaseAndCall"},
        // The body-slammer slams; struck down, it lights its fuse: it chases
        // the player, swells while the warning flashes, and goes off.
        CastMovesCase{10, {{22, {3}, databuilder::RoutineState::firstBeforeFall}},
                      "SlamsAndGoesOff"}),
    [](const ::testing::TestParamInfo<CastMovesCase>& info)
    { return "Stage" + std::to_string(info.param.stage) + info.param.name; });

// The cast's reactions to the player's blows, met: on a stage the keys walk
// the player up to each listed kind's first enemy in turn and strike it,
// holding the blade while it reels so that its reaction plays out. Every
// enemy takes the blow in its kind's struck state and goes through each
// step its kind's routine runs after a blow; those a row fells lose their
// hit points to the blows, go through each step of their own fall and lie
// gone.
struct Reaction
{
    int stage;
    std::vector<RwInt32> kinds;
    // The kinds fought until they fall (the others until their reaction
    // has played out).
    std::vector<RwInt32> felled;
    const char* what;
    // How many of the steps after a blow each shows (the last blow may fell
    // it first); -1 for all.
    int steps = -1;
    // A kind not fought and a local state its first enemy enters meanwhile
    // (0: none).
    RwInt32 bystander = 0, bystanderState = 0;
};

class CastReaction : public StageCast, public ::testing::WithParamInterface<Reaction>
{
};

TEST_P(CastReaction, EachKindReelsThroughItsReactionAndFalls)
{
    const Reaction& c = GetParam();
    SCOPED_TRACE(c.what);
    const databuilder::CastMember* member = nullptr;
    ASSERT_NO_FATAL_FAILURE(enterAndFind(
        c.stage, [&](const databuilder::CastMember& m) { return m.kind == c.kinds.front(); },
        member));
    enemies::SmallEnemyManager* enemies = manager();
    ASSERT_NO_FATAL_FAILURE(untilTitleGone());
    namespace RoutineState = databuilder::RoutineState;
    namespace state = databuilder::EnemyKindState;
    // Every listed enemy's local states, watched on every frame: a stray
    // blow may fell a neighbour before its turn.
    std::vector<SmallEnemyObject*> fought;
    for (const RwInt32 k : c.kinds)
    {
        fought.push_back(enemies->FindEnemyObject(100000 * k));
        ASSERT_NE(fought.back(), nullptr) << "kind " << k;
    }
    std::vector<std::set<RwInt32>> entered(c.kinds.size());
    std::vector<OnTheSpot> wanders(c.kinds.size());
    for (std::size_t i = 0; i < c.kinds.size(); ++i)
    {
        const auto after = databuilder::FindKindRoutine(c.kinds[i]).afterBlow;
        for (std::size_t s = 0; s < after.size(); ++s)
            if (after[s].action == 46 && after[s].param == 0.0f)
                wanders[i].state = RoutineState::firstAfterBlow + static_cast<RwInt32>(s);
    }
    const auto local = [&](std::size_t i) { return fought[i]->Runner().GetState() - 100 * c.kinds[i]; };
    SmallEnemyObject* bystander =
        c.bystander != 0 ? enemies->FindEnemyObject(100000 * c.bystander) : nullptr;
    ASSERT_EQ(bystander == nullptr, c.bystander == 0) << "kind " << c.bystander;
    std::set<RwInt32> bystanderEntered;
    const auto watch = [&]
    {
        for (std::size_t i = 0; i < fought.size(); ++i)
        {
            entered[i].insert(local(i));
            wanders[i].watch(*fought[i], local(i));
        }
        if (bystander != nullptr)
            bystanderEntered.insert(bystander->Runner().GetState() - 100 * c.bystander);
    };
    // Back to the middle of the near side of the floor between the two
    // sides: the straight way across passes the nook.
    const auto walkTo = [&](float x, float z)
    {
        for (int frame = 0; frame < 60 * 15; ++frame)
        {
            const RwV3d me = playerAt();
            if (std::hypot(x - me.x, z - me.z) < 25.0f) break;
            stagetest::steerArrowsToward(input_, framework_->mainCamera, me, x, z);
            step();
            watch();
        }
        letGo();
    };
    for (std::size_t i = 0; i < c.kinds.size(); ++i)
    {
        const RwInt32 k = c.kinds[i];
        SCOPED_TRACE("kind " + std::to_string(k));
        SmallEnemyObject* enemy = fought[i];
        const databuilder::KindRoutine routine = databuilder::FindKindRoutine(k);
        const auto reeling = [&]
        {
            const RwInt32 s = local(i);
            return s == state::struck ||
                   (s >= RoutineState::firstAfterBlow &&
                    s < RoutineState::firstAfterBlow +
                            static_cast<RwInt32>(routine.afterBlow.size()));
        };
        if (std::abs(enemy->GetPosition()->x - playerAt().x) > 500.0f)
        {
            walkTo(playerAt().x, 30.0f);
            walkTo(0.0f, 30.0f);
        }
        std::vector<RwInt32> expected = {state::struck};
        const std::size_t steps = c.steps < 0 ? routine.afterBlow.size()
                                               : static_cast<std::size_t>(c.steps);
        for (std::size_t s = 0; s < steps; ++s)
            expected.push_back(RoutineState::firstAfterBlow + static_cast<RwInt32>(s));
        const bool fell = std::find(c.felled.begin(), c.felled.end(), k) != c.felled.end();
        const auto seen = [&]
        {
            return std::all_of(expected.begin(), expected.end(),
                               [&](RwInt32 s) { return entered[i].count(s) != 0; }) &&
                   (!fell || enemy->Props().Int(EnemyWord::Defeated) == 1);
        };
        for (int frame = 0; frame < 60 * 45 && !seen(); ++frame)
        {
            if (reeling())
            {
                // Near it, the blade held: its reaction plays out.
                letGo();
                step();
            }
            else
                strikeAt(enemy, frame);
            watch();
        }
        // Its last step played out too: the step's own action and the
        // condition that ends it run only once it is in it (the frame it
        // enters, the machine has already stepped).
        for (int frame = 0; frame < 60 * 8 && seen() && reeling(); ++frame)
        {
            letGo();
            step();
            watch();
        }
        letGo();
        StageWorld* world = GetStageWorld();
        MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
        EXPECT_FALSE(reeling()) << "still reeling in local state " << local(i)
                                << "; the player's hit points "
                                << (player != nullptr ? player->GetHitPoints() : -1);
        for (const RwInt32 s : expected)
            EXPECT_TRUE(entered[i].count(s))
                << "never in local state " << s << "; now in " << local(i) << " with HP "
                << enemy->Props().Int(EnemyWord::HP) << " at " << enemy->GetPosition()->x << ", "
                << enemy->GetPosition()->z << "; the player at " << playerAt().x << ", "
                << playerAt().z;
        if (!fell) continue;
        // Felled, it goes through its own fall and lies gone; a fall that
        // ends in a vanish takes it out of play there, its last state.
        ASSERT_EQ(enemy->Props().Int(EnemyWord::Defeated), 1)
            << "still standing in state " << local(i) << " with HP "
            << enemy->Props().Int(EnemyWord::HP);
        const RwInt32 lastFallAction =
            routine.beforeFall.empty() ? 0 : routine.beforeFall.back().action;
        const bool vanishes = lastFallAction == 89 || lastFallAction == 103;
        const RwInt32 last =
            vanishes ? RoutineState::firstBeforeFall +
                           static_cast<RwInt32>(routine.beforeFall.size()) - 1
                     : state::Gone(k);
        const auto down = [&]
        { return local(i) == last && (!vanishes || enemy->IsActive() == 0); };
        for (int frame = 0; frame < 60 * 10 && !down(); ++frame)
        {
            step();
            watch();
        }
        EXPECT_EQ(local(i), last);
        for (std::size_t s = 0; s < routine.beforeFall.size(); ++s)
            EXPECT_TRUE(entered[i].count(RoutineState::firstBeforeFall + static_cast<RwInt32>(s)))
                << "never in its fall's step " << s;
        if (vanishes)
            EXPECT_EQ(enemy->IsActive(), 0) << "still in play after its vanish";
        else
            EXPECT_TRUE(entered[i].count(state::Defeated(k)));
    }
    for (std::size_t i = 0; i < c.kinds.size(); ++i)
    {
        SCOPED_TRACE("kind " + std::to_string(c.kinds[i]));
        wanders[i].expectTurnedOnTheSpot();
    }
    if (bystander != nullptr)
        EXPECT_TRUE(bystanderEntered.count(c.bystanderState))
            << "kind " << c.bystander << " never in local state " << c.bystanderState;
    stagetest::expectNothingAskedForIsMissing(debugText());
}

INSTANTIATE_TEST_SUITE_P(
    DataSet, CastReaction,
    ::testing::Values(
        Reaction{14, {25, 19}, {25}, "spun, a hard knock"},
        Reaction{14, {30, 23, 13}, {}, "squashed, shoved, a blow taken"},
        // Kinds 21 and 22 take the blade in their shivers; felled, kind 21
        // holds up a ball and vanishes.
        // Meanwhile the mender near it, catching its breath, walks over to
        // it wounded. Kind 21 first: the body-slammer, whose one blow sets
        // its fuse, wears the player down.
        Reaction{10, {21, 22}, {21}, "slid back, thrown; a recoil, pushed and thrown", -1, 11,
                 databuilder::RoutineState::mendWalk},
        Reaction{7, {16, 10}, {}, "blown away as a whirl, flees and looks about; a lean back"},
        Reaction{11, {14, 28}, {}, "thrown hard; a quick blow, spun away"},
        Reaction{2, {6}, {}, "launched away, dizzy, knocked flying"}),
    [](const ::testing::TestParamInfo<Reaction>& info)
    {
        std::string name = "Stage" + std::to_string(info.param.stage);
        for (const RwInt32 k : info.param.kinds)
            name += "Kind" + std::to_string(k);
        return name;
    });

} // namespace
}  // namespace stagecast_test
