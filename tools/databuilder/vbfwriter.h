#pragma once
// Writers of the 2D layer's files, for the data set and for tests: VBF bitmap
// fonts, 16-bit message files and the multi-language picture table.

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder
{

struct VbfGlyphSpec
{
    std::uint16_t code = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    // width x height values, row by row; non-zero is ink.
    std::vector<std::uint8_t> pixels;
    std::uint32_t userValue = 0;
};

// A VBF file: header, glyph table right after it, bitmaps after the table.
// The largest width and height are the glyphs' maxima.
std::vector<std::uint8_t> WriteVbf(const std::vector<VbfGlyphSpec>& glyphs,
                                   std::uint16_t defaultChar);

// A message file: the byte-order mark and the message count on the first
// line, then per message "id,lineCount" and its lines; lines end with a
// carriage return and a line feed.
std::vector<std::uint8_t>
WriteMessageFile(const std::vector<std::vector<std::u16string>>& messages);

// One language's record of a multi-language table row.
struct MutiRecordSpec
{
    std::string name = "None";
    int value = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int u = 0, v = 0, texelWidth = 0, texelHeight = 0;
    int textureWidth = 0, textureHeight = 0;
    int turn = 0;
};

// The table's text: two heading lines, then one line per row with the row
// number, two unused fields and the same record for all seven languages.
std::string WriteMutiLangCsv(const std::vector<MutiRecordSpec>& rows);

} // namespace databuilder
