/*
 * Manages the running stage's actors, the short list of actor types that enemies target, the kept
 * looping effects, the player swap and the defeat counts. The lists are fixed arrays with a count,
 * packed from slot 0, and a full one refuses new entries. RemoveActor fills the gap with the last
 * actor and records the slot, which UpdateActors reads to avoid skipping the moved actor. The
 * functions at the end create and destroy a world and keep the global slots in step with it.
 */
#include "src/stage/StageWorld.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"

namespace stage
{

StagePartner* StageWorld::FindActorByTypeExact(RwInt32 type)
{
    for (RwInt32 i = 0; i < actorCount; ++i)
        if (m_pNPC[i] != nullptr && m_pNPC[i]->GetObjectType() == type) return m_pNPC[i];
    return nullptr;
}

GameObject* StageWorld::FindActorByType(RwInt32 type)
{
    return FindActorByTypeExact(type);
}

// Once accepted, the partner belongs to the list, since RemoveActor deletes it; after false it
// remains with the caller.
bool StageWorld::AppendActor(StagePartner* partner)
{
    if (partner == nullptr) return false;
    if (actorCount >= ActorSlots)
    {
        DebugPrintf("stage %d: the actor list holds %d actors; partner %d is dropped\n",
                    stageNumber, ActorSlots, partner->GetObjectType());
        return false;
    }
    m_pNPC[actorCount++] = partner;
    return true;
}

void StageWorld::RemoveActor(RwInt32 type)
{
    for (RwInt32 i = 0; i < actorCount; ++i)
    {
        StagePartner* actor = m_pNPC[i];
        if (actor == nullptr || actor->GetObjectType() != type) continue;
        // The same flag decides membership in RebuildListedTypes, so the type must leave the
        // target list together with its actor.
        if (actor->IsStopped() != 0) RemoveListedType(type);
        RwClump* clump = actor->GetClump();
        RwFrame* root = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
        // The effect has to start before Release and delete, because its matrix belongs to the
        // actor's own frame.
        if (specEffMan != nullptr && root != nullptr)
            specEffMan->PlaySpecEff(RemoveActorEffect, RwFrameGetWorldMatrix(root));
        actor->Release();
        delete actor;
        // With four actors, removing slot 1 moves slot 3 there, clears slot 3 and leaves a count
        // of 3. If the actor is itself the last, it is copied onto itself and then cleared.
        m_pNPC[i] = m_pNPC[actorCount - 1];
        m_pNPC[actorCount - 1] = nullptr;
        --actorCount;
        removedActorSlot = i;
        return;
    }
}

void StageWorld::UpdateActors(RwReal dt)
{
    for (RwInt32 i = 0; i < actorCount;)
    {
        // Reset before each actor, so that a removal made earlier cannot be taken for this one.
        removedActorSlot = -1;
        if (m_pNPC[i] != nullptr) m_pNPC[i]->Update(dt);
        // The actor left during its update: the slot now holds the last
        // actor, which has not run yet.
        if (removedActorSlot != i) ++i;
    }
    removedActorSlot = -1;
}

void StageWorld::AddListedType(RwInt32 type)
{
    for (RwInt32 i = 0; i < listedTypeCount; ++i)
        if (listedTypes[i] == type) return;
    // A third flagged actor is not listed: enemies target at most two.
    if (listedTypeCount < ListedSlots) listedTypes[listedTypeCount++] = type;
}

void StageWorld::RemoveListedType(RwInt32 type)
{
    for (RwInt32 i = 0; i < listedTypeCount;)
    {
        if (listedTypes[i] == type)
        {
            // The last entry takes this place and is tested in turn, so the index does not
            // advance.
            listedTypes[i] = listedTypes[listedTypeCount - 1];
            --listedTypeCount;
            continue;
        }
        ++i;
    }
}

// Takes the first two flagged actors in list order and forgets the earlier contents.
void StageWorld::RebuildListedTypes()
{
    listedTypeCount = 0;
    for (RwInt32 i = 0; i < actorCount; ++i)
        if (m_pNPC[i] != nullptr && m_pNPC[i]->IsStopped() != 0 && listedTypeCount < ListedSlots)
            listedTypes[listedTypeCount++] = m_pNPC[i]->GetObjectType();
}

RwInt32 StageWorld::GetListedType(RwInt32 index)
{
    return index >= 0 && index < listedTypeCount ? listedTypes[index] : 0;
}

// Without keep the effect is played but neither looped nor recorded, so StopStageEffect cannot
// find it.
SpecEffHandle* StageWorld::PlayStageEffect(RwInt32 number, RwInt32 keep, const RwMatrix* matrix)
{
    if (specEffMan == nullptr) return nullptr;
    SpecEffHandle* handle = specEffMan->PlaySpecEff(number, matrix);
    if (keep == 0 || handle == nullptr) return handle;
    handle->SetLoop();
    if (keptEffectCount >= KeptEffectSlots)
    {
        // The handle still loops; it is only not kept for a later stop.
        DebugPrintf("stage %d: %d looping effects are kept already; effect %d is not kept\n",
                    stageNumber, KeptEffectSlots, number);
        return handle;
    }
    keptEffects[keptEffectCount++] = handle;
    return handle;
}

void StageWorld::StopStageEffect(RwInt32 number)
{
    for (RwInt32 i = 0; i < keptEffectCount; ++i)
    {
        if (keptEffects[i]->number != static_cast<RwInt16>(number)) continue;
        keptEffects[i]->Stop();
        // Shifting instead of swapping keeps the oldest first, so with two effects of one number
        // the next call stops the later one.
        for (RwInt32 j = i; j + 1 < keptEffectCount; ++j)
            keptEffects[j] = keptEffects[j + 1];
        keptEffects[--keptEffectCount] = nullptr;
        return;
    }
}

SpecEffHandle* StageWorld::FindStageEffect(RwInt32 number)
{
    for (RwInt32 i = 0; i < keptEffectCount; ++i)
        if (keptEffects[i]->number == static_cast<RwInt16>(number)) return keptEffects[i];
    return nullptr;
}

// Exchanges the two characters, so a second call with the other mode brings the first one back.
// Only a change of mode matters here; the value itself is just stored.
void StageWorld::SwapPlayerCharacter(RwInt32 newMode)
{
    if (mode == newMode || standby == nullptr) return;
    RwClump* clump = player != nullptr ? player->GetClump() : nullptr;
    RwFrame* root = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    // The standby takes the current player's place before the pointers change over; with no
    // player, clump or frame it gets a null matrix.
    standby->Place(root != nullptr ? RwFrameGetWorldMatrix(root) : nullptr);
    MainChar* former = player;
    player = standby;
    standby = former;
    mode = newMode;
}

// ordinaryDefeats, specialDefeats and the ranking arrays keep their values here.
void StageWorld::ResetResults()
{
    stageTime = 0.0f;
    kind30Defeats = 0;
    kind16Defeats = 0;
    spareCounter = 0;
}

void StageWorld::UpdatePadVibration(RwReal dt)
{
    if (PadService* pads = RequirePadService("StageWorld::UpdatePadVibration"))
        pads->VibrationTick(dt);
}

// Raises only the two per-kind counters, which AddEnemyDefeat raises as well, so calling both for
// one defeat counts it twice.
void StageWorld::CountDefeat(RwInt32 kind)
{
    if (kind == 30) ++kind30Defeats;
    if (kind == 16) ++kind16Defeats;
}

// Defeats of kinds 16, 7, 30 and 4 give two special, two ordinary and one in each per-kind
// counter. The counters are 8 bits wide, so 255 is followed by 0.
void StageWorld::AddEnemyDefeat(RwInt32 kind)
{
    switch (kind)
    {
        case 16:
            ++kind16Defeats;
            ++specialDefeats;
            break;
        case 7:
        case 25:
            ++specialDefeats;
            break;
        case 30:
            ++kind30Defeats;
            ++ordinaryDefeats;
            break;
        default:
            ++ordinaryDefeats;
            break;
    }
}

RpLight* StageWorld::GetStageLight(RwInt32 index)
{
    RwLight* light = index == 0 ? ambientForWorld : index == 1 ? directionalForWorld : nullptr;
    return reinterpret_cast<RpLight*>(light);
}

void StageWorld::GetRankingResults(std::uint32_t partnerFlags[3], std::uint32_t tallies[7])
{
    for (int i = 0; i < 3; ++i)
        partnerFlags[i] = static_cast<std::uint32_t>(noticeCounters[i]);
    for (int i = 0; i < 7; ++i)
        tallies[i] = static_cast<std::uint32_t>(resultWords[i]);
}

namespace
{
// Remembers only a world made by CreateStageWorld, so DestroyStageWorld never deletes one that was
// published by another owner.
StageWorld* madeWorld = nullptr;
}

StageWorld* CreateStageWorld()
{
    if (::StageWorld* current = GetStageWorld()) return dynamic_cast<StageWorld*>(current);
    madeWorld = new StageWorld;
    SetStageWorld(madeWorld);
    return madeWorld;
}

void DestroyStageWorld()
{
    if (madeWorld == nullptr) return;
    // Both slots are emptied before the delete so that neither is left pointing at freed memory; a
    // slot showing another object is left alone.
    if (GetStageWorld() == madeWorld) SetStageWorld(nullptr);
    if (GetStageResults() == madeWorld) SetStageResults(nullptr);
    delete madeWorld;
    madeWorld = nullptr;
}

} // namespace stage

