/*
 * Owns the ship, pilot, units and laser and stands between them: the parts report to OnMessage,
 * which changes the boss's life and phase or passes the message to another part. Init creates the
 * parts, so it has to run before Start places them on the stage's points. Update and Render then
 * drive them until the last unit falls, which clears active; Activate sets it again for the second
 * phase. Release destroys the parts and sets m_bReleased, after which messages, updates and
 * drawing do nothing.
 */
#include "src/bosses/Stage15Boss.h"

#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"

#include <algorithm>
#include <cmath>

namespace bosses
{
namespace
{
constexpr RwInt32 kUnitDownSound = 507;
constexpr int kUnitDownVibration = 2;
constexpr RwReal kHitProtection = 1.0f;
constexpr RwReal kStunReach = 200.0f;
const RwV3d kUp{0.0f, 1.0f, 0.0f};

// Entries 4 to 6 must repeat entries 1 to 3, because Init clones those units and a clone keeps its
// source's type.
constexpr RwInt32 kUnitTypes[Stage15Boss::UnitCount] = {515, 514, 513, 515, 514, 513};
constexpr RwReal kUnitTurns[Stage15Boss::UnitCount] = {90.0f, 90.0f, 180.0f, -90.0f, -90.0f, 0.0f};
} // namespace

// Slots count from 1 as the stage points do, while the arrays count from 0; a slot outside 1 to 6
// gives 0.
RwInt32 Stage15Boss::UnitType(int slot)
{
    return slot >= 1 && slot <= UnitCount ? kUnitTypes[slot - 1] : 0;
}

RwReal Stage15Boss::UnitTurn(int slot)
{
    return slot >= 1 && slot <= UnitCount ? kUnitTurns[slot - 1] : 0.0f;
}

Stage15Boss::~Stage15Boss()
{
    Release();
}

RwInt32 Stage15Boss::Init()
{
    // The pack holds the models in this order: the unit three times, the
    // laser, the ship, its mask and the figure.
    for (int k = 0; k < 3; ++k)
    {
        m_pUnits[k] = new PowerUnit;
        m_pUnits[k]->Load(UnitType(k + 1));
    }
    for (int k = 3; k < UnitCount; ++k)
        m_pUnits[k] = m_pUnits[k - 3]->Clone();
    m_pLaser = new LordLaser;
    m_pLaser->Load();
    m_pShip = new BossShip;
    m_pShip->Load();
    m_pPilot = new ShipPilot;
    m_pPilot->Load("models\\object\\me15\\boss.dff", "models\\object\\me15\\boss.anm",
                   "models\\object\\me15\\boss.anc");
    StageEventManager* events = GetStageEventManager();
    m_nPoints = events != nullptr ? events->GetBossPointCount() : 0;
    // A negative count cast to size_t would ask for an enormous table.
    if (m_nPoints < 0) m_nPoints = 0;
    m_pPoints.assign(static_cast<std::size_t>(m_nPoints), RwV3d{0, 0, 0});
    m_nUnitsLeft = UnitCount;
    return 1;
}

RwInt32 Stage15Boss::Start()
{
    BossObject::Start();
    // The table is taken as the stage holds it now, so that it is never
    // written past its end; the factory refuses a stage with fewer than
    // seven points, and a shorter table leaves the missing places at the
    // origin.
    StageEventManager* events = GetStageEventManager();
    const RwInt32 count = events != nullptr ? events->GetBossPointCount() : 0;
    m_nPoints = count > 0 ? count : 0;
    // Never shorter than seven, since slots up to 6 are read below: a stage with 3 points leaves
    // entries 3 to 6 at the origin.
    m_pPoints.assign(static_cast<std::size_t>(std::max<RwInt32>(m_nPoints, RequiredPoints)),
                     RwV3d{0, 0, 0});
    if (events != nullptr && m_nPoints > 0) events->GetBossPoints(m_pPoints.data());

    matrix = IdentityMatrix();
    RwMatrixTranslate(&matrix, &m_pPoints[0], rwCOMBINEREPLACE);
    // The ship is placed before the pilot, whose Attach takes the world matrix of a frame inside
    // the ship.
    m_pShip->Attach(&matrix, this);
    m_pPilot->Attach(m_pShip->GetPilotFrame(), this);

    // Counted afresh from the units present, so an empty slot is not waited for.
    m_nUnitsLeft = 0;
    for (int slot = 1; slot <= UnitCount; ++slot)
    {
        PowerUnit* unit = m_pUnits[slot - 1];
        if (unit == nullptr) continue;
        RwMatrix m = IdentityMatrix();
        RwMatrixTranslate(&m, &m_pPoints[static_cast<std::size_t>(slot)], rwCOMBINEREPLACE);
        // Applied before the translation, so the unit turns on its own spot; the other order would
        // swing it around the world's origin.
        if (UnitTurn(slot) != 0.0f) RwMatrixRotate(&m, &kUp, UnitTurn(slot), rwCOMBINEPRECONCAT);
        unit->Attach(&m, this);
        ++m_nUnitsLeft;
    }
    if (m_pLaser != nullptr) m_pLaser->Init(&matrix, this);
    m_nLife = PlayerType() == ObjectType::Character1 ? 7 : 9;
    m_fHitTimer = 0.0f;
    return 1;
}

void Stage15Boss::freeFallenUnits()
{
    m_fallen.clear();
}

RwInt32 Stage15Boss::Update(RwReal dt)
{
    if (m_bReleased) return 1;
    // Done at the start of an update, when the message handler of a unit that fell earlier has
    // normally returned.
    freeFallenUnits();
    if (TakeSkippedUpdate()) return 1;
    m_pShip->Update(dt);
    m_pPilot->Update(dt);
    // Ship and pilot move even while the boss stands still, so an opening can finish then. The hit
    // timer, the units and the laser wait.
    if (active == 0) return 1;
    CountDownHitTimer(dt);
    for (PowerUnit* unit : m_pUnits)
        if (unit != nullptr) unit->Update(dt);
    if (m_pLaser != nullptr) m_pLaser->Update(dt);
    return 1;
}

RwInt32 Stage15Boss::Render()
{
    if (m_bReleased || IsHidden()) return 1;
    m_pShip->Render();
    m_pPilot->Render();
    for (PowerUnit* unit : m_pUnits)
        if (unit != nullptr) unit->Render();
    if (active != 0 && m_pLaser != nullptr) m_pLaser->Render();
    return 1;
}

void Stage15Boss::Activate()
{
    if (m_bReleased) return;
    active = 1;
    // With units standing the ship is left alone, since it opens when the laser touches the
    // player. Active is set first because the ship checks it when an opening ends.
    if (m_nUnitsLeft == 0) m_pShip->OnMessage(Message::BossOrder2004, Type, this, 0);
}

void Stage15Boss::bombOrEnemyArrived(RwInt32 senderType)
{
    if (senderType == ship::ExplodingBomb)
    {
        // A bomb inside the protection renews it without hurting.
        if (m_fHitTimer == 0.0f)
        {
            m_nLife -= 1;
            // Comes after the loss of life, because the ship picks its smoke by comparing the life
            // that is left.
            m_pShip->UpdateDamageSmoke();
        }
        m_fHitTimer = kHitProtection;
    }
    else if (m_nLife < HealLimit)
        m_nLife += 1;
}

void Stage15Boss::unitDown(GameObject* sender)
{
    // The slot is found by the sender's address, so a type number alone cannot bring a unit down.
    for (PowerUnit*& slot : m_pUnits)
    {
        if (slot == nullptr || static_cast<GameObject*>(slot) != sender) continue;
        PowerUnit* unit = slot;
        PlayOnce(kUnitDownSound, &matrix.pos);
        if (PadService* pads = GetPadService()) pads->StartVibration(kUnitDownVibration, 3, -1);
        // Takes the unit out of the registry at once, while the object itself passes to m_fallen
        // because its OnMessage is still running.
        unit->Release();
        m_fallen.emplace_back(unit);
        slot = nullptr;
        // Only a unit that stood counts: a repeated or stray report never
        // ends the first phase early.
        if (--m_nUnitsLeft > 0) return;
        m_nLife -= 1;
        if (m_pLaser != nullptr)
        {
            m_pLaser->Release();
            delete m_pLaser;
            m_pLaser = nullptr;
        }
        // Stops everything in Update after the ship and pilot until Activate is called, while
        // finalPhase makes the pilot visible.
        active = 0;
        finalPhase = 1;
        return;
    }
}

void Stage15Boss::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                            GameMessageParam param)
{
    if (m_bReleased) return;
    switch (message)
    {
        case Message::AttackMove1:
        case Message::HitReachedPlayer:
        case Message::BossOrder2003:
        case Message::BossOrder2004:
            m_pPilot->OnMessage(message, senderType, sender, param);
            return;
        case Message::StunAreaAttack:
            if (PlayerDistance(matrix.pos) < kStunReach) skipUpdate = 1;
            return;
        case Message::PullArrived:
            // Health is also 0 without a player. The ship is not told either, so its count of
            // captured objects stays as it is.
            if (PlayerHealth() <= 0) return;
            bombOrEnemyArrived(senderType);
            m_pShip->OnMessage(message, senderType, sender, param);
            return;
        case Message::Hit:
            // The range covers the three unit types; unitDown then looks for the very unit.
            if (senderType >= 513 && senderType <= 515) unitDown(sender);
            return;
        case Message::BossOrder2006:
            m_pShip->OnMessage(message, senderType, sender, param);
            return;
        default:
            return;
    }
}

RwInt32 Stage15Boss::Release()
{
    if (m_bReleased) return 1;
    // Set before the teardown, so a message sent by a part meanwhile is ignored and the
    // destructor's second call returns at once.
    m_bReleased = true;
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this);
    for (PowerUnit*& unit : m_pUnits)
    {
        if (unit == nullptr) continue;
        unit->Release();
        delete unit;
        unit = nullptr;
    }
    m_fallen.clear();
    if (m_pLaser != nullptr)
    {
        m_pLaser->Release();
        delete m_pLaser;
        m_pLaser = nullptr;
    }
    // The pilot goes before the ship because it keeps a pointer to a matrix inside the ship's
    // model.
    if (m_pPilot != nullptr)
    {
        m_pPilot->Release();
        delete m_pPilot;
        m_pPilot = nullptr;
    }
    if (m_pShip != nullptr)
    {
        m_pShip->Release();
        delete m_pShip;
        m_pShip = nullptr;
    }
    m_pPoints.clear();
    m_nPoints = 0;
    if (PadService* pads = GetPadService()) pads->StopAllVibration();
    return 1;
}

} // namespace bosses
