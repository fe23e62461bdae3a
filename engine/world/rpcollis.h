// Collision: trees of two-way splits over the triangles of world sectors and
// geometries, carried in their extension chunks as plugin 0x11d, and the
// queries that report every triangle of a world or an atomic that a line, a
// sphere, a box or another atomic touches.
#pragma once

#include "engine/core/rwtypes.h"

struct RwAtomic;
struct RwGeometry;
struct RwWorld;
struct RwWorldSector;

constexpr RwUInt32 rwID_COLLISPLUGIN = 0x11d;

// Plain error of the plugin (recorded with its id): an old-form tree with a
// leaf of more than 239 triangles.
constexpr RwInt32 rwERRCOLLISLEAFTOOBIG = 1;

// The primitive of a query.
enum RwIntersectionType : RwUInt32
{
    rwINTERSECTLINE = 1,
    rwINTERSECTSPHERE = 3,
    rwINTERSECTBOX = 4,
    rwINTERSECTATOMIC = 5,
};

struct RwLine
{
    RwV3d start;
    RwV3d end;
};

struct RwIntersection
{
    union
    {
        RwLine line;
        RwBoundingSphere sphere;
        RwBBox box;
        RwAtomic* object; // rwINTERSECTATOMIC: tested as its world bounding sphere
    } t;
    RwUInt32 type;
};

// What a query hands its callback for one triangle hit; valid only during the
// call.
struct RwCollisionTriangle
{
    RwV3d normal; // unit, (p1 - p0) x (p2 - p0) scaled
    RwV3d point;  // p0
    RwInt32 index;
    RwV3d* vertices[3];
};

// Callbacks; a null result ends the query. The distance is the fraction along
// a line, the signed distance of a sphere's centre from the triangle's plane
// over the radius, and 0 for a box.
using RwIntersectionCallBackWorldTriangle = RwCollisionTriangle* (*)(RwIntersection* intersection,
                                                                     RwWorldSector* sector,
                                                                     RwCollisionTriangle* triangle,
                                                                     RwReal distance, void* data);
using RwIntersectionCallBackGeometryTriangle =
    RwCollisionTriangle* (*)(RwIntersection* intersection, RwCollisionTriangle* triangle,
                             RwReal distance, void* data);

// One half of a node: the split value on its side and the child there. count
// rwCOLLTREECHILDNODE: the child is node `index`; otherwise a leaf of `count`
// map entries from `index`.
struct RwCollisionTreeHalf
{
    RwUInt8 type; // of the left half: bits 2-3 the split axis as a byte offset into an RwV3d
    RwUInt8 count;
    RwUInt16 index;
    RwReal value; // left: the left child's upper bound; right: the right child's lower bound
};
constexpr RwUInt8 rwCOLLTREECHILDNODE = 0xff;

struct RwCollisionTreeNode
{
    RwCollisionTreeHalf left;
    RwCollisionTreeHalf right;
};
static_assert(sizeof(RwCollisionTreeNode) == 16, "a node is the 16 bytes of its stream form");

enum RwCollisionTreeFlag : RwUInt32
{
    rwCOLLTREEMAP = 0x01, // the leaves name triangles through the map
};

struct RwCollisionTree
{
    RwUInt32 flags;
    RwBBox boundingBox;
    RwUInt16 numTriangles; // entries of the map
    RwUInt16 numNodes;
    RwCollisionTreeNode* nodes; // 0 without nodes: then one leaf holds every entry
    RwUInt16* map;              // 0 without rwCOLLTREEMAP
};

// The deepest tree the queries walk: readers refuse deeper ones, and the walks
// of hand-made trees stop at this depth.
constexpr RwInt32 rwCOLLTREESTACKDEPTH = 64;

// The game's one call at start-up, after RwWorldPluginRegister and before the
// engine opens. 1 on success, 0 as soon as one registration fails.
RwInt32 RwCollisionPluginRegister();

RwWorld* RwWorldForAllTriangleHits(RwWorld* world, RwIntersection* intersection,
                                   RwIntersectionCallBackWorldTriangle callBack, void* data);
// Lines, spheres and atomics; a box does nothing here.
RwAtomic* RwAtomicForAllTriangleHits(RwAtomic* atomic, RwIntersection* intersection,
                                     RwIntersectionCallBackGeometryTriangle callBack, void* data);

// The head, node array and map in one allocation; nodes and map are left for
// the caller to fill.
RwCollisionTree* RwCollisionTreeCreate(RwUInt16 numTriangles, RwUInt16 numNodes,
                                       const RwBBox* boundingBox, RwUInt32 flags);
void RwCollisionTreeDestroy(RwCollisionTree* tree);

// Whether a tree's nodes and leaves stay inside its arrays and an owner of
// ownerTriangles triangles: axes are 0, 4 or 8, every child node comes after
// its parent and has one parent, the tree is at most rwCOLLTREESTACKDEPTH
// deep, leaves lie inside the map (or the triangles without one) and the map
// names only the owner's triangles.
RwBool _rwCollisionTreeIsSound(const RwCollisionTree* tree, RwInt32 ownerTriangles);

// The trees of sectors and geometries (0 without one, or before
// registration). Setting frees the tree held before.
RwCollisionTree* RwWorldSectorGetCollisionTree(const RwWorldSector* sector);
RwWorldSector* RwWorldSectorSetCollisionTree(RwWorldSector* sector, RwCollisionTree* tree);
RwCollisionTree* RwGeometryGetCollisionTree(const RwGeometry* geometry);
RwGeometry* RwGeometrySetCollisionTree(RwGeometry* geometry, RwCollisionTree* tree);

// Stream callbacks of both extensions: sub-chunk 0x11d, a u32 version word
// then the tree's chunk 0x2c (or, below version 0x36001, the old form).
RwStream* _rwCollisionSectorStreamRead(RwStream* stream, RwInt32 length, void* object,
                                       RwInt32 offset, RwInt32 size);
RwStream* _rwCollisionGeometryStreamRead(RwStream* stream, RwInt32 length, void* object,
                                         RwInt32 offset, RwInt32 size);
RwStream* _rwCollisionStreamWrite(RwStream* stream, RwInt32 length, const void* object,
                                  RwInt32 offset, RwInt32 size);
RwInt32 _rwCollisionStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);

// Engine plugin 0x11d only counts its opens.
RwInt32 _rwCollisionEngineOpenCount();
