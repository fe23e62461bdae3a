/*
 * Supplies what the followers have in common: a table of numbers for each type, the factory that
 * builds them, and the shared handling of levels, clip ends, hits, aiming and striking, followed
 * by ch11's stomp. CreateFollower finds the row, picks the class and runs Init, which loads the
 * model and registers OnClipEnd; Place then copies the row's numbers into the follower. In play,
 * aimAtNearestEnemy sets the target and the attack motion, and a class's TrackTarget acts on that
 * target. When a clip ends, OnClipEnd asks the class first, then the family, and last its own
 * defaults, before it reports a waiting command as done.
 */
#include "src/player/FollowerMembers.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/common/stageservices.h"
#include "src/player/FollowerClasses.h"
#include "src/player/PartnerFactory.h"
#include "src/player/PartnerProgress.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <iterator>

namespace player
{
namespace
{
// Place applies a height limit only above zero, so a row with this value keeps the one the
// follower already has.
constexpr RwReal kNoLimit = 0.0f;

// Neighbouring string literals join, so FILE("ch09", ".dff") becomes models\object\ch09\ch09.dff.
// Both macros are undefined again after the table.
#define FOLDER(n) "models\\object\\" n "\\"
#define FILE(n, ext) "models\\object\\" n "\\" n ext

// The entries are positional and must keep the order of FollowerClass. The three inner rows belong
// to levels 1 to 3. FindFollowerClass hands out pointers into this table, which lasts as long as
// the program.
const FollowerClass kClasses[] = {
    {109,
     FOLDER("ch09"),
     FILE("ch09", ".dff"),
     FILE("ch09", ".anm"),
     FILE("ch09", ".anc"),
     {{6, 3, 3, 0, 0}, {9, 3, 4, 0, 0}, {12, 3, 5, 0, 0}},
     1.0f,
     1.0f,
     1802,
     kNoLimit,
     0.9226190f,
     10013,
     10.0f},
    {110,
     FOLDER("ch10"),
     FILE("ch10", ".dff"),
     FILE("ch10", ".anm"),
     FILE("ch10", ".anc"),
     {{7, 4, 3, 3, 10}, {9, 5, 3, 4, 9}, {11, 6, 3, 5, 8}},
     1.33f,
     1.0f,
     2102,
     20.0f,
     0.8630952f,
     10014,
     0.0f},
    {111,
     FOLDER("ch11"),
     FILE("ch11", ".dff"),
     FILE("ch11", ".anm"),
     FILE("ch11", ".anc"),
     {{4, 4, 5, 1, 10}, {6, 4, 6, 3, 8}, {8, 4, 7, 5, 6}},
     1.33f,
     1.5f,
     1502,
     30.0f,
     0.5416667f,
     10009,
     0.0f},
    {112,
     FOLDER("ch12"),
     FILE("ch12", ".dff"),
     FILE("ch12", ".anm"),
     FILE("ch12", ".anc"),
     {{3, 3, 7, 0, 0}, {4, 4, 9, 0, 0}, {5, 5, 11, 0, 0}},
     1.0f,
     1.0f,
     1602,
     kNoLimit,
     0.9821429f,
     10010,
     0.001f},
    {113,
     FOLDER("ch13"),
     FILE("ch13", ".dff"),
     FILE("ch13", ".anm"),
     FILE("ch13", ".anc"),
     {{5, 3, 7, 0, 20}, {6, 4, 8, 0, 18}, {7, 5, 9, 0, 16}},
     1.0f,
     1.0f,
     1702,
     kNoLimit,
     0.9077381f,
     10011,
     0.0f},
    {114,
     FOLDER("ch14"),
     FILE("ch14", ".dff"),
     FILE("ch14", ".anm"),
     FILE("ch14", ".anc"),
     {{5, 3, 6, 3, 0}, {7, 3, 6, 3, 0}, {9, 3, 6, 4, 0}},
     0.666f,
     1.5f,
     1902,
     20.0f,
     1.0714285f,
     10016,
     10.0f},
    {115,
     FOLDER("ch15"),
     FILE("ch15", ".dff"),
     FILE("ch15", ".anm"),
     FILE("ch15", ".anc"),
     {{4, 2, 1, 2, 0}, {9, 3, 1, 4, 0}, {13, 4, 1, 6, 0}},
     0.66f,
     1.0f,
     2301,
     20.0f,
     0.8928571f,
     10012,
     0.0f},
    // ch02 keeps the same values at every level; ApplyLevel leaves them.
    {124,
     FOLDER("ch02"),
     FILE("ch02", ".dff"),
     FILE("ch02", ".anm"),
     FOLDER("ch02") "ch02npc.anc",
     {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
     1.0f,
     1.0f,
     1205,
     20.0f,
     0.8928571f,
     -1,
     0.0f},
};
#undef FOLDER
#undef FILE

constexpr RwInt32 kStompSound = 1502;
constexpr RwInt32 kStompLandSound = 1503;
} // namespace

const FollowerClass* FindFollowerClass(RwInt32 type)
{
    for (const FollowerClass& c : kClasses)
        if (c.type == type) return &c;
    return nullptr;
}

::StagePartner* CreateFollower(RwInt32 type)
{
    const FollowerClass* numbers = FindFollowerClass(type);
    if (numbers == nullptr) return nullptr;
    // Done before the follower is built, so a type without a level yet starts at 1 rather than 0.
    if (GetPartnerLevel(type) == 0) SetPartnerLevel(type, 1);
    FollowerMember* partner = nullptr;
    switch (type)
    {
        case 109:
            partner = new PuddingFollower(*numbers);
            break;
        case 110:
            partner = new DashFollower(*numbers);
            break;
        case 111:
            partner = new StompFollower(*numbers);
            break;
        case 112:
            partner = new HealerFollower(*numbers);
            break;
        case 113:
            partner = new BananaFollower(*numbers);
            break;
        case 114:
            partner = new ChargeFollower(*numbers);
            break;
        case 115:
            partner = new BiterFollower(*numbers);
            break;
        // Of the types in the table only 124 arrives here, as unknown ones returned above. A new
        // row without its own case would also become a PanFollower.
        default:
            partner = new PanFollower(*numbers);
            break;
    }
    // Init can fail halfway, so Release first gives back what was loaded, and only then is the
    // object deleted. A class's Release must therefore cope with members that were not filled in.
    if (partner->Init() == 0)
    {
        partner->Release();
        delete partner;
        return nullptr;
    }
    return partner;
}

RwInt32 FollowerMember::Init()
{
    // Registers the static OnClipEnd, through which the classes' ClipEnded steps are reached.
    if (LoadFollowerModel(numbers_.folder, numbers_.model, numbers_.animation, numbers_.clips,
                          &FollowerMember::OnClipEnd) == 0)
        return 0;
    // The carried and thrown models come after the body in the stream; they
    // are not drawn yet, so the stream steps past them.
    DropPartnerReads(numbers_.type, 3);
    return 1;
}

RwInt32 FollowerMember::Place(const RwMatrix* matrix)
{
    // The base placement comes first, so the row's numbers have the last word over anything it
    // sets.
    if (FollowerPartner::Place(matrix) == 0) return 0;
    speedScale = numbers_.speedScale;
    runScale = numbers_.runScale;
    hitSound = numbers_.hitSound;
    if (numbers_.heightLimit > 0.0f) heightLimit = numbers_.heightLimit;
    motion3Speed = numbers_.motion3Speed;
    SetWalkSound(numbers_.menuWalkSound);
    // As with the height limit, zero means the interval is left alone: ch12's 0.001 is applied,
    // ch10's 0 is not.
    if (numbers_.placedInterval > 0.0f) rechargeInterval = numbers_.placedInterval;
    // ApplyLevel skips this type and its level rows are zero, so its stamina has to come from
    // here.
    if (numbers_.type == 124) stamina = staminaMax = 10;
    target = nullptr;
    return 1;
}

void FollowerMember::ApplyLevel()
{
    if (numbers_.type == 124) return;
    ApplyLevelRow(numbers_.levels);
}

// Type 124 has only zeros in its rows, so it answers with a fixed 2.
RwInt32 FollowerMember::GetLevelParam3()
{
    return numbers_.type == 124 ? 2 : FollowerPartner::GetLevelParam3();
}

// Each stage runs only if the one before returned false. A class that always returns true thus
// replaces the defaults below, while ch11 returns false and relies on them.
void FollowerMember::OnClipEnd(RwInt32 clip, void* data)
{
    auto* self = static_cast<FollowerMember*>(data);
    bool skipDone = false;
    if (!self->ClipEnded(clip, skipDone) && !self->familyClipEnded(clip, skipDone))
    {
        switch (clip)
        {
            case FollowerMotion::Hit:
                self->standAfterHit(skipDone, self->stamina < 3);
                break;
            case 16:
                self->SetMotion(FollowerMotion::Run);
                break;
            default:
                break;
        }
    }
    // A clip that is one part of a longer action sets skipDone, which holds the command open until
    // the last clip ends.
    if (skipDone || self->commandState != CommandActionWait) return;
    // The follower is back to standing before the event is queued, so the finished action no
    // longer holds it.
    self->actionClip = 0;
    self->SetMotion(FollowerMotion::Stand);
    self->queueDoneEvent();
}

// Handles the clip ends that are alike for the family. True means the clip is dealt with, even if
// the motion stays as it was; false leaves it to the caller.
bool FollowerMember::familyClipEnded(RwInt32 clip, bool& skipDone)
{
    switch (clip)
    {
        case 3:
            // Claims the clip without a new motion and keeps a waiting command from being reported
            // as done.
            skipDone = true;
            return true;
        case FollowerMotion::Startled:
        case FollowerMotion::WalkAway:
        case FollowerMotion::BackAway:
        case FollowerMotion::BackOff:
        case FollowerMotion::LandRight:
        case FollowerMotion::LandLeft:
            SetMotion(FollowerMotion::Stand);
            return true;
        case FollowerMotion::Run:
            // Otherwise nothing changes and the follower stays in the run, though the clip still
            // counts as handled.
            if (standsWhenStoppedNear()) SetMotion(FollowerMotion::Stand);
            return true;
        default:
            return false;
    }
}

void FollowerMember::standAfterHit(bool& skipDone, bool startRecharge)
{
    // With no stamina left it does not stand up again, starts no countdown and leaves a waiting
    // command open.
    if (stamina == 0)
    {
        skipDone = true;
        return;
    }
    // Only an idle countdown is started, so a second hit during the recharge does not begin the
    // wait anew.
    if (startRecharge && rechargeCountdown == 0.0f) rechargeCountdown = rechargeInterval;
    SetMotion(FollowerMotion::Stand);
}

void FollowerMember::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                               GameMessageParam param)
{
    if (message == Message::PartnerLevel)
    {
        // An upgrade pickup: three steps make a level.
        if (level >= 3) return;
        // At level 3 pickups are ignored, and step does not grow either. Below that, level 1 with
        // step 2 becomes level 2 with step 0.
        if (++step >= 3)
        {
            step = 0;
            ++level;
            ApplyLevel();
        }
        return;
    }
    if (message == 2106)
    {
        // The reverse of the pickup: level 2 with step 0 falls to level 1 with step 2, so a single
        // pickup restores it. Level 1 with step 0 stays where it is.
        if (--step < 0)
        {
            step = 0;
            if (level >= 2)
            {
                step = 2;
                --level;
                ApplyLevel();
            }
        }
        return;
    }
    // Writes the motion directly, so none of SetMotion's work runs, and does it before the base
    // class reads the message.
    if (message == 5 && numbers_.type == 111 && teleportPending == 0 && commandState == CommandIdle)
        motion = FollowerMotion::Stand;
    FollowerPartner::OnMessage(message, senderType, sender, param);
}

void FollowerMember::aimAtNearestEnemy()
{
    // An attack under way keeps its target: 15 and 16 are the stages after the wind-up, or ch11's
    // bounce and landing. A follower out of view picks no fights.
    if (motion == FollowerMotion::Attack || motion == 15 || motion == 16 || inView == 0) return;
    target = FindNearestEnemy();
    if (target != nullptr) SetMotion(FollowerMotion::Attack);
}

void FollowerMember::turnToTarget(RwReal rate)
{
    if (target == nullptr || target->GetPosition() == nullptr) return;
    RwV3d to = vec3::sub(*target->GetPosition(), RootPosition());
    // Only the heading counts. A target straight above, such as (0, 5, 0), leaves a zero vector
    // with no direction to turn to, which the next test skips.
    to.y = 0.0f;
    if (!vec3::isZero(to)) turnToward(to, rate);
}

void FollowerMember::strikeAlongForward(GameObject* object)
{
    if (object == nullptr) return;
    // The message carries this member's address, so the axis outlives the call, but the next
    // strike overwrites it.
    strikeAxis = Forward();
    object->OnMessage(Message::PartnerAction, GetObjectType(), this,
                      reinterpret_cast<GameMessageParam>(&strikeAxis));
}

RwInt32 FollowerMember::currentClip() const
{
    // Without a model the answer is -1, which matches none of the attack clips, so callers need no
    // test of their own.
    return model != nullptr ? model->GetClip() : -1;
}

void FollowerMember::putFrameAt(RwFrame* frame, const RwMatrix* matrix)
{
    if (frame == nullptr || matrix == nullptr) return;
    // Replaces the frame's transform instead of combining with it. The marks that follow make the
    // changed matrix take effect.
    RwFrameTransform(frame, matrix, rwCOMBINEREPLACE);
    RwMatrixMarkChanged(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}

void FollowerMember::destroyClump(RwClump*& clump)
{
    if (clump != nullptr) RwClumpDestroy(clump);
    // The pointer is passed by reference, so the caller's own copy becomes null and a second call
    // does nothing.
    clump = nullptr;
}

void FollowerMember::releaseController(AnimController*& controller)
{
    if (controller == nullptr) return;
    controller->Release();
    delete controller;
    controller = nullptr;
}

// ch11 ----------------------------------------------------------------------------------

RwInt32 StompFollower::Place(const RwMatrix* matrix)
{
    if (FollowerMember::Place(matrix) == 0) return 0;
    // Kept when the follower is placed again, and deleted only in Release.
    if (stompArc == nullptr) stompArc = new JumpArc;
    jumping = 0;
    return 1;
}

RwInt32 StompFollower::Release()
{
    delete stompArc;
    stompArc = nullptr;
    return FollowerPartner::Release();
}

// Attack and 15 do not leap at once: they arm a frame callback, and the arc begins when the clip
// reaches its event. Motions that end a leap clear the flight and the target.
void StompFollower::SetMotion(RwInt32 m)
{
    switch (m)
    {
        case FollowerMotion::Run:
        case 16:
            jumping = 0;
            target = nullptr;
            break;
        case FollowerMotion::Attack:
            if (model != nullptr) model->SetFrameCallback(kTakeOffEvent, &OnFrameEvent, this);
            break;
        case FollowerMotion::Hit:
        {
            const RwV3d at = RootPosition();
            PlaySoundAt(kStompSound, &at);
            break;
        }
        // The bounce after a strike. Without a target TrackTarget takes its other branch, and
        // jumping stays 0 until the bounce event starts the second arc.
        case 15:
            jumping = 0;
            target = nullptr;
            if (model != nullptr) model->SetFrameCallback(kBounceEvent, &OnFrameEvent, this);
            break;
        default:
            break;
    }
    FollowerPartner::SetMotion(m);
}

void StompFollower::FindTarget()
{
    aimAtNearestEnemy();
}

void StompFollower::startArc(const RwV3d& landing, RwReal flightTime)
{
    if (stompArc == nullptr) return;
    const RwV3d from = RootPosition();
    stompArc->StartToPoint(&from, &landing, flightTime);
    // Set only when there is an arc to follow, since TrackTarget switches from turning to flying
    // on this flag.
    jumping = 1;
}

void StompFollower::OnFrameEvent(RwInt32 event, void* data)
{
    auto* self = static_cast<StompFollower*>(data);
    const RwV3d here = self->RootPosition();
    if (event == kTakeOffEvent)
    {
        RwV3d landing = here;
        if (self->target != nullptr && self->target->GetPosition() != nullptr)
        {
            const RwV3d at = *self->target->GetPosition();
            const RwV3d to = vec3::sub(at, here);
            const RwReal distance = vec3::length(to);
            // A leap covers at most 50 units: a target 80 away scales the way by 50 / 80 = 0.625.
            // A distance of zero takes the first choice, so nothing is divided by it.
            landing = distance <= 50.0f ? at : vec3::add(here, vec3::scale(to, 50.0f / distance));
        }
        // Aims 10 above the landing point. Without a target that point is the follower's own
        // place, so it hops on the spot.
        landing.y += 10.0f;
        self->startArc(landing, 0.8f);
    }
    else if (event == kBounceEvent)
    {
        RwV3d landing = vec3::add(here, vec3::scale(self->Forward(), 20.0f));
        landing.y += 10.0f;
        self->startArc(landing, 0.6f);
    }
    // Each event fires once; the callback is removed here and armed again by the next SetMotion.
    if (self->model != nullptr) self->model->SetFrameCallback(event, nullptr, nullptr);
}

void StompFollower::TrackTarget(RwReal dt)
{
    if (jumping == 0)
    {
        // Before take-off the follower only turns; in the air the arc alone moves it.
        turnToTarget(dt * 900.0f);
        return;
    }
    if (stompArc == nullptr) return;
    const bool attacking = model != nullptr && model->GetClip() == FollowerMotion::Attack;
    RwV3d along = Forward();
    // Outside the attack clip, as in the bounce, the arc's forward axis is reversed.
    if (!attacking) along = vec3::scale(along, -1.0f);
    const RwV3d up{0, 1, 0};
    RwV3d stepVector;
    // The arc runs at double speed, so a flight of 0.8 is used up after 0.4 of dt.
    stompArc->Step(&along, &up, 2.0f * dt, &stepVector);
    // Read before the collision move, which may change the step's height and so hide that the
    // follower was falling.
    const bool comingDown = stepVector.y <= 0.0f;
    const RwInt32 code = MoveWithCollision(&stepVector, 0, 1);
    CollisionRegistry* registry = GetCollisionRegistry();
    if (target != nullptr)
    {
        GameObject* first = registry != nullptr && code != 0 ? registry->GetHit(0) : nullptr;
        // Only an enemy type met on the way down counts as stomped; touching one while rising has
        // no effect.
        if (code != 0 && comingDown && first != nullptr && first->GetObjectType() >= 1 &&
            first->GetObjectType() <= 99)
        {
            first->OnMessage(Message::PartnerAction, GetObjectType(), this,
                             reinterpret_cast<GameMessageParam>(&storedPosition));
            // The cleared target tells the branch below that the stomp hit.
            target = nullptr;
        }
        const RwV3d at = RootPosition();
        if (target != nullptr)
        {
            // Landed or stuck on the way down without hitting the target: the leap is given up,
            // and SetMotion(Run) clears the flight.
            if (code == 3 || (comingDown && vec3::isZero(stepVector)))
            {
                SetMotion(FollowerMotion::Run);
                PlaySoundAt(kStompLandSound, &at);
            }
        }
        else
        {
            // A hit during the attack leads into the bounce.
            if (attacking) SetMotion(15);
            PlaySoundAt(kStompLandSound, &at);
        }
    }
    else if ((code == 3 && stepVector.y <= 0.0f) || vec3::isZero(stepVector))
        SetMotion(16);
    // Applied in each flying case, even when the motion has just changed, so the last collided
    // step is not lost.
    Translate(stepVector);
}

bool StompFollower::ClipEnded(RwInt32 clip, bool& skipDone)
{
    (void)clip;
    (void)skipDone;
    // Leaves each clip end to OnClipEnd, which stands the follower up after a hit and turns the
    // end of clip 16 into a run.
    return false;
}

} // namespace player
