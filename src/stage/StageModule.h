// The game state that plays one stage: game state 4 for the numbered stages
// and 3 for the home stage (stage 0). Init makes the stage world; Enter
// builds the whole stage from its pack and its description file in one call,
// with the loading picture and the running loading clock on screen; Update
// and Render run the stage's fixed orders once a frame; Leave takes it all
// down again in its order (the clock keeps running) and saves the results
// into the game flow data; Term destroys the stage world.
//
// A stage that cannot be built (no main world, no collision world, a missing
// stage light, stage data without a player start or a camera record) is not
// run: Enter names what is missing in the debug output, the first update
// asks for the title, and the state draws and updates nothing until the
// switch.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/framework/GameState.h"
#include "src/stage/StageDescription.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageSlots.h"

#include <cstdint>
#include <string>

class StageLightSet;
class StageLightPulser;
class BeamRenderer;
class TargetMarker;

namespace effects
{
class ShadowManager;
class SimpleShadow;
class MaterialAnimManager;
} // namespace effects

namespace stage
{
class StageWorld;
class UpgradeItems;
class SpotlightManager;

class StageModule final : public GameState
{
public:
    // The stage clock stops here (seconds).
    static constexpr float kStageClockLimit = 18000.0f;
    // The player starts this far above its start point.
    static constexpr float kPlayerStartRaise = 10.0f;
    // The stage's start event.
    static constexpr RwInt32 kStartEventKey = 410;

    explicit StageModule(bool home = false) : home_(home) {}
    ~StageModule() override;
    StageModule(const StageModule&) = delete;
    StageModule& operator=(const StageModule&) = delete;

    void Init() override;
    // Init for the home stage (game state 3).
    void InitHome();
    void Term() override;
    void Enter() override;
    void Leave() override;
    void Render() override;
    int Update(float frameTime) override;
    // The results into the game flow data; the player and the stage world
    // must still exist.
    void SaveResults();

    StageWorld* GetWorld() const { return world_; }
    // True when Enter found the stage could not be built (and asked for the
    // title).
    bool IsBroken() const { return broken_; }
    // What Enter found missing ("" when nothing was).
    const std::string& GetMissing() const { return missing_; }

    // The stage-wide singletons the state owns; null when absent.
    stage::StageEventManager* GetEventManager() const { return events_; }
    effects::ShadowManager* GetShadowManager() const { return shadows_; }
    effects::SimpleShadow* GetSimpleShadow() const { return simpleShadow_; }
    StageLightSet* GetLightSet() const { return lightSet_; }
    StageLightPulser* GetLightPulse() const { return lightPulse_; }
    BeamRenderer* GetBeamRenderer() const { return beams_; }
    TargetMarker* GetTargetMarker() const { return targetMarker_; }
    effects::MaterialAnimManager* GetColourAnimation() const { return colourAnimation_; }
    SpotlightManager* GetSpotlights() const { return spotlights_; }
    ItemManager* GetItems() const { return items_; }
    AmmoManager* GetAmmo() const { return ammo_; }
    // Null for a stage without upgrade spots.
    stage::UpgradeItems* GetUpgradeItems() const { return upgrades_; }

private:
    class DescriptionTarget;
    class PlantTarget;

    void installSlots();
    void readDescription();
    bool checkBuildable();
    void abandon();
    void createFollowers();
    void placeActors();
    void spawnEnemies();
    void createInteractiveObjects();
    void createSpecialObjects();
    void releaseStageObjects();

    StageWorld* world_ = nullptr;
    stage::StageEventManager* events_ = nullptr;
    effects::ShadowManager* shadows_ = nullptr;
    effects::SimpleShadow* simpleShadow_ = nullptr;
    StageLightSet* lightSet_ = nullptr;
    StageLightPulser* lightPulse_ = nullptr;
    BeamRenderer* beams_ = nullptr;
    TargetMarker* targetMarker_ = nullptr;
    effects::MaterialAnimManager* colourAnimation_ = nullptr;
    SpotlightManager* spotlights_ = nullptr;
    ItemManager* items_ = nullptr;
    AmmoManager* ammo_ = nullptr;
    stage::UpgradeItems* upgrades_ = nullptr;
    bool shadowReceivers_ = false;
    bool slotsInstalled_ = false;
    bool entered_ = false;
    bool broken_ = false;
    bool titleRequested_ = false;
    // Game state 3: the home stage.
    bool home_ = false;
    // The description file had a SCENEPLANT line.
    bool scenePlants_ = false;
    std::string missing_;
};

// Installs the stage states' maker (game states 3 and 4) into the game-state
// factory; null restores none.
void InstallStageStateMaker();
void RemoveStageStateMaker();

// What connects the modules built on the stage (objects, projectiles) to
// the stage's managers at each stage start and disconnects them when it is
// left; start-up installs it (the stage slots name it when it is missing).
using StageOutletsConnector = void (*)(bool connect);
void SetStageOutletsConnector(StageOutletsConnector connector);
} // namespace stage
