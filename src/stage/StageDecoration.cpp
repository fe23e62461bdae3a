/*
 * Loads a stage's animated decoration model, advances its animation and takes it down again. Load
 * hands the clump and animation to the looped model and keeps the world pointer only when the
 * clump was added, so Release can tell whether there is anything to remove.
 */
#include "src/stage/StageDecoration.h"

#include "engine/core/rwimage.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/framework/VPKlib.h"

#include <cstdio>

void StageDecoration::Load(RwWorld* mainWorld, RwInt32 stageNumber)
{
    char name[64];
    std::snprintf(name, sizeof name, "models\\world\\s%02d\\", static_cast<int>(stageNumber));
    RwImageSetSearchPath(name);
    std::snprintf(name, sizeof name, "models\\world\\s%02d_decoration.dff",
                  static_cast<int>(stageNumber));
    RwClump* clump = VpkReader::Instance().ReadClump(name);
    std::snprintf(name, sizeof name, "models\\world\\s%02d_decoration.anm",
                  static_cast<int>(stageNumber));
    RwAnimation* animation = VpkReader::Instance().ReadAnimation(name);
    model.Take(clump, animation);
    if (clump != nullptr && mainWorld != nullptr)
    {
        RwWorldAddClump(mainWorld, clump);
        world = mainWorld;
    }
}

void StageDecoration::Update(RwReal dt)
{
    model.Update(dt);
}

void StageDecoration::Release()
{
    // The clump has to leave the world while the model still holds it, hence before model.Release.
    if (world != nullptr && model.GetClump() != nullptr)
        RwWorldRemoveClump(world, model.GetClump());
    world = nullptr;
    model.Release();
}
