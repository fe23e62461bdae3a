/*
 * Moves four kinds of projectile that show only an effect. Init places a matrix and starts the
 * effect; Update advances the shot, looks for objects it touches, sends them hit messages and
 * returns 0 once the shot is over. PowerShot, ShipBeam and BlastShot ask the collision registry
 * themselves and go on flying when there is none, while FlameWave leaves its test to HitAllAround.
 * ShipBeam works in phases and BlastShot in two stages, flight and explosion, so what an Update
 * does depends on what an earlier one left in the members.
 */
#include "src/objects/PowerShots.h"

#include "engine/core/rwvector.h"
#include "src/common/playerservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"

namespace
{
void AddScaled(RwV3d& v, const RwV3d& d, RwReal s)
{
    v.x += d.x * s;
    v.y += d.y * s;
    v.z += d.z * s;
}

// The unit vector from a to b; +z when they coincide.
RwV3d DirectionTo(const RwV3d& a, const RwV3d& b)
{
    RwV3d d{b.x - a.x, b.y - a.y, b.z - a.z};
    // The negated comparison also catches a length that is not a number, which would otherwise
    // reach the division in the normalising.
    if (!(RwV3dLength(&d) > 0.0f)) return {0, 0, 1};
    RwV3dNormalize(&d, &d);
    return d;
}

bool IsPowerPart(RwInt32 type)
{
    return type >= 513 && type <= 515;
}

// The stage geometry stops a power shot only where it is flat enough to
// land on; the shot runs along steeper faces.
bool StopsPowerShot(GameObject* hit)
{
    // A hit that is no world proxy gives null here and stops the shot. For a proxy the normal
    // decides: y = 0.9 stops it, y = 0.8 exactly does not.
    const auto* world = dynamic_cast<WorldHitProxy*>(hit);
    return world == nullptr || world->normal.y > 0.8f;
}
} // namespace

// PowerShot --------------------------------------------------------------------------------

RwInt32 PowerShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                        std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clump;
    (void)clips;
    InitBase(handle, owner);
    m_nType = static_cast<RwInt32>(extra);
    // Keeps EffectFor within its four effects: 620 gives 397, 623 gives 400, and an extra of 700
    // is treated as 620.
    if (m_nType < 620 || m_nType > 623) m_nType = 620;
    MatrixFacing(&m_mMatrix, *a, {0, 0, 1});
    // The aim is 20 units above b. The matrix keeps facing +z, so the heading is held in
    // m_vDirection alone.
    const RwV3d raised{b->x, b->y + 20.0f, b->z};
    m_vDirection = DirectionTo(*a, raised);
    m_fAlive = -1.0f;
    AmmoOutlets& outlets = GetAmmoOutlets();
    m_effect = outlets.PlayEffect(EffectFor(m_nType), &m_mMatrix);
    if (m_effect != 0) outlets.SetEffectLoop(m_effect);
    outlets.PlaySound(516, &m_mMatrix.pos);
    return 1;
}

RwInt32 PowerShot::Update(RwReal dt)
{
    // A hit sets m_fAlive to 0 but lets that update finish and return 1, so the shot takes its
    // last step; the next update ends it here, before another query.
    if (m_fAlive >= 0.0f) return 0;
    RwV3d displacement = m_vDirection;
    RwV3dScale(&displacement, &displacement, 300.0f * dt);
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwInt32 count = registry->QuerySphere(m_pOwner, &m_mMatrix.pos, &displacement, 5.0f,
                                                    CollisionMask::AllButCamera, 0, nullptr);
        // The loop runs through the whole list, so one step can strike several objects. A world
        // hit that is too steep leaves m_fAlive as it is.
        for (GameObject* hit : TakeHits(*registry, count))
        {
            const RwInt32 type = hit->GetObjectType();
            if (IsPlayerCharacter(type) || IsFollowingPartner(type) || IsPowerPart(type))
            {
                hit->OnMessage(Message::Hit, m_nType, this, PointerParam(&m_mMatrix.pos));
                m_fAlive = 0;
            }
            else if (type != ObjectType::WorldHit || StopsPowerShot(hit))
                m_fAlive = 0;
        }
    }
    AddScaled(m_mMatrix.pos, displacement, 1.0f);
    if (m_effect != 0) GetAmmoOutlets().SetEffectMatrix(m_effect, &m_mMatrix);
    if (m_mMatrix.pos.y < 10.0f) m_fAlive = 0;
    return 1;
}

void PowerShot::Release()
{
    NotifyHolder();
    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.PlaySound(531, &m_mMatrix.pos);
    if (m_effect != 0) outlets.StopEffect(m_effect);
    // Cleared so that a repeated Release does not stop the same handle twice.
    m_effect = 0;
}

// ShipBeam ---------------------------------------------------------------------------------

RwInt32 ShipBeam::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                       std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clump;
    (void)clips;
    (void)extra;
    InitBase(handle, owner);
    m_vTail = *a;
    m_vHead = {b->x, b->y + 10.0f, b->z};
    const RwV3d span{m_vHead.x - m_vTail.x, m_vHead.y - m_vTail.y, m_vHead.z - m_vTail.z};
    // At distance 100 the speed is 200 + 300 = 500; at distance 1 or less it is 20300.
    const RwReal distance = RwV3dLength(&span);
    // Nearer targets are reached faster; a target at the tail itself gets
    // the fastest beam the formula allows within a unit.
    m_fSpeed = 20000.0f / (distance > 1.0f ? distance : 1.0f) + 300.0f;
    m_vDirection = DirectionTo(m_vTail, m_vHead);
    // Until here the head held the target for the aim. Now it goes 10 units in front of the tail,
    // a length that stays the same until the beam retracts.
    m_vHead = m_vTail;
    AddScaled(m_vHead, m_vDirection, 10.0f);
    m_nPhase = charging;
    m_fAge = 0;
    MatrixFacing(&m_mMatrix, m_vTail, m_vDirection);
    m_effect.Play(40321, &m_mMatrix, false);
    return 1;
}

RwInt32 ShipBeam::Update(RwReal dt)
{
    m_fAge += dt;
    // Worked out before the charging branch turns the beam. That does no harm, since only the two
    // later phases use the step and they keep their direction.
    const RwV3d step{m_vDirection.x * m_fSpeed * dt, m_vDirection.y * m_fSpeed * dt,
                     m_vDirection.z * m_fSpeed * dt};
    if (m_nPhase == charging)
    {
        MainChar* player = StagePlayer();
        const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
        // The charging beam turns with the player, aiming 10 units above the position; without a
        // player the last aim stands. The speed stays the one Init derived from its first target.
        if (at != nullptr)
        {
            m_vDirection = DirectionTo(m_vTail, {at->x, at->y + 10.0f, at->z});
            m_vHead = m_vTail;
            AddScaled(m_vHead, m_vDirection, 10.0f);
            MatrixFacing(&m_mMatrix, m_vTail, m_vDirection);
        }
        // Without a handle there is no charge effect whose end could fire the beam, so it is given
        // up instead of waiting.
        if (m_effect.handle == 0) return 0;
        if (!m_effect.IsOwn())
        {
            // The charge has played out: the beam fires.
            m_nPhase = extending;
            m_fAge = 0;
            m_effect.Play(40322, &m_mMatrix, true);
            GetAmmoOutlets().PlaySound(643, &m_vTail);
        }
    }
    else if (m_nPhase == extending)
    {
        AddScaled(m_vTail, step, 1.0f);
        AddScaled(m_vHead, step, 1.0f);
        // From here on the head stays where it is and only the tail moves, until it has sunk below
        // 0.
        if (m_vHead.y < 10.0f)
        {
            m_nPhase = retracting;
            m_fAge = 0;
        }
    }
    else
    {
        AddScaled(m_vTail, step, 1.0f);
        if (m_vTail.y < 0.0f) return 0;
    }

    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        // Runs in every phase, so a character within the 10 units in front of a charging beam is
        // struck too. The first hit ends the beam.
        if (registry->LineTest(nullptr, &m_vTail, &m_vHead, CollisionMask::Characters, nullptr))
        {
            SendToFirstHit(*registry, Message::Hit, 625, this, &m_vTail);
            return 0;
        }
    }
    m_mMatrix.pos = m_vTail;
    m_effect.Follow(&m_mMatrix);
    return 1;
}

// The looping effect is stopped first; the matrix is a member and outlasts Release, so it can
// still place the closing effect.
void ShipBeam::Kill()
{
    Release();
    GetAmmoOutlets().PlayEffect(40323, &m_mMatrix);
}

void ShipBeam::Release()
{
    NotifyHolder();
    m_effect.Stop();
}

// FlameWave --------------------------------------------------------------------------------

RwInt32 FlameWave::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                        std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clump;
    (void)clips;
    (void)extra;
    InitBase(handle, owner);
    MatrixFacing(&m_mMatrix, *a, *b);
    m_effect.Play(32, &m_mMatrix, false);
    m_fAge = 0;
    m_vCentre = *a;
    return 1;
}

RwInt32 FlameWave::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > 1.0f) return 0;
    m_vCentre = m_mMatrix.pos;
    // Measured from the fixed start each time, so nothing accumulates. At 0.5 s the sphere is 6
    // units ahead and 8 up, with radius 2.5; at 1 s it is 12 ahead with radius 5.
    AddScaled(m_vCentre, m_mMatrix.at, m_fAge * 12.0f);
    m_vCentre.y += 8.0f;
    HitAllAround(m_pOwner, &m_vCentre, m_fAge * 5.0f, 16381, 634, &m_vCentre);
    return 1;
}

void FlameWave::Release()
{
    m_effect.Stop();
}

// BlastShot --------------------------------------------------------------------------------

RwInt32 BlastShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                        std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clump;
    (void)clips;
    (void)extra;
    InitBase(handle, owner);
    m_fAge = 0;
    m_bExploded = false;
    MatrixFacing(&m_mMatrix, *a, *b);
    m_effect.Play(6702, &m_mMatrix, true);
    m_flightSound.Play(409, &m_mMatrix.pos);
    return 1;
}

// Switches from flight to explosion but strikes nobody yet: the flag makes the next Update send
// the attack. The flight effect and sound stop here, not first in Release.
void BlastShot::explode()
{
    m_effect.Stop();
    m_bExploded = true;
    m_fAge = 0;
    // Drops the vertical part of the heading, so that the explosion effect stands level however
    // steeply the shot flew.
    MatrixFacing(&m_mMatrix, m_mMatrix.pos, {m_mMatrix.at.x, 0, m_mMatrix.at.z});
    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.PlayEffect(6703, &m_mMatrix);
    m_flightSound.Stop();
    outlets.PlaySound(410, &m_mMatrix.pos);
    outlets.StartVibration(3, 3, -1);
}

RwInt32 BlastShot::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_bExploded)
    {
        // The player's own attack: every object around once, never the
        // player who fired it.
        CollisionRegistry* registry = GetCollisionRegistry();
        if (registry == nullptr) return 0;
        const RwInt32 count =
            registry->QuerySphere(m_pOwner, &m_mMatrix.pos, nullptr, 40.0f, 16383, 0, nullptr);
        SendToAll(TakeHits(*registry, count), Message::AttackMove20, ObjectType::Character1, this,
                  &m_mMatrix.pos);
        return 0;
    }
    RwV3d displacement = m_mMatrix.at;
    RwV3dScale(&displacement, &displacement, 250.0f * dt);
    CollisionRegistry* registry = GetCollisionRegistry();
    const bool touched =
        registry != nullptr && registry->SweepSphere(m_pOwner, &m_mMatrix.pos, &displacement, 5.0f,
                                                     CollisionMask::AllButCamera, 0, nullptr) != 0;
    // The step is not taken on contact, so the blast is centred where the shot was before it
    // touched. A shot that meets nothing goes off after 10 seconds. Returning 1 keeps it alive for
    // the update that deals the damage.
    if (touched || m_fAge > 10.0f)
    {
        explode();
        return 1;
    }
    AddScaled(m_mMatrix.pos, displacement, 1.0f);
    m_effect.Follow(&m_mMatrix);
    m_flightSound.Follow(&m_mMatrix.pos);
    return 1;
}

void BlastShot::Release()
{
    m_effect.Stop();
    m_flightSound.Stop();
}
