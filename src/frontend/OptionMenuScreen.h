// The options of the home stage (overlay set 13): screen 23, the option menu
// with its two items, the sound options and the key configuration; and
// screen 2, the sound options with the music and effect sliders and the
// default item. Every level is in force the moment it changes; leaving with
// cancel puts the stored levels back.
#pragma once

#include "src/frontend/MenuKit.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

// The panel and the four bars round it that both option screens draw.
struct OptionFrame
{
    void Init(RwTexture* background, RwTexture* frame);
    void Layout();
    void Release();
    void Render();

    UISprite panel, top, bottom, left, right, title;
};

class OptionMenuScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    std::int16_t ProcessInput();
    std::int16_t GetCursor() const { return m_nCursor; }
    const UISprite& GetItem(int item, bool highlighted) const
    {
        return highlighted ? m_highlighted[item] : m_plain[item];
    }

private:
    OptionFrame m_frame;
    UISprite m_plain[2];
    UISprite m_highlighted[2];
    RwTexture* m_background = nullptr;
    RwTexture* m_frameTexture = nullptr;
    std::int16_t m_nCursor = 0;
    frontend::MenuPulse m_pulse;
};

class OptionScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    // The levels and the vibration flag from the option block, the sliders
    // showing them and the cursor on the music row.
    void Reset();
    void RefreshSliders();
    std::int16_t ProcessInput();

    std::int16_t GetRow() const { return m_nRow; }
    std::uint16_t GetBgmLevel() const { return m_nBgmLevel; }
    std::uint16_t GetSeLevel() const { return m_nSeLevel; }

    // One slider's sprites.
    struct Slider
    {
        UISprite leftArrow, rightArrow, icon, marks[4], bar, fill, barEnd, knob;
    };
    const Slider& GetSlider(int row) const { return m_sliders[row]; }

private:
    void placeLevel(int row, int level);

    OptionFrame m_frame;
    UISprite m_heading;
    UISprite m_labels[3];
    UISprite m_labelsHighlighted[3];
    Slider m_sliders[2];
    RwTexture* m_background = nullptr;
    RwTexture* m_frameTexture = nullptr;
    std::int16_t m_nRow = 0;
    std::uint16_t m_nBgmLevel = 2;
    std::uint16_t m_nSeLevel = 2;
    std::int32_t m_nVibration = 1;
};
