// The stage-16 robot itself: the walking legs with the turret on top
// (RobotWalker), the upper body with its eyes and eight guns that carries out
// the two counter-attacks (RobotBody), and the pilot in the cockpit
// (RobotPilot). The parts play the clip of the action the robot boss asks
// for and report back with messages 2003 and 2004 when a step of a sequence
// ends.
#pragma once

#include "src/bosses/BossSupport.h"

namespace bosses
{

class RobotBoss;

// The robot's actions: the clip numbers of its sequences.
namespace robot
{
constexpr RwInt32 Walk = 0;
constexpr RwInt32 JumpCrouch = 1;
constexpr RwInt32 JumpFly = 2;
constexpr RwInt32 JumpLand = 3;
constexpr RwInt32 LaserCharge = 6;
constexpr RwInt32 LaserFire = 7;
constexpr RwInt32 LaserReturn = 8;
constexpr RwInt32 FlameAim = 9;
constexpr RwInt32 FlameFire = 10;
constexpr RwInt32 FlameReturn = 11;
constexpr RwInt32 Smash = 15;
constexpr RwInt32 SmashEnd = 16;
constexpr RwInt32 Flinch = 18;
constexpr RwInt32 Reel = 22;
constexpr RwInt32 ReelEnd = 24;

// The cross-fade into an action's clip.
RwReal BlendTime(RwInt32 action);
// How long a hit's colour flash plays on a part, in seconds.
constexpr RwReal HitFlashTime = 1.0f;
// The hit's colour flash on one of the robot's models.
void FlashColours(RwClump* clump);

constexpr RwReal LaserReach = 600.0f;
constexpr RwReal FlameReach = 300.0f;
constexpr RwUInt32 LineMask = 0x7fff;
} // namespace robot

class RobotPilot
{
public:
    void Load(const char* model, const char* animation, const char* clipTable);
    void Attach(RwFrame* seat, const RwMatrix* bossMatrix);
    void Update(RwReal dt);
    void Render() const { m_model.Render(); }
    void Release() { m_model.Release(); }
    void SetAction(RwInt32 n);
    // The world matrix of the seat, brought up to date.
    const RwMatrix* GetSeat() const { return FrameWorld(m_pSeat); }

private:
    BossModel m_model;
    RwFrame* m_pSeat = nullptr;
    const RwMatrix* m_pBossMatrix = nullptr;
};

class RobotBody
{
public:
    // Guns in the order left 1, right 1, left 2, right 2, ...
    static constexpr int GunCount = 8;
    // The flame leaves from right gun 2.
    static constexpr int FlameGun = 3;

    void Load();
    // The body sits on the turret's neck frame.
    void Attach(RwFrame* neck, RobotBoss* boss);
    RwInt32 SetAction(RwInt32 n);
    void OnClipEnd(RwInt32 clip);
    void Update(RwReal dt);
    void Render() const;
    void Release();

    RwFrame* FindFrame(const char* name) const { return m_model.FindFrame(name); }
    RwInt32 GetAction() const { return m_nAction; }
    RwInt32 IsEyesAimed() const { return m_bEyesAimed; }
    RwReal GetBeamFraction(int eye) const { return m_fBeam[eye]; }
    const BossEffect& GetEyeEffect(int eye) const { return m_eyeEffect[eye]; }
    const BossEffect& GetImpact(int eye) const { return m_impact[eye]; }
    const BossEffect& GetGunEffect(int gun) const { return m_gunEffect[gun]; }
    const BossEffect& GetFlameEffect() const { return m_flameEffect; }
    bool LaserSoundPlaying() const { return m_laserSound.Playing(); }
    bool FlameSoundPlaying() const { return m_flameSound.Playing(); }
    const RwMatrix& GetFlameStart() const { return m_mFlameStart; }
    const RwMatrix& GetFlameEnd() const { return m_mFlameEnd; }
    const RwMatrix* World() const { return m_model.World(); }

private:
    void charge(int eye);
    void fireLasers(RwReal dt);
    void fireFlame(RwReal dt);
    void report(RwInt32 param);
    void stopLasers();
    void stopFlame();

    BossModel m_model;
    RwInt32 m_nAction = 0;
    RwFrame* m_pNeck = nullptr;
    RwFrame* m_pWindowParent = nullptr;
    BossModel m_window;
    RwFrame* m_pGuns[GunCount] = {};
    BossEffect m_gunEffect[GunCount];
    BossEffect m_flameEffect;
    RwMatrix m_mFlameStart{};
    RwMatrix m_mFlameEnd{};
    RwFrame* m_pEyes[2] = {nullptr, nullptr};
    BossEffect m_eyeEffect[2];
    RwReal m_fBeam[2] = {10.0f, 10.0f};
    BossEffect m_impact[2];
    BossSound m_laserSound;
    BossSound m_flameSound;
    RwInt32 m_bEyesAimed = 0;
    // The charge of action 6 could not start: nothing to wait for.
    bool m_bChargeMissing = false;
    RobotBoss* m_pBoss = nullptr;
};

class RobotWalker
{
public:
    RobotWalker() = default;
    ~RobotWalker();
    RobotWalker(const RobotWalker&) = delete;
    RobotWalker& operator=(const RobotWalker&) = delete;

    void Load();
    void Attach(RwMatrix* bossMatrix, RobotBoss* boss);
    RwInt32 SetAction(RwInt32 n);
    void Update(RwReal dt);
    void Render() const;
    void Release();
    void OnClipEnd(RwInt32 clip);
    void OnStepFrame(RwInt32 frame);
    // Where the pilot sits.
    RwV3d* GetPilotPosition();

    RwInt32 GetAction() const { return m_nAction; }
    // The displacement of the robot's feet in the last update.
    const RwV3d& GetStep() const { return m_vStep; }
    RwReal GetTiltSpeed() const { return m_fTiltSpeed; }
    RwInt32 GetTiltFlag() const { return m_bTiltFlag; }
    RwInt32 GetStepFrame() const { return m_nStepFrame; }
    // Frames "Left_Foot" (0) and "Right_Foot" (1) of the legs.
    RwFrame* GetFoot(int side) const { return m_pFeet[side]; }
    const RwMatrix* GetTurret() const { return m_turret.World(); }
    RwFrame* GetTurretFrame() const { return m_turret.GetFrame(); }
    RobotBody* GetBody() const { return m_pBody; }
    RobotPilot* GetPilot() const { return m_pPilot; }

private:
    void updateTurret(RwReal dt, bool& advanceTurret);
    void startNod();
    void report(RwInt32 message, RwInt32 param);
    void stepFrameNext(RwInt32 frame);
    void vibrateNear() const;

    BossModel m_robot;
    RwInt32 m_nAction = 0;
    RwMatrix* m_pBossMatrix = nullptr;
    RobotBoss* m_pBoss = nullptr;
    RwV3d m_vStep{0, 0, 0};
    RobotPilot* m_pPilot = nullptr;
    RobotBody* m_pBody = nullptr;
    BossModel m_turret;
    RwFrame* m_pRotateParent = nullptr;
    RwFrame* m_pFeet[2] = {nullptr, nullptr};
    RwFrame* m_pNeck = nullptr;
    RwReal m_fTiltSpeed = 0.0f;
    RwInt32 m_bTiltFlag = 0;
    RwInt32 m_nStepFrame = 0;
    const RwV3d* m_pCaster = nullptr;
    RwV3d m_vPilotFallback{0, 0, 0};
};

} // namespace bosses
