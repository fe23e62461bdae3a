/*
 * Runs the robot as a stack of models, each placed on a frame of the one below: legs on the boss
 * matrix, turret on the legs, body on the turret's neck, and window and pilot on the body.
 * RobotWalker owns the body and the pilot and passes its action down to them, while clip ends move
 * the action on or report to the boss. Load must come before Attach, which looks up the frames
 * used later. Update works upward from the legs, so that each part is placed after the one
 * carrying it. The body carries out the attacks, with their line tests, effects and sounds.
 */
#include "src/bosses/Stage16Parts.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "src/bosses/Stage16Boss.h"
#include "src/common/effectservices.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/common/visualservices.h"
#include "src/effects/BeamRenderer.h"
#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"
#include "src/services/vec3.h"

#include <cstdio>

namespace bosses
{
namespace
{
constexpr RwInt32 kStepSound = 622;
constexpr RwInt32 kDust = 166;
constexpr RwInt32 kEyeCharge = 16201;
constexpr RwInt32 kEyeGlow = 17701;
constexpr RwInt32 kLaserImpact = 16203;
constexpr RwInt32 kLaserStartSound = 610;
constexpr RwInt32 kLaserSound = 611;
constexpr RwInt32 kSmashSound = 621;
constexpr RwInt32 kMuzzle = 16401;
constexpr RwInt32 kFlame = 16402;
constexpr RwInt32 kFlameSound = 640;
constexpr RwInt32 kLaserSenderType = 623;
constexpr RwUInt16 kHitFlash = 4;
constexpr RwReal kVibrationReach = 150.0f;
const RwV3d kXAxis{1.0f, 0.0f, 0.0f};

void WalkerClipEnd(RwInt32 clip, void* data)
{
    static_cast<RobotWalker*>(data)->OnClipEnd(clip);
}

void WalkerStepFrame(RwInt32 frame, void* data)
{
    static_cast<RobotWalker*>(data)->OnStepFrame(frame);
}

void BodyClipEnd(RwInt32 clip, void* data)
{
    static_cast<RobotBody*>(data)->OnClipEnd(clip);
}


} // namespace

void robot::FlashColours(RwClump* clump)
{
    MaterialAnimManager* manager = GetMaterialAnimManager();
    if (manager == nullptr || clump == nullptr) return;
    // A flash that does not loop ends by its own time, and a hit that comes
    // while one still plays starts it again, so that the part never keeps
    // the flash's colour.
    manager->Stop(clump);
    manager->Start(clump, kHitFlash, 0, robot::HitFlashTime);
}

namespace
{
// Height is left out: points (3, 50, 4) and (0, 0, 0) are 5 apart.
RwReal HorizontalDistance(const RwV3d& a, const RwV3d& b)
{
    RwV3d d = vec3::sub(a, b);
    d.y = 0.0f;
    return vec3::length(d);
}

const RwV3d* PositionOf(const RwMatrix* m)
{
    return m != nullptr ? &m->pos : nullptr;
}

void Vibrate()
{
    if (PadService* pads = GetPadService()) pads->StartVibration(1, 3, -1);
}
} // namespace

RwReal robot::BlendTime(RwInt32 action)
{
    switch (action)
    {
        case JumpCrouch:
        case LaserReturn:
        case FlameReturn:
            return 0.5f;
        case JumpFly:
        case JumpLand:
        case 5:
        case LaserFire:
        case FlameFire:
        case 13:
        case SmashEnd:
        case 23:
        case ReelEnd:
            return 0.0f;
        // This exact value is also a signal: RobotBody::SetAction compares the blend with 0.1f to
        // decide whether the eyes must aim anew. Changing it here alone would break that test.
        default:
            return 0.1f;
    }
}

// --- RobotPilot --------------------------------------------------------------

void RobotPilot::Load(const char* model, const char* animation, const char* clipTable)
{
    m_model.Load(model, animation, clipTable, "");
    m_model.Play(0, nullptr, 0.0f, nullptr);
}

void RobotPilot::Attach(RwFrame* seat, const RwMatrix* bossMatrix)
{
    m_pSeat = seat;
    m_pBossMatrix = bossMatrix;
    m_model.Place(GetSeat());
}

void RobotPilot::Update(RwReal dt)
{
    // The seat moves with the body, so the pilot is placed again each time; the walker updates the
    // body first for this reason.
    m_model.Place(GetSeat());
    m_model.Advance(dt);
}

void RobotPilot::SetAction(RwInt32 n)
{
    // The pilot keeps playing clip 0 through every action and only shares the flash of the two
    // hurt actions.
    if (n == robot::Flinch || n == robot::Reel) robot::FlashColours(m_model.GetClump());
}

// --- RobotBody ---------------------------------------------------------------

void RobotBody::Load()
{
    m_model.Load("models\\object\\me16\\body.dff", "models\\object\\me16\\body.anm",
                 "models\\object\\me16\\body.anc", "");
    m_model.Play(0, BodyClipEnd, 0.0f, this);
    m_nAction = 0;
    m_window.Load("models\\object\\me16\\window.dff", nullptr, nullptr, "");
    m_laserSound.Forget();
    m_flameSound.Forget();
}

void RobotBody::Attach(RwFrame* neck, RobotBoss* boss)
{
    m_pNeck = neck;
    m_pBoss = boss;
    m_model.Place(FrameWorld(neck));
    char name[16];
    for (int i = 0; i < GunCount; ++i)
    {
        // Even indices are left guns and odd ones right, numbered in pairs from 1: index 0 is
        // Gun_L01, 1 is Gun_R01 and 2 is Gun_L02.
        std::snprintf(name, sizeof name, i % 2 == 0 ? "Gun_L%02d" : "Gun_R%02d", i / 2 + 1);
        m_pGuns[i] = m_model.FindFrame(name);
        m_gunEffect[i].Drop();
    }
    m_pEyes[0] = m_model.FindFrame("Eye_L");
    m_pEyes[1] = m_model.FindFrame("Eye_R");
    m_pWindowParent = m_model.FindFrame("Window Parent");
    m_window.Place(FrameWorld(m_pWindowParent));
    m_flameEffect.Drop();
    m_mFlameStart = IdentityMatrix();
    m_mFlameEnd = IdentityMatrix();
    for (int eye = 0; eye < 2; ++eye)
    {
        m_eyeEffect[eye].Drop();
        m_impact[eye].Drop();
        m_fBeam[eye] = 10.0f;
    }
    m_laserSound.Forget();
    m_flameSound.Forget();
    m_bEyesAimed = 0;
    m_bChargeMissing = false;
}

void RobotBody::stopLasers()
{
    for (int eye = 0; eye < 2; ++eye)
    {
        m_eyeEffect[eye].Stop();
        m_impact[eye].Stop();
    }
    m_laserSound.Stop();
}

void RobotBody::stopFlame()
{
    for (BossEffect& gun : m_gunEffect)
        gun.Stop();
    m_flameEffect.Stop();
    m_flameSound.Stop();
}

RwInt32 RobotBody::SetAction(RwInt32 n)
{
    // Asking for the running action again changes nothing, so a repeated order does not restart
    // the clip or its sounds.
    if (n == m_nAction) return 0;
    // Firing is ended by the action being left, not by the one being entered, so an interruption
    // such as Flinch also silences the lasers or the flame.
    if (m_nAction == robot::LaserFire) stopLasers();
    if (m_nAction == robot::FlameFire) stopFlame();
    switch (n)
    {
        case robot::LaserCharge:
            for (int eye = 0; eye < 2; ++eye)
                m_eyeEffect[eye].Play(kEyeCharge, FrameWorld(m_pEyes[eye]), false);
            // Only the left eye is checked, because only its charge starts the lasers.
            m_bChargeMissing = !m_eyeEffect[0].Held();
            break;
        case robot::LaserFire:
            // An eye that still holds an effect keeps it, and only an empty slot gets the glow.
            // The left slot is empty when charge has just dropped its finished effect and
            // reported.
            for (int eye = 0; eye < 2; ++eye)
                if (!m_eyeEffect[eye].Held())
                    m_eyeEffect[eye].Play(kEyeGlow, FrameWorld(m_pEyes[eye]), true);
            PlayOnce(kLaserStartSound, PositionOf(FrameWorld(m_pEyes[1])));
            break;
        case robot::FlameReturn:
            m_flameSound.Stop();
            break;
        case robot::SmashEnd:
            PlayOnce(kSmashSound, &m_mFlameStart.pos);
            break;
        case robot::Flinch:
        case robot::Reel:
            robot::FlashColours(m_model.GetClump());
            robot::FlashColours(m_window.GetClump());
            break;
        default:
            break;
    }
    const RwReal blend = robot::BlendTime(n);
    // Actions with the default blend, and the crouch, make the next laser aim start afresh.
    // LaserFire has a blend of 0 and leaves the flag as it is. The exact comparison works because
    // BlendTime returns the same literal.
    if (n == robot::JumpCrouch || blend == 0.1f) m_bEyesAimed = 0;
    m_nAction = n;
    m_model.Play(n, BodyClipEnd, blend, this);
    return 1;
}

void RobotBody::OnClipEnd(RwInt32 clip)
{
    // The body follows its own clip ends beside the walker's. If the body reaches SmashEnd first,
    // the walker's later SetAction finds it already there and returns early, so the smash sound is
    // not played twice.
    switch (clip)
    {
        case robot::JumpCrouch:
            SetAction(robot::JumpFly);
            return;
        case robot::JumpFly:
            SetAction(robot::JumpLand);
            return;
        case robot::JumpLand:
        case robot::SmashEnd:
            SetAction(robot::Walk);
            return;
        case robot::Smash:
            SetAction(robot::SmashEnd);
            return;
        default:
            return;
    }
}

void RobotBody::report(RwInt32 param)
{
    if (m_pBoss != nullptr)
        m_pBoss->OnMessage(Message::BossOrder2003, RobotBoss::Type, nullptr,
                           static_cast<GameMessageParam>(param));
}

void RobotBody::charge(int eye)
{
    BossEffect& effect = m_eyeEffect[eye];
    // The left eye's one-shot charge ending starts the lasers; a charge that
    // could not start leaves nothing to wait for.
    const bool ended = effect.Held() && !effect.Owned();
    if (ended || (eye == 0 && m_bChargeMissing))
    {
        effect.Drop();
        if (eye == 0)
        {
            m_bChargeMissing = false;
            report(robot::LaserCharge);
            // The report can lead the boss to set a new action before it returns. The action is
            // therefore read again, so that no charging glow is added to whatever has begun. If
            // nothing changed, the eye falls through to a looping glow and does not report again
            // while that glow is owned.
            if (m_nAction != robot::LaserCharge) return;
        }
    }
    if (!effect.Held()) effect.Play(kEyeGlow, FrameWorld(m_pEyes[eye]), true);
}

void RobotBody::fireLasers(RwReal dt)
{
    m_model.Place(FrameWorld(m_pNeck));
    const RwMatrix* left = FrameWorld(m_pEyes[0]);
    const RwV3d* target = m_pBoss != nullptr ? m_pBoss->GetAttackTarget() : nullptr;
    // The body turns until TurnFrameToward returns nonzero, and the flag then stops further
    // turning. The step grows with dt: 0.05 seconds allows 8. The walker reads the same flag to
    // hold the turret's clip still.
    if (m_bEyesAimed == 0 && left != nullptr && target != nullptr)
    {
        RwV3d direction = vec3::sub(*target, left->pos);
        if (vec3::normalise(direction, direction) &&
            TurnFrameToward(m_model.GetFrame(), &direction, dt * 160.0f, 1) != 0)
            m_bEyesAimed = 1;
    }
    CollisionRegistry* registry = GetCollisionRegistry();
    for (int eye = 0; eye < 2; ++eye)
    {
        // The beam is stored as a fraction of LaserReach and starts each update at full length. A
        // hit with fraction 0.25 makes Render draw a quarter of the reach.
        m_fBeam[eye] = 1.0f;
        const RwMatrix* at = FrameWorld(m_pEyes[eye]);
        if (registry == nullptr || at == nullptr) continue;
        const RwV3d start = at->pos;
        const RwV3d end = vec3::add(start, vec3::scale(at->at, robot::LaserReach));
        if (registry->LineTest(m_pBoss, &start, &end, robot::LineMask, nullptr) == 0) continue;
        // Both results are copied before the hit object gets its message, because its handler
        // could run another test on the same registry and overwrite them.
        const RwV3d hitPoint = registry->hitPoint;
        const RwReal fraction = registry->fraction;
        // The parameter carries the address of the boss's position, so a receiver has to read it
        // as a pointer, not as a number. A hit without an object sends nothing but still shortens
        // the beam.
        if (GameObject* hit = registry->GetHit(0); hit != nullptr && m_pBoss != nullptr)
            hit->OnMessage(Message::Hit, kLaserSenderType, m_pBoss,
                           reinterpret_cast<GameMessageParam>(m_pBoss->GetPosition()));
        m_fBeam[eye] = fraction;
        RwMatrix impact = IdentityMatrix();
        impact.pos = hitPoint;
        if (m_impact[eye].Owned())
            m_impact[eye].Follow(&impact);
        else
            m_impact[eye].Play(kLaserImpact, &impact, true);
    }
    const RwV3d* right = PositionOf(FrameWorld(m_pEyes[1]));
    if (!m_laserSound.Playing())
        m_laserSound.Play(kLaserSound, right, 1);
    else
        m_laserSound.Move(right);
}

void RobotBody::fireFlame(RwReal dt)
{
    m_model.Place(FrameWorld(m_pNeck));
    const RwV3d* target = m_pBoss != nullptr ? m_pBoss->GetAttackTarget() : nullptr;
    const RwMatrix* neck = FrameWorld(m_pNeck);
    if (target != nullptr && neck != nullptr)
    {
        // The flame aims 100 units above the target's position and, unlike the lasers, has no flag
        // to end the turning, so it follows the target for as long as it fires.
        RwV3d direction = vec3::sub(RwV3d{target->x, target->y + 100.0f, target->z}, neck->pos);
        if (vec3::normalise(direction, direction))
            TurnFrameToward(m_model.GetFrame(), &direction, dt * 360.0f, 1);
    }
    for (int i = 0; i < GunCount; ++i)
    {
        const RwMatrix* gun = FrameWorld(m_pGuns[i]);
        if (!m_gunEffect[i].Held())
            m_gunEffect[i].Play(kMuzzle, gun, true);
        else
            m_gunEffect[i].Follow(gun);
    }
    const RwMatrix* gun = FrameWorld(m_pGuns[FlameGun]);
    // Without the flame gun's frame only the muzzle effects run.
    if (gun == nullptr) return;
    m_mFlameStart = *gun;
    // The flame starts 50 units down the gun's own up axis: a gun at height 200 with up pointing
    // straight up gives a start at height 150. The end then lies FlameReach along the gun's
    // forward axis.
    m_mFlameStart.pos = vec3::sub(m_mFlameStart.pos, vec3::scale(m_mFlameStart.up, 50.0f));
    m_mFlameEnd = m_mFlameStart;
    m_mFlameEnd.pos =
        vec3::add(m_mFlameStart.pos, vec3::scale(m_mFlameStart.at, robot::FlameReach));
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr || registry->LineTest(m_pBoss, &m_mFlameStart.pos, &m_mFlameEnd.pos,
                                                  robot::LineMask, nullptr) == 0)
        return;
    const RwV3d hitPoint = registry->hitPoint;
    GameObject* hit = registry->GetHit(0);
    if (hit != nullptr && m_pBoss != nullptr)
    {
        // Whichever body of a player character the flame met, the player
        // takes the hit.
        const RwInt32 type = hit->GetObjectType();
        GameObject* receiver =
            type == ObjectType::Character1 || type == ObjectType::Character2 ? StagePlayer() : hit;
        if (receiver != nullptr)
            receiver->OnMessage(Message::Hit, RobotBoss::Type, m_pBoss,
                                reinterpret_cast<GameMessageParam>(m_pBoss->GetPosition()));
    }
    // The end is pulled back to the point that was hit before the effect and the sound use it, so
    // both sit where the flame lands.
    m_mFlameEnd.pos = hitPoint;
    if (!m_flameEffect.Held())
        m_flameEffect.Play(kFlame, &m_mFlameEnd, true);
    else
        m_flameEffect.Follow(&m_mFlameEnd);
    if (!m_flameSound.Playing())
        m_flameSound.Play(kFlameSound, &m_mFlameEnd.pos, 1);
    else
        m_flameSound.Move(&m_mFlameEnd.pos);
}

void RobotBody::Update(RwReal dt)
{
    switch (m_nAction)
    {
        case robot::LaserCharge:
            charge(0);
            // The left eye's report may already have started another action, in which case the
            // right eye must not go on charging.
            if (m_nAction == robot::LaserCharge) charge(1);
            break;
        case robot::LaserFire:
            fireLasers(dt);
            break;
        case robot::FlameFire:
            fireFlame(dt);
            break;
        default:
            // The two firing actions place the body themselves, because their turn toward the
            // target has to come after the placement.
            m_model.Place(FrameWorld(m_pNeck));
            break;
    }
    // The window hangs on a frame of the body, so it is placed once the body has its position and
    // aim.
    m_window.Place(FrameWorld(m_pWindowParent));
    m_model.Advance(dt);
}

void RobotBody::Render() const
{
    m_model.Render();
    m_window.Render();
    if (m_nAction != robot::LaserFire) return;
    BeamRenderer* beams = GetBeamRenderer();
    if (beams == nullptr) return;
    for (int eye = 0; eye < 2; ++eye)
        if (const RwMatrix* at = FrameWorld(m_pEyes[eye]))
            beams->DrawAlongMatrix(at, m_fBeam[eye] * robot::LaserReach, 3.0f, nullptr);
}

void RobotBody::Release()
{
    // Effects and sounds stop before the models go, since they were started from matrices of
    // frames inside those models.
    for (int eye = 0; eye < 2; ++eye)
    {
        m_eyeEffect[eye].Stop();
        m_impact[eye].Stop();
    }
    stopFlame();
    m_laserSound.Stop();
    m_model.Release();
    m_window.Release();
}

// --- RobotWalker -------------------------------------------------------------

RobotWalker::~RobotWalker()
{
    Release();
}

void RobotWalker::Load()
{
    // The robot's image folder serves all four of its models.
    RwImageSetSearchPath("models\\object\\me16\\robot\\");
    m_robot.Load("models\\object\\me16\\robot.dff", "models\\object\\me16\\robot.anm",
                 "models\\object\\me16\\robot.anc", "");
    m_robot.Play(robot::Walk, WalkerClipEnd, 0.0f, this);
    m_turret.Load("models\\object\\me16\\Rotate.dff", "models\\object\\me16\\Rotate.anm",
                  "models\\object\\me16\\Rotate.anc", "");
    // The turret plays the same clip number as the legs but has no end callback, so the legs' clip
    // alone decides when the action's clip has ended.
    m_turret.Play(robot::Walk, nullptr, 0.0f, nullptr);
    m_nAction = robot::Walk;
    m_pPilot = new RobotPilot;
    m_pPilot->Load("models\\object\\me16\\boss.dff", "models\\object\\me16\\boss.anm",
                   "models\\object\\me16\\boss.anc");
    m_pBody = new RobotBody;
    m_pBody->Load();
}

void RobotWalker::Attach(RwMatrix* bossMatrix, RobotBoss* boss)
{
    m_pBossMatrix = bossMatrix;
    m_pBoss = boss;
    m_robot.Place(bossMatrix);
    m_vStep = {0, 0, 0};
    m_bTiltFlag = 0;
    // Each lookup needs the part before it: the legs give the turret's mount, the placed turret
    // gives the neck, and the attached body gives the pilot's chair.
    m_pRotateParent = m_robot.FindFrame("rotateparent");
    m_pFeet[0] = m_robot.FindFrame("Left_Foot");
    m_pFeet[1] = m_robot.FindFrame("Right_Foot");
    m_turret.Place(FrameWorld(m_pRotateParent));
    m_pNeck = m_turret.FindFrame("BodyNeck");
    m_pBody->Attach(m_pNeck, boss);
    m_pPilot->Attach(m_pBody->FindFrame("BossChair"), bossMatrix);
    const RwMatrix* world = m_robot.World();
    if (ShadowManager* shadows = GetShadowManager();
        shadows != nullptr && world != nullptr && m_pCaster == nullptr)
    {
        // The shadow manager gets a pointer into the legs' matrix. It is registered once however
        // often Attach runs, and Release must withdraw it before the legs are destroyed.
        m_pCaster = &world->pos;
        shadows->AddCaster(m_pCaster, 40.0f, 1, 1, nullptr);
    }
}

RwInt32 RobotWalker::SetAction(RwInt32 n)
{
    if (n == m_nAction) return 0;
    // A number above ReelEnd starts no clip and leaves the action alone. The body and pilot are
    // then handed the action still in force, and the call returns 1 all the same.
    if (n <= robot::ReelEnd)
    {
        switch (n)
        {
            case robot::Walk:
                PlayOnce(kStepSound, PositionOf(FrameWorld(m_pFeet[0])));
                // The left foot's sound has just been played, so the step cycle is joined at the
                // right foot's frame, 382.
                stepFrameNext(382);
                break;
            case robot::JumpLand:
                PlayOnceEffect(kDust, FrameWorld(m_pFeet[0]));
                PlayOnceEffect(kDust, FrameWorld(m_pFeet[1]));
                break;
            case robot::Flinch:
            case robot::Reel:
                robot::FlashColours(m_robot.GetClump());
                robot::FlashColours(m_turret.GetClump());
                break;
            case robot::LaserFire:
            case robot::FlameFire:
                // The nod starts upward whether or not the turret came round
                // before the aim's clip ended: a nod without a speed would
                // hold the robot in its attack for ever.
                startNod();
                break;
            default:
                break;
        }
        m_nAction = n;
        const RwReal blend = robot::BlendTime(n);
        m_robot.Play(n, WalkerClipEnd, blend, this);
        m_turret.Play(n, nullptr, blend, nullptr);
    }
    m_pBody->SetAction(m_nAction);
    m_pPilot->SetAction(m_nAction);
    return 1;
}

void RobotWalker::report(RwInt32 message, RwInt32 param)
{
    if (m_pBoss != nullptr)
        m_pBoss->OnMessage(message, RobotBoss::Type, nullptr, static_cast<GameMessageParam>(param));
}

void RobotWalker::OnClipEnd(RwInt32 clip)
{
    switch (clip)
    {
        case robot::JumpCrouch:
            // The boss hears of the new jump phase before the robot enters it.
            report(Message::BossOrder2004, robot::JumpFly);
            SetAction(robot::JumpFly);
            return;
        case robot::JumpFly:
        {
            StageWorld* stage = GetStageWorld();
            // With no stage or camera manager only the shake is skipped; the landing itself goes
            // on.
            if (CameraManager* cameras = stage != nullptr ? stage->GetCameraManager() : nullptr)
                cameras->Shake(2.0f, 1.0f);
            Vibrate();
            report(Message::BossOrder2004, robot::JumpLand);
            SetAction(robot::JumpLand);
            return;
        }
        case robot::JumpLand:
            // Walk is set before the report, so that an action the boss orders in reply is not
            // overwritten by it.
            SetAction(robot::Walk);
            report(Message::BossOrder2003, robot::JumpLand);
            return;
        case robot::LaserReturn:
        case robot::FlameReturn:
        case robot::SmashEnd:
        case robot::Flinch:
        case robot::ReelEnd:
            // These clips choose no successor here; what follows them is left to the boss.
            report(Message::BossOrder2003, clip);
            return;
        case robot::FlameAim:
            // The flame starts when its aiming clip ends, whereas the lasers wait for the left
            // eye's charge in RobotBody.
            SetAction(robot::FlameFire);
            return;
        case robot::Smash:
            SetAction(robot::SmashEnd);
            return;
        case robot::Reel:
            SetAction(robot::ReelEnd);
            return;
        default:
            return;
    }
}

void RobotWalker::stepFrameNext(RwInt32 frame)
{
    m_nStepFrame = frame;
    if (AnimModel* walk = m_robot.GetAnim()) walk->SetFrameCallback(frame, WalkerStepFrame, this);
}

void RobotWalker::vibrateNear() const
{
    const RwV3d* player = PlayerPosition();
    // Only horizontal distance counts, and the limit is strict: a player 100 away but high above
    // still feels the step, while one exactly 150 away does not.
    if (player != nullptr && m_pBossMatrix != nullptr &&
        HorizontalDistance(*player, m_pBossMatrix->pos) < kVibrationReach)
        Vibrate();
}

void RobotWalker::OnStepFrame(RwInt32 frame)
{
    // Each step arms the next, in the cycle 301, 338, 382, 415 and back to 301. The first of each
    // pair is a foot's sound and the second its dust. A frame armed without a case here would end
    // the footsteps until Walk is entered again.
    switch (frame)
    {
        case 301:
            PlayOnce(kStepSound, PositionOf(FrameWorld(m_pFeet[0])));
            stepFrameNext(338);
            return;
        case 338:
            PlayOnceEffect(kDust, FrameWorld(m_pFeet[0]));
            vibrateNear();
            stepFrameNext(382);
            return;
        case 382:
            PlayOnce(kStepSound, PositionOf(FrameWorld(m_pFeet[1])));
            stepFrameNext(415);
            return;
        case 415:
            PlayOnceEffect(kDust, FrameWorld(m_pFeet[1]));
            vibrateNear();
            stepFrameNext(301);
            return;
        default:
            return;
    }
}

void RobotWalker::startNod()
{
    m_fTiltSpeed = -20.0f;
    // The flag says whether the next dip below level ends the attack. With a life of 5 or more it
    // is set at once and the turret nods once; below 5, or without a boss, the first dip only sets
    // it and the turret nods a second time.
    m_bTiltFlag = m_pBoss != nullptr && m_pBoss->GetLife() >= 5 ? 1 : 0;
}

void RobotWalker::updateTurret(RwReal dt, bool& advanceTurret)
{
    RwFrame* turret = m_turret.GetFrame();
    switch (m_nAction)
    {
        case robot::LaserCharge:
        case robot::FlameAim:
        {
            const RwV3d* target = m_pBoss != nullptr ? m_pBoss->GetAttackTarget() : nullptr;
            if (target == nullptr || m_pBossMatrix == nullptr) return;
            RwV3d direction = vec3::sub(*target, m_pBossMatrix->pos);
            // Flattened so that the turret swings round without tilting. A target straight above
            // or below leaves no direction, and the turret then does not turn.
            direction.y = 0.0f;
            if (vec3::normalise(direction, direction) &&
                TurnFrameToward(turret, &direction, dt * 180.0f, 1) != 0)
                startNod();
            return;
        }
        case robot::LaserFire:
        case robot::FlameFire:
        {
            const RwMatrix* world = m_turret.World();
            // This is the upward part of the turret's forward axis. For a unit axis 0.5 means 30
            // degrees, so at 20 degrees a second a nod takes about 1.5 seconds up and as long
            // down. Level is exactly 0 and meets neither limit, so the start does not count as the
            // end.
            const RwReal height = world != nullptr ? world->at.y : 0.0f;
            if (height > 0.5f)
                m_fTiltSpeed = 20.0f;
            else if (height < 0.0f)
            {
                if (m_bTiltFlag != 0)
                    SetAction(m_nAction + 1);
                else
                {
                    m_fTiltSpeed = -20.0f;
                    m_bTiltFlag = 1;
                }
            }
            if (turret != nullptr)
            {
                // Combining before the existing matrix tilts the turret about its own side axis,
                // whichever way it faces.
                RwFrameRotate(turret, &kXAxis, dt * m_fTiltSpeed, rwCOMBINEPRECONCAT);
                RwFrameMarkDirty(turret);
            }
            if (m_pBody->IsEyesAimed() != 0) advanceTurret = false;
            return;
        }
        case robot::LaserReturn:
        case robot::FlameReturn:
            // The return clip's end sends the same report from OnClipEnd, so the boss hears from
            // whichever comes first.
            if (m_pBossMatrix != nullptr &&
                TurnFrameToward(turret, &m_pBossMatrix->at, dt * 180.0f, 1) != 0)
                report(Message::BossOrder2003, m_nAction);
            return;
        default:
            // Only outside the attack actions is the turret put back on its mount; doing so during
            // them would undo the turn and nod built up so far.
            m_turret.Place(FrameWorld(m_pRotateParent));
            return;
    }
}

void RobotWalker::Update(RwReal dt)
{
    m_robot.Place(m_pBossMatrix);
    // The planted foot's slide carries the robot; legs without footsteps (or
    // a cross-fade) carry it nowhere.
    const RwV3d* slide = m_robot.Advance(dt);
    m_vStep = slide != nullptr ? *slide : RwV3d{0, 0, 0};
    bool advanceTurret = true;
    // Runs before the body's update, so an attack that ends here has already changed the body's
    // action in the same tick. It also decides whether the turret's clip advances.
    updateTurret(dt, advanceTurret);
    if (advanceTurret) m_turret.Advance(dt);
    m_pBody->Update(dt);
    m_pPilot->Update(dt);
}

void RobotWalker::Render() const
{
    m_robot.Render();
    m_turret.Render();
    if (m_pPilot != nullptr) m_pPilot->Render();
    if (m_pBody != nullptr) m_pBody->Render();
}

RwV3d* RobotWalker::GetPilotPosition()
{
    const RwMatrix* seat = m_pPilot != nullptr ? m_pPilot->GetSeat() : nullptr;
    // The pointer leads into a live matrix, so its value moves with the robot and must not be
    // written through. The fallbacks below mean the result is never null.
    if (seat != nullptr) return const_cast<RwV3d*>(&seat->pos);
    if (m_pBossMatrix != nullptr) return &m_pBossMatrix->pos;
    return &m_vPilotFallback;
}

void RobotWalker::Release()
{
    // Parts go in the reverse order of Attach: the shadow's pointer into the legs first, then the
    // body that hangs on the turret's neck, and the legs last. Cleared pointers let a second call
    // pass over what is gone.
    if (m_pCaster != nullptr)
    {
        if (ShadowManager* shadows = GetShadowManager()) shadows->RemoveCaster(m_pCaster);
        m_pCaster = nullptr;
    }
    if (m_pBody != nullptr)
    {
        m_pBody->Release();
        delete m_pBody;
        m_pBody = nullptr;
    }
    if (m_pPilot != nullptr)
    {
        m_pPilot->Release();
        delete m_pPilot;
        m_pPilot = nullptr;
    }
    m_turret.Release();
    m_robot.Release();
}

} // namespace bosses
