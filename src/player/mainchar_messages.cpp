// What the player answers of the messages other actors send it: hits and
// their knock-back direction, pickups, the power-up, the gauge, pushes, and
// the record the enemies read of the player every frame.
#include "src/player/mainchar.h"
#include "src/player/PartnerProgress.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "src/common/bossservices.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/common/visualservices.h"
#include "src/effects/CharacterSizes.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/framework.h"
#include "src/services/AnimController.h"
#include "src/services/AnimModel.h"
#include "src/services/CameraManager.h"
#include "src/ui/UIManager.h"
#include "src/services/vec3.h"

#include <cmath>

namespace player
{

namespace
{
using vec3::dot;

// The horizontal unit direction from a point to another; false when they
// stand on one vertical line.
bool horizontalDirection(const RwV3d& from, const RwV3d& to, RwV3d& out)
{
    RwV3d d{to.x - from.x, 0, to.z - from.z};
    const RwReal length = std::sqrt(d.x * d.x + d.z * d.z);
    // Written as a negated comparison so that a length that is not a number fails too. On false
    // the output is not written, so callers can keep or set a fallback.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    out = RwV3d{d.x / length, 0, d.z / length};
    return true;
}

bool finite(const RwV3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

// The meaning of param depends on the message: a pointer to a vector or record for pushes and
// hits, a plain count for batteries. Each case must cast it to what its sender passes.
void MainChar::OnMessage(RwInt32 message, RwInt32 kind, GameObject* sender, GameMessageParam param)
{
    PlayerOutlets* out = GetPlayerOutlets();
    const RwMatrix* body = frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
    switch (message)
    {
        case Message::StageGoal: // 19: appear
            active = 1;
            if (ShadowManager* shadows = GetShadowManager())
                shadows->AddCaster(&position, GetCharacterRadius(GetObjectType()), 1, 0, nullptr);
            UpdateGaugeEffect();
            // Appearing with kind 100 starts in the air, on the jump arc, in state 99.
            if (kind == 100 && jumpArc != nullptr)
            {
                jumpArc->Start(50.0f, 10.0f);
                airborne = 1;
                ChangeState(99);
            }
            break;
        case Message::PowerStarTaken: // 24: the special gauge
            // The gauge stops at 20. Sound and effect come only on reaching exactly 10 or 20, the
            // two amounts the special rule in commonRules spends.
            if (specialGauge < 20)
            {
                ++specialGauge;
                if (GetObjectType() != 100 && (specialGauge == 10 || specialGauge == 20))
                {
                    PlaySoundAt(316);
                    if (body != nullptr) out->PlayEffect(61, body);
                    UpdateGaugeEffect();
                }
            }
            break;
        case Message::TargetPoint: // 27: a push
            // Without a vector the old push velocity stays, but the sender is still remembered as
            // the object to skip.
            if (param != 0) pushVelocity = *reinterpret_cast<const RwV3d*>(param);
            skipObject = sender;
            break;
        case Message::EnemyAttack: // 104
            enemyAttackHit(kind, reinterpret_cast<const EnemyProperties*>(param));
            break;
        case 105: // hit-stop
            if (animModel != nullptr) animModel->Pause();
            if (itemController != nullptr) itemController->Pause();
            break;
        case 114:
            hitFlag = 1;
            ChangeState(31);
            break;
        case Message::Hit:
        case Message::Hit4:
            objectHit(message, kind, sender, reinterpret_cast<const RwV3d*>(param));
            break;
        case Message::Hit3:
            ChangeState(10);
            break;
        case Message::Hit2:
        case Message::ContactPush:
            bossContact(kind, sender, param);
            break;
        case Message::HealthMaximumUp:
            partnerGift(kind);
            break;
        case 2005:
            bounceRequest = 1;
            // Mode 10 has priority and is not replaced by this mode or by the hold mode below.
            if (immunityMode != 10) immunityMode = 4;
            break;
        case Message::HealingTaken: // 10102
            heal(kind);
            break;
        case Message::CoinTaken: // 10103
        {
            // Item kinds 309, 311 and 312 are worth 1, 5 and 10; another kind adds nothing.
            const RwInt32 value = kind == 309 ? 1 : kind == 311 ? 5 : kind == 312 ? 10 : 0;
            money += value;
            coinsThisStage += value;
            // Only the purse is capped. With 9995, a coin of 10 leaves 9999 in the purse while the
            // stage count still grows by 10.
            if (money > 9999) money = 9999;
            break;
        }
        case Message::HelmetTaken: // 10104: the power-up
            // Set anew and not added up, so a second helmet restarts the time. Hits are blocked by
            // the handle of powerUpEffect, not by this time, so the effect slot is part of the
            // protection.
            powerUpTime = 10.0f;
            if (centreFrame != nullptr)
            {
                PlayInto(powerUpEffect, 11, RwFrameGetWorldMatrix(centreFrame));
                if (powerUpEffect.handle != nullptr) out->SetEffectLoop(powerUpEffect.handle);
            }
            out->HudNotice(kind);
            break;
        case Message::BatteryTaken: // 10106
        {
            // Here param is the number itself, not an address.
            const RwInt32 count = static_cast<RwInt32>(param);
            powerStars += count;
            if (count > 0)
            {
                out->HudNotice(kind);
                if (UIManager* ui = GetUIManager()) ui->SendHudEventCode(kind);
            }
            break;
        }
        case Message::InteractionEnded: // 10107
            // The types listed are released and the player returns to state 0. The target is
            // forgotten for other types too, without a change of state.
            if (targetObject != nullptr)
            {
                switch (targetObject->GetObjectType())
                {
                    case 211:
                    case 212:
                    case 224:
                    case 237:
                    case 240:
                    case 241:
                    case 242:
                    case 245:
                        if (auto* object = dynamic_cast<InteractiveObject*>(targetObject))
                            object->LetGo();
                        ChangeState(0);
                        break;
                    default:
                        break;
                }
                targetObject = nullptr;
            }
            break;
        case Message::KeyTaken: // 10110
            // An unknown kind leaves the switch before the display is told.
            if (kind == 233)
                ++redKeys;
            else if (kind == 234)
                ++yellowKeys;
            else if (kind == 235)
                ++blueKeys;
            else
                break;
            if (UIManager* ui = GetUIManager()) ui->SetHudEventMark(kind);
            break;
        case Message::GloveTaken: // 10112
            altAttack = 1;
            out->HudNotice(kind);
            break;
        case Message::HoldPlayer:
            if (immunityMode != 10) immunityMode = 9;
            break;
        case Message::ReleasePlayer:
            // Undoes only the mode that HoldPlayer set, so a mode that replaced it in the meantime
            // is kept.
            if (immunityMode == 9) immunityMode = 0;
            break;
        default:
            break;
    }
}

// Decides by attack kind whether the hit reaches the player and which way it throws, then picks
// state 55 or 51. The health is read here but not lowered.
void MainChar::enemyAttackHit(RwInt32 kind, const EnemyProperties* attacker)
{
    if (attacker == nullptr) return;
    // The attacker has to be in attack kind 1, and a running power-up effect blocks every kind.
    if (attacker->Int(EnemyWord::AttackKind) != 1 || health <= 0 || powerUpEffect.handle != nullptr)
        return;
    const RwV3d from = attacker->GetV3d(EnemyWord::Position);
    const RwV3d facing = LocalFacing();
    RwV3d direction = facing;
    switch (kind)
    {
        case 7:
        case 16:
        case 25:
            // These three kinds also get through immunity modes 6 and 7; the others need mode 0.
            if (immunityMode != 0 && immunityMode != 6 && immunityMode != 7) return;
            if (!std::isfinite(position.x) || !std::isfinite(from.x))
            {
                DebugPrintf("player: enemy attack from a position that is not a number\n");
                return;
            }
            // Away from the attacker; straight above or below it there is no such direction, and
            // the facing serves instead.
            if (!horizontalDirection(from, groundPosition, direction)) direction = facing;
            break;
        case 10:
        {
            if (immunityMode != 0) return;
            const RwV3d attackerFacing = attacker->GetV3d(EnemyWord::Forward);
            RwV3d toPlayer{0, 0, 0};
            const RwReal dx = groundPosition.x - from.x;
            const RwReal dz = groundPosition.z - from.z;
            // This kind reaches a limited area in front of the attacker: at most 10 in height, 25
            // along the ground, and a dot above 0.8, which is within about 37 degrees for unit
            // vectors.
            if (std::fabs(groundPosition.y - from.y) > 10.0f ||
                std::sqrt(dx * dx + dz * dz) > 25.0f)
                return;
            if (!horizontalDirection(from, groundPosition, toPlayer) ||
                dot(attackerFacing, toPlayer) <= 0.8f)
                return;
            // Thrown the way the attacker faces, not along the line between the two.
            direction = attackerFacing;
            break;
        }
        case 30:
            if (immunityMode != 0) return;
            direction = attacker->GetV3d(EnemyWord::Right);
            break;
        default:
            if (immunityMode != 0) return;
            if (!horizontalDirection(from, groundPosition, direction)) direction = facing;
            break;
    }
    if (!finite(direction)) return;
    // Directions taken from the attacker's record may have a height part. It is removed and the
    // rest brought back to length 1: (0.6, 0.8, 0) becomes (1, 0, 0). A purely vertical one falls
    // back to the facing.
    if (direction.y != 0.0f)
    {
        direction.y = 0.0f;
        const RwReal length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
        direction = length > 0.0f ? RwV3d{direction.x / length, 0, direction.z / length} : facing;
    }
    knockback = direction;
    lastHitKind = kind;
    // A push along the facing means the hit came from behind, which gives state 55 even during an
    // attack.
    if (dot(facing, knockback) > 0.0f)
    {
        ChangeState(55);
        return;
    }
    // A player who is attacking is not interrupted from the front, except by the three kinds
    // named. The direction and the kind of the hit are already stored by then.
    if (attackRequest && kind != 7 && kind != 16 && kind != 25) return;
    ChangeState(51);
}

void MainChar::objectHit(RwInt32 message, RwInt32 kind, GameObject* sender, const RwV3d* at)
{
    (void)message;
    // Being hit by the object in use ends that use first, even if the hit itself is then turned
    // away by the tests below.
    if (sender != nullptr && sender == interactTarget)
    {
        interactTarget = nullptr;
        ChangeState(0);
    }
    const RwInt32 type = GetObjectType();
    // Set for kinds that bring their own conditions, so that they pass by the immunity and
    // power-up test further down.
    bool tested = false;
    if (kind == 467)
    {
        if (health == 0) return;
        tested = true;
    }
    else if (type != 102 && kind >= 620 && kind <= 623)
    {
        if ((state >= 119 && state <= 122) || health <= 0) return;
        // Type 101 answers these kinds by changing places with the standby character, and type 100
        // ignores them. Type 102 never enters this branch and takes the general test.
        if (type == 101)
        {
            SwapToStandby();
            return;
        }
        if (type == 100) return;
        tested = true;
    }
    if (!tested)
    {
        // Kind 628 never gets past this point, and neither does a hit of the general sort in
        // states 6 to 9.
        if (immunityMode != 0 || powerUpEffect.handle != nullptr || health <= 0 ||
            (state >= 6 && state <= 9) || kind == 628)
            return;
    }
    // A hit position that is not a number cannot give a direction.
    if (at == nullptr || !finite(*at)) return;
    const RwV3d facing = LocalFacing();
    if (!horizontalDirection(*at, groundPosition, knockback)) knockback = facing;
    lastHitKind = kind;
    // From behind always gives 55. From the front an attacking player keeps going, unless the kind
    // is 20 or 222.
    if (dot(facing, knockback) > 0.0f)
        ChangeState(55);
    else if (!(attackRequest && kind != 20 && kind != 222))
        ChangeState(51);
    if (kind == 467)
    {
        // Kind 467 takes all health at once, whatever state was chosen above.
        health = 0;
        BeginDown();
    }
    switch (kind)
    {
        case 222:
        case 250:
        case 617:
        case 620:
        case 621:
        case 622:
        case 623:
        case 625:
        {
            StageWorld* world = GetStageWorld();
            // The boss hears of hits of these kinds with the kind as the value; bossContact sends
            // the same message with 0.
            if (BossObject* boss = world != nullptr ? world->GetBoss() : nullptr)
                boss->OnMessage(Message::HitReachedPlayer, 101, this, kind);
            break;
        }
        default:
            break;
    }
}

// Lets go of everything held, brings in the standby character, and then moves this one out of
// sight. Effect and sound come before the sinking, while the frame still stands where the swap
// happens.
void MainChar::SwapToStandby()
{
    if (auto* object = dynamic_cast<InteractiveObject*>(targetObject)) object->LetGo();
    if (interactTarget != nullptr)
    {
        const RwInt32 type = interactTarget->GetObjectType();
        // These two types were entered with a message of value 1 in useRule and are left with
        // value 0.
        if (type == 226 || type == 243)
            interactTarget->OnMessage(Message::ManOrLeave, 101, this, 0);
        else if (auto* object = dynamic_cast<InteractiveObject*>(interactTarget))
        {
            const RwV3d zero{0, 0, 0};
            const RwV3d facing = LocalFacing();
            // Both vectors are zero and only the facing is given, so the object gets no speed from
            // the player.
            object->Throw(&zero, &zero, &facing);
        }
        interactTarget = nullptr;
    }
    SwapPlayerCharacter(1);
    PlayerOutlets* out = GetPlayerOutlets();
    if (frame != nullptr) out->PlayEffect(58, RwFrameGetWorldMatrix(frame));
    PlaySoundAt(1127);
    SinkOutOfPlay();
    out->StopVibration(3, vibration[0]);
    // The id is dropped once stopped, so it is not kept for later use.
    vibration[0] = -1;
    RetargetCameras();
    StopItemEffect();
    StopSlot(readyEffect);
}

void MainChar::SinkOutOfPlay()
{
    if (frame != nullptr)
    {
        RwMatrix* m = RwFrameGetMatrix(frame);
        // Writing the position directly goes around the RenderWare matrix functions, so the matrix
        // has to be marked changed and the frame dirty for the world matrix to follow.
        m->pos.y -= 500.0f;
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(frame);
    }
    // The stored positions move by the same amount as the frame, so the three stay in step. Each
    // call sinks another 500.
    position.y -= 500.0f;
    savedPosition.y -= 500.0f;
}

void MainChar::healEffects()
{
    if (frame != nullptr)
    {
        // The slots are emptied before they are filled again, as a second heal can come while the
        // first effects still run.
        StopSlot(bodyEffect1);
        StopSlot(bodyEffect2);
        PlayInto(bodyEffect1, 47, RwFrameGetWorldMatrix(frame));
        PlayInto(bodyEffect2, 703, RwFrameGetWorldMatrix(frame));
    }
    PlaySoundAt(11117);
}

void MainChar::heal(RwInt32 itemType)
{
    // Healing does nothing once the player is going down, so an item cannot bring them back.
    if (deathEffect.handle != nullptr || downStarted) return;
    healEffects();
    // Types 204 and 304 give 2, others 1. At 9 of 10 a gain of 2 ends at 10.
    health += itemType == 204 || itemType == 304 ? 2 : 1;
    if (health > maxHealth) health = maxHealth;
}

// Raises the maximum health once for each partner, after checking both the saved record and the
// gift of the running stage.
void MainChar::partnerGift(RwInt32 partnerType)
{
    const RwInt32 index = PartnerGiftIndex(partnerType);
    ProgressRecord* record = GetProgressRecord();
    const std::uint8_t* given = record != nullptr ? record->GiftFlag(index) : nullptr;
    // Without a record or a flag for this index nothing is given.
    if (given == nullptr || *given != 0) return;
    // The record's flag is set when the stage is cleared; until then the flow
    // data's gift of this stage stands for it, so a partner gives once.
    GameFlowData* flow = GetGameFlowData();
    // The number is tested as well as the index, since an index of 0 alone could not tell a gift
    // from none.
    if (flow != nullptr && flow->specialItemNumber != 0 &&
        flow->specialItemIndex == static_cast<std::uint32_t>(index))
        return;
    const RwInt32 gain = GetObjectType() == 102 ? 2 : 1;
    // Maximum and health rise together, so the damage taken stays the same: 3 of 5 becomes 4 of 6.
    maxHealth += gain;
    health += gain;
    if (flow != nullptr)
    {
        flow->specialItemIndex = static_cast<std::uint32_t>(index);
        // Stores the new maximum, not the gain.
        flow->specialItemNumber = static_cast<std::uint32_t>(maxHealth);
    }
    healEffects();
}

// Knocked away along the horizontal direction (the facing when it is too
// short to tell): backward when it points against the facing, else forward.
void MainChar::knockAway(RwInt32 kind, RwV3d direction)
{
    const RwV3d facing = LocalFacing();
    direction.y = 0.0f;
    const RwReal length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    // The limit is 1, not 0, so callers pass an offset and not a unit vector. (3, 0, 4) has length
    // 5 and becomes (0.6, 0, 0.8), while a vector of length 1 would be replaced by the facing.
    direction = length > 1.0f ? RwV3d{direction.x / length, 0, direction.z / length} : facing;
    lastHitKind = kind;
    knockback = direction;
    // A dot of exactly 0 goes to 55 here, but to 51 in enemyAttackHit and objectHit.
    ChangeState(dot(facing, direction) < 0.0f ? 51 : 55);
}

// Three forms of contact: kind 508 only moves the player, kind 512 moves and knocks away, and the
// rest push or knock away by the contact normal.
void MainChar::bossContact(RwInt32 kind, GameObject* sender, GameMessageParam param)
{
    if (param == 0) return;
    const RwV3d* from = sender != nullptr ? sender->GetPosition() : nullptr;
    if (kind == 508)
    {
        // The stage-9 tank's landing and its muzzles push with a record; the
        // player is moved by its motion, nothing else.
        const auto* record = reinterpret_cast<const PushRecord*>(param);
        if (record->motion == nullptr || !finite(*record->motion)) return;
        Translate(*record->motion);
        return;
    }
    if (kind == 512)
    {
        // For this kind param points to a bare vector, not to a push record.
        const RwV3d move = *reinterpret_cast<const RwV3d*>(param);
        if (!finite(move) || scripted) return;
        Translate(move);
        // Without a sender the offset becomes zero, and knockAway then uses the facing.
        const RwV3d at = from != nullptr ? *from : groundPosition;
        knockAway(kind, RwV3d{groundPosition.x - at.x, 0, groundPosition.z - at.z});
        return;
    }
    // The pusher's record: its direction is the contact normal, its motion
    // this frame the part's velocity.
    const auto* record = reinterpret_cast<const PushRecord*>(param);
    if (record->direction == nullptr || record->motion == nullptr) return;
    const RwV3d n = *record->direction;
    const RwV3d v = *record->motion;
    RwV3d o = from != nullptr ? RwV3d{groundPosition.x - from->x, groundPosition.y - from->y,
                                      groundPosition.z - from->z}
                              : RwV3d{0, 0, 0};
    if (!finite(n) || !finite(v) || !finite(o))
    {
        DebugPrintf("player: boss contact with a vector that is not a number\n");
        return;
    }
    Framework* framework = GetFramework();
    // A speed of 80 scaled by the frame time: at 1/60 of a second the push is about 1.33.
    const RwReal push = 80.0f * (framework != nullptr ? framework->GetFrameTime() : kMaxFrameTime);
    // Kinds 504 and 505 ignore the immunity mode, but a power-up or lost health still turns the
    // contact into a mere push.
    const bool damaging = (immunityMode == 0 || immunityMode == 5 || kind == 504 || kind == 505) &&
                          powerUpEffect.handle == nullptr && health > 0;
    if (!damaging)
    {
        // The normal may point either way, so the sign of the dot picks the side the player stands
        // on. The part's own velocity is added so the player keeps up with it.
        const RwReal side = dot(n, o) > 0.0f ? push : -push;
        pushVelocity = RwV3d{v.x + side * n.x, v.y + side * n.y, v.z + side * n.z};
        if (kind == 504 || kind == 505) skipObject = sender;
        return;
    }
    RwV3d d = o;
    switch (kind)
    {
        case 501:
        case 510:
        {
            // The dot occurs once in the factor and the normal once, so the result points to the
            // player's side whichever way the normal runs. With n (1, 0, 0) and o (-2, 0, 3) the
            // factor is -10 and d is (-10, 0, 0). The 5 also lifts short offsets above the length
            // limit in knockAway.
            const RwReal along = 5.0f * dot(n, o);
            d = RwV3d{n.x * along, n.y * along, n.z * along};
            break;
        }
        case 502:
        case 504:
        case 505:
        case 506:
        {
            // Taken off the velocity already there, while the undamaged branch above replaces it.
            pushVelocity = RwV3d{pushVelocity.x - push * n.x, pushVelocity.y - push * n.y,
                                 pushVelocity.z - push * n.z};
            o.y = 0.0f;
            // Adds to the offset a piece of the normal as long as the offset itself, turned to the
            // player's side, so a level unit normal gives the direction halfway between. With n
            // (1, 0, 0) and o (0, 0, 2), s is 2 and d is (2, 0, 2).
            RwReal s = std::sqrt(o.x * o.x + o.z * o.z);
            if (n.x * o.x + n.z * o.z < 0.0f) s = -s;
            d = RwV3d{o.x + s * n.x, o.y + s * n.y, o.z + s * n.z};
            break;
        }
        default: // 507 and the kinds without a rule of their own: away from the part
            break;
    }
    StageWorld* world = GetStageWorld();
    // Reached only by damaging contacts; a mere push returns earlier and is not reported.
    if (BossObject* boss = world != nullptr ? world->GetBoss() : nullptr)
        boss->OnMessage(Message::HitReachedPlayer, 101, this, 0);
    knockAway(kind, d);
}

void MainChar::UpdateSenseRecord()
{
    if (senseRecord == nullptr) return;
    // Cleared on each update, so a code left here lasts until the next one at most.
    senseRecord->Int(EnemyWord::NotifyCode) = 0;
    if (attackRequest)
    {
        // A request alone is not an attack: in states without a case the kind stays 0 and so does
        // attacking.
        RwInt32 attack = 0;
        switch (state)
        {
            case 7:
                attack = 4;
                break;
            case 29:
            case 106:
            case 39:
            case 47:
                attack = 1;
                break;
            case 33:
                attack = 2;
                break;
            default:
                break;
        }
        senseRecord->Int(EnemyWord::AttackKind) = attack;
        attacking = attack != 0 ? 1 : 0;
        // The tip is written for every request, even when the state gives kind 0.
        if (tipFrame != nullptr)
        {
            const RwMatrix* tip = RwFrameGetWorldMatrix(tipFrame);
            senseRecord->SetV3d(EnemyWord::ProbePoint, tip->pos);
            senseRecord->SetV3d(EnemyWord::AttackDirection, tip->at);
        }
    }
    else
    {
        // The attack kind in the record keeps its last value here, so it has to be read together
        // with Attacking, which goes to 0.
        attacking = 0;
    }
    senseRecord->Int(EnemyWord::Attacking) = attacking;
    senseRecord->SetV3d(EnemyWord::Position, groundPosition);
    senseRecord->SetV3d(EnemyWord::Forward, LocalFacing());
    // Only immunity modes 1 and 2 count as blocked; the other modes are not shown to the enemies.
    senseRecord->Int(EnemyWord::Blocked) = immunityMode == 1 || immunityMode == 2 ? 1 : 0;
    // Lying down, where the enemies' condition on a player knocked flat
    // looks.
    senseRecord->Int(EnemyWord::Lying) = state == 10 || state == 58 ? 1 : 0;
}

} // namespace player
