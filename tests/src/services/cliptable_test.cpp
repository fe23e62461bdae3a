// Clip tables: both line layouts, the derived times, refused lines, reading
// through the pack layer, and sharing by reference count.
#include "src/services/ClipTable.h"

#include "animtestfigure.h"
#include "engine/world/rpclumpstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr RwReal tolerance = 1e-5f;

ClipRecord modelLine(const char* line, bool expectFootsteps = false)
{
    ClipRecord r;
    bool steps = true;
    EXPECT_TRUE(ParseClipLine(line, ClipLayout::model, r, steps)) << line;
    EXPECT_EQ(steps, expectFootsteps) << line;
    return r;
}

TEST(ClipLines, ModelLayoutDerivesTimesKeysAndFootsteps)
{
    ClipRecord loop = modelLine("2 0 30 1 0");
    EXPECT_EQ(loop.keyCount, 0); // only start and end: no morph keys
    EXPECT_NEAR(loop.startTime, 0.0f, tolerance);
    EXPECT_NEAR(loop.endTime, 0.5f, tolerance);
    EXPECT_NEAR(loop.duration, 0.5f, tolerance);
    EXPECT_EQ(loop.loop, 1);
    EXPECT_EQ(loop.footstepCount, 0);

    ClipRecord back = modelLine("2\t60 0 0 0");
    EXPECT_NEAR(back.startTime, 1.0f, tolerance);
    EXPECT_NEAR(back.endTime, 0.0f, tolerance);
    EXPECT_NEAR(back.duration, -1.0f, tolerance);
    EXPECT_EQ(back.loop, 0);

    ClipRecord walk = modelLine("2 0 40 1 2 R 10 30", true);
    EXPECT_EQ(walk.footstepCount, 2);
    EXPECT_EQ(walk.startFoot, 1);
    EXPECT_NEAR(walk.footstepTime[0], 1.0f / 6.0f, tolerance);
    EXPECT_NEAR(walk.footstepTime[1], 0.5f, tolerance);
    EXPECT_EQ(modelLine("2 0 40 1 1 Left 10", true).startFoot, 0);

    // Three keys stay morph keys: frame / 5 to the nearest, halves up.
    ClipRecord morph = modelLine("3 0 12 13 7 0");
    EXPECT_EQ(morph.keyCount, 3);
    EXPECT_EQ(morph.morphTarget[1], 2); // 2.4
    EXPECT_EQ(morph.morphTarget[2], 3); // 2.6
    EXPECT_EQ(morph.loop, 1);           // any nonzero flag loops
    EXPECT_NEAR(morph.endTime, 13.0f / 60.0f, tolerance);
}

TEST(ClipLines, ControllerLayoutDerivesRangesAndMorphKeys)
{
    ClipRecord r;
    bool steps = true;
    ASSERT_TRUE(ParseClipLine("0 3 1 0 2 30 1 60", ClipLayout::controller, r, steps));
    EXPECT_FALSE(steps);
    EXPECT_EQ(r.skeletal, 0);
    EXPECT_EQ(r.keyCount, 3);
    EXPECT_EQ(r.morphTarget[0], 1);
    EXPECT_EQ(r.morphTarget[1], 2);
    EXPECT_EQ(r.morphTarget[2], 1);
    EXPECT_NEAR(r.keyTime[1], 0.5f, tolerance);
    EXPECT_NEAR(r.keyTime[2], 1.0f, tolerance);
    EXPECT_NEAR(r.duration, 1.0f, tolerance);
    EXPECT_EQ(r.footstepCount, 0);

    ASSERT_TRUE(ParseClipLine("1 0 120 0", ClipLayout::controller, r, steps));
    EXPECT_EQ(r.skeletal, 1);
    EXPECT_EQ(r.keyCount, 0);
    EXPECT_NEAR(r.startTime, 0.0f, tolerance);
    EXPECT_NEAR(r.endTime, 2.0f, tolerance);
    EXPECT_NEAR(r.duration, 2.0f, tolerance);

    ASSERT_TRUE(ParseClipLine("0 0", ClipLayout::controller, r, steps));
    EXPECT_NEAR(r.duration, 0.0f, tolerance);
}

TEST(ClipLines, LinesShortOfWhatTheyAnnounceOrBeyondTheArraysAreRefused)
{
    const struct
    {
        ClipLayout layout;
        const char* line;
    } refused[] = {
        {ClipLayout::model, ""},
        {ClipLayout::model, "2 0"},                           // a key frame missing
        {ClipLayout::model, "2 0 30 1"},                      // no footstep count
        {ClipLayout::model, "2 0 30 1 2 R 10"},               // a footstep missing
        {ClipLayout::model, "2 0 30 1 1"},                    // no side token
        {ClipLayout::model, "0 1 0"},                         // key count below 1
        {ClipLayout::model, "-1 1 0"},                        //
        {ClipLayout::model, "11 0 1 2 3 4 5 6 7 8 9 10 0 0"}, // 11 keys
        {ClipLayout::model, "2 0 30 0 6 R 1 2 3 4 5 6"},      // 6 footsteps
        {ClipLayout::model, "2 0 30 0 -1"},                   //
        {ClipLayout::model, "2 0 3x 1 0"},                    // not a decimal integer
        {ClipLayout::model, "2 0 99999999999 1 0"},           // beyond 32 bits
        {ClipLayout::controller, "1 0"},                      // range without its end
        {ClipLayout::controller, "0 2 1 0 2"},                // a pair cut short
        {ClipLayout::controller, "0 11 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {ClipLayout::controller, "0 1 -3 0"}, // a negative morph target
        {ClipLayout::controller, "0 -1"},
    };
    for (const auto& c : refused)
    {
        ClipRecord r;
        bool steps = false;
        EXPECT_FALSE(ParseClipLine(c.line, c.layout, r, steps)) << c.line;
    }
    // Ten keys and five footsteps are the most a line holds.
    ClipRecord r;
    bool steps = false;
    EXPECT_TRUE(
        ParseClipLine("10 0 1 2 3 4 5 6 7 8 9 0 5 L 1 2 3 4 5", ClipLayout::model, r, steps));
    EXPECT_EQ(r.keyCount, 10);
    EXPECT_EQ(r.footstepCount, 5);
}

// A model-layout file, byte by byte: CR LF line ends, a tab, trailing blanks.
const char modelFile[] = "3\r\n"
                         "2 0 30 1 0\r\n"
                         "2\t60 0 0 0  \r\n"
                         "2 0 40 1 2 R 10 30\r\n";

TEST(ClipFiles, TextIsReadLineByLineAndABadLineEndsTheTable)
{
    ClipTable* t = ParseClipTableText(modelFile, sizeof(modelFile) - 1, ClipLayout::model, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->clipCount, 3);
    EXPECT_EQ(t->footsteps, 1);
    EXPECT_EQ(t->refCount, 1);
    EXPECT_EQ(t->animationNotOwned, 1);
    EXPECT_NEAR(t->clips[1].duration, -1.0f, tolerance);
    EXPECT_EQ(t->GetClip(3), nullptr);
    ClipTable::Release(t);

    // The clips before the refused line stay, under their numbers.
    const std::string broken = "4\n2 0 30 1 0\n2 30 60 0 0\n2 0 30 1 9 R\n2 0 30 1 0\n";
    t = ParseClipTableText(broken.data(), broken.size(), ClipLayout::model, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->clipCount, 2);
    EXPECT_NEAR(t->clips[1].startTime, 0.5f, tolerance);
    ClipTable::Release(t);

    // Fewer lines than announced: the clips there are.
    const std::string shortFile = "5\n1 0 30 0\n";
    t = ParseClipTableText(shortFile.data(), shortFile.size(), ClipLayout::controller, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->clipCount, 1);
    EXPECT_EQ(t->footsteps, 0);
    ClipTable::Release(t);

    for (const std::string bad : {"", "0\n", "-3\n1 0 30 0\n", "x\n", "\n1 0 30 0\n"})
        EXPECT_EQ(ParseClipTableText(bad.data(), bad.size(), ClipLayout::controller, nullptr),
                  nullptr)
            << bad;

    // A line longer than the line buffer is cut there and cannot pass for
    // what it announced.
    std::string longLine = "1\n10";
    longLine += std::string(300, ' ');
    longLine += "0 1 2 3 4 5 6 7 8 9 0 0\n";
    t = ParseClipTableText(longLine.data(), longLine.size(), ClipLayout::model, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->clipCount, 0);
    ClipTable::Release(t);
}

class ClipTableFiles : public animfigure::FigureEngine
{
};

TEST_F(ClipTableFiles, ReadThroughThePackLayerWithTheNextAnimationOfTheStream)
{
    RwAnimation* walk = animfigure::buildWalk();
    animfigure::Bytes objects = animationChunk(walk);
    chunkbytes::append(objects, animationChunk(walk));
    RwAnimationDestroy(walk);
    beginPack(objects, {{"models\\object\\en01\\en01.anc", modelFile}, {"bad.anc", "zero\n"}});

    bool opened = false;
    ClipTable* t = LoadClipTable("models\\object\\en01\\en01.anc", ClipLayout::model, nullptr,
                                 "models\\object\\en01\\en01.anm", &opened);
    EXPECT_TRUE(opened);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->clipCount, 3);
    ASSERT_NE(t->animation, nullptr);
    EXPECT_EQ(t->animationNotOwned, 0);
    EXPECT_NEAR(t->animation->duration, animfigure::walkDuration, tolerance);

    // Shared by three: freed by the third release only.
    t->AddRef();
    t->AddRef();
    EXPECT_FALSE(ClipTable::Release(t));
    EXPECT_FALSE(ClipTable::Release(t));
    EXPECT_EQ(t->refCount, 1);
    EXPECT_TRUE(ClipTable::Release(t));

    // A refused file still takes its animation from the stream, so that the
    // objects after it stay in order; a missing one at the stream's end takes
    // nothing.
    EXPECT_EQ(LoadClipTable("bad.anc", ClipLayout::model, nullptr, "bad.anm", &opened), nullptr);
    EXPECT_TRUE(opened);
    EXPECT_EQ(LoadClipTable("missing.anc", ClipLayout::model, nullptr, "m.anm", &opened), nullptr);
    EXPECT_FALSE(opened);
    EXPECT_EQ(VpkReader::Instance().ReadAnimation("end"), nullptr);
}

// A clump of one frame standing at x = mark, as the engine writes it.
animfigure::Bytes markedClumpChunk(RwReal mark)
{
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    RwFrameGetMatrix(RwClumpGetFrame(clump))->pos.x = mark;
    return streambytes::clumpBytes(clump);
}

// The mark of the next clump of the stream, or -1 when the read gets none.
RwReal nextClumpMark(const char* name)
{
    RwClump* clump = VpkReader::Instance().ReadClump(name);
    if (clump == nullptr) return -1.0f;
    const RwReal mark = RwFrameGetMatrix(RwClumpGetFrame(clump))->pos.x;
    RwClumpDestroy(clump);
    return mark;
}

// A clip table that does not open (missing from the region, or any table
// while the reader discards) takes the animation stored for it out of the
// stream and nothing else: a pack made without the table holds the next
// model (or a placeholder for it) straight after, and that stays for the
// read that asks for it.
TEST_F(ClipTableFiles, AMissingTableTakesOnlyTheAnimationStoredForIt)
{
    RwAnimation* walk = animfigure::buildWalk();
    const animfigure::Bytes animation = animationChunk(walk);
    RwAnimationDestroy(walk);
    animfigure::Bytes objects = animation; // stored for a.anc, which is missing
    chunkbytes::append(objects, markedClumpChunk(1));
    chunkbytes::append(objects, markedClumpChunk(2)); // straight after b.anc, missing
    chunkbytes::append(objects, animation);           // for c.anc, read while discarding
    chunkbytes::append(objects, markedClumpChunk(3));
    chunkbytes::append(objects, chunkbytes::chunk(2, {})); // after d.anc: the next model's
    chunkbytes::append(objects, markedClumpChunk(4));
    chunkbytes::append(objects, animation); // not for e.anc: its caller has one
    beginPack(objects, {{"c.anc", "1\n2 0 30 1 0\n"}});
    std::vector<std::string> lines;
    SetPackTrace(
        [](const PackTraceEntry& e, void* user)
        { static_cast<std::vector<std::string>*>(user)->push_back(FormatPackTraceEntry(e)); },
        &lines);

    bool opened = true;
    EXPECT_EQ(LoadClipTable("a.anc", ClipLayout::model, nullptr, "a.anm", &opened), nullptr);
    EXPECT_FALSE(opened);
    EXPECT_EQ(nextClumpMark("one.dff"), 1.0f);
    EXPECT_EQ(LoadClipTable("b.anc", ClipLayout::controller, nullptr, "b.anm"), nullptr);
    EXPECT_EQ(nextClumpMark("two.dff"), 2.0f);
    VpkReader::Instance().SetDiscard(true);
    EXPECT_EQ(LoadClipTable("c.anc", ClipLayout::model, nullptr, "c.anm"), nullptr);
    VpkReader::Instance().SetDiscard(false);
    EXPECT_EQ(nextClumpMark("three.dff"), 3.0f);
    EXPECT_EQ(LoadClipTable("d.anc", ClipLayout::model, nullptr, "d.anm"), nullptr);
    EXPECT_EQ(nextClumpMark("gone.dff"), -1.0f); // the placeholder
    EXPECT_EQ(nextClumpMark("four.dff"), 4.0f);
    RwAnimation* given = animfigure::buildWalk();
    EXPECT_EQ(LoadClipTable("e.anc", ClipLayout::controller, given, nullptr), nullptr);
    RwAnimationDestroy(given);
    RwAnimation* stored = VpkReader::Instance().ReadAnimation("stored.anm");
    EXPECT_NE(stored, nullptr);
    if (stored != nullptr) RwAnimationDestroy(stored);

    const std::vector<std::string> expected = {
        "1 file pack discard=0 missing a.anc",
        "1 object animation discard=0 found a.anm",
        "1 object clump discard=0 found one.dff",
        "1 file pack discard=0 missing b.anc",
        "1 object clump discard=0 found two.dff",
        "1 file pack discard=1 missing c.anc",
        "1 object animation discard=1 found c.anm",
        "1 object clump discard=0 found three.dff",
        "1 file pack discard=0 missing d.anc",
        "1 object placeholder discard=0 missing gone.dff",
        "1 object clump discard=0 found four.dff",
        "1 file pack discard=0 missing e.anc",
        "1 object animation discard=0 found stored.anm",
    };
    EXPECT_EQ(lines, expected);
    SetPackTrace(nullptr, nullptr);
}

TEST_F(ClipTableFiles, TheCallersAnimationIsNotOwned)
{
    writeText("prop.anc", "2\n0 3 1 0 2 30 1 60\n1 0 120 0\n");
    RwAnimation* walk = animfigure::buildWalk();
    ClipTable* t = LoadClipTable("prop.anc", ClipLayout::controller, walk, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->animation, walk);
    EXPECT_EQ(t->clips[0].morphTarget[1], 2);
    EXPECT_EQ(t->clips[1].skeletal, 1);
    EXPECT_TRUE(ClipTable::Release(t));
    EXPECT_NEAR(walk->duration, animfigure::walkDuration, tolerance); // still alive
    RwAnimationDestroy(walk);
}

} // namespace
