/*
 * Checks the utility helpers that build image paths, compute jump arcs, aim matrices and frames,
 * find frames by name, copy clumps, fill screen quads and report bad floats. The cases that create
 * engine objects run on the UtilityEngine fixture, which registers the world and user data
 * plugins; the others are plain tests. Matrix cases start from identity(), whose at axis is +Z,
 * and compare vectors through expectV3d with a small tolerance.
 */
#include "src/services/utility.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworldplugin.h"
#include "src/common/debugout.h"
#include "tests/support/enginefixture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace utility_test {

namespace
{
void expectV3d(const RwV3d& got, const RwV3d& want, RwReal tolerance = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

RwMatrix identity()
{
    RwMatrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    // The flag starts set, so that a case can see SetMatrixDirection clear it.
    m.flags = rwMATRIXTYPEORTHONORMAL;
    return m;
}
} // namespace

TEST(Utility, ModelImagePath)
{
    struct Case
    {
        const char* name;
        std::size_t capacity;
        RwInt32 ok;
        const char* out;
    };
    // The last four characters give way to one backslash, whatever they are. For "a.dff" the
    // result is a letter, a backslash and the terminator, so a capacity of 3 is just enough.
    const Case cases[] = {
        {"models\\en01\\en01.dff", 64, 1, "models\\en01\\en01\\"},
        {"a.dff", 3, 1, "a\\"}, // exactly fits
        {"a.dff", 2, 0, ""},    // one byte short
        {"abc", 64, 0, ""},     // shorter than four characters
        {".dff", 64, 1, "\\"},
    };
    for (const Case& c : cases)
    {
        // Starts as junk so that a refused call is seen to write an empty string rather than leave
        // the buffer alone.
        char out[64] = "junk";
        EXPECT_EQ(MakeModelImagePath(c.name, out, c.capacity), c.ok) << c.name;
        EXPECT_STREQ(out, c.out) << c.name;
    }
}

TEST(Utility, JumpArcs)
{
    JumpArc arc;
    const RwV3d from{0, 0, 0}, to{30, 0, 40}, dir{0.6f, 0, 0.8f}, up{0, 1, 0};
    arc.StartToPoint(&from, &to, 1);
    // The flat distance is 50 (30 and 40 as the sides), covered in one second.
    EXPECT_FLOAT_EQ(arc.horizontalSpeed, 50);
    // Under gravity -300 a level jump of one second has to leave at 300 * 1 / 2 = 150 to be down
    // again in time.
    EXPECT_FLOAT_EQ(arc.verticalSpeed, 150);
    EXPECT_FLOAT_EQ(arc.gravity, -300);
    RwV3d step, total{0, 0, 0};
    arc.Step(&dir, &up, 0.5f, &step);
    total = {total.x + step.x, total.y + step.y, total.z + step.z};
    // Half way up: 150 * 0.5 - 300 * 0.5 * 0.5 / 2 = 75 - 37.5 = 37.5. The second step falls by
    // the same amount, so the total ends level with the target.
    EXPECT_NEAR(total.y, 37.5f, 1e-4f);
    arc.Step(&dir, &up, 0.5f, &step);
    total = {total.x + step.x, total.y + step.y, total.z + step.z};
    expectV3d(total, {30, 0, 40});
    // A full second of -300 turns 150 into -150; Restart brings the starting value back.
    arc.Restart();
    EXPECT_FLOAT_EQ(arc.verticalSpeed, 150);

    arc.StartToHeight(20, 0.5f, 0);
    // To peak at 20 after 0.5 seconds the speed is 2 * 20 / 0.5 = 80, and the gravity that uses it
    // up by then is -80 / 0.5 = -160.
    EXPECT_FLOAT_EQ(arc.verticalSpeed, 80);
    EXPECT_FLOAT_EQ(arc.gravity, -160);
    EXPECT_NEAR(arc.Advance(0.5f)->y, 20, 1e-4f);
    arc.StartToHeight(20, 0, 0); // no time: no arc, no division by zero
    EXPECT_EQ(arc.gravity, 0);
    // Start sets the gravity itself, so the zero left by the call above does not carry over.
    arc.Start(10, 2);
    EXPECT_FLOAT_EQ(arc.gravity, -300);
    EXPECT_FLOAT_EQ(arc.startHorizontalSpeed, 2);
}

TEST(Utility, MatrixDirections)
{
    struct Case
    {
        RwV3d direction, right;
    };
    // The x parts, about 0.141 and 0.0999, give the two steep directions unit length.
    const RwReal s99 = std::sqrt(1 - 0.99f * 0.99f);
    const RwReal s995 = std::sqrt(1 - 0.995f * 0.995f);
    // The right axis is world up cross the direction, which is (z, 0, -x). Between a y of 0.99 and
    // 0.995 the rule changes to the direction cross world z, which is (y, -x, 0), because a
    // direction near world up leaves almost nothing of the first product. Neither result is scaled
    // to unit length.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, -1}},
        {{s99, 0.99f, 0}, {0, 0, -s99}},         // still from world up
        {{s995, 0.995f, 0}, {0.995f, -s995, 0}}, // from world z
        {{0, 2, 0}, {2, 0, 0}},                  // not normalised
    };
    for (const Case& c : cases)
    {
        RwMatrix m = identity();
        m.pos = {1, 2, 3};
        SetMatrixDirection(&m, &c.direction);
        expectV3d(m.at, c.direction);
        expectV3d(m.right, c.right);
        // At cross right, from axes already checked above. Lengths multiply: for (0,2,0) the up
        // axis comes out as (0,0,-4).
        const RwV3d up{m.at.y * m.right.z - m.at.z * m.right.y,
                       m.at.z * m.right.x - m.at.x * m.right.z,
                       m.at.x * m.right.y - m.at.y * m.right.x};
        expectV3d(m.up, up);
        expectV3d(m.pos, {1, 2, 3});
        // Axes of length 0.141 or 2 are not orthonormal, so the flag must not survive.
        EXPECT_EQ(m.flags & rwMATRIXTYPEORTHONORMAL, 0u);
    }
}

class UtilityEngine : public StartedEngine
{
protected:
    RwUInt32 arenaSize() const override { return 1024 * 1024; }
    // The frame names below live in the user data extension, and the clump case needs the world
    // plugin's objects.
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwUserDataPluginRegister());
    }
};

TEST_F(UtilityEngine, TurningTowardADirection)
{
    RwMatrix m = identity();
    m.pos = {5, 6, 7};
    const RwV3d back{0, 0, -1};
    const RwV3d right{1, 0, 0};
    EXPECT_EQ(TurnMatrixToward(&m, &right, 40, 1), 0); // 90 degrees away
    EXPECT_EQ(TurnMatrixToward(&m, &right, 40, 1), 0);
    // Two steps reach 80 degrees and a third would reach 120, beyond the 90 wanted, so the at axis
    // is set to the direction itself.
    EXPECT_EQ(TurnMatrixToward(&m, &right, 40, 1), 1); // passed: snapped
    expectV3d(m.at, right);
    expectV3d(m.pos, {5, 6, 7});
    EXPECT_NEAR(m.right.y, 0, 1e-6f);

    RwFrame* f = RwFrameCreate();
    EXPECT_EQ(TurnFrameToward(f, &right, 45, 0), 0);
    // One step of 45 degrees from +Z, without snapping, leaves x and z both at the root of one
    // half.
    EXPECT_NEAR(RwFrameGetMatrix(f)->at.x, std::sqrt(0.5f), 1e-4f);
    SetFrameDirection(f, &back);
    expectV3d(RwFrameGetMatrix(f)->at, back);
    expectV3d(RwFrameGetWorldMatrix(f)->at, back);
    RwFrameDestroy(f);
}

// From facing +z, 40 degrees a step with snapping: the calls until the
// matrix faces the direction, for directions all round, the exact opposite
// (at any length) among them, which must turn like any other.
TEST_F(UtilityEngine, TurningReachesEveryDirectionTheExactOppositeToo)
{
    struct Case
    {
        RwV3d direction;
        int calls; // the last one answers 1
    };
    // The count follows from the angle: 135 degrees takes steps to 40, 80 and 120 and then the
    // snap, 4 calls; 180 degrees goes on to 160 and snaps on the fifth.
    const Case cases[] = {
        {{0, 0, 1}, 1},  {{0, 0, 4}, 1},   {{1, 0, 0}, 3},       {{-1, 0, 0}, 3},
        {{1, 0, -1}, 4}, {{-1, 0, -1}, 4}, {{0.001f, 0, -1}, 5}, {{-0.001f, 0, -1}, 5},
        {{0, 0, -1}, 5}, {{0, 0, -3}, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.z);
        RwMatrix m = identity();
        m.pos = {5, 6, 7};
        int calls = 0;
        RwInt32 faced = 0;
        // The limit of 20 turns a matrix that never comes round into a failed count instead of an
        // endless loop.
        while (faced == 0 && calls < 20)
        {
            faced = TurnMatrixToward(&m, &c.direction, 40, 1);
            ++calls;
            // A level right axis and a level at axis show that the turn stays about the vertical,
            // with no roll or pitch creeping in.
            EXPECT_NEAR(m.right.y, 0, 1e-6f);
            EXPECT_NEAR(m.at.y, 0, 1e-5f);
        }
        EXPECT_EQ(calls, c.calls);
        // A matrix that already faces the way is left as it is, so (0,0,4) still gives a unit
        // axis. A snap copies the direction with its length, so (0,0,-3) ends as an axis of length
        // 3.
        expectV3d(m.at, c.calls == 1 ? RwV3d{0, 0, 1} : c.direction);
        expectV3d(m.pos, {5, 6, 7});
    }

    // Straight behind, the first step turns about the matrix's up, the same
    // way every time.
    RwMatrix first = identity(), again = identity();
    const RwV3d back{0, 0, -1};
    EXPECT_EQ(TurnMatrixToward(&first, &back, 40, 0), 0);
    EXPECT_EQ(TurnMatrixToward(&again, &back, 40, 0), 0);
    expectV3d(first.at, again.at, 0.0f);
    // Either side will do, hence the absolute value; the zero tolerance above already demands that
    // both runs choose the same one.
    EXPECT_NEAR(std::fabs(first.at.x), std::sin(40.0f * 3.14159265f / 180.0f), 1e-4f);
    EXPECT_NEAR(first.at.z, std::cos(40.0f * 3.14159265f / 180.0f), 1e-4f);

    // A matrix without an up axis turns about world up.
    RwMatrix flat = identity();
    flat.up = {0, 0, 0};
    EXPECT_EQ(TurnMatrixToward(&flat, &back, 40, 0), 0);
    EXPECT_NEAR(flat.at.z, std::cos(40.0f * 3.14159265f / 180.0f), 1e-4f);
}

namespace
{
// Writes the frame's user data extension directly, replacing what it held, so the engine must be
// running with the plugin registered. The arrays come from the engine's allocator and the case
// does not free them itself.
void name(RwFrame* frame, const char* text)
{
    constexpr RwUInt32 hint = 0x3011f;
    auto* ext = reinterpret_cast<RwUserDataExtension*>(
        reinterpret_cast<RwUInt8*>(frame) + RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE));
    auto* strings = static_cast<RwChar**>(RwCalloc(2, sizeof(RwChar*), hint));
    strings[0] = static_cast<RwChar*>(RwMalloc(std::strlen(text) + 1, hint));
    std::strcpy(strings[0], text);
    // An integer array first: only string arrays name a frame.
    auto* ints = static_cast<RwInt32*>(RwCalloc(2, 4, hint));
    auto* table = static_cast<RwUserDataArray*>(RwMalloc(2 * sizeof(RwUserDataArray), hint));
    table[0] = {nullptr, rwUSERDATAINT, 1, ints};
    table[1] = {nullptr, rwUSERDATASTRING, 1, strings};
    ext->numArrays = 2;
    ext->arrays = table;
}
} // namespace

TEST_F(UtilityEngine, FramesFoundByTheirUserDataName)
{
    // root - a - b ("Hand_R"); root - c ("hand_r"); root - d ("Hand_R")
    RwFrame* root = RwFrameCreate();
    RwFrame* f[4];
    for (RwFrame*& x : f)
        x = RwFrameCreate();
    RwFrameAddChild(root, f[0]);
    RwFrameAddChild(f[0], f[1]);
    RwFrameAddChild(root, f[2]);
    RwFrameAddChild(root, f[3]);
    name(f[1], "Hand_R");
    name(f[2], "hand_r");
    name(f[3], "Hand_R");

    FrameSearch one;
    std::strcpy(one.name, "HAND_R");
    // The answer is that of a frame callback: null means the search stopped at a match, which is
    // in found, and the frame itself means that nothing matched.
    EXPECT_EQ(FindFrameByName(root, &one), nullptr);
    EXPECT_NE(one.found, nullptr);
    FrameSearch none;
    std::strcpy(none.name, "foot");
    EXPECT_EQ(FindFrameByName(root, &none), root);
    EXPECT_EQ(none.found, nullptr);

    // There is room for all three matches although the first search may take only two, so a write
    // past the maximum shows in found[2] and stays inside the array.
    RwFrame* found[3] = {};
    FrameMultiSearch many;
    many.frames = found;
    many.maximum = 2;
    std::strcpy(many.name, "hand_r");
    FindFramesByName(root, &many);
    EXPECT_EQ(many.count, 2);
    EXPECT_EQ(found[2], nullptr);
    many.count = 0;
    many.maximum = 3;
    FindFramesByName(root, &many);
    EXPECT_EQ(many.count, 3);
    RwFrameDestroyHierarchy(root);
}

TEST_F(UtilityEngine, DuplicatedClumpsStandAlone)
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwClumpSetFrame(clump, root);
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    RwMaterial* m = RwMaterialCreate();
    g->morphTargets[0].verts[1] = {1, 0, 0};
    g->morphTargets[0].verts[2] = {0, 1, 0};
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 1, 2);
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], m);
    // The geometry holds its own reference to the material, so the one from creation can go; the
    // same holds for the geometry and its atomic below.
    RwMaterialDestroy(m);
    RwGeometryUnlock(g);
    RwAtomic* a = RwAtomicCreate();
    RwAtomicSetGeometry(a, g, 0);
    RwGeometryDestroy(g);
    RwAtomicSetFrame(a, root);
    RwClumpAddAtomic(clump, a);

    RwClump* copy = DuplicateClump(clump);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, clump);
    // The original goes first, so everything read from the copy afterwards has to outlive it.
    RwClumpDestroy(clump);
    EXPECT_EQ(RwClumpGetNumAtomics(copy), 1);
    RwAtomic* ca = nullptr;
    // The callback cannot capture, so the atomic comes out through the data pointer; returning it
    // lets the walk go on.
    RwClumpForAllAtomics(
        copy,
        [](RwAtomic* x, void* d)
        {
            *static_cast<RwAtomic**>(d) = x;
            return x;
        },
        &ca);
    ASSERT_NE(ca, nullptr);
    expectV3d(RwAtomicGetGeometry(ca)->morphTargets[0].verts[2], {0, 1, 0});
    RwClumpDestroy(copy);
    EXPECT_EQ(DuplicateClump(nullptr), nullptr);
}

TEST(Utility, ScreenQuadAndFloatCheck)
{
    RwIm2DVertex v[4];
    // The corner is (10,20) and the size 30 by 40, so the far corner is (40,60). A 32 by 16 piece
    // of a 64 by 32 texture ends at 0.5 in both u and v.
    BuildScreenQuad(v, 10, 20, 30, 40, 0.1f, 0, 0, 32, 16, 64, 32);
    const RwReal want[4][4] = {
        {10, 20, 0, 0}, {10, 60, 0, 0.5f}, {40, 20, 0.5f, 0}, {40, 60, 0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(v[i].x, want[i][0]);
        EXPECT_EQ(v[i].y, want[i][1]);
        EXPECT_EQ(v[i].u, want[i][2]);
        EXPECT_EQ(v[i].v, want[i][3]);
        EXPECT_EQ(v[i].emissiveColor, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v[i].rhw, 0.1f);
    }
    // A bad value is reported as a line of the game's debug output.
    static std::string seen;
    seen.clear();
    // The hook takes a plain function, which works here because a static string needs no capture.
    SetDebugOutputHook([](const char* text) { seen += text; });
    EXPECT_EQ(CheckFloat(__FILE__, __LINE__, 1.5f), 1);
    EXPECT_EQ(seen, "");
    EXPECT_EQ(CheckFloat("here.cpp", 12, std::nanf("")), 0);
    EXPECT_EQ(seen, "=== $$$$ === $$$ === $$$ file = here.cpp line = 12\n");
    EXPECT_EQ(CheckFloat(nullptr, 0, INFINITY), 0);
    // Without this, debug output from later tests would still be added to the string.
    SetDebugOutputHook(nullptr);
}
}  // namespace utility_test
