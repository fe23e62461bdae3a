// A variant of the rotate-on camera that nothing makes: the right stick
// steps the eye goal in proportion to the distance, and the step slides
// through the collision lists.
#pragma once

#include "src/services/qvrotateoncamera.h"

class QVTestCamera : public QVRotateOnCamera
{
public:
    void GetEyeGoal(RwV3d* out) override;
    void MoveToward(const RwV3d* goal) override { MoveTowardWith(goal, 1.0f, 0.8f); }
    void ScaleVelocity(RwV3d* out, RwReal dt) override { QVBaseCamera::ScaleVelocity(out, dt); }
    void ClampStep(RwV3d* step, const RwV3d* goal) override;
    void GetLookGoal(RwV3d* out) override { QVBaseCamera::GetLookGoal(out); }
    void LookToward(const RwV3d* point, RwReal dt) override { LookTowardDamped(point, dt, 1.0f); }
    void Activate(CameraManager* manager) override;
    void Update(RwReal dt) override { UpdateMotion(dt); }
};
