// A non-negative 16-bit number shown as a row of digit sprites cut from one
// texture, laid out left to right from a start position with a fixed
// spacing, with or without leading zeros. Only digits that change have their
// texture rectangle rewritten.
#pragma once

#include "src/ui/UISprite.h"

#include <cstdint>
#include <string>

struct RwTexture;

class UINumber
{
public:
    UINumber() = default;
    ~UINumber() = default;

    void Init(std::int16_t value, std::int16_t maximum, std::int16_t digits, std::int32_t layout,
              RwTexture* texture, std::int32_t compact, std::int32_t leadingZeros);
    void SetRect(float x, float y, float width, float height, float u, float v, float texelWidth,
                 float texelHeight, float textureWidth, float textureHeight, float spacing,
                 float rhw);
    int SetValue(std::int16_t value);
    void Render();
    void Release();
    std::int16_t GetMaximum() const { return m_maximum; }
    std::int16_t GetValue() const { return m_value; }
    std::int16_t GetDigitCount() const { return m_digitCount; }
    // Digit i (0 the units) and its sprite.
    UISprite* GetDigitSprite(int i) const;
    // The texture rectangle of a digit in the display's layout.
    void SetDigitCell(int i, std::uint16_t digit);
    // The sprites Render draws, units first.
    int CountDrawn() const;

    void SetAlpha(std::uint8_t alpha);
    std::uint8_t GetAlpha() const;
    void SetScale(float sx, float sy);
    void ShowMaximum();
    int CountUp(float dt);
    void StartCount(float delay);

private:
    void splitDigits(std::int32_t value, std::uint16_t* out) const;
    void layoutCompact();
    bool drawn(int i) const;

    UISprite** m_sprites = nullptr;
    std::int16_t m_digitCount = 0;
    std::uint16_t* m_shown = nullptr;
    std::uint16_t* m_new = nullptr;
    std::int16_t m_maximum = 0;
    std::int16_t m_value = 0;
    std::int16_t m_countStep = 30;
    std::int32_t m_counting = 0;
    float m_countTimer = 0.0f;
    float m_countInterval = 0.0333f;
    float m_x = 0.0f, m_y = 0.0f;
    float m_spacing = 0.0f;
    std::int32_t m_compact = 0;
    std::int32_t m_leadingZeros = 0;
    std::int32_t m_layout = 0;
};

// A text number label nothing uses: a 256-character text and a value.
class WideNumberLabel
{
public:
    struct Record
    {
        char16_t text[256];
        std::uint32_t word;
        std::int32_t value;
        std::uint32_t a;
        std::uint32_t b;
    };
    void Create(std::uint32_t a, std::uint32_t b, const char16_t* text);
    void Add(std::int32_t delta);
    void Set(std::int32_t value);
    void Free();
    const Record* Get() const { return m_record; }

private:
    Record* m_record = nullptr;
};

// Stores two values into a pair and answers the first.
std::uint32_t SetWordPair(std::uint32_t* pair, std::uint32_t first, std::uint32_t second);
