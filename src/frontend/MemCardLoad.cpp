/*
 * Runs the load side of the card menu on top of MemCardSave. Update leaves the checking state to
 * the base class and takes over the four states where loading differs from saving: the list, the
 * two timed results and leaving. A choice in the list goes to load(), which reads the file a
 * second time, copies the chosen record into the live progress and has it apply itself to the
 * game. The requests for the next stage or screen are made once, just before the state becomes
 * kLeaving.
 */
#include "src/frontend/MemCardLoad.h"

#include "src/common/debugout.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/frontend/FrontEndHost.h"

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr int kLineChecking = 3;
} // namespace

// The false turns off the card questions, so afterCheck goes on to the slot list whatever the
// card's status is.
MemCardLoad::MemCardLoad()
    : MemCardSave(Texts{76, kLoadScreenTextFile, kLoadScreenTextLines, kLoadScreenSource, false})
{
}

// The search starts one step past from, so -1 with step 1 tries slots 0, 1 and 2; with only slot 2
// used it returns 2, with none used -1.
int MemCardLoad::NextUsedSlot(int from, int step) const
{
    if (m_summaries == nullptr) return from;
    for (int slot = from + step; slot >= 0 && slot < kSlots; slot += step)
        if (m_summaries[slot].used == 1) return slot;
    return from;
}

void MemCardLoad::updateLoadList()
{
    beginSlotList();
    if (frontend::MenuDown())
    {
        frontend::PlaySE(kSoundMove);
        m_slotCursor = NextUsedSlot(m_slotCursor, 1);
    }
    else if (frontend::MenuUp())
    {
        frontend::PlaySE(kSoundMove);
        m_slotCursor = NextUsedSlot(m_slotCursor, -1);
    }
    else if (frontend::DecidePressed())
    {
        // The cursor can rest on an unused slot when no slot is used, so the slot is tested here
        // too.
        if (m_summaries == nullptr || m_summaries[m_slotCursor].used != 1)
        {
            frontend::PlaySE(kSoundEmptySlot);
            return;
        }
        frontend::PlaySE(kSoundDecide);
        load();
    }
    else if (frontend::CancelPressed() || frontend::PausePressed())
    {
        if (m_card != nullptr) m_card->EndCardAccess();
        frontend::RequestSubState(1);
        frontend::ShowScreen(FrontEndScreen::TitleScreen);
        m_state = kLeaving;
    }
}

void MemCardLoad::load()
{
    ProgressRecord* records = nullptr;
    const int read = m_card != nullptr ? m_card->LoadSlot(&records) : 0;
    ProgressRecord* live = GetProgressRecord();
    // The file may have changed or gone since the list was read: only a
    // fresh read of a slot still in use becomes the live progress.
    if (read != kMemCardOk || records == nullptr || live == nullptr ||
        records[m_slotCursor].used != 1)
    {
        DebugPrintf("MemCardLoad: slot %d could not be read (result %d)\n", m_slotCursor, read);
        setMessage(kLineFailed);
        m_state = kLoadFailed;
        return;
    }
    *live = records[m_slotCursor];
    live->ApplyToGame();
    setMessage(kLineLoaded);
    m_state = kLoaded;
}

std::int16_t MemCardLoad::Update(float frameTime)
{
    // kSlotList must not reach the base, whose list would start a save, and kLoaded and
    // kLoadFailed are values its switch does not know.
    if (m_state != kSlotList && m_state != kLoaded && m_state != kLoadFailed && m_state != kLeaving)
    {
        // The check is the save screen's; once it has read the slots the
        // cursor starts on the first used one.
        const bool checking = m_state == kChecking;
        MemCardSave::Update(frameTime);
        if (checking && m_state == kSlotList)
        {
            const int first = NextUsedSlot(-1, 1);
            m_slotCursor = first < 0 ? 0 : first;
        }
        // The base returns the save screen's number, so its result is dropped.
        return FrontEndScreen::MemCardLoad;
    }
    HighlightSlot();
    for (Answer& a : m_answers)
        a.shown = a.highlighted = false;
    switch (m_state)
    {
        case kSlotList:
            updateLoadList();
            break;
        case kLoaded:
            if (m_loadedTimer.Step(frameTime, 2.0f))
            {
                if (m_card != nullptr) m_card->EndCardAccess();
                if (GameFlowData* flow = GetGameFlowData()) flow->stageNumber = 0;
                frontend::RequestState(kHomeStageState);
                frontend::ShowScreen(-1);
                m_state = kLeaving;
            }
            break;
        case kLoadFailed:
            if (m_loadFailedTimer.Step(frameTime, 2.0f))
            {
                setMessage(kLineChecking);
                m_state = kChecking;
            }
            break;
        default: // leaving: the requests are made; nothing more to do
            return -1;
    }
    return m_state == kLeaving ? -1 : FrontEndScreen::MemCardLoad;
}
