#include "src/objects/Switch.h"

#include "engine/core/rwframe.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/framework/GameFlowData.h"
#include "src/services/AnimController.h"

namespace objects
{
namespace
{
constexpr RwInt32 kSwitching = 2;

void LockInput(std::uint32_t on)
{
    if (GameFlowData* flow = GetGameFlowData()) flow->inputLock = on;
}
} // namespace

// --- Switch --------------------------------------------------------------------

void Switch::Init(std::intptr_t parameter)
{
    InitKind(parameter, 215, 15.0f, 9.01f);
    const auto* record = reinterpret_cast<const SwitchParam*>(parameter);
    const SwitchParam words = record != nullptr ? *record : SwitchParam{};
    m_nOffEvent = static_cast<std::uint16_t>(words.offEvent);
    m_nOnEvent = static_cast<std::uint16_t>(words.onEvent);
    m_bOn = words.on;
    // The clip of its position brings it into its pose.
    PlayClipOnce(m_bOn != 0 ? 1 : 2, Switched);
    m_bBusy = 0;
}

void Switch::Update(RwReal dt)
{
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
    PointAtPosition();
}

RwInt32 Switch::Interact()
{
    if (m_bBusy != 0) return 1;
    // A direction is locked while its event refuses to run (or it has none):
    // the event may test a flag of the stage before it lets the switch go.
    const RwInt32 event = m_bOn != 0 ? m_nOffEvent : m_nOnEvent;
    if (RunStageEventResult(event) == 0) return 1;
    m_bOn = m_bOn != 0 ? 0 : 1;
    SetState(kSwitching);
    m_bBusy = 1;
    PlaySoundHere(35);
    PlayClipOnce(m_bOn != 0 ? 1 : 2, Switched);
    return 1;
}

void Switch::Switched(RwInt32 clip, void* data)
{
    (void)clip;
    auto* self = Ending<Switch>(data);
    self->SetState(0);
    self->m_bBusy = 0;
}

// --- switchbar -----------------------------------------------------------------

void switchbar::Release()
{
    m_Marker.Stop();
    InteractiveObject::Release();
}

void switchbar::Init(std::intptr_t parameter)
{
    InitKind(parameter, 246, 8.0f, 8.27f);
    m_bDone = 0;
    m_nEvent = static_cast<RwInt32>(parameter);
    m_bEnabled = 1;
    m_Marker = HeldEffect{};
    if (RwFrame* frame = Frame())
    {
        RwMatrix* modelling = RwFrameGetMatrix(frame);
        modelling->pos.y -= 2.5f;
        RwMatrixMarkChanged(modelling);
        RwFrameMarkDirty(frame);
        RwMatrix above = *RwFrameGetWorldMatrix(frame);
        above.pos.y += 10.0f;
        if (m_Marker.Start(532, &above)) GetObjectOutlets().SetEffectLoop(m_Marker.handle);
    }
    // The point stays where the base put it until the bar is used.
    m_bPointDirty = 0;
}

void switchbar::UpdateDistance()
{
    if (m_bEnabled == 1 && m_bPointDirty == 0 && m_bDone == 0)
        InteractiveObject::UpdateDistance();
    else
        Unselectable(2000.0f);
}

RwInt32 switchbar::Interact()
{
    if (m_bEnabled != 1 || m_bPointDirty != 0) return 0;
    // Locked before the clip: a pull that ends at once releases it again.
    LockInput(1);
    m_bPointDirty = 1;
    m_bEnabled = 0;
    PlaySoundHere(35);
    m_Marker.Stop();
    PlayClipOnce(1, Pulled);
    return 1;
}

void switchbar::Pulled(RwInt32 clip, void* data)
{
    (void)clip;
    auto* self = Ending<switchbar>(data);
    if (self->m_pAnimCtrl != nullptr) self->m_pAnimCtrl->SetClip(0, -1, nullptr, nullptr);
    RunStageEvent(self->m_nEvent);
    self->m_bDone = 1;
    LockInput(0);
}

} // namespace objects
