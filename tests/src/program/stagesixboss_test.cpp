// Stage 6 of the data set, headless, from its start to the track boss's
// defeat and the end of the stage: the load reads the boss's models where
// the stage makes the boss, the start event's chain starts the fight, the
// train runs its tracks, blasts wear its life down, and the watch on the
// boss's life ends the stage.
#include "src/bosses/Stage6Boss.h"
#include "src/common/bossservices.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stagesix.h"

namespace
{
using namespace stagetest;

std::vector<std::string>& traced()
{
    static std::vector<std::string> lines;
    return lines;
}

class StageSixBoss : public StageProgram
{
protected:
    void TearDown() override
    {
        SetPackTrace(nullptr, nullptr);
        StageProgram::TearDown();
    }

    void writeDataSetPacks()
    {
        std::string error;
        ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
        std::vector<databuilder::PackContents> packs;
        ASSERT_TRUE(databuilder::CollectDataSetPacks(packs, error)) << error;
        ASSERT_TRUE(databuilder::WritePackSet(folder_, packs, error)) << error;
        databuilder::StopSharedEngine();
    }

    void step(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            GetSceneSwitcher()->Frame(0.1f);
    }
};

TEST_F(StageSixBoss, FromTheStartToTheBossDefeatAndTheStageEnd)
{
    writeDataSetPacks();
    traced().clear();
    SetPackTrace(
        [](const PackTraceEntry& e, void*)
        {
            // The character pack's reads come before the stage's.
            if (e.kind == PackTraceKind::object && e.stateId == databuilder::stageOneStateId)
                traced().push_back(FormatPackTraceEntry(e));
        },
        nullptr);
    start();
    goTo(databuilder::stageOneStateId, 6);
    SetPackTrace(nullptr, nullptr);

    // Every read of the load, the boss's among them, found what it asked
    // for in its turn.
    const std::vector<std::string> expected = databuilder::ManifestTraceLines(
        databuilder::StageSixManifest(1), databuilder::stageOneStateId);
    ASSERT_EQ(traced().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(traced()[i], expected[i]) << i;

    ::StageWorld* world = GetStageWorld();
    ASSERT_NE(world, nullptr);
    auto* boss = dynamic_cast<bosses::TrackBoss*>(world->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    EXPECT_EQ(debugText().find("boss points"), std::string::npos);

    // The start event's chain starts the fight: the train on track 0, the
    // trucks on the others.
    step(3);
    EXPECT_EQ(boss->active, 1);
    bosses::Train* train = boss->GetTrain();
    EXPECT_EQ(train->m_pTrack, boss->GetTrack(0));
    for (int r = 1; r < 4; ++r)
        EXPECT_NE(boss->GetTrack(r)->m_pCar, nullptr);
    const RwV3d from = *train->GetPosition();
    step(10);
    EXPECT_LT(train->GetPosition()->z, from.z);

    // Blasts reach the train whenever its protection lets them, until its
    // life is gone; the stage then ends on the watch's event.
    // The boss is deleted when the stage is left: its life is read only
    // while the stage runs.
    int frames = 0;
    RwInt32 life = boss->GetLife();
    while (GetCurrentStateId() == databuilder::stageOneStateId && frames < 3000)
    {
        life = boss->GetLife();
        if (life > 0) train->OnMessage(Message::Hit4, 506, nullptr, 0);
        step();
        ++frames;
    }
    EXPECT_EQ(life, 0);
    EXPECT_EQ(GetCurrentStateId(), 10) << debugText();

    // Shut down in the ranking: its dictionary frees every texture, none
    // held elsewhere (which would keep the graphics device alive).
    stop();
    EXPECT_EQ(debugText().find("still held"), std::string::npos);
}

} // namespace
