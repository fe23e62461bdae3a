// Scripted rides on the real set pieces, carried out by the stage's own event
// manager: a partner told to follow the turntable or a carousel seat gets the
// set piece's own matrix (and the turntable takes it as a rider), an enemy
// sent to a carousel seat gets the seat's facing in its command block, and
// an enemy turned toward the player shows the turn in its world matrix.
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "src/stage/SpecialObjects.h"
#include "src/stage/StageEventManager.h"
#include "tests/src/stage/specialworld.h"

#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

using namespace specialworld;

namespace
{
// Records what a partner keeps of a command: the matrix it is to follow.
struct Rider : StagePartner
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
        for (RwClump** c : {&rider.clump, &standing.clump})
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

    stage::StageEventManager manager;
    Rider rider;
    Standing standing;
};

const std::vector<Part> deck{{"npc center", {0, 0, 0}, {0, 0, 0}, true, {60, 2, 60}}};
const std::vector<Part> leaf{{"leaf", {0, 0, 0}, {0, 0, 30}}};
} // namespace

TEST_F(EventRides, APartnerRidesTheTurntableCentre)
{
    start({{438, {110, 6, 2, 1}, 0}, {438, {110, 6, 2, 0}, 0}, {419, {0, 1}, 0}, {419, {0, 0}, 0}});
    // Without a turntable the partner gets nothing and the event waits.
    manager.RunEvent(1);
    EXPECT_TRUE(rider.commands.empty());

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

    // Seat 0 names no seat: nothing follows.
    manager.RunEvent(2);
    EXPECT_EQ(rider.commands.size(), 1u);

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

    // The carousel has five seats.
    manager.RunEvent(3);
    EXPECT_EQ(rider.commands.size(), 1u);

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
