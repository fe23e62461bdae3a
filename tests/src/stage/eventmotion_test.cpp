// What stage machines and events do to the frames of actors on the engine:
// a push zone moves the player's body and brings its animated matrices
// along at once, and an enemy told to face the player or the camera turns
// its frame to them.
#include "src/services/directions.h"
#include "src/stage/EventGimmicks.h"
#include "tests/src/services/animtestfigure.h"
#include "tests/src/stage/eventdoubles.h"

#include <gtest/gtest.h>

namespace
{
using eventdoubles::v;

// The player's body with the animated figure under it, as the player's
// model stands: the hierarchy drives the figure, the body carries it.
struct Body : eventdoubles::Player
{
    RwClump* clump = nullptr;
    RwClump* GetClump() override { return clump; }
};

struct World : eventdoubles::Stage
{
    Body body;
    MainChar* GetPlayer() override { return &body; }
};

class EventMotion : public animfigure::FigureEngine
{
protected:
    void SetUp() override
    {
        animfigure::FigureEngine::SetUp();
        SetStageWorld(&world);
        eventdoubles::calls.clear();
    }
    void TearDown() override
    {
        SetStageWorld(nullptr);
        if (world.body.clump != nullptr) RwClumpDestroy(world.body.clump);
        if (walk != nullptr) RwAnimationDestroy(walk);
        animfigure::FigureEngine::TearDown();
    }
    // The figure under a body frame at the origin, half a second into its
    // walk (its root node half a unit along x), with the hierarchy keeping
    // the nodes' world matrices for the skin.
    RwHierarchy* figureOnBody()
    {
        RwClump* clump = animfigure::buildFigure();
        RwFrame* skeleton = RwClumpGetFrame(clump);
        RwFrame* body = RwFrameCreate();
        RwFrameAddChild(body, skeleton);
        RwClumpSetFrame(clump, body);
        world.body.clump = clump;
        RwHierarchy* hierarchy = GetClumpHierarchy(clump);
        hierarchy->flags |= rwHIERARCHYUPDATELTMS;
        walk = animfigure::buildWalk();
        RwAnimationPlayerSetAnimation(hierarchy->currentAnim, walk);
        RwAnimationPlayerSetTime(hierarchy->currentAnim, 0.5f);
        RwHierarchyUpdateMatrices(hierarchy);
        return hierarchy;
    }

    World world;
    RwAnimation* walk = nullptr;
};

TEST_F(EventMotion, PushZoneBringsThePlayersAnimatedMatricesWithTheBody)
{
    RwHierarchy* hierarchy = figureOnBody();
    ASSERT_NE(hierarchy, nullptr);
    ASSERT_NE(hierarchy->pMatrixArray, nullptr);
    EXPECT_EQ(v(hierarchy->pMatrixArray[0].pos), "(0.5,0,0)");

    // Zones along +z: sub-kind 1 pushes forward, the others back.
    struct Case
    {
        RwInt32 subKind;
        const char* body;
        const char* node;
    };
    const Case cases[] = {
        {1, "(0,0,2)", "(0.5,0,2)"},
        {2, "(0,0,0)", "(0.5,0,0)"},
    };
    RwMatrix placement{};
    placement.right = {1, 0, 0};
    placement.up = {0, 1, 0};
    placement.at = {0, 0, 1};
    world.body.position = {0, 0, 5}; // inside both boxes
    stage::EventGimmickList list;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subKind);
        list.Clear();
        list.Add(454, c.subKind, 0, &placement);
        list.Update(0.1f);
        RwFrame* body = RwClumpGetFrame(world.body.clump);
        EXPECT_EQ(v(RwFrameGetMatrix(body)->pos), c.body);
        // The skin's matrices followed in the same step, not at the next
        // animation update.
        EXPECT_EQ(v(hierarchy->pMatrixArray[0].pos), c.node);
    }
}

TEST_F(EventMotion, EnemyTurnsToThePlayerOrTheCamera)
{
    eventdoubles::Sinks sinks;
    stage::SetStageEventSinks(&sinks);
    stage::StageEventManager manager;
    RwFrame* frame = RwFrameCreate();
    world.enemies.enemy.frame = frame;
    world.enemies.enemy.position = {0, 0, 0};
    world.body.position = {10, 4, 10};
    sinks.cameraAt = {-5, 30, 0};
    struct Case
    {
        RwInt32 toward;
        bool camera;    // the main camera exists
        const char* at; // the frame's at axis afterwards
        const char* right;
    };
    const Case cases[] = {
        {101, false, "(0.7071,0,0.7071)", "(0.7071,0,-0.7071)"},
        {408, true, "(-1,0,0)", "(0,0,1)"},
        {408, false, "(0,0,1)", "(1,0,0)"}, // no camera: unchanged
        {409, true, "(0,0,1)", "(1,0,0)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.toward << " camera " << c.camera);
        RwMatrix* m = RwFrameGetMatrix(frame);
        m->right = {1, 0, 0};
        m->up = {0, 1, 0};
        m->at = {0, 0, 1};
        sinks.hasMainCamera = c.camera;
        StageEventTable table;
        table.Resize(1);
        StageEvent e;
        e.type = 414;
        e.p[0] = 1;
        e.p[1] = 2;
        e.p[2] = 2;
        e.p[3] = c.toward;
        table.Set(1, e);
        StageData data;
        StageEnemyRecord record{};
        record.enemyId = 700;
        data.enemies = {record};
        manager.InitWith(std::move(data), std::move(table));
        eventdoubles::calls.clear();
        manager.RunEvent(1);
        EXPECT_EQ(v(m->at), c.at);
        EXPECT_EQ(v(m->right), c.right);
        EXPECT_EQ(eventdoubles::calls, ""); // no message: the turn is all
        EXPECT_EQ(manager.GetPendingCount(), 1);
    }
    manager.ReleaseManagers();
    stage::SetStageEventSinks(nullptr);
    RwFrameDestroy(frame);
}
} // namespace
