/*
 * Moves the eye by the right stick relative to where it already is, then limits the step by
 * collision and by height over the eye target.
 */
#include "src/services/QVTestCamera.h"

#include "src/common/playerservices.h"
#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"

using namespace camvec;

void QVTestCamera::Activate(CameraManager* owner)
{
    ResetRotateFamily(owner);
    distance = 0;
    eyeOffset = {0, 40, 0};
    lookOffset = {0, 20, 0};
    orbitRadius = lookTarget != nullptr ? length(sub(Position(), *lookTarget)) : 0.0f;
    idleTime = 0;
}

// The base goal serves only as a distance measure: with r 100, a stick value of 100 shifts the
// goal by 15. A centred stick makes the goal the current position.
void QVTestCamera::GetEyeGoal(RwV3d* out)
{
    RwV3d goal;
    QVBaseCamera::GetEyeGoal(&goal);
    const RwV3d position = Position();
    const RwReal r = length(sub(position, goal));
    const RwReal w19 = static_cast<RwReal>(CameraPadWord(kPadRightStickX));
    const RwReal w20 = static_cast<RwReal>(CameraPadWord(kPadRightStickY));
    *out = add(add(position, scale(Up(), w20 * r * 0.0015f)), scale(Right(), -w19 * r * 0.0015f));
}

void QVTestCamera::ClampStep(RwV3d* step, const RwV3d* goal)
{
    (void)goal;
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwV3d position = Position();
        GameObject* player = manager != nullptr ? manager->GetPlayer() : nullptr;
        registry->MoveAndSlide(manager, &position, step, 5.0f, CollisionMask::AllButCamera, 0, 0,
                               player);
    }
    if (eyeTarget == nullptr) return;
    // e is the height after the step, so the band of 20 to 100 is applied last: 130 takes 30 off
    // the step.
    const RwReal e = Position().y + step->y - eyeTarget->y;
    if (e > 100.0f) step->y -= e - 100.0f;
    if (e < 20.0f) step->y -= e - 20.0f;
}
