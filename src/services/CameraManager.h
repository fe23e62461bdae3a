// The owner of a stage's cameras: one camera per id 1 to 14, the current
// camera, at most one temporary event camera that replaces it and queues a
// stage event when it completes, the targets the cameras look at (the player
// and a boss), the stage-clear camera model and a camera shake. It also keeps
// the arrow keys and mouse state the window procedure stores for the free
// camera.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameglobals.h"
#include "src/common/gameobject.h"

struct RwCamera;
struct RwClump;
struct RwFrame;
struct RwMatrix;
class AnimController;
class MainChar;
class QVBaseCamera;

// Camera ids and the request codes classes interpret.
namespace CameraId
{
constexpr RwInt32 Event = 0;
constexpr RwInt32 Orbit = 1;
constexpr RwInt32 StageClear = 2;
constexpr RwInt32 Following = 6;
constexpr RwInt32 RotateOn = 7;
constexpr RwInt32 Home = 8;
constexpr RwInt32 EventPan = 9;
constexpr RwInt32 MasterFollow = 10;
constexpr RwInt32 MasterRotateOn = 11;
constexpr RwInt32 Recentre = 12;
constexpr RwInt32 RedMaster = 13;
constexpr RwInt32 Free = 14;
constexpr RwInt32 RequestReturn = 4;
constexpr RwInt32 RequestStick = 5;
} // namespace CameraId

class CameraManager : public GameObject, public CameraInputSink
{
public:
    static constexpr RwInt32 SlotCount = 15;

    CameraManager();
    ~CameraManager() override;
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    RwInt32 GetObjectType() override { return ObjectType::CameraManager; }
    // The world position of the main camera's frame.
    RwV3d* GetPosition() override;

    // Makes the cameras and loads the camera model; what starting its clip
    // answers (0 without a model).
    RwInt32 Init();
    void Release();
    // secondTarget may be null; startPoint (lowered by 7 on the home stage)
    // and startDirection may be null.
    void SetTargets(RwCamera* camera, MainChar* player, RwInt32 ignored, GameObject* secondTarget,
                    RwV3d* startPoint, const RwV3d* startDirection);
    // The same on the camera's frame itself.
    void SetTargetsOnFrame(RwFrame* cameraFrame, MainChar* player, GameObject* secondTarget,
                           RwV3d* startPoint, const RwV3d* startDirection);
    void Update(RwReal dt);
    void RecentreBehindPlayer(RwInt32 keep);
    void Shake(RwReal amplitude, RwReal duration);
    RwInt32 GetActiveCameraId() const;
    RwInt32 IsActiveCameraDone() const;

    // A request to the current camera, which decides.
    void SendRequest(RwInt32 request);

    // Event cameras.
    void BeginEventCamera();
    void DeleteEventCamera();
    void StartEventCamera(RwInt32 event, RwV3d* eyeTarget, RwReal eyeX, RwReal eyeY, RwReal eyeZ,
                          RwV3d* lookTarget, RwReal lookX, RwReal lookY, RwReal lookZ, RwReal speed,
                          RwReal turnRate, RwReal arriveDistance);
    void StartEventCameraOverPlayer(RwInt32 event, RwV3d* lookTarget, const RwV3d* lookOffset);
    void PlaceBehindPlayer(RwInt32 event);
    void StartEventCameraPan(RwInt32 event, const RwV3d* eyeEnd, const RwV3d* lookEnd, RwReal speed,
                             RwReal keepDistance);
    void RetargetEventCamera(RwInt32 event, RwV3d* lookTarget, const RwV3d* lookOffset);
    void StartEventFollowCamera(RwInt32 event, RwV3d* secondTargetPosition,
                                const RwV3d* lookOffset);
    void SetEventCameraView(RwInt32 event, RwV3d* eyeTarget, RwReal eyeX, RwReal eyeY, RwReal eyeZ,
                            RwV3d* lookTarget, RwReal lookX, RwReal lookY, RwReal lookZ);
    void StartObjectCamera(RwInt32 event, RwMatrix* objectMatrix);
    void StartStageClearCamera(RwInt32 event, const RwMatrix* placement);
    void ReturnEventCamera(RwInt32 event);

    // Offered; the game never calls them.
    void BeginManualRotate(RwInt32 a, RwInt32 b, RwReal dt, RwInt32 d, RwInt32 e);
    void EndManualRotate(RwInt32 a, RwInt32 b, RwReal dt);
    void SetVerticalAxis(RwInt32 on);
    void SelectMasterCamera(RwInt32 on);
    void SelectFreeCamera(RwInt32 on);
    void SetSpareValue(RwInt32 value) { spareValue = value; }

    // The window procedure's input.
    void SetArrowKey(int code, bool down) override;
    void SetMouseButton(bool down) override;
    void SetMouseMove(float dx, float dy) override;

    // What the cameras read.
    QVBaseCamera* GetSlot(RwInt32 cameraId) const;
    QVBaseCamera* GetCurrentCamera() const { return currentCamera; }
    QVBaseCamera* GetEventCamera() const { return eventCamera; }
    void SetCurrentCamera(QVBaseCamera* camera) { currentCamera = camera; }
    RwFrame* GetCameraFrame() const { return cameraFrame; }
    MainChar* GetPlayer() const { return player; }
    RwV3d* GetPlayerPosition() { return playerPosition != nullptr ? playerPosition : &origin_; }
    // The at vector of the player's frame's world matrix.
    RwV3d GetPlayerFacing() const;
    RwV3d* GetSecondTarget() const { return secondTarget; }
    RwInt32 GetSecondTargetType() const { return secondTargetType; }
    const RwV3d* GetSavedEye() const { return &savedEye; }
    RwClump* GetCameraModel() const { return cameraModel; }
    AnimController* GetCameraModelController() const { return cameraModelController; }
    // Advances the camera model's clip (the stage-clear camera's ride).
    void AdvanceCameraModel(RwReal dt);
    // A camera model made elsewhere (the manager owns it from then on; the
    // controller may be null).
    void SetCameraModel(RwClump* model, AnimController* controller);

    RwV3d savedEye{0, 0, 0};
    RwReal shakeAmplitude = 0;
    RwReal shakeDuration = 0;
    RwReal shakeRemaining = 0;
    RwInt32 mouseButtonHeld = 0;
    RwReal mouseDeltaX = 0;
    RwReal mouseDeltaY = 0;
    RwInt32 arrowKeys[4] = {0, 0, 0, 0}; // up, down, left, right
    RwInt32 verticalAxis = 0;
    RwInt32 spareValue = 0;

private:
    // The first step of every event operation but Begin and Delete: a
    // running event camera that has not completed queues its event now.
    void endRunningEventCamera();
    void replaceEventCamera(QVBaseCamera* camera);
    void destroyCameraModel();
    // Loads the camera model's clips and starts clip 0 with the stage-clear
    // camera's end callback.
    RwInt32 startCameraModel();

    QVBaseCamera* currentCamera = nullptr;
    QVBaseCamera* eventCamera = nullptr;
    QVBaseCamera* slots[SlotCount] = {};
    RwFrame* cameraFrame = nullptr;
    MainChar* player = nullptr;
    RwFrame* playerFacingFrame = nullptr;
    RwV3d* playerPosition = nullptr;
    RwV3d* secondTarget = nullptr;
    RwInt32 secondTargetType = 0;
    RwClump* cameraModel = nullptr;
    AnimController* cameraModelController = nullptr;
    RwV3d origin_{0, 0, 0};
    RwV3d position_{0, 0, 0};
};

// Puts the program-wide shake clock back to 0.
void ResetCameraShakeClock();

// Queues a camera's completion event with the caller code 408; numbers of 0
// or below are not queued.
void QueueCameraEvent(RwInt32 event);
