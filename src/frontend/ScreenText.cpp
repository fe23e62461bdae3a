/*
 * Turns a 16-bit text file into fixed-size lines known by position. ReadScreenTextFile loads the
 * bytes and frees them again, ReadScreenTextLines checks the mark and walks the file, and
 * ReadWideLine does the parsing, handing back the offset that the next call must start from.
 * Nothing is kept between calls, so that offset is the whole parsing state.
 */
#include "src/frontend/ScreenText.h"

#include "src/common/debugout.h"

namespace
{
constexpr char16_t kLineFeed = 0x000A;
constexpr char16_t kBackslash = 0x005C;
constexpr char16_t kCommentMark = 0x0023;

char16_t charAt(const std::uint8_t* bytes, std::uint32_t offset)
{
    // Built from single bytes, so neither the alignment nor the byte order of the machine matters:
    // FF FE gives 0xFEFF.
    return static_cast<char16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void report(const char* condition, const char* source)
{
    DebugPrintf("%s: assertion failed: %s\n", source != nullptr ? source : "?", condition);
}
} // namespace

std::uint32_t ReadWideLine(const PackBuffer* buffer, std::uint32_t offset, ScreenTextLine& line,
                           const char* source)
{
    line[0] = 0;
    if (buffer == nullptr || buffer->start == nullptr || offset >= buffer->length)
    {
        report("iOffset < stBuffer->length", source);
        return offset;
    }
    const std::uint8_t* bytes = buffer->start;
    const std::uint32_t length = buffer->length;
    constexpr std::size_t kLast = kScreenTextLineChars - 1;

    std::size_t write = 0;
    bool atLineStart = true;
    bool comment = false;
    // read never passes length, because it moves by 2 or 4 only after that many bytes were found
    // left; the unsigned length - read therefore cannot wrap.
    std::uint32_t read = offset;
    // Every character is read only when both of its bytes are there.
    while (length - read >= 2)
    {
        const char16_t c = charAt(bytes, read);
        if (atLineStart)
        {
            comment = c == kCommentMark;
            atLineStart = false;
        }
        if (c == kBackslash)
        {
            if (length - read < 4)
            {
                // A backslash that ends the file ends the line; nothing
                // past the end is read.
                read += 2;
                break;
            }
            // The pair is taken whole, so a line feed behind a backslash goes into the text and
            // does not end the line.
            const char16_t next = charAt(bytes, read + 2);
            if (write < kLast) line[write++] = next == u'n' ? kLineFeed : next;
            read += 4;
        }
        else if (c == kLineFeed)
        {
            read += 2;
            if (!comment)
            {
                line[write] = 0;
                return read;
            }
            // A comment line: start again on the next one.
            write = 0;
            atLineStart = true;
            comment = false;
        }
        else
        {
            if (write < kLast) line[write++] = c;
            read += 2;
        }
    }
    // The end of the file ends the line; a comment there is no line.
    line[comment ? 0 : write] = 0;
    // When one odd byte is left over, this is its offset, and a further call there gives an empty
    // line without a report.
    return read;
}

int ReadScreenTextLines(const PackBuffer* buffer, ScreenTextLine* lines, int count,
                        const char* source)
{
    int marked = 1;
    if (buffer == nullptr || buffer->start == nullptr || buffer->length < 2 ||
        charAt(buffer->start, 0) != 0xFEFF)
    {
        report("*(WCHAR*)pMsg->start == 0xFEFF", source);
        marked = 0;
    }
    std::uint32_t offset = 2;
    for (int i = 0; i < count; ++i)
        offset = ReadWideLine(buffer, offset, lines[i], source);
    return marked;
}

int ReadScreenTextFile(const char* name, ScreenTextLine* lines, int count, const char* source)
{
    PackBuffer* buffer = PackReadWholeLocalized(name);
    if (buffer == nullptr)
    {
        report("pBuffer->length != 0", source);
        for (int i = 0; i < count; ++i)
            lines[i][0] = 0;
        return 0;
    }
    const int marked = ReadScreenTextLines(buffer, lines, count, source);
    PackFreeWhole(buffer);
    return marked;
}
