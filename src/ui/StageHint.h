// The control line at the bottom of the screen (the first line that game
// objects ask for, which may blink) and the timed hint line that stage events
// show, both from the stage's control and hint texts.
#pragma once

#include <cstddef>
#include <cstdint>

class SymbolTextBox;

class StageHint
{
public:
    static constexpr float kHintTime = 6.0f;

    StageHint() = default;
    ~StageHint() { Free(); }
    StageHint(const StageHint&) = delete;
    StageHint& operator=(const StageHint&) = delete;

    // Reads "inp\stageCtl0.txt" (stage 0) or "inp\stageCtl.txt" and
    // "inp\stageHin.txt" ("inp2\" for the second character's pack).
    void Load();
    // The same from the two files' bytes (a table that does not parse leaves
    // its box empty).
    void LoadTables(const std::uint8_t* control, std::size_t controlSize, const std::uint8_t* hint,
                    std::size_t hintSize);
    void Free();
    void Update(float dt);
    void Render();
    // Control line n (1-based) asked for (1) or withdrawn (0); other n are
    // ignored.
    void MarkHint(std::int32_t n, std::int32_t value);
    void StartBlink(std::int32_t value);
    // Hint line n shown for the given seconds; a length that is not a
    // positive time (event data that gives none) shows it for kHintTime.
    void ShowHint(std::int32_t n, float seconds = kHintTime);

    std::int32_t GetShownLine() const { return m_shownLine; }
    std::int32_t GetShownHint() const { return m_shownHint; }
    float GetHintTimer() const { return m_hintTimer; }
    std::int32_t IsBlinking() const { return m_blinking; }
    std::int32_t IsVisible() const { return m_visible; }
    std::int32_t GetLineCount() const { return m_flagCount; }
    SymbolTextBox* GetControlBox() const { return m_controlBox; }
    SymbolTextBox* GetHintBox() const { return m_hintBox; }

private:
    void prepare();

    SymbolTextBox* m_controlBox = nullptr;
    SymbolTextBox* m_hintBox = nullptr;
    std::int32_t m_shownLine = 0;
    std::int32_t m_shownHint = 0;
    float m_hintTimer = 0.0f;
    std::int32_t* m_flags = nullptr;
    std::int32_t m_flagCount = 0;
    std::int32_t m_blinking = 0;
    std::int32_t m_visible = 1;
    float m_blinkTimer = 0.0f;
    std::int32_t m_stage = 0;
};
