/*
 * Builds three file formats wholly in memory and hands back the bytes or text; nothing here opens
 * a file or reports an error. The three writers share no state and can be called in any order.
 * WriteVbf gathers the bitmaps in a second buffer while it writes the glyph table, then joins the
 * two. The text writers derive ids and row numbers from positions in the input, so reordering the
 * input renumbers the output.
 */
#include "tools/databuilder/vbfwriter.h"

#include "tools/databuilder/packwriter.h"

#include <algorithm>

namespace databuilder
{

std::vector<std::uint8_t> WriteVbf(const std::vector<VbfGlyphSpec>& glyphs,
                                   std::uint16_t defaultChar)
{
    std::uint8_t maxWidth = 0, maxHeight = 0;
    for (const VbfGlyphSpec& g : glyphs)
    {
        maxWidth = std::max(maxWidth, g.width);
        maxHeight = std::max(maxHeight, g.height);
    }
    const std::uint32_t tableOffset = 32;
    // The header takes 32 bytes and each glyph entry 12, so two glyphs put the bitmaps at 32 + 24
    // = 56. Changing an entry's fields means changing the 12.
    const std::uint32_t bitmapOffset = tableOffset + 12 * static_cast<std::uint32_t>(glyphs.size());
    std::vector<std::uint8_t> out;
    PutLe32(out, 0x56424600);
    PutLe32(out, 0x00010200);
    PutLe32(out, static_cast<std::uint32_t>(glyphs.size()));
    PutLe32(out, tableOffset);
    PutLe32(out, 0);
    PutLe32(out, bitmapOffset);
    PutLe32(out, 0);
    out.push_back(maxWidth);
    out.push_back(maxHeight);
    PutLe16(out, defaultChar);
    std::vector<std::uint8_t> bitmaps;
    for (const VbfGlyphSpec& g : glyphs)
    {
        const std::uint32_t bits = std::uint32_t{g.width} * g.height;
        // Bits run on from row to row without padding: a 5 x 3 glyph has 15 bits and takes 2
        // bytes. The largest glyph, 255 x 255, takes 8129 bytes, which the 16-bit size field
        // holds.
        const std::uint32_t size = (bits + 7) / 8;
        PutLe16(out, g.code);
        out.push_back(g.width);
        out.push_back(g.height);
        out.push_back(static_cast<std::uint8_t>((g.width + 7) / 8));
        out.push_back(0);
        PutLe16(out, size);
        PutLe32(out, g.userValue);
        const std::size_t start = bitmaps.size();
        bitmaps.resize(start + size, 0);
        // The lowest bit of a byte is the first pixel. Missing pixels stay blank and surplus ones
        // are ignored.
        for (std::uint32_t i = 0; i < bits && i < g.pixels.size(); ++i)
            if (g.pixels[i]) bitmaps[start + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    out.insert(out.end(), bitmaps.begin(), bitmaps.end());
    return out;
}

std::vector<std::uint8_t> WriteMessageFile(const std::vector<std::vector<std::u16string>>& messages)
{
    std::vector<std::uint8_t> out;
    auto line = [&out](const std::u16string& text)
    {
        for (char16_t c : text)
            PutLe16(out, c);
        PutLe16(out, u'\r');
        PutLe16(out, u'\n');
    };
    auto ascii = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    PutLe16(out, 0xFEFF);
    line(ascii(std::to_string(messages.size())));
    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        // Ids count from 1, so messages[0] is written as id 1; a message without lines gives
        // "1,0".
        line(ascii(std::to_string(i + 1) + "," + std::to_string(messages[i].size())));
        for (const std::u16string& text : messages[i])
            line(text);
    }
    return out;
}

std::string WriteMutiLangCsv(const std::vector<MutiRecordSpec>& rows)
{
    std::string out = "Row,Screen,Note";
    for (int language = 0; language < 7; ++language)
        out += ",Name,Value,X,Y,W,H,U,V,TW,TH,TexW,TexH,Turn";
    out += "\r\n";
    out += "table,of,pictures\r\n";
    for (std::size_t row = 0; row < rows.size(); ++row)
    {
        const MutiRecordSpec& r = rows[row];
        out += std::to_string(row) + ",screen,picture";
        for (int language = 0; language < 7; ++language)
        {
            // The order must match the heading's columns after Name. Names are written unquoted,
            // so a comma in one would shift the columns behind it.
            const int values[12] = {
                r.value, r.x,          r.y,           r.width,        r.height,        r.u,
                r.v,     r.texelWidth, r.texelHeight, r.textureWidth, r.textureHeight, r.turn};
            out += "," + r.name;
            for (int v : values)
                (out += ',') += std::to_string(v);
        }
        out += "\r\n";
    }
    return out;
}

} // namespace databuilder
