// Colour animations: the list and key files (a fixture written byte by byte
// from the format, and the data builder's), sampling, the player pool, and
// the render override on the software device: an animated model shows the
// sampled colour, and every material keeps its own colour once it stops.
#include "src/effects/MaterialAnimManager.h"

#include "tests/src/effects/visualsfixture.h"
#include "tools/databuilder/materialanims.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
MaterialAnim anim(std::vector<MaterialAnimKey> keys)
{
    MaterialAnim a;
    a.keys = std::move(keys);
    for (const MaterialAnimKey& k : a.keys)
        a.maxFrame = std::max(a.maxFrame, k.frame);
    return a;
}

bool same(const RwColorRGBA& a, const RwColorRGBA& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

std::string show(const RwColorRGBA& c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) +
           "," + std::to_string(c.alpha);
}
} // namespace

TEST(MaterialAnimFile, ByteWrittenFixtureReadsItsKeys)
{
    // Labels are skipped up to their colon whatever they say; blanks, tabs and
    // CR LF separate; "Selfloop" and other lines change nothing.
    const char text[] = "Selfloop: 1\r\n"
                        "# a remark: KeyFrame: 5\r\n"
                        "KeyFrame: 0 R: 10 G: 20 B: 30 A: 255\r\n"
                        "KeyFrame:\t30\tRed:300\tGreen:-1\tBlue:7\tAlpha:128\n"
                        "keyframe: 40 R: 1 G: 1 B: 1 A: 1\n"
                        "KeyFrame: 45 R: 1 G: 2\n"
                        "KeyFrame: 90 x:0 y:0 z:0 w:0";
    const MaterialAnim a = ParseMaterialAnim(text, sizeof text - 1);
    ASSERT_EQ(a.keys.size(), 3u);
    EXPECT_EQ(a.keys[0].frame, 0);
    EXPECT_TRUE(same(a.keys[0].colour, {10, 20, 30, 255}));
    EXPECT_EQ(a.keys[1].frame, 30);
    // Values are kept as bytes.
    EXPECT_TRUE(same(a.keys[1].colour, {44, 255, 7, 128})) << show(a.keys[1].colour);
    EXPECT_EQ(a.keys[2].frame, 90);
    EXPECT_EQ(a.maxFrame, 90);
    // The short line was dropped with a word in the debug text.
    EXPECT_EQ(WriteMaterialAnim(a), "KeyFrame: 0 R: 10 G: 20 B: 30 A: 255\r\n"
                                    "KeyFrame: 30 R: 44 G: 255 B: 7 A: 128\r\n"
                                    "KeyFrame: 90 R: 0 G: 0 B: 0 A: 0\r\n");

    const char list[] = "first.ma\r\n\r\n\nsecond.ma\nthird.ma";
    EXPECT_EQ(ParseMaterialAnimList(list, sizeof list - 1),
              (std::vector<std::string>{"first.ma", "second.ma", "third.ma"}));
}

TEST(MaterialAnimFile, LongLinesAndKeyCountsAreBounded)
{
    // A line longer than 255 characters is read in pieces: the second piece
    // is a line of its own.
    std::string text(250, ' ');
    text += "KeyFrame: 0 R: 1 G: 1 B: 1 A: 1\n";
    const MaterialAnim cut = ParseMaterialAnim(text.data(), text.size());
    EXPECT_TRUE(cut.keys.empty());
    const std::string name(300, 'n');
    const std::vector<std::string> names = ParseMaterialAnimList(name.data(), name.size());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].size(), 255u);

    // More than 255 keys: the rest is dropped, not wrapped.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "KeyFrame: " + std::to_string(i) + " R: 1 G: 2 B: 3 A: 4\n";
    const MaterialAnim a = ParseMaterialAnim(many.data(), many.size());
    EXPECT_EQ(a.keys.size(), 255u);
    EXPECT_EQ(a.maxFrame, 254);
}

TEST(MaterialAnimSample, ColoursAtTimes)
{
    const MaterialAnim ramp = anim({{0, {0, 0, 0, 0}}, {60, {255, 200, 100, 50}}});
    struct Case
    {
        RwReal t;
        bool loop;
        RwInt32 answer;
        RwColorRGBA colour;
    };
    const Case cases[] = {
        {0.0f, false, 1, {0, 0, 0, 0}},
        {0.5f, false, 1, {127, 100, 50, 25}},
        {1.5f, true, 1, {127, 100, 50, 25}},   // frame 90 modulo 60
        {1.5f, false, 1, {255, 200, 100, 50}}, // beyond the last key it holds
        {1.0f, true, 1, {0, 0, 0, 0}},         // frame 60 modulo 60
        {0.25f, false, 1, {63, 50, 25, 12}},
        // A negative time (a step backwards) stays inside the byte range.
        {-1e30f, false, 1, {0, 0, 0, 0}},
        {-0.5f, true, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        RwColorRGBA got{1, 2, 3, 4};
        EXPECT_EQ(SampleMaterialAnim(ramp, c.t, c.loop, got), c.answer) << c.t;
        EXPECT_TRUE(same(got, c.colour)) << c.t << " loop " << c.loop << ": " << show(got);
    }

    // One key never gives a colour.
    RwColorRGBA got{1, 2, 3, 4};
    EXPECT_EQ(SampleMaterialAnim(anim({{0, {9, 9, 9, 9}}}), 0.5f, true, got), 0);
    EXPECT_TRUE(same(got, {1, 2, 3, 4}));

    // Every key at frame 0: a looping player stands at frame 0 (the first
    // key's colour) instead of taking a modulo of 0.
    const MaterialAnim flat = anim({{0, {5, 6, 7, 8}}, {0, {9, 9, 9, 9}}});
    for (RwReal t : {0.0f, 0.3f, 7.0f})
    {
        EXPECT_EQ(SampleMaterialAnim(flat, t, true, got), 1);
        EXPECT_TRUE(same(got, {5, 6, 7, 8})) << t;
    }

    // Two keys at one frame past the start: the later one's colour, no
    // division by zero.
    const MaterialAnim step = anim({{10, {0, 0, 0, 0}}, {10, {100, 100, 100, 100}}});
    EXPECT_EQ(SampleMaterialAnim(step, 0.1f, false, got), 1);
    EXPECT_TRUE(same(got, {100, 100, 100, 100})) << show(got);
}

class MaterialAnimDraw : public VisualsTest
{
protected:
    void SetUp() override
    {
        VisualsTest::SetUp();
        // Looking at the corner (-h, h, -h) of a box at the origin: its -z
        // face (red), -x face (blue) and top (green) show.
        const RwReal s = 1.0f / std::sqrt(3.0f), u = 1.0f / std::sqrt(6.0f);
        placeCamera({-20, 20, -20}, {s, -s, s}, {u, 2 * u, u});
        lightWithAmbient();
        box =
            makeBox({0, 0, 0}, 3.0f, {{220, 30, 30, 255}, {30, 220, 30, 255}, {30, 30, 220, 255}});
    }

    // The three faces' pixel colours.
    std::vector<std::uint32_t> faces()
    {
        const d3d8::Frame& f = frame({0, 0, 0, 255}, [&] { RwClumpRender(box); });
        return {at(f, project({0, 0, -3})), at(f, project({-3, 0, 0})), at(f, project({0, 3, 0}))};
    }

    RwClump* box = nullptr;
    effects::MaterialAnimManager manager;
};

TEST_F(MaterialAnimDraw, ShowsTheKeyColourAndGivesEachMaterialItsOwnBack)
{
    const std::vector<std::uint32_t> before = faces();
    ASSERT_GT(red(before[0]), 200);
    ASSERT_LT(green(before[0]), 60);
    ASSERT_GT(blue(before[1]), 200);
    ASSERT_GT(green(before[2]), 200);

    manager.AddAnimation(anim({{0, {0, 0, 0, 255}}, {60, {200, 120, 40, 255}}}));
    ASSERT_NE(manager.Start(box, 0, 0, 0.0f), nullptr);
    manager.UpdateAll(0.5f); // frame 30: halfway
    for (std::uint32_t p : faces())
    {
        EXPECT_NEAR(red(p), 100, 2);
        EXPECT_NEAR(green(p), 60, 2);
        EXPECT_NEAR(blue(p), 20, 2);
    }
    manager.Stop(box);
    const std::vector<std::uint32_t> after = faces();
    EXPECT_EQ(after, before);

    // The stop time ends a player by itself, with the same result.
    ASSERT_NE(manager.Start(box, 0, 1, 1.0f), nullptr);
    manager.UpdateAll(0.6f);
    EXPECT_NE(faces(), before);
    manager.UpdateAll(0.6f);
    EXPECT_EQ(manager.FindPlayer(box), nullptr);
    EXPECT_EQ(faces(), before);
}

namespace
{
int specialDraws = 0;
RwAtomic* specialCallback(RwAtomic* atomic)
{
    ++specialDraws;
    return RwAtomicDefaultRenderCallback(atomic);
}

} // namespace

TEST_F(MaterialAnimDraw, AnAtomicGetsItsOwnRenderCallbackBack)
{
    RwAtomic* atomic = firstAtomic(box);
    RwAtomicSetRenderCallBack(atomic, specialCallback);
    RwClump* other = makeBox({0, 0, 0}, 1.0f, {{1, 2, 3, 255}});
    manager.AddAnimation(anim({{0, {0, 0, 0, 255}}, {60, {200, 120, 40, 255}}}));
    ASSERT_NE(manager.Start(box, 0, 1, 0.0f), nullptr);
    // The atomic attached last has the default callback.
    ASSERT_NE(manager.Start(other, 0, 1, 0.0f), nullptr);
    manager.UpdateAll(0.5f);
    specialDraws = 0;
    faces();
    EXPECT_EQ(specialDraws, 1); // drawn through its own callback under the colour
    manager.Stop(box);
    EXPECT_EQ(RwAtomicGetRenderCallBack(atomic), &specialCallback);
    manager.Stop(other);
    EXPECT_EQ(RwAtomicGetRenderCallBack(firstAtomic(other)), &RwAtomicDefaultRenderCallback);
    EXPECT_EQ(CountAnimatedAtomics(), 0);
}

TEST_F(MaterialAnimDraw, StartRefusalsPoolAndTheAtomicTableLimit)
{
    EXPECT_EQ(manager.Start(box, 0, 0, 0.0f), nullptr); // no animations
    manager.AddAnimation(anim({{0, {0, 0, 0, 255}}, {60, {200, 120, 40, 255}}}));
    manager.AddAnimation(anim({}));
    EXPECT_EQ(manager.Start(box, 2, 0, 0.0f), nullptr);
    ASSERT_NE(manager.Start(box, 1, 0, 0.0f), nullptr);
    EXPECT_EQ(manager.GetPlayerCount(), 50u);
    // A clump with a player is refused whatever the index.
    EXPECT_EQ(manager.Start(box, 0, 0, 0.0f), nullptr);
    manager.Stop(box);

    // 50 atomics can be animated; the 51st is refused with a word and keeps
    // drawing as it was; 60 players were made in all.
    std::vector<RwClump*> boxes;
    for (int i = 0; i < 51; ++i)
        boxes.push_back(makeBox({0, 0, 0}, 1.0f, {{1, 2, 3, 255}}));
    debugText().clear();
    for (RwClump* b : boxes)
        ASSERT_NE(manager.Start(b, 0, 1, 0.0f), nullptr);
    EXPECT_EQ(manager.GetPlayerCount(), 60u);
    EXPECT_EQ(CountAnimatedAtomics(), 50);
    EXPECT_FALSE(IsAtomicAnimated(firstAtomic(boxes.back())));
    EXPECT_EQ(RwAtomicGetRenderCallBack(firstAtomic(boxes.back())), &RwAtomicDefaultRenderCallback);
    EXPECT_NE(debugText().find("Too many animated atomics"), std::string::npos);
    manager.Release();
    EXPECT_EQ(CountAnimatedAtomics(), 0);
    EXPECT_EQ(manager.GetAnimationCount(), 0u);
}

TEST_F(MaterialAnimDraw, LoadsTheListThroughThePackLayer)
{
    // Byte-written: a missing file keeps its index with an empty animation.
    writeText("MA\\FILELIST.TXT", "red.ma\r\n\r\nmissing.ma\r\nBlue.MA\r\n");
    writeText("MA\\red.ma", "KeyFrame: 0 R: 255 G: 0 B: 0 A: 255\r\n"
                            "KeyFrame: 60 R: 0 G: 0 B: 0 A: 255\r\n");
    writeText("MA\\BLUE.ma", "KeyFrame: 0 R: 0 G: 0 B: 255 A: 255\r\n"
                             "KeyFrame: 12 R: 0 G: 0 B: 0 A: 0\r\n");
    manager.Load();
    ASSERT_EQ(manager.GetAnimationCount(), 3u);
    EXPECT_EQ(manager.GetAnimation(0)->name, "red.ma");
    EXPECT_EQ(manager.GetAnimation(0)->keys.size(), 2u);
    EXPECT_TRUE(manager.GetAnimation(1)->keys.empty());
    EXPECT_EQ(manager.GetAnimation(2)->maxFrame, 12);
    EXPECT_NE(manager.Start(box, 2, 1, 0), nullptr);
    manager.Release();

    // The data builder's files: every index the game starts holds keys.
    std::filesystem::remove_all("MA");
    for (const databuilder::PackNamedFile& file : databuilder::MaterialAnimFiles())
        writeText(file.name, std::string(file.data.begin(), file.data.end()));
    manager.Load();
    ASSERT_EQ(manager.GetAnimationCount(), 9u);
    for (std::size_t i = 0; i < manager.GetAnimationCount(); ++i)
        EXPECT_GE(manager.GetAnimation(i)->keys.size(), 2u) << i;
    RwColorRGBA c{};
    ASSERT_EQ(SampleMaterialAnim(*manager.GetAnimation(0), 0.25f, true, c), 1);
    EXPECT_TRUE(same(c, {255, 127, 127, 255})) << show(c);
    // A hit flash starts red and is white again after its fifth of a second.
    const MaterialAnim& hit = *manager.GetAnimation(databuilder::firstHitFlashAnimation);
    ASSERT_EQ(SampleMaterialAnim(hit, 0.0f, false, c), 1);
    EXPECT_TRUE(same(c, {255, 48, 48, 255})) << show(c);
    ASSERT_EQ(SampleMaterialAnim(hit, 0.25f, false, c), 1);
    EXPECT_TRUE(same(c, {255, 255, 255, 255})) << show(c);

    // Without a list nothing is loaded and every start is refused.
    std::filesystem::remove_all("MA");
    manager.Load();
    EXPECT_EQ(manager.GetAnimationCount(), 0u);
    EXPECT_EQ(manager.Start(box, 0, 0, 0), nullptr);
}
