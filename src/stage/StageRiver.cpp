/*
 * Reads a water clump and its animation from the pack in the constructor and hands both to the
 * looping model, which Update advances; Render draws that model's clump between two fixed sets of
 * render states.
 */
#include "src/stage/StageRiver.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpclump.h"
#include "src/effects/BlendModePairs.h"
#include "src/framework/VPKlib.h"

#include <string>

const char* StageRiver::ModelName(RwInt32 stageNumber)
{
    if (stageNumber == 16) return "models\\river\\river2";
    if (stageNumber == 13) return "models\\river\\river3";
    return "models\\river\\river";
}

StageRiver::StageRiver(const RwMatrix* matrix, RwInt32 stageNumber)
{
    RwImageSetSearchPath("models\\river\\");
    const std::string base = ModelName(stageNumber);
    RwClump* clump = VpkReader::Instance().ReadClump((base + ".dff").c_str());
    RwAnimation* animation = VpkReader::Instance().ReadAnimation((base + ".anm").c_str());
    if (stageNumber == 13 && clump != nullptr && matrix != nullptr)
        if (RwFrame* frame = RwClumpGetFrame(clump))
        {
            RwMatrix* m = RwFrameGetMatrix(frame);
            *m = *matrix;
            // The copy also brought the source's type flags; clearing them makes the engine treat
            // this as a general matrix, so a scaled placement is not handled as a pure rotation.
            m->flags &= ~rwMATRIXTYPEMASK;
            RwFrameMarkDirty(frame);
        }
    model.Take(clump, animation);
}

void StageRiver::Update(RwReal dt)
{
    model.Update(dt);
}

void StageRiver::Render()
{
    if (model.GetClump() == nullptr) return;
    SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    RwClumpRender(model.GetClump());
    // Fixed values go back, not the ones found on entry, so later drawing starts with vertex alpha
    // off and depth write on.
    SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
    SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

void StageRiver::Release()
{
    model.Release();
}
