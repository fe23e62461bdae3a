// The engine on the Direct3D 8 driver, over a call-recording software device
// of a chosen profile, in a 640x480 window.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/d3d8/d3d8profile.h"
#include "platform/win32/winuser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Leaves the engine initialized but not opened, so that a test can still choose another device
// profile. Opening, choosing a mode and starting are then done by the helpers.
class DriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A creation failure planned by an earlier test must not strike while this one is set up.
        d3d8::resetFaultPlan();
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "DriverTest";
        // The result is ignored because an earlier test in the same process may have registered
        // the class already; creating the window is what gets checked.
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, "DriverTest", "driver test", WS_POPUP, 0, 0, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        useProfile(d3d8::mainProfile());
        RwEngineSetDriver(&RwD3D8DriverEntry);
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 64 * 1024));
    }

    void TearDown() override
    {
        // Three separate checks, not a chain of alternatives: each step lowers the state by one,
        // so a started engine passes through all three, and a test that stopped it already joins
        // further down.
        if (RwEngineGetState() == rwENGINESTATUSSTARTED) RwEngineStop();
        if (RwEngineGetState() == rwENGINESTATUSOPENED) RwEngineClose();
        if (RwEngineGetState() == rwENGINESTATUSINITED) RwEngineDeinit();
        RwEngineSetDriver(nullptr);
        RwD3D8Parts = RwD3D8DriverParts{};
        d3d8::clearDefaultProfile();
        d3d8::resetFaultPlan();
        if (window_ != nullptr) DestroyWindow(window_);
    }

    // The profile the next open uses, always with call recording.
    void useProfile(d3d8::DeviceProfile profile)
    {
        // The profile was passed by value, so the caller's copy keeps its own setting.
        profile.recordCalls = true;
        d3d8::setDefaultProfile(profile);
    }

    void open() { ASSERT_TRUE(RwEngineOpen(&window_)); }

    // Opens, selects the first mode with these properties and starts.
    void startInMode(RwInt32 width, RwInt32 height, RwInt32 depth, RwUInt32 flags)
    {
        // The mode has to be chosen between open and start.
        open();
        const RwInt32 index = findMode(width, height, depth, flags);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(RwEngineSelectVideoMode(index));
        ASSERT_TRUE(RwEngineStart());
    }

    // All four properties must be equal, flags included, so a mode that has the right size but
    // extra flags is passed over. Gives -1 if none matches.
    static RwInt32 findMode(RwInt32 width, RwInt32 height, RwInt32 depth, RwUInt32 flags)
    {
        const RwInt32 count = RwEngineCountVideoModes();
        for (RwInt32 i = 0; i < count; ++i)
        {
            RwVideoModeInfo info = {};
            if (RwEngineQueryVideoMode(&info, i) && info.width == width && info.height == height &&
                info.depth == depth && info.flags == flags)
                return i;
        }
        return -1;
    }

    // The full-screen 640x480 32-bit mode the game picks.
    void startGameMode() { startInMode(640, 480, 32, rwVIDEOMODEEXCLUSIVE); }

    // Looks the device up on each call, so it also works after a test has reopened the engine.
    d3d8::CallRecorder* recorder() { return d3d8::recorderOf(RwD3D8Device.device); }

    // The recorded calls of the given methods, in order.
    std::vector<std::string> calls(std::initializer_list<const char*> methods)
    {
        std::vector<std::string> out;
        // The method name must be followed directly by the bracket. Otherwise SetVertexShader
        // would also match SetVertexShaderConstant.
        for (const std::string& entry : recorder()->log())
            for (const char* m : methods)
                if (entry.compare(0, std::char_traits<char>::length(m), m) == 0 &&
                    entry[std::char_traits<char>::length(m)] == '(')
                    out.push_back(entry);
        return out;
    }

public:
    // A recorded call as the recorder writes it.
    static std::string call(const char* method, std::initializer_list<unsigned long long> args)
    {
        // Must match the recorder's text character by character: "Draw" with 1 and 2 gives
        // "Draw(1, 2)", with numbers in decimal.
        std::string s = method;
        s += '(';
        bool first = true;
        for (unsigned long long a : args)
        {
            if (!first) s += ", ";
            first = false;
            s += std::to_string(a);
        }
        return s + ')';
    }

    static std::string rs(unsigned long long state, unsigned long long value)
    {
        return call("SetRenderState", {state, value});
    }

    static std::string tss(unsigned long long stage, unsigned long long type,
                           unsigned long long value)
    {
        return call("SetTextureStageState", {stage, type, value});
    }

protected:
    // The engine is given the address of this handle, not the handle itself.
    HWND window_ = nullptr;
};
