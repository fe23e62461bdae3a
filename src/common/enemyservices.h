// What the stage, the player and the effects use of one small enemy. The
// enemy subsystem derives the concrete class; the stage events reach the
// enemies through the stage world's SmallEnemyManager.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

struct RwFrame;

class SmallEnemy : public GameObject
{
public:
    // 1 while the enemy's defeated flag is clear.
    virtual RwInt32 IsNotDefeated() { return 1; }
    virtual void SetExtraProcValue(RwInt32 value) { (void)value; }
    virtual void SetCommand(RwInt32 code, RwInt32 argument)
    {
        (void)code;
        (void)argument;
    }
    virtual void EnableAwareness() {}
    virtual void DisableAwareness() {}
    // The enemy's own frame, which moves it (may be null).
    virtual RwFrame* GetFrame() { return nullptr; }
};
