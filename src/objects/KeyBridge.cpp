/*
 * Runs two one-shot stage objects on top of the posed kinds. MechArm's Interact starts a timed
 * animation that Update steps through Pose, while WaterTank has no per-frame work and waits for a
 * blow message or a return to the pool, either of which leads to Burst. Both start from pose 0 in
 * Init.
 */
#include "src/objects/KeyBridge.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"

#include <cmath>

namespace objects
{
namespace
{
constexpr RwReal kSwingTime = 2.0f;
} // namespace

// --- MechArm -------------------------------------------------------------------

void MechArm::Init(std::intptr_t parameter)
{
    InitKind(parameter, 244, 15.0f, 36.51f);
    m_fAnimTime = 0;
    m_bPlaying = 0;
    m_fUsed = 0;
    Pose(0);
}

void MechArm::Update(RwReal dt)
{
    PointAtPosition();
    m_bPointDirty = 0;
    if (m_bPlaying == 0) return;
    m_fAnimTime += dt;
    // No pose is set at 2 seconds or after, so the bridge keeps the last pose reached before that
    // time.
    if (m_fAnimTime < kSwingTime)
        Pose(m_fAnimTime);
    else
    {
        m_bPlaying = 0;
        m_fAnimTime = 0;
    }
}

RwInt32 MechArm::Interact()
{
    MainChar* player = KindPlayer();
    if (m_fUsed != 0 || player == nullptr || player->GetKeyCount(ObjectType::KeyBlue) < 1) return 0;
    m_bPlaying = 1;
    // Stays set until the next Init, so one key buys one swing; the key itself is left for the
    // caller to take.
    m_fUsed = 1.0f;
    return 1;
}

// --- WaterTank -----------------------------------------------------------------

void WaterTank::Init(std::intptr_t parameter)
{
    InteractiveObject::Init(parameter);
    m_nType = 237;
    m_fSize = 12.0f;
    m_fReach = 15.0f;
    Pose(0);
}

void WaterTank::UpdateDistance()
{
    GameObject* player = StagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* own = GetPosition();
    // A square test: a player 90 away on both axes passes, although the true distance is about
    // 127.
    if (at != nullptr && own != nullptr && std::fabs(at->x - own->x) < 100.0f &&
        std::fabs(at->z - own->z) < 100.0f)
        InteractiveObject::UpdateDistance();
    else
        Unselectable();
}

void WaterTank::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    (void)param;
    if (IsActive() != 0 && IsBlow(message)) Burst();
}

void WaterTank::Burst()
{
    // A burst tank is in the pool; it cannot burst twice.
    if (m_nState == FreeState) return;
    PlaySoundHere(306);
    if (const RwMatrix* world = WorldMatrix())
    {
        GetObjectOutlets().PlayEffect(521, world);
        GetObjectOutlets().PlayEffect(705, world);
    }
    StageEventManager* events = GetStageEventManager();
    SpecialObjectManager* volumes = events != nullptr ? events->GetSpecialObjectManager() : nullptr;
    const RwV3d* at = GetPosition();
    if (volumes != nullptr && at != nullptr) volumes->RemoveVolumesInBox(*at, 48.0f);
    Activate(0);
    SetState(FreeState);
}

} // namespace objects
