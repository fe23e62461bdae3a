// The cake machines and the pay door on a small stage: a sale for the
// player's money through the manager's target, the cake that makes the
// machine sell again, the refusals, the highlight, and the door's clip.
#include "src/objects/CakeMachine.h"

#include "tests/src/objects/kindsworld.h"

#include <algorithm>

namespace cakemachine_test {

namespace
{
using namespace kindstest;
using objects::BerryCakeMachine;
using objects::CakeMachine;
using objects::Door;

// Adds nothing of its own to the shared stage; it only names the suite. The tests call a machine
// or door directly or through the manager, then read what the stage recorded in items, sounds,
// events and outlets.
class CakeMachines : public KindsWorld
{
};

TEST_F(CakeMachines, TheTargetSellsACakeForTheMoneyAndSellsAgainOnceItIsEaten)
{
    loadManager();
    beginPack(clumpChunk(0));
    const RwV3d at{0, 0, 25};
    objects::InteractiveObject* machine = manager.CreateObject(201, &at, nullptr, 0, 9);
    ASSERT_NE(machine, nullptr);
    // Exactly the price, the least that still buys. It is set only once, yet both sales below go
    // through, so on this stage a sale leaves hero.money as it was.
    hero.money = 5;
    manager.Update(0.016f);
    ASSERT_EQ(manager.GetTarget(), machine);
    EXPECT_EQ(machine->GetPrice(), 5);
    EXPECT_EQ(machine->CanShowPrompt(), 1);
    // Its highlight started once with the targeting and loops.
    ASSERT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 40501), 1);

    // The test makes no Interact() call of its own before it looks for the cake: asking the
    // manager for the interact target is part of the sale. Calling Interact() here as well would
    // meet a machine whose cake is already out.
    ASSERT_EQ(manager.GetInteractTarget(), machine);
    ASSERT_EQ(items.spawned.size(), 1u);
    EXPECT_EQ(items.spawned[0].id, ObjectType::CreamCake);
    // The cake appears 30 above the machine's own place at {0, 0, 25}.
    expectNear(items.spawned[0].at, {0, 30, 25});
    expectNear(items.spawned[0].facing, {0, 0, 1});
    // The cake's parameter is the machine's address as an integer, which is how the cake can find
    // the machine to report to. The cast has to name the same pointer type that was stored.
    EXPECT_EQ(reinterpret_cast<objects::InteractiveObject*>(items.spawned[0].parameter), machine);
    EXPECT_EQ(sounds.count(27), 1);
    EXPECT_TRUE(events.run.empty());

    // The cake lies uneaten: no sale and no target.
    EXPECT_EQ(machine->Interact(), 0);
    // Place and money are unchanged since the sale, so only the uneaten cake can keep the machine
    // from being targeted.
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetTarget(), nullptr);
    EXPECT_EQ(items.spawned.size(), 1u);

    // The cake tells the machine it was eaten.
    machine->OnCakeTaken();
    // The target is chosen during Update, so the machine is offered again only after another
    // frame.
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetTarget(), machine);
    EXPECT_EQ(machine->Interact(), 1);
    EXPECT_EQ(items.spawned.size(), 2u);
}

TEST_F(CakeMachines, APlayerShortOfThePriceGetsTheFailureEventAndPaysNothing)
{
    struct Case
    {
        RwInt32 type;
        RwInt32 money;
        // One expected value for three answers: the prompt, the result of Interact() and whether a
        // cake is out afterwards.
        RwInt32 accepted;
        RwInt32 item;
    };
    // Each machine is tried at its exact price and one below it: 5 and 4 for type 201, 10 and 9
    // for type 202. The item of a refused row is not read.
    const Case cases[] = {
        {201, 5, 1, ObjectType::CreamCake},
        {201, 4, 0, 0},
        {202, 10, 1, ObjectType::BerryCake},
        {202, 9, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Type and money in one number, for example 20209 for type 202 with 9. It stays
        // unambiguous while the money is below 100.
        SCOPED_TRACE(c.type * 100 + c.money);
        // The recordings last for the whole test, so each row starts by emptying them. Otherwise
        // the cake of the first row would break the empty check of the second.
        items.spawned.clear();
        events.run.clear();
        sounds.played.clear();
        // The cast gives both branches a common type, since a berry machine converts to its
        // CakeMachine base. A new machine per row also means that no cake is still out from the
        // row before.
        CakeMachine* machine = c.type == 201
                                   ? static_cast<CakeMachine*>(make<CakeMachine>({0, 0, 30}, 7))
                                   : make<BerryCakeMachine>({0, 0, 30}, 7);
        hero.money = c.money;
        EXPECT_EQ(machine->GetObjectType(), c.type);
        EXPECT_EQ(machine->CanShowPrompt(), c.accepted);
        EXPECT_EQ(machine->Interact(), c.accepted);
        EXPECT_EQ(machine->IsCakeOut(), c.accepted);
        if (c.accepted)
        {
            ASSERT_EQ(items.spawned.size(), 1u);
            EXPECT_EQ(items.spawned[0].id, c.item);
            EXPECT_TRUE(events.run.empty());
        }
        else
        {
            EXPECT_TRUE(items.spawned.empty());
            // The 7 given when the machine was made comes back as the one event run on refusal.
            EXPECT_EQ(events.run, std::vector<RwInt32>{7});
            ASSERT_EQ(sounds.played.size(), 1u);
            EXPECT_EQ(sounds.played[0].id, 26);
            expectNear(sounds.played[0].at, {0, 0, 30});
        }
    }
}

TEST_F(CakeMachines, ACakeThatCannotBeMadeIsNotSold)
{
    CakeMachine* machine = make<CakeMachine>({0, 0, 30}, 0);
    // Far more than the price, so the refusal can only come from the item that is not made.
    hero.money = 50;
    items.refuse = true;
    EXPECT_EQ(machine->Interact(), 0);
    // The machine may count its cake as out only once the item exists. Marked too early, it would
    // wait for an OnCakeTaken() that no cake could send.
    EXPECT_EQ(machine->IsCakeOut(), 0);
    EXPECT_EQ(sounds.count(27), 0);
    // It still sells once the cake can be made.
    items.refuse = false;
    EXPECT_EQ(machine->Interact(), 1);
    EXPECT_EQ(machine->IsCakeOut(), 1);
}

TEST_F(CakeMachines, AFrozenStageOffersNoMachineButStillTheDoor)
{
    CakeMachine* machine = make<CakeMachine>({0, 0, 20}, 0);
    const RwInt32 price = 3;
    // A door takes its price through an address passed as an integer, unlike the machines, which
    // have theirs built in.
    Door* door = make<Door>({0, 0, 20}, reinterpret_cast<std::intptr_t>(&price));
    events.frozen = 1;
    machine->UpdateDistance();
    door->UpdateDistance();
    // Distance 1000 with facing 0 takes the machine out of the choice, while the door at the same
    // spot still reports its real distance of 20.
    EXPECT_FLOAT_EQ(machine->GetDistance(), 1000.0f);
    EXPECT_FLOAT_EQ(machine->GetFacing(), 0.0f);
    EXPECT_FLOAT_EQ(door->GetDistance(), 20.0f);
    EXPECT_FLOAT_EQ(door->GetFacing(), 1.0f);
}

TEST_F(CakeMachines, TheHighlightStartsOncePerTargetingAndStopsWithIt)
{
    CakeMachine* machine = make<CakeMachine>({0, 0, 20}, 0);
    machine->SetTargeted(1);
    // A repeated call with 1 must not start a second effect; only the change from 0 to 1 does.
    machine->SetTargeted(1);
    ASSERT_EQ(outlets.played, std::vector<RwInt32>{40501});
    machine->SetTargeted(0);
    EXPECT_EQ(outlets.stopped, 1);
    machine->SetTargeted(1);
    // The recording keeps effects that have since stopped, so 2 is the first start plus this one.
    EXPECT_EQ(outlets.played.size(), 2u);
}

TEST_F(CakeMachines, TheDoorOpensForItsPriceAndCanBeBoughtAgainAfterItsClip)
{
    const RwInt32 price = 12;
    Testable<Door>* door = make<Door>({0, 0, 20}, reinterpret_cast<std::intptr_t>(&price),
                                      animatedModel(), {0, 0, 1}, true);
    EXPECT_EQ(door->GetPrice(), 12);
    hero.money = 11;
    EXPECT_EQ(door->Interact(), 0);
    EXPECT_EQ(sounds.count(26), 1);
    hero.money = 12;
    EXPECT_EQ(door->Interact(), 1);
    EXPECT_EQ(sounds.count(27), 1);
    EXPECT_EQ(door->GetState(), 2);
    // Clip 1 is the opening, and state 2 lasts while it plays.
    EXPECT_EQ(door->GetAnimController()->GetClip(), 1);
    // State 2 leaves it selectable, and a second use charges again.
    EXPECT_EQ(door->Interact(), 1);
    // 11 steps of 0.1 s make 1.1 s, enough for the clip to end. The door then returns to state 0
    // and clip -1, ready for the next buyer.
    run(door, 0.1f, 11);
    EXPECT_EQ(door->GetState(), 0);
    EXPECT_EQ(door->GetAnimController()->GetClip(), -1);
    expectNear(*door->GetInteractPoint(), {0, 0, 20});

    // A free door opens for anyone; a door without clips is open at once.
    hero.money = 0;
    // A parameter of 0 means there is no price to read, so the price is 0. Without a clip to wait
    // for, the use succeeds and the state stays 0.
    Door* free = make<Door>({0, 0, 40}, 0);
    EXPECT_EQ(free->GetPrice(), 0);
    EXPECT_EQ(free->Interact(), 1);
    EXPECT_EQ(free->GetState(), 0);
}

} // namespace
}  // namespace cakemachine_test
