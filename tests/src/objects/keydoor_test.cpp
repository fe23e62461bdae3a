// The key doors on a small stage with a fake clock: a door opens only for a
// player holding exactly one key of its colour, moves for a second posed
// from its animation, runs its done event once, refuses with its locked
// event, and is solid through its collision proxy while in the world.
#include "src/objects/KeyDoor.h"

#include "tests/src/objects/kinds2world.h"

namespace keydoor_test {

namespace
{
using namespace kinds2test;
using objects::KeyDoor;
using objects::KeyDoorB;
using objects::KeyDoorR;
using objects::KeyDoorY;

class KeyDoors : public Kinds2World
{
protected:
    // An open of 0 starts the door closed and 1 starts it open; 0 for either event means that none
    // is run.
    KeyDoorParam param(RwInt32 open, RwInt32 done = 0, RwInt32 locked = 0)
    {
        KeyDoorParam p;
        p.open = open;
        p.serial = 3;
        p.doneEvent = done;
        p.lockedEvent = locked;
        return p;
    }
    // The door is handed the record's address, so pass a named record that stays alive, not a
    // temporary.
    static std::intptr_t ptr(const KeyDoorParam& p) { return reinterpret_cast<std::intptr_t>(&p); }
};

TEST_F(KeyDoors, EachDoorOpensOnlyForExactlyOneKeyOfItsColour)
{
    struct Case
    {
        RwInt32 keyType;
        RwInt32 count;
        bool opens;
    };
    // Two red keys are refused just as none are, and one key of another colour does not help.
    const Case cases[] = {
        {ObjectType::KeyRed, 0, false},  {ObjectType::KeyRed, 1, true},
        {ObjectType::KeyRed, 2, false},  {ObjectType::KeyYellow, 1, false},
        {ObjectType::KeyBlue, 1, false},
    };
    const KeyDoorParam closed = param(0, 0, 77);
    for (const Case& c : cases)
    {
        // The number only labels a failure with its case: key type times ten, plus the count.
        SCOPED_TRACE(c.keyType * 10 + c.count);
        // The counts are kept per key type, so a key from the previous case would stay in hand
        // without this.
        keyHero.keys.clear();
        keyHero.keys[c.keyType] = c.count;
        events.run.clear();
        sounds.played.clear();
        KeyDoor* door = posed<KeyDoorR>({0, 0, 40}, ptr(closed));
        EXPECT_EQ(door->GetObjectType(), 229);
        EXPECT_EQ(door->Interact(), c.opens ? 1 : 0);
        ASSERT_EQ(sounds.played.size(), 1u);
        // A use plays exactly one sound, 308 when the door opens and 26 when it refuses. The
        // locked event 77 is run only on a refusal.
        EXPECT_EQ(sounds.played[0].id, c.opens ? 308 : 26);
        EXPECT_EQ(events.run, c.opens ? std::vector<RwInt32>{} : std::vector<RwInt32>{77});
        // The door stops being closed as soon as it starts to open, before any update.
        EXPECT_EQ(door->IsClosed(), c.opens ? 0 : 1);
        door->Activate(0);
    }

    // Each colour tests its own key.
    const KeyDoorParam plain = param(0);
    keyHero.keys.clear();
    keyHero.keys[ObjectType::KeyYellow] = 1;
    EXPECT_EQ(posed<KeyDoorY>({0, 0, 40}, ptr(plain))->Interact(), 1);
    EXPECT_EQ(made.back()->GetObjectType(), 230);
    EXPECT_EQ(posed<KeyDoorB>({0, 0, 40}, ptr(plain))->Interact(), 0);
    EXPECT_EQ(made.back()->GetObjectType(), 231);
    // The same blue door that has just refused now opens, so a refusal leaves it usable.
    keyHero.keys[ObjectType::KeyBlue] = 1;
    EXPECT_EQ(made.back()->Interact(), 1);
}

TEST_F(KeyDoors, ALockedDoorWithoutLockedEventOnlyPlaysItsSound)
{
    const KeyDoorParam closed = param(0);
    KeyDoor* door = posed<KeyDoorR>({0, 0, 40}, ptr(closed));
    EXPECT_EQ(door->Interact(), 0);
    EXPECT_TRUE(events.run.empty());
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(sounds.played[0].id, 26);
    // The sound is played at the door's own place, not at the player's.
    expectNear(sounds.played[0].at, {0, 0, 40});
}

TEST_F(KeyDoors, AnOpeningTakesASecondPosedAlongTheAnimationAndRunsTheDoneEventOnce)
{
    keyHero.keys[ObjectType::KeyRed] = 1;
    const KeyDoorParam closed = param(0, 12);
    KeyDoor* door = posed<KeyDoorR>({0, 0, 40}, ptr(closed));
    EXPECT_EQ(door->GetSerial(), 3);
    EXPECT_NEAR(poseOf(door), 0.0f, 1e-5f);
    ASSERT_EQ(door->Interact(), 1);
    // Two steps of 0.25 s are half of the one second an opening takes. The pose follows the open
    // fraction, so both read 0.5, and the done event waits for the end.
    run(door, 0.25f, 2);
    EXPECT_NEAR(door->GetOpenFraction(), 0.5f, 1e-5f);
    EXPECT_NEAR(poseOf(door), 0.5f, 1e-4f);
    EXPECT_EQ(door->IsMoving(), 1);
    EXPECT_TRUE(events.run.empty());
    run(door, 0.25f, 2);
    EXPECT_EQ(door->IsMoving(), 0);
    EXPECT_FLOAT_EQ(door->GetOpenFraction(), 1.0f);
    EXPECT_NEAR(poseOf(door), 1.0f, 1e-4f);
    EXPECT_EQ(events.run, std::vector<RwInt32>{12});
    // Opening plays no closing sound: only the use's 308.
    EXPECT_EQ(sounds.count(308), 1);
    // Updates after the end must not run the done event again.
    run(door, 0.25f, 4);
    EXPECT_EQ(events.run.size(), 1u);
    // The opening used its done event up: closing later runs nothing and is
    // silent.
    door->SetOpen(0);
    // Six steps make 1.5 s, longer than the closing takes, so an event or sound at its end would
    // have shown up.
    run(door, 0.25f, 6);
    EXPECT_EQ(door->IsClosed(), 1);
    EXPECT_EQ(events.run, std::vector<RwInt32>{12});
    EXPECT_EQ(sounds.count(308), 1);
    // The point rides 2 above the door, even when the door is moved.
    expectNear(*door->GetInteractPoint(), {0, 2, 40});
}

TEST_F(KeyDoors, StageEventsOpenAndCloseIt)
{
    const KeyDoorParam open = param(1, 0);
    KeyDoor* door = posed<KeyDoorR>({0, 0, 40}, ptr(open));
    EXPECT_EQ(door->IsClosed(), 0);
    EXPECT_NEAR(poseOf(door), 1.0f, 1e-4f);
    // Asking for the state it has changes nothing.
    door->SetDoneEvent(40);
    door->SetOpen(1);
    EXPECT_EQ(door->IsMoving(), 0);
    // The done event 40 was set, but no movement started, so none can end and run it; it stays
    // pending for the close below.
    run(door, 0.5f, 3);
    EXPECT_TRUE(events.run.empty());

    door->SetOpen(0);
    EXPECT_EQ(door->IsMoving(), 1);
    // A closing door counts as closed only once the movement ends, while an opening one stops
    // being closed at once.
    EXPECT_EQ(door->IsClosed(), 0);
    run(door, 0.5f, 1);
    EXPECT_NEAR(poseOf(door), 0.5f, 1e-4f);
    EXPECT_TRUE(events.run.empty());
    run(door, 0.5f, 1);
    EXPECT_EQ(door->IsClosed(), 1);
    EXPECT_EQ(events.run, std::vector<RwInt32>{40});
    // This close had a done event to run, so it also plays 308 when it ends.
    ASSERT_EQ(sounds.count(308), 1);
    // A second close request does nothing more.
    door->SetOpen(0);
    run(door, 0.5f, 3);
    EXPECT_EQ(events.run.size(), 1u);
    EXPECT_EQ(sounds.count(308), 1);
    // Closing without a done event is silent.
    door->SetOpen(1);
    // Event 40 was used up by the first close, so this round has none left and the count of 308
    // stays at 1.
    run(door, 0.5f, 2);
    door->SetOpen(0);
    run(door, 0.5f, 2);
    EXPECT_EQ(door->IsClosed(), 1);
    EXPECT_EQ(sounds.count(308), 1);
}

TEST_F(KeyDoors, OnlyAClosedEnabledDoorOutsideAFreezeIsTheTarget)
{
    keyHero.keys[ObjectType::KeyRed] = 1;
    const KeyDoorParam closed = param(0);
    KeyDoor* door = posed<KeyDoorR>({0, 0, 20}, ptr(closed));
    door->UpdateDistance();
    // The hero stands at the origin, so a door at z = 20 reports 20. A door that cannot be the
    // target reports 2000 instead.
    EXPECT_FLOAT_EQ(door->GetDistance(), 20.0f);

    events.frozen = 1;
    door->UpdateDistance();
    EXPECT_FLOAT_EQ(door->GetDistance(), 2000.0f);
    events.frozen = 0;

    door->SetEnabled(0);
    door->UpdateDistance();
    EXPECT_FLOAT_EQ(door->GetDistance(), 2000.0f);
    // A disabled door refuses without even its locked sound, unlike an enabled door that lacks its
    // key.
    EXPECT_EQ(door->Interact(), 0);
    EXPECT_TRUE(sounds.played.empty());
    door->SetEnabled(1);

    door->SetLockedEvent(5);
    ASSERT_EQ(door->Interact(), 1);
    // The door is now opening and no longer closed, so it gives up being the target.
    door->UpdateDistance();
    EXPECT_FLOAT_EQ(door->GetDistance(), 2000.0f);
    EXPECT_FLOAT_EQ(door->GetFacing(), 0.0f);
}

TEST_F(KeyDoors, ItIsSolidThroughOneProxyWhileInTheWorld)
{
    const KeyDoorParam closed = param(0);
    KeyDoor* door = posed<KeyDoorR>({0, 0, 40}, ptr(closed));
    EXPECT_EQ(registered(229), 0);
    EXPECT_EQ(registered(227), 1);
    const objects::CollisionProxy* first = door->GetProxy();
    ASSERT_NE(first, nullptr);
    // The proxy shares the door's clump and position pointer, so it stays with the door without
    // copying anything. The casts are needed because these getters are not const.
    EXPECT_EQ(const_cast<objects::CollisionProxy*>(first)->GetClump(), door->GetClump());
    EXPECT_EQ(const_cast<objects::CollisionProxy*>(first)->GetPosition(), door->GetPosition());
    // Activating a door that is already in the world keeps the same proxy; a second one would make
    // the count 2.
    door->Activate(1);
    EXPECT_EQ(door->GetProxy(), first);
    EXPECT_EQ(registered(227), 1);
    door->Activate(0);
    EXPECT_EQ(door->GetProxy(), nullptr);
    EXPECT_EQ(registered(227), 0);
    EXPECT_EQ(RwClumpGetWorld(door->GetClump()), nullptr);
    // Leaving the world dropped the proxy, so coming back has to provide one again and put the
    // clump back in the world.
    door->Activate(1);
    EXPECT_NE(door->GetProxy(), nullptr);
    EXPECT_EQ(registered(227), 1);
    EXPECT_EQ(RwClumpGetWorld(door->GetClump()), world);
}

TEST_F(KeyDoors, ADoorWithoutAnimationStillOpensAndClosesLogically)
{
    const KeyDoorParam closed = param(0, 9);
    keyHero.keys[ObjectType::KeyRed] = 1;
    // This door is made without an animation, unlike the posed ones. The clock alone moves it, so
    // two steps of 0.5 s still open it and run its done event.
    KeyDoor* door = make<KeyDoorR>({0, 0, 40}, ptr(closed));
    EXPECT_EQ(door->GetAnimation(), nullptr);
    ASSERT_EQ(door->Interact(), 1);
    run(door, 0.5f, 2);
    EXPECT_EQ(door->IsOpen(), 1);
    EXPECT_EQ(events.run, std::vector<RwInt32>{9});
}

} // namespace
}  // namespace keydoor_test
