// Clears over every row of a rectangle away from the surface's corner, on
// 32- and 16-bit targets and on each depth format: the colour and the depth
// bits change inside the rectangles cut to the viewport, and nothing else
// does (the stencil and unused bits of a depth-only clear included).
#include "d3d8fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace d3d8clear_test {

namespace
{
struct ClearCase
{
    const char* name;
    d3d8::DeviceProfile (*profile)();
    D3DFORMAT depthFormat;
    UINT depthBytes;
    DWORD depthBits;   // where the depth sits in a pixel
    DWORD stencilBits; // 0 without a stencil
    DWORD quarter;     // depth 0.25 in place
    DWORD colour0, colour1;
    DWORD stored0, stored1; // the two colours as the target stores them
};

const ClearCase kCases[] = {
    {"X8R8G8B8 and D24S8", d3d8::mainProfile, D3DFMT_D24S8, 4, 0xFFFFFF00u, 0xFFu, 0x40000000u,
     0xff102030u, 0xffa0b0c0u, 0xff102030u, 0xffa0b0c0u},
    {"R5G6B5 and D16", d3d8::display16Profile, D3DFMT_D16, 2, 0xFFFFu, 0, 0x4000u, 0xffff0000u,
     0xff0000ffu, 0xF800u, 0x001Fu},
    {"R5G6B5 and D15S1", d3d8::display16Profile, D3DFMT_D15S1, 2, 0xFFFEu, 1u, 0x4000u, 0xffff0000u,
     0xff0000ffu, 0xF800u, 0x001Fu},
};

using D3D8ClearRects = DeviceTest;

TEST_F(D3D8ClearRects, EveryRowOfTheRectanglesChangesAndTheOtherBitsStay)
{
    for (const ClearCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        open(c.profile(), c.depthFormat);
        ASSERT_NE(dev, nullptr);
        IDirect3DSurface8* depthSurface = nullptr;
        ASSERT_EQ(dev->GetDepthStencilSurface(&depthSurface), D3D_OK);
        std::vector<BYTE>& bytes = static_cast<d3d8::Surface*>(depthSurface)->bytes;
        const UINT pitch = static_cast<d3d8::Surface*>(depthSurface)->pitch;
        // Bits no clear may touch are set beforehand.
        std::memset(bytes.data(), 0x5A, bytes.size());
        const DWORD pattern = c.depthBytes == 4 ? 0x5A5A5A5Au : 0x5A5Au;

        const DWORD whole =
            D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (c.stencilBits ? D3DCLEAR_STENCIL : 0);
        ASSERT_EQ(dev->Clear(0, nullptr, whole, c.colour0, 0.25f, 0x2B), D3D_OK);
        const D3DVIEWPORT8 vp{5, 3, 40, 30, 0.0f, 1.0f};
        ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
        const D3DRECT rects[] = {{2, 1, 12, 9}, {30, 20, 60, 47}};
        ASSERT_EQ(dev->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c.colour1, 1.0f, 0),
                  D3D_OK);

        const std::vector<DWORD> pixels = readBackBuffer();
        const DWORD first =
            (pattern & ~(c.depthBits | c.stencilBits)) | c.quarter | (0x2B & c.stencilBits);
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x)
            {
                const bool inside = (x >= 5 && x < 12 && y >= 3 && y < 9) ||
                                    (x >= 30 && x < 45 && y >= 20 && y < 33);
                ASSERT_EQ(pixels[y * kWidth + x], inside ? c.stored1 : c.stored0) << x << "," << y;
                DWORD depth = 0;
                std::memcpy(&depth, bytes.data() + y * pitch + x * c.depthBytes, c.depthBytes);
                ASSERT_EQ(depth, inside ? (first | c.depthBits) : first) << x << "," << y;
            }
        depthSurface->Release();
    }
}
} // namespace
}  // namespace d3d8clear_test
