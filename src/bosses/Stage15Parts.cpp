/*
 * Moves, draws and tears down the parts of the stage 15 boss, which send their reports to the boss
 * and leave it to pass them on. The laser turns two beams and reports a touched player; the boss
 * hands this to the ship, which opens and fires back. The ship is a state machine advanced by its
 * clock, by ending clips and effects, and by messages, while the pilot rides on one of its frames
 * and opens and closes with it. Each part has to be loaded before it is attached, and clip
 * callbacks hold a bare pointer to their part, so it must not move in memory.
 */
#include "src/bosses/Stage15Parts.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/bosses/Stage15Boss.h"
#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/effects/BeamRenderer.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bosses
{
namespace
{
constexpr const char* kFolder = "models\\object\\me15\\";
const RwV3d kUp{0.0f, 1.0f, 0.0f};
// Every list but the camera world's, and that less the characters' for
// the pull, which drags only enemies and objects.
constexpr RwUInt32 kEverything = CollisionMask::AllButCamera;
constexpr RwUInt32 kPullMask = 16381;

// The data is the ship given to Play. The mask's clip 0 uses this callback too, and OnClipEnd
// ignores that number.
void ShipClipEnd(RwInt32 clip, void* data)
{
    static_cast<BossShip*>(data)->OnClipEnd(clip);
}

void PilotClipEnd(RwInt32 clip, void* data)
{
    static_cast<ShipPilot*>(data)->OnClipEnd(clip);
}

// The objects of the masked lists overlapping a sphere, copied first: a
// receiver may ask the registry itself.
std::vector<GameObject*> Overlapping(GameObject* skip, const RwV3d& centre, RwReal radius,
                                     RwUInt32 mask)
{
    std::vector<GameObject*> found;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return found;
    const RwInt32 count = registry->QuerySphere(skip, &centre, nullptr, radius, mask, 0, nullptr);
    for (RwInt32 i = 0; i < count; ++i)
        if (GameObject* hit = registry->GetHit(i)) found.push_back(hit);
    return found;
}

// The laser's one template and how many beams copy it.
BossModel* s_pLaserTemplate = nullptr;
// Goes up by two for each loaded laser; the template is deleted when it is back at 0.
RwInt32 s_nLaserClumps = 0;
} // namespace

// --- PowerUnit ---------------------------------------------------------------

RwInt32 PowerUnit::Load(RwInt32 type)
{
    // Refused before anything is read, so a wrong type does not use up a model of the stream.
    if (type < 513 || type > 515) return 0;
    m_nType = type;
    m_model.Load("models\\object\\me15\\power_r.dff", nullptr, nullptr,
                 "models\\object\\me15\\power_r\\");
    if (RwFrame* frame = m_model.GetFrame()) RwFrameMarkDirty(frame);
    return 1;
}

// The caller owns the copy. Only type and model are carried over; boss, hit count and registration
// come from the copy's own Attach.
PowerUnit* PowerUnit::Clone() const
{
    auto* unit = new PowerUnit;
    unit->m_nType = m_nType;
    unit->m_model.CloneFrom(m_model);
    return unit;
}

// Points into the frame's world matrix, so the value follows the unit and the pointer ends with
// the model. Without a frame it points to m_vOrigin and is not null.
RwV3d* PowerUnit::GetPosition()
{
    RwMatrix* world = FrameWorld(m_model.GetFrame());
    return world != nullptr ? &world->pos : &m_vOrigin;
}

void PowerUnit::Attach(const RwMatrix* matrix, Stage15Boss* boss)
{
    m_model.Place(matrix);
    m_pBoss = boss;
    m_nHitsLeft = 1;
    // The flag keeps a second Attach from registering the unit twice, and tells Release whether
    // there is an entry to remove.
    if (CollisionRegistry* registry = GetCollisionRegistry(); registry != nullptr && !m_bRegistered)
    {
        registry->Register(this, m_nType);
        m_bRegistered = true;
    }
}

void PowerUnit::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    (void)param;
    // A unit already down waits only to be freed.
    if (message != Message::Hit || m_nHitsLeft <= 0) return;
    // Counted down before the boss is told, so a further hit arriving during that call is ignored.
    if (--m_nHitsLeft > 0) return;
    // Has to come before the report: the boss releases the model, and without its matrix no effect
    // would be played.
    PlayOnceEffect(ship::UnitDownEffect, m_model.World());
    // The boss releases this unit here; nothing of it is touched after.
    if (m_pBoss != nullptr) m_pBoss->OnMessage(Message::Hit, m_nType, this, 0);
}

void PowerUnit::Release()
{
    if (m_bRegistered)
    {
        if (CollisionRegistry* registry = GetCollisionRegistry())
            registry->Unregister(this, m_nType);
        m_bRegistered = false;
    }
    m_model.Release();
}

// --- LordLaser ---------------------------------------------------------------

bool LordLaser::HasTemplate()
{
    return s_pLaserTemplate != nullptr;
}

RwInt32 LordLaser::GetLaserClumps()
{
    return s_nLaserClumps;
}

LordLaser::~LordLaser()
{
    Release();
}

void LordLaser::Load()
{
    // If this was the last loaded laser, the template goes too and is read again below.
    Release();
    // The template is read once and kept apart from the beams, so that a
    // laser released before another never leaves the template dangling.
    if (s_pLaserTemplate == nullptr)
    {
        s_pLaserTemplate = new BossModel;
        s_pLaserTemplate->Load("models\\object\\me15\\laser.dff", nullptr, nullptr, kFolder);
    }
    m_beamA.CloneFrom(*s_pLaserTemplate);
    // Counted per beam, to match the two decrements in Release.
    ++s_nLaserClumps;
    m_beamB.CloneFrom(*s_pLaserTemplate);
    ++s_nLaserClumps;
    m_bLoaded = true;
    const RwMatrix identity = IdentityMatrix();
    // Drops whatever placement the template's frame had, so the offsets below start from the
    // origin.
    m_beamA.Place(&identity);
    m_beamB.Place(&identity);
    // The beams start 30 to either side of the centre, pointing away from
    // each other.
    const RwMatrix* a = m_beamA.World();
    // The identity's at is (0, 0, 1), so with an offset of 30 both beams are first moved to (0, 0,
    // 30).
    const RwV3d v = vec3::scale(a != nullptr ? a->at : RwV3d{0, 0, 1}, Offset);
    RwFrameTranslate(m_beamA.GetFrame(), &v, rwCOMBINEPOSTCONCAT);
    RwFrameTranslate(m_beamB.GetFrame(), &v, rwCOMBINEPOSTCONCAT);
    // Turning after the move carries the position along: beam B goes from (0, 0, 30) to (0, 0,
    // -30) and faces the other way.
    RwFrameRotate(m_beamB.GetFrame(), &kUp, 180.0f, rwCOMBINEPOSTCONCAT);
    // A common parent lets Update turn both beams with one rotation and Init move them with one
    // translation.
    m_pRoot = RwFrameCreate();
    RwFrameAddChild(m_pRoot, m_beamA.GetFrame());
    RwFrameAddChild(m_pRoot, m_beamB.GetFrame());
}

void LordLaser::Init(const RwMatrix* bossMatrix, Stage15Boss* boss)
{
    m_pBoss = boss;
    // At 0 the gate opens with the first update that adds any time.
    m_fGate = 0.0f;
    if (m_pRoot == nullptr) return;
    RwV3d at = bossMatrix != nullptr ? bossMatrix->pos : RwV3d{0, 0, 0};
    at.y += Raise;
    RwFrameTranslate(m_pRoot, &at, rwCOMBINEPOSTCONCAT);
    m_Colour = {255, 0, 0, 255};
    // A restart would otherwise overwrite the handle of a loop still playing, and nothing could
    // stop it.
    m_sound.Stop();
    m_sound.Play(ship::LaserSound, &FrameWorld(m_pRoot)->pos, 1);
    // An invalid handle is expected when the game runs without sound, so only a real failure is
    // reported.
    if (!m_sound.Playing() && !GetBossOutlets().SoundSwitchedOff(ship::LaserSound))
        DebugPrintf(" Can't get sound handle SOUND_STAGE15_LASER_B in LordLaser::Init()\n");
}

// The end goes in as the beam's full reach and comes back as the point struck, or unchanged if
// nothing was hit. hitPlayer is only ever set, so the caller starts it as false.
void LordLaser::testBeam(const BossModel& beam, RwV3d& end, bool& hitPlayer)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    const RwMatrix* world = beam.World();
    if (registry == nullptr || world == nullptr) return;
    const RwV3d start = world->pos;
    const RwV3d to = end;
    if (registry->LineTest(nullptr, &start, &to, kEverything, nullptr) == 0) return;
    // The point and the object are read before the message goes out, as a receiver may query the
    // registry and replace its results.
    end = registry->hitPoint;
    GameObject* hit = registry->GetHit(0);
    // A hit without an object counts as type 0: it shortens the beam and is not reported.
    const RwInt32 type = hit != nullptr ? hit->GetObjectType() : 0;
    if (type != ObjectType::Character1 && type != ObjectType::Character2) return;
    hitPlayer = true;
    // Sends the address of the player's position, which the ship copies into its ring while it
    // handles the message.
    if (m_pBoss != nullptr)
        m_pBoss->OnMessage(Message::BossOrder2006, ship::LaserSender, nullptr,
                           reinterpret_cast<GameMessageParam>(hit->GetPosition()));
}

void LordLaser::Update(RwReal dt)
{
    if (m_pRoot == nullptr) return;
    m_fGate += dt;
    // Applied before the root's translation, so the pair spins about its own centre and not about
    // the world's origin.
    RwFrameRotate(m_pRoot, &kUp, TurnRate * dt, rwCOMBINEPRECONCAT);
    const RwMatrix* a = m_beamA.World();
    const RwMatrix* b = m_beamB.World();
    // Set to full reach in each update, then shortened by testBeam. While the gate is closed no
    // test runs and the beams are drawn at full length.
    m_vEndA = vec3::add(a->pos, vec3::scale(a->at, Reach));
    m_vEndB = vec3::add(b->pos, vec3::scale(b->at, Reach));
    // Both beams are tested in the same update: each may touch the player.
    if (m_fGate > 0.0f)
    {
        bool hitA = false;
        bool hitB = false;
        testBeam(m_beamA, m_vEndA, hitA);
        testBeam(m_beamB, m_vEndB, hitB);
        // From -1.0 the gate needs 1.0 of added time to open again, so a player standing in a beam
        // is not reported in each update.
        if (hitA || hitB) m_fGate = -1.0f;
    }
    m_sound.Move(&FrameWorld(m_pRoot)->pos);
}

void LordLaser::Render() const
{
    m_beamA.Render();
    m_beamB.Render();
    BeamRenderer* beams = GetBeamRenderer();
    const RwMatrix* a = m_beamA.World();
    const RwMatrix* b = m_beamB.World();
    if (beams == nullptr || a == nullptr || b == nullptr) return;
    // Uses the ends left by the last Update, so the beam stops where the line test did.
    beams->DrawBetween(&a->pos, &m_vEndA, 1.0f, &m_Colour);
    beams->DrawBetween(&b->pos, &m_vEndB, 1.0f, &m_Colour);
}

void LordLaser::Release()
{
    // Precedes the loaded test, so a sound is stopped even if no beams are loaded.
    m_sound.Stop();
    if (!m_bLoaded) return;
    m_bLoaded = false;
    if (m_pRoot != nullptr)
    {
        // The beams' frames belong to their models and are destroyed with them, so they leave the
        // root before it goes.
        RwFrameRemoveChild(m_beamA.GetFrame());
        RwFrameRemoveChild(m_beamB.GetFrame());
        RwFrameDestroy(m_pRoot);
        m_pRoot = nullptr;
    }
    --s_nLaserClumps;
    m_beamB.Release();
    --s_nLaserClumps;
    m_beamA.Release();
    // With two lasers loaded the count is 4: releasing one leaves 2 and the template stays,
    // releasing the other deletes it.
    if (s_nLaserClumps <= 0)
    {
        s_nLaserClumps = 0;
        delete s_pLaserTemplate;
        s_pLaserTemplate = nullptr;
    }
}

// --- BossShip ----------------------------------------------------------------

BossShip::~BossShip()
{
    Release();
}

void BossShip::Load()
{
    m_model.Load("models\\object\\me15\\ship.dff", "models\\object\\me15\\ship.anm",
                 "models\\object\\me15\\ship.anc", "models\\object\\me15\\ship\\");
    if (RwFrame* frame = m_model.GetFrame()) RwFrameMarkDirty(frame);
    play(0);
    m_nState = Closed;
    // The mask keeps the ship's image folder.
    m_mask.Load("models\\object\\me15\\mask.dff", "models\\object\\me15\\mask.anm",
                "models\\object\\me15\\mask.anc", "");
    // FindFrame falls back to the root, so the mask still has a mount if the name is missing.
    m_pMaskMount = m_model.FindFrame("Glass_Dummy02");
    m_mask.Place(FrameWorld(m_pMaskMount));
    m_mask.Play(0, ShipClipEnd, 0.0f, this);
    m_pCentre = m_model.FindFrame("st15-2 center");
    m_chargeEffect.Drop();
}

void BossShip::Attach(RwMatrix* matrix, Stage15Boss* boss)
{
    m_pMatrix = matrix;
    m_pBoss = boss;
    m_model.Place(matrix);
    m_fClock = 0.0f;
    m_nShots = 0;
    m_bOpen = 0;
    m_bOpenedWhileStill = 0;
    // Type 0 marks an empty place in the ring, which is how Update knows that no shot is left to
    // return.
    for (int i = 0; i < RingSize; ++i)
        m_nShotType[i] = 0;
    m_nRingRead = 0;
    m_nRingWrite = 0;
    for (GameObject*& slot : m_pCaptured)
        slot = nullptr;
    m_nCaptured = 0;
    m_arrived.clear();
    m_stageEffect.Drop();
    m_smoke.Drop();
    m_heavySmoke.Drop();
    if (CollisionRegistry* registry = GetCollisionRegistry(); registry != nullptr && !m_bRegistered)
    {
        registry->Register(this, Type);
        m_bRegistered = true;
    }
}

RwV3d* BossShip::GetPosition()
{
    RwMatrix* world = FrameWorld(m_model.GetFrame());
    return world != nullptr ? &world->pos : &m_vOrigin;
}

RwFrame* BossShip::GetPilotFrame() const
{
    return m_model.FindFrame("boss_root");
}

// Kept in a member because Hit and PullToward send its address, and a local would be gone after
// the call.
const RwV3d& BossShip::Centre()
{
    const RwMatrix* centre = FrameWorld(m_pCentre);
    m_vCentre = centre != nullptr ? centre->pos : *GetPosition();
    return m_vCentre;
}

bool BossShip::unitsStand() const
{
    return m_pBoss != nullptr && m_pBoss->GetUnitsLeft() > 0;
}

void BossShip::tellBoss(RwInt32 message, GameMessageParam param)
{
    if (m_pBoss != nullptr) m_pBoss->OnMessage(message, Type, this, param);
}

void BossShip::play(RwInt32 clip)
{
    m_model.Play(clip, ShipClipEnd, 0.0f, this);
}

void BossShip::advance(RwReal dt)
{
    // Clips run their end callbacks from here, so the state may have changed when this returns.
    m_model.Advance(dt);
    m_mask.Advance(dt);
}

void BossShip::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                         GameMessageParam param)
{
    switch (message)
    {
        case Message::PullArrived:
            PlayOnceEffect(senderType == ship::ExplodingBomb ? ship::BombArrivedEffect
                                                             : ship::EnemyArrivedEffect,
                           m_model.World());
            // A bomb that was never pulled arrives too; the count stops at
            // 0 so that the pull's wait for it to reach 0 can end.
            if (m_nCaptured > 0) --m_nCaptured;
            for (GameObject*& slot : m_pCaptured)
                if (sender != nullptr && slot == sender) slot = nullptr;
            // Remembered so that pull does not catch the same object again before the next pull
            // opens.
            if (sender != nullptr) m_arrived.push_back(sender);
            return;
        case Message::BossOrder2004:
            // Opened while the boss stood still: the attack the opening
            // leads to starts now.
            if (m_nState == Opening && m_bOpenedWhileStill != 0)
            {
                m_bOpenedWhileStill = 0;
                // Stands in for the clip end that came while the boss was inactive. Activate has
                // set active by now, so this leads on to the attack.
                OnClipEnd(1);
                return;
            }
            SetState(Opening);
            return;
        case Message::BossOrder2006:
        {
            const auto* target = reinterpret_cast<const RwV3d*>(param);
            // The target is copied, as the sender's pointer need not last. If the ring is full,
            // the oldest shot not yet fired is overwritten.
            m_nShotType[m_nRingWrite] = senderType;
            m_vShotTarget[m_nRingWrite] = target != nullptr ? *target : RwV3d{0, 0, 0};
            m_nRingWrite = (m_nRingWrite + 1) % RingSize;
            // Refused while the ship is already firing back with units standing, but the shot is
            // in the ring and that round will fire it.
            SetState(Opening);
            return;
        }
        default:
            return;
    }
}

// Performs what entering a state needs: clock, clip, effects and messages. Update and OnClipEnd
// decide when to leave it. Asking for the current state does nothing, so repeated orders do not
// restart a clip; ReturnFire is the exception and has its clock set again.
void BossShip::SetState(RwInt32 n)
{
    if (n == m_nState && n != ReturnFire) return;
    // Depends on Closed being the lowest state number and Closing the highest.
    if (n < Closed || n > Closing) return;
    if (n == Opening && unitsStand() && m_nState == ReturnFire) return;
    m_nState = n;
    m_bOpenedWhileStill = 0;
    const RwMatrix* world = m_model.World();
    switch (n)
    {
        case Closed:
            m_fClock = 0.0f;
            play(0);
            return;
        case Opening:
            m_bOpen = 1;
            m_fClock = 0.0f;
            play(1);
            // No callback here: the mask's clip 1 would otherwise end the ship's opening a second
            // time.
            m_mask.Play(1, nullptr, 0.0f, nullptr);
            // The boss passes this to the pilot and not back to the ship, so it does not loop.
            tellBoss(Message::BossOrder2004, 0);
            return;
        case ReturnFire:
            // Already past the 0.5 wait, so the first shot leaves in the next update; returnFire
            // sets the clock to 0 and later shots wait.
            m_fClock = 1.0f;
            return;
        case ShockRing:
        {
            m_fClock = 0.0f;
            m_fRadius = 10.0f;
            if (world != nullptr)
            {
                RwMatrix raised = *world;
                raised.pos.y += 5.0f;
                PlayOnceEffect(ship::ShockRingEffect, &raised);
            }
            PlayOnce(ship::ShockRingSound, GetPosition());
            return;
        }
        case Shots:
            m_fClock = 0.0f;
            m_nShots = 0;
            // Update holds the shots back while this effect is the ship's. If no handle is given,
            // they start once the clock passes 0.5.
            m_chargeEffect.Play(ship::ChargeEffect, world, false);
            return;
        case Reinforcements:
            if (StageEventManager* events = GetStageEventManager())
            {
                events->RespawnObjects(ship::PullableObject);
                if (SpecialObjectManager* specials = events->GetSpecialObjectManager())
                    for (RwInt32 loader : {2, 1, 3})
                        specials->FireEnemyLoader(loader);
            }
            m_fClock = 0.0f;
            m_nShots = 0;
            return;
        case PullOpens:
            m_fClock = 0.0f;
            m_fRadius = 0.0f;
            // A new pull may catch objects that arrived during an earlier one.
            m_arrived.clear();
            m_chargeEffect.Stop();
            m_stageEffect.Play(ship::PullOpenEffect, world, false);
            PlayOnce(ship::PullSound, GetPosition());
            return;
        case PullHolds:
            // The clock needs no reset: PullOpens set it to 0 and does not advance it. The opening
            // effect is over by now, so replacing its handle loses nothing.
            m_stageEffect.Play(ship::PullHoldEffect, world, true);
            return;
        case PullCloses:
            // The holding effect loops, and Play would overwrite its handle and leave it running.
            m_stageEffect.Stop();
            m_stageEffect.Play(ship::PullCloseEffect, world, false);
            return;
        case Closing:
            m_stageEffect.Stop();
            m_fClock = 0.0f;
            play(9);
            m_mask.Play(2, nullptr, 0.0f, nullptr);
            return;
        default:
            return;
    }
}

void BossShip::returnFire()
{
    const RwV3d from = Centre();
    if (AmmoManager* ammo = GetAmmoManager())
        ammo->SpawnAmmo(m_nShotType[m_nRingRead], &from, &m_vShotTarget[m_nRingRead], this);
    // Empties the place even if no ammo manager took the shot, so the ring always drains and the
    // ship can close. Two stored hits give one shot at once, one after more than 0.5, then
    // Closing.
    m_nShotType[m_nRingRead] = 0;
    m_fClock = 0.0f;
    m_nRingRead = (m_nRingRead + 1) % RingSize;
}

void BossShip::aimedShot()
{
    const RwV3d from = Centre();
    if (const RwV3d* player = PlayerPosition())
    {
        const RwV3d to = *player;
        if (AmmoManager* ammo = GetAmmoManager())
            ammo->SpawnAmmo(ship::AimedShot, &from, &to, this);
    }
    m_fClock = 0.0f;
    // Counted even if there was no player to aim at, so the attack cycle moves on.
    ++m_nShots;
}

void BossShip::shockRing(RwReal dt)
{
    m_fClock += dt;
    if (m_fClock > 3.0f)
    {
        SetState(Shots);
        return;
    }
    if (!(m_fClock > 0.5f)) return;
    // Growth starts after 0.5 and ends at 3.0, so the ring runs from 10 to about 10 + 200 * 2.5 =
    // 510.
    m_fRadius += 200.0f * dt;
    const RwV3d centre = Centre();
    for (GameObject* hit : Overlapping(this, centre, m_fRadius, kEverything))
    {
        const RwV3d* at = hit->GetPosition();
        // Anything whose position is above 10 is passed over, so the ring can be jumped. For the
        // rest only the horizontal distance counts: at a radius of 110, those within 100 are
        // behind the front.
        if (at == nullptr || at->y > 10.0f) continue;
        const RwReal dx = at->x - centre.x;
        const RwReal dz = at->z - centre.z;
        // The ring is a wave: only what its front passes is struck.
        if (std::sqrt(dx * dx + dz * dz) <= m_fRadius - 10.0f) continue;
        hit->OnMessage(Message::Hit, ship::ShipSender, this,
                       reinterpret_cast<GameMessageParam>(&m_vCentre));
    }
}

void BossShip::pull()
{
    // Called to refresh m_vCentre, whose address is sent to each caught object below.
    Centre();
    const RwV3d at = *GetPosition();
    for (GameObject* hit : Overlapping(this, at, m_fRadius, kPullMask))
    {
        const RwInt32 type = hit->GetObjectType();
        if (type != ship::SmallEnemyKind && type != ship::PullableObject) continue;
        GameObject** free = nullptr;
        bool taken = false;
        // Runs over all slots even after a free one is found, because the object may already sit
        // in a later one.
        for (GameObject*& slot : m_pCaptured)
        {
            if (slot == hit) taken = true;
            if (slot == nullptr && free == nullptr) free = &slot;
        }
        if (taken || free == nullptr ||
            std::find(m_arrived.begin(), m_arrived.end(), hit) != m_arrived.end())
            continue;
        *free = hit;
        // Slot and count are set before the message, so an object that arrives during the call
        // finds its slot to clear and a count to lower.
        ++m_nCaptured;
        hit->OnMessage(Message::PullToward, ship::ShipSender, this,
                       reinterpret_cast<GameMessageParam>(&m_vCentre));
    }
}

// Advances the current state and asks SetState for the next. With units standing the round is
// Closed, Opening, ReturnFire, Closing. In the second phase it is Opening, ShockRing, Shots,
// Reinforcements, PullOpens, PullHolds, PullCloses, Closing and then Opening again.
void BossShip::Update(RwReal dt)
{
    switch (m_nState)
    {
        case Closed:
            m_model.Advance(dt);
            break;
        case Opening:
            m_fClock += dt;
            // The opening clips run at three times the speed; the clock does not.
            advance(3.0f * dt);
            break;
        case ReturnFire:
            m_fClock += dt;
            if (m_nShotType[m_nRingRead] == 0)
                SetState(Closing);
            else if (m_fClock > 0.5f)
                returnFire();
            break;
        case ShockRing:
            shockRing(dt);
            break;
        case Shots:
            m_fClock += dt;
            if (m_chargeEffect.Held())
            {
                // The clock runs on during the charge, so if that took longer than 0.5 the first
                // shot follows at once.
                if (m_chargeEffect.Owned()) break;
                m_chargeEffect.Drop();
            }
            // Leaves after the sixth shot, when the count is 6.
            if (m_nShots > 5)
                SetState(Reinforcements);
            else if (m_fClock > 0.5f)
                aimedShot();
            break;
        case Reinforcements:
            m_fClock += dt;
            if (m_fClock > 5.0f) SetState(PullOpens);
            break;
        case PullOpens:
            // The reach grows from 0 to about 140 in a little under 1.2 and keeps that size
            // through PullHolds.
            if (m_fRadius < 140.0f) m_fRadius += 120.0f * dt;
            pull();
            // An effect that was refused is not owned either, so the ship moves on and does not
            // wait for it.
            if (!m_stageEffect.Owned()) SetState(PullHolds);
            break;
        case PullHolds:
            m_fClock += dt;
            if (m_fClock > 3.0f)
            {
                // After 3.0 nothing new is caught, and the pull stays until each captured object
                // has been reported as arrived.
                if (m_nCaptured == 0) SetState(PullCloses);
            }
            else
                pull();
            break;
        case PullCloses:
            if (!m_stageEffect.Owned()) SetState(Closing);
            break;
        case Closing:
            m_fClock += dt;
            // Reached in the second phase only if clip 9 did not lead to Closed, which it does
            // while units stand.
            if (m_fClock > 6.0f)
                SetState(Opening);
            else
                advance(dt);
            break;
        default:
            break;
    }
    // Done after the ship's clips have advanced, so the mask sits on the mount's new place and not
    // on the last one.
    m_mask.Place(FrameWorld(m_pMaskMount));
    const RwMatrix* world = m_model.World();
    m_smoke.Follow(world);
    m_heavySmoke.Follow(world);
}

void BossShip::OnClipEnd(RwInt32 clip)
{
    switch (clip)
    {
        case 1:
            // An active boss goes straight to the attack. An inactive one has the finished opening
            // noted, for BossOrder2004 to pick up.
            if (m_pBoss != nullptr && m_pBoss->active != 0)
                SetState(unitsStand() ? ReturnFire : ShockRing);
            else if (m_nState == Opening)
                m_bOpenedWhileStill = 1;
            return;
        case 9:
            if (m_bOpen != 0)
            {
                m_bOpen = 0;
                // The boss passes this to the pilot, which starts its own closing clip.
                tellBoss(Message::BossOrder2003, reinterpret_cast<GameMessageParam>(this));
            }
            // Without units the ship stays in Closing until its clock passes 6.0 and it opens
            // again.
            if (unitsStand()) SetState(Closed);
            return;
        default:
            return;
    }
}

void BossShip::UpdateDamageSmoke()
{
    const RwMatrix* world = m_model.World();
    // Tests Held and not Owned, so smoke that was once started is not started again, while a
    // refused one is tried at the next hit.
    if (!m_smoke.Held()) m_smoke.Play(ship::DamageSmoke, world, true);
    if (m_pBoss != nullptr && m_pBoss->GetLife() <= m_pBoss->GetFinalPhaseLife() &&
        !m_heavySmoke.Held())
        m_heavySmoke.Play(ship::HeavySmoke, world, true);
}

bool BossShip::BallAlpha(RwUInt8& alpha) const
{
    if (m_nState == Opening && !unitsStand())
    {
        // Fades in during the opening: clock 1.0 gives 85, and 3.0 gives the full 255.
        alpha = static_cast<RwUInt8>(static_cast<RwInt32>(std::trunc(m_fClock * 85.0f)));
        return true;
    }
    if (m_nState == Shots)
    {
        // Each shot sets the clock to 0, so the ball flares to 255 and has faded to 215 when the
        // next is due at 0.5.
        alpha = static_cast<RwUInt8>(255 - static_cast<RwInt32>(std::trunc(m_fClock * 80.0f)));
        return true;
    }
    return false;
}

void BossShip::Render() const
{
    m_model.Render();
    m_mask.Render();
    RwUInt8 alpha = 0;
    BeamRenderer* beams = GetBeamRenderer();
    const RwMatrix* centre = FrameWorld(m_pCentre);
    if (beams == nullptr || centre == nullptr || !BallAlpha(alpha)) return;
    const RwColorRGBA colour{0, 0, 255, alpha};
    beams->DrawBall(&centre->pos, 20.0f, &colour, 0);
}

void BossShip::Release()
{
    if (m_bRegistered)
    {
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, Type);
        m_bRegistered = false;
    }
    // The smoke loops, so it would go on without the ship if it were not stopped here.
    m_smoke.Stop();
    m_heavySmoke.Stop();
    m_mask.Release();
    m_model.Release();
    // Both pointed to frames of the model just destroyed; cleared, they make Centre and Render
    // take their fallbacks.
    m_pMaskMount = nullptr;
    m_pCentre = nullptr;
}

// --- ShipPilot ---------------------------------------------------------------

void ShipPilot::Load(const char* model, const char* animation, const char* clipTable)
{
    // No image folder of its own: the ship's stays in force.
    m_model.Load(model, animation, clipTable, "");
    if (RwFrame* frame = m_model.GetFrame()) RwFrameMarkDirty(frame);
    m_model.Play(0, PilotClipEnd, 0.0f, this);
    m_nState = 0;
    m_pMount = nullptr;
}

void ShipPilot::Attach(RwFrame* mountFrame, Stage15Boss* boss)
{
    // Keeps the address of the mount's world matrix, so the pilot follows the ship without being
    // told. The pointer is good only as long as the ship's model.
    m_pMount = FrameWorld(mountFrame);
    m_model.Place(m_pMount);
    m_pBoss = boss;
    m_bHit = 0;
}

void ShipPilot::Update(RwReal dt)
{
    // Reads the matrix as last computed, so the boss updates the ship before the pilot.
    m_model.Place(m_pMount);
    const BossShip* ship = m_pBoss != nullptr ? m_pBoss->GetShip() : nullptr;
    const bool open = ship != nullptr && ship->IsOpen() != 0;
    // Compares with the ship in each update, so the pilot catches up even when an order came in a
    // state that refused it.
    if (m_nState == 0 && open)
        SetState(3);
    else if (m_nState == 4 && !open)
        SetState(7);
    m_model.Advance(dt);
}

void ShipPilot::Render() const
{
    if (m_pBoss != nullptr && m_pBoss->finalPhase != 0) m_model.Render();
}

void ShipPilot::play(RwInt32 state, RwReal blend)
{
    // States and clips share their numbers, so the clip given to OnClipEnd is also the state that
    // ended.
    m_nState = state;
    m_model.Play(state, PilotClipEnd, blend, this);
}

void ShipPilot::SetState(RwInt32 n)
{
    switch (n)
    {
        case 0:
        case 4:
            play(n, 0.0f);
            return;
        case 2:
        case 5:
        case 6:
            play(n, 0.1f);
            return;
        case 3:
            // States 0 to 3 belong to the closed side and 4 to 7 to the open one. Clip 3 leads
            // from the first to the second and 7 leads back, so each is accepted only from its own
            // side.
            if (m_nState >= 0 && m_nState <= 3) play(3, 0.1f);
            return;
        case 7:
            if (m_nState >= 4 && m_nState <= 7) play(7, 0.1f);
            return;
        default:
            return;
    }
}

void ShipPilot::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    (void)param;
    switch (message)
    {
        case Message::AttackMove1:
            // Set before the change of state, as the end of clip 7 reads it to choose clip 2. If
            // state 7 is refused, the mark waits for the next closing.
            m_bHit = 1;
            SetState(7);
            return;
        case Message::BossOrder2003:
            SetState(7);
            return;
        case Message::HitReachedPlayer:
            SetState(m_pBoss != nullptr && m_pBoss->GetUnitsLeft() > 0 ? 5 : 6);
            return;
        case Message::BossOrder2004:
            SetState(3);
            return;
        default:
            return;
    }
}

void ShipPilot::OnClipEnd(RwInt32 clip)
{
    switch (clip)
    {
        case 2:
            // Clip 2 has shown the hit, so the next closing goes straight to 0.
            m_bHit = 0;
            SetState(0);
            return;
        case 3:
        case 5:
        case 6:
            SetState(4);
            return;
        case 7:
            // A hit pilot goes 7, 2, 0; otherwise 7 leads directly to 0.
            SetState(m_bHit != 0 ? 2 : 0);
            return;
        default:
            return;
    }
}

} // namespace bosses
