/*
 * Drives a full-screen sprite through fade-in, hold and fade-out by elapsed time. Init sets the
 * times and starts at alpha 0, Update moves the phase and writes the alpha to the sprite, and
 * Render draws until the phase is finished. Release also ends in that phase, so Update and Render
 * then have no effect until the next Init.
 */
#include "src/frontend/FadePicture.h"

#include "src/frontend/FrontEndHost.h"
#include "src/ui/uidraw.h"

#include "engine/d3d8/rwd3d8renderstate.h"

namespace
{
constexpr float kOpaque = 255.0f;
}

void FadePicture::Init(RwTexture* texture, float fadeInTime, float holdTime, float fadeOutTime)
{
    m_sprite.Init(texture);
    // Giving the texture size as 1 by 1 and taking all of it covers the whole picture, whatever
    // its real size.
    m_sprite.SetRect(0, 0, 640, 480, 0, 0, 1, 1, 1, 1, frontend::SpriteDepth());
    m_fadeIn = fadeInTime;
    m_hold = holdTime;
    m_fadeOut = fadeOutTime;
    m_alpha = 0.0f;
    m_held = 0.0f;
    m_phase = Phase::fadingIn;
    m_sprite.SetAlpha(0);
}

void FadePicture::Release()
{
    m_sprite.Release();
    m_phase = Phase::finished;
}

int FadePicture::Update(float dt)
{
    // Each phase hands the time it did not use to the next, so a long frame
    // does not stretch the whole.
    float left = dt < 0.0f ? 0.0f : dt;
    // With times 1, 2 and 1, a first step of 1.5 s uses 1 s to reach 255 and puts 0.5 s into the
    // hold.
    while (m_phase != Phase::finished)
    {
        if (m_phase == Phase::fadingIn)
        {
            const float rate = m_fadeIn > 0.0f ? kOpaque / m_fadeIn : 0.0f;
            const float needed = rate > 0.0f ? (kOpaque - m_alpha) / rate : 0.0f;
            if (left < needed)
            {
                m_alpha += rate * left;
                break;
            }
            left -= needed;
            m_alpha = kOpaque;
            m_phase = Phase::holding;
        }
        else if (m_phase == Phase::holding)
        {
            if (m_held + left < m_hold)
            {
                m_held += left;
                break;
            }
            left -= m_hold > m_held ? m_hold - m_held : 0.0f;
            m_held = m_hold;
            m_phase = Phase::fadingOut;
        }
        else
        {
            const float rate = m_fadeOut > 0.0f ? kOpaque / m_fadeOut : 0.0f;
            // The time still needed follows from the alpha left: at 51 with a one-second fade it
            // is 0.2 s.
            const float needed = rate > 0.0f ? m_alpha / rate : 0.0f;
            if (left < needed)
            {
                m_alpha -= rate * left;
                break;
            }
            m_alpha = 0.0f;
            m_phase = Phase::finished;
        }
    }
    m_sprite.SetAlpha(GetAlpha());
    return m_phase == Phase::finished ? 0 : 1;
}

void FadePicture::Render()
{
    if (m_phase == Phase::finished) return;
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    // Depth is neither tested nor written, so the picture covers the scene. Afterwards fixed
    // values are set, not the ones found on entry.
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    m_sprite.Render();
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
}
