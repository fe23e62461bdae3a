// The frame passes of a small enemy: the main update (senses the player,
// chooses the target record, steps the state machine, runs the action, plays
// the state's clip, delivers the attack, runs the motion), the clearing pass
// and the move pass (queued messages, then the frame's motion with
// collision).
#include "src/enemies/smallenemy.h"

#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/StageLightSet.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/framework/framework.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <cmath>
#include <cstdint>

namespace
{
// Stands for "no distance measured". MainUpdate tests it with ==, so it has to be stored and
// compared as this same constant.
constexpr RwReal farAway = 9999.0f;
// Sphere radius shared by the move pass's sweeps and by the pushes in SeparateFromEnemy.
constexpr RwReal moveRadius = 10.0f;
constexpr RwReal enemySpacing = 7.0f;

RwReal distance(const RwV3d& a, const RwV3d& b)
{
    const RwReal dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// States in which the motion's displacement is not applied.
bool holdsStill(RwInt32 state)
{
    switch (state)
    {
        // These are full state numbers as runner.GetState() returns them, not the local numbers
        // used to pick clips.
        case 128: case 129: case 130: case 134: case 135: case 138: case 140: case 321:
        case 322: case 323: case 324: case 325: case 330: case 331: case 332: case 353:
        case 9901: case 9902: case 9903: case 9904:
            return true;
        default:
            return false;
    }
}

// The partners enemies may take as targets (at most two), or null where
// there is none.
StagePartner* listedPartner(StageWorld* stage, RwInt32 index)
{
    if (stage == nullptr || index >= stage->GetListedTypeCount()) return nullptr;
    return stage->FindPartner(stage->GetListedType(index));
}

// A sphere that is only partly inside the view counts as in view. Without a camera the answer is
// false, so returnHome then treats both of its points as unseen.
bool sphereInView(RwCamera* camera, const RwV3d& centre)
{
    if (camera == nullptr) return false;
    const RwBoundingSphere sphere{centre, 15.0f};
    return RwCameraTestSphere(camera, &sphere) != rwSPHEREOUTSIDE;
}

// A cast from void* adjusts nothing, so extraProc must have been stored as a pointer to
// MOExtraProc itself.
MOExtraProc* attachmentOf(void* extraProc)
{
    return static_cast<MOExtraProc*>(extraProc);
}
} // namespace

const EnemyProperties* SmallEnemyObject::playerBlock()
{
    StageWorld* stage = GetStageWorld();
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    return player != nullptr ? player->GetProperties() : nullptr;
}

// Order matters here: the sensed words are written first because the state machine steps on them,
// the clip and the action then follow the state that step chose, and the attack goes to the target
// picked before the step. The answer is 1 on every path, including the early returns for an enemy
// that does not run.
RwInt32 SmallEnemyObject::MainUpdate()
{
    if (!initialised) return 1;
    if (!active)
    {
        // A kind-1 enemy's attachment may bring it back into play.
        if (GetKind() == 1 && extraProc != nullptr) attachmentOf(extraProc)->Update();
        // Tested again because the attachment's update above may have set active.
        if (!active) return 1;
    }
    EnemyProperties& p = runner.Props();
    // Bit 64 of the state code gates this pass and MoveUpdate alike; without it the enemy neither
    // thinks nor moves.
    if (!(p.Int(EnemyWord::StateCode) & 64)) return 1;

    // Refreshes the block from the frame, so that the distances below start from where the last
    // move pass left the enemy.
    if (frame != nullptr)
    {
        const RwMatrix* m = RwFrameGetMatrix(frame);
        p.SetV3d(EnemyWord::Position, m->pos);
        p.SetV3d(EnemyWord::Forward, m->at);
        p.SetV3d(EnemyWord::Right, m->right);
    }

    StageWorld* stage = GetStageWorld();
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    const EnemyProperties* playerProps = playerBlock();
    const RwV3d position = p.GetV3d(EnemyWord::Position);
    RwV3d playerPosition{0, 0, 0};
    if (playerProps != nullptr)
        playerPosition = playerProps->GetV3d(EnemyWord::Position);
    else if (player != nullptr && player->GetPosition() != nullptr)
        playerPosition = *player->GetPosition();

    // Reset each time, so that a target not sensed in this pass reads as 9999 away and not at its
    // last distance.
    p.Int(EnemyWord::TargetIndex) = -1;
    p.Real(EnemyWord::TargetDistance) = farAway;
    p.Real(EnemyWord::Partner1Distance) = farAway;
    p.Real(EnemyWord::Partner2Distance) = farAway;
    const RwInt32 code = p.Int(EnemyWord::StateCode);
    StagePartner* partners[2] = {listedPartner(stage, 0), listedPartner(stage, 1)};
    if ((code & 4) && !held)
    {
        // A player whose object type is 100 is not measured and stays at 9999, so a partner in
        // view is preferred.
        if (player != nullptr && player->GetObjectType() != 100)
            p.Real(EnemyWord::TargetDistance) = distance(position, playerPosition);
        const RwInt32 words[2] = {EnemyWord::Partner1Distance, EnemyWord::Partner2Distance};
        for (int i = 0; i < 2; ++i)
            if (partners[i] != nullptr && partners[i]->IsInView() && partners[i]->GetPosition())
                p.Real(words[i]) = distance(position, *partners[i]->GetPosition());
    }
    if ((code & 2) && playerProps != nullptr)
        p.Real(EnemyWord::PlayerPoint2Distance) = distance(position, playerProps->GetV3d(36));

    // TargetDistance still holds the player's distance here, as partners are weighed further down.
    // An unmeasured player reads 9999 and so also passes the 350 test.
    if ((code & 128) && !held && p.Real(EnemyWord::TargetDistance) > 350.0f) returnHome();

    if (!held)
    {
        // Without a player block the enemy steps against its own record, so
        // that the conditions always have a target to read.
        EnemyProperties* playerTarget = const_cast<EnemyProperties*>(playerProps);
        if (playerTarget == nullptr) playerTarget = &ownTarget;
        EnemyProperties* target = playerTarget;
        if (hitPending == 0.0f)
        {
            const RwReal toPlayer = p.Real(EnemyWord::TargetDistance);
            const RwReal to1 = p.Real(EnemyWord::Partner1Distance);
            const RwReal to2 = p.Real(EnemyWord::Partner2Distance);
            const bool allFar = toPlayer == farAway && to1 == farAway && to2 == farAway;
            int nearer = -1;
            // A partner must be strictly nearer than both the player and the other partner. With
            // the player at 40 and the partners at 25 and 60, nearer becomes 0; with both partners
            // at 25 neither test holds and the player stays the target.
            if (to2 < toPlayer && to2 < to1)
                nearer = 1;
            else if (to1 < toPlayer && to1 < to2)
                nearer = 0;
            if (nearer >= 0 && partners[nearer] != nullptr && partners[nearer]->GetPosition())
            {
                // A partner has no property block here, so its position is copied into ownTarget
                // and the state machine steps against that record.
                ownTarget.SetV3d(EnemyWord::Position, *partners[nearer]->GetPosition());
                p.Real(EnemyWord::TargetDistance) = nearer == 1 ? to2 : to1;
                p.Int(EnemyWord::TargetIndex) = nearer;
                target = &ownTarget;
            }
            else
            {
                // Keeps ownTarget at the player's position, which is what the conditions read when
                // it stands in for a missing player block.
                ownTarget.SetV3d(EnemyWord::Position, playerPosition);
                // Index 2 means the player, 0 and 1 the partners, and -1 nobody. The attack
                // further down relies on these values.
                p.Int(EnemyWord::TargetIndex) = allFar || nearer >= 0 ? -1 : 2;
            }
        }
        else
        {
            // A pending hit makes the runner step once against ownTarget as it was left. Index -1
            // also keeps an attack from being delivered in this pass.
            p.Int(EnemyWord::TargetIndex) = -1;
            hitPending = 0.0f;
            target = &ownTarget;
        }
        runner.Step(target);
        const RwInt32 local = LocalNumber(runner.GetState());
        // States with local number 98 or 99 get a second step in the same frame, against the
        // player's record even when the first step used a partner.
        if (local == 99 || local == 98) runner.Step(playerTarget);
    }

    const RwInt32 state = runner.GetState();
    if (p.Int(EnemyWord::ClipLock) == 0)
    {
        const RwInt32 local = LocalNumber(state);
        // Clips count from 0 and local numbers from 1, so local state 3 plays clip 2. INT32_MIN is
        // caught first because subtracting 1 from it would overflow.
        PlayStateClip(local == INT32_MIN ? -1 : local - 1);
    }
    // While held, the companions' reaction replaces the enemy's own actions.
    if (!held)
        actions.Update(state, &motionRequest);
    else
        GetEnemyCompanions()->UpdateReaction(*this);

    // These words last for one main update. They are cleared only after the step and the action,
    // so that what the move pass noted, such as Bumped and NotMoving, is still there for both;
    // clearing them earlier would lose it.
    ownTarget.Int(94) = 0;
    ownTarget.Int(96) = 0;
    ownTarget.Int(EnemyWord::ObjectType) = 0;
    p.Int(95) = 0;
    p.Int(EnemyWord::NewHit) = 0;
    p.Int(EnemyWord::Bumped) = 0;
    p.Int(EnemyWord::BumpedId) = 0;
    p.Int(EnemyWord::NotMoving) = 0;

    if (StageLightSet* lights = GetStageLightSet())
    {
        lights->SetMode(3);
        lights->SetMode(0);
    }

    const RwInt32 targetIndex = p.Int(EnemyWord::TargetIndex);
    GameObject* attacked = targetIndex == 2 ? static_cast<GameObject*>(player)
                           : targetIndex == 0 || targetIndex == 1
                               ? static_cast<GameObject*>(partners[targetIndex])
                               : nullptr;
    // The null test is needed because index 2 or a partner index says nothing about whether the
    // object itself was found.
    if (!held && targetIndex != -1 && p.Int(EnemyWord::Attacking) == 1 && attacked != nullptr)
    {
        const RwInt32 kind = GetKind();
        if (kind == 20)
        {
            // The message carries a pointer to this local, so the receiver may use it only during
            // the call.
            RwV3d at = frame != nullptr ? *RwMatrixGetPos(RwFrameGetWorldMatrix(frame)) : position;
            attacked->OnMessage(1001, 20, this, reinterpret_cast<GameMessageParam>(&at));
        }
        else
        {
            // Five kinds are announced under their own number and the others as 10: kind 7 sends
            // 7, kind 12 sends 10.
            const RwInt32 senderType =
                (kind == 30 || kind == 25 || kind == 7 || kind == 16 || kind == 40) ? kind : 10;
            attacked->OnMessage(104, senderType, this, reinterpret_cast<GameMessageParam>(&p));
        }
    }

    // Read afresh from the block, since code was taken before the state machine stepped.
    if (p.Int(EnemyWord::StateCode) & 1) motion.Update(frameDt);
    if (extraProc != nullptr) attachmentOf(extraProc)->Update();
    return 1;
}

// Sends a far-off enemy back to the first point of its route, but only while neither place is on
// screen. The frame is not touched: the whole way home is left in motionRequest for the move pass,
// and the enemy enters its home state. Without a manager, route, state machine or home state
// nothing happens.
void SmallEnemyObject::returnHome()
{
    enemies::SmallEnemyManager* manager = enemies::CurrentManager();
    EnemyRoute* route = manager != nullptr ? manager->FindRoute(enemyId) : nullptr;
    if (route == nullptr || route->points == nullptr || route->count <= 0 || fsm == nullptr)
        return;
    RwInt32 homeState = 0;
    // Takes the first state whose action is 22. An id of 0 means "not found", both for the loop
    // and for the test after it.
    for (RwInt32 i = 0; i < fsm->GetStateCount() && homeState == 0; ++i)
        if (fsm->GetState(i)->GetAction() == 22) homeState = fsm->GetState(i)->GetId();
    if (homeState == 0) return;
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->mainCamera : nullptr;
    const RwV3d here = runner.Props().GetV3d(EnemyWord::Position);
    const RwV3d home = route->points[0];
    // Both ends are tested, so the player sees the enemy neither vanish nor appear.
    if (sphereInView(camera, here) || sphereInView(camera, home)) return;
    motionRequest.move = {home.x - here.x, home.y - here.y, home.z - here.z};
    motionRequest.moveSet = 1;
    // EnterLocalState takes the last two digits of the id: 4022 gives 22.
    EnterLocalState(homeState % 100);
}

RwInt32 SmallEnemyObject::ClearFrameFlags()
{
    // Clears ownTarget, the record conditions may read, not the enemy's own block, whose Attacking
    // word stays as it is.
    ownTarget.Int(EnemyWord::Attacking) = 0;
    ownTarget.Int(87) = 0;
    return 1;
}

// A turn asked for by motionRequest replaces the motion's spin for this pass; the two are never
// added. The frame must not be null, which MoveUpdate checks beforehand.
void SmallEnemyObject::applyTurn()
{
    if (motionRequest.turnSet)
    {
        // Pre-concatenation turns the enemy about its own origin, so its position does not swing.
        // Orthonormalizing afterwards removes the rounding that repeated rotations build up.
        RwFrameRotate(frame, &motionRequest.turnAxis, motionRequest.turnAngle, rwCOMBINEPRECONCAT);
        RwFrameOrthonormalize(frame);
        return;
    }
    const RwReal spin = motion.GetSpinStep();
    if (spin != 0.0f)
    {
        const RwV3d up{0, 1, 0};
        RwFrameRotate(frame, &up, spin, rwCOMBINEPRECONCAT);
    }
}

// Common end of both paths through MoveUpdate; it must run after the frame has been moved and
// turned.
void SmallEnemyObject::finishMovePass()
{
    EnemyProperties& p = runner.Props();
    const RwV3d now = *RwMatrixGetPos(RwFrameGetMatrix(frame));
    const RwV3d last = p.GetV3d(EnemyWord::LastPosition);
    const bool samePlace = now.x == last.x && now.y == last.y && now.z == last.z;
    // Exact comparison is intended: the enemy is stationary only if its position has not changed
    // at all and its state is the same as last pass. This must come before the two "last" words
    // are overwritten below.
    p.Int(EnemyWord::Stationary) =
        samePlace && p.Int(EnemyWord::State) == p.Int(EnemyWord::PreviousState) ? 1 : 0;
    p.Int(EnemyWord::PreviousState) = p.Int(EnemyWord::State);
    p.SetV3d(EnemyWord::LastPosition, now);
    // The collision registry reads the world position through a kept
    // pointer: bring it up to date with this pass's move.
    RwFrameGetWorldMatrix(frame);
    // With the clip locked or no player, the animation stands still and actionContext keeps its
    // earlier result and slide.
    if (p.Int(EnemyWord::ClipLock) == 0 && anim != nullptr)
    {
        const RwV3d* root = anim->Update(frameDt * animSpeed);
        actionContext.animResult = root != nullptr ? 1 : 0;
        actionContext.animSlide = root != nullptr ? *root : RwV3d{0.0f, 0.0f, 0.0f};
    }
}

RwInt32 SmallEnemyObject::MoveUpdate()
{
    if (!initialised || !active || frame == nullptr) return 1;
    EnemyProperties& p = runner.Props();
    if (!(p.Int(EnemyWord::StateCode) & 64)) return 1;

    // Free movement applies the requested move and turn directly: no queued messages, no
    // collision, and Blocked and NotMoving are left alone.
    if (freeMove == 1)
    {
        if (motionRequest.moveSet)
            RwFrameTranslate(frame, &motionRequest.move, rwCOMBINEPOSTCONCAT);
        if (motionRequest.turnSet)
        {
            RwFrameRotate(frame, &motionRequest.turnAxis, motionRequest.turnAngle,
                          rwCOMBINEPRECONCAT);
            RwFrameOrthonormalize(frame);
        }
        finishMovePass();
        return 1;
    }

    ProcessMessages();

    // Read after ProcessMessages, so that a change of state made by a message already counts for
    // this move.
    const RwInt32 code = p.Int(EnemyWord::StateCode);
    const RwInt32 state = runner.GetState();
    // The requested move is taken without looking at moveSet, so it must be zero when nothing is
    // requested. Holding still drops only the motion's displacement below, not this part.
    RwV3d d = motionRequest.move;
    if ((code & 1) && !held && p.Int(EnemyWord::ClipLock) == 0 && !holdsStill(state) &&
        !(fsm != nullptr && fsm->state80 != 0 && state == fsm->state80))
    {
        RwV3d step;
        motion.GetDisplacement(&step);
        d.x += step.x;
        d.y += step.y;
        d.z += step.z;
    }

    RwInt32 blocked = 0;
    CollisionRegistry* registry = GetCollisionRegistry();
    const bool moving = d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
    // If one of these conditions fails, d is applied as it stands, without a sweep.
    if ((code & 16) && !held && moving && registry != nullptr)
    {
        RwV3d at = *RwMatrixGetPos(RwFrameGetMatrix(frame));
        const StageWorld* stage = GetStageWorld();
        const bool stage9 =
            stage != nullptr && const_cast<StageWorld*>(stage)->GetStageNumber() == 9;
        // State 4022, and kind 40 on stage 9, sweep the full displacement at once. Other enemies
        // sweep the level part and the height separately, so that a wall does not stop a fall.
        if (state == 4022)
            blocked = CollisionMove(&at, &d, moveRadius, 16386) != 0;
        else if (GetKind() == 40 && stage9)
            blocked = CollisionMove(&at, &d, moveRadius, CollisionMask::AllButCamera) != 0;
        else
        {
            RwV3d flat{d.x, 0.0f, d.z};
            if (flat.x != 0.0f || flat.z != 0.0f)
                blocked = CollisionMove(&at, &flat, moveRadius, CollisionMask::AllButCamera) != 0;
            // The height is swept from where the level move ends. If d is (3, -2, 0) and a wall
            // shortens the level part to (1, 0, 0), an unhindered fall gives (1, -2, 0).
            const RwV3d moved{at.x + flat.x, at.y, at.z + flat.z};
            RwV3d rise{0.0f, d.y, 0.0f};
            if (rise.y != 0.0f)
                blocked = registry->MoveAndSlide(this, &moved, &rise, moveRadius,
                                                 CollisionMask::AllButCamera, 1, 1, nullptr) != 0;
            d = {flat.x, rise.y, flat.z};
        }
    }
    p.Int(EnemyWord::Blocked) = blocked;

    // Kind 40 may not sink further once at height -10 or below: a d.y of -2 becomes 0 and counts
    // as blocked, while level and upward movement go on.
    if (GetKind() == 40 && RwMatrixGetPos(RwFrameGetMatrix(frame))->y <= -10.0f && d.y < 0.0f)
    {
        d.y = 0.0f;
        p.Int(EnemyWord::Blocked) = 1;
    }

    if (!held)
    {
        RwFrameTranslate(frame, &d, rwCOMBINEPOSTCONCAT);
        // Only level movement counts, so an enemy that merely rises or falls is marked as not
        // moving.
        if (d.x == 0.0f && d.z == 0.0f) p.Int(EnemyWord::NotMoving) = 1;
    }
    else
        RwFrameTranslate(frame, &motionRequest.move, rwCOMBINEPOSTCONCAT);

    applyTurn();
    finishMovePass();
    return 1;
}

// Sweeps the sphere and shortens or bends displacement in place; the caller applies what is left
// to the frame. Also records what was bumped. Answers the registry's result, or 0 with
// displacement unchanged when there is no registry.
RwInt32 SmallEnemyObject::CollisionMove(RwV3d* position, RwV3d* displacement, RwReal radius,
                                        RwUInt32 mask)
{
    EnemyProperties& p = runner.Props();
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return 0;
    const RwV3d wanted = *displacement;
    // The frame stands on its feet: the sphere is lifted by its radius.
    const RwInt32 result =
        registry->MoveAndSlide(this, position, displacement, radius, mask, 0, 1, nullptr);
    if (result == 0)
    {
        p.Int(EnemyWord::BumpedId) = 0;
        p.Int(EnemyWord::Bumped) = 0;
        return 0;
    }
    p.Int(EnemyWord::Bumped) = 1;
    // Fetched before SeparateFromEnemy, whose own sweeps may replace the registry's hits.
    GameObject* hit = registry->GetHit(0);
    SeparateFromEnemy();
    const RwInt32 type = hit != nullptr ? hit->GetObjectType() : 0;
    auto* enemy = dynamic_cast<SmallEnemyObject*>(hit);
    // Types 1 to 99 store the enemy's id, or 0 if the object is not a SmallEnemyObject. Anything
    // else, also a hit without an object, stores -1 and the change the slide made: wanted (4, 0,
    // 0) turned into (1, 0, 2) gives (-3, 0, 2).
    if (type >= 1 && type <= 99)
        p.Int(EnemyWord::BumpedId) = enemy != nullptr ? enemy->GetId() : 0;
    else
    {
        p.Int(EnemyWord::BumpedId) = -1;
        p.SetV3d(EnemyWord::SlideDeflection,
                 RwV3d{displacement->x - wanted.x, displacement->y - wanted.y,
                       displacement->z - wanted.z});
    }
    return result;
}

// Pushes this enemy level away from the object hit by the latest sweep, so it must run before
// another sweep is made. It moves the frame at once, apart from the displacement its caller is
// still working on.
void SmallEnemyObject::SeparateFromEnemy()
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr || frame == nullptr) return;
    GameObject* other = registry->GetHit(0);
    if (other == nullptr) return;
    const RwInt32 type = other->GetObjectType();
    if (type < 1 || type > 98 || other->GetPosition() == nullptr) return;
    RwV3d here = *RwMatrixGetPos(RwFrameGetMatrix(frame));
    const RwV3d there = *other->GetPosition();
    RwV3d offset{here.x - there.x, 0.0f, here.z - there.z};
    const RwReal length = std::sqrt(offset.x * offset.x + offset.z * offset.z);
    // At exactly the same spot there is no direction to push in and the division below would be by
    // zero. The first of eight fixed offsets whose sweep meets nothing is taken; if none is free,
    // the enemy stays.
    if (length == 0.0f)
    {
        static const RwV3d tries[8] = {{7, 0, 0}, {-7, 0, 0}, {0, 0, 7},  {0, 0, -7},
                                       {7, 0, 7}, {7, 0, -7}, {-7, 0, 7}, {-7, 0, -7}};
        for (const RwV3d& t : tries)
            if (registry->SweepSphere(this, &here, &t, moveRadius, CollisionMask::AllButCamera, 1,
                                      nullptr) == 0)
            {
                RwFrameTranslate(frame, &t, rwCOMBINEPOSTCONCAT);
                return;
            }
        return;
    }
    if (length < enemySpacing)
    {
        // Scales the offset to the missing distance. With offset (3, 0, 4) the length is 5 and
        // push is 0.4, so step is (1.2, 0, 1.6), of length 2, which makes 7. The sweep may shorten
        // it.
        const RwReal push = (enemySpacing - length) / length;
        RwV3d step{offset.x * push, 0.0f, offset.z * push};
        registry->MoveAndSlide(this, &here, &step, moveRadius, CollisionMask::AllButCamera, 0, 1,
                               nullptr);
        RwFrameTranslate(frame, &step, rwCOMBINEPOSTCONCAT);
    }
}
