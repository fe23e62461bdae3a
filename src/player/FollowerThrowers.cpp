// The followers that throw: ch09's puddings at the enemies in front of it,
// ch12's recovery items at the player and ch13's bananas. What they throw
// shows in the hand first; ch09 and ch12 make the next one in a recharge
// clip of their own.
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/framework/VPKlib.h"
#include "src/player/FollowerClasses.h"
#include "src/player/PartnerFactory.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <vector>

namespace player
{
namespace
{
// The clip numbers shared by the throwers. A throw runs Attack (13), kReady (15), kThrow (16) and
// back to Stand, and each step is started by ClipEnded when the clip before it ends. HandFollower
// takes on 15 and 16 as motions; BananaFollower plays them while its motion stays Attack.
constexpr RwInt32 kRechargeClip = FollowerMotion::Recharge;
constexpr RwInt32 kReady = 15;
constexpr RwInt32 kThrow = 16;

::MainChar* stagePlayer()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}

// The frame's world position as a copy, or the given fallback when there is no such frame.
RwV3d framePosition(RwFrame* frame, RwV3d otherwise)
{
    return frame != nullptr ? RwFrameGetWorldMatrix(frame)->pos : otherwise;
}

// A clone of the projectile's model at the frame; null without an ammo
// manager or a model.
RwClump* cloneAt(RwInt32 ammoType, RwFrame* frame)
{
    AmmoManager* ammo = GetAmmoManager();
    RwClump* clump = ammo != nullptr ? ammo->CloneModel(ammoType) : nullptr;
    if (clump != nullptr && frame != nullptr)
    {
        // Replacing the matrix puts the clone exactly at the frame, whatever transform it had.
        // Without a frame the clone is still returned, with its own transform.
        RwFrameTransform(RwClumpGetFrame(clump), RwFrameGetWorldMatrix(frame), rwCOMBINEREPLACE);
        RwFrameMarkDirty(RwClumpGetFrame(clump));
    }
    return clump;
}

// Does nothing without an ammo manager, so callers need no test of their own.
void spawn(RwInt32 type, const RwV3d& from, const RwV3d& to, GameObject* owner)
{
    if (AmmoManager* ammo = GetAmmoManager()) ammo->SpawnAmmo(type, &from, &to, owner);
}

} // namespace

// The hand-recharge pair ----------------------------------------------------------------

void HandFollower::SetMotion(RwInt32 m)
{
    // Asking for the current motion again must not restart its clip or, in a recharge, call
    // startRecharge twice.
    if (m == motion) return;
    // A recharge broken off, by a hit for example, earns no stamina: the held item is put away and
    // the full interval has to run again. Stand is left out because it does not break a recharge
    // off.
    if (motion == kRechargeClip && m != FollowerMotion::Stand)
    {
        leaveRecharge();
        rechargeCountdown = rechargeInterval;
        recharging = 0;
    }
    if (m == kRechargeClip)
    {
        // The recharge motion is set and played here and never reaches FollowerPartner::SetMotion.
        // The startRecharge hook comes after Play, so it can attach callbacks to the clip just
        // started.
        motion = kRechargeClip;
        if (model != nullptr) model->Play(kRechargeClip, clipEnd, 0.1f, this, 1.0f);
        recharging = 1;
        startRecharge();
        return;
    }
    // The recharge clip ends on its own: standing waits for it.
    if (m == FollowerMotion::Stand && recharging != 0) return;
    FollowerPartner::SetMotion(m);
}

// The regular end of a recharge: one point of stamina, never above staminaMax. Below restedMark
// the countdown starts again for the next point; from there on it is 0. With a restedMark of 3,
// going from 1 to 2 sets the interval and going from 2 to 3 sets 0.
void HandFollower::finishRecharge()
{
    stamina = std::min(stamina + 1, staminaMax);
    rechargeCountdown = stamina < restedMark ? rechargeInterval : 0.0f;
    showRecharge();
    itemShown = 0;
    // SetMotion ignores Stand while recharging is set, so the way out of the clip is dropToStand.
    dropToStand();
    leaveRecharge();
}

// Loads the follower and puts a clone of its projectile at the hand. Only a failed follower model
// returns 0; `held` can be null after a 1, so users of it must test it.
RwInt32 HandFollower::loadWithHeld(RwInt32 ammoType, RwClump*& held)
{
    if (LoadFollowerModel(numbers_.folder, numbers_.model, numbers_.animation, numbers_.clips,
                          &FollowerMember::OnClipEnd) == 0)
        return 0;
    handFrame = FindChildFrame(rootFrame, "Hand_Dummy");
    held = cloneAt(ammoType, handFrame);
    itemShown = 0;
    return 1;
}

// Where a projectile starts: at the held item, else at the hand, else at the follower's root.
RwV3d HandFollower::throwStart(RwClump* held)
{
    return held != nullptr ? RwFrameGetWorldMatrix(RwClumpGetFrame(held))->pos
                           : framePosition(handFrame, RootPosition());
}

RwInt32 HandFollower::Place(const RwMatrix* matrix)
{
    if (FollowerMember::Place(matrix) == 0) return 0;
    // A flag left over from an earlier recharge would make SetMotion ignore Stand after the
    // follower is placed.
    recharging = 0;
    return 1;
}

void HandFollower::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                             GameMessageParam param)
{
    // Only the item in the hand is hidden here; the message goes on to the base class in either
    // case.
    if (idleHit(message)) itemShown = 0;
    FollowerMember::OnMessage(message, senderType, sender, param);
}

// The family's own clip handling comes first, and a true from it ends the matter. What is left
// drives the throw: the item appears when the Attack clip ends, leaves the hand when kReady ends,
// and kThrow leads back to Stand.
bool HandFollower::ClipEnded(RwInt32 clip, bool& skipDone)
{
    if (familyClipEnded(clip, skipDone)) return true;
    switch (clip)
    {
        case 1:
        case kThrow:
            SetMotion(FollowerMotion::Stand);
            break;
        case kRechargeClip:
            finishRecharge();
            break;
        case FollowerMotion::Attack:
            itemShown = 1;
            SetMotion(kReady);
            break;
        case FollowerMotion::Hit:
            // After a hit the stamina picks what follows. With a throwingMark of 1, a stamina of 3
            // stands up, 1 goes straight into a recharge, and 0 starts no motion here and sets
            // skipDone.
            if (stamina > throwingMark)
                SetMotion(FollowerMotion::Stand);
            else if (stamina == 0)
                skipDone = true;
            else
                SetMotion(kRechargeClip);
            break;
        case kReady:
            throwHeld();
            SetMotion(kThrow);
            break;
        default:
            break;
    }
    return true;
}

// ch09 ----------------------------------------------------------------------------------

RwInt32 PuddingFollower::Init()
{
    // The follower works without a pudding model: the animation is then not loaded, and the later
    // uses test both pointers.
    if (loadWithHeld(kPudding, pudding) == 0) return 0;
    if (pudding == nullptr)
        DropPartnerReads(GetObjectType(), 3);
    else
        puddingAnimation = LoadPropController(pudding, "models\\object\\ch09\\Pudding.anm",
                                              "models\\object\\ch09\\Pudding.anc");
    target = nullptr;
    return 1;
}

void PuddingFollower::FindTarget()
{
    // At or below the mark no enemy is aimed at, which leaves the stamina to recharge first.
    if (stamina <= throwingMark) return;
    aimAtNearestEnemy();
}

void PuddingFollower::TrackTarget(RwReal dt)
{
    // Scaling by dt keeps the turning speed independent of the frame rate: a step of 0.02 seconds
    // gives 6.
    turnToTarget(dt * 300.0f);
}

void PuddingFollower::startRecharge()
{
    // The pudding starts with the clip once the blend into it is over.
    if (model != nullptr) model->SetBlendEndCallback(&OnRechargeBlended, this);
    // Until OnRechargeBlended runs, the pudding stays stopped and hidden, so none shows while the
    // body is still blending.
    if (puddingAnimation != nullptr) puddingAnimation->Stop();
    itemShown = 0;
}

void PuddingFollower::leaveRecharge()
{
    if (puddingAnimation != nullptr) puddingAnimation->Stop();
    itemShown = 0;
}

// Runs once per recharge: it starts the pudding's clip from a hidden state and then removes
// itself, so that the blends of later motions do not start the pudding again. `data` is the
// follower that startRecharge registered.
void PuddingFollower::OnRechargeBlended(RwInt32 clip, void* data)
{
    (void)clip;
    auto* self = static_cast<PuddingFollower*>(data);
    self->itemShown = 0;
    if (self->puddingAnimation != nullptr)
    {
        self->puddingAnimation->Stop();
        self->puddingAnimation->SetClip(0, -1, nullptr, nullptr);
    }
    if (self->model != nullptr) self->model->SetBlendEndCallback(nullptr, nullptr);
}

RwInt32 PuddingFollower::Update(RwReal dt)
{
    if (FollowerPartner::Update(dt) == 0) return 0;
    if (commandState != CommandIdle && motion == FollowerMotion::Marked &&
        talkEffect.handle != nullptr && rootFrame != nullptr)
    {
        // The marker hangs below the centre while a command shows it.
        RwMatrix marker = *RwFrameGetWorldMatrix(rootFrame);
        // Only the height changes; the rest of the matrix is the root's. A centre at height 30
        // puts the marker at 10, and without a centre frame the root's height is used.
        marker.pos.y = framePosition(centreFrame, marker.pos).y - 20.0f;
        GetPlayerOutlets()->SetEffectMatrix(talkEffect.handle, &marker);
    }
    if (pudding == nullptr) return 1;
    if (motion == kRechargeClip)
    {
        // In a recharge the pudding stands at the root and its own clip moves it; at other times
        // it follows the hand.
        putFrameAt(RwClumpGetFrame(pudding), RwFrameGetWorldMatrix(rootFrame));
        if (puddingAnimation != nullptr)
        {
            puddingAnimation->Update(dt);
            // The pudding shows from a third of a second to one second of its clip. At 0.2 neither
            // branch runs and the flag keeps the 0 set when the blend ended; at 0.5 it shows, at
            // 1.1 it is hidden.
            const RwReal time = puddingAnimation->GetClipTime();
            if (time > 1.0f)
                itemShown = 0;
            else if (time > 0.33333f)
                itemShown = 1;
        }
    }
    else if (handFrame != nullptr)
        putFrameAt(RwClumpGetFrame(pudding), RwFrameGetWorldMatrix(handFrame));
    return 1;
}

RwInt32 PuddingFollower::Render()
{
    FollowerPartner::Render();
    // Drawn only while no command runs, a stricter test than the other two throwers make.
    if (itemShown != 0 && commandState == CommandIdle && pudding != nullptr) RwClumpRender(pudding);
    return 1;
}

RwInt32 PuddingFollower::Release()
{
    // The controller goes before the clump it was loaded for, and the base class's release comes
    // last.
    releaseController(puddingAnimation);
    destroyClump(pudding);
    return FollowerPartner::Release();
}

// Throws one pudding at each of the nearest suitable enemies in front, up to as many as the level,
// or a single one straight ahead when there is none.
void PuddingFollower::throwPuddings()
{
    itemShown = 0;
    const RwV3d here = RootPosition();
    const RwV3d from = throwStart(pudding);
    const RwV3d forward = Forward();
    struct Aim
    {
        RwReal distance;
        GameObject* enemy;
    };
    std::vector<Aim> aims;
    CollisionRegistry* registry = GetCollisionRegistry();
    ::MainChar* hero = stagePlayer();
    if (registry != nullptr && hero != nullptr && hero->GetPosition() != nullptr)
    {
        // The search is centred on the player, but distance and direction below are measured from
        // the follower. An enemy must therefore be within 150 of the player and in front of the
        // partner.
        const RwV3d centre = *hero->GetPosition();
        const RwInt32 found = registry->QuerySphere(
            this, &centre, nullptr, 150.0f,
            CollisionMask::GroundEnemies | CollisionMask::FlyingEnemies, 0, nullptr);
        // A copy of the hits, so that the loop does not depend on the registry's own list staying
        // unchanged.
        const std::vector<GameObject*> enemies(registry->hits.begin(),
                                               registry->hits.begin() + found);
        // The clamp matters because a negative level would turn into a huge unsigned number. At
        // level 0 every aim is dropped again and the straight throw remains.
        const std::size_t room = static_cast<std::size_t>(std::max(level, 0));
        for (GameObject* object : enemies)
        {
            const RwV3d* at = object->GetPosition();
            auto* enemy = dynamic_cast<SmallEnemy*>(object);
            if (at == nullptr || enemy == nullptr) continue;
            RwV3d to = vec3::sub(*at, here);
            // Height is ignored, so flying enemies are judged by their place on the ground plane.
            to.y = 0.0f;
            const RwReal distance = vec3::length(to);
            RwV3d unit;
            // A dot product above 0.7 means within about 45 degrees of straight ahead. An enemy
            // exactly at the follower's spot has no direction and is passed over.
            if (!vec3::normalise(unit, to) || vec3::dot(forward, unit) <= 0.7f) continue;
            if (enemy->IsImmuneTo(kPudding) != 0) continue;
            // Keeps the aims sorted nearest first, with equal distances in the order found. At
            // level 2, enemies at 30, 10 and 20 give 10, 20, 30 for a moment, and pop_back then
            // drops the 30.
            const auto place =
                std::upper_bound(aims.begin(), aims.end(), distance,
                                 [](RwReal d, const Aim& a) { return d < a.distance; });
            aims.insert(place, Aim{distance, object});
            if (aims.size() > room) aims.pop_back();
        }
    }
    // The positions need no null test here, since enemies without one were never added.
    for (const Aim& aim : aims)
        spawn(kPudding, from, *aim.enemy->GetPosition(), this);
    if (aims.empty()) spawn(kPudding, from, vec3::add(from, vec3::scale(forward, 50.0f)), this);
}

void PuddingFollower::throwHeld()
{
    throwPuddings();
    const RwV3d at = RootPosition();
    PlaySoundAt(1801, &at);
}

// ch12 ----------------------------------------------------------------------------------

RwInt32 HealerFollower::Init()
{
    if (loadWithHeld(kRecoveryItem, item) == 0) return 0;
    throwTarget = {0, 0, 0};
    return 1;
}

RwInt32 HealerFollower::Place(const RwMatrix* matrix)
{
    if (HandFollower::Place(matrix) == 0) return 0;
    // The wish to heal outlasts single FindTarget calls, so a new placing has to clear it.
    healWanted = 0;
    return 1;
}

void HealerFollower::FindTarget()
{
    // A recharge or an attack already under way is not interrupted by a new throw.
    if (motion == kRechargeClip || motion == FollowerMotion::Attack) return;
    ::MainChar* hero = stagePlayer();
    if (hero == nullptr || hero->GetPosition() == nullptr) return;
    const RwInt32 health = hero->GetHitPoints();
    const RwInt32 maximum = hero->GetMaxHitPoints();
    // Half health or less starts the wish to heal; only full health ends it.
    if (health != 0)
    {
        // The division is in whole numbers, and the added 1 rounds half up for an odd maximum: of
        // 5, a health of 3 gives 6 / 3 = 2 and counts. Of 6, a health of 4 gives 7 / 4 = 1 and
        // leaves the wish as it was. Zero health is kept out because it is the divisor.
        if ((maximum + 1) / health >= 2)
            healWanted = 1;
        else if (health == maximum)
            healWanted = 0;
    }
    if (stamina <= throwingMark || playerDistance >= kLeftBehind || healWanted == 0) return;
    RwV3d to = vec3::sub(*hero->GetPosition(), RootPosition());
    // Flattened so that the follower turns without tilting.
    to.y = 0.0f;
    // The direction becomes the frame's axis: a unit one (see the pan's).
    if (rootFrame != nullptr && vec3::normalise(to, to)) SetFrameDirection(rootFrame, &to);
    // The spot is stored when the attack starts; throwHeld throws at this point and does not look
    // the player up again.
    throwTarget = *hero->GetPosition();
    SetMotion(FollowerMotion::Attack);
}

void HealerFollower::OnBump(RwInt32 objectType)
{
    // Walking into the player's character ends the approach. During a recharge the request is
    // ignored, as SetMotion then refuses Stand.
    if (objectType == ObjectType::Character1) SetMotion(FollowerMotion::Stand);
}

RwInt32 HealerFollower::Update(RwReal dt)
{
    if (FollowerPartner::Update(dt) == 0) return 0;
    if (item != nullptr && handFrame != nullptr)
        putFrameAt(RwClumpGetFrame(item), RwFrameGetWorldMatrix(handFrame));
    if (motion == kRechargeClip && model != nullptr)
    {
        // The item shows between 0.3 and 1.2 seconds of the follower's own clip, as this item has
        // no animation to take the time from.
        const RwReal time = model->GetClipTime();
        if (time > 1.2f)
            itemShown = 0;
        else if (time > 0.3f)
            itemShown = 1;
    }
    return 1;
}

RwInt32 HealerFollower::Render()
{
    FollowerPartner::Render();
    if (itemShown != 0 && commandState != CommandHidden && item != nullptr)
    {
        // The item is drawn at half size in the hand.
        const RwV3d half{0.5f, 0.5f, 0.5f};
        // Preconcatenating scales the item about its own origin, so it stays in the hand. The
        // scale is written into the frame itself, which is why Update has to put the frame at the
        // hand again before the next draw.
        RwFrameScale(RwClumpGetFrame(item), &half, rwCOMBINEPRECONCAT);
        RwClumpRender(item);
    }
    return 1;
}

RwInt32 HealerFollower::Release()
{
    destroyClump(item);
    return FollowerPartner::Release();
}

// Clips 0 and 2 are decided here and do not reach the family's handling; the rest goes to
// HandFollower.
bool HealerFollower::ClipEnded(RwInt32 clip, bool& skipDone)
{
    switch (clip)
    {
        case 0:
            // Two independent draws: clip 1 follows in two of three cases, clip 2 in two of nine
            // and Stand in one of nine.
            if (RandomNext() % 3 != 0)
                SetMotion(1);
            else
                SetMotion(RandomNext() % 3 != 0 ? 2 : FollowerMotion::Stand);
            return true;
        case 2:
            SetMotion(FollowerMotion::Stand);
            return true;
        default:
            return HandFollower::ClipEnded(clip, skipDone);
    }
}

void HealerFollower::throwHeld()
{
    itemShown = 0;
    const RwV3d here = RootPosition();
    const RwV3d from = throwStart(item);
    spawn(kRecoveryItem, from, throwTarget, this);
    // At level 3 a second item goes beside the first, offset along the world axes: a target of
    // (100, 0, 50) puts it at (108, 0, 40).
    if (level == 3) spawn(kRecoveryItem, from, vec3::add(throwTarget, RwV3d{8, 0, -10}), this);
    PlaySoundAt(1601, &here);
}

// ch13 ----------------------------------------------------------------------------------

RwInt32 BananaFollower::Init()
{
    if (LoadFollowerModel(numbers_.folder, numbers_.model, numbers_.animation, numbers_.clips,
                          &FollowerMember::OnClipEnd) == 0)
        return 0;
    handFrame = FindChildFrame(rootFrame, "Hand_Dummy");
    RwFrame* root = rootFrame;
    // The numbers given to DropPartnerReads follow the order of the reads: 3 is the held banana, 4
    // and 5 its animation and clips, 6 the thrown banana, 7 the peel, 8 and 9 the peel's animation
    // and clips. A new or moved read has to keep them in step.
    VpkReader& reader = VpkReader::Instance();
    // The reads keep to the pack stream's order: the held banana, then the
    // thrown banana and the peel.
    if (GetAmmoManager() == nullptr || InHomeStage())
        DropPartnerReads(GetObjectType(), 3, 5);
    else
    {
        heldBanana = reader.ReadClump("models\\object\\ch13\\banana_p.dff");
        if (heldBanana != nullptr && handFrame != nullptr)
            putFrameAt(RwClumpGetFrame(heldBanana), RwFrameGetWorldMatrix(handFrame));
        if (heldBanana != nullptr)
            heldAnimation = LoadPropController(heldBanana, "models\\object\\ch13\\banana_p.anm",
                                               "models\\object\\ch13\\banana_p.anc");
        else
            DropPartnerReads(GetObjectType(), 4, 5);
    }
    heldShown = 0;
    target = nullptr;
    // Set before the next models are read, since RenderWare looks for texture images along this
    // path.
    RwImageSetSearchPath("models\\object\\ammo\\");
    thrownBanana = reader.ReadClump("models\\object\\ch13\\banana_a.dff");
    if (thrownBanana != nullptr && handFrame != nullptr)
        putFrameAt(RwClumpGetFrame(thrownBanana), RwFrameGetWorldMatrix(handFrame));
    thrownShown = 0;
    peel = reader.ReadClump("models\\object\\ch13\\banana_b.dff");
    if (peel != nullptr)
    {
        putFrameAt(RwClumpGetFrame(peel), RwFrameGetWorldMatrix(root));
        peelAnimation = LoadPropController(peel, "models\\object\\ch13\\banana_b.anm",
                                           "models\\object\\ch13\\banana_b.anc");
        // Clip 0 is the peel's resting state; SetMotion returns to it whenever another motion
        // breaks in.
        if (peelAnimation != nullptr) peelAnimation->SetClip(0, 0, nullptr, nullptr);
    }
    else
        DropPartnerReads(GetObjectType(), 8, 9);
    peelShown = 0;
    return 1;
}

void BananaFollower::FindTarget()
{
    aimAtNearestEnemy();
}

void BananaFollower::TrackTarget(RwReal dt)
{
    turnToTarget(dt * 300.0f);
}

// Plays a clip without touching `motion`, so the follower still counts as attacking or idling
// while the later clips of that sequence run. ClipEnded goes by the clip's number and can still
// tell them apart.
void BananaFollower::playClipKeepingMotion(RwInt32 clip)
{
    if (model != nullptr) model->Play(clip, clipEnd, 0.0f, this, 1.0f);
}

// Handles two sequences besides the family's motions: the idle one, 1, 2, 27, 28, and the throw,
// Attack, kReady, kThrow. Only the first step of each changes `motion`; the others change the clip
// and which props show.
void BananaFollower::SetMotion(RwInt32 m)
{
    // Because `motion` stays Attack through kReady and kThrow, a new Attack request during the
    // throw ends here and cannot restart it.
    if (m == motion) return;
    switch (m)
    {
        case FollowerMotion::Stand:
            motion = m;
            if (model != nullptr) model->Play(0, clipEnd, 0.1f, this, 1.0f);
            return;
        case 1:
            // Both props start their clip together with the body's. Update advances them from here
            // on even while hidden, so they are in step when they are shown.
            if (heldAnimation != nullptr) heldAnimation->SetClip(1, 0, nullptr, nullptr);
            if (peelAnimation != nullptr) peelAnimation->SetClip(1, 0, nullptr, nullptr);
            motion = m;
            if (model != nullptr) model->Play(1, clipEnd, 0.1f, this, 1.0f);
            return;
        case 2:
            heldShown = 1;
            thrownShown = 1;
            playClipKeepingMotion(2);
            return;
        case FollowerMotion::Attack:
            motion = m;
            // The hand is empty during the Attack clip; the held banana appears with kReady.
            heldShown = thrownShown = peelShown = 0;
            if (heldAnimation != nullptr) heldAnimation->Stop();
            if (model != nullptr) model->Play(m, clipEnd, 0.1f, this, 1.0f);
            return;
        case kReady:
            heldShown = 1;
            playClipKeepingMotion(kReady);
            return;
        case kThrow:
        {
            // The banana is spawned on entering the clip. It flies at the target's present
            // position, or 50 units straight ahead when the target or its position is missing.
            const RwV3d here = RootPosition();
            const RwV3d from = framePosition(handFrame, here);
            const RwV3d* at = target != nullptr ? target->GetPosition() : nullptr;
            spawn(kBanana, from,
                  at != nullptr ? *at : vec3::add(from, vec3::scale(Forward(), 50.0f)), this);
            PlaySoundAt(1701, &here);
            playClipKeepingMotion(kThrow);
            heldShown = 0;
            return;
        }
        case 27:
        {
            // The peel takes the place of the thrown banana, while the held one stays visible
            // until clip 28.
            thrownShown = 0;
            peelShown = 1;
            playClipKeepingMotion(27);
            const RwV3d at = RootPosition();
            PlaySoundAt(1703, &at);
            return;
        }
        case 28:
            heldShown = 0;
            peelShown = 0;
            playClipKeepingMotion(28);
            return;
        default:
            // Any other motion, such as a hit or a run, can break into either sequence, so all
            // props are hidden and their animations reset before the base class takes over.
            heldShown = thrownShown = peelShown = 0;
            if (heldAnimation != nullptr) heldAnimation->Stop();
            if (peelAnimation != nullptr) peelAnimation->SetClip(0, 0, nullptr, nullptr);
            FollowerPartner::SetMotion(m);
            return;
    }
}

RwInt32 BananaFollower::Update(RwReal dt)
{
    if (FollowerPartner::Update(dt) == 0) return 0;
    if (heldBanana == nullptr) return 1;
    if (handFrame != nullptr)
    {
        // Both bananas follow the hand and the peel follows the root, whether they show or not, so
        // a prop is already in place when its flag is set.
        putFrameAt(RwClumpGetFrame(heldBanana), RwFrameGetWorldMatrix(handFrame));
        if (thrownBanana != nullptr)
            putFrameAt(RwClumpGetFrame(thrownBanana), RwFrameGetWorldMatrix(handFrame));
    }
    if (heldAnimation != nullptr) heldAnimation->Update(dt);
    if (peel != nullptr)
    {
        putFrameAt(RwClumpGetFrame(peel), RwFrameGetWorldMatrix(rootFrame));
        if (peelAnimation != nullptr) peelAnimation->Update(dt);
    }
    return 1;
}

RwInt32 BananaFollower::Render()
{
    FollowerPartner::Render();
    // The props stay visible during commands, except when the command hides the partner.
    if (commandState == CommandHidden) return 1;
    if (heldShown != 0 && heldBanana != nullptr) RwClumpRender(heldBanana);
    if (thrownShown != 0 && thrownBanana != nullptr) RwClumpRender(thrownBanana);
    if (peelShown != 0 && peel != nullptr) RwClumpRender(peel);
    return 1;
}

RwInt32 BananaFollower::Release()
{
    // Controllers are released before the clumps they were loaded for, and the base class comes
    // last.
    releaseController(heldAnimation);
    releaseController(peelAnimation);
    destroyClump(heldBanana);
    destroyClump(thrownBanana);
    destroyClump(peel);
    return FollowerPartner::Release();
}

void BananaFollower::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                               GameMessageParam param)
{
    if (idleHit(message)) heldShown = 0;
    FollowerMember::OnMessage(message, senderType, sender, param);
}

// Links the clips of both sequences: 1, 2, 27, 28, Stand for the idle one and Attack, kReady,
// kThrow, Stand for the throw. Clips the family handles are settled before that.
bool BananaFollower::ClipEnded(RwInt32 clip, bool& skipDone)
{
    if (familyClipEnded(clip, skipDone)) return true;
    switch (clip)
    {
        case 1:
            SetMotion(2);
            break;
        case 2:
            SetMotion(27);
            break;
        case kThrow:
            SetMotion(FollowerMotion::Stand);
            break;
        case FollowerMotion::Attack:
            SetMotion(kReady);
            break;
        case FollowerMotion::Hit:
            standAfterHit(skipDone, true);
            break;
        case kReady:
            SetMotion(kThrow);
            break;
        case 27:
            SetMotion(28);
            break;
        case 28:
            // Clip 28 was played without setting `motion`. Setting it now makes sure it differs
            // from Stand; otherwise SetMotion could take the request for a repeat and never start
            // the standing clip.
            motion = 28;
            SetMotion(FollowerMotion::Stand);
            break;
        default:
            break;
    }
    return true;
}

} // namespace player
