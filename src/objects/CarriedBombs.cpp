#include "src/objects/CarriedBombs.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "src/common/effectservices.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/common/visualservices.h"
#include "src/framework/framework.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/services/collisionregistry.h"
#include "src/ui/uidraw.h"

#include <cmath>
#include <vector>

namespace objects
{
namespace
{
constexpr RwInt32 kCarried = 2;
constexpr RwInt32 kThrown = 3;
constexpr RwInt32 kCountdownBomb = 222;
constexpr RwInt32 kThrowHint = 1;
constexpr RwReal kBallRadius = 5.58f;
constexpr RwInt32 kBossUfo = ObjectType::BossUfo;
constexpr RwInt32 kBossPart = 522;

const RwMatrix* CameraMatrix()
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    RwFrame* frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    return frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
}

void AddShadow(const RwV3d* at, RwReal radius, RwInt32 farCut)
{
    ShadowManager* shadows = GetShadowManager();
    if (shadows != nullptr && at != nullptr) shadows->AddCaster(at, radius, 1, farCut, nullptr);
}

void RemoveShadow(const RwV3d* at)
{
    ShadowManager* shadows = GetShadowManager();
    if (shadows != nullptr && at != nullptr) shadows->RemoveCaster(at);
}

// A model without its hold frame is carried as it stands.
void HoldAsIs(RwMatrix& inverse)
{
    inverse = RwMatrix{};
    inverse.right = {1, 0, 0};
    inverse.up = {0, 1, 0};
    inverse.at = {0, 0, 1};
    RwMatrixMarkChanged(&inverse);
}
} // namespace

// --- CountdownBomb -------------------------------------------------------------

void CountdownBomb::InitBomb(RwInt32 type, bool countdown, RwInt32 shadowFarCut)
{
    InitKind(type, 7.0f, 8.3f, "hand");
    if (m_pHoldFrame == nullptr) HoldAsIs(m_mInverseHold);
    m_fReach = 10.0f;
    m_bCountdown = countdown;
    m_fCountdown = countdown ? 9.9f : 0.0f;
    m_bDetonate = 0;
    AddShadow(GetPosition(), 4.0f, shadowFarCut);
}

void CountdownBomb::Init(std::intptr_t parameter)
{
    (void)parameter;
    InitBomb(kCountdownBomb, true, 0);
    for (int i = 0; i < 4; ++i)
    {
        m_aDigitQuad[i].objNormal = {0, 0, 1};
        m_aDigitQuad[i].color = 0xFFFFFFFFu;
        m_aDigitQuad[i].v = (i == 0 || i == 2) ? 0.0f : 1.0f;
    }
    UpdateDigit();
}

void rbomb::Init(std::intptr_t parameter)
{
    (void)parameter;
    InitBomb(250, false, 1);
}

void CountdownBomb::UpdateDigit()
{
    if (const RwMatrix* camera = CameraMatrix())
    {
        m_mBillboard = *camera;
        const RwV3d up{0, 1, 0};
        RwMatrixRotate(&m_mBillboard, &up, 180.0f, rwCOMBINEPRECONCAT);
    }
    if (const RwV3d* at = GetPosition()) m_mBillboard.pos = Add(*at, {0, 7.0f, 0});
    RwMatrixMarkChanged(&m_mBillboard);
    const RwReal whole = std::floor(m_fCountdown);
    const RwReal f = m_fCountdown - whole;
    const RwReal u0 = 18.0f * whole / 256.0f;
    const RwReal u1 = 18.0f * (whole + 1.0f) / 256.0f;
    m_aDigitQuad[0].objVertex = {-5.0f - f, 5.0f + f, 0};
    m_aDigitQuad[1].objVertex = {-5.0f - f, -5.0f, 0};
    m_aDigitQuad[2].objVertex = {5.0f + f, 5.0f + f, 0};
    m_aDigitQuad[3].objVertex = {5.0f + f, -5.0f, 0};
    m_aDigitQuad[0].u = m_aDigitQuad[1].u = u0;
    m_aDigitQuad[2].u = m_aDigitQuad[3].u = u1;
}

void CountdownBomb::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                              GameMessageParam param)
{
    (void)senderType;
    (void)param;
    if (!IsBlow(message) || m_bDetonate == 1) return;
    // One countdown bomb's blast never sets off another.
    if (sender != nullptr && sender->GetObjectType() == kCountdownBomb) return;
    m_bDetonate = 1;
}

void CountdownBomb::UpdateDistance()
{
    if (m_nState == kCarried)
        Unselectable(2000.0f);
    else
        InteractiveObject::UpdateDistance();
}

void CountdownBomb::Update(RwReal dt)
{
    if (m_bDetonate == 1)
    {
        Explode();
        return;
    }
    const RwV3d* at = GetPosition();
    if (at != nullptr) m_vInteractPoint = Sub(*at, {0, 3.5f, 0});
    if (m_nState == kThrown)
    {
        RwV3d step{0, 0, 0};
        const RwV3d up{0, 1, 0};
        if (m_pArc != nullptr) m_pArc->Step(&m_vThrowDirection, &up, dt, &step);
        TranslateFrame(step);
        CollisionRegistry* registry = GetCollisionRegistry();
        const RwV3d* now = GetPosition();
        if (registry != nullptr && now != nullptr)
        {
            const RwV3d from = *now;
            if (registry->QuerySphere(this, &from, nullptr, 7.0f,
                                      CollisionMask::AllButCameraAndCharacters, 0, nullptr) > 0)
                m_bDetonate = 1;
        }
        return;
    }
    if (!m_bCountdown) return;
    m_fCountdown -= dt;
    if (m_fCountdown > 0)
        UpdateDigit();
    else
        m_bDetonate = 1;
}

void CountdownBomb::Render()
{
    if (m_nState == kThrown || m_nState == FreeState) return;
    auto* manager = dynamic_cast<InteractiveObjectManager*>(GetInteractiveObjectManager());
    RwTexture* numbers = manager != nullptr ? manager->GetNumberTexture() : nullptr;
    // A stage without the number texture shows no digit.
    if (numbers == nullptr) return;
    UISetTextureRaster(RwTextureGetRaster(numbers));
    if (RwIm3DTransform(m_aDigitQuad, 4, &m_mBillboard, 0x19) != nullptr)
    {
        RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP);
        RwIm3DEnd();
    }
}

void CountdownBomb::Launch(RwReal vertical, RwReal horizontal, const RwV3d& direction)
{
    SetState(kThrown);
    if (m_pArc == nullptr) m_pArc = std::make_unique<JumpArc>();
    m_pArc->Start(vertical, horizontal);
    m_vThrowDirection = direction;
    PlaySoundHere(301);
    Vibrate(1);
    GetKindOutlets().MarkHint(kThrowHint, 0);
}

void CountdownBomb::Throw(const RwV3d* vertical, const RwV3d* horizontal, const RwV3d* direction)
{
    // The player hands speeds over through the vectors' first reals.
    Launch(vertical != nullptr ? vertical->x : 0.0f, horizontal != nullptr ? horizontal->x : 0.0f,
           direction != nullptr ? *direction : RwV3d{0, 0, 0});
}

void rbomb::Throw(const RwV3d* vertical, const RwV3d* horizontal, const RwV3d* direction)
{
    (void)vertical;
    (void)horizontal;
    (void)direction;
    const RwMatrix* player = StagePlayerMatrix();
    Launch(100.0f, 140.0f, player != nullptr ? player->at : RwV3d{0, 0, 0});
}

RwInt32 CountdownBomb::Interact()
{
    SetState(kCarried);
    m_bGrounded = 1;
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, 0);
    GetKindOutlets().MarkHint(kThrowHint, 1);
    return 1;
}

void CountdownBomb::ReturnToPool()
{
    SetState(FreeState);
    Activate(0);
    RemoveShadow(GetPosition());
}

void CountdownBomb::Explode()
{
    const bool held = m_nState == kCarried;
    ReturnToPool();
    if (const RwMatrix* world = WorldMatrix()) GetObjectOutlets().PlayEffect(411, world);
    PlaySoundHere(405);
    RwV3d* at = GetPosition();
    const auto here = reinterpret_cast<GameMessageParam>(at);
    if (held)
    {
        if (GameObject* player = StagePlayer())
            player->OnMessage(Message::Hit, kCountdownBomb, this, here);
        GetKindOutlets().MarkHint(kThrowHint, 0);
        return;
    }
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr || at == nullptr) return;
    const RwV3d from = *at;
    if (registry->QuerySphere(this, &from, nullptr, 35.0f, CollisionMask::AllButCamera, 0,
                              nullptr) == 0)
        return;
    // The receivers may query the registry themselves.
    const std::vector<GameObject*> reached = registry->hits;
    bool spare = false;
    StageWorld* stage = GetStageWorld();
    if (stage != nullptr && stage->GetStageNumber() == 16)
        for (GameObject* other : reached)
            spare = spare || (other != nullptr && other->GetObjectType() == ObjectType::BossRobot);
    for (GameObject* other : reached)
    {
        if (other == nullptr) continue;
        if (spare && other->GetObjectType() == ObjectType::Character1) continue;
        other->OnMessage(Message::Hit, kCountdownBomb, this, here);
    }
}

// --- LooseBaseball -------------------------------------------------------------

void LooseBaseball::Init(std::intptr_t parameter)
{
    (void)parameter;
    InitKind(223, 8.0f, kBallRadius, "hand");
    if (m_pHoldFrame == nullptr) HoldAsIs(m_mInverseHold);
    m_vInteractOffset = {0, -5.38f, 0};
    AddShadow(GetPosition(), 5.0f, 0);
    m_bGrounded = 0;
}

void LooseBaseball::UpdateDistance()
{
    if (m_nState == kCarried)
        Unselectable();
    else
        InteractiveObject::UpdateDistance();
}

void LooseBaseball::Throw(const RwV3d* vertical, const RwV3d* horizontal, const RwV3d* direction)
{
    (void)vertical;
    (void)horizontal;
    SetState(kThrown);
    RwV3d d = direction != nullptr ? *direction : RwV3d{0, 0, 0};
    RwV3dNormalize(&d, &d);
    m_vThrowDirection = d;
    PlaySoundHere(301);
    Vibrate(1);
}

RwInt32 LooseBaseball::Interact()
{
    SetState(kCarried);
    m_bGrounded = 1;
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, 0);
    return 1;
}

void LooseBaseball::ReturnToPool()
{
    SetState(FreeState);
    Activate(0);
    RemoveShadow(GetPosition());
}

void LooseBaseball::Return(GameObject* met, const RwV3d& direction)
{
    const RwV3d* at = GetPosition();
    const RwV3d from = at != nullptr ? *at : RwV3d{0, 0, 0};
    const bool boss = met != nullptr && met->GetObjectType() == kBossUfo;
    ReturnToPool();
    if (AmmoManager* ammo = GetAmmoManager())
        ammo->SpawnAmmo(637, &from, &direction, boss ? met : nullptr);
}

void LooseBaseball::Update(RwReal dt)
{
    const RwV3d* at = GetPosition();
    CollisionRegistry* registry = GetCollisionRegistry();
    if (at == nullptr) return;
    m_vInteractPoint = Add(*at, m_vInteractOffset);
    if (registry == nullptr) return;
    const RwV3d from = *at;
    if (m_nState != kThrown)
    {
        // Lying or carried: it keeps dropping one unit a frame onto what
        // holds it.
        m_bGrounded = 0;
        RwV3d drop{0, -1.0f, 0};
        registry->MoveAndSlide(this, &from, &drop, kBallRadius,
                               CollisionMask::AllButCameraAndCharacters, 0, 0, nullptr);
        TranslateFrame(drop);
        return;
    }
    auto isBoss = [](GameObject* o)
    {
        const RwInt32 type = o != nullptr ? o->GetObjectType() : 0;
        return type == kBossUfo || type == kBossPart;
    };
    if (registry->SweepSphere(this, &from, nullptr, kBallRadius,
                              CollisionMask::AllButCameraAndCharacters, 0, nullptr) != 0 &&
        isBoss(registry->GetHit(0)))
    {
        RwV3d back = Scale(m_vThrowDirection, -1.0f);
        RwV3dNormalize(&back, &back);
        Return(registry->GetHit(0), back);
        return;
    }
    const RwReal distance = 500.0f * dt;
    const RwInt32 steps = static_cast<RwInt32>(std::floor(distance * 0.17921147f)) + 1;
    const RwV3d step = Scale(m_vThrowDirection, distance / static_cast<RwReal>(steps));
    RwV3d p = from;
    RwV3d total{0, 0, 0};
    for (RwInt32 i = 0; i < steps; ++i)
    {
        RwV3d allowed = step;
        if (registry->MoveAndSlide(this, &p, &allowed, kBallRadius,
                                   CollisionMask::AllButCameraAndCharacters, 0, 1, nullptr) == 0)
        {
            p = Add(p, step);
            total = Add(total, step);
            continue;
        }
        GameObject* met = registry->GetHit(0);
        if (!isBoss(met))
        {
            // It climbs a radius and goes on next frame.
            total.y += kBallRadius;
            break;
        }
        RwV3d n = Sub(allowed, step);
        RwV3dNormalize(&n, &n);
        RwV3d r = Sub(step, Scale(n, 2.0f * Dot(step, n)));
        r.y = 0;
        RwV3dNormalize(&r, &r);
        Return(met, r);
        return;
    }
    TranslateFrame(total);
}

} // namespace objects
