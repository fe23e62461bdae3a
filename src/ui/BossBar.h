// The stage-16 boss bar: a bar along the bottom of the screen with the boss's
// face at its end and a marker that travels along it as the boss advances,
// rocking, shaking or bobbing with the boss's phase. Owned and driven by the
// energy bar; never entered in the UI manager's screen table.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

// A marker: a body and a head cut from "BossBarf" (128x256).
class BossBarMarker
{
public:
    BossBarMarker(RwTexture* texture, float headU, float headV);
    virtual ~BossBarMarker() = default;
    BossBarMarker(const BossBarMarker&) = delete;
    BossBarMarker& operator=(const BossBarMarker&) = delete;

    // Places the marker on the bar point (x, y).
    virtual void Update(float dt, float x, float y);
    void Render();

    const UISprite& GetBody() const { return m_body; }
    const UISprite& GetHead() const { return m_head; }

protected:
    UISprite m_head;
    UISprite m_body;
};

// The head swings 30 degrees either way over the body.
class RockingMarker : public BossBarMarker
{
public:
    RockingMarker(RwTexture* texture, float headU, float headV)
        : BossBarMarker(texture, headU, headV)
    {
    }
    void Update(float dt, float x, float y) override;
    float GetAngle() const { return m_angle; }

private:
    float m_angle = 0.0f;
    std::int32_t m_direction = 1;
};

class ShakingMarker : public BossBarMarker
{
public:
    explicit ShakingMarker(RwTexture* texture) : BossBarMarker(texture, 0, 0) {}
    void Update(float dt, float x, float y) override;
};

class BobbingMarker : public BossBarMarker
{
public:
    explicit BobbingMarker(RwTexture* texture) : BossBarMarker(texture, 0, 58) {}
    void Update(float dt, float x, float y) override;
    float GetOffset() const { return m_offset; }

private:
    float m_offset = 0.0f;
    std::int32_t m_direction = 1;
};

class BossBar : public UIScreen
{
public:
    // The boss's progress value times this is the share of the bar covered.
    static constexpr float kProgressScale = 0.00011752207f;

    void Init() override;
    void Release() override;
    std::int16_t Update(float frameTime) override;
    void Render() override;

    enum Marker
    {
        kRocking = 0,
        kRockingNearEnd = 1,
        kShaking = 2,
        kBobbing = 3,
    };
    // Which marker is current (-1 before Init).
    int GetCurrentMarker() const;
    const BossBarMarker* GetMarker(int which) const { return which >= 0 && which < 4 ? m_markers[which] : nullptr; }
    std::int32_t IsNearEnd() const { return m_nearEnd; }
    const UISprite& GetBar() const { return m_bar; }

private:
    RwTexture* m_texBar = nullptr;
    RwTexture* m_texFace = nullptr;
    UISprite m_bar;
    UISprite m_face;
    BossBarMarker* m_markers[4] = {};
    BossBarMarker* m_current = nullptr;
    std::int32_t m_lastPhase = 1;
    std::int32_t m_nearEnd = 0;
};
