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
    // The HUD's energy bar of the last stage comes on (it runs from then).
    virtual void ShowEnergyBar();
    // The HUD updated and drawn (1) or not (0).
    virtual void SetHudShown(RwInt32 shown);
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
    // Looping effects the stage world keeps by number (keep 0: played once,
    // not kept), and the first kept one of a number stopped and forgotten.
    virtual void PlayKeptEffect(RwInt32 number, RwInt32 keep, const RwMatrix& matrix);
    virtual void StopKeptEffect(RwInt32 number);
    // Actors that a stage machine moves: translated in world space, their
    // animated matrices brought up to date with the move, or turned where
    // they stand to face a direction (their clump's frame).
    virtual void MoveActor(GameObject& actor, const RwV3d& by);
    virtual void FaceActor(GameObject& actor, const RwV3d& direction);
    // The letterbox bars in (1) or out (0), and a screen request (the
    // screen queues the event when it is done).
    virtual void SetLetterbox(RwInt32 on);
    virtual void ShowScreen(RwInt32 id, RwInt32 spare, RwInt32 event, RwInt32 immediate);
    // Whether the screen of the id is built now (by the screen sets of the
    // state and its overlay).
    virtual bool IsScreenBuilt(RwInt32 id);
    // The camera manager's event camera goes without queuing its event.
    virtual void DeleteEventCamera();
    // True when a sphere there lies entirely outside the main camera's
    // view (or there is no main camera).
    virtual bool IsOutsideView(const RwV3d& centre, RwReal radius);
    // Where the main camera stands; false without one.
    virtual bool GetCameraPosition(RwV3d& out);
    // A stage movie by name, full screen and skippable, at the options'
    // music level; it queues the event when it ends or cannot play. The
    // flag (1 when the stage is not kept from drawing after it) goes to the
    // movie player, which does not read it.
    virtual void PlayMovie(const char* name, RwInt32 event, RwInt32 flag);
    // The mission list: line n selected or marked done; the first open line
    // selected when none is.
    virtual void SelectMission(RwInt32 line);
    virtual void MarkMissionDone(RwInt32 line);
    virtual void SelectFirstOpenMission();
    // The hint line shown (the hint box keeps each line six seconds: the
    // time asked for is not used), and control line n asked for or
    // withdrawn.
    virtual void ShowHint(RwInt32 line, RwInt32 milliseconds);
    virtual void MarkHint(RwInt32 line, RwInt32 on);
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
