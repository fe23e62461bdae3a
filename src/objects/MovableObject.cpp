/*
 * Lets an object sink to the ground one step per update, slides it when the player moves it, and
 * times its scraping sound. Slide is the shared core: it makes the move, then clears m_bGrounded
 * so that the next updates settle the object again. It also sets m_bMoved, which lets the sound
 * timer in Update run.
 */
#include "src/objects/MovableObject.h"

#include "src/services/collisionregistry.h"

namespace objects
{

void MovableObject::Init(std::intptr_t parameter)
{
    InteractiveObject::Init(parameter);
    m_nType = 236;
    m_fPushSoundTimer = 0;
}

void MovableObject::Update(RwReal dt)
{
    InteractiveObject::Update(dt);
    CollisionRegistry* registry = GetCollisionRegistry();
    const RwV3d* at = GetPosition();
    if (m_bGrounded == 0 && registry != nullptr && at != nullptr)
    {
        // One unit a frame, whatever the frame time.
        RwV3d drop{0, -1.0f, 0};
        const RwV3d from = *at;
        const RwInt32 contact =
            registry->MoveAndSlide(this, &from, &drop, m_fBodyRadius,
                                   CollisionMask::AllButCameraAndCharacters, 0, 1, nullptr);
        // Contact 3 or a drop cut to nothing ends the fall. 0.1 is added back to the step, so a
        // drop cut to -0.4 moves the object by -0.3.
        if (contact == 3 || drop.y >= 0)
        {
            drop.y += 0.1f;
            m_bGrounded = 1;
        }
        TranslateFrame(drop);
        m_bPointDirty = 1;
    }
    // After a sound, Slide must set m_bMoved again before the timer counts on, so an object held
    // still falls silent.
    if (m_nState == 2 && m_bMoved != 0)
    {
        m_fPushSoundTimer += dt;
        if (m_fPushSoundTimer >= 0.6f)
        {
            PlaySoundHere(304);
            m_bMoved = 0;
            m_fPushSoundTimer = 0;
        }
    }
}

RwInt32 MovableObject::MoveWithCollision(const RwV3d* displacement)
{
    if (displacement == nullptr) return 1;
    RwV3d allowed = *displacement;
    return Slide(&allowed);
}

// Returns 1 on every path; without a registry or a position nothing moves and the displacement
// keeps its value.
RwInt32 MovableObject::Slide(RwV3d* displacement)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    const RwV3d* at = GetPosition();
    if (registry == nullptr || at == nullptr || displacement == nullptr) return 1;
    RwV3d allowed = *displacement;
    const RwV3d from = *at;
    registry->MoveAndSlide(this, &from, &allowed, m_fBodyRadius,
                           CollisionMask::AllButCameraAndCharacters, 0, 1, nullptr);
    *displacement = allowed;
    TranslateFrame(allowed);
    m_bPointDirty = 1;
    m_bMoved = 1;
    m_bGrounded = 0;
    return 1;
}

} // namespace objects
