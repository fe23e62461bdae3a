// The one place where the stage game state puts its stage-wide objects
// behind their global accessors, and takes them away again. Every slot is
// written at each install, so nothing of a previous stage lingers; a slot
// the stage must fill but left empty (or one it must leave empty in that
// stage) is reported by name through the debug output and counted in the
// answer, so that a forgotten object shows in a test instead of the game
// silently running without it.
//
// Install order (clearing runs backwards, so the outlets go first and the
// event manager last):
//   event manager, special effects, shadows (projected, blob), lights (the
//   light set, the pulse), beams (renderer, target marker), colour
//   animation, spotlights, object managers (interactive objects, items,
//   projectiles), behaviour cache, outlets.
// The outlets come last so that what they connect finds every manager set.
#pragma once

#include "engine/core/rwtypes.h"

class StageEventManager;
class SpecEffMan;
class ShadowManager;
class SimpleShadow;
class StageLightSet;
class StageLightPulse;
class BeamRenderer;
class TargetMarker;
class MaterialAnimManager;
class SpotlightManager;
class InteractiveObjectManager;
class ItemManager;
class AmmoManager;
class FsmCache;

struct StageSlots
{
    // Required in every stage.
    StageEventManager* eventManager = nullptr;
    ShadowManager* shadows = nullptr;
    SimpleShadow* simpleShadows = nullptr;
    StageLightSet* lights = nullptr;
    BeamRenderer* beams = nullptr;
    TargetMarker* targetMarker = nullptr;
    InteractiveObjectManager* objects = nullptr;
    FsmCache* fsmCache = nullptr;
    // The outlets of the modules built on the stage (objects, enemies),
    // which the stage state connects: called with true after every other
    // slot is set, and with false before any is cleared.
    void (*outlets)(bool connect) = nullptr;

    // Null when the stage has none: a stage without an effect table, a
    // stage without the light pulse.
    SpecEffMan* effects = nullptr;
    StageLightPulse* lightPulse = nullptr;
    // Stage 13 only; null in every other stage.
    SpotlightManager* spotlights = nullptr;
    // Every stage but the home stage (0); null there.
    MaterialAnimManager* colourAnimation = nullptr;
    ItemManager* items = nullptr;
    AmmoManager* ammo = nullptr;
};

// Writes every slot for the stage of that number, in the order above (first
// clearing a previous stage's slots when they were not cleared), and
// answers how many slots break their rule (0 when all is well).
RwInt32 InstallStageSlots(RwInt32 stageNumber, const StageSlots& slots);
// Disconnects the outlets that InstallStageSlots connected and clears every
// slot, in the reverse order.
void ClearStageSlots();
