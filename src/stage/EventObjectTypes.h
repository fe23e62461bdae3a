// The event types that command interactive objects by their type: a dry
// tree's value (206), the first button (221), the key doors (229 to 231), a
// mystery box (248) and the event spots (249), which an event makes at a pose.
#pragma once

#include "engine/core/rwtypes.h"

namespace stage
{
// Gives the manager these types' actions; safe to call again.
void RegisterEventObjectTypes();

// The home stage (game state 3) makes event-spot variants 2, 4 and 5 only
// once their partner is unlocked; every other variant, and every variant in
// the other stages, is always made.
bool EventSpotVariantShown(RwInt32 variant, RwInt32 gameState);
} // namespace stage
