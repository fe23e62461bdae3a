/*
 * Drives the Direct3D 8 driver through the engine's calls on simulated devices and checks what it
 * leaves in the shared RwD3D8Device record. A test may first choose a device profile; it then
 * opens the engine, looks up and selects a video mode, and starts. The profile comes before
 * opening, since the mode list and the presentation parameters are derived from it. Further tests
 * stop and restart, inject creation failures through d3d8::faultPlan, or send requests straight to
 * RwD3D8System. The last one clears and presents frames through the device the driver hands out.
 */
#include "driverfixture.h"

#include "engine/core/rwmatrix.h"
#include "platform/cpu/cpu.h"
#include "platform/d3d8/d3d8device.h"

namespace
{
// One row of the mode list: size in pixels, depth in bits, refresh in Hz. Flags of 0 mean a
// windowed mode.
struct ExpectedMode
{
    RwInt32 width, height, depth;
    RwUInt32 flags;
    RwInt32 refresh, format;
};

void expectMode(RwInt32 index, const ExpectedMode& e)
{
    RwVideoModeInfo info = {};
    // A fatal failure leaves only this helper, not the calling test. It keeps the zeroed record
    // from being compared, and the index in the message tells which of several calls failed.
    ASSERT_NE(RwEngineQueryVideoMode(&info, index), nullptr) << "mode " << index;
    EXPECT_EQ(info.width, e.width) << "mode " << index;
    EXPECT_EQ(info.height, e.height) << "mode " << index;
    EXPECT_EQ(info.depth, e.depth) << "mode " << index;
    EXPECT_EQ(info.flags, e.flags) << "mode " << index;
    EXPECT_EQ(info.refRate, e.refresh) << "mode " << index;
    EXPECT_EQ(info.format, e.format) << "mode " << index;
}

d3d8::DeviceProfile desktop1024Profile()
{
    d3d8::DeviceProfile p = d3d8::mainProfile();
    // The desktop size is also one of the full-screen modes, and 640x480 comes in three rates, so
    // the list has both a repeat of the desktop and a merge to check.
    p.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    p.modes = {{640, 480, 60, D3DFMT_X8R8G8B8},
               {640, 480, 75, D3DFMT_X8R8G8B8},
               {640, 480, 85, D3DFMT_X8R8G8B8},
               {1024, 768, 60, D3DFMT_X8R8G8B8}};
    return p;
}
} // namespace

using VideoModes = DriverTest;

TEST_F(VideoModes, MainProfileListsTheDesktopFirstAndMergesRefreshRates)
{
    open();
    ASSERT_EQ(RwEngineCountVideoModes(), 6);
    // Entry 0 is the windowed mode and takes size, format and rate from the desktop. It stays
    // separate from the full-screen mode of the same size.
    expectMode(0, {640, 480, 32, 0, 60, rwRASTERFORMAT888});
    // 60 and 75 Hz of 640x480 merge into one entry with the highest rate.
    expectMode(1, {640, 480, 32, rwVIDEOMODEEXCLUSIVE, 75, rwRASTERFORMAT888});
    expectMode(2, {800, 600, 32, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT888});
    expectMode(3, {1024, 768, 32, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT888});
    // Modes merge only within one format: 640x480 in 16 bits keeps its own entry, at 60 Hz, beside
    // the 32-bit one at 75.
    expectMode(4, {640, 480, 16, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT565});
    expectMode(5, {800, 600, 16, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT565});
}

TEST_F(VideoModes, DesktopSizeIsListedAgainAsAFullScreenMode)
{
    useProfile(desktop1024Profile());
    open();
    // One windowed entry, one for 640x480 at the highest of 60, 75 and 85 Hz, and one for 1024x768
    // make three.
    ASSERT_EQ(RwEngineCountVideoModes(), 3);
    expectMode(0, {1024, 768, 32, 0, 60, rwRASTERFORMAT888});
    expectMode(1, {640, 480, 32, rwVIDEOMODEEXCLUSIVE, 85, rwRASTERFORMAT888});
    expectMode(2, {1024, 768, 32, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT888});
}

TEST_F(VideoModes, SixteenBitDesktopHasASixteenBitWindowedEntry)
{
    useProfile(d3d8::display16Profile());
    open();
    ASSERT_EQ(RwEngineCountVideoModes(), 3);
    expectMode(0, {640, 480, 16, 0, 60, rwRASTERFORMAT565});
    expectMode(1, {640, 480, 16, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT565});
    // No 32-bit full-screen mode: the game falls back to mode 0.
    EXPECT_EQ(findMode(640, 480, 32, rwVIDEOMODEEXCLUSIVE), -1);
}

TEST_F(VideoModes, WithoutWindowedRenderingEntryZeroIsTheFirstFullScreenMode)
{
    useProfile(d3d8::noWindowedProfile());
    open();
    // Entry 0 takes no part in the merge, so the second 640x480 rate is
    // listed on its own.
    ASSERT_EQ(RwEngineCountVideoModes(), 6);
    expectMode(0, {640, 480, 32, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT888});
    expectMode(1, {640, 480, 32, rwVIDEOMODEEXCLUSIVE, 75, rwRASTERFORMAT888});
}

TEST_F(VideoModes, IndexesOutsideTheListAndSelectionWhileStartedAreRefused)
{
    open();
    const RwInt32 count = RwEngineCountVideoModes();
    RwVideoModeInfo info = {};
    // The count is one past the last index and -1 is one before the first, so both ends of the
    // range are tried.
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMGETMODEINFO, &info, nullptr, count), 0);
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMGETMODEINFO, &info, nullptr, -1), 0);
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMUSEMODE, nullptr, nullptr, count), 0);
    ASSERT_TRUE(RwEngineSelectVideoMode(2));
    EXPECT_EQ(RwEngineGetVideoModeIndex(), 2);
    // Selecting already fills currentMode, before any device exists: entry 2 is 800x600.
    EXPECT_EQ(RwD3D8Device.currentMode.width, 800u);

    ASSERT_TRUE(RwEngineStart());
    // Index 1 is in the list, so the refusal comes from the started state alone. The earlier
    // selection must survive it.
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMUSEMODE, nullptr, nullptr, 1), 0);
    EXPECT_EQ(RwEngineGetVideoModeIndex(), 2);
    EXPECT_EQ(RwD3D8Device.currentMode.flags, rwVIDEOMODEEXCLUSIVE);
    EXPECT_EQ(RwD3D8Device.currentMode.format, D3DFMT_X8R8G8B8);
}

TEST_F(VideoModes, StopFreesTheListAndTheNextQueryRebuildsIt)
{
    startGameMode();
    ASSERT_NE(RwD3D8Device.videoModes, nullptr);
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(RwD3D8Device.videoModes, nullptr);
    EXPECT_EQ(RwD3D8Device.numVideoModes, 0);
    // Counting is enough to build the list again after stop has set the pointer to null and the
    // count to 0.
    EXPECT_EQ(RwEngineCountVideoModes(), 6);
    expectMode(1, {640, 480, 32, rwVIDEOMODEEXCLUSIVE, 75, rwRASTERFORMAT888});
}

using PresentParameters = DriverTest;

TEST_F(PresentParameters, GameModeFlipsOneBackBufferImmediatelyWithStencilDepth)
{
    startGameMode();
    // A reference to the driver's own record, so the checks read live state and not a copy.
    const D3DPRESENT_PARAMETERS& p = RwD3D8Device.presentParameters;
    EXPECT_FALSE(p.Windowed);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_FLIP);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.BackBufferWidth, 640u);
    EXPECT_EQ(p.BackBufferHeight, 480u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.FullScreen_PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    // The game mode is the merged 640x480 entry, so the device is asked for 75 Hz although the
    // desktop runs at 60.
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 75u);
    EXPECT_TRUE(p.EnableAutoDepthStencil);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(p.hDeviceWindow, window_);
    // The depth counts the whole format, 24 depth bits plus 8 stencil bits, while stencil is a
    // yes-or-no value.
    EXPECT_EQ(RwD3D8Device.zBufferDepth, 32);
    EXPECT_EQ(RwD3D8Device.stencil, 1);
    EXPECT_EQ(RwD3D8Device.backBuffer, d3d8::deviceOf(RwD3D8Device.device)->backBuffer());
}

TEST_F(PresentParameters, WithoutWindowedRenderingTheGameModeIsEntryZeroAtItsOwnRate)
{
    useProfile(d3d8::noWindowedProfile());
    open();
    // The 60 Hz and 75 Hz modes are separate entries under this profile, and the search returns
    // the first match. That is why the rate below is 60 and not 75.
    ASSERT_EQ(findMode(640, 480, 32, rwVIDEOMODEEXCLUSIVE), 0);
    ASSERT_TRUE(RwEngineSelectVideoMode(0));
    ASSERT_TRUE(RwEngineStart());
    const D3DPRESENT_PARAMETERS& p = RwD3D8Device.presentParameters;
    EXPECT_FALSE(p.Windowed);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_FLIP);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 60u);
}

TEST_F(PresentParameters, SixteenBitDesktopFallsBackToItsWindowedMode)
{
    useProfile(d3d8::display16Profile());
    open();
    ASSERT_EQ(findMode(640, 480, 32, rwVIDEOMODEEXCLUSIVE), -1);
    ASSERT_TRUE(RwEngineSelectVideoMode(0));
    ASSERT_TRUE(RwEngineStart());
    const D3DPRESENT_PARAMETERS& p = RwD3D8Device.presentParameters;
    // Mode 0 is windowed and follows the 16-bit desktop. The back buffer is therefore R5G6B5, and
    // D15S1 gives a depth of 15 + 1 = 16 with stencil present.
    EXPECT_TRUE(p.Windowed);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D15S1);
    EXPECT_EQ(RwD3D8Device.zBufferDepth, 16);
    EXPECT_EQ(RwD3D8Device.stencil, 1);
    EXPECT_EQ(RwD3D8Device.currentMode.depth, 16u);
}

struct DepthCase
{
    const char* name;
    // A function pointer rather than a profile, so the profile is built when the test runs and not
    // when the suite is registered.
    d3d8::DeviceProfile (*profile)();
    RwInt32 width, height, depth;
    RwUInt32 flags;
    D3DFORMAT expected;
    RwInt32 zDepth, stencil;
};

class DepthChoice : public DriverTest, public ::testing::WithParamInterface<DepthCase>
{
};

TEST_P(DepthChoice, PicksTheFirstDepthFormatThatPasses)
{
    const DepthCase& c = GetParam();
    useProfile(c.profile());
    startInMode(c.width, c.height, c.depth, c.flags);
    EXPECT_EQ(RwD3D8Device.presentParameters.AutoDepthStencilFormat, c.expected);
    EXPECT_EQ(RwD3D8Device.zBufferDepth, c.zDepth);
    EXPECT_EQ(RwD3D8Device.stencil, c.stencil);
}

// The lambda turns each case name into part of the test name, so names must be unique and hold
// only letters, digits and underscores. The windowed row shows that the depth choice follows the
// format of the mode, not whether it is full-screen.
INSTANTIATE_TEST_SUITE_P(
    Profiles, DepthChoice,
    ::testing::Values(
        // A 16-bit mode on an adapter without D15S1 falls back to D16 unchecked.
        DepthCase{"main16", d3d8::mainProfile, 640, 480, 16, rwVIDEOMODEEXCLUSIVE, D3DFMT_D16, 16,
                  0},
        DepthCase{"display16", d3d8::display16Profile, 640, 480, 16, rwVIDEOMODEEXCLUSIVE,
                  D3DFMT_D15S1, 16, 1},
        DepthCase{"windowed", d3d8::mainProfile, 640, 480, 32, 0, D3DFMT_D24S8, 32, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresentParameters, WindowedModeTakesTheClientAreaAndCopies)
{
    startInMode(640, 480, 32, 0);
    const D3DPRESENT_PARAMETERS& p = RwD3D8Device.presentParameters;
    EXPECT_TRUE(p.Windowed);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
    // Zero sizes let Direct3D use the client area of the window. The mode itself still records
    // 640x480, as checked below. The refresh rate has to be 0 for a windowed device.
    EXPECT_EQ(p.BackBufferWidth, 0u);
    EXPECT_EQ(p.BackBufferHeight, 0u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(RwD3D8Device.currentMode.width, 640u);
    EXPECT_EQ(RwD3D8Device.currentMode.height, 480u);
}

struct BehaviourCase
{
    const char* name;
    DWORD devCaps;
    DWORD expected;
};

class Behaviour : public DriverTest, public ::testing::WithParamInterface<BehaviourCase>
{
};

TEST_P(Behaviour, VertexProcessingFollowsTheCapabilities)
{
    d3d8::DeviceProfile p = d3d8::mainProfile();
    // Only the device capabilities change in this local profile, so a different result can be
    // traced to them.
    p.caps.DevCaps = GetParam().devCaps;
    useProfile(p);
    startGameMode();
    EXPECT_EQ(d3d8::deviceOf(RwD3D8Device.device)->behaviour(), GetParam().expected);
}

// The expected values are the device creation flags: 0x40 is hardware vertex processing, 0x20 is
// software, and 0x50 adds the pure device flag 0x10 to hardware. The pure flag is expected only
// together with hardware transform and lighting.
INSTANTIATE_TEST_SUITE_P(
    Caps, Behaviour,
    ::testing::Values(BehaviourCase{"pure", D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE,
                                    0x50},
                      BehaviourCase{"hardware", D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0x40},
                      BehaviourCase{"software", 0, 0x20}),
    [](const auto& info) { return std::string(info.param.name); });

using DeviceLifecycle = DriverTest;

TEST_F(DeviceLifecycle, StartStopAndStartAgainLeaveNoLiveDeviceObjects)
{
    startGameMode();
    // The second round repeats the checks on a restarted engine, so anything left over from the
    // first start or stop would change the counts.
    for (int round = 0; round < 2; ++round)
    {
        IDirect3DDevice8* inner = d3d8::deviceOf(RwD3D8Device.device);
        ASSERT_NE(inner, nullptr);
        // Four dynamic buffers and the two immediate-mode index buffers in
        // the default pool.
        EXPECT_EQ(d3d8::liveDefaultPoolResources(inner), 6u);
        EXPECT_EQ(_rwD3D8PooledBufferCount(), 4u);
        inner->AddRef(); // keeps the device to look at after stop
        ASSERT_TRUE(RwEngineStop());
        EXPECT_EQ(RwD3D8Device.device, nullptr);
        EXPECT_EQ(RwD3D8Device.started, 0);
        EXPECT_EQ(d3d8::liveDefaultPoolResources(inner), 0u);
        // Stream, indices and textures that were still bound would keep their resources referenced
        // after stop, so the bindings are checked as well as the pool.
        const d3d8::DrawState* state = d3d8::drawState(inner);
        EXPECT_EQ(state->stream, nullptr);
        EXPECT_EQ(state->indices, nullptr);
        for (auto* texture : state->texture)
            EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(_rwD3D8PooledBufferCount(), 0u);
        // Gives back the reference taken before stop. It has to come after the last read of the
        // device and its draw state, which may not outlive it.
        inner->Release();
        // Stop threw the mode list away, and selecting does not rebuild it, so the mode is looked
        // up afresh before it is selected.
        ASSERT_TRUE(RwEngineSelectVideoMode(findMode(640, 480, 32, rwVIDEOMODEEXCLUSIVE)));
        ASSERT_TRUE(RwEngineStart());
    }
}

TEST_F(DeviceLifecycle, FailedDynamicBufferCreationFailsStartAndUnwinds)
{
    open();
    ASSERT_TRUE(RwEngineSelectVideoMode(findMode(640, 480, 32, rwVIDEOMODEEXCLUSIVE)));
    // The first dynamic buffer cannot be made.
    d3d8::faultPlan().failCreations = 1;
    EXPECT_FALSE(RwEngineStart());
    // A failed start falls back to the opened state, which lets the second start below succeed
    // without opening or selecting again.
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);
    EXPECT_EQ(RwD3D8Device.device, nullptr);
    EXPECT_EQ(RwD3D8Device.started, 0);
    EXPECT_EQ(_rwD3D8PooledBufferCount(), 0u);
    // The fault is gone: start works.
    EXPECT_TRUE(RwEngineStart());
    EXPECT_EQ(_rwD3D8PooledBufferCount(), 4u);
}

TEST_F(DeviceLifecycle, FailedTwoDimensionalBuffersFailStartAndUnwind)
{
    // The close function is a lambda without captures, since it is stored as a plain function, so
    // its counter must be static. It is reset on the next line because a static keeps its value
    // when the test is repeated in one process.
    static int closes = 0;
    closes = 0;
    open();
    RwD3D8Parts.im2DOpen = []() -> RwBool { return 0; };
    RwD3D8Parts.im2DClose = []() { ++closes; };
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(RwD3D8Device.device, nullptr);
    // Close runs once even though open reported failure, so it has to cope with buffers that were
    // only partly made.
    EXPECT_EQ(closes, 1);
}

TEST_F(DeviceLifecycle, FailedDeviceCreationFailsStartWithNothingMade)
{
    open();
    // One failure is planned and the first start uses it up, so the second start goes through. No
    // mode is selected here; start works with the one left by open.
    d3d8::faultPlan().failCreateDevice = 1;
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(RwD3D8Device.device, nullptr);
    EXPECT_EQ(RwEngineGetState(), rwENGINESTATUSOPENED);
    EXPECT_TRUE(RwEngineStart());
}

TEST_F(DeviceLifecycle, ProcessorRunsInSinglePrecisionFromStartToStop)
{
    // Taken before start, because stop has to bring back the whole control word and not just its
    // precision bits.
    const std::uint16_t before = cpu::readX87ControlWord();
    startGameMode();
    // Bits 8 and 9 hold the x87 precision, and 00 means single.
    EXPECT_EQ(cpu::readX87ControlWord() & 0x0300, 0);
    EXPECT_EQ(_rwMatrixGlobals()->multiply, RwMatrixMultiplyX87);
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(cpu::readX87ControlWord(), before);
}

TEST_F(DeviceLifecycle, OpenFailsWithoutAHardwareAdapter)
{
    d3d8::DeviceProfile p = d3d8::mainProfile();
    p.adapterCount = 0;
    useProfile(p);
    EXPECT_FALSE(RwEngineOpen(&window_));
    // A failed open must leave no Direct3D interface behind in the global record.
    EXPECT_EQ(RwD3D8Device.d3d, nullptr);
}

using Requests = DriverTest;

TEST_F(Requests, AnswersOfTheSmallRequests)
{
    open();
    RwUInt16 id = 0;
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMGETID, &id, nullptr, 0), 1);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMINITIATESTOP, nullptr, nullptr, 0), 0);
    EXPECT_EQ(RwEngineCountSubSystems(), 1);
    EXPECT_EQ(RwEngineGetSubSystemIndex(), 0);

    RwStandardFunc table[rwSTDFUNCNUMOFSTANDARD] = {};
    EXPECT_EQ(RwD3D8GetStandardFunctions(table, nullptr, rwSTDFUNCNUMOFSTANDARD), 1);
    // These entries are real functions that answer 0, so calling an unsupported one fails quietly
    // instead of jumping through a null pointer.
    EXPECT_EQ(table[rwSTDFUNCNA](nullptr, nullptr, 0), 0);
    EXPECT_EQ(table[rwSTDFUNCHINTRENDERF2B](nullptr, nullptr, 0), 0);

    // Zeroed first, so the 1.0 values and the two render state functions below can only have been
    // written by the request.
    RwDevice record = {};
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMREGISTER, &record, nullptr, 0), 1);
    EXPECT_EQ(record.gammaCorrection, 1.0f);
    EXPECT_EQ(record.zBufferNear, 0.0f);
    EXPECT_EQ(record.zBufferFar, 1.0f);
    EXPECT_EQ(record.renderStateSet, RwD3D8SetEngineRenderState);
    EXPECT_EQ(record.renderStateGet, RwD3D8GetEngineRenderState);
}

TEST_F(Requests, SelectingAnAdapterThatDoesNotExistIsRefused)
{
    open();
    // Selection does not build the list.
    EXPECT_FALSE(RwEngineSelectVideoMode(1));
    ASSERT_EQ(RwEngineCountVideoModes(), 6);
    // Entry 1 runs at 75 Hz, which makes the 60 Hz read further down proof that the desktop mode
    // was restored.
    ASSERT_TRUE(RwEngineSelectVideoMode(1));
    // The main profile has one adapter, so 1 is just past the end and -1 just before the start.
    // Neither may change the adapter in use.
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMSETSUBSYSTEM, nullptr, nullptr, 1), 0);
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMSETSUBSYSTEM, nullptr, nullptr, -1), 0);
    EXPECT_EQ(RwD3D8Device.adapter, 0u);
    // Adapter 0 again: the current mode is the desktop again, the list rebuilt.
    EXPECT_EQ(RwD3D8System(rwDEVICESYSTEMSETSUBSYSTEM, nullptr, nullptr, 0), 1);
    EXPECT_EQ(RwD3D8Device.currentMode.refreshRate, 60u);
    EXPECT_EQ(RwEngineCountVideoModes(), 6);
}

using Frames = DriverTest;

// What a program showing a coloured window does: the game's mode, then a
// clear and a presentation per frame through the device the driver hands out.
TEST_F(Frames, ClearedFramesArePresentedInTheGameMode)
{
    startGameMode();
    IDirect3DDevice8* device = RwD3D8ResetCacheGetD3DDevice();
    ASSERT_NE(device, nullptr);
    for (int frame = 0; frame < 3; ++frame)
    {
        // Blue grows by one per frame, 30, 31, 32, so the picture checked at the end can be told
        // apart from the earlier ones.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                                D3DCOLOR_ARGB(255, 10, 20, 30 + frame), 1.0f, 0),
                  D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_EQ(d3d8::presentedFrames(device), 3u);
    const d3d8::Frame* last = d3d8::lastFrame(device);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->width, 640u);
    EXPECT_EQ(last->height, 480u);
    // The centre pixel of the third frame: 255, 10, 20 and 30 + 2 = 32 are 0xff, 0x0a, 0x14 and
    // 0x20.
    EXPECT_EQ(last->at(320, 240), 0xff0a1420u);
}
