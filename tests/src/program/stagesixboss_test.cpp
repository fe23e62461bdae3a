// Stage 6 of the data set played headless from the game flow, as stages 3
// and 12 are: the load reads the track boss's models where the stage makes
// the boss; the start event starts the fight, the train runs its tracks one
// after another while bomb trucks take the others; blasts land on the train
// exactly when its protection and its hit reaction let them; the defeat runs
// the boss stages' script to the stage-clear screen and the ranking. The cars
// carry the frames the boss looks for (the pilot's seat, the cannons, the
// doors' mount), and every track the train leaves finds a truck free.
#include "src/bosses/Stage6Boss.h"
#include "src/common/objectservices.h"
#include "src/objects/AmmoManager.h"
#include "tests/src/program/bossstagesupport.h"
#include "tools/databuilder/stagesix.h"

#include <cmath>
#include <cstdlib>

namespace
{
using stagetest::debugText;

RwV3d plus(RwV3d a, RwV3d b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

void expectNear(const RwV3d& got, const RwV3d& want, RwReal within, const char* what)
{
    EXPECT_NEAR(got.x, want.x, within) << what;
    EXPECT_NEAR(got.y, want.y, within) << what;
    EXPECT_NEAR(got.z, want.z, within) << what;
}

// The shot of the type that the last spawn made, or null.
Ammo* lastShot(RwInt32 type)
{
    auto* ammo = dynamic_cast<StageAmmoManager*>(GetAmmoManager());
    if (ammo == nullptr) return nullptr;
    Ammo* last = nullptr;
    for (RwInt32 i = 0; i < AmmoManager::SlotCount; ++i)
        if (Ammo* a = ammo->GetSlot(i); a != nullptr && a->GetObjectType() == type)
            if (last == nullptr || a->GetSerial() > last->GetSerial()) last = a;
    return last;
}

// A spare box car set down just right of the player, running along +z: its
// first cannon, on its left, fires at the player from its own frame, and its
// doors stand at their mount on that side. The car goes off again after.
void expectTheCannonAndDoorsStandAtTheirFrames(bosses::BoxCar* car)
{
    const RwV3d q = *bosses::PlayerPosition();
    bosses::TrackNode from, to;
    from.m_vPos = {q.x + 50, 0, q.z};
    to.m_vPos = {q.x + 50, 0, q.z + 100};
    car->PlaceOnTrack(0, &from, &to, nullptr);
    car->Update(0.0f);
    expectNear(car->Doors().World()->pos, plus(from.m_vPos, databuilder::stageSixDoorMount), 0.01f,
               "doors");
    bosses::BoxCar::OnClipEnd(0, car);
    Ammo* shot = lastShot(bosses::BoxCar::CannonShot);
    ASSERT_NE(shot, nullptr) << "cannon 1 held its fire\n" << debugText();
    expectNear(*shot->GetPosition(), plus(from.m_vPos, databuilder::StageSixCannons()[0].at),
               0.01f, "cannon 1's shot");
    GetAmmoManager()->RemoveAmmo(shot->GetHandle());
    car->RemoveFromTrack();
}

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
    // The pilot rides on the train's seat, not at its root; the train moves
    // on by a frame's step after the pilot is placed.
    expectNear(train->GetPilot()->Model().World()->pos,
               plus(*train->GetPosition(), databuilder::stageSixSeat), 2.0f, "pilot");
    expectTheCannonAndDoorsStandAtTheirFrames(boss->GetSpareBoxCar(0));
    if (HasFatalFailure()) return;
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
