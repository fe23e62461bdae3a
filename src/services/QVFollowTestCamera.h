// A variant of the following camera that nothing makes: its stage-16 bend
// applies only within about 45 degrees, and it can turn its view at a fixed
// rate instead of the damped spring.
#pragma once

#include "src/services/qvfollowingcamera.h"

class QVFollowTestCamera : public QVFollowingCamera
{
public:
    void Update(RwReal dt) override;

    // Selects the fixed-rate turn; off unless a caller sets it.
    static bool turnByStep;
};
