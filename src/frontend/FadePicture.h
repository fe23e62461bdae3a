// A picture over the whole screen that fades in, stays a while and fades
// out: the alpha rises by 255 / fade-in time per second up to 255, holds
// for the hold time, then falls by 255 / fade-out time per second to 0.
#pragma once

#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class FadePicture
{
public:
    enum class Phase
    {
        fadingIn,
        holding,
        fadingOut,
        finished
    };

    // The whole texture over the whole 640 x 480 screen, fully transparent.
    // A time of 0 (or less) passes its phase at once.
    void Init(RwTexture* texture, float fadeInTime, float holdTime, float fadeOutTime);
    void Release();
    // One frame of dt seconds; 1 while the picture shows, 0 once it has gone.
    int Update(float dt);
    void Render();

    std::uint8_t GetAlpha() const { return static_cast<std::uint8_t>(m_alpha + 0.5f); }
    Phase GetPhase() const { return m_phase; }
    const UISprite& GetSprite() const { return m_sprite; }

private:
    UISprite m_sprite;
    float m_fadeIn = 0.0f;
    float m_hold = 0.0f;
    float m_fadeOut = 0.0f;
    float m_alpha = 0.0f;
    float m_held = 0.0f;
    Phase m_phase = Phase::finished;
};
