// Screen 28: the choice between the two playable characters before a new
// game, when the second one is unlocked. Left and right choose, decide starts
// the new game with the chosen character, cancel returns to the title.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class SelCharScreen : public UIScreen
{
public:
    void Init() override;
    void Release() override;
    std::int16_t Update(float frameTime) override;
    void Render() override;
    void Layout() override;

    std::int32_t IsLeftChosen() const { return m_bLeftChosen; }
    const UISprite& GetBackground() const { return m_background; }
    const UISprite& GetLeftPlate() const { return m_leftPlate; }
    const UISprite& GetRightPlate() const { return m_rightPlate; }

private:
    UISprite m_background;
    UISprite m_centre;
    UISprite m_caption;
    UISprite m_leftFrame;
    UISprite m_rightFrame;
    UISprite m_leftPlate;
    UISprite m_leftPlateChosen;
    UISprite m_rightPlate;
    UISprite m_rightPlateChosen;
    UISprite m_leftFigure;
    UISprite m_leftFigureChosen;
    UISprite m_rightFigure;
    UISprite m_rightFigureChosen;

    RwTexture* m_elements = nullptr;
    RwTexture* m_centreTexture = nullptr;
    RwTexture* m_leftBackground = nullptr;
    RwTexture* m_rightBackground = nullptr;
    std::int32_t m_bLeftChosen = 1;
};
