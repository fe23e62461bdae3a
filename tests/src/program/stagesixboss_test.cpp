// Stage 6 of the data set played headless from the game flow, as stages 3
// and 12 are: the load reads the track boss's models where the stage makes
// the boss; the start event starts the fight, the train runs its tracks one
// after another while bomb trucks take the others; blasts land on the train
// exactly when its protection and its hit reaction let them; the defeat runs
// the boss stages' script to the stage-clear screen and the ranking.
#include "src/bosses/Stage6Boss.h"
#include "tests/src/program/bossstagesupport.h"
#include "tools/databuilder/stagesix.h"

#include <cstdlib>

namespace
{
using stagetest::debugText;

class StageSixBoss : public bossstagetest::BossStage
{
};

TEST_F(StageSixBoss, FromTheFlowDataToTheBossDefeatAndTheStageClearScreen)
{
    enterStage(databuilder::stageSix, "stage06_pack_trace.txt");
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::TrackBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    EXPECT_EQ(debugText().find("boss points"), std::string::npos);

    // The start event started the fight and opened the stage's title card:
    // the train on track 0, running from its far end toward its start, the
    // trucks on the others.
    frames(30);
    EXPECT_EQ(boss->active, 1);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    bosses::Train* train = boss->GetTrain();
    EXPECT_EQ(train->m_pTrack, boss->GetTrack(0));
    for (int r = 1; r < 4; ++r)
    {
        ASSERT_NE(boss->GetTrack(r)->m_pCar, nullptr) << r;
        EXPECT_EQ(boss->GetTrack(r)->m_pCar->GetObjectType(), bosses::BombTruck::Type);
    }
    const RwV3d from = *train->GetPosition();
    frames(60);
    EXPECT_LT(train->GetPosition()->z, from.z);
    // The card gives way to the HUD, which marks the boss's lives.
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    EXPECT_EQ(hud_->GetBossAppleCount(), 6);

    // Blasts land outside the protection and the hit reaction; the train's
    // tracks are noted at each one: one track over after each run, back and
    // forth across the four.
    std::vector<int> tracks;
    bool hurt = false;
    const Fight fight = fightToDefeat(
        [&] { return boss->GetLife(); },
        [&]
        {
            const int on = train->m_pTrack != nullptr ? boss->TrackIndex(train->m_pTrack) : -1;
            if (on >= 0 && (tracks.empty() || tracks.back() != on)) tracks.push_back(on);
            return train->m_fBlinkTime == 0.0f && train->m_nState != 1;
        },
        [&] { train->OnMessage(Message::Hit4, bosses::BombTruck::Type, nullptr, 0); },
        [&] { hurt = hurt || train->GetPilot()->GetClip() == bosses::TrainPilot::Hurt; });
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << fight.delivered << ", landed " << fight.landed
                                  << "\n"
                                  << debugText();
    EXPECT_EQ(fight.wrong, 0) << fight.firstWrong;
    // Lives go to these blasts and to the trucks' own, nothing else.
    EXPECT_EQ(fight.landed + fight.otherLosses, 6);
    EXPECT_GT(fight.delivered, fight.landed) << "no hit met a closed window";
    EXPECT_TRUE(hurt);
    EXPECT_EQ(fight.hudBehind, 0);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ASSERT_GE(tracks.size(), 3u) << "the train stayed on its first tracks";
    EXPECT_EQ(tracks.front(), 0);
    for (std::size_t i = 1; i < tracks.size(); ++i)
    {
        EXPECT_EQ(std::abs(tracks[i] - tracks[i - 1]), 1) << "run " << i;
        // The sweep turns only at the outer tracks.
        if (i >= 2 && tracks[i] == tracks[i - 2])
        {
            EXPECT_TRUE(tracks[i - 1] == 0 || tracks[i - 1] == 3) << "run " << i;
        }
    }
    ::testing::Test::RecordProperty("frames_to_defeat", fight.frames);

    // Beaten: nothing of the boss moves any more, the boss stays in the
    // stage.
    expectBeatenBossStandsToTheRanking(boss);
    expectShutDownFreesEveryTexture();
}

} // namespace
