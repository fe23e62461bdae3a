// The standby character: the swap that brings it in when ch01 is hit by a
// changing projectile, its own states, and the swap back after its turn.
#include "tests/src/player/playerworld.h"

namespace playertest
{
namespace
{

using player::MainChar;

class StandbyStage : public PlayerWorld
{
protected:
    void SetUp() override
    {
        PlayerWorld::SetUp();
        current = this;
        SetPlayerSwap(&StandbyStage::swapHook);
    }
    void TearDown() override
    {
        SetPlayerSwap(nullptr);
        // The fixture deletes made (ch01); the standby character goes here,
        // whichever place the swaps left it in.
        if (ch00 != nullptr) player::DeletePlayer(ch00);
        ch00 = standby = nullptr;
        current = nullptr;
        PlayerWorld::TearDown();
    }

    // What the stage world does: the waiting character is placed where the
    // player stands and the two change places.
    static void swapHook(RwInt32 mode)
    {
        StandbyStage& s = *current;
        if (mode == s.mode || s.standby == nullptr) return;
        RwMatrix at = *RwFrameGetWorldMatrix(RwClumpGetFrame(s.stage.player->GetClump()));
        s.standby->Place(&at);
        MainChar* was = static_cast<MainChar*>(s.stage.player);
        s.stage.player = s.standby;
        s.standby = was;
        s.mode = mode;
    }

    // Makes ch01 and the standby character from one pack, in stream order.
    MainChar* makePair()
    {
        MainChar* p = makePlayer(101, {0, 0, 0}, {0, 0, 1}, true);
        if (p == nullptr) return nullptr;
        standby = ch00 = player::CreatePlayer(100);
        return standby != nullptr ? p : nullptr;
    }

    MainChar* playing() { return static_cast<MainChar*>(stage.player); }

    // The frames the stage gives its current player.
    void play(RwReal seconds)
    {
        const int frames = static_cast<int>(std::lround(seconds * 60.0f));
        for (int i = 0; i < frames; ++i)
        {
            playing()->Update(1.0f / 60.0f);
            pad.advance();
        }
    }

    static inline StandbyStage* current = nullptr;
    MainChar* standby = nullptr;
    MainChar* ch00 = nullptr;
    RwInt32 mode = 0;
};

TEST_F(StandbyStage, AChangingShotSwapsInTheStandbyForNineSeconds)
{
    MainChar* ch01 = makePair();
    ASSERT_NE(ch01, nullptr);
    EXPECT_EQ(ch00->GetObjectType(), 100);
    ch01->health = 4;
    ch01->money = 33;
    RwV3d front{0, 5, 20};
    ch01->OnMessage(Message::Hit, 620, nullptr, reinterpret_cast<GameMessageParam>(&front));
    ASSERT_EQ(playing(), ch00);
    EXPECT_EQ(ch01->health, 4) << "the swap is not a hit";
    EXPECT_NEAR(RwFrameGetWorldMatrix(ch01->frame)->pos.y, -500.0f, 0.01f);
    EXPECT_NEAR(RwFrameGetWorldMatrix(ch00->frame)->pos.y, 0.0f, 0.01f);
    EXPECT_EQ(ch00->health, 4);
    EXPECT_EQ(ch00->money, 33);
    EXPECT_TRUE(outlets.played(58));
    EXPECT_TRUE(outlets.sounded(1127));
    EXPECT_TRUE(outlets.sounded(1124)); // the standby's loop

    play(8.9f);
    EXPECT_EQ(playing(), ch00);
    play(0.2f);
    ASSERT_EQ(playing(), ch01) << "nine seconds after placement the main character is back";
    EXPECT_TRUE(outlets.sounded(1125));
    EXPECT_EQ(ch01->active, 1);
    EXPECT_EQ(ch01->state, 99) << "it appears with a hop";
    EXPECT_NEAR(RwFrameGetWorldMatrix(ch00->frame)->pos.y, -500.0f, 1.0f);
}

TEST_F(StandbyStage, Ch02TakesTheChangingShotAsAHit)
{
    MainChar* ch02 = makePlayer(102);
    ASSERT_NE(ch02, nullptr);
    ch02->health = 4;
    RwV3d front{0, 5, 20};
    ch02->OnMessage(Message::Hit, 620, nullptr, reinterpret_cast<GameMessageParam>(&front));
    EXPECT_EQ(playing(), ch02);
    EXPECT_EQ(ch02->state, 51);
    EXPECT_EQ(ch02->health, 3);
}

TEST_F(StandbyStage, TheStandbyStatesAndHits)
{
    MainChar* ch01 = makePair();
    ASSERT_NE(ch01, nullptr);
    SwapPlayerCharacter(1);
    ASSERT_EQ(playing(), ch00);
    ch00->health = 3;
    // Jump: take-off, rise, fall, land, stand.
    pad.press(player::RoleJump);
    std::vector<RwInt32> states;
    RwReal highest = 0;
    const int frames = 120;
    for (int i = 0; i < frames; ++i)
    {
        ch00->Update(1.0f / 60.0f);
        pad.advance();
        highest = std::max(highest, RwFrameGetWorldMatrix(ch00->frame)->pos.y);
        if (states.empty() || states.back() != ch00->state) states.push_back(ch00->state);
    }
    // The test's rise clip outlasts the arc, so it lands from the rise.
    EXPECT_EQ(states, (std::vector<RwInt32>{2, 3, 5, 0}));
    EXPECT_GT(highest, 15.0f);
    EXPECT_NEAR(RwFrameGetWorldMatrix(ch00->frame)->pos.y, 0.0f, 1.0f);

    // A hit from the front knocks it back and costs a point; a second one
    // during the knock-back is refused.
    ch00->knockback = {0, 0, -1};
    EXPECT_EQ(ch00->ChangeState(51), 1);
    EXPECT_EQ(ch00->state, 6);
    EXPECT_EQ(ch00->health, 2);
    EXPECT_EQ(ch00->immunityMode, 3);
    EXPECT_EQ(ch00->ChangeState(51), 0);
    MainChar::OnClipEnd(6, nullptr); // the base chaining does not apply
    player::MainCharCh00::OnStandbyClipEnd(6, nullptr);
    EXPECT_EQ(ch00->state, 7);
    // States outside its table are ignored.
    EXPECT_EQ(ch00->ChangeState(28), 1);
    EXPECT_EQ(ch00->state, 7);
}

TEST_F(StandbyStage, TheLoopingSoundFollowsTheStandby)
{
    MainChar* ch01 = makePair();
    ASSERT_NE(ch01, nullptr);
    SwapPlayerCharacter(1);
    ASSERT_EQ(playing(), ch00);
    pad.stick(0, 1000);
    play(0.5f);
    ASSERT_FALSE(outlets.movedSounds.empty());
    const auto& [id, at] = outlets.movedSounds.back();
    EXPECT_EQ(id, 1124);
    EXPECT_GT(ch00->position.z, 1.0f) << "it walked";
    EXPECT_FLOAT_EQ(at.z, ch00->position.z);
    EXPECT_FLOAT_EQ(at.x, ch00->position.x);
}

TEST_F(StandbyStage, AScriptedControlSwapsBackFirst)
{
    MainChar* ch01 = makePair();
    ASSERT_NE(ch01, nullptr);
    SwapPlayerCharacter(1);
    ASSERT_EQ(playing(), ch00);
    RwV3d goal{0, 0, 50};
    ch00->BeginScriptedControl(9, 5, &goal);
    EXPECT_EQ(playing(), ch01);
    EXPECT_EQ(ch01->scripted, 1);
    EXPECT_EQ(ch01->scriptedEvent, 9);
}

} // namespace
} // namespace playertest
