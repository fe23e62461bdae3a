// The stage runs' walking: the arrow keys of the keyboard map's left stick
// pushed toward a ground point, seen from the main camera.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "platform/dinput8/dinput8script.h"

#include <cmath>

namespace stagetest
{
namespace arrows
{
inline constexpr int up = 200;
inline constexpr int down = 208;
inline constexpr int left = 203;
inline constexpr int right = 205;
} // namespace arrows

inline void releaseArrows(dinput8::ScriptedInput& input)
{
    for (int key : {arrows::up, arrows::down, arrows::left, arrows::right})
        input.setKey(key, false);
}

// The arrows held for a way: forward (1), back (-1) or neither (0), and
// right (1), left (-1) or neither.
inline void holdArrows(dinput8::ScriptedInput& input, int forward, int side)
{
    input.setKey(arrows::up, forward > 0);
    input.setKey(arrows::down, forward < 0);
    input.setKey(arrows::right, side > 0);
    input.setKey(arrows::left, side < 0);
}

// The ground direction that the arrows of a way walk, seen from the main
// camera (forward along its at axis, sideways against its right axis).
inline RwV3d arrowWay(RwCamera* camera, int forward, int side)
{
    const RwMatrix* view = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
    const RwV3d d{forward * view->at.x - side * view->right.x, 0,
                  forward * view->at.z - side * view->right.z};
    const float l = std::hypot(d.x, d.z);
    return RwV3d{d.x / l, 0, d.z / l};
}

// The arrows that push the stick from `from` toward the ground point (x, z):
// forward runs along the camera's at axis, sideways against its right axis;
// a key is down while the point lies within about 67 degrees of its way.
inline void steerArrowsToward(dinput8::ScriptedInput& input, RwCamera* camera, const RwV3d& from,
                              float x, float z)
{
    const float dx = x - from.x, dz = z - from.z;
    const float length = std::hypot(dx, dz);
    float forward = 0, side = 0;
    if (camera != nullptr && length > 0)
    {
        const RwMatrix* view = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
        forward = (dx * view->at.x + dz * view->at.z) / length;
        side = -(dx * view->right.x + dz * view->right.z) / length;
    }
    input.setKey(arrows::up, forward > 0.38f);
    input.setKey(arrows::down, forward < -0.38f);
    input.setKey(arrows::right, side > 0.38f);
    input.setKey(arrows::left, side < -0.38f);
}
} // namespace stagetest
