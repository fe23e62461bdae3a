/*
 * Drives a save-slot menu as a state machine. Init loads the art and text and starts in kChecking;
 * each Update runs one step of m_state, and afterCheck turns the card's status into the slot list
 * or a question. Answers from question() move the state on to checking, formatting, creating,
 * saving or leaving, and a failed format or save leads back to the check. Render reads the same
 * state to choose between the list and the message with its answers. MemCardLoad reuses the check,
 * the drawing and the text helpers.
 */
#include "src/frontend/MemCardSave.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/debugout.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/frontend/FrontEndHost.h"
#include "src/ui/uidraw.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;

// Lines count from 1 in the save screen's text file. MemCardLoad reads a text file of its own,
// where 9 and 10 are other lines, so of these numbers only kLineChecking serves both screens.
constexpr int kLineNoCard = 1;
constexpr int kLineCardError = 2;
constexpr int kLineChecking = 3;
constexpr int kLineFormatQuestion = 4;
constexpr int kLineFormatting = 6;
constexpr int kLineFormatted = 7;
constexpr int kLineFormatFailed = 8;
constexpr int kLineCreateQuestion = 18;
constexpr int kLineQuit = 9;
constexpr int kLineOverwrite = 10;
constexpr int kLineSaving = 11;
constexpr int kLineSaved = 12;
constexpr int kLineFailed = 13;
constexpr int kLineAnswer1 = 14;
constexpr int kLineAnswer2 = 15;

constexpr float kTexW = 512, kTexH = 256;
constexpr float kSlotPanelY[3] = {144, 238, 330};
// The slot list's progress label and its stage figures 0 to 16 have rows of
// their own: the stage select's name bar and stage names hold 251 to 268.
constexpr int kProgressLabelRow = 160;
constexpr int kProgressNumberRow = 161;
constexpr float kSlotNumberY[3] = {175, 269, 361};
constexpr float kSlotNumberU[3] = {398, 433, 468};
constexpr float kIconY[3] = {176, 271, 363};
constexpr float kPictureY[3] = {190, 285, 377};
// The first row is for the other languages, the second for Japanese; the second index is the slot.
constexpr float kLabelY[2][3] = {{153, 249, 341}, {146, 240, 332}};
constexpr float kAnswerX = 180, kAnswerY[2] = {340, 360};

constexpr std::uint8_t kDark[4] = {50, 50, 50, 255};
constexpr std::uint8_t kLight[4] = {250, 250, 250, 255};
constexpr std::uint8_t kDim[4] = {100, 100, 100, 255};

bool japanese()
{
    return frontend::CurrentLanguage() == 1;
}

// Copies at most kScreenTextLineChars - 1 characters and then writes the zero, so a longer line is
// cut and the copy still ends in a zero.
void copyLine(char16_t* to, const char16_t* from)
{
    std::size_t n = 0;
    for (; n + 1 < kScreenTextLineChars && from[n] != 0; ++n)
        to[n] = from[n];
    to[n] = 0;
}
} // namespace

// The result indexes the kStages pictures and figures, so it has to stay within 0 to 16: a stored
// 20 gives 16, a stored -3 gives 0. Without summaries, or for a slot outside the list, it is 0.
int MemCardSave::ShownProgress(int slot) const
{
    if (m_summaries == nullptr || slot < 0 || slot >= kSlots) return 0;
    // The save file is outside data: a progress past the pictures shows the
    // nearest one.
    const std::int32_t progress = m_summaries[slot].stagesOpened;
    return progress < 0 ? 0 : progress >= kStages ? kStages - 1 : progress;
}

// The text is built in plain characters and then widened one by one. At most size - 1 characters
// are copied before the zero, and a size of 0 writes nothing. Minutes are padded to two digits, so
// hour 9 and minute 5 give 9:05.
void MemCardSave::FormatDate(const SlotSummary& s, char16_t* out, std::size_t size)
{
    char text[80];
    std::snprintf(text, sizeof text, " %d.%d.%d  %d:%02d", s.year, s.month, s.day, s.hour,
                  s.minute);
    std::size_t n = 0;
    for (; n + 1 < size && text[n] != 0; ++n)
        out[n] = static_cast<char16_t>(static_cast<unsigned char>(text[n]));
    if (size > 0) out[n] = 0;
}

// Sets the state, cursors and timers again, so a second opening of the same object starts from the
// check. The summaries stay null until afterCheck has asked for them, and the code that uses them
// tests for that.
void MemCardSave::Init()
{
    m_panelOffset = kPanelOffset;
    frontend::UseLanguageFolder();
    m_texture = frontend::ReadTexture("MemCard");
    for (UISprite* s : {&m_background, &m_topBar, &m_bottomBar, &m_panel})
        s->Init(m_texture);
    // Sprites given no texture here are set up by Layout from numbered rows through SetRowSprite;
    // the others cut their pieces out of m_texture.
    m_title.Init(nullptr);
    for (int i = 0; i < kSlots; ++i)
    {
        m_slotPanels[i].Init(m_texture);
        m_slotNumbers[i].Init(m_texture);
        m_icons[i].Init(m_texture);
        m_progressLabels[i].Init(nullptr);
        for (int k = 0; k < kStages; ++k)
        {
            m_stagePictures[i][k].Init(nullptr);
            m_progressNumbers[i][k].Init(nullptr);
        }
    }
    m_card = GetMemCardData();
    ReadScreenTextFile(m_texts.file, m_lines, m_texts.lines, m_texts.source);
    m_font = GetFrameworkFont(0);
    Layout();
    m_state = kChecking;
    setMessage(kLineChecking);
    m_slotCursor = 0;
    m_answerCursor = 1;
    m_summaries = nullptr;
    // A wait broken off when the screen was last closed would otherwise shorten the same wait in
    // this opening.
    for (frontend::WaitTimer* t :
         {&m_checkTimer, &m_savingTimer, &m_savedTimer, &m_failedTimer, &m_formattingTimer,
          &m_formattedTimer, &m_formatFailedTimer, &m_creatingTimer})
        t->Reset();
    m_checkAtOnce = false;
}

// Places everything from fixed screen coordinates; m_panelOffset shifts all sprites but the
// background. The bars and the panel meet edge to edge: 127 + 25 = 152 is the panel's top, and 152
// + 269 = 421 is the bottom bar's. A change to one height must move the others.
void MemCardSave::Layout()
{
    const float depth = frontend::SpriteDepth();
    const float dy = m_panelOffset;
    const bool jp = japanese();
    // A 27 x 27 patch of the texture is stretched over the whole 640 x 480 screen.
    m_background.SetRect(0, 0, 640, 480, 449, 29, 27, 27, kTexW, kTexH, depth);
    frontend::SetRowSprite(m_title, m_texts.titleRow);
    m_title.MoveBy(0, dy);
    m_topBar.SetRect(55, 127 + dy, 530, 25, 0, 203, 512, 25, kTexW, kTexH, depth);
    // An alpha of 77 out of 255 is about 30 percent, so the background shows through the bars and
    // the panel.
    m_topBar.SetAlpha(77);
    m_bottomBar.SetRect(55, 421 + dy, 530, 25, 0, 203, 512, 25, kTexW, kTexH, depth);
    m_bottomBar.SetUVFlip(2, 0, 203, 512, 25, kTexW, kTexH, depth);
    m_bottomBar.SetAlpha(77);
    m_panel.SetRect(55, 152 + dy, 530, 269, 0, 231, 512, 20, kTexW, kTexH, depth);
    m_panel.SetAlpha(77);
    for (int i = 0; i < kSlots; ++i)
    {
        m_slotPanels[i].SetRect(74, kSlotPanelY[i] + dy, 490, 97, 0, 72, 363, 72, kTexW, kTexH,
                                depth);
        m_slotNumbers[i].SetRect(104, kSlotNumberY[i] + dy, 41, 38, kSlotNumberU[i], 0, 35, 28,
                                 kTexW, kTexH, depth);
        m_icons[i].SetRect(491, kIconY[i] + dy, 47, 39, 363, 0, 35, 29, kTexW, kTexH, depth);
        // Each slot gets all 17 pictures and figures, laid over each other. ShownProgress later
        // picks the one to draw, so a changed progress needs no new layout.
        for (int k = 0; k < kStages; ++k)
        {
            UISprite& picture = m_stagePictures[i][k];
            frontend::SetRowSprite(picture, 233 + k);
            picture.SetCenter(320, kPictureY[i] + dy);
            picture.SetScale(0.6f, 0.6f, 0, 0);

            UISprite& number = m_progressNumbers[i][k];
            frontend::SetRowSprite(number, kProgressNumberRow + k);
            // Figures from 10 up have two digits and get a wider sprite. In the non-Japanese
            // layout the label ends at 270 + 79 = 349, exactly where the figure starts, so the two
            // must be moved together.
            if (jp)
                number.SetPosition(360, kLabelY[1][i] + dy, k <= 9 ? 25.0f : 31.0f, 33);
            else
                number.SetPosition(349, kLabelY[0][i] + dy, k <= 9 ? 21.0f : 35.0f, 22);
        }
        frontend::SetRowSprite(m_progressLabels[i], kProgressLabelRow);
        if (jp)
            m_progressLabels[i].SetPosition(252, kLabelY[1][i] + dy, 115, 33);
        else
            m_progressLabels[i].SetPosition(270, kLabelY[0][i] + dy, 79, 22);
    }
    // Answer positions are kept without the panel offset. Render adds it, so adding it here as
    // well would shift them twice.
    for (int a = 0; a < 2; ++a)
    {
        m_answers[a].x = kAnswerX;
        m_answers[a].y = kAnswerY[a];
    }
}

// The texture is destroyed after the sprites that use it are released. The card object and the
// summaries are only let go of here, not freed.
void MemCardSave::Release()
{
    for (UISprite* s : {&m_background, &m_title, &m_topBar, &m_bottomBar, &m_panel})
        s->Release();
    for (int i = 0; i < kSlots; ++i)
    {
        m_slotPanels[i].Release();
        m_slotNumbers[i].Release();
        m_icons[i].Release();
        m_progressLabels[i].Release();
        for (int k = 0; k < kStages; ++k)
        {
            m_stagePictures[i][k].Release();
            m_progressNumbers[i][k].Release();
        }
    }
    frontend::DestroyTexture(m_texture);
    m_card = nullptr;
    m_summaries = nullptr;
}

// line counts from 1, so 3 reads m_lines[2], and callers must keep it within 1 to kTextLines. The
// copy stays in m_message until the next set or clear.
void MemCardSave::setMessage(int line)
{
    copyLine(m_message, m_lines[line - 1]);
}

void MemCardSave::clearMessage()
{
    m_message[0] = 0;
}

// The two icons lie one above the other in the texture, each 35 x 29: kCharacterKind1 takes v 0
// and any other kind v 29.
void MemCardSave::setIconUV(int slot, std::int32_t kind)
{
    m_icons[slot].SetUV(363, kind == kCharacterKind1 ? 0 : 29, 35, 29, kTexW, kTexH,
                        frontend::SpriteDepth(), nullptr);
}

// Gives the slot under the cursor its own panel art and full alpha, and dims the others to 90 of
// 255. Of the 17 pictures and figures only the pair that ShownProgress picks is touched, because
// Render draws no other.
void MemCardSave::HighlightSlot()
{
    for (int i = 0; i < kSlots; ++i)
    {
        const bool selected = i == m_slotCursor;
        const std::uint8_t alpha = selected ? 255 : 90;
        m_slotPanels[i].SetUV(0, selected ? 1 : 72, 363, 72, kTexW, kTexH, frontend::SpriteDepth(),
                              nullptr);
        m_slotPanels[i].SetAlpha(alpha);
        m_icons[i].SetAlpha(alpha);
        if (m_summaries != nullptr)
        {
            const int k = ShownProgress(i);
            m_progressLabels[i].SetAlpha(alpha);
            m_stagePictures[i][k].SetAlpha(alpha);
            m_progressNumbers[i][k].SetAlpha(alpha);
        }
    }
}

// Must be called on each frame the question is up, because Update hides both answers before its
// switch.
int MemCardSave::question(int line)
{
    setMessage(line);
    for (Answer& a : m_answers)
        a.shown = true;
    // The answer is taken from where the cursor stood when the frame began. With Down and Decide
    // in one frame from answer 1, the cursor moves to 2 but 1 is returned.
    const int began = m_answerCursor;
    if (m_answerCursor == 1 && frontend::MenuDown())
    {
        frontend::PlaySE(kSoundMove);
        m_answerCursor = 2;
    }
    else if (m_answerCursor == 2 && frontend::MenuUp())
    {
        frontend::PlaySE(kSoundMove);
        m_answerCursor = 1;
    }
    m_answers[0].highlighted = m_answerCursor == 1;
    m_answers[1].highlighted = m_answerCursor == 2;
    if (!frontend::DecidePressed()) return 0;
    frontend::PlaySE(kSoundDecide);
    // Puts the cursor back for the next question. A question that should open on answer 2 has to
    // set that when its state is entered.
    m_answerCursor = 1;
    return began;
}

void MemCardSave::beginSlotList()
{
    clearMessage();
    if (m_summaries != nullptr)
        for (int i = 0; i < kSlots; ++i)
            if (m_summaries[i].used == 1) setIconUV(i, m_summaries[i].characterKind);
}

void MemCardSave::UpdateSlotList()
{
    // This clears the message on each list frame, so a line set for a key press has to come after
    // it.
    beginSlotList();
    if (frontend::MenuDown())
    {
        frontend::PlaySE(kSoundMove);
        // The cursor stops at slots 0 and 2 instead of wrapping, while the move sound plays at the
        // ends too.
        if (m_slotCursor < kSlots - 1) ++m_slotCursor;
    }
    else if (frontend::MenuUp())
    {
        frontend::PlaySE(kSoundMove);
        if (m_slotCursor > 0) --m_slotCursor;
    }
    else if (frontend::DecidePressed())
    {
        frontend::PlaySE(kSoundDecide);
        // A used slot asks first, with the cursor on answer 2, so pressing Decide twice returns to
        // the list without overwriting. Otherwise the save starts at once.
        if (m_summaries != nullptr && m_summaries[m_slotCursor].used == 1)
        {
            setMessage(kLineOverwrite);
            m_answerCursor = 2;
            m_state = kOverwriteQuestion;
        }
        else
        {
            m_answerCursor = 1;
            setMessage(kLineSaving);
            m_state = kSaving;
        }
    }
    else if (frontend::CancelPressed() || frontend::PausePressed())
        m_state = kQuitQuestion;
}

// Runs once at the end of each check and picks the next state. Without a card object the status
// counts as kCardMissing. With cardQuestions false the slot list follows for every status.
void MemCardSave::afterCheck()
{
    m_answerCursor = 1;
    const int status = m_card != nullptr ? m_card->GetCardStatus() : kCardMissing;
    if (status == kCardReady || !m_texts.cardQuestions)
    {
        // Its result is not needed: an unreadable file shows empty slots.
        if (m_card != nullptr) m_card->ReadSlots(&m_summaries);
        m_state = kSlotList;
        return;
    }
    switch (status)
    {
        case kCardUnreadable:
            setMessage(kLineCardError);
            m_state = kCardErrorQuestion;
            break;
        case kCardUnformatted:
            setMessage(kLineFormatQuestion);
            // The format question opens on answer 2, so a hasty Decide leaves the card
            // unformatted.
            m_answerCursor = 2;
            m_state = kFormatQuestion;
            break;
        case kCardNoSaveData:
            setMessage(kLineCreateQuestion);
            m_state = kCreateQuestion;
            break;
        default:
            setMessage(kLineNoCard);
            m_state = kNoCardQuestion;
            break;
    }
}

void MemCardSave::cardQuestion(int line, std::int32_t yes)
{
    switch (question(line))
    {
        case 1:
            m_state = yes;
            // kChecking does not set its own line, unlike kFormatting and kCreating, so the line
            // has to be set on the way in.
            if (yes == kChecking) setMessage(kLineChecking);
            break;
        case 2:
            m_state = kLeaving;
            break;
        default:
            break;
    }
}

// Runs one step of the state per call. Both answers are hidden first and only question() shows
// them again, so they disappear on the frame after a question ends without being cleared anywhere
// else.
std::int16_t MemCardSave::Update(float frameTime)
{
    HighlightSlot();
    for (Answer& a : m_answers)
        a.shown = a.highlighted = false;
    switch (m_state)
    {
        case kChecking:
            if (m_checkAtOnce || m_checkTimer.Step(frameTime, 1.0f))
            {
                // Both are cleared so that a later check waits its full second again.
                m_checkAtOnce = false;
                m_checkTimer.Reset();
                afterCheck();
            }
            break;
        case kNoCardQuestion:
            cardQuestion(kLineNoCard, kChecking);
            break;
        case kCardErrorQuestion:
            cardQuestion(kLineCardError, kChecking);
            break;
        case kFormatQuestion:
            cardQuestion(kLineFormatQuestion, kFormatting);
            break;
        case kCreateQuestion:
            cardQuestion(kLineCreateQuestion, kCreating);
            break;
        case kFormatting:
            setMessage(kLineFormatting);
            // The short wait gives the line time to appear before FormatCard is called. A missing
            // card object counts as a failed format.
            if (m_formattingTimer.Step(frameTime, 0.1f))
            {
                const bool formatted = m_card != nullptr && m_card->FormatCard() == kMemCardOk;
                m_state = formatted ? kFormatted : kFormatFailed;
            }
            break;
        case kFormatted:
            setMessage(kLineFormatted);
            // Formatting alone does not lead to the list: the save data is created next, and then
            // the check runs again.
            if (m_formattedTimer.Step(frameTime, 2.0f)) m_state = kCreating;
            break;
        case kFormatFailed:
            setMessage(kLineFormatFailed);
            if (m_formatFailedTimer.Step(frameTime, 2.0f))
            {
                setMessage(kLineChecking);
                m_state = kChecking;
            }
            break;
        case kCreating:
            setMessage(kLineSaving);
            if (m_creatingTimer.Step(frameTime, 0.1f))
            {
                if (m_card != nullptr && m_card->Format() == kMemCardOk)
                {
                    // The slot list is not entered directly. The check asks for the card's status
                    // again and reads the slots, so m_summaries comes from the data just created.
                    setMessage(kLineChecking);
                    m_checkAtOnce = true;
                    m_state = kChecking;
                }
                else
                    m_state = kSaveFailed;
            }
            break;
        case kSlotList:
            UpdateSlotList();
            break;
        case kQuitQuestion:
            switch (question(kLineQuit))
            {
                case 1:
                    m_state = kLeaving;
                    break;
                case 2:
                    m_state = kSlotList;
                    break;
                default:
                    break;
            }
            break;
        case kOverwriteQuestion:
            switch (question(kLineOverwrite))
            {
                case 1:
                    setMessage(kLineSaving);
                    m_state = kSaving;
                    break;
                case 2:
                    m_state = kSlotList;
                    break;
                default:
                    break;
            }
            break;
        case kSaving:
            setMessage(kLineSaving);
            if (m_card != nullptr && m_card->IsCardPresent() == 0)
            {
                // The folder went away under the list: say so, save nothing.
                m_savingTimer.Reset();
                m_answerCursor = 1;
                setMessage(kLineNoCard);
                m_state = kNoCardQuestion;
            }
            else if (m_savingTimer.Step(frameTime, 0.1f))
            {
                // Anything but a written file is a failed save: the earlier
                // file stays as it was and the player may choose again.
                const int result = m_card != nullptr ? m_card->SaveSlot(m_slotCursor) : 0;
                m_state = result == kMemCardOk ? kSaved : kSaveFailed;
            }
            break;
        case kSaved:
            // The saving line left over from kSaving stays up for 1.5 s, then the saved line shows
            // for the last half second before the screen leaves.
            if (m_savedTimer.Step(frameTime, 2.0f))
                m_state = kLeaving;
            else if (m_savedTimer.Time() >= 1.5f)
                setMessage(kLineSaved);
            break;
        case kSaveFailed:
            setMessage(kLineFailed);
            if (m_failedTimer.Step(frameTime, 2.0f))
            {
                // Going back through the check reads the slots again, so the list is not shown
                // from the summaries held before the failure.
                setMessage(kLineChecking);
                m_state = kChecking;
            }
            break;
        case kLeaving:
            // kLeaving is set in one frame and handled in the next, so the screen still returns
            // its own number on the frame of the choice. This is the one place where Update
            // returns -1.
            if (m_card != nullptr) m_card->EndCardAccess();
            frontend::RequestSubState(1);
            frontend::ShowScreen(-1);
            // The press that closed the screen must not reach the stage: not
            // in this frame's copy, nor in the polls while it is held.
            if (FrontEndHost* host = GetFrontEndHost())
                if (PadRecord* pad = host->GetPadRecord()) pad->words[kPadCross] = 2;
            if (PadService* pads = GetPadService()) pads->ReleaseUntilUp(kPadCross);
            return -1;
        default:
            AssertFailed("m_state is a known state", kSaveScreenSource, __LINE__);
    }
    return FrontEndScreen::MemCardSave;
}

// Sets the pen where the next DrawText starts, so it has to be called first. Without a font
// neither does anything, and both still return 1.
int MemCardSave::SetTextPos(float x, float y)
{
    if (m_font != nullptr)
    {
        m_font->m_penX = x;
        m_font->m_penY = y;
    }
    return 1;
}

int MemCardSave::DrawText(const char16_t* text, float width)
{
    if (m_font != nullptr) m_font->DrawTextBox(text, width, 100000.0f);
    return 1;
}

// The dark copy is drawn first so that the light one covers it, and the pen is set anew for each
// pass. A negative offset moves the light copy up and left: with -2, text at 80, 145 gets its
// light copy at 78, 143.
void MemCardSave::drawShadowed(const char16_t* text, float x, float y, float width,
                               const std::uint8_t back[4], const std::uint8_t front[4],
                               float frontOffset)
{
    if (m_font == nullptr) return;
    frontend::BeginText();
    frontend::SetFontColour(*m_font, back[0], back[1], back[2], back[3]);
    SetTextPos(x, y);
    DrawText(text, width);
    frontend::EndText();
    frontend::BeginText();
    frontend::SetFontColour(*m_font, front[0], front[1], front[2], front[3]);
    SetTextPos(x + frontOffset, y + frontOffset);
    DrawText(text, width);
    frontend::EndText();
}

void MemCardSave::DrawSlotDates()
{
    if (m_summaries == nullptr) return;
    if (m_font != nullptr) m_font->m_xScale = m_font->m_yScale = japanese() ? 0.8f : 0.9f;
    for (int i = 0; i < kSlots; ++i)
    {
        if (m_summaries[i].used != 1 || m_font == nullptr) continue;
        char16_t text[64];
        FormatDate(m_summaries[i], text, 64);
        const bool selected = i == m_slotCursor;
        // The rows are 93 pixels apart: with an offset of -5 the dates are drawn at 201, 294 and
        // 387.
        const float y = 206 + 93.0f * static_cast<float>(i) + m_panelOffset;
        const std::uint8_t back[4] = {100, 100, 100,
                                      static_cast<std::uint8_t>(selected ? 255 : 180)};
        const std::uint8_t front[4] = {250, 250, 250,
                                       static_cast<std::uint8_t>(selected ? 255 : 130)};
        // The light copy sits 2 pixels right of and below the dark one.
        drawShadowed(text, 200, y, 370, back, front, 2);
    }
}

void MemCardSave::Render()
{
    if (japanese() && m_font != nullptr) m_font->m_xScale = m_font->m_yScale = 0.8f;
    // With depth test and depth writes off, sprites cover each other in the order they are drawn.
    // The background therefore has to come first, and each slot's panel before what lies on it.
    // Both states are switched on again at the end.
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    for (UISprite* s : {&m_background, &m_title, &m_topBar, &m_bottomBar, &m_panel})
        s->Render();
    // The list needs summaries and draws no slots without them. The other states draw the message
    // and answers, except kLeaving, which shows just the background, title, bars and panel.
    if (m_state == kSlotList)
    {
        if (m_summaries != nullptr)
        {
            for (int i = 0; i < kSlots; ++i)
            {
                m_slotPanels[i].Render();
                m_slotNumbers[i].Render();
                // An unused slot shows only its panel and number.
                if (m_summaries[i].used != 1) continue;
                const int k = ShownProgress(i);
                m_stagePictures[i][k].Render();
                m_progressNumbers[i][k].Render();
                m_progressLabels[i].Render();
                m_icons[i].Render();
            }
            DrawSlotDates();
        }
    }
    else if (m_state != kLeaving)
    {
        const float dy = m_panelOffset;
        drawShadowed(m_message, 80, 150 + dy, 500, kDark, kLight, -2);
        for (const Answer& a : m_answers)
        {
            if (!a.shown) continue;
            const char16_t* text = m_lines[(&a == &m_answers[0] ? kLineAnswer1 : kLineAnswer2) - 1];
            drawShadowed(text, a.x, a.y + dy, 300, kDark, a.highlighted ? kLight : kDim, -2);
        }
    }
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}
