/*
 * Passes a stage's manager pointers to their global setters and checks each against a rule for
 * that stage. One table drives both directions: InstallStageSlots walks it forwards with the
 * record, ClearStageSlots backwards with null, and each entry's write function handles both cases.
 * The order of the table is therefore the order of setting up and, reversed, of taking down.
 */
#include "src/stage/StageSlots.h"

#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/fsmcache.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/effects/StageLightSet.h"

#include <iterator>

namespace
{

enum class Rule
{
    required,
    optional,
    stage13Only,
    notHomeStage,
};

// One slot: its name for the reports, its rule, and how it is written from
// the record (value) or cleared (null record).
struct Slot
{
    const char* name;
    Rule rule;
    // Writes the slot from the record, or clears it when slots is null;
    // answers whether the record's value is set.
    bool (*write)(const StageSlots* slots);
};

// Setter and member are template arguments, so each instance is a plain function that fits the
// table's pointer. A null record gives a null value, which makes clearing the same call as
// setting.
template <class T, void (*Set)(T*), T* StageSlots::*Field> bool writeSlot(const StageSlots* slots)
{
    T* value = slots != nullptr ? slots->*Field : nullptr;
    Set(value);
    return value != nullptr;
}

// The connector last called with true, kept because clearing gets no record to read it from. Null
// means nothing is connected, so a second clear does not disconnect twice.
void (*connectedOutlets)(bool) = nullptr;

bool writeOutlets(const StageSlots* slots)
{
    if (slots == nullptr)
    {
        if (connectedOutlets != nullptr) connectedOutlets(false);
        connectedOutlets = nullptr;
        return false;
    }
    connectedOutlets = slots->outlets;
    if (connectedOutlets != nullptr) connectedOutlets(true);
    return connectedOutlets != nullptr;
}

// The place of a new entry matters: put before the outlets, it is set when they connect and not
// yet cleared when they disconnect.
const Slot slotTable[] = {
    {"event manager", Rule::required,
     writeSlot<StageEventManager, SetStageEventManager, &StageSlots::eventManager>},
    {"special effects", Rule::optional, writeSlot<SpecEffMan, SetSpecEffMan, &StageSlots::effects>},
    {"projected shadows", Rule::required,
     writeSlot<ShadowManager, SetShadowManager, &StageSlots::shadows>},
    {"blob shadows", Rule::required,
     writeSlot<SimpleShadow, SetSimpleShadow, &StageSlots::simpleShadows>},
    {"light set", Rule::required, writeSlot<StageLightSet, SetStageLightSet, &StageSlots::lights>},
    {"light pulse", Rule::optional,
     writeSlot<StageLightPulse, SetStageLightPulse, &StageSlots::lightPulse>},
    {"beams", Rule::required, writeSlot<BeamRenderer, SetBeamRenderer, &StageSlots::beams>},
    {"target marker", Rule::required,
     writeSlot<TargetMarker, SetTargetMarker, &StageSlots::targetMarker>},
    {"colour animation", Rule::notHomeStage,
     writeSlot<MaterialAnimManager, SetMaterialAnimManager, &StageSlots::colourAnimation>},
    {"spotlights", Rule::stage13Only,
     writeSlot<SpotlightManager, SetSpotlightManager, &StageSlots::spotlights>},
    {"interactive objects", Rule::required,
     writeSlot<InteractiveObjectManager, SetInteractiveObjectManager, &StageSlots::objects>},
    {"items", Rule::notHomeStage, writeSlot<ItemManager, SetItemManager, &StageSlots::items>},
    {"projectiles", Rule::notHomeStage, writeSlot<AmmoManager, SetAmmoManager, &StageSlots::ammo>},
    {"behaviour cache", Rule::required, writeSlot<FsmCache, SetFsmCache, &StageSlots::fsmCache>},
    {"outlets", Rule::required, writeOutlets},
};

// Empty when the slot keeps its rule, else what is wrong.
const char* fault(Rule rule, bool set, RwInt32 stageNumber)
{
    // For example, spotlights set in stage 5 are a fault, and so is their absence in stage 13;
    // items are a fault when set in stage 0 and when absent in stage 4.
    switch (rule)
    {
        case Rule::required:
            return set ? "" : "is missing";
        case Rule::optional:
            return "";
        case Rule::stage13Only:
            if (stageNumber == 13) return set ? "" : "is missing in stage 13";
            return set ? "is set outside stage 13" : "";
        case Rule::notHomeStage:
            if (stageNumber != 0) return set ? "" : "is missing";
            return set ? "is set in the home stage" : "";
    }
    // Reached only by a value outside the enumerators, which counts as no fault.
    return "";
}

} // namespace

RwInt32 InstallStageSlots(RwInt32 stageNumber, const StageSlots& slots)
{
    // A stage installed over another without a clear between: the old
    // outlets are disconnected while the old managers still stand.
    if (connectedOutlets != nullptr) ClearStageSlots();
    RwInt32 faults = 0;
    for (const Slot& slot : slotTable)
    {
        // The write comes before the check, so a slot that breaks its rule is still written and
        // the loop goes on; the count reports faults and undoes nothing.
        const bool set = slot.write(&slots);
        const char* what = fault(slot.rule, set, stageNumber);
        if (*what == '\0') continue;
        DebugPrintf("stage %d: the stage slot \"%s\" %s\n", stageNumber, slot.name, what);
        ++faults;
    }
    return faults;
}

void ClearStageSlots()
{
    // No rule applies to clearing, so the answers of write are dropped.
    for (auto slot = std::rbegin(slotTable); slot != std::rend(slotTable); ++slot)
        slot->write(nullptr);
}
