// Screen 26, over a stage: the first playable character's 22 clothes and 3
// weapons on two icon groups that change places, and the stage's menu
// figure wearing the choice, drawn into the screen's own camera. Choosing
// dresses the player at once and the progress record keeps the choice.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

class MenuCharModel;
struct RwCamera;
struct RwTexture;

class ClothesScreen : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;
    std::int16_t ProcessInput();
    void UpdateSelectionIcon();

    static constexpr int kClothCount = 22;
    static constexpr int kWeaponCount = 3;
    // Cloth number (the figure's texture number) of a grid position and back.
    static std::int32_t ClothNumber(std::int32_t position);
    static std::int32_t ClothPosition(std::int32_t number);
    // Weapon number of a position and back (the same swap both ways).
    static std::int32_t WeaponNumber(std::int32_t position);
    static bool ClothOwned(std::int32_t position);
    static bool WeaponOwned(std::int32_t position);

    std::int32_t GetFocus() const { return m_focus; }
    std::int32_t IsSliding() const { return m_sliding; }
    std::int32_t IsScaling() const { return m_scaling; }
    std::int32_t GetClothPosition() const { return m_clothPosition; }
    std::int32_t GetWeaponPosition() const { return m_weaponPosition; }
    RwCamera* GetRenderCamera() const { return m_camera; }
    const UISprite& GetSprite(int i) const { return m_s[i]; }
    const UISprite& GetLock(int i) const { return m_b[i - 1]; }
    const UISprite& GetLabel(int i) const { return m_labels[i]; }

private:
    void layoutGroups();
    void renderWeaponGroup();
    void renderClothGroup();
    void setPressedScale(float scale);

    UISprite m_s[19];
    UISprite m_labels[25];
    UISprite m_b[4];
    RwTexture* m_background = nullptr;
    RwTexture* m_frames = nullptr;
    RwTexture* m_clothes = nullptr;
    RwTexture* m_clothes2 = nullptr;
    std::int32_t m_focus = 1;
    std::int32_t m_sliding = 0;
    std::int32_t m_scaling = 0;
    std::int32_t m_setUp = 0;
    std::int32_t m_clothPosition = 0;
    std::int32_t m_weaponPosition = 0;
    MenuCharModel* m_figure = nullptr;
    RwCamera* m_camera = nullptr;
};
