// The control-layout screen of the option group (its rows keep the four
// pictures one each whatever is pressed; cancel goes to the key
// configuration) and the fading full-screen picture.
#include "tests/src/frontend/menutestsupport.h"

#include "src/common/frontendservices.h"
#include "src/frontend/FadePicture.h"
#include "src/frontend/OptionControlScreen.h"

#include <algorithm>
#include <array>

namespace optioncontrolscreen_test {

namespace
{
using OptionControl = MenuScreenTest;

const std::vector<std::string> kTextures = {"OptBG", "OptFrame", "OptCtrl"};

std::array<int, 4> pictures(const OptionControlScreen& screen)
{
    return {screen.GetPicture(0), screen.GetPicture(1), screen.GetPicture(2),
            screen.GetPicture(3)};
}

TEST_F(OptionControl, RowsSwapPicturesSoEachPictureStaysOnOneRow)
{
    provideMenuTextures(kTextures);
    OptionControlScreen screen;
    screen.Init();
    EXPECT_EQ(pictures(screen), (std::array<int, 4>{2, 3, 0, 1}));
    EXPECT_EQ(screen.GetCursor(), 0);

    const struct
    {
        bool MenuHost::*key;
        std::int16_t cursor;
        std::array<int, 4> pictures;
    } steps[] = {
        {&MenuHost::up, 0, {2, 3, 0, 1}},    // no wrap at the top
        {&MenuHost::right, 0, {3, 2, 0, 1}}, // row 1 showed 3: it takes 2
        {&MenuHost::right, 0, {0, 2, 3, 1}}, // 3 wraps to 0; row 2 takes 3
        {&MenuHost::left, 0, {3, 2, 0, 1}},  // 0 wraps back to 3
        {&MenuHost::down, 1, {3, 2, 0, 1}},
        {&MenuHost::down, 2, {3, 2, 0, 1}},
        {&MenuHost::down, 3, {3, 2, 0, 1}},
        {&MenuHost::down, 3, {3, 2, 0, 1}}, // no wrap at the bottom
        {&MenuHost::left, 3, {3, 2, 1, 0}}, // row 2 showed 0: it takes 1
    };
    for (const auto& s : steps)
    {
        EXPECT_EQ(frame(screen, {s.key}), -1);
        EXPECT_EQ(screen.GetCursor(), s.cursor);
        EXPECT_EQ(pictures(screen), s.pictures);
    }
    // The cursor row's sprite shows its picture's band of the sheet at full
    // brightness; the others are dimmed.
    for (int row = 0; row < 4; ++row)
    {
        const UISprite& sprite = screen.GetRow(row);
        EXPECT_FLOAT_EQ(sprite.GetY(), OptionControlScreen::kRowY + 64.0f * row);
        const std::uint32_t colour = sprite.GetVertices()[0].emissiveColor;
        EXPECT_EQ(colour & 0xFFu, row == 3 ? 255u : OptionControlScreen::kDimmed) << row;
    }
    EXPECT_TRUE(sound.played.empty());
    EXPECT_TRUE(menuHost.screens.empty());
    screen.Release();
}

TEST_F(OptionControl, CancelOpensTheKeyConfiguration)
{
    provideMenuTextures(kTextures);
    OptionControlScreen screen;
    screen.Init();
    EXPECT_EQ(frame(screen, {&MenuHost::cancel}), FrontEndScreen::KeyCfOpt);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{FrontEndScreen::KeyCfOpt});
    screen.Release();
}

TEST_F(OptionControl, FadePictureRisesHoldsAndFallsOverTheWholeScreen)
{
    provideMenuTextures({"Fade"});
    RwTexture* texture = RwTexDictionaryFindTexture(dictionary, "Fade");
    FadePicture picture;
    picture.Init(texture, 1.0f, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(picture.GetSprite().GetWidth(), 640.0f);
    EXPECT_FLOAT_EQ(picture.GetSprite().GetHeight(), 480.0f);
    EXPECT_EQ(picture.GetAlpha(), 0);
    const struct
    {
        float dt;
        int result;
        std::uint8_t alpha;
        FadePicture::Phase phase;
    } steps[] = {
        {0.5f, 1, 128, FadePicture::Phase::fadingIn},
        {0.5f, 1, 255, FadePicture::Phase::holding},
        {1.5f, 1, 255, FadePicture::Phase::holding},
        // The frame that ends the hold starts the fall with what is left.
        {0.75f, 1, 128, FadePicture::Phase::fadingOut},
        {0.25f, 0, 0, FadePicture::Phase::finished},
        {0.25f, 0, 0, FadePicture::Phase::finished},
    };
    for (const auto& s : steps)
    {
        EXPECT_EQ(picture.Update(s.dt), s.result);
        EXPECT_EQ(picture.GetAlpha(), s.alpha);
        EXPECT_EQ(picture.GetSprite().GetAlpha(), s.alpha);
        EXPECT_EQ(picture.GetPhase(), s.phase);
    }
    picture.Release();

    // Times of 0 pass at once; one long frame passes every phase.
    const struct
    {
        float in, hold, out, dt;
    } quick[] = {{0, 0, 0, 0}, {1, 1, 1, 10}, {0, 5, 0, 5}};
    for (const auto& q : quick)
    {
        picture.Init(texture, q.in, q.hold, q.out);
        EXPECT_EQ(picture.Update(q.dt), 0) << q.in << " " << q.hold << " " << q.out;
        EXPECT_EQ(picture.GetAlpha(), 0);
        picture.Release();
    }
}
} // namespace
}  // namespace optioncontrolscreen_test
