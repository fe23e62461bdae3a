/*
 * Sets up lights on a software Direct3D 8 device and checks the outcome in the recorded device
 * calls, the device's own state and the lighting module's list of enabled lights. A light passes
 * through two steps: a set-up call gives it an index, writes it to the device and puts it in a
 * pending set, and RwD3D8EnableLights then makes that set the enabled one and empties it. The
 * sector and atomic set-ups run both steps themselves, while tests that set lights by hand have to
 * finish with the enabling call. Global lights come from the world's list; local ones come through
 * the tie functions, which LocalLighting replaces with lookups in two maps.
 */
#include "engine/world/rpd3d8lights.h"

#include "engine/world/rpties.h"
#include "engine/world/rpworldplugin.h"
#include "tests/engine/d3d8/driverfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <vector>

namespace
{
constexpr RwReal pi = std::numbers::pi_v<RwReal>;

// The lighting on the software device, in a lit world made current.
class Lighting : public DriverTest
{
protected:
    // The world plugin is registered before the engine starts, because plugin data can be attached
    // to engine objects only until then. The lighting opens after the device exists, as it reads
    // the device's light limit.
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_NO_FATAL_FAILURE(startGameMode());
        ASSERT_TRUE(RwD3D8LightingOpen());
        const RwBBox box{{100, 100, 100}, {-100, -100, -100}};
        world_ = RwWorldCreate(&box);
        ASSERT_NE(world_, nullptr);
        // Sectors take their lit state from the world's flags, so without this flag a sector
        // set-up would turn lighting off and set no light.
        world_->flags |= rwGEOMETRYLIGHT;
        RwEngineInstancePtr->curWorld = world_;
        // Starting the engine makes device calls of its own; dropping them here lets the tests
        // compare whole call lists.
        recorder()->clear();
    }

    // Runs in the reverse order of use: lights leave the world's list before the world goes, and
    // the world stops being current before it is destroyed. The null checks cover a SetUp that
    // stopped half way.
    void TearDown() override
    {
        _rwD3D8LightingSetTieFunctions(nullptr);
        for (RwLight* light : lights_)
            destroy(light);
        for (RwAtomic* atomic : atomics_)
            RwAtomicDestroy(atomic);
        if (RwEngineInstancePtr != nullptr) RwEngineInstancePtr->curWorld = nullptr;
        if (world_ != nullptr) RwWorldDestroy(world_);
        RwD3D8LightingClose();
        DriverTest::TearDown();
    }

    // A light on its own frame at a position, kept until the test ends.
    RwLight* light(RwUInt8 type, RwRGBAReal color = {1, 1, 1, 1}, RwV3d at = {0, 0, 0},
                   RwReal radius = 0, RwUInt8 flags = rwLIGHTLIGHTATOMICS | rwLIGHTLIGHTWORLD)
    {
        RwLight* l = RwLightCreate(type);
        EXPECT_NE(l, nullptr);
        // A fatal assertion can't be used in a function that returns a value, so the failure is
        // recorded above and null is returned here.
        if (l == nullptr) return nullptr;
        RwFrame* frame = RwFrameCreate();
        RwFrameTranslate(frame, &at, 0);
        RwLightSetFrame(l, frame);
        RwLightSetColor(l, &color);
        RwLightSetRadius(l, radius);
        RwLightSetFlags(l, flags);
        lights_.push_back(l);
        return l;
    }

    // Puts a global light into the world's list, behind those put there before.
    RwLight* global(RwUInt8 type, RwRGBAReal color, RwUInt8 flags)
    {
        RwLight* l = light(type, color, {0, 0, 0}, 0, flags);
        // The link is appended by hand, without RwWorldAddLight, so destroy() has to take it out
        // by hand as well.
        rwLinkListAppendLLLink(&world_->globalLights, &l->inWorldLink);
        return l;
    }

    // A null next pointer means that the light is in no list. The frame is fetched before the
    // light is destroyed, since it is released separately and can't be reached through the light
    // afterwards.
    void destroy(RwLight* l)
    {
        if (l->inWorldLink.next != nullptr)
        {
            rwLLLinkRemove(&l->inWorldLink);
            rwLLLinkInitialize(&l->inWorldLink);
        }
        RwFrame* frame = RwLightGetFrame(l);
        RwLightDestroy(l);
        if (frame != nullptr) RwFrameDestroy(frame);
    }

    // Destroys a light in the middle of a test. It leaves lights_ first, or TearDown would destroy
    // it a second time.
    void forget(RwLight* l)
    {
        std::erase(lights_, l);
        destroy(l);
    }

    // An atomic without a frame (its space is the world's) whose geometry has
    // the given flags and whose bounding sphere is the given one.
    RwAtomic* atomic(RwUInt32 geometryFlags, RwBoundingSphere sphere = {{0, 0, 0}, 1})
    {
        RwAtomic* a = RwAtomicCreate();
        EXPECT_NE(a, nullptr);
        RwGeometry* g = RwGeometryCreateEmpty(sphere.radius);
        EXPECT_NE(g, nullptr);
        g->flags = geometryFlags;
        RwAtomicSetGeometry(a, g, 0);
        RwGeometryDestroy(g); // the atomic holds it
        a->boundingSphere = sphere;
        // With the dirty flag left on, the sphere would be worked out again from the geometry and
        // the one given by the test would be lost.
        a->interpolator.flags &= ~rwINTERPOLATORDIRTYSPHERE;
        atomics_.push_back(a);
        return a;
    }

    // The index is -1 until the light's first set-up.
    static RwInt32 indexOf(RwLight* l) { return RwD3D8LightGetExtension(l)->index; }

    // Reads the light back from the software device. An index of -1 turns into a huge key, so at()
    // throws instead of returning some other light.
    const D3DLIGHT8& deviceLight(RwInt32 index)
    {
        return d3d8::drawState(RwD3D8Device.device)
            ->lights.at(static_cast<std::size_t>(index))
            .light;
    }

    static RwUInt32 renderState(RwUInt32 state)
    {
        // The start value is one that no test expects, so a read that fails can't pass for a 0 or
        // a 1.
        RwUInt32 value = 0xDEADBEEF;
        RwD3D8GetRenderState(state, &value);
        return value;
    }

    // Copies the list, in the order in which the lights were set, so that a later set-up can't
    // change what a test is comparing.
    std::vector<RwInt32> enabled()
    {
        const RwInt32* e = _rwD3D8LightingEnabled();
        return std::vector<RwInt32>(e, e + _rwD3D8LightingEnabledCount());
    }

    RwWorld* world_ = nullptr;
    // The fixture owns these lights and their frames; a light destroyed earlier has to go through
    // forget().
    std::vector<RwLight*> lights_;
    std::vector<RwAtomic*> atomics_;
};

// Ties made up by a test: lights per sector and sectors per atomic.
std::map<RwWorldSector*, std::vector<RwLight*>> sectorLights;
std::map<RwAtomic*, std::vector<RwWorldSector*>> atomicSectors;

// Follows the walk's contract: a callback that returns null ends the walk early, and the sector is
// returned either way. A sector without an entry gets an empty list from operator[] and so has no
// lights.
RwWorldSector* testLightsInSector(RwWorldSector* sector, RwLightCallBack callBack, void* data)
{
    for (RwLight* l : sectorLights[sector])
        if (callBack(l, data) == nullptr) break;
    return sector;
}

// The same contract for an atomic's sectors. A light tied to two of them is offered twice, which
// the test of shared lights relies on.
RwAtomic* testSectorsOfAtomic(RwAtomic* atomic, RwWorldSectorCallBack callBack, void* data)
{
    for (RwWorldSector* s : atomicSectors[atomic])
        if (callBack(s, data) == nullptr) break;
    return atomic;
}

// The tie functions are plain function pointers and can't reach a fixture's members, so the maps
// live outside it. They are emptied before and after a test because their keys and values are
// pointers that die with it.
class LocalLighting : public Lighting
{
protected:
    void SetUp() override
    {
        Lighting::SetUp();
        sectorLights.clear();
        atomicSectors.clear();
        const RwD3D8LightTieFunctions ties{testLightsInSector, testSectorsOfAtomic};
        _rwD3D8LightingSetTieFunctions(&ties);
    }
    void TearDown() override
    {
        sectorLights.clear();
        atomicSectors.clear();
        Lighting::TearDown();
    }
    // Any two distinct sector addresses will do: the walk only passes them on.
    RwWorldSector sectorA_{};
    RwWorldSector sectorB_{};
};

TEST_F(Lighting, NewLightsCarryTheDefaultExtension)
{
    EXPECT_GE(RwLightGetPluginOffset(rwID_D3D8LIGHTEXTENSION), 0);
    RwLight* l = light(rwLIGHTPOINT);
    const RwD3D8LightExtension* ext = RwD3D8LightGetExtension(l);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->index, -1);
    EXPECT_EQ(ext->attenuation[0], 1.0f);
    EXPECT_EQ(ext->attenuation[1], 0.0f);
    EXPECT_EQ(ext->attenuation[2], 5.0f);
    // A light counts as already seen when its stamp equals the engine's counter, so a new one
    // starts one behind. The cast makes the step wrap: a counter of 0 gives 65535.
    EXPECT_EQ(l->lightFrame, static_cast<RwUInt16>(RwEngineInstancePtr->lightFrame - 1));
}

TEST_F(Lighting, WorldRegistrationAttachesTheExtensionLast)
{
    // Plugin data is handed out in registration order: the ties' light
    // extension, the clump extension, then the device's.
    const RwInt32 device = RwLightGetPluginOffset(rwID_D3D8LIGHTEXTENSION);
    EXPECT_LT(RwLightGetPluginOffset(rwID_WORLDOBJTIESMODULE),
              RwLightGetPluginOffset(rwID_CLUMPEXTENSION));
    EXPECT_LT(RwLightGetPluginOffset(rwID_CLUMPEXTENSION), device);
    // The structure ends where the device's extension ends, so no other plugin data follows it.
    EXPECT_EQ(static_cast<std::size_t>(_rwLightGetRegistry()->sizeOfStruct),
              static_cast<std::size_t>(device) + sizeof(RwD3D8LightExtension));
}

TEST_F(Lighting, OpenReadsTheDeviceLimitAndClearsTheAmbientColour)
{
    EXPECT_EQ(_rwD3D8LightingMaxActiveLights(), 8u);
    EXPECT_EQ(_rwD3D8LightingNextIndex(), 0);
    EXPECT_EQ(RwD3D8AmbientLight.red, 0.0f);
    EXPECT_EQ(RwD3D8AmbientLight.alpha, 1.0f);
}

TEST_F(Lighting, IndicesAreKeptForLifeAndRecycled)
{
    RwLight* a = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 5);
    RwLight* b = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 5);
    RwLight* c = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 5);
    // A result of 1 says that the light was set on the device. The indices are handed out in order
    // of first set-up: 0, 1, 2.
    for (RwLight* l : {a, b, c})
        EXPECT_EQ(RwD3D8SetLocalLight(l), 1);
    EXPECT_EQ(indexOf(a), 0);
    EXPECT_EQ(indexOf(b), 1);
    EXPECT_EQ(indexOf(c), 2);
    // A second set-up keeps the index.
    EXPECT_EQ(RwD3D8SetLocalLight(b), 1);
    EXPECT_EQ(indexOf(b), 1);
    // Ends the pending set, so that b is no longer waiting in it when it is destroyed.
    RwD3D8EnableLights(1);
    forget(b);
    // Destroying b puts its index 1 on the free list. The next new light, d, takes 1 from there,
    // and e, finding the list empty, gets the next unused index, 3.
    EXPECT_EQ(_rwD3D8LightingFreeIndexCount(), 1);
    RwLight* d = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 5);
    EXPECT_EQ(RwD3D8SetLocalLight(d), 1);
    EXPECT_EQ(indexOf(d), 1);
    EXPECT_EQ(_rwD3D8LightingFreeIndexCount(), 0);
    RwLight* e = light(rwLIGHTDIRECTIONAL);
    EXPECT_EQ(RwD3D8SetDirectionalLight(e), 1);
    EXPECT_EQ(indexOf(e), 3);
    RwD3D8EnableLights(1);
}

TEST_F(Lighting, LocalLightsBecomeDeviceLightsByType)
{
    const RwReal quarter = pi / 4; // cone angle pi/4: cone of pi/2 on the device
    const struct
    {
        const char* name;
        RwUInt8 type;
        // Minus the cosine of half the cone: 0 gives acos(0) = pi/2 and so a device cone phi of
        // pi, while -cos(pi/4) gives a phi of pi/2.
        RwReal minusCosAngle;
        RwReal radius;
        RwInt32 set;
        D3DLIGHTTYPE deviceType;
        // The inner cone. It equals phi for the narrow hard spot, stays 0.001 below it at the full
        // half space, and is 0 for a soft spot, whose light fades from the axis outwards.
        RwReal theta;
        RwReal phi;
        bool pointsAlongAt;
    } cases[] = {
        {"point", rwLIGHTPOINT, 0.0f, 10, 1, D3DLIGHT_POINT, 0, 0, false},
        {"spot of a half space", rwLIGHTSPOT, 0.0f, 10, 1, D3DLIGHT_SPOT, pi - 0.001f, pi, true},
        {"narrow spot", rwLIGHTSPOT, -std::cos(quarter), 4, 1, D3DLIGHT_SPOT,
         2 * RwReal(std::acos(std::cos(quarter))), 2 * RwReal(std::acos(std::cos(quarter))), true},
        {"soft spot", rwLIGHTSPOTSOFT, 0.0f, 10, 1, D3DLIGHT_SPOT, 0, pi, true},
        {"radius 0", rwLIGHTPOINT, 0.0f, 0, 0, D3DLIGHT_POINT, 0, 0, false},
        {"ambient", rwLIGHTAMBIENT, 0.0f, 10, 0, D3DLIGHT_POINT, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        recorder()->clear();
        RwLight* l = light(c.type, {0.5f, 0.25f, 1, 1}, {1, 2, 3}, c.radius);
        l->minusCosAngle = c.minusCosAngle;
        const RwV3d up{0, 1, 0};
        // Turns the at vector away from +z, so that a direction left at its default would be
        // noticed.
        RwFrameRotate(RwLightGetFrame(l), &up, 90, 1);
        ASSERT_EQ(RwD3D8SetLocalLight(l), c.set);
        // Every set-up takes an index, whether or not the light is set.
        EXPECT_GE(indexOf(l), 0);
        if (!c.set)
        {
            EXPECT_TRUE(calls({"SetLight"}).empty());
            continue;
        }
        EXPECT_EQ(calls({"SetLight"}).size(), 1u);
        const D3DLIGHT8& d = deviceLight(indexOf(l));
        // The expected position is read from the frame's matrix and not taken as {1, 2, 3},
        // because the turn may move the light too, depending on how it combines with the
        // translation.
        const RwMatrix* m = RwFrameGetWorldMatrix(RwLightGetFrame(l));
        EXPECT_EQ(d.Type, c.deviceType);
        EXPECT_FLOAT_EQ(d.Diffuse.r, 0.5f);
        EXPECT_FLOAT_EQ(d.Diffuse.g, 0.25f);
        EXPECT_FLOAT_EQ(d.Diffuse.b, 1.0f);
        EXPECT_EQ(d.Diffuse.a, 1.0f);
        EXPECT_FLOAT_EQ(d.Position.x, m->pos.x);
        EXPECT_FLOAT_EQ(d.Position.y, m->pos.y);
        EXPECT_FLOAT_EQ(d.Position.z, m->pos.z);
        EXPECT_EQ(d.Range, c.radius);
        EXPECT_EQ(d.Falloff, 1.0f);
        EXPECT_FLOAT_EQ(d.Attenuation0, 1.0f);
        EXPECT_FLOAT_EQ(d.Attenuation1, 0.0f);
        // The default factor 5 is divided by the squared radius: 0.05 for a radius of 10, 0.3125
        // for 4.
        EXPECT_FLOAT_EQ(d.Attenuation2, 5.0f / (c.radius * c.radius));
        EXPECT_FLOAT_EQ(d.Theta, c.theta);
        EXPECT_FLOAT_EQ(d.Phi, c.phi);
        if (c.pointsAlongAt)
        {
            EXPECT_FLOAT_EQ(d.Direction.x, m->at.x);
            // After a quarter turn this component is close to 0, where a relative comparison would
            // fail on the rounding left by the sine and cosine.
            EXPECT_NEAR(d.Direction.z, m->at.z, 1e-6);
        }
        else
        {
            EXPECT_EQ(d.Direction.x, 0.0f);
            EXPECT_EQ(d.Direction.z, 0.0f);
        }
    }
    RwD3D8EnableLights(1);
}

TEST_F(Lighting, PointLightOfRadiusTenGetsTheScaledAttenuation)
{
    RwLight* l = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 10);
    ASSERT_EQ(RwD3D8SetLocalLight(l), 1);
    const D3DLIGHT8& d = deviceLight(indexOf(l));
    EXPECT_FLOAT_EQ(d.Attenuation0, 1.0f);
    EXPECT_FLOAT_EQ(d.Attenuation1, 0.0f);
    // 5 / (10 * 10) = 0.05. At the full range of 10 the light is then down to 1 / (1 + 0.05 *
    // 100), a sixth of its strength.
    EXPECT_FLOAT_EQ(d.Attenuation2, 0.05f);
    EXPECT_EQ(d.Range, 10.0f);
    RwD3D8EnableLights(1);
}

TEST_F(Lighting, SectorOfALitWorldSumsAmbientAndEnablesTheDirectionalLight)
{
    global(rwLIGHTAMBIENT, {0.2f, 0.2f, 0.2f, 1}, rwLIGHTLIGHTWORLD);
    RwLight* sun = global(rwLIGHTDIRECTIONAL, {1, 0.5f, 0, 1}, rwLIGHTLIGHTWORLD);
    global(rwLIGHTAMBIENT, {0.7f, 0.7f, 0.7f, 1}, rwLIGHTLIGHTATOMICS); // not for sectors
    RwWorldSector* sector = rwSectorAsAtomic(world_->rootSector);
    const RwUInt16 before = RwEngineInstancePtr->lightFrame;
    RwD3D8WorldSectorSetupLights(sector);
    // The counter moves on so that local lights stamped by an earlier set-up count as unseen
    // again; the cast lets 65535 wrap to 0.
    EXPECT_EQ(RwEngineInstancePtr->lightFrame, static_cast<RwUInt16>(before + 1));
    // The second ambient light is flagged for atomics and stays out; counting it would give 0.9.
    EXPECT_FLOAT_EQ(RwD3D8AmbientLight.red, 0.2f);
    EXPECT_FLOAT_EQ(RwD3D8AmbientLight.green, 0.2f);
    EXPECT_FLOAT_EQ(RwD3D8AmbientLight.blue, 0.2f);
    EXPECT_EQ(RwD3D8AmbientLight.alpha, 1.0f);
    // The device's ambient state is plain white while the actual sum stays in RwD3D8AmbientLight.
    EXPECT_EQ(renderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 1u);
    EXPECT_EQ(enabled(), std::vector<RwInt32>{indexOf(sun)});
    EXPECT_EQ(calls({"LightEnable"}), std::vector<std::string>{call("LightEnable", {0, 1})});
    const D3DLIGHT8& d = deviceLight(indexOf(sun));
    EXPECT_EQ(d.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(d.Diffuse.g, 0.5f);
    EXPECT_EQ(d.Direction.z, 1.0f); // the at vector of an unturned frame
}

TEST_F(Lighting, SectorOfAnUnlitWorldIsDrawnWithLightingOff)
{
    global(rwLIGHTDIRECTIONAL, {1, 1, 1, 1}, rwLIGHTLIGHTWORLD);
    world_->flags &= ~rwGEOMETRYLIGHT;
    RwWorldSector* sector = rwSectorAsAtomic(world_->rootSector);
    RwD3D8WorldSectorSetupLights(sector);
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 0u);
    EXPECT_TRUE(calls({"SetLight", "LightEnable"}).empty());
}

TEST_F(Lighting, AtomicWithoutNormalsGetsOnlyTheAmbientSum)
{
    // A directional light needs normals to act, so it is passed over and not even set.
    global(rwLIGHTDIRECTIONAL, {1, 1, 1, 1}, rwLIGHTLIGHTATOMICS);
    global(rwLIGHTAMBIENT, {0.25f, 0.5f, 0.125f, 1}, rwLIGHTLIGHTATOMICS);
    global(rwLIGHTAMBIENT, {0.25f, 0.25f, 0.25f, 1}, rwLIGHTLIGHTATOMICS);
    RwAtomic* a = atomic(rwGEOMETRYLIGHT);
    RwD3D8AtomicSetupLights(a);
    // The two ambient lights add up per channel: 0.25 + 0.25, 0.5 + 0.25 and 0.125 + 0.25.
    EXPECT_FLOAT_EQ(RwD3D8AmbientLight.red, 0.5f);
    EXPECT_FLOAT_EQ(RwD3D8AmbientLight.green, 0.75f);
    EXPECT_FLOAT_EQ(RwD3D8AmbientLight.blue, 0.375f);
    EXPECT_EQ(renderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 1u);
    EXPECT_TRUE(calls({"SetLight", "LightEnable"}).empty());
    EXPECT_TRUE(enabled().empty());
}

TEST_F(Lighting, AtomicWithoutNormalsOrAmbientLightIsDrawnUnlit)
{
    global(rwLIGHTDIRECTIONAL, {1, 1, 1, 1}, rwLIGHTLIGHTATOMICS);
    RwAtomic* a = atomic(rwGEOMETRYLIGHT);
    RwD3D8AtomicSetupLights(a);
    EXPECT_EQ(renderState(D3DRS_AMBIENT), 0u);
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 0u);
    EXPECT_TRUE(calls({"SetLight"}).empty());
}

TEST_F(Lighting, AtomicWithNormalsGetsItsDirectionalLights)
{
    RwLight* sun = global(rwLIGHTDIRECTIONAL, {1, 1, 1, 1}, rwLIGHTLIGHTATOMICS);
    global(rwLIGHTDIRECTIONAL, {1, 1, 1, 1}, rwLIGHTLIGHTWORLD); // sectors only
    RwAtomic* a = atomic(rwGEOMETRYLIGHT | rwGEOMETRYNORMALS);
    RwD3D8AtomicSetupLights(a);
    EXPECT_EQ(enabled(), std::vector<RwInt32>{indexOf(sun)});
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 1u);
}

TEST_F(Lighting, UnlitGeometryLeavesThePreviousLightsEnabled)
{
    global(rwLIGHTDIRECTIONAL, {1, 1, 1, 1}, rwLIGHTLIGHTATOMICS);
    RwD3D8AtomicSetupLights(atomic(rwGEOMETRYLIGHT | rwGEOMETRYNORMALS));
    ASSERT_EQ(enabled().size(), 1u);
    recorder()->clear();
    RwD3D8AtomicSetupLights(atomic(rwGEOMETRYNORMALS));
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 0u);
    EXPECT_TRUE(calls({"LightEnable"}).empty());
    // The list has to keep matching the device, since the next lit draw works out from it which
    // lights to switch off.
    EXPECT_EQ(enabled().size(), 1u);
    EXPECT_TRUE(d3d8::drawState(RwD3D8Device.device)->lights.at(0).enabled);
}

TEST_F(Lighting, AtomicOutsideAnyWorldIsDrawnUnlit)
{
    global(rwLIGHTAMBIENT, {1, 1, 1, 1}, rwLIGHTLIGHTATOMICS);
    // The ambient light is still in world_'s list, but the set-up finds lights through the current
    // world.
    RwEngineInstancePtr->curWorld = nullptr;
    RwD3D8AtomicSetupLights(atomic(rwGEOMETRYLIGHT | rwGEOMETRYNORMALS));
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 0u);
}

TEST_F(Lighting, EnablingSwitchesOffOnlyTheLightsNoLongerSet)
{
    RwLight* a = light(rwLIGHTDIRECTIONAL);
    RwLight* b = light(rwLIGHTDIRECTIONAL);
    RwLight* c = light(rwLIGHTDIRECTIONAL);
    RwD3D8SetDirectionalLight(a);
    RwD3D8SetDirectionalLight(b);
    RwD3D8EnableLights(1);
    EXPECT_EQ(enabled(), (std::vector<RwInt32>{0, 1}));
    recorder()->clear();
    RwD3D8SetDirectionalLight(c);
    RwD3D8SetDirectionalLight(b);
    RwD3D8EnableLights(1);
    // c gets the new index 2 and was set first, so it comes before b. Light 0 is missing from the
    // new set and is switched off before 2 is switched on.
    EXPECT_EQ(enabled(), (std::vector<RwInt32>{2, 1}));
    // b stays enabled on the device: the cache skips its enabling.
    EXPECT_EQ(calls({"LightEnable"}),
              (std::vector<std::string>{call("LightEnable", {0, 0}), call("LightEnable", {2, 1})}));
    recorder()->clear();
    // Nothing set but lit by ambient light: every enabled light goes off.
    RwD3D8EnableLights(1);
    EXPECT_TRUE(enabled().empty());
    EXPECT_EQ(calls({"LightEnable"}),
              (std::vector<std::string>{call("LightEnable", {2, 0}), call("LightEnable", {1, 0})}));
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 1u);
}

TEST_F(Lighting, LightsBeyondTheDeviceLimitAreSetButNotEnabled)
{
    for (int i = 0; i < 10; ++i)
        global(rwLIGHTDIRECTIONAL, {RwReal(i) / 10, 0, 0, 1}, rwLIGHTLIGHTWORLD);
    RwWorldSector* sector = rwSectorAsAtomic(world_->rootSector);
    RwD3D8WorldSectorSetupLights(sector);
    // The limit of 8 applies to enabling and not to setting: ten lights are written, and those set
    // first win the places.
    EXPECT_EQ(calls({"SetLight"}).size(), 10u);
    EXPECT_EQ(enabled(), (std::vector<RwInt32>{0, 1, 2, 3, 4, 5, 6, 7}));
    const auto enables = calls({"LightEnable"});
    ASSERT_EQ(enables.size(), 8u);
    EXPECT_EQ(enables.back(), call("LightEnable", {7, 1}));
}

TEST_F(LocalLighting, SectorTakesEveryTiedLightForSectors)
{
    RwLight* near = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 10);
    RwLight* far = light(rwLIGHTPOINT, {1, 1, 1, 1}, {90, 90, 90}, 1); // no range test
    RwLight* atomicsOnly = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 10, rwLIGHTLIGHTATOMICS);
    RwLight* flat = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 0);
    sectorLights[&sectorA_] = {near, far, atomicsOnly, flat};
    RwD3D8WorldSectorSetupLights(&sectorA_);
    EXPECT_EQ(enabled(), (std::vector<RwInt32>{indexOf(near), indexOf(far)}));
    // No index means that the flag kept this light from being set up at all. The radius 0 light
    // does reach the set-up, which refuses it.
    EXPECT_EQ(indexOf(atomicsOnly), -1);
    EXPECT_EQ(renderState(D3DRS_AMBIENT), 0u); // no global light
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 1u);
}

TEST_F(LocalLighting, SectorWithOnlyARadiusZeroLightIsUnlit)
{
    sectorLights[&sectorA_] = {light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 0)};
    RwD3D8WorldSectorSetupLights(&sectorA_);
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 0u);
}

TEST_F(LocalLighting, AtomicTakesEachLightInReachOnce)
{
    // At distance 5 the light is within 4 + 2 = 6 of the atomic's centre and counts. The next one
    // sits at exactly 6 and doesn't, so touching spheres are not enough.
    RwLight* shared = light(rwLIGHTPOINT, {1, 1, 1, 1}, {5, 0, 0}, 4);
    RwLight* outOfReach = light(rwLIGHTPOINT, {1, 1, 1, 1}, {6, 0, 0}, 4); // 6 = 4 + 2
    RwLight* sectorsOnly = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 4, rwLIGHTLIGHTWORLD);
    RwAtomic* a = atomic(rwGEOMETRYLIGHT | rwGEOMETRYNORMALS, {{0, 0, 0}, 2});
    sectorLights[&sectorA_] = {shared, outOfReach};
    sectorLights[&sectorB_] = {sectorsOnly, shared};
    atomicSectors[a] = {&sectorA_, &sectorB_};
    RwD3D8AtomicSetupLights(a);
    // The shared light is met through both sectors; the stamp left at the first meeting makes the
    // second one skip it.
    EXPECT_EQ(calls({"SetLight"}).size(), 1u);
    EXPECT_EQ(enabled(), std::vector<RwInt32>{indexOf(shared)});
    EXPECT_EQ(indexOf(outOfReach), -1);
    EXPECT_EQ(shared->lightFrame, RwEngineInstancePtr->lightFrame);
    // A light is stamped before its distance is tested, so one out of reach isn't measured again
    // through another sector. The light for sectors fails the flag test earlier and keeps its old
    // stamp.
    EXPECT_EQ(outOfReach->lightFrame, RwEngineInstancePtr->lightFrame);
    EXPECT_NE(sectorsOnly->lightFrame, RwEngineInstancePtr->lightFrame);
    // The next callback looks at the lights again.
    RwD3D8AtomicSetupLights(a);
    EXPECT_EQ(enabled(), std::vector<RwInt32>{indexOf(shared)});
}

TEST_F(LocalLighting, AtomicWithoutNormalsTakesNoLocalLight)
{
    RwLight* l = light(rwLIGHTPOINT, {1, 1, 1, 1}, {0, 0, 0}, 10);
    RwAtomic* a = atomic(rwGEOMETRYLIGHT);
    sectorLights[&sectorA_] = {l};
    atomicSectors[a] = {&sectorA_};
    const RwUInt16 before = RwEngineInstancePtr->lightFrame;
    RwD3D8AtomicSetupLights(a);
    // An unchanged counter shows that the walk over the ties wasn't started.
    EXPECT_EQ(RwEngineInstancePtr->lightFrame, before);
    EXPECT_EQ(indexOf(l), -1);
    EXPECT_EQ(renderState(D3DRS_LIGHTING), 0u);
}

TEST_F(Lighting, TiedLocalLightsReachTheSectorAndTheAtomicsInIt)
{
    RwLight* nearby = light(rwLIGHTPOINT, {1, 1, 1, 1}, {3, 0, 0}, 4);
    RwLight* distant = light(rwLIGHTPOINT, {1, 1, 1, 1}, {50, 50, 50}, 4);
    ASSERT_NE(RwWorldAddLight(world_, nearby), nullptr);
    ASSERT_NE(RwWorldAddLight(world_, distant), nullptr);
    RwClump* clump = RwClumpCreate();
    ASSERT_NE(clump, nullptr);
    RwFrame* frame = RwFrameCreate();
    RwClumpSetFrame(clump, frame);
    RwAtomic* a = atomic(rwGEOMETRYLIGHT | rwGEOMETRYNORMALS, {{0, 0, 0}, 1});
    std::erase(atomics_, a); // the clump owns it
    RwAtomicSetFrame(a, frame);
    RwClumpAddAtomic(clump, a);
    ASSERT_NE(RwWorldAddClump(world_, clump), nullptr);
    // The frames moved since they were made; their world matrices have to be current before the
    // set-ups compare positions.
    ASSERT_TRUE(RwFrameSyncDirtyList());

    // The world's one sector: both lights are tied to it.
    auto* sector = rwSectorAsAtomic(world_->rootSector);
    RwD3D8WorldSectorSetupLights(sector);
    // A sector takes its tied lights without a range test, so the distant one counts here.
    EXPECT_EQ(enabled().size(), 2u);
    // The atomic, at 3 from the near light of radius 4, is reached by it only.
    RwD3D8AtomicSetupLights(a);
    EXPECT_EQ(enabled(), std::vector<RwInt32>{indexOf(nearby)});

    RwWorldRemoveClump(world_, clump);
    RwClumpDestroy(clump);
    // Lights added through the world leave through it as well, before TearDown destroys them and
    // the world.
    RwWorldRemoveLight(world_, nearby);
    RwWorldRemoveLight(world_, distant);
}

// A device reporting no limit lets every light on.
class UnlimitedLighting : public DriverTest
{
};

TEST_F(UnlimitedLighting, NoReportedLimitMeansNoLimit)
{
    d3d8::DeviceProfile profile = d3d8::mainProfile();
    profile.caps.MaxActiveLights = 0;
    // The profile has to be in place before the device starts, which is why this test doesn't
    // build on Lighting, whose SetUp has started it already.
    useProfile(profile);
    ASSERT_TRUE(RwWorldPluginRegister());
    ASSERT_NO_FATAL_FAILURE(startGameMode());
    ASSERT_TRUE(RwD3D8LightingOpen());
    // A limit of 0 becomes the largest unsigned value, so the comparison with the number of lights
    // needs no special case.
    EXPECT_EQ(_rwD3D8LightingMaxActiveLights(), 0xFFFFFFFFu);
    RwD3D8LightingClose();
}

} // namespace
