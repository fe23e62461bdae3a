/*
 * Circles the player under the right stick. Activation aims the eye and look targets at the player
 * and stores the current horizontal distance as the orbit radius. Each Update sets an eye goal at
 * that radius behind the view, springs toward it, turns the view from the new position and counts
 * the time without stick input. The request methods turn a return into the matching follow camera.
 * The sphere step, step clamp and damped view are separate helpers that this Update does not call.
 */
#include "src/services/qvrotateoncamera.h"

#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"
#include "src/services/utility.h"

#include <algorithm>
#include <cmath>

using namespace camvec;

void QVRotateOnCamera::ResetRotateFamily(CameraManager* owner)
{
    ResetCommon(owner);
    if (owner != nullptr) eyeTarget = lookTarget = owner->GetPlayerPosition();
    radiusFactor = 1;
}

void QVRotateOnCamera::Activate(CameraManager* owner)
{
    ResetRotateFamily(owner);
    id = CameraId::RotateOn;
    distance = 0;
    eyeOffset = {0, 40, 0};
    lookOffset = {0, 20, 0};
    // The height is dropped, so the radius is the horizontal distance at takeover and the orbit
    // begins where the camera stands.
    RwV3d r = eyeTarget != nullptr ? sub(Position(), *eyeTarget) : RwV3d{0, 0, 0};
    r.y = 0;
    orbitRadius = length(r);
    idleTime = 0;
}

void QVRotateOnCamera::OnCameraRequest(CameraManager* owner, RwInt32 request)
{
    if (request == 7) return;
    if (request == CameraId::RequestReturn) request = CameraId::Following;
    QVBaseCamera::OnCameraRequest(owner, request);
}

void QVRotateOnCamera::GetEyeGoal(RwV3d* out)
{
    QVBaseCamera::GetEyeGoal(out);
    *out = Position();
}

void QVRotateOnCamera::ScaleVelocityOnSphere(RwV3d* out, RwReal dt)
{
    *out = scale(eyeVelocity, dt);
    if (eyeTarget == nullptr) return;
    const RwV3d r = sub(Position(), *eyeTarget);
    RwV3d n;
    // With r = (10, 0, 0), a step of (0, 0, 10) and factor 1, the new offset is (7.07, 0, 7.07)
    // and the step becomes (-2.93, 0, 7.07). The length of r is measured anew on each call, so a
    // factor other than 1 compounds.
    if (!normalise(n, add(r, *out))) return;
    *out = sub(scale(n, length(r) * radiusFactor), r);
}

void QVRotateOnCamera::ClampStepAbove(RwV3d* step, RwReal floor)
{
    if (lookTarget != nullptr)
    {
        RwV3d h = sub(add(Position(), *step), *lookTarget);
        h.y = 0;
        const RwReal l = length(h);
        // A camera standing on its target has no way out to push along.
        if (l > 0.0f && minimumHorizontalDistance - l > 0.0f)
            *step = add(*step, scale(h, (minimumHorizontalDistance - l) / l));
    }
    if (eyeTarget == nullptr) return;
    // The floor and the limit of 100 are heights above the eye target: with floor 20 and e = 5 the
    // step gains 15.
    const RwReal e = Position().y + step->y - eyeTarget->y;
    if (e > 100.0f) step->y -= e - 100.0f;
    if (e < floor) step->y += floor - e;
}

void QVRotateOnCamera::ClampStep(RwV3d* step, const RwV3d* goal)
{
    (void)goal;
    ClampStepAbove(step, 20.0f);
}

void QVRotateOnCamera::LookTowardDamped(const RwV3d* point, RwReal dt, RwReal damping)
{
    RwV3d a;
    if (!normalise(a, sub(*point, Position()))) return;
    const RwV3d at = At();
    const RwV3d d = sub(a, at);
    DampVelocity(&d, 20.0f, &lookVelocity, damping);
    const RwV3d s = scale(lookVelocity, dt);
    RwV3d next;
    // A spring step longer than the remaining way is cut to it, so the view cannot overshoot.
    if (!normalise(next, length(d) >= length(s) ? add(at, s) : add(at, d)) || frame == nullptr)
        return;
    SetFrameDirection(frame, &next);
    RwFrameOrthonormalize(frame);
}

void QVRotateOnCamera::LookToward(const RwV3d* point, RwReal dt)
{
    LookTowardDamped(point, dt, 0.9f);
}

void QVRotateOnCamera::Update(RwReal dt)
{
    if (manager == nullptr || eyeTarget == nullptr) return;
    const RwReal w19 = static_cast<RwReal>(CameraPadWord(kPadRightStickX));
    const RwReal w20 = static_cast<RwReal>(CameraPadWord(kPadRightStickY));
    RwV3d look;
    GetLookGoal(&look);
    RwV3d eye = add(*eyeTarget, eyeOffset);
    const RwV3d at0 = At();
    const RwV3d flat{at0.x, 0, at0.z};
    RwV3d facing;
    NormalizeOrZero(&facing, &flat);
    eye = sub(eye, scale(facing, orbitRadius));
    if (manager->verticalAxis) eye.y += 0.07f * w20;
    eye = add(eye, scale(Right(), -0.07f * w19));
    if (CollisionRegistry* registry = GetCollisionRegistry())
        registry->ProbeCamera(manager, &eye, &look);
    // Clamped after the probe, which gets the goal by pointer and could have changed its height.
    eye.y = std::clamp(eye.y, eyeTarget->y - 100.0f, eyeTarget->y + 100.0f);

    const RwV3d move = sub(eye, Position());
    const RwReal m = length(move);
    if (m == 0.0f)
        eyeVelocity = {0, 0, 0};
    else
        DampVelocity(&move, 2.0f, &eyeVelocity, 0.9f);
    TranslateFrame(scale(eyeVelocity, dt));

    if (lookTarget != nullptr && frame != nullptr)
    {
        // Read again after the translation, so that the view is aimed from where the camera now
        // stands.
        const RwV3d position = Position();
        const RwV3d toLook = sub(look, position);
        RwV3d view;
        if (NormalizeOrZero(&view, &toLook) <= 0.0f) view = At();
        // True below view.y = -0.8, about 53 degrees under the horizon.
        if ((view.y + 0.8f) * 50.0f < 0.0f)
        {
            ApplyLowPitchLimit(&view);
        }
        else if (CameraStageNumber() == 16 && manager->GetSecondTarget() != nullptr)
        {
            RwV3d target;
            if (normalise(target, sub(*manager->GetSecondTarget(), position)) &&
                dot(view, target) > 0.5f)
                BendTowardTarget(&view, &target);
        }
        // Near its goal or almost tipped over the view is set at once; otherwise it turns at 200
        // degrees per second.
        if (m < 10.0f || Up().y < 0.1f)
            SetFrameDirection(frame, &view);
        else
            TurnFrameToward(frame, &view, 200.0f * dt, 1);
        RwFrameOrthonormalize(frame);
    }

    const bool pushed =
        w19 < -300.0f || w19 > 300.0f || (manager->verticalAxis && (w20 < -300.0f || w20 > 300.0f));
    idleTime = pushed ? 0.0f : idleTime + dt;
    // Last, as the request may change cameras. The call is virtual, so the derived camera picks
    // its own follow camera.
    if (idleTime >= 1.0f) OnCameraRequest(manager, CameraId::RequestReturn);
}

void QVMasterRotateOnCamera::Activate(CameraManager* owner)
{
    // The base activation writes its own id, so the id is set after it.
    QVRotateOnCamera::Activate(owner);
    id = CameraId::MasterRotateOn;
}

void QVMasterRotateOnCamera::OnCameraRequest(CameraManager* owner, RwInt32 request)
{
    if (request == CameraId::RequestStick) return;
    if (request == CameraId::RequestReturn) request = CameraId::MasterFollow;
    QVBaseCamera::OnCameraRequest(owner, request);
}
