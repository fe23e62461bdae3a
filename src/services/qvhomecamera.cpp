/*
 * Holds three cameras that share little beyond the base class. The home camera turns in place
 * toward the player and ignores requests; the orbit camera steps sideways around its goal while
 * its look point sinks, then asks for the return itself; the free camera flies by mouse and arrow
 * keys and leaves only for the following camera.
 */
#include "src/services/qvhomecamera.h"

#include "src/services/CameraManager.h"

#include <algorithm>

using namespace camvec;

// Home camera ----------------------------------------------------------------------------

void QVHomeCamera::Activate(CameraManager* manager_)
{
    ResetCommon(manager_);
    id = CameraId::Home;
    if (manager_ != nullptr) lookTarget = manager_->GetPlayerPosition();
    lookOffset = {0, 40, 0};
}

void QVHomeCamera::OnCameraRequest(CameraManager* manager_, RwInt32 request)
{
    (void)manager_;
    (void)request;
}

void QVHomeCamera::LookToward(const RwV3d* point, RwReal dt)
{
    RwV3d a;
    if (!normalise(a, sub(*point, Position()))) return;
    const RwV3d at = At();
    const RwV3d d = sub(a, at);
    // Three times the base camera's gain, so the view catches up faster; the right vector is kept
    // level as well.
    DampVelocity(&d, 3.0f, &lookVelocity, 0.5f);
    const RwV3d s = scale(lookVelocity, dt);
    SetViewAt(length(d) < length(s) ? add(at, d) : add(at, s), true);
    keepUpright();
}

void QVHomeCamera::keepUpright()
{
    // The right vector follows the old up; once the player passes below the
    // camera the view's at swings through the vertical and the new up would
    // point at the floor. A level right turned about keeps the room upright.
    if (frame == nullptr) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    if (m->up.y >= 0) return;
    // Turning both rows about is a half turn around the view direction. Negating up alone would
    // mirror the picture.
    m->right = scale(m->right, -1.0f);
    m->up = scale(m->up, -1.0f);
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}

void QVHomeCamera::Update(RwReal dt)
{
    RwV3d look;
    GetLookGoal(&look);
    LookToward(&look, dt);
}

// Orbit camera ---------------------------------------------------------------------------

void QVOrbitCamera::Activate(CameraManager* manager_)
{
    ResetRotateFamily(manager_);
    owner = manager_;
    eyeOffset = {0, 60, 0};
    lookOffset = {0, 150, 0};
    id = CameraId::Orbit;
    busy = 1;
    sideFactor = 1;
}

void QVOrbitCamera::OnCameraRequest(CameraManager* manager_, RwInt32 request)
{
    // A return is refused while the orbit is still running.
    if (request == CameraId::RequestReturn && busy == 0)
        QVBaseCamera::OnCameraRequest(manager_, request);
}

void QVOrbitCamera::GetEyeGoal(RwV3d* out)
{
    if (frame != nullptr) RwFrameMarkDirty(frame);
    RwV3d goal;
    QVBaseCamera::GetEyeGoal(&goal);
    const RwV3d position = Position();
    // The goal lies to the camera's right, as far away as the orbit centre is. With r = 200 and a
    // side factor of 0.6 it is 120 units to the side; chasing it while looking inward bends the
    // path into a curve.
    const RwReal r = length(sub(position, goal));
    *out = add(position, scale(Right(), r * sideFactor));
}

void QVOrbitCamera::Update(RwReal dt)
{
    if (lookOffset.y >= 40.0f)
    {
        // Counted in updates, not in time: from 150 down to 40 takes about 550 updates, during
        // which the side factor falls to about 0.58 and the circling slows.
        lookOffset.y -= 0.2f;
        sideFactor *= 0.999f;
        UpdateMotion(dt);
        return;
    }
    // Has to be cleared before the request, which OnCameraRequest would otherwise drop.
    busy = 0;
    OnCameraRequest(manager, CameraId::RequestReturn);
}

// Free camera ----------------------------------------------------------------------------

namespace
{
RwReal keySpeed(RwReal speed, bool increase, bool decrease, RwReal dt)
{
    // The increase key wins when both are held.
    if (increase) return std::min(speed + 1000.0f * dt, 1000.0f);
    if (decrease) return std::max(speed - 1000.0f * dt, -1000.0f);
    if (speed > 10.0f)
    {
        speed -= 10000.0f * dt;
        // Braking is ten times as strong as the keys, and ending it at 10 keeps a step from
        // reversing the motion. From 500 at 60 updates a second it takes three updates to stop.
        if (speed <= 10.0f) speed = 0;
    }
    else if (speed < -10.0f)
    {
        speed += 10000.0f * dt;
        if (speed >= -10.0f) speed = 0;
    }
    return speed;
}
} // namespace

void QVFreeCamera::Activate(CameraManager* manager_)
{
    ResetCommon(manager_);
    id = CameraId::Free;
    distance = 80;
    if (manager_ != nullptr) eyeTarget = lookTarget = manager_->GetPlayerPosition();
    eyeOffset = {0, 40, 0};
    lookOffset = {0, 20, 0};
    sideSpeed = forwardSpeed = 0;
}

void QVFreeCamera::OnCameraRequest(CameraManager* manager_, RwInt32 request)
{
    if (request == CameraId::Following) QVBaseCamera::OnCameraRequest(manager_, request);
}

void QVFreeCamera::Update(RwReal dt)
{
    if (manager == nullptr || frame == nullptr) return;
    if (manager->mouseButtonHeld)
    {
        const RwV3d yAxis{0, 1, 0}, xAxis{1, 0, 0};
        // Pre-concatenation turns about the frame's own axes, so the pitch follows wherever the
        // camera is facing.
        RwFrameRotate(frame, &yAxis, dt * manager->mouseDeltaX * -10.0f, rwCOMBINEPRECONCAT);
        RwFrameRotate(frame, &xAxis, dt * manager->mouseDeltaY * 10.0f, rwCOMBINEPRECONCAT);
    }
    const RwInt32* keys = manager->arrowKeys;
    forwardSpeed = keySpeed(forwardSpeed, keys[0] != 0, keys[1] != 0, dt);
    sideSpeed = keySpeed(sideSpeed, keys[2] != 0, keys[3] != 0, dt);
    // The axes are read after the mouse has turned the frame, so the flight follows the new view
    // in the same update.
    TranslateFrame(add(scale(At(), dt * forwardSpeed), scale(Right(), dt * sideSpeed)));
}
