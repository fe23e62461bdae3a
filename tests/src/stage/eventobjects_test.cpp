// The event types that command interactive objects, the camera sub-types of
// the stage clear and the talks, and the pulsing, push-zone and lift
// gimmicks played frame by frame through the manager's update.
#include "src/common/objectservices.h"
#include "src/effects/CharacterSizes.h"
#include "src/framework/ProgressRecord.h"
#include "src/stage/EventGimmicks.h"
#include "src/stage/EventObjectTypes.h"
#include "tests/src/stage/eventdoubles.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace eventobjects_test {

using namespace eventdoubles;

namespace
{
// An interactive object that notes what the events command, by its name.
struct Object : InteractiveObjectDouble
{
    std::string name;
    RwInt32 shortId = 0;
    RwInt32 GetState() override { return 0; }
    RwInt32 GetShortId() override { return shortId; }
    void SetShortValue(RwInt32 value) override { note("%s.value(%d)", name.c_str(), value); }
    void SetEnabled(RwInt32 on) override { note("%s.enabled(%d)", name.c_str(), on); }
    void SetOpen(RwInt32 open) override { note("%s.open(%d)", name.c_str(), open); }
    void SetLockedEvent(RwInt32 n) override { note("%s.locked(%d)", name.c_str(), n); }
    void SetDoneEvent(RwInt32 n) override { note("%s.done(%d)", name.c_str(), n); }
    void Close() override { note("%s.close", name.c_str()); }
};

struct Objects : InteractiveObjectManagerDouble
{
    std::map<RwInt32, std::vector<std::unique_ptr<Object>>> live;
    std::vector<InteractiveObject*> handedOut;
    void add(RwInt32 type, const char* name, RwInt32 shortId = 0)
    {
        auto made = std::make_unique<Object>();
        made->name = name;
        made->shortId = shortId;
        live[type].push_back(std::move(made));
    }
    InteractiveObject* CreateObject(RwInt32 type, const RwV3d* at, const RwV3d* facing, RwInt32,
                                    std::intptr_t parameter) override
    {
        const auto* spot = reinterpret_cast<const EventSpotParam*>(parameter);
        note("objects.create(%d,%s,%s,%d/%d/%d/%g/%g)", type, v(*at).c_str(), v(*facing).c_str(),
             spot->useEvent, spot->targetEvent, spot->untargetEvent, spot->sideOffset,
             spot->forwardOffset);
        return nullptr;
    }
    InteractiveObject** GetLiveObjects(RwInt32 type, RwInt32* count) override
    {
        handedOut.clear();
        for (auto& object : live[type])
            handedOut.push_back(object.get());
        *count = static_cast<RwInt32>(handedOut.size());
        return handedOut.empty() ? nullptr : handedOut.data();
    }
};

class EventObjects : public StageEventTypes
{
protected:
    void SetUp() override
    {
        StageEventTypes::SetUp();
        objects.add(206, "tree1", 5);
        objects.add(206, "tree2", 7);
        objects.add(206, "tree3", 7);
        objects.add(221, "button1");
        objects.add(221, "button2");
        objects.add(229, "red1");
        objects.add(229, "red2");
        objects.add(230, "yellow1");
        objects.add(231, "blue1");
        objects.add(248, "box1");
        objects.add(248, "box2");
        SetInteractiveObjectManager(&objects);
    }
    void TearDown() override
    {
        SetInteractiveObjectManager(nullptr);
        SetProgressRecord(nullptr);
        StageEventTypes::TearDown();
    }
    Objects objects;
};

struct Case
{
    RwInt32 type;
    std::vector<RwInt32> p;
    const char* expected;
    bool self;
};
} // namespace

TEST_F(EventObjects, EachObjectTypeCommandsItsObject)
{
    const Case cases[] = {
        // Dry trees: the first whose 16-bit id matches takes the 16-bit value.
        {206, {7, 0}, "tree2.value(0)", false},
        {206, {0x10005, 0x10003}, "tree1.value(3)", false},
        {206, {9, 1}, "", false},
        // The first button, and only for p1 = 1.
        {221, {0, 1, 1}, "button1.enabled(1)", true},
        {221, {0, 1, 2}, "button1.enabled(0)", true},
        {221, {0, 2, 1}, "", false},
        // Key doors by colour and 1-based number.
        {229, {2, 1, 1}, "red2.open(1)", false},
        {229, {1, 1, 0}, "red1.open(0)", false},
        {229, {1, 2, 40}, "red1.locked(40)", false},
        {230, {1, 3, 41}, "yellow1.done(41)", false},
        {231, {1, 4, 1}, "blue1.enabled(1)", false},
        {231, {1, 4, 3}, "blue1.enabled(0)", false},
        {229, {3, 1, 1}, "", false}, // no third red door
        {229, {0, 1, 1}, "", false},
        {229, {1, 5, 1}, "", false},
        // Mystery boxes: box p0 when there is one; the event chains anyway.
        {248, {2}, "box2.close", true},
        {248, {3}, "", true},
        {248, {0}, "", true},
        {248, {-1}, "", true},
        // Event spots at pose p1 with the events and offsets.
        {249, {0, 1, 20, 21, 22, 10, 5}, "objects.create(249,(5,0,5),(0,0,1),20/21/22/10/5)", true},
        {249, {0, 2, 30}, "objects.create(249,(7,0,7),(1,0,0),30/0/0/0/0)", true},
        {249, {0, 9, 30}, "", true}, // no pose 9
        {249, {0, 0, 30}, "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " p0 " << c.p[0]);
        run(c.type, c.p);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(manager.GetPendingCount(), c.self ? 1 : 0);
    }
}

TEST_F(EventObjects, WithoutAnObjectManagerTheObjectTypesOnlyChain)
{
    SetInteractiveObjectManager(nullptr);
    for (RwInt32 type : {206, 221, 229, 248, 249})
    {
        run(type, {1, 1, 1, 1});
        EXPECT_EQ(calls, "") << type;
    }
}

// In the home stage (game state 3) the spots of variants 2, 4 and 5 wait for
// the partner flags at bytes 304, 300 and 308 of the progress record.
TEST(EventSpotVariants, HomeStageWaitsForThePartnerFlags)
{
    ProgressRecord progress;
    SetProgressRecord(&progress);
    struct Row
    {
        RwInt32 variant, state;
        int flag; // index of partnerTypeFlags set, -1 none
        bool shown;
    };
    const Row rows[] = {
        {2, 3, -1, false},
        {2, 3, kPartnerType104, true},
        {2, 3, kPartnerType106, false},
        {4, 3, kPartnerType106, true},
        {4, 3, kPartnerType108, false},
        {5, 3, kPartnerType108, true},
        {5, 3, kPartnerType104, false},
        {1, 3, -1, true},
        {3, 3, -1, true},
        {6, 3, -1, true},
        {2, 4, -1, true}, // an action stage
        {4, 4, -1, true},
    };
    for (const Row& r : rows)
    {
        progress = ProgressRecord{};
        if (r.flag >= 0) progress.partnerTypeFlags[r.flag] = 1;
        EXPECT_EQ(stage::EventSpotVariantShown(r.variant, r.state), r.shown)
            << "variant " << r.variant << " state " << r.state << " flag " << r.flag;
    }
    // The flags sit where the save file keeps them.
    std::uint8_t bytes[kProgressRecordBytes];
    progress = ProgressRecord{};
    progress.partnerTypeFlags[kPartnerType104] = 1;
    progress.Encode(bytes);
    EXPECT_EQ(bytes[304], 1);
    EXPECT_EQ(bytes[300] + bytes[308], 0);
    SetProgressRecord(nullptr);
    EXPECT_FALSE(stage::EventSpotVariantShown(2, 3)); // no record: nothing unlocked
}

// The stage-clear camera looks from the goal pose, stops the music and plays
// the clear tune; the talk camera turns the partner to the player, cuts to a
// view above it and draws in.
TEST_F(EventObjects, StageClearAndTalkCameras)
{
    StageData d = data();
    d.hasGoal = true;
    d.goalPose = {{20, 0, 30}, {0, 0, -1}};
    StageEventTable table;
    table.Resize(4);
    StageEvent e;
    e.type = 408;
    e.p[1] = 5;
    table.Set(1, e);
    e.p[1] = 17;
    e.p[2] = 110;
    table.Set(2, e);
    e.p[2] = 111; // no such partner
    table.Set(3, e);
    e.p[1] = 19; // no boulder in the stage
    table.Set(4, e);
    manager.InitWith(d, std::move(table));

    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "camera.begin camera.stageClear(1,(20,0,30)(0,0,-1)) music.stop sound(10008)");

    // The partner at (10,0,0) faces +Z; the player stands at (10,0,10).
    const RwReal h = GetCharacterHeight(110);
    char expected[512];
    const RwReal s = std::sqrt(0.5f);
    auto text = [](RwReal x) { return std::round(x * 1e4f) / 1e4f + 0.0f; };
    std::snprintf(expected, sizeof expected,
                  "face(110,(0,0,1)) camera.view(0,(%g,%g,%g),(10,%g,0)) "
                  "camera.start(2,(%g,%g,%g),(10,%g,0),200,0,0)",
                  text(10 + s * 4 * h), text(1.5f * h), text(s * 4 * h), text(0.75f * h),
                  text(10 + s * 2.5f * h), text(0.8f * h), text(s * 2.5f * h), text(0.75f * h));
    calls.clear();
    manager.RunEvent(2);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(manager.GetPendingCount(), 0); // the camera queues it

    // The player on the partner's spot: it keeps its facing.
    world.player.position = {10.1f, 0, 0.1f};
    calls.clear();
    manager.RunEvent(2);
    EXPECT_EQ(calls.find("face("), std::string::npos);
    EXPECT_NE(calls.find("camera.start(2,"), std::string::npos);

    calls.clear();
    manager.RunEvent(3);
    manager.RunEvent(4);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(manager.GetPendingCount(), 0);
}

// The goal pose decides where the stage-clear camera stands: on the matrix
// the clear event builds from it, or, in a stage without one, behind the
// player; either way the camera starts, so that its completion event comes.
TEST_F(EventObjects, TheGoalPoseDecidesWhereTheStageClearCameraStands)
{
    for (const bool goal : {true, false})
    {
        StageData d = data();
        d.hasGoal = goal;
        d.goalPose = {{20, 0, 30}, {0, 0, -1}};
        StageEventTable table;
        table.Resize(1);
        StageEvent e;
        e.type = 408;
        e.p[1] = 5;
        table.Set(1, e);
        manager.InitWith(d, std::move(table));
        EXPECT_EQ(manager.GetClearCameraByMatrix(), goal ? 1u : 0u);
        calls.clear();
        manager.RunEvent(1);
        EXPECT_NE(calls.find("camera.stageClear(1,"), std::string::npos) << calls;
        EXPECT_NE(calls.find("sound(10008)"), std::string::npos) << calls;
    }
}

// Effect 396 bursts once the idle time reaches 6 s; for the 3 s after it,
// sound 514 loops at the gimmick while the player is within 300 of it.
TEST_F(EventObjects, PulsingEffectBurstsAndSoundsNearThePlayer)
{
    start({});
    RwMatrix at{{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
    for (int i = 0; i < 20; ++i)
    {
        auto* g =
            dynamic_cast<stage::PulsingEffectGimmick*>(manager.GetGimmicks().Add(452, 0, 0, &at));
        ASSERT_NE(g, nullptr);
        // A start between 0 and 5.9 s, in tenths.
        EXPECT_GE(g->timer, 0.0f);
        EXPECT_LE(g->timer, 5.9f + 1e-4f);
        EXPECT_NEAR(g->timer * 10, std::round(g->timer * 10), 1e-3f);
        manager.GetGimmicks().Remove(452, 0);
    }
    auto* g = dynamic_cast<stage::PulsingEffectGimmick*>(manager.GetGimmicks().Add(452, 0, 0, &at));
    g->timer = 5.5f;
    world.player.position = {0, 0, 250};
    calls.clear();
    manager.Update(0.25f);
    EXPECT_EQ(calls, "");
    manager.Update(0.25f);
    EXPECT_EQ(calls, "effect.play(396,(0,0,0))");
    calls.clear();
    manager.Update(1.0f); // within 300 of the player's ear
    manager.Update(1.0f);
    EXPECT_EQ(calls, "sound(514,(0,0,0),loop)");
    calls.clear();
    world.player.position = {0, 0, 301}; // out of hearing
    manager.Update(0.5f);
    EXPECT_EQ(calls, "sound.stop(514)");
    calls.clear();
    world.player.position = {0, 0, 0};
    manager.Update(0.25f); // back in: it starts again
    EXPECT_EQ(calls, "sound(514,(0,0,0),loop)");
    calls.clear();
    manager.Update(0.25f); // 3 s since the burst: idle again
    EXPECT_EQ(calls, "sound.stop(514)");
    EXPECT_EQ(g->active, 0.0f);
    calls.clear();
    manager.ReleaseManagers();
    EXPECT_EQ(calls, "");
}

// Two push zones over each other: the player moves once a frame, by the first
// zone that holds it, and only the first zone looks at the partner.
TEST_F(EventObjects, PushZonesMoveThePlayerOnceAndThePartnerOnlyFromTheFirst)
{
    start({});
    world.partnerType = 110;
    // The first zone faces +X (sub-kind 1, pushes forward, 20 deep along X),
    // the second faces +Z (pushes back, 41 deep along Z).
    RwMatrix alongX{{0, 0, -1}, 0, {0, 1, 0}, 0, {1, 0, 0}, 0, {100, 0, 0}, 0};
    RwMatrix alongZ{{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {100, 0, 0}, 0};
    calls.clear();
    manager.GetGimmicks().Add(454, 1, 0, &alongX);
    manager.GetGimmicks().Add(454, 2, 0, &alongZ);
    EXPECT_EQ(calls, "effect.play(33101,(100,0,0),loop) effect.play(33102,(100,0,0),loop)");

    struct Frame
    {
        RwV3d player, partner;
        const char* expected;
    };
    const Frame frames[] = {
        // In both: the first zone pushes the player and the partner along +X.
        {{110, 0, 5}, {95, 4, -5}, "move(101,(10,0,0)) move(110,(10,0,0))"},
        // Only in the second (past the first's 7 to the side): back along Z.
        {{100, 0, 30}, {0, 0, 0}, "move(101,(0,0,-10))"},
        // The partner in the second zone only: the first zone tested it.
        {{0, 0, 0}, {100, 0, 30}, ""},
        // The first zone's edges are inside, just beyond them is not.
        {{120, 5, 7}, {500, 0, 0}, "move(101,(10,0,0))"},
        {{110, 0, 7.01f}, {500, 0, 0}, "move(101,(0,0,-10))"},
        {{100, 5.01f, 0}, {500, 0, 0}, ""},
    };
    for (const Frame& f : frames)
    {
        world.player.position = f.player;
        world.partner.position = f.partner;
        calls.clear();
        manager.Update(0.5f);
        EXPECT_EQ(calls, f.expected) << v(f.player) << v(f.partner);
    }
    // Without a chosen partner the second zone pushes nothing but the player.
    world.partnerType = 0;
    world.player.position = {100, 0, 30};
    calls.clear();
    manager.Update(0.5f);
    EXPECT_EQ(calls, "move(101,(0,0,-10))");
}

// Event 1 raises the lift (which stands below the stage's marker effect); it
// climbs 10 a second and queues event 1 when its 20 units are done, and the
// follow-up runs on the next update. A lift started again while it moves
// drops the earlier event and climbs its whole travel afresh.
TEST_F(EventObjects, LiftClimbsAndQueuesItsEventWhenThere)
{
    StageEventTable table;
    table.Resize(4);
    StageEvent e;
    e.type = 474;
    e.p[1] = 1;
    e.followUp = 2;
    table.Set(1, e);
    StageEvent sound;
    sound.type = 485;
    sound.p[0] = 99;
    table.Set(2, sound);
    e.p[1] = 0; // down, then event 4
    e.followUp = 4;
    table.Set(3, e);
    sound.p[0] = 98;
    table.Set(4, sound);
    manager.InitWith(data(), std::move(table));

    // Without a lift the event does nothing and waits.
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(manager.GetPendingCount(), 0);

    RwMatrix marker{{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 50, 0}, 0};
    sinks.kept = {{372, marker}};
    auto* lift = dynamic_cast<stage::LiftGimmick*>(manager.GetGimmicks().Add(474, 0, 0, nullptr));
    ASSERT_NE(lift, nullptr);
    // The marker stops and the stage world forgets it: the lift has no
    // effect to carry.
    EXPECT_EQ(calls, "effect.stopKept(372)");
    EXPECT_TRUE(sinks.kept.empty());
    EXPECT_EQ(lift->matrix.pos.y, 45.0f);

    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "sound(527,(10,0,10),loop) sound(527,(10,0,10))");
    const RwReal expectedY[] = {50, 55, 60, 65};
    for (RwReal y : expectedY)
    {
        calls.clear();
        manager.Update(0.5f);
        EXPECT_EQ(lift->matrix.pos.y, y);
        EXPECT_EQ(calls.find("effect.move"), std::string::npos) << calls;
    }
    // The lift queues its event in the manager's gimmick step, so the
    // follow-up runs within the same update.
    EXPECT_NE(calls.find("sound.stop(527)"), std::string::npos);
    EXPECT_NE(calls.find("sound(99)"), std::string::npos);
    EXPECT_EQ(lift->moving, 0);
    calls.clear();
    manager.Update(0.5f);
    EXPECT_EQ(calls, "");

    // Down with event 3, carrying an effect 372 the stage keeps by then;
    // halfway, up again with event 1: 3 never chains.
    sinks.kept = {{372, marker}};
    manager.RunEvent(3);
    calls.clear();
    manager.Update(0.5f);
    EXPECT_NE(calls.find("effect.move(372,(1,0,0)(0,60,0))"), std::string::npos) << calls;
    manager.Update(0.5f);
    EXPECT_EQ(lift->matrix.pos.y, 55.0f);
    manager.RunEvent(1);
    calls.clear();
    for (int frame = 0; frame < 3; ++frame)
        manager.Update(0.5f);
    EXPECT_EQ(calls.find("sound(99)"), std::string::npos);
    manager.Update(0.5f);
    EXPECT_EQ(lift->matrix.pos.y, 75.0f);
    EXPECT_NE(calls.find("sound(99)"), std::string::npos);
    manager.Update(0.5f);
    EXPECT_EQ(calls.find("sound(98)"), std::string::npos);
}
}  // namespace eventobjects_test
