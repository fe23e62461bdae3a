// The partners on a small stage with a fake clock: the base class's scripted
// commands and talk hook, the follower family's following, stepping aside,
// attacking, teleporting and leaving, and the residents' greeting.
#include "tests/src/player/partnerworld.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "src/framework/framework.h"
#include "src/services/random.h"
#include "src/services/vec3.h"
#include "tests/support/servicedoubles.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace partnertest
{
namespace partner_test {

namespace
{
using player::FollowerMotion::Attack;
constexpr RwInt32 Running = player::FollowerMotion::Run;
using player::FollowerMotion::Stand;

class PartnerTest : public PartnerWorld
{
};

TEST_F(PartnerTest, FactoryAnswersOnlyPartnerTypes)
{
    for (RwInt32 type : {99, 100, 101, 102, 122, 123, 126, 0, -1})
        EXPECT_EQ(player::CreatePartner(type), nullptr) << type;
}

TEST_F(PartnerTest, FollowerLoadReadsExactlyItsObjects)
{
    // ch13 steps past its banana models after its body: three models and two
    // animations beyond the body's two objects.
    flow.partnerLevels[player::FollowerIndex(113)] = 2;
    freshPack();
    Bytes objects;
    chunkbytes::append(objects, bodyBytes());
    chunkbytes::append(objects, walkChunk());
    chunkbytes::append(objects, markedClump(5, nullptr)); // banana_p
    chunkbytes::append(objects, walkChunk());             // banana_p.anm
    chunkbytes::append(objects, markedClump(5, nullptr)); // banana_a
    chunkbytes::append(objects, markedClump(5, nullptr)); // banana_b
    chunkbytes::append(objects, walkChunk());             // banana_b.anm
    chunkbytes::append(objects, markedClump(99, nullptr));
    beginPack(objects, {{"models\\object\\ch13\\ch13.anc", playertest::bodyClipTable()}});
    ::StagePartner* partner = player::CreatePartner(113);
    ASSERT_NE(partner, nullptr);
    partnerStage.actor = partner;
    EXPECT_EQ(partner->GetObjectType(), 113);
    EXPECT_TRUE(streamAtMarker());
}

TEST_F(PartnerTest, PreloadStepsPastWhatTheLoadReads)
{
    const struct
    {
        RwInt32 type;
        RwInt32 clumps;
        RwInt32 animations;
    } cases[] = {{109, 0, 1}, {111, 0, 0}, {113, 3, 2}, {103, 0, 0}, {104, 1, 1}, {121, 1, 1}};
    for (const auto& c : cases)
    {
        // Body, walk, then the extra models, the extra animations and the
        // marker; the pair reads two bodies, so its second is an extra.
        freshPack();
        Bytes objects;
        chunkbytes::append(objects, bodyBytes());
        chunkbytes::append(objects, walkChunk());
        for (RwInt32 i = 0; i < c.clumps; ++i)
        {
            chunkbytes::append(objects, markedClump(5, nullptr));
            if (c.type == 121 || (c.type == 113 && i == 0))
                chunkbytes::append(objects, walkChunk());
        }
        const RwInt32 looseAnimations =
            c.type == 121 ? 0 : (c.type == 113 ? c.animations - 1 : c.animations);
        for (RwInt32 i = 0; i < looseAnimations; ++i)
            chunkbytes::append(objects, walkChunk());
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects);
        player::PreloadPartner(c.type);
        EXPECT_FALSE(VpkReader::Instance().GetDiscard()) << c.type;
        EXPECT_TRUE(streamAtMarker()) << c.type;
    }
    // 125 has no preload: the stream stays where it is.
    freshPack();
    Bytes objects;
    chunkbytes::append(objects, markedClump(99, nullptr));
    beginPack(objects);
    player::PreloadPartner(125);
    EXPECT_TRUE(streamAtMarker());
}

TEST_F(PartnerTest, WalkCommandArrivesAndQueuesItsEventOnce)
{
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    // Within 5 horizontally (whatever the height): arrives without moving.
    RwV3d near{3, 50, 0};
    partner->RunCommand(1, 7, reinterpret_cast<std::intptr_t>(&near));
    partner->Update(1.0f / 60.0f);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{7});
    EXPECT_EQ(partner->commandState, player::CommandAction);
    EXPECT_FLOAT_EQ(partner->RootPosition().x, 0.0f);

    // A point 100 away is reached by walking; a wall that blocks the walk
    // counts as arrival.
    events.queued.clear();
    RwV3d far{0, 0, 100};
    partner->RunCommand(1, 8, reinterpret_cast<std::intptr_t>(&far));
    run(partner, 3.0f);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{8});
    EXPECT_LT(horizontalDistance(partner->RootPosition(), far), 5.0f);

    events.queued.clear();
    RwV3d origin{0, 0, 0};
    partner->RunCommand(3, 0, reinterpret_cast<std::intptr_t>(&origin));
    RwV3d beyondWall{-300, 0, 0};
    partner->RunCommand(1, 9, reinterpret_cast<std::intptr_t>(&beyondWall));
    run(partner, 6.0f);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{9});
    EXPECT_GT(partner->RootPosition().x, -100.0f);

    // A point behind it: its first steps lead away while it turns round, and
    // it walks there all the same.
    events.queued.clear();
    RwV3d ahead{0, 0, 1};
    partner->RunCommand(3, 0, reinterpret_cast<std::intptr_t>(&origin));
    partner->RunCommand(4, 0, reinterpret_cast<std::intptr_t>(&ahead));
    RwV3d behind{0, 0, -100};
    partner->RunCommand(1, 10, reinterpret_cast<std::intptr_t>(&behind));
    run(partner, 0.1f);
    EXPECT_EQ(partner->commandState, player::CommandWalk);
    EXPECT_TRUE(events.queued.empty());
    run(partner, 4.0f);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{10});
    EXPECT_LT(horizontalDistance(partner->RootPosition(), behind), 5.0f);
}

TEST_F(PartnerTest, CommandsQueueTheirEventsByTheReplacementRule)
{
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    // Stop on an idle partner queues nothing (after the follower's own
    // stop handling); on a walking one the walk's event, then the stop's.
    partner->StagePartner::RunCommand(0, 3, 0);
    EXPECT_TRUE(events.queued.empty());
    RwV3d far{0, 0, 200};
    partner->RunCommand(1, 4, reinterpret_cast<std::intptr_t>(&far));
    partner->RunCommand(0, 5, 0);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{4, 5}));
    EXPECT_EQ(partner->IsStopped(), 1);

    // Hide: no collision, queued at once; show queues nothing.
    events.queued.clear();
    partner->RunCommand(9, 6, 0);
    EXPECT_EQ(partner->commandState, player::CommandHidden);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{6});
    EXPECT_EQ(registry.QuerySphere(nullptr, partner->GetPosition(), nullptr, 5.0f,
                                   CollisionMask::Partners, 0, nullptr),
              0);
    partner->RunCommand(9, 7, 1);
    EXPECT_EQ(partner->commandState, player::CommandIdle);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{6});

    // Action 13 maps to a clip beyond every table: nothing plays, the event
    // is queued at once.
    partner->RunCommand(8, 8, 13);
    EXPECT_EQ(partner->actionClip, 500);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{6, 8}));
}

TEST_F(PartnerTest, ActionClipsByCode)
{
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    const RwInt32 clips[] = {0, 1, 3, 5, 6, 7, 8, 7, 10, 11, 12, 14, 12, 500, 14, 4, 6, 17};
    for (RwInt32 code = 0; code < 18; ++code)
        EXPECT_EQ(partner->MapActionToClip(code), clips[code]) << code;
    EXPECT_EQ(partner->MapActionToClip(18), 500);
    EXPECT_EQ(partner->MapActionToClip(-2), 500);
}

TEST_F(PartnerTest, TalkEventRunsOnceWhenThePlayerTalks)
{
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    partner->SetTalkEvent(12);
    EXPECT_TRUE(outlets.played(player::PartnerEffect::TalkMarker));
    partner->OnMessage(Message::TalkPointReached, 224, nullptr, 0);
    EXPECT_EQ(partner->talkEvent, -1);
    EXPECT_EQ(outlets.stopped, std::vector<RwInt32>{player::PartnerEffect::TalkMarker});
    // Event 0 and -1 do nothing when talked to.
    partner->SetTalkEvent(0);
    partner->OnMessage(Message::TalkPointReached, 224, nullptr, 0);
    EXPECT_EQ(partner->talkEvent, 0);
}

// The objects' pool as the partner sees it: each talk point it hands out
// keeps the partner it is attached to until it is given back.
class TalkPointPool : public InteractiveObjectManagerDouble
{
public:
    class Point : public InteractiveObjectDouble
    {
    public:
        RwInt32 GetObjectType() override { return ObjectType::TalkPoint; }
        void OnMessage(RwInt32, RwInt32, GameObject*, GameMessageParam) override {}
        RwInt32 GetState() override { return attached != nullptr ? 0 : FreeState; }
        void ReturnToPool() override { attached = nullptr; }
        GameObject* attached = nullptr;
    };
    ::InteractiveObject* CreateObject(RwInt32, const RwV3d*, const RwV3d*, RwInt32,
                                      std::intptr_t) override
    {
        return nullptr;
    }
    ::InteractiveObject* AcquireObject(RwInt32 type, std::intptr_t parameter, RwInt32) override
    {
        if (type != ObjectType::TalkPoint) return nullptr;
        points.push_back(std::make_unique<Point>());
        points.back()->attached = reinterpret_cast<GameObject*>(parameter);
        return points.back().get();
    }
    int attached() const
    {
        return static_cast<int>(std::count_if(
            points.begin(), points.end(), [](const auto& p) { return p->attached != nullptr; }));
    }
    std::vector<std::unique_ptr<Point>> points;
};

TEST_F(PartnerTest, ADroppedTalkEventOrARemovedPartnerGivesTheTalkPointBack)
{
    TalkPointPool pool;
    SetInteractiveObjectManager(&pool);
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    partner->SetTalkEvent(12);
    ASSERT_EQ(pool.points.size(), 1u);
    EXPECT_EQ(pool.points[0]->attached, partner);
    // Dropped: back in the pool, and a new talk event takes one again.
    partner->SetTalkEvent(-1);
    EXPECT_EQ(partner->talkPoint, nullptr);
    EXPECT_EQ(pool.attached(), 0);
    partner->SetTalkEvent(13);
    EXPECT_EQ(pool.points.size(), 2u);
    EXPECT_EQ(pool.attached(), 1);
    // The stage removes the partner: nothing stays attached to it.
    partnerStage.RemoveActor(111);
    EXPECT_EQ(pool.attached(), 0);
    SetInteractiveObjectManager(nullptr);
}

TEST_F(PartnerTest, ATalkLeavesThePartnerFreeToTakeItsNextTalkPoint)
{
    TalkPointPool pool;
    SetInteractiveObjectManager(&pool);
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    struct Case
    {
        const char* what;
        RwInt32 event;
        bool throughThePoint; // else the player talks directly
    } cases[] = {
        {"event 0 through its point", 0, true},
        {"event 12 through its point", 12, true},
        {"event 12 through the player", 12, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        partner->SetTalkEvent(c.event);
        ASSERT_NE(partner->talkPoint, nullptr);
        TalkPointPool::Point* point = pool.points.back().get();
        GameObject* sender = &walker;
        if (c.throughThePoint)
        {
            // The point goes back to the pool before it tells the partner.
            point->ReturnToPool();
            sender = point;
        }
        partner->OnMessage(Message::TalkPointReached, c.throughThePoint ? 224 : 101, sender, 0);
        EXPECT_EQ(partner->talkPoint, nullptr);
        EXPECT_EQ(pool.attached(), 0);
        // A new talk hook takes a point of its own.
        const std::size_t before = pool.points.size();
        partner->SetTalkEvent(13);
        EXPECT_EQ(pool.points.size(), before + 1);
        EXPECT_EQ(pool.attached(), 1);
        partner->SetTalkEvent(-1);
    }
    SetInteractiveObjectManager(nullptr);
}

// A projectile as the ammo keeps it: message 2103 makes its parameter the
// holder, which hears 1006 when the projectile ends.
class HeldShot : public GameObject
{
public:
    explicit HeldShot(RwV3d at) : position(at) {}
    RwInt32 GetObjectType() override { return 600; }
    RwV3d* GetPosition() override { return &position; }
    void OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam param) override
    {
        if (message == Message::SetProjectileOwner) holder = reinterpret_cast<GameObject*>(param);
    }
    void end()
    {
        if (holder != nullptr) holder->OnMessage(Message::ProjectileEnded, 600, this, 0);
    }
    RwV3d position;
    GameObject* holder = nullptr;
};

// A seed whose first draw lets a follower of that dodge chance dodge.
std::uint32_t dodgingSeed(RwInt32 chance)
{
    for (std::uint32_t seed = 1;; ++seed)
    {
        RandomSeed(seed);
        if (static_cast<RwInt32>(RandomNext() % 21) <= chance) return seed;
    }
}

// A follower of kind 111 hit by a shot on a seed that makes it dodge.
class DodgingFollower : public PartnerTest
{
protected:
    player::FollowerPartner* dodge(HeldShot& shot)
    {
        walker.position = {0, 0, -30};
        player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
        if (partner == nullptr) return nullptr;
        partnerStage.partnerType = 111;
        RandomSeed(dodgingSeed(partner->GetLevelParam2()));
        partner->OnMessage(Message::Hit, 600, &shot, 0);
        return partner;
    }
};

TEST_F(DodgingFollower, HoldsTheProjectileUntilItEnds)
{
    HeldShot shot({0, 0, 20});
    player::FollowerPartner* partner = dodge(shot);
    ASSERT_NE(partner, nullptr);
    EXPECT_NE(partner->motion, player::FollowerMotion::Hit);
    EXPECT_EQ(partner->caughtProjectile, &shot);
    EXPECT_EQ(shot.holder, partner);
    // The ammo deletes it: the follower lets go of it at once.
    shot.end();
    EXPECT_EQ(partner->caughtProjectile, nullptr);
}

TEST_F(DodgingFollower, LeavingTheStageHandsBackTheProjectileItJustDodged)
{
    // The stage ends right after the dodge: the partners go before the
    // projectiles, which must not tell a deleted follower that they ended.
    HeldShot shot({0, 0, 20});
    player::FollowerPartner* partner = dodge(shot);
    ASSERT_NE(partner, nullptr);
    ASSERT_EQ(shot.holder, partner);
    partnerStage.RemoveActor(111);
    EXPECT_EQ(shot.holder, nullptr);
    shot.end();
}

TEST_F(PartnerTest, ALeavingPartnerIsLetGoOfByTheSetPiecesAndThePlayer)
{
    // The turntable seats riders and the player poses on a partner's matrix:
    // both must let go when the partner leaves, as it may mid-ride.
    class Seats : public SpecialObjectManagerDouble
    {
    public:
        void ForgetRider(GameObject* rider) override { forgotten.push_back(rider); }
        std::vector<GameObject*> forgotten;
    };
    class RidingEvents : public playertest::TestEvents
    {
    public:
        SpecialObjectManager* GetSpecialObjectManager() override { return &seats; }
        Seats seats;
    } ridingEvents;
    SetStageEventManager(&ridingEvents);
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    const RwMatrix* matrix = partner->GetMatrix();
    ASSERT_NE(matrix, nullptr);
    partnerStage.RemoveActor(111);
    EXPECT_EQ(ridingEvents.seats.forgotten, std::vector<GameObject*>{partner});
    EXPECT_EQ(walker.forgotten, std::vector<const RwMatrix*>{matrix});
    SetStageEventManager(&events);
}

TEST_F(PartnerTest, AHitDrawsItsRandomNumberOnlyWhenFacingDoesNotDecide)
{
    struct Case
    {
        RwV3d shotAt;
        bool draws;
    } cases[] = {
        {{0, 0, -20}, false}, // from behind: always hit
        {{0, 0, 20}, true},   // from the front: the dodge chance
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.draws);
        player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
        ASSERT_NE(partner, nullptr);
        RandomSeed(5);
        const std::uint32_t first = RandomNext();
        const std::uint32_t second = RandomNext();
        RandomSeed(5);
        HeldShot shot(c.shotAt);
        partner->OnMessage(Message::Hit, 600, &shot, 0);
        EXPECT_EQ(RandomNext(), c.draws ? second : first);
        partnerStage.RemoveActor(111);
    }
}

TEST_F(PartnerTest, FollowerKeepsUpWithAWalkingPlayer)
{
    walker.position = {0, 0, 0};
    player::FollowerPartner* partner = makeFollower(111, {0, 0, -70});
    ASSERT_NE(partner, nullptr);
    // 70 away and standing: it runs.
    run(partner, 1.0f / 60.0f);
    EXPECT_EQ(partner->motion, Running);
    // The player walks along +z at 40 a second for 6 s; the follower keeps
    // within its follow distance (running for 2 s in all without catching up
    // takes it next to the player by teleport; its effect ends at once here).
    RwReal worst = 0.0f;
    run(partner, 6.0f, {0, 0, 40},
        [&]
        {
            outlets.endEffect(59);
            worst = std::max(worst, horizontalDistance(*partner->GetPosition(), walker.position));
        });
    EXPECT_LE(worst, 71.0f);
    // The player stops: the follower stands within its follow distance.
    run(partner, 3.0f, {0, 0, 0}, [&] { outlets.endEffect(59); });
    EXPECT_EQ(partner->motion, Stand);
    EXPECT_LE(horizontalDistance(*partner->GetPosition(), walker.position), 60.0f);
}

TEST_F(PartnerTest, FrozenEventsHoldTheFollower)
{
    player::FollowerPartner* partner = makeFollower(111, {0, 0, -100});
    ASSERT_NE(partner, nullptr);
    events.frozen = 1;
    run(partner, 0.5f);
    EXPECT_EQ(partner->motion, Stand);
    EXPECT_NEAR(partner->GetPosition()->z, -100.0f, 0.01f);
}

TEST_F(PartnerTest, FollowerStepsOutOfThePlayersWay)
{
    // Facing the player, it backs away; facing away, it walks away.
    for (const bool facingPlayer : {true, false})
    {
        walker.position = {0, 0, 0};
        player::FollowerPartner* partner =
            makeFollower(111, {0, 0, -20}, {0, 0, facingPlayer ? 1.0f : -1.0f});
        ASSERT_NE(partner, nullptr);
        partner->Update(1.0f / 60.0f);
        partner->OnMessage(5, 101, &walker, 0);
        EXPECT_EQ(partner->motion, facingPlayer ? player::FollowerMotion::BackAway
                                                : player::FollowerMotion::WalkAway);
        // Out past the near distance; then, standing, it turns back to the
        // player (even from facing straight away) and keeps near it.
        RwReal farthest = 0.0f;
        run(partner, 1.5f, {0, 0, 0},
            [&] {
                farthest = std::max(farthest,
                                    horizontalDistance(*partner->GetPosition(), walker.position));
            });
        EXPECT_GT(farthest, 40.0f);
        run(partner, 1.5f);
        EXPECT_LT(horizontalDistance(*partner->GetPosition(), walker.position), 45.0f);
        partner->Release();
        delete partner;
        partnerStage.actor = nullptr;
    }
}

TEST_F(PartnerTest, FollowerAttacksAnEnemyThatComesNear)
{
    walker.position = {0, 0, 0};
    player::FollowerPartner* partner = makeFollower(111, {0, 0, -20});
    ASSERT_NE(partner, nullptr);
    playertest::EnemyDouble enemy({-30, 0, -60}, 1);
    registry.Register(&enemy);
    run(partner, 1.0f / 60.0f);
    ASSERT_EQ(partner->motion, Attack);
    EXPECT_EQ(partner->target, &enemy);
    // The take-off leaps onto the target; coming down on it stomps it with
    // the partner's attack, once.
    auto* stomp = static_cast<player::StompFollower*>(partner);
    run(partner, 0.25f);
    RwV3d toEnemy;
    vec3::normalise(toEnemy, RwV3d{-30, 0, -40});
    EXPECT_GT(vec3::dot(partner->Forward(), toEnemy), 0.99f);
    player::StompFollower::OnFrameEvent(player::StompFollower::kTakeOffEvent, stomp);
    EXPECT_EQ(stomp->jumping, 1);
    run(partner, 1.0f);
    registry.Unregister(&enemy);
    EXPECT_EQ(enemy.count(Message::PartnerAction), 1);
}

TEST_F(PartnerTest, FollowerLeftBehindByAWallTeleportsNextToThePlayer)
{
    walker.position = {-300, 0, 0};
    player::FollowerPartner* partner = makeFollower(111, {-80, 0, 0}, {-1, 0, 0});
    ASSERT_NE(partner, nullptr);
    run(partner, 2.5f);
    ASSERT_EQ(partner->motion, player::FollowerMotion::Vanish);
    run(partner, 0.2f);
    EXPECT_EQ(partner->teleportPending, 1);
    EXPECT_TRUE(outlets.played(59));
    outlets.endEffect(59);
    run(partner, 2.0f / 60.0f);
    EXPECT_EQ(partner->motion, player::FollowerMotion::Appear);
    outlets.endEffect(59);
    run(partner, 2.0f / 60.0f);
    EXPECT_EQ(partner->teleportPending, 0);
    EXPECT_LE(horizontalDistance(partner->RootPosition(), walker.position), 50.0f);
}

// A camera behind the player, looking along +z: a follower never stays
// where it covers the player (less than the two radii, 12, off the camera's
// sight line and nearer the camera): standing in the line it steps aside,
// chasing the player straight up the line it runs beside it, and a teleport
// refuses the spot on the camera's side of the player it tries first.
TEST_F(PartnerTest, FollowerKeepsOutOfTheCamerasSightLineToThePlayer)
{
    Framework framework;
    framework.mainCamera = RwCameraCreate();
    RwCameraSetFrame(framework.mainCamera, RwFrameCreate());
    SetFramework(&framework);
    const auto cameraAt = [&](RwV3d at)
    {
        RwMatrix* m = RwFrameGetMatrix(RwCameraGetFrame(framework.mainCamera));
        m->pos = at;
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(RwCameraGetFrame(framework.mainCamera));
    };
    // Off the line by the ground distance, when nearer the camera than the
    // player; otherwise far enough.
    const auto aside = [&](const RwV3d& p, RwReal cameraX, RwReal cameraZ)
    {
        const bool nearer = p.z < walker.position.z && p.z > cameraZ;
        return nearer ? std::fabs(p.x - (cameraX + (walker.position.x - cameraX) *
                                                        (p.z - cameraZ) /
                                                        (walker.position.z - cameraZ)))
                      : 1e9f;
    };
    struct Walk
    {
        const char* what;
        RwV3d start;
        RwV3d velocity;
    };
    for (const Walk& w : {Walk{"standing in the line", {0, 0, -30}, {0, 0, 0}},
                          Walk{"chasing up the line", {0, 0, -90}, {0, 0, 60}}})
    {
        SCOPED_TRACE(w.what);
        walker.position = {0, 0, 0};
        cameraAt({0, 40, -120});
        player::FollowerPartner* partner = makeFollower(111, w.start);
        ASSERT_NE(partner, nullptr);
        RwReal worst = 1e9f;
        int frame = 0;
        run(partner, 4.0f, w.velocity,
            [&]
            {
                cameraAt({walker.position.x, 40, walker.position.z - 120});
                // A long run teleports it; its effect ends at once.
                outlets.endEffect(59);
                // A second to get out of the line it starts in.
                if (++frame > 60)
                    worst = std::min(worst, aside(*partner->GetPosition(), walker.position.x,
                                                  walker.position.z - 120));
            });
        EXPECT_GE(worst, 12.0f);
        EXPECT_LT(horizontalDistance(*partner->GetPosition(), walker.position), 60.0f);
        if (w.velocity.z == 0.0f)
        {
            EXPECT_EQ(partner->motion, Stand);
        }
        partner->Release();
        delete partner;
        partnerStage.actor = nullptr;
    }

    // Stuck behind the wall, far from the player: the first spot the
    // search tries lies 50 toward the camera, straight in its line.
    walker.position = {-300, 0, 0};
    cameraAt({-300, 40, -120});
    player::FollowerPartner* partner = makeFollower(111, {-80, 0, 0}, {-1, 0, 0});
    ASSERT_NE(partner, nullptr);
    run(partner, 2.5f);
    ASSERT_EQ(partner->motion, player::FollowerMotion::Vanish);
    run(partner, 0.2f);
    ASSERT_EQ(partner->teleportPending, 1);
    EXPECT_GE(aside(*partner->GetPosition(), -300, -120), 12.0f);
    EXPECT_LE(horizontalDistance(*partner->GetPosition(), walker.position), 50.5f);

    SetFramework(nullptr);
    RwFrame* frame = RwCameraGetFrame(framework.mainCamera);
    RwCameraSetFrame(framework.mainCamera, nullptr);
    RwFrameDestroy(frame);
    RwCameraDestroy(framework.mainCamera);
}

TEST_F(PartnerTest, TeleportWithoutItsEffectStillArrives)
{
    outlets.refuseEffects = true;
    walker.position = {-300, 0, 0};
    player::FollowerPartner* partner = makeFollower(111, {-80, 0, 0}, {-1, 0, 0});
    ASSERT_NE(partner, nullptr);
    run(partner, 2.5f);
    run(partner, 0.2f);
    EXPECT_EQ(partner->teleportPending, 0);
    EXPECT_LE(horizontalDistance(partner->RootPosition(), walker.position), 50.0f);
}

TEST_F(PartnerTest, TeleportExclusionOnlyInStage11)
{
    const RwV3d inside{100, 0, -300};
    EXPECT_EQ(player::IsInTeleportExclusion(&inside), 0);
    partnerStage.stage = 11;
    EXPECT_EQ(player::IsInTeleportExclusion(&inside), 1);
    const RwV3d edge{50, 0, -300};
    EXPECT_EQ(player::IsInTeleportExclusion(&edge), 0);
}

TEST_F(PartnerTest, SelectedFollowerLeavesWhenItsStaminaRunsOut)
{
    walker.position = {0, 0, 20};
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    partnerStage.partnerType = 111;
    ASSERT_EQ(partner->stamina, 4);
    // Hits from behind always land; each hit costs one stamina. A hit turns
    // the follower toward where it came from, so the next one comes from
    // behind its new facing.
    playertest::EnemyDouble shooter({0, 0, -30}, 600);
    for (int hit = 0; hit < 4 && partnerStage.actor != nullptr; ++hit)
    {
        const RwV3d forward = partner->Forward();
        shooter.position = vec3::sub(*partner->GetPosition(), vec3::scale(forward, 30.0f));
        partner->OnMessage(Message::Hit, 600, &shooter, 0);
        run(partner, 1.0f);
    }
    EXPECT_EQ(partnerStage.removed, std::vector<RwInt32>{111});
    EXPECT_EQ(partnerStage.actor, nullptr);
}

TEST_F(PartnerTest, OtherFollowersDoNotLoseStaminaToHits)
{
    walker.position = {0, 0, 20};
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    partnerStage.partnerType = 109;
    playertest::EnemyDouble shooter({0, 0, -30}, 600);
    partner->OnMessage(Message::Hit, 600, &shooter, 0);
    EXPECT_EQ(partner->motion, player::FollowerMotion::Hit);
    EXPECT_EQ(partner->stamina, 4);
}

TEST_F(PartnerTest, ResidentGreetsThePlayerWhoComesNear)
{
    partnerStage.stage = 0;
    walker.position = {0, 0, 100};
    beginPartnerPack("ch03", 0, 0);
    auto* resident = dynamic_cast<player::ResidentPartner*>(player::CreatePartner(103));
    ASSERT_NE(resident, nullptr);
    partnerStage.actor = resident;
    EXPECT_TRUE(streamAtMarker());
    const RwMatrix m = facing({0, 0, 0}, {0, 0, 1});
    resident->Place(&m);
    EXPECT_EQ(resident->motion, 12);
    run(resident, 0.1f, {0, 0, 0});
    EXPECT_TRUE(walker.messages.empty());
    walker.position = {0, 0, 29};
    run(resident, 1.0f / 60.0f);
    EXPECT_EQ(walker.messages,
              (std::vector<std::pair<RwInt32, RwInt32>>{{Message::PartnerNotice, 1}}));
    EXPECT_EQ(resident->motion, 16);
    walker.position = {0, 0, 31};
    run(resident, 1.0f / 60.0f);
    EXPECT_EQ(walker.messages.back(), (std::pair<RwInt32, RwInt32>{Message::PartnerNotice, 0}));
    EXPECT_EQ(resident->motion, 12);
    // Pose 3 changes nothing; a bump from behind startles.
    resident->SetMotion(3);
    EXPECT_EQ(resident->motion, 12);
    RwV3d sameWay{0, 0, 1};
    resident->OnMessage(Message::PartnerDirection, 101, &walker,
                        reinterpret_cast<GameMessageParam>(&sameWay));
    EXPECT_EQ(resident->motion, 12);
    RwV3d against{0, 0, -1};
    resident->OnMessage(Message::PartnerDirection, 101, &walker,
                        reinterpret_cast<GameMessageParam>(&against));
    EXPECT_EQ(resident->motion, 4);
}

TEST_F(PartnerTest, ResidentOfType125WearsTheFirstCharactersModel)
{
    beginPartnerPack("ch01", 0, 0);
    ::StagePartner* resident = player::CreatePartner(125);
    ASSERT_NE(resident, nullptr);
    partnerStage.actor = resident;
    EXPECT_EQ(resident->GetObjectType(), 125);
    EXPECT_TRUE(streamAtMarker());
}

} // namespace
}  // namespace partner_test
} // namespace partnertest
