// One small enemy of a stage: a game object with its own model copy and clip
// player, a state-machine runner over its kind's shared definition, one
// action object per state, its motion, and the queue of messages that reach
// it between two move passes. Its array creates and places it; the enemy
// manager drives it through the frame passes and the render pass.
#pragma once

#include "src/common/enemyservices.h"
#include "src/enemies/enemymessages.h"
#include "src/enemies/enemymotion.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmAction.h"
#include "src/enemies/FsmActions.h"
#include "src/enemies/FsmRunner.h"
#include "src/enemies/smallenemyarray.h"

struct RwClump;
struct RwFrame;
class AnimModel;
class SmallEnemyObject;

// What later parts of the subsystem and the effects do for an enemy: the
// scripted reaction, the effect slots, the carry manager, the per-kind
// attachments, the shadow and the hit flash. The defaults are those of a
// stage without them; start-up installs the real ones.
class EnemyCompanions
{
public:
    virtual ~EnemyCompanions() = default;
    // The reaction sets the enemy's held flag while it drives it.
    virtual void StartReaction(SmallEnemyObject& enemy, const ReactionRequest& request)
    {
        (void)enemy;
        (void)request;
    }
    virtual void UpdateReaction(SmallEnemyObject& enemy) { (void)enemy; }
    virtual RwInt32 IsEffectSlotActive(SmallEnemyObject& enemy, RwInt32 mode)
    {
        (void)enemy;
        (void)mode;
        return 0;
    }
    virtual void StartEffectSlot(SmallEnemyObject& enemy, RwInt32 mode, RwReal seconds)
    {
        (void)enemy;
        (void)mode;
        (void)seconds;
    }
    virtual RwInt32 IsCarried(SmallEnemyObject& enemy)
    {
        (void)enemy;
        return 0;
    }
    // The gift-box attachment a revive with a partner makes; may be null.
    virtual void* CreateHeadGift(SmallEnemyObject& enemy, RwInt32 event)
    {
        (void)enemy;
        (void)event;
        return nullptr;
    }
    // The stage-wide serial the blow-away action raises.
    virtual RwInt32 GetSweepCounter() { return BlowAwaySerial(); }
    // The caster follows the position it points to; while the value behind
    // exclusion is nonzero (the enemy is held) only the world receives it.
    virtual void AddShadowCaster(SmallEnemyObject& enemy, const RwV3d* position, RwReal radius,
                                 const RwInt32* exclusion)
    {
        (void)enemy;
        (void)position;
        (void)radius;
        (void)exclusion;
    }
    virtual void RemoveShadowCaster(SmallEnemyObject& enemy) { (void)enemy; }
    // Colour animation `animation` on the clump, ending by itself after
    // stopTime seconds (0: no limit).
    virtual void StartMaterialAnim(RwClump* clump, RwInt32 animation, RwInt32 loop,
                                   RwReal stopTime)
    {
        (void)clump;
        (void)animation;
        (void)loop;
        (void)stopTime;
    }
};

// Never null: the defaults when nothing was installed.
EnemyCompanions* GetEnemyCompanions();
void SetEnemyCompanions(EnemyCompanions* companions);

class SmallEnemyObject : public ArrayedEnemy, public EnemyMotionOwner
{
public:
    static constexpr RwInt32 PathPointCount = 100;
    // Kinds run to 99, so a first state lies below 10000; this leaves room.
    static constexpr RwInt32 maxFirstStateId = 1000000;

    SmallEnemyObject();
    ~SmallEnemyObject() override;
    SmallEnemyObject(const SmallEnemyObject&) = delete;
    SmallEnemyObject& operator=(const SmallEnemyObject&) = delete;

    // GameObject
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return stateBase / 100; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return clump; }

    // Set-up: 0 when the state machine cannot be had (the kind cannot be
    // spawned); the enemy then holds nothing and only its Release remains.
    RwInt32 Init(AnimModel* player, RwClump* model, EnemyProperties* kindProperties,
                 const char* fsmName, RwInt32 firstLocalState, RwInt32 id) override;
    // The same with a definition the caller read and keeps (tools, fuzzing).
    RwInt32 InitWithFsm(AnimModel* player, RwClump* model, EnemyProperties* kindProperties,
                        EnemyFsm* definition, RwInt32 firstLocalState, RwInt32 id);
    void Place(const RwV3d& facing, const RwV3d& position) override;
    RwInt32 Release() override;

    // 1 activates, 0 deactivates; see the result of each in the source.
    RwInt32 SetActive(RwInt32 flag);
    RwInt32 IsActive() const { return active; }
    void SetVisible(RwInt32 flag);

    RwInt32 EnterState(RwInt32 stateId);
    // Enters state base + n; 0 when there is no such state.
    RwInt32 EnterLocalState(RwInt32 n);
    // stateId - state base (INT32_MIN when that does not fit).
    RwInt32 LocalNumber(RwInt32 stateId) const;
    RwInt32 PlayStateClip(RwInt32 clip);

    RwFrame* GetFrame() override;
    RwV3d GetForward() override;
    RwInt32 IsNotDefeated() override;
    RwInt32 IsHeld() const { return held; }
    RwInt32 IsAwarenessOff() const override { return awarenessOff; }
    RwInt32 IsAwarenessSuspended() const override { return awarenessSuspended; }
    RwInt32 GetExtraFlag() override;
    RwReal GetTargetDistance() override;
    RwInt32 IsInAction77State() override;
    RwInt32 IsInAction107State() override;

    void SetCommand(RwInt32 code, RwInt32 argument) override;
    void SetSpawnValue(RwInt32 value);
    void SetExtraProcValue(RwInt32 value) override;
    void SetHeld(RwInt32 flag) { held = flag; }
    void SetFreeMove(RwInt32 flag) { freeMove = flag; }

    void PlayRandomVoice();
    void StartHitFlash();
    void ResetActions();
    RwInt32 IsImmuneTo(RwInt32 interaction) override;

    void EnableAwareness() override;
    void DisableAwareness() override;
    void SuspendAwareness() override;
    void ResumeAwareness() override;
    void DisableAttackRanges();
    void EnableAttackRanges();

    // The frame passes, in the manager's order.
    void UpdateFrameTime(RwReal frameTime) { frameDt = frameTime * timeScale; }
    // The shared enemy interface's view of the same values.
    void SetFrameTime(RwReal frameTime) override { UpdateFrameTime(frameTime); }
    RwReal GetFrameTime() override { return frameDt; }
    AnimModel* GetAnimModel() override { return anim; }
    EnemyProperties* GetProperties() override { return &runner.Props(); }
    RwInt32 MainUpdate() override;
    RwInt32 ClearFrameFlags() override;
    RwInt32 MoveUpdate() override;
    RwInt32 Render() override;
    // Whether the enemy and what it carries are drawn: active, and its state
    // code shows it (bit 32).
    bool IsDrawn();
    RwInt32 CollisionMove(RwV3d* position, RwV3d* displacement, RwReal radius, RwUInt32 mask);
    void SeparateFromEnemy();

    // Handles the queued messages in order and empties the queue.
    void ProcessMessages();

    // EnemyMotionOwner
    RwInt32 GetMotionState() override;
    RwInt32& MotionBlockedFlag() override;

    // The kind, as the state base gives it.
    RwInt32 GetKind() const { return stateBase / 100; }
    RwInt32 GetId() const { return enemyId; }
    RwInt32 GetStateBase() const { return stateBase; }
    RwReal GetFrameDt() const { return frameDt; }
    RwInt32 GetMessageCount() const { return messageCount; }
    const EnemyMessage& GetMessage(RwInt32 index) const { return messages[index]; }
    EnemyProperties& Props() { return runner.Props(); }
    EnemyProperties& OwnTarget() { return ownTarget; }
    EnemyProperties& BaseProps() { return baseProps; }
    FsmRunner& Runner() { return runner; }
    EnemyMotion& Motion() { return motion; }
    MotionRequest& Request() { return motionRequest; }
    AnimModel* Anim() { return anim; }
    EnemyFsm* Fsm() { return fsm; }
    // The local number of the first state whose action is the given id, or
    // the given fallback.
    RwInt32 FindLocalStateWithAction(RwInt32 action, RwInt32 fallback);

    // Fields the actions, the reaction and the tests reach.
    RwInt32 visible = 1;
    RwInt32 freeMove = 0;
    RwInt32 held = 0;
    RwInt32 awarenessOff = 0;
    RwInt32 attackRangesOff = 0;
    RwInt32 awarenessSuspended = 0;
    RwInt32 active = 0;
    RwInt32 stateBase = 0;
    RwInt32 messageCount = 0;
    RwInt32 lastPlayerAttackId = 9999;
    RwInt32 lastSweepMark = 9999;
    RwReal animSpeed = 1.0f;
    RwReal timeScale = 1.0f;
    RwReal frameDt = 0.0f;
    RwReal hitPending = 0.0f;
    // Whether the last animation update slid the clip's root, and that
    // step, as the actions see them.
    bool HasRootStep() const { return actionContext.animResult != 0; }
    const RwV3d& RootStep() const { return actionContext.animSlide; }
    // 0 from a group's launch until the launched pair has settled.
    RwInt32 launchSettled = 1;
    // The per-kind attachment (an MOExtraProc), owned by the enemy.
    void* extraProc = nullptr;

private:
    void begin(AnimModel* player, RwClump* model, RwInt32 id);
    RwInt32 setUp(EnemyFsm* definition, EnemyProperties* kindProperties, RwInt32 firstLocalState,
                  RwInt32 id);
    void handleAtOnce(EnemyMessage& slot, RwInt32 message, RwInt32 senderType,
                      GameObject* sender, GameMessageParam param, bool& queued);
    void processOne(EnemyMessage& slot);
    void directHit(RwInt32 kind, RwInt32 strength, bool word96, RwInt32 damage);
    void targetHit(const EnemyMessage& slot, RwInt32 code, RwInt32 strength);
    void senderHit(const EnemyMessage& slot);
    void revive();
    void applyTurn();
    void finishMovePass();
    // Sends an enemy far from the player back to its route's first point.
    void returnHome();
    const EnemyProperties* playerBlock();
    void saveDetection();
    void restoreDetection();
    void saveAttack();
    void restoreAttack();

    RwClump* clump = nullptr;
    RwFrame* frame = nullptr;
    RwInt32 enemyId = 0;
    RwV3d* pathPoints = nullptr;
    RwInt32 pathCount = 0;
    RwInt32 pathIndex = 0;
    EnemyMotion motion;
    MotionRequest motionRequest;
    EnemyMessage messages[EnemyMessages::SlotCount];
    EnemyProperties ownTarget;
    FsmRunner runner;
    EnemyProperties baseProps;
    FsmActionList actions;
    EnemyActionContext actionContext;
    EnemyFsm* fsm = nullptr;
    AnimModel* anim = nullptr;
    RwFrame* centreFrame = nullptr;
    bool registered = false;
    bool shadowAdded = false;
    bool initialised = false;
};

// Installs the enemy class as the one the arrays make, its answer to the
// notification that stops its motion, and the enemy maker (whose reader the
// stage's behaviour cache reads ".fsm" files through).
void InstallSmallEnemyMaker();
void RemoveSmallEnemyMaker();
