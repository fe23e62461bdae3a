// The collision registry's lists and shapes, the primitives, and the queries
// on a small world made here (floor, wall, step, ledge) with objects and a
// model whose marked atomics form its collision body.
#include "src/services/collisionregistry.h"

#include "src/common/cameraview.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "tests/support/collisionworld.h"
#include "tests/support/modelparts.h"

#include <vector>

namespace collision_test {

namespace
{
class Actor : public GameObject
{
public:
    Actor(RwInt32 type, RwV3d at, RwClump* clump = nullptr) : type_(type), pos_(at), clump_(clump) {}
    RwInt32 GetObjectType() override { return type_; }
    RwV3d* GetPosition() override { return &pos_; }
    RwClump* GetClump() override { return clump_; }

private:
    RwInt32 type_;
    RwV3d pos_;
    RwClump* clump_;
};

// Compares component by component, so a failure names the axis that is off. The default tolerance
// of 1e-3 leaves room for float rounding in the sweeps.
void expectV3d(const RwV3d& got, const RwV3d& want, RwReal tolerance = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}
} // namespace

// Shapes and the registry's lists ---------------------------------------------------------

TEST(CollisionShape, SphereAndCylinderFromTheBox)
{
    struct Case
    {
        // The corners are written upper first, then lower, which is the order of the box's
        // members.
        RwBBox box;
        RwV3d sphereOffset;
        RwReal sphereRadius;
        RwV3d cylinderBase;
        RwReal cylinderRadius, cylinderHeight;
    };
    // The third box spans x from -50 to 70, y from 0 to 50 and z from -20 to 20, so its centre is
    // {10, 25, 0} and its half extents are 60, 25 and 20. The sphere takes the largest half
    // extent, 60. The cylinder takes the larger of the two level ones, also 60, stands on the
    // box's bottom and is 50 high. In the first box the two differ: 10 for the sphere from the
    // height, 7 for the cylinder.
    const Case cases[] = {
        {{{7, 20, 7}, {-7, 0, -7}}, {0, 10, 0}, 10, {0, 0, 0}, 7, 20},
        {{{9, 9, 9}, {-9, -9, -9}}, {0, 0, 0}, 9, {0, -9, 0}, 9, 18},
        {{{70, 50, 20}, {-50, 0, -20}}, {10, 25, 0}, 60, {10, 0, 0}, 60, 50},
        {{{0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, 0, {0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases)
    {
        CollisionShape s;
        s.box = c.box;
        s.SphereFromBox();
        s.CylinderFromBox();
        expectV3d(s.sphereOffset, c.sphereOffset);
        EXPECT_FLOAT_EQ(s.sphereRadius, c.sphereRadius);
        expectV3d(s.cylinderBase, c.cylinderBase);
        EXPECT_FLOAT_EQ(s.cylinderRadius, c.cylinderRadius);
        EXPECT_FLOAT_EQ(s.cylinderHeight, c.cylinderHeight);
    }
}

TEST(CollisionRegistry, TypesGoToTheirListsWithTheListsShape)
{
    struct Case
    {
        // The list is an index into the registry's lists. The mask and kind belong to that list
        // rather than to the single object, and are read back after the registration.
        RwInt32 type, list;
        RwUInt32 mask, kind;
    };
    const Case cases[] = {
        {101, 0, 2, collSHAPECYLINDER},   {102, 0, 2, collSHAPECYLINDER},
        {129, 1, 4, collSHAPECYLINDER},   {211, 3, 96, collSHAPEBOX},
        {1, 16, 320, collSHAPEBOX},       {13, 17, 576, collSHAPECYLINDER},
        {507, 22, 1024, collSHAPECYLINDER}, {510, 26, 1088, collSHAPESPHERE},
        {636, 28, 64, collSHAPESPHERE},   {12, 40, 448, collSHAPECYLINDER},
        {408, 49, 16, collSHAPECYLINDER}, {106, 55, 4, collSHAPEBOX},
        {99, 58, 320, collSHAPECYLINDER}, {525, 59, 8192, collSHAPEMESH},
        {227, 60, 40960, collSHAPEMESH},  {40, 61, 576, collSHAPECYLINDER},
    };
    for (const Case& c : cases)
    {
        // Each case gets a fresh registry. Types 101 and 102 share list 0, so with a common one
        // the count would reach 2 and the second type would meet a shape that the first had
        // already set.
        CollisionRegistry r;
        Actor a(c.type, {1, 2, 3});
        r.Register(&a);
        EXPECT_EQ(CollisionRegistry::ListForType(c.type), c.list) << c.type;
        const CollisionList& l = r.lists[c.list];
        ASSERT_EQ(l.count, 1) << c.type;
        EXPECT_EQ(l.objects[0], &a);
        // This compares addresses, not coordinates: the list keeps the object's own position
        // pointer. A moved object is therefore seen at its new place without being registered
        // again, and the pointer has to stay valid while the entry exists.
        EXPECT_EQ(l.positions[0], a.GetPosition());
        EXPECT_EQ(l.mask, c.mask) << c.type;
        EXPECT_EQ(l.shape.kind, c.kind) << c.type;
    }
    // Ids without a list change nothing.
    CollisionRegistry r;
    for (RwInt32 type : {0, 6, 8, 103, 105, 123, 205, 220, 244, 502, 511, 601, 1000})
    {
        Actor a(type, {0, 0, 0});
        r.Register(&a);
        EXPECT_EQ(CollisionRegistry::ListForType(type), -1) << type;
    }
    // A capacity of 0 in each list shows that a refused id does not even make room for an entry,
    // which a check of the counts alone would miss.
    for (const CollisionList& l : r.lists)
        EXPECT_EQ(l.capacity, 0);
}

TEST(CollisionRegistry, RegistrationKeepsOneEntryAndReusesSlots)
{
    CollisionRegistry r;
    Actor a(101, {0, 0, 0}), b(102, {0, 0, 0}), c(101, {0, 0, 0});
    r.Register(&a);
    // Registering the same object again is harmless: it is found in the list and gets no second
    // entry, so one Unregister is enough to remove it.
    r.Register(&a);
    EXPECT_EQ(r.lists[0].count, 1);
    r.Unregister(&a);
    EXPECT_EQ(r.lists[0].count, 0);
    // Removal empties the slot but keeps the storage. The next Register fills that slot, so the
    // capacity stays at 1 until two objects are held at once.
    EXPECT_EQ(r.lists[0].capacity, 1);
    r.Register(&b);
    EXPECT_EQ(r.lists[0].capacity, 1);
    r.Register(&a);
    r.Register(&c);
    EXPECT_EQ(r.lists[0].capacity, 3);
    // The last entry fills the hole.
    r.Unregister(&b);
    // The list held b, a, c. Removing b moves the last entry, c, into slot 0 and clears slot 2,
    // leaving c, a, null. The order of registration is therefore not kept after a removal.
    EXPECT_EQ(r.lists[0].count, 2);
    EXPECT_EQ(r.lists[0].objects[0], &c);
    EXPECT_EQ(r.lists[0].objects[1], &a);
    EXPECT_EQ(r.lists[0].objects[2], nullptr);
    r.Unregister(&b); // absent
    EXPECT_EQ(r.lists[0].count, 2);
    // The explicit id wins over the object's own.
    Actor proxy(0, {0, 0, 0});
    // The object's own id is 0, which has no list, so only the explicit 227 can bring it into list
    // 60. The same id has to be passed to Unregister, since the object's own would not lead back
    // to that list.
    r.Register(&proxy, 227);
    EXPECT_EQ(r.lists[60].count, 1);
    EXPECT_EQ(r.lists[60].records[0]->count, 0); // no clump: a body nothing hits
    r.Unregister(&proxy, 227);
    EXPECT_EQ(r.lists[60].count, 0);
}

// Ids 7 and 1 share list 16 but bring different boxes, with tops at 18 and 15. The first one
// registered sets the list's shape, and emptying the list does not undo that; only Init lets the
// next id choose again.
TEST(CollisionRegistry, TheFirstIdFixesTheShapeUntilInit)
{
    CollisionRegistry r;
    r.Init();
    Actor kind7(7, {0, 0, 0}), kind1(1, {0, 0, 0});
    r.Register(&kind7);
    EXPECT_FLOAT_EQ(r.lists[16].shape.box.sup.y, 18);
    r.Unregister(&kind7);
    r.Register(&kind1);
    EXPECT_FLOAT_EQ(r.lists[16].shape.box.sup.y, 18);
    r.Init();
    r.Register(&kind1);
    EXPECT_FLOAT_EQ(r.lists[16].shape.box.sup.y, 15);
    // Half of the height of 15, as the sphere is derived again from the new box.
    EXPECT_FLOAT_EQ(r.lists[16].shape.sphereRadius, 7.5f);
}

// Id 16 goes to its own list 57 and also to list 58, the one that id 99 maps to. Unregister has to
// clear both, or a pointer to the object would stay behind in the second.
TEST(CollisionRegistry, MeshKindEnemiesAlsoStandAs99)
{
    CollisionRegistry r;
    Actor e(16, {0, 0, 0});
    r.Register(&e);
    EXPECT_EQ(r.lists[57].count, 1);
    EXPECT_EQ(r.lists[58].count, 1);
    r.Unregister(&e);
    EXPECT_EQ(r.lists[57].count, 0);
    EXPECT_EQ(r.lists[58].count, 0);
}

TEST(CollisionRegistry, TriggerBoxes)
{
    CollisionRegistry r;
    EventTriggerBox a, b, c;
    // Removing from a list that has never held anything returns -1, the same answer as for an
    // unknown box.
    EXPECT_EQ(r.RemoveTriggerBox(&a), -1);
    r.AddTriggerBox(&a);
    r.AddTriggerBox(&b);
    r.AddTriggerBox(&c);
    const CollisionList& l = r.lists[CollisionRegistry::TriggerList];
    EXPECT_EQ(l.mask, 36864u);
    EXPECT_EQ(l.shape.kind, collSHAPEBOX);
    EXPECT_EQ(l.boxes[1], &b.box);
    // The return value is the number of boxes left, here 2. The last box, c, moves into the freed
    // slot, and its entry in the parallel box array has to move with it, or the object and the
    // tested box would no longer match.
    EXPECT_EQ(r.RemoveTriggerBox(&a), 2);
    EXPECT_EQ(l.objects[0], &c);
    EXPECT_EQ(l.boxes[0], &c.box);
    EXPECT_EQ(l.boxes[2], nullptr);
    EventTriggerBox stranger;
    EXPECT_EQ(r.RemoveTriggerBox(&stranger), -1);
    EXPECT_EQ(l.count, 2);
    // Clear drops the entries but keeps the storage and the mask, so the list can be filled again
    // at once. Release also gives up the storage.
    r.Clear();
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.capacity, 3);
    EXPECT_EQ(l.mask, 36864u);
    r.Release();
    EXPECT_EQ(l.capacity, 0);
}

// Primitives ------------------------------------------------------------------------------

TEST(CollisionPrimitives, SweepsAgainstBoxesCylindersAndSpheres)
{
    const RwBBox box{{10, 10, 10}, {-10, 0, -10}};
    struct Case
    {
        const char* what;
        RwV3d centre;
        bool moves;
        RwV3d displacement;
        RwReal distance; // collNOHIT for none
        RwV3d vector;
    };
    // The distance runs from the sphere's centre at the end of the move to the nearest point of
    // the box, and the vector points there. From x 13 a move of -1 ends at 12, which is 2 from the
    // face at 10. In the level move case the offsets are 2 and 3, so the distance is the root of
    // 13, about 3.6055, while the vector loses its y part because the move has none.
    const Case boxCases[] = {
        {"inside, moving", {0, 5, 0}, true, {1, 0, 0}, 0, {0, 0, 0}},
        {"beside, moving in", {13, 5, 0}, true, {-1, 0, 0}, 2, {-2, 0, 0}},
        {"beside, moving away", {11, 5, 0}, true, {1, 0, 0}, collNOHIT, {0, 0, 0}},
        {"above, still", {0, 13, 0}, false, {0, 0, 0}, 3, {0, -3, 0}},
        {"level move clears y", {13, 13, 0}, true, {-1, 0, 0}, 3.6055f, {-2, 0, 0}},
        {"out of reach", {20, 5, 0}, false, {0, 0, 0}, collNOHIT, {0, 0, 0}},
        {"zero move counts as none", {0, 13, 0}, true, {0, 0, 0}, 3, {0, -3, 0}},
    };
    for (const Case& c : boxCases)
    {
        // The output starts at 9 in each component, so a primitive that reports a hit without
        // writing its vector fails the comparison.
        RwV3d v{9, 9, 9};
        const RwReal d =
            SweepSphereBox(&c.centre, 5, c.moves ? &c.displacement : nullptr, &box, &v);
        EXPECT_NEAR(d, c.distance, 1e-3f) << c.what;
        if (c.distance != collNOHIT) expectV3d(v, c.vector);
    }

    const RwV3d base{0, 0, 0};
    // The cylinder stands on y 0 with radius 10 and height 20. Unlike the box, it reports no hit
    // for a moving sphere whose centre is inside it, so something already within can walk out. A
    // move at right angles to the direction of the cylinder is no hit either, although the sphere
    // at x 11 still overlaps it.
    const Case cylinderCases[] = {
        {"inside, moving", {0, 5, 0}, true, {1, 0, 0}, collNOHIT, {0, 0, 0}},
        {"inside, still", {0, 5, 0}, false, {0, 0, 0}, 0, {0, 0, 0}},
        {"beside, moving in", {13, 5, 0}, true, {-1, 0, 0}, 2, {-2, 0, 0}},
        {"beside, moving along", {11, 5, 0}, true, {0, 0, 1}, collNOHIT, {0, 0, 0}},
        {"above the top", {0, 23, 0}, false, {0, 0, 0}, 3, {0, -3, 0}},
        {"too high", {0, 25.5f, 0}, false, {0, 0, 0}, collNOHIT, {0, 0, 0}},
    };
    for (const Case& c : cylinderCases)
    {
        RwV3d v{9, 9, 9};
        const RwReal d = SweepSphereCylinder(&c.centre, 5, c.moves ? &c.displacement : nullptr,
                                             &base, 10, 20, &v);
        EXPECT_NEAR(d, c.distance, 1e-3f) << c.what;
        if (c.distance != collNOHIT) expectV3d(v, c.vector);
    }

    // The point of the swept segment nearest the other centre.
    const RwV3d start{-20, 0, 1}, move{40, 0, 0}, other{0, 0, 0};
    RwV3d p, v;
    // The result is the distance of closest approach. The path from x -20 to 20 at z 1 passes the
    // origin at a distance of 1, inside the summed radii of 2. Without the move the centres stay
    // about 20 apart and nothing is hit.
    EXPECT_NEAR(SweepSphereSphere(&start, 1, &move, &other, 1, &p, &v), 1, 1e-5f);
    expectV3d(p, {0, 0, 1});
    expectV3d(v, {0, 0, -1});
    EXPECT_EQ(SweepSphereSphere(&start, 1, nullptr, &other, 1, &p, &v), collNOHIT);
}

TEST(CollisionPrimitives, SegmentsAndPoints)
{
    const RwBBox box{{10, 10, 10}, {-10, 0, -10}};
    struct LineCase
    {
        RwV3d start, end;
        RwReal t;
    };
    // The result is the fraction of the segment at which the box is entered. From x -30 to 10 the
    // length is 40 and the face at -10 lies 20 along it, giving 0.5.
    const LineCase lines[] = {
        {{0, 5, 0}, {50, 5, 0}, 0},           // starts inside
        {{-30, 5, 0}, {10, 5, 0}, 0.5f},      // enters the x slab halfway
        {{-30, 5, 0}, {-50, 5, 0}, collNOHIT}, // points away
        {{-30, 5, 0}, {-15, 5, 0}, collNOHIT}, // stops short
        {{-30, 20, 0}, {10, 20, 0}, collNOHIT}, // passes above
        {{0, 30, 0}, {0, -10, 0}, 0.5f},      // down onto the top
    };
    for (const LineCase& c : lines)
    {
        RwV3d at;
        EXPECT_NEAR(IntersectLineBox(&c.start, &c.end, &box, &at), c.t, 1e-5f);
    }
    const RwV3d a{-10, 1, 0}, b{10, 1, 0}, centre{0, 0, 0};
    RwV3d at;
    // Unlike the box test, this returns the distance between the line and the centre, here 1, and
    // not a fraction, which would be 0.5 at the same point.
    EXPECT_NEAR(IntersectLineSphere(&a, &b, &centre, 2, &at), 1, 1e-5f);
    expectV3d(at, {0, 1, 0});
    // The distance has to be strictly below the radius: a line that only grazes the sphere misses,
    // and a sphere of radius 0 cannot be hit even by a line through its centre.
    EXPECT_EQ(IntersectLineSphere(&a, &b, &centre, 1, &at), collNOHIT);
    const RwV3d through{-10, 0, 0}, past{10, 0, 0};
    EXPECT_EQ(IntersectLineSphere(&through, &past, &centre, 0, &at), collNOHIT);

    const RwV3d up{0, 1, 0}, p0{0, 0, 0}, p1{0, 0, 10}, p2{10, 0, 0};
    const RwV3d in{2, 3, 2}, out{8, 0, 8};
    // The first point floats 3 above the triangle's plane and still counts as inside, because only
    // the edges are tested. A caller has to bring the point onto the plane itself if that matters.
    EXPECT_EQ(PointInTriangle(&in, &up, &p0, &p1, &p2), 1);
    EXPECT_EQ(PointInTriangle(&out, &up, &p0, &p1, &p2), 0);

    const RwV3d s{-20, 5, 0}, e{20, 5, 0}, base{0, 0, 0};
    // Both lines are 40 long and meet the cylinder after 10 of it, the first at its side at x -10,
    // the second at its top at y 20, so both give 0.25.
    EXPECT_NEAR(IntersectLineCylinder(&s, &e, &base, 10, 20), 0.25f, 1e-5f);
    const RwV3d top{0, 30, 0}, bottom{0, -10, 0};
    EXPECT_NEAR(IntersectLineCylinder(&top, &bottom, &base, 10, 20), 0.25f, 1e-5f);
    const RwV3d down{0, -1, 0}, origin{0, 10, 0}, n{0, 1, 0};
    EXPECT_NEAR(IntersectRayPlane(&origin, &down, &centre, &n), 10, 1e-5f);
    // A ray that leads away from the plane gives -1 and not collNOHIT, so a caller has to test for
    // a negative result here.
    EXPECT_EQ(IntersectRayPlane(&origin, &up, &centre, &n), -1);
    EXPECT_EQ(NoHitDistance(), collNOHIT);
}

TEST(CollisionPrimitives, Overlaps)
{
    const RwV3d c{0, 0, 0}, other{5, 0, 0}, toward{1, 0, 0}, away{-1, 0, 0};
    // Touching counts as overlap: the centres are 5 apart and the radii add up to 5. A
    // displacement does not shift the sphere's end far enough to matter here; it decides by
    // direction, and one that leads away rules the overlap out. The box and cylinder versions
    // below keep to both rules.
    EXPECT_TRUE(OverlapSphereSphere(&c, 3, nullptr, &other, 2));
    EXPECT_TRUE(OverlapSphereSphere(&c, 3, &toward, &other, 2));
    EXPECT_FALSE(OverlapSphereSphere(&c, 3, &away, &other, 2));
    EXPECT_FALSE(OverlapSphereSphere(&c, 2, nullptr, &other, 2));
    const RwBBox box{{10, 10, 10}, {4, -10, -10}};
    EXPECT_TRUE(OverlapSphereBox(&c, 4, nullptr, &box));
    EXPECT_FALSE(OverlapSphereBox(&c, 3.9f, nullptr, &box));
    EXPECT_TRUE(OverlapSphereBox(&c, 4, &toward, &box));
    EXPECT_FALSE(OverlapSphereBox(&c, 4, &away, &box));
    const RwV3d base{6, -5, 0};
    EXPECT_TRUE(OverlapSphereCylinder(&c, 3, nullptr, &base, 3, 10));
    EXPECT_FALSE(OverlapSphereCylinder(&c, 2.9f, nullptr, &base, 3, 10));
    EXPECT_TRUE(OverlapSphereCylinder(&c, 3, &toward, &base, 3, 10));
    EXPECT_FALSE(OverlapSphereCylinder(&c, 3, &away, &base, 3, 10));
}

// Queries on a world ----------------------------------------------------------------------

namespace
{
// The floor at y 0 for z up to 50 and a lower floor at y -2 beyond, the
// ledge's face between them facing +z; a wall at x 50 facing -x; a step 4
// high over x -60 to -40, z -20 to 20, its side facing +x.
std::vector<worldbytes::Triangle> testTriangles()
{
    // The order of the two edge vectors sets the side a quad faces, by their cross product. The
    // floor's edges along z and then x give a normal along +y; swapping them would turn it
    // downward, and one-sided tests would pass through it.
    std::vector<worldbytes::Triangle> t;
    worldbytes::quad(t, {-100, 0, -100}, {0, 0, 150}, {200, 0, 0});
    worldbytes::quad(t, {-100, -2, 50}, {0, 0, 100}, {200, 0, 0});
    worldbytes::quad(t, {-100, -2, 50}, {200, 0, 0}, {0, 2, 0});
    worldbytes::quad(t, {50, 0, -100}, {0, 0, 150}, {0, 100, 0});
    worldbytes::quad(t, {-60, 4, -20}, {0, 0, 40}, {20, 0, 0});
    worldbytes::quad(t, {-40, 0, -20}, {0, 4, 0}, {0, 0, 40});
    return t;
}

// Floors are 1, the step's top 2, faces 0.
RwInt32 surface(const RwV3d& a, const RwV3d& b, const RwV3d& c)
{
    // The y part of the cross product of the edges b - a and c - a. It is positive for a triangle
    // facing up and zero for an upright one, which therefore gets attribute 0.
    const RwReal ny = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
    if (ny <= 0) return 0;
    return a.y == 4 ? 2 : 1;
}

// Two triangles facing +y at y 0 over x and z in [-10, 10].
RwGeometry* floorGeometry()
{
    // Four corners shared by two triangles, wound so that both face +y. The bounding sphere set
    // below has to enclose the corners, which lie 10 times the root of 2, about 14.14, from the
    // middle; 14.2 just covers them.
    RwGeometry* g = RwGeometryCreate(4, 2, 0);
    RwV3d* v = g->morphTargets[0].verts;
    v[0] = {-10, 0, -10};
    v[1] = {-10, 0, 10};
    v[2] = {10, 0, 10};
    v[3] = {10, 0, -10};
    const RwUInt16 idx[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int i = 0; i < 2; ++i)
    {
        for (int k = 0; k < 3; ++k)
            g->triangles[i].vertIndex[k] = idx[i][k];
        g->triangles[i].matIndex = 0;
    }
    g->morphTargets[0].boundingSphere = {{0, 0, 0}, 14.2f};
    return g;
}
} // namespace

class CollisionWorld : public CollisionWorldTest
{
protected:
    void SetUp() override
    {
        CollisionWorldTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(testTriangles(), 4, surface));
    }

    // A model of two atomics over the floor geometry at the given height, the
    // first on a frame marked as collision when asked.
    RwClump* model(RwReal y, const char* mark)
    {
        // The second atomic is placed 500 above the first, far from the queries in these tests, so
        // a hit can only come from the first. The caller destroys the clump, and only after
        // unregistering the object that uses it.
        RwClump* clump = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(clump, root);
        for (int i = 0; i < 2; ++i)
        {
            RwFrame* f = RwFrameCreate();
            RwFrameAddChild(root, f);
            if (i == 0 && mark != nullptr) modelparts::nameFrame(f, mark);
            const RwV3d at{0, i == 0 ? y : y + 500, 0};
            RwFrameTranslate(f, &at, rwCOMBINEREPLACE);
            RwAtomic* a = RwAtomicCreate();
            RwGeometry* g = floorGeometry();
            RwAtomicSetGeometry(a, g, 0);
            // The atomic holds its own reference to the geometry after the set, so this gives up
            // only the creator's, and the geometry goes when the atomic does.
            RwGeometryDestroy(g);
            RwAtomicSetFrame(a, f);
            RwClumpAddAtomic(clump, a);
        }
        return clump;
    }
};

// The world lists hold the stage's worlds; released with the stage, they
// must not keep pointing at worlds that are destroyed next.
TEST_F(CollisionWorld, ReleaseForgetsTheWorlds)
{
    for (RwInt32 index : {CollisionRegistry::WorldList, CollisionRegistry::CameraWorldList})
        EXPECT_NE(registry.lists[index].shape.world, nullptr) << index;
    // Both the world pointer and the shape's kind have to be cleared, so that neither list still
    // looks as if it had a world to test.
    registry.Release();
    for (RwInt32 index : {CollisionRegistry::WorldList, CollisionRegistry::CameraWorldList})
    {
        EXPECT_EQ(registry.lists[index].shape.world, nullptr) << index;
        EXPECT_EQ(registry.lists[index].shape.kind, 0u) << index;
    }
}

TEST_F(CollisionWorld, SweepsAgainstTheWorld)
{
    struct Case
    {
        const char* what;
        RwV3d feet;
        bool moves;
        RwV3d displacement;
        RwInt32 code;
        RwReal distance;
        RwV3d vector;
        RwInt32 floorAttribute; // of the floor proxy when the code is 3
    };
    // Code 0 means no contact, 2 a wall and 3 a floor. The centre starts 5 above the given feet,
    // so feet at y -0.5 put it 4.5 over the floor. Feet exactly on the floor leave it at the
    // radius, which is no contact. When the centre itself crosses the wall, the distance is minus
    // the fraction of the move at the crossing and the vector is the whole move: from x 40 by 20
    // it meets x 50 halfway, giving -0.5.
    const Case cases[] = {
        {"sunk into the floor, still", {0, -0.5f, 0}, false, {}, 3, 4.5f, {0, -1, 0}, 1},
        {"level move over the floor", {0, 0, 0}, true, {3, 0, 0}, 0, 0, {}, 0},
        {"into the wall", {43, 0.5f, 0}, true, {3, 0, 0}, 2, 4, {1, 0, 0}, 0},
        {"along the wall", {43, 0.5f, 0}, true, {0, 0, 3}, 0, 0, {}, 0},
        {"through the wall", {40, 0.5f, 0}, true, {20, 0, 0}, 2, -0.5f, {20, 0, 0}, 0},
        {"down onto the step", {-50, 5, 0}, true, {0, -2, 0}, 3, 4, {0, -1, 0}, 2},
        {"up from the step", {-50, 4.5f, 0}, true, {0, 2, 0}, 0, 0, {}, 0},
    };
    for (const Case& c : cases)
    {
        const RwInt32 code = registry.SweepSphere(nullptr, &c.feet, c.moves ? &c.displacement : nullptr,
                                                  5, CollisionMask::World, 1, nullptr);
        EXPECT_EQ(code, c.code) << c.what;
        if (code == 0) continue;
        EXPECT_NEAR(registry.hitDistance, c.distance, 1e-3f) << c.what;
        expectV3d(registry.hitVector, c.vector);
        // World triangles have no game object of their own, so the registry reports its own proxy
        // as the hit, and the attribute of the floor is read from its floor proxy.
        EXPECT_EQ(registry.GetHit(0), &registry.worldHit) << c.what;
        if (code == 3)
        {
            EXPECT_EQ(registry.floorObject, &registry.floorHit) << c.what;
            EXPECT_EQ(registry.floorHit.attribute, c.floorAttribute) << c.what;
            EXPECT_GT(registry.floorHit.normal.y, 0.99f) << c.what;
        }
    }
    // The sweep sphere is kept, raised by the radius.
    const RwV3d feet{1, 2, 3};
    registry.SweepSphere(nullptr, &feet, nullptr, 5, CollisionMask::World, 1, nullptr);
    expectV3d(registry.sweepCentre, {1, 7, 3});
    EXPECT_EQ(registry.sweepRadius, 5);
}

TEST_F(CollisionWorld, MoveAndSlide)
{
    struct Case
    {
        const char* what;
        RwV3d feet;
        RwV3d displacement;
        RwInt32 groundFollow;
        RwInt32 code;
        RwV3d allowed;
    };
    // A contact pushes back by 1.1 times the overlap. Walking 3 with ground following probes 3
    // downward, which puts the centre 2 over the floor; the overlap of 3 gives a push of 3.3 and a
    // net lift of 0.3. At the wall the centre ends 4 away, so the push is 1.1 and the 3 becomes
    // 1.9. In the tunnel case the centre meets the wall after 10, and the move is cut by the
    // radius to 5.
    const Case cases[] = {
        // Flat ground: the probe down lands and the push out lifts by 0.3.
        {"walk on the floor", {0, 0, 0}, {3, 0, 0}, 1, 3, {3, 0.3f, 0}},
        {"walk without following", {0, 0, 0}, {3, 0, 0}, 0, 0, {3, 0, 0}},
        // Pushed back out to 5.1 from the wall; the move along it stays.
        {"slide along the wall", {43, 0.5f, 0}, {3, 0, 3}, 0, 2, {1.9f, 0, 3}},
        {"tunnel into the wall", {40, 0.5f, 0}, {20, 0, 0}, 0, 2, {5, 0, 0}},
        // Past the ledge the probe of |x| + |z| finds the lower floor.
        {"off the ledge", {0, 0, 56}, {0, 0, 4}, 1, 3, {0, -1.8f, 4}},
        {"fall onto the floor", {0, 3, 0}, {2, -5, 0}, 1, 3, {2, -2.8f, 0}},
    };
    for (const Case& c : cases)
    {
        // The displacement is both input and output, so each case passes a copy and keeps its
        // table entry unchanged.
        RwV3d d = c.displacement;
        EXPECT_EQ(registry.MoveAndSlide(nullptr, &c.feet, &d, 5, CollisionMask::World,
                                        c.groundFollow, 1, nullptr),
                  c.code)
            << c.what;
        expectV3d(d, c.allowed, 2e-3f);
    }
}

TEST_F(CollisionWorld, LineTestsAndSphereQueries)
{
    struct Case
    {
        RwV3d start, end;
        RwInt32 hit;
        RwReal fraction;
        RwV3d point;
    };
    const Case cases[] = {
        {{0, 10, 0}, {0, -10, 0}, 1, 0.5f, {0, 0, 0}},
        {{0, 10, 0}, {0, 20, 0}, 0, 1, {}},
        {{0, -10, 0}, {0, -1, 0}, 0, 1, {}}, // faces are one-sided
        {{0, 10, 0}, {100, 10, 0}, 1, 0.5f, {50, 10, 0}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(registry.LineTest(nullptr, &c.start, &c.end, CollisionMask::World, nullptr), c.hit);
        // Without a hit the fraction is 1, the full length of the segment, so a caller can scale
        // by it without first asking whether anything was hit.
        EXPECT_NEAR(registry.fraction, c.fraction, 1e-4f);
        if (c.hit)
        {
            expectV3d(registry.hitPoint, c.point);
            EXPECT_EQ(registry.GetHit(0), &registry.worldHit);
            EXPECT_EQ(registry.hitShape, &registry.lists[CollisionRegistry::WorldList].shape);
        }
    }
    // Without a camera world the camera list holds the collision world, so a
    // query of both world lists finds the proxy twice.
    const RwV3d centre{0, 3, 0};
    // The query takes its centre as given, unlike a sweep, which raises the feet by the radius. At
    // height 3 the floor is within the radius of 5; raised to 8 it would not be.
    EXPECT_EQ(registry.QuerySphere(nullptr, &centre, nullptr, 5,
                                   CollisionMask::World | CollisionMask::CameraWorld, 0, nullptr),
              2);
    EXPECT_EQ(registry.GetHit(0), &registry.worldHit);
    EXPECT_EQ(registry.GetHit(1), &registry.worldHit);
    EXPECT_EQ(registry.worldHit.attribute, 1);
    const RwV3d high{0, 30, 0};
    EXPECT_EQ(registry.QuerySphere(nullptr, &high, nullptr, 5, CollisionMask::World, 0, nullptr), 0);
}

TEST_F(CollisionWorld, ObjectsInOrderWithSkipsAndTies)
{
    Actor first(101, {20, 0, 0}), second(102, {20, 0, 0}), partner(110, {-20, 0, 0});
    registry.Register(&first);
    registry.Register(&second);
    registry.Register(&partner);
    const RwV3d feet{9, 0, 0}, move{3, 0, 0};
    // Both characters stand equally near: the first visited stays.
    EXPECT_EQ(registry.SweepSphere(nullptr, &feet, &move, 5, CollisionMask::Characters, 1, nullptr), 1);
    EXPECT_EQ(registry.GetHit(0), &first);
    // The centre ends at x 12 and the character's cylinder of radius 7 begins at x 13, so the
    // distance is 1 and the overlap with a radius of 5 is 4.
    EXPECT_NEAR(registry.hitDistance, 1, 1e-4f);
    RwV3d push;
    registry.ComputeSlide(&push, 5);
    expectV3d(push, {-4.4f, 0, 0}); // 1.1 times the overlap of 4
    // The first argument is left out of the sweep, so a mover does not hit itself. The last
    // argument leaves out one more object; with both characters named, nothing remains to hit.
    EXPECT_EQ(registry.SweepSphere(&first, &feet, &move, 5, CollisionMask::Characters, 1, nullptr), 1);
    EXPECT_EQ(registry.GetHit(0), &second);
    EXPECT_EQ(registry.SweepSphere(&first, &feet, &move, 5, CollisionMask::Characters, 1, &second), 0);

    const RwV3d centre{0, 5, 0};
    EXPECT_EQ(registry.QuerySphere(nullptr, &centre, nullptr, 13.5f,
                                   CollisionMask::Characters | CollisionMask::Partners, 0, nullptr),
              3);
    EXPECT_EQ(registry.GetHit(0), &first);
    EXPECT_EQ(registry.GetHit(1), &second);
    EXPECT_EQ(registry.GetHit(2), &partner);

    // Cylinders are line-tested as their boxes.
    const RwV3d a{0, 10, 0}, b{40, 10, 0};
    EXPECT_EQ(registry.LineTest(nullptr, &a, &b, CollisionMask::Characters, nullptr), 1);
    // The box of the character at x 20 begins at 13, and the segment is 40 long.
    EXPECT_NEAR(registry.fraction, 13.0f / 40.0f, 1e-5f);
    EXPECT_EQ(registry.GetHit(0), &first);
    registry.Unregister(&first);
    registry.Unregister(&second);
    registry.Unregister(&partner);
}

// Callers copy the hit array whole (a bomb's blast, a trolley's contacts):
// a query that finds fewer objects than the one before must not leave the
// earlier ones behind it.
TEST_F(CollisionWorld, ASphereQueryAnswersOnlyWhatItFound)
{
    Actor near(101, {0, 0, 0}), far(110, {200, 0, 0});
    registry.Register(&near);
    registry.Register(&far);
    const RwUInt32 both = CollisionMask::Characters | CollisionMask::Partners;
    const RwV3d middle{100, 5, 0}, here{0, 5, 0}, nowhere{0, 500, 0};
    // Two hits are required first, so that the smaller queries after it really have older entries
    // to drop.
    ASSERT_EQ(registry.QuerySphere(nullptr, &middle, nullptr, 150, both, 0, nullptr), 2);
    EXPECT_EQ(registry.QuerySphere(nullptr, &here, nullptr, 20, both, 0, nullptr), 1);
    EXPECT_EQ(registry.hits, std::vector<GameObject*>{&near});
    EXPECT_EQ(registry.QuerySphere(nullptr, &nowhere, nullptr, 5, both, 0, nullptr), 0);
    EXPECT_TRUE(registry.hits.empty());
    registry.Unregister(&near);
    registry.Unregister(&far);
}

TEST_F(CollisionWorld, SpheresPushOutAndHoldUp)
{
    Actor ball(614, {0, 30, 0}); // a sphere of radius 5
    registry.Register(&ball);
    const RwV3d beside{12, 30, 0}, down{0, -1, 0};
    // The ball's shape sits 5 above its position, with its centre at y 35, and the raised sweep
    // centre is at the same height. The two are then 12 apart, more than the radii of 5 and 5.
    EXPECT_EQ(registry.SweepSphere(nullptr, &beside, nullptr, 5, CollisionMask::ObjectsB, 0, nullptr), 0);
    // Sunk deep into its top: a floor; the push is 1.5 times the overlap of
    // 7 along the centres' line, never downward.
    const RwV3d onTop{0, 34, 0};
    EXPECT_EQ(registry.SweepSphere(nullptr, &onTop, &down, 5, CollisionMask::ObjectsB, 0, nullptr), 3);
    EXPECT_EQ(registry.floorObject, &ball);
    EXPECT_EQ(registry.GetHit(0), &ball);
    // For this sphere contact the fraction member holds the distance between the centres: the
    // sweep ends at 38, 3 above the ball's centre at 35. The overlap is 10 - 3 = 7 and the push
    // 10.5.
    EXPECT_NEAR(registry.fraction, 3, 1e-4f);
    RwV3d push;
    registry.ComputeSlide(&push, 5);
    expectV3d(push, {0, 10.5f, 0});
    // Moving away from the centre is no contact.
    const RwV3d up{0, 1, 0};
    EXPECT_EQ(registry.SweepSphere(nullptr, &onTop, &up, 5, CollisionMask::ObjectsB, 0, nullptr), 0);
    registry.Unregister(&ball);
}

TEST_F(CollisionWorld, TriggerBoxesAndBoxes)
{
    EventTriggerBox box;
    box.box = {{10, 10, 10}, {-10, 0, -10}};
    registry.AddTriggerBox(&box);
    const RwV3d inside{0, 2, 0}, move{1, 0, 0};
    // Inside: distance 0, a floor by the box rule, and no push.
    EXPECT_EQ(registry.SweepSphere(nullptr, &inside, &move, 5, CollisionMask::TriggerBoxes, 0, nullptr), 3);
    EXPECT_EQ(registry.hitDistance, 0);
    EXPECT_EQ(registry.floorObject, &box);
    // Starting from 9 shows that a contact without a push writes zeros and does not leave the
    // caller's vector untouched.
    RwV3d push{9, 9, 9};
    registry.ComputeSlide(&push, 5);
    expectV3d(push, {0, 0, 0});
    EXPECT_EQ(registry.QuerySphere(nullptr, &inside, nullptr, 1, CollisionMask::TriggerBoxes, 0, nullptr), 1);
    EXPECT_EQ(registry.GetHit(0), &box);
    registry.RemoveTriggerBox(&box);
}

TEST_F(CollisionWorld, MeshBodiesFromMarkedAtomics)
{
    RwClump* clump = model(20, "COLLISION");
    Actor body(218, {0, 20, 0}, clump);
    registry.Register(&body);
    const MeshRecord* record = registry.lists[60].records[0].get();
    ASSERT_EQ(record->count, 1);
    // The marked atomic is no longer drawn; the other one still is.
    EXPECT_EQ(RwAtomicGetFlags(record->atomics[0]) & rwATOMICRENDER, 0);
    // The box is kept in the atomic's own space and is wider than the geometry by 5 on each side:
    // x reaches 10 + 5 = 15 and the flat sheet at y 0 reaches down to -5. The atomic's height of
    // 20 does not enter here.
    EXPECT_NEAR(record->boxes[0].sup.x, 15, 1e-4f);
    EXPECT_NEAR(record->boxes[0].inf.y, -5, 1e-4f);

    const RwV3d a{0, 30, 0}, b{0, 10, 0};
    EXPECT_EQ(registry.LineTest(nullptr, &a, &b, CollisionMask::MeshBodies, nullptr), 1);
    // The triangles are tested where the frame puts them: from y 30 to 10 the line meets the sheet
    // at 20 halfway, not at the edge of the widened box.
    EXPECT_NEAR(registry.fraction, 0.5f, 1e-5f);
    EXPECT_EQ(registry.GetHit(0), &body);
    // Standing on the body: a floor, as it is not an enemy.
    const RwV3d feet{0, 19.5f, 0};
    EXPECT_EQ(registry.SweepSphere(nullptr, &feet, nullptr, 5, CollisionMask::MeshBodies, 1, nullptr), 3);
    EXPECT_EQ(registry.floorObject, &body);
    const RwV3d near{0, 23, 0};
    EXPECT_EQ(registry.QuerySphere(nullptr, &near, nullptr, 5, CollisionMask::MeshBodies, 0, nullptr), 1);
    registry.Unregister(&body);

    // A model without marks gives a body nothing hits.
    RwClump* plain = model(20, nullptr);
    Actor ghost(218, {0, 20, 0}, plain);
    registry.Register(&ghost);
    EXPECT_EQ(registry.lists[60].records[0]->count, 0);
    EXPECT_EQ(registry.LineTest(nullptr, &a, &b, CollisionMask::MeshBodies, nullptr), 0);
    registry.Unregister(&ghost);
    // The clumps go last, after their objects have left the registry, because the mesh record
    // points at atomics inside them.
    RwClumpDestroy(plain);
    RwClumpDestroy(clump);
}

TEST_F(CollisionWorld, CameraProbe)
{
    struct Case
    {
        const char* what;
        RwV3d eye, target;
        RwReal result;
        RwV3d eyeAfter;
    };
    // The result is 1 when the eye may stay, and the eye is changed in place otherwise. Behind the
    // wall it is brought to the wall at x 50. When no place is free the result is 0 and the eye
    // ends 1 from the target, on its own side. An eye on the target has no direction to probe and
    // is left alone.
    const Case cases[] = {
        {"free view", {30, 30, 0}, {0, 30, 0}, 1, {30, 30, 0}},
        {"behind the wall", {100, 30, 0}, {0, 30, 0}, 0.01f, {50, 30, 0}},
        {"eye on the target", {0, 30, 0}, {0, 30, 0}, 1, {0, 30, 0}},
        // Skimming the floor, no place frees the probe sphere.
        {"along the floor", {40, 11, 0}, {0, 11, 0}, 0, {1, 11, 0}},
    };
    for (const Case& c : cases)
    {
        RwV3d eye = c.eye;
        EXPECT_NEAR(registry.ProbeCamera(nullptr, &eye, &c.target, 10), c.result, 1e-4f) << c.what;
        expectV3d(eye, c.eyeAfter);
    }
    // The main camera's near clip sizes the sphere: with 20 it stands 21.5
    // back from the wall and the eye at its front, on the wall.
    struct Camera : MainCameraView
    {
        RwReal GetNearClip() override { return 20; }
    } camera;
    SetMainCameraView(&camera);
    RwV3d eye{100, 40, 0};
    const RwV3d target{0, 40, 0};
    // Leaving out the last argument makes the probe ask the main camera for its near clip, where
    // the table above passed 10 itself.
    EXPECT_NEAR(registry.ProbeCamera(nullptr, &eye, &target), 0.01f, 1e-4f);
    expectV3d(eye, {50, 40, 0});
    // Skimming the floor at 21: free with the default near clip, not with 20.
    RwV3d low{40, 21, 0};
    const RwV3d lowTarget{0, 21, 0};
    // At height 21 a sphere of 21.5 reaches the floor wherever it stands along the view, so no
    // position is free.
    EXPECT_EQ(registry.ProbeCamera(nullptr, &low, &lowTarget), 0);
    // The view is a local object, so the global pointer to it has to be cleared before the test
    // ends. The same probe is then repeated without a camera.
    SetMainCameraView(nullptr);
    low = {40, 21, 0};
    EXPECT_EQ(registry.ProbeCamera(nullptr, &low, &lowTarget), 1);
    expectV3d(low, {40, 21, 0});
}

TEST_F(CollisionWorld, SteeringAwayFromWhatStandsBeside)
{
    // Facing +z beside the wall: the right-hand probe touches it.
    RwMatrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    // The wall at x 50 is 5 to the right of this position. The height of 30 keeps the probes clear
    // of the floor.
    m.pos = {45, 30, 0};
    const RwV3d move{0, 0, 1}, target{0, 30, 0};
    RwV2d steer{0, 0};
    registry.SteerAroundObstacles(&m, &move, &target, &steer);
    // A touch on the right steers to the left, as a negative x.
    EXPECT_EQ(steer.x, -10);
    EXPECT_EQ(steer.y, 0);
    // Too low, or the target too far: nothing is steered.
    m.pos.y = 10;
    // The steering value is not reset between the calls, so a refused call that wrote zero or
    // added to it would show in the last check. The height is put back before the second call so
    // that only the far target can refuse it.
    registry.SteerAroundObstacles(&m, &move, &target, &steer);
    const RwV3d far{45, 30, 600};
    m.pos.y = 30;
    registry.SteerAroundObstacles(&m, &move, &far, &steer);
    EXPECT_EQ(steer.x, -10);
}
}  // namespace collision_test
