#include "src/stage/StageEventTypes.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/world/rpclump.h"
#include "src/common/bossservices.h"
#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/enemyservices.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/partnerslots.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/CharacterSizes.h"
#include "src/effects/SpecEffMan.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MovieControl.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/audioplay.h"
#include "src/framework/framework.h"
#include "src/services/CameraManager.h"
#include "src/services/directions.h"
#include "src/services/vec3.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/EventObjectTypes.h"
#include "src/stage/SpecialObject.h"
#include "src/stage/StageWorld.h"
#include "src/ui/InGameHud.h"
#include "src/ui/StageHint.h"
#include "src/ui/UIManager.h"
#include "src/ui/textMsg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

namespace stage
{
namespace
{
CameraManager* cameras()
{
    ::StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetCameraManager() : nullptr;
}

StageEventSinks defaultSinks;
StageEventSinks* installedSinks = nullptr;
} // namespace

bool StageEventSinks::HasEventCamera()
{
    CameraManager* c = cameras();
    return c != nullptr && c->GetEventCamera() != nullptr;
}
void StageEventSinks::BeginEventCamera()
{
    if (CameraManager* c = cameras()) c->BeginEventCamera();
}
void StageEventSinks::StartEventCamera(RwInt32 event, RwV3d* eyeTarget, const RwV3d& eyeOffset,
                                       RwV3d* lookTarget, const RwV3d& lookOffset, RwReal speed,
                                       RwReal turnRate, RwReal arriveDistance)
{
    if (CameraManager* c = cameras())
        c->StartEventCamera(event, eyeTarget, eyeOffset.x, eyeOffset.y, eyeOffset.z, lookTarget,
                            lookOffset.x, lookOffset.y, lookOffset.z, speed, turnRate,
                            arriveDistance);
}
void StageEventSinks::StartEventCameraOverPlayer(RwInt32 event, RwV3d* lookTarget,
                                                 const RwV3d& lookOffset)
{
    if (CameraManager* c = cameras()) c->StartEventCameraOverPlayer(event, lookTarget, &lookOffset);
}
void StageEventSinks::RetargetEventCamera(RwInt32 event, RwV3d* lookTarget, const RwV3d& lookOffset)
{
    if (CameraManager* c = cameras()) c->RetargetEventCamera(event, lookTarget, &lookOffset);
}
void StageEventSinks::ReturnEventCamera(RwInt32 event)
{
    if (CameraManager* c = cameras()) c->ReturnEventCamera(event);
}
void StageEventSinks::SetEventCameraView(RwInt32 event, const RwV3d& eye, const RwV3d& look)
{
    if (CameraManager* c = cameras())
        c->SetEventCameraView(event, nullptr, eye.x, eye.y, eye.z, nullptr, look.x, look.y, look.z);
}
void StageEventSinks::StartEventCameraPan(RwInt32 event, const RwV3d& eye, const RwV3d& look,
                                          RwReal speed, RwReal keepDistance)
{
    if (CameraManager* c = cameras())
        c->StartEventCameraPan(event, &eye, &look, speed, keepDistance);
}
void StageEventSinks::PlaceBehindPlayer(RwInt32 event)
{
    if (CameraManager* c = cameras()) c->PlaceBehindPlayer(event);
}
void StageEventSinks::StartStageClearCamera(RwInt32 event, const RwMatrix& placement)
{
    if (CameraManager* c = cameras()) c->StartStageClearCamera(event, &placement);
}
void StageEventSinks::StartEventFollowCamera(RwInt32 event, RwV3d* target)
{
    if (CameraManager* c = cameras()) c->StartEventFollowCamera(event, target, nullptr);
}
void StageEventSinks::Shake(RwReal amplitude, RwReal seconds)
{
    if (CameraManager* c = cameras()) c->Shake(amplitude, seconds);
}
void StageEventSinks::RestartBGM()
{
    if (AudioPlayer* a = GetAudioPlayer()) a->RestartBGM();
}
void StageEventSinks::StopBGM()
{
    if (AudioPlayer* a = GetAudioPlayer()) a->StopBGM();
}
SoundHandle StageEventSinks::PlaySound(RwInt32 id, const RwV3d* position, RwInt32 loop)
{
    AudioPlayer* a = GetAudioPlayer();
    return a != nullptr ? a->PlaySE(id, loop, position != nullptr ? &position->x : nullptr)
                        : SoundHandle{};
}
void StageEventSinks::StopSound(const SoundHandle& handle)
{
    AudioPlayer* a = GetAudioPlayer();
    if (a != nullptr && handle.IsValid()) a->StopSE(handle);
}
void StageEventSinks::StopAllVibration()
{
    if (PadService* p = GetPadService()) p->StopAllVibration();
}
void StageEventSinks::StartVibration(RwInt32 pattern, RwInt32 motorMask, RwInt32 channel)
{
    if (PadService* p = GetPadService()) p->StartVibration(pattern, motorMask, channel);
}
void StageEventSinks::ShowMessage(RwInt32 message, RwInt32 event)
{
    if (UIManager* ui = GetUIManager()) ui->ShowMessage(static_cast<std::int16_t>(message), event);
}
void StageEventSinks::ShowRankClear(RwInt32 event)
{
    if (UIManager* ui = GetUIManager()) ui->ShowRankClear(event);
}
void StageEventSinks::SetEnergyBarEvent(RwInt32 event)
{
    if (UIManager* ui = GetUIManager()) ui->SetEnergyBarEvent(event);
}
void StageEventSinks::ShowEnergyBar()
{
    UIManager* ui = GetUIManager();
    if (auto* hud =
            ui != nullptr ? dynamic_cast<InGameHud*>(ui->GetScreen(UIScreenId::Hud)) : nullptr)
        hud->SetEnergyBarShown(1);
}
void StageEventSinks::SetHudShown(RwInt32 shown)
{
    if (UIManager* ui = GetUIManager()) ui->SetHudShown(shown);
}
void StageEventSinks::ShowExplanationPage(RwInt32 page)
{
    if (UIManager* ui = GetUIManager()) ui->ShowExplanationPage(page);
}
void StageEventSinks::HideExplanation()
{
    if (UIManager* ui = GetUIManager()) ui->HideExplanation();
}
SpecEffHandle* StageEventSinks::PlayEffect(RwInt32 number, const RwMatrix& matrix, RwInt32 loop)
{
    SpecEffMan* effects = GetSpecEffMan();
    SpecEffHandle* handle = effects != nullptr ? effects->PlaySpecEff(number, &matrix) : nullptr;
    if (handle != nullptr && loop != 0) handle->SetLoop();
    return handle;
}
SpecEffHandle* StageEventSinks::FindKeptEffect(RwInt32 number, RwMatrix* model)
{
    auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld());
    SpecEffHandle* kept = world != nullptr ? world->FindStageEffect(number) : nullptr;
    SpecEffLink* link = kept != nullptr ? kept->GetLink() : nullptr;
    RwClump* clump = link != nullptr ? link->GetModel() : nullptr;
    if (model != nullptr && clump != nullptr && RwClumpGetFrame(clump) != nullptr)
        *model = *RwFrameGetWorldMatrix(RwClumpGetFrame(clump));
    return kept;
}
void StageEventSinks::MoveEffect(SpecEffHandle* handle, const RwMatrix& matrix)
{
    if (handle != nullptr) handle->SetMatrix(&matrix);
}
void StageEventSinks::StopEffect(SpecEffHandle* handle)
{
    if (handle != nullptr) handle->Stop();
}
void StageEventSinks::SetLightPulse(RwInt32 on)
{
    if (StageLightPulse* pulse = GetStageLightPulse()) pulse->SetActive(on);
}

void StageEventSinks::PlayKeptEffect(RwInt32 number, RwInt32 keep, const RwMatrix& matrix)
{
    if (auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld()))
        world->PlayStageEffect(number, keep, &matrix);
}
void StageEventSinks::StopKeptEffect(RwInt32 number)
{
    if (auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld()))
        world->StopStageEffect(number);
}

void StageEventSinks::MoveActor(GameObject& actor, const RwV3d& by)
{
    RwClump* clump = actor.GetClump();
    if (clump == nullptr || RwClumpGetFrame(clump) == nullptr) return;
    RwFrameTranslate(RwClumpGetFrame(clump), &by, rwCOMBINEPOSTCONCAT);
    // The skin is drawn from the hierarchy's matrices, which would show
    // the body where it stood until the next animation step.
    if (RwHierarchy* hierarchy = GetClumpHierarchy(clump)) RwHierarchyUpdateMatrices(hierarchy);
}
void StageEventSinks::FaceActor(GameObject& actor, const RwV3d& direction)
{
    RwClump* clump = actor.GetClump();
    RwFrame* frame = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    if (frame == nullptr) return;
    RwMatrix turned{};
    const RwV3d at = RwFrameGetMatrix(frame)->pos;
    SetMatrixFromDirection(&turned, &at, &direction);
    RwFrameTransform(frame, &turned, rwCOMBINEREPLACE);
}

void StageEventSinks::SetLetterbox(RwInt32 on)
{
    if (UIManager* ui = GetUIManager()) ui->SetLetterbox(on);
}
void StageEventSinks::ShowScreen(RwInt32 id, RwInt32 spare, RwInt32 event, RwInt32 immediate)
{
    if (UIManager* ui = GetUIManager())
        ui->ShowScreen(static_cast<std::int16_t>(id), spare, event, immediate);
}
bool StageEventSinks::IsScreenBuilt(RwInt32 id)
{
    UIManager* ui = GetUIManager();
    return ui != nullptr && id >= 0 && id < kUIScreenCount &&
           ui->GetScreen(static_cast<std::uint16_t>(id)) != nullptr;
}
void StageEventSinks::DeleteEventCamera()
{
    if (CameraManager* c = cameras()) c->DeleteEventCamera();
}
bool StageEventSinks::IsOutsideView(const RwV3d& centre, RwReal radius)
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    if (camera == nullptr) return true;
    RwBoundingSphere sphere{centre, radius};
    return RwCameraTestSphere(camera, &sphere) == rwSPHEREOUTSIDE;
}
bool StageEventSinks::GetCameraPosition(RwV3d& out)
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    RwFrame* frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    if (frame == nullptr) return false;
    out = RwFrameGetWorldMatrix(frame)->pos;
    return true;
}
void StageEventSinks::PlayMovie(const char* name, RwInt32 event, RwInt32 flag)
{
    MovieControl* movies = GetMovieControl();
    if (movies == nullptr)
    {
        // Nothing can play it: the sequence goes on as after a movie that
        // cannot start.
        if (::StageEventManager* events = GetStageEventManager()) events->QueueEvent(0, event);
        return;
    }
    movies->Play(name, nullptr, 1, event, flag);
    const OptionBlock* options = GetOptionBlock();
    movies->SetVolumeLevel(options != nullptr ? options->bgmLevel : 2);
}
namespace
{
MissionText* missions()
{
    UIManager* ui = GetUIManager();
    return ui != nullptr ? ui->GetMissionText() : nullptr;
}
StageHint* hints()
{
    ::StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetStageHint() : nullptr;
}
} // namespace
void StageEventSinks::SelectMission(RwInt32 line)
{
    if (MissionText* m = missions()) m->Select(line);
}
void StageEventSinks::MarkMissionDone(RwInt32 line)
{
    if (MissionText* m = missions()) m->MarkDone(line);
}
void StageEventSinks::SelectFirstOpenMission()
{
    if (MissionText* m = missions()) m->SelectFirstOpen();
}
void StageEventSinks::ShowHint(RwInt32 line, RwInt32 milliseconds)
{
    // Each hint's event gives how long its line needs to be read.
    if (StageHint* h = hints()) h->ShowHint(line, static_cast<float>(milliseconds) / 1000.0f);
}
void StageEventSinks::MarkHint(RwInt32 line, RwInt32 on)
{
    if (StageHint* h = hints()) h->MarkHint(line, on);
}

void SetStageEventSinks(StageEventSinks* sinks)
{
    installedSinks = sinks;
}
StageEventSinks& GetStageEventSinks()
{
    return installedSinks != nullptr ? *installedSinks : defaultSinks;
}

RwMatrix PoseMatrix(const RwV3d& position, const RwV3d& direction)
{
    RwMatrix m{};
    SetMatrixFromDirection(&m, &position, &direction);
    return m;
}

namespace
{
using Action = StageEventAction;

// The last stage: its HUD has the energy bar and the explanation pages.
constexpr RwInt32 energyBarStage = 16;

template <class T> const T* record(const std::vector<T>& list, RwInt32 k)
{
    return k >= 1 && static_cast<std::size_t>(k) <= list.size()
               ? &list[static_cast<std::size_t>(k - 1)]
               : nullptr;
}
// A record a camera may keep pointing at: the stage data outlives every
// event camera of the stage.
template <class T> T* recordOf(std::vector<T>& list, RwInt32 k)
{
    return k >= 1 && static_cast<std::size_t>(k) <= list.size()
               ? &list[static_cast<std::size_t>(k - 1)]
               : nullptr;
}

StageEventSinks& sinks()
{
    return GetStageEventSinks();
}
MainChar* player()
{
    ::StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}
StagePartner* partner(RwInt32 type)
{
    ::StageWorld* world = GetStageWorld();
    return world != nullptr ? world->FindPartner(type) : nullptr;
}
SmallEnemyManager* enemies()
{
    ::StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetSmallEnemyManager() : nullptr;
}
// Enemy k: the small enemy whose id stands in enemy record k.
SmallEnemy* enemy(StageEventManager& m, RwInt32 k)
{
    const StageEnemyRecord* r = record(m.GetStageData().enemies, k);
    SmallEnemyManager* list = enemies();
    return r != nullptr && list != nullptr ? list->FindEnemy(r->enemyId) : nullptr;
}
const StagePose* pose(StageEventManager& m, RwInt32 k)
{
    return record(m.GetStageData().poses, k);
}
const RwV3d* point(StageEventManager& m, RwInt32 k)
{
    const StagePoint* p = record(m.GetStageData().points, k);
    return p != nullptr ? &p->position : nullptr;
}
using vec3::add;
// The horizontal unit direction from one point to another; false when
// they stand on the same spot.
bool flatDirection(const RwV3d& from, const RwV3d& to, RwV3d& out)
{
    const RwReal dx = to.x - from.x, dz = to.z - from.z;
    const RwReal length = std::sqrt(dx * dx + dz * dz);
    if (length <= 0.0f) return false;
    out = {dx / length, 0.0f, dz / length};
    return true;
}
// The stage world keeps the stopped partners' types for the enemies; a
// stage world of another make (a test's) keeps none.
void addListedType(::StageWorld& world, RwInt32 type)
{
    if (auto* own = dynamic_cast<stage::StageWorld*>(&world)) own->AddListedType(type);
}
std::intptr_t asParam(const void* p)
{
    return reinterpret_cast<std::intptr_t>(p);
}

// The partners of the actor list that a stage event has stopped, in turn,
// each with its stage-clear place: partner poses 2, 3, ... (null once the
// stage data has no more).
template <class Visit> void forStoppedPartners(const StageData& data, Visit visit)
{
    auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld());
    if (world == nullptr) return;
    std::size_t next = 1;
    for (RwInt32 i = 0; i < world->actorCount; ++i)
        if (StagePartner* who = world->m_pNPC[i]; who != nullptr && who->IsStopped() != 0)
        {
            visit(*who, next < data.partnerPoses.size() ? &data.partnerPoses[next] : nullptr);
            ++next;
        }
}

// Sub-type 1: the player walks to the goal pose; the stopped partners stand
// at partner poses 2, 3, ... and play their action 2. The walk is also said
// to clear two flags of the HUD, but the HUD has no flag that a stage event
// changes (only its letterbox, banner and energy bar), so none is touched.
void stageClearWalk(StageEventManager& m, RwInt32 n)
{
    if (ItemManager* items = GetItemManager()) items->RemovePowerStars();
    const StageData& data = m.GetStageData();
    MainChar* pc = player();
    if (pc != nullptr && data.hasGoal)
    {
        RwMatrix goal = PoseMatrix(data.goalPose.position, data.goalPose.direction);
        pc->BeginScriptedControl(n, 101, &goal);
    }
    forStoppedPartners(data,
                       [](StagePartner& who, const StagePose* at)
                       {
                           if (at != nullptr)
                           {
                               RwMatrix matrix = PoseMatrix(at->position, at->direction);
                               who.RunCommand(5, 0, asParam(&matrix));
                           }
                           who.RunCommand(7, 0, 2);
                       });
}

// Sub-type 5: the player appears (message 19) with its effect and sound; the
// chosen partner, when the stage has it, joins at partner pose 1 and stops
// there, and queues the event when it is done. True when the partner took
// the event.
bool partnerCall(StageEventManager& m, RwInt32 n)
{
    StageEventSinks& out = sinks();
    if (MainChar* pc = player())
    {
        pc->OnMessage(Message::StageGoal, 0, nullptr, 0);
        if (RwFrame* facing = pc->GetFacingFrame())
            out.PlayEffect(59, *RwFrameGetMatrix(facing), 0);
        out.PlaySound(10004, pc->GetPosition(), 0);
    }
    ::StageWorld* world = GetStageWorld();
    const RwInt32 type = world != nullptr ? world->GetPartnerType() : 0;
    StagePartner* who = type > 0 ? partner(type) : nullptr;
    const StageData& data = m.GetStageData();
    if (who == nullptr || data.partnerPoses.empty()) return false;
    RwMatrix matrix = PoseMatrix(data.partnerPoses[0].position, data.partnerPoses[0].direction);
    who->RunCommand(5, n, asParam(&matrix));
    addListedType(*world, type);
    out.PlayEffect(44, matrix, 0);
    out.PlaySound(10004, &matrix.pos, 0);
    who->RunCommand(0, 0, 0);
    return true;
}

// Type 101: player commands.
RwInt32 playerCommand(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    const RwInt32* p = e.p;
    MainChar* pc = player();
    switch (p[1])
    {
        case 1:
            later = true;
            stageClearWalk(m, n);
            return 1;
        case 5:
            // Without a partner to queue it the event queues itself, so
            // that the chain after it goes on.
            later = partnerCall(m, n);
            return 1;
        case 6:
            // Nothing queues it: the chain stops here until something else
            // runs the event's follow-up.
            later = true;
            if (pc != nullptr) pc->ClearPowerStars();
            return 1;
        case 3:
            if (pc != nullptr) pc->SetFrozen(1);
            return 1;
        case 4:
            // The player reads the key's type from the message's kind.
            if (pc != nullptr) pc->OnMessage(10110, p[2], nullptr, 0);
            return 1;
        case 2:
        {
            later = true;
            if (pc == nullptr) return 1;
            // The parameter lives only for the call: the player copies it.
            if ((p[2] == 1 || p[2] == 4) && point(m, p[3]) != nullptr)
            {
                RwV3d target = *point(m, p[3]);
                pc->BeginScriptedControl(n, p[2] == 1 ? 5 : 43, &target);
            }
            else if (p[2] == 5 && pose(m, p[3]) != nullptr)
            {
                RwMatrix matrix = PoseMatrix(pose(m, p[3])->position, pose(m, p[3])->direction);
                pc->BeginScriptedControl(n, 1, &matrix);
            }
            else if (p[2] >= 6 && p[2] <= 9)
            {
                // The player follows the actor's own matrix (it keeps the
                // pointer), so it moves along while the actor does.
                StagePartner* actor = partner(p[3]);
                RwMatrix* matrix = actor != nullptr ? actor->GetMatrix() : nullptr;
                if (matrix != nullptr)
                    pc->BeginScriptedControl(n, p[2] == 9 ? 0 : 77 + p[2], matrix);
            }
            else if (p[2] == 10)
            {
                pc->BeginScriptedControl(n, 10, nullptr);
            }
            return 1;
        }
        default:
            later = true;
            return 1;
    }
}

// Sub-type 5 of the camera: the stage-clear camera over the middle of the
// goal pose and the places of the stopped partners, facing as the goal pose.
// A stage without a goal pose still gets its camera, and so its completion
// event: the manager then tells the camera to stand behind the player.
void stageClearCamera(StageEventManager& m, RwInt32 n)
{
    const StageData& data = m.GetStageData();
    RwV3d centre = data.goalPose.position;
    RwInt32 count = 1;
    forStoppedPartners(data,
                       [&](StagePartner&, const StagePose* at)
                       {
                           if (at == nullptr) return;
                           centre = add(centre, at->position);
                           ++count;
                       });
    const RwReal k = 1.0f / static_cast<RwReal>(count);
    centre = {centre.x * k, centre.y * k, centre.z * k};
    StageEventSinks& out = sinks();
    out.StartStageClearCamera(n, PoseMatrix(centre, data.goalPose.direction));
    out.StopBGM();
    out.PlaySound(10008, nullptr, 0);
}

// Sub-type 17: the talk camera on the partner of the type. The partner turns
// to the player (unless the player stands on its spot), the view cuts to a
// point above and beside it and then draws in.
void talkCamera(RwInt32 n, RwInt32 type)
{
    StagePartner* who = partner(type);
    const RwMatrix* matrix = who != nullptr ? who->GetMatrix() : nullptr;
    if (matrix == nullptr) return;
    RwMatrix m = *matrix;
    const RwV3d at = m.pos;
    MainChar* pc = player();
    const RwV3d* player = pc != nullptr ? pc->GetPosition() : nullptr;
    RwV3d toPlayer;
    StageEventSinks& sink = sinks();
    if (player != nullptr)
    {
        const RwReal dx = player->x - at.x, dz = player->z - at.z;
        if (std::sqrt(dx * dx + dz * dz) > 0.2f && flatDirection(at, *player, toPlayer))
        {
            SetMatrixFromDirection(&m, &at, &toPlayer);
            sink.FaceActor(*who, toPlayer);
        }
    }
    // Only the at axis is wanted, turned 45 degrees about the world Y axis.
    const RwReal c = std::cos(3.14159265f / 4.0f), s = std::sin(3.14159265f / 4.0f);
    m.at = {m.at.x * c + m.at.z * s, m.at.y, m.at.z * c - m.at.x * s};
    const RwReal h = GetCharacterHeight(type);
    auto along = [&](RwReal up, RwReal out) {
        return RwV3d{at.x + m.at.x * out, at.y + up + m.at.y * out, at.z + m.at.z * out};
    };
    const RwV3d look = add(at, {0, 0.75f * h, 0});
    sink.SetEventCameraView(0, along(1.5f * h, 4.0f * h), look);
    sink.StartEventCamera(n, nullptr, along(0.8f * h, 2.5f * h), nullptr, look, 200.0f, 0, 0);
}

// Type 408: the event camera.
RwInt32 eventCamera(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    const RwInt32* p = e.p;
    StageEventSinks& out = sinks();
    // Every camera event takes the event camera first, sub-types 15 and 16
    // too: they only mark a flag that nothing reads, and chain on at once.
    if (m.GetEventMode() == 0 || !out.HasEventCamera())
    {
        out.BeginEventCamera();
        m.SetEventCameraHeld(1);
    }
    if (p[1] == 15 || p[1] == 16) return 1;
    later = true;
    const StageCameraRecord* camera = record(m.GetStageData().cameras, p[2]);
    MainChar* pc = player();
    RwV3d* at = pc != nullptr ? pc->GetPosition() : nullptr;
    const RwV3d none{0, 0, 0};
    switch (p[1])
    {
        case 1:
            if (camera != nullptr)
                out.StartEventCamera(n, nullptr, camera->p[0], nullptr, camera->p[1], 0, 0, 0);
            break;
        case 2:
            if (SmallEnemy* target = enemy(m, p[3]);
                camera != nullptr && target != nullptr && target->GetPosition() != nullptr)
                out.StartEventCamera(n, nullptr, camera->p[0], target->GetPosition(), {0, 10, 0}, 0,
                                     0, 0);
            break;
        case 3:
            out.ReturnEventCamera(n);
            break;
        case 4:
            // The camera's three values in their order: speed, turn rate and
            // arrive distance; the record's milliseconds go to the turn
            // rate, its last value (5 by default) to the arrive distance.
            if (camera != nullptr)
                out.StartEventCamera(n, nullptr, camera->p[0], nullptr, camera->p[2],
                                     p[3] <= 0 ? 200.0f : RwReal(p[3]),
                                     p[4] <= 0 ? 0.0f : RwReal(p[4]) / 1000.0f,
                                     p[5] <= 0 ? 5.0f : RwReal(p[5]));
            break;
        case 5:
            stageClearCamera(m, n);
            break;
        case 6:
        {
            RwFrame* facingFrame = pc != nullptr ? pc->GetFacingFrame() : nullptr;
            if (at == nullptr || facingFrame == nullptr) break;
            const RwV3d facing = RwFrameGetMatrix(facingFrame)->at;
            const RwV3d eye = add(*at, {0, 25, 0});
            out.StartEventCamera(n, nullptr, eye, nullptr,
                                 add(eye, {facing.x * 10, facing.y * 10, facing.z * 10}), 0, 0, 0);
            break;
        }
        case 7:
            // The point itself is the target: as an offset from no target it
            // would be taken from the previous camera's eye target.
            if (p[2] == 0 && at != nullptr)
                out.RetargetEventCamera(n, at, {0, 20, 0});
            else if (StageCameraRecord* other = recordOf(m.GetStageData().cameras, p[3]);
                     p[2] == 1 && other != nullptr)
                out.RetargetEventCamera(n, &other->p[2], none);
            break;
        case 8:
            if (camera != nullptr) out.SetEventCameraView(n, camera->p[0], camera->p[2]);
            break;
        case 9:
            if (at != nullptr) out.StartEventCameraOverPlayer(n, at, none);
            break;
        case 10:
            // Without a target the camera would look ahead of the player,
            // with the point as an offset.
            if (StagePoint* target = recordOf(m.GetStageData().points, p[2]))
                out.StartEventCameraOverPlayer(n, &target->position, none);
            break;
        case 11:
            if (SmallEnemy* target = enemy(m, p[2]);
                target != nullptr && target->GetPosition() != nullptr)
                out.StartEventCameraOverPlayer(n, target->GetPosition(), {0, RwReal(p[3]), 0});
            break;
        case 13:
            if (camera != nullptr)
                out.StartEventCameraPan(n, camera->p[0], camera->p[1], RwReal(p[3]), 10.0f);
            break;
        case 14:
            if (camera != nullptr && at != nullptr)
                out.StartEventCamera(n, nullptr, add(camera->p[0], {0, 10, 0}), at, {0, 10, 0}, 0,
                                     0, 0);
            break;
        case 12:
        {
            SpecialObjectManager& specials = m.GetSpecialObjects();
            if (RwV3d* target = specials.GetObjectPositionPointer(p[2], p[3], p[4]))
                out.StartEventCameraOverPlayer(n, target, none);
            break;
        }
        case 17:
            talkCamera(n, p[2]);
            break;
        case 18:
            out.PlaceBehindPlayer(n);
            break;
        case 19:
            if (SpecialObject* boulder = m.GetSpecialObjects().FindObject(42, 0);
                boulder != nullptr && boulder->clump != nullptr)
                out.StartEventFollowCamera(n,
                                           &RwFrameGetMatrix(RwClumpGetFrame(boulder->clump))->pos);
            break;
        default:
            break;
    }
    return 1;
}

// Type 414: commands to one small enemy.
RwInt32 enemyCommand(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    const RwInt32* p = e.p;
    const RwInt32 sub = p[1];
    later = !(sub == 1 || sub == 3 || sub == 6 || (sub == 2 && p[2] == 2));
    // Where nothing reaches the enemy (none, no seat, no point, a mode that
    // sends nothing) nothing would ever queue n: the event queues itself, so
    // that a scene goes on past an enemy that is gone.
    auto nothingSent = [&later]
    {
        later = false;
        return 1;
    };
    SmallEnemy* target = enemy(m, p[0]);
    if (target == nullptr) return nothingSent();
    switch (sub)
    {
        case 1:
            if (p[2] == 1)
                target->EnableAwareness();
            else
                target->DisableAwareness();
            return 1;
        case 3:
            target->OnMessage(107, 0, nullptr, 0);
            return 1;
        case 6:
            target->SetCommand(p[2], 1);
            return 1;
        case 7:
            target->OnMessage(108, 0, nullptr, n);
            return 1;
        case 2:
        case 4:
        case 5:
            break;
        default:
            return nothingSent();
    }
    ReactionRequest request;
    auto setMatrix = [&request](int first, const RwMatrix& matrix)
    {
        static_assert(sizeof(RwMatrix) == 16 * 4, "a matrix is 16 words");
        std::memcpy(&request.words[first], &matrix, sizeof matrix);
    };
    auto setReal = [&request](int word, RwReal value)
    { std::memcpy(&request.words[word], &value, sizeof value); };
    auto setInt = [&request](int word, RwInt32 value)
    { request.words[word] = static_cast<std::uint32_t>(value); };
    auto poseAt = [&m](RwInt32 k, RwMatrix& out)
    {
        const StagePose* found = pose(m, k);
        if (found == nullptr) return false;
        out = PoseMatrix(found->position, found->direction);
        return true;
    };
    RwMatrix a{}, b{};
    auto send = [&](RwInt32 mode)
    {
        request.SetMode(mode);
        setInt(41, n);
        setInt(42, 414);
        target->OnMessage(103, 0, nullptr, asParam(&request));
        return 1;
    };
    if (sub == 4)
    {
        // To a carousel seat, facing the carousel's middle.
        const RwMatrix* seat = m.GetSpecialObjects().CarouselSeatFacing(p[2]);
        if (seat == nullptr) return nothingSent();
        setMatrix(16, *seat);
        setReal(38, 0.5f);
        setReal(39, 1.0f);
        setReal(40, 100.0f);
        return send(6);
    }
    if (sub == 5)
    {
        // A step of p3 toward point p2, on the level.
        const RwV3d* toward = point(m, p[2]);
        const RwV3d* from = target->GetPosition();
        RwV3d d;
        if (toward == nullptr || from == nullptr || !flatDirection(*from, *toward, d))
            return nothingSent();
        const RwReal step = RwReal(p[3]);
        b.right = {d.z, 0.0f, -d.x}; // up x at with up the world Y axis
        b.up = {0.0f, 1.0f, 0.0f};
        b.at = d;
        b.pos = {from->x + d.x * step, from->y, from->z + d.z * step};
        setMatrix(16, b);
        setInt(36, p[4]);
        setReal(38, 0.5f);
        setReal(39, 1.0f);
        setReal(40, 1000.0f);
        return send(5);
    }
    switch (p[2])
    {
        case 1:
            setInt(35, p[4]);
            setInt(36, p[3]);
            break;
        case 2:
        {
            // Turns to face the player (101) or the camera (408).
            RwV3d* from = target->GetPosition();
            RwFrame* frame = target->GetFrame();
            RwV3d toward{0, 0, 0};
            bool found = false;
            if (p[3] == 101)
            {
                MainChar* pc = player();
                const RwV3d* at = pc != nullptr ? pc->GetPosition() : nullptr;
                if (at != nullptr) toward = *at;
                found = at != nullptr;
            }
            else if (p[3] == 408)
                found = sinks().GetCameraPosition(toward);
            RwV3d at;
            if (!found || from == nullptr || frame == nullptr || !flatDirection(*from, toward, at))
                return 1;
            // Replaced through the frame, so that its world matrix follows
            // even while the enemy stands idle and moves it no more.
            RwMatrix turned = *RwFrameGetMatrix(frame);
            turned.at = at;
            turned.right = {at.z, 0.0f, -at.x}; // up x at with up the world Y axis
            RwFrameTransform(frame, &turned, rwCOMBINEREPLACE);
            return 1;
        }
        case 3:
        case 4:
            setInt(36, p[3]);
            if (poseAt(p[4], b)) setMatrix(16, b);
            break;
        case 5:
            if (poseAt(p[3], b)) setMatrix(16, b);
            setInt(36, p[4]);
            setReal(39, p[5] == 0 ? 1.0f : RwReal(p[5]));
            setReal(40, p[6] == 0 ? 100.0f : RwReal(p[6]));
            break;
        case 6:
            if (poseAt(p[3], b)) setMatrix(16, b);
            setReal(38, 0.5f);
            setReal(39, 100.0f);
            setReal(40, 100.0f);
            break;
        case 7:
            if (poseAt(p[3], a)) setMatrix(0, a);
            if (poseAt(p[4], b)) setMatrix(16, b);
            setInt(36, p[5]);
            setReal(38, 0.5f);
            setReal(39, 100.0f);
            setReal(40, 100.0f);
            break;
        case 8:
            setInt(36, p[3]);
            break;
        case 9:
        case 10:
            break;
        default:
            return nothingSent();
    }
    return send(p[2]);
}

// Type 438: commands to one partner.
RwInt32 partnerCommand(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    const RwInt32* p = e.p;
    StagePartner* who = partner(p[0]);
    if (who == nullptr) return 1; // queues itself at once
    later = true;
    ::StageWorld* world = GetStageWorld();
    RwV3d* from = who->GetPosition();
    switch (p[1])
    {
        case 0:
            // A stopped partner joins the ones the enemies may take as targets.
            if (who->IsStopped() != 0 && world != nullptr) addListedType(*world, p[0]);
            who->RunCommand(0, n, 0);
            return 1;
        case 1:
        case 3:
        {
            const RwV3d* target = point(m, p[2]);
            if (target == nullptr) return 1;
            RwV3d copy = *target;
            who->RunCommand(p[1], n, asParam(&copy));
            return 1;
        }
        case 2:
        case 4:
        {
            const RwV3d* target = nullptr;
            MainChar* pc = player();
            if (p[1] == 2 && p[2] == 0)
                target = pc != nullptr ? pc->GetPosition() : nullptr;
            else
                target = point(m, p[2]);
            RwV3d direction;
            if (target == nullptr || from == nullptr || !flatDirection(*from, *target, direction))
                return 1;
            who->RunCommand(p[1], n, asParam(&direction));
            return 1;
        }
        case 5:
        {
            const StagePose* found = pose(m, p[2]);
            if (found == nullptr) return 1;
            RwMatrix matrix = PoseMatrix(found->position, found->direction);
            const RwReal length =
                std::sqrt(matrix.right.x * matrix.right.x + matrix.right.y * matrix.right.y +
                          matrix.right.z * matrix.right.z);
            if (length > 0.0f)
                matrix.right = {matrix.right.x / length, matrix.right.y / length,
                                matrix.right.z / length};
            who->RunCommand(5, n, asParam(&matrix));
            return 1;
        }
        case 6:
        {
            // The partner follows the matrix every frame: it must be one that
            // lives and moves with what it rides (a lifting enemy's bone, the
            // turntable's centre, a carousel seat).
            const RwMatrix* matrix = nullptr;
            SpecialObjectManager& specials = m.GetSpecialObjects();
            if (p[2] == 1)
            {
                SmallEnemyManager* list = enemies();
                const StageEnemyRecord* r = record(m.GetStageData().enemies, p[3]);
                if (list != nullptr && r != nullptr)
                    matrix = list->GetEnemyBoneMatrix(r->enemyId, "NPC_Lift_Parent");
            }
            else if (p[2] == 2 && p[3] > 0)
            {
                matrix = specials.TurntableCentre();
                // The turntable keeps its riders by seat (1-based here).
                if (matrix != nullptr) specials.TurntableAttach(who, p[3] - 1);
            }
            else if (p[2] == 3)
                matrix = specials.CarouselSeatFacing(p[3]);
            // No matrix (another p2, no such seat or set piece) ends a ride:
            // the partner stands again and hands n on at once, so a scene
            // never waits on a ride that did not start.
            who->RunCommand(6, n, asParam(matrix));
            return 1;
        }
        case 7:
        case 8:
            who->RunCommand(p[1], n, p[2]);
            return 1;
        default:
            return 1;
    }
}

RwInt32 enemyGroup(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    SmallEnemyManager* list = enemies();
    if (list == nullptr) return 1;
    const RwV3d zero{0, 0, 0};
    const RwInt32 group = list->CreateGroup(5, zero, zero);
    if (group < 0) return 1;
    if (const EnemyCountBoxList::Box* box = m.GetEnemyCountBoxes().FindBox(e.p[0]))
        list->SetGroupArea(group, box->box);
    for (int i = 1; i <= 6 && e.p[i] != 0; ++i)
    {
        const StageEnemyRecord* r = record(m.GetStageData().enemies, e.p[i]);
        if (r != nullptr) list->AddToGroup(group, r->enemyId);
    }
    return 1;
}

RwInt32 enemiesInBox(StageEventManager& m, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    const StageEnemyCountBox* r = record(m.GetStageData().enemyCountBoxes, e.p[0]);
    SmallEnemyManager* list = enemies();
    if (r == nullptr || list == nullptr) return 1;
    const RwBBox box = StageBoxFromCentre(r->centre, r->size);
    SmallEnemy* found[64];
    const RwInt32 count = list->CollectInBox(found, 64, box);
    for (RwInt32 i = 0; i < count && i < 64; ++i)
    {
        if (e.p[1] == 1)
            found[i]->ResumeAwareness();
        else
            found[i]->SuspendAwareness();
    }
    return 1;
}

RwInt32 countedEnemyCommand(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    if (SmallEnemy* counted = m.GetEnemyCountBoxes().GetCountedEnemy(e.p[0]))
        counted->SetCommand(e.p[1], 1);
    return 1;
}
RwInt32 music(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    if (e.p[1] == 1)
        sinks().RestartBGM();
    else
        sinks().StopBGM();
    return 1;
}
RwInt32 lightPulse(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    sinks().SetLightPulse(e.p[1] == 1 ? 1 : 0);
    return 1;
}
RwInt32 vibration(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    if (e.p[1] == 0)
        sinks().StopAllVibration();
    else
        sinks().StartVibration(e.p[1], 3, -1);
    return 1;
}
RwInt32 shake(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    sinks().Shake(e.p[1] < 1 ? 1.0f : RwReal(e.p[1]), e.p[2] < 1 ? 1.0f : RwReal(e.p[2]) / 1000.0f);
    return 1;
}
RwInt32 talkEvent(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    if (StagePartner* who = partner(e.p[0])) who->SetTalkEvent(e.p[1]);
    return 1;
}
RwInt32 message(StageEventManager&, RwInt32 n, const StageEvent& e, bool& later)
{
    later = true;
    sinks().ShowMessage(static_cast<std::int16_t>(e.p[1]), n);
    return 1;
}
RwInt32 partner16(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    if (StagePartner* who = partner(e.p[0])) who->RunCommand(16, 0, 0);
    return 1;
}
// The train boss queues the event once the train is off the track: queued
// here as well, its follow-up would run twice.
RwInt32 removeTrain(StageEventManager&, RwInt32 n, const StageEvent&, bool& later)
{
    ::StageWorld* world = GetStageWorld();
    BossObject* boss = world != nullptr ? world->GetBoss() : nullptr;
    if (auto* train = dynamic_cast<TrainBoss*>(boss))
    {
        later = true;
        train->RemoveTrain(n);
    }
    return 1;
}
// Type 476: the boss begins its fight; in the last stage the HUD's energy
// bar (the fight's time limit, holding the boss's progress bar) comes on.
RwInt32 bossBattle(StageEventManager&, RwInt32, const StageEvent&, bool&)
{
    ::StageWorld* world = GetStageWorld();
    if (BossObject* boss = world != nullptr ? world->GetBoss() : nullptr) boss->Activate();
    if (world != nullptr && world->GetStageNumber() == energyBarStage) sinks().ShowEnergyBar();
    return 1;
}
RwInt32 sound(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    sinks().PlaySound(e.p[0], nullptr, 0);
    return 1;
}
RwInt32 rankClear(StageEventManager&, RwInt32 n, const StageEvent&, bool& later)
{
    later = true;
    sinks().ShowRankClear(n);
    return 1;
}
RwInt32 energyBarEvent(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    sinks().SetEnergyBarEvent(e.p[1]);
    return 1;
}
RwInt32 defeatAll(StageEventManager&, RwInt32, const StageEvent&, bool& later)
{
    later = true;
    if (SmallEnemyManager* list = enemies()) list->DefeatAll();
    return 1;
}
RwInt32 playerMessage(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    // The player reads the giver's partner type from the message's kind.
    if (MainChar* pc = player()) pc->OnMessage(Message::HealthMaximumUp, e.p[1], nullptr, 0);
    return 1;
}
RwInt32 freezePlayer(StageEventManager&, RwInt32, const StageEvent&, bool&)
{
    if (MainChar* pc = player()) pc->SetFrozen(1);
    return 1;
}
RwInt32 explanation(StageEventManager&, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    ::StageWorld* world = GetStageWorld();
    if (e.p[1] != 1)
        sinks().HideExplanation();
    else if (world != nullptr && world->GetStageNumber() == energyBarStage)
        sinks().ShowExplanationPage(e.p[0]);
    return 1;
}

// Type 488: the turnable effect at a pose, added or removed.
RwInt32 turnableEffect(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    if (e.p[2] != 1)
    {
        m.GetGimmicks().Remove(488, e.p[0]);
        return 1;
    }
    const StagePose* found = pose(m, e.p[1]);
    if (found == nullptr) return 1;
    RwMatrix matrix = PoseMatrix(found->position, found->direction);
    const RwV3d& d = found->direction;
    if (std::fabs(d.y) > 0.6f)
    {
        // Nearly upright: the world X axis stands in for the right axis.
        RwV3d up{d.y * 0.0f - d.z * 0.0f, d.z * 1.0f - d.x * 0.0f, d.x * 0.0f - d.y * 1.0f};
        const RwReal ul = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
        const RwReal al = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (ul > 0.0f && al > 0.0f)
        {
            matrix.at = {d.x / al, d.y / al, d.z / al};
            matrix.up = {up.x / ul, up.y / ul, up.z / ul};
            matrix.right = {matrix.up.y * matrix.at.z - matrix.up.z * matrix.at.y,
                            matrix.up.z * matrix.at.x - matrix.up.x * matrix.at.z,
                            matrix.up.x * matrix.at.y - matrix.up.y * matrix.at.x};
        }
    }
    m.GetGimmicks().Add(488, 0, e.p[0], &matrix);
    return 1;
}
// Type 492: an effect region at a point, facing the world Z axis.
RwInt32 effectTrigger(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    const RwV3d* at = point(m, e.p[0]);
    if (at == nullptr) return 1;
    const RwMatrix matrix = PoseMatrix(*at, {0, 0, 1});
    if (EventGimmick* g = m.GetGimmicks().Add(492, 0, 0, &matrix)) g->SetValue(e.p[1]);
    return 1;
}
// Type 704: the turnable effect of the id is turned.
RwInt32 turnEffect(StageEventManager& m, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    if (EventGimmick* g = m.GetGimmicks().Find(488, e.p[0])) g->SetValue(e.p[1]);
    return 1;
}
// Type 460: a screen. The stage-failed and stage-clear screens (4, 34) come
// over the stage's closing overlay, 20 also ends the stage for the ranking,
// 27 is the stage title card; the screen queues the event when it is done.
// The stage-failed menu (4) belongs to a screen set that no game state
// builds: asked for in a stage, the stage-failed screen that a failed stage
// shows (34, on to the ranking) comes instead, where an empty screen would
// keep the pad from the game for good.
RwInt32 screen(StageEventManager&, RwInt32 n, const StageEvent& e, bool& later)
{
    later = true;
    RwInt32 id = e.p[0];
    if (id == UIScreenId::StageFail && !sinks().IsScreenBuilt(id)) id = UIScreenId::StageClear;
    if (SceneSwitcher* switcher = GetSceneSwitcher())
    {
        if ((id == 4 || id == 34) && switcher->currentSubStateId != 18)
            switcher->RequestSubState(18);
        else if (id == 20)
            switcher->RequestState(10);
    }
    if (id == 27)
    {
        if (UIManager* ui = GetUIManager()) ui->ShowStageTitle(n);
    }
    else
        sinks().ShowScreen(id, -1, n, 0);
    return 1;
}
// Type 474: the lift gimmick moves up (p1 = 1) or down and queues the event
// when it is there.
RwInt32 lift(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    later = true;
    if (auto* g = dynamic_cast<LiftGimmick*>(m.GetGimmicks().Find(474, 0)))
        g->Start(n, e.p[1] == 1 ? 1 : 0);
    return 1;
}

// Type 458: an effect at a pose (the world's origin for pose 0), looping
// and kept by the stage world when asked; otherwise the kept effect of the
// number stops.
RwInt32 stageEffect(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    const RwInt32* p = e.p;
    if (p[1] != 1)
    {
        sinks().StopKeptEffect(p[0]);
        return 1;
    }
    RwMatrix matrix{};
    matrix.right = {1, 0, 0};
    matrix.up = {0, 1, 0};
    matrix.at = {0, 0, 1};
    if (p[2] != 0)
    {
        const StagePose* at = pose(m, p[2]);
        if (at == nullptr) return 1;
        matrix = PoseMatrix(at->position, at->direction);
    }
    sinks().PlayKeptEffect(p[0], p[3] == 1 ? 1 : 0, matrix);
    return 1;
}

// Type 472: when p1 is 1, the flow data's stage word below p2 runs p4 at
// once, else p3.
RwInt32 stageWordBranch(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    const GameFlowData* flow = GetGameFlowData();
    if (e.p[1] != 1 || flow == nullptr) return 1;
    m.RunEvent(flow->stageWord < e.p[2] ? e.p[4] : e.p[3]);
    return 1;
}

// Type 475: stage video p0 (its number counts in hundreds by the stage).
// The stage's last videos play as the ending state instead; some videos
// keep the stage from being drawn again after them.
RwInt32 video(StageEventManager&, RwInt32 n, const StageEvent& e, bool& later)
{
    later = true;
    ::StageWorld* world = GetStageWorld();
    const RwInt32 stage = world != nullptr ? world->GetStageNumber() : 0;
    const std::int64_t v =
        static_cast<std::int64_t>(e.p[0]) + 100 * static_cast<std::int64_t>(stage);
    GameFlowData* flow = GetGameFlowData();
    constexpr std::int64_t hidden[] = {302, 602, 801, 902, 1101, 1202, 1502, 1601, 1602, 1603};
    if (flow != nullptr && std::find(std::begin(hidden), std::end(hidden), v) != std::end(hidden))
        flow->stageMovie = 1;
    sinks().StopAllVibration();
    sinks().StopBGM();
    char name[32];
    std::snprintf(name, sizeof name, "v%04lld", static_cast<long long>(v));
    if (v >= 1601 && v <= 1603)
    {
        if (flow != nullptr)
        {
            std::snprintf(flow->movieName, sizeof flow->movieName, "%s", name);
            flow->goToRanking = v == 1603 ? 0 : 1;
            flow->skipRender = 0;
            flow->stageMovie = 0;
        }
        if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestState(24);
        return 1;
    }
    sinks().PlayMovie(name, n, flow == nullptr || flow->stageMovie == 0 ? 1 : 0);
    return 1;
}

// Type 480: mission line p0 selected (p1 = 0) or marked done (p1 = 1).
RwInt32 mission(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    if (e.p[1] == 0)
        sinks().SelectMission(e.p[0]);
    else if (e.p[1] == 1)
        sinks().MarkMissionDone(e.p[0]);
    return 1;
}
RwInt32 firstOpenMission(StageEventManager&, RwInt32, const StageEvent&, bool&)
{
    sinks().SelectFirstOpenMission();
    return 1;
}

// Type 483: the partner of the type hides, with its effect and sound where
// it stands, and queues the event when it is gone. A partner that is not in
// the stage cannot: the event chains on by itself so the sequence goes on.
RwInt32 partnerHides(StageEventManager&, RwInt32 n, const StageEvent& e, bool& later)
{
    StagePartner* who = partner(e.p[0]);
    if (who == nullptr) return 1;
    later = true;
    const RwMatrix* facing = who->GetMatrix();
    const RwMatrix at = facing != nullptr ? *facing : RwMatrix{};
    who->RunCommand(9, n, 0);
    sinks().PlayEffect(44, at, 0);
    sinks().PlaySound(10004, &at.pos, 0);
    return 1;
}

// Type 493: the follower of the type is unlocked in the running game.
RwInt32 unlockPartner(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    if (GameFlowData* flow = GetGameFlowData()) flow->stageFlags[PartnerUnlockIndex(e.p[1])] = 1;
    return 1;
}
// Type 494: the stage's notice flag of the home resident of the type.
RwInt32 residentNotice(StageEventManager&, RwInt32, const StageEvent& e, bool&)
{
    if (auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld()))
        world->noticeCounters[GetPartnerFlagIndex(e.p[1])] = 1;
    return 1;
}
// Type 707: the stage's result word of the partner of the type. A type
// without a result word marks nothing: it must not stand for another
// partner's.
RwInt32 partnerResult(StageEventManager&, RwInt32 n, const StageEvent& e, bool&)
{
    const RwInt32 slot = PartnerResultSlot(e.p[1]);
    if (slot < 0)
    {
        DebugPrintf("stage events: event %d names partner type %d, which has no result word\n", n,
                    e.p[1]);
        return 1;
    }
    if (auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld()))
        world->resultWords[slot] = 1;
    return 1;
}
// Type 497: the flow data's special condition is met.
RwInt32 specialCondition(StageEventManager&, RwInt32, const StageEvent&, bool&)
{
    if (GameFlowData* flow = GetGameFlowData()) flow->specialCondition = 1;
    return 1;
}
// Type 499: a hint line; nothing queues the event.
RwInt32 hint(StageEventManager&, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    sinks().ShowHint(e.p[0], e.p[1]);
    return 1;
}
// Type 701: control line p0 asked for (p1 = 1) or withdrawn; nothing
// queues the event.
RwInt32 controlLine(StageEventManager&, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    sinks().MarkHint(e.p[0], e.p[1] == 1 ? 1 : 0);
    return 1;
}
// Type 703: the HUD goes (the UI manager's HUD-shown flag is cleared, as
// before the stage title card) and the chain ends here.
RwInt32 hideHud(StageEventManager&, RwInt32, const StageEvent&, bool& later)
{
    later = true;
    sinks().SetHudShown(0);
    return 1;
}
// Type 708: the listed (stopped) partner p0 goes to pose p1 and stops
// there, and queues the event when it arrives. Without such a partner or
// pose the event chains on by itself.
RwInt32 listedPartnerToPose(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    ::StageWorld* world = GetStageWorld();
    if (world == nullptr || e.p[0] < 1 || e.p[0] > world->GetListedTypeCount()) return 1;
    StagePartner* who = partner(world->GetListedType(e.p[0] - 1));
    const StagePose* at = pose(m, e.p[1]);
    if (who == nullptr || at == nullptr) return 1;
    later = true;
    RwMatrix matrix = PoseMatrix(at->position, at->direction);
    who->RunCommand(5, n, asParam(&matrix));
    who->RunCommand(0, 0, 0);
    return 1;
}

struct Entry
{
    RwInt32 type;
    Action action;
};
constexpr Entry entries[] = {
    {101, playerCommand},
    {408, eventCamera},
    {413, music},
    {414, enemyCommand},
    {424, enemyGroup},
    {437, lightPulse},
    {438, partnerCommand},
    {441, vibration},
    {442, shake},
    {443, talkEvent},
    {444, message},
    {445, partner16},
    {447, countedEnemyCommand},
    {448, removeTrain},
    {476, bossBattle},
    {484, enemiesInBox},
    {485, sound},
    {489, rankClear},
    {490, energyBarEvent},
    {491, defeatAll},
    {495, playerMessage},
    {496, freezePlayer},
    {705, explanation},
    {474, lift},
    {488, turnableEffect},
    {492, effectTrigger},
    {704, turnEffect},
    {460, screen},
    {458, stageEffect},
    {472, stageWordBranch},
    {475, video},
    {480, mission},
    {483, partnerHides},
    {493, unlockPartner},
    {494, residentNotice},
    {497, specialCondition},
    {499, hint},
    {701, controlLine},
    {703, hideHud},
    {706, firstOpenMission},
    {707, partnerResult},
    {708, listedPartnerToPose},
};
} // namespace

void RegisterStageEventTypes()
{
    for (const Entry& entry : entries)
        StageEventManager::SetAction(entry.type, entry.action);
    RegisterEventObjectTypes();
}
} // namespace stage
