// Camera 2: at stage clear it rides the node "Camera" of the animated camera
// model, which the manager owns and places, and queues its completion event
// when the model's clip ends.
#pragma once

#include "src/services/qvrotateoncamera.h"

struct RwMatrix;

class QVStageClearCamera : public QVRotateOnCamera
{
public:
    void GetEyeGoal(RwV3d* out) override;
    void ScaleVelocity(RwV3d* out, RwReal dt) override { ScaleVelocityOnSphere(out, dt); }
    void ClampStep(RwV3d* step, const RwV3d* goal) override;
    void LookToward(const RwV3d* point, RwReal dt) override { LookTowardDamped(point, dt, 0.9f); }
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;
    void Update(RwReal dt) override;

    // Places the camera model by the stage event's matrix (when the stage
    // says so) or behind the player.
    void PlaceModel(const RwMatrix* matrix);
    // The end callback of the camera model's clip; data is the camera.
    static void OnClipEnd(RwInt32 clip, void* camera);

    RwFrame* cameraNode = nullptr;
    RwInt32 nodeBound = 0;
    // Scales the unused eye goal; nothing sets it.
    RwReal eyeGoalFactor = 0;
};
