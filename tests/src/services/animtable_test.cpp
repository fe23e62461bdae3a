// The animation table kept for tools: adding from the pack stream, sorting
// and finding, growing, and its file read back; broken files are refused.
#include "src/services/AnimTable.h"

#include "engine/core/rwtexture.h"

#include "animtestfigure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

using chunkbytes::put32;

// Drives an animation table through its life on a started engine: entries take their animations
// from the pack's object stream, are sorted and looked up by name, saved, and read back by a
// second table. beginPack has to run before the first Add, because each successful Add consumes
// the next animation chunk of that stream. The remaining tests cover exporting from the saved
// file, the texture dictionary saved beside it, and malformed files that Load must refuse.
class AnimTables : public animfigure::FigureEngine
{
};

TEST_F(AnimTables, AddedAnimationsAreFoundAfterSortingAndSurviveAFile)
{
    RwAnimation* walk = animfigure::buildWalk();
    // The chunk is a byte copy, so the animation can be destroyed once written; two chunks let
    // exactly two Adds succeed.
    animfigure::Bytes objects = animationChunk(walk);
    chunkbytes::append(objects, animationChunk(walk));
    RwAnimationDestroy(walk);
    beginPack(objects);

    AnimTable table;
    // A null name must not use up a chunk, or the "run" entry below would find the stream empty.
    EXPECT_EQ(table.Add(nullptr), nullptr);
    ASSERT_NE(table.Add("walk"), nullptr);
    ASSERT_NE(table.Add("run"), nullptr);
    // 18 entries without an animation join the two real ones, which fills the 20 places exactly.
    for (int i = 2; i < 20; ++i)
        table.Add(("empty" + std::to_string(i)).c_str()); // the stream has no more
    EXPECT_EQ(table.GetCapacity(), 20);
    table.Add("extra"); // the 21st grows the table by 50
    EXPECT_EQ(table.GetCapacity(), 70);
    EXPECT_EQ(table.GetCount(), 21);
    EXPECT_STREQ(table.GetEntry(0)->name, "walk");
    table.Sort();
    EXPECT_NE(table.Find("walk"), nullptr);
    EXPECT_NE(table.Find("run"), nullptr);
    EXPECT_EQ(table.Find("swim"), nullptr);

    ASSERT_EQ(table.Save("table.bin", "table.txd"), 1);
    AnimTable read;
    ASSERT_EQ(read.Load("table.bin"), 1);
    // 21 entries went in, but the 19 without an animation are left out of the file.
    EXPECT_EQ(read.GetCount(), 2); // only entries with an animation are written
    EXPECT_NE(read.Find("run"), nullptr);
    EXPECT_NEAR(read.Find("walk")->duration, animfigure::walkDuration, 1e-6f);
    std::filesystem::remove("table.bin");
    EXPECT_EQ(read.Load("table.bin"), 1); // the loaded file is not read again
    EXPECT_EQ(read.Load(""), 0);
    EXPECT_EQ(read.GetCount(), 0);
    EXPECT_EQ(read.Load("missing.bin"), 0);
}

TEST_F(AnimTables, TheSavedFileFeedsTheExportAndItsDictionaryComesBack)
{
    RwAnimation* walk = animfigure::buildWalk();
    animfigure::Bytes objects = animationChunk(walk);
    chunkbytes::append(objects, animationChunk(walk));
    chunkbytes::append(objects, animationChunk(walk));
    RwAnimationDestroy(walk);
    beginPack(objects);
    AnimTable table;
    // The export works from the saved file, so it yields nothing until Save has run.
    EXPECT_EQ(table.ExportAnimations(), 0); // no file yet
    for (const char* name : {"head", "magician", "third"})
        ASSERT_NE(table.Add(name), nullptr);

    // Kept so that it can be made current again before the loaded dictionary is destroyed at the
    // end.
    RwTexDictionary* before = RwTexDictionaryGetCurrent();
    RwTexDictionary* made = RwTexDictionaryCreate();
    ASSERT_NE(made, nullptr);
    RwTexDictionarySetCurrent(made);
    // Takes no argument: it picks up whichever dictionary is current, so the new one must be set
    // first.
    table.SetTexDictionary();
    EXPECT_EQ(table.GetTexDictionary(), made);
    ASSERT_EQ(table.Save("table.bin", "table.txd"), 1);

    // The first two animations of the file, one file each.
    std::filesystem::create_directories("models2");
    EXPECT_EQ(table.ExportAnimations(), 2);
    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator("models2"))
        written += entry.path().extension() == ".anm" ? 1 : 0;
    EXPECT_EQ(written, 2);

    // The dictionary file read back replaces the current dictionary.
    RwTexDictionary* read = LoadTexDictionaryFile("table.txd");
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, made);
    EXPECT_EQ(RwTexDictionaryGetCurrent(), read);
    EXPECT_EQ(LoadTexDictionaryFile("missing.txd"), nullptr);
    EXPECT_EQ(LoadTexDictionaryFile(nullptr), nullptr);
    // Neither failed load disturbed the current dictionary.
    EXPECT_EQ(RwTexDictionaryGetCurrent(), read);
    RwTexDictionarySetCurrent(before);
    RwTexDictionaryDestroy(read);
}

TEST_F(AnimTables, CountsAndNamesTheFileCannotHoldAreRefused)
{
    const auto refused = [&](const animfigure::Bytes& bytes)
    {
        writeFile("bad.bin", bytes);
        // A fresh table for each case, since one that had already loaded bad.bin would answer 1
        // without reading the new bytes.
        AnimTable t;
        const RwInt32 ok = t.Load("bad.bin");
        return ok == 0;
    };
    animfigure::Bytes negative;
    // Reads as -1 in a signed 32-bit count.
    put32(negative, 0xffffffffu);
    EXPECT_TRUE(refused(negative));
    animfigure::Bytes hugeName;
    put32(hugeName, 1);
    // One entry whose name claims 2147483647 bytes, with none following.
    put32(hugeName, 0x7fffffff);
    EXPECT_TRUE(refused(hugeName));
    animfigure::Bytes unterminated;
    put32(unterminated, 1);
    // The length counts the terminating zero, so three letters in three bytes leave no room for
    // it.
    put32(unterminated, 3);
    unterminated.insert(unterminated.end(), {'a', 'b', 'c'});
    EXPECT_TRUE(refused(unterminated));
    animfigure::Bytes noAnimation;
    put32(noAnimation, 1);
    // A well-formed name, "a" plus its zero, but the file ends where the animation should start.
    put32(noAnimation, 2);
    noAnimation.insert(noAnimation.end(), {'a', 0});
    EXPECT_TRUE(refused(noAnimation));
    animfigure::Bytes tooMany;
    // A million entries claimed by a file of four bytes.
    put32(tooMany, 1000000);
    EXPECT_TRUE(refused(tooMany));
}

} // namespace
