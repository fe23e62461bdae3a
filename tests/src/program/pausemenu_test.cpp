// A stage's pause menu (stage 2's; every stage but the home stage has the
// same rows) on the arrow keys, in the program's frame loop on the data
// set: a press moves the cursor one row, and a held arrow repeats only once
// it has been held past the repeat time, at the frame rates the frame clock
// gives (its steps run from a few milliseconds to the 0.033 s cap).
#include "src/ui/PauseScreen.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/defaultkeys.h"

namespace pausemenu_test {

namespace
{
using testkeys::kDownKey;
using testkeys::kEscapeKey;
using testkeys::kUpKey;

constexpr std::uint16_t kNoScreen = 0xFFFF;
constexpr std::int16_t kExitGame = 5;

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

} // namespace
}  // namespace pausemenu_test
