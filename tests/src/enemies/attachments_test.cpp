// The per-kind attachments driven by an enemy that is not set up (its state
// word, frame time and property position are set by hand) and frames made
// here: the move counter, the spotlight, the item in the hand, the cover's
// lift, the balloon's two throws and the thrower's throw and standing check.
#include "src/enemies/MOExtraProc.h"

#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/smallenemy.h"
#include "src/services/random.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <vector>

namespace attachments_test {

namespace
{
// Runs each attachment's Update by hand and checks what comes out: calls recorded by the spotlight
// and ammo doubles, and values left in the owner's property words or the attachment's own fields.
// The fixture registers the doubles as services, gives the owner a fixed step of 0.05 s and owns
// the frames used as hands and lights. Tests write a state with enter and then call Update, so
// elapsed time is the number of calls times 0.05. Several attachments act on a change of state, so
// the order of enter and Update matters.
class Spotlights : public SpotlightManager
{
public:
    std::vector<const RwMatrix*> added, removed;
    void Add(const RwMatrix* target, RwInt32) override { added.push_back(target); }
    void Remove(const RwMatrix* target) override { removed.push_back(target); }
};

// Records shots by value, since the position pointers need not outlive the call. Clones are bare
// clumps with a frame, whatever type is asked for, so no model data is needed.
class Ammo : public AmmoManagerDouble
{
public:
    struct Shot
    {
        RwInt32 type;
        RwV3d from, to;
    };
    std::vector<Shot> shots;
    RwInt32 SpawnAmmo(RwInt32 type, const RwV3d* from, const void* aim, std::intptr_t) override
    {
        shots.push_back({type, *from, *static_cast<const RwV3d*>(aim)});
        return 1;
    }
    RwClump* CloneModel(RwInt32) override
    {
        RwClump* clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        return clump;
    }
};

class Player : public MainCharDouble
{
public:
    RwV3d position{100, 0, 0};
    RwV3d* GetPosition() override { return &position; }
};

class Stage : public StageWorldDouble
{
public:
    Player player;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return &player; }
};

RwClump* emptyModel(const char*)
{
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    return clump;
}

class Attachments : public StartedEngine
{
protected:
    RwUInt32 arenaSize() const override { return 1024 * 1024; }
    void attachPlugins() override { ASSERT_TRUE(RwWorldPluginRegister()); }
    void SetUp() override
    {
        StartedEngine::SetUp();
        SetSpotlightManager(&spots);
        SetAmmoManager(&ammo);
        SetStageWorld(&stage);
        SetAttachmentModelLoader(emptyModel);
        owner.UpdateFrameTime(0.05f);
    }
    void TearDown() override
    {
        for (RwFrame* f : frames)
            RwFrameDestroy(f);
        SetAttachmentModelLoader(nullptr);
        SetStageWorld(nullptr);
        SetAmmoManager(nullptr);
        SetSpotlightManager(nullptr);
        StartedEngine::TearDown();
    }
    RwFrame* frameAt(RwV3d at)
    {
        RwFrame* f = RwFrameCreate();
        RwFrameTranslate(f, &at, rwCOMBINEREPLACE);
        frames.push_back(f);
        return f;
    }
    void enter(RwInt32 state) { owner.Props().Int(EnemyWord::State) = state; }

    Spotlights spots;
    Ammo ammo;
    Stage stage;
    SmallEnemyObject owner;
    std::vector<RwFrame*> frames;
};
} // namespace

TEST_F(Attachments, TheMoveCounterIsCappedAndClearedWhenStandingStill)
{
    MOExtraProcMoveCounter counter;
    counter.Init();
    counter.Bind(&owner);
    owner.Props().SetV3d(EnemyWord::Position, {1, 0, 0});
    counter.SetValue(100.0f);
    counter.Update();
    EXPECT_FLOAT_EQ(counter.GetValue(), 81.0f);
    owner.Props().SetV3d(EnemyWord::Position, {2, 0, 0});
    counter.Update();
    EXPECT_FLOAT_EQ(counter.GetValue(), 81.0f);
    // Positions run 1, 2, 1. The third differs from the second but equals the first, and that is
    // what counts as standing still.
    owner.Props().SetV3d(EnemyWord::Position, {1, 0, 0});
    counter.Update();
    EXPECT_FLOAT_EQ(counter.GetValue(), 0.0f) << "back where it stood two updates before";
}

TEST_F(Attachments, TheSpotlightStaysOnFromOneLitStateToTheOther)
{
    MOExtraProcLight light;
    light.Init();
    light.Load(&owner);
    light.light = frameAt({0, 10, 0});
    enter(3901);
    light.Update();
    enter(3905);
    light.Update();
    enter(3926);
    light.Update();
    // Three states in a row give one Add and no Remove, so passing between them must not switch
    // the light off and on.
    EXPECT_EQ(spots.added.size(), 1u);
    EXPECT_TRUE(spots.removed.empty());
    EXPECT_EQ(spots.added[0], light.GetLightMatrix());
    // A lit spotlight does not outlive its enemy.
    light.Release();
    EXPECT_EQ(spots.removed.size(), 1u);
}

TEST_F(Attachments, TheHandItemIsHeldAfterItsDelay)
{
    MOExtraProcHandItem hand;
    hand.Init();
    hand.Load(&owner);
    EXPECT_NE(hand.item, nullptr);
    hand.Rearm();
    EXPECT_EQ(hand.phase, 0) << "no hand frame: not rearmed";
    EXPECT_EQ(hand.SetItem(ammo.CloneModel(615), frameAt({0, 3, 0})), 1);
    // Eleven steps make 0.55 s, short of the 0.6 s delay. The twelfth should reach it, and the one
    // after allows for rounding in the sum of 0.05f.
    for (int i = 0; i < 11; ++i)
        hand.Update();
    EXPECT_EQ(hand.phase, 0);
    hand.Update();
    hand.Update();
    EXPECT_EQ(hand.phase, 1) << "0.6 s";
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(hand.item))->pos.y, 3.0f);
    hand.Release();
}

TEST_F(Attachments, TheCoverLowersItsEnemyAndRaisesItAgain)
{
    MOExtraProcCover cover;
    cover.Init();
    cover.Load(&owner, &owner);
    enter(1406);
    RwReal lowest = 0.0f;
    int frames = 0;
    for (; frames < 200; ++frames)
    {
        // Resetting the height before each update keeps the offsets from adding up, so the value
        // read afterwards is this frame's offset alone.
        owner.Props().Real(EnemyWord::Position + 1) = 0.0f;
        cover.Update();
        const RwReal y = owner.Props().Real(EnemyWord::Position + 1);
        lowest = std::min(lowest, y);
        // Ignoring zeros in frames 0 to 5 keeps the loop from ending before the enemy has been
        // lowered. The expected end is 3.466 + 0.769 = 4.235 s, near frame 85, so 200 is only a
        // limit.
        if (frames > 5 && y == 0.0f) break;
    }
    EXPECT_FLOAT_EQ(lowest, -10.0f) << "capped at 10";
    // Up for 3.466 s, then down from 10 at 13 per second: 4.2 s in all.
    EXPECT_NEAR(frames * 0.05f, 3.466f + 10.0f / 13.0f, 0.1f);
    cover.Release();
}

TEST_F(Attachments, TheBalloonThrowsWithEachHandInTurn)
{
    MOExtraProcBalloon balloon;
    balloon.Init(&owner, &owner);
    balloon.Load(&owner);
    balloon.handRight = frameAt({0, 50, 3});
    balloon.handLeft = frameAt({0, 50, -3});
    enter(1227);
    std::vector<int> throwFrames;
    // Counting from 1 makes frame * 0.05 the time after that update: the throws are due near
    // frames 16 and 36, with one frame of slack. Running on to 2.5 s would show a third throw
    // before then.
    for (int frame = 1; frame <= 50; ++frame)
    {
        const std::size_t before = ammo.shots.size();
        balloon.Update();
        if (ammo.shots.size() != before) throwFrames.push_back(frame);
    }
    // Right hand at 0.8 s, left at 1.8 s.
    ASSERT_EQ(throwFrames.size(), 2u);
    EXPECT_NEAR(throwFrames[0] * 0.05f, 0.8f, 0.051f);
    EXPECT_NEAR(throwFrames[1] * 0.05f, 1.8f, 0.051f);
    EXPECT_EQ(ammo.shots[0].type, 638);
    EXPECT_FLOAT_EQ(ammo.shots[0].from.z, 3.0f);
    EXPECT_FLOAT_EQ(ammo.shots[0].to.y, 46.0f) << "4 below the hand";
    EXPECT_NEAR(ammo.shots[0].to.x, 100.0f, 7.0f) << "near the player";
    EXPECT_FLOAT_EQ(ammo.shots[1].from.z, -3.0f);

    // Leaving while a window is open throws at once.
    ammo.shots.clear();
    // One update in another state makes the next 1227 a fresh entry, with its times starting from
    // 0 again.
    enter(1226);
    balloon.Update();
    enter(1227);
    // 13 steps are 0.65 s: the right hand's window is open, but its throw at 0.8 s is still to
    // come. Leaving now must give just that one shot.
    for (int i = 0; i < 13; ++i)
        balloon.Update();
    EXPECT_EQ(balloon.windowRight, 1);
    enter(1201);
    balloon.Update();
    EXPECT_EQ(ammo.shots.size(), 1u);
    balloon.Release();
}

TEST_F(Attachments, TheThrowerThrowsWhenItsItemLeavesTheHandAndChecksItsStanding)
{
    MOExtraProcThrower thrower;
    thrower.Init();
    thrower.Load(&owner);
    thrower.handMatrix = RwFrameGetMatrix(frameAt({0, 8, 0}));
    enter(2505);
    // Five steps make 0.25 s, just past 0.2167 s, while four would make only 0.2 s. They also
    // supply the five position records, all alike because the owner never moves.
    for (int i = 0; i < 5; ++i)
        thrower.Update();
    EXPECT_EQ(thrower.showItem1 + thrower.showItem2, 1) << "shown from 0.2167 s";
    EXPECT_EQ(owner.Props().Int(EnemyWord::StoodStill), 1) << "five equal positions";
    enter(2501);
    thrower.Update();
    ASSERT_EQ(ammo.shots.size(), 1u) << "leaving the state throws";
    EXPECT_TRUE(ammo.shots[0].type == 627 || ammo.shots[0].type == 628);
    EXPECT_FLOAT_EQ(ammo.shots[0].from.y, 8.0f);
    EXPECT_FLOAT_EQ(ammo.shots[0].to.z, 60.0f) << "60 ahead of the player";

    // Standing is measured again only after five new records.
    enter(2504);
    for (int i = 0; i < 4; ++i)
    {
        thrower.Update();
        EXPECT_EQ(owner.Props().Int(EnemyWord::StoodStill), 0) << i;
    }
    thrower.Update();
    EXPECT_EQ(owner.Props().Int(EnemyWord::StoodStill), 1);
    thrower.Release();
}

// A direct change from one holding state to the other may choose the other
// item for the new state; the item that leaves the hand is the one thrown.
TEST_F(Attachments, TheThrowerThrowsTheItemThatLeftItsHand)
{
    MOExtraProcThrower thrower;
    thrower.Init();
    thrower.Load(&owner);
    thrower.handMatrix = RwFrameGetMatrix(frameAt({0, 8, 0}));
    int otherChosen = 0;
    // The choice is random, so fixed seeds make it repeatable and 100 of them give both outcomes a
    // chance. Each pass puts back the same start, item 1 shown and 2505 as the last state, so that
    // Update sees a direct change to 2539.
    for (std::uint32_t seed = 1; seed <= 100; ++seed)
    {
        RandomSeed(seed);
        thrower.chosenItem = 1;
        thrower.showItem1 = 1;
        thrower.showItem2 = 0;
        thrower.lastState = 2505;
        enter(2539);
        ammo.shots.clear();
        thrower.Update();
        ASSERT_EQ(ammo.shots.size(), 1u) << seed;
        // Update may already have picked item 2 for the new state, so the type has to come from
        // the item that was shown, not from chosenItem.
        EXPECT_EQ(ammo.shots[0].type, 627) << "item 1 was in the hand; seed " << seed;
        if (thrower.chosenItem == 2) ++otherChosen;
    }
    // If no seed chose item 2, the loop could not tell the shown item from the chosen one and
    // would prove nothing.
    EXPECT_GT(otherChosen, 0) << "the new state chose item 2 at times";
    thrower.Release();
}
}  // namespace attachments_test
