// The stage cameras on a fixed frame step, with doubles of the stage, its
// event queue, the pads, the player and a boss: the spring and its cap, the
// request table, the manager's stick, reset and shake, every camera's own
// rules, a following camera against a wall read into the collision
// registry, and the completion rule of every event-camera operation.
#include "src/services/CameraManager.h"

#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/framework.h"
#include "src/services/QVFollowTestCamera.h"
#include "src/services/QVMasterFollowCamera.h"
#include "src/services/QVTestCamera.h"
#include "src/services/collisionregistry.h"
#include "src/services/eventcamera.h"
#include "src/services/qvbasecamera.h"
#include "src/services/qvfollowingcamera.h"
#include "src/services/qvhomecamera.h"
#include "src/services/qvrotateoncamera.h"
#include "src/services/qvstageclearcamera.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "tests/support/collisionworld.h"
#include "tests/support/modelparts.h"
#include "tests/support/servicedoubles.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace camera_test {

namespace
{
constexpr RwReal kDt = 1.0f / 60.0f;

class FakePlayer : public MainCharDouble
{
public:
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwFrame* GetFacingFrame() override { return facing; }
    RwInt32 GetStateNumber() override { return state; }
    RwReal GetMoveSpeed() override { return speed; }
    RwInt32 GetBlockingFlag() override { return blocking; }
    RwInt32 GetSpecialMode() override { return special; }
    RwInt32 GetSecondMode() override { return second; }

    RwInt32 type = ObjectType::Character1;
    RwV3d position{0, 0, 0};
    RwFrame* facing = nullptr;
    RwInt32 state = 0;
    RwReal speed = 0;
    RwInt32 blocking = 0;
    RwInt32 special = 0;
    RwInt32 second = 0;
};

class FakeBoss : public BossObjectDouble
{
public:
    explicit FakeBoss(RwInt32 t) : type(t) {}
    RwInt32 GetObjectType() override { return type; }
    RwInt32 type;
};

class FakeStage : public CollisionOnlyStage
{
public:
    RwInt32 GetStageNumber() override { return number; }

    RwInt32 number = 1;
};

class FakeEvents : public StageEventManagerDouble
{
public:
    void QueueEvent(RwInt32 caller, RwInt32 event) override
    {
        EXPECT_EQ(caller, 408);
        queued.push_back(event);
    }
    std::uint32_t GetEventMode() override { return eventMode; }
    std::uint32_t GetClearCameraByMatrix() override { return byMatrix; }

    std::vector<RwInt32> queued;
    std::uint32_t eventMode = 0;
    std::uint32_t byMatrix = 0;
};

class FakePads : public PadServiceDouble
{
public:
    int Poll(PadRecord&) override { return 1; }
    std::uint32_t GetEdge(int word) override { return edges[word]; }
    void ClearEdge(int word) override { edges[word] = 0; }
    std::uint32_t edges[kPadWordCount] = {};
};

void expectV3d(const RwV3d& got, const RwV3d& want, RwReal tolerance = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A frame at the position looking along the unit direction.
void placeFrame(RwFrame* frame, RwV3d position, RwV3d at)
{
    RwMatrix* m = RwFrameGetMatrix(frame);
    m->at = at;
    m->right = camvec::cross({0, 1, 0}, at);
    RwV3dNormalize(&m->right, &m->right);
    m->up = camvec::cross(at, m->right);
    m->pos = position;
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}
} // namespace

class Cameras : public CollisionEngine, public CollisionStage<FakeStage>
{
protected:
    void SetUp() override
    {
        CollisionEngine::SetUp();
        frame = RwFrameCreate();
        playerFrame = RwFrameCreate();
        player.facing = playerFrame;
        SetFramework(&framework);
        SetStageWorld(&stage);
        SetStageEventManager(&events);
        SetPadService(&pads);
        ResetDampVelocityCap();
        ResetCameraShakeClock();
    }
    void TearDown() override
    {
        manager.Release();
        closeCollisionWorld();
        SetPadService(nullptr);
        SetStageEventManager(nullptr);
        SetFramework(nullptr);
        RwFrameDestroy(frame);
        RwFrameDestroy(playerFrame);
        CollisionEngine::TearDown();
    }

    // A stage of the given number begun with the camera at the start point
    // looking along +z (the following camera then current).
    void begin(RwInt32 number, GameObject* second = nullptr, RwV3d startPoint = {0, 40, -100})
    {
        stage.number = number;
        ASSERT_EQ(manager.Init(), 0); // no camera model in a test without a pack
        start = startPoint;
        const RwV3d direction{0, 0, 1};
        manager.SetTargetsOnFrame(frame, &player, second, &start, &direction);
    }
    // A wall across x = 50, both faces, from z -100 to 30 and y 0 to 100, read
    // into the stage's collision world.
    void buildWall()
    {
        std::vector<worldbytes::Triangle> t;
        worldbytes::quad(t, {50, 0, -100}, {0, 0, 130}, {0, 100, 0});
        worldbytes::quad(t, {50, 0, -100}, {0, 100, 0}, {0, 0, 130});
        openCollisionWorld(t, 4);
    }
    RwV3d position() { return RwFrameGetWorldMatrix(frame)->pos; }
    RwV3d at() { return RwFrameGetWorldMatrix(frame)->at; }
    EventCamera* eventCamera() { return dynamic_cast<EventCamera*>(manager.GetEventCamera()); }
    void run(int frames, RwReal dt = kDt)
    {
        for (int i = 0; i < frames; ++i)
            manager.Update(dt);
    }

    Framework framework;
    FakeEvents events;
    FakePads pads;
    FakePlayer player;
    CameraManager manager;
    RwFrame* frame = nullptr;
    RwFrame* playerFrame = nullptr;
    RwV3d start{0, 0, 0};
};

// The spring -------------------------------------------------------------------------------

TEST(CameraSpring, CapActsOnEverySecondCallOfAnyCamera)
{
    ResetDampVelocityCap();
    const RwV3d delta{1000, 0, 0};
    RwV3d a{0, 0, 0}, b{0, 0, 0};
    DampVelocity(&delta, 2, &a, 0.9f); // the first call is capped
    expectV3d(a, {200, 0, 0});
    DampVelocity(&delta, 2, &b, 0.9f); // another camera's call is the uncapped one
    expectV3d(b, {2000, 0, 0});
    RwV3d c{0, 0, 0};
    const RwV3d slanted{1000, -500, 250};
    DampVelocity(&slanted, 2, &c, 0.9f); // capped: scaled by the largest component
    expectV3d(c, {200, -100, 50});
    RwV3d d{10, 0, 0};
    const RwV3d small{5, 0, 0};
    DampVelocity(&small, 2, &d, 0.5f); // uncapped; damping keeps half the old speed
    expectV3d(d, {15, 0, 0});
    RwV3d e{0, 0, 0};
    const RwV3d slow{50, 0, 0};
    DampVelocity(&slow, 2, &e, 0.9f); // capped call, but below the cap
    expectV3d(e, {100, 0, 0});
}

TEST_F(Cameras, PitchRules)
{
    // Looking down more steeply than y -0.8 is lifted; up more than 30
    // degrees is brought down to 30.
    RwV3d down{0, -0.95f, 0.3122499f};
    ApplyLowPitchLimit(&down);
    EXPECT_GT(down.y, -0.95f);
    EXPECT_GT(down.z, 0.3122499f);
    RwV3d level{0, -0.5f, 0.8660254f};
    ApplyLowPitchLimit(&level);
    expectV3d(level, {0, -0.5f, 0.8660254f});
    RwV3d up{0, 0.8f, 0.6f};
    ApplyHighPitchLimit(&up);
    expectV3d(up, {0, 0.5f, 0.8660254f});
    // Straight up: the axis falls back to the direction itself, nothing turns
    // into a NaN.
    RwV3d vertical{0, 1, 0};
    ApplyHighPitchLimit(&vertical);
    EXPECT_TRUE(std::isfinite(vertical.x) && std::isfinite(vertical.y));
}

// Requests ---------------------------------------------------------------------------------

TEST_F(Cameras, RequestTable)
{
    begin(1);
    struct Case
    {
        RwInt32 current, request, after;
        bool activated; // the camera after the request was activated
    };
    const Case cases[] = {
        {6, 5, 7, true},    {6, 4, 6, false},    {6, 12, 12, true}, {6, 3, 6, false},
        {6, 9, 6, false},   {7, 4, 6, true},     {7, 7, 7, false},  {7, 10, 10, true},
        {11, 4, 10, true},  {11, 5, 11, false},  {11, 6, 6, true},  {10, 4, 10, false},
        {10, 5, 10, false}, {10, 12, 10, false}, {10, 6, 6, true},  {13, 4, 6, false},
        {13, 6, 13, false}, {13, 12, 13, false}, {2, 6, 2, false},  {2, 1, 1, true},
        {1, 4, 1, false},   {1, 6, 1, false},    {8, 6, 8, false},  {8, 12, 8, false},
        {14, 7, 14, false}, {14, 6, 6, true},    {12, 7, 7, true},  {12, 14, 14, true},
    };
    for (const Case& c : cases)
    {
        QVBaseCamera* from = manager.GetSlot(c.current);
        ASSERT_NE(from, nullptr) << c.current;
        manager.SetCurrentCamera(from);
        QVBaseCamera* to = manager.GetSlot(c.after);
        to->done = 77; // activation clears it
        manager.SendRequest(c.request);
        EXPECT_EQ(manager.GetActiveCameraId(), c.after) << c.current << " request " << c.request;
        EXPECT_EQ(manager.GetCurrentCamera(), to) << c.current << " request " << c.request;
        EXPECT_EQ(to->done == 0, c.activated) << c.current << " request " << c.request;
        to->done = 0;
    }
    // The pan camera answers only 9, which runs it again.
    EventPanCamera pan;
    pan.done = 1;
    pan.OnCameraRequest(&manager, 6);
    EXPECT_EQ(pan.done, 1);
    pan.OnCameraRequest(&manager, 9);
    EXPECT_EQ(pan.done, 0);
}

TEST_F(Cameras, StartingCameraByStageAndBoss)
{
    struct Case
    {
        RwInt32 stage, bossType;
        RwInt32 expected;
    };
    const Case cases[] = {{0, 501, 8},  {0, 0, 8},   {3, 501, 10}, {5, 507, 10},
                          {7, 511, 10}, {3, 502, 6}, {3, 0, 6}};
    for (const Case& c : cases)
    {
        FakeBoss boss(c.bossType);
        boss.matrix.pos = {0, 0, 300};
        begin(c.stage, c.bossType != 0 ? &boss : nullptr, {10, 47, -100});
        EXPECT_EQ(manager.GetActiveCameraId(), c.expected) << c.stage << " " << c.bossType;
        if (c.expected == 8)
        {
            // Over the world origin at the start height lowered by 7.
            EXPECT_EQ(start.y, 40);
            expectV3d(position(), {0, 40, 0});
            expectV3d(*manager.GetSlot(8)->GetLookOffset(), {0, 13, 0});
        }
        else if (c.expected == 6)
        {
            expectV3d(position(), {10, 47, -100});
        }
        manager.Release();
    }
}

// The manager's frame ------------------------------------------------------------------------

TEST_F(Cameras, RightStickSwitchesFromThreeHundredOn)
{
    for (RwInt32 stick : {300, -300, 299, -299, 1000})
    {
        begin(1);
        framework.padCopy.words[kPadRightStickX] = stick;
        run(1);
        const bool pushed = stick >= 300 || stick <= -300;
        EXPECT_EQ(manager.GetActiveCameraId(), pushed ? 7 : 6) << stick;
        manager.Release();
    }
    // The vertical stick counts only with the vertical-axis flag.
    begin(1);
    framework.padCopy.words[kPadRightStickX] = 0;
    framework.padCopy.words[kPadRightStickY] = 500;
    run(1);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
    manager.verticalAxis = 1;
    run(1);
    EXPECT_EQ(manager.GetActiveCameraId(), 7);
}

TEST_F(Cameras, ResetButtonRecentresOnlyWhenAllowed)
{
    ASSERT_EQ(ButtonRoleTable[6], 5);
    struct Case
    {
        const char* what;
        RwInt32 current;
        std::uint32_t eventMode;
        RwInt32 special, blocking;
        bool eventCamera;
        bool recentres;
    };
    const Case cases[] = {
        {"following", 6, 0, 0, 0, false, true},       {"rotate-on", 7, 0, 0, 0, false, true},
        {"master follow", 10, 0, 0, 0, false, false}, {"event mode", 6, 1, 0, 0, false, false},
        {"special mode", 6, 0, 1, 0, false, false},   {"blocked", 6, 0, 0, 1, false, false},
        {"event camera", 6, 0, 0, 0, true, false},
    };
    player.position = {10, 0, 20};
    for (const Case& c : cases)
    {
        begin(1);
        manager.SetCurrentCamera(manager.GetSlot(c.current));
        events.eventMode = c.eventMode;
        player.special = c.special;
        player.blocking = c.blocking;
        if (c.eventCamera) manager.BeginEventCamera();
        pads.edges[kPadL1] = 1;
        run(1);
        EXPECT_EQ(manager.GetCurrentCamera()->GetId() == 12, c.recentres) << c.what;
        if (c.recentres)
        {
            // Behind the player (facing +z), 40 up; the edge is read, not cleared.
            expectV3d(*manager.GetSavedEye(), {10, 40, -60});
            EXPECT_EQ(manager.GetSlot(12)->returnCode, -1);
            EXPECT_EQ(pads.edges[kPadL1], 1u);
        }
        pads.edges[kPadL1] = 0;
        manager.Release();
    }
}

TEST_F(Cameras, SpinStateForcesTheStickAndDropsTheReset)
{
    begin(1);
    player.state = 122;
    pads.edges[kPadL1] = 1;
    run(1);
    EXPECT_EQ(framework.padCopy.words[kPadRightStickX], 600);
    EXPECT_EQ(pads.edges[kPadL1], 0u);
    EXPECT_EQ(manager.GetActiveCameraId(), 7);
}

TEST_F(Cameras, ShakeFlipsEveryTenthOfASecondAndEndsZeroed)
{
    begin(1);
    // The stage-clear camera without a model holds the frame still.
    manager.SetCurrentCamera(manager.GetSlot(2));
    placeFrame(frame, {0, 0, 0}, {0, 0, 1});
    manager.Shake(2, 1);
    run(1);
    EXPECT_NEAR(std::fabs(at().y), std::sin(2.0f / 57.29578f), 1e-4f);
    int flips = 0;
    RwReal sign = manager.shakeAmplitude;
    for (int i = 1; i < 60 && manager.shakeRemaining > 0; ++i)
    {
        run(1);
        if (manager.shakeAmplitude * sign < 0) ++flips;
        if (manager.shakeAmplitude != 0) sign = manager.shakeAmplitude;
    }
    EXPECT_GE(flips, 8);
    EXPECT_LE(flips, 10);
    run(2);
    EXPECT_EQ(manager.shakeAmplitude, 0);
    EXPECT_EQ(manager.shakeDuration, 0);
    EXPECT_EQ(manager.shakeRemaining, 0);
}

TEST_F(Cameras, WindowInputReachesTheFreeCamera)
{
    begin(1);
    manager.SetArrowKey(147, true);
    manager.SetArrowKey(150, true);
    manager.SetArrowKey(151, true); // not an arrow
    manager.SetArrowKey(146, true);
    EXPECT_EQ(manager.arrowKeys[0], 1);
    EXPECT_EQ(manager.arrowKeys[1], 0);
    EXPECT_EQ(manager.arrowKeys[3], 1);
    manager.SetArrowKey(150, false);
    EXPECT_EQ(manager.arrowKeys[3], 0);
    manager.SetMouseButton(true);
    manager.SetMouseMove(3, -2);
    EXPECT_EQ(manager.mouseButtonHeld, 1);
    EXPECT_EQ(manager.mouseDeltaX, 3);
    EXPECT_EQ(manager.mouseDeltaY, -2);
    // The operations the game never calls reach it.
    manager.SelectFreeCamera(1);
    EXPECT_EQ(manager.GetActiveCameraId(), 14);
    manager.SelectFreeCamera(0);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
    manager.SelectMasterCamera(1); // no second target
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
}

TEST_F(Cameras, ManualRotateAndVerticalAxisOperations)
{
    FakeBoss boss(502);
    begin(1, &boss);
    manager.BeginManualRotate(0, 0, kDt, 0, 0);
    EXPECT_EQ(manager.GetActiveCameraId(), 7);
    manager.EndManualRotate(0, 0, kDt);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
    manager.SetVerticalAxis(0); // with a second target: the master rotate-on camera
    EXPECT_EQ(manager.GetActiveCameraId(), 11);
    EXPECT_EQ(manager.verticalAxis, 0);
    manager.SetVerticalAxis(1);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
    EXPECT_EQ(manager.verticalAxis, 1);
    manager.SelectMasterCamera(1);
    EXPECT_EQ(manager.GetActiveCameraId(), 10);
    manager.SetSpareValue(9);
    EXPECT_EQ(manager.spareValue, 9);
    EXPECT_EQ(manager.GetSlot(10)->GetDistance(), 100);
    // Targeting again clears the vertical-axis flag.
    manager.SetTargetsOnFrame(frame, &player, nullptr, nullptr, nullptr);
    EXPECT_EQ(manager.verticalAxis, 0);
}

// The recentre camera --------------------------------------------------------------------------

TEST_F(Cameras, RecentreFliesHoldsAndHandsBack)
{
    // From afar it lets go at once (more than 90 from the player) and hands
    // back as soon as it arrives: 310 at 800 per second.
    begin(1, nullptr, {300, 40, 0});
    manager.RecentreBehindPlayer(0);
    EXPECT_EQ(manager.GetActiveCameraId(), 12);
    run(22);
    EXPECT_EQ(manager.GetActiveCameraId(), 12);
    run(2);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
    expectV3d(position(), {0, 40, -80}, 1);
    manager.Release();

    // From nearby it arrives and holds.
    begin(1, nullptr, {60, 40, -40});
    manager.RecentreBehindPlayer(0);
    int frames = 0;
    while (!manager.IsActiveCameraDone() && frames < 120)
    {
        run(1);
        ++frames;
    }
    EXPECT_EQ(frames, 7);
    expectV3d(position(), {0, 40, -80}, 1e-3f);
    // Holds while the player stands and no stick moves.
    const RwV3d held = at();
    run(60);
    EXPECT_EQ(manager.GetActiveCameraId(), 12);
    expectV3d(at(), held);
    // One frame of stick hands back to the following camera, activated.
    framework.padCopy.words[kPadRightStickY] = 10;
    run(1);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
}

TEST_F(Cameras, RecentreStartingOnTheSavedEyeIsDoneAtOnceAndKeepStays)
{
    begin(1, nullptr, {0, 40, -80});
    manager.RecentreBehindPlayer(1);
    EXPECT_EQ(manager.GetSlot(12)->returnCode, 0);
    run(1);
    EXPECT_EQ(manager.IsActiveCameraDone(), 1);
    player.speed = 5; // releases it, but a kept recentre stays
    run(3);
    EXPECT_EQ(manager.GetActiveCameraId(), 12);
}

TEST_F(Cameras, BaseMoveKeepsItsDistanceAndSurvivesAGoalOverhead)
{
    begin(1, nullptr, {0, 0, 0});
    QVBaseCamera* camera = manager.GetSlot(12);
    camera->Activate(&manager);
    camera->distance = 80;
    ResetDampVelocityCap();
    const RwV3d ahead{0, 0, 80};
    camera->eyeVelocity = {10, 0, 0};
    camera->MoveToward(&ahead); // exactly the distance away: the velocity only decays
    expectV3d(camera->eyeVelocity, {1, 0, 0});
    const RwV3d overhead{0, 50, 0};
    camera->MoveToward(&overhead); // no horizontal way: aims at the goal itself
    EXPECT_TRUE(std::isfinite(camera->eyeVelocity.x));
    EXPECT_GT(camera->eyeVelocity.y, 0);
    // The step clamp keeps the eye 20 to 100 above the eye target.
    player.position = {0, -150, 0};
    RwV3d step{0, 0, 0};
    camera->ClampStep(&step, &overhead);
    EXPECT_NEAR(step.y, -50, 1e-4f);
    player.position = {0, -10, 0};
    step = {0, 0, 0};
    camera->ClampStep(&step, &overhead);
    EXPECT_NEAR(step.y, 10, 1e-4f);
    // Standing on its look point the view keeps its direction.
    placeFrame(frame, {0, 0, 0}, {0, 0, 1});
    const RwV3d here{0, 0, 0};
    camera->LookToward(&here, kDt);
    expectV3d(at(), {0, 0, 1});
}

// The following camera ---------------------------------------------------------------------------

TEST_F(Cameras, FollowingSettlesBehindAStandingPlayerWithoutCircling)
{
    begin(1, nullptr, {30, 40, -150});
    auto* camera = dynamic_cast<QVFollowingCamera*>(manager.GetCurrentCamera());
    ASSERT_NE(camera, nullptr);
    camera->lateralSpeed = 500;
    run(1200);
    EXPECT_EQ(camera->lateralSpeed, 0);
    // 100 behind the eye goal along the unchanged facing (nearly +z).
    const RwV3d p = position();
    EXPECT_NEAR(p.y, 40, 0.5f);
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 100, 1.0f);
    EXPECT_LT(p.z, -90);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
}

TEST_F(Cameras, FollowingHalvesForTheSpecialCharacter)
{
    player.type = ObjectType::CharacterSpecial;
    begin(1);
    QVBaseCamera* camera = manager.GetCurrentCamera();
    EXPECT_EQ(camera->distance, 50);
    expectV3d(camera->eyeOffset, {0, 20, 0});
    expectV3d(camera->lookOffset, {0, 10, 0});
}

TEST_F(Cameras, FollowingSteersAroundAWallThatHidesThePlayer)
{
    buildWall();
    // The camera beyond the wall looking back at the player along -x; the
    // wall ends at z 30, so the +z side (camera right) is the clearer one.
    begin(1, nullptr, {100, 40, 0});
    placeFrame(frame, {100, 40, 0}, {-1, 0, 0});
    auto* camera = dynamic_cast<QVFollowingCamera*>(manager.GetCurrentCamera());
    ASSERT_NE(camera, nullptr);
    run(1);
    EXPECT_NEAR(camera->lateralSpeed, 8000 * kDt, 1e-2f);
    // The probe pulled the eye in front of the wall.
    EXPECT_LT(camera->probeFraction, 1);
    RwReal fastest = 0;
    for (int i = 0; i < 60; ++i)
    {
        run(1);
        fastest = std::max(fastest, camera->lateralSpeed);
    }
    EXPECT_EQ(fastest, 3000);
    // It comes round the wall's end (z 30) until the player is in view, and
    // then stops sliding.
    run(600);
    EXPECT_EQ(camera->lateralSpeed, 0);
    EXPECT_GT(position().z, 30);
    RwV3d look{0, 20, 0};
    const RwV3d eye = position();
    EXPECT_EQ(registry.LineTest(&manager, &look, &eye, CollisionMask::CameraWorld, nullptr), 0);
    // The eye never leaves the band of 100 around the eye target.
    EXPECT_LE(std::fabs(position().y - 40), 100);
}

TEST_F(Cameras, FollowingSwingsBehindARunnerHeadingForAWall)
{
    buildWall();
    // The player just past the wall's end (z 30) runs +x round it; the
    // camera stands behind on -z, looking +z.
    player.position = {40, 0, 40};
    placeFrame(playerFrame, {40, 0, 40}, {1, 0, 0});
    player.speed = 100;
    begin(1, nullptr, {40, 40, -60});
    placeFrame(frame, {40, 40, -60}, {0, 0, 1});
    auto* camera = dynamic_cast<QVFollowingCamera*>(manager.GetCurrentCamera());
    // From where the player will be the ideal eye is behind the wall; the eye
    // behind the player (-60, 40, 40) lies to the camera's left.
    RwV3d look{40 + 100 * kDt * 50, 20, 40}, ideal{40, 40, -60};
    ASSERT_NE(registry.LineTest(&manager, &look, &ideal, CollisionMask::CameraWorld, nullptr), 0);
    run(1);
    EXPECT_NEAR(camera->lateralSpeed, -3000 * kDt, 1e-2f);
}

// Master follow
// ------------------------------------------------------------------------------------

TEST_F(Cameras, MasterFollowEyeGoalByDistanceAndStage)
{
    FakeBoss boss(501);
    struct Case
    {
        RwInt32 stage;
        RwV3d player;
        RwV3d eye;
    };
    const Case cases[] = {
        {1, {100, 0, 0}, {250, 50, 0}},         {1, {40, 0, 0}, {150, 30, 0}},
        {3, {40, 0, 0}, {150, 30, 0}},          {11, {100, 0, 0}, {500, 100, 0}},
        {15, {100, 0, 0}, {250, 70, 0}},        {9, {100, 30, 0}, {150, 80, 0}},
        {12, {300, 0, 0}, {420, 76.36364f, 0}},
    };
    for (const Case& c : cases)
    {
        player.position = c.player;
        begin(c.stage, &boss);
        auto* camera = dynamic_cast<QVMasterFollowCamera*>(manager.GetCurrentCamera());
        ASSERT_NE(camera, nullptr) << c.stage;
        RwV3d look, eye;
        camera->GetLookGoal(&look);
        camera->ComputeEyeGoal(&eye, &look);
        expectV3d(eye, c.eye, 1e-2f);
        if (c.stage == 12)
        {
            EXPECT_LE(look.y, 20);
        }
        // Activation cut the frame to the goal, looking at the look point.
        expectV3d(position(), c.eye, 1e-2f);
        manager.Release();
    }
}

TEST_F(Cameras, MasterFollowLookPointSlidesTowardThePlayer)
{
    FakeBoss boss(507);
    boss.matrix.pos = {0, 50, 0};
    player.position = {175, 0, 0};
    begin(1, &boss);
    RwV3d look;
    manager.GetCurrentCamera()->GetLookGoal(&look);
    // Halfway at 175 apart (350 puts it over the player).
    expectV3d(look, {87.5f, 45, 0}, 1e-2f);
}

TEST_F(Cameras, MasterFollowEyeGoalStopsOnAWall)
{
    buildWall();
    FakeBoss boss(501);
    boss.matrix.pos = {-60, 0, 0};
    player.position = {0, 0, 0};
    begin(1, &boss);
    auto* camera = dynamic_cast<QVMasterFollowCamera*>(manager.GetCurrentCamera());
    RwV3d look, eye;
    camera->GetLookGoal(&look);
    camera->ComputeEyeGoal(&eye, &look);
    EXPECT_NEAR(eye.x, 50, 1e-2f); // 90 out along +x, stopped at the wall
    run(120);
    EXPECT_LT(position().x, 50.01f);
}

// Red master -------------------------------------------------------------------------------------

TEST_F(Cameras, RedMasterHangsHighAndReturnsWithoutReset)
{
    player.special = 1;
    begin(9);
    run(1); // the following camera hands over in stage 9's special mode
    EXPECT_EQ(manager.GetActiveCameraId(), 13);
    auto* following = dynamic_cast<QVFollowingCamera*>(manager.GetSlot(6));
    following->lateralSpeed = 123;
    run(1800);
    EXPECT_NEAR(position().y, 100, 1); // the band wins over 40 + 200
    player.second = 1;
    run(1800);
    EXPECT_NEAR(position().y, 40, 1);
    player.special = 0;
    run(1);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
    EXPECT_EQ(following->lateralSpeed, 123);
}

// Rotate-on
// ----------------------------------------------------------------------------------------

TEST_F(Cameras, RotateOnPushesTheGoalAlongMinusRightAndReturnsAfterASecond)
{
    begin(1, nullptr, {0, 40, -100});
    framework.padCopy.words[kPadRightStickX] = 600;
    manager.SendRequest(5);
    auto* camera = dynamic_cast<QVRotateOnCamera*>(manager.GetCurrentCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->orbitRadius, 100, 1e-3f);
    ResetDampVelocityCap();
    manager.Update(0.1f);
    // Goal 42 along -right (-x): velocity 2 x 42, moved for 0.1 s.
    EXPECT_NEAR(position().x, -8.4f, 1e-3f);
    // Exactly 300 keeps the idle time running; a second of it hands back.
    framework.padCopy.words[kPadRightStickX] = 0;
    run(59);
    EXPECT_EQ(manager.GetActiveCameraId(), 7);
    run(2);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
}

TEST_F(Cameras, RotateOnStepsStayOnTheSphereAndOutOfTheTarget)
{
    begin(1, nullptr, {0, 40, -100});
    auto* camera = dynamic_cast<QVRotateOnCamera*>(manager.GetSlot(7));
    camera->Activate(&manager);
    camera->eyeVelocity = {300, 0, 0};
    RwV3d step;
    camera->ScaleVelocityOnSphere(&step, 0.1f);
    const RwV3d after = camvec::add(position(), step);
    EXPECT_NEAR(camvec::length(after), camvec::length(position()), 1e-3f);
    // Inside the minimum distance the step is pushed out to 50.
    placeFrame(frame, {0, 30, -10}, {0, 0, 1});
    step = {0, 0, 0};
    camera->ClampStep(&step, &after);
    EXPECT_NEAR(step.z, -40, 1e-3f);
    // On the look target itself there is no way out: only the height band.
    placeFrame(frame, {0, 30, 0}, {0, 0, 1});
    step = {0, 0, 0};
    camera->ClampStep(&step, &after);
    EXPECT_EQ(step.x, 0);
    EXPECT_EQ(step.z, 0);
}

// Home, orbit and free -------------------------------------------------------------------------

TEST_F(Cameras, HomeCameraOnlyTurns)
{
    player.position = {30, 0, 60};
    begin(0, nullptr, {10, 47, -100});
    const RwV3d p = position();
    player.position = {-40, 0, 80};
    run(240);
    expectV3d(position(), p);
    RwV3d want = camvec::sub({-40, 13, 80}, p);
    RwV3dNormalize(&want, &want);
    expectV3d(at(), want, 1e-2f);
    manager.SendRequest(6);
    EXPECT_EQ(manager.GetActiveCameraId(), 8);
}

TEST_F(Cameras, OrbitSinksThenFreezes)
{
    begin(1, nullptr, {0, 40, -100});
    manager.SetCurrentCamera(manager.GetSlot(1));
    auto* orbit = dynamic_cast<QVOrbitCamera*>(manager.GetSlot(1));
    int updates = 0;
    while (orbit->busy && updates < 1000)
    {
        run(1);
        ++updates;
    }
    EXPECT_NEAR(updates, 551, 2);
    const RwV3d p = position();
    run(30);
    expectV3d(position(), p);
    EXPECT_EQ(manager.GetActiveCameraId(), 1);
}

TEST_F(Cameras, FreeCameraSpeeds)
{
    begin(1, nullptr, {0, 40, -100});
    manager.SelectFreeCamera(1);
    auto* free = dynamic_cast<QVFreeCamera*>(manager.GetCurrentCamera());
    ASSERT_NE(free, nullptr);
    manager.SetArrowKey(147, true);
    run(59);
    EXPECT_LT(free->forwardSpeed, 1000);
    run(1);
    EXPECT_NEAR(free->forwardSpeed, 1000, 1e-2f);
    manager.SetArrowKey(147, false);
    run(6);
    EXPECT_EQ(free->forwardSpeed, 0);
    EXPECT_GT(position().z, -100);
    // A slow speed is left alone.
    free->sideSpeed = 5;
    run(10);
    EXPECT_EQ(free->sideSpeed, 5);
    // Right arrow decreases the side speed.
    manager.SetArrowKey(150, true);
    run(1);
    EXPECT_LT(free->sideSpeed, 5);
}

// Stage clear ---------------------------------------------------------------------------------

TEST_F(Cameras, StageClearRidesTheCameraNodeAndQueuesOnce)
{
    RwClump* model = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwClumpSetFrame(model, root);
    RwFrame* arm = RwFrameCreate();
    RwFrame* node = RwFrameCreate();
    RwFrameAddChild(root, arm);
    RwFrameAddChild(arm, node);
    modelparts::nameFrame(node, "camera"); // any case
    placeFrame(node, {0, 30, -50}, {0, 0, 1});
    manager.SetCameraModel(model, nullptr);
    player.position = {100, 0, 0};
    placeFrame(playerFrame, {100, 0, 0}, {1, 0, 0});
    begin(1);
    auto* camera = dynamic_cast<QVStageClearCamera*>(manager.GetSlot(2));
    EXPECT_EQ(camera->cameraNode, node);
    EXPECT_EQ(camera->nodeBound, 1);

    manager.BeginEventCamera();
    manager.StartStageClearCamera(7, nullptr);
    EXPECT_EQ(manager.GetEventCamera(), nullptr);
    EXPECT_EQ(manager.GetActiveCameraId(), 2);
    run(1);
    // The model stands on the player facing +x: the node's (0, 30, -50) is
    // (-50, 30, 0) turned, from (100, 0, 0).
    expectV3d(position(), {50, 30, 0}, 1e-3f);
    EXPECT_TRUE(events.queued.empty());
    // The clip's end callback may come again on later updates.
    QVStageClearCamera::OnClipEnd(0, camera);
    QVStageClearCamera::OnClipEnd(0, camera);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{7});
    // Requests other than 1 leave it current.
    manager.SendRequest(6);
    EXPECT_EQ(manager.GetActiveCameraId(), 2);

    // A second targeting keeps the bound node and id 2.
    camera->cameraNode = arm;
    manager.SetTargetsOnFrame(frame, &player, nullptr, nullptr, nullptr);
    EXPECT_EQ(camera->cameraNode, arm);
    EXPECT_EQ(camera->GetId(), 2);
}

TEST_F(Cameras, StageClearPlacedByTheEventsMatrix)
{
    RwClump* model = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwClumpSetFrame(model, root);
    manager.SetCameraModel(model, nullptr);
    begin(1);
    RwMatrix placement{};
    placement.right = {1, 0, 0};
    placement.up = {0, 1, 0};
    placement.at = {0, 0, 1};
    placement.pos = {5, 6, 7};
    events.byMatrix = 1;
    manager.StartStageClearCamera(3, &placement);
    expectV3d(RwFrameGetWorldMatrix(root)->pos, {5, 6, 7});
    // Without a "Camera" node the view holds.
    const RwV3d p = position();
    run(5);
    expectV3d(position(), p);
}

// Event cameras --------------------------------------------------------------------------------

TEST_F(Cameras, EventCameraCompletesWhenEyeAndViewHaveArrived)
{
    begin(1, nullptr, {0, 40, -100});
    manager.BeginEventCamera();
    expectV3d(*manager.GetSavedEye(), {0, 40, -100});
    // Already within the arrive distance, view set at once: done on the
    // first update.
    RwV3d target{0, 40, -98};
    manager.StartEventCamera(5, &target, 0, 0, 0, &player.position, 0, 0, 0, 100, 0, 5);
    run(1);
    EXPECT_EQ(manager.IsActiveCameraDone(), 1);
    EXPECT_EQ(manager.GetActiveCameraId(), 0);
    run(5);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{5});
    // Straight flight of 50 at 100 per second: arrives after 0.5 s.
    events.queued.clear();
    RwV3d far{0, 40, -50};
    manager.StartEventCamera(6, &far, 0, 0, 0, &player.position, 0, 0, 0, 100, 0, 0);
    run(4, 0.1f);
    EXPECT_TRUE(events.queued.empty());
    run(2, 0.1f);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{6});
    expectV3d(position(), far);
}

TEST_F(Cameras, ReplacedCameraQueuesExactlyOnceAndDeleteQueuesNothing)
{
    begin(1, nullptr, {0, 40, -100});
    manager.BeginEventCamera();
    RwV3d far{0, 40, 400};
    manager.StartEventCamera(11, &far, 0, 0, 0, nullptr, 0, 0, 0, 10, 0, 0);
    run(2);
    manager.StartEventCamera(12, &far, 0, 0, 0, nullptr, 0, 0, 0, 10, 0, 0);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{11});
    manager.StartEventCamera(13, &far, 0, 0, 0, nullptr, 0, 0, 0, 10, 0, 0);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{11, 12}));
    manager.DeleteEventCamera();
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{11, 12}));
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
    // A completion event of -1 is not queued when replaced.
    manager.BeginEventCamera();
    manager.GetEventCamera()->returnCode = -1;
    manager.BeginEventCamera();
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{11, 12}));
}

TEST_F(Cameras, AutomaticTurnRate)
{
    begin(1, nullptr, {0, 0, 0});
    struct Case
    {
        const char* what;
        RwV3d eye, look;
        RwReal speed, turnRate, arrive;
        RwReal expected;
    };
    const Case cases[] = {
        // 90 degrees over a 100-unit flight at 100 per second: 90 per second.
        {"spread over the flight", {0, 0, 100}, {100, 0, 100}, 100, 0, 0, 90},
        {"too slow to turn", {0, 0, 10000}, {100, 0, 10000 + 5729.6f}, 1, 0, 0, -10},
        {"too fast", {0, 0, 1}, {100, 0, 1}, 5000, 0, 0, 360},
        {"no flight left", {0, 0, 5}, {100, 0, 5}, 100, 0, 10, 0},
        {"same direction", {0, 0, 100}, {0, 0, 200}, 100, 0, 0, -10},
        {"same direction, rate given", {0, 0, 100}, {0, 0, 200}, 100, 45, 0, 45},
    };
    for (const Case& c : cases)
    {
        placeFrame(frame, {0, 0, 0}, {0, 0, 1});
        manager.BeginEventCamera();
        manager.StartEventCamera(1, nullptr, c.eye.x, c.eye.y, c.eye.z, nullptr, c.look.x, c.look.y,
                                 c.look.z, c.speed, c.turnRate, c.arrive);
        EXPECT_NEAR(eventCamera()->turnRate, c.expected, 0.5f) << c.what;
    }
}

TEST_F(Cameras, EventCameraTurnsAtItsRateAndThenCompletes)
{
    begin(1, nullptr, {0, 0, 0});
    placeFrame(frame, {0, 0, 0}, {0, 0, 1});
    manager.BeginEventCamera();
    // No flight; turn 90 degrees to +x at 90 per second.
    manager.StartEventCamera(9, nullptr, 0, 0, 0, nullptr, 100, 0, 0, 0, 90, 0);
    run(5, 0.1f);
    EXPECT_TRUE(events.queued.empty());
    EXPECT_NEAR(at().x, std::sin(45.0f / 57.29578f), 1e-2f);
    run(6, 0.1f);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{9});
    expectV3d(at(), {1, 0, 0}, 1e-3f);
}

TEST_F(Cameras, OperationsThatCompleteAtOnce)
{
    player.position = {10, 0, 0};
    begin(1, nullptr, {0, 40, -100});
    RwMatrix ride{};
    ride.right = {1, 0, 0};
    ride.up = {0, 1, 0};
    ride.at = {0, 0, 1};
    ride.pos = {7, 8, 9};
    RwV3d boss{100, 0, 100};
    struct Case
    {
        const char* what;
        void (*start)(CameraManager&, RwMatrix*, RwV3d*, RwV3d*);
        RwInt32 activeId;
        RwInt32 done;
    };
    const Case cases[] = {
        {"behind the player",
         [](CameraManager& m, RwMatrix*, RwV3d*, RwV3d*) { m.PlaceBehindPlayer(21); }, 0, 1},
        {"fixed view",
         [](CameraManager& m, RwMatrix*, RwV3d*, RwV3d* p)
         { m.SetEventCameraView(21, nullptr, 0, 60, -50, p, 0, 0, 0); },
         0, 0},
        {"object",
         [](CameraManager& m, RwMatrix* r, RwV3d*, RwV3d*) { m.StartObjectCamera(21, r); }, 0, 0},
        {"event follow",
         [](CameraManager& m, RwMatrix*, RwV3d* b, RwV3d*)
         { m.StartEventFollowCamera(21, b, nullptr); },
         10, 1},
    };
    for (const Case& c : cases)
    {
        events.queued.clear();
        manager.BeginEventCamera();
        c.start(manager, &ride, &boss, &player.position);
        EXPECT_EQ(events.queued, std::vector<RwInt32>{21}) << c.what;
        EXPECT_EQ(manager.GetActiveCameraId(), c.activeId) << c.what;
        EXPECT_EQ(manager.IsActiveCameraDone(), c.done) << c.what;
        run(30);
        EXPECT_EQ(events.queued, std::vector<RwInt32>{21}) << c.what << ": queued once";
    }
    // The fixed view stands on its eye point; the object camera rides.
    manager.BeginEventCamera();
    manager.SetEventCameraView(0, nullptr, 0, 60, -50, &player.position, 0, 0, 0);
    run(1);
    expectV3d(position(), {0, 60, -50});
    EXPECT_EQ(manager.IsActiveCameraDone(), 1);
    manager.StartObjectCamera(0, &ride);
    run(1);
    expectV3d(position(), {7, 8, 9});
    ride.pos = {1, 2, 3};
    run(1);
    expectV3d(position(), {1, 2, 3});
    manager.DeleteEventCamera();
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
    // Behind the player: 80 back along its facing (+z), 40 up.
    manager.BeginEventCamera();
    manager.PlaceBehindPlayer(0);
    expectV3d(position(), {10, 40, -80});
}

TEST_F(Cameras, ReturnEventCamera)
{
    begin(1, nullptr, {0, 40, -100});
    manager.BeginEventCamera();
    RwV3d away{0, 40, 200};
    manager.StartEventCamera(0, &away, 0, 0, 0, &player.position, 0, 0, 0, 1000, 0, 0);
    run(60);
    expectV3d(position(), away);
    manager.ReturnEventCamera(31);
    run(600);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{31});
    EXPECT_LT(camvec::length(camvec::sub(position(), {0, 40, -100})), 10.5f);
    // With the master follow camera current it completes at once in place.
    FakeBoss boss(501);
    boss.matrix.pos = {0, 0, 300};
    manager.Release();
    begin(3, &boss);
    manager.BeginEventCamera();
    events.queued.clear();
    const RwV3d p = position();
    manager.ReturnEventCamera(32);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{32});
    EXPECT_EQ(manager.IsActiveCameraDone(), 1);
    run(10);
    expectV3d(position(), p);
}

TEST_F(Cameras, PanQueuesAtThePathsEndAndRetargetsFromWhereItIs)
{
    begin(1, nullptr, {0, 40, -100});
    manager.BeginEventCamera();
    const RwV3d eyeEnd{0, 40, 0}, lookEnd{100, 20, 0};
    manager.StartEventCameraPan(41, &eyeEnd, &lookEnd, 100, 10);
    EXPECT_EQ(manager.GetActiveCameraId(), 9);
    run(5, 0.1f);
    auto* pan = dynamic_cast<EventPanCamera*>(manager.GetEventCamera());
    ASSERT_NE(pan, nullptr);
    expectV3d(pan->currentEye, {0, 40, -50});
    // The look point keeps pace: half the way.
    expectV3d(pan->currentLook, {50, 20, 0}, 1e-2f);
    // Retargeted while running: continues from its moving points.
    const RwV3d eyeEnd2{50, 40, -50}, lookEnd2{0, 20, 100};
    manager.StartEventCameraPan(42, &eyeEnd2, &lookEnd2, 100, 10);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{41});
    EXPECT_EQ(manager.GetEventCamera(), pan);
    expectV3d(pan->startEye, {0, 40, -50});
    expectV3d(pan->startLook, {50, 20, 0}, 1e-2f);
    run(4, 0.1f);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{41});
    run(2, 0.1f);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{41, 42}));
    EXPECT_EQ(manager.IsActiveCameraDone(), 1);
    run(10, 0.1f);
    EXPECT_EQ(events.queued.size(), 2u);
    // An eye path of no length under a moving look path looks at its end.
    const RwV3d lookEnd3{-100, 20, 0};
    manager.StartEventCameraPan(0, &eyeEnd2, &lookEnd3, 100, 10);
    pan->startEye = pan->endEye;
    pan->currentEye = pan->endEye;
    EXPECT_EQ(pan->AdvanceLook(), 1);
    expectV3d(pan->currentLook, lookEnd3);
}

TEST_F(Cameras, OverPlayerAndRetarget)
{
    player.position = {0, 0, 50};
    begin(1, nullptr, {0, 40, -100});
    manager.BeginEventCamera();
    manager.StartEventCameraOverPlayer(51, nullptr, nullptr);
    EventCamera* camera = eventCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->speed, 500);
    EXPECT_EQ(camera->distance, 1);
    RwV3d look;
    camera->GetLookGoal(&look);
    expectV3d(look, {0, 20, 51}); // one unit ahead of the player at eye height
    run(30);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{51});
    expectV3d(position(), {0, 20, 50}, 1.01f);
    // Retarget keeps the eye target and looks at the new one.
    RwV3d other{30, 0, 50};
    const RwV3d offset{0, 5, 0};
    manager.RetargetEventCamera(52, &other, &offset);
    camera = eventCamera();
    EXPECT_EQ(camera->eyeTarget, &player.position);
    expectV3d(camera->eyeOffset, {0, 20, 0});
    EXPECT_EQ(camera->lookTarget, &other);
    EXPECT_EQ(camera->speed, 0);
    run(60);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{51, 52}));
}

// The test cameras --------------------------------------------------------------------------------

TEST_F(Cameras, TestCamerasFollowAndOrbit)
{
    begin(1, nullptr, {0, 40, -100});
    QVFollowTestCamera follow;
    follow.Activate(&manager);
    EXPECT_EQ(follow.GetId(), 6);
    follow.OnCameraRequest(&manager, 4);
    EXPECT_EQ(manager.GetActiveCameraId(), 6);
    for (int i = 0; i < 600; ++i)
        follow.Update(kDt);
    EXPECT_NEAR(position().z, -100, 1);
    QVFollowTestCamera::turnByStep = true;
    follow.Update(kDt);
    QVFollowTestCamera::turnByStep = false;

    QVTestCamera orbit;
    orbit.Activate(&manager);
    EXPECT_NEAR(orbit.orbitRadius, camvec::length(camvec::sub(position(), {0, 0, 0})), 1e-3f);
    framework.padCopy.words[kPadRightStickX] = 500;
    RwV3d goal;
    orbit.GetEyeGoal(&goal);
    // r x 0.0015 x 500 along -right.
    const RwReal r = camvec::length(camvec::sub(position(), {0, 40, 0}));
    EXPECT_NEAR(camvec::length(camvec::sub(goal, position())), r * 0.75f, 1e-2f);
    for (int i = 0; i < 60; ++i)
        orbit.Update(kDt);
    EXPECT_TRUE(std::isfinite(position().x));
    EXPECT_LT(position().x, 0);
}
}  // namespace camera_test
