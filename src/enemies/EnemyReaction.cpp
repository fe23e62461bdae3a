/*
 * Carries out one scripted request on an enemy, such as holding a state, turning, walking, flying,
 * jumping or running a sequence of states. Init binds the owner; Start closes a request still
 * running, copies the new one and sets it up by mode, and Update advances it each frame. Turns and
 * moves are mostly not applied here but written to the owner's MotionRequest, where turnSet and
 * moveSet mark them as pending. Finish hands the enemy back in local state 99 and raises the
 * request's event, which tells the caller that it is done.
 */
#include "src/enemies/EnemyReaction.h"

#include "src/common/stageservices.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/audioplay.h"
#include "src/services/AnimModel.h"
#include "src/services/directions.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <cmath>
#include <cstring>

namespace
{
// Words of the request.
constexpr int facingWord = 8;
constexpr int jumpStartWord = 12;
// A 64-byte RwMatrix covers words 16 to 31, so the goal in words 28 to 30 shares storage with it.
// A request uses one or the other, depending on its mode.
constexpr int matrixWord = 16;
constexpr int goalWord = 28;
constexpr int targetWord = 32;
constexpr int multiplierWord = 35;
constexpr int stateWord = 36;
constexpr int jumpTimeWord = 38;
constexpr int speedFactorWord = 39;
constexpr int flyTurnRateWord = 40;
constexpr int eventWord = 41;
constexpr int callerWord = 42;

// Degrees. A remaining turn smaller than this counts as facing the target.
constexpr RwReal facingAngle = 1.5f;

// A cheap measure of size without a root, never below the true length: (3, 4, 0) gives 7 where the
// length is 5.
RwReal sumAbs(const RwV3d& v)
{
    return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z);
}
} // namespace

// Copies the bits, because the words are stored as integers; a cast would convert the number
// instead of reading the float.
RwReal EnemyReaction::realWord(int w) const
{
    RwReal v;
    std::memcpy(&v, &request.words[w], sizeof v);
    return v;
}

RwInt32 EnemyReaction::intWord(int w) const
{
    return static_cast<RwInt32>(request.words[w]);
}

RwV3d EnemyReaction::pointWord(int w) const
{
    return {realWord(w), realWord(w + 1), realWord(w + 2)};
}

// Clears words 32 to 42, from the target to the caller, so no old event can be raised. The words
// before them keep their content.
void EnemyReaction::Init(SmallEnemyObject* enemy)
{
    owner = enemy;
    for (int w = 32; w <= 42; ++w)
        request.words[w] = 0;
    timer = 0.0f;
    speed = 0.0f;
    phase = 0;
    turnRate = 60.0f;
}

// Clearing the word afterwards makes each request raise its event at most once, even when several
// paths end it.
void EnemyReaction::raiseEvent()
{
    const RwInt32 event = intWord(eventWord);
    if (event != 0)
        if (StageEventManager* events = GetStageEventManager())
            events->QueueEvent(intWord(callerWord), event);
    request.words[eventWord] = 0;
}

// Reads the frame's own matrix when there is one; the Position property is only the fallback.
RwV3d EnemyReaction::position() const
{
    RwFrame* frame = owner->GetFrame();
    if (frame != nullptr) return *RwMatrixGetPos(RwFrameGetMatrix(frame));
    return owner->Props().GetV3d(EnemyWord::Position);
}

void EnemyReaction::enterSequenceEntry(RwInt32 index)
{
    sequenceIndex = index;
    const RwInt32 n = sequenceStates[index];
    owner->EnterLocalState(n);
    const EnemyFsm* fsm = owner->Fsm();
    // The definition is searched by full id, state base plus local number, while EnterLocalState
    // takes the local number. A scale of 0.5 with multiplier 4 keeps the entry for 2 seconds;
    // without a definition the time is 0.
    const RwReal scale = fsm != nullptr ? fsm->GetScale(owner->GetStateBase() + n) : 0.0f;
    timer = scale * static_cast<RwReal>(sequenceMultipliers[index]);
}

void EnemyReaction::Start(const ReactionRequest& next)
{
    if (owner == nullptr) return;
    // The running request is closed before it is overwritten, since raiseEvent reads its words.
    // This path skips Finish, so hit points are not refilled.
    if (request.GetMode() != 0)
    {
        request.SetMode(0);
        owner->SetHeld(0);
        raiseEvent();
    }
    request = next;
    const RwInt32 n = intWord(stateWord);
    const RwInt32 id = owner->GetStateBase() + n;
    const EnemyFsm* fsm = owner->Fsm();
    const RwReal scale = fsm != nullptr ? fsm->GetScale(id) : 0.0f;
    const RwReal actionParam = fsm != nullptr ? fsm->GetActionParam(id) : 0.0f;
    MotionRequest& motion = owner->Request();
    switch (request.GetMode())
    {
        case 0:
            owner->SetHeld(0);
            owner->EnterLocalState(99);
            break;
        case 1:
            owner->SetHeld(1);
            // The state is held for its scale times the requested multiplier; Update counts the
            // timer down.
            timer = scale * static_cast<RwReal>(intWord(multiplierWord));
            owner->EnterLocalState(n);
            if (owner->GetObjectType() == 2 && n == 4)
                if (AudioPlayer* audio = GetAudioPlayer())
                {
                    const RwV3d at = position();
                    audio->PlaySE(18, 0, &at.x);
                }
            break;
        case 2:
            owner->SetHeld(1);
            owner->EnterLocalState(n);
            break;
        case 3:
        case 4:
        case 5:
            owner->SetHeld(1);
            // Only mode 5 scales the state's speed by the request's factor.
            speed = request.GetMode() == 5 ? actionParam * realWord(speedFactorWord) : actionParam;
            owner->EnterLocalState(n);
            phase = 0;
            break;
        case 6:
        {
            owner->SetHeld(1);
            speed = actionParam;
            owner->EnterLocalState(n);
            if (RwFrame* frame = owner->GetFrame())
            {
                RwMatrix* m = RwFrameGetMatrix(frame);
                // A raw copy bypasses the matrix functions, so the matrix must be marked changed
                // and the frame dirty, or values derived from the old placement would stay in use.
                // The model's matrices are then updated at once.
                std::memcpy(m, &request.words[matrixWord], sizeof(RwMatrix));
                RwMatrixMarkChanged(m);
                RwFrameMarkDirty(frame);
                if (AnimModel* anim = owner->Anim()) anim->UpdateMatrices();
            }
            phase = 0;
            Finish();
            // Drops any turn or move still pending, which would otherwise shift the enemy away
            // from the placement just copied.
            motion.turnSet = 0;
            motion.moveSet = 0;
            break;
        }
        case 7:
        {
            owner->SetHeld(1);
            speed = actionParam;
            owner->EnterLocalState(n);
            phase = 0;
            const RwV3d start = pointWord(jumpStartWord);
            const RwV3d goal = pointWord(goalWord);
            const RwReal t = realWord(jumpTimeWord);
            arc.StartToPoint(&start, &goal, t);
            timer = t;
            const RwV3d here = position();
            // The first move carries the enemy to the start of the arc: from (1, 0, 0) to a start
            // at (4, 0, 2) it is (3, 0, 2).
            motion.move = {start.x - here.x, start.y - here.y, start.z - here.z};
            motion.moveSet = 1;
            RwV3d axis{0, 1, 0};
            RwReal angle = 0.0f;
            if (owner->GetFrame() != nullptr)
                TurnToward(360.0f, pointWord(facingWord), owner->GetFrame(), &axis, &angle);
            motion.turnAngle = angle;
            motion.turnAxis = axis;
            motion.turnSet = 1;
            break;
        }
        // Ends at once but keeps the enemy held in the new state, unlike Finish.
        case 8:
            owner->SetHeld(1);
            owner->EnterLocalState(n);
            request.SetMode(0);
            raiseEvent();
            break;
        // Takes the enemy out of play as defeated. It does not go through Finish, which would
        // clear Defeated and refill the hit points.
        case 9:
        {
            owner->SetHeld(1);
            // The remainder turns a full state id into the local number: 1380 gives 80.
            if (fsm != nullptr) owner->EnterLocalState(fsm->state80 % 100);
            owner->Props().Int(EnemyWord::Defeated) = 1;
            owner->Props().Int(EnemyWord::HP) = 0;
            owner->SetActive(0);
            if (RwFrame* frame = owner->GetFrame())
            {
                const RwV3d down{0.0f, -9999.0f, 0.0f};
                RwFrameTranslate(frame, &down, rwCOMBINEPOSTCONCAT);
            }
            request.SetMode(0);
            owner->SetHeld(0);
            raiseEvent();
            break;
        }
        case 10:
            Finish();
            break;
        case 11:
            if (sequenceCount == 0)
            {
                Finish();
                break;
            }
            owner->SetHeld(1);
            enterSequenceEntry(0);
            break;
        default:
            break;
    }
}

// Requests one frame's share of the turn, at most rate times the frame time, and answers true once
// the rest is under facingAngle. While another turn is pending it answers false and adds nothing.
// Without a frame the angle stays 0, which counts as facing.
bool EnemyReaction::turnPhase(RwV3d d, RwReal rate, bool finishWhenFacing)
{
    MotionRequest& motion = owner->Request();
    if (motion.turnSet != 0) return false;
    RwV3d axis{0, 1, 0};
    RwReal angle = 0.0f;
    if (owner->GetFrame() != nullptr)
        TurnToward(owner->GetFrameDt() * rate, d, owner->GetFrame(), &axis, &angle);
    if (std::fabs(angle) >= facingAngle)
    {
        motion.turnAngle = angle;
        motion.turnAxis = axis;
        motion.turnSet = 1;
        return false;
    }
    if (finishWhenFacing) Finish();
    return true;
}

// Phase 0 turns on the spot, phase 1 walks. The height difference is left out, so the enemy
// neither tilts toward the target nor needs to match its height to arrive.
void EnemyReaction::walk()
{
    const RwV3d p = position();
    const RwV3d target = pointWord(targetWord);
    const RwV3d d{target.x - p.x, 0.0f, target.z - p.z};
    if (phase == 0)
    {
        if (turnPhase(d, turnRate, false)) phase = 1;
        return;
    }
    MotionRequest& motion = owner->Request();
    if (motion.turnSet == 0)
    {
        RwV3d axis{0, 1, 0};
        RwReal angle = 0.0f;
        // Keeps correcting the heading while walking, by up to 20 degrees per frame whatever the
        // frame time.
        if (owner->GetFrame() != nullptr) TurnToward(20.0f, d, owner->GetFrame(), &axis, &angle);
        motion.turnAngle = angle;
        motion.turnAxis = axis;
        motion.turnSet = 1;
    }
    RwV3d step{0, 0, 0};
    // Mode 3 walks by the animation's root step and stands still without one; mode 4 uses the
    // state's speed along the forward axis.
    if (request.GetMode() == 3)
    {
        if (owner->HasRootStep()) step = owner->RootStep();
    }
    else
    {
        const RwV3d f = owner->GetForward();
        const RwReal k = speed * owner->GetFrameDt();
        step = {f.x * k, 0.0f, f.z * k};
    }
    if (motion.moveSet == 0)
    {
        motion.move = step;
        motion.moveSet = 1;
    }
    // Measured from the position before this frame's step.
    if (std::sqrt(d.x * d.x + d.z * d.z) < 1.0f) Finish();
}

// Phase 0 turns level toward the goal; phase 1 heads for it in all three axes and replaces any
// turn already pending.
void EnemyReaction::fly()
{
    const RwV3d p = position();
    const RwV3d goal = pointWord(goalWord);
    if (phase == 0)
    {
        if (turnPhase({goal.x - p.x, 0.0f, goal.z - p.z}, realWord(flyTurnRateWord), false))
            phase = 1;
        return;
    }
    MotionRequest& motion = owner->Request();
    const RwV3d d{goal.x - p.x, goal.y - p.y, goal.z - p.z};
    RwV3d axis{0, 1, 0};
    RwReal angle = 0.0f;
    if (owner->GetFrame() != nullptr) TurnToward(360.0f, d, owner->GetFrame(), &axis, &angle);
    motion.turnAngle = angle;
    motion.turnAxis = axis;
    motion.turnSet = 1;
    const RwReal length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // At the goal itself the length is 0, and d, then all zeros, stands in to avoid the division.
    const RwV3d unit = length > 0.0f ? RwV3d{d.x / length, d.y / length, d.z / length} : d;
    RwV3d step;
    // The animation gives the level part and the direction the climb. The speed factor word acts
    // here as height per frame, without the frame time.
    if (owner->HasRootStep())
        step = {owner->RootStep().x, unit.y * realWord(speedFactorWord), owner->RootStep().z};
    else
    {
        const RwReal k = owner->GetFrameDt() * speed;
        step = {unit.x * k, unit.y * k, unit.z * k};
    }
    if (motion.moveSet == 0)
    {
        motion.move = step;
        motion.moveSet = 1;
    }
    if (enemies::SmallEnemyManager* manager = enemies::CurrentManager())
    {
        RwV3d at = p;
        manager->Carry().Command(7, owner->GetId(), 0, &at);
    }
    // Flies on while more than one step and more than 2 units remain. With 4 left and a step of 1
    // it goes on; with 1.5 left it ends.
    if (sumAbs(d) > sumAbs(step) && sumAbs(d) > 2.0f) return;
    // The last turn is dropped so that the enemy keeps its heading, but the last move stays
    // requested.
    motion.turnSet = 0;
    motion.turnAngle = 0.0f;
    Finish();
}

void EnemyReaction::Update()
{
    if (owner == nullptr) return;
    const RwReal dt = owner->GetFrameDt();
    switch (request.GetMode())
    {
        case 1:
            timer -= dt;
            if (timer <= 0.0f) Finish();
            break;
        case 2:
        {
            const RwV3d p = position();
            const RwV3d t = pointWord(targetWord);
            // Unlike walking, this includes the height difference. turnPhase itself calls Finish
            // once the enemy faces the point.
            turnPhase({t.x - p.x, t.y - p.y, t.z - p.z}, turnRate, true);
            break;
        }
        case 3:
        case 4:
            walk();
            break;
        case 5:
            fly();
            break;
        case 6:
            request.SetMode(0);
            Finish();
            break;
        case 7:
        {
            timer -= dt;
            const RwV3d forward = owner->GetForward();
            const RwV3d up{0, 1, 0};
            MotionRequest& motion = owner->Request();
            // The arc writes this frame's displacement straight into the motion request, replacing
            // what was there.
            arc.Step(&forward, &up, dt, &motion.move);
            motion.moveSet = 1;
            // The small margin keeps a rounding remainder in the timer from adding another frame.
            if (timer <= 0.01f) Finish();
            break;
        }
        case 11:
            timer -= dt;
            // The sequence loops: three entries run 0, 1, 2, 0. It does not end by itself; a new
            // Start replaces it.
            if (timer < 0.0f && sequenceCount > 0)
                enterSequenceEntry(sequenceIndex + 1 < sequenceCount ? sequenceIndex + 1 : 0);
            break;
        default:
            break;
    }
}

// Whatever the request did, the enemy leaves it active, at full hit points, with its motion
// stopped and normal speeds. The event comes last, so it is queued only when the enemy is fully
// restored and the mode is 0.
void EnemyReaction::Finish()
{
    if (owner == nullptr) return;
    owner->EnterLocalState(99);
    request.SetMode(0);
    if (AnimModel* anim = owner->Anim()) anim->SetBlendTime(0.1f);
    owner->SetHeld(0);
    owner->Motion().Stop();
    owner->Motion().landed = 0;
    EnemyProperties& p = owner->Props();
    p.Int(EnemyWord::Defeated) = 0;
    p.Int(EnemyWord::HP) = p.Int(EnemyWord::MaxHP);
    p.Int(EnemyWord::StateCode) = 127;
    owner->animSpeed = 1.0f;
    owner->SetActive(1);
    owner->timeScale = 1.0f;
    raiseEvent();
}
