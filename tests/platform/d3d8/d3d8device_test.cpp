// The adapter and the device: capabilities and modes, Clear, viewports and
// render targets, the state store and Reset, lost devices, Present and its
// capture, strict mode and the call recorder.
#include "d3d8fixture.h"

#include "platform/win32/winuser.h"

#include <png.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace
{

// Drives the Direct3D 8 adapter and device through their public interface and checks return codes,
// the stored draw state, raw surface bytes, presented frames and window pixels. Tests on the
// adapter, recorder and window build and release their own objects. The others take an opened
// device from the fixture and read its state through state(), reopening it when they need another
// profile or depth format. The default profile and the fault plan are shared by the whole process,
// so tests that use them set or reset them first. A Release that returns zero serves as the check
// that nothing still holds a reference.
TEST(D3D8Adapter, MainProfileAnswersWhatTheDriverReads)
{
    // The default profile outlives single tests. One left set by another test in the same process
    // would otherwise answer the questions below.
    d3d8::clearDefaultProfile();
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(Direct3DCreate8(219), nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DCAPS8 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The adapter count is 1, so index 1 is the first bad one. The call is given the same caps
    // structure, and the checks below depend on the refusal leaving it as the first call filled
    // it.
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
    EXPECT_EQ(caps.MaxTextureBlendStages, 3u);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 3u);
    EXPECT_EQ(caps.MaxActiveLights, 8u);
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_MODULATE2X);
    EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR);
    // Masking with both bits and comparing with zero requires each of them to be clear; one set
    // bit is enough to fail.
    EXPECT_EQ(caps.RasterCaps & (D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE), 0u);
    EXPECT_EQ(caps.TextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY |
                                  D3DPTEXTURECAPS_ALPHAPALETTE | D3DPTEXTURECAPS_CUBEMAP),
              0u);
    EXPECT_EQ(caps.MaxPointSize, 0.0f);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 0));
    EXPECT_EQ(d3d8::noShadersProfile().caps.PixelShaderVersion, 0u);

    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    const UINT modes = d3d->GetAdapterModeCount(0);
    ASSERT_GT(modes, 0u);
    D3DDISPLAYMODE mode{};
    // Modes are numbered from zero, so modes - 1 is the last and modes is one past the end. The
    // assertion above keeps the unsigned subtraction from wrapping when the list is empty.
    EXPECT_EQ(d3d->EnumAdapterModes(0, modes - 1, &mode), D3D_OK);
    EXPECT_EQ(d3d->EnumAdapterModes(0, modes, &mode), D3DERR_INVALIDCALL);

    const D3DFORMAT display = D3DFMT_X8R8G8B8;
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, D3DUSAGE_DEPTHSTENCIL,
                                     D3DRTYPE_SURFACE, D3DFMT_D24S8),
              D3D_OK);
    // A failing HRESULT is negative. Comparing with zero accepts any failure code, where the
    // checks for D3DERR_INVALIDCALL pin down the exact one.
    EXPECT_LT(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, D3DUSAGE_DEPTHSTENCIL,
                                     D3DRTYPE_SURFACE, D3DFMT_D24X4S4),
              0);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, display, display, D3DFMT_D24S8),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, 0, D3DRTYPE_TEXTURE, D3DFMT_L8),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
              D3D_OK);
    EXPECT_LT(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, 0, D3DRTYPE_TEXTURE, D3DFMT_P8),
              0);
    EXPECT_LT(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, 0, D3DRTYPE_CUBETEXTURE,
                                     D3DFMT_A8R8G8B8),
              0);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3D_OK);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST(D3D8Adapter, DefaultProfileComesFromTheSetterOrTheEnvironment)
{
    // The profile must be set before Direct3DCreate8, which picks it up for the new object. It is
    // cleared again below so that later tests do not inherit a 16-bit desktop.
    d3d8::setDefaultProfile(d3d8::display16Profile());
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DDISPLAYMODE desktop{};
    d3d->GetAdapterDisplayMode(0, &desktop);
    EXPECT_EQ(desktop.Format, D3DFMT_R5G6B5);
    d3d->Release();
    d3d8::clearDefaultProfile();
    EXPECT_EQ(d3d8::profileByName("palette").name, "palette");
    // An unknown name falls back to the main profile instead of failing, so a misspelt name goes
    // unnoticed unless the caller compares the returned name.
    EXPECT_EQ(d3d8::profileByName("nonsense").name, "main");
}

TEST(D3D8Adapter, CreateDeviceChecksItsParameters)
{
    // Fault counters live outside any device. A creation failure left pending by another test
    // would make the wrong CreateDevice call fail here.
    d3d8::resetFaultPlan();
    IDirect3D8* d3d = d3d8::createDirect3D(d3d8::mainProfile());
    IDirect3DDevice8* dev = nullptr;
    // This set is valid as it stands, which the successful creation further down proves. Each bad
    // case departs from it or from the behaviour flags, so a refusal can be traced to that
    // departure.
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 32;
    p.BackBufferHeight = 32;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;

    struct Case
    {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything. They work
        // only on the parameters passed in.
        void (*change)(D3DPRESENT_PARAMETERS&);
        // Kept apart from the parameters because it is a separate argument of CreateDevice. The
        // last two cases leave the parameters alone and differ in this value only.
        DWORD behaviour;
    };
    const Case bad[] = {
        {"windowed format differs from the desktop",
         [](D3DPRESENT_PARAMETERS& q) { q.BackBufferFormat = D3DFMT_R5G6B5; },
         D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {"unsupported depth format",
         [](D3DPRESENT_PARAMETERS& q) { q.AutoDepthStencilFormat = D3DFMT_D32; },
         D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {"full-screen mode not listed",
         [](D3DPRESENT_PARAMETERS& q)
         {
             // The size stays at 32x32 from the valid set. FLIP is also what the accepted
             // full-screen set below uses, which rules out the swap effect as the cause of the
             // refusal.
             q.Windowed = FALSE;
             q.SwapEffect = D3DSWAPEFFECT_FLIP;
         },
         D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {"windowed size from a missing window",
         [](D3DPRESENT_PARAMETERS& q) { q.BackBufferWidth = 0; },
         D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {"no vertex processing kind", [](D3DPRESENT_PARAMETERS&) {}, 0},
        {"pure device without the capability", [](D3DPRESENT_PARAMETERS&) {},
         D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
    };
    for (const Case& c : bad)
    {
        // CreateDevice takes a writable pointer, and the case edits the structure too. A fresh
        // copy per case keeps one case from leaking into the next.
        D3DPRESENT_PARAMETERS q = p;
        c.change(q);
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, c.behaviour, &q, &dev),
                  D3DERR_INVALIDCALL)
            << c.what;
        // No creation has succeeded yet, so the pointer must still be null. A value here would
        // mean that a refused call handed out a device.
        EXPECT_EQ(dev, nullptr);
    }

    // The full-screen 640x480 mode at the highest listed refresh rate.
    D3DPRESENT_PARAMETERS full = p;
    full.Windowed = FALSE;
    full.BackBufferWidth = 640;
    full.BackBufferHeight = 480;
    full.SwapEffect = D3DSWAPEFFECT_FLIP;
    full.FullScreen_RefreshRateInHz = 75;
    full.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &full, &dev),
              D3D_OK);
    dev->Release();

    // The count is used up by one failure. The next creation fails with parameters known to be
    // good, and the identical call after it succeeds.
    d3d8::faultPlan().failCreateDevice = 1;
    EXPECT_LT(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &dev),
              0);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &dev),
              D3D_OK);
    dev->Release();
    d3d->Release();

    // Hardware vertex processing needs the capability.
    d3d = d3d8::createDirect3D(d3d8::noHardwareTnLProfile());
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &dev),
              D3DERR_INVALIDCALL);
    // The same parameters pass with software vertex processing, so the refusal above came from the
    // behaviour flag alone.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &dev),
              D3D_OK);
    dev->Release();
    d3d->Release();
}

// ---------------------------------------------------------------------------
// Clear, viewport, render targets

using D3D8Clears = DeviceTest;

TEST_F(D3D8Clears, ClearStaysInsideTheViewportAndItsRectangles)
{
    // Three different colours let every pixel tell which clear wrote it last.
    const DWORD background = 0xff102030, inside = 0xff405060, rect = 0xffa0b0c0;
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), D3D_OK);
    // The viewport starts at 8,4 and is 20 by 10, so it covers columns 8 to 27 and rows 4 to 13.
    const D3DVIEWPORT8 vp{8, 4, 20, 10, 0.0f, 1.0f};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, inside, 1.0f, 0), D3D_OK);
    // A rectangle partly outside the viewport is cut to it; one wholly
    // outside clears nothing.
    const D3DRECT rects[] = {{20, 0, 40, 6}, {0, 30, 5, 40}};
    // Right and bottom are exclusive. The first rectangle spans columns 20 to 39 and rows 0 to 5,
    // and the viewport cuts it to columns 20 to 27 and rows 4 and 5. The second starts at row 30,
    // below the viewport.
    ASSERT_EQ(dev->Clear(2, rects, D3DCLEAR_TARGET, rect, 1.0f, 0), D3D_OK);
    const std::vector<DWORD> pixels = readBackBuffer();
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
        {
            DWORD expected = background;
            // For example, 20,5 shows the rectangle's colour, 20,6 the viewport's, and 28,5 the
            // background, as column 28 is just past the viewport's right edge.
            if (x >= 8 && x < 28 && y >= 4 && y < 14) expected = (x >= 20 && y < 6) ? rect : inside;
            ASSERT_EQ(pixels[y * kWidth + x], expected) << x << "," << y;
        }
}

TEST_F(D3D8Clears, DepthAndStencilClearsKeepTheOtherBits)
{
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
    // The two partial clears that follow overlap by one pixel, so the first four pixels of row 0
    // cover every combination: depth only, both, stencil only, neither.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 0x3c), D3D_OK);
    const D3DRECT r{0, 0, 2, 1};
    // The stencil argument is 0 but its flag is absent, so the old 0x3c must survive in pixels 0
    // and 1.
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    const D3DRECT s{1, 0, 3, 1};
    // Here the depth argument of 0.0 has to be ignored. Pixel 1 keeps the 1.0 just written and
    // pixel 2 keeps 0.5.
    ASSERT_EQ(dev->Clear(1, &s, D3DCLEAR_STENCIL, 0, 0.0f, 0x81), D3D_OK);
    // Read the depth surface's bytes directly: it cannot be locked (and the
    // clears the device keeps are done first, as a lock would).
    static_cast<d3d8::Device*>(dev)->finishDrawing();
    // A reference to the surface's own storage, not a copy. It must not be used after the Release
    // at the end, and it shows the clears only because finishDrawing ran first.
    const std::vector<BYTE>& bytes = static_cast<d3d8::Surface*>(depth)->bytes;
    // Every pixel read is in row 0, so four bytes per pixel gives the offset without needing the
    // pitch.
    auto at = [&](UINT x) { return d3d8::loadPixel(bytes.data() + x * 4, 4); };
    // Depth sits in the upper 24 bits and stencil in the lower 8. 0.5 * 16777215 is 8388607.5,
    // which rounds to 0x800000 and shifts to 0x80000000, so pixel 2 reads 0x80000081.
    const DWORD half = DWORD(std::floor(0.5 * 16777215.0 + 0.5)) << 8;
    EXPECT_EQ(at(0), 0xffffff00u | 0x3c);
    EXPECT_EQ(at(1), 0xffffff00u | 0x81);
    EXPECT_EQ(at(2), half | 0x81);
    EXPECT_EQ(at(3), half | 0x3c);
    depth->Release();
}

TEST_F(D3D8Clears, StencilNeedsAFormatWithStencilAndDepthNeedsASurface)
{
    // D16 has no stencil bits. Asking for a stencil clear refuses the whole call, although the
    // target and depth parts are valid, as the next call shows.
    open(d3d8::mainProfile(), D3DFMT_D16);
    EXPECT_EQ(
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&bb), D3D_OK);
    // Passing null as the depth surface detaches the current one. The later depth clear is refused
    // for that reason.
    ASSERT_EQ(dev->SetRenderTarget(bb, nullptr), D3D_OK);
    bb->Release();
    // An invalid non-null pointer, used only to prove that the failing call writes null into the
    // output. It is never dereferenced.
    IDirect3DSurface8* none = reinterpret_cast<IDirect3DSurface8*>(1);
    EXPECT_EQ(dev->GetDepthStencilSurface(&none), D3DERR_NOTFOUND);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // A count of one with no rectangle array is a contradiction and is refused. So is a call with
    // no clear flags, next.
    EXPECT_EQ(dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(D3D8Clears, SetRenderTargetResetsTheViewportAndChecksItsSurfaces)
{
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(
        dev->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt),
        D3D_OK);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface8* small = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &small),
              D3D_OK);
    // The depth surface is 16x16 and the target 32x16. The heights match, so the width alone makes
    // it too small.
    EXPECT_EQ(dev->SetRenderTarget(level, small), D3DERR_INVALIDCALL);
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK); // 64x48: larger is fine
    ASSERT_EQ(dev->SetRenderTarget(level, depth), D3D_OK);
    // Setting the target replaced the viewport with one that covers all of the new surface, 32 by
    // 16.
    EXPECT_EQ(state().viewport.Width, 32u);
    EXPECT_EQ(state().viewport.Height, 16u);
    // One column wider than the target. The next viewport ends exactly on its edges, 16 + 16 = 32
    // and 8 + 8 = 16, and is accepted, so the limit is inclusive.
    const D3DVIEWPORT8 tooBig{0, 0, 33, 16, 0.0f, 1.0f};
    EXPECT_EQ(dev->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    const D3DVIEWPORT8 sub{16, 8, 16, 8, 0.0f, 1.0f};
    EXPECT_EQ(dev->SetViewport(&sub), D3D_OK);

    // Cleared through the viewport into the texture's level.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80ff0000, 1.0f, 0), D3D_OK);
    const std::vector<DWORD> pixels = readSurface(level);
    // Pixel 0 lies outside the viewport, so the clear must leave it alone. The zero also relies on
    // a new render target texture starting out zeroed.
    EXPECT_EQ(pixels[0], 0u);
    // Index 8 * 32 + 16 is the pixel at 16,8, the top left corner of the viewport. The alpha of
    // 0x80 must be stored too, as this format keeps it.
    EXPECT_EQ(pixels[8 * 32 + 16], 0x80ff0000u);

    // A depth surface is not a render target, nor is a plain texture level.
    EXPECT_EQ(dev->SetRenderTarget(depth, nullptr), D3DERR_INVALIDCALL);
    IDirect3DTexture8* plain = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain), D3D_OK);
    IDirect3DSurface8* plainLevel = nullptr;
    plain->GetSurfaceLevel(0, &plainLevel);
    EXPECT_EQ(dev->SetRenderTarget(plainLevel, nullptr), D3DERR_INVALIDCALL);
    plainLevel->Release();
    plain->Release();
    small->Release();
    depth->Release();
    level->Release();
    rt->Release();
}

// ---------------------------------------------------------------------------
// State store and Reset

using D3D8States = DeviceTest;

TEST_F(D3D8States, DefaultsAreTheInterfaceDefaults)
{
    const d3d8::DrawState& s = state();
    EXPECT_EQ(s.renderState[D3DRS_ZENABLE], DWORD(D3DZB_TRUE));
    EXPECT_EQ(s.renderState[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
    EXPECT_EQ(s.renderState[D3DRS_SRCBLEND], DWORD(D3DBLEND_ONE));
    EXPECT_EQ(s.renderState[D3DRS_DESTBLEND], DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(s.renderState[D3DRS_ZFUNC], DWORD(D3DCMP_LESSEQUAL));
    EXPECT_EQ(s.renderState[D3DRS_ALPHAFUNC], DWORD(D3DCMP_ALWAYS));
    EXPECT_EQ(s.renderState[D3DRS_LIGHTING], DWORD(TRUE));
    EXPECT_EQ(s.renderState[D3DRS_STENCILMASK], 0xffffffffu);
    EXPECT_EQ(s.renderState[D3DRS_STENCILWRITEMASK], 0xffffffffu);
    EXPECT_EQ(s.renderState[D3DRS_TEXTUREFACTOR], 0xffffffffu);
    // Render states are stored as DWORDs. Float states hold the bits of the float, not a converted
    // integer, so 1.0f is stored as 0x3f800000.
    EXPECT_EQ(s.renderState[D3DRS_FOGEND], std::bit_cast<DWORD>(1.0f));
    for (DWORD stage = 0; stage < d3d8::kStageCount; ++stage)
    {
        const auto& t = s.stageState[stage];
        // Each stage starts with the coordinate set of its own number. Stage 0 alone starts
        // active; the others have their colour and alpha operations disabled.
        EXPECT_EQ(t[D3DTSS_TEXCOORDINDEX], stage);
        EXPECT_EQ(t[D3DTSS_COLOROP], DWORD(stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE));
        EXPECT_EQ(t[D3DTSS_ALPHAOP], DWORD(stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE));
        EXPECT_EQ(t[D3DTSS_COLORARG1], D3DTA_TEXTURE);
        EXPECT_EQ(t[D3DTSS_COLORARG2], D3DTA_CURRENT);
        EXPECT_EQ(t[D3DTSS_COLORARG0], D3DTA_CURRENT);
        EXPECT_EQ(t[D3DTSS_TEXTURETRANSFORMFLAGS], DWORD(D3DTTFF_DISABLE));
        EXPECT_EQ(t[D3DTSS_ADDRESSU], DWORD(D3DTADDRESS_WRAP));
        EXPECT_EQ(t[D3DTSS_MAGFILTER], DWORD(D3DTEXF_POINT));
        EXPECT_EQ(t[D3DTSS_MIPFILTER], DWORD(D3DTEXF_NONE));
    }
    // One diagonal and one off-diagonal element stand in for the whole identity matrix.
    EXPECT_EQ(s.transform[D3DTS_WORLD]._11, 1.0f);
    EXPECT_EQ(s.transform[D3DTS_WORLD]._12, 0.0f);
    EXPECT_EQ(s.viewport.Width, kWidth);
    EXPECT_EQ(s.viewport.MaxZ, 1.0f);
}

TEST_F(D3D8States, StateCallsStoreValuesAndRefuseBadIndices)
{
    EXPECT_EQ(dev->SetRenderState(D3DRS_ALPHAREF, 0x80), D3D_OK);
    EXPECT_EQ(state().renderState[D3DRS_ALPHAREF], 0x80u);
    // This number is beyond the state table. It must be refused before it is used as an index,
    // since the store is addressed directly by state number.
    EXPECT_EQ(dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(180), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTextureStageState(1, static_cast<D3DTEXTURESTAGESTATETYPE>(40), 1),
              D3DERR_INVALIDCALL);
    D3DMATRIX m{};
    m._43 = 5.0f;
    EXPECT_EQ(dev->SetTransform(D3DTS_TEXTURE2, &m), D3D_OK);
    EXPECT_EQ(state().transform[D3DTS_TEXTURE2]._43, 5.0f);
    // The value 5 falls in the gap between the view and projection transforms and the texture
    // transforms, which start at 16.
    EXPECT_EQ(dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(5), &m), D3DERR_INVALIDCALL);
    // The same call takes either a vertex format code or a shader handle, and an odd value marks a
    // handle. 0x152 is even and is stored as the format; 0x153 is refused because no such shader
    // was created.
    EXPECT_EQ(dev->SetVertexShader(0x152), D3D_OK);
    EXPECT_EQ(state().fvf, 0x152u);
    EXPECT_EQ(dev->SetVertexShader(0x153), D3DERR_INVALIDCALL); // a shader handle
    // Enabling a light never set enables the default light.
    EXPECT_EQ(dev->LightEnable(3, TRUE), D3D_OK);
    // The light list grows just far enough to hold the index used: enabling light 3 gives four
    // entries.
    ASSERT_EQ(state().lights.size(), 4u);
    EXPECT_TRUE(state().lights[3].enabled);
    EXPECT_EQ(state().lights[3].light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(state().lights[3].light.Direction.z, 1.0f);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Range = 10.0f;
    EXPECT_EQ(dev->SetLight(1, &light), D3D_OK);
    EXPECT_EQ(state().lights[1].light.Range, 10.0f);
    // The light types run from 1 to 3, so 4 is the first value past the end.
    light.Type = static_cast<D3DLIGHTTYPE>(4);
    EXPECT_EQ(dev->SetLight(1, &light), D3DERR_INVALIDCALL);
    PALETTEENTRY palette[256]{};
    // Only the last entry is filled, so finding it in the store shows that the copy reached the
    // end of the 256 entries.
    palette[255] = {1, 2, 3, 4};
    EXPECT_EQ(dev->SetPaletteEntries(2, palette), D3D_OK);
    EXPECT_EQ(dev->SetCurrentTexturePalette(2), D3D_OK);
    EXPECT_EQ(state().palettes[2][255].peFlags, 4);
}

TEST_F(D3D8States, PixelShadersOnlyWhereTheProfileHasThem)
{
    const DWORD program[] = {D3DPS_VERSION(1, 0), 0x42, 0x80000000, D3DPS_END()};
    DWORD handle = 0;
    // Each open replaces the fixture's device, so the first refusal and the success that follows
    // come from different devices with different profiles.
    open(d3d8::noShadersProfile());
    EXPECT_EQ(dev->CreatePixelShader(program, &handle), D3DERR_INVALIDCALL);
    open(d3d8::mainProfile());
    ASSERT_EQ(dev->CreatePixelShader(program, &handle), D3D_OK);
    EXPECT_NE(handle, 0u);
    ASSERT_EQ(dev->SetPixelShader(handle), D3D_OK);
    // Handles count from one, which leaves zero free to mean that no shader is set. The stored
    // program therefore sits at handle - 1, and all four tokens must have been kept.
    ASSERT_EQ(state().pixelShaders[handle - 1].size(), 4u);
    const float c0[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    EXPECT_EQ(dev->SetPixelShaderConstant(0, c0, 1), D3D_OK);
    EXPECT_EQ(state().pixelShaderConstant[0][3], 0.25f);
    // Two constants from register 7 would reach register 8, past the last. The array holds only
    // one constant, so the range must be refused before any data is read.
    EXPECT_EQ(dev->SetPixelShaderConstant(7, c0, 2), D3DERR_INVALIDCALL);
    const DWORD newer[] = {D3DPS_VERSION(1, 4), D3DPS_END()};
    DWORD other = 0;
    EXPECT_EQ(dev->CreatePixelShader(newer, &other), D3DERR_INVALIDCALL);
    // Deleting the shader that is currently set also unsets it, so the state falls back to zero.
    // The old handle is then refused both for setting and for a second delete.
    EXPECT_EQ(dev->DeletePixelShader(handle), D3D_OK);
    EXPECT_EQ(state().pixelShader, 0u);
    EXPECT_EQ(dev->SetPixelShader(handle), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DeletePixelShader(handle), D3DERR_INVALIDCALL);
}

TEST_F(D3D8States, ValidateDeviceAnswersOnePassForWhatTheStagesSupport)
{
    DWORD passes = 0;
    // Stage 1 adding the texture to the current colour.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    // Stage 0 still has its default modulate operation, so two stages are active here, within the
    // three that the profile offers.
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    dev->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // Stages 0 to 3 are now all active, which makes four against a limit of three. The dot product
    // that failed before has been replaced, so only the count can be at fault.
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_TOOMANYOPERATIONS);
    EXPECT_EQ(dev->ValidateDevice(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3D8States, ResetRestoresEveryDefaultAndKeepsManagedContents)
{
    IDirect3DTexture8* managed = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // The same element is read back after the Reset, through a new lock. The pointer from this
    // lock must not be kept past UnlockRect.
    static_cast<DWORD*>(lr.pBits)[5] = 0x12345678;
    managed->UnlockRect(0);
    dev->SetTexture(0, managed);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    // An all-zero view matrix has a zero in _11, so the 1 found there after the Reset can only
    // come from the restored identity.
    D3DMATRIX m{};
    dev->SetTransform(D3DTS_VIEW, &m);
    const D3DVIEWPORT8 vp{1, 1, 2, 2, 0.0f, 0.5f};
    dev->SetViewport(&vp);
    dev->LightEnable(0, TRUE);

    // The fixture's parameters are copied so that the smaller size stays local to this test.
    D3DPRESENT_PARAMETERS p = params;
    p.BackBufferWidth = 40;
    p.BackBufferHeight = 30;
    // The managed texture is alive and bound to stage 0 at this point. Neither stops the Reset,
    // unlike resources in the default pool.
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    const d3d8::DrawState& s = state();
    EXPECT_EQ(s.renderState[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
    EXPECT_EQ(s.renderState[D3DRS_ZENABLE], DWORD(D3DZB_TRUE));
    EXPECT_EQ(s.stageState[2][D3DTSS_TEXCOORDINDEX], 2u);
    EXPECT_EQ(s.stageState[0][D3DTSS_COLOROP], DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(s.transform[D3DTS_VIEW]._11, 1.0f);
    EXPECT_TRUE(s.lights.empty());
    EXPECT_EQ(s.texture[0], nullptr);
    EXPECT_EQ(s.viewport.X, 0u);
    EXPECT_EQ(s.viewport.Width, 40u);
    EXPECT_EQ(s.viewport.Height, 30u);
    EXPECT_EQ(s.viewport.MaxZ, 1.0f);
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&bb), D3D_OK);
    D3DSURFACE_DESC desc{};
    bb->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 40u);
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    bb->Release();

    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<DWORD*>(lr.pBits)[5], 0x12345678u);
    managed->UnlockRect(0);
    // Zero is possible only because the Reset unbound the texture from stage 0 and so gave up the
    // device's reference.
    EXPECT_EQ(managed->Release(), 0u);
}

TEST_F(D3D8States, ResetIsRefusedWhileDefaultPoolResourcesLive)
{
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(
        dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt),
        D3D_OK);
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth),
              D3D_OK);
    EXPECT_EQ(dev->Reset(&params), D3DERR_INVALIDCALL);
    rt->Release();
    // One of the two default-pool resources is gone, but the depth surface still blocks the Reset.
    // All of them have to be released first.
    EXPECT_EQ(dev->Reset(&params), D3DERR_INVALIDCALL);
    depth->Release();
    // Holding the back buffer across a Reset is refused as well.
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&bb), D3D_OK);
    EXPECT_EQ(dev->Reset(&params), D3DERR_INVALIDCALL);
    bb->Release();
    EXPECT_EQ(dev->Reset(&params), D3D_OK);
    // Nothing is held any more, so this refusal comes from the fault plan alone. It covers one
    // Reset, and the retry goes through.
    d3d8::faultPlan().failResets = 1;
    EXPECT_EQ(dev->Reset(&params), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Reset(&params), D3D_OK);
}

TEST_F(D3D8States, InjectedLostDeviceGoesLostThenNotResetThenUsable)
{
    d3d8::injectDeviceLost(dev, 2);
    // The loss was injected with two polls, and this is the first. Present and Reset in between
    // also report the loss but use up no poll, so the second poll still says lost and the third
    // says not reset.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Reset(&params), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Even once the device could be reset, Present keeps reporting it as lost. Only a successful
    // Reset ends that state.
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    ASSERT_EQ(dev->Reset(&params), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The fault plan loses the device at a chosen Present.
    d3d8::faultPlan().loseAtPresent = 1;
    // With no lost polls the first TestCooperativeLevel after the loss already answers that a
    // Reset is needed.
    d3d8::faultPlan().lostPolls = 0;
    // A value of 1 lets one more Present through and loses the device at the one after it. The
    // successful Present further up does not count towards it.
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(dev->Reset(&params), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// ---------------------------------------------------------------------------
// Present and capture

using D3D8Presents = DeviceTest;

// Fills the back buffer with a pattern through an image surface, and returns
// the opaque colour each pixel must show, computed from the format.
std::vector<std::uint32_t> fillPattern(IDirect3DDevice8* dev, D3DFORMAT format, UINT w, UINT h)
{
    IDirect3DSurface8* image = nullptr;
    // The checks in this helper are the EXPECT kind because it returns a value; gtest's ASSERT
    // macros can only be used in functions that return void.
    EXPECT_EQ(dev->CreateImageSurface(w, h, format, &image), D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(image->LockRect(&lr, nullptr, 0), D3D_OK);
    const UINT bpp = d3d8::formatInfo(format).bytesPerPixel;
    std::vector<std::uint32_t> expected;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
        {
            // With a 64x48 buffer, x * 4 reaches 252 and y * 5 reaches 235, both within a byte. x
            // * y goes beyond that and wraps, which only varies the pattern. The 0x7f alpha must
            // not show up in the result.
            const d3d8::Rgba8 c{BYTE(x * 4), BYTE(y * 5), BYTE(x * y), 0x7f};
            const DWORD packed = d3d8::packColour(format, c);
            d3d8::storePixel(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp, bpp, packed);
            // Packing may drop low bits, as with R5G6B5, so the expected colour is taken from the
            // packed value and not from the original one.
            const d3d8::Rgba8 seen = d3d8::unpackColour(format, packed);
            expected.push_back(0xff000000u | DWORD(seen.r) << 16 | DWORD(seen.g) << 8 | seen.b);
        }
    image->UnlockRect();
    IDirect3DSurface8* bb = nullptr;
    EXPECT_EQ(dev->GetRenderTarget(&bb), D3D_OK);
    // CopyRects does not convert between formats, so the format passed in must be that of the back
    // buffer. A null list with count zero copies the whole surface, and the image has to be
    // unlocked by then.
    EXPECT_EQ(dev->CopyRects(image, nullptr, 0, bb, nullptr), D3D_OK);
    bb->Release();
    image->Release();
    return expected;
}

TEST_F(D3D8Presents, PresentDeliversTheExactBackBuffer)
{
    // Before the first Present there is no frame, and callers have to allow for null.
    EXPECT_EQ(d3d8::lastFrame(dev), nullptr);
    const auto expected = fillPattern(dev, D3DFMT_X8R8G8B8, kWidth, kHeight);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const d3d8::Frame* frame = d3d8::lastFrame(dev);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, kWidth);
    EXPECT_EQ(frame->height, kHeight);
    EXPECT_EQ(frame->pixels, expected);
    EXPECT_EQ(d3d8::presentedFrames(dev), 1u);
}

TEST_F(D3D8Presents, SixteenBitBackBufferIsPresentedThroughItsFormat)
{
    open(d3d8::display16Profile(), D3DFMT_D16);
    const auto expected = fillPattern(dev, D3DFMT_R5G6B5, kWidth, kHeight);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Stops the test here if no frame was delivered, since the next line dereferences the pointer.
    ASSERT_NE(d3d8::lastFrame(dev), nullptr);
    EXPECT_EQ(d3d8::lastFrame(dev)->pixels, expected);
}

TEST_F(D3D8Presents, CapturedFramesAreThePresentedPixels)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("d3d8-capture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    d3d8::setFrameCapture(dev, dir.string());
    const auto expected = fillPattern(dev, D3DFMT_X8R8G8B8, kWidth, kHeight);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Nothing is drawn between the two presents, so the second file must show the same pattern.
    // This relies on the back buffer keeping its contents across a Present.
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    d3d8::setFrameCapture(dev, "");

    // Files are numbered from zero in five digits, so this is the second frame. The first is only
    // checked for existence.
    const std::filesystem::path file = dir / "frame-00001.png";
    ASSERT_TRUE(std::filesystem::exists(dir / "frame-00000.png"));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
    // The format has to be chosen before PNG_IMAGE_SIZE is evaluated, because the buffer size
    // depends on it. Three bytes per pixel leave out alpha, which is put back as 0xff for the
    // comparison.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    // The loop below indexes the decoded bytes by the expected pixel count, so a wrong size has to
    // stop the test before it starts.
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const std::uint32_t p = 0xff000000u | std::uint32_t(rgb[i * 3]) << 16 |
                                std::uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
        ASSERT_EQ(p, expected[i]) << "pixel " << i;
    }
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Scenes, strict mode, drawing hand-over, the call recorder

using D3D8Diagnostics = DeviceTest;

TEST_F(D3D8Diagnostics, ScenesNestOnceAndStrictModeRefusesMisuse)
{
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    // Scenes do not nest. The refused second call leaves the first scene open, so the one EndScene
    // that follows still succeeds.
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->EndScene(), D3D_OK);

    d3d8::setStrict(dev, true);
    const float vertices[3 * 7] = {};
    // The array holds three vertices of seven floats, 28 bytes each, which is enough for the one
    // triangle asked for. No scene is open at this point.
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 28), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(1), 0), D3DERR_INVALIDCALL);
    // Each refusal under strict mode adds one entry. The two refused scene calls made before
    // strict mode was switched on are not in the list.
    EXPECT_EQ(d3d8::diagnostics(dev).size(), 2u);
    d3d8::clearDiagnostics(dev);
    d3d8::setStrict(dev, false);
    // The same call that strict mode refused is now accepted and leaves no diagnostic.
    EXPECT_EQ(dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(1), 0), D3D_OK);
    EXPECT_TRUE(d3d8::diagnostics(dev).empty());
}

TEST_F(D3D8Diagnostics, DrawsCheckTheirRangesBeforeRasterising)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    // 84 bytes hold exactly three vertices with a stride of 28, so one triangle from vertex 0 is
    // all that fits.
    ASSERT_EQ(dev->CreateVertexBuffer(28 * 3, 0, 0x144, D3DPOOL_MANAGED, &vb), D3D_OK);
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no stream
    dev->SetStreamSource(0, vb, 28);
    // Starting at vertex 1 needs vertices 1 to 3, which is 112 bytes against the 84 in the buffer.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(7), 0, 1), D3DERR_INVALIDCALL);
    // Refused because no index buffer has been set yet.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    dev->SetIndices(ib, 0);
    // Six bytes hold three 16-bit indices. Starting at index 1 would read a fourth.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 1, 1), D3DERR_INVALIDCALL);
    // Drawing from user memory unsets stream 0 and the indices.
    const WORD indices[3] = {0, 1, 2};
    const float vertices[3 * 7] = {};
    // Only the side effect on the bindings matters here, so the return value is not looked at.
    dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, vertices, 28);
    EXPECT_EQ(state().stream, nullptr);
    EXPECT_EQ(state().indices, nullptr);
    dev->EndScene();
    // Both counts reach zero because the draw from user memory made the device let go of the two
    // buffers.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
}

TEST(D3D8Recorder, RecordingProfileWrapsTheDeviceAndCountsCalls)
{
    d3d8::resetFaultPlan();
    d3d8::DeviceProfile profile = d3d8::mainProfile();
    // With this flag CreateDevice hands out a wrapper that logs each call and passes it on. It
    // must be set before the profile is given to createDirect3D.
    profile.recordCalls = true;
    IDirect3D8* d3d = d3d8::createDirect3D(profile);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 8;
    p.BackBufferHeight = 8;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = TRUE;
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &dev),
              D3D_OK);
    d3d8::CallRecorder* recorder = d3d8::recorderOf(dev);
    ASSERT_NE(recorder, nullptr);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTexture(0, nullptr);
    EXPECT_EQ(recorder->count("SetRenderState"), 2);
    EXPECT_EQ(recorder->count("SetTexture"), 1);
    // Nothing done while the device was being created is counted: the total is just the three
    // calls above.
    EXPECT_EQ(recorder->total(), 3);
    ASSERT_EQ(recorder->log().size(), 3u);
    // The log keeps call order and writes the arguments as plain numbers. Entry 1 is the second
    // call, with D3DRS_CULLMODE as 22 and D3DCULL_NONE as 1.
    EXPECT_EQ(recorder->log()[1], "SetRenderState(22, 1)");
    // The calls reached the device.
    EXPECT_EQ(d3d8::drawState(dev)->renderState[D3DRS_CULLMODE], DWORD(D3DCULL_NONE));
    EXPECT_EQ(d3d8::drawState(dev)->renderState[D3DRS_ZENABLE], DWORD(FALSE));
    recorder->clear();
    EXPECT_EQ(recorder->total(), 0);
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
}

} // namespace

namespace
{

LRESULT plainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(D3D8Window, BackBufferTakesTheClientAreaAndIsShownScaledToIt)
{
    d3d8::resetFaultPlan();
    setenv("SDL_VIDEODRIVER", "dummy", 0); // headless unless the caller chose a driver
    WNDCLASSA cls{};
    cls.lpfnWndProc = plainWindowProc;
    cls.lpszClassName = "PomelDeviceWindow";
    ASSERT_NE(RegisterClassA(&cls), 0);
    // A popup window has no border or caption, so its client area is the full 24 by 18 asked for.
    HWND window = CreateWindowExA(0, "PomelDeviceWindow", "device", WS_POPUP | WS_VISIBLE, 0, 0, 24,
                                  18, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    IDirect3D8* d3d = d3d8::createDirect3D(d3d8::mainProfile());
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = TRUE; // no size: the client area's
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev),
        D3D_OK);
    EXPECT_EQ(d3d8::drawState(dev)->viewport.Width, 24u);
    EXPECT_EQ(d3d8::drawState(dev)->viewport.Height, 18u);

    // After the window grows, a Reset with the same parameters follows it,
    // and the frame fills the window.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 48, 36, SWP_NOMOVE | SWP_NOZORDER));
    // The size in p must still be zero here for the Reset to look at the window again. Had
    // CreateDevice written 24 by 18 back into p, the viewport would not grow to 48.
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    EXPECT_EQ(d3d8::drawState(dev)->viewport.Width, 48u);
    const D3DRECT left{0, 0, 24, 36};
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff00ff00, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->Clear(1, &left, D3DCLEAR_TARGET, 0xff0000ff, 1.0f, 0), D3D_OK);
    // A smaller explicit back buffer is scaled up to the client area.
    p.BackBufferWidth = 12;
    p.BackBufferHeight = 9;
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    // Three of the nine rows. The back buffer is enlarged four times in both directions, 48 / 12
    // and 36 / 9, so they become the top 12 rows of the window.
    const D3DRECT top{0, 0, 12, 3};
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff102030, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->Clear(1, &top, D3DCLEAR_TARGET, 0xffa0a0a0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<std::uint32_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(win32::readWindowPixels(window, shown, width, height));
    ASSERT_EQ(width, 48);
    ASSERT_EQ(height, 36);
    // The factor is a whole number, so the boundary falls exactly between rows 11 and 12 and the
    // test can demand exact colours with no blended row.
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(shown[y * 48 + x], y < 12 ? 0xffa0a0a0u : 0xff102030u) << x << "," << y;

    // The device presents into the window, so it goes first. The window class comes last because
    // it cannot be unregistered while a window of that class exists.
    dev->Release();
    d3d->Release();
    win32::shutdownWindows();
    UnregisterClassA("PomelDeviceWindow", nullptr);
}

} // namespace
