// The player's attack number: its object type times 100 plus the serial that
// every new swing advances, so that an enemy struck by two swings takes two
// blows while the frames of one swing count once.
#include "tests/src/player/playerworld.h"

namespace playertest
{
namespace
{

using player::MainChar;

TEST_F(PlayerWorld, EachSwingHasItsOwnAttackNumber)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    const RwInt32 type = p->GetObjectType();
    EXPECT_EQ(p->GetAttackNumber(), 100 * type + p->attackSerial);
    std::vector<RwInt32> numbers{p->GetAttackNumber()};
    auto note = [&]
    {
        if (numbers.back() != p->GetAttackNumber()) numbers.push_back(p->GetAttackNumber());
    };
    for (int swing = 0; swing < 2; ++swing)
    {
        pad.press(player::RoleAttack);
        run(0.1f, note);
        pad.release(player::RoleAttack);
        run(1.4f, note);
    }
    ASSERT_GE(numbers.size(), 3u) << "two swings, two new numbers";
    for (std::size_t i = 1; i < numbers.size(); ++i)
    {
        EXPECT_EQ(numbers[i] / 100, type);
        EXPECT_EQ(numbers[i] % 100, (numbers[i - 1] % 100 + 1) % 100);
    }
}

} // namespace
} // namespace playertest
