// The property block's defaults and copies, and the ".pro" files that fill a
// kind's block: hand-written files, refused values and the writer.
#include "src/common/debugout.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/smallenemyarray.h"

#include "engine/core/rwmatrix.h"

#include "tests/src/framework/packtestfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace enemyproperties_test {

namespace
{

// Shared by the hook and the tests, because capture receives only the text and has no other place
// to store it.
std::string debugText;
void capture(const char* text)
{
    debugText += text;
}

// Holds the debug hook for one scope. The text is cleared before the hook goes in, so a test sees
// only its own messages, and the destructor removes the hook even when the test returns early.
struct CaptureDebug
{
    CaptureDebug()
    {
        debugText.clear();
        SetDebugOutputHook(capture);
    }
    ~CaptureDebug() { SetDebugOutputHook(nullptr); }
};

// Reinterprets a word's bits as a float. memcpy is used because reading an integer through a float
// pointer is undefined behaviour in C++.
float asFloat(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Adds nothing to PackFolder; it gives the file tests a suite name of their own.
class PropertyFiles : public PackFolder
{
};

} // namespace

TEST(EnemyProperties, FreshBlockHoldsTheTableDefaults)
{
    // Written from the word table, word by word, independent of the code's
    // own tables.
    struct
    {
        // The word is an index into the block, and real selects how its 32 bits are compared: as a
        // float or as a signed integer. A double holds either kind of expected value exactly
        // enough for both.
        int word;
        bool real;
        double value;
    } listed[] = {
        {2, false, 1},       {5, false, 2},     {6, false, 30},   {7, false, 30},
        {8, false, 100},     {9, false, 100},   {10, false, 10},  {13, false, 20},
        {15, false, 100000}, {17, false, 9999}, {20, false, 20},  {21, false, 100},
        {22, false, -1},     {30, true, 1},     {34, true, 0},    {35, true, -1},
        {39, true, 1},       {58, true, 25},    {59, true, 10},   {60, true, 70},
        {61, true, 250},     {62, true, 180},   {63, true, 120},  {64, true, 50},
        {65, true, 100},     {66, true, 50},    {67, true, 100},  {68, true, 100},
        {69, true, 100},     {70, true, 100},   {71, true, 120},  {72, true, 150},
        {73, true, 9999},    {74, true, 9999},  {75, true, 9999}, {76, true, 9999},
        {77, true, 1},       {85, false, 1},    {121, false, 1},  {122, false, 1},
        {123, false, 1},     {124, false, 1},
    };
    EnemyProperties p;
    // Marks the listed words so that the second loop can require zero bits in the rest. A default
    // added to the block without an entry in the table therefore fails here.
    bool seen[EnemyProperties::wordCount] = {};
    for (const auto& w : listed)
    {
        seen[w.word] = true;
        if (w.real)
            EXPECT_FLOAT_EQ(asFloat(p.Bits(w.word)), static_cast<float>(w.value)) << w.word;
        else
            EXPECT_EQ(static_cast<std::int32_t>(p.Bits(w.word)), static_cast<int>(w.value))
                << w.word;
    }
    for (int w = 0; w < EnemyProperties::wordCount; ++w)
        if (!seen[w])
        {
            EXPECT_EQ(p.Bits(w), 0u) << "word " << w;
        }
    EXPECT_EQ(p.GetFollowMatrix(), nullptr);
    EXPECT_EQ(p.GetExtraProc(), nullptr);
    EXPECT_EQ(EnemyProperties::TypeOf(EnemyWord::ExtraProc), EnemyWordType::Pointer);
    EXPECT_EQ(EnemyProperties::TypeOf(EnemyWord::HP), EnemyWordType::Int);
    EXPECT_EQ(EnemyProperties::TypeOf(EnemyWord::Duration1Left), EnemyWordType::Real);
}

TEST(EnemyProperties, CopiesCarryEveryWordAndThePointers)
{
    EnemyProperties a;
    // Each word gets a different value, such as 1007 for word 7, so a word copied to the wrong
    // place shows up. Real words are filled through Int as well, since only their bits matter.
    // Pointer words are skipped and set through their own setters, so no made-up number ends up as
    // a pointer.
    for (int w = 0; w < EnemyProperties::wordCount; ++w)
        if (EnemyProperties::TypeOf(w) != EnemyWordType::Pointer) a.Int(w) = 1000 + w;
    RwMatrix m{};
    int token = 0;
    a.SetFollowMatrix(&m);
    a.SetExtraProc(&token);
    EnemyProperties b;
    b = a;
    for (int w = 0; w < EnemyProperties::wordCount; ++w)
        EXPECT_EQ(b.Bits(w), a.Bits(w)) << w;
    EXPECT_EQ(b.GetFollowMatrix(), &m);
    EXPECT_EQ(b.GetExtraProc(), &token);

    // The delivered matrix lies word for word in words 103 to 118.
    RwMatrix plan{};
    plan.at = {0.0f, 0.0f, 1.0f};
    plan.pos = {5.0f, 6.0f, 7.0f};
    plan.flags = 3;
    b.SetJumpPlan(plan);
    // RwMatrix keeps four words per row: three for the vector and one for flags or padding. Offset
    // 10 is therefore at.z, 12 is pos.x and 3 is flags, which are words 113, 115 and 106 of the
    // block.
    EXPECT_FLOAT_EQ(b.Real(EnemyWord::JumpPlan + 10), 1.0f);
    EXPECT_FLOAT_EQ(b.Real(EnemyWord::JumpPlan + 12), 5.0f);
    EXPECT_EQ(b.Int(EnemyWord::JumpPlan + 3), 3);
    RwMatrix back{};
    b.GetJumpPlan(&back);
    EXPECT_EQ(std::memcmp(&back, &plan, sizeof plan), 0);
}

TEST(PropertyFile, HandWrittenFileFillsTheKeyedWords)
{
    // "%s %s %f" lines: key, an unused word, a number; keys in any case.
    const char text[] = "hp x 45.9\r\n"
                        "Duration1 = 2.5\n"
                        "STR any -3.9\n"
                        "ObjectType t 7\n"
                        "CheckAlertArea x 300.25\n"
                        "RunAwayRange x 1e2\n"
                        "Speed x 12\n"      // not a key: nothing
                        "Defence x\n"       // no number: nothing
                        "Defence x abc\n"   // not a number: nothing
                        "QVCollisSphere\n"; // key alone: nothing
    EnemyProperties p;
    ReadPropertyText(text, p);
    // One hp line fills both the maximum and the current value, and 45.9 is cut to 45. Duration1
    // likewise fills Duration1Left.
    EXPECT_EQ(p.Int(EnemyWord::MaxHP), 45);
    EXPECT_EQ(p.Int(EnemyWord::HP), 45);
    EXPECT_FLOAT_EQ(p.Real(EnemyWord::Duration1), 2.5f);
    EXPECT_FLOAT_EQ(p.Real(EnemyWord::Duration1Left), 2.5f);
    EXPECT_EQ(p.Int(EnemyWord::Str), -3) << "truncated toward zero";
    EXPECT_EQ(p.Int(EnemyWord::ObjectType), 7);
    EXPECT_FLOAT_EQ(p.Real(EnemyWord::CheckAlertArea), 300.25f);
    EXPECT_FLOAT_EQ(p.Real(EnemyWord::RunAwayRange), 100.0f);
    // 10 is the default for both this word and QVCollisSphere: a line without a usable number
    // leaves its word alone instead of writing zero.
    EXPECT_EQ(p.Int(EnemyWord::Defence), 10);
    EXPECT_FLOAT_EQ(p.Real(EnemyWord::QVCollisSphere), 10.0f);

    // Both calls fill the same block, which must still match a fresh one word for word, so neither
    // empty text nor lines without a key write anything.
    EnemyProperties empty;
    ReadPropertyText("", empty);
    ReadPropertyText("no keys here\n\n", empty);
    EnemyProperties defaults;
    for (int w = 0; w < EnemyProperties::wordCount; ++w)
        EXPECT_EQ(empty.Bits(w), defaults.Bits(w)) << w;
}

TEST(PropertyFile, RefusesValuesThatDoNotFitAndOverlongLines)
{
    CaptureDebug debug;
    // Seven characters plus 260 spaces make 267, beyond the limit of 255. The 77 sits at the
    // front, so a reader that merely cut the line short would still store it; HP staying at 30
    // proves the line is dropped.
    const std::string longLine = "HP x 77" + std::string(260, ' ') + "\n";
    // Each refused line names a word whose default is checked below. The good Defence line comes
    // last to show that reading goes on after refusals and resumes correctly behind the over-long
    // line.
    const std::string text = "HP x 1e20\n"             // beyond an integer word
                             "Str x -3e9\n"            // beyond an integer word
                             "BoundingSphere x inf\n"  // not finite
                             "CheckFixArea x nan\n"    // not finite
                             + longLine +              // over-long: refused whole
                             "Defence x 2147483520\n"; // fits
    EnemyProperties p;
    ReadPropertyText(text, p);
    EXPECT_EQ(p.Int(EnemyWord::HP), 30);
    EXPECT_EQ(p.Int(EnemyWord::Str), 20);
    EXPECT_FLOAT_EQ(p.Real(EnemyWord::BoundingSphere), 25.0f);
    EXPECT_FLOAT_EQ(p.Real(EnemyWord::CheckFixArea), 120.0f);
    // 2147483520 is 2^31 - 128, the largest float below 2^31, so it passes through a float
    // unchanged and still fits a signed 32-bit word.
    EXPECT_EQ(p.Int(EnemyWord::Defence), 2147483520);
    EXPECT_NE(debugText.find("out of range"), std::string::npos);
    EXPECT_NE(debugText.find("not finite"), std::string::npos);
    EXPECT_NE(debugText.find("longer than 255"), std::string::npos);
}

TEST_F(PropertyFiles, WriterOutputReadsBackAndLoadsFromDisk)
{
    EnemyProperties p;
    // HP and MaxHP are given the same value because a single hp line sets both on reading;
    // different values could not survive the round trip.
    p.Int(EnemyWord::MaxHP) = 55;
    p.Int(EnemyWord::HP) = 55;
    p.Int(EnemyWord::Defence) = 3;
    p.Real(EnemyWord::CheckThrowArea) = 123.5f;
    p.Real(EnemyWord::Duration1) = 0.75f;
    const std::string text = WritePropertyText(p);
    // The writer puts = in the place of the unused middle word, so its output follows the same
    // three-part layout as a hand-written file.
    EXPECT_NE(text.find("CheckThrowArea = 123.5\n"), std::string::npos);

    writeText("models/object/en03/en03.pro", text);
    EnemyProperties back;
    // The file was written with forward slashes and is opened with backslashes, so the loader has
    // to accept both separators. It returns 1 when the file was read and 0 when there is none.
    EXPECT_EQ(LoadPropertyFile("models\\object\\en03\\en03.pro", back), 1);
    EnemyProperties untouched;
    EXPECT_EQ(LoadPropertyFile("models\\object\\en03\\missing.pro", untouched), 0);

    EXPECT_EQ(back.Int(EnemyWord::MaxHP), 55);
    EXPECT_EQ(back.Int(EnemyWord::HP), 55);
    EXPECT_EQ(back.Int(EnemyWord::Defence), 3);
    EXPECT_FLOAT_EQ(back.Real(EnemyWord::CheckThrowArea), 123.5f);
    // Duration1Left was never set in the source block; it gets 0.75 from the Duration1 line when
    // the file is read.
    EXPECT_FLOAT_EQ(back.Real(EnemyWord::Duration1Left), 0.75f);
}
}  // namespace enemyproperties_test
