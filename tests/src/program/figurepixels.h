#pragma once
// Finding a figure on the presented frame: where a world point shows through
// the main camera, and how many pixels of a colour's hue (at any brightness
// the lighting gives it) lie in the box a figure standing somewhere covers.

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/figurecast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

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

// The box a figure `height` tall standing at `feet` covers, two thirds as
// wide as tall, moved `side` of its widths to the right; false when the
// figure is behind the camera.
inline bool FigureBox(RwCamera* camera, const RwV3d& feet, float height, const d3d8::Frame& frame,
                      int side, screenpixels::Rect& box)
{
    const RwV3d top{feet.x, feet.y + height, feet.z};
    int fx = 0, fy = 0, tx = 0, ty = 0;
    if (!OnScreen(camera, feet, frame, fx, fy) || !OnScreen(camera, top, frame, tx, ty))
        return false;
    const int h = std::max(8, fy - ty);
    const int w = 2 * h / 3;
    box = screenpixels::Rect{(fx + tx) / 2 - h / 3 + side * w, ty, w, h};
    return true;
}

// The pixels of the hue in the box a figure `height` tall standing at `feet`
// covers.
inline int PixelsOfHue(RwCamera* camera, const RwV3d& feet, float height, RwColorRGBA want,
                       const d3d8::Frame& frame)
{
    screenpixels::Rect box{};
    return FigureBox(camera, feet, height, frame, 0, box) ? PixelsOfHueIn(box, want, frame) : 0;
}

// The box of a figure 1.3 actor heights tall (a partner's or the player's).
inline bool StandingBox(RwCamera* camera, const RwV3d& feet, const d3d8::Frame& frame, int side,
                        screenpixels::Rect& box)
{
    return FigureBox(camera, feet, 1.3f * databuilder::actorHeight, frame, side, box);
}

// The pixels of a box whose three channels all pass 200.
inline int BrightPixelsIn(const screenpixels::Rect& box, const d3d8::Frame& frame)
{
    int count = 0;
    screenpixels::forEachPixel(frame, box,
                               [&](UINT x, UINT y)
                               {
                                   const std::uint32_t p = frame.at(x, y);
                                   count += (p >> 16 & 255) > 200 && (p >> 8 & 255) > 200 &&
                                            (p & 255) > 200;
                               });
    return count;
}

// The colour a partner (object type 1NN) is told by: its body's, or for a
// body of white or grey (which any lit grey would match) its accent's.
inline RwColorRGBA PartnerSignature(RwInt32 type)
{
    const databuilder::FigureLook look = databuilder::CastLook(type - 100);
    const RwColorRGBA b = look.body;
    const int spread = std::max({b.red, b.green, b.blue}) - std::min({b.red, b.green, b.blue});
    return spread >= 60 ? b : look.accent;
}

// Whether the partner standing at `feet` shows on the frame in its own
// look: a matt one's colour far more there than in the like boxes either
// side (so the colour is its, not the ground's); a shiny one, grey itself,
// by pale highlights, which no colour of its own look reaches (every channel
// over 200, where the brightest of its parts, the head, stays under 190).
// `why` says what was seen when it does not.
inline bool PartnerShows(RwCamera* camera, RwInt32 type, const RwV3d& feet,
                         const d3d8::Frame& frame, std::string& why)
{
    screenpixels::Rect at{}, left{}, right{};
    if (!StandingBox(camera, feet, frame, 0, at) || !StandingBox(camera, feet, frame, -1, left) ||
        !StandingBox(camera, feet, frame, 1, right))
    {
        why = "partner " + std::to_string(type) + " stands behind the camera";
        return false;
    }
    if (!databuilder::CastLook(type - 100).shine.empty())
    {
        const int bright = BrightPixelsIn(at, frame);
        why = "partner " + std::to_string(type) + " shows " + std::to_string(bright) +
              " highlight pixels";
        return bright > 300;
    }
    const RwColorRGBA own = PartnerSignature(type);
    const int there = PixelsOfHueIn(at, own, frame);
    const int beside = std::max(PixelsOfHueIn(left, own, frame), PixelsOfHueIn(right, own, frame));
    why = "partner " + std::to_string(type) + " shows " + std::to_string(there) +
          " pixels of its colour where it stands and " + std::to_string(beside) + " beside";
    return there > 30 && there > 3 * beside;
}

inline void ExpectPartnerShows(RwCamera* camera, RwInt32 type, const RwV3d& feet,
                               const d3d8::Frame& frame)
{
    std::string why;
    EXPECT_TRUE(PartnerShows(camera, type, feet, frame, why)) << why;
}

} // namespace figurepixels
