/*
 * Owns the game's cameras and decides which one drives the camera frame. Init builds one camera
 * per used slot, SetTargets or SetTargetsOnFrame then activates them with the player and second
 * target, and Update runs one camera per frame. Requests go to the current slot camera, which
 * handles the change itself. An event camera, while there is one, takes the place of the current
 * camera and shuts out pad input; its return code is queued as a stage event. The shake is laid
 * over whichever camera ran. The camera model and its controller are owned here too.
 */
#include "src/services/CameraManager.h"

#include "engine/core/rwcamera.h"
#include "engine/world/rpclump.h"
#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/services/AnimController.h"
#include "src/services/QVMasterFollowCamera.h"
#include "src/services/QVRedMasterCamera.h"
#include "src/services/collisionregistry.h"
#include "src/services/eventcamera.h"
#include "src/services/qvbasecamera.h"
#include "src/services/qvfollowingcamera.h"
#include "src/services/qvhomecamera.h"
#include "src/services/qvrotateoncamera.h"
#include "src/services/qvstageclearcamera.h"
#include "src/services/utility.h"

#include <cmath>

using namespace camvec;

namespace
{
// Sums frame time across shakes; the shake's sign flips each time it passes
// 0.1 s.
RwReal g_shakeClock = 0;

constexpr RwInt32 kCameraResetRole = 6;
constexpr RwInt32 kSpinState = 122;

// The ids that get a camera in Init. Ids 3, 4, 5 and 9 are left out, and SetTargetsOnFrame empties
// those slots.
constexpr RwInt32 kSlotIds[] = {1, 2, 6, 7, 8, 10, 11, 12, 13, 14};

QVBaseCamera* makeCamera(RwInt32 cameraId)
{
    switch (cameraId)
    {
        case CameraId::Orbit:
            return new QVOrbitCamera;
        case CameraId::StageClear:
            return new QVStageClearCamera;
        case CameraId::Following:
            return new QVFollowingCamera;
        case CameraId::RotateOn:
            return new QVRotateOnCamera;
        case CameraId::Home:
            return new QVHomeCamera;
        case CameraId::MasterFollow:
            return new QVMasterFollowCamera;
        case CameraId::MasterRotateOn:
            return new QVMasterRotateOnCamera;
        case CameraId::Recentre:
            return new QVBaseCamera;
        case CameraId::RedMaster:
            return new QVRedMasterCamera;
        case CameraId::Free:
            return new QVFreeCamera;
        default:
            return nullptr;
    }
}

// Places the frame and resets its rotation to the identity, so a direction has to be set after
// this call, not before. The matrix is written directly, hence the two marks that tell the engine
// of the change.
void setTranslation(RwFrame* frame, const RwV3d& position)
{
    RwMatrix* m = RwFrameGetMatrix(frame);
    m->right = {1, 0, 0};
    m->up = {0, 1, 0};
    m->at = {0, 0, 1};
    m->pos = position;
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}
} // namespace

void ResetCameraShakeClock()
{
    g_shakeClock = 0;
}

void QueueCameraEvent(RwInt32 event)
{
    // Zero and negative codes mean that no event is wanted, so callers can pass a return code of 0
    // or -1 without testing it.
    if (event <= 0) return;
    if (StageEventManager* events = GetStageEventManager())
        events->QueueEvent(ObjectType::CameraManager, event);
}

CameraManager::CameraManager() = default;

CameraManager::~CameraManager()
{
    delete eventCamera;
    for (QVBaseCamera*& slot : slots)
    {
        delete slot;
        slot = nullptr;
    }
    destroyCameraModel();
}

RwV3d* CameraManager::GetPosition()
{
    // With a frame, the result points into the live world matrix and changes as the camera moves;
    // copy it to keep a position, as BeginEventCamera does.
    if (cameraFrame == nullptr) return &position_;
    return &RwFrameGetWorldMatrix(cameraFrame)->pos;
}

QVBaseCamera* CameraManager::GetSlot(RwInt32 cameraId) const
{
    return cameraId >= 0 && cameraId < SlotCount ? slots[cameraId] : nullptr;
}

RwV3d CameraManager::GetPlayerFacing() const
{
    if (playerFacingFrame == nullptr) return {0, 0, 1};
    return RwFrameGetWorldMatrix(playerFacingFrame)->at;
}

// Can be called again: the old cameras and the event camera are deleted first. The new cameras are
// not activated here, which is left to SetTargetsOnFrame.
RwInt32 CameraManager::Init()
{
    for (QVBaseCamera*& slot : slots)
    {
        delete slot;
        slot = nullptr;
    }
    for (RwInt32 cameraId : kSlotIds)
        slots[cameraId] = makeCamera(cameraId);
    // Points into the slots and owns nothing, so it has to be set again whenever the slots are
    // rebuilt.
    currentCamera = slots[CameraId::Following];
    delete eventCamera;
    eventCamera = nullptr;
    // The model comes from the stage's pack; without one begun (or with a
    // model set already) nothing is read.
    VpkReader& reader = VpkReader::Instance();
    if (cameraModel == nullptr && reader.IsBegun())
        cameraModel = reader.ReadClump("models\\camera\\camera.dff");
    // Comes after the slots are filled, because the stage-clear camera is handed over as the data
    // of the clip's end callback.
    return startCameraModel();
}

void CameraManager::Release()
{
    delete eventCamera;
    eventCamera = nullptr;
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this);
    for (QVBaseCamera*& slot : slots)
    {
        delete slot;
        slot = nullptr;
    }
    destroyCameraModel();
    // With no current camera, SendRequest and Update have nothing to call, so both can still be
    // called after this.
    currentCamera = nullptr;
}

// Takes over both objects, which destroyCameraModel later releases, and destroys the previous pair
// first.
void CameraManager::SetCameraModel(RwClump* model, AnimController* controller)
{
    destroyCameraModel();
    cameraModel = model;
    cameraModelController = controller;
}

void CameraManager::SetTargets(RwCamera* camera, MainChar* target, RwInt32 ignored,
                               GameObject* second, RwV3d* startPoint, const RwV3d* startDirection)
{
    (void)ignored;
    SetTargetsOnFrame(camera != nullptr ? RwCameraGetFrame(camera) : nullptr, target, second,
                      startPoint, startDirection);
}

void CameraManager::SetTargetsOnFrame(RwFrame* frame, MainChar* target, GameObject* second,
                                      RwV3d* startPoint, const RwV3d* startDirection)
{
    cameraFrame = frame;
    player = target;
    playerFacingFrame = nullptr;
    playerPosition = nullptr;
    if (player != nullptr)
    {
        RwClump* clump = player->GetClump();
        // The facing comes from the clump's frame when the player has a clump, else from the frame
        // the player supplies.
        playerFacingFrame = clump != nullptr ? RwClumpGetFrame(clump) : player->GetFacingFrame();
        // This is a pointer, not a copy, so the player must outlive its use here or the targets
        // must be set again.
        playerPosition = player->GetPosition();
    }
    secondTarget = nullptr;
    secondTargetType = 0;
    if (second != nullptr)
    {
        auto* boss = dynamic_cast<BossObject*>(second);
        // A boss is followed by its aim position, any other object by its plain position.
        secondTarget = boss != nullptr ? boss->GetAimPosition() : second->GetPosition();
        secondTargetType = second->GetObjectType();
    }

    // Activation waits until the player and second target are stored, since each camera is handed
    // this manager and may read them from it.
    for (RwInt32 cameraId : kSlotIds)
        if (slots[cameraId] != nullptr) slots[cameraId]->Activate(this);
    for (RwInt32 empty : {3, 4, 5, 9})
    {
        delete slots[empty];
        slots[empty] = nullptr;
    }

    if (CameraStageNumber() == 0)
    {
        if (startPoint != nullptr)
        {
            // This lowers the caller's own vector, so a point with y 50 comes back as 43.
            startPoint->y -= 7.0f;
            if (cameraFrame != nullptr) setTranslation(cameraFrame, *startPoint);
        }
        SendRequest(CameraId::Home);
        if (slots[CameraId::Home] != nullptr)
        {
            const RwV3d offset{0, 13, 0};
            slots[CameraId::Home]->SetLookOffset(&offset);
        }
        if (cameraFrame != nullptr)
        {
            RwMatrix* m = RwFrameGetMatrix(cameraFrame);
            // Only the height is kept: whatever x and z the start point or the request gave, the
            // camera starts on the vertical axis through the origin.
            m->pos.x = 0;
            m->pos.z = 0;
            RwMatrixMarkChanged(m);
            RwFrameMarkDirty(cameraFrame);
        }
    }
    else if (secondTargetType == 501 || secondTargetType == 507 || secondTargetType == 511)
    {
        SendRequest(CameraId::MasterFollow);
    }
    else
    {
        if (cameraFrame != nullptr)
        {
            // Position first, then direction, because setTranslation wipes the rotation.
            if (startPoint != nullptr) setTranslation(cameraFrame, *startPoint);
            if (startDirection != nullptr) SetFrameDirection(cameraFrame, startDirection);
        }
        SendRequest(CameraId::Following);
    }

    shakeAmplitude = shakeDuration = shakeRemaining = 0;
    mouseButtonHeld = 0;
    mouseDeltaX = mouseDeltaY = 0;
    for (RwInt32& key : arrowKeys)
        key = 0;
    verticalAxis = 0;
}

// Does not change currentCamera itself; the camera that is current receives the request and acts
// on it. Requests made while an event camera runs still go to the slot camera underneath.
void CameraManager::SendRequest(RwInt32 request)
{
    if (currentCamera != nullptr) currentCamera->OnCameraRequest(this, request);
}

// Call once per frame with the frame time in seconds. Input is handled first, then one camera
// moves, then the shake is added, so that the shake tilts the view the camera has just set.
void CameraManager::Update(RwReal dt)
{
    if (eventCamera == nullptr)
    {
        Framework* framework = GetFramework();
        PadService* pads = GetPadService();
        const RwInt32 resetWord = ButtonRoleTable[kCameraResetRole];
        // In this state the right stick is overwritten with 600, beyond the threshold of 300 used
        // below, and the reset button's edge is cleared before it is tested.
        if (player != nullptr && player->GetStateNumber() == kSpinState)
        {
            if (framework != nullptr) framework->padCopy.words[kPadRightStickX] = 600;
            if (pads != nullptr) pads->ClearEdge(resetWord);
        }
        bool recentred = false;
        if (pads != nullptr && pads->GetEdge(resetWord) != 0)
        {
            StageEventManager* events = GetStageEventManager();
            const bool eventMode = events != nullptr && events->GetEventMode() != 0;
            const bool held = player != nullptr &&
                              (player->GetSpecialMode() != 0 || player->GetBlockingFlag() != 0);
            const RwInt32 current = currentCamera != nullptr ? currentCamera->GetId() : -1;
            // Recentring is refused during event mode, while the player is in a special or
            // blocking state, and for cameras other than these two. A refused press still lets the
            // stick be tested below.
            if (!eventMode && !held &&
                (current == CameraId::Following || current == CameraId::RotateOn))
            {
                RecentreBehindPlayer(0);
                recentred = true;
            }
        }
        if (!recentred)
        {
            const RwInt32 w19 = CameraPadWord(kPadRightStickX);
            const RwInt32 w20 = CameraPadWord(kPadRightStickY);
            // The threshold is inclusive: 300 and -300 send the request, 299 does not. The
            // vertical stick counts only while verticalAxis is set.
            if (w19 >= 300 || w19 <= -300 || (verticalAxis && (w20 >= 300 || w20 <= -300)))
                SendRequest(CameraId::RequestStick);
        }
    }

    if (eventCamera != nullptr)
        eventCamera->Update(dt);
    else if (currentCamera != nullptr)
        currentCamera->Update(dt);

    if (shakeRemaining > 0.0f)
    {
        if (cameraFrame != nullptr && shakeDuration > 0.0f)
        {
            const RwV3d xAxis{1, 0, 0};
            // The tilt, in degrees, fades in proportion to the time left: amplitude 2 with 0.25 s
            // left of 0.5 s gives 1 degree.
            RwFrameRotate(cameraFrame, &xAxis, shakeAmplitude * shakeRemaining / shakeDuration,
                          rwCOMBINEPRECONCAT);
        }
        shakeRemaining -= dt;
        g_shakeClock += dt;
        if (g_shakeClock > 0.1f)
        {
            shakeAmplitude = -shakeAmplitude;
            g_shakeClock = 0;
        }
        // Clearing all three stops the remainder from staying below zero after the last frame.
        if (shakeRemaining <= 0.0f) shakeAmplitude = shakeDuration = shakeRemaining = 0;
    }
}

// Puts the wanted eye 80 units behind the player and 40 above, looking at a point 20 above. For a
// player at the origin facing (0, 0, 1) that is an eye of (0, 40, -80) and a look point of (0, 20,
// 0). The collision probe gets savedEye by pointer and can adjust it before the request is sent.
void CameraManager::RecentreBehindPlayer(RwInt32 keep)
{
    const RwV3d& position = *GetPlayerPosition();
    const RwV3d look = add(position, {0, 20, 0});
    savedEye = add(sub(position, scale(GetPlayerFacing(), 80.0f)), {0, 40, 0});
    if (CollisionRegistry* registry = GetCollisionRegistry())
        registry->ProbeCamera(this, &savedEye, &look);
    SendRequest(CameraId::Recentre);
    // Written after the request, so that a value the request may set does not remain. The -1 makes
    // the camera finish without an event.
    if (slots[CameraId::Recentre] != nullptr)
        slots[CameraId::Recentre]->returnCode = keep == 0 ? -1 : 0;
}

// Replaces a running shake instead of adding to it. The flip clock is not restarted, so the first
// change of sign may come sooner than 0.1 s; ResetCameraShakeClock does that.
void CameraManager::Shake(RwReal amplitude, RwReal duration)
{
    shakeAmplitude = amplitude;
    shakeDuration = duration;
    shakeRemaining = duration;
}

RwInt32 CameraManager::GetActiveCameraId() const
{
    if (eventCamera != nullptr) return eventCamera->GetId();
    // 0 stands for no camera, as none of the used slots has that id.
    return currentCamera != nullptr ? currentCamera->GetId() : 0;
}

RwInt32 CameraManager::IsActiveCameraDone() const
{
    if (eventCamera != nullptr) return eventCamera->IsDone();
    return currentCamera != nullptr ? currentCamera->IsDone() : 0;
}

// Operations the game never calls --------------------------------------------------------

void CameraManager::BeginManualRotate(RwInt32 a, RwInt32 b, RwReal dt, RwInt32 d, RwInt32 e)
{
    (void)a;
    (void)b;
    (void)d;
    (void)e;
    // The whole Update runs here, so a caller that also calls it in the same frame advances the
    // camera and the shake twice.
    SendRequest(7);
    Update(dt);
}

void CameraManager::EndManualRotate(RwInt32 a, RwInt32 b, RwReal dt)
{
    (void)a;
    (void)b;
    SendRequest(CameraId::RequestReturn);
    Update(dt);
}

// Turning the axis off without a second target sends no request, and the current camera stays as
// it is.
void CameraManager::SetVerticalAxis(RwInt32 on)
{
    verticalAxis = on;
    if (on)
        SendRequest(6);
    else if (secondTarget != nullptr)
        SendRequest(CameraId::MasterRotateOn);
}

void CameraManager::SelectMasterCamera(RwInt32 on)
{
    // Without a second target to follow, asking for the master camera gives the following camera
    // instead.
    SendRequest(on != 0 && secondTarget != nullptr ? CameraId::MasterFollow : CameraId::Following);
}

void CameraManager::SelectFreeCamera(RwInt32 on)
{
    SendRequest(on != 0 ? CameraId::Free : CameraId::Following);
}

// Window input -----------------------------------------------------------------------------

void CameraManager::SetArrowKey(int code, bool down)
{
    // Codes 147 to 150 map to indices 0 to 3, so 149 sets arrowKeys[2]; other codes are ignored.
    if (code >= 147 && code <= 150) arrowKeys[code - 147] = down ? 1 : 0;
}

void CameraManager::SetMouseButton(bool down)
{
    mouseButtonHeld = down ? 1 : 0;
}

void CameraManager::SetMouseMove(float dx, float dy)
{
    mouseDeltaX = dx;
    mouseDeltaY = dy;
}

// Event cameras ------------------------------------------------------------------------------

void CameraManager::endRunningEventCamera()
{
    if (eventCamera == nullptr || eventCamera->done || eventCamera->returnCode == -1) return;
    QueueCameraEvent(eventCamera->returnCode);
    eventCamera->returnCode = 0;
}

void CameraManager::replaceEventCamera(QVBaseCamera* camera)
{
    // A pan that is reused comes back as the same object; deleting it here would free the camera
    // being installed.
    if (camera == eventCamera) return;
    delete eventCamera;
    eventCamera = camera;
}

void CameraManager::BeginEventCamera()
{
    endRunningEventCamera();
    delete eventCamera;
    eventCamera = nullptr;
    // Remembers where the view was before the event; ReturnEventCamera uses it as the place to go
    // back to.
    savedEye = *GetPosition();
    auto* camera = new EventCamera;
    camera->Activate(this);
    eventCamera = camera;
}

void CameraManager::DeleteEventCamera()
{
    delete eventCamera;
    eventCamera = nullptr;
}

// Flies the eye to eyeTarget plus its offset while turning towards the look point. With no look
// target, the eye target serves for both. The previous event camera stays alive until
// replaceEventCamera at the end.
void CameraManager::StartEventCamera(RwInt32 event, RwV3d* eyeTarget, RwReal eyeX, RwReal eyeY,
                                     RwReal eyeZ, RwV3d* lookTarget, RwReal lookX, RwReal lookY,
                                     RwReal lookZ, RwReal speed, RwReal turnRate,
                                     RwReal arriveDistance)
{
    endRunningEventCamera();
    auto* camera = new EventCamera;
    camera->Activate(this);
    camera->eyeTarget = eyeTarget;
    camera->eyeOffset = {eyeX, eyeY, eyeZ};
    camera->lookTarget = lookTarget != nullptr ? lookTarget : eyeTarget;
    camera->lookOffset = {lookX, lookY, lookZ};
    camera->speed = speed;
    camera->turnRate = turnRate;
    camera->distance = arriveDistance;
    camera->returnCode = event;
    // With both targets null the end points are fixed, so the turn can be timed to last as long as
    // the flight. The rate worked out here then overrides the turnRate argument, unless the eye
    // and look points coincide and give no direction.
    if (eyeTarget == nullptr && lookTarget == nullptr && speed > 0.0f)
    {
        RwV3d eye, look;
        camera->GetEyeGoal(&eye);
        camera->GetLookGoal(&look);
        const RwV3d d = sub(eye, camera->Position());
        const RwV3d at = camera->At();
        RwV3d n;
        if (normalise(n, sub(look, eye)))
        {
            if (length(sub(n, at)) > 0.01f)
            {
                // Rounding can push the dot product of two unit vectors slightly over 1, where
                // acos has no result.
                const RwReal c = std::min(std::fabs(dot(at, n)), 1.0f);
                const RwReal flight = (length(d) - arriveDistance) * 3.14159f;
                // Already within the arrive distance there is no flight to
                // spread the turn over: the view is set at once.
                RwReal rate = 0;
                if (flight > 0.0f)
                {
                    // Degrees to turn divided by the seconds of flight, with pi moved into flight.
                    // A 90 degree turn over 110 units, with arrive distance 10 and speed 50, takes
                    // 2 s and gives 1.5708 * 50 * 180 / 314.159 = 45 degrees per second.
                    rate = std::acos(c) * speed * 180.0f / flight;
                    if (rate <= 1.0f)
                        rate = -10.0f;
                    else if (rate > 3000.0f)
                        rate = 360.0f;
                }
                camera->turnRate = rate;
            }
            else if (turnRate == 0.0f)
            {
                camera->turnRate = -10.0f;
            }
        }
    }
    replaceEventCamera(camera);
}

void CameraManager::StartEventCameraOverPlayer(RwInt32 event, RwV3d* lookTarget,
                                               const RwV3d* lookOffset)
{
    endRunningEventCamera();
    auto* camera = new EventCamera;
    camera->Activate(this);
    camera->eyeTarget = GetPlayerPosition();
    camera->eyeOffset = {0, 20, 0};
    camera->distance = 1;
    camera->speed = 500;
    const RwV3d offset = lookOffset != nullptr ? *lookOffset : RwV3d{0, 0, 0};
    if (lookTarget != nullptr)
    {
        camera->lookTarget = lookTarget;
        camera->lookOffset = offset;
    }
    else
    {
        camera->lookTarget = GetPlayerPosition();
        // The look point lies one facing vector ahead of the eye point, so the camera looks the
        // way the player faces. The facing is sampled once here; a later turn of the player does
        // not alter the offset.
        camera->lookOffset = add(add(GetPlayerFacing(), {0, 20, 0}), offset);
    }
    camera->returnCode = event;
    replaceEventCamera(camera);
}

// A cut, not a flight: the frame is moved at once to the eye point RecentreBehindPlayer also uses,
// and the event is queued in the same call.
void CameraManager::PlaceBehindPlayer(RwInt32 event)
{
    endRunningEventCamera();
    if (cameraFrame != nullptr)
    {
        const RwV3d& position = *GetPlayerPosition();
        const RwV3d eye = add(sub(position, scale(GetPlayerFacing(), 80.0f)), {0, 40, 0});
        const RwV3d look = add(position, {0, 20, 0});
        setTranslation(cameraFrame, eye);
        RwV3d view;
        if (normalise(view, sub(look, eye))) SetFrameDirection(cameraFrame, &view);
        if (CollisionRegistry* registry = GetCollisionRegistry())
            if (registry->LineTest(this, &look, &eye, CollisionMask::AllButCamera, player))
            {
                RwMatrix* m = RwFrameGetMatrix(cameraFrame);
                m->pos = registry->hitPoint;
                RwMatrixMarkChanged(m);
                RwFrameMarkDirty(cameraFrame);
            }
    }
    if (eventCamera != nullptr) eventCamera->done = 1;
    QueueCameraEvent(event);
}

void CameraManager::StartEventCameraPan(RwInt32 event, const RwV3d* eyeEnd, const RwV3d* lookEnd,
                                        RwReal speed, RwReal keepDistance)
{
    endRunningEventCamera();
    // A pan already running is reused, so the new pan starts from where the old one has got to and
    // the view does not jump.
    auto* pan = dynamic_cast<EventPanCamera*>(eventCamera);
    if (pan != nullptr)
    {
        pan->OnCameraRequest(this, CameraId::EventPan);
    }
    else
    {
        pan = new EventPanCamera;
        pan->Activate(this);
    }
    // The start points are taken from the current ones, so the request or activation above has to
    // come first. A null end point leaves the camera's own value in place.
    pan->distance = keepDistance;
    pan->startEye = pan->currentEye;
    if (eyeEnd != nullptr) pan->endEye = *eyeEnd;
    pan->speed = speed;
    pan->startLook = pan->currentLook;
    if (lookEnd != nullptr) pan->endLook = *lookEnd;
    pan->returnCode = event;
    replaceEventCamera(pan);
}

void CameraManager::RetargetEventCamera(RwInt32 event, RwV3d* lookTarget, const RwV3d* lookOffset)
{
    endRunningEventCamera();
    auto* camera = new EventCamera;
    camera->Activate(this);
    // The old camera's eye settings are copied before replaceEventCamera deletes it, so the eye
    // goal stays and only the look goal changes.
    if (eventCamera != nullptr)
    {
        camera->eyeTarget = eventCamera->eyeTarget;
        camera->eyeOffset = eventCamera->eyeOffset;
    }
    camera->lookTarget = lookTarget != nullptr ? lookTarget : camera->eyeTarget;
    camera->lookOffset = lookOffset != nullptr ? *lookOffset : RwV3d{0, 0, 0};
    camera->returnCode = event;
    replaceEventCamera(camera);
}

void CameraManager::StartEventFollowCamera(RwInt32 event, RwV3d* secondTargetPosition,
                                           const RwV3d* lookOffset)
{
    // Stored before Activate so that the new camera can find it in the manager. It stays set after
    // the event and is then the target that SelectMasterCamera tests for.
    secondTarget = secondTargetPosition;
    endRunningEventCamera();
    auto* camera = new QVMasterFollowCamera;
    camera->Activate(this);
    const RwV3d offset = lookOffset != nullptr ? *lookOffset : RwV3d{0, -10, 0};
    camera->SetLookOffset(&offset);
    QueueCameraEvent(event);
    // The event has been queued already; marking the camera done keeps endRunningEventCamera from
    // sending anything more for it.
    camera->done = 1;
    replaceEventCamera(camera);
}

// Jumps straight to the view: the event camera works out its two goals, and the frame is set to
// them here without any flight. The event is queued at once and is not stored in the camera.
void CameraManager::SetEventCameraView(RwInt32 event, RwV3d* eyeTarget, RwReal eyeX, RwReal eyeY,
                                       RwReal eyeZ, RwV3d* lookTarget, RwReal lookX, RwReal lookY,
                                       RwReal lookZ)
{
    endRunningEventCamera();
    delete eventCamera;
    eventCamera = nullptr;
    auto* camera = new EventCamera;
    camera->Activate(this);
    camera->eyeTarget = eyeTarget;
    camera->eyeOffset = {eyeX, eyeY, eyeZ};
    camera->lookTarget = lookTarget != nullptr ? lookTarget : eyeTarget;
    camera->lookOffset = {lookX, lookY, lookZ};
    RwV3d eye, look;
    camera->GetEyeGoal(&eye);
    camera->GetLookGoal(&look);
    if (cameraFrame != nullptr)
    {
        // Worked out on a copy and applied in one step. If the eye and look points coincide there
        // is no direction, and the old rotation is kept.
        RwMatrix m = *RwFrameGetMatrix(cameraFrame);
        RwV3d view;
        if (normalise(view, sub(look, eye)))
        {
            SetMatrixDirection(&m, &view);
            RwMatrixOrthonormalize(&m, &m);
        }
        m.pos = eye;
        RwFrameTransform(cameraFrame, &m, rwCOMBINEREPLACE);
        RwFrameMarkDirty(cameraFrame);
    }
    QueueCameraEvent(event);
    eventCamera = camera;
}

void CameraManager::StartObjectCamera(RwInt32 event, RwMatrix* objectMatrix)
{
    endRunningEventCamera();
    QueueCameraEvent(event);
    auto* camera = new ObjectCamera(objectMatrix);
    camera->Activate(this);
    replaceEventCamera(camera);
}

void CameraManager::StartStageClearCamera(RwInt32 event, const RwMatrix* placement)
{
    endRunningEventCamera();
    // Update prefers an event camera to the current one, so it has to go before the stage-clear
    // camera can run.
    DeleteEventCamera();
    auto* camera = dynamic_cast<QVStageClearCamera*>(slots[CameraId::StageClear]);
    if (camera == nullptr) return;
    // Set directly, without a request, so the camera that was current is not told.
    currentCamera = camera;
    camera->returnCode = event;
    camera->PlaceModel(placement);
}

// Ends an event by moving the view back to savedEye, with the look target and offset of the slot
// camera that takes over again. If that camera is MasterFollow no return move is made, and the
// event is queued at once.
void CameraManager::ReturnEventCamera(RwInt32 event)
{
    endRunningEventCamera();
    if (currentCamera != nullptr && currentCamera->GetId() == CameraId::MasterFollow)
    {
        if (eventCamera != nullptr) eventCamera->done = 1;
        QueueCameraEvent(event);
        return;
    }
    auto* camera = new EventCamera;
    camera->Activate(this);
    camera->eyeOffset = savedEye;
    camera->distance = 10;
    camera->speed = 0;
    if (currentCamera != nullptr)
    {
        camera->lookTarget = currentCamera->lookTarget;
        camera->lookOffset = currentCamera->lookOffset;
    }
    camera->turnRate = 30;
    camera->returnCode = event;
    replaceEventCamera(camera);
}

// The camera model ------------------------------------------------------------------------

RwInt32 CameraManager::startCameraModel()
{
    if (cameraModel == nullptr) return 0;
    // A controller given to SetCameraModel is used as it is; the files are read only when there is
    // none.
    if (cameraModelController == nullptr)
    {
        cameraModelController = new AnimController;
        cameraModelController->Load(cameraModel, "models\\camera\\camera.anm",
                                    "models\\camera\\camera.anc");
    }
    return cameraModelController->SetClip(0, -1, QVStageClearCamera::OnClipEnd,
                                          slots[CameraId::StageClear]);
}

// Update does not advance the model, so its owner has to call this for the clip to run and its end
// callback to come.
void CameraManager::AdvanceCameraModel(RwReal dt)
{
    if (cameraModelController != nullptr) cameraModelController->Update(dt);
}

// The controller is released before the clump it plays on is destroyed. Both pointers end up null,
// so Release followed by the destructor does no harm.
void CameraManager::destroyCameraModel()
{
    if (cameraModelController != nullptr)
    {
        cameraModelController->Release();
        delete cameraModelController;
        cameraModelController = nullptr;
    }
    if (cameraModel != nullptr) RwClumpDestroy(cameraModel);
    cameraModel = nullptr;
}
