// ch02, the follower with the frying pan: it chases a visible enemy, swings
// the pan when it bumps into it and strikes what lies at the pan's striking
// point. The pan is a model of its own, held in the hand.
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/common/enemyservices.h"
#include "src/common/stageservices.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/player/FollowerClasses.h"
#include "src/player/PartnerFactory.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"
#include "src/services/vec3.h"

namespace player
{
namespace
{
constexpr RwInt32 kChase = 5;
// The chase is stored as motion 13 as well, so the motion alone cannot tell a chase from a swing.
// The code below asks currentClip() wherever the difference matters.
constexpr RwInt32 kSwing = 13;
constexpr RwInt32 kStrike = 15;
constexpr RwInt32 kRecover = 16;
constexpr RwInt32 kPanCarried = 0;
constexpr RwInt32 kPanSwinging = 1;
constexpr RwInt32 kPanSound = 1205;

// Types in the gaps, such as 8, 15 or 27, are not bumped as enemies. FollowerPartner.cpp keeps a
// list of the same ranges for the other followers, so a new type has to go into both.
bool isSmallEnemyKind(RwInt32 type)
{
    return (type >= 1 && type <= 7) || (type >= 10 && type <= 14) || type == 16 ||
           (type >= 19 && type <= 25) || (type >= 28 && type <= 30) || type == 39;
}
} // namespace

// One detector serves every pan follower and outlives each of them, so time and movement gathered
// in one chase carry over until TrackTarget resets them.
PanFollower::Stuck& PanFollower::StuckDetector()
{
    static Stuck stuck;
    return stuck;
}

RwInt32 PanFollower::Init()
{
    if (LoadFollowerModel(numbers_.folder, numbers_.model, numbers_.animation, numbers_.clips,
                          &FollowerMember::OnClipEnd) == 0)
        return 0;
    handFrame = FindChildFrame(rootFrame, "hand");
    // The clump as read is kept untouched as the master; the one drawn and posed is a duplicate,
    // so rebuildPan can make another without reading the file again.
    panAsRead = VpkReader::Instance().ReadClump("models\\object\\ch02\\it01\\it01.dff");
    if (panAsRead != nullptr) pan = DuplicateClump(panAsRead);
    if (pan == nullptr)
    {
        // No pan: the partner fights without one; its animation is stepped
        // over all the same.
        DropPartnerReads(GetObjectType(), 4, 5);
        return 1;
    }
    panFrame = RwClumpGetFrame(pan);
    strikeFrame = FindChildFrame(panFrame, "PanAttack");
    panAnimation = LoadPropController(pan, "models\\object\\ch02\\it01\\it01.anm",
                                      "models\\object\\ch02\\it01\\it01.anc");
    setPanClip(kPanCarried);
    // The pan is no child of the hand: it gets the hand's world matrix here once, and again after
    // each step in Update.
    if (handFrame != nullptr) putFrameAt(panFrame, RwFrameGetWorldMatrix(handFrame));
    RwFrameMarkDirty(rootFrame);
    return 1;
}

void PanFollower::setPanClip(RwInt32 clip)
{
    if (panAnimation != nullptr) panAnimation->SetClip(clip, clip, nullptr, nullptr);
}

void PanFollower::rebuildPan()
{
    // A lost device takes the copy's geometry with it: a new copy is made
    // from the pan as read, and the animation plays on where it was.
    RwClump* fresh = DuplicateClump(panAsRead);
    // The old pan goes only after the duplicate is made. Its frames die with it, so panFrame and
    // strikeFrame must both be looked up again in the new clump.
    RwClumpDestroy(pan);
    pan = fresh;
    panFrame = pan != nullptr ? RwClumpGetFrame(pan) : nullptr;
    // Without a copy the animation has nothing left to pose: it goes with
    // the old pan rather than play on its freed frames.
    if (pan == nullptr) releaseController(panAnimation);
    if (panAnimation != nullptr) panAnimation->SetClump(pan);
    strikeFrame = FindChildFrame(panFrame, "PanAttack");
}

RwInt32 PanFollower::Update(RwReal dt)
{
    Framework* framework = GetFramework();
    // The rebuild runs before anything in this step poses or places the pan, so that no work goes
    // into geometry that is about to be replaced.
    if (framework != nullptr && framework->resumeFlag == 1 && pan != nullptr &&
        panAsRead != nullptr)
        rebuildPan();
    // A result of 0 means the partner has been removed from the stage and deleted. No member may
    // be touched after it, hence the immediate return.
    if (FollowerPartner::Update(dt) == 0) return 0;
    // Done after the family's step, which has moved the body and advanced its clip; placed
    // earlier, the pan would trail the hand by one step.
    if (panFrame != nullptr && handFrame != nullptr)
        putFrameAt(panFrame, RwFrameGetWorldMatrix(handFrame));
    if (panAnimation != nullptr) panAnimation->Update(dt);
    return 1;
}

RwInt32 PanFollower::Render()
{
    FollowerPartner::Render();
    // The family starts drawing the body again during the appearance, but the pan stays away until
    // the partner stands.
    if (commandState != CommandHidden && motion != FollowerMotion::Appear && motion != 3 &&
        pan != nullptr)
        RwClumpRender(pan);
    return 1;
}

RwInt32 PanFollower::Release()
{
    // The controller poses the pan's frames, so it goes before the clump that owns them. The two
    // frame pointers are cleared because they pointed into that clump.
    releaseController(panAnimation);
    destroyClump(panAsRead);
    destroyClump(pan);
    panFrame = strikeFrame = nullptr;
    return FollowerPartner::Release();
}

// Runs on each update that decide() lets through. It starts a chase, moves a running one to the
// enemy now nearest, or ends it when no enemy is left or the partner is out of view.
void PanFollower::FindTarget()
{
    const RwInt32 clip = currentClip();
    // Swing, strike and recovery all run under motion 13 with a clip other than 5. Returning here
    // lets the blow finish on the target it began with.
    if ((motion == FollowerMotion::Attack && clip != kChase) || motion == kStrike ||
        motion == kRecover)
        return;
    target = FindNearestEnemy();
    if (target != nullptr && inView != 0)
        SetMotion(kChase);
    else if (clip == kChase)
        SetMotion(FollowerMotion::Stand);
}

void PanFollower::SetMotion(RwInt32 m)
{
    // The swing is let through although its number equals the stored one: during the chase motion
    // is already 13, and the plain test would drop every swing.
    if (m == motion && m != kSwing) return;
    switch (m)
    {
        case FollowerMotion::Stand:
            motion = m;
            if (model != nullptr) model->Play(0, clipEnd, 0.1f, this, 1.0f);
            setPanClip(kPanCarried);
            return;
        case kChase:
            // The chase is motion 13 playing clip 5.
            if (motion != FollowerMotion::Attack)
            {
                motion = FollowerMotion::Attack;
                if (model != nullptr) model->Play(kChase, clipEnd, 0.1f, this, 1.0f);
            }
            setPanClip(kPanCarried);
            return;
        case 6:
            motion = m;
            if (model != nullptr) model->Play(6, clipEnd, 0.0f, this, 1.0f);
            setPanClip(kPanCarried);
            return;
        case kSwing:
            // The body swings only out of a running chase, so repeated bumps during the blow do
            // not start clip 13 again.
            if (currentClip() == kChase)
            {
                motion = kSwing;
                if (model != nullptr) model->Play(kSwing, clipEnd, 0.1f, this, 1.0f);
            }
            setPanClip(kPanSwinging);
            return;
        case kStrike:
        {
            // Counts strikes and stays within 0 to 99: after 99 it returns to 0.
            counter = (counter + 1) % 100;
            const RwV3d at = RootPosition();
            PlaySoundAt(kPanSound, &at);
            // The family plays clip 15 but does not store it, so motion stays 13 and movementStep
            // keeps calling TrackTarget, whose strike case needs that.
            FollowerPartner::SetMotion(m);
            return;
        }
        case kRecover:
            FollowerPartner::SetMotion(m);
            return;
        default:
            FollowerPartner::SetMotion(m);
            setPanClip(kPanCarried);
            return;
    }
}

// Reads the registry's first hit, so it must be called straight after the query that found the
// bump, before another query replaces the result.
void PanFollower::OnBump(RwInt32 objectType)
{
    if (isSmallEnemyKind(objectType))
    {
        if (inView == 0) return;
        CollisionRegistry* registry = GetCollisionRegistry();
        GameObject* first = registry != nullptr ? registry->GetHit(0) : nullptr;
        if (first == nullptr) return;
        // The enemy actually touched replaces the one chased, so the blow goes to whatever stands
        // in the way.
        target = first;
        if (const RwV3d* at = first->GetPosition())
        {
            RwV3d to = vec3::sub(*at, RootPosition());
            to.y = 0.0f;
            // The direction becomes the frame's axis: a unit one, or the
            // model is drawn stretched and steps by its length.
            if (vec3::normalise(to, to) && rootFrame != nullptr) SetFrameDirection(rootFrame, &to);
        }
        SetMotion(kSwing);
        return;
    }
    // Touching the player stops the partner, except in a chase, which goes on past the player.
    if (objectType == ObjectType::Character1 && currentClip() != kChase)
        SetMotion(FollowerMotion::Stand);
}

void PanFollower::TrackTarget(RwReal dt)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    switch (currentClip())
    {
        case kChase:
        {
            // Scales only this method's own copy of dt: the chase covers more ground, while the
            // animation keeps the caller's time.
            dt *= speedScale;
            if (target != nullptr)
            {
                auto* enemy = dynamic_cast<SmallEnemy*>(target);
                if (enemy != nullptr && enemy->IsNotDefeated() == 0)
                {
                    SetMotion(FollowerMotion::Stand);
                    return;
                }
                turnToTarget(dt * 300.0f);
            }
            RwV3d stepVector = vec3::scale(Forward(), dt * 70.0f);
            if (registry != nullptr && GetStageWorld() != nullptr)
            {
                const RwV3d from = RootPosition();
                // The sweep reaches two units beyond the moving radius, so with the family's
                // radius of 12 an enemy is met at 14, before the body is pressed against it.
                if (registry->SweepSphere(this, &from, &stepVector, moveRadius + 2.0f,
                                          CollisionMask::AllButCamera, 0, nullptr) != 0)
                    if (GameObject* first = registry->GetHit(0)) OnBump(first->GetObjectType());
            }
            MoveWithCollision(&stepVector, 1, 1);
            // Two seconds without five units of progress end the chase.
            Stuck& stuck = StuckDetector();
            // The steps are summed with their signs, so running to and fro cancels out. At a
            // scaled dt of 1/60 a free step is about 1.17 units, and the fifth one passes five
            // units and clears the detector.
            stuck.movement.x += stepVector.x;
            stuck.movement.z += stepVector.z;
            if (vec3::length(stuck.movement) > 5.0f)
                stuck = Stuck{};
            else
            {
                stuck.time += dt;
                if (stuck.time >= kStuckSeconds)
                {
                    stuck = Stuck{};
                    SetMotion(FollowerMotion::Stand);
                }
            }
            Translate(stepVector);
            return;
        }
        case kStrike:
        {
            // This is tested on each update while clip 15 plays, so one strike can send the
            // message several times.
            if (registry == nullptr || strikeFrame == nullptr) return;
            const RwV3d point = RwFrameGetWorldMatrix(strikeFrame)->pos;
            if (registry->QuerySphere(this, &point, nullptr, 7.0f, CollisionMask::AllButCamera, 0,
                                      nullptr) > 0)
                if (GameObject* first = registry->GetHit(0))
                    first->OnMessage(Message::PartnerAction, GetObjectType(), this,
                                     reinterpret_cast<GameMessageParam>(&storedPosition));
            return;
        }
        default:
            return;
    }
}

void PanFollower::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                            GameMessageParam param)
{
    if (message == Message::Hit)
    {
        // ch02 never dodges.
        if (teleportPending == 0 && commandState == CommandIdle) SetMotion(FollowerMotion::Hit);
        return;
    }
    FollowerPartner::OnMessage(message, senderType, sender, param);
}

bool PanFollower::ClipEnded(RwInt32 clip, bool& skipDone)
{
    // A full blow is chained here: the end of clip 13 starts 15, the end of 15 starts 16, and the
    // end of 16 brings the partner to a stand.
    switch (clip)
    {
        case 3:
            skipDone = true;
            break;
        case 4:
        case FollowerMotion::Hit:
        case kRecover:
        case 17:
        case 18:
            SetMotion(FollowerMotion::Stand);
            break;
        case FollowerMotion::Run:
            if (playerDistance < kNear && inView != 0) SetMotion(FollowerMotion::Stand);
            break;
        case kSwing:
            SetMotion(kStrike);
            break;
        case kStrike:
            SetMotion(kRecover);
            break;
        default:
            break;
    }
    // True for every clip, so the shared clip ends do not run for this class, even for clips not
    // listed above.
    return true;
}

} // namespace player
