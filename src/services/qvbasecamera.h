// The stage cameras' common ground: the nine-operation interface the camera
// manager drives every camera through, the eye and view that chase their
// goals on a damped spring, the pitch rules, and the recentre camera (id 12)
// that flies behind the player when the reset button is pressed.
//
// Every camera moves one and the same frame, the main camera's, which the
// manager hands out on activation; a camera never owns it.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "engine/core/rwvector.h"
#include "src/services/vec3.h"

#include <cmath>

class CameraManager;

// Small vector helpers the camera modules share.
namespace camvec
{
using namespace vec3;
constexpr RwV3d worldUp{0, 1, 0};
constexpr RwReal degreesPerRadian = 57.29578f;
} // namespace camvec

// The spring step of every camera: velocity = gain x delta + (1 - damping) x
// velocity, with the speed cap of 200 per component applied on every second
// call made by any camera (the first call is capped).
void DampVelocity(const RwV3d* delta, RwReal gain, RwV3d* velocity, RwReal damping);
// Puts the program-wide cap toggle back to its start state.
void ResetDampVelocityCap();

// Pitch rules for a wanted unit view direction.
void ApplyLowPitchLimit(RwV3d* direction);
void ApplyHighPitchLimit(RwV3d* direction);
// Bends the direction toward a unit vector to the second target; callers use
// it only while the target is within 60 degrees.
void BendTowardTarget(RwV3d* direction, const RwV3d* target);
// Rotates the vector about the axis by the angle in degrees.
void RotateVector(RwV3d* vector, const RwV3d* axis, RwReal degrees);
// The axis up x F of the pitch rules (F itself when that is zero).
RwV3d PitchAxis(const RwV3d& direction);

class QVBaseCamera
{
public:
    QVBaseCamera() = default;
    virtual ~QVBaseCamera() = default;
    QVBaseCamera(const QVBaseCamera&) = delete;
    QVBaseCamera& operator=(const QVBaseCamera&) = delete;

    // The interface, in slot order.
    virtual void GetEyeGoal(RwV3d* out);
    virtual void MoveToward(const RwV3d* goal);
    virtual void ScaleVelocity(RwV3d* out, RwReal dt);
    virtual void ClampStep(RwV3d* step, const RwV3d* goal);
    virtual void GetLookGoal(RwV3d* out);
    virtual void LookToward(const RwV3d* point, RwReal dt);
    virtual void Activate(CameraManager* manager);
    virtual void OnCameraRequest(CameraManager* manager, RwInt32 request);
    virtual void Update(RwReal dt);

    // The part of every activation.
    void ResetCommon(CameraManager* manager);
    // The standard step through the class's own slots.
    void UpdateMotion(RwReal dt);

    void SetEyeTarget(RwV3d* target) { eyeTarget = target; }
    void SetEyeOffset(const RwV3d* offset) { eyeOffset = *offset; }
    void SetDistance(RwReal value) { distance = value; }
    void SetLookTarget(RwV3d* target) { lookTarget = target; }
    void SetLookOffset(const RwV3d* offset) { lookOffset = *offset; }
    RwV3d* GetEyeTarget() const { return eyeTarget; }
    const RwV3d* GetEyeOffset() const { return &eyeOffset; }
    RwV3d* GetLookTarget() const { return lookTarget; }
    const RwV3d* GetLookOffset() const { return &lookOffset; }
    RwReal GetDistance() const { return distance; }
    RwInt32 GetId() const { return id; }
    RwInt32 IsDone() const { return done; }

    // The rows of the frame's world matrix; a camera without a frame reads
    // an identity at the origin.
    RwMatrix* WorldMatrix();
    RwV3d Position() { return WorldMatrix()->pos; }
    RwV3d At() { return WorldMatrix()->at; }
    RwV3d Right() { return WorldMatrix()->right; }
    RwV3d Up() { return WorldMatrix()->up; }
    // Moves the frame by the step, post-concatenated, and marks it dirty.
    void TranslateFrame(const RwV3d& step);
    // Sets the view to the direction the standard way: at = normalise(at),
    // right = normalise(up x at), up = normalise(at x right). A direction
    // without length keeps the view as it was.
    void SetViewAt(const RwV3d& at, bool levelRight);

    CameraManager* manager = nullptr;
    RwFrame* frame = nullptr;
    RwInt32 id = 0;
    RwV3d* eyeTarget = nullptr;
    RwV3d eyeOffset{0, 0, 0};
    RwV3d eyeVelocity{0, 0, 0};
    RwReal distance = 0;
    RwV3d* lookTarget = nullptr;
    RwV3d lookOffset{0, 0, 0};
    RwV3d lookVelocity{0, 0, 0};
    RwReal minimumHorizontalDistance = 50;
    RwInt32 returnCode = 0;
    RwInt32 done = 0;

    // The base move with the given spring.
    void MoveTowardWith(const RwV3d* goal, RwReal gain, RwReal damping);

    // The recentre camera's own word: set when the player takes over.
    RwInt32 released = 0;

private:
    RwMatrix fallback_{};
};

// The right stick words of the framework's pad copy (0 without a framework).
RwInt32 CameraPadWord(int word);
// The stage being played (0 without a stage).
RwInt32 CameraStageNumber();
