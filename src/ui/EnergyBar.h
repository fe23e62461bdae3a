// The stage-16 energy bar: a tube at the right of the screen that fills over
// five minutes in ten levels of 30 s. Levels 8, 9 and 10 flash a message;
// when the tube is full the player is frozen and the stage event set for it
// runs: the stage's time limit. It holds the boss bar, and the HUD drives
// both (Init, Update, Render, Release) only in stage 16.
#pragma once

#include "src/ui/BossBar.h"
#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class EnergyBar : public UIScreen
{
public:
    static constexpr std::int16_t kFullLevel = 10;
    static constexpr float kLevelTime = 30.0f;
    static constexpr float kRestTop = 309.0f;

    void Init() override;
    void Release() override;
    std::int16_t Update(float frameTime) override;
    void Render() override;
    void Layout() override;
    // Moves the float up at 90 pixels a second until it has climbed one
    // rate's worth (no caller in the game).
    void MoveFloat(float dt);

    void SetEvent(std::int32_t eventNumber) { m_event = eventNumber; }
    void SetRunning(std::int32_t run) { m_run = run; }

    std::int16_t GetLevel() const { return m_level; }
    std::int32_t GetEvent() const { return m_event; }
    std::int32_t IsRunning() const { return m_run; }
    float GetFillHeight() const { return m_fillHeight; }
    float GetFillTop() const { return m_fillTop; }
    std::int32_t IsFlashOn() const { return m_flashOn; }
    std::int32_t GetFlashAlpha() const { return static_cast<std::int32_t>(m_flashAlpha); }
    float GetRestLine() const { return m_restLine; }
    float GetFloatVelocity() const { return m_velocity; }
    std::int32_t IsDropRequested() const { return m_dropRequest; }
    const UISprite& GetFill() const { return m_fill; }
    const UISprite& GetFloat() const { return m_float; }
    // The message sprite of a level (8 "Enrgy80", 9 "Enrgy90", else "Enrgy100").
    const UISprite& GetMessage(int level) const;
    BossBar& GetBossBar() { return m_bossBar; }

private:
    float rate(int index) const;
    UISprite& message(int level);

    UISprite m_tubeBack, m_tubeFront, m_fill;
    UISprite m_ticks[6];
    UISprite m_float, m_glow;
    UISprite m_msg80, m_msg90, m_msg100;
    std::int16_t m_level = 0;
    RwTexture* m_texBar = nullptr;
    RwTexture* m_tex80 = nullptr;
    RwTexture* m_tex90 = nullptr;
    RwTexture* m_tex100 = nullptr;
    float m_levelTimer = 0.0f;
    std::int32_t m_event = 0;
    std::int32_t m_run = 1;
    float m_endTimer = 0.0f;
    std::int32_t m_flashOn = 0;
    float m_flashTime = 0.0f;
    float m_flashAlpha = 0.0f;
    float m_rates[5] = {37.0f, 42.0f, 47.0f, 51.0f, 54.0f};
    float m_fillHeight = 0.0f;
    float m_fillTop = kRestTop;
    float m_velocity = -90.0f;
    float m_gravity = 300.0f;
    std::int32_t m_dropRequest = 0;
    std::int32_t m_floatMoving = 0;
    float m_floatMoved = 0.0f;
    float m_restLine = kRestTop;
    BossBar m_bossBar;
};
