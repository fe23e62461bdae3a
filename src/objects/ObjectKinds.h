// What the interactive object kinds share: the stage services they reach
// beyond effects (positional and looping sounds, pad vibration, the object
// camera, the control hint), the steps several kinds take the same way (a
// clip played once with its ending, a flight to a boss, a grip matrix in
// front of an object, a blast that reaches everything in a sphere), and the
// registration of every kind with the class factory.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/framework/audioplay.h"
#include "src/objects/InteractiveObject.h"
#include "src/services/AnimController.h"

class MainChar;
struct RwFrame;

namespace objects
{

// The defaults reach the audio player, the pad service, the stage's camera
// manager and its hint object when there are ones. Tests put a recording
// double in their place.
class KindOutlets
{
public:
    virtual ~KindOutlets() = default;
    // A sound at a position (null: not positional); looping when asked. The
    // handle is invalid when nothing plays.
    virtual SoundHandle PlaySound(RwInt32 id, const RwV3d* position, RwInt32 loop);
    virtual void StopSound(const SoundHandle& handle);
    // Pattern n of the vibration table on the motors of the mask, in a
    // channel (-1 the first free one).
    virtual void StartVibration(RwInt32 pattern, RwInt32 motorMask, RwInt32 channel);
    // The same, answering the channel (negative when none started), and the
    // stop of a channel.
    virtual RwInt32 StartVibrationChannel(RwInt32 pattern, RwInt32 motorMask, RwInt32 channel);
    virtual void StopVibration(RwInt32 motorMask, RwInt32 channel);
    // A playing sound moves to the position.
    virtual void MoveSound(const SoundHandle& handle, const RwV3d* position);
    // Nonzero while an event camera runs.
    virtual RwInt32 HasEventCamera();
    // Ends a running event camera and makes a new one ride on the matrix,
    // which the caller keeps up to date (event number 0).
    virtual void StartObjectCamera(RwMatrix* matrix);
    // The game camera takes over again; no event is queued.
    virtual void DeleteEventCamera();
    // Control line n of the stage's hint object asked for (1) or withdrawn.
    virtual void MarkHint(RwInt32 line, RwInt32 on);
};

// Never null: without installed outlets the defaults answer.
KindOutlets& GetKindOutlets();
void SetKindOutlets(KindOutlets* outlets);

// Registers the class of every object kind built so far with the factory.
void InstallObjectKinds();

// The stage world's player, or null.
MainChar* KindPlayer();
// Runs a stage event at once; numbers of 0 or less, or no stage, run nothing.
void RunStageEvent(RwInt32 eventNumber);
// The same, answering the executor's result: 0 when the event refused or
// nothing ran.
RwInt32 RunStageEventResult(RwInt32 eventNumber);
// Nonzero while the stage events hold the stage frozen.
RwInt32 StageFrozen();
// Nonzero while the screen manager has a screen open.
RwInt32 ScreenOpen();

RwV3d Add(const RwV3d& a, const RwV3d& b);
RwV3d Sub(const RwV3d& a, const RwV3d& b);
RwV3d Scale(const RwV3d& a, RwReal k);
RwReal Dot(const RwV3d& a, const RwV3d& b);
// The vector without its vertical part, normalised; zero stays zero.
RwV3d FlatUnit(const RwV3d& v);

// The player's blows and the plain hit: what breaks, bursts or sets off the
// kinds that any blow reaches.
bool IsBlow(RwInt32 message);

// The upright matrix (no turn) at the point, marked changed: where effects
// and items are placed.
RwMatrix PlainAt(const RwV3d& at);

// A matrix standing size in front of the object at the place, on the side of
// the player and facing the object: where the player stands to grip it.
RwMatrix GripMatrix(const RwV3d& place, const RwV3d& player, RwReal size);

// An interactive object kind: the steps the kinds share.
class ObjectKind : public InteractiveObject
{
protected:
    // The common set-up, then the kind's type, the distance within which it
    // is offered (its size and its reach) and its body's radius.
    void InitKind(std::intptr_t parameter, RwInt32 type, RwReal reach, RwReal bodyRadius);
    // The object a clip ending was given (PlayClipOnce passes the kind).
    template <class Kind> static Kind* Ending(void* data)
    {
        return static_cast<Kind*>(static_cast<ObjectKind*>(data));
    }
    // The clump's frame, or null.
    RwFrame* Frame() const;
    // The world matrix of the clump's frame, or null.
    const RwMatrix* WorldMatrix() const;
    // Moves the frame by the vector in world space and marks it dirty.
    void TranslateFrame(const RwV3d& by);
    // Not offered as the interaction target this frame.
    void Unselectable(RwReal distance = 1000.0f);
    // m_vInteractPoint follows the position.
    void PointAtPosition();
    void PlaySoundHere(RwInt32 id);
    // Pattern n on both motors in the first free channel.
    void Vibrate(RwInt32 pattern);
    // Plays the clip once with the ending; without a clip controller (or a
    // clip it lacks) the ending runs at once, so the object never waits for
    // a clip that cannot play.
    void PlayClipOnce(RwInt32 clip, AnimControllerCallback ending);
    // Message to every object of the mask overlapping the sphere (the
    // receivers may query the registry themselves); the count reached.
    RwInt32 MessageAllInSphere(const RwV3d& centre, RwReal radius, RwUInt32 mask, RwInt32 raise,
                               GameObject* skip, RwInt32 message, GameMessageParam param);
    // One step of a flight toward a point that ignores collision. True once
    // the point is reached: the stage's boss is told (message 110 from
    // sender type 239, which the boss counts as a hit) and the frame stays.
    bool PullStep(const RwV3d& direction, RwReal speed, const RwV3d& target, RwReal dt);
};

} // namespace objects
