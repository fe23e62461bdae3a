// The player's attacks on a small stage: the swing's sweep from the centre to
// the item's tip, and what an attack sends to what it reaches.
#include "tests/src/player/playerworld.h"

namespace playertest
{
namespace
{

using player::MainChar;

TEST_F(PlayerWorld, TheSwingHitsTheEnemyInFrontAndMissesTheOneBehind)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    EnemyDouble front({2, 0, 8});
    EnemyDouble behind({-2, 0, -14});
    registry.Register(&front);
    registry.Register(&behind);
    pad.press(player::RoleAttack);
    std::vector<RwInt32> states;
    run(1.0f,
        [&]
        {
            if (states.empty() || states.back() != p->state) states.push_back(p->state);
        });
    EXPECT_EQ(states.front(), 28);
    EXPECT_NE(std::find(states.begin(), states.end(), 29), states.end());
    EXPECT_GE(front.count(Message::AttackMove1), 1);
    EXPECT_EQ(behind.count(Message::AttackMove1), 0);
    EXPECT_TRUE(outlets.sounded(1106)); // ch01's swing
    registry.Unregister(&front);
    registry.Unregister(&behind);
}

} // namespace
} // namespace playertest
