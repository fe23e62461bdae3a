#include "src/stage/EventObjectTypes.h"

#include "src/common/objectservices.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/stage/StageEventManager.h"

#include <cstdint>

namespace stage
{
namespace
{
// The live objects of the type; count 0 without a manager or objects.
InteractiveObject** liveObjects(RwInt32 type, RwInt32& count)
{
    count = 0;
    InteractiveObjectManager* objects = GetInteractiveObjectManager();
    InteractiveObject** list = objects != nullptr ? objects->GetLiveObjects(type, &count) : nullptr;
    if (list == nullptr) count = 0;
    return list;
}

// Object k (1-based) of the live objects of the type, or null.
InteractiveObject* liveObject(RwInt32 type, RwInt32 k)
{
    RwInt32 count = 0;
    InteractiveObject** list = liveObjects(type, count);
    return k >= 1 && k <= count ? list[k - 1] : nullptr;
}

// Type 206: the first dry tree whose 16-bit id is p0 takes p1 as its value.
RwInt32 dryTreeValue(StageEventManager&, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    RwInt32 count = 0;
    InteractiveObject** list = liveObjects(206, count);
    const auto id = static_cast<std::uint16_t>(e.p[0]);
    for (RwInt32 i = 0; i < count; ++i)
        if (static_cast<std::uint16_t>(list[i]->GetShortId()) == id)
        {
            list[i]->SetShortValue(static_cast<std::int16_t>(e.p[1]));
            break;
        }
    return 1;
}

// Type 221: only p1 = 1 is a command, to the first live button.
RwInt32 button(StageEventManager&, RwInt32, const StageEvent& e, bool& later)
{
    later = e.p[1] != 1;
    if (later) return 1;
    if (InteractiveObject* first = liveObject(221, e.p[1])) first->SetEnabled(e.p[2] == 1 ? 1 : 0);
    return 1;
}

// Types 229 to 231: key door p0 of the event's colour.
RwInt32 keyDoor(StageEventManager&, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    InteractiveObject* door = liveObject(e.type, e.p[0]);
    if (door == nullptr) return 1;
    switch (e.p[1])
    {
        case 1:
            door->SetOpen(e.p[2] == 1 ? 1 : 0);
            break;
        case 2:
            door->SetLockedEvent(e.p[2]);
            break;
        case 3:
            door->SetDoneEvent(e.p[2]);
            break;
        case 4:
            door->SetEnabled(e.p[2] == 1 ? 1 : 0);
            break;
        default:
            break;
    }
    return 1;
}

// Type 248: mystery box p0 lets its prisoners go.
RwInt32 closeMysteryBox(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    if (InteractiveObject* box = liveObject(248, e.p[0])) box->Close();
    return 1;
}

// Type 249: an event spot at pose p1 with the events and offsets p2 to p6.
RwInt32 eventSpot(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    const RwInt32 variant = e.p[1];
    if (!EventSpotVariantShown(variant, GetCurrentStateId())) return 1;
    const std::vector<StagePose>& poses = m.GetStageData().poses;
    InteractiveObjectManager* objects = GetInteractiveObjectManager();
    if (variant < 1 || static_cast<std::size_t>(variant) > poses.size() || objects == nullptr)
        return 1;
    const StagePose& at = poses[static_cast<std::size_t>(variant - 1)];
    EventSpotParam param;
    param.useEvent = e.p[2];
    param.targetEvent = e.p[3];
    param.untargetEvent = e.p[4];
    param.sideOffset = static_cast<RwReal>(e.p[5]);
    param.forwardOffset = static_cast<RwReal>(e.p[6]);
    objects->CreateObject(249, &at.position, &at.direction, 0,
                          reinterpret_cast<std::intptr_t>(&param));
    return 1;
}

struct Entry
{
    RwInt32 type;
    StageEventAction action;
};
constexpr Entry entries[] = {
    {206, dryTreeValue}, {221, button},          {229, keyDoor},   {230, keyDoor},
    {231, keyDoor},      {248, closeMysteryBox}, {249, eventSpot},
};
} // namespace

bool EventSpotVariantShown(RwInt32 variant, RwInt32 gameState)
{
    if (gameState != 3) return true;
    int flag = -1;
    switch (variant)
    {
        case 2:
            flag = kPartnerType104;
            break;
        case 4:
            flag = kPartnerType106;
            break;
        case 5:
            flag = kPartnerType108;
            break;
        default:
            return true;
    }
    const ProgressRecord* progress = GetProgressRecord();
    return progress != nullptr && progress->partnerTypeFlags[flag] != 0;
}

void RegisterEventObjectTypes()
{
    for (const Entry& entry : entries)
        StageEventManager::SetAction(entry.type, entry.action);
}
} // namespace stage
