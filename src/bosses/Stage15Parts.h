// The pieces the stage-15 ship boss is built from: the ship (object type
// 519) with its glass mask, whose states carry the whole attack cycle; the
// rotating double laser; the six power units (object types 513 to 515) on
// the arena; and the pilot figure that rides the ship's "boss_root" frame.
// The boss makes and owns them all; see Stage15Boss.h.
#pragma once

#include "src/bosses/BossSupport.h"

#include <vector>

namespace bosses
{

class Stage15Boss;

// Projectiles, effects, sounds and sender types of the ship and its pieces.
namespace ship
{
constexpr RwInt32 ReturnShot = 623;
constexpr RwInt32 AimedShot = 625;
constexpr RwInt32 ShipSender = 624;
constexpr RwInt32 LaserSender = 623;
constexpr RwInt32 ExplodingBomb = 239;
constexpr RwInt32 SmallEnemyKind = 13;
constexpr RwInt32 PullableObject = 241;
constexpr RwInt32 UnitDownEffect = 420;
constexpr RwInt32 EnemyArrivedEffect = 394;
constexpr RwInt32 BombArrivedEffect = 395;
constexpr RwInt32 ShockRingEffect = 41901;
constexpr RwInt32 ChargeEffect = 40301;
constexpr RwInt32 PullOpenEffect = 42101;
constexpr RwInt32 PullHoldEffect = 42102;
constexpr RwInt32 PullCloseEffect = 42103;
constexpr RwInt32 DamageSmoke = 1201;
constexpr RwInt32 HeavySmoke = 1202;
constexpr RwInt32 LaserSound = 534;
constexpr RwInt32 ShockRingSound = 644;
constexpr RwInt32 PullSound = 642;
} // namespace ship

// Object types 513, 514 and 515: one projectile hit brings a unit down.
class PowerUnit : public GameObject
{
public:
    PowerUnit() = default;
    ~PowerUnit() override = default;
    PowerUnit(const PowerUnit&) = delete;
    PowerUnit& operator=(const PowerUnit&) = delete;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return m_nType; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return m_model.GetClump(); }

    // 0 for a type other than 513 to 515 (nothing is read then).
    RwInt32 Load(RwInt32 type);
    // A new unit of the same type whose model copies this one's.
    PowerUnit* Clone() const;
    void Attach(const RwMatrix* matrix, Stage15Boss* boss);
    void Update(RwReal dt) { (void)dt; }
    void Render() const { m_model.Render(); }
    void Release();

    RwInt32 GetHitsLeft() const { return m_nHitsLeft; }
    const RwMatrix* World() const { return m_model.World(); }

private:
    RwInt32 m_nType = 0;
    BossModel m_model;
    Stage15Boss* m_pBoss = nullptr;
    RwInt32 m_nHitsLeft = 0;
    bool m_bRegistered = false;
    RwV3d m_vOrigin{0, 0, 0};
};

// Two red beams turning about a point 10 above the boss position; they
// report when they touch the player.
class LordLaser
{
public:
    static constexpr RwReal TurnRate = 50.0f; // degrees a second
    static constexpr RwReal Reach = 320.0f;
    static constexpr RwReal Offset = 30.0f;
    static constexpr RwReal Raise = 10.0f;

    LordLaser() = default;
    ~LordLaser();
    LordLaser(const LordLaser&) = delete;
    LordLaser& operator=(const LordLaser&) = delete;

    void Load();
    void Init(const RwMatrix* bossMatrix, Stage15Boss* boss);
    void Update(RwReal dt);
    void Render() const;
    void Release();

    RwReal GetGate() const { return m_fGate; }
    const RwV3d& GetEndA() const { return m_vEndA; }
    const RwV3d& GetEndB() const { return m_vEndB; }
    const RwMatrix* BeamA() const { return m_beamA.World(); }
    const RwMatrix* BeamB() const { return m_beamB.World(); }
    const RwColorRGBA& GetColour() const { return m_Colour; }
    bool SoundPlaying() const { return m_sound.Playing(); }

    // The program-wide template the beams are copied from, and how many
    // beams copy it now.
    static bool HasTemplate();
    static RwInt32 GetLaserClumps();

private:
    void testBeam(const BossModel& beam, RwV3d& end, bool& hitPlayer);

    BossModel m_beamA;
    BossModel m_beamB;
    RwFrame* m_pRoot = nullptr;
    Stage15Boss* m_pBoss = nullptr;
    RwReal m_fGate = 0.0f;
    BossSound m_sound;
    RwV3d m_vEndA{0, 0, 0};
    RwV3d m_vEndB{0, 0, 0};
    RwColorRGBA m_Colour{255, 0, 0, 255};
    bool m_bLoaded = false;
};

// Object type 519.
class BossShip : public GameObject
{
public:
    static constexpr RwInt32 Type = 519;
    static constexpr int RingSize = 5;
    static constexpr int CaptureSlots = 10;

    // The states.
    static constexpr RwInt32 Closed = 0;
    static constexpr RwInt32 Opening = 1;
    static constexpr RwInt32 ReturnFire = 2;
    static constexpr RwInt32 ShockRing = 3;
    static constexpr RwInt32 Shots = 4;
    static constexpr RwInt32 Reinforcements = 5;
    static constexpr RwInt32 PullOpens = 6;
    static constexpr RwInt32 PullHolds = 7;
    static constexpr RwInt32 PullCloses = 8;
    static constexpr RwInt32 Closing = 9;

    BossShip() = default;
    ~BossShip() override;
    BossShip(const BossShip&) = delete;
    BossShip& operator=(const BossShip&) = delete;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return m_model.GetClump(); }

    void Load();
    void Attach(RwMatrix* matrix, Stage15Boss* boss);
    void Update(RwReal dt);
    void Render() const;
    void Release();
    void SetState(RwInt32 n);
    RwFrame* GetPilotFrame() const;
    void UpdateDamageSmoke();
    // The clip-end handler of the ship's clips.
    void OnClipEnd(RwInt32 clip);

    RwInt32 GetState() const { return m_nState; }
    RwInt32 IsOpen() const { return m_bOpen; }
    RwReal GetClock() const { return m_fClock; }
    RwReal GetRadius() const { return m_fRadius; }
    RwInt32 GetShots() const { return m_nShots; }
    RwInt32 GetCaptured() const { return m_nCaptured; }
    GameObject* GetCapturedSlot(int i) const { return m_pCaptured[i]; }
    RwInt32 GetShotType(int i) const { return m_nShotType[i]; }
    const RwV3d& GetShotTarget(int i) const { return m_vShotTarget[i]; }
    RwInt32 GetRingRead() const { return m_nRingRead; }
    RwInt32 GetRingWrite() const { return m_nRingWrite; }
    RwInt32 GetClip() const { return m_model.GetClip(); }
    RwInt32 GetMaskClip() const { return m_mask.GetClip(); }
    const BossEffect& GetSmoke() const { return m_smoke; }
    const BossEffect& GetHeavySmoke() const { return m_heavySmoke; }
    const BossEffect& GetStageEffect() const { return m_stageEffect; }
    const BossEffect& GetChargeEffect() const { return m_chargeEffect; }
    const RwMatrix* World() const { return m_model.World(); }
    const RwMatrix* MaskWorld() const { return m_mask.World(); }
    // The centre frame's world position as of the last update.
    const RwV3d& Centre();
    // The ball drawn this frame: false when none; else its alpha.
    bool BallAlpha(RwUInt8& alpha) const;

private:
    void play(RwInt32 clip);
    void advance(RwReal dt);
    bool unitsStand() const;
    void tellBoss(RwInt32 message, GameMessageParam param);
    void shockRing(RwReal dt);
    void pull();
    void returnFire();
    void aimedShot();

    BossModel m_model;
    RwInt32 m_nState = Closed;
    RwMatrix* m_pMatrix = nullptr;
    Stage15Boss* m_pBoss = nullptr;
    BossModel m_mask;
    RwFrame* m_pMaskMount = nullptr;
    RwFrame* m_pCentre = nullptr;
    RwInt32 m_nShotType[RingSize] = {};
    RwV3d m_vShotTarget[RingSize] = {};
    RwInt32 m_nRingRead = 0;
    RwInt32 m_nRingWrite = 0;
    RwReal m_fClock = 0.0f;
    RwReal m_fRadius = 0.0f;
    RwInt32 m_nShots = 0;
    BossEffect m_stageEffect;
    GameObject* m_pCaptured[CaptureSlots] = {};
    RwInt32 m_nCaptured = 0;
    // What has reached the ship in this pull: gone into it, it is not taken
    // again (an enemy still vanishing there would arrive over and over).
    std::vector<GameObject*> m_arrived;
    BossEffect m_chargeEffect;
    BossEffect m_smoke;
    BossEffect m_heavySmoke;
    RwInt32 m_bOpen = 0;
    // The opening clip ended while the boss stood still: the next order to
    // open goes straight on to the attack it would have started.
    RwInt32 m_bOpenedWhileStill = 0;
    RwV3d m_vCentre{0, 0, 0};
    RwV3d m_vOrigin{0, 0, 0};
    bool m_bRegistered = false;
};

// The figure on the ship, drawn only in the second phase.
class ShipPilot
{
public:
    void Load(const char* model, const char* animation, const char* clipTable);
    void Attach(RwFrame* mountFrame, Stage15Boss* boss);
    void Update(RwReal dt);
    void Render() const;
    void Release() { m_model.Release(); }
    void SetState(RwInt32 n);
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender, GameMessageParam param);
    // The clip-end handler of the figure's clips.
    void OnClipEnd(RwInt32 clip);

    RwInt32 GetState() const { return m_nState; }
    RwInt32 GetClip() const { return m_model.GetClip(); }
    RwInt32 IsHit() const { return m_bHit; }
    const RwMatrix* World() const { return m_model.World(); }

private:
    void play(RwInt32 state, RwReal blend);

    BossModel m_model;
    const RwMatrix* m_pMount = nullptr;
    Stage15Boss* m_pBoss = nullptr;
    RwInt32 m_nState = 0;
    RwInt32 m_bHit = 0;
};

} // namespace bosses
