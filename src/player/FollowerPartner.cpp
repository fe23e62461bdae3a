/*
 * Runs the behaviour that followers share. Each update measures the way to the player, lets
 * decide() pick a motion, moves the body in movementStep() and then advances the animation; a
 * running command replaces that whole path. SetMotion ties a motion to its clip, sounds and
 * effects, and messages, bumps and clip ends change behaviour through it. A follower that gets
 * stuck vanishes, looks for a free spot near the player over as many updates as that takes, and
 * appears there. LoadModel comes before Place, and Release undoes both; the stuck detector and the
 * count of failed searches are shared between followers.
 */
#include "src/player/FollowerPartner.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpworld.h"
#include "src/common/effectservices.h"
#include "src/common/enemyproperties.h"
#include "src/common/enemyservices.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/common/visualservices.h"
#include "src/effects/CharacterSizes.h"
#include "src/framework/framework.h"
#include "src/player/PartnerProgress.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace player
{
namespace
{
// Units per second before a class's speedScale: a step of 1/60 second covers about 1.17 units.
constexpr RwReal kRunSpeed = 70.0f;
constexpr RwInt32 kRechargeEffect = 47;
constexpr RwInt32 kTeleportEffect = 59;
constexpr RwInt32 kMarkEffect = 706;
constexpr RwInt32 kHitEffect = 707;
constexpr RwInt32 kRechargeSound = 2200;
constexpr RwInt32 kTeleportSound = 10004;
constexpr RwInt32 kMaterialVanish = 2;
constexpr RwInt32 kMaterialAppear = 3;
constexpr RwReal kEnemySearchRadius = 150.0f;

RwCamera* mainCamera()
{
    Framework* framework = GetFramework();
    return framework != nullptr ? framework->mainCamera : nullptr;
}

// Outside the view only when a camera says so: the menu screens and tests
// have none.
bool outsideView(const RwBoundingSphere& sphere)
{
    RwCamera* camera = mainCamera();
    return camera != nullptr && RwCameraTestSphere(camera, &sphere) == rwSPHEREOUTSIDE;
}

::MainChar* stagePlayer()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}

// Distances and headings are taken on the ground plane, so a difference in height neither
// lengthens a distance nor tilts the partner.
RwV3d horizontal(RwV3d v)
{
    v.y = 0.0f;
    return v;
}

bool frozenByEvents()
{
    StageEventManager* events = GetStageEventManager();
    return events != nullptr && events->GetFreezeFlag() != 0;
}

struct Rectangle
{
    RwReal xmin, xmax, zmin, zmax;
};
// Ground areas of stage 11 in which no follower may appear. The bounds themselves are outside: x
// 100, z -300 lies in the first rectangle, x 50 does not.
constexpr Rectangle kExclusions[8] = {
    {50, 390, -420, -280},    {185, 345, -605, -470},   {-70, 15, -600, -510},
    {-195, -100, -600, -450}, {-125, 5, -365, -280},    {-365, -270, -365, -280},
    {-380, -295, -600, -405}, {-515, -410, -605, -505},
};

bool isSmallEnemyKind(RwInt32 type)
{
    return (type >= 1 && type <= 7) || (type >= 10 && type <= 14) || type == 16 ||
           (type >= 19 && type <= 25) || (type >= 28 && type <= 30) || type == 39;
}
} // namespace

RwInt32 IsInTeleportExclusion(const RwV3d* position)
{
    StageWorld* world = GetStageWorld();
    if (world == nullptr || world->GetStageNumber() != 11 || position == nullptr) return 0;
    for (const Rectangle& r : kExclusions)
        if (r.xmin < position->x && position->x < r.xmax && r.zmin < position->z &&
            position->z < r.zmax)
            return 1;
    return 0;
}

// Lives as long as the program and not as long as a follower, so whatever is stored here passes on
// to the next one.
FollowerPartner::Shared& FollowerPartner::Common()
{
    static Shared shared;
    return shared;
}

FollowerPartner::FollowerPartner() = default;

RwInt32 FollowerPartner::LoadModel(const char* modelFile, const char* animationFile,
                                   const char* clipFile)
{
    const RwInt32 result = StagePartner::LoadModel(modelFile, animationFile, clipFile);
    if (result != 0)
    {
        // Made only when the model has loaded. Release deletes the arc and takes the count back,
        // so each successful load needs one release before the next.
        jumpArc = new JumpArc;
        jumpArc->Start(50.0f, 50.0f);
        ++Common().count;
    }
    return result;
}

RwInt32 FollowerPartner::LoadFollowerModel(const char* folder, const char* modelFile,
                                           const char* animationFile, const char* clipFile,
                                           AnimModelCallback callback)
{
    // The search path must be set before the model is read, since the textures it names are looked
    // for there.
    RwImageSetSearchPath(folder);
    if (LoadModel(modelFile, animationFile, clipFile) == 0) return 0;
    // Stored before the first clip starts, because this and every later Play passes it on as the
    // callback.
    clipEnd = callback;
    model->Play(0, clipEnd, 0.0f, this, 1.0f);
    return 1;
}

// Level 2 reads table[1]. Any level outside 1 to 3 leaves all values as they are, and a row
// without a recharge interval keeps the present one. Stamina is refilled to the row's maximum.
void FollowerPartner::ApplyLevelRow(const FollowerLevel (&table)[3])
{
    if (level < 1 || level > 3) return;
    const FollowerLevel& row = table[level - 1];
    stamina = staminaMax = row.stamina;
    levelParam1 = row.param1;
    levelParam2 = row.param2;
    levelParam3 = row.param3;
    if (row.rechargeInterval > 0.0f) rechargeInterval = row.rechargeInterval;
}

void FollowerPartner::SetWalkSound(RwInt32 menuSound)
{
    // Within a stage the value is -1, which makes command 10 in RunCommand walk silently.
    walkSound = GetStageWorld() != nullptr ? -1 : menuSound;
}

// Brings a follower to its starting state, and may be called on one that has been used before. The
// matrix must not be null. Level and step are fetched before ApplyLevel, which depends on them.
RwInt32 FollowerPartner::Place(const RwMatrix* matrix)
{
    storedPosition = matrix->pos;
    if (StagePartner::Place(matrix) == 0) return 0;
    moveRadius = 12.0f;
    level = GetPartnerLevel(GetObjectType());
    step = GetPartnerStep(GetObjectType());
    ApplyLevel();
    rechargeEffect = EffectSlot{};
    rechargeEffect.serial = -1;
    teleportEffect = EffectSlot{};
    teleportEffect.serial = -1;
    jumpSide = 1.0f;
    motion3Speed = 1.0f;
    stopped = 0;
    dodgeTimer = 0.0f;
    caughtProjectile = nullptr;
    hitSound = 0;
    // This comes after ApplyLevel, so an interval taken from the level row is cleared again. A
    // class that needs one from the start has to set it once this method has returned.
    rechargeCountdown = rechargeInterval = 0.0f;
    target = nullptr;
    teleportPending = 0;
    // The largest float: the height test in FindNearestEnemy refuses nothing until a class sets
    // its own limit.
    heightLimit = 3.4028235e38f;
    // The motion field is forced off so that the standing clip starts.
    motion = -1;
    SetMotion(FollowerMotion::Stand);
    // The view sphere follows the centre frame where the model has one. Without it, the sphere
    // stays where it is put here.
    viewSphere.center =
        centreFrame != nullptr ? RwFrameGetWorldMatrix(centreFrame)->pos : RootPosition();
    viewSphere.radius = GetCharacterRadius(GetObjectType());
    return 1;
}

// The parameter names the new holder; null means that the partner lets go.
void FollowerPartner::sendDeflect(GameObject* projectile, GameObject* parameter)
{
    if (projectile != nullptr)
        projectile->OnMessage(Message::SetProjectileOwner, GetObjectType(), this,
                              reinterpret_cast<GameMessageParam>(parameter));
}

void FollowerPartner::releaseCaughtProjectile()
{
    if (caughtProjectile == nullptr) return;
    GameObject* projectile = caughtProjectile;
    // Cleared before the message goes out, so whatever the projectile does in reply finds nothing
    // held here.
    caughtProjectile = nullptr;
    sendDeflect(projectile, nullptr);
}

// Gives back one point and restarts the countdown until the maximum is reached. With a maximum of
// 3 and stamina 1, the first call gives 2 and a new countdown, the second gives 3 and a countdown
// of 0, which stops the recharging.
void FollowerPartner::recharge()
{
    ++stamina;
    rechargeCountdown = stamina < staminaMax ? rechargeInterval : 0.0f;
    showRecharge();
}

void FollowerPartner::showRecharge()
{
    // While an earlier recharge effect still runs, neither a second effect nor its sound is
    // started.
    if (rechargeEffect.handle != nullptr || rootFrame == nullptr) return;
    PlayIntoSlot(rechargeEffect, kRechargeEffect, RwFrameGetWorldMatrix(rootFrame), false);
    const RwV3d at = RootPosition();
    PlaySoundAt(kRechargeSound, &at);
}

// By default a motion plays the clip of its own number, blended over 0.1 seconds, and is stored in
// the motion field. The cases below change only what differs.
void FollowerPartner::SetMotion(RwInt32 m)
{
    // Callers may ask for the same motion on every update without restarting its clip.
    if (m == motion) return;
    RwInt32 clip = m;
    RwReal blend = 0.1f;
    bool store = true;
    bool playClip = true;
    switch (m)
    {
        case 0:
        case 1:
        case 2:
            blend = 0.2f;
            break;
        case 3:
            blend = 0.0f;
            break;
        case FollowerMotion::Startled:
            stopTalkMarker();
            stopTalkSound();
            {
                const RwV3d at = RootPosition();
                PlaySoundAt(PartnerEffect::WalkStartSound, &at);
            }
            break;
        case FollowerMotion::Marked:
            if (rootFrame != nullptr)
                PlayIntoSlot(talkEffect, kMarkEffect, RwFrameGetWorldMatrix(rootFrame), true);
            break;
        case FollowerMotion::Recharge:
            // Recharging is a moment and not a state: m becomes Stand before it is stored, so the
            // motion field never holds Recharge.
            recharge();
            m = FollowerMotion::Stand;
            clip = 0;
            break;
        case FollowerMotion::Hit:
            if (rootFrame != nullptr)
            {
                // A copy of the frame's matrix is raised by the character's height, which leaves
                // the frame itself where it is.
                RwMatrix raised = *RwFrameGetWorldMatrix(rootFrame);
                raised.pos.y += GetCharacterHeight(GetObjectType());
                GetPlayerOutlets()->PlayEffect(kHitEffect, &raised);
                const RwV3d at = RootPosition();
                PlaySoundAt(hitSound, &at);
            }
            // A hit costs stamina only for the type the stage counts as its partner, and stamina
            // never drops below 0 here.
            if (StageWorld* world = GetStageWorld())
                if (world->GetPartnerType() == GetObjectType() && stamina > 0) --stamina;
            break;
        case 15:
        case 16:
            // These are later clips of an attack. The stored motion stays, so movementStep goes on
            // treating the partner as attacking.
            store = false;
            blend = 0.0f;
            break;
        case FollowerMotion::BackOff:
            dodgeTimer = 0.0f;
            break;
        case FollowerMotion::JumpRight:
        case FollowerMotion::JumpLeft:
            dodgeTimer = 0.0f;
            jumpDirection = Right();
            if (m == FollowerMotion::JumpLeft) jumpDirection = vec3::scale(jumpDirection, -1.0f);
            if (jumpArc != nullptr) jumpArc->Restart();
            break;
        case FollowerMotion::LandRight:
        case FollowerMotion::LandLeft:
            releaseCaughtProjectile();
            blend = 0.0f;
            break;
        case FollowerMotion::Dash:
            clip = FollowerMotion::Run;
            break;
        case FollowerMotion::Vanish:
            // A clean slot and no pending teleport make teleportStep begin with the search for a
            // place.
            teleportEffect = EffectSlot{};
            teleportEffect.serial = -1;
            teleportPending = 0;
            clip = 0;
            break;
        case FollowerMotion::Appear:
            playClip = false;
            break;
        default:
            break;
    }
    if (store) motion = m;
    if (playClip && model != nullptr) model->Play(clip, clipEnd, blend, this, 1.0f);
    // The held projectile survives only motions numbered from BackOff to LandLeft, so the dodge
    // motions must keep their numbers within that range. It is let go after the new motion is
    // stored.
    if (m < FollowerMotion::BackOff || m > FollowerMotion::LandLeft) releaseCaughtProjectile();
}

void FollowerPartner::turnToward(const RwV3d& direction, RwReal rate)
{
    // The turn takes the direction as its new axis: it must be a unit one.
    RwV3d unit;
    // A direction without length cannot be made a unit one; the partner then keeps its heading.
    if (rootFrame == nullptr || !vec3::normalise(unit, direction)) return;
    TurnFrameToward(rootFrame, &unit, rate, 1);
}

// Returns the collision code and leaves in stepVector the step that is allowed. OnBump may change
// the motion, so a caller that still needs the old one has to save it first.
RwInt32 FollowerPartner::moveAndBump(RwV3d* stepVector)
{
    const RwInt32 code = MoveWithCollision(stepVector, 1, 1);
    if (code == 1)
        if (CollisionRegistry* registry = GetCollisionRegistry())
            if (GameObject* first = registry->GetHit(0)) OnBump(first->GetObjectType());
    return code;
}

void FollowerPartner::runStuckDetector(const RwV3d& allowed, RwReal dt)
{
    Shared& s = Common();
    const RwV3d here = RootPosition();
    // The first call ever made only takes the reference point; later followers go on from the
    // point last stored.
    if (s.stuckStarted == 0)
    {
        s.stuckStarted = 1;
        s.stuckReference = here;
    }
    if (vec3::length(allowed) < dt * kRunSpeed)
    {
        s.stuckMovement.x += allowed.x;
        s.stuckMovement.z += allowed.z;
    }
    if (vec3::length(s.stuckMovement) > 5.0f &&
        vec3::length(horizontal(vec3::sub(here, s.stuckReference))) > 5.0f)
    {
        s.stuckTime = 0.0f;
        s.stuckMovement = {0, 0, 0};
        s.stuckReference = here;
        return;
    }
    s.stuckTime += dt;
    if (s.stuckTime >= kStuckSeconds)
    {
        // Time and movement start afresh, so the run after the teleport gets the full period
        // before it can count as stuck.
        s.stuckTime = 0.0f;
        s.stuckMovement = {0, 0, 0};
        inView = 0;
        SetMotion(FollowerMotion::Vanish);
    }
}

// Runs once per update while the partner vanishes or appears. Vanishing searches until a place is
// found, starts the effect one update later and waits for its end. Appearing moves the body to
// storedPosition, starts a second effect and ends standing when that is over. The handle in
// teleportEffect tells a waiting step from a starting one.
void FollowerPartner::teleportStep()
{
    PlayerOutlets* out = GetPlayerOutlets();
    MaterialAnimManager* materials = GetMaterialAnimManager();
    const RwV3d at = RootPosition();
    if (motion == FollowerMotion::Appear)
    {
        if (teleportEffect.handle != nullptr)
        {
            if (!EffectStillOwned(teleportEffect))
            {
                SetMotion(FollowerMotion::Stand);
                if (materials != nullptr) materials->Stop(clump);
                teleportEffect = EffectSlot{};
                teleportPending = 0;
            }
            return;
        }
        // The root is moved through its local matrix, so matrix and frame must be marked before a
        // world matrix is read again. The animation is advanced by no time at all, just to pose
        // the body at the new place before the effect is started there.
        RwMatrix* local = RwFrameGetMatrix(rootFrame);
        local->pos = storedPosition;
        RwMatrixMarkChanged(local);
        RwFrameMarkDirty(rootFrame);
        AdvanceAnimation(0.0f);
        PlayIntoSlot(teleportEffect, kTeleportEffect, RwFrameGetWorldMatrix(rootFrame), false);
        if (materials != nullptr) materials->Start(clump, kMaterialAppear, 0, 0.0f);
        out->PlaySound(kTeleportSound, 0, &storedPosition);
        // Without the effect nothing would end the appearance: it ends now.
        if (teleportEffect.handle == nullptr)
        {
            SetMotion(FollowerMotion::Stand);
            if (materials != nullptr) materials->Stop(clump);
            teleportPending = 0;
        }
        return;
    }
    // Vanishing.
    if (teleportEffect.handle != nullptr)
    {
        if (!EffectStillOwned(teleportEffect))
        {
            // The slot must be empty before the appearance begins, which would otherwise wait for
            // this finished effect instead of moving the body.
            teleportEffect = EffectSlot{};
            if (materials != nullptr) materials->Stop(clump);
            SetMotion(FollowerMotion::Appear);
        }
        return;
    }
    if (teleportPending != 0)
    {
        PlayIntoSlot(teleportEffect, kTeleportEffect, RwFrameGetWorldMatrix(rootFrame), false);
        if (materials != nullptr) materials->Start(clump, kMaterialVanish, 0, 0.0f);
        out->PlaySound(kTeleportSound, 0, &at);
        // Without an effect there is no end to wait for, so the appearance follows at once.
        if (teleportEffect.handle == nullptr)
        {
            if (materials != nullptr) materials->Stop(clump);
            SetMotion(FollowerMotion::Appear);
        }
        return;
    }
    RwV3d found;
    teleportPending = FindTeleportPosition(&found);
    // The place is copied only on success, since a failed search leaves found unset. From now on
    // storedPosition is the destination, and Update must not overwrite it.
    if (teleportPending != 0) storedPosition = found;
}

// Places a point relative to the line from camera to player, seen from above: along is 0 at the
// camera and 1 at the player, aside the signed distance from the line in units. With the camera at
// 0, 0, the player at x 0, z 100 and the point at x 10, z 50, along is 0.5 and aside 10.
bool FollowerPartner::sightPlace(const RwV3d& point, SightPlace& place)
{
    RwCamera* camera = mainCamera();
    ::MainChar* hero = stagePlayer();
    if (camera == nullptr || hero == nullptr || hero->GetPosition() == nullptr) return false;
    const RwV3d eye = RwFrameGetWorldMatrix(RwCameraGetFrame(camera))->pos;
    const RwV3d line = horizontal(vec3::sub(*hero->GetPosition(), eye));
    const RwReal length = vec3::length(line);
    // Both results divide by the length, so a camera almost straight above the player gives no
    // answer.
    if (length < 1.0f) return false;
    const RwV3d from = horizontal(vec3::sub(point, eye));
    place.along = vec3::dot(from, line) / (length * length);
    place.across = {line.z / length, 0.0f, -line.x / length};
    place.aside = vec3::dot(from, place.across);
    return true;
}

// Radii of 10 for the player and 8 for the partner give 27 units to keep from the line.
RwReal FollowerPartner::sightClearance()
{
    ::MainChar* hero = stagePlayer();
    const RwReal player = GetCharacterRadius(hero != nullptr ? hero->GetObjectType() : 101);
    // Nearer the camera the partner looks wider than its radius says; the
    // half again keeps its arms off the player's figure too.
    return 1.5f * (player + GetCharacterRadius(GetObjectType()));
}

// Only points between camera and player can hide the player: one beside the camera line, or level
// with the player or beyond, gives 0.
RwInt32 FollowerPartner::HidesPlayerAt(const RwV3d& point)
{
    SightPlace place;
    return sightPlace(point, place) && place.along > 0.0f && place.along < 1.0f &&
                   std::fabs(place.aside) < sightClearance()
               ? 1
               : 0;
}

void FollowerPartner::aimChase()
{
    // Running straight at the player from the camera's side, the partner
    // would end up in the camera's sight line, covering the player. On that
    // side it makes for a point beside the player instead, wide of the
    // line, the wider the nearer it runs to the line.
    chaseDirection = playerDirection;
    inSightLine = false;
    clearOfSightLine = true;
    SightPlace place;
    if (!sightPlace(RootPosition(), place) || place.along <= 0.0f || place.along >= 1.0f) return;
    const RwReal clearance = sightClearance();
    const RwReal off = std::fabs(place.aside);
    inSightLine = off < clearance;
    // Wider than the limit that makes a standing partner move off. With a clearance of 27 it
    // starts moving below 27 but may stop only from 31.05, so it does not flicker between running
    // and standing at the edge.
    clearOfSightLine = off >= 1.15f * clearance;
    // Full weight up to one clearance from the line, half at one and a half, none from two on,
    // where the partner runs straight at the player again.
    const RwReal weight = std::min(1.0f, std::max(0.0f, 2.0f - off / clearance));
    const RwReal side = place.aside < 0.0f ? -1.0f : 1.0f;
    // The player's place seen from the partner, shifted sideways on the side where the partner
    // already is, so it never has to cross the line. At full weight and a clearance of 27 the
    // shift is 40.5 units.
    const RwV3d beside =
        vec3::add(vec3::scale(playerDirection, playerDistance),
                  vec3::scale(place.across, side * 1.5f * clearance * weight));
    RwV3d unit;
    if (vec3::normalise(unit, horizontal(beside))) chaseDirection = unit;
}

// Chooses the motion for this update. The order counts: reactions and teleports run on
// undisturbed, then a freeze brings the partner to a stand, then the distance to the player
// decides, and only what is left may look for an enemy.
void FollowerPartner::decide(bool& skipToMovement)
{
    switch (motion)
    {
        case FollowerMotion::Startled:
        case FollowerMotion::Hit:
        case FollowerMotion::Dash:
            return;
        case FollowerMotion::Appear:
        case FollowerMotion::Vanish:
            teleportStep();
            return;
        default:
            break;
    }
    ::MainChar* hero = stagePlayer();
    if ((frozenByEvents() || (hero != nullptr && hero->GetStateNumber() == 122)) &&
        teleportPending == 0)
    {
        SetMotion(FollowerMotion::Stand);
        return;
    }
    const RwReal facing = vec3::dot(Forward(), playerDirection);
    // A facing below -0.3 means the player is more than about 107 degrees off the partner's front.
    // Only a standing partner reacts to these conditions; one in another motion falls through to
    // the tests below.
    if (playerDistance > kLeftBehind || facing < -0.3f ||
        (inSightLine && motion == FollowerMotion::Stand))
    {
        if (motion == FollowerMotion::Stand)
        {
            SetMotion(FollowerMotion::Run);
            skipToMovement = true;
            return;
        }
    }
    if ((motion == FollowerMotion::WalkAway || motion == FollowerMotion::BackAway) &&
        playerDistance > kNear)
    {
        SetMotion(FollowerMotion::Stand);
        return;
    }
    // Coming near is not enough to stop: the partner must also be clear of the sight line and head
    // within 60 degrees of where it wants to go, or it would halt covering the player or turned
    // away.
    if (motion == FollowerMotion::Run && playerDistance < kNear && clearOfSightLine &&
        vec3::dot(Forward(), chaseDirection) > 0.5f)
    {
        SetMotion(FollowerMotion::Stand);
        return;
    }
    // A partner that is far behind and running catches up first and ignores enemies on the way.
    if (!(motion == FollowerMotion::Run && playerDistance > kLeftBehind)) FindTarget();
}

// Moves the body for the current motion. The changed dt goes back to Update, which advances the
// animation with it, so scaling dt here also sets the speed of the clip.
void FollowerPartner::movementStep(RwReal& dt)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    switch (motion)
    {
        case FollowerMotion::Attack:
            TrackTarget(dt);
            break;
        case FollowerMotion::BackOff:
        {
            dodgeTimer += dt;
            if (caughtProjectile != nullptr)
            {
                if (RwV3d* at = caughtProjectile->GetPosition())
                    turnToward(horizontal(vec3::sub(*at, RootPosition())), dt * 10.0f);
                // The projectile is let go after a tenth of a second, while the backing itself
                // continues.
                if (dodgeTimer > 0.1f)
                {
                    GameObject* projectile = caughtProjectile;
                    caughtProjectile = nullptr;
                    sendDeflect(projectile, nullptr);
                }
            }
            // Twice the run speed, backwards: a dt of 0.02 gives 2.8 units. Doubling dt afterwards
            // brings the clip to the same pace without doubling the step again.
            RwV3d stepVector = vec3::scale(Forward(), 2.0f * dt * -kRunSpeed);
            MoveWithCollision(&stepVector, 1, 1);
            Translate(stepVector);
            dt *= 2.0f;
            break;
        }
        case FollowerMotion::Dash:
        {
            dt *= 2.0f;
            turnToward(playerDirection, dt * 300.0f);
            RwV3d stepVector = vec3::scale(Forward(), dt * kRunSpeed);
            moveAndBump(&stepVector);
            Translate(stepVector);
            break;
        }
        case FollowerMotion::Run:
        case FollowerMotion::WalkAway:
        case FollowerMotion::BackAway:
        {
            // A bump during the step can switch the motion, for example to Stand or Attack. The
            // saved value makes sure the stuck detector counts only a run that is still going on.
            const RwInt32 running = motion;
            dt *= speedScale;
            if (running == FollowerMotion::Run) turnToward(chaseDirection, dt * 300.0f);
            RwV3d stepVector = vec3::scale(
                Forward(), dt * (running == FollowerMotion::BackAway ? -kRunSpeed : kRunSpeed));
            moveAndBump(&stepVector);
            Translate(stepVector);
            if (motion == running) runStuckDetector(stepVector, dt);
            // Applied after the step, so runScale changes only the clip. With a dt of 0.02, a
            // speedScale of 1.5 and a runScale of 0.8, the body covers 2.1 units and the clip
            // advances 0.024 seconds.
            dt *= runScale;
            break;
        }
        case FollowerMotion::JumpRight:
        case FollowerMotion::JumpLeft:
        {
            dodgeTimer += dt;
            if (caughtProjectile != nullptr)
                if (RwV3d* at = caughtProjectile->GetPosition())
                {
                    const RwV3d to = horizontal(vec3::sub(*at, RootPosition()));
                    if (to.x != 0.0f && to.z != 0.0f) turnToward(to, dt * 100.0f);
                }
            if (jumpArc == nullptr) break;
            RwV3d stepVector;
            const RwV3d up{0, 1, 0};
            const RwV3d right = Right();
            jumpArc->Step(&right, &up, dt, &stepVector);
            // The arc is always worked out toward the partner's right; for a jump to the left its
            // horizontal part is mirrored.
            if (jumpSide < 0.0f)
            {
                stepVector.x = -stepVector.x;
                stepVector.z = -stepVector.z;
            }
            // The rising half is doubled in height and moves without a collision test. The falling
            // half does test, because code 3 is what ends the jump and starts the matching
            // landing.
            if (stepVector.y > 0.0f)
            {
                stepVector.y *= 2.0f;
                Translate(stepVector);
            }
            else
            {
                const RwInt32 code = MoveWithCollision(&stepVector, 0, 1);
                Translate(stepVector);
                if (code == 3)
                    SetMotion(motion == FollowerMotion::JumpRight ? FollowerMotion::LandRight
                                                                  : FollowerMotion::LandLeft);
            }
            dt *= 1.5f;
            break;
        }
        case FollowerMotion::LandRight:
        case FollowerMotion::LandLeft:
            dt *= 1.5f;
            break;
        case FollowerMotion::Stand:
        case FollowerMotion::Hit:
        {
            if (motion == FollowerMotion::Hit) turnToward(hitDirection, dt * 1500.0f);
            // A fixed drop of three units per update, whatever dt is. The collision test shortens
            // it, and nothing is moved when the ground leaves no drop.
            RwV3d gravity{0, -3, 0};
            if (registry != nullptr && GetStageWorld() != nullptr)
            {
                MoveWithCollision(&gravity, 1, 1);
                if (gravity.y != 0.0f) Translate(gravity);
            }
            break;
        }
        default:
            break;
    }
}

// Returns 0 only after the partner has been taken off the stage, so a caller must not use it
// afterwards.
RwInt32 FollowerPartner::Update(RwReal dt)
{
    if (rootFrame == nullptr) return 1;
    if (talkEffect.handle != nullptr)
        GetPlayerOutlets()->SetEffectMatrix(talkEffect.handle, RwFrameGetWorldMatrix(rootFrame));
    if (commandState != CommandIdle)
    {
        // A command moves the partner by its own rules, and the point is kept current so that the
        // decisions start from the right place once the command is over.
        storedPosition = RootPosition();
        return UpdateCommand(dt);
    }
    if (::MainChar* hero = stagePlayer())
        if (RwV3d* at = hero->GetPosition())
        {
            const RwV3d to = horizontal(vec3::sub(*at, RootPosition()));
            playerDistance = vec3::length(to);
            // Standing exactly at the player's point gives no direction; the last one is kept
            // instead of dividing by zero.
            if (playerDistance > 0.0f) playerDirection = vec3::scale(to, 1.0f / playerDistance);
        }
    // Needs the distance and direction just measured, and decide() needs its results, so it stands
    // between the two.
    aimChase();
    inView = 1;
    if (motion != FollowerMotion::Vanish && motion != FollowerMotion::Appear)
    {
        if (centreFrame != nullptr) viewSphere.center = RwFrameGetWorldMatrix(centreFrame)->pos;
        if (outsideView(viewSphere)) inView = 0;
    }
    if (rechargeCountdown > 0.0f)
    {
        rechargeCountdown -= dt;
        // Zero means that no countdown runs. One that lands exactly on zero is pushed below it, or
        // the recharge it stands for would be lost.
        if (rechargeCountdown == 0.0f) rechargeCountdown = -0.1f;
    }
    // A finished countdown stays negative until the partner stands, so a recharge falling due
    // during a run or a dodge is only delayed.
    if (rechargeCountdown < 0.0f && motion == FollowerMotion::Stand)
        SetMotion(FollowerMotion::Recharge);
    else
    {
        bool skip = false;
        decide(skip);
    }
    movementStep(dt);
    if (rechargeEffect.handle != nullptr)
    {
        if (EffectStillOwned(rechargeEffect))
            GetPlayerOutlets()->SetEffectMatrix(rechargeEffect.handle,
                                                RwFrameGetWorldMatrix(rootFrame));
        else
            rechargeEffect = EffectSlot{};
    }
    // While a teleport is pending storedPosition is the place to appear at. Going on would
    // overwrite it with the old position.
    if (teleportPending != 0) return 1;
    storedPosition = RootPosition();
    if (motion == 3) dt *= motion3Speed;
    if (StagePartner::Update(dt) != 0) return 1;
    // Out of stamina: the partner leaves the stage, which deletes it.
    if (StageWorld* world = GetStageWorld()) world->RemoveActor(GetObjectType());
    return 0;
}

RwInt32 FollowerPartner::Render()
{
    // Until its effect starts, an appearing partner still has its body at the old place, so
    // nothing is drawn.
    if (motion == FollowerMotion::Appear && teleportEffect.handle == nullptr) return 1;
    return StagePartner::Render();
}

RwInt32 FollowerPartner::Release()
{
    // A stage that ends mid-dodge deletes its partners before its
    // projectiles: the held one must not report its end to a deleted holder.
    releaseCaughtProjectile();
    delete jumpArc;
    jumpArc = nullptr;
    // The count of living followers; the failed searches and the stuck
    // detector stay for the next follower of the stage.
    if (clump != nullptr && Common().count > 0) --Common().count;
    // The base release goes last because the count above still reads clump.
    return StagePartner::Release();
}

// Starts a command. One given during a teleport cuts it short, which leaves the body where it is
// at that moment.
void FollowerPartner::RunCommand(RwInt32 code, RwInt32 givenEvent, std::intptr_t parameter)
{
    if (teleportPending != 0)
    {
        StopOwnedEffect(teleportEffect);
        if (MaterialAnimManager* materials = GetMaterialAnimManager()) materials->Stop(clump);
        teleportPending = 0;
    }
    // A command replaced by a new one still reports its end. This has to happen before doneEvent
    // is overwritten below.
    if (commandState != CommandIdle) queueDoneEvent();
    const RwV3d* point = reinterpret_cast<const RwV3d*>(parameter);
    switch (code)
    {
        case 0:
            stopped = 1;
            if (level == 0) SetPartnerLevel(GetObjectType(), 1);
            ApplyLevel();
            StagePartner::RunCommand(0, givenEvent, parameter);
            return;
        case 2:
            StagePartner::RunCommand(2, givenEvent, parameter);
            // Follows the base command, so that the follower's running motion is the one that
            // stays.
            SetMotion(FollowerMotion::Run);
            return;
        case 10:
        {
            stopTalkMarker();
            stopTalkSound();
            const RwV3d at = RootPosition();
            if (walkSound >= 0) PlaySoundAt(walkSound, &at);
            commandState = CommandWalkFree;
            doneEvent = givenEvent;
            SetMotion(FollowerMotion::Run);
            // Commands 10 and 11 take the parameter as a pointer to a point; null keeps the target
            // of an earlier command.
            if (point != nullptr) targetPoint = *point;
            return;
        }
        case 11:
            stopTalkMarker();
            stopTalkSound();
            if (arrivalSound.IsValid())
            {
                GetPlayerOutlets()->StopSound(arrivalSound);
                arrivalSound = SoundHandle{};
            }
            commandState = CommandWalkBack;
            doneEvent = givenEvent;
            SetMotion(FollowerMotion::BackAway);
            if (point != nullptr) targetPoint = *point;
            return;
        default:
            StagePartner::RunCommand(code, givenEvent, parameter);
            return;
    }
}

void FollowerPartner::hitBy(const RwV3d& direction)
{
    releaseCaughtProjectile();
    RwV3d unit;
    // A blow from the partner's own point has no direction; the turn then uses the previous one.
    if (vec3::normalise(unit, direction)) hitDirection = unit;
    SetMotion(FollowerMotion::Hit);
}

// Takes hold of the projectile and moves aside. Direction points from the partner to the
// projectile and is not a unit vector, as its length is used as the distance.
void FollowerPartner::dodge(GameObject* sender, const RwV3d& direction)
{
    caughtProjectile = sender;
    // The follower holds it: the projectile tells its holder when it ends.
    sendDeflect(sender, this);
    if (motion == FollowerMotion::BackOff || motion == FollowerMotion::JumpRight ||
        motion == FollowerMotion::JumpLeft)
    {
        const RwReal distance = vec3::length(direction);
        // A partner already dodging is only pushed clear. With a radius of 12 the projectile is
        // kept 22 units off: at a distance of 15 the shortfall is 7, and the partner moves 7 units
        // away from it.
        const RwReal shortfall = moveRadius + 10.0f - distance;
        if (shortfall > 0.0f && distance > 0.0f)
            Translate(vec3::scale(direction, -shortfall / distance));
        return;
    }
    const RwV3d right = Right();
    // Jumps away from the projectile: one on the left gives 1, a jump to the right.
    jumpSide = vec3::dot(right, direction) < 0.0f ? 1.0f : -1.0f;
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        // With a radius of 12 the first side needs 24 free units; if it is blocked, the other side
        // must offer 48. When both are blocked jumpSide becomes 0 and the partner backs off
        // instead.
        RwV3d probe = vec3::scale(right, moveRadius * 2.0f * jumpSide);
        if (registry->MoveAndSlide(this, &storedPosition, &probe, moveRadius,
                                   CollisionMask::AllButCamera, 0, 1, nullptr) != 0)
        {
            jumpSide = -jumpSide;
            RwV3d second = vec3::scale(right, moveRadius * 4.0f * jumpSide);
            if (registry->MoveAndSlide(this, &storedPosition, &second, moveRadius,
                                       CollisionMask::AllButCamera, 0, 1, nullptr) != 0)
                jumpSide = 0.0f;
        }
    }
    if (jumpSide == 0.0f)
        SetMotion(FollowerMotion::BackOff);
    else
        SetMotion(jumpSide > 0.0f ? FollowerMotion::JumpRight : FollowerMotion::JumpLeft);
}

void FollowerPartner::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                                GameMessageParam param)
{
    // Taken before the test below, since it has to arrive even while a command is running.
    if (message == Message::TalkPointReached)
    {
        StagePartner::OnMessage(message, senderType, sender, param);
        return;
    }
    if (teleportPending != 0 || commandState != CommandIdle) return;
    switch (message)
    {
        case Message::Hit:
        {
            if (motion == FollowerMotion::Hit || frozenByEvents() || sender == nullptr) return;
            const RwV3d* at = sender->GetPosition();
            const RwV3d direction = at != nullptr ? horizontal(vec3::sub(*at, RootPosition()))
                                                  : vec3::scale(Forward(), 1);
            // The direction leads to the sender, so a negative product means it is behind. A
            // sender without a position counts as being in front.
            const bool fromBehind = vec3::dot(direction, Forward()) < 0.0f;
            const bool dodgeWornOut = motion == FollowerMotion::BackOff && dodgeTimer > 0.2f;
            // The dodge chance is drawn only when facing and the dodge have
            // not decided: every draw moves the sequence on for the rest of
            // the game.
            const auto unlucky = [this]
            { return static_cast<RwInt32>(RandomNext() % 21) > GetLevelParam2(); };
            // The draw gives 0 to 20: a parameter of 20 always allows the dodge, while 10 leaves
            // ten of the 21 values as hits. Types 602 and 20 hit in any case but are tested after
            // the draw, so moving them forward would shift the random sequence.
            if (fromBehind || dodgeWornOut || unlucky() || senderType == 602 || senderType == 20)
                hitBy(direction);
            else
                dodge(sender, direction);
            return;
        }
        case Message::ProjectileEnded:
            // Another projectile's end must not drop the one now held.
            if (sender == caughtProjectile) caughtProjectile = nullptr;
            return;
        case 4:
        case 5:
        {
            if (talkEvent > 0) return;
            if (motion != 0 && motion != 1 && motion != 2 && motion != FollowerMotion::Run &&
                motion != FollowerMotion::Dash)
                return;
            RwV3d direction = playerDirection;
            if (sender != nullptr)
                if (RwV3d* at = sender->GetPosition())
                    if (vec3::isZero(horizontal(vec3::sub(*at, RootPosition()))))
                        direction = Forward();
            // Makes room in whichever way needs less turning: facing the player it backs off,
            // otherwise it turns its back and walks forward. Both lead away from the player.
            if (vec3::dot(Forward(), direction) >= 0.0f)
            {
                turnToward(direction, 10.0f);
                SetMotion(FollowerMotion::BackAway);
            }
            else
            {
                turnToward(vec3::scale(direction, -1.0f), 10.0f);
                SetMotion(FollowerMotion::WalkAway);
            }
            return;
        }
        case Message::EnemyAttack:
        {
            if (motion == FollowerMotion::Hit || frozenByEvents()) return;
            EnemyProperties* block = reinterpret_cast<EnemyProperties*>(param);
            // The parameter is read as the enemy's property block; without one, or with a value
            // other than 1 in entry 3, the attack does not count.
            if (block == nullptr || block->Int(3) != 1) return;
            const RwV3d enemyAt = block->GetV3d(24);
            const RwV3d here = RootPosition();
            RwV3d direction{0, 0, 0};
            if (senderType == 7 || senderType == 16 || senderType == 25)
                direction = horizontal(vec3::sub(enemyAt, here));
            else if (senderType == 10)
            {
                const RwV3d to = vec3::sub(enemyAt, here);
                const RwV3d facing = block->GetV3d(30);
                RwV3d unitTo;
                // This type hits only at close range: at most 10 units of height between them,
                // less than 25 on the ground, and the enemy facing the partner within about 37
                // degrees.
                if (std::fabs(to.y) > 10.0f || vec3::length(horizontal(to)) >= 25.0f ||
                    !vec3::normalise(unitTo, to) || vec3::dot(facing, unitTo) >= -0.8f)
                    return;
                direction = vec3::scale(facing, -1.0f);
            }
            else if (senderType == 30)
                direction = horizontal(vec3::scale(block->GetV3d(39), -1.0f));
            else
                return;
            RwV3d unit;
            if (vec3::normalise(unit, direction)) hitDirection = unit;
            SetMotion(FollowerMotion::Hit);
            return;
        }
        case 20003:
            return;
        default:
            StagePartner::OnMessage(message, senderType, sender, param);
            return;
    }
}

void FollowerPartner::OnBump(RwInt32 objectType)
{
    if (objectType == ObjectType::Character1)
    {
        SetMotion(FollowerMotion::Stand);
        return;
    }
    if (!isSmallEnemyKind(objectType)) return;
    // The hit is still the one from the move that led here, so no other query may come between
    // that move and this call.
    CollisionRegistry* registry = GetCollisionRegistry();
    GameObject* first = registry != nullptr ? registry->GetHit(0) : nullptr;
    SmallEnemy* enemy = dynamic_cast<SmallEnemy*>(first);
    if (enemy == nullptr || enemy->IsImmuneTo(GetObjectType()) != 0 || inView == 0) return;
    target = first;
    SetMotion(FollowerMotion::Attack);
}

// Looks around the player but picks the enemy nearest to the partner, on the ground plane. Null
// when nothing qualifies or there is no stage player.
GameObject* FollowerPartner::FindNearestEnemy()
{
    CollisionRegistry* registry = GetCollisionRegistry();
    ::MainChar* hero = stagePlayer();
    if (registry == nullptr || hero == nullptr || hero->GetPosition() == nullptr) return nullptr;
    const RwV3d centre = *hero->GetPosition();
    const RwInt32 found = registry->QuerySphere(
        this, &centre, nullptr, kEnemySearchRadius,
        CollisionMask::GroundEnemies | CollisionMask::FlyingEnemies, 0, nullptr);
    // The hits are copied because the line tests in the loop go through the same registry.
    std::vector<GameObject*> enemies(registry->hits.begin(), registry->hits.begin() + found);
    GameObject* playersTarget = nullptr;
    if (auto* ours = dynamic_cast<player::MainChar*>(hero)) playersTarget = ours->attackTarget;
    const RwV3d here = RootPosition();
    const RwV3d eye{here.x, here.y + 10.0f, here.z};
    GameObject* best = nullptr;
    RwReal bestDistance = 0.0f;
    for (GameObject* object : enemies)
    {
        SmallEnemy* enemy = dynamic_cast<SmallEnemy*>(object);
        // The enemy the player is attacking is left out, so the partner takes on another one.
        if (enemy == nullptr || object == playersTarget) continue;
        if (enemy->IsImmuneTo(GetObjectType()) != 0 || enemy->IsNotDefeated() == 0 ||
            enemy->IsAwarenessOff() != 0 || enemy->IsAwarenessSuspended() != 0)
            continue;
        const RwV3d* at = object->GetPosition();
        if (at == nullptr) continue;
        const RwV3d point{at->x, at->y + 10.0f, at->z};
        if (outsideView(RwBoundingSphere{point, 7.0f})) continue;
        // The point is already raised by 10, so a limit of 30 admits enemies standing up to 20
        // units above the partner.
        if (point.y - here.y > heightLimit) continue;
        if (registry->LineTest(this, &eye, &point, CollisionMask::MeshBodies | CollisionMask::World,
                               object) != 0)
            continue;
        const RwReal distance = vec3::length(horizontal(vec3::sub(point, here)));
        if (best == nullptr || distance < bestDistance)
        {
            best = object;
            bestDistance = distance;
        }
    }
    return best;
}

// Tries one spot per call and writes out only when it returns 1. The spot must be reachable in a
// straight line from the player, have ground at about the player's height, be free of other bodies
// and not cover the player.
RwInt32 FollowerPartner::FindTeleportPosition(RwV3d* out)
{
    Shared& s = Common();
    CollisionRegistry* registry = GetCollisionRegistry();
    ::MainChar* hero = stagePlayer();
    StageWorld* world = GetStageWorld();
    if (registry == nullptr || hero == nullptr || hero->GetPosition() == nullptr ||
        world == nullptr)
        return 0;
    const RwV3d playerAt = *hero->GetPosition();
    // Behind the camera's view, turned a further 45 degrees after each
    // failed search; without a camera, behind the player.
    RwV3d viewing{0, 0, 1};
    if (RwCamera* camera = mainCamera())
        viewing = RwFrameGetWorldMatrix(RwCameraGetFrame(camera))->at;
    else if (RwFrame* facing = hero->GetFacingFrame())
        viewing = RwFrameGetWorldMatrix(facing)->at;
    RwV3d backward;
    // A camera looking straight down leaves no horizontal direction, so a fixed one is taken.
    if (!vec3::normalise(backward, horizontal(vec3::scale(viewing, -1.0f)))) backward = {0, 0, -1};
    // One failure turns 0, 0, -1 into about 0.707, 0, -0.707, and eight go once around. A success
    // does not clear the count, so the next search begins at the angle that worked.
    const RwReal angle = static_cast<RwReal>(s.failedSearches) * -45.0f * 3.14159265f / 180.0f;
    const RwReal c = std::cos(angle);
    const RwReal sn = std::sin(angle);
    backward = {backward.x * c + backward.z * sn, 0.0f, -backward.x * sn + backward.z * c};

    auto fail = [&s]()
    {
        ++s.failedSearches;
        if (s.failedSearches >= 8)
        {
            s.searchDistance -= 10;
            if (s.searchDistance <= 20)
            {
                s.searchDistance = 80;
                DebugPrintf("can not find partner TransPos\n");
            }
        }
        return 0;
    };

    const RwV3d start{playerAt.x, playerAt.y + 10.0f, playerAt.z};
    const RwV3d end = vec3::add(start, vec3::scale(backward, 50.0f));
    RwReal usable = 50.0f;
    if (registry->LineTest(this, &start, &end, CollisionMask::AllButCamera, hero) != 0)
    {
        // An obstacle shortens the distance to the free part less the partner's own radius. With a
        // fraction of 0.8 and a radius of 10, 30 units remain; 20 or fewer would be too close to
        // the player.
        usable = registry->fraction * 50.0f - viewSphere.radius;
        if (usable <= 20.0f) return fail();
    }
    const RwV3d candidate = vec3::add(start, vec3::scale(backward, usable));
    // The lower end of the ground test is the bottom of the stage's geometry, or 1000 units down
    // when there is none.
    RwReal bottom = candidate.y - 1000.0f;
    if (RwWorld* collision = world->GetCollisionWorld()) bottom = RwWorldGetBBox(collision)->inf.y;
    const RwV3d below{candidate.x, bottom, candidate.z};
    if (registry->LineTest(this, &candidate, &below, CollisionMask::AllButCamera, nullptr) == 0 ||
        registry->fraction <= 0.0f)
        return fail();
    // The fraction is the part of the way down to the hit: from height 20 to a bottom of -80, a
    // fraction of 0.15 puts the ground at 5.
    const RwV3d ground{candidate.x, candidate.y + (bottom - candidate.y) * registry->fraction,
                       candidate.z};
    // Refuses a ledge above or a pit below the player, where the partner would be cut off again.
    if (std::fabs(ground.y - playerAt.y) >= 10.0f) return fail();
    // Other bodies near the spot refuse it; the ground under it does not.
    if (registry->QuerySphere(this, &ground, nullptr, 9.0f,
                              CollisionMask::AllButCamera & ~CollisionMask::World, 0,
                              nullptr) > 0 ||
        IsInTeleportExclusion(&ground) != 0)
        return fail();
    // The search starts toward the camera, where a partner appearing would
    // cover the player: such a spot is refused, and the next search turns
    // aside.
    if (HidesPlayerAt(ground) != 0) return fail();
    *out = ground;
    s.searchDistance = 50;
    return 1;
}

} // namespace player
