/*
 * Builds two HUD panels from fixed tables of positions and texture cells, one texture per panel.
 * Init loads the texture before Layout hands it to the sprites, and Release frees the sprites
 * before the texture. The radar panel also keeps a hold timer that HandlePad starts and clears.
 */
#include "src/ui/SparePanels.h"

#include "src/ui/screenkit.h"

namespace
{
constexpr float kRing[8][2] = {{70, 56},   {108, 41},  {146, 57}, {161, 95},
                               {145, 133}, {107, 148}, {69, 131}, {54, 95}};
constexpr float kRingCells[8][2] = {{23, 93},  {46, 93}, {0, 116},  {23, 116},
                                    {46, 116}, {0, 139}, {23, 139}, {46, 139}};
struct RadarPiece
{
    // Width and height serve both on the screen and in the texture, so each piece is drawn at its
    // own size.
    float x, y, w, h, u, v;
};
constexpr RadarPiece kRadar[7] = {{463, 330, 94, 94, 0, 0},    {499, 365, 22, 24, 0, 94},
                                  {499, 416, 23, 14, 95, 114}, {493, 401, 34, 21, 22, 94},
                                  {484, 415, 53, 27, 141, 0},  {493, 422, 39, 23, 56, 94},
                                  {521, 333, 47, 36, 94, 0}};
} // namespace

void PowerPanel::Init()
{
    m_texture = screenkit::ReadLanguageTexture("powerPanel");
    Layout();
}

void PowerPanel::Layout()
{
    // Each place on the ring gets two sprites at the same spot: sprite i with a cell of its own
    // and sprite 8 + i with the shared cell at (0, 93). Place 0 at (70, 56) has sprite 0 from cell
    // (23, 93) and sprite 8 from the shared one.
    for (int i = 0; i < 8; ++i)
    {
        screenkit::SetRect(m_sprites[i], m_texture, kRing[i][0], kRing[i][1], 23, 23,
                           kRingCells[i][0], kRingCells[i][1], 23, 23, 256, 256);
        screenkit::SetRect(m_sprites[8 + i], m_texture, kRing[i][0], kRing[i][1], 23, 23, 0, 93, 23,
                           23, 256, 256);
    }
}

void PowerPanel::Release()
{
    for (UISprite& s : m_sprites)
        s.Release();
    screenkit::DestroyTexture(m_texture);
}

void PowerPanel::Render()
{
    for (int i = 8; i < 16; ++i)
        m_sprites[i].Render();
}

void RadarPanel::Init()
{
    m_texture = screenkit::ReadLanguageTexture("Radar");
    m_holdTimer = 0.0f;
    Layout();
}

void RadarPanel::Layout()
{
    for (int i = 0; i < 7; ++i)
    {
        const RadarPiece& p = kRadar[i];
        screenkit::SetRect(m_sprites[i], m_texture, p.x, p.y, p.w, p.h, p.u, p.v, p.w, p.h, 256,
                           128);
    }
}

void RadarPanel::Release()
{
    for (UISprite& s : m_sprites)
        s.Release();
    screenkit::DestroyTexture(m_texture);
}

std::int16_t RadarPanel::Update(float)
{
    if (m_holdTimer > 0.3f) m_holdTimer = 0.0f;
    return 21;
}

void RadarPanel::Render()
{
    for (UISprite& s : m_sprites)
        s.Render();
}

std::int16_t RadarPanel::HandleInput(std::int32_t pad, std::int32_t frameTime)
{
    return HandleInputTimed(pad, frameTime);
}

std::int16_t RadarPanel::HandleInputTimed(std::int32_t, std::int32_t)
{
    // A 32-bit value cannot carry a pad record's address here: the typed
    // HandlePad is the way in.
    return 0;
}

// Word 2 drives the timer: 1 starts it with the frame time, but only from zero, so a repeated 1
// does not restart it; 2 clears it, and other values leave it alone. A null record is ignored.
std::int16_t RadarPanel::HandlePad(const std::int32_t* words, float frameTime)
{
    if (words == nullptr) return 0;
    if (words[2] == 1 && m_holdTimer == 0.0f)
        m_holdTimer = frameTime;
    else if (words[2] == 2)
        m_holdTimer = 0.0f;
    return 0;
}
