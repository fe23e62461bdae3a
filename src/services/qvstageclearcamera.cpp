/*
 * Copies the world matrix of an animated node into the camera frame on each update, then advances
 * the model that carries the node. The node is looked up on the first activation and kept for
 * later ones. PlaceModel sets the root of that model, and with it the whole path the view follows,
 * while the clip's end callback queues the stored return code.
 */
#include "src/services/qvstageclearcamera.h"

#include "engine/world/rpclump.h"
#include "src/common/stageservices.h"
#include "src/services/CameraManager.h"
#include "src/services/directions.h"
#include "src/services/utility.h"

#include <cstring>

using namespace camvec;

void QVStageClearCamera::Activate(CameraManager* owner)
{
    ResetRotateFamily(owner);
    id = CameraId::StageClear;
    // One search serves the camera's lifetime: nodeBound is set even when no node was found, and
    // later activations keep the result.
    if (nodeBound) return;
    RwClump* model = owner != nullptr ? owner->GetCameraModel() : nullptr;
    RwFrame* root = model != nullptr ? RwClumpGetFrame(model) : nullptr;
    cameraNode = nullptr;
    if (root != nullptr)
    {
        FrameSearch search;
        // The name buffer starts zeroed, so copying at most one byte less than its size leaves a
        // terminator.
        std::strncpy(search.name, "Camera", sizeof(search.name) - 1);
        RwFrameForAllChildren(root, FindFrameByName, &search);
        cameraNode = search.found;
    }
    nodeBound = 1;
}

void QVStageClearCamera::OnCameraRequest(CameraManager* owner, RwInt32 request)
{
    // Everything but the orbit request is dropped, so other requests cannot interrupt the clear
    // scene.
    if (request == CameraId::Orbit) QVBaseCamera::OnCameraRequest(owner, request);
}

void QVStageClearCamera::GetEyeGoal(RwV3d* out)
{
    RwV3d goal;
    QVBaseCamera::GetEyeGoal(&goal);
    const RwV3d position = Position();
    *out = add(position, scale(Right(), length(sub(position, goal)) * eyeGoalFactor));
}

void QVStageClearCamera::ClampStep(RwV3d* step, const RwV3d* goal)
{
    (void)goal;
    ClampStepAbove(step, 10.0f);
}

void QVStageClearCamera::Update(RwReal dt)
{
    // A model without a "Camera" node has nothing to ride: the view holds
    // where it is while the clip still runs to its end.
    if (cameraNode != nullptr && frame != nullptr)
    {
        RwFrameTransform(frame, RwFrameGetWorldMatrix(cameraNode), rwCOMBINEREPLACE);
        RwFrameMarkDirty(frame);
    }
    if (manager != nullptr) manager->AdvanceCameraModel(dt);
}

void QVStageClearCamera::PlaceModel(const RwMatrix* matrix)
{
    RwClump* model = manager != nullptr ? manager->GetCameraModel() : nullptr;
    RwFrame* root = model != nullptr ? RwClumpGetFrame(model) : nullptr;
    if (root == nullptr) return;
    RwMatrix* m = RwFrameGetMatrix(root);
    StageEventManager* events = GetStageEventManager();
    if (matrix != nullptr && events != nullptr && events->GetClearCameraByMatrix() != 0)
    {
        *m = *matrix;
    }
    else
    {
        // The manager is not null here, since without it there would be no root and the method
        // would have returned.
        const RwV3d facing = manager->GetPlayerFacing();
        SetMatrixFromDirection(m, manager->GetPlayerPosition(), &facing);
    }
    RwMatrixMarkChanged(m);
    // The matrix was written directly, so the frame must be marked for its children's world
    // matrices to be rebuilt.
    RwFrameMarkDirty(root);
}

void QVStageClearCamera::OnClipEnd(RwInt32 clip, void* data)
{
    (void)clip;
    auto* camera = static_cast<QVStageClearCamera*>(data);
    if (camera == nullptr) return;
    QueueCameraEvent(camera->returnCode);
    // Cleared once queued, so a second clip end does not repeat the code.
    camera->returnCode = 0;
}
