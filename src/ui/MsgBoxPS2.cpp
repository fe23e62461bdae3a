/*
 * Draws a framed text box whose middle column and row take the size of the wrapped text. Setters
 * only store values and mark the box dirty; the size and position getters and Render call layout
 * first, which measures the text and moves the nine pieces if anything changed. The font is shared
 * state: the box writes its pen position and its corner colours.
 */
#include "src/ui/MsgBoxPS2.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/ui/uidraw.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <vector>

MsgBoxPS2::MsgBoxPS2(float x, float y, float widthLimit, float w0, float w1, float w2, float h0,
                     float h1, float h2, RwTexture* frame, float frameWidth, float frameHeight,
                     VoskBitmapFont* font)
    : m_font(font), m_widthLimit(widthLimit), m_x(x),
      m_y(y), m_columns{w0, w1, w2}, m_rows{h0, h1, h2}
{
    float v = 0.0f;
    for (int r = 0; r < 3; ++r)
    {
        float u = 0.0f;
        for (int c = 0; c < 3; ++c)
        {
            UISprite& piece = m_pieces[3 * r + c];
            piece.Init(frame);
            // The texture cell is fixed here from the original widths and heights. Layout later
            // changes only the drawn size, so the middle pieces stretch with the text while the
            // corners keep their size. A frame size of zero or less becomes 1 to keep it a usable
            // divisor.
            piece.SetRect(0, 0, m_columns[c], m_rows[r], u, v, m_columns[c], m_rows[r],
                          frameWidth > 0 ? frameWidth : 1, frameHeight > 0 ? frameHeight : 1,
                          UIMainCameraRhw());
            u += m_columns[c];
        }
        v += m_rows[r];
    }
}

MsgBoxPS2::~MsgBoxPS2()
{
    // The frame texture and the font are not freed here; they stay with whoever supplied them.
    for (UISprite& piece : m_pieces)
        piece.Release();
}

void MsgBoxPS2::SetText(const char16_t* text)
{
    m_text.clear();
    for (std::size_t i = 0; text != nullptr && text[i] != 0 && i + 1 < kTextCapacity; ++i)
        m_text.push_back(text[i]);
    m_dirty = 1;
}

void MsgBoxPS2::SetLineGap(std::int32_t gap)
{
    m_lineGap = gap;
    m_dirty = 1;
}

void MsgBoxPS2::CenterAt(float x, float y)
{
    // The size must be known before the corner can be derived: a box 200 wide centred at 320
    // starts at 220. Moving it makes the pieces' positions stale, so it is marked dirty again.
    layout();
    m_x = x - GetWidth() / 2;
    m_y = y - GetHeight() / 2;
    m_dirty = 1;
}

void MsgBoxPS2::layout()
{
    if (m_dirty == 0) return;
    m_dirty = 0;
    m_textWidth = 0.0f;
    m_textHeight = 0.0f;
    if (m_font != nullptr && !m_text.empty())
    {
        std::vector<int> lengths(m_text.size() + 1);
        std::vector<float> widths(m_text.size() + 1);
        float widest = 0.0f, height = 0.0f;
        const int lines = m_font->BreakLines(m_text.c_str(), m_widthLimit, 100000.0f,
                                             lengths.data(), widths.data(), &widest, &height);
        m_textWidth = widest;
        if (lines > 0) m_textHeight = height + m_font->GetMaxHeight() * m_font->m_yScale;
    }
    // With side columns of 16 and text 120 wide, the box becomes 152 wide. Empty text gives a
    // middle column of 0 and a middle row of just the line gap.
    m_columns[1] = m_textWidth;
    m_rows[1] = m_textHeight + static_cast<float>(m_lineGap);
    float y = m_y;
    for (int r = 0; r < 3; ++r)
    {
        float x = m_x;
        for (int c = 0; c < 3; ++c)
        {
            m_pieces[3 * r + c].SetPosition(x, y, m_columns[c], m_rows[r]);
            x += m_columns[c];
        }
        y += m_rows[r];
    }
    SetAlpha(m_alpha);
    if (m_font != nullptr)
    {
        m_font->m_penX = m_x + m_columns[0];
        m_font->m_penY = m_y + m_rows[0];
    }
}

float MsgBoxPS2::GetWidth()
{
    layout();
    return m_columns[0] + m_columns[1] + m_columns[2];
}

float MsgBoxPS2::GetHeight()
{
    layout();
    return m_rows[0] + m_rows[1] + m_rows[2];
}

float MsgBoxPS2::GetX()
{
    // The left edge of the text area, inside the frame's left column, not the edge of the box.
    layout();
    return m_x + m_columns[0];
}

float MsgBoxPS2::GetY()
{
    layout();
    return m_y + m_rows[0];
}

float MsgBoxPS2::GetTextWidth()
{
    layout();
    return m_textWidth;
}

void MsgBoxPS2::Render()
{
    layout();
    for (UISprite& piece : m_pieces)
        piece.Render();
    if (m_font == nullptr || m_text.empty()) return;
    m_font->BeginDraw();
    UISetRenderState(rwRENDERSTATETEXTUREFILTER, 1);
    // Layout sets the pen only when the box was dirty, so it is set again before each draw, as
    // drawing or another user of the font may have moved it.
    m_font->m_penX = m_x + m_columns[0];
    m_font->m_penY = m_y + m_rows[0];
    m_font->DrawTextBox(m_text.c_str(), m_widthLimit, m_textHeight + 1.0f);
}

void MsgBoxPS2::SetAlpha(std::uint8_t alpha)
{
    m_alpha = alpha;
    for (UISprite& piece : m_pieces)
        piece.SetAlpha(alpha);
    if (m_font == nullptr) return;
    for (int corner = 0; corner < 4; ++corner)
    {
        // The colour's lower 24 bits are written back as they were and only the alpha changes.
        // This changes the font itself, so anything else drawn with it gets the same alpha.
        const std::uint32_t c = m_font->GetVertexColor(corner);
        m_font->SetVertexColor(corner, static_cast<std::uint8_t>(c >> 16),
                               static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
                               alpha);
    }
}
