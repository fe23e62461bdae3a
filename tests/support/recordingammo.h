// A projectile manager double for the suites whose fighters shoot: it keeps
// every shot (type, start, aim point, owner), the types whose model was asked
// for and the times everything was killed; the models it hands out are small
// bodies of their own, for every type unless a suite narrows `clones`.
#pragma once

#include "src/common/objectservices.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "tests/support/servicedoubles.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testsupport
{

class RecordingAmmo : public AmmoManagerDouble
{
public:
    struct Shot
    {
        RwInt32 type;
        RwV3d from;
        RwV3d to;
        std::intptr_t owner;
    };

    RwInt32 SpawnAmmo(RwInt32 type, const RwV3d* from, const void* aim,
                      std::intptr_t owner) override
    {
        shots.push_back({type, *from, *static_cast<const RwV3d*>(aim), owner});
        return static_cast<RwInt32>(shots.size());
    }
    RwClump* CloneModel(RwInt32 type) override
    {
        cloned.push_back(type);
        if (!clones(type)) return nullptr;
        RwClump* clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        return clump;
    }
    void KillAll() override { ++kills; }

    // The shots of one type.
    int count(RwInt32 type) const
    {
        return static_cast<int>(std::count_if(shots.begin(), shots.end(),
                                              [type](const Shot& s) { return s.type == type; }));
    }

    std::vector<Shot> shots;
    std::vector<RwInt32> cloned;
    int kills = 0;

protected:
    // Whether the type has a model to copy.
    virtual bool clones(RwInt32 type) const
    {
        (void)type;
        return true;
    }
};

} // namespace testsupport
