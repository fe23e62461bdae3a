// Tokens of the game's text-file lines.
#include "src/common/tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> tokens(std::string_view line, std::string_view separators = kTokenSpaces)
{
    std::vector<std::string> out;
    TokenCursor cursor(line, separators);
    for (std::string_view t = cursor.Next(); !t.empty(); t = cursor.Next()) out.emplace_back(t);
    return out;
}
} // namespace

TEST(Tokens, LinesSplitAtRunsOfSeparators)
{
    const struct
    {
        std::string_view line, separators;
        std::vector<std::string> expected;
    } cases[] = {
        {"NPC 109  110\r\n", kTokenSpaces, {"NPC", "109", "110"}},
        {"\t  lead and trail  \t", kTokenSpaces, {"lead", "and", "trail"}},
        {"", kTokenSpaces, {}},
        {" \r\n", kTokenSpaces, {}},
        {"a,b,,c", ",", {"a", "b", "c"}},
        {"*Key:Value", ":", {"*Key", "Value"}},
        // A token with an embedded NUL is still bounded by the line.
        {std::string_view("x\0y z", 5), kTokenSpaces, {std::string("x\0y", 3), "z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.line, c.separators), c.expected) << c.line;
}

TEST(Tokens, NumbersAreReadInTheCLocaleAndMissingOnesAreReported)
{
    TokenCursor cursor("12 -3.5e1 abc 7x");
    std::int32_t i = -1;
    float f = -1.0f;
    EXPECT_TRUE(cursor.NextInt(i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(cursor.NextReal(f));
    EXPECT_EQ(f, -35.0f);
    // Not a number: the value stays, the token is used up.
    EXPECT_FALSE(cursor.NextInt(i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(cursor.NextInt(i)); // a number followed by letters, as atoi reads it
    EXPECT_EQ(i, 7);
    // A short line: the missing value is reported, not invented.
    EXPECT_FALSE(cursor.NextInt(i));
    EXPECT_FALSE(cursor.NextReal(f));
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(cursor.Next().empty());

    // A token far longer than any number still reads its leading digits.
    const std::string longToken = "5" + std::string(500, '0');
    TokenCursor big(longToken);
    EXPECT_TRUE(big.NextInt(i));
    EXPECT_EQ(i, 2147483647);
}

TEST(Tokens, KeywordsCompareWithoutCase)
{
    EXPECT_TRUE(EqualsNoCase("Special_Effect_File", "SPECIAL_effect_file"));
    EXPECT_FALSE(EqualsNoCase("abc", "abd"));
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
}

TEST(Tokens, CopiesIntoFixedFieldsAreBoundedAndTerminated)
{
    char field[8];
    std::memset(field, '#', sizeof field);
    EXPECT_TRUE(CopyToken(field, sizeof field, "Root"));
    EXPECT_STREQ(field, "Root");
    std::memset(field, '#', sizeof field);
    // A frame name longer than its field is cut, terminated and reported.
    EXPECT_FALSE(CopyToken(field, 5, "Bip01_Spine"));
    EXPECT_STREQ(field, "Bip0");
    EXPECT_EQ(field[5], '#');
    EXPECT_FALSE(CopyToken(field, 4, "abcd"));
    EXPECT_STREQ(field, "abc");
    EXPECT_TRUE(CopyToken(nullptr, 0, ""));
    EXPECT_FALSE(CopyToken(nullptr, 0, "a"));
}
