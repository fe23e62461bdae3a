// The player's pad rules on a small stage: the use rule with the objects that
// cost money or keys, the special attacks by the gauge, the dodge, the freeze,
// and the scripted control that replaces the pad.
#include "tests/src/player/playerworld.h"

#include "src/common/objectservices.h"
#include "tests/support/servicedoubles.h"

namespace playertest
{
namespace
{

using player::MainChar;

class UsedObject : public InteractiveObjectDouble
{
public:
    UsedObject(RwInt32 type, RwInt32 price) : type(type), price(price) {}
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetPrice() override { return price; }
    void LetGo() override { ++letGo; }
    void OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam) override
    {
        received.push_back(message);
    }
    RwInt32 type;
    RwInt32 price;
    RwV3d position{0, 0, 10};
    RwInt32 letGo = 0;
    std::vector<RwInt32> received;
};

class ObjectsDouble : public InteractiveObjectManagerDouble
{
public:
    InteractiveObject* CreateObject(RwInt32, const RwV3d*, const RwV3d*, RwInt32,
                                    std::intptr_t) override
    {
        return nullptr;
    }
    InteractiveObject* GetInteractTarget() override { return target; }
    InteractiveObject* target = nullptr;
};

class PlayerInputRules : public PlayerWorld
{
protected:
    void SetUp() override
    {
        PlayerWorld::SetUp();
        SetInteractiveObjectManager(&objects);
    }
    void TearDown() override
    {
        SetInteractiveObjectManager(nullptr);
        PlayerWorld::TearDown();
    }
    ObjectsDouble objects;
};

TEST_F(PlayerInputRules, UsingObjects)
{
    struct Case
    {
        RwInt32 type;
        RwInt32 state; // after the frame
        RwInt32 money; // from 20
        RwInt32 keys;  // red + yellow + blue, from one each
        bool kept;     // the object stays the interaction target
    };
    const Case cases[] = {
        {201, 0, 15, 3, false},  // cake machine: its price
        {218, 0, 17, 3, false},  // door: its price
        {229, 0, 20, 2, false},  // red key door
        {231, 0, 20, 2, false},  // blue key door
        {211, 11, 20, 3, false}, // wood box: grab
        {217, 15, 20, 3, true},  // chair: lift
        {225, 0, 20, 3, false},  // cage
        {299, 0, 20, 3, false},  // anything else
    };
    for (const Case& c : cases)
    {
        MainChar* p = makePlayer();
        ASSERT_NE(p, nullptr);
        UsedObject object(c.type, c.type == 201 ? 5 : 3);
        objects.target = &object;
        p->money = 20;
        p->redKeys = p->yellowKeys = p->blueKeys = 1;
        pad.press(player::RoleAction);
        run(1.0f / 60.0f);
        EXPECT_EQ(p->state, c.state) << c.type;
        EXPECT_EQ(p->money, c.money) << c.type;
        EXPECT_EQ(p->redKeys + p->yellowKeys + p->blueKeys, c.keys) << c.type;
        EXPECT_EQ(p->interactTarget == &object, c.kept) << c.type;
        p->interactTarget = nullptr;
        objects.target = nullptr;
        pad = ScriptedPad{};
        player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(PlayerInputRules, TheCakeMachinePaysAndTheJumpStillRuns)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    UsedObject machine(201, 5);
    objects.target = &machine;
    p->money = 12;
    pad.press(player::RoleAction);
    pad.press(player::RoleJump);
    run(1.0f / 60.0f);
    EXPECT_EQ(p->money, 7);
    EXPECT_EQ(p->state, 35);
}

TEST_F(PlayerInputRules, NoObjectIsUsedWhileTheStageIsFrozen)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    UsedObject machine(201, 5);
    objects.target = &machine;
    p->money = 12;
    events.frozen = 1;
    pad.press(player::RoleAction);
    run(1.0f / 60.0f);
    EXPECT_EQ(p->money, 12);
}

TEST_F(PlayerInputRules, TheSpecialButtonSpendsTheGauge)
{
    const std::pair<RwInt32, std::pair<RwInt32, RwInt32>> cases[] = {
        {9, {0, 9}}, {15, {119, 5}}, {20, {122, 0}}};
    for (const auto& [gauge, expected] : cases)
    {
        MainChar* p = makePlayer();
        ASSERT_NE(p, nullptr);
        p->specialGauge = gauge;
        pad.press(player::RoleSpecial);
        run(1.0f / 60.0f);
        EXPECT_EQ(p->state, expected.first) << gauge;
        EXPECT_EQ(p->specialGauge, expected.second) << gauge;
        pad = ScriptedPad{};
        player::DeletePlayer(made);
        made = nullptr;
    }
}

TEST_F(PlayerInputRules, DodgesByTheStickSide)
{
    struct Case
    {
        RwInt32 kind;
        RwInt32 side;
        RwInt32 state;
    };
    // No camera: a stick to the right (+1000 sideways) points along -x.
    const Case cases[] = {{101, 1000, 92}, {101, -1000, 90}, {102, 0, 90}};
    for (const Case& c : cases)
    {
        MainChar* p = makePlayer(c.kind);
        ASSERT_NE(p, nullptr);
        pad.stick(c.side, c.kind == 102 ? 1000 : 0);
        pad.press(player::RoleDodge);
        run(1.0f / 60.0f);
        EXPECT_EQ(p->state, c.state) << c.kind << " " << c.side;
        pad = ScriptedPad{};
        player::DeletePlayer(made);
        made = nullptr;
    }
}

// The dash's roll (7) turns into the skid (9) only with the stick pulled back
// against the facing; the skid holds while it has speed, then stands, walks
// or runs by the stick. No camera: forward is +z, the facing.
TEST_F(PlayerInputRules, TheRollSkidsOnlyWhenPulledBackAndTheSkidEndsByTheStick)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    struct Case
    {
        const char* what;
        RwInt32 state;
        RwReal speed;
        RwInt32 side, forward;
        RwInt32 next;
    };
    const Case cases[] = {
        {"rolling, stick ahead", 7, 0, 0, 1000, 7},
        {"rolling, stick aside", 7, 0, 1000, 0, 7},
        {"rolling, stick back short of -0.7", 7, 0, 700, -600, 7},
        {"rolling, stick back", 7, 0, 0, -1000, 9},
        {"skidding", 9, 90, 0, 1000, 9},
        {"skid over, no stick", 9, 0, 0, 0, 0},
        {"skid over, stick half way", 9, 0, 0, 500, 4},
        {"skid over, stick full", 9, 0, 0, 1000, 104},
    };
    for (const Case& c : cases)
    {
        p->ChangeState(0);
        p->ChangeState(c.state);
        p->groundSpeed = c.speed;
        pad.stick(c.side, c.forward);
        run(1.0f / 60.0f);
        EXPECT_EQ(p->state, c.next) << c.what;
    }

    // From 90 the skid slows at 175 a second, edging forward at 10 a second,
    // and stands in the frame after its speed has run out.
    placeAt({0, 0, 0});
    p->ChangeState(9);
    p->groundSpeed = 90;
    pad.stick(0, 0);
    int frames = 0;
    while (p->state == 9 && frames < 120)
    {
        run(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_EQ(p->state, 0);
    EXPECT_EQ(frames, 32); // 31 frames to run out, then the rule
    EXPECT_NEAR(feet().z, 31 * 10.0f / 60.0f, 0.2f);
    EXPECT_NEAR(feet().x, 0.0f, 0.01f);
}

TEST_F(PlayerInputRules, Ch02NeverStaysInTheStopOrTheRunStart)
{
    MainChar* p = makePlayer(102);
    ASSERT_NE(p, nullptr);
    pad.stick(0, 1000);
    run(1.0f / 60.0f);
    EXPECT_EQ(p->state, 5);
    // Started at 70, the run is at its full speed from its first frame.
    EXPECT_EQ(p->groundSpeed, 90.0f);
    pad.stick(0, 0);
    run(1.0f / 60.0f);
    EXPECT_EQ(p->state, 0);
}

TEST_F(PlayerWorld, AScriptedWalkEndsNearItsPointAndQueuesItsEventOnce)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    RwV3d goal{0, 0, 60};
    p->BeginScriptedControl(7, 5, &goal);
    EXPECT_EQ(p->state, 5);
    run(3.0f);
    EXPECT_EQ(p->scripted, 0);
    EXPECT_EQ(std::count(events.queued.begin(), events.queued.end(), 7), 1);
    EXPECT_LT(std::fabs(p->groundPosition.z - 60.0f), 10.0f);
}

TEST_F(PlayerWorld, ANewScriptedControlQueuesThePendingEventFirst)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    RwV3d goal{0, 0, 60};
    p->BeginScriptedControl(7, 5, &goal);
    p->BeginScriptedControl(8, 1, nullptr);
    EXPECT_EQ(events.queued, (std::vector<RwInt32>{7, 8}));
    EXPECT_EQ(p->scripted, 0);
    EXPECT_EQ(p->state, 0);
}

// A stage event that stands the player at a pose moves it there at once:
// where it says it is agrees with its frame in the frame of the pose, and the
// next frames keep it there, though a wall (x -100) stands between the old
// place and the new. The return from a standing pose (0) when an event
// camera ends (-1) the same way back.
TEST_F(PlayerWorld, APoseMovesThePlayerInTheFrameItIsSet)
{
    const auto horizontally = [](const RwV3d& a, const RwV3d& b)
    { return std::hypot(a.x - b.x, a.z - b.z); };
    RwMatrix pose;
    _rwMatrixSetIdentity(&pose);
    pose.at = {1, 0, 0};
    pose.right = {0, 0, -1};
    pose.pos = {-150, 0, 20};
    RwMatrixMarkChanged(&pose);
    for (RwInt32 kind : {101, 102})
        for (RwInt32 mode : {0, 1, 83, -1})
        {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " mode " << mode);
            MainChar* p = makePlayer(kind, {0, 0, 20});
            ASSERT_NE(p, nullptr);
            run(0.1f);
            const RwV3d before = feet();
            if (mode == -1)
            {
                p->BeginScriptedControl(4, 0, &pose);
                run(0.1f);
            }
            p->BeginScriptedControl(5, mode, &pose);
            const RwV3d wanted = mode == -1 ? before : pose.pos;
            EXPECT_LT(horizontally(feet(), wanted), 0.01f);
            EXPECT_LT(horizontally(*p->GetPosition(), feet()), 0.01f);
            EXPECT_LT(horizontally(p->groundPosition, feet()), 0.01f);
            run(0.25f);
            EXPECT_LT(horizontally(feet(), wanted), 0.5f) << feet().x;
            EXPECT_LT(horizontally(*p->GetPosition(), feet()), 0.01f);
            player::DeletePlayer(made);
            made = nullptr;
            EndPack();
        }
}

TEST_F(PlayerWorld, FreezingAndTheProtectionCheat)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    p->SetFrozen(1);
    EXPECT_EQ(p->immunityMode, 10);
    p->SetFrozen(0);
    EXPECT_EQ(p->immunityMode, 0);
    p->immunityMode = 3;
    p->SetFrozen(0);
    EXPECT_EQ(p->immunityMode, 3);
    outlets.protectionCheat = 1;
    p->SetFrozen(1);
    p->SetFrozen(0);
    EXPECT_EQ(p->immunityMode, 10);
}

TEST_F(PlayerWorld, BlinkingAfterAHit)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    p->immunityMode = 3;
    int hidden = 0;
    int frames = 0;
    run(2.2f,
        [&]
        {
            if (p->immunityMode == 3)
            {
                ++frames;
                hidden += p->visible == 0 ? 1 : 0;
            }
        });
    EXPECT_EQ(p->immunityMode, 0);
    EXPECT_EQ(p->visible, 1);
    EXPECT_NEAR(static_cast<double>(hidden) / frames, 0.25, 0.05);
}

} // namespace
} // namespace playertest
