// The screen text files, from fixtures written byte by byte: UTF-16 little
// endian with FF FE, '#' comments, backslash escapes, lines by position.
#include "src/frontend/ScreenText.h"

#include "src/common/debugout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Each character as two bytes, low byte first.
Bytes wide(const std::u16string& text, bool mark = true)
{
    Bytes out;
    if (mark)
    {
        out.push_back(0xFF);
        out.push_back(0xFE);
    }
    for (char16_t c : text)
    {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

std::string reports;

class ScreenTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reports.clear();
        SetDebugOutputHook([](const char* text) { reports += text; });
    }
    void TearDown() override { SetDebugOutputHook(nullptr); }

    std::vector<std::u16string> read(Bytes bytes, int count, int* marked = nullptr)
    {
        PackBuffer buffer{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
        std::vector<ScreenTextLine> lines(count);
        // Stale characters in the buffers show any position left unwritten.
        for (auto& line : lines)
            for (char16_t& c : line)
                c = u'~';
        const int m = ReadScreenTextLines(&buffer, lines.data(), count, kSaveScreenSource);
        if (marked != nullptr) *marked = m;
        std::vector<std::u16string> out;
        for (auto& line : lines)
            out.emplace_back(line);
        return out;
    }
};

TEST_F(ScreenTextTest, LinesByPositionAfterComments)
{
    // Two comment lines, a text, an empty line, a CR LF line, a last line
    // without its line feed.
    const Bytes file = {0xFF, 0xFE,                                     // mark
                        '#',  0,    'x',  0, '\n', 0,                   // comment
                        '#',  0,    '\n', 0,                            // comment
                        'S',  0,    'a',  0, 'v',  0, 'e',  0, '\n', 0, // line 1
                        '\n', 0,                                        // line 2, empty
                        'O',  0,    'K',  0, '\r', 0, '\n', 0,          // line 3
                        0x42, 0x30, 'Z',  0};                           // line 4: U+3042 Z
    int marked = 0;
    const auto lines = read(file, 4, &marked);
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(lines[0], u"Save");
    EXPECT_EQ(lines[1], u"");
    EXPECT_EQ(lines[2], u"OK\r");
    EXPECT_EQ(lines[3], u"\u3042Z");
    EXPECT_TRUE(reports.empty());
}

TEST_F(ScreenTextTest, OffsetsCountBytesAndStopAtTheEnd)
{
    Bytes file = wide(u"ab\ncd");
    PackBuffer buffer{file.data(), static_cast<std::uint32_t>(file.size())};
    ScreenTextLine line;
    std::uint32_t offset = ReadWideLine(&buffer, 2, line);
    EXPECT_EQ(offset, 8u);
    EXPECT_EQ(std::u16string(line), u"ab");
    offset = ReadWideLine(&buffer, offset, line);
    EXPECT_EQ(offset, file.size());
    EXPECT_EQ(std::u16string(line), u"cd");
    // One line more than the file holds: empty, reported, same offset.
    line[0] = u'~';
    EXPECT_EQ(ReadWideLine(&buffer, offset, line, kKeyConfigSource), offset);
    EXPECT_EQ(line[0], 0);
    EXPECT_NE(reports.find("iOffset < stBuffer->length"), std::string::npos);
    EXPECT_NE(reports.find("src/KeyCfOpt"), std::string::npos);
}

TEST_F(ScreenTextTest, Escapes)
{
    struct Case
    {
        std::u16string text;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"A\\nB", u"A\nB"},          // backslash-n: one line break
        {u"\\\\", u"\\"},             // an escaped backslash
        {u"a\\tb", u"atb"},           // any other character stands for itself
        {u"\\#x", u"#x"},             // an escaped '#' does not make a comment
        {u"end\\", u"end"},           // a backslash that ends the file ends the line
        {u"one\\\ntwo", u"one\ntwo"}, // an escaped line feed joins the lines
    };
    for (const Case& c : cases)
    {
        const auto lines = read(wide(c.text), 1);
        EXPECT_EQ(lines[0], c.expected) << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(ScreenTextTest, LongLinesAreCutAndTheNextLineStaysInPlace)
{
    std::u16string longLine(700, u'x');
    // Escapes past the cut must not write either.
    longLine += u"\\n\\n";
    const auto lines = read(wide(longLine + u"\nnext"), 2);
    EXPECT_EQ(lines[0], std::u16string(511, u'x'));
    EXPECT_EQ(lines[1], u"next");
}

TEST_F(ScreenTextTest, MissingMarkIsReportedAndReadAnyway)
{
    int marked = 1;
    const auto lines = read(wide(u"XYone\ntwo", false), 2, &marked);
    EXPECT_EQ(marked, 0);
    EXPECT_NE(reports.find("*(WCHAR*)pMsg->start == 0xFEFF"), std::string::npos);
    // Read from byte 2 all the same: the first character is skipped.
    EXPECT_EQ(lines[0], u"Yone");
    EXPECT_EQ(lines[1], u"two");
}

TEST_F(ScreenTextTest, ShortAndOddFiles)
{
    // Fewer lines than asked: the rest are empty, the first stay.
    auto lines = read(wide(u"only"), 3);
    EXPECT_EQ(lines[0], u"only");
    EXPECT_EQ(lines[1], u"");
    EXPECT_EQ(lines[2], u"");

    // A lone last byte is never read.
    Bytes odd = wide(u"ab");
    odd.push_back('c');
    lines = read(odd, 2);
    EXPECT_EQ(lines[0], u"ab");
    EXPECT_EQ(lines[1], u"");

    // A comment that ends the file is no line.
    lines = read(wide(u"a\n#tail"), 2);
    EXPECT_EQ(lines[0], u"a");
    EXPECT_EQ(lines[1], u"");

    // Only the mark, half a mark, nothing at all.
    EXPECT_EQ(read(wide(u""), 1)[0], u"");
    EXPECT_EQ(read(Bytes{0xFF}, 1)[0], u"");
    EXPECT_EQ(read(Bytes{}, 1)[0], u"");
    PackBuffer none{nullptr, 0};
    ScreenTextLine line;
    EXPECT_EQ(ReadScreenTextLines(&none, &line, 1, kLoadScreenSource), 0);
    EXPECT_EQ(line[0], 0);
}

TEST_F(ScreenTextTest, MissingFileLeavesEmptyLines)
{
    ScreenTextLine lines[2];
    lines[0][0] = u'~';
    lines[1][0] = u'~';
    EXPECT_EQ(ReadScreenTextFile("INP\\NOSUCHFILE.txt", lines, 2, kSaveScreenSource), 0);
    EXPECT_EQ(lines[0][0], 0);
    EXPECT_EQ(lines[1][0], 0);
}
} // namespace
