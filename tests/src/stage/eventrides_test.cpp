// Scripted rides on the real set pieces, carried out by the stage's own event
// manager: a partner told to follow the turntable or a carousel seat gets the
// set piece's own matrix (and the turntable takes it as a rider), an enemy
// sent to a carousel seat gets the seat's facing in its command block, and
// an enemy turned toward the player shows the turn in its world matrix.
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "src/player/Partner.h"
#include "src/stage/SpecialObjects.h"
#include "src/stage/StageEventManager.h"
#include "tests/src/stage/specialworld.h"
#include "tests/support/servicedoubles.h"

#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

namespace eventrides_test {

using namespace specialworld;

namespace
{
// Records what a partner keeps of a command: the matrix it is to follow.
struct Rider : StagePartnerDouble
{
    RwInt32 type = 110;
    RwClump* clump = nullptr;
    RwInt32 GetObjectType() override { return type; }
    RwClump* GetClump() override { return clump; }
    struct Command
    {
        RwInt32 code;
        RwInt32 done;
        std::intptr_t parameter;
    };
    std::vector<Command> commands;
    std::vector<RwInt32> messages;
    void RunCommand(RwInt32 code, RwInt32 done, std::intptr_t parameter) override
    {
        commands.push_back({code, done, parameter});
    }
    void OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam) override
    {
        messages.push_back(message);
    }
};

// A partner with the real command machine, standing on its model's frame.
struct RealRider : player::StagePartner
{
    RwInt32 GetObjectType() override { return 112; }
};

// An enemy whose body is its model's frame.
struct Standing : Enemy
{
    RwFrame* GetFrame() override { return clump != nullptr ? RwClumpGetFrame(clump) : nullptr; }
    ReactionRequest last;
    std::vector<std::pair<RwInt32, RwInt32>> commands;
    void SetCommand(RwInt32 code, RwInt32 argument) override { commands.push_back({code, argument}); }
    void OnMessage(RwInt32 message, RwInt32 kind, GameObject* sender,
                   GameMessageParam param) override
    {
        if (message == 103) last = *reinterpret_cast<const ReactionRequest*>(param);
        Enemy::OnMessage(message, kind, sender, param);
    }
};

class EventRides : public SpecialWorld
{
protected:
    void SetUp() override
    {
        SpecialWorld::SetUp();
        rider.clump = buildModel({}, false);
        stage.partners.push_back(&rider);
        real.clump = buildModel({}, false);
        real.rootFrame = RwClumpGetFrame(real.clump);
        stage.partners.push_back(&real);
        standing.clump = buildModel({}, false);
        stage.enemies.list.push_back(&standing);
        SetStageEventManager(&manager);
    }
    void TearDown() override
    {
        manager.ReleaseManagers();
        SetStageEventManager(&events);
        stage.partners.clear();
        stage.enemies.list.clear();
        real.rootFrame = nullptr;
        for (RwClump** c : {&rider.clump, &standing.clump, &real.clump})
            if (*c != nullptr) RwClumpDestroy(std::exchange(*c, nullptr));
        SpecialWorld::TearDown();
    }
    // The records numbered from 1 (type, parameters, follow-up); enemy
    // record 1 is the standing enemy (id 0).
    void start(const std::vector<std::tuple<RwInt32, std::vector<RwInt32>, RwInt32>>& records)
    {
        StageData d;
        d.points = {{{50, 0, 0}}};
        StageEnemyRecord r{};
        r.enemyId = 0;
        d.enemies = {r};
        // An enemy-count box around the origin that wants one enemy.
        StageEnemyCountBox box{};
        box.size = {40, 40, 40};
        box.wantedA = 1;
        d.enemyCountBoxes = {box};
        StageEventTable table;
        table.Resize(static_cast<RwInt32>(records.size()));
        for (std::size_t k = 0; k < records.size(); ++k)
        {
            StageEvent e;
            e.type = std::get<0>(records[k]);
            const std::vector<RwInt32>& p = std::get<1>(records[k]);
            for (std::size_t i = 0; i < p.size() && i < 7; ++i)
                e.p[i] = p[i];
            e.followUp = std::get<2>(records[k]);
            table.Set(static_cast<RwInt32>(k + 1), e);
        }
        manager.InitWith(std::move(d), std::move(table));
    }
    static RwReal word(const ReactionRequest& r, int w)
    {
        RwReal x;
        std::memcpy(&x, &r.words[w], sizeof x);
        return x;
    }
    static RwMatrix matrixAt(const ReactionRequest& r, int first)
    {
        RwMatrix m;
        std::memcpy(&m, &r.words[first], sizeof m);
        return m;
    }

    // Frames of the ride: the set pieces move, the partner follows, the
    // manager runs what was queued.
    void ride(RwReal seconds)
    {
        for (RwReal t = 0; t < seconds - 1e-4f; t += kFrame)
        {
            specials.Update(kFrame);
            if (real.followedMatrix != nullptr) followed = *real.followedMatrix;
            real.UpdateCommand(kFrame);
            manager.Update(kFrame);
        }
    }
    // What the partner's frame took this frame is what it follows.
    void expectFollowing()
    {
        const RwMatrix* m = RwFrameGetMatrix(real.rootFrame);
        for (int axis = 0; axis < 3; ++axis)
        {
            SCOPED_TRACE(axis);
            EXPECT_EQ((&m->pos.x)[axis], (&followed.pos.x)[axis]);
            EXPECT_EQ((&m->at.x)[axis], (&followed.at.x)[axis]);
        }
    }
    // The action codes the marker events (command 8 to the recording
    // rider) handed on, in order.
    std::vector<std::intptr_t> markers() const
    {
        std::vector<std::intptr_t> codes;
        for (const Rider::Command& c : rider.commands)
            if (c.code == 8) codes.push_back(c.parameter);
        return codes;
    }

    stage::StageEventManager manager;
    Rider rider;
    Standing standing;
    RealRider real;
    RwMatrix followed{};
};

const std::vector<Part> deck{{"npc center", {0, 0, 0}, {0, 0, 0}, true, {60, 2, 60}}};
const std::vector<Part> leaf{{"leaf", {0, 0, 0}, {0, 0, 30}}};
} // namespace

TEST_F(EventRides, APartnerRidesTheTurntableCentre)
{
    start({{438, {110, 6, 2, 1}, 0}, {438, {110, 6, 2, 0}, 0}, {419, {0, 1}, 0}, {419, {0, 0}, 0}});
    // Without a turntable there is nothing to ride: the partner is told to
    // follow nothing, which hands the event on at once.
    manager.RunEvent(1);
    ASSERT_EQ(rider.commands.size(), 1u);
    EXPECT_EQ(rider.commands[0].code, 6);
    EXPECT_EQ(rider.commands[0].parameter, 0);
    rider.commands.clear();

    packOf({clumpChunk(buildModel(deck)), animationBytes(buildAnimation(deck, 8.3333f))});
    manager.GetSpecialObjects().LoadModel(8);
    auto* turntable = dynamic_cast<stage::Turntable*>(manager.GetSpecialObjects().FindObject(11, 0));
    ASSERT_NE(turntable, nullptr);
    manager.RunEvent(1);
    ASSERT_EQ(rider.commands.size(), 1u);
    EXPECT_EQ(rider.commands[0].code, 6);
    EXPECT_EQ(rider.commands[0].done, 1);
    // The centre frame's own world matrix: it turns with the deck.
    EXPECT_EQ(reinterpret_cast<const RwMatrix*>(rider.commands[0].parameter),
              manager.GetSpecialObjects().TurntableCentre());
    // Seat 1 is the turntable's first rider, told that it is on.
    EXPECT_EQ(turntable->riders[0], &rider);
    EXPECT_EQ(rider.messages, std::vector<RwInt32>{Message::StageObjectNotice1052});
    EXPECT_EQ(manager.GetPendingCount(), 0);
    // The rider leaves the stage: its seat empties without a word to it.
    manager.GetSpecialObjects().ForgetRider(&standing);
    EXPECT_EQ(turntable->riders[0], &rider);
    manager.GetSpecialObjects().ForgetRider(&rider);
    EXPECT_EQ(turntable->riders[0], nullptr);
    EXPECT_EQ(rider.messages, std::vector<RwInt32>{Message::StageObjectNotice1052});

    // Seat 0 names no seat: nothing to follow.
    manager.RunEvent(2);
    ASSERT_EQ(rider.commands.size(), 2u);
    EXPECT_EQ(rider.commands[1].parameter, 0);

    // Type 419: turning on for good queues the event at once; to the next
    // station, the turntable queues it only at the middle one.
    manager.RunEvent(3);
    EXPECT_EQ(turntable->continuous, 1);
    EXPECT_EQ(turntable->running, 1);
    EXPECT_EQ(manager.GetPendingCount(), 1);
    manager.Update(kFrame);
    manager.RunEvent(4);
    EXPECT_EQ(turntable->continuous, 0);
    EXPECT_EQ(turntable->event, 4);
    EXPECT_EQ(manager.GetPendingCount(), 0);
}

TEST_F(EventRides, APartnerAndAnEnemyTakeACarouselSeat)
{
    start({{438, {110, 6, 3, 2}, 0}, {414, {1, 4, 2}, 0}, {438, {110, 6, 3, 6}, 0},
           {417, {0, 0}, 0}});
    packOf({clumpChunk(buildModel({}, false)), clumpChunk(buildModel({}, false)),
            clumpChunk(buildModel(leaf)), animationBytes(buildAnimation(leaf, 1.33f))});
    manager.GetSpecialObjects().LoadModel(3);
    auto* carousel = dynamic_cast<stage::Carousel*>(manager.GetSpecialObjects().FindObject(6, 0));
    ASSERT_NE(carousel, nullptr);
    const RwV3d seat = *carousel->seats[1]->GetPosition();
    const RwV3d centre = *carousel->centre;
    RwV3d toCentre{centre.x - seat.x, 0, centre.z - seat.z};
    const RwReal length = std::sqrt(toCentre.x * toCentre.x + toCentre.z * toCentre.z);
    ASSERT_GT(length, 1.0f);
    toCentre = {toCentre.x / length, 0, toCentre.z / length};

    manager.RunEvent(1);
    ASSERT_EQ(rider.commands.size(), 1u);
    EXPECT_EQ(rider.commands[0].code, 6);
    const auto* facing = reinterpret_cast<const RwMatrix*>(rider.commands[0].parameter);
    ASSERT_NE(facing, nullptr);
    EXPECT_NEAR(facing->pos.x, seat.x, 1e-3f);
    EXPECT_NEAR(facing->pos.z, seat.z, 1e-3f);
    EXPECT_NEAR(facing->at.x, toCentre.x, 1e-3f);
    EXPECT_NEAR(facing->at.z, toCentre.z, 1e-3f);

    // The enemy's block: mode 6, matrix B the seat's facing, 0.5, 1, 100.
    manager.RunEvent(2);
    ASSERT_EQ(standing.messages, std::vector<RwInt32>{103});
    const ReactionRequest& sent = standing.last;
    EXPECT_EQ(sent.GetMode(), 6);
    const RwMatrix b = matrixAt(sent, 16);
    EXPECT_NEAR(b.pos.x, seat.x, 1e-3f);
    EXPECT_NEAR(b.at.x, toCentre.x, 1e-3f);
    EXPECT_NEAR(b.at.z, toCentre.z, 1e-3f);
    EXPECT_EQ(word(sent, 38), 0.5f);
    EXPECT_EQ(word(sent, 39), 1.0f);
    EXPECT_EQ(word(sent, 40), 100.0f);
    EXPECT_EQ(static_cast<RwInt32>(sent.words[41]), 2);
    EXPECT_EQ(static_cast<RwInt32>(sent.words[42]), 414);
    EXPECT_EQ(manager.GetPendingCount(), 0);

    // The carousel has five seats: the sixth is nothing to follow.
    manager.RunEvent(3);
    ASSERT_EQ(rider.commands.size(), 2u);
    EXPECT_EQ(rider.commands[1].parameter, 0);

    // Type 417 answers whether the carousel's state changed; the carousel,
    // not the event, queues it.
    EXPECT_EQ(manager.RunEventResult(4), 1);
    EXPECT_EQ(carousel->running, 0);
    EXPECT_EQ(manager.RunEventResult(4), 0);
    EXPECT_EQ(manager.GetPendingCount(), 0);
}

// Mode 2 turns an enemy that may stand idle: its world matrix must show the
// turn without the enemy moving its frame again.
TEST_F(EventRides, AnEnemyTurnedTowardThePlayerFacesItInTheWorld)
{
    start({{414, {1, 2, 2, 101}, 2}, {0, {}, 0}});
    standing.position = {0, 0, 0};
    placePlayer({0, 0, -30});
    RwFrame* body = standing.GetFrame();
    ASSERT_NE(body, nullptr);
    // The world matrix is brought up to date before the turn.
    EXPECT_NEAR(RwFrameGetWorldMatrix(body)->at.z, 1.0f, 1e-5f);
    manager.RunEvent(1);
    const RwMatrix* world = RwFrameGetWorldMatrix(body);
    EXPECT_NEAR(world->at.x, 0.0f, 1e-5f);
    EXPECT_NEAR(world->at.z, -1.0f, 1e-5f);
    EXPECT_NEAR(world->right.x, -1.0f, 1e-5f);
    // It chains on by itself.
    EXPECT_EQ(manager.GetPendingCount(), 1);
}

// Type 447: the enemy the box counted last gets the command.
TEST_F(EventRides, TheEnemyCountedInABoxTakesItsCommand)
{
    start({{411, {1}, 0}, {447, {1, 12}, 0}});
    manager.RunEvent(2); // nothing counted yet: nothing commanded
    manager.Update(kFrame);
    EXPECT_TRUE(standing.commands.empty());
    manager.RunEvent(1);
    manager.Update(kFrame); // the box counts from the next update on
    manager.Update(kFrame);
    manager.RunEvent(2);
    EXPECT_EQ(standing.commands, (std::vector<std::pair<RwInt32, RwInt32>>{{12, 1}}));
    EXPECT_EQ(manager.GetPendingCount(), 1);
}

// A cut-scene's ride on the turntable: the partner rides the deck's centre
// while it turns and the ride's chain waits; the next command to the partner
// (here: follow nothing) ends the ride, and both chains go on.
TEST_F(EventRides, ARideOnTheTurntableHoldsItsChainUntilTheNextCommand)
{
    start({{438, {112, 6, 2, 1}, 2},
           {438, {110, 8, 1}, 0},
           {438, {112, 6, 0, 0}, 4},
           {438, {110, 8, 2}, 0},
           {419, {0, 1}, 0}});
    packOf({clumpChunk(buildModel(deck)), animationBytes(buildAnimation(deck, 8.3333f))});
    manager.GetSpecialObjects().LoadModel(8);
    const RwMatrix* centre = manager.GetSpecialObjects().TurntableCentre();
    ASSERT_NE(centre, nullptr);
    manager.RunEvent(5); // the deck turns for good
    manager.RunEvent(1);
    EXPECT_EQ(real.commandState, player::CommandFollowMatrix);
    const RwMatrix before = *centre;
    ride(1.0f);
    // The deck moved its centre, and the partner with it.
    EXPECT_GT(std::hypot(followed.pos.x - before.pos.x, followed.pos.z - before.pos.z), 0.5f);
    expectFollowing();
    EXPECT_TRUE(markers().empty()) << "the chain ran on during the ride";

    manager.RunEvent(3);
    ride(2 * kFrame);
    EXPECT_EQ(real.commandState, player::CommandIdle);
    EXPECT_EQ(markers(), (std::vector<std::intptr_t>{1, 2}));
    // Off the deck, it stays where the ride left it.
    const RwMatrix left = *RwFrameGetWorldMatrix(real.rootFrame);
    ride(0.5f);
    EXPECT_NEAR(RwFrameGetWorldMatrix(real.rootFrame)->pos.x, left.pos.x, 1e-4f);
    EXPECT_NEAR(RwFrameGetWorldMatrix(real.rootFrame)->at.x, left.at.x, 1e-4f);
}

// The same on a carousel seat: facing the carousel's centre from the seat
// while the carousel turns; a seat the carousel lacks is no ride at all and
// its chain goes on at once.
TEST_F(EventRides, ARideOnACarouselSeatHoldsItsChainUntilTheNextCommand)
{
    start({{438, {112, 6, 3, 2}, 2},
           {438, {110, 8, 1}, 0},
           {438, {112, 6, 3, 6}, 4},
           {438, {110, 8, 2}, 0},
           {417, {0, 1}, 0}});
    packOf({clumpChunk(buildModel({}, false)), clumpChunk(buildModel({}, false)),
            clumpChunk(buildModel(leaf)), animationBytes(buildAnimation(leaf, 1.33f))});
    manager.GetSpecialObjects().LoadModel(3);
    auto* carousel = dynamic_cast<stage::Carousel*>(manager.GetSpecialObjects().FindObject(6, 0));
    ASSERT_NE(carousel, nullptr);
    manager.RunEventResult(5);
    ASSERT_EQ(carousel->running, 1);
    manager.RunEvent(1);
    EXPECT_EQ(real.commandState, player::CommandFollowMatrix);
    const RwV3d seatBefore = *carousel->seats[1]->GetPosition();
    ride(1.0f);
    // The seat went round with the carousel, and what the partner follows
    // with it, still facing the carousel's centre.
    EXPECT_GT(std::hypot(followed.pos.x - seatBefore.x, followed.pos.z - seatBefore.z), 10.0f)
        << "the ride stayed where it began";
    const RwV3d seat = *carousel->seats[1]->GetPosition();
    EXPECT_LT(std::hypot(followed.pos.x - seat.x, followed.pos.z - seat.z), 1.0f);
    const RwV3d centre = *carousel->centre;
    const RwReal toCentre = std::hypot(centre.x - followed.pos.x, centre.z - followed.pos.z);
    ASSERT_GT(toCentre, 1.0f);
    EXPECT_NEAR((followed.at.x * (centre.x - followed.pos.x) +
                 followed.at.z * (centre.z - followed.pos.z)) /
                    toCentre,
                1.0f, 1e-3f);
    expectFollowing();
    EXPECT_TRUE(markers().empty()) << "the chain ran on during the ride";

    // Seat 6 does not exist: the ride ends and both chains go on.
    manager.RunEvent(3);
    ride(2 * kFrame);
    EXPECT_EQ(real.commandState, player::CommandIdle);
    EXPECT_EQ(markers(), (std::vector<std::intptr_t>{1, 2}));
}
}  // namespace eventrides_test
