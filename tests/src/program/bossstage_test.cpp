// The data set's boss stages played headless from the game flow: the stage
// number goes into the flow data and the stage state is asked for, as the
// stage select does. The load reads the stage's pack stream as its golden
// trace says; the boss stands in its arena; a helper delivers the player's
// hits to the boss as messages, every quarter of a second whatever the
// boss is doing, and each one lands exactly when the boss's rules open a
// window for it; the boss's defeat runs the stage's script to the
// stage-clear screen, which hands over to the ranking.
#include "src/bosses/BossSupport.h"
#include "src/bosses/Stage3Boss.h"
#include "src/bosses/UfoBoss.h"
#include "src/common/bossservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/framework/GameStates.h"
#include "src/framework/VPKlib.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/stage/StageEventManager.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stagethree.h"
#include "tools/databuilder/stagetwelve.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{
using stagetest::debugText;
using stagetest::fs::path;

std::vector<std::string> objectLines(const path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("4 object ", 0) == 0) lines.push_back(line);
    return lines;
}

std::vector<std::string> fixtureLines(const char* name)
{
    std::ifstream in(path(POMEL_TOOLS_FIXTURES) / name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class BossStage : public stagetest::StageProgram
{
protected:
    void SetUp() override
    {
        StageProgram::SetUp();
        writeDataSet();
        trace_ = folder_ / "pack_trace.txt";
        traceFile_ = std::fopen(trace_.c_str(), "w");
        ASSERT_NE(traceFile_, nullptr);
        SetPackTraceFile(traceFile_);
    }

    void TearDown() override
    {
        stop();
        SetPackTraceFile(nullptr);
        if (traceFile_ != nullptr) std::fclose(traceFile_);
        StageProgram::TearDown();
    }

    // The load's object reads against the golden trace, read by read.
    void expectGoldenTrace(const char* fixture)
    {
        std::fflush(traceFile_);
        const std::vector<std::string> loaded = objectLines(trace_);
        const std::vector<std::string> golden = fixtureLines(fixture);
        ASSERT_FALSE(golden.empty()) << fixture;
        EXPECT_EQ(loaded.size(), golden.size());
        for (std::size_t i = 0; i < std::min(loaded.size(), golden.size()); ++i)
            EXPECT_EQ(loaded[i], golden[i]) << "read " << i + 1;
    }

    // The stage entered as the stage select enters it, loaded, with its
    // HUD; false (with failures recorded) when it is not.
    void enterStage(int stage, const char* fixture)
    {
        start();
        goTo(StateId::Stage, stage);
        ASSERT_TRUE(framesUntilStageRuns()) << debugText();
        ASSERT_FALSE(stageState()->IsBroken()) << stageState()->GetMissing();
        ASSERT_EQ(GetStageWorld()->GetStageNumber(), stage);
        expectGoldenTrace(fixture);
        player_ = GetStageWorld()->GetPlayer();
        ASSERT_NE(player_, nullptr);
        EXPECT_EQ(player_->GetObjectType(), 101);
        hud_ = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud));
        ASSERT_NE(hud_, nullptr);
    }

    // What a fight saw.
    struct Fight
    {
        int delivered = 0;   // hits the helper sent
        int landed = 0;      // hits that cost the boss a life
        int wrong = 0;       // hits whose effect disagreed with the window
        int otherLosses = 0; // lives lost without a hit of the helper's
        int hudBehind = 0;   // frames whose HUD marks were not the boss's lives
        int frames = 0;
        std::string firstWrong;
    };

    // Frames until the boss has no life left (at most four minutes of game
    // time), a hit every quarter of a second: `open` says whether the
    // boss's rules let the hit land now, `hit` delivers it, `afterHit`
    // looks at the boss right after a hit that landed.
    Fight fightToDefeat(
        const std::function<RwInt32()>& life, const std::function<bool()>& open,
        const std::function<void()>& hit, const std::function<void()>& afterHit = [] {})
    {
        Fight fight;
        for (; fight.frames < 60 * 240 && life() > 0; ++fight.frames)
        {
            if (fight.frames % 15 == 0)
            {
                const RwInt32 before = life();
                const bool window = open() && bosses::PlayerHealth() > 0;
                hit();
                ++fight.delivered;
                const RwInt32 lost = before - life();
                if (window && lost == 1)
                {
                    ++fight.landed;
                    afterHit();
                }
                if (lost != (window ? 1 : 0) && fight.wrong++ == 0)
                    fight.firstWrong = "frame " + std::to_string(fight.frames) + ": open " +
                                       std::to_string(window) + ", lost " + std::to_string(lost);
            }
            const RwInt32 atFrame = life();
            frames();
            if (life() < atFrame) ++fight.otherLosses;
            // The HUD reads the life in its update, before or after the boss's.
            const int marks = hud_->GetBossAppleCount();
            if (marks != std::max(0, life()) && marks != atFrame) ++fight.hudBehind;
        }
        return fight;
    }

    // After the defeat: the watch stops the music and starts the "rank
    // clear" banner, after which the stage-clear screen comes over the
    // stage and, two seconds on, hands over to the ranking. `each` runs
    // every frame while the stage lasts.
    void expectStageClearToTheRanking(const std::function<void()>& each = [] {})
    {
        int bannerFrame = -1;
        int clearFrame = -1;
        int frame = 0;
        for (; frame < 60 * 10 && GetCurrentStateId() == StateId::Stage; ++frame)
        {
            const RankClearBanner* clear = hud_->GetRankClear();
            if (bannerFrame < 0 && clear != nullptr && clear->IsRunning() != 0) bannerFrame = frame;
            if (clearFrame < 0 && GetUIManager()->GetCurrentScreenId() == UIScreenId::StageClear)
                clearFrame = frame;
            each();
            frames();
        }
        EXPECT_GE(bannerFrame, 0) << debugText();
        // The banner runs three seconds, the stage-clear screen two.
        EXPECT_GE(clearFrame - bannerFrame, 60 * 3 - 2);
        EXPECT_GE(frame - clearFrame, 60 * 2 - 2);
        EXPECT_EQ(GetCurrentStateId(), StateId::Ranking) << debugText();
        EXPECT_EQ(GetStageWorld(), nullptr);
    }

    // The program shut down where the run ended: each state frees its
    // dictionaries with no texture still held elsewhere (a held one keeps
    // its raster and the graphics device alive past the shut-down).
    void expectShutDownFreesEveryTexture()
    {
        stop();
        std::istringstream lines(debugText());
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.find("still held"), std::string::npos) << line;
    }

    path trace_;
    std::FILE* traceFile_ = nullptr;
    MainChar* player_ = nullptr;
    InGameHud* hud_ = nullptr;
};

TEST_F(BossStage, StageTwelveFromTheFlowDataToTheBossDefeatAndTheStageClearScreen)
{
    enterStage(databuilder::stageTwelve, "stage12_pack_trace.txt");
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::UfoBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    // The saucer's three baseballs lie in the arena for the player.
    if (InteractiveObjectManager* objects = GetInteractiveObjectManager())
    {
        RwInt32 balls = 0;
        objects->GetLiveObjects(223, &balls);
        if (objects::FindObjectMaker(223) != nullptr)
        {
            EXPECT_EQ(balls, 3);
        }
    }
    // The wall stands: the registry built its mesh from the wall model.
    ASSERT_NE(boss->GetWall(), nullptr);
    EXPECT_NE(boss->GetWall()->GetClump(), nullptr);
    // The start event started the fight (the saucer left its idle clip)
    // and showed the HUD, which marks the boss's lives.
    frames(30);
    EXPECT_NE(boss->GetUfo()->GetState(), 0);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::Hud);
    EXPECT_EQ(hud_->GetBossAppleCount(), 6);

    // Hits land outside the protection, the charge (pilot 19 and 20) and
    // the flight (state 5); a landed hit hurts the saucer.
    bool hurt = false;
    const Fight fight =
        fightToDefeat([&] { return boss->GetLife(); },
                      [&]
                      {
                          return boss->GetHitTimer() == 0.0f && boss->GetPilotState() != 19 &&
                                 boss->GetPilotState() != 20 && boss->GetState() != 5;
                      },
                      [&] { boss->OnMessage(Message::Hit, player_->GetObjectType(), player_, 0); },
                      [&] { hurt = hurt || boss->GetUfo()->GetState() == 2; });
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << fight.delivered << ", landed " << fight.landed
                                  << "\n"
                                  << debugText();
    EXPECT_EQ(fight.wrong, 0) << fight.firstWrong;
    // Lives go to hits and to crashes into the wall, nothing else.
    EXPECT_EQ(fight.landed + fight.otherLosses, 6);
    EXPECT_GT(fight.delivered, fight.landed) << "no hit met a closed window";
    EXPECT_TRUE(hurt);
    EXPECT_EQ(fight.hudBehind, 0);
    EXPECT_EQ(hud_->GetBossAppleCount(), 0);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ::testing::Test::RecordProperty("frames_to_defeat", fight.frames);

    // Beaten: the saucer stops where it is and the boss stays in the stage.
    const RwV3d stoppedAt = *boss->GetPosition();
    bool stoodStill = true;
    expectStageClearToTheRanking(
        [&]
        {
            const RwV3d at = *boss->GetPosition();
            stoodStill =
                stoodStill && at.x == stoppedAt.x && at.y == stoppedAt.y && at.z == stoppedAt.z;
        });
    EXPECT_TRUE(stoodStill);
    expectShutDownFreesEveryTexture();
}

TEST_F(BossStage, StageThreeFromTheFlowDataToTheBossDefeatAndTheStageClearScreen)
{
    enterStage(databuilder::stageThree, "stage03_pack_trace.txt");
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::Stage3Boss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    // The course of ten boss points: the boss starts at the entry.
    const RwV3d entry = *boss->GetPosition();
    EXPECT_FLOAT_EQ(entry.z, 2 * databuilder::stageThreeGridStep);
    frames(30);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::Hud);
    EXPECT_EQ(hud_->GetBossAppleCount(), 6);
    // The start event started the fight: the boss turns about (25 degrees
    // a second) toward the grid and walks its course.
    EXPECT_NE(boss->GetState(), bosses::Stage3Boss::Waiting);
    frames(60 * 9);
    const RwV3d walked = *boss->GetPosition();
    EXPECT_LT(walked.z, entry.z - 10.0f);
    EXPECT_FLOAT_EQ(walked.x, entry.x);

    // Hits reach the boss through its box body: they land outside the
    // protection and outside the body's hurt clip.
    bosses::BoxBody* body = boss->GetBody();
    bool hurt = false;
    const Fight fight = fightToDefeat(
        [&] { return boss->GetLife(); },
        [&] { return boss->GetHitTimer() == 0.0f && body->GetState() != 2; },
        [&] { body->OnMessage(Message::Hit, player_->GetObjectType(), player_, 0); },
        [&]
        { hurt = hurt || boss->GetLife() == 0 || boss->GetState() == bosses::Stage3Boss::Hurt; });
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << fight.delivered << ", landed " << fight.landed
                                  << "\n"
                                  << debugText();
    EXPECT_EQ(fight.wrong, 0) << fight.firstWrong;
    // Lives go to hits and to objects striking the body (its own bombs).
    EXPECT_EQ(fight.landed + fight.otherLosses, 6);
    EXPECT_GE(fight.landed, 4);

    EXPECT_GT(fight.delivered, fight.landed) << "no hit met a closed window";
    EXPECT_TRUE(hurt);
    EXPECT_EQ(fight.hudBehind, 0);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ::testing::Test::RecordProperty("frames_to_defeat", fight.frames);

    // Beaten, the boss leaves the stage at once; the HUD shows no marks
    // from its next update.
    EXPECT_EQ(GetStageWorld()->GetBoss(), nullptr);
    frames();
    EXPECT_EQ(hud_->GetBossAppleCount(), 0);
    expectStageClearToTheRanking();
    expectShutDownFreesEveryTexture();
}

} // namespace
