/*
 * Trails the player with a damped eye and a damped view, both aimed at the player's position set
 * in Activate. Update moves the frame first, turns it from the new position, and last checks
 * whether the special mode has ended, handing control back through its own OnCameraRequest.
 */
#include "src/services/QVRedMasterCamera.h"

#include "src/common/playerservices.h"
#include "src/services/CameraManager.h"
#include "src/services/utility.h"

#include <algorithm>

using namespace camvec;

void QVRedMasterCamera::Activate(CameraManager* owner)
{
    ResetCommon(owner);
    distance = 100;
    eyeOffset = {0, 40, 0};
    lookOffset = {0, 0, 0};
    if (owner != nullptr) eyeTarget = lookTarget = owner->GetPlayerPosition();
    id = CameraId::RedMaster;
}

// Other requests are dropped, as the base handler is not called.
void QVRedMasterCamera::OnCameraRequest(CameraManager* owner, RwInt32 request)
{
    // Back to the following camera as it was, without activating it.
    if (request == CameraId::RequestReturn && owner != nullptr &&
        owner->GetSlot(CameraId::Following) != nullptr)
        owner->SetCurrentCamera(owner->GetSlot(CameraId::Following));
}

void QVRedMasterCamera::Update(RwReal dt)
{
    if (manager == nullptr || eyeTarget == nullptr) return;
    MainChar* player = manager->GetPlayer();
    const bool secondMode = player != nullptr && player->GetSecondMode() != 0;
    RwV3d look, eye;
    GetLookGoal(&look);
    GetEyeGoal(&eye);
    if (!secondMode) eye.y += 200.0f;
    const RwV3d at0 = At();
    RwV3d facing;
    // Looking straight down leaves no facing, and the eye goal then stays directly overhead.
    if (!normalise(facing, RwV3d{at0.x, 0, at0.z})) facing = {0, 0, 0};
    RwV3d ideal = sub(eye, scale(facing, secondMode ? 50.0f : distance));
    // The clamp bounds the raise above: a goal 40 over the player becomes 240 and ends at 100.
    ideal.y = std::clamp(ideal.y, eyeTarget->y - 100.0f, eyeTarget->y + 100.0f);

    const RwV3d move = sub(ideal, Position());
    DampVelocity(&move, length(move) >= 10.0f ? 2.0f : 0.1f, &eyeVelocity, 0.5f);
    TranslateFrame(scale(eyeVelocity, dt));

    const RwV3d at = At();
    RwV3d view;
    if (normalise(view, sub(look, Position())))
    {
        // 0.8 is about 53 degrees upwards. The correction grows from 0 there to 10 for a vertical
        // view.
        if (view.y > 0.8f)
        {
            const RwV3d axis = PitchAxis(view);
            RotateVector(&view, &axis, (view.y - 0.8f) * 50.0f);
        }
        const RwV3d q = sub(view, at);
        DampVelocity(&q, length(q) < 0.1f ? 1.0f : 5.5f, &lookVelocity, 0.8f);
        const RwV3d z = scale(lookVelocity, dt);
        RwV3d next;
        // A remainder shorter than the step is taken whole, so the view does not swing past its
        // goal.
        if (normalise(next, length(q) < length(z) ? add(at, q) : add(at, z)) && frame != nullptr)
        {
            SetFrameDirection(frame, &next);
            RwFrameOrthonormalize(frame);
        }
    }
    if (player == nullptr || player->GetSpecialMode() == 0)
        OnCameraRequest(manager, CameraId::RequestReturn);
}
