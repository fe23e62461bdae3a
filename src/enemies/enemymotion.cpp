/*
 * Keeps an enemy's velocity and spin for pushes, launches, falls and landings. Push and Launch set
 * the velocity, Update applies friction, bounce, gravity and spin decay, and GetDisplacement then
 * turns the velocity into the step for that frame, so it belongs after Update. The owner supplies
 * the state and the blocked flag that tells Update the enemy has met something.
 */
#include "src/enemies/enemymotion.h"

#include <cmath>

namespace
{
constexpr RwReal degreesToRadians = 3.14159265358979f / 180.0f;

RwReal length3(RwReal x, RwReal y, RwReal z)
{
    return std::sqrt(x * x + y * y + z * z);
}
} // namespace

// Divides by the level length, so dx and dz must not both be 0; Launch checks this. At angle 0, a
// direction of 3, 4 with speed 10 gives 6 and 8.
RwV3d LaunchVelocity(RwReal dx, RwReal dz, RwReal speed, RwReal radians)
{
    const RwReal len = std::sqrt(dx * dx + dz * dz);
    const RwReal flat = speed * std::cos(radians);
    return {flat * dx / len, speed * std::sin(radians), flat * dz / len};
}

RwInt32 EnemyMotion::Init(EnemyMotionOwner* newOwner)
{
    velocity = {0, 0, 0};
    spinSpeed = 0.0f;
    lastDt = 0.0f;
    moving = 0;
    landed = 1;
    friction = 30.0f;
    spinDecay = 200.0f;
    owner = newOwner;
    return 1;
}

// Without this, the next Update could take a fresh push for an impact.
void EnemyMotion::clearBlocked()
{
    if (owner != nullptr) owner->MotionBlockedFlag() = 0;
}

RwInt32 EnemyMotion::Push(RwReal dx, RwReal dy, RwReal dz, RwReal speed)
{
    if (dx == 0.0f && dy == 0.0f && dz == 0.0f) return 0;
    // The vertical share is dropped after normalising, so a slanted push
    // is weaker than a level one.
    const RwReal len = length3(dx, dy, dz);
    // A push along 3, 4, 0 with speed 10 has length 5 and leaves 6 along x.
    velocity = {dx / len * speed, 0.0f, dz / len * speed};
    moving = 1;
    clearBlocked();
    return 1;
}

RwInt32 EnemyMotion::Launch(RwReal dx, RwReal dy, RwReal dz, RwReal speed, RwReal elevation)
{
    (void)dy;
    if (dx == 0.0f && dz == 0.0f) return 0;
    velocity = LaunchVelocity(dx, dz, speed, elevation * degreesToRadians);
    moving = 1;
    clearBlocked();
    return 1;
}

RwInt32 EnemyMotion::SetSpin(RwReal rate)
{
    // A rate of 50 becomes 400 and, at a decay of 200 per second, lasts about two seconds.
    spinSpeed = rate * 8.0f;
    return 1;
}

RwInt32 EnemyMotion::Stop()
{
    velocity = {0, 0, 0};
    moving = 0;
    return 1;
}

RwInt32 EnemyMotion::ClearMoving()
{
    // The velocity stays, so GetDisplacement still reports movement, unlike after Stop.
    moving = 0;
    return 1;
}

bool EnemyMotion::IsFrozenState(RwInt32 state)
{
    switch (state)
    {
        case 128: case 129: case 130: case 134: case 135: case 138: case 140: case 198:
        case 321: case 322: case 323: case 324: case 325: case 330: case 331: case 332:
        case 347: case 348: case 349: case 350: case 351: case 352: case 353: case 398:
        case 399: case 9901: case 9902: case 9903: case 9904:
            return true;
        default:
            return false;
    }
}

RwInt32 EnemyMotion::Update(RwReal dt)
{
    // Returning early keeps lastDt, which the resting test below depends on.
    if (dt == 0.0f) return 1;
    if (owner != nullptr && IsFrozenState(owner->GetMotionState())) return 1;

    if (owner != nullptr && owner->MotionBlockedFlag() == 1)
    {
        // A resting enemy carries exactly one frame of gravity: that is a
        // slide along the ground, anything else is an impact.
        if (velocity.y == -Gravity * lastDt)
        {
            // From zero, the gravity step below leaves exactly one frame's fall, which the
            // equality test needs next time.
            velocity.y = 0.0f;
            const RwReal oldX = velocity.x;
            const RwReal oldZ = velocity.z;
            RwReal fx = oldX;
            RwReal fz = oldZ;
            const RwReal len = std::sqrt(fx * fx + fz * fz);
            if (len != 0.0f)
            {
                fx /= len;
                fz /= len;
            }
            const RwReal step = friction * dt * 4.0f;
            velocity.x = oldX - fx * step;
            velocity.z = oldZ - fz * step;
            if (velocity.x * oldX < 0.0f && velocity.z * oldZ < 0.0f)
            {
                velocity = {0, 0, 0};
                moving = 0;
            }
            owner->MotionBlockedFlag() = 0;
        }
        else
        {
            velocity.y = -velocity.y;
            const RwReal speed = length3(velocity.x, velocity.y, velocity.z);
            // With friction 30 the loss is 45: an impact at speed 50 bounces off at 5, while one
            // at 48 leaves 3 and stops.
            const RwReal loss = friction * 1.5f;
            if (speed - loss <= 3.0f || landed != 1)
            {
                velocity = {0, 0, 0};
                moving = 0;
                landed = 1;
            }
            else
            {
                velocity.x -= velocity.x / speed * loss;
                velocity.y -= velocity.y / speed * loss;
                velocity.z -= velocity.z / speed * loss;
            }
        }
    }

    velocity.y -= Gravity * dt;

    // Uses the previous frame's time, as lastDt is replaced just below. Spin ends at 0 rather than
    // changing sign: with k at 4, -10 becomes -6 and 3 becomes 0.
    const RwReal k = spinDecay * lastDt;
    if (std::fabs(spinSpeed) - k <= 0.0f)
        spinSpeed = 0.0f;
    else if (spinSpeed < 0.0f)
        spinSpeed += k;
    else
        spinSpeed -= k;
    lastDt = dt;
    return 1;
}

RwV3d* EnemyMotion::GetDisplacement(RwV3d* out) const
{
    out->x = velocity.x * lastDt;
    out->y = velocity.y * lastDt;
    out->z = velocity.z * lastDt;
    return out;
}
