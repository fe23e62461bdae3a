// The data set's boss stages played headless from the game flow: the stage
// number goes into the flow data and the stage state is asked for, as the
// stage select does. The load reads the stage's pack stream as its golden
// trace says; the boss stands in its arena; a helper delivers the player's
// hits to the boss as messages, every quarter of a second whatever the
// boss is doing, and each one lands exactly when the boss's rules open a
// window for it; the boss's defeat runs the stage's script to the
// stage-clear screen, which hands over to the ranking.
#include "src/bosses/BossSupport.h"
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
#include "tools/databuilder/stagetwelve.h"

#include <cstdlib>
#include <fstream>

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

    path trace_;
    std::FILE* traceFile_ = nullptr;
};

// What the fight saw.
struct Fight
{
    int delivered = 0; // hits the helper sent
    int landed = 0;    // hits that cost the boss a life
    int refused = 0;   // hits sent outside a window, which changed nothing
    int wrong = 0;     // hits whose effect disagreed with the window
    int crashes = 0;   // lives lost to the wall without a hit
    int hudBehind = 0; // frames whose HUD marks were not the boss's lives
    int framesToDefeat = -1;
    bool sawHurt = false; // the saucer went into its hurt state after a hit
    std::string firstWrong;
};

TEST_F(BossStage, StageTwelveFromTheFlowDataToTheBossDefeatAndTheStageClearScreen)
{
    start();
    goTo(StateId::Stage, databuilder::stageTwelve);
    ASSERT_TRUE(framesUntilStageRuns()) << debugText();
    ASSERT_FALSE(stageState()->IsBroken()) << stageState()->GetMissing();
    StageWorld* world = GetStageWorld();
    ASSERT_EQ(world->GetStageNumber(), 12);
    expectGoldenTrace("stage12_pack_trace.txt");

    auto* boss = dynamic_cast<bosses::UfoBoss*>(world->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    MainChar* player = world->GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetObjectType(), 101);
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

    auto* hud = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud));
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->GetBossAppleCount(), 6);

    Fight fight;
    constexpr int kFightFrames = 60 * 240;
    for (int frame = 0; frame < kFightFrames && boss->GetLife() > 0; ++frame)
    {
        const RwInt32 lifeBefore = boss->GetLife();
        if (frame % 15 == 0)
        {
            const bool open = boss->GetHitTimer() == 0.0f && boss->GetPilotState() != 19 &&
                              boss->GetPilotState() != 20 && boss->GetState() != 5 &&
                              bosses::PlayerHealth() > 0;
            boss->OnMessage(Message::Hit, player->GetObjectType(), player, 0);
            ++fight.delivered;
            const RwInt32 lost = lifeBefore - boss->GetLife();
            (open ? fight.landed : fight.refused) += lost == 1 ? 1 : 0;
            if (lost != (open ? 1 : 0))
            {
                if (fight.wrong++ == 0)
                    fight.firstWrong = "frame " + std::to_string(frame) + ": open " +
                                       std::to_string(open) + ", lost " + std::to_string(lost);
            }
            if (open && lost == 1 && boss->GetUfo()->GetState() == 2) fight.sawHurt = true;
        }
        const RwInt32 lifeAtFrame = boss->GetLife();
        frames();
        if (boss->GetLife() < lifeAtFrame) ++fight.crashes;
        // The HUD reads the life in its update, before or after the boss's.
        const int marks = hud->GetBossAppleCount();
        if (marks != std::max(0, boss->GetLife()) && marks != lifeAtFrame) ++fight.hudBehind;
        if (boss->GetLife() <= 0) fight.framesToDefeat = frame;
    }
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << fight.delivered << ", landed " << fight.landed
                                  << "\n"
                                  << debugText();
    EXPECT_EQ(fight.wrong, 0) << fight.firstWrong;
    EXPECT_EQ(fight.landed + fight.crashes, 6);
    EXPECT_GT(fight.delivered, fight.landed) << "no hit met a closed window";
    EXPECT_TRUE(fight.sawHurt);
    EXPECT_EQ(fight.hudBehind, 0);
    EXPECT_EQ(hud->GetBossAppleCount(), 0);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ::testing::Test::RecordProperty("frames_to_defeat", fight.framesToDefeat);

    // Beaten: the saucer stops where it is and the boss stays in the stage;
    // the watch stops the music and starts the "rank clear" banner, after
    // which the stage-clear screen comes over the stage and, two seconds
    // on, hands over to the ranking.
    const RwV3d stoppedAt = *boss->GetPosition();
    bool stoodStill = true;
    int bannerFrame = -1;
    int clearFrame = -1;
    int frame = 0;
    for (; frame < 60 * 10 && GetCurrentStateId() == StateId::Stage; ++frame)
    {
        const RankClearBanner* clear = hud->GetRankClear();
        if (bannerFrame < 0 && clear != nullptr && clear->IsRunning() != 0) bannerFrame = frame;
        if (clearFrame < 0 && GetUIManager()->GetCurrentScreenId() == UIScreenId::StageClear)
            clearFrame = frame;
        const RwV3d at = *boss->GetPosition();
        stoodStill =
            stoodStill && at.x == stoppedAt.x && at.y == stoppedAt.y && at.z == stoppedAt.z;
        frames();
    }
    EXPECT_TRUE(stoodStill);
    EXPECT_GE(bannerFrame, 0) << debugText();
    // The banner runs three seconds, the stage-clear screen two.
    EXPECT_GE(clearFrame - bannerFrame, 60 * 3 - 2);
    EXPECT_GE(frame - clearFrame, 60 * 2 - 2);
    EXPECT_EQ(GetCurrentStateId(), StateId::Ranking) << debugText();
    EXPECT_EQ(GetStageWorld(), nullptr);
}

} // namespace
