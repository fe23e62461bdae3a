// Drawing helpers for the rasteriser and pixel-pipeline tests: vertex records
// of the formats the engine uses, textures filled from a function, and
// reading back single pixels.
#pragma once

#include "d3d8fixture.h"

#include <sched.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct Vertex2D // FVF 0x144
{
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};

struct Vertex3D // FVF 0x152
{
    float x, y, z;
    float nx, ny, nz;
    DWORD colour;
    float u, v;
};

// A checksum of a frame's pixels (FNV-1a over the 32-bit values), to pin
// the pixels a device drew.
// Puts every thread of the process (the device's helpers too) on the
// processors of set.
inline void pinEveryThread(const cpu_set_t& set)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        sched_setaffinity(std::stoi(task.path().filename().string()), sizeof set, &set);
}

// A set of the first processor of set alone.
inline cpu_set_t firstProcessorOf(const cpu_set_t& set)
{
    int first = 0;
    while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &set))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    return one;
}

inline std::uint64_t pixelChecksum(const std::vector<DWORD>& pixels)
{
    std::uint64_t h = 14695981039346656037ull;
    for (DWORD p : pixels)
        h = (h ^ p) * 1099511628211ull;
    return h;
}

class DrawTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        clear(0);
    }

    void clear(D3DCOLOR colour, float z = 1.0f)
    {
        pixels_.clear();
        // Depth too when a depth surface is bound.
        if (dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, z, 0) != D3D_OK)
        {
            ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, colour, z, 0), D3D_OK);
        }
    }

    template <class V> void draw(D3DPRIMITIVETYPE type, UINT count, const V* vertices, DWORD fvf)
    {
        ASSERT_EQ(dev->SetVertexShader(fvf), D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitiveUP(type, count, vertices, sizeof(V)), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        pixels_.clear();
    }

    void draw2D(D3DPRIMITIVETYPE type, UINT count, const Vertex2D* v)
    {
        draw(type, count, v, 0x144);
    }

    // An axis-aligned rectangle as a 2-triangle strip.
    void rect(float x0, float y0, float x1, float y1, DWORD colour, float z = 0.5f, float u0 = 0,
              float v0 = 0, float u1 = 1, float v1 = 1)
    {
        const Vertex2D q[4] = {{x0, y0, z, 1, colour, u0, v0},
                               {x1, y0, z, 1, colour, u1, v0},
                               {x0, y1, z, 1, colour, u0, v1},
                               {x1, y1, z, 1, colour, u1, v1}};
        draw2D(D3DPT_TRIANGLESTRIP, 2, q);
    }

    DWORD pixel(UINT x, UINT y)
    {
        if (pixels_.empty()) pixels_ = readBackBuffer();
        return pixels_[y * kWidth + x];
    }

    // Pixels whose colour (ignoring alpha) differs from the given one.
    int countNot(DWORD rgb)
    {
        int n = 0;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x)
                n += (pixel(x, y) & 0xffffff) != (rgb & 0xffffff);
        return n;
    }

    IDirect3DTexture8* texture(UINT w, UINT h, D3DFORMAT format,
                               const std::function<DWORD(UINT x, UINT y, UINT level)>& fill,
                               UINT levels = 1)
    {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
        if (t == nullptr) return nullptr;
        const UINT bpp = d3d8::formatInfo(format).bytesPerPixel;
        for (UINT l = 0; l < t->GetLevelCount(); ++l)
        {
            D3DSURFACE_DESC desc{};
            t->GetLevelDesc(l, &desc);
            D3DLOCKED_RECT lr{};
            EXPECT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x)
                    d3d8::storePixel(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp, bpp,
                                     fill(x, y, l));
            t->UnlockRect(l);
        }
        textures_.push_back(t);
        return t;
    }

    void TearDown() override
    {
        if (dev)
            for (UINT s = 0; s < 8; ++s)
                dev->SetTexture(s, nullptr);
        for (IDirect3DTexture8* t : textures_)
            t->Release();
        textures_.clear();
        DeviceTest::TearDown();
    }

    static int red(DWORD c) { return (c >> 16) & 0xff; }
    static int green(DWORD c) { return (c >> 8) & 0xff; }
    static int blue(DWORD c) { return c & 0xff; }
    static int alpha(DWORD c) { return (c >> 24) & 0xff; }

    std::vector<DWORD> pixels_;
    std::vector<IDirect3DTexture8*> textures_;
};
