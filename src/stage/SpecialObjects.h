// The classes of the stage's set pieces. Positions are stage world units,
// times seconds; "the stage world" is the render world of the stage world.
#pragma once

#include "engine/core/rwmatrix.h"
#include "src/common/enemyservices.h"
#include "src/common/gameobject.h"
#include "src/effects/CharacterSizes.h"
#include "src/stage/SpecialObject.h"

#include <array>
#include <memory>
#include <vector>

struct RwAtomic;
class SmallEnemy;
class EventTriggerBox;

namespace stage
{
namespace specials
{
// A collision proxy for the clump at the position, registered.
std::unique_ptr<CollisionProxy> RegisterProxy(RwClump* clump, RwV3d* at);
// Unregisters and deletes; an empty pointer is ignored.
void DropProxy(std::unique_ptr<CollisionProxy>& proxy);
} // namespace specials

// --- Short-lived props, dirt patches, turret markers ------------------------

// Kind 1 sub-kind 1: drops 150 units onto its point, then ends.
class FallingProp final : public SpecialObject
{
public:
    void InitAt(RwClump* model, RwAnimation*, const RwV3d* at, RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Render() override;
    void Release() override;
    RwClump* clone = nullptr;
};

// Kind 1 sub-kind 2: effects 321 and 322 and a sound, 1.5 s.
class Burst final : public SpecialObject
{
public:
    void InitAt(RwClump*, RwAnimation*, const RwV3d* at, RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    RwReal timer = 0;
};

// Kind 1 sub-kind 3: grows from 0.1 to full size and stays.
class Crater final : public SpecialObject
{
public:
    void InitAt(RwClump* model, RwAnimation*, const RwV3d* at, RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Render() override;
    void Release() override;
    // Makes the atomic's geometry modulate by its materials' colours (flags
    // 116) and gives every material the alpha factor x 255 (factor 0 to 1,
    // clamped); for fading a crater out. Nothing fades one yet.
    static RwAtomic* SetAtomicAlpha(RwAtomic* atomic, RwReal factor);
    RwClump* clone = nullptr;
    RwReal scale = 0;
    RwInt32 growing = 0;
};

// Requested kind 4: effect 316 at (0, -20, 0) for 2.65 s.
class Flash final : public SpecialObject
{
public:
    void InitAt(RwClump*, RwAnimation*, const RwV3d*, RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    RwReal timer = 0;
};

// Requested kind 5: replays model 2's animation from its start for 1 s.
class SetPieceAnimation final : public SpecialObject
{
public:
    void InitAt(RwClump* model, RwAnimation* animation, const RwV3d*, RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    RwHierarchy* hierarchy = nullptr;
    RwReal timer = 0;
};

// Kind 33: stays until scrubbed away (RemoveVolumesInBox).
class DirtPatch final : public SpecialObject
{
public:
    void InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix* matrix, RwInt32,
                    RwInt32) override;
    void Release() override;
    RwClump* clone = nullptr;
};

// Kind 36: a place the beam posts' turret fires from.
class TurretMarker final : public SpecialObject
{
public:
    void InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix* matrix,
                    RwInt32 kind, RwInt32 id) override;
    void Release() override;
    RwV3d* GetPlace() { return placePointer; }
    RwClump* clone = nullptr;
    RwV3d* placePointer = nullptr;
};

// --- Doors, gates, shutters, bridge, wall ------------------------------------

// A set piece that sets its model's animation to a time of its own: the
// hierarchy, the time, whether it plays, and the proxy that makes the model
// block.
class AnimatedPiece : public SpecialObject
{
public:
    ~AnimatedPiece() override;
    // The proxy dropped and the clone destroyed.
    void Release() override;
    RwHierarchy* hierarchy = nullptr;
    RwReal time = 0;
    RwInt32 playing = 0;
    std::unique_ptr<CollisionProxy> proxy;

protected:
    // A clone of the model, placed by the matrix when there is one, its
    // animation started (skinned when asked) when there is one, added to the
    // world and blocking; at time 0, not playing.
    void InitClone(RwClump* model, RwAnimation* animation, const RwMatrix* matrix, bool skin);
    // The time moved by the step toward end when forward, else toward 0;
    // playing stops at the bound it passes. The model shows the time.
    void PlayToward(RwReal step, bool forward, RwReal end);
};

// The two-state animated door (kind 28 as the model set builds it) and the
// base of the door family.
class SpecialDoor : public AnimatedPiece
{
public:
    ~SpecialDoor() override;
    // The fixed door (kind 28): the model itself, placed turned half round.
    void InitFromSet(RwClump* model, RwAnimation* animation, RwInt32 index) override;
    void InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*, const RwMatrix* matrix,
                    RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    void SetState(RwInt32 state) override;
    void SetReversed(RwInt32 reversedFlag, RwInt32 stateValue);

    RwInt32 state = 0;
    RwV3d* placePointer = nullptr;
    RwReal length = 1.0f;
    RwInt32 sound = 0;
    RwInt32 reversed = 0;
    // Set for the doors that own a clone of their model.
    bool ownsClump = true;
    // Kind 40 runs at twice the speed.
    RwReal speed = 1.0f;
    // Kind 25 plays sound 302 at the player; kind 40 plays nothing.
    RwInt32 playerSound = 0;
};

// Kind 20: blocks with a trigger box while closed.
class BarrierGate final : public SpecialObject
{
public:
    ~BarrierGate() override;
    void InitFromSet(RwClump* model, RwAnimation* animation, RwInt32) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    RwInt32 SetGateState(RwInt32 s);
    RwHierarchy* hierarchy = nullptr;
    RwReal timer = 0;
    RwInt32 state = 0;
    RwInt32 playing = 0;
    RwBBox blockBox{{0, 0, 0}, {0, 0, 0}};
    std::unique_ptr<EventTriggerBox> triggerBox;
    bool boxRegistered = false;
};

// Kinds 12 to 19.
class Shutter final : public SpecialObject
{
public:
    void InitFromSet(RwClump* model, RwAnimation* animation, RwInt32 index) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    void SetShutter(RwInt32 s);
    RwHierarchy* hierarchy = nullptr;
    RwInt32 playing = 0;
    RwReal timer = 0;
    RwInt32 state = 0;
    RwInt32 index = 0;
};

// Kind 22: queues its event when it has moved.
class EventGate final : public AnimatedPiece
{
public:
    void InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*, const RwMatrix* matrix,
                    RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Move(RwInt32 eventNumber, RwInt32 open);
    RwInt32 opening = 0;
    RwInt32 event = 0;
};

// Kind 26: lowers once.
class Bridge final : public AnimatedPiece
{
public:
    void InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*, const RwMatrix* matrix,
                    RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    void Lower(RwInt32 go, RwInt32 eventNumber);
    RwInt32 lowered = 0;
    RwInt32 event = 0;
    SoundHandle loopSound;
};

// Kind 44: breaks once and goes.
class BreakableWall final : public AnimatedPiece
{
public:
    void InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*, const RwMatrix* matrix,
                    RwInt32 kind, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Break();
    RwReal length = 0;
};

// --- Turntable, carousel, turnstile ------------------------------------------

class Turntable final : public SpecialObject
{
public:
    static constexpr RwReal Cycle = 8.3333f;
    static constexpr RwReal Station = 1.3888f;
    static constexpr RwReal Middle = 4.16666f;

    void InitFromSet(RwClump* model, RwAnimation* animation, RwInt32) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    void Go(RwInt32 continuousFlag, RwInt32 eventNumber);
    RwInt32 Attach(GameObject* object, RwInt32 seat);
    void Detach(RwInt32 seat);
    // Empties the seats the object holds, without a word to it: it is
    // leaving the stage.
    void ForgetRider(GameObject* rider);
    const RwMatrix* Centre();

    RwInt32 running = 1;
    RwHierarchy* hierarchy = nullptr;
    RwReal time = 0;
    RwReal timer = 0;
    RwInt32 event = 0;
    RwFrame* centreFrame = nullptr;
    std::array<GameObject*, 6> riders{};
    RwInt32 continuous = 1;
    RwInt32 fired = 0;
    SoundHandle loopSound;
    // How far from the centre frame the deck (the geometry hanging on that
    // frame) reaches: what stands within it turns with the deck.
    RwReal deckReach = 0;

private:
    void startSound();
    // Carries what stands on the deck through the centre frame's move since
    // `before`.
    void carry(const RwMatrix& before);
};

// One of the carousel's five seats (object type 418).
class CarouselSeat final : public GameObject
{
public:
    ~CarouselSeat() override;
    RwInt32 GetObjectType() override { return 418; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return clump; }
    void Init(RwV3d* centreRow, RwClump* seatClump, RwReal startAngle);
    void Advance(RwReal step);
    void Release();
    RwV3d* centre = nullptr;
    RwClump* clump = nullptr;
    RwReal angle = 0;
    std::unique_ptr<CollisionProxy> proxy;
};

class Carousel final : public SpecialObject
{
public:
    ~Carousel() override;
    void InitComposite(RwClump* model, RwClump* partA, RwClump* partB,
                       RwAnimation* animation) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    RwInt32 SetRunning(RwInt32 s, RwInt32 eventNumber);
    const RwMatrix* SeatFacing(RwInt32 seat);

    std::array<std::unique_ptr<CarouselSeat>, 5> seats;
    RwInt32 running = 1;
    RwV3d* centre = nullptr;
    RwBBox carryBox{{0, 0, 0}, {0, 0, 0}};
    RwHierarchy* doorHierarchy = nullptr;
    RwInt32 doorPlaying = 0;
    RwReal doorTime = 0;
    std::unique_ptr<CollisionProxy> doorProxyA;
    std::unique_ptr<CollisionProxy> doorProxyB;
    RwClump* doorA = nullptr;
    RwClump* doorB = nullptr;
    RwInt32 spinning = 1;
    RwReal spinSpeed = 18.0f;
    RwReal orbitSpeed = 0.31415f;
    RwInt32 event = 0;
    RwAnimation* doorAnimation = nullptr;
    RwReal yaw = 0;
    RwInt32 frameCounter = 0;
    // Each seat's facing once asked for: what rides a seat follows it, so
    // the carousel's update keeps it with the seat.
    std::array<RwMatrix, 5> facings{};
    std::array<bool, 5> facingAsked{};

private:
    void carry(RwReal delta);
    const RwMatrix* refreshFacing(RwInt32 seat);
};

class Turnstile final : public SpecialObject
{
public:
    ~Turnstile() override;
    void InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*, const RwMatrix* matrix,
                    RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    RwHierarchy* hierarchy = nullptr;
    RwReal phase = 0;
    RwClump* clone = nullptr;
    std::unique_ptr<CollisionProxy> arm;
    RwFrame* armFrame = nullptr;
    RwBBox pushBox{{0, 0, 0}, {0, 0, 0}};
    // The last push handed to the player (it reads it during the call).
    RwV3d push{0, 0, 0};
};

// --- Searchlights, beam posts, dropping blocks, boulder ----------------------

// A small game object standing for a position in the collision registry.
class PositionMarker final : public GameObject
{
public:
    PositionMarker(RwInt32 objectType, RwV3d* at) : type(objectType), place(at) {}
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return place; }
    RwInt32 type;
    RwV3d* place;
};

class SearchlightCentre final : public SpecialObject
{
public:
    ~SearchlightCentre() override;
    void InitAt(RwClump* model, RwAnimation*, const RwV3d* at, RwInt32, RwInt32 id) override;
    void Release() override;
    RwV3d* GetLightPosition();
    std::unique_ptr<PositionMarker> marker;
    bool registered = false;
};

class Searchlight final : public SpecialObject
{
public:
    void InitAt(RwClump* model, RwAnimation*, const RwV3d* at, RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    void SetPatrol(RwInt32 count, const RwV3d* points);
    void SetEnabled(RwInt32 flag);
    RwReal timer = 0;
    RwInt32 event = 0;
    RwFrame* beamFrame = nullptr;
    RwInt32 active = 1;
    RwInt32 currentPoint = -1;
    RwV3d direction{0, 0, 0};
    RwReal segmentLength = 0;
    const RwV3d* patrolPoints = nullptr;
    RwInt32 pointCount = 0;
    RwV3d offset{0, 0, 0};
    RwInt32 enabled = 1;
    bool lit = false;

private:
    void setSegment(RwInt32 from, RwInt32 to);
    void putOut();
};

class DroppingBlock final : public SpecialObject
{
public:
    ~DroppingBlock() override;
    void InitPlaced(RwClump* model, RwAnimation*, const RwV3d* at, const RwMatrix*, RwInt32,
                    RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    void Drop();
    RwClump* clone = nullptr;
    std::unique_ptr<CollisionProxy> proxy;
    RwInt32 falling = 0;
    RwV3d velocity{0, -1, 0};
    RwReal timer = 0;
    RwV3d target{0, 0, 0};
};

class BeamPosts final : public SpecialObject
{
public:
    void InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix*, RwInt32 kind,
                    RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Render() override;
    void Release() override;
    void SetPaths(RwInt32 count, const RwV3d* a, const RwV3d* b);
    void SetActive(RwInt32 flag);
    RwInt32 pointCount = 0;
    RwClump* postB = nullptr;
    std::vector<RwV3d> pathA, pathB;
    RwV3d velocityA{0, 0, 0}, velocityB{0, 0, 0};
    RwReal segmentTime = 0;
    RwInt32 index = 0;
    RwInt32 backward = 0;
    RwReal cooldown = 1.0f;
    RwInt32 active = 1;
    SoundHandle loopSound;
    RwV3d midpoint{0, 0, 0};

private:
    void setSegment(RwInt32 from, RwInt32 to);
};

class RollingBoulder final : public SpecialObject
{
public:
    static constexpr RwInt32 MaxPoints = 40;
    static constexpr RwReal Radius = 51.859f;

    void InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix*, RwInt32,
                    RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    // 0 (refused, reported) beyond 40 points.
    RwInt32 AddPoint(const RwV3d* point);
    void Place();
    void Start(RwInt32 removeFlag);
    std::array<const RwV3d*, MaxPoints> points{};
    RwInt32 pointCount = 0;
    RwInt32 index = -1;
    RwInt32 moving = 0;
    RwReal speed = 0;
    RwV3d direction{0, 0, 0};
    RwReal remaining = 0;
    RwInt32 removeAtEnd = 0;
    SoundHandle loopSound;
    RwInt32 chasing = 0;
    RwReal linger = 0;

private:
    void aimAt(RwInt32 point);
    void crush(bool rolling);
};

// --- Bombs, pillars, loaders, debris -----------------------------------------

class CountdownBomb final : public SpecialObject
{
public:
    ~CountdownBomb() override;
    void InitFromSet(RwClump* model, RwAnimation*, RwInt32 index) override;
    RwInt32 Update(RwReal dt) override;
    void Render() override;
    void Release() override;
    void SetEnemy(RwInt32 record);
    void SetShowWarning(RwInt32 flag) { showWarning = flag; }
    void Arm(RwInt32 eventNumber, RwInt32 arm, RwInt32 targetStage, RwReal seconds, RwInt32 defuse,
             RwInt32 explode);

    RwInt32 armed = 0;
    RwInt32 stage = -1;
    RwInt32 enemyRecord = -1;
    RwReal countdown = 0;
    RwInt32 exploding = 0;
    RwInt32 done = 0;
    SmallEnemy* enemy = nullptr;
    RwReal pulseMax = 0, scale = 1, inverseRoot = 1, pulseRate = 0;
    RwInt32 pulseGrowing = 1;
    RwMatrix restMatrix{};
    RwInt32 defuseEvent = 0, explodeEvent = 0;
    RwInt32 showWarning = 0;
    std::unique_ptr<CollisionProxy> proxy;
    std::array<SpecEffHandle*, 4> warningEffects{};
    SpecEffHandle* enemyMarker = nullptr;

private:
    void showStage(RwInt32 s);
    void setPulse();
    void shape();
    void stopMarker();
};

class BreakablePillar;
// Passes every message it receives to its pillar as a hit.
class PillarHitRelay final : public GameObject
{
public:
    RwInt32 GetObjectType() override { return 251; }
    RwV3d* GetPosition() override { return place; }
    RwClump* GetClump() override { return clump; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwV3d* place = nullptr;
    RwClump* clump = nullptr;
    BreakablePillar* owner = nullptr;
};

class BreakablePillar final : public SpecialObject
{
public:
    ~BreakablePillar() override;
    void InitFromSet(RwClump* model, RwAnimation* animation, RwInt32 index) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    void Hit(RwInt32 message, RwInt32 senderType);
    RwHierarchy* hierarchy = nullptr;
    RwReal timer = 0;
    RwInt32 crackStage = 0;
    RwInt32 breaking = 0;
    std::unique_ptr<PillarHitRelay> hitRelay;
    bool relayRegistered = false;
    RwReal visibleTime = 0;
};

class EnemyLoader final : public SpecialObject
{
public:
    void InitTwin(RwClump* model, RwClump* part, RwAnimation* animation, RwInt32 index) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    void Launch();
    RwInt32 active = 0;
    RwInt32 phase = 0;
    RwReal waitTimer = 0;
    RwReal bottom = -8.591f;
    SmallEnemy* rider = nullptr;
    RwFrame* loadFrame = nullptr;
    RwClump* gate = nullptr;
    RwHierarchy* gateHierarchy = nullptr;
    RwInt32 gateAnimating = 0;
    RwInt32 gateOpening = 0;
    RwReal gateTime = 0;
};

class FallingDebris final : public SpecialObject
{
public:
    ~FallingDebris() override;
    void InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*, const RwMatrix* matrix,
                    RwInt32, RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    void SetEnemyTargets(RwInt32 record1, RwInt32 value1, RwInt32 record2, RwInt32 value2);
    RwInt32 waiting = 0, falling = 0;
    RwV3d tiltAxis{0, 0, 0};
    RwReal tiltLeft = 0;
    RwInt32 tilting = 0;
    RwInt32 riderCount = 0;
    std::array<SmallEnemy*, 2> riders{};
    RwInt32 opening = 0;
    RwReal time = 0;
    RwHierarchy* hierarchy = nullptr;
    RwInt32 opened = 0;
    std::unique_ptr<CollisionProxy> proxy;
    bool shadowReceiver = false;

private:
    void releaseRider(SmallEnemy* rider, RwReal degrees, RwReal distance);
};

// The set pieces' writer of the record small enemies take with message 103,
// by the byte offsets of its fields; the others stay 0. The enemy reads the
// record itself, so the message carries `record`.
struct EnemyRequest
{
    ReactionRequest record;
    void SetMatrix(const RwMatrix& m);
    void SetInt(std::size_t offset, RwInt32 value);
    void SetReal(std::size_t offset, RwReal value);
    GameMessageParam AsParam() const { return reinterpret_cast<GameMessageParam>(&record); }
};
// The object type of an enemy mapped for a loader's release record.
RwInt32 LoaderReleaseType(RwInt32 enemyType);

// --- The transporter ---------------------------------------------------------

class Transporter;
class TransporterIn final : public GameObject
{
public:
    static constexpr RwInt32 MaxTimers = 3;
    RwInt32 GetObjectType() override { return 429; }
    RwV3d* GetPosition() override { return &placement.pos; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwMatrix placement{};
    std::array<RwReal, MaxTimers> timers{};
    RwInt32 timerCount = 0;
    Transporter* owner = nullptr;
};

// Takes objects in at its "in" frame and fires at the boss from its "out"
// frame 0.2 s after each delivery. No kind makes it.
class Transporter final : public SpecialObject
{
public:
    ~Transporter() override;
    void InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix* matrix, RwInt32,
                    RwInt32 id) override;
    RwInt32 Update(RwReal dt) override;
    void Release() override;
    RwClump* clone = nullptr;
    std::unique_ptr<TransporterIn> inPart;
    RwMatrix outMatrix{};
    std::unique_ptr<PositionMarker> marker;
    bool registered = false;

private:
    void fire();
};
} // namespace stage
