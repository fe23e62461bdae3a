/*
 * Implements the items in a stage that the player collects. SetPosition takes an item from Gone to
 * Lying; keys, cakes and the rising items then turn Collecting on contact, hang above the player
 * for half a second and only then send their message, while coins and power stars are taken at
 * once. CheckContact decides on contact, and Update does the spinning, bouncing, ageing and
 * finishing, so both are needed in every frame while an item is in play. LoadModel has to come
 * before Init, because Init takes the address of the position inside the model's frame. Show keeps
 * m_bInWorld in step with the render world.
 */
#include "src/objects/PickupItem.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/framework/VPKlib.h"
#include "src/objects/InteractiveObject.h"
#include "src/objects/ItemManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"

namespace objects
{
namespace
{
constexpr RwV3d kUp{0, 1, 0};

constexpr RwInt32 kSoundKey = 10320;
constexpr RwInt32 kSoundBattery = 10024;
constexpr RwInt32 kSoundCoin = 10023;
constexpr RwInt32 kSoundPowerStar = 10313;
constexpr RwInt32 kEffectSparkle = 46;
constexpr RwInt32 kEffectCake = 3301;
constexpr RwInt32 kEffectPowerStar = 68;
constexpr RwInt32 kBlinkAnimation = 8;

constexpr RwReal kRiseTime = 0.5f;
constexpr RwReal kRiseHeight = 21.0f;
constexpr RwReal kBlinkAfter = 7.0f;
constexpr RwReal kBlinkFor = 3.0f;
constexpr RwReal kGravity = 300.0f;

// The effect at the player's model frame, raised.
void PlayAtPlayer(RwInt32 effect, RwReal raise)
{
    const RwMatrix* at = StagePlayerMatrix();
    if (at == nullptr) return;
    RwMatrix m = *at;
    m.pos.y += raise;
    GetObjectOutlets().PlayEffect(effect, &m);
}

// Gives 50.1 to 70.0 in steps of 0.1: a random number of 249 leaves 49, plus 1 is 50, and the
// speed is 55.
RwReal BounceSpeed()
{
    return 50.0f + static_cast<RwReal>(1 + RandomNext() % 200) * 0.1f;
}

bool InPickupBox(const RwV3d* point, RwReal height)
{
    auto* items = dynamic_cast<ItemManager*>(GetItemManager());
    return items != nullptr && point != nullptr && items->IsInPickupBox(point, height) != 0;
}
} // namespace

// --- PickupItem ---------------------------------------------------------------

RwMatrix* PickupItem::Matrix()
{
    RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
    return frame != nullptr ? RwFrameGetMatrix(frame) : nullptr;
}

// The item starts Gone and out of the world; SetPosition and Show bring it into play. Derived
// classes call this before their own set-up, since it resets the id and the radius.
void PickupItem::Init(std::intptr_t parameter)
{
    (void)parameter;
    SetState(Gone);
    // A reused item may still be shown; keep the flag true to the world.
    Show(0);
    m_nItemId = 0;
    m_fRadius = 8.3f;
    m_bSaved = 0;
    m_fTimer = 0;
    m_bMoving = 1;
    m_bVisible = 1;
    // A random start spreads the rare orthonormalisation, so that many items are unlikely to do it
    // in the same frame.
    m_nOrthoCounter = static_cast<RwInt32>(RandomNext() % 20000);
    RwMatrix* m = Matrix();
    // This points into the frame's matrix, so it follows each move without copying; a newly loaded
    // model needs Init again.
    m_pPosition = m != nullptr ? &m->pos : nullptr;
}

void PickupItem::LoadModel(const char* modelFile, const char* textureFolder)
{
    if (modelFile == nullptr) return;
    // The path must be set before the clump is read, as its textures are looked up during the
    // read.
    if (textureFolder != nullptr) RwImageSetSearchPath(textureFolder);
    m_pClump = VpkReader::Instance().ReadClump(modelFile);
    m_bInWorld = 0;
}

void PickupItem::SetPosition(const RwV3d* position, const RwV3d* facing)
{
    (void)facing;
    RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
    // Replacing the matrix also drops the turn the item had, unlike MoveTo, which writes only the
    // position.
    if (frame != nullptr && position != nullptr) RwFrameTranslate(frame, position, rwCOMBINEREPLACE);
    SetState(Lying);
}

void PickupItem::Show(RwInt32 on)
{
    on = on != 0 ? 1 : 0;
    // A repeated request stops here, so the model and the render world must exist before the first
    // Show(1); a second one does not add the model.
    if (on == m_bInWorld) return;
    m_bInWorld = on;
    if (m_pClump == nullptr) return;
    if (on)
    {
        RwWorld* world = StageRenderWorld();
        if (world != nullptr && RwClumpGetWorld(m_pClump) == nullptr)
            RwWorldAddClump(world, m_pClump);
    }
    else if (RwWorld* in = RwClumpGetWorld(m_pClump))
        RwWorldRemoveClump(in, m_pClump);
}

void PickupItem::Remove()
{
    Show(0);
    SetState(Gone);
}

void PickupItem::SaveState()
{
    m_bSavedShown = IsShown();
    m_nSavedState = m_nState;
    if (RwMatrix* m = Matrix()) m_mSaved = *m;
    m_bSaved = 1;
}

void PickupItem::RestoreState()
{
    if (m_bSaved != 1) return;
    Show(m_bSavedShown);
    SetState(m_nSavedState);
    if (RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr)
        RwFrameTransform(frame, &m_mSaved, rwCOMBINEREPLACE);
    m_bSaved = 0;
}

void PickupItem::SetVisible(RwInt32 on)
{
    // Besides the model, this flag stops Update for keys, cakes, rising items and coins, so their
    // timers stand still while it is 0.
    m_bVisible = on;
    if (on == 0 && IsShown())
        Show(0);
    else if (on == 1 && !IsShown())
        Show(1);
}

void PickupItem::TickOrthonormalize()
{
    // Many small rotations add rounding errors to the axes; after 20000 calls they are made square
    // and unit length again.
    if (++m_nOrthoCounter < 20000) return;
    if (RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr)
    {
        RwMatrix* m = RwFrameGetMatrix(frame);
        RwMatrixOrthonormalize(m, m);
        RwFrameMarkDirty(frame);
    }
    m_nOrthoCounter = 0;
}

void PickupItem::MoveTo(const RwV3d* position, RwReal raise)
{
    RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
    if (frame == nullptr || position == nullptr) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    m->pos = {position->x, position->y + raise, position->z};
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}

// lifeTime and blinking are the caller's own fields. The time starts again at 0 when blinking
// begins, so an item lies for 7 seconds, blinks for 3 more and is gone after about 10.
void PickupItem::AgeAndBlink(RwReal dt, RwReal& lifeTime, RwInt32& blinking)
{
    lifeTime += dt;
    if (!blinking && lifeTime >= kBlinkAfter)
    {
        blinking = 1;
        GetObjectOutlets().StartMaterialAnim(m_pClump, kBlinkAnimation, 1, 3.0f);
        lifeTime = 0;
    }
    else if (blinking && lifeTime >= kBlinkFor)
    {
        GetObjectOutlets().StopMaterialAnim(m_pClump);
        blinking = 0;
        SetState(Gone);
        Show(0);
    }
}

// Pre-concatenation turns the item about its own origin; post-concatenation would swing it round
// the origin of the outer space.
void PickupItem::SpinAboutUp(RwReal degrees)
{
    if (RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr)
        RwFrameRotate(frame, &kUp, degrees, rwCOMBINEPRECONCAT);
}

void PickupItem::SendToPlayer(RwInt32 message, RwInt32 senderType, GameMessageParam parameter)
{
    if (GameObject* player = StagePlayer()) player->OnMessage(message, senderType, this, parameter);
}

// Contact and following are two separate tests, so the item jumps above the player in the same
// call that catches it. With the player at (10, 0, 0) and the item at (4, 1, 0), the distance is
// about 6.1; delta is (6, 20, 0) and the item lands at (10, 21, 0). Calls must go on during
// Collecting for the item to follow.
void PickupItem::DistanceContact(const RwV3d* playerPosition, RwInt32 sound)
{
    if (playerPosition == nullptr || m_pPosition == nullptr) return;
    if (m_nState == Lying && m_bInWorld)
    {
        const RwV3d d{playerPosition->x - m_pPosition->x, playerPosition->y - m_pPosition->y,
                      playerPosition->z - m_pPosition->z};
        if (RwV3dLength(&d) <= m_fRadius)
        {
            SetState(Collecting);
            if (sound != 0) GetObjectOutlets().PlaySound(sound);
        }
    }
    if (m_nState == Collecting)
    {
        RwFrame* frame = RwClumpGetFrame(m_pClump);
        const RwV3d delta{playerPosition->x - m_pPosition->x,
                          playerPosition->y + kRiseHeight - m_pPosition->y,
                          playerPosition->z - m_pPosition->z};
        if (frame != nullptr) RwFrameTranslate(frame, &delta, rwCOMBINEPOSTCONCAT);
        m_bMoving = 1;
    }
}

// Returns true only in the call that ends the collecting, so callers can act on it once. The timer
// is reset in Init, so an item used again has to pass through there.
bool PickupItem::RisingUpdate(RwReal dt, RwInt32 effect, RwReal effectRaise, RwInt32 message,
                              GameMessageParam parameter)
{
    if (IsShown())
    {
        // These degrees are per call, not per second; a collected item spins three times as fast.
        SpinAboutUp(m_nState == Collecting ? 15.0f : 5.0f);
        TickOrthonormalize();
    }
    if (m_nState != Collecting) return false;
    m_fTimer += dt;
    if (m_fTimer < kRiseTime) return false;
    // The item is Gone and hidden before the message goes out, so whatever the player does in
    // reply finds it finished.
    SetState(Gone);
    Show(0);
    PlayAtPlayer(effect, effectRaise);
    SendToPlayer(message, m_nItemId, parameter);
    return true;
}

void PickupItem::BounceStep(RwReal dt, RwReal radius, RwUInt32 mask, RwReal damping,
                            GameObject* skip, RwV3d& direction, RwReal& speed)
{
    RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
    if (frame == nullptr || m_pPosition == nullptr) return;
    RwV3d v{direction.x * speed, direction.y * speed, direction.z * speed};
    v.y -= kGravity * dt;
    const RwV3d wanted{v.x * dt, v.y * dt, v.z * dt};
    RwV3d allowed = wanted;
    CollisionRegistry* registry = GetCollisionRegistry();
    const RwV3d from = *m_pPosition;
    const RwInt32 hit =
        registry != nullptr
            ? registry->MoveAndSlide(this, &from, &allowed, radius, mask, 0, 1, skip)
            : 0;
    if (hit != 0)
    {
        // The difference between the allowed and the wanted move points away from what was hit and
        // serves as the normal. Wanted (0, -1, 0) cut to (0, -0.4, 0) gives n (0, 1, 0), u (0, -1,
        // 0) and k -2, so reflected is (0, 1.6, 0) and the item bounces up.
        RwV3d n{allowed.x - wanted.x, allowed.y - wanted.y, allowed.z - wanted.z};
        RwV3d u = allowed;
        RwV3dNormalize(&n, &n);
        RwV3dNormalize(&u, &u);
        const RwReal k = 2.0f * RwV3dDotProduct(&n, &u);
        RwV3d reflected{allowed.x - k * n.x, allowed.y - k * n.y, allowed.z - k * n.z};
        // A stop dead leaves nothing to reflect: the old direction stays.
        if (RwV3dNormalize(&reflected, &reflected) > 0) direction = reflected;
        // Rest is tested only on contact, because the speed can also be low at the top of a
        // flight.
        if (speed < 0.3f)
            m_bMoving = 0;
        else
            speed *= 1.0f - damping * dt;
    }
    else
    {
        RwV3d d = v;
        if (RwV3dNormalize(&d, &d) > 0) direction = d;
        speed = RwV3dLength(&v);
    }
    // A hit at speed 0.3 or more damps twice, here and above: with damping 0.6 and dt 0.02 each
    // factor is 0.988, together about 0.976.
    speed *= 1.0f - damping * dt;
    RwFrameTranslate(frame, &allowed, rwCOMBINEPOSTCONCAT);
}

// --- Keys ---------------------------------------------------------------------

void KeyItem::Init(std::intptr_t parameter)
{
    PickupItem::Init(parameter);
    m_bMoving = 1;
    m_vDirection = {0, 1, 0};
    m_fSpeed = BounceSpeed();
    m_nItemId = m_nKeyId;
    m_fRadius = 20.0f;
}

void KeyItem::CheckContact(const RwV3d* playerPosition)
{
    DistanceContact(playerPosition, kSoundKey);
}

void KeyItem::Update(RwReal dt)
{
    if (!m_bVisible) return;
    if (m_bMoving)
        BounceStep(dt, 5.0f, CollisionMask::World, 0.6f, nullptr, m_vDirection, m_fSpeed);
    if (m_nState == Collecting) m_bMoving = 0;
    RisingUpdate(dt, kEffectSparkle, 15.0f, Message::KeyTaken, 0);
}

void KeyItem::PlaceAt(const RwV3d* position)
{
    MoveTo(position, 0);
}

// --- Cakes --------------------------------------------------------------------

void CakeItem::Init(std::intptr_t parameter)
{
    PickupItem::Init(parameter);
    m_nItemId = m_nCakeId;
    m_fRadius = 20.0f;
    // The parameter is the address of the owner to be told when the cake is taken, or 0 for a cake
    // without one.
    m_pOwner = reinterpret_cast<InteractiveObject*>(parameter);
    m_fLifeTime = 0;
    m_bBlinking = 0;
}

void CakeItem::CheckContact(const RwV3d* playerPosition)
{
    DistanceContact(playerPosition, 0);
}

void CakeItem::Update(RwReal dt)
{
    if (!m_bVisible) return;
    m_bMoving = 0;
    if (RisingUpdate(dt, kEffectCake, 0, Message::HealingTaken, 0))
    {
        if (m_pOwner != nullptr)
        {
            m_pOwner->OnCakeTaken();
            m_pOwner = nullptr;
        }
        else if (m_bBlinking)
        {
            GetObjectOutlets().StopMaterialAnim(m_pClump);
            m_bBlinking = 0;
        }
        return;
    }
    // Only a cake without an owner ages, and it does so while lying or being collected.
    if (m_pOwner != nullptr || (m_nState != Lying && m_nState != Collecting)) return;
    AgeAndBlink(dt, m_fLifeTime, m_bBlinking);
}

void CakeItem::PlaceAt(const RwV3d* position)
{
    MoveTo(position, 0);
}

// --- Battery, helmet and glove --------------------------------------------------

Battery::Battery() : RisingItem(ObjectType::Battery, kSoundBattery, Message::BatteryTaken, 1) {}
Helmet::Helmet() : RisingItem(ObjectType::Helmet, 0, Message::HelmetTaken, 0) {}
Glove::Glove() : RisingItem(ObjectType::Glove, 0, Message::GloveTaken, 0) {}

void RisingItem::Init(std::intptr_t parameter)
{
    PickupItem::Init(parameter);
    m_nItemId = m_nRisingId;
    m_fRadius = 20.0f;
}

void RisingItem::CheckContact(const RwV3d* playerPosition)
{
    DistanceContact(playerPosition, m_nSound);
}

void RisingItem::Update(RwReal dt)
{
    if (!m_bVisible) return;
    m_bMoving = 0;
    RisingUpdate(dt, kEffectSparkle, 15.0f, m_nMessage, m_nValue);
}

void Battery::PlaceAt(const RwV3d* position)
{
    MoveTo(position, 0);
}

// --- Coins --------------------------------------------------------------------

void CoinItem::Init(std::intptr_t parameter)
{
    PickupItem::Init(parameter);
    m_nItemId = m_nCoinId;
    m_fRadius = 10.0f;
    m_fTimer = 0;
}

RwV3d* CoinItem::GetPosition()
{
    // The world matrix is used, so a coin whose frame hangs under another still gives its place in
    // the stage.
    RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr;
    return frame != nullptr ? &RwFrameGetWorldMatrix(frame)->pos : nullptr;
}

void CoinItem::CheckContact(const RwV3d* playerPosition)
{
    (void)playerPosition;
    // Coins skip Collecting: they are taken in the call that finds them in the pickup box,
    // whatever m_fRadius says.
    if (m_nState != Lying || !m_bInWorld) return;
    if (!InPickupBox(GetPosition(), 4.0f)) return;
    SetState(Gone);
    Show(0);
    if (RwFrame* frame = m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : nullptr)
        GetObjectOutlets().PlayEffect(kEffectSparkle, RwFrameGetWorldMatrix(frame));
    SendToPlayer(Message::CoinTaken, m_nItemId, 0);
    GetObjectOutlets().PlaySound(kSoundCoin);
}

void CoinItem::Update(RwReal dt)
{
    if (!m_bVisible) return;
    m_bMoving = 0;
    if (!IsShown()) return;
    SpinAboutUp(180.0f * dt);
    TickOrthonormalize();
}

void CoinItem::PlaceAt(const RwV3d* position)
{
    MoveTo(position, 2.0f);
}

// --- Power star -----------------------------------------------------------------

void PowerStar::Init(std::intptr_t parameter)
{
    // A star handed out again must not keep blinking from its last life.
    if (m_bBlinking) GetObjectOutlets().StopMaterialAnim(m_pClump);
    PickupItem::Init(parameter);
    m_bMoving = 1;
    RwMatrix turn{};
    RwMatrixRotate(&turn, &kUp, static_cast<RwReal>(RandomNext() % 360), rwCOMBINEREPLACE);
    // Mostly up with a lean of about 17 degrees along z, which the random turn then points to some
    // side.
    const RwV3d start{0, 1.0f, 0.3f};
    RwV3dTransformVector(&m_vDirection, &start, &turn);
    RwV3dNormalize(&m_vDirection, &m_vDirection);
    m_fSpeed = BounceSpeed();
    m_fLifeTime = 0;
    m_bBlinking = 0;
    // BounceStep passes the source as the object to skip, so the star does not collide with what
    // it came from; 0 skips nothing.
    m_pSource = reinterpret_cast<GameObject*>(parameter);
    m_nItemId = ObjectType::PowerStar;
}

void PowerStar::CheckContact(const RwV3d* playerPosition)
{
    (void)playerPosition;
    if (!InPickupBox(GetPosition(), 5.0f)) return;
    SendToPlayer(Message::PowerStarTaken, 0, 0);
    PlayAtPlayer(kEffectPowerStar, 0);
    GetObjectOutlets().PlaySound(kSoundPowerStar);
    SetState(Gone);
    Show(0);
}

void PowerStar::Update(RwReal dt)
{
    // The state decides here, not m_bVisible, so a star that is not Gone ages even while hidden.
    if (m_nState == Gone) return;
    if (m_bMoving)
        BounceStep(dt, 7.0f, CollisionMask::AllButCamera, 1.2f, m_pSource, m_vDirection, m_fSpeed);
    SpinAboutUp(180.0f * dt);
    TickOrthonormalize();
    AgeAndBlink(dt, m_fLifeTime, m_bBlinking);
}

void PowerStar::PlaceAt(const RwV3d* position)
{
    MoveTo(position, 0);
}

// --- Factory ------------------------------------------------------------------

PickupItem* CreatePickupItem(RwInt32 id)
{
    // An id not listed gives null; otherwise the new object belongs to the caller.
    switch (id)
    {
        case ObjectType::KeyRed: return new KeyR();
        case ObjectType::KeyYellow: return new KeyY();
        case ObjectType::KeyBlue: return new KeyB();
        case ObjectType::CreamCake: return new CreamCake();
        case ObjectType::BerryCake: return new BerryCake();
        case ObjectType::Battery: return new Battery();
        case ObjectType::Helmet: return new Helmet();
        case ObjectType::Glove: return new Glove();
        case ObjectType::Coin1: return new Coin();
        case ObjectType::Coin5: return new Coin5();
        case ObjectType::Coin10: return new Coin10();
        case ObjectType::PowerStar: return new PowerStar();
        default: return nullptr;
    }
}

} // namespace objects
