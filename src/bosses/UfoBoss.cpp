/*
 * Runs a boss fight between the player and a craft that carries a rider model and bounces off a
 * wall. The craft is a state machine: SetState starts the clip with the state's number, OnClipEnd
 * picks the next state, and mode_ tells Ufo::Update how to move meanwhile. Each state change
 * except the hurt one is reported to UfoBoss, which keeps the life and protection rules and makes
 * the rider play along. Once placed, the craft leads: UfoBoss copies its world matrix after each
 * update, and the craft reads that copy back for aiming and dashing. Init must come before Start,
 * and Start before Update.
 */
#include "src/bosses/UfoBoss.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/world/rpclump.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/visualservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace bosses
{
namespace
{
constexpr const char* kFolder = "models\\object\\me12\\";
constexpr RwInt32 kCarriable = 223;
constexpr RwInt32 kThrownObject = 618;
constexpr RwInt32 kPunch = 635;
constexpr RwInt32 kShot = 636;
const RwV3d kUp{0.0f, 1.0f, 0.0f};

// These counters belong to the file, not to one craft, so they outlive a Ufo until ResetCounters
// clears them.
RwInt32 punchCount = 0;
RwInt32 dizzyCount = 0;
RwInt32 turnCount = 0;

void UfoClipEnd(RwInt32 clip, void* data)
{
    static_cast<Ufo*>(data)->OnClipEnd(clip);
}

// States in the list blend in from the previous clip over 0.1; the others cut in at once.
bool BlendedState(RwInt32 s, std::initializer_list<RwInt32> blended)
{
    return std::find(blended.begin(), blended.end(), s) != blended.end();
}
} // namespace

// --- UfoPilot ----------------------------------------------------------------

void UfoPilot::Load()
{
    model_.Load("models\\object\\me12\\Boss.dff", "models\\object\\me12\\Boss.anm",
                "models\\object\\me12\\Boss.anc", "");
    model_.Play(0, nullptr, 0.1f, nullptr);
}

void UfoPilot::Attach(RwFrame* bossTop, const RwMatrix* bossMatrix)
{
    bossTop_ = bossTop;
    bossMatrix_ = bossMatrix;
    model_.Place(FrameWorld(bossTop));
}

void UfoPilot::Update(RwReal dt)
{
    model_.Place(FrameWorld(bossTop_));
    model_.Advance(dt);
}

// The rider gets no clip-end handler, so it never changes state by itself. An out-of-range state
// is dropped and the current clip goes on.
void UfoPilot::SetState(RwInt32 state)
{
    if (state < 0 || state > 25) return;
    state_ = state;
    const bool blend = BlendedState(state, {0, 1, 2, 3, 6, 13, 15, 18, 19, 20, 21, 22});
    model_.Play(state, nullptr, blend ? 0.1f : 0.0f, nullptr);
}

// --- UfoWall -----------------------------------------------------------------

void UfoWall::Load()
{
    model_.Load("models\\object\\me12\\wall.dff", nullptr, nullptr, "");
}

void UfoWall::Start()
{
    // The registry builds the wall's mesh from its model: without one there
    // is no wall to bounce off.
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr || model_.GetClump() == nullptr) return;
    registry->Register(this, Type);
    registered_ = true;
}

// Never returns null: without a model it gives the address of origin_.
RwV3d* UfoWall::GetPosition()
{
    RwMatrix* world = FrameWorld(model_.GetFrame());
    return world != nullptr ? &world->pos : &origin_;
}

void UfoWall::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                        GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    // For Hit, param carries the address of an RwV3d, which places the sound. The wall has no life
    // to lose.
    if (message == Message::Hit && param != 0) PlayOnce(522, reinterpret_cast<const RwV3d*>(param));
}

// Unregisters before the model goes, because the registry works with the wall's mesh. The flag
// makes a second call skip that step.
void UfoWall::Release()
{
    if (registered_)
    {
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, Type);
        registered_ = false;
    }
    model_.Release();
}

// --- Ufo ---------------------------------------------------------------------

void Ufo::ResetCounters()
{
    punchCount = 0;
    dizzyCount = 0;
    turnCount = 0;
}

void Ufo::Load()
{
    model_.Load("models\\object\\me12\\ufo.dff", "models\\object\\me12\\ufo.anm",
                "models\\object\\me12\\ufo.anc", "");
    // Clip 0 starts here without a handler, so its end chooses no attack and the craft waits in
    // state 0 until a message moves it on. SetState(0) would not help, as it ignores the current
    // state.
    model_.Play(0, nullptr, 0.1f, nullptr);
    mode_ = 0;
    state_ = 0;
    hurt_ = 0;
    center_ = model_.FindFrame("Center");
    glove_ = model_.FindFrame("glove");
    for (int i = 0; i < 3; ++i)
    {
        char name[32]; // room for any int, so the name is never cut
        std::snprintf(name, sizeof name, "Wheels%d", i + 1);
        wheels_[i] = model_.FindFrame(name);
        wheelEffects_[i].Play(171, FrameWorld(wheels_[i]), true);
    }
}

void Ufo::Start(const RwMatrix* bossMatrix, UfoBoss* boss)
{
    model_.Place(bossMatrix);
    bossMatrix_ = bossMatrix;
    boss_ = boss;
    dashLeft_ = FLT_MAX;
    distanceLeft_ = FLT_MAX;
    hit_.Drop();
    finalHit_.Drop();
    dizzy_.Drop();
    charge_.Forget();
    const RwMatrix* world = model_.World();
    if (ShadowManager* shadows = GetShadowManager(); shadows != nullptr && world != nullptr)
    {
        // The caster is known by the address of the model's live position, so the shadow follows
        // without updates. Release must remove it while that matrix still exists.
        caster_ = &world->pos;
        shadows->AddCaster(caster_, 20.0f, 0, 0, nullptr);
    }
}

const RwV3d* Ufo::center() const
{
    const RwMatrix* c = FrameWorld(center_);
    return c != nullptr ? &c->pos : nullptr;
}

// Held effects are not started again, so repeated hits don't stack them. The second effect joins
// once life has dropped to the final-phase value.
void Ufo::hitEffects()
{
    const RwMatrix* world = model_.World();
    if (!hit_.Held()) hit_.Play(11901, world, true);
    if (boss_ != nullptr && boss_->GetLife() <= boss_->GetFinalPhaseLife() && !finalHit_.Held())
        finalHit_.Play(11902, world, true);
}

void Ufo::dizzyEffect()
{
    if (!dizzy_.Held()) dizzy_.Play(200, FrameWorld(center_), true);
}

// Asking for the current state does nothing, so a repeating clip is not restarted. States that
// don't set mode_ keep the previous one: 9 and 10 run in mode 5 set by 8, and 20 runs in mode 11
// set by 19.
void Ufo::SetState(RwInt32 s)
{
    if (s == state_ || s < 0 || s > 25) return;
    state_ = s;
    const RwV3d* at = model_.World() != nullptr ? &model_.World()->pos : nullptr;
    if (s == 6) PlayOnce(606, at);
    const bool blend = BlendedState(s, {0, 1, 2, 3, 6, 13, 15, 17, 18, 19, 22, 25});
    model_.Play(s, UfoClipEnd, blend ? 0.1f : 0.0f, this);
    // The boss is told before the switch runs, so in state 16 the life is already lowered when
    // hitEffects reads it. State 2 is left out because UfoBoss::OnMessage has set its own state
    // and the rider's for a hit.
    if (s != 2 && boss_ != nullptr)
        boss_->OnMessage(Message::BossOrder2004, UfoBoss::Type, nullptr, s);
    switch (s)
    {
        case 0:
            mode_ = 0;
            break;
        case 1:
            mode_ = 1;
            break;
        // mode_ is kept, so a craft hit while turning toward the player goes on turning. hurt_ is
        // cleared when clip 2 ends.
        case 2:
            hurt_ = 1;
            dizzyEffect();
            hitEffects();
            break;
        case 3:
            mode_ = 3;
            break;
        case 6:
            mode_ = 4;
            break;
        case 8:
            mode_ = 5;
            PlayOnceEffect(199, model_.World());
            break;
        case 10:
            PlayOnce(607, at);
            PlayOnceEffect(199, model_.World());
            break;
        case 11:
            mode_ = 6;
            PlayOnce(609, at);
            break;
        // Measures the free way ahead, at most 400 units along the heading. A hit at fraction 0.5
        // gives dashLeft_ = 200; with nothing in the way it stays 400.
        case 12:
        {
            mode_ = 7;
            dashLeft_ = 400.0f;
            const RwV3d* c = center();
            CollisionRegistry* registry = GetCollisionRegistry();
            if (c != nullptr && registry != nullptr && bossMatrix_ != nullptr)
            {
                const RwV3d end = vec3::add(*c, vec3::scale(bossMatrix_->at, 400.0f));
                if (registry->LineTest(boss_, c, &end, 0x3ffd, nullptr) != 0)
                    dashLeft_ = registry->fraction * 400.0f;
            }
            break;
        }
        case 13:
            mode_ = 8;
            break;
        case 15:
            mode_ = 9;
            model_.Play(15, UfoClipEnd, 0.0f, this);
            if (boss_ != nullptr)
                boss_->OnMessage(Message::BossOrder2004, UfoBoss::Type, nullptr, 15);
            // The crash effects and sound start with state 15 and come again with 16, but the boss
            // takes the life only for 16.
            [[fallthrough]];
        case 16:
            hitEffects();
            dizzyEffect();
            PlayOnce(641, center());
            break;
        case 17:
            dizzy_.Stop();
            hitEffects();
            break;
        case 18:
            mode_ = 10;
            break;
        case 19:
            mode_ = 11;
            break;
        case 20:
            charge_.Loop(608, at);
            bounces_ = 0;
            break;
        case 21:
            charge_.Stop();
            break;
        case 22:
            mode_ = 12;
            break;
        case 23:
            PlayOnce(604, at);
            // The axes are saved because bossMatrix_ follows the craft as it turns. The skid in
            // mode 12 needs the heading it had at the start.
            if (bossMatrix_ != nullptr)
            {
                savedAt_ = bossMatrix_->at;
                savedRight_ = bossMatrix_->right;
            }
            break;
        default:
            break;
    }
}

// Links the states into attacks: 3, 4, 5 is the punch series; 6, 8, 9, 10, 11, 12 is the shots,
// the flight and the dash; 19, 20, 21 is the bouncing charge. States 10, 12 and 20 have no exit
// here, since Update ends them by position, distance or bounces.
void Ufo::OnClipEnd(RwInt32 clip)
{
    switch (clip)
    {
        case 0:
            SetState((RandomNext() & 1u) != 0 ? 3 : 6);
            return;
        case 1:
            if (boss_ != nullptr)
                boss_->OnMessage(Message::BossOrder2003, UfoBoss::Type, nullptr, 1);
            return;
        case 2:
            hurt_ = 0;
            dizzy_.Stop();
            SetState((RandomNext() & 1u) != 0 ? 19 : 6);
            return;
        case 3:
            SetState(4);
            return;
        case 4:
        {
            const RwMatrix* glove = FrameWorld(glove_);
            const RwV3d* player = PlayerPosition();
            if (glove != nullptr && player != nullptr)
            {
                if (AmmoManager* ammo = GetAmmoManager())
                    ammo->SpawnAmmo(kPunch, &glove->pos, player, boss_);
                PlayOnce(601, &glove->pos);
            }
            // Relies on clip 4 repeating: the first two ends leave the state alone and the third
            // moves on. The count survives an interruption, so after two punches and a hit the
            // next series has one punch left.
            if (++punchCount >= 3)
            {
                punchCount = 0;
                SetState(5);
            }
            return;
        }
        case 5:
        case 14:
        case 21:
        case 25:
            SetState(0);
            return;
        case 6:
        {
            if (bossMatrix_ != nullptr)
            {
                // Works on a copy raised by 15, so the boss matrix is untouched. Pre-concatenation
                // turns the copy about its own position, which gives shots at -45, 0 and 45
                // degrees from one point. Each target lies 20 units ahead and only sets the
                // direction.
                RwMatrix m = *bossMatrix_;
                m.pos.y += 15.0f;
                RwMatrixRotate(&m, &kUp, -45.0f, rwCOMBINEPRECONCAT);
                for (int shot = 0; shot < 3; ++shot)
                {
                    const RwV3d to = vec3::add(m.pos, vec3::scale(m.at, 20.0f));
                    if (AmmoManager* ammo = GetAmmoManager())
                        ammo->SpawnAmmo(kShot, &m.pos, &to, boss_);
                    RwMatrixRotate(&m, &kUp, 45.0f, rwCOMBINEPRECONCAT);
                }
            }
            SetState(8);
            PlayOnce(603, model_.World() != nullptr ? &model_.World()->pos : nullptr);
            return;
        }
        case 7:
            SetState(8);
            return;
        case 8:
            SetState(9);
            return;
        case 9:
            SetState(10);
            return;
        case 11:
            SetState(12);
            return;
        case 13:
            SetState(14);
            return;
        case 15:
            SetState(16);
            return;
        case 16:
            if (++dizzyCount >= 5)
            {
                dizzyCount = 0;
                SetState(17);
            }
            return;
        case 17:
        {
            // Of the four values, 0 gives state 3, 1 gives 6, and 2 and 3 give 19, so the charge
            // comes half the time.
            const RwUInt32 r = RandomNext() & 3u;
            SetState(r == 0 ? 3 : r == 1 ? 6 : 19);
            return;
        }
        case 19:
            SetState(20);
            return;
        case 22:
            SetState(23);
            return;
        case 23:
            SetState(24);
            return;
        case 24:
            SetState(25);
            return;
        default:
            return; // 10, 12, 18 and 20 repeat
    }
}

// Rebuilds all three axes from dir, which needn't be of unit length: (0, 0, 2) gives at (0, 0, 1),
// right (1, 0, 0), up (0, 1, 0). A zero or vertical dir leaves the frame as it was. The axes are
// written directly, so both marks are needed for the change to reach the world matrix.
void Ufo::face(const RwV3d& dir)
{
    RwFrame* frame = model_.GetFrame();
    RwV3d at{};
    if (frame == nullptr || !vec3::normalise(at, dir)) return;
    RwMatrix* local = RwFrameGetMatrix(frame);
    RwV3d right{};
    RwV3d up{};
    if (!vec3::normalise(right, vec3::cross(kUp, at))) return;
    if (!vec3::normalise(up, vec3::cross(at, right))) return;
    local->at = at;
    local->right = right;
    local->up = up;
    RwMatrixMarkChanged(local);
    RwFrameMarkDirty(frame);
}

// Turns about the vertical by gain times the sine of the angle to dir, in degrees, and returns
// true once it faces dir. With gain 10, a target 90 degrees to the side gives a step of 10 and one
// at 30 degrees gives 5. dir should be a horizontal unit vector; a zero one gives a zero step and
// leaves the heading alone.
bool Ufo::TurnToward(const RwV3d& dir, RwReal gain)
{
    RwFrame* frame = model_.GetFrame();
    const RwMatrix* world = model_.World();
    if (frame == nullptr || world == nullptr) return false;
    const RwV3d at = world->at;
    RwReal dot = vec3::dot(at, dir);
    const RwReal cross = at.z * dir.x - at.x * dir.z;
    const RwReal step = gain * cross;
    if (dot > 0.0f)
    {
        // Rounding can push the dot product just above 1, where acos would return NaN.
        dot = std::min(dot, 1.0f);
        const RwReal angle = std::acos(dot) * (180.0f / 3.14159265f);
        // Snaps when the sine is under 0.1, about 5.7 degrees, or when the step would overshoot.
        // Without this the sine-scaled step would shrink and never quite arrive.
        if (std::fabs(cross) < 0.1f || angle <= std::fabs(step))
        {
            face(dir);
            // Many small rotations add up rounding errors, so the frame is made orthonormal again
            // after more than 200 of them.
            if (turnCount > 200)
            {
                RwFrameOrthonormalize(frame);
                turnCount = 0;
            }
            return true;
        }
    }
    RwFrameRotate(frame, &kUp, step, rwCOMBINEPRECONCAT);
    ++turnCount;
    return false;
}

void Ufo::move(const RwV3d& v)
{
    if (RwFrame* frame = model_.GetFrame()) RwFrameTranslate(frame, &v, rwCOMBINEPOSTCONCAT);
}

// With no life left the craft freezes completely: no movement, animation or effect updates. With
// no player, toPlayer stays zero and the turning modes keep their heading.
void Ufo::Update(RwReal dt)
{
    if (boss_ == nullptr || boss_->GetLife() <= 0) return;
    const RwMatrix* world = model_.World();
    const RwV3d* player = PlayerPosition();
    if (world == nullptr) return;
    RwV3d toPlayer{0, 0, 0};
    RwReal d = 0.0f;
    if (player != nullptr)
    {
        toPlayer = vec3::sub(*player, world->pos);
        toPlayer.y = 0.0f;
        d = vec3::length(toPlayer);
        vec3::normalise(toPlayer, toPlayer);
    }
    CollisionRegistry* registry = GetCollisionRegistry();
    switch (mode_)
    {
        case 0:
        case 3:
            TurnToward(toPlayer, 500.0f * dt);
            break;
        // State 8 climbs until its clip ends, 9 hovers, and 10 sinks until the frame drops below
        // height 0. The clamp to 0 keeps the craft from ending under the floor.
        case 5:
            if (state_ == 8)
                move({0.0f, 100.0f * dt, 0.0f});
            else if (state_ == 10)
            {
                move({0.0f, -100.0f * dt, 0.0f});
                RwMatrix* local = RwFrameGetMatrix(model_.GetFrame());
                if (local->pos.y < 0.0f)
                {
                    local->pos.y = 0.0f;
                    RwMatrixMarkChanged(local);
                    RwFrameMarkDirty(model_.GetFrame());
                    SetState(11);
                }
            }
            break;
        // Keeps aiming and refreshing the distance until clip 11 ends. The dash then runs toward
        // where the player last stood, without homing.
        case 6:
            dashLeft_ = 400.0f;
            distanceLeft_ = d;
            TurnToward(toPlayer, 500.0f * dt);
            break;
        // Both distances shrink by the step. Once past the player's old place, more than 80 units
        // of free way leads to the skid (22) and less than 20 to the crash (15); in between the
        // dash goes on. With the player at 150, a wall at 300 leaves 150 and gives 22, while a
        // wall at 200 leaves 50, so the craft runs on to about 180 and crashes. Contacts count
        // only before that place is passed.
        case 7:
        {
            RwV3d v =
                vec3::scale(bossMatrix_ != nullptr ? bossMatrix_->at : world->at, 200.0f * dt);
            dashLeft_ -= 200.0f * dt;
            distanceLeft_ -= 200.0f * dt;
            if (distanceLeft_ < 0.0f)
            {
                if (dashLeft_ > 80.0f)
                    SetState(22);
                else if (dashLeft_ < 20.0f)
                    SetState(15);
            }
            else if (const RwV3d* c = center();
                     c != nullptr && registry != nullptr &&
                     registry->QuerySphere(boss_, c, nullptr, 20.0f, 2, 0, nullptr) > 0)
            {
                GameObject* first = registry->GetHit(0);
                RwMatrix* w = FrameWorld(model_.GetFrame());
                // The record points at the local v, so it is valid only during the call.
                PushRecord push{&w->at, w, &v, 1};
                first->OnMessage(Message::ContactPush, UfoBoss::Type, boss_,
                                 reinterpret_cast<GameMessageParam>(&push));
                SetState(13);
            }
            move(v);
            break;
        }
        case 11:
            if (state_ == 19)
                TurnToward(toPlayer, 500.0f * dt);
            else if (state_ == 20)
            {
                RwMatrix* w = FrameWorld(model_.GetFrame());
                RwV3d v = vec3::scale(w->at, 200.0f * dt);
                // v stays the wanted step while MoveAndSlide cuts allowed down to what the
                // obstacles permit. The bounce below needs both.
                RwV3d allowed = v;
                const RwV3d* c = center();
                GameObject* touched = nullptr;
                if (registry != nullptr && c != nullptr)
                {
                    const RwV3d from = *c;
                    if (registry->MoveAndSlide(boss_, &from, &allowed, 20.0f, 0x7fff, 0, 0,
                                               nullptr) != 0)
                    {
                        ++bounces_;
                        touched = registry->GetHit(0);
                        if (touched != nullptr && touched->GetObjectType() == UfoWall::Type)
                        {
                            // Less than half of the 200 * dt step left means a nearly head-on hit,
                            // so the craft turns straight back.
                            if (vec3::length(allowed) < 100.0f * dt)
                                face(vec3::scale(w->at, -1.0f));
                            else
                            {
                                // Sliding removes the part of v that goes into the wall, so
                                // allowed - v points along the wall's normal. For v (2, 0, 2) and
                                // allowed (0, 0, 2), n is (-1, 0, 0) and the mirrored heading r is
                                // (-2, 0, 2).
                                RwV3d n = vec3::sub(allowed, v);
                                n.y = 0.0f;
                                if (vec3::normalise(n, n))
                                {
                                    RwV3d r = vec3::sub(v, vec3::scale(n, 2.0f * vec3::dot(v, n)));
                                    r.y = 0.0f;
                                    face(r);
                                }
                            }
                        }
                    }
                    else if (registry->QuerySphere(boss_, &from, nullptr, 40.0f, 0x3fff, 0,
                                                   nullptr) > 0)
                        touched = registry->GetHit(0);
                }
                if (touched != nullptr)
                {
                    // Fetched again because face may have changed the heading since w was read; v
                    // still holds the step before the bounce.
                    w = FrameWorld(model_.GetFrame());
                    PushRecord push{&w->at, w, &v, 1};
                    touched->OnMessage(Message::ContactPush, UfoBoss::Type, boss_,
                                       reinterpret_cast<GameMessageParam>(&push));
                }
                move(allowed);
                // Every blocked move counts, whether by the wall or something else, so the sixth
                // ends the charge.
                if (bounces_ > 5) SetState(21);
            }
            break;
        // Leaves state 22 at the next update without waiting for its clip. State 23 slides along
        // the old heading while the nose swings a quarter turn toward the old right axis.
        case 12:
            if (state_ == 22)
                SetState(23);
            else if (state_ == 23)
            {
                move(vec3::scale(savedAt_, 200.0f * dt));
                TurnToward(savedRight_, 720.0f * dt);
            }
            break;
        default:
            break;
    }
    model_.Advance(dt);
    const RwMatrix* c = FrameWorld(center_);
    hit_.Follow(c);
    finalHit_.Follow(c);
    if (c != nullptr && dizzy_.Owned())
    {
        // The effect gets an upright matrix of its own at five times the size, so it doesn't take
        // on the craft's rotation.
        RwMatrix big = IdentityMatrix();
        const RwV3d five{5.0f, 5.0f, 5.0f};
        RwMatrixScale(&big, &five, rwCOMBINEPRECONCAT);
        big.pos = c->pos;
        dizzy_.Follow(&big);
    }
    for (int i = 0; i < 3; ++i)
        wheelEffects_[i].Follow(FrameWorld(wheels_[i]));
    if (const RwMatrix* now = model_.World()) charge_.Move(&now->pos);
}

// The caster's address lies inside the model, so it is removed first and the model is released
// last.
void Ufo::Release()
{
    if (caster_ != nullptr)
    {
        if (ShadowManager* shadows = GetShadowManager()) shadows->RemoveCaster(caster_);
        caster_ = nullptr;
    }
    hit_.Stop();
    finalHit_.Stop();
    dizzy_.Stop();
    for (BossEffect& e : wheelEffects_)
        e.Stop();
    charge_.Stop();
    model_.Release();
}

// --- UfoBoss -----------------------------------------------------------------

UfoBoss::~UfoBoss()
{
    Release();
    delete m_pUfo;
    delete m_pPilot;
    delete m_pWall;
}

// The craft must be loaded before its "BossTop" frame can be looked up. The image search path is a
// global setting and stays changed afterwards.
RwInt32 UfoBoss::Init()
{
    m_pWall = new UfoWall;
    m_pWall->Load();
    RwImageSetSearchPath(kFolder);
    m_pPilot = new UfoPilot;
    m_pPilot->Load();
    m_pUfo = new Ufo;
    m_pUfo->Load();
    m_pBossTop = m_pUfo->FindFrame("BossTop");
    return 1;
}

RwInt32 UfoBoss::Start()
{
    BossObject::Start();
    // Must be set before the craft's Start, which places the model from this matrix.
    matrix.pos = {0.0f, 3.0f, 0.0f};
    RwMatrixMarkChanged(&matrix);
    AmmoManager* ammo = GetAmmoManager();
    InteractiveObjectManager* objects = GetInteractiveObjectManager();
    if (RwClump* model = ammo != nullptr ? ammo->CloneModel(kThrownObject) : nullptr)
    {
        // One cloned model serves as the pattern for three objects. It is moved, its world matrix
        // brought up to date and passed on for each place, then destroyed.
        const RwV3d places[3] = {{100, 10, 100}, {-100, 10, 100}, {100, 10, -100}};
        for (const RwV3d& at : places)
        {
            RwFrameTranslate(RwClumpGetFrame(model), &at, rwCOMBINEREPLACE);
            RwFrameGetWorldMatrix(RwClumpGetFrame(model));
            if (objects != nullptr) objects->CreateObjectFromModel(kCarriable, model);
        }
        RwClumpDestroy(model);
    }
    // Matches the heavy area attack, which takes 3 from Character1 and 4 otherwise: 6 - 3 - 3 and
    // 8 - 4 - 4 both reach 0 in two.
    m_nLife = PlayerType() == ObjectType::Character1 ? 6 : 8;
    m_nState = 0;
    m_nPilotState = 0;
    m_fHitTimer = 0.0f;
    m_pUfo->Start(&matrix, this);
    m_pCenter = FrameWorld(m_pUfo->FindFrame("Center"));
    m_pPilot->Attach(m_pBossTop, &matrix);
    m_pWall->Start();
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Register(this, Type);
    return 1;
}

RwV3d* UfoBoss::GetPosition()
{
    return m_pCenter != nullptr ? &m_pCenter->pos : &matrix.pos;
}

RwV3d* UfoBoss::GetLockOnPosition()
{
    RwMatrix* top = FrameWorld(m_pBossTop);
    return top != nullptr ? &top->pos : &matrix.pos;
}

void UfoBoss::GetThrowTarget(RwV3d* out)
{
    if (out != nullptr) *out = *GetLockOnPosition();
}

// The rider is placed before the craft moves, so it sits where the craft was after the last
// update. The matrix is copied last so that it holds this update's movement. Clamping the timer at
// 0 lets OnMessage compare it with exactly 0.
RwInt32 UfoBoss::Update(RwReal dt)
{
    if (m_bReleased || TakeSkippedUpdate()) return 1;
    m_fHitTimer = std::max(0.0f, m_fHitTimer - dt);
    m_pPilot->Update(dt);
    m_pUfo->Update(dt);
    if (const RwMatrix* world = m_pUfo->World()) matrix = *world;
    return 1;
}

RwInt32 UfoBoss::Render()
{
    if (m_bReleased || IsHidden()) return 1;
    m_pPilot->Render();
    m_pUfo->Render();
    return 1;
}

void UfoBoss::Activate()
{
    if (active != 0) return;
    active = 1;
    SendToUfo(Message::ContactPush);
}

// ContactPush serves here as the starting order and sends the craft into its first punches. A Hit
// during the hurt clip plays no sound and doesn't restart the clip.
void UfoBoss::SendToUfo(RwInt32 message)
{
    if (message == Message::Hit)
    {
        if (m_pUfo->GetHurtFlag() != 0) return;
        PlayOnce(600, GetPosition());
        PlayOnce(623, GetPosition());
        m_pUfo->SetState(2);
    }
    else if (message == Message::ContactPush)
        m_pUfo->SetState(3);
}

void UfoBoss::pilotPlays(RwInt32 state)
{
    m_nPilotState = state;
    m_pPilot->SetState(state);
}

void UfoBoss::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                        GameMessageParam param)
{
    (void)sender;
    if (m_bReleased) return;
    switch (message)
    {
        case Message::Hit:
            // Hits are refused during the charge (19 and 20), in flight, while the timer runs and
            // when the player is dead. m_nState is 5 from craft state 8 until 11 sets it to 6,
            // which covers the whole flight.
            if (m_nPilotState == 19 || m_nPilotState == 20 || m_nState == 5 ||
                m_fHitTimer != 0.0f || PlayerHealth() <= 0)
                return;
            m_nLife -= 1;
            m_fHitTimer = 1.0f;
            m_nState = 2;
            m_nPilotState = 2;
            SendToUfo(Message::Hit);
            m_pPilot->SetState(2);
            return;
        case Message::HeavyAreaAttack:
        {
            // Only the timer and the height protect here, so this also works in flight or during a
            // charge. It has no effect when the player is more than 150 units below the boss. Life
            // may drop below 0, and no hurt clip is played.
            const RwV3d* player = PlayerPosition();
            if (m_fHitTimer != 0.0f || player == nullptr || player->y - GetPosition()->y < -150.0f)
                return;
            m_nLife -= senderType == ObjectType::Character1 ? 3 : 4;
            m_fHitTimer = 1.0f;
            return;
        }
        case Message::StunAreaAttack:
            if (PlayerDistance(*GetPosition()) < 200.0f) skipUpdate = 1;
            return;
        case Message::BossOrder2004:
            switch (param)
            {
                case 0:
                case 1:
                case 3:
                    m_nState = static_cast<RwInt32>(param);
                    pilotPlays(static_cast<RwInt32>(param));
                    return;
                // The rider gets no order for state 8 and keeps its current clip. States 9 and 10
                // reach it through the default case and leave m_nState at 5.
                case 8:
                    m_nState = 5;
                    return;
                case 11:
                    m_nState = 6;
                    pilotPlays(11);
                    return;
                case 16:
                    // A crash into the wall costs a life whatever the protection.
                    if (PlayerHealth() > 0)
                    {
                        // The timer starts here too, so a direct hit can't take another life right
                        // after the crash.
                        m_nLife -= 1;
                        m_fHitTimer = 1.0f;
                        pilotPlays(16);
                    }
                    return;
                default:
                    pilotPlays(static_cast<RwInt32>(param));
                    return;
            }
        default:
            return;
    }
}

// Runs once, even when called before the destructor calls it again. The pieces may be null if Init
// never ran. The two frame pointers lead into the craft's model, so they are cleared and the
// positions fall back to the boss matrix.
RwInt32 UfoBoss::Release()
{
    if (m_bReleased) return 1;
    m_bReleased = true;
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, Type);
    if (m_pUfo != nullptr) m_pUfo->Release();
    if (m_pPilot != nullptr) m_pPilot->Release();
    if (m_pWall != nullptr) m_pWall->Release();
    m_pCenter = nullptr;
    m_pBossTop = nullptr;
    return 1;
}

} // namespace bosses
