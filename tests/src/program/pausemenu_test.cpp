// A stage's pause menu (stage 2's; every stage but the home stage has the
// same rows) on the arrow keys, in the program's frame loop on the data
// set: a press moves the cursor one row, and a held arrow repeats only once
// it has been held past the repeat time, at the frame rates the frame clock
// gives (its steps run from a few milliseconds to the 0.033 s cap); and
// its QUIT TO TITLE question on the frame.
#include "src/ui/PauseScreen.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/defaultkeys.h"

#include <algorithm>
#include <vector>

namespace pausemenu_test {

namespace
{
using testkeys::kDownKey;
using testkeys::kEnterKey;
using testkeys::kEscapeKey;
using testkeys::kLeftKey;
using testkeys::kUpKey;

constexpr std::uint16_t kNoScreen = 0xFFFF;
constexpr std::int16_t kExitGame = 5;
constexpr std::int16_t kQuitToTitle = 3;

class PauseMenu : public stagetest::KeyedStageProgram
{
protected:
    PauseScreen* pause()
    {
        return dynamic_cast<PauseScreen*>(GetUIManager()->GetScreen(UIScreenId::Pause));
    }

    // The key held for `held` seconds of frames of `dt`, then let go for a
    // while.
    void holdAndLetGo(int key, float held, float dt)
    {
        input_->setKey(key, true);
        for (int n = static_cast<int>(held / dt + 0.5f); n > 0; --n)
            frame(dt);
        input_->setKey(key, false);
        for (int i = 0; i < 4; ++i)
            frame(dt);
    }
};

// The repeat time is 0.3 s: an arrow held for no longer moves the cursor
// one row whatever the frame rate; held on past it by a frame or two, it
// moves it again, and again 0.3 s later.
TEST_F(PauseMenu, AnArrowHeldRepeatsOnlyPastTheRepeatTime)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(2));
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(UIScreenId::Pause));
    ASSERT_NE(pause(), nullptr);

    struct Case
    {
        float held;          // seconds
        float dt;            // the frame time
        std::int16_t cursor; // after, from the last entry up: 5, 4, 3, 1, 0
    };
    for (const Case c : {Case{0.3f, 1.0f / 60, 4}, Case{0.3f, 0.005f, 4}, Case{0.28f, 0.033f, 4},
                         Case{0.4f, 1.0f / 60, 3}, Case{0.45f, 0.033f, 3},
                         Case{0.7f, 1.0f / 60, 1}})
    {
        for (int i = 0; i < 6 && pause()->GetCursor() != kExitGame; ++i)
            press(kDownKey);
        ASSERT_EQ(pause()->GetCursor(), kExitGame);
        holdAndLetGo(kUpKey, c.held, c.dt);
        EXPECT_EQ(pause()->GetCursor(), c.cursor)
            << "held " << c.held << " s at frames of " << c.dt << " s";
    }
    EXPECT_EQ(screen(), UIScreenId::Pause);
}

// QUIT TO TITLE's question as a player meets it: the menu stays readable
// under the dimming while the question and its answers show in the band
// under the frame, and YES goes to the title. Each of the menu's rows but
// the highlighted one (it pulses) is the menu's frame dimmed: every pixel
// the frame before the question showed, darkened by one blend, within a
// few steps. A question box over a row would replace its words.
TEST_F(PauseMenu, QuitToTitleAsksUnderTheMenuAndLeavesItReadable)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(2));
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(UIScreenId::Pause));
    press(kDownKey);
    press(kDownKey);
    ASSERT_EQ(pause()->GetCursor(), kQuitToTitle);
    const d3d8::Frame menu = screenpixels::PresentedFrame();
    press(kEnterKey);
    const d3d8::Frame asked = screenpixels::PresentedFrame();
    ASSERT_EQ(screen(), UIScreenId::Pause);

    const float rowCentres[] = {190, 217, 247, 274, 302, 329};
    for (int entry = 0; entry < 6; ++entry)
    {
        if (entry == kQuitToTitle) continue;
        const screenpixels::Rect band{221, int(rowCentres[entry]) - 12, 200, 24};
        // The dimming's own share of each channel: the middle of what the
        // band's pixels have more than their faded selves.
        const auto channel = [](std::uint32_t c, int shift) { return int((c >> shift) & 0xff); };
        std::uint32_t dimmed = 0, changed = 0, words = 0;
        for (int shift : {0, 8, 16})
        {
            std::vector<int> rest;
            screenpixels::forEachPixel(menu, band, [&](UINT x, UINT y) {
                rest.push_back(channel(asked.at(x, y), shift) - channel(menu.at(x, y), shift) * 155 / 255);
            });
            std::nth_element(rest.begin(), rest.begin() + rest.size() / 2, rest.end());
            dimmed |= std::uint32_t(std::clamp(rest[rest.size() / 2], 0, 255)) << shift;
        }
        screenpixels::forEachPixel(menu, band, [&](UINT x, UINT y) {
            const std::uint32_t was = menu.at(x, y);
            if (channel(was, 0) + channel(was, 8) + channel(was, 16) < 300) return;
            ++words;
            std::uint32_t expected = 0;
            for (int shift : {0, 8, 16})
                expected |= std::uint32_t(std::min(255, channel(was, shift) * 155 / 255 +
                                                            channel(dimmed, shift)))
                            << shift;
            if (screenpixels::channelDistance(asked.at(x, y), expected) > 16) ++changed;
        });
        EXPECT_GE(words, 100u) << "row " << entry << ": no words on the menu";
        EXPECT_LE(changed * 20, words) << "row " << entry << ": " << changed << " of its " << words
                                       << " word pixels covered while the question is open";
    }
    EXPECT_GE(screenpixels::PixelsNear(asked, {170, 392, 300, 40}, screenpixels::kInk, 40), 150)
        << "the question's words under the frame";

    const screenpixels::Rect yes{220, 444, 80, 30}, no{340, 444, 80, 30};
    expectChoiceShows("quit to title", yes, no, false);
    press(kLeftKey);
    expectChoiceShows("quit to title", yes, no, true);
    press(kEnterKey);
    EXPECT_TRUE(untilState(StateId::Title, 900)) << "state " << state();
}

} // namespace
}  // namespace pausemenu_test
