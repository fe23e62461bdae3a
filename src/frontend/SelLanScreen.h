// Screen 36: the language choice after the opening logo. Five items, English
// first; the selected one pulses. Deciding sets the language, makes the fonts
// again and goes on to the title. There is no cancel.
#pragma once

#include "src/frontend/MenuKit.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class SelLanScreen : public UIScreen
{
public:
    static constexpr int kItems = 5;
    // The language each item sets (English, French, Spanish, Italian, German).
    static constexpr std::int16_t kItemLanguage[kItems] = {0, 3, 2, 4, 5};
    static constexpr int kItemRow[kItems] = {274, 275, 276, 277, 278};
    static constexpr float kItemY[kItems] = {45, 115, 183, 249, 317};

    void Init() override;
    void Release() override;
    std::int16_t Update(float frameTime) override;
    void Render() override;
    void Layout() override;

    void ProcessInput();

    std::int16_t GetCursor() const { return m_nCursor; }
    float GetPulse() const { return m_pulse.Factor(); }
    const UISprite& GetItem(int i) const { return m_items[i]; }

private:
    UISprite m_background;
    UISprite m_items[kItems];
    RwTexture* m_itemsTexture = nullptr;
    RwTexture* m_backgroundTexture = nullptr;
    std::int16_t m_nCursor = 0;
    std::int16_t m_nPrevCursor = 0;
    frontend::MenuPulse m_pulse;
    // Set once decide and Enter have been seen up since the screen opened:
    // the press that skipped the logo must not choose the language too.
    std::int32_t m_bDecideArmed = 0;
};
