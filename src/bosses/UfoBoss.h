// The boss of stage 12 (object type 507): a flying saucer running a program
// of 26 numbered states (punches, fanned shots, a rise and drop, dashes, a
// bouncing charge), a pilot that plays the saucer's state as its clip, and
// the invisible arena wall (object type 522) the saucer bounces off.
#pragma once

#include "src/bosses/BossSupport.h"
#include "src/common/bossservices.h"

namespace bosses
{

class UfoBoss;

class UfoPilot
{
public:
    void Load();
    void Attach(RwFrame* bossTop, const RwMatrix* bossMatrix);
    void Update(RwReal dt);
    // States 0 to 25 play their clip; larger ones are ignored.
    void SetState(RwInt32 state);
    void Render() const { model_.Render(); }
    void Release() { model_.Release(); }
    RwInt32 GetState() const { return state_; }

private:
    BossModel model_;
    RwFrame* bossTop_ = nullptr;
    const RwMatrix* bossMatrix_ = nullptr;
    RwInt32 state_ = 0;
};

// Object type 522: the wall mesh of the arena; it only sounds when hit.
class UfoWall : public GameObject
{
public:
    static constexpr RwInt32 Type = 522;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return model_.GetClump(); }

    void Load();
    void Start();
    void Release();

private:
    BossModel model_;
    bool registered_ = false;
    RwV3d origin_{0, 0, 0};
};

class Ufo
{
public:
    void Load();
    void Start(const RwMatrix* bossMatrix, UfoBoss* boss);
    void SetState(RwInt32 state);
    void Update(RwReal dt);
    void OnClipEnd(RwInt32 clip);
    // Turns toward the direction by gain x the side component degrees;
    // true once it faces it.
    bool TurnToward(const RwV3d& dir, RwReal gain);
    void Render() const { model_.Render(); }
    void Release();

    RwFrame* FindFrame(const char* name) const { return model_.FindFrame(name); }
    const RwMatrix* World() const { return model_.World(); }
    RwFrame* GetFrame() const { return model_.GetFrame(); }
    RwInt32 GetState() const { return state_; }
    bool IsTurning() const { return state_ == 3; }
    bool IsPunching() const { return state_ == 4 || state_ == 5; }
    RwInt32 GetMode() const { return mode_; }
    RwInt32 GetHurtFlag() const { return hurt_; }
    RwReal GetDashLeft() const { return dashLeft_; }
    RwReal GetDistanceLeft() const { return distanceLeft_; }
    RwInt32 GetBounces() const { return bounces_; }
    const BossEffect& GetDizzyEffect() const { return dizzy_; }
    bool ChargeSoundPlaying() const { return charge_.Playing(); }

    // The punch, dizzy and turn counts run on from fight to fight; tests
    // start them afresh.
    static void ResetCounters();

private:
    void hitEffects();
    void face(const RwV3d& dir);
    void move(const RwV3d& v);
    const RwV3d* center() const;
    void dizzyEffect();

    BossModel model_;
    RwInt32 mode_ = 0;
    RwInt32 state_ = 0;
    const RwMatrix* bossMatrix_ = nullptr;
    UfoBoss* boss_ = nullptr;
    RwFrame* glove_ = nullptr;
    RwFrame* center_ = nullptr;
    RwFrame* wheels_[3] = {nullptr, nullptr, nullptr};
    BossEffect wheelEffects_[3];
    RwInt32 hurt_ = 0;
    RwReal dashLeft_ = 0.0f;
    RwReal distanceLeft_ = 0.0f;
    RwV3d savedAt_{0, 0, 1};
    RwV3d savedRight_{1, 0, 0};
    RwInt32 bounces_ = 0;
    BossEffect hit_;
    BossEffect finalHit_;
    BossEffect dizzy_;
    BossSound charge_;
    const RwV3d* caster_ = nullptr;
};

class UfoBoss : public MortalBoss
{
public:
    static constexpr RwInt32 Type = 507;

    ~UfoBoss() override;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwV3d* GetPosition() override;
    RwInt32 Init() override;
    RwInt32 Release() override;
    RwV3d* GetAimPosition() override { return &matrix.pos; }
    RwInt32 Start() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    void GetThrowTarget(RwV3d* out) override;
    RwV3d* GetLockOnPosition() override;
    void Activate() override;

    // What the boss passes on to the saucer: 1001 a hit, 2001 the start.
    void SendToUfo(RwInt32 message);

    RwInt32 GetState() const { return m_nState; }
    RwInt32 GetPilotState() const { return m_nPilotState; }
    Ufo* GetUfo() const { return m_pUfo; }
    UfoPilot* GetPilot() const { return m_pPilot; }
    UfoWall* GetWall() const { return m_pWall; }

private:
    void pilotPlays(RwInt32 state);

    RwInt32 m_nState = 0;
    RwInt32 m_nPilotState = 0;
    UfoPilot* m_pPilot = nullptr;
    Ufo* m_pUfo = nullptr;
    UfoWall* m_pWall = nullptr;
    RwMatrix* m_pCenter = nullptr;
    RwFrame* m_pBossTop = nullptr;
};

} // namespace bosses
