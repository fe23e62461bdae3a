// A device on a chosen profile, windowed with an explicit back-buffer size
// and no window, for the device tests.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8device.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/d3d8/d3d8formats.h"
#include "platform/d3d8/d3d8profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Gives each test a fresh device and takes it down again. SetUp opens the main profile, and a test
// may call open again with another profile or depth format, since open closes the current device
// first. The interfaces are raw pointers that only close releases, and state and the read helpers
// need an open device. Pixels come back through readSurface, which copies into a lockable surface.
class DeviceTest : public ::testing::Test
{
protected:
    static constexpr UINT kWidth = 64;
    static constexpr UINT kHeight = 48;

    void SetUp() override
    {
        // Reset before the device is created and again after it is released, so a plan set by one
        // test does not reach the next.
        d3d8::resetFaultPlan();
        open(d3d8::mainProfile());
    }

    void TearDown() override
    {
        close();
        d3d8::resetFaultPlan();
    }

    static D3DPRESENT_PARAMETERS windowed(const d3d8::DeviceProfile& profile,
                                          D3DFORMAT depth = D3DFMT_D24S8)
    {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = profile.desktop.Format;
        p.BackBufferCount = 1;
        // A copy swap takes exactly one back buffer and leaves its contents in place, so a test
        // can still read the frame after Present.
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = depth;
        return p;
    }

    void open(const d3d8::DeviceProfile& profile, D3DFORMAT depth = D3DFMT_D24S8)
    {
        // Releases the previous pair before the pointers are overwritten; on the first call both
        // are null and nothing happens.
        close();
        d3d = d3d8::createDirect3D(profile);
        params = windowed(profile, depth);
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &params, &dev),
                  D3D_OK);
    }

    // The device goes before the object that made it. Nulling the pointers lets TearDown follow an
    // earlier close.
    void close()
    {
        if (dev) dev->Release();
        if (d3d) d3d->Release();
        dev = nullptr;
        d3d = nullptr;
    }

    const d3d8::DrawState& state() { return *d3d8::drawState(dev); }

    // The pixels of a surface, read through a copy into a lockable image
    // surface (render targets cannot be locked).
    std::vector<DWORD> readSurface(IDirect3DSurface8* surface)
    {
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
        IDirect3DSurface8* image = nullptr;
        EXPECT_EQ(dev->CreateImageSurface(desc.Width, desc.Height, desc.Format, &image), D3D_OK);
        EXPECT_EQ(dev->CopyRects(surface, nullptr, 0, image, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(image->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        const UINT bpp = d3d8::formatInfo(desc.Format).bytesPerPixel;
        std::vector<DWORD> pixels;
        // Rows are stepped by the locked pitch, which may exceed Width * bpp. The result has no
        // padding: pixel (x, y) is at y * Width + x.
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                pixels.push_back(d3d8::loadPixel(
                    static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp, bpp));
        image->UnlockRect();
        image->Release();
        return pixels;
    }

    std::vector<DWORD> readBackBuffer()
    {
        // Reads the current render target, so a test that switched targets must switch back first.
        // The call adds a reference, released below.
        IDirect3DSurface8* bb = nullptr;
        EXPECT_EQ(dev->GetRenderTarget(&bb), D3D_OK);
        auto pixels = readSurface(bb);
        bb->Release();
        return pixels;
    }

    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;
    D3DPRESENT_PARAMETERS params{};
};
