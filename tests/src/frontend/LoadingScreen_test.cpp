// The loading screen on the software device, headless: the loading picture
// over the whole screen, the thirteen letters in a row under it and the
// emblem beside them; each tick enlarges the next letter (up and left) and
// makes the emblem beat, and after the thirteenth letter the first comes
// again. The pictures are one-colour sheets written as the data builder
// writes its pictures.
#include "src/framework/GameFlowData.h"
#include "src/frontend/LoadingScreen.h"
#include "tests/src/ui/headlessframe.h"
#include "tools/databuilder/hudpictures.h"
#include "tools/databuilder/enginesession.h"

#include <gtest/gtest.h>

namespace loadingscreen_test {

namespace
{
constexpr std::uint32_t kPictureColour = 0x304080;
constexpr std::uint32_t kSheetColour = 0xE0C040;

std::uint32_t rgb(std::uint32_t pixel)
{
    return pixel & 0xFFFFFF;
}

class LoadingScreenFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // The first character's first loading picture.
        SetDateTheme(1);
        SetLoadingVariant(1);
        const databuilder::HudPicture pictures[] = {{"Load_K1", 64, 64, kPictureColour},
                                                    {"NowLoad", 512, 64, kSheetColour}};
        for (const databuilder::HudPicture& p : pictures)
            ASSERT_TRUE(databuilder::WriteFileBytes(headless.folder() / "IF_ENG" /
                                                        (std::string(p.name) + ".tga"),
                                                    databuilder::WriteHudPictureTga(p), error))
                << error;
        ASSERT_TRUE(headless.start(error)) << error;
        screen.Init();
    }

    void TearDown() override
    {
        screen.Release();
        SetLoadingVariant(0);
    }

    HeadlessFrame headless{"loadingscreen"};
    LoadingScreen screen;
};

struct Box
{
    float x, y, w, h;
};

void expectBox(const UISprite& s, const Box& b, const char* what, int i)
{
    EXPECT_FLOAT_EQ(s.GetX(), b.x) << what << " " << i;
    EXPECT_FLOAT_EQ(s.GetY(), b.y) << what << " " << i;
    EXPECT_FLOAT_EQ(s.GetWidth(), b.w) << what << " " << i;
    EXPECT_FLOAT_EQ(s.GetHeight(), b.h) << what << " " << i;
}

TEST_F(LoadingScreenFrame, EachTickEnlargesTheNextLetterAndBeatsTheEmblem)
{
    expectBox(screen.GetPicture(), {0, 0, 640, 480}, "picture", 0);
    for (int i = 0; i < LoadingScreen::kLetters; ++i)
        expectBox(screen.GetLetter(i), {190.0f + 22.0f * static_cast<float>(i), 430, 20, 24},
                  "letter", i);
    expectBox(screen.GetEmblem(), {560, 400, 48, 48}, "emblem", 0);

    // Ticks 1 to 15: the enlarged letter runs 0, 1, ... 12, 0, 1; the
    // emblem is large on odd ticks; every other letter stays as laid out.
    for (int tick = 1; tick <= 15; ++tick)
    {
        screen.SetAnimFrame(static_cast<std::uint16_t>(tick));
        const int big = (tick - 1) % LoadingScreen::kLetters;
        for (int i = 0; i < LoadingScreen::kLetters; ++i)
        {
            const float x = 190.0f + 22.0f * static_cast<float>(i);
            expectBox(screen.GetLetter(i),
                      i == big ? Box{x - 4, 426, 34, 40.8f} : Box{x, 430, 20, 24}, "letter", i);
        }
        const bool beat = tick % 2 == 1;
        EXPECT_EQ(screen.IsEmblemBig(), beat) << tick;
        expectBox(screen.GetEmblem(),
                  beat ? Box{557.6f, 397.6f, 52.8f, 52.8f} : Box{560, 400, 48, 48}, "emblem", tick);
        EXPECT_EQ(screen.GetLetterIndex(), tick % LoadingScreen::kLetters);
    }
}

TEST_F(LoadingScreenFrame, FrameShowsThePictureTheLettersAndTheEnlargedOne)
{
    screen.SetAnimFrame(1); // letter 0 enlarged, the emblem beating
    const d3d8::Frame* shot = headless.draw([&] { screen.Render(); }, "POMEL_LOADING_FRAME_PNG");
    ASSERT_NE(shot, nullptr);
    const struct
    {
        int x, y;
        std::uint32_t colour;
        const char* what;
    } probes[] = {
        {10, 10, kPictureColour, "picture, top left"},
        {630, 300, kPictureColour, "picture, right"},
        {305, 440, kSheetColour, "letter 5"},
        {460, 450, kSheetColour, "letter 12"},
        {200, 462, kSheetColour, "letter 0, enlarged below its row"},
        {230, 458, kPictureColour, "below letter 1"},
        {584, 424, kSheetColour, "emblem"},
        {608, 424, kSheetColour, "emblem, enlarged edge"},
        {560, 460, kPictureColour, "below the emblem"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(rgb(shot->at(static_cast<UINT>(p.x), static_cast<UINT>(p.y))), p.colour)
            << p.what << " at " << p.x << "," << p.y;
}
} // namespace
}  // namespace loadingscreen_test
