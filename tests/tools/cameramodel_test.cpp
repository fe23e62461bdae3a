// The builder's stage-clear camera model ridden by the stage-clear camera: the
// camera follows the model's "Camera" node to the end of its move and queues
// its completion event exactly once, at whatever frame rate.
#include "tests/support/servicedoubles.h"
#include "tools/databuilder/cameramodel.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwstream.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/AnimController.h"
#include "src/services/CameraManager.h"
#include "src/services/qvstageclearcamera.h"
#include "tools/databuilder/enginesession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace databuilder;

// It stands at the world origin, so the direction the camera should look in is its own position
// negated and scaled to length one.
class StandingPlayer : public MainCharDouble
{
public:
    RwV3d* GetPosition() override { return &position; }
    RwV3d position{0, 0, 0};
};

// Keeps each event number in order and drops the first argument. Comparing the whole list then
// catches a missing event as well as a repeated one.
class Events : public StageEventManagerDouble
{
public:
    void QueueEvent(RwInt32, RwInt32 event) override { queued.push_back(event); }
    std::vector<RwInt32> queued;
};

class Stage : public StageWorldDouble
{
public:
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    RwInt32 GetStageNumber() override { return 4; }
};

// Returns null when the stream does not open or holds no chunk of the type; otherwise the caller
// owns the object. The const_cast is for RwMemory's pointer type: the stream is opened for reading
// only.
template <typename T>
T* readChunk(const std::vector<std::uint8_t>& bytes, RwUInt32 type, T* (*read)(RwStream*))
{
    RwMemory memory{const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (s == nullptr) return nullptr;
    T* object = RwStreamFindChunk(s, type, nullptr, nullptr) ? read(s) : nullptr;
    RwStreamClose(s, &memory);
    return object;
}
} // namespace

TEST(CameraModel, StageClearRidesTheMoveAndCompletesOnce)
{
    std::string error;
    ASSERT_NE(SharedEngine(error), nullptr) << error;
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path dir =
        fs::temp_directory_path() / ("cameramodel_test_" + std::to_string(getpid()));
    ASSERT_TRUE(WriteCameraModel(dir, error)) << error;
    std::vector<std::uint8_t> modelBytes, moveBytes;
    ASSERT_TRUE(ReadFileBytes(dir / cameraModelFile, modelBytes, error)) << error;
    ASSERT_TRUE(ReadFileBytes(dir / cameraModelAnimationFile, moveBytes, error)) << error;
    // The controller is given a relative file name, so the test works from the model's directory
    // and has to return afterwards.
    const fs::path home = fs::current_path();
    fs::current_path(dir);

    Stage stage;
    Events events;
    StandingPlayer player;
    SetStageWorld(&stage);
    SetStageEventManager(&events);
    for (RwReal dt : {1.0f / 60.0f, 1.0f / 30.0f, 0.07f})
    {
        RwClump* model = readChunk(modelBytes, rwID_CLUMP, RwClumpStreamRead);
        RwAnimation* move = readChunk(moveBytes, rwID_ANIMANIMATION, RwAnimationStreamRead);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(move, nullptr);
        auto* controller = new AnimController;
        ASSERT_EQ(controller->LoadWithAnimation(model, move, "models\\camera\\camera.anc"), 1);
        RwFrame* cameraFrame = RwFrameCreate();
        // The recorder outlives each pass; an event left from the last step size would count as a
        // repeat here.
        events.queued.clear();
        {
            CameraManager manager;
            manager.SetCameraModel(model, controller);
            EXPECT_EQ(manager.Init(), 1);
            manager.SetTargetsOnFrame(cameraFrame, &player, nullptr, nullptr, nullptr);
            auto* camera = dynamic_cast<QVStageClearCamera*>(manager.GetSlot(2));
            ASSERT_NE(camera->cameraNode, nullptr);
            manager.StartStageClearCamera(12, nullptr);
            RwReal clock = 0;
            // The last update in this loop starts more than two steps before the end, so it
            // finishes more than one step short and rounding in the clock cannot complete the move
            // early.
            while (clock < cameraMoveDuration - 2 * dt)
            {
                manager.Update(dt);
                clock += dt;
            }
            EXPECT_TRUE(events.queued.empty()) << dt;
            // Runs well beyond the two steps left, 2 seconds at 1/60 and 8.4 at 0.07, so a second
            // completion event would show.
            for (int i = 0; i < 120; ++i)
                manager.Update(dt);
            EXPECT_EQ(events.queued, std::vector<RwInt32>{12}) << dt;
            // The camera holds the node's last pose played, within a frame of
            // the move's end, looking at the model's origin (the player).
            const RwMatrix* m = RwFrameGetWorldMatrix(cameraFrame);
            // The tolerance grows with the step: about 0.58 at 1/60, 1.17 at 1/30 and 2.45 at
            // 0.07.
            const RwReal frameOfMove = 35.0f * dt;
            EXPECT_NEAR(m->pos.y, cameraMoveEnd[1], frameOfMove) << dt;
            EXPECT_NEAR(m->pos.z, cameraMoveEnd[2], frameOfMove) << dt;
            // Distance to the origin in the y-z plane, x left out. At y 3 and z 4 it is 5, so the
            // look direction should be -0.6 and -0.8.
            const RwReal toOrigin = std::sqrt(m->pos.y * m->pos.y + m->pos.z * m->pos.z);
            EXPECT_NEAR(m->at.y, -m->pos.y / toOrigin, 1e-2f) << dt;
            EXPECT_NEAR(m->at.z, -m->pos.z / toOrigin, 1e-2f) << dt;
            manager.Release();
        }
        RwFrameDestroy(cameraFrame);
        RwAnimationDestroy(move);
    }
    // Both services point at locals of this test and must be cleared before those go.
    SetStageEventManager(nullptr);
    SetStageWorld(nullptr);
    // Leave the directory before it is deleted.
    fs::current_path(home);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
