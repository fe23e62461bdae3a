/*
 * Flies thrown balls and bombs, bounces them and brings them to rest. Init takes the model and
 * sets the pose; Update asks the collision registry how much of the frame's step is allowed, turns
 * the ball on contact and moves its frame, returning 1 to go on and 0 when the shot is over.
 * Several balls lose speed with their bounces until they rest and become an object, while others
 * end on a hit or after a set number of contacts. Balls struck back at the boss fly a computed arc
 * and report when it is done.
 */
#include "src/objects/BouncingBalls.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"

#include <cfloat>
#include <cmath>

namespace
{
const RwV3d kXAxis{1, 0, 0};
constexpr RwInt32 kBaseballSender = 618;
constexpr RwInt32 kCarriedBomb = ObjectType::CarriedObjectA;
constexpr RwInt32 kLooseBaseball = ObjectType::CarriedObjectB;
constexpr RwInt32 kBoomerangBoss = ObjectType::BossUfo;
constexpr RwInt32 kGlowingPart = 522;

void AddTo(RwV3d& v, const RwV3d& d)
{
    v.x += d.x;
    v.y += d.y;
    v.z += d.z;
}

void Register(GameObject* object)
{
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Register(object);
}

void Unregister(GameObject* object)
{
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(object);
}

void TellBoss(RwInt32 message, GameObject* ball, const void* param)
{
    if (BossObject* boss = StageBoss())
        boss->OnMessage(message, kBaseballSender, ball, PointerParam(param));
}

// The object a projectile at rest becomes, from its (upright) model.
void BecomeObject(RwInt32 type, RwClump* clump, RwFrame* frame)
{
    // Frames turned a little on each update gather rounding errors; this makes the axes square and
    // of unit length again. Callers whose model does not spin may pass null.
    if (frame != nullptr) RwFrameOrthonormalize(frame);
    GetAmmoOutlets().MakeObjectFromModel(type, clump);
}

// The frame moved to the position, its rotation kept.
void PlaceFrame(RwFrame* frame, const RwV3d& position)
{
    RwFrameGetMatrix(frame)->pos = position;
    // The position is written straight into the matrix, which RenderWare cannot notice, so without
    // this mark the world matrices would stay as they were.
    RwFrameMarkDirty(frame);
}

// The first object the registry's last query met.
RwInt32 FirstHitType(const CollisionRegistry& registry)
{
    // The answer belongs to the latest query, so it has to be read before the registry is asked
    // anything else.
    GameObject* first = registry.GetHit(0);
    return first != nullptr ? first->GetObjectType() : 0;
}
} // namespace

// BouncingAmmo -----------------------------------------------------------------------------

void BouncingAmmo::Rebound(RwReal vertical, RwReal horizontal)
{
    // The two members keep the speeds the current arc was started with. The Update methods scale
    // them at the next contact and read a vertical speed of zero as a ball at rest.
    m_arc.Restart();
    m_fVertical = vertical;
    m_fHorizontal = horizontal;
    m_arc.Start(vertical, horizontal);
}

RwReal BouncingAmmo::StrikeBackToBoss(const RwV3d& from)
{
    if (BossObject* boss = StageBoss()) boss->GetThrowTarget(&m_vReturnTarget);
    TellBoss(Message::BallHitBack, this, &m_vReturnTarget);
    const RwReal across = HorizontalDistance(from, m_vReturnTarget);
    const RwReal dy = m_vReturnTarget.y - from.y;
    m_vDirection = HorizontalDirection(from, m_vReturnTarget);
    // A target straight above or below has no flight across: the ball
    // finishes at once rather than dividing by nothing.
    const RwReal vertical = across > 0.0f ? 250.0f * dy / across + 0.6f * across : 0.0f;
    Rebound(vertical, 250.0f);
    return across * 0.004f;
}

// GBombShot --------------------------------------------------------------------------------

RwInt32 GBombShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                        std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!LaunchToward(handle, owner, clump, *a, *b)) return 0;
    // Here b is a point to throw at, not a direction: the distance to it becomes the horizontal
    // speed, and its height above a is added to a base vertical speed of 150.
    m_fHorizontal = HorizontalDistance(*a, *b);
    m_fVertical = b->y - a->y + 150.0f;
    m_fAge = 0;
    m_arc.Start(m_fVertical, m_fHorizontal);
    GetAmmoOutlets().PlaySound(601, GetPosition());
    GetAmmoOutlets().RegisterModelShadow(this, m_pClump);
    return 1;
}

RwInt32 GBombShot::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > 5.0f) return 0;
    // Rest is noticed one update after the bounce that set the speed to zero, so the bomb has made
    // its last move before it becomes a carried object.
    if (m_fVertical <= 0.0f)
    {
        BecomeObject(kCarriedBomb, m_pClump, nullptr);
        return 0;
    }
    RwV3d displacement = StepArc(m_vDirection, dt);
    CollisionRegistry* registry = GetCollisionRegistry();
    // For the first 0.2 seconds the bomb meets nothing, which gives it time to get clear of where
    // it was thrown.
    if (m_fAge > 0.2f && registry != nullptr)
    {
        // MoveAndSlide shortens the displacement in place. The wanted step is kept because the
        // reflection is worked out from the difference between the two.
        const RwV3d asked = displacement;
        if (registry->MoveAndSlide(m_pOwner, GetPosition(), &displacement, 5.0f,
                                   CollisionMask::AllButCamera, 0, 0, nullptr) != 0)
        {
            GameObject* touched = registry->GetHit(0);
            m_vDirection = ReflectHorizontal(m_vDirection, asked, displacement);
            RwMatrix m{};
            MatrixFacing(&m, *GetPosition(), m_vDirection);
            SetFrameMatrix(m_pFrame, &m);
            RwReal vertical = m_fVertical;
            RwReal horizontal = m_fHorizontal;
            // The boss of the bombs sends them back as fast as they came.
            if (touched == nullptr || touched->GetObjectType() != ObjectType::BossStage3)
            {
                // Above 50 each bounce damps the speeds: a vertical 150 becomes 60, then 24. At 50
                // or less the bomb stops if it is no higher than 8 units; higher up it keeps its
                // speeds and bounces on, so it does not come to rest on a raised surface.
                if (vertical <= 50.0f)
                {
                    if (GetPosition()->y <= 8.0f) vertical = 0;
                }
                else
                {
                    vertical *= 0.4f;
                    horizontal *= 0.6f;
                }
            }
            Rebound(vertical, horizontal);
            if (m_fVertical > 10.0f) GetAmmoOutlets().PlaySound(43, GetPosition());
            if (touched != nullptr)
                touched->OnMessage(Message::Hit, 617, this, PointerParam(GetPosition()));
        }
    }
    RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
    return 1;
}

void GBombShot::Release()
{
    NotifyHolder();
    // The shadow was registered with the model, so it is taken off before DropModel lets the model
    // go.
    if (m_pClump != nullptr) GetAmmoOutlets().UnregisterModelShadow(this);
    DropModel();
}

// BaseballShot -----------------------------------------------------------------------------

RwInt32 BaseballShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                           std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!LaunchToward(handle, owner, clump, *a, *b)) return 0;
    m_fVertical = b->y - a->y + 150.0f;
    m_fHorizontal = HorizontalDistance(*a, *b);
    m_arc.Start(m_fVertical, m_fHorizontal);
    MatrixFacing(&m_mMatrix, *a, m_vDirection);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    m_vReturnTarget = *b;
    // An unstruck ball has no time limit, as subtracting a frame time from FLT_MAX leaves it
    // unchanged. A strike replaces this with the time of the flight back.
    m_fLife = FLT_MAX;
    Register(this);
    GetAmmoOutlets().RegisterModelShadow(this, m_pClump);
    return 1;
}

// m_mMatrix is the ball's true pose, and Update steps along its at axis, so a new direction has to
// reach the matrix as well as m_vDirection.
void BaseballShot::face(const RwV3d& direction)
{
    m_vDirection = direction;
    MatrixFacing(&m_mMatrix, m_mMatrix.pos, direction);
}

void BaseballShot::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                             GameMessageParam param)
{
    switch (message)
    {
        case Message::AttackMove16:
        {
            // StrikeBackToBoss sets m_vDirection and the arc but not the matrix, so face must
            // follow it or the ball would fly on along its old heading.
            m_fLife = StrikeBackToBoss(m_mMatrix.pos);
            face(m_vDirection);
            SetFrameMatrix(m_pFrame, &m_mMatrix);
            return;
        }
        // This blow turns the ball round at half speed. A ball already down to 5 or less gets a
        // vertical speed of zero, so the next Update makes it a loose baseball.
        case Message::AttackMove1:
        {
            face({-m_vDirection.x, -m_vDirection.y, -m_vDirection.z});
            if (m_fVertical > 5.0f)
                Rebound(m_fVertical * 0.5f, m_fHorizontal * 0.5f);
            else
                Rebound(0, m_fHorizontal);
            return;
        }
        case Message::BallHitBack:
            // A negative life makes the next Update tell the boss that the ball is finished and
            // end the shot.
            m_fLife = -10.0f;
            return;
        default:
            Ammo::OnMessage(message, senderType, sender, param);
    }
}

RwInt32 BaseballShot::Update(RwReal dt)
{
    m_fLife -= dt;
    if (m_fLife < 0.0f)
    {
        TellBoss(Message::BallFinished, this, nullptr);
        return 0;
    }
    if (m_fVertical <= 0.0f)
    {
        BecomeObject(kLooseBaseball, m_pClump, m_pFrame);
        return 0;
    }
    RwV3d displacement = StepArc(m_mMatrix.at, dt);
    CollisionRegistry* registry = GetCollisionRegistry();
    // In the last 0.2 seconds of a flight back the ball passes through everything, so a contact
    // close to the target cannot turn it away.
    if (m_fLife > 0.2f && registry != nullptr)
    {
        const RwV3d asked = displacement;
        // Listed in the registry itself, the ball leaves itself out.
        if (registry->MoveAndSlide(nullptr, &m_mMatrix.pos, &displacement, 5.0f,
                                   CollisionMask::AllButCamera, 0, 0, this) != 0)
        {
            GameObject* touched = registry->GetHit(0);
            const RwInt32 type = touched != nullptr ? touched->GetObjectType() : 0;
            // Contact with the player holds the ball where it is for this update, with no bounce
            // and no Hit message. In state 33 the player counts as striking, and the ball sends
            // itself the same message a strike would.
            if (type == ObjectType::Character1)
            {
                // The player stops the ball; striking it sends it back.
                if (static_cast<MainChar*>(touched)->GetStateNumber() == 33)
                    OnMessage(Message::AttackMove16, ObjectType::Character1, this, 0);
                return 1;
            }
            // The full step is added here and the allowed one again below, which carries the ball
            // on through this boss without a bounce. Type 429 does not turn the ball either, but
            // gets just the allowed step.
            if (type == kBoomerangBoss)
                AddTo(m_mMatrix.pos, asked);
            else if (type != 429)
            {
                // A partner is told of the hit under its own sender number. While the ball has a
                // holder that is all; otherwise it bounces as well and sends the general Hit too.
                if (IsFollowingPartner(type))
                {
                    touched->OnMessage(Message::Hit, 626, this, PointerParam(&m_mMatrix.pos));
                    if (m_pHolder != nullptr) return 1;
                }
                face(ReflectHorizontal(m_vDirection, asked, displacement));
                if (m_fVertical <= 5.0f)
                    Rebound(m_mMatrix.pos.y <= 8.0f ? 0.0f : m_fVertical, m_fHorizontal);
                else
                    Rebound(m_fVertical * 0.5f, m_fHorizontal * 0.5f);
                if (touched != nullptr)
                    touched->OnMessage(Message::Hit, kBaseballSender, this,
                                       PointerParam(&m_mMatrix.pos));
            }
        }
    }
    AddTo(m_mMatrix.pos, displacement);
    // The spin builds up in the frame alone. Copying m_mMatrix over it on each update would wipe
    // the spin out, so just the position is carried across.
    PlaceFrame(m_pFrame, m_mMatrix.pos);
    RwFrameRotate(m_pFrame, &kXAxis, 1000.0f * dt, rwCOMBINEPRECONCAT);
    return 1;
}

void BaseballShot::Release()
{
    NotifyHolder();
    Unregister(this);
    if (m_pClump != nullptr) GetAmmoOutlets().UnregisterModelShadow(this);
    DropModel();
}

// RollingBaseball --------------------------------------------------------------------------

RwInt32 RollingBaseball::Init(RwInt32 handle, GameObject* owner, RwClump* clump,
                              AnimController* clips, std::intptr_t extra, const RwV3d* a,
                              const RwV3d* b)
{
    (void)extra;
    if (!TakeFramedModel(handle, owner, clump)) return 0;
    // The model may hold the ball in a child frame that its clips can move apart from the root, so
    // collision while rolling starts from this frame and not from m_pFrame.
    m_pBall = m_pFrame->child != nullptr ? m_pFrame->child : m_pFrame;
    m_fTimer = -1;
    // Here b is a direction, unlike in the shots that use LaunchToward, where it is a point.
    face(*a, *b);
    // The baseball's record has no clips; an animated model brings its own.
    m_pClips = nullptr;
    if (clips != nullptr)
    {
        // The ball owns this controller and deletes it in Release; the one passed in is just the
        // source of the clips.
        m_pClips = new AnimController();
        m_pClips->LoadShared(clips, m_pClump);
        m_pClips->SetClip(1, 1, nullptr, nullptr);
    }
    m_bArc = false;
    Register(this);
    GetAmmoOutlets().RegisterShadow(this, FrameWorldPosition(m_pBall), 7.0f);
    return 1;
}

void RollingBaseball::face(const RwV3d& position, const RwV3d& direction)
{
    RwMatrix m{};
    MatrixFacing(&m, position, direction);
    SetFrameMatrix(m_pFrame, &m);
    m_vDirection = m.at;
}

void RollingBaseball::resetPose()
{
    if (m_pClips == nullptr) return;
    m_pClips->Stop();
    m_pClips->UpdateMatrices();
}

void RollingBaseball::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                                GameMessageParam param)
{
    if (message != Message::AttackMove16)
    {
        Ammo::OnMessage(message, senderType, sender, param);
        return;
    }
    // Copied because face rewrites the frame's matrix, and both the arc and the new pose must
    // start from the same point.
    const RwV3d from = *GetPosition();
    m_fTimer = StrikeBackToBoss(from);
    m_bArc = true;
    face(from, m_vDirection);
    resetPose();
}

RwInt32 RollingBaseball::Update(RwReal dt)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    // Until its first contact or strike the ball rolls straight ahead at 100 units a second.
    // Afterwards m_bArc stays set and the timed branch below takes over for good.
    if (!m_bArc)
    {
        const RwV3d at = RwFrameGetWorldMatrix(m_pFrame)->at;
        RwV3d move{at.x * 100.0f * dt, at.y * 100.0f * dt, at.z * 100.0f * dt};
        const RwV3d asked = move;
        const RwV3d ball = *FrameWorldPosition(m_pBall);
        if (registry != nullptr &&
            registry->MoveAndSlide(nullptr, &ball, &move, 7.0f, CollisionMask::AllButCamera, 0, 0,
                                   this) != 0)
        {
            // The root frame is placed where the child ball stood, since the arc moves the root
            // from now on. This first contact sends no Hit message.
            face(ball, ReflectHorizontal(at, asked, move));
            if (m_pClips != nullptr)
            {
                m_pClips->SetBlendTime(0);
                m_pClips->SetClip(0, -1, nullptr, nullptr);
            }
            Rebound(50.0f, 250.0f);
            m_bArc = true;
            // Unless the ball is struck back, the whole bouncing phase lasts one second, however
            // many contacts fall in it.
            m_fTimer = 1.0f;
            resetPose();
            return 1;
        }
        RwFrameTranslate(m_pFrame, &move, rwCOMBINEPOSTCONCAT);
        if (m_pClips != nullptr) m_pClips->Update(dt);
        return 1;
    }

    if (m_fTimer > 0.0f)
    {
        m_fTimer -= dt;
        RwV3d displacement = StepArc(m_vDirection, dt);
        const RwV3d asked = displacement;
        if (registry != nullptr &&
            registry->MoveAndSlide(nullptr, GetPosition(), &displacement, 7.0f,
                                   CollisionMask::AllButCamera, 0, 0, this) != 0)
        {
            GameObject* touched = registry->GetHit(0);
            if (touched != nullptr && touched->GetObjectType() == kBoomerangBoss)
                RwFrameTranslate(m_pFrame, &asked, rwCOMBINEPOSTCONCAT);
            face(*GetPosition(), ReflectHorizontal(m_vDirection, asked, displacement));
            // From 50 the bounces leave 20, 8 and 3.2, and the next one sets zero. The ball then
            // still waits for the timer before it changes.
            if (m_fVertical > 5.0f)
                Rebound(m_fVertical * 0.4f, m_fHorizontal * 0.5f);
            else
                Rebound(0, m_fHorizontal);
            if (touched != nullptr)
                touched->OnMessage(Message::Hit, 629, this, PointerParam(GetPosition()));
        }
        RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
        return 1;
    }
    // The exact comparison works because rest is stored as a literal zero. A ball that has come to
    // rest becomes an object; one still bouncing when its time runs out is reported to the boss as
    // finished.
    if (m_fVertical == 0.0f)
        BecomeObject(kLooseBaseball, m_pClump, m_pFrame);
    else
        TellBoss(Message::BallFinished, this, nullptr);
    return 0;
}

void RollingBaseball::Release()
{
    Unregister(this);
    if (m_pClump != nullptr) GetAmmoOutlets().UnregisterModelShadow(this);
    NotifyHolder();
    // The controller was loaded for this clump, so it is released before the model goes.
    if (m_pClips != nullptr)
    {
        m_pClips->Release();
        delete m_pClips;
        m_pClips = nullptr;
    }
    DropModel();
    m_pBall = nullptr;
}

// BouncingBaseball -------------------------------------------------------------------------

RwInt32 BouncingBaseball::Init(RwInt32 handle, GameObject* owner, RwClump* clump,
                               AnimController* clips, std::intptr_t extra, const RwV3d* a,
                               const RwV3d* b)
{
    (void)clips;
    (void)extra;
    return InitBounce(handle, owner, clump, a, b, 630, 7.0f);
}

// The type is the sender number used in Hit messages and the radius is the size used for
// collision, so balls that differ in just these can share the same flight.
RwInt32 BouncingBaseball::InitBounce(RwInt32 handle, GameObject* owner, RwClump* clump,
                                     const RwV3d* start, const RwV3d* target, RwInt32 type,
                                     RwReal radius)
{
    if (!LaunchToward(handle, owner, clump, *start, *target)) return 0;
    m_fVertical = target->y - start->y + 150.0f;
    m_fHorizontal = HorizontalDistance(*start, *target);
    m_fAge = 0;
    m_fLifetime = FLT_MAX;
    m_nType = type;
    m_fRadius = radius;
    m_arc.Start(m_fVertical, m_fHorizontal);
    return 1;
}

RwInt32 BouncingBaseball::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > m_fLifetime) return 0;
    // What happens at rest is left to OnStopped, whose result decides whether the shot lives on.
    if (m_fVertical <= 0.0f) return OnStopped();
    RwV3d displacement = StepArc(m_vDirection, dt);
    CollisionRegistry* registry = GetCollisionRegistry();
    if (m_fAge > 0.2f && registry != nullptr)
    {
        const RwV3d asked = displacement;
        if (registry->MoveAndSlide(nullptr, GetPosition(), &displacement, m_fRadius,
                                   CollisionMask::AllButCamera, 0, 0, nullptr) != 0)
        {
            GameObject* touched = registry->GetHit(0);
            m_vDirection = ReflectHorizontal(m_vDirection, asked, displacement);
            // There is no height test here, so a slow ball stops at whatever it touches. From 150
            // the contacts leave 60, 24, 9.6, 3.84 and then 0. The age restarts at that point, so
            // a finite lifetime would count from the stop.
            if (m_fVertical <= 5.0f)
            {
                Rebound(0, m_fHorizontal);
                m_fAge = 0;
            }
            else
                Rebound(m_fVertical * 0.4f, m_fHorizontal * 0.5f);
            if (touched != nullptr)
                touched->OnMessage(Message::Hit, m_nType, this, PointerParam(GetPosition()));
        }
    }
    RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
    return 1;
}

// ArcBaseball ------------------------------------------------------------------------------

namespace
{
// A sphere of radius 6 some way behind the ball catches what a fast ball
// would jump over in one frame.
RwInt32 QueryBehind(CollisionRegistry& registry, GameObject* skip, const RwMatrix& m,
                    const RwV3d* displacement)
{
    // With its centre 10 units back and a radius of 6, the sphere covers from 4 to 16 units behind
    // the ball.
    const RwV3d behind{m.pos.x - m.at.x * 10.0f, m.pos.y - m.at.y * 10.0f,
                       m.pos.z - m.at.z * 10.0f};
    return registry.QuerySphere(skip, &behind, displacement, 6.0f, CollisionMask::AllButCamera, 0,
                                nullptr);
}

// The ball's frame spins about the matrix's right axis at 1800 degrees a
// second and stands at the matrix's position.
void SpinBall(RwFrame* frame, const RwMatrix& m, RwReal dt)
{
    SpinFrameAt(frame, m.right, 1800.0f * dt, m.pos);
}
} // namespace

RwInt32 ArcBaseball::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                          std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!LaunchToward(handle, owner, clump, *a, *b)) return 0;
    const RwReal across = HorizontalDistance(*a, *b);
    // At 400 units a second, 0.375 * across is the speed that brings a ball back to its starting
    // height under a pull of 300. The height difference and 10 more are added on top: a target 80
    // away and 20 higher gives 20 + 10 + 30 = 60.
    m_arc.Start(b->y - a->y + 10.0f + 0.375f * across, 400.0f);
    MatrixFacing(&m_mMatrix, *a, m_vDirection);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    m_effect.Play(152, &m_mMatrix, true);
    GetAmmoOutlets().RegisterShadow(this, FrameWorldPosition(m_pFrame), 7.0f);
    return 1;
}

RwInt32 ArcBaseball::Update(RwReal dt)
{
    RwV3d displacement = StepArc(m_mMatrix.at, dt);
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        // The query behind runs only if the move met nothing, so the hit list still belongs to
        // whichever test succeeded when SendToFirstHit reads it.
        if (registry->MoveAndSlide(m_pOwner, &m_mMatrix.pos, &displacement, 6.0f,
                                   CollisionMask::AllButCamera, 0, 0, nullptr) != 0 ||
            QueryBehind(*registry, m_pOwner, m_mMatrix, &displacement) > 0)
        {
            SendToFirstHit(*registry, Message::Hit, 635, this, &m_mMatrix.pos);
            return 0;
        }
    }
    AddTo(m_mMatrix.pos, displacement);
    m_effect.Follow(&m_mMatrix);
    SpinBall(m_pFrame, m_mMatrix, dt);
    return 1;
}

// Adds a sound and an effect at the ball's last position to the plain clean-up. Update shows
// nothing itself when it ends the shot.
void ArcBaseball::Kill()
{
    GetAmmoOutlets().PlaySound(405, &m_mMatrix.pos);
    GetAmmoOutlets().PlayEffect(411, &m_mMatrix);
    Release();
}

void ArcBaseball::Release()
{
    NotifyHolder();
    m_effect.Stop();
    if (m_pClump != nullptr) GetAmmoOutlets().UnregisterModelShadow(this);
    DropModel();
}

// SkipBaseball -----------------------------------------------------------------------------

RwInt32 SkipBaseball::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                           std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!TakeFramedModel(handle, owner, clump)) return 0;
    m_nContacts = 0;
    // The effect's handle also decides the speed and whether the ball can start to glow, so one
    // left from an earlier shot must not remain.
    m_effect = AmmoEffect{};
    MatrixFacing(&m_mMatrix, *a, *b);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    GetAmmoOutlets().RegisterModelShadow(this, m_pClump);
    return 1;
}

RwInt32 SkipBaseball::skip(const RwV3d& asked, const RwV3d& allowed)
{
    // The count is tested before it is raised: the first two contacts find 0 and 1 and turn the
    // ball, the third finds 2 and ends the shot.
    if (m_nContacts++ > 1) return 0;
    MatrixFacing(&m_mMatrix, m_mMatrix.pos, ReflectHorizontal(m_mMatrix.at, asked, allowed));
    return 1;
}

RwInt32 SkipBaseball::Update(RwReal dt)
{
    // There is no arc: the ball flies straight along its heading, and faster once it glows.
    const RwReal speed = m_effect.handle != 0 ? 400.0f : 250.0f;
    RwV3d displacement{m_mMatrix.at.x * speed * dt, m_mMatrix.at.y * speed * dt,
                       m_mMatrix.at.z * speed * dt};
    const RwV3d asked = displacement;
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        if (registry->MoveAndSlide(m_pOwner, &m_mMatrix.pos, &displacement, 6.0f,
                                   CollisionMask::AllButCamera, 0, 0, nullptr) != 0)
        {
            SendToFirstHit(*registry, Message::Hit, 636, this, &m_mMatrix.pos);
            // The glow starts at the first touch of such a part and is not started twice. It
            // raises the speed from the next update on.
            if (FirstHitType(*registry) == kGlowingPart && m_effect.handle == 0)
                m_effect.Play(200, &m_mMatrix, true);
            // The ball turns on the spot; its position is not moved in an update that had a
            // contact.
            return skip(asked, displacement);
        }
        if (QueryBehind(*registry, m_pOwner, m_mMatrix, &displacement) > 0)
        {
            SendToFirstHit(*registry, Message::Hit, 636, this, &m_mMatrix.pos);
            return skip(asked, displacement);
        }
    }
    AddTo(m_mMatrix.pos, displacement);
    SpinBall(m_pFrame, m_mMatrix, dt);
    m_effect.Follow(&m_mMatrix);
    return 1;
}

void SkipBaseball::Kill()
{
    GetAmmoOutlets().PlayEffect(411, &m_mMatrix);
    Release();
}

void SkipBaseball::Release()
{
    NotifyHolder();
    m_effect.Stop();
    if (m_pClump != nullptr) GetAmmoOutlets().UnregisterModelShadow(this);
    DropModel();
}

// ReturnBaseball ---------------------------------------------------------------------------

RwInt32 ReturnBaseball::Init(RwInt32 handle, GameObject* owner, RwClump* clump,
                             AnimController* clips, std::intptr_t extra, const RwV3d* a,
                             const RwV3d* b)
{
    (void)clips;
    (void)extra;
    // The owner word only says whether the ball aims and glows.
    const bool aimed = owner == nullptr;
    if (!TakeFramedModel(handle, nullptr, clump)) return 0;
    BossObject* boss = StageBoss();
    const RwV3d* aim = boss != nullptr ? boss->GetLockOnPosition() : nullptr;
    // With no point to aim at, the target is the start itself, so distance and vertical speed are
    // both zero. The ball then flies off along b and stops at its first contact.
    const RwV3d target = aim != nullptr ? *aim : *a;
    const RwReal across = HorizontalDistance(*a, target);
    m_fHorizontal = 500.0f;
    // At 500 units a second, 0.3 * across returns the ball to its starting height at the target's
    // distance under a pull of 300; the height difference is simply added. A level target 200 away
    // gives 60.
    m_fVertical = target.y - a->y + 0.3f * across;
    m_arc.Start(m_fVertical, m_fHorizontal);
    MatrixFacing(&m_mMatrix, *a, *b);
    m_effect = AmmoEffect{};
    if (aimed)
    {
        if (aim != nullptr)
        {
            const RwV3d toward = HorizontalDirection(*a, target);
            TurnMatrixToward(&m_mMatrix, &toward, 60.0f, 1);
        }
        m_effect.Play(200, &m_mMatrix, true);
    }
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    GetAmmoOutlets().PlaySound(522, &m_mMatrix.pos);
    GetAmmoOutlets().RegisterModelShadow(this, m_pClump);
    return 1;
}

RwInt32 ReturnBaseball::Update(RwReal dt)
{
    const RwV3d displacement = StepArc(m_mMatrix.at, dt);
    const RwReal length = RwV3dLength(&displacement);
    // Steps of at most 6 keep a fast ball from passing through thin walls.
    const RwInt32 steps = static_cast<RwInt32>(std::floor(length / 6.0f)) + 1;
    // A move of 20 gives floor(3.33) + 1 = 4 steps of 5. The added one also keeps a move of zero
    // from dividing by zero.
    const RwV3d sub{displacement.x / steps, displacement.y / steps, displacement.z / steps};
    // The steps are tried on a copy, and m_mMatrix.pos stays at the start of the frame until the
    // outcome is known.
    RwV3d running = m_mMatrix.pos;
    RwV3d total{0, 0, 0};
    CollisionRegistry* registry = GetCollisionRegistry();
    bool contact = false;
    for (RwInt32 i = 0; i < steps && registry != nullptr; ++i)
    {
        RwV3d step = sub;
        if (registry->MoveAndSlide(nullptr, &running, &step, 6.0f, CollisionMask::AllButCamera, 0,
                                   0, nullptr) == 0)
        {
            AddTo(total, step);
            AddTo(running, step);
            continue;
        }
        contact = true;
        GameObject* touched = registry->GetHit(0);
        m_arc.Restart();
        // A slow ball is moved up to the contact point and its frame set from the matrix, which
        // drops the spin, before it becomes an object.
        if (m_fVertical <= 5.0f)
        {
            AddTo(m_mMatrix.pos, total);
            AddTo(m_mMatrix.pos, step);
            SetFrameMatrix(m_pFrame, &m_mMatrix);
            BecomeObject(ObjectType::CarriedObjectB, m_pClump, m_pFrame);
            return 0;
        }
        Rebound(m_fVertical * 0.5f, m_fHorizontal * 0.5f);
        const RwV3d at = m_mMatrix.at;
        // A glowing part deflects the ball, while anything else sends it straight back the way it
        // came.
        const RwV3d turned = touched != nullptr && touched->GetObjectType() == kGlowingPart
                                 ? ReflectHorizontal(at, sub, step)
                                 : RwV3d{-at.x, -at.y, -at.z};
        MatrixFacing(&m_mMatrix, m_mMatrix.pos, turned);
        // Just a glowing ball, one that was launched aimed, reports its hits.
        if (m_effect.handle != 0 && touched != nullptr)
            touched->OnMessage(Message::Hit, 637, this, PointerParam(&m_mMatrix.pos));
        break;
    }
    // After a bounce the ball keeps its position for this update. Without a registry the loop does
    // not run and total is still zero, so the full displacement is used instead.
    if (!contact) AddTo(m_mMatrix.pos, registry != nullptr ? total : displacement);
    SpinBall(m_pFrame, m_mMatrix, dt);
    m_effect.Follow(&m_mMatrix);
    return 1;
}

void ReturnBaseball::Release()
{
    NotifyHolder();
    if (m_pClump != nullptr) GetAmmoOutlets().UnregisterModelShadow(this);
    // The effect follows the ball's matrix, so it is stopped here rather than left running after
    // the shot has ended.
    m_effect.Stop();
    DropModel();
}
