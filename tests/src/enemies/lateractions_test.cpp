// The action classes of ids 43 to 123 on the small world of enemyworld.h:
// every id of 1 to 123 makes its class from a ".fsm" record; a table over
// the ids of what Enter, Update and Exit do; then whole frames on the fake
// clock for each family: a melee blow lands in range only, a shot leaves
// toward the target, fleeing gains distance, a route is followed point by
// point, a jump lands, a knock-back moves away from the hitter, a defeat
// takes the enemy out; and a machine that uses every id runs for a minute.
#include "src/common/enemyservices.h"
#include "src/common/gameglobals.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/EnemyGroupManager.h"
#include "src/enemies/FsmActions.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/smallenemy.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "src/framework/framework.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "tests/src/enemies/enemyworld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace lateractions_test {

using namespace enemyworld;

namespace
{

// A state of kind 1 whose action is the id.
std::string oneState(RwInt32 state, RwInt32 action, RwReal param)
{
    // Used twice in the record, and the same number comes back from GetStateId, which is how the
    // tests find the state again.
    const std::string id = std::to_string(state);
    // The minimum and maximum are both 5.0, so the state's length is fixed. The action number is
    // the last word of the record, after the 6.
    return "S\n1.0 min 5.0 max 5.0 " + std::to_string(param) + " 0.0 " + id + " " + id + " 6 " +
           std::to_string(action) + "\n";
}

} // namespace

// Every id of 1 to 123 gives its state an action object of its own from the
// record, with the state's id and parameter; ids outside give none.
TEST(FsmActionClasses, EveryIdMakesItsClassFromAnFsmRecord)
{
    // The two blocks are all the context is given here. Its other members keep their defaults,
    // which is what makes the updates further down a test of running on the blocks alone.
    EnemyProperties props;
    EnemyProperties target;
    EnemyActionContext context;
    context.props = &props;
    context.ownTarget = &target;
    // The loop starts at 0 and stops at maxId + 1, so one id beyond each end of the range is tried
    // along with the valid ones.
    for (RwInt32 id = 0; id <= FsmAction::maxId + 1; ++id)
    {
        EnemyFsm fsm;
        std::string error;
        // Two states share one action id but have different parameters, 2.5 and 4.0, so an object
        // reused for both of them would be noticed.
        ASSERT_TRUE(ReadFsmText(oneState(101, id, 2.5f) + oneState(102, id, 4.0f), fsm, &error))
            << id << ": " << error;
        FsmActionList list;
        // Building succeeds for an unknown id too: the return value is 1 either way, and only the
        // count of the list tells that no action was made.
        ASSERT_EQ(BuildActionList(&list, &fsm, &context), 1) << id;
        if (id < 1 || id > FsmAction::maxId)
        {
            EXPECT_EQ(list.GetCount(), 0) << id;
            continue;
        }
        ASSERT_EQ(list.GetCount(), 2) << id;
        // An action keeps its own state id and parameter, so two states that name the same id must
        // not share an object.
        EXPECT_NE(list.GetItem(0), list.GetItem(1)) << "two states, two objects: " << id;
        EXPECT_EQ(list.GetItem(0)->GetStateId(), 101) << id;
        EXPECT_EQ(list.GetItem(1)->GetStateId(), 102) << id;
        EXPECT_FLOAT_EQ(list.GetItem(0)->GetParam(), 2.5f) << id;
        EXPECT_EQ(list.GetItem(0)->GetContext(), &context) << id;
        // Without an enemy, a frame or a stage behind the context every
        // action runs on the blocks alone.
        MotionRequest request;
        // The list is driven with state 101, then with 102, then told to leave the current one, so
        // objects of both states are used before Release.
        list.Update(101, &request);
        list.Update(102, &request);
        list.ExitCurrent(0, &request);
        list.Release();
    }
}

// Adds nothing to ActionWorld but a suite name of its own. The tests reach the stage, the doubles
// and the spawn and frame helpers through the base.
class LaterActions : public ActionWorld
{
};

namespace
{

// Hands the table's functions the fixture's doubles. The rows are plain function pointers, which
// cannot capture the fixture, so what they need comes in as an argument. The pointers own nothing
// and stay valid only as long as the running test.
struct Checks
{
    Stage* stage;
    Items* items;
    Ammo* ammo;
};

// One row of the table. The order of calls is fixed: setUp, then Enter and one Update, then
// entered; after that the further updates, then updated; last Exit, then exited. Since the four
// members are function pointers, a lambda in a row must have an empty capture list.
struct ActionCase
{
    const char* what;
    RwInt32 id;
    RwReal param;
    // Also picks the state number of the spawned machine, kind * 100 + 1: kind 25 gets state 2501.
    RwInt32 kind;
    void (*setUp)(Checks&, Probe&);
    // The first Update has already run before entered is called, so a row with 14 has had fifteen
    // by the time updated looks at the enemy.
    int updates; // Updates after the first one
    void (*entered)(Checks&, Probe&);
    void (*updated)(Checks&, Probe&);
    void (*exited)(Checks&, Probe&);
};

// Fills a slot of a row that has nothing to prepare or check. The test calls the four pointers
// without testing them, so a null there would crash.
void none(Checks&, Probe&) {}

RwReal length(const RwV3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The elevation of a launch in degrees and its horizontal speed.
RwReal elevationOf(const RwV3d& v)
{
    // Only the angle is returned: the upward part against the length of the ground part. A level
    // launch gives 0, one straight up gives 90. The factor turns radians into degrees.
    return std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z)) * 57.29578f;
}

// Gives the stage's manager a route that belongs to the probe's enemy and starts at its first
// point.
void route(Checks& w, Probe& p, std::vector<RwV3d> points)
{
    // The points move into the manager first, because the route keeps only a pointer to them. The
    // count and the pointer below must therefore come from the manager's vector: the parameter has
    // been emptied by the move, and resizing the vector later would leave the pointer dangling.
    w.stage->manager.routePoints = std::move(points);
    w.stage->manager.route.enemyId = p.enemy->GetId();
    w.stage->manager.route.index = 0;
    w.stage->manager.route.count = static_cast<RwInt32>(w.stage->manager.routePoints.size());
    w.stage->manager.route.points = w.stage->manager.routePoints.data();
}

// Writes a blow straight into the enemy's block, as if a hit had just been reported. HP is set to
// 50 as well, so a row can name the result outright: damage 4 leaves 46.
void blow(Probe& p, RwInt32 kind, RwInt32 damage)
{
    p.props().Int(EnemyWord::NewHit) = 1;
    p.props().Int(EnemyWord::HitKind) = kind;
    p.props().Int(EnemyWord::HitDamage) = damage;
    p.props().Int(EnemyWord::HP) = 50;
}

// Moves the point in the enemy's own target block. The stage's player stays where it is, so rows
// about direction from the player are not affected.
void target(Probe& p, RwV3d at)
{
    p.enemy->OwnTarget().SetV3d(EnemyWord::Position, at);
}

// The enemy stands at (0, 10, 0) facing +x, its state timer at 10; the
// player at (-300, 0, 0); the frame time 1/30.
const ActionCase actionCases[] = {
    {"43 leaps for as many frames as 1.6 x the distance takes: 16 at 10 a frame", 43, 160.0f, 1,
     [](Checks&, Probe& p)
     {
         // A sixteenth of a second has an exact binary value, so 160 x 0.0625 is exactly 10 a
         // frame and the count is not blurred by rounding: 1.6 x 100 = 160 to cover, 160 / 10 = 16
         // frames.
         p.enemy->UpdateFrameTime(0.0625f);
         p.props().Real(EnemyWord::TargetDistance) = 100.0f;
     },
     14,
     [](Checks& w, Probe& p)
     {
         EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 1);
         EXPECT_GT(p.motion().velocity.y, 0.0f);
         EXPECT_NEAR(p.request.move.x, 10.0f, 1e-4f);
         EXPECT_EQ(w.stage->manager.carry.back().first, 7) << "shoves its neighbours";
     },
     [](Checks&, Probe& p) { EXPECT_GT(p.timer(), 0.0f) << "15 frames are not enough"; },
     [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 0); }},
    {"43 ends on its sixteenth frame", 43, 160.0f, 1,
     [](Checks&, Probe& p)
     {
         // The same leap as in the row above with one more update: 15 after the first make 16, the
         // frame on which the timer must read 0.
         p.enemy->UpdateFrameTime(0.0625f);
         p.props().Real(EnemyWord::TargetDistance) = 100.0f;
     },
     15, none, [](Checks&, Probe& p) { EXPECT_EQ(p.timer(), 0.0f); }, none},
    {"43 with a zero step ends at once", 43, 0.0f, 1,
     [](Checks&, Probe& p) { p.props().Real(EnemyWord::TargetDistance) = 100.0f; }, 0,
     [](Checks&, Probe& p) { EXPECT_EQ(p.timer(), 0.0f); }, none, none},
    {"44 ends when stuck and spins away on exit", 44, 100.0f, 1,
     [](Checks&, Probe& p) {
         // The target lies straight along +x and level with the enemy, so the whole step of 100 x
         // dt shows up in move.x.
         target(p, {100, 10, 0});
     },
     0,
     [](Checks&, Probe& p)
     {
         // Enter clears Stationary; the move pass would set it again.
         EXPECT_NEAR(p.request.move.x, 100.0f * dt, 1e-4f);
     },
     [](Checks&, Probe& p)
     {
         // The flag is set here and not in setUp because Enter would clear it. One more Update is
         // then run by hand, on a cleared request, so that moveSet tells about this update alone.
         p.props().Int(EnemyWord::Stationary) = 1;
         p.request.Clear();
         p.action->Update(&p.request);
         EXPECT_EQ(p.timer(), 0.0f);
         EXPECT_EQ(p.request.moveSet, 0);
     },
     [](Checks&, Probe& p)
     {
         // The push and the spin come from Exit, since the stuck update has just been shown to
         // request no move.
         EXPECT_NEAR(p.motion().velocity.x, 50.0f, 1e-3f);
         EXPECT_NEAR(p.motion().spinSpeed, -400.0f, 1e-3f);
     }},
    {"45 ends on the update that takes its ramp past 1 at speed 1", 45, 0.0f, 1, none, 30,
     [](Checks&, Probe& p) { EXPECT_NEAR(p.enemy->animSpeed, dt, 1e-6f); },
     [](Checks&, Probe& p)
     {
         // The ramp grows by dt an update. Thirty updates after the first make 31/30, just past 1,
         // and the speed is held at exactly 1 rather than at 1.033.
         EXPECT_EQ(p.enemy->animSpeed, 1.0f);
         EXPECT_EQ(p.timer(), 0.0f);
     },
     [](Checks&, Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 1.0f); }},
    {"50 with a frame so long that both first timers pass never opens window one", 50, 10.0f, 1,
     [](Checks&, Probe& p)
     {
         // One frame of 0.95 s jumps over the whole span in which the first window could open. The
         // next row, with 0.7 s, ends inside that span.
         p.enemy->UpdateFrameTime(0.95f);
         // The target stands on the enemy, so distance cannot be what keeps the window closed.
         target(p, {0, 10, 0});
     },
     0, [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 0); }, none, none},
    {"50 opens window one for a target within 30", 50, 10.0f, 1,
     [](Checks&, Probe& p)
     {
         p.enemy->UpdateFrameTime(0.7f);
         target(p, {0, 10, 0});
     },
     0, [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 1); }, none,
     [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 0); }},
    {"53 with parameter 2 halves the state and doubles the animation", 53, 2.0f, 1, none, 0,
     [](Checks&, Probe& p)
     {
         // 10 s divided by 2 leaves 5, and the clip runs at 2, so the halved state still plays the
         // same length of animation.
         EXPECT_FLOAT_EQ(p.timer(), 5.0f);
         EXPECT_EQ(p.enemy->animSpeed, 2.0f);
     },
     none, [](Checks&, Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 1.0f); }},
    {"53 with parameter 0 runs at normal speed", 53, 0.0f, 1, none, 0,
     [](Checks&, Probe& p)
     {
         // A parameter of 0 is not used as a divisor: the timer keeps its 10 s and the clip its
         // normal speed.
         EXPECT_FLOAT_EQ(p.timer(), 10.0f);
         EXPECT_EQ(p.enemy->animSpeed, 1.0f);
     },
     none, none},
    {"57 climbs by the time left x 700", 57, 0.0f, 1, none, 0,
     [](Checks&, Probe& p) { EXPECT_NEAR(p.request.move.y, dt * 10.0f * 700.0f, 1e-3f); }, none,
     none},
    {"58 with the target on the enemy neither turns nor moves", 58, 50.0f, 1,
     [](Checks&, Probe& p) {
         // With both at (0, 10, 0) there is no direction to normalise. The action has to ask for
         // nothing instead of passing on a division by zero.
         target(p, {0, 10, 0});
     },
     0,
     [](Checks&, Probe& p)
     {
         EXPECT_EQ(p.request.turnAngle, 0.0f);
         EXPECT_EQ(length(p.request.move), 0.0f);
     },
     none, none},
    {"59 side-steps against its right vector", 59, 30.0f, 1,
     [](Checks&, Probe& p) {
         target(p, {100, 10, 0});
     },
     0,
     [](Checks&, Probe& p)
     {
         const RwV3d right = p.matrix().right;
         EXPECT_NEAR(p.request.move.x, -right.x * 30.0f * dt, 1e-4f);
         EXPECT_NEAR(p.request.move.z, -right.z * 30.0f * dt, 1e-4f);
         // Needed beside the two lines above, which would also hold if the right vector and the
         // move were both zero.
         EXPECT_GT(length(p.request.move), 0.0f);
     },
     none, none},
    {"61 with frames of 0.3: no throw, then throws 1 and 2", 61, 0.0f, 1,
     [](Checks&, Probe& p) { p.enemy->UpdateFrameTime(0.3f); }, 1,
     [](Checks& w, Probe&) { EXPECT_TRUE(w.ammo->shots.empty()); },
     [](Checks& w, Probe&) { EXPECT_EQ(w.ammo->shots.size(), 2u); }, none},
    {"61 throws 3 and 4 on the third frame, 90 degrees apart, the last along the facing", 61, 0.0f,
     1, [](Checks&, Probe& p) { p.enemy->UpdateFrameTime(0.3f); }, 2, none,
     [](Checks& w, Probe& p)
     {
         // The later lines index up to shots[3], so the count is asserted first. A failed ASSERT
         // leaves only this lambda; the row's remaining steps still run.
         ASSERT_EQ(w.ammo->shots.size(), 4u);
         for (const Shot& s : w.ammo->shots)
         {
             EXPECT_EQ(s.type, 615);
             EXPECT_NEAR(s.from.y, p.matrix().pos.y + 10.0f, 1e-4f);
         }
         // The cosine of 25 degrees is about 0.906, so a throw along the facing keeps more than
         // 0.8 of its length on x in spite of the tilt.
         const RwV3d last = w.ammo->shots[3].direction;
         EXPECT_GT(last.x, 0.8f) << "along +x, tilted by 25 degrees";
         const RwV3d a = w.ammo->shots[0].direction, b = w.ammo->shots[1].direction;
         // The tilt adds the same sort of upward part to both throws, so only x and z enter the
         // product. Zero there means a right angle on the ground.
         EXPECT_NEAR(a.x * b.x + a.z * b.z, 0.0f, 1e-3f) << "a quarter turn apart";
     },
     none},
    {"62 clears landed when it ends", 62, 0.0f, 1, none, 0, none, none,
     [](Checks&, Probe& p) { EXPECT_EQ(p.motion().landed, 0); }},
    {"63 sinks through the world at the parameter", 63, 40.0f, 1, none, 0,
     [](Checks&, Probe& p)
     {
         // The flag is up while the state runs and must be down again after Exit, otherwise the
         // enemy would keep the free movement in its next state.
         EXPECT_EQ(p.enemy->freeMove, 1);
         EXPECT_NEAR(p.request.move.y, -40.0f * dt, 1e-4f);
     },
     none, [](Checks&, Probe& p) { EXPECT_EQ(p.enemy->freeMove, 0); }},
    {"64 opens the window on exit for a target within 25", 64, 0.0f, 1,
     [](Checks&, Probe& p) {
         // 24 is just inside the reach of 25. The window is opened by Exit, so nothing is checked
         // before that.
         target(p, {24, 10, 0});
     },
     0, none, none, [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 1); }},
    {"64 leaves it closed for a target at 25", 64, 0.0f, 1,
     [](Checks&, Probe& p) {
         // Exactly 25 is already out of reach: the limit itself does not count. The target is
         // placed along z here, so the distance is not taken from x alone.
         target(p, {0, 10, 25});
     },
     0, none, none, [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 0); }},
    {"65 defeats the enemy when the state ends", 65, 0.0f, 1, none, 0,
     [](Checks&, Probe& p) { EXPECT_EQ(p.request.move.y, -9999.0f); }, none,
     [](Checks&, Probe& p)
     {
         // The defeat belongs to Exit. While the state runs, the row only expects the downward
         // request; HP, the mark and the active flag are looked at once it is over.
         EXPECT_EQ(p.props().Int(EnemyWord::Defeated), 1);
         EXPECT_EQ(p.props().Int(EnemyWord::HP), 0);
         EXPECT_EQ(p.enemy->IsActive(), 0);
     }},
    {"68 cuts the state to a third with the animation three times as fast", 68, 0.0f, 1, none, 0,
     [](Checks&, Probe& p)
     {
         EXPECT_NEAR(p.timer(), 10.0f / 3.0f, 1e-4f);
         EXPECT_EQ(p.enemy->animSpeed, 3.0f);
     },
     none, [](Checks&, Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 1.0f); }},
    {"70 at 17 from its leader stands still", 70, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         // Static because the block is handed the address, and Enter and Update run after this
         // lambda has returned. A plain local would be gone by then.
         static RwMatrix leader{};
         leader.pos = {17, 10, 0};
         p.props().SetFollowMatrix(&leader);
     },
     0, [](Checks&, Probe& p) { EXPECT_EQ(p.request.moveSet, 0); }, none, none},
    {"70 at 27 follows at 12 a second", 70, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         static RwMatrix leader{};
         // Ten further away than in the row above, which is enough to set the follower moving: 12
         // x dt, or 0.4 in a frame.
         leader.pos = {27, 10, 0};
         p.props().SetFollowMatrix(&leader);
     },
     0, [](Checks&, Probe& p) { EXPECT_NEAR(p.request.move.x, 12.0f * dt, 1e-4f); }, none, none},
    {"71 knocked by a stored direction (code 9) flies against it, facing it", 71, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         // With code 9 in ObjectType the target's Position word is read as a direction, not as a
         // place. The (1, 0, 0) written next therefore means along +x, and not a point one unit
         // from the origin.
         p.enemy->OwnTarget().Int(EnemyWord::ObjectType) = 9;
         target(p, {1, 0, 0});
     },
     0,
     [](Checks& w, Probe& p)
     {
         // 100 at an elevation of 30 degrees leaves 100 x 0.866 = 86.6 on the ground, negative
         // because it flies against the stored direction.
         EXPECT_NEAR(p.motion().velocity.x, -100.0f * std::cos(30.0f / 57.29578f), 1e-2f);
         EXPECT_EQ(p.request.turnAngle, 0.0f) << "already faces +x";
         EXPECT_EQ(w.stage->manager.carry.back().first, 8) << "leaves its chain";
     },
     none,
     [](Checks&, Probe& p)
     {
         // Exit clears the code, so that the next state reads the Position word as a place again,
         // and takes back the notify flag.
         EXPECT_EQ(p.enemy->OwnTarget().Int(EnemyWord::ObjectType), 0);
         EXPECT_EQ(p.props().Int(EnemyWord::NotifyFlag), 0);
     }},
    {"72 with the same blow flies along it, facing the flight", 72, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         p.enemy->OwnTarget().Int(EnemyWord::ObjectType) = 9;
         target(p, {1, 0, 0});
     },
     0,
     [](Checks&, Probe& p)
     {
         // The opposite sign to 71 for the same stored direction. The turn stays 0 because the
         // flight goes along +x, which the enemy already faces.
         EXPECT_GT(p.motion().velocity.x, 80.0f);
         EXPECT_EQ(p.request.turnAngle, 0.0f);
     },
     none, none},
    {"73 from a standing start creeps at 0.1 and gathers speed", 73, 0.0f, 1,
     [](Checks& w, Probe& p) {
         // A single point straight ahead puts the whole step into move.x. The speed is 0.1 on the
         // first update and 0.1 + 20 / 30 = 0.767 on the second.
         route(w, p, {{100, 10, 0}});
     },
     1, [](Checks&, Probe& p) { EXPECT_NEAR(p.request.move.x, 0.1f * dt, 1e-6f); },
     [](Checks&, Probe& p) { EXPECT_NEAR(p.request.move.x, (0.1f + dt * 20.0f) * dt, 1e-6f); },
     none},
    {"74 without a route does nothing", 74, 0.0f, 1, none, 0,
     [](Checks&, Probe& p)
     {
         // Both flags are checked, not just the values: without a route the action must leave the
         // request untouched, so that a zero move is not asked for either.
         EXPECT_EQ(p.request.moveSet, 0);
         EXPECT_EQ(p.request.turnSet, 0);
     },
     none, none},
    {"75 walks to its route point and ends within 12", 75, 60.0f, 1,
     [](Checks& w, Probe& p) {
         // The first point is 11 away, already within 12, so the state ends on its first update.
         // The second point gives the index somewhere to go, which makes its staying at 0 mean
         // something.
         route(w, p, {{11, 10, 0}, {100, 10, 0}});
     },
     0,
     [](Checks& w, Probe& p)
     {
         // The step is still requested on the update that ends the state: 60 x dt = 2 toward the
         // point.
         EXPECT_NEAR(p.request.move.x, 60.0f * dt, 1e-4f);
         EXPECT_EQ(p.timer(), 0.0f);
         EXPECT_EQ(w.stage->manager.route.index, 0) << "the route index stays";
     },
     none, none},
    {"81 whose route point is level with it sinks at 6 a second", 81, 0.0f, 1,
     [](Checks& w, Probe& p) {
         route(w, p, {{100, 10, 0}});
     },
     0,
     [](Checks&, Probe& p)
     {
         EXPECT_NEAR(p.request.move.y, -6.0f * dt, 1e-6f);
         // The forward speed is known only as a range, so the step is bounded on both sides: 10 x
         // dt = 0.333 and 30 x dt = 1, with a little room for rounding.
         EXPECT_GT(p.request.move.x, 10.0f * dt - 1e-4f) << "at 10 to 30 toward the point";
         EXPECT_LT(p.request.move.x, 30.0f * dt + 1e-4f);
     },
     none, none},
    {"82 with a zero parameter never turns", 82, 0.0f, 1,
     [](Checks& w, Probe& p)
     {
         // The route point lies 30 higher, so the climb has to show, and the target is put a
         // quarter turn off the facing, so any turning would show as well.
         route(w, p, {{100, 40, 0}});
         target(p, {0, 10, 100});
     },
     0,
     [](Checks&, Probe& p)
     {
         EXPECT_EQ(p.request.turnAngle, 0.0f);
         EXPECT_NEAR(p.request.move.y, 6.0f * dt, 1e-6f) << "climbs to a higher point";
     },
     none, none},
    {"84 without a floor face moves only along the route", 84, 30.0f, 1,
     [](Checks& w, Probe& p) {
         // The point lies at a right angle to the facing, so the step on z shows that the move
         // follows the route and not the way the enemy looks.
         route(w, p, {{0, 10, 100}});
     },
     0,
     [](Checks&, Probe& p)
     {
         EXPECT_NEAR(p.request.move.z, 30.0f * dt, 1e-4f);
         EXPECT_EQ(p.request.move.y, 0.0f);
         EXPECT_GT(p.timer(), 0.0f);
     },
     none, none},
    {"83 shivers up then down at 150 a second", 83, 0.0f, 1, none, 3,
     [](Checks&, Probe& p) { EXPECT_NEAR(p.request.move.y, 150.0f * dt, 1e-4f); },
     [](Checks&, Probe& p) { EXPECT_NEAR(p.request.move.y, -150.0f * dt, 1e-4f); }, none},
    {"83 with small frames ends on the tenth turn, 0.448 s in", 83, 0.0f, 1,
     [](Checks&, Probe& p) { p.enemy->UpdateFrameTime(0.001f); }, 458, none,
     [](Checks&, Probe& p) { EXPECT_EQ(p.timer(), 0.0f); },
     [](Checks&, Probe& p) { EXPECT_EQ(p.enemy->OwnTarget().Int(EnemyWord::ObjectType), 0); }},
    {"83 has not ended 0.447 s in", 83, 0.0f, 1,
     [](Checks&, Probe& p) { p.enemy->UpdateFrameTime(0.001f); }, 446, none,
     [](Checks&, Probe& p) { EXPECT_GT(p.timer(), 0.0f); }, none},
    {"90 for kind 16 shoves after 0.25 s", 90, 120.0f, 16, none, 6, none,
     [](Checks&, Probe& p) { EXPECT_EQ(p.motion().velocity.x, 0.0f) << "7 frames"; }, none},
    {"90 for kind 16 has shoved 8 frames in, hard", 90, 120.0f, 16, none, 7, none,
     [](Checks&, Probe& p)
     {
         // Eight frames are 0.267 s, past the delay of 0.25; the seven of the row above are 0.233.
         // The player stands at x -300, so away from it is +x.
         EXPECT_NEAR(p.motion().velocity.x, 120.0f, 1e-3f) << "away from the player";
         // The high friction lasts only as long as the state: Exit has to put 20 back, or later
         // shoves would be braked as hard.
         EXPECT_EQ(p.motion().friction, 350.0f);
     },
     [](Checks&, Probe& p) { EXPECT_EQ(p.motion().friction, 20.0f); }},
    {"90 for kind 3 shoves on its first update", 90, 120.0f, 3, none, 0,
     [](Checks&, Probe& p) { EXPECT_NEAR(p.motion().velocity.x, 120.0f, 1e-3f); }, none, none},
    {"92 a plain blow shoves and costs", 92, 0.0f, 1, [](Checks&, Probe& p) { blow(p, 1, 4); }, 0,
     [](Checks&, Probe& p)
     {
         // 50 less the damage of 4. The shove again points away from the player at x -300.
         EXPECT_EQ(p.props().Int(EnemyWord::HP), 46);
         EXPECT_NEAR(p.motion().velocity.x, 100.0f, 1e-3f);
     },
     none, none},
    {"92 another blow does nothing", 92, 0.0f, 1, [](Checks&, Probe& p) { blow(p, 2, 4); }, 0,
     [](Checks&, Probe& p)
     {
         // Only the hit kind differs from the row above, 2 instead of 1, so it is the kind that
         // decides whether this action takes the blow.
         EXPECT_EQ(p.props().Int(EnemyWord::HP), 50);
         EXPECT_EQ(p.motion().velocity.x, 0.0f);
     },
     none, none},
    {"93 lands exactly on its goal on the frame that would pass it", 93, 0.0f, 1,
     [](Checks&, Probe& p) {
         // The goal is half a unit above the enemy, close enough to be reached within a few
         // frames.
         p.props().SetV3d(EnemyWord::SourcePoint, {0, 10.5f, 0});
     },
     16,
     [](Checks&, Probe& p)
     {
         EXPECT_EQ(p.enemy->freeMove, 1);
         EXPECT_GT(p.request.move.y, 0.0f);
         EXPECT_GT(p.timer(), 0.0f);
     },
     [](Checks&, Probe& p)
     {
         // 4 x speed x dt reaches 0.5 once the speed is 3.75: 0.55 s in.
         EXPECT_EQ(p.timer(), 0.0f);
         // Nothing applies the requests in this test, so the enemy has not risen and the full 0.5
         // is still left on the seventeenth update. The step is cut to that distance instead of
         // overshooting it.
         EXPECT_NEAR(p.request.move.y, 0.5f, 1e-6f);
     },
     [](Checks& w, Probe& p)
     {
         EXPECT_EQ(p.enemy->freeMove, 0);
         EXPECT_EQ(p.enemy->animSpeed, 1.0f);
         auto* boss = static_cast<Boss*>(w.stage->boss);
         // Exactly one message, and it is compared after Exit. The list is emptied before each
         // row, so it holds what this row sent and nothing else.
         EXPECT_EQ(boss->received, (std::vector<std::pair<RwInt32, RwInt32>>{{110, 0}}));
     }},
    {"95 with the target on it slides along +x at 100", 95, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         // With no direction to the target, the slide has to fall back on a usable one, here +x,
         // which is also the way the enemy faces.
         target(p, {0, 10, 0});
         // The stored distance is a word of its own and does not follow from the position set
         // above, so both are written to agree.
         p.props().Real(EnemyWord::TargetDistance) = 0.0f;
     },
     0, [](Checks&, Probe& p) { EXPECT_NEAR(p.request.move.x, 100.0f * dt, 1e-4f); }, none, none},
    {"96 with parameter 0 never ends", 96, 0.0f, 1, none, 100, none,
     [](Checks&, Probe& p) { EXPECT_GT(p.timer(), 0.0f); }, none},
    {"99 flies off invisible away from the blast", 99, 0.0f, 1,
     [](Checks&, Probe& p) {
         // The blast is at +x, so the expected flight is toward -x, at 150 x dt = 5 a frame.
         p.props().SetV3d(EnemyWord::SourcePoint, {10, 10, 0});
     },
     0,
     [](Checks&, Probe& p)
     {
         EXPECT_EQ(p.enemy->visible, 0);
         EXPECT_NEAR(p.request.move.x, -150.0f * dt, 1e-4f);
     },
     none, [](Checks&, Probe& p) { EXPECT_EQ(p.enemy->visible, 1); }},
    {"100 hops back", 100, 0.0f, 1, none, 0,
     [](Checks&, Probe& p)
     { EXPECT_NEAR(p.motion().velocity.x, -110.0f * std::cos(30.0f / 57.29578f), 1e-2f); },
     none, none},
    {"102 jumps away from the source point and clears the blow", 102, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         p.props().SetV3d(EnemyWord::SourcePoint, {10, 10, 0});
         // Raised beforehand so that its being cleared can be seen. Had it started at 0, the check
         // below would prove nothing.
         p.props().Int(EnemyWord::NotifyFlag) = 1;
     },
     0,
     [](Checks&, Probe& p)
     {
         EXPECT_LT(p.motion().velocity.x, 0.0f);
         EXPECT_NEAR(elevationOf(p.motion().velocity), 60.0f, 0.01f);
         EXPECT_EQ(p.props().Int(EnemyWord::NotifyFlag), 0);
     },
     none, none},
    {"104 costs 20, drops the carried item once", 104, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         // Fewer points than the blow costs: 15 - 20 = -5. The result is not held at zero, which
         // the check below relies on.
         p.props().Int(EnemyWord::HP) = 15;
         p.props().Int(EnemyWord::Command) = 305;
     },
     0,
     [](Checks& w, Probe& p)
     {
         EXPECT_EQ(p.props().Int(EnemyWord::HP), -5);
         // The item's number is wiped once it has been dropped. That is what keeps a second knock
         // from dropping it again.
         EXPECT_EQ(p.props().Int(EnemyWord::Command), 0);
         ASSERT_EQ(w.items->places.size(), 1u);
         EXPECT_EQ(w.items->places[0].id, 305);
         EXPECT_EQ(w.items->places[0].at.x, 0.0f);
         EXPECT_NEAR(elevationOf(p.motion().velocity), 20.0f, 0.01f);
     },
     none, none},
    {"106 with parameter 2 charges for 0.833 s in a halved state", 106, 2.0f, 1,
     [](Checks&, Probe& p) {
         // 24 updates after the first make 25, and 25 / 30 = 0.833 s, the moment at which the
         // attack kind must be back at 0.
         target(p, {100, 10, 0});
     },
     24,
     [](Checks&, Probe& p)
     {
         EXPECT_FLOAT_EQ(p.timer(), 5.0f);
         EXPECT_EQ(p.enemy->animSpeed, 2.0f);
     },
     [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::AttackKind), 0); },
     [](Checks&, Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 1.0f); }},
    {"110 on stage 5 launches kind 25 low", 110, 0.0f, 25,
     [](Checks& w, Probe& p)
     {
         // The launch depends on the stage number. Kind 25 leaves at 200 and 10 degrees on stage
         // 5; the next row, on stage 6, gets 250 at 45 degrees.
         w.stage->number = 5;
         blow(p, 1, 3);
     },
     0,
     [](Checks&, Probe& p)
     {
         EXPECT_NEAR(length(p.motion().velocity), 200.0f, 1e-2f);
         EXPECT_NEAR(elevationOf(p.motion().velocity), 10.0f, 0.01f);
         EXPECT_EQ(p.props().Int(EnemyWord::HP), 47);
     },
     none, none},
    {"110 on stage 6 launches the same kind high", 110, 0.0f, 25,
     [](Checks& w, Probe&) { w.stage->number = 6; }, 0,
     [](Checks&, Probe& p)
     {
         EXPECT_NEAR(length(p.motion().velocity), 250.0f, 1e-2f);
         EXPECT_NEAR(elevationOf(p.motion().velocity), 45.0f, 0.01f);
         EXPECT_GT(p.motion().velocity.x, 0.0f) << "away from the player";
     },
     none, none},
    {"111 a new blow launches at the parameter", 111, 90.0f, 1,
     [](Checks&, Probe& p) { blow(p, 1, 2); }, 0,
     [](Checks&, Probe& p)
     {
         // The length of the velocity is the parameter, whatever the elevation, so 90 is the speed
         // along the flight and not over the ground.
         EXPECT_NEAR(length(p.motion().velocity), 90.0f, 1e-2f);
         EXPECT_NEAR(elevationOf(p.motion().velocity), 50.0f, 0.01f);
         EXPECT_EQ(p.props().Int(EnemyWord::HP), 48);
     },
     none, none},
    {"113 is shoved away from the blast point", 113, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         blow(p, 1, 2);
         // Must come after blow(), which raises the flag. Lowering it again shows that this action
         // charges the damage without waiting for a new hit: 50 - 2 = 48.
         p.props().Int(EnemyWord::NewHit) = 0;
         p.props().SetV3d(EnemyWord::SourcePoint, {0, 10, 10});
     },
     0,
     [](Checks&, Probe& p)
     {
         // The blast point is 10 away along +z, so the shove goes toward -z. A shove from the
         // player would have shown on x instead.
         EXPECT_NEAR(p.motion().velocity.z, -80.0f, 1e-3f);
         EXPECT_EQ(p.props().Int(EnemyWord::HP), 48) << "the state is the blow";
     },
     none, none},
    {"114 does not lean before its cry", 114, 0.0f, 1, none, 9, none,
     [](Checks&, Probe& p) { EXPECT_EQ(p.matrix().up.x, 0.0f); }, none},
    {"114 leans back after it and stands up again on exit", 114, 0.0f, 1, none, 14, none,
     [](Checks&, Probe& p) { EXPECT_LT(p.matrix().up.x, 0.0f); },
     [](Checks&, Probe& p)
     {
         EXPECT_NEAR(p.matrix().up.x, 0.0f, 1e-6f);
         // Exit has to restore the length of the vector too, not only its lean, or the model would
         // stay scaled.
         EXPECT_NEAR(length(p.matrix().up), 1.0f, 1e-3f);
     }},
    {"115 takes the blow", 115, 0.0f, 1, [](Checks&, Probe& p) { blow(p, 1, 6); }, 0,
     [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::HP), 44); }, none, none},
    {"117 runs fast and leaves the animation standing", 117, 0.0f, 1,
     [](Checks&, Probe& p) { blow(p, 1, 6); }, 0,
     [](Checks&, Probe& p)
     {
         EXPECT_EQ(p.props().Int(EnemyWord::HP), 44);
         // The state is cut by the same factor as the clip is sped up: 10 / 2.5 = 4 s. On exit the
         // clip speed goes to 0 here, not back to 1 as in most rows.
         EXPECT_FLOAT_EQ(p.timer(), 4.0f);
         EXPECT_EQ(p.enemy->animSpeed, 2.5f);
     },
     none, [](Checks&, Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 0.0f); }},
    {"119 with an empty path heads straight for its destination", 119, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         RwMatrix plan{};
         plan.at = {0, 0, 1};
         // The plan's position is the destination of the jump, 200 straight ahead of the enemy.
         plan.pos = {200, 10, 0};
         p.props().SetJumpPlan(plan);
     },
     0,
     [](Checks&, Probe& p)
     {
         // No path was given, yet two points are counted and the next waypoint is the destination
         // itself, so the enemy needs no found path to set off.
         EXPECT_EQ(p.context.pathCount, 2);
         EXPECT_EQ(p.props().GetV3d(EnemyWord::NextWaypoint).x, 200.0f);
         EXPECT_GT(p.motion().velocity.y, 0.0f) << "leaps at once";
     },
     none,
     [](Checks& w, Probe& p)
     {
         // The request was cleared just before Exit, so this move is Exit's own: the whole way
         // from x 0 to x 200, asked for in one step because nothing has moved the enemy meanwhile.
         EXPECT_EQ(p.request.move.x, 200.0f) << "lands on the destination";
         auto* boss = static_cast<Boss*>(w.stage->boss);
         EXPECT_EQ(boss->received, (std::vector<std::pair<RwInt32, RwInt32>>{{109, 40}}));
     }},
    {"119 started again keeps room and no old goal", 119, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         RwMatrix plan{};
         plan.pos = {0, 10, 200};
         p.props().SetJumpPlan(plan);
         // A count left at 100 and old points at (-50, 10, -50) stand for an earlier run. Enter
         // must bring the count back within the array and must not pick up one of the old points
         // as its goal.
         p.context.pathCount = 100;
         for (RwV3d& v : p.path)
             v = {-50, 10, -50};
     },
     0,
     [](Checks&, Probe& p)
     {
         EXPECT_LE(p.context.pathCount, SmallEnemyObject::PathPointCount);
         EXPECT_EQ(p.props().GetV3d(EnemyWord::NextWaypoint).z, 200.0f);
     },
     none, none},
    // After a leap the blow strikes only a player within its reach, as the
    // hop's does: never one across the arena.
    {"119 after a leap strikes a player within reach", 119, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         RwMatrix plan{};
         plan.pos = {200, 10, 0};
         p.props().SetJumpPlan(plan);
         // A distance of 20 lets the blow strike, and the 95 of the next row does not. The jump
         // plan is the same in both, so only this word makes the difference.
         p.props().Real(EnemyWord::TargetDistance) = 20.0f;
     },
     0, [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 1); }, none,
     none},
    {"119 after a leap spares a player out of reach", 119, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         RwMatrix plan{};
         plan.pos = {200, 10, 0};
         p.props().SetJumpPlan(plan);
         p.props().Real(EnemyWord::TargetDistance) = 95.0f;
     },
     0, [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::Attacking), 0); }, none,
     none},
    {"120 with parameter 0 never ends", 120, 0.0f, 1, none, 100, none,
     [](Checks&, Probe& p) { EXPECT_GT(p.timer(), 0.0f); }, none},
    {"121 that never lands gives up after 10 s", 121, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         // 298 updates after the first are 299 frames, 9.967 s, still short of the limit. No move
         // pass runs here, so the enemy stays in place and cannot land.
         RwMatrix plan{};
         plan.pos = {300, 10, 0};
         p.props().SetJumpPlan(plan);
     },
     298, none, [](Checks&, Probe& p) { EXPECT_GT(p.timer(), 0.0f) << "299 frames"; }, none},
    {"121 ends on its 300th frame", 121, 0.0f, 1,
     [](Checks&, Probe& p)
     {
         // 300 updates after the first bring the time to 10.03 s, past the limit of 10.
         RwMatrix plan{};
         plan.pos = {300, 10, 0};
         p.props().SetJumpPlan(plan);
     },
     300, none, [](Checks&, Probe& p) { EXPECT_EQ(p.timer(), 0.0f); }, none},
    {"122 chases at three times the parameter", 122, 20.0f, 1,
     [](Checks&, Probe& p) {
         target(p, {100, 10, 0});
     },
     0,
     [](Checks&, Probe& p)
     {
         // 3 x 20 x dt = 2 a frame. The clip runs three times as fast to match the pace, and Exit
         // sets it back.
         EXPECT_NEAR(p.request.move.x, 60.0f * dt, 1e-4f);
         EXPECT_EQ(p.enemy->animSpeed, 3.0f);
     },
     none, [](Checks&, Probe& p) { EXPECT_EQ(p.enemy->animSpeed, 1.0f); }},
    {"123 each blow shoves and is taken", 123, 0.0f, 1, [](Checks&, Probe& p) { blow(p, 1, 5); }, 0,
     [](Checks&, Probe& p)
     {
         // The action takes the hit by lowering the flag itself. If it stayed up, the same blow
         // would be charged again on the next update.
         EXPECT_EQ(p.props().Int(EnemyWord::NewHit), 0);
         EXPECT_EQ(p.props().Int(EnemyWord::HP), 45);
         EXPECT_NEAR(p.motion().velocity.x, 100.0f, 1e-3f);
     },
     none, none},
    {"94 raises the extra flag while it runs", 94, 0.0f, 1, none, 0,
     [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::ExtraFlag), 1); }, none,
     [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::ExtraFlag), 0); }},
    {"109 holds the clip while it runs", 109, 0.0f, 1, none, 0,
     [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::ClipLock), 1); }, none,
     [](Checks&, Probe& p) { EXPECT_EQ(p.props().Int(EnemyWord::ClipLock), 0); }},
    {"67 entered below 0.3 swells without snapping back", 67, 0.0f, 1,
     [](Checks&, Probe& p) { p.timer() = 0.2f; }, 4, none,
     [](Checks&, Probe& p)
     { EXPECT_NEAR(length(p.matrix().right), std::pow(1.0f + dt, 5.0f), 1e-4f); },
     [](Checks&, Probe& p) { EXPECT_NEAR(length(p.matrix().right), 1.0f, 1e-3f); }},
    {"78 squashes over the first half of the state", 78, 0.0f, 1, none, 4, none,
     [](Checks&, Probe& p)
     {
         // Height and width are checked together: the up vector gets shorter while the right
         // vector gets longer. Exit must bring the scale back to 1.
         EXPECT_LT(length(p.matrix().up), 1.0f);
         EXPECT_GT(length(p.matrix().right), 1.0f);
     },
     [](Checks&, Probe& p) { EXPECT_NEAR(length(p.matrix().up), 1.0f, 1e-3f); }},
};

} // namespace

// Runs the rows of the table one after another. Only the action's own methods are called, with no
// move pass, so what an action asks for stays in the request, where the checks can read it.
TEST_F(LaterActions, EachActionsEnterUpdateAndExit)
{
    Boss boss;
    Checks checks{&stage, &items, &ammo};
    for (const ActionCase& k : actionCases)
    {
        // Names the row in any failure message; without it a failed check in a shared lambda such
        // as none's neighbours could not be traced to its case.
        SCOPED_TRACE(k.what);
        // The stage and the doubles live through the whole table, so the records of the last row
        // are wiped here. A leftover route, shot or message would be counted for the next one.
        stage.manager = Manager{};
        stage.boss = &boss;
        stage.number = 0;
        boss.received.clear();
        items.places.clear();
        ammo.shots.clear();
        stage.player.block.SetV3d(EnemyWord::Forward, {1, 0, 0});
        Probe p;
        const std::string first = std::to_string(k.kind * 100 + 1);
        // The spawned enemy's own machine only idles, in action 16 for 50 s. The action under test
        // is built beside it by the probe and driven by hand.
        p.Build(spawn(k.kind, "S\n1.0 min 50.0 max 50.0 0.0 0.0 " + first + " " + first + " 6 16\n",
                      {0, 10, 0}),
                k.id, k.param);
        // The rows work out their numbers from exactly this point, so the position is written once
        // more after the enemy has been built.
        p.matrix().pos = {0, 10, 0};
        ASSERT_NE(p.action, nullptr);
        k.setUp(checks, p);
        // The request is not cleared between Enter and the first Update, so entered sees what the
        // two asked for together.
        p.action->Enter(&p.request);
        p.action->Update(&p.request);
        k.entered(checks, p);
        for (int i = 0; i < k.updates; ++i)
        {
            // Without this, a move or turn from an earlier update would still stand in the
            // request, and a check could pass on an old value.
            p.request.Clear();
            p.action->Update(&p.request);
        }
        k.updated(checks, p);
        p.request.Clear();
        p.action->Exit(&p.request);
        k.exited(checks, p);
    }
}

namespace
{

// A machine of kind 1 whose state 101 runs the action with the parameter for
// the time, then idles in 102.
std::string firstThen(RwInt32 action, RwReal param, RwReal seconds)
{
    const std::string time = std::to_string(seconds);
    // State 101 hands over to 102 when its timer runs out, or when the action sets the timer to 0.
    // That is how the tests below notice that an action has ended. The state numbers are written
    // out, so the text fits kind 1 only.
    return "S\n1.0 min " + time + " max " + time + " " + std::to_string(param) + " 0.0 101 101 6 " +
           std::to_string(action) +
           "\nT\n0 timer 0 next 102 0\nS\n1.0 min 50.0 max 50.0 0.0 0.0 102 102 6 16\n";
}

} // namespace

// Melee: the dash opens its window only beside the target, so the blow
// reaches the player when it is within 15 and not before.
TEST_F(LaterActions, AMeleeDashHitsThePlayerInRangeOnly)
{
    SmallEnemyObject& e = spawn(1, firstThen(44, 60.0f, 3.0f), {0, 10, 0});
    // 80 away at 60 a second: the reach of 15 is gained after about 1.1 s, well inside the 60
    // frames (2 s) watched and the 3 s of the state.
    stage.player.MoveTo({-80, 0, 0});
    RwReal firstHitAt = -1.0f;
    RwReal closest = 1e9f;
    for (int i = 0; i < 60; ++i)
    {
        frame(e);
        const RwReal d = groundDistance(where(e), stage.player.position);
        closest = std::min(closest, d);
        // Only the first hit sets the distance; -1 marks that there has been none. The player's
        // list keeps growing, so without that test every later frame would overwrite it.
        if (firstHitAt < 0.0f && !stage.player.received.empty()) firstHitAt = d;
    }
    ASSERT_FALSE(stage.player.received.empty()) << "closest " << closest;
    EXPECT_EQ(stage.player.received[0], (std::pair<RwInt32, RwInt32>{104, 10}));
    // The distance is measured after the frame has moved the enemy, so one frame's step, 60 x dt =
    // 2, is allowed on top of the reach.
    EXPECT_LT(firstHitAt, 15.0f + 60.0f * dt);
    EXPECT_GT(firstHitAt, 10.0f) << "the window opened on coming within reach";
}

// A shot: 49 fires once, 0.533 s in, from the muzzle toward the target, and
// the recoil hops the enemy away from it.
TEST_F(LaterActions, AShotLeavesTowardTheTargetOnceAndTheShooterHopsBack)
{
    SmallEnemyObject& e = spawn(1, firstThen(49, 0.0f, 3.0f), {0, 10, 0});
    stage.player.MoveTo({-100, 0, 60});
    const RwV3d start = where(e);
    frames(e, 60);
    ASSERT_EQ(ammo.shots.size(), 1u);
    const Shot& s = ammo.shots[0];
    EXPECT_EQ(s.type, 632);
    EXPECT_NEAR(s.time, 0.533f, dt);
    // The expected direction starts from where the shot left, not from the enemy's centre. The
    // muzzle lies off to one side, so the two directions differ slightly.
    const RwV3d aim = ActionGroundUnit(ActionGround(s.from, stage.player.position));
    EXPECT_NEAR(s.direction.x, aim.x, 1e-3f);
    EXPECT_NEAR(s.direction.z, aim.z, 1e-3f);
    EXPECT_EQ(s.direction.y, 0.0f);
    // Measured from the place before the first frame: the recoil must leave the enemy more than 10
    // further from the player than it began.
    EXPECT_GT(groundDistance(where(e), stage.player.position),
              groundDistance(start, stage.player.position) + 10.0f);
}

// Fleeing to free points gains distance from a player that stands still.
TEST_F(LaterActions, FleeingToFreePointsGainsDistance)
{
    SmallEnemyObject& e = spawn(1, firstThen(47, 60.0f, 5.0f), {-100, 10, 0});
    e.Props().Real(EnemyWord::RunAwayRange) = 150.0f;
    stage.player.MoveTo({-80, 0, 0});
    const RwReal start = groundDistance(where(e), stage.player.position);
    // The fixture's frame does not set this, so the manager is told by hand which enemy is being
    // updated.
    stage.manager.updating = &e;
    frames(e, 90);
    // It starts 20 from the player, so after 90 frames, 3 s, it has to be more than 80 away.
    EXPECT_GT(groundDistance(where(e), stage.player.position), start + 60.0f);
}

// A route followed point by point: 84 (without a floor face it only moves
// along the route) reaches each point in turn and starts again at the first.
TEST_F(LaterActions, ARouteIsFollowedPointByPoint)
{
    SmallEnemyObject& e = spawn(1, firstThen(84, 90.0f, 20.0f), {0, 10, 0});
    // The route is laid at the enemy's own height, so that only the ground distance is left to
    // cover.
    const RwReal y = where(e).y;
    stage.manager.routePoints = {{-100, y, 0}, {-100, y, -100}, {0, y, -100}};
    // The route points into the vector filled on the line above, which must not grow or be
    // replaced while the enemy follows it.
    stage.manager.route = EnemyRoute{e.GetId(), 0, 3, stage.manager.routePoints.data()};
    std::vector<RwInt32> order;
    std::vector<RwReal> nearest(3, 1e9f);
    for (int i = 0; i < 240; ++i)
    {
        frame(e);
        const RwInt32 index = stage.manager.route.index;
        // Notes the index only when it changes, so 240 frames shrink to the order of visits. The
        // fourth entry shows the wrap from the last point to the first.
        if (order.empty() || order.back() != index) order.push_back(index);
        for (int k = 0; k < 3; ++k)
            nearest[k] =
                std::min(nearest[k], groundDistance(where(e), stage.manager.routePoints[k]));
    }
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<RwInt32>(order.begin(), order.begin() + 4),
              (std::vector<RwInt32>{0, 1, 2, 0}));
    // The order alone would also come out if the index merely ran on. The nearest distance proves
    // that the enemy really came to each point.
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(nearest[k], 5.0f) << k;
}

// A jump lands: 100 hops back off the floor and comes down behind where it
// stood.
TEST_F(LaterActions, AHopBackRisesAndLandsBehind)
{
    SmallEnemyObject& e = spawn(1, firstThen(100, 0.0f, 3.0f), {0, 10, 0});
    const RwReal floorY = where(e).y;
    RwReal highest = floorY;
    for (int i = 0; i < 60; ++i)
    {
        frame(e);
        highest = std::max(highest, where(e).y);
    }
    // 55 upward against gravity 300: about 5 high.
    EXPECT_GT(highest, floorY + 4.0f);
    EXPECT_NEAR(where(e).y, floorY, 0.5f) << "back on the floor";
    // 110 at 30 degrees is 95 over the ground and 55 upward. In the air for 2 x 55 / 300 = 0.37 s,
    // it covers about 35, so -20 leaves room for the frame steps.
    EXPECT_LT(where(e).x, -20.0f) << "behind it";
}

// A knock-back moves the enemy away from the hitter: 104 costs 20 and sends
// it flying from the player.
TEST_F(LaterActions, AHardKnockBackMovesAwayFromTheHitter)
{
    SmallEnemyObject& e = spawn(1, firstThen(104, 0.0f, 3.0f), {0, 10, 0});
    // The cost is fixed and no blow is reported: 45 - 20 = 25.
    e.Props().Int(EnemyWord::HP) = 45;
    stage.player.MoveTo({30, 0, 0});
    const RwReal start = groundDistance(where(e), stage.player.position);
    frames(e, 30);
    EXPECT_EQ(e.Props().Int(EnemyWord::HP), 25);
    EXPECT_GT(groundDistance(where(e), stage.player.position), start + 30.0f);
    EXPECT_LT(where(e).x, -20.0f);
}

// A stagger that every blow starts again: 118 ends on the third further
// blow, not before.
TEST_F(LaterActions, TheFourthBlowEndsTheStagger)
{
    SmallEnemyObject& e = spawn(1, firstThen(118, 20.0f, 5.0f), {0, 10, 0});
    e.Props().Int(EnemyWord::HP) = 45;
    for (int blow = 1; blow <= 3; ++blow)
    {
        // Quiet frames between the blows show that the stagger goes on by itself, and the state is
        // checked before each blow lands.
        frames(e, 3);
        EXPECT_EQ(e.Runner().GetState(), 101) << blow;
        e.Props().Int(EnemyWord::NewHit) = 1;
        e.Props().Int(EnemyWord::HitDamage) = 2;
        frame(e);
    }
    // One more frame, because the action ends the state during the third blow's frame and the
    // machine moves on to 102 afterwards. The three blows of 2 take 45 down to 39.
    frame(e);
    EXPECT_EQ(e.Runner().GetState(), 102);
    EXPECT_EQ(e.Props().Int(EnemyWord::HP), 39);
}

// The dizzy spin with parameter 1 turns a little under 900 degrees in all,
// slowing down, and ends by itself.
TEST_F(LaterActions, TheDizzySpinTurnsAlmostNineHundredDegrees)
{
    SmallEnemyObject& e = spawn(1, firstThen(96, 1.0f, 50.0f), {0, 10, 0});
    RwReal total = 0.0f;
    RwReal lastYaw = yawOf(facing(e));
    RwReal firstStep = 0.0f;
    int steps = 0;
    // The cap keeps a spin that never ends from hanging the test; the state check after the loop
    // then reports it.
    while (e.Runner().GetState() == 101 && steps < 3000)
    {
        frame(e);
        RwReal turn = std::fabs(yawOf(facing(e)) - lastYaw);
        // A step across the seam of the yaw comes out too large: from 179 to -179 gives 358, which
        // is really 2. This holds as long as the enemy turns less than half a circle in a frame.
        if (turn > 180.0f) turn = 360.0f - turn;
        if (steps == 0) firstStep = turn;
        total += turn;
        lastYaw = yawOf(facing(e));
        ++steps;
    }
    EXPECT_EQ(e.Runner().GetState(), 102);
    EXPECT_GT(total, 850.0f);
    EXPECT_LT(total, 900.0f);
    // 900 x 0.07 x dt is 2.1 degrees, the least the first frame must turn.
    EXPECT_GT(firstStep, 900.0f * 0.07f * dt) << "fast at first";
}

// A vanish takes the enemy out a tenth of a second after it drops: defeated,
// inactive, out of the collision lists, its event run once.
TEST_F(LaterActions, AVanishTakesTheEnemyOutAndRunsItsEventOnce)
{
    SmallEnemyObject& e = spawn(1, firstThen(103, 0.0f, 5.0f), {0, 10, 0});
    // The number of the event that the fixture's record must show at the end.
    e.SetSpawnValue(12);
    // Taken as a starting point, so that the 0 further down means the enemy was removed and not
    // that it never was in the lists.
    EXPECT_EQ(registeredEnemies(), 1);
    // Two frames are 0.067 s and four are 0.133 s, one on each side of the tenth of a second.
    frames(e, 2);
    EXPECT_EQ(e.IsActive(), 1) << "not yet a tenth of a second";
    frames(e, 2);
    EXPECT_EQ(e.IsActive(), 0);
    EXPECT_EQ(e.IsNotDefeated(), 0);
    EXPECT_EQ(e.Props().Int(EnemyWord::HP), 0);
    EXPECT_EQ(registeredEnemies(), 0);
    // Ten more frames after the defeat give the event a chance to run again. The exact comparison
    // with a single 12 would show it.
    frames(e, 10);
    EXPECT_EQ(events.run, std::vector<RwInt32>{12});
}

// The free diagonals a summoner places members on: the wall at x 50 blocks
// the two on its side.
TEST_F(LaterActions, TheSummonPlacesOnlyOnFreeDiagonals)
{
    SmallEnemyObject& open = spawn(1, firstThen(16, 0.0f, 5.0f), {-100, 10, 0});
    // The points lie 40 to each side. From x 35 the two on the right would be at 75, behind the
    // wall at 50, while the two on the left are at -5.
    SmallEnemyObject& walled = spawn(1, firstThen(16, 0.0f, 5.0f), {35, 10, 0});
    for (SmallEnemyObject* e : {&open, &walled})
    {
        frame(*e);
        e->Props().Real(EnemyWord::QVCollisSphere) = 5.0f;
    }
    auto points = [](SmallEnemyObject& e)
    {
        EnemyActionContext c;
        c.props = &e.Props();
        c.ownTarget = &e.OwnTarget();
        c.enemy = &e;
        c.frame = e.GetFrame();
        // Room for three, the most that may be written, and then cut to the number returned. The
        // returned count is thus also checked against what the caller can hold.
        std::vector<RwV3d> out(3);
        out.resize(static_cast<std::size_t>(ActionSummonPoints(&c, out.data())));
        return out;
    };
    const std::vector<RwV3d> free = points(open);
    // Out in the open the four diagonals are free, yet only three come back.
    ASSERT_EQ(free.size(), 3u) << "three at most";
    const RwV3d p = open.Props().GetV3d(EnemyWord::Position);
    // The offsets are taken from the Position word, which the frame above has brought up to date,
    // and the points hang 50 above it.
    EXPECT_EQ(free[0].x, p.x - 40.0f);
    EXPECT_EQ(free[0].z, p.z - 40.0f);
    EXPECT_EQ(free[0].y, p.y + 50.0f);
    EXPECT_EQ(free[2].x, p.x + 40.0f);
    const std::vector<RwV3d> beside = points(walled);
    ASSERT_EQ(beside.size(), 2u);
    for (const RwV3d& v : beside)
        EXPECT_LT(v.x, 35.0f);
}

// Every id once, on the kinds whose attachments the actions use, struck now
// and then, for a minute of game time: nothing crashes, leaks or stays
// registered.
TEST_F(LaterActions, EveryActionRunsAMinuteOnEveryKind)
{
    // A bare clump with a frame is enough for the attachments, which then need no model files. The
    // loader is shared by the whole program, so the test sets it back to null at its end.
    SetAttachmentModelLoader(
        [](const char*)
        {
            RwClump* clump = RwClumpCreate();
            RwClumpSetFrame(clump, RwFrameCreate());
            return clump;
        });
    // Two machines per kind, the ids split between them; each state lasts
    // 0.4 s and hands over to the next.
    auto machine = [](RwInt32 kind, RwInt32 from, RwInt32 to)
    {
        std::string text;
        for (RwInt32 action = from; action <= to; ++action)
        {
            // States are numbered from 1 within their machine, whatever id it starts with. For
            // kind 12 from 62 to 123, action 62 is state 1201 and 123 is state 1262, which leads
            // back to 1201.
            const RwInt32 n = action - from + 1;
            const RwInt32 next = action == to ? 1 : n + 1;
            const std::string id = std::to_string(kind * 100 + n);
            // n % 3 gives parameters of 1, 2 and 3 in turn and never 0, with which some actions do
            // not end by themselves.
            text += "S\n1.0 min 0.4 max 0.4 " + std::to_string(1.0f + static_cast<RwReal>(n % 3)) +
                    " 0.0 " + id + " " + id + " 6 " + std::to_string(action) +
                    "\nT\n0 timer 0 next " + std::to_string(kind * 100 + next) + " 0\n";
        }
        return text;
    };
    Boss boss;
    stage.boss = &boss;
    stage.player.MoveTo({-20, 0, 10});
    const RwInt32 kinds[] = {1, 12, 14, 20, 21, 24, 25, 40};
    std::vector<SmallEnemyObject*> all;
    // Eight kinds with two machines each make sixteen enemies, placed 6 apart from x -60 to 30. A
    // machine has at most 62 states of 0.4 s, about 25 s a round, so a minute takes it round
    // twice.
    for (RwInt32 kind : kinds)
        for (auto [from, to] : {std::pair{1, 61}, std::pair{62, 123}})
        {
            SmallEnemyObject& e = spawn(kind, machine(kind, from, to),
                                        {-60.0f + static_cast<RwReal>(all.size()) * 6.0f, 10, 20});
            // The attachment is known in two places, the enemy and its block, and both must name
            // the same one.
            e.extraProc = MakeKindAttachment(kind, &e, &e);
            e.Props().SetExtraProc(e.extraProc);
            // High enough that the blows and the costs of the actions never use it up. What still
            // takes an enemy out is an action that ends in a defeat.
            e.Props().Int(EnemyWord::HP) = 1000000;
            e.Props().Real(EnemyWord::RunAwayRange) = 100.0f;
            e.SetSpawnValue(3);
            all.push_back(&e);
        }
    RwMatrix plan{};
    plan.at = {0, 0, 1};
    plan.pos = {-40, 0, -40};
    for (int f = 0; f < 1800; ++f)
    {
        for (SmallEnemyObject* e : all)
        {
            // Strikes at every 7th frame and new jump plans at every 11th fall out of step with
            // each other and with the states, so they meet the actions at changing moments.
            if (f % 7 == 0) e->OnMessage(1, 101, &stage.player, 0);
            if (f % 11 == 0) e->Props().SetJumpPlan(plan);
            if (e->IsActive() == 0)
            {
                // Taken out by a defeat: back into play for the rest of the
                // minute.
                e->Props().Int(EnemyWord::Defeated) = 0;
                // The HP and the mark are put right before the enemy is made active again. Without
                // this, the ids that follow a defeat such as 65 or 103 in the machine would hardly
                // be run.
                e->Props().Int(EnemyWord::HP) = 1000000;
                e->SetActive(1);
            }
            pass(*e, dt);
        }
        // The clock moves once a frame, after the sixteen passes, so that the enemies share the
        // same time.
        clock += dt;
    }
    // A division by zero in an action would spread into the position as a NaN or an infinity and
    // stay there, so one look at the end is enough.
    for (SmallEnemyObject* e : all)
        EXPECT_TRUE(std::isfinite(where(*e).x) && std::isfinite(where(*e).y)) << e->GetKind();
    // Must come after the loop above, since the pointers in all are of no use once the enemies are
    // gone. Their removal is what has to empty the collision lists.
    enemies.clear();
    EXPECT_EQ(registeredEnemies(), 0);
    SetAttachmentModelLoader(nullptr);
}

// A respawning group brings a defeated member back under the camera when no
// enemy or object lies in the way down to the ground; the ground itself does
// not count.
TEST_F(ActionWorld, ARespawningGroupBringsItsMemberBackUnderTheCameraWhenNothingIsInTheWay)
{
    Framework framework;
    framework.frameTime = dt;
    RwCamera* camera = RwCameraCreate();
    RwFrame* eye = RwFrameCreate();
    // The camera hangs 60 above the point (100, 0, 100). Only its frame is needed: the place is
    // read from there.
    const RwV3d above{100, 60, 100};
    RwFrameTranslate(eye, &above, rwCOMBINEREPLACE);
    RwCameraSetFrame(camera, eye);
    framework.SetCamera(camera);
    // Registers a local object for the whole program, so it is taken out again at the end of the
    // test, before the object goes out of scope.
    SetFramework(&framework);

    SmallEnemyObject& member = spawn(1, oneAction(16, 0));
    // Sets the two marks of a defeated enemy by hand, so that the group finds a member to bring
    // back without a fight.
    member.Props().Int(EnemyWord::Defeated) = 1;
    member.SetActive(0);
    // Stands exactly below the camera, in the way down to the ground.
    SmallEnemyObject& inTheWay = spawn(1, oneAction(16, 0), {100, 0, 100});
    EnemyGroup group;
    group.Init(1, 2, {0, 0, 0}, {0, 0, 0});
    group.AddMember(&member);
    group.Update(dt);
    EXPECT_EQ(member.IsNotDefeated(), 0) << "an enemy stands under the camera";

    // An inactive enemy no longer blocks the way. Nothing else has changed, so the second update
    // succeeds for this reason alone.
    inTheWay.SetActive(0);
    group.Update(dt);
    EXPECT_EQ(member.IsNotDefeated(), 1) << "only the ground below";
    EXPECT_EQ(member.IsActive(), 1);
    // The member comes back at the camera's own position, 60 up, and not on the ground below it.
    const RwV3d at = where(member);
    EXPECT_FLOAT_EQ(at.x, 100.0f);
    EXPECT_FLOAT_EQ(at.y, 60.0f);
    EXPECT_FLOAT_EQ(at.z, 100.0f);

    SetFramework(nullptr);
    framework.SetCamera(nullptr);
}
}  // namespace lateractions_test
