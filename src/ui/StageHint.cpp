/*
 * Keeps two text boxes, one for control lines and one for hints, and decides each frame what they
 * show. Objects raise flags through MarkHint, and Update turns the flags into one control line,
 * while ShowHint starts a hint that Update later times out. Both load paths free the old state,
 * fill the boxes and finish in prepare, which sizes the flag array from the control table.
 */
#include "src/ui/StageHint.h"

#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/UIManager.h"

#include <cmath>

namespace
{
std::int32_t stageNumber()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetStageNumber() : 0;
}

// The second character's pack keeps its texts under "inp2\".
bool firstCharacterPack()
{
    // Without flow data the first character's pack is assumed.
    GameFlowData* flow = GetGameFlowData();
    return flow == nullptr || flow->currentPackCharacter == 1;
}

SymbolTextBox* makeBox()
{
    auto* box = new SymbolTextBox;
    box->SetDrawMode(1);
    box->SetTextColour(250, 250, 250, 255);
    box->SetOutlineColour(0, 0, 0, 255);
    return box;
}

// Takes the pointer by reference and clears it, so freeing twice does nothing the second time.
void freeBox(SymbolTextBox*& box)
{
    if (box == nullptr) return;
    box->Release();
    delete box;
    box = nullptr;
}
} // namespace

void StageHint::Load()
{
    Free();
    const bool first = firstCharacterPack();
    const char* control = stageNumber() == 0
                              ? (first ? "inp\\stageCtl0.txt" : "inp2\\stageCtl0.txt")
                              : (first ? "inp\\stageCtl.txt" : "inp2\\stageCtl.txt");
    m_controlBox = makeBox();
    m_controlBox->ReadInpTable(control);
    m_hintBox = makeBox();
    m_hintBox->ReadInpTable(first ? "inp\\stageHin.txt" : "inp2\\stageHin.txt");
    prepare();
}

void StageHint::LoadTables(const std::uint8_t* control, std::size_t controlSize,
                           const std::uint8_t* hint, std::size_t hintSize)
{
    Free();
    m_controlBox = makeBox();
    m_controlBox->ReadInpBytes(control, controlSize);
    m_hintBox = makeBox();
    m_hintBox->ReadInpBytes(hint, hintSize);
    prepare();
}

void StageHint::prepare()
{
    // The stage is remembered here because Update needs it again when it shows a line.
    m_stage = stageNumber();
    m_flagCount = m_controlBox->GetMessageCount();
    // In these two stages every control message is moved up by 20. Messages count from 1, and the
    // table must already be read.
    if (m_stage == 6 || m_stage == 16)
        for (std::int32_t n = 1; n <= m_flagCount; ++n)
            m_controlBox->ShiftMessage(n, 0, -20);
    // One flag per message, all starting at zero; an empty table gets no array, and the zero count
    // keeps it from being touched.
    m_flags = m_flagCount > 0 ? new std::int32_t[m_flagCount]() : nullptr;
    m_shownLine = 0;
    m_shownHint = 0;
    m_hintTimer = 0.0f;
    m_visible = 1;
    m_blinking = 0;
    m_blinkTimer = 0.0f;
}

void StageHint::Free()
{
    freeBox(m_controlBox);
    freeBox(m_hintBox);
    delete[] m_flags;
    m_flags = nullptr;
    m_flagCount = 0;
    m_shownLine = 0;
    m_shownHint = 0;
}

void StageHint::MarkHint(std::int32_t n, std::int32_t value)
{
    // Line numbers come from objects and stage event data.
    if (n < 1 || n > m_flagCount) return;
    m_flags[n - 1] = value;
}

void StageHint::StartBlink(std::int32_t value)
{
    // Needs a shown line and does not restart a running blink. The blink ends when Update brings
    // in a different line.
    if (m_shownLine == 0 || m_blinking) return;
    m_visible = 1;
    m_blinking = value;
    m_blinkTimer = 0.2f;
}

void StageHint::ShowHint(std::int32_t n, float seconds)
{
    if (m_hintBox == nullptr) return;
    m_hintBox->BeginMessage(n);
    m_hintBox->ShowAll(1, 0, 640);
    m_shownHint = n;
    // Zero, negative and NaN lengths fail the first test; the second turns away infinity, which
    // would never count down.
    m_hintTimer = seconds > 0.0f && std::isfinite(seconds) ? seconds : kHintTime;
}

void StageHint::Update(float dt)
{
    if (m_controlBox == nullptr) return;
    std::int32_t wanted = 0;
    for (std::int32_t i = 0; i < m_flagCount; ++i)
        if (m_flags[i])
        {
            wanted = i + 1;
            break;
        }
    if (wanted != 0 && wanted != m_shownLine)
    {
        m_controlBox->BeginMessage(wanted);
        m_controlBox->ShowAll(1, m_stage == 6 ? 70 : 0, 640);
        m_shownLine = wanted;
        m_blinking = 0;
        m_visible = 1;
    }
    else if (wanted == 0 && m_shownLine != 0)
    {
        m_controlBox->BeginMessage(0);
        m_shownLine = 0;
    }

    if (m_shownLine != 0 && m_blinking)
    {
        m_blinkTimer -= dt;
        if (m_blinkTimer <= 0.0f)
        {
            // The line is on for 0.2 seconds and off for 0.05.
            m_visible = !m_visible;
            m_blinkTimer = m_visible ? 0.2f : 0.05f;
        }
    }

    if (m_shownHint != 0)
    {
        m_hintTimer -= dt;
        if (m_hintTimer <= 0.0f)
        {
            if (m_hintBox != nullptr) m_hintBox->BeginMessage(0);
            m_shownHint = 0;
        }
    }
}

void StageHint::Render()
{
    UIManager* ui = GetUIManager();
    // An open screen or a frozen stage hides both lines, but their timers keep running in Update.
    // A missing manager does not block drawing.
    if (ui != nullptr && ui->GetCurrentScreenId() != kNoScreen) return;
    StageEventManager* events = GetStageEventManager();
    if (events != nullptr && events->GetFreezeFlag() != 0) return;
    if (m_shownLine != 0 && m_visible && m_controlBox != nullptr) m_controlBox->Render();
    if (m_shownHint != 0 && m_hintBox != nullptr) m_hintBox->Render();
}
