// The doors, the barrier gate, the shutters, the event gate, the bridge and
// the breakable wall.
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/stage/SpecialObjects.h"

namespace stage
{
using namespace specials;

// The caller owns the proxy and must end it with DropProxy before the clump goes, since it is
// given the address of the clump's position.
std::unique_ptr<CollisionProxy> specials::RegisterProxy(RwClump* clump, RwV3d* at)
{
    auto proxy = std::make_unique<CollisionProxy>();
    proxy->Register(clump, at);
    return proxy;
}

void specials::DropProxy(std::unique_ptr<CollisionProxy>& proxy)
{
    if (!proxy) return;
    proxy->Unregister();
    proxy.reset();
}

// --- Animated pieces ---------------------------------------------------------

AnimatedPiece::~AnimatedPiece() = default;

// The clone is placed before it enters the world and before its proxy is registered, so neither
// sees it at the model's default spot. Nothing moves until a subclass sets playing.
void AnimatedPiece::InitClone(RwClump* model, RwAnimation* animation, const RwMatrix* matrix,
                              bool skin)
{
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    if (matrix != nullptr) PlaceClump(clump, *matrix);
    if (animation != nullptr) hierarchy = StartAnimation(clump, animation, skin);
    AddToWorld(clump);
    time = 0;
    playing = 0;
    proxy = RegisterProxy(clump, ClumpPositionRow(clump));
}

void AnimatedPiece::Release()
{
    DropProxy(proxy);
    DestroyClump(clump);
    clump = nullptr;
}

// The pose is set even on the step that clears playing, so the piece rests at its end. Callers can
// test playing straight afterwards to learn that the move is over, as EventGate does.
void AnimatedPiece::PlayToward(RwReal step, bool forward, RwReal end)
{
    if (StepBetween(time, step, forward, 0.0f, end)) playing = 0;
    SetAnimationTime(hierarchy, time);
}

// --- The door family ---------------------------------------------------------

SpecialDoor::~SpecialDoor() = default;

void SpecialDoor::InitFromSet(RwClump* model, RwAnimation* animation, RwInt32 index)
{
    // The orientation rows are written as they stand: the model's own frame
    // matrix is taken to be unrotated.
    RwMatrix placed;
    _rwMatrixSetIdentity(&placed);
    placed.right = {-1, 0, 0};
    placed.up = {0, 1, 0};
    placed.at = {0, 0, -1};
    placed.pos = {120.0f, 14.7f, -336.2f};
    RwMatrixUpdateFlags(&placed, nullptr);
    // Must come before InitPlaced, which reads it to choose between cloning the model and using it
    // as it is; Release reads it too.
    ownsClump = false;
    InitPlaced(model, animation, nullptr, &placed, 0, index);
    kind = 28;
}

void SpecialDoor::InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*,
                             const RwMatrix* matrix, RwInt32, RwInt32 objectId)
{
    clump = ownsClump && model != nullptr ? RwClumpClone(model) : model;
    id = objectId;
    kind = 0;
    if (matrix != nullptr) PlaceClump(clump, *matrix);
    AddToWorld(clump);
    hierarchy = StartAnimation(clump, animation, true);
    if (hierarchy != nullptr) SetAnimationTime(hierarchy, 0.0f);
    placePointer = ClumpPositionRow(clump);
    proxy = RegisterProxy(clump, placePointer);
    time = 0;
    playing = 0;
    state = 0;
    reversed = 0;
    sound = 0;
    length = 1.0f;
}

RwInt32 SpecialDoor::Update(RwReal dt)
{
    if (playing == 0) return 1;
    // The door runs toward length when exactly one of state and reversed is set, and back toward 0
    // otherwise, so state 1 with reversed 1 plays backward.
    PlayToward(dt * speed, (state != 0) != (reversed != 0), length);
    return 1;
}

// Time is left alone, so a door turned midway goes on from its present pose. Playing and the
// sounds start again even when the state is unchanged.
void SpecialDoor::SetState(RwInt32 s)
{
    state = s != 0 ? 1 : 0;
    playing = 1;
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    if (sound >= 1) out.PlaySound(sound, 0, placePointer);
    if (playerSound >= 1) out.PlaySound(playerSound, 0, PlayerPosition());
}

// Sets a resting pose without playing. Reversed 1 with state 0 jumps to length, the end Update
// would run to; with equal flags time stays as it is, 0 after InitPlaced.
void SpecialDoor::SetReversed(RwInt32 reversedFlag, RwInt32 stateValue)
{
    reversed = reversedFlag;
    state = stateValue;
    if ((reversed != 0) != (state != 0))
    {
        time = length;
        SetAnimationTime(hierarchy, time);
    }
}

void SpecialDoor::Release()
{
    RemoveFromWorld(clump);
    DropProxy(proxy);
    if (ownsClump) DestroyClump(clump);
    clump = nullptr;
    hierarchy = nullptr;
    placePointer = nullptr;
}

// --- The barrier gate ----------------------------------------------------------

BarrierGate::~BarrierGate() = default;

void BarrierGate::InitFromSet(RwClump* model, RwAnimation* animation, RwInt32)
{
    clump = model;
    AddToWorld(clump);
    PlaceClumpAt(clump, {478.0f, 21.0f, -245.0f});
    // The box reaches 50 units either side of the gate in x and z and 100 in y: 478 gives 428 to
    // 528, and 21 gives -79 to 121.
    blockBox = {{528.0f, 121.0f, -195.0f}, {428.0f, -79.0f, -295.0f}};
    hierarchy = StartAnimation(clump, animation, false);
    state = 0;
    timer = 0;
    playing = 0;
    kind = 20;
    triggerBox = std::make_unique<EventTriggerBox>();
    // State was set to 0 above so that this call counts as a change. The trigger box must already
    // exist, as the call writes to it.
    SetGateState(1);
}

// Nonzero plays the first second of the animation and registers the box at once. Zero plays on
// from 1.0, and the box stays until Update has finished that second. A gate turned back before
// then still has its box, and boxRegistered keeps it from being added twice.
RwInt32 BarrierGate::SetGateState(RwInt32 s)
{
    if (s == state) return 1;
    timer = 1.0f;
    playing = 1;
    if (s != 0)
    {
        SetAnimationTime(hierarchy, 0.0f);
        triggerBox->box = blockBox;
        if (CollisionRegistry* registry = GetCollisionRegistry();
            registry != nullptr && !boxRegistered)
        {
            registry->AddTriggerBox(triggerBox.get());
            boxRegistered = true;
        }
    }
    else
    {
        SetAnimationTime(hierarchy, 1.0f);
        GetSpecialObjectOutlets().PlaySound(36, 0, PlayerPosition());
    }
    state = s;
    return 1;
}

RwInt32 BarrierGate::Update(RwReal dt)
{
    if (playing == 0) return 1;
    RwReal step = dt;
    if (dt <= timer)
        timer -= dt;
    else
    {
        // The last step is cut to the time left, so the animation stops one second on: with 0.01
        // left and a dt of 0.03 it advances 0.01.
        step = timer;
        playing = 0;
        timer = 0;
        if (state == 0 && boxRegistered)
        {
            if (CollisionRegistry* registry = GetCollisionRegistry())
                registry->RemoveTriggerBox(triggerBox.get());
            boxRegistered = false;
        }
    }
    AdvanceAnimation(hierarchy, step);
    return 1;
}

void BarrierGate::Release()
{
    // The registry was given a raw pointer to the box, so the box is taken out before it is freed.
    if (boxRegistered)
        if (CollisionRegistry* registry = GetCollisionRegistry())
            registry->RemoveTriggerBox(triggerBox.get());
    boxRegistered = false;
    triggerBox.reset();
    RemoveFromWorld(clump);
    clump = nullptr;
}

// --- Shutters --------------------------------------------------------------------

void Shutter::InitFromSet(RwClump* model, RwAnimation* animation, RwInt32 shutterIndex)
{
    static constexpr RwReal places[8][2] = {{713, 398},  {713, 214},  {713, 69},  {713, -122},
                                            {-192, 417}, {-483, 216}, {-483, 72}, {-483, -125}};
    // The index must lie in 0 to 7, as it picks the row of x and z. Index 5 stands at (-483, 0,
    // 216) and gets kind 17.
    index = shutterIndex;
    clump = model;
    AddToWorld(clump);
    PlaceClumpAt(clump, {places[index][0], 0.0f, places[index][1]});
    kind = 12 + index;
    hierarchy = StartAnimation(clump, animation, false);
    playing = 0;
    state = 0;
}

// The two directions are separate stretches of one animation: nonzero runs from 0.75 to 1.5, zero
// from 1.584 to about 2.417. State starts at 0, so a first call with 0 does nothing.
void Shutter::SetShutter(RwInt32 s)
{
    if (s == state) return;
    state = s;
    if (s != 0)
    {
        timer = 0.75f;
        SetAnimationTime(hierarchy, 0.75f);
    }
    else
    {
        timer = 0.833f;
        SetAnimationTime(hierarchy, 1.584f);
    }
    playing = 1;
}

RwInt32 Shutter::Update(RwReal dt)
{
    if (playing == 0) return 1;
    const RwReal before = timer;
    timer -= dt;
    RwReal step = dt;
    if (timer <= 0.0f)
    {
        playing = 0;
        step = before;
    }
    AdvanceAnimation(hierarchy, step);
    return 1;
}

void Shutter::Release()
{
    // The first shutter stands on the manager's own model.
    if (index != 0) DestroyClump(clump);
    clump = nullptr;
}

// --- The event gate --------------------------------------------------------------

void EventGate::InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*,
                           const RwMatrix* matrix, RwInt32, RwInt32 objectId)
{
    id = objectId;
    kind = 22;
    InitClone(model, animation, matrix, true);
    opening = 0;
    event = 0;
}

// Time is kept, so a gate can be turned back midway. A new event number replaces one still
// waiting, which is then not queued.
void EventGate::Move(RwInt32 eventNumber, RwInt32 open)
{
    playing = 1;
    opening = open;
    event = eventNumber;
}

RwInt32 EventGate::Update(RwReal dt)
{
    if (playing == 0) return 1;
    PlayToward(dt, opening != 0, 0.6666f);
    // The event goes out once, when a move ends in either direction; a number below 1 queues
    // nothing.
    if (playing == 0 && event >= 1)
    {
        QueueStageEvent(0, event);
        event = 0;
    }
    return 1;
}

// --- The bridge ------------------------------------------------------------------

void Bridge::InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*,
                        const RwMatrix* matrix, RwInt32, RwInt32 objectId)
{
    id = objectId;
    kind = 26;
    InitClone(model, animation, matrix, false);
    lowered = 0;
}

void Bridge::Lower(RwInt32 go, RwInt32 eventNumber)
{
    event = eventNumber;
    if (go == 0) return;
    playing = 1;
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    out.PlaySound(524, 0, PlayerPosition());
    // A valid handle means the loop already plays. Starting a second would overwrite the handle
    // and leave nothing to stop the first with.
    if (!loopSound.IsValid()) loopSound = out.PlaySound(525, 1, PlayerPosition());
}

RwInt32 Bridge::Update(RwReal dt)
{
    if (playing == 0) return 1;
    if (time + dt < 2.0f)
    {
        time += dt;
        AdvanceAnimation(hierarchy, dt);
        return 1;
    }
    // A step that would reach or pass 2.0 sets the pose to 2.0 instead of advancing: 1.99 plus
    // 0.03 ends at 2.0, not 2.02.
    SetAnimationTime(hierarchy, 2.0f);
    time = 2.0f;
    playing = 0;
    lowered = 1;
    QueueStageEvent(436, event);
    event = 0;
    GetSpecialObjectOutlets().StopSound(loopSound);
    loopSound = {};
    return 1;
}

void Bridge::Release()
{
    GetSpecialObjectOutlets().StopSound(loopSound);
    loopSound = {};
    AnimatedPiece::Release();
}

// --- The breakable wall --------------------------------------------------------

void BreakableWall::InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*,
                               const RwMatrix* matrix, RwInt32 kindArgument, RwInt32 objectId)
{
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    AddToWorld(clump);
    if (matrix != nullptr) PlaceClump(clump, *matrix);
    hierarchy = StartAnimation(clump, animation, false);
    // Walls other than the two the stage places break over the second's
    // time, so that every break ends.
    length = objectId == 1 ? 0.666f : 0.99f;
    kind = kindArgument;
    id = objectId;
    playing = 0;
}

void BreakableWall::Break()
{
    playing = 1;
    time = 0;
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    const RwMatrix* world = ClumpWorldMatrix(clump);
    const RwMatrix at = world != nullptr ? *world : MatrixAt({0, 0, 0});
    out.PlayEffect(710, at);
    out.PlayEffect(id == 1 ? 390 : 39001, at);
    out.PlaySound(2101, 0, &at.pos);
    out.Vibrate(2);
}

// Returns 0 on the step that ends a break and 1 otherwise. The caller has to act on that 0 when it
// comes, because playing is cleared by then and the next call returns 1.
RwInt32 BreakableWall::Update(RwReal dt)
{
    if (playing == 0) return 1;
    time += dt;
    if (time >= length)
    {
        playing = 0;
        time = length;
        return 0;
    }
    SetAnimationTime(hierarchy, time);
    return 1;
}
} // namespace stage
