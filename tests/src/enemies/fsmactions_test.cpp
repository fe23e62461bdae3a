// The action classes of ids 1 to 42 on the small world of enemyworld.h (a
// floor and a wall at x 50), with doubles of the player, the enemy manager,
// the projectiles, the items and the stage events, on a fake clock: a table over
// the ids (what Enter, Update and Exit do), then scenarios of whole frames
// for each family: chasing, fleeing, turning, hit reactions, attacks and the
// defeat.
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/FsmActions.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/FsmRunner.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/smallenemy.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworldplugin.h"
#include "tests/src/enemies/enemyworld.h"
#include "tests/support/enginefixture.h"
#include "tests/support/modelparts.h"
#include "tests/support/worldbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace fsmactions_test {

using namespace enemyworld;

// Every id of 1 to 42 has its class; the factory makes a fresh object each
// time.
TEST(FsmActionClasses, EveryIdOfTheFirstFamiliesHasItsClass)
{
    for (RwInt32 id = 1; id <= 42; ++id)
    {
        EXPECT_TRUE(HasFsmActionClass(id)) << id;
        std::unique_ptr<FsmAction> a(CreateFsmAction(id));
        std::unique_ptr<FsmAction> b(CreateFsmAction(id));
        ASSERT_NE(a, nullptr) << id;
        EXPECT_NE(a.get(), b.get()) << id;
    }
}

// The table over the ids: each case builds the action on a live enemy's
// blocks, runs Enter and a first Update in one request, then more Updates
// (a fresh request each frame), then Exit, and checks what the Part of its
// family says at each of the three points.
struct ActionCase
{
    const char* what;
    RwInt32 id;
    RwReal param;
    void (*setUp)(ActionWorld*, Probe&);
    int updates; // Updates after the first one
    void (*entered)(Probe&);
    void (*updated)(Probe&);
    void (*exited)(Probe&);
};

void nothing(ActionWorld*, Probe&) {}

// The turn of a request about world up, whichever axis it names.
RwReal signedTurn(const MotionRequest& r)
{
    return r.turnAxis.y < 0.0f ? -r.turnAngle : r.turnAngle;
}
RwReal firstTurn = 0.0f;
void noCheck(Probe&) {}

// The enemy faces +x at the origin.
RwV3d targetAt(Probe& p, RwV3d at)
{
    p.enemy->OwnTarget().SetV3d(EnemyWord::Position, at);
    return at;
}

const ActionCase actionCases[] = {
    {"1 walks along its facing", 1, 60.0f, nothing, 0,
     [](Probe& p)
     {
         EXPECT_EQ(p.request.moveSet, 1);
         EXPECT_NEAR(p.request.move.x, 60.0f * dt, 1e-4f);
         EXPECT_EQ(p.props().Int(EnemyWord::Stationary), 0);
     },
     noCheck, noCheck},
    {"1 stuck five frames turns back by at most 3", 1, 60.0f, nothing, 5, noCheck,
     [](Probe& p)
     {
         // Five samples of NotMoving: the sixth Update turns.
         EXPECT_EQ(p.request.moveSet, 0);
         EXPECT_EQ(p.request.turnSet, 1);
         EXPECT_NEAR(std::fabs(p.request.turnAngle), 3.0f, 1e-3f);
     },
     noCheck},
    {"8 coasts and slows down", 8, 150.0f, nothing, 0,
     [](Probe& p)
     {
         const RwReal speed = 150.0f - 150.0f * dt;
         EXPECT_NEAR(p.request.move.x, speed * dt, 1e-4f);
     },
     noCheck, noCheck},
    {"8 stops after a second", 8, 150.0f, nothing, 30, noCheck,
     [](Probe& p) { EXPECT_EQ(p.request.moveSet, 0); }, noCheck},
    {"10 turns toward its target at 300 a second and moves on", 10, 90.0f,
     [](ActionWorld*, Probe& p) {
         targetAt(p, {0, 10, 100});
     },
     0,
     [](Probe& p)
     {
         EXPECT_NEAR(std::fabs(p.request.turnAngle), 300.0f * dt, 1e-3f);
         EXPECT_NEAR(p.request.move.x, 90.0f * dt, 1e-4f);
     },
     noCheck, noCheck},
    {"15 turns 2 degrees toward its route point and walks", 15, 30.0f,
     [](ActionWorld* w, Probe& p)
     {
         Manager& m = static_cast<Manager&>(*GetStageWorld()->GetSmallEnemyManager());
         m.routePoints = {{0, 10, 100}, {3, 10, 0}};
         m.route = {p.props().Int(EnemyWord::Id), 0, 2, m.routePoints.data()};
         (void)w;
     },
     0,
     [](Probe& p)
     {
         EXPECT_NEAR(std::fabs(p.request.turnAngle), 2.0f, 1e-3f);
         EXPECT_NEAR(p.request.move.x, 30.0f * dt, 1e-4f);
     },
     noCheck, noCheck},
    {"15 without a route does nothing", 15, 30.0f, nothing, 0,
     [](Probe& p)
     {
         EXPECT_EQ(p.request.moveSet, 0);
         EXPECT_EQ(p.request.turnSet, 0);
     },
     noCheck, noCheck},
    {"24 goes where the target was", 24, 90.0f,
     [](ActionWorld*, Probe& p) {
         targetAt(p, {0, 10, -100});
     },
     0,
     [](Probe& p)
     {
         firstTurn = signedTurn(p.request);
         EXPECT_NEAR(std::fabs(firstTurn), 300.0f * dt, 1e-3f);
         // The target moving on later does not change the goal.
         targetAt(p, {0, 10, 100});
     },
     [](Probe& p) { EXPECT_NEAR(signedTurn(p.request), firstTurn, 1e-3f); }, noCheck},
    {"40 hops when landed", 40, 0.0f, nothing, 0,
     [](Probe& p)
     {
         EXPECT_EQ(p.motion().landed, 0);
         EXPECT_GT(p.motion().velocity.y, 0.0f);
         EXPECT_GT(p.motion().velocity.x, 0.0f);
     },
     noCheck, [](Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::NotifyFlag), 0); }},
    {"40 only turns in the air", 40, 0.0f,
     [](ActionWorld*, Probe& p)
     {
         p.motion().landed = 0;
         p.props().SetV3d(EnemyWord::NextWaypoint, {0, 0, 50});
     },
     0,
     [](Probe& p)
     {
         EXPECT_EQ(p.motion().velocity.y, 0.0f);
         EXPECT_NEAR(std::fabs(p.request.turnAngle), 90.0f, 0.01f);
     },
     noCheck, noCheck},

    {"2 without a path flees along its facing", 2, 60.0f, nothing, 0,
     [](Probe& p)
     {
         EXPECT_EQ(p.request.moveSet, 1);
         EXPECT_NEAR(p.request.move.x, 60.0f * dt, 1e-4f);
     },
     noCheck, noCheck},
    {"6 runs its clip at three times the pace while it chases", 6, 50.0f, nothing, 0,
     [](Probe& p)
     {
         EXPECT_EQ(p.enemy->animSpeed, 3.0f);
         EXPECT_EQ(p.request.moveSet, 0) << "no path points to steer to";
     },
     noCheck, [](Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 1.0f); }},
    {"6 chases along the points it holds at three times P", 6, 50.0f,
     [](ActionWorld*, Probe& p)
     {
         p.path[1] = {100, 10, 0};
         p.path[2] = {200, 10, 0};
         p.context.pathCount = 3;
     },
     0,
     [](Probe& p)
     {
         EXPECT_NEAR(p.request.move.x, 150.0f * dt, 1e-4f);
         EXPECT_EQ(p.props().Real(EnemyWord::NextWaypoint), 100.0f);
         EXPECT_EQ(p.props().Int(EnemyWord::HasWaypointAfter), 1);
     },
     noCheck, noCheck},
    {"22 patrols with turns of 6", 22, 30.0f,
     [](ActionWorld*, Probe& p)
     {
         Manager& m = static_cast<Manager&>(*GetStageWorld()->GetSmallEnemyManager());
         m.routePoints = {{0, 10, -100}};
         m.route = {p.props().Int(EnemyWord::Id), 0, 1, m.routePoints.data()};
     },
     0,
     [](Probe& p)
     {
         EXPECT_NEAR(std::fabs(p.request.turnAngle), 6.0f, 1e-3f);
         EXPECT_EQ(p.request.move.y, 0.0f);
     },
     noCheck, noCheck},
    {"30 backs away at six times the pace", 30, 40.0f, nothing, 0,
     [](Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 6.0f); }, noCheck,
     [](Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 1.0f); }},
    {"42 ends its state near the linked enemy", 42, 30.0f,
     [](ActionWorld*, Probe& p)
     {
         Manager& m = static_cast<Manager&>(*GetStageWorld()->GetSmallEnemyManager());
         m.Add(3, 300009, {20, 10, 0});
         p.props().Int(EnemyWord::LinkedEnemyId) = 300009;
     },
     0, [](Probe& p) { EXPECT_EQ(p.timer(), 0.0f); }, noCheck, noCheck},
    {"42 keeps going while the linked enemy is 23 away", 42, 30.0f,
     [](ActionWorld*, Probe& p)
     {
         Manager& m = static_cast<Manager&>(*GetStageWorld()->GetSmallEnemyManager());
         m.Add(3, 300009, {23, 10, 0});
         p.props().Int(EnemyWord::LinkedEnemyId) = 300009;
     },
     0, [](Probe& p) { EXPECT_EQ(p.timer(), 10.0f); }, noCheck, noCheck},
    {"42 without its linked enemy ends the state", 42, 30.0f,
     [](ActionWorld*, Probe& p) { p.props().Int(EnemyWord::LinkedEnemyId) = 300009; }, 0,
     [](Probe& p) { EXPECT_EQ(p.timer(), 0.0f); }, noCheck, noCheck},
    {"41 without its linked enemy ends the state and heals nobody", 41, 0.0f, nothing, 0,
     [](Probe& p) { EXPECT_EQ(p.timer(), 0.0f); }, noCheck, noCheck},
    {"16 does nothing", 16, 0.0f, nothing, 3,
     [](Probe& p)
     {
         EXPECT_EQ(p.request.moveSet, 0);
         EXPECT_EQ(p.request.turnSet, 0);
     },
     noCheck, noCheck},
    {"34 takes the delivered matrix and stands up when it ends", 34, 0.0f,
     [](ActionWorld*, Probe& p)
     {
         RwMatrix plan{};
         plan.right = {0, 1, 0};
         plan.up = {-1, 0, 0};
         plan.at = {0, 0, 1};
         plan.pos = {5, 20, 7};
         p.props().SetJumpPlan(plan);
     },
     0,
     [](Probe& p)
     {
         const RwMatrix* m = RwFrameGetMatrix(p.enemy->GetFrame());
         EXPECT_EQ(m->pos.y, 20.0f);
         EXPECT_EQ(m->up.x, -1.0f);
     },
     noCheck,
     [](Probe& p)
     {
         const RwMatrix* m = RwFrameGetMatrix(p.enemy->GetFrame());
         EXPECT_EQ(m->up.y, 1.0f);
         EXPECT_NEAR(m->at.z, 1.0f, 1e-6f);
     }},
    {"4 is thrown up at 60 degrees along the player's attack", 4, 0.0f,
     [](ActionWorld*, Probe&)
     {
         static_cast<Stage*>(GetStageWorld())
             ->player.block.SetV3d(EnemyWord::AttackDirection, {0, 0, 2});
     },
     0,
     [](Probe& p)
     {
         EXPECT_NEAR(p.motion().velocity.y, 100.0f * std::sin(60.0f / 57.29578f), 1e-2f);
         EXPECT_NEAR(p.motion().velocity.z, 50.0f, 1e-2f);
     },
     noCheck, noCheck},
    {"13 is thrown along the attack of a code-6 attacker's facing", 13, 0.0f,
     [](ActionWorld*, Probe& p)
     {
         p.enemy->OwnTarget().Int(EnemyWord::ObjectType) = 6;
         p.enemy->OwnTarget().SetV3d(EnemyWord::Forward, {0, 0, -1});
     },
     0,
     [](Probe& p)
     {
         EXPECT_NEAR(p.motion().velocity.z, -100.0f * std::cos(30.0f / 57.29578f), 1e-2f);
         Manager& m = static_cast<Manager&>(*GetStageWorld()->GetSmallEnemyManager());
         EXPECT_EQ(m.carry.size(), 1u);
     },
     noCheck, [](Probe& p) { EXPECT_EQ(p.enemy->OwnTarget().Int(EnemyWord::ObjectType), 0); }},
    {"17 turns toward the target at P x 15 a second", 17, 4.0f,
     [](ActionWorld*, Probe& p) {
         targetAt(p, {0, 10, 100});
     },
     0, [](Probe& p) { EXPECT_NEAR(std::fabs(p.request.turnAngle), 60.0f * dt, 1e-3f); }, noCheck,
     noCheck},
    {"20 faces the player", 20, 0.0f, nothing, 0,
     [](Probe& p) { EXPECT_NEAR(std::fabs(p.request.turnAngle), 180.0f, 0.01f); }, noCheck,
     noCheck},
    {"21 turns its back on the player", 21, 0.0f, nothing, 0,
     [](Probe& p) { EXPECT_NEAR(p.request.turnAngle, 0.0f, 1e-3f); }, noCheck, noCheck},
    {"28 faces the target fully", 28, 0.0f,
     [](ActionWorld*, Probe& p) {
         targetAt(p, {0, 10, 100});
     },
     0,
     [](Probe& p)
     {
         EXPECT_NEAR(std::fabs(p.request.turnAngle), 90.0f, 0.01f);
         EXPECT_EQ(p.enemy->animSpeed, 1.0f);
     },
     noCheck, noCheck},
    {"35 ends once the turn fits in a frame", 35, 4.0f,
     [](ActionWorld*, Probe& p) {
         targetAt(p, {-100, 10, 0});
     },
     0, [](Probe& p) { EXPECT_EQ(p.timer(), 0.0f) << "already facing away"; }, noCheck, noCheck},
    {"35 keeps the state while turning", 35, 4.0f,
     [](ActionWorld*, Probe& p) {
         targetAt(p, {100, 10, 0});
     },
     0, [](Probe& p) { EXPECT_GT(p.timer(), 0.0f); }, noCheck, noCheck},
    {"37 restarts the countdown on leaving", 37, 0.0f,
     [](ActionWorld*, Probe& p)
     {
         p.props().Real(EnemyWord::Duration1) = 4.0f;
         p.props().Real(EnemyWord::Duration1Left) = 0.5f;
     },
     0, [](Probe& p) { EXPECT_EQ(p.props().Real(EnemyWord::Duration1Left), 0.5f); }, noCheck,
     [](Probe& p) { EXPECT_EQ(p.props().Real(EnemyWord::Duration1Left), 4.0f); }},
    {"39 halves the time left and doubles the pace", 39, 2.0f,
     [](ActionWorld*, Probe& p) { p.timer() = 3.0f; }, 0,
     [](Probe& p)
     {
         EXPECT_EQ(p.timer(), 1.5f);
         EXPECT_EQ(p.enemy->animSpeed, 2.0f);
     },
     noCheck, [](Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 1.0f); }},
    {"39 with P 0 keeps the time and pace", 39, 0.0f,
     [](ActionWorld*, Probe& p) { p.timer() = 3.0f; }, 0,
     [](Probe& p)
     {
         EXPECT_EQ(p.timer(), 3.0f);
         EXPECT_EQ(p.enemy->animSpeed, 1.0f);
     },
     noCheck, noCheck},

    {"3 without a new hit only launches", 3, 0.0f, nothing, 0,
     [](Probe& p)
     {
         EXPECT_GT(p.motion().velocity.y, 0.0f);
         EXPECT_GT(p.motion().velocity.x, 0.0f) << "away from the player at -300";
         EXPECT_EQ(p.request.turnSet, 0);
     },
     noCheck, noCheck},
    {"3 with a new hit costs the damage and turns to the blow", 3, 0.0f,
     [](ActionWorld*, Probe& p)
     {
         p.props().Int(EnemyWord::NewHit) = 1;
         p.props().Int(EnemyWord::HitDamage) = 7;
         p.props().Int(EnemyWord::HP) = 30;
     },
     0,
     [](Probe& p)
     {
         EXPECT_EQ(p.props().Int(EnemyWord::HP), 23);
         EXPECT_EQ(p.request.turnSet, 1);
     },
     noCheck, [](Probe& p) { EXPECT_EQ(p.enemy->OwnTarget().Int(EnemyWord::ObjectType), 0); }},
    {"5 is pushed along the player's facing", 5, 0.0f,
     [](ActionWorld*, Probe&) {
         static_cast<Stage*>(GetStageWorld())->player.block.SetV3d(EnemyWord::Forward, {0, 0, 1});
     },
     0,
     [](Probe& p)
     {
         EXPECT_NEAR(p.motion().velocity.z, 100.0f, 1e-3f);
         EXPECT_EQ(p.motion().velocity.y, 0.0f);
     },
     noCheck, noCheck},
    {"11 leaves its stack and is thrown from the player", 11, 0.0f, nothing, 0,
     [](Probe& p)
     {
         Manager& m = static_cast<Manager&>(*GetStageWorld()->GetSmallEnemyManager());
         ASSERT_EQ(m.carry.size(), 1u);
         EXPECT_EQ(m.carry[0].first, 3);
         EXPECT_GT(p.motion().velocity.x, 0.0f);
     },
     noCheck, noCheck},
    {"26 spins away along the player's attack", 26, 0.0f,
     [](ActionWorld*, Probe&)
     {
         static_cast<Stage*>(GetStageWorld())
             ->player.block.SetV3d(EnemyWord::AttackDirection, {0, 0, -3});
     },
     0,
     [](Probe& p)
     {
         EXPECT_LT(p.motion().velocity.z, 0.0f);
         EXPECT_NE(p.motion().spinSpeed, 0.0f);
     },
     noCheck, noCheck},
    {"31 spins one way and slows it fast", 31, 0.0f, nothing, 0,
     [](Probe& p)
     {
         EXPECT_EQ(p.motion().spinDecay, 1200.0f);
         EXPECT_LT(p.motion().spinSpeed, 0.0f);
     },
     noCheck,
     [](Probe& p)
     {
         EXPECT_EQ(p.motion().spinDecay, 200.0f);
         EXPECT_EQ(p.motion().spinSpeed, 0.0f);
     }},
    {"32 spins the other way", 32, 0.0f, nothing, 0,
     [](Probe& p) { EXPECT_GT(p.motion().spinSpeed, 0.0f); }, noCheck, noCheck},

    {"7 tackles with its window open near the target", 7, 0.0f,
     [](ActionWorld*, Probe& p) { p.props().Real(EnemyWord::TargetDistance) = 22.9f; }, 1,
     [](Probe& p)
     {
         EXPECT_EQ(p.props().Int(EnemyWord::AttackKind), 1);
         EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 1);
         EXPECT_EQ(p.motion().friction, 10.0f);
         EXPECT_NEAR(p.motion().velocity.x, 150.0f, 1e-3f);
         p.props().Real(EnemyWord::TargetDistance) = 23.0f;
     },
     [](Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 0); },
     [](Probe& p)
     {
         EXPECT_EQ(p.props().Int(EnemyWord::AttackKind), 0);
         EXPECT_EQ(p.motion().friction, 20.0f);
         EXPECT_EQ(p.motion().velocity.x, 0.0f);
     }},
    {"27 cancels the shot", 27, 0.0f,
     [](ActionWorld*, Probe& p) { p.props().Int(EnemyWord::AmmoHandle) = 4; }, 0,
     [](Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::AmmoHandle), 0); }, noCheck, noCheck},
    {"29 lunges at its target", 29, 0.0f,
     [](ActionWorld*, Probe& p) {
         targetAt(p, {0, 10, 40});
     },
     0,
     [](Probe& p)
     {
         EXPECT_NEAR(p.motion().velocity.z, 100.0f, 1e-3f);
         EXPECT_NEAR(std::fabs(p.request.turnAngle), 90.0f, 0.01f);
     },
     noCheck, noCheck},
};

TEST_F(ActionWorld, EachActionsEnterUpdateAndExit)
{
    for (const ActionCase& k : actionCases)
    {
        SCOPED_TRACE(k.what);
        stage.manager = Manager{};
        stage.player.block.SetV3d(EnemyWord::Forward, {1, 0, 0});
        Probe p;
        p.Build(spawn(1, oneAction(16, 0.0f), {0, 10, 0}), k.id, k.param);
        p.props().Int(EnemyWord::NotMoving) = 1;
        ASSERT_NE(p.action, nullptr);
        k.setUp(this, p);
        p.action->Enter(&p.request);
        p.action->Update(&p.request);
        k.entered(p);
        for (int i = 0; i < k.updates; ++i)
        {
            p.request.Clear();
            p.action->Update(&p.request);
        }
        k.updated(p);
        p.request.Clear();
        p.action->Exit(&p.request);
        k.exited(p);
    }
}

// Shared behaviours: the first writer of a frame's turn and move wins, a
// forced turn overrides, the stand-up keeps the heading, path waypoints
// move on within 5.
TEST_F(ActionWorld, SharedRequestsAndWaypoints)
{
    SmallEnemyObject& e = spawn(1, oneAction(16, 0.0f));
    MotionRequest request;
    ActionRequestTurn(&request, e.GetFrame(), 360.0f, {0, 0, 1});
    ActionRequestTurn(&request, e.GetFrame(), 360.0f, {0, 0, -1});
    const RwReal first = signedTurn(request);
    EXPECT_NEAR(std::fabs(first), 90.0f, 0.01f) << "the first turn stays";
    ActionForceTurn(&request, e.GetFrame(), 360.0f, {0, 0, -1});
    EXPECT_NEAR(signedTurn(request), -first, 0.01f) << "a forced turn overrides";
    ActionRequestMove(&request, {1, 0, 0});
    ActionRequestMove(&request, {2, 0, 0});
    EXPECT_EQ(request.move.x, 1.0f);

    // An enemy lying on its side, facing up and along +z: it stands facing
    // the ground part of its at vector.
    RwMatrix* m = RwFrameGetMatrix(e.GetFrame());
    m->right = {0, 1, 0};
    m->up = {-0.6f, 0, 0.8f};
    m->at = {0.6f, 0.0f, 0.8f};
    ActionStandUpright(e.GetFrame());
    EXPECT_NEAR(m->at.x, 0.6f, 1e-5f);
    EXPECT_NEAR(m->at.z, 0.8f, 1e-5f);
    EXPECT_EQ(m->up.y, 1.0f);
    EXPECT_NEAR(m->right.x, 0.8f, 1e-5f);
    EXPECT_NEAR(m->right.z, -0.6f, 1e-5f);
    // Facing straight up it keeps the heading its right vector gives, not
    // a zero basis.
    m->right = {0, 0, -1};
    m->up = {1, 0, 0};
    m->at = {0, 1, 0};
    ActionStandUpright(e.GetFrame());
    EXPECT_NEAR(m->at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(m->right.z, -1.0f, 1e-5f);

    // The stage's path finder gives no points: the path buffer keeps what
    // it holds and the index still starts from 1.
    RwV3d path[SmallEnemyObject::PathPointCount] = {{0, 0, 0}, {3, 10, 0}, {40, 10, 0}};
    EnemyActionContext c;
    c.pathPoints = path;
    c.pathCount = 3;
    c.pathIndex = 1;
    c.props = &e.Props();
    c.frame = e.GetFrame();
    c.enemy = &e;
    c.pathIndex = 2;
    ActionPlanPath(&c, {500, 0, 0});
    EXPECT_EQ(c.pathCount, 3);
    EXPECT_EQ(c.pathIndex, 1) << "planning starts the held path again";
    EXPECT_EQ(e.Props().Real(EnemyWord::NextWaypoint), 3.0f);
    EXPECT_EQ(e.Props().Real(EnemyWord::WaypointAfter), 40.0f);
    EXPECT_EQ(e.Props().Int(EnemyWord::HasWaypointAfter), 1);
    m->pos = {0, 10, 0};
    ActionAdvanceWaypoint(&c);
    EXPECT_EQ(c.pathIndex, 2) << "point 1 lies 3 away";
    ActionAdvanceWaypoint(&c);
    EXPECT_EQ(c.pathIndex, 2) << "point 2 lies 40 away";
    m->pos = {36, 10, 0};
    ActionAdvanceWaypoint(&c);
    EXPECT_EQ(c.pathIndex, 3);
    ActionAdvanceWaypoint(&c);
    EXPECT_EQ(c.pathIndex, 3) << "past the last point nothing is read";
}

// The reaction to a blow during an attack: only a new hit counts; it
// turns the enemy to the player, shoves it away, costs the damage and, by
// the variant, restarts the state and takes the hit.
TEST_F(ActionWorld, AHitDuringAnAttackShovesAndCosts)
{
    SmallEnemyObject& e = spawn(1, oneAction(16, 0.0f, 2.0f), {0, 10, 0});
    stage.player.MoveTo({0, where(e).y, -40});
    EnemyActionContext c;
    c.props = &e.Props();
    c.frame = e.GetFrame();
    c.enemy = &e;
    e.Props().SetV3d(EnemyWord::Position, where(e));
    e.Props().Int(EnemyWord::HP) = 30;
    e.Props().Int(EnemyWord::HitDamage) = 4;
    e.Runner().StateTimer() = 0.5f;
    HitResponseVariant variant;
    variant.speed = 60.0f;
    variant.restartState = true;
    variant.clearNewHit = true;
    MotionRequest request;
    ActionHitResponse(&c, &request, variant, nullptr);
    EXPECT_EQ(e.Props().Int(EnemyWord::HP), 30) << "no new hit";
    EXPECT_EQ(request.turnSet, 0);

    e.Props().Int(EnemyWord::NewHit) = 1;
    ActionHitResponse(&c, &request, variant, nullptr);
    EXPECT_EQ(e.Props().Int(EnemyWord::HP), 26);
    EXPECT_EQ(e.Props().Int(EnemyWord::NewHit), 0);
    EXPECT_EQ(request.turnSet, 1);
    EXPECT_NEAR(std::fabs(request.turnAngle), 90.0f, 0.01f);
    EXPECT_NEAR(e.Motion().velocity.z, 60.0f, 1e-3f) << "away from the player";
    EXPECT_EQ(e.Runner().StateTimer(), 2.0f) << "the state starts its time again";
    EXPECT_EQ(companions.flashes, 1);

    variant = HitResponseVariant{};
    variant.launch = true;
    variant.speed = 100.0f;
    variant.elevation = 30.0f;
    e.Props().Int(EnemyWord::NewHit) = 1;
    ActionHitResponse(&c, &request, variant, nullptr);
    EXPECT_EQ(e.Props().Int(EnemyWord::HP), 22);
    EXPECT_EQ(e.Props().Int(EnemyWord::NewHit), 1) << "left to the enemy's update";
    EXPECT_NEAR(e.Motion().velocity.y, 50.0f, 1e-2f);
}

// The conditions that probe the world: the line of sight (through the wall
// at x 50 or not), the wall ahead within 30 and the ground below.
TEST_F(ActionWorld, ConditionsThatProbeTheWorld)
{
    SmallEnemyObject& e = spawn(1, oneAction(16, 0.0f), {20, 10, 0});
    SmallEnemyObject& blocker = spawn(1, oneAction(16, 0.0f), {60, 10, 100});
    frame(e);
    frame(blocker);
    const RwV3d at = where(e);
    struct Case
    {
        const char* what;
        RwInt32 type, param;
        RwV3d position, forward, target;
        RwUInt8 fired;
    } cases[] = {
        {"sight through the wall", 2, 1, at, {1, 0, 0}, {100, at.y, 0}, 0},
        {"sight in the open", 2, 1, at, {1, 0, 0}, {-100, at.y, 0}, 1},
        {"sight, mesh bodies only", 2, 2, at, {1, 0, 0}, {100, at.y, 0}, 1},
        // "Wall" means what the lists of mask 804 hold (partners, objects and
        // enemies), not the world: the other enemy standing at x 60.
        {"enemy within 30 ahead", 17, 0, {40, at.y, 100}, {1, 0, 0}, {0, 0, 0}, 1},
        {"enemy beyond 30", 17, 0, {0, at.y, 100}, {1, 0, 0}, {0, 0, 0}, 0},
        {"enemy behind", 17, 0, {40, at.y, 100}, {-1, 0, 0}, {0, 0, 0}, 0},
        {"the world's wall is no wall here", 17, 0, {30, at.y, 0}, {1, 0, 0}, {0, 0, 0}, 0},
        {"ground below", 22, 0, {0, 10.5f, 0}, {1, 0, 0}, {0, 0, 0}, 1},
        {"high above the ground", 22, 0, {0, 40, 0}, {1, 0, 0}, {0, 0, 0}, 0},
    };
    for (const Case& k : cases)
    {
        RwReal timer = 1.0f;
        const RwReal step = dt;
        EnemyProperties change, target;
        EnemyProperties& props = e.Props();
        props.SetV3d(EnemyWord::Position, k.position);
        props.SetV3d(EnemyWord::Forward, k.forward);
        target.SetV3d(EnemyWord::Position, k.target);
        FsmContext context{&e, &timer, &props, &change, &target, &step};
        auto* transition = new FsmTransition;
        transition->Reset();
        transition->AddTarget(102, 100);
        std::unique_ptr<FsmCondition> condition(CreateFsmCondition(k.type));
        ASSERT_NE(condition, nullptr);
        condition->Init(transition, k.type, k.param, 0);
        RwUInt8 fired = 9;
        condition->Evaluate(&context, &fired);
        EXPECT_EQ(fired, k.fired) << k.what;
        if (k.type == 17 && k.fired == 1)
        {
            EXPECT_EQ(props.Real(EnemyWord::ProbePoint), k.position.x + 30.0f) << k.what;
            EXPECT_EQ(props.Real(EnemyWord::ProbePoint + 1), k.position.y + 10.0f) << k.what;
        }
    }
}

// Route following: the index advances within 5 of a point and wraps; a
// one-point route stays at 0.
TEST(ActionRoutes, TheIndexAdvancesAndWraps)
{
    RwV3d points[2] = {{0, 0, 0}, {100, 0, 0}};
    EnemyRoute route{1, 0, 2, points};
    ActionAdvanceRoute(&route, {4.9f, 0, 0});
    EXPECT_EQ(route.index, 1);
    ActionAdvanceRoute(&route, {90, 0, 0});
    EXPECT_EQ(route.index, 1);
    ActionAdvanceRoute(&route, {97, 0, 0});
    EXPECT_EQ(route.index, 0);
    EnemyRoute one{1, 0, 1, points};
    ActionAdvanceRoute(&one, {0, 0, 0});
    EXPECT_EQ(one.index, 0);
    // A stored index outside the route starts again from its first point.
    EnemyRoute stale{1, 7, 2, points};
    EXPECT_EQ(ActionRoutePoint(&stale, {0, 0, 0}), &points[0]);
    EXPECT_EQ(ActionRoutePoint(nullptr, {0, 0, 0}), nullptr);
}

// Chasing: an enemy in action 10 runs down a player walking away from it
// and reaches it, turning at most 300 degrees a second.
TEST_F(ActionWorld, AChaserReachesAMovingTarget)
{
    SmallEnemyObject& e = spawn(1, oneAction(10, 120.0f), {-100, 10, 0});
    stage.player.MoveTo({-100, 0, -150});
    RwReal lastYaw = yawOf(facing(e));
    bool reached = false;
    for (int i = 0; i < 300 && !reached; ++i)
    {
        RwV3d p = stage.player.position;
        p.x += 40.0f * dt; // the player walks along +x at 40 a second
        stage.player.MoveTo(p);
        frame(e);
        const RwReal yaw = yawOf(facing(e));
        RwReal turn = std::fabs(yaw - lastYaw);
        if (turn > 180.0f) turn = 360.0f - turn;
        EXPECT_LE(turn, 300.0f * dt + 1e-2f);
        lastYaw = yaw;
        reached = groundDistance(where(e), stage.player.position) < 10.0f;
    }
    EXPECT_TRUE(reached);
}

// Fleeing: an enemy that turns its back on the player (21) and then walks
// on (1) gains distance from a player that follows more slowly.
TEST_F(ActionWorld, AFleeingEnemyKeepsItsDistance)
{
    const std::string fsm = "S\n1.0 min 0.05 max 0.05 0.0 0.0 101 101 6 21\nT\n"
                            "0 timer 0 next 102 0\n"
                            "S\n1.0 min 50.0 max 50.0 60.0 0.0 102 102 6 1\n";
    SmallEnemyObject& e = spawn(1, fsm, {0, 10, 0});
    stage.player.MoveTo({20, 0, 0});
    frames(e, 3);
    const RwReal start = groundDistance(where(e), stage.player.position);
    for (int i = 0; i < 60; ++i)
    {
        RwV3d p = stage.player.position;
        p.x -= 30.0f * dt;
        stage.player.MoveTo(p);
        frame(e);
    }
    EXPECT_EQ(e.Runner().GetState(), 102);
    EXPECT_LT(where(e).x, -40.0f) << "walked away from the player at +x";
    EXPECT_GT(groundDistance(where(e), stage.player.position), start + 20.0f);
}

// Facing: action 17 turns toward the target at P x 15 degrees a second,
// not faster, and stops when it faces it.
TEST_F(ActionWorld, AFacingActionTurnsAtItsRate)
{
    SmallEnemyObject& e = spawn(1, oneAction(17, 6.0f), {0, 10, 0});
    stage.player.MoveTo({0, 0, 200}); // 90 degrees to the left of +x
    frame(e);
    EXPECT_NEAR(yawOf(facing(e)), 90.0f * dt, 0.05f);
    frames(e, 9);
    EXPECT_NEAR(yawOf(facing(e)), 900.0f * dt, 0.2f) << "90 degrees a second for 10 frames";
    frames(e, 30);
    EXPECT_NEAR(yawOf(facing(e)), 90.0f, 0.2f);
}

// Hit reactions: 25 slides the enemy about 45 away from the player over
// 0.15 s and then pushes it once; a new hit costs its damage.
TEST_F(ActionWorld, SlidBackFromThePlayerThenPushed)
{
    SmallEnemyObject& e = spawn(1, oneAction(25, 0.0f), {0, 10, 0});
    stage.player.MoveTo({-30, where(e).y, 0});
    const RwV3d start = where(e);
    frames(e, 4); // 0.133 s: still sliding at 300 a second
    EXPECT_NEAR(where(e).x - start.x, 300.0f * 4 * dt, 0.5f);
    EXPECT_EQ(e.Motion().velocity.x, 0.0f);
    frame(e); // the timer passes 0: the push
    EXPECT_NEAR(where(e).x - start.x, 45.0f, 6.0f);
    EXPECT_GT(e.Motion().velocity.x, 0.0f);
    const RwReal pushed = e.Motion().velocity.x;
    frames(e, 2);
    EXPECT_LE(e.Motion().velocity.x, pushed) << "pushed once, then slowing";

    // Carried, the push is weak.
    companions.carried = 1;
    SmallEnemyObject& f = spawn(1, oneAction(25, 0.0f), {0, 10, 100});
    frames(f, 5);
    const RwV3d v = f.Motion().velocity;
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 10.0f, 1.5f);
}

// Action 12 thrown into the wall at a right angle comes back along its
// own path at 80 a second.
TEST_F(ActionWorld, ThrownIntoAWallBouncesBack)
{
    // A blow whose attacker code 5 stands at -x: the enemy flies toward the
    // wall at x 50.
    const std::string fsm = oneAction(12, 0.0f);
    SmallEnemyObject& e = spawn(1, fsm, {38, 10, 0});
    e.OwnTarget().Int(EnemyWord::ObjectType) = 5;
    e.OwnTarget().SetV3d(EnemyWord::Position, {0, 10, 0});
    // The first frame's step replaces the attacker code with the player's
    // record; enter by hand on the code.
    MotionRequest request;
    EnemyActionContext c;
    c.props = &e.Props();
    c.ownTarget = &e.OwnTarget();
    c.frame = e.GetFrame();
    c.enemy = &e;
    e.UpdateFrameTime(dt);
    e.Props().SetV3d(EnemyWord::Position, {38, 20, 0});
    std::unique_ptr<FsmAction> a(CreateFsmAction(12));
    a->Init(101, 0.0f, &c);
    a->Enter(&request);
    EXPECT_LT(e.Motion().velocity.x, 0.0f) << "the wall 12 ahead turns the throw back";
    const RwReal horizontal = std::sqrt(e.Motion().velocity.x * e.Motion().velocity.x +
                                        e.Motion().velocity.z * e.Motion().velocity.z);
    a->Update(&request);
    const RwReal later = std::sqrt(e.Motion().velocity.x * e.Motion().velocity.x +
                                   e.Motion().velocity.z * e.Motion().velocity.z);
    EXPECT_NEAR(later / horizontal, 0.8f, 1e-3f) << "thrown again at 80 against 100";
    EXPECT_NEAR(e.Motion().velocity.z, 0.0f, 1e-3f);
    a->Exit(&request);
    EXPECT_EQ(e.OwnTarget().Int(EnemyWord::ObjectType), 0);
}

// Attacks: the volley's three shots leave at 1.183, 1.6 and 2.016 s along
// the aim taken on entry; a shorter state fires nothing.
TEST_F(ActionWorld, TheVolleyFiresItsThreeShotsOnTime)
{
    stage.player.MoveTo({0, 0, 100});
    SmallEnemyObject& e = spawn(1, oneAction(33, 0.0f, 3.0f), {0, 10, 0});
    frames(e, 80);
    ASSERT_EQ(ammo.shots.size(), 3u);
    const RwInt32 types[3] = {603, 605, 604};
    const RwReal times[3] = {1.183f, 1.6f, 2.016f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ammo.shots[i].type, types[i]);
        EXPECT_NEAR(ammo.shots[i].time, times[i], dt + 1e-3f);
        EXPECT_NEAR(ammo.shots[i].direction.z, 1.0f, 1e-4f);
        EXPECT_NEAR(ammo.shots[i].from.z, 13.0f, 0.5f);
        EXPECT_NEAR(ammo.shots[i].from.y, where(e).y + 12.0f, 0.5f);
        EXPECT_EQ(ammo.shots[i].owner, reinterpret_cast<std::intptr_t>(&e));
    }
    ammo.shots.clear();
    SmallEnemyObject& f = spawn(1, oneAction(33, 0.0f, 1.1f), {0, 10, 50});
    frames(f, 80);
    EXPECT_TRUE(ammo.shots.empty());
}

// Taking the hand projectile's model into the hand (60) gives the enemy a
// new attachment each time: one copy of the model, in the "Hand" frame, held
// 0.6 s after the action's entry. The one it held before is let go.
TEST_F(ActionWorld, EachItemTakenIntoTheHandIsOneCopyHeldAfterItsDelay)
{
    struct Cloning : Ammo
    {
        std::vector<RwInt32> cloned;
        RwClump* CloneModel(RwInt32 type) override
        {
            cloned.push_back(type);
            RwClump* clump = RwClumpCreate();
            RwClumpSetFrame(clump, RwFrameCreate());
            return clump;
        }
    } cloning;
    cloning.clock = &clock;
    SetAmmoManager(&cloning);
    SmallEnemyObject& e = spawn(21, "S\n1.0 min 1.0 max 1.0 0.0 0.0 101 101 6 60\n"
                                    "T\n0 timer 0 next 102 0\n"
                                    "S\n1.0 min 50.0 max 50.0 0.0 0.0 102 102 6 60\n");
    RwFrame* hand = RwFrameCreate();
    modelparts::nameFrame(hand, "Hand");
    const RwV3d up{0, 5, 0};
    RwFrameTranslate(hand, &up, rwCOMBINEREPLACE);
    RwFrameAddChild(e.GetFrame(), hand);
    const auto held = [&]
    { return dynamic_cast<MOExtraProcHandItem*>(static_cast<MOExtraProc*>(e.extraProc)); };
    frame(e);
    MOExtraProcHandItem* first = held();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cloning.cloned, std::vector<RwInt32>{615});
    EXPECT_EQ(first->hand, hand);
    EXPECT_EQ(first->owner, &e);
    frames(e, 16);
    EXPECT_EQ(first->phase, 0) << "held only after 0.6 s";
    frames(e, 3);
    EXPECT_EQ(first->phase, 1);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(first->item))->pos.y,
                    RwFrameGetWorldMatrix(hand)->pos.y);
    frames(e, 12);
    ASSERT_EQ(e.Runner().GetState(), 102);
    ASSERT_NE(held(), nullptr);
    EXPECT_EQ(held()->phase, 0) << "the new item waits its delay again";
    EXPECT_EQ(cloning.cloned.size(), 2u) << "one copy for each item taken";
    SetAmmoManager(&ammo);
}

// The mortar fires one shot about a second after entry and keeps its
// handle; the aimed shot stays silent behind a wall, and flies at a target
// standing in the open (whose own shape holds the line's end).
TEST_F(ActionWorld, MortarOnceAndTheAimedShotNeedsAClearLine)
{
    SmallEnemyObject& e = spawn(1, oneAction(14, 0.0f), {0, 10, 0});
    frames(e, 29);
    EXPECT_TRUE(ammo.shots.empty());
    frames(e, 4);
    ASSERT_EQ(ammo.shots.size(), 1u);
    EXPECT_EQ(ammo.shots[0].type, 601);
    EXPECT_EQ(e.Props().Int(EnemyWord::AmmoHandle), 1);
    frames(e, 100);
    EXPECT_EQ(ammo.shots.size(), 1u);

    ammo.shots.clear();
    SmallEnemyObject& f = spawn(1, oneAction(36, 0.0f), {0, 10, -60});
    stage.player.MoveTo({100, where(f).y, -60}); // beyond the wall at x 50
    frames(f, 2);
    EXPECT_TRUE(ammo.shots.empty());
    SmallEnemyObject& g = spawn(1, oneAction(36, 0.0f), {0, 10, 60});
    stage.player.MoveTo({-100, where(g).y, 60});
    registry.Register(&stage.player, 101);
    frames(g, 1);
    registry.Unregister(&stage.player);
    ASSERT_EQ(ammo.shots.size(), 1u);
    EXPECT_EQ(ammo.shots[0].type, 608);
    EXPECT_NEAR(ammo.shots[0].from.x, 15.0f, 1e-3f) << "15 along its facing";
}

// The gun fires three times with recoil; the hit window opens at a shot
// only while the target is within 22.
TEST_F(ActionWorld, TheGunOpensItsHitWindowOnlyWhenItFiresNearby)
{
    // The recoil pushes the gunner back into the wall at x 50, so that the
    // player stays within reach at every shot.
    SmallEnemyObject& e = spawn(1, oneAction(38, 0.0f), {38, 10, 0});
    stage.player.MoveTo({20, where(e).y, 0});
    int windows = 0;
    for (int i = 0; i < 110; ++i)
    {
        frame(e);
        if (e.Props().Int(EnemyWord::Attacking) == 1) ++windows;
    }
    ASSERT_EQ(ammo.shots.size(), 3u);
    EXPECT_NEAR(ammo.shots[0].time, 1.316f, dt + 1e-3f);
    EXPECT_NEAR(ammo.shots[2].time, 3.183f, dt + 1e-3f);
    EXPECT_EQ(ammo.shots[0].type, 609);
    EXPECT_EQ(windows, 3) << "open in the frame of each shot only";
}

// The call rouses kinds 10 and 11, one of each list every 10 frames, at
// most 50 of a kind.
TEST_F(ActionWorld, TheCallRousesKindsTenAndElevenInTurn)
{
    for (int i = 0; i < 55; ++i)
        stage.manager.Add(10, 1000000 + i);
    stage.manager.Add(11, 1100000);
    stage.manager.Add(3, 300000);
    SmallEnemyObject& e = spawn(1, oneAction(9, 0.0f), {0, 10, 0});
    frames(e, 5);
    EXPECT_EQ(stage.manager.others[55]->received.size(), 1u) << "list B starts at tick 5";
    EXPECT_TRUE(stage.manager.others[0]->received.empty());
    frames(e, 5);
    ASSERT_EQ(stage.manager.others[0]->received.size(), 1u);
    EXPECT_EQ(stage.manager.others[0]->received[0], std::make_pair(102, 10));
    EXPECT_EQ(stage.manager.others[55]->received[0], std::make_pair(102, 11));
    frames(e, 600);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(stage.manager.others[i]->received.size(), 1u) << i;
    for (int i = 50; i < 55; ++i)
        EXPECT_TRUE(stage.manager.others[i]->received.empty()) << i;
    EXPECT_TRUE(stage.manager.others[56]->received.empty());
}

// Healing: the linked enemy gains 10 up to its maximum when the state ends
// near it; from farther than 35 nothing.
TEST_F(ActionWorld, TheHealerMendsItsLinkedEnemy)
{
    struct Case
    {
        RwInt32 hp;
        RwReal distance;
        RwInt32 healed;
    } cases[] = {{25, 20.0f, 30}, {12, 20.0f, 22}, {12, 36.0f, 12}};
    for (const Case& k : cases)
    {
        stage.manager = Manager{};
        OtherEnemy& linked = stage.manager.Add(3, 300007, {k.distance, 10, 200});
        linked.props.Int(EnemyWord::MaxHP) = 30;
        linked.props.Int(EnemyWord::HP) = k.hp;
        SmallEnemyObject& e = spawn(1, oneAction(41, 0.0f, 0.5f), {0, 10, 200});
        e.Props().Int(EnemyWord::LinkedEnemyId) = 300007;
        frames(e, 20);
        EXPECT_EQ(e.Runner().GetState(), 102);
        EXPECT_EQ(linked.props.Int(EnemyWord::HP), k.healed) << k.hp << " at " << k.distance;
    }
}

// The defeat: effect and stars, the drop, then on leaving the state the
// stage's count, the enemy's event and its deactivation.
TEST_F(ActionWorld, TheDefeatCountsForTheStageAndTakesTheEnemyOut)
{
    struct Case
    {
        RwInt32 kind;
        RwInt32 stars; // -1: one to three
    } cases[] = {{7, 6}, {20, 0}, {1, -1}};
    for (const Case& k : cases)
    {
        stage.defeats.clear();
        events.run.clear();
        items.spawned.clear();
        const std::string first = std::to_string(k.kind * 100 + 1);
        const std::string next = std::to_string(k.kind * 100 + 2);
        const std::string fsm = "S\n1.0 min 50.0 max 50.0 0.0 0.0 " + first + " " + first +
                                " 6 23\nT\n0 timer 0 next " + next +
                                " 0\nS\n1.0 min 50.0 max 50.0 0.0 0.0 " + next + " " + next +
                                " 6 16\n";
        SmallEnemyObject& e = spawn(k.kind, fsm, {0, 10, 0});
        e.Props().Int(EnemyWord::Command) = 305;
        e.SetSpawnValue(12);
        frame(e);
        const long stars = std::count(items.spawned.begin(), items.spawned.end(), 313);
        if (k.stars >= 0)
            EXPECT_EQ(stars, k.stars) << k.kind;
        else
        {
            EXPECT_GE(stars, 1);
            EXPECT_LE(stars, 3);
        }
        EXPECT_EQ(std::count(items.spawned.begin(), items.spawned.end(), 305), 1) << k.kind;
        EXPECT_TRUE(stage.defeats.empty()) << "counted when the state is left";
        frames(e, 6);
        EXPECT_EQ(stage.defeats, std::vector<RwInt32>{k.kind});
        EXPECT_EQ(events.run, std::vector<RwInt32>{12});
        EXPECT_EQ(e.Props().Int(EnemyWord::Defeated), 1);
        EXPECT_EQ(e.Props().Int(EnemyWord::HP), 0);
        EXPECT_EQ(e.IsActive(), 0);
    }
}
}  // namespace fsmactions_test
