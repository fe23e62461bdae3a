// A small model for model-effect suites and the .cse fuzz target: a root
// frame with the part frames "ring" and "flash" below it, named the way the
// modelling tool stores part names, each with a one-triangle atomic whose
// geometry has two morph targets, and a three-node animation hierarchy.
// Needs the world, user-data, hierarchy and morph plugins.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "tests/support/modelparts.h"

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

inline RwClump* buildEffectModel()
{
    RwClump* clump = RwClumpCreate();
    RwFrame* ring = nullptr;
    RwFrame* flash = nullptr;
    RwFrame* root = modelparts::threeNodeFrames(ring, flash);
    namePart(ring, "ring");
    namePart(flash, "flash");
    RwClumpSetFrame(clump, root);
    modelparts::addAtomic(clump, ring, true);
    modelparts::addAtomic(clump, flash, true);
    modelparts::attachThreeNodeHierarchy(root);
    return clump;
}
} // namespace csemodel
