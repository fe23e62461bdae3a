// The small enemy's own physics: one velocity under gravity, ground friction,
// a bounce on impact and a yaw spin that slows down by itself. The motion
// never moves the enemy: the enemy's move pass asks for the displacement and
// the spin step of the frame, moves its frame with collision and reports
// through its Blocked flag whether the move touched something.
#pragma once

#include "engine/core/rwtypes.h"

// What the motion reads of the enemy that owns it.
class EnemyMotionOwner
{
public:
    virtual ~EnemyMotionOwner() = default;
    // The current state id (the live State word).
    virtual RwInt32 GetMotionState() = 0;
    // The Blocked word, which the move pass sets and the motion clears.
    virtual RwInt32& MotionBlockedFlag() = 0;
};

// The velocity of a throw along (dx, dz), raised by the angle; dx and dz
// must not both be 0.
RwV3d LaunchVelocity(RwReal dx, RwReal dz, RwReal speed, RwReal radians);

class EnemyMotion
{
public:
    static constexpr RwReal Gravity = 300.0f;

    virtual ~EnemyMotion() = default;

    RwInt32 Init(EnemyMotionOwner* owner);
    // A horizontal shove; 0 and nothing changed for a zero direction.
    RwInt32 Push(RwReal dx, RwReal dy, RwReal dz, RwReal speed);
    // A throw upward by elevation degrees; dy is ignored. 0 and nothing
    // changed when dx and dz are both 0. The landed flag is the caller's.
    RwInt32 Launch(RwReal dx, RwReal dy, RwReal dz, RwReal speed, RwReal elevation);
    RwInt32 SetSpin(RwReal rate);
    RwInt32 Stop();
    RwInt32 ClearMoving();
    RwInt32 EndAction() { return 1; }
    RwInt32 Release() { return 1; }
    RwInt32 Update(RwReal dt);
    // velocity x the last frame time.
    RwV3d* GetDisplacement(RwV3d* out) const;
    // The yaw of this frame, in degrees.
    RwReal GetSpinStep() const { return spinSpeed * lastDt; }

    // States in which the enemy is held still: the whole motion waits.
    static bool IsFrozenState(RwInt32 state);

    RwV3d velocity{0, 0, 0};
    RwReal friction = 30.0f;
    RwReal spinSpeed = 0.0f;
    RwReal spinDecay = 200.0f;
    RwReal lastDt = 0.0f;
    RwInt32 landed = 1;
    RwInt32 moving = 0;
    EnemyMotionOwner* owner = nullptr;

private:
    void clearBlocked();
};
