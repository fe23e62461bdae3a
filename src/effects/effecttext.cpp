/*
 * Cuts effect text into lines, keys and values and turns the values into numbers. ForEachLine
 * hands out lines, SplitKeyedLine divides one at its colon, and repeated NextValue calls eat the
 * rest from the front until ReadInt or ReadReal takes each piece. The pieces are views into the
 * caller's text and must not outlive it. ReadWholeFile supplies that text through the pack layer.
 */
#include "src/effects/effecttext.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace effecttext
{
bool SplitKeyedLine(std::string_view line, KeyedLine& out)
{
    if (line.empty() || line.front() != '*') return false;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    // The key keeps its star: "*size:1,2" gives the key "*size" and the rest "1,2".
    out.key = line.substr(0, colon);
    out.rest = line.substr(colon + 1);
    return true;
}

bool NextValue(std::string_view& rest, std::string_view separators, std::string_view& value)
{
    const std::size_t start = rest.find_first_not_of(separators);
    if (start == std::string_view::npos)
    {
        rest = {};
        return false;
    }
    // From " 4, 5" with blank and comma as separators the value is "4" and ", 5" remains. Runs of
    // separators count as one, so an empty field is skipped and not reported.
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(separators);
    value = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return true;
}

namespace
{
// A terminated copy of at most 63 characters: numbers are short, and the
// C conversions need a terminator.
std::string numberText(std::string_view value)
{
    return std::string(value.substr(0, 63));
}
} // namespace

RwInt32 ReadInt(std::string_view value)
{
    const std::string text = numberText(value);
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // The conversion is done in a wider type, so 3000000000 is seen to be out of range and reads
    // as 0. Text without digits gives 0 as well.
    if (errno == ERANGE || v < std::numeric_limits<RwInt32>::min() ||
        v > std::numeric_limits<RwInt32>::max())
        return 0;
    return static_cast<RwInt32>(v);
}

RwReal ReadReal(std::string_view value)
{
    std::string text = numberText(value);
    // Only decimal numbers: hexadecimal forms, "inf" and "nan" are no numbers
    // of these files, and what precedes them reads as usual.
    const std::size_t cut = text.find_first_not_of(" \t0123456789+-.eE");
    // "0x10" is cut to "0" and reads as 0, while "1.5f" is cut to "1.5".
    if (cut != std::string::npos) text.resize(cut);
    const double v = std::strtod(text.c_str(), nullptr);
    // The double is tested before it is narrowed: 1e39 is finite as a double but too large for
    // RwReal.
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<RwReal>::max()))
        return 0.0f;
    return static_cast<RwReal>(v);
}

void ForEachLine(const char* text, std::size_t length,
                 const std::function<void(std::string_view)>& handler)
{
    if (text == nullptr) return;
    std::size_t pos = 0;
    while (pos < length)
    {
        std::size_t end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        std::size_t lineEnd = end;
        if (lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
        // An empty line still reaches the handler once through the second condition. A line of
        // 1000 characters arrives as 511 and then 489.
        for (std::size_t piece = pos; piece < lineEnd || piece == pos; piece += kLineCapacity)
        {
            const std::size_t n = std::min(kLineCapacity, lineEnd - piece);
            handler(std::string_view(text + piece, n));
            if (n == 0) break;
        }
        pos = end + 1;
    }
}

std::string_view FileNamePart(std::string_view path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Extension(std::string_view name)
{
    // A dot in a folder name counts too, so a full path should go through FileNamePart first.
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}
} // namespace effecttext

#include "src/framework/VPKlib.h"

namespace effecttext
{
bool ReadWholeFile(const char* path, std::string& out)
{
    out.clear();
    PackFile* file = PackOpen(path, "rb");
    if (file == nullptr) return false;
    const std::uint32_t size = PackGetSize(file);
    // The size is checked before any memory is taken. An empty file is a success with empty text.
    bool ok = size <= kMaxFileBytes;
    if (ok && size > 0)
    {
        out.resize(size);
        ok = PackRead(out.data(), 1, size, file) == size;
    }
    PackClose(file);
    if (!ok) out.clear();
    return ok;
}
} // namespace effecttext
