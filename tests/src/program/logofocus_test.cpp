// The logo movie as the program's window shows it: the window's first
// activation, which comes as the window shows at start while the logo has
// begun, leaves the logo playing; leaving the window and coming back ends
// it, as it ends any movie.
#include "tests/src/program/keyedprogram.h"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace
{
class LogoFocus : public stagetest::KeyedStageProgram
{
protected:
    // Frames as the program's loop runs them, each at least 5 ms: the
    // frame time measured, the keys read, then the states.
    void loopFrames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            framework_->UpdateFrameTime();
            framework_->PollPad();
            GetSceneSwitcher()->Frame(framework_->GetFrameTime());
        }
    }

    // The window's focus as the desktop gives it, through the program's
    // own message loop.
    void focus(bool gained)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        // The program's one window is the newest SDL window.
        for (Uint32 id = 1; id < 64; ++id)
            if (SDL_GetWindowFromID(id) != nullptr) e.window.windowID = id;
        ASSERT_NE(e.window.windowID, 0u);
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
};

TEST_F(LogoFocus, TheFirstActivationLeavesTheLogoPlayingAndAReturnEndsIt)
{
    start();
    ASSERT_TRUE(untilMoviePlays()) << "no logo";
    ASSERT_NO_FATAL_FAILURE(focus(true));
    loopFrames(20);
    EXPECT_TRUE(moviePlays()) << "the window's first activation ended the logo";
    EXPECT_EQ(state(), StateId::Logo);
    // Left and come back to while it plays, the window ends the logo a
    // moment later.
    ASSERT_NO_FATAL_FAILURE(focus(false));
    loopFrames(5);
    EXPECT_TRUE(moviePlays()) << "the logo ended while the window was left";
    ASSERT_NO_FATAL_FAILURE(focus(true));
    loopFrames(30);
    EXPECT_FALSE(moviePlays()) << "coming back to the window left the logo playing";
    EXPECT_TRUE(untilScreen(UIScreenId::SelLan));
}

} // namespace
