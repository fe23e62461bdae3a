// The shared helpers: C-locale numbers, 16-bit text, debug output and
// assertion hooks.
#include "src/common/debugout.h"
#include "src/common/numparse.h"
#include "src/common/wideline.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <stdexcept>
#include <string>

namespace common_test {

namespace
{
TEST(NumberParsing, IntegersReadAsTheCLibraryReadsThem)
{
    struct Case
    {
        const char* text;
        std::int32_t value;
        // Counted from the start of the text, so leading blanks and the sign are included; 0 means
        // no number was found.
        int consumed;
    };
    // In "  -17x" two blanks, the sign and two digits make 5, and the x stops the reading. Values
    // out of range clamp to the nearest 32-bit limit, yet all their digits are consumed.
    const Case cases[] = {
        {"42", 42, 2},          {"  -17x", -17, 5},  {"\t+8", 8, 3},
        {"abc", 0, 0},          {"", 0, 0},          {"-", 0, 0},
        {"99999999999", 2147483647, 11}, {"-99999999999", -2147483647 - 1, 12},
        {"007", 7, 3},
    };
    for (const Case& c : cases)
    {
        const char* end = nullptr;
        EXPECT_EQ(ParseIntC(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
    }
    EXPECT_EQ(ParseIntC(nullptr), 0);
}

TEST(NumberParsing, RealsUseAPointWhateverTheLocale)
{
    // A locale with a decimal comma must not change the reading.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the string it returned.
    const std::string saved = old != nullptr ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case
    {
        const char* text;
        float value;
        int consumed;
    };
    // "1,5" must stop at the comma after 1 character; a reading by the German locale would take
    // all 3 and give 1.5.
    const Case cases[] = {
        {"0.5", 0.5f, 3},   {" -2.25e1 rest", -22.5f, 8}, {"+.5", 0.5f, 3},
        {"1,5", 1.0f, 1},   {"x1", 0.0f, 0},              {"3", 3.0f, 1},
        {"1e-60", 0.0f, 5},
    };
    for (const Case& c : cases)
    {
        const char* end = nullptr;
        EXPECT_FLOAT_EQ(ParseFloatC(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
    }
    // Unlike integers, an overflowing real becomes infinity instead of clamping.
    EXPECT_TRUE(std::isinf(ParseFloatC("1e60")));
    // The locale belongs to the whole process, so later tests would inherit it.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(WideText, CopiesAreBoundedAndTerminated)
{
    // Filled with non-zero units so that a terminator found later must have been written by the
    // copy.
    char16_t out[4] = {u'#', u'#', u'#', u'#'};
    // The size includes the terminator: 4 units leave room for 3 of text.
    EXPECT_EQ(WideCopy(out, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(WideCopy(out, 1, u"abc"), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(WideCopy(out, 0, u"abc"), 0u);
    EXPECT_EQ(WideFromAscii("hi"), u"hi");
}

// The hook takes only the text, with no context pointer, so the result gathers in a global.
std::string captured;
void capture(const char* text)
{
    captured += text;
}
struct AssertionFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
// Throwing carries control out of the failed assertion to the test's catch.
void throwOnAssert(const char* condition, const char* file, int line)
{
    throw AssertionFailure(std::string(condition) + "@" + file + ":" + std::to_string(line));
}

TEST(DebugHooks, TextAndFailedAssertionsReachTheInstalledHooks)
{
    SetDebugOutputHook(capture);
    captured.clear();
    DebugPrintf("Can't find sound %d!!!\n", 12);
    EXPECT_EQ(captured, "Can't find sound 12!!!\n");
    SetDebugOutputHook(nullptr);

    SetAssertHook(throwOnAssert);
    const int size = 3;
    EXPECT_NO_THROW(POMEL_ASSERT(size == 3));
    try
    {
        POMEL_ASSERT(size == 4);
        FAIL() << "the assertion did not fire";
    }
    catch (const AssertionFailure& e)
    {
        const std::string what = e.what();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(what.rfind("size == 4@", 0), 0u) << what;
        EXPECT_NE(what.find("common_test.cpp:"), std::string::npos) << what;
    }
    SetAssertHook(nullptr);
}
} // namespace
}  // namespace common_test
