// Pieces of the small models the suites build in memory: a frame named the
// way model files name frames, a one-triangle atomic, and a root frame with
// two children under a three-node animation hierarchy. Needs the world and
// user-data plugins, and the hierarchy plugin for the hierarchy.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpuserdata.h"

#include <cstring>

namespace modelparts
{
// One string user-data array holding the text, in the engine's memory so
// that the frame's destructor frees it.
inline void nameFrame(RwFrame* frame, const char* text)
{
    constexpr RwUInt32 hint = 0x3011f;
    auto* ext = reinterpret_cast<RwUserDataExtension*>(
        reinterpret_cast<RwUInt8*>(frame) + RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE));
    auto* strings = static_cast<RwChar**>(RwCalloc(1, sizeof(RwChar*), hint));
    strings[0] = static_cast<RwChar*>(RwMalloc(std::strlen(text) + 1, hint));
    std::strcpy(strings[0], text);
    auto* table = static_cast<RwUserDataArray*>(RwMalloc(sizeof(RwUserDataArray), hint));
    table[0] = {nullptr, rwUSERDATASTRING, 1, strings};
    ext->numArrays = 1;
    ext->arrays = table;
}

// The finished geometry as an atomic on the frame, added to the clump, which
// holds the geometry from then on.
inline void addGeometryAtomic(RwClump* clump, RwFrame* frame, RwGeometry* g)
{
    RwGeometryUnlock(g);
    RwAtomic* a = RwAtomicCreate();
    RwAtomicSetFrame(a, frame);
    RwAtomicSetGeometry(a, g, 0);
    RwGeometryDestroy(g);
    RwClumpAddAtomic(clump, a);
}

// A one-triangle atomic on the frame, so that the frame's hierarchy can be
// seen; with a second morph target the triangle moved one unit along z.
inline void addAtomic(RwClump* clump, RwFrame* frame, bool secondMorph = false)
{
    RwGeometry* g = RwGeometryCreate(3, 1, rwGEOMETRYPOSITIONS);
    RwMaterial* m = RwMaterialCreate();
    RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
    mt->verts[0] = {0, 0, 0};
    mt->verts[1] = {1, 0, 0};
    mt->verts[2] = {0, 1, 0};
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 1, 2);
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], m);
    RwMaterialDestroy(m);
    RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
    if (secondMorph)
    {
        RwGeometryAddMorphTargets(g, 1);
        RwMorphTarget* second = RwGeometryGetMorphTarget(g, 1);
        second->verts[0] = {0, 0, 1};
        second->verts[1] = {1, 0, 1};
        second->verts[2] = {0, 1, 1};
        RwMorphTargetCalcBoundingSphere(second, &second->boundingSphere);
    }
    addGeometryAtomic(clump, frame, g);
}

// A root frame (node 0) with the children first (node 1) and second (node
// 2); attach the hierarchy once the frames are named and dressed.
inline RwFrame* threeNodeFrames(RwFrame*& first, RwFrame*& second)
{
    RwFrame* root = RwFrameCreate();
    first = RwFrameCreate();
    second = RwFrameCreate();
    RwFrameAddChild(root, first);
    RwFrameAddChild(root, second);
    RwFrameSetNodeId(root, 0);
    RwFrameSetNodeId(first, 1);
    RwFrameSetNodeId(second, 2);
    return root;
}

// The children are siblings: the first pushes its parent's matrix and pops
// it, the second pops it.
inline void attachThreeNodeHierarchy(RwFrame* root)
{
    const RwUInt32 flags[3] = {0, rwHIERARCHYPUSHPARENTMATRIX | rwHIERARCHYPOPPARENTMATRIX,
                               rwHIERARCHYPOPPARENTMATRIX};
    const RwInt32 ids[3] = {0, 1, 2};
    RwHierarchy* h = RwHierarchyCreate(3, flags, ids, rwHIERARCHYUPDATEMODELLINGMATRICES,
                                       static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
    RwFrameSetHierarchy(root, h);
    RwHierarchyAttachFrames(h);
}
} // namespace modelparts
