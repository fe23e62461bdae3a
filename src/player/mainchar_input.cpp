// The player's pad handling: the stick class and direction of a frame, and the
// per-state button rules with their armed flags.
#include "src/player/mainchar.h"

#include "engine/core/rwframe.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/services/AnimModel.h"
#include "src/services/CameraManager.h"
#include "src/services/vec3.h"

#include <cmath>
#include <cstdlib>

namespace player
{

namespace
{
using vec3::dot;

// The base camera (id 12) holds the input back until it has arrived.
bool baseCameraMoving()
{
    StageWorld* world = GetStageWorld();
    CameraManager* cameras = world != nullptr ? world->GetCameraManager() : nullptr;
    // Another active camera, or a missing stage world or camera manager, never holds the input
    // back.
    return cameras != nullptr && cameras->GetActiveCameraId() == 12 &&
           cameras->IsActiveCameraDone() == 0;
}
} // namespace

void MainChar::GatherInput(RwReal dt)
{
    // Reset before the early returns below, so a frame that is held back, delayed or scripted does
    // not keep the stick reading of the frame before.
    inputDirection = RwV3d{0, 0, 0};
    stickClass = 0;
    stickSum = 0;
    if (baseCameraMoving())
    {
        // This return comes before the guard object below exists, so held presses pile up for as
        // long as the camera moves.
        holdInputBack();
        return;
    }
    // Only the first frame with input reads the presses held back.
    struct ForgetHeldPresses
    {
        // A reference to the member, so the destructor clears it on each later way out of
        // GatherInput. Presses held back are therefore lost if the first frame after the camera is
        // a delayed or scripted one.
        std::uint32_t& presses;
        ~ForgetHeldPresses() { presses = 0; }
    } forget{heldPresses};
    // The delay is tested before it is reduced, so the frame that uses it up is skipped too. With
    // 0.02 left and a dt of 0.016, two frames are skipped and the third reads the pad.
    if (inputDelay > 0.0f)
    {
        inputDelay -= dt;
        return;
    }
    // A scripted frame never reaches HandleButtons, so no button rule runs and the armed flags
    // keep their values.
    if (scripted != 0)
    {
        if (scriptedMode == 0)
        {
            // Replacing instead of combining pins the frame to the script's matrix, whatever moved
            // it since. Stick class and direction stay zero in this mode.
            if (scriptedMatrix != nullptr && frame != nullptr)
                RwFrameTransform(frame, scriptedMatrix, rwCOMBINEREPLACE);
        }
        else if (scriptedMode == 5)
        {
            // A fixed class takes the place of a stick reading, as the pad is not read here;
            // stickSum stays 0.
            stickClass = 900;
            RwV3d d{scriptedTarget.x - groundPosition.x, 0, scriptedTarget.z - groundPosition.z};
            const RwReal length = std::sqrt(d.x * d.x + d.z * d.z);
            // Standing exactly on the target gives length 0, so the facing is used instead of
            // dividing by zero.
            inputDirection = length > 0 ? RwV3d{d.x / length, 0, d.z / length} : WorldFacing();
        }
        else
        {
            inputDirection = WorldFacing();
        }
        return;
    }
    PlayerInput* input = GetPlayerInput();
    PadRecord* record = input->GetRecord();
    const RwInt32 side = record->words[kPadLeftStickX];
    const RwInt32 forward = record->words[kPadLeftStickY];
    // The sum of both deflections, not the length of the vector: 30 and -40 give 70, not 50.
    stickSum = std::abs(side) + std::abs(forward);
    stickClass = StickClassOf(stickSum);
    if (stickClass > 0)
    {
        // Once the pad is read, a centred stick or a failed camera conversion leaves the facing as
        // direction, so the dot products in the button rules do not work on a zero vector.
        if (!CameraStickDirection(side, forward, inputDirection)) inputDirection = WorldFacing();
    }
    else
    {
        inputDirection = WorldFacing();
    }
    StageEventManager* events = GetStageEventManager();
    if (events != nullptr && events->GetFreezeFlag() != 0)
    {
        // The action button has to vanish from both places the rules look: the record word for
        // "down" and the pressed state for "pressed". A word of 0 is neither down nor released, so
        // actionArmed is not touched either. This must come before HandleButtons.
        const RwInt32 action = input->RoleWord(RoleAction);
        record->words[action] = 0;
        clearPressedWord(action);
    }
    HandleButtons(record, stickClass, &inputDirection, dt);
}

// Reports a press of this frame or one kept by holdInputBack. Asking does not consume it;
// clearPressedWord does.
bool MainChar::pressedWord(RwInt32 word)
{
    // The range test has to come before the shift, since shifting by a negative or too large count
    // is undefined. Word 0 never counts as held, which matches the loop in holdInputBack.
    const bool held = word > 0 && word < kPadWordCount && (heldPresses & (1u << word)) != 0;
    return held || GetPlayerInput()->IsPressed(word) != 0;
}

void MainChar::clearPressedWord(RwInt32 word)
{
    // Both sources are cleared, otherwise pressedWord would report the same press again from the
    // other one.
    if (word > 0 && word < kPadWordCount) heldPresses &= ~(1u << word);
    GetPlayerInput()->ClearPressed(word);
}

// Runs in place of HandleButtons while the base camera moves. Presses are collected with OR, so
// one made early in the wait survives until the first frame that reads input.
void MainChar::holdInputBack()
{
    PlayerInput* input = GetPlayerInput();
    const PadRecord* record = input->GetRecord();
    for (RwInt32 word = 1; word <= kPadRight; ++word)
        if (input->IsPressed(word) != 0) heldPresses |= 1u << word;
    // Only releases are followed here. A button that goes down during the wait does not disarm its
    // flag, so a rule that needs "down and armed" can still fire on the first frame read
    // afterwards.
    RwInt32* flags[4] = {&jumpArmed, &dodgeArmed, &attackArmed, &actionArmed};
    const RwInt32 roles[4] = {RoleJump, RoleDodge, RoleAttack, RoleAction};
    for (int i = 0; i < 4; ++i)
        if (record->words[input->RoleWord(roles[i])] == 2) *flags[i] = 1;
}

void MainChar::HandleButtons(PadRecord* buttons, RwInt32 stick, RwV3d* direction, RwReal dt)
{
    (void)direction;
    (void)dt;
    if (buttons == nullptr) return;
    // The rule must run before the flags are updated. On the frame a button goes down its flag is
    // still 1 and the rule fires; the loop then sets it to 0, and holding the button does nothing
    // more until a word of 2 arms it again.
    runStateRule(buttons, stick);
    PlayerInput* input = GetPlayerInput();
    RwInt32* flags[4] = {&jumpArmed, &dodgeArmed, &attackArmed, &actionArmed};
    const RwInt32 roles[4] = {RoleJump, RoleDodge, RoleAttack, RoleAction};
    for (int i = 0; i < 4; ++i)
    {
        const RwInt32 word = buttons->words[input->RoleWord(roles[i])];
        if (word == 1)
            *flags[i] = 0;
        else if (word == 2)
            *flags[i] = 1;
    }
}

// Picks the rule by the current state; a state without a case ignores the buttons. "down" is true
// for as long as the word is 1, while "pressed" also sees presses kept during the camera wait.
void MainChar::runStateRule(PadRecord* buttons, RwInt32 stick)
{
    PlayerInput* input = GetPlayerInput();
    auto down = [&](RwInt32 role) { return buttons->words[input->RoleWord(role)] == 1; };
    auto released = [&](RwInt32 role) { return buttons->words[input->RoleWord(role)] == 2; };
    auto pressed = [&](RwInt32 role) { return pressedWord(input->RoleWord(role)); };
    const RwV3d facing = WorldFacing();
    const RwReal stickDot = dot(LocalFacing(), inputDirection);
    // Without a model the clip time is 0, so the 0.3 test in state 106 fails and the 0.5 test in
    // states 110 and 114 passes.
    const RwReal clipTime = animModel != nullptr ? animModel->GetClipTime() : 0.0f;

    switch (state)
    {
        case 0:
        case 4:
        case 5:
        case 17:
        case 18:
        case 78:
        case 100:
        case 104:
            // A false result means the use rule has taken this frame, so the common rules must not
            // change the state again.
            if (!useRule(buttons)) return;
            commonRules(buttons, stick);
            return;
        case 118:
            // Type 102 takes no input in this state.
            if (GetObjectType() != 102 && !useRule(buttons)) return;
            if (GetObjectType() != 102) commonRules(buttons, stick);
            return;
        case 25:
        case 27:
        case 42:
        case 50:
        case 111:
        case 115:
            // These states skip the use rule, so an action press is not consumed here.
            commonRules(buttons, stick);
            return;
        case 7:
            // Needs a stick well against the facing: for unit vectors, -0.7 is an angle of about
            // 134 degrees or more.
            if (stick > 0 && stickDot < -0.7f) ChangeState(9);
            return;
        case 9:
            // Waits for a full stop, then lets the stick choose: class 100 gives state 0, class
            // 500 gives 4, class 800 gives 104. The upper limit in commonRules is 850, a separate
            // number.
            if (groundSpeed == 0.0f) ChangeState(stick < 200 ? 0 : stick < 800 ? 4 : 104);
            return;
        case 11:
        case 12:
        case 13:
        case 14:
            pushRule(buttons, stick);
            return;
        case 21:
        case 22:
            if (down(RoleAction)) attackRequest = 1;
            return;
        case 26:
            if (down(RoleAction))
            {
                attackRequest = 1;
                ChangeState(23);
            }
            return;
        case 28:
        case 29:
            if (pressed(RoleAttack)) followUp[0] = 1;
            return;
        case 35:
        case 36:
        case 43:
        case 44:
            // Attack is looked at first, so pressing both buttons drops the jump. Neither changes
            // the state here; the choice is only noted.
            if (pressed(RoleAttack))
                attackRequest = 1;
            else if (down(RoleJump) && jumpArmed)
                followUpDirection = dot(facing, inputDirection) < -0.5f ? -1 : 1;
            return;
        case 37:
        case 45:
            // With altAttack set the press is not taken, and the jump test below still gets its
            // turn.
            if (pressed(RoleAttack) && !altAttack)
            {
                attackRequest = 1;
                ChangeState(state == 37 ? 38 : 46);
            }
            else if (down(RoleJump) && jumpArmed)
            {
                ChangeState(dot(facing, inputDirection) < -0.5f ? 113 : 108);
            }
            return;
        case 39:
        case 47:
        case 117:
            // The finished air attack counts only once the player has landed. The flag is cleared
            // before the state changes, so one attack gives one landing.
            if (airAttackDone && !airborne)
            {
                airAttackDone = 0;
                ChangeState(state == 39 ? 40 : state == 47 ? 48 : 118);
            }
            return;
        case 79:
        case 109:
        case 113:
            if (pressed(RoleAttack)) attackRequest = 1;
            return;
        case 87:
        case 89:
            if (released(RoleDodge)) ChangeState(92);
            return;
        case 91:
        case 93:
            if (pressed(RoleAttack))
            {
                attackRequest = 1;
                ChangeState(altAttack ? 94 : 28);
            }
            return;
        case 99:
            if (pressed(RoleAttack))
            {
                attackRequest = 1;
                ChangeState(38);
            }
            return;
        case 105:
            if (stick == 0) ChangeState(41);
            return;
        case 106:
            if (pressed(RoleAttack))
            {
                // A press before 0.3 is ignored, and as it has already entered this branch, the
                // action button is not looked at in that frame.
                if (clipTime >= 0.3f) followUp[1] = 1;
            }
            else if (down(RoleAction) && actionArmed)
            {
                followUp[2] = 1;
            }
            return;
        case 110:
        case 114:
            if (pressed(RoleAttack) && clipTime < 0.5f)
            {
                attackRequest = 1;
                ChangeState(116);
            }
            return;
        case 124:
            if (pressed(RoleJump) && jumpArmed)
            {
                // The stick class sets the jump speed: 900 gives 45, a centred stick gives 0.
                jumpSpeed = static_cast<RwReal>(stick) * 0.05f;
                ChangeState(44);
            }
            return;
        default:
            return;
    }
}

// The use rule: false when nothing more happens in this frame.
bool MainChar::useRule(PadRecord* buttons)
{
    (void)buttons;
    PlayerInput* input = GetPlayerInput();
    const RwInt32 actionWord = input->RoleWord(RoleAction);
    if (!pressedWord(actionWord)) return true;
    // Consumed before a target is looked for, so the press is spent even when nothing is in reach.
    clearPressedWord(actionWord);
    // While a target is held, a further press never picks a new one; it leads on to state 19 from
    // 17 and 18 and does nothing elsewhere.
    if (interactTarget != nullptr)
    {
        if (state == 17 || state == 18) ChangeState(19);
        return true;
    }
    InteractiveObjectManager* objects = GetInteractiveObjectManager();
    InteractiveObject* target = objects != nullptr ? objects->GetInteractTarget() : nullptr;
    if (target == nullptr) return true;
    // Set for every target found, then cleared again below unless the interaction goes on. As long
    // as it stays set, commonRules returns at once.
    interactTarget = target;
    switch (target->GetObjectType())
    {
        case 201:
        case 202:
        case 218:
            money -= target->GetPrice();
            break;
        case 229:
            // The test keeps the count from going below zero.
            if (redKeys > 0) --redKeys;
            break;
        case 230:
            if (yellowKeys > 0) --yellowKeys;
            break;
        case 231:
        case 244:
            if (blueKeys > 0) --blueKeys;
            break;
        case 211:
        case 212:
        case 224:
        case 237:
        case 240:
        case 242:
        case 245:
            interactTarget = nullptr;
            ChangeState(11);
            break;
        case 241:
            target->LetGo();
            interactTarget = nullptr;
            ChangeState(76);
            break;
        case 217:
        case 220:
        case 222:
        case 223:
        case 250:
            // Returns with interactTarget still set, so the object stays with the player in the
            // following states.
            ChangeState(airborne ? 26 : 15);
            return false;
        case 226:
        case 243:
            // The last argument is 1 here and 0 when SwapToStandby lets the same two types go. The
            // target stays set in between.
            target->OnMessage(Message::ManOrLeave, 101, this, 1);
            return false;
        case 225:
        case 246:
        case 248:
            // Nothing is kept, but the frame still ends here without the common rules.
            interactTarget = nullptr;
            return false;
        default:
            break;
    }
    interactTarget = nullptr;
    return true;
}

// The tests stand in order of priority: jump, attack, special, dodge, then movement. Each one
// returns once taken, so a frame has at most one outcome.
void MainChar::commonRules(PadRecord* buttons, RwInt32 stick)
{
    PlayerInput* input = GetPlayerInput();
    auto down = [&](RwInt32 role) { return buttons->words[input->RoleWord(role)] == 1; };
    auto pressed = [&](RwInt32 role) { return pressedWord(input->RoleWord(role)); };
    if (interactTarget != nullptr || targetObject != nullptr) return;
    if (down(RoleJump) && !airborne && jumpArmed)
    {
        // Class 500 gives speed 25 and state 44; class 200 gives exactly 10, which is not above
        // the limit, and so state 35.
        jumpSpeed = static_cast<RwReal>(stick) * 0.05f;
        ChangeState(jumpSpeed > 10.0f ? 44 : 35);
        return;
    }
    if (pressed(RoleAttack) && attackArmed && !attackRequest)
    {
        // In the air the alternative attack does nothing, yet the press still ends the rule. The
        // normal attack sets its request in the air without changing the state.
        if (altAttack)
        {
            if (!airborne)
            {
                attackRequest = 1;
                ChangeState(94);
            }
        }
        else
        {
            attackRequest = 1;
            if (!airborne) ChangeState(28);
        }
        return;
    }
    if (down(RoleSpecial) && !attackRequest && specialGauge >= 10)
    {
        StopSlot(readyEffect);
        // A full gauge pays for the stronger state. With 15 the cheaper one is taken and 5 remain.
        if (specialGauge >= 20)
        {
            specialGauge -= 20;
            ChangeState(122);
        }
        else
        {
            specialGauge -= 10;
            ChangeState(119);
        }
        if (GetPlayerOutlets()->GaugeCheatActive()) specialGauge = 20;
        return;
    }
    if (down(RoleDodge) && dodgeArmed)
    {
        RwV3d axis = WorldFacing();
        // Type 101 measures the stick against its right axis, so the sign tells left from right
        // instead of back from front. A dot of exactly 0 goes to state 90.
        if (GetObjectType() == 101 && frame != nullptr) axis = RwFrameGetWorldMatrix(frame)->right;
        ChangeState(dot(axis, inputDirection) < 0.0f ? 92 : 90);
        return;
    }
    if (stick > 0)
    {
        if (state == 25)
            ChangeState(5);
        else if (state == 27 || state == 17 || state == 18)
            ChangeState(18);
        else if (stick < 200)
            ChangeState(0);
        else if (stick < 850)
        {
            // State 5 slows down by way of 100: at class 500 it goes to 100 in one frame and to 4
            // in the next. Other states, 104 among them, are left as they are.
            if (state == 5)
                ChangeState(100);
            else if (state == 100 || state == 0 || state == 50)
                ChangeState(4);
        }
        else if (state != 5)
            ChangeState(104);
        return;
    }
    // With the stick centred the moving states go to 100, which waits for speed 0 before state 0.
    // From there, more than 10 of idle time leads to state 1.
    if (state == 18)
        ChangeState(17);
    else if (state == 4 || state == 5 || state == 104)
        ChangeState(100);
    else if (state == 100)
    {
        if (groundSpeed == 0.0f) ChangeState(0);
    }
    else if (state == 0 && idleTime > 10.0f)
        ChangeState(1);
}

// The object is held for as long as the action button is down. Letting go is tested first, so it
// works in each of the four push states.
void MainChar::pushRule(PadRecord* buttons, RwInt32 stick)
{
    PlayerInput* input = GetPlayerInput();
    const bool actionDown = buttons->words[input->RoleWord(RoleAction)] == 1;
    const RwReal stickDot = dot(LocalFacing(), inputDirection);
    if (!actionDown)
    {
        if (auto* object = dynamic_cast<InteractiveObject*>(targetObject))
        {
            switch (object->GetObjectType())
            {
                case 211:
                case 212:
                case 237:
                case 240:
                    object->LetGo();
                    ChangeState(0);
                    break;
                case 224:
                case 241:
                case 242:
                case 245:
                    object->LetGo();
                    ChangeState(76);
                    break;
                default:
                    break;
            }
        }
        // Cleared for other types as well; a null target simply fails the cast above.
        targetObject = nullptr;
        return;
    }
    // State 11 takes no stick input; it can only be left here by letting go.
    if (state == 11) return;
    if (stick == 0)
    {
        ChangeState(12);
        return;
    }
    if (state == 13)
    {
        // Changing direction needs a clear opposite stick, while values between -0.5 and 0.5 keep
        // the present state. From state 12 the sign alone decides: -0.3 goes to 14, but does not
        // turn 13 into 14.
        if (stickDot < -0.5f) ChangeState(14);
    }
    else if (state == 14)
    {
        if (stickDot > 0.5f) ChangeState(13);
    }
    else if (state == 12)
    {
        ChangeState(stickDot < 0.0f ? 14 : 13);
    }
}

} // namespace player
