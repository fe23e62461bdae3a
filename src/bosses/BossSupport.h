// What every boss and boss part shares: the outlets through which they play
// sounds and special effects (tests install recording doubles), a held effect
// that is touched only while its handle's serial is the one seen at play
// time, a model part (clump, clips and a frame even when the model is
// missing), and small vector and matrix helpers.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/bossservices.h"
#include "src/common/gameobject.h"
#include "src/framework/audioplay.h"
#include "src/services/AnimModel.h"

struct RwClump;
struct RwFrame;
class SpecEffHandle;
class MainChar;

namespace bosses
{

class BossOutlets
{
public:
    virtual ~BossOutlets() = default;
    // Sounds through the framework's audio player; positional ids take the
    // position.
    virtual SoundHandle PlaySound(RwInt32 id, const RwV3d* position, RwInt32 loop);
    // Whether a sound that gave no handle was only switched off: the game runs
    // without sound and the sound is loaded. A sound that is not loaded is
    // missing whether sound is on or off.
    virtual bool SoundSwitchedOff(RwInt32 id);
    virtual void StopSound(const SoundHandle& handle);
    virtual void MoveSound(const SoundHandle& handle, const RwV3d* position);
    // Effects through the stage's special-effect table; null when the stage
    // has none, the number is missing or every handle is busy.
    virtual SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix* matrix);
    virtual RwUInt32 GetEffectSerial(SpecEffHandle* effect);
    virtual void SetEffectMatrix(SpecEffHandle* effect, const RwMatrix* matrix);
    virtual void SetEffectLoop(SpecEffHandle* effect);
    virtual void StopEffect(SpecEffHandle* effect);
};

// Never null: without installed outlets the defaults answer.
BossOutlets& GetBossOutlets();
void SetBossOutlets(BossOutlets* outlets);

// A started effect and the serial its handle had then.
struct BossEffect
{
    SpecEffHandle* handle = nullptr;
    RwUInt32 serial = 0;

    bool Held() const { return handle != nullptr; }
    // True while the handle still belongs to the holder.
    bool Owned() const;
    // Plays the effect (looping when asked) into the holder; false when the
    // table gave no handle.
    bool Play(RwInt32 number, const RwMatrix* matrix, bool loop);
    // Moves the effect while it is the holder's.
    void Follow(const RwMatrix* matrix) const;
    // Stops the effect while it is the holder's, and empties the holder.
    void Stop();
    // Forgets the effect without stopping it.
    void Drop() { *this = BossEffect{}; }
};

// A looping or single sound the holder may stop.
struct BossSound
{
    SoundHandle handle;

    bool Playing() const { return handle.IsValid(); }
    void Play(RwInt32 id, const RwV3d* position, RwInt32 loop);
    // Starts a looping sound unless it plays already.
    void Loop(RwInt32 id, const RwV3d* position);
    void Move(const RwV3d* position) const;
    void Stop();
    void Forget() { handle = SoundHandle{}; }
};

// A sound played once and not kept.
void PlayOnce(RwInt32 id, const RwV3d* position);
// An effect played once and not kept.
void PlayOnceEffect(RwInt32 number, const RwMatrix* matrix);

// One model of a boss: the clump read from the open pack's stream in its
// turn, its clips, and a frame. A missing model is reported and leaves a
// part with a frame of its own and no clips, so that the boss still moves
// and fights where the model would be.
class BossModel
{
public:
    BossModel() = default;
    ~BossModel();
    BossModel(const BossModel&) = delete;
    BossModel& operator=(const BossModel&) = delete;

    // Reads the clump (with the image search path given, the model's own
    // image folder when null, the current one when empty) and, when anm and
    // anc are given, its clips.
    void Load(const char* dff, const char* anm, const char* anc, const char* imagePath);
    // A copy of another part's model: its clump cloned (nothing is read from
    // the stream for it, and a missing model's frame is copied) and its clips
    // read anew when anm and anc are given, else shared with the source.
    void LoadCopy(const BossModel& source, const char* anm, const char* anc);
    // The same with the source's clips shared.
    void CloneFrom(const BossModel& other) { LoadCopy(other, nullptr, nullptr); }
    void Release();

    RwClump* GetClump() const { return clump_; }
    RwFrame* GetFrame() const;
    // The named frame below the model's root; the root when there is none
    // (reported once, here).
    RwFrame* FindFrame(const char* name) const;
    // The named frame, or null when the model has none.
    RwFrame* FindExactFrame(const char* name) const;
    // The frame's local matrix becomes the matrix.
    void Place(const RwMatrix* matrix) const;
    const RwMatrix* World() const;
    RwInt32 Play(RwInt32 clip, AnimModelCallback handler, RwReal blend, void* data);
    // The clip last asked for (-1 before any), kept with or without clips.
    RwInt32 GetClip() const { return clip_; }
    // The slide of the planted foot in this step (null unless the clips
    // have footsteps and no cross-fade runs).
    RwV3d* Advance(RwReal dt);
    // The clips, null when the model has none.
    AnimModel* GetAnim() const
    {
        return anim_ != nullptr && anim_->GetModelClump() != nullptr ? anim_ : nullptr;
    }
    void Render() const;

private:
    RwClump* clump_ = nullptr;
    RwFrame* ownFrame_ = nullptr;
    AnimModel* anim_ = nullptr;
    RwInt32 clip_ = -1;
};

// The world matrix of a frame, brought up to date; null for no frame.
RwMatrix* FrameWorld(RwFrame* frame);
// The frame's local matrix becomes the matrix, marked dirty.
void PlaceFrame(RwFrame* frame, const RwMatrix* matrix);

// The stage's player, its position and its health (0 without a player).
MainChar* StagePlayer();
const RwV3d* PlayerPosition();
RwInt32 PlayerHealth();
RwInt32 PlayerType();
// Distance from the player to a point; a large value without a player.
RwReal PlayerDistance(const RwV3d& point);

// The identity with its flags, as the engine makes it.
RwMatrix IdentityMatrix();

// The objects of the masked lists within a radius of a point (the skipped
// object apart) get a contact push from the sender.
void PushAround(GameObject* skip, const RwV3d& centre, RwReal radius, RwUInt32 mask,
                GameObject* sender, RwInt32 senderType, PushRecord& push);

// A boss the player can beat: its life, the protection after a hit during
// which it blinks, and the release that happens once.
class MortalBoss : public BossObject
{
public:
    MortalBoss() = default;
    MortalBoss(const MortalBoss&) = delete;
    MortalBoss& operator=(const MortalBoss&) = delete;

    RwInt32 GetLife() override { return m_nLife; }
    // Whether this is a hidden frame of the blink: the boss is not drawn.
    bool IsHidden() const;
    RwReal GetHitTimer() const { return m_fHitTimer; }
    // Beaten and let go: whatever is still running for it stops reading its
    // parts, whose frames went with the release.
    bool IsReleased() const { return m_bReleased; }

protected:
    // True, the request cleared, when the player's stunning attack asked the
    // boss to sit this update out.
    bool TakeSkippedUpdate();
    // The hit protection runs down by the frame's time, to 0.
    void CountDownHitTimer(RwReal dt);

    RwInt32 m_nLife = 0;
    RwReal m_fHitTimer = 0.0f;
    bool m_bReleased = false;
};

} // namespace bosses
