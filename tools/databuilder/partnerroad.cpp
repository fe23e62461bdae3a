#include "tools/databuilder/partnerroad.h"

namespace databuilder
{

namespace
{
constexpr RwInt32 kUnlockPartner = 493;
constexpr RwInt32 kFirstEvent = 300;

struct Unlock
{
    int stage;
    RwInt32 type;
};
// Each before the stage that bars it (113 in 7, 110 in 10, 112 in 11, 115 in
// 13), in the selection's order.
constexpr Unlock unlocks[] = {{2, 113}, {4, 110}, {5, 112}, {7, 115}};
} // namespace

RwInt32 PartnerUnlockedBy(int stage)
{
    for (const Unlock& u : unlocks)
        if (u.stage == stage) return u.type;
    return 0;
}

void AddPartnerUnlockEvents(int stage, RwInt32 goalEvent, StageEventTable& events)
{
    const RwInt32 type = PartnerUnlockedBy(stage);
    if (type == 0 || events.Find(goalEvent) == nullptr) return;
    // The end of the goal's simultaneous chain; a chain that does not end
    // (or names a missing event) is left as it is.
    RwInt32 end = goalEvent;
    int guard = 0;
    while (events.Find(end)->simultaneous != 0)
    {
        end = events.Find(end)->simultaneous;
        if (events.Find(end) == nullptr || ++guard > 64) return;
    }
    if (events.GetCount() < kFirstEvent) events.Resize(kFirstEvent);
    StageEvent unlock;
    unlock.type = kUnlockPartner;
    unlock.p[1] = type;
    events.Set(kFirstEvent, unlock);
    events.Find(end)->simultaneous = kFirstEvent;
}

} // namespace databuilder
