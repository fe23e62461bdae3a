/*
 * Drives a walking robot boss along a linked path, where it smashes or triggers houses and answers
 * hits with flame or lasers. Init creates the robot and the houses, and Start, which needs them,
 * links the path and attaches the parts. Each Update runs the houses first, then moves the shared
 * matrix according to the state, then updates the robot. Robot and houses report back through
 * OnMessage, where fromPart and fromHouse choose the next state and action. Release frees
 * everything once, after which Update, Render and OnMessage do nothing.
 */
#include "src/bosses/Stage16Boss.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"
#include "src/services/vec3.h"

#include <algorithm>

namespace bosses
{
namespace
{
constexpr RwInt32 kHitEffect = 222;
constexpr RwInt32 kStruckSound = 639;
constexpr RwReal kAreaReach = 200.0f;
constexpr RwReal kLaserRange = 200.0f;
constexpr RwReal kPushReach = 60.0f;
constexpr RwReal kPushSpeed = 500.0f;
// Sets only the climb and the progress count; the horizontal movement comes from the robot's own
// step.
constexpr RwReal kWalkSpeed = 50.0f;
constexpr RwReal kTurnRate = 80.0f;
constexpr RwReal kTurnClimb = 20.0f;
constexpr RwReal kJumpSpeed = 200.0f;
constexpr RwReal kReachedDistance = 20.0f;
// House 7 is smashed from a spot this far in -x of it.
constexpr RwReal kTowerOffset = 400.0f;

bool StageFrozen()
{
    StageEventManager* events = GetStageEventManager();
    return events != nullptr && events->GetFreezeFlag() != 0;
}

RwReal Horizontal(RwV3d v)
{
    v.y = 0.0f;
    return vec3::length(v);
}
} // namespace

RobotBoss::~RobotBoss()
{
    Release();
}

// Houses are numbered from 1 but stored from 0. The result is null for a number out of range and
// for a house already removed, so callers check it.
RobotHouse* RobotBoss::GetHouse(RwInt32 number) const
{
    return number >= 1 && number <= RobotHouse::Count ? m_apHouse[number - 1] : nullptr;
}

const RobotPathPoint* RobotBoss::GetPathPoint(int i) const
{
    return i >= 0 && i < static_cast<int>(m_pPathPoints.size())
               ? &m_pPathPoints[static_cast<std::size_t>(i)]
               : nullptr;
}

RwInt32 RobotBoss::Init()
{
    m_nState = Walk;
    m_nAction = robot::JumpCrouch;
    m_pRobot = new RobotWalker;
    m_pRobot->Load();
    for (RwInt32 k = 0; k < RobotHouse::Count; ++k)
    {
        m_apHouse[k] = new RobotHouse;
        m_apHouse[k]->Load(k + 1);
    }
    StageEventManager* events = GetStageEventManager();
    // A negative count becomes 0, because the cast to size_t below would turn it into a huge size.
    m_nPathPointCount = events != nullptr ? std::max<RwInt32>(events->GetBossPointCount(), 0) : 0;
    m_pPathPoints.assign(static_cast<std::size_t>(m_nPathPointCount), RobotPathPoint{});
    return 1;
}

RwInt32 RobotBoss::Start()
{
    BossObject::Start();
    progress = 0.0f;
    // The factory refuses a stage with fewer points; a short path is still
    // never linked past its end.
    StageEventManager* events = GetStageEventManager();
    m_pTargetPoint = nullptr;
    if (events != nullptr && m_nPathPointCount >= PathPoints)
    {
        std::vector<RwV3d> points(static_cast<std::size_t>(m_nPathPointCount));
        events->GetBossPoints(points.data());
        const std::size_t n = points.size();
        for (std::size_t i = 0; i < n; ++i)
        {
            RobotPathPoint& p = m_pPathPoints[i];
            p.position = points[i];
            p.number = static_cast<RwInt32>(i);
            // These links point into the vector itself, so it must not be resized once they are
            // set.
            p.next = i + 1 < n ? &m_pPathPoints[i + 1] : nullptr;
        }
        // The walk: 0, 1, 2, 3, 21, 4, ... 20, 22, 23, 24.
        m_pPathPoints[24].number = -1;
        // With number -1 and no next point, walk() neither triggers nor advances here, so the
        // robot stops at point 24.
        m_pPathPoints[24].next = nullptr;
        // The loop linked 20 to 21 and 21 to 22. These three lines move 21 in between 3 and 4 and
        // close the gap it leaves after 20.
        m_pPathPoints[3].next = &m_pPathPoints[21];
        m_pPathPoints[21].next = &m_pPathPoints[4];
        m_pPathPoints[20].next = &m_pPathPoints[22];

        matrix.pos = m_pPathPoints[0].position;
        m_pTargetPoint = &m_pPathPoints[1];
        RwV3d ahead = vec3::sub(m_pPathPoints[1].position, m_pPathPoints[0].position);
        // If the first two points coincide there is no direction to take, and the matrix keeps the
        // heading it had.
        if (vec3::normalise(ahead, ahead)) SetMatrixDirection(&matrix, &ahead);
        RwMatrixMarkChanged(&matrix);
    }

    MainChar* player = StagePlayer();
    m_pPlayerPos = player != nullptr ? player->GetPosition() : nullptr;
    m_pAttackTarget = nullptr;
    m_fHitTimer = 0.0f;
    m_hitEffect.Drop();
    active = 1;
    m_bActivated = 0;
    m_bTurnThenWait = 0;
    m_bJumped = 0;

    m_pRobot->Attach(&matrix, this);
    for (RobotHouse* house : m_apHouse)
        if (house != nullptr) house->Attach(this);
    return 1;
}

// Changes state and action together and passes the action to the robot. Plain switches between
// Walk and Turn set m_nState alone, so the robot gets no new action for them.
void RobotBoss::order(RwInt32 state, RwInt32 action)
{
    m_nAction = action;
    m_nState = state;
    m_pRobot->SetAction(action);
}

void RobotBoss::translate(const RwV3d& d)
{
    // Post-concatenation applies the shift after the rotation, so d is in world axes whichever way
    // the robot faces.
    RwMatrixTranslate(&matrix, &d, rwCOMBINEPOSTCONCAT);
    RwMatrixMarkChanged(&matrix);
}

void RobotBoss::advanceTarget()
{
    if (m_pTargetPoint != nullptr && m_pTargetPoint->next != nullptr)
        m_pTargetPoint = m_pTargetPoint->next;
}

RwInt32 RobotBoss::Update(RwReal dt)
{
    if (m_bReleased) return 1;
    // Set by StunAreaAttack and used up here: one whole update is lost, including the houses, the
    // hit timer and the robot.
    if (skipUpdate != 0)
    {
        skipUpdate = 0;
        return 1;
    }
    if (active == 0) return 1;

    for (RwInt32 k = 0; k < RobotHouse::Count; ++k)
    {
        if (m_apHouse[k] == nullptr) continue;
        m_nUpdatingHouse = k;
        m_apHouse[k]->Update(dt);
        // Must be reset before removeHouse runs. Were it still k, the removal would be put off
        // again and the flag left set for the next house in the loop.
        m_nUpdatingHouse = -1;
        if (m_bRemoveUpdating)
        {
            m_bRemoveUpdating = false;
            removeHouse(k + 1);
        }
    }

    if (m_fHitTimer != 0.0f)
    {
        m_fHitTimer -= dt;
        if (m_fHitTimer < 0.0f)
        {
            // Exactly 0 means unprotected to OnMessage; a remainder below 0 would still count as
            // protection.
            m_fHitTimer = 0.0f;
            m_hitEffect.Stop();
        }
    }

    RwV3d toPlayer{0, 0, 0};
    // Without a player this distance stays far beyond kPushReach, so walk() pushes nobody.
    RwReal playerDistance = 1.0e30f;
    if (m_pPlayerPos != nullptr)
    {
        toPlayer = vec3::sub(*m_pPlayerPos, matrix.pos);
        toPlayer.y = 0.0f;
        playerDistance = vec3::length(toPlayer);
        if (!vec3::normalise(toPlayer, toPlayer)) toPlayer = {0, 0, 0};
    }
    // Kept at full length and with its height, unlike toPlayer, because walk() needs both for the
    // climb and the arrival test.
    const RwV3d toPoint = m_pTargetPoint != nullptr
                              ? vec3::sub(m_pTargetPoint->position, matrix.pos)
                              : RwV3d{0, 0, 0};

    switch (m_nState)
    {
        case Walk:
            walk(dt, toPlayer, playerDistance, toPoint);
            break;
        case Turn:
            turn(dt, toPoint);
            break;
        case Jump:
            // The state Jump also covers the crouch, during which the robot stays in place; it
            // moves only once the take-off has set JumpFly.
            if (m_nAction == robot::JumpFly)
            {
                translate(vec3::scale(matrix.at, dt * kJumpSpeed));
                progress += dt * kJumpSpeed;
            }
            break;
        default:
            break;
    }

    m_hitEffect.Follow(&matrix);
    // Comes after the move, so the robot sees this frame's matrix.
    m_pRobot->Update(dt);
    return 1;
}

void RobotBoss::walk(RwReal dt, const RwV3d& toPlayer, RwReal playerDistance, const RwV3d& toPoint)
{
    if (m_pTargetPoint == nullptr) return;
    const RwV3d step = m_pRobot->GetStep();
    // A point level with or behind the robot counts as reached, so overshooting cannot leave it
    // walking away. The distance includes height: 15 ahead and 10 up is about 18 and reached, 15
    // ahead and 15 up is about 21 and not.
    const bool reached =
        vec3::dot(matrix.at, toPoint) <= 0.0f || vec3::length(toPoint) <= kReachedDistance;
    if (!reached)
    {
        // The robot moves with its feet and climbs toward the point's height
        // as if walking at its walking speed. A point straight above or below
        // gives no climb rather than a division by nothing.
        const RwReal across = Horizontal(toPoint);
        // For a point 100 across and 20 up, a dt of 0.02 gives 20 * 0.02 * 50 / 100 = 0.2 of
        // climb.
        const RwReal climb = across > 1.0e-4f ? toPoint.y * dt * kWalkSpeed / across : 0.0f;
        translate(RwV3d{step.x, climb, step.z});
        progress += dt * kWalkSpeed;
    }
    else if ((step.x != 0.0f || step.y != 0.0f || step.z != 0.0f) && m_pTargetPoint->number != -1)
    {
        const RwInt32 number = m_pTargetPoint->number;
        // Each outcome leaves Walk, so the order is not repeated every frame. If a hit breaks off
        // the smash, the target has not advanced and the robot triggers the same point again on
        // its return; a house that is gone by then gives 0 and the walk goes on.
        const RwInt32 wait = TriggerAtPoint(number);
        if (wait == 0)
        {
            advanceTarget();
            m_nState = Turn;
        }
        else if (number == 21)
        {
            // Stays set through a hit, so after the counter-attack turn() takes up the same
            // direction again and still ends in the smash.
            m_bTurnThenWait = 1;
            RobotHouse* tower = GetHouse(7);
            const RwV3d* at = tower != nullptr ? tower->GetPosition() : nullptr;
            // The robot does not go to this spot, it only turns to face it. A house at x = 1000
            // gives a spot at x = 600.
            RwV3d spot = at != nullptr ? RwV3d{at->x - kTowerOffset, 0.0f, at->z} : matrix.pos;
            RwV3d d = vec3::sub(spot, matrix.pos);
            d.y = 0.0f;
            if (vec3::normalise(d, d)) m_vWaitDirection = d;
            order(Turn, robot::Walk);
        }
        else
            order(Smash, robot::Smash);
    }

    if (playerDistance < kPushReach)
    {
        // Sideways, away from the robot's centre line.
        RwV3d push = vec3::scale(matrix.right, dt * kPushSpeed);
        if (vec3::dot(matrix.right, toPlayer) <= 0.0f) push = vec3::scale(push, -1.0f);
        // The message carries the address of a local vector, which is valid only until this call
        // returns.
        if (MainChar* player = StagePlayer())
            player->OnMessage(Message::ContactPush, Type, this,
                              reinterpret_cast<GameMessageParam>(&push));
    }
}

void RobotBoss::turn(RwReal dt, const RwV3d& toPoint)
{
    RwV3d direction = m_bTurnThenWait != 0 ? m_vWaitDirection : toPoint;
    // Taken before the flattening below, which would lose the height still to be covered.
    const RwReal dh = direction.y;
    direction.y = 0.0f;
    // A target straight above or below leaves no horizontal direction, so the current heading
    // stands in for it.
    if (!vec3::normalise(direction, direction)) direction = matrix.at;
    if (TurnMatrixToward(&matrix, &direction, dt * kTurnRate, 1) != 0)
    {
        if (m_bTurnThenWait != 0)
        {
            m_bTurnThenWait = 0;
            order(Smash, robot::Smash);
        }
        else
            m_nState = Walk;
        return;
    }
    const RwInt32 number = m_pTargetPoint != nullptr ? m_pTargetPoint->number : -1;
    // On the legs to point 21 and from there to point 4 the robot turns on the spot, without
    // stepping or climbing.
    if (number == 21 || number == 4) return;
    const RwV3d step = m_pRobot->GetStep();
    translate(RwV3d{step.x, std::min(dt * kTurnClimb, dh), step.z});
    progress += dt * kTurnClimb;
}

// Returns 1 when the robot must stop and smash, 0 when it walks on. Points 1 to 6 match the house
// of the same number; 9, 10 and 21 stand for houses 10, 11 and 7.
RwInt32 RobotBoss::TriggerAtPoint(RwInt32 number)
{
    auto tell = [this](RobotHouse* house)
    { house->OnMessage(Message::BossOrder2006, Type, this, 0); };
    if (number >= 1 && number <= 6)
    {
        RobotHouse* house = GetHouse(number);
        if (house == nullptr) return 0;
        tell(house);
        return 1;
    }
    switch (number)
    {
        case 9:
        case 10:
        case 21:
        {
            RobotHouse* house = GetHouse(number == 21 ? 7 : number + 1);
            // A fuse of 0 or more means no new order and no stop.
            if (house == nullptr || house->GetFuse() >= 0.0f) return 0;
            tell(house);
            return 1;
        }
        case 11:
            if (RobotHouse* house = GetHouse(8)) tell(house);
            // House 8 gets its order but the robot keeps walking; the jump starts later, when that
            // house reports back to fromHouse.
            return 0;
        case 100:
            return 1;
        default:
            return 0;
    }
}

// Starts the protection time, 1 second for an area attack and 1.5 for a direct hit, and the Hurt
// state. The counter-attack is chosen only when the robot reports the end of that action to
// fromPart.
void RobotBoss::hitTaken(RwReal protection, RwInt32 action)
{
    m_fHitTimer = protection;
    m_pAttackTarget = m_pPlayerPos;
    order(Hurt, action);
    if (!m_hitEffect.Held()) m_hitEffect.Play(kHitEffect, &matrix, true);
}

void RobotBoss::OnMessage(RwInt32 message, RwInt32 senderType, GameObject*, GameMessageParam param)
{
    if (m_bReleased) return;
    switch (message)
    {
        // Unlike a direct hit, this one also interrupts Lasers and Flame. The reach is measured
        // from the player to the robot, height included, and not from the sender.
        case Message::HeavyAreaAttack:
            if (m_fHitTimer != 0.0f || m_nState == Jump || StageFrozen() ||
                m_pPlayerPos == nullptr ||
                vec3::length(vec3::sub(*m_pPlayerPos, matrix.pos)) > kAreaReach)
                return;
            hitTaken(1.0f, robot::Flinch);
            return;
        case Message::StunAreaAttack:
            if (!StageFrozen() && m_pPlayerPos != nullptr &&
                vec3::length(vec3::sub(*m_pPlayerPos, matrix.pos)) < kAreaReach)
                skipUpdate = 1;
            return;
        case Message::Hit:
        case Message::TurnOrReturn:
            // A hit in the crouch before the take-off would cancel the jump
            // and leave house 8, whose removal comes with the take-off.
            if (m_nState == Lasers || m_nState == Flame || m_fHitTimer != 0.0f || StageFrozen() ||
                (m_nState == Jump && m_nAction == robot::JumpCrouch))
                return;
            hitTaken(1.5f, robot::Reel);
            if (senderType == InteractiveStriker) PlayOnce(kStruckSound, &matrix.pos);
            return;
        case Message::BossOrder2003:
            // The sender type decides how param is read: as a house number from a house, as an
            // action from the robot.
            if (senderType == RobotHouse::TypeJump || senderType == RobotHouse::TypeSmall ||
                senderType == RobotHouse::TypeRuins)
                fromHouse(senderType, param);
            else
                fromPart(param);
            return;
        case Message::BossOrder2004:
            // The robot has already changed its action by itself, so it is only recorded here and
            // not sent back through SetAction.
            m_nAction = static_cast<RwInt32>(param);
            if (param == robot::JumpFly)
            {
                removeHouse(8);
                if (RobotHouse* ruin = GetHouse(9))
                    ruin->OnMessage(Message::BossOrder2006, Type, this, 0);
                // From now on fromPart may answer a distant player with lasers.
                m_bJumped = 1;
            }
            return;
        case Message::BossOrder2006:
            // Works only until Activate has been called; afterwards this order is ignored.
            if (m_bActivated == 0) active = 0;
            return;
        default:
            return;
    }
}

void RobotBoss::fromHouse(RwInt32 senderType, GameMessageParam param)
{
    if (senderType == RobotHouse::TypeJump && param == 8)
    {
        // House 8's fuse has run out: the jump.
        if (m_nState == Jump) return;
        advanceTarget();
        order(Jump, robot::JumpCrouch);
        return;
    }
    if (param >= 1 && param <= RobotHouse::Count) removeHouse(static_cast<RwInt32>(param));
}

void RobotBoss::fromPart(GameMessageParam param)
{
    switch (param)
    {
        case robot::SmashEnd:
            // Only a finished smash moves on to the next point. After a landing or a
            // counter-attack the robot turns back to the target it already had.
            advanceTarget();
            [[fallthrough]];
        case robot::JumpLand:
        case robot::LaserReturn:
        case robot::FlameReturn:
            order(Turn, robot::Walk);
            return;
        case robot::LaserCharge:
            order(Lasers, robot::LaserFire);
            return;
        case robot::Flinch:
        case robot::ReelEnd:
        {
            const RwReal d = m_pAttackTarget != nullptr
                                 ? Horizontal(vec3::sub(*m_pAttackTarget, matrix.pos))
                                 : 0.0f;
            // A player 250 away gets flame before the jump and lasers after it; one 150 away gets
            // flame in both cases. The distance is taken now, not when the hit landed.
            if (d >= kLaserRange && m_bJumped != 0)
                order(Lasers, robot::LaserCharge);
            else
                order(Flame, robot::FlameAim);
            m_hitEffect.Stop();
            return;
        }
        default:
            return;
    }
}

void RobotBoss::removeHouse(RwInt32 number)
{
    const RwInt32 k = number - 1;
    if (k < 0 || k >= RobotHouse::Count || m_apHouse[k] == nullptr) return;
    // A house reports its end from inside its own update: it goes once that
    // update has returned.
    if (k == m_nUpdatingHouse)
    {
        m_bRemoveUpdating = true;
        return;
    }
    RobotHouse* house = m_apHouse[k];
    // Cleared before the house is released, so GetHouse already returns null for it while Release
    // runs.
    m_apHouse[k] = nullptr;
    house->Release();
    delete house;
}

RwInt32 RobotBoss::Render()
{
    if (m_bReleased) return 1;
    for (RobotHouse* house : m_apHouse)
        if (house != nullptr) house->Render();
    m_pRobot->Render();
    return 1;
}

RwV3d* RobotBoss::GetLockOnPosition()
{
    // Falls back to the boss position before Init and after Release, when there is no robot.
    return m_pRobot != nullptr ? m_pRobot->GetPilotPosition() : GetPosition();
}

void RobotBoss::Activate()
{
    // The HUD's energy bar (with the boss bar) is shown by the event that
    // begins the fight, not by the boss.
    m_bActivated = 1;
    active = 1;
}

RwInt32 RobotBoss::GetHudPhase()
{
    if (m_nState == Hurt) return 3;
    if (m_nState == Lasers || m_nState == Flame) return 5;
    return 1;
}

RwInt32 RobotBoss::Release()
{
    if (m_bReleased) return 1;
    // Set first, so messages sent while the parts are being released are ignored and the
    // destructor's own call returns at once.
    m_bReleased = true;
    for (RobotHouse*& house : m_apHouse)
    {
        if (house == nullptr) continue;
        house->Release();
        delete house;
        house = nullptr;
    }
    if (m_pRobot != nullptr)
    {
        m_pRobot->Release();
        delete m_pRobot;
        m_pRobot = nullptr;
    }
    m_hitEffect.Stop();
    m_pPathPoints.clear();
    // The target pointed into the vector just cleared.
    m_pTargetPoint = nullptr;
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this);
    return 1;
}

} // namespace bosses
