// The interactive-object base class and its manager on a small stage: objects
// made by type from their model record and from a handed-over model, moved,
// turned and sent back to the pool; creations that cannot be made; the pools'
// growth; the choice of the interaction target with its ring and prompt.
#include "src/objects/InteractiveObjectManager.h"

#include "engine/core/rwvector.h"
#include "src/framework/framework.h"
#include "tests/src/objects/objectsworld.h"

#include <cmath>
#include <cstring>

namespace interactiveobject_test {

namespace
{
using namespace objectstest;
using objects::InteractiveObject;
using objects::InteractiveObjectManager;

// A plain object kind: answers the type it was made for, accepts the player's
// use request and records its messages.
class Crate : public InteractiveObject
{
public:
    explicit Crate(RwInt32 type) : type_(type) {}
    void Init(std::intptr_t parameter) override
    {
        InteractiveObject::Init(parameter);
        m_nType = type_;
        initParameter = parameter;
        ++inits;
    }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        received.push_back({message, senderType, sender, param});
        InteractiveObject::OnMessage(message, senderType, sender, param);
    }
    RwInt32 Interact() override { return accept; }
    void ReturnToPool() override
    {
        SetState(FreeState);
        Activate(0);
    }
    void SetTargeted(RwInt32 on) override { targeted.push_back(on); }
    RwInt32 CanShowPrompt() override { return prompt; }

    RwInt32 type_;
    std::intptr_t initParameter = 0;
    int inits = 0;
    RwInt32 accept = 1;
    RwInt32 prompt = 1;
    std::vector<Received> received;
    std::vector<RwInt32> targeted;
};

// A model-less kind whose distance and facing the test sets.
class Marker : public Crate
{
public:
    explicit Marker(RwInt32 type) : Crate(type) {}
    RwV3d* GetPosition() override { return &at; }
    void UpdateDistance() override
    {
        m_fDistance = distance;
        m_fFacing = facing;
    }
    void Init(std::intptr_t parameter) override
    {
        Crate::Init(parameter);
        m_fReach = reach;
    }
    RwV3d at{0, 0, 0};
    RwReal distance = 2000, facing = 0, reach = 0;
};

// On its first update it fills its own pool past the pool's first size.
class Spawner : public Marker
{
public:
    explicit Spawner(bool spawns) : Marker(203), done(!spawns) {}
    void Update(RwReal dt) override
    {
        Marker::Update(dt);
        ++updates;
        if (done) return;
        done = true;
        for (int i = 0; i < 30; ++i)
            GetInteractiveObjectManager()->AcquireObject(203, 0, 0);
    }
    bool done;
    int updates = 0;
};

template <RwInt32 Type>
InteractiveObject* makeCrate()
{
    return new Crate(Type);
}
template <RwInt32 Type>
InteractiveObject* makeMarker()
{
    return new Marker(Type);
}

class Objects : public ObjectsWorld
{
protected:
    void SetUp() override
    {
        ObjectsWorld::SetUp();
        SetInteractiveObjectManager(&manager);
        manager.Load();
    }
    void TearDown() override
    {
        manager.Release();
        SetInteractiveObjectManager(nullptr);
        for (RwInt32 type = 201; type <= 250; ++type)
            objects::SetObjectMaker(type, nullptr);
        ObjectsWorld::TearDown();
    }

    RwV3d worldPosition(InteractiveObject* object)
    {
        const RwV3d* p = object->GetPosition();
        return p != nullptr ? *p : RwV3d{-1e9f, -1e9f, -1e9f};
    }

    InteractiveObjectManager manager;
};

void shift(RwClump* model, RwV3d by)
{
    RwFrameTranslate(RwClumpGetFrame(model), &by, rwCOMBINEPOSTCONCAT);
}

void expectNear(const RwV3d& got, const RwV3d& want, RwReal tolerance = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(ObjectModelRecords, FilesWithTheirFoldersAndTheStageVariants)
{
    objects::ObjectModelRecord r;
    ASSERT_TRUE(objects::GetObjectModelRecord(201, 1, r));
    EXPECT_STREQ(r.model, "models\\object\\inter\\CakeMachine\\fxi005.dff");
    EXPECT_STREQ(r.animation, "models\\object\\inter\\CakeMachine\\fxi005.anm");
    EXPECT_STREQ(r.textureFolder, "models\\object\\inter\\CakeMachine\\");
    EXPECT_STREQ(r.clipTable, "models\\object\\inter\\CakeMachine\\fxi005.anc");
    ASSERT_TRUE(objects::GetObjectModelRecord(226, 1, r));
    EXPECT_STREQ(r.animation, "none");
    EXPECT_STREQ(r.clipTable, "models\\object\\inter\\cannon\\cannon.anc");

    ASSERT_TRUE(objects::GetObjectModelRecord(225, 7, r));
    EXPECT_STREQ(r.model, "models\\object\\inter\\ice_cage\\ice_cage.dff");
    EXPECT_STREQ(r.textureFolder, "models\\object\\inter\\ice_cage\\");
    ASSERT_TRUE(objects::GetObjectModelRecord(231, 14, r));
    EXPECT_STREQ(r.model, "models\\object\\inter\\KeyDoorR\\st15door01.dff");
    EXPECT_STREQ(r.animation, "models\\object\\inter\\KeyDoorR\\st15door01.anm");
    ASSERT_TRUE(objects::GetObjectModelRecord(231, 13, r));
    EXPECT_STREQ(r.model, "models\\object\\inter\\KeyDoorB\\in18.dff");

    // The landing pad is seen and pressed: a model with its clips.
    ASSERT_TRUE(objects::GetObjectModelRecord(210, 5, r));
    EXPECT_STREQ(r.model, "models\\object\\inter\\LandingPad\\in10.dff");
    EXPECT_STREQ(r.animation, "models\\object\\inter\\LandingPad\\in10.anm");
    EXPECT_STREQ(r.clipTable, "models\\object\\inter\\LandingPad\\in10.anc");

    // Kinds without a model of their own, and those whose strings are all "none".
    for (RwInt32 type : {203, 222, 223, 224})
    {
        ASSERT_TRUE(objects::GetObjectModelRecord(type, 1, r)) << type;
        EXPECT_EQ(r.ModelFile(), nullptr) << type;
        EXPECT_STREQ(r.animation, "none") << type;
    }
    for (RwInt32 type : {240, 249})
    {
        ASSERT_TRUE(objects::GetObjectModelRecord(type, 1, r)) << type;
        EXPECT_STREQ(r.model, "none");
        EXPECT_STREQ(r.textureFolder, "none");
    }
    for (RwInt32 type : {200, 205, 207, 214, 227, 232, 236, 238, 251})
        EXPECT_FALSE(objects::GetObjectModelRecord(type, 1, r)) << type;
}

TEST_F(Objects, AnObjectIsMadeByTypeFromItsRecordTakesAMessageAndIsRemoved)
{
    beginPack(clumpChunk(0));
    objects::SetObjectMaker(211, makeCrate<211>);
    std::vector<std::string> names;
    SetPackTrace([](const PackTraceEntry& e, void* user)
                 { static_cast<std::vector<std::string>*>(user)->emplace_back(e.name); },
                 &names);

    const RwV3d at{20, 0, 0}, facing{0, 5, 3};
    InteractiveObject* object = manager.CreateObject(211, &at, &facing, 0, 77);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "models\\object\\inter\\WoodBox\\int11.dff");
    auto* crate = static_cast<Crate*>(object);
    EXPECT_EQ(crate->initParameter, 77);
    EXPECT_EQ(object->GetObjectType(), 211);
    EXPECT_EQ(object->GetState(), 0);
    EXPECT_EQ(object->IsActive(), 1);
    EXPECT_EQ(RwClumpGetWorld(object->GetClump()), world);
    EXPECT_EQ(registered(211), 1);
    expectNear(worldPosition(object), at);
    expectNear(RwFrameGetWorldMatrix(RwClumpGetFrame(object->GetClump()))->at, {0, 0, 1});

    // The player turns it about itself by a quarter turn: the angle comes back
    // whole and the object keeps its distance.
    RwReal angle = 90.0f;
    object->OnMessage(Message::TurnOrReturn, 101, &player, reinterpret_cast<GameMessageParam>(&angle));
    EXPECT_FLOAT_EQ(angle, 90.0f);
    const RwV3d turned = worldPosition(object);
    EXPECT_NEAR(std::hypot(turned.x, turned.z), 20.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(turned.z), 20.0f, 1e-3f);
    EXPECT_EQ(object->IsPointDirty(), 1);
    // Without a parameter the same message does nothing.
    object->OnMessage(Message::TurnOrReturn, 212, nullptr, 0);
    expectNear(worldPosition(object), turned);

    // It leaves play: out of the world and the registry, and the next request
    // hands the same object out again without reading the pack.
    object->ReturnToPool();
    EXPECT_EQ(registered(211), 0);
    EXPECT_EQ(RwClumpGetWorld(object->GetClump()), nullptr);
    manager.Update(0.016f);
    const RwV3d again{-30, 0, 10};
    EXPECT_EQ(manager.CreateObject(211, &again, nullptr, 0, 5), object);
    EXPECT_EQ(crate->initParameter, 5);
    EXPECT_EQ(registered(211), 1);
    expectNear(worldPosition(object), again);
    EXPECT_EQ(manager.GetGroupObjectCount(0), 1);

    // A second live one is a clone: in the world at once, nothing more read.
    const RwV3d second{60, 0, 60};
    InteractiveObject* clone = manager.CreateObject(211, &second, nullptr, 0, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, object);
    EXPECT_NE(clone->GetClump(), object->GetClump());
    EXPECT_EQ(RwClumpGetWorld(clone->GetClump()), world);
    EXPECT_EQ(clone->IsActive(), 1);
    EXPECT_EQ(registered(211), 2);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(manager.GetGroupCount(), 1);
}

TEST_F(Objects, CreationsThatCannotBeMadeLeaveNothingBehind)
{
    beginPack({}); // a pack whose object stream holds no model
    objects::SetObjectMaker(211, makeCrate<211>);
    objects::SetObjectMaker(205, makeCrate<205>); // a class but no model record
    struct Case
    {
        RwInt32 type;
        const char* logged;
    };
    const Case cases[] = {
        {207, "no class"},          // neither class nor record
        {219, "no class"},          // a record but no class
        {260, "no class"},          // outside the objects' ids
        {205, "no model record"},   // a class but no record
        {211, "could not be read"}, // the pack holds no model for it
    };
    const RwV3d at{0, 0, 30};
    for (const Case& c : cases)
    {
        debugLines().clear();
        EXPECT_EQ(manager.CreateObject(c.type, &at, nullptr, 0, 0), nullptr) << c.type;
        EXPECT_TRUE(loggedWith(c.logged)) << c.type;
        EXPECT_EQ(manager.GetGroupCount(), 0) << c.type;
        EXPECT_EQ(registered(c.type), 0) << c.type;
    }
    EXPECT_EQ(manager.CreateObjectFromModel(211, nullptr), nullptr);
    EXPECT_EQ(manager.AcquireObject(240, 0, 0), nullptr);
    EXPECT_EQ(manager.GetGroupCount(), 0);
    RwInt32 count = 9;
    EXPECT_EQ(manager.GetLiveObjects(211, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(manager.GetInteractTarget(), nullptr);

    // Before the stage loaded the manager, nothing is made either.
    InteractiveObjectManager unloaded;
    objects::SetObjectMaker(203, makeMarker<203>);
    EXPECT_EQ(unloaded.AcquireObject(203, 0, 0), nullptr);
}

TEST_F(Objects, AHandedOverModelIsClonedAndAReusedObjectKeepsItsOwn)
{
    objects::SetObjectMaker(222, makeCrate<222>);
    RwClump* model = makeClump({40, 0, 40});
    InteractiveObject* bomb = manager.CreateObjectFromModel(222, model);
    ASSERT_NE(bomb, nullptr);
    EXPECT_NE(bomb->GetClump(), model);
    expectNear(worldPosition(bomb), {40, 0, 40});
    EXPECT_EQ(static_cast<Crate*>(bomb)->initParameter, 0);
    EXPECT_EQ(registered(222), 1);
    RwClump* own = bomb->GetClump();
    bomb->ReturnToPool();

    shift(model, {-80, 0, 0});
    EXPECT_EQ(manager.CreateObjectFromModel(222, model), bomb);
    EXPECT_EQ(bomb->GetClump(), own);
    expectNear(worldPosition(bomb), {-40, 0, 40});
    RwClumpDestroy(model);
}

TEST_F(Objects, FacingKeepsObjectsUprightAndDefaultsToPlusX)
{
    objects::SetObjectMaker(222, makeCrate<222>);
    RwClump* model = makeClump({0, 0, 50});
    InteractiveObject* object = manager.CreateObjectFromModel(222, model);
    ASSERT_NE(object, nullptr);
    struct Case
    {
        bool given;
        RwV3d facing;
        RwV3d at;
    };
    const Case cases[] = {
        {false, {0, 0, 0}, {1, 0, 0}},
        {true, {0, 1, 0}, {1, 0, 0}},
        {true, {0, 5, 3}, {0, 0, 1}},
        {true, {-4, 0, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        object->SetPosition(nullptr, c.given ? &c.facing : nullptr, 0);
        const RwMatrix* m = RwFrameGetWorldMatrix(RwClumpGetFrame(object->GetClump()));
        expectNear(m->at, c.at);
        expectNear(m->up, {0, 1, 0});
        expectNear(m->pos, {0, 0, 50}); // a null position keeps it
    }
    RwClumpDestroy(model);
}

TEST_F(Objects, PoolsAndTheGroupTableGrowByFiveKeepingEverything)
{
    objects::SetObjectMaker(203, makeMarker<203>);
    std::vector<InteractiveObject*> made;
    for (int i = 0; i < 21; ++i)
        made.push_back(manager.AcquireObject(203, i, 0));
    EXPECT_EQ(manager.GetGroupCapacity(0), 25);
    ASSERT_EQ(manager.GetGroupObjectCount(0), 21);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(manager.GetGroupObject(0, i), made[static_cast<std::size_t>(i)]);

    // Every talk point busy: another joins the same group.
    objects::SetObjectMaker(224, makeMarker<224>);
    InteractiveObject* first = manager.AcquireObject(224, 1, 0);
    InteractiveObject* second = manager.AcquireObject(224, 2, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(manager.GetGroupCount(), 2);
    EXPECT_EQ(manager.GetGroupObjectCount(1), 2);

    // 21 distinct types: the table grows to 25 and keeps the earlier groups.
    const RwInt32 more[] = {201, 202, 204, 206, 209, 210, 211, 212, 213, 215, 217,
                            218, 220, 221, 225, 226, 229, 230, 231};
    objects::SetObjectMaker(201, makeMarker<201>);
    objects::SetObjectMaker(202, makeMarker<202>);
    objects::SetObjectMaker(204, makeMarker<204>);
    objects::SetObjectMaker(206, makeMarker<206>);
    objects::SetObjectMaker(209, makeMarker<209>);
    objects::SetObjectMaker(210, makeMarker<210>);
    objects::SetObjectMaker(211, makeMarker<211>);
    objects::SetObjectMaker(212, makeMarker<212>);
    objects::SetObjectMaker(213, makeMarker<213>);
    objects::SetObjectMaker(215, makeMarker<215>);
    objects::SetObjectMaker(217, makeMarker<217>);
    objects::SetObjectMaker(218, makeMarker<218>);
    objects::SetObjectMaker(220, makeMarker<220>);
    objects::SetObjectMaker(221, makeMarker<221>);
    objects::SetObjectMaker(225, makeMarker<225>);
    objects::SetObjectMaker(226, makeMarker<226>);
    objects::SetObjectMaker(229, makeMarker<229>);
    objects::SetObjectMaker(230, makeMarker<230>);
    objects::SetObjectMaker(231, makeMarker<231>);
    for (RwInt32 type : more)
        ASSERT_NE(manager.AcquireObject(type, 0, 0), nullptr) << type;
    EXPECT_EQ(manager.GetGroupCount(), 21);
    EXPECT_EQ(manager.GetGroupTableCapacity(), 25);
    EXPECT_EQ(manager.GetGroupObject(0, 20), made[20]);
    EXPECT_EQ(manager.GetGroupObject(1, 1), second);

    // The live list skips free objects and keeps slot order.
    made[3]->SetState(InteractiveObject::FreeState);
    RwInt32 count = 0;
    ::InteractiveObject** live = manager.GetLiveObjects(203, &count);
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(count, 20);
    EXPECT_EQ(live[2], made[2]);
    EXPECT_EQ(live[3], made[4]);
    // The free one is the next one handed out.
    EXPECT_EQ(manager.AcquireObject(203, 0, 0), made[3]);
}

struct Candidate
{
    RwReal distance, facing, reach;
};

TEST_F(Objects, TheTargetIsTheNearerAndMoreFrontalCandidate)
{
    objects::SetObjectMaker(203, makeMarker<203>);
    struct Case
    {
        Candidate first, second;
        int target; // 0 none, 1 first, 2 second
        RwReal bestDistance;
    };
    const Case cases[] = {
        {{10, 0.9f, 0}, {12, 0.95f, 0}, 1, 10},   // not nearer: no replacement
        {{12, 0.95f, 0}, {10, 0.9f, 0}, 1, 12},   // not more frontal: no replacement
        {{12, 0.8f, 0}, {10, 0.9f, 0}, 2, 10},    // both: replaced
        {{20, 0.9f, 8.3f}, {40, 1, 0}, 1, 20},    // the reach counts, not stored
        {{15, 0.9f, 0}, {14, 0.7f, 0}, 0, 15},    // 15 is not below 15; 0.7 not above
        {{5, 0.5f, 0}, {30, 0.99f, 0}, 0, 15},
    };
    auto* a = static_cast<Marker*>(manager.AcquireObject(203, 0, 0));
    auto* b = static_cast<Marker*>(manager.AcquireObject(203, 0, 0));
    for (const Case& c : cases)
    {
        for (auto [m, cand] : {std::pair{a, c.first}, std::pair{b, c.second}})
        {
            m->distance = cand.distance;
            m->facing = cand.facing;
            m->reach = cand.reach;
            m->Init(0);
        }
        manager.Update(0.016f);
        InteractiveObject* want = c.target == 1 ? a : c.target == 2 ? b : nullptr;
        EXPECT_EQ(manager.GetTarget(), want) << c.first.distance << " " << c.second.distance;
        EXPECT_FLOAT_EQ(manager.GetBestDistance(), c.bestDistance);
    }

    // Busy objects may be the target; free and other states may not.
    a->distance = 5;
    a->facing = 1;
    b->distance = 2000;
    for (auto [state, chosen] : {std::pair{2, true}, std::pair{3, false}, std::pair{4, false}})
    {
        a->SetState(state);
        manager.Update(0.016f);
        EXPECT_EQ(manager.GetTarget() == a, chosen) << state;
    }
    // The special character chooses nothing.
    a->SetState(0);
    player.type = ObjectType::CharacterSpecial;
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetTarget(), nullptr);
}

TEST_F(Objects, TheTargetGetsARingOnTheGroundAndThePlayerAPrompt)
{
    objects::SetObjectMaker(203, makeMarker<203>);
    objects::SetObjectMaker(211, makeMarker<211>);
    auto* ring = static_cast<Marker*>(manager.AcquireObject(203, 0, 0));
    ring->at = {0, 0.5f, 10};
    ring->distance = 10;
    ring->facing = 1;
    ring->reach = 6;
    ring->Init(0);
    manager.Update(0.25f);
    ASSERT_EQ(manager.GetTarget(), ring);
    EXPECT_EQ(ring->targeted, std::vector<RwInt32>{1});
    ASSERT_NE(manager.GetRing(), nullptr);
    ASSERT_TRUE(manager.GetRing()->IsPlaced());
    expectNear(manager.GetRing()->GetPoint(), {0, 1, 10}); // the floor under it, raised by 1
    EXPECT_FLOAT_EQ(manager.GetRing()->GetRadius(), 6);
    expectNear(manager.GetRing()->GetVertices()[1].objVertex, {6, 0, -6});
    expectNear(manager.GetRing()->GetMatrix()->pos, {0, 1, 10});
    // 120 degrees a second: a quarter second is 30 degrees.
    EXPECT_NEAR(manager.GetRing()->GetMatrix()->right.x, std::cos(30.0f * 3.14159265f / 180), 1e-4f);
    ASSERT_EQ(outlets.played, std::vector<RwInt32>{525});
    EXPECT_TRUE(manager.GetPromptEffect().Owned());
    manager.RenderTargetRing();
    EXPECT_EQ(manager.GetInteractTarget(), ring);
    ring->accept = 0;
    EXPECT_EQ(manager.GetInteractTarget(), nullptr);

    // The same effect keeps playing; in another player state it stops.
    manager.Update(0.016f);
    EXPECT_EQ(outlets.played.size(), 1u);
    player.state = 30;
    manager.Update(0.016f);
    EXPECT_FALSE(manager.GetPromptEffect().Owned());
    EXPECT_EQ(outlets.stopped, 1);
    // While busy: still the target, but no ring.
    player.state = 0;
    ring->SetState(2);
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetTarget(), ring);
    EXPECT_FALSE(manager.GetRing()->IsPlaced());

    // A kind without a ring prompts by the button layout.
    ring->SetState(InteractiveObject::FreeState);
    auto* box = static_cast<Marker*>(manager.AcquireObject(211, 0, 0));
    box->distance = 8;
    box->facing = 0.9f;
    box->Init(0);
    const std::uint8_t savedRole = ButtonRoleTable[0];
    for (auto [role, effect] : {std::pair{1, 534}, std::pair{3, 526}, std::pair{2, 0}})
    {
        ButtonRoleTable[0] = static_cast<std::uint8_t>(role);
        outlets.played.clear();
        manager.Update(0.016f);
        manager.Update(0.016f);
        EXPECT_EQ(manager.GetTarget(), box);
        EXPECT_FALSE(manager.GetRing()->IsPlaced());
        if (effect != 0)
        {
            ASSERT_EQ(outlets.played, std::vector<RwInt32>{effect}) << role;
            EXPECT_TRUE(manager.GetPromptEffect().Owned());
        }
        else
            EXPECT_FALSE(manager.GetPromptEffect().Owned());
    }
    ButtonRoleTable[0] = savedRole;
    EXPECT_EQ(ring->targeted, (std::vector<RwInt32>{1, 0}));

    // The home stage still chooses and answers the target, with no prompt.
    stage.stage = 0;
    outlets.played.clear();
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetTarget(), box);
    EXPECT_EQ(manager.GetInteractTarget(), box);
    EXPECT_TRUE(outlets.played.empty());
    EXPECT_FALSE(manager.GetPromptEffect().Owned());

    // A player state that holds the player: the effect stops and the
    // targeted flags stay as they were.
    stage.stage = 1;
    player.state = 17;
    box->facing = 0;
    manager.Update(0.016f);
    EXPECT_EQ(box->targeted, std::vector<RwInt32>{1});
}

TEST_F(Objects, MovesAreRefusedByWhatBlocksOrRestsOnTheMover)
{
    objects::SetObjectMaker(211, makeCrate<211>);
    objects::SetObjectMaker(212, makeCrate<212>);
    RwClump* model = makeClump({100, 0, 0});
    auto* mover = static_cast<Crate*>(manager.CreateObjectFromModel(211, model));
    ASSERT_NE(mover, nullptr);

    // Free: the whole displacement, with the flags of a move.
    RwV3d step{5, 0, 0};
    EXPECT_EQ(mover->Push(&step), 1);
    expectNear(worldPosition(mover), {105, 0, 0}, 0.05f);
    EXPECT_EQ(mover->HasMoved(), 1);
    EXPECT_EQ(mover->IsPointDirty(), 1);

    // Something in the way is told (without a parameter) and the move refused.
    shift(model, {20, 0, 0});
    auto* blocker = static_cast<Crate*>(manager.CreateObjectFromModel(212, model));
    ASSERT_NE(blocker, nullptr);
    expectNear(worldPosition(blocker), {120, 0, 0});
    const RwV3d before = worldPosition(blocker);
    EXPECT_EQ(mover->Drag(&step), 0);
    expectNear(worldPosition(mover), {105, 0, 0}, 0.05f);
    ASSERT_EQ(blocker->received.size(), 1u);
    EXPECT_EQ(blocker->received[0].message, Message::TurnOrReturn);
    EXPECT_EQ(blocker->received[0].senderType, 211);
    EXPECT_EQ(blocker->received[0].sender, mover);
    EXPECT_EQ(blocker->received[0].param, 0);
    expectNear(worldPosition(blocker), before); // the base handler ignores it

    // Something resting on the mover: refused, nobody told.
    blocker->ReturnToPool();
    shift(model, {-15, 17, 0});
    auto* above = static_cast<Crate*>(manager.CreateObjectFromModel(212, model));
    ASSERT_EQ(above, blocker);
    blocker->received.clear();
    const RwV3d back{-5, 0, 0};
    EXPECT_EQ(mover->MoveWithCollision(&back), 0);
    EXPECT_TRUE(blocker->received.empty());
    RwClumpDestroy(model);
}

TEST_F(Objects, ABlockedTurnWritesZeroAndLeavesTheObject)
{
    objects::SetObjectMaker(211, makeCrate<211>);
    objects::SetObjectMaker(212, makeCrate<212>);
    RwClump* model = makeClump({30, 0, 0});
    InteractiveObject* object = manager.CreateObjectFromModel(211, model);
    ASSERT_NE(object, nullptr);
    // A wall of boxes along the turn's whole way.
    std::vector<InteractiveObject*> wall;
    for (RwReal z : {-8.0f, -4.0f, 4.0f, 8.0f})
    {
        RwClump* at = makeClump({30, 0, z});
        wall.push_back(manager.CreateObjectFromModel(212, at));
        RwClumpDestroy(at);
    }
    for (RwReal start : {3.5f, -2.0f})
    {
        RwReal angle = start;
        object->OnMessage(Message::TurnOrReturn, 101, &player, reinterpret_cast<GameMessageParam>(&angle));
        EXPECT_EQ(angle, 0.0f) << start;
        expectNear(worldPosition(object), {30, 0, 0});
        EXPECT_EQ(object->IsGrounded(), 0);
    }
    // With the wall gone the same turn goes through.
    for (InteractiveObject* w : wall)
        w->Activate(0);
    RwReal angle = 3.5f;
    object->OnMessage(Message::TurnOrReturn, 101, &player, reinterpret_cast<GameMessageParam>(&angle));
    EXPECT_FLOAT_EQ(angle, 3.5f);
    EXPECT_NEAR(std::hypot(worldPosition(object).x, worldPosition(object).z), 30.0f, 1e-3f);
    RwClumpDestroy(model);
}

TEST_F(Objects, DistanceFacingActivationAndSnapshots)
{
    objects::SetObjectMaker(222, makeCrate<222>);
    RwClump* model = makeClump({0, 0, 20});
    InteractiveObject* object = manager.CreateObjectFromModel(222, model);
    ASSERT_NE(object, nullptr);
    struct Case
    {
        RwV3d playerAt, playerFacing;
        RwReal distance, facing;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 1}, 20, 1},
        {{0, 0, 0}, {1, 0, 0}, 20, 0},
        {{0, 0, 40}, {0, 0, 1}, 20, -1},
        {{0, 30, 20}, {1, 0, 0}, 30, 1}, // straight above: facing 1
    };
    for (const Case& c : cases)
    {
        player.place(c.playerAt, c.playerFacing);
        object->UpdateDistance();
        EXPECT_NEAR(object->GetDistance(), c.distance, 1e-4f);
        EXPECT_NEAR(object->GetFacing(), c.facing, 1e-4f);
    }
    stage.player = nullptr;
    object->UpdateDistance();
    EXPECT_FLOAT_EQ(object->GetDistance(), 2000);
    EXPECT_FLOAT_EQ(object->GetFacing(), 0);
    stage.player = &player;

    // Activation adds to the world once; leaving works without a world too.
    object->Activate(1);
    object->Activate(1);
    EXPECT_EQ(registered(222), 1);
    object->Activate(0);
    EXPECT_EQ(RwClumpGetWorld(object->GetClump()), nullptr);
    EXPECT_EQ(registered(222), 0);
    object->Activate(0);
    EXPECT_EQ(registered(222), 0);

    // A snapshot puts back the matrix, activity and state; none, nothing.
    object->RestoreState();
    EXPECT_EQ(object->IsActive(), 0);
    object->Activate(1);
    object->SetState(0);
    object->SaveState();
    const RwV3d elsewhere{7, 0, 7};
    object->SetPosition(&elsewhere, nullptr, 0);
    object->Activate(0);
    object->SetState(3);
    object->RestoreState();
    expectNear(worldPosition(object), {0, 0, 20});
    EXPECT_EQ(object->IsActive(), 1);
    EXPECT_EQ(object->GetState(), 0);
    EXPECT_EQ(registered(222), 1);

    // The interaction point follows only when marked dirty.
    object->Update(0.016f);
    expectNear(*object->GetInteractPoint(), {0, 0.2f, 20});
    const RwV3d moved{5, 0, 5};
    object->SetPosition(&moved, nullptr, 0);
    object->Update(0.016f);
    expectNear(*object->GetInteractPoint(), {0, 0.2f, 20});
    RwClumpDestroy(model);
}

TEST_F(Objects, OnlyALandingPadOfTheManagerIsActivated)
{
    objects::SetObjectMaker(210, makeMarker<210>);
    objects::SetObjectMaker(203, makeMarker<203>);
    InteractiveObject* pad = manager.AcquireObject(210, 0, 0);
    InteractiveObject* other = manager.AcquireObject(203, 0, 0);
    EXPECT_EQ(manager.ActivateType210(other), nullptr);
    EXPECT_EQ(other->GetState(), 0);
    EXPECT_EQ(manager.ActivateType210(pad), pad);
    EXPECT_EQ(pad->GetState(), 2);
    EXPECT_EQ(manager.GetNumberTexture(), nullptr);
}

TEST_F(Objects, ObjectsMadeDuringTheUpdateJoinSafely)
{
    objects::SetObjectMaker(203, []() -> InteractiveObject* { return new Spawner(true); });
    auto* first = static_cast<Spawner*>(manager.AcquireObject(203, 0, 0));
    objects::SetObjectMaker(203, []() -> InteractiveObject* { return new Spawner(false); });
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetGroupObjectCount(0), 31);
    EXPECT_EQ(manager.GetGroupCapacity(0), 35);
    // The ones made during the pass are updated in the same pass.
    EXPECT_EQ(static_cast<Spawner*>(manager.GetGroupObject(0, 30))->updates, 1);
    EXPECT_EQ(first->updates, 1);
    manager.Render();
}

} // namespace

namespace
{
TEST(ObjectOutletsDefaults, WithoutAnEffectManagerNothingPlaysAndNothingBreaks)
{
    objects::SetObjectOutlets(nullptr);
    objects::ObjectOutlets& out = objects::GetObjectOutlets();
    RwMatrix m{};
    EXPECT_EQ(out.PlayEffect(46, &m), nullptr);
    EXPECT_EQ(out.GetEffectSerial(nullptr), 0u);
    out.SetEffectMatrix(nullptr, &m);
    out.SetEffectLoop(nullptr);
    out.StopEffect(nullptr);
    out.StartMaterialAnim(nullptr, 8, 1, 3.0f);
    out.StopMaterialAnim(nullptr);
    // Sizes come from the character size tables.
    EXPECT_EQ(out.GetCharacterRadius(101), 6.0f);
    EXPECT_EQ(out.GetCharacterHeight(101), 20.0f);
    EXPECT_EQ(out.GetCharacterRadius(125), 6.0f);
    out.PlaySound(10023); // no audio player: nothing
    objects::HeldEffect held;
    EXPECT_FALSE(held.Start(525, &m));
    EXPECT_FALSE(held.Owned());
    held.Stop();
}
} // namespace
}  // namespace interactiveobject_test
