/*
 * Shows a list of music tracks two rows at a time, sells them for the money in the progress record
 * and plays the bought ones. Init reads the textures and lays out the sprites; after that Update
 * animates and handles input, and Render draws what input left behind. m_nTop is the track in the
 * upper row and m_nRow the row under the cursor. Track states and money are read from the record
 * whenever needed, so a purchase shows at once, while the dialog flag decides whether input goes
 * to the list or to the yes/no question.
 */
#include "src/frontend/MusicScreen.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/ProgressRecord.h"
#include "src/frontend/FrontEndHost.h"
#include "src/ui/InfoPrice.h"
#include "src/ui/UIManager.h"
#include "src/ui/uidraw.h"

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundRefused = 10003;
constexpr std::int32_t kSoundPurchase = 10023;

enum Texture : int
{
    kMusic,
    kOptBG,
    kOptFrame,
    kAnimate,
    kBuyNum,
};
// In the order of the enum above, whose values index both this table and m_textures; a new texture
// needs both changed, along with the count of 5 here and in Init.
constexpr const char* kTextureNames[5] = {"Music", "OptBG", "OptFrame", "Animate", "BuyNum"};

constexpr std::int32_t kDigitLayout = 2;

// Each pair holds the upper and lower row. The rows lie 97 pixels apart, except the texts, which
// lie 95 apart.
constexpr float kRowFrameY[2] = {171, 268};
constexpr float kPressedY[2] = {161, 258};
constexpr float kPriceLabelY[2] = {228, 325};
constexpr float kLockY[2] = {172, 269};
constexpr float kPriceY[2] = {231, 328};
constexpr float kTextY[2] = {205, 300};

// The decide button is held (its hold timer counts).
bool decideHeld()
{
    UIManager* ui = GetUIManager();
    return ui != nullptr && ui->GetHoldTimer(kHoldDecide) > 0.0f;
}
} // namespace

int MusicScreen::trackState(int track)
{
    const ProgressRecord* record = GetProgressRecord();
    // Locked is the answer for a missing record or a track out of range, so neither can be bought
    // or played, and musicFlags is not read out of bounds.
    if (record == nullptr || track < 0 || track >= kTracks) return kLocked;
    return record->musicFlags[track];
}

int MusicScreen::money()
{
    const ProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return 0;
    // For display only: the low 16 bits of the balance, cut to what four digits can show. A
    // balance of 12000 shows as 9999, while purchases are taken from the full amount.
    const int shown = static_cast<std::uint16_t>(record->money);
    return shown > kMostMoney ? kMostMoney : shown;
}

bool MusicScreen::canPay(int price)
{
    // The record's own balance decides, not the display's view of it: a
    // debt cannot buy, and a balance above the display's 9999 is kept.
    const ProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->money >= price;
}

void MusicScreen::Init()
{
    // Must come before the reads below, which take their textures from that folder.
    frontend::UseLanguageFolder();
    for (int t = 0; t < 5; ++t)
        m_textures[t] = frontend::ReadTexture(kTextureNames[t]);
    m_window.Init(m_textures[kOptBG]);
    for (UISprite* s : {&m_top, &m_bottom, &m_left, &m_right})
        s->Init(m_textures[kOptFrame]);
    // The title and the dialog start without a texture, because Layout fills them from rows of the
    // language table.
    m_title.Init(nullptr);
    for (UISprite* s :
         {&m_icon, &m_pressed, &m_rowFrames[0], &m_rowFrames[1], &m_note, &m_locks[0], &m_locks[1]})
        s->Init(m_textures[kMusic]);
    for (UISprite* s : {&m_moneyLabel, &m_priceLabels[0], &m_priceLabels[1]})
        s->Init(m_textures[kBuyNum]);
    frontend::InitSprites(nullptr, m_dialog);
    // "BuyNum" holds its digits along its top row, each in its own width:
    // the cells of digit layout 2.
    m_money.Init(static_cast<std::int16_t>(money()), kMostMoney, 4, kDigitLayout,
                 m_textures[kBuyNum], 0, 0);
    // 150 is just a starting value; ProcessInput puts in the real prices on each update that does
    // not end in a cancel.
    for (UINumber& price : m_prices)
        price.Init(150, 150, 3, kDigitLayout, m_textures[kBuyNum], 0, 0);
    // Set before Layout, since UpdateCursor uses m_nRow as an index.
    m_nTop = m_nRow = 0;
    Layout();
    m_bPlaying = 0;
    m_wobbleClock = 0.0f;
    m_wobbleSide = 0;
    m_text.Load("intro\\music.txt", 1, 383, frontend::CurrentLanguage() == 1 ? -2 : 0);
    for (UISprite& frame : m_rowFrames)
        frame.SetAlpha(130);
    // Messages 1 and 2 in the grey of tracks not bought, standing in until the first update clears
    // the texts and adds them anew.
    m_text.Add(1, 300, 205, 100, 100, 100, 1, 0, 0, 0, 0, 0);
    m_text.Add(2, 300, 300, 100, 100, 100, 1, 0, 0, 0, 0, 0);
    m_pulse.Reset();
    m_bDialog = 0;
    m_nDialogChoice = 0;
}

// Needs the sprites initialised and m_nRow set.
void MusicScreen::Layout()
{
    const float depth = frontend::SpriteDepth();
    m_window.SetRect(108, 78, 404, 318, 0, 0, 404, 302, 512, 512, depth);
    m_top.SetRect(57, 38, 512, 41, 0, 0, 512, 41, 512, 256, depth);
    m_bottom.SetRect(57, 396, 512, 45, 0, 41, 512, 45, 512, 256, depth);
    m_left.SetRect(58, 78, 318, 51, 0, 86, 319, 50, 512, 256, depth);
    // The side strips lie flat in the texture, 318 by 51 here, and are turned to stand 51 wide and
    // 318 high. From y 78 they reach 396, where the bottom strip begins.
    m_left.SetQuarterTurn(1, 51, 318);
    m_right.SetRect(533, 78, 318, 36, 0, 136, 318, 36, 512, 256, depth);
    m_right.SetQuarterTurn(1, 36, 318);
    frontend::SetRowSprite(m_title, 81);
    m_icon.SetRect(457, 140, 45, 27, 0, 183, 45, 27, 512, 256, depth);
    m_pressed.SetRect(231, 161, 293, 113, 278, 0, 234, 90, 512, 256, depth);
    m_note.SetRect(95, 278, 127, 111, 278, 91, 101, 89, 512, 256, depth);
    m_moneyLabel.SetRect(377, 367, 136, 37, 0, 27, 136, 37, 256, 64, depth);
    for (int r = 0; r < 2; ++r)
    {
        m_priceLabels[r].SetRect(275, kPriceLabelY[r], 21, 32, 136, 27, 21, 32, 256, 64, depth);
        m_locks[r].SetRect(335, kLockY[r], 86, 92, 379, 91, 86, 92, 512, 256, depth);
        m_prices[r].SetRect(296, kPriceY[r], 25, 27, 126, 0, 25, 27, 256, 64, 20, depth);
    }
    m_money.SetRect(418, 371, 25, 27, 126, 0, 25, 27, 256, 64, 20, depth);
    // Rows of the language table for the question, the yes and the no, in that order.
    const int rows[3] = {0, 288, 289};
    for (int i = 0; i < 3; ++i)
    {
        frontend::SetRowSprite(m_dialog[i], rows[i]);
        // Lowered with its centre, about which the chosen answer's pulse
        // scales it: moved by its corner alone it would pulse 20 pixels
        // higher, out of its place in the dialog.
        m_dialog[i].SetPosition(m_dialog[i].GetX(), m_dialog[i].GetY() + 20.0f, 0.0f, 0.0f);
    }
    UpdateCursor();
    // The pressed overlay starts one pixel left of where cursor moves put it.
    m_pressed.SetPosition(231, 161, 0, 0);
}

void MusicScreen::UpdateCursor()
{
    const float depth = frontend::SpriteDepth();
    for (int r = 0; r < 2; ++r)
    {
        // The chosen row has a frame 94 high, the other one 88 high; the 3 pixels added are half
        // the difference and keep both centred. Row 0 covers 171 to 265 when chosen and 174 to 262
        // when not.
        if (r == m_nRow)
            m_rowFrames[r].SetRect(240, kRowFrameY[r], 277, 94, 0, 88, 277, 94, 512, 256, depth);
        else
            m_rowFrames[r].SetRect(240, kRowFrameY[r] + 3, 277, 88, 0, 0, 277, 88, 512, 256, depth);
        m_rowFrames[r].SetAlpha(130);
    }
    m_pressed.SetPosition(232, kPressedY[m_nRow], 0, 0);
}

void MusicScreen::Release()
{
    m_text.Free();
    for (UISprite* s : {&m_window, &m_top, &m_bottom, &m_left, &m_right, &m_title, &m_icon,
                        &m_pressed, &m_note, &m_moneyLabel})
        s->Release();
    for (int r = 0; r < 2; ++r)
    {
        m_rowFrames[r].Release();
        m_priceLabels[r].Release();
        m_locks[r].Release();
        m_prices[r].Release();
    }
    frontend::ReleaseSprites(m_dialog);
    m_money.Release();
    // Textures go last, after the sprites that draw with them.
    for (RwTexture*& t : m_textures)
        frontend::DestroyTexture(t);
}

void MusicScreen::Wobble(float dt)
{
    // Tilts the note to the other side when the clock is 0 and holds it until more than 0.3 has
    // passed. With frames of 0.2 it turns on every second call.
    if (m_wobbleClock == 0.0f)
    {
        m_note.SetRotation(m_wobbleSide ? -3.0f : 3.0f, 0);
        m_wobbleSide = !m_wobbleSide;
    }
    m_wobbleClock += dt;
    if (m_wobbleClock > 0.3f) m_wobbleClock = 0.0f;
}

std::int16_t MusicScreen::Update(float dt)
{
    if (m_bPlaying) Wobble(dt);
    // The pulse runs even without a dialog. The chosen answer is scaled before input is read, so a
    // newly chosen answer starts to pulse on the next update.
    const float factor = m_pulse.Step(dt);
    if (m_bDialog) m_dialog[m_nDialogChoice == 1 ? 1 : 2].SetScale(factor, factor, 0, 0);
    ProcessInput();
    return FrontEndScreen::MusicScreen;
}

// Works in a fixed order: cursor, then decide or cancel, then texts and prices, then the dialog's
// left and right. A decide pressed together with left or right therefore acts on the choice made
// earlier.
void MusicScreen::ProcessInput()
{
    if (!m_bDialog && frontend::MenuDown())
    {
        // Asked before the move, so the end of the list stays silent.
        if (GetTrack() != kTracks - 1) frontend::PlaySE(kSoundMove);
        // The cursor goes to the lower row first, and after that the list scrolls under it. From
        // top 0 and row 0, down gives row 1 (track 1), then top 1 (track 2). The limit keeps the
        // lower row on a real track.
        if (m_nRow == 0)
            m_nRow = 1;
        else if (m_nTop < kTracks - 2)
            ++m_nTop;
        UpdateCursor();
    }
    else if (!m_bDialog && frontend::MenuUp())
    {
        if (GetTrack() != 0) frontend::PlaySE(kSoundMove);
        if (m_nRow == 1)
            m_nRow = 0;
        else if (m_nTop > 0)
            --m_nTop;
        UpdateCursor();
    }

    ProgressRecord* record = GetProgressRecord();
    // Read after the cursor has moved, so a decide in the same frame applies to the new track.
    const int track = GetTrack();
    const int price = GetMusicPrice(track);
    if (frontend::DecidePressed())
    {
        int state = trackState(track);
        if (state == kForSale && m_bDialog)
        {
            if (m_nDialogChoice == 1)
            {
                // Tested again on yes, though the dialog opens just when the price can be paid.
                if (!canPay(price))
                    frontend::PlaySE(kSoundRefused);
                else if (record != nullptr)
                {
                    record->musicFlags[track] = kBought;
                    record->money -= price;
                    // The number sprite keeps its own value and has to be told of the new balance.
                    m_money.SetValue(static_cast<std::int16_t>(money()));
                    frontend::PlaySE(kSoundPurchase);
                    frontend::PlaySE(kSoundDecide);
                }
            }
            else
                frontend::PlaySE(kSoundDecide);
            // Each answer closes the dialog, a refused purchase too, and clears the pulse from its
            // sprites.
            m_bDialog = 0;
            m_nDialogChoice = 0;
            for (UISprite& s : m_dialog)
                s.SetScale(1.0f, 1.0f, 0, 0);
        }
        else if (state == kForSale)
        {
            if (!canPay(price))
                frontend::PlaySE(kSoundRefused);
            else
            {
                m_bDialog = 1;
                // Starts on no, so a second press of decide does not buy by accident.
                m_nDialogChoice = 0;
                frontend::PlaySE(kSoundDecide);
            }
        }
        else if (state == kLocked)
            frontend::PlaySE(kSoundRefused);
        // Read again because the purchase above may have changed it: a track just bought starts to
        // play at once. Deciding on one bought earlier starts its music over.
        state = trackState(track);
        if (state == kBought)
        {
            frontend::PlaySE(kSoundDecide);
            frontend::SwitchMusic(kTrackMusic[track]);
            m_bPlaying = 1;
        }
    }
    else if (frontend::CancelPressed() || frontend::PausePressed())
    {
        // With the dialog open, cancel closes just the dialog; otherwise it leaves the screen and
        // brings the home music back.
        if (m_bDialog)
        {
            m_bDialog = 0;
            m_nDialogChoice = 0;
            for (UISprite& s : m_dialog)
                s.SetScale(1.0f, 1.0f, 0, 0);
        }
        else
        {
            m_bPlaying = 0;
            frontend::ShowScreen(-1);
            frontend::RequestSubState(1);
            frontend::SwitchMusic(kHomeMusic);
        }
        frontend::PlaySE(kSoundRefused);
        // Leaves before the texts are cleared, so those of the last update remain for Render.
        return;
    }

    // Texts are rebuilt on each pass, so scrolling and purchases show without further bookkeeping.
    m_text.Clear();
    const GameFlowData* flow = GetGameFlowData();
    const bool spanish = flow != nullptr && flow->language == 2;
    for (int r = 0; r < 2; ++r)
    {
        const int t = m_nTop + r;
        const bool bought = trackState(t) == kBought;
        const std::uint8_t grey = bought ? 230 : 100;
        // Messages count from 1: track 0 is message 1.
        const std::uint32_t message = static_cast<std::uint32_t>(t + 1);
        // A text of several lines is raised by 20 to keep clear of the price below it: the upper
        // row goes from 205 to 185. Bought tracks show no price and need no room for it.
        const int lift = spanish && !bought && m_text.GetLineCount(message) > 1 ? 20 : 0;
        m_text.Add(message, 300, static_cast<std::int32_t>(kTextY[r]) - lift, grey, grey, grey, 1,
                   0, 0, 0, 0, 0);
        m_prices[r].SetValue(static_cast<std::int16_t>(GetMusicPrice(t)));
    }

    if (m_bDialog)
    {
        // Left works just from no and right just from yes, so pressing towards the current answer
        // is silent. The answer left behind is set to 1.0 here, as Update scales the chosen one
        // alone.
        if (frontend::MenuLeft() && m_nDialogChoice == 0)
        {
            m_nDialogChoice = 1;
            m_dialog[2].SetScale(1.0f, 1.0f, 0, 0);
            frontend::PlaySE(kSoundMove);
        }
        else if (frontend::MenuRight() && m_nDialogChoice == 1)
        {
            m_nDialogChoice = 0;
            m_dialog[1].SetScale(1.0f, 1.0f, 0, 0);
            frontend::PlaySE(kSoundMove);
        }
    }
}

void MusicScreen::Render()
{
    // With the depth test off, the order of drawing decides what covers what, so the background
    // comes first and the dialog last.
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    for (UISprite* s : {&m_window, &m_top, &m_bottom, &m_left, &m_right, &m_title, &m_icon})
        s->Render();
    // Drawn before the row frames, so it lies beneath them.
    if (decideHeld()) m_pressed.Render();
    m_rowFrames[0].Render();
    m_rowFrames[1].Render();
    m_note.Render();
    m_moneyLabel.Render();
    m_money.Render();
    m_text.Render();
    for (int r = 0; r < 2; ++r)
    {
        // A bought track shows neither price nor lock, one for sale shows its price, and a locked
        // one shows both.
        const int state = trackState(m_nTop + r);
        if (state != kBought)
        {
            m_priceLabels[r].Render();
            m_prices[r].Render();
        }
        if (state == kLocked) m_locks[r].Render();
    }
    if (m_bDialog)
    {
        ShadeAnswers(m_dialog[1], m_dialog[2], m_nDialogChoice);
        for (UISprite& s : m_dialog)
            s.Render();
    }
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}
