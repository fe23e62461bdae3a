/*
 * Runs the pause menu as a small state machine: a cursor over six entries and a yes/no question
 * that, while open, takes all input. Init loads the textures and calls Layout, which places the
 * sprites. Each Update moves a shared pulse first and then hands input to the menu or the
 * question, and Render draws from the cursor, question and answer they leave behind. Stage 0, the
 * home stage, shows fewer entries at other heights, so layout, cursor movement and drawing each
 * have to take the stage into account.
 */
#include "src/ui/PauseScreen.h"

#include "src/common/gameglobals.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/framework.h"
#include "src/ui/UIManager.h"
#include "src/ui/screenkit.h"
#include "src/ui/uiservices.h"

std::int32_t g_keyConfigFromPause = 0;

namespace
{
struct EntryRows
{
    // The home rows are 0 for the entries the home stage does not show; Layout falls back to the
    // normal rows on a 0.
    int normal, highlighted, homeNormal, homeHighlighted;
    float y, homeY;
};
// Rows of each entry's label (normal, highlighted; then in the home stage)
// and the y of its centre (x is 321 everywhere).
constexpr EntryRows kEntries[6] = {
    {322, 323, 336, 337, 190, 212}, {325, 326, 0, 0, 217, 0}, {328, 329, 0, 0, 247, 0},
    {331, 332, 342, 343, 274, 260}, {345, 346, 0, 0, 302, 0}, {347, 348, 347, 348, 329, 308},
};
constexpr float kEntryX = 321.0f;
// Scale of the answer that is not chosen; the chosen one follows the highlight from about 1.0 to
// 1.6.
constexpr float kAnswerRest = 0.68f;
constexpr float kQuestionGap = 3.0f;
constexpr float kAnswersGap = 12.0f;

UIManager* manager()
{
    return GetUIManager();
}
} // namespace

bool PauseScreen::homeStage() const
{
    return screenkit::StageNumber() == 0;
}

// Numbers outside 0 to 5 are never shown. Layout and Render both ask here, so an entry that was
// not placed is not drawn either.
bool PauseScreen::IsEntryShown(int entry) const
{
    if (entry < 0 || entry > 5) return false;
    return !homeStage() || entry == 0 || entry == 3 || entry == 5;
}

void PauseScreen::Init()
{
    m_textures[0] = screenkit::ReadLanguageTexture("PauseBG");
    m_textures[1] = screenkit::ReadLanguageTexture("PCPauseFrm");
    m_textures[2] = screenkit::ReadLanguageTexture("PCPauseFrm");
    m_textures[3] = screenkit::ReadLanguageTexture("AskSure");
    m_textures[4] = screenkit::ReadLanguageTexture("YesNo");
    // Comes after the texture loads because Layout hands the frame and question textures to the
    // sprites.
    Layout();
    m_cursor = 0;
    m_previousCursor = 0;
    m_question = 0;
    m_answer = 0;
    m_highlight = 1.0f;
    m_growing = 1;
    m_decideTimer = 0.0f;
}

// Places everything for the current stage. In the home stage the title entry (3) takes rows 342
// and 343 centred at y 260; elsewhere it takes rows 331 and 332 at y 274. Both labels of an entry
// get the same centre, so moving the cursor swaps the picture without shifting it.
void PauseScreen::Layout()
{
    const bool home = homeStage();
    screenkit::SetRow(m_background, 181);
    for (int e = 0; e < 6; ++e)
    {
        if (!IsEntryShown(e)) continue;
        const EntryRows& r = kEntries[e];
        const bool homeRows = home && r.homeNormal != 0;
        const float y = home ? r.homeY : r.y;
        screenkit::SetRowCentred(m_entries[e][0], homeRows ? r.homeNormal : r.normal, kEntryX, y);
        screenkit::SetRowCentred(m_entries[e][1], homeRows ? r.homeHighlighted : r.highlighted,
                                 kEntryX, y);
    }
    RwTexture* frame = m_textures[1];
    screenkit::SetRect(m_frameTop, frame, 118, 88, 386, 30, 0, 0, 385, 29, 512, 128);
    screenkit::SetRect(m_frameBottom, frame, 118, 355, 386, 34, 0, 31, 385, 34, 512, 128);
    screenkit::SetRect(m_frameLeft, frame, 120, 117, 239, 46, 0, 63, 240, 36, 512, 128);
    m_frameLeft.SetQuarterTurn(1, 239, 46);
    screenkit::SetRect(m_frameRight, frame, 470, 116, 32, 240, 0, 100, 240, 26, 512, 128);
    m_frameRight.SetQuarterTurn(1, 32, 240);
    screenkit::SetRow(m_questionText, 0);
    // One 23 by 23 cell is stretched over the whole 640 by 480 screen as a translucent sheet
    // between the menu and the question.
    screenkit::SetRect(m_overlay, m_textures[3], 0, 0, 640, 480, 444, 0, 23, 23, 512, 64);
    m_overlay.SetAlpha(100);
    screenkit::SetRow(m_yes, 288);
    screenkit::SetRow(m_no, 289);
    // Needs the bottom frame piece, the question text and both answers already placed: it reads
    // their positions and sizes, and setting their rows afterwards would put them back.
    placeQuestionUnderFrame();
    m_yes.SetScale(kAnswerRest, kAnswerRest, 0, 0);
    screenkit::SetRow(m_extra, 156);
}

// The question's rows are shared with the other questions, whose screens
// leave their middle free; here the middle holds the menu, which stays in
// sight while the question is open. So the question text and its answers
// go in the band under the frame, the answers under the text, each where
// its row puts it across the screen. Moved with their centres: the chosen
// answer pulses about its centre.
void PauseScreen::placeQuestionUnderFrame()
{
    // The bottom piece starts at y 355 and is 34 high, so with the gap of 3 the question begins at
    // y 392.
    const float questionTop = m_frameBottom.GetY() + m_frameBottom.GetHeight() + kQuestionGap;
    const float answersTop = questionTop + m_questionText.GetHeight() + kAnswersGap;
    m_questionText.SetPosition(m_questionText.GetX(), questionTop, 0.0f, 0.0f);
    for (UISprite* answer : {&m_yes, &m_no})
        answer->SetPosition(answer->GetX(), answersTop, 0.0f, 0.0f);
}

void PauseScreen::Release()
{
    m_background.Release();
    for (auto& entry : m_entries)
        for (UISprite& s : entry)
            s.Release();
    for (UISprite* s : {&m_frameTop, &m_frameBottom, &m_frameLeft, &m_frameRight, &m_questionText,
                        &m_overlay, &m_yes, &m_no, &m_extra})
        s->Release();
    // The textures go last, after the sprites that were given them have been released.
    for (RwTexture*& t : m_textures)
        screenkit::DestroyTexture(t);
}

// Puts the cursor back on resume with no question open and "no" as the answer, so the menu does
// not reopen in the middle of a question.
void PauseScreen::OnPauseClose()
{
    m_question = 0;
    m_answer = 0;
    m_cursor = 0;
    m_highlight = 1.0f;
    m_no.SetScale(1.0f, 1.0f, 0, 0);
    m_yes.SetScale(kAnswerRest, kAnswerRest, 0, 0);
}

std::int16_t PauseScreen::Update(float dt)
{
    // The highlight swells and shrinks.
    if (m_growing != 0)
    {
        // The pulse runs at 2 per second between 1.0 and 1.6, about 0.3 seconds each way. The
        // highlighted label is widened by (highlight - 0.95) * 15, which is 0.75 at the low end
        // and 9.75 at the high end.
        m_highlight += 2.0f * dt;
        if (m_highlight >= 1.6f) m_growing = 0;
    }
    else
    {
        m_highlight -= 2.0f * dt;
        if (m_highlight <= 1.0f) m_growing = 1;
    }
    if (m_cursor >= 0 && m_cursor < 6)
        m_entries[m_cursor][1].SetWidthAroundCenter((m_highlight - 0.95f) * 15.0f);

    // Zero means the timer is idle. Once inputMenu has started it, it runs to 0.2 seconds and
    // falls back to zero.
    if (m_decideTimer != 0.0f)
    {
        m_decideTimer += dt;
        if (m_decideTimer >= 0.2f) m_decideTimer = 0.0f;
    }

    // Only one of the two handlers runs per call, so the press that opens the question is not also
    // taken as its answer in the same update.
    if (m_question != 0)
        inputQuestion();
    else
        inputMenu(dt);
    return 1;
}

// Decide is tested before movement and returns, so a frame with both acts on the entry under the
// cursor before it can move.
void PauseScreen::inputMenu(float dt)
{
    UIManager* ui = manager();
    if (ui == nullptr) return;
    const bool home = homeStage();
    if (ui->IsDecidePressed() != 0)
    {
        UIPlaySE(10002);
        if (m_decideTimer == 0.0f) m_decideTimer = dt;
        switch (m_cursor)
        {
            case 0:
                // The decide presses are cleared before the pause closes so that the press that
                // chose resume does not carry over into play.
                ClearDecidePresses();
                ui->ClosePause();
                break;
            case 1:
                ui->ShowScreen(UIScreenId::Mission, -1, -1, 0);
                break;
            case 3:
            case 5:
                // The cursor stays on 3 or 5 while the question is open; inputQuestion reads it to
                // know what "yes" should do. The answer starts at 0, "no", so a second decide
                // press only closes the question.
                m_question = 1;
                m_answer = 0;
                break;
            case 4:
                // Refused while the key configuration cannot be built: the
                // menu stays open.
                if (ui->ShowScreen(UIScreenId::KeyCfOpt, -1, -1, 0) != 0) g_keyConfigFromPause = 1;
                break;
            default:
                break;
        }
        return;
    }
    if (ui->IsMenuDown() != 0 && m_cursor < 5)
    {
        UIPlaySE(10007);
        m_highlight = 1.0f;
        m_previousCursor = m_cursor;
        ++m_cursor;
        // Steps over entries that cannot be chosen. Outside the home stage entry 2 is drawn but
        // skipped, so 1 goes to 3. In the home stage 0 goes to 3 and 3 goes to 5. The cursor stops
        // at 5 and does not wrap.
        if (!home && m_cursor == 2) m_cursor = 3;
        if (home && m_cursor == 1) m_cursor = 3;
        if (home && m_cursor == 4) m_cursor = 5;
    }
    else if (ui->IsMenuUp() != 0 && m_cursor > 0)
    {
        UIPlaySE(10007);
        m_highlight = 1.0f;
        m_previousCursor = m_cursor;
        --m_cursor;
        // The same skips upwards: 3 goes to 1 outside the home stage; in the home stage 5 goes to
        // 3 and 3 goes to 0.
        if (!home && m_cursor == 2) m_cursor = 1;
        if (home && m_cursor == 2) m_cursor = 0;
        if (home && m_cursor == 4) m_cursor = 3;
    }
}

// Left picks "yes" (1) and right picks "no" (0), each only when the other is chosen, so holding a
// direction does not repeat the sound. Decide and cancel return early and leave the answers'
// scales as they were.
void PauseScreen::inputQuestion()
{
    UIManager* ui = manager();
    if (ui == nullptr) return;
    if (ui->IsMenuLeft() != 0 && m_answer == 0)
    {
        UIPlaySE(10007);
        m_answer = 1;
    }
    else if (ui->IsMenuRight() != 0 && m_answer == 1)
    {
        UIPlaySE(10007);
        m_answer = 0;
    }
    else if (ui->IsDecidePressed() != 0)
    {
        UIPlaySE(10002);
        if (m_answer == 0)
        {
            m_question = 0;
            return;
        }
        // "Yes" acts on the entry that opened the question: 3 goes to the title and 5 asks the
        // framework to close.
        if (m_cursor == 3)
        {
            if (PadService* pads = GetPadService()) pads->StopAllVibration();
            if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestState(2);
            ui->ShowScreen(UIScreenId::Title, -1, -1, 0);
        }
        else if (m_cursor == 5)
        {
            if (Framework* framework = GetFramework()) framework->PostClose();
        }
        return;
    }
    else if (ui->IsCancelPressed() != 0)
    {
        UIPlaySE(10003);
        m_question = 0;
        m_answer = 0;
        m_decideTimer = 0.0f;
        return;
    }
    // Only the chosen answer pulses, using the highlight Update has already advanced this frame.
    UISprite& chosen = m_answer != 0 ? m_yes : m_no;
    UISprite& other = m_answer != 0 ? m_no : m_yes;
    chosen.SetScale(m_highlight, m_highlight, 0, 0);
    other.SetScale(kAnswerRest, kAnswerRest, 0, 0);
}

// Sprites are drawn back to front: frame, background, labels, and then the question over them.
void PauseScreen::Render()
{
    m_frameTop.Render();
    m_frameBottom.Render();
    m_frameLeft.Render();
    m_frameRight.Render();
    m_background.Render();
    m_extra.Render();
    // The title entry's labels take their fixed cells every frame.
    for (int h = 0; h < 2; ++h)
        if (const MutiRecord* r =
                screenkit::Row(homeStage() ? kEntries[3].homeNormal + h : kEntries[3].normal + h))
            m_entries[3][h].SetUV(308, h == 0 ? 144.0f : 168.0f, 202, 24, r->textureWidth,
                                  r->textureHeight, UIMainCameraRhw(), nullptr);
    // One label per shown entry: the highlighted one under the cursor, the normal one elsewhere.
    for (int e = 0; e < 6; ++e)
        if (IsEntryShown(e)) m_entries[e][e == m_cursor ? 1 : 0].Render();
    if (m_question != 0)
    {
        // The sheet is drawn before the question so that it dims the menu but not the text and
        // answers.
        m_overlay.Render();
        m_questionText.Render();
        ShadeAnswers(m_yes, m_no, m_answer);
        m_yes.Render();
        m_no.Render();
    }
}
