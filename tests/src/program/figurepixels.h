#pragma once
// Finding a figure on the presented frame: where a world point shows through
// the main camera, and how many pixels of a colour's hue (at any brightness
// the lighting gives it) lie in the box a figure standing somewhere covers.

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "tests/support/screenpixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace figurepixels
{

// Where a world point shows on the frame; false behind the camera.
inline bool OnScreen(RwCamera* camera, const RwV3d& p, const d3d8::Frame& frame, int& x, int& y)
{
    if (camera == nullptr) return false;
    const RwMatrix* eye = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
    const RwV3d d{p.x - eye->pos.x, p.y - eye->pos.y, p.z - eye->pos.z};
    const RwReal depth = RwV3dDotProduct(&d, &eye->at);
    if (depth <= 0) return false;
    x = static_cast<int>(
        (0.5f - 0.5f * RwV3dDotProduct(&d, &eye->right) / (depth * camera->viewWindow.x)) *
        static_cast<float>(frame.width));
    y = static_cast<int>(
        (0.5f - 0.5f * RwV3dDotProduct(&d, &eye->up) / (depth * camera->viewWindow.y)) *
        static_cast<float>(frame.height));
    return true;
}

inline bool HasHue(std::uint32_t p, RwColorRGBA want)
{
    const int total = want.red + want.green + want.blue;
    const int red = static_cast<int>(p >> 16 & 255);
    const int green = static_cast<int>(p >> 8 & 255);
    const int blue = static_cast<int>(p & 255);
    const int sum = red + green + blue;
    if (sum < 60 || total == 0) return false;
    const float s = static_cast<float>(sum) / static_cast<float>(total);
    return std::fabs(red - want.red * s) <= 28 && std::fabs(green - want.green * s) <= 28 &&
           std::fabs(blue - want.blue * s) <= 28;
}

// The pixels of the hue in a box of the frame.
inline int PixelsOfHueIn(const screenpixels::Rect& box, RwColorRGBA want, const d3d8::Frame& frame)
{
    int count = 0;
    screenpixels::forEachPixel(frame, box,
                               [&](UINT x, UINT y) { count += HasHue(frame.at(x, y), want); });
    return count;
}

// The pixels of the hue in the box a figure `height` tall standing at `feet`
// covers.
inline int PixelsOfHue(RwCamera* camera, const RwV3d& feet, float height, RwColorRGBA want,
                       const d3d8::Frame& frame)
{
    const RwV3d top{feet.x, feet.y + height, feet.z};
    int fx = 0, fy = 0, tx = 0, ty = 0;
    if (!OnScreen(camera, feet, frame, fx, fy) || !OnScreen(camera, top, frame, tx, ty)) return 0;
    const int h = std::max(8, fy - ty);
    return PixelsOfHueIn(screenpixels::Rect{(fx + tx) / 2 - h / 3, ty, 2 * h / 3, h}, want, frame);
}

} // namespace figurepixels
