// The boss of stage 9 (object type 508): a tank that chases the player over
// its arena, answers the player's approach with tornado bombs, cannon volleys
// and missiles, gathers the stage's four small enemies onto its deck when it
// has made no progress for five seconds and jumps with them to another
// landing place, and is hurt only through its pilot, by the player's area
// attack close by, or by its own missiles. Every hit leads to a cannon
// barrage and a four-second bomb rain.
#pragma once

#include "src/bosses/BossSupport.h"
#include "src/bosses/Stage9Parts.h"
#include "src/common/bossservices.h"

#include <vector>

class JumpArc;
class SmallEnemy;

namespace bosses
{

class TankBoss : public MortalBoss
{
public:
    static constexpr RwInt32 Type = 508;
    // The waypoint table is built for eight boss points and the seats for
    // four riders.
    static constexpr RwInt32 Waypoints = 8;
    static constexpr RwInt32 Seats = 4;

    // The states.
    static constexpr RwInt32 Waiting = 0;
    static constexpr RwInt32 Chase = 1;
    static constexpr RwInt32 Hurt = 2;
    static constexpr RwInt32 Boarding = 3;
    static constexpr RwInt32 Jump = 4;
    static constexpr RwInt32 Unloading = 5;
    static constexpr RwInt32 Attack = 6;
    static constexpr RwInt32 BombRain = 7;

    ~TankBoss() override;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwInt32 Init() override;
    RwInt32 Release() override;
    RwInt32 Start() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwV3d* GetLockOnPosition() override;
    // Once the player has jumped at the tank it pulls the player in: an air
    // attack of the launch then never carries past the tank.
    RwInt32 IsPullingPlayer() override { return m_bStopped; }
    void Activate() override;

    // One pass of a bubble sort of the waypoints by their distance to the
    // player.
    void SortWaypoints();
    // Corrects the displacement against the arena through the four tire
    // contact points; the number of blocked probes.
    RwInt32 DriveOnTires(RwV3d* displacement, RwInt32 groundFollow);

    // The small enemies the stage holds now (walked from the manager's
    // start).
    static RwInt32 CountRiders();
    // The stuck detector's sum and clock run on from fight to fight; tests
    // start them afresh.
    static void ResetStuckDetector();
    static RwReal GetStuckClock();

    RwInt32 GetState() const { return m_nState; }
    bool IsJumping() const { return m_pJump != nullptr; }
    RwInt32 GetHitInJump() const { return m_bHitInJump; }
    const RwV3d* GetTarget() const { return m_pTarget; }
    const RwV3d& GetWaypoint(int i) const { return m_pWaypoints[static_cast<std::size_t>(i)]; }
    const RwV3d* GetOrder(int i) const { return m_pOrder[static_cast<std::size_t>(i)].waypoint; }
    RwInt32 GetRiderCount() const { return m_nRiderCount; }
    RwInt32 GetSeatsFree() const { return m_nSeatsFree; }
    SmallEnemy* GetRider(int i) const { return m_pRiders[i]; }
    const RwMatrix& GetRiderMatrix(int i) const { return m_mRiderWorld[i]; }
    const RwMatrix& GetSeat(int i) const { return m_mSeat[i]; }
    RwReal GetRainClock() const { return m_fRainClock; }
    RwInt32 GetRainShots() const { return m_nRainShots; }
    RwInt32 IsStopped() const { return m_bStopped; }
    RwInt32 IsNoPush() const { return m_bNoPush; }
    RwInt32 IsLeftSide() const { return m_bLeftSide; }
    TankPilot* GetPilot() const { return m_pPilot; }
    BossTank* GetTank() const { return m_pTank; }

private:
    struct OrderEntry
    {
        RwReal distance = 0.0f;
        RwV3d* waypoint = nullptr;
    };

    void translate(const RwV3d& d);
    void refreshContacts();
    void hitReaction(RwInt32 tankState);
    void chooseAttack();
    void throwTornadoToward(RwReal dx, RwReal dz);
    void lookForLanding();
    void gatherRiders();
    void tellRiders(RwInt32 message);
    void dropRainBomb();
    void chase(RwReal dt, RwReal dist, const RwV3d& toPlayer, RwV3d& d);
    void jump(RwReal dt, RwV3d& d);
    void board();
    void order2003(GameMessageParam param);
    void releaseParts();

    RwInt32 m_nState = Waiting;
    TankPilot* m_pPilot = nullptr;
    BossTank* m_pTank = nullptr;
    std::vector<RwV3d> m_pWaypoints;
    RwV3d* m_pTarget = nullptr;
    RwInt32 m_nWaypoints = 0;
    std::vector<OrderEntry> m_pOrder;
    RwV3d* m_pPlayerPos = nullptr;
    JumpArc* m_pJump = nullptr;
    RwInt32 m_bHitInJump = 0;
    RwReal m_fRainClock = 0.0f;
    RwInt32 m_nRainShots = 0;
    RwInt32 m_bNoPush = 0;
    RwInt32 m_bStopped = 0;
    RwInt32 m_nRiderCount = 0;
    RwInt32 m_nSeatsFree = 0;
    SmallEnemy* m_pRiders[Seats] = {};
    RwMatrix m_mSeat[Seats] = {};
    RwMatrix m_mRiderWorld[Seats] = {};
    RwV3d* m_pTireContact[4] = {};
    RwInt32 m_bLeftSide = 1;
    // What the front tire's probe answered in the last DriveOnTires.
    RwInt32 m_nLastProbe = 0;
};

} // namespace bosses
