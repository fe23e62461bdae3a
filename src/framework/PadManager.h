// The game's one view of its controls: once a frame the pad manager reads the
// keyboard and the game pads through the input device library, follows the
// device the player is using, and writes the pad record every screen and actor
// reads. It also keeps edge flags and runs the vibration patterns.
#pragma once

#include "src/common/padrecord.h"
#include "src/framework/InputDevices.h"
#include "src/framework/Vibration.h"

#include <cstdint>
#include <vector>

// Motor A is driven by the channels of mask value 2, motor B by those of 1.
constexpr int kVibMotorA = 2;
constexpr int kVibMotorB = 1;
constexpr int kVibChannels = 5;

constexpr const char* kVibTableName = "global\\vibtable.txt";

class PadManager
{
public:
    // Starts the input library, prepares the poll buffer and the records, reads
    // the vibration table.
    explicit PadManager(HWND window);
    ~PadManager();
    PadManager(const PadManager&) = delete;
    PadManager& operator=(const PadManager&) = delete;

    void Reset();
    // Reads the devices and writes the record; 1.
    int Poll(PadRecord& record);
    std::uint32_t GetAndClearEdge(int word);
    // From the next poll the word's button reads idle, without an edge, until
    // the device reports it up; a later press is a new press.
    void ReleaseUntilUp(int word);
    void ClearEdges();
    void Restart();
    void LockActivePad();

    void VibrationTick(float dt);
    // The channel, -1 when no channel is free, -2 when vibration is off or the
    // pattern does not exist.
    int StartVibration(int pattern, int motorMask, int channel);
    void StopVibration(int motorMask, int channel);
    void StopAllVibration();
    void EnableVibration(bool on);
    void PauseVibration();
    void ResumeVibration();
    // Stores a value and the time; nothing reads them.
    void SetMark(int value);

    // Reads "global\vibtable.txt" (no patterns when it is missing).
    void ReadVibTable();

    std::uint32_t padCount = 0;
    std::vector<std::uint8_t> pollBuffer; // empty without pads
    std::int32_t padIndex = 0;            // -1 selects automatically
    std::uint8_t keyStates[256] = {};
    DeviceRecord keyboardRecord = {};
    std::vector<DeviceRecord> padRecords;
    std::int32_t activePad = 0;
    std::int32_t lastStart[4] = {};
    std::vector<VibPattern> patterns;
    std::uint8_t vibrationOn = 1;
    std::uint8_t vibrationPaused = 0;
    VibChannel channelsA[kVibChannels];
    VibChannel channelsB[kVibChannels];
    float levelA = 0.0f;
    float levelB = 0.0f;
    std::uint32_t edges[kPadWordCount] = {};
    // The words held back by ReleaseUntilUp, one bit each.
    std::uint32_t heldBack = 0;
    std::int32_t markValue = 0;
    std::uint32_t markTime = 0;

    std::int32_t patternCount() const { return static_cast<std::int32_t>(patterns.size()); }

private:
    void pollPads();
    void readKeyboard();
};

// 1 while a pad is the active device, 0 for the keyboard.
int PadIsActive();
// The pad record of the previous poll.
const PadRecord& PreviousPadRecord();

// Copies a device record into the pad record (nothing when it is not valid).
// selectAndStart: whether the device's select and start are taken.
void ConvertPadRecord(PadRecord& out, const DeviceRecord& device, bool selectAndStart);

// The motor output: receives both levels (0 to 255) and does nothing.
void SetMotorLevels(int levelA, int levelB);
