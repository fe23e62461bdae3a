/*
 * Drives six small in-game screens, from a two-choice prompt to the stage-clear wait. Init resets
 * a screen's state and calls Layout, which sets up the sprites; Update then advances timers, fades
 * and menu choices, and Render draws what they left. Control passes on either through ShowScreen
 * on the UI manager, where a first argument of -1 closes the current screen, or through a state or
 * stage change. The explanation pages do neither and are steered from outside by ShowPage and
 * Hide. The UI manager, flow data and scene switcher are looked up when needed and tested for
 * null, so a missing one skips its step.
 */
#include "src/ui/InGameScreens.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpties.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/common/stageentry.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/audioplay.h"
#include "src/framework/framework.h"
#include "src/ui/PauseScreen.h"
#include "src/ui/UIManager.h"
#include "src/ui/screenkit.h"
#include "src/ui/textMsg.h"
#include "src/ui/uiservices.h"

#include <cstring>

namespace
{
void requestState(std::int32_t id)
{
    // Without a scene switcher the request is dropped, and the caller is not told.
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestState(id);
}

} // namespace

// --- Two-choice prompt (37) ------------------------------------------------------

void GoStageSelectScreen::Init()
{
    m_pulse = DecidePulse{};
    m_choice = 0;
    Layout();
}

void GoStageSelectScreen::Layout()
{
    // Rows 288 and 289 also supply the stage-failed menu's answers, which use them unmoved.
    screenkit::SetRow(m_question, 272);
    screenkit::SetRowMoved(m_first, 288, 0, 80);
    screenkit::SetRowMoved(m_second, 289, 0, 80);
}

void GoStageSelectScreen::Release()
{
    m_question.Release();
    m_first.Release();
    m_second.Release();
}

// The pulse is applied before input is read, so a newly chosen sprite starts pulsing on the next
// update. The tests form one chain: a left press while the first choice is already chosen falls
// through and does not hide a decide press.
std::int16_t GoStageSelectScreen::Update(float)
{
    m_pulse.Step(0.01f, 1.3f);
    UISprite& chosen = m_choice == 1 ? m_first : m_second;
    chosen.SetScale(m_pulse.scale, m_pulse.scale, 0, 0);

    UIManager* ui = GetUIManager();
    if (ui == nullptr) return -1;
    if (ui->IsMenuLeft() != 0 && m_choice == 0)
    {
        m_choice = 1;
        // The sprite losing the choice must go back to scale 1, because only the chosen one is
        // rescaled from here on and the other would stay frozen at its last pulse size.
        m_second.SetScale(1.0f, 1.0f, 0, 0);
        UIPlaySE(10007);
    }
    else if (ui->IsMenuRight() != 0 && m_choice == 1)
    {
        m_choice = 0;
        m_first.SetScale(1.0f, 1.0f, 0, 0);
        UIPlaySE(10007);
    }
    else if (ui->IsDecidePressed() != 0)
    {
        // The press is blocked and cleared before any screen change, so that the screen shown next
        // does not take the same press as its own.
        ui->BlockDecideInput(0.4f);
        ClearDecidePresses();
        UIPlaySE(10002);
        // While the stage select cannot be built the prompt closes and the
        // home stage goes on.
        if (m_choice == 1 && ui->ShowScreen(UIScreenId::StageSelect, -1, -1, 0) != 0)
            requestState(5);
        else
            ui->ShowScreen(-1, -1, -1, 0);
    }
    else if (ui->IsCancelPressed() != 0)
    {
        ui->ShowScreen(-1, -1, -1, 0);
        m_choice = 0;
        UIPlaySE(10003);
    }
    return -1;
}

void GoStageSelectScreen::Render()
{
    m_question.Render();
    m_first.Render();
    m_second.Render();
}

// --- Stage title card (27) -------------------------------------------------------

void StageTitleScreen::Init()
{
    m_alpha = 255;
    m_timer = 0.0f;
    m_fading = 0;
    Layout();
}

void StageTitleScreen::Layout()
{
    // Each stage owns two consecutive rows starting at 28: stage 3 takes 2 * 3 + 28 = 34 for the
    // upper sprite and 35 for the lower. A negative stage number would pick rows before the
    // table's title part, so the sprites are left alone.
    const std::int32_t stage = screenkit::StageNumber();
    if (stage < 0) return;
    screenkit::SetRow(m_upper, 2 * stage + 28);
    screenkit::SetRow(m_lower, 2 * stage + 29);
}

void StageTitleScreen::Release()
{
    m_upper.Release();
    m_lower.Release();
}

// Holds the card for kShowTime seconds, then fades it by 3 per update. The hold is timed in
// seconds but the fade counts updates: from 255 it takes 255 / 3 = 85 of them, whatever dt is. The
// update that ends the hold already does the first fade step.
std::int16_t StageTitleScreen::Update(float dt)
{
    if (m_fading == 0)
    {
        m_timer += dt;
        if (m_timer >= kShowTime)
        {
            m_timer = 0.0f;
            m_fading = 1;
        }
    }
    if (m_fading != 0 && m_alpha != 0)
    {
        m_upper.SetAlpha(static_cast<std::uint8_t>(m_alpha));
        m_lower.SetAlpha(static_cast<std::uint8_t>(m_alpha));
        // The count drops after the sprites are written, so the last alpha they receive is 3. The
        // same update then finds 0 below and closes the card.
        m_alpha = m_alpha > 3 ? m_alpha - 3 : 0;
    }
    if (m_fading != 0 && m_alpha == 0)
    {
        if (UIManager* ui = GetUIManager())
        {
            // Reached once the fade is over. The card is closed first, then the HUD is brought
            // back and the pending event is queued.
            ui->ShowScreen(-1, -1, -1, 0);
            ui->SetHudShown(1);
            ui->QueuePendingEvent();
        }
    }
    return -1;
}

void StageTitleScreen::Render()
{
    if (screenkit::StageNumber() < 1) return;
    m_upper.Render();
    m_lower.Render();
}

// --- Mission list (29) -----------------------------------------------------------

void MissionScreen::Init()
{
    m_texture = screenkit::ReadLanguageTexture("Mission");
    UIManager* ui = GetUIManager();
    MissionText* missions = ui != nullptr ? ui->GetMissionText() : nullptr;
    m_count = missions != nullptr ? missions->GetCount() : 0;
    // A negative count would turn into a huge size in the casts below. The vectors must have their
    // final size before Layout, which indexes them up to m_count.
    if (m_count < 0) m_count = 0;
    m_bullets.assign(static_cast<std::size_t>(m_count), UISprite{});
    m_checks.assign(static_cast<std::size_t>(m_count), UISprite{});
    Layout();
}

void MissionScreen::Layout()
{
    // The frame is three pieces side by side that overlap a little: the left one ends at 38 + 57 =
    // 95 while the middle starts at 90, and the middle ends at 576 while the right starts at 567.
    // The middle stretches a strip 34 texels wide over 486.
    screenkit::SetRect(m_frameLeft, m_texture, 38, 76, 57, 353, 2, 0, 52, 256, 256, 256);
    screenkit::SetRect(m_frameMiddle, m_texture, 90, 76, 486, 353, 87, 0, 34, 256, 256, 256);
    screenkit::SetRect(m_frameRight, m_texture, 567, 76, 28, 353, 57, 0, 28, 256, 256, 256);
    screenkit::SetRect(m_panel, m_texture, 340, 253, 196, 152, 122, 0, 135, 152, 256, 256);
    m_panel.SetAlpha(125);
    screenkit::SetRow(m_title, 82);
    UIManager* ui = GetUIManager();
    MissionText* missions = ui != nullptr ? ui->GetMissionText() : nullptr;
    // Counts text rows, not missions, because one mission may take several lines. With line counts
    // 2, 1 and 3 the bullets land on rows 0, 2 and 3. The mission text numbers missions from 1,
    // hence i + 1.
    std::int32_t row = 0;
    for (std::int32_t i = 0; i < m_count; ++i)
    {
        const float y = missions != nullptr ? static_cast<float>(missions->GetRowY(row)) : 0.0f;
        screenkit::SetRect(m_bullets[static_cast<std::size_t>(i)], m_texture, 84, y - 3, 24, 24,
                           146, 173, 20, 20, 256, 256);
        screenkit::SetRect(m_checks[static_cast<std::size_t>(i)], m_texture, 88, y - 10, 31, 27,
                           121, 173, 25, 21, 256, 256);
        row += missions != nullptr ? missions->GetLineCount(i + 1) : 1;
    }
}

// Sprites are released before the texture they were set up with is destroyed. The vectors are
// emptied but m_count keeps its value, so Init must run again before Layout or Render.
void MissionScreen::Release()
{
    for (UISprite* s : {&m_frameLeft, &m_frameMiddle, &m_frameRight, &m_panel, &m_title})
        s->Release();
    for (UISprite& s : m_bullets)
        s.Release();
    for (UISprite& s : m_checks)
        s.Release();
    m_bullets.clear();
    m_checks.clear();
    screenkit::DestroyTexture(m_texture);
}

std::int16_t MissionScreen::Update(float)
{
    UIManager* ui = GetUIManager();
    if (ui == nullptr) return -1;
    if (ui->IsCancelPressed() != 0 || ui->IsPausePressed() != 0)
    {
        UIPlaySE(10003);
        ui->ShowScreen(UIScreenId::Pause, -1, -1, 0);
        // The cast gives null if that slot holds no PauseScreen, and the timer is then left alone.
        // It is set after ShowScreen so that the value applies to the pause menu now being shown.
        if (auto* pause = dynamic_cast<PauseScreen*>(ui->GetScreen(UIScreenId::Pause)))
            pause->SetDecideTimer(0.0f);
    }
    return -1;
}

void MissionScreen::Render()
{
    m_frameLeft.Render();
    m_frameMiddle.Render();
    m_frameRight.Render();
    m_panel.Render();
    m_title.Render();
    UIManager* ui = GetUIManager();
    MissionText* missions = ui != nullptr ? ui->GetMissionText() : nullptr;
    for (std::int32_t i = 0; i < m_count; ++i)
    {
        m_bullets[static_cast<std::size_t>(i)].Render();
        // Completion is asked for on every draw, so a check appears as soon as the mission counts
        // as done, with no new Layout.
        if (missions != nullptr && missions->IsDone(i + 1) != 0)
            m_checks[static_cast<std::size_t>(i)].Render();
    }
}

// --- Explanation pages (38) ------------------------------------------------------

void ExplanationScreen::Init()
{
    char name[16];
    for (int p = 0; p < kPageCount; ++p)
    {
        std::strcpy(name, "ExplnEB0");
        // Index 7 is the final digit of the name, giving ExplnEB0 to ExplnEB3. A single character
        // holds the page, so this scheme works for at most ten pages.
        name[7] = static_cast<char>('0' + p);
        m_pages[p] = screenkit::ReadLanguageTexture(name);
    }
    m_alpha = 0;
    m_shown = 0;
    m_requested = 0;
    m_hidden = 1;
    m_fullyShown = 0;
    m_fadedOut = 1;
    Layout();
}

void ExplanationScreen::Layout()
{
    screenkit::SetRect(m_sprite, m_pages[m_shown], 192, 179, 256, 178, 0, 0, 256, 178, 256, 256);
    m_sprite.SetAlpha(static_cast<std::uint8_t>(m_alpha));
}

void ExplanationScreen::Release()
{
    m_sprite.Release();
    for (RwTexture*& t : m_pages)
        screenkit::DestroyTexture(t);
}

void ExplanationScreen::ShowPage(std::int32_t page)
{
    // Page numbers come from stage events.
    if (page < 0 || page >= kPageCount) return;
    // Showing a page also cancels Hide. If the fade-out is still under way and the page is
    // unchanged, Update fades back in from the current alpha.
    m_hidden = 0;
    if (page != m_shown) m_requested = static_cast<std::uint16_t>(page);
}

// Alpha moves by 15 per update, so a full fade takes 255 / 15 = 17 updates. A page change fades
// the old page out, swaps at alpha 0 and fades the new one in. A request that arrives during a
// fade-in waits until the old page is fully shown.
std::int16_t ExplanationScreen::Update(float)
{
    const bool switching = m_requested != m_shown;
    // m_fullyShown stays 1 all through the fade-out and is cleared only at alpha 0. That keeps a
    // page change in this branch until the swap; clearing it earlier would send the next update
    // back to fading in the old page.
    if (m_hidden != 0 || (switching && m_fullyShown != 0))
    {
        // Testing against 15 first keeps the unsigned alpha from wrapping below zero: 30 becomes
        // 15, and 15 becomes 0.
        m_alpha = m_alpha > 15 ? static_cast<std::uint16_t>(m_alpha - 15) : 0;
        if (m_alpha == 0)
        {
            if (switching)
            {
                m_shown = m_requested;
                m_sprite.Init(m_pages[m_shown]);
                Layout();
            }
            m_fullyShown = 0;
            m_fadedOut = 1;
        }
    }
    else
    {
        // A page requested while nothing shows is taken before it fades in.
        if (switching && m_alpha == 0)
        {
            m_shown = m_requested;
            m_sprite.Init(m_pages[m_shown]);
            Layout();
        }
        m_alpha = m_alpha < 240 ? static_cast<std::uint16_t>(m_alpha + 15) : 255;
        if (m_alpha == 255)
        {
            m_fullyShown = 1;
            m_fadedOut = 0;
        }
    }
    m_sprite.SetAlpha(static_cast<std::uint8_t>(m_alpha));
    return -1;
}

void ExplanationScreen::Render()
{
    m_sprite.Render();
}

// --- Stage failed (4) ------------------------------------------------------------

void StageFailScreen::Init()
{
    m_textures[0] = screenkit::ReadLanguageTexture("FailBG");
    m_textures[1] = screenkit::ReadLanguageTexture("FailWord");
    m_textures[2] = screenkit::ReadLanguageTexture("AskSure");
    m_textures[3] = screenkit::ReadLanguageTexture("YesNo");
    Layout();
    m_cursor = 0;
    m_question = 0;
    m_answer = 0;
    GameFlowData* flow = GetGameFlowData();
    // Only stage 16 unlocks a movie here. The counter goes up only when UnlockMovie returns 1, and
    // the unlock itself is attempted even when there is no flow data.
    if (screenkit::StageNumber() == 16)
        if (ProgressRecord* progress = GetProgressRecord())
            if (progress->UnlockMovie(14) == 1 && flow != nullptr) ++flow->unlockCounters[3];
    // Without flow data the model is 127, the same as for any pack character other than 1.
    m_model =
        CreateMenuCharModel(flow != nullptr && flow->currentPackCharacter == 1 ? 126 : 127, 0);
    Framework* framework = GetFramework();
    if (framework != nullptr && framework->GetCamera() != nullptr)
        if (RwFrame* frame = RwCameraGetFrame(framework->GetCamera())) RwFrameSetIdentity(frame);
    if (m_model != nullptr)
    {
        RwMatrix* place = RwMatrixCreate();
        if (place != nullptr)
        {
            const RwV3d up{0.0f, 1.0f, 0.0f};
            RwMatrixRotate(place, &up, 180.0f, rwCOMBINEREPLACE);
            // 75 along the turned model's at vector, then the fixed nudge.
            const RwV3d move{1.0f, -11.0f, -75.0f};
            // Post-concatenation applies the move after the half turn, along the outer axes, so
            // the position ends at (1, -11, -75). Pre-concatenation would turn the move as well
            // and give (-1, -11, 75).
            RwMatrixTranslate(place, &move, rwCOMBINEPOSTCONCAT);
            m_model->PlaceByMatrix(place);
            RwMatrixDestroy(place);
        }
        m_model->SetState(2);
    }
    UISetGamePaused(1);
}

void StageFailScreen::Layout()
{
    screenkit::SetRect(m_background, m_textures[0], 0, 0, 640, 480, 0, 0, 512, 480, 512, 512);
    // Each entry has two pictures, the plain one first and the chosen one second. Render draws one
    // of the two depending on the cursor, and Update pulses only the second.
    constexpr int kRows[3][2] = {{64, 65}, {67, 68}, {70, 71}};
    for (int e = 0; e < 3; ++e)
        for (int h = 0; h < 2; ++h)
            screenkit::SetRow(m_entries[e][h], kRows[e][h]);
    screenkit::SetRow(m_questionText, 0);
    screenkit::SetRow(m_yes, 288);
    screenkit::SetRow(m_no, 289);
}

void StageFailScreen::Release()
{
    m_background.Release();
    for (auto& entry : m_entries)
        for (UISprite& s : entry)
            s.Release();
    m_questionText.Release();
    m_yes.Release();
    m_no.Release();
    if (m_model != nullptr)
    {
        // The model frees its own resources before it is deleted. The null pointer afterwards
        // makes Update and Render skip it.
        m_model->Release();
        delete m_model;
        m_model = nullptr;
    }
    for (RwTexture*& t : m_textures)
        screenkit::DestroyTexture(t);
}

std::int16_t StageFailScreen::Update(float dt)
{
    m_frameTime = dt;
    if (PadService* pads = GetPadService()) pads->StopAllVibration();
    if (GameFlowData* flow = GetGameFlowData()) flow->skipRender = 0;
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->clearFlag = 1;
    if (m_model != nullptr) m_model->Update(dt);
    m_pulseTimer += dt;
    // The pulse steps on a clock instead of on each update. The timer restarts at 0 and drops the
    // remainder, so at 60 updates a second a step comes every 8 updates, about 0.133 seconds.
    if (m_pulseTimer >= 0.12f)
    {
        m_pulseTimer = 0.0f;
        m_pulse.Step(0.1f, 1.3f);
    }
    m_entries[m_cursor][1].SetScale(m_pulse.scale, m_pulse.scale, 0, 0);
    if (m_decideTimer != 0.0f)
    {
        m_decideTimer += dt;
        if (m_decideTimer >= 0.2f) m_decideTimer = 0.0f;
    }
    input();
    return -1;
}

// Works in two modes selected by m_question: moving through the three entries, then answering the
// confirmation for the chosen one. The cursor stops at 0 and 2 without wrapping.
void StageFailScreen::input()
{
    UIManager* ui = GetUIManager();
    if (ui == nullptr) return;
    if (m_question == 0)
    {
        if (ui->IsMenuDown() != 0 && m_cursor < 2)
        {
            ++m_cursor;
            UIPlaySE(10007);
        }
        else if (ui->IsMenuUp() != 0 && m_cursor > 0)
        {
            --m_cursor;
            UIPlaySE(10007);
        }
        else if (ui->IsDecidePressed() != 0)
        {
            UIPlaySE(10002);
            if (m_decideTimer == 0.0f) m_decideTimer = m_frameTime;
            m_question = 1;
            // The question opens on "no", so a second decide press without moving only closes it
            // again. The return below keeps the press that opened it from answering it in the same
            // update.
            m_answer = 0;
        }
        return;
    }
    if (ui->IsMenuLeft() != 0 && m_answer == 0)
    {
        m_answer = 1;
        UIPlaySE(10007);
    }
    else if (ui->IsMenuRight() != 0 && m_answer == 1)
    {
        m_answer = 0;
        UIPlaySE(10007);
    }
    else if (ui->IsDecidePressed() != 0)
    {
        UIPlaySE(10002);
        if (m_answer == 0)
        {
            m_question = 0;
            return;
        }
        GameFlowData* flow = GetGameFlowData();
        // Entry 0 restarts the current stage, or stage 1 when there is no flow data; the last
        // entry asks for state 2.
        if (m_cursor == 0)
            GoToStage(flow != nullptr ? flow->stageNumber : 1);
        else if (m_cursor == 1)
            // "Home": GoToStage (0) would start stage 1 again, as a new game's.
            GoToHomeStage();
        else
            requestState(2);
    }
    else
    {
        // Runs only on updates in which no input was handled. Both answers are rescaled each time,
        // so the one that lost the choice goes back to full size on the next such update.
        UISprite& chosen = m_answer != 0 ? m_yes : m_no;
        UISprite& other = m_answer != 0 ? m_no : m_yes;
        chosen.SetScale(m_pulse.scale, m_pulse.scale, 0, 0);
        other.SetScale(1.0f, 1.0f, 0, 0);
    }
}

// Depth testing and writing are off for the flat background, on for the model so that its parts
// hide each other, and off again so the question lies over the model whatever its depth. Both are
// switched back on at the end for whatever is drawn next.
void StageFailScreen::Render()
{
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_background.Render();
    for (int e = 0; e < 3; ++e)
        m_entries[e][e == m_cursor ? 1 : 0].Render();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
    if (m_model != nullptr) m_model->Render();
    if (m_question != 0)
    {
        UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
        UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
        m_questionText.Render();
        ShadeAnswers(m_yes, m_no, m_answer);
        m_yes.Render();
        m_no.Render();
    }
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

// --- Stage cleared (34) ----------------------------------------------------------

void StageClearScreen::Init()
{
    m_timer = 0.0f;
    m_videoStarted = 0;
    Layout();
}

void StageClearScreen::Layout()
{
    screenkit::SetRow(m_sprite, 79);
}

void StageClearScreen::Release()
{
    m_sprite.Release();
}

// Does nothing for the first two seconds. After that OnStageEnd runs on every update, as does the
// request for state 10 in stages other than 16.
std::int16_t StageClearScreen::Update(float dt)
{
    m_timer += dt;
    if (m_timer < 2.0f) return -1;
    if (AudioPlayer* audio = GetAudioPlayer()) audio->OnStageEnd();
    if (screenkit::StageNumber() != 16)
    {
        requestState(10);
        return -1;
    }
    // Stage 16 leads to a movie, and the flag lets its setup and request run once per Init.
    if (m_videoStarted != 0) return -1;
    m_videoStarted = 1;
    if (GameFlowData* flow = GetGameFlowData())
    {
        // The movie name and flags are written before state 24 is requested, so they are in place
        // whenever that state reads them.
        std::strcpy(flow->movieName, "v1603");
        flow->goToRanking = 0;
        flow->skipRender = 0;
        flow->stageMovie = 0;
    }
    requestState(24);
    return -1;
}

void StageClearScreen::Render()
{
    m_sprite.Render();
}
