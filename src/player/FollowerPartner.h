// The follower family: partners that go with the player through a stage. They
// run after the player, step out of the player's way, attack enemies near
// them, dodge projectiles, take hits, recharge their stamina, teleport next to
// the player when stuck or left behind, and leave the stage when their stamina
// runs out. Each member class adds its attack, target tracking, level table
// and clip-end handling.
#pragma once

#include "engine/core/rwcamera.h"
#include "src/player/Partner.h"
#include "src/services/utility.h"

namespace player
{
// Motions the family gives meaning to.
namespace FollowerMotion
{
constexpr RwInt32 Stand = 0;
constexpr RwInt32 Startled = 4;
constexpr RwInt32 Marked = 7;
constexpr RwInt32 Recharge = 8;
constexpr RwInt32 Run = 12;
constexpr RwInt32 Attack = 13;
constexpr RwInt32 Hit = 14;
constexpr RwInt32 WalkAway = 17;
constexpr RwInt32 BackAway = 18;
constexpr RwInt32 BackOff = 19;
constexpr RwInt32 JumpRight = 20;
constexpr RwInt32 LandRight = 21;
constexpr RwInt32 JumpLeft = 22;
constexpr RwInt32 LandLeft = 23;
constexpr RwInt32 Dash = 24;
constexpr RwInt32 Vanish = 25;
constexpr RwInt32 Appear = 26;
} // namespace FollowerMotion

// One row of a follower's level table.
struct FollowerLevel
{
    RwInt32 stamina;
    RwInt32 param1;
    RwInt32 param2; // the dodge chance, out of 21
    RwInt32 param3;
    RwReal rechargeInterval; // 0: the class keeps its own
};

class FollowerPartner : public StagePartner
{
public:
    // Distances of the family's decisions.
    static constexpr RwReal kLeftBehind = 60.0f;
    static constexpr RwReal kNear = 40.0f;
    static constexpr RwReal kStuckSeconds = 2.0f;

    FollowerPartner();
    ~FollowerPartner() override = default;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwV3d* GetPosition() override { return &storedPosition; }
    void SetMotion(RwInt32 motionNumber) override;
    RwInt32 LoadModel(const char* modelFile, const char* animationFile,
                      const char* clipFile) override;
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 Release() override;
    void RunCommand(RwInt32 code, RwInt32 doneEvent, std::intptr_t parameter) override;

    virtual void FindTarget() {}
    virtual void OnBump(RwInt32 objectType);
    virtual void TrackTarget(RwReal dt) { (void)dt; }
    virtual void ApplyLevel() {}

    // The nearest enemy the partner may attack, or null.
    GameObject* FindNearestEnemy();
    // 1 and a point on the ground near the player, or 0.
    RwInt32 FindTeleportPosition(RwV3d* out);
    // The loader's model and class start: image path, model, clip 0.
    RwInt32 LoadFollowerModel(const char* folder, const char* modelFile, const char* animationFile,
                              const char* clipFile, AnimModelCallback callback);
    // Applies a row of the level table by the friend level (1 to 3);
    // other levels change nothing.
    void ApplyLevelRow(const FollowerLevel (&table)[3]);
    // The walk sound of the menu screens: only without a stage.
    void SetWalkSound(RwInt32 menuSound);

    // The follower fields.
    RwV3d playerDirection{0, 0, 1};
    RwReal playerDistance = 0.0f;
    EffectSlot rechargeEffect;
    EffectSlot teleportEffect;
    RwReal dodgeTimer = 0.0f;
    GameObject* caughtProjectile = nullptr;
    RwInt32 hitSound = 0;
    RwInt32 walkSound = -1;
    RwReal rechargeInterval = 0.0f;
    RwReal rechargeCountdown = 0.0f;
    GameObject* target = nullptr;
    RwBoundingSphere viewSphere{{0, 0, 0}, 0};
    RwInt32 teleportPending = 0;
    RwV3d storedPosition{0, 0, 0};
    RwV3d hitDirection{0, 0, 1};
    RwReal heightLimit = 3.4028235e38f;
    RwReal motion3Speed = 1.0f;
    JumpArc* jumpArc = nullptr;
    RwReal jumpSide = 1.0f;
    RwV3d jumpDirection{1, 0, 0};
    // The direction a run steers: at the player, or beside it when the
    // straight way would cross the camera's sight line to it.
    RwV3d chaseDirection{0, 0, 1};
    bool inSightLine = false;      // close enough to the line to cover the player
    bool clearOfSightLine = true;  // wide enough of it to stop running

    // What all followers of a stage share.
    struct Shared
    {
        RwInt32 count = 0;
        RwInt32 failedSearches = 0;
        RwInt32 searchDistance = 50;
        RwV3d stuckReference{0, 0, 0};
        RwV3d stuckMovement{0, 0, 0};
        RwReal stuckTime = 0.0f;
        RwInt32 stuckStarted = 0;
    };
    static Shared& Common();

protected:
    void sendDeflect(GameObject* projectile, GameObject* parameter);
    void releaseCaughtProjectile();
    void turnToward(const RwV3d& direction, RwReal rate);
    // A collision move of the step; the first object hit goes to OnBump.
    RwInt32 moveAndBump(RwV3d* step);
    void runStuckDetector(const RwV3d& allowed, RwReal dt);
    void decide(bool& skipToMovement);
    void teleportStep();
    void movementStep(RwReal& dt);
    void hitBy(const RwV3d& direction);
    void dodge(GameObject* sender, const RwV3d& direction);
    // Where a point stands against the main camera's sight line to the
    // player: false without a camera or a player.
    struct SightPlace
    {
        RwReal along;  // 0 at the camera, 1 at the player
        RwReal aside;  // signed distance from the line, on the ground
        RwV3d across;  // unit ground direction of a positive `aside`
    };
    bool sightPlace(const RwV3d& point, SightPlace& place);
    // How far off the sight line the partner's body leaves the player's
    // figure uncovered.
    RwReal sightClearance();
    // 1 when standing at the point, the partner would cover the player.
    RwInt32 HidesPlayerAt(const RwV3d& point);
    // Sets the run's direction and where the partner stands against the
    // sight line, once the player's direction is known.
    void aimChase();
    // The recharge effect and sound at the partner, unless one still shows.
    void showRecharge();

private:
    void recharge();
};

// 1 when the point lies in one of stage 11's teleport exclusion rectangles.
RwInt32 IsInTeleportExclusion(const RwV3d* position);

} // namespace player
