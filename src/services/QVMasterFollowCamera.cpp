/*
 * Each frame goes from goals to damped motion: Update asks for the look point, derives the eye
 * goal from it, moves the frame, then turns the view from the new position. Both goals are built
 * from two live positions, the player's and lookTarget, so without a second target Update leaves
 * the camera where it stands. eyeVelocity and lookVelocity carry the motion over from frame to
 * frame.
 */
#include "src/services/QVMasterFollowCamera.h"

#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"

#include <algorithm>
#include <cmath>

using namespace camvec;

// ActivateFollowing runs first because id and lookTarget are then replaced with this camera's own.
// Both goals are worked out before the matrix is reset, since ComputeEyeGoal may still need the
// old facing.
void QVMasterFollowCamera::Activate(CameraManager* owner)
{
    ActivateFollowing(owner);
    id = CameraId::MasterFollow;
    lookTarget = owner != nullptr ? owner->GetSecondTarget() : nullptr;
    if (lookTarget == nullptr || frame == nullptr) return;
    // Cut straight to the framing of player and target.
    RwV3d look, eye;
    GetLookGoal(&look);
    ComputeEyeGoal(&eye, &look);
    RwMatrix* m = RwFrameGetMatrix(frame);
    m->right = {1, 0, 0};
    m->up = {0, 1, 0};
    m->at = {0, 0, 1};
    m->pos = eye;
    RwMatrixMarkChanged(m);
    SetViewAt(sub(look, eye), true);
}

// The three requests are swallowed, so they cannot end this camera; others go straight to the base
// handler, past the following camera's.
void QVMasterFollowCamera::OnCameraRequest(CameraManager* owner, RwInt32 request)
{
    if (request == CameraId::RequestReturn || request == CameraId::RequestStick ||
        request == CameraId::Recentre)
        return;
    QVBaseCamera::OnCameraRequest(owner, request);
}

void QVMasterFollowCamera::GetLookGoal(RwV3d* out)
{
    if (lookTarget == nullptr || manager == nullptr)
    {
        QVBaseCamera::GetLookGoal(out);
        return;
    }
    const RwV3d& target = *lookTarget;
    const RwV3d& player = *manager->GetPlayerPosition();
    *out = add(target, lookOffset);
    RwV3d h = sub(player, target);
    h.y = 0;
    const RwV3d p = add(player, lookOffset);
    const bool stage12 = CameraStageNumber() == 12;
    // The look point slides from target to player as they part: 175 apart gives 0.5, the midpoint,
    // and from 350 on it is the player. Stage 12 needs 500 for that.
    const RwReal f = std::min(length(h) * (stage12 ? 0.002f : 0.0028571428f), 1.0f);
    *out = add(*out, scale(sub(p, *out), f));
    if (stage12) out->y = std::min(out->y, 20.0f);
}

void QVMasterFollowCamera::ComputeEyeGoal(RwV3d* out, const RwV3d* look)
{
    if (lookTarget == nullptr || manager == nullptr)
    {
        GetEyeGoal(out);
        return;
    }
    const RwV3d& target = *lookTarget;
    const RwV3d& player = *manager->GetPlayerPosition();
    RwV3d h = sub(player, target);
    h.y = 0;
    const RwReal n = length(h);
    if (!normalise(h, h))
    {
        // Player on top of the target: back off along the camera's own
        // horizontal facing.
        const RwV3d at = At();
        // A camera looking straight up or down has no horizontal facing either, so a fixed
        // direction keeps h at unit length.
        if (!normalise(h, RwV3d{-at.x, 0, -at.z})) h = {0, 0, -1};
    }
    // b is measured from the target, not the player. By default, 100 apart gives 250, the eye 150
    // behind the player and 50 above the target's height; 300 apart would give 750 and is held at
    // 500.
    const RwInt32 stage = CameraStageNumber();
    RwReal b;
    switch (stage)
    {
        case 3:
            b = std::clamp(2.5f * n, 150.0f, 500.0f);
            break;
        case 9:
            b = std::clamp(1.5f * n, 100.0f, 500.0f);
            break;
        case 11:
            b = std::clamp(5.5f * n, 150.0f, 500.0f);
            break;
        case 12:
            b = std::clamp(2.5f * n, 150.0f, 550.0f);
            break;
        case 15:
            b = std::clamp(2.5f * n, 250.0f, 500.0f);
            break;
        default:
            b = std::clamp(2.5f * n, 150.0f, 500.0f);
            break;
    }
    *out = add(target, scale(h, b));
    switch (stage)
    {
        case 3:
            out->y += std::max(0.25f * n, 30.0f);
            break;
        case 9:
            out->y += std::max(0.5f * n, out->y) + player.y;
            break;
        case 11:
            out->y += std::max(n, 30.0f);
            break;
        case 12:
            out->y += std::max(length(player), 30.0f);
            break;
        case 15:
            out->y += std::clamp(0.7f * n, 50.0f, 150.0f);
            break;
        default:
            out->y += std::max(0.5f * n, 30.0f);
            break;
    }
    if (stage == 12)
    {
        out->y = 100;
        const RwReal horizontal = std::sqrt(out->x * out->x + out->z * out->z);
        // Keeps the eye within 420 of the vertical axis through the origin. The height shrinks
        // along with it: 840 out becomes 420, and 100 high becomes 50.
        if (horizontal > 420.0f) *out = scale(*out, 420.0f / horizontal);
    }
    // Something between look point and eye would hide the picture, so the goal moves up to the
    // nearest hit, which LineTest leaves in hitPoint.
    if (CollisionRegistry* registry = GetCollisionRegistry())
        if (registry->LineTest(manager, look, out, CollisionMask::CameraWorld, nullptr))
            *out = registry->hitPoint;
}

void QVMasterFollowCamera::MoveToward(const RwV3d* goal)
{
    const RwV3d d = sub(*goal, Position());
    if (length(d) > 0.0f)
        DampVelocity(&d, 5.0f, &eyeVelocity, 0.8f);
    else
        eyeVelocity = {0, 0, 0};
}

// Steps pass unchanged; obstacles are dealt with in the goal by ComputeEyeGoal's line test.
void QVMasterFollowCamera::ClampStep(RwV3d* step, const RwV3d* goal)
{
    (void)step;
    (void)goal;
}

void QVMasterFollowCamera::LookToward(const RwV3d* point, RwReal dt)
{
    RwV3d a;
    if (!normalise(a, sub(*point, Position()))) return;
    const RwV3d at = At();
    const RwV3d d = sub(a, at);
    DampVelocity(&d, 3.0f, &lookVelocity, 0.3f);
    const RwV3d s = scale(lookVelocity, dt);
    RwV3d next;
    // The double cross product keeps only the part of s at right angles to the view, so the step
    // turns rather than stretches it. When less than a step remains, adding d lands exactly on the
    // wanted direction instead of overshooting.
    if (length(d) >= length(s))
        next = add(at, cross(at, cross(s, at)));
    else
        next = add(at, d);
    SetViewAt(next, true);
}

void QVMasterFollowCamera::Update(RwReal dt)
{
    RwV3d look{0, 0, 0};
    if (lookTarget != nullptr) GetLookGoal(&look);
    if (eyeTarget != nullptr && lookTarget != nullptr)
    {
        RwV3d eye, step;
        ComputeEyeGoal(&eye, &look);
        MoveToward(&eye);
        ScaleVelocity(&step, dt);
        TranslateFrame(step);
    }
    if (lookTarget != nullptr) LookToward(&look, dt);
}
