/*
 * Moves a boss point by point over a linked course towards the player, turning it on the spot at
 * corners, and handles the hits it takes. Init creates the four parts and must run before Start,
 * which links the course and hangs the parts on one another. Once Activate has run, Update moves
 * the matrix and then updates the parts. OnMessage lowers the life and either puts boss and parts
 * into a shared state, which Update leaves when the body's flag clears, or ends the fight. After
 * Release, Update, Render and OnMessage do nothing.
 */
#include "src/bosses/Stage3Boss.h"

#include "src/bosses/BossFactory.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <cmath>

namespace bosses
{
namespace
{
constexpr RwInt32 kMoveSound = 612;
constexpr RwInt32 kHitSound = 616;
constexpr RwInt32 kReactSound = 617;
constexpr RwInt32 kHurtSound = 625;
constexpr RwInt32 kAura = 148;
constexpr RwInt32 kHitEffect = 11701;
constexpr RwInt32 kFinalEffect = 11702;
constexpr RwInt32 kFinalPointEffect = 11703;
// Used for both movement and turning: 25 units per second along the course and 25 degrees per
// second on the spot, so a quarter turn takes 3.6 seconds.
constexpr RwReal kSpeed = 25.0f;
constexpr RwReal kPushRadius = 35.0f;
constexpr RwReal kHeavyReach = 150.0f;
constexpr RwReal kStunReach = 200.0f;
const RwV3d kUp{0.0f, 1.0f, 0.0f};

// Indexes into m_effects. The first two effects follow the boss matrix, the other two follow a
// frame of the seat and of a laser gun.
enum EffectSlot
{
    kHit = 0,
    kFinal = 1,
    kSeatPoint = 2,
    kLaserPoint = 3
};
} // namespace

const CourseNode* Stage3Boss::GetNode(int i) const
{
    return i >= 0 && i < static_cast<int>(m_pCourse.size())
               ? &m_pCourse[static_cast<std::size_t>(i)]
               : nullptr;
}

Stage3Boss::~Stage3Boss()
{
    // Release works through the part pointers, so it has to come before the deletes.
    Release();
    delete m_pBody;
    delete m_pSeat;
    delete m_pLasers;
    delete m_pBedding;
}

RwInt32 Stage3Boss::Init()
{
    m_pBody = new BoxBody;
    m_pBody->Load();
    m_pSeat = new Seat;
    m_pSeat->Load();
    m_pLasers = new LaserTowers;
    m_pLasers->Load();
    m_pBedding = new Bedding;
    m_pBedding->Load();
    StageEventManager* events = GetStageEventManager();
    m_nCoursePoints = events != nullptr ? events->GetBossPointCount() : 0;
    // The course gets its full size here, and a negative count becomes an empty course. Start
    // fills it by index and does not resize it.
    m_pCourse.assign(static_cast<std::size_t>(m_nCoursePoints > 0 ? m_nCoursePoints : 0),
                     CourseNode{});
    return 1;
}

RwInt32 Stage3Boss::Start()
{
    BossObject::Start();
    // The factory refuses a stage with fewer points; a short course is
    // still never read past its end.
    StageEventManager* events = GetStageEventManager();
    if (events != nullptr && m_nCoursePoints >= CoursePoints)
    {
        std::vector<RwV3d> points(static_cast<std::size_t>(m_nCoursePoints));
        events->GetBossPoints(points.data());
        for (std::size_t i = 0; i < points.size(); ++i)
            m_pCourse[i] = CourseNode{points[i], {nullptr, nullptr, nullptr, nullptr}};
        // P0 is the entry, above P2; P1 to P9 are the grid, row by row.
        m_pCourse[0].link[CourseNode::Down] = &m_pCourse[2];
        // The links are pointers into m_pCourse, so the vector must not be resized while they are
        // in use. Point 1 + row * 3 + col, for example row 1 and col 2, is P6: it links up to P3,
        // down to P9 and left to P5, and its right link stays null. No grid point links back to
        // P0, so the entry is passed once.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
            {
                CourseNode& n = m_pCourse[static_cast<std::size_t>(1 + row * 3 + col)];
                auto at = [&](int r, int c)
                { return &m_pCourse[static_cast<std::size_t>(1 + r * 3 + c)]; };
                if (row > 0) n.link[CourseNode::Up] = at(row - 1, col);
                if (row < 2) n.link[CourseNode::Down] = at(row + 1, col);
                if (col < 2) n.link[CourseNode::Right] = at(row, col + 1);
                if (col > 0) n.link[CourseNode::Left] = at(row, col - 1);
            }
        // The boss starts exactly on its target, so the first active update with time to spend
        // finds distance 0 and picks the next point, which from P0 can only be P2.
        m_pTarget = &m_pCourse[0];
        matrix.pos = m_pTarget->position;
        RwMatrixMarkChanged(&matrix);
    }

    // The order follows the attachments: the bedding supplies the frames for lasers and seat, and
    // the seat supplies the frame for the body.
    m_pBedding->Start(&matrix);
    RwFrame* wormBot = m_pBedding->FindFrame("WormBot");
    RwFrame* wormTop = m_pBedding->FindFrame("WormTop");
    RwFrame* wormChair = m_pBedding->FindFrame("WormChair");
    m_pLasers->Attach(wormTop, wormBot, this);
    m_pSeat->Attach(wormChair);
    m_pBody->Attach(m_pSeat->FindFrame("Boss"), this);

    m_nState = Waiting;
    // An ordinary hit costs 1. A heavy attack costs 3 from Character1 and 4 from any other sender,
    // so two of them use up the matching 6 or 8.
    m_nLife = PlayerType() == ObjectType::Character1 ? 6 : 8;
    m_fTurnLeft = 0.0f;
    m_fHitTimer = 0.0f;
    m_hMoveSound.Forget();
    m_hReactSound.Forget();
    for (BossEffect& e : m_effects)
        e.Drop();

    m_pSeatP02 = m_pSeat->FindFrame("p02");
    // The effect point is on one of the two guns: the bottom one first.
    m_pLaserP04 = m_pLasers->Bottom().FindExactFrame("p04");
    if (m_pLaserP04 == nullptr) m_pLaserP04 = m_pLasers->Top().FindFrame("p04");
    m_pSeatBoss = m_pSeat->FindFrame("Boss");

    m_hAura.Play(kAura, &matrix, true);
    return 1;
}

// Passes the state to the parts only; callers set m_nState themselves.
void Stage3Boss::setPartsState(RwInt32 state)
{
    m_pBedding->SetState(state);
    m_pLasers->SetState(state);
    m_pSeat->SetState(state);
    m_pBody->SetState(state);
}

RwInt32 Stage3Boss::Update(RwReal dt)
{
    if (m_bReleased || TakeSkippedUpdate()) return 1;
    CountDownHitTimer(dt);

    RwV3d dir{0, 0, 0};
    RwReal dist = 0.0f;
    if (m_pTarget != nullptr)
    {
        dir = vec3::sub(m_pTarget->position, matrix.pos);
        // Course movement is horizontal, so the boss keeps the height Start gave it. The length
        // test below avoids dividing by zero when it stands on the target.
        dir.y = 0.0f;
        dist = vec3::length(dir);
        if (dist > 0.0f) dir = vec3::scale(dir, 1.0f / dist);
    }
    // With dt 0.04 this is 1, read as one unit when moving and as one degree when turning.
    const RwReal step = kSpeed * dt;

    if (active != 0)
    {
        switch (m_nState)
        {
            // The body decides how long the reaction lasts: the boss stands still until the body's
            // stun flag is back to 0. Hurt below works the same way with its own flag.
            case Reacting:
                if (m_pBody->GetStunFlag() == 0)
                {
                    m_nState = Moving;
                    setPartsState(Moving);
                    m_hReactSound.Forget();
                    m_hMoveSound.Loop(kMoveSound, &matrix.pos);
                }
                break;
            case Hurt:
                if (m_pBody->GetHurtFlag() == 0)
                {
                    m_nState = Moving;
                    setPartsState(Moving);
                    m_hMoveSound.Loop(kMoveSound, &matrix.pos);
                }
                break;
            // Covers moving and both turning states. The choice below rests on m_fTurnLeft and not
            // on the state, so a turn broken off by a hit resumes afterwards even though the state
            // is then Moving.
            default:
                if (m_pTarget == nullptr) break;
                // Less than one step remains, so only the remainder is covered: with step 1 and
                // 0.3 to go the boss moves 0.3 and lands on the point instead of overshooting. The
                // unused part of the step is dropped.
                if (dist < step)
                {
                    matrix.pos.x += dir.x * dist;
                    matrix.pos.z += dir.z * dist;
                    RwMatrixMarkChanged(&matrix);
                    chooseNext();
                }
                else if (m_fTurnLeft != 0.0f)
                {
                    if (std::fabs(m_fTurnLeft) <= step)
                    {
                        RwMatrixRotate(&matrix, &kUp, m_fTurnLeft, rwCOMBINEPRECONCAT);
                        m_fTurnLeft = 0.0f;
                        // Many small rotations let rounding errors build up in the matrix, so the
                        // axes are squared up again once the turn is complete.
                        RwMatrixOrthonormalize(&matrix, &matrix);
                        m_nState = Moving;
                        setPartsState(Moving);
                    }
                    else
                    {
                        const RwReal turn = m_fTurnLeft > 0.0f ? step : -step;
                        RwMatrixRotate(&matrix, &kUp, turn, rwCOMBINEPRECONCAT);
                        m_fTurnLeft -= turn;
                    }
                }
                else
                {
                    matrix.pos = vec3::add(matrix.pos, vec3::scale(dir, step));
                    RwMatrixMarkChanged(&matrix);
                }
                break;
        }
    }

    // Runs before activation too: a waiting boss still pushes, and its parts are still updated.
    PushRecord push{&matrix.at, &matrix, &m_vStill, 1};
    PushAround(this, matrix.pos, kPushRadius, 0x3fff, this, Type, push);
    // Whatever the push or a part reaches may beat the boss; its parts are
    // gone from then on.
    if (m_bReleased) return 1;
    m_pBedding->Update(dt);
    m_pLasers->Update(dt);
    if (m_bReleased) return 1;
    m_pSeat->Update(dt);
    m_pBody->Update(dt);
    if (m_bReleased) return 1;

    // The effects are moved last, so that they use the positions boss and parts have reached in
    // this update.
    m_effects[kHit].Follow(&matrix);
    m_effects[kFinal].Follow(&matrix);
    m_hAura.Follow(&matrix);
    m_effects[kSeatPoint].Follow(FrameWorld(m_pSeatP02));
    m_effects[kLaserPoint].Follow(FrameWorld(m_pLaserP04));
    return 1;
}

// Picks the linked point nearest to the player, with no look further ahead. On equal distances the
// first in the order left, right, up, down wins, which is also what happens without a player, when
// every distance counts as 0. The caller must have checked that m_pTarget is set.
void Stage3Boss::chooseNext()
{
    CourseNode* current = m_pTarget;
    const RwV3d* player = PlayerPosition();
    CourseNode* best = nullptr;
    RwReal bestDistance = 0.0f;
    for (int link : {CourseNode::Left, CourseNode::Right, CourseNode::Up, CourseNode::Down})
    {
        CourseNode* n = current->link[link];
        if (n == nullptr) continue;
        const RwReal d = player != nullptr ? vec3::length(vec3::sub(n->position, *player)) : 0.0f;
        if (best == nullptr || d < bestDistance)
        {
            best = n;
            bestDistance = d;
        }
    }
    if (best == nullptr) return;

    RwV3d newDir = vec3::sub(best->position, current->position);
    newDir.y = 0.0f;
    vec3::normalise(newDir, newDir);
    const RwV3d& at = matrix.at;
    const RwReal d = vec3::dot(at, newDir);
    // The dot product is near 1 straight ahead, near 0 for a side and near -1 behind. Facing
    // (0,0,1), a point towards (1,0,0) gives 0 and a cross term of -1, so the turn stays +90;
    // towards (-1,0,0) the term is +1 and the turn becomes -90. A half turn counts as
    // TurningRight.
    if (d < 0.1f)
    {
        m_nState = TurningRight;
        m_fTurnLeft = 90.0f;
        if (d < -0.1f)
            m_fTurnLeft = 180.0f;
        else if (at.x * newDir.z - at.z * newDir.x > 0.0f)
        {
            m_fTurnLeft = -90.0f;
            m_nState = TurningLeft;
        }
        setPartsState(m_nState);
    }
    else
        m_nState = Moving;
    m_pTarget = best;
}

void Stage3Boss::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                           GameMessageParam param)
{
    // A beaten boss answers nothing: callers that gathered it before its
    // defeat may still send to it.
    if (m_bReleased) return;
    switch (message)
    {
        case Message::HeavyAreaAttack:
            // The timer must be exactly 0 again before another hit counts, and both kinds of hit
            // share it. A player exactly 150 away is still in reach.
            if (m_fHitTimer != 0.0f || PlayerDistance(matrix.pos) > kHeavyReach) return;
            m_nLife -= senderType == ObjectType::Character1 ? 3 : 4;
            m_fHitTimer = 1.0f;
            if (m_nLife <= 0)
            {
                beaten();
                return;
            }
            m_pBody->OnMessage(Message::HeavyAreaAttack, senderType, this, param);
            // A heavy attack the boss survives starts the final phase whatever life is left. It
            // may jump past finalPhaseLife, which the equality test for ordinary hits would then
            // miss. The flag must be set before hitEffects, which reads it.
            finalPhase = 1;
            hitEffects();
            hurtReaction();
            return;
        case Message::Hit:
        case Message::ObjectContact:
            // Only contact reported by the boss's own body counts, and only while the player is
            // alive.
            if (m_fHitTimer != 0.0f || sender != m_pBody || PlayerHealth() <= 0) return;
            m_fHitTimer = 1.0f;
            m_nLife -= 1;
            if (m_nLife <= 0)
            {
                beaten();
                return;
            }
            if (m_nLife == finalPhaseLife) finalPhase = 1;
            hitEffects();
            hurtReaction();
            return;
        case Message::StunAreaAttack:
            if (PlayerDistance(matrix.pos) < kStunReach) skipUpdate = 1;
            return;
        case Message::HitReachedPlayer:
            if (m_nLife <= 0) return;
            // The body is left out here because the block below sets it, unless the boss is
            // already reacting. StopSounds has to come before that block, or it would cut off the
            // reaction sound just started.
            if (param == 625)
            {
                m_pBedding->SetState(Reacting);
                m_pLasers->SetState(Reacting);
                m_pSeat->SetState(Reacting);
                StopSounds();
            }
            if (m_nState != Reacting)
            {
                m_pBody->SetState(Reacting);
                m_nState = Reacting;
                m_hReactSound.Play(kReactSound, &matrix.pos, 0);
            }
            return;
        default:
            return;
    }
}

void Stage3Boss::hitEffects()
{
    // Held keeps a running effect from being started again by the next hit. The three final-phase
    // effects start together, so the kFinal slot answers for all of them.
    if (!m_effects[kHit].Held()) m_effects[kHit].Play(kHitEffect, &matrix, true);
    if (finalPhase != 0 && !m_effects[kFinal].Held())
    {
        m_effects[kFinal].Play(kFinalEffect, &matrix, true);
        m_effects[kSeatPoint].Play(kFinalPointEffect, FrameWorld(m_pSeatP02), true);
        m_effects[kLaserPoint].Play(kFinalPointEffect, FrameWorld(m_pLaserP04), true);
    }
}

void Stage3Boss::hurtReaction()
{
    m_nState = Hurt;
    setPartsState(Hurt);
    // Ends the movement loop before the hurt sounds; Update starts it again when the body's hurt
    // flag clears.
    StopSounds();
    PlayOnce(kHurtSound, &matrix.pos);
    PlayOnce(kHitSound, &matrix.pos);
}

// The stage lets go of the boss before its parts are released, and retiring comes last. Callers
// further up, such as Update, must test m_bReleased before touching the parts again.
void Stage3Boss::beaten()
{
    StopSounds();
    if (MainChar* player = StagePlayer()) player->SetFrozen(1);
    if (AmmoManager* ammo = GetAmmoManager()) ammo->KillAll();
    if (StageWorld* stage = GetStageWorld()) stage->ClearBoss(this);
    Release();
    // The message that beat the boss may have come through its body, and
    // the sender of a heavy attack may still walk the objects it reached:
    // the objects stay valid until no caller holds them.
    RetireBoss(this);
}

void Stage3Boss::StopSounds()
{
    m_hMoveSound.Stop();
    m_hReactSound.Stop();
    if (m_pLasers != nullptr) m_pLasers->StopSounds();
}

void Stage3Boss::MoveSounds()
{
    m_hMoveSound.Move(&matrix.pos);
    m_hReactSound.Move(&matrix.pos);
}

void Stage3Boss::Activate()
{
    // A repeated call must not reset the state or start the movement loop a second time.
    if (active != 0) return;
    active = 1;
    m_nState = Moving;
    setPartsState(Moving);
    m_hMoveSound.Loop(kMoveSound, &matrix.pos);
}

RwInt32 Stage3Boss::Render()
{
    if (m_bReleased || IsHidden()) return 1;
    m_pBedding->Render();
    m_pLasers->Render();
    m_pSeat->Render();
    m_pBody->Render();
    return 1;
}

void Stage3Boss::GetThrowTarget(RwV3d* out)
{
    if (out == nullptr) return;
    // Without a matrix for the frame, out keeps its old value, so the caller should fill it
    // beforehand.
    if (const RwMatrix* seatBoss = FrameWorld(m_pSeatBoss)) *out = seatBoss->pos;
}

RwInt32 Stage3Boss::Release()
{
    // Both beaten and the destructor come through here, so the second call has to be harmless.
    if (m_bReleased) return 1;
    m_bReleased = true;
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this);
    m_hAura.Stop();
    for (BossEffect& e : m_effects)
        e.Stop();
    StopSounds();
    m_pCourse.clear();
    // The target pointed into the course just cleared.
    m_pTarget = nullptr;
    releaseParts();
    return 1;
}

void Stage3Boss::releaseParts()
{
    if (m_pBody != nullptr) m_pBody->Release();
    if (m_pSeat != nullptr) m_pSeat->Release();
    if (m_pLasers != nullptr) m_pLasers->Release();
    if (m_pBedding != nullptr) m_pBedding->Release();
    // The body may be the sender of the message that beat the boss; the
    // part objects go with the boss object.
}

} // namespace bosses
