// The set pieces on a small stage with the real collision registry, stepped
// a frame at a time: the manager's model sets read in stream order and its
// list, a door that blocks until its command opens it, the carousel carrying
// what stands on it, the turntable's stations, a searchlight that catches
// the player, a countdown bomb that runs out and one that is defused,
// pillars cracked by the boss, the boulder's and the transporter's limits,
// and the upgrade items.
#include "src/stage/StageEventManager.h"
#include "src/stage/UpgradeItems.h"
#include "engine/core/rwcamera.h"
#include "engine/world/rplight.h"
#include "src/common/gameglobals.h"
#include "src/framework/framework.h"
#include "tests/src/stage/specialworld.h"
#include "tests/support/servicedoubles.h"

#include <cmath>
#include <cstring>

namespace specialobjects_test {

using namespace specialworld;
using stage::SpecialObject;

namespace
{
RwMatrix placeAt(RwV3d at)
{
    RwMatrix m;
    _rwMatrixSetIdentity(&m);
    m.pos = at;
    return m;
}

// The door: a box body 40 high and 40 wide across the x axis that its
// animation lifts by 100 over one second.
const std::vector<Part> doorParts{{"collision", {0, 20, 0}, {0, 120, 0}, true, {2, 20, 20}}};

class SpecialObjects : public SpecialWorld
{
protected:
    // A model whose placement frame sits at x = marker, to tell models apart.
    static Bytes markedModel(RwReal marker)
    {
        RwClump* c = buildModel({}, false);
        RwFrameGetMatrix(RwClumpGetFrame(c))->pos.x = marker;
        return clumpChunk(c);
    }
    // Whether a sphere of radius 5 moving 40 along +x from the point meets
    // a set piece's body on the way.
    bool blockedFrom(RwV3d from)
    {
        const RwV3d move{40, 0, 0};
        return registry.SweepSphere(&player, &from, &move, 5.0f, CollisionMask::MeshBodies, 0,
                                    nullptr) != 0;
    }
};
} // namespace

TEST_F(SpecialObjects, TheCratersAlphaRoutineSetsTheFlagsAndEveryMaterialsAlpha)
{
    RwClump* clump = RwClumpCreate();
    RwFrame* frame = RwFrameCreate();
    RwClumpSetFrame(clump, frame);
    modelparts::addAtomic(clump, frame);
    RwAtomic* atomic = nullptr;
    RwClumpForAllAtomics(
        clump, [](RwAtomic* a, void* out) { return *static_cast<RwAtomic**>(out) = a; }, &atomic);
    ASSERT_NE(atomic, nullptr);
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    const struct
    {
        RwReal factor;
        RwUInt8 alpha;
    } cases[] = {{0.5f, 128}, {0.0f, 0}, {1.0f, 255}, {-1.0f, 0}, {2.0f, 255}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(stage::Crater::SetAtomicAlpha(atomic, c.factor), atomic);
        EXPECT_EQ(geometry->flags, 116u);
        EXPECT_EQ(geometry->matList.materials[0]->color.alpha, c.alpha) << c.factor;
    }
    RwClumpDestroy(clump);
}

TEST_F(SpecialObjects, ModelSetsAreReadInStreamOrderOnceAndOutOfRangeNumbersAreRefused)
{
    // Set 36 reads its main model, part 01 and the part's animation; set 17
    // its main model and animation; set 19 its main model only.
    packOf({markedModel(36), markedModel(3601), animationBytes(buildAnimation({}, 1.0f)),
            markedModel(17), animationBytes(buildAnimation({}, 1.5f)), markedModel(19)});
    specials.LoadModel(36);
    specials.LoadModel(17);
    specials.LoadModel(17); // a second line changes nothing
    specials.LoadModel(19);
    specials.LoadModel(50);
    specials.LoadModel(-1);
    EXPECT_TRUE(logged("model set 50 is outside 0 to 49"));
    EXPECT_TRUE(logged("model set -1 is outside 0 to 49"));
    ASSERT_NE(specials.GetModel(17), nullptr);
    EXPECT_EQ(RwFrameGetMatrix(RwClumpGetFrame(specials.GetModel(17)))->pos.x, 17);
    ASSERT_NE(specials.GetAnimation(17), nullptr);
    EXPECT_FLOAT_EQ(specials.GetAnimation(17)->duration, 1.5f);
    EXPECT_EQ(RwFrameGetMatrix(RwClumpGetFrame(specials.GetModel(19)))->pos.x, 19);
    EXPECT_EQ(specials.GetAnimation(19), nullptr);
    EXPECT_FLOAT_EQ(specials.GetAnimation(36)->duration, 1.0f);

    // Set 36 built three loaders, set 19 bomb 1; nothing else.
    std::vector<std::pair<RwInt32, RwInt32>> kinds;
    for (SpecialObject* o : specials.GetObjects())
        kinds.emplace_back(o->kind, o->id);
    EXPECT_EQ(kinds,
              (std::vector<std::pair<RwInt32, RwInt32>>{{38, 1}, {38, 2}, {38, 3}, {27, 1}}));
    EXPECT_FALSE(specials.IsLoaded(50));
}

TEST_F(SpecialObjects, KindsWithoutAClassOrModelMakeNothing)
{
    packOf({markedModel(0), markedModel(1)});
    specials.LoadModel(0);
    const RwV3d at{0, 0, 0};
    const RwMatrix m = placeAt(at);
    struct Case
    {
        RwInt32 kind, sub;
        bool made;
    };
    const Case cases[] = {
        {7, 0, false},  {0, 0, false},  {46, 0, false}, {25, 3, false}, {33, 5, false},
        {43, 4, false}, {44, 3, false}, {34, 0, false}, // refused without a class or model
        {25, 1, false},                                 // model set 17 not loaded
        {1, 0, true},   {2, 0, true},   {4, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(specials.CreateObject(c.kind, c.sub, 1, 0, &at, &m) != nullptr, c.made)
            << "kind " << c.kind << " sub " << c.sub;
    EXPECT_EQ(specials.GetObjectCount(), 3);
    EXPECT_TRUE(logged("kind 25 needs model set 17"));
}

TEST_F(SpecialObjects, FinishedObjectsGoInTheSameUpdateExceptCraters)
{
    packOf({markedModel(0), markedModel(1)});
    specials.LoadModel(0);
    specials.LoadModel(1);
    const RwV3d at{10, 0, 10};
    auto* prop = dynamic_cast<stage::FallingProp*>(specials.CreateObject(1, 0, 1, 0, &at, nullptr));
    auto* crater = dynamic_cast<stage::Crater*>(specials.CreateObject(3, 0, 2, 0, &at, nullptr));
    auto* burst = dynamic_cast<stage::Burst*>(specials.CreateObject(2, 0, 3, 0, &at, nullptr));
    ASSERT_TRUE(prop && crater && burst);
    EXPECT_EQ(outlets.shakes, (std::vector<std::pair<RwReal, RwReal>>{{1.0f, 1.0f}}));
    // The prop drops 150 at 150 a second: gone after one second, and the
    // burst after it in the list still counted its time in that update.
    int frames = 0;
    while (specials.GetObjectCount() == 3 && frames < 200)
    {
        specials.Update(kFrame);
        ++frames;
    }
    EXPECT_NEAR(frames * kFrame, 1.0f, 2 * kFrame);
    EXPECT_NEAR(burst->timer, 1.5f - frames * kFrame, 1e-4f);
    // The crater grew to full size in 0.45 s and stays; the burst ends at 1.5 s.
    EXPECT_EQ(crater->growing, 0);
    EXPECT_FLOAT_EQ(crater->scale, 1.0f);
    run(1.0f);
    ASSERT_EQ(specials.GetObjectCount(), 1);
    EXPECT_EQ(specials.GetObjects()[0], crater);
    EXPECT_EQ(specials.FindObject(1, 0), crater);
}

TEST_F(SpecialObjects, ADoorOpensOnItsCommandAndThePlayerPassesWhereItStood)
{
    packOf({clumpChunk(buildModel(doorParts)), animationBytes(buildAnimation(doorParts, 1.0f))});
    specials.LoadModel(17);
    const RwMatrix m = placeAt({100, 0, 0});
    SpecialObject* door = specials.CreateObject(25, 1, 4, 0, nullptr, &m);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->kind, 25);
    EXPECT_EQ(specials.FindObject(25, 4), door);

    placePlayer({70, 10, 0});
    EXPECT_TRUE(blockedFrom(player.position));
    EXPECT_FALSE(blockedFrom({70, 50, 0})); // over the top

    specials.SwitchSet(1, 3); // another door's id: nothing moves
    run(1.0f);
    EXPECT_TRUE(blockedFrom(player.position));
    EXPECT_EQ(outlets.countSound(302), 0);

    specials.SwitchSet(1, 4);
    ASSERT_EQ(outlets.countSound(302), 1);
    EXPECT_EQ(outlets.sounds.back().at.x, 70); // at the player
    run(0.5f);
    auto* opening = dynamic_cast<stage::SpecialDoor*>(door);
    EXPECT_NEAR(opening->time, 0.5f, 1e-3f);
    EXPECT_EQ(opening->playing, 1);
    run(0.6f);
    EXPECT_EQ(opening->time, 1.0f);
    EXPECT_EQ(opening->playing, 0);
    EXPECT_NEAR(shownTime(door->clump), 1.0f, 1e-3f);
    EXPECT_FALSE(blockedFrom(player.position));

    // Closed again halfway, it turns back from where it is.
    specials.SwitchSet(0, 4);
    run(0.5f);
    EXPECT_NEAR(opening->time, 0.5f, 1e-3f);
    run(0.6f);
    EXPECT_EQ(opening->time, 0.0f);
    EXPECT_TRUE(blockedFrom(player.position));
}

TEST_F(SpecialObjects, TheDoorFamilyDiffersInSpeedDirectionAndSound)
{
    packOf({clumpChunk(buildModel(doorParts)), animationBytes(buildAnimation(doorParts, 1.0f)),
            clumpChunk(buildModel(doorParts)), animationBytes(buildAnimation(doorParts, 1.0f)),
            clumpChunk(buildModel(doorParts)), animationBytes(buildAnimation(doorParts, 1.25f))});
    specials.LoadModel(37);
    specials.LoadModel(26);
    specials.LoadModel(44);
    const RwMatrix m = placeAt({0, 0, 0});
    auto* reversed =
        dynamic_cast<stage::SpecialDoor*>(specials.CreateObject(25, 2, 1, 0, nullptr, &m));
    auto* st10 = dynamic_cast<stage::SpecialDoor*>(specials.CreateObject(29, 0, 2, 0, nullptr, &m));
    auto* data = dynamic_cast<stage::SpecialDoor*>(specials.CreateObject(45, 0, 3, 0, nullptr, &m));
    ASSERT_TRUE(reversed && st10 && data);
    EXPECT_EQ(reversed->kind, 40);
    EXPECT_EQ(st10->kind, 29);
    EXPECT_EQ(data->kind, 45);
    EXPECT_FLOAT_EQ(st10->length, 2.0f);
    EXPECT_FLOAT_EQ(data->length, 1.25f);

    // The reversed door starts closed and opens with state 0 at twice the
    // speed, silently.
    EXPECT_EQ(reversed->time, 0.0f);
    reversed->SetState(0);
    run(0.25f);
    EXPECT_NEAR(reversed->time, 0.5f, 1e-3f);
    EXPECT_TRUE(outlets.sounds.empty());

    // A kind-29 door sounds each time it is commanded, even when open.
    specials.SwitchOn29(2);
    run(2.1f);
    specials.SwitchOn29(2);
    EXPECT_EQ(outlets.countSound(303), 2);
    EXPECT_EQ(st10->time, 2.0f);
}

TEST_F(SpecialObjects, ShuttersAndTheGateMoveOnlyOnAChange)
{
    const std::vector<Part> leaf{{"leaf", {0, 0, 0}, {0, 50, 0}}};
    packOf({clumpChunk(buildModel(leaf)), animationBytes(buildAnimation(leaf, 2.5f)),
            clumpChunk(buildModel(leaf)), animationBytes(buildAnimation(leaf, 2.0f))});
    specials.LoadModel(9);
    specials.LoadModel(10);
    ASSERT_EQ(specials.GetObjectCount(), 9);
    auto* fourth = dynamic_cast<stage::Shutter*>(specials.FindObject(15, 0));
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(RwFrameGetMatrix(RwClumpGetFrame(fourth->clump))->pos.z, -122);

    // Only the low eight bits choose the shutter; opening plays 0.75 to 1.5.
    specials.SetShutterState(256 + 3, 1);
    EXPECT_EQ(fourth->playing, 1);
    run(1.0f);
    EXPECT_EQ(fourth->playing, 0);
    EXPECT_NEAR(shownTime(fourth->clump), 1.5f, 1e-3f);
    specials.SetShutterState(3, 1);
    EXPECT_EQ(fourth->playing, 0);

    // The gate starts closed with its trigger box registered; opening keeps
    // the box until its second of animation has played.
    auto* gate = dynamic_cast<stage::BarrierGate*>(specials.FindObject(20, 0));
    ASSERT_NE(gate, nullptr);
    const RwInt32 triggers = CollisionRegistry::TriggerList;
    EXPECT_EQ(registry.lists[triggers].count, 1);
    run(1.1f);
    specials.SetGateState(1);
    EXPECT_EQ(gate->playing, 0);
    EXPECT_EQ(outlets.countSound(36), 0);
    specials.SetGateState(0);
    EXPECT_EQ(outlets.countSound(36), 1);
    run(0.9f);
    EXPECT_EQ(registry.lists[triggers].count, 1);
    run(0.2f);
    EXPECT_EQ(registry.lists[triggers].count, 0);
    EXPECT_NEAR(shownTime(gate->clump), 2.0f, 1e-3f);
}

TEST_F(SpecialObjects, TheCarouselCarriesThePlayerThroughItsTurn)
{
    const std::vector<Part> leaf{{"leaf", {0, 0, 0}, {0, 0, 30}}};
    packOf({clumpChunk(buildModel({}, false)), clumpChunk(buildModel({}, false)),
            clumpChunk(buildModel(leaf)), animationBytes(buildAnimation(leaf, 1.33f))});
    specials.LoadModel(3);
    auto* carousel = dynamic_cast<stage::Carousel*>(specials.FindObject(6, 0));
    ASSERT_NE(carousel, nullptr);
    const RwV3d centre = *carousel->centre;
    EXPECT_EQ(centre.x, -446);

    // A rider 100 from the centre is carried 18 degrees a second about it;
    // one 146 away stays.
    placePlayer({centre.x + 100, centre.y, centre.z});
    for (int i = 0; i < 60; ++i)
    {
        specials.Update(kFrame);
        player.position = RwFrameGetMatrix(RwClumpGetFrame(player.clump))->pos;
    }
    const RwReal turn = -18.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR(player.position.x, centre.x + 100 * std::cos(turn), 0.05f);
    EXPECT_NEAR(player.position.z, centre.z - 100 * std::sin(turn), 0.05f);
    EXPECT_NEAR(carousel->yaw, 360 - 18, 0.01f);
    const RwMatrix* facing = RwFrameGetMatrix(RwClumpGetFrame(player.clump));
    EXPECT_NEAR(facing->at.x, std::sin(turn), 1e-3f);

    placePlayer({centre.x + 146, centre.y, centre.z});
    run(0.5f);
    EXPECT_EQ(RwFrameGetMatrix(RwClumpGetFrame(player.clump))->pos.x, centre.x + 146);

    // While the player is in state 122 nothing moves.
    player.state = 122;
    const RwReal yaw = carousel->yaw;
    run(0.5f);
    EXPECT_EQ(carousel->yaw, yaw);
    player.state = 0;

    // Winding down changes the music, opens the doors and queues the event
    // once the seats stand; the same state again changes nothing.
    EXPECT_EQ(specials.CarouselSetRunning(0, 5), 1);
    EXPECT_EQ(specials.CarouselSetRunning(0, 6), 0);
    EXPECT_EQ(outlets.music, (std::vector<RwInt32>{100001}));
    run(2.1f);
    EXPECT_EQ(carousel->spinning, 0);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{5}));
    EXPECT_EQ(carousel->doorTime, 1.33f);
    run(10);
    EXPECT_GE(carousel->yaw, 0);
    EXPECT_LT(carousel->yaw, 360);
}

TEST_F(SpecialObjects, TheTurntableStopsAtTheNextStationAndQueuesItsEventOnce)
{
    const std::vector<Part> centre{{"npc center", {0, 5, 0}, {0, 5, 0}}};
    packOf({clumpChunk(buildModel(centre)),
            animationBytes(buildAnimation(centre, stage::Turntable::Cycle))});
    specials.LoadModel(8);
    auto* turntable = dynamic_cast<stage::Turntable*>(specials.FindObject(11, 0));
    ASSERT_NE(turntable, nullptr);
    ASSERT_NE(specials.TurntableCentre(), nullptr);
    EXPECT_NEAR(specials.TurntableCentre()->pos.y, 117, 1e-3f);

    specials.TurntableGo(0, 7); // from time 0: one station on
    EXPECT_NEAR(turntable->timer, stage::Turntable::Station, 1e-4f);
    run(1.5f);
    EXPECT_EQ(turntable->running, 0);
    EXPECT_NEAR(turntable->time, stage::Turntable::Station, kFrame);
    EXPECT_TRUE(events.queued.empty()); // not the middle station

    turntable->time = 4.0f;
    specials.TurntableGo(0, 8);
    EXPECT_NEAR(turntable->timer, 0.1664f, 1e-3f);
    run(0.5f);
    EXPECT_NEAR(turntable->time, 4.1664f, kFrame);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{8}));
    turntable->time = 4.0f;
    specials.TurntableGo(0, 9);
    run(0.5f);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{8}));
    // Continuous turning queues at once and keeps going.
    specials.TurntableGo(1, 10);
    EXPECT_EQ(events.queued.back(), 10);
    run(1.0f);
    EXPECT_EQ(turntable->running, 1);
}

TEST_F(SpecialObjects, ASearchlightThatSeesThePlayerRunsItsEventAndGoesDark)
{
    packOf({clumpChunk(buildModel({{"st13light center", {0, 50, 0}, {0, 50, 0}}}, false)),
            clumpChunk(buildModel({{"st13light out", {0, 0, 0}, {0, 0, 0}}}, false))});
    specials.LoadModel(16);
    specials.LoadModel(15);
    StageData data;
    data.special41.push_back({{0, 100, 0}});
    data.special24.push_back({1});
    data.specialPaths[0] = {{0, 0, 100}, {0, 0, -100}};
    specials.CreateFromStageData(data);
    auto* light = specials.FindSearchlight(1);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(RwFrameGetMatrix(RwClumpGetFrame(light->clump))->pos.y, 150);
    light->event = 9;

    placePlayer({500, 0, 0});
    run(0.5f);
    EXPECT_TRUE(events.run.empty());
    EXPECT_EQ(light->active, 1);

    placePlayer({0, 0, 62});
    run(0.2f);
    EXPECT_EQ(events.run, (std::vector<RwInt32>{9}));
    EXPECT_EQ(light->active, 0);
    run(1.0f);
    EXPECT_EQ(events.run.size(), 1u);
    light->SetEnabled(0);
    light->SetEnabled(1);
    EXPECT_EQ(light->active, 0);
}

TEST_F(SpecialObjects, ACountdownBombExplodesAtItsTime)
{
    packOf({markedModel(20)});
    specials.LoadModel(20);
    auto* bomb = specials.FindBomb(2);
    ASSERT_NE(bomb, nullptr);
    Enemy enemy;
    enemy.clump = buildModel({}, false);
    bomb->enemy = &enemy;
    bomb->SetShowWarning(1);
    bomb->Arm(0, 1, 0, 0.0f, 11, 12); // 0 counts from 25
    EXPECT_EQ(bomb->countdown, 25.0f);
    specials.Update(0.0f);
    EXPECT_EQ(outlets.warningFrames.back(), 75);

    // No countdown while a screen is open.
    outlets.openScreen = 3;
    run(5.0f);
    EXPECT_EQ(bomb->countdown, 25.0f);
    outlets.openScreen = 65535;

    run(74.9f);
    EXPECT_EQ(bomb->stage, 2);
    EXPECT_TRUE(events.run.empty());
    run(0.2f);
    EXPECT_EQ(bomb->stage, 3);
    EXPECT_EQ(bomb->exploding, 1);
    EXPECT_EQ(events.run, (std::vector<RwInt32>{12}));
    // The marker over the enemy shows from the first update.
    EXPECT_EQ(outlets.effectNumbers(), (std::vector<RwInt32>{37501, 532, 37501, 37501, 37501}));
    run(1.9f);
    EXPECT_EQ(specials.GetObjectCount(), 1);
    run(0.2f);
    EXPECT_EQ(specials.GetObjectCount(), 0);
    EXPECT_EQ(outlets.countSound(504), 1);
    EXPECT_EQ(events.run, (std::vector<RwInt32>{12}));
}

TEST_F(SpecialObjects, DefeatingTheEnemyDefusesTheBomb)
{
    packOf({markedModel(21)});
    specials.LoadModel(21);
    auto* bomb = specials.FindBomb(3);
    ASSERT_NE(bomb, nullptr);
    Enemy enemy;
    enemy.clump = buildModel({}, false);
    bomb->enemy = &enemy;
    bomb->SetShowWarning(1);
    bomb->Arm(0, 1, 2, 10.0f, 11, 12); // straight to stage 2
    EXPECT_EQ(bomb->stage, 2);
    EXPECT_EQ(outlets.effectNumbers(), (std::vector<RwInt32>{39101, 39101, 39101}));
    run(1.0f);
    enemy.defeated = 1;
    run(1.0f);
    EXPECT_EQ(bomb->armed, 0);
    EXPECT_EQ(bomb->stage, -1);
    EXPECT_EQ(events.run, (std::vector<RwInt32>{11}));
    EXPECT_EQ(outlets.effects.back().number, 406);
    EXPECT_EQ(outlets.stopped.size(), 4u); // three warnings and the marker
    EXPECT_EQ(outlets.warningFrames.back(), 0);
    run(100.0f);
    EXPECT_EQ(specials.GetObjectCount(), 1); // inert, and it stays
}

TEST_F(SpecialObjects, APillarCracksOnlyUnderTheBossAfterTenSecondsInView)
{
    const std::vector<Part> crack{{"crack", {0, 0, 0}, {0, -10, 0}}};
    packOf({clumpChunk(buildModel(crack)), animationBytes(buildAnimation(crack, 2.0f))});
    specials.LoadModel(32);
    ASSERT_EQ(specials.GetObjectCount(), 4);
    auto* pillar = dynamic_cast<stage::BreakablePillar*>(specials.GetObjects()[0]);
    ASSERT_NE(pillar, nullptr);
    EXPECT_EQ(RwFrameGetMatrix(RwClumpGetFrame(pillar->clump))->pos.x, -64);
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(251)].count, 4);

    BossObjectDouble boss;
    stage.boss = &boss;
    run(5.0f);
    pillar->hitRelay->OnMessage(Message::Hit, 501, nullptr, 0);
    EXPECT_EQ(pillar->crackStage, 0); // not yet ten seconds on screen

    std::vector<RwInt32> effects;
    for (int hit = 0; hit < 4; ++hit)
    {
        run(10.1f - (hit == 0 ? 5.0f : 0.0f));
        pillar->hitRelay->OnMessage(Message::Hit, 212, nullptr, 0); // not the boss
        pillar->hitRelay->OnMessage(Message::Hit, 501, nullptr, 0);
        run(0.6f);
    }
    EXPECT_EQ(pillar->crackStage, 4);
    EXPECT_EQ(outlets.effectNumbers(), (std::vector<RwInt32>{37001, 37002, 37003}));
    EXPECT_EQ(outlets.countSound(2101), 3);
    // Each crack played 0.49 s of the animation.
    EXPECT_NEAR(shownTime(pillar->clump), 3 * 0.49f, 1e-3f);
}

TEST_F(SpecialObjects, TheBoulderKeepsFortyPointsAndRollsToTheLastButOne)
{
    packOf({markedModel(38)});
    specials.LoadModel(38);
    auto* boulder =
        dynamic_cast<stage::RollingBoulder*>(specials.CreateObject(42, 0, 1, 0, nullptr, nullptr));
    ASSERT_NE(boulder, nullptr);
    std::vector<RwV3d> points(41);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {static_cast<RwReal>(i) * 10, 0, 0};
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(boulder->AddPoint(&points[i]), 1);
    EXPECT_EQ(boulder->AddPoint(&points[40]), 0);
    EXPECT_TRUE(logged("keeps 40 path points"));

    auto* three =
        dynamic_cast<stage::RollingBoulder*>(specials.CreateObject(42, 0, 2, 0, nullptr, nullptr));
    const RwV3d path[3] = {{0, 0, 300}, {30, 0, 300}, {60, 0, 300}};
    three->AddPoint(&path[0]);
    three->AddPoint(&path[1]);
    three->Start(0);
    EXPECT_EQ(three->moving, 0); // two points: nothing
    three->AddPoint(&path[2]);
    three->Place();
    three->Start(0);
    EXPECT_EQ(three->moving, 1);
    run(10.0f);
    EXPECT_EQ(three->moving, 0);
    EXPECT_NEAR(RwFrameGetMatrix(RwClumpGetFrame(three->clump))->pos.x, 30, 1.0f);
}

// Where it stops it stays deadly to touch, unless its run removed it: a
// boulder gone from view crushes no one who walks where it vanished.
TEST_F(SpecialObjects, TheStoppedBoulderCrushesOnlyWhileItLiesThere)
{
    packOf({markedModel(38)});
    specials.LoadModel(38);
    for (RwInt32 removed : {0, 1})
    {
        SCOPED_TRACE(removed);
        // Each on a road of its own, far from the other's.
        const RwReal z = 300.0f + 400.0f * static_cast<RwReal>(removed);
        const RwV3d path[3] = {{0, 0, z}, {30, 0, z}, {60, 0, z}};
        auto* boulder = dynamic_cast<stage::RollingBoulder*>(
            specials.CreateObject(42, 0, 1 + removed, 0, nullptr, nullptr));
        ASSERT_NE(boulder, nullptr);
        for (const RwV3d& p : path)
            boulder->AddPoint(&p);
        boulder->Place();
        boulder->Start(removed);
        placePlayer({0, 0, -500});
        run(10.0f);
        ASSERT_EQ(boulder->moving, 0);
        player.received.clear();
        placePlayer({30, 0, z});
        run(0.5f);
        const bool crushed = std::any_of(player.received.begin(), player.received.end(),
                                         [](const Player::Received& r)
                                         { return r.message == Message::Hit && r.senderType == 467; });
        EXPECT_EQ(crushed, removed == 0);
    }
}

TEST_F(SpecialObjects, TheTransporterRefusesAFourthDeliveryAndLeavesTheRegistryOnRelease)
{
    auto transporter = std::make_unique<stage::Transporter>();
    RwClump* model =
        buildModel({{"in", {0, 0, 10}, {0, 0, 10}}, {"out", {0, 5, -10}, {0, 5, -10}}}, false);
    const RwMatrix m = placeAt({0, 0, 0});
    transporter->InitPlaced(model, nullptr, nullptr, &m, 0, 1);
    RwClumpDestroy(model);
    const RwInt32 list428 = CollisionRegistry::ListForType(428);
    const RwInt32 list429 = CollisionRegistry::ListForType(429);
    EXPECT_EQ(registry.lists[list428].count, 1);
    EXPECT_EQ(registry.lists[list429].count, 1);

    for (int i = 0; i < 4; ++i)
        transporter->inPart->OnMessage(10008, 0, nullptr, 0);
    EXPECT_EQ(transporter->inPart->timerCount, 3);
    EXPECT_TRUE(logged("holds 3 deliveries"));
    for (int i = 0; i < 15; ++i)
        transporter->Update(kFrame);
    ASSERT_EQ(outlets.shots.size(), 3u);
    EXPECT_EQ(outlets.shots[0].type, 618);
    EXPECT_NEAR(outlets.shots[0].target.z, -10 + 200, 1e-3f); // no boss: straight out

    transporter->Release();
    EXPECT_EQ(registry.lists[list428].count, 0);
    EXPECT_EQ(registry.lists[list429].count, 0);
}

namespace
{
std::vector<RwInt32> advanced;
std::vector<RwInt32> onlyBanana(RwInt32)
{
    return {113};
}
void recordAdvance(RwInt32 type)
{
    advanced.push_back(type);
}
const stage::UpgradePartnerLevels levels{onlyBanana, recordAdvance};
} // namespace

TEST_F(SpecialObjects, AnUpgradeItemIsCollectedAndThePartnersLevelSteps)
{
    advanced.clear();
    stage::SetUpgradePartnerLevels(&levels);
    StageData data;
    data.upgradeItems = {{{100, 0, 0}}, {{-100, 0, 0}}};
    std::array<RwClump*, 7> models{};
    for (RwClump*& model : models)
        model = buildModel({}, false);
    Actor banana;
    banana.type = 113;
    stage.actors.push_back(&banana);

    stage::UpgradeItems none;
    none.InitWithModels(data, 9, models);
    EXPECT_EQ(none.GetItemCount(), 0); // stage 9 has no items
    for (RwClump*& model : models)
        model = buildModel({}, false);

    stage::UpgradeItems items;
    items.InitWithModels(data, 10, models);
    ASSERT_EQ(items.GetItemCount(), 2);
    EXPECT_EQ(items.GetItem(0).type, 354);
    EXPECT_EQ(items.GetItem(1).type, 354);
    EXPECT_NE(items.GetItem(0).spot, items.GetItem(1).spot);

    // Three seconds of spinning bring it round to the start.
    placePlayer({0, 0, 500});
    for (int i = 0; i < 180; ++i)
        items.Update(kFrame);
    EXPECT_NEAR(std::fmod(items.GetItem(0).spin + 0.01f, 360.0f), 0.01f, 0.05f);

    // The player reaches the first spot: the item rises onto it for a frame,
    // and the next frame collects it once.
    const RwV3d* spot = &data.upgradeItems[0].position;
    placePlayer({spot->x + 5, 0, 0});
    items.Update(kFrame);
    EXPECT_EQ(items.GetItemCount(), 2);
    EXPECT_TRUE(outlets.sounds.empty());
    items.Update(kFrame);
    EXPECT_EQ(items.GetItemCount(), 1);
    EXPECT_EQ(outlets.countSound(10312), 1);
    EXPECT_EQ(banana.messages, (std::vector<RwInt32>{Message::PartnerLevel}));
    EXPECT_EQ(advanced, (std::vector<RwInt32>{113}));
    EXPECT_EQ(outlets.popups, (std::vector<RwInt32>{113}));
    EXPECT_EQ(outlets.effectNumbers(), (std::vector<RwInt32>{46}));
    EXPECT_NE(items.GetItem(0).spot, spot);

    // Without the partner in the stage the level still steps.
    stage.actors.clear();
    placePlayer(*items.GetItem(0).spot);
    items.Update(kFrame);
    items.Update(kFrame);
    EXPECT_EQ(items.GetItemCount(), 0);
    EXPECT_EQ(advanced, (std::vector<RwInt32>{113, 113}));
    stage::SetUpgradePartnerLevels(nullptr);
}

namespace
{
std::vector<RwInt32> ranEvents;
RwInt32 recordEvent(stage::StageEventManager&, RwInt32 n, const StageEvent&, bool&)
{
    ranEvents.push_back(n);
    return 1;
}

StageEvent eventOf(RwInt32 type, std::initializer_list<RwInt32> p, RwInt32 keyA = 0)
{
    StageEvent e;
    e.type = type;
    e.keyA = keyA;
    std::size_t i = 0;
    for (RwInt32 v : p)
        e.p[i++] = v;
    return e;
}

// The set pieces driven by the stage event manager's own executor.
class SpecialEvents : public SpecialObjects
{
protected:
    void SetUp() override
    {
        SpecialObjects::SetUp();
        ranEvents.clear();
        stage::StageEventManager::SetAction(900, recordEvent);
        SetStageEventManager(&manager);
    }
    void TearDown() override
    {
        manager.ReleaseData();
        manager.ReleaseManagers();
        stage::StageEventManager::SetAction(900, nullptr);
        SpecialObjects::TearDown();
    }
    void start(const std::vector<StageEvent>& list, StageData data)
    {
        StageEventTable table;
        table.Resize(static_cast<RwInt32>(list.size()));
        for (std::size_t i = 0; i < list.size(); ++i)
            table.Set(static_cast<RwInt32>(i + 1), list[i]);
        manager.InitWith(std::move(data), std::move(table));
    }
    stage::SpecialObjectManager& own()
    {
        return dynamic_cast<stage::SpecialObjectManager&>(manager.GetSpecialObjects());
    }
    void play(RwReal seconds)
    {
        for (RwReal t = 0; t < seconds - 1e-4f; t += kFrame)
            manager.Update(kFrame);
    }

    stage::StageEventManager manager;
};
} // namespace

TEST_F(SpecialEvents, ADoorOpensOnItsEvent)
{
    start({eventOf(435, {4, 1}), eventOf(435, {4, 0})}, {});
    packOf({clumpChunk(buildModel(doorParts)), animationBytes(buildAnimation(doorParts, 1.0f))});
    manager.LoadSpecialModel(17);
    const RwMatrix m = placeAt({100, 0, 0});
    ASSERT_NE(own().CreateObject(25, 1, 4, 0, nullptr, &m), nullptr);
    placePlayer({70, 10, 0});
    EXPECT_TRUE(blockedFrom(player.position));
    manager.RunEvent(1);
    play(1.1f);
    EXPECT_FALSE(blockedFrom(player.position));
    manager.RunEvent(2);
    play(1.1f);
    EXPECT_TRUE(blockedFrom(player.position));
}

TEST_F(SpecialEvents, ABombTiedToItsEnemyByTheEventsExplodesAtItsTime)
{
    StageData data;
    StageEnemyRecord enemyRecord{};
    enemyRecord.enemyId = 0;
    data.enemies.push_back(enemyRecord);
    Enemy enemy;
    enemy.clump = buildModel({}, false);
    stage.enemies.list.push_back(&enemy);
    start({eventOf(446, {2, 1}, 433),            // bomb 2 watches enemy record 1
           eventOf(446, {2, 2, 1}),              // shows its warning
           eventOf(446, {2, 1, 1, 20000, 4, 5}), // armed at stage 1 with 20 s
           eventOf(900, {}), eventOf(900, {})},
          std::move(data));
    packOf({markedModel(20)});
    manager.LoadSpecialModel(20);
    manager.ApplyInitialStates();
    stage::CountdownBomb* bomb = own().FindBomb(2);
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(bomb->enemy, &enemy);
    manager.RunEvent(2);
    manager.RunEvent(3);
    EXPECT_EQ(bomb->stage, 1);
    EXPECT_FLOAT_EQ(bomb->countdown, 20.0f);

    // Stage 1 runs out after 20 s, stage 2 after 25 more: the explode event.
    play(44.9f);
    EXPECT_TRUE(ranEvents.empty());
    play(0.2f);
    EXPECT_EQ(ranEvents, (std::vector<RwInt32>{5}));
    play(2.1f);
    EXPECT_EQ(own().FindBomb(2), nullptr);
    EXPECT_EQ(outlets.countSound(504), 1);
}

TEST_F(SpecialObjects, DirtPatchesMarkersAndTheCheckpointAnswerTheirFinders)
{
    packOf({markedModel(28), markedModel(34), markedModel(1)});
    specials.LoadModel(28);
    specials.LoadModel(34);
    specials.LoadModel(1);
    const RwMatrix onFace = placeAt({10, 0, 0});
    const RwMatrix outside = placeAt({10.5f, 0, 0});
    specials.CreateObject(33, 1, 1, 0, nullptr, &onFace);
    specials.CreateObject(33, 1, 2, 0, nullptr, &outside);
    std::vector<RwV3d> volumes;
    specials.GetVolumePositions(volumes);
    ASSERT_EQ(volumes.size(), 2u);
    // A patch exactly on the scrubbing cube's face goes.
    specials.RemoveVolumesInBox({0, 0, 0}, 10.0f);
    specials.GetVolumePositions(volumes);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].x, 10.5f);

    // The nearest turret marker nearer than 1000.
    const RwMatrix far = placeAt({1000, 0, 0});
    const RwMatrix near = placeAt({0, 0, 999});
    specials.CreateObject(36, 0, 1, 0, nullptr, &far);
    placePlayer({0, 0, 0});
    EXPECT_EQ(specials.NearestMarkerToPlayer(), nullptr);
    specials.CreateObject(36, 0, 2, 0, nullptr, &near);
    ASSERT_NE(specials.NearestMarkerToPlayer(), nullptr);
    EXPECT_EQ(specials.NearestMarkerToPlayer()->z, 999);
    EXPECT_EQ(specials.FindObject(36, 0)->id, 1);

    // Craters made after the checkpoint go when it is restored.
    const RwV3d at{0, 0, 0};
    specials.RestoreCheckpoint(); // none taken: nothing happens
    SpecialObject* kept = specials.CreateObject(3, 0, 1, 0, &at, nullptr);
    specials.SaveCheckpoint();
    specials.CreateObject(3, 0, 2, 0, &at, nullptr);
    specials.CreateObject(3, 0, 3, 0, &at, nullptr);
    const RwInt32 before = specials.GetObjectCount();
    specials.RestoreCheckpoint();
    EXPECT_EQ(specials.GetObjectCount(), before - 2);
    EXPECT_EQ(specials.FindObject(1, 0), kept);
}

TEST_F(SpecialObjects, BeamPostsShuttleAndTheTurretFiresAtMostOnceASecond)
{
    packOf({markedModel(33), markedModel(34)});
    specials.LoadModel(33);
    specials.LoadModel(34);
    // A three-point path whose midpoints lie 26 apart: two seconds a leg.
    StageData data;
    StagePointPairs paths;
    paths.first = {{0, 0, 0}, {26, 0, 0}, {52, 0, 0}};
    paths.second = {{0, 0, 40}, {26, 0, 40}, {52, 0, 40}};
    // The third posts carry their beam along itself, so a player standing
    // in it stays in it.
    StagePointPairs along;
    along.first = {{200, 0, 0}, {200, 0, 26}};
    along.second = {{200, 0, 40}, {200, 0, 66}};
    data.special35 = {paths, paths, along};
    data.special36.push_back({{{0, 0, 500}, {0, 0, 1}}, {0, 0, 0}});
    specials.CreateFromStageData(data);
    auto* posts = dynamic_cast<stage::BeamPosts*>(specials.FindObject(35, 1));
    ASSERT_NE(posts, nullptr);
    EXPECT_EQ(specials.FindObject(35, 2), nullptr); // the second record makes none
    EXPECT_NEAR(posts->segmentTime, 2.0f, 1e-4f);

    std::vector<RwInt32> visited;
    placePlayer({900, 0, 900});
    for (int i = 0; i < 60 * 9; ++i)
    {
        const RwInt32 before = posts->index;
        specials.Update(kFrame);
        if (posts->index != before || visited.empty()) visited.push_back(posts->index);
    }
    EXPECT_EQ(visited, (std::vector<RwInt32>{0, 1, 2, 1, 0}));
    EXPECT_TRUE(outlets.shots.empty());

    // The player in the beam: one shot from the marker, then a second later.
    auto* sliding = dynamic_cast<stage::BeamPosts*>(specials.FindObject(35, 3));
    ASSERT_NE(sliding, nullptr);
    placePlayer({200, -5, sliding->midpoint.z});
    run(1.5f);
    ASSERT_EQ(outlets.shots.size(), 2u);
    EXPECT_EQ(outlets.shots[0].type, 620);
    EXPECT_EQ(outlets.shots[0].from.z, 500);
}

TEST_F(SpecialObjects, DebrisWithoutEnemiesLandsStraightensTriggersAndStays)
{
    const std::vector<Part> lid{{"lid", {0, 0, 0}, {0, 10, 0}}};
    packOf({clumpChunk(buildModel(lid)), animationBytes(buildAnimation(lid, 1.0f))});
    specials.LoadModel(12);
    const RwMatrix m = placeAt({50, 0, 50});
    auto* debris =
        dynamic_cast<stage::FallingDebris*>(specials.CreateObject(21, 0, 1, 0, nullptr, &m));
    ASSERT_NE(debris, nullptr);
    EXPECT_EQ(specials.FindDebris(1), debris);
    const RwReal tilt = debris->tiltLeft;
    EXPECT_NEAR(RwFrameGetMatrix(RwClumpGetFrame(debris->clump))->pos.y, 60, 1e-3f);
    // A second of waiting, a fifth of a second falling 60 at 300 a second,
    // then the tilt back at 40 degrees a second.
    run(1.0f + 0.2f + kFrame);
    EXPECT_EQ(debris->tilting, tilt > 0 ? 1 : 0);
    EXPECT_EQ(RwFrameGetMatrix(RwClumpGetFrame(debris->clump))->pos.y, 0);
    EXPECT_EQ(outlets.vibrations, (std::vector<RwInt32>{1}));
    run(tilt / 40.0f + 2 * kFrame);
    EXPECT_EQ(debris->tilting, 0);
    EXPECT_EQ(outlets.vibrations, (std::vector<RwInt32>{1, 8}));
    const RwMatrix* upright = RwFrameGetMatrix(RwClumpGetFrame(debris->clump));
    EXPECT_NEAR(upright->up.y, 1.0f, 1e-3f);
    run(5.0f);
    EXPECT_EQ(specials.GetObjectCount(), 1); // sub-kind 21 stays after it ends
}

TEST_F(SpecialObjects, TheUpgradeLightRigLightsTheFrameworksWorldAndTakesItAllBack)
{
    Framework framework;
    const RwBBox box{{100, 100, 100}, {-100, -100, -100}};
    RwWorld* empty = RwWorldCreate(&box);
    ASSERT_NE(empty, nullptr);
    framework.world = empty;
    framework.mainCamera = RwCameraCreate();
    RwCameraSetFrame(framework.mainCamera, RwFrameCreate());
    stage::UpgradeLightRig rig;
    EXPECT_FALSE(rig.Create()) << "no framework installed";
    SetFramework(&framework);

    ASSERT_TRUE(rig.Create());
    EXPECT_EQ(RwCameraGetWorld(framework.mainCamera), empty);
    ASSERT_TRUE(rig.ambient != nullptr && rig.directional != nullptr);
    for (RwLight* light : {rig.ambient, rig.directional})
    {
        EXPECT_EQ(RwLightGetWorld(light), empty);
        EXPECT_FLOAT_EQ(RwLightGetColor(light)->red, 0.5f);
        EXPECT_FLOAT_EQ(RwLightGetColor(light)->alpha, 1.0f);
    }
    // Turned 30 degrees about x, then 30 about y: it shines down and ahead.
    const RwV3d at = RwFrameGetMatrix(RwLightGetFrame(rig.directional))->at;
    EXPECT_NEAR(at.x, 0.433f, 1e-3f);
    EXPECT_NEAR(at.y, -0.5f, 1e-3f);
    EXPECT_NEAR(at.z, 0.75f, 1e-3f);
    EXPECT_FALSE(rig.Create()) << "a second rig over the first";

    rig.Destroy();
    EXPECT_EQ(rig.ambient, nullptr);
    EXPECT_EQ(rig.directional, nullptr);
    EXPECT_EQ(RwCameraGetWorld(framework.mainCamera), nullptr);
    SetFramework(nullptr);
    RwFrame* frame = RwCameraGetFrame(framework.mainCamera);
    RwCameraSetFrame(framework.mainCamera, nullptr);
    RwFrameDestroy(frame);
    RwCameraDestroy(framework.mainCamera);
    framework.mainCamera = nullptr;
    framework.world = nullptr;
    RwWorldDestroy(empty);
}

// The set-piece event types on their real objects, each carried out by the
// executor: what the object did, and whether the event chained on by itself.
TEST_F(SpecialEvents, SetPieceEventsCommandTheirObjects)
{
    StageData data;
    data.specialPoses = {{{40, 0, 40}, {1, 0, 0}}};
    data.points = {{{0, 0, 300}}, {{30, 0, 300}}, {{60, 0, 300}}};
    StageEnemyRecord enemyRecord{};
    enemyRecord.enemyId = 0;
    data.enemies = {enemyRecord};
    Enemy enemy;
    enemy.clump = buildModel({}, false);
    stage.enemies.list.push_back(&enemy);
    StagePointPairs paths;
    paths.first = {{0, 0, 0}, {26, 0, 0}};
    paths.second = {{0, 0, 40}, {26, 0, 40}};
    data.special35 = {paths};
    start({eventOf(421, {0, 0}), eventOf(439, {7, 1, 1}), eventOf(439, {7, 2, 1, 5}),
           eventOf(459, {2}), eventOf(461, {1, 0}), eventOf(466, {1, 1, 2, 3}),
           eventOf(467, {1, 1}), eventOf(467, {1, 2, 1})},
          data);
    const std::vector<Part> leaf{{"leaf", {0, 0, 0}, {0, 50, 0}}};
    const std::vector<Part> lid{{"lid", {0, 0, 0}, {0, 10, 0}}};
    packOf({clumpChunk(buildModel(leaf)), animationBytes(buildAnimation(leaf, 2.0f)),
            clumpChunk(buildModel(lid)), animationBytes(buildAnimation(lid, 1.0f)),
            clumpChunk(buildModel(doorParts)), animationBytes(buildAnimation(doorParts, 1.0f)),
            markedModel(33), markedModel(38)});
    for (RwInt32 set : {10, 12, 26, 33, 38})
        manager.LoadSpecialModel(set);
    own().CreateFromStageData(manager.GetStageData());
    const RwMatrix m = placeAt({0, 0, 0});
    auto* door = dynamic_cast<stage::SpecialDoor*>(own().CreateObject(29, 0, 2, 0, nullptr, &m));
    auto* boulder =
        dynamic_cast<stage::RollingBoulder*>(own().CreateObject(42, 0, 1, 0, nullptr, nullptr));
    auto* gate = dynamic_cast<stage::BarrierGate*>(own().FindObject(20, 0));
    auto* posts = dynamic_cast<stage::BeamPosts*>(own().FindObject(35, 1));
    ASSERT_TRUE(door && boulder && gate && posts);
    auto ran = [&](RwInt32 n, bool self)
    {
        SCOPED_TRACE(n);
        manager.RunEvent(n);
        EXPECT_EQ(manager.GetPendingCount(), self ? 1 : 0);
        manager.Update(kFrame); // the follow-up (none) is taken
    };

    // 421: the gate opens (state 0 from its closed start) and chains on.
    ran(1, true);
    EXPECT_EQ(gate->playing, 1);
    EXPECT_EQ(outlets.countSound(36), 1);
    // 439: debris 7 is made at special pose 1, then gets enemy 1 as target.
    ran(2, true);
    stage::FallingDebris* debris = own().FindDebris(7);
    ASSERT_NE(debris, nullptr);
    EXPECT_NEAR(RwFrameGetMatrix(RwClumpGetFrame(debris->clump))->pos.x, 40, 1e-3f);
    ran(3, true);
    EXPECT_EQ(debris->riderCount, 1);
    // Down and settled, the debris sends its rider the reaction records the
    // enemy reads: placed on the lid (mode 6), then a jump off it (mode 8);
    // once the lid has opened, a placement 70 units out (no mode).
    for (int i = 0; i < 300 && enemy.requests.size() < 3; ++i)
        debris->Update(kFrame);
    ASSERT_EQ(enemy.requests.size(), 3u);
    const RwMatrix top = *RwFrameGetWorldMatrix(RwClumpGetFrame(debris->clump));
    const auto real = [](const ReactionRequest& r, int word)
    {
        RwReal v;
        std::memcpy(&v, &r.words[word], sizeof v);
        return v;
    };
    EXPECT_EQ(enemy.requests[0].GetMode(), 6);
    EXPECT_NEAR(real(enemy.requests[0], 28), top.pos.x + top.at.x * 10.0f, 1e-3f);
    EXPECT_NEAR(real(enemy.requests[0], 29), top.pos.y + top.at.y * 10.0f, 1e-3f);
    EXPECT_NEAR(real(enemy.requests[0], 30), top.pos.z + top.at.z * 10.0f, 1e-3f);
    EXPECT_EQ(enemy.requests[1].GetMode(), 8);
    EXPECT_EQ(enemy.requests[1].words[36], 1u);
    EXPECT_EQ(enemy.requests[2].GetMode(), 0);
    const RwReal out =
        std::hypot(real(enemy.requests[2], 28) - top.pos.x, real(enemy.requests[2], 29) - top.pos.y,
                   real(enemy.requests[2], 30) - top.pos.z);
    EXPECT_NEAR(out, 70.0f, 0.01f);
    // 459: the stage-10 doors of id 2 turn on.
    ran(4, true);
    EXPECT_EQ(door->state, 1);
    // 461: the beam posts switch off; the posts do not queue the event.
    ran(5, false);
    EXPECT_EQ(posts->active, 0);
    // 466, 467: the boulder takes points 1 to 3, is placed, and rolls.
    ran(6, true);
    EXPECT_EQ(boulder->pointCount, 3);
    ran(7, true);
    ran(8, true);
    EXPECT_EQ(boulder->moving, 1);
    stage.enemies.list.clear();
}

// The set pieces whose events the set piece completes (or nothing does):
// the event gate, the bridge, the dropping blocks, the quake, the door of
// kind 43 and the breakable wall.
TEST_F(SpecialEvents, SetPieceEventsStartTheirObjectsMoves)
{
    start({eventOf(434, {3, 1}), eventOf(436, {}), eventOf(456, {4}), eventOf(457, {}),
           eventOf(468, {5, 1}), eventOf(471, {6})},
          {});
    std::vector<Bytes> chunks;
    for (int set = 0; set < 6; ++set)
    {
        chunks.push_back(clumpChunk(buildModel(doorParts)));
        if (set != 3) chunks.push_back(animationBytes(buildAnimation(doorParts, 1.0f)));
    }
    packOf(chunks);
    for (RwInt32 set : {2, 13, 18, 27, 40, 43})
        manager.LoadSpecialModel(set);
    const RwV3d at{0, 0, 0};
    const RwMatrix m = placeAt(at);
    auto* gate = dynamic_cast<stage::EventGate*>(own().CreateObject(22, 0, 3, 0, &at, &m));
    auto* bridge = dynamic_cast<stage::Bridge*>(own().CreateObject(26, 0, 1, 0, &at, &m));
    auto* block = dynamic_cast<stage::DroppingBlock*>(own().CreateObject(30, 0, 4, 0, &at, &m));
    auto* door = dynamic_cast<stage::SpecialDoor*>(own().CreateObject(43, 2, 5, 0, &at, &m));
    auto* wall = dynamic_cast<stage::BreakableWall*>(own().CreateObject(44, 2, 6, 0, &at, &m));
    ASSERT_TRUE(gate && bridge && block && door && wall);
    auto ran = [&](RwInt32 n, bool self)
    {
        SCOPED_TRACE(n);
        manager.RunEvent(n);
        EXPECT_EQ(manager.GetPendingCount(), self ? 1 : 0);
    };
    ran(1, false);
    EXPECT_EQ(gate->playing, 1);
    EXPECT_EQ(gate->opening, 1);
    EXPECT_EQ(gate->event, 1);
    ran(2, false);
    EXPECT_EQ(bridge->playing, 1);
    EXPECT_EQ(bridge->event, 2);
    ran(3, true);
    EXPECT_EQ(block->falling, 1);
    // The quake is made and shakes with its sound.
    manager.Update(kFrame);
    const RwInt32 before = own().GetObjectCount();
    ran(4, false);
    EXPECT_EQ(own().GetObjectCount(), before + 1);
    EXPECT_EQ(outlets.countSound(19), 1);
    ran(5, false);
    EXPECT_EQ(door->state, 1);
    ran(6, false);
    EXPECT_EQ(wall->playing, 1);
}
}  // namespace specialobjects_test
