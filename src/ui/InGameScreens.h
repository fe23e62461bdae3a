// The small in-game screens besides the HUD, the pause menu and the message
// windows: the two-choice prompt to the stage select (37), the stage title
// card (27), the mission list (29), the explanation pages of stage 16 (38),
// the stage-failed menu (4, in a screen set no game state builds) and the
// stage-clear transition (34).
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>
#include <vector>

struct RwTexture;
class MenuCharModel;

class GoStageSelectScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    std::int32_t GetChoice() const { return m_choice; }

private:
    UISprite m_question, m_first, m_second;
    DecidePulse m_pulse;
    std::int32_t m_choice = 0; // 1 the first choice, 0 the second
};

class StageTitleScreen : public UIScreen
{
public:
    static constexpr float kShowTime = 6.5f;

    POMEL_UI_SCREEN_OPERATIONS;

    std::int32_t GetAlpha() const { return m_alpha; }
    int IsFading() const { return m_fading; }

private:
    std::int32_t m_alpha = 255;
    float m_timer = 0.0f;
    std::int32_t m_fading = 0;
    UISprite m_upper, m_lower;
};

class MissionScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    std::int32_t GetMissionCount() const { return m_count; }

private:
    UISprite m_frameLeft, m_frameMiddle, m_frameRight, m_panel, m_title;
    std::int32_t m_count = 0;
    std::vector<UISprite> m_bullets;
    std::vector<UISprite> m_checks;
    RwTexture* m_texture = nullptr;
};

class ExplanationScreen : public UIScreen
{
public:
    static constexpr int kPageCount = 4;

    POMEL_UI_SCREEN_OPERATIONS;

    // Pages outside 0 to 3 are refused.
    void ShowPage(std::int32_t page);
    void Hide() { m_hidden = 1; }
    int IsVisible() const { return m_hidden == 0 || m_alpha > 0 ? 1 : 0; }
    std::int32_t GetScreenId() const { return 38; }

    std::uint16_t GetAlpha() const { return m_alpha; }
    std::uint16_t GetShownPage() const { return m_shown; }
    int IsFullyShown() const { return m_fullyShown; }

private:
    UISprite m_sprite;
    RwTexture* m_pages[kPageCount] = {};
    std::uint16_t m_alpha = 0;
    std::uint16_t m_shown = 0;
    std::uint16_t m_requested = 0;
    std::int32_t m_hidden = 1;
    std::int32_t m_fullyShown = 0;
    std::int32_t m_fadedOut = 1;
};

class StageFailScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    std::int16_t GetCursor() const { return m_cursor; }
    int IsQuestionOpen() const { return m_question; }

private:
    void input();

    UISprite m_background;
    UISprite m_entries[3][2];
    UISprite m_questionText, m_yes, m_no;
    RwTexture* m_textures[4] = {}; // FailBG, FailWord, AskSure, YesNo
    std::int16_t m_cursor = 0;
    MenuCharModel* m_model = nullptr;
    float m_pulseTimer = 0.0f;
    DecidePulse m_pulse;
    std::int32_t m_question = 0;
    std::int32_t m_answer = 0;
    float m_decideTimer = 0.0f;
    float m_frameTime = 0.0f;
};

class StageClearScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    int IsVideoStarted() const { return m_videoStarted; }

private:
    UISprite m_sprite;
    float m_timer = 0.0f;
    std::int32_t m_videoStarted = 0;
};
