// The root of the stage's set pieces (doors, shutters, turntables, bombs and
// the rest) and what they share: the initialisers the manager calls, the
// animation start on a clump's hierarchy, the stage world they stand in, and
// the outlets through which they sound, show effects, shake and vibrate.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/framework/audioplay.h"

#include <vector>

struct RwAnimation;
struct RwClump;
struct RwFrame;
struct RwHierarchy;
struct RwWorld;
class GameObject;
class SpecEffHandle;

namespace stage
{
// Where the set pieces reach the rest of the game. The defaults go to the
// game's services; tests install a recording double
// (SetSpecialObjectOutlets).
class SpecialObjectOutlets
{
public:
    virtual ~SpecialObjectOutlets() = default;
    // An invalid handle when nothing plays.
    virtual SoundHandle PlaySound(RwInt32 id, RwInt32 loop, const RwV3d* at);
    virtual void StopSound(const SoundHandle& handle);
    virtual void MoveSound(const SoundHandle& handle, const RwV3d* at);
    // Null when nothing plays.
    virtual SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix& matrix);
    virtual void LoopEffect(SpecEffHandle* handle);
    virtual void MoveEffect(SpecEffHandle* handle, const RwMatrix& matrix);
    virtual void StopEffect(SpecEffHandle* handle);
    // Both motors, the first free channel.
    virtual void Vibrate(RwInt32 pattern);
    virtual void Shake(RwReal amplitude, RwReal seconds);
    // Stops and releases the music unless that one is open, then plays it.
    virtual void SwitchMusic(RwInt32 id);
    virtual void SetWarningFrame(RwInt32 frame);
    virtual void ShowItemPopup(RwInt32 partnerType);
    // The id of the open screen, 65535 when none is open.
    virtual RwInt32 GetOpenScreen();
    virtual void SpawnAmmo(RwInt32 type, const RwV3d& from, const RwV3d& target);
    virtual void DrawBeam(const RwV3d& from, const RwV3d& to);
    // True when the sphere is (partly) in the main camera's view.
    virtual bool IsInView(const RwV3d& centre, RwReal radius);
    // The boss's phase value: its remaining life (0 without a boss).
    virtual RwInt32 GetBossPhase();
    // The items the carousel may carry (every item of every item list).
    virtual void CollectItems(std::vector<GameObject*>& out);
};

SpecialObjectOutlets& GetSpecialObjectOutlets();
// Null restores the defaults.
void SetSpecialObjectOutlets(SpecialObjectOutlets* outlets);

// What the set pieces share.
namespace specials
{
// The render world of the stage world; null outside a stage.
RwWorld* StageRenderWorld();
void AddToWorld(RwClump* clump);
// Removes the clump from whatever world holds it.
void RemoveFromWorld(RwClump* clump);
// Removes and destroys; null is ignored.
void DestroyClump(RwClump* clump);
// The frame's local matrix replaced by the matrix, marked changed.
void PlaceClump(RwClump* clump, const RwMatrix& matrix);
void PlaceClumpAt(RwClump* clump, const RwV3d& position);
RwV3d* ClumpPositionRow(RwClump* clump);
const RwMatrix* ClumpWorldMatrix(RwClump* clump);
RwFrame* FindNamedFrame(RwClump* clump, const char* name);
// The animation start: the clump's hierarchy takes the animation at time 0
// (with skin binding when asked); null when the clump has no hierarchy.
RwHierarchy* StartAnimation(RwClump* clump, RwAnimation* animation, bool skin);
void SetAnimationTime(RwHierarchy* hierarchy, RwReal time);
void AdvanceAnimation(RwHierarchy* hierarchy, RwReal delta);
// Moves the value by the step, up toward high or down toward low; true, the
// value left on the bound, once it has passed that bound.
bool StepBetween(RwReal& value, RwReal step, bool up, RwReal low, RwReal high);
// The player's position, null without a player.
RwV3d* PlayerPosition();
// The stage event manager's queue and run; nothing outside a stage.
void QueueStageEvent(RwInt32 callerCode, RwInt32 event);
void RunStageEvent(RwInt32 event);
RwMatrix MatrixAt(const RwV3d& position);
} // namespace specials

// A set piece. The manager calls one initialiser, then Update every frame
// (0: finished) and Render, and Release before it deletes the object.
class SpecialObject
{
public:
    virtual ~SpecialObject() = default;

    virtual void InitTwin(RwClump* clump, RwClump* clone, RwAnimation* animation, RwInt32 index)
    {
        (void)clump;
        (void)clone;
        (void)animation;
        (void)index;
    }
    virtual void InitFromSet(RwClump* clump, RwAnimation* animation, RwInt32 index)
    {
        (void)clump;
        (void)animation;
        (void)index;
    }
    virtual void InitComposite(RwClump* clump, RwClump* partA, RwClump* partB,
                               RwAnimation* animation)
    {
        (void)clump;
        (void)partA;
        (void)partB;
        (void)animation;
    }
    virtual void InitPlaced(RwClump* clump, RwAnimation* animation, const RwV3d* position,
                            const RwMatrix* matrix, RwInt32 kind, RwInt32 id)
    {
        (void)clump;
        (void)animation;
        (void)position;
        (void)matrix;
        (void)kind;
        (void)id;
    }
    // kindHint is not read: each class sets its kind itself.
    virtual void InitAt(RwClump* clump, RwAnimation* animation, const RwV3d* position,
                        RwInt32 kindHint, RwInt32 id)
    {
        (void)clump;
        (void)animation;
        (void)position;
        (void)kindHint;
        (void)id;
    }
    virtual void Release() {}
    virtual RwInt32 Update(RwReal dt)
    {
        (void)dt;
        return 1;
    }
    virtual void Render() {}
    // The two-state doors and the switchable pieces.
    virtual void SetState(RwInt32 state) { (void)state; }

    RwV3d position{0, 0, 0};
    RwClump* clump = nullptr;
    RwInt32 id = 0;
    // 0 while the class sets none: no finder asks for kind 0, and the
    // manager deletes every finished object of sub-kind 0.
    RwInt32 kind = 0;
    RwInt32 subKind = 0;
};
} // namespace stage
