// How long a stage's hint line stays up: long enough to read while playing.
// The hint events give it in milliseconds, worked out from the line's own
// text so that a longer hint stays longer.
#pragma once

#include <string_view>

namespace databuilder
{

// A moment to notice the line, then a tenth of a second per character; a
// key label ("#" and its slot) reads as the four characters of "[KEY]"'s
// usual width. Whole tenths of a second.
constexpr int HintReadingMs(std::string_view text)
{
    int characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '#' && i + 1 < text.size())
        {
            characters += 4;
            ++i;
        }
        else
            ++characters;
    return 2500 + characters * 100;
}

} // namespace databuilder
