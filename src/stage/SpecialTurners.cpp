// The turntable, the carousel with its seats and the turnstile.
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/directions.h"
#include "src/services/random.h"
#include "src/services/vec3.h"
#include "src/stage/SpecialObjects.h"

#include <cmath>

namespace stage
{
using namespace specials;

namespace
{
constexpr RwV3d worldUp{0, 1, 0};

using vec3::length;

// The turnstile's arm answers a type of its own.
class ArmProxy final : public CollisionProxy
{
public:
    RwInt32 GetObjectType() override { return 251; }
};

// A rider's frame carried by a platform that turned by `degrees` about the
// vertical through `centre` and moved by `shift`: the rider's offset from
// the centre turns with the platform (as a frame rotation about +y turns
// it) and the rider turns with it.
void carryFrame(RwFrame* frame, const RwV3d& at, const RwV3d& centre, RwReal degrees,
                const RwV3d& shift, bool orthonormalise)
{
    // The signs follow a frame rotation about +y, which takes +z towards +x: an offset of (0, 0,
    // 10) turned by 90 degrees becomes (10, 0, 0), so without a shift move is (10, 0, -10).
    const RwReal radians = degrees * 3.14159265f / 180.0f;
    const RwReal cs = std::cos(radians), sn = std::sin(radians);
    const RwV3d offset{at.x - centre.x, at.y - centre.y, at.z - centre.z};
    const RwV3d turned{offset.x * cs + offset.z * sn, offset.y, -offset.x * sn + offset.z * cs};
    const RwV3d move{turned.x - offset.x + shift.x, shift.y, turned.z - offset.z + shift.z};
    // The translation is post-concatenated and moves the frame along its parent's axes. The
    // rotation is pre-concatenated and turns the rider on the spot; applied afterwards it would
    // also swing the position about the parent's origin.
    RwFrameTranslate(frame, &move, rwCOMBINEPOSTCONCAT);
    RwFrameRotate(frame, &worldUp, degrees, rwCOMBINEPRECONCAT);
    if (orthonormalise) RwFrameOrthonormalize(frame);
    RwFrameMarkDirty(frame);
}

// What a platform may carry, in this order: the live small enemies (their
// own frame, at their model's position), the player, the partners that
// stand still and every item. `carry(frame, at)` moves the frame of one that
// stands on the platform and answers whether it did; a carried player then
// brings the positions it keeps up to date.
template <class Carry> void carryRiders(Carry&& carry)
{
    ::StageWorld* world = GetStageWorld();
    if (world == nullptr) return;
    if (SmallEnemyManager* enemies = world->GetSmallEnemyManager())
        for (SmallEnemy* e = enemies->NextEnemy(1); e != nullptr; e = enemies->NextEnemy(0))
        {
            RwClump* enemyClump = e->GetClump();
            RwFrame* own = e->GetFrame();
            if (enemyClump == nullptr || own == nullptr) continue;
            carry(own, RwFrameGetWorldMatrix(RwClumpGetFrame(enemyClump))->pos);
        }
    // Answers true only when the callback moved the frame. A null object, clump or position counts
    // as not carried, so callers pass pointers unchecked.
    auto carryObject = [&](GameObject* object)
    {
        if (object == nullptr) return false;
        const RwV3d* at = object->GetPosition();
        RwClump* objectClump = object->GetClump();
        RwFrame* frame = objectClump != nullptr ? RwClumpGetFrame(objectClump) : nullptr;
        return at != nullptr && frame != nullptr && carry(frame, *at);
    };
    if (MainChar* player = world->GetPlayer(); carryObject(player)) player->AfterMove();
    for (RwInt32 i = 0; i < world->GetListedTypeCount(); ++i)
        carryObject(world->FindActorByType(world->GetListedType(i)));
    std::vector<GameObject*> items;
    GetSpecialObjectOutlets().CollectItems(items);
    for (GameObject* item : items)
        carryObject(item);
}

// The heading of a matrix about the vertical, in degrees (0 facing +z).
RwReal headingDegrees(const RwMatrix& m)
{
    // x comes before z so that +z gives 0 and +x gives 90. The result lies between -180 and 180,
    // so a difference of two headings needs wrapping.
    return std::atan2(m.at.x, m.at.z) * 180.0f / 3.14159265f;
}

// Working data for the atomic walk in Turntable::InitFromSet: deck and centre go in, and reach
// grows to the largest distance found.
struct DeckReach
{
    RwFrame* deck;
    RwV3d centre;
    RwReal reach;
};

// Climbs the parent chain to the root. The ancestor counts as being under itself, and a null frame
// answers false.
bool underFrame(RwFrame* frame, RwFrame* ancestor)
{
    for (; frame != nullptr; frame = RwFrameGetParent(frame))
        if (frame == ancestor) return true;
    return false;
}
} // namespace

// --- Turntable ---------------------------------------------------------------

void Turntable::InitFromSet(RwClump* model, RwAnimation* animation, RwInt32)
{
    clump = model;
    AddToWorld(clump);
    if (clump != nullptr)
    {
        RwFrame* frame = RwClumpGetFrame(clump);
        PlaceClumpAt(clump, {772.18f, 112.0f, 243.29f});
        // Both turns are pre-concatenated, so they add up to 270 degrees about the vertical and
        // leave the position just set untouched.
        RwMatrixRotate(RwFrameGetMatrix(frame), &worldUp, 90.0f, rwCOMBINEPRECONCAT);
        RwFrameRotate(frame, &worldUp, 180.0f, rwCOMBINEPRECONCAT);
    }
    hierarchy = StartAnimation(clump, animation, false);
    // The table begins in endless mode: while continuous is set, Update leaves timer alone and the
    // table turns until Go asks for a stop.
    running = 1;
    time = 0;
    continuous = 1;
    event = 0;
    kind = 11;
    centreFrame = FindNamedFrame(clump, "npc center");
    fired = 0;
    loopSound = {};
    // Stays 0 when the model or its centre frame is missing, which makes carry return at once.
    deckReach = 0;
    if (clump != nullptr && centreFrame != nullptr)
    {
        // The deck is the geometry that hangs on the centre frame: riders
        // within its reach of the centre stand on it.
        DeckReach measure{centreFrame, RwFrameGetWorldMatrix(centreFrame)->pos, 0.0f};
        // The walk takes a plain function pointer, so the lambda captures nothing and gets its
        // state through data. It returns the atomic on every path because a null return would end
        // the walk early.
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* atomic, void* data) -> RwAtomic*
            {
                auto* m = static_cast<DeckReach*>(data);
                if (!underFrame(RwAtomicGetFrame(atomic), m->deck)) return atomic;
                const RwBoundingSphere* sphere = RwAtomicGetWorldBoundingSphere(atomic);
                if (sphere == nullptr) return atomic;
                // Height is ignored and the sphere's far edge counts: a centre 3 and 4 units away
                // with radius 10 gives a reach of 15.
                const RwReal dx = sphere->center.x - m->centre.x;
                const RwReal dz = sphere->center.z - m->centre.z;
                m->reach = std::fmax(m->reach, std::sqrt(dx * dx + dz * dz) + sphere->radius);
                return atomic;
            },
            &measure);
        deckReach = measure.reach;
    }
}

// The first call starts the loop and keeps its handle; later calls move the sound to the table's
// present position.
void Turntable::startSound()
{
    const RwMatrix* world = ClumpWorldMatrix(clump);
    const RwV3d* at = world != nullptr ? &world->pos : nullptr;
    if (!loopSound.IsValid())
        loopSound = GetSpecialObjectOutlets().PlaySound(39, 1, at);
    else
        GetSpecialObjectOutlets().MoveSound(loopSound, at);
}

// The order matters: stop countdown, copy of the old centre matrix, animation, then riders. The
// step in which the timer runs out still moves the table and its riders; after it running is 0 and
// nothing moves.
RwInt32 Turntable::Update(RwReal dt)
{
    if (running == 0) return 1;
    startSound();
    if (continuous == 0)
    {
        timer -= dt;
        if (timer <= 0.0f)
        {
            timer = 0;
            running = 0;
            GetSpecialObjectOutlets().StopSound(loopSound);
            loopSound = {};
            // The event goes out only if the table halts within 0.5 of Middle on the animation's
            // clock, and fired lets that happen once. InitFromSet clears fired, Go does not.
            if (fired == 0 && std::fabs(time - Middle) <= 0.5f)
            {
                QueueStageEvent(0, event);
                fired = 1;
            }
            event = 0;
        }
    }
    // Copied by value, because the frame's world matrix changes with the animation step and carry
    // compares old with new.
    const RwMatrix before =
        centreFrame != nullptr ? *RwFrameGetWorldMatrix(centreFrame) : RwMatrix{};
    time += dt;
    if (time >= Cycle)
    {
        time -= Cycle;
        SetAnimationTime(hierarchy, time);
    }
    else
        AdvanceAnimation(hierarchy, dt);
    carry(before);
    return 1;
}

void Turntable::carry(const RwMatrix& before)
{
    if (centreFrame == nullptr || deckReach <= 0.0f) return;
    const RwMatrix& after = *RwFrameGetWorldMatrix(centreFrame);
    // Headings jump at 180, so the difference is brought back to the short way round: going from
    // 179 to -179 gives -358, which becomes 2.
    RwReal degrees = headingDegrees(after) - headingDegrees(before);
    if (degrees > 180.0f) degrees -= 360.0f;
    if (degrees < -180.0f) degrees += 360.0f;
    const RwV3d shift{after.pos.x - before.pos.x, after.pos.y - before.pos.y,
                      after.pos.z - before.pos.z};
    if (degrees == 0.0f && shift.x == 0.0f && shift.y == 0.0f && shift.z == 0.0f) return;
    const RwV3d c = before.pos;
    carryRiders(
        [&](RwFrame* frame, const RwV3d& at)
        {
            const RwReal dx = at.x - c.x, dz = at.z - c.z;
            // Riders have not moved yet, so they are tested against the old centre: from 10 below
            // to 30 above it, and within deckReach horizontally.
            if (at.y < c.y - 10.0f || at.y > c.y + 30.0f) return false;
            if (std::sqrt(dx * dx + dz * dz) > deckReach) return false;
            carryFrame(frame, at, c, degrees, shift, false);
            return true;
        });
}

// A non-zero flag turns the table without end and queues the event at once. With zero, the event
// waits for Update to stop the table.
void Turntable::Go(RwInt32 continuousFlag, RwInt32 eventNumber)
{
    continuous = continuousFlag;
    event = eventNumber;
    running = 1;
    if (!loopSound.IsValid()) startSound();
    if (continuous != 0)
    {
        timer = 0;
        QueueStageEvent(0, event);
        return;
    }
    // The cast drops the fraction, so -k counts the stations already passed and 1 - k is the next
    // one. At time 2.0 the product is about -1.44, k is -1, and timer becomes 2 * Station - 2.0.
    const auto k = static_cast<RwInt32>(time * -0.72004604f);
    timer = static_cast<RwReal>(1 - k) * Station - time;
}

const RwMatrix* Turntable::Centre()
{
    return centreFrame != nullptr ? RwFrameGetWorldMatrix(centreFrame) : nullptr;
}

// Seats count from 0; a null object or a seat out of range answers 0. Otherwise the object is
// recorded, placed if both clumps have what is needed, then notified. The answer is 1 even when
// nothing could be placed.
RwInt32 Turntable::Attach(GameObject* object, RwInt32 seat)
{
    if (object == nullptr || seat < 0 || seat >= static_cast<RwInt32>(riders.size())) return 0;
    riders[static_cast<std::size_t>(seat)] = object;
    RwClump* riderClump = object->GetClump();
    const RwMatrix* world = ClumpWorldMatrix(clump);
    if (riderClump != nullptr && world != nullptr)
    {
        RwMatrix placed = *world;
        // Only seat 0 has a frame: every seat takes the centre's position.
        if (const RwMatrix* centre = Centre()) placed.pos = centre->pos;
        PlaceClump(riderClump, placed);
    }
    object->OnMessage(Message::StageObjectNotice1052, 0, nullptr, 0);
    return 1;
}

// The notice is sent while the seat still holds the rider. The local is a reference, so clearing
// it empties the seat in the array itself.
void Turntable::Detach(RwInt32 seat)
{
    if (seat < 0 || seat >= static_cast<RwInt32>(riders.size())) return;
    GameObject*& rider = riders[static_cast<std::size_t>(seat)];
    if (rider != nullptr) rider->OnMessage(Message::StageObjectNotice1053, 0, nullptr, 0);
    rider = nullptr;
}

// Clears the pointer wherever it occurs and sends no notice, so unlike Detach it does not call
// into the object.
void Turntable::ForgetRider(GameObject* rider)
{
    for (GameObject*& seat : riders)
        if (seat == rider) seat = nullptr;
}

void Turntable::Release()
{
    RemoveFromWorld(clump);
    GetSpecialObjectOutlets().StopSound(loopSound);
    loopSound = {};
    clump = nullptr;
}

// --- Carousel ----------------------------------------------------------------

CarouselSeat::~CarouselSeat() = default;

// The pointer leads into the clump's world matrix, so it lasts only as long as the clump does.
RwV3d* CarouselSeat::GetPosition()
{
    const RwMatrix* world = ClumpWorldMatrix(clump);
    return world != nullptr ? const_cast<RwV3d*>(&world->pos) : nullptr;
}

// The centre is kept as a pointer, so the row must stay valid while the seat is advanced. The zero
// step places the clump before the proxy is registered at its position.
void CarouselSeat::Init(RwV3d* centreRow, RwClump* seatClump, RwReal startAngle)
{
    centre = centreRow;
    clump = seatClump;
    angle = startAngle;
    Advance(0.0f);
    proxy = RegisterProxy(clump, GetPosition());
}

// The step is in radians, and one subtraction is enough for steps shorter than a full turn. Angle
// 0 puts the seat 93 units along +x from the centre; growing angles lead towards +z.
void CarouselSeat::Advance(RwReal step)
{
    angle += step;
    if (angle >= 6.28318f) angle -= 6.28318f;
    if (centre == nullptr || clump == nullptr) return;
    PlaceClumpAt(clump, {centre->x + 93.0f * std::cos(angle), centre->y,
                         centre->z + 93.0f * std::sin(angle)});
}

// The proxy was registered with this clump and a pointer into its matrix, so it goes before the
// clump is destroyed.
void CarouselSeat::Release()
{
    DropProxy(proxy);
    DestroyClump(clump);
    clump = nullptr;
}

Carousel::~Carousel() = default;

void Carousel::InitComposite(RwClump* model, RwClump* partA, RwClump* partB, RwAnimation* animation)
{
    clump = model;
    AddToWorld(clump);
    PlaceClumpAt(clump, {-446.0f, 27.0f, -314.38f});
    // Points into the platform's matrix. The seats keep this pointer, so it has to be set before
    // they are initialised.
    centre = ClumpPositionRow(clump);
    yaw = 0;
    if (clump != nullptr)
    {
        RwMatrix* platform = RwFrameGetMatrix(RwClumpGetFrame(clump));
        SetMatrixYaw(platform, yaw);
        RwFrameMarkDirty(RwClumpGetFrame(clump));
    }
    AddToWorld(partA);
    for (std::size_t i = 0; i < seats.size(); ++i)
    {
        // Seat 0 takes partA itself and the others take clones, so each seat can destroy its own
        // clump. The start angles are a fifth of a turn apart: index 2 begins at 2.513272.
        RwClump* seatClump = i == 0 ? partA : (partA != nullptr ? RwClumpClone(partA) : nullptr);
        AddToWorld(seatClump);
        seats[i] = std::make_unique<CarouselSeat>();
        seats[i]->Init(centre, seatClump, 1.256636f * static_cast<RwReal>(i));
    }
    if (centre != nullptr)
        carryBox = {{centre->x + 145.0f, centre->y + 30.0f, centre->z + 145.0f},
                    {centre->x - 145.0f, centre->y - 10.0f, centre->z - 145.0f}};
    running = 1;
    spinning = 1;
    // 18 degrees and 0.31415 radians per second are nearly the same rate, one turn in about 20
    // seconds, so platform and seats keep together.
    spinSpeed = 18.0f;
    orbitSpeed = 0.31415f;

    doorA = partB;
    AddToWorld(doorA);
    const RwV3d aAt{-447.53f, 36.36f, -160.58f}, aFacing{0, 0, 1};
    const RwV3d bAt{-448.0f, 36.36f, -475.27f}, bFacing{0, 0, -1};
    RwMatrix placed;
    SetMatrixFromDirection(&placed, &aAt, &aFacing);
    PlaceClump(doorA, placed);
    doorProxyA = RegisterProxy(doorA, const_cast<RwV3d*>(&ClumpWorldMatrix(doorA)->pos));
    doorB = doorA != nullptr ? RwClumpClone(doorA) : nullptr;
    AddToWorld(doorB);
    SetMatrixFromDirection(&placed, &bAt, &bFacing);
    PlaceClump(doorB, placed);
    doorProxyB = RegisterProxy(
        doorB, doorB != nullptr ? const_cast<RwV3d*>(&ClumpWorldMatrix(doorB)->pos) : nullptr);
    doorAnimation = animation;
    doorHierarchy = StartAnimation(doorA, animation, false);
    doorTime = 0;
    doorPlaying = 0;
    kind = 6;
    // Starts anywhere from 0 to 19999. Riders' frames are orthonormalised only on the step where
    // Update has wrapped the counter to 0, which removes rounding built up by many small turns.
    frameCounter = static_cast<RwInt32>(RandomNext() % 20000u);
}

void Carousel::carry(RwReal delta)
{
    if (centre == nullptr) return;
    const RwV3d c = *centre;
    const RwV3d still{0, 0, 0};
    carryRiders(
        [&](RwFrame* frame, const RwV3d& at)
        {
            // The box limits the height and the distance test cuts off its corners: a rider at
            // (145, 0, 145) from the centre is about 205 away and is left alone.
            if (!RwBBoxContainsPoint(&carryBox, &at)) return false;
            const RwV3d offset{at.x - c.x, at.y - c.y, at.z - c.z};
            if (length(offset) > 145.0f) return false;
            carryFrame(frame, at, c, delta, still, frameCounter == 0);
            return true;
        });
}

RwInt32 Carousel::Update(RwReal dt)
{
    ::StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    // While the player is in state 122 the whole step is dropped, doors included.
    if (player != nullptr && player->GetStateNumber() == 122) return 1;
    if (spinning != 0)
    {
        if (++frameCounter >= 20000) frameCounter = 0;
        if (running != 0)
        {
            // From rest, both speeds reach their full value in 2 seconds. The event is queued on
            // the first step of the climb and then zeroed, so later steps queue 0.
            if (orbitSpeed < 0.31415f)
            {
                orbitSpeed = std::fmin(orbitSpeed + dt * 0.157075f, 0.31415f);
                QueueStageEvent(0, event);
                event = 0;
            }
            if (spinSpeed < 18.0f) spinSpeed = std::fmin(spinSpeed + dt * 9.0f, 18.0f);
        }
        else
        {
            // When the orbit speed passes below zero it is held at 0, spinning ends and the
            // waiting event is queued.
            if (orbitSpeed > 0.0f)
            {
                orbitSpeed -= dt * 0.157075f;
                if (orbitSpeed < 0.0f)
                {
                    orbitSpeed = 0.0f;
                    spinning = 0;
                    QueueStageEvent(0, event);
                    event = 0;
                }
            }
            if (spinSpeed > 0.0f)
            {
                spinSpeed -= dt * 9.0f;
                if (spinSpeed < 0.0f)
                {
                    spinSpeed = 0.0f;
                    spinning = 0;
                }
            }
        }
        for (auto& seat : seats)
            if (seat) seat->Advance(dt * orbitSpeed);
        // Negative, so that riders turned by carryFrame go from +x towards +z, as the seats do.
        const RwReal delta = -dt * spinSpeed;
        // fmod keeps the sign of its first operand, so a yaw of -0.3 stays -0.3 and is then raised
        // to 359.7.
        yaw = std::fmod(yaw + delta, 360.0f);
        if (yaw < 0.0f) yaw += 360.0f;
        if (clump != nullptr)
        {
            RwFrame* frame = RwClumpGetFrame(clump);
            SetMatrixYaw(RwFrameGetMatrix(frame), yaw);
            RwFrameMarkDirty(frame);
        }
        carry(delta);
        // Matrices handed out by SeatFacing are rebuilt in place, so a pointer kept by a caller
        // follows its seat.
        for (RwInt32 seat = 1; seat <= 5; ++seat)
            if (facingAsked[static_cast<std::size_t>(seat - 1)]) refreshFacing(seat);
    }
    if (doorPlaying != 0)
    {
        // One animation serves both ways: forward to 1.33 while the carousel is stopped, back to 0
        // while it runs. A change half-way continues from the present doorTime.
        if (running == 0)
        {
            doorTime += dt;
            if (doorTime >= 1.33f)
            {
                doorTime = 1.33f;
                doorPlaying = 0;
            }
        }
        else
        {
            doorTime -= dt;
            if (doorTime <= 0.0f)
            {
                doorTime = 0.0f;
                doorPlaying = 0;
            }
        }
        SetAnimationTime(doorHierarchy, doorTime);
    }
    return 1;
}

// Answers 0 and changes nothing when the state is already s. Otherwise the music switches at once,
// to 100013 when stopping on stage 13, while Update later ramps the speeds, moves the doors and
// queues the event.
RwInt32 Carousel::SetRunning(RwInt32 s, RwInt32 eventNumber)
{
    if (s == running) return 0;
    running = s;
    doorPlaying = 1;
    spinning = 1;
    if (s != 0)
        GetSpecialObjectOutlets().SwitchMusic(700000);
    else
    {
        ::StageWorld* world = GetStageWorld();
        GetSpecialObjectOutlets().SwitchMusic((world != nullptr ? world->GetStageNumber() : 0) +
                                              100000);
    }
    event = eventNumber;
    return 1;
}

// Seats count from 1 here. The mark is set only after refreshFacing has accepted the number, which
// keeps the index in range.
const RwMatrix* Carousel::SeatFacing(RwInt32 seat)
{
    const RwMatrix* facing = refreshFacing(seat);
    if (facing != nullptr) facingAsked[static_cast<std::size_t>(seat - 1)] = true;
    return facing;
}

const RwMatrix* Carousel::refreshFacing(RwInt32 seat)
{
    if (seat < 1 || seat > 5 || centre == nullptr) return nullptr;
    CarouselSeat* s = seats[static_cast<std::size_t>(seat - 1)].get();
    const RwMatrix* world = s != nullptr ? ClumpWorldMatrix(s->clump) : nullptr;
    if (world == nullptr) return nullptr;
    RwMatrix& facing = facings[static_cast<std::size_t>(seat - 1)];
    facing = *world;
    RwV3d to{centre->x - facing.pos.x, centre->y - facing.pos.y, centre->z - facing.pos.z};
    RwV3d at;
    // A seat exactly on the centre has no direction to face, so the copy keeps the seat's own
    // axes.
    if (NormalizeOrZero(&at, &to) <= 0.0f) return &facing;
    facing.at = at;
    facing.up = worldUp;
    // This is up cross at: a seat on the +x side looks along (-1, 0, 0) and gets (0, 0, 1) as its
    // right.
    facing.right = {worldUp.y * at.z - worldUp.z * at.y, worldUp.z * at.x - worldUp.x * at.z,
                    worldUp.x * at.y - worldUp.y * at.x};
    RwMatrixOrthonormalize(&facing, &facing);
    return &facing;
}

// Door proxies go before the doors they were registered on. partA is destroyed with seat 0, and
// the animation passed to InitComposite is destroyed here, so its caller must not free it.
void Carousel::Release()
{
    for (auto& seat : seats)
        if (seat)
        {
            seat->Release();
            seat.reset();
        }
    DropProxy(doorProxyA);
    DropProxy(doorProxyB);
    RemoveFromWorld(clump);
    DestroyClump(doorA);
    DestroyClump(doorB);
    doorA = doorB = nullptr;
    if (doorAnimation != nullptr) RwAnimationDestroy(doorAnimation);
    doorAnimation = nullptr;
    doorHierarchy = nullptr;
    clump = nullptr;
}

// --- Turnstile -----------------------------------------------------------------

Turnstile::~Turnstile() = default;

void Turnstile::InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*,
                           const RwMatrix* matrix, RwInt32, RwInt32 objectId)
{
    id = objectId;
    kind = 31;
    // Working on a clone leaves the model with the caller; only the clone is destroyed in Release.
    clone = model != nullptr ? RwClumpClone(model) : nullptr;
    clump = clone;
    if (matrix != nullptr) PlaceClump(clone, *matrix);
    hierarchy = StartAnimation(clone, animation, true);
    AddToWorld(clone);
    phase = static_cast<RwReal>(RandomNext() % 1665u) * 0.001f;
    arm = std::make_unique<ArmProxy>();
    arm->Register(clone, ClumpPositionRow(clone));
    armFrame = FindNamedFrame(clone, "moveto");
    const RwV3d p = matrix != nullptr ? matrix->pos : RwV3d{0, 0, 0};
    pushBox = {{p.x + 45.0f, p.y + 50.0f, p.z + 45.0f}, {p.x - 45.0f, p.y, p.z - 45.0f}};
}

RwInt32 Turnstile::Update(RwReal dt)
{
    // The animation runs at half speed, so a cycle of 1.666 takes about 3.33 seconds. InitPlaced
    // picks a random start, so turnstiles need not turn in step.
    phase += dt * 0.5f;
    if (phase >= 1.666f) phase = 0.0f;
    SetAnimationTime(hierarchy, phase);
    ::StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    const RwMatrix* cloneWorld = ClumpWorldMatrix(clone);
    if (at == nullptr || armFrame == nullptr || cloneWorld == nullptr) return 1;
    const RwV3d p{at->x, at->y + 10.0f, at->z};
    if (!RwBBoxContainsPoint(&pushBox, &p)) return 1;
    const RwV3d a = cloneWorld->pos;
    const RwMatrix* m = RwFrameGetWorldMatrix(armFrame);
    RwV3d v{p.x - a.x, p.y - a.y, p.z - a.z};
    const RwV3d w{m->pos.x - a.x, m->pos.y - a.y, m->pos.z - a.z};
    // The second test is the vertical part of w cross v and tells the arm's two sides apart. With
    // the arm at (0, 0, 10), a player at (5, 0, 5) gives 50 and is left alone; one at (-5, 0, 5)
    // gives -50 and goes on.
    if (length(v) > 45.0f || w.z * v.x - w.x * v.z > 0.0f) return 1;
    v.y = 0.0f;
    // d is the player's horizontal distance along the arm's at axis. Only 0 to 12 counts, and the
    // dot product with w drops players on the opposite side of the post.
    const RwReal d = m->at.x * v.x + m->at.z * v.z;
    if (d < 0.0f || d > 12.0f || w.x * v.x + w.y * v.y + w.z * v.z < 0.0f) return 1;
    // The push follows the arm's axis: d of 3 gives -6 times the axis, d of 12 gives 3 times. It
    // is kept in a member because the message carries its address.
    push = {m->at.x * (d - 9.0f), 0.0f, m->at.z * (d - 9.0f)};
    player->OnMessage(Message::TargetPoint, 0, nullptr, reinterpret_cast<GameMessageParam>(&push));
    return 1;
}

void Turnstile::Release()
{
    DropProxy(arm);
    DestroyClump(clone);
    clone = clump = nullptr;
}
} // namespace stage
