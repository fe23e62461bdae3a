/*
 * Checks the random draws, text-to-number conversions, matrix builders, turning steps,
 * free-direction search and id-group parser declared in directions.h against values worked out by
 * hand. The plain TEST cases need no engine. The DirectionsEngine cases run on a started engine
 * with plugins attached, because they create frames, clumps and worlds. The search also works
 * through shared pointers to a stage and a collision registry, which the test installs before use
 * and clears again before the objects go away.
 */
#include "src/services/directions.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpworldplugin.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "tests/support/collisionworld.h"
#include "tests/support/servicedoubles.h"

#include <climits>
#include <cmath>
#include <string>

namespace directions_test {

namespace
{
void expectV3d(const RwV3d& got, const RwV3d& want, RwReal tolerance = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}
} // namespace

TEST(Directions, RandomRangesAndChances)
{
    RandomSeed(5489);
    // RandomNext gives 1351727964 as the first draw for this seed. Divided by 2^31 that is
    // 0.62944738, which over 0 to 100 becomes 62.944738. A change to the generator or to the
    // scaling shows here.
    EXPECT_NEAR(RandomRange(0, 100), 62.944738f, 1e-4f);
    // Equal bounds draw nothing.
    RandomSeed(5489);
    EXPECT_EQ(RandomRange(5, 5), 5);
    EXPECT_EQ(RandomNext(), 1351727964u);
    for (int i = 0; i < 2000; ++i)
    {
        // Reversed bounds are accepted and still give values from 0 up to, but not including, 10.
        const RwReal r = RandomRange(10, 0);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        ASSERT_FALSE(RandomChance(0));
        ASSERT_TRUE(RandomChance(100));
    }
    int halves = 0;
    for (int i = 0; i < 1000; ++i)
        halves += RandomHalfChance() ? 1 : 0;
    EXPECT_GT(halves, 400);
    EXPECT_LT(halves, 600);
    EXPECT_EQ(EnemyResetStub(), 1);
}

TEST(Directions, WideTextNumbers)
{
    struct Read
    {
        std::u16string text;
        RwInt32 value;
    };
    // Characters other than digits are skipped, so "1,234" reads as 1234 and "x7y" as 7. A minus
    // counts even after the digits. Values out of range stop at INT_MAX or INT_MIN instead of
    // wrapping, and text without digits gives 0.
    const Read reads[] = {
        {u"-12\r\n", -12}, {u"1,234", 1234}, {u"", 0},          {u"12-", -12},
        {u"x7y", 7},       {u"\r\n", 0},     {u"99999999999", INT_MAX},
        {u"-99999999999", INT_MIN},          {u"2147483647", INT_MAX},
    };
    for (const Read& r : reads)
        EXPECT_EQ(WideToInt(r.text.c_str()), r.value);
    EXPECT_EQ(WideToInt(nullptr), 0);

    struct Write
    {
        RwInt32 value, length;
        std::u16string text;
    };
    // The length includes the terminator, so 1234 with length 3 keeps its two leading digits,
    // "12", and length 1 leaves room for the terminator alone. At most six digits are written, and
    // there it is the low ones that stay: 1234567 becomes "234567". Zero and negative values give
    // empty text.
    const Write writes[] = {
        {1234, 3, u"12"},        {1234, 10, u"1234"}, {0, 10, u""},  {-5, 10, u""},
        {1234567, 10, u"234567"}, {5, 1, u""},        {999999, 7, u"999999"},
    };
    for (const Write& w : writes)
    {
        char16_t out[16];
        // Filling with '#' leaves no zero in the buffer, so the terminator that ends the string
        // below must come from IntToWide.
        std::fill(std::begin(out), std::end(out), u'#');
        IntToWide(w.value, out, w.length);
        EXPECT_EQ(std::u16string(out), w.text) << w.value << " " << w.length;
    }
}

TEST(Directions, FacingAndMatrices)
{
    RwMatrix m{};
    m.pos = {1, 2, 3};
    // A yaw of 90 degrees turns the facing from +z to +x, and the position set beforehand has to
    // survive the call.
    SetMatrixYaw(&m, 90);
    expectV3d(m.at, {1, 0, 0});
    expectV3d(m.pos, {1, 2, 3});

    const RwV3d pos{4, 5, 6}, dir{0, 0, 2};
    // The direction is used at its own length: right is up cross at, and (0,1,0) x (0,0,2) =
    // (2,0,0). Callers wanting a matrix without scale must pass a unit vector.
    SetMatrixFromDirection(&m, &pos, &dir);
    expectV3d(m.right, {2, 0, 0});
    expectV3d(m.up, {0, 1, 0});
    expectV3d(m.pos, pos);
    const RwV3d tilted{0, 1, 1};
    // The tilted up vector gives the same right, since its z part is parallel to the direction and
    // drops out of the cross product.
    SetMatrixFromAxes(&m, &pos, &dir, &tilted);
    expectV3d(m.right, {2, 0, 0});

    RwV3d out;
    const RwV3d v{3, 0, 4}, zero{0, 0, 0};
    EXPECT_FLOAT_EQ(NormalizeOrZero(&out, &v), 5);
    expectV3d(out, {0.6f, 0, 0.8f});
    // A zero vector has no direction, so the result is the zero vector and length 0 rather than
    // the outcome of a division by zero.
    EXPECT_EQ(NormalizeOrZero(&out, &zero), 0);
    expectV3d(out, zero);
}

class DirectionsEngine : public StartedEngine
{
protected:
    RwUInt32 arenaSize() const override { return 1024 * 1024; }
    // Plugins extend the engine's object types, so they have to be registered before objects of
    // those types are created.
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_EQ(RwCollisionPluginRegister(), 1);
        ASSERT_TRUE(RwHierarchyPluginRegister());
    }
};

TEST_F(DirectionsEngine, TheClumpsHierarchyAtAnyDepth)
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* a = RwFrameCreate();
    RwFrame* b = RwFrameCreate();
    RwFrame* c = RwFrameCreate();
    RwClumpSetFrame(clump, root);
    RwFrameAddChild(root, a);
    RwFrameAddChild(a, b);
    RwFrameAddChild(root, c);
    EXPECT_EQ(GetClumpHierarchy(clump), nullptr);
    const RwUInt32 flags[1] = {rwHIERARCHYPUSHPARENTMATRIX | rwHIERARCHYPOPPARENTMATRIX};
    const RwInt32 ids[1] = {1};
    RwHierarchy* h = RwHierarchyCreate(1, flags, ids, 0, 36);
    ASSERT_NE(h, nullptr);
    // The hierarchy hangs on b, a grandchild of the root, so looking only at the clump's frame or
    // its direct children would miss it.
    RwFrameSetHierarchy(b, h);
    EXPECT_EQ(GetClumpHierarchy(clump), h);
    EXPECT_EQ(GetClumpHierarchy(nullptr), nullptr);
    RwClumpDestroy(clump);
}

TEST_F(DirectionsEngine, TurnTowardSteps)
{
    RwFrame* f = RwFrameCreate(); // facing +z
    struct Case
    {
        RwV3d direction;
        RwReal maxStep;
        RwInt32 result;
        RwReal angle;
        RwV3d axis;
    };
    // The frame faces +z, so +x lies 90 degrees away about +y and is cut to the 30-degree step,
    // while -x turns about -y. With a limit of 120 the full 90 is returned. In the last case
    // atan(0.01) is about 0.57 degrees, which is reported as angle 0 with result 1.
    const Case cases[] = {
        {{0, 5, 0}, 30, 0, 0, {0, 1, 0}},     // straight up: nothing to turn
        {{1, 0, 0}, 30, 1, 30, {0, 1, 0}},
        {{-1, 0, 0}, 30, 1, 30, {0, -1, 0}},
        {{-1, 7, 0}, 120, 1, 90, {0, -1, 0}}, // y ignored
        {{0.01f, 0, 1}, 30, 1, 0, {9, 9, 9}}, // within a degree: axis untouched
    };
    for (const Case& c : cases)
    {
        // The values 9 and -1 are not expected from a real turn, so they reveal whether an output
        // was written.
        RwV3d axis{9, 9, 9};
        RwReal angle = -1;
        EXPECT_EQ(TurnToward(c.maxStep, c.direction, f, &axis, &angle), c.result);
        EXPECT_NEAR(angle, c.angle, 1e-2f);
        expectV3d(axis, c.axis);
    }
    RwFrameDestroy(f);
}

namespace
{
class Enemy : public GameObject
{
public:
    RwInt32 GetObjectType() override { return 1; }
    RwV3d* GetPosition() override { return &pos; }
    RwV3d pos{44, 0, 0};
};

class Enemies : public SmallEnemyManagerDouble
{
public:
    // The enemy whose update is running; the search leaves it out so that it does not block
    // itself.
    GameObject* updating = nullptr;
    GameObject* GetUpdatingEnemy() override { return updating; }
};

class Stage : public CollisionOnlyStage
{
public:
    Enemies enemies;
    SmallEnemyManager* GetSmallEnemyManager() override { return &enemies; }
};
} // namespace

TEST_F(DirectionsEngine, FreeDirectionsAwayFromAPoint)
{
    // A wall at x 50 facing -x.
    std::vector<worldbytes::Triangle> t;
    // The wall spans y -50 to 100 and z -100 to 100, wide enough for the turned probes below to
    // hit it.
    worldbytes::quad(t, {50, -50, -100}, {0, 0, 200}, {0, 150, 0});
    RwWorld* world = worldbytes::readWorld(worldbytes::worldFile(t, 8));
    ASSERT_NE(world, nullptr);
    Stage stage;
    stage.world = world;
    SetStageWorld(&stage);
    CollisionRegistry registry;
    registry.Init();
    RwV3d out;
    EXPECT_EQ(FindFreeDirection({40, 1, 0}, {0, 1, 0}, 20, 5, &out), 0); // no registry yet
    SetCollisionRegistry(&registry);

    // Probes of 20 toward +x meet the wall after 10: the second such probe
    // (turned 6 degrees) is taken.
    EXPECT_EQ(FindFreeDirection({40, 1, 0}, {0, 1, 0}, 20, 5, &out), 1);
    const RwReal c6 = std::cos(6 * 3.14159265f / 180), s6 = std::sin(6 * 3.14159265f / 180);
    expectV3d(out, {50, 0, -10 * s6 / c6}, 0.05f);
    // Wanting more than 15, the probes turn until the wall lies far enough
    // along them: +54 degrees is remembered, -54 taken.
    EXPECT_EQ(FindFreeDirection({40, 1, 0}, {0, 1, 0}, 20, 15, &out), 1);
    const RwReal t54 = std::tan(54 * 3.14159265f / 180);
    expectV3d(out, {50, 0, 10 * t54}, 0.05f);

    // An enemy in the way is taken as free, unless it is the one asking.
    Enemy enemy;
    registry.Register(&enemy);
    EXPECT_EQ(FindFreeDirection({40, 1, 0}, {0, 1, 0}, 20, 15, &out), 1);
    expectV3d(out, {40, 0, 0}, 0.05f); // it stands on the start
    stage.enemies.updating = &enemy;
    EXPECT_EQ(FindFreeDirection({40, 1, 0}, {0, 1, 0}, 20, 15, &out), 1);
    expectV3d(out, {50, 0, 10 * t54}, 0.05f);
    registry.Unregister(&enemy);

    // The navigation interface answers every probe; the first one is taken.
    EXPECT_EQ(FindFreeDirectionOnNavMesh({40, 1, 0}, {0, 1, 0}, 20, &out), 1);
    expectV3d(out, {60, 1, 0});

    // One probe per step: the interface takes the first; then the search is
    // over.
    EXPECT_EQ(StepFreeDirection(&out), -1);
    BeginFreeDirectionSteps({40, 1, 0}, {0, 1, 0}, 20, 10);
    EXPECT_EQ(StepFreeDirection(&out), 1);
    expectV3d(out, {60, 1, 0});
    EXPECT_EQ(StepFreeDirection(&out), -1);

    // The registry and stage are locals and the stage points to the world, so the shared pointers
    // are cleared before any of them is released.
    SetCollisionRegistry(nullptr);
    registry.Release();
    SetStageWorld(nullptr);
    RwWorldDestroy(world);
}

TEST(Directions, GevExGroups)
{
    // The file: a group count, then per group its id count and ids.
    const std::string text = "2\n3 10 20 30\r\n1\t7 99\n";
    GevExList list;
    EXPECT_EQ(list.Release(), 0);
    ASSERT_EQ(list.Parse(text.data(), text.size()), 1);
    ASSERT_EQ(list.GetGroupCount(), 2);
    EXPECT_EQ(list.GetGroup(0), (std::vector<RwInt32>{10, 20, 30}));
    EXPECT_EQ(list.GetGroup(1), (std::vector<RwInt32>{7}));
    EXPECT_EQ(list.ApplyGroup(1), 1);
    EXPECT_EQ(list.ApplyGroup(2), 0);
    EXPECT_EQ(list.ApplyGroup(-1), 0);
    EXPECT_EQ(list.Release(), 1);
    EXPECT_EQ(list.GetGroupCount(), 0);

    // Refused are missing or non-numeric counts, negative counts, too few lines or ids, a
    // malformed id such as "2z" and a number too large. Extra text after the group count is
    // refused too, unlike extra ids on a group line.
    const std::string refused[] = {"", "x\n", "-1\n", "3\n1 5\n", "1\n3 1 2\n", "1\n-2\n",
                                   "1 2\n1 1\n", "1\n2 1 2z\n", "99999999999\n"};
    for (const std::string& bad : refused)
    {
        EXPECT_EQ(list.Parse(bad.data(), bad.size()), 0) << bad;
        EXPECT_EQ(list.GetGroupCount(), 0) << bad;
    }
    // A count of zero is a valid file and returns 1, whereas text with no count at all fails.
    const std::string empty = "0\n";
    EXPECT_EQ(list.Parse(empty.data(), empty.size()), 1);
}
}  // namespace directions_test
