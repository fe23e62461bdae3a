// The timed status effects partners put on small enemies: a disarmed enemy
// (mode 2) loses its attack ranges under special effect 214, a slowed one
// (mode 1) runs at 0.3 of its time under special effect 215. Each enemy is
// first sent into a state of its kind. The enemy manager owns the slots.
#pragma once

#include "engine/core/rwtypes.h"

struct RwMatrix;
class SpecEffHandle;
class SmallEnemyObject;

class EnemyEffectSlots
{
public:
    static constexpr int SlotCount = 20;
    static constexpr RwInt32 Slowed = 1;
    static constexpr RwInt32 Disarmed = 2;

    struct Slot
    {
        SmallEnemyObject* enemy = nullptr;
        RwInt32 mode = 0;
        RwReal timer = 0.0f;
        RwReal height = 0.0f;
        const RwMatrix* matrix = nullptr;
        SpecEffHandle* effect = nullptr;
        // The effect is the slot's own only while the handle keeps it.
        RwUInt16 serial = 0;
    };

    virtual ~EnemyEffectSlots() = default;
    void Reset();
    void Release() {}
    // 0 for a held enemy, else 1 (also when no slot was free).
    RwInt32 Start(RwInt32 mode, RwReal seconds, SmallEnemyObject* enemy);
    RwInt32 IsActive(RwInt32 mode, const SmallEnemyObject* enemy) const;
    // Ends every slot of the enemy, undoing its mode.
    void Cancel(SmallEnemyObject* enemy);
    // One frame of the given length.
    void Update(RwReal frameTime);

    const Slot& GetSlot(int index) const { return slots[index]; }

    // The kind's state (local number) and the height the effect is shown
    // above the enemy.
    static RwInt32 StateOfKind(RwInt32 kind);
    static RwReal HeightOfKind(RwInt32 kind);

private:
    void stopEffect(Slot& slot);
    void end(Slot& slot);

    Slot slots[SlotCount];
};
