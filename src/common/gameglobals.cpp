/*
 * Keeps one pointer for each of the game's global objects and hands it out through a getter and
 * setter pair. A setter stores the pointer as given: it neither deletes the object it replaces nor
 * takes ownership. Whoever installs an object therefore keeps it alive while it is installed, and
 * sets null before destroying it.
 */
#include "src/common/gameglobals.h"

namespace
{
// These are constant-initialised, so a getter already answers null to code that runs in another
// file's static constructors. The pointers are plain variables without a lock.
Framework* framework = nullptr;
SceneSwitcher* sceneSwitcher = nullptr;
GameFlowData* gameFlowData = nullptr;
CameraInputSink* cameraInput = nullptr;
CheatKeySink* cheatKeys = nullptr;
MovieService* movieService = nullptr;
SoundService* soundService = nullptr;
PadService* padService = nullptr;
} // namespace

Framework* GetFramework() { return framework; }
void SetFramework(Framework* value) { framework = value; }
SceneSwitcher* GetSceneSwitcher() { return sceneSwitcher; }
void SetSceneSwitcher(SceneSwitcher* value) { sceneSwitcher = value; }
GameFlowData* GetGameFlowData() { return gameFlowData; }
void SetGameFlowData(GameFlowData* value) { gameFlowData = value; }
CameraInputSink* GetCameraInput() { return cameraInput; }
void SetCameraInput(CameraInputSink* value) { cameraInput = value; }
CheatKeySink* GetCheatKeys() { return cheatKeys; }
void SetCheatKeys(CheatKeySink* value) { cheatKeys = value; }
MovieService* GetMovieService() { return movieService; }
void SetMovieService(MovieService* value) { movieService = value; }
SoundService* GetSoundService() { return soundService; }
void SetSoundService(SoundService* value) { soundService = value; }
PadService* GetPadService() { return padService; }
void SetPadService(PadService* value) { padService = value; }

namespace
{
StageResultsSource* stageResults = nullptr;
ProgressLink* progressLink = nullptr;
} // namespace

StageResultsSource* GetStageResults() { return stageResults; }
void SetStageResults(StageResultsSource* value) { stageResults = value; }
ProgressLink* GetProgressLink() { return progressLink; }
void SetProgressLink(ProgressLink* value) { progressLink = value; }
