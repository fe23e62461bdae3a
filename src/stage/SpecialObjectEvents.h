// The stage event types that command the set pieces (doors, gates, the
// turntable and carousel, bombs, searchlights, blocks, the boulder, the wall
// and the rest), registered with the stage event manager's executor.
#pragma once

#include "engine/core/rwtypes.h"

namespace stage
{
class StageEventManager;

// Idempotent: registers the actions of the set-piece event types.
void RegisterSpecialObjectEventTypes();
// The initial value of an event of type 446: the countdown bomb with the id
// is tied to the enemy of the 1-based enemy record.
void ApplyBombEnemy(StageEventManager& manager, RwInt32 bombId, RwInt32 enemyRecord);
} // namespace stage
