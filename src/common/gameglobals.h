// The game's global objects, reached through accessors so that tests can put
// doubles in their place, and the small interfaces through which the program
// spine calls the subsystems built above it.
//
// Start-up creates the objects and installs them here in its fixed order;
// shutdown clears them. Every accessor answers null while its object does not
// exist, and callers test for that where the object may be missing.
#pragma once

#include "src/common/debugout.h"
#include "src/common/padrecord.h"

#include <cstdint>

class Framework;     // the application object (src/framework)
class SceneSwitcher; // the game-state machine (src/framework)
class GameFlowData;  // the running game's data (src/framework)

Framework* GetFramework();
void SetFramework(Framework* framework);
SceneSwitcher* GetSceneSwitcher();
void SetSceneSwitcher(SceneSwitcher* switcher);
GameFlowData* GetGameFlowData();
void SetGameFlowData(GameFlowData* data);

// The stage cameras' share of the window's input: the arrow keys, the left
// mouse button and the mouse movement, which the window procedure stores.
// Exists only while a stage with its camera manager is loaded.
class CameraInputSink
{
public:
    virtual ~CameraInputSink() = default;
    // code 147 up, 148 down, 149 left, 150 right.
    virtual void SetArrowKey(int code, bool down) = 0;
    virtual void SetMouseButton(bool down) = 0;
    virtual void SetMouseMove(float dx, float dy) = 0;
};
CameraInputSink* GetCameraInput();
void SetCameraInput(CameraInputSink* sink);

// The cheat-code matcher set, fed with typed letters; the game never makes one.
class CheatKeySink
{
public:
    virtual ~CheatKeySink() = default;
    // code 97 to 122 ("a" to "z"); down 1 for a press, 0 for a release.
    virtual void FeedKey(int code, int down) = 0;
};
CheatKeySink* GetCheatKeys();
void SetCheatKeys(CheatKeySink* sink);

// The movie player as the main loop and the window procedure see it.
class MovieService
{
public:
    virtual ~MovieService() = default;
    virtual bool IsPlaying() = 0;
    virtual void Render() = 0;
    // Ends the playing movie a short moment later.
    virtual void RequestStop() = 0;
};
MovieService* GetMovieService();
void SetMovieService(MovieService* movies);

// The sound library and the music stream as the window procedure sees them:
// paused while the window is inactive.
class SoundService
{
public:
    virtual ~SoundService() = default;
    virtual void PauseAll() = 0;
    virtual void ResumeAll() = 0;
};
SoundService* GetSoundService();
void SetSoundService(SoundService* sound);

// The pad manager as the frame loop sees it: fills this frame's pad record;
// answers 1 when the record is valid.
class PadService
{
public:
    virtual ~PadService() = default;
    virtual int Poll(PadRecord& record) = 0;
    // The options' vibration switch.
    virtual void EnableVibration(bool on) = 0;
    // The edge flag of a pad record word: set by the poll in which the
    // button was newly pressed (or the stick newly pushed).
    virtual std::uint32_t GetEdge(int word) = 0;
    // Clears the edge flag of a word (the screens swallow a press).
    virtual void ClearEdge(int word) = 0;
    // The button of a word reads released from the next poll until it is let
    // go and pressed again: a press a closing screen used up does not reach
    // what comes after it.
    virtual void ReleaseUntilUp(int word) = 0;
    // The vibration while the game is paused and when it ends.
    virtual void PauseVibration() = 0;
    virtual void ResumeVibration() = 0;
    // Stops every running vibration pattern.
    virtual void StopAllVibration() = 0;
    // Starts pattern n of the vibration table on the motors of the mask (2
    // motor A, 1 motor B, 3 both) on a channel (-1: the first free one).
    // Answers the channel, -1 when none is free, -2 when vibration is off or
    // the pattern does not exist.
    virtual int StartVibration(int pattern, int motorMask, int channel) = 0;
    // The channel goes idle on the motors of the mask.
    virtual void StopVibration(int motorMask, int channel) = 0;
    // Advances the running patterns by a frame (the stage does it once a frame).
    virtual void VibrationTick(float frameTime) = 0;
    // Starts the choice of the active device afresh and clears the edges.
    virtual void Restart() = 0;
    // The pad chosen by automatic selection; -1 while none is chosen.
    virtual std::int32_t GetActivePad() = 0;
    // Keeps the automatically chosen pad as the one whose record is read.
    virtual void LockActivePad() = 0;
};
PadService* GetPadService();
void SetPadService(PadService* pads);
// The pad service for a caller that cannot do without it: says in the debug
// text which caller found none (start-up installs one before any frame).
inline PadService* RequirePadService(const char* caller)
{
    PadService* pads = GetPadService();
    if (pads == nullptr) DebugPrintf("%s: no pad service; the pads are not set up\n", caller);
    return pads;
}

// The finished stage's results as the stage leaves for the ranking: three
// partner flags and seven tallies. Exists while a stage is loaded.
class StageResultsSource
{
public:
    virtual ~StageResultsSource() = default;
    virtual void GetRankingResults(std::uint32_t partnerFlags[3], std::uint32_t tallies[7]) = 0;
};
StageResultsSource* GetStageResults();
void SetStageResults(StageResultsSource* source);

// The live progress record as the running game's data sees it: the partners'
// friendship levels and steps it copies at every stage start, and the
// character kind it writes when the character changes.
class ProgressLink
{
public:
    virtual ~ProgressLink() = default;
    virtual void GetPartnerValues(std::uint8_t levels[8], std::uint8_t steps[8]) = 0;
    virtual void SetCharacterKind(std::int32_t kind) = 0;
};
ProgressLink* GetProgressLink();
void SetProgressLink(ProgressLink* link);
