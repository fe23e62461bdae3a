/*
 * Connects the object kinds to the rest of the game and holds the steps they have in common. Calls
 * for sound, vibration, cameras and hints go through GetKindOutlets, which answers with the
 * installed outlets or the defaults; the defaults look up their service at each call and skip the
 * work when there is none. InstallObjectKinds hands the table of makers to the object factory. The
 * ObjectKind methods work on the clump's frame and tolerate a missing clump or position.
 */
#include "src/objects/ObjectKinds.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "src/common/bossservices.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/objects/AppleTree.h"
#include "src/objects/Button.h"
#include "src/objects/CakeMachine.h"
#include "src/objects/CarriedBombs.h"
#include "src/objects/Chair.h"
#include "src/objects/EventSpot.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/objects/KeyBridge.h"
#include "src/objects/KeyDoor.h"
#include "src/objects/MysteryBox.h"
#include "src/objects/Switch.h"
#include "src/objects/TalkPoint.h"
#include "src/objects/Trolley.h"
#include "src/objects/WoodBox.h"
#include "src/objects/areabomb.h"
#include "src/objects/ballbomb.h"
#include "src/objects/cannon.h"
#include "src/objects/watermelon.h"
#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"
#include "src/ui/StageHint.h"
#include "src/ui/UIManager.h"

#include <vector>

namespace objects
{
namespace
{
KindOutlets defaultKindOutlets;
// Null means the defaults. The pointer is not owned, so installed outlets must stay alive until
// they are replaced.
KindOutlets* installedKindOutlets = nullptr;

CameraManager* StageCameras()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetCameraManager() : nullptr;
}

template <class Kind> InteractiveObject* Make()
{
    return new Kind;
}

struct KindRow
{
    RwInt32 type;
    ObjectMaker maker;
};

// Each type number has one row and each row is registered on its own, so the order has no meaning.
// A new kind needs its row here and its header above.
constexpr KindRow kKinds[] = {
    {201, Make<CakeMachine>},   {202, Make<BerryCakeMachine>},
    {203, Make<PassiveObject>}, {204, Make<AppleTree>},
    {206, Make<DryTree>},       {209, Make<FireHydrant>},
    {217, Make<Chair>},         {218, Make<Door>},
    {220, Make<Flowerpot>},     {221, Make<Button>},
    {224, Make<TalkPoint>},     {225, Make<cage>},
    {226, Make<cannon>},        {239, Make<ballbomb>},
    {241, Make<areabomb>},      {211, Make<WoodBox>},
    {212, Make<IronBox>},       {213, Make<trashcan>},
    {229, Make<KeyDoorR>},      {230, Make<KeyDoorY>},
    {231, Make<KeyDoorB>},      {242, Make<Trolley>},
    {245, Make<rollingball>},   {210, Make<LandingPad>},
    {215, Make<Switch>},        {246, Make<switchbar>},
    {247, Make<mailBox>},       {248, Make<MysteryBox>},
    {249, Make<EventSpot>},     {244, Make<MechArm>},
    {237, Make<WaterTank>},     {222, Make<CountdownBomb>},
    {250, Make<rbomb>},         {223, Make<LooseBaseball>},
    {243, Make<watermelon>},
};
} // namespace

SoundHandle KindOutlets::PlaySound(RwInt32 id, const RwV3d* position, RwInt32 loop)
{
    AudioPlayer* audio = GetAudioPlayer();
    if (audio == nullptr) return {};
    // The three floats of the vector are passed by the address of x; a null position asks for a
    // sound without a place.
    return audio->PlaySE(id, loop, position != nullptr ? &position->x : nullptr);
}

// An invalid handle is skipped, so the result of a PlaySound that played nothing can be passed
// here unchecked.
void KindOutlets::StopSound(const SoundHandle& handle)
{
    AudioPlayer* audio = GetAudioPlayer();
    if (audio != nullptr && handle.IsValid()) audio->StopSE(handle);
}

void KindOutlets::StartVibration(RwInt32 pattern, RwInt32 motorMask, RwInt32 channel)
{
    if (PadService* pads = RequirePadService("object vibration"))
        pads->StartVibration(pattern, motorMask, channel);
}

RwInt32 KindOutlets::StartVibrationChannel(RwInt32 pattern, RwInt32 motorMask, RwInt32 channel)
{
    PadService* pads = RequirePadService("object vibration");
    // -2 stands for a missing pad service; like other negative answers it names no channel.
    return pads != nullptr ? pads->StartVibration(pattern, motorMask, channel) : -2;
}

void KindOutlets::StopVibration(RwInt32 motorMask, RwInt32 channel)
{
    if (PadService* pads = RequirePadService("object vibration"))
        pads->StopVibration(motorMask, channel);
}

void KindOutlets::MoveSound(const SoundHandle& handle, const RwV3d* position)
{
    AudioPlayer* audio = GetAudioPlayer();
    if (audio != nullptr && handle.IsValid() && position != nullptr)
        audio->SetSEPosition(handle, &position->x);
}

RwInt32 KindOutlets::HasEventCamera()
{
    CameraManager* cameras = StageCameras();
    return cameras != nullptr && cameras->GetEventCamera() != nullptr ? 1 : 0;
}

void KindOutlets::StartObjectCamera(RwMatrix* matrix)
{
    if (CameraManager* cameras = StageCameras())
    {
        cameras->BeginEventCamera();
        cameras->StartObjectCamera(0, matrix);
    }
}

void KindOutlets::DeleteEventCamera()
{
    if (CameraManager* cameras = StageCameras()) cameras->DeleteEventCamera();
}

void KindOutlets::MarkHint(RwInt32 line, RwInt32 on)
{
    StageWorld* stage = GetStageWorld();
    if (StageHint* hint = stage != nullptr ? stage->GetStageHint() : nullptr)
        hint->MarkHint(line, on);
}

KindOutlets& GetKindOutlets()
{
    return installedKindOutlets != nullptr ? *installedKindOutlets : defaultKindOutlets;
}

void SetKindOutlets(KindOutlets* outlets)
{
    installedKindOutlets = outlets;
}

void InstallObjectKinds()
{
    for (const KindRow& row : kKinds)
        SetObjectMaker(row.type, row.maker);
}

MainChar* KindPlayer()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetPlayer() : nullptr;
}

void RunStageEvent(RwInt32 eventNumber)
{
    // Numbers of 0 or less count as no event, so an object can pass its number on unchecked.
    if (eventNumber <= 0) return;
    if (StageEventManager* events = GetStageEventManager()) events->RunEvent(eventNumber);
}

RwInt32 RunStageEventResult(RwInt32 eventNumber)
{
    if (eventNumber <= 0) return 0;
    StageEventManager* events = GetStageEventManager();
    return events != nullptr ? events->RunEventResult(eventNumber) : 0;
}

RwInt32 StageFrozen()
{
    StageEventManager* events = GetStageEventManager();
    return events != nullptr && events->GetFreezeFlag() != 0 ? 1 : 0;
}

RwInt32 ScreenOpen()
{
    UIManager* ui = GetUIManager();
    return ui != nullptr && ui->GetCurrentScreenId() != kNoScreen ? 1 : 0;
}

RwV3d Add(const RwV3d& a, const RwV3d& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

RwV3d Sub(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

RwV3d Scale(const RwV3d& a, RwReal k)
{
    return {a.x * k, a.y * k, a.z * k};
}

RwReal Dot(const RwV3d& a, const RwV3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Zero is returned before normalising, which would divide by the length. For example (3, 7, 4)
// flattens to (3, 0, 4), length 5, and gives (0.6, 0, 0.8).
RwV3d FlatUnit(const RwV3d& v)
{
    RwV3d flat{v.x, 0, v.z};
    if (flat.x == 0 && flat.z == 0) return flat;
    RwV3dNormalize(&flat, &flat);
    return flat;
}

bool IsBlow(RwInt32 message)
{
    switch (message)
    {
        case 1:
        case 16:
        case 17:
        case 20:
        case 21:
        case 22:
        case 25:
        case Message::Hit:
            return true;
        default:
            return false;
    }
}

RwMatrix PlainAt(const RwV3d& at)
{
    RwMatrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = at;
    RwMatrixMarkChanged(&m);
    return m;
}

// d is the unit vector from the place to the player. With the place at the origin, the player at
// (0, 0, 10) and size 15, the position is (0, 0, 15), at is (0, 0, -1) and right is (-1, 0, 0).
RwMatrix GripMatrix(const RwV3d& place, const RwV3d& player, RwReal size)
{
    RwV3d d = Sub(player, place);
    // A player standing on the object grips it from its +z side.
    if (RwV3dNormalize(&d, &d) == 0) d = {0, 0, 1};
    RwMatrix grip{};
    grip.pos = Add(place, Scale(d, size));
    grip.at = Scale(d, -1.0f);
    grip.up = {0, 1, 0};
    // right = up x at
    grip.right = {grip.up.y * grip.at.z - grip.up.z * grip.at.y,
                  grip.up.z * grip.at.x - grip.up.x * grip.at.z,
                  grip.up.x * grip.at.y - grip.up.y * grip.at.x};
    RwMatrixMarkChanged(&grip);
    // With the player higher or lower than the object, at is tilted and no longer square to up, so
    // the axes are made perpendicular and unit length again.
    RwMatrixOrthonormalize(&grip, &grip);
    return grip;
}

void ObjectKind::InitKind(std::intptr_t parameter, RwInt32 type, RwReal reach, RwReal bodyRadius)
{
    // The base set-up runs first so that the values set below stand.
    InteractiveObject::Init(parameter);
    m_nType = type;
    m_fSize = reach;
    m_fReach = reach;
    m_fBodyRadius = bodyRadius;
}

RwFrame* ObjectKind::Frame() const
{
    return m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
}

const RwMatrix* ObjectKind::WorldMatrix() const
{
    RwFrame* frame = Frame();
    return frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
}

void ObjectKind::TranslateFrame(const RwV3d& by)
{
    if (RwFrame* frame = Frame())
    {
        // Post-concatenation adds the vector after the frame's own rotation, so a turned object
        // still moves along the outer axes.
        RwFrameTranslate(frame, &by, rwCOMBINEPOSTCONCAT);
        RwFrameMarkDirty(frame);
    }
}

void ObjectKind::Unselectable(RwReal distance)
{
    m_fDistance = distance;
    m_fFacing = 0;
}

void ObjectKind::PointAtPosition()
{
    if (const RwV3d* at = GetPosition()) m_vInteractPoint = *at;
}

void ObjectKind::PlaySoundHere(RwInt32 id)
{
    // An object without a position passes null and is heard without a place.
    GetKindOutlets().PlaySound(id, GetPosition(), 0);
}

void ObjectKind::Vibrate(RwInt32 pattern)
{
    GetKindOutlets().StartVibration(pattern, 3, -1);
}

// The ending can run inside this call, so a caller must first set any state that the ending reads.
void ObjectKind::PlayClipOnce(RwInt32 clip, AnimControllerCallback ending)
{
    void* self = static_cast<ObjectKind*>(this);
    if (m_pAnimCtrl != nullptr && m_pAnimCtrl->SetClip(clip, -1, ending, self) != 0) return;
    if (ending != nullptr) ending(clip, self);
}

RwInt32 ObjectKind::MessageAllInSphere(const RwV3d& centre, RwReal radius, RwUInt32 mask,
                                       RwInt32 raise, GameObject* skip, RwInt32 message,
                                       GameMessageParam param)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return 0;
    if (registry->QuerySphere(skip, &centre, nullptr, radius, mask, raise, nullptr) == 0) return 0;
    // The hits are copied because a receiver's own query could change the registry's list in the
    // middle of the loop.
    const std::vector<GameObject*> reached = registry->hits;
    for (GameObject* other : reached)
        if (other != nullptr) other->OnMessage(message, m_nType, this, param);
    return static_cast<RwInt32>(reached.size());
}

// Arrival is judged by whether the target still lies ahead after the step. At speed 100 and dt
// 0.02 a step is 2 units: from 5 units away the object moves to 3, then to 1, and the next step
// would pass the target, so it stays there and the boss is told. Without a position it answers
// true and tells nobody.
bool ObjectKind::PullStep(const RwV3d& direction, RwReal speed, const RwV3d& target, RwReal dt)
{
    const RwV3d* at = GetPosition();
    if (at == nullptr) return true;
    const RwV3d step = Scale(direction, speed * dt);
    if (Dot(direction, Sub(target, Add(*at, step))) > 0)
    {
        TranslateFrame(step);
        return false;
    }
    StageWorld* stage = GetStageWorld();
    if (BossObject* boss = stage != nullptr ? stage->GetBoss() : nullptr)
        boss->OnMessage(Message::PullArrived, 239, this, 0);
    return true;
}

} // namespace objects
