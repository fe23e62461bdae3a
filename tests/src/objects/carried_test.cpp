// The chair, the flowerpot and the talk point on a small stage: an object is
// picked up by its hold frame, carried on the hand's matrix, thrown along an
// arc and gone on its first hit; a pot falls until something holds it; a talk
// point hands the partner its talk and is a grip for other objects.
#include "src/objects/Chair.h"
#include "src/objects/TalkPoint.h"

#include "engine/core/rwvector.h"
#include "tests/src/objects/kindsworld.h"

namespace carried_test {

namespace
{
using namespace kindstest;
using objects::Chair;
using objects::Flowerpot;
using objects::TalkPoint;

class Carried : public KindsWorld
{
protected:
    // A model whose hold frame hangs 3 up and 2 ahead of its root.
    static RwClump* heldModel(RwV3d at, const char* hold)
    {
        RwClump* clump = makeClump(at);
        if (hold != nullptr) addNamedFrame(clump, hold, {0, 3, 2});
        return clump;
    }
};

TEST_F(Carried, AChairIsCarriedByItsHoldFrameThrownAndGoneOnItsFirstHit)
{
    Chair* chair = make<Chair>({0, 0, 20}, 0, heldModel({0, 0, 20}, "HAND"));
    ASSERT_NE(chair->GetHoldFrame(), nullptr);
    EXPECT_EQ(registered(217), 1);
    EXPECT_EQ(chair->Interact(), 1);
    EXPECT_EQ(chair->GetState(), 2);
    EXPECT_EQ(registered(217), 0);

    // Carried: the hold frame lies on the hand's matrix.
    RwMatrix hand{};
    hand.right = {0, 0, -1};
    hand.up = {0, 1, 0};
    hand.at = {1, 0, 0};
    hand.pos = {5, 12, 7};
    RwMatrixMarkChanged(&hand);
    chair->CarryAt(&hand);
    const RwMatrix* held = RwFrameGetWorldMatrix(chair->GetHoldFrame());
    expectNear(held->pos, hand.pos);
    expectNear(held->at, hand.at);

    // Thrown along +x: out of the registry for 0.1 s, then back.
    Bystander* first = stand(211, {60, 20, 7});
    Bystander* second = stand(211, {62, 20, 9});
    // The speeds travel in the vectors' first reals.
    const RwV3d up{100, 0, 0}, ahead{100, 0, 0}, along{1, 0, 0};
    chair->Throw(&up, &ahead, &along);
    EXPECT_EQ(chair->GetState(), 3);
    chair->Update(0.05f);
    EXPECT_EQ(registered(217), 0);
    chair->Update(0.06f);
    EXPECT_EQ(registered(217), 1);
    for (int i = 0; i < 40 && chair->GetState() == 3; ++i)
        chair->Update(0.02f);
    EXPECT_EQ(chair->GetState(), 4);
    EXPECT_EQ(chair->IsActive(), 0);
    EXPECT_EQ(registered(217), 0);
    // Only the first one found hears of it.
    EXPECT_EQ(first->count(Message::ObjectContact) + second->count(Message::ObjectContact), 1);
    const Bystander* struck = first->received.empty() ? second : first;
    EXPECT_EQ(struck->received[0].senderType, 217);
    EXPECT_EQ(struck->received[0].sender, chair);
}

TEST_F(Carried, AThrowThatMeetsNothingEndsAfterItsLongestFlight)
{
    for (RwInt32 type : {217, 220})
    {
        SCOPED_TRACE(type);
        const RwV3d at{480, 20, 0};
        Chair* thrown = nullptr;
        if (type == 217)
            thrown = make<Chair>(at, 0, heldModel(at, "HAND"));
        else
            thrown = make<Flowerpot>(at, 0, heldModel(at, "pick"));
        ASSERT_EQ(thrown->Interact(), 1);
        // Off the floor's edge, falling for ever.
        const RwV3d up{0, 0, 0}, ahead{100, 0, 0}, along{1, 0, 0};
        thrown->Throw(&up, &ahead, &along);
        run(thrown, 0.05f, static_cast<int>(Chair::kLongestFlight / 0.05f) - 2);
        EXPECT_EQ(thrown->GetState(), 3);
        EXPECT_LT(positionOf(thrown).y, -100.0f);
        run(thrown, 0.05f, 4);
        EXPECT_EQ(thrown->GetState(), 4);
        EXPECT_EQ(thrown->IsActive(), 0);
        EXPECT_EQ(registered(type), 0);
    }
}

TEST_F(Carried, AModelWithoutItsHoldFrameCannotBePickedUp)
{
    Chair* chair = make<Chair>({0, 0, 20}, 0, heldModel({0, 0, 20}, "pick"));
    EXPECT_EQ(chair->GetHoldFrame(), nullptr);
    EXPECT_EQ(chair->Interact(), 0);
    EXPECT_EQ(chair->GetState(), 0);
    Flowerpot* pot = make<Flowerpot>({0, 0, 40}, 0, heldModel({0, 0, 40}, "Pick"));
    EXPECT_NE(pot->GetHoldFrame(), nullptr);
    EXPECT_EQ(pot->GetObjectType(), 220);
    // Letting go of a carried pot puts it into the pool.
    EXPECT_EQ(pot->Interact(), 1);
    pot->LetGo();
    EXPECT_EQ(pot->GetState(), 4);
    EXPECT_EQ(pot->IsActive(), 0);
}

TEST_F(Carried, AFlowerpotInTheAirFallsAtThreeHundredUntilTheFloorHoldsIt)
{
    Flowerpot* pot = make<Flowerpot>({0, 100, 40}, 0, heldModel({0, 100, 40}, "pick"));
    pot->Update(0.1f);
    EXPECT_NEAR(positionOf(pot).y, 70.0f, 1e-3f);
    EXPECT_EQ(pot->IsGrounded(), 0);
    run(pot, 0.1f, 10);
    EXPECT_EQ(pot->IsGrounded(), 1);
    const RwReal rest = positionOf(pot).y;
    EXPECT_GE(rest, -0.01f);
    EXPECT_LT(rest, 10.0f);
    run(pot, 0.1f, 5);
    EXPECT_FLOAT_EQ(positionOf(pot).y, rest);
    expectNear(*pot->GetInteractPoint(), positionOf(pot));
    // Picked up in mid-fall and carried, the hand holds it up: it falls no
    // more.
    Flowerpot* caught = make<Flowerpot>({30, 100, 40}, 0, heldModel({30, 100, 40}, "pick"));
    caught->Update(0.1f);
    EXPECT_EQ(caught->IsGrounded(), 0);
    ASSERT_EQ(caught->Interact(), 1);
    RwMatrix hand{};
    hand.right = {1, 0, 0};
    hand.up = {0, 1, 0};
    hand.at = {0, 0, 1};
    hand.pos = {30, 50, 40};
    RwMatrixMarkChanged(&hand);
    caught->CarryAt(&hand);
    const RwReal carried = positionOf(caught).y;
    caught->Update(0.1f);
    EXPECT_FLOAT_EQ(positionOf(caught).y, carried);
}

TEST_F(Carried, APartnersTalkPointHandsTheTalkOverWhenThePlayerFacesIt)
{
    TestPartner partner;
    partner.face({0, 0, 30}, {0, 0, -1});
    objects::InteractiveObject* point = make<TalkPoint>(
        {0, 0, 0}, reinterpret_cast<std::intptr_t>(static_cast<GameObject*>(&partner)));
    EXPECT_EQ(point->IsActive(), 1);
    EXPECT_EQ(registered(224), 0);
    point->Update(0.016f);
    expectNear(*point->GetInteractPoint(), {0, 1, 30});

    struct Case
    {
        RwInt32 type;
        RwV3d facing;
        RwV3d player;
        bool offered;
    };
    const Case cases[] = {
        {110, {0, 0, -1}, {0, 0, 0}, true}, // face to face
        {110, {0, 0, 1}, {0, 0, 0}, false}, // its back to the player
        {117, {0, 0, 1}, {0, 0, 0}, true},  // this one from any side
        {120, {0, 0, 1}, {0, 0, 0}, true},  {110, {0, 0, -1}, {0, 0, -71}, false}, // 101 away
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        partner.type = c.type;
        partner.face({0, 0, 30}, c.facing);
        hero.place(c.player);
        point->UpdateDistance();
        EXPECT_EQ(point->GetFacing() > 0.7f, c.offered);
    }

    partner.type = 110;
    hero.place({0, 0, 0});
    // No push of a partner ever starts, so none ends: its point stays its own.
    point->OnMessage(10109, 211, nullptr, 0);
    EXPECT_EQ(point->GetState(), 0);
    ASSERT_NE(point->GetPosition(), nullptr);
    EXPECT_EQ(point->Interact(), 0);
    ASSERT_EQ(partner.received.size(), 1u);
    EXPECT_EQ(partner.received[0].message, Message::TalkPointReached);
    EXPECT_EQ(partner.received[0].senderType, 224);
    EXPECT_EQ(partner.received[0].param, reinterpret_cast<GameMessageParam>(&partner));
    EXPECT_EQ(point->GetState(), 4);
    EXPECT_EQ(point->GetPosition(), nullptr);
    point->UpdateDistance();
    EXPECT_FLOAT_EQ(point->GetDistance(), 2000.0f);
    EXPECT_EQ(point->Interact(), 0);
}

TEST_F(Carried, OnAnyOtherObjectTheTalkPointIsAGripThatMovesIt)
{
    // A plain object of type 211 with a model of its own.
    struct Box : Bystander
    {
        Box(RwV3d at) : Bystander(211, at) { clump = ObjectsWorld::makeClump(at); }
        ~Box() override { RwClumpDestroy(clump); }
        RwClump* GetClump() override { return clump; }
        RwV3d* GetPosition() override
        {
            return &RwFrameGetWorldMatrix(RwClumpGetFrame(clump))->pos;
        }
        RwClump* clump;
    } box({0, 0, 30});
    hero.place({0, 0, 0});
    TalkPoint* point =
        make<TalkPoint>({0, 0, 0}, reinterpret_cast<std::intptr_t>(static_cast<GameObject*>(&box)));
    EXPECT_EQ(point->Interact(), 1);
    EXPECT_EQ(point->GetState(), 2);
    EXPECT_EQ(hero.target, point);
    expectNear(hero.grip.pos, {0, 0, 18});
    expectNear(hero.grip.at, {0, 0, 1});
    EXPECT_EQ(box.count(Message::ObjectNotice10115), 1);

    RwV3d push{0, 0, 5};
    EXPECT_EQ(point->Push(&push), 1);
    expectNear(*box.GetPosition(), {0, 0, 35}, 0.01f);

    // The player lets go: 0.45 s later the object hears of it and the point
    // is free.
    point->LetGo();
    EXPECT_EQ(point->GetState(), 5);
    run(point, 0.1f, 4);
    EXPECT_EQ(box.count(Message::TalkPointReached), 0);
    point->Update(0.1f);
    EXPECT_EQ(box.count(Message::TalkPointReached), 1);
    EXPECT_EQ(point->GetState(), 4);

    // Gripped again, message 10109 from the object ends the push.
    TalkPoint* again =
        make<TalkPoint>({0, 0, 0}, reinterpret_cast<std::intptr_t>(static_cast<GameObject*>(&box)));
    ASSERT_EQ(again->Interact(), 1);
    again->OnMessage(10109, 211, &box, 0);
    EXPECT_EQ(hero.count(Message::InteractionEnded), 1);
    EXPECT_EQ(again->GetState(), 4);
    EXPECT_EQ(again->GetAttached(), nullptr);

    // A turn of the attached object about the player keeps its distance.
    TalkPoint* turner =
        make<TalkPoint>({0, 0, 0}, reinterpret_cast<std::intptr_t>(static_cast<GameObject*>(&box)));
    RwReal angle = 90.0f;
    turner->OnMessage(Message::TurnOrReturn, 101, &hero,
                      reinterpret_cast<GameMessageParam>(&angle));
    EXPECT_FLOAT_EQ(angle, 90.0f);
    const RwV3d turned = *box.GetPosition();
    EXPECT_NEAR(std::hypot(turned.x, turned.z), 35.0f, 0.01f);
    EXPECT_NEAR(std::fabs(turned.x), 35.0f, 0.01f);
}

} // namespace
}  // namespace carried_test
