// Splitting the lines of the game's text files into tokens. Lines come from
// data files, so every operation is bounded by the line it is given and by
// the fields it writes; nothing here trusts a token's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The white space of the text files: space, tab, CR, LF, vertical tab and
// form feed.
inline constexpr std::string_view kTokenSpaces = " \t\r\n\v\f";

// Walks the tokens of one line: runs of characters that are not separators.
// The cursor views the caller's text, which must outlive it.
class TokenCursor
{
public:
    explicit TokenCursor(std::string_view line, std::string_view separators = kTokenSpaces)
        : text(line), separators(separators)
    {
    }
    // The next token; empty once no token is left.
    std::string_view Next();
    // The next token read as a C-locale number. When no token is left, or
    // the token does not begin with a number, answers false and leaves value
    // as it was (the token is used up either way).
    bool NextInt(std::int32_t& value);
    bool NextReal(float& value);

private:
    void skipSeparators();

    std::string_view text;
    std::string_view separators;
    std::size_t at = 0;
};

// Keywords compared without regard to the case of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Copies the token into a fixed character field and terminates it. A token
// that does not fit is cut to capacity - 1 characters and false is answered;
// capacity 0 writes nothing and answers false unless the token is empty.
bool CopyToken(char* out, std::size_t capacity, std::string_view token);
