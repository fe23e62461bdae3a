// A small model for model-effect suites and the .cse fuzz target: a root
// frame with the part frames "ring" and "flash" below it, named the way the
// modelling tool stores part names, each with a one-triangle atomic whose
// geometry has two morph targets, and a three-node animation hierarchy.
// Needs the world, user-data, hierarchy and morph plugins.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpuserdata.h"

#include <cstring>

namespace csemodel
{
constexpr const char* kPartUserData = "3dsmax User Properties";

inline RwChar* copyText(const char* s)
{
    auto* out = static_cast<RwChar*>(RwMalloc(std::strlen(s) + 1, 0x3011f));
    std::strcpy(out, s);
    return out;
}

// An unrelated array first, so that the part name is found by its array's
// name and not by its place.
inline void namePart(RwFrame* frame, const char* text)
{
    auto* ext = reinterpret_cast<RwUserDataExtension*>(
        reinterpret_cast<RwUInt8*>(frame) + RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE));
    auto* strings = static_cast<RwChar**>(RwCalloc(1, sizeof(RwChar*), 0x3011f));
    strings[0] = copyText(text);
    auto* other = static_cast<RwChar**>(RwCalloc(1, sizeof(RwChar*), 0x3011f));
    other[0] = copyText(text);
    auto* table = static_cast<RwUserDataArray*>(RwMalloc(2 * sizeof(RwUserDataArray), 0x3011f));
    table[0] = {copyText("Other"), rwUSERDATASTRING, 1, other};
    table[1] = {copyText(kPartUserData), rwUSERDATASTRING, 1, strings};
    ext->numArrays = 2;
    ext->arrays = table;
}

inline void addAtomic(RwClump* clump, RwFrame* frame)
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
    RwGeometryAddMorphTargets(g, 1);
    RwMorphTarget* second = RwGeometryGetMorphTarget(g, 1);
    second->verts[0] = {0, 0, 1};
    second->verts[1] = {1, 0, 1};
    second->verts[2] = {0, 1, 1};
    RwMorphTargetCalcBoundingSphere(second, &second->boundingSphere);
    RwGeometryUnlock(g);
    RwAtomic* a = RwAtomicCreate();
    RwAtomicSetFrame(a, frame);
    RwAtomicSetGeometry(a, g, 0);
    RwGeometryDestroy(g);
    RwClumpAddAtomic(clump, a);
}

inline RwClump* buildEffectModel()
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* ring = RwFrameCreate();
    RwFrame* flash = RwFrameCreate();
    RwFrameAddChild(root, ring);
    RwFrameAddChild(root, flash);
    RwFrameSetNodeId(root, 0);
    RwFrameSetNodeId(ring, 1);
    RwFrameSetNodeId(flash, 2);
    namePart(ring, "ring");
    namePart(flash, "flash");
    RwClumpSetFrame(clump, root);
    addAtomic(clump, ring);
    addAtomic(clump, flash);
    const RwUInt32 flags[3] = {0, rwHIERARCHYPUSHPARENTMATRIX | rwHIERARCHYPOPPARENTMATRIX,
                               rwHIERARCHYPOPPARENTMATRIX};
    const RwInt32 ids[3] = {0, 1, 2};
    RwHierarchy* h = RwHierarchyCreate(3, flags, ids, rwHIERARCHYUPDATEMODELLINGMATRICES,
                                       static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
    RwFrameSetHierarchy(root, h);
    RwHierarchyAttachFrames(h);
    return clump;
}
} // namespace csemodel
