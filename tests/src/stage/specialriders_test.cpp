// What the turning set pieces carry, on the small stage a frame at a time:
// the turntable's deck takes along whatever stands on it (the player keeps
// its place on the deck and brings its own positions up to date), the
// carousel takes along the items lying on it, and the breakable pillars
// count their time on screen only once the boss is down to its final-phase
// life. The stage-13 lift takes along a player that hangs from the frame it
// lifts.
#include "engine/core/rwmatrix.h"
#include "engine/core/rwvector.h"
#include "src/common/objectservices.h"
#include "src/stage/EventGimmicks.h"
#include "tests/src/stage/specialworld.h"
#include "tests/support/servicedoubles.h"

#include <cmath>
#include <deque>

namespace specialriders_test {

using namespace specialworld;

namespace
{

// A lying item: its position is its model frame's.
struct Item : GameObject
{
    RwClump* clump = nullptr;
    RwInt32 GetObjectType() override { return 305; }
    RwV3d* GetPosition() override { return &RwFrameGetMatrix(RwClumpGetFrame(clump))->pos; }
    RwClump* GetClump() override { return clump; }
};

struct Items : ItemManagerDouble
{
    std::vector<GameObject*> list;
    void SetAllVisible(const RwBBox&, RwInt32) override {}
    void CollectItems(std::vector<GameObject*>& out) override { out = list; }
};

struct Boss : BossObjectDouble
{
    RwInt32 life = 6;
    RwInt32 GetObjectType() override { return 501; }
    RwInt32 GetLife() override { return life; }
};

// y turned by the angle, as a quaternion {x, y, z, w}.
RwHierarchyQuat turnAboutUp(RwReal degrees)
{
    const RwReal half = degrees * 3.14159265f / 360.0f;
    return {0, std::sin(half), 0, std::cos(half)};
}

// The turntable: its placement frame > the root "body" (which stands at
// x = the animation time) > the deck "npc center", a flat box 120 across
// that turns once round in a cycle, keys every sixth of it.
RwAnimation* turningDeck(RwReal cycle)
{
    constexpr int keys = 7, nodes = 2;
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, keys * nodes, 0, cycle);
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    for (int key = 0; key < keys; ++key)
        for (int n = 0; n < nodes; ++n)
        {
            RwHierarchyKeyframe& f = k[key * nodes + n];
            f.time = cycle * static_cast<RwReal>(key) / (keys - 1);
            f.q = n == 0 ? RwHierarchyQuat{0, 0, 0, 1} : turnAboutUp(60.0f * key);
            f.t = n == 0 ? RwV3d{f.time, 0, 0} : RwV3d{0, 0, 0};
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * nodes + n];
        }
    return a;
}

RwReal headingOf(const RwMatrix& m)
{
    return std::atan2(m.at.x, m.at.z) * 180.0f / 3.14159265f;
}

RwReal wrapped(RwReal degrees)
{
    while (degrees > 180.0f)
        degrees -= 360.0f;
    while (degrees < -180.0f)
        degrees += 360.0f;
    return degrees;
}

class SpecialRiders : public SpecialWorld
{
protected:
    void SetUp() override
    {
        SpecialWorld::SetUp();
        SetItemManager(&items);
    }
    void TearDown() override
    {
        SetItemManager(nullptr);
        for (Item& item : lying)
            if (item.clump != nullptr) RwClumpDestroy(item.clump);
        SpecialWorld::TearDown();
    }
    Item& itemAt(RwV3d at)
    {
        Item& item = lying.emplace_back();
        item.clump = buildModel({}, false);
        RwFrame* f = RwClumpGetFrame(item.clump);
        RwFrameGetMatrix(f)->pos = at;
        RwMatrixMarkChanged(RwFrameGetMatrix(f));
        RwFrameMarkDirty(f);
        items.list.push_back(&item);
        return item;
    }
    static RwV3d framePosition(RwClump* clump)
    {
        return RwFrameGetWorldMatrix(RwClumpGetFrame(clump))->pos;
    }
    // A point in the deck's own space.
    static RwV3d onDeck(const RwMatrix& deck, RwV3d world)
    {
        RwMatrix inverse;
        RwMatrixInvert(&inverse, &deck);
        RwV3d local;
        RwV3dTransformPoint(&local, &world, &inverse);
        return local;
    }

    Items items;
    std::deque<Item> lying;
};

TEST_F(SpecialRiders, TheTurntableDeckCarriesWhatStandsOnItAndThePlayerFollowsItsFrame)
{
    const std::vector<Part> deck{{"npc center", {0, 0, 0}, {0, 0, 0}, true, {60, 2, 60}}};
    packOf({clumpChunk(buildModel(deck)), animationBytes(turningDeck(stage::Turntable::Cycle))});
    specials.LoadModel(8);
    auto* turntable = dynamic_cast<stage::Turntable*>(specials.FindObject(11, 0));
    ASSERT_NE(turntable, nullptr);
    // The deck reaches as far as the bounds of the box hung on it.
    EXPECT_NEAR(turntable->deckReach, std::sqrt(60.0f * 60 + 2 * 2 + 60 * 60), 0.5f);
    const RwMatrix* centre = specials.TurntableCentre();
    ASSERT_NE(centre, nullptr);
    const RwV3d c = centre->pos;

    // The player 40 out on the deck; items beyond its reach, too high over
    // it, and on it.
    placePlayer({c.x + 40, c.y + 1, c.z});
    Item& beyond = itemAt({c.x + turntable->deckReach + 5, c.y, c.z});
    Item& above = itemAt({c.x, c.y + 31, c.z - 20});
    Item& riding = itemAt({c.x - 30, c.y, c.z + 10});
    const RwV3d beyondAt = *beyond.GetPosition(), aboveAt = *above.GetPosition();
    const RwV3d playerOnDeck = onDeck(*centre, player.position);
    const RwV3d itemOnDeck = onDeck(*centre, *riding.GetPosition());
    const RwReal deckHeading = headingOf(*centre);
    const RwReal playerHeading = headingOf(*RwFrameGetMatrix(RwClumpGetFrame(player.clump)));

    run(2.0f);
    const RwReal turned = wrapped(headingOf(*specials.TurntableCentre()) - deckHeading);
    // Two seconds of the 8.3333 s turn.
    EXPECT_NEAR(std::fabs(turned), 360.0f * 2.0f / stage::Turntable::Cycle, 0.5f);
    // Each rider stands where it stood on the deck, the player facing round
    // with it; its kept position followed its frame every frame.
    const RwV3d playerNow = onDeck(*specials.TurntableCentre(), framePosition(player.clump));
    EXPECT_NEAR(playerNow.x, playerOnDeck.x, 0.05f);
    EXPECT_NEAR(playerNow.y, playerOnDeck.y, 0.05f);
    EXPECT_NEAR(playerNow.z, playerOnDeck.z, 0.05f);
    EXPECT_NEAR(
        wrapped(headingOf(*RwFrameGetMatrix(RwClumpGetFrame(player.clump))) - playerHeading),
        turned, 0.1f);
    EXPECT_EQ(player.afterMoves, 120);
    EXPECT_EQ(player.position.x, framePosition(player.clump).x);
    EXPECT_EQ(player.position.z, framePosition(player.clump).z);
    const RwV3d itemNow = onDeck(*specials.TurntableCentre(), *riding.GetPosition());
    EXPECT_NEAR(itemNow.x, itemOnDeck.x, 0.05f);
    EXPECT_NEAR(itemNow.z, itemOnDeck.z, 0.05f);
    for (const auto& [item, at] : {std::pair{&beyond, beyondAt}, std::pair{&above, aboveAt}})
    {
        EXPECT_EQ(item->GetPosition()->x, at.x);
        EXPECT_EQ(item->GetPosition()->z, at.z);
    }

    // Stopped at its station, the deck carries nothing more.
    specials.TurntableGo(0, 3);
    run(1.5f);
    ASSERT_EQ(turntable->running, 0);
    const int moves = player.afterMoves;
    const RwV3d stoodAt = framePosition(player.clump);
    run(1.0f);
    EXPECT_EQ(player.afterMoves, moves);
    EXPECT_EQ(framePosition(player.clump).x, stoodAt.x);
}

TEST_F(SpecialRiders, TheCarouselCarriesTheItemsLyingOnIt)
{
    const std::vector<Part> leaf{{"leaf", {0, 0, 0}, {0, 0, 30}}};
    packOf({clumpChunk(buildModel({}, false)), clumpChunk(buildModel({}, false)),
            clumpChunk(buildModel(leaf)), animationBytes(buildAnimation(leaf, 1.33f))});
    specials.LoadModel(3);
    auto* carousel = dynamic_cast<stage::Carousel*>(specials.FindObject(6, 0));
    ASSERT_NE(carousel, nullptr);
    const RwV3d c = *carousel->centre;

    Item& near = itemAt({c.x, c.y, c.z + 100});
    Item& far = itemAt({c.x, c.y, c.z + 146});
    placePlayer({c.x - 100, c.y, c.z});
    run(1.0f);
    // 18 degrees a second about the centre, as the frame rotation turns.
    const RwReal turn = -18.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR(near.GetPosition()->x, c.x + 100 * std::sin(turn), 0.05f);
    EXPECT_NEAR(near.GetPosition()->z, c.z + 100 * std::cos(turn), 0.05f);
    EXPECT_EQ(far.GetPosition()->x, c.x);
    EXPECT_EQ(far.GetPosition()->z, c.z + 146);
    // The player was carried too and took its after-move each frame.
    EXPECT_EQ(player.afterMoves, 60);
    EXPECT_NEAR(player.position.x, c.x - 100 * std::cos(turn), 0.05f);

    // A player off the carousel is neither moved nor told.
    placePlayer({c.x - 200, c.y, c.z});
    const int moves = player.afterMoves;
    run(0.5f);
    EXPECT_EQ(player.afterMoves, moves);
}

TEST_F(SpecialRiders, PillarsCountTheirTimeOnScreenOnlyInTheBossFinalPhase)
{
    const std::vector<Part> crack{{"crack", {0, 0, 0}, {0, -10, 0}}};
    packOf({clumpChunk(buildModel(crack)), animationBytes(buildAnimation(crack, 2.0f))});
    specials.LoadModel(32);
    auto* pillar = dynamic_cast<stage::BreakablePillar*>(specials.GetObjects()[0]);
    ASSERT_NE(pillar, nullptr);
    Boss boss;
    stage.boss = &boss;

    struct Case
    {
        RwInt32 life, finalPhaseLife;
        bool cracks;
    };
    const Case cases[] = {{6, 3, false}, {4, 3, false}, {3, 3, true},
                          {1, 3, true},  {5, 4, false}, {4, 4, true}};
    for (const Case& k : cases)
    {
        boss.life = k.life;
        boss.finalPhaseLife = k.finalPhaseLife;
        pillar->visibleTime = 0;
        pillar->crackStage = 0;
        pillar->breaking = 0;
        run(10.1f);
        pillar->hitRelay->OnMessage(Message::Hit, 501, nullptr, 0);
        EXPECT_EQ(pillar->crackStage, k.cracks ? 1 : 0)
            << "life " << k.life << ", final-phase life " << k.finalPhaseLife;
    }
}

TEST_F(SpecialRiders, TheLiftTakesAlongAPlayerHangingFromTheFrameItLifts)
{
    // The lifted frame: a platform whose frame carries the player's model,
    // or stands beside it.
    RwClump* platform = buildModel({}, false);
    RwFrame* lifted = RwClumpGetFrame(platform);
    RwFrame* body = RwClumpGetFrame(player.clump);
    placePlayer({0, 0, 0});
    const RwV3d platformAt{30, 5, 0};
    RwFrameTranslate(lifted, &platformAt, rwCOMBINEREPLACE);
    RwFrameAddChild(lifted, body);
    stage::LiftGimmick lift;
    lift.Init(474, 0, 0, nullptr);
    lift.SetFrame(lifted);

    // Two seconds up, and a frame for what the sixtieths leave over.
    lift.Start(7, 1);
    int movingFrames = 0;
    for (int frame = 0; frame < 150; ++frame)
    {
        movingFrames += lift.moving;
        lift.Update(kFrame);
    }
    EXPECT_EQ(lift.moving, 0);
    EXPECT_NEAR(movingFrames, 120, 1);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{7}));
    // Up 20 with the frame; the kept position followed it every frame it
    // moved.
    EXPECT_NEAR(framePosition(player.clump).y, 25.0f, 1e-3f);
    EXPECT_EQ(player.afterMoves, movingFrames);
    EXPECT_NEAR(player.position.x, 30.0f, 1e-3f);
    EXPECT_NEAR(player.position.y, 25.0f, 1e-3f);

    // A player that does not hang from it is neither moved nor told.
    RwFrameRemoveChild(body);
    placePlayer({0, 0, 0});
    lift.Start(8, 0);
    for (int frame = 0; frame < 150; ++frame)
        lift.Update(kFrame);
    EXPECT_NEAR(RwFrameGetMatrix(lifted)->pos.y, 5.0f, 1e-3f);
    EXPECT_EQ(player.afterMoves, movingFrames);
    EXPECT_EQ(framePosition(player.clump).y, 0.0f);
    lift.Release();
    RwClumpDestroy(platform);
}

} // namespace
}  // namespace specialriders_test
