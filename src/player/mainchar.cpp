// The player's class, factory, model set, placement, release and the services
// other objects call.
#include "src/player/mainchar.h"
#include "src/player/HomeStage.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/bossservices.h"
#include "src/common/debugout.h"
#include "src/common/frontendservices.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/framework/CheatMatcher.h"
#include "src/framework/PadManager.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/framework.h"
#include "src/services/AnimController.h"
#include "src/services/AnimModel.h"
#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "src/services/vec3.h"
#include "src/services/qvbasecamera.h"
#include "src/ui/UIManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace player
{

// Outlets ------------------------------------------------------------------------------

SpecEffHandle* PlayerOutlets::PlayEffect(RwInt32 number, const RwMatrix* matrix)
{
    SpecEffMan* manager = GetSpecEffMan();
    return manager != nullptr ? manager->PlaySpecEff(number, matrix) : nullptr;
}
// The -1 for a null handle is only a filler answer. SlotLive tests the handle before it compares
// serials, so an empty slot cannot pass as live even when its stored serial is -1 too.
RwInt32 PlayerOutlets::GetEffectSerial(SpecEffHandle* effect)
{
    return effect != nullptr ? effect->GetSerial() : -1;
}
void PlayerOutlets::SetEffectMatrix(SpecEffHandle* effect, const RwMatrix* matrix)
{
    if (effect != nullptr) effect->SetMatrix(matrix);
}
void PlayerOutlets::SetEffectLoop(SpecEffHandle* effect)
{
    if (effect != nullptr) effect->SetLoop();
}
void PlayerOutlets::StopEffect(SpecEffHandle* effect)
{
    if (effect != nullptr) effect->Stop();
}
// The position is unpacked into a plain float array because the audio player takes floats. With no
// position the array holds zeros, but null goes to PlaySE in its place, so the zeros are not
// mistaken for a spot at the world's origin.
SoundHandle PlayerOutlets::PlaySound(RwInt32 id, RwInt32 loop, const RwV3d* position)
{
    AudioPlayer* audio = GetAudioPlayer();
    if (audio == nullptr) return {};
    const float at[3] = {position != nullptr ? position->x : 0.0f,
                         position != nullptr ? position->y : 0.0f,
                         position != nullptr ? position->z : 0.0f};
    return audio->PlaySE(id, loop, position != nullptr ? at : nullptr);
}
void PlayerOutlets::StopSound(const SoundHandle& sound)
{
    AudioPlayer* audio = GetAudioPlayer();
    if (audio != nullptr && sound.IsValid()) audio->StopSE(sound);
}
void PlayerOutlets::SetSoundPosition(const SoundHandle& sound, const RwV3d* position)
{
    AudioPlayer* audio = GetAudioPlayer();
    if (audio == nullptr || !sound.IsValid() || position == nullptr) return;
    const float at[3] = {position->x, position->y, position->z};
    audio->SetSEPosition(sound, at);
}
RwInt32 PlayerOutlets::StartVibration(RwInt32 pattern, RwInt32 motors)
{
    PadService* pads = GetPadService();
    // Both -2 and the -1 kept in idle vibration fields are negative, while 0 is a usable channel.
    // Callers therefore test for >= 0, as StopVibration and StopMotors21 do.
    return pads != nullptr ? pads->StartVibration(pattern, motors, -1) : -2;
}
void PlayerOutlets::StopVibration(RwInt32 motors, RwInt32 channel)
{
    PadService* pads = GetPadService();
    if (pads != nullptr && channel >= 0) pads->StopVibration(motors, channel);
}
void PlayerOutlets::RequestStageFailed()
{
    // The two requests stand alone: a missing scene switcher does not keep the screen from being
    // shown, nor the other way round.
    if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestSubState(18);
    if (UIManager* ui = GetUIManager()) ui->ShowScreen(34, -1, -1, 0);
}
void PlayerOutlets::HudNotice(RwInt32 code)
{
    if (UIManager* ui = GetUIManager()) ui->HudNoOp(code);
}
RwInt32 PlayerOutlets::GaugeCheatActive()
{
    return IsCheatActive(kCheatFullPower);
}
RwInt32 PlayerOutlets::ProtectionCheatActive()
{
    return IsCheatActive(kCheatInvincible);
}

namespace
{
PlayerOutlets defaultOutlets;
// This pointer is not null after any call here, since SetPlayerOutlets puts the default object
// back when given null. Callers can use GetPlayerOutlets without a check. An installed object
// stays the property of whoever installed it and has to outlive its use here.
PlayerOutlets* outletsSlot = &defaultOutlets;
PlayerInput defaultInput;
PlayerInput* inputSlot = &defaultInput;
// Handed out when there is no framework, so that GetRecord has a record to return. It is one
// shared, writable object: whatever a caller changes in it is still there at the next call.
PadRecord emptyRecord{};
} // namespace

PlayerOutlets* GetPlayerOutlets()
{
    return outletsSlot;
}
void SetPlayerOutlets(PlayerOutlets* outlets)
{
    outletsSlot = outlets != nullptr ? outlets : &defaultOutlets;
}

PadRecord* PlayerInput::GetRecord()
{
    Framework* framework = GetFramework();
    return framework != nullptr ? &framework->padCopy : &emptyRecord;
}
RwInt32 PlayerInput::IsPressed(RwInt32 word)
{
    PadService* pads = GetPadService();
    return pads != nullptr && pads->GetEdge(word) != 0 ? 1 : 0;
}
void PlayerInput::ClearPressed(RwInt32 word)
{
    if (PadService* pads = GetPadService()) pads->ClearEdge(word);
}
RwInt32 PlayerInput::RoleWord(RwInt32 role)
{
    // Roles 0 to 8 index the table; anything else answers word 0 without touching it.
    return role >= 0 && role < 9 ? ButtonRoleTable[role] : 0;
}
bool PlayerInput::GetCameraAxes(RwV3d* at, RwV3d* right)
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->mainCamera : nullptr;
    RwFrame* cameraFrame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    // Both outputs are left alone on this path. CameraStickDirection counts on that, as it fills
    // in world axes beforehand and ignores the answer.
    if (cameraFrame == nullptr) return false;
    const RwMatrix* m = RwFrameGetWorldMatrix(cameraFrame);
    *at = m->at;
    *right = m->right;
    return true;
}

PlayerInput* GetPlayerInput()
{
    return inputSlot;
}
void SetPlayerInput(PlayerInput* input)
{
    inputSlot = input != nullptr ? input : &defaultInput;
}

RwInt32& DashRepeatCounter()
{
    // A function-local static gives one counter for the whole program. It is returned by
    // reference, so callers change it in place.
    static RwInt32 counter = 0;
    return counter;
}

bool CameraStickDirection(RwInt32 side, RwInt32 forward, RwV3d& direction)
{
    RwV3d at{0, 0, 1};
    RwV3d right{1, 0, 0};
    GetPlayerInput()->GetCameraAxes(&at, &right);
    return StickDirectionOn(at, right, side, forward, direction);
}

bool StickDirectionOn(const RwV3d& at, const RwV3d& right, RwInt32 side, RwInt32 forward,
                      RwV3d& direction)
{
    // The right axis is subtracted, so a positive side value points against it. With at (0,0,1)
    // and right (1,0,0), side 100 and forward 100 give (-100,0,100), about (-0.71,0,0.71) once
    // normalised. Leaving out the y parts keeps the direction level when the camera looks up or
    // down.
    const RwV3d d{forward * at.x - side * right.x, 0, forward * at.z - side * right.z};
    return vec3::normalise(direction, d);
}

RwInt32 RecordGauge(const ProgressRecord* record)
{
    // A stored value of 35 comes out as 20 and one of -3 as 0; a null record counts as an empty
    // gauge.
    return record != nullptr ? std::clamp<RwInt32>(record->carriedValue, 0, kFullGauge) : 0;
}

RwInt32 RecordMoney(const ProgressRecord* record)
{
    return record != nullptr ? std::clamp<RwInt32>(record->money, 0, kMostMoney) : 0;
}

RwInt32 StickClassOf(RwInt32 sum)
{
    // Each limit belongs to the class above it: 399 gives 0, 400 and 799 give 300, 800 gives 900,
    // and 1000 or more gives 1200. GetMoveDirection takes any class above 0 as a moving stick.
    if (sum < 400) return 0;
    if (sum < 800) return 300;
    if (sum < 1000) return 900;
    return 1200;
}

// Construction and the model set ------------------------------------------------------

MainChar::MainChar()
{
    voice = SoundHandle{};
}

namespace
{
// RwFrameForAllChildren hands the callback the children of root, so root's own name is not tested
// here.
RwFrame* childNamed(RwFrame* root, const char* name)
{
    FrameSearch search;
    std::strncpy(search.name, name, sizeof(search.name) - 1);
    RwFrameForAllChildren(root, FindFrameByName, &search);
    return search.found;
}

ProgressRecord* progress()
{
    return GetProgressRecord();
}
} // namespace

// Builds what the player owns: the sense record, the cloned clump, the animation model and the
// jump arc. Earlier pointers are overwritten without being freed, so call it once per object or
// after Release. It answers 0 only when no model could be cloned; the sense record exists by then,
// and CreatePlayer frees it through Release.
RwInt32 MainChar::LoadModelSet(const char* modelFile, const char* animationFile,
                               const char* clipFile, const char* texturePath, const char* extra)
{
    (void)modelFile;
    (void)extra;
    senseRecord = new EnemyProperties;
    senseRecord->Clear();
    senseRecord->Int(EnemyWord::Id) = 0;
    senseRecord->Int(EnemyWord::State) = 1;
    senseRecord->Int(EnemyWord::Str) = 20;
    // Enemies tell the player's block from another attacker's by its type:
    // their conditions on the player's approach, facing and blows hold
    // only for a block of type 1.
    senseRecord->Int(EnemyWord::ObjectType) = 1;
    senseRecord->SetV3d(EnemyWord::Position, groundPosition);
    // The word after the position is the record's scale; the two after it
    // stay 0 from the clearing.
    senseRecord->Real(EnemyWord::Position + 3) = 1.0f;
    // The cloths and items the character reads next are found on its own
    // texture path.
    if (texturePath != nullptr) RwImageSetSearchPath(texturePath);

    clump = CloneCharOverlayClump();
    if (clump == nullptr)
    {
        DebugPrintf("player: the character pack holds no model to clone\n");
        return 0;
    }
    frame = RwClumpGetFrame(clump);
    RwMatrix* local = RwFrameGetMatrix(frame);
    // Keeps the new body 100 units below the origin until Place moves it. The matrix is written
    // directly, so it must be marked changed and the frame marked dirty, or the world matrices
    // below it could keep their old values.
    local->pos.y = -100.0f;
    RwMatrixMarkChanged(local);
    RwFrameMarkDirty(frame);
    centreFrame = childNamed(frame, "Center");
    handFrame = childNamed(frame, "hand");

    animModel = new AnimModel;
    animModel->Load(clump, animationFile, clipFile);
    animModel->Play(0, nullptr, 0.1f, nullptr, 1.0f);
    jumpArc = new JumpArc;

    coinsThisStage = 0;
    health = maxHealth = 0;
    spinCharge = 0;
    ProgressRecord* record = progress();
    // The gauge and the money are the two counters taken from the progress record, both limited to
    // their ranges. The keys, stars and health start at 0 here.
    specialGauge = RecordGauge(record);
    money = RecordMoney(record);
    redKeys = blueKeys = yellowKeys = powerStars = altAttack = 0;
    scripted = scriptedEvent = scriptedMode = 0;
    interactTarget = standObject = targetObject = nullptr;
    targetValue = nullptr;
    trailEffect = powerUpEffect = groundEffect = bodyEffect1 = bodyEffect2 = EffectSlot{};
    swingEffect = tipEffect = throwEffect = specialEffect = EffectSlot{};
    centreEffect = dodgeEffect = readyEffect = deathEffect = EffectSlot{nullptr, -1};
    powerUpTime = 0;
    // -1 marks a motor with no channel. Zero would not do, because StopMotors21 treats 0 as a
    // running channel.
    vibration[0] = vibration[1] = vibration[2] = -1;
    noDamage = 0;
    active = 0;
    groundCheck = 1;
    appearDelay = 0.6f;
    inputDelay = 0.4f;
    fadeDone = 1;
    return 1;
}

// Placement and release -------------------------------------------------------------

void MainChar::setBodyAlpha(RwUInt8 alpha, bool clearModulation, bool setModulation)
{
    if (clump == nullptr) return;
    // RenderWare takes plain function pointers with one void pointer for data, so the lambdas
    // capture nothing and their arguments travel in this struct. It lives on the stack, which is
    // enough because the visit ends before the method returns.
    struct Visit
    {
        RwUInt8 alpha;
        bool clear;
        bool set;
    } visit{alpha, clearModulation, setModulation};
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            const Visit& v = *static_cast<Visit*>(data);
            RwGeometry* geometry = RwAtomicGetGeometry(atomic);
            if (geometry == nullptr) return atomic;
            RwGeometryForAllMaterials(
                geometry,
                [](RwMaterial* material, void* a) -> RwMaterial*
                {
                    // The colour is copied, given the new alpha and set again, so the red, green
                    // and blue of the material stay as they were.
                    RwColorRGBA colour = *RwMaterialGetColor(material);
                    colour.alpha = *static_cast<RwUInt8*>(a);
                    RwMaterialSetColor(material, &colour);
                    return material;
                },
                const_cast<RwUInt8*>(&v.alpha));
            // Material colour, and with it the alpha, counts in the lighting only while this flag
            // is set. UpdateCameraFade sets it when a fade begins and clears it when the body is
            // opaque again. The flag and the colours belong to the geometry and its materials, so
            // anything else drawn with the same ones changes too.
            if (v.clear) geometry->flags &= ~static_cast<RwUInt32>(rwGEOMETRYMODULATEMATERIALCOLOR);
            if (v.set) geometry->flags |= rwGEOMETRYMODULATEMATERIALCOLOR;
            return atomic;
        },
        &visit);
}

// Puts the player at a matrix and brings the play state back to its start: movement, requests,
// fade and state 0, then the counters. With no matrix or no frame it changes nothing and still
// answers 1, so the answer does not show whether the player was placed.
RwInt32 MainChar::Place(const RwMatrix* matrix)
{
    if (matrix == nullptr || frame == nullptr) return 1;
    groundPosition = respawnPoint = matrix->pos;
    if (senseRecord != nullptr) senseRecord->SetV3d(EnemyWord::Position, matrix->pos);
    RwFrameTransform(frame, matrix, rwCOMBINEREPLACE);
    position = savedPosition = matrix->pos;
    lastMove = pushVelocity = RwV3d{0, 0, 0};
    if (jumpArc != nullptr) jumpArc->Start(120.0f, 80.0f);
    airborne = 0;
    followUpDirection = 0;
    jumpArmed = dodgeArmed = attackArmed = actionArmed = 1;
    airAttackDone = 0;
    voice.voice = -1;
    specialRadiusNow = 0;
    attackRequest = 0;
    followUp[0] = followUp[1] = followUp[2] = 0;
    // Mode 10 is the one SetFrozen uses as well. Setting it here keeps the protection cheat in
    // force through a new placement, which otherwise ends any immunity.
    immunityMode = GetPlayerOutlets()->ProtectionCheatActive() ? 10 : 0;
    knockback = RwV3d{0, 0, 0};
    jumpSpeed = groundSpeed = turnSpeed = 0;
    launched = trailCount = 0;
    idleTime = 1.0f;
    blinkTime = 0;
    wallHitShown = enemyHitFelt = 0;
    visible = 1;
    bounceRequest = hitFlag = attackSerial = 0;
    attackTarget = nullptr;
    spare = 0;
    skipObject = nullptr;
    slipCount = 0;
    fadeLevel = 255.0f;
    fadeAlpha = 255;
    fadeState = 0;
    setBodyAlpha(255, true, false);
    // Read after the frame has taken the new matrix, so the stored direction is the facing of the
    // placement and not the one from before it.
    inputDirection = WorldFacing();
    stickClass = 0;
    // Comes after the resets because ChangeState is virtual and its entry code may read these
    // fields; it should find the fresh values.
    ChangeState(0);
    // The hand frame hangs in the animated hierarchy, so the pose is brought up to date before the
    // item is put at the hand's world matrix. In the other order the item would take the hand's
    // place from the old pose.
    if (animModel != nullptr) animModel->UpdateMatrices();
    if (itemClump != nullptr && handFrame != nullptr)
    {
        RwFrameTransform(RwClumpGetFrame(itemClump), RwFrameGetWorldMatrix(handFrame),
                         rwCOMBINEREPLACE);
        if (itemController != nullptr) itemController->UpdateMatrices();
    }
    StageWorld* world = GetStageWorld();
    ::MainChar* current = world != nullptr ? world->GetPlayer() : nullptr;
    // When another player is the stage's current one, its counters carry over to this one, as in a
    // swap between characters. If there is none, or it is not of this class, the source is this
    // object and the copies change nothing. Power stars are not among the values carried.
    auto* from = current != nullptr && current != this ? dynamic_cast<MainChar*>(current) : this;
    if (from == nullptr) from = this;
    money = from->money;
    coinsThisStage = from->coinsThisStage;
    health = from->health;
    maxHealth = from->maxHealth;
    redKeys = from->redKeys;
    blueKeys = from->blueKeys;
    yellowKeys = from->yellowKeys;
    specialGauge = GetPlayerOutlets()->GaugeCheatActive() ? 20 : from->specialGauge;
    return 1;
}

// Frees what the player owns, in an order that ends each user before the thing it uses: the item
// controller before the item clumps, the animation model before the body clump it was loaded on.
// Every pointer is nulled after its object is gone, so a second call finds nothing to free.
RwInt32 MainChar::Release()
{
    delete senseRecord;
    senseRecord = nullptr;
    if (itemController != nullptr)
    {
        itemController->Release();
        delete itemController;
        itemController = nullptr;
    }
    if (itemSource != nullptr) RwClumpDestroy(itemSource);
    itemSource = nullptr;
    if (itemClump != nullptr) RwClumpDestroy(itemClump);
    itemClump = nullptr;
    delete jumpArc;
    jumpArc = nullptr;
    if (animModel != nullptr)
    {
        animModel->Release();
        delete animModel;
        animModel = nullptr;
    }
    if (clump != nullptr) RwClumpDestroy(clump);
    clump = nullptr;
    // These frames were not created on their own but point into clumps, so they are only forgotten
    // here, not destroyed.
    frame = centreFrame = handFrame = tipFrame = specialEffectFrame = nullptr;
    return 1;
}

RwInt32 MainChar::Render()
{
    if (clump == nullptr) return 1;
    void* kept = nullptr;
    // The cull mode is touched only when the engine runs and the device offers both render state
    // functions. Otherwise the body is still drawn, under whatever mode is set.
    const bool started = RwEngineGetState() == rwENGINESTATUSSTARTED &&
                         RwEngineInstancePtr->dOpenDevice.renderStateSet != nullptr &&
                         RwEngineInstancePtr->dOpenDevice.renderStateGet != nullptr;
    if (started)
    {
        // The old mode is kept and put back right after the body, so the item and later objects
        // are drawn with the mode the caller had.
        RwEngineInstancePtr->dOpenDevice.renderStateGet(rwRENDERSTATECULLMODE, &kept);
        RwEngineInstancePtr->dOpenDevice.renderStateSet(rwRENDERSTATECULLMODE,
                                                        reinterpret_cast<void*>(2));
    }
    RwClumpRender(clump);
    if (started) RwEngineInstancePtr->dOpenDevice.renderStateSet(rwRENDERSTATECULLMODE, kept);
    // The hand item is left out while an object is held, in state 1 and in states 101 to 103, the
    // poses that scripted mode 101 chooses from. State 100 or 104 draws it.
    if (itemClump != nullptr && interactTarget == nullptr && state != 1 &&
        (state < 101 || state > 103))
        RwClumpRender(itemClump);
    return 1;
}

// Read by the HUD -----------------------------------------------------------------

RwInt32 MainChar::GetKeyCount(RwInt32 keyType)
{
    if (keyType == ObjectType::KeyRed) return redKeys;
    if (keyType == ObjectType::KeyYellow) return yellowKeys;
    if (keyType == ObjectType::KeyBlue) return blueKeys;
    return 0;
}

RwV3d MainChar::GetMoveDirection()
{
    // inputDirection can hold a direction while the stick is at rest, as Place sets it to the
    // facing, so the stick class decides whether it counts as movement.
    return stickClass > 0 ? inputDirection : RwV3d{0, 0, 0};
}

// Services ------------------------------------------------------------------------

void MainChar::SetTarget(GameObject* object, RwMatrix* value)
{
    targetObject = object;
    targetValue = value;
}

// Switching on overwrites whatever immunity mode was running, and that mode does not come back
// later. Switching off clears only mode 10, so a blink in mode 3 goes on, and it leaves mode 10
// standing while the protection cheat is active.
void MainChar::SetFrozen(RwInt32 on)
{
    if (on != 0)
    {
        immunityMode = 10;
        return;
    }
    if (immunityMode == 10 && !GetPlayerOutlets()->ProtectionCheatActive()) immunityMode = 0;
}

void MainChar::RotateYaw(RwReal angle)
{
    if (frame == nullptr) return;
    const RwV3d up{0, 1, 0};
    // Pre-concatenation turns the body about its own origin. Post-concatenation would swing its
    // position around the parent's origin as well. The angle is in degrees, as RwFrameRotate takes
    // it.
    RwFrameRotate(frame, &up, angle, rwCOMBINEPRECONCAT);
}

// Turns by at most maxAngle and answers whether the direction is reached. Cases with nothing to
// turn also answer 1, so a caller that waits for the turn to finish is not held up.
RwInt32 MainChar::TurnToward(const RwV3d* direction, RwReal maxAngle)
{
    if (frame == nullptr || direction == nullptr) return 1;
    // A zero or vertical direction has no horizontal facing to turn to: the
    // character keeps the facing it has.
    if (std::fabs(direction->x) + std::fabs(direction->z) < 1e-6f) return 1;
    const RwInt32 reached = TurnFrameToward(frame, direction, maxAngle, 1);
    // Repeated small rotations build up rounding errors in the axes; this makes them perpendicular
    // and of unit length again.
    RwFrameOrthonormalize(frame);
    return reached;
}

void MainChar::FaceDirection(const RwV3d* direction)
{
    if (frame == nullptr || direction == nullptr) return;
    RwV3d at = *direction;
    // Only the horizontal part can be a facing: a vertical or zero direction
    // would leave the frame without an up axis, so the facing stays. A facing
    // shorter or longer than 1 would scale every move measured along it.
    const RwReal length = std::sqrt(at.x * at.x + at.z * at.z);
    // The finite test also stops a NaN, which would pass the length comparison and then spread
    // into the whole matrix.
    if (!std::isfinite(length) || length < 1e-6f) return;
    // A direction already level and of unit length is used untouched. Anything else is flattened
    // and divided: (3,5,4) has a horizontal length of 5 and becomes (0.6,0,0.8).
    if (at.y != 0.0f || std::fabs(length - 1.0f) > 1e-4f)
    {
        at.y = 0.0f;
        at.x /= length;
        at.z /= length;
    }
    RwMatrix* m = RwFrameGetMatrix(frame);
    m->at = at;
    // Right is the facing turned a quarter in the horizontal plane, and up is the cross product of
    // at and right. For at (0,0,1) that gives right (1,0,0) and up (0,1,0). As at is level and
    // about 1 long, the up length cannot be 0 in the division. The position in the matrix stays as
    // it is.
    m->right = RwV3d{at.z, 0, -at.x};
    RwV3d up{at.y * m->right.z - at.z * m->right.y, at.z * m->right.x - at.x * m->right.z,
             at.x * m->right.y - at.y * m->right.x};
    const RwReal upLength = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    m->up = RwV3d{up.x / upLength, up.y / upLength, up.z / upLength};
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}

// Takes the player out of the pad's hands for a script. The type behind data depends on the mode:
// 5 and 43 read it as a point, the modes that place the frame read it as a matrix. An unlisted
// mode still marks the player as scripted and does the steps before the switch, but enters no
// state.
void MainChar::BeginScriptedControl(RwInt32 eventNumber, RwInt32 mode, void* data)
{
    // A control that is still running is cut short here. Its event goes out before its number is
    // overwritten, so whatever waits for that event still gets it.
    if (scripted != 0) QueueScriptedEvent();
    scriptedEvent = eventNumber;
    scripted = 1;
    scriptedMode = mode;
    attackRequest = 0;
    StopSlot(swingEffect);
    StopSlot(specialEffect);
    StopMotors21();
    auto* matrix = static_cast<RwMatrix*>(data);
    // Every mode but 0 makes the player let go of what it holds: an interactive object is thrown
    // with zero vectors along the player's facing, and any other target is just forgotten. Mode 0
    // keeps the object in hand.
    if (interactTarget != nullptr && mode != 0)
    {
        if (auto* object = dynamic_cast<InteractiveObject*>(interactTarget))
        {
            const RwV3d zero{0, 0, 0};
            const RwV3d facing = LocalFacing();
            object->Throw(&zero, &zero, &facing);
        }
        interactTarget = nullptr;
    }
    // A matrix that only places the frame still moves the player there: the
    // kept positions follow it now. Left behind, they would lag the frame by
    // a frame, and ch01's next pivot correction would sweep from the old
    // place to the new one as a walk, to be stopped by any wall between.
    auto takeMatrix = [&](bool setPosition)
    {
        if (matrix == nullptr || frame == nullptr) return;
        RwFrameTransform(frame, matrix, rwCOMBINEREPLACE);
        if (setPosition)
            position = matrix->pos;
        else
            KeepPositionsWithFrame();
    };
    switch (mode)
    {
        case 10:
            // Only the pointer is kept, so the matrix must stay alive while it is followed. Its
            // owner calls ForgetFollowedMatrix before it goes away.
            scriptedMatrix = matrix;
            takeMatrix(true);
            ChangeState(126);
            break;
        case 5:
            if (data != nullptr) scriptedTarget = *static_cast<RwV3d*>(data);
            ChangeState(5);
            break;
        case 43:
            if (data != nullptr)
            {
                scriptedTarget = *static_cast<RwV3d*>(data);
                const RwV3d at = WorldPosition();
                // Only the horizontal offset matters, so a target above or below does not tilt the
                // body. When the player already stands on the target the length is 0, and the
                // facing is kept instead of dividing by zero.
                RwV3d d{scriptedTarget.x - at.x, 0, scriptedTarget.z - at.z};
                const RwReal length = std::sqrt(d.x * d.x + d.z * d.z);
                if (length > 0)
                {
                    d.x /= length;
                    d.z /= length;
                    FaceDirection(&d);
                }
            }
            ChangeState(43);
            break;
        case 0:
            // Remembers where the player stood before the matrix moves it, so this line must come
            // before takeMatrix. Mode -1 puts the frame back at this point, unless mode 5 or 43
            // has stored another target since.
            scriptedTarget = WorldPosition();
            scriptedMatrix = matrix;
            takeMatrix(false);
            ChangeState(0);
            // The event is sent at once, since this mode has no action to wait for, but the player
            // stays under scripted control.
            QueueScriptedEvent();
            break;
        case 1:
            takeMatrix(false);
            scriptedMatrix = nullptr;
            // Control is given back before the state change, so the entry into state 0 already
            // sees a player that is no longer scripted.
            scripted = 0;
            ChangeState(0);
            QueueScriptedEvent();
            break;
        case 83:
        case 84:
        case 85:
            scriptedMatrix = matrix;
            takeMatrix(false);
            ChangeState(mode);
            break;
        case -1:
            scripted = 0;
            interactTarget = nullptr;
            if (frame != nullptr)
            {
                // Replacing with a translation also resets the rotation, so the body comes back
                // facing along its parent's z axis. The new event's number is stored but not
                // queued in this mode.
                RwFrameTranslate(frame, &scriptedTarget, rwCOMBINEREPLACE);
                KeepPositionsWithFrame();
            }
            break;
        case 101:
        {
            // The script may begin in mid-air, so the jump is ended first; otherwise the pose
            // would begin with the player still counted as airborne.
            airborne = 0;
            if (jumpArc != nullptr) jumpArc->Restart();
            scriptedMatrix = matrix;
            takeMatrix(true);
            StopItemEffect();
            StopSlot(readyEffect);
            scripted = 1;
            RwInt32 pose = 101;
            // With an even generator, pose 101 comes up in 2 of 3 cases, 102 in 2 of 9 and 103 in
            // 1 of 9. The chosen pose then replaces the mode in scriptedMode, so later code may
            // find 102 or 103 there.
            if (RandomNext() % 3 == 0) pose = RandomNext() % 3 != 0 ? 102 : 103;
            scriptedMode = pose;
            ChangeState(pose);
            break;
        }
        default:
            break;
    }
}

void MainChar::ForgetFollowedMatrix(const RwMatrix* matrix)
{
    // Compares addresses, so the owner of some other matrix cannot end a follow that is not its
    // own.
    if (matrix != nullptr && scriptedMatrix == matrix) scriptedMatrix = nullptr;
}

// At exactly 20 every call stops the running effect and starts the full one anew, so it suits a
// change of the gauge more than each frame. From 10 to 19 the effect starts only into an empty
// slot, and below 10 nothing is started or stopped.
void MainChar::UpdateGaugeEffect()
{
    if (frame == nullptr) return;
    PlayerOutlets* out = GetPlayerOutlets();
    if (specialGauge == 20)
    {
        StopSlot(readyEffect);
        PlayInto(readyEffect, 64, RwFrameGetWorldMatrix(frame));
        if (readyEffect.handle != nullptr) out->SetEffectLoop(readyEffect.handle);
    }
    else if (specialGauge >= 10 && specialGauge < 20 && readyEffect.handle == nullptr)
    {
        PlayInto(readyEffect, 63, RwFrameGetWorldMatrix(frame));
        if (readyEffect.handle != nullptr) out->SetEffectLoop(readyEffect.handle);
    }
}

// Hides the body when the camera comes too close. fadeState runs 0 opaque, 2 fading out, 3 hidden,
// 1 fading in and back to 0. The camera distance is looked at only in states 0 and 3, so a fade
// once begun runs to its end.
void MainChar::UpdateCameraFade(RwReal dt)
{
    if (fadeState == 1)
    {
        // At 2000 a second the whole range of 255 takes about 0.13 seconds. With frames of 1/60
        // second the level rises by 33.3 each, giving alpha 33, 66 and 100, and the eighth frame
        // ends the fade.
        fadeLevel += 2000.0f * dt;
        if (fadeLevel < 255.0f)
        {
            fadeAlpha = static_cast<RwUInt8>(fadeLevel);
            setBodyAlpha(fadeAlpha, false, false);
            return;
        }
        // The level is set to exactly 255 because the last step overshoots, and a value above 255
        // does not fit the 8-bit alpha.
        fadeAlpha = 255;
        fadeLevel = 255.0f;
        setBodyAlpha(255, true, false);
        fadeState = 0;
        fadeDone = 1;
        return;
    }
    if (fadeState == 2)
    {
        fadeLevel -= 2000.0f * dt;
        if (fadeLevel > 0.0f)
        {
            fadeAlpha = static_cast<RwUInt8>(fadeLevel);
            setBodyAlpha(fadeAlpha, false, false);
            return;
        }
        fadeAlpha = 0;
        fadeLevel = 0.0f;
        setBodyAlpha(0, false, false);
        fadeState = 3;
        fadeDone = 0;
        return;
    }
    StageWorld* world = GetStageWorld();
    CameraManager* cameras = world != nullptr ? world->GetCameraManager() : nullptr;
    RwFrame* cameraFrame = cameras != nullptr ? cameras->GetCameraFrame() : nullptr;
    if (cameraFrame == nullptr || centreFrame == nullptr) return;
    Framework* framework = GetFramework();
    RwCamera* mainCamera = framework != nullptr ? framework->mainCamera : nullptr;
    const RwReal nearPlane = mainCamera != nullptr ? mainCamera->nearPlane : 10.0f;
    const RwV3d eye = RwFrameGetWorldMatrix(cameraFrame)->pos;
    const RwV3d centre = RwFrameGetWorldMatrix(centreFrame)->pos;
    const RwReal dx = eye.x - centre.x;
    const RwReal dz = eye.z - centre.z;
    // Measured in the horizontal plane only. With a near plane of 10, the fade out starts when the
    // camera is less than 20 units from the centre frame, and the fade in when it is more than 23.
    // The gap of 3 keeps a camera near the limit from making the body flicker.
    const RwReal distance = std::sqrt(dx * dx + dz * dz) - nearPlane - 10.0f;
    if (fadeState == 0 && distance < 0.0f)
    {
        // The modulation flag has to be on before the first lowered alpha, or the fade would not
        // show.
        setBodyAlpha(fadeAlpha, false, true);
        fadeState = 2;
    }
    else if (fadeState == 3 && distance > 3.0f)
    {
        setBodyAlpha(fadeAlpha, false, true);
        fadeState = 1;
    }
}

void MainChar::RetargetCameras()
{
    StageWorld* world = GetStageWorld();
    CameraManager* cameras = world != nullptr ? world->GetCameraManager() : nullptr;
    if (cameras == nullptr) return;
    Framework* framework = GetFramework();
    // The target is the player the stage holds now, which after a swap may be another object than
    // this one, so the stage's player must be changed first.
    cameras->SetTargets(framework != nullptr ? framework->mainCamera : nullptr, world->GetPlayer(),
                        0, world->GetBoss(), nullptr, nullptr);
}

// Effects, sounds, vibration ------------------------------------------------------

void MainChar::PlayInto(EffectSlot& slot, RwInt32 number, const RwMatrix* matrix)
{
    PlayerOutlets* out = GetPlayerOutlets();
    // The old handle is overwritten, not stopped. Where the earlier effect must end, StopSlot has
    // to come first, as UpdateGaugeEffect does at a full gauge.
    slot.handle = out->PlayEffect(number, matrix);
    if (slot.handle != nullptr) slot.serial = out->GetEffectSerial(slot.handle);
}

bool MainChar::SlotLive(const EffectSlot& slot)
{
    // An effect may end and its handle serve another one later. If the slot kept serial 41 and the
    // handle now answers 57, the slot is dead and StopSlot leaves the newer effect alone.
    return slot.handle != nullptr &&
           GetPlayerOutlets()->GetEffectSerial(slot.handle) == slot.serial;
}

void MainChar::StopSlot(EffectSlot& slot)
{
    if (SlotLive(slot)) GetPlayerOutlets()->StopEffect(slot.handle);
    // Forgotten in both cases, since a handle that is no longer live belongs to some other effect.
    slot.handle = nullptr;
}

void MainChar::PlaySoundAt(RwInt32 id)
{
    GetPlayerOutlets()->PlaySound(id, 0, &position);
}

void MainChar::StopVoice()
{
    if (voice.IsValid()) GetPlayerOutlets()->StopSound(voice);
    voice = SoundHandle{};
}

void MainChar::StopMotors21()
{
    PlayerOutlets* out = GetPlayerOutlets();
    // The index and the motor number run opposite ways: entry 1 is motor 2 and entry 2 is motor 1.
    // Entry 0 is left running. With both set to -1 afterwards, a second call does nothing.
    if (vibration[1] >= 0) out->StopVibration(2, vibration[1]);
    if (vibration[2] >= 0) out->StopVibration(1, vibration[2]);
    vibration[1] = vibration[2] = -1;
}

// Vectors and the collision registry -----------------------------------------------

RwV3d MainChar::WorldFacing()
{
    return frame != nullptr ? RwFrameGetWorldMatrix(frame)->at : RwV3d{0, 0, 1};
}

RwV3d MainChar::LocalFacing()
{
    return frame != nullptr ? RwFrameGetMatrix(frame)->at : RwV3d{0, 0, 1};
}

RwV3d MainChar::WorldPosition()
{
    return frame != nullptr ? RwFrameGetWorldMatrix(frame)->pos : position;
}

void MainChar::KeepPositionsWithFrame()
{
    // Here the frame is the source and the kept positions follow it. WorldPosition falls back to
    // position when there is no frame, so the other two then take that value.
    groundPosition = savedPosition = position = WorldPosition();
    // The characters that keep their position at their centre take it from
    // there.
    AfterMove();
}

void MainChar::QueueScriptedEvent()
{
    // Without an event manager the number is lost, not kept for later, because it is cleared
    // either way.
    if (StageEventManager* events = GetStageEventManager()) events->QueueEvent(101, scriptedEvent);
    scriptedEvent = 0;
}

void MainChar::Translate(const RwV3d& displacement)
{
    if (frame == nullptr) return;
    // Post-concatenation moves along the parent's axes, whichever way the body faces. Only the
    // frame moves; the kept positions are up to the caller.
    RwFrameTranslate(frame, &displacement, rwCOMBINEPOSTCONCAT);
}

RwInt32 MainChar::MoveAndSlide(RwV3d* displacement, RwReal radius, RwUInt32 mask, RwInt32 follow,
                               RwInt32 raise, GameObject* skip)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    // The registry is given the address of position, not the frame's place, so position must be
    // current before the call. Without a registry the displacement stays as asked and the answer
    // is 3, where SweepSphere answers 0.
    if (registry == nullptr) return 3;
    return registry->MoveAndSlide(this, &position, displacement, radius, mask, follow, raise, skip);
}

RwInt32 MainChar::SweepSphere(const RwV3d* displacement, RwReal radius, RwUInt32 mask,
                              RwInt32 raise, GameObject* skip)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return 0;
    return registry->SweepSphere(this, &position, displacement, radius, mask, raise, skip);
}

// The factory ---------------------------------------------------------------------

MainChar* CreatePlayer(RwInt32 kind)
{
    // Lets through 100, 101, 102 and 122 only; 110, for example, lies between 102 and 122 and
    // gives null.
    if (kind < 100 || kind > 122 || (kind > 102 && kind < 122)) return nullptr;
    StageWorld* world = GetStageWorld();
    // Without a stage world the number is 1, so kinds 100 to 102 give their action characters and
    // not the home one.
    const RwInt32 stage = world != nullptr ? world->GetStageNumber() : 1;
    MainChar* made = nullptr;
    // In the home stage the player only stands and walks.
    if (kind == ObjectType::HomeCharacter1 || (stage == 0 && kind != ObjectType::CharacterSpecial))
        made = MakeHomeCharacter(kind, stage);
    else if (kind == 100)
        made = new (std::nothrow) MainCharCh00;
    else if (kind == 101)
        made = new (std::nothrow) MainCharCh01;
    else if (kind == 102)
        made = new (std::nothrow) MainCharCh02;
    if (made == nullptr) return nullptr;
    made->voice = SoundHandle{};
    if (made->Init() == 0)
    {
        // A player without its model cannot be placed or drawn.
        made->Release();
        delete made;
        return nullptr;
    }
    return made;
}

// Undoes CreatePlayer. Both calls are virtual, so the character's own Release and destructor run
// even though the pointer is of the base type.
void DeletePlayer(::MainChar* player)
{
    if (player == nullptr) return;
    player->Release();
    delete player;
}

namespace
{
MainChar* createForMaker(RwInt32 kind)
{
    return CreatePlayer(kind);
}
// Has static storage because SetPlayerMaker receives its address, which must stay valid for as
// long as the maker is installed. The lambda turns the result into the base pointer type the maker
// deals in.
const PlayerMaker playerMaker{[](RwInt32 kind) -> ::MainChar* { return createForMaker(kind); },
                              DeletePlayer};
} // namespace

void InstallPlayerMaker()
{
    SetPlayerMaker(&playerMaker);
}

void RemovePlayerMaker()
{
    SetPlayerMaker(nullptr);
}

} // namespace player
