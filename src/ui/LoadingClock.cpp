/*
 * Turns and draws one clock sprite, and shows a number as a row of sprites whose texture cells are
 * chosen per decimal digit. The counter owns its texture and the digit display: Create builds
 * both, and SetValue passes on a changed value and plays a sound. Its Update and Render reach the
 * digits only while the value is above zero and the stage is not frozen. The digit sprites are
 * numbered from the right, and the highest one written limits what is animated and drawn.
 */
#include "src/ui/LoadingClock.h"

#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/uidraw.h"
#include "src/ui/uiservices.h"

void LoadingClock::Init()
{
    RwImageSetSearchPath("GLOBAL\\");
    m_texture = RwTextureRead("Clock", nullptr);
    m_sprite.Init(m_texture);
    m_angle = 0.0f;
    Layout();
}

void LoadingClock::Layout()
{
    m_sprite.SetRect(520, 375, 64, 64, 0, 0, 64, 64, 64, 64, UIMainCameraRhw());
}

std::int16_t LoadingClock::Update(float frameTime)
{
    // The hand turns 90 degrees per unit of frameTime, so a full turn takes 4 units. At 350
    // degrees a step of 0.2 gives 368, which wraps to 8. One subtraction is enough while a step
    // stays below a full turn.
    m_angle += 90.0f * frameTime;
    if (m_angle >= 360.0f) m_angle -= 360.0f;
    m_sprite.SetRotation(m_angle, 0);
    return -1;
}

void LoadingClock::Render()
{
    m_sprite.Render();
}

void LoadingClock::Release()
{
    // The texture stays with its dictionary.
    m_sprite.Release();
}

void SheetDigits::Init(std::uint16_t count, RwTexture* texture, std::uint16_t textureWidth,
                       std::uint16_t textureHeight, std::uint16_t texelWidth,
                       std::uint16_t texelHeight, std::uint16_t cellWidth, std::uint16_t cellHeight,
                       std::uint16_t x, std::uint16_t y, const std::uint16_t* cells)
{
    // The old sprites go first, because Release counts them with m_count, which is overwritten
    // below.
    Release();
    m_texture = texture;
    m_textureWidth = textureWidth;
    m_textureHeight = textureHeight;
    m_texelWidth = texelWidth;
    m_texelHeight = texelHeight;
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    m_x = x;
    m_y = y;
    m_count = count;
    for (int d = 0; d < 10; ++d)
    {
        m_cellU[d] = cells != nullptr ? cells[2 * d] : 0;
        m_cellV[d] = cells != nullptr ? cells[2 * d + 1] : 0;
    }
    m_sprites = count > 0 ? new UISprite[count] : nullptr;
    const float rhw = UIMainCameraRhw();
    for (int k = 0; k < count; ++k)
    {
        m_sprites[k].Init(texture);
        // Sprite 0 is the units digit and stands furthest right. With 2 digits, cells 43 wide and
        // x at 277, sprite 0 lands at 320 and sprite 1 at 277.
        m_sprites[k].SetRect(static_cast<float>((count - 1 - k) * cellWidth + x), y, cellWidth,
                             cellHeight, 0, 0, texelWidth, texelHeight, textureWidth, textureHeight,
                             rhw);
    }
    // No digit is drawn until SetValue has chosen the cells.
    m_lastDigit = -1;
}

void SheetDigits::SetValue(std::int32_t n)
{
    if (n < 0 || m_count == 0) return;
    // The display holds m_count digits: larger values show its largest.
    std::int64_t largest = 1;
    // Two digits give 100, so 250 is shown as 99. The product is 64 bits wide and the loop stops
    // once it passes the 32-bit maximum, so long displays neither overflow nor clamp.
    for (int i = 0; i < m_count && largest <= 0x7FFFFFFF; ++i)
        largest *= 10;
    if (n > largest - 1) n = static_cast<std::int32_t>(largest - 1);
    int k = 0;
    do
    {
        const int d = n % 10;
        n /= 10;
        // Digits come out units first, matching the sprite order. The loop runs through the whole
        // display, so 7 on two digits writes 7 to sprite 0 and a leading 0 to sprite 1.
        m_sprites[k].SetUV(m_cellU[d], m_cellV[d], 0, 0, 0, 0, 0, nullptr);
        m_lastDigit = k;
        ++k;
    } while ((n > 0 || k < m_count) && k < m_count);
}

void SheetDigits::Update(float dt)
{
    for (int k = 0; k <= m_lastDigit && k < m_count; ++k)
        m_sprites[k].UpdateAnimation(dt);
}

void SheetDigits::Render()
{
    for (int k = 0; k <= m_lastDigit && k < m_count; ++k)
        m_sprites[k].Render();
}

void SheetDigits::Release()
{
    if (m_sprites != nullptr)
        for (int k = 0; k < m_count; ++k)
            m_sprites[k].Release();
    delete[] m_sprites;
    m_sprites = nullptr;
}

const UISprite* SheetDigits::GetSprite(int k) const
{
    return m_sprites != nullptr && k >= 0 && k < m_count ? &m_sprites[k] : nullptr;
}

void WarningCounter::Create()
{
    // Pairs of u and v: digit 8 reads entries 16 and 17, which are 231 and 48. Digits 0 to 6 lie
    // in the upper row and 7 to 9 in the lower.
    static const std::uint16_t kCells[20] = {188, 0, 231, 0, 274, 0,  317, 0,  360, 0,
                                             403, 0, 446, 0, 188, 48, 231, 48, 274, 48};
    RwImageSetSearchPath(GetUIFolder());
    m_texture = RwTextureRead("Warning", nullptr);
    m_word = 0;
    m_value = 0;
    m_digits = new SheetDigits;
    m_digits->Init(2, m_texture, 512, 128, 43, 48, 43, 48, 277, 80, kCells);
}

void WarningCounter::SetValue(std::int32_t n)
{
    // An unchanged value returns here, so a caller may set it every frame without the sound
    // repeating.
    if (n == m_value || n < 0 || m_digits == nullptr) return;
    m_value = n;
    m_digits->SetValue(n);
    if (UIGameServices* services = GetUIGameServices()) services->PlaySE(kWarningSound);
}

bool WarningCounter::hidden() const
{
    if (m_value < 1 || m_digits == nullptr) return true;
    UIGameServices* services = GetUIGameServices();
    return services != nullptr && services->IsStageFrozen();
}

void WarningCounter::Update(float dt)
{
    if (!hidden()) m_digits->Update(dt);
}

void WarningCounter::Render()
{
    if (!hidden()) m_digits->Render();
}

void WarningCounter::Release()
{
    // Unlike the clock's texture, this one is destroyed by its user. The pointers are cleared, so
    // a second call does nothing.
    if (m_texture != nullptr) RwTextureDestroy(m_texture);
    m_texture = nullptr;
    if (m_digits != nullptr)
    {
        m_digits->Release();
        delete m_digits;
    }
    m_digits = nullptr;
}
