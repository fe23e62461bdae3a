/*
 * Tests a sphere, still or moving, and a segment against spheres, upright cylinders, boxes and
 * triangles. The triangle tests hand a query struct to the engine's triangle walks, whose
 * callbacks keep the smallest distance or fraction so far in a SweepContact. Each triangle sweep
 * first tries the sphere at its moved position and, when that finds nothing within the radius and
 * the move is long enough, follows the path of the centre as a segment. The contact's best values
 * are compared against but not reset here, so a caller needs a freshly constructed one unless
 * results are to be merged. Mesh records supply the marked atomics and the padded boxes that cull
 * them before their triangles are walked.
 */
#include "src/services/collisionshape.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworld.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace
{
using namespace vec3;
inline RwReal axis(const RwV3d& v, int k)
{
    return k == 0 ? v.x : (k == 1 ? v.y : v.z);
}

// A displacement of zero length counts as none.
inline const RwV3d* movement(const RwV3d* displacement)
{
    if (displacement == nullptr) return nullptr;
    // After this a non-null pointer means real motion, so the tests below need only a null check
    // before they apply their direction rules.
    return dot(*displacement, *displacement) > 0.0f ? displacement : nullptr;
}

inline RwV3d movedCentre(const RwV3d* centre, const RwV3d* displacement)
{
    return displacement != nullptr ? add(*centre, *displacement) : *centre;
}

// The winding p0, p1, p2 sets the side the normal points to: (0,0,0), (0,0,1), (1,0,0) gives
// (0,1,0). A triangle without area gives a zero vector instead of a division by zero.
RwV3d unitNormal(const RwV3d& p0, const RwV3d& p1, const RwV3d& p2)
{
    const RwV3d n = cross(sub(p1, p0), sub(p2, p0));
    const RwReal l = length(n);
    return l > 0.0f ? scale(n, 1.0f / l) : RwV3d{0, 0, 0};
}

// The box of the eight corners of a local box carried by a matrix.
RwBBox worldBox(const RwBBox& local, const RwMatrix* m)
{
    RwBBox out{};
    for (int i = 0; i < 8; ++i)
    {
        // The three low bits of i choose the corner: i = 5 is binary 101 and takes sup.x, inf.y
        // and sup.z.
        const RwV3d corner{(i & 1) ? local.sup.x : local.inf.x, (i & 2) ? local.sup.y : local.inf.y,
                           (i & 4) ? local.sup.z : local.inf.z};
        RwV3d p;
        RwV3dTransformPoint(&p, &corner, m);
        // The first corner seeds both ends. Growing from the zeroed box instead would always pull
        // the world origin into the result.
        if (i == 0)
            out.sup = out.inf = p;
        else
        {
            out.sup = {std::max(out.sup.x, p.x), std::max(out.sup.y, p.y), std::max(out.sup.z, p.z)};
            out.inf = {std::min(out.inf.x, p.x), std::min(out.inf.y, p.y), std::min(out.inf.z, p.z)};
        }
    }
    return out;
}

// The sphere pass of a sweep: one triangle in world space.
struct SphereQuery
{
    SweepContact* contact;
    RwV3d centre; // moved
    RwReal radius;
    const RwV3d* displacement;
    bool strictFace; // worlds: the displacement must point into the face strictly
    // Set anew for each atomic before its walk; it stays null for worlds, whose triangles are used
    // as they come.
    const RwMatrix* ltm; // atomics: carries the triangle to world space
};

// Keeps the nearest floor apart from the nearest contact. Both the triangle's normal and the
// direction from the contact to the sphere must have y of at least 0.8, about 37 degrees from
// vertical, so a slope fails and so does a floor touched from the side or from below.
void considerFloor(SweepContact* c, const RwV3d& up, RwReal distance, const RwV3d& normal,
                   const RwCollisionTriangle& triangle, RwWorldSector* sector)
{
    if (up.y >= 0.8f && normal.y >= 0.8f && distance < c->nearestFloor)
    {
        c->nearestFloor = distance;
        c->floorTriangle = triangle;
        c->floorSector = sector;
        c->floorFound = true;
    }
}

// Measures one world-space triangle against the moved sphere. If the centre projects into the
// triangle, the plane distance counts; otherwise the nearest point of each edge does. The radius
// is not checked here: the sweep compares the final nearest with it after the walk.
void sphereTriangle(SphereQuery& q, const RwV3d* p, const RwCollisionTriangle& triangle,
                    RwWorldSector* sector)
{
    SweepContact* c = q.contact;
    const RwV3d& n = triangle.normal;
    // Signed distance to the plane, which holds only for a unit normal. With the centre at (0,2,0)
    // over a face at y = 0 with normal (0,1,0), d is 2 and the projection is (0,0,0).
    const RwReal d = dot(sub(q.centre, p[0]), n);
    const RwV3d projected = sub(q.centre, scale(n, d));
    const RwReal along = q.displacement != nullptr ? dot(*q.displacement, n) : 0.0f;
    if (PointInTriangle(&projected, &n, &p[0], &p[1], &p[2]))
    {
        const RwReal ad = std::fabs(d);
        // A moving sphere takes a face only when it moves against the normal. Motion exactly
        // parallel to the face gives along = 0, which counts for atomics but not for worlds, where
        // strictFace is set.
        const bool faces = q.displacement == nullptr || (q.strictFace ? along < 0.0f : along <= 0.0f);
        if (ad < c->nearest && faces)
        {
            c->nearest = ad;
            c->point = projected;
            c->triangle = triangle;
            // Runs against the normal on whichever side of the plane the centre lies, since d is
            // not consulted here.
            c->direction = scale(n, -1.0f);
            c->sector = sector;
        }
        // Flipped when the centre is behind the face, so an upward face above the centre yields
        // up.y below zero and is not taken as a floor. The floor is considered even when the
        // motion test above rejected the contact.
        const RwV3d up = d < 0.0f ? scale(n, -1.0f) : n;
        considerFloor(c, up, ad, n, triangle, sector);
        // Inside the projection no edge point can be closer than the plane, so the edges need no
        // look.
        return;
    }
    for (int e = 0; e < 3; ++e)
    {
        RwV3d q2;
        ClosestPointOnSegment(&q.centre, &p[e], &p[(e + 1) % 3], &q2);
        const RwV3d toEdge = sub(q2, q.centre);
        const RwReal dist = length(toEdge);
        // A centre lying exactly on the edge has no direction; the zero vector avoids dividing by
        // zero and then also fails the floor's y limit.
        const RwV3d direction = dist > 0.0f ? scale(toEdge, 1.0f / dist) : RwV3d{0, 0, 0};
        // Edges accept parallel motion for worlds as well, because strictFace is not consulted
        // here.
        if (dist < c->nearest && (q.displacement == nullptr || along <= 0.0f))
        {
            c->nearest = dist;
            c->point = q2;
            c->triangle = triangle;
            c->direction = direction;
            c->sector = sector;
        }
        considerFloor(c, scale(direction, -1.0f), dist, n, triangle, sector);
    }
}

// Returning the triangle keeps the engine's walk going, so that the nearest of all reported
// triangles is found and not just the first.
RwCollisionTriangle* WorldSphereTriangleCallback(RwIntersection*, RwWorldSector* sector,
                                                 RwCollisionTriangle* triangle, RwReal, void* data)
{
    auto& q = *static_cast<SphereQuery*>(data);
    const RwV3d p[3] = {*triangle->vertices[0], *triangle->vertices[1], *triangle->vertices[2]};
    sphereTriangle(q, p, *triangle, sector);
    return triangle;
}

// An atomic's triangle in world space; its vertex pointers are not kept.
RwCollisionTriangle toWorld(const RwCollisionTriangle& local, const RwMatrix* ltm, RwV3d* p)
{
    for (int k = 0; k < 3; ++k)
        RwV3dTransformPoint(&p[k], local.vertices[k], ltm);
    // The normal is computed from the moved vertices instead of being rotated, so it has unit
    // length even under a scaled matrix. Value initialisation leaves the vertex pointers null.
    RwCollisionTriangle t{};
    t.normal = unitNormal(p[0], p[1], p[2]);
    t.point = p[0];
    t.index = local.index;
    return t;
}

RwCollisionTriangle* AtomicSphereTriangleCallback(RwIntersection*, RwCollisionTriangle* triangle,
                                                  RwReal, void* data)
{
    auto& q = *static_cast<SphereQuery*>(data);
    RwV3d p[3];
    const RwCollisionTriangle t = toWorld(*triangle, q.ltm, p);
    sphereTriangle(q, p, t, nullptr);
    return triangle;
}

// The line pass and line tests: one triangle hit at parameter t.
struct LineQuery
{
    SweepContact* contact;
    RwV3d start;
    RwV3d delta;
    const RwMatrix* ltm;
    // Read only by the world callback; the mesh callback walks on regardless.
    bool stopAtFirst;
    // Set by every reported triangle, even one that does not beat the best hit already in the
    // contact.
    bool hit;
};

// Here t is the fraction of the segment: from (0,10,0) with delta (0,-20,0), t = 0.25 gives the
// point (0,5,0). The floor has its own best value, so a wall hit earlier on the segment does not
// hide the floor behind it.
void lineTriangle(LineQuery& q, RwReal t, const RwCollisionTriangle& triangle,
                  RwWorldSector* sector)
{
    SweepContact* c = q.contact;
    q.hit = true;
    if (t < c->lineBest)
    {
        c->lineBest = t;
        c->linePoint = add(q.start, scale(q.delta, t));
        c->lineTriangle = triangle;
        c->lineSector = sector;
    }
    if (triangle.normal.y > 0.8f && t < c->lineFloor)
    {
        c->lineFloor = t;
        c->lineFloorTriangle = triangle;
        c->lineFloorSector = sector;
    }
}

RwCollisionTriangle* WorldLineTriangleCallback(RwIntersection*, RwWorldSector* sector,
                                               RwCollisionTriangle* triangle, RwReal distance,
                                               void* data)
{
    auto& q = *static_cast<LineQuery*>(data);
    lineTriangle(q, distance, *triangle, sector);
    // Null ends the walk, so with stopAtFirst the kept triangle is the first one reported, which
    // need not be the nearest along the segment.
    return q.stopAtFirst ? nullptr : triangle;
}

RwCollisionTriangle* MeshLineTriangleCallback(RwIntersection*, RwCollisionTriangle* triangle,
                                              RwReal distance, void* data)
{
    auto& q = *static_cast<LineQuery*>(data);
    RwV3d p[3];
    lineTriangle(q, distance, toWorld(*triangle, q.ltm, p), nullptr);
    return triangle;
}

RwIntersection sphereIntersection(const RwV3d& centre, RwReal radius)
{
    RwIntersection is{};
    is.type = rwINTERSECTSPHERE;
    is.t.sphere.center = centre;
    is.t.sphere.radius = radius;
    return is;
}

RwIntersection lineIntersection(const RwV3d& start, const RwV3d& end)
{
    RwIntersection is{};
    is.type = rwINTERSECTLINE;
    is.t.line.start = start;
    is.t.line.end = end;
    return is;
}

// The query sphere is in world space while the triangles arrive in the atomic's own space, so the
// callback carries them over with q.ltm. That matrix must therefore be set before the walk starts.
void atomicSphereTest(RwAtomic* atomic, SphereQuery& q)
{
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (frame == nullptr || RwAtomicGetGeometry(atomic) == nullptr) return;
    q.ltm = RwFrameGetWorldMatrix(frame);
    RwIntersection is = sphereIntersection(q.centre, q.radius);
    RwAtomicForAllTriangleHits(atomic, &is, AtomicSphereTriangleCallback, &q);
}

void atomicLineTest(RwAtomic* atomic, LineQuery& q, const RwV3d& start, const RwV3d& end)
{
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (frame == nullptr || RwAtomicGetGeometry(atomic) == nullptr) return;
    q.ltm = RwFrameGetWorldMatrix(frame);
    RwIntersection is = lineIntersection(start, end);
    RwAtomicForAllTriangleHits(atomic, &is, MeshLineTriangleCallback, &q);
}

// A tunnelling hit becomes the contact: the displacement is its vector.
RwReal tunnelled(SweepContact* c, const RwV3d& displacement)
{
    // The line results are copied over the sphere results so that callers read the same fields
    // either way. The negated fraction sets this case apart from a distance: a hit a quarter of
    // the way along answers -0.25. The direction here is the whole displacement, not a unit
    // vector.
    c->point = c->linePoint;
    c->triangle = c->lineTriangle;
    c->sector = c->lineSector;
    c->direction = displacement;
    return -c->lineBest;
}

struct ClumpSweep
{
    // The clump walks pass a single data pointer, so this bundles both queries. The line query is
    // null during the sphere walk and must be set before the line walk, which dereferences it.
    SphereQuery* sphere;
    LineQuery* line;
    RwV3d start, end;
};

RwAtomic* clumpSphereAtomic(RwAtomic* atomic, void* data)
{
    atomicSphereTest(atomic, *static_cast<ClumpSweep*>(data)->sphere);
    return atomic;
}

RwAtomic* clumpLineAtomic(RwAtomic* atomic, void* data)
{
    auto* s = static_cast<ClumpSweep*>(data);
    atomicLineTest(atomic, *s->line, s->start, s->end);
    return atomic;
}
} // namespace

// Shapes ------------------------------------------------------------------------------------

void CollisionShape::SphereFromBox()
{
    // The radius is the largest half extent, so the sphere reaches the farthest pair of faces
    // while corners may stick out. A box from (-1,0,-1) to (1,4,1) gives centre (0,2,0) and radius
    // 2.
    const RwReal hx = (box.sup.x - box.inf.x) / 2;
    const RwReal hy = (box.sup.y - box.inf.y) / 2;
    const RwReal hz = (box.sup.z - box.inf.z) / 2;
    sphereOffset = {box.inf.x + hx, box.inf.y + hy, box.inf.z + hz};
    sphereRadius = std::max(hx, std::max(hy, hz));
}

// Uses the larger horizontal half extent and the full height: a box from (-1,0,-1) to (1,4,1)
// gives base (0,0,0), radius 1 and height 4.
void CollisionShape::CylinderFromBox()
{
    const RwReal hx = (box.sup.x - box.inf.x) / 2;
    const RwReal hz = (box.sup.z - box.inf.z) / 2;
    cylinderBase = {box.inf.x + hx, box.inf.y, box.inf.z + hz};
    cylinderRadius = std::max(hx, hz);
    // The larger half extent is negative only when the box is inverted on both horizontal axes;
    // such a box gets a radius of zero.
    if (cylinderRadius < 0) cylinderRadius = 0;
    cylinderHeight = box.sup.y - box.inf.y;
}

// Mesh records ------------------------------------------------------------------------------

MeshRecord::MeshRecord(RwClump* c) : clump(c)
{
    if (clump != nullptr) RwClumpForAllAtomics(clump, CollectCollisionAtomic, this);
}

// Drops the lists but leaves the atomics themselves and the clump pointer alone. The zero count
// matters because the mesh tests loop by count and index the vectors directly.
void MeshRecord::Release()
{
    atomics.clear();
    atomics.shrink_to_fit();
    boxes.clear();
    boxes.shrink_to_fit();
    count = 0;
}

bool FrameHasUserDataName(const RwFrame* frame, const char* name)
{
    // Without the user-data plugin a frame carries no names.
    if (frame == nullptr || RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE) < 0) return false;
    const RwInt32 count = RwFrameGetUserDataArrayCount(frame);
    RwInt32 seen = 0;
    // Array slots may be empty, so i can run past count while seen counts the filled ones. With
    // two arrays in slots 0 and 2, the loop must reach i = 2 to see both. A null array ends the
    // search.
    for (RwInt32 i = 0; seen < count; ++i)
    {
        const RwUserDataArray* array = RwFrameGetUserDataArray(frame, i);
        if (array == nullptr) break;
        if (array->data == nullptr) continue;
        ++seen;
        if (array->format != rwUSERDATASTRING || array->numElements < 1) continue;
        const RwChar* first = RwUserDataArrayGetString(array, 0);
        if (first != nullptr && strcasecmp(first, name) == 0) return true;
    }
    return false;
}

// Unmarked atomics are passed over by returning the atomic, which lets the clump walk continue to
// the next one.
RwAtomic* CollectCollisionAtomic(RwAtomic* atomic, void* data)
{
    auto* record = static_cast<MeshRecord*>(data);
    if (!FrameHasUserDataName(RwAtomicGetFrame(atomic), "collision")) return atomic;
    // Only the render bit is cleared; the other flags keep their values.
    RwAtomicSetFlags(atomic, static_cast<RwUInt8>(RwAtomicGetFlags(atomic) & ~rwATOMICRENDER));
    RwBBox box{{0, 0, 0}, {0, 0, 0}};
    ComputeAtomicLocalBox(atomic, &box);
    // The padding of 5 units on each side gives flat meshes a box with thickness: a floor at y = 0
    // spans -5 to 5. The box is computed once here, so it also leaves some room for later
    // morphing. An atomic without vertices keeps the zero box and ends up with -5 to 5 on each
    // axis.
    box.inf = {box.inf.x - 5, box.inf.y - 5, box.inf.z - 5};
    box.sup = {box.sup.x + 5, box.sup.y + 5, box.sup.z + 5};
    record->atomics.push_back(atomic);
    record->boxes.push_back(box);
    // An atomic and its box share one index, so both lists must grow together and count must
    // follow them.
    record->count = static_cast<RwInt32>(record->atomics.size());
    return atomic;
}

void ComputeAtomicLocalBox(RwAtomic* atomic, RwBBox* box)
{
    const RwGeometry* g = RwAtomicGetGeometry(atomic);
    if (g == nullptr || g->numVertices <= 0 || g->numMorphTargets <= 0 || g->morphTargets == nullptr)
        return;
    if (g->numMorphTargets == 1)
    {
        if (g->morphTargets[0].verts != nullptr)
            RwBBoxCalculate(box, g->morphTargets[0].verts, g->numVertices);
        return;
    }
    const RwInterpolator& in = atomic->interpolator;
    // A morph target index out of range falls back to target 0, so the vertex arrays are not read
    // through a bad index.
    const RwInt32 s = in.startMorphTarget >= 0 && in.startMorphTarget < g->numMorphTargets
                          ? in.startMorphTarget
                          : 0;
    const RwInt32 e =
        in.endMorphTarget >= 0 && in.endMorphTarget < g->numMorphTargets ? in.endMorphTarget : 0;
    const RwV3d* a = g->morphTargets[s].verts;
    const RwV3d* b = g->morphTargets[e].verts;
    if (a == nullptr || b == nullptr) return;
    // The share of the way from the start to the end target. With position 0.5 and time 2 it is
    // 0.25, so a vertex going from x = 0 to x = 8 stands at 2. A zero time means the start target.
    const RwReal t = in.time != 0.0f ? in.position / in.time : 0.0f;
    for (RwInt32 i = 0; i < g->numVertices; ++i)
    {
        const RwV3d p = add(a[i], scale(sub(b[i], a[i]), t));
        // The first vertex resets the box, so whatever the caller had in it does not widen the
        // result.
        if (i == 0)
            RwBBoxInitialize(box, &p);
        else
            RwBBoxAddPoint(box, &p);
    }
}

RwAtomic* AddAtomicSphereToBox(RwAtomic* atomic, void* data)
{
    auto* box = static_cast<RwBBox*>(data);
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    RwClump* clump = RwAtomicGetClump(atomic);
    if (g == nullptr || g->numMorphTargets <= 0 || frame == nullptr) return atomic;
    RwBoundingSphere sphere{};
    RwMorphTargetCalcBoundingSphere(&g->morphTargets[0], &sphere);
    // Marking the frame dirty makes the engine rebuild its world matrix, so the read below does
    // not return a stale one.
    RwFrameMarkDirty(frame);
    RwV3d centre;
    RwV3dTransformPoint(&centre, &sphere.center, RwFrameGetWorldMatrix(frame));
    if (clump != nullptr && RwClumpGetFrame(clump) != nullptr)
    {
        RwMatrix inverse;
        // The inverse of the clump's world matrix takes the centre back into the clump's space.
        // Without a clump frame the centre stays in world space.
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(RwClumpGetFrame(clump)));
        RwV3d local;
        RwV3dTransformPoint(&local, &centre, &inverse);
        centre = local;
    }
    const RwV3d hi{centre.x + sphere.radius, centre.y + sphere.radius, centre.z + sphere.radius};
    const RwV3d lo{centre.x - sphere.radius, centre.y - sphere.radius, centre.z - sphere.radius};
    // Two opposite corners are enough to cover the sphere: centre (1,2,3) with radius 2 adds
    // (3,4,5) and (-1,0,1). The box only grows, so the caller must have initialised it before the
    // walk.
    RwBBoxAddPoint(box, &hi);
    RwBBoxAddPoint(box, &lo);
    return atomic;
}

// Moving-sphere tests ----------------------------------------------------------------------

RwReal SweepSphereBox(const RwV3d* centre, RwReal radius, const RwV3d* displacement,
                      const RwBBox* box, RwV3d* vector)
{
    displacement = movement(displacement);
    const RwV3d c = movedCentre(centre, displacement);
    // A quick test against the box grown by the radius. It also lets through spheres near a
    // corner, which the length test below rejects: for a box from 0 to 1 and radius 1, a centre at
    // (1.9,1.9,0.5) passes here, but its gap (-0.9,-0.9,0) is about 1.27 long.
    if (!SphereOverlapsBox(&c, radius, box)) return collNOHIT;
    RwV3d v{0, 0, 0};
    for (int k = 0; k < 3; ++k)
    {
        const RwReal x = axis(c, k);
        // An axis on which the centre lies within the box adds no gap, so a centre inside the box
        // answers distance 0 with a zero vector.
        RwReal to = 0;
        if (x > axis(box->sup, k))
            to = axis(box->sup, k) - x;
        else if (x < axis(box->inf, k))
            to = axis(box->inf, k) - x;
        (k == 0 ? v.x : (k == 1 ? v.y : v.z)) = to;
    }
    const RwReal d = length(v);
    if (d >= radius) return collNOHIT;
    if (displacement != nullptr)
    {
        // Motion away from the contact is no hit. A zero vector gives 0 and passes, so a moving
        // sphere whose centre is inside the box still counts.
        if (dot(*displacement, v) < 0.0f) return collNOHIT;
        // Level motion gets a level vector, while the distance returned still includes the
        // vertical gap.
        if (displacement->y == 0.0f) v.y = 0;
    }
    *vector = v;
    return d;
}

RwReal SweepSphereCylinder(const RwV3d* centre, RwReal radius, const RwV3d* displacement,
                           const RwV3d* base, RwReal cylinderRadius, RwReal height, RwV3d* vector)
{
    displacement = movement(displacement);
    const RwV3d c = movedCentre(centre, displacement);
    if (!(base->y - radius < c.y && c.y < base->y + height + radius)) return collNOHIT;
    const RwReal ox = base->x - c.x;
    const RwReal oz = base->z - c.z;
    const RwReal h = std::sqrt(ox * ox + oz * oz);
    if (h > cylinderRadius + radius) return collNOHIT;
    RwV3d v{0, 0, 0};
    if (h >= cylinderRadius && h > 0.0f)
    {
        // Shortens the horizontal vector from reaching the axis to reaching the side: at h = 5 and
        // a cylinder radius of 2, k is 0.6 and the vector covers 3 units.
        const RwReal k = (h - cylinderRadius) / h;
        v.x = ox * k;
        v.z = oz * k;
    }
    if (c.y > base->y + height)
        v.y = base->y + height - c.y;
    else if (c.y < base->y)
        v.y = base->y - c.y;
    const RwReal d = length(v);
    if (d >= radius) return collNOHIT;
    if (displacement != nullptr)
    {
        // Unlike the box test this rejects zero too, so a moving sphere whose centre ends inside
        // the cylinder, where v is zero, answers no hit.
        if (dot(*displacement, v) <= 0.0f) return collNOHIT;
        if (displacement->y == 0.0f) v.y = 0;
    }
    *vector = v;
    return d;
}

RwReal SweepSphereSphere(const RwV3d* centre, RwReal radius, const RwV3d* displacement,
                         const RwV3d* otherCentre, RwReal otherRadius, RwV3d* point,
                         RwV3d* vector)
{
    displacement = movement(displacement);
    RwV3d p = *centre;
    if (displacement != nullptr)
    {
        const RwV3d end = add(*centre, *displacement);
        // Taking the nearest point of the whole path keeps a fast sphere from skipping past.
        // Moving from (0,0,0) by (10,0,0) past a sphere at (5,1,0), both of radius 1, gives p =
        // (5,0,0) and d = 1, a hit, though the end position is far away.
        ClosestPointOnSegment(otherCentre, centre, &end, &p);
    }
    const RwV3d toOther = sub(*otherCentre, p);
    const RwReal d = length(toOther);
    if (d >= radius + otherRadius) return collNOHIT;
    *point = p;
    *vector = toOther;
    return d;
}

RwReal SweepSphereWorld(RwWorld* world, const RwV3d* centre, RwReal radius,
                        const RwV3d* displacement, SweepContact* contact)
{
    displacement = movement(displacement);
    // The contact keeps the caller's pointer, not a copy, so the displacement must live as long as
    // the contact is read.
    contact->displacement = displacement;
    if (world == nullptr) return collNOHIT;
    SphereQuery q{contact, movedCentre(centre, displacement), radius, displacement, true, nullptr};
    RwIntersection is = sphereIntersection(q.centre, radius);
    RwWorldForAllTriangleHits(world, &is, WorldSphereTriangleCallback, &q);
    if (contact->nearest < radius) return contact->nearest;
    // With a move shorter than the radius, every point of the path lies within the radius of the
    // moved centre, so a face crossed on the way was already in reach of the sphere pass.
    if (displacement == nullptr || length(*displacement) < radius) return collNOHIT;
    if (IntersectLineWorld(world, centre, &q.centre, contact) == collNOHIT) return collNOHIT;
    return tunnelled(contact, *displacement);
}

RwReal SweepSphereMesh(const MeshRecord* record, const RwV3d* centre, RwReal radius,
                       const RwV3d* displacement, SweepContact* contact)
{
    displacement = movement(displacement);
    contact->displacement = displacement;
    if (record == nullptr) return collNOHIT;
    SphereQuery q{contact, movedCentre(centre, displacement), radius, displacement, false, nullptr};
    for (RwInt32 i = 0; i < record->count; ++i)
    {
        RwAtomic* atomic = record->atomics[i];
        RwFrame* frame = RwAtomicGetFrame(atomic);
        if (frame == nullptr) continue;
        // The stored boxes are in each atomic's own space, so the world box is derived again on
        // every query to follow a moving frame.
        const RwBBox box = worldBox(record->boxes[i], RwFrameGetWorldMatrix(frame));
        if (SphereOverlapsBox(&q.centre, radius, &box)) atomicSphereTest(atomic, q);
    }
    if (contact->nearest < radius) return contact->nearest;
    if (displacement == nullptr || length(*displacement) < radius) return collNOHIT;
    if (IntersectLineMesh(record, centre, &q.centre, contact) == collNOHIT) return collNOHIT;
    return tunnelled(contact, *displacement);
}

RwReal SweepSphereClump(RwClump* clump, const RwV3d* centre, RwReal radius,
                        const RwV3d* displacement, SweepContact* contact)
{
    displacement = movement(displacement);
    contact->displacement = displacement;
    if (clump == nullptr) return collNOHIT;
    SphereQuery q{contact, movedCentre(centre, displacement), radius, displacement, false, nullptr};
    ClumpSweep s{&q, nullptr, *centre, q.centre};
    // A clump has no stored boxes, so each of its atomics with a frame and geometry is handed to
    // the engine without a cull, whether marked or not.
    RwClumpForAllAtomics(clump, clumpSphereAtomic, &s);
    if (contact->nearest < radius) return contact->nearest;
    if (displacement == nullptr || length(*displacement) < radius) return collNOHIT;
    LineQuery line{contact, *centre, *displacement, nullptr, false, false};
    s.line = &line;
    RwClumpForAllAtomics(clump, clumpLineAtomic, &s);
    // This relies on lineBest starting at collNOHIT; a value left from an earlier test would read
    // as a hit.
    if (contact->lineBest == collNOHIT) return collNOHIT;
    return tunnelled(contact, *displacement);
}

// Segment tests ---------------------------------------------------------------------------

RwReal IntersectLineBox(const RwV3d* start, const RwV3d* end, const RwBBox* box, RwV3d* point)
{
    const RwV3d d = sub(*end, *start);
    RwReal entry = 0;
    int entryAxis = -1;
    for (int k = 0; k < 3; ++k)
    {
        const RwReal s = axis(*start, k);
        const RwReal dk = axis(d, k);
        const RwReal lo = axis(box->inf, k);
        const RwReal hi = axis(box->sup, k);
        // An axis on which the start is already between the faces sets no entry time; the check of
        // the other axes below still catches a segment that leaves that range first.
        if (s >= lo && s <= hi) continue;
        RwReal t;
        if (s < lo)
        {
            // A start outside that moves away or parallel can never enter. This also keeps dk from
            // being zero in the division.
            if (dk <= 0.0f) return collNOHIT;
            t = (lo - s) / dk;
        }
        else
        {
            if (dk >= 0.0f) return collNOHIT;
            t = (hi - s) / dk;
        }
        // The segment is inside only once it has passed the last of the near faces, so the largest
        // t wins. For a box from 0 to 1, start (-1,-3,0.5) and end (3,5,0.5) give 0.25 on x and
        // 0.375 on y; the entry is 0.375 at (0.5,0,0.5).
        if (t > entry || entryAxis < 0)
        {
            entry = t;
            entryAxis = k;
        }
    }
    if (entryAxis < 0)
    {
        if (point != nullptr) *point = *start;
        return 0;
    }
    if (entry > 1.0f) return collNOHIT;
    const RwV3d p = add(*start, scale(d, entry));
    // Rounding can put a point that meets an edge just outside the box, so the other two axes get
    // a small tolerance. The entry axis is skipped because p lies on its face by construction.
    constexpr RwReal slack = 1e-4f;
    for (int k = 0; k < 3; ++k)
    {
        if (k == entryAxis) continue;
        if (axis(p, k) < axis(box->inf, k) - slack || axis(p, k) > axis(box->sup, k) + slack)
            return collNOHIT;
    }
    if (point != nullptr) *point = p;
    return entry;
}

RwReal IntersectLineSphere(const RwV3d* start, const RwV3d* end, const RwV3d* centre,
                           RwReal radius, RwV3d* point)
{
    RwV3d p;
    // The point handed back is the segment's nearest to the centre, not where it enters the
    // sphere.
    ClosestPointOnSegment(centre, start, end, &p);
    const RwReal d = length(sub(p, *centre));
    if (d >= radius) return collNOHIT;
    if (point != nullptr) *point = p;
    return d;
}

RwReal IntersectLineMesh(const MeshRecord* record, const RwV3d* start, const RwV3d* end,
                         SweepContact* contact)
{
    if (record == nullptr) return collNOHIT;
    LineQuery q{contact, *start, sub(*end, *start), nullptr, false, false};
    for (RwInt32 i = 0; i < record->count; ++i)
    {
        RwAtomic* atomic = record->atomics[i];
        RwFrame* frame = RwAtomicGetFrame(atomic);
        if (frame == nullptr) continue;
        const RwBBox box = worldBox(record->boxes[i], RwFrameGetWorldMatrix(frame));
        // The box test answers a fraction from 0 to 1 or collNOHIT, so this accepts hits and
        // starts inside the box alike. No point is wanted, hence the null.
        if (IntersectLineBox(start, end, &box, nullptr) <= 1.0f)
            atomicLineTest(atomic, q, *start, *end);
    }
    return contact->lineBest;
}

RwReal IntersectLineWorld(RwWorld* world, const RwV3d* start, const RwV3d* end,
                          SweepContact* contact)
{
    if (world == nullptr) return collNOHIT;
    LineQuery q{contact, *start, sub(*end, *start), nullptr, false, false};
    RwIntersection is = lineIntersection(*start, *end);
    RwWorldForAllTriangleHits(world, &is, WorldLineTriangleCallback, &q);
    return contact->lineBest;
}

RwReal IntersectRayPlane(const RwV3d* origin, const RwV3d* direction, const RwV3d* point,
                         const RwV3d* normal)
{
    const RwReal facing = dot(*direction, *normal);
    // Parallel rays and those leaving along the normal stop here, which also keeps the divisor
    // away from zero. From (0,5,0) along (0,-1,0) to a plane at y = 0 facing up, the answer is -5
    // / -1 = 5. A plane behind the origin also answers a negative value.
    if (facing > -1e-6f) return -1;
    return dot(sub(*point, *origin), *normal) / facing;
}

RwReal IntersectLineCylinder(const RwV3d* start, const RwV3d* end, const RwV3d* base,
                             RwReal radius, RwReal height)
{
    const RwV3d d = sub(*end, *start);
    RwReal best = collNOHIT;
    auto inside = [&](const RwV3d& p)
    {
        const RwReal x = p.x - base->x;
        const RwReal z = p.z - base->z;
        return x * x + z * z <= radius * radius;
    };
    // The caps.
    if (d.y != 0.0f)
        for (RwReal capY : {base->y, base->y + height})
        {
            const RwReal t = (capY - start->y) / d.y;
            // Caps and side share best, so the smallest fraction remains whichever surface it came
            // from. A segment wholly inside touches neither and answers collNOHIT.
            if (t >= 0.0f && t <= 1.0f && t < best && inside(add(*start, scale(d, t)))) best = t;
        }
    // The side: |(s + t d) - base| horizontally = radius.
    const RwReal sx = start->x - base->x;
    const RwReal sz = start->z - base->z;
    const RwReal a = d.x * d.x + d.z * d.z;
    const RwReal b = 2 * (sx * d.x + sz * d.z);
    const RwReal c = sx * sx + sz * sz - radius * radius;
    // For radius 1 at the origin, height 2, start (-3,1,0) and end (1,1,0): a = 16, b = -24, c =
    // 8, disc = 64. The roots are 0.5 and 1, and 0.5 is the entry at x = -1.
    const RwReal disc = b * b - 4 * a * c;
    // A vertical segment has a = 0 and cannot cross the side, so only the caps apply and the
    // division is avoided.
    if (a > 0.0f && disc >= 0.0f)
    {
        const RwReal root = std::sqrt(disc);
        for (RwReal t : {(-b - root) / (2 * a), (-b + root) / (2 * a)})
        {
            const RwReal y = start->y + d.y * t;
            if (t >= 0.0f && t <= 1.0f && t < best && y >= base->y && y <= base->y + height)
                best = t;
        }
    }
    return best;
}

// Overlap tests ---------------------------------------------------------------------------

bool OverlapSphereSphere(const RwV3d* centre, RwReal radius, const RwV3d* motion,
                         const RwV3d* otherCentre, RwReal otherRadius)
{
    motion = movement(motion);
    const RwReal sum = radius + otherRadius;
    // Motion that does not close on the other centre is no overlap, even when the spheres already
    // touch. Otherwise the start position and then the end position are tried, and exact touching
    // counts.
    if (motion != nullptr && dot(*motion, sub(*otherCentre, *centre)) <= 0.0f) return false;
    if (length(sub(*otherCentre, *centre)) <= sum) return true;
    return motion != nullptr && length(sub(*otherCentre, add(*centre, *motion))) <= sum;
}

bool OverlapSphereBox(const RwV3d* centre, RwReal radius, const RwV3d* motion, const RwBBox* box)
{
    motion = movement(motion);
    const RwV3d c = movedCentre(centre, motion);
    // Squares are compared to spare a root: gaps of 3 and 4 give 25, which a sphere of radius 5
    // just touches.
    RwReal squared = 0;
    for (int k = 0; k < 3; ++k)
    {
        const RwReal x = axis(c, k);
        RwReal out = 0;
        if (x < axis(box->inf, k))
            out = axis(box->inf, k) - x;
        else if (x > axis(box->sup, k))
            out = x - axis(box->sup, k);
        squared += out * out;
    }
    if (squared > radius * radius) return false;
    if (motion != nullptr)
    {
        const RwV3d middle = scale(add(box->sup, box->inf), 0.5f);
        // Motion pointing away from the middle of the box, seen from the moved centre, is not an
        // overlap.
        if (dot(*motion, sub(c, middle)) > 0.0f) return false;
    }
    return true;
}

bool OverlapSphereCylinder(const RwV3d* centre, RwReal radius, const RwV3d* motion,
                           const RwV3d* base, RwReal cylinderRadius, RwReal height)
{
    motion = movement(motion);
    // The direction is judged from the unmoved centre to the base point, while the distance tests
    // below use the moved one.
    if (motion != nullptr && dot(*motion, sub(*centre, *base)) >= 0.0f) return false;
    const RwV3d c = movedCentre(centre, motion);
    if (c.y < base->y - radius || c.y > base->y + height + radius) return false;
    const RwReal x = c.x - base->x;
    const RwReal z = c.z - base->z;
    return std::sqrt(x * x + z * z) <= cylinderRadius + radius;
}

namespace
{
struct OverlapQuery
{
    SweepContact* contact;
    RwV3d centre;
    RwReal radius;
    bool found;
};

// The same face and edge measure as the sweep, but with the radius applied at once and no regard
// to motion or floors. Returning null stops the walk at the first triangle close enough.
RwCollisionTriangle* overlapTriangle(RwIntersection*, RwWorldSector* sector,
                                     RwCollisionTriangle* triangle, RwReal, void* data)
{
    auto& q = *static_cast<OverlapQuery*>(data);
    const RwV3d p[3] = {*triangle->vertices[0], *triangle->vertices[1], *triangle->vertices[2]};
    const RwV3d& n = triangle->normal;
    const RwReal d = dot(sub(q.centre, p[0]), n);
    const RwV3d projected = sub(q.centre, scale(n, d));
    bool close = PointInTriangle(&projected, &n, &p[0], &p[1], &p[2]) && std::fabs(d) < q.radius;
    for (int e = 0; e < 3 && !close; ++e)
    {
        RwV3d at;
        ClosestPointOnSegment(&q.centre, &p[e], &p[(e + 1) % 3], &at);
        close = length(sub(at, q.centre)) < q.radius;
    }
    if (!close) return triangle;
    q.found = true;
    q.contact->triangle = *triangle;
    q.contact->sector = sector;
    return nullptr;
}
} // namespace

bool OverlapSphereWorld(RwWorld* world, const RwV3d* centre, RwReal radius, const RwV3d* motion,
                        SweepContact* contact)
{
    motion = movement(motion);
    if (world == nullptr) return false;
    OverlapQuery q{contact, movedCentre(centre, motion), radius, false};
    RwIntersection is = sphereIntersection(q.centre, radius);
    RwWorldForAllTriangleHits(world, &is, overlapTriangle, &q);
    if (q.found) return true;
    if (motion == nullptr || length(*motion) < radius) return false;
    LineQuery line{contact, *centre, *motion, nullptr, true, false};
    RwIntersection ls = lineIntersection(*centre, q.centre);
    RwWorldForAllTriangleHits(world, &ls, WorldLineTriangleCallback, &line);
    // The flag tells whether this walk hit something, but lineTriangle is written only when the
    // hit beats lineBest, so the contact must come in fresh.
    if (!line.hit) return false;
    contact->triangle = contact->lineTriangle;
    contact->sector = contact->lineSector;
    return true;
}

// Geometry --------------------------------------------------------------------------------

RwInt32 PointInTriangle(const RwV3d* point, const RwV3d* normal, const RwV3d* p0, const RwV3d* p1,
                        const RwV3d* p2)
{
    const RwReal ax = std::fabs(normal->x);
    const RwReal ay = std::fabs(normal->y);
    const RwReal az = std::fabs(normal->z);
    int u, v; // the two axes kept
    // Drops the axis along which the normal is largest, so the flattened triangle does not
    // collapse to a line. A floor with normal (0,1,0) is tested in x and z.
    if (az > ax && az > ay)
        u = 0, v = 1;
    else if (ay > ax && ay >= az)
        u = 0, v = 2;
    else
        u = 1, v = 2;
    const RwV3d* p[3] = {p0, p1, p2};
    const RwReal px = axis(*point, u);
    const RwReal py = axis(*point, v);
    bool inside = false;
    for (int i = 0, j = 2; i < 3; j = i++)
    {
        const RwReal xi = axis(*p[i], u), yi = axis(*p[i], v);
        const RwReal xj = axis(*p[j], u), yj = axis(*p[j], v);
        // Counts the edges crossed by a ray towards larger u; an odd count means inside. The first
        // half lets only edges with differing yi and yj through, so the division is never by zero.
        // For (0,0), (4,0), (0,4) and the point (1,1), only the slanted edge is crossed, at 3, so
        // the point is inside.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside ? 1 : 0;
}

void ClosestPointOnSegment(const RwV3d* point, const RwV3d* a, const RwV3d* b, RwV3d* out)
{
    const RwV3d ab = sub(*b, *a);
    const RwReal l2 = dot(ab, ab);
    // A segment without length answers its start and avoids dividing by zero.
    if (l2 <= 0.0f)
    {
        *out = *a;
        return;
    }
    RwReal t = dot(sub(*point, *a), ab) / l2;
    // Clamping keeps the result on the segment: for a = (0,0,0), b = (4,0,0) and the point
    // (6,1,0), t is 24 / 16 = 1.5 and becomes 1, which is b.
    t = std::clamp(t, 0.0f, 1.0f);
    *out = add(*a, scale(ab, t));
}

// Compares the centre with the box grown by the radius on each axis. Near corners this accepts
// spheres that do not reach the box, so it serves as a cull before an exact test. Mere touching is
// not an overlap.
bool SphereOverlapsBox(const RwV3d* centre, RwReal radius, const RwBBox* box)
{
    return centre->x > box->inf.x - radius && centre->x < box->sup.x + radius &&
           centre->y > box->inf.y - radius && centre->y < box->sup.y + radius &&
           centre->z > box->inf.z - radius && centre->z < box->sup.z + radius;
}

RwInt32 GetSectorTriangleAttribute(const RwWorldSector* sector, RwInt32 index)
{
    if (sector == nullptr || index < 0 ||
        RwWorldSectorGetPluginOffset(rwID_USERDATAPLUGINMODULE) < 0)
        return 0;
    const RwInt32 count = RwWorldSectorGetUserDataArrayCount(sector);
    RwInt32 seen = 0;
    for (RwInt32 i = 0; seen < count; ++i)
    {
        const RwUserDataArray* array = RwWorldSectorGetUserDataArray(sector, i);
        if (array == nullptr) break;
        if (array->data == nullptr) continue;
        ++seen;
        // Arrays of another format or too short are passed over and the search goes on: index 7
        // needs at least 8 elements.
        if (array->format == rwUSERDATAINT && array->numElements > index)
            return RwUserDataArrayGetInt(array, index);
    }
    return 0;
}
