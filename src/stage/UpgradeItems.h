// The collectable items that raise a follower partner's friendship: a
// radio, a pudding, a speaker, a banana, a petrol can, a cookie and a cape
// (types 351 to 357), one per follower type. At load the stage picks which
// items stand on which of its upgrade spots; an item spins until the player
// comes within 20 units, then it is collected: a sound, a message to the
// partner, a step of the partner's friend level, a pop-up and an effect.
#pragma once

#include "engine/core/rwtypes.h"

#include <array>
#include <memory>
#include <vector>

struct RwCamera;
struct RwClump;
struct RwLight;
class StageData;

namespace stage
{

// The partner levels the items step (installed where the partners' levels
// are kept). ListUpgradable answers the follower types whose level can
// still rise; Advance steps one partner.
struct UpgradePartnerLevels
{
    std::vector<RwInt32> (*listUpgradable)(RwInt32 stageNumber);
    void (*advance)(RwInt32 partnerType);
};
void SetUpgradePartnerLevels(const UpgradePartnerLevels* levels);
const UpgradePartnerLevels* GetUpgradePartnerLevels();

// The item type of a follower type, 0 for any other type; and back.
RwInt32 UpgradeTypeForPartner(RwInt32 partnerType);
RwInt32 PartnerForUpgradeType(RwInt32 itemType);
// The number of items a stage places (0 outside stages 0 to 16).
RwInt32 UpgradeItemCount(RwInt32 stageNumber);

class UpgradeItem
{
public:
    // A clone of the model in the main world, moved onto the spot.
    void Init(RwInt32 itemType, const RwV3d* spotPosition, RwClump* model);
    // 0 once collected.
    RwInt32 Update(RwReal dt);
    void Release();

    RwClump* clump = nullptr;
    RwInt32 type = 0;
    const RwV3d* spot = nullptr;
    RwReal pickUpTimer = 0;
    RwReal spin = 0;
};

// A camera and two lights for showing the items outside a stage: the main
// camera in the framework's world, lit by an ambient and a directional light
// of grey (0.5). Nothing shows the items that way yet.
class UpgradeLightRig
{
public:
    // False, with nothing changed, without a framework, world or main camera.
    bool Create();
    // Removes and destroys both lights and takes the camera out of its world.
    void Destroy();
    RwLight* ambient = nullptr;
    RwLight* directional = nullptr;
    RwCamera* camera = nullptr;
};

class UpgradeItems
{
public:
    static constexpr RwInt32 ModelCount = 7;
    static constexpr RwInt32 FirstType = 351;

    UpgradeItems() = default;
    ~UpgradeItems() { Release(); }
    UpgradeItems(const UpgradeItems&) = delete;
    UpgradeItems& operator=(const UpgradeItems&) = delete;

    // Reads the seven models from the stage's pack (only for a stage that
    // places items) and places the items on the stage data's upgrade spots.
    void Init(const StageData& data, RwInt32 stageNumber);
    // As Init, with the models already made (owned afterwards; null allowed).
    void InitWithModels(const StageData& data, RwInt32 stageNumber,
                        const std::array<RwClump*, ModelCount>& models);
    void Update(RwReal dt);
    void Release();
    RwClump* FindModel(RwInt32 type) const;

    RwInt32 GetItemCount() const { return static_cast<RwInt32>(items.size()); }
    UpgradeItem& GetItem(RwInt32 index) { return *items[static_cast<std::size_t>(index)]; }

private:
    void place(const StageData& data, RwInt32 stageNumber);

    std::vector<std::unique_ptr<UpgradeItem>> items;
    std::array<RwClump*, ModelCount> models{};
    RwInt32 modelCount = 0;
};
} // namespace stage
