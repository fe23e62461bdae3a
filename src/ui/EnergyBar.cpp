/*
 * Runs a tube that fills over timed levels, with a bouncing float, a flashing message from level 8
 * on and a stage event once it is full. Update drives it in order: level timer, end event, flash,
 * fill, float; the later steps use the level set by the first. A level step only raises requests
 * and flags, which the float and flash steps then work off over later frames. It also owns the
 * boss bar and passes Init, Update, Render and Release on to it.
 */
#include "src/ui/EnergyBar.h"

#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/uidraw.h"

#include <algorithm>

namespace
{
MainChar* player()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}

bool playerAlive()
{
    MainChar* hero = player();
    return hero != nullptr && hero->GetHitPoints() > 0;
}

bool gamePaused()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr && world->GetPauseFlag() != 0;
}

// From the bottom mark to the top. The gaps are 37, 42, 47, 51 and 54, the same numbers as the
// rates set in Init.
constexpr float kTickY[6] = {339, 302, 260, 213, 162, 108};
} // namespace

float EnergyBar::rate(int index) const
{
    // The clamp matters at low levels: at level 0, the index m_level / 2 - 1 is -1 and reads the
    // first rate.
    return m_rates[std::clamp(index, 0, 4)];
}

UISprite& EnergyBar::message(int level)
{
    // Every level other than 8 and 9 gets the message for 100.
    return level == 8 ? m_msg80 : (level == 9 ? m_msg90 : m_msg100);
}

const UISprite& EnergyBar::GetMessage(int level) const
{
    return level == 8 ? m_msg80 : (level == 9 ? m_msg90 : m_msg100);
}

void EnergyBar::Init()
{
    RwImageSetSearchPath(GetUIFolder());
    m_texBar = RwTextureRead("EnrgyBar", nullptr);
    m_tex80 = RwTextureRead("Enrgy80", nullptr);
    m_tex90 = RwTextureRead("Enrgy90", nullptr);
    m_tex100 = RwTextureRead("Enrgy100", nullptr);
    for (UISprite* s : {&m_tubeBack, &m_tubeFront, &m_fill, &m_float, &m_glow})
        s->Init(m_texBar);
    for (UISprite& tick : m_ticks)
        tick.Init(m_texBar);
    m_msg80.Init(m_tex80);
    m_msg90.Init(m_tex90);
    m_msg100.Init(m_tex100);
    m_level = 0;
    m_levelTimer = 0.0f;
    m_endTimer = 0.0f;
    m_flashOn = 0;
    m_flashTime = 0.0f;
    m_flashAlpha = 0.0f;
    // The height of each tube section between two marks, with two levels to a section. The fill
    // and the float both move by these values, which keeps them in line with the marks.
    const float rates[5] = {37.0f, 42.0f, 47.0f, 51.0f, 54.0f};
    std::copy(rates, rates + 5, m_rates);
    m_fillHeight = 0.0f;
    m_fillTop = kRestTop;
    m_restLine = kRestTop;
    m_velocity = -90.0f;
    m_gravity = 300.0f;
    m_dropRequest = 0;
    m_floatMoving = 0;
    m_floatMoved = 0.0f;
    m_run = 1;
    Layout();
    m_bossBar.Init();
}

void EnergyBar::Layout()
{
    const float rhw = UIMainCameraRhw();
    m_tubeBack.SetRect(524, 108, 65, 249, 0, 0, 65, 249, 256, 256, rhw);
    m_tubeFront.SetRect(524, 108, 65, 249, 130, 0, 65, 249, 256, 256, rhw);
    // Starts with no height at the tube's bottom, 342; Update grows it upwards.
    m_fill.SetRect(524, 342, 65, 0, 65, 234, 65, 0, 256, 256, rhw);
    for (int i = 0; i < 6; ++i)
    {
        m_ticks[i].SetRect(482, kTickY[i], 76, 17, 195, 0, 17, 76, 256, 256, rhw);
        // The mark is stored upright, 17 by 76, and drawn lying down, 76 by 17, hence the quarter
        // turn.
        m_ticks[i].SetQuarterTurn(1, 76, 17);
    }
    m_float.SetRect(493, 309, 41, 37, 212, 0, 41, 37, 256, 256, rhw);
    m_glow.SetRect(518, 101, 80, 259, 195, 76, 61, 180, 256, 256, rhw);
    m_msg80.SetRect(120, 148, 339, 184, 0, 0, 256, 128, 256, 128, rhw);
    m_msg90.SetRect(120, 148, 339, 184, 0, 0, 256, 128, 256, 128, rhw);
    m_msg100.SetRect(120, 148, 339, 184, 1, 1, 255, 125, 256, 128, rhw);
}

void EnergyBar::Release()
{
    for (UISprite* s : {&m_tubeBack, &m_tubeFront, &m_fill, &m_float, &m_glow, &m_msg80, &m_msg90,
                        &m_msg100})
        s->Release();
    for (UISprite& tick : m_ticks)
        tick.Release();
    for (RwTexture** t : {&m_texBar, &m_tex80, &m_tex90, &m_tex100})
    {
        if (*t != nullptr) RwTextureDestroy(*t);
        *t = nullptr;
    }
    m_bossBar.Release();
}

std::int16_t EnergyBar::Update(float frameTime)
{
    const float dt = frameTime;
    // Comes before the pause test, so the boss bar is updated during a pause while the tube, flash
    // and float stand still.
    m_bossBar.Update(dt);
    if (gamePaused()) return 25;

    // The tube stops at level 10, so every rate index below stays in range.
    if (m_run && m_level < kFullLevel && m_levelTimer + dt > kLevelTime)
    {
        ++m_level;
        // Every second level completes a section, so the float is asked to climb at levels 2, 4,
        // 6, 8 and 10.
        if (m_level % 2 == 0) m_dropRequest = 1;
        m_levelTimer = 0.0f;
        // Levels 8, 9 and 10 each restart the flash from zero, even if an earlier one is still
        // running.
        if (m_level >= 8)
        {
            m_flashOn = 1;
            m_flashTime = 0.0f;
            m_flashAlpha = 0.0f;
        }
        if (m_level == kFullLevel)
        {
            // A living player is frozen when the tube is full; otherwise the flash just started is
            // cancelled.
            if (playerAlive())
            {
                if (MainChar* hero = player()) hero->SetFrozen(1);
            }
            else
                m_flashOn = 0;
        }
    }
    else
        m_levelTimer += dt;

    if (m_level >= kFullLevel && playerAlive())
    {
        m_level = kFullLevel;
        // The timer is tested before dt is added, so the event runs on the first call that finds
        // more than 0.5 already elapsed. Clearing m_event keeps it from running again.
        if (m_endTimer > 0.5f && m_event != 0)
        {
            if (StageEventManager* events = GetStageEventManager()) events->RunEvent(m_event);
            m_event = 0;
        }
        m_endTimer += dt;
    }

    if (m_flashOn)
    {
        if (m_flashTime < 0.5f)
        {
            m_flashTime += dt;
            // 510 per unit of time reaches 255 in 0.5, and the second half falls back at the same
            // rate. The limits keep the value within the 8 bits it is cast to.
            m_flashAlpha = std::min(255.0f, m_flashAlpha + 510.0f * dt);
        }
        else if (m_flashTime < 1.0f)
        {
            m_flashTime += dt;
            m_flashAlpha = std::max(0.0f, m_flashAlpha - 510.0f * dt);
        }
        else
            m_flashOn = 0;
        message(m_level).SetAlpha(static_cast<std::uint8_t>(m_flashAlpha));
    }

    if (m_level < kFullLevel)
    {
        // Moves one section per 60 units of time. At level 4 the rate is 47, so a dt of 0.5 adds
        // about 0.39.
        const float d = dt * rate(m_level / 2) / 60.0f;
        m_fillHeight += d;
        m_fillTop -= d;
        const float h = m_fillHeight;
        m_fill.SetPosition(524, 342 - h, 65, h);
        // The texture window grows with the sprite from a fixed bottom edge, so the picture is
        // uncovered and not stretched: a height of 50 draws from y = 292 and v = 184.
        m_fill.SetUV(65, 234 - h, 65, h, 256, 256, 0, nullptr);
    }

    const float y = m_float.GetY() + m_velocity * dt;
    // The float lands only while falling. After a climb starts it is still below the raised rest
    // line, and without the velocity test it would snap there at once.
    if (m_velocity >= 0.0f && y >= m_restLine)
    {
        m_float.SetPosition(m_float.GetX(), m_restLine, 0, 0);
        m_velocity = -90.0f;
        if (m_dropRequest)
        {
            // A climb waits for a landing. Against a gravity of 300, a start at -180 rises about
            // 54, enough for the largest section, while the usual -90 rises about 13.5.
            m_velocity = -180.0f;
            m_dropRequest = 0;
            m_restLine -= rate(m_level / 2 - 1);
        }
    }
    else
    {
        m_float.SetPosition(m_float.GetX(), y, 0, 0);
        m_velocity += m_gravity * dt;
    }
    return 25;
}

// Slides the float up at 90 per unit of time until it has covered the section just completed, then
// resets the bounce values. At level 4 that is 42, or about 0.47 units of time.
void EnergyBar::MoveFloat(float dt)
{
    const float step = 90.0f * dt;
    m_floatMoving = 1;
    m_float.SetPosition(m_float.GetX(), m_float.GetY() - step, 0, 0);
    m_floatMoved += step;
    if (m_floatMoved >= rate(m_level / 2 - 1))
    {
        m_floatMoved = 0.0f;
        m_floatMoving = 0;
        m_dropRequest = 0;
        m_velocity = -90.0f;
        m_gravity = 300.0f;
    }
}

// The order sets the layers: the fill, message and glow lie between the tube's back and front, and
// the float is drawn over the front.
void EnergyBar::Render()
{
    for (UISprite& tick : m_ticks)
        tick.Render();
    m_tubeBack.Render();
    m_fill.Render();
    if (m_flashOn)
    {
        message(m_level).Render();
        m_glow.Render();
    }
    m_tubeFront.Render();
    m_float.Render();
    m_bossBar.Render();
}
