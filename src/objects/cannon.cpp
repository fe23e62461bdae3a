#include "src/objects/cannon.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/padrecord.h"
#include "src/common/playerservices.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace objects
{
namespace
{
constexpr RwV3d kUp{0, 1, 0};
constexpr RwInt32 kHintLine = 2;
constexpr RwInt32 kRotateSound = 513;
// Used for the landing prediction alone; Fire gives the ammo manager no speed.
constexpr RwReal kShellSpeed = 350.0f;

RwFrame* FindNamedFrame(RwClump* clump, const char* name)
{
    RwFrame* root = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    if (root == nullptr) return nullptr;
    FrameSearch search;
    // snprintf cuts a long name to the buffer and still terminates it.
    std::snprintf(search.name, sizeof search.name, "%s", name);
    FindFrameByName(root, &search);
    return search.found;
}

const RwMatrix* FrameWorld(RwFrame* frame)
{
    return frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
}

// Turns the matrix about the axis through its own position.
void TurnInPlace(RwMatrix& m, const RwV3d& axis, RwReal angle)
{
    // A rotation applied after the matrix also turns its position, so the position is removed
    // first and put back.
    const RwV3d at = m.pos;
    m.pos = {0, 0, 0};
    RwMatrixRotate(&m, &axis, angle, rwCOMBINEPOSTCONCAT);
    m.pos = at;
}

void PlaceCamera(RwMatrix& camera)
{
    // Puts the camera 24 up and 5 back along its horizontal view: facing (0, 0, 1) from the origin
    // it ends at (0, 24, -5).
    camera.pos = Add(camera.pos, {-5.0f * camera.at.x, 24.0f, -5.0f * camera.at.z});
    RwMatrixMarkChanged(&camera);
}

void SetFrameMatrix(RwFrame* frame, const RwMatrix& m)
{
    if (frame == nullptr) return;
    RwFrameTransform(frame, &m, rwCOMBINEREPLACE);
    RwFrameMarkDirty(frame);
}

// The stick's change of an angle this frame: 70 degrees a second at full tilt.
RwReal StickTurn(RwInt32 axis, RwReal dt)
{
    const RwReal size = static_cast<RwReal>(std::abs(axis));
    // Readings up to 100 are a dead zone. Beyond it the turn grows from zero: 550 gives 35 degrees
    // a second and 1000 gives 70.
    if (size <= 100.0f) return 0;
    const RwReal turn = (size - 100.0f) / 900.0f * dt * 70.0f;
    return axis > 0 ? turn : -turn;
}

InteractiveObjectManager* Manager()
{
    return dynamic_cast<InteractiveObjectManager*>(GetInteractiveObjectManager());
}
} // namespace

void CannonBody::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                           GameMessageParam param)
{
    // Only hits are passed on. The owner is set when the body is registered.
    if (message == Message::Hit && owner != nullptr)
        owner->OnMessage(message, senderType, sender, param);
}

void cannon::Reset()
{
    InteractiveObject::Reset();
    // Only forgets the barrel; Release is what destroys it.
    m_pBarrel = nullptr;
    m_RotateSound = SoundHandle{};
}

void cannon::Release()
{
    InteractiveObject::Release();
    StopRotateSound();
    // The barrel is a clump of its own, so it is destroyed here separately and the pointer cleared
    // against a second release.
    if (m_pBarrel != nullptr)
    {
        RwClumpDestroy(m_pBarrel);
        m_pBarrel = nullptr;
    }
    m_Aim.Stop();
    m_Smoke.Stop();
    m_Marker.Stop();
}

void cannon::LoadModel(const char* modelFile, const char* textureFolder)
{
    InteractiveObject::LoadModel(modelFile, textureFolder);
    m_pBarrel = nullptr;
    if (modelFile == nullptr) return;
    // The barrel stands right after the cannon in the stream, so it is read
    // even when the cannon's own entry held nothing.
    std::string barrel = modelFile;
    // The last occurrence is replaced, so the folder part of the path is kept. A model file with
    // another name falls back to barrel.dff in the texture folder.
    const std::size_t at = barrel.rfind("cannon.dff");
    if (at != std::string::npos)
        barrel.replace(at, std::strlen("cannon.dff"), "barrel.dff");
    else
        barrel = std::string(textureFolder != nullptr ? textureFolder : "") + "barrel.dff";
    m_pBarrel = VpkReader::Instance().ReadClump(barrel.c_str());
    if (RwFrame* frame = m_pBarrel != nullptr ? RwClumpGetFrame(m_pBarrel) : nullptr)
        RwFrameGetWorldMatrix(frame);
}

void cannon::CloneModel(InteractiveObject* source)
{
    auto* other = dynamic_cast<cannon*>(source);
    // Any source that is not a cannon is refused and leaves this object's clumps as they were.
    if (other == nullptr || other->GetObjectType() != 226) return;
    SetClump(other->m_pClump != nullptr ? RwClumpClone(other->m_pClump) : nullptr);
    // Each cannon gets its own copy, since Release destroys the barrel it holds.
    m_pBarrel = other->m_pBarrel != nullptr ? RwClumpClone(other->m_pBarrel) : nullptr;
}

void cannon::Init(std::intptr_t parameter)
{
    InteractiveObject::Init(parameter);
    m_nType = 226;
    m_fSize = 25.0f;
    m_fReach = 15.0f;
    m_fBodyRadius = 17.17f;
    // A pitch of 0 lies below the range Aim allows, so the first pitch change brings the barrel to
    // at least 5.
    m_fPitch = 0;
    m_fYaw = 0;
    m_fCooldown = 0;
    m_bFireHeld = 0;
    m_fHeat = 0;
    m_bOverheated = 0;
    m_Smoke = HeldEffect{};
    m_Aim = HeldEffect{};
    m_Marker = HeldEffect{};
    StartMarker();
}

void cannon::FindFrames()
{
    // Stand and gun belong to the body, the muzzle to the barrel. A frame that is not found stays
    // null, and the users of these pointers test for that.
    m_pStand = FindNamedFrame(m_pClump, "stand");
    m_pGun = FindNamedFrame(m_pClump, "gun");
    m_pMuzzle = FindNamedFrame(m_pBarrel, "st17-1 pineapple center");
}

void cannon::SetPosition(const RwV3d* position, const RwV3d* facing, RwInt32 word)
{
    // The frames are looked up first because the barrel is placed on the gun frame below.
    FindFrames();
    InteractiveObject::SetPosition(position, facing, word);
    const RwMatrix* world = WorldMatrix();
    if (world == nullptr) return;
    m_mCamera = *world;
    PlaceCamera(m_mCamera);
    RwFrame* barrel = m_pBarrel != nullptr ? RwClumpGetFrame(m_pBarrel) : nullptr;
    const RwMatrix* gun = FrameWorld(m_pGun);
    // The two clumps share no hierarchy, so the barrel is set onto the gun's world matrix, or the
    // cannon's own if there is no gun frame.
    SetFrameMatrix(barrel, gun != nullptr ? *gun : *world);
    // Every later turn starts from these: yaw and pitch are absolute.
    m_mBaseCannon = *RwFrameGetMatrix(Frame());
    if (barrel != nullptr) m_mBaseBarrel = *RwFrameGetMatrix(barrel);
}

void cannon::UpdateDistance()
{
    MainChar* player = KindPlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    const RwMatrix* stand = FrameWorld(m_pStand);
    // The distance counts from where the player will stand, not from the cannon's centre.
    const RwV3d* own = stand != nullptr ? &stand->pos : GetPosition();
    if (at == nullptr || own == nullptr)
    {
        Unselectable(2000.0f);
        return;
    }
    // A manned or overheated cannon is not offered.
    if (m_bOverheated != 0 || m_nState == 2)
    {
        Unselectable();
        return;
    }
    const RwV3d d = Sub(*own, *at);
    m_fDistance = RwV3dLength(&d);
    // Full facing whichever way the player looks.
    m_fFacing = 1.0f;
}

void cannon::StartMarker()
{
    // A handle that is no longer owned is dropped first; otherwise the test below would take the
    // effect as still running and not start it again.
    if (!m_Marker.Owned()) m_Marker = HeldEffect{};
    const RwMatrix* world = WorldMatrix();
    if (m_Marker.handle != nullptr || world == nullptr) return;
    RwMatrix above = *world;
    above.pos.y += 14.0f;
    if (m_Marker.Start(532, &above)) GetObjectOutlets().SetEffectLoop(m_Marker.handle);
}

void cannon::StartSmoke()
{
    if (!m_Smoke.Owned()) m_Smoke = HeldEffect{};
    const RwMatrix* muzzle = FrameWorld(m_pMuzzle);
    if (m_Smoke.handle != nullptr || muzzle == nullptr) return;
    if (m_Smoke.Start(424, muzzle)) GetObjectOutlets().SetEffectLoop(m_Smoke.handle);
}

void cannon::StopRotateSound()
{
    if (m_RotateSound.IsValid()) GetKindOutlets().StopSound(m_RotateSound);
    // Cleared so that Aim sees no sound running and can start it again.
    m_RotateSound = SoundHandle{};
}

void cannon::Dismount()
{
    // Gives back camera, player and state. Aim effect, turning sound and hint are left to the
    // callers.
    GetKindOutlets().DeleteEventCamera();
    if (MainChar* player = KindPlayer()) player->BeginScriptedControl(0, -1, nullptr);
    SetState(0);
}

void cannon::Update(RwReal dt)
{
    if (const RwV3d* at = GetPosition()) m_vInteractPoint = {at->x, at->y + 1.0f, at->z};
    if (m_fHeat > 0)
    {
        // Cools whether manned or not: one shot's heat of 1 is gone after 2 seconds.
        m_fHeat -= 0.5f * dt;
        if (m_fHeat <= 0)
        {
            m_fHeat = 0;
            // An overheated cannon comes back only at zero heat, not when it drops under the
            // firing limit: 1.5 takes 3 seconds, and the 5 set by a hit takes 10.
            if (m_bOverheated != 0)
            {
                m_bOverheated = 0;
                m_Smoke.Stop();
                StartMarker();
            }
        }
        else if (m_Smoke.Owned())
        {
            // Keeps the smoke on the muzzle.
            if (const RwMatrix* muzzle = FrameWorld(m_pMuzzle))
                GetObjectOutlets().SetEffectMatrix(m_Smoke.handle, muzzle);
        }
    }
    m_bPointDirty = 0;

    if (m_nState == 2)
    {
        KindOutlets& outlets = GetKindOutlets();
        // Starts the camera again if it has ended while the cannon is still manned.
        if (outlets.HasEventCamera() == 0) outlets.StartObjectCamera(&m_mCamera);
        if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
        // Counts down only while manned, so leaving the cannon does not shorten the wait.
        m_fCooldown = std::max(0.0f, m_fCooldown - dt);
        Aim(dt);
        Fire();
        // Fire may have just overheated the cannon and dismounted the player, in which case the
        // stopped aim effect must not start again.
        if (m_bOverheated == 0) UpdateAimArc();
    }

    RwFrame* barrel = m_pBarrel != nullptr ? RwClumpGetFrame(m_pBarrel) : nullptr;
    // Hits are taken where the barrel is, or at the cannon if there is no barrel.
    if (const RwMatrix* world = FrameWorld(barrel))
        m_Body.position = world->pos;
    else if (const RwV3d* at = GetPosition())
        m_Body.position = *at;
}

void cannon::Aim(RwReal dt)
{
    Framework* framework = GetFramework();
    if (framework == nullptr) return;
    const RwReal yawTurn = StickTurn(framework->padCopy.words[kPadLeftStickX], dt);
    // The clamp belongs to a pitch change: a stick held only sideways turns
    // the cannon and leaves the barrel where it is.
    const RwReal pitchTurn = StickTurn(framework->padCopy.words[kPadLeftStickY], dt);
    const RwReal pitch = pitchTurn != 0 ? std::clamp(m_fPitch + pitchTurn, 5.0f, 45.0f) : m_fPitch;
    const bool pitched = pitch != m_fPitch;
    // Pushing against a pitch limit counts as no movement, so the turning sound stops there as
    // well.
    if (yawTurn == 0 && !pitched)
    {
        StopRotateSound();
        return;
    }
    m_fYaw += yawTurn;
    m_fPitch = pitch;

    // Rebuilt from the base by the total yaw each time, so rounding errors do not pile up over
    // many frames.
    RwMatrix body = m_mBaseCannon;
    TurnInPlace(body, kUp, -m_fYaw);
    RwMatrixMarkChanged(&body);
    SetFrameMatrix(Frame(), body);

    if (RwFrame* barrelFrame = m_pBarrel != nullptr ? RwClumpGetFrame(m_pBarrel) : nullptr)
    {
        const RwV3d centre = m_mBaseCannon.pos;
        const RwV3d offset = Sub(m_mBaseBarrel.pos, centre);
        // The barrel's distance from the cannon's centre, kept constant while it turns.
        const RwReal reach = RwV3dLength(&offset);
        RwMatrix barrel = m_mBaseBarrel;
        barrel.pos = {0, 0, 0};
        RwMatrixRotate(&barrel, &kUp, -m_fYaw, rwCOMBINEPOSTCONCAT);
        // Pitch turns about the right axis after the yaw, copied because the rotation overwrites
        // the matrix it comes from.
        const RwV3d right = barrel.right;
        RwMatrixRotate(&barrel, &right, -m_fPitch, rwCOMBINEPOSTCONCAT);
        // The barrel sits at that distance along its own direction, but its height is held at the
        // base value. From a level base, a pitch of 45 brings it in to about 0.71 of the distance
        // horizontally.
        barrel.pos = Add(centre, Scale(barrel.at, reach));
        barrel.pos.y = m_mBaseBarrel.pos.y;
        RwMatrixMarkChanged(&barrel);
        SetFrameMatrix(barrelFrame, barrel);
    }

    m_mCamera = m_mBaseCannon;
    // Applied before the matrix, this turns the camera in place, so the position need not be taken
    // out. Pitch is left out and the view stays level while the barrel rises.
    RwMatrixRotate(&m_mCamera, &kUp, -m_fYaw, rwCOMBINEPRECONCAT);
    PlaceCamera(m_mCamera);

    // Started once per movement, not every frame.
    if (!m_RotateSound.IsValid())
        m_RotateSound = GetKindOutlets().PlaySound(kRotateSound, GetPosition(), 1);
}

void cannon::Fire()
{
    Framework* framework = GetFramework();
    const RwInt32 word = ButtonRoleTable[0];
    // The word index comes from the button table and is checked before it is used on the pad
    // record.
    if (framework == nullptr || word < 0 || word >= kPadWordCount) return;
    const RwInt32 button = framework->padCopy.words[word];
    if (button == 0)
    {
        m_bFireHeld = 0;
        return;
    }
    // One shot per press: the held mark is set by firing and cleared by releasing. A press during
    // the cooldown is not marked, so it fires when the wait ends if the button still reads 1.
    if (button != 1 || m_bFireHeld != 0 || m_fCooldown > 0 || m_bOverheated != 0) return;
    const RwMatrix* muzzle = FrameWorld(m_pMuzzle);
    if (muzzle == nullptr) muzzle = WorldMatrix();
    if (muzzle == nullptr) return;
    const RwV3d from = muzzle->pos;
    const RwV3d along = muzzle->at;
    m_fCooldown = 1.0f;
    if (AmmoManager* ammo = GetAmmoManager())
        ammo->SpawnAmmo(Shell, &from, &along, static_cast<GameObject*>(nullptr));
    Vibrate(8);
    m_bFireHeld = 1;
    // A second shot 1.2 seconds after the first finds 0.4 left and makes 1.4, which is still
    // allowed. One right after the 1-second cooldown comes to about 1.5, the limit.
    m_fHeat += 1.0f;
    GetKindOutlets().PlaySound(512, &from, 0);
    if (m_fHeat < 1.5f) return;
    m_bOverheated = 1;
    m_Aim.Stop();
    StartSmoke();
    // Overheating ends the manning at once. The marker stays off until Update has cooled the
    // cannon down.
    Dismount();
    GetKindOutlets().MarkHint(kHintLine, 0);
    StopRotateSound();
}

void cannon::UpdateAimArc()
{
    InteractiveObjectManager* manager = Manager();
    Framework* framework = GetFramework();
    if (framework != nullptr && framework->resumeFlag != 0)
    {
        m_Aim.Stop();
        // The lock is kept in the manager, so it outlasts this frame and stops the aim effect in
        // later ones too.
        if (manager != nullptr) manager->m_bAimLock = 1;
    }
    if (manager != nullptr && manager->m_bAimLock != 0)
    {
        m_Aim.Stop();
        return;
    }
    const RwMatrix* muzzle = FrameWorld(m_pMuzzle);
    CollisionRegistry* registry = GetCollisionRegistry();
    if (muzzle == nullptr || registry == nullptr) return;
    if (!m_Aim.Owned()) m_Aim = HeldEffect{};
    if (m_Aim.handle == nullptr)
    {
        if (!m_Aim.Start(541, muzzle)) return;
        GetObjectOutlets().SetEffectLoop(m_Aim.handle);
    }
    const RwV3d m = muzzle->pos;
    const RwV3d a = muzzle->at;
    const RwV3d h = FlatUnit(a);
    // Splits the shell's speed into a horizontal and a vertical part. At 30 degrees they are about
    // 303 and 175.
    const RwReal s = Dot(a, h) * kShellSpeed;
    const RwReal u = a.y * kShellSpeed;
    RwV3d previous = m;
    RwV3d landing = m;
    // Looks up to 4.1 seconds ahead in steps of 0.1, testing the whole stretch since the previous
    // point so that nothing between two points is missed.
    for (int probe = 1; probe <= 41; ++probe)
    {
        const RwReal t = 0.1f * static_cast<RwReal>(probe);
        // Height is u t - 150 t², a fall of 300 per second squared. At 30 degrees, after one
        // second, the shell is 303 away and 25 up.
        const RwV3d p = Add(Add(m, Scale(h, s * t)), {0, u * t - 150.0f * t * t, 0});
        // Without a hit the shell is still flying at the last probe.
        landing = p;
        if (registry->LineTest(this, &previous, &p, CollisionMask::AllButCamera, &m_Body) != 0)
        {
            landing = registry->hitPoint;
            break;
        }
        previous = p;
    }
    const RwMatrix place = PlainAt(landing);
    GetObjectOutlets().SetEffectMatrix(m_Aim.handle, &place);
}

void cannon::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                       GameMessageParam param)
{
    KindOutlets& outlets = GetKindOutlets();
    MainChar* player = KindPlayer();
    if (message == Message::ManOrLeave)
    {
        // While the stage is frozen the player can neither man nor leave the cannon.
        if (StageFrozen() != 0) return;
        // A parameter of 1 mans the cannon; any other value leaves it.
        if (param == 1)
        {
            if (m_nState == 2) return;
            SetState(2);
            outlets.StartObjectCamera(&m_mCamera);
            const RwMatrix* stand = FrameWorld(m_pStand);
            // The player is placed on the stand frame, or on the cannon itself if there is none.
            if (player != nullptr)
                player->BeginScriptedControl(
                    0, 0, const_cast<RwMatrix*>(stand != nullptr ? stand : WorldMatrix()));
            m_Marker.Stop();
            outlets.MarkHint(kHintLine, 1);
            return;
        }
        // Leaving an unmanned cannon does nothing, so the player's control and the camera are not
        // disturbed.
        if (m_nState != 2) return;
        Dismount();
        m_Aim.Stop();
        StopRotateSound();
        StartMarker();
        outlets.MarkHint(kHintLine, 0);
        return;
    }
    if (message != Message::Hit) return;
    if (m_nState == 2)
    {
        // The gunner takes the hit along with the cannon.
        if (player != nullptr) player->OnMessage(message, senderType, sender, param);
        outlets.MarkHint(kHintLine, 0);
        m_bOverheated = 1;
        // Set, not added, so repeated hits restart the same 10 seconds of cooling and never
        // lengthen them.
        m_fHeat = 5.0f;
        m_Aim.Stop();
        StartSmoke();
        outlets.DeleteEventCamera();
        SetState(0);
        StopRotateSound();
    }
    else
    {
        m_bOverheated = 1;
        m_fHeat = 5.0f;
        StartSmoke();
    }
    // Off in both cases; Update brings it back once the cannon has cooled.
    m_Marker.Stop();
}

void cannon::Activate(RwInt32 on)
{
    if (on == m_bActive) return;
    m_bActive = on;
    RwWorld* world = StageRenderWorld();
    // Both clumps enter and leave the render world together. Asking each for its present world
    // keeps one from being added twice or removed when it is not in.
    for (RwClump* clump : {m_pClump, m_pBarrel})
    {
        if (clump == nullptr) continue;
        RwWorld* in = RwClumpGetWorld(clump);
        if (on == 1 && in == nullptr && world != nullptr)
            RwWorldAddClump(world, clump);
        else if (on != 1 && in != nullptr)
            RwWorldRemoveClump(in, clump);
    }
    // Collision follows visibility, so an inactive cannon cannot be hit.
    SetCollision(on == 1 ? 1 : 0);
}

void cannon::SetCollision(RwInt32 on)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return;
    // The registered mark keeps the calls paired: a repeated on or off does nothing.
    if (on != 0 && m_Body.registered == 0)
    {
        m_Body.owner = this;
        registry->Register(&m_Body, 226);
        m_Body.registered = 1;
    }
    else if (on == 0 && m_Body.registered != 0)
    {
        registry->Unregister(&m_Body, 226);
        m_Body.registered = 0;
    }
}

RwInt32 cannon::Interact()
{
    // Only answers whether the cannon can be used now; the manning itself is done by the
    // ManOrLeave message.
    return m_bOverheated == 0 && StageFrozen() == 0 ? 1 : 0;
}

} // namespace objects
