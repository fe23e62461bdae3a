// Immediate-mode 3D: arrays of vertices that belong to no geometry, opened as
// a batch, drawn through the render pipelines of the primitive types and
// closed again. The device driver supplies the nodes that upload and draw.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwpipeline.h"
#include "engine/core/rwtypes.h"

#include <cstddef>

struct RwMatrix;

// The vertex the callers fill. The device reads it as it stands (position,
// normal, diffuse colour, one set of texture coordinates), so the layout is
// fixed.
struct RwIm3DVertex
{
    RwV3d objVertex;
    RwV3d objNormal; // not used for drawing
    RwUInt32 color;  // ARGB
    RwReal u;
    RwReal v;
};

static_assert(sizeof(RwIm3DVertex) == 36 && offsetof(RwIm3DVertex, objNormal) == 12 &&
                  offsetof(RwIm3DVertex, color) == 24 && offsetof(RwIm3DVertex, u) == 28 &&
                  offsetof(RwIm3DVertex, v) == 32,
              "the device reads immediate-mode vertices in this layout");

// Flags given to RwIm3DTransform.
enum RwIm3DTransformFlags : RwUInt32
{
    rwIM3D_VERTEXUV = 0x01,   // textured: the vertices carry texture coordinates
    rwIM3D_ALLOPAQUE = 0x02,  // no vertex alpha
    rwIM3D_NOCLIP = 0x04,     // the vertices need no clipping
    rwIM3D_VERTEXXYZ = 0x08,  // always added
    rwIM3D_VERTEXRGBA = 0x10, // always added
};

// The most vertices one batch may hold.
constexpr RwUInt32 rwIM3DMAXVERTICES = 65536;

// The open batch. The transform pipeline and the render pipelines get the
// whole record as their data.
struct RwIm3DBatch
{
    RwUInt32 numVertices;   // 32 bits: a full batch of 65536 must not read as 0
    RwIm3DVertex* vertices; // null while no batch is open
    RwUInt32 stride;
    RwUInt32 flags;
    RwMatrix* matrix; // null for the identity
    std::uintptr_t reserved[6];
    // The draw under way.
    RwPipeline* renderPipeline;
    RwUInt32 primType;
    RwImVertexIndex* indices; // null for a non-indexed draw
    RwUInt32 numIndices;
};

// Plain error codes of this module, recorded with plugin id 1.
enum RwIm3DErrorCode : RwInt32
{
    rwERRIM3DNOTACTIVE = 35,    // a draw without an open batch
    rwERRIM3DBADPRIMTYPE = 37,  // a primitive type without a render pipeline slot
    rwERRIM3DTOOMANYVERTS = 50, // more than 65536 vertices in a batch
    rwERRIM3DBADINDEX = 53,     // an index names no vertex of the batch
};

RwIm3DVertex* RwIm3DTransform(RwIm3DVertex* vertices, RwUInt32 numVertices, RwMatrix* ltm,
                              RwUInt32 flags);
RwBool RwIm3DRenderPrimitive(RwInt32 primType);
RwBool RwIm3DRenderIndexedPrimitive(RwInt32 primType, RwImVertexIndex* indices, RwInt32 numIndices);
RwBool RwIm3DEnd();

RwPipeline* RwIm3DSetTransformPipeline(RwPipeline* pipeline);
RwPipeline* RwIm3DSetRenderPipeline(RwPipeline* pipeline, RwInt32 primType);

// Render pipeline slots, in the order the module keeps them.
enum RwIm3DRenderSlot : RwUInt32
{
    rwIM3DSLOTTRILIST = 0,
    rwIM3DSLOTTRIFAN = 1,
    rwIM3DSLOTTRISTRIP = 2,
    rwIM3DSLOTLINELIST = 3,
    rwIM3DSLOTPOLYLINE = 4,
    rwIM3DSLOTPOINTLIST = 5,
    rwIM3DNUMRENDERSLOTS = 6,
};

// Module data (core module 0x40a).
struct RwIm3DGlobals
{
    RwPipeline* currentTransformPipeline;
    RwPipeline* currentRenderPipelines[rwIM3DNUMRENDERSLOTS];
    RwPipeline* defaultTransformPipeline;
    RwPipeline* defaultRenderPipelines[rwIM3DNUMRENDERSLOTS]; // the point-list one stays null
    RwIm3DBatch batch;
};

// What the device driver plugs in: the node that takes the batch at
// transform time, the node that uploads and draws it, and the index buffer
// the drawing node uses. The driver hands these over when it attaches its
// plugins; without them the module opens with no default pipelines.
struct RwIm3DDeviceHooks
{
    RwNodeDefinition* (*getInstanceNode)();
    RwNodeDefinition* (*getSubmitNode)();
    RwBool (*createIndexBuffer)(); // null when the device needs none
    void (*destroyIndexBuffer)();
};

void _rwIm3DSetDeviceHooks(const RwIm3DDeviceHooks* hooks);
const RwIm3DDeviceHooks* _rwIm3DGetDeviceHooks();

void* RwIm3DModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwIm3DModuleClose(void* instance, RwInt32 offset, RwInt32 size);
// Null while the module is closed.
RwIm3DGlobals* _rwIm3DGetGlobals();
