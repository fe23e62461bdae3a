// What the menu screens of the home stage share: the pulse of a highlighted
// item, the wait timers of their waiting states, sprites from the language
// table's rows, outlined and shadowed texts, and the few requests and
// services they reach beyond the front-end host.
#pragma once

#include <cstddef>
#include <cstdint>

class UISprite;
class UIScreen;
class VoskBitmapFont;
struct RwTexture;

namespace frontend
{
// A highlighted item's scale: steps by 0.1 between 1.0 and the top (1.3
// unless given) about every 0.12 s (1.0, 1.1, 1.2, 1.3, 1.2, ... 1.0, 1.1, ...).
class MenuPulse
{
public:
    MenuPulse() = default;
    explicit MenuPulse(float top) : m_top(top) {}
    void Reset()
    {
        m_clock = 0.0f;
        m_factor = 1.0f;
        m_growing = 1;
    }
    // Back to 1.0 on the beat it is in: its clock and direction go on.
    void Restart() { m_factor = 1.0f; }
    // One frame; answers the factor to draw with.
    float Step(float frameTime);
    float Factor() const { return m_factor; }

private:
    float m_top = 1.3f;
    float m_clock = 0.0f;
    float m_factor = 1.0f;
    std::int32_t m_growing = 1;
};

// A waiting state's timer: Step answers true on the first frame at which
// the wait has been reached, and starts again from 0.
class WaitTimer
{
public:
    bool Step(float frameTime, float wait);
    void Reset() { m_time = 0.0f; }
    float Time() const { return m_time; }

private:
    float m_time = 0.0f;
};

// Every sprite of each array on one texture (null: none yet), and every
// sprite of each array released, in the order given.
void InitSprites(RwTexture* texture, UISprite* sprites, std::size_t count);
void ReleaseSprites(UISprite* sprites, std::size_t count);
template <std::size_t... N> void InitSprites(RwTexture* texture, UISprite (&... arrays)[N])
{
    (InitSprites(texture, arrays, N), ...);
}
template <std::size_t... N> void ReleaseSprites(UISprite (&... arrays)[N])
{
    (ReleaseSprites(arrays, N), ...);
}

// A row of the language table onto a sprite (nothing without the table).
void SetRowSprite(UISprite& sprite, int row);
// The current language number of the language table (0 without one).
int CurrentLanguage();

// A yes/no dialog of sprites (1 yes, 2 no): the chosen answer (choice 1
// yes, else no) at the pulse's scale, the other at its own size.
void ScaleAnswers(UISprite* dialog, std::int32_t choice, float scale);

// The menu input that the host does not carry: Enter alone.
bool EnterPressed();
// Overlay sub-state requests (1 ends the current one).
void RequestSubState(std::int32_t id);
// The screen in a slot of the UI manager's table (null when empty). Tests
// that have no UI manager install their own lookup (null: the manager's).
UIScreen* ScreenInSlot(std::int32_t id);
void SetScreenSlotLookup(UIScreen* (*lookup)(std::int32_t id));
// A stage is loaded (the home stage's overlays close back into it).
bool StageLoaded();
// Sound levels 0 to 4 in force at once: the music (kept for later music too)
// and the effects played from now on.
void ApplySoundLevels(int bgmLevel, int seLevel);
void EnableVibration(bool on);
// Stops and releases the music that plays, then opens music id and plays it
// looping at the music level. Tests may watch the switches (null: none).
void SwitchMusic(std::int32_t id);
void SetMusicWatch(void (*watch)(std::int32_t id));
// A texture from the current pack owner's language dictionary or the
// language folder (null when the engine is not started or it is missing).
RwTexture* LoadPackTexture(const char* name);

// Texts drawn with depth test and writing off and vertex alpha on, set back
// afterwards.
void BeginText();
void EndText();
// Eight draws in the outline colour at 2-pixel offsets, then the text.
void DrawOutlined(VoskBitmapFont& font, const char16_t* text, float x, float y,
                  const std::uint8_t colour[3], const std::uint8_t outline[3]);
// The same colour on the four corners of the glyph quad.
void SetFontColour(VoskBitmapFont& font, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                   std::uint8_t a);
// The sum of the unscaled glyph widths of a line.
int TextWidth(VoskBitmapFont& font, const char16_t* text);
} // namespace frontend
