// Stage 16 of the data set played headless from the game flow: the load
// reads the pack stream as its golden trace says; the robot walks its chain
// of boss points through the town, breaks the houses on its way (their
// collapse clips end inside their own updates), jumps once, and answers two
// hits from the player with its counter-attacks; the HUD's energy bar fills
// over five minutes and its event runs the ending to the stage-clear screen,
// which hands the last stage over to the ending's video; the video plays
// until it completes, then the splash sequence runs and the title comes back.
// Played on keys, the ending's video and the credits take only a fresh
// press of Enter as a skip.
#include "platform/dshow/dshowdiag.h"
#include "src/bosses/BossSupport.h"
#include "src/bosses/Stage16Boss.h"
#include "src/common/bossservices.h"
#include "src/common/frontendservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/framework/GameStates.h"
#include "src/framework/MovieControl.h"
#include "src/framework/VPKlib.h"
#include "src/frontend/TitleScreen.h"
#include "src/objects/watermelon.h"
#include "src/services/CameraManager.h"
#include "src/stage/StageWorld.h"
#include "src/ui/EnergyBar.h"
#include "src/ui/InGameHud.h"
#include "src/ui/InGameScreens.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/arrowsteering.h"
#include "tests/src/program/bossstagesupport.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/explanationpages.h"
#include "tools/databuilder/stagesixteen.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>

namespace stagesixteenboss_test {

namespace
{
using stagetest::debugText;

// A stage-16 run with the ending's video to hand over to.
template <typename Program> class WithTheEnding : public Program
{
protected:
    void SetUp() override
    {
        Program::SetUp();
        // The ending's video, as the clear screen names it.
        video_ = dshow::AddFakeMovie("v1603.AVI");
        // The credits after it, which end when the test says.
        credits_ = dshow::AddFakeMovie("CREDIT.AVI");
    }

    void TearDown() override
    {
        this->stop();
        video_.reset();
        credits_.reset();
        dshow::ClearFakeMovies();
        Program::TearDown();
    }

    // One sixtieth of a second of the game; the long fight draws one frame
    // in sixty and only updates the others.
    void tick(int frame)
    {
        if (frame % 60 == 0)
            this->frames();
        else if (GameState* state = GetCurrentGameState())
            state->Update(1.0f / 60.0f);
    }

    // The frames at which the energy bar rose its first level, the "rank
    // clear" banner began to run and the stage-clear screen came (-1 before).
    struct Ending
    {
        int levelOne = -1;
        int banner = -1;
        int clear = -1;
        void look(InGameHud* hud, int frame)
        {
            const EnergyBar* bar = hud->GetEnergyBar();
            if (levelOne < 0 && bar != nullptr && bar->GetLevel() >= 1) levelOne = frame;
            const RankClearBanner* running = hud->GetRankClear();
            if (banner < 0 && running != nullptr && running->IsRunning() != 0) banner = frame;
            if (clear < 0 && GetUIManager()->GetCurrentScreenId() == UIScreenId::StageClear)
                clear = frame;
        }
    };

    // The bar filled after five minutes of the fight, nine levels of 30 s
    // after its first: the "rank clear" banner ran three seconds, the
    // stage-clear screen two (the stage left at `frame`), and the last stage
    // hands the game to the ending's video.
    void expectTheEndingsVideo(const Ending& ending, int frame)
    {
        EXPECT_GE(ending.levelOne, 0) << debugText();
        EXPECT_GE(ending.banner - ending.levelOne, 60 * 270 - 2) << debugText();
        EXPECT_GE(ending.clear - ending.banner, 60 * 3 - 2);
        EXPECT_GE(frame - ending.clear, 60 * 2 - 2);
        ASSERT_EQ(GetCurrentStateId(), StateId::EndStageVideo) << debugText();
        EXPECT_EQ(GetStageWorld(), nullptr);
        EXPECT_STREQ(GetGameFlowData()->movieName, "v1603");
        EXPECT_EQ(video_->runs, 1);
        EXPECT_TRUE(GetMovieControl()->IsPlaying());
    }

    // Frames as the program runs them, the keys read first.
    void keyedFrames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            this->framework_->PollPad();
            this->frames();
        }
    }

    // The ending's video, started under a press of Enter, plays on while
    // Enter stays down and after it is let go; a fresh press skips it. The
    // credits, which the splash hands over to on a frame where Enter goes
    // down, behave alike; the press that skips them, held on, does not go
    // on to the title, which still asks for START.
    void expectFreshPressesSkip()
    {
        dinput8::ScriptedInput& keys = *this->input_;
        const auto playsOn = [&](const char* movie)
        {
            keyedFrames(20);
            EXPECT_TRUE(GetMovieControl()->IsPlaying()) << movie << " skipped by a held Enter";
            keys.setKey(testkeys::kEnterKey, false);
            keyedFrames(20);
            EXPECT_TRUE(GetMovieControl()->IsPlaying()) << movie << " stopped when Enter was let go";
            keys.setKey(testkeys::kEnterKey, true);
            keyedFrames(1);
            EXPECT_FALSE(GetMovieControl()->IsPlaying()) << movie << " not skipped by a fresh press";
        };
        playsOn("the ending's video");
        keys.setKey(testkeys::kEnterKey, false);
        keyedFrames(10);
        ASSERT_EQ(GetCurrentStateId(), StateId::RankingNoPack) << debugText();
        for (int i = 0; i < 60 * 60 && GetCurrentStateId() == StateId::RankingNoPack; ++i)
        {
            if (GetSceneSwitcher()->requestedStateId == StateId::EndVideo)
                keys.setKey(testkeys::kEnterKey, true);
            keyedFrames(1);
        }
        ASSERT_EQ(GetCurrentStateId(), StateId::EndVideo) << debugText();
        EXPECT_TRUE(credits_->running) << "the credits did not play";
        playsOn("the credits");
        for (int i = 0; i < 60 && GetUIManager()->GetCurrentScreenId() != FrontEndScreen::TitleScreen; ++i)
            keyedFrames(1);
        keyedFrames(60);
        keys.setKey(testkeys::kEnterKey, false);
        ASSERT_EQ(GetCurrentStateId(), StateId::Title) << debugText();
        auto* title = dynamic_cast<TitleScreen*>(GetUIManager()->GetScreen(FrontEndScreen::TitleScreen));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->IsPressStartShown(), 1) << "the press that skipped the credits opened the title's menu";
    }

    static bool requestedCredits()
    {
        return GetSceneSwitcher()->requestedStateId == StateId::EndVideo;
    }

    std::shared_ptr<dshow::FakeMovie> video_;
    std::shared_ptr<dshow::FakeMovie> credits_;
};

using StageSixteen = WithTheEnding<stagetest::TracedStageProgram>;
using KeyedStageSixteen = WithTheEnding<bossstagetest::BossStage>;

TEST_F(StageSixteen, FromTheFlowDataThroughTheRobotsWalkToTheStageClearScreenAndTheEnding)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::stageSixteen));

    // The load read the stream as the golden trace says, read by read.
    expectGoldenTrace("stage16_pack_trace.txt");
    ASSERT_EQ(GetStageWorld()->GetStageNumber(), databuilder::stageSixteen);

    MainChar* player = GetStageWorld()->GetPlayer();
    ASSERT_NE(player, nullptr);
    auto* hud = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud));
    ASSERT_NE(hud, nullptr);
    auto* boss = dynamic_cast<bosses::RobotBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 0);
    for (RwInt32 n = 1; n <= bosses::RobotHouse::Count; ++n)
        ASSERT_NE(boss->GetHouse(n), nullptr) << n;
    const RwV3d entry = *boss->GetPosition();
    EXPECT_EQ(entry.z, -500.0f);

    // The start event began the fight, showed the energy bar and opened the
    // stage's title card, which gives way to the HUD.
    frames(30);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_EQ(boss->IsActivated(), 1);
    EXPECT_EQ(hud->IsEnergyBarShown(), 1);
    ASSERT_NE(hud->GetEnergyBar(), nullptr);

    // Five minutes and a little: the walk, the houses, the jump, two hits.
    std::set<RwInt32> states;
    int hudPhaseFive = 0;
    int hitsSent = 0;
    bool firstHouseGone = false;
    RwReal lastTravelled = 0.0f;
    RwInt32 lowestHealth = bosses::PlayerHealth();
    Ending ending;
    bool travelShrank = false;
    int frame = 0;
    for (; frame < 60 * 330 && GetCurrentStateId() == StateId::Stage; ++frame)
    {
        if (GetStageWorld() == nullptr) break;
        // The player strikes the robot twice: before the jump and after it.
        if ((frame == 60 * 20 || (boss->HasJumped() != 0 && hitsSent == 1)) &&
            boss->GetHitTimer() == 0.0f && boss->GetState() != bosses::RobotBoss::Lasers &&
            boss->GetState() != bosses::RobotBoss::Flame)
        {
            boss->OnMessage(Message::Hit, player->GetObjectType(), player, 0);
            ++hitsSent;
        }
        states.insert(boss->GetState());
        hudPhaseFive += boss->GetHudPhase() == 5 ? 1 : 0;
        firstHouseGone = firstHouseGone || boss->GetHouse(1) == nullptr;
        travelShrank = travelShrank || boss->GetTravelled() < lastTravelled;
        lastTravelled = boss->GetTravelled();
        lowestHealth = std::min(lowestHealth, bosses::PlayerHealth());
        ending.look(hud, frame);
        tick(frame);
        if (GetCurrentStateId() != StateId::Stage || GetStageWorld() == nullptr) break;
    }
    EXPECT_EQ(hitsSent, 2);
    for (RwInt32 state : {1, 2, 3, 5, 7, 8})
        EXPECT_EQ(states.count(state), 1u) << "state " << state;
    EXPECT_GT(hudPhaseFive, 0);
    EXPECT_TRUE(firstHouseGone);
    EXPECT_FALSE(travelShrank);
    EXPECT_GT(lastTravelled, 3000.0f);
    EXPECT_GT(lowestHealth, 0) << "the player fell before the bar was full";

    ASSERT_NO_FATAL_FAILURE(expectTheEndingsVideo(ending, frame));
    // The clear screens came from their own pack.
    EXPECT_EQ(debugText().find("180000"), std::string::npos) << debugText();

    // The ending's video holds the game until it completes, and nothing else
    // moves meanwhile.
    EXPECT_EQ(GetGameFlowData()->stageMovie, 1u);
    frames(30);
    EXPECT_EQ(GetCurrentStateId(), StateId::EndStageVideo);
    EXPECT_TRUE(video_->running);
    video_->Complete();
    frames(2);
    EXPECT_FALSE(GetMovieControl()->IsPlaying());
    EXPECT_EQ(video_->liveGraphs, 0);
    EXPECT_EQ(GetGameFlowData()->stageMovie, 0u);

    // The go-to-ranking word was cleared, so the ranking without a pack
    // shows the splash sequence; the last stage came through, so it ends in
    // the credits, which end on the title screen.
    ASSERT_EQ(GetCurrentStateId(), StateId::RankingNoPack) << debugText();
    int splashFrames = 0;
    for (; splashFrames < 60 * 60 && GetCurrentStateId() == StateId::RankingNoPack; ++splashFrames)
        tick(splashFrames);
    EXPECT_GT(splashFrames, 60 * 15) << "the splash pictures were cut short";
    ASSERT_EQ(GetCurrentStateId(), StateId::EndVideo) << debugText();
    EXPECT_TRUE(credits_->running) << "the credits did not play";
    credits_->Complete();
    for (int i = 0; i < 60 && GetCurrentStateId() == StateId::EndVideo; ++i)
        frames(1);
    ASSERT_EQ(GetCurrentStateId(), StateId::Title) << debugText();
    frames(10);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), FrontEndScreen::TitleScreen);
    EXPECT_EQ(video_->runs, 1) << "the ending's video played again";
    // Every effect the robot and its houses asked for was in the table.
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// Stage 16 played from the keyboard alone. The robot has no life to lose,
// so the fight is the stage's own: live through the robot's walk until the
// energy bar is full. This run leaves the town's water cannon alone (the
// second run below strikes the robot from it and stays on it; the last one
// leaves it on the action key).
// The player pauses the fight from the keyboard, walks beside the robot
// within reach of its footsteps, stands in its way once and is shoved
// aside, and keeps beside it until the bar is full; then the ending runs to
// the stage-clear screen and the ending's video. The test reads positions
// and states and writes nothing.
TEST_F(KeyedStageSixteen, LivedThroughTheRobotsWalkOnThePlayersKeysAlone)
{
    enterStage(databuilder::stageSixteen, "stage16_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::RobotBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    ASSERT_NE(hud_->GetEnergyBar(), nullptr);
    ASSERT_NO_FATAL_FAILURE(expectEscapePausesTheFight([&] { return *boss->GetPosition(); }));

    dinput8::ScriptedInput& keys = *input_;
    RwCamera* camera = framework_->mainCamera;
    const auto flat = [](const RwV3d& a, const RwV3d& b)
    { return std::hypot(a.x - b.x, a.z - b.z); };
    Ending ending;
    std::set<RwInt32> states;
    int beside = 0; // frames within reach of the footsteps
    // Once, from the robot's second minute on: the point after the one it
    // walks to, where the player waits in its way, its keys up, until the
    // robot is past it.
    const bosses::RobotPathPoint* wayPoint = nullptr;
    bool wayTaken = false;
    bool waiting = false;
    RwV3d waitedAt{0, 0, 0};
    float closest = 1.0e9f; // the robot's nearest to the waiting player, frame by frame
    int shoved = 0;         // frames the waiting player stood off the spot it waited on
    RwInt32 lowestHealth = bosses::PlayerHealth();
    RwReal travelled = 0.0f;
    int frame = 0;
    for (; frame < 60 * 330 && GetCurrentStateId() == StateId::Stage && GetStageWorld() != nullptr;
         ++frame)
    {
        travelled = boss->GetTravelled();
        const RwV3d me = *player_->GetPosition();
        const RwV3d at = *boss->GetPosition();
        const RwMatrix& facing = boss->matrix;
        const bosses::RobotPathPoint* target = boss->GetTargetPoint();
        states.insert(boss->GetState());
        lowestHealth = std::min(lowestHealth, bosses::PlayerHealth());
        beside += flat(me, at) < 150.0f ? 1 : 0;
        if (!wayTaken && frame >= 60 * 60 && boss->GetState() == bosses::RobotBoss::Walk &&
            target != nullptr && target->next != nullptr && target->next->number != -1)
        {
            wayPoint = target->next;
            wayTaken = true;
        }
        if (wayPoint != nullptr && target == wayPoint->next) wayPoint = nullptr;
        bool still = false;
        if (wayPoint != nullptr)
        {
            if (!waiting && flat(me, wayPoint->position) < 10.0f)
            {
                waiting = true;
                waitedAt = me;
            }
            if (waiting)
            {
                closest = std::min(closest, flat(me, at));
                shoved += flat(me, waitedAt) > 1.0f ? 1 : 0;
            }
            still = waiting;
            if (!still)
                stagetest::steerArrowsToward(keys, camera, me, wayPoint->position.x,
                                             wayPoint->position.z);
        }
        else
        {
            // 100 to the side of the robot the player is on.
            const float side =
                (me.x - at.x) * facing.right.x + (me.z - at.z) * facing.right.z >= 0.0f ? 1.0f
                                                                                        : -1.0f;
            const RwV3d goal{at.x + facing.right.x * 100.0f * side, 0,
                             at.z + facing.right.z * 100.0f * side};
            still = flat(me, goal) < 10.0f;
            if (!still) stagetest::steerArrowsToward(keys, camera, me, goal.x, goal.z);
        }
        if (still) stagetest::releaseArrows(keys);
        ending.look(hud_, frame);
        // A player hurrying the stage-clear screen: Enter goes down on the
        // frame the ending's video starts.
        if (frame % 60 == 0 && GetSceneSwitcher()->requestedStateId == StateId::EndStageVideo)
            keys.setKey(testkeys::kEnterKey, true);
        framework_->PollPad();
        tick(frame);
    }
    stagetest::releaseArrows(keys);
    EXPECT_GT(lowestHealth, 0) << "the player fell before the bar was full";
    EXPECT_GT(beside, 60 * 200) << "the player did not keep beside the robot";
    EXPECT_TRUE(waiting) << "the player never got into the robot's way";
    // The robot came up to the player: its shove reaches 60 from it, and
    // it takes the player before a frame can show it nearer.
    EXPECT_LT(closest, 61.0f);
    EXPECT_GT(shoved, 0) << "the robot never shoved the player out of its way";
    for (RwInt32 state : {1, 2, 5, 8})
        EXPECT_EQ(states.count(state), 1u) << "state " << state;
    EXPECT_GT(travelled, 3000.0f);
    ::testing::Test::RecordProperty("frames_to_the_clear", frame);
    ASSERT_NO_FATAL_FAILURE(expectTheEndingsVideo(ending, frame));
    ASSERT_NO_FATAL_FAILURE(expectFreshPressesSkip());
}

// Stage 16 played from the keyboard alone, the robot struck. The robot has
// no life to lose: the stage ends when the energy bar is full; what strikes
// it meanwhile is the water cannon's spray. The player walks from its start
// to the cannon south-west of the robot's first stretch and mans it with the
// action key; with the arrows it turns the cannon toward the robot and tilts
// it up a little, and it holds the fire key while the barrel looks at the
// robot from 340 to 500 away, until three strikes have landed. Each strike
// makes the robot reel for the 1.5 s of a hit's protection, during which the
// spray, still on it, does nothing; struck before its jump, it answers with
// the gun flame, aimed at the player on the cannon, beyond the flame's reach.
// (Striking on would hold the robot where it stands; after its jump it would
// answer with the eye lasers, which reach the cannon.) After the strikes the
// robot walks its way again and jumps, and the player stays on the cannon,
// untouched, until the bar is full and the ending runs to the stage-clear
// screen and the ending's video. The test reads positions and states and
// writes nothing.
TEST_F(KeyedStageSixteen, StruckByTheWaterCannonOnThePlayersKeysAlone)
{
    enterStage(databuilder::stageSixteen, "stage16_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::RobotBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    RwInt32 count = 0;
    ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(243, &count);
    ASSERT_EQ(count, 1) << debugText();
    auto* cannon = dynamic_cast<objects::watermelon*>(live[0]);
    ASSERT_NE(cannon, nullptr);
    ASSERT_NE(cannon->GetSeatFrame(), nullptr) << "the cannon's model has no seat";
    ASSERT_NE(cannon->GetMuzzleFrame(1), nullptr) << "the cannon's model has no second muzzle";
    ASSERT_NE(cannon->GetClump(), nullptr);
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    // The stage's first explanation page fades in over the town once the
    // card is gone: its heading and its words where the page stands.
    {
        auto* pages =
            dynamic_cast<ExplanationScreen*>(GetUIManager()->GetScreen(UIScreenId::Explanation));
        ASSERT_NE(pages, nullptr);
        for (int i = 0; i < 60 * 4 && pages->IsFullyShown() == 0; ++i)
            frames();
        ASSERT_EQ(pages->IsFullyShown(), 1) << "no explanation page showed";
        EXPECT_EQ(pages->GetShownPage(), 0);
        frames();
        const d3d8::Frame shown = screenpixels::PresentedFrame();
        if (const char* dir = std::getenv("POMEL_SCREENPIXELS_DIR"))
            d3d8::writePng(shown, std::string(dir) + "/stage16-explanation.png");
        const screenpixels::Rect page{192, 179, databuilder::explanationPageWidth,
                                      databuilder::explanationPageHeight};
        EXPECT_GT(screenpixels::PixelsNear(shown, page, databuilder::explanationHeadingColour, 20),
                  100)
            << "the page's heading does not show";
        EXPECT_GT(screenpixels::PixelsNear(shown, page, databuilder::explanationWordsColour, 20),
                  600)
            << "the page's words do not show";
    }

    dinput8::ScriptedInput& keys = *input_;
    const int actionKey = testkeys::defaultKey(kMapTriangle);
    const int fireKey = testkeys::kAttackKey;
    const RwV3d seat = RwFrameGetWorldMatrix(cannon->GetSeatFrame())->pos;
    const RwInt32 health = bosses::PlayerHealth();
    int mannings = 0, pressing = 0, strikes = 0, fired = 0, flames = 0, thrownOff = 0;
    std::string wrong; // the first strike that did not come as the rules say
    int missed = 0;    // frames the spray was on an open robot and did not strike
    RwReal lastTimer = boss->GetHitTimer();
    RwInt32 lastState = boss->GetState();
    // The robot's way from the third strike on.
    int thirdStrike = -1;
    RwReal travelledAtThird = 0.0f;
    std::set<RwInt32> afterThird;
    // What the robot and the player came to while the stage lasted.
    RwReal travelled = 0.0f;
    RwInt32 jumped = 0;
    RwInt32 lowestHealth = health;
    Ending ending;
    int frame = 0;
    // The pages that came fully into view one after another while the
    // fight went on, and whether they were gone again.
    std::set<int> pagesRead;
    bool pagesGone = false;
    for (; frame < 60 * 330 && GetCurrentStateId() == StateId::Stage && GetStageWorld() != nullptr;
         ++frame)
    {
        if (const auto* pages = dynamic_cast<ExplanationScreen*>(
                GetUIManager()->GetScreen(UIScreenId::Explanation)))
        {
            if (pages->IsFullyShown() != 0) pagesRead.insert(pages->GetShownPage());
            pagesGone = pagesGone || (pagesRead.size() > 1 && pages->IsVisible() == 0);
        }
        const RwV3d me = *player_->GetPosition();
        travelled = boss->GetTravelled();
        jumped = boss->HasJumped();
        lowestHealth = std::min(lowestHealth, bosses::PlayerHealth());
        bool onTheRobot = false;
        keys.setKey(fireKey, false);
        keys.setKey(actionKey, false);
        stagetest::releaseArrows(keys);
        if (cannon->GetState() != 2)
        {
            thrownOff += mannings > 0 ? 1 : 0;
            // To the seat, then the action key.
            if (std::hypot(me.x - seat.x, me.z - seat.z) > 6.0f)
                stagetest::steerArrowsToward(keys, framework_->mainCamera, me, seat.x, seat.z);
            else if (player_->GetStateNumber() == 0 && pressing++ % 20 == 0)
            {
                keys.setKey(actionKey, true);
                ++mannings;
            }
        }
        else if (strikes < 3)
        {
            // The barrel's way and the robot's, seen from above: the right
            // arrow turns the barrel from +x toward +z.
            const RwMatrix* barrel = RwFrameGetWorldMatrix(RwClumpGetFrame(cannon->GetClump()));
            const RwV3d at = *boss->GetPosition();
            const RwV3d from = *cannon->GetPosition();
            const float off =
                std::atan2(barrel->at.z * (at.x - from.x) - barrel->at.x * (at.z - from.z),
                           barrel->at.x * (at.x - from.x) + barrel->at.z * (at.z - from.z)) *
                180.0f / 3.14159265f;
            keys.setKey(stagetest::arrows::right, off < -0.5f);
            keys.setKey(stagetest::arrows::left, off > 0.5f);
            // The stick pushed forward tilts the barrel up, over the foot of
            // the robot's body.
            keys.setKey(stagetest::arrows::up, cannon->GetPitch() < 6.0f);
            // The flame of the robot's answer reaches 300: the player holds
            // its fire while the robot is nearer than 340; the spray reaches
            // 500.
            const float away = std::hypot(at.x - from.x, at.z - from.z);
            onTheRobot = std::fabs(off) < 3.0f && cannon->GetPitch() >= 6.0f && away >= 340.0f &&
                         away <= 500.0f;
            keys.setKey(fireKey, onTheRobot);
            fired += onTheRobot ? 1 : 0;
        }
        // The spray already on the robot strikes it unless it is protected
        // or counter-attacking.
        const bool firing = cannon->IsFiring() != 0;
        const bool open = firing && onTheRobot && boss->GetHitTimer() == 0.0f &&
                          boss->GetState() != bosses::RobotBoss::Lasers &&
                          boss->GetState() != bosses::RobotBoss::Flame;
        ending.look(hud_, frame);
        framework_->PollPad();
        tick(frame);
        if (GetCurrentStateId() != StateId::Stage || GetStageWorld() == nullptr) break;
        // A strike: the protection of a hit begins, the robot reels.
        const RwReal timer = boss->GetHitTimer();
        if (timer > lastTimer)
        {
            if (++strikes == 3)
            {
                thirdStrike = frame;
                travelledAtThird = boss->GetTravelled();
            }
            if (wrong.empty() && (!firing || timer < 1.4f || timer > 1.5f ||
                                  boss->GetState() != bosses::RobotBoss::Hurt))
                wrong = "strike " + std::to_string(strikes) + " at frame " + std::to_string(frame) +
                        ": firing " + std::to_string(firing) + ", protection " +
                        std::to_string(timer) + ", state " + std::to_string(boss->GetState());
        }
        else if (open)
            ++missed;
        if (thirdStrike >= 0 && frame < thirdStrike + 60 * 10) afterThird.insert(boss->GetState());
        flames +=
            boss->GetState() == bosses::RobotBoss::Flame && lastState != bosses::RobotBoss::Flame
                ? 1
                : 0;
        lastTimer = timer;
        lastState = boss->GetState();
    }
    keys.setKey(fireKey, false);
    stagetest::releaseArrows(keys);
    ASSERT_EQ(strikes, 3) << "after " << frame << " frames, " << mannings << " mannings, " << fired
                          << " frames of fire\n"
                          << debugText();
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_EQ(missed, 0) << "the spray was on the robot, open to a strike, and did not strike";
    EXPECT_EQ(mannings, 1);
    EXPECT_EQ(thrownOff, 0) << "the player was thrown off the cannon";
    EXPECT_EQ(pagesRead, (std::set<int>{0, 1, 2, 3})) << "not every explanation page showed";
    EXPECT_TRUE(pagesGone) << "the explanation pages stayed";
    // Every strike had the flame for an answer, and it never reached the
    // player on the cannon.
    EXPECT_EQ(flames, strikes);
    EXPECT_EQ(lowestHealth, health);
    // Strikes land only outside the protection: the spray stayed on the
    // robot through at least the protections between the strikes.
    EXPECT_GT(fired, 60 * 3);
    // After the third strike the robot reeled, answered with the flame and
    // went on with its walk, on to its jump.
    EXPECT_EQ(afterThird.count(bosses::RobotBoss::Flame), 1u);
    EXPECT_GT(travelled, travelledAtThird + 1000.0f);
    EXPECT_EQ(jumped, 1);
    ::testing::Test::RecordProperty("strikes", strikes);
    ::testing::Test::RecordProperty("frames_to_the_clear", frame);
    ASSERT_NO_FATAL_FAILURE(expectTheEndingsVideo(ending, frame));
    stagetest::expectNothingAskedForIsMissing(debugText());
}

// The water cannon left from the keyboard: manned with the action key, its
// spray started with the attack key and held, and the action key again puts
// the player back where it stood. The spray, its splash, its sound and the
// cannon's camera end with it; the marker shows again over the cannon, and
// the action key at its seat mans it once more.
TEST_F(KeyedStageSixteen, TheWaterCannonIsLeftOnTheActionKeyWhileItSprays)
{
    enterStage(databuilder::stageSixteen, "stage16_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    RwInt32 count = 0;
    ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(243, &count);
    ASSERT_EQ(count, 1) << debugText();
    auto* cannon = dynamic_cast<objects::watermelon*>(live[0]);
    ASSERT_NE(cannon, nullptr);
    ASSERT_NE(cannon->GetSeatFrame(), nullptr);
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    dinput8::ScriptedInput& keys = *input_;
    const int actionKey = testkeys::defaultKey(kMapTriangle);
    const RwV3d seat = RwFrameGetWorldMatrix(cannon->GetSeatFrame())->pos;
    // To the seat, then the action key until it is manned (the explanation
    // pages hold the stage a while).
    const auto man = [&]
    {
        for (int frame = 0; frame < 60 * 20 && cannon->GetState() != 2; ++frame)
        {
            const RwV3d me = *player_->GetPosition();
            keys.setKey(actionKey, false);
            stagetest::releaseArrows(keys);
            if (std::hypot(me.x - seat.x, me.z - seat.z) > 6.0f)
                stagetest::steerArrowsToward(keys, framework_->mainCamera, me, seat.x, seat.z);
            else if (player_->GetStateNumber() == 0 && frame % 20 == 0)
                keys.setKey(actionKey, true);
            padFrames(1);
        }
        keys.setKey(actionKey, false);
        stagetest::releaseArrows(keys);
        return cannon->GetState() == 2;
    };
    ASSERT_TRUE(man()) << "the cannon was not manned\n" << debugText();
    padFrames(10);
    EXPECT_FALSE(cannon->GetMarker().Owned());
    CameraManager* cameras = GetStageWorld()->GetCameraManager();
    ASSERT_NE(cameras, nullptr);
    EXPECT_NE(cameras->GetEventCamera(), nullptr) << "no camera rides on the cannon";

    keys.setKey(testkeys::kAttackKey, true);
    padFrames(30);
    ASSERT_EQ(cannon->IsFiring(), 1) << "the attack key did not start the spray";
    const auto muzzles = [&]
    {
        int playing = 0;
        for (RwInt32 i = 0; i < objects::watermelon::MuzzleSlots; ++i)
            playing += cannon->GetMuzzleEffect(i).Owned() ? 1 : 0;
        return playing;
    };
    EXPECT_GT(muzzles(), 0) << "the spray shows at no muzzle";

    // Still spraying, the action key: the player steps off.
    keys.setKey(actionKey, true);
    padFrames(2);
    keys.setKey(actionKey, false);
    padFrames(2);
    EXPECT_EQ(cannon->GetState(), 0) << "the action key did not leave the cannon";
    EXPECT_EQ(cannon->IsFiring(), 0);
    EXPECT_EQ(muzzles(), 0) << "the spray goes on without the player";
    EXPECT_FALSE(cannon->GetSplash().Owned());
    EXPECT_TRUE(cannon->GetMarker().Owned()) << "no marker over the free cannon";
    EXPECT_EQ(cameras->GetEventCamera(), nullptr) << "the cannon's camera stays";
    keys.setKey(testkeys::kAttackKey, false);
    padFrames(20);
    EXPECT_EQ(player_->GetStateNumber(), 0);
    EXPECT_EQ(cannon->IsRecovering(), 0);
    // Free again: the action key at its seat mans it once more.
    ASSERT_TRUE(man()) << "the cannon was not manned again";
}

} // namespace
}  // namespace stagesixteenboss_test
