/*
 * Runs the gimmicks that stage events create: a pulsing effect, push zones, a lift, a turnable
 * effect and a trigger box. The list makes each one from its type number, owns it, updates it
 * every frame and drops it when its Update returns 0. Sounds, effects and actor moves go out
 * through the stage event sinks, while the player and partner come from the stage world. The lift
 * and the trigger hand event numbers back to the event manager, so an update can change the very
 * list that is being walked. Release stops what a gimmick still holds and must run before it is
 * destroyed.
 */
#include "src/stage/EventGimmicks.h"

#include "src/common/debugout.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/random.h"
#include "src/services/vec3.h"
#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/stage/StageEventTypes.h"

#include <algorithm>
#include <cmath>

namespace stage
{
void EventGimmick::Init(RwInt32 gimmickType, RwInt32 subKind, RwInt32 gimmickId,
                        const RwMatrix* matrix)
{
    (void)gimmickType;
    (void)subKind;
    (void)gimmickId;
    (void)matrix;
}

// A result other than 0 keeps the gimmick in the list, so one that does not override this stays
// until it is removed.
RwInt32 EventGimmick::Update(RwReal dt)
{
    (void)dt;
    return 1;
}

namespace
{
using vec3::cross;
using vec3::dot;
using vec3::length;
using vec3::sub;

// Null without a stage world; callers must also expect a null position from the player.
MainChar* stagePlayer()
{
    ::StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}
// Bounds included.
bool inBox(const RwBBox& box, const RwV3d& p)
{
    return p.x >= box.inf.x && p.x <= box.sup.x && p.y >= box.inf.y && p.y <= box.sup.y &&
           p.z >= box.inf.z && p.z <= box.sup.z;
}
// The inverse of a placement (scaled or sheared ones too): the adjugate over
// the determinant. A flat placement keeps the adjugate undivided.
RwMatrix invert(const RwMatrix& m)
{
    // The axes are the rows of the placement, so these cross products over the determinant become
    // the columns of the inverse. With right (2, 0, 0) and the other axes unit, det is 2 and
    // out.right.x is 0.5.
    const RwV3d c0 = cross(m.up, m.at), c1 = cross(m.at, m.right), c2 = cross(m.right, m.up);
    RwReal det = dot(m.right, c0);
    if (det == 0.0f) det = 1.0f;
    const RwReal k = 1.0f / det;
    RwMatrix out{};
    out.right = {c0.x * k, c1.x * k, c2.x * k};
    out.up = {c0.y * k, c1.y * k, c2.y * k};
    out.at = {c0.z * k, c1.z * k, c2.z * k};
    const RwV3d& p = m.pos;
    // The old position taken through the inverse axes and negated, so that the placement's own
    // origin maps to zero. In the example above, a position x of 10 gives -5.
    out.pos = {-(p.x * out.right.x + p.y * out.up.x + p.z * out.at.x),
               -(p.x * out.right.y + p.y * out.up.y + p.z * out.at.y),
               -(p.x * out.right.z + p.y * out.up.z + p.z * out.at.z)};
    return out;
}
} // namespace

void PulsingEffectGimmick::Init(RwInt32, RwInt32, RwInt32, const RwMatrix* placement)
{
    // The placement is read without a check here and in most other Inits; the list's Add refuses a
    // null one for every type but the lift.
    matrix = *placement;
    active = 0;
    // Gimmicks placed together do not all burst at once.
    timer = static_cast<RwReal>(RandomNext() % 60) * 0.1f;
    sound = SoundHandle{};
}

// Clearing the handle makes a second call harmless and lets Update see that no sound is held.
void PulsingEffectGimmick::stopSound()
{
    if (!sound.IsValid()) return;
    GetStageEventSinks().StopSound(sound);
    sound = SoundHandle{};
}

void PulsingEffectGimmick::Release()
{
    stopSound();
}

// One cycle is 6 seconds of rest and 3 seconds active, driven by a single timer that restarts at
// each change. The random start of 0.0 to 5.9 shortens only the first rest. The effect is fired
// once at the change, and the sound follows from the next update on.
RwInt32 PulsingEffectGimmick::Update(RwReal dt)
{
    StageEventSinks& out = GetStageEventSinks();
    if (active == 0)
    {
        stopSound();
        timer += dt;
        if (timer >= 6.0f)
        {
            active = 1;
            timer = 0;
            out.PlayEffect(396, matrix, 0);
        }
        return 1;
    }
    MainChar* player = stagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    if (at != nullptr)
    {
        // Distance is measured from a point 10 above the player's position. Beyond 300 the sound
        // is dropped; at 300 or nearer it is started again if none is held. Without a player
        // position it is left as it is.
        const RwV3d ear{at->x, at->y + 10.0f, at->z};
        if (length(sub(ear, matrix.pos)) > 300.0f)
            stopSound();
        else if (!sound.IsValid())
            sound = out.PlaySound(514, &matrix.pos, 1);
    }
    timer += dt;
    if (timer >= 3.0f)
    {
        active = 0;
        stopSound();
        timer = 0;
    }
    return 1;
}

bool PushZoneGimmick::playerPushed = false;
bool PushZoneGimmick::partnerTested = false;

// The flags are shared by all zones, so this must run once before the zones of a frame are
// updated; otherwise nobody would be pushed again.
void PushZoneGimmick::NewFrame()
{
    playerPushed = false;
    partnerTested = false;
}

void PushZoneGimmick::Init(RwInt32, RwInt32 kind, RwInt32, const RwMatrix* placement)
{
    matrix = *placement;
    // Computed once here, so a later change to matrix would have to renew it as well.
    inverse = invert(matrix);
    subKind = kind;
    // The corners are the upper one, then the lower one, in the placement's own space: 14 by 10 by
    // 40 for kind 1 and 22 by 10 by 82 for the rest. A scaled placement scales the zone with it.
    if (kind == 1)
        zone = {{7, 5, 20}, {-7, -5, -20}};
    else
        zone = {{11, 5, 41}, {-11, -5, -41}};
    // The stream runs for the life of the stage: its handle is not kept.
    GetStageEventSinks().PlayEffect(kind == 1 ? 33101 : 33102, matrix, 1);
}

// Takes the world point into the placement's space, where the zone is a plain axis-aligned box
// however the placement is turned.
bool PushZoneGimmick::inside(const RwV3d& p) const
{
    const RwMatrix& m = inverse;
    const RwV3d local{p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
                      p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
                      p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
    return inBox(zone, local);
}

RwInt32 PushZoneGimmick::Update(RwReal dt)
{
    StageEventSinks& out = GetStageEventSinks();
    // Kind 1 pushes along the placement's at axis, other kinds against it. With a unit axis and dt
    // 0.05 that is 1 unit per update; a longer axis pushes faster.
    const RwReal step = subKind == 1 ? dt * 20.0f : dt * -20.0f;
    const RwV3d by{matrix.at.x * step, matrix.at.y * step, matrix.at.z * step};
    MainChar* player = stagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    // The flag is set only by a zone that holds the player, so where zones overlap the first in
    // the list pushes and the others add nothing.
    if (at != nullptr && inside(*at) && !playerPushed)
    {
        playerPushed = true;
        out.MoveActor(*player, by);
    }
    ::StageWorld* world = GetStageWorld();
    // Type 0 stands in when there is no world, which keeps the FindPartner call below from
    // reaching a null pointer.
    const RwInt32 type = world != nullptr ? world->GetPartnerType() : 0;
    StagePartner* partner = type > 0 ? world->FindPartner(type) : nullptr;
    if (partner != nullptr && !partnerTested)
    {
        // Only the first zone in the list looks at the partner each frame.
        partnerTested = true;
        const RwV3d* where = partner->GetPosition();
        if (where != nullptr && inside(*where)) out.MoveActor(*partner, by);
    }
    return 1;
}

void LiftGimmick::Init(RwInt32, RwInt32, RwInt32, const RwMatrix* placement)
{
    moving = 0;
    direction = 0;
    matrix = RwMatrix{};
    matrix.right = {1, 0, 0};
    matrix.up = {0, 1, 0};
    matrix.at = {0, 0, 1};
    // The lift is the one type that may come without a placement; it then starts from the identity
    // axes at the origin.
    if (placement != nullptr) matrix = *placement;
    // The stage marks the lift's place with a kept effect: the lift stands
    // just below its model, and the marker stops. The stage world forgets
    // it too: a stopped handle kept there would be found again when the lift
    // starts and moved, though the effect manager may have given it to
    // another effect since.
    StageEventSinks& out = GetStageEventSinks();
    RwMatrix model = matrix;
    if (out.FindKeptEffect(372, &model) != nullptr)
    {
        matrix = model;
        matrix.pos.y -= 5.0f;
        out.StopKeptEffect(372);
    }
    sound = SoundHandle{};
}

void LiftGimmick::stopSound()
{
    if (!sound.IsValid()) return;
    GetStageEventSinks().StopSound(sound);
    sound = SoundHandle{};
}

void LiftGimmick::Release()
{
    stopSound();
}

// Calling this during a ride replaces the pending event and measures a full Travel again from the
// current height. The running sound is kept rather than started twice.
void LiftGimmick::Start(RwInt32 eventNumber, RwInt32 up)
{
    StageEventSinks& out = GetStageEventSinks();
    direction = up;
    event = eventNumber;
    moving = 1;
    MainChar* player = stagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    if (!sound.IsValid()) sound = out.PlaySound(527, at, 1);
    distanceLeft = Travel;
    out.PlaySound(527, at, 0);
    effect = out.FindKeptEffect(372, nullptr);
}

RwInt32 LiftGimmick::Update(RwReal dt)
{
    if (moving == 0) return 1;
    RwReal step = dt * Speed;
    // The last step is cut to what is left, so a ride covers Travel however dt falls: with 0.5
    // left and a step of 1.2, the lift moves 0.5 and stops.
    if (distanceLeft - step <= 0)
    {
        step = distanceLeft;
        moving = 0;
        stopSound();
        // The number is copied and cleared before it is queued, so one ride reports its event
        // once.
        const RwInt32 done = event;
        event = 0;
        if (::StageEventManager* events = GetStageEventManager()) events->QueueEvent(0, done);
    }
    // Only a direction of 1 goes up; any other value goes down.
    const RwReal dy = direction == 1 ? step : -step;
    matrix.pos.y += dy;
    if (frame != nullptr)
    {
        const RwV3d by{0, dy, 0};
        // Appended after the frame's own transform, so the shift is along the parent's Y axis even
        // when the frame is turned.
        RwFrameTranslate(frame, &by, rwCOMBINEPOSTCONCAT);
        // A player whose model hangs from the lifted frame went up with it:
        // the positions it keeps must follow.
        MainChar* player = stagePlayer();
        RwClump* body = player != nullptr ? player->GetClump() : nullptr;
        // Climbs from the model's frame to the root, since the lifted frame may be any ancestor of
        // it or that frame itself.
        for (RwFrame* f = body != nullptr ? RwClumpGetFrame(body) : nullptr; f != nullptr;
             f = RwFrameGetParent(f))
            if (f == frame)
            {
                player->AfterMove();
                break;
            }
    }
    distanceLeft -= step;
    if (effect != nullptr) GetStageEventSinks().MoveEffect(effect, matrix);
    return 1;
}

void TurnableEffectGimmick::Init(RwInt32, RwInt32, RwInt32, const RwMatrix* placement)
{
    matrix = *placement;
    effect = GetStageEventSinks().PlayEffect(533, matrix, 1);
}

void TurnableEffectGimmick::Release()
{
    GetStageEventSinks().StopEffect(effect);
    effect = nullptr;
}

// Turns the axes about the world Z axis and leaves the position alone, so the effect spins in
// place: 90 degrees takes (1, 0, 0) to (0, 1, 0). With no effect held, the matrix is not turned
// either.
void TurnableEffectGimmick::Turn(RwReal degrees)
{
    if (effect == nullptr) return;
    const RwReal a = degrees * 3.14159265f / 180.0f;
    const RwReal c = std::cos(a), s = std::sin(a);
    auto turn = [c, s](RwV3d& v) { v = {v.x * c - v.y * s, v.x * s + v.y * c, v.z}; };
    turn(matrix.right);
    turn(matrix.up);
    turn(matrix.at);
    // Keep the axes unit and square after many small turns.
    auto unit = [](RwV3d& v)
    {
        const RwReal length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (length > 0.0f) v = {v.x / length, v.y / length, v.z / length};
    };
    // The at axis is the reference: right is rebuilt square to up and at, then up from at and
    // right. Up needs no scaling because those two are already unit and square. Any scale in the
    // placement is lost at the first turn.
    unit(matrix.at);
    matrix.right = {matrix.up.y * matrix.at.z - matrix.up.z * matrix.at.y,
                    matrix.up.z * matrix.at.x - matrix.up.x * matrix.at.z,
                    matrix.up.x * matrix.at.y - matrix.up.y * matrix.at.x};
    unit(matrix.right);
    matrix.up = {matrix.at.y * matrix.right.z - matrix.at.z * matrix.right.y,
                 matrix.at.z * matrix.right.x - matrix.at.x * matrix.right.z,
                 matrix.at.x * matrix.right.y - matrix.at.y * matrix.right.x};
    GetStageEventSinks().MoveEffect(effect, matrix);
}

void EffectTriggerGimmick::Init(RwInt32, RwInt32, RwInt32, const RwMatrix* placement)
{
    effect = GetStageEventSinks().PlayEffect(530, *placement, 1);
    const RwV3d& p = placement->pos;
    // The box follows the world axes and ignores the placement's rotation. It reaches 15 to each
    // side and above but only 5 below.
    box.sup = {p.x + 15, p.y + 15, p.z + 15};
    box.inf = {p.x - 15, p.y - 5, p.z - 15};
    // Init clears the event number, so it has to be set after the gimmick is made.
    event = 0;
}

void EffectTriggerGimmick::Release()
{
    GetStageEventSinks().StopEffect(effect);
    effect = nullptr;
}

RwInt32 EffectTriggerGimmick::Update(RwReal)
{
    ::StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    // A player with no hit points left does not set off the trigger, which stays armed.
    if (at == nullptr || player->GetHitPoints() <= 0) return 1;
    if (at->x < box.inf.x || at->x > box.sup.x || at->y < box.inf.y || at->y > box.sup.y ||
        at->z < box.inf.z || at->z > box.sup.z)
        return 1;
    // The event may remove this gimmick and destroy it, so the number is taken into a local first
    // and no member is touched after RunEvent. Returning 0 makes the trigger fire once, even when
    // there is no event manager.
    const RwInt32 run = event;
    event = 0;
    if (::StageEventManager* events = GetStageEventManager()) events->RunEvent(run);
    return 0;
}

EventGimmick* EventGimmickList::Add(RwInt32 type, RwInt32 subKind, RwInt32 id,
                                    const RwMatrix* matrix)
{
    std::unique_ptr<EventGimmick> made;
    switch (type)
    {
        case 452:
            made = std::make_unique<PulsingEffectGimmick>();
            break;
        case 454:
            made = std::make_unique<PushZoneGimmick>();
            break;
        case 474:
            made = std::make_unique<LiftGimmick>();
            break;
        case 488:
            made = std::make_unique<TurnableEffectGimmick>();
            break;
        case 492:
            made = std::make_unique<EffectTriggerGimmick>();
            break;
        default:
            return nullptr;
    }
    if (matrix == nullptr && type != 474)
    {
        // A description line names the type without a placement.
        DebugPrintf("event gimmick %d: no placement; not made\n", type);
        return nullptr;
    }
    made->type = type;
    made->id = id;
    // Init runs before the gimmick joins the list, so Find cannot return it half set up. The
    // returned pointer is borrowed and ends with the gimmick's removal.
    made->Init(type, subKind, id, matrix);
    list.push_back(std::move(made));
    return list.back().get();
}

// An id of 0 matches any id of that type. Add does not refuse duplicates; the earliest one added
// is returned.
EventGimmick* EventGimmickList::Find(RwInt32 type, RwInt32 id)
{
    for (auto& g : list)
        if (g->type == type && (id == 0 || g->id == id)) return g.get();
    return nullptr;
}

void EventGimmickList::Remove(RwInt32 type, RwInt32 id)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->type == type && (id == 0 || (*it)->id == id))
        {
            (*it)->Release();
            // Erasing invalidates the iterator, so the loop must end here; further matches stay in
            // the list.
            list.erase(it);
            return;
        }
}

void EventGimmickList::Update(RwReal dt)
{
    // An update may run an event that adds or removes gimmicks. Those added
    // now wait for the next update (a trigger whose event makes another
    // trigger where the player stands would otherwise renew itself without
    // end), and one removed meanwhile is not updated.
    PushZoneGimmick::NewFrame();
    std::vector<EventGimmick*> now;
    now.reserve(list.size());
    for (auto& g : list)
        now.push_back(g.get());
    for (EventGimmick* g : now)
    {
        // Compares addresses only, so a pointer whose gimmick is already gone can be looked up
        // without being dereferenced.
        auto held = [g](const auto& p) { return p.get() == g; };
        if (std::find_if(list.begin(), list.end(), held) == list.end()) continue;
        if (g->Update(dt) != 0) continue;
        // Searched again because Update may have changed the vector and made the earlier position
        // stale.
        auto it = std::find_if(list.begin(), list.end(), held);
        if (it == list.end()) continue;
        (*it)->Release();
        list.erase(it);
    }
}

void EventGimmickList::Clear()
{
    // Release comes first for all of them, while their sound and effect handles still exist.
    for (auto& g : list)
        g->Release();
    list.clear();
}
} // namespace stage
