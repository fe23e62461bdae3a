// Two finished HUD panels that no screen set builds (a ring of eight power
// icons and a radar frame with a held-button timer) and two empty helper
// classes of the same toolbox.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class PowerPanel : public UIScreen
{
public:
    void Init() override;
    void Release() override;
    void Render() override;
    void Layout() override;

    const UISprite& GetSprite(int i) const { return m_sprites[i]; }

private:
    UISprite m_sprites[16];
    RwTexture* m_texture = nullptr;
};

class RadarPanel : public UIScreen
{
public:
    void Init() override;
    void Release() override;
    std::int16_t Update(float dt) override;
    void Render() override;
    void Layout() override;
    std::int16_t HandleInput(std::int32_t pad, std::int32_t frameTime) override;
    // pad: the address of a pad record; frameTime: the bits of a float.
    std::int16_t HandleInputTimed(std::int32_t pad, std::int32_t frameTime) override;
    // The same with typed arguments.
    std::int16_t HandlePad(const std::int32_t* words, float frameTime);

    float GetHoldTimer() const { return m_holdTimer; }

private:
    UISprite m_sprites[7];
    RwTexture* m_texture = nullptr;
    float m_holdTimer = 0.0f;
};

// Empty classes of the toolbox: a constructor, a destructor and a few
// operations that answer 1.
class SparePanelA
{
public:
    virtual ~SparePanelA() = default;
    int Begin() { return 1; }
    int End() { return 1; }
};

class SparePanelB
{
public:
    virtual ~SparePanelB() = default;
    int Begin() { return 1; }
    int Update() { return 1; }
    int End() { return 1; }
};
