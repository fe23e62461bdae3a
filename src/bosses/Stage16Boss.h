// The boss of stage 16 (object type 512): a giant walking robot with a pilot
// in its cockpit that marches along a fixed chain of boss points through a
// town of eleven houses, stops to smash some of them, jumps once, and
// answers the player's attacks with two counter-attacks (the eye lasers and
// the gun flame). It has no life and no defeat: the HUD's boss bar shows how
// far it has walked.
#pragma once

#include "src/bosses/BossSupport.h"
#include "src/bosses/Stage16Houses.h"
#include "src/bosses/Stage16Parts.h"
#include "src/common/bossservices.h"

#include <vector>

namespace bosses
{

struct RobotPathPoint
{
    RwV3d position{0, 0, 0};
    RobotPathPoint* next = nullptr;
    // The index of the boss point; -1 marks the end of the walk.
    RwInt32 number = 0;
};

class RobotBoss : public ::RobotBoss
{
public:
    static constexpr RwInt32 Type = 512;
    static constexpr RwInt32 PathPoints = 25;
    static constexpr RwInt32 InteractiveStriker = 243;

    // The states.
    static constexpr RwInt32 Walk = 1;
    static constexpr RwInt32 Turn = 2;
    static constexpr RwInt32 Hurt = 3;
    static constexpr RwInt32 Smash = 5;
    static constexpr RwInt32 Lasers = 6;
    static constexpr RwInt32 Flame = 7;
    static constexpr RwInt32 Jump = 8;

    RobotBoss() = default;
    ~RobotBoss() override;
    RobotBoss(const RobotBoss&) = delete;
    RobotBoss& operator=(const RobotBoss&) = delete;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwInt32 Init() override;
    RwInt32 Release() override;
    RwV3d* GetAimPosition() override { return GetLockOnPosition(); }
    RwInt32 Start() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwV3d* GetLockOnPosition() override;
    void Activate() override;
    RwInt32 GetHudPhase() override;

    // Tells the house of a reached point to start; 1 when the robot must
    // wait for it.
    RwInt32 TriggerAtPoint(RwInt32 number);

    RwInt32 GetState() const { return m_nState; }
    RwInt32 GetAction() const { return m_nAction; }
    RobotWalker* GetRobot() const { return m_pRobot; }
    RobotHouse* GetHouse(RwInt32 number) const;
    const RobotPathPoint* GetTargetPoint() const { return m_pTargetPoint; }
    const RobotPathPoint* GetPathPoint(int i) const;
    const RwV3d* GetAttackTarget() const { return m_pAttackTarget; }
    RwReal GetHitTimer() const { return m_fHitTimer; }
    const BossEffect& GetHitEffect() const { return m_hitEffect; }
    RwInt32 HasJumped() const { return m_bJumped; }
    RwInt32 IsActivated() const { return m_bActivated; }
    RwReal GetTravelled() const { return progress; }

private:
    void order(RwInt32 state, RwInt32 action);
    void hitTaken(RwReal protection, RwInt32 action);
    void fromPart(GameMessageParam param);
    void fromHouse(RwInt32 senderType, GameMessageParam param);
    void removeHouse(RwInt32 number);
    void advanceTarget();
    void walk(RwReal dt, const RwV3d& toPlayer, RwReal playerDistance, const RwV3d& toPoint);
    void turn(RwReal dt, const RwV3d& toPoint);
    void translate(const RwV3d& d);

    RwInt32 m_nState = Walk;
    RwInt32 m_nAction = 1;
    RobotWalker* m_pRobot = nullptr;
    RobotHouse* m_apHouse[RobotHouse::Count] = {};
    std::vector<RobotPathPoint> m_pPathPoints;
    RobotPathPoint* m_pTargetPoint = nullptr;
    RwInt32 m_nPathPointCount = 0;
    const RwV3d* m_pPlayerPos = nullptr;
    const RwV3d* m_pAttackTarget = nullptr;
    RwReal m_fHitTimer = 0.0f;
    BossEffect m_hitEffect;
    RwInt32 m_bJumped = 0;
    RwInt32 m_bTurnThenWait = 0;
    RwV3d m_vWaitDirection{0, 0, 1};
    RwInt32 m_bActivated = 0;
    // The house whose update runs now; a house that reports its end from
    // there is removed once its update has returned.
    RwInt32 m_nUpdatingHouse = -1;
    bool m_bRemoveUpdating = false;
    bool m_bReleased = false;
};

} // namespace bosses
