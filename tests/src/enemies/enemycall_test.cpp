// A caller's group answering its call: an enemy in a state of action 9 calls
// the enemies of kinds 10 and 11, one of each list every ten frames, with
// message 102. A called enemy takes the caller's place as its own target
// (attacker code 2), steps its machine against it, and its condition type 11
// with parameter 4 (within its whistled-at range) moves it into the answering
// state, which walks it to where the caller stood. Enemies of other kinds and
// defeated members are not called and do not move.
#include "tests/src/enemies/enemyworld.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace enemyworld;

// The stage's enemy lists: the live enemies of the test, in spawn order.
class Roster : public Manager
{
public:
    std::vector<SmallEnemyObject*> listed;
    SmallEnemy* NextEnemy(RwInt32 restart) override
    {
        if (restart) next = 0;
        return next < listed.size() ? listed[next++] : nullptr;
    }
    SmallEnemy* FindEnemy(RwInt32 id) override
    {
        for (SmallEnemyObject* e : listed)
            if (e->GetId() == id) return e;
        return nullptr;
    }

private:
    std::size_t next = 0;
};

// Kind K waits in state K01 until its call comes (type 11, parameter 4),
// then walks (action 24, 60 units a second) to where its caller was.
std::string memberFsm(RwInt32 kind)
{
    const std::string wait = std::to_string(kind * 100 + 1);
    const std::string walk = std::to_string(kind * 100 + 2);
    return "S\n1.0 min 50.0 max 50.0 0.0 0.0 " + wait + " " + wait + " 6 16\nT\n11 near 4 to " +
           walk + " 0\nS\n1.0 min 50.0 max 50.0 60.0 0.0 " + walk + " " + walk + " 6 24\n";
}

class EnemyCall : public ActionWorld
{
protected:
    void SetUp() override
    {
        ActionWorld::SetUp();
        stage.enemyManager = &roster;
        // Every enemy here shares the kind block; the player (the distance
        // the range test reads) stands within the range of all of them.
        kindBlock.Real(EnemyWord::CheckWhistledArea) = 400.0f;
        stage.player.MoveTo({0, 0, -150});
    }
    void TearDown() override
    {
        stage.enemyManager = &stage.manager;
        ActionWorld::TearDown();
    }

    SmallEnemyObject& add(RwInt32 kind, const std::string& fsm, RwV3d at)
    {
        SmallEnemyObject& e = spawn(kind, fsm, at);
        roster.listed.push_back(&e);
        return e;
    }

    // One frame of every enemy, the caller first.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            for (SmallEnemyObject* e : roster.listed)
                pass(*e, dt);
            clock += dt;
        }
    }

    Roster roster;
};

TEST_F(EnemyCall, TheCalledKindsAnswerTheirCallerAndWalkToIt)
{
    const RwV3d callerAt{0, 10, 0};
    SmallEnemyObject& caller = add(1, oneAction(9, 0.0f), callerAt);
    SmallEnemyObject& first10 = add(10, memberFsm(10), {100, 10, 0});
    SmallEnemyObject& second10 = add(10, memberFsm(10), {-100, 10, 0});
    SmallEnemyObject& one11 = add(11, memberFsm(11), {0, 10, 100});
    SmallEnemyObject& bystander = add(12, memberFsm(12), {0, 10, -100});
    ASSERT_EQ(caller.Runner().GetState(), 101);

    // The entry lists the kinds' enemies; list B (kind 11) calls first, five
    // frames in, list A (kind 10) at ten frames, one enemy each time.
    tick(4);
    EXPECT_EQ(one11.Runner().GetState(), 1101);
    tick(2);
    EXPECT_EQ(one11.Runner().GetState(), 1102) << "kind 11 answers the fifth frame's call";
    EXPECT_EQ(first10.Runner().GetState(), 1001);
    tick(5);
    EXPECT_EQ(first10.Runner().GetState(), 1002) << "the first of kind 10 at the tenth";
    EXPECT_EQ(second10.Runner().GetState(), 1001) << "one enemy of a list per call";
    tick(10);
    EXPECT_EQ(second10.Runner().GetState(), 1002);
    EXPECT_EQ(bystander.Runner().GetState(), 1201) << "kind 12 is no caller's";

    // The answering enemies walk to where the caller stood when they were
    // called: two seconds at 60 units a second bring them well on their way.
    const RwReal before = groundDistance(where(first10), callerAt);
    tick(60);
    EXPECT_LT(groundDistance(where(first10), callerAt), before - 60.0f);
    EXPECT_LT(groundDistance(where(second10), callerAt), 60.0f);
    EXPECT_LT(groundDistance(where(one11), callerAt), 60.0f);
    EXPECT_NEAR(groundDistance(where(bystander), callerAt), 100.0f, 0.5f);
}

TEST_F(EnemyCall, ADefeatedMemberAndOneOutOfRangeStayPut)
{
    // The range test reads the distance to the player: a member farther from
    // it than its whistled-at range takes the call but does not answer.
    kindBlock.Real(EnemyWord::CheckWhistledArea) = 200.0f;
    add(1, oneAction(9, 0.0f), {0, 10, 0});
    SmallEnemyObject& defeated = add(10, memberFsm(10), {50, 10, 0});
    SmallEnemyObject& far = add(10, memberFsm(10), {0, 10, 150});
    defeated.Props().Int(EnemyWord::Defeated) = 1;
    tick(30);
    EXPECT_EQ(defeated.Runner().GetState(), 1001) << "a defeated enemy takes no call";
    EXPECT_EQ(far.Runner().GetState(), 1001) << "300 from the player, 200 its range";
}
} // namespace
