/*
 * Shows and edits the button bindings, keeping a local copy of what each row displays. Init loads
 * the textures, then Layout places the sprites and copies the live bindings, and Reset picks the
 * starting row and column. Each Update advances the blink clock, serves an open capture and then
 * reads the menu input, so the press that opens a capture is not polled until the next Update. A
 * capture rebinds through the input library first and only then edits the copy. Render has a duty
 * beyond drawing: it writes the defaults into the copy for rows marked as restored.
 */
#include "src/frontend/KeyCfOpt.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/frontendservices.h"
#include "src/framework/ButtonConfig.h"
#include "src/framework/InputDevices.h"
#include "src/framework/ProgressRecord.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/ui/PauseScreen.h"
#include "src/ui/uidraw.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <array>

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundCancel = 10003;
constexpr std::int32_t kPauseScreen = 1;

constexpr int kBindableRows = 9;
// Text tops of the nine rows; the mark blinking during a capture sits 19 to 23 pixels lower, for
// example 135 against 112 in row 0 and 379 against 360 in row 8.
constexpr float kTextY[kBindableRows] = {112, 146, 176, 207, 237, 268, 299, 329, 360};
constexpr float kWaitMarkY[kBindableRows] = {135, 165, 196, 226, 257, 288, 318, 349, 379};
// Scan codes by row, as in kKeyNames: row 0 is 30 (A), row 8 is 17 (W). They only feed the
// displayed copy after a restore; the rebinding itself is done by the library.
constexpr std::int16_t kKeyboardDefaults[kBindableRows] = {30, 45, 31, 32, 46, 44, 18, 16, 17};
// Rows 6 and 7 have no pad binding.
constexpr std::int16_t kPadDefaults[kBindableRows] = {2, 0, 3, 1, 5, 7, 0, 0, 4};
// Rows 6 and 7 hold 0 in the pad tables, which is also the index of a real button, so callers must
// ask here instead of testing the value.
constexpr bool hasPadBinding(int row)
{
    return row >= 0 && row < kBindableRows && row != 6 && row != 7;
}

constexpr float kTextScale = 1.09f;
constexpr std::uint8_t kNameColour[3] = {255, 242, 0};
constexpr std::uint8_t kNoteColour[3] = {252, 71, 135};
constexpr std::uint8_t kOutline[3] = {69, 72, 169};
constexpr float kKeyColumnCentre = 335;
constexpr float kPadColumnLeft = 465;
constexpr float kNoteCentre = 505;

// The last two entries both serve row 9, index 9 with the keyboard column and index 10 with the
// pad column. The jump from 143 to 146 leaves out 144 and 145, which Layout gives to the column
// highlights.
constexpr int kRowHighlightRows[KeyCfOpt::kRows + 1] = {135, 136, 137, 138, 139, 140,
                                                        141, 142, 143, 146, 147};

struct KeyNameEntry
{
    int code;
    const char16_t* name;
};
constexpr KeyNameEntry kKeyNames[] = {
    {1, u"ESC"},      {2, u"1"},        {3, u"2"},        {4, u"3"},         {5, u"4"},
    {6, u"5"},        {7, u"6"},        {8, u"7"},        {9, u"8"},         {10, u"9"},
    {11, u"0"},       {12, u"-"},       {13, u"="},       {14, u"BACK"},     {15, u"TAB"},
    {16, u"Q"},       {17, u"W"},       {18, u"E"},       {19, u"R"},        {20, u"T"},
    {21, u"Y"},       {22, u"U"},       {23, u"I"},       {24, u"O"},        {25, u"P"},
    {26, u"["},       {27, u"]"},       {28, u"RETURN"},  {29, u"L.CTRL"},   {30, u"A"},
    {31, u"S"},       {32, u"D"},       {33, u"F"},       {34, u"G"},        {35, u"H"},
    {36, u"J"},       {37, u"K"},       {38, u"L"},       {39, u";"},        {40, u"'"},
    {41, u"`"},       {42, u"L.SHIFT"}, {43, u"\\"},      {44, u"Z"},        {45, u"X"},
    {46, u"C"},       {47, u"V"},       {48, u"B"},       {49, u"N"},        {50, u"M"},
    {51, u","},       {52, u"."},       {53, u"/"},       {54, u"R.SHIFT"},  {55, u"*"},
    {56, u"L.ALT"},   {57, u"SPACE"},   {58, u"CAP"},     {59, u"F1"},       {60, u"F2"},
    {61, u"F3"},      {62, u"F4"},      {63, u"F5"},      {64, u"F6"},       {65, u"F7"},
    {66, u"F8"},      {67, u"F9"},      {68, u"F10"},     {69, u"NUMLOCK"},  {70, u"SCROLL"},
    {71, u"NUMPAD7"}, {72, u"NUMPAD8"}, {73, u"NUMPAD9"}, {74, u"SUBTRACT"}, {75, u"NUMPAD4"},
    {76, u"NUMPAD5"}, {77, u"NUMPAD6"}, {78, u"ADD"},     {79, u"NUMPAD1"},  {80, u"NUMPAD2"},
    {81, u"NUMPAD3"}, {82, u"NUMPAD0"}, {83, u"."},       {87, u"F11"},      {88, u"F12"},
    {157, u"R.CTRL"}, {181, u"/"},      {184, u"R.ALT"},  {199, u"HOME"},    {201, u"PAGEUP"},
    {207, u"END"},    {209, u"PGDOWN"}, {210, u"INSERT"}, {211, u"DELETE"},
};

// Spreads the list over 256 codes at compile time, filling with empty text first so that a lookup
// never yields null. A listed code of 256 or more would stop the build.
constexpr std::array<const char16_t*, 256> makeKeyNameTable()
{
    std::array<const char16_t*, 256> table{};
    for (const char16_t*& name : table)
        name = u"";
    for (const KeyNameEntry& e : kKeyNames)
        table[static_cast<std::size_t>(e.code)] = e.name;
    return table;
}
constexpr std::array<const char16_t*, 256> kKeyNameTable = makeKeyNameTable();

constexpr const char16_t* kPadNames[10] = {u"Button 1", u"Button 2", u"Button 3", u"Button 4",
                                           u"Button 5", u"Button 6", u"Button 7", u"Button 8",
                                           u"Button 9", u"Button 10"};

bool padPresent()
{
    return GetInputDeviceCount() > 0;
}

// Where a text of this width is centred on x: the left edge, whole pixels.
float centredOn(float centre, int width)
{
    // The inner cast drops the fraction: centre 335 and width 41 give 314.5, so the text starts at
    // 314.
    return static_cast<float>(static_cast<int>(centre - static_cast<float>(width) / 2.0f));
}
} // namespace

const char16_t* KeyCfOpt::KeyName(int scanCode)
{
    return scanCode >= 0 && scanCode < 256 ? kKeyNameTable[static_cast<std::size_t>(scanCode)]
                                           : u"";
}

const char16_t* KeyCfOpt::PadButtonName(int index)
{
    return index >= 0 && index < 10 ? kPadNames[index] : u"";
}

// Code 55 falls in the gap between two ranges, and 184 (R.ALT) is refused although 56 (L.ALT)
// passes. Each accepted code has a name in kKeyNames, so a captured key cannot show as blank.
bool KeyCfOpt::IsAcceptedKey(int code)
{
    return (code >= 2 && code <= 14) || (code >= 16 && code <= 27) || (code >= 29 && code <= 54) ||
           (code >= 56 && code <= 58) || code == 157;
}

void KeyCfOpt::Init()
{
    frontend::UseLanguageFolder();
    m_backgroundTexture = frontend::LoadPackTexture("OptBGPC");
    m_wordsTexture = frontend::LoadPackTexture("PcCtrlWd");
    m_background.Init(m_backgroundTexture);
    ReadScreenTextFile(kKeyConfigTextFile, &m_szNote, kKeyConfigTextLines, kKeyConfigSource);
    // The highlights get no texture here; Layout sets them up through SetRowSprite, so it has to
    // run after this.
    frontend::InitSprites(nullptr, m_rowHighlights, m_columnHighlights);
    frontend::InitSprites(m_wordsTexture, m_columnShades, m_keyWaitMarks, m_padWaitMarks);
    Layout();
    Reset();
}

// Touches only the cursor; an open capture, the marks and the copied bindings are cleared by
// Layout.
void KeyCfOpt::Reset()
{
    m_nRow = 0;
    const OptionBlock* options = GetOptionBlock();
    m_nDevice = options == nullptr || options->controlSetting != 0 ? kKeyboard : kPad;
}

void KeyCfOpt::Layout()
{
    // Row 9 is cleared too, so a kKeyboardRestored from an earlier restore does not outlive a new
    // layout.
    for (int r = 0; r < kRows; ++r)
    {
        m_keyMarks[r] = m_padMarks[r] = kAsLaidOut;
        m_keys[r] = m_padButtons[r] = 0;
    }
    for (int r = 0; r < kBindableRows; ++r)
        m_keys[r] = static_cast<std::int16_t>(GetKeyboardButtonKey(r));
    // Without a pad the copy stays at 0, which would read as Button 1, but Render leaves the pad
    // texts out in that case.
    if (padPresent())
        for (int r = 0; r < kBindableRows; ++r)
            if (hasPadBinding(r)) m_padButtons[r] = static_cast<std::int16_t>(GetPadButtonIndex(r));
    m_bChanged = 0;
    m_fBlinkClock = 0.0f;
    m_nCapture = 0;

    const float depth = frontend::SpriteDepth();
    m_background.SetRect(0, 0, 640, 480, 0, 1, 512, 479, 512, 512, depth);
    // Each shade spans one column, x 251 to 421 and 421 to 591; Render draws the one over the
    // column not in use.
    m_columnShades[kKeyboard].SetRect(251, 68, 170, 350, 190, 141, 42, 86, 256, 256, depth);
    m_columnShades[kPad].SetRect(421, 68, 170, 350, 190, 141, 42, 86, 256, 256, depth);
    for (int r = 0; r < kBindableRows; ++r)
    {
        m_keyWaitMarks[r].SetRect(325, kWaitMarkY[r], 19, 8, 212, 243, 19, 8, 256, 256, depth);
        // The pad marks of rows 6 and 7 are never drawn; row 8's sits at
        // the last keyboard mark's height.
        m_padWaitMarks[r].SetRect(495, kWaitMarkY[r], 19, 8, 212, 243, 19, 8, 256, 256, depth);
    }
    for (int r = 0; r <= kRows; ++r)
        frontend::SetRowSprite(m_rowHighlights[r], kRowHighlightRows[r]);
    frontend::SetRowSprite(m_columnHighlights[kKeyboard], 144);
    frontend::SetRowSprite(m_columnHighlights[kPad], 145);
}

void KeyCfOpt::Release()
{
    // The sprites are released before the textures they were set up with are destroyed.
    m_background.Release();
    frontend::ReleaseSprites(m_rowHighlights, m_columnHighlights, m_columnShades, m_keyWaitMarks,
                             m_padWaitMarks);
    frontend::DestroyTexture(m_backgroundTexture);
    frontend::DestroyTexture(m_wordsTexture);
}

std::int16_t KeyCfOpt::Update(float frameTime)
{
    m_fBlinkClock += frameTime;
    if (m_nCapture == 1) PollCapture();
    return ProcessInput();
}

void KeyCfOpt::PollCapture()
{
    if (m_nDevice == kKeyboard)
        captureKeyboard();
    else
        capturePad();
}

void KeyCfOpt::captureKeyboard()
{
    // The restore row needs no further key: the first poll after Enter carries it out. The
    // library's answer is kept in row 9, where drawColumnText looks for kKeyboardRestored before
    // it shows the defaults.
    if (m_nRow == kRestoreRow)
    {
        m_keys[kRestoreRow] = static_cast<std::int16_t>(RebindKeyboardButton(kRestoreRow));
        restoreAll(m_keyMarks);
        return;
    }
    // The library binds the first held key of its order; a key this screen
    // does not take must not reach it, so the wait goes on instead.
    std::uint8_t states[256] = {};
    ReadKeyboard(states);
    const int wanted = FirstHeldRebindKey(states);
    if (wanted < 0 || !IsAcceptedKey(wanted)) return;
    const int key = RebindKeyboardButton(m_nRow);
    // The result is tested as well; a refusal leaves copy and marks alone and the capture open for
    // the next frame.
    if (key < 0 || !IsAcceptedKey(key)) return;
    bindRow(m_keys, m_keyMarks, key, false);
}

void KeyCfOpt::capturePad()
{
    if (m_nRow == kRestoreRow)
    {
        // A negative result changes nothing and keeps the capture open.
        if (RebindPadButton(kRestoreRow) < 0) return;
        restoreAll(m_padMarks);
        return;
    }
    // Switching columns keeps the row, so the cursor can stand on row 6 or 7 in the pad column.
    if (!hasPadBinding(m_nRow)) return;
    const int button = RebindPadButton(m_nRow);
    if (button < 0) return;
    bindRow(m_padButtons, m_padMarks, button, true);
}

// Sets marks, not values; the defaults reach the copy in the next Render. That Render has to come
// before another bindRow, which would otherwise swap in values from before the restore.
void KeyCfOpt::restoreAll(std::int16_t (&marks)[kRows])
{
    for (std::int16_t& mark : marks)
        mark = kRestored;
    m_bChanged = 1;
    m_nCapture = 0;
}

// The row takes the captured value; a row that held it takes the row's old
// one, so no two rows share a key or button (on the pad, only the rows that
// have a binding count).
void KeyCfOpt::bindRow(std::int16_t (&values)[kRows], std::int16_t (&marks)[kRows], int value,
                       bool padRows)
{
    const std::int16_t old = values[m_nRow];
    // With the defaults shown, capturing 31 (S) on row 0 gives row 2, which held 31, the old 30
    // (A). The cursor row is skipped, so capturing its own key swaps nothing. On the pad, the
    // filler 0 of rows 6 and 7 must not count as a match for button 0.
    for (int r = 0; r < kBindableRows; ++r)
        if ((!padRows || hasPadBinding(r)) && r != m_nRow && values[r] == value)
        {
            values[r] = old;
            marks[r] = kChanged;
        }
    values[m_nRow] = static_cast<std::int16_t>(value);
    // This also ends a kRestored state; with that mark left in place, the next Render could put
    // the default back over the new value.
    marks[m_nRow] = kChanged;
    m_bChanged = 1;
    m_nCapture = 0;
}

std::int16_t KeyCfOpt::ProcessInput()
{
    // The cursor is frozen during a capture, because the polling and bindRow act on whatever
    // m_nRow and m_nDevice hold when the input arrives.
    if (m_nCapture == 0)
    {
        if (frontend::MenuDown())
        {
            // In the pad column row 5 is followed by row 8, and in both columns row 9 wraps to row
            // 0. Moving up mirrors this.
            m_nRow = m_nDevice == kPad && m_nRow == 5 ? 8 : m_nRow == kRestoreRow ? 0 : m_nRow + 1;
            frontend::PlaySE(kSoundMove);
        }
        else if (frontend::MenuUp())
        {
            m_nRow = m_nDevice == kPad && m_nRow == 8 ? 5 : m_nRow == 0 ? kRestoreRow : m_nRow - 1;
            frontend::PlaySE(kSoundMove);
        }
        else if (frontend::MenuRight())
        {
            if (m_nDevice == kKeyboard)
            {
                if (padPresent()) m_nDevice = kPad;
                frontend::PlaySE(kSoundMove);
            }
        }
        else if (frontend::MenuLeft())
        {
            if (m_nDevice == kPad)
            {
                m_nDevice = kKeyboard;
                frontend::PlaySE(kSoundMove);
            }
        }
    }
    // Enter is read during a capture too and simply leaves it open. It returns before the pause
    // test, so it wins when both arrive together.
    if (frontend::EnterPressed())
    {
        m_nCapture = 1;
        frontend::PlaySE(kSoundDecide);
        return -1;
    }
    if (!frontend::PausePressed()) return 0;
    // With a capture open, the pause input closes only that, and a further press leaves the
    // screen. Nothing is undone, because earlier captures are already live in the library.
    if (m_nCapture == 1)
    {
        m_nCapture = 0;
        frontend::PlaySE(kSoundCancel);
        return 0;
    }
    frontend::PlaySE(kSoundCancel);
    if (m_bChanged == 1)
    {
        // A file that cannot be written leaves the live bindings in force;
        // the old file stays whole.
        WriteButtonPrefs();
        m_bChanged = 0;
    }
    // The column in use on leaving is stored as 1 for keyboard and 0 for pad, the form Reset reads
    // back.
    if (OptionBlock* options = GetOptionBlock())
        options->controlSetting = m_nDevice == kKeyboard ? 1 : 0;
    // The flag works once: it is cleared here, so a later visit returns to the option menu unless
    // it is set again.
    if (g_keyConfigFromPause == 1)
    {
        g_keyConfigFromPause = 0;
        frontend::ShowScreen(kPauseScreen);
    }
    else
        frontend::ShowScreen(FrontEndScreen::OptionMenuScreen);
    return -1;
}

void KeyCfOpt::drawColumnText(int row)
{
    // Both conditions must hold. The assignment repeats on each draw until bindRow changes the
    // mark.
    if (m_keyMarks[row] == kRestored && m_keys[kRestoreRow] == kKeyboardRestored)
        m_keys[row] = kKeyboardDefaults[row];
    VoskBitmapFont* font = GetFrameworkFont(1);
    if (font == nullptr) return;
    const char16_t* name = KeyName(m_keys[row]);
    frontend::DrawOutlined(*font, name,
                           centredOn(kKeyColumnCentre, frontend::TextWidth(*font, name)),
                           kTextY[row], kNameColour, kOutline);
}

void KeyCfOpt::drawPadText(int row)
{
    if (!hasPadBinding(row)) return;
    // The mark alone is enough here, because capturePad sets it only after a restore with a
    // non-negative result.
    if (m_padMarks[row] == kRestored) m_padButtons[row] = kPadDefaults[row];
    VoskBitmapFont* font = GetFrameworkFont(1);
    if (font == nullptr) return;
    frontend::DrawOutlined(*font, PadButtonName(m_padButtons[row]), kPadColumnLeft, kTextY[row],
                           kNameColour, kOutline);
}

void KeyCfOpt::Render()
{
    // With the depth test off, later sprites cover earlier ones, so the background has to come
    // first.
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_background.Render();
    VoskBitmapFont* font = GetFrameworkFont(1);
    const bool pad = padPresent();
    // The scale stays on the shared font, as every screen sets its own.
    if (font != nullptr) font->m_xScale = font->m_yScale = kTextScale;
    if (pad && font != nullptr)
    {
        frontend::BeginText();
        const float x = centredOn(kNoteCentre, frontend::TextWidth(*font, m_szNote));
        frontend::DrawOutlined(*font, m_szNote, x, kTextY[6], kNoteColour, kOutline);
        frontend::DrawOutlined(*font, m_szNote, x, kTextY[7], kNoteColour, kOutline);
        frontend::EndText();
        // Set again because the sprites below count on both states being off, whatever the text
        // calls left behind.
        UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
        UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    }
    const int highlight = m_nRow == kRestoreRow && m_nDevice == kPad ? kRows : m_nRow;
    m_rowHighlights[highlight].Render();
    // The mark is lit for the first half of a 0.6 cycle: a clock of 0.2 shows it, 0.4 hides it,
    // and past 0.6 the end of Render restarts from 0. The row test keeps row 9 from indexing the
    // nine-element mark arrays.
    if (m_nCapture == 1 && m_fBlinkClock > 0.0f && m_fBlinkClock < 0.3f && m_nRow < kRestoreRow)
    {
        if (m_nDevice == kKeyboard)
            m_keyWaitMarks[m_nRow].Render();
        else if (hasPadBinding(m_nRow))
            m_padWaitMarks[m_nRow].Render();
    }
    // Restored rows take their defaults into the shown copy here, with or
    // without a font to draw them.
    frontend::BeginText();
    if (pad)
        for (int r = 0; r < kBindableRows; ++r)
            drawPadText(r);
    for (int r = 0; r < kBindableRows; ++r)
        drawColumnText(r);
    frontend::EndText();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_columnHighlights[m_nDevice].Render();
    m_columnShades[m_nDevice == kKeyboard ? kPad : kKeyboard].Render();
    if (m_fBlinkClock > 0.6f) m_fBlinkClock = 0.0f;
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}
