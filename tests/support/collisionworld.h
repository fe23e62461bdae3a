// A collision world read from triangles made in the test, installed as the
// stage's collision world with a started collision registry over it; and the
// engine started with the plugins such a world is read with.
#pragma once

#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"

#include "engine/world/rpcollis.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"
#include "tests/support/servicedoubles.h"
#include "tests/support/worldbytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

// A stage that answers its collision world (and a camera world, when one is
// set) and nothing else.
class CollisionOnlyStage : public StageWorldDouble
{
public:
    RwWorld* world = nullptr;
    RwWorld* cameraWorld = nullptr;
    RwWorld* GetCollisionWorld() override { return world; }
    RwWorld* GetCameraCollisionWorld() override { return cameraWorld; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
};

// For a fixture to derive from beside whatever starts its engine: open the
// world once the engine runs, close it before the engine stops. A suite whose
// stage answers more gives its own stage class, derived from the one above.
template <class Stage = CollisionOnlyStage> class CollisionStage
{
protected:
    using SurfaceAttribute = std::function<RwInt32(const RwV3d&, const RwV3d&, const RwV3d&)>;

    // Sectors of at most leafMax triangles; with a surface attribute every
    // triangle carries what it answers. Wrap in ASSERT_NO_FATAL_FAILURE.
    void openCollisionWorld(const std::vector<worldbytes::Triangle>& triangles, std::size_t leafMax,
                            const SurfaceAttribute& surface = nullptr)
    {
        stage.world = worldbytes::readWorld(worldbytes::worldFile(triangles, leafMax));
        ASSERT_NE(stage.world, nullptr);
        if (surface) worldbytes::setSurfaceAttributes(stage.world, surface);
        SetStageWorld(&stage);
        SetCollisionRegistry(&registry);
        registry.Init();
    }

    void closeCollisionWorld()
    {
        registry.Release();
        SetCollisionRegistry(nullptr);
        SetStageWorld(nullptr);
        if (stage.world != nullptr) RwWorldDestroy(stage.world);
        stage.world = nullptr;
    }

    Stage stage;
    CollisionRegistry registry;
};

// The plugins a collision world is read with, attached between the engine's
// init and open. Wrap in ASSERT_NO_FATAL_FAILURE.
inline void attachCollisionPlugins()
{
    ASSERT_TRUE(RwWorldPluginRegister());
    ASSERT_TRUE(RwUserDataPluginRegister());
    ASSERT_EQ(RwCollisionPluginRegister(), 1);
}

// The engine with those plugins and room for a small world.
class CollisionEngine : public StartedEngine
{
protected:
    RwUInt32 arenaSize() const override { return 1024 * 1024; }
    void attachPlugins() override { attachCollisionPlugins(); }
};

// Both, for a suite whose engine does nothing else.
class CollisionWorldTest : public CollisionEngine, public CollisionStage<>
{
protected:
    void TearDown() override
    {
        closeCollisionWorld();
        CollisionEngine::TearDown();
    }
};
