// The parts of the stage-3 boss that carry and arm it: the bedding with the
// worm, the box body that takes the hits and throws hand bombs, and the two
// laser towers with their guns and beams (the seat is in greenseat.h). The
// boss hands every part its own state and updates and draws them in the
// order bedding, lasers, seat, body.
#pragma once

#include "src/bosses/BossSupport.h"

namespace bosses
{

class Stage3Boss;

class Bedding
{
public:
    void Load();
    // Takes the boss matrix and casts a shadow when the stage has shadows.
    void Start(const RwMatrix* bossMatrix);
    void SetState(RwInt32 state);
    void Update(RwReal dt);
    void Render() const { model_.Render(); }
    void Release();
    RwFrame* FindFrame(const char* name) const { return model_.FindFrame(name); }
    RwInt32 GetState() const { return state_; }

private:
    BossModel model_;
    RwInt32 state_ = 0;
    const RwMatrix* bossMatrix_ = nullptr;
    const RwV3d* caster_ = nullptr;
};

// A blow that told shows on the body: the data set's red hit flash pulses
// over its colours for BoxBodyFlashTime seconds, started anew by each blow.
constexpr RwReal BoxBodyFlashTime = 0.6f;
void FlashBoxBody(RwClump* clump);

// Object type 510: sits on the seat's "Boss" frame, passes the hits it
// takes on to the boss and raises and throws hand bombs between the laser
// volleys.
class BoxBody : public GameObject
{
public:
    static constexpr RwInt32 Type = 510;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return model_.GetClump(); }

    void Load();
    void Attach(RwFrame* seatBoss, Stage3Boss* boss);
    void SetState(RwInt32 state);
    void Update(RwReal dt);
    void Render() const;
    void Release();
    // The clip-end handler of the body's clips.
    void OnClipEnd(RwInt32 clip);
    // The throw of a raised bomb toward the player, scattered.
    void Throw();

    RwInt32 GetState() const { return state_; }
    RwInt32 GetClip() const { return model_.GetClip(); }
    // Reaching for, holding or having thrown a bomb.
    bool IsThrowing() const { return state_ >= 5 && state_ <= 7; }
    RwInt32 GetHurtFlag() const { return hurt_; }
    RwInt32 GetStunFlag() const { return stun_; }
    RwInt32 GetThrowsDone() const { return throwsDone_; }
    RwInt32 GetThrowBudget() const { return throwBudget_; }
    RwFrame* FindFrame(const char* name) const { return model_.FindFrame(name); }

private:
    void play(RwInt32 state, RwInt32 clip, RwReal blend);
    bool lasersFiring() const;
    RwInt32 bossState() const;
    bool abovePhaseLife() const;

    BossModel model_;
    RwFrame* seatBoss_ = nullptr;
    Stage3Boss* boss_ = nullptr;
    RwFrame* handBomb_ = nullptr;
    RwClump* bomb_ = nullptr;
    RwInt32 state_ = 0;
    RwInt32 hurt_ = 0;
    RwInt32 stun_ = 0;
    RwInt32 throwsDone_ = 0;
    RwInt32 throwBudget_ = 2;
    bool registered_ = false;
    RwV3d fallback_{0, 0, 0};
};

// One rotating laser of a gun: grows from the muzzle while the towers fire
// and reports what it touches with a laser hit.
class LaserBeam
{
public:
    void Init(RwFrame* muzzle, Stage3Boss* boss);
    void Start();
    void Stop();
    void Update(RwReal dt, RwReal time);

    RwReal GetLength() const { return length_; }
    const RwMatrix& GetMatrix() const { return beam_; }
    const BossEffect& GetBeamEffect() const { return beamEffect_; }
    const BossEffect& GetSpark() const { return spark_; }
    // The beam's target beat the boss: the gun's frames are gone.
    bool BossGone() const;

private:
    void aim();

    RwReal length_ = 150.0f;
    RwMatrix beam_{};
    RwFrame* muzzle_ = nullptr;
    Stage3Boss* boss_ = nullptr;
    BossEffect spark_;
    BossEffect beamEffect_;
};

class LaserGun
{
public:
    // The gun phases the towers pass on.
    static constexpr RwInt32 Hurt = 2;
    static constexpr RwInt32 Frozen = 5;
    static constexpr RwInt32 Charge = 10;
    static constexpr RwInt32 Fire = 11;
    static constexpr RwInt32 CoolDown = 12;
    static constexpr RwInt32 Idle = 13;

    void Load(const char* dff, const char* anm, const char* anc);
    void Attach(RwFrame* worm, const char* muzzle1, const char* muzzle2, Stage3Boss* boss);
    void Update(RwReal dt, RwInt32 phase, RwReal time);
    void SetState(RwInt32 state);
    void Render() const { model_.Render(); }
    void StopSounds() { firing_.Stop(); }
    void Release();
    RwFrame* FindFrame(const char* name) const { return model_.FindFrame(name); }
    RwFrame* FindExactFrame(const char* name) const { return model_.FindExactFrame(name); }

    RwReal spinRate = 0.0f;
    RwInt32 chargeEffect = 17600;

    RwInt32 GetState() const { return state_; }
    const LaserBeam& GetBeam(int i) const { return beams_[i]; }
    bool FiringSoundPlaying() const { return firing_.Playing(); }
    const RwMatrix* World() const { return model_.World(); }

private:
    void stopBeams();
    void followMuzzles();

    BossModel model_;
    RwFrame* muzzle_[2] = {nullptr, nullptr};
    RwFrame* worm_ = nullptr;
    RwInt32 state_ = 0;
    RwInt32 lastPhase_ = 0;
    BossEffect muzzleEffect_[2];
    LaserBeam beams_[2];
    BossSound firing_;
};

// The two guns on the worm and their 21-second cycle: 4 s charge, 10 s
// firing, 7 s cool-down.
class LaserTowers
{
public:
    static constexpr RwReal Cycle = 21.0f;

    void Load();
    void Attach(RwFrame* topWorm, RwFrame* bottomWorm, Stage3Boss* boss);
    void SetState(RwInt32 state);
    void Update(RwReal dt);
    void Render() const;
    void StopSounds();
    void Release();

    bool IsFiring() const { return firing_ != 0; }
    RwInt32 GetState() const { return state_; }
    RwReal GetTimer() const { return timer_; }
    LaserGun& Top() { return top_; }
    LaserGun& Bottom() { return bottom_; }
    bool CoolDownSoundPlaying() const { return coolDown_.Playing(); }

private:
    void updateGuns(RwReal dt, RwInt32 phase, RwReal time);

    RwInt32 state_ = 0;
    LaserGun top_;
    LaserGun bottom_;
    Stage3Boss* boss_ = nullptr;
    RwInt32 firing_ = 0;
    RwReal timer_ = Cycle;
    BossSound coolDown_;
};

} // namespace bosses
