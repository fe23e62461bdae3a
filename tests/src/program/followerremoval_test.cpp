// A follower that leaves the stage while the player could talk to it: the
// talk point its talk event took from the objects' pool goes back with it,
// and the stage runs on without anything reading the follower after it is
// gone (the ASan build runs this too).
#include "src/common/objectservices.h"
#include "src/player/Partner.h"
#include "src/stage/StageWorld.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stageonefollower.h"

namespace
{
class FollowerRemoval : public stagetest::StageProgram
{
protected:
    void SetUp() override
    {
        StageProgram::SetUp();
        writeDataSet();
    }

    static RwInt32 liveTalkPoints()
    {
        InteractiveObjectManager* objects = GetInteractiveObjectManager();
        RwInt32 count = 0;
        if (objects != nullptr) objects->GetLiveObjects(ObjectType::TalkPoint, &count);
        return count;
    }
};

TEST_F(FollowerRemoval, OutOfStaminaGivesBackItsTalkPoint)
{
    const RwInt32 type = databuilder::stageOneFollowerType;
    // Stage 1's follower, taken along as the partner selection leaves it.
    ASSERT_NO_FATAL_FAILURE(
        enterFromTheFlowData(1, [&] { GetGameFlowData()->mapEntryChoice = type; }));
    StageWorld* world = GetStageWorld();
    ASSERT_NE(world, nullptr);
    auto* partner = dynamic_cast<player::StagePartner*>(world->FindPartner(type));
    ASSERT_NE(partner, nullptr) << stagetest::debugText();
    // The start events place it and let it go.
    for (int frame = 0; frame < 60 * 12 && partner->commandState != player::CommandIdle; ++frame)
        frames();
    ASSERT_EQ(partner->commandState, player::CommandIdle);

    // What a partner event of the stage does: the follower can be talked to.
    const RwInt32 before = liveTalkPoints();
    partner->SetTalkEvent(1);
    ASSERT_NE(partner->talkPoint, nullptr);
    EXPECT_EQ(liveTalkPoints(), before + 1);
    frames(10);

    // The last hit's work: the follower's own update takes it off the stage.
    partner->stamina = 0;
    frames(1);
    EXPECT_EQ(world->FindPartner(type), nullptr) << "the follower did not leave";
    // The objects' update runs on (the talk point would read the follower).
    frames(60);
    EXPECT_EQ(liveTalkPoints(), before);
}

} // namespace
