/*
 * Turns a stage's item count, the partners that can still gain a level and the stage's spots into
 * model clones standing in the world. The partner levels have to be installed before the items are
 * initialised, because placing asks them for candidates and a pick-up later asks them to advance.
 * UpgradeItems owns the template models and the items; an item owns its clone but only borrows its
 * spot from the StageData, which must therefore outlive it. An item ends by returning 0 from
 * Update, upon which its owner releases and removes it. The light rig shares no state with the
 * items.
 */
#include "src/stage/UpgradeItems.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/world/rpclump.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/worldlights.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/CharacterSizes.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/services/directions.h"
#include "src/services/random.h"
#include "src/stage/SpecialObject.h"
#include "src/stage/StageData.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace stage
{
namespace
{
// Borrowed, not copied: the installed table must stay alive for as long as items can be placed or
// collected.
const UpgradePartnerLevels* installedLevels = nullptr;

struct UpgradeKind
{
    RwInt32 partnerType;
    const char* folder;
    const char* model;
};
// The row order is the item type order: row i is type FirstType + i, and the same i indexes the
// models array. Reordering the rows changes which partner a type belongs to.
constexpr UpgradeKind kinds[UpgradeItems::ModelCount] = {
    {111, "models\\object\\upgrade\\radio\\", "models\\object\\upgrade\\radio\\radio.dff"},
    {109, "models\\object\\upgrade\\pudding\\", "models\\object\\upgrade\\pudding\\pudding.dff"},
    {114, "models\\object\\upgrade\\speaker\\", "models\\object\\upgrade\\speaker\\speaker.dff"},
    {113, "models\\object\\upgrade\\banana\\", "models\\object\\upgrade\\banana\\banana.dff"},
    {110, "models\\object\\upgrade\\petrol\\", "models\\object\\upgrade\\petrol\\petrol.dff"},
    {112, "models\\object\\upgrade\\cookie\\", "models\\object\\upgrade\\cookie\\cookie.dff"},
    {115, "models\\object\\upgrade\\cape\\", "models\\object\\upgrade\\cape\\cape.dff"},
};
// Indexed by stage number: stage 3 places one item, stage 10 two, stage 9 none.
constexpr RwInt32 itemsPerStage[17] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 2, 2, 0, 2, 2, 0, 2};
// The stage content keeps at most this many spots.
constexpr std::size_t kMaxSpots = 10;
} // namespace

void SetUpgradePartnerLevels(const UpgradePartnerLevels* levels)
{
    installedLevels = levels;
}
const UpgradePartnerLevels* GetUpgradePartnerLevels()
{
    return installedLevels;
}

RwInt32 UpgradeTypeForPartner(RwInt32 partnerType)
{
    // Partner 114 is found in row 2, so its item type is 351 + 2 = 353.
    for (RwInt32 i = 0; i < UpgradeItems::ModelCount; ++i)
        if (kinds[i].partnerType == partnerType) return UpgradeItems::FirstType + i;
    return 0;
}

RwInt32 PartnerForUpgradeType(RwInt32 itemType)
{
    const RwInt32 i = itemType - UpgradeItems::FirstType;
    // The inverse of the lookup above: 353 - 351 = 2 gives partner 114. A type outside 351 to 357
    // gives 0.
    return i >= 0 && i < UpgradeItems::ModelCount ? kinds[i].partnerType : 0;
}

RwInt32 UpgradeItemCount(RwInt32 stageNumber)
{
    return stageNumber >= 0 && stageNumber < 17 ? itemsPerStage[stageNumber] : 0;
}

// --- One item ------------------------------------------------------------------

void UpgradeItem::Init(RwInt32 itemType, const RwV3d* spotPosition, RwClump* model)
{
    type = itemType;
    // Only the pointer is kept, and Update reads the position through it until the item is
    // collected.
    spot = spotPosition;
    pickUpTimer = 0;
    spin = 0;
    // Without a model the item still exists and can be collected; it just has nothing to draw, so
    // later steps test the clump.
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    specials::AddToWorld(clump);
    if (clump != nullptr && spot != nullptr)
    {
        RwFrameTranslate(RwClumpGetFrame(clump), spot, rwCOMBINEPOSTCONCAT);
        RwFrameMarkDirty(RwClumpGetFrame(clump));
    }
}

// A pick-up takes two calls. The call that finds the player in range sets the timer and moves the
// clump to the player; the next call hands out the rewards and returns 0, which makes
// UpgradeItems::Update remove the item.
RwInt32 UpgradeItem::Update(RwReal dt)
{
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    ::StageWorld* world = GetStageWorld();
    // A positive timer marks the item as picked up. The rewards are given once because this branch
    // ends in 0 whatever is left of the timer.
    if (pickUpTimer > 0.0f)
    {
        pickUpTimer = std::fmax(pickUpTimer - dt, 0.0f);
        out.PlaySound(10312, 0, spot);
        const RwInt32 partner = PartnerForUpgradeType(type);
        if (GameObject* actor = world != nullptr ? world->FindActorByType(partner) : nullptr)
            actor->OnMessage(Message::PartnerLevel, 0, nullptr, 0);
        if (installedLevels != nullptr && installedLevels->advance != nullptr)
            installedLevels->advance(partner);
        out.ShowItemPopup(partner);
        // The clump was moved above the player by the previous call, so the effect appears there
        // and not on the spot.
        if (clump != nullptr) out.PlayEffect(46, *RwFrameGetWorldMatrix(RwClumpGetFrame(clump)));
        return 0;
    }
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    if (at != nullptr && spot != nullptr)
    {
        const RwV3d d{at->x - spot->x, at->y - spot->y, at->z - spot->z};
        // The distance is measured in all three axes and the limit is exclusive: an offset of (12,
        // 0, 16) is exactly 20 and misses, while (12, 0, 15) is about 19.2 and collects.
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 20.0f)
        {
            pickUpTimer = 0.1f;
            if (clump != nullptr)
            {
                const RwReal height = GetCharacterHeight(player->GetObjectType());
                // The step from the spot to the player's position raised by the character's
                // height. With the player 10 away along x and a height of 15, the clump moves by
                // (10, 15, 0).
                const RwV3d move{at->x - spot->x, at->y + height - spot->y, at->z - spot->z};
                RwFrameTranslate(RwClumpGetFrame(clump), &move, rwCOMBINEPOSTCONCAT);
                RwFrameMarkDirty(RwClumpGetFrame(clump));
            }
            return 1;
        }
    }
    spin += dt * 120.0f;
    // Keeps the angle from 0 up to but not including 360, even after a long step: 350 plus 420 is
    // 770, which comes down to 410 and then 50.
    while (spin >= 360.0f)
        spin -= 360.0f;
    if (clump != nullptr)
    {
        RwFrame* frame = RwClumpGetFrame(clump);
        SetMatrixYaw(RwFrameGetMatrix(frame), spin);
        // The yaw is written straight into the frame's matrix, so both the matrix and the frame
        // have to be marked before the world matrix is rebuilt from it.
        RwMatrixMarkChanged(RwFrameGetMatrix(frame));
        RwFrameMarkDirty(frame);
    }
    return 1;
}

// UpgradeItem has no destructor that does this, so its owner must call Release before dropping the
// item, or the clone stays behind in the world.
void UpgradeItem::Release()
{
    specials::DestroyClump(clump);
    clump = nullptr;
}

// --- The stage's items ---------------------------------------------------------

void UpgradeItems::Init(const StageData& data, RwInt32 stageNumber)
{
    Release();
    // A stage without items leaves here before any model is read.
    if (UpgradeItemCount(stageNumber) == 0) return;
    std::array<RwClump*, ModelCount> read{};
    for (RwInt32 i = 0; i < ModelCount; ++i)
    {
        // Textures are looked up through the search path while a model is being read, so each
        // model's own folder has to be set before its read.
        RwImageSetSearchPath(kinds[i].folder);
        read[static_cast<std::size_t>(i)] = VpkReader::Instance().ReadClump(kinds[i].model);
    }
    InitWithModels(data, stageNumber, read);
}

void UpgradeItems::InitWithModels(const StageData& data, RwInt32 stageNumber,
                                  const std::array<RwClump*, ModelCount>& made)
{
    // Destroys the models held so far, so the clumps passed in must not be ones this object
    // already owns.
    Release();
    // Ownership passes here, ahead of the item count test, so the models are freed by Release even
    // when the stage places nothing.
    models = made;
    modelCount = ModelCount;
    if (UpgradeItemCount(stageNumber) == 0) return;
    place(data, stageNumber);
}

void UpgradeItems::place(const StageData& data, RwInt32 stageNumber)
{
    const RwInt32 count = UpgradeItemCount(stageNumber);
    if (installedLevels == nullptr || installedLevels->listUpgradable == nullptr)
    {
        DebugPrintf("upgrade items: no partner levels are installed; no item placed\n");
        return;
    }
    const std::vector<RwInt32> upgradable = installedLevels->listUpgradable(stageNumber);
    // Also keeps the modulo below from dividing by zero.
    if (upgradable.empty()) return;
    // Each draw is made from the full list, so two items can belong to the same partner.
    std::vector<RwInt32> types;
    for (RwInt32 i = 0; i < count; ++i)
        types.push_back(UpgradeTypeForPartner(
            upgradable[RandomNext() % static_cast<std::uint32_t>(upgradable.size())]));

    // The stage content gives each stage at least as many spots as items and
    // at most ten; a stage short of spots places the items it has spots for.
    const std::size_t spots = std::min(data.upgradeItems.size(), kMaxSpots);
    // Sized by kMaxSpots, which is why the spot count is capped at the same value.
    std::array<bool, kMaxSpots> used{};
    std::uint32_t freeCount = static_cast<std::uint32_t>(spots);
    for (RwInt32 type : types)
    {
        if (freeCount == 0)
        {
            DebugPrintf("upgrade items: stage %d has %zu spots for %d items\n",
                        static_cast<int>(stageNumber), spots, static_cast<int>(count));
            break;
        }
        // Picks the r-th spot among the free ones, so one draw per item is enough. With four
        // spots, spot 1 used and r = 2, the loop counts off spots 0 and 2 and stops at spot 3. As
        // r is below freeCount, the loop stops before it runs past the last spot.
        std::uint32_t r = RandomNext() % freeCount;
        std::size_t spot = 0;
        for (; spot < spots; ++spot)
        {
            if (used[spot]) continue;
            if (r == 0) break;
            --r;
        }
        used[spot] = true;
        --freeCount;
        auto item = std::make_unique<UpgradeItem>();
        item->Init(type, &data.upgradeItems[spot].position, FindModel(type));
        items.push_back(std::move(item));
    }
}

// Removes a collected item by swapping it with the last one, so the order of the items, and the
// index GetItem takes, can change. The index is not advanced after a removal: with A, B, C and A
// collected, C moves to index 0 and still gets its update in this call.
void UpgradeItems::Update(RwReal dt)
{
    for (std::size_t i = 0; i < items.size();)
    {
        if (items[i]->Update(dt) != 0)
        {
            ++i;
            continue;
        }
        items[i]->Release();
        if (i + 1 != items.size()) std::swap(items[i], items.back());
        items.pop_back();
    }
}

// Runs from the destructor and at the start of both Init methods. The list is emptied and the
// model pointers are nulled, so a repeated call destroys nothing twice.
void UpgradeItems::Release()
{
    for (auto& item : items)
        item->Release();
    items.clear();
    for (RwClump*& model : models)
    {
        if (model != nullptr) RwClumpDestroy(model);
        model = nullptr;
    }
    modelCount = 0;
}

// Null for a type outside the range, including the 0 that UpgradeTypeForPartner gives for an
// unknown partner, and for a model that was not supplied.
RwClump* UpgradeItems::FindModel(RwInt32 type) const
{
    const RwInt32 i = type - FirstType;
    return i >= 0 && i < ModelCount ? models[static_cast<std::size_t>(i)] : nullptr;
}
bool UpgradeLightRig::Create()
{
    Framework* framework = GetFramework();
    // A camera already held means the rig is set up, so a second Create without a Destroy fails.
    if (framework == nullptr || framework->world == nullptr || framework->mainCamera == nullptr ||
        camera != nullptr)
        return false;
    camera = framework->mainCamera;
    // The camera has to leave the world it is in before it joins the framework's.
    if (RwWorld* old = RwCameraGetWorld(camera)) RwWorldRemoveCamera(old, camera);
    RwWorldAddCamera(framework->world, camera);
    const RwRGBAReal grey{0.5f, 0.5f, 0.5f, 1.0f};
    ambient = RwLightCreate(rwLIGHTAMBIENT);
    // A light that can't be created is skipped, and Create still returns true.
    if (ambient != nullptr)
    {
        RwLightSetColor(ambient, &grey);
        RwWorldAddLight(framework->world, ambient);
    }
    directional = RwLightCreate(rwLIGHTDIRECTIONAL);
    if (directional != nullptr)
    {
        // A directional light shines along its frame's direction, so it needs a frame of its own:
        // tilted 30 degrees about x, then turned 30 degrees about y.
        if (RwFrame* frame = RwFrameCreate())
        {
            const RwV3d xAxis{1, 0, 0};
            const RwV3d yAxis{0, 1, 0};
            RwFrameRotate(frame, &xAxis, 30.0f, rwCOMBINEPOSTCONCAT);
            RwFrameRotate(frame, &yAxis, 30.0f, rwCOMBINEPOSTCONCAT);
            RwLightSetFrame(directional, frame);
        }
        RwLightSetColor(directional, &grey);
        RwWorldAddLight(framework->world, directional);
    }
    return true;
}

void UpgradeLightRig::Destroy()
{
    DestroyWorldLight(ambient);
    DestroyWorldLight(directional);
    ambient = directional = nullptr;
    // The camera belongs to the framework, so it is only detached, not destroyed. Clearing the
    // pointer lets Create run again.
    if (camera != nullptr)
        if (RwWorld* world = RwCameraGetWorld(camera)) RwWorldRemoveCamera(world, camera);
    camera = nullptr;
}

} // namespace stage
