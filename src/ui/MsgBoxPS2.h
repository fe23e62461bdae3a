// A nine-piece message box that sizes itself to a word-wrapped 16-bit text
// drawn with a bitmap font. Part of the screen toolbox; no screen builds it.
#pragma once

#include "src/ui/UISprite.h"

#include <cstdint>
#include <string>

struct RwTexture;
class VoskBitmapFont;

class MsgBoxPS2
{
public:
    static constexpr std::size_t kTextCapacity = 512;

    // The pieces in a 3 x 3 grid from (x, y): columns w0, w1, w2 wide and
    // rows h0, h1, h2 high, each taking the matching cell of the frame
    // texture. A box without a font draws only its frame.
    MsgBoxPS2(float x, float y, float widthLimit, float w0, float w1, float w2, float h0, float h1,
              float h2, RwTexture* frame, float frameWidth, float frameHeight,
              VoskBitmapFont* font);
    ~MsgBoxPS2();
    MsgBoxPS2(const MsgBoxPS2&) = delete;
    MsgBoxPS2& operator=(const MsgBoxPS2&) = delete;

    // The text as given (callers format it first), at most kTextCapacity - 1
    // characters kept.
    void SetText(const char16_t* text);
    void SetLineGap(std::int32_t gap);
    void CenterAt(float x, float y);
    float GetWidth();
    float GetHeight();
    float GetX();
    float GetY();
    float GetTextWidth();
    void Render();
    void SetAlpha(std::uint8_t alpha);

    const std::u16string& GetText() const { return m_text; }
    const UISprite& GetPiece(int i) const { return m_pieces[i]; }

private:
    void layout();

    UISprite m_pieces[9];
    VoskBitmapFont* m_font;
    std::u16string m_text;
    float m_widthLimit;
    std::int32_t m_lineGap = 0;
    std::int32_t m_dirty = 1;
    float m_x, m_y;
    float m_columns[3], m_rows[3];
    float m_textWidth = 0.0f, m_textHeight = 0.0f;
    std::uint8_t m_alpha = 255;
};
