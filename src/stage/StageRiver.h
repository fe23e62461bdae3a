// The stage's river: a looping animated water model drawn on its own (not
// part of the stage world), with vertex alpha and without depth write,
// after the set pieces and before the shadows.
#pragma once

#include "src/stage/LoopedAnimation.h"

#include "engine/core/rwtypes.h"

struct RwMatrix;

class StageRiver
{
public:
    // The river model and animation of the stage ("models\river\river2" in
    // stage 16, "river3" in stage 13, "river" elsewhere), the next clump
    // and animation of the pack stream. In stage 13 the river stands at the
    // given matrix (the scene plant's "river" frame); elsewhere where its
    // model puts it.
    StageRiver(const RwMatrix* matrix, RwInt32 stageNumber);
    StageRiver(const StageRiver&) = delete;
    StageRiver& operator=(const StageRiver&) = delete;

    // The model's base name for the stage ("models\river\river2", ...).
    static const char* ModelName(RwInt32 stageNumber);

    void Update(RwReal dt);
    void Render();
    void Release();

    const LoopedAnimation& GetModel() const { return model; }

private:
    LoopedAnimation model;
};
