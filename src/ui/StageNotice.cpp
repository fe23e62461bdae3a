/*
 * Reports partner flags and unlock counts as a chain of messages, one at a time. Init copies the
 * partner flags; Update then looks for the next step with something to say, shows it and waits for
 * its screen to close before moving on. Steps with nothing to report are passed over within one
 * call.
 */
#include "src/ui/StageNotice.h"

#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/framework/GameFlowData.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/UIManager.h"

namespace
{
// The count words of the running game that steps 4 to 8 report (words 35 to
// 39 of the game's flow data).
std::uint32_t* countWord(GameFlowData* flow, std::int32_t step)
{
    // Step 4 maps to counter 0 and step 8 to counter 4; other steps have none and give null.
    return flow != nullptr && step >= 4 && step <= 8 ? &flow->unlockCounters[step - 4] : nullptr;
}

void setNumberInsertion(std::int32_t on, std::int32_t number)
{
    UIManager* ui = GetUIManager();
    SymbolTextBox* box = ui != nullptr ? ui->GetTextBox() : nullptr;
    if (box == nullptr) return;
    box->SetNumberInsertion(on, number);
}
} // namespace

void StageNotice::Init()
{
    m_step = 1;
    m_waiting = 0;
    GameFlowData* flow = GetGameFlowData();
    for (int i = 0; i < 3; ++i)
        m_partnerFlags[i] = flow != nullptr ? flow->partnerFlags[i] : 0;
}

void StageNotice::Update(float)
{
    if (m_step >= kFinished) return;
    UIManager* ui = GetUIManager();
    if (ui == nullptr) return;
    // A pending switch still counts as waiting, since the current screen may read as none before
    // the message has opened.
    if (m_waiting && ui->GetCurrentScreenId() == kNoScreen && !ui->IsSwitchPending())
    {
        m_waiting = 0;
        ++m_step;
    }
    if (m_waiting) return;

    GameFlowData* flow = GetGameFlowData();
    static const std::int32_t kPartnerOfStep[3] = {106, 104, 108};
    for (std::int32_t step = m_step; step < kFinished; ++step)
    {
        std::int16_t message = 0;
        std::int32_t count = 0;
        std::uint32_t* word = countWord(flow, step);
        if (step <= 3)
        {
            if (m_partnerFlags[GetPartnerFlagIndex(kPartnerOfStep[step - 1])] == 1)
                message = static_cast<std::int16_t>(8 + step);
        }
        else if (word != nullptr && *word > 0)
        {
            count = static_cast<std::int32_t>(*word);
            // Each count step has two messages, for one and for several: step 5 gives 14 for a
            // count of 1 and 15 for a count of 3.
            message = static_cast<std::int16_t>(12 + 2 * (step - 4) + (count == 1 ? 0 : 1));
        }
        if (message == 0) continue;
        ui->ShowMessage(message, 0);
        m_waiting = 1;
        m_step = step;
        if (word != nullptr)
        {
            // The message's two "#" show the count.
            setNumberInsertion(1, count);
            *word = 0;
        }
        return;
    }
    // Nothing is left to report, so number insertion is switched off for later users of the shared
    // text box.
    setNumberInsertion(0, 0);
    m_step = kFinished;
}
