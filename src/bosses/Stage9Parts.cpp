/*
 * Animates the boss of stage 9 part by part: a body that owns its cannons, tires and lid, and a
 * pilot who shows himself while the lid is open. Numbered orders enter through SetState, which
 * starts a clip; the end of that clip comes back through OnClipEnd, which starts the next one,
 * fires ammunition or reports to TankBoss by message. Load comes first, then Start or Attach,
 * which keep pointers to matrices of the boss and of model frames, then Update each frame, and
 * Release at the end. The body updates its own frame before its parts, because they read their
 * mounts from it.
 */
#include "src/bosses/Stage9Parts.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/bosses/Stage9Boss.h"
#include "src/common/debugout.h"
#include "src/common/objectservices.h"
#include "src/common/visualservices.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bosses
{
namespace
{
// std::acos answers in radians but RwMatrixRotate takes degrees; turnToward needs both in one unit
// to compare them.
constexpr RwReal kDegreesPerRadian = 57.29582574928754f;
// The axis is the tire's own, not the world's, because turnToward applies the rotation before the
// existing matrix.
const RwV3d kZAxis{0.0f, 0.0f, 1.0f};
// Every list but the camera world's and the world's: what a muzzle shoves.
constexpr RwUInt32 kMuzzleMask = 16383;

// Clip ends arrive as a plain function with a data pointer, so each play must pass the very object
// whose class the function casts to. That object must outlive the clip.
void CannonClipEnd(RwInt32 clip, void* data)
{
    static_cast<TankCannon*>(data)->OnClipEnd(clip);
}

void TireClipEnd(RwInt32, void*) {}

void TankClipEnd(RwInt32 clip, void* data)
{
    static_cast<BossTank*>(data)->OnClipEnd(clip);
}

void PilotClipEnd(RwInt32 clip, void* data)
{
    static_cast<TankPilot*>(data)->OnClipEnd(clip);
}

// Started on the lid's clip, yet the data is the pilot: the lid itself does not react to having
// opened.
void LidOpened(RwInt32, void* data)
{
    static_cast<TankPilot*>(data)->OnLidOpened();
}

// Each visited frame overwrites the result, and children are visited after their parent, so the
// last frame of the walk remains. RwFrameForAllChildren reaches direct children only, hence the
// recursion, and it stops on a null return, hence the frame is handed back.
RwFrame* LastFrameVisited(RwFrame* frame, void* data)
{
    *static_cast<RwFrame**>(data) = frame;
    RwFrameForAllChildren(frame, LastFrameVisited, data);
    return frame;
}

void SpawnAmmo(RwInt32 type, const RwV3d* from, const void* aim, GameObject* owner)
{
    if (AmmoManager* ammo = GetAmmoManager()) ammo->SpawnAmmo(type, from, aim, owner);
}
} // namespace

// --- TankCannon --------------------------------------------------------------

void TankCannon::Load()
{
    m_model.Load("models\\object\\me09\\cannon.dff", "models\\object\\me09\\cannon.anm",
                 "models\\object\\me09\\cannon.anc", "");
    m_model.Play(0, nullptr, 0.0f, nullptr);
    m_nState = 0;
}

// The caller owns the new cannon. The clip is started again with the clone as data, so that its
// clip ends reach the clone and not the cannon it was copied from.
TankCannon* TankCannon::Clone() const
{
    auto* cannon = new TankCannon;
    cannon->m_model.CloneFrom(m_model);
    cannon->m_model.Play(0, CannonClipEnd, 0.0f, cannon);
    cannon->m_nState = 0;
    return cannon;
}

// The mount is kept by pointer and read again in each Update, so it must stay valid as long as the
// cannon is updated.
void TankCannon::Attach(RwMatrix* mount, BossTank* owner)
{
    m_pMount = mount;
    m_model.Place(mount);
    m_pMuzzleFrame = m_model.FindFrame("Cannon");
    m_pMuzzle = FrameWorld(m_pMuzzleFrame);
    m_pOwner = owner;
}

// Follows the mount first, so that the muzzle used for the push and for later shots is this
// frame's.
void TankCannon::Update(RwReal dt)
{
    m_model.Place(m_pMount);
    m_pMuzzle = FrameWorld(m_pMuzzleFrame);
    TankBoss* boss = m_pOwner != nullptr ? m_pOwner->GetBoss() : nullptr;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (m_pMuzzle != nullptr && registry != nullptr)
    {
        const RwV3d centre = m_pMuzzle->pos;
        if (registry->QuerySphere(m_pOwner, &centre, nullptr, 6.0f, kMuzzleMask, 0, boss) > 0)
        {
            // However many objects the sphere touches, just the first is pushed in a frame. The
            // record lives on the stack and points into the muzzle matrix, so it is good only
            // during the call.
            if (GameObject* first = registry->GetHit(0))
            {
                const TankPilot* pilot = boss != nullptr ? boss->GetPilot() : nullptr;
                PushRecord push{&m_pMuzzle->at, m_pMuzzle, &m_pMuzzle->at,
                                pilot != nullptr && pilot->IsHurt() != 0 ? 0 : 1};
                first->OnMessage(Message::ContactPush, TankBoss::Type, boss,
                                 reinterpret_cast<GameMessageParam>(&push));
            }
        }
    }
    m_model.Advance(dt);
}

// Every caller passes the same number as state and clip, so a test of m_nState asks which clip was
// started last.
void TankCannon::play(RwInt32 state, RwInt32 clip, RwReal blend)
{
    m_nState = state;
    m_model.Play(clip, CannonClipEnd, blend, this);
}

// The argument is the tank's order number, not the cannon's state: order 6 leads to state 2, 16 to
// 4, 17 to 5 and 19 to 7. Unknown orders leave the cannon as it is.
void TankCannon::SetState(RwInt32 n)
{
    switch (n)
    {
        case 1:
            if (m_nState == 0 || m_nState == 2 || m_nState == 3) play(1, 1, 0.1f);
            return;
        case 6:
            play(2, 2, 0.1f);
            return;
        case 16:
            play(4, 4, 0.1f);
            return;
        case 17:
            // A cannon still in clip 5 has not released its bomb yet. Accepting the order only in
            // states 4 and 6 keeps a second random pick from disturbing that shot.
            if (m_nState == 4 || m_nState == 6) play(5, 5, 0.1f);
            return;
        case 19:
            play(7, 7, 0.1f);
            return;
        default:
            return;
    }
}

// Without a muzzle frame there is neither flash nor shot. The start point is copied, while the
// direction is only borrowed for the call.
void TankCannon::fire(RwInt32 type, const RwV3d& direction)
{
    if (m_pMuzzle == nullptr) return;
    PlayOnceEffect(tank::MuzzleFlash, m_pMuzzle);
    const RwV3d from = m_pMuzzle->pos;
    // The owner word is the cannon; no game object answers for it.
    if (AmmoManager* ammo = GetAmmoManager())
        ammo->SpawnAmmo(type, &from, &direction, reinterpret_cast<std::intptr_t>(this));
}

// Shots leave at the end of a clip, not at the order. Order 6 runs clip 2, fires, then runs clips
// 3 and 0. Order 17 runs clip 5, fires, then stays in clip 6 until another 17 or a 19. Clips 1 and
// 4 have no follow-up and hold their state for the next order.
void TankCannon::OnClipEnd(RwInt32 clip)
{
    switch (clip)
    {
        case 2:
        {
            const RwMatrix* root = m_model.World();
            // The ball flies along the model's root, whereas the barrage bomb below follows the
            // muzzle frame, which the clips can turn. A model without a matrix shoots along world
            // z.
            fire(tank::CannonBall, root != nullptr ? root->at : RwV3d{0, 0, 1});
            play(3, 3, 0.0f);
            return;
        }
        case 3:
        case 7:
            play(0, 0, 0.1f);
            return;
        case 5:
            if (m_pMuzzle != nullptr) fire(tank::BarrageBomb, m_pMuzzle->at);
            play(6, 6, 0.0f);
            return;
        default:
            return;
    }
}

// --- TankTire ----------------------------------------------------------------

void TankTire::Load()
{
    m_model.Load("models\\object\\me09\\Tire.dff", "models\\object\\me09\\Tire.anm",
                 "models\\object\\me09\\Tire.anc", "");
    m_model.Play(1, TireClipEnd, 0.0f, nullptr);
}

TankTire* TankTire::Clone() const
{
    auto* tire = new TankTire;
    tire->m_model.CloneFrom(m_model);
    tire->m_model.Play(1, TireClipEnd, 0.0f, nullptr);
    return tire;
}

void TankTire::Attach(RwMatrix* mount, const RwMatrix* bossMatrix, BossTank* tank)
{
    m_pMount = mount;
    m_pBossMatrix = bossMatrix;
    m_pTank = tank;
    m_model.Place(mount);
    m_pContact = nullptr;
    // The contact point is the last frame below the root; a model with no child frames falls back
    // to the root itself.
    if (RwFrame* root = m_model.GetFrame())
        RwFrameForAllChildren(root, LastFrameVisited, &m_pContact);
    if (m_pContact == nullptr) m_pContact = m_model.GetFrame();
}

// The pointer leads into the frame's own matrix, so the caller must not free it. It is null when
// no world matrix can be had.
RwV3d* TankTire::GetContactPoint()
{
    RwMatrix* world = FrameWorld(m_pContact != nullptr ? m_pContact : m_model.GetFrame());
    return world != nullptr ? &world->pos : nullptr;
}

// t is the direction that up takes over once it is close; v gives the sine s, which sets size and
// sign of the turn. With dt 0.02 the step is 10, so s = 0.5 turns the tire by 5 degrees. Below |s|
// = 0.1, or when the angle left is no larger than the turn, the tire snaps to t, which avoids
// swinging around it.
void TankTire::turnToward(const RwV3d& t, const RwV3d& v, RwReal step)
{
    RwFrame* frame = m_model.GetFrame();
    RwMatrix* m = RwFrameGetMatrix(frame);
    const RwV3d u = m->up;
    RwReal c = vec3::dot(u, t);
    const RwReal s = u.z * v.x - u.x * v.z;
    const RwReal a = s * step;
    bool rotate = true;
    // The sine is small near the opposite direction too, so a snap is considered only when up and
    // t point to the same side.
    if (c > 0.0f)
    {
        // Rounding can lift the dot product of two unit vectors just above 1, where std::acos
        // gives no number.
        c = std::min(c, 1.0f);
        rotate = std::fabs(s) >= 0.1f && std::acos(c) * kDegreesPerRadian > std::fabs(a);
    }
    if (rotate)
        RwMatrixRotate(m, &kZAxis, a, rwCOMBINEPRECONCAT);
    else
    {
        // Close enough: the tire stands on the target outright. A vertical
        // target gives no right vector: the tire keeps its matrix rather
        // than collapse it.
        const RwV3d right{-t.z, 0.0f, t.x};
        RwV3d at = vec3::cross(right, t);
        if (!vec3::normalise(at, at)) return;
        m->up = t;
        m->right = right;
        m->at = at;
    }
    // The matrix was edited in place; without these two calls RenderWare would go on using the old
    // flags and the old world matrix of the frame.
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}

void TankTire::Update(RwReal dt)
{
    const RwReal step = 500.0f * dt;
    RwFrame* frame = m_model.GetFrame();
    const RwInt32 clip = m_pTank != nullptr ? m_pTank->GetClip() : 0;
    if (m_pMount != nullptr && frame != nullptr)
    {
        // The tank's clip decides who steers the tire. During 7, 9, 11 and 13 it turns gradually
        // by its mount, so that the clips that follow can fix it to the mount without a visible
        // jump. In the remaining clips it takes only the mount's position and is steered by the
        // boss's heading.
        switch (clip)
        {
            case 7:
            case 9:
            case 11:
            case 13:
                RwFrameGetMatrix(frame)->pos = m_pMount->pos;
                turnToward(m_pMount->up, m_pMount->up, step);
                break;
            case 8:
            case 10:
            case 12:
            case 14:
            case 15:
                m_model.Place(m_pMount);
                break;
            default:
                if (m_pBossMatrix != nullptr)
                {
                    RwFrameGetMatrix(frame)->pos = m_pMount->pos;
                    const RwV3d f = m_pBossMatrix->at;
                    turnToward(vec3::scale(f, -1.0f), f, step);
                }
                break;
        }
    }
    // BossTank::Update stores the moving flag before it updates the tires, so the tread clip stops
    // in the same frame as the tank.
    if (m_pTank != nullptr && m_pTank->IsMoving()) m_model.Advance(dt);
}

// --- TankLid -----------------------------------------------------------------

void TankLid::Load()
{
    // Releasing first lets Load be called again without leaking the clump, the controller or the
    // spare frame.
    Release();
    m_pClump = VpkReader::Instance().ReadClump("models\\object\\me09\\lid.dff");
    if (m_pClump == nullptr)
    {
        DebugPrintf("boss model \"%s\" could not be read; the part stands without it\n",
                    "models\\object\\me09\\lid.dff");
        // The bare frame stands in for the clump's, so that the lid can still be placed when its
        // model is missing.
        m_pOwnFrame = RwFrameCreate();
    }
    // The clips follow the clump in the stream either way.
    m_pAnim = new AnimController;
    m_pAnim->Load(m_pClump, "models\\object\\me09\\lid.anm", "models\\object\\me09\\lid.anc");
    m_pAnim->SetClip(0, -1, nullptr, nullptr);
    m_nClip = 0;
}

// The controller was loaded for the clump, so it goes before it. Each pointer is cleared, which
// makes a second call harmless.
void TankLid::Release()
{
    if (m_pAnim != nullptr)
    {
        m_pAnim->Release();
        delete m_pAnim;
        m_pAnim = nullptr;
    }
    if (m_pClump != nullptr)
    {
        RwClumpDestroy(m_pClump);
        m_pClump = nullptr;
    }
    if (m_pOwnFrame != nullptr)
    {
        RwFrameDestroy(m_pOwnFrame);
        m_pOwnFrame = nullptr;
    }
    m_nClip = -1;
}

// Either the clump's frame or the spare one; null before Load and after Release.
RwFrame* TankLid::frame() const
{
    return m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : m_pOwnFrame;
}

void TankLid::Play(RwInt32 clip, EndHandler handler, void* data)
{
    m_nClip = clip;
    if (m_pAnim != nullptr) m_pAnim->SetClip(clip, -1, handler, data);
}

void TankLid::Advance(RwReal dt)
{
    if (m_pAnim != nullptr && m_pClump != nullptr) m_pAnim->Update(dt);
}

void TankLid::Render() const
{
    if (m_pClump != nullptr) RwClumpRender(m_pClump);
}

// --- BossTank ----------------------------------------------------------------

BossTank::~BossTank()
{
    Release();
}

// One cannon and one tire are read and the others cloned from them. The pointers are overwritten
// without being freed, so a loaded tank needs Release before another Load.
void BossTank::Load(TankBoss* boss)
{
    m_pBoss = boss;
    m_model.Load("models\\object\\me09\\tank.dff", "models\\object\\me09\\tank.anm",
                 "models\\object\\me09\\tank.anc", "");
    m_model.Play(25, nullptr, 0.0f, nullptr);
    m_nClip = 25;
    m_pCannons[0] = new TankCannon;
    m_pCannons[0]->Load();
    for (int i = 1; i < CannonCount; ++i)
        m_pCannons[i] = m_pCannons[0]->Clone();
    m_pTires[0] = new TankTire;
    m_pTires[0]->Load();
    for (int i = 1; i < TireCount; ++i)
        m_pTires[i] = m_pTires[0]->Clone();
    m_lid.Load();
}

// The body is placed before the parts are attached, since their mounts are frames of the body. May
// be called again on a loaded tank: the registration and the shadow are each guarded against being
// made twice.
void BossTank::Start(RwMatrix* bossMatrix)
{
    m_pBossMatrix = bossMatrix;
    m_model.Place(bossMatrix);
    for (int i = 0; i < CannonCount; ++i)
    {
        char name[32]; // room for any int, so the name is never cut
        // The frames count from 1 while the array counts from 0: cannon 0 sits on CannonTop1.
        std::snprintf(name, sizeof name, "CannonTop%d", i + 1);
        if (m_pCannons[i] != nullptr)
            m_pCannons[i]->Attach(FrameWorld(m_model.FindFrame(name)), this);
    }
    m_nCannonIndex = 0;
    // The order of the names fixes each tire's index, for example 3 for TiresTopF, so changing it
    // changes what an index means to callers.
    const char* tires[TireCount] = {"TiresTopL", "TiresTopR", "TiresTopB", "TiresTopF"};
    for (int i = 0; i < TireCount; ++i)
        if (m_pTires[i] != nullptr)
            m_pTires[i]->Attach(FrameWorld(m_model.FindFrame(tires[i])), bossMatrix, this);
    m_pBayLeft = FrameWorld(m_model.FindFrame("BodyBombL"));
    m_pBayRight = FrameWorld(m_model.FindFrame("BodyBombR"));
    m_pLidFrame = m_model.FindFrame("Lid_of_Body");
    // The registry builds the body's mesh from its model: without one there
    // is nothing to collide with.
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry != nullptr && m_model.GetClump() != nullptr && !m_bRegistered)
    {
        registry->Register(this, Type);
        m_bRegistered = true;
    }
    if (ShadowManager* shadows = GetShadowManager(); shadows != nullptr && m_pCaster == nullptr)
    {
        // The shadow is known by the address of the position. The same pointer is kept so that
        // Release can remove exactly this caster.
        m_pCaster = GetPosition();
        shadows->AddCaster(m_pCaster, 40.0f, 0, 0, nullptr);
    }
    m_bMoving = 0;
    m_smoke.Drop();
    m_heavySmoke.Drop();
}

// Points into the boss's matrix, so holders see each move; before Start it is the tank's own
// fallback point.
RwV3d* BossTank::GetPosition()
{
    return m_pBossMatrix != nullptr ? &m_pBossMatrix->pos : &m_vOrigin;
}

RwFrame* BossTank::GetUfoTopFrame() const
{
    return m_model.FindFrame("UFO Top");
}

// Only the position is taken over from the boss, and only while moving; the body's rotation is not
// touched here.
void BossTank::Update(RwReal dt, RwInt32 moving)
{
    m_bMoving = moving;
    RwFrame* body = m_model.GetFrame();
    if (moving != 0 && body != nullptr && m_pBossMatrix != nullptr)
    {
        RwMatrix* m = RwFrameGetMatrix(body);
        m->pos = m_pBossMatrix->pos;
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(body);
    }
    // The mounts of the tires, cannons and lid follow the body from here.
    m_model.World();
    for (TankTire* tire : m_pTires)
        if (tire != nullptr) tire->Update(dt);
    // The volley runs at double speed.
    const RwReal dtc = m_nClip == 6 ? 2.0f * dt : dt;
    for (TankCannon* cannon : m_pCannons)
        if (cannon != nullptr) cannon->Update(dtc);
    m_lid.Place(FrameWorld(m_pLidFrame));
    m_lid.Advance(dtc);
    m_model.Advance(dtc);
    const RwMatrix* world = m_model.World();
    m_smoke.Follow(world);
    m_heavySmoke.Follow(world);
}

void BossTank::Render() const
{
    m_model.Render();
    m_lid.Render();
    for (TankCannon* cannon : m_pCannons)
        if (cannon != nullptr) cannon->Render();
    for (TankTire* tire : m_pTires)
        if (tire != nullptr) tire->Render();
}

// The body leaves the registry before its model is destroyed, because the registry's mesh comes
// from that model. The bay and lid pointers lead into the model and are cleared with it. The
// destructor calls this again, so each step must bear being repeated.
void BossTank::Release()
{
    if (m_pCaster != nullptr)
    {
        if (ShadowManager* shadows = GetShadowManager()) shadows->RemoveCaster(m_pCaster);
        m_pCaster = nullptr;
    }
    m_smoke.Stop();
    m_heavySmoke.Stop();
    for (TankCannon*& cannon : m_pCannons)
    {
        if (cannon == nullptr) continue;
        cannon->Release();
        delete cannon;
        cannon = nullptr;
    }
    for (TankTire*& tire : m_pTires)
    {
        if (tire == nullptr) continue;
        tire->Release();
        delete tire;
        tire = nullptr;
    }
    m_lid.Release();
    if (m_bRegistered)
    {
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, Type);
        m_bRegistered = false;
    }
    m_model.Release();
    m_pBayLeft = nullptr;
    m_pBayRight = nullptr;
    m_pLidFrame = nullptr;
}

// May be called on each hit: an effect already held is not started again. The heavy smoke joins
// the first one once life is at or below the final phase's limit, for example at 30 with a limit
// of 30.
void BossTank::UpdateDamageSmoke()
{
    const RwMatrix* world = m_model.World();
    if (!m_smoke.Held()) m_smoke.Play(tank::DamageSmoke, world, true);
    if (m_pBoss != nullptr && m_pBoss->GetLife() <= m_pBoss->GetFinalPhaseLife() &&
        !m_heavySmoke.Held())
        m_heavySmoke.Play(tank::HeavySmoke, world, true);
}

// The clip number is recorded here because the tires' steering and the doubled time of the volley
// both depend on it.
void BossTank::play(RwInt32 clip, RwReal blend)
{
    m_nClip = clip;
    m_model.Play(clip, TankClipEnd, blend, this);
}

void BossTank::allCannons(RwInt32 n)
{
    for (TankCannon* cannon : m_pCannons)
        if (cannon != nullptr) cannon->SetState(n);
}

// An order usually plays the clip of its own number; 20 shares clip 0. m_nCannonIndex is shared
// between orders: the volley uses it as the next cannon and the barrage as a count of shots, which
// is why the orders that start or end a barrage set it to 0.
void BossTank::SetState(RwInt32 n)
{
    switch (n)
    {
        case 0:
        case 20:
            play(0, 0.1f);
            return;
        case 1:
            play(1, 0.1f);
            // Every second cannon gets the order: 0, 2, 4 and so on. The pointers are not tested
            // here, so the tank must be loaded.
            for (m_nCannonIndex = 0; m_nCannonIndex < CannonCount; m_nCannonIndex += 2)
                m_pCannons[m_nCannonIndex]->SetState(1);
            return;
        case 3:
        case 4:
            play(n, 0.0f);
            return;
        case 6:
            // One call fires one cannon, and the end of clip 6 calls again. After the last cannon
            // one more call resets the index and plays clip 0, whose end reports to the boss.
            if (m_nCannonIndex < CannonCount)
            {
                // Clip 0 first, so that clip 6 starts again for every shot.
                play(0, 0.1f);
                play(6, 0.1f);
                m_pCannons[m_nCannonIndex]->SetState(6);
                ++m_nCannonIndex;
            }
            else
            {
                m_nCannonIndex = 0;
                play(0, 0.1f);
            }
            return;
        case 2:
        case 7:
        case 9:
        case 11:
        case 13:
        case 15:
        case 23:
        case 26:
            play(n, 0.1f);
            return;
        case 8:
        case 10:
        case 12:
        case 14:
        case 27:
        case 28:
        case 29:
            play(n, 0.0f);
            return;
        case 16:
            play(16, 0.1f);
            allCannons(16);
            m_nCannonIndex = 0;
            return;
        case 19:
            play(19, 0.0f);
            allCannons(19);
            m_nCannonIndex = 0;
            return;
        case 17:
            // Clip 16's end makes the first call and each end of clip 17 the next, so calls 1 to
            // 24 pick a cannon and call 25 closes the barrage. A pick counts even if the cannon
            // ignores it because it is still busy.
            if (m_nCannonIndex < 24)
            {
                ++m_nCannonIndex;
                play(0, 0.0f);
                play(17, 0.0f);
                // The mask gives 0 to 7, so the array must hold at least eight cannons.
                m_pCannons[RandomNext() & 7u]->SetState(17);
                return;
            }
            m_nCannonIndex = 0;
            {
                // A copy, because GetPosition points at the live position and raising that would
                // lift the boss.
                RwV3d above = *GetPosition();
                above.y += 100.0f;
                PlayOnce(tank::BarrageEndSound, &above);
            }
            play(19, 0.0f);
            allCannons(19);
            // Comes last, after the index and the closing clips are set, so that an order given in
            // reply is not overwritten by them.
            tellBoss(Message::BossOrder2003, 17);
            return;
        default:
            return;
    }
}

// The message carries the boss's own type with the tank as sender, and is dropped when no boss is
// set.
void BossTank::tellBoss(RwInt32 message, GameMessageParam param)
{
    if (m_pBoss != nullptr) m_pBoss->OnMessage(message, TankBoss::Type, this, param);
}

// The missile gets no aim and has the tank as its owner, unlike the tornado bomb below, which is
// aimed but has no owner.
void BossTank::dropMissile(const RwMatrix* bay)
{
    if (bay == nullptr) return;
    const RwV3d from = bay->pos;
    SpawnAmmo(tank::Missile, &from, nullptr, this);
}

void BossTank::throwTornado(const RwMatrix* bay)
{
    if (bay == nullptr) return;
    PlayOnceEffect(tank::MuzzleFlash, bay);
    const RwV3d from = bay->pos;
    // The aim is the player's position at this moment. Without a player no bomb is spawned, though
    // the flash and the sound still play.
    if (const RwV3d* player = PlayerPosition())
    {
        const RwV3d to = *player;
        SpawnAmmo(tank::TornadoBomb, &from, &to, nullptr);
    }
    PlayOnce(tank::ThrowSound, &from);
}

// Links the clips into sequences. Order 11, for instance, runs clip 11, throws the left tornado,
// then runs 12, 15 and 0. Clip 3 has no case, so the tank stays in it until another order. Where a
// report follows a new clip, the clip is set first, so that an order from the boss in reply
// prevails.
void BossTank::OnClipEnd(RwInt32 clip)
{
    switch (clip)
    {
        case 0:
            tellBoss(Message::BossOrder2001, 0);
            return;
        case 1:
            tellBoss(Message::BossOrder2003, 1);
            return;
        case 2:
            SetState(3);
            tellBoss(Message::BossOrder2002, 1);
            return;
        case 4:
            SetState(0);
            tellBoss(Message::BossOrder2002, 0);
            return;
        case 5:
        case 8:
        case 10:
        case 15:
            SetState(0);
            return;
        case 6:
            SetState(6);
            return;
        case 7:
            SetState(8);
            dropMissile(m_pBayLeft);
            return;
        case 9:
            SetState(10);
            dropMissile(m_pBayRight);
            return;
        case 11:
            SetState(12);
            throwTornado(m_pBayLeft);
            return;
        case 13:
            SetState(14);
            throwTornado(m_pBayRight);
            return;
        case 12:
        case 14:
            SetState(15);
            return;
        case 16:
        case 17:
            SetState(17);
            return;
        case 23:
        case 26:
        case 27:
        case 28:
        case 29:
            tellBoss(Message::BossOrder2003, clip);
            return;
        default:
            return;
    }
}

// The body passes on hits by missiles alone; every other message, other ammunition's hits
// included, has no effect on it.
void BossTank::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                         GameMessageParam param)
{
    (void)sender;
    if (message == Message::Hit && senderType == tank::Missile && m_pBoss != nullptr)
        m_pBoss->OnMessage(message, senderType, sender, param);
}

// --- TankPilot ---------------------------------------------------------------

void TankPilot::Load(const char* model, const char* animation, const char* clipTable)
{
    m_model.Load(model, animation, clipTable, "");
    m_model.Play(0, nullptr, 0.0f, nullptr);
    // Mount and lid start out unknown: Attach supplies the first and message BossOrder2004 the
    // second.
    m_pMount = nullptr;
    m_pLid = nullptr;
}

void TankPilot::Attach(RwFrame* mountFrame, const RwMatrix* bossMatrix, TankBoss* boss)
{
    m_pMount = FrameWorld(mountFrame);
    if (m_pMount != nullptr) m_model.Place(m_pMount);
    m_pBossMatrix = bossMatrix;
    m_pBoss = boss;
    m_bHurt = 0;
    m_bExposed = 0;
    m_fClock = 0.0f;
    if (CollisionRegistry* registry = GetCollisionRegistry(); registry != nullptr && !m_bRegistered)
    {
        registry->Register(this, Type);
        m_bRegistered = true;
    }
    // Opens the lid only if BossOrder2004 has already delivered it. Otherwise the order does
    // nothing, and Update tries again once the clock reaches 10 seconds.
    SetState(5);
}

RwV3d* TankPilot::GetPosition()
{
    return m_pMount != nullptr ? &m_pMount->pos : &m_vOrigin;
}

void TankPilot::Update(RwReal dt)
{
    // The clock runs on even while the boss is inactive or the pilot is hurt. A phase that ran out
    // meanwhile therefore ends on the first update after that.
    m_fClock += dt;
    if (m_pBoss != nullptr && m_pBoss->active != 0 && m_bHurt == 0)
    {
        // The clock is not reset here, so the order repeats each frame until the end of clip 7
        // clears m_bExposed. This relies on Play letting a clip that is already running go on.
        if (m_bExposed != 0 && m_fClock >= 20.0f)
            SetState(7);
        else if (m_bExposed == 0 && m_fClock >= 10.0f)
        {
            m_fClock = 0.0f;
            SetState(5);
        }
    }
    if (m_pBossMatrix != nullptr && m_pMount != nullptr)
    {
        // The pilot takes his rotation from the boss and only his position from the mount, so he
        // does not tilt with the mount's frame. The copy leaves the boss's matrix alone.
        RwMatrix m = *m_pBossMatrix;
        m.pos = m_pMount->pos;
        m_model.Place(&m);
    }
    m_model.Advance(dt);
}

void TankPilot::Render() const
{
    if (m_bExposed != 0) m_model.Render();
}

void TankPilot::play(RwInt32 state, RwInt32 clip, RwReal blend)
{
    m_nState = state;
    m_model.Play(clip, PilotClipEnd, blend, this);
}

// Order 5 does not show the pilot; it only starts the lid, and OnLidOpened does the rest. Order 1
// counts only while he is exposed, and otherwise clears the hurt flag, so that it cannot stay set
// on a hidden pilot.
void TankPilot::SetState(RwInt32 n)
{
    switch (n)
    {
        case 0:
            if (m_bExposed == 0) play(0, 0, 0.1f);
            return;
        case 1:
            if (m_bExposed != 0)
            {
                m_bHurt = 1;
                play(1, 1, 0.1f);
                if (m_pMount != nullptr)
                {
                    RwMatrix above = *m_pMount;
                    above.pos.y += 10.0f;
                    PlayOnceEffect(tank::PilotHurtEffect, &above);
                }
            }
            else
                m_bHurt = 0;
            return;
        case 5:
            if (m_bExposed == 0 && m_pLid != nullptr) m_pLid->Play(0, LidOpened, this);
            return;
        case 6:
            play(6, 6, 0.0f);
            return;
        case 7:
            play(7, 7, 0.1f);
            return;
        default:
            return;
    }
}

// The 20 seconds of exposure start here, when the lid is fully open, and not at the order. Until
// then the pilot is neither drawn nor open to attacks.
void TankPilot::OnLidOpened()
{
    m_bExposed = 1;
    m_fClock = 0.0f;
    play(5, 5, 0.0f);
    PlayOnce(tank::PilotOutSound, GetPosition());
}

void TankPilot::OnClipEnd(RwInt32 clip)
{
    switch (clip)
    {
        case 1:
            m_bHurt = 0;
            return;
        case 5:
            SetState(6);
            return;
        case 7:
            // The pilot is hidden first and the lid closes after him. Resetting the clock starts
            // the 10 seconds until the next opening; no handler is given because no step waits for
            // the closed lid.
            if (m_bExposed != 0)
            {
                m_bExposed = 0;
                m_fClock = 0.0f;
                if (m_pLid != nullptr) m_pLid->Play(1, nullptr, nullptr);
            }
            return;
        default:
            return;
    }
}

void TankPilot::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param)
{
    switch (message)
    {
        case Message::BossOrder2004:
            // The lid is borrowed from the tank: the pilot plays its clips but never frees it.
            m_pLid = reinterpret_cast<TankLid*>(param);
            return;
        case Message::Hit:
            if (senderType == tank::Missile && m_pBoss != nullptr)
                m_pBoss->OnMessage(message, senderType, sender, param);
            return;
        case Message::AttackMove1:
        case 17:
            // A hit needs an exposed pilot who is not already hurt, so one attack reported over
            // several frames counts once after order 1 has set the flag. The flag is not set here.
            if (m_bExposed == 0 || m_bHurt != 0 || m_pBoss == nullptr) return;
            m_pBoss->OnMessage(message, Type, this, 0);
            // The attacker is answered only when the hit was passed on, and after the boss has
            // heard of it.
            if (sender != nullptr) sender->OnMessage(Message::BossOrder2005, Type, this, 0);
            return;
        default:
            return;
    }
}

// Leaves the registry before the model goes, and may be called twice. The lid pointer is just
// dropped, as the tank owns the lid.
void TankPilot::Release()
{
    if (m_bRegistered)
    {
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, Type);
        m_bRegistered = false;
    }
    m_model.Release();
    m_pMount = nullptr;
    m_pLid = nullptr;
}

} // namespace bosses
