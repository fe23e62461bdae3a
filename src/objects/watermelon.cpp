/*
 * Runs a mounted gun that the player takes over, aims with the stick and fires by holding a
 * button. OnMessage switches between unmanned (state 0) and manned (state 2) and starts the
 * recovery timer on a hit. Update does the continuous work: it counts down recovery, casts the aim
 * line, delivers hits, turns the model and reads the fire button. Sounds and effects are kept in
 * handles that later frames test, so a running one is moved or left alone instead of being started
 * again. SetPosition must have stored the rest matrix before Update can turn the gun from it.
 */
#include "src/objects/watermelon.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "src/common/gameglobals.h"
#include "src/common/padrecord.h"
#include "src/common/playerservices.h"
#include "src/framework/framework.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace objects
{
namespace
{
constexpr RwInt32 kManned = 2;
constexpr RwInt32 kHintLine = 2;
constexpr RwInt32 kTurnWord = 17;
constexpr RwInt32 kTiltWord = 18;
constexpr RwReal kReach = 500.0f;
constexpr RwV3d kUp{0, 1, 0};

// Behind the cannon and above it, where its camera rides.
RwMatrix CameraBehind(const RwMatrix& m)
{
    // The offset is added in world space and ignores at.y, so the camera stays 35 above the gun's
    // position. With a level at of (0, 0, 1) it lands at (0, 35, -70) from the gun.
    RwMatrix camera = m;
    const RwV3d by{m.at.x * -70.0f, 35.0f, m.at.z * -70.0f};
    RwMatrixTranslate(&camera, &by, rwCOMBINEPOSTCONCAT);
    RwMatrixMarkChanged(&camera);
    return camera;
}

// Degrees of turn a stick word gives in the frame: none within 100, 70 a
// second at full deflection (1000).
RwReal StickDegrees(RwInt32 word, RwReal dt)
{
    const RwInt32 a = std::abs(word);
    if (a <= 100) return 0;
    // The factor is 1/900, which maps the range 100 to 1000 onto 0 to 1. A word of 550 gives
    // 450/900 = 0.5, so 35 degrees a second; the sign is put back afterwards.
    const RwReal d = static_cast<RwReal>(a - 100) * 0.0011111111f * dt * 70.0f;
    return word > 0 ? d : -d;
}

// Starts the held effect looping at the matrix, or moves it there.
void LoopAt(HeldEffect& effect, RwInt32 number, const RwMatrix& at)
{
    if (effect.Owned())
    {
        GetObjectOutlets().SetEffectMatrix(effect.handle, &at);
        return;
    }
    effect = HeldEffect{};
    if (effect.Start(number, &at)) GetObjectOutlets().SetEffectLoop(effect.handle);
}
} // namespace

void watermelon::Reset()
{
    // No stop call is made here for the three sounds, the handles are just forgotten. Release is
    // the place that stops them, and it does so before the base class lets go of its own things.
    InteractiveObject::Reset();
    m_TurnSound = SoundHandle{};
    m_SpraySound = SoundHandle{};
    m_BossHitSound = SoundHandle{};
    for (HeldEffect& e : m_aMuzzleEffect)
        e = HeldEffect{};
    m_Splash = HeldEffect{};
}

void watermelon::Release()
{
    StopSound(m_TurnSound);
    StopSound(m_SpraySound);
    StopSound(m_BossHitSound);
    InteractiveObject::Release();
}

// May be called with an empty handle, which Update relies on when it calls this on every idle
// frame. Clearing the handle lets the next IsValid test start the sound afresh.
void watermelon::StopSound(SoundHandle& handle)
{
    if (handle.IsValid()) GetKindOutlets().StopSound(handle);
    handle = SoundHandle{};
}

void watermelon::StartMarker()
{
    // Several paths ask for the marker (Init, leaving the gun, the end of recovery), so one that
    // is already held is kept.
    if (m_Marker.Owned()) return;
    m_Marker = HeldEffect{};
    if (const RwMatrix* world = WorldMatrix())
    {
        RwMatrix above = *world;
        above.pos.y += 22.0f;
        if (m_Marker.Start(532, &above)) GetObjectOutlets().SetEffectLoop(m_Marker.handle);
    }
}

void watermelon::Init(std::intptr_t parameter)
{
    InitKind(parameter, 243, 25.0f, 24.41f);
    m_fPitch = 0;
    m_fYaw = 0;
    m_fSparkTimer = 0;
    m_bFiring = 0;
    // Slots the search doesn't fill must stay null, because PlaceMuzzleEffects uses null to skip a
    // muzzle the model lacks.
    std::fill(std::begin(m_apMuzzleFrame), std::end(m_apMuzzleFrame), nullptr);
    if (RwFrame* root = Frame())
    {
        FrameMultiSearch search;
        search.frames = m_apMuzzleFrame;
        search.maximum = MuzzleSlots;
        std::snprintf(search.name, sizeof search.name, "%s", "Dummy_GunMuzzle");
        RwFrameForAllChildren(root, FindFramesByName, &search);
    }
    m_Splash = HeldEffect{};
    m_bRecovering = 0;
    m_fRecoverTime = 0;
    m_RecoverEffect = HeldEffect{};
    m_Marker = HeldEffect{};
    StartMarker();
    // -1 means no vibration channel is held; 0 counts as a real channel, so the tests compare
    // against zero instead of checking for truth.
    m_nVibration = -1;
}

void watermelon::SetPosition(const RwV3d* position, const RwV3d* facing, RwInt32 word)
{
    m_pSeatFrame = nullptr;
    if (RwFrame* root = Frame())
    {
        FrameSearch search;
        std::snprintf(search.name, sizeof search.name, "%s", "Pomel");
        FindFrameByName(root, &search);
        m_pSeatFrame = search.found;
    }
    InteractiveObject::SetPosition(position, facing, word);
    if (const RwMatrix* world = WorldMatrix())
    {
        m_mCamera = CameraBehind(*world);
        m_vInteractPoint = Add(world->pos, {0, 3.0f, 0});
        // The rest pose has to be read after the base class has placed the object. Update rebuilds
        // the turned model from it and never from the current pose.
        m_mBase = *world;
    }
}

void watermelon::UpdateDistance()
{
    GameObject* player = StagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    RwFrame* seat = m_pSeatFrame != nullptr ? m_pSeatFrame : Frame();
    if (m_nState == kManned || m_bRecovering != 0 || at == nullptr || seat == nullptr)
    {
        Unselectable();
        return;
    }
    const RwV3d d = Sub(RwFrameGetWorldMatrix(seat)->pos, *at);
    m_fDistance = RwV3dLength(&d);
    // A constant facing value means the side the player stands on makes no difference to this
    // object's figure.
    m_fFacing = 1.0f;
}

void watermelon::StopVibration()
{
    if (m_nVibration >= 0) GetKindOutlets().StopVibration(3, m_nVibration);
    m_nVibration = -1;
}

void watermelon::StopSpray()
{
    for (HeldEffect& e : m_aMuzzleEffect)
        e.Stop();
    m_Splash.Stop();
}

// Shared by leaving and by being hit. It doesn't release the player or stop the spray sound: the
// leave path does both itself, while after a hit the player gets the message and the next Update
// ends the sound because the gun is no longer manned.
void watermelon::StandDown()
{
    KindOutlets& outlets = GetKindOutlets();
    outlets.DeleteEventCamera();
    outlets.MarkHint(kHintLine, 0);
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Stop();
    StopSound(m_TurnSound);
    StopSpray();
    StopVibration();
    SetState(0);
    m_bFiring = 0;
}

void watermelon::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                           GameMessageParam param)
{
    MainChar* player = KindPlayer();
    if (message == Message::ManOrLeave)
    {
        if (StageFrozen() != 0) return;
        if (param == 1)
        {
            if (m_nState == kManned) return;
            SetState(kManned);
            GetKindOutlets().StartObjectCamera(&m_mCamera);
            RwFrame* seat = m_pSeatFrame != nullptr ? m_pSeatFrame : Frame();
            if (player != nullptr && seat != nullptr)
                player->BeginScriptedControl(0, 0, RwFrameGetWorldMatrix(seat));
            m_Marker.Stop();
            GetKindOutlets().MarkHint(kHintLine, 1);
            return;
        }
        if (m_nState != kManned) return;
        if (player != nullptr) player->BeginScriptedControl(0, -1, nullptr);
        StandDown();
        StopSound(m_SpraySound);
        StartMarker();
        return;
    }
    if (message != Message::Hit) return;
    if (m_nState == kManned)
    {
        // The player receives the hit with its original sender and parameter before the gun
        // changes state.
        if (player != nullptr) player->OnMessage(message, senderType, sender, param);
        StandDown();
    }
    // Set for a hit in either state, and a further hit during recovery starts the count again.
    // Update takes off half of dt, so 5.0 lasts 10 seconds.
    m_fRecoverTime = 5.0f;
    m_bRecovering = 1;
}

// The line starts at the gun's own position, not at a muzzle. The point is left untouched if the
// matrix or registry is missing or nothing is struck, so callers use it only with a non-null
// result. Point and object are both read from the registry's last test and must be fetched before
// another test runs.
GameObject* watermelon::AimLine(RwV3d* point)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    const RwMatrix* world = WorldMatrix();
    if (registry == nullptr || world == nullptr) return nullptr;
    const RwV3d from = world->pos;
    const RwV3d to = Add(from, Scale(world->at, kReach));
    if (registry->LineTest(this, &from, &to, CollisionMask::AllButCamera, nullptr) == 0)
        return nullptr;
    *point = registry->hitPoint;
    return registry->GetHit(0);
}

void watermelon::PlaceMuzzleEffects()
{
    for (RwInt32 i = 0; i < MuzzleSlots; ++i)
        if (m_apMuzzleFrame[i] != nullptr)
            LoopAt(m_aMuzzleEffect[i], 52301, *RwFrameGetWorldMatrix(m_apMuzzleFrame[i]));
}

void watermelon::Update(RwReal dt)
{
    KindOutlets& outlets = GetKindOutlets();
    if (const RwV3d* at = GetPosition()) m_vInteractPoint = Add(*at, {0, 2.0f, 0});
    m_bPointDirty = 0;

    if (m_bRecovering != 0)
    {
        // Five seconds counted at half speed.
        m_fRecoverTime -= 0.5f * dt;
        if (m_fRecoverTime > 0)
        {
            // Started once and then left looping until the timer runs out; without a position the
            // start is tried again next frame.
            if (!m_RecoverEffect.Owned())
                if (const RwV3d* at = GetPosition())
                {
                    m_RecoverEffect = HeldEffect{};
                    const RwMatrix place = PlainAt(Add(*at, {0, 5.0f, 0}));
                    if (m_RecoverEffect.Start(424, &place))
                        GetObjectOutlets().SetEffectLoop(m_RecoverEffect.handle);
                }
        }
        else
        {
            m_bRecovering = 0;
            m_RecoverEffect.Stop();
            StartMarker();
        }
    }

    // m_bFiring is changed further down, so the sound begins on the Update after the button press.
    if (m_nState == kManned && m_bFiring != 0)
    {
        if (!m_SpraySound.IsValid()) m_SpraySound = outlets.PlaySound(520, GetPosition(), 1);
    }
    else
        StopSound(m_SpraySound);

    bool bossHit = false;
    Framework* framework = GetFramework();
    if (m_nState == kManned)
    {
        // Brings the gun's camera back if the event camera has gone while the player is still
        // manning it.
        if (outlets.HasEventCamera() == 0) outlets.StartObjectCamera(&m_mCamera);
        if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);

        RwV3d point{0, 0, 0};
        // Cast before this frame's stick movement is applied, so it follows the pose left by the
        // previous Update. The splash sits at the aimed point whether or not the gun is firing.
        GameObject* hit = AimLine(&point);
        if (hit == nullptr)
            m_Splash.Stop();
        else
            LoopAt(m_Splash, 541, PlainAt(point));

        if (m_bFiring != 0)
        {
            if (hit != nullptr)
            {
                hit->OnMessage(Message::Hit, 243, this,
                               reinterpret_cast<GameMessageParam>(GetPosition()));
                if (hit->GetObjectType() == ObjectType::BossRobot)
                {
                    if (m_BossHitSound.IsValid())
                        outlets.MoveSound(m_BossHitSound, &point);
                    else
                        m_BossHitSound = outlets.PlaySound(639, &point, 1);
                    bossHit = true;
                }
                // Limits sparks while the hits themselves go out every frame. With dt 0.02 the
                // timer runs 0.05, 0.03, 0.01, -0.01, giving a spark on every third frame. It
                // starts at zero, so the first contact sparks at once.
                m_fSparkTimer -= dt;
                if (m_fSparkTimer <= 0)
                {
                    const RwMatrix spark = PlainAt(point);
                    GetObjectOutlets().PlayEffect(411, &spark);
                    m_fSparkTimer = 0.05f;
                }
            }
            PlaceMuzzleEffects();
        }

        const RwInt32* words = framework != nullptr ? framework->padCopy.words : nullptr;
        const RwReal turn = words != nullptr ? StickDegrees(words[kTurnWord], dt) : 0;
        const RwReal tilt = words != nullptr ? StickDegrees(words[kTiltWord], dt) : 0;
        m_fYaw += turn;
        const RwReal pitch = std::clamp(m_fPitch + tilt, 0.0f, 30.0f);
        // Compared after clamping, so pushing against a stop doesn't count as movement. From 29.5
        // a tilt of 1 gives 30 and moves the gun; the next push leaves 30 and the turning sound
        // ends.
        const bool tilted = pitch != m_fPitch;
        m_fPitch = pitch;
        if (turn == 0 && !tilted)
            StopSound(m_TurnSound);
        else if (RwFrame* frame = Frame())
        {
            // Rebuilt from the rest pose with the total angles, so rounding errors don't build up
            // over frames. Each rotation is combined in front of the earlier ones, which makes the
            // tilt act about the gun's own sideways axis after the turn; swapping the two would
            // tilt it about the unturned axis.
            RwMatrix* modelling = RwFrameGetMatrix(frame);
            *modelling = m_mBase;
            RwMatrixRotate(modelling, &kUp, -m_fYaw, rwCOMBINEPRECONCAT);
            const RwV3d across{1, 0, 0};
            RwMatrixRotate(modelling, &across, -m_fPitch, rwCOMBINEPRECONCAT);
            RwMatrixMarkChanged(modelling);
            RwFrameMarkDirty(frame);
            // The camera gets the turn without the tilt, so it stays level while the barrel rises.
            RwMatrix turned = m_mBase;
            RwMatrixRotate(&turned, &kUp, -m_fYaw, rwCOMBINEPRECONCAT);
            m_mCamera = CameraBehind(turned);
            if (!m_TurnSound.IsValid()) m_TurnSound = outlets.PlaySound(521, GetPosition(), 1);
        }

        // The role table gives the index of the pad word for firing. An index out of range or a
        // missing pad reads as 0, which counts as released and ends a spray in progress.
        const RwInt32 role = ButtonRoleTable[0];
        const RwInt32 button =
            words != nullptr && role >= 0 && role < kPadWordCount ? words[role] : 0;
        // m_bFiring makes this run once per press, so holding the button doesn't restart the clip
        // or the vibration.
        if (button == 1 && m_bFiring == 0)
        {
            if (m_pAnimCtrl != nullptr)
                m_pAnimCtrl->SetClip(0, 0, OnSprayClipEnd, static_cast<ObjectKind*>(this));
            if (m_nVibration < 0) m_nVibration = outlets.StartVibrationChannel(10, 3, -1);
            m_bFiring = 1;
            PlaceMuzzleEffects();
        }
        else if (button == 0 && m_bFiring != 0)
        {
            if (m_pAnimCtrl != nullptr) m_pAnimCtrl->SetClip(-1, -1, nullptr, nullptr);
            m_bFiring = 0;
            StopVibration();
            for (HeldEffect& e : m_aMuzzleEffect)
                e.Stop();
            StopSound(m_SpraySound);
        }
    }
    // Reached in both states, so the boss sound ends on the first frame without a boss hit,
    // including after the player has left.
    if (!bossHit) StopSound(m_BossHitSound);
}

void watermelon::OnSprayClipEnd(RwInt32 clip, void* data)
{
    (void)clip;
    auto* self = Ending<watermelon>(data);
    // The clip can end after the gun was given up, and then no hit may be dealt. Otherwise this
    // adds one hit at the current aim, on top of those Update sends.
    if (self->m_nState == 0) return;
    RwV3d point{0, 0, 0};
    GameObject* hit = self->AimLine(&point);
    if (hit == nullptr) return;
    hit->OnMessage(Message::Hit, 243, self,
                   reinterpret_cast<GameMessageParam>(self->GetPosition()));
    if (hit->GetObjectType() == ObjectType::BossRobot) GetKindOutlets().PlaySound(639, &point, 0);
}

} // namespace objects
