#pragma once
// Pictures drawn for the data set's screens: fills, gradients, frames, rings
// and words in the small font's letters, laid out in the texel coordinates
// the screens give and stored at a fraction of that size.

#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/uifonts.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace databuilder {

struct Colour {
    std::uint8_t r, g, b, a = 255;
};

// Letters of the small font's design, by code.
inline const std::map<std::uint16_t, VbfGlyphSpec>& canvasLetters()
{
    static const std::map<std::uint16_t, VbfGlyphSpec> table = [] {
        std::map<std::uint16_t, VbfGlyphSpec> m;
        for (const VbfGlyphSpec& g : SmallFontGlyphs()) m[g.code] = g;
        return m;
    }();
    return table;
}

// A picture laid out in the texel coordinates the screens give (the
// declared size) and stored at 1/div of it: the screens address textures by
// fractions of their size, so the smaller picture shows the same layout.
class Canvas {
public:
    Canvas(int declaredWidth, int declaredHeight, int div, Colour background)
        : m_div(div), m_width(declaredWidth / div), m_height(declaredHeight / div),
          m_pixels(static_cast<std::size_t>(m_width) * m_height * 4)
    {
        fill(0, 0, declaredWidth, declaredHeight, background);
    }

    void fill(int x, int y, int w, int h, Colour c)
    {
        for (int py = y / m_div; py < (y + h) / m_div; ++py)
            for (int px = x / m_div; px < (x + w) / m_div; ++px) put(px, py, c);
    }

    // Top colour to bottom colour.
    void gradient(int x, int y, int w, int h, Colour top, Colour bottom)
    {
        const int y0 = y / m_div, y1 = (y + h) / m_div;
        for (int py = y0; py < y1; ++py) {
            const float t = y1 - 1 > y0 ? float(py - y0) / float(y1 - 1 - y0) : 0.0f;
            const Colour c{mix(top.r, bottom.r, t), mix(top.g, bottom.g, t), mix(top.b, bottom.b, t),
                           mix(top.a, bottom.a, t)};
            for (int px = x / m_div; px < (x + w) / m_div; ++px) put(px, py, c);
        }
    }

    void frame(int x, int y, int w, int h, int thickness, Colour c)
    {
        fill(x, y, w, thickness, c);
        fill(x, y + h - thickness, w, thickness, c);
        fill(x, y, thickness, h, c);
        fill(x + w - thickness, y, thickness, h, c);
    }

    // A ring about (cx, cy) from radius inner to outer.
    void ring(int cx, int cy, int inner, int outer, Colour c)
    {
        for (int py = (cy - outer) / m_div; py <= (cy + outer) / m_div; ++py)
            for (int px = (cx - outer) / m_div; px <= (cx + outer) / m_div; ++px) {
                const float dx = float(px * m_div - cx), dy = float(py * m_div - cy);
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d >= float(inner) && d <= float(outer)) put(px, py, c);
            }
    }

    // A diamond about (cx, cy).
    void diamond(int cx, int cy, int radius, Colour c)
    {
        for (int py = (cy - radius) / m_div; py <= (cy + radius) / m_div; ++py)
            for (int px = (cx - radius) / m_div; px <= (cx + radius) / m_div; ++px)
                if (std::abs(px * m_div - cx) + std::abs(py * m_div - cy) <= radius) put(px, py, c);
    }

    // Words centred in a box, each design pixel `scale` stored pixels.
    void text(int x, int y, int w, int h, const std::string& words, int scale, Colour c)
    {
        const int cellW = 6 * scale, cellH = 8 * scale;
        const int left = x / m_div + (w / m_div - int(words.size()) * cellW) / 2;
        const int top = y / m_div + (h / m_div - cellH) / 2;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const auto it = canvasLetters().find(static_cast<unsigned char>(words[i]));
            if (it == canvasLetters().end()) continue;
            const VbfGlyphSpec& g = it->second;
            for (int gy = 0; gy < g.height; ++gy)
                for (int gx = 0; gx < g.width; ++gx)
                    if (g.pixels[std::size_t(gy) * g.width + gx] != 0)
                        for (int sy = 0; sy < scale; ++sy)
                            for (int sx = 0; sx < scale; ++sx)
                                put(left + int(i) * cellW + gx * scale + sx, top + gy * scale + sy, c);
        }
    }

    DictionaryTexture texture(const std::string& name) const
    {
        DictionaryTexture t;
        t.name = name;
        t.width = std::uint32_t(m_width);
        t.height = std::uint32_t(m_height);
        t.pixels = m_pixels;
        return t;
    }

private:
    static std::uint8_t mix(std::uint8_t a, std::uint8_t b, float t)
    {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
    }
    void put(int px, int py, Colour c)
    {
        if (px < 0 || py < 0 || px >= m_width || py >= m_height) return;
        std::uint8_t* p = &m_pixels[(std::size_t(py) * m_width + px) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }

    int m_div;
    int m_width;
    int m_height;
    Bytes m_pixels;
};

} // namespace databuilder
