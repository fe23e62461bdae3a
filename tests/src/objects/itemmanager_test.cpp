// The pickup items and their manager on a small stage: the models cached in
// the stage pack's order, items spawned, pooled and reused, picked up and
// counted by the player, the pickup box's bounds, expiry, bouncing, and the
// stage events' requests.
#include "src/objects/ItemManager.h"

#include "src/objects/InteractiveObject.h"
#include "tests/src/objects/objectsworld.h"

#include <algorithm>
#include <cmath>

namespace itemmanager_test {

namespace
{
using namespace objectstest;
using objects::ItemManager;
using objects::PickupItem;

// A machine that sold a cake.
class Seller : public objects::InteractiveObject
{
public:
    // Counting the calls, instead of setting a flag, lets a test prove that the notice came
    // exactly once.
    void OnCakeTaken() override { ++taken; }
    int taken = 0;
};

// Each test starts with twelve models already cached and a thirteenth clump still unread in the
// pack. The first request for a known id that was not preloaded uses up that last clump.
class Items : public ObjectsWorld
{
protected:
    void SetUp() override
    {
        // The base stage comes up before the items and goes down after them, because item clumps
        // are placed in its world.
        ObjectsWorld::SetUp();
        // The twelve item models in their order, then one more model.
        databuilder::Bytes stream;
        for (int i = 0; i < 13; ++i)
        {
            // Clump i carries i as the x of its frame, so a test can tell from a model's matrix
            // which place in the pack it was read from.
            const databuilder::Bytes c = clumpChunk(static_cast<RwReal>(i));
            stream.insert(stream.end(), c.begin(), c.end());
        }
        beginPack(stream);
        // The trace has to be set before Preload, or the twelve names read there would be missing
        // from readNames. The lambda captures nothing, so the list reaches it through the user
        // pointer.
        SetPackTrace(
            [](const PackTraceEntry& e, void* user)
            {
                // Other kinds of entry are dropped, since the tests compare the list with the
                // model names one for one.
                if (e.kind == PackTraceKind::object)
                    static_cast<std::vector<std::string>*>(user)->emplace_back(e.name);
            },
            &readNames);
        // The pointer is set before Init and cleared after Release in TearDown, so it does not
        // outlive the fixture's own manager.
        SetItemManager(&items);
        items.Init();
        items.Preload();
    }
    void TearDown() override
    {
        // Items are released while the world and the rest of the base stage still exist.
        items.Release();
        SetItemManager(nullptr);
        ObjectsWorld::TearDown();
    }

    // The parameter is 0 or the address of an object cast to an integer: the seller for a sold
    // cake, the dropping actor for a star.
    PickupItem* spawn(RwInt32 id, RwV3d at, std::intptr_t parameter = 0)
    {
        return items.SpawnItem(id, &at, nullptr, parameter);
    }
    // One frame of the stage for the items.
    void frame(RwReal dt = 0.016f)
    {
        // The pickup check comes before the update, so an item taken in this frame is already
        // updated in its new state by the same dt. Tests that measure a rise have to count that
        // first step too.
        items.CheckPickups();
        items.Update(dt);
    }
    static bool shown(PickupItem* item)
    {
        // Both conditions must hold: the item's own flag and its clump being in a world. An item
        // flagged as shown whose clump was taken out of the world counts as not shown.
        return item->IsShown() != 0 && RwClumpGetWorld(item->GetClump()) != nullptr;
    }

    ItemManager items;
    std::vector<std::string> readNames;
};

// The pack is read in sequence, so the preload order decides which clump an id gets. Changing that
// order without changing the pack alike would give ids the wrong models.
TEST_F(Items, ModelsAreCachedInTheStagePacksOrder)
{
    const char* files[] = {
        "Battery\\it05.dff",  "Coin\\coin.dff",         "Coin\\coin5.dff",
        "Coin\\coin10.dff",   "CreamCake\\fxi011.dff",  "BerryCake\\fxi01102.dff",
        "glove\\it08.dff",    "Helmet\\it06.dff",       "keys\\keyR.dff",
        "keys\\keyY.dff",     "keys\\keyB.dff",         "powerStar\\powerStar.dff",
    };
    ASSERT_EQ(items.GetModelCount(), 12);
    // The pack was asked for the twelve files in this order.
    ASSERT_EQ(readNames.size(), 12u);
    // Id, clump, record and read name must agree at the same index. For i = 1 the cached id is the
    // second of the preload order, its clump has x = 1, and its record names the coin.dff file
    // that was read second.
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(items.GetCachedId(i), objects::kItemPreloadOrder[static_cast<std::size_t>(i)]);
        RwClump* model = items.GetCachedModel(objects::kItemPreloadOrder[static_cast<std::size_t>(i)]);
        ASSERT_NE(model, nullptr);
        EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(model))->pos.x, static_cast<RwReal>(i));
        objects::ItemModelRecord r;
        ASSERT_TRUE(objects::GetItemModelRecord(items.GetCachedId(i), r));
        EXPECT_EQ(std::string(r.model), std::string("models\\object\\items\\") + files[i]);
        EXPECT_EQ(readNames[static_cast<std::size_t>(i)], r.model);
    }
    // Cleared so that the list then holds just the read caused by the next request.
    readNames.clear();
    // An id that was not preloaded is read on first use, with a debug text.
    RwClump* apple = items.GetCachedModel(205);
    ASSERT_NE(apple, nullptr);
    // An x of 12 marks the thirteenth clump, the first one that Preload left in the pack.
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(apple))->pos.x, 12);
    EXPECT_EQ(readNames, std::vector<std::string>{"models\\object\\items\\apple\\fxi009.dff"});
    EXPECT_TRUE(loggedWith("205")) << debugLines().size();
    EXPECT_EQ(items.GetModelCount(), 13);
    // Asking again gives the same clump and adds no entry. The unknown id 999 gives null and adds
    // none either, so the count stays at 13.
    EXPECT_EQ(items.GetCachedModel(205), apple);
    EXPECT_EQ(items.GetCachedModel(999), nullptr);
    EXPECT_EQ(items.GetModelCount(), 13);
}

TEST_F(Items, CoinsArePickedUpAndCounted)
{
    // The first three coins lie within 16 of the player along x and z, and the one at x = 40 lies
    // outside that reach.
    PickupItem* one = spawn(309, {3, 0, 3});
    PickupItem* five = spawn(311, {-5, 2, 0});
    PickupItem* ten = spawn(312, {0, 0, 12});
    PickupItem* far = spawn(309, {40, 0, 0});
    for (PickupItem* c : {one, five, ten, far})
    {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetState(), PickupItem::Lying);
        EXPECT_TRUE(shown(c));
    }
    frame();
    // Id 309 is worth 1, 311 is worth 5 and 312 is worth 10, which makes 16. The far coin later
    // brings it to 17.
    EXPECT_EQ(player.money, 16);
    EXPECT_EQ(player.count(Message::CoinTaken), 3);
    for (PickupItem* c : {one, five, ten})
    {
        // A coin is gone within the single frame that takes it, while a cake first passes through
        // Collecting.
        EXPECT_EQ(c->GetState(), PickupItem::Gone);
        EXPECT_FALSE(shown(c));
    }
    EXPECT_EQ(std::count(outlets.sounds.begin(), outlets.sounds.end(), 10023), 3);
    EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 46), 3);
    EXPECT_EQ(far->GetState(), PickupItem::Lying);

    // The player walks to the last one.
    player.place({38, 0, 0});
    frame();
    EXPECT_EQ(player.money, 17);
    EXPECT_EQ(far->GetState(), PickupItem::Gone);
    // The player still stands by the collected coin, which must not pay a second time.
    frame();
    EXPECT_EQ(player.money, 17);
}

// A frame has to pass before points are tested, so that the box is set about the place where the
// player stands.
TEST_F(Items, ThePickupBoxReachesFromTheFeetToAboveTheHead)
{
    // Radius 6 and height 13: x and z within 16, y from 0 to 18.
    frame();
    struct Case
    {
        RwV3d point;
        // Added to the point's height before the comparison: y = -4 with a raise of 4 is tested as
        // 0, the lowest height inside.
        RwReal raise;
        bool inside;
    };
    // The cases sit close to the edges, which belong to the box. A height of 13 + 5 = 18 is inside
    // and 13.5 + 5 = 18.5 is not; an x of 16 is inside and 16.1 is not.
    const Case cases[] = {
        {{15.9f, -4, 0}, 4, true},  {{16.1f, 0, 0}, 4, false}, {{0, 13.5f, 0}, 5, false},
        {{0, 13, 0}, 5, true},      {{16, 0, -16}, 0, true},   {{0, -0.1f, 0}, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(items.IsInPickupBox(&c.point, c.raise), c.inside ? 1 : 0)
            << c.point.x << " " << c.point.y;
    const RwBBox& box = items.GetPickupBox();
    EXPECT_FLOAT_EQ(box.sup.y, 18);
    EXPECT_FLOAT_EQ(box.inf.x, -16);
}

TEST_F(Items, GroupsArePooledPerIdGrowAndAreReused)
{
    std::vector<PickupItem*> coins;
    for (int i = 0; i < 101; ++i)
        coins.push_back(spawn(309, {100, 0, static_cast<RwReal>(i)}));
    // The capacity ends above the count, so a group grows by several places at a time. Growing
    // must leave earlier items where they were, hence the checks of the first and last pointers.
    EXPECT_EQ(items.GetGroupCount(0), 101);
    EXPECT_EQ(items.GetGroupCapacity(0), 148);
    EXPECT_EQ(items.GetGroupItem(0, 100), coins[100]);
    EXPECT_EQ(items.GetGroupItem(0, 0), coins[0]);

    // A collected coin is handed out again with its own model.
    RwClump* own = coins[7]->GetClump();
    // Remove frees the coin for reuse but leaves it in its group. The next spawn of the same id
    // takes it over, so the count stays at 101 instead of going to 102.
    coins[7]->Remove();
    PickupItem* again = spawn(309, {0, 0, 50});
    EXPECT_EQ(again, coins[7]);
    EXPECT_EQ(again->GetClump(), own);
    EXPECT_TRUE(shown(again));
    EXPECT_EQ(items.GetGroupCount(0), 101);

    // Another id takes the next group.
    PickupItem* key = spawn(233, {0, 0, 60});
    ASSERT_NE(key, nullptr);
    // Groups are numbered in the order in which ids are first spawned, not by id: the coins hold
    // group 0, so this key opens group 1.
    EXPECT_EQ(items.GetGroupItem(1, 0), key);
    EXPECT_EQ(items.GetGroupCapacity(1), 10);

    // Refused ids make no group.
    for (RwInt32 id : {306, 308, 205, 300, 0})
    {
        debugLines().clear();
        // Id 205 is refused here although its model can be cached, so having a model is not enough
        // to be spawned. Group 2 would be the next to open, and its count of 0 shows that the
        // refusal left it alone.
        EXPECT_EQ(spawn(id, {0, 0, 0}), nullptr) << id;
        EXPECT_EQ(items.GetGroupCount(2), 0) << id;
    }
}

TEST_F(Items, ACakeIsTakenWithinItsRadiusBoundIncluded)
{
    // A distance of exactly 20 is still within the radius, while 20.01 is just beyond it.
    PickupItem* near = spawn(303, {20, 0, 0});
    PickupItem* beyond = spawn(304, {0, 0, -20.01f});
    frame();
    EXPECT_EQ(near->GetState(), PickupItem::Collecting);
    EXPECT_EQ(beyond->GetState(), PickupItem::Lying);
    // It rises over the player for half a second, then the player is told.
    EXPECT_NEAR(near->GetPosition()->y, 21, 1e-4f);
    // The cake lay at x = 20 and is now at the player's x of 0, so it rises over the player and
    // not from where it lay.
    EXPECT_NEAR(near->GetPosition()->x, 0, 1e-4f);
    // The frame that took the cake already counted 0.016 s. Three steps of 0.125 s bring that to
    // 0.391 s, short of the half second, and the fourth brings it to 0.516 s and ends the rise.
    for (int i = 0; i < 3; ++i)
        frame(0.125f);
    EXPECT_EQ(player.count(Message::HealingTaken), 0);
    frame(0.125f);
    EXPECT_EQ(player.count(Message::HealingTaken), 1);
    // The sender type of the message is the item's id, which tells the player's side which cake it
    // was.
    EXPECT_EQ(player.received.back().senderType, 303);
    EXPECT_EQ(near->GetState(), PickupItem::Gone);
    EXPECT_FALSE(shown(near));
    EXPECT_EQ(std::count(outlets.played.begin(), outlets.played.end(), 3301), 1);
    // A further frame must not send the message again.
    frame(0.125f);
    EXPECT_EQ(player.count(Message::HealingTaken), 1);
}

TEST_F(Items, DroppedCakesBlinkAndGoButSoldOnesLie)
{
    Seller machine;
    PickupItem* dropped = spawn(303, {100, 0, 0});
    // A seller passed as the parameter makes this a sold cake: it does not expire, and the seller
    // is called when it is taken.
    PickupItem* sold = spawn(304, {-100, 0, 0}, reinterpret_cast<std::intptr_t>(&machine));
    // These 28 steps of 0.25 s make 7 s, when the dropped cake starts to blink while still lying.
    // A single start is recorded, so the sold cake does not blink.
    for (int i = 0; i < 28; ++i)
        frame(0.25f);
    EXPECT_EQ(outlets.materialStarts, std::vector<RwInt32>{8});
    EXPECT_EQ(dropped->GetState(), PickupItem::Lying);
    // Another 12 steps add 3 s, and at 10 s in all the dropped cake goes.
    for (int i = 0; i < 12; ++i)
        frame(0.25f);
    EXPECT_EQ(dropped->GetState(), PickupItem::Gone);
    EXPECT_FALSE(shown(dropped));
    // The blinking that was started has to be stopped when the cake goes, so starts and stops stay
    // paired.
    EXPECT_EQ(outlets.materialStops, 1);
    EXPECT_EQ(sold->GetState(), PickupItem::Lying);

    // The machine hears when its cake is taken, once.
    player.place({-100, 0, 5});
    // Six steps of 0.125 s make 0.75 s, enough for the half second of rising to end and the seller
    // to be told.
    for (int i = 0; i < 6; ++i)
        frame(0.125f);
    EXPECT_EQ(machine.taken, 1);
    EXPECT_EQ(player.count(Message::HealingTaken), 1);

    // A blinking cake can still be taken, and stops blinking.
    PickupItem* late = spawn(303, {0, 0, 200});
    // After 32 steps of 0.25 s the cake is 8 s old, between the start of its blinking at 7 s and
    // its end at 10 s.
    for (int i = 0; i < 32; ++i)
        frame(0.25f);
    EXPECT_EQ(outlets.materialStarts.size(), 2u);
    player.place({0, 0, 195});
    for (int i = 0; i < 6; ++i)
        frame(0.125f);
    EXPECT_EQ(late->GetState(), PickupItem::Gone);
    EXPECT_EQ(player.count(Message::HealingTaken), 2);
    EXPECT_EQ(outlets.materialStops, 2);
}

TEST_F(Items, EachBatteryTellsThePlayerOnce)
{
    // Both batteries come within reach in the same frame, so each needs its own progress and its
    // own message; telling the player once for the pair would fail here.
    spawn(305, {5, 0, 0});
    spawn(305, {-5, 0, 0});
    for (int i = 0; i < 10; ++i)
        frame(0.125f);
    EXPECT_EQ(player.count(Message::BatteryTaken), 2);
    EXPECT_EQ(player.batteries, 2);
    EXPECT_EQ(std::count(outlets.sounds.begin(), outlets.sounds.end(), 10024), 2);
}

TEST_F(Items, AKeyJumpsBouncesToRestAndIsCollected)
{
    PickupItem* key = spawn(234, {200, 0, 0});
    ASSERT_NE(key, nullptr);
    // The cast is not checked at run time, so it holds only as long as id 234 is made as a
    // KeyItem.
    auto* k = static_cast<objects::KeyItem*>(key);
    // The starting speed may lie anywhere from 50.1 to 70, with a little slack for rounding. The
    // peak checked below therefore has a range too, and not one exact height.
    EXPECT_GE(k->GetSpeed(), 50.1f - 1e-4f);
    EXPECT_LE(k->GetSpeed(), 70.0f + 1e-4f);
    RwReal highest = 0;
    int frames = 0;
    // The limit of 2000 frames, 32 s at this step, ends the loop if the key never settles. The
    // check after it then fails instead of the test hanging.
    while (key->IsMoving() && frames < 2000)
    {
        frame(0.016f);
        highest = std::max(highest, key->GetPosition()->y);
        ++frames;
    }
    EXPECT_FALSE(key->IsMoving());
    EXPECT_GT(highest, 4.0f);
    EXPECT_LE(highest, 8.2f);
    // The resting height may be off by up to half a unit, but x is held tightly, because the key
    // must jump straight up without drifting.
    EXPECT_NEAR(key->GetPosition()->y, 0, 0.5f);
    EXPECT_NEAR(key->GetPosition()->x, 200, 1e-3f);

    player.place({195, 0, 0});
    for (int i = 0; i < 6; ++i)
        frame(0.125f);
    EXPECT_EQ(player.keys, 1);
    EXPECT_EQ(player.received.back().senderType, 234);
    EXPECT_EQ(std::count(outlets.sounds.begin(), outlets.sounds.end(), 10320), 1);
}

TEST_F(Items, PowerStarsArePickedUpExpireAndAreTakenAway)
{
    // With no star spawned yet, the call returns 0 and plays no effect.
    EXPECT_EQ(items.RemovePowerStars(), 0);
    EXPECT_TRUE(outlets.played.empty());

    PickupItem* near = spawn(313, {0, 0, 0});
    frame();
    EXPECT_EQ(player.stars, 1);
    // A star reports a sender type of 0, unlike cakes and keys, which report their id.
    EXPECT_EQ(player.received.back().senderType, 0);
    EXPECT_EQ(near->GetState(), PickupItem::Gone);
    EXPECT_EQ(std::count(outlets.sounds.begin(), outlets.sounds.end(), 10313), 1);

    // Far away: it blinks after 7 s and is gone 3 s later.
    PickupItem* lost = spawn(313, {300, 0, 0});
    EXPECT_EQ(lost, near); // the collected one again
    for (int i = 0; i < 28; ++i)
        frame(0.25f);
    EXPECT_EQ(outlets.materialStarts, std::vector<RwInt32>{8});
    for (int i = 0; i < 12; ++i)
        frame(0.25f);
    EXPECT_EQ(lost->GetState(), PickupItem::Gone);
    EXPECT_EQ(outlets.materialStops, 1);

    // The stage event takes the lying ones away with an effect each.
    PickupItem* a = spawn(313, {300, 0, 0});
    PickupItem* b = spawn(313, {-300, 0, 0});
    // This star is already gone when the event comes, so it is neither counted nor given an
    // effect: the result is 1 and a single 68 is played.
    b->Remove();
    outlets.played.clear();
    EXPECT_EQ(items.RemovePowerStars(), 1);
    EXPECT_EQ(outlets.played, std::vector<RwInt32>{68});
    EXPECT_EQ(a->GetState(), PickupItem::Gone);
    EXPECT_FALSE(shown(a));
}

TEST_F(Items, AStarDroppedByAnActorPassesThroughIt)
{
    // An enemy-sized body standing where the stars drop.
    class Dropper : public GameObject
    {
    public:
        RwInt32 GetObjectType() override { return 1; }
        RwV3d* GetPosition() override { return &at; }
        RwV3d at{300, 20, 0};
    } dropper;
    // The body has to be registered for the stars to meet it. It is a local object, so it must be
    // unregistered before the test returns.
    registry.Register(&dropper);
    PickupItem* through = spawn(313, {300, 8, 0}, reinterpret_cast<std::intptr_t>(&dropper));
    const RwReal start = through->GetPosition()->y;
    // One step of 0.016 s must lift the star by more than 0.5, which takes a speed above 31 units
    // per second.
    items.Update(0.016f);
    EXPECT_GT(through->GetPosition()->y, start + 0.5f);

    PickupItem* blocked = spawn(313, {300, 8, 0});
    const RwV3d before = *blocked->GetPosition();
    items.Update(0.016f);
    const RwV3d after = *blocked->GetPosition();
    // Without the dropper to pass through, the body stops the jump.
    EXPECT_LT(after.y - before.y, 0.5f);
    registry.Unregister(&dropper);
}

TEST_F(Items, HiddenItemsStayPutAndWorkOnceShownAgain)
{
    PickupItem* lying = spawn(309, {100, 0, 0});
    PickupItem* taken = spawn(309, {0, 0, 0});
    PickupItem* elsewhere = spawn(309, {100, 0, 200});
    frame();
    ASSERT_EQ(taken->GetState(), PickupItem::Gone);
    // The area about the first and the taken one; its edge is inside.
    const RwBBox area{{100, 50, 50}, {-50, -50, -50}};
    items.SetAllVisible(area, 0);
    EXPECT_FALSE(shown(lying));
    // Hiding changes what is drawn and what can be taken, but not the state, so the coin is still
    // Lying and can be collected later.
    EXPECT_EQ(lying->GetState(), PickupItem::Lying);
    EXPECT_EQ(lying->IsVisible(), 0);
    EXPECT_TRUE(shown(elsewhere)) << "an item outside the area was hidden";
    // Hidden coins are not taken.
    player.place({100, 0, 0});
    frame();
    EXPECT_EQ(player.money, 1);
    items.SetAllVisible(area, 1);
    EXPECT_TRUE(shown(lying));
    // The taken coin also lies in the area, but showing the area must not bring a collected item
    // back.
    EXPECT_FALSE(shown(taken));
    frame();
    EXPECT_EQ(player.money, 2);
}

TEST_F(Items, SnapshotsPutBackTheItem)
{
    PickupItem* coin = spawn(311, {50, 0, 0});
    coin->RestoreState(); // none taken: nothing
    EXPECT_EQ(coin->GetState(), PickupItem::Lying);
    // The snapshot holds a lying, shown coin at x = 50. Removing and moving the coin afterwards
    // gives RestoreState a state, a display and a place to put back.
    coin->SaveState();
    coin->Remove();
    const RwV3d elsewhere{0, 0, 90};
    coin->SetPosition(&elsewhere, nullptr);
    coin->RestoreState();
    EXPECT_EQ(coin->GetState(), PickupItem::Lying);
    EXPECT_TRUE(shown(coin));
    // The place is read from the clump's frame and not from the item, so the restore has to reach
    // the model as well.
    EXPECT_NEAR(RwFrameGetMatrix(RwClumpGetFrame(coin->GetClump()))->pos.x, 50, 1e-4f);

    // Placing: coins stand 2 higher than asked, the others where asked.
    const RwV3d there{10, 1, 60};
    coin->PlaceAt(&there);
    EXPECT_NEAR(coin->GetPosition()->y, 3, 1e-4f);
    EXPECT_NEAR(coin->GetPosition()->z, 60, 1e-4f);
    PickupItem* battery = spawn(305, {0, 0, 80});
    battery->PlaceAt(&there);
    EXPECT_NEAR(battery->GetPosition()->y, 1, 1e-4f);
    // Nothing is checked after these two calls; they just have to return for a lying battery.
    battery->Notify(1);
    battery->Render();
}

TEST_F(Items, EveryItemOfEveryListIsCollectedListByList)
{
    PickupItem* first = spawn(309, {0, 0, 0});
    PickupItem* key = spawn(233, {0, 0, 10});
    PickupItem* second = spawn(309, {0, 0, 20});
    second->Remove(); // a collected item keeps its place in its list
    // The null put in first shows that CollectItems appends and keeps what the list already held.
    std::vector<GameObject*> all{nullptr};
    items.CollectItems(all);
    // The order is group by group, then by spawning within a group. The second coin therefore
    // comes before the key, although the key was spawned earlier.
    EXPECT_EQ(all, (std::vector<GameObject*>{first, second, key}));
}

} // namespace
}  // namespace itemmanager_test
