// The installer of the stage's global slots: every slot reaches its
// accessor, the outlets are connected last and disconnected first, a
// forgotten slot (or one set in a stage that must not have it) is named in
// the debug output and counted, and nothing of a previous stage lingers.
#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/fsmcache.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/effects/StageLightSet.h"
#include "src/stage/StageSlots.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stageslots_test {

namespace
{
// Installs StageSlots records and checks what comes out: the fault count that InstallStageSlots
// returns, the slot names in the debug text, the pointers the global accessors hand back, and the
// moment the outlets are called. The fixture fills a record that is complete for an ordinary
// stage, and each test copies it and changes what it needs. The debug text and the outlet calls
// are kept at namespace scope, because plain functions record them. Installed slots are global and
// outlast a test unless ClearStageSlots is called.
std::string debugText;
// Appends, so that the messages of one install, which may name several slots, can be searched
// together. Tests clear the text before an install they want to look at alone.
void capture(const char* text)
{
    debugText += text;
}

// The classes the slots name but this test never calls: distinct
// addresses stand for them.
unsigned char storage[16];
// The pointers are only compared with each other and with null, never followed. Each index gives
// its own address, so a slot that landed in another's accessor would be noticed. An index must be
// below 16 and not used twice in one record.
template <class T> T* stand(int i)
{
    return reinterpret_cast<T*>(&storage[i]);
}

struct Events : StageEventManagerDouble
{
    void QueueEvent(RwInt32, RwInt32) override {}
};

// Covers the nine slots that must stand in every stage but the home stage, which has no colour
// animation. The effects and light pulse are optional, and items, projectiles and spotlights are
// left out as well.
bool everyOtherSlotSet()
{
    return GetStageEventManager() != nullptr && GetShadowManager() != nullptr &&
           GetSimpleShadow() != nullptr && GetStageLightSet() != nullptr &&
           GetBeamRenderer() != nullptr && GetTargetMarker() != nullptr &&
           GetMaterialAnimManager() != nullptr && GetInteractiveObjectManager() != nullptr &&
           GetFsmCache() != nullptr;
}

std::vector<std::string> outletCalls;
// Looks at the accessors at the moment of the call. The recorded string therefore tells the order:
// connecting before the last slot is written, or disconnecting after the first is emptied, would
// read "with a slot missing".
void outlets(bool connect)
{
    outletCalls.push_back(std::string(connect ? "connect" : "disconnect") +
                          (everyOtherSlotSet() ? " with every slot" : " with a slot missing"));
}

class StageSlotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        debugText.clear();
        outletCalls.clear();
        // From here on every complaint of the installer lands in debugText. The spotlights are
        // left unset below, because only stage 13 may have them.
        SetDebugOutputHook(capture);
        slots.eventManager = &events;
        slots.shadows = stand<ShadowManager>(0);
        slots.simpleShadows = stand<SimpleShadow>(1);
        slots.lights = &lights;
        slots.beams = stand<BeamRenderer>(2);
        slots.targetMarker = stand<TargetMarker>(3);
        slots.colourAnimation = stand<MaterialAnimManager>(4);
        slots.objects = stand<InteractiveObjectManager>(5);
        slots.fsmCache = &cache;
        slots.outlets = outlets;
        slots.effects = stand<SpecEffMan>(6);
        slots.lightPulse = stand<StageLightPulse>(7);
        slots.items = stand<ItemManager>(8);
        slots.ammo = stand<AmmoManager>(9);
    }
    void TearDown() override
    {
        // Slots are emptied while the fixture's members still exist: the global slots point at
        // events, lights and cache, which die with the fixture. Some tests end with a stage still
        // installed and rely on this.
        ClearStageSlots();
        SetDebugOutputHook(nullptr);
    }

    Events events;
    StageLightSet lights;
    FsmCache cache;
    StageSlots slots;
};
} // namespace

TEST_F(StageSlotsTest, EverySlotReachesItsAccessorAndLeavesAgain)
{
    // Stage 5 is neither the home stage nor stage 13, so the fixture's record fits it as it is: no
    // fault and no message.
    EXPECT_EQ(InstallStageSlots(5, slots), 0) << debugText;
    EXPECT_TRUE(debugText.empty()) << debugText;
    EXPECT_EQ(GetStageEventManager(), &events);
    EXPECT_EQ(GetSpecEffMan(), slots.effects);
    EXPECT_EQ(GetShadowManager(), slots.shadows);
    EXPECT_EQ(GetSimpleShadow(), slots.simpleShadows);
    EXPECT_EQ(GetStageLightSet(), &lights);
    EXPECT_EQ(GetStageLightPulse(), slots.lightPulse);
    EXPECT_EQ(GetBeamRenderer(), slots.beams);
    EXPECT_EQ(GetTargetMarker(), slots.targetMarker);
    EXPECT_EQ(GetMaterialAnimManager(), slots.colourAnimation);
    // Empty without being a fault, since outside stage 13 the spotlights must not be set.
    EXPECT_EQ(GetSpotlightManager(), nullptr);
    EXPECT_EQ(GetInteractiveObjectManager(), slots.objects);
    EXPECT_EQ(GetItemManager(), slots.items);
    EXPECT_EQ(GetAmmoManager(), slots.ammo);
    EXPECT_EQ(GetFsmCache(), &cache);

    // Cleared here rather than left to TearDown, so the test can look at the outlets' second call
    // and at the emptied accessors.
    ClearStageSlots();
    // The outlets see every manager when they connect and still see them
    // when they disconnect.
    EXPECT_EQ(outletCalls,
              (std::vector<std::string>{"connect with every slot", "disconnect with every slot"}));
    EXPECT_EQ(GetStageEventManager(), nullptr);
    EXPECT_EQ(GetSpecEffMan(), nullptr);
    EXPECT_EQ(GetShadowManager(), nullptr);
    EXPECT_EQ(GetSimpleShadow(), nullptr);
    EXPECT_EQ(GetStageLightSet(), nullptr);
    EXPECT_EQ(GetStageLightPulse(), nullptr);
    EXPECT_EQ(GetBeamRenderer(), nullptr);
    EXPECT_EQ(GetTargetMarker(), nullptr);
    EXPECT_EQ(GetMaterialAnimManager(), nullptr);
    EXPECT_EQ(GetInteractiveObjectManager(), nullptr);
    EXPECT_EQ(GetItemManager(), nullptr);
    EXPECT_EQ(GetAmmoManager(), nullptr);
    EXPECT_EQ(GetFsmCache(), nullptr);
    // Clearing twice disconnects nothing twice.
    ClearStageSlots();
    // Still the one connect and the one disconnect: the first clear also forgot the outlets.
    EXPECT_EQ(outletCalls.size(), 2u);
}

TEST_F(StageSlotsTest, AForgottenSlotIsNamedAndCounted)
{
    // Each case pairs the text expected in the message with a function that empties just that
    // slot. The quotes belong to the text, so a whole slot name has to match.
    const struct
    {
        const char* name;
        void (*forget)(StageSlots&);
    } cases[] = {
        {"\"event manager\" is missing", [](StageSlots& s) { s.eventManager = nullptr; }},
        {"\"projected shadows\" is missing", [](StageSlots& s) { s.shadows = nullptr; }},
        {"\"blob shadows\" is missing", [](StageSlots& s) { s.simpleShadows = nullptr; }},
        {"\"light set\" is missing", [](StageSlots& s) { s.lights = nullptr; }},
        {"\"beams\" is missing", [](StageSlots& s) { s.beams = nullptr; }},
        {"\"target marker\" is missing", [](StageSlots& s) { s.targetMarker = nullptr; }},
        {"\"colour animation\" is missing", [](StageSlots& s) { s.colourAnimation = nullptr; }},
        {"\"interactive objects\" is missing", [](StageSlots& s) { s.objects = nullptr; }},
        {"\"behaviour cache\" is missing", [](StageSlots& s) { s.fsmCache = nullptr; }},
        {"\"outlets\" is missing", [](StageSlots& s) { s.outlets = nullptr; }},
        {"\"items\" is missing", [](StageSlots& s) { s.items = nullptr; }},
        {"\"projectiles\" is missing", [](StageSlots& s) { s.ammo = nullptr; }},
    };
    for (const auto& c : cases)
    {
        // A fresh copy for each case, so the slot emptied in one case is back in the next.
        StageSlots forgotten = slots;
        c.forget(forgotten);
        debugText.clear();
        // Exactly one fault: the missing slot is counted once and brings no complaint about the
        // others.
        EXPECT_EQ(InstallStageSlots(5, forgotten), 1) << c.name;
        EXPECT_NE(debugText.find(c.name), std::string::npos) << debugText;
        // Takes out the incomplete stage before the next case installs its own.
        ClearStageSlots();
    }
    // The optional slots may stay empty.
    StageSlots bare = slots;
    // Neither slot appears in the table above: leaving both empty gives no fault.
    bare.effects = nullptr;
    bare.lightPulse = nullptr;
    EXPECT_EQ(InstallStageSlots(5, bare), 0);
}

TEST_F(StageSlotsTest, SpotlightsBelongToStage13AndItemsAndColoursNotToTheHomeStage)
{
    SpotlightManager* spotlights = stand<SpotlightManager>(10);
    // Items, projectiles and colour animation are switched together by itemsAndAmmo, which is why
    // those rows count 3 faults: all three set in the home stage, or all three missing in stage 1.
    // Rows with the same input differ only in the name they look for.
    const struct
    {
        RwInt32 stage;
        bool spotlights;
        bool itemsAndAmmo;
        RwInt32 faults;
        const char* named;
    } cases[] = {
        {13, true, true, 0, ""},
        {13, false, true, 1, "\"spotlights\" is missing in stage 13"},
        {12, true, true, 1, "\"spotlights\" is set outside stage 13"},
        {0, false, false, 0, ""},
        {0, false, true, 3, "\"items\" is set in the home stage"},
        {0, false, true, 3, "\"colour animation\" is set in the home stage"},
        {1, false, false, 3, "\"projectiles\" is missing"},
        {1, false, false, 3, "\"colour animation\" is missing"},
    };
    for (const auto& c : cases)
    {
        StageSlots s = slots;
        // The fixture leaves this slot empty, so each row decides it. Set in stage 12 or missing
        // in stage 13, it costs one fault.
        s.spotlights = c.spotlights ? spotlights : nullptr;
        s.items = c.itemsAndAmmo ? slots.items : nullptr;
        s.ammo = c.itemsAndAmmo ? slots.ammo : nullptr;
        s.colourAnimation = c.itemsAndAmmo ? slots.colourAnimation : nullptr;
        debugText.clear();
        EXPECT_EQ(InstallStageSlots(c.stage, s), c.faults) << c.stage << " " << debugText;
        EXPECT_NE(debugText.find(c.named), std::string::npos) << debugText;
        ClearStageSlots();
    }
}

TEST_F(StageSlotsTest, SlotsGoInInTheStageOrderAndNothingLingers)
{
    // An empty record names every required slot, in the order they are
    // written.
    EXPECT_EQ(InstallStageSlots(5, StageSlots{}), 12);
    // Twelve names: the nine slots of everyOtherSlotSet plus items, projectiles and outlets. The
    // spotlights are not missed in stage 5, and the optional slots are not reported.
    const char* order[] = {
        "event manager", "projected shadows", "blob shadows",     "light set",
        "beams",         "target marker",     "colour animation", "interactive objects",
        "items",         "projectiles",       "behaviour cache",  "outlets"};
    // The position of the previous name. Each name has to be found at or after it, which makes the
    // order of the messages the order of this list.
    std::size_t at = 0;
    for (const char* name : order)
    {
        const std::size_t found = debugText.find(std::string("\"") + name + "\"");
        // Stops at once when a name is absent, as npos would otherwise become the position the
        // next name is compared with.
        ASSERT_NE(found, std::string::npos) << name;
        EXPECT_GE(found, at) << name << " out of order";
        at = found;
    }

    // A stage installed after another keeps nothing of it.
    StageSlots stage13 = slots;
    // Index 10 is free, since the fixture uses 0 to 9.
    stage13.spotlights = stand<SpotlightManager>(10);
    EXPECT_EQ(InstallStageSlots(13, stage13), 0);
    StageSlots next = slots;
    next.effects = nullptr;
    // Drops the connect call of stage 13, so the list shows only what the change to the next stage
    // causes.
    outletCalls.clear();
    // No ClearStageSlots comes between the two stages: the install itself has to take the old one
    // out.
    EXPECT_EQ(InstallStageSlots(4, next), 0);
    EXPECT_EQ(GetSpotlightManager(), nullptr);
    // Stage 13 had effects and this record has none, so the old pointer must be gone and not
    // merely left unwritten.
    EXPECT_EQ(GetSpecEffMan(), nullptr);
    // The first stage's outlets were disconnected while its managers stood.
    EXPECT_EQ(outletCalls,
              (std::vector<std::string>{"disconnect with every slot", "connect with every slot"}));
}
}  // namespace stageslots_test
