/*
 * Draws a progress bar with a face at its end and one of four animated markers placed according to
 * the boss's progress. BossBar::Update reads the boss, chooses the marker by phase and progress,
 * and passes it the bar point. A marker first takes its base position from that point and then
 * adds its own motion, so offsets don't build up from frame to frame. Init has to run before
 * anything shows, and the markers share the face texture that BossBar owns.
 */
#include "src/ui/BossBar.h"

#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "src/common/bossservices.h"
#include "src/common/stageservices.h"
#include "src/services/random.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/uidraw.h"

#include <cmath>

namespace
{
// Two degrees per call and a limit of 30 degrees, in radians: about 15 calls from upright to
// either side, whatever the frame time.
constexpr float kStepAngle = 0.03490658f;
constexpr float kMaxAngle = 0.5235984f;
} // namespace

BossBarMarker::BossBarMarker(RwTexture* texture, float headU, float headV)
{
    const float rhw = UIMainCameraRhw();
    m_body.Init(texture);
    // Body and head are drawn at about 0.7 of their size in the texture: 69 by 52 becomes 48.3 by
    // 36.4. The positions given here last only until the first Update.
    m_body.SetRect(33, 395, 48.3f, 36.4f, 54, 0, 69, 52, 128, 256, rhw);
    m_head.Init(texture);
    m_head.SetRect(41, 429, 37.908f, 40.716f, headU, headV, 54, 58, 128, 256, rhw);
}

void BossBarMarker::Update(float, float x, float y)
{
    const float h = m_body.GetHeight();
    // Taking off half the height puts the body's lower edge 11.79 below y. For y = 421 and a
    // height of 36.4, the body's centre is at about 414.6 and the head's at about 408.9.
    m_body.SetCenter(x, y + 11.785729f - h / 2);
    m_head.SetCenter(x, y + 32.1429f - 26.0f - h / 2);
}

void BossBarMarker::Render()
{
    m_body.Render();
    m_head.Render();
}

void RockingMarker::Update(float dt, float x, float y)
{
    // Puts the head back upright first; the rotation below starts from that position.
    BossBarMarker::Update(dt, x, y);
    m_angle += m_direction ? kStepAngle : -kStepAngle;
    if (m_angle >= kMaxAngle)
    {
        m_angle = kMaxAngle;
        m_direction = 0;
    }
    else if (m_angle <= -kMaxAngle)
    {
        m_angle = -kMaxAngle;
        m_direction = 1;
    }
    // The head turns about the foot of the body.
    const float pivotX = m_body.GetX() + m_body.GetWidth() / 2;
    const float pivotY = m_body.GetY() + m_body.GetHeight();
    // The head's centre is rotated, not its image. It sits about 23.8 above the pivot, so at 30
    // degrees it moves about 11.9 to the right and 3.2 down.
    const float hx = m_head.GetX() + m_head.GetWidth() / 2 - pivotX;
    const float hy = m_head.GetY() + m_head.GetHeight() / 2 - pivotY;
    const float c = std::cos(m_angle), s = std::sin(m_angle);
    m_head.SetCenter(pivotX + hx * c - hy * s, pivotY + hx * s + hy * c);
}

void ShakingMarker::Update(float dt, float x, float y)
{
    BossBarMarker::Update(dt, x, y);
    const double scale = 1.0 / 2147483648.0;
    // Maps a random value below 2^31 to the range -10 to 10: 0 gives -10 and 2^30 gives 0. Only
    // the body is moved, so the head stays steady.
    const float dx = static_cast<float>(RandomNext() * scale * 20.0 - 10.0);
    const float dy = static_cast<float>(RandomNext() * scale * 20.0 - 10.0);
    m_body.MoveBy(dx, dy);
}

void BobbingMarker::Update(float dt, float x, float y)
{
    BossBarMarker::Update(dt, x, y);
    // The body climbs 2 per call up to 10 and comes back to 0, five calls each way, while the head
    // stays in place.
    m_offset += m_direction ? 2.0f : -2.0f;
    if (m_offset >= 10.0f)
    {
        m_offset = 10.0f;
        m_direction = 0;
    }
    else if (m_offset <= 0.0f)
    {
        m_offset = 0.0f;
        m_direction = 1;
    }
    m_body.MoveBy(0.0f, -m_offset);
}

// Overwrites the texture and marker pointers, so an earlier Init has to be undone by Release
// first.
void BossBar::Init()
{
    RwImageSetSearchPath(GetUIFolder());
    m_texBar = RwTextureRead("BossBar", nullptr);
    m_texFace = RwTextureRead("BossBarf", nullptr);
    const float rhw = UIMainCameraRhw();
    m_bar.Init(m_texBar);
    m_bar.SetRect(56, 421, 418, 23, 0, 0, 418, 23, 512, 32, rhw);
    m_face.Init(m_texFace);
    m_face.SetRect(476, 378, 122, 101, 0, 116, 122, 101, 128, 256, rhw);
    m_markers[kRocking] = new RockingMarker(m_texFace, 0, 0);
    m_markers[kRockingNearEnd] = new RockingMarker(m_texFace, 54, 58);
    m_markers[kShaking] = new ShakingMarker(m_texFace);
    m_markers[kBobbing] = new BobbingMarker(m_texFace);
    m_current = m_markers[kRocking];
    m_lastPhase = 1;
    m_nearEnd = 0;
}

void BossBar::Release()
{
    m_bar.Release();
    m_face.Release();
    for (BossBarMarker*& marker : m_markers)
    {
        delete marker;
        marker = nullptr;
    }
    // Pointed into the markers just deleted. Null makes Update return early and Render skip the
    // marker.
    m_current = nullptr;
    for (RwTexture** t : {&m_texBar, &m_texFace})
    {
        if (*t != nullptr) RwTextureDestroy(*t);
        *t = nullptr;
    }
}

int BossBar::GetCurrentMarker() const
{
    // The null test matters: before Init the marker entries are null too and would match.
    for (int i = 0; i < 4; ++i)
        if (m_current != nullptr && m_current == m_markers[i]) return i;
    return -1;
}

std::int16_t BossBar::Update(float frameTime)
{
    if (m_current == nullptr) return 25;
    StageWorld* world = GetStageWorld();
    // A boss of another class counts as no boss, and the marker then waits at the left end of the
    // bar.
    auto* boss = dynamic_cast<RobotBoss*>(world != nullptr ? world->GetBoss() : nullptr);
    const float f = boss != nullptr ? boss->progress * kProgressScale : 0.0f;
    // Crossed once progress passes about 6807, and it holds until the next Init. The switch
    // replaces whichever marker is current, but a phase change in the same call is handled after
    // it and can choose another.
    if (!m_nearEnd && f > 0.8f)
    {
        m_nearEnd = 1;
        m_current = m_markers[kRockingNearEnd];
    }
    if (boss != nullptr)
    {
        const std::int32_t phase = boss->GetHudPhase();
        if (phase != m_lastPhase)
        {
            // Phases other than 1, 3 and 5 are remembered but keep the current marker.
            m_lastPhase = phase;
            if (phase == 1)
                m_current = m_markers[m_nearEnd ? kRockingNearEnd : kRocking];
            else if (phase == 3)
                m_current = m_markers[kShaking];
            else if (phase == 5)
                m_current = m_markers[kBobbing];
        }
    }
    // Only the current marker advances; the others keep their angle or offset until chosen again.
    // At f = 0.5, x is 56 + 209 = 265.
    m_current->Update(frameTime, m_bar.GetX() + m_bar.GetWidth() * f, m_bar.GetY());
    return 25;
}

void BossBar::Render()
{
    m_bar.Render();
    m_face.Render();
    if (m_current != nullptr) m_current->Render();
}
