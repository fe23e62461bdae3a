// The eight follower classes: each one's model, level table, constants and
// clip ends. ch11 (the jumping stomp) attacks; the others follow, dodge,
// take hits, recharge and teleport as the family does.
#pragma once

#include "src/player/FollowerPartner.h"
#include "src/services/AnimController.h"

namespace player
{
// A follower class's own numbers.
struct FollowerClass
{
    RwInt32 type;
    const char* folder;
    const char* model;
    const char* animation;
    const char* clips;
    FollowerLevel levels[3];
    RwReal speedScale;
    RwReal runScale;
    RwInt32 hitSound;
    RwReal heightLimit; // 0: none
    RwReal motion3Speed;
    RwInt32 menuWalkSound;
    RwReal placedInterval; // set after the family's placement; 0: none
};

// The class numbers of a follower type, or null.
const FollowerClass* FindFollowerClass(RwInt32 type);

// A follower of the numbers of its class; the clip ends every class shares.
class FollowerMember : public FollowerPartner
{
public:
    explicit FollowerMember(const FollowerClass& numbers) : numbers_(numbers) {}
    RwInt32 GetObjectType() override { return numbers_.type; }
    RwInt32 Init() override;
    RwInt32 Place(const RwMatrix* matrix) override;
    void ApplyLevel() override;
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetLevelParam3() override;

    static void OnClipEnd(RwInt32 clip, void* partner);
    // The class's own clip ends; false lets the shared ones run.
    virtual bool ClipEnded(RwInt32 clip, bool& skipDone)
    {
        (void)clip;
        (void)skipDone;
        return false;
    }

    const FollowerClass& numbers_;

protected:
    // The attackers' search: not while an attack runs (motions 13, 15, 16)
    // or out of view; a target found starts the attack (motion 13).
    void aimAtNearestEnemy();
    // Turns toward the target unless it stands at the partner's own point.
    void turnToTarget(RwReal rate);
    // The running clip's end that brings a stopped partner to a stand,
    // unless it would stand covering the player.
    bool standsWhenStoppedNear() const
    {
        return stopped != 0 && playerDistance < kNear && inView != 0 && !inSightLine;
    }
    // The clip ends every class but ch02 takes as the family does: clip 3
    // leaves a waiting command running, the startled, backing and landing
    // clips end standing, the running clip stands when stopped near. False
    // for any other clip.
    bool familyClipEnded(RwInt32 clip, bool& skipDone);
    // The end of the hit clip: spent, the partner stays down and a waiting
    // command runs on; otherwise it stands, its recharge countdown started
    // first when asked and not already running.
    void standAfterHit(bool& skipDone, bool startRecharge);
    // A hit that lands while no command or teleport runs: what the hand
    // shows drops.
    bool idleHit(RwInt32 message) const
    {
        return message == Message::Hit && teleportPending == 0 && commandState == CommandIdle;
    }
    // Message 2100 to the object, its parameter the partner's forward axis.
    void strikeAlongForward(GameObject* object);
    // The clip now playing; -1 without a model.
    RwInt32 currentClip() const;
    // The frame takes the matrix as its transform.
    static void putFrameAt(RwFrame* frame, const RwMatrix* matrix);
    static void destroyClump(RwClump*& clump);
    static void releaseController(AnimController*& controller);

    RwV3d strikeAxis{0, 0, 1};
};

// ch11: leaps onto its target along a timed arc and stomps it.
class StompFollower : public FollowerMember
{
public:
    static constexpr RwInt32 kTakeOffEvent = 2706;
    static constexpr RwInt32 kBounceEvent = 2760;

    explicit StompFollower(const FollowerClass& numbers) : FollowerMember(numbers) {}
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Release() override;
    void SetMotion(RwInt32 motionNumber) override;
    void FindTarget() override;
    void TrackTarget(RwReal dt) override;
    bool ClipEnded(RwInt32 clip, bool& skipDone) override;

    static void OnFrameEvent(RwInt32 event, void* partner);
    void startArc(const RwV3d& landing, RwReal flightTime);

    JumpArc* stompArc = nullptr;
    RwInt32 jumping = 0;
};
} // namespace player
