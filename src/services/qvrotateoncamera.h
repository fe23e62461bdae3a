// Camera 7, which orbits the player under the right stick and hands back to
// the following camera after a second without stick input; camera 11 is the
// same handing back to the master follow camera. The module also holds the
// radius-keeping step, the step clamp with a minimum distance and the fast
// view spring that the orbit and stage-clear cameras carry.
#pragma once

#include "src/services/qvbasecamera.h"

class QVRotateOnCamera : public QVBaseCamera
{
public:
    void GetEyeGoal(RwV3d* out) override;
    void ScaleVelocity(RwV3d* out, RwReal dt) override { ScaleVelocityOnSphere(out, dt); }
    void ClampStep(RwV3d* step, const RwV3d* goal) override;
    void LookToward(const RwV3d* point, RwReal dt) override;
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;
    void Update(RwReal dt) override;

    // The part of every activation in this family.
    void ResetRotateFamily(CameraManager* manager);
    // Keeps the camera on the sphere of |r| x radius factor around the eye
    // target.
    void ScaleVelocityOnSphere(RwV3d* out, RwReal dt);

    RwReal radiusFactor = 1;
    RwReal orbitRadius = 0;
    RwReal idleTime = 0;

protected:
    // Pushes the step out to the minimum horizontal distance from the look
    // target and keeps the eye between the floor and 100 above the eye
    // target.
    void ClampStepAbove(RwV3d* step, RwReal floor);
    // The fast view spring with the given damping.
    void LookTowardDamped(const RwV3d* point, RwReal dt, RwReal damping);
};

class QVMasterRotateOnCamera : public QVRotateOnCamera
{
public:
    void ScaleVelocity(RwV3d* out, RwReal dt) override { QVBaseCamera::ScaleVelocity(out, dt); }
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;

    RwInt32 spare = 0;
};
