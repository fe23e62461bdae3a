// The factory the stage reaches through CreateBoss: which types make a boss,
// and the refusal of a boss stage whose data holds too few boss points.
#include "src/bosses/Stage3Boss.h"
#include "src/bosses/UfoBoss.h"
#include "tests/src/bosses/bossarena.h"

#include <typeinfo>

namespace
{
using namespace bosstest;

class BossFactoryTest : public BossArena
{
};

TEST_F(BossFactoryTest, MakesTheBuiltBossesAndRefusesShortCourses)
{
    struct Case
    {
        RwInt32 type;
        int points;
        const char* made; // null: no boss
        bool said;        // the refusal is in the debug text
    };
    const Case cases[] = {
        {501, 10, typeid(bosses::Stage3Boss).name(), false},
        {501, 12, typeid(bosses::Stage3Boss).name(), false},
        {501, 9, nullptr, true},
        {501, 0, nullptr, true},
        {507, 0, typeid(bosses::UfoBoss).name(), false},
        {504, 10, nullptr, false}, // a train car id
        {500, 10, nullptr, false},
        {530, 10, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " with " << c.points);
        debugLines().clear();
        events.points.assign(static_cast<std::size_t>(c.points), RwV3d{0, 0, 0});
        BossObject* boss = enter(c.type);
        if (c.made == nullptr)
            EXPECT_EQ(boss, nullptr);
        else
        {
            ASSERT_NE(boss, nullptr);
            EXPECT_STREQ(typeid(*boss).name(), c.made);
            EXPECT_EQ(boss->GetObjectType(), c.type);
        }
        EXPECT_EQ(logged("boss points"), c.said);
        EXPECT_EQ(DeleteBoss(stage.boss), 0);
        stage.boss = nullptr;
    }
}

TEST_F(BossFactoryTest, StageWithoutItsBossPlaysOnAndItsWatchEndsIt)
{
    // The stage data names the stage-3 boss but lists only three points:
    // the stage runs without a boss, its HUD shows no life and the watch
    // on the boss's life runs at once.
    events.points.assign(3, RwV3d{0, 0, 0});
    EXPECT_EQ(enter(501), nullptr);
    EXPECT_TRUE(logged("needs 10 boss points"));
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(501)].count, 0);
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(510)].count, 0);
}

TEST_F(BossFactoryTest, StartResetsTheCommonFields)
{
    struct Case
    {
        RwInt32 playerType;
        RwInt32 finalPhaseLife;
        RwInt32 life;
    };
    const Case cases[] = {{101, 3, 6}, {102, 4, 8}, {100, 3, 8}};
    events.points.assign(10, RwV3d{0, 0, 0});
    for (const Case& c : cases)
        for (RwInt32 type : {501, 507})
        {
            SCOPED_TRACE(testing::Message() << c.playerType << " against " << type);
            player.type = c.playerType;
            BossObject* boss = enter(type);
            ASSERT_NE(boss, nullptr);
            EXPECT_EQ(boss->active, 0);
            EXPECT_EQ(boss->finalPhase, 0);
            EXPECT_EQ(boss->skipUpdate, 0);
            EXPECT_EQ(boss->GetFinalPhaseLife(), c.finalPhaseLife);
            EXPECT_EQ(boss->GetLife(), c.life);
            boss->Activate();
            EXPECT_EQ(boss->active, 1);
            DeleteBoss(stage.boss);
            stage.boss = nullptr;
        }
}

} // namespace
