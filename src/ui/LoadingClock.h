// The turning clock drawn in the lower right corner while a game state loads
// (a screen the UI manager keeps outside its table), and the number displays
// whose digit cells are listed per digit in a texture sheet: the HUD's
// Warning counter is their one use.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class LoadingClock : public UIScreen
{
public:
    void Init() override;
    void Release() override;
    std::int16_t Update(float frameTime) override;
    void Render() override;
    void Layout() override;

    float GetAngle() const { return m_angle; }
    const UISprite& GetSprite() const { return m_sprite; }

private:
    UISprite m_sprite;
    float m_angle = 0.0f;
    RwTexture* m_texture = nullptr;
};

class SheetDigits
{
public:
    // cells: the u and v of digits 0 to 9 in pairs (20 values).
    void Init(std::uint16_t count, RwTexture* texture, std::uint16_t textureWidth,
              std::uint16_t textureHeight, std::uint16_t texelWidth, std::uint16_t texelHeight,
              std::uint16_t cellWidth, std::uint16_t cellHeight, std::uint16_t x, std::uint16_t y,
              const std::uint16_t* cells);
    // Values beyond the display's digits show its largest number.
    void SetValue(std::int32_t n);
    void Update(float dt);
    void Render();
    void Release();

    std::uint16_t GetCount() const { return m_count; }
    std::int32_t GetLastDigit() const { return m_lastDigit; }
    const UISprite* GetSprite(int k) const;

private:
    RwTexture* m_texture = nullptr;
    std::uint16_t m_cellU[10] = {};
    std::uint16_t m_cellV[10] = {};
    std::uint16_t m_texelWidth = 0, m_texelHeight = 0;
    std::uint16_t m_cellWidth = 0, m_cellHeight = 0;
    std::uint16_t m_textureWidth = 0, m_textureHeight = 0;
    std::uint16_t m_x = 0, m_y = 0;
    std::uint16_t m_count = 0;
    UISprite* m_sprites = nullptr;
    std::int32_t m_lastDigit = -1;
};

class WarningCounter
{
public:
    void Create();
    void SetValue(std::int32_t n);
    void Update(float dt);
    void Render();
    void Release();
    void SetWord(std::uint32_t word) { m_word = word; }

    std::int32_t GetValue() const { return m_value; }
    SheetDigits* GetDigits() const { return m_digits; }

private:
    bool hidden() const;

    RwTexture* m_texture = nullptr;
    std::uint32_t m_word = 0;
    std::int32_t m_value = 0;
    SheetDigits* m_digits = nullptr;
};

constexpr std::int32_t kWarningSound = 10530;
