// The partner characters' shared base: the animated model read from the pack
// stream, placement with collision and a projected shadow, the scripted
// commands the stage events drive (walk, turn, follow a matrix, play an
// action, hide) and the talk hook, a marker the player can talk at that runs a
// stage event. The families and classes derive from it; the factory makes
// them by object type.
#pragma once

#include "src/common/playerservices.h"
#include "src/framework/audioplay.h"
#include "src/player/mainchar.h"
#include "src/services/AnimModel.h"

#include <cstdint>

struct RwClump;
struct RwFrame;
class AnimController;
class InteractiveObject;

namespace player
{
// The command states of the scripted-command machine.
enum PartnerCommandState : RwInt32
{
    CommandIdle = 0,
    CommandWalk = 1,
    CommandTurn = 2,
    CommandFollowMatrix = 6,
    CommandActionWait = 7,
    CommandAction = 8,
    CommandHidden = 9,
    CommandWalkFree = 10,
    CommandWalkBack = 11,
};

// Effects the partners play and the talk sound they acknowledge with.
namespace PartnerEffect
{
constexpr RwInt32 TalkMarker = 196;
constexpr RwInt32 WalkStartSound = 2202;
} // namespace PartnerEffect

// Held effects are touched only while their handle still carries the serial
// seen at play; otherwise the holder just forgets them.
bool EffectStillOwned(const EffectSlot& slot);
void StopOwnedEffect(EffectSlot& slot);
// Plays the effect at the matrix into the slot (the slot stays empty when the
// effect table refuses); with loop set the effect repeats.
void PlayIntoSlot(EffectSlot& slot, RwInt32 number, const RwMatrix* matrix, bool loop);
void PlaySoundAt(RwInt32 id, const RwV3d* position);
// The stage event manager's queue, when one exists; 0 is no event.
void QueuePartnerEvent(RwInt32 eventNumber);
bool InHomeStage();
RwFrame* FindChildFrame(RwFrame* root, const char* name);
// A clip controller of the model with the animation taken from the pack
// stream; null when it cannot be loaded. The stream moves past the
// animation either way, so what is read after it stays in step.
// A null model gets no controller, and its animation is stepped over.
AnimController* LoadPropController(RwClump* clump, const char* animation, const char* clips);
// Reads the next animation of the pack stream and drops it.
void DropStreamAnimation(const char* animation);

class StagePartner : public ::StagePartner
{
public:
    StagePartner();
    ~StagePartner() override = default;
    StagePartner(const StagePartner&) = delete;
    StagePartner& operator=(const StagePartner&) = delete;

    // GameObject
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return clump; }

    virtual void SetMotion(RwInt32 motionNumber) { (void)motionNumber; }
    RwInt32 Init() override { return 1; }
    // Reads the model and its animation from the pack stream and the clip
    // table by name; 0 when the model cannot be read.
    virtual RwInt32 LoadModel(const char* modelFile, const char* animationFile,
                              const char* clipFile);
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 UpdateCommand(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 Release() override;
    void RunCommand(RwInt32 code, RwInt32 doneEvent, std::intptr_t parameter) override;
    const RwMatrix* FollowedMatrix() override
    {
        return commandState == CommandFollowMatrix ? followedMatrix : nullptr;
    }
    void SetTalkEvent(RwInt32 eventNumber) override;
    RwMatrix* GetMatrix() override;
    RwInt32 GetLevelParam1() override { return levelParam1; }
    RwInt32 GetLevelParam2() override { return levelParam2; }
    RwInt32 GetLevelParam3() override { return levelParam3; }
    RwInt32 IsInView() override { return inView; }
    RwInt32 GetLevel() override { return level; }
    RwInt32 GetStep() override { return step; }
    RwInt32 IsStopped() override { return stopped; }

    // The clip an action code of commands 7 and 8 plays (500 plays nothing).
    RwInt32 MapActionToClip(RwInt32 actionCode);

    // Where the partner stands: the root frame's world position.
    RwV3d RootPosition();
    RwV3d Forward();
    RwV3d Right();
    // The frame's collision step: shortened by the registry when with
    // collision is set; answers the sweep code (0 without a registry).
    RwInt32 MoveWithCollision(RwV3d* step, RwInt32 groundFollow, RwInt32 raise);
    void Translate(const RwV3d& step);
    void AdvanceAnimation(RwReal dt);
    void AddShadowAndCollision();
    void RemoveShadowAndCollision();

    // The fields every partner shares.
    RwClump* clump = nullptr;
    RwFrame* rootFrame = nullptr;
    RwFrame* centreFrame = nullptr;
    RwInt32 motion = 0;
    AnimModel* model = nullptr;
    AnimModelCallback clipEnd = nullptr;
    RwInt32 commandState = CommandIdle;
    RwInt32 doneEvent = 0;
    RwV3d targetPoint{0, 0, 0};
    RwV3d targetDirection{0, 0, 0};
    const RwMatrix* followedMatrix = nullptr;
    RwInt32 actionClip = 0;
    RwInt32 talkEvent = -1;
    InteractiveObject* talkPoint = nullptr;
    EffectSlot talkEffect;
    SoundHandle talkSound;
    SoundHandle arrivalSound;
    RwInt32 arrivalSoundId = -1;
    RwReal moveRadius = 2.0f;
    RwInt32 stopped = 0;
    RwInt32 level = 0;
    RwInt32 step = 0;
    RwInt32 stamina = 0;
    RwInt32 staminaMax = 0;
    RwInt32 levelParam1 = 0;
    RwInt32 levelParam2 = 0;
    RwInt32 levelParam3 = 0;
    RwInt32 counter = 0;
    RwInt32 inView = 1;
    RwReal speedScale = 1.0f;
    RwReal runScale = 1.0f;

protected:
    // The end of a command: its done event is queued once and forgotten.
    void finishCommand();
    void queueDoneEvent();
    // Command 0 and the action commands' -1: idle again.
    void becomeIdle();
    void stopTalkMarker();
    void returnTalkPoint();
    void stopTalkSound();
    void walkCommand(RwReal dt, bool withCollision, bool backwards);
    void arrive(bool withSound);

private:
    RwInt32 shadowAdded = 0;
};

} // namespace player
