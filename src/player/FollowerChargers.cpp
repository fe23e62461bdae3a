// The followers that run into their enemies: ch10's dash, ch14's charge and
// ch15's bite.
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "src/common/enemyproperties.h"
#include "src/common/enemyservices.h"
#include "src/common/stageservices.h"
#include "src/effects/CharacterSizes.h"
#include "src/player/FollowerClasses.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace player
{
namespace
{
// The three chargers share these clip numbers, and SetMotion takes the same values as motions. The
// second and third are the 15 and 16 in which aimAtNearestEnemy refuses a new target, so the two
// places must change together.
constexpr RwInt32 kWindUp = 13;
constexpr RwInt32 kRush = 15;
constexpr RwInt32 kRecover = 16;

bool isEnemyType(RwInt32 type)
{
    return type >= 1 && type <= 99;
}

::MainChar* stagePlayer()
{
    // Without a world the result is null, and the dash's query then has no object to leave out.
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}
} // namespace

// ch10 ----------------------------------------------------------------------------------

RwInt32 DashFollower::Place(const RwMatrix* matrix)
{
    // A failed placement returns before the radius and the sound are set, so both belong to a
    // placed follower only.
    if (FollowerMember::Place(matrix) == 0) return 0;
    moveRadius = 8.0f;
    arrivalSoundId = kArrivalSound;
    return 1;
}

void DashFollower::FindTarget()
{
    // Below 4 stamina no dash begins. ClipEnded uses the same mark to start the recharge after a
    // hit, so the two limits belong together.
    if (stamina < 4) return;
    aimAtNearestEnemy();
}

// The doubled time goes into the whole partner update, not just the animation: during the wind-up
// a dt of 0.02 counts as 0.04.
RwInt32 DashFollower::Update(RwReal dt)
{
    // The wind-up runs at double speed.
    if (currentClip() == kWindUp) dt *= 2.0f;
    return FollowerPartner::Update(dt) != 0 ? 1 : 0;
}

// The wind-up only turns; the rush turns at half that rate while it moves, so the dash bends
// slightly after its target. Other clips do nothing here.
void DashFollower::TrackTarget(RwReal dt)
{
    switch (currentClip())
    {
        case kWindUp:
            turnToTarget(dt * 100.0f);
            return;
        case kRush:
        {
            turnToTarget(dt * 50.0f);
            // At 250 units per unit of time, a dt of 0.02 asks for a step of 5. MoveWithCollision
            // gets the step by pointer and may cut it down, so Translate must use the vector as it
            // stands afterwards.
            RwV3d stepVector = vec3::scale(Forward(), dt * 250.0f);
            MoveWithCollision(&stepVector, 1, 1);
            // Everything the dash reaches is struck, every frame of contact;
            // never the player.
            if (CollisionRegistry* registry = GetCollisionRegistry())
            {
                // The sphere is 1 wider than the body, so it also reaches what the body was
                // stopped against. Raising the centre by the radius rests it on the root: with
                // moveRadius 8 it has radius 9 and sits 9 above.
                const RwReal radius = moveRadius + 1.0f;
                RwV3d centre = RootPosition();
                centre.y += radius;
                const RwInt32 found = registry->QuerySphere(
                    this, &centre, nullptr, radius,
                    CollisionMask::AllButCamera & ~CollisionMask::World, 0, stagePlayer());
                // The hits are copied first because a struck object's message handler may run a
                // query of its own and refill the registry's list during the loop.
                const std::vector<GameObject*> struck(registry->hits.begin(),
                                                      registry->hits.begin() + found);
                for (GameObject* object : struck)
                    strikeAlongForward(object);
            }
            Translate(stepVector);
            return;
        }
        default:
            return;
    }
}

// An ordered dash is steered and animated here, without the usual target search, as long as the
// motion is Attack. Any other command or motion is left to StagePartner.
RwInt32 DashFollower::UpdateCommand(RwReal dt)
{
    if (commandState == CommandActionWait && motion == FollowerMotion::Attack)
    {
        TrackTarget(dt);
        AdvanceAnimation(dt);
        return 1;
    }
    StagePartner::UpdateCommand(dt);
    return 1;
}

void DashFollower::RunCommand(RwInt32 code, RwInt32 givenEvent, std::intptr_t parameter)
{
    // Only the action command with parameter 3 is the dash; the family handles the rest.
    if (code != CommandActionWait || parameter != 3)
    {
        FollowerPartner::RunCommand(code, givenEvent, parameter);
        return;
    }
    // A command still running is ended first, so its event is not lost.
    if (commandState != CommandIdle) queueDoneEvent();
    // With no target turnToTarget returns at once, so an ordered dash runs the way the follower
    // already faces.
    target = nullptr;
    commandState = CommandActionWait;
    // Stored only after the earlier command's event was queued above, since the old value would
    // otherwise be overwritten.
    doneEvent = givenEvent;
    actionClip = kWindUp;
    SetMotion(FollowerMotion::Attack);
}

RwInt32 DashFollower::Release()
{
    if (arrivalSound.IsValid())
    {
        GetPlayerOutlets()->StopSound(arrivalSound);
        // The emptied handle keeps a second Release from stopping the sound again.
        arrivalSound = SoundHandle{};
    }
    return FollowerPartner::Release();
}

// Leads the attack from wind-up to rush to recovery to standing. The first two set skipDone, so
// OnClipEnd reports an ordered dash as done only when the recovery ends. Returning true keeps
// OnClipEnd from applying its own defaults.
bool DashFollower::ClipEnded(RwInt32 clip, bool& skipDone)
{
    if (familyClipEnded(clip, skipDone)) return true;
    switch (clip)
    {
        case kWindUp:
        {
            const RwV3d at = RootPosition();
            PlaySoundAt(2103, &at);
            // Steps once per dash and stays within 0 to 99: after 99 comes 0.
            counter = (counter + 1) % 100;
            SetMotion(kRush);
            skipDone = true;
            break;
        }
        case FollowerMotion::Hit:
            // A countdown already running is left alone, so repeated hits do not push the recharge
            // further away.
            if (stamina < 4 && rechargeCountdown == 0.0f) rechargeCountdown = rechargeInterval;
            SetMotion(FollowerMotion::Stand);
            break;
        case kRush:
            SetMotion(kRecover);
            skipDone = true;
            break;
        case kRecover:
            target = nullptr;
            SetMotion(FollowerMotion::Stand);
            break;
        default:
            break;
    }
    return true;
}

// ch14 ----------------------------------------------------------------------------------

namespace
{
constexpr RwInt32 kRest = 1;
constexpr RwInt32 kWake = 2;
constexpr RwInt32 kChargeEffect = 206;

// The messages that wake a resting follower. OnMessage swallows them while it rests; at other
// times they go on to the family.
bool isPlayerAttack(RwInt32 message)
{
    switch (message)
    {
        case 1:
        case 2:
        case 16:
        case 17:
        case 20:
        case 21:
        case 22:
        case 23:
        case 25:
            return true;
        default:
            return false;
    }
}
} // namespace

RwInt32 ChargeFollower::Place(const RwMatrix* matrix)
{
    if (FollowerMember::Place(matrix) == 0) return 0;
    chargeSoundPlayed = 0;
    return 1;
}

// Beyond changing the motion, this prepares each charge. A request refused during rest is dropped
// silently, so a caller such as aimAtNearestEnemy cannot tell that no attack began.
void ChargeFollower::SetMotion(RwInt32 m)
{
    // Resting: only waking and a hit end it.
    if (motion == kRest && m != kWake && m != FollowerMotion::Hit) return;
    if (m == kRush)
    {
        counter = (counter + 1) % 100;
        if (rootFrame != nullptr)
            GetPlayerOutlets()->PlayEffect(kChargeEffect, RwFrameGetWorldMatrix(rootFrame));
        // TrackTarget turns on the spot as long as there is a target and runs only without one, so
        // clearing it here is what sets the charge off.
        target = nullptr;
        // Rearmed per charge, so the impact sound plays once however many frames the contact
        // lasts.
        chargeSoundPlayed = 0;
        const RwV3d at = RootPosition();
        PlaySoundAt(301, &at);
    }
    FollowerPartner::SetMotion(m);
}

void ChargeFollower::FindTarget()
{
    aimAtNearestEnemy();
}

// The target decides the phase: with one the follower only turns, without one it runs straight
// ahead in the rush clip. The direction is therefore fixed when the charge begins.
void ChargeFollower::TrackTarget(RwReal dt)
{
    if (target != nullptr)
    {
        turnToTarget(dt * 300.0f);
        return;
    }
    if (currentClip() != kRush) return;
    const RwV3d wanted = vec3::scale(Forward(), dt * 80.0f);
    // The collision move works on this copy, since the sweep below still needs the full step. A dt
    // of 0.02 gives a wanted step of 1.6.
    RwV3d stepVector = wanted;
    MoveWithCollision(&stepVector, 1, 1);
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry != nullptr && GetStageWorld() != nullptr)
    {
        // The sweep takes the whole step: what held the partner back is what
        // it runs into.
        const RwV3d centre =
            centreFrame != nullptr ? RwFrameGetWorldMatrix(centreFrame)->pos : RootPosition();
        if (registry->SweepSphere(this, &centre, &wanted, moveRadius, CollisionMask::AllButCamera,
                                  0, nullptr) != 0)
        {
            GameObject* first = registry->GetHit(0);
            // Floors and slopes are run over, not struck.
            const bool ground = first != nullptr &&
                                first->GetObjectType() == ObjectType::WorldHit &&
                                std::fabs(registry->worldHit.normal.y) >= 0.1f;
            // A world hit counts as ground when its normal has a vertical part of 0.1 or more, up
            // or down. A slope with 0.5 is passed over, while a wall with 0.05 is struck and
            // sounds.
            if (first != nullptr && !ground)
            {
                strikeAlongForward(first);
                if (chargeSoundPlayed == 0)
                {
                    const RwV3d at = RootPosition();
                    PlaySoundAt(1504, &at);
                    chargeSoundPlayed = 1;
                }
            }
        }
    }
    Translate(stepVector);
}

// Rest filters what the family sees: waking messages and hits only change the motion, message 5 is
// dropped, and the others pass through.
void ChargeFollower::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                               GameMessageParam param)
{
    if (motion == kRest)
    {
        if (isPlayerAttack(message))
        {
            SetMotion(kWake);
            return;
        }
        if (message == 5) return;
        if (message == Message::Hit)
        {
            SetMotion(FollowerMotion::Hit);
            return;
        }
    }
    FollowerMember::OnMessage(message, senderType, sender, param);
}

bool ChargeFollower::ClipEnded(RwInt32 clip, bool& skipDone)
{
    if (familyClipEnded(clip, skipDone)) return true;
    switch (clip)
    {
        case kWake:
            // After waking it stands if the player is kLeftBehind or further away, and otherwise
            // goes back to rest. SetMotion allows this because the motion is no longer kRest.
            SetMotion(playerDistance >= kLeftBehind ? FollowerMotion::Stand : kRest);
            break;
        case kRecover:
            SetMotion(FollowerMotion::Stand);
            break;
        case kWindUp:
            SetMotion(kRush);
            break;
        case FollowerMotion::Hit:
            // Each hit that leaves some stamina starts the recharge, without a lower mark as ch10
            // has.
            standAfterHit(skipDone, true);
            break;
        case kRush:
            SetMotion(kRecover);
            break;
        default:
            break;
    }
    return true;
}

// ch15 ----------------------------------------------------------------------------------

namespace
{
constexpr RwInt32 kBiteEffect = 708;
constexpr RwInt32 kChargeTrail = 37;

// The enemy's current hit points; an enemy without a property block counts
// as living.
bool defeated(GameObject* object)
{
    // The cast gives null for a null object or one that is no SmallEnemy, and both then count as
    // not defeated.
    auto* enemy = dynamic_cast<SmallEnemy*>(object);
    EnemyProperties* block = enemy != nullptr ? enemy->GetProperties() : nullptr;
    return block != nullptr && block->Int(7) < 1;
}

// Moves a running effect along. A slot whose effect is no longer its own is emptied, which lets
// ClipEnded start a new one, as it plays only into an empty slot.
void followMatrix(EffectSlot& slot, const RwMatrix* matrix)
{
    if (slot.handle == nullptr) return;
    if (EffectStillOwned(slot))
        GetPlayerOutlets()->SetEffectMatrix(slot.handle, matrix);
    else
        slot = EffectSlot{};
}
} // namespace

RwInt32 BiterFollower::Init()
{
    if (FollowerMember::Init() == 0) return 0;
    // Looked up after the family's Init, which loads the model the frame belongs to. Without a
    // mouth, Update skips the effects and ClipEnded falls back to the root.
    mouthFrame = FindChildFrame(rootFrame, "mouth");
    target = nullptr;
    return 1;
}

RwInt32 BiterFollower::Place(const RwMatrix* matrix)
{
    if (FollowerMember::Place(matrix) == 0) return 0;
    chargeEffect = EffectSlot{};
    chargeEffect.serial = -1;
    biteEffect = EffectSlot{};
    biteEffect.serial = -1;
    // Update reads through this pointer at its start, so one kept from before the placement must
    // not remain.
    bittenEnemy = nullptr;
    viewSphere.radius = 14.0f;
    return 1;
}

void BiterFollower::FindTarget()
{
    aimAtNearestEnemy();
}

void BiterFollower::TrackTarget(RwReal dt)
{
    // Turning goes on during the rush too, so unlike ch14's charge the bite can follow its target
    // round.
    turnToTarget(dt * 300.0f);
    if (currentClip() != kRush) return;
    RwV3d stepVector = vec3::scale(Forward(), dt * 80.0f);
    const RwInt32 code = MoveWithCollision(&stepVector, 1, 1);
    CollisionRegistry* registry = GetCollisionRegistry();
    // The registry's first hit belongs to this move only if the move reported a collision;
    // otherwise it could be left from another query.
    GameObject* first = code != 0 && registry != nullptr ? registry->GetHit(0) : nullptr;
    if (first != nullptr)
    {
        // Checked before the strike, so an enemy that was already beaten is neither struck nor
        // remembered, and Update rewards only a defeat that came after the bite.
        if (isEnemyType(first->GetObjectType())) bittenEnemy = defeated(first) ? nullptr : first;
        if (!isEnemyType(first->GetObjectType()) || bittenEnemy != nullptr)
            strikeAlongForward(first);
    }
    Translate(stepVector);
}

RwInt32 BiterFollower::Update(RwReal dt)
{
    // Holds the enemy bitten since the last check and looks at it once. Clearing it either way
    // keeps the pointer from outliving that one check.
    if (bittenEnemy != nullptr)
    {
        if (defeated(bittenEnemy) && stamina < staminaMax && rechargeEffect.handle == nullptr)
        {
            showRecharge();
            // The gain equals the level but stops at the maximum: at level 3, stamina 8 of 9
            // becomes 9, not 11.
            stamina = std::min(stamina + level, staminaMax);
        }
        bittenEnemy = nullptr;
    }
    if (FollowerPartner::Update(dt) == 0) return 0;
    if (mouthFrame != nullptr)
    {
        const RwMatrix* mouth = RwFrameGetWorldMatrix(mouthFrame);
        followMatrix(chargeEffect, mouth);
        // A copy, so that shifting the bite forward and up leaves the mouth frame's own matrix as
        // it is.
        RwMatrix bite = *mouth;
        bite.pos = vec3::add(bite.pos, vec3::scale(bite.at, 10.0f));
        bite.pos.y += GetCharacterHeight(GetObjectType()) - 2.0f;
        followMatrix(biteEffect, &bite);
    }
    return 1;
}

RwInt32 BiterFollower::Release()
{
    StopOwnedEffect(chargeEffect);
    StopOwnedEffect(biteEffect);
    return FollowerPartner::Release();
}

bool BiterFollower::ClipEnded(RwInt32 clip, bool& skipDone)
{
    const RwMatrix* mouth =
        mouthFrame != nullptr ? RwFrameGetWorldMatrix(mouthFrame)
                              : (rootFrame != nullptr ? RwFrameGetWorldMatrix(rootFrame) : nullptr);
    if (familyClipEnded(clip, skipDone)) return true;
    switch (clip)
    {
        case kRecover:
            SetMotion(FollowerMotion::Stand);
            break;
        case kWindUp:
            // The bite starts at the mouth itself; the next Update moves it to its shifted place.
            if (biteEffect.handle == nullptr && mouth != nullptr)
                PlayIntoSlot(biteEffect, kBiteEffect, mouth, false);
            counter = (counter + 1) % 100;
            SetMotion(kRush);
            break;
        case FollowerMotion::Hit:
            // The bite alone brings its stamina back.
            standAfterHit(skipDone, false);
            break;
        case kRush:
            if (chargeEffect.handle == nullptr && mouth != nullptr)
                PlayIntoSlot(chargeEffect, kChargeTrail, mouth, false);
            SetMotion(kRecover);
            break;
        default:
            break;
    }
    return true;
}

} // namespace player
