// The pause menu of the stages (screen 1): resume, missions, key
// configuration, back to the title and quit, the last two behind a yes/no
// question. The home stage shows only resume, title and quit.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

// Set when the key configuration is opened from the pause menu, so that it
// returns there when it closes.
extern std::int32_t g_keyConfigFromPause;

class PauseScreen : public UIScreen
{
public:
    void Init() override;
    void Release() override;
    std::int16_t Update(float dt) override;
    void Render() override;
    void Layout() override;
    void OnPauseClose() override;

    void SetDecideTimer(float value) { m_decideTimer = value; }

    std::int16_t GetCursor() const { return m_cursor; }
    int IsQuestionOpen() const { return m_question; }
    int GetAnswer() const { return m_answer; }
    float GetHighlight() const { return m_highlight; }
    float GetDecideTimer() const { return m_decideTimer; }
    // Whether an entry is shown in this stage.
    bool IsEntryShown(int entry) const;
    const UISprite& GetEntrySprite(int entry, int highlighted) const
    {
        return m_entries[entry][highlighted != 0 ? 1 : 0];
    }
    const UISprite& GetBackground() const { return m_background; }

private:
    void inputMenu(float dt);
    void inputQuestion();
    void placeQuestionUnderFrame();
    bool homeStage() const;

    UISprite m_background;
    UISprite m_entries[6][2];
    UISprite m_frameTop, m_frameBottom, m_frameLeft, m_frameRight;
    UISprite m_questionText, m_overlay, m_yes, m_no;
    UISprite m_extra;
    RwTexture* m_textures[5] = {}; // PauseBG, PCPauseFrm (twice), AskSure, YesNo
    std::int16_t m_cursor = 0;
    std::int16_t m_previousCursor = 0;
    float m_highlight = 1.0f;
    std::int32_t m_growing = 1;
    std::int32_t m_question = 0;
    std::int32_t m_answer = 0;
    float m_decideTimer = 0.0f;
};
