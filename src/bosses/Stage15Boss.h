// The boss of stage 15 (object type 511): a ship guarded by six power units
// and a rotating double laser. While a unit stands the laser sweeps the
// arena and the ship opens to fire back where it touched the player; the
// sixth unit's fall costs the boss a life and stops it until the stage
// starts the second phase, in which the ship's attack cycle runs and bombs
// that reach it hurt it while small enemies heal it.
#pragma once

#include "src/bosses/BossSupport.h"
#include "src/bosses/Stage15Parts.h"
#include "src/common/bossservices.h"

#include <memory>
#include <vector>

namespace bosses
{

class Stage15Boss : public MortalBoss
{
public:
    static constexpr RwInt32 Type = 511;
    static constexpr int UnitCount = 6;
    // Point 0 is the ship's place, points 1 to 6 the units'.
    static constexpr RwInt32 RequiredPoints = 7;
    static constexpr RwInt32 HealLimit = 5;

    ~Stage15Boss() override;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwInt32 Init() override;
    RwInt32 Release() override;
    RwInt32 Start() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    void Activate() override;

    // The unit type and turn (degrees about the vertical) of slot 1 to 6.
    static RwInt32 UnitType(int slot);
    static RwReal UnitTurn(int slot);

    RwInt32 GetUnitsLeft() const { return m_nUnitsLeft; }
    // Slot 1 to 6; null once the unit has fallen.
    PowerUnit* GetUnit(int slot) const { return m_pUnits[slot - 1]; }
    LordLaser* GetLaser() const { return m_pLaser; }
    BossShip* GetShip() const { return m_pShip; }
    ShipPilot* GetPilot() const { return m_pPilot; }
    const RwV3d& GetPoint(int i) const { return m_pPoints[static_cast<std::size_t>(i)]; }
    RwInt32 GetPointCount() const { return m_nPoints; }

private:
    void unitDown(GameObject* sender);
    void freeFallenUnits();
    void bombOrEnemyArrived(RwInt32 senderType);

    ShipPilot* m_pPilot = nullptr;
    BossShip* m_pShip = nullptr;
    PowerUnit* m_pUnits[UnitCount] = {};
    RwInt32 m_nUnitsLeft = 0;
    LordLaser* m_pLaser = nullptr;
    std::vector<RwV3d> m_pPoints;
    RwInt32 m_nPoints = 0;
    // A unit brought down reports from inside its own message handler, on
    // the caller's stack: it is released at once and freed at the boss's
    // next update, so that nobody returns into freed memory.
    std::vector<std::unique_ptr<PowerUnit>> m_fallen;
};

} // namespace bosses
