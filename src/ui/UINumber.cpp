#include "src/ui/UINumber.h"

#include "src/common/wideline.h"

#include <cstdio>

namespace
{
struct Cell
{
    float u, width;
};
const Cell kLayout2[10] = {{0, 28},   {28, 18},  {46, 28},  {74, 24},  {98, 28},
                           {126, 25}, {151, 25}, {176, 27}, {203, 26}, {229, 26}};
const Cell kLayout3[10] = {{195, 20}, {3, 15},   {21, 22},  {44, 20},  {64, 22},
                           {87, 20},  {108, 21}, {130, 21}, {152, 20}, {173, 20}};
} // namespace

void UINumber::Init(std::int16_t value, std::int16_t maximum, std::int16_t digits,
                    std::int32_t layout, RwTexture* texture, std::int32_t compact,
                    std::int32_t leadingZeros)
{
    Release();
    m_digitCount = digits > 0 ? digits : 1;
    m_sprites = new UISprite*[m_digitCount];
    m_shown = new std::uint16_t[m_digitCount]();
    m_new = new std::uint16_t[m_digitCount]();
    for (int i = 0; i < m_digitCount; ++i)
    {
        m_sprites[i] = new UISprite;
        m_sprites[i]->Init(texture);
    }
    m_maximum = maximum;
    m_value = value;
    m_layout = layout;
    m_compact = compact;
    m_leadingZeros = leadingZeros;
    m_countStep = 30;
    m_countInterval = 0.0333f;
    m_counting = 0;
    m_countTimer = 0.0f;
    splitDigits(value, m_shown);
    splitDigits(value, m_new);
}

void UINumber::splitDigits(std::int32_t value, std::uint16_t* out) const
{
    if (value < 0) value = 0;
    for (int i = 0; i < m_digitCount; ++i)
    {
        out[i] = static_cast<std::uint16_t>(value % 10);
        value /= 10;
    }
}

UISprite* UINumber::GetDigitSprite(int i) const
{
    return m_sprites != nullptr && i >= 0 && i < m_digitCount ? m_sprites[i] : nullptr;
}

void UINumber::SetDigitCell(int i, std::uint16_t digit)
{
    UISprite* sprite = GetDigitSprite(i);
    if (sprite == nullptr) return;
    // Width and height 0 keep the sprite's stored texel size.
    if (digit > 9)
    {
        sprite->SetUV(0, 0, 0, 0, 0, 0, 0, nullptr);
        return;
    }
    switch (m_layout)
    {
        case 0:
            sprite->SetUV(280.0f + 20.0f * digit, 425.0f, 0, 0, 0, 0, 0, nullptr);
            break;
        case 1:
            sprite->SetUV(217.0f + 25.0f * digit, 398.0f, 0, 0, 0, 0, 0, nullptr);
            break;
        case 2:
            sprite->SetUV(kLayout2[digit].u, 0.0f, kLayout2[digit].width, 27.0f, 0, 0, 0, nullptr);
            break;
        case 3:
            sprite->SetUV(kLayout3[digit].u, 0.0f, kLayout3[digit].width, 22.0f, 0, 0, 0, nullptr);
            break;
        default:
            sprite->SetUV(0, 0, 0, 0, 0, 0, 0, nullptr);
            break;
    }
}

void UINumber::SetRect(float x, float y, float width, float height, float u, float v,
                       float texelWidth, float texelHeight, float textureWidth, float textureHeight,
                       float spacing, float rhw)
{
    m_x = x;
    m_y = y;
    m_spacing = spacing;
    for (int i = 0; i < m_digitCount; ++i)
    {
        m_sprites[i]->SetRect(x + (m_digitCount - 1 - i) * spacing, y, width, height, u, v,
                              texelWidth, texelHeight, textureWidth, textureHeight, rhw);
        SetDigitCell(i, m_shown[i]);
    }
    if (m_compact) layoutCompact();
}

void UINumber::layoutCompact()
{
    int z = 0;
    if (!m_leadingZeros)
        for (int i = m_digitCount - 1; i >= 1 && m_shown[i] == 0; --i)
            ++z;
    for (int i = 0; i < m_digitCount; ++i)
        m_sprites[i]->SetPosition(m_x + (m_digitCount - z - 1 - i) * m_spacing, m_y, 0, 0);
}

int UINumber::SetValue(std::int16_t value)
{
    if (value > m_maximum || m_sprites == nullptr) return 0;
    m_value = value;
    splitDigits(value, m_new);
    for (int i = 0; i < m_digitCount; ++i)
        if (m_new[i] != m_shown[i])
        {
            m_shown[i] = m_new[i];
            SetDigitCell(i, m_shown[i]);
        }
    if (m_compact) layoutCompact();
    return 1;
}

bool UINumber::drawn(int i) const
{
    if (i == 0) return true;
    std::int32_t power = 1;
    for (int k = 0; k < i; ++k)
        power *= 10;
    return m_value / power > 0 || m_leadingZeros;
}

int UINumber::CountDrawn() const
{
    int n = 0;
    for (int i = 0; i < m_digitCount; ++i)
        if (drawn(i)) ++n;
    return n;
}

void UINumber::Render()
{
    for (int i = 0; i < m_digitCount; ++i)
        if (drawn(i)) m_sprites[i]->Render();
}

void UINumber::Release()
{
    if (m_sprites != nullptr)
        for (int i = 0; i < m_digitCount; ++i)
            delete m_sprites[i];
    delete[] m_sprites;
    delete[] m_shown;
    delete[] m_new;
    m_sprites = nullptr;
    m_shown = m_new = nullptr;
}

void UINumber::SetAlpha(std::uint8_t alpha)
{
    for (int i = 0; i < m_digitCount; ++i)
        m_sprites[i]->SetAlpha(alpha);
}

std::uint8_t UINumber::GetAlpha() const
{
    return m_sprites != nullptr ? m_sprites[0]->GetAlpha() : 0;
}

void UINumber::SetScale(float sx, float sy)
{
    for (int i = 0; i < m_digitCount; ++i)
        m_sprites[i]->SetScale(sx, sy, 0, 0);
}

void UINumber::ShowMaximum()
{
    SetValue(m_maximum);
}

int UINumber::CountUp(float dt)
{
    const std::int32_t next = m_value + m_countStep;
    SetValue(static_cast<std::int16_t>(next >= m_maximum ? m_maximum : next));
    m_countTimer += dt;
    return m_value < m_maximum ? 1 : 0;
}

void UINumber::StartCount(float delay)
{
    if (m_counting)
    {
        m_countStep = 0;
        ShowMaximum();
    }
    else if (delay < m_countInterval)
    {
        m_counting = 1;
        m_countInterval = delay;
    }
}

void WideNumberLabel::Create(std::uint32_t a, std::uint32_t b, const char16_t* text)
{
    Free();
    m_record = new Record{};
    m_record->a = a;
    m_record->b = b;
    if (text != nullptr) WideCopy(m_record->text, 256, text);
}

void WideNumberLabel::Add(std::int32_t delta)
{
    if (m_record == nullptr || delta == 0) return;
    Set(m_record->value + delta);
}

void WideNumberLabel::Set(std::int32_t value)
{
    if (m_record == nullptr) return;
    m_record->value = value;
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%i", value);
    WideCopy(m_record->text, 256, WideFromAscii(digits).c_str());
}

void WideNumberLabel::Free()
{
    delete m_record;
    m_record = nullptr;
}

std::uint32_t SetWordPair(std::uint32_t* pair, std::uint32_t first, std::uint32_t second)
{
    if (pair != nullptr)
    {
        pair[0] = first;
        pair[1] = second;
    }
    return first;
}
