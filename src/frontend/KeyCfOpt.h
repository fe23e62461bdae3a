// Screen 0: the key configuration. Ten rows (nine bindable buttons and
// "restore the defaults") in two columns, keyboard and game pad. Enter waits
// for a key or pad button for the row under the cursor; the input library
// rebinds at once (swapping with the row that had it) and buttons.pref is
// written when the screen is left after a change. The screen keeps its own
// copy of the bindings shown, taken from the library when it is built and
// kept in step with each change.
#pragma once

#include "src/frontend/ScreenText.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class KeyCfOpt : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;
    void OnLeave() override {}

    // Cursor on row 0, column from the option block's key configuration
    // device (keyboard when it is not 0).
    void Reset();
    void PollCapture();
    std::int16_t ProcessInput();

    static constexpr int kRows = 10;
    static constexpr int kRestoreRow = 9;
    static constexpr std::int16_t kKeyboard = 0;
    static constexpr std::int16_t kPad = 1;
    // What a column's row 9 holds once its defaults were restored.
    static constexpr std::int16_t kKeyboardRestored = 300;

    enum Mark : std::int16_t
    {
        kAsLaidOut = 0,
        kChanged = 1,
        kRestored = 2,
    };

    std::int16_t GetRow() const { return m_nRow; }
    std::int16_t GetDevice() const { return m_nDevice; }
    bool IsCapturing() const { return m_nCapture != 0; }
    bool IsChanged() const { return m_bChanged != 0; }
    std::int16_t GetShownKey(int row) const { return m_keys[row]; }
    std::int16_t GetShownPadButton(int row) const { return m_padButtons[row]; }
    std::int16_t GetKeyMark(int row) const { return m_keyMarks[row]; }
    std::int16_t GetPadMark(int row) const { return m_padMarks[row]; }
    const char16_t* GetNote() const { return m_szNote; }

    // The name of a keyboard scan code ("" for a code without one) and of a
    // pad button index 0-9 ("" outside).
    static const char16_t* KeyName(int scanCode);
    static const char16_t* PadButtonName(int index);
    // The keys a capture takes: the main block without ESC, TAB, RETURN and
    // "*", and the right control key.
    static bool IsAcceptedKey(int scanCode);

private:
    void captureKeyboard();
    void capturePad();
    void restoreAll(std::int16_t (&marks)[kRows]);
    void bindRow(std::int16_t (&values)[kRows], std::int16_t (&marks)[kRows], int value,
                 bool padRows);
    void drawColumnText(int row);
    void drawPadText(int row);

    UISprite m_background;
    UISprite m_rowHighlights[kRows + 1]; // rows 0-8, then 9 keyboard and 9 pad
    UISprite m_columnHighlights[2];
    UISprite m_columnShades[2];
    UISprite m_keyWaitMarks[9];
    UISprite m_padWaitMarks[9]; // rows 0-5 and 8 are used
    RwTexture* m_backgroundTexture = nullptr;
    RwTexture* m_wordsTexture = nullptr;
    ScreenTextLine m_szNote = {};
    std::int16_t m_nRow = 0;
    std::int16_t m_nDevice = kKeyboard;
    float m_fBlinkClock = 0.0f;
    std::int16_t m_nCapture = 0;
    std::int16_t m_bChanged = 0;
    std::int16_t m_keys[kRows] = {};
    std::int16_t m_padButtons[kRows] = {};
    std::int16_t m_keyMarks[kRows] = {};
    std::int16_t m_padMarks[kRows] = {};
};
