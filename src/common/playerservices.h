// What the rest of the game uses of the player and of the partners: the
// screens, the HUD and the cameras read them; the stage events, the enemies,
// the objects, the bosses and the front end command them. The player
// subsystem derives the concrete classes (in a namespace of its own, since
// these names are taken here) and installs its maker; tests install doubles
// through the stage world (GetPlayer).
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

#include <cstdint>

struct RwAnimation;
struct RwMatrix;
struct RwFrame;
class AnimController;
class EnemyProperties; // src/common/enemyproperties.h

// The ground the player keeps to in stage 3's arena (x and z within these of
// the arena's middle): the boss aims its bombs inside it too.
constexpr RwReal kStageThreeReachX = 240.0f;
constexpr RwReal kStageThreeReachZ = 190.0f;

class MainChar : public GameObject
{
public:
    // The life cycle the stage drives: CreateMainChar runs Init; the stage
    // places the player at its start matrix (and again after a respawn, a
    // teleport or a swap), then calls Update and Render once a frame, and
    // DeleteMainChar runs Release when the stage is left. Each answers 1
    // (the stage takes 0 for a failure).
    virtual RwInt32 Init() = 0;
    virtual RwInt32 Place(const RwMatrix* matrix) = 0;
    virtual RwInt32 Update(RwReal dt) = 0;
    virtual RwInt32 Render() = 0;
    virtual RwInt32 Release() = 0;

    // 32-bit; the HUD draws the low 16 bits.
    virtual RwInt32 GetHitPoints() = 0;
    virtual RwInt32 GetMaxHitPoints() = 0;
    // 0 to 20.
    virtual RwInt32 GetPowerLevel() = 0;
    // 0 to 9999.
    virtual RwInt32 GetMoney() = 0;
    // The counters of the key items (ObjectType::KeyRed, KeyYellow, KeyBlue);
    // other types answer 0.
    virtual RwInt32 GetKeyCount(RwInt32 keyType) = 0;
    virtual RwInt32 GetBatteryCount() { return 0; }
    virtual RwInt32 GetPowerStars() = 0;
    // A stage event takes every power star the player holds.
    virtual void ClearPowerStars() = 0;
    // The player keeps its position and, right after it, the vector the
    // cameras follow with it; GetPosition answers the first of the two and
    // the camera manager keeps that address.
    // The frame whose world matrix's at vector is the facing the following
    // camera predicts with (may be null).
    virtual RwFrame* GetFacingFrame() = 0;
    // The player's state number (the camera manager tests 122).
    virtual RwInt32 GetStateNumber() = 0;
    // 0 when standing.
    virtual RwReal GetMoveSpeed() = 0;
    // Nonzero: no camera reset, and it releases the recentre camera.
    virtual RwInt32 GetBlockingFlag() { return 0; }
    // Nonzero: no camera reset; in stage 9 the red master camera films.
    virtual RwInt32 GetSpecialMode() { return 0; }
    // Changes the stage-9 camera heights.
    virtual RwInt32 GetSecondMode() { return 0; }
    // 1: no control (control mode 10); 0: control mode 0 again.
    virtual void SetFrozen(RwInt32 on) = 0;
    // The clothes and weapons the menu models show: puts on cloth n; takes
    // weapon n and answers its clip controller; the current weapon's
    // controller (null for none).
    virtual void ChangeCloth(RwInt32 cloth) = 0;
    virtual AnimController* ChangeWeapon(RwInt32 weapon) = 0;
    virtual AnimController* GetWeapon() = 0;

    // Set while the player can strike missiles and fists back.
    virtual RwInt32 GetCounterFlag() { return 0; }
    // The stick's direction in world space; zero at rest.
    virtual RwV3d GetMoveDirection() = 0;
    // The object the player grabs, rides or works with, and the matrix it
    // takes when it lets go of it.
    virtual void SetTarget(GameObject* object, RwMatrix* value) = 0;
    // Stage events, event cameras and objects take control of the player:
    // mode 0 stands it at the matrix in data (remembering where it stood)
    // and queues the event; -1 gives control back and returns it there; the
    // other modes walk, jump or pose it and queue the event when done.
    virtual void BeginScriptedControl(RwInt32 eventNumber, RwInt32 mode, void* data) = 0;
    // The matrix is going away with the actor that owns it: a player that
    // follows it stays where it stands.
    virtual void ForgetFollowedMatrix(const RwMatrix* matrix) = 0;

    // The keyframe animation the player's model plays (the menu model of the
    // stage plays its own clips of it); null for none.
    virtual RwAnimation* GetLoadedAnimation() { return nullptr; }

    // The block the enemies read as their target record, kept up to date
    // every frame (null for none).
    virtual EnemyProperties* GetProperties() = 0;

    // The coins picked up in this stage, which the stage's results keep.
    virtual RwInt32 GetCoinsThisStage() { return 0; }

    // A set piece that moved the player's model frame (a turning platform
    // carrying it) calls this so that the positions the player keeps
    // follow the frame.
    virtual void AfterMove() = 0;
};

// The player subsystem installs its maker at start-up. CreateMainChar makes
// the player of a kind (100 the standby character, 101 and 102 the two
// playable characters, which are their home-stage classes in stage 0, 122
// the first character's home class) with Init already run; null for other
// kinds, when it cannot be made, and while no maker is installed.
// DeleteMainChar runs Release and frees the player; null is ignored.
struct PlayerMaker
{
    MainChar* (*createMainChar)(RwInt32 kind);
    void (*deleteMainChar)(MainChar* player);
};

namespace playerservices_detail
{
inline const PlayerMaker*& playerMakerSlot()
{
    static const PlayerMaker* maker = nullptr;
    return maker;
}
} // namespace playerservices_detail

inline void SetPlayerMaker(const PlayerMaker* maker)
{
    playerservices_detail::playerMakerSlot() = maker;
}
inline MainChar* CreateMainChar(RwInt32 kind)
{
    const PlayerMaker* maker = playerservices_detail::playerMakerSlot();
    return maker != nullptr && maker->createMainChar != nullptr ? maker->createMainChar(kind)
                                                                : nullptr;
}
// Without a maker the player is released and deleted here, as the maker
// would.
inline void DeleteMainChar(MainChar* player)
{
    if (player == nullptr) return;
    const PlayerMaker* maker = playerservices_detail::playerMakerSlot();
    if (maker != nullptr && maker->deleteMainChar != nullptr)
    {
        maker->deleteMainChar(player);
        return;
    }
    player->Release();
    delete player;
}

// The stage world's swap of the playable character and the standby character:
// mode 1 places the standby character where the player stands and makes it
// the player; mode 0 brings the main character back. The stage installs it
// while it has a standby character; without one a swap does nothing.
using PlayerSwapFunction = void (*)(RwInt32 mode);
namespace playerservices_detail
{
inline PlayerSwapFunction& playerSwapSlot()
{
    static PlayerSwapFunction swap = nullptr;
    return swap;
}
} // namespace playerservices_detail
inline void SetPlayerSwap(PlayerSwapFunction swap)
{
    playerservices_detail::playerSwapSlot() = swap;
}
inline void SwapPlayerCharacter(RwInt32 mode)
{
    if (PlayerSwapFunction swap = playerservices_detail::playerSwapSlot()) swap(mode);
}

// A partner character: followers that go with the player, residents of the
// home stage, and those the selection screens show.
class StagePartner : public GameObject
{
public:
    virtual RwInt32 Init() = 0;
    // Position and facing; registers the partner while a stage runs.
    virtual RwInt32 Place(const RwMatrix* matrix) = 0;
    // The stage's per-frame call; 0 once the partner has no stamina left.
    virtual RwInt32 Update(RwReal dt) = 0;
    // Steps the running command, then the animation (the selection screens
    // call it every frame).
    virtual RwInt32 UpdateCommand(RwReal dt) = 0;
    virtual RwInt32 Render() = 0;
    virtual RwInt32 Release() = 0;
    // A scripted command: 0 stop, 1 walk to the point in parameter, 2 turn,
    // 3 set the position, 4 the direction, 5 the matrix, 6 follow the matrix
    // (null ends it), 7 play an action and wait, 8 play an action or a pose,
    // 9 show (nonzero) or hide, 10 and 11 step to the point forward or back
    // without collision. doneEvent is queued when the command ends.
    virtual void RunCommand(RwInt32 code, RwInt32 doneEvent, std::intptr_t parameter) = 0;
    // The matrix command 6 has the partner follow, or null: whoever owns
    // that matrix ends the follow before the matrix goes.
    virtual const RwMatrix* FollowedMatrix() = 0;
    // A talk event the player can start at the partner; -1 clears it.
    virtual void SetTalkEvent(RwInt32 eventNumber) = 0;
    virtual RwMatrix* GetMatrix() = 0;
    // The values the follower's friend level sets (the third below).
    virtual RwInt32 GetLevelParam1() = 0;
    virtual RwInt32 GetLevelParam2() = 0;
    // 0 while the partner stands outside the camera's view: enemies do not
    // target it then.
    virtual RwInt32 IsInView() = 0;
    // The friend level (1 to 4) and step (0 to 3) of a follower.
    virtual RwInt32 GetLevel() = 0;
    virtual RwInt32 GetStep() = 0;
    // The id of the partner's attack, which an enemy struck by it (message
    // 2100) copies.
    virtual RwInt32 GetAttackId() { return 0; }

    // Drawn by the HUD as apples of five units each.
    virtual RwInt32 GetLife() { return 0; }

    // What a small enemy struck by the partner (message 2100) reads: the
    // value it multiplies by ten for the damage, and a value of the attack
    // (the freeze strength of the partners that freeze).
    virtual RwInt32 GetLevelParam3() = 0;
    virtual RwInt32 GetAttackValue() { return 0; }

    // Nonzero while a stage event holds the partner stopped: the stage then
    // lists its type among the enemies' targets.
    virtual RwInt32 IsStopped() = 0;
};

// The partner subsystem installs its maker at start-up. CreatePartner makes
// and initialises the partner of an object type (103 to 121, 124, 125);
// null for other types and when it cannot be made. PreloadPartner passes a
// partner's files in the open pack without keeping them.
// ListSelectablePartners answers the follower types that may enter a stage
// (by the unlock words of the progress record), in a shared array that the
// next call overwrites.
struct PartnerMaker
{
    StagePartner* (*createPartner)(RwInt32 type);
    void (*preloadPartner)(RwInt32 type);
    const RwInt32* (*listSelectablePartners)(RwInt32 stageNumber, RwInt32* count);
};

// What the upgrade pickups use of the partners' progress, installed with the
// partner maker: ListUpgradablePartners answers the unlocked followers below
// the highest friend level that a pickup may stand for (in the selection
// list's shared array), AdvancePartnerLevel counts a pickup for a follower
// type (three make a level).
struct PartnerUpgrades
{
    const RwInt32* (*listUpgradablePartners)(RwInt32 stageNumber, RwInt32* count);
    void (*advancePartnerLevel)(RwInt32 type);
};

namespace playerservices_detail
{
inline const PartnerMaker*& partnerMakerSlot()
{
    static const PartnerMaker* maker = nullptr;
    return maker;
}
inline const PartnerUpgrades*& partnerUpgradesSlot()
{
    static const PartnerUpgrades* upgrades = nullptr;
    return upgrades;
}
} // namespace playerservices_detail

inline void SetPartnerMaker(const PartnerMaker* maker)
{
    playerservices_detail::partnerMakerSlot() = maker;
}
inline void SetPartnerUpgrades(const PartnerUpgrades* upgrades)
{
    playerservices_detail::partnerUpgradesSlot() = upgrades;
}
inline StagePartner* CreatePartner(RwInt32 type)
{
    const PartnerMaker* maker = playerservices_detail::partnerMakerSlot();
    return maker != nullptr && maker->createPartner != nullptr ? maker->createPartner(type)
                                                               : nullptr;
}
inline void PreloadPartner(RwInt32 type)
{
    const PartnerMaker* maker = playerservices_detail::partnerMakerSlot();
    if (maker != nullptr && maker->preloadPartner != nullptr) maker->preloadPartner(type);
}
// Without a maker no partner may enter: count 0 and null.
inline const RwInt32* ListSelectablePartners(RwInt32 stageNumber, RwInt32* count)
{
    const PartnerMaker* maker = playerservices_detail::partnerMakerSlot();
    if (maker != nullptr && maker->listSelectablePartners != nullptr)
        return maker->listSelectablePartners(stageNumber, count);
    if (count != nullptr) *count = 0;
    return nullptr;
}

// Without a maker no follower may be upgraded: count 0 and null.
inline const RwInt32* ListUpgradablePartners(RwInt32 stageNumber, RwInt32* count)
{
    const PartnerUpgrades* upgrades = playerservices_detail::partnerUpgradesSlot();
    if (upgrades != nullptr && upgrades->listUpgradablePartners != nullptr)
        return upgrades->listUpgradablePartners(stageNumber, count);
    if (count != nullptr) *count = 0;
    return nullptr;
}
inline void AdvancePartnerLevel(RwInt32 type)
{
    const PartnerUpgrades* upgrades = playerservices_detail::partnerUpgradesSlot();
    if (upgrades != nullptr && upgrades->advancePartnerLevel != nullptr)
        upgrades->advancePartnerLevel(type);
}

// The index of a partner in the three-flag records.
inline RwInt32 GetPartnerFlagIndex(RwInt32 partnerType)
{
    if (partnerType == 104) return 1;
    if (partnerType == 108) return 2;
    return 0;
}
