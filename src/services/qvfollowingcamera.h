// Camera 6, the default camera behind the player: it keeps its horizontal
// facing, steers sideways around walls that hide the player, swings behind a
// running player whose way ahead is hidden, and keeps clear of the
// camera-collision world.
#pragma once

#include "src/services/qvbasecamera.h"

class QVFollowingCamera : public QVBaseCamera
{
public:
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;
    void Update(RwReal dt) override;

    // Sideways speed of the eye goal along the camera's right, -3000..3000.
    RwReal lateralSpeed = 0;
    // The last camera probe's result: 1 when the eye was not pulled in.
    RwReal probeFraction = 1;

protected:
    // The settings of camera 6 (the master follow camera shares them).
    void ActivateFollowing(CameraManager* manager);
    // The steps of the update; bendDot is the cosine within which the
    // stage-16 bend toward the second target applies; turnByStep turns the
    // view at a fixed rate instead of the damped spring.
    void FollowUpdate(RwReal dt, RwReal bendDot, bool turnByStep = false);
};
