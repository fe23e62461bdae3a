// The temporary cameras that stage events, riding objects and the stage
// clear put in place of the game's camera: EventCamera flies its eye to a
// point and turns its view, EventPanCamera moves eye and look points along
// two paths, ObjectCamera rides an object's matrix. The manager starts,
// replaces and ends them; most of them queue their completion event once
// they have arrived.
#pragma once

#include "src/services/qvbasecamera.h"

class EventCamera : public QVBaseCamera
{
public:
    void Activate(CameraManager* manager) override;
    void Update(RwReal dt) override;
    // Turns the view in place toward the unit direction by at most the
    // given degrees (0 or less: all the way); 1 once it faces it.
    RwInt32 TurnToward(const RwV3d* direction, RwReal maximumDegrees);

    // Units per second of straight flight; 0 or less: spring flight.
    RwReal speed = 0;
    // Degrees per second; 0 sets the view at once, below 0 keeps it.
    RwReal turnRate = 0;
    RwInt32 eyeArrived = 0;
    RwInt32 lookArrived = 0;
};

class EventPanCamera : public QVBaseCamera
{
public:
    void Activate(CameraManager* manager) override;
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override;
    void Update(RwReal dt) override;
    // 1 while the moving eye point is on its way, 0 once at the end.
    RwInt32 AdvanceEye(RwReal dt);
    // Keeps the look point at the eye point's share of its path; 0 for an
    // empty look path.
    RwInt32 AdvanceLook();

    RwReal speed = 50;
    RwV3d startEye{0, 0, 0};
    RwV3d currentEye{0, 0, 0};
    RwV3d endEye{0, 0, 0};
    RwV3d startLook{0, 0, 0};
    RwV3d currentLook{0, 0, 0};
    RwV3d endLook{0, 0, 0};
};

class ObjectCamera : public QVBaseCamera
{
public:
    explicit ObjectCamera(RwMatrix* ridden = nullptr) : objectMatrix(ridden) {}
    void Activate(CameraManager* manager) override { ResetCommon(manager); }
    void OnCameraRequest(CameraManager* manager, RwInt32 request) override
    {
        (void)manager;
        (void)request;
    }
    void Update(RwReal dt) override;

    RwMatrix* objectMatrix = nullptr;
};
