// The camera event's fixed flight (sub-type 4) on the stage's real camera
// manager: its three values reach the event camera as speed, turn rate and
// arrive distance, and the camera queues the event once it has arrived.
#include "engine/core/rwframe.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/CameraManager.h"
#include "src/services/eventcamera.h"
#include "src/stage/StageEventManager.h"
#include "tests/support/collisionworld.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

namespace eventcamera_test {

namespace
{
struct Player : MainCharDouble
{
    RwV3d position{0, 0, 0};
    RwFrame* facing = nullptr;
    RwV3d* GetPosition() override { return &position; }
    RwFrame* GetFacingFrame() override { return facing; }
};

struct Stage : CollisionOnlyStage
{
    CameraManager* cameras = nullptr;
    Player* player = nullptr;
    MainChar* GetPlayer() override { return player; }
    CameraManager* GetCameraManager() override { return cameras; }
    RwInt32 GetStageNumber() override { return 1; }
};

class EventCameraFlight : public CollisionEngine
{
protected:
    void SetUp() override
    {
        CollisionEngine::SetUp();
        frame = RwFrameCreate();
        playerFrame = RwFrameCreate();
        player.facing = playerFrame;
        stage.cameras = &cameras;
        stage.player = &player;
        SetStageWorld(&stage);
        SetStageEventManager(&events);
        cameras.Init();
        // The game camera stands at (0,40,-100) looking along +Z.
        const RwV3d direction{0, 0, 1};
        cameras.SetTargetsOnFrame(frame, &player, nullptr, &start, &direction);
    }
    void TearDown() override
    {
        events.ReleaseManagers();
        cameras.Release();
        SetStageEventManager(nullptr);
        SetStageWorld(nullptr);
        RwFrameDestroy(frame);
        RwFrameDestroy(playerFrame);
        CollisionEngine::TearDown();
    }
    // Event 1 of type 408 with the parameters; camera record 1 flies from
    // (0,40,0) and looks along +Z, as the camera already does.
    void begin(std::vector<RwInt32> p) { beginAll({std::move(p)}); }
    // Events 1, 2, ... of type 408 with the parameters; point 1 is
    // (30,5,60).
    void beginAll(const std::vector<std::vector<RwInt32>>& records)
    {
        StageData d;
        d.cameras = {{{{0, 40, 0}, {0, 40, 50}, {0, 40, 100}}}};
        d.points = {{{30, 5, 60}}};
        StageEventTable table;
        table.Resize(static_cast<RwInt32>(records.size()));
        for (std::size_t k = 0; k < records.size(); ++k)
        {
            StageEvent e;
            e.type = 408;
            for (std::size_t i = 0; i < records[k].size(); ++i)
                e.p[i] = records[k][i];
            table.Set(static_cast<RwInt32>(k + 1), e);
        }
        events.InitWith(d, std::move(table));
    }
    EventCamera* eventCamera() { return dynamic_cast<EventCamera*>(cameras.GetEventCamera()); }

    Stage stage;
    Player player;
    CameraManager cameras;
    stage::StageEventManager events;
    RwFrame* frame = nullptr;
    RwFrame* playerFrame = nullptr;
    RwV3d start{0, 40, -100};
};
} // namespace

TEST_F(EventCameraFlight, RecordValuesAreSpeedTurnRateAndArriveDistance)
{
    struct Row
    {
        std::vector<RwInt32> p;
        RwReal speed, turnRate, arrive;
    };
    const Row rows[] = {
        // The milliseconds are the turn rate; the last value the distance.
        {{0, 4, 1, 50, 2500, 7}, 50, 2.5f, 7},
        // Defaults: speed 200, no given turn (so the view holds, -10, as it
        // already looks the right way) and an arrive distance of 5.
        {{0, 4, 1}, 200, -10, 5},
    };
    for (const Row& r : rows)
    {
        begin(r.p);
        events.RunEvent(1);
        EventCamera* camera = eventCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->speed, r.speed);
        EXPECT_EQ(camera->turnRate, r.turnRate);
        EXPECT_EQ(camera->GetDistance(), r.arrive);
        events.SetEventCameraHeld(0);
    }
}

// At 200 a second the 100 units take half a second; the eye has arrived 5
// short of the point, and the event is queued then, not before.
TEST_F(EventCameraFlight, TheEventWaitsForTheFlight)
{
    begin({0, 4, 1});
    events.RunEvent(1);
    int frames = 0;
    while (events.GetPendingCount() == 0 && frames < 120)
    {
        cameras.Update(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_EQ(events.GetPendingCount(), 1);
    // (100 - 5) / 200 s at 60 frames a second: 29 frames to come within 5,
    // and the frame after it finds the eye there.
    EXPECT_GE(frames, 29);
    EXPECT_LE(frames, 30);
    EXPECT_NEAR(RwFrameGetMatrix(frame)->pos.z, -5.0f, 3.4f);
}

// The event camera looks at the point the event names: over the player at
// point p2 (sub-type 10), and turned to P2 of camera record p3 (sub-type 7,
// p2 = 1) whatever camera ran before.
TEST_F(EventCameraFlight, CamerasLookAtTheNamedPoints)
{
    player.position = {-20, 0, 10};
    const struct
    {
        std::vector<std::vector<RwInt32>> records;
        RwV3d look;
    } rows[] = {
        {{{0, 10, 1}}, {30, 5, 60}},
        // After a camera over the player, and after a fixed one.
        {{{0, 9}, {0, 7, 1, 1}}, {0, 40, 100}},
        {{{0, 8, 1}, {0, 7, 1, 1}}, {0, 40, 100}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.records.size());
        beginAll(row.records);
        for (std::size_t k = 1; k <= row.records.size(); ++k)
            events.RunEvent(static_cast<RwInt32>(k));
        EventCamera* camera = eventCamera();
        ASSERT_NE(camera, nullptr);
        RwV3d look;
        camera->GetLookGoal(&look);
        EXPECT_NEAR(look.x, row.look.x, 1e-4f);
        EXPECT_NEAR(look.y, row.look.y, 1e-4f);
        EXPECT_NEAR(look.z, row.look.z, 1e-4f);
        events.SetEventCameraHeld(0);
    }
}

// Over the player looking at a point: the camera flies there and queues the
// event, and the chain's next event runs.
TEST_F(EventCameraFlight, TheChainGoesOnOnceTheCameraOverThePlayerArrives)
{
    StageData d;
    d.points = {{{30, 5, 60}}};
    StageEventTable table;
    table.Resize(2);
    StageEvent look;
    look.type = 408;
    look.p[1] = 10;
    look.p[2] = 1;
    look.followUp = 2;
    table.Set(1, look);
    StageEvent flag;
    flag.type = 425; // the branch flag (1 at first) drops: the next event ran
    flag.p[1] = 2;
    table.Set(2, flag);
    events.InitWith(d, std::move(table));
    events.RunEvent(1);
    int frames = 0;
    ASSERT_EQ(events.GetBranchFlag(), 1);
    while (events.GetBranchFlag() == 1 && frames < 180)
    {
        cameras.Update(1.0f / 60.0f);
        events.Update(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_EQ(events.GetBranchFlag(), 0);
    EXPECT_GT(frames, 1);
}
}  // namespace eventcamera_test
