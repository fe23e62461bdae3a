// Screen 9: the title, with its press-start prompt, a slowly turning rotor,
// a swinger that swings four times and rests a few seconds, and the menu of
// new game, load (never selectable) and exit. Opening it reads the save
// file's options (making a fresh save file when there is none).
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

class OptionBlock;
struct RwTexture;

class TitleScreen : public UIScreen
{
public:
    void Init() override;
    void Release() override;
    std::int16_t Update(float frameTime) override;
    void Render() override;
    void Layout() override;

    void Animate(float frameTime);
    void ProcessInput();

    std::int16_t GetCursor() const { return m_nCursor; }
    bool OffersLoadGame() const { return m_saveExists != 0; }
    std::int32_t IsPressStartShown() const { return m_bPressStart; }
    float GetRotorAngle() const { return m_rotorAngle; }
    float GetSwingerAngle() const { return m_swingAngle; }
    std::int32_t GetSwingsLeft() const { return m_swingsLeft; }
    float GetSwingPause() const { return m_swingPause; }
    int GetTheme() const { return m_theme; }
    const UISprite& GetCursorBar() const { return m_cursorBar; }
    const UISprite& GetBackground() const { return m_background; }

    static constexpr const char* kBackgroundNames[3] = {"TitleBG1", "TitleBG2", "TitleBG3"};

private:
    UISprite m_background;
    UISprite m_pressStart;
    UISprite m_rotor;
    UISprite m_panel;
    UISprite m_swinger;
    UISprite m_row279;
    UISprite m_themePanel; // title theme 3 only
    UISprite m_cursorBar;
    UISprite m_item0;
    UISprite m_item0Selected;
    UISprite m_item1;
    UISprite m_item2;
    UISprite m_item2Selected;
    UISprite m_bottomStrip;

    RwTexture* m_backgroundTexture = nullptr;
    RwTexture* m_elementsX = nullptr;
    RwTexture* m_elements1 = nullptr;
    RwTexture* m_elements2 = nullptr;

    OptionBlock* m_options = nullptr;
    std::int16_t m_nCursor = 0;
    std::int32_t m_bPressStart = 1;
    std::int32_t m_saveExists = 0; // a slot of the save file holds a game
    int m_theme = 1;
    float m_rotorAngle = 0.0f;
    float m_swingAngle = 0.0f;
    std::int32_t m_swingRising = 0;
    std::int32_t m_swingsLeft = 0;
    float m_swingPause = 0.0f;
};
