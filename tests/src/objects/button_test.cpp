// The button, the cage and the passive object on a small stage: a press runs
// the button's event once, stage events switch it; the cage places its
// partner, opens only from its front and runs its event.
#include "src/objects/Button.h"

#include "tests/src/objects/kindsworld.h"

#include <algorithm>

namespace button_test {

namespace
{
using namespace kindstest;
using objects::Button;
using objects::cage;
using objects::CageParam;
using objects::PassiveObject;

class Buttons : public KindsWorld
{
};

TEST_F(Buttons, APressPlaysTheClipAndRunsTheEventOnceWhenItEnds)
{
    const std::uint16_t event = 31;
    Testable<Button>* button = make<Button>({0, 0, 20}, reinterpret_cast<std::intptr_t>(&event),
                                            animatedModel(), {0, 0, 1}, true);
    // The unpressed button is marked 5 above itself.
    ASSERT_EQ(outlets.played, std::vector<RwInt32>{532});
    expectNear(outlets.playedAt[0], {0, 5, 20});
    EXPECT_EQ(button->IsEnabled(), 1);

    EXPECT_EQ(button->Interact(), 1);
    EXPECT_EQ(button->GetState(), 5);
    EXPECT_EQ(button->GetAnimController()->GetClip(), 1);
    EXPECT_EQ(outlets.stopped, 1);
    EXPECT_EQ(button->IsEnabled(), 0);
    EXPECT_TRUE(events.run.empty());
    EXPECT_EQ(button->Interact(), 0);
    button->UpdateDistance();
    EXPECT_FLOAT_EQ(button->GetDistance(), 1000.0f);

    run(button, 0.25f, 5);
    EXPECT_EQ(events.run, std::vector<RwInt32>{31});
    EXPECT_EQ(button->GetState(), 0);
    EXPECT_EQ(button->IsPressed(), 1);

    // Switched on again by a stage event, it takes one more press: state 5,
    // disabled, but no clip and no event, so it stays in state 5.
    button->SetEnabled(1);
    button->UpdateDistance();
    EXPECT_FLOAT_EQ(button->GetDistance(), 20.0f);
    EXPECT_EQ(button->Interact(), 1);
    run(button, 0.25f, 8);
    EXPECT_EQ(button->GetState(), 5);
    EXPECT_EQ(events.run.size(), 1u);
    EXPECT_EQ(button->IsEnabled(), 0);
}

TEST_F(Buttons, AButtonWithoutEventOrClipsStillCompletesItsPress)
{
    Button* button = make<Button>({0, 0, 20}, 0);
    RwReal angle = 45.0f;
    button->OnMessage(Message::TurnOrReturn, 101, &hero,
                      reinterpret_cast<GameMessageParam>(&angle));
    expectNear(positionOf(button), {0, 0, 20});
    EXPECT_EQ(button->Interact(), 1);
    EXPECT_EQ(button->IsPressed(), 1);
    EXPECT_EQ(button->GetState(), 0);
    EXPECT_TRUE(events.run.empty());
}

TEST_F(Buttons, TheCagePlacesItsPartnerAndOpensFromTheFrontOnly)
{
    TestPartner partner;
    partner.type = 111;
    kinds.partners.push_back(&partner);
    const CageParam record{44, 111};
    cage* box =
        make<cage>({0, 0, 30}, reinterpret_cast<std::intptr_t>(&record), nullptr, {0, 0, -1});
    ASSERT_EQ(partner.commands.size(), 2u);
    EXPECT_EQ(partner.commands[0].code, 5);
    EXPECT_EQ(partner.commands[0].doneEvent, 0);
    expectNear(reinterpret_cast<const RwMatrix*>(partner.commands[0].parameter)->pos, {0, 0, 30});
    EXPECT_EQ(partner.commands[1].code, 8);
    EXPECT_EQ(partner.commands[1].parameter, 5);
    EXPECT_EQ(registered(225), 1);

    struct Case
    {
        RwV3d player;
        RwV3d facing;
        bool offered;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 1}, true},     // in front, looking at it
        {{0, 0, 0}, {0, 0, -1}, false},   // in front, looking away
        {{0, 0, 60}, {0, 0, -1}, false},  // behind, looking at it
        {{0, 3, 0}, {0, 0, 1}, false},    // on a ledge 3 above
        {{0, -2.9f, 0}, {0, 0, 1}, true}, // just under 3 below
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.player.z * 10 + c.player.y);
        hero.place(c.player, c.facing);
        box->UpdateDistance();
        EXPECT_EQ(box->GetFacing() > 0.7f, c.offered);
    }

    hero.place({0, 0, 0});
    EXPECT_EQ(box->Interact(), 1);
    EXPECT_EQ(box->IsOpened(), 1);
    EXPECT_EQ(box->GetState(), 4);
    EXPECT_EQ(events.run, std::vector<RwInt32>{44});
    ASSERT_EQ(sounds.played.size(), 2u);
    EXPECT_EQ(sounds.played[0].id, 311);
    EXPECT_EQ(sounds.played[1].id, 2202);
    EXPECT_EQ(registered(225), 0);
    EXPECT_EQ(RwClumpGetWorld(box->GetClump()), nullptr);
    box->UpdateDistance();
    EXPECT_FLOAT_EQ(box->GetDistance(), 2000.0f);
    // A second Activate(0) changes nothing; Activate(1) puts it back once.
    box->Activate(0);
    box->Activate(1);
    box->Activate(1);
    EXPECT_EQ(registered(225), 1);
    EXPECT_EQ(RwClumpGetWorld(box->GetClump()), world);
}

TEST_F(Buttons, ACageWithoutItsPartnerMovesNobody)
{
    TestPartner partner;
    kinds.partners.push_back(&partner);
    for (const CageParam record : {CageParam{1, 0}, CageParam{1, 115}})
    {
        make<cage>({0, 0, 30}, reinterpret_cast<std::intptr_t>(&record));
        EXPECT_TRUE(partner.commands.empty());
        registry.Unregister(made.back(), 0);
    }
}

TEST_F(Buttons, ThePassiveObjectKeepsItsPointAtItsPosition)
{
    PassiveObject* passive = make<PassiveObject>({10, 0, 20});
    EXPECT_EQ(passive->GetObjectType(), 203);
    EXPECT_FLOAT_EQ(passive->GetReach(), 15.0f);
    const RwV3d by{5, 0, 0};
    RwFrameTranslate(RwClumpGetFrame(passive->GetClump()), &by, rwCOMBINEPOSTCONCAT);
    passive->Update(0.016f);
    expectNear(*passive->GetInteractPoint(), {15, 0, 20});
    EXPECT_EQ(passive->Interact(), 0);
}

} // namespace
}  // namespace button_test
