// The event types on recording doubles of every subsystem they command: each
// case runs one event record and checks the calls and their arguments, and
// whether the event chained on by itself.
#include "tests/src/stage/eventdoubles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace stageeventtypes_test {

using namespace eventdoubles;

namespace
{
struct Case
{
    RwInt32 type;
    std::vector<RwInt32> p;
    const char* expected;
    bool self; // the event chained on by itself
};
} // namespace

TEST_F(StageEventTypes, EachTypeCommandsItsSubsystem)
{
    const Case cases[] = {
        // Player commands.
        {101, {0, 3}, "player.frozen(1)", true},
        {101, {0, 4, 55}, "player.message(10110,55)", true},
        {101, {0, 2, 1, 1}, "player.scripted(1,5,(1,2,3))", false},
        {101, {0, 2, 4, 2}, "player.scripted(1,43,(10,0,0))", false},
        {101, {0, 2, 5, 2}, "player.scripted(1,1,(7,0,7)(1,0,0))", false},
        {101, {0, 2, 10}, "player.scripted(1,10,-)", false},
        // Modes 6 to 9 follow the actor's own matrix (partner type 110).
        {101, {0, 2, 6, 110}, "player.scripted(1,83,partner)", false},
        {101, {0, 2, 7, 110}, "player.scripted(1,84,partner)", false},
        {101, {0, 2, 8, 110}, "player.scripted(1,85,partner)", false},
        {101, {0, 2, 9, 110}, "player.scripted(1,0,partner)", false},
        {101, {0, 2, 6, 111}, "", false}, // no actor of type 111
        {101, {0, 2, 3}, "", false},
        {101, {0, 2, 1, 9}, "", false}, // no point 9
        // Event camera: begins a plain event camera first.
        {408, {0, 1, 1}, "camera.begin camera.start(1,(1,1,1),(2,2,2),0,0,0)", false},
        {408, {0, 3}, "camera.begin camera.return(1)", false},
        {408, {0, 4, 1}, "camera.begin camera.start(1,(1,1,1),(3,3,3),200,0,5)", false},
        {408,
         {0, 4, 1, 50, 2500, 7},
         "camera.begin camera.start(1,(1,1,1),(3,3,3),50,2.5,7)",
         false},
        {408, {0, 8, 1}, "camera.begin camera.view(1,(1,1,1),(3,3,3))", false},
        {408, {0, 13, 1, 30}, "camera.begin camera.pan(1,(1,1,1),(2,2,2),30,10)", false},
        {408, {0, 14, 1}, "camera.begin camera.start(1,(1,11,1),(10,0,10)+(0,10,0),0,0,0)", false},
        {408, {0, 2, 1, 1}, "camera.begin camera.start(1,(1,1,1),(0,0,0)+(0,10,0),0,0,0)", false},
        {408, {0, 2, 1, 2}, "camera.begin", false}, // no enemy record 2
        {408, {0, 6}, "camera.begin camera.start(1,(10,25,10),(10,25,20),0,0,0)", false},
        {408, {0, 7, 0}, "camera.begin camera.retarget(1,(10,0,10)+(0,20,0))", false},
        // The record's point is the target itself, not an offset.
        {408, {0, 7, 1, 1}, "camera.begin camera.retarget(1,(3,3,3)+(0,0,0))", false},
        {408, {0, 7, 2, 1}, "camera.begin", false},
        {408, {0, 9}, "camera.begin camera.overPlayer(1,(10,0,10)+(0,0,0))", false},
        {408, {0, 10, 2}, "camera.begin camera.overPlayer(1,(10,0,0)+(0,0,0))", false},
        {408, {0, 10, 9}, "camera.begin", false}, // no point 9
        {408, {0, 11, 1, 4}, "camera.begin camera.overPlayer(1,(0,0,0)+(0,4,0))", false},
        {408, {0, 18}, "camera.begin camera.behind(1)", false},
        // 15 and 16 take the event camera too, and chain on at once.
        {408, {0, 15}, "camera.begin", true},
        {408, {0, 16}, "camera.begin", true},
        // Music, light, pads, shake.
        {413, {0, 1}, "music.restart", true},
        {413, {0, 0}, "music.stop", true},
        {437, {0, 1}, "light.pulse(1)", true},
        {437, {0, 2}, "light.pulse(0)", true},
        {441, {0, 0}, "pad.stopAll", true},
        {441, {0, 4}, "pad.start(4,3,-1)", true},
        {442, {0, 3, 500}, "camera.shake(3,0.5)", true},
        {442, {0, 0, 0}, "camera.shake(1,1)", true},
        // Enemy commands (enemy record 1 holds id 700).
        {414, {1, 1, 1}, "enemy.aware(1)", true},
        {414, {1, 1, 0}, "enemy.aware(0)", true},
        {414, {1, 3}, "enemy.message(107,0)", true},
        {414, {1, 6, 12}, "enemy.command(12,1)", true},
        {414, {1, 7}, "enemy.message(108,1)", false},
        {414, {1, 2, 1, 4, 5}, "enemy.message(103,mode 1)", false},
        {414, {1, 2, 8, 4}, "enemy.message(103,mode 8)", false},
        {414, {1, 2, 2, 999}, "", true},
        {414, {1, 2, 11}, "", true}, // a mode that sends nothing
        // A step toward point 2; no carousel seat without a carousel.
        {414, {1, 5, 2, 3, 7}, "enemy.message(103,mode 5)", false},
        {414, {1, 5, 9, 3}, "", true}, // no point 9
        {414, {1, 4, 1}, "", true}, // no carousel
        {414, {2, 1, 1}, "", true}, // no enemy record 2
        {414, {2, 2, 1, 4, 5}, "", true}, // nor for a command block
        {414, {1, 8}, "", true},          // no such sub-type
        // Enemy groups and boxes.
        {424, {1, 1, 0, 1}, "enemies.group(5) enemies.add(100001,700)", true},
        {484, {1, 1}, "enemies.collect((2,1,3)(-2,-1,-3)) enemy.resume", false},
        {484, {1, 0}, "enemies.collect((2,1,3)(-2,-1,-3)) enemy.suspend", false},
        {484, {2, 0}, "", false},
        {491, {}, "enemies.defeatAll", false},
        // Partner commands (the partner is of type 110).
        {438, {110, 0}, "partner.command(0,1,0)", false},
        {438, {110, 1, 1}, "partner.command(1,1,(1,2,3))", false},
        {438, {110, 2, 0}, "partner.command(2,1,(0,0,1))", false},
        {438, {110, 4, 1}, "partner.command(4,1,(-0.9487,0,0.3162))", false},
        {438, {110, 5, 1}, "partner.command(5,1,(5,0,5)(1,0,0))", false},
        {438,
         {110, 6, 1, 1},
         "enemies.bone(700,NPC_Lift_Parent) partner.command(6,1,(0,0,0)(0,0,0))",
         false},
        {438, {110, 7, 33}, "partner.command(7,1,33)", false},
        // No turntable, no carousel, no such p2: nothing to follow, which
        // ends a ride.
        {438, {110, 6, 2, 1}, "partner.command(6,1,null)", false},
        {438, {110, 6, 3, 1}, "partner.command(6,1,null)", false},
        {438, {110, 6, 0, 0}, "partner.command(6,1,null)", false},
        {438, {111, 1, 1}, "", true}, // no such partner
        {443, {110, 9}, "partner.talk(9)", true},
        {445, {110}, "partner.command(16,0,0)", true},
        // Screens, sound, boss, player.
        {444, {0, 70000}, "ui.message(4464,1)", false},
        // The train queues the event, once: its follow-up runs once.
        {448, {}, "boss.removeTrain(1)", true},
        {476, {}, "boss.activate", true},
        {485, {10004}, "sound(10004)", true},
        {489, {}, "ui.rankClear(1)", false},
        {490, {0, 8}, "ui.energyBarEvent(8)", true},
        {495, {0, 6}, "player.message(2107,6)", true},
        {496, {}, "player.frozen(1)", true},
        {705, {3, 1}, "", false}, // stage 1: pages only in stage 16
        {705, {3, 0}, "ui.hideExplanation", false},
        // Kept effects: at pose p2 (the origin for 0), kept when p3 is 1.
        {458, {7, 1, 2, 1}, "effect.kept(7,(7,0,7),keep)", true},
        {458, {7, 1, 0, 0}, "effect.kept(7,(0,0,0))", true},
        {458, {7, 1, 0, 2}, "effect.kept(7,(0,0,0))", true},
        {458, {7, 1, 9, 1}, "", true}, // no pose 9
        {458, {7, 0, 2, 1}, "effect.stopKept(7)", true},
        {458, {7, 2}, "effect.stopKept(7)", true},
        // Missions and hints.
        {480, {3, 0}, "mission.select(3)", true},
        {480, {3, 1}, "mission.done(3)", true},
        {480, {3, 2}, "", true},
        {706, {}, "mission.firstOpen", true},
        {499, {4, 2500}, "hint.show(4,2500)", false},
        {701, {2, 1}, "hint.mark(2,1)", false},
        {701, {2, 5}, "hint.mark(2,0)", false},
        {703, {}, "ui.hudShown(0)", false},
        // The partner hides where it stands and queues the event when gone;
        // one not in the stage lets the chain go on.
        {483,
         {110},
         "partner.command(9,1,0) effect.play(44,(10,0,0)) sound(10004,(10,0,0))",
         false},
        {483, {111}, "", true},
        // Listed partner 1 (type 110) to pose 2, then stopped.
        {708, {1, 2}, "partner.command(5,1,(7,0,7)(0,0,-1)) partner.command(0,0,0)", false},
        {708, {2, 2}, "", true}, // one partner listed
        {708, {0, 2}, "", true},
        {708, {1, 9}, "", true}, // no pose 9
    };
    world.listed = {110};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " p1 " << (c.p.size() > 1 ? c.p[1] : 0));
        sinks.hasCamera = false;
        run(c.type, c.p);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(manager.GetPendingCount(), c.self ? 1 : 0);
    }
}

// The last stage's HUD has the energy bar, its fight's time limit: the event
// that begins the fight shows it there, and only there; the explanation
// pages are the last stage's too.
TEST_F(StageEventTypes, LastStageShowsTheEnergyBarAndExplanationsWithTheFight)
{
    const struct
    {
        RwInt32 stage;
        RwInt32 type;
        std::vector<RwInt32> p;
        const char* expected;
    } cases[] = {
        {16, 476, {}, "boss.activate ui.energyBar"},
        {15, 476, {}, "boss.activate"},
        {1, 476, {}, "boss.activate"},
        {16, 705, {3, 1}, "ui.explain(3)"},
        {15, 705, {3, 1}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << " type " << c.type);
        world.stageNumber = c.stage;
        run(c.type, c.p);
        EXPECT_EQ(calls, c.expected);
    }
}

// The player commands of the stage's start and clear: the partner call
// makes the player appear and brings the chosen partner to partner pose 1
// (the event waits for the partner; without one it chains on at once), the
// clear walk takes the player to the goal pose, and the stars are reset.
TEST_F(StageEventTypes, PlayerCommandsAppearCallThePartnerWalkToTheGoalAndResetStars)
{
    struct PlayerCase
    {
        RwInt32 partnerType;
        RwInt32 subType;
        const char* expected;
        bool self;
    };
    const PlayerCase cases[] = {
        {0, 5, "player.message(19,0) effect.play(59,(0,0,0)) sound(10004,(10,0,10))", true},
        {111, 5, "player.message(19,0) effect.play(59,(0,0,0)) sound(10004,(10,0,10))",
         true}, // absent
        {110, 5,
         "player.message(19,0) effect.play(59,(0,0,0)) sound(10004,(10,0,10)) "
         "partner.command(5,1,(3,0,4)(1,0,0)) effect.play(44,(3,0,4)) sound(10004,(3,0,4)) "
         "partner.command(0,0,0)",
         false},
        {0, 1, "player.scripted(1,101,(20,0,30)(0,0,-1))", false},
        {0, 6, "player.clearStars", false},
    };
    for (const PlayerCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "partner " << c.partnerType << " sub-type " << c.subType);
        world.partnerType = c.partnerType;
        StageData d = data();
        d.hasGoal = true;
        d.goalPose = {{20, 0, 30}, {0, 0, -1}};
        d.partnerPoses = {{{3, 0, 4}, {0, 0, 1}}, {{6, 0, 8}, {0, 0, 1}}};
        StageEventTable table;
        table.Resize(1);
        StageEvent e;
        e.type = 101;
        e.p[1] = c.subType;
        table.Set(1, e);
        manager.InitWith(d, std::move(table));
        calls.clear();
        manager.RunEventResult(1);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(manager.GetPendingCount(), c.self ? 1 : 0);
    }
}

TEST_F(StageEventTypes, EnemyCommandBlockCarriesTheModesFields)
{
    run(414, {1, 2, 5, 2, 9, 0, 0});
    const ReactionRequest& r = world.enemies.enemy.last;
    RwMatrix b;
    std::memcpy(&b, &r.words[16], sizeof b);
    EXPECT_EQ(v(b.pos), "(7,0,7)");
    EXPECT_EQ(v(b.at), "(1,0,0)");
    EXPECT_EQ(static_cast<RwInt32>(r.words[36]), 9);
    RwReal d, e;
    std::memcpy(&d, &r.words[39], sizeof d);
    std::memcpy(&e, &r.words[40], sizeof e);
    EXPECT_EQ(d, 1.0f);   // p5 0 gives 1.0
    EXPECT_EQ(e, 100.0f); // p6 0 gives 100.0
    EXPECT_EQ(static_cast<RwInt32>(r.words[41]), 1);
    EXPECT_EQ(static_cast<RwInt32>(r.words[42]), 414);

    run(414, {1, 2, 7, 1, 2, 4});
    const ReactionRequest& r7 = world.enemies.enemy.last;
    RwMatrix a;
    std::memcpy(&a, &r7.words[0], sizeof a);
    std::memcpy(&b, &r7.words[16], sizeof b);
    EXPECT_EQ(v(a.pos), "(5,0,5)");
    EXPECT_EQ(v(b.pos), "(7,0,7)");
    RwReal c;
    std::memcpy(&c, &r7.words[38], sizeof c);
    EXPECT_EQ(c, 0.5f);
    EXPECT_EQ(static_cast<RwInt32>(r7.words[36]), 4);
}

TEST_F(StageEventTypes, EventCameraIsBegunOnlyWhenNotHeld)
{
    // The second camera event of a sequence keeps the held event camera.
    run(408, {0, 3});
    EXPECT_EQ(manager.GetEventMode(), 1u);
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "camera.return(1)");
    // The camera was ended meanwhile: a new plain event camera first.
    sinks.hasCamera = false;
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "camera.begin camera.return(1)");
}

TEST_F(StageEventTypes, EffectTriggerRunsItsEventOnceWhenTheLivingPlayerEnters)
{
    // 1 adds a trigger at point 1 (1,2,3) that runs 2; 2 plays a sound.
    start({{492, {1, 2}}, {485, {77}}});
    world.player.position = {100, 0, 0};
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "effect.play(530,(1,2,3),loop)");
    ASSERT_EQ(manager.GetGimmicks().GetCount(), 1);

    calls.clear();
    manager.Update(0.016f);                // outside the box
    world.player.position = {16.5f, 2, 3}; // past the +15 side
    manager.Update(0.016f);
    world.player.position = {1, -3.5f, 3}; // under the -5 side
    manager.Update(0.016f);
    world.player.position = {16, 17, 18}; // the maximum corner, bounds included...
    world.player.hitPoints = 0;           // ...but the player is down
    manager.Update(0.016f);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(manager.GetGimmicks().GetCount(), 1);

    world.player.hitPoints = 1;
    manager.Update(0.016f);
    EXPECT_EQ(calls, "sound(77) effect.stop(530)");
    EXPECT_EQ(manager.GetGimmicks().GetCount(), 0);
    calls.clear();
    manager.Update(0.016f);
    EXPECT_EQ(calls, "");
}

TEST_F(StageEventTypes, FinishedGimmickLeavesAndTheNextStillUpdates)
{
    // Two triggers at the same point, running 3 and 4.
    start({{492, {1, 3}}, {492, {1, 4}}, {485, {30}}, {485, {40}}});
    manager.RunEvent(1);
    manager.RunEvent(2);
    world.player.position = {1, 2, 3};
    calls.clear();
    manager.Update(0.016f);
    EXPECT_EQ(calls, "sound(30) effect.stop(530) sound(40) effect.stop(530)");
    EXPECT_EQ(manager.GetGimmicks().GetCount(), 0);
}

TEST_F(StageEventTypes, TriggerAddedDuringAnUpdateWaitsForTheNext)
{
    // 1 adds a trigger at point 1 that runs 1 again: each run leaves a new
    // trigger where the player stands, one per update rather than without end.
    start({{492, {1, 1}}});
    manager.RunEvent(1);
    world.player.position = {1, 2, 3};
    for (int frame = 0; frame < 3; ++frame)
    {
        calls.clear();
        manager.Update(0.016f);
        EXPECT_EQ(calls, "effect.play(530,(1,2,3),loop) effect.stop(530)") << frame;
        EXPECT_EQ(manager.GetGimmicks().GetCount(), 1);
    }
}

TEST_F(StageEventTypes, TurnableEffectIsPlacedTurnedAndRemovedById)
{
    // 1 adds id 5 at pose 1, 2 turns id 5 by 90 degrees, 3 removes id 5,
    // 4 turns id 6, which does not exist.
    start({{488, {5, 1, 1}}, {704, {5, 90}}, {488, {5, 0, 0}}, {704, {6, 90}}});
    calls.clear();
    manager.RunEvent(1);
    EXPECT_EQ(calls, "effect.play(533,(5,0,5),loop)");
    calls.clear();
    manager.RunEvent(2);
    // The right axis (1,0,0) of a pose facing +Z, turned 90 degrees about Z.
    EXPECT_EQ(calls, "effect.move(533,(0,1,0)(5,0,5))");
    calls.clear();
    manager.RunEvent(4);
    manager.RunEvent(3);
    EXPECT_EQ(calls, "effect.stop(533)");
    EXPECT_EQ(manager.GetGimmicks().Find(488, 0), nullptr);
}

// A step toward a point: matrix B stands p3 along the level direction from
// the enemy to point p2, facing that way; b = p4; 0.5, 1 and 1000.
TEST_F(StageEventTypes, EnemyStepTowardAPointSendsItsPlaceInTheBlock)
{
    world.enemies.enemy.position = {2, 5, 6};
    run(414, {1, 5, 2, 4, 7}); // point 2 is (10,0,0): direction (0.8,0,-0.6)
    const ReactionRequest& sent = world.enemies.enemy.last;
    ASSERT_EQ(sent.GetMode(), 5);
    RwMatrix b;
    std::memcpy(&b, &sent.words[16], sizeof b);
    EXPECT_EQ(v(b.pos), "(5.2,5,3.6)");
    EXPECT_EQ(v(b.at), "(0.8,0,-0.6)");
    EXPECT_EQ(v(b.up), "(0,1,0)");
    EXPECT_EQ(v(b.right), "(-0.6,0,-0.8)");
    RwReal reals[3];
    std::memcpy(reals, &sent.words[38], sizeof reals);
    EXPECT_EQ(static_cast<RwInt32>(sent.words[36]), 7);
    EXPECT_EQ(reals[0], 0.5f);
    EXPECT_EQ(reals[1], 1.0f);
    EXPECT_EQ(reals[2], 1000.0f);
    EXPECT_EQ(static_cast<RwInt32>(sent.words[41]), 1);
    EXPECT_EQ(static_cast<RwInt32>(sent.words[42]), 414);
}
}  // namespace stageeventtypes_test
