// The pickup items: small models that lie in a stage, spin, and are
// collected when the player touches them (keys, cakes, the battery, coins
// and power stars). The item decides when it is touched, shows its
// collection (rising above the player for half a second, or vanishing at
// once) and tells the player what it collected; the item manager spawns,
// pools, updates and tests them.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

#include <cstdint>

struct RwClump;

namespace objects
{

class InteractiveObject;

class PickupItem : public GameObject
{
public:
    // The states of an item.
    static constexpr RwInt32 Lying = 0;
    static constexpr RwInt32 Collecting = 2;
    static constexpr RwInt32 Gone = 3;

    PickupItem() = default;
    ~PickupItem() override = default;
    PickupItem(const PickupItem&) = delete;
    PickupItem& operator=(const PickupItem&) = delete;

    RwInt32 GetObjectType() override { return m_nItemId; }
    RwV3d* GetPosition() override { return m_pPosition; }
    RwClump* GetClump() override { return m_pClump; }
    // The parameter may carry a pointer (the selling machine, the dropper).
    virtual void Init(std::intptr_t parameter);
    virtual void LoadModel(const char* modelFile, const char* textureFolder);
    virtual void SetClump(RwClump* clump) { m_pClump = clump; }
    // The facing is ignored: items stand as their model does.
    virtual void SetPosition(const RwV3d* position, const RwV3d* facing);
    virtual RwInt32 GetItemId() { return m_nItemId; }
    virtual void Show(RwInt32 on);
    virtual RwInt32 IsShown() { return m_bInWorld; }
    virtual void CheckContact(const RwV3d* playerPosition) { (void)playerPosition; }
    virtual void Update(RwReal dt) { (void)dt; }
    virtual void Notify(RwInt32 value) { (void)value; }
    virtual void Render() {}
    virtual void Remove();
    virtual void SaveState();
    virtual void RestoreState();
    virtual void PlaceAt(const RwV3d* position) { (void)position; }
    virtual void SetState(RwInt32 state) { m_nState = state; }
    virtual RwInt32 GetState() { return m_nState; }
    // 0 hides a shown item, 1 shows a hidden one; the state stays.
    virtual void SetVisible(RwInt32 on);
    virtual void TickOrthonormalize();

    RwReal GetRadius() const { return m_fRadius; }
    RwInt32 IsMoving() const { return m_bMoving; }
    RwInt32 IsVisible() const { return m_bVisible; }

protected:
    // The frame's modelling matrix, or null without a clump.
    RwMatrix* Matrix();
    // The test of keys, cakes and the battery: within the radius, bound
    // included, the item starts rising over the player.
    void DistanceContact(const RwV3d* playerPosition, RwInt32 sound);
    // Keys, cakes and the battery while visible: the spin and, once half a
    // second of rising is over, the collection. True on the frame collected.
    bool RisingUpdate(RwReal dt, RwInt32 effect, RwReal effectRaise, RwInt32 message,
                      GameMessageParam parameter);
    // Keys and power stars: one step of falling and bouncing.
    void BounceStep(RwReal dt, RwReal radius, RwUInt32 mask, RwReal damping, GameObject* skip,
                    RwV3d& direction, RwReal& speed);
    // Cakes and power stars left lying: after a while the item blinks, and
    // once the blinking is over it is gone.
    void AgeAndBlink(RwReal dt, RwReal& lifeTime, RwInt32& blinking);
    void SpinAboutUp(RwReal degrees);
    // The frame's position set (raised), the frame marked dirty.
    void MoveTo(const RwV3d* position, RwReal raise);
    void SendToPlayer(RwInt32 message, RwInt32 senderType, GameMessageParam parameter);

    RwInt32 m_bInWorld = 0;
    RwClump* m_pClump = nullptr;
    RwV3d* m_pPosition = nullptr;
    RwInt32 m_nItemId = 0;
    RwReal m_fRadius = 8.3f;
    RwInt32 m_nState = Gone;
    RwInt32 m_bSaved = 0;
    RwInt32 m_bSavedShown = 0;
    RwMatrix m_mSaved{};
    RwInt32 m_nSavedState = 0;
    RwReal m_fTimer = 0;
    RwInt32 m_bMoving = 1;
    RwInt32 m_bVisible = 1;
    RwInt32 m_nOrthoCounter = 0;
};

class KeyItem : public PickupItem
{
public:
    explicit KeyItem(RwInt32 id) : m_nKeyId(id) {}
    void Init(std::intptr_t parameter) override;
    void CheckContact(const RwV3d* playerPosition) override;
    void Update(RwReal dt) override;
    void PlaceAt(const RwV3d* position) override;

    RwReal GetSpeed() const { return m_fSpeed; }
    const RwV3d& GetDirection() const { return m_vDirection; }

protected:
    RwV3d m_vDirection{0, 1, 0};
    RwReal m_fSpeed = 0;

private:
    RwInt32 m_nKeyId;
};

class KeyR final : public KeyItem
{
public:
    KeyR() : KeyItem(ObjectType::KeyRed) {}
};
class KeyY final : public KeyItem
{
public:
    KeyY() : KeyItem(ObjectType::KeyYellow) {}
};
class KeyB final : public KeyItem
{
public:
    KeyB() : KeyItem(ObjectType::KeyBlue) {}
};

// Cream (303) and berry (304) cakes.
class CakeItem : public PickupItem
{
public:
    explicit CakeItem(RwInt32 id) : m_nCakeId(id) {}
    void Init(std::intptr_t parameter) override;
    void CheckContact(const RwV3d* playerPosition) override;
    void Update(RwReal dt) override;
    void PlaceAt(const RwV3d* position) override;

    RwInt32 IsBlinking() const { return m_bBlinking; }
    InteractiveObject* GetOwner() const { return m_pOwner; }

protected:
    RwReal m_fLifeTime = 0;
    RwInt32 m_bBlinking = 0;
    // The machine that sold the cake: it never expires then.
    InteractiveObject* m_pOwner = nullptr;

private:
    RwInt32 m_nCakeId;
};

class CreamCake final : public CakeItem
{
public:
    CreamCake() : CakeItem(ObjectType::CreamCake) {}
};
class BerryCake final : public CakeItem
{
public:
    BerryCake() : CakeItem(ObjectType::BerryCake) {}
};

// The battery, helmet and glove: an item that stands still, is collected by
// touch, rises over the player and tells the player its own message.
class RisingItem : public PickupItem
{
public:
    void Init(std::intptr_t parameter) override;
    void CheckContact(const RwV3d* playerPosition) override;
    void Update(RwReal dt) override;

protected:
    RisingItem(RwInt32 id, RwInt32 sound, RwInt32 message, GameMessageParam value)
        : m_nRisingId(id), m_nSound(sound), m_nMessage(message), m_nValue(value)
    {
    }

private:
    RwInt32 m_nRisingId;
    RwInt32 m_nSound;
    RwInt32 m_nMessage;
    GameMessageParam m_nValue;
};

class Battery final : public RisingItem
{
public:
    Battery();
    void PlaceAt(const RwV3d* position) override;
};

// Made but never spawned: the item manager refuses their ids.
class Helmet final : public RisingItem
{
public:
    Helmet();
};
class Glove final : public RisingItem
{
public:
    Glove();
};

// Coins worth 1 (309), 5 (311) and 10 (312).
class CoinItem : public PickupItem
{
public:
    explicit CoinItem(RwInt32 id) : m_nCoinId(id) {}
    void Init(std::intptr_t parameter) override;
    // The position of the frame's world matrix.
    RwV3d* GetPosition() override;
    void CheckContact(const RwV3d* playerPosition) override;
    void Update(RwReal dt) override;
    void PlaceAt(const RwV3d* position) override;

private:
    RwInt32 m_nCoinId;
};

class Coin final : public CoinItem
{
public:
    Coin() : CoinItem(ObjectType::Coin1) {}
};
class Coin5 final : public CoinItem
{
public:
    Coin5() : CoinItem(ObjectType::Coin5) {}
};
class Coin10 final : public CoinItem
{
public:
    Coin10() : CoinItem(ObjectType::Coin10) {}
};

class PowerStar final : public PickupItem
{
public:
    void Init(std::intptr_t parameter) override;
    void CheckContact(const RwV3d* playerPosition) override;
    void Update(RwReal dt) override;
    void PlaceAt(const RwV3d* position) override;

    RwInt32 IsBlinking() const { return m_bBlinking; }
    RwReal GetSpeed() const { return m_fSpeed; }

private:
    RwV3d m_vDirection{0, 1, 0};
    RwReal m_fSpeed = 0;
    RwReal m_fLifeTime = 0;
    RwInt32 m_bBlinking = 0;
    // The actor that dropped the star: the bounce passes through it.
    GameObject* m_pSource = nullptr;
};

// The item factory: a new item of the id, not initialised; null for an id
// without a class.
PickupItem* CreatePickupItem(RwInt32 id);

} // namespace objects
