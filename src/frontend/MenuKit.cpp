/*
 * Gives menu screens their shared timers, sprite and text helpers, and thin calls into the game's
 * services. The service calls look up their object each time and do nothing, or answer a neutral
 * value, when it is absent, so screens need no tests of their own. The file's own state is two
 * optional hooks, one replacing the screen lookup and one told of music changes.
 */
#include "src/frontend/MenuKit.h"

#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/VPKlib.h"
#include "src/framework/audioplay.h"
#include "src/frontend/FrontEndHost.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/UIManager.h"
#include "src/ui/UISprite.h"
#include "src/ui/uidraw.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

namespace frontend
{
// The factor moves just when the clock is exactly 0, which is on the first call and after each
// wrap. With frames of 0.05 s the clock runs 0.05, 0.10, 0.15 and wraps, so every third call moves
// it. The first call after a Reset already answers 1.1.
float MenuPulse::Step(float frameTime)
{
    if (m_clock == 0.0f)
    {
        if (m_growing)
        {
            // Steps of 0.1 add up a little off the top; half a step decides.
            if (m_factor >= m_top - 0.05f)
            {
                m_factor -= 0.1f;
                m_growing = 0;
            }
            else
                m_factor += 0.1f;
        }
        else if (m_factor <= 1.0f)
        {
            m_growing = 1;
            m_factor += 0.1f;
        }
        else
            m_factor -= 0.1f;
    }
    m_clock += frameTime;
    if (m_clock > 0.12f) m_clock = 0.0f;
    return m_factor;
}

// The time is tested before the frame is added: with a wait of 0.1 and frames of 0.05 the first
// two calls answer false and the third true. A wait of 0 answers true at once, and time beyond the
// wait is dropped.
bool WaitTimer::Step(float frameTime, float wait)
{
    if (m_time < wait)
    {
        m_time += frameTime;
        return false;
    }
    m_time = 0.0f;
    return true;
}

void InitSprites(RwTexture* texture, UISprite* sprites, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        sprites[i].Init(texture);
}

void ReleaseSprites(UISprite* sprites, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        sprites[i].Release();
}

void SetRowSprite(UISprite& sprite, int row)
{
    if (MutiLanguage* table = GetUILanguage()) table->SetSprite(&sprite, row);
}

int CurrentLanguage()
{
    MutiLanguage* table = GetUILanguage();
    return table != nullptr ? table->GetLanguage() : 0;
}

// The array needs at least three sprites; the first is left alone. The other answer is set back to
// 1.0 each time, or it would keep its last pulse size once the choice moves.
void ScaleAnswers(UISprite* dialog, std::int32_t choice, float scale)
{
    UISprite& chosen = dialog[choice == 1 ? 1 : 2];
    UISprite& other = dialog[choice == 1 ? 2 : 1];
    chosen.SetScale(scale, scale, 0, 0);
    other.SetScale(1.0f, 1.0f, 0, 0);
}

bool EnterPressed()
{
    FrontEndHost* host = GetFrontEndHost();
    return host != nullptr && host->IsEnterPressed();
}

void RequestSubState(std::int32_t id)
{
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestSubState(id);
}

namespace
{
UIScreen* (*g_slotLookup)(std::int32_t) = nullptr;
}

UIScreen* ScreenInSlot(std::int32_t id)
{
    // An installed lookup gets every id, negative ones included. For the manager negatives are
    // turned away first, as the cast would make 65535 of -1.
    if (g_slotLookup != nullptr) return g_slotLookup(id);
    UIManager* ui = GetUIManager();
    return ui != nullptr && id >= 0 ? ui->GetScreen(static_cast<std::uint16_t>(id)) : nullptr;
}

void SetScreenSlotLookup(UIScreen* (*lookup)(std::int32_t id))
{
    g_slotLookup = lookup;
}

bool StageLoaded()
{
    return GetStageWorld() != nullptr;
}

void ApplySoundLevels(int bgmLevel, int seLevel)
{
    if (AudioPlayer* audio = GetAudioPlayer())
    {
        audio->SetBGMLevel(bgmLevel, 1);
        audio->SetSELevel(seLevel);
    }
}

namespace
{
void (*g_musicWatch)(std::int32_t) = nullptr;
}

void SwitchMusic(std::int32_t id)
{
    // Told before the player is looked up, so a watcher sees the request even without audio.
    if (g_musicWatch != nullptr) g_musicWatch(id);
    if (AudioPlayer* audio = GetAudioPlayer())
    {
        audio->StopBGM();
        audio->ReleaseBGM();
        audio->PlayBGM(id);
        audio->RestartBGM();
    }
}

void SetMusicWatch(void (*watch)(std::int32_t id))
{
    g_musicWatch = watch;
}

void EnableVibration(bool on)
{
    if (PadService* pads = GetPadService()) pads->EnableVibration(on);
}

RwTexture* LoadPackTexture(const char* name)
{
    if (RwEngineGetState() != rwENGINESTATUSSTARTED) return nullptr;
    // The leading colons reach the global function; without them this one would call itself
    // without end.
    return ::LoadPackTexture(name);
}

void BeginText()
{
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
}

// Sets fixed values, not the ones found by BeginText, so a caller that had depth testing off must
// turn it off again.
void EndText()
{
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

void SetFontColour(VoskBitmapFont& font, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                   std::uint8_t a)
{
    for (int corner = 0; corner < 4; ++corner)
        font.SetVertexColor(corner, r, g, b, a);
}

// The text is drawn last to cover the middle of the outline. The pen is set before each draw, and
// the font keeps the text's colour afterwards.
void DrawOutlined(VoskBitmapFont& font, const char16_t* text, float x, float y,
                  const std::uint8_t colour[3], const std::uint8_t outline[3])
{
    static constexpr float kOffsets[8][2] = {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2},
                                             {0, 2},   {2, -2}, {2, 0},  {2, 2}};
    SetFontColour(font, outline[0], outline[1], outline[2], 255);
    for (const auto& o : kOffsets)
    {
        font.m_penX = x + o[0];
        font.m_penY = y + o[1];
        font.DrawLine(text, -1);
    }
    SetFontColour(font, colour[0], colour[1], colour[2], 255);
    font.m_penX = x;
    font.m_penY = y;
    font.DrawLine(text, -1);
}

// Stops at the first line break, so just the first line counts. Null text gives 0, and characters
// without a glyph add nothing.
int TextWidth(VoskBitmapFont& font, const char16_t* text)
{
    int width = 0;
    for (; text != nullptr && *text != 0 && *text != u'\n'; ++text)
        if (const VoskBitmapGlyph* glyph = font.FindGlyph(static_cast<std::uint16_t>(*text)))
            width += glyph->GetWidth();
    return width;
}
} // namespace frontend
