// What the data set's boss-stage runs share: the data set written and the
// stage's load traced; the stage entered as the stage select enters it,
// with its reads checked against the golden trace; a helper that delivers
// the player's hits to the boss every quarter of a second whatever the boss
// is doing and checks that each lands exactly when the boss's rules open a
// window for it; the road from the defeat through the "rank clear" banner
// and the stage-clear screen to the ranking; the shut-down after it.
#pragma once

#include "src/bosses/BossSupport.h"
#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "src/framework/GameStates.h"
#include "src/framework/VPKlib.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/stagetestsupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace bossstagetest
{
using stagetest::debugText;
using stagetest::fs::path;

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
        const std::vector<std::string> loaded = stagetest::linesOf(trace_, "4 object ");
        const std::vector<std::string> golden = stagetest::fixtureLines(fixture);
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

} // namespace bossstagetest
