/*
 * Runs the parts that ride on the stage-3 boss: they follow its frames, play their clips, throw
 * bombs and fire lasers. The boss's state arrives through SetState, and each Update then moves a
 * part along. The body and the towers also read the boss back for its life, its state and whether
 * the lasers are firing, which is how bomb throwing and laser volleys take turns. Hits on the body
 * go on to the boss, and a beam reports what it touches. Either can end with the boss released, so
 * code after such a call checks IsReleased or returns at once.
 */
#include "src/bosses/Stage3Parts.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/bosses/Stage3Boss.h"
#include "src/bosses/greenseat.h"
#include "src/common/effectservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/visualservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "src/services/vec3.h"

#include <cmath>

namespace bosses
{
namespace
{
constexpr const char* kFolder = "models\\object\\me03\\";
constexpr RwInt32 kHandBomb = 617;
constexpr RwInt32 kThrowSound = 601;
constexpr RwInt32 kBodyHurtSound = 623;
constexpr RwInt32 kCoolDownSound = 613;
constexpr RwInt32 kChargeSound = 614;
constexpr RwInt32 kFireSound1 = 615;
constexpr RwInt32 kFireSound2 = 610;
constexpr RwInt32 kFiringSound = 611;
constexpr RwInt32 kSpark = 17501;
constexpr RwInt32 kBeam = 17701;
constexpr RwInt32 kFinalBeam = 17702;
// The data set's red hit flash.
constexpr RwUInt16 kHitFlash = 4;
constexpr RwInt32 kFinalCharge = 17601;
const RwV3d kXAxis{1.0f, 0.0f, 0.0f};
const RwV3d kZAxis{0.0f, 0.0f, 1.0f};

// One scatter of a thrown bomb: 10 to 20 units, either way.
RwReal Scatter()
{
    // The first draw sets the distance and the lowest bit of a second draw sets the side. A u of
    // 0.25 gives 12.5, returned as 12.5 or -12.5.
    const RwReal u = static_cast<RwReal>(RandomNext()) * (1.0f / 2147483648.0f);
    const RwReal d = (1.0f + u) * 10.0f;
    return (RandomNext() & 1u) != 0 ? -d : d;
}

// Life equal to the limit already counts as the final phase. With a boss present this is the exact
// opposite of BoxBody::abovePhaseLife; without one both are false.
bool InFinalPhase(Stage3Boss* boss)
{
    return boss != nullptr && boss->GetLife() <= boss->GetFinalPhaseLife();
}

// The model takes a plain function, so the body travels as the data pointer that play() hands
// over, and the call is passed on to the member.
void BodyClipEnd(RwInt32 clip, void* data)
{
    static_cast<BoxBody*>(data)->OnClipEnd(clip);
}
} // namespace

// --- Bedding -----------------------------------------------------------------

void Bedding::Load()
{
    model_.Load("models\\object\\me03\\bedding.dff", "models\\object\\me03\\bedding.anm",
                "models\\object\\me03\\bedding.anc", kFolder);
    model_.Play(0, nullptr, 0.1f, nullptr);
}

// The matrix is kept by pointer and read again on each Update, so it has to outlive the bedding's
// updates. The shadow caster is likewise a pointer, into the model's own world matrix.
void Bedding::Start(const RwMatrix* bossMatrix)
{
    bossMatrix_ = bossMatrix;
    model_.Place(bossMatrix);
    const RwMatrix* world = model_.World();
    if (ShadowManager* shadows = GetShadowManager(); shadows != nullptr && world != nullptr)
    {
        caster_ = &world->pos;
        shadows->AddCaster(caster_, 30.0f, 0, 0, nullptr);
    }
}

void Bedding::SetState(RwInt32 state)
{
    SetPartState(model_, state_, state);
}

void Bedding::Update(RwReal dt)
{
    // In state 5 the bedding stands still: it neither follows the boss matrix nor advances its
    // clip.
    if (state_ == 5) return;
    model_.Place(bossMatrix_);
    model_.Advance(dt);
}

void Bedding::Release()
{
    // The caster points into the model's matrix, so it is removed before the model goes. Clearing
    // the pointer makes a second Release harmless to the shadow manager.
    if (caster_ != nullptr)
    {
        if (ShadowManager* shadows = GetShadowManager()) shadows->RemoveCaster(caster_);
        caster_ = nullptr;
    }
    model_.Release();
}

// --- BoxBody -----------------------------------------------------------------

void BoxBody::Load()
{
    model_.Load("models\\object\\me03\\BossBox.dff", "models\\object\\me03\\BossBox.anm",
                "models\\object\\me03\\BossBox.anc", kFolder);
    model_.Play(0, nullptr, 0.1f, nullptr);
    state_ = 0;
    // The clone belongs to the body: Update keeps it in the hand, Render draws it while it is
    // held, and Release destroys it. Thrown bombs are separate ammo objects.
    if (AmmoManager* ammo = GetAmmoManager()) bomb_ = ammo->CloneModel(kHandBomb);
}

void BoxBody::Attach(RwFrame* seatBoss, Stage3Boss* boss)
{
    seatBoss_ = seatBoss;
    boss_ = boss;
    model_.Place(FrameWorld(seatBoss));
    hurt_ = 0;
    stun_ = 0;
    throwsDone_ = 0;
    // The budget is counted in halves of a throw, so 2 means one throw in a round. After this it
    // only grows, until the next Attach.
    throwBudget_ = 2;
    handBomb_ = model_.FindFrame("handBomb");
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        registry->Register(this, Type);
        // Remembered so that Release unregisters only a body that was really registered.
        registered_ = true;
    }
}

// Hands out a pointer into the seat frame's matrix, so the position moves with the seat and must
// not be kept past the seat's release. Without a seat matrix the caller gets fallback_ instead of
// null.
RwV3d* BoxBody::GetPosition()
{
    RwMatrix* seat = FrameWorld(seatBoss_);
    return seat != nullptr ? &seat->pos : &fallback_;
}

bool BoxBody::lasersFiring() const
{
    return boss_ != nullptr && boss_->IsLaserFiring();
}

RwInt32 BoxBody::bossState() const
{
    return boss_ != nullptr ? boss_->GetState() : 0;
}

bool BoxBody::abovePhaseLife() const
{
    return boss_ != nullptr && boss_->GetLife() > boss_->GetFinalPhaseLife();
}

// State and clip are set together here. The direct model_.Play calls in OnClipEnd change the clip
// alone and leave state_ as it was.
void BoxBody::play(RwInt32 state, RwInt32 clip, RwReal blend)
{
    state_ = state;
    model_.Play(clip, BodyClipEnd, blend, this);
}

void BoxBody::Update(RwReal dt)
{
    const RwMatrix* seat = FrameWorld(seatBoss_);
    model_.Place(seat);
    if (RwMatrix* world = const_cast<RwMatrix*>(model_.World()))
    {
        // The push can reach objects whose reaction ends with the boss released. The check after
        // it keeps the rest of the update away from frames that are gone by then.
        PushRecord push{&world->at, world, &world->at, 1};
        PushAround(this, *GetPosition(), 30.0f, 2, this, Stage3Boss::Type, push);
        if (boss_ != nullptr && boss_->IsReleased()) return;
    }
    if (bomb_ != nullptr) PlaceFrame(RwClumpGetFrame(bomb_), FrameWorld(handBomb_));
    // In the final phase reaching, holding and throwing run at one and a half speed: a dt of 0.02
    // advances the clip by 0.03.
    const bool quick = InFinalPhase(boss_) && state_ >= 5 && state_ <= 7;
    model_.Advance(quick ? 1.5f * dt : dt);
}

void BoxBody::Render() const
{
    model_.Render();
    // The hand bomb is drawn only in state 6. From state 7 on the spawned ammo has taken its
    // place.
    if (state_ == 6 && bomb_ != nullptr) RwClumpRender(bomb_);
}

void FlashBoxBody(RwClump* clump)
{
    MaterialAnimManager* manager = GetMaterialAnimManager();
    if (manager == nullptr || clump == nullptr) return;
    // A blow that comes while a flash still plays starts it again.
    manager->Stop(clump);
    manager->Start(clump, kHitFlash, 1, BoxBodyFlashTime);
}

// The argument is a boss state, while state_ counts the body's own states, which share their
// numbers with the clips. Waiting and the two turning states change nothing here; the turns are
// picked up in OnClipEnd.
void BoxBody::SetState(RwInt32 state)
{
    switch (state)
    {
        case 1:
            // Bombs are for the pauses between volleys: with the lasers quiet a new round of
            // throws starts, otherwise the body plays clip 1 until they stop.
            if (!lasersFiring())
            {
                play(5, 5, 0.1f);
                throwsDone_ = 0;
            }
            else
                play(1, 1, 0.1f);
            return;
        case 2:
            if (state_ == 6)
            {
                // The raised bomb falls behind and below the seat.
                const RwMatrix* hand = FrameWorld(handBomb_);
                const RwMatrix* seat = FrameWorld(seatBoss_);
                if (hand != nullptr && seat != nullptr)
                {
                    // The target lies 50 units behind the seat and 50 below it. A seat at (0, 100,
                    // 0) facing (0, 0, 1) gives (0, 50, -50).
                    RwV3d to = vec3::sub(seat->pos, vec3::scale(seat->at, 50.0f));
                    to.y -= 50.0f;
                    if (AmmoManager* ammo = GetAmmoManager())
                        ammo->SpawnAmmo(kHandBomb, &hand->pos, &to, static_cast<std::intptr_t>(0));
                }
            }
            // A blow cancels a stun that was still waiting for its clip.
            stun_ = 0;
            PlayOnce(kBodyHurtSound, GetPosition());
            FlashBoxBody(model_.GetClump());
            hurt_ = 1;
            if (abovePhaseLife())
                play(2, 2, 0.1f);
            else
                play(9, 9, 0.1f);
            return;
        case 5:
            // A body in the middle of a throw is not interrupted. The flag waits, and the end of
            // clip 7 plays the stun once the round of throws is over.
            stun_ = 1;
            if (state_ == 1 || state_ == 3 || state_ == 4) play(8, 8, 0.1f);
            return;
        default:
            return;
    }
}

// Chains the clips. A throw runs 5, 6, 7 and either goes round again or leads to the stun, a turn
// or clip 1. Clip 1 leads back to 5 when the lasers are quiet and the boss is not turning.
void BoxBody::OnClipEnd(RwInt32 clip)
{
    switch (clip)
    {
        case 1:
            if (bossState() == Stage3Boss::TurningLeft)
                model_.Play(3, BodyClipEnd, 0.0f, this);
            else if (bossState() == Stage3Boss::TurningRight)
                model_.Play(4, BodyClipEnd, 0.0f, this);
            else if (!lasersFiring())
            {
                play(5, 5, 0.1f);
                throwsDone_ = 0;
            }
            return;
        case 2:
        case 9:
            // After a hurt clip the body goes straight to a new round of throws, without asking
            // whether the lasers are firing.
            hurt_ = 0;
            play(5, 5, 0.1f);
            throwsDone_ = 0;
            return;
        case 3:
        case 4:
            if (!lasersFiring())
            {
                play(5, 5, 0.1f);
                throwsDone_ = 0;
            }
            else
                play(1, 1, 0.1f);
            return;
        case 5:
            play(6, 6, 0.0f);
            return;
        case 6:
            // Thrown before clip 7 starts, so the bomb leaves from where the hand ended the raise.
            Throw();
            PlayOnce(kThrowSound, GetPosition());
            play(7, 7, 0.0f);
            return;
        case 7:
            ++throwsDone_;
            // Whole-number division: a budget of 2 or 3 allows one throw in a round, 4 or 5 allows
            // two. With 5, the first end counts 1 < 2 and reaches again; the second counts 2 < 2
            // and stops.
            if (throwsDone_ < throwBudget_ / 2)
            {
                play(5, 5, 0.0f);
                return;
            }
            // A waiting stun comes before a turn, and the turn clips are used here only above the
            // final-phase life.
            if (stun_ != 0)
                play(8, 8, 0.0f);
            else if (abovePhaseLife() && bossState() == Stage3Boss::TurningLeft)
                model_.Play(3, BodyClipEnd, 0.0f, this);
            else if (abovePhaseLife() && bossState() == Stage3Boss::TurningRight)
                model_.Play(4, BodyClipEnd, 0.0f, this);
            else
                model_.Play(1, BodyClipEnd, 0.0f, this);
            throwsDone_ = 0;
            return;
        case 8:
            stun_ = 0;
            play(1, 1, 0.1f);
            return;
        default:
            return;
    }
}

void BoxBody::Throw()
{
    // Without a player or a hand matrix no bomb is spawned, though the clips and the throw count
    // carry on as usual.
    const RwV3d* player = PlayerPosition();
    const RwMatrix* hand = FrameWorld(handBomb_);
    if (player == nullptr || hand == nullptr) return;
    // A bomb that fell beyond the ground the player keeps to could never be
    // picked up and thrown back: the scatter takes the other side there.
    const auto inside = [](RwReal at, RwReal d, RwReal reach)
    { return std::fabs(at + d) > reach && std::fabs(at - d) <= reach ? -d : d; };
    // The side is changed only if that brings the bomb within reach. With a reach of 100 and the
    // player at 95, a scatter of 12 would land at 107, so it becomes -12 and lands at 83. If both
    // sides are out, the scatter stays.
    const RwReal dx = inside(player->x, Scatter(), kStageThreeReachX);
    const RwReal dz = inside(player->z, Scatter(), kStageThreeReachZ);
    RwV3d target{player->x + dx, player->y, player->z + dz};
    // Both axes must be closer than 25 for the direct throw. A target 20 away in x but 30 away in
    // z keeps its scatter.
    const RwV3d body = *GetPosition();
    // Too near the body: the bomb goes straight at the player.
    if (std::fabs(target.x - body.x) < 25.0f && std::fabs(target.z - body.z) < 25.0f)
        target = *player;
    if (AmmoManager* ammo = GetAmmoManager())
        ammo->SpawnAmmo(kHandBomb, &hand->pos, &target, static_cast<std::intptr_t>(0));
}

void BoxBody::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                        GameMessageParam param)
{
    (void)sender;
    switch (message)
    {
        case Message::HeavyAreaAttack:
            // Three more halves: a budget of 2 becomes 5, which means two throws in a round
            // instead of one. Before the boss's finalPhase is set the message has no effect.
            if (boss_ != nullptr && boss_->finalPhase != 0) throwBudget_ += 3;
            return;
        case Message::Hit:
        case Message::ObjectContact:
            // While state 2 plays, further hits are dropped: they neither raise the budget nor
            // reach the boss.
            if (state_ == 2 || boss_ == nullptr) return;
            // Counted before the boss is told, since the body may not be touched afterwards. Two
            // hits make up one more throw per round.
            ++throwBudget_;
            // The boss may be beaten by this hit and release its parts: nothing
            // of the body is used after it.
            boss_->OnMessage(message, senderType, this, param);
            return;
        default:
            return;
    }
}

void BoxBody::Release()
{
    if (bomb_ != nullptr)
    {
        RwClumpDestroy(bomb_);
        bomb_ = nullptr;
    }
    if (registered_)
    {
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, Type);
        registered_ = false;
    }
    // A flash still playing must not outlive the model it colours.
    if (RwClump* clump = model_.GetClump())
        if (MaterialAnimManager* manager = GetMaterialAnimManager()) manager->Stop(clump);
    model_.Release();
    seatBoss_ = nullptr;
    handBomb_ = nullptr;
}

// --- LaserBeam ---------------------------------------------------------------

void LaserBeam::Init(RwFrame* muzzle, Stage3Boss* boss)
{
    muzzle_ = muzzle;
    boss_ = boss;
    aim();
    length_ = 150.0f;
    spark_.Drop();
    beamEffect_.Drop();
}

// Copies the muzzle matrix and turns it a quarter round its own X axis. The beam then runs along
// beam_.up, the direction Update tests and pushes along. With no muzzle matrix the last aim is
// kept.
void LaserBeam::aim()
{
    const RwMatrix* muzzle = FrameWorld(muzzle_);
    if (muzzle == nullptr) return;
    beam_ = *muzzle;
    RwMatrixRotate(&beam_, &kXAxis, 90.0f, rwCOMBINEPRECONCAT);
}

void LaserBeam::Start()
{
    // The effect is chosen once, when firing starts, so a phase change during a volley shows only
    // in the next one. The sender type in Update is chosen afresh at each hit.
    beamEffect_.Play(InFinalPhase(boss_) ? kFinalBeam : kBeam, FrameWorld(muzzle_), true);
}

bool LaserBeam::BossGone() const
{
    return boss_ != nullptr && boss_->IsReleased();
}

void LaserBeam::Stop()
{
    beamEffect_.Stop();
    spark_.Stop();
}

void LaserBeam::Update(RwReal dt, RwReal time)
{
    (void)dt;
    aim();
    const RwMatrix* muzzle = FrameWorld(muzzle_);
    if (muzzle == nullptr) return;
    // Time is the towers' timer, which falls from 17 to 7 during fire. The beam therefore grows by
    // 150 units a second: 0 at 17, 150 at 16, and close to 1500 at the end, unless something stops
    // it.
    length_ = (17.0f - time) * 150.0f;
    GameObject* target = nullptr;
    RwV3d hitPoint{0, 0, 0};
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwV3d start = beam_.pos;
        const RwV3d end = vec3::add(start, vec3::scale(beam_.up, length_));
        if (registry->LineTest(boss_, &start, &end, 0x7fff, nullptr) != 0)
        {
            const RwReal d = vec3::length(vec3::sub(registry->hitPoint, start));
            // A hit only ever shortens the beam. The shorter length also sets the stretch of the
            // effect below, so the drawn beam ends at the obstacle.
            if (d < length_)
            {
                length_ = d;
                target = registry->GetHit(0);
                hitPoint = registry->hitPoint;
            }
        }
    }
    if (target != nullptr)
    {
        PushRecord push{&beam_.at, &beam_, &beam_.up, 1};
        // The sender type tells the target which phase it was hit in: the body's type before the
        // final phase, the boss's own type in it.
        target->OnMessage(Message::Hit2, InFinalPhase(boss_) ? Stage3Boss::Type : BoxBody::Type,
                          boss_, reinterpret_cast<GameMessageParam>(&push));
        // The message may have beaten the boss and released the gun, so the muzzle matrix must not
        // be read after this point.
        if (BossGone()) return;
        RwMatrix spark = *muzzle;
        spark.pos = hitPoint;
        // A spark that is still owned is moved along with the hit point. One that is held but no
        // longer owned is let go, which leaves room for a later update to start a new one.
        if (spark_.Held() && spark_.Owned())
            spark_.Follow(&spark);
        else if (spark_.Held())
            spark_.Drop();
        else
            spark_.Play(kSpark, &spark, true);
    }
    else
        spark_.Stop();
    if (beamEffect_.Held())
    {
        // The effect is stretched along its own Y axis by a tenth of the length: 150 units give a
        // scale of 15. Scaling before the muzzle matrix keeps the muzzle's place unchanged.
        RwMatrix stretched = *muzzle;
        const RwV3d scale{1.0f, length_ * 0.1f, 1.0f};
        RwMatrixScale(&stretched, &scale, rwCOMBINEPRECONCAT);
        beamEffect_.Follow(&stretched);
    }
}

// --- LaserGun ----------------------------------------------------------------

void LaserGun::Load(const char* dff, const char* anm, const char* anc)
{
    model_.Load(dff, anm, anc, nullptr);
    model_.Play(0, nullptr, 0.1f, nullptr);
}

void LaserGun::Attach(RwFrame* worm, const char* muzzle1, const char* muzzle2, Stage3Boss* boss)
{
    worm_ = worm;
    model_.Place(FrameWorld(worm));
    muzzle_[0] = model_.FindFrame(muzzle1);
    muzzle_[1] = model_.FindFrame(muzzle2);
    beams_[0].Init(muzzle_[0], boss);
    beams_[1].Init(muzzle_[1], boss);
    // Zero is none of the gun phases, so the first charge after Attach counts as a change and
    // starts its effects and sound.
    lastPhase_ = 0;
    muzzleEffect_[0].Drop();
    muzzleEffect_[1].Drop();
    firing_.Forget();
}

void LaserGun::SetState(RwInt32 state)
{
    SetPartState(model_, state_, state);
}

void LaserGun::stopBeams()
{
    beams_[0].Stop();
    beams_[1].Stop();
}

void LaserGun::followMuzzles()
{
    muzzleEffect_[0].Follow(FrameWorld(muzzle_[0]));
    muzzleEffect_[1].Follow(FrameWorld(muzzle_[1]));
}

// Does the one-off work when the phase changes, then the work of each frame. Hurt, Idle and Frozen
// return before lastPhase_ is written, so a gun that comes back to the phase it left does not play
// that phase's start again.
void LaserGun::Update(RwReal dt, RwInt32 phase, RwReal time)
{
    RwFrame* frame = model_.GetFrame();
    const RwMatrix* worm = FrameWorld(worm_);
    if (frame != nullptr && worm != nullptr)
    {
        // Only the position is taken from the worm. The rotation stays the gun's own, because the
        // spin below adds up in this matrix from frame to frame. Writing pos by hand needs both
        // marks, or the engine would keep using the old world matrix.
        RwMatrix* local = RwFrameGetMatrix(frame);
        local->pos = worm->pos;
        RwMatrixMarkChanged(local);
        RwFrameMarkDirty(frame);
    }
    const RwV3d* wormPos = worm != nullptr ? &worm->pos : nullptr;
    if (phase == Hurt || phase == Idle)
    {
        stopBeams();
        model_.Advance(dt);
        firing_.Stop();
        return;
    }
    // Unlike Hurt and Idle, this phase leaves the clip where it is.
    if (phase == Frozen)
    {
        stopBeams();
        firing_.Stop();
        return;
    }
    if (phase != lastPhase_)
    {
        if (phase == Charge)
        {
            muzzleEffect_[0].Play(chargeEffect, FrameWorld(muzzle_[0]), false);
            muzzleEffect_[1].Play(chargeEffect, FrameWorld(muzzle_[1]), false);
            PlayOnce(kChargeSound, wormPos);
        }
        else if (phase == Fire)
        {
            muzzleEffect_[0].Drop();
            muzzleEffect_[1].Drop();
            beams_[0].Start();
            beams_[1].Start();
            PlayOnce(kFireSound1, wormPos);
            PlayOnce(kFireSound2, wormPos);
            firing_.Loop(kFiringSound, wormPos);
        }
        else if (phase == CoolDown)
        {
            stopBeams();
            muzzleEffect_[0].Play(chargeEffect, FrameWorld(muzzle_[0]), false);
            muzzleEffect_[1].Play(chargeEffect, FrameWorld(muzzle_[1]), false);
            firing_.Stop();
        }
        lastPhase_ = phase;
    }
    if (phase == CoolDown)
    {
        // Only the sign of spinRate counts here, so both guns whirl equally fast in their own
        // directions: 1200 degrees a second, or 24 degrees for a dt of 0.02.
        if (frame != nullptr)
            RwFrameRotate(frame, &kZAxis, spinRate < 0.0f ? -1200.0f * dt : 1200.0f * dt,
                          rwCOMBINEPRECONCAT);
        followMuzzles();
    }
    else if (phase == Fire)
    {
        // The gun turns before its beams update, so that they aim from the new rotation.
        if (frame != nullptr) RwFrameRotate(frame, &kZAxis, spinRate * dt, rwCOMBINEPRECONCAT);
        beams_[0].Update(dt, time);
        // The first beam may have released this gun. Neither the second beam nor the model may be
        // touched then.
        if (beams_[0].BossGone()) return;
        beams_[1].Update(dt, time);
        if (beams_[1].BossGone()) return;
    }
    else if (phase == Charge)
        followMuzzles();
    model_.Advance(dt);
}

void LaserGun::Release()
{
    stopBeams();
    muzzleEffect_[0].Stop();
    muzzleEffect_[1].Stop();
    firing_.Stop();
    model_.Release();
}

// --- LaserTowers -------------------------------------------------------------

void LaserTowers::Load()
{
    top_.Load("models\\object\\me03\\LaserTop.dff", "models\\object\\me03\\LaserTop.anm",
              "models\\object\\me03\\LaserTop.anc");
    bottom_.Load("models\\object\\me03\\LaserBot.dff", "models\\object\\me03\\LaserBot.anm",
                 "models\\object\\me03\\LaserBot.anc");
}

void LaserTowers::Attach(RwFrame* topWorm, RwFrame* bottomWorm, Stage3Boss* boss)
{
    boss_ = boss;
    top_.chargeEffect = 17600;
    bottom_.chargeEffect = 17600;
    top_.Attach(topWorm, "LaserTopGun1", "LaserTopGun2", boss);
    // Degrees per second while firing; the opposite signs make the guns sweep against each other.
    // Over ten seconds of fire the top gun turns 200 degrees and the bottom one 400.
    top_.spinRate = 20.0f;
    bottom_.Attach(bottomWorm, "LaserBotGun1", "LaserBotGun2", boss);
    bottom_.spinRate = -40.0f;
    state_ = 0;
    firing_ = 0;
    timer_ = Cycle;
}

void LaserTowers::SetState(RwInt32 state)
{
    // Waiting and the turning states are not passed on, so a turn of the boss does not disturb the
    // running cycle.
    if (state != 1 && state != 2 && state != 5) return;
    state_ = state;
    bottom_.SetState(state);
    top_.SetState(state);
    // Compared only when one of the accepted states arrives. Once set, the new charge effect stays
    // until the next Attach.
    if (boss_ != nullptr && boss_->GetLife() == boss_->GetFinalPhaseLife())
    {
        bottom_.chargeEffect = kFinalCharge;
        top_.chargeEffect = kFinalCharge;
    }
}

void LaserTowers::updateGuns(RwReal dt, RwInt32 phase, RwReal time)
{
    bottom_.Update(dt, phase, time);
    // A beam of the bottom gun can beat the boss, which releases the top gun as well.
    if (boss_ != nullptr && boss_->IsReleased()) return;
    top_.Update(dt, phase, time);
}

void LaserTowers::Update(RwReal dt)
{
    // Cleared on each update and set again only in the firing stretch, so IsFiring is false
    // whenever the towers idle, are hurt or are frozen.
    firing_ = 0;
    switch (state_)
    {
        case 0:
            coolDown_.Stop();
            updateGuns(dt, LaserGun::Idle, timer_);
            return;
        case 2:
            // A blow throws the cycle back to its start, so a full charge comes before the next
            // shot.
            timer_ = Cycle;
            coolDown_.Stop();
            updateGuns(dt, LaserGun::Hurt, Cycle);
            return;
        case 5:
            // Holding the timer at 7 ends a volley for good: the first update after the freeze
            // falls below 7 and begins a whole cool-down.
            timer_ = 7.0f;
            coolDown_.Stop();
            updateGuns(dt, LaserGun::Frozen, 7.0f);
            return;
        default:
            break;
    }
    // Only state 1 gets here. A timer of 0.01 less a dt of 0.02 wraps to the full cycle, and the
    // charge begins in the same update.
    timer_ -= dt;
    if (timer_ < 0.0f) timer_ = Cycle;
    if (timer_ > 17.0f)
        updateGuns(dt, LaserGun::Charge, timer_);
    else if (timer_ > 7.0f)
    {
        coolDown_.Stop();
        // Set before the guns run, so whatever a beam's hit calls already sees the towers firing.
        firing_ = 1;
        updateGuns(dt, LaserGun::Fire, timer_);
    }
    else
    {
        updateGuns(dt, LaserGun::CoolDown, timer_);
        const RwV3d* at = boss_ != nullptr ? boss_->GetPosition() : nullptr;
        coolDown_.Loop(kCoolDownSound, at);
        coolDown_.Move(at);
    }
}

void LaserTowers::Render() const
{
    bottom_.Render();
    top_.Render();
}

// Silences the towers without touching their beams, effects or timer.
void LaserTowers::StopSounds()
{
    coolDown_.Stop();
    bottom_.StopSounds();
    top_.StopSounds();
}

void LaserTowers::Release()
{
    // The cool-down sound belongs to the towers, so releasing the two guns would not stop it.
    StopSounds();
    top_.Release();
    bottom_.Release();
}

} // namespace bosses
