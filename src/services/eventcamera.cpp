/*
 * Moves a camera's frame on each update toward wanted eye and look points. EventCamera brings the
 * eye to its goal and turns the view separately, finishing when both have arrived; EventPanCamera
 * slides two points along straight paths and lets the frame follow them; ObjectCamera takes over a
 * matrix. Activate resets the state, so speeds and end points have to be set after it and before
 * Update. On finishing, the first two queue returnCode and then clear it.
 */
#include "src/services/eventcamera.h"

#include "src/services/CameraManager.h"
#include "src/services/utility.h"

#include <algorithm>
#include <cmath>

using namespace camvec;

namespace
{
RwReal clampUnit(RwReal v)
{
    return std::clamp(v, -1.0f, 1.0f);
}
RwReal acosDegrees(RwReal v)
{
    return std::acos(clampUnit(v)) * degreesPerRadian;
}
RwReal asinDegrees(RwReal v)
{
    return std::asin(clampUnit(v)) * degreesPerRadian;
}
RwReal signOf(RwReal v)
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}
} // namespace

// EventCamera --------------------------------------------------------------------------

void EventCamera::Activate(CameraManager* owner)
{
    ResetCommon(owner);
    speed = 0;
    turnRate = 0;
    eyeArrived = 0;
    lookArrived = 0;
    done = 0;
}

// Turns at most m degrees in yaw and m in pitch per call, or the whole way when m is 0 or less.
// Returns 1 once both match direction, which must be unit length, and also without a frame.
RwInt32 EventCamera::TurnToward(const RwV3d* direction, RwReal m)
{
    if (frame == nullptr) return 1;
    RwMatrix* matrix = RwFrameGetMatrix(frame);
    const RwV3d d = *direction;
    if (isZero(cross(matrix->at, d))) return 1;
    const RwV3d position = matrix->pos;
    // The yaw rotation would also swing the position around the world origin, so it is zeroed here
    // and put back at the end.
    matrix->pos = {0, 0, 0};

    // Yaw about the world's up axis.
    bool yawDone = false;
    {
        const RwV3d a = matrix->at;
        // Measured on whichever of x and z differs more: from (0, 0, 1) to (0.5, 0, 0.866) that is
        // x, and 90 - 60 gives 30 degrees.
        const RwReal angle = std::fabs(d.x - a.x) <= std::fabs(d.z - a.z)
                                 ? std::fabs(acosDegrees(d.z) - acosDegrees(a.z))
                                 : std::fabs(acosDegrees(d.x) - acosDegrees(a.x));
        const RwReal s = a.z * d.x - a.x * d.z;
        const RwV3d yAxis{0, 1, 0};
        if (angle <= m || m <= 0.0f)
        {
            if (s != 0.0f) RwMatrixRotate(matrix, &yAxis, signOf(s) * angle, rwCOMBINEPOSTCONCAT);
            matrix->at.x = d.x;
            matrix->at.z = d.z;
            yawDone = true;
        }
        else
        {
            if (s != 0.0f) RwMatrixRotate(matrix, &yAxis, signOf(s) * m, rwCOMBINEPOSTCONCAT);
            const RwV3d b = matrix->at;
            const RwReal after = b.z * d.x - b.x * d.z;
            // A changed sign means the step passed the target, so the yaw snaps to it. An s of 0
            // means the headings already agree and only the pitch differs.
            if (dot(a, d) > 0.0f && (s == 0.0f || signOf(after) != signOf(s)))
            {
                matrix->at.x = d.x;
                matrix->at.z = d.z;
                yawDone = true;
            }
        }
    }
    // Pitch about the camera's own right axis.
    bool pitchDone = false;
    {
        // Combined ahead of the matrix, so this is the camera's own right axis; a positive angle
        // lowers the view.
        const RwV3d xAxis{1, 0, 0};
        const RwReal ay = matrix->at.y;
        const RwReal angle = std::fabs(asinDegrees(d.y) - asinDegrees(ay));
        if (angle <= m || m <= 0.0f)
        {
            if (ay > d.y)
                RwMatrixRotate(matrix, &xAxis, angle, rwCOMBINEPRECONCAT);
            else if (ay < d.y)
                RwMatrixRotate(matrix, &xAxis, -angle, rwCOMBINEPRECONCAT);
            matrix->at.y = d.y;
            pitchDone = true;
        }
        else if (ay < d.y)
        {
            RwMatrixRotate(matrix, &xAxis, -m, rwCOMBINEPRECONCAT);
            if (matrix->at.y > d.y)
            {
                matrix->at.y = d.y;
                pitchDone = true;
            }
        }
        else
        {
            RwMatrixRotate(matrix, &xAxis, m, rwCOMBINEPRECONCAT);
            if (matrix->at.y < d.y)
            {
                matrix->at.y = d.y;
                pitchDone = true;
            }
        }
    }
    // Writing single components of at can leave it off unit length and not square to the other
    // axes, so all three are rebuilt. right is flattened to keep the camera from rolling, with
    // world up and then the old axis as fallbacks.
    RwV3d at;
    if (!normalise(at, matrix->at)) at = d;
    RwV3d right = cross(matrix->up, at);
    right.y = 0;
    if (!normalise(right, right) && !normalise(right, cross(worldUp, at))) right = matrix->right;
    RwV3d up;
    if (!normalise(up, cross(at, right))) up = matrix->up;
    matrix->right = right;
    matrix->up = up;
    matrix->at = at;
    matrix->pos = position;
    RwMatrixMarkChanged(matrix);
    RwFrameMarkDirty(frame);
    return yawDone && pitchDone ? 1 : 0;
}

void EventCamera::Update(RwReal dt)
{
    if (!eyeArrived && !done)
    {
        RwV3d goal;
        GetEyeGoal(&goal);
        const RwV3d d = sub(goal, Position());
        const RwReal l = isZero(d) ? 0.0f : length(d);
        if (l <= distance)
        {
            eyeVelocity = {0, 0, 0};
            eyeArrived = 1;
        }
        else
        {
            RwV3d move;
            if (speed > 0.0f)
            {
                // Capped at the rest of the way: speed 50 and dt 0.02 move 1 of 10 units. Arrival
                // is noted by a later update that finds the goal within distance.
                move = speed * dt < l ? scale(d, speed * dt / l) : d;
            }
            else
            {
                DampVelocity(&d, 1.0f, &eyeVelocity, 0.8f);
                move = scale(eyeVelocity, dt);
                if (length(move) > l) move = d;
            }
            TranslateFrame(move);
        }
    }
    if (!lookArrived && !done)
    {
        RwV3d look;
        GetLookGoal(&look);
        // A negative rate keeps the present view, 0 turns to the goal in one go, and a positive
        // one turns gradually.
        if (turnRate < 0.0f)
        {
            lookArrived = 1;
        }
        else if (turnRate == 0.0f)
        {
            RwV3d view;
            if (frame != nullptr && normalise(view, sub(look, Position())))
            {
                SetFrameDirection(frame, &view);
                RwFrameOrthonormalize(frame);
            }
            lookArrived = 1;
        }
        else
        {
            turnRate = std::max(turnRate, 5.0f);
            RwV3d eye;
            // Measured from the eye's goal, so the eye's own travel does not change the wanted
            // view.
            GetEyeGoal(&eye);
            const RwV3d v = sub(look, eye);
            RwV3d view;
            if (length(v) < 1.0f || !normalise(view, v))
                lookArrived = 1;
            else
                lookArrived = TurnToward(&view, turnRate * dt);
        }
    }
    if (!done && eyeArrived && lookArrived)
    {
        done = 1;
        QueueCameraEvent(returnCode);
        returnCode = 0;
    }
}

// EventPanCamera -----------------------------------------------------------------------

void EventPanCamera::Activate(CameraManager* owner)
{
    ResetCommon(owner);
    id = CameraId::EventPan;
    done = 0;
    speed = 50;
    // The end equals the start here, so an Update before a new endEye is set finishes at once.
    // eyeTarget and lookTarget point at this object's own members and so follow them as they
    // advance.
    currentEye = startEye = endEye = Position();
    eyeTarget = &currentEye;
    RwV3d look = Position();
    if (owner != nullptr && owner->GetCurrentCamera() != nullptr)
        owner->GetCurrentCamera()->GetLookGoal(&look);
    startLook = currentLook = endLook = look;
    lookTarget = &currentLook;
}

void EventPanCamera::OnCameraRequest(CameraManager* owner, RwInt32 request)
{
    (void)owner;
    if (request == CameraId::EventPan) done = 0;
}

// Returns 1 while travelling. Speed 50 and dt 0.1 cover 5 units: with 20 left the point moves 5,
// with 4 left it lands on the end and gives 0. A speed of 0 or less counts as finished.
RwInt32 EventPanCamera::AdvanceEye(RwReal dt)
{
    if (speed <= 0.0f) return 0;
    const RwV3d d = sub(endEye, currentEye);
    const RwReal l = length(d);
    if (l > speed * dt)
    {
        currentEye = add(currentEye, scale(d, speed * dt / l));
        return 1;
    }
    currentEye = endEye;
    return 0;
}

RwInt32 EventPanCamera::AdvanceLook()
{
    const RwV3d path = sub(endLook, startLook);
    if (length(path) == 0.0f) return 0;
    const RwReal eyePath = length(sub(endEye, startEye));
    // An eye that does not travel gives no share to follow: look at the end.
    if (eyePath == 0.0f)
    {
        currentLook = endLook;
        return 1;
    }
    // Keeps both points in step: an eye 30 units along a path of 120 puts the look a quarter of
    // the way along its own.
    currentLook = add(startLook, scale(path, length(sub(currentEye, startEye)) / eyePath));
    return 1;
}

void EventPanCamera::Update(RwReal dt)
{
    // Runs first because the frame and AdvanceLook both use the point it leaves. done tells that
    // this point has arrived, not that the frame has.
    done = AdvanceEye(dt) == 0 ? 1 : 0;
    QVBaseCamera::MoveToward(&currentEye);
    RwV3d step;
    QVBaseCamera::ScaleVelocity(&step, dt);
    TranslateFrame(step);
    AdvanceLook();
    QVBaseCamera::LookToward(&currentLook, dt);
    if (done)
    {
        QueueCameraEvent(returnCode);
        returnCode = 0;
    }
}

// ObjectCamera -------------------------------------------------------------------------

void ObjectCamera::Update(RwReal dt)
{
    (void)dt;
    if (frame == nullptr || objectMatrix == nullptr) return;
    // Replaces the whole transform, place and facing alike, so objectMatrix must stay valid for as
    // long as the camera is updated.
    RwFrameTransform(frame, objectMatrix, rwCOMBINEREPLACE);
    RwFrameMarkDirty(frame);
}
