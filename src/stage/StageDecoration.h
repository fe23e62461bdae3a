// The stage's decoration: one animated model that plays its animation in a
// loop inside the stage world, so the world's drawing draws it.
#pragma once

#include "src/stage/LoopedAnimation.h"

#include "engine/core/rwtypes.h"

struct RwWorld;

class StageDecoration
{
public:
    // Reads "models\world\s%02d_decoration.dff" and its ".anm" (the next
    // clump and animation of the pack stream) with the stage's image folder
    // and adds the model to the world (when there is one).
    void Load(RwWorld* world, RwInt32 stageNumber);
    void Update(RwReal dt);
    // Takes the model out of the world, then releases it.
    void Release();

    const LoopedAnimation& GetModel() const { return model; }

private:
    LoopedAnimation model;
    RwWorld* world = nullptr;
};
