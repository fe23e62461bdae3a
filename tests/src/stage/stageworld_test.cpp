// The stage world's own operations: the actor list and its listed types,
// the kept looping effects, the player swap and the defeat counters.
#include "src/stage/StageWorld.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace stageworld_test {

namespace
{

// Works on stage::StageWorld through its public lists and counters, mostly on a world of the
// fixture's own that is not in the global slot. Actors sit packed at the front of a fixed array,
// and a removal fills the hole with the last one, so updates and listed types must cope with
// actors changing place. Kept effects close up in order instead. The doubles record releases,
// updates and placements. The final test covers the global slot and who may destroy the world in
// it.
std::vector<std::string> released;

// The type identifies the actor to the world. The stopped flag decides whether RebuildListedTypes
// puts that type in its list.
class Actor final : public StagePartnerDouble
{
public:
    Actor(RwInt32 type, RwInt32 stopped) : type_(type), stopped_(stopped) {}
    RwInt32 GetObjectType() override { return type_; }
    RwInt32 IsStopped() override { return stopped_; }
    RwInt32 Release() override
    {
        // Logs the type, so a test can tell which actors were released and in what order.
        released.push_back(std::to_string(type_));
        return 1;
    }

private:
    RwInt32 type_;
    RwInt32 stopped_;
};

// Counts its updates; one set to leave does what a follower out of stamina
// does at the end of its update: asks the world to remove it.
class UpdatedActor final : public StagePartnerDouble
{
public:
    // All actors of a case share one order vector, which therefore shows the sequence across the
    // whole list. The actors keep references, so the world and the vector must outlive them.
    UpdatedActor(stage::StageWorld& world, RwInt32 type, std::vector<RwInt32>& order)
        : world_(world), type_(type), order_(order)
    {
    }
    RwInt32 GetObjectType() override { return type_; }
    RwInt32 Update(RwReal) override
    {
        // Logged before the actor may leave, so its last update counts too.
        order_.push_back(type_);
        if (!leaves) return 1;
        // The last thing done with this object: the world gives the actor up here, so no member is
        // read afterwards.
        world_.RemoveActor(type_);
        return 0;
    }
    bool leaves = false;

private:
    stage::StageWorld& world_;
    RwInt32 type_;
    std::vector<RwInt32>& order_;
};

class Player final : public MainCharDouble
{
public:
    explicit Player(RwInt32 kind) : kind_(kind) {}
    RwInt32 GetObjectType() override { return kind_; }
    // Counts the calls only; the swap test uses it to see which character was put into the stage
    // and how often.
    RwInt32 Place(const RwMatrix*) override
    {
        ++placed;
        return 1;
    }
    int placed = 0;

private:
    RwInt32 kind_;
};

class StageWorldTest : public ::testing::Test
{
protected:
    void SetUp() override { released.clear(); }
    // Deletes whatever is still listed. Anything a test takes out of a list is no longer covered
    // here, and objects on the stack must not be left in either list.
    void TearDown() override
    {
        for (RwInt32 i = 0; i < world.actorCount; ++i)
            delete world.m_pNPC[i];
        for (RwInt32 i = 0; i < world.keptEffectCount; ++i)
            delete world.keptEffects[i];
    }
    stage::StageWorld world;
};

TEST_F(StageWorldTest, RemovingAnActorMovesTheLastIntoItsSlot)
{
    ASSERT_TRUE(world.AppendActor(new Actor(103, 0)));
    ASSERT_TRUE(world.AppendActor(new Actor(104, 1)));
    ASSERT_TRUE(world.AppendActor(new Actor(105, 0)));
    world.RebuildListedTypes();
    // Only 104 was created as stopped.
    ASSERT_EQ(world.GetListedTypeCount(), 1);

    // A type not in the list changes nothing.
    world.RemoveActor(110);
    EXPECT_EQ(world.actorCount, 3);
    EXPECT_TRUE(released.empty());

    world.RemoveActor(103);
    EXPECT_EQ(world.actorCount, 2);
    // From {103, 104, 105} the last actor moves into slot 0, giving {105, 104}. The slot it came
    // from is set to null.
    EXPECT_EQ(world.m_pNPC[0]->GetObjectType(), 105);
    EXPECT_EQ(world.m_pNPC[1]->GetObjectType(), 104);
    EXPECT_EQ(world.m_pNPC[2], nullptr);
    // A stopped actor leaves the listed types with it.
    world.RemoveActor(104);
    EXPECT_EQ(world.GetListedTypeCount(), 0);
    // 105 is still in the world, so it has not been released.
    EXPECT_EQ(released, (std::vector<std::string>{"103", "104"}));
    EXPECT_EQ(world.FindActorByType(105), world.m_pNPC[0]);
    EXPECT_EQ(world.FindActorByType(103), nullptr);
}

// An actor that leaves in its own update hands its slot to the last actor:
// that one still runs this frame, once, and so does everyone else.
TEST_F(StageWorldTest, AnActorLeavingInItsUpdateSkipsNoOtherActor)
{
    // Order is the sequence of updates in the first frame and left the slots after it. When 110
    // and 112 leave, 110 runs and 112 moves into slot 0; it runs there and leaves, and 111 moves
    // in and runs. An update loop that stepped on after a removal would miss the actor that had
    // just moved in.
    const struct
    {
        const char* what;
        std::vector<RwInt32> leaving;
        std::vector<RwInt32> order;
        std::vector<RwInt32> left;
    } cases[] = {
        {"the first leaves", {110}, {110, 112, 111}, {112, 111}},
        {"the middle one leaves", {111}, {110, 111, 112}, {110, 112}},
        {"the last leaves", {112}, {110, 111, 112}, {110, 111}},
        {"two leave in turn", {110, 112}, {110, 112, 111}, {111}},
        {"all leave", {110, 111, 112}, {110, 112, 111}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<RwInt32> order;
        for (RwInt32 type : {110, 111, 112})
        {
            auto* actor = new UpdatedActor(world, type, order);
            actor->leaves = std::find(c.leaving.begin(), c.leaving.end(), type) != c.leaving.end();
            ASSERT_TRUE(world.AppendActor(actor));
        }
        world.UpdateActors(1.0f / 60.0f);
        EXPECT_EQ(order, c.order);
        std::vector<RwInt32> left;
        for (RwInt32 i = 0; i < world.actorCount; ++i)
            left.push_back(world.m_pNPC[i]->GetObjectType());
        EXPECT_EQ(left, c.left);
        // The next frame runs the ones that stayed, once each.
        for (RwInt32 i = 0; i < world.actorCount; ++i)
            static_cast<UpdatedActor*>(world.m_pNPC[i])->leaves = false;
        // The actors still write to this vector, so it is emptied to show the second frame alone.
        order.clear();
        world.UpdateActors(1.0f / 60.0f);
        // Nobody leaves this time, so the updates follow the slots exactly.
        EXPECT_EQ(order, c.left);
        // Empties the world for the next case and before the order vector goes out of scope. Slot
        // 0 is read anew each time, because every removal moves another actor into it.
        while (world.actorCount > 0)
            world.RemoveActor(world.m_pNPC[0]->GetObjectType());
    }
}

TEST_F(StageWorldTest, TheFixedListsRefuseWhatDoesNotFit)
{
    for (RwInt32 i = 0; i < stage::StageWorld::ActorSlots; ++i)
        ASSERT_TRUE(world.AppendActor(new Actor(103 + i, 1)));
    // A refused actor stays with the caller, so the unique_ptr deletes it.
    auto spare = std::make_unique<Actor>(120, 0);
    EXPECT_FALSE(world.AppendActor(spare.get()));
    EXPECT_EQ(world.actorCount, stage::StageWorld::ActorSlots);

    // Only two stopped actors are listed; the rest are left out.
    world.RebuildListedTypes();
    EXPECT_EQ(world.GetListedTypeCount(), 2);
    // The list takes the first two stopped actors in slot order: 103 and 104.
    EXPECT_EQ(world.GetListedType(0), 103);
    EXPECT_EQ(world.GetListedType(1), 104);
    // An index past the listed types gives 0.
    EXPECT_EQ(world.GetListedType(2), 0);
    // 103 is already listed and both places are taken, so the count stays at 2.
    world.AddListedType(103);
    EXPECT_EQ(world.GetListedTypeCount(), 2);
}

TEST_F(StageWorldTest, StoppingAKeptEffectStopsTheFirstOfItsNumber)
{
    // Number 7 appears twice, so the test can tell the first match from a later one.
    const RwInt16 numbers[] = {7, 9, 7};
    for (RwInt16 n : numbers)
    {
        auto* handle = new SpecEffHandle;
        handle->Init(n);
        handle->SetBusy(1);
        // Handles are put straight into the world's array, so the count has to be raised along
        // with it.
        world.keptEffects[world.keptEffectCount++] = handle;
    }
    SpecEffHandle* first = world.keptEffects[0];
    SpecEffHandle* last = world.keptEffects[2];
    EXPECT_EQ(world.FindStageEffect(7), first);

    // No kept effect has number 3, so the list stays whole.
    world.StopStageEffect(3);
    EXPECT_EQ(world.keptEffectCount, 3);

    world.StopStageEffect(7);
    EXPECT_EQ(world.keptEffectCount, 2);
    EXPECT_EQ(first->IsBusy(), 0);
    EXPECT_EQ(last->IsBusy(), 1);
    // {7, 9, 7} becomes {9, 7}: the rest move up in order, where an actor's removal would have put
    // the last one first.
    EXPECT_EQ(world.keptEffects[0]->number, 9);
    EXPECT_EQ(world.keptEffects[1], last);
    EXPECT_EQ(world.keptEffects[2], nullptr);
    EXPECT_EQ(world.FindStageEffect(7), last);
    // Stopping takes the handle off the list without deleting it. TearDown no longer sees it, so
    // the test releases and deletes it.
    first->Release();
    delete first;
}

TEST_F(StageWorldTest, TheStandbySwapsInOnceAndBackAgain)
{
    Player main(101);
    Player standby(100);
    // Both characters live on the stack. TearDown deletes only listed actors and kept effects, so
    // these pointers are left alone.
    world.player = &main;
    world.standby = &standby;
    world.SwapPlayerCharacter(1);
    // Asking again for the character already in play changes nothing; a second swap would bring
    // main back and a second placement would show in placed.
    world.SwapPlayerCharacter(1);
    EXPECT_EQ(world.player, &standby);
    EXPECT_EQ(world.standby, &main);
    EXPECT_EQ(standby.placed, 1);
    world.SwapPlayerCharacter(0);
    EXPECT_EQ(world.player, &main);
    // Each swap places the character coming in, not the one going out.
    EXPECT_EQ(main.placed, 1);

    // Without a standby nothing happens.
    world.standby = nullptr;
    world.SwapPlayerCharacter(1);
    EXPECT_EQ(world.player, &main);
    // The refused swap leaves the mode alone, so it still matches the character in play.
    EXPECT_EQ(world.mode, 0);
}

TEST_F(StageWorldTest, DefeatsCountByKindAndWrapAtAByte)
{
    // Kinds 16, 7 and 25 count as special, 30 and 1 as ordinary. Kinds 16 and 30 also have a
    // counter of their own, raised on top of the general one.
    const struct
    {
        RwInt32 kind;
        int special, ordinary, kind16, kind30;
    } cases[] = {
        {16, 1, 0, 1, 0}, {7, 1, 0, 0, 0}, {25, 1, 0, 0, 0}, {30, 0, 1, 0, 1}, {1, 0, 1, 0, 0}};
    for (const auto& c : cases)
    {
        // A new world for each row, so every counter starts from zero.
        stage::StageWorld counted;
        counted.AddEnemyDefeat(c.kind);
        EXPECT_EQ(counted.specialDefeats, c.special) << c.kind;
        EXPECT_EQ(counted.ordinaryDefeats, c.ordinary) << c.kind;
        EXPECT_EQ(counted.kind16Defeats, c.kind16) << c.kind;
        EXPECT_EQ(counted.kind30Defeats, c.kind30) << c.kind;
    }
    for (int i = 0; i < 256; ++i)
        world.AddEnemyDefeat(1);
    // The counter is one byte: the 255th defeat brings it to 255 and the 256th back to 0.
    EXPECT_EQ(world.ordinaryDefeats, 0);
    // Given values first, so that the zeros afterwards come from ResetResults.
    world.stageTime = 12.0f;
    world.kind30Defeats = 4;
    world.ResetResults();
    EXPECT_EQ(world.stageTime, 0.0f);
    EXPECT_EQ(world.kind30Defeats, 0);
}

} // namespace

TEST(StageWorldSlot, CreateMakesOneWorldAndDestroyTakesOnlyItsOwn)
{
    // The rest only makes sense from an empty slot; a world left there by another test would be
    // returned instead of a new one.
    ASSERT_EQ(GetStageWorld(), nullptr);
    stage::StageWorld* made = stage::CreateStageWorld();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetStageWorld(), made);
    EXPECT_EQ(stage::CreateStageWorld(), made) << "one world while one exists";
    stage::DestroyStageWorld();
    EXPECT_EQ(GetStageWorld(), nullptr);
    stage::DestroyStageWorld(); // none left: nothing happens

    // A world the stage state made stays with it.
    stage::StageWorld own;
    SetStageWorld(&own);
    // With a world already in the slot, CreateStageWorld hands that one back and makes none.
    EXPECT_EQ(stage::CreateStageWorld(), &own);
    stage::DestroyStageWorld();
    // DestroyStageWorld takes only a world that CreateStageWorld made. This one is on the stack
    // and must not be deleted.
    EXPECT_EQ(GetStageWorld(), &own);
    // The slot is emptied by hand before own goes out of scope, or it would keep pointing at a
    // dead object.
    SetStageWorld(nullptr);
}
}  // namespace stageworld_test
