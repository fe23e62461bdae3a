// Searchlights and their centres, beam posts, dropping blocks and the
// rolling boulder.
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"
#include "src/services/vec3.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/SpecialObjects.h"

#include <cmath>

namespace stage
{
using namespace specials;

namespace
{
using vec3::add;
using vec3::length;
using vec3::scale;
using vec3::sub;

RwV3d worldPosition(RwClump* clump)
{
    const RwMatrix* m = ClumpWorldMatrix(clump);
    return m != nullptr ? m->pos : RwV3d{0, 0, 0};
}
// Gives null when there is no event manager or its manager is of another type, so callers must
// check.
SpecialObjectManager* manager()
{
    ::StageEventManager* events = GetStageEventManager();
    return events != nullptr
               ? dynamic_cast<SpecialObjectManager*>(events->GetSpecialObjectManager())
               : nullptr;
}
} // namespace

// --- Searchlight centre --------------------------------------------------------

SearchlightCentre::~SearchlightCentre() = default;

void SearchlightCentre::InitAt(RwClump* model, RwAnimation*, const RwV3d* at, RwInt32,
                               RwInt32 objectId)
{
    id = objectId;
    kind = 41;
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    if (at != nullptr) PlaceClumpAt(clump, *at);
    AddToWorld(clump);
    marker = std::make_unique<PositionMarker>(432, ClumpPositionRow(clump));
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        registry->Register(marker.get(), 0);
        registered = true;
    }
}

// The pointer leads into the frame's own matrix and holds good only while the clump lives; it is
// null when the frame is not found.
RwV3d* SearchlightCentre::GetLightPosition()
{
    RwFrame* frame = FindNamedFrame(clump, "st13light center");
    return frame != nullptr ? &RwFrameGetWorldMatrix(frame)->pos : nullptr;
}

void SearchlightCentre::Release()
{
    DestroyClump(clump);
    clump = nullptr;
    if (registered)
        if (CollisionRegistry* registry = GetCollisionRegistry())
            registry->Unregister(marker.get());
    registered = false;
    marker.reset();
}

// --- Searchlight ---------------------------------------------------------------

void Searchlight::InitAt(RwClump* model, RwAnimation*, const RwV3d* at, RwInt32, RwInt32 objectId)
{
    id = objectId;
    kind = 24;
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    if (at != nullptr) PlaceClumpAt(clump, *at);
    AddToWorld(clump);
    beamFrame = FindNamedFrame(clump, "st13light out");
    if (beamFrame != nullptr)
        if (::SpotlightManager* lights = GetSpotlightManager())
        {
            // The light is keyed by the address of the beam frame's matrix; putOut passes the same
            // address to remove it.
            lights->Add(RwFrameGetWorldMatrix(beamFrame), 0);
            lit = true;
        }
    timer = 0;
    pointCount = 0;
    active = 1;
    currentPoint = -1;
    enabled = 1;
}

void Searchlight::setSegment(RwInt32 from, RwInt32 to)
{
    const RwV3d d = sub(patrolPoints[to], patrolPoints[from]);
    segmentLength = NormalizeOrZero(&direction, &d);
    offset = {0, 0, 0};
    // 0.02 seconds a unit matches the 50 units a second in Update: 100 units take 2 seconds. Two
    // points at one place give a timer of 0, and the next Update moves on.
    timer = segmentLength * 0.02f;
}

// Keeps the pointer and not a copy, so the caller's array must outlive the patrol. One point is
// not enough to move: Update needs two.
void Searchlight::SetPatrol(RwInt32 count, const RwV3d* points)
{
    pointCount = points != nullptr ? count : 0;
    patrolPoints = points;
    if (pointCount > 1)
    {
        currentPoint = 0;
        setSegment(0, 1);
    }
}

// The lit flag lets this be called again, as Release does after a hit, without removing the light
// twice.
void Searchlight::putOut()
{
    active = 0;
    if (lit && beamFrame != nullptr)
        if (::SpotlightManager* lights = GetSpotlightManager())
            lights->Remove(RwFrameGetWorldMatrix(beamFrame));
    lit = false;
}

RwInt32 Searchlight::Update(RwReal dt)
{
    if (active == 0 || currentPoint < 0 || pointCount < 2 || clump == nullptr) return 1;
    timer -= dt;
    RwV3d target;
    if (timer >= 0.0f)
    {
        offset = add(offset, scale(direction, 50.0f * dt));
        target = add(patrolPoints[currentPoint], offset);
    }
    else
    {
        // The patrol is a closed loop: with three points, reaching point 2 makes point 0 the next.
        // Time overshot on the old segment is dropped, and the aim snaps to the point reached.
        currentPoint = currentPoint + 1 >= pointCount ? 0 : currentPoint + 1;
        const RwInt32 next = currentPoint + 1 >= pointCount ? 0 : currentPoint + 1;
        target = patrolPoints[currentPoint];
        setSegment(currentPoint, next);
    }
    RwFrame* aimFrame = beamFrame != nullptr ? beamFrame : RwClumpGetFrame(clump);
    const RwV3d from = RwFrameGetWorldMatrix(aimFrame)->pos;
    RwV3d a;
    const RwV3d toTarget = sub(target, from);
    if (NormalizeOrZero(&a, &toTarget) > 0.0f)
    {
        RwFrame* frame = RwClumpGetFrame(clump);
        RwMatrix* m = RwFrameGetMatrix(frame);
        const RwV3d up{0, 1, 0};
        // This is world up crossed with the aim, so right stays level: an aim along +z gives (1,
        // 0, 0). The aim crossed with right then gives up, here (0, 1, 0).
        RwV3d right{up.y * a.z - up.z * a.y, up.z * a.x - up.x * a.z, up.x * a.y - up.y * a.x};
        // A vertical aim keeps the last facing.
        if (NormalizeOrZero(&right, &right) > 0.0f)
        {
            m->at = a;
            m->right = right;
            m->up = {a.y * right.z - a.z * right.y, a.z * right.x - a.x * right.z,
                     a.x * right.y - a.y * right.x};
            RwMatrixOrthonormalize(m, m);
            // The matrix was written directly, so the frame must be marked, or its world matrix,
            // read again just below, could still hold the old facing.
            RwFrameMarkDirty(frame);
        }
    }
    const RwV3d start = RwFrameGetWorldMatrix(aimFrame)->pos;
    const RwV3d end = add(start, scale(a, 300.0f));
    CollisionRegistry* registry = GetCollisionRegistry();
    // The beam is tested 300 units along the aim. A hit puts the light out, and with active
    // cleared the event cannot run again on the next step.
    if (registry != nullptr && registry->LineTest(nullptr, &start, &end, 2, nullptr) != 0)
    {
        if (event > 0) RunStageEvent(event);
        putOut();
    }
    return 1;
}

void Searchlight::SetEnabled(RwInt32 flag)
{
    if (flag == enabled) return;
    enabled = flag;
    if (flag == 0) putOut();
}

void Searchlight::Release()
{
    // Must come before the clump is destroyed, as it needs the beam frame's matrix to remove the
    // light.
    putOut();
    DestroyClump(clump);
    clump = nullptr;
    beamFrame = nullptr;
}

// --- Dropping block ------------------------------------------------------------

DroppingBlock::~DroppingBlock() = default;

void DroppingBlock::InitPlaced(RwClump* model, RwAnimation*, const RwV3d* at, const RwMatrix*,
                               RwInt32, RwInt32 objectId)
{
    id = objectId;
    kind = 30;
    clone = model != nullptr ? RwClumpClone(model) : nullptr;
    clump = clone;
    if (at != nullptr) target = *at;
    AddToWorld(clone);
    // Hangs the block 100 units over its target. Drop then lets it fall at 60 units a second for
    // 1.6666666 seconds, which covers the same 100 units.
    PlaceClumpAt(clone, {target.x, target.y + 100.0f, target.z});
    proxy = RegisterProxy(clone, ClumpPositionRow(clone));
    falling = 0;
    velocity = {0, -1, 0};
    timer = 1.6666666f;
}

void DroppingBlock::Drop()
{
    falling = 1;
    const RwV3d at = worldPosition(clone);
    GetSpecialObjectOutlets().PlaySound(523, 0, &at);
    GetSpecialObjectOutlets().Vibrate(13);
}

RwInt32 DroppingBlock::Update(RwReal dt)
{
    if (falling == 0 || clone == nullptr) return 1;
    timer -= dt;
    if (timer > 0.0f)
    {
        const RwV3d step = scale(velocity, 60.0f * dt);
        RwFrameTranslate(RwClumpGetFrame(clone), &step, rwCOMBINEPOSTCONCAT);
        return 1;
    }
    // The last step places the block exactly on target, so uneven steps leave no error. The timer
    // stays at 0, so a second Drop just puts it there again on the next Update.
    PlaceClumpAt(clone, target);
    timer = 0;
    falling = 0;
    return 1;
}

void DroppingBlock::Release()
{
    RemoveFromWorld(clone);
    DropProxy(proxy);
    DestroyClump(clone);
    clone = clump = nullptr;
}

// --- Beam posts ----------------------------------------------------------------

void BeamPosts::InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix*,
                           RwInt32 kindArgument, RwInt32 objectId)
{
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    postB = model != nullptr ? RwClumpClone(model) : nullptr;
    AddToWorld(clump);
    AddToWorld(postB);
    backward = 0;
    kind = kindArgument;
    id = objectId;
    active = 1;
    cooldown = 1.0f;
    midpoint = scale(add(worldPosition(clump), worldPosition(postB)), 0.5f);
    loopSound = {};
}

void BeamPosts::setSegment(RwInt32 from, RwInt32 to)
{
    const auto i = static_cast<std::size_t>(from), j = static_cast<std::size_t>(to);
    const RwV3d m0 = scale(add(pathA[i], pathB[i]), 0.5f);
    const RwV3d m1 = scale(add(pathA[j], pathB[j]), 0.5f);
    // The factor is 1/13, so the midpoint travels 13 units a second and 26 units take 2 seconds.
    // Both posts get velocities for that same time and arrive together, even when their own
    // distances differ.
    segmentTime = length(sub(m1, m0)) * 0.07692308f;
    // Two points at one place make a segment of no time: the posts step on
    // at once.
    const RwReal over = segmentTime > 0.0f ? 1.0f / segmentTime : 0.0f;
    velocityA = scale(sub(pathA[j], pathA[i]), over);
    velocityB = scale(sub(pathB[j], pathB[i]), over);
}

// Both arrays must hold count points, and they are copied. A refused call leaves the earlier paths
// in place.
void BeamPosts::SetPaths(RwInt32 count, const RwV3d* a, const RwV3d* b)
{
    if (count <= 1 || a == nullptr || b == nullptr) return;
    pointCount = count;
    pathA.assign(a, a + count);
    pathB.assign(b, b + count);
    index = 0;
    PlaceClumpAt(clump, pathA[0]);
    PlaceClumpAt(postB, pathB[0]);
    setSegment(0, 1);
}

RwInt32 BeamPosts::Update(RwReal dt)
{
    if (active == 0 || pointCount < 2 || clump == nullptr || postB == nullptr) return 1;
    segmentTime -= dt;
    cooldown = std::fmax(cooldown - dt, 0.0f);
    // A step that runs past the end of the segment is split: with 0.01 left and a dt of 0.03, 0.01
    // is used here and 0.02 is carried into the next segment.
    const RwReal used = segmentTime < 0.0f ? dt + segmentTime : dt;
    const RwReal carried = segmentTime < 0.0f ? -segmentTime : 0.0f;
    RwV3d a2 = add(worldPosition(clump), scale(velocityA, used));
    RwV3d b2 = add(worldPosition(postB), scale(velocityB, used));

    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    const RwV3d* player = PlayerPosition();
    // The loop sound plays only while the player is within 100 units in x and in z; height is not
    // counted. The midpoint is the one left by the last step.
    if (player != nullptr && std::fabs(midpoint.x - player->x) <= 100.0f &&
        std::fabs(midpoint.z - player->z) <= 100.0f)
    {
        if (!loopSound.IsValid()) loopSound = out.PlaySound(517, 1, &midpoint);
        out.MoveSound(loopSound, &midpoint);
    }
    else if (loopSound.IsValid())
    {
        out.StopSound(loopSound);
        loopSound = {};
    }

    CollisionRegistry* registry = GetCollisionRegistry();
    // Something between the posts draws a shot from the marker nearest the player. The cooldown
    // starts only when a shot is made, so with no marker or player the test runs again on the next
    // step.
    if (cooldown <= 0.0f && registry != nullptr &&
        registry->LineTest(nullptr, &a2, &b2, 2, nullptr) != 0)
    {
        SpecialObjectManager* specials = manager();
        RwV3d* marker = specials != nullptr ? specials->NearestMarkerToPlayer() : nullptr;
        if (marker != nullptr && player != nullptr)
        {
            out.SpawnAmmo(620, *marker, *player);
            cooldown = 1.0f;
        }
    }

    // The posts go to the end of the path and back again. With three points the index runs 0, 1,
    // 2, 1, 0; with two, they turn round at each segment's end.
    if (segmentTime <= 0.0f)
    {
        RwInt32 next;
        if (backward == 0)
        {
            ++index;
            if (index >= pointCount - 1)
            {
                index = pointCount - 1;
                next = pointCount - 2;
                backward = 1;
            }
            else
                next = index + 1;
        }
        else
        {
            --index;
            if (index <= 0)
            {
                index = 0;
                next = 1;
                backward = 0;
            }
            else
                next = index - 1;
        }
        setSegment(index, next);
        // The carried time is spent on the new segment from its start point, so it is not lost at
        // the turn.
        a2 = add(pathA[static_cast<std::size_t>(index)], scale(velocityA, carried));
        b2 = add(pathB[static_cast<std::size_t>(index)], scale(velocityB, carried));
        segmentTime -= carried;
    }

    RwMatrix m;
    RwV3d dir;
    const RwV3d ab = sub(b2, a2);
    if (NormalizeOrZero(&dir, &ab) > 0.0f)
    {
        SetMatrixFromDirection(&m, &a2, &dir);
        PlaceClump(clump, m);
        const RwV3d back = scale(dir, -1.0f);
        SetMatrixFromDirection(&m, &b2, &back);
        PlaceClump(postB, m);
    }
    else
    {
        PlaceClumpAt(clump, a2);
        PlaceClumpAt(postB, b2);
    }
    midpoint = scale(add(a2, b2), 0.5f);
    return 1;
}

void BeamPosts::Render()
{
    if (clump == nullptr || postB == nullptr) return;
    GetSpecialObjectOutlets().DrawBeam(worldPosition(clump), worldPosition(postB));
}

void BeamPosts::SetActive(RwInt32 flag)
{
    active = flag;
    // Update returns early while inactive and would not stop the loop, so it is stopped here.
    if (flag == 0)
    {
        GetSpecialObjectOutlets().StopSound(loopSound);
        loopSound = {};
    }
}

void BeamPosts::Release()
{
    DestroyClump(clump);
    DestroyClump(postB);
    clump = postB = nullptr;
    GetSpecialObjectOutlets().StopSound(loopSound);
    loopSound = {};
}

// --- Rolling boulder -----------------------------------------------------------

void RollingBoulder::InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix*,
                                RwInt32, RwInt32 objectId)
{
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    kind = 42;
    id = objectId;
    index = -1;
    pointCount = 0;
    moving = 0;
    removeAtEnd = 0;
    loopSound = {};
    chasing = 0;
    linger = 0;
}

// Keeps the pointer, so the point must live as long as the boulder uses it. Returns 0 for a null
// point or a full path, and 1 when the point is added.
RwInt32 RollingBoulder::AddPoint(const RwV3d* point)
{
    if (point == nullptr) return 0;
    if (pointCount >= MaxPoints)
    {
        DebugPrintf("special objects: the boulder keeps %d path points; point refused\n",
                    static_cast<int>(MaxPoints));
        return 0;
    }
    points[static_cast<std::size_t>(pointCount++)] = point;
    return 1;
}

void RollingBoulder::Place()
{
    if (pointCount == 0 || clump == nullptr) return;
    PlaceClumpAt(clump, *points[0]);
    AddToWorld(clump);
}

void RollingBoulder::aimAt(RwInt32 point)
{
    // Measured from where the boulder is and not from the last point, so overshoots do not add up
    // along the path.
    const RwV3d d = sub(*points[static_cast<std::size_t>(point)], worldPosition(clump));
    remaining = NormalizeOrZero(&direction, &d);
}

// Needs three points: the boulder stands on point 0 and rolls first to point 1. The last point is
// not rolled to, as Update stops at pointCount - 2; five points give targets 1, 2 and 3.
void RollingBoulder::Start(RwInt32 removeFlag)
{
    if (pointCount <= 2 || clump == nullptr) return;
    index = 1;
    moving = 1;
    speed = 0;
    aimAt(1);
    removeAtEnd = removeFlag;
    if (!loopSound.IsValid())
    {
        const RwV3d at = worldPosition(clump);
        loopSound = GetSpecialObjectOutlets().PlaySound(501, 1, &at);
    }
}

void RollingBoulder::crush(bool rolling)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    ::StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    if (registry == nullptr) return;
    RwV3d at = worldPosition(clump);
    const RwV3d still{0, 0, 0};
    const RwInt32 count = registry->QuerySphere(nullptr, &at, &still, Radius, 0x7fff, 0, nullptr);
    if (count <= 0) return;
    // Copied before messages go out, since a handler that queried the registry could change its
    // list during the loop.
    std::vector<GameObject*> hits(registry->hits.begin(), registry->hits.begin() + count);
    if (!rolling)
    {
        // At rest the first hit alone is looked at, and objects of type 211 are left untouched.
        // The message goes to the player, whichever object of type 101 or 102 was hit.
        const RwInt32 type = hits[0] != nullptr ? hits[0]->GetObjectType() : 0;
        if ((type == 101 || type == 102) && player != nullptr)
            player->OnMessage(Message::Hit, 467, nullptr, reinterpret_cast<GameMessageParam>(&at));
        return;
    }
    for (GameObject* hit : hits)
    {
        if (hit == nullptr) continue;
        const RwInt32 type = hit->GetObjectType();
        if (type == 211) hit->OnMessage(Message::Hit, 0, nullptr, 0);
        if ((type == 101 || type == 102) && player != nullptr)
            player->OnMessage(Message::Hit, 467, nullptr, reinterpret_cast<GameMessageParam>(&at));
    }
}

RwInt32 RollingBoulder::Update(RwReal dt)
{
    if (clump == nullptr) return 1;
    if (moving != 0)
    {
        ::StageWorld* world = GetStageWorld();
        const RwV3d* player = PlayerPosition();
        if (world != nullptr && world->GetStageNumber() == 11 && chasing != 0 && player != nullptr)
        {
            // Once chasing, the speed eases toward 65 plus 0.6 for each unit beyond 120: at 220
            // units it aims for 125, and from 65 it gains 48 a second at first. Within 120 units
            // it is set straight to 65.
            const RwReal d = length(sub(*player, worldPosition(clump)));
            if (d <= 120.0f)
                speed = 65.0f;
            else
                speed += ((d - 120.0f) * 0.6f + 65.0f - speed) * 0.8f * dt;
        }
        else
        {
            // From rest it takes about 6.5 seconds to reach the limit of 65; passing it sets
            // chasing.
            speed += 10.0f * dt;
            if (speed > 65.0f)
            {
                speed = 65.0f;
                chasing = 1;
            }
        }
        const RwReal step = speed * dt;
        remaining -= step;
        const RwV3d here = worldPosition(clump);
        GetSpecialObjectOutlets().MoveSound(loopSound, &here);
        bool stopped = false;
        if (remaining <= 0.0f)
        {
            if (index < pointCount - 2)
            {
                ++index;
                aimAt(index);
            }
            else
            {
                moving = 0;
                stopped = true;
                GetSpecialObjectOutlets().StopSound(loopSound);
                loopSound = {};
                linger = 3.0f;
            }
        }
        RwFrame* frame = RwClumpGetFrame(clump);
        const RwV3d move = scale(direction, step);
        RwFrameTranslate(frame, &move, rwCOMBINEPOSTCONCAT);
        RwV3d axis{direction.z, 0.0f, -direction.x}; // world up x direction
        if (NormalizeOrZero(&axis, &axis) > 0.0f)
        {
            // The rotation turns about the origin, so the boulder is moved there, turned, and
            // moved back; the centre is read after this step's move. The angle is in degrees: at
            // 65 units a second it turns 117 a second.
            const RwV3d centre = RwFrameGetMatrix(frame)->pos;
            const RwV3d back = scale(centre, -1.0f);
            RwFrameTranslate(frame, &back, rwCOMBINEPOSTCONCAT);
            RwFrameRotate(frame, &axis, speed * dt * 1.8f, rwCOMBINEPOSTCONCAT);
            RwFrameTranslate(frame, &centre, rwCOMBINEPOSTCONCAT);
        }
        RwFrameMarkDirty(frame);
        crush(true);
        if (stopped && removeAtEnd != 0)
        {
            // Gone from view, it must not go on crushing whoever walks where
            // it vanished.
            RemoveFromWorld(clump);
            linger = 0.0f;
        }
        return 1;
    }
    if (linger > 0.0f) crush(false);
    return 1;
}

void RollingBoulder::Release()
{
    DestroyClump(clump);
    clump = nullptr;
    // A boulder released on the move still has its loop running, so it is stopped here as well as
    // at the path's end.
    GetSpecialObjectOutlets().StopSound(loopSound);
    loopSound = {};
}
} // namespace stage
