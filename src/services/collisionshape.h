// The geometric tests behind the collision registry: the shape that every
// collision list shares, the mesh records that give an object a collision
// body made of the marked atomics of its model, and the tests of a sphere
// (moving or still) and of a segment against spheres, upright cylinders,
// boxes, the triangles of worlds, of marked atomics and of whole clumps.
#pragma once

#include "engine/core/rwtypes.h"
#include "engine/world/rpcollis.h"

#include <cfloat>
#include <vector>

struct RwAtomic;
struct RwClump;
struct RwFrame;
struct RwMatrix;
struct RwWorld;
struct RwWorldSector;

enum CollisionShapeKind : RwUInt32
{
    collSHAPESPHERE = 1,
    collSHAPECYLINDER = 2,
    collSHAPEBOX = 3,
    collSHAPECLUMP = 4, // the triangles of every atomic of the object's clump
    collSHAPEMESH = 5,  // the marked atomics of the object's mesh record
    collSHAPEWORLD = 6,
};

// What every test answers for no contact.
constexpr RwReal collNOHIT = FLT_MAX;
inline RwReal NoHitDistance()
{
    return collNOHIT;
}

struct CollisionShape
{
    RwUInt32 kind = 0;
    RwV3d sphereOffset{0, 0, 0}; // from the object's position
    RwReal sphereRadius = 0;
    RwV3d cylinderBase{0, 0, 0}; // centre of the base, from the object's position
    RwReal cylinderRadius = 0;
    RwReal cylinderHeight = 0;
    RwBBox box{{0, 0, 0}, {0, 0, 0}}; // from the object's position
    RwClump* clump = nullptr;         // whose atomics gave a computed box
    RwWorld* world = nullptr;         // of a world list

    void SphereFromBox();
    void CylinderFromBox();
};

// The collision body of one registered object: the atomics of its clump whose
// frame is marked "collision" in its user data, each with a box around its
// vertices in the atomic's own space. The marked atomics are never drawn.
struct MeshRecord
{
    RwClump* clump = nullptr;
    std::vector<RwAtomic*> atomics;
    std::vector<RwBBox> boxes;
    RwInt32 count = 0;

    explicit MeshRecord(RwClump* clump);
    void Release();
};

// Appends a marked atomic to the record (the clump walk of the constructor).
RwAtomic* CollectCollisionAtomic(RwAtomic* atomic, void* record);
// The box of the vertices of the atomic's geometry as the atomic shows it now
// (between its morph targets); untouched without a geometry or vertices.
void ComputeAtomicLocalBox(RwAtomic* atomic, RwBBox* box);
// Grows a box in the space of the clump's root frame by the bounding sphere
// of the atomic (clump walk; data is the box).
RwAtomic* AddAtomicSphereToBox(RwAtomic* atomic, void* box);

// What a sphere test finds against triangles, in world space. Triangles of
// atomics are carried to world space; their vertex pointers are left null,
// since the engine hands them on copies that do not outlive the query.
struct SweepContact
{
    RwReal nearest = collNOHIT;
    RwReal nearestFloor = collNOHIT;
    RwV3d point{0, 0, 0};
    RwCollisionTriangle triangle{};
    RwCollisionTriangle floorTriangle{};
    RwV3d direction{0, 0, 0};
    RwWorldSector* sector = nullptr;
    RwWorldSector* floorSector = nullptr;
    const RwV3d* displacement = nullptr;
    bool floorFound = false;

    // The tunnelling line pass and the line tests.
    RwReal lineBest = collNOHIT;
    RwReal lineFloor = collNOHIT;
    RwV3d linePoint{0, 0, 0};
    RwCollisionTriangle lineTriangle{};
    RwWorldSector* lineSector = nullptr;
    RwCollisionTriangle lineFloorTriangle{};
    RwWorldSector* lineFloorSector = nullptr;
};

// Moving-sphere tests: the sphere stands at centre + displacement (the
// displacement may be null; a zero-length one counts as none). Each answers
// the contact distance, collNOHIT for none, and the vector from the moved
// centre to the contact.
RwReal SweepSphereBox(const RwV3d* centre, RwReal radius, const RwV3d* displacement,
                      const RwBBox* box, RwV3d* vector);
RwReal SweepSphereCylinder(const RwV3d* centre, RwReal radius, const RwV3d* displacement,
                           const RwV3d* base, RwReal cylinderRadius, RwReal height, RwV3d* vector);
// The point P of the swept segment nearest the other centre goes to point;
// vector runs from P to the other centre; the answer is the centre distance.
RwReal SweepSphereSphere(const RwV3d* centre, RwReal radius, const RwV3d* displacement,
                         const RwV3d* otherCentre, RwReal otherRadius, RwV3d* point,
                         RwV3d* vector);
// Triangle tests: a contact within the radius answers its distance; a miss
// with a displacement at least as long as the radius tries the segment from
// the centre to the moved centre and answers minus the fraction of a hit.
RwReal SweepSphereWorld(RwWorld* world, const RwV3d* centre, RwReal radius,
                        const RwV3d* displacement, SweepContact* contact);
RwReal SweepSphereMesh(const MeshRecord* record, const RwV3d* centre, RwReal radius,
                       const RwV3d* displacement, SweepContact* contact);
RwReal SweepSphereClump(RwClump* clump, const RwV3d* centre, RwReal radius,
                        const RwV3d* displacement, SweepContact* contact);

// Segment tests from start to end.
RwReal IntersectLineBox(const RwV3d* start, const RwV3d* end, const RwBBox* box, RwV3d* point);
// The distance from the segment's nearest point to the centre when below the
// radius (a distance, not a parameter).
RwReal IntersectLineSphere(const RwV3d* start, const RwV3d* end, const RwV3d* centre,
                           RwReal radius, RwV3d* point);
RwReal IntersectLineMesh(const MeshRecord* record, const RwV3d* start, const RwV3d* end,
                         SweepContact* contact);
RwReal IntersectLineWorld(RwWorld* world, const RwV3d* start, const RwV3d* end,
                          SweepContact* contact);
// Ray from origin along direction against the plane of point and normal: the
// ray parameter, -1 when the ray does not face the plane.
RwReal IntersectRayPlane(const RwV3d* origin, const RwV3d* direction, const RwV3d* point,
                         const RwV3d* normal);
// Segment against an upright cylinder by its caps and its side: the
// parameter of the first hit, collNOHIT for none.
RwReal IntersectLineCylinder(const RwV3d* start, const RwV3d* end, const RwV3d* base,
                             RwReal radius, RwReal height);

// Overlap tests of a sphere at centre + motion (motion may be null).
bool OverlapSphereSphere(const RwV3d* centre, RwReal radius, const RwV3d* motion,
                         const RwV3d* otherCentre, RwReal otherRadius);
bool OverlapSphereBox(const RwV3d* centre, RwReal radius, const RwV3d* motion, const RwBBox* box);
bool OverlapSphereCylinder(const RwV3d* centre, RwReal radius, const RwV3d* motion,
                           const RwV3d* base, RwReal cylinderRadius, RwReal height);
// The first triangle closer than the radius (or, failing that, the first hit
// of the motion segment) goes to the contact's triangle and sector.
bool OverlapSphereWorld(RwWorld* world, const RwV3d* centre, RwReal radius, const RwV3d* motion,
                        SweepContact* contact);

// Geometry.
RwInt32 PointInTriangle(const RwV3d* point, const RwV3d* normal, const RwV3d* p0, const RwV3d* p1,
                        const RwV3d* p2);
void ClosestPointOnSegment(const RwV3d* point, const RwV3d* a, const RwV3d* b, RwV3d* out);
bool SphereOverlapsBox(const RwV3d* centre, RwReal radius, const RwBBox* box);
// The surface attribute of a world triangle: its entry in the sector's first
// integer user-data array long enough to hold it, 0 without one.
RwInt32 GetSectorTriangleAttribute(const RwWorldSector* sector, RwInt32 index);
// Whether a frame carries a string user-data array whose first entry equals
// name without regard to case.
bool FrameHasUserDataName(const RwFrame* frame, const char* name);
