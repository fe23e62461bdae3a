/*
 * Keeps the stage's projectiles in a fixed table of slots and carries them from creation to
 * removal. Preloading fills model records shared by type number; spawning picks a record, builds
 * the matching class and hands it the record's model, clips and extra word; the per-frame update
 * then runs each projectile and frees the slots of those that ended. Projectiles reach sound,
 * effects, shadows, camera and hints through one replaceable outlets object, which mostly does
 * nothing when a service is absent. The helpers between the two cover hit messages, directions,
 * reflections and frame matrices. Records must outlive the projectiles made from them, which is
 * why teardown releases the slots first.
 */
#include "src/objects/AmmoManager.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/PadManager.h"
#include "src/framework/VPKlib.h"
#include "src/framework/audioplay.h"
#include "src/common/gameglobals.h"
#include "src/framework/framework.h"
#include "src/objects/BouncingBalls.h"
#include "src/objects/GroundShots.h"
#include "src/objects/HomingShots.h"
#include "src/objects/LobbedShells.h"
#include "src/objects/MortarTarget.h"
#include "src/objects/PowerShots.h"
#include "src/objects/StraightShots.h"
#include "src/services/AnimController.h"
#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "src/effects/BeamRenderer.h"
#include "src/effects/SpecEffMan.h"
#include "src/ui/StageHint.h"
#include "src/ui/UIManager.h"
#include "src/common/bossservices.h"
#include "src/common/visualservices.h"

#include <cmath>
#include <string>

// Outlets ----------------------------------------------------------------------------------

void AmmoOutlets::PlaySound(RwInt32 id, const RwV3d* position)
{
    // The audio player takes the position as a pointer to the first of three floats, x, y and z
    // lying in a row in RwV3d. A null position is passed on as null instead of being dereferenced.
    AudioPlayer* audio = GetAudioPlayer();
    if (audio == nullptr) return;
    audio->PlaySE(id, 0, position != nullptr ? &position->x : nullptr);
}

namespace
{
// Effects travel as plain integer words so that projectile classes need not know the handle type;
// the word is the handle's address and 0 means no effect.
SpecEffHandle* HandleOf(std::intptr_t effect)
{
    return reinterpret_cast<SpecEffHandle*>(effect);
}
} // namespace

std::intptr_t AmmoOutlets::PlayEffect(RwInt32 number, const RwMatrix* matrix)
{
    // Returns 0 when there is no effect manager or no matrix, which the other effect calls accept
    // and ignore.
    SpecEffMan* effects = GetSpecEffMan();
    if (effects == nullptr || matrix == nullptr) return 0;
    return reinterpret_cast<std::intptr_t>(effects->PlaySpecEff(number, matrix));
}

RwInt32 AmmoOutlets::GetEffectSerial(std::intptr_t effect)
{
    // -1 stands for no effect. The serial is read through the handle, so the handle object itself
    // must still exist.
    return effect != 0 ? HandleOf(effect)->GetSerial() : -1;
}

void AmmoOutlets::SetEffectLoop(std::intptr_t effect)
{
    if (effect != 0) HandleOf(effect)->SetLoop();
}

void AmmoOutlets::SetEffectMatrix(std::intptr_t effect, const RwMatrix* matrix)
{
    if (effect != 0) HandleOf(effect)->SetMatrix(matrix);
}

void AmmoOutlets::StopEffect(std::intptr_t effect)
{
    if (effect != 0) HandleOf(effect)->Stop();
}

void AmmoOutlets::AddShadowCaster(const RwV3d* position, RwReal radius, RwInt32 viewTest,
                                  RwInt32 farCut, RwInt32* third)
{
    if (ShadowManager* shadows = GetShadowManager())
        shadows->AddCaster(position, radius, viewTest, farCut, third);
}

void AmmoOutlets::RemoveShadowCaster(const RwV3d* position)
{
    if (ShadowManager* shadows = GetShadowManager()) shadows->RemoveCaster(position);
}

void AmmoOutlets::RegisterModelShadow(GameObject* owner, RwClump* clump)
{
    if (SimpleShadow* shadows = GetSimpleShadow()) shadows->RegisterModel(owner, clump);
}

void AmmoOutlets::UnregisterModelShadow(GameObject* owner)
{
    if (SimpleShadow* shadows = GetSimpleShadow()) shadows->Unregister(owner);
}

void AmmoOutlets::RegisterShadow(GameObject* owner, const RwV3d* position, RwReal radius)
{
    if (SimpleShadow* shadows = GetSimpleShadow()) shadows->Register(owner, position, radius, 0);
}

std::intptr_t AmmoOutlets::PlayLoopingSound(RwInt32 id, const RwV3d* position)
{
    AudioPlayer* audio = GetAudioPlayer();
    if (audio == nullptr) return 0;
    // The argument 1 asks for looping, where PlaySound passes 0.
    const SoundHandle handle = audio->PlaySE(id, 1, position != nullptr ? &position->x : nullptr);
    if (!handle.IsValid()) return 0;
    // The sound handle is copied to the heap so that it too can travel as one integer word. The
    // caller owns that copy and must give it back through StopSound, or it leaks.
    return reinterpret_cast<std::intptr_t>(new SoundHandle(handle));
}

void AmmoOutlets::MoveSound(std::intptr_t sound, const RwV3d* position)
{
    AudioPlayer* audio = GetAudioPlayer();
    // A null position leaves the sound where it was.
    if (sound == 0 || audio == nullptr || position == nullptr) return;
    audio->SetSEPosition(*reinterpret_cast<SoundHandle*>(sound), &position->x);
}

void AmmoOutlets::StopSound(std::intptr_t sound)
{
    if (sound == 0) return;
    auto* handle = reinterpret_cast<SoundHandle*>(sound);
    // The copy is deleted even when no audio player is left to stop the sound. The word is dead
    // after this call, so holders must set theirs to 0, as AmmoSound::Stop does.
    if (AudioPlayer* audio = GetAudioPlayer()) audio->StopSE(*handle);
    delete handle;
}

namespace
{
// The hint is looked up afresh on each call, so no pointer to it outlives its stage.
StageHint* StageHintObject()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetStageHint() : nullptr;
}
} // namespace

void AmmoOutlets::MarkHint(RwInt32 line, RwInt32 on)
{
    if (StageHint* hint = StageHintObject()) hint->MarkHint(line, on);
}

void AmmoOutlets::BlinkHint(RwInt32 on)
{
    if (StageHint* hint = StageHintObject()) hint->StartBlink(on);
}

void AmmoOutlets::MakeObjectFromModel(RwInt32 type, RwClump* clump)
{
    InteractiveObjectManager* objects = GetInteractiveObjectManager();
    // Without a manager or a model nothing is created, and the caller gets no sign of it.
    if (objects == nullptr || clump == nullptr) return;
    objects->CreateObjectFromModel(type, clump);
}

void AmmoOutlets::SetMarkerPosition(const RwV3d* position)
{
    TargetMarker* marker = GetTargetMarker();
    if (marker != nullptr && position != nullptr) marker->SetPosition(position);
}

void AmmoOutlets::RenderMarker(RwTexture* texture, RwReal angle, RwReal alpha)
{
    if (TargetMarker* marker = GetTargetMarker()) marker->Render(texture, angle, alpha);
}

void AmmoOutlets::ShakeCamera(RwReal amplitude, RwReal duration)
{
    StageWorld* stage = GetStageWorld();
    CameraManager* cameras = stage != nullptr ? stage->GetCameraManager() : nullptr;
    if (cameras != nullptr) cameras->Shake(amplitude, duration);
}

// The leading :: in the body selects the global function; without it the name would find this
// method and call itself without end.
void AmmoOutlets::SetStageImpact(RwInt32 level, RwReal duration)
{
    ::SetStageImpact(level, duration);
}

void AmmoOutlets::StartVibration(RwInt32 pattern, RwInt32 motorMask, RwInt32 channel)
{
    if (PadService* pads = RequirePadService("projectile vibration"))
        pads->StartVibration(pattern, motorMask, channel);
}

void AmmoOutlets::StartWarningFlash()
{
    if (UIManager* ui = GetUIManager()) ui->StartWarningFlash();
}

void AmmoOutlets::SpawnItem(RwInt32 type, const RwV3d* position, const RwV3d* direction,
                            RwInt32 value)
{
    if (ItemManager* items = GetItemManager()) items->SpawnItem(type, position, direction, value);
}

namespace
{
// The default object serves until another is installed.
AmmoOutlets defaultOutlets;
AmmoOutlets* installedOutlets = nullptr;
} // namespace

AmmoOutlets& GetAmmoOutlets()
{
    // Returns a reference that must not be kept across SetAmmoOutlets, since the next call may
    // give a different object.
    return installedOutlets != nullptr ? *installedOutlets : defaultOutlets;
}

// The installed object is not owned here: it has to stay alive until it is replaced. Passing null
// goes back to the default.
void SetAmmoOutlets(AmmoOutlets* outlets)
{
    installedOutlets = outlets;
}

// Shared helpers ---------------------------------------------------------------------------

StageAmmoManager* GetStageAmmoManager()
{
    // Gives null both when there is no manager and when the current one is of another class, so
    // callers need a single test.
    return dynamic_cast<StageAmmoManager*>(GetAmmoManager());
}

// Copies the hit objects out of the registry before messages are sent. A receiver may start a
// collision query of its own, and the list being walked must not change with it. Empty entries are
// skipped, so the result can be shorter than the count.
std::vector<GameObject*> TakeHits(const CollisionRegistry& registry, RwInt32 count)
{
    std::vector<GameObject*> out;
    for (RwInt32 i = 0; i < count; ++i)
        if (GameObject* hit = registry.GetHit(i)) out.push_back(hit);
    return out;
}

void SendToAll(const std::vector<GameObject*>& objects, RwInt32 message, RwInt32 senderType,
               GameObject* sender, const void* param)
{
    // The objects are borrowed pointers, so each must still exist when its turn comes.
    for (GameObject* object : objects)
        object->OnMessage(message, senderType, sender, PointerParam(param));
}

void SendToFirstHit(const CollisionRegistry& registry, RwInt32 message, RwInt32 senderType,
                    GameObject* sender, const void* param)
{
    // One entry is read and used at once, so no copy of the hit list is needed here.
    if (GameObject* first = registry.GetHit(0))
        first->OnMessage(message, senderType, sender, PointerParam(param));
}

// Remembers the effect's serial beside its handle, because a handle may come to stand for a later
// effect. Starting a new effect overwrites the handle without stopping the earlier one, so call
// Stop first if that one should end.
void AmmoEffect::Play(RwInt32 number, const RwMatrix* matrix, bool loop)
{
    AmmoOutlets& outlets = GetAmmoOutlets();
    handle = outlets.PlayEffect(number, matrix);
    if (handle == 0) return;
    if (loop) outlets.SetEffectLoop(handle);
    serial = outlets.GetEffectSerial(handle);
}

bool AmmoEffect::IsOwn() const
{
    // The handle is tested first, so a serial left over from an earlier effect does no harm once
    // the handle is 0.
    return handle != 0 && GetAmmoOutlets().GetEffectSerial(handle) == serial;
}

void AmmoEffect::Follow(const RwMatrix* matrix)
{
    // When the serial no longer matches, the handle is dropped rather than moving an effect that
    // belongs to someone else.
    if (IsOwn())
        GetAmmoOutlets().SetEffectMatrix(handle, matrix);
    else
        handle = 0;
}

void AmmoEffect::Stop()
{
    // An effect is stopped only while it is still this projectile's own; the handle is forgotten
    // either way.
    if (IsOwn()) GetAmmoOutlets().StopEffect(handle);
    handle = 0;
}

void AmmoSound::Play(RwInt32 id, const RwV3d* position)
{
    // The word stands for a heap copy, so a sound already held must be stopped before another is
    // started here.
    handle = GetAmmoOutlets().PlayLoopingSound(id, position);
}

void AmmoSound::Follow(const RwV3d* position)
{
    if (handle != 0) GetAmmoOutlets().MoveSound(handle, position);
}

void AmmoSound::Stop()
{
    if (handle != 0) GetAmmoOutlets().StopSound(handle);
    // Clearing the word makes a second Stop harmless, where passing it on again would delete the
    // copy twice.
    handle = 0;
}

MainChar* StagePlayer()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetPlayer() : nullptr;
}

BossObject* StageBoss()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetBoss() : nullptr;
}

RwV3d PlayerFacing(MainChar* player)
{
    RwFrame* frame = player != nullptr ? player->GetFacingFrame() : nullptr;
    // Without a player or a facing frame the world's z axis is the answer, so callers get a usable
    // direction.
    if (frame == nullptr) return {0, 0, 1};
    return RwFrameGetWorldMatrix(frame)->at;
}

// True in player state 33 whatever the direction. Otherwise the counter flag must be set and the
// player must face against the given direction: for unit vectors, head-on gives a dot product of
// -1, and a limit of -0.5 accepts angles of more than 120 degrees between the two.
bool PlayerStrikesBack(MainChar* player, const RwV3d& facing, RwReal limit)
{
    if (player == nullptr) return false;
    if (player->GetStateNumber() == 33) return true;
    const RwV3d playerFacing = PlayerFacing(player);
    return player->GetCounterFlag() != 0 && RwV3dDotProduct(&playerFacing, &facing) < limit;
}

// Derives the surface normal from what the collision took away: allowed minus asked movement
// points out of the wall. Asking for (1,0,0) and getting (0,0,0) gives (-1,0,0).
RwV3d SlideNormal(const RwV3d& asked, const RwV3d& allowed)
{
    RwV3d normal{allowed.x - asked.x, allowed.y - asked.y, allowed.z - asked.z};
    // Equal movements mean nothing was touched, reported as a zero vector. Written as a negated
    // comparison, the test also catches a length that is not a number.
    if (!(RwV3dLength(&normal) > 0.0f)) return {0, 0, 0};
    RwV3dNormalize(&normal, &normal);
    return normal;
}

RwV3d ReflectHorizontal(const RwV3d& direction, const RwV3d& asked, const RwV3d& allowed)
{
    const RwV3d n = SlideNormal(asked, allowed);
    // With no contact, or a push straight up or down, there is no wall to bounce from and the
    // direction stays as it was.
    if (n.x == 0.0f && n.z == 0.0f) return direction;
    // The usual mirror formula, direction minus twice its part along the normal. For (1,0,0)
    // against (-1,0,0) the factor is -2, so x becomes 1 - 2 = -1. Height is set to 0, and what
    // remains is scaled back to length 1.
    const RwReal d = 2.0f * RwV3dDotProduct(&direction, &n);
    RwV3d out{direction.x - d * n.x, 0, direction.z - d * n.z};
    if (!(RwV3dLength(&out) > 0.0f)) return direction;
    RwV3dNormalize(&out, &out);
    return out;
}

void MatrixFacing(RwMatrix* m, const RwV3d& position, const RwV3d& direction)
{
    // A zero direction leaves this default, so the matrix still gets a valid forward axis.
    RwV3d at{0, 0, 1};
    if (RwV3dLength(&direction) > 0.0f) RwV3dNormalize(&at, &direction);
    const RwV3d worldUp{0, 1, 0};
    RwV3d right;
    // The cross product vanishes when the direction is parallel to world up, and normalising it
    // would divide by nearly zero.
    RwV3dCrossProduct(&right, &worldUp, &at);
    // Straight up or down: any horizontal right axis will do.
    if (RwV3dLength(&right) < 1e-6f) right = {1, 0, 0};
    RwV3dNormalize(&right, &right);
    RwV3d up;
    // Up is rebuilt from forward and right, not taken from world up, so that the axes stay
    // perpendicular for sloping directions.
    RwV3dCrossProduct(&up, &at, &right);
    RwV3dNormalize(&up, &up);
    m->right = right;
    m->up = up;
    m->at = at;
    m->pos = position;
    // The axes and position were written directly into the matrix, so its flags have to be brought
    // up to date for later matrix operations.
    RwMatrixMarkChanged(m);
    RwMatrixUpdateFlags(m, nullptr);
}

// Gives the unit direction from the first point to the second with height ignored. From (0,0,0) to
// (3,5,4) the length is 5 and the result (0.6, 0, 0.8).
RwV3d HorizontalDirection(const RwV3d& a, const RwV3d& b)
{
    const RwReal dx = b.x - a.x;
    const RwReal dz = b.z - a.z;
    const RwReal length = std::sqrt(dx * dx + dz * dz);
    // Points directly above each other have no horizontal direction, so the z axis is returned
    // instead of dividing by zero.
    if (!(length > 0.0f)) return {0, 0, 1};
    return {dx / length, 0, dz / length};
}

RwReal HorizontalDistance(const RwV3d& a, const RwV3d& b)
{
    const RwReal dx = b.x - a.x;
    const RwReal dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

void SetFrameMatrix(RwFrame* frame, const RwMatrix* m)
{
    if (frame == nullptr) return;
    // Replaces the frame's local matrix outright, so a rotation gathered there earlier is lost.
    RwFrameTransform(frame, m, rwCOMBINEREPLACE);
}

// Adds a turn to the frame's present rotation and then puts it at the given place. The angle is a
// step for this call, not an absolute value.
void SpinFrameAt(RwFrame* frame, const RwV3d& axis, RwReal angle, RwV3d position)
{
    if (frame == nullptr) return;
    RwMatrix* local = RwFrameGetMatrix(frame);
    // A rotation applied after the existing matrix also turns its position, so without this the
    // model would circle the parent's origin instead of spinning in place.
    local->pos = {0, 0, 0};
    RwFrameRotate(frame, &axis, angle, rwCOMBINEPOSTCONCAT);
    local->pos = position;
    // The position was written behind the frame's back after the rotation, so the frame must be
    // marked for its world matrix to be recomputed.
    RwFrameMarkDirty(frame);
}

// Gives the horizontal axis about which something moving along the facing rolls forward: facing
// (0,0,1) yields (1,0,0). A vertical facing has no such axis and gets the x axis.
RwV3d SpinAxisFor(const RwV3d& facing)
{
    const RwV3d up{0, 1, 0};
    RwV3d axis;
    RwV3dCrossProduct(&axis, &up, &facing);
    if (!(RwV3dLength(&axis) > 1e-6f)) return {1, 0, 0};
    RwV3dNormalize(&axis, &axis);
    return axis;
}

RwFrame* ClumpFrame(RwClump* clump)
{
    return clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
}

// The pointer leads into the frame's own world matrix, so it is valid only as long as the frame is
// and shows later moves once that matrix is brought up to date.
RwV3d* FrameWorldPosition(RwFrame* frame)
{
    return frame != nullptr ? &RwFrameGetWorldMatrix(frame)->pos : nullptr;
}

// The base ---------------------------------------------------------------------------------

void Ammo::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                     GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    // The message sets the holder, which is told when the projectile ends, and leaves m_pOwner
    // from the spawn untouched.
    if (message == Message::SetProjectileOwner) m_pHolder = reinterpret_cast<GameObject*>(param);
}

RwV3d* Ammo::GetPosition()
{
    // Null while the projectile has no model, so callers must test it.
    return FrameWorldPosition(ClumpFrame(m_pClump));
}

// Accepts the spawn without using any argument. A derived class that returns 0 here is deleted at
// once by SpawnAmmo.
RwInt32 Ammo::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                   std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)handle;
    (void)owner;
    (void)clump;
    (void)clips;
    (void)extra;
    (void)a;
    (void)b;
    return 1;
}

// Nonzero keeps the projectile in its slot; 0 makes UpdateAll end it through Kill.
RwInt32 Ammo::Update(RwReal dt)
{
    (void)dt;
    return 1;
}

void Ammo::Render()
{
    if (m_pClump != nullptr) RwClumpRender(m_pClump);
}

// Kill is the ending with its consequences and Release the quiet cleanup. They are the same here
// until a derived class adds to one; either way the object is deleted by the manager afterwards.
void Ammo::Kill()
{
    Release();
}

void Ammo::Release() {}

void Ammo::InitBase(RwInt32 handle, GameObject* owner)
{
    m_nHandle = handle;
    m_pOwner = owner;
    // A new projectile has no holder until the message in OnMessage names one.
    m_pHolder = nullptr;
}

// Passes the projectile itself as sender, so it must still be intact when this is called.
void Ammo::NotifyHolder()
{
    if (m_pHolder != nullptr)
        m_pHolder->OnMessage(Message::ProjectileEnded, GetObjectType(), this, 0);
}

// Each projectile gets its own clone, so moving or destroying it leaves the record's model alone.
// The base fields are set only on success; on false the caller should refuse the spawn.
bool Ammo::TakeModelCopy(RwInt32 handle, GameObject* owner, RwClump* model)
{
    m_pClump = model != nullptr ? RwClumpClone(model) : nullptr;
    if (m_pClump == nullptr) return false;
    InitBase(handle, owner);
    return true;
}

void Ammo::DestroyModelCopy()
{
    if (m_pClump != nullptr) RwClumpDestroy(m_pClump);
    // Cleared so that a repeated call does not destroy the clone twice.
    m_pClump = nullptr;
}

bool Ammo::HitAndSlide(CollisionRegistry& registry, RwInt32 count, RwInt32 senderType,
                       const void* param, const RwV3d* position, RwV3d* slide, RwReal radius)
{
    // The hits are delivered before the slide, because MoveAndSlide works on the same registry and
    // the count belongs to the query already made.
    SendToAll(TakeHits(registry, count), Message::Hit, senderType, this, param);
    return HeldThrough(registry, count, position, slide, radius);
}

// Tells whether the projectile survives the contact: it needs a holder and fewer than two hits. In
// that case the movement is corrected in place through the slide argument; on false it is left as
// it was.
bool Ammo::HeldThrough(CollisionRegistry& registry, RwInt32 count, const RwV3d* position,
                       RwV3d* slide, RwReal radius)
{
    if (m_pHolder == nullptr || count >= 2) return false;
    // A projectile listed in the registry never meets itself.
    registry.MoveAndSlide(m_pOwner, position, slide, radius, CollisionMask::AllButCamera, 0, 0,
                          this);
    return true;
}

void Ammo::HitAllAround(GameObject* skip, const RwV3d* centre, RwReal radius, RwUInt32 mask,
                        RwInt32 senderType, const void* param)
{
    // The registry's hits from this query replace whatever the caller still had there, so earlier
    // results should be used up first.
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return;
    const RwInt32 count = registry->QuerySphere(skip, centre, nullptr, radius, mask, 0, nullptr);
    SendToAll(TakeHits(*registry, count), Message::Hit, senderType, this, param);
}

void FramedAmmo::Release()
{
    // The holder is told while the model still exists, so that it can still ask the projectile for
    // its position.
    NotifyHolder();
    DropModel();
}

bool FramedAmmo::TakeFramedModel(RwInt32 handle, GameObject* owner, RwClump* model)
{
    if (!TakeModelCopy(handle, owner, model)) return false;
    // The frame belongs to the cloned model and is not freed separately; DropModel clears both
    // pointers together.
    m_pFrame = ClumpFrame(m_pClump);
    return true;
}

void FramedAmmo::DropModel()
{
    DestroyModelCopy();
    m_pFrame = nullptr;
}

// The manager ------------------------------------------------------------------------------

namespace
{
constexpr RwInt32 kFirstType = ObjectType::ProjectileFirst;
constexpr RwInt32 kLastType = ObjectType::ProjectileLast;
// This number lies inside the projectile range but has no class and no record, so SpawnAmmo turns
// it away.
constexpr RwInt32 kNoClassType = 624;
constexpr RwInt32 kColourBallType = 631;
constexpr RwInt32 kMarkerRecord = 0;
// The colour ball has three records in a row, 21 to 23, one of which is drawn at random for each
// spawn.
constexpr RwInt32 kColourBallRecord = 21;

enum class ClipMode
{
    none,
    loop,      // clip 0 following itself
    stillOnce, // clip 0 once, then stopped at its first frame
};

// What a record reads, in the order given: the texture folder (null keeps
// the last one), the model, then the clip controller's animation and table.
struct RecordLoad
{
    const char* folder;
    const char* model;
    const char* clipTable;
    ClipMode clipMode;
};

constexpr const char* kMarkerFolder = "models\\object\\ammo\\Mortar\\";
constexpr const char* kMarkerTextures[StageAmmoManager::MarkerTextureCount] = {
    "target1", "target2", "target3", "target4"};

// The row number is the record index that RecordForType returns. A null folder relies on the
// search path set by the record loaded before it, and loading follows type numbers, not rows:
// record 15 (type 617) is read right after record 13 (type 616) and before record 14 (type 618),
// so it uses record 13's folder. Moving types or rows can therefore change where textures are
// looked for.
const RecordLoad kRecordLoads[StageAmmoManager::RecordCount] = {
    /* 0 */ {kMarkerFolder, nullptr, nullptr, ClipMode::none},
    /* 1 */
    {"models\\object\\ammo\\bomb\\", "models\\object\\ammo\\bomb\\bomb.dff", nullptr,
     ClipMode::none},
    /* 2 */ {nullptr, "models\\object\\ammo\\dish.dff", nullptr, ClipMode::none},
    /* 3 */ {nullptr, "models\\object\\ammo\\cannonball.dff", nullptr, ClipMode::none},
    /* 4 */
    {"models\\object\\ammo\\", "models\\object\\ammo\\Pudding.dff", nullptr, ClipMode::none},
    /* 5 */
    {nullptr, "models\\object\\ammo\\Torpedo.dff", "models\\object\\ammo\\Torpedo.anc",
     ClipMode::loop},
    /* 6 */
    {"models\\object\\en10\\en10\\", "models\\object\\ammo\\Bullet.dff", nullptr, ClipMode::none},
    /* 7 */ {nullptr, nullptr, nullptr, ClipMode::none},
    /* 8 */
    {"models\\object\\ammo\\Board\\", "models\\object\\ammo\\Board\\Board.dff", nullptr,
     ClipMode::none},
    /* 9 */ {"models\\object\\me09\\", "models\\object\\me09\\Missle.dff", nullptr, ClipMode::none},
    /* 10 */
    {"models\\object\\me09\\", "models\\object\\me09\\Tornado.dff", nullptr, ClipMode::none},
    /* 11 */ {nullptr, "models\\object\\ammo\\Punch.dff", nullptr, ClipMode::none},
    /* 12 */ {nullptr, "models\\object\\ammo\\Star.dff", nullptr, ClipMode::none},
    /* 13 */
    {"models\\object\\ammo\\", "models\\object\\ammo\\banana.dff",
     "models\\object\\ammo\\banana.anc", ClipMode::stillOnce},
    /* 14 */
    {"models\\object\\ammo\\baseball\\", "models\\object\\ammo\\baseball.dff", nullptr,
     ClipMode::none},
    /* 15 */ {nullptr, "models\\object\\ammo\\GBomb.dff", nullptr, ClipMode::none},
    /* 16 */ {nullptr, nullptr, nullptr, ClipMode::none},
    /* 17 */ {nullptr, nullptr, nullptr, ClipMode::none},
    /* 18 */ {nullptr, nullptr, nullptr, ClipMode::none},
    /* 19 */
    {"models\\object\\ammo\\ananas\\", "models\\object\\ammo\\ananas.dff", nullptr, ClipMode::none},
    /* 20 */ {"models\\object\\ch12\\", "models\\object\\ch12\\cake.dff", nullptr, ClipMode::none},
    /* 21 */ {nullptr, "models\\object\\ammo\\ball_b.dff", nullptr, ClipMode::none},
    /* 22 */ {nullptr, "models\\object\\ammo\\ball_r.dff", nullptr, ClipMode::none},
    /* 23 */ {nullptr, "models\\object\\ammo\\ball_y.dff", nullptr, ClipMode::none},
    /* 24 */ {nullptr, "models\\object\\ammo\\cork.dff", nullptr, ClipMode::none},
    /* 25 */ {nullptr, "models\\object\\ammo\\BoundingBall.dff", nullptr, ClipMode::none},
    /* 26 */ {nullptr, nullptr, nullptr, ClipMode::none},
    /* 27 */ {nullptr, "models\\object\\ammo\\RBomb.dff", nullptr, ClipMode::none},
    /* 28 */ {nullptr, nullptr, nullptr, ClipMode::none},
};

// The animation a record's clip table goes with: the model's name with
// ".anm" for ".dff".
std::string AnimationName(const char* model)
{
    std::string name = model;
    // Torpedo.dff becomes Torpedo.anm. Names of four characters or fewer have no stem to keep and
    // pass unchanged.
    if (name.size() > 4) name.replace(name.size() - 4, 4, ".anm");
    return name;
}

// The class of each type; null for a type without one.
Ammo* MakeAmmo(RwInt32 type)
{
    // Several types share a class and differ by what the spawn hands over: 606 and 609 get
    // different records, while 603 to 605 and 620 to 623 get their type number in the extra word.
    // A new type needs a case here, one in RecordForType and, where it is the first user of a
    // record, a row in the load table.
    switch (type)
    {
        case 601:
            return new MortarTarget();
        case 602:
            return new MortarBomb();
        case 603:
        case 604:
        case 605:
            return new DishShot();
        case 606:
        case 609:
            return new CannonShot();
        case 607:
            return new PuddingShot();
        case 608:
            return new Torpedo();
        case 610:
            return new PeelTrap();
        case 611:
            return new BoardShot();
        case 612:
            return new HomingMissile();
        case 613:
            return new TornadoShot();
        case 614:
            return new PunchShot();
        case 615:
            return new StarShot();
        case 616:
            return new BananaPeel();
        case 617:
            return new GBombShot();
        case 618:
            return new BaseballShot();
        case 619:
            return new ShockRing();
        case 620:
        case 621:
        case 622:
        case 623:
            return new PowerShot();
        case 625:
            return new ShipBeam();
        case 626:
            return new PineappleShell();
        case 627:
            return new PineappleLob();
        case 628:
            return new CakeShot();
        case 629:
            return new RollingBaseball();
        case 630:
            return new BouncingBaseball();
        case 631:
            return new ColourBall();
        case 632:
            return new CorkShot();
        case 633:
            return new BoundingBall();
        case 634:
            return new FlameWave();
        case 635:
            return new ArcBaseball();
        case 636:
            return new SkipBaseball();
        case 637:
            return new ReturnBaseball();
        case 638:
            return new RBombShot();
        case 639:
            return new BlastShot();
        default:
            return nullptr;
    }
}

bool ClonedForHand(RwInt32 type)
{
    // These are the types for which CloneModel gives out a loose copy of the model; the rest get
    // null there.
    switch (type)
    {
        case 607:
        case 611:
        case 612:
        case 614:
        case 615:
        case 616:
        case 617:
        case 618:
        case 626:
        case 627:
        case 628:
        case 632:
        case 638:
            return true;
        default:
            return false;
    }
}

} // namespace

AmmoManager* CreateStageAmmoManager()
{
    return new StageAmmoManager();
}

RwInt32 StageAmmoManager::RecordForType(RwInt32 type)
{
    // Many types may share one record, as the baseball types 618, 629, 630 and 635 to 637 do with
    // 14. Type 631 is absent because it has three records, so Preload and SpawnAmmo treat it
    // separately before using the result as an index.
    switch (type)
    {
        case 601:
            return 0;
        case 602:
            return 1;
        case 603:
        case 604:
        case 605:
            return 2;
        case 606:
            return 3;
        case 607:
            return 4;
        case 608:
            return 5;
        case 609:
            return 6;
        case 610:
            return 7;
        case 611:
            return 8;
        case 612:
            return 9;
        case 613:
            return 10;
        case 614:
            return 11;
        case 615:
            return 12;
        case 616:
            return 13;
        case 617:
            return 15;
        case 618:
        case 629:
        case 630:
        case 635:
        case 636:
        case 637:
            return 14;
        case 619:
            return 16;
        case 620:
        case 621:
        case 622:
        case 623:
            return 17;
        case 625:
            return 18;
        case 626:
        case 627:
            return 19;
        case 628:
            return 20;
        case 632:
            return 24;
        case 633:
            return 25;
        case 634:
            return 26;
        case 638:
            return 27;
        case 639:
            return 28;
        default:
            return -1;
    }
}

StageAmmoManager::StageAmmoManager() = default;

StageAmmoManager::~StageAmmoManager()
{
    // Destroy leaves empty records behind, so it does no harm if it has already been called.
    Destroy();
}

// Fills one record from its table row. Whatever cannot be loaded stays null, which later makes the
// spawn or the clip setup fail softly instead of stopping the preload.
void StageAmmoManager::loadRecord(RwInt32 index)
{
    const RecordLoad& load = kRecordLoads[index];
    AmmoModelRecord& record = records_[index];
    // Set before anything is read, since the textures are looked for in this folder; it stays in
    // force for following rows without one.
    if (load.folder != nullptr) RwImageSetSearchPath(load.folder);
    if (index == kMarkerRecord)
    {
        // The marker has no model. Its textures are kept as an array whose address goes into the
        // record's extra word, from where it reaches Init; Destroy frees it. A texture that could
        // not be read stays null in its place.
        auto* textures = static_cast<RwTexture**>(
            RwCalloc(MarkerTextureCount, sizeof(RwTexture*), rwMEMHINTDUR_OBJECT));
        if (textures == nullptr) return;
        for (RwInt32 i = 0; i < MarkerTextureCount; ++i)
        {
            textures[i] = RwTextureRead(kMarkerTextures[i], nullptr);
            if (textures[i] == nullptr)
                DebugPrintf("Projectile marker texture %s missing\n", kMarkerTextures[i]);
        }
        record.extra = reinterpret_cast<std::intptr_t>(textures);
        return;
    }
    if (load.model == nullptr) return;
    record.clump = VpkReader::Instance().ReadClump(load.model);
    if (record.clump == nullptr) DebugPrintf("Projectile model %s missing\n", load.model);
    if (load.clipTable == nullptr) return;

    // The animation is taken from the stream even when the model or its clip
    // table is missing, so that the models after it stay in their places.
    const std::string animationName = AnimationName(load.model);
    record.animation = VpkReader::Instance().ReadAnimation(animationName.c_str());
    // The clip controller needs both parts. Whichever was loaded stays in the record for Destroy
    // to free.
    if (record.clump == nullptr || record.animation == nullptr) return;
    auto* clips = new AnimController();
    if (!clips->LoadWithAnimation(record.clump, record.animation, load.clipTable))
    {
        DebugPrintf("Projectile clip table %s refused\n", load.clipTable);
        // A refused controller is released and deleted here because the record has not taken it
        // over yet; the model remains usable without clips.
        clips->Release();
        delete clips;
        return;
    }
    if (load.clipMode == ClipMode::loop)
        clips->SetClip(0, 0, nullptr, nullptr);
    else
    {
        clips->SetClip(0, -1, nullptr, nullptr);
        clips->Stop();
    }
    record.clips = clips;
}

RwInt32 StageAmmoManager::Preload()
{
    // A second preload must not leak the first one's models.
    Destroy();
    // A record shared by several types is loaded once and is tagged with the lowest of them, so
    // record 14 carries type 618.
    bool done[RecordCount] = {};
    bool complete = true;
    for (RwInt32 type = kFirstType; type < kLastType; ++type)
    {
        RwInt32 first = RecordForType(type);
        RwInt32 last = first;
        // RecordForType gives -1 for this type, so its range is set by hand and all three balls
        // are loaded.
        if (type == kColourBallType)
        {
            first = kColourBallRecord;
            last = kColourBallRecord + 2;
        }
        if (first < 0) continue;
        for (RwInt32 index = first; index <= last; ++index)
        {
            if (done[index]) continue;
            done[index] = true;
            loadRecord(index);
            if (records_[index].clump != nullptr || index == kMarkerRecord)
                records_[index].type = type;
            else if (kRecordLoads[index].model != nullptr)
                complete = false;
        }
    }
    return complete ? 1 : 0;
}

void StageAmmoManager::Reset()
{
    // Projectiles still live would be lost with what they hold (clones,
    // effects, shadows): they go without their endings.
    ReleaseAll();
    // Serials start from 1 again, so a handle and serial kept from before the reset no longer
    // identify one projectile.
    spawnCount_ = 0;
}

RwInt32 StageAmmoManager::SpawnAmmo(RwInt32 type, const RwV3d* a, const void* aim,
                                    std::intptr_t ownerWord)
{
    // The two loosely typed arguments are turned back into a vector and an object, so callers must
    // pass exactly those.
    const auto* b = static_cast<const RwV3d*>(aim);
    auto* owner = reinterpret_cast<GameObject*>(ownerWord);
    // The lowest free slot is taken, but it is filled only after Init succeeds, so a refused spawn
    // leaves the table unchanged.
    RwInt32 slot = -1;
    for (RwInt32 i = 0; i < SlotCount; ++i)
        if (slots_[i] == nullptr)
        {
            slot = i;
            break;
        }
    if (slot < 0)
    {
        DebugPrintf("Too many projectiles, type %d refused\n", static_cast<int>(type));
        return 0;
    }
    // This test has to come before the record lookup: type 624 would otherwise give the index -1.
    if (type < kFirstType || type > kLastType || type == kNoClassType)
    {
        DebugPrintf("No projectile of type %d\n", static_cast<int>(type));
        return 0;
    }
    RwInt32 recordIndex = RecordForType(type);
    if (type == kColourBallType)
        recordIndex = kColourBallRecord + static_cast<RwInt32>(RandomNext() % 3);
    AmmoModelRecord& record = records_[recordIndex];
    // Types that share a class and a record are told apart by their number, passed through the
    // extra word. It is rewritten for each spawn, so Init must take what it needs and not look at
    // the record later.
    if ((type >= 603 && type <= 605) || (type >= 620 && type <= 623)) record.extra = type;
    // These two types receive the owner word in extra as well as through the owner argument.
    if (type == 638 || type == 639) record.extra = ownerWord;

    Ammo* ammo = MakeAmmo(type);
    if (ammo == nullptr)
    {
        DebugPrintf("No projectile class for type %d\n", static_cast<int>(type));
        return 0;
    }
    // Missing vectors count as the origin rather than being read.
    const RwV3d zero{0, 0, 0};
    const RwV3d* start = a;
    // Type 601 is the exception: it may be given a null start, and its Init has to cope with that.
    if (start == nullptr && type != 601) start = &zero;
    if (b == nullptr) b = &zero;

    ammo->m_nSerial = spawnCount_ + 1;
    // Handles are slot numbers plus 1, which leaves 0 free to mean that nothing was spawned.
    const RwInt32 handle = slot + 1;
    // On refusal the object is deleted without Kill or Release, so a failing Init must leave
    // nothing behind that only those would free.
    if (!ammo->Init(handle, owner, record.clump, record.clips, record.extra, start, b))
    {
        DebugPrintf("Projectile of type %d could not be made (its model is missing)\n",
                    static_cast<int>(type));
        delete ammo;
        return 0;
    }
    // The count rises after success, so a refused spawn uses up no serial.
    ++spawnCount_;
    slots_[slot] = ammo;
    return handle;
}

// The single way out of a slot: with kill the projectile has its full ending, without it the quiet
// cleanup, and then it is deleted.
void StageAmmoManager::endSlot(RwInt32 index, bool kill)
{
    Ammo* ammo = slots_[index];
    if (ammo == nullptr) return;
    // Deleting the object here would pull it away from under its running Update, so the wish is
    // noted and UpdateAll carries it out. Kill outranks release: a release followed by a kill ends
    // as a kill, and a later release does not weaken it.
    if (ammo == updating_)
    {
        // Ended from inside its own update (a receiver of its message called
        // back): it finishes the update first.
        pendingEnd_ =
            kill ? PendingEnd::kill
                 : (pendingEnd_ == PendingEnd::kill ? PendingEnd::kill : PendingEnd::release);
        return;
    }
    // The slot is emptied before the ending runs, so a message receiver that calls back finds
    // nothing there and cannot end the projectile a second time.
    slots_[index] = nullptr;
    if (kill)
        ammo->Kill();
    else
        ammo->Release();
    delete ammo;
}

void StageAmmoManager::RemoveAmmo(RwInt32 handle)
{
    // A handle of 0 from a refused spawn is ignored here, like others out of range.
    if (handle < 1 || handle > SlotCount) return;
    endSlot(handle - 1, true);
}

void StageAmmoManager::KillAll()
{
    for (RwInt32 i = 0; i < SlotCount; ++i)
        endSlot(i, true);
}

RwInt32 StageAmmoManager::IsAlive(RwInt32 handle)
{
    // Tells whether the slot is filled, not by whom: slots are reused, so a caller that must know
    // its own projectile should use Find with the serial.
    if (handle < 1 || handle > SlotCount) return 0;
    return slots_[handle - 1] != nullptr ? 1 : 0;
}

Ammo* StageAmmoManager::Find(RwInt32 handle, RwInt32 serial)
{
    if (handle < 1 || handle > SlotCount) return nullptr;
    Ammo* ammo = slots_[handle - 1];
    // The serial rules out a later projectile that has taken over the same slot.
    return ammo != nullptr && ammo->m_nSerial == serial ? ammo : nullptr;
}

void StageAmmoManager::UpdateAll(RwReal dt)
{
    StageEventManager* events = GetStageEventManager();
    // A freeze clears the projectiles without their endings, whereas player state 122 below lets
    // them have theirs.
    if (events != nullptr && events->GetFreezeFlag() != 0)
    {
        ReleaseAll();
        return;
    }
    StageWorld* stage = GetStageWorld();
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    if (player != nullptr && player->GetStateNumber() == 122)
    {
        KillAll();
        return;
    }
    // A projectile spawned during this loop is updated in the same pass if it lands in a later
    // slot, and in the next pass if it lands in an earlier one.
    for (RwInt32 i = 0; i < SlotCount; ++i)
    {
        Ammo* ammo = slots_[i];
        if (ammo == nullptr) continue;
        // Marks the projectile as running so that endSlot postpones its removal; the note from the
        // one before is cleared with it.
        updating_ = ammo;
        pendingEnd_ = PendingEnd::none;
        const RwInt32 alive = ammo->Update(dt);
        // Must be cleared before endSlot is called, which would otherwise postpone the removal
        // again instead of doing it.
        updating_ = nullptr;
        // An Update that returns 0 counts as a kill, even if a mere release was noted meanwhile.
        if (!alive || pendingEnd_ != PendingEnd::none)
            endSlot(i, !alive || pendingEnd_ == PendingEnd::kill);
    }
}

void StageAmmoManager::RenderAll()
{
    // Drawn in slot order, which reflects reuse of slots and not the order of spawning.
    for (Ammo* ammo : slots_)
        if (ammo != nullptr) ammo->Render();
}

void StageAmmoManager::ReleaseAll()
{
    for (RwInt32 i = 0; i < SlotCount; ++i)
        endSlot(i, false);
}

void StageAmmoManager::Destroy()
{
    // Projectiles go first, since they were handed the records' clips and extra words and may
    // still use them while being released.
    ReleaseAll();
    AmmoModelRecord& marker = records_[kMarkerRecord];
    // In record 0 alone the extra word is an array to free; in others it can hold a type number or
    // an owner, which must not be freed.
    if (auto* textures = reinterpret_cast<RwTexture**>(marker.extra))
    {
        for (RwInt32 i = 0; i < MarkerTextureCount; ++i)
            if (textures[i] != nullptr) RwTextureDestroy(textures[i]);
        RwFree(textures);
    }
    for (AmmoModelRecord& record : records_)
    {
        // The controller was built on the record's model and animation, so it is taken down before
        // them.
        if (record.clips != nullptr)
        {
            record.clips->Release();
            delete record.clips;
        }
        if (record.animation != nullptr) RwAnimationDestroy(record.animation);
        if (record.clump != nullptr) RwClumpDestroy(record.clump);
        // Emptying the record lets Destroy run again, as it does on each Preload and in the
        // destructor, without freeing anything twice.
        record = AmmoModelRecord{};
    }
}

RwClump* StageAmmoManager::CloneModel(RwInt32 type)
{
    // Gives a copy that the caller owns and must destroy, or null for a type not listed or a model
    // that was not loaded. The clone does not depend on a live projectile and takes no slot.
    if (!ClonedForHand(type)) return nullptr;
    const RwInt32 index = RecordForType(type);
    if (index < 0 || records_[index].clump == nullptr) return nullptr;
    return RwClumpClone(records_[index].clump);
}
