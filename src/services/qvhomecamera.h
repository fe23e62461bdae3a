// Three small cameras: the home stage's camera (8), which stands still and
// turns to watch the player; the orbit camera (1), which circles the player
// while its look point sinks and then stops; and the free camera (14), flown
// with the mouse and the arrow keys.
#pragma once

#include "src/services/qvrotateoncamera.h"

class QVHomeCamera : public QVBaseCamera
{
public:
    void LookToward(const RwV3d* point, RwReal dt) override;
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;
    void Update(RwReal dt) override;

private:
    void keepUpright();
};

class QVOrbitCamera : public QVRotateOnCamera
{
public:
    void GetEyeGoal(RwV3d* out) override;
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;
    void Update(RwReal dt) override;

    CameraManager* owner = nullptr;
    RwInt32 busy = 0;
    RwReal sideFactor = 1;
};

class QVFreeCamera : public QVBaseCamera
{
public:
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;
    void Update(RwReal dt) override;

    RwReal sideSpeed = 0;
    RwReal forwardSpeed = 0;
};
