/*
 * Moves and turns the one camera frame with damped springs: a velocity is blended from the
 * remaining gap and its old value, scaled by the time step and applied as a translation or a new
 * view. UpdateMotion runs the virtual steps in order and turns the view after the eye has moved.
 * The base class's own Update goes another way: it flies straight to the manager's saved eye,
 * holds the view until it is released, then requests the following camera. All springs share one
 * cap toggle, so the number of spring calls decides which of them are capped.
 */
#include "src/services/qvbasecamera.h"

#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/framework.h"
#include "src/services/CameraManager.h"
#include "src/services/utility.h"

#include <algorithm>
#include <cmath>

using namespace camvec;

namespace
{
// Flips on every spring step of any camera; the steps where it flips to
// clear are capped.
bool g_capToggle = true;

RwReal asinDegrees(RwReal s)
{
    // Rounding can push a unit vector's component just past 1, where asin would give NaN.
    return std::asin(std::clamp(s, -1.0f, 1.0f)) * degreesPerRadian;
}
} // namespace

void DampVelocity(const RwV3d* delta, RwReal gain, RwV3d* velocity, RwReal damping)
{
    // The blend has no time step, so the response depends on how often it is called. With gain 2,
    // damping 0.9, a gap of 10 and a velocity of 50 the result is 20 + 5 = 25.
    const RwReal keep = 1.0f - damping;
    velocity->x = gain * delta->x + keep * velocity->x;
    velocity->y = gain * delta->y + keep * velocity->y;
    velocity->z = gain * delta->z + keep * velocity->z;
    g_capToggle = !g_capToggle;
    if (g_capToggle) return;
    const RwReal largest =
        std::max({std::fabs(velocity->x), std::fabs(velocity->y), std::fabs(velocity->z)});
    // The whole vector is scaled by its largest component to keep its direction: (400, 100, 0)
    // becomes (200, 50, 0).
    if (largest > 200.0f) *velocity = scale(*velocity, 200.0f / largest);
}

void ResetDampVelocityCap()
{
    g_capToggle = true;
}

void RotateVector(RwV3d* vector, const RwV3d* axis, RwReal degrees)
{
    RwMatrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    RwMatrixRotate(&m, axis, degrees, rwCOMBINEREPLACE);
    RwV3d out;
    RwV3dTransformVector(&out, vector, &m);
    *vector = out;
}

RwV3d PitchAxis(const RwV3d& direction)
{
    RwV3d axis;
    // A vertical direction has no horizontal axis across it. Turning it about itself changes
    // nothing, so the pitch limits leave such a view alone.
    if (!normalise(axis, cross(worldUp, direction))) axis = direction;
    return axis;
}

void ApplyLowPitchLimit(RwV3d* direction)
{
    // A soft limit: the correction in degrees grows from zero at y = -0.8. At y = -0.9 it is -5,
    // which lifts the view by 5 degrees.
    const RwReal k = (direction->y + 0.8f) * 50.0f;
    if (k >= 0.0f) return;
    const RwV3d axis = PitchAxis(*direction);
    RotateVector(direction, &axis, k);
}

void ApplyHighPitchLimit(RwV3d* direction)
{
    if (direction->y <= 0.5f) return;
    // A height of 0.5 is an elevation of 30 degrees, so the angle is the excess over that: a view
    // 45 degrees up is turned down by 15.
    const RwReal angle = std::fabs(asinDegrees(std::min(direction->y, 1.0f)) - 30.0f);
    const RwV3d axis = PitchAxis(*direction);
    RotateVector(direction, &axis, angle);
}

void BendTowardTarget(RwV3d* direction, const RwV3d* target)
{
    const RwReal c = dot(*direction, *target);
    // The first factor runs from 0 at 60 degrees apart to 1 when aligned, and would turn negative
    // beyond 60. With c = 0.9 and elevations 6 degrees apart the bend is 0.8 x 6 = 4.8 degrees.
    const RwReal angle =
        2.0f * (c - 0.5f) *
        std::min(std::fabs(asinDegrees(target->y) - asinDegrees(direction->y)), 10.0f);
    RwV3d axis;
    if (!normalise(axis, cross(*direction, worldUp))) return;
    RotateVector(direction, &axis, angle);
}

RwInt32 CameraPadWord(int word)
{
    Framework* framework = GetFramework();
    if (framework == nullptr || word < 0 || word >= kPadWordCount) return 0;
    return framework->padCopy.words[word];
}

RwInt32 CameraStageNumber()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetStageNumber() : 0;
}

// QVBaseCamera ---------------------------------------------------------------------------

RwMatrix* QVBaseCamera::WorldMatrix()
{
    if (frame != nullptr) return RwFrameGetWorldMatrix(frame);
    // Rebuilt on each call, so that anything a caller wrote through the returned pointer is gone
    // the next time.
    fallback_ = RwMatrix{};
    fallback_.right = {1, 0, 0};
    fallback_.up = {0, 1, 0};
    fallback_.at = {0, 0, 1};
    return &fallback_;
}

void QVBaseCamera::TranslateFrame(const RwV3d& step)
{
    if (frame == nullptr) return;
    RwFrameTranslate(frame, &step, rwCOMBINEPOSTCONCAT);
    RwMatrixMarkChanged(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}

void QVBaseCamera::SetViewAt(const RwV3d& wanted, bool levelRight)
{
    if (frame == nullptr) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    RwV3d at;
    if (!normalise(at, wanted)) return; // standing on the look point: keep the view
    // Built from the frame's present up, so the view turns on from where it is. If the new view
    // lies along that up the product vanishes; world up is tried next, then the old right.
    RwV3d right = cross(m->up, at);
    if (levelRight) right.y = 0;
    if (!normalise(right, right))
    {
        right = cross(worldUp, at);
        if (!normalise(right, right)) right = m->right;
    }
    RwV3d up;
    if (!normalise(up, cross(at, right))) up = m->up;
    m->right = right;
    m->up = up;
    m->at = at;
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}

void QVBaseCamera::GetEyeGoal(RwV3d* out)
{
    *out = eyeTarget != nullptr ? add(*eyeTarget, eyeOffset) : eyeOffset;
}

void QVBaseCamera::MoveToward(const RwV3d* goal)
{
    MoveTowardWith(goal, 2.0f, 0.9f);
}

void QVBaseCamera::MoveTowardWith(const RwV3d* goal, RwReal gain, RwReal damping)
{
    RwV3d d = sub(*goal, Position());
    if (isZero(d))
    {
        // Resting exactly on the goal drops the leftover speed. The spring is skipped too, so the
        // shared cap toggle does not flip.
        eyeVelocity = {0, 0, 0};
        return;
    }
    if (distance > 0.0f)
    {
        // Straight above or below the goal there is no horizontal way to
        // keep the distance along: aim at the goal itself.
        const RwReal h = std::sqrt(d.x * d.x + d.z * d.z);
        // The gap shrinks to what lies beyond the wanted distance, height included. At h = 100 and
        // distance 80 the factor is 0.2; at h = 60 it is -1/3, which pushes the eye away from the
        // goal.
        if (h > 0.0f) d = scale(d, (h - distance) / h);
    }
    DampVelocity(&d, gain, &eyeVelocity, damping);
}

void QVBaseCamera::ScaleVelocity(RwV3d* out, RwReal dt)
{
    *out = scale(eyeVelocity, dt);
}

void QVBaseCamera::ClampStep(RwV3d* step, const RwV3d* goal)
{
    (void)goal;
    if (eyeTarget == nullptr) return;
    // The eye's height above the target itself, without the offset, as it would be after the step.
    // It is held between 20 and 100: at 110 the step loses 10, at 15 it gains 5.
    const RwReal e = Position().y + step->y - eyeTarget->y;
    if (e > 100.0f) step->y -= e - 100.0f;
    if (e < 20.0f) step->y -= e - 20.0f;
}

void QVBaseCamera::GetLookGoal(RwV3d* out)
{
    *out = lookTarget != nullptr ? add(*lookTarget, lookOffset) : lookOffset;
}

void QVBaseCamera::LookToward(const RwV3d* point, RwReal dt)
{
    RwV3d a;
    if (!normalise(a, sub(*point, Position()))) return;
    const RwV3d at = At();
    const RwV3d d = sub(a, at);
    DampVelocity(&d, 1.0f, &lookVelocity, 0.5f);
    const RwV3d s = scale(lookVelocity, dt);
    // The step is cut to the remaining gap, so one large time step cannot swing the view past the
    // point.
    SetViewAt(length(d) >= length(s) ? add(at, s) : add(at, d), false);
}

// Has to come first in an activation, because it wipes the id, targets, offsets and speeds.
// Without a manager the frame is null, which the frame helpers check for.
void QVBaseCamera::ResetCommon(CameraManager* owner)
{
    id = 0;
    manager = owner;
    frame = owner != nullptr ? owner->GetCameraFrame() : nullptr;
    eyeTarget = nullptr;
    lookTarget = nullptr;
    eyeOffset = eyeVelocity = lookOffset = lookVelocity = {0, 0, 0};
    distance = 0;
    minimumHorizontalDistance = 50;
    returnCode = 0;
    done = 0;
}

void QVBaseCamera::UpdateMotion(RwReal dt)
{
    if (eyeTarget != nullptr)
    {
        RwV3d goal, step;
        GetEyeGoal(&goal);
        MoveToward(&goal);
        ScaleVelocity(&step, dt);
        ClampStep(&step, &goal);
        TranslateFrame(step);
    }
    if (lookTarget != nullptr)
    {
        RwV3d look;
        GetLookGoal(&look);
        LookToward(&look, dt);
    }
}

void QVBaseCamera::OnCameraRequest(CameraManager* owner, RwInt32 request)
{
    if (owner == nullptr) return;
    QVBaseCamera* next = owner->GetSlot(request);
    if (next == nullptr) return;
    // The request is used as a slot number. An empty slot leaves the present camera running;
    // otherwise the new one becomes current before it is activated.
    owner->SetCurrentCamera(next);
    next->Activate(owner);
}

// The recentre camera ------------------------------------------------------------------

void QVBaseCamera::Activate(CameraManager* owner)
{
    ResetCommon(owner);
    id = 12;
    distance = 80;
    if (owner != nullptr)
    {
        eyeTarget = owner->GetPlayerPosition();
        lookTarget = owner->GetPlayerPosition();
    }
    eyeOffset = {0, 40, 0};
    lookOffset = {0, 20, 0};
    released = 0;
}

void QVBaseCamera::Update(RwReal dt)
{
    if (manager == nullptr) return;
    if (!done)
    {
        RwV3d d = sub(*manager->GetSavedEye(), Position());
        const RwReal n = length(d);
        if (n > 0.0f)
        {
            d = scale(d, 1.0f / n);
            // Flies at 800 units per second, about 13 per update at 60 updates a second, and never
            // past the saved eye. The distance was measured before this step, so arrival is
            // usually noticed one update later.
            TranslateFrame(scale(d, std::min(800.0f * dt, n)));
        }
        if (n < 5.0f) done = 1;
    }
    const RwV3d position = Position();
    const RwV3d toPlayer = sub(add(*manager->GetPlayerPosition(), {0, 20, 0}), position);
    const RwReal m = length(toPlayer);
    RwV3d direction;
    if (!normalise(direction, toPlayer)) direction = At();
    if (CameraStageNumber() == 16 && manager->GetSecondTarget() != nullptr)
    {
        RwV3d target;
        if (normalise(target, sub(*manager->GetSecondTarget(), position)) &&
            dot(direction, target) > 0.5f)
            BendTowardTarget(&direction, &target);
    }
    if (done)
    {
        ApplyHighPitchLimit(&direction);
        // After arrival the view stands still until the release; up to then the eye flies while
        // the view follows the player.
        if (released == 0) direction = At();
    }
    if (frame != nullptr) SetFrameDirection(frame, &direction);

    if (released == 0)
    {
        MainChar* player = manager->GetPlayer();
        const bool moving = player != nullptr && player->GetMoveSpeed() != 0.0f;
        const bool blocked = player != nullptr && player->GetBlockingFlag() != 0;
        // Any one of these ends the hold for good: the look point over 90 units away, a view more
        // than 30 degrees down, a moving or blocked player, or the right stick. The next
        // activation clears it.
        if (m > 90.0f || direction.y < -0.5f || moving || blocked ||
            CameraPadWord(kPadRightStickX) != 0 || CameraPadWord(kPadRightStickY) != 0)
            released = 1;
    }
    // Activation sets returnCode to 0, so the hand-over also waits until it has been set to -1.
    if (done && released && returnCode == -1) manager->SendRequest(CameraId::Following);
}
