// A program started headless on the data set and played on scripted keys
// alone: frames as the program runs them (the pads read, then the states),
// key presses, waits for a screen or a game state, the arrow keys that steer
// the player toward a point, walks along points and talks at a talk point.
#pragma once

#include "platform/d3d8/d3d8diag.h"
#include "platform/dinput8/dinput8script.h"
#include "platform/win32/winuser.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/GameStates.h"
#include "src/framework/MovieControl.h"
#include "src/framework/SubStates.h"
#include "src/player/mainchar.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenchecks.h"
#include "tools/databuilder/stagezero.h"

#include <cmath>
#include <initializer_list>
#include <memory>

namespace stagetest
{
// The message window the talk points open.
constexpr std::uint16_t kMessageWindowScreen = UIScreenId::MsgNPC;

class KeyedStageProgram : public TracedStageProgram
{
protected:
    void SetUp() override
    {
        TracedStageProgram::SetUp();
        input_ = std::make_unique<dinput8::ScriptedInput>();
    }

    void TearDown() override
    {
        stop();
        input_.reset();
        TracedStageProgram::TearDown();
    }

    // One frame as the program runs it: the pads read, then the states.
    void frame(float dt = 1.0f / 60.0f)
    {
        framework_->PollPad();
        GetSceneSwitcher()->Frame(dt);
    }

    void run(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }

    // A key down for six frames and up for eighteen.
    void press(int key)
    {
        input_->setKey(key, true);
        run(6);
        input_->setKey(key, false);
        run(18);
    }

    std::uint16_t screen() { return GetUIManager()->GetCurrentScreenId(); }

    bool moviePlays() { return GetMovieControl() != nullptr && GetMovieControl()->IsPlaying(); }

    // Frames until a movie plays, at most `limit`.
    bool untilMoviePlays(int limit = 120)
    {
        for (int i = 0; i < limit && !moviePlays(); ++i)
            frame();
        return moviePlays();
    }

    // A player's skip of the movie the game starts within `limit` frames:
    // Enter while it plays. False when no movie played or it went on.
    bool skipMovie(int limit = 120)
    {
        if (!untilMoviePlays(limit)) return false;
        press(testkeys::kEnterKey);
        return !moviePlays();
    }

    // The start as a player sees it: the logo movie skipped, then the
    // language screen.
    bool startPastTheLogo()
    {
        start();
        return skipMovie() && untilScreen(UIScreenId::SelLan);
    }

    // What the program's window shows now: movies are drawn there by the
    // movie player, not presented by the device.
    d3d8::Frame windowFrame()
    {
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        if (framework_ == nullptr ||
            !win32::readWindowPixels(framework_->GetWindow(), pixels, width, height))
            return {};
        return d3d8::Frame{UINT(width), UINT(height), std::move(pixels)};
    }

    // Frames until the open screen is `id`, at most `limit`.
    bool untilScreen(std::uint16_t id, int limit = 240)
    {
        for (int i = 0; i < limit && screen() != id; ++i)
            frame();
        return screen() == id;
    }

    std::int32_t state()
    {
        return GetCurrentGameState() != nullptr ? GetCurrentGameState()->GetId() : -1;
    }

    // Frames until the game state is `id`, at most `limit`.
    bool untilState(std::int32_t id, int limit)
    {
        for (int i = 0; i < limit && state() != id; ++i)
            frame();
        return state() == id;
    }

    RwV3d playerAt()
    {
        RwV3d* at = player()->GetPosition();
        return at != nullptr ? *at : RwV3d{0, 0, 0};
    }

    MainChar* player() { return GetStageWorld()->GetPlayer(); }

    // The arrow keys that push the stick toward a point: the stick's forward
    // axis runs along the camera's at axis on the ground (its up axis when
    // the camera looks nearly straight down), its sideways axis against the
    // camera's right axis. In the home stage the axes are the room's: the
    // home camera's as it looks from above the origin at the start.
    void steerToward(const RwV3d& target)
    {
        const RwV3d at = playerAt();
        const RwV3d d{target.x - at.x, 0, target.z - at.z};
        const RwReal length = std::hypot(d.x, d.z);
        const RwMatrix* view = RwFrameGetWorldMatrix(RwCameraGetFrame(framework_->mainCamera));
        RwV3d ahead = std::hypot(view->at.x, view->at.z) > 0.3f ? view->at : view->up;
        RwV3d right = view->right;
        if (GetStageWorld()->GetStageNumber() == 0)
        {
            const RwV3d start = databuilder::stageZeroPlayerStart;
            ahead = RwV3d{start.x, 0, start.z};
            right = RwV3d{start.z, 0, -start.x};
        }
        const RwReal aheadLength = std::hypot(ahead.x, ahead.z);
        const RwReal rightLength = std::hypot(right.x, right.z);
        const RwReal forward = length > 0 && aheadLength > 0
                                   ? (d.x * ahead.x + d.z * ahead.z) / (length * aheadLength)
                                   : 0;
        const RwReal side = length > 0 && rightLength > 0
                                ? -(d.x * right.x + d.z * right.z) / (length * rightLength)
                                : 0;
        input_->setKey(testkeys::kUpKey, forward > 0.38f);
        input_->setKey(testkeys::kDownKey, forward < -0.38f);
        input_->setKey(testkeys::kRightKey, side > 0.38f);
        input_->setKey(testkeys::kLeftKey, side < -0.38f);
    }

    void releaseArrows()
    {
        for (int key : {testkeys::kUpKey, testkeys::kDownKey, testkeys::kLeftKey,
                        testkeys::kRightKey})
            input_->setKey(key, false);
    }

    // One frame kept within `reach` of a spot that moves (an enemy that
    // backs off): the arrows steer toward it only while it is farther.
    void frameBeside(const RwV3d& spot, RwReal reach)
    {
        if (std::hypot(spot.x - playerAt().x, spot.z - playerAt().z) > reach)
            steerToward(spot);
        else
            releaseArrows();
        frame();
    }

    // Steers the player along the points, each reached within `near`; false
    // when a leg takes more than `limit` frames or `until` comes first.
    template <typename Until>
    bool walk(std::initializer_list<RwV3d> points, float near, int limit, Until until)
    {
        for (const RwV3d& p : points)
        {
            int n = 0;
            for (; n < limit && !until(); ++n)
            {
                const RwV3d at = playerAt();
                if (std::hypot(p.x - at.x, p.z - at.z) < near) break;
                steerToward(p);
                frame();
                afterWalkFrame();
            }
            if (until()) break;
            if (n >= limit)
            {
                releaseArrows();
                ADD_FAILURE() << "the walk to " << p.x << ", " << p.z << " gave up at "
                              << playerAt().x << ", " << playerAt().z << " (screen " << screen()
                              << ", player state " << player()->GetStateNumber() << ", overlay "
                              << (GetCurrentSubState() != nullptr ? GetCurrentSubState()->GetId() : -1)
                              << ", input lock " << GetGameFlowData()->inputLock << ")";
                return false;
            }
        }
        releaseArrows();
        return true;
    }

    // What a test watches on every frame of a walk.
    virtual void afterWalkFrame() {}

    bool walkTo(const RwV3d& p)
    {
        return walk({p}, 6.0f, 900, [] { return false; });
    }

    // How near a walk to a home stage spot comes: the spot's post stands on
    // it, and the player stops against the post, on the ring round it.
    static constexpr float kSpotNear = databuilder::stageZeroRingOuter + 2;
    bool walkToSpot(const RwV3d& spot)
    {
        return walk({spot}, kSpotNear, 900, [] { return false; });
    }

    // Uses the talk point before the player: Enter opens its message, more
    // Enter presses close it; true when `next` opened then.
    bool talk(std::uint16_t next)
    {
        press(testkeys::kEnterKey);
        for (int i = 0; i < 240 && screen() != kMessageWindowScreen && screen() != next; ++i)
            frame();
        for (int i = 0; i < 10 && screen() == kMessageWindowScreen; ++i)
            press(testkeys::kEnterKey);
        return untilScreen(next);
    }

    // From the home stage's start to the stage select's talk point, yes to its
    // question, and frames until the stage select shows.
    void goToTheStageSelect()
    {
        ASSERT_TRUE(walk({{-90, 0, -60}, databuilder::stageZeroStageSelectSpot}, kSpotNear, 900,
                         [] { return false; }));
        run(10);
        ASSERT_TRUE(talk(UIScreenId::GoStageSelect)) << screen();
        press(testkeys::kLeftKey);
        press(testkeys::kEnterKey);
        ASSERT_TRUE(untilState(StateId::SelStage, 300));
        ASSERT_TRUE(untilScreen(UIScreenId::StageSelect));
    }

    // A yes/no question's chosen answer stands out from the other at eight
    // moments over a whole pulse of the chosen one (its growth passes
    // through the labels' own size): an answer's ink is its white and gold
    // pixels inside its own place, and the chosen one's is at least 40
    // pixels and four times the other's.
    void expectChoiceShows(const char* question, const screenpixels::Rect& yes,
                           const screenpixels::Rect& no, bool yesChosen)
    {
        const auto ink = [](const d3d8::Frame& f, const screenpixels::Rect& r)
        {
            return screenpixels::PixelsNear(f, r, screenpixels::kInk, 40) +
                   screenpixels::PixelsNear(f, r, screenpixels::kGold, 40);
        };
        for (int moment = 0; moment < 8; ++moment)
        {
            run(6);
            const d3d8::Frame f = screenpixels::PresentedFrame();
            const int picked = ink(f, yesChosen ? yes : no), other = ink(f, yesChosen ? no : yes);
            EXPECT_GE(picked, 40) << question << ", " << (yesChosen ? "yes" : "no") << " chosen, moment "
                                  << moment;
            EXPECT_LE(other * 4, picked) << question << ", " << (yesChosen ? "yes" : "no")
                                         << " chosen, moment " << moment << ": " << picked
                                         << " against " << other;
            if (picked < 40 || other * 4 > picked) return;
        }
    }

    std::unique_ptr<dinput8::ScriptedInput> input_;
};
} // namespace stagetest
