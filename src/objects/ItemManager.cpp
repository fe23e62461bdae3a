/*
 * Keeps the pickup items of a stage in up to fifteen groups, one per item id, over a cache of
 * models read from the stage pack. A spawn looks up the id's model, clones it into a new item or
 * takes back a collected one, and readies it. Collected items stay in their slot in the Gone state
 * until a later spawn or Release. Slots fill from the front, so the first m_anGroupCount entries
 * of a group are non-null and the per-frame walks need no null test.
 */
#include "src/objects/ItemManager.h"

#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/common/stageservices.h"
#include "src/framework/VPKlib.h"
#include "src/objects/InteractiveObject.h"
#include "src/services/directions.h"

namespace objects
{
namespace
{
struct ItemRow
{
    RwInt32 id;
    const char* folder; // below "models\object\items\"
    const char* file;
    RwInt32 firstCapacity; // 0: no group is ever made
};

// Twelve rows have a first capacity above 0, so one group each fits in the 15 GroupSlots; more
// than three further ones could leave SpawnItem without a group.
constexpr ItemRow kItemRows[] = {
    {233, "keys", "keyR.dff", 10},
    {234, "keys", "keyY.dff", 10},
    {235, "keys", "keyB.dff", 10},
    {303, "CreamCake", "fxi011.dff", 10},
    {304, "BerryCake", "fxi01102.dff", 10},
    {305, "Battery", "it05.dff", 10},
    {306, "Helmet", "it06.dff", 5},
    {308, "glove", "it08.dff", 3},
    {309, "Coin", "coin.dff", 100},
    {311, "Coin", "coin5.dff", 100},
    {312, "Coin", "coin10.dff", 100},
    {313, "powerStar", "powerStar.dff", 100},
    {205, "apple", "fxi009.dff", 0},
};

const ItemRow* FindRow(RwInt32 id)
{
    for (const ItemRow& row : kItemRows)
        if (row.id == id) return &row;
    return nullptr;
}
} // namespace

bool GetItemModelRecord(RwInt32 id, ItemModelRecord& out)
{
    // Cleared first, so an id without a row leaves both strings empty instead of an earlier
    // result.
    out = ItemModelRecord{};
    const ItemRow* row = FindRow(id);
    if (row == nullptr) return false;
    ModelFolderPath(out.textureFolder, "items", row->folder);
    ModelFilePath(out.model, "items", row->folder, row->file);
    return true;
}

ItemManager::~ItemManager()
{
    Release();
}

void ItemManager::Init()
{
    Release();
    m_PickupBox = {{0, 0, 0}, {0, 0, 0}};
}

// Fills 12 of the 15 cache entries. LoadCachedModel does not look for an id already cached, so
// this is to run once after each Init; a second run would add duplicates until the cache is full.
void ItemManager::Preload()
{
    for (RwInt32 id : kItemPreloadOrder)
        LoadCachedModel(id);
}

RwClump* ItemManager::LoadCachedModel(RwInt32 id)
{
    ItemModelRecord record;
    if (!GetItemModelRecord(id, record))
    {
        DebugPrintf("items: id %d has no model\n", static_cast<int>(id));
        return nullptr;
    }
    if (m_nModelCount >= CacheSlots)
    {
        DebugPrintf("items: the model cache is full; id %d not cached\n", static_cast<int>(id));
        return nullptr;
    }
    RwImageSetSearchPath(record.textureFolder);
    RwClump* clump = VpkReader::Instance().ReadClump(record.model);
    // Kept even when the pack held no model: the entry marks the id as read.
    m_apModel[static_cast<std::size_t>(m_nModelCount)] = clump;
    m_anModelId[static_cast<std::size_t>(m_nModelCount)] = id;
    ++m_nModelCount;
    return clump;
}

// A linear search by id. An entry with a null clump counts as found, so a model missing from the
// pack is not read again on each request.
RwClump* ItemManager::GetCachedModel(RwInt32 id)
{
    for (RwInt32 i = 0; i < m_nModelCount; ++i)
        if (m_anModelId[static_cast<std::size_t>(i)] == id) return m_apModel[static_cast<std::size_t>(i)];
    DebugPrintf("items: model of item %d not preloaded in stage %d; read now\n",
                static_cast<int>(id), static_cast<int>(StageNumber()));
    return LoadCachedModel(id);
}

RwInt32 ItemManager::GetCachedId(RwInt32 slot) const
{
    return slot >= 0 && slot < m_nModelCount ? m_anModelId[static_cast<std::size_t>(slot)] : 0;
}

RwInt32 ItemManager::GetGroupCount(RwInt32 group) const
{
    return group >= 0 && group < GroupSlots ? m_anGroupCount[static_cast<std::size_t>(group)] : 0;
}

RwInt32 ItemManager::GetGroupCapacity(RwInt32 group) const
{
    return group >= 0 && group < GroupSlots ? m_pGroupCapacity[static_cast<std::size_t>(group)] : 0;
}

PickupItem* ItemManager::GetGroupItem(RwInt32 group, RwInt32 slot) const
{
    // GetGroupCapacity is 0 for a bad group, so this test also refuses the group before it is used
    // as an index.
    if (slot < 0 || slot >= GetGroupCapacity(group)) return nullptr;
    return m_apGroups[static_cast<std::size_t>(group)][static_cast<std::size_t>(slot)];
}

// The item keeps the clone until Release destroys both; the cached model stays as the source of
// later clones. Null when the model, the clone or the item cannot be had.
PickupItem* ItemManager::NewItem(RwInt32 id)
{
    RwClump* model = GetCachedModel(id);
    RwClump* clone = model != nullptr ? RwClumpClone(model) : nullptr;
    if (clone == nullptr) return nullptr;
    PickupItem* item = CreatePickupItem(id);
    if (item == nullptr)
    {
        RwClumpDestroy(clone);
        return nullptr;
    }
    item->SetClump(clone);
    return item;
}

// Shared by new and reused items, so anything an item must reset for its next use belongs in its
// Init.
void ItemManager::Ready(PickupItem* item, const RwV3d* position, const RwV3d* facing,
                        std::intptr_t parameter)
{
    item->Init(parameter);
    item->SetPosition(position, facing);
    item->Show(1);
}

PickupItem* ItemManager::SpawnItem(RwInt32 id, const RwV3d* position, const RwV3d* facing,
                                   std::intptr_t parameter)
{
    if (id == ObjectType::Helmet || id == ObjectType::Glove) return nullptr;
    const ItemRow* row = FindRow(id);
    if (row == nullptr || row->firstCapacity == 0)
    {
        DebugPrintf("items: id %d cannot be spawned\n", static_cast<int>(id));
        return nullptr;
    }
    if (GetCachedModel(id) == nullptr)
    {
        DebugPrintf("items: no model for id %d; nothing spawned\n", static_cast<int>(id));
        return nullptr;
    }

    // Groups are started in order and emptied only by Release, so the first empty group proves
    // that the id has none yet.
    for (std::size_t g = 0; g < static_cast<std::size_t>(GroupSlots); ++g)
    {
        std::vector<PickupItem*>& group = m_apGroups[g];
        if (group.empty())
        {
            // The item is made before the slots, so a failure leaves the group empty and free. A
            // group in use must have an item in slot 0, because its id is read from there.
            PickupItem* item = NewItem(id);
            if (item == nullptr) return nullptr;
            group.assign(static_cast<std::size_t>(row->firstCapacity), nullptr);
            m_pGroupCapacity[g] = row->firstCapacity;
            group[0] = item;
            m_anGroupCount[g] = 1;
            Ready(item, position, facing, parameter);
            return item;
        }
        if (group[0]->GetItemId() != id) continue;
        // Growing before the search guarantees a usable slot. With 100 coins in 100 slots the
        // capacity becomes 148 and the next coin takes slot 100, unless an earlier one is Gone;
        // that one is then reused and the count stays at 100.
        if (m_anGroupCount[g] >= m_pGroupCapacity[g])
        {
            m_pGroupCapacity[g] += GroupGrowth;
            group.resize(static_cast<std::size_t>(m_pGroupCapacity[g]), nullptr);
        }
        for (PickupItem*& entry : group)
        {
            if (entry == nullptr)
            {
                entry = NewItem(id);
                if (entry == nullptr) return nullptr;
                ++m_anGroupCount[g];
            }
            else if (entry->GetState() != PickupItem::Gone)
                continue;
            Ready(entry, position, facing, parameter);
            return entry;
        }
        return nullptr;
    }
    return nullptr;
}

void ItemManager::CheckPickups()
{
    GameObject* playerObject = StagePlayer();
    const RwV3d* at = playerObject != nullptr ? playerObject->GetPosition() : nullptr;
    if (at == nullptr) return;
    const RwInt32 kind = playerObject->GetObjectType();
    // With a radius of 30 and a height of 50, the box reaches 40 to each side in x and z, and from
    // the player's y to 55 above it. Without a player the box of the last call stays in force for
    // IsInPickupBox.
    const RwReal r = GetObjectOutlets().GetCharacterRadius(kind) + 10.0f;
    const RwReal h = GetObjectOutlets().GetCharacterHeight(kind);
    // Copied, so the items are all tested against one point even if a contact moves the player.
    const RwV3d p = *at;
    m_PickupBox.sup = {p.x + r, p.y + h + 5.0f, p.z + r};
    m_PickupBox.inf = {p.x - r, p.y, p.z - r};
    for (std::size_t g = 0; g < static_cast<std::size_t>(GroupSlots); ++g)
        for (RwInt32 i = 0; i < m_anGroupCount[g]; ++i)
        {
            PickupItem* item = m_apGroups[g][static_cast<std::size_t>(i)];
            if (item->GetState() != PickupItem::Gone) item->CheckContact(&p);
        }
}

RwInt32 ItemManager::IsInPickupBox(const RwV3d* point, RwReal height) const
{
    if (point == nullptr) return 0;
    const RwV3d p{point->x, point->y + height, point->z};
    return RwBBoxContainsPoint(&m_PickupBox, &p) ? 1 : 0;
}

void ItemManager::Update(RwReal dt)
{
    // Count and slot are read again on each turn, so an item spawned from inside an Update does
    // not upset the walk even if its group's vector is regrown. Gone items are updated too.
    for (std::size_t g = 0; g < static_cast<std::size_t>(GroupSlots); ++g)
        for (RwInt32 i = 0; i < m_anGroupCount[g]; ++i)
            m_apGroups[g][static_cast<std::size_t>(i)]->Update(dt);
}

void ItemManager::CollectItems(std::vector<GameObject*>& out)
{
    out.clear();
    for (std::size_t g = 0; g < static_cast<std::size_t>(GroupSlots); ++g)
        for (RwInt32 i = 0; i < m_anGroupCount[g]; ++i)
            out.push_back(m_apGroups[g][static_cast<std::size_t>(i)]);
}

void ItemManager::Render()
{
    for (std::size_t g = 0; g < static_cast<std::size_t>(GroupSlots); ++g)
        for (RwInt32 i = 0; i < m_anGroupCount[g]; ++i)
            m_apGroups[g][static_cast<std::size_t>(i)]->Render();
}

void ItemManager::SetAllVisible(const RwBBox& box, RwInt32 on)
{
    for (std::size_t g = 0; g < static_cast<std::size_t>(GroupSlots); ++g)
        for (RwInt32 i = 0; i < m_anGroupCount[g]; ++i)
        {
            PickupItem* item = m_apGroups[g][static_cast<std::size_t>(i)];
            const RwV3d* at = item->GetPosition();
            // A collected item must not be made visible again, so Gone ones are passed over even
            // inside the box.
            if (item->GetState() != PickupItem::Gone && at != nullptr &&
                RwBBoxContainsPoint(&box, at))
                item->SetVisible(on);
        }
}

RwInt32 ItemManager::RemovePowerStars()
{
    for (std::size_t g = 0; g < static_cast<std::size_t>(GroupSlots); ++g)
    {
        // The count test comes first, because an unused group has no slot 0 to read.
        if (m_anGroupCount[g] < 1 || m_apGroups[g][0]->GetItemId() != ObjectType::PowerStar)
            continue;
        for (RwInt32 i = 0; i < m_anGroupCount[g]; ++i)
        {
            PickupItem* star = m_apGroups[g][static_cast<std::size_t>(i)];
            if (star->GetState() == PickupItem::Gone) continue;
            if (const RwV3d* at = star->GetPosition())
            {
                RwMatrix m{};
                const RwV3d up{0, 1, 0};
                SetMatrixFromDirection(&m, at, &up);
                GetObjectOutlets().PlayEffect(68, &m);
            }
            star->SetState(PickupItem::Gone);
            star->Show(0);
        }
        // An id has one group only, so the search ends here. The result tells that a power star
        // group exists, even when its stars were Gone already.
        return 1;
    }
    return 0;
}

// Also run by Init and the destructor; a repeated run finds the counts at 0 and the groups empty,
// and changes nothing.
void ItemManager::Release()
{
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_nModelCount); ++i)
    {
        if (m_apModel[i] != nullptr) RwClumpDestroy(m_apModel[i]);
        m_apModel[i] = nullptr;
        m_anModelId[i] = 0;
    }
    m_nModelCount = 0;
    for (std::size_t g = 0; g < static_cast<std::size_t>(GroupSlots); ++g)
    {
        for (PickupItem*& item : m_apGroups[g])
        {
            if (item == nullptr) continue;
            item->Remove();
            if (RwClump* clump = item->GetClump()) RwClumpDestroy(clump);
            delete item;
            item = nullptr;
        }
        m_apGroups[g].clear();
        m_apGroups[g].shrink_to_fit();
        m_anGroupCount[g] = 0;
        m_pGroupCapacity[g] = 0;
    }
}

} // namespace objects
