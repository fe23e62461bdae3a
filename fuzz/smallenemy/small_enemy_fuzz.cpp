// A small enemy set up from arbitrary ".fsm" text and run for a few frames on
// a floor, struck by the messages every kind hears: whatever states, codes,
// ids and transitions the text gives, the enemy runs, answers and releases
// without touching memory it does not own, and leaves nothing registered.
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "src/common/playerservices.h"
#include "src/enemies/smallenemy.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"
#include "tests/support/servicedoubles.h"
#include "tests/support/worldbytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
// Its type, 101, is the same number the frame loop passes as the id when the player is the sender,
// so both answers agree.
class Player : public MainCharDouble
{
public:
    RwInt32 GetObjectType() override { return 101; }
    RwV3d* GetPosition() override { return &position; }
    EnemyProperties* GetProperties() override { return &block; }
    RwV3d position{20, 0, 0};
    EnemyProperties block;
};

class Partner : public StagePartnerDouble
{
public:
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetLevelParam3() override { return 2; }
    RwInt32 GetAttackValue() override { return 1; }
    // A field, not a constant, because the frame loop changes it between messages. Each input
    // makes its own partner, so a replay starts from 113 again.
    RwInt32 type = 113;
    RwV3d position{-10, 0, 4};
};

// The null answers send enemy code that asks for a path finder, manager or other actor down its
// null paths.
class Stage : public StageWorldDouble
{
public:
    RwWorld* world = nullptr;
    Player player;
    RwWorld* GetCollisionWorld() override { return world; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return &player; }
};

// Both are made once at startup and shared by every input, so an enemy left in the registry would
// be seen by later runs.
Stage* stage = nullptr;
CollisionRegistry* registry = nullptr;

bool anythingRegistered()
{
    // The worlds have lists of their own; only enemies count here.
    for (const CollisionList& list : registry->lists)
        for (RwInt32 i = 0; i < list.count; ++i)
            if (dynamic_cast<SmallEnemyObject*>(list.objects[i]) != nullptr) return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::silence();
    fuzzengine::start({RwWorldPluginRegister, RwUserDataPluginRegister, RwCollisionPluginRegister},
                      0, 1024 * 1024);
    std::vector<worldbytes::Triangle> floor;
    // A corner and two edges: the ground spans -200 to 200 in x and z at height 0. The second quad
    // is a wall at x = 50, 100 high, beyond the player at x = 20.
    worldbytes::quad(floor, {-200, 0, -200}, {0, 0, 400}, {400, 0, 0});
    worldbytes::quad(floor, {50, 0, -200}, {0, 0, 400}, {0, 100, 0});
    stage = new Stage;
    stage->world = worldbytes::readWorld(worldbytes::worldFile(floor, 4));
    if (stage->world == nullptr) __builtin_trap();
    SetStageWorld(stage);
    registry = new CollisionRegistry;
    SetCollisionRegistry(registry);
    registry->Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    EnemyFsm fsm;
    // Text that does not read leaves before any engine object is made, so there is nothing to
    // free.
    if (!ReadFsmText(text, fsm)) return 0;

    EnemyProperties kind;
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    auto* anim = new AnimModel;
    {
        // The inner block destroys the enemy before the last registry check and before the states
        // it was given by pointer are released.
        SmallEnemyObject enemy;
        // After a failed set-up the model and clump still belong to this function, which frees
        // them. After a successful one it frees neither.
        if (enemy.InitWithFsm(anim, clump, &kind, &fsm, 1, 100000) == 0)
        {
            delete anim;
            RwClumpDestroy(clump);
            if (anythingRegistered()) std::abort();
            fsm.Release();
            return 0;
        }
        enemy.Place({1, 0, 0}, {0, 30, 0});
        enemy.SetActive(1);
        enemy.Motion().Push(1, 0, 1, 80);
        enemy.Motion().SetSpin(5);

        Partner partner;
        RwV3d point{3, 0, 3};
        RwMatrix matrix{};
        ReactionRequest request;
        request.SetMode(2);
        EnemyProperties block;
        // Frames 0 to 5 take each case once, then 6 and 7 repeat cases 0 and 1 on an enemy already
        // changed by the others.
        for (int frame = 0; frame < 8; ++frame)
        {
            switch (frame % 6)
            {
                case 0: enemy.OnMessage(1, 101, &stage->player, 0); break;
                case 1:
                    // The parameter is an address carried as an integer, so its pointee must match
                    // the message code: a point for 1001, properties for 10000, a matrix for 2002,
                    // a request for 103.
                    enemy.OnMessage(1001, 241, &partner, reinterpret_cast<GameMessageParam>(&point));
                    enemy.OnMessage(10000, 205, &partner, reinterpret_cast<GameMessageParam>(&block));
                    break;
                case 2:
                    enemy.OnMessage(2100, partner.type, &partner, 0);
                    // Changed only after sending, so the id passed equals the type the partner
                    // reports. Frame 2 sends 113, and later frames meet a partner of type 110.
                    partner.type = partner.type == 113 ? 110 : partner.type == 110 ? 111 : 113;
                    break;
                case 3:
                    enemy.OnMessage(4, 211, &partner, 0);
                    enemy.OnMessage(2002, 508, &partner, reinterpret_cast<GameMessageParam>(&matrix));
                    break;
                // The only message without a sender, so its handling has to cope with null.
                case 4: enemy.OnMessage(103, 403, nullptr, reinterpret_cast<GameMessageParam>(&request)); break;
                default: enemy.OnMessage(20, 101, &stage->player, 0); break;
            }
            // The message comes before the step, so the same frame's update can react to it. Eight
            // steps of 0.1 make 0.8 in all.
            enemy.UpdateFrameTime(0.1f);
            enemy.MainUpdate();
            enemy.ClearFrameFlags();
            enemy.MoveUpdate();
            enemy.Render();
            enemy.IsImmuneTo(1001 + frame);
        }
        // The pairs are nested, so suspend and resume both arrive while awareness is disabled.
        enemy.DisableAwareness();
        enemy.SuspendAwareness();
        enemy.ResumeAwareness();
        enemy.EnableAwareness();
        enemy.Release();
    }
    if (anythingRegistered()) std::abort();
    fsm.Release();
    return 0;
}
