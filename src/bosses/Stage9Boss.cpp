/*
 * Runs the stage-9 tank boss as a state machine around two parts it owns, a tank and the pilot
 * attached to it. Update first decides state changes, then runs the current state's step (chase,
 * boarding, jump or bomb rain) and last updates both parts. OnMessage feeds the same machine: hits
 * cost life, and numbered boss orders carry multi-step actions such as boarding, take-off and
 * unloading from one step to the next. Init must come before Start, because Start fills tables
 * sized there and attaches the pilot to the loaded tank. The tank's place is the boss matrix,
 * which driving and jumping change through collision-corrected moves.
 */
#include "src/bosses/Stage9Boss.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "src/services/utility.h"
#include "src/services/vec3.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"

#include <cmath>

namespace bosses
{
namespace
{
constexpr const char* kFolder = "models\\object\\me09\\";
constexpr RwInt32 kLandingEffect = 139;
constexpr RwInt32 kVolleySound = 610;
constexpr RwInt32 kMissileSound = 401;
constexpr RwInt32 kTakeOffSound = 628;
constexpr RwInt32 kLandingSound = 629;
constexpr RwInt32 kPlayerAttack17 = 17;
constexpr RwUInt32 kWorldMask = CollisionMask::World;
// Tire probes also meet characters, which lets chase notice a player at the tires. The body's own
// moves use the world mask alone.
constexpr RwUInt32 kTireMask = CollisionMask::World | CollisionMask::Characters;
constexpr RwReal kBodyRadius = 40.0f;
constexpr RwReal kTireRadius = 6.0f;
constexpr RwReal kSpeed = 20.0f;
constexpr RwReal kTurnRate = 500.0f;
// Serves twice: the tank stops driving within this distance of the player, and a landing place
// must lie farther than this from the player.
constexpr RwReal kKeepAway = 100.0f;
constexpr RwReal kJumpTime = 1.6f;
constexpr RwReal kRainTime = 4.0f;
const RwV3d kUp{0.0f, 1.0f, 0.0f};

// Shared by every fight of the program run, as the stuck detector always
// was: a new fight starts from what the last one left.
RwV3d s_vStuckMove{0, 0, 0};
RwReal s_fStuckClock = 0.0f;

// Without a UI manager or a HUD screen the answer is false, so chooseAttack is not held back from
// its missiles.
bool WarningActive()
{
    UIManager* ui = GetUIManager();
    auto* hud = ui != nullptr ? dynamic_cast<InGameHud*>(ui->GetScreen(UIScreenId::Hud)) : nullptr;
    return hud != nullptr && hud->IsWarningActive() != 0;
}

// Scales a random draw by 1 / 2^31: a draw of 1073741824 gives 0.5.
RwReal Unit()
{
    return static_cast<RwReal>(RandomNext()) * (1.0f / 2147483648.0f);
}
} // namespace

void TankBoss::ResetStuckDetector()
{
    s_vStuckMove = {0, 0, 0};
    s_fStuckClock = 0.0f;
}

RwReal TankBoss::GetStuckClock()
{
    return s_fStuckClock;
}

// Walks the stage's small enemies: an argument of 1 starts the walk and 0 continues it. Returns 0
// without a stage or enemy manager.
RwInt32 TankBoss::CountRiders()
{
    StageWorld* stage = GetStageWorld();
    SmallEnemyManager* enemies = stage != nullptr ? stage->GetSmallEnemyManager() : nullptr;
    if (enemies == nullptr) return 0;
    RwInt32 n = 0;
    for (SmallEnemy* e = enemies->NextEnemy(1); e != nullptr; e = enemies->NextEnemy(0))
        ++n;
    return n;
}

TankBoss::~TankBoss()
{
    // Release may already have been called; its m_bReleased flag makes this second call do
    // nothing.
    Release();
}

RwInt32 TankBoss::Init()
{
    m_nState = Waiting;
    // The heavy area attack takes 3 from Character1 and 4 from other senders, so a full life lasts
    // two of them either way: 6 / 3 or 8 / 4.
    m_nLife = PlayerType() == ObjectType::Character1 ? 6 : 8;
    RwImageSetSearchPath(kFolder);
    m_pPilot = new TankPilot;
    m_pPilot->Load("models\\object\\me09\\boss.dff", "models\\object\\me09\\boss.anm",
                   "models\\object\\me09\\boss.anc");
    m_pTank = new BossTank;
    m_pTank->Load(this);
    // The lid belongs to the tank, so the tank has to be loaded before the pilot can be given it.
    // The pointer travels as the message parameter.
    m_pPilot->OnMessage(Message::BossOrder2004, Type, this,
                        reinterpret_cast<GameMessageParam>(m_pTank->GetLid()));
    StageEventManager* events = GetStageEventManager();
    m_nWaypoints = events != nullptr ? events->GetBossPointCount() : 0;
    if (m_nWaypoints < 0) m_nWaypoints = 0;
    // The table gets its final size here. Start stores pointers to its elements in m_pOrder and
    // m_pTarget, so resizing it afterwards would leave them dangling.
    m_pWaypoints.assign(static_cast<std::size_t>(m_nWaypoints), RwV3d{0, 0, 0});
    m_pOrder.assign(static_cast<std::size_t>(m_nWaypoints), OrderEntry{});
    m_pJump = nullptr;
    m_fRainClock = 0.0f;
    m_nRainShots = 0;
    for (int i = 0; i < Seats; ++i)
    {
        m_pRiders[i] = nullptr;
        RwMatrix seat = IdentityMatrix();
        // The four seats face 45, 135, 225 and 315 degrees about the up axis, and each is then
        // moved 20 units along its own facing. That puts them about 14.1 units from the centre on
        // both x and z, relative to the tank.
        RwMatrixRotate(&seat, &kUp, 90.0f * static_cast<RwReal>(i) + 45.0f, rwCOMBINEPRECONCAT);
        seat.pos = vec3::add(seat.pos, vec3::scale(seat.at, 20.0f));
        RwMatrixMarkChanged(&seat);
        m_mSeat[i] = seat;
        m_mRiderWorld[i] = seat;
    }
    m_nRiderCount = 0;
    m_nSeatsFree = 0;
    return 1;
}

RwInt32 TankBoss::Start()
{
    BossObject::Start();
    // The factory refuses a stage with fewer points; a short table is still
    // never written past its end.
    StageEventManager* events = GetStageEventManager();
    if (events != nullptr && m_nWaypoints >= Waypoints)
    {
        events->GetBossPoints(m_pWaypoints.data());
        // Entries 0 to 4 and 6 are replaced whole, while 5 and 7 get only a new x and keep the y
        // and z read from the stage.
        m_pWaypoints[0] = {0.0f, 30.0f, -270.0f};
        m_pWaypoints[1] = {-300.0f, 30.0f, 0.0f};
        m_pWaypoints[2] = {0.0f, 30.0f, 270.0f};
        m_pWaypoints[3] = {300.0f, 30.0f, 0.0f};
        m_pWaypoints[4] = {0.0f, 0.0f, -90.0f};
        m_pWaypoints[5].x = -120.0f;
        m_pWaypoints[6] = {0.0f, 0.0f, 90.0f};
        m_pWaypoints[7].x = 120.0f;
    }
    // The target starts as the place where the tank stands, so the first search for a landing
    // place passes over it.
    m_pTarget = m_pWaypoints.empty() ? nullptr : &m_pWaypoints[0];
    if (m_pTarget != nullptr) matrix.pos = *m_pTarget;
    RwMatrixMarkChanged(&matrix);

    MainChar* player = StagePlayer();
    // The pointer is kept and read anew in each update, not the position itself. It may be null,
    // and the code that reads it checks for that.
    m_pPlayerPos = player != nullptr ? player->GetPosition() : nullptr;
    m_pTank->Start(&matrix);
    // The pilot sits on a frame of the tank, so the tank must have been started on the boss matrix
    // first.
    m_pPilot->Attach(m_pTank->GetUfoTopFrame(), &matrix, this);
    // The tires' contact points are known once the tires sit on the body.
    refreshContacts();
    for (int i = 0; i < m_nWaypoints; ++i)
    {
        OrderEntry& e = m_pOrder[static_cast<std::size_t>(i)];
        e.waypoint = &m_pWaypoints[static_cast<std::size_t>(i)];
        e.distance =
            m_pPlayerPos != nullptr ? vec3::length(vec3::sub(*e.waypoint, *m_pPlayerPos)) : 0.0f;
    }

    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwV3d from = matrix.pos;
        RwV3d down{0.0f, -10.0f, 0.0f};
        // Settles the tank onto the ground: the 10-unit drop comes back shortened by what it
        // meets, and only that corrected move is applied.
        registry->MoveAndSlide(m_pTank, &from, &down, kBodyRadius, kWorldMask, 0, 1, nullptr);
        translate(down);
    }
    m_bHitInJump = 0;
    m_fHitTimer = 0.0f;
    m_bNoPush = 0;
    m_bStopped = 0;
    m_bLeftSide = 1;
    return 1;
}

void TankBoss::translate(const RwV3d& d)
{
    RwMatrixTranslate(&matrix, &d, rwCOMBINEPOSTCONCAT);
    RwMatrixMarkChanged(&matrix);
}

void TankBoss::refreshContacts()
{
    // A missing tank or tire leaves a null contact, which DriveOnTires skips.
    for (int k = 0; k < BossTank::TireCount; ++k)
    {
        TankTire* tire = m_pTank != nullptr ? m_pTank->GetTire(k) : nullptr;
        m_pTireContact[k] = tire != nullptr ? tire->GetContactPoint() : nullptr;
    }
}

// Makes one bubble pass per call, not a full sort: distances 5, 3, 1 become 3, 1, 5 and only the
// next call gives 1, 3, 5. Update calls this before the state steps, so the order settles over
// successive updates while the distances are always fresh.
void TankBoss::SortWaypoints()
{
    if (m_nWaypoints <= 0 || m_pPlayerPos == nullptr) return;
    auto distance = [this](const OrderEntry& e)
    { return vec3::length(vec3::sub(*m_pPlayerPos, *e.waypoint)); };
    m_pOrder[0].distance = distance(m_pOrder[0]);
    for (std::size_t i = 1; i < m_pOrder.size(); ++i)
    {
        m_pOrder[i].distance = distance(m_pOrder[i]);
        if (m_pOrder[i].distance < m_pOrder[i - 1].distance)
            std::swap(m_pOrder[i - 1], m_pOrder[i]);
    }
}

// Tries the move d once per tire and changes it to a move that takes the tires' corrections into
// account. Returns how many tires were blocked, 0 without a registry; m_nLastProbe keeps the
// result of the last tire probed.
RwInt32 TankBoss::DriveOnTires(RwV3d* d, RwInt32 groundFollow)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    m_nLastProbe = 0;
    if (registry == nullptr || d == nullptr) return 0;
    refreshContacts();
    RwV3d corrections[4] = {};
    RwInt32 blocked = 0;
    for (int k = 0; k < 4; ++k)
    {
        if (m_pTireContact[k] == nullptr) continue;
        // The probe starts above the tire's contact point, 5 units over the body's height, so each
        // tire is tested at its own x and z.
        const RwV3d start{m_pTireContact[k]->x, matrix.pos.y + 5.0f, m_pTireContact[k]->z};
        RwV3d c = *d;
        const RwInt32 r = registry->MoveAndSlide(m_pTank, &start, &c, kTireRadius, kTireMask,
                                                 groundFollow, 0, nullptr);
        corrections[k] = vec3::sub(c, *d);
        if (r != 0) ++blocked;
        m_nLastProbe = r;
    }
    // Each axis takes the correction of greatest size with its sign kept. With x corrections of
    // -0.3, 0.1, 0 and 0, the move's x changes by -0.3; adding them all up would count the same
    // wall several times.
    RwReal best[3] = {0.0f, 0.0f, 0.0f};
    for (const RwV3d& c : corrections)
    {
        const RwReal axes[3] = {c.x, c.y, c.z};
        for (int a = 0; a < 3; ++a)
            if (std::fabs(axes[a]) > std::fabs(best[a])) best[a] = axes[a];
    }
    d->x += best[0];
    d->y += best[1];
    d->z += best[2];
    return blocked;
}

RwInt32 TankBoss::Update(RwReal dt)
{
    // A stun within 200 units sets skipUpdate, and the update that consumes it does nothing at
    // all, not even count down the hit timer.
    if (m_bReleased || TakeSkippedUpdate()) return 1;
    CountDownHitTimer(dt);
    // Beaten, the tank stands where it is, as the other bosses do: no clip
    // runs on to end in a shot, no barrage or bomb rain follows the last
    // hit, and the player, who may have nothing left, lives to the stage
    // clear. The last hit still blinks out its second.
    if (m_nLife <= 0) return 1;
    RwV3d d{0, 0, 0};
    RwV3d toPlayer{0, 0, 0};
    RwReal dist = 0.0f;
    if (m_pPlayerPos != nullptr)
    {
        toPlayer = vec3::sub(*m_pPlayerPos, matrix.pos);
        toPlayer.y = 0.0f;
        dist = vec3::length(toPlayer);
        if (dist > 0.0f) toPlayer = vec3::scale(toPlayer, 1.0f / dist);
    }
    SortWaypoints();

    switch (m_nState)
    {
        case Attack:
            if (!m_pTank->IsBusy())
            {
                m_nState = Chase;
                m_pPilot->SetState(0);
                m_pTank->SetState(0);
            }
            break;
        case Hurt:
            // The hurt state lasts as long as the pilot reports being hurt, after which the tank
            // answers with an attack of its own.
            if (m_pPilot->IsHurt() == 0)
            {
                m_nState = Attack;
                m_pPilot->SetState(7);
                m_pTank->SetState(16);
            }
            break;
        case BombRain:
            m_fRainClock += dt;
            if (m_fRainClock > kRainTime)
            {
                // With no seats counted free the tank goes straight back to chasing; otherwise it
                // goes through the unloading steps first.
                if (m_nSeatsFree == 0)
                {
                    m_nState = Chase;
                    m_pPilot->SetState(0);
                    m_pTank->SetState(0);
                }
                else
                {
                    m_nState = Unloading;
                    m_pTank->SetState(29);
                }
            }
            break;
        default:
            break;
    }

    // A player straight above or below leaves the facing as it is.
    if (m_nState != Jump && dist > 0.0f) TurnMatrixToward(&matrix, &toPlayer, kTurnRate * dt, 1);

    switch (m_nState)
    {
        case Chase:
            if (m_bStopped == 0) chase(dt, dist, toPlayer, d);
            break;
        case Boarding:
            // Boarding advances at most one rider per update, and only while clip 26 is the tank's
            // current clip.
            if (m_pTank->GetClip() == 26) board();
            break;
        case Jump:
            // The state becomes Jump before order 2002 creates the arc, and stays Jump after
            // landing has deleted it, so the arc can be null here.
            if (m_pJump != nullptr) jump(dt, d);
            break;
        case BombRain:
            // Allows ten bombs per second, at most one per update: at 0.25 s the limit is 2, so a
            // third has to wait until 0.3 s. Over the 4 seconds this makes up to 40.
            if (static_cast<RwReal>(m_nRainShots) < std::trunc(m_fRainClock * 10.0f))
                dropRainBomb();
            break;
        default:
            break;
    }

    m_pPilot->Update(dt);
    // The tank is told whether this update moved it, so this call must follow the state step that
    // fills d.
    m_pTank->Update(dt, vec3::isZero(d) ? 0 : 1);
    return 1;
}

// Drives toward the player, attacks one that a tire touches, and watches for being stuck. Within
// 100 units d stays zero, so standing next to the player also runs the stuck clock and ends in a
// jump.
void TankBoss::chase(RwReal dt, RwReal dist, const RwV3d& toPlayer, RwV3d& d)
{
    if (dist > kKeepAway) d = vec3::scale(matrix.at, kSpeed * dt);
    const RwInt32 blocked = DriveOnTires(&d, 1);
    if (blocked == 3)
        d = {0, 0, 0};
    else if (CollisionRegistry* registry = GetCollisionRegistry();
             registry != nullptr && m_nLastProbe != 0)
    {
        // The hit is read only if the last tire probed met something; a touch by an earlier tire
        // alone is not looked at.
        GameObject* hit = registry->GetHit(0);
        const RwInt32 type = hit != nullptr ? hit->GetObjectType() : 0;
        if (type == ObjectType::Character1 || type == ObjectType::Character2)
        {
            m_nState = Attack;
            throwTornadoToward(toPlayer.x, toPlayer.z);
        }
    }

    // Sums the horizontal moves since the last reset, so going to and fro cancels out. Free
    // driving at 20 units per second passes 5 units in about a quarter second and resets the
    // clock; five seconds without that makes the tank look for another place.
    s_vStuckMove.x += d.x;
    s_vStuckMove.z += d.z;
    if (vec3::length(s_vStuckMove) > 5.0f)
        ResetStuckDetector();
    else
    {
        s_fStuckClock += dt;
        if (s_fStuckClock >= 5.0f)
        {
            ResetStuckDetector();
            lookForLanding();
        }
    }
    translate(d);
}

void TankBoss::throwTornadoToward(RwReal x, RwReal z)
{
    const RwMatrix* world = m_pTank->World();
    const RwV3d right = world != nullptr ? world->right : matrix.right;
    // The dot product with the tank's right vector gives the side the player is on. Only its sign
    // counts, so the unit vector from chase and the raw offset from chooseAttack both work.
    const RwReal side = right.x * x + right.z * z;
    m_pTank->SetState(side > 0.0f ? 11 : 13);
}

// Takes the first waypoint in the roughly nearest-first order that is over 100 units from the
// player and is not the last target. If none qualifies, nothing changes and the chase goes on.
void TankBoss::lookForLanding()
{
    for (const OrderEntry& e : m_pOrder)
    {
        if (e.distance <= kKeepAway || e.waypoint == m_pTarget) continue;
        m_pTarget = e.waypoint;
        m_nRiderCount = 0;
        m_nState = Boarding;
        m_pTank->SetState(26);
        m_pPilot->SetState(0);
        gatherRiders();
        m_nSeatsFree = Seats;
        return;
    }
}

void TankBoss::gatherRiders()
{
    for (SmallEnemy*& rider : m_pRiders)
        rider = nullptr;
    m_nRiderCount = 0;
    StageWorld* stage = GetStageWorld();
    SmallEnemyManager* enemies = stage != nullptr ? stage->GetSmallEnemyManager() : nullptr;
    if (enemies == nullptr) return;
    // The deck has four seats: enemies that came to the stage after the
    // boss are left where they are.
    for (SmallEnemy* e = enemies->NextEnemy(1); e != nullptr && m_nRiderCount < Seats;
         e = enemies->NextEnemy(0))
        m_pRiders[m_nRiderCount++] = e;
}

void TankBoss::tellRiders(RwInt32 message)
{
    for (SmallEnemy* rider : m_pRiders)
        if (rider != nullptr) rider->OnMessage(message, Type, this, 0);
}

// Seats one rider per update, from the last gathered down, then waits until the free-seat count is
// back at 4. With two riders it falls to 2, two PullToward messages bring it back to 4, and clip
// 27 starts; with no riders it starts at once.
void TankBoss::board()
{
    if (m_nSeatsFree > 0 && m_nRiderCount > 0)
    {
        const int i = --m_nRiderCount;
        const RwMatrix* world = m_pTank->World();
        // The message carries a pointer to this matrix, so it is filled before the rider is told
        // and lives in the boss rather than on the stack.
        RwMatrixMultiply(&m_mRiderWorld[i], &m_mSeat[i], world != nullptr ? world : &matrix);
        if (m_pRiders[i] != nullptr)
            m_pRiders[i]->OnMessage(Message::BossOrder2002, Type, this,
                                    reinterpret_cast<GameMessageParam>(&m_mRiderWorld[i]));
        --m_nSeatsFree;
    }
    else if (m_nSeatsFree == Seats)
        m_pTank->SetState(27);
}

// Moves the tank one step along its arc, pushes the player off the landing place during the fall,
// and ends the arc on touchdown.
void TankBoss::jump(RwReal dt, RwV3d& d)
{
    m_pJump->Step(&matrix.at, &kUp, dt, &d);
    if (d.y < 0.0f && m_bNoPush == 0 && m_pPlayerPos != nullptr && m_pTarget != nullptr)
    {
        RwV3d p = vec3::sub(*m_pPlayerPos, *m_pTarget);
        p.y = 0.0f;
        if (vec3::length(p) <= 50.0f)
        {
            // The same record as the muzzles' push: the player is moved by
            // its motion.
            RwV3d away{0, 0, 0};
            RwV3d push{0, 0, 0};
            // The push is 500 units per second, so 10 units for a 0.02 s update. A player exactly
            // on the landing point has no direction away, and the push stays zero.
            if (vec3::normalise(away, p)) push = vec3::scale(away, 500.0f * dt);
            PushRecord record{&away, &matrix, &push, 1};
            if (MainChar* player = StagePlayer())
                player->OnMessage(Message::ContactPush, Type, this,
                                  reinterpret_cast<GameMessageParam>(&record));
        }
    }
    CollisionRegistry* registry = GetCollisionRegistry();
    const RwV3d from = matrix.pos;
    const RwInt32 r = registry != nullptr ? registry->MoveAndSlide(this, &from, &d, kBodyRadius,
                                                                   kWorldMask, 0, 1, nullptr)
                                          : 0;
    // A result of 3 is taken as touchdown. The arc is deleted here, and a hit remembered during
    // the flight now gets its hurt state.
    if (r == 3)
    {
        delete m_pJump;
        m_pJump = nullptr;
        PlayOnceEffect(kLandingEffect, &matrix);
        PlayOnce(kLandingSound, &matrix.pos);
        if (m_bHitInJump != 0)
        {
            m_bHitInJump = 0;
            m_nState = Hurt;
            m_pPilot->SetState(1);
            m_pTank->SetState(23);
        }
        else
        {
            m_pPilot->SetState(0);
            m_pTank->SetState(4);
        }
    }
    translate(d);
    // Riders are placed after the tank has moved, so they sit on its new position and not one
    // update behind.
    for (int i = 0; i < Seats; ++i)
    {
        RwMatrixMultiply(&m_mRiderWorld[i], &m_mSeat[i], &matrix);
        if (m_pRiders[i] != nullptr) PlaceFrame(m_pRiders[i]->GetFrame(), &m_mRiderWorld[i]);
    }
}

void TankBoss::dropRainBomb()
{
    const RwReal u1 = Unit();
    const RwReal u2 = Unit();
    const RwReal u3 = Unit();
    const RwReal u4 = Unit();
    const RwReal u5 = Unit();
    RwV3d o{u1 - 0.5f, 0.0f, u2 - 0.5f};
    // The random direction is level, so the target keeps the player's height and lies at most 100
    // units away.
    vec3::normalise(o, o);
    o.x *= 100.0f * u3;
    o.y *= 100.0f * u4;
    o.z *= 100.0f * u5;
    const RwV3d player = m_pPlayerPos != nullptr ? *m_pPlayerPos : matrix.pos;
    const RwV3d target = vec3::add(player, o);
    // The bomb starts 100 units above the target with x and z drawn a fifth of the way toward the
    // world origin: a target x of 200 gives a start x of 160.
    const RwV3d from{0.8f * target.x, target.y + 100.0f, 0.8f * target.z};
    const RwV3d down{0.0f, -1.0f, 0.0f};
    if (AmmoManager* ammo = GetAmmoManager())
        ammo->SpawnAmmo(tank::BarrageBomb, &from, &down, static_cast<std::intptr_t>(0));
    ++m_nRainShots;
}

void TankBoss::hitReaction(RwInt32 tankState)
{
    // Further hits are refused until this timer is back at exactly zero.
    m_fHitTimer = 1.0f;
    // During an arc the state stays Jump so that the flight finishes; changing it would leave the
    // tank hanging in the air. The landing reads the flag instead.
    if (m_pJump != nullptr)
        m_bHitInJump = 1;
    else
        m_nState = Hurt;
    m_pPilot->SetState(1);
    m_pTank->SetState(tankState);
    m_pTank->UpdateDamageSmoke();
}

void TankBoss::chooseAttack()
{
    const RwV3d player = m_pPlayerPos != nullptr ? *m_pPlayerPos : matrix.pos;
    const RwReal dx = player.x - matrix.pos.x;
    const RwReal dz = player.z - matrix.pos.z;
    // Compares squared horizontal distances: under 100 units comes the tornado, under about 173
    // the volley, and beyond that the missiles, which alternate sides. While the HUD warning is
    // active the far case does nothing.
    const RwReal q = dx * dx + dz * dz;
    if (q < 10000.0f)
    {
        m_nState = Attack;
        throwTornadoToward(dx, dz);
    }
    else if (q < 30000.0f)
    {
        m_nState = Attack;
        m_pTank->SetState(6);
        PlayOnce(kVolleySound, &matrix.pos);
    }
    else if (!WarningActive())
    {
        m_nState = Attack;
        m_pTank->SetState(m_bLeftSide == 1 ? 7 : 9);
        PlayOnce(kMissileSound, &matrix.pos);
        m_bLeftSide = m_bLeftSide == 1 ? 0 : 1;
    }
}

// Moves a running action on to its next step. Before a jump the chain is 27, 28, then Jump; when
// unloading it is 29, 26, 27, then back to Chase.
void TankBoss::order2003(GameMessageParam param)
{
    switch (param)
    {
        case 17:
            m_nState = BombRain;
            // The clock and the shot count are compared with each other in Update, so they have to
            // be reset together.
            m_fRainClock = 0.0f;
            m_nRainShots = 0;
            return;
        case 23:
            // While the pilot is still hurt, the Hurt case in Update starts the follow-up attack,
            // so nothing is done here.
            if (m_pPilot->IsHurt() != 0) return;
            if (m_nState == Jump)
                m_bHitInJump = 1;
            else
            {
                m_nState = Attack;
                m_pPilot->SetState(7);
                m_pTank->SetState(16);
            }
            return;
        case 26:
            // Outside unloading, board decides when clip 26 gives way to 27.
            if (m_nState != Unloading) return;
            tellRiders(Message::Notice110);
            m_pTank->SetState(27);
            return;
        case 27:
            if (m_nState == Unloading)
            {
                m_nState = Chase;
                m_pTank->SetState(0);
            }
            else
                m_pTank->SetState(28);
            return;
        case 28:
            m_pTank->SetState(2);
            m_nState = Jump;
            m_pPilot->SetState(0);
            tellRiders(Message::BossNotice);
            return;
        case 29:
            m_pTank->SetState(26);
            return;
        default:
            return;
    }
}

void TankBoss::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                         GameMessageParam param)
{
    if (m_bReleased) return;
    // Nothing more counts against a beaten tank.
    const bool hittable = m_fHitTimer == 0.0f && m_nLife > 0;
    switch (message)
    {
        case Message::AttackMove1:
        case kPlayerAttack17:
            // These attacks count only when the pilot is the sender; the same message from another
            // object costs no life.
            if (!hittable || sender != m_pPilot || PlayerHealth() <= 0) return;
            m_nLife -= 1;
            hitReaction(1);
            return;
        case Message::HeavyAreaAttack:
            if (!hittable || PlayerDistance(matrix.pos) > 150.0f) return;
            // Life can fall below zero, for example from 1 to -2, which is why the checks use <= 0
            // and > 0.
            m_nLife -= senderType == ObjectType::Character1 ? 3 : 4;
            hitReaction(23);
            return;
        case Message::StunAreaAttack:
            if (PlayerDistance(matrix.pos) < 200.0f) skipUpdate = 1;
            return;
        case Message::PullToward:
            // Counts a seat as free again; board waits for these to bring the count back to 4.
            ++m_nSeatsFree;
            return;
        case Message::Hit:
            if (!hittable || senderType != tank::Missile || PlayerHealth() <= 0) return;
            m_nLife -= 1;
            hitReaction(23);
            return;
        case Message::BossOrder2001:
            chooseAttack();
            return;
        case Message::BossOrder2002:
            // A nonzero parameter starts the flight; zero ends the landing and picks unloading or
            // chasing.
            if (param != 0)
            {
                if (m_pTarget == nullptr) return;
                RwV3d dir = vec3::sub(*m_pTarget, matrix.pos);
                dir.y = 0.0f;
                // Already above the landing place: the facing stays.
                if (vec3::normalise(dir, dir)) SetMatrixDirection(&matrix, &dir);
                // The facing is set before the arc exists because jump passes matrix.at to each
                // step, and Update does not turn the tank during the Jump state.
                delete m_pJump;
                m_pJump = new JumpArc;
                m_pJump->StartToPoint(&matrix.pos, m_pTarget, kJumpTime);
                PlayOnceEffect(kLandingEffect, &matrix);
                PlayOnce(kTakeOffSound, &matrix.pos);
            }
            else if (m_nSeatsFree != 0)
            {
                m_nState = Unloading;
                m_pTank->SetState(29);
            }
            else
                m_nState = Chase;
            return;
        case Message::BossOrder2003:
            order2003(param);
            return;
        case Message::JumpAtBoss:
            // Turns off the landing push and all chase driving until Start clears both flags. The
            // stuck clock stops with the driving, so no new jump is prepared either.
            m_bNoPush = 1;
            m_bStopped = 1;
            return;
        default:
            return;
    }
}

RwInt32 TankBoss::Render()
{
    if (m_bReleased || IsHidden()) return 1;
    m_pPilot->Render();
    m_pTank->Render();
    return 1;
}

RwV3d* TankBoss::GetLockOnPosition()
{
    // Aims at the pilot, whose hits are the ones that count, and falls back to the tank's position
    // once the pilot is released.
    return m_pPilot != nullptr ? m_pPilot->GetPosition() : &matrix.pos;
}

void TankBoss::Activate()
{
    if (m_bReleased) return;
    active = 1;
    m_nState = Chase;
    m_pPilot->SetState(7);
    m_pTank->SetState(0);
}

RwInt32 TankBoss::Release()
{
    if (m_bReleased) return 1;
    m_bReleased = true;
    // Collision registration ends before the parts go, so the registry no longer holds this boss
    // while it is being taken apart.
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this);
    releaseParts();
    delete m_pJump;
    m_pJump = nullptr;
    m_pWaypoints.clear();
    m_pOrder.clear();
    m_pTarget = nullptr;
    m_nWaypoints = 0;
    for (SmallEnemy*& rider : m_pRiders)
        rider = nullptr;
    return 1;
}

void TankBoss::releaseParts()
{
    // The pilot goes first because it is attached to a frame of the tank.
    if (m_pPilot != nullptr)
    {
        m_pPilot->Release();
        delete m_pPilot;
        m_pPilot = nullptr;
    }
    if (m_pTank != nullptr)
    {
        m_pTank->Release();
        delete m_pTank;
        m_pTank = nullptr;
    }
    // The contact points came from the tires, so the pointers must not outlive the tank.
    for (RwV3d*& contact : m_pTireContact)
        contact = nullptr;
}

} // namespace bosses
