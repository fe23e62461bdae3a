/*
 * Places an ideal eye point behind the camera's own horizontal facing, shifts it sideways when
 * walls hide the player, passes it through the collision probe and lets a damped spring carry the
 * frame toward it. The view is then turned from the new position toward the look point, within the
 * pitch limits. Both lateralSpeed and probeFraction carry over from one update to the next, so the
 * sideways steering builds up and fades gradually.
 */
#include "src/services/qvfollowingcamera.h"

#include "src/common/playerservices.h"
#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"
#include "src/services/utility.h"

#include <algorithm>
#include <cmath>

using namespace camvec;

namespace
{
// 1 when the line from a to b crosses the camera-collision world; the hit
// fraction (1 for a clear line) in fraction.
bool lineBlocked(GameObject* skip, const RwV3d& a, const RwV3d& b, RwReal* fraction = nullptr)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr)
    {
        // Without a registry every line counts as clear, so the camera still follows but does not
        // steer around anything.
        if (fraction != nullptr) *fraction = 1;
        return false;
    }
    const bool hit = registry->LineTest(skip, &a, &b, CollisionMask::CameraWorld, nullptr) != 0;
    if (fraction != nullptr) *fraction = hit ? registry->fraction : 1.0f;
    return hit;
}
} // namespace

void QVFollowingCamera::ActivateFollowing(CameraManager* owner)
{
    ResetCommon(owner);
    distance = 100;
    eyeOffset = {0, 40, 0};
    lookOffset = {0, 20, 0};
    if (owner != nullptr)
    {
        eyeTarget = owner->GetPlayerPosition();
        lookTarget = owner->GetPlayerPosition();
        MainChar* player = owner->GetPlayer();
        if (player != nullptr && player->GetObjectType() == ObjectType::CharacterSpecial)
        {
            distance = 50;
            eyeOffset = {0, 20, 0};
            lookOffset = {0, 10, 0};
        }
    }
    id = 6;
    lateralSpeed = 0;
    probeFraction = 1;
}

void QVFollowingCamera::Activate(CameraManager* owner)
{
    ActivateFollowing(owner);
}

void QVFollowingCamera::OnCameraRequest(CameraManager* owner, RwInt32 request)
{
    if (request == CameraId::RequestReturn) return;
    // The base class takes the request as a slot number, so the stick request is turned into the
    // slot of its camera first.
    if (request == CameraId::RequestStick) request = CameraId::RotateOn;
    QVBaseCamera::OnCameraRequest(owner, request);
}

void QVFollowingCamera::Update(RwReal dt)
{
    FollowUpdate(dt, 0.5f);
}

void QVFollowingCamera::FollowUpdate(RwReal dt, RwReal bendDot, bool turnByStep)
{
    if (manager == nullptr || eyeTarget == nullptr) return;
    MainChar* player = manager->GetPlayer();
    const RwInt32 stage = CameraStageNumber();
    const bool special = player != nullptr && player->GetSpecialMode() != 0;
    const RwReal speed = player != nullptr ? player->GetMoveSpeed() : 0.0f;

    RwV3d look, eye;
    GetLookGoal(&look);
    GetEyeGoal(&eye);
    if (stage == 9 && special && player->GetSecondMode() == 0) eye.y += 200.0f;

    const RwV3d at0 = At();
    // Dropping the height keeps the follow distance horizontal however steeply the camera looks.
    const RwV3d flat{at0.x, 0, at0.z};
    RwV3d facing;
    NormalizeOrZero(&facing, &flat);
    RwV3d ideal = sub(eye, scale(facing, distance));

    const RwV3d right = Right();
    if (lineBlocked(manager, look, Position()))
    {
        RwReal f1 = 1, f2 = 1;
        lineBlocked(manager, look, add(ideal, scale(right, 80.0f)), &f1);
        lineBlocked(manager, look, sub(ideal, scale(right, 80.0f)), &f2);
        // Both sides are tried 80 units out, and the line that gets further before a hit wins.
        // With f1 = 0.9 and f2 = 0.4 the push goes right; a tie goes left.
        lateralSpeed += (f2 < f1 ? 8000.0f : -8000.0f) * dt;
    }
    else
    {
        const RwV3d playerFacing = manager->GetPlayerFacing();
        RwV3d ahead = scale(playerFacing, speed * dt * 50.0f);
        if (CollisionRegistry* registry = GetCollisionRegistry())
            registry->MoveAndSlide(player, &look, &ahead, 5.0f, CollisionMask::CameraWorld, 0, 1,
                                   nullptr);
        const RwV3d predicted = add(look, ahead);
        if (speed != 0.0f && lineBlocked(manager, predicted, ideal))
        {
            const RwV3d behind = sub(eye, scale(playerFacing, distance));
            // The player is visible now but would be hidden further along, so the eye swings
            // toward the side where the point behind the player lies, more gently than when the
            // view is already blocked.
            lateralSpeed += (dot(right, sub(behind, ideal)) > 0.0f ? 3000.0f : -3000.0f) * dt;
        }
        else if (probeFraction == 1.0f)
        {
            // Fades the steering once the way is clear, stopping at zero instead of changing
            // sides. At 60 updates a second it loses 300 each time, so full speed is gone after 10
            // updates.
            const RwReal decay = 18000.0f * dt;
            if (lateralSpeed > 0.0f)
                lateralSpeed = std::max(0.0f, lateralSpeed - decay);
            else if (lateralSpeed < 0.0f)
                lateralSpeed = std::min(0.0f, lateralSpeed + decay);
        }
        else
        {
            // The last probe pulled the eye in, so the sideways push is dropped at once.
            lateralSpeed = 0;
        }
    }
    lateralSpeed = std::clamp(lateralSpeed, -3000.0f, 3000.0f);
    ideal = add(ideal, scale(right, lateralSpeed * dt));

    CollisionRegistry* registry = GetCollisionRegistry();
    // Probed after the sideways shift, so that the point tested is the one the eye will head for.
    probeFraction = registry != nullptr ? registry->ProbeCamera(manager, &ideal, &look) : 1.0f;
    ideal.y = std::clamp(ideal.y, eyeTarget->y - 100.0f, eyeTarget->y + 100.0f);

    // Eye spring.
    const RwV3d move = sub(ideal, Position());
    // Taken before the spring changes the velocity, for the comparison below.
    const bool movingAway = dot(eyeVelocity, move) < 0.0f;
    RwReal gain = 1.0f;
    // A goal less than 10 units off and not behind the view gets a weak pull, which softens small
    // forward moves.
    if (dot(At(), move) >= 0.0f && length(move) < 10.0f) gain = 0.1f;
    DampVelocity(&move, gain, &eyeVelocity, 0.5f);
    // With the player standing still, a velocity that has just turned round toward the goal is
    // cleared, so the eye starts back from rest.
    if (movingAway && speed == 0.0f && dot(eyeVelocity, move) > 0.0f) eyeVelocity = {0, 0, 0};
    TranslateFrame(scale(eyeVelocity, dt));

    // View.
    const RwV3d position = Position();
    const RwV3d at = At();
    RwV3d view;
    if (!normalise(view, sub(look, position))) view = at;
    // The three cases exclude one another: the stage-16 bend is applied when the view is inside
    // both pitch limits. Stage 9 in special mode may look down more steeply.
    if ((view.y + 0.8f) * 50.0f < 0.0f)
    {
        if (!(stage == 9 && special)) ApplyLowPitchLimit(&view);
    }
    else if (view.y > 0.5f)
    {
        ApplyHighPitchLimit(&view);
    }
    else if (stage == 16 && manager->GetSecondTarget() != nullptr)
    {
        RwV3d target;
        if (normalise(target, sub(*manager->GetSecondTarget(), position)) &&
            dot(view, target) > bendDot)
            BendTowardTarget(&view, &target);
    }
    if (turnByStep && frame != nullptr)
    {
        TurnFrameToward(frame, &view, 200.0f * dt, 1);
        RwFrameOrthonormalize(frame);
    }
    else
    {
        const RwV3d q = sub(view, at);
        // The gap between two unit vectors is under 0.1 when they are less than about 6 degrees
        // apart; the weaker gain there eases the view in.
        DampVelocity(&q, length(q) < 0.1f ? 1.0f : 5.5f, &lookVelocity, 0.8f);
        const RwV3d z = scale(lookVelocity, dt);
        RwV3d next;
        // A step longer than the gap is replaced by the gap, so the view lands on its goal instead
        // of passing it.
        if (normalise(next, length(q) < length(z) ? add(at, q) : add(at, z)) && frame != nullptr)
        {
            SetFrameDirection(frame, &next);
            RwFrameOrthonormalize(frame);
        }
    }

    // Comes last, because the request can make another camera current and activate it on this same
    // frame.
    if (stage == 9 && special) OnCameraRequest(manager, CameraId::RedMaster);
}
