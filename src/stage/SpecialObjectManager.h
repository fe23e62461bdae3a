// The stage's set pieces (doors, shutters, turntables, bombs and the rest),
// as far as the stage event manager owns and asks them. The set pieces
// themselves come with their own module; until then a stage has none, and
// every question is answered as for a stage without them.
#pragma once

#include "engine/core/rwtypes.h"

#include <vector>

class SpecialObjectManager
{
public:
    void Update(RwReal dt) { (void)dt; }
    void Render() {}
    // The positions of the trigger volumes (kind 33) standing in the stage.
    void GetVolumePositions(std::vector<RwV3d>& out) const { out.clear(); }
    RwInt32 CheckSpecialObject(RwInt32 id) const
    {
        (void)id;
        return 1;
    }
    void SetSpecialObjectState(RwInt32 kind, RwInt32 on)
    {
        (void)kind;
        (void)on;
    }
    void LoadSpecialModel(RwInt32 model) { (void)model; }
    void SaveCheckpoint() {}
    void RestoreCheckpoint() {}
};
