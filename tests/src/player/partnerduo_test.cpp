// The duo ch16 and ch17 on a small stage with a fake clock: where the models
// stand beside the reference, the walk, the scene motions that put them on
// the reference itself, the rising scene, the looping sound and the pair's
// bodies while hidden.
#include "src/player/PartnerDuo.h"
#include "tests/src/player/partnerworld.h"

namespace partnertest
{
namespace
{
// Streams a duo partner from a small pack, places it on the test stage and drives it with
// SetMotion and RunCommand. make() builds the pack, lets the factory create the type and leaves
// the object in partnerStage.actor, which TearDown releases and deletes. It overwrites that
// pointer, so a test that makes several duos must release and delete each one before the next.
// Types 116 and 117 are read through first() alone, while 121 has a second model read through
// second(). A command either acts at once or needs frames from run(), and its end appears as its
// token in events.queued.
class PartnerDuoTest : public PartnerWorld
{
protected:
    player::PartnerDuo* make(RwInt32 type, RwV3d at = {0, 0, 0})
    {
        freshPack();
        Bytes objects;
        const int bodies = type == 121 ? 2 : 1;
        for (int i = 0; i < bodies; ++i)
        {
            chunkbytes::append(objects, bodyBytes());
            chunkbytes::append(objects, walkChunk());
        }
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects, {{"models\\object\\ch16\\ch16.anc", playertest::bodyClipTable()},
                            {"models\\object\\ch17\\ch17.anc", playertest::bodyClipTable()}});
        auto* duo = dynamic_cast<player::PartnerDuo*>(player::CreatePartner(type));
        if (duo == nullptr) return nullptr;
        // The marker clump follows the last body and walk, so a load that reads one object too few
        // or too many does not leave the stream there.
        EXPECT_TRUE(streamAtMarker()) << type;
        partnerStage.actor = duo;
        const RwMatrix m = facing(at, {0, 0, 1}); // right axis +x
        duo->Place(&m);
        return duo;
    }
    static RwV3d first(player::PartnerDuo* duo) { return duo->RootPosition(); }
    static RwV3d second(player::PartnerDuo* duo)
    {
        return RwFrameGetWorldMatrix(duo->secondFrame)->pos;
    }
};

TEST_F(PartnerDuoTest, ModelsStandThirteenToTheirSidesOfTheReference)
{
    // With the reference at x 100, 13 to one side is 87 for 116 and for the first model of 121; 13
    // to the other side is 113 for 117 and for the second model of 121.
    const struct
    {
        RwInt32 type;
        RwReal x;
    } cases[] = {{116, 87}, {117, 113}, {121, 87}};
    for (const auto& c : cases)
    {
        player::PartnerDuo* duo = make(c.type, {100, 0, 50});
        ASSERT_NE(duo, nullptr) << c.type;
        EXPECT_EQ(duo->GetObjectType(), c.type);
        EXPECT_FLOAT_EQ(duo->GetMatrix()->pos.x, 100.0f);
        EXPECT_NEAR(first(duo).x, c.x, 1e-3f) << c.type;
        EXPECT_NEAR(first(duo).z, 50.0f, 1e-3f) << c.type;
        if (c.type == 121)
        {
            EXPECT_NEAR(second(duo).x, 113.0f, 1e-3f);
            EXPECT_FLOAT_EQ(duo->GetPosition()->x, 100.0f);
        }
        partnerStage.actor->Release();
        delete partnerStage.actor;
        partnerStage.actor = nullptr;
    }
}

TEST_F(PartnerDuoTest, AWalkGoesStraightToThePointWithoutCollisionAndEndsOnce)
{
    player::PartnerDuo* duo = make(121);
    ASSERT_NE(duo, nullptr);
    // Through the wall at x -100, and up into the air.
    RwV3d point{-213, 60, 0};
    // From (-13, 0, 0) the line runs 200 back and 60 up, about 208.8 long, so the walk takes about
    // 2.1 s.
    duo->RunCommand(1, 7, reinterpret_cast<std::intptr_t>(&point));
    EXPECT_EQ(duo->duoMotion, 10);
    EXPECT_TRUE(outlets.sounded(2003));
    run(duo, 0.5f);
    // 100 units a second along the straight line.
    const RwV3d gone = vec3::sub(first(duo), RwV3d{-13, 0, 0});
    EXPECT_NEAR(vec3::length(gone), 50.0f, 2.0f);
    // After 50 units the height is 50 * 60 / 208.8, about 14.4, so the climb is spread along the
    // walk.
    EXPECT_GT(first(duo).y, 10.0f);
    // The pair's ch17 walks on ch16's own matrix.
    EXPECT_NEAR(vec3::length(vec3::sub(second(duo), first(duo))), 0.0f, 1e-3f);
    EXPECT_TRUE(outlets.sounded(2002));
    run(duo, 3.0f);
    EXPECT_LT(vec3::length(vec3::sub(first(duo), point)), 5.0f);
    // The two runs last 3.5 s, well past the arrival, so a single 7 also shows that a finished
    // walk does not report again.
    EXPECT_EQ(events.queued, std::vector<RwInt32>{7});
    EXPECT_EQ(duo->commandState, player::CommandIdle);
}

TEST_F(PartnerDuoTest, SceneMotionsPlaceTheModelsOnTheReferenceAndBack)
{
    player::PartnerDuo* duo = make(121);
    ASSERT_NE(duo, nullptr);
    // The reference is at the origin, so x 0 for both models means the offset of 13 is gone.
    for (RwInt32 scene : {9, 12})
    {
        duo->SetMotion(scene);
        EXPECT_EQ(duo->duoMotion, scene);
        EXPECT_NEAR(first(duo).x, 0.0f, 1e-3f) << scene;
        EXPECT_NEAR(second(duo).x, 0.0f, 1e-3f) << scene;
        duo->SetMotion(0);
    }
    // Back on their sides only after pose 11.
    duo->SetMotion(11);
    duo->SetMotion(0);
    EXPECT_NEAR(first(duo).x, -13.0f, 1e-3f);
    EXPECT_NEAR(second(duo).x, 13.0f, 1e-3f);
    EXPECT_EQ(duo->model->GetClip(), 0);
    // Numbers without a scene do nothing.
    duo->SetMotion(3);
    EXPECT_EQ(duo->duoMotion, 0);
}

TEST_F(PartnerDuoTest, TheRisingSceneEndsItsCommandWhenClip15Ends)
{
    player::PartnerDuo* duo = make(116);
    ASSERT_NE(duo, nullptr);
    duo->RunCommand(7, 9, 14); // action 14 plays clip 14
    EXPECT_EQ(duo->model->GetClip(), 14);
    // 33 frames are enough for clip 14 to end and for the duo to go on to motion 15 without a new
    // command.
    run(duo, 0.55f);
    EXPECT_EQ(duo->duoMotion, 15);
    const RwReal start = first(duo).y;
    run(duo, 0.3f);
    EXPECT_NEAR(first(duo).y - start, 3.0f, 0.2f); // 10 a second
    // At 0.85 s the command is still open. Token 9 may come only with the end of clip 15, which
    // falls within the next 0.3 s.
    EXPECT_TRUE(events.queued.empty());
    run(duo, 0.3f);
    EXPECT_EQ(events.queued, std::vector<RwInt32>{9});
    EXPECT_EQ(duo->commandState, player::CommandIdle);
}

TEST_F(PartnerDuoTest, ATurnKeepsTheModelWhereItStands)
{
    for (RwInt32 type : {116, 121})
    {
        player::PartnerDuo* duo = make(type);
        ASSERT_NE(duo, nullptr);
        const RwV3d before = first(duo);
        RwV3d left{-1, 0, 0};
        duo->RunCommand(2, 4, reinterpret_cast<std::intptr_t>(&left));
        run(duo, 1.0f);
        // The events are not cleared between the two types, so only the latest entry is sure to
        // belong to this turn.
        EXPECT_EQ(events.queued.back(), 4);
        // The model stands 13 from the reference, so a quarter turn about the reference would
        // carry it 13 * sqrt(2), about 18.4, away.
        EXPECT_LT(vec3::length(vec3::sub(first(duo), before)), 1e-2f) << type;
        EXPECT_GT(vec3::dot(duo->Forward(), left), 0.99f) << type;
        if (type == 121)
        {
            EXPECT_NEAR(vec3::length(vec3::sub(second(duo), first(duo))), 26.0f, 1e-2f);
        }
        partnerStage.actor->Release();
        delete partnerStage.actor;
        partnerStage.actor = nullptr;
    }
}

TEST_F(PartnerDuoTest, Motion17PlaysItsLoopEachTimeItIsEntered)
{
    const struct
    {
        RwInt32 type;
        RwInt32 sound;
    } cases[] = {{116, 1301}, {117, 1401}};
    for (const auto& c : cases)
    {
        outlets.sounds.clear();
        player::PartnerDuo* duo = make(c.type);
        ASSERT_NE(duo, nullptr);
        duo->SetMotion(17);
        duo->SetMotion(0);
        duo->SetMotion(17);
        // The sequence 17, 0, 17 enters the motion twice. A sound started once per object, or
        // again on leaving, would miss this count.
        EXPECT_EQ(std::count(outlets.sounds.begin(), outlets.sounds.end(), c.sound), 2);
        partnerStage.actor->Release();
        delete partnerStage.actor;
        partnerStage.actor = nullptr;
    }
}

TEST_F(PartnerDuoTest, ThePairsBodiesLeaveWhileHiddenAndComeBackWithTheNextCommand)
{
    player::PartnerDuo* duo = make(121);
    ASSERT_NE(duo, nullptr);
    ASSERT_NE(duo->bodies[0], nullptr);
    EXPECT_EQ(duo->bodies[0]->GetObjectType(), 128);
    EXPECT_EQ(duo->bodies[1]->GetObjectType(), 129);
    EXPECT_TRUE(duo->bodies[0]->attached && duo->bodies[1]->attached);
    duo->RunCommand(9, 3, 0);
    EXPECT_EQ(duo->commandState, player::CommandHidden);
    EXPECT_FALSE(duo->bodies[0]->attached || duo->bodies[1]->attached);
    RwV3d at{40, 0, 0};
    // No frame runs before the checks, so the command itself must attach the bodies and place the
    // models, at 40 - 13 = 27 and 40 + 13 = 53.
    duo->RunCommand(3, 5, reinterpret_cast<std::intptr_t>(&at));
    EXPECT_TRUE(duo->bodies[0]->attached && duo->bodies[1]->attached);
    EXPECT_NEAR(first(duo).x, 27.0f, 1e-3f);
    EXPECT_NEAR(second(duo).x, 53.0f, 1e-3f);
}
} // namespace
} // namespace partnertest
