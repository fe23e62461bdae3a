// What the data set's boss-stage runs share: the data set written and the
// stage's load traced; the stage entered as the stage select enters it,
// with its reads checked against the golden trace; a helper that delivers
// the player's hits to the boss every quarter of a second whatever the boss
// is doing and checks that each lands exactly when the boss's rules open a
// window for it; the stage's title card, which gives way to the HUD, and the
// pause menu opened from the keyboard during the fight; the road from the defeat through the "rank
// clear" banner and the stage-clear screen to the ranking; the shut-down after it.
#pragma once

#include "platform/dinput8/dinput8script.h"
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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace bossstagetest
{
using stagetest::debugText;

class BossStage : public stagetest::TracedStageProgram
{
protected:
    void TearDown() override
    {
        stop();
        input_.reset();
        TracedStageProgram::TearDown();
    }

    // The stage entered as the stage select enters it, loaded, with its
    // HUD; false (with failures recorded) when it is not. With `keys` the
    // keyboard is scripted (`input_`) and the pads are read in `padFrames`.
    void enterStage(int stage, const char* fixture, bool keys = false)
    {
        if (keys) input_ = std::make_unique<dinput8::ScriptedInput>();
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(stage));
        ASSERT_EQ(GetStageWorld()->GetStageNumber(), stage);
        expectGoldenTrace(fixture);
        player_ = GetStageWorld()->GetPlayer();
        ASSERT_NE(player_, nullptr);
        EXPECT_EQ(player_->GetObjectType(), 101);
        hud_ = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud));
        ASSERT_NE(hud_, nullptr);
    }

    // The start event opened the stage's title card over the fight; once it
    // is gone no screen is open and the HUD shows (false when the card stays
    // beyond ten seconds or leaves no HUD behind).
    bool framesUntilTheCardGoes()
    {
        UIManager* ui = GetUIManager();
        for (int i = 0; i < 60 * 10 && ui->GetCurrentScreenId() == UIScreenId::StageTitle; ++i)
            frames();
        return ui->GetCurrentScreenId() == kNoScreen && ui->IsHudShown() == 1;
    }

    // Frames as the program runs them: the pads read, then the states.
    void padFrames(int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            framework_->PollPad();
            frames();
        }
    }

    // A key down for six frames and up for eighteen.
    void press(int key)
    {
        input_->setKey(key, true);
        padFrames(6);
        input_->setKey(key, false);
        padFrames(18);
    }

    // Escape during the fight opens the pause menu, which holds the stage
    // (`where` says where the boss stands); Enter on its first entry goes
    // back to the fight, which moves on.
    void expectEscapePausesTheFight(const std::function<RwV3d()>& where)
    {
        constexpr int escapeKey = 1;
        constexpr int enterKey = 28;
        ASSERT_NE(input_, nullptr) << "the stage was entered without scripted keys";
        UIManager* ui = GetUIManager();
        press(escapeKey);
        ASSERT_EQ(ui->GetCurrentScreenId(), UIScreenId::Pause) << debugText();
        EXPECT_EQ(GetCurrentGameState()->pauseFlag, 1u);
        const RwV3d paused = where();
        padFrames(60);
        const RwV3d still = where();
        EXPECT_TRUE(still.x == paused.x && still.y == paused.y && still.z == paused.z)
            << "the boss moved under the pause menu";
        press(enterKey);
        EXPECT_EQ(ui->GetCurrentScreenId(), kNoScreen);
        EXPECT_EQ(GetCurrentGameState()->pauseFlag, 0u);
        padFrames(60);
        const RwV3d moved = where();
        EXPECT_FALSE(moved.x == paused.x && moved.y == paused.y && moved.z == paused.z)
            << "the fight did not go on after the pause";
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

    // After the defeat, as expectStageClearToTheRanking has it, with the
    // beaten boss standing where it stopped every frame while the stage lasts.
    void expectBeatenBossStandsToTheRanking(GameObject* boss)
    {
        ASSERT_NE(boss->GetPosition(), nullptr);
        const RwV3d stoppedAt = *boss->GetPosition();
        bool stoodStill = true;
        expectStageClearToTheRanking(
            [&]
            {
                const RwV3d at = *boss->GetPosition();
                stoodStill = stoodStill && at.x == stoppedAt.x && at.y == stoppedAt.y &&
                             at.z == stoppedAt.z;
            });
        EXPECT_TRUE(stoodStill);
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
    // its raster and the graphics device alive past the shut-down), and no
    // effect, projectile model or sound the stage asked for was missing.
    void expectShutDownFreesEveryTexture()
    {
        stop();
        // And all the way nothing the stage asked for was missing.
        stagetest::expectNothingAskedForIsMissing(debugText());
        std::istringstream lines(debugText());
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.find("still held"), std::string::npos) << line;
    }

    MainChar* player_ = nullptr;
    InGameHud* hud_ = nullptr;
    std::unique_ptr<dinput8::ScriptedInput> input_;
};

} // namespace bossstagetest
