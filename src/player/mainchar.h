// The playable character: the class every player kind shares (the body model
// and its clips, the state machine, the pad rules, the movement with
// collision, the counters the HUD shows and the effect and sound slots), the
// two action-stage characters ch01 and ch02, the player factory, and the
// outlets through which the player plays effects, sounds and vibration.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/enemyproperties.h"
#include "src/common/playerservices.h"
#include "src/framework/audioplay.h"
#include "src/services/utility.h"

#include <cstdint>

struct RwClump;
struct RwFrame;
struct RwMatrix;
struct RwTexture;
class AnimModel;
class AnimController;
class SpecEffHandle;
class InteractiveObject;
class BossObject;
class ProgressRecord;
struct RwAtomic;

namespace player
{

// A played effect and the serial it had when it was played: the player owns
// the effect only while the handle still carries that serial.
struct EffectSlot
{
    SpecEffHandle* handle = nullptr;
    RwInt32 serial = 0;
};

// What the player plays and starts outside itself; the default outlets go to
// the stage's effect manager, the sound manager, the pad service and the
// scene switcher. Tests install recording ones.
class PlayerOutlets
{
public:
    virtual ~PlayerOutlets() = default;
    virtual SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix* matrix);
    virtual RwInt32 GetEffectSerial(SpecEffHandle* effect);
    virtual void SetEffectMatrix(SpecEffHandle* effect, const RwMatrix* matrix);
    virtual void SetEffectLoop(SpecEffHandle* effect);
    virtual void StopEffect(SpecEffHandle* effect);
    virtual SoundHandle PlaySound(RwInt32 id, RwInt32 loop, const RwV3d* position);
    virtual void StopSound(const SoundHandle& sound);
    virtual void SetSoundPosition(const SoundHandle& sound, const RwV3d* position);
    // The channel, or a negative answer when none was started.
    virtual RwInt32 StartVibration(RwInt32 pattern, RwInt32 motors);
    virtual void StopVibration(RwInt32 motors, RwInt32 channel);
    // The stage-failed overlay and its screen.
    virtual void RequestStageFailed();
    // The HUD's hook for the power-up and pickups.
    virtual void HudNotice(RwInt32 code);
    // The stage's cheats: the special gauge held full, and no harm.
    virtual RwInt32 GaugeCheatActive();
    virtual RwInt32 ProtectionCheatActive();
};
PlayerOutlets* GetPlayerOutlets();
// Null restores the default outlets.
void SetPlayerOutlets(PlayerOutlets* outlets);

// What the player reads of the pad: the framework's copy of this frame's
// record, the pressed flags of the pad service, the role table and the main
// camera's axes. Tests install a scripted source.
class PlayerInput
{
public:
    virtual ~PlayerInput() = default;
    virtual PadRecord* GetRecord();
    virtual RwInt32 IsPressed(RwInt32 word);
    virtual void ClearPressed(RwInt32 word);
    // The pad word that serves a game role (0 attack, 1 jump, 2 action,
    // 4 dodge, 5 special).
    virtual RwInt32 RoleWord(RwInt32 role);
    // The main camera's world at and right axes; false without a camera.
    virtual bool GetCameraAxes(RwV3d* at, RwV3d* right);
};
PlayerInput* GetPlayerInput();
void SetPlayerInput(PlayerInput* input);

// The button roles the player reads.
enum PlayerRole : RwInt32
{
    RoleAttack = 0,
    RoleJump = 1,
    RoleAction = 2,
    RoleDodge = 4,
    RoleSpecial = 5,
};

// The per-character numbers the shared code reads.
struct CharacterNumbers
{
    RwInt32 state122Effect = 0;
    RwInt32 throwEffectNumber = 0;
    RwInt32 state118Effect = 0;
    RwInt32 state28Effect = 0;
    RwInt32 state106Effect = 0;
    RwInt32 state33Effect = 0;
    RwInt32 state119Effect = 0;
    RwInt32 swingSound = 0;
    RwInt32 jumpSound = 0;
    RwInt32 hitVoice = 0;
    RwInt32 grabSound = 0;
    RwReal specialRadius = 0;
    RwInt32 swingFrame = 0;
};

class MainChar : public ::MainChar
{
public:
    MainChar();
    ~MainChar() override = default;

    // GameObject
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return ObjectType::Character1; }
    RwV3d* GetPosition() override { return &position; }
    RwClump* GetClump() override { return clump; }

    // Life cycle
    RwInt32 Init() override { return 1; }
    virtual RwInt32 ChangeState(RwInt32 newState);
    RwInt32 Release() override;
    virtual void HandleButtons(PadRecord* buttons, RwInt32 stick, RwV3d* direction, RwReal dt);
    virtual void RotateYaw(RwReal angle);
    virtual RwInt32 TurnToward(const RwV3d* direction, RwReal maxAngle);
    virtual void FaceDirection(const RwV3d* direction);
    virtual void BeforeMove() {}
    virtual void OnAppear() {}
    virtual void StopItemEffect() {}
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    void BeginScriptedControl(RwInt32 eventNumber, RwInt32 mode, void* data) override;
    void ForgetFollowedMatrix(const RwMatrix* matrix) override;
    void AfterMove() override {}
    virtual void SetItemVisible(RwInt32 show) { (void)show; }
    void ChangeCloth(RwInt32 cloth) override { (void)cloth; }
    AnimController* ChangeWeapon(RwInt32 weapon) override
    {
        (void)weapon;
        return itemController;
    }
    AnimController* GetWeapon() override { return itemController; }

    // What the rest of the game reads.
    RwInt32 GetHitPoints() override { return health; }
    RwInt32 GetMaxHitPoints() override { return maxHealth; }
    // Each swing's own number, so that what it strikes tells a new blow from
    // the same one reaching it again.
    RwInt32 GetAttackNumber() override { return 100 * GetObjectType() + attackSerial; }
    RwInt32 GetPowerLevel() override { return specialGauge; }
    RwInt32 GetMoney() override { return money; }
    RwInt32 GetKeyCount(RwInt32 keyType) override;
    RwInt32 GetPowerStars() override { return powerStars; }
    void ClearPowerStars() override { powerStars = 0; }
    RwFrame* GetFacingFrame() override { return frame; }
    RwInt32 GetStateNumber() override { return state; }
    RwReal GetMoveSpeed() override { return groundSpeed; }
    void SetFrozen(RwInt32 on) override;
    RwV3d GetMoveDirection() override;
    void SetTarget(GameObject* object, RwMatrix* value) override;
    EnemyProperties* GetProperties() override { return senseRecord; }

    // The common part of the action characters' Init.
    RwInt32 LoadModelSet(const char* modelFile, const char* animationFile, const char* clipFile,
                         const char* texturePath, const char* extra);
    void UpdateSenseRecord();
    // A hit test by the attacker's facing, offered beside the message
    // handling and used by none of the game's attackers: an attacker of
    // kind 1 standing close and facing the player knocks it back (state 51
    // when the player faces it, 55 from behind); 1.
    RwInt32 ReactToHitByFacing(EnemyProperties* attacker);
    // The body back at the point the last placement made (no caller in the
    // game: respawns place the player anew).
    void ReturnToRespawnPoint();
    void UpdateGaugeEffect();
    void UpdateCameraFade(RwReal dt);
    void BeginDown();
    // While the player is down: true, and once the death effect has ended
    // the player leaves the play (active 0) and the stage-failed screens are
    // asked for. False when the player is not down.
    bool StepDown();
    // Hands the play to the standby character (hit by the changing projectiles).
    void SwapToStandby();
    // Takes the body 500 units down, out of the play, for a swap.
    void SinkOutOfPlay();
    // The blink after a hit (immunity mode 3) for one frame: the body shows
    // and hides by turns until the seconds have run, then immunity ends.
    void StepBlink(RwReal dt, RwReal seconds);
    // The scripted control's event goes to the stage's queue and is cleared.
    void QueueScriptedEvent();
    // The stage's cameras follow the stage's player (after a swap).
    void RetargetCameras();
    RwInt32 IsRecoiling() const { return immunityMode == 1 || immunityMode == 2 ? 1 : 0; }

    // The clip callbacks of the body model.
    static void OnClipEnd(RwInt32 clip, void* data);
    static void OnAnimEvent(RwInt32 frame, void* data);
    static void OnBlendDone(RwInt32 clip, void* data);

    // Effect slots.
    void PlayInto(EffectSlot& slot, RwInt32 number, const RwMatrix* matrix);
    void StopSlot(EffectSlot& slot);
    bool SlotLive(const EffectSlot& slot);
    void PlaySoundAt(RwInt32 id);
    void StopVoice();
    void StopMotors21();

    // Movement pieces (the per-frame update's dispatch).
    void MoveOnGround(RwReal dt);
    void MoveInAir(RwReal dt);
    void limitToPullPoint(BossObject* boss, RwV3d& delta);
    void MoveHop(RwReal dt);
    void MoveKnockBack(RwReal dt);
    void MoveTumble(RwReal dt);
    void MoveSideStep(RwReal dt);
    void MoveSlide(RwReal dt, RwReal speed);
    // Moves by the displacement slid along what it meets, following the
    // ground; lastMove keeps the move asked for.
    void SlideMove(RwV3d displacement);
    void GatherInput(RwReal dt);

    // The collision registry's calls with the player as mover.
    RwInt32 MoveAndSlide(RwV3d* displacement, RwReal radius, RwUInt32 mask, RwInt32 follow,
                         RwInt32 raise, GameObject* skip);
    RwInt32 SweepSphere(const RwV3d* displacement, RwReal radius, RwUInt32 mask, RwInt32 raise,
                        GameObject* skip);
    void Translate(const RwV3d& displacement);
    RwV3d WorldFacing();
    RwV3d LocalFacing();
    RwV3d WorldPosition();
    // The positions the player keeps (ground, saved, its own) from where its
    // frame stands, for a frame placed by something other than a move.
    void KeepPositionsWithFrame();
    bool ForwardDownSweepHits(RwReal dt);

    // Attacks and objects.
    void RunAttackSweeps(RwReal dt);
    RwV3d TipPosition();
    GameObject* LineHit(const RwV3d& to);
    void WallEffect();
    void SwingSweep();
    void HeavySwing();
    void ThrowFollow();
    void SpawnThrownItem();
    void LandingBlast();
    void SpinHits(RwReal dt);
    void SpecialBlast(RwReal dt);
    void AreaMessage(RwReal radius, RwUInt32 mask, RwInt32 message, RwInt32 senderType,
                     GameMessageParam param);
    bool ChooseAttackTarget(RwV3d& aim);
    void MoveSpin(RwReal dt);
    void SpinMove(RwV3d displacement);
    void MoveWithObject(RwReal dt);
    void MoveCarrying(RwReal dt);
    void MoveGrabDash(RwReal dt);

    // Fields, in the order the class lays them out.
    RwInt32 coinsThisStage = 0;
    RwInt32 spare = 0;
    RwV3d lastMove{0, 0, 0};
    RwV3d groundPosition{0, 0, 0};
    RwV3d position{0, 0, 0};
    // Right after the position: the cameras read the pair.
    RwV3d savedPosition{0, 0, 0};
    RwClump* clump = nullptr;
    RwFrame* frame = nullptr;
    AnimModel* animModel = nullptr;
    RwInt32 state = 0;
    RwFrame* handFrame = nullptr;
    RwClump* itemClump = nullptr;
    RwClump* itemSource = nullptr;
    RwFrame* tipFrame = nullptr;
    RwV3d lastTipPosition{0, 0, 0};
    AnimController* itemController = nullptr;
    JumpArc* jumpArc = nullptr;
    RwInt32 airborne = 0;
    RwReal jumpSpeed = 0;
    GameObject* interactTarget = nullptr;
    GameObject* standObject = nullptr;
    GameObject* targetObject = nullptr;
    RwMatrix* targetValue = nullptr;
    EffectSlot trailEffect;
    RwReal powerUpTime = 0;
    EffectSlot powerUpEffect;
    RwReal blinkTime = 0;
    EffectSlot groundEffect;
    EffectSlot bodyEffect1;
    EffectSlot bodyEffect2;
    EffectSlot centreEffect;
    EffectSlot swingEffect;
    EffectSlot tipEffect;
    EffectSlot dodgeEffect;
    RwInt32 dodgeSound = 0;
    EffectSlot readyEffect;
    EffectSlot deathEffect;
    RwV3d knockback{0, 0, 0};
    RwV3d pushVelocity{0, 0, 0};
    GameObject* attackTarget = nullptr;
    RwInt32 vibration[3] = {-1, -1, -1}; // motors 3, 2 and 1
    RwReal scriptedAnimSpeed = 1;
    RwReal groundSpeed = 0;
    RwReal sideStepSpeed = 0;
    RwReal turnSpeed = 0;
    EffectSlot throwEffect;
    EffectSlot specialEffect;
    RwFrame* specialEffectFrame = nullptr;
    RwInt32 specialEffectNumber = 0;
    SoundHandle voice;
    CharacterNumbers numbers;
    RwInt32 immunityMode = 0;
    RwReal idleTime = 0;
    RwReal specialRadiusNow = 0;
    RwInt32 attackRequest = 0;
    RwInt32 followUp[3] = {0, 0, 0}; // second attack, third attack, grab
    RwInt32 followUpDirection = 0;
    RwInt32 airAttackDone = 0;
    RwInt32 launched = 0;
    RwInt32 wallHitShown = 0;
    RwInt32 enemyHitFelt = 0;
    RwInt32 jumpArmed = 1;
    RwInt32 dodgeArmed = 1;
    RwInt32 attackArmed = 1;
    RwInt32 actionArmed = 1;
    RwInt32 visible = 1;
    RwInt32 active = 0;
    RwInt32 hitFlag = 0;
    RwInt32 lastHitKind = 0;
    RwReal appearDelay = 0;
    RwReal inputDelay = 0;
    RwInt32 fadeDone = 1;
    RwInt32 slipCount = 0;
    RwReal fadeLevel = 255;
    RwUInt8 fadeAlpha = 255;
    RwUInt8 fadeState = 0;
    RwInt32 health = 0;
    RwInt32 maxHealth = 0;
    RwInt32 specialGauge = 0;
    RwReal spinCharge = 0;
    RwInt32 money = 0;
    RwInt32 redKeys = 0;
    RwInt32 blueKeys = 0;
    RwInt32 yellowKeys = 0;
    RwInt32 powerStars = 0;
    RwInt32 altAttack = 0;
    RwInt32 attackSerial = 0;
    RwInt32 scripted = 0;
    RwInt32 scriptedEvent = 0;
    RwV3d scriptedTarget{0, 0, 0};
    RwInt32 scriptedMode = 0;
    RwMatrix* scriptedMatrix = nullptr;
    RwV3d inputDirection{0, 0, 0};
    RwInt32 stickClass = 0;
    RwInt32 bounceRequest = 0;
    // Set while a landing on a bouncer enters the running jump, whose entry
    // then keeps the bounce's arc.
    RwInt32 highBounce = 0;
    GameObject* skipObject = nullptr;
    RwInt32 trailCount = 0;
    EnemyProperties* senseRecord = nullptr;
    RwInt32 attacking = 0;
    RwV3d respawnPoint{0, 0, 0};
    RwFrame* centreFrame = nullptr;
    RwInt32 groundCheck = 1;
    RwInt32 noDamage = 0;
    // The frame's sum of the two stick axes (the walk speed reads it).
    RwInt32 stickSum = 0;
    // Set by BeginDown: the update waits for the death effect, or fails the
    // stage at once when none could be played.
    RwInt32 downStarted = 0;
    // Buttons pressed while the base camera held the input back, one bit a
    // pad word: they count as pressed in the first frame the input is back.
    std::uint32_t heldPresses = 0;

private:
    // The frame's pressed flag of a pad word, the held-back presses with it.
    bool pressedWord(RwInt32 word);
    void clearPressedWord(RwInt32 word);
    // While the base camera flies: the presses are kept and a release arms
    // its role again, so that nothing the player pressed is lost.
    void holdInputBack();
    void runStateRule(PadRecord* buttons, RwInt32 stick);
    bool useRule(PadRecord* buttons);
    void commonRules(PadRecord* buttons, RwInt32 stick);
    void pushRule(PadRecord* buttons, RwInt32 stick);
    RwInt32 exitActions(RwInt32 newState, bool& skipEntry);
    RwInt32 entryActions(RwInt32 newState, bool& refusedAnswer);
    RwInt32 hitEntry(RwInt32 newState);
    void releaseHeld();
    void throwInteractTarget();
    void launchAtClipEnd();
    RwReal launchReach();
    void clipEnd(RwInt32 clip);
    void startItemClip(RwInt32 newState);
    void enemyAttackHit(RwInt32 kind, const EnemyProperties* attacker);
    void objectHit(RwInt32 message, RwInt32 kind, GameObject* sender, const RwV3d* at);
    void heal(RwInt32 itemType);
    void healEffects();
    void bossContact(RwInt32 kind, GameObject* sender, GameMessageParam param);
    void knockAway(RwInt32 kind, RwV3d direction);
    void partnerGift(RwInt32 partnerType);
    bool swingBlocked(GameObject* hit);
    void followEffects();
    void setBodyAlpha(RwUInt8 alpha, bool clearModulation, bool setModulation);
};

// The state a body clip's end leads the standing player to: 0, with a set
// attack request cleared.
constexpr RwInt32 kStandingState = 0;

// The action-stage characters.
class MainCharCh01 : public MainChar
{
public:
    RwInt32 GetObjectType() override { return ObjectType::Character1; }
    RwInt32 Init() override;
    RwInt32 ChangeState(RwInt32 newState) override;
    RwInt32 Release() override;
    void RotateYaw(RwReal angle) override;
    RwInt32 TurnToward(const RwV3d* direction, RwReal maxAngle) override;
    void FaceDirection(const RwV3d* direction) override;
    void BeforeMove() override;
    void AfterMove() override;
    void OnAppear() override;
    void StopItemEffect() override;
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;

    RwClump* leftShoe = nullptr;
    RwClump* rightShoe = nullptr;
    RwFrame* leftShoeFrame = nullptr;
    RwFrame* rightShoeFrame = nullptr;
    SpecEffHandle* itemEffect = nullptr;
    RwTexture* bodyTexture = nullptr;
    RwTexture* clothTexture = nullptr;
    RwInt32 chosenItem = 0;

private:
    // Runs a turn of the body about the "Center" frame.
    template <class Turn> RwInt32 aboutCentre(Turn turn);
    void centrePositions();
    void placeShoes();
};

class MainCharCh02 : public MainChar
{
public:
    RwInt32 GetObjectType() override { return ObjectType::Character2; }
    RwInt32 Init() override;
    RwInt32 ChangeState(RwInt32 newState) override;
    RwInt32 Release() override;
    void HandleButtons(PadRecord* buttons, RwInt32 stick, RwV3d* direction, RwReal dt) override;
    void BeforeMove() override;
    void AfterMove() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    void SetItemVisible(RwInt32 show) override;

    RwAtomic* atomics[3] = {nullptr, nullptr, nullptr};
};

// The standby character: swapped in when ch01 is hit by the projectiles that
// change it, it stands, walks and jumps for nine seconds and swaps back.
class MainCharCh00 : public MainChar
{
public:
    RwInt32 GetObjectType() override { return ObjectType::CharacterSpecial; }
    RwInt32 Init() override;
    RwInt32 ChangeState(RwInt32 newState) override;
    RwInt32 Release() override;
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    void BeginScriptedControl(RwInt32 eventNumber, RwInt32 mode, void* data) override;
    void SwapBack();

    static void OnStandbyClipEnd(RwInt32 clip, void* data);
    static void OnFootstep(RwInt32 frame, void* data);

    SoundHandle loopSound;

private:
    RwInt32 hit(bool front);
    void playClip(RwInt32 clip, bool withEnd, RwReal blend);
    void move(RwReal dt, const PadRecord& pad);
    void land(const RwV3d& delta);
    // The registry's slide from where the body stands rather than from the
    // kept position, without following the ground; 0 without a registry.
    RwInt32 slideFromBody(RwV3d* delta);
};

// The shared clip-end counter of state 7 (every player object shares it).
RwInt32& DashRepeatCounter();

// The quantised stick deflection of a sum of the two axes' sizes.
RwInt32 StickClassOf(RwInt32 sum);
// The special gauge when full: a full gauge gives the area attack, half of
// it the special move.
constexpr RwInt32 kFullGauge = 20;
// The special gauge and the money a stage starts with: the record's, brought
// into what play can reach (a gauge of 0 to 20, money of 0 to the most a
// record holds), since a save file from outside may hold any word there.
RwInt32 RecordGauge(const ProgressRecord* record);
RwInt32 RecordMoney(const ProgressRecord* record);

// The horizontal unit direction the stick points in, read against the main
// camera (world axes without one); false, direction untouched, when it has
// no horizontal length.
bool CameraStickDirection(RwInt32 side, RwInt32 forward, RwV3d& direction);
// The same against given horizontal axes.
bool StickDirectionOn(const RwV3d& at, const RwV3d& right, RwInt32 side, RwInt32 forward,
                      RwV3d& direction);

// Steps the begun pack stream past one kind's models and animations (100
// ch00, 101 and 122 ch01, 102 ch02), reading them with the reader's discard
// flag set; the flag is clear afterwards. Nothing in the game calls it: each
// character's Init reads its own files.
void PreloadMainCharResources(RwInt32 kind);

// The environment-map look of a body, an atomic callback for
// RwClumpForAllAtomics: the atomic's render callback is kept in the stage
// world (the first one met) and replaced by one that sets the reflection of
// every material with a material effect to 0.5 and then draws with the kept
// one. No model of the game installs it.
RwAtomic* PlayerInstallEnvMapRenderCB(RwAtomic* atomic, void* data);
RwAtomic* PlayerEnvMapRender(RwAtomic* atomic);

// The standby character's render forwarding: the atomic's render callback is
// kept in the stage world's slot when that is still empty, and the atomic
// draws through ForwardAtomicRender, which draws with the kept callback (the
// engine's own when none is kept) and answers the atomic.
RwAtomic* InstallAtomicRenderForwarder(RwAtomic* atomic);
RwAtomic* ForwardAtomicRender(RwAtomic* atomic);

// The factory the start-up installs.
MainChar* CreatePlayer(RwInt32 kind);
void DeletePlayer(::MainChar* player);
void InstallPlayerMaker();
void RemovePlayerMaker();

} // namespace player
