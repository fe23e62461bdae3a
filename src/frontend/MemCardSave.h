// Screen 31 (overlay set 19): the save-game screen. It reads the three slot
// summaries of the save file, lets the player choose a slot (asking before
// an occupied one is overwritten), saves the live progress into it and
// closes the overlay. A save that cannot be written shows the failure line
// for 2 s and goes back to the slot list, the earlier file untouched.
#pragma once

#include "src/frontend/MenuKit.h"
#include "src/frontend/ScreenText.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

class MemCardData;
struct SlotSummary;
class VoskBitmapFont;
struct RwTexture;

class MemCardSave : public UIScreen
{
public:
    MemCardSave() = default;
    POMEL_UI_SCREEN_OPERATIONS;

    enum State : std::int32_t
    {
        kChecking = 0,
        // Why a save cannot be made, each asked as a question whose second
        // answer leaves: no usable save folder (check again), a save file
        // that cannot be read (check again), a card to format (format it),
        // no save data yet (create it).
        kNoCardQuestion = 1,
        kCardErrorQuestion = 2,
        kFormatQuestion = 3,
        kFormatting = 4,
        kFormatted = 5,
        kFormatFailed = 6,
        kQuitQuestion = 7,
        kOverwriteQuestion = 8,
        kSlotList = 9,
        kSaving = 10,
        kSaved = 11,
        kSaveFailed = 12,
        kLeaving = 13,
        kCreateQuestion = 18,
        kCreating = 20,
    };

    static constexpr int kSlots = 3;
    static constexpr int kStages = 17; // stage progress 0 to 16
    static constexpr int kTextLines = 21;
    static constexpr float kPanelOffset = -5.0f;

    void HighlightSlot();
    void UpdateSlotList();
    void DrawSlotDates();
    int SetTextPos(float x, float y);
    int DrawText(const char16_t* text, float width);

    std::int32_t GetState() const { return m_state; }
    std::int32_t GetSlotCursor() const { return m_slotCursor; }
    std::int32_t GetAnswerCursor() const { return m_answerCursor; }
    // The line shown now; empty when none.
    const char16_t* GetMessage() const { return m_message; }
    const char16_t* GetLine(int line) const { return m_lines[line - 1]; }
    bool IsAnswerShown(int answer) const { return m_answers[answer].shown; }
    const UISprite& GetSlotPanel(int slot) const { return m_slotPanels[slot]; }
    const UISprite& GetStagePicture(int slot, int stage) const
    {
        return m_stagePictures[slot][stage];
    }
    // The stage progress a slot's summary shows, held to 0-16.
    int ShownProgress(int slot) const;
    // The date line of a used slot (" 2005.7.3  9:05").
    static void FormatDate(const SlotSummary& summary, char16_t* out, std::size_t size);

protected:
    // What the load-game screen, the save screen's twin, reads instead: its
    // title row and its text file.
    struct Texts
    {
        int titleRow;
        const char* file;
        int lines;
        const char* source;
        // Whether a card that is not ready is questioned (the save screen)
        // or read as it is, its slots empty (the load screen).
        bool cardQuestions = true;
    };
    explicit MemCardSave(const Texts& texts) : m_texts(texts) {}

    struct Answer
    {
        float x = 0, y = 0;
        bool highlighted = false;
        bool shown = false;
    };

    void setMessage(int line);
    void clearMessage();
    // A question frame; answers 1 or 2 once Decide took one, else 0.
    int question(int line);
    // A dark copy at (x, y), then the text offset by frontOffset both ways.
    void drawShadowed(const char16_t* text, float x, float y, float width,
                      const std::uint8_t back[4], const std::uint8_t front[4], float frontOffset);
    void setIconUV(int slot, std::int32_t kind);
    // Each slot-list frame begins so: no message, the used slots' icons
    // for their characters.
    void beginSlotList();
    // The card's answer after the check: the slot list, or the question
    // that says why there is none.
    void afterCheck();
    // A card-error question: answer 1 goes to `yes`, answer 2 leaves.
    void cardQuestion(int line, std::int32_t yes);

    UISprite m_background, m_title, m_topBar, m_bottomBar, m_panel;
    UISprite m_slotPanels[kSlots];
    UISprite m_slotNumbers[kSlots];
    UISprite m_icons[kSlots];
    UISprite m_stagePictures[kSlots][kStages];
    UISprite m_progressLabels[kSlots];
    UISprite m_progressNumbers[kSlots][kStages];
    RwTexture* m_texture = nullptr;
    std::int32_t m_slotCursor = 0;
    std::int32_t m_state = kChecking;
    float m_panelOffset = kPanelOffset;
    MemCardData* m_card = nullptr;
    SlotSummary* m_summaries = nullptr;
    VoskBitmapFont* m_font = nullptr;
    std::int32_t m_answerCursor = 1;
    ScreenTextLine m_lines[kTextLines] = {};
    ScreenTextLine m_message = {};
    Answer m_answers[2];
    frontend::WaitTimer m_checkTimer, m_savingTimer, m_savedTimer, m_failedTimer;
    frontend::WaitTimer m_formattingTimer, m_formattedTimer, m_formatFailedTimer, m_creatingTimer;
    // The next check runs without its wait (after the save data was made).
    bool m_checkAtOnce = false;
    Texts m_texts{75, kSaveScreenTextFile, kTextLines, kSaveScreenSource};
};
