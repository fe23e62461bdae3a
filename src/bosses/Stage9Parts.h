// The pieces the stage-9 tank boss is built from: the tank body (object type
// 509) whose clips carry every attack, its eight cannons, its four caster
// tires, the lid over the hatch, and the pilot (object type 521) that pops
// out through the lid and is the only target of the player's direct attacks.
// The boss makes and owns them all; see Stage9Boss.h.
#pragma once

#include "src/bosses/BossSupport.h"

class AnimController;

namespace bosses
{

class TankBoss;
class BossTank;

// Projectiles, effects and sounds of the tank and its pieces.
namespace tank
{
constexpr RwInt32 CannonBall = 606;
constexpr RwInt32 Missile = 612;
constexpr RwInt32 TornadoBomb = 613;
constexpr RwInt32 BarrageBomb = 631;
constexpr RwInt32 MuzzleFlash = 133;
constexpr RwInt32 PilotHurtEffect = 6703;
constexpr RwInt32 DamageSmoke = 11601;
constexpr RwInt32 HeavySmoke = 11602;
constexpr RwInt32 ThrowSound = 601;
constexpr RwInt32 BarrageEndSound = 633;
constexpr RwInt32 PilotOutSound = 634;
} // namespace tank

class TankCannon
{
public:
    // Reads the first cannon's model and clips.
    void Load();
    // A new cannon whose model copies this one's and shares its clips.
    TankCannon* Clone() const;
    void Attach(RwMatrix* mount, BossTank* owner);
    void Update(RwReal dt);
    void Render() const { m_model.Render(); }
    void Release() { m_model.Release(); }
    void SetState(RwInt32 n);
    // The clip-end handler of the cannon's clips.
    void OnClipEnd(RwInt32 clip);

    RwInt32 GetState() const { return m_nState; }
    RwInt32 GetClip() const { return m_model.GetClip(); }
    const RwMatrix* GetMuzzle() const { return m_pMuzzle; }

private:
    void play(RwInt32 state, RwInt32 clip, RwReal blend);
    void fire(RwInt32 type, const RwV3d& direction);

    BossModel m_model;
    RwInt32 m_nState = 0;
    RwMatrix* m_pMount = nullptr;
    RwFrame* m_pMuzzleFrame = nullptr;
    RwMatrix* m_pMuzzle = nullptr;
    BossTank* m_pOwner = nullptr;
};

class TankTire
{
public:
    void Load();
    TankTire* Clone() const;
    void Attach(RwMatrix* mount, const RwMatrix* bossMatrix, BossTank* tank);
    void Update(RwReal dt);
    void Render() const { m_model.Render(); }
    void Release() { m_model.Release(); }
    // The world position of the frame that touches the ground: the last one
    // of a depth-first walk of the model's hierarchy (the root without one).
    RwV3d* GetContactPoint();

    RwFrame* GetFrame() const { return m_model.GetFrame(); }

private:
    void turnToward(const RwV3d& target, const RwV3d& cross, RwReal step);

    BossModel m_model;
    RwMatrix* m_pMount = nullptr;
    const RwMatrix* m_pBossMatrix = nullptr;
    BossTank* m_pTank = nullptr;
    RwFrame* m_pContact = nullptr;
};

// The lid over the pilot's hatch: a model of its own with its clips, placed
// on the body's "Lid_of_Body" frame.
class TankLid
{
public:
    using EndHandler = void (*)(RwInt32 clip, void* data);

    void Load();
    void Release();
    // Plays the clip once with the handler at its end (none when null).
    void Play(RwInt32 clip, EndHandler handler, void* data);
    void Place(const RwMatrix* matrix) const { PlaceFrame(frame(), matrix); }
    void Advance(RwReal dt);
    void Render() const;

    // The clip last asked for (-1 before any).
    RwInt32 GetClip() const { return m_nClip; }

private:
    RwFrame* frame() const;

    RwClump* m_pClump = nullptr;
    RwFrame* m_pOwnFrame = nullptr;
    AnimController* m_pAnim = nullptr;
    RwInt32 m_nClip = -1;
};

// Object type 509.
class BossTank : public GameObject
{
public:
    static constexpr RwInt32 Type = 509;
    static constexpr int CannonCount = 8;
    static constexpr int TireCount = 4;
    // The tires in the order the boss probes the ground with them.
    enum Tire
    {
        TireL = 0,
        TireR = 1,
        TireB = 2,
        TireF = 3
    };

    BossTank() = default;
    ~BossTank() override;
    BossTank(const BossTank&) = delete;
    BossTank& operator=(const BossTank&) = delete;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return m_model.GetClump(); }

    // Reads the body, the cannons, the tires and the lid; the boss is the
    // one the tank reports to.
    void Load(TankBoss* boss);
    void Start(RwMatrix* bossMatrix);
    void Release();
    void Update(RwReal dt, RwInt32 moving);
    void Render() const;
    void SetState(RwInt32 n);
    // A clip of the attacks is running (clips 5 to 19).
    bool IsBusy() const { return m_nClip >= 5 && m_nClip <= 19; }
    void UpdateDamageSmoke();
    RwFrame* GetUfoTopFrame() const;
    // The clip-end handler of every clip after Load.
    void OnClipEnd(RwInt32 clip);

    RwInt32 GetClip() const { return m_nClip; }
    bool IsMoving() const { return m_bMoving != 0; }
    RwInt32 GetCannonIndex() const { return m_nCannonIndex; }
    TankCannon* GetCannon(int i) const { return m_pCannons[i]; }
    TankTire* GetTire(int i) const { return m_pTires[i]; }
    TankLid* GetLid() { return &m_lid; }
    TankBoss* GetBoss() const { return m_pBoss; }
    const RwMatrix* World() const { return m_model.World(); }
    const RwMatrix* BayLeft() const { return m_pBayLeft; }
    const RwMatrix* BayRight() const { return m_pBayRight; }
    const BossEffect& GetSmoke() const { return m_smoke; }
    const BossEffect& GetHeavySmoke() const { return m_heavySmoke; }

private:
    void play(RwInt32 clip, RwReal blend);
    void allCannons(RwInt32 n);
    void tellBoss(RwInt32 message, GameMessageParam param);
    void throwTornado(const RwMatrix* bay);
    void dropMissile(const RwMatrix* bay);

    BossModel m_model;
    RwInt32 m_nClip = 25;
    RwMatrix* m_pBossMatrix = nullptr;
    TankCannon* m_pCannons[CannonCount] = {};
    RwInt32 m_nCannonIndex = 0;
    TankTire* m_pTires[TireCount] = {};
    RwMatrix* m_pBayLeft = nullptr;
    RwMatrix* m_pBayRight = nullptr;
    RwFrame* m_pLidFrame = nullptr;
    TankLid m_lid;
    RwInt32 m_bMoving = 0;
    BossEffect m_smoke;
    BossEffect m_heavySmoke;
    TankBoss* m_pBoss = nullptr;
    const RwV3d* m_pCaster = nullptr;
    bool m_bRegistered = false;
    RwV3d m_vOrigin{0, 0, 0};
};

// Object type 521.
class TankPilot : public GameObject
{
public:
    static constexpr RwInt32 Type = 521;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwV3d* GetPosition() override;

    void Load(const char* model, const char* animation, const char* clipTable);
    void Attach(RwFrame* mountFrame, const RwMatrix* bossMatrix, TankBoss* boss);
    void Update(RwReal dt);
    void Render() const;
    void SetState(RwInt32 n);
    void Release();
    // The clip-end handler of the pilot's clips.
    void OnClipEnd(RwInt32 clip);
    // The end of the lid's opening clip.
    void OnLidOpened();

    RwInt32 GetState() const { return m_nState; }
    RwInt32 IsHurt() const { return m_bHurt; }
    RwInt32 IsExposed() const { return m_bExposed; }
    RwReal GetClock() const { return m_fClock; }
    TankLid* GetLid() const { return m_pLid; }

private:
    void play(RwInt32 state, RwInt32 clip, RwReal blend);

    BossModel m_model;
    RwMatrix* m_pMount = nullptr;
    const RwMatrix* m_pBossMatrix = nullptr;
    RwInt32 m_nState = 0;
    RwInt32 m_bHurt = 0;
    RwInt32 m_bExposed = 0;
    TankBoss* m_pBoss = nullptr;
    RwReal m_fClock = 0.0f;
    TankLid* m_pLid = nullptr;
    bool m_bRegistered = false;
    RwV3d m_vOrigin{0, 0, 0};
};

} // namespace bosses
