#pragma once
// Partners along the road: the stages after the first unlock the followers
// stage 1 does not (ch13, ch10, ch12, ch15), each with the stage's goal, so
// that every follower the selection lists is met by the time the stage that
// bars it comes; from the next stage on each may come along.

#include "src/stage/StageEvent.h"

namespace databuilder
{

// The follower type the stage's goal unlocks, 0 for none.
RwInt32 PartnerUnlockedBy(int stage);

// Events 300 on: the unlock (type 493) of the stage's partner, run with the
// goal event (its simultaneous chain is followed to its end). Nothing for a
// stage that unlocks none or has no goal event.
void AddPartnerUnlockEvents(int stage, RwInt32 goalEvent, StageEventTable& events);

} // namespace databuilder
