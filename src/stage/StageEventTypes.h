// The event types the stage event manager carries out through the player,
// the partners, the small enemies, the boss, the cameras, the screens, the
// sound and the pads. RegisterStageEventTypes hands each type's action to
// the manager; the manager's own lists (timers, boxes, watches, groups) are
// handled by the manager itself.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/framework/audioplay.h"

class GameObject;
class SpecEffHandle;

namespace stage
{
// Where the event types reach the subsystems that have no interface of
// their own in src/common. The default forwards to the game's objects (and
// does nothing where one is missing); tests install a recording double.
class StageEventSinks
{
public:
    virtual ~StageEventSinks() = default;
    // Cameras.
    virtual bool HasEventCamera();
    virtual void BeginEventCamera();
    // A target given as a point follows it (with the offset); a null
    // target makes the offset a fixed point. The eye flies at the speed
    // (spring flight at 0) and has arrived within the arrive distance; the
    // view turns at the rate (degrees a second; 0 at once).
    virtual void StartEventCamera(RwInt32 event, RwV3d* eyeTarget, const RwV3d& eyeOffset,
                                  RwV3d* lookTarget, const RwV3d& lookOffset, RwReal speed,
                                  RwReal turnRate, RwReal arriveDistance);
    virtual void StartEventCameraOverPlayer(RwInt32 event, RwV3d* lookTarget,
                                            const RwV3d& lookOffset);
    virtual void RetargetEventCamera(RwInt32 event, RwV3d* lookTarget, const RwV3d& lookOffset);
    virtual void ReturnEventCamera(RwInt32 event);
    virtual void SetEventCameraView(RwInt32 event, const RwV3d& eye, const RwV3d& look);
    virtual void StartEventCameraPan(RwInt32 event, const RwV3d& eye, const RwV3d& look,
                                     RwReal speed, RwReal keepDistance);
    virtual void PlaceBehindPlayer(RwInt32 event);
    // The stage-clear camera placed by the matrix; it queues the event when
    // its animation ends.
    virtual void StartStageClearCamera(RwInt32 event, const RwMatrix& placement);
    // Frames the player and the point (followed while it moves); queues the
    // event at once.
    virtual void StartEventFollowCamera(RwInt32 event, RwV3d* target);
    virtual void Shake(RwReal amplitude, RwReal seconds);
    // Sound.
    virtual void RestartBGM();
    virtual void StopBGM();
    // A sound at a position (null: not positional), looping when asked;
    // the handle is invalid when nothing plays.
    virtual SoundHandle PlaySound(RwInt32 id, const RwV3d* position, RwInt32 loop);
    // An invalid handle stops nothing.
    virtual void StopSound(const SoundHandle& handle);
    // Pads.
    virtual void StopAllVibration();
    virtual void StartVibration(RwInt32 pattern, RwInt32 motorMask, RwInt32 channel);
    // Screens and the HUD.
    virtual void ShowMessage(RwInt32 message, RwInt32 event);
    virtual void ShowRankClear(RwInt32 event);
    virtual void SetEnergyBarEvent(RwInt32 event);
    virtual void ShowExplanationPage(RwInt32 page);
    virtual void HideExplanation();
    // Special effects: one copy at the matrix (null when none plays), once
    // or looping; moved with its placement, stopped.
    virtual SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix& matrix, RwInt32 loop);
    virtual void MoveEffect(SpecEffHandle* handle, const RwMatrix& matrix);
    virtual void StopEffect(SpecEffHandle* handle);
    // The effect of the number the stage world keeps, or null; model gets
    // the world matrix of its model when it has one (else it is left).
    virtual SpecEffHandle* FindKeptEffect(RwInt32 number, RwMatrix* model);
    // The stage light pulse.
    virtual void SetLightPulse(RwInt32 on);
    // Actors that a stage machine moves: translated in world space, or
    // turned where they stand to face a direction (their clump's frame).
    virtual void MoveActor(GameObject& actor, const RwV3d& by);
    virtual void FaceActor(GameObject& actor, const RwV3d& direction);
};

// Null restores the default.
void SetStageEventSinks(StageEventSinks* sinks);
StageEventSinks& GetStageEventSinks();

// Gives the manager the actions of the event types; safe to call again.
void RegisterStageEventTypes();

// The matrix a pose stands for: at the position, looking along the
// direction, up the world Y axis.
RwMatrix PoseMatrix(const RwV3d& position, const RwV3d& direction);
} // namespace stage
