// The stage's projectiles: the base class every projectile derives from, the
// manager that preloads their models, hands out the 50 live slots by handle
// and drives them once a frame, and the outlets through which projectiles
// reach the effects, sounds, camera and items of the stage.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"
#include "src/common/objectservices.h"

#include <cstdint>
#include <vector>

struct RwAnimation;
struct RwClump;
struct RwFrame;
struct RwTexture;
class AnimController;
class CollisionRegistry;

// What the projectiles ask of the subsystems around them. The defaults reach
// the sound manager, the stage's special effects, shadows, target marker,
// camera manager and impact, the pad, the HUD and the item manager. Tests put
// a recording double in their place.
class AmmoOutlets
{
public:
    virtual ~AmmoOutlets() = default;

    // A one-shot positional sound (or a looping one when asked).
    virtual void PlaySound(RwInt32 id, const RwV3d* position);

    // Numbered special effects. A token stands for the effect's handle (0
    // none); the serial read right after playing tells whether the handle
    // is still the caller's later on.
    virtual std::intptr_t PlayEffect(RwInt32 number, const RwMatrix* matrix);
    virtual RwInt32 GetEffectSerial(std::intptr_t effect);
    virtual void SetEffectLoop(std::intptr_t effect);
    virtual void SetEffectMatrix(std::intptr_t effect, const RwMatrix* matrix);
    virtual void StopEffect(std::intptr_t effect);

    virtual void AddShadowCaster(const RwV3d* position, RwReal radius, RwInt32 viewTest,
                                 RwInt32 farCut, RwInt32* third);
    virtual void RemoveShadowCaster(const RwV3d* position);
    virtual void RegisterModelShadow(GameObject* owner, RwClump* clump);
    virtual void UnregisterModelShadow(GameObject* owner);

    // The mortar's ground quad: placed, then drawn once per layer.
    virtual void SetMarkerPosition(const RwV3d* position);
    virtual void RenderMarker(RwTexture* texture, RwReal angle, RwReal alpha);

    virtual void ShakeCamera(RwReal amplitude, RwReal duration);
    virtual void SetStageImpact(RwInt32 level, RwReal duration);
    virtual void StartVibration(RwInt32 pattern, RwInt32 motorMask, RwInt32 channel);
    virtual void StartWarningFlash();
    virtual void SpawnItem(RwInt32 type, const RwV3d* position, const RwV3d* direction,
                           RwInt32 value);

    // A looping positional sound: a token (0 none) that is moved while it
    // plays and stopped once, which frees it.
    virtual std::intptr_t PlayLoopingSound(RwInt32 id, const RwV3d* position);
    virtual void MoveSound(std::intptr_t sound, const RwV3d* position);
    virtual void StopSound(std::intptr_t sound);
    // A blob shadow under a position of the owner's (unregistered as the
    // model shadow is).
    virtual void RegisterShadow(GameObject* owner, const RwV3d* position, RwReal radius);
    // The stage's control line: line n asked for or withdrawn, and its
    // blinking; nothing on a stage without the hint object.
    virtual void MarkHint(RwInt32 line, RwInt32 on);
    virtual void BlinkHint(RwInt32 on);
    // The object that a projectile at rest becomes, made around a copy of
    // its model (the projectile keeps and frees its own).
    virtual void MakeObjectFromModel(RwInt32 type, RwClump* clump);
};

// The installed outlets; never null (the defaults above when none is set).
AmmoOutlets& GetAmmoOutlets();
// Null restores the defaults.
void SetAmmoOutlets(AmmoOutlets* outlets);

class StageAmmoManager;

// The two operations every projectile class defines for itself: its set-up
// from the spawn's arguments and its frame step.
#define POMEL_AMMO_OPERATIONS                                                                      \
    RwInt32 Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,         \
                 std::intptr_t extra, const RwV3d* a, const RwV3d* b) override;                    \
    RwInt32 Update(RwReal dt) override

// The projectile base. A projectile never outlives its manager's slot: the
// manager deletes it right after Kill or Release.
class Ammo : public GameObject
{
public:
    // 2103 makes the parameter (a partner, or null) the holder.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    // The position row of the clump's frame's world matrix; null without one.
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return m_pClump; }

    // a and b are the caller's; copy what is needed. 0 when the projectile
    // could not be made (it must then hold nothing).
    virtual RwInt32 Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                         std::intptr_t extra, const RwV3d* a, const RwV3d* b);
    // 0 asks the manager to end the projectile.
    virtual RwInt32 Update(RwReal dt);
    virtual void Render();
    // The ending with its effect and sound; always ends in Release.
    virtual void Kill();
    // Frees what the projectile holds, with no visible ending.
    virtual void Release();
    virtual RwInt32 GetHandle() { return m_nHandle; }

    RwInt32 GetSerial() const { return m_nSerial; }
    GameObject* GetOwner() const { return m_pOwner; }
    GameObject* GetHolder() const { return m_pHolder; }

protected:
    // Handle, owner and no holder; the serial was given by the manager.
    void InitBase(RwInt32 handle, GameObject* owner);
    // Tells the holder that the projectile goes away.
    void NotifyHolder();
    // Takes a copy of the manager's model as this projectile's own and sets
    // up the handle and owner; false, with nothing set up, without a model.
    bool TakeModelCopy(RwInt32 handle, GameObject* owner, RwClump* model);
    // Destroys the projectile's own copy (when it has one).
    void DestroyModelCopy();
    // Tells the count objects of the registry's last query that they are
    // hit. A held projectile that touched a single one slides along it
    // (slide holds the allowed move then) and flies on: true; false ends it.
    bool HitAndSlide(CollisionRegistry& registry, RwInt32 count, RwInt32 senderType,
                     const void* param, const RwV3d* position, RwV3d* slide, RwReal radius);
    // The holder rule alone, once the count touched objects were told: a
    // held projectile that touched one slides (slide holds the allowed
    // move, skipping the owner, at the radius) and flies on: true.
    bool HeldThrough(CollisionRegistry& registry, RwInt32 count, const RwV3d* position,
                     RwV3d* slide, RwReal radius);
    // Every object within the radius of the centre (but skip) is hit; nothing
    // without a registry.
    void HitAllAround(GameObject* skip, const RwV3d* centre, RwReal radius, RwUInt32 mask,
                      RwInt32 senderType, const void* param);

    RwInt32 m_nHandle = 0;
    RwClump* m_pClump = nullptr;
    GameObject* m_pOwner = nullptr;
    GameObject* m_pHolder = nullptr;
    RwInt32 m_nSerial = 0;

private:
    friend class StageAmmoManager;
};

// A projectile with its own copy of the model and the frame that moves it.
class FramedAmmo : public Ammo
{
public:
    // Tells the holder, then drops the model copy.
    void Release() override;

protected:
    // Takes the model copy (see TakeModelCopy) and its frame.
    bool TakeFramedModel(RwInt32 handle, GameObject* owner, RwClump* model);
    // Destroys the model copy and forgets its frame.
    void DropModel();

    RwFrame* m_pFrame = nullptr;
};

// A projectile (of any of the kinds above) whose own matrix is its position;
// its update moves the model there.
template <class Base> class MatrixAmmo : public Base
{
public:
    RwV3d* GetPosition() override { return &m_mMatrix.pos; }
    const RwMatrix& GetMatrix() const { return m_mMatrix; }

protected:
    RwMatrix m_mMatrix{};
};

// One preloaded model.
struct AmmoModelRecord
{
    RwInt32 type = 0;
    RwClump* clump = nullptr;
    AnimController* clips = nullptr;
    // Pointer-sized: the marker's texture array, the requested type or the
    // last spawn's owner, by record.
    std::intptr_t extra = 0;
    // The animation read for the clip controller, which does not own it.
    RwAnimation* animation = nullptr;
};

class StageAmmoManager : public AmmoManager
{
public:
    static constexpr RwInt32 RecordCount = 29;
    static constexpr RwInt32 MarkerTextureCount = 4;

    StageAmmoManager();
    ~StageAmmoManager() override;
    StageAmmoManager(const StageAmmoManager&) = delete;
    StageAmmoManager& operator=(const StageAmmoManager&) = delete;

    // 1 when every record that names a model got it.
    RwInt32 Preload() override;
    void Reset() override;
    using AmmoManager::SpawnAmmo;
    // aim is a point or a direction (three reals) for every type made here;
    // owner is the firing object (a flag for the types that take one).
    RwInt32 SpawnAmmo(RwInt32 type, const RwV3d* from, const void* aim,
                      std::intptr_t owner) override;
    void RemoveAmmo(RwInt32 handle) override;
    void KillAll() override;
    RwInt32 IsAlive(RwInt32 handle) override;
    void UpdateAll(RwReal dt) override;
    void RenderAll() override;
    void ReleaseAll() override;
    void Destroy() override;
    RwClump* CloneModel(RwInt32 type) override;

    // The projectile of the handle when it is still the one with that
    // serial; null once it has ended (its slot may hold another by then).
    Ammo* Find(RwInt32 handle, RwInt32 serial);
    Ammo* GetSlot(RwInt32 index) const
    {
        return index >= 0 && index < SlotCount ? slots_[index] : nullptr;
    }
    const AmmoModelRecord& GetRecord(RwInt32 index) const { return records_[index]; }
    RwInt32 GetSpawnCount() const { return spawnCount_; }

    // The record a type uses: -1 for none (and for 631, whose colour is
    // drawn at each spawn).
    static RwInt32 RecordForType(RwInt32 type);

private:
    void endSlot(RwInt32 index, bool kill);
    void loadRecord(RwInt32 index);

    enum class PendingEnd
    {
        none,
        release,
        kill,
    };

    AmmoModelRecord records_[RecordCount];
    Ammo* slots_[SlotCount] = {};
    RwInt32 spawnCount_ = 0;
    // The projectile whose Update runs, and how it was asked to end meanwhile.
    Ammo* updating_ = nullptr;
    PendingEnd pendingEnd_ = PendingEnd::none;
};

// The stage's manager, for the objects subsystem's maker (ObjectMaker's
// createAmmoManager).
AmmoManager* CreateStageAmmoManager();

// Shared by the projectile classes --------------------------------------------------------

// The manager in charge (the installed one, when it is a StageAmmoManager).
StageAmmoManager* GetStageAmmoManager();

// The objects of the registry's last query, copied: a receiver of a message
// may query the registry and overwrite its hit list.
std::vector<GameObject*> TakeHits(const CollisionRegistry& registry, RwInt32 count);
// Message to each object in order.
void SendToAll(const std::vector<GameObject*>& objects, RwInt32 message, RwInt32 senderType,
               GameObject* sender, const void* param);
// Message to the first object of the registry's last query, when there is one.
void SendToFirstHit(const CollisionRegistry& registry, RwInt32 message, RwInt32 senderType,
                    GameObject* sender, const void* param);
inline GameMessageParam PointerParam(const void* p)
{
    return reinterpret_cast<GameMessageParam>(p);
}

// A looping or followed effect: kept only while its serial is the one seen
// right after it started.
struct AmmoEffect
{
    std::intptr_t handle = 0;
    RwInt32 serial = 0;

    void Play(RwInt32 number, const RwMatrix* matrix, bool loop);
    bool IsOwn() const;
    // Moves it while it is still ours; otherwise forgets it.
    void Follow(const RwMatrix* matrix);
    void Stop();
};

// A looping flight sound, kept until stopped.
struct AmmoSound
{
    std::intptr_t handle = 0;

    void Play(RwInt32 id, const RwV3d* position);
    void Follow(const RwV3d* position);
    void Stop();
    bool IsValid() const { return handle != 0; }
};

// Who is who among the objects a projectile touches.
inline bool IsPlayerCharacter(RwInt32 type)
{
    return type == ObjectType::Character1 || type == ObjectType::Character2;
}
inline bool IsFollowingPartner(RwInt32 type)
{
    return type >= 109 && type <= 115;
}
class MainChar;
class BossObject;
// The stage's player and boss; null when the stage has none.
MainChar* StagePlayer();
BossObject* StageBoss();
// The player's facing (the at row of its facing frame); +z without one.
RwV3d PlayerFacing(MainChar* player);
// The player strikes back what touches it while facing it: its counter flag
// with the two facings opposed beyond the limit, or its striking state 33.
bool PlayerStrikesBack(MainChar* player, const RwV3d& facing, RwReal limit);

// A bounce off what MoveAndSlide met: the direction reflected about the
// normal (allowed minus asked, normalised), kept horizontal and of unit
// length; unchanged when the normal has no horizontal part.
RwV3d ReflectHorizontal(const RwV3d& direction, const RwV3d& asked, const RwV3d& allowed);
// The contact normal of a slide: allowed minus asked, normalised (zero when
// the move was not cut).
RwV3d SlideNormal(const RwV3d& asked, const RwV3d& allowed);

// A matrix at the position whose at axis is the direction (normalised; no
// direction faces +z), right = world up x at, up = at x right, orthonormal.
void MatrixFacing(RwMatrix* m, const RwV3d& position, const RwV3d& direction);
// The horizontal unit direction from a to b; +z when b lies straight above
// or below a.
RwV3d HorizontalDirection(const RwV3d& a, const RwV3d& b);
RwReal HorizontalDistance(const RwV3d& a, const RwV3d& b);
// The frame's local matrix replaced by the matrix.
void SetFrameMatrix(RwFrame* frame, const RwMatrix* m);
RwFrame* ClumpFrame(RwClump* clump);
// Turns the frame about the axis through its origin (post-concatenated, so
// the turns accumulate) and then places it at the position (taken by value:
// callers pass the frame's own).
void SpinFrameAt(RwFrame* frame, const RwV3d& axis, RwReal angle, RwV3d position);
// The spin axis of a projectile struck back: world up x its facing; x when
// it faces straight up or down.
RwV3d SpinAxisFor(const RwV3d& facing);
RwV3d* FrameWorldPosition(RwFrame* frame);
