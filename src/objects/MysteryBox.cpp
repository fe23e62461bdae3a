/*
 * Runs two boxes that trigger a stage event when used. mailBox runs its event inside Interact and
 * then lifts its lid by a timer, posing the model itself. MysteryBox is driven by clips: Interact
 * freezes the player and starts clip 1, and OnClipEnd picks each following step, runs the event
 * and at the end marks the box closed. Where a clip cannot start, Interact and Close call
 * OnClipEnd themselves, so the same steps happen without waiting.
 */
#include "src/objects/MysteryBox.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/AnimController.h"

#include <cmath>

namespace objects
{
namespace
{
constexpr RwReal kLidTime = 1.666f;
constexpr RwInt32 kBossStage = 16;

SmallEnemyManager* StageEnemies()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetSmallEnemyManager() : nullptr;
}
} // namespace

// --- mailBox -------------------------------------------------------------------

void mailBox::Init(std::intptr_t parameter)
{
    InitKind(parameter, 247, 15.0f, 8.3f);
    m_bPlaying = 0;
    m_fAnimTime = 0;
    m_bBossHeld = 0;
    Pose(0);
    m_nEvent = static_cast<RwInt32>(parameter);
}

void mailBox::Update(RwReal dt)
{
    if (const RwV3d* at = GetPosition()) m_vInteractPoint = Add(*at, {0, 1.0f, 0});
    if (m_bPlaying != 0)
    {
        m_fAnimTime += dt;
        if (m_fAnimTime < kLidTime)
            Pose(m_fAnimTime);
        else
        {
            // At the end of the lid time the pose of the previous update stays, and the box can be
            // used again from time 0.
            m_bPlaying = 0;
            m_fAnimTime = 0;
        }
    }
    // The hold lasts only while a screen is open: if the event has opened none by the next update,
    // the boss is released there.
    if (m_bBossHeld != 0 && ScreenOpen() == 0)
    {
        if (StageWorld* stage = GetStageWorld()) stage->SetBossPaused(false);
        m_bBossHeld = 0;
    }
}

void mailBox::UpdateDistance()
{
    if (StageFrozen() != 0)
        Unselectable();
    else
        InteractiveObject::UpdateDistance();
}

RwInt32 mailBox::Interact()
{
    if (m_bPlaying != 0) return 0;
    m_bPlaying = 1;
    RunStageEvent(m_nEvent);
    PlaySoundHere(305);
    StageWorld* stage = GetStageWorld();
    if (stage != nullptr && stage->GetStageNumber() == kBossStage)
    {
        stage->SetBossPaused(true);
        m_bBossHeld = 1;
    }
    return 1;
}

// --- MysteryBox ----------------------------------------------------------------

RwV3d* MysteryBox::GetPosition()
{
    return m_bOpen != 0 ? &m_vRaisedPoint : InteractiveObject::GetPosition();
}

// The callback data is passed as an ObjectKind pointer, the type Ending casts back from; another
// pointer type could arrive with the wrong address.
bool MysteryBox::Play(RwInt32 clip, RwInt32 followUp)
{
    return m_pAnimCtrl != nullptr &&
           m_pAnimCtrl->SetClip(clip, followUp, OnClipEnd, static_cast<ObjectKind*>(this)) != 0;
}

void MysteryBox::Init(std::intptr_t parameter)
{
    InitKind(parameter, 248, 15.0f, 8.3f);
    m_nEvent = static_cast<RwInt32>(parameter);
    // The closed idle; without clips the box simply stands closed.
    Play(4, -1);
    m_bOpen = 0;
}

void MysteryBox::OnClipEnd(RwInt32 clip, void* data)
{
    auto* box = Ending<MysteryBox>(data);
    switch (clip)
    {
        case 1:
            // The loop starts before the event, so if the event closes the box at once, clip 3
            // replaces the loop and not the other way round.
            box->Play(2, 2);
            RunStageEvent(box->m_nEvent);
            break;
        case 2:
            box->Play(2, 2);
            break;
        case 3:
            box->Play(4, -1);
            // m_bOpen stays set through the closing clip, so Interact refuses until that clip
            // ends.
            box->m_bOpen = 0;
            break;
        case 4:
            box->Play(4, -1);
            break;
        default:
            break;
    }
}

void MysteryBox::Update(RwReal dt)
{
    if (const RwV3d* at = GetPosition()) m_vInteractPoint = Add(*at, {0, 1.0f, 0});
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
}

void MysteryBox::UpdateDistance()
{
    GameObject* player = StagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* own = GetPosition();
    // Offered only while closed and unfrozen, with the player less than 3 units above or below the
    // box.
    if (m_bOpen == 0 && StageFrozen() == 0 && at != nullptr && own != nullptr &&
        std::fabs(at->y - own->y) < 3.0f)
        InteractiveObject::UpdateDistance();
    else
        Unselectable();
}

RwInt32 MysteryBox::Interact()
{
    if (IsActive() == 0 || m_bOpen != 0) return 0;
    RwFrame* frame = Frame();
    GameObject* player = StagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    if (frame != nullptr && at != nullptr)
    {
        RwMatrix* modelling = RwFrameGetMatrix(frame);
        RwV3d d = Sub(*at, modelling->pos);
        d.y = 0;
        // RwV3dNormalize returns the old length. Closer than 0.1 on the ground plane there is no
        // steady direction, so the box keeps its turn.
        if (RwV3dNormalize(&d, &d) >= 0.1f)
        {
            modelling->at = d;
            const RwV3d& up = modelling->up;
            // right = up x at: with up (0, 1, 0) and at (1, 0, 0) it becomes (0, 0, -1).
            modelling->right = {up.y * d.z - up.z * d.y, up.z * d.x - up.x * d.z,
                                up.x * d.y - up.y * d.x};
            RwMatrixMarkChanged(modelling);
            RwFrameMarkDirty(frame);
        }
    }
    // The sound comes before m_bOpen is set, since GetPosition then switches to the raised point.
    PlaySoundHere(317);
    if (const RwMatrix* world = WorldMatrix()) m_vRaisedPoint = Add(world->pos, {0, 10.0f, 0});
    m_bOpen = 1;
    if (StageEventManager* events = GetStageEventManager()) events->SetFreezeFlag(1);
    if (MainChar* main = KindPlayer()) main->SetFrozen(1);
    if (SmallEnemyManager* enemies = StageEnemies()) enemies->DisableAllAwareness();
    // Without the opening clip the box is open at once.
    if (!Play(1, -1)) OnClipEnd(1, static_cast<ObjectKind*>(this));
    return 1;
}

void MysteryBox::Close()
{
    if (MainChar* main = KindPlayer()) main->SetFrozen(0);
    if (SmallEnemyManager* enemies = StageEnemies()) enemies->EnableAllAwareness();
    if (!Play(3, -1)) OnClipEnd(3, static_cast<ObjectKind*>(this));
}

} // namespace objects
