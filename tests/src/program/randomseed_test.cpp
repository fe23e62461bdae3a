// The program's start-up seeds the generator every subsystem draws from with
// the seed source's seed: the same seed gives the enemies the same decisions,
// another seed others.
#include "tests/src/program/stagetestsupport.h"

#include "src/enemies/EnemyFsm.h"
#include "src/framework/framework.h"

#include <vector>

namespace
{
class RandomSeedAtStartUp : public stagetest::StageProgram
{
protected:
    void TearDown() override
    {
        StageProgram::TearDown();
        SetRandomSeedSource(nullptr);
    }

    // The program started with the seed, then an enemy's even choice between
    // two states drawn again and again.
    std::vector<RwInt32> decisionsAfterStartWith(unsigned (*seed)())
    {
        SetRandomSeedSource(seed);
        start();
        FsmTransition turn;
        turn.AddTarget(1, 50);
        turn.AddTarget(2, 50);
        std::vector<RwInt32> picks;
        for (int i = 0; i < 32; ++i)
            picks.push_back(turn.PickTarget());
        stop();
        return picks;
    }
};

TEST_F(RandomSeedAtStartUp, TheSeedSourceDecidesTheEnemiesChoices)
{
    const auto three = [] { return 3u; };
    const auto four = [] { return 4u; };
    const std::vector<RwInt32> first = decisionsAfterStartWith(three);
    EXPECT_EQ(decisionsAfterStartWith(three), first);
    EXPECT_NE(decisionsAfterStartWith(four), first);
}
} // namespace
