// The item manager: owns the pickup items of a stage. It caches one model per
// item kind read from the stage pack, spawns items on request, hands
// collected ones out again, tests every frame which items the player
// touches, updates them, and serves the stage events (show or hide every
// item, take the power stars away).
//
// The rest of the game sees it through the ItemManager interface of
// src/common/objectservices.h; this is the subsystem's own class.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/objectservices.h"
#include "src/objects/PickupItem.h"

#include <array>
#include <cstdint>
#include <vector>

struct RwClump;

namespace objects
{

// The model file of an item id with its texture folder; false for an id
// without one.
struct ItemModelRecord
{
    char model[256] = {};
    char textureFolder[256] = {};
};
bool GetItemModelRecord(RwInt32 id, ItemModelRecord& out);

// The ids whose models the stage pack holds for the items, in its order.
constexpr std::array<RwInt32, 12> kItemPreloadOrder = {305, 309, 311, 312, 303, 304,
                                                        308, 306, 233, 234, 235, 313};

class ItemManager final : public ::ItemManager
{
public:
    static constexpr RwInt32 GroupSlots = 15;
    static constexpr RwInt32 CacheSlots = 15;
    static constexpr RwInt32 GroupGrowth = 48;

    ItemManager() = default;
    ~ItemManager() override;
    ItemManager(const ItemManager&) = delete;
    ItemManager& operator=(const ItemManager&) = delete;

    void Init() override;
    // Caches the models of kItemPreloadOrder from the stage pack's stream.
    void Preload() override;
    void Release() override;
    void CheckPickups() override;
    void Update(RwReal dt) override;
    void Render() override;

    // Null for a refused id (one without a class or a model, and the helmet
    // and the glove), or when every group belongs to other ids.
    PickupItem* SpawnItem(RwInt32 id, const RwV3d* position, const RwV3d* facing,
                          std::intptr_t parameter) override;
    // Every item inside the box (bounds included) that is not gone is shown
    // or hidden; the items elsewhere in the stage are left as they are (an
    // area put out of play must not take the whole stage's items with it).
    void SetAllVisible(const RwBBox& box, RwInt32 on) override;
    RwInt32 RemovePowerStars() override;
    void CollectItems(std::vector<GameObject*>& out) override;
    // 1 when the point raised by the height lies in the player's pickup box,
    // bounds included.
    RwInt32 IsInPickupBox(const RwV3d* point, RwReal height) const;
    // The cached clump of the id, read from the pack on first use; null when
    // the cache is full or the id has no model.
    RwClump* GetCachedModel(RwInt32 id);

    // Read by the tests.
    RwInt32 GetModelCount() const { return m_nModelCount; }
    RwInt32 GetCachedId(RwInt32 slot) const;
    RwInt32 GetGroupCount(RwInt32 group) const;
    RwInt32 GetGroupCapacity(RwInt32 group) const;
    PickupItem* GetGroupItem(RwInt32 group, RwInt32 slot) const;
    const RwBBox& GetPickupBox() const { return m_PickupBox; }

private:
    // Caches the clump of the id in the next entry (null when full).
    RwClump* LoadCachedModel(RwInt32 id);
    PickupItem* NewItem(RwInt32 id);
    void Ready(PickupItem* item, const RwV3d* position, const RwV3d* facing,
               std::intptr_t parameter);

    std::array<std::vector<PickupItem*>, GroupSlots> m_apGroups; // empty: not in use
    std::array<RwInt32, GroupSlots> m_anGroupCount{};
    std::array<RwInt32, GroupSlots> m_pGroupCapacity{};
    RwInt32 m_nModelCount = 0;
    std::array<RwClump*, CacheSlots> m_apModel{};
    std::array<RwInt32, CacheSlots> m_anModelId{};
    RwBBox m_PickupBox{{0, 0, 0}, {0, 0, 0}};
};

} // namespace objects
