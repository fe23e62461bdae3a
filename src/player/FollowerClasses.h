// The followers that fight each in their own way: ch10 dashes, ch14 charges
// and rests, ch15 bites and feeds on what it defeats, ch09 throws puddings,
// ch12 throws recovery items to the player, ch13 throws bananas and ch02
// swings a frying pan. The family does the following, dodging, stamina and
// teleports; these classes add the attack, its clips and their models.
#pragma once

#include "src/player/FollowerMembers.h"

namespace player
{
// ch10: a wind-up at double speed, then a dash that strikes whatever it
// meets. Stage events may order the same attack (command 7, action 3).
class DashFollower : public FollowerMember
{
public:
    static constexpr RwInt32 kArrivalSound = 10015;
    explicit DashFollower(const FollowerClass& numbers) : FollowerMember(numbers) {}
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 UpdateCommand(RwReal dt) override;
    RwInt32 Release() override;
    void RunCommand(RwInt32 code, RwInt32 doneEvent, std::intptr_t parameter) override;
    void FindTarget() override;
    void TrackTarget(RwReal dt) override;
    bool ClipEnded(RwInt32 clip, bool& skipDone) override;
};

// ch14: a wind-up toward the target, then a straight charge that strikes the
// first thing it runs into; between fights it may rest (motion 1).
class ChargeFollower : public FollowerMember
{
public:
    explicit ChargeFollower(const FollowerClass& numbers) : FollowerMember(numbers) {}
    RwInt32 Place(const RwMatrix* matrix) override;
    void SetMotion(RwInt32 motionNumber) override;
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void FindTarget() override;
    void TrackTarget(RwReal dt) override;
    bool ClipEnded(RwInt32 clip, bool& skipDone) override;

    RwInt32 chargeSoundPlayed = 0;
};

// ch15: a charge with the mouth open; it regains stamina when an enemy it
// bit is defeated, never over time.
class BiterFollower : public FollowerMember
{
public:
    explicit BiterFollower(const FollowerClass& numbers) : FollowerMember(numbers) {}
    RwInt32 Init() override;
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Release() override;
    void FindTarget() override;
    void TrackTarget(RwReal dt) override;
    bool ClipEnded(RwInt32 clip, bool& skipDone) override;

    EffectSlot chargeEffect;
    EffectSlot biteEffect;
    RwFrame* mouthFrame = nullptr;
    GameObject* bittenEnemy = nullptr;
};

// What ch09 and ch12 share: the thing they throw shows in the hand, and a
// recharge that is a clip of their own (motion 8) during which the next one
// shows. A throw needs more stamina than the class's throwing mark; a hit
// below it starts the recharge, and the recharge countdown runs on while
// the stamina stays below the class's rested mark.
class HandFollower : public FollowerMember
{
public:
    HandFollower(const FollowerClass& numbers, RwInt32 throwingMark, RwInt32 restedMark)
        : FollowerMember(numbers), throwingMark(throwingMark), restedMark(restedMark)
    {
    }
    RwInt32 Place(const RwMatrix* matrix) override;
    void SetMotion(RwInt32 motionNumber) override;
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void FindTarget() override {}
    bool ClipEnded(RwInt32 clip, bool& skipDone) override;

    RwFrame* handFrame = nullptr;
    RwInt32 itemShown = 0;
    RwInt32 recharging = 0;

protected:
    const RwInt32 throwingMark;
    const RwInt32 restedMark;

    // The body, the hand and a clone of the projectile's model in it.
    RwInt32 loadWithHeld(RwInt32 ammoType, RwClump*& held);
    // Where a throw starts: the held model, else the hand, else the root.
    RwV3d throwStart(RwClump* held);
    // The throw at the end of the ready clip, with its sound.
    virtual void throwHeld() = 0;
    // The recharge clip starts: the class's own part of it.
    virtual void startRecharge() = 0;
    // The recharge clip ends, or is left for another motion than standing.
    virtual void leaveRecharge() { itemShown = 0; }
    // The end of the recharge clip: a stamina point; the countdown runs on
    // while the stamina is below the rested mark.
    void finishRecharge();
    void dropToStand()
    {
        recharging = 0;
        SetMotion(FollowerMotion::Stand);
    }
};

// ch09: throws a pudding at each of as many enemies in front of it as its
// friend level.
class PuddingFollower : public HandFollower
{
public:
    static constexpr RwInt32 kPudding = 607;
    explicit PuddingFollower(const FollowerClass& numbers) : HandFollower(numbers, 3, 5) {}
    RwInt32 Init() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 Release() override;
    void FindTarget() override;
    void TrackTarget(RwReal dt) override;

    static void OnRechargeBlended(RwInt32 clip, void* partner);
    void throwPuddings();

    RwClump* pudding = nullptr;
    AnimController* puddingAnimation = nullptr;

protected:
    void throwHeld() override;
    void startRecharge() override;
    void leaveRecharge() override;
};

// ch12: does not fight; throws recovery items at the player whose health
// runs low.
class HealerFollower : public HandFollower
{
public:
    static constexpr RwInt32 kRecoveryItem = 628;
    explicit HealerFollower(const FollowerClass& numbers) : HandFollower(numbers, 2, 3) {}
    RwInt32 Init() override;
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 Release() override;
    void OnBump(RwInt32 objectType) override;
    void FindTarget() override;
    bool ClipEnded(RwInt32 clip, bool& skipDone) override;

    RwClump* item = nullptr;
    RwV3d throwTarget{0, 0, 0};
    RwInt32 healWanted = 0;

protected:
    void throwHeld() override;
    void startRecharge() override { itemShown = 1; }
};

// ch13: throws bananas; between fights it may eat one.
class BananaFollower : public FollowerMember
{
public:
    static constexpr RwInt32 kBanana = 616;
    explicit BananaFollower(const FollowerClass& numbers) : FollowerMember(numbers) {}
    RwInt32 Init() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 Release() override;
    void SetMotion(RwInt32 motionNumber) override;
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void FindTarget() override;
    void TrackTarget(RwReal dt) override;
    bool ClipEnded(RwInt32 clip, bool& skipDone) override;

    RwFrame* handFrame = nullptr;
    RwClump* heldBanana = nullptr;
    AnimController* heldAnimation = nullptr;
    RwClump* thrownBanana = nullptr;
    RwClump* peel = nullptr;
    AnimController* peelAnimation = nullptr;
    RwInt32 heldShown = 0;
    RwInt32 thrownShown = 0;
    RwInt32 peelShown = 0;

private:
    void playClipKeepingMotion(RwInt32 clip);
};

// ch02: chases a visible enemy, swings its pan when it bumps into it and
// strikes what lies at the pan's striking point. It never dodges.
class PanFollower : public FollowerMember
{
public:
    explicit PanFollower(const FollowerClass& numbers) : FollowerMember(numbers) {}
    RwInt32 Init() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 Release() override;
    void SetMotion(RwInt32 motionNumber) override;
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void OnBump(RwInt32 objectType) override;
    void FindTarget() override;
    void TrackTarget(RwReal dt) override;
    bool ClipEnded(RwInt32 clip, bool& skipDone) override;

    // The chase's own stuck detector, shared by every ch02 of the stage.
    struct Stuck
    {
        RwV3d movement{0, 0, 0};
        RwReal time = 0.0f;
    };
    static Stuck& StuckDetector();

    RwFrame* handFrame = nullptr;
    RwClump* pan = nullptr;
    RwClump* panAsRead = nullptr;
    RwFrame* panFrame = nullptr;
    RwFrame* strikeFrame = nullptr;
    AnimController* panAnimation = nullptr;

private:
    void setPanClip(RwInt32 clip);
    void rebuildPan();
};
} // namespace player
