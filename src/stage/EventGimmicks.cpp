#include "src/stage/EventGimmicks.h"

#include "src/common/debugout.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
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

RwInt32 EventGimmick::Update(RwReal dt)
{
    (void)dt;
    return 1;
}

void TurnableEffectGimmick::Init(RwInt32, RwInt32, RwInt32, const RwMatrix* placement)
{
    matrix = *placement;
    effect = GetStageEventSinks().PlayEffect(533, matrix);
}

void TurnableEffectGimmick::Release()
{
    GetStageEventSinks().StopEffect(effect);
    effect = nullptr;
}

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
    effect = GetStageEventSinks().PlayEffect(530, *placement);
    const RwV3d& p = placement->pos;
    box.sup = {p.x + 15, p.y + 15, p.z + 15};
    box.inf = {p.x - 15, p.y - 5, p.z - 15};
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
    if (at == nullptr || player->GetHitPoints() <= 0) return 1;
    if (at->x < box.inf.x || at->x > box.sup.x || at->y < box.inf.y || at->y > box.sup.y ||
        at->z < box.inf.z || at->z > box.sup.z)
        return 1;
    const RwInt32 run = event;
    event = 0;
    if (::StageEventManager* events = GetStageEventManager()) events->RunEvent(run);
    return 0;
}

EventGimmick* EventGimmickList::Add(RwInt32 type, RwInt32 subKind, RwInt32 id,
                                    const RwMatrix* matrix)
{
    std::unique_ptr<EventGimmick> made;
    if (type == 488)
        made = std::make_unique<TurnableEffectGimmick>();
    else if (type == 492)
        made = std::make_unique<EffectTriggerGimmick>();
    if (made == nullptr) return nullptr;
    if (matrix == nullptr)
    {
        // A description line names the type without a placement.
        DebugPrintf("event gimmick %d: no placement; not made\n", type);
        return nullptr;
    }
    made->type = type;
    made->id = id;
    made->Init(type, subKind, id, matrix);
    list.push_back(std::move(made));
    return list.back().get();
}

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
    std::vector<EventGimmick*> now;
    now.reserve(list.size());
    for (auto& g : list)
        now.push_back(g.get());
    for (EventGimmick* g : now)
    {
        auto held = [g](const auto& p) { return p.get() == g; };
        if (std::find_if(list.begin(), list.end(), held) == list.end()) continue;
        if (g->Update(dt) != 0) continue;
        auto it = std::find_if(list.begin(), list.end(), held);
        if (it == list.end()) continue;
        (*it)->Release();
        list.erase(it);
    }
}

void EventGimmickList::Clear()
{
    for (auto& g : list)
        g->Release();
    list.clear();
}
} // namespace stage
