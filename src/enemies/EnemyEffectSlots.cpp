/*
 * Runs timed status effects on small enemies from a fixed table of slots. Start claims a slot,
 * changes the enemy's state and abilities and attaches a looping effect to its frame; Update then
 * counts the slot down and moves the effect along. When time runs out or the enemy is held, the
 * mode is undone and the slot is freed. Slots keep plain pointers to the enemy and its matrix, so
 * both must stay valid until the slot is cleared.
 */
#include "src/enemies/EnemyEffectSlots.h"

#include "src/effects/MOSpecialEffectPlayingManager.h"
#include "src/effects/SpecEffMan.h"
#include "src/enemies/smallenemy.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

namespace
{
constexpr RwInt32 disarmedEffect = 214;
constexpr RwInt32 slowedEffect = 215;
constexpr RwReal slowedTimeScale = 0.3f;
} // namespace

RwInt32 EnemyEffectSlots::StateOfKind(RwInt32 kind)
{
    switch (kind)
    {
        case 1:
        case 5:
            return 68;
        case 2:
        case 30:
            return 37;
        case 3:
        case 6:
            return 59;
        case 7:
        case 25:
            return 48;
        case 10:
            return 49;
        case 11:
            return 40;
        case 12:
        case 21:
            return 43;
        case 13:
            return 41;
        case 14:
            return 6;
        case 16:
        case 19:
            return 39;
        case 20:
            return 1;
        case 23:
            return 38;
        case 24:
            return 34;
        case 39:
            return 42;
        case 40:
            return 15;
        default:
            return 99;
    }
}

RwReal EnemyEffectSlots::HeightOfKind(RwInt32 kind)
{
    switch (kind)
    {
        case 7:
            return 10.0f;
        case 16:
            return 20.0f;
        case 25:
            return 18.0f;
        default:
            return 0.0f;
    }
}

// Only empties the table: effects keep playing and changed enemies are not restored, unlike
// Cancel.
void EnemyEffectSlots::Reset()
{
    for (Slot& slot : slots)
        slot = Slot{};
}

// A differing serial means the handle no longer carries this slot's effect, so it must not be
// stopped from here.
void EnemyEffectSlots::stopEffect(Slot& slot)
{
    if (slot.effect != nullptr && slot.effect->GetSerial() == slot.serial)
        GetCueOutput()->StopEffect(slot.effect);
    slot.effect = nullptr;
}

// The slot is cleared last because undoing the mode still needs its enemy and mode.
void EnemyEffectSlots::end(Slot& slot)
{
    stopEffect(slot);
    if (slot.mode == Disarmed)
        slot.enemy->EnableAttackRanges();
    else if (slot.mode == Slowed)
        slot.enemy->timeScale = 1.0f;
    slot = Slot{};
}

RwInt32 EnemyEffectSlots::Start(RwInt32 mode, RwReal seconds, SmallEnemyObject* enemy)
{
    if (enemy == nullptr || enemy->IsHeld()) return 0;
    // A new effect replaces the enemy's old ones; their modes stay as they
    // are until the new slot ends.
    for (Slot& slot : slots)
        if (slot.enemy == enemy)
        {
            stopEffect(slot);
            slot = Slot{};
        }
    // An unknown mode still clears the enemy's old slots, but starts nothing.
    if (mode != Slowed && mode != Disarmed) return 1;
    Slot* slot = nullptr;
    for (Slot& s : slots)
        if (s.enemy == nullptr)
        {
            slot = &s;
            break;
        }
    if (slot == nullptr) return 1;

    const RwInt32 kind = enemy->GetKind();
    slot->enemy = enemy;
    slot->mode = mode;
    slot->timer = seconds;
    slot->height = HeightOfKind(kind);
    RwFrame* frame = enemy->GetFrame();
    // The live matrix is kept, not a copy, so Update can follow the enemy. Without a frame no
    // effect shows, yet the mode and timer still run.
    slot->matrix = frame != nullptr ? RwFrameGetMatrix(frame) : nullptr;
    if (slot->matrix != nullptr)
    {
        CueOutput* output = GetCueOutput();
        slot->effect =
            output->PlayEffect(mode == Disarmed ? disarmedEffect : slowedEffect, slot->matrix);
        if (slot->effect != nullptr)
        {
            output->SetLoop(slot->effect);
            slot->serial = slot->effect->GetSerial();
        }
    }
    enemy->EnterLocalState(StateOfKind(kind));
    if (kind == 19)
        enemy->Props().Real(EnemyWord::Duration1Left) = enemy->Props().Real(EnemyWord::Duration1);
    if (mode == Disarmed)
        enemy->DisableAttackRanges();
    else
        enemy->timeScale = slowedTimeScale;
    return 1;
}

// Free slots hold a null enemy, so the null check keeps a null argument from matching them.
RwInt32 EnemyEffectSlots::IsActive(RwInt32 mode, const SmallEnemyObject* enemy) const
{
    for (const Slot& slot : slots)
        if (slot.enemy == enemy && enemy != nullptr && slot.mode == mode) return 1;
    return 0;
}

void EnemyEffectSlots::Cancel(SmallEnemyObject* enemy)
{
    for (Slot& slot : slots)
        if (slot.enemy == enemy && enemy != nullptr) end(slot);
}

void EnemyEffectSlots::Update(RwReal frameTime)
{
    for (Slot& slot : slots)
    {
        if (slot.enemy == nullptr) continue;
        slot.timer -= frameTime;
        if (slot.enemy->IsHeld() || slot.timer <= 0.0f)
        {
            end(slot);
            continue;
        }
        if (slot.effect != nullptr && slot.matrix != nullptr &&
            slot.effect->GetSerial() == slot.serial)
        {
            // The height goes onto a copy, since writing to the frame's own matrix would lift the
            // enemy. For kind 7 at y 3 the effect sits at y 13.
            RwMatrix raised = *slot.matrix;
            raised.pos.y += slot.height;
            GetCueOutput()->MoveEffect(slot.effect, &raised);
        }
    }
}
