/*
 * Turns keyboard and pad states into one pad record per Poll and derives press edges from the
 * change since the poll before. Poll reads the devices, decides whether the keyboard or a pad is
 * active, converts that device's record, blanks the words held back by ReleaseUntilUp, computes
 * the edges and finally saves the record for the next comparison; this order matters, as each step
 * uses the result of the one before. The active-device flag and the previous record are file-level
 * state, which the free functions expose. Vibration is separate: patterns run on channels that
 * VibrationTick advances and reduces to one level per motor.
 */
#include "src/framework/PadManager.h"

#include "platform/win32/winuser.h"
#include "src/framework/GameStates.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

PadRecord previousRecord = {};
int padActive = 0;

// Must not exceed the length of lastStart, which the automatic walk in Poll indexes by pad number.
constexpr int kAutoPads = 4;

// A button word's values besides 0 (up).
constexpr std::int32_t kButtonHeld = 1;
// Reported once a button has been let go. It is not zero, so a plain test against 0 would take it
// for a button that is down.
constexpr std::int32_t kButtonReleased = 2;

// The limit itself counts as pushed: 500 and -500 do, 499 does not.
bool stickPushed(std::int32_t v)
{
    return v >= 500 || v <= -500;
}

} // namespace

int PadIsActive()
{
    return padActive;
}

const PadRecord& PreviousPadRecord()
{
    return previousRecord;
}

void SetMotorLevels(int, int) {}

// An invalid device leaves the whole record as it was, so the caller keeps whatever an earlier
// conversion put there. Both vertical stick axes change sign on the way: a device value of 700
// becomes -700.
void ConvertPadRecord(PadRecord& out, const DeviceRecord& d, bool selectAndStart)
{
    if (d.word[kDeviceValid] == 0) return;
    out.words[kPadValid] = d.word[kDeviceValid];
    out.words[kPadCross] = d.word[kDeviceCross];
    out.words[kPadCircle] = d.word[kDeviceCircle];
    out.words[kPadSquare] = d.word[kDeviceSquare];
    out.words[kPadTriangle] = d.word[kDeviceTriangle];
    out.words[kPadL1] = d.word[kDeviceL1];
    out.words[kPadR1] = d.word[kDeviceR1];
    out.words[kPadL2] = d.word[kDeviceL2];
    out.words[kPadR2] = d.word[kDeviceR2];
    out.words[kPadL3] = d.word[kDeviceL3];
    out.words[kPadR3] = d.word[kDeviceR3];
    out.words[kPadUp] = d.word[kDeviceUp];
    out.words[kPadDown] = d.word[kDeviceDown];
    out.words[kPadLeft] = d.word[kDeviceLeft];
    out.words[kPadRight] = d.word[kDeviceRight];
    if (selectAndStart)
    {
        out.words[kPadSelect] = d.word[kDeviceSelect];
        out.words[kPadStart] = d.word[kDeviceStart];
    }
    out.words[kPadLeftStickX] = d.word[kDeviceLeftX];
    out.words[kPadRightStickX] = d.word[kDeviceRightX];
    out.words[kPadLeftStickY] = -d.word[kDeviceLeftY];
    out.words[kPadRightStickY] = -d.word[kDeviceRightY];
}

// The device count decides the rest: the library is started first, then asked for the buffer size,
// and the buffer is laid out only after it has that size. The file-level state is reset as well,
// because it outlives a single manager.
PadManager::PadManager(HWND window)
{
    InitInputDevices(window, std::malloc, std::free);
    padCount = GetInputDeviceCount();
    if (padCount > 0)
    {
        std::uint32_t size = 0;
        GetPollBufferSize(&size);
        pollBuffer.assign(size, 0);
        LayoutPollBuffer(pollBuffer.data());
        padRecords.assign(padCount, DeviceRecord{});
    }
    padActive = 0;
    previousRecord = PadRecord{};
    ReadVibTable();
    StopAllVibration();
    ClearEdges();
}

PadManager::~PadManager()
{
    ShutdownInputDevices();
}

// Leaves heldBack, the previous record and the vibration channels alone; ClearEdges is the one
// that forgets the previous record.
void PadManager::Reset()
{
    vibrationOn = 1;
    vibrationPaused = 0;
    levelA = levelB = 0.0f;
    activePad = 0;
    padIndex = 0;
    std::fill(std::begin(edges), std::end(edges), 0u);
    std::fill(std::begin(lastStart), std::end(lastStart), 0);
}

void PadManager::pollPads()
{
    // Without pads the poll buffer is empty and has no header to fill or read.
    if (padCount == 0) return;
    PollPads(pollBuffer.data());
    MapPadRecords(pollBuffer.data(), padRecords.data());
}

void PadManager::readKeyboard()
{
    ReadKeyboard(keyStates);
    MapKeyboardRecord(keyStates, &keyboardRecord);
}

int PadManager::Poll(PadRecord& record)
{
    if (padActive)
    {
        readKeyboard();
        pollPads();
        // Any held key hands control back to the keyboard, and the change already applies to the
        // conversion further down in this same poll.
        if (std::any_of(std::begin(keyStates), std::end(keyStates),
                        [](std::uint8_t s) { return s == kInputHeld; }))
            padActive = 0;
    }
    else
    {
        pollPads();
        readKeyboard();
        if (padCount > 0)
        {
            // Only the first pad can take over from the keyboard. Its words 1 to 20 are checked
            // against a limit that must be exceeded, so 500 is not enough and 501 is, and its raw
            // inputs are checked for a held state.
            const DeviceRecord& pad0 = padRecords[0];
            const auto* header = reinterpret_cast<const PollHeader*>(pollBuffer.data());
            std::uint32_t inputs = 0;
            GetPadInputCount(0, &inputs);
            for (std::uint32_t i = 0; i < 20; ++i)
            {
                const std::int32_t w = pad0.word[i + 1];
                if (w > 500 || w < -500 || (i < inputs && header->inputs[i].state == kInputHeld))
                {
                    padActive = 1;
                    break;
                }
            }
        }
    }

    // Start and select follow whichever device is active: a player with only a
    // pad starts and pauses the game from it.
    constexpr bool kSelectAndStart = true;
    // A fixed pad number is used as it is. When it is beyond the connected pads nothing is
    // converted and the record keeps the caller's contents.
    if (padIndex >= 0)
    {
        if (!padActive)
            ConvertPadRecord(record, keyboardRecord, kSelectAndStart);
        else if (static_cast<std::uint32_t>(padIndex) < padCount)
            ConvertPadRecord(record, padRecords[padIndex], kSelectAndStart);
    }
    else
    {
        const std::int32_t before = activePad;
        activePad = -1;
        const std::uint32_t walked = padActive ? std::min<std::uint32_t>(padCount, kAutoPads) : 1;
        // Walks downwards so that the lowest pad wins. With pads 0 and 1 connected the record ends
        // up holding pad 0's words, and if both press start in one poll, activePad ends as 0.
        for (std::uint32_t i = walked; i-- > 0;)
        {
            const DeviceRecord& d = padActive ? padRecords[i] : keyboardRecord;
            ConvertPadRecord(record, d, kSelectAndStart);
            // An invalid device converts nothing, so the record may still hold another pad's
            // start; it counts as 0 here.
            const std::int32_t start = d.word[kDeviceValid] != 0 ? record.words[kPadStart] : 0;
            if (start == 1 && lastStart[i] != 1) activePad = static_cast<std::int32_t>(i);
            lastStart[i] = start;
        }
        // The walk has overwritten the record with lower pads, so the pad that pressed start is
        // converted once more to put its words back.
        if (activePad >= 0)
            ConvertPadRecord(record, padActive ? padRecords[activePad] : keyboardRecord,
                             kSelectAndStart);
        if (before != -1 && activePad != before) ClearEdges();
    }

    // Runs before the edges are computed, so a held-back word gives no edge and is saved as 0. The
    // next real press then counts as going down from up.
    for (int w = 1; w < kPadWordCount; ++w)
    {
        if ((heldBack & (1u << w)) == 0) continue;
        // The release itself reads idle too: it ends a press nobody saw.
        if (record.words[w] != kButtonHeld) heldBack &= ~(1u << w);
        record.words[w] = 0;
    }
    for (int w = 1; w < kPadWordCount; ++w)
    {
        // For a button, 0 to 1 and 2 to 1 give an edge, while 1 to 1 and 1 to 2 do not. A stick
        // going from 480 to 520 gives one; a swing from 520 to -520 does not, as it was already
        // pushed.
        const std::int32_t was = previousRecord.words[w];
        const std::int32_t now = record.words[w];
        // A button goes down from up, and also from "released": a key let
        // go and pressed again at the next poll is a second press, not a
        // hold.
        if (w <= kPadRight)
            edges[w] = (was == 0 && now != 0) || (was == kButtonReleased && now == kButtonHeld) ? 1 : 0;
        else
            edges[w] = !stickPushed(was) && stickPushed(now) ? 1 : 0;
    }
    // The title's demo ends on any press, not only on confirm or start: a
    // player who touches the controls while it plays wants the title back.
    if (TitleIsPlayingDemo() != 0 &&
        std::any_of(std::begin(edges) + 1, std::end(edges), [](std::uint32_t e) { return e != 0; }))
        edges[kPadStart] = 1;
    // Saved after the blanking, so PreviousPadRecord also shows held-back words as 0.
    previousRecord = record;
    return 1;
}

// Reading uses the edge up: the first caller gets 1, and a second one gets 0 until Poll finds a
// new press.
std::uint32_t PadManager::GetAndClearEdge(int word)
{
    if (word < 0 || word >= kPadWordCount) return 0;
    const std::uint32_t e = edges[word];
    edges[word] = 0;
    return e;
}

// Drops an edge that is already waiting and leaves the rest to Poll, which clears the bit once the
// device no longer reports the button held.
void PadManager::ReleaseUntilUp(int word)
{
    // Buttons only: a stick word has no press to hold back.
    if (word < 1 || word > kPadRight) return;
    heldBack |= 1u << word;
    edges[word] = 0;
}

// With the previous record zeroed, a button still down at the next Poll gives an edge again unless
// it is held back.
void PadManager::ClearEdges()
{
    std::fill(std::begin(edges), std::end(edges), 0u);
    previousRecord = PadRecord{};
}

// Returns to fixed pad 0, which also ends automatic selection. The active device is not changed.
void PadManager::Restart()
{
    pollPads();
    std::fill(std::begin(lastStart), std::end(lastStart), 0);
    activePad = 0;
    padIndex = 0;
    ClearEdges();
}

// Ends automatic selection by fixing the current pad. If none is active, activePad is -1 too and
// selection stays automatic.
void PadManager::LockActivePad()
{
    if (padIndex == -1) padIndex = activePad;
}

void PadManager::VibrationTick(float dt)
{
    // The channels are not advanced while vibration is off or paused, so a paused pattern
    // continues where it stood.
    if (!vibrationOn || vibrationPaused)
    {
        SetMotorLevels(0, 0);
        return;
    }
    // The strongest channel sets the motor's level and levels are not added: 100 and 180 give 180.
    const auto motor = [dt](VibChannel* channels)
    {
        float level = 0.0f;
        for (int c = 0; c < kVibChannels; ++c)
        {
            level = std::max(level, channels[c].Update(dt));
            if (level >= 255.0f) return 255.0f;
        }
        return level;
    };
    levelA = motor(channelsA);
    levelB = motor(channelsB);
    SetMotorLevels(static_cast<int>(levelA), static_cast<int>(levelB));
}

int PadManager::StartVibration(int pattern, int motorMask, int channel)
{
    if (!vibrationOn || pattern < 0 || pattern >= patternCount() || patterns[pattern].keyCount == 0)
        return -2;
    const VibPattern* p = &patterns[pattern];
    // A given channel is taken over even when it is busy; only the search below looks for idle
    // ones.
    if (channel >= 0)
    {
        if (channel >= kVibChannels) return -1;
        if (motorMask & kVibMotorA) channelsA[channel].Start(p);
        if (motorMask & kVibMotorB) channelsB[channel].Start(p);
        return channel;
    }
    if (channel != -1) return -1;
    for (int c = 0; c < kVibChannels; ++c)
    {
        if (motorMask == kVibMotorB)
        {
            if (!channelsB[c].Idle()) continue;
            channelsB[c].Start(p);
            return c;
        }
        if (motorMask == kVibMotorA)
        {
            if (!channelsA[c].Idle()) continue;
            channelsA[c].Start(p);
            return c;
        }
        // Both motors share one channel number, since the caller gets a single number back. The
        // first idle channel of motor A decides, and a busy partner in B ends the search.
        if (motorMask == (kVibMotorA | kVibMotorB))
        {
            if (!channelsA[c].Idle()) continue;
            if (!channelsB[c].Idle()) return -1;
            channelsA[c].Start(p);
            channelsB[c].Start(p);
            return c;
        }
        return -1;
    }
    return -1;
}

// Starting a channel with no pattern is how it is stopped.
void PadManager::StopVibration(int motorMask, int channel)
{
    if (channel < 0 || channel >= kVibChannels) return;
    if (motorMask & kVibMotorA) channelsA[channel].Start(nullptr);
    if (motorMask & kVibMotorB) channelsB[channel].Start(nullptr);
}

void PadManager::StopAllVibration()
{
    if (vibrationOn) vibrationPaused = 0;
    for (int c = 0; c < kVibChannels; ++c)
    {
        channelsA[c].Start(nullptr);
        channelsB[c].Start(nullptr);
    }
    SetMotorLevels(0, 0);
}

void PadManager::EnableVibration(bool on)
{
    if (on)
    {
        vibrationOn = 1;
        return;
    }
    // Cleared before the call, so StopAllVibration leaves a pause in place. Turning vibration on
    // again does not lift that pause; ResumeVibration does.
    vibrationOn = 0;
    StopAllVibration();
}

void PadManager::PauseVibration()
{
    if (!vibrationOn) return;
    vibrationPaused = 1;
    SetMotorLevels(0, 0);
}

void PadManager::ResumeVibration()
{
    if (vibrationOn) vibrationPaused = 0;
}

void PadManager::SetMark(int value)
{
    markValue = value;
    markTime = timeGetTime();
}
