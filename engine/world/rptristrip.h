// Triangle strips: one strip per material, grown greedily across shared edges
// and joined with zero-area triangles that keep every triangle's winding.
#pragma once

#include "engine/core/rwtypes.h"

struct RwMeshHeader;
struct RwMeshBuildList;
struct RwMeshBuildTriangle;
struct RwMeshStripEdge;

// One triangle of a run while it is stripped.
struct RwMeshStripTriangle
{
    RwUInt32 index;            // position in the run
    RwMeshStripEdge* edges[3]; // e0 v0->v1, e1 v1->v2, e2 v2->v0
    RwMeshStripTriangle* next; // in the bucket of its degree
    RwMeshStripTriangle* prev;
    RwUInt32 used;
    RwUInt8 degree; // edges across which an unused triangle lies
};

struct RwMeshStripEdge
{
    RwUInt16 a; // in the direction of its first triangle
    RwUInt16 b;
    RwMeshStripTriangle* first;  // the triangle that made it
    RwMeshStripTriangle* second; // the one running the opposite way, or 0
    RwMeshStripEdge* next;       // in the run's edge list
    RwMeshStripEdge* hashNext;   // among edges of the same direction key
};

struct RwMeshStrip
{
    RwUInt16* indices;
    RwUInt32 count;
    RwUInt32 capacity;
    RwMeshStrip* next;
};

// The default strip method of the mesh builder; data is not used.
RwMeshHeader* RwMeshTriStripDefault(RwMeshBuildList* list, void* data);
RwMeshHeader* RwMeshTriStripBuild(RwMeshBuildList* list);
