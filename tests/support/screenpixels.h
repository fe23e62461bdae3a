// What a player sees of a 2D screen: the frame the software device presented
// last, compared inside the screen's rectangle with a frame of the same scene
// without the screen, and searched for the screen's own colours. A screen that
// is open but draws nothing leaves its rectangle as it was.
//
// With the environment variable POMEL_SCREENPIXELS_DIR set, every verdict
// also writes both frames there as PNG, named after the screen.
#pragma once

#include "engine/d3d8/rwd3d8cache.h"
#include "platform/d3d8/d3d8diag.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace screenpixels
{

struct Rect
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// A copy of the frame presented last; empty (0 x 0) before the first.
inline d3d8::Frame PresentedFrame()
{
    const d3d8::Frame* last = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
    return last != nullptr ? *last : d3d8::Frame{};
}

// The same into `kept`, reusing its pixels' storage: for the runs that keep
// the latest frame on every frame (a fresh copy a frame was a fifth of such a
// run's time under the sanitizers).
inline void KeepPresentedFrame(d3d8::Frame& kept)
{
    const d3d8::Frame* last = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
    if (last != nullptr)
    {
        kept = *last;
        return;
    }
    kept.width = kept.height = 0;
    kept.pixels.clear();
}

inline int channelDistance(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
    {
        const int d = std::abs(static_cast<int>((a >> shift) & 0xff) -
                               static_cast<int>((b >> shift) & 0xff));
        if (d > most) most = d;
    }
    return most;
}

// Calls f(x, y) for every pixel of r that lies inside the frame.
template <typename F>
void forEachPixel(const d3d8::Frame& frame, const Rect& r, F&& f)
{
    const int x0 = r.x < 0 ? 0 : r.x, y0 = r.y < 0 ? 0 : r.y;
    const int x1 = r.x + r.w > int(frame.width) ? int(frame.width) : r.x + r.w;
    const int y1 = r.y + r.h > int(frame.height) ? int(frame.height) : r.y + r.h;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            f(UINT(x), UINT(y));
}

// Pixels of the frame inside r within `tolerance` of a colour (0xRRGGBB).
inline int PixelsNear(const d3d8::Frame& frame, const Rect& r, std::uint32_t colour,
                      int tolerance = 12)
{
    int n = 0;
    forEachPixel(frame, r,
                 [&](UINT x, UINT y)
                 {
                     if (channelDistance(frame.at(x, y), colour) <= tolerance) ++n;
                 });
    return n;
}

// What the frame with the screen shows inside its rectangle, against the
// frame without it.
struct Verdict
{
    std::string screen;
    int area = 0;      // pixels of the rectangle inside both frames
    int differing = 0; // pixels changed by more than the tolerance
    // Pixels near one of the screen's colours that were not near it without
    // the screen: the screen's own drawing, not the scene's.
    int ownColour = 0;

    // True when at least `share` of the rectangle changed and at least
    // `ownShare` of it shows the screen's own colours.
    bool drawn(double share = 0.2, double ownShare = 0.05) const
    {
        return area > 0 && differing >= share * area && ownColour >= ownShare * area;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Verdict& v)
{
    return out << v.screen << ": " << v.differing << " of " << v.area
               << " pixels changed, " << v.ownColour << " in the screen's own colours";
}

// Compares `with` and `without` inside r; colours are 0xRRGGBB.
inline Verdict Compare(const std::string& screen, const d3d8::Frame& with,
                       const d3d8::Frame& without, const Rect& r,
                       const std::vector<std::uint32_t>& colours, int tolerance = 12)
{
    Verdict v;
    v.screen = screen;
    if (with.width != without.width || with.height != without.height || with.pixels.empty())
        return v;
    auto near = [&](std::uint32_t pixel)
    {
        for (std::uint32_t c : colours)
            if (channelDistance(pixel, c) <= tolerance) return true;
        return false;
    };
    forEachPixel(with, r,
                 [&](UINT x, UINT y)
                 {
                     ++v.area;
                     const std::uint32_t a = with.at(x, y), b = without.at(x, y);
                     if (channelDistance(a, b) > tolerance) ++v.differing;
                     if (near(a) && !near(b)) ++v.ownColour;
                 });
    if (const char* dir = std::getenv("POMEL_SCREENPIXELS_DIR"))
    {
        d3d8::writePng(with, std::string(dir) + "/" + screen + "-with.png");
        d3d8::writePng(without, std::string(dir) + "/" + screen + "-without.png");
    }
    return v;
}

// The colours of a frame's rectangle from most to least frequent, at most
// `count` of them: what a failing test prints to show what was drawn.
inline std::vector<std::uint32_t> CommonColours(const d3d8::Frame& frame, const Rect& r,
                                                std::size_t count = 6)
{
    std::vector<std::pair<std::uint32_t, int>> seen;
    forEachPixel(frame, r,
                 [&](UINT x, UINT y)
                 {
                     const std::uint32_t c = frame.at(x, y) & 0xffffffu;
                     for (auto& s : seen)
                         if (s.first == c)
                         {
                             ++s.second;
                             return;
                         }
                     if (seen.size() < 4096) seen.push_back({c, 1});
                 });
    std::sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second > b.second; });
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < seen.size() && i < count; ++i)
        out.push_back(seen[i].first);
    return out;
}

} // namespace screenpixels
