/*
 * Sets up, places, activates and tears down one small enemy, and answers questions about its
 * state. Set-up clears the per-enemy fields, binds a state-machine definition, takes the kind from
 * its first state id and copies the kind's properties into the runner. That live copy is what the
 * state checks, the action context and the motion's blocked flag work on. Placement uses the frame
 * and kind that set-up provides, activation adds the collision, shadow and world entries, and
 * Release takes these back before it frees the model. Awareness is switched by zeroing range words
 * in the live properties while baseProps keeps their values.
 */
#include "src/enemies/smallenemy.h"

#include "src/common/debugout.h"
#include "src/enemies/FsmCondition.h"
#include "src/enemies/MOExtraProc.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/audioplay.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"
#include "src/services/utility.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
EnemyCompanions defaultCompanions;
EnemyCompanions* installedCompanions = nullptr;

constexpr RwUInt8 atomicRenderFlag = 4;

// The detection and attack ranges the awareness switches save and zero.
constexpr int detectionWords[] = {60, 61, 62, 63, 70, 71};
constexpr int attackWords[] = {64, 65, 66, 67, 68, 69};

// Only the value 1 shows the atomic; other values hide it. The remaining flag bits are kept, and
// returning the atomic lets RwClumpForAllAtomics go on to the next one, since a null return ends
// its walk.
RwAtomic* applyVisibility(RwAtomic* atomic, void* data)
{
    const RwInt32 flag = *static_cast<RwInt32*>(data);
    if (flag == 1)
        RwAtomicSetFlags(atomic, atomicRenderFlag);
    else
        RwAtomicSetFlags(atomic, RwAtomicGetFlags(atomic) & ~atomicRenderFlag);
    return atomic;
}
} // namespace

EnemyCompanions* GetEnemyCompanions()
{
    return installedCompanions != nullptr ? installedCompanions : &defaultCompanions;
}

// Null brings the default companions back. The pointer is borrowed and not deleted here, so the
// object must stay alive while it is installed.
void SetEnemyCompanions(EnemyCompanions* companions)
{
    installedCompanions = companions;
}

SmallEnemyObject::SmallEnemyObject()
{
    for (EnemyMessage& m : messages)
        m = EnemyMessage{};
}

SmallEnemyObject::~SmallEnemyObject()
{
    Release();
}

RwInt32 SmallEnemyObject::GetMotionState()
{
    return runner.GetState();
}

// Hands out a reference into the live properties, so a flag the motion clears is cleared for the
// enemy too.
RwInt32& SmallEnemyObject::MotionBlockedFlag()
{
    return runner.Props().Int(EnemyWord::Blocked);
}

// Resets what both Init paths share before setUp decides whether the enemy can run. The player and
// the model are not owned yet: when setUp refuses, it drops the pointers and the caller still has
// to free them.
void SmallEnemyObject::begin(AnimModel* player, RwClump* model, RwInt32 id)
{
    anim = player;
    clump = model;
    frame = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    lastPlayerAttackId = 9999;
    lastSweepMark = 9999;
    awarenessOff = attackRangesOff = awarenessSuspended = 0;
    visible = 1;
    freeMove = 0;
    active = 1;
    animSpeed = 1.0f;
    timeScale = 1.0f;
    frameDt = 0.0f;

    runner.Init();
    runner.SetOwner(this);
    runner.SetFrameTimeSource(&frameDt);
    runner.ResetChangeRecord();
    motion.Init(this);
    held = 0;
    actionContext.animResult = 0;

    // The kind is read from the id because stateBase is not set until setUp. The array builds ids
    // as kind x 100000 + serial, so 1000003 / 100000 gives kind 10.
    if (anim != nullptr && id / 100000 == 10) anim->SetBlendTime(0.2f);
    motionRequest.Clear();
}

RwInt32 SmallEnemyObject::Init(AnimModel* player, RwClump* model, EnemyProperties* kindProperties,
                               const char* fsmName, RwInt32 firstLocalState, RwInt32 id)
{
    // A second Init on a set-up enemy changes nothing and returns 0; Release has to come first.
    if (initialised) return 0;
    begin(player, model, id);
    EnemyFsm* definition = nullptr;
    // A missing name and an unreadable file both end as a null definition, so setUp has a single
    // refusal path.
    if (fsmName == nullptr || !LoadFsm(fsmName, &definition)) definition = nullptr;
    return setUp(definition, kindProperties, firstLocalState, id);
}

RwInt32 SmallEnemyObject::InitWithFsm(AnimModel* player, RwClump* model,
                                      EnemyProperties* kindProperties, EnemyFsm* definition,
                                      RwInt32 firstLocalState, RwInt32 id)
{
    if (initialised) return 0;
    begin(player, model, id);
    return setUp(definition, kindProperties, firstLocalState, id);
}

RwInt32 SmallEnemyObject::setUp(EnemyFsm* definition, EnemyProperties* kindProperties,
                                RwInt32 firstLocalState, RwInt32 id)
{
    // Without its state machine an enemy has no first state and no kind:
    // it is refused, holding nothing, and its array does not spawn it.
    bool usable = definition != nullptr && kindProperties != nullptr &&
                  definition->GetStateCount() > 0;
    // The kind comes from the first state's id (kind x 100 + 1): an id that
    // names no kind is refused rather than run with a base that overflows.
    if (usable)
    {
        const RwInt32 first = definition->GetState(0)->GetId();
        if (first < 1 || first > maxFirstStateId)
        {
            DebugPrintf("enemies: the first state %d of the machine names no enemy kind\n", first);
            usable = false;
        }
    }
    if (!usable)
    {
        // begin has already initialised the runner, so it is released here. With initialised still
        // false, a later Release returns at once and touches neither player nor model.
        runner.Release();
        active = 0;
        anim = nullptr;
        clump = nullptr;
        frame = nullptr;
        return 0;
    }
    runner.SetFsm(definition);
    fsm = definition;
    // A first id of 1401 gives base 1400, kind 1400 / 100 = 14, and local state 7 is then state
    // 1407.
    stateBase = definition->GetState(0)->GetId() - 1;

    // The id goes into the kind's shared block just before the copy, so that block keeps the id of
    // the enemy set up last while each runner has its own.
    kindProperties->Int(EnemyWord::Id) = id;
    runner.CopyProperties(*kindProperties);
    baseProps = runner.Props();

    messageCount = 0;
    // Needs stateBase, the runner's definition and its properties, all set above.
    EnterLocalState(firstLocalState);

    hitPending = 0.0f;
    pathPoints = new RwV3d[PathPointCount]();
    enemyId = id;
    ownTarget.Int(EnemyWord::ObjectType) = 0;
    // The reset comes before the pointers are filled in, because it would wipe them. The context
    // points at the runner's properties and change record instead of copying them, so actions work
    // on the live values.
    actionContext = EnemyActionContext{};
    actionContext.pathPoints = pathPoints;
    actionContext.props = &runner.Props();
    actionContext.change = &runner.Change();
    actionContext.ownTarget = &ownTarget;
    actionContext.id = enemyId;
    actionContext.frame = frame;
    actionContext.enemy = this;
    BuildActionList(&actions, fsm, &actionContext);
    initialised = true;
    return 1;
}

// Puts the enemy at a position, turned toward facing. Except for kind 20, the height comes from a
// vertical line test between y 300 and y -300 at that x and z; without a hit the given y stays.
void SmallEnemyObject::Place(const RwV3d& facing, const RwV3d& position)
{
    if (frame == nullptr) return;
    RwV3d at = position;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (GetKind() != 20 && registry != nullptr)
    {
        const RwV3d top{at.x, 300.0f, at.z};
        const RwV3d bottom{at.x, -300.0f, at.z};
        if (registry->LineTest(nullptr, &top, &bottom, CollisionMask::AllButCamera, nullptr))
            at.y = registry->hitPoint.y;
    }
    // The replace drops any earlier rotation, so the turn below starts from a neutral frame. The
    // turn is then combined in front, which rotates the enemy about its own origin and leaves the
    // position alone.
    RwFrameTranslate(frame, &at, rwCOMBINEREPLACE);
    RwV3d axis{0, 1, 0};
    RwReal angle = 0.0f;
    if (TurnToward(360.0f, facing, frame, &axis, &angle))
        RwFrameRotate(frame, &axis, angle, rwCOMBINEPRECONCAT);
    // Copies the final world position into the properties, where GetPosition finds it for kind 14
    // and the voice takes its place from.
    runner.Props().SetV3d(EnemyWord::Position, *RwMatrixGetPos(RwFrameGetWorldMatrix(frame)));
    PlayStateClip(0);
}

RwInt32 SmallEnemyObject::Release()
{
    if (!initialised) return 1;
    // Deactivation comes first because it needs the clump to leave the world, and because the
    // shadow caster was given a pointer into a frame that is destroyed below.
    if (active) SetActive(0);
    if (auto* attachment = static_cast<MOExtraProc*>(extraProc))
    {
        attachment->Release();
        delete attachment;
        extraProc = nullptr;
        // The properties hold the attachment's pointer as well, so it is cleared there once the
        // object is deleted.
        runner.Props().SetExtraProc(nullptr);
    }
    motion.Release();
    actions.Release();
    runner.Release();
    if (anim != nullptr)
    {
        anim->Release();
        delete anim;
        anim = nullptr;
    }
    if (clump != nullptr)
    {
        RwClumpDestroy(clump);
        clump = nullptr;
        frame = nullptr;
    }
    // Freed after the actions, whose context points at this array.
    delete[] pathPoints;
    pathPoints = nullptr;
    initialised = false;
    return 1;
}

RwV3d* SmallEnemyObject::GetPosition()
{
    // The three Position words lie one after the other, as an RwV3d does; the
    // collision registry keeps this pointer, so it must stay the live one.
    if (GetKind() == 14 || frame == nullptr)
        return reinterpret_cast<RwV3d*>(&runner.Props().Real(EnemyWord::Position));
    return RwMatrixGetPos(RwFrameGetWorldMatrix(frame));
}

RwFrame* SmallEnemyObject::GetFrame()
{
    return frame;
}

RwV3d SmallEnemyObject::GetForward()
{
    if (frame == nullptr) return RwV3d{0, 0, 1};
    return RwFrameGetMatrix(frame)->at;
}

void SmallEnemyObject::SetVisible(RwInt32 flag)
{
    visible = flag;
    if (clump != nullptr) RwClumpForAllAtomics(clump, applyVisibility, &flag);
}

// Each registration has its own flag, so repeated calls neither register twice nor remove what was
// not added. On activation the result is 0 when there is no clump or it is already in a world; on
// deactivation it is 1 only when the clump was taken out of a world.
RwInt32 SmallEnemyObject::SetActive(RwInt32 flag)
{
    active = flag;
    CollisionRegistry* registry = GetCollisionRegistry();
    StageWorld* stage = GetStageWorld();
    if (flag == 1)
    {
        centreFrame = nullptr;
        if (frame != nullptr)
        {
            FrameSearch search;
            std::strncpy(search.name, "Center", sizeof search.name - 1);
            FindFrameByName(frame, &search);
            centreFrame = search.found;
        }
        if (registry != nullptr && !registered)
        {
            registry->Register(this);
            registered = true;
        }
        if (!shadowAdded && frame != nullptr)
        {
            // Without a frame named Center the shadow follows the root frame. The caster gets the
            // address of the matrix position, not a copy, so that frame must outlive the
            // registration.
            RwFrame* source = centreFrame != nullptr ? centreFrame : frame;
            GetEnemyCompanions()->AddShadowCaster(
                *this, RwMatrixGetPos(RwFrameGetWorldMatrix(source)), 6.0f, &held);
            shadowAdded = true;
        }
        if (clump == nullptr || RwClumpGetWorld(clump) != nullptr) return 0;
        RwWorld* world = stage != nullptr ? stage->GetRenderWorld() : nullptr;
        if (world != nullptr) RwWorldAddClump(world, clump);
        return 1;
    }
    if (registry != nullptr && registered)
    {
        registry->Unregister(this);
        registered = false;
    }
    if (shadowAdded)
    {
        GetEnemyCompanions()->RemoveShadowCaster(*this);
        shadowAdded = false;
    }
    RwWorld* world = clump != nullptr ? RwClumpGetWorld(clump) : nullptr;
    if (world == nullptr) return 0;
    RwWorldRemoveClump(world, clump);
    return 1;
}

RwInt32 SmallEnemyObject::EnterState(RwInt32 stateId)
{
    return runner.EnterState(stateId);
}

RwInt32 SmallEnemyObject::EnterLocalState(RwInt32 n)
{
    // The sum is formed in 64 bits because n comes from the caller and base + n could overflow the
    // 32-bit id.
    const std::int64_t id = static_cast<std::int64_t>(stateBase) + n;
    if (id < INT32_MIN || id > INT32_MAX) return 0;
    return runner.EnterState(static_cast<RwInt32>(id));
}

RwInt32 SmallEnemyObject::LocalNumber(RwInt32 stateId) const
{
    const std::int64_t n = static_cast<std::int64_t>(stateId) - stateBase;
    // INT32_MIN marks a difference that does not fit. With base 1400, state 1407 gives 7, and a
    // state of another kind gives a number outside this kind's range, possibly negative.
    return n < INT32_MIN || n > INT32_MAX ? INT32_MIN : static_cast<RwInt32>(n);
}

RwInt32 SmallEnemyObject::PlayStateClip(RwInt32 clip)
{
    if (anim == nullptr) return 0;
    return anim->Play(clip, nullptr, GetKind() == 10 ? 0.2f : 0.1f, nullptr, 1.0f);
}

RwInt32 SmallEnemyObject::IsNotDefeated()
{
    return runner.Props().Int(EnemyWord::Defeated) == 0 ? 1 : 0;
}

RwInt32 SmallEnemyObject::GetExtraFlag()
{
    return runner.Props().Int(EnemyWord::ExtraFlag);
}

// 99999 means no target: the enemy is defeated, held, or bit 4 of its state code is clear. A
// caller looking for the nearest enemy can compare the result without a special case.
RwReal SmallEnemyObject::GetTargetDistance()
{
    if (runner.Props().Int(EnemyWord::Defeated) == 1 || held) return 99999.0f;
    if (runner.Props().Int(EnemyWord::StateCode) & 4)
        return runner.Props().Real(EnemyWord::TargetDistance);
    return 99999.0f;
}

RwInt32 SmallEnemyObject::IsInAction77State()
{
    return fsm != nullptr && fsm->GetAction(runner.GetState()) == 77 ? 1 : 0;
}

RwInt32 SmallEnemyObject::IsInAction107State()
{
    return fsm != nullptr && fsm->GetAction(runner.GetState()) == 107 ? 1 : 0;
}

void SmallEnemyObject::SetCommand(RwInt32 code, RwInt32 argument)
{
    runner.Props().Int(EnemyWord::Command) = code;
    runner.Props().Int(EnemyWord::CommandArg) = argument;
}

void SmallEnemyObject::SetSpawnValue(RwInt32 value)
{
    runner.Props().Int(EnemyWord::SpawnValue) = value;
}

void SmallEnemyObject::SetExtraProcValue(RwInt32 value)
{
    if (extraProc != nullptr) static_cast<MOExtraProc*>(extraProc)->SetValue(value);
}

void SmallEnemyObject::PlayRandomVoice()
{
    if (!RandomChance(33.33f)) return;
    // The draw is cut to a whole number from 0 to 5, so the sound lies between 234 and 239; a draw
    // of 3.7 plays 237. The upper bound stays below 6 so that 240 is not reached.
    const RwInt32 sound = 234 + static_cast<RwInt32>(RandomRange(0.0f, 5.9999f));
    const RwV3d at = runner.Props().GetV3d(EnemyWord::Position);
    if (AudioPlayer* audio = GetAudioPlayer()) audio->PlaySE(sound, 0, &at.x);
}

void SmallEnemyObject::StartHitFlash()
{
    RwInt32 animation = 0;
    // Groups the kinds by the colour animation they use. A kind not listed gets no flash, and the
    // others run theirs unlooped for 0.2 seconds.
    switch (GetKind())
    {
        case 1: case 2: case 3: case 6: case 7: case 39: animation = 4; break;
        case 10: case 11: case 12: case 13: case 14: case 16: animation = 5; break;
        case 19: case 20: case 21: case 23: case 24: case 25: animation = 6; break;
        case 30: case 40: animation = 7; break;
        default: return;
    }
    GetEnemyCompanions()->StartMaterialAnim(clump, animation, 0, 0.2f);
}

void SmallEnemyObject::ResetActions()
{
    motionRequest.Clear();
    // The request is emptied before the action exits, so whatever the exit writes into it is kept.
    // The words below are cleared afterwards, so the exit still sees them.
    actions.ExitCurrent(runner.GetState(), &motionRequest);
    ownTarget.Int(94) = 0;
    ownTarget.Int(96) = 0;
    ownTarget.Int(EnemyWord::ObjectType) = 0;
    runner.Props().Int(95) = 0;
    runner.Props().Int(EnemyWord::NewHit) = 0;
    runner.Props().Int(EnemyWord::Bumped) = 0;
}

RwInt32 SmallEnemyObject::FindLocalStateWithAction(RwInt32 action, RwInt32 fallback)
{
    if (fsm == nullptr) return fallback;
    // When several states share the action, the first in definition order wins. The result is a
    // local number, fit for EnterLocalState.
    for (RwInt32 i = 0; i < fsm->GetStateCount(); ++i)
        if (fsm->GetState(i)->GetAction() == action) return LocalNumber(fsm->GetState(i)->GetId());
    return fallback;
}

// The checks at the top hold for every interaction: kind 99, a carried enemy of kind 1 or 3, a
// held enemy, action 77 and states 160 to 166. After them the interaction decides, and one without
// a case of its own is let through.
RwInt32 SmallEnemyObject::IsImmuneTo(RwInt32 interaction)
{
    const RwInt32 kind = GetKind();
    const RwInt32 state = runner.GetState();
    const RwInt32 action = fsm != nullptr ? fsm->GetAction(state) : 0;
    EnemyCompanions* companions = GetEnemyCompanions();
    if (kind == 99) return 1;
    if ((kind == 1 || kind == 3) && companions->IsCarried(*this)) return 1;
    if (held) return 1;
    if (action == 77) return 1;
    // For kind 1 the base is 100, so these are its local states 60 to 66.
    if (state >= 160 && state <= 166) return 1;
    switch (interaction)
    {
        case 114:
            if (state == 1407 || state == 4006 || runner.Props().Int(EnemyWord::Command) == 4004 ||
                action == 3 || action == 77)
                return 1;
            return kind == 12 ? 1 : 0;
        case 1001:
            if (companions->IsEffectSlotActive(*this, 1)) return 1;
            return state == 1407 ? 1 : 0;
        case 109:
        case 113:
            if (companions->IsEffectSlotActive(*this, 1) || companions->IsEffectSlotActive(*this, 2))
                return 1;
            return state == 1407 ? 1 : 0;
        case 111:
            return kind == 40 || action == 112 ? 1 : 0;
        default:
            return 0;
    }
}

// Must not run while the ranges are already zeroed: a second save would store the zeros over the
// real values. The callers check awarenessOff and awarenessSuspended for this. Since the live
// values are saved at the moment of switching, changes made since set-up survive.
void SmallEnemyObject::saveDetection()
{
    for (int w : detectionWords)
    {
        baseProps.Real(w) = runner.Props().Real(w);
        runner.Props().Real(w) = 0.0f;
    }
}

void SmallEnemyObject::restoreDetection()
{
    for (int w : detectionWords)
        runner.Props().Real(w) = baseProps.Real(w);
}

void SmallEnemyObject::saveAttack()
{
    for (int w : attackWords)
    {
        baseProps.Real(w) = runner.Props().Real(w);
        runner.Props().Real(w) = 0.0f;
    }
}

void SmallEnemyObject::restoreAttack()
{
    for (int w : attackWords)
        runner.Props().Real(w) = baseProps.Real(w);
}

// Under a suspension the ranges are already saved and zero, so only the flags change.
// ResumeAwareness then sees them and leaves the ranges at zero until EnableAwareness.
void SmallEnemyObject::DisableAwareness()
{
    if (!awarenessOff && !awarenessSuspended) saveDetection();
    awarenessOff = 1;
    if (!attackRangesOff && !awarenessSuspended) saveAttack();
    attackRangesOff = 1;
}

// During a suspension nothing is restored yet; clearing the flags lets ResumeAwareness do it.
// Example: suspend, disable, enable, resume saves once and restores once.
void SmallEnemyObject::EnableAwareness()
{
    if (awarenessOff == 1 && !awarenessSuspended) restoreDetection();
    awarenessOff = 0;
    if (attackRangesOff == 1 && !awarenessSuspended) restoreAttack();
    attackRangesOff = 0;
}

// A temporary switch on top of the lasting ones. It saves just the groups still live and does not
// touch their flags, so resuming returns to whatever the flags say by then.
void SmallEnemyObject::SuspendAwareness()
{
    if (!awarenessOff && !awarenessSuspended) saveDetection();
    if (!attackRangesOff && !awarenessSuspended) saveAttack();
    awarenessSuspended = 1;
}

void SmallEnemyObject::ResumeAwareness()
{
    if (awarenessSuspended == 1)
    {
        if (!awarenessOff) restoreDetection();
        if (!attackRangesOff) restoreAttack();
    }
    awarenessSuspended = 0;
}

// Switches the attack words alone; detection keeps working. The same save-once rule applies.
void SmallEnemyObject::DisableAttackRanges()
{
    if (!attackRangesOff && !awarenessSuspended) saveAttack();
    attackRangesOff = 1;
}

void SmallEnemyObject::EnableAttackRanges()
{
    if (attackRangesOff == 1 && !awarenessSuspended) restoreAttack();
    attackRangesOff = 0;
}

bool SmallEnemyObject::IsDrawn()
{
    return active && (runner.Props().Int(EnemyWord::StateCode) & 32) != 0;
}

RwInt32 SmallEnemyObject::Render()
{
    if (!IsDrawn()) return 1;
    // The motion request is emptied only when the enemy is drawn; otherwise it stays as it was.
    motionRequest.Clear();
    return 1;
}

namespace
{
ArrayedEnemy* makeSmallEnemy()
{
    return new SmallEnemyObject;
}
} // namespace

namespace
{
// The enemy manager itself is not built yet: the stage's behaviour cache
// reads through the pack reader meanwhile.
const EnemyMaker enemyMaker{nullptr, &GetPackFsmReader()};
} // namespace

// Has to run before an array creates enemies, since Create refuses to spawn without a maker.
void InstallSmallEnemyMaker()
{
    SetEnemyMaker(&enemyMaker);
    SetArrayedEnemyMaker(makeSmallEnemy);
    // Notification 2 stops the enemy where it is.
    SetFsmStopMotionHook(
        [](SmallEnemy* enemy)
        {
            // The hook receives the general enemy interface, so the cast skips enemies of another
            // class. Only the velocity is zeroed; the spin runs on.
            if (auto* small = dynamic_cast<SmallEnemyObject*>(enemy))
                small->Motion().velocity = {0.0f, 0.0f, 0.0f};
        });
}

void RemoveSmallEnemyMaker()
{
    SetEnemyMaker(nullptr);
    SetArrayedEnemyMaker(nullptr);
    SetFsmStopMotionHook(nullptr);
}
