// The data set's stage 1 entered from the game flow, headless, and its
// scripted sequences played frame by frame on the fixed frame step (a
// sixtieth of a second a frame): the arrows walk the player into the
// cut-scene's switch box, which freezes the player and the enemies, brings
// the letterbox in, flies the event camera to its record's first point
// looking at the third, pans the view to the second, puts the player at its
// pose, returns the camera and releases everything, and runs its follow-up;
// then into the trigger's switch box, which sets an effect trigger further
// on, and into that, which starts the timed chain, whose events come at
// their frames.
#include "platform/dinput8/dinput8script.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/framework/GameStates.h"
#include "src/player/mainchar.h"
#include "src/services/CameraManager.h"
#include "src/services/eventcamera.h"
#include "src/stage/EventGimmicks.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageEventTypes.h"
#include "src/stage/StageWorld.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stageonescript.h"

#include <cmath>
#include <optional>
#include <vector>

namespace stageonescript_test {

namespace
{
using stagetest::debugText;
namespace script = databuilder::stageonescript;

// The stage's two enemies: the kind-1 watcher and the kind-2 fighter.
constexpr RwInt32 kEnemyIds[] = {100000, 200000};

RwV3d minus(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float distance(const RwV3d& a, const RwV3d& b)
{
    const RwV3d d = minus(a, b);
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
// The cosine between a view axis and the direction from the eye to a point.
float aimedAt(const RwV3d& eye, const RwV3d& at, const RwV3d& point)
{
    const RwV3d d = minus(point, eye);
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float a = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    return l > 0 && a > 0 ? (d.x * at.x + d.y * at.y + d.z * at.z) / (l * a) : -2.0f;
}
bool inBox(const RwV3d& p, const RwV3d& centre, const RwV3d& size)
{
    return std::fabs(p.x - centre.x) <= size.x / 2 && std::fabs(p.y - centre.y) <= size.y / 2 &&
           std::fabs(p.z - centre.z) <= size.z / 2;
}

// What one frame left behind.
struct Sample
{
    bool frozen = false;         // the event manager's freeze
    RwInt32 playerImmunity = 0;  // 10 while the player is held still
    bool enemiesAware = false;   // every enemy notices the player
    bool enemiesUnaware = false; // no enemy does
    float letterbox = 0;         // the top bar's height
    bool letterboxRunning = false;
    enum Camera
    {
        none,
        flight,
        pan,
        other
    } camera = none;
    RwV3d eye{0, 0, 0};
    RwV3d view{0, 0, 0};
    RwV3d player{0, 0, 0};
    RwInt32 playerState = -1;
    // The player's frame: where it stands and faces.
    RwV3d playerFrame{0, 0, 0};
    RwV3d playerAt{0, 0, 0};
    RwInt32 branch = -1;
    RwInt32 eventFlag = -1;
    RwInt32 gimmicks = -1;
    std::size_t timers = 0;
};

// The letterbox requests of the event manager, noted with their frame on
// their way to the HUD.
struct LetterboxSpy : stage::StageEventSinks
{
    const int* frame = nullptr;
    std::vector<std::pair<int, RwInt32>> requests;
    void SetLetterbox(RwInt32 on) override
    {
        requests.emplace_back(*frame, on);
        StageEventSinks::SetLetterbox(on);
    }
};

// Frames of the fixed step until a timer of that many milliseconds fires:
// the step is a float sixtieth of a second, so whole seconds come a frame
// late by rounding.
int timerFrames(RwInt32 ms)
{
    const RwReal period = static_cast<RwReal>(ms) / 1000.0f;
    RwReal elapsed = 0;
    int frames = 0;
    for (; elapsed < period; ++frames)
        elapsed += 1.0f / 60.0f;
    return frames;
}

class StageOneScript : public stagetest::StageProgram
{
protected:
    void SetUp() override
    {
        StageProgram::SetUp();
        writeDataSet();
        spy_.frame = &frame_;
        stage::SetStageEventSinks(&spy_);
    }

    void TearDown() override
    {
        StageProgram::TearDown();
        stage::SetStageEventSinks(nullptr);
    }

    // A frame as the program's loop runs it: the pads read, then the scene;
    // then what it left is noted.
    Sample step()
    {
        ++frame_;
        framework_->PollPad();
        frames();
        return sample();
    }

    Sample sample()
    {
        Sample s;
        auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld());
        auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
        if (world == nullptr || events == nullptr) return s;
        s.frozen = events->IsFrozen() != 0;
        s.branch = events->GetBranchFlag();
        s.eventFlag = events->GetEventFlag();
        s.gimmicks = events->GetGimmicks().GetCount();
        s.timers = events->GetTimedEvents().GetCount();
        if (auto* player = dynamic_cast<player::MainChar*>(world->GetPlayer()))
        {
            s.playerImmunity = player->immunityMode;
            if (const RwV3d* at = player->GetPosition()) s.player = *at;
            s.playerState = player->GetStateNumber();
            if (player->frame != nullptr)
            {
                s.playerFrame = RwFrameGetWorldMatrix(player->frame)->pos;
                s.playerAt = RwFrameGetWorldMatrix(player->frame)->at;
            }
        }
        s.enemiesAware = s.enemiesUnaware = true;
        for (RwInt32 id : kEnemyIds)
        {
            SmallEnemy* enemy = world->GetSmallEnemyManager()->FindEnemy(id);
            const bool off = enemy == nullptr || enemy->IsAwarenessOff() != 0;
            s.enemiesAware = s.enemiesAware && !off;
            s.enemiesUnaware = s.enemiesUnaware && off;
        }
        if (auto* hud = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud)))
        {
            s.letterbox = hud->GetLetterboxTop().GetHeight();
            s.letterboxRunning = hud->IsLetterboxRunning() != 0;
        }
        if (CameraManager* cameras = world->GetCameraManager())
        {
            QVBaseCamera* camera = cameras->GetEventCamera();
            s.camera = camera == nullptr                               ? Sample::none
                       : dynamic_cast<EventPanCamera*>(camera)         ? Sample::pan
                       : dynamic_cast<EventCamera*>(camera) != nullptr ? Sample::flight
                                                                       : Sample::other;
        }
        if (RwCamera* camera = framework_->mainCamera)
        {
            const RwMatrix* m = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
            s.eye = m->pos;
            s.view = m->at;
        }
        return s;
    }

    void releaseArrows() { stagetest::releaseArrows(input_); }
    void steerToward(const RwV3d& target)
    {
        stagetest::steerArrowsToward(input_, framework_->mainCamera, sample().player, target.x,
                                     target.z);
    }

    // Walks toward the point until `until` holds for the frame's sample (or
    // `limit` frames pass); that sample, or nothing.
    template <class Until>
    std::optional<Sample> walkToward(const RwV3d& target, Until until, int limit = 60 * 15)
    {
        for (int frame = 0; frame < limit; ++frame)
        {
            steerToward(target);
            const Sample s = step();
            if (until(s)) return s;
        }
        return std::nullopt;
    }

    dinput8::ScriptedInput input_;
    LetterboxSpy spy_;
    int frame_ = 0;
};

TEST_F(StageOneScript, CutSceneTriggerAndTimedChainPlayFrameByFrame)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(1));
    ASSERT_NE(GetStageWorld()->GetPlayer(), nullptr);
    // The start event opens the stage's title card; its chain makes the
    // player appear and brings the follower. Once the card has gone (it holds
    // the pad from the game meanwhile) the HUD shows.
    UIManager* ui = GetUIManager();
    step();
    EXPECT_EQ(ui->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_EQ(ui->IsHudShown(), 0);
    for (int i = 0; i < 60 * 10 && ui->GetCurrentScreenId() == UIScreenId::StageTitle; ++i)
        step();
    ASSERT_EQ(ui->GetCurrentScreenId(), kNoScreen);
    ASSERT_EQ(ui->IsHudShown(), 1);
    const Sample before = sample();
    ASSERT_FALSE(before.frozen);
    ASSERT_TRUE(before.enemiesAware);
    ASSERT_EQ(before.branch, 1);
    ASSERT_EQ(before.eventFlag, 1);
    ASSERT_EQ(before.gimmicks, 0);

    // --- The cut-scene. Round the follower to the left, then back into the
    // switch box: the frame the player steps in, the freeze begins.
    ASSERT_TRUE(walkToward({-150, 0, 60}, [](const Sample& s) { return s.player.x < -140; }))
        << sample().player.x;
    std::optional<Sample> entered =
        walkToward(script::cutSceneBoxCentre, [](const Sample& s) { return s.frozen; });
    ASSERT_TRUE(entered.has_value())
        << "the cut-scene did not start at " << sample().player.x << ", " << sample().player.z;
    EXPECT_TRUE(inBox(entered->player, script::cutSceneBoxCentre, script::cutSceneBoxSize));
    EXPECT_EQ(entered->playerImmunity, 10) << "the player is not held";
    EXPECT_TRUE(entered->enemiesUnaware);
    EXPECT_EQ(entered->camera, Sample::flight);
    const int enteredFrame = frame_;
    const RwV3d gameEye = entered->eye;
    // The letterbox bars were asked in on that frame, and are on their way
    // (the HUD, shown since the title card went, draws them).
    ASSERT_EQ(spy_.requests.size(), 1u);
    EXPECT_EQ(spy_.requests[0], std::make_pair(enteredFrame, 1));
    EXPECT_TRUE(entered->letterboxRunning);

    // Frame by frame with an arrow held: the frozen player does not follow
    // it. It only ends its run as it would with the stick let go (the stop
    // drifts on at no more than the walk's 10 a second along its facing),
    // until the cut-scene poses it.
    std::vector<Sample> cut{*entered};
    for (int frame = 0; frame < 60 * 20 && cut.back().frozen; ++frame)
    {
        input_.setKey(stagetest::arrows::left, true);
        cut.push_back(step());
    }
    releaseArrows();
    ASSERT_FALSE(cut.back().frozen) << "the cut-scene did not end";
    float tallest = 0;
    for (const Sample& c : cut)
        tallest = std::max(tallest, c.letterbox);
    EXPECT_GT(tallest, 0.0f) << "the letterbox bars never came in";
    const auto firstFrame = [&](auto test) -> int
    {
        for (std::size_t i = 0; i < cut.size(); ++i)
            if (test(cut[i])) return static_cast<int>(i);
        return -1;
    };
    const auto at = [&](int i) -> const Sample& { return cut[static_cast<std::size_t>(i)]; };
    const int panFrame = firstFrame([](const Sample& s) { return s.camera == Sample::pan; });
    const int poseFrame = firstFrame([](const Sample& s)
                                     { return distance(s.playerFrame, script::playerAt) < 0.01f; });
    const int releaseFrame = static_cast<int>(cut.size()) - 1;
    ASSERT_GT(panFrame, 0) << "the pan never began";
    ASSERT_GT(poseFrame, panFrame) << "the player was not posed after the pan";
    ASSERT_GT(releaseFrame, poseFrame);
    const RwV3d runFacing = entered->playerAt;
    for (int i = 1; i < releaseFrame; ++i)
    {
        SCOPED_TRACE(i);
        // Held, the enemies unaware, an event camera on.
        EXPECT_TRUE(at(i).enemiesUnaware);
        EXPECT_EQ(at(i).playerImmunity, 10);
        EXPECT_NE(at(i).camera, Sample::none);
        const RwV3d moved = minus(at(i).playerFrame, at(i - 1).playerFrame);
        if (i == poseFrame) continue;
        EXPECT_LE(std::hypot(moved.x, moved.z), 10.0f / 60.0f + 1e-3f) << "the frozen player ran";
        if (i < poseFrame)
        {
            EXPECT_GT(at(i).playerAt.x * runFacing.x + at(i).playerAt.z * runFacing.z, 0.999f)
                << "the frozen player turned to the arrow";
            EXPECT_TRUE(at(i).playerState == 100 || at(i).playerState == 0) << at(i).playerState;
        }
    }
    // The flight ends within its arrive distance (5) of the record's first
    // point looking at its third: the next frame the pan starts there. It
    // took about as long as its length at its speed.
    const Sample& flown = at(panFrame - 1);
    EXPECT_EQ(flown.camera, Sample::flight);
    EXPECT_LT(distance(flown.eye, script::cameraEye), 5.0f)
        << flown.eye.x << ", " << flown.eye.y << ", " << flown.eye.z;
    EXPECT_GT(aimedAt(flown.eye, flown.view, script::cameraLookFirst), 0.99f);
    const float flightSeconds =
        distance(gameEye, script::cameraEye) / static_cast<float>(script::flightSpeed);
    EXPECT_NEAR(panFrame / 60.0f, flightSeconds, 0.25f) << panFrame;
    // The pan's eye runs the last units onto the first point while its
    // camera keeps within the pan's distance (10) of it, and the view turns
    // to the record's second point; on the frame after it ends the player
    // stands at pose 2, facing along its direction, and stays there.
    const Sample& panned = at(poseFrame - 1);
    EXPECT_EQ(panned.camera, Sample::pan);
    EXPECT_LT(distance(panned.eye, script::cameraEye), 12.0f);
    EXPECT_GT(aimedAt(panned.eye, panned.view, script::cameraPanTo), 0.99f);
    EXPECT_NEAR(at(poseFrame).playerAt.x, script::playerFacing.x, 1e-3f);
    EXPECT_NEAR(at(poseFrame).playerAt.z, script::playerFacing.z, 1e-3f);
    // The positions the player keeps agree with its frame from the frame
    // the pose is set (they lagged a frame behind it).
    for (int i = poseFrame; i <= releaseFrame; ++i)
    {
        EXPECT_LT(std::hypot(at(i).playerFrame.x - script::playerAt.x,
                             at(i).playerFrame.z - script::playerAt.z),
                  0.01f)
            << i;
        EXPECT_LT(std::hypot(at(i).player.x - script::playerAt.x,
                             at(i).player.z - script::playerAt.z),
                  0.01f)
            << i;
    }
    // Then the event camera flies back to where the game camera stood and,
    // the frame it is there, everything is let go at once: the event camera
    // is gone, the player free, the enemies aware, the bars asked out, and
    // the follow-up has run.
    EXPECT_EQ(at(poseFrame + 1).camera, Sample::flight);
    const Sample& returned = at(releaseFrame - 1);
    const Sample& released = at(releaseFrame);
    EXPECT_LT(distance(returned.eye, gameEye), 10.0f);
    EXPECT_EQ(released.camera, Sample::none);
    EXPECT_EQ(released.playerImmunity, 0);
    EXPECT_TRUE(released.enemiesAware);
    EXPECT_EQ(returned.branch, 1);
    EXPECT_EQ(released.branch, 0) << "the follow-up did not run with the release";
    ASSERT_EQ(spy_.requests.size(), 2u);
    EXPECT_EQ(spy_.requests[1], std::make_pair(enteredFrame + releaseFrame, 0));
    EXPECT_TRUE(released.letterboxRunning);

    // --- The trigger: the frame the player steps into the second switch
    // box, the effect trigger stands at its point.
    std::optional<Sample> triggered =
        walkToward(script::effectTriggerAt, [](const Sample& s) { return s.gimmicks != 0; });
    ASSERT_TRUE(triggered.has_value())
        << "the trigger box did not fire at " << sample().player.x << ", " << sample().player.z;
    EXPECT_EQ(triggered->gimmicks, 1);
    EXPECT_TRUE(inBox(triggered->player, script::triggerBoxCentre, script::triggerBoxSize));
    auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
    auto* trigger = dynamic_cast<stage::EffectTriggerGimmick*>(events->GetGimmicks().Find(492, 0));
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->event, script::chainFirstWait);
    EXPECT_FLOAT_EQ(trigger->box.sup.x, script::effectTriggerAt.x + 15);
    EXPECT_FLOAT_EQ(trigger->box.inf.x, script::effectTriggerAt.x - 15);
    // On into the effect region: it runs the chain's first event and is gone
    // in that frame; the chain's first timer stands.
    std::optional<Sample> chained =
        walkToward(script::effectTriggerAt, [](const Sample& s) { return s.gimmicks == 0; });
    releaseArrows();
    ASSERT_TRUE(chained.has_value()) << "the effect trigger did not fire";
    EXPECT_EQ(chained->timers, 1u);
    EXPECT_EQ(chained->eventFlag, 1);

    // --- The timed chain, frame by frame from the trigger's frame (0): the
    // timer counts half a second of frames from the next one and the flag
    // drops on the frame it fires; the second timer is set on the frame
    // after and counts its second: the flag is back the frame it fires, and
    // the chain's last link sets the branch flag the frame after.
    std::vector<Sample> chain{*chained};
    for (int frame = 1; frame <= 100; ++frame)
        chain.push_back(step());
    std::vector<int> flagChanges, branchChanges;
    for (std::size_t i = 1; i < chain.size(); ++i)
    {
        if (chain[i].eventFlag != chain[i - 1].eventFlag)
            flagChanges.push_back(static_cast<int>(i));
        if (chain[i].branch != chain[i - 1].branch) branchChanges.push_back(static_cast<int>(i));
    }
    const int firstWait = timerFrames(script::firstDelayMs);
    const int secondWait = timerFrames(script::secondDelayMs);
    EXPECT_EQ(flagChanges, (std::vector<int>{firstWait, firstWait + 1 + secondWait}));
    EXPECT_EQ(chain[static_cast<std::size_t>(firstWait)].eventFlag, 0);
    EXPECT_EQ(branchChanges, (std::vector<int>{firstWait + 2 + secondWait}));
    EXPECT_EQ(chain.back().branch, 1);
    EXPECT_EQ(chain.back().eventFlag, 1);
    // One timer at a time: the first until it fires, none for a frame, the
    // second until it fires.
    for (std::size_t i = 0; i < chain.size(); ++i)
    {
        const int f = static_cast<int>(i);
        const std::size_t wanted =
            f < firstWait || (f > firstWait && f < firstWait + 1 + secondWait) ? 1u : 0u;
        EXPECT_EQ(chain[i].timers, wanted) << "frame " << f;
    }
    // Nothing froze on the way.
    for (const Sample& s : chain)
        EXPECT_FALSE(s.frozen);
}
} // namespace
}  // namespace stageonescript_test
