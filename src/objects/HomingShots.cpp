/*
 * Flies three kinds of shot that steer toward a target held by pointer, so a moving target is
 * followed without being picked again. Init takes the model, places the shot and chooses the
 * target; Update turns the matrix, tests for collisions, sends Hit to what was touched, moves the
 * shot and returns 0 once the flight is over. A strike turns the missile or the fist round in a
 * short timed spin, after which it flies at a new target. During that spin the frame turns while
 * the shot's own matrix waits, and the matrix is then rebuilt from the frame. Kill shows the burst
 * and hands over to Release, which undoes what Init started.
 */
#include "src/objects/HomingShots.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"

#include <cmath>

namespace
{
const RwV3d kXAxis{1, 0, 0};
const RwV3d kWorldUp{0, 1, 0};
constexpr RwInt32 kHintLine = 3;

RwV3d Sub(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

void AddScaled(RwV3d& v, const RwV3d& d, RwReal s)
{
    v.x += d.x * s;
    v.y += d.y * s;
    v.z += d.z * s;
}

bool IsStrikeBack(RwInt32 message)
{
    return message == Message::AttackMove1 || message == Message::AttackMove16 || message == 17;
}

// The new facing one step toward d: at + (d - at) x rate x dt when that
// step is no longer than d - at itself, else d; normalised.
RwV3d TurnToward(const RwV3d& at, const RwV3d& d, RwReal rate, RwReal dt)
{
    // The step is a fraction of the remaining gap, so the turn slows as it closes. At rate 6 and
    // dt 0.05 it covers 0.3 of the gap; once rate x dt passes 1 it would overshoot, and d is taken
    // instead.
    const RwV3d diff = Sub(d, at);
    const RwV3d step{diff.x * rate * dt, diff.y * rate * dt, diff.z * rate * dt};
    RwV3d out = RwV3dLength(&step) <= RwV3dLength(&diff)
                    ? RwV3d{at.x + step.x, at.y + step.y, at.z + step.z}
                    : d;
    // Halfway between two opposite directions the sum is zero, which has no direction to
    // normalise.
    if (RwV3dLength(&out) > 0.0f) RwV3dNormalize(&out, &out);
    return out;
}

// The player's live position: the target the fist and the torpedo follow.
const RwV3d* PickPlayerTarget(const RwV3d* fallback)
{
    // The caller keeps the returned pointer, not a copy, so the fallback must live as long as the
    // shot. That is why the Init methods pass the address of one of their own members.
    MainChar* player = StagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    return at != nullptr ? at : fallback;
}

// Without a registry this does nothing, and the same holds for Register below.
void Unregister(GameObject* object)
{
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(object);
}

void Register(GameObject* object)
{
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Register(object);
}
} // namespace

// HomingMissile ----------------------------------------------------------------------------

RwInt32 HomingMissile::Init(RwInt32 handle, GameObject* owner, RwClump* clump,
                            AnimController* clips, std::intptr_t extra, const RwV3d* a,
                            const RwV3d* b)
{
    (void)clips;
    (void)extra;
    (void)b;
    // Leaves before anything is registered or played, so a failed Init has no sound, effect or
    // shadow to undo.
    if (!TakeFramedModel(handle, owner, clump)) return 0;
    m_fAge = 0;
    // Copied into the shot because m_pTarget may point at it long after the caller's vector is
    // gone.
    m_vFallbackTarget = *a;
    m_pTarget = PickPlayerTarget(&m_vFallbackTarget);
    m_nPhase = homing;

    MatrixFacing(&m_mMatrix, *a, {0, 0, 1});
    // The quarter turn about x tips the level heading to vertical, so the missile starts upright
    // and curves over as steer turns it.
    RwMatrixRotate(&m_mMatrix, &kXAxis, -90.0f, rwCOMBINEPRECONCAT);
    SetFrameMatrix(m_pFrame, &m_mMatrix);

    m_effect.Play(135, RwFrameGetWorldMatrix(m_pFrame), true);
    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.MarkHint(kHintLine, 1);
    Register(this);
    outlets.RegisterShadow(this, &m_mMatrix.pos, 20.0f);
    outlets.PlaySound(401, &m_mMatrix.pos);
    m_flightSound.Play(413, &m_mMatrix.pos);
    m_nHint = 0;
    return 1;
}

void HomingMissile::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                              GameMessageParam param)
{
    // The phase test lets a strike count once; a further one during the spin or the return goes on
    // to the base class.
    if (IsStrikeBack(message) && m_nPhase == homing)
    {
        AmmoOutlets& outlets = GetAmmoOutlets();
        outlets.MarkHint(kHintLine, 0);
        // Back to the boss; a stage without one sends it to whoever fired it.
        if (BossObject* boss = StageBoss())
            m_pTarget = boss->GetLockOnPosition();
        else if (m_pOwner != nullptr && m_pOwner->GetPosition() != nullptr)
            m_pTarget = m_pOwner->GetPosition();
        m_nPhase = knockedBack;
        // The age now times the spin, so it has to start again from zero.
        m_fAge = 0;
        m_vSpinAxis = SpinAxisFor(RwFrameGetWorldMatrix(m_pFrame)->at);
        outlets.PlaySound(402, &m_mMatrix.pos);
        outlets.StartVibration(3, 3, -1);
        return;
    }
    // Ends the return flight: the sender gets its Hit here, and the finished phase makes the next
    // Update return 0.
    if (message == Message::BossOrder2001 && m_nPhase == returning)
    {
        m_nPhase = finished;
        if (sender != nullptr)
            sender->OnMessage(Message::Hit, 612, this, PointerParam(&m_mMatrix.pos));
        return;
    }
    Ammo::OnMessage(message, senderType, sender, param);
}

// Turns the heading a step toward the given direction and rebuilds the other two axes around it,
// keeping right level so that the missile does not roll.
void HomingMissile::steer(const RwV3d& toward, RwReal dt)
{
    const RwV3d at = TurnToward(m_mMatrix.at, toward, 6.0f, dt);
    RwV3d up = m_mMatrix.up;
    // An up axis that points below the horizon is reversed, which brings the missile upright again
    // after a dive or a spin.
    if (up.y < 0.0f) up = {-up.x, -up.y, -up.z};
    RwV3d right;
    RwV3dCrossProduct(&right, &up, &at);
    right.y = 0;
    // With up and heading in line, or right purely vertical before it was flattened, no level axis
    // is left, and the matrix is built from the heading alone. The negated test also catches a
    // length that is not a number.
    if (!(RwV3dLength(&right) > 1e-6f))
    {
        MatrixFacing(&m_mMatrix, m_mMatrix.pos, at);
        return;
    }
    RwV3dNormalize(&right, &right);
    RwV3dCrossProduct(&up, &at, &right);
    RwV3dNormalize(&up, &up);
    m_mMatrix.right = right;
    m_mMatrix.up = up;
    m_mMatrix.at = at;
    // The axes were written directly, so the matrix has to be told that its contents changed.
    RwMatrixMarkChanged(&m_mMatrix);
}

RwInt32 HomingMissile::Update(RwReal dt)
{
    if (m_nPhase == finished) return 0;
    // Age matters for arming the homing missile and for timing the spin; the return flight has no
    // time limit here.
    if (m_nPhase == homing || m_nPhase == knockedBack) m_fAge += dt;
    if (m_nPhase == knockedBack)
    {
        if (m_fAge < 0.3f)
        {
            // 600 degrees a second for 0.3 seconds is about 180 degrees, so the missile ends up
            // facing back the way it came. Just the frame turns; m_mMatrix keeps the old heading
            // meanwhile.
            SpinFrameAt(m_pFrame, m_vSpinAxis, 600.0f * dt, RwFrameGetMatrix(m_pFrame)->pos);
            return 1;
        }
        m_nPhase = returning;
        // Takes over the spun heading from the frame. Orthonormalising strips the doubled scale
        // the frame carries, which would otherwise get into m_mMatrix and the speed.
        RwMatrixOrthonormalize(&m_mMatrix, RwFrameGetWorldMatrix(m_pFrame));
    }

    AmmoOutlets& outlets = GetAmmoOutlets();
    RwV3d d = Sub(*m_pTarget, m_mMatrix.pos);
    // While homing it aims 20 units above the target's position; on the way back it aims at the
    // position itself.
    if (m_nPhase == homing) d.y += 20.0f;
    const RwReal distance = RwV3dLength(&d);
    // Exactly on the target there is no direction to steer by, so the missile keeps its heading.
    if (distance > 0.0f) RwV3dNormalize(&d, &d);

    if (m_nPhase == homing)
    {
        outlets.StartWarningFlash();
        MainChar* player = StagePlayer();
        const RwV3d facing = PlayerFacing(player);
        // Both directions are unit length, so a dot product below -0.6 means the player looks
        // within about 53 degrees of straight at the oncoming missile.
        const bool faced = player != nullptr && distance < 50.0f &&
                           RwV3dDotProduct(&facing, &m_mMatrix.at) < -0.6f;
        // m_nHint remembers the last state sent, so BlinkHint is called on a change and not on
        // each frame.
        if (faced && m_nHint == 0)
        {
            outlets.BlinkHint(1);
            m_nHint = 1;
        }
        else if (!faced && m_nHint == 1)
        {
            outlets.BlinkHint(0);
            m_nHint = 0;
        }
    }

    if (distance > 0.0f) steer(d, dt);
    SetFrameMatrix(m_pFrame, &m_mMatrix);

    RwV3d velocity = m_mMatrix.at;
    // From here on this is the distance covered in one step: at dt 0.02 it is 2.2 units.
    RwV3dScale(&velocity, &velocity, 110.0f * dt);

    RwInt32 count = 0;
    CollisionRegistry* registry = GetCollisionRegistry();
    // A homing missile tests nothing for its first half second, which gives it time to get clear
    // of its launch; a returned one tests at once.
    const bool testing = (m_nPhase == homing && m_fAge > 0.5f) || m_nPhase == returning;
    if (testing && registry != nullptr)
    {
        // On the way out the owner is passed over; on the way back it can be hit.
        GameObject* skip = m_nPhase == homing ? m_pOwner : nullptr;
        // Listed in the registry itself, the missile leaves itself out.
        count = registry->QuerySphere(skip, &m_mMatrix.pos, &velocity, 10.0f,
                                      CollisionMask::AllButCamera, 0, this);
        // Kept in a local list, since a receiver of the messages below may run its own query on
        // the same registry.
        const std::vector<GameObject*> hits = TakeHits(*registry, count);
        for (GameObject* hit : hits)
        {
            const RwInt32 type = hit->GetObjectType();
            if (IsPlayerCharacter(type) &&
                PlayerStrikesBack(static_cast<MainChar*>(hit), m_mMatrix.at, -0.6f))
            {
                // Contact with a striking player goes through the same handler as an attack
                // message, so both begin the spin in one way.
                OnMessage(Message::AttackMove1, ObjectType::Character1, hit, 0);
                // SetFrameMatrix has just written the unscaled matrix, so the double size is put
                // back before this early return.
                const RwV3d twice{2, 2, 2};
                RwFrameScale(m_pFrame, &twice, rwCOMBINEPRECONCAT);
                return 1;
            }
            if (type == 612 && m_nPhase == returning) return 1;
            hit->OnMessage(Message::Hit, 612, this, PointerParam(&m_mMatrix.pos));
        }
        if (count > 0 && !HeldThrough(*registry, count, &m_mMatrix.pos, &velocity, 10.0f)) return 0;
    }
    // The count also stays 0 when no test was run, so the missile moves freely during its unarmed
    // half second.
    if (count == 0)
    {
        AddScaled(m_mMatrix.pos, velocity, 1.0f);
        SetFrameMatrix(m_pFrame, &m_mMatrix);
    }

    m_effect.Follow(&m_mMatrix);
    // The scale goes on the frame after its last SetFrameMatrix and never into m_mMatrix, whose
    // heading must stay unit length for the speed and the dot products.
    const RwV3d twice{2, 2, 2};
    RwFrameScale(m_pFrame, &twice, rwCOMBINEPRECONCAT);
    m_flightSound.Follow(&m_mMatrix.pos);
    return 1;
}

// The burst needs the frame's matrix, so it is played before Release gives the model up.
void HomingMissile::Kill()
{
    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.PlayEffect(411, RwFrameGetWorldMatrix(m_pFrame));
    outlets.PlaySound(412, &m_mMatrix.pos);
    Release();
}

void HomingMissile::Release()
{
    AmmoOutlets& outlets = GetAmmoOutlets();
    m_effect.Stop();
    // The hint is cleared whatever phase the missile ended in, so none stays on screen after it.
    outlets.BlinkHint(0);
    outlets.MarkHint(kHintLine, 0);
    m_flightSound.Stop();
    Unregister(this);
    outlets.UnregisterModelShadow(this);
    FramedAmmo::Release();
}

// PunchShot --------------------------------------------------------------------------------

RwInt32 PunchShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                        std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!TakeFramedModel(handle, owner, clump)) return 0;
    m_fAge = 0;
    m_nOwnType = 614;
    m_fSpeed = 70;
    m_fTurnRate = 2;
    m_fLifetime = 3;
    m_nPhase = homing;
    // Serves twice: as the target when there is no player, and as the place a struck fist flies
    // back to.
    m_vStart = *a;

    MatrixFacing(&m_mMatrix, *a, *b);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    m_pTarget = PickPlayerTarget(&m_vStart);
    m_pRoot = RwFrameGetRoot(m_pFrame);
    m_vHitPoint = m_mMatrix.pos;
    // The point tested for hits lies 8 units ahead of the root frame, not at the fist's own
    // position.
    AddScaled(m_vHitPoint, RwFrameGetWorldMatrix(m_pRoot)->at, 8.0f);

    Register(this);
    GetAmmoOutlets().PlaySound(401, GetPosition());
    m_flightSound.Play(413, GetPosition());
    m_secondSound = AmmoSound{};
    return 1;
}

void PunchShot::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param)
{
    if (IsStrikeBack(message) && m_nPhase == homing)
    {
        m_nPhase = knockedBack;
        m_pTarget = &m_vStart;
        // Restarting the age gives the struck fist a fresh 3 seconds: 0.5 for the spin and up to
        // 2.5 of flight, about 175 units at speed 70.
        m_fAge = 0;
        // Whoever struck it now owns it: it passes them and can hit the one
        // that fired it.
        m_pOwner = sender;
        m_vSpinAxis = SpinAxisFor(RwFrameGetWorldMatrix(m_pFrame)->at);
        AmmoOutlets& outlets = GetAmmoOutlets();
        outlets.PlaySound(402, GetPosition());
        m_secondSound.Stop();
        outlets.StartVibration(3, 3, -1);
        return;
    }
    Ammo::OnMessage(message, senderType, sender, param);
}

RwInt32 PunchShot::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > m_fLifetime) return 0;
    if (m_nPhase == knockedBack)
    {
        if (m_fAge < 0.5f)
        {
            // 1080 degrees a second for half a second is about 540 degrees, one and a half turns,
            // which leaves the fist facing backwards.
            SpinFrameAt(m_pFrame, m_vSpinAxis, 1080.0f * dt, RwFrameGetMatrix(m_pFrame)->pos);
            return 1;
        }
        m_nPhase = flyingBack;
        const RwMatrix* world = RwFrameGetWorldMatrix(m_pFrame);
        // The new heading is the spun frame's with its height removed, because the fist flies
        // level.
        MatrixFacing(&m_mMatrix, world->pos, {world->at.x, 0, world->at.z});
    }

    RwV3d d = Sub(*m_pTarget, m_mMatrix.pos);
    // Height is ignored, so the fist turns toward the target but does not climb or dive after it.
    d.y = 0;
    if (RwV3dLength(&d) > 0.0f)
    {
        RwV3dNormalize(&d, &d);
        const RwV3d at = TurnToward(m_mMatrix.at, d, m_fTurnRate, dt);
        MatrixFacing(&m_mMatrix, m_mMatrix.pos, at);
    }

    RwV3d velocity = m_mMatrix.at;
    RwV3dScale(&velocity, &velocity, m_fSpeed * dt);

    m_vHitPoint = *GetPosition();
    AddScaled(m_vHitPoint, RwFrameGetWorldMatrix(m_pRoot)->at, 8.0f);
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        // No displacement is passed, so this tests the space around the hit point and not the path
        // ahead. After a strike m_pOwner is the striker, who is then passed over.
        const RwInt32 count = registry->QuerySphere(m_pOwner, &m_vHitPoint, nullptr, 4.0f,
                                                    CollisionMask::AllButCamera, 0, this);
        const std::vector<GameObject*> hits = TakeHits(*registry, count);
        for (GameObject* hit : hits)
        {
            // The limit of -0.8 asks the player to face within about 37 degrees of head on,
            // stricter than for the missile.
            if (IsPlayerCharacter(hit->GetObjectType()) &&
                PlayerStrikesBack(static_cast<MainChar*>(hit), m_mMatrix.at, -0.8f))
            {
                OnMessage(Message::AttackMove1, ObjectType::Character1, hit, 0);
                return 1;
            }
            hit->OnMessage(Message::Hit, m_nOwnType, this, PointerParam(GetPosition()));
        }
        if (count > 0 && !HeldThrough(*registry, count, &m_mMatrix.pos, &velocity, 3.0f)) return 0;
    }

    AddScaled(m_mMatrix.pos, velocity, 1.0f);
    SetFrameMatrix(m_pFrame, &m_mMatrix);

    MainChar* player = StagePlayer();
    const RwV3d* playerAt = player != nullptr ? player->GetPosition() : nullptr;
    // The warning is given when the player is no more than 25 units above or below the fist,
    // however far away on the level.
    if (playerAt != nullptr && std::fabs(GetPosition()->y - playerAt->y) <= 25.0f)
        GetAmmoOutlets().StartWarningFlash();

    m_flightSound.Follow(GetPosition());
    m_secondSound.Follow(GetPosition());
    return 1;
}

void PunchShot::Kill()
{
    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.PlaySound(412, GetPosition());
    // Read before Release, which clears m_pRoot.
    const RwMatrix* root = RwFrameGetWorldMatrix(m_pRoot);
    outlets.PlayEffect(411, root);
    outlets.PlayEffect(704, root);
    Release();
}

void PunchShot::Release()
{
    Unregister(this);
    m_flightSound.Stop();
    m_secondSound.Stop();
    FramedAmmo::Release();
    m_pRoot = nullptr;
}

// Torpedo ----------------------------------------------------------------------------------

RwInt32 Torpedo::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                      std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)extra;
    if (!TakeFramedModel(handle, owner, clump)) return 0;
    MatrixFacing(&m_mMatrix, *a, *b);
    SetFrameMatrix(m_pFrame, &m_mMatrix);

    m_nPhase = 2;
    m_nRuns = 0;
    m_fRunTime = 0;
    m_pClips = nullptr;
    if (clips != nullptr)
    {
        m_pClips = new AnimController();
        m_pClips->LoadShared(clips, m_pClump);
        // Asking for clip 2 also checks that it exists. On failure the controller is given up, and
        // a null m_pClips tells Update to time the runs.
        if (!m_pClips->SetClip(2, -1, OnClipEnd, this))
        {
            // A clip table without clip 2: the runs are timed instead.
            m_pClips->Release();
            delete m_pClips;
            m_pClips = nullptr;
        }
    }

    GetAmmoOutlets().PlaySound(406, &m_mMatrix.pos);
    m_flightSound.Play(407, &m_mMatrix.pos);
    m_vFallbackTarget = *a;
    m_pTarget = PickPlayerTarget(&m_vFallbackTarget);
    m_effect.Play(140, &m_mMatrix, true);
    return 1;
}

// Counts the runs, whether called by the clip controller or by Update's timer. Ends 1 to 23 raise
// m_nRuns and start another run; the 24th finds it at 23 and sets phase 3. Without clips that
// makes about 24 seconds of cruising.
void Torpedo::OnClipEnd(RwInt32 clip, void* data)
{
    (void)clip;
    auto* torpedo = static_cast<Torpedo*>(data);
    if (torpedo->m_nRuns < RunCount - 1)
    {
        ++torpedo->m_nRuns;
        torpedo->m_nPhase = 2;
        if (torpedo->m_pClips != nullptr) torpedo->m_pClips->SetClip(2, 2, OnClipEnd, torpedo);
    }
    else
        torpedo->m_nPhase = 3;
}

// Moves the torpedo one step and returns 0 when it must end. Objects are tested first, then walls,
// and the step is applied once on whichever path is taken.
RwInt32 Torpedo::cruise(RwReal dt)
{
    RwV3d d = Sub(*m_pTarget, m_mMatrix.pos);
    d.y = 0;
    if (RwV3dLength(&d) > 0.0f)
    {
        RwV3dNormalize(&d, &d);
        TurnMatrixToward(&m_mMatrix, &d, 20.0f * dt, 1);
    }
    // The vertical part is left at zero, so the torpedo keeps its height unless a wall makes it
    // climb.
    RwV3d velocity{m_mMatrix.at.x * 70.0f * dt, 0, m_mMatrix.at.z * 70.0f * dt};
    GetAmmoOutlets().StartWarningFlash();

    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr)
    {
        AddScaled(m_mMatrix.pos, velocity, 1.0f);
        return 1;
    }
    const RwInt32 count =
        registry->QuerySphere(m_pOwner, &m_mMatrix.pos, &velocity, 10.0f, 16383, 0, nullptr);
    if (count > 0)
    {
        SendToAll(TakeHits(*registry, count), Message::Hit, 608, this, &m_mMatrix.pos);
        if (!HeldThrough(*registry, count, &m_mMatrix.pos, &velocity, 15.0f)) return 0;
        AddScaled(m_mMatrix.pos, velocity, 1.0f);
        return 1;
    }

    // Walls are looked for from a point 15 units ahead of the torpedo, so it reacts before its own
    // position reaches them.
    RwV3d probe = m_mMatrix.pos;
    AddScaled(probe, m_mMatrix.at, 15.0f);
    if (registry->SweepSphere(nullptr, &probe, &velocity, 5.0f, CollisionMask::World, 1, nullptr) !=
        0)
    {
        // A wall ahead: climb as far up as forward, or end against it.
        velocity.y = 70.0f * dt;
        if (registry->SweepSphere(nullptr, &probe, &velocity, 5.0f, CollisionMask::World, 1,
                                  nullptr) != 0)
            return 0;
        AddScaled(m_mMatrix.pos, velocity, 1.0f);
        return 1;
    }
    // The call may shorten or bend velocity to fit the walls. The result is found for the probe
    // but moves the torpedo itself.
    registry->MoveAndSlide(nullptr, &probe, &velocity, 5.0f, CollisionMask::World, 1, 1, nullptr);
    AddScaled(m_mMatrix.pos, velocity, 1.0f);
    return 1;
}

RwInt32 Torpedo::Update(RwReal dt)
{
    // Phase 3 is set by the end of a run late in an Update, so the torpedo stops on the following
    // call.
    if (m_nPhase == 3) return 0;
    if (m_nPhase == 2 && !cruise(dt)) return 0;
    m_effect.Follow(&m_mMatrix);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    if (m_pClips != nullptr)
        m_pClips->Update(dt);
    else
    {
        m_fRunTime += dt;
        if (m_fRunTime >= RunWithoutClips)
        {
            // Subtracting keeps the remainder: with dt 0.4 the timer reaches 1.2, a run ends, and
            // 0.2 counts toward the next.
            m_fRunTime -= RunWithoutClips;
            OnClipEnd(2, this);
        }
    }
    return 1;
}

void Torpedo::Kill()
{
    GetAmmoOutlets().PlaySound(412, &m_mMatrix.pos);
    GetAmmoOutlets().PlayEffect(411, &m_mMatrix);
    Release();
}

void Torpedo::Release()
{
    NotifyHolder();
    m_effect.Stop();
    m_flightSound.Stop();
    // The controller was loaded onto the torpedo's clump, so it goes before the model is dropped.
    if (m_pClips != nullptr)
    {
        m_pClips->Release();
        delete m_pClips;
        m_pClips = nullptr;
    }
    DropModel();
}
