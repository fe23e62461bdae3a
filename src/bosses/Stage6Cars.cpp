/*
 * Moves the cars of stage 6 along the node links and handles their hits, clips and effects. A
 * TrainTrack holds one car at a time: PutCar places it, Update passes the time on, and a car that
 * returns 0 is taken off and reported to the boss. TrackCar::Advance follows the nodes and queries
 * collisions; each kind of car sets m_vCenter before calling it and answers through OnCollide. In
 * state 1 a car stops between nodes. The train steers its box cars by messages with itself as
 * sender, and a towed car passes messages from others to the train.
 */
#include "src/bosses/Stage6Cars.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace bosses
{
namespace
{
constexpr RwUInt32 kContactMask = 0x3fff;
constexpr RwInt32 kRunEffect = 126;
constexpr RwInt32 kDamageEffect = 11801;
constexpr RwInt32 kHeavyDamageEffect = 11802;
constexpr RwInt32 kBlastEffect = 418;
constexpr RwInt32 kDamageSound = 636;
constexpr RwInt32 kBlastSound = 528;
constexpr RwInt32 kShotProjectile = 626;
// The cosine from which a car counts as facing its node; it allows an error of about 0.8 degrees.
constexpr RwReal kFacing = 0.9999f;
constexpr RwReal kPi = 3.14159265358979f;
const RwV3d kUp{0.0f, 1.0f, 0.0f};
const char* const kImages = "models\\object\\me06\\";

// The program-wide box-car values: the material that takes each car's
// colour, and the counter that hands out the colours.
RwMaterial* markedMaterial = nullptr;
// Never reset, so a car's colour depends on how many box cars the program has made before it.
RwInt32 boxCarCounter = 0;

bool IsCar(RwInt32 type)
{
    return type == Train::Type || type == BoxCar::Type || type == BombTruck::Type;
}

// The objects a sphere query found, copied before any of them is told: a
// receiver may query the registry itself.
std::vector<GameObject*> QueryAround(GameObject* skip, const RwV3d& centre, const RwV3d* motion,
                                     RwReal radius, RwInt32 raise)
{
    std::vector<GameObject*> found;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return found;
    const RwInt32 n =
        registry->QuerySphere(skip, &centre, motion, radius, kContactMask, raise, nullptr);
    for (RwInt32 i = 0; i < n; ++i)
        if (GameObject* hit = registry->GetHit(i)) found.push_back(hit);
    return found;
}

// Replacing the matrix also wipes its rotation, so a heading has to be set after this call.
void PlaceFrameAt(RwFrame* frame, const RwV3d& position)
{
    if (frame == nullptr) return;
    RwFrameTranslate(frame, &position, rwCOMBINEREPLACE);
    RwFrameMarkDirty(frame);
}

// Finds the material by its colour without comparing alpha. If several match, the last one is
// kept. Returning the material lets the RenderWare loop go on to the next.
RwMaterial* MarkRed(RwMaterial* material, void* data)
{
    const RwColorRGBA* c = RwMaterialGetColor(material);
    if (c->red == 213 && c->green == 0 && c->blue == 0) *static_cast<RwMaterial**>(data) = material;
    return material;
}

RwAtomic* MarkRedInAtomic(RwAtomic* atomic, void* data)
{
    if (RwGeometry* geometry = RwAtomicGetGeometry(atomic))
        RwGeometryForAllMaterials(geometry, MarkRed, data);
    return atomic;
}
} // namespace

// --- TrainTrack --------------------------------------------------------------

void TrainTrack::Set(TrackNode* start, TrackNode* end, RwInt32 startObject, RwInt32 endObject)
{
    m_pStartNode = start;
    m_pEndNode = end;
    m_nStartObject = startObject;
    m_nEndObject = endObject;
    m_fTime = 0.0f;
}

// Direction 1 sends the car from the start node to the end node, which is mode 0 for the car; any
// other value sends it from the end in mode 1. The special object at the departure end gets state
// 1 and the one at the far end 0: on track 2 of the track boss, direction 1 sets object 6 to 0 and
// object 2 to 1. A car still on the track is removed first, and a null car leaves the track empty.
void TrainTrack::PutCar(RwInt32 direction, TrackCar* car)
{
    m_fTime = 0.0f;
    if (m_pCar != nullptr) m_pCar->RemoveFromTrack();
    m_pCar = car;
    if (car == nullptr) return;
    StageEventManager* events = GetStageEventManager();
    TrackNode* from = direction == 1 ? m_pStartNode : m_pEndNode;
    if (events != nullptr)
    {
        events->SetSpecialObjectState(direction == 1 ? m_nEndObject : m_nStartObject, 0);
        events->SetSpecialObjectState(direction == 1 ? m_nStartObject : m_nEndObject, 1);
    }
    // A track whose nodes were never set has nowhere to send the car.
    if (from == nullptr) return;
    TrackNode* to = direction == 1 ? from->m_pToEnd : from->m_pToStart;
    car->PlaceOnTrack(direction == 1 ? 0 : 1, from, to, this);
}

RwInt32 TrainTrack::Update(RwReal dt)
{
    if (m_pCar == nullptr) return 0;
    m_fTime += dt;
    if (m_pCar->Update(dt) != 0) return 1;
    // The track is emptied before the boss hears of it, because the boss may call PutCar on this
    // same track inside OnMessage. Clearing m_pCar afterwards would lose the new car.
    m_pCar->RemoveFromTrack();
    m_pCar = nullptr;
    StageWorld* stage = GetStageWorld();
    if (BossObject* boss = stage != nullptr ? stage->GetBoss() : nullptr)
        boss->OnMessage(Message::BossOrder2003, 502, this, 0);
    return 0;
}

RwInt32 TrainTrack::Render()
{
    if (m_pCar == nullptr) return 0;
    m_pCar->Render();
    return 1;
}

// The car is only forgotten here, neither removed nor freed; that is left to its owner.
void TrainTrack::Reset()
{
    m_pStartNode = nullptr;
    m_pEndNode = nullptr;
    m_pCar = nullptr;
}

// --- TrackCar ----------------------------------------------------------------

TrackCar::~TrackCar()
{
    // Virtual dispatch no longer reaches a subclass in this destructor, so this frees only what
    // the base holds.
    TrackCar::Release();
}

// Never returns null: a car without a frame gives the address of one zero vector that all such
// cars share.
RwV3d* TrackCar::GetPosition()
{
    static RwV3d nowhere{0, 0, 0};
    RwMatrix* world = World();
    return world != nullptr ? &world->pos : &nowhere;
}

RwMatrix* TrackCar::World() const
{
    return FrameWorld(GetFrame());
}

void TrackCar::Register()
{
    if (m_bRegistered) return;
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        registry->Register(this, 0);
        m_bRegistered = true;
    }
}

void TrackCar::Lower(RwReal amount)
{
    RwFrame* frame = GetFrame();
    if (frame == nullptr) return;
    // The matrix is written directly, so both marks must follow: one for the matrix's own flags,
    // one that makes RenderWare rebuild the frame's world matrix.
    RwFrameGetMatrix(frame)->pos.y -= amount;
    RwMatrixMarkChanged(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}

// The push record lives on the stack, so the receiver has to use it before OnMessage returns.
void TrackCar::Shove(GameObject* other, RwInt32 senderType, RwV3d* v)
{
    RwMatrix* world = World();
    if (world == nullptr) return;
    PushRecord push{&world->at, world, v, 0};
    other->OnMessage(Message::ContactPush, senderType, this,
                     reinterpret_cast<GameMessageParam>(&push));
}

// Writes the three rows and leaves the position alone. v must have unit length, as it is stored
// unscaled. For v = (1, 0, 0) the right row becomes (0, 0, -1) and the up row (0, 1, 0).
void TrackCar::FaceDirection(const RwV3d& v)
{
    RwFrame* frame = GetFrame();
    if (frame == nullptr) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    m->at = v;
    m->right = vec3::cross(kUp, v);
    const RwV3d up = vec3::cross(v, m->right);
    const RwReal length = vec3::length(up);
    // A vertical direction has no side: the up row stays.
    if (length > 0.0f) m->up = vec3::scale(up, 1.0f / length);
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}

// Starts a run at from, facing to. Mode 0 follows the links toward the end node and mode 1 those
// toward the start node. A null to is accepted here, but Advance then ends the run at once.
RwInt32 TrackCar::PlaceOnTrack(RwInt32 mode, TrackNode* from, TrackNode* to, TrainTrack* track)
{
    m_pTrack = track;
    m_nMode = mode;
    m_pToNode = to;
    m_pFromNode = from;
    if (from != nullptr)
    {
        PlaceFrameAt(GetFrame(), from->m_vPos);
        if (to != nullptr)
        {
            RwV3d d = vec3::sub(to->m_vPos, from->m_vPos);
            const RwReal length = vec3::length(d);
            // Two nodes on one spot give no direction: the car keeps none.
            if (length > 0.0f) FaceDirection(vec3::scale(d, 1.0f / length));
        }
    }
    // TurnBack can leave both speeds negative from an earlier run; a new run starts forward.
    m_fSpeed = std::fabs(m_fSpeed);
    m_fTurnSpeed = std::fabs(m_fTurnSpeed);
    m_hRollSound.Loop(m_nRollSoundId, GetPosition());
    return 1;
}

RwInt32 TrackCar::RemoveFromTrack()
{
    // Only the cached world matrix drops: the car is out of sight until its
    // frame is next moved.
    if (RwMatrix* world = World()) world->pos.y -= DropHeight;
    m_pTrack = nullptr;
    m_hRollSound.Stop();
    return 1;
}

// May run more than once, as m_bRegistered lets the registry entry be dropped only one time. The
// entry has to go before the car is deleted, or the registry would keep a dangling pointer.
RwInt32 TrackCar::Release()
{
    if (m_bRegistered)
    {
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, 0);
        m_bRegistered = false;
    }
    m_hRollSound.Stop();
    m_model.Release();
    m_pTrack = nullptr;
    return 1;
}

// Sends the car back without turning it around: it rolls in reverse toward the node it came from.
// A car going from 13 to 14 in mode 0 at speed 120 then goes from 14 to 13 in mode 1 at -120. A
// second call gives the old direction back.
void TrackCar::TurnBack()
{
    m_fSpeed = -m_fSpeed;
    m_fTurnSpeed = std::copysign(std::fabs(m_fTurnSpeed), m_fSpeed);
    m_nMode = m_nMode == 0 ? 1 : 0;
    std::swap(m_pFromNode, m_pToNode);
}

// Moves the car by one step and returns 0 when the run is over: no frame, no node to go to, or no
// link beyond the node just reached. Otherwise one of three things happens: the node is reached in
// this step, the car turns toward it, or it goes straight on.
RwInt32 TrackCar::Advance(RwReal dt)
{
    RwFrame* frame = GetFrame();
    if (frame == nullptr || m_pToNode == nullptr) return 0;
    const RwV3d position = *GetPosition();
    RwV3d d = vec3::sub(m_pToNode->m_vPos, position);
    // Distance and direction are taken on the level, so the car keeps its height whatever the
    // height of the node.
    d.y = 0.0f;
    const RwReal dist = vec3::length(d);
    // Standing on the node already: there is no direction, only arrival.
    const RwV3d dir = dist > 0.0f ? vec3::scale(d, 1.0f / dist) : RwV3d{0, 0, 0};
    const RwReal step = dt * m_fSpeed;
    const RwV3d at = World()->at;
    // The absolute value lets a car in reverse, whose at row points away from the node, count as
    // facing it too.
    const RwReal c = std::fabs(vec3::dot(at, dir));

    // The car lands exactly on the node and the rest of the step is dropped: speed 120 and dt 0.05
    // make a step of 6, and with 4 left the car moves 4. This test comes before the one for state
    // 1, so it applies to a stopped car as well.
    if (std::fabs(step) > dist)
    {
        // The end that the car is moving away from gets its special object set to 0, the one
        // PutCar had set to 1 at departure. This is left out when the stretch just finished began
        // at a crossover node.
        if (m_pFromNode != nullptr && m_pFromNode->m_nCrossover == -1 && m_pTrack != nullptr)
            if (StageEventManager* events = GetStageEventManager())
                events->SetSpecialObjectState(
                    m_nMode == 0 ? m_pTrack->m_nStartObject : m_pTrack->m_nEndObject, 0);
        m_pFromNode = m_pToNode;
        // The link is read at arrival, so a crossover thrown at any time before this still diverts
        // the car.
        TrackNode* next = m_nMode == 0 ? m_pToNode->m_pToEnd : m_pToNode->m_pToStart;
        if (next == nullptr) return 0;
        m_pToNode = next;
        m_fTurnSpeed = std::copysign(std::fabs(m_fTurnSpeed), m_fSpeed);
        const RwV3d move = vec3::scale(dir, dist);
        RwFrameTranslate(frame, &move, rwCOMBINEPOSTCONCAT);
        RwFrameMarkDirty(frame);
    }
    else if (m_nState != 1)
    {
        RwV3d v{0, 0, 0};
        if (c < kFacing)
        {
            // s is the sine of the signed angle from the heading to the node, so the turn slows
            // down as the car lines up. With s = 0.5, a rate of 200 and dt 0.02 the angle is 2
            // degrees, out of 30 that are left. When the angle would reach or pass what is left,
            // the heading is set outright.
            const RwReal s = at.z * dir.x - at.x * dir.z;
            RwReal angle = s * m_fTurnRate * dt;
            // In reverse the tail leads, so the same error needs the opposite turn.
            if (m_fSpeed < 0.0f) angle = -angle;
            const RwReal left = std::acos(c > 1.0f ? 1.0f : c) * (180.0f / kPi);
            if (std::fabs(angle) < left)
            {
                RwFrameRotate(frame, &kUp, angle, rwCOMBINEPRECONCAT);
                RwFrameMarkDirty(frame);
            }
            else
            {
                FaceDirection(dir);
                RwFrameOrthonormalize(frame);
                RwFrameMarkDirty(frame);
            }
            // While turning, the car moves along its present heading at the turn speed and not
            // straight at the node, so its path is a curve.
            v = vec3::scale(RwFrameGetMatrix(frame)->at, m_fTurnSpeed * dt);
        }
        else
        {
            // In reverse the at row points away from the node and step is negative; the two signs
            // cancel, and v still leads to the node.
            FaceDirection(m_fSpeed < 0.0f ? vec3::scale(dir, -1.0f) : dir);
            v = vec3::scale(RwFrameGetMatrix(frame)->at, step);
        }
        // The query takes the planned motion before the frame is moved. The index passed on tells
        // OnCollide which hit came first, and a box car uses it to turn back no more than once per
        // query.
        const std::vector<GameObject*> touched = QueryAround(this, m_vCenter, &v, m_fRadius, 1);
        for (std::size_t i = 0; i < touched.size(); ++i)
            OnCollide(Message::ContactPush, touched[i], &v, static_cast<RwInt32>(i));
        RwFrameTranslate(frame, &v, rwCOMBINEPOSTCONCAT);
        RwFrameMarkDirty(frame);
    }
    m_model.Advance(dt * ClipRate());
    m_hRollSound.Move(GetPosition());
    return 1;
}

// --- TrainPilot --------------------------------------------------------------

void TrainPilot::Load(const char* model, const char* animation, const char* clipTable)
{
    // The pilot's images sit in a folder named after the model.
    char folder[256] = {};
    std::snprintf(folder, sizeof folder, "%s", model);
    const std::size_t length = std::char_traits<char>::length(folder);
    // The last four characters are cut and a backslash is put in their place, so a path ending in
    // Boss.dff gives the folder Boss. Names shorter than four characters stay as they are.
    if (length >= 4)
    {
        folder[length - 4] = '\\';
        folder[length - 3] = '\0';
    }
    m_model.Load(model, animation, clipTable, folder);
    if (RwFrame* frame = m_model.GetFrame())
    {
        RwFrameGetMatrix(frame)->pos.y = -TrackCar::DropHeight;
        RwMatrixMarkChanged(RwFrameGetMatrix(frame));
        RwFrameMarkDirty(frame);
    }
    m_model.Play(Normal, nullptr, 0.0f, nullptr);
    m_nClip = Normal;
    m_pSeat = nullptr;
}

// Keeps a pointer to the seat's world matrix rather than a copy, so that Update can follow the
// moving train. The pilot must therefore be released before the model that holds the seat.
void TrainPilot::Attach(RwFrame* seat)
{
    m_pSeat = FrameWorld(seat);
    m_model.Place(m_pSeat);
    m_bHurt = 0;
}

void TrainPilot::Update(RwReal dt)
{
    m_model.Place(m_pSeat);
    m_model.Advance(dt);
}

void TrainPilot::Render()
{
    m_model.Render();
}

// During Taunt only Hurt and clip 5 are accepted; other clips are refused with 0 and Taunt goes
// on. For Hurt, m_bHurt stays set until OnClipEnd is told that the clip has ended.
RwInt32 TrainPilot::SetClip(RwInt32 n)
{
    if (n == Hurt) m_bHurt = 1;
    if (m_nClip == Taunt && n != Hurt && n != 5) return 0;
    m_nClip = n;
    m_model.Play(n, OnClipEnd, 0.1f, this);
    return 1;
}

void TrainPilot::OnClipEnd(RwInt32 clip, void* data)
{
    auto* pilot = static_cast<TrainPilot*>(data);
    // Train::Update waits for this flag to fall before it ends the train's own reaction.
    if (clip == Hurt)
        pilot->m_bHurt = 0;
    else if (clip == Taunt)
    {
        // Leaving Taunt here lifts the block in SetClip.
        pilot->m_nClip = Normal;
        pilot->m_model.Play(Hurt, OnClipEnd, 0.1f, pilot);
    }
}

void TrainPilot::Release()
{
    m_model.Release();
    m_pSeat = nullptr;
}

// --- Train -------------------------------------------------------------------

Train::~Train()
{
    Train::Release();
}

RwInt32 Train::LoadModel()
{
    m_model.Load("models\\object\\me06\\Train.dff", "models\\object\\me06\\Train.anm",
                 "models\\object\\me06\\Train.anc", kImages);
    Lower(DropHeight);
    m_model.Play(0, OnClipEnd, 0.0f, this);
    m_nState = 0;
    // The seat can be found only once the model is loaded, and Init needs it to attach the pilot,
    // so LoadModel has to come before Init.
    m_pSeatFrame = m_model.FindFrame("Boss Chair");
    m_pPilot = new TrainPilot;
    m_pPilot->Load("models\\object\\me06\\Boss.dff", "models\\object\\me06\\Boss.anm",
                   "models\\object\\me06\\Boss.anc");
    return 1;
}

RwInt32 Train::Init()
{
    m_nLife = PlayerType() == ObjectType::Character1 ? 6 : 8;
    m_pTrack = nullptr;
    m_hRollSound.Forget();
    m_nRollSoundId = RollSound;
    m_fSpeed = Speed;
    m_fTurnSpeed = Speed;
    m_fTurnRate = TurnRate;
    m_fRadius = 30.0f;
    m_run.Drop();
    m_damage.Drop();
    m_heavyDamage.Drop();
    Register();
    if (m_pPilot != nullptr) m_pPilot->Attach(m_pSeatFrame);
    m_fBlinkTime = 0.0f;
    // A negative value means that no boost is running, as Update tests for times above 0.
    m_fBoostTime = -1.0f;
    return 1;
}

// The train takes ownership: Release deletes these cars, so nobody else may free them.
void Train::AddCar(BoxCar* car)
{
    if (car != nullptr) m_ppCars.push_back(car);
}

// The engine is placed first, since its at row gives the line along which the cars stand. Each car
// starts on the same node and is then moved back: 80 units for the first, 145 for the second, 210
// for the third. After that each one follows the nodes by itself.
RwInt32 Train::PlaceOnTrack(RwInt32 mode, TrackNode* from, TrackNode* to, TrainTrack* track)
{
    TrackCar::PlaceOnTrack(mode, from, to, track);
    const RwV3d at = World()->at;
    for (std::size_t i = 0; i < m_ppCars.size(); ++i)
    {
        BoxCar* car = m_ppCars[i];
        car->PlaceOnTrack(mode, from, to, track);
        const RwV3d back = vec3::scale(at, -80.0f - 65.0f * static_cast<RwReal>(i));
        if (RwFrame* frame = car->GetFrame())
        {
            RwFrameTranslate(frame, &back, rwCOMBINEPOSTCONCAT);
            RwFrameMarkDirty(frame);
        }
        car->World();
    }
    m_run.Play(kRunEffect, World(), true);
    return 1;
}

RwInt32 Train::RemoveFromTrack()
{
    TrackCar::RemoveFromTrack();
    for (BoxCar* car : m_ppCars)
        car->RemoveFromTrack();
    m_run.Stop();
    return 1;
}

RwInt32 Train::Release()
{
    m_damage.Stop();
    m_heavyDamage.Stop();
    // The pilot goes first, because its seat pointer leads into the model that TrackCar::Release
    // frees at the end.
    if (m_pPilot != nullptr)
    {
        m_pPilot->Release();
        delete m_pPilot;
        m_pPilot = nullptr;
    }
    for (BoxCar* car : m_ppCars)
    {
        car->Release();
        delete car;
    }
    m_ppCars.clear();
    return TrackCar::Release();
}

// The sender is the train itself, which is how BoxCar::OnMessage tells an order from a hit that it
// has to pass on.
void Train::tellCars(RwInt32 message, RwInt32 senderType, GameMessageParam param)
{
    for (BoxCar* car : m_ppCars)
        car->OnMessage(message, senderType, this, param);
}

RwInt32 Train::Update(RwReal dt)
{
    if (m_fBlinkTime != 0.0f)
    {
        m_fBlinkTime -= dt;
        // Exactly 0 stands for not blinking and is compared as such elsewhere, so the overshoot
        // below 0 is cut off.
        if (m_fBlinkTime < 0.0f) m_fBlinkTime = 0.0f;
    }
    if (m_fBoostTime > 0.0f)
    {
        m_fBoostTime -= dt;
        if (m_fBoostTime <= 0.0f)
        {
            // Speeds return to the constants instead of being halved, which undoes any number of
            // doublings. The cars are told afterwards because they copy the train's current
            // values.
            m_fSpeed = Speed;
            m_fTurnSpeed = Speed;
            m_fTurnRate = TurnRate;
            tellCars(Message::BossOrder2004, Type, 0);
        }
    }
    const RwMatrix* world = World();
    // The sphere that Advance queries lies 60 units ahead of the engine and 10 above it. The
    // second query further down covers the engine's own position.
    m_vCenter = vec3::add(world->pos, vec3::scale(world->at, 60.0f));
    m_vCenter.y += 10.0f;
    // At the end of the line the cars and the pilot are not updated any more; TrainTrack::Update
    // then takes the whole train off.
    if (Advance(dt) == 0) return 0;

    RwMatrix* now = World();
    const std::vector<GameObject*> touched = QueryAround(this, now->pos, nullptr, 30.0f, 1);
    for (std::size_t i = 0; i < touched.size(); ++i)
        OnCollide(Message::ContactPush, touched[i], &now->at, static_cast<RwInt32>(i));

    for (BoxCar* car : m_ppCars)
        car->Update(dt);
    if (m_pPilot != nullptr) m_pPilot->Update(dt);
    // The reaction lasts as long as the pilot's Hurt clip, not the engine's. ContactPush with the
    // train's own type orders the cars to recover; with another type it starts their hit reaction.
    if (m_nState == 1 && m_pPilot != nullptr && m_pPilot->IsHurt() == 0)
    {
        m_nState = 0;
        m_model.Play(0, OnClipEnd, 0.1f, this);
        m_pPilot->SetClip(TrainPilot::Normal);
        tellCars(Message::ContactPush, Type, 0);
    }
    m_run.Follow(World());
    m_damage.Follow(World());
    m_heavyDamage.Follow(World());
    return 1;
}

bool Train::IsHidden() const
{
    if (m_fBlinkTime == 0.0f) return false;
    // Gives seven cycles a second, with the train hidden while the fraction is above 0.7: with 0.4
    // seconds left x is 2.8 and it is hidden, with 0.2 left x is 1.4 and it is drawn.
    const RwReal x = 7.0f * m_fBlinkTime;
    return x - std::floor(x) > 0.7f;
}

RwInt32 Train::Render()
{
    if (IsHidden()) return 1;
    m_model.Render();
    if (m_pPilot != nullptr) m_pPilot->Render();
    for (BoxCar* car : m_ppCars)
        car->Render();
    return 1;
}

void Train::hitReaction()
{
    m_nState = 1;
    // Lets OnClipEnd start the blink time once for this reaction, even if the end of the clip is
    // reported again.
    m_bReactionEnded = false;
    m_model.Play(1, OnClipEnd, 0.1f, this);
    if (m_pPilot != nullptr) m_pPilot->SetClip(TrainPilot::Hurt);
}

// Touching a box car or a truck sets off the hit reaction of the whole train, without taking life.
// The shove goes to whatever was touched, and a truck answers it by exploding.
RwInt32 Train::OnCollide(RwInt32 message, GameObject* other, RwV3d* v, RwInt32 index)
{
    (void)index;
    if (message != Message::ContactPush || other == nullptr) return 0;
    const RwInt32 type = other->GetObjectType();
    if (type == BoxCar::Type || type == BombTruck::Type)
    {
        hitReaction();
        tellCars(Message::ContactPush, type, reinterpret_cast<GameMessageParam>(v));
    }
    Shove(other, Type, v);
    return 1;
}

void Train::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                      GameMessageParam param)
{
    switch (message)
    {
        case Message::HitReachedPlayer:
            // No taunt during a hit reaction, so the pilot's Hurt clip is not replaced.
            if (m_nState != 1 && m_pPilot != nullptr) m_pPilot->SetClip(TrainPilot::Taunt);
            return;
        case Message::HeavyAreaAttack:
        {
            if (m_fBlinkTime != 0.0f) return;
            const RwV3d p = *GetPosition();
            // A heavy blow counts only inside the arena: x from -500 to 700 and z up to 600, with
            // no lower limit for z.
            if (p.x < -500.0f || p.x > 700.0f || p.z > 600.0f) return;
            // damageStep takes one more when it applies, which makes 3 or 4 per blow. Two such
            // blows by the same character use up the 6 or 8 lives set in Init.
            m_nLife -= senderType == ObjectType::Character1 ? 2 : 3;
            damageStep(message, senderType, sender, param);
            return;
        }
        case Message::Hit:
            if (senderType == kShotProjectile) damageStep(message, senderType, sender, param);
            return;
        case Message::Hit4:
            damageStep(message, senderType, sender, param);
            return;
        case Message::ContactPush:
            if (m_nState == 1) return;
            hitReaction();
            tellCars(message, senderType, param);
            return;
        default:
            return;
    }
}

// Takes one life, doubles the speeds for BoostTime and starts the reaction. Nothing happens while
// the player has no health, the train blinks or a reaction is running. The test sender == this
// drops hits passed on by a towed box car, as that names the train as sender.
void Train::damageStep(RwInt32 message, RwInt32 senderType, GameObject* sender,
                       GameMessageParam param)
{
    if (PlayerHealth() == 0 || m_fBlinkTime != 0.0f || m_nState == 1 || sender == this) return;
    --m_nLife;
    ShowDamage();
    PlayOnce(kDamageSound, GetPosition());
    m_fSpeed *= 2.0f;
    m_fTurnSpeed *= 2.0f;
    m_fTurnRate *= 2.0f;
    m_fBoostTime = BoostTime;
    hitReaction();
    for (std::size_t i = 0; i < m_ppCars.size(); ++i)
    {
        BoxCar* car = m_ppCars[i];
        // The last car gets JumpAtBoss, its signal to open the doors, while the others get the hit
        // itself. BossOrder2004 must come after the doubling above, because the cars copy the
        // speeds from the train.
        const bool last = i + 1 == m_ppCars.size();
        car->OnMessage(last ? Message::JumpAtBoss : message, senderType, this, param);
        car->OnMessage(Message::BossOrder2004, senderType, this, param);
    }
}

void Train::ShowDamage()
{
    if (!m_damage.Held()) m_damage.Play(kDamageEffect, World(), true);
    // Without a boss the heavy effect takes over at 3 lives or fewer.
    const RwInt32 finalLife = m_pBoss != nullptr ? m_pBoss->GetFinalPhaseLife() : 3;
    if (m_nLife <= finalLife && !m_heavyDamage.Held())
    {
        m_damage.Stop();
        m_heavyDamage.Play(kHeavyDamageEffect, World(), true);
    }
}

void Train::OnClipEnd(RwInt32 clip, void* data)
{
    auto* train = static_cast<Train*>(data);
    if (clip != 1 || train->m_bReactionEnded) return;
    train->m_bReactionEnded = true;
    train->m_fBlinkTime = BlinkTime;
}

// --- BombTruck ---------------------------------------------------------------

RwInt32 BombTruck::LoadModel()
{
    m_model.Load("models\\object\\me06\\Truck.dff", "models\\object\\me06\\Truck.anm",
                 "models\\object\\me06\\Truck.anc", kImages);
    Lower(DropHeight);
    m_model.Play(0, nullptr, 0.0f, this);
    m_nState = 0;
    return 1;
}

// Runs Init on the copy, unlike BoxCar::Clone, so a new truck has its speeds and is entered for
// collisions at once.
BombTruck* BombTruck::Clone()
{
    auto* copy = new BombTruck;
    copy->m_model.LoadCopy(m_model, "models\\object\\me06\\Truck.anm",
                           "models\\object\\me06\\Truck.anc");
    copy->m_model.Play(0, nullptr, 0.0f, copy);
    copy->m_nState = 0;
    copy->Init();
    return copy;
}

RwInt32 BombTruck::Init()
{
    m_pTrack = nullptr;
    m_hRollSound.Forget();
    m_nRollSoundId = RollSound;
    m_fSpeed = 150.0f;
    m_fTurnSpeed = 50.0f;
    m_fTurnRate = 200.0f;
    m_fRadius = Radius;
    m_blast.Drop();
    m_model.Play(0, nullptr, 0.0f, this);
    m_nState = 0;
    Register();
    return 1;
}

// A truck in state 1 stays on its track only while it owns the blast effect. After that it is
// reset to its starting radius, clip and state, and the returned 0 ends the run, so the track can
// report it.
RwInt32 BombTruck::Update(RwReal dt)
{
    m_vCenter = *GetPosition();
    if (m_nState != 1) return Advance(dt) != 0 ? 1 : 0;
    if (m_blast.Owned())
    {
        m_fRadius += BlastGrowth * dt;
        if (m_fRadius > BlastRadius) m_fRadius = BlastRadius;
        RwV3d centre = *GetPosition();
        // explode has lowered the truck by DropHeight; adding it back puts the centre of the blast
        // at the height where the truck stood.
        centre.y += DropHeight;
        // Everything inside the growing sphere gets Hit4 on each update, so other trucks in reach
        // explode as well. The parameter points to a local, valid only during the call.
        for (GameObject* hit : QueryAround(this, centre, nullptr, m_fRadius, 0))
            hit->OnMessage(Message::Hit4, Type, this, reinterpret_cast<GameMessageParam>(&centre));
        m_model.Advance(dt);
        return 1;
    }
    m_fRadius = Radius;
    m_model.Play(0, nullptr, 0.0f, this);
    m_nState = 0;
    return 0;
}

// The state test keeps a running blast from starting over. Effect and sound are started before the
// truck is lowered, while it still stands at its place on the track.
void BombTruck::explode()
{
    if (m_nState == 1) return;
    m_nState = 1;
    m_model.Play(1, nullptr, 0.1f, this);
    m_blast.Play(kBlastEffect, World(), false);
    PlayOnce(kBlastSound, GetPosition());
    m_fRadius = Radius;
    Lower(DropHeight);
}

void BombTruck::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param)
{
    (void)sender;
    (void)param;
    switch (message)
    {
        case Message::Hit4:
        case Message::ContactPush:
            explode();
            return;
        case Message::Hit:
            if (senderType == kShotProjectile) explode();
            return;
        case Message::HeavyAreaAttack:
            if (PlayerDistance(*GetPosition()) <= HeavyReach) explode();
            return;
        default:
            return;
    }
}

RwInt32 BombTruck::OnCollide(RwInt32 message, GameObject* other, RwV3d* v, RwInt32 index)
{
    (void)index;
    if (message != Message::ContactPush || other == nullptr) return 0;
    // State 1 is set here without starting the blast effect. It also makes explode return at once
    // if the other car's shove arrives afterwards.
    if (IsCar(other->GetObjectType()))
    {
        TurnBack();
        m_nState = 1;
        m_model.Play(1, nullptr, 0.1f, this);
        return 1;
    }
    Shove(other, Type, v);
    return 1;
}

RwInt32 BombTruck::Render()
{
    if (m_nState != 1) m_model.Render();
    return 1;
}

// --- BoxCar ------------------------------------------------------------------

RwMaterial* BoxCar::MarkedMaterial()
{
    return markedMaterial;
}

// Colour 1 is the same red that MarkRed looks for. Numbers from 3 up fall to the default like 0,
// so of six cars numbered from 0 the second is red, the third has its own colour and the other
// four look alike.
RwColorRGBA BoxCar::ColourOf(RwInt32 colour)
{
    switch (colour)
    {
        case 1:
            return {213, 0, 0, 255};
        case 2:
            return {52, 218, 172, 255};
        default:
            return {50, 128, 205, 255};
    }
}

void BoxCar::findParts()
{
    // Frame names count from 1 and the array from 0; fire makes up for this with cannon - 1.
    for (int k = 0; k < 6; ++k)
    {
        char name[32]; // room for any int, so the name is never cut
        std::snprintf(name, sizeof name, "Canon %d", k + 1);
        m_pCannonFrames[k] = m_model.FindFrame(name);
    }
    m_pSoldierFrame = m_model.FindFrame("Train Soldiers");
    m_pDoorMount = m_model.FindFrame("Doors Train");
}

RwInt32 BoxCar::LoadModel()
{
    m_pOwnerTrain = nullptr;
    m_model.Load("models\\object\\me06\\BoxCar.dff", "models\\object\\me06\\BoxCar.anm",
                 "models\\object\\me06\\BoxCar.anc", kImages);
    Lower(DropHeight);
    // A material kept from an earlier load is gone with that model.
    markedMaterial = nullptr;
    // The search has to come before the first draw, because Render paints over the red it looks
    // for.
    if (RwClump* clump = m_model.GetClump())
        RwClumpForAllAtomics(clump, MarkRedInAtomic, &markedMaterial);
    // Only the car that loaded the model clears the shared pointer in Release; releasing a clone
    // leaves it in place for the others.
    m_bMarksMaterial = true;
    m_model.Play(0, OnClipEnd, 0.0f, this);
    m_nState = 0;
    findParts();
    m_doors.Load("models\\object\\me06\\Doors.dff", "models\\object\\me06\\Doors.anm",
                 "models\\object\\me06\\Doors.anc", kImages);
    if (const RwMatrix* mount = FrameWorld(m_pDoorMount))
        PlaceFrameAt(m_doors.GetFrame(), mount->pos);
    m_doors.Play(0, nullptr, 0.0f, nullptr);
    m_nColour = boxCarCounter++;
    return 1;
}

// The copy takes the next colour number but has no speeds and no collision entry until Init or
// AttachToTrain is called.
BoxCar* BoxCar::Clone()
{
    auto* copy = new BoxCar;
    copy->m_model.LoadCopy(m_model, nullptr, nullptr);
    copy->m_model.Play(0, OnClipEnd, 0.0f, copy);
    copy->m_nState = 0;
    copy->findParts();
    copy->m_doors.LoadCopy(m_doors, nullptr, nullptr);
    if (const RwMatrix* mount = FrameWorld(copy->m_pDoorMount))
        PlaceFrameAt(copy->m_doors.GetFrame(), mount->pos);
    copy->m_doors.Play(0, nullptr, 0.0f, nullptr);
    copy->m_nColour = boxCarCounter++;
    return copy;
}

RwInt32 BoxCar::Init()
{
    m_pTrack = nullptr;
    m_hRollSound.Forget();
    m_nRollSoundId = RollSound;
    m_fSpeed = 120.0f;
    m_fTurnSpeed = 50.0f;
    m_fTurnRate = 200.0f;
    m_fRadius = 30.0f;
    Register();
    return 1;
}

// Init writes the speeds of a spare car, so the train's values must be set after it. Once the
// owner is set, the car answers hits and contacts as part of the train.
void BoxCar::AttachToTrain(Train* train)
{
    Init();
    m_fSpeed = Train::Speed;
    m_fTurnSpeed = Train::Speed;
    m_fTurnRate = Train::TurnRate;
    m_pOwnerTrain = train;
}

RwInt32 BoxCar::Release()
{
    m_doors.Release();
    if (m_bMarksMaterial)
    {
        markedMaterial = nullptr;
        m_bMarksMaterial = false;
    }
    return TrackCar::Release();
}

RwInt32 BoxCar::Update(RwReal dt)
{
    m_vCenter = *GetPosition();
    if (Advance(dt) == 0) return 0;
    // The doors are a model of their own, so they are put back on their mount after the car has
    // moved.
    m_doors.Place(FrameWorld(m_pDoorMount));
    m_doors.Advance(dt);
    return 1;
}

RwInt32 BoxCar::Render()
{
    // Every box car shares the one marked material: each paints it its own
    // colour just before it is drawn. The alpha stays the material's own.
    if (RwMaterial* marked = MarkedMaterial())
    {
        RwColorRGBA colour = ColourOf(m_nColour);
        colour.alpha = RwMaterialGetColor(marked)->alpha;
        RwMaterialSetColor(marked, &colour);
    }
    m_model.Render();
    m_doors.Render();
    return 1;
}

void BoxCar::play(RwInt32 clip)
{
    m_model.Play(clip, OnClipEnd, 0.0f, this);
}

void BoxCar::hitReaction()
{
    m_nState = 1;
    m_model.Play(1, OnClipEnd, 0.1f, this);
}

void BoxCar::doorSignal()
{
    m_nState = 1;
    m_model.Play(2, OnClipEnd, 0.1f, this);
}

bool BoxCar::insideArena() const
{
    const RwV3d p = *const_cast<BoxCar*>(this)->GetPosition();
    return p.x > -500.0f && p.x < 700.0f && p.z < 600.0f;
}

// Takes cannon numbers 1 to 6. It shoots only when the player is less than 100 units away in x and
// 300 in z, on the side that the cannon's right row points to, with the car inside the arena. With
// right = (1, 0, 0), a player 50 units further along x can be hit, one 50 units back cannot.
void BoxCar::fire(RwInt32 cannon)
{
    const RwMatrix* c = FrameWorld(m_pCannonFrames[cannon - 1]);
    const RwV3d* q = PlayerPosition();
    if (c == nullptr || q == nullptr) return;
    if (!(std::fabs(q->x - c->pos.x) < 100.0f && std::fabs(q->z - c->pos.z) < 300.0f)) return;
    if (vec3::dot(c->right, vec3::sub(*q, c->pos)) <= 0.0f) return;
    if (!insideArena()) return;
    if (AmmoManager* ammo = GetAmmoManager())
        ammo->SpawnAmmo(CannonShot, &c->pos, c, reinterpret_cast<std::intptr_t>(this));
}

void BoxCar::openDoors()
{
    // Clip 0 is the doors' rest clip; a signal that comes while they are moving is ignored.
    if (m_doors.GetClip() != 0) return;
    m_doors.Play(3, OnClipEnd, 0.0f, this);
    StageWorld* stage = GetStageWorld();
    SmallEnemyManager* enemies = stage != nullptr ? stage->GetSmallEnemyManager() : nullptr;
    StageEventManager* events = GetStageEventManager();
    if (enemies == nullptr || events == nullptr) return;
    // The doors open in any case, but enemies are launched only when CountDefeated gives at least
    // 2 and the car is inside the arena.
    if (enemies->CountDefeated() >= 2 && insideArena())
        enemies->LaunchFromGroup(events->GetEnemyGroupId(0), FrameWorld(m_pSoldierFrame));
}

// Serves body and doors alike, so their clip numbers must not overlap: 3 and 4 belong to the
// doors, the rest to the body. The body loops through 0, 5, 6, 7, 8, 9 and back to 0, firing
// cannons 1, 6, 2, 5 and then 3 and 4 together. A reaction clip breaks this loop, and play(0)
// starts it again.
void BoxCar::OnClipEnd(RwInt32 clip, void* data)
{
    auto* car = static_cast<BoxCar*>(data);
    switch (clip)
    {
        case 0:
            car->fire(1);
            car->play(5);
            return;
        case 5:
            car->fire(6);
            car->play(6);
            return;
        case 6:
            car->fire(2);
            car->play(7);
            return;
        case 7:
            car->fire(5);
            car->play(8);
            return;
        case 8:
            car->fire(3);
            car->fire(4);
            car->play(9);
            return;
        case 9:
            car->play(0);
            return;
        case 1:
            // A towed car holds its reaction until the train orders it to recover; a spare one
            // recovers by itself here.
            if (car->m_pOwnerTrain != nullptr) return;
            car->m_nState = 0;
            car->play(0);
            return;
        case 2:
            car->openDoors();
            return;
        case 3:
            car->m_doors.Play(4, OnClipEnd, 0.0f, car);
            return;
        case 4:
            car->m_doors.Play(0, nullptr, 0.0f, nullptr);
            car->m_nState = 0;
            // No body clip was started when clip 2 ended, so a spare car needs its loop restarted.
            // A towed car leaves that to the train.
            if (car->m_pOwnerTrain == nullptr) car->play(0);
            return;
        default:
            return;
    }
}

RwInt32 BoxCar::OnCollide(RwInt32 message, GameObject* other, RwV3d* v, RwInt32 index)
{
    if (message != Message::ContactPush || other == nullptr) return 0;
    const RwInt32 type = other->GetObjectType();
    if (m_pOwnerTrain != nullptr)
    {
        // Cars of any kind are left alone here, so a towed car does not shove its own train or its
        // neighbours.
        if (!IsCar(type)) Shove(other, Type, v);
        return 1;
    }
    // Only the first hit of a query may turn the car, since a second turn would cancel the first.
    if (index == 0 && (type == Train::Type || type == BoxCar::Type))
    {
        TurnBack();
        hitReaction();
    }
    Shove(other, Type, v);
    return 1;
}

void BoxCar::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                       GameMessageParam param)
{
    if (m_pOwnerTrain != nullptr)
    {
        // A message from outside goes to the train, which decides on the reaction and sends orders
        // to its cars. Those orders carry the train as sender and are handled below; without this
        // split they would be passed back to the train.
        if (sender != m_pOwnerTrain)
        {
            m_pOwnerTrain->OnMessage(message, senderType, m_pOwnerTrain, param);
            return;
        }
        switch (message)
        {
            case Message::ContactPush:
                if (senderType == Train::Type)
                {
                    m_nState = 0;
                    play(0);
                }
                else
                    hitReaction();
                return;
            case Message::HeavyAreaAttack:
            case Message::Hit4:
                hitReaction();
                return;
            case Message::Hit:
                if (senderType == kShotProjectile) hitReaction();
                return;
            case Message::BossOrder2004:
                m_fSpeed = m_pOwnerTrain->m_fSpeed;
                m_fTurnSpeed = m_pOwnerTrain->m_fTurnSpeed;
                m_fTurnRate = m_pOwnerTrain->m_fTurnRate;
                return;
            case Message::JumpAtBoss:
                doorSignal();
                return;
            default:
                return;
        }
    }
    // A spare car that is still reacting, or has its doors open, ignores further messages.
    if (m_nState == 1) return;
    switch (message)
    {
        case Message::Hit4:
            doorSignal();
            return;
        case Message::Hit:
            if (senderType == kShotProjectile) doorSignal();
            return;
        case Message::ContactPush:
        {
            if (sender == nullptr || sender->GetPosition() == nullptr) return;
            // p is negative when the sender is ahead of the car. Heading along x at speed 120 with
            // the sender 20 units ahead, p is -20 and the car turns back; a push from behind
            // changes nothing. In reverse the signs swap.
            const RwReal p = vec3::dot(World()->at, vec3::sub(m_vCenter, *sender->GetPosition()));
            if ((m_fSpeed > 0.0f && p < 0.0f) || (m_fSpeed < 0.0f && p > 0.0f))
            {
                TurnBack();
                hitReaction();
            }
            return;
        }
        default:
            return;
    }
}

} // namespace bosses
