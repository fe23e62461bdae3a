/*
 * Pins down which render-state and stage-state calls the D3D8 driver makes on a recording device.
 * Tests set values through the engine-level or the D3D8-level calls, which only queue them, and
 * then compare what a flush sends. Exact lists are used almost throughout, so a redundant or
 * reordered call fails as surely as a missing one. Texture binds are different: they reach the
 * device at once, outside the flush. Rasters are built by hand here, so a global extension offset
 * is redirected for the length of a test and must be put back before the engine closes.
 */
#include "driverfixture.h"

#include "engine/core/rwcamera.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace
{
// A raster with the driver's extension right behind it.
struct FakeRaster
{
    // The raster has to stay the first member: the offset used below is measured from the start of
    // FakeRaster, while the driver adds it to an RwRaster pointer. The two agree only while both
    // start at the same address.
    RwRaster raster;
    RwD3D8RasterExtension ext;
};

// Runs each test on a started engine and owns the hand-built rasters. The helpers cover three
// views of a state: the engine's value, the driver's queued value, and what the device received.
class RenderStates : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        startGameMode();
        // Starting the engine sends the whole default sequence, so the record is emptied to leave
        // a test only its own calls.
        recorder()->clear();
        savedExtOffset_ = RwD3D8RasterExtOffset;
    }

    void TearDown() override
    {
        // Rasters made by the engine find their extension again.
        RwD3D8RasterExtOffset = savedExtOffset_;
        // Both stages are unbound before the loop frees the rasters, so the driver holds no
        // pointer to a deleted one. Stages 0 and 1 are the ones these tests bind.
        RwD3D8SetStageRaster(nullptr, 0);
        RwD3D8SetStageRaster(nullptr, 1);
        for (FakeRaster* r : rasters_)
        {
            // Drops the reference CreateTexture handed out. The resource is null when the creation
            // failed.
            if (r->ext.resource != nullptr)
                static_cast<IDirect3DTexture8*>(r->ext.resource)->Release();
            delete r;
        }
        // The fog test points the current camera at a local variable, which is gone by now. The
        // instance itself may be null if a test stopped after closing the engine.
        if (RwEngineInstancePtr != nullptr) RwEngineInstancePtr->curCamera = nullptr;
        DriverTest::TearDown();
    }

    // Stage binding reads the extension through the offset, which points
    // into these stand-ins while a test runs.
    RwRaster* makeRaster(bool alpha)
    {
        // Set here and not in SetUp, so a test that makes no raster keeps the engine's own offset.
        // Repeated calls store the same value.
        RwD3D8RasterExtOffset = static_cast<RwInt32>(offsetof(FakeRaster, ext));
        auto* r = new FakeRaster{};
        IDirect3DTexture8* texture = nullptr;
        // A non-fatal check, because the fatal form cannot be used in a function that returns a
        // value. After a failure the resource stays null and TearDown skips it.
        EXPECT_EQ(RwD3D8Device.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                     &texture),
                  D3D_OK);
        r->ext.resource = texture;
        r->ext.hasAlpha = alpha ? 1 : 0;
        // The fixture owns the raster from here on. Callers get a pointer into it and must not
        // free it.
        rasters_.push_back(r);
        return &r->raster;
    }

    // The value travels in the pointer argument itself, not behind it. States that take a real
    // pointer, such as the raster or the fog density, are set by calling the driver directly.
    static RwBool setEngine(RwInt32 id, RwUInt32 value)
    {
        return RwD3D8SetEngineRenderState(id, reinterpret_cast<void*>(std::uintptr_t{value}));
    }

    // Checks the driver's return value against the expected one and hands back what was written.
    // The odd starting value shows up in a failure if the driver reported success without writing.
    static RwUInt32 getEngine(RwInt32 id, RwBool expected = 1)
    {
        RwUInt32 value = 0xdeadbeef;
        EXPECT_EQ(RwD3D8GetEngineRenderState(id, &value), expected) << "id " << id;
        return value;
    }

    // Reads the driver's copy of a D3D state, which already holds a queued value before any flush
    // has sent it.
    static RwUInt32 pending(RwUInt32 state)
    {
        RwUInt32 value = 0;
        EXPECT_EQ(RwD3D8GetRenderState(state, &value), 1);
        return value;
    }

    // Clears the record first, so the result holds just the calls of this one flush. A test that
    // needs older calls must flush directly instead.
    std::vector<std::string> flushed()
    {
        recorder()->clear();
        RwD3D8FlushRenderStates();
        return calls({"SetRenderState", "SetTextureStageState"});
    }

    // The value the device last received for a render state (0 or 1), from
    // every call recorded since the device started.
    DWORD onDevice(DWORD state)
    {
        // Walks from the newest call backwards and returns at the first match, which is therefore
        // the latest value sent. Each entry is compared with the text of the call for 0 and for 1,
        // so a state set to another value is passed over.
        const auto& log = recorder()->log();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            for (DWORD value : {0u, 1u})
                if (*it == rs(state, value)) return value;
        // The result 7 matches neither 0 nor 1, so the caller's comparison fails as well as this
        // one.
        ADD_FAILURE() << "render state " << state << " never set";
        return 7;
    }

    std::vector<FakeRaster*> rasters_;
    RwInt32 savedExtOffset_ = -1;
};

// The render states and stage states device start sends, in order.
std::vector<std::string> startSequence()
{
    // Local names for the fixture's static helpers, since this is a free function and does not
    // inherit them.
    auto rs = DriverTest::rs;
    auto tss = DriverTest::tss;
    std::vector<std::string> s;
    for (DWORD stage = 0; stage < 8; ++stage)
        s.push_back(DriverTest::call("SetTexture", {stage, 0}));
    // Listed in sending order, because the test compares the whole sequence by position. With 8
    // texture calls, these 29 states, 7 states for each of 8 stages, 2 more for stages 1 to 7 and
    // the last 4, the sequence has 8 + 29 + 56 + 14 + 4 = 111 entries.
    const std::pair<DWORD, DWORD> states[] = {
        {D3DRS_FOGENABLE, 0},
        {D3DRS_FOGTABLEMODE, D3DFOG_NONE}, // the main profile has no table fog
        {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ZWRITEENABLE, 1},
        {D3DRS_ZENABLE, 1},
        {D3DRS_STENCILENABLE, 0},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILREF, 0},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHABLENDENABLE, 0},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_LIGHTING, 0},
        {D3DRS_CULLMODE, D3DCULL_CW},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_DITHERENABLE, 1},
        {D3DRS_SPECULARENABLE, 0},
        {D3DRS_LOCALVIEWER, 0},
        {D3DRS_AMBIENT, 0xFFFFFFFF},
        {D3DRS_NORMALIZENORMALS, 0},
    };
    for (const auto& [state, value] : states)
        s.push_back(rs(state, value));
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        s.push_back(tss(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR));
        s.push_back(tss(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR));
        s.push_back(tss(stage, D3DTSS_MIPFILTER, D3DTEXF_NONE));
        s.push_back(tss(stage, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP));
        s.push_back(tss(stage, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP));
        s.push_back(tss(stage, D3DTSS_BORDERCOLOR, 0xFF000000));
        s.push_back(tss(stage, D3DTSS_MAXANISOTROPY, 1));
        // Stages above 0 start switched off. Stage 0 gets its operations after the loop, once the
        // samplers of every stage are sent.
        if (stage > 0)
        {
            s.push_back(tss(stage, D3DTSS_COLOROP, D3DTOP_DISABLE));
            s.push_back(tss(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
        }
    }
    // With nothing bound, stage 0 passes the diffuse colour straight through as its second
    // argument.
    s.push_back(tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2));
    s.push_back(tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE));
    s.push_back(tss(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
    s.push_back(tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE));
    return s;
}

// Matches the whole text of a call, so a state sent with another value does not count as present.
bool contains(const std::vector<std::string>& log, const std::string& entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}
} // namespace

TEST_F(RenderStates, StartSendsExactlyTheDefaultsInOrder)
{
    // Start again with a fresh recorder, which sees the whole sequence.
    ASSERT_TRUE(RwEngineStop());
    // The video mode is chosen again between the stop and the start, with the same values the
    // comparison below relies on.
    ASSERT_TRUE(RwEngineSelectVideoMode(findMode(640, 480, 32, rwVIDEOMODEEXCLUSIVE)));
    ASSERT_TRUE(RwEngineStart());
    EXPECT_EQ(calls({"SetTexture", "SetRenderState", "SetTextureStageState"}), startSequence());
}

TEST_F(RenderStates, RestoreResendsTheMirror)
{
    // Each value differs from the one device start sends, so finding it in the log below shows
    // that the restore used the driver's copy and not the defaults.
    ASSERT_TRUE(setEngine(rwRENDERSTATECULLMODE, D3DCULL_CCW));
    ASSERT_TRUE(setEngine(rwRENDERSTATESTENCILFUNCTIONMASK, 0));
    ASSERT_TRUE(setEngine(rwRENDERSTATEZWRITEENABLE, 0));
    ASSERT_TRUE(setEngine(rwRENDERSTATETEXTUREFILTER, 6));
    ASSERT_TRUE(setEngine(rwRENDERSTATEVERTEXALPHAENABLE, 1));
    ASSERT_TRUE(setEngine(rwRENDERSTATESRCBLEND, D3DBLEND_ONE));
    // The changes go out now and are wiped from the record, so whatever is found later was sent by
    // the restore.
    RwD3D8FlushRenderStates();
    recorder()->clear();

    RwD3D8RestoreRenderStates();
    const auto log = calls({"SetTexture", "SetRenderState", "SetTextureStageState"});
    // The unbinding calls must be the first eight entries, one for each stage in ascending order.
    for (DWORD stage = 0; stage < 8; ++stage)
        EXPECT_EQ(log[stage], call("SetTexture", {stage, 0}));
    // Mixes changed values with untouched defaults, since a restore has to send both. Filter 6
    // turns up as linear filtering with linear mipmaps on stage 0, while stage 1 keeps no mipmaps.
    // Vertex alpha accounts for blending, the alpha test and the stage 0 alpha operation.
    const std::string expectedPresent[] = {
        rs(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(1.0f)),
        rs(D3DRS_CULLMODE, D3DCULL_CCW),
        rs(D3DRS_STENCILMASK, 0), // the device's default is all ones
        rs(D3DRS_ZWRITEENABLE, 0),
        rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL),
        rs(D3DRS_ZENABLE, 1),
        rs(D3DRS_SRCBLEND, D3DBLEND_ONE),
        rs(D3DRS_ALPHABLENDENABLE, 1),
        rs(D3DRS_ALPHATESTENABLE, 1),
        tss(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR),
        tss(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR),
        tss(1, D3DTSS_MIPFILTER, D3DTEXF_NONE),
        tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2),
    };
    for (const std::string& e : expectedPresent)
        EXPECT_TRUE(contains(log, e)) << e;
    // Nobody set the write mask, so it still has its starting value of all ones and is left out of
    // the restore.
    EXPECT_FALSE(contains(log, rs(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF)));
    // Render states reach the device before stage states.
    std::size_t lastRender = 0, firstStage = log.size();
    // Finds the last render state and the first stage state. The log's size serves as the mark for
    // no stage state seen yet, and a prefix match at position 0 tells the two kinds apart.
    for (std::size_t i = 0; i < log.size(); ++i)
    {
        if (log[i].rfind("SetRenderState", 0) == 0)
            lastRender = i;
        else if (log[i].rfind("SetTextureStageState", 0) == 0 && firstStage == log.size())
            firstStage = i;
    }
    EXPECT_LT(lastRender, firstStage);
    // Nothing stays bound: the next bind reaches the device.
    EXPECT_EQ(RwD3D8GetStageRaster(0), nullptr);
}

TEST_F(RenderStates, QueuedStatesReachTheDeviceOnlyWhenChanged)
{
    // The second call returns to the value the device already has, so the pair cancels out and the
    // flush sends neither.
    RwD3D8SetRenderState(D3DRS_ZENABLE, 0);
    RwD3D8SetRenderState(D3DRS_ZENABLE, 1);
    EXPECT_TRUE(flushed().empty());

    // Three writes to one state leave a single call with the last value, 3.
    RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, 1);
    RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, 2);
    RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, 3);
    EXPECT_EQ(pending(D3DRS_TEXTUREFACTOR), 3u); // before any flush
    RwD3D8SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    RwD3D8SetRenderState(D3DRS_CLIPPING, 0);
    // Render states come out in the order they were first queued, then stage states. The stage
    // state was queued before the clipping state but is still sent after it.
    const std::vector<std::string> expected = {rs(D3DRS_TEXTUREFACTOR, 3), rs(D3DRS_CLIPPING, 0),
                                               tss(1, D3DTSS_TEXCOORDINDEX, 1)};
    EXPECT_EQ(flushed(), expected);

    // Values the device starts with cost nothing.
    RwD3D8SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    RwD3D8SetRenderState(D3DRS_FOGCOLOR, 0);
    EXPECT_TRUE(flushed().empty());
}

TEST_F(RenderStates, NumbersOutsideTheCachesAreRefused)
{
    // The count itself is the first number past the end of each cache, so these calls test the
    // exact edge.
    EXPECT_EQ(RwD3D8SetRenderState(rwD3D8RENDERSTATES, 1), 0);
    EXPECT_EQ(RwD3D8SetTextureStageState(rwD3D8STAGES, D3DTSS_COLOROP, 1), 0);
    EXPECT_EQ(RwD3D8SetTextureStageState(0, rwD3D8STAGESTATES, 1), 0);
    // A refused read must leave the caller's variable alone, which the check for 7 confirms after
    // both reads.
    RwUInt32 value = 7;
    EXPECT_EQ(RwD3D8GetRenderState(rwD3D8RENDERSTATES, &value), 0);
    EXPECT_EQ(RwD3D8GetTextureStageState(0, rwD3D8STAGESTATES, &value), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(RwD3D8SetStageRaster(nullptr, rwD3D8STAGES), 0);
    // Engine numbers that have no state behind them, including a negative one and one far past the
    // end. Both setting and reading must refuse them.
    for (RwInt32 id : {0, 18, 19, 31, -1, 1000})
    {
        EXPECT_EQ(setEngine(id, 1), 0) << id;
        EXPECT_EQ(RwD3D8GetEngineRenderState(id, &value), 0) << id;
    }
    EXPECT_EQ(RwD3D8GetEngineRenderState(rwRENDERSTATETEXTUREPERSPECTIVE, &value), 0);
    // This state can be switched on but not off, and it cannot be read back at all.
    EXPECT_EQ(setEngine(rwRENDERSTATETEXTUREPERSPECTIVE, 1), 1);
    EXPECT_EQ(setEngine(rwRENDERSTATETEXTUREPERSPECTIVE, 0), 0);
    // Values outside the translation tables.
    EXPECT_EQ(setEngine(rwRENDERSTATETEXTUREFILTER, 7), 0);
    // D3D8 blend factors start at 1 and its cull modes end at 3, so 0 and 4 lie just outside.
    EXPECT_EQ(setEngine(rwRENDERSTATESRCBLEND, 0), 0);
    EXPECT_EQ(setEngine(rwRENDERSTATECULLMODE, 4), 0);
    // A refused call must not leave anything queued either.
    EXPECT_TRUE(flushed().empty());
}

TEST_F(RenderStates, ZTestAndZWriteShareZEnable)
{
    // D3D8 writes no depth while ZENABLE is off. With writing still on, the driver therefore keeps
    // ZENABLE at 1 and turns the test off by making the comparison pass always.
    ASSERT_TRUE(setEngine(rwRENDERSTATEZTESTENABLE, 0));
    EXPECT_EQ(flushed(), std::vector<std::string>{rs(D3DRS_ZFUNC, D3DCMP_ALWAYS)});
    ASSERT_TRUE(setEngine(rwRENDERSTATEZWRITEENABLE, 0));
    // Neither testing nor writing is wanted now, so ZENABLE itself can go to 0.
    const std::vector<std::string> expected = {rs(D3DRS_ZWRITEENABLE, 0), rs(D3DRS_ZENABLE, 0)};
    EXPECT_EQ(flushed(), expected);
    ASSERT_TRUE(setEngine(rwRENDERSTATEZTESTENABLE, 1));
    // The test alone is enough to need ZENABLE again, even though writing stays off and is not
    // sent.
    const std::vector<std::string> back = {rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), rs(D3DRS_ZENABLE, 1)};
    EXPECT_EQ(flushed(), back);
    // Repeating an engine value costs nothing at all.
    ASSERT_TRUE(setEngine(rwRENDERSTATEZTESTENABLE, 1));
    EXPECT_TRUE(flushed().empty());
}

TEST_F(RenderStates, FogNeedsTheCapabilityAndACamera)
{
    // The call reports success, yet the value stays 0 because the main profile lacks the fog
    // capability. Nothing is queued for the device.
    EXPECT_EQ(setEngine(rwRENDERSTATEFOGENABLE, 1), 1);
    EXPECT_EQ(getEngine(rwRENDERSTATEFOGENABLE), 0u);
    EXPECT_TRUE(flushed().empty());

    // Linear fog outside a camera update has no distances to take.
    EXPECT_EQ(setEngine(rwRENDERSTATEFOGTYPE, 2), 1);
    // The refused linear type leaves the earlier exponential one in place, both as the engine's
    // value and in what is flushed.
    EXPECT_EQ(setEngine(rwRENDERSTATEFOGTYPE, 1), 0);
    EXPECT_EQ(getEngine(rwRENDERSTATEFOGTYPE), 2u);
    EXPECT_EQ(flushed(), std::vector<std::string>{rs(D3DRS_FOGVERTEXMODE, D3DFOG_EXP)});

    RwCamera camera;
    std::memset(&camera, 0, sizeof(camera));
    // Linear fog takes its start from the fog plane and its end from the far plane, so 5 and 100
    // must come out as FOGSTART and FOGEND, sent as raw float bits.
    camera.fogPlane = 5.0f;
    camera.farPlane = 100.0f;
    RwEngineInstancePtr->curCamera = &camera;
    EXPECT_EQ(setEngine(rwRENDERSTATEFOGTYPE, 1), 1);
    const std::vector<std::string> linear = {rs(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR),
                                             rs(D3DRS_FOGSTART, std::bit_cast<DWORD>(5.0f)),
                                             rs(D3DRS_FOGEND, std::bit_cast<DWORD>(100.0f))};
    EXPECT_EQ(flushed(), linear);

    const RwReal density = 0.25f;
    // Density is passed by address, unlike the integer states, and read back as the bits of the
    // float.
    EXPECT_EQ(RwD3D8SetEngineRenderState(rwRENDERSTATEFOGDENSITY, const_cast<RwReal*>(&density)),
              1);
    EXPECT_EQ(getEngine(rwRENDERSTATEFOGDENSITY), std::bit_cast<RwUInt32>(0.25f));
    EXPECT_EQ(flushed(),
              std::vector<std::string>{rs(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(0.25f))});
}

TEST_F(RenderStates, FogTurnsOnWithTheCapability)
{
    RwEngineStop();
    RwEngineClose();
    // The profile has to be replaced while the engine is closed, because the new start must see
    // the extra fog capabilities. Only a copy of the main profile is changed.
    d3d8::DeviceProfile p = d3d8::mainProfile();
    p.caps.RasterCaps |= D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
    useProfile(p);
    startGameMode();
    // Table fog: the start sets the table mode linear and the vertex mode off.
    EXPECT_EQ(pending(D3DRS_FOGTABLEMODE), D3DFOG_LINEAR);
    EXPECT_EQ(pending(D3DRS_FOGVERTEXMODE), D3DFOG_NONE);
    EXPECT_EQ(setEngine(rwRENDERSTATEFOGENABLE, 1), 1);
    EXPECT_EQ(getEngine(rwRENDERSTATEFOGENABLE), 1u);
    EXPECT_EQ(flushed(), std::vector<std::string>{rs(D3DRS_FOGENABLE, 1)});
}

TEST_F(RenderStates, AddressingOfBothAxes)
{
    ASSERT_TRUE(setEngine(rwRENDERSTATETEXTUREADDRESSU, D3DTADDRESS_CLAMP));
    ASSERT_TRUE(setEngine(rwRENDERSTATETEXTUREADDRESSV, D3DTADDRESS_MIRROR));
    RwUInt32 value = 9;
    // The axes disagree, so there is no single answer: the call fails and writes 0 over the 9.
    EXPECT_EQ(RwD3D8GetEngineRenderState(rwRENDERSTATETEXTUREADDRESS, &value), 0);
    EXPECT_EQ(value, 0u);
    // Sends the two separate settings first, so the next list shows only what the combined state
    // changes. U is already clamped, which leaves V alone to be sent.
    flushed();
    ASSERT_TRUE(setEngine(rwRENDERSTATETEXTUREADDRESS, D3DTADDRESS_CLAMP));
    EXPECT_EQ(getEngine(rwRENDERSTATETEXTUREADDRESS), D3DTADDRESS_CLAMP);
    EXPECT_EQ(flushed(), std::vector<std::string>{tss(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP)});
}

TEST_F(RenderStates, AlphaTestFollowsTheFunctionWhileBlending)
{
    ASSERT_TRUE(setEngine(rwRENDERSTATEVERTEXALPHAENABLE, 1));
    // The default comparison is GREATER, which can reject pixels, so the alpha test comes on
    // together with blending.
    const std::vector<std::string> on = {rs(D3DRS_ALPHABLENDENABLE, 1),
                                         rs(D3DRS_ALPHATESTENABLE, 1),
                                         tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2)};
    EXPECT_EQ(flushed(), on);
    ASSERT_TRUE(setEngine(rwRENDERSTATEALPHATESTFUNCTION, D3DCMP_ALWAYS));
    // A comparison that always passes rejects nothing, so the alpha test goes off while blending
    // stays on and is not sent again.
    const std::vector<std::string> always = {rs(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS),
                                             rs(D3DRS_ALPHATESTENABLE, 0)};
    EXPECT_EQ(flushed(), always);
    // Blending off and on again through a raster with alpha: no alpha test.
    ASSERT_TRUE(setEngine(rwRENDERSTATEVERTEXALPHAENABLE, 0));
    RwD3D8SetStageRaster(makeRaster(true), 0);
    RwD3D8FlushRenderStates();
    EXPECT_EQ(pending(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(pending(D3DRS_ALPHATESTENABLE), 0u);

    ASSERT_TRUE(setEngine(rwRENDERSTATEALPHATESTFUNCTIONREF, 128));
    EXPECT_EQ(getEngine(rwRENDERSTATEALPHATESTFUNCTIONREF), 128u);
}

// Turning vertex alpha off must leave the device unblended unless the bound
// texture has alpha of its own; later opaque draws must not stay blended.
TEST_F(RenderStates, VertexAlphaOffLeavesTheDeviceBlendedOnlyForATextureWithAlpha)
{
    enum Bound { none, opaque, alpha };
    struct Case
    {
        const char* name;
        Bound bound;
        // Expected value of both the blending and the alpha test state after vertex alpha goes
        // off.
        DWORD blending;
    };
    const Case cases[] = {
        {"no texture", none, 0},
        {"opaque texture", opaque, 0},
        {"texture with alpha", alpha, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RwD3D8SetStageRaster(c.bound == none ? nullptr : makeRaster(c.bound == alpha), 0);
        ASSERT_TRUE(setEngine(rwRENDERSTATEVERTEXALPHAENABLE, 1));
        // Puts blending on the device first, so that turning it off has something to undo. The
        // flush is called directly because flushed() would wipe the record that onDevice()
        // searches.
        RwD3D8FlushRenderStates();
        ASSERT_TRUE(setEngine(rwRENDERSTATEVERTEXALPHAENABLE, 0));
        RwD3D8FlushRenderStates();
        EXPECT_EQ(onDevice(D3DRS_ALPHABLENDENABLE), c.blending);
        EXPECT_EQ(onDevice(D3DRS_ALPHATESTENABLE), c.blending);
        if (c.bound != alpha)
        {
            // The next draw binds an opaque texture: still no blending.
            RwD3D8SetStageRaster(makeRaster(false), 0);
            RwD3D8FlushRenderStates();
            EXPECT_EQ(onDevice(D3DRS_ALPHABLENDENABLE), 0u);
        }
        // Unbinds and flushes, so the next case does not inherit this one's texture.
        RwD3D8SetStageRaster(nullptr, 0);
        RwD3D8FlushRenderStates();
    }
}

TEST_F(RenderStates, RastersWithAlphaSwitchBlendingOnAndOff)
{
    RwRaster* alpha = makeRaster(true);
    RwRaster* opaque = makeRaster(false);
    ASSERT_TRUE(setEngine(rwRENDERSTATETEXTURERASTER,
                          static_cast<RwUInt32>(0))); // unbound already: nothing
    ASSERT_EQ(RwD3D8SetEngineRenderState(rwRENDERSTATETEXTURERASTER, alpha), 1);
    // The bind is already the newest call although nothing has been flushed: textures are not
    // queued.
    EXPECT_EQ(recorder()->log().back(),
              call("SetTexture", {0, reinterpret_cast<std::uintptr_t>(
                                         RwD3D8RasterGetExtension(alpha)->resource)}));
    // Binding the raster is enough to turn blending on, without vertex alpha. The second colour
    // argument is missing from the list because it is still the diffuse colour from device start.
    const std::vector<std::string> blending = {
        rs(D3DRS_ALPHABLENDENABLE, 1),
        rs(D3DRS_ALPHATESTENABLE, 1),
        tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
        tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
        tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
    };
    EXPECT_EQ(flushed(), blending);
    RwRaster* bound = nullptr;
    EXPECT_EQ(RwD3D8GetEngineRenderState(rwRENDERSTATETEXTURERASTER, &bound), 1);
    EXPECT_EQ(bound, alpha);

    ASSERT_EQ(RwD3D8SetEngineRenderState(rwRENDERSTATETEXTURERASTER, opaque), 1);
    // The colour operation stays as it was, since the stage is still textured. Only the states
    // that depend on alpha change.
    const std::vector<std::string> opaqueStates = {rs(D3DRS_ALPHABLENDENABLE, 0),
                                                   rs(D3DRS_ALPHATESTENABLE, 0),
                                                   tss(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE)};
    EXPECT_EQ(flushed(), opaqueStates);

    // A raster on stage 1 modulates the current colour.
    ASSERT_EQ(RwD3D8SetStageRaster(alpha, 1), 1);
    // The raster has alpha, but on stage 1 it does not touch blending, so no render state is sent.
    const std::vector<std::string> stage1 = {tss(1, D3DTSS_COLOROP, D3DTOP_MODULATE),
                                             tss(1, D3DTSS_COLORARG1, D3DTA_TEXTURE),
                                             tss(1, D3DTSS_COLORARG2, D3DTA_CURRENT)};
    EXPECT_EQ(flushed(), stage1);
    ASSERT_EQ(RwD3D8SetStageRaster(nullptr, 1), 1);
    // Switching the colour operation off is all that is sent. The stage's arguments keep their old
    // values.
    const std::vector<std::string> unbound = {tss(1, D3DTSS_COLOROP, D3DTOP_DISABLE)};
    EXPECT_EQ(flushed(), unbound);
    EXPECT_EQ(recorder()->count("SetTexture"), 0); // the flush makes none
}

TEST_F(RenderStates, TextureAlreadyBoundOnlyRechecksAddressingAndFilter)
{
    RwTexture texture = {};
    texture.raster = makeRaster(false);
    // The low byte holds the filter, the next four bits the U addressing and the four after them
    // the V addressing. This makes 0x1102: filter 2 with both axes wrapping.
    texture.filterAddressing = 2 | (1 << 8) | (1 << 12);
    ASSERT_EQ(RwD3D8SetTexture(&texture, 0), 1);
    RwD3D8FlushRenderStates();
    recorder()->clear();

    // Now 0x1303: filter 3, U clamped and V still wrapping. The raster is unchanged, so no bind
    // follows, and V is absent from the expected list.
    texture.filterAddressing = 3 | (3 << 8) | (1 << 12);
    ASSERT_EQ(RwD3D8SetTexture(&texture, 0), 1);
    EXPECT_EQ(recorder()->count("SetTexture"), 0);
    const std::vector<std::string> expected = {
        tss(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP), tss(0, D3DTSS_MINFILTER, D3DTEXF_POINT),
        tss(0, D3DTSS_MAGFILTER, D3DTEXF_POINT), tss(0, D3DTSS_MIPFILTER, D3DTEXF_POINT)};
    EXPECT_EQ(flushed(), expected);
    EXPECT_EQ(getEngine(rwRENDERSTATETEXTUREFILTER), 3u);
    EXPECT_EQ(getEngine(rwRENDERSTATETEXTUREADDRESSU), 3u);

    ASSERT_EQ(RwD3D8SetTexture(nullptr, 0), 1);
    EXPECT_EQ(RwD3D8GetStageRaster(0), nullptr);
    EXPECT_EQ(recorder()->log().back(), call("SetTexture", {0, 0}));
}

TEST_F(RenderStates, EngineValuesReadBackFromTheMirror)
{
    struct Case
    {
        RwInt32 id;
        RwUInt32 value;
    };
    // Each state is set and read back at once, with no flush in between, so the values must come
    // from the driver's copy.
    const Case cases[] = {
        {rwRENDERSTATESHADEMODE, 1},           {rwRENDERSTATEBORDERCOLOR, 0xFF00FF00},
        {rwRENDERSTATEFOGCOLOR, 0x12345678},   {rwRENDERSTATECULLMODE, 1},
        {rwRENDERSTATESTENCILENABLE, 1},       {rwRENDERSTATESTENCILFAIL, 3},
        {rwRENDERSTATESTENCILZFAIL, 4},        {rwRENDERSTATESTENCILPASS, 5},
        {rwRENDERSTATESTENCILFUNCTION, 2},     {rwRENDERSTATESTENCILFUNCTIONREF, 7},
        {rwRENDERSTATESTENCILFUNCTIONMASK, 9}, {rwRENDERSTATESTENCILFUNCTIONWRITEMASK, 11},
        {rwRENDERSTATEDESTBLEND, 2},           {rwRENDERSTATEALPHATESTFUNCTION, 7},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(setEngine(c.id, c.value), 1) << c.id;
        EXPECT_EQ(getEngine(c.id), c.value) << c.id;
    }
    // The two stencil masks were given different values, 9 and 11, so mixing them up would show
    // here.
    EXPECT_EQ(pending(D3DRS_STENCILWRITEMASK), 11u);
    EXPECT_EQ(pending(D3DRS_SHADEMODE), static_cast<RwUInt32>(D3DSHADE_FLAT));
}
