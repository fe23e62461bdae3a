// Camera 10, the boss camera: keeps the player and a second target in one
// picture, the eye behind the player on the line from the target, farther
// back and higher the farther apart the two are. Also the event follow
// camera that frames the player and a given object.
#pragma once

#include "src/services/qvfollowingcamera.h"

class QVMasterFollowCamera : public QVFollowingCamera
{
public:
    void MoveToward(const RwV3d* goal) override;
    void ClampStep(RwV3d* step, const RwV3d* goal) override;
    void GetLookGoal(RwV3d* out) override;
    void LookToward(const RwV3d* point, RwReal dt) override;
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;
    void Update(RwReal dt) override;
    virtual void ComputeEyeGoal(RwV3d* out, const RwV3d* look);
};
