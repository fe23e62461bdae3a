// The game's sound manager: starts the sound library, keeps the sound effects
// of the current game state by id, plays them for every game object, streams
// one piece of music at a time, places the 3D listener and applies the
// options' volume levels.
//
// Files, all under "SD_PC\": effects "VSE%05d.WAV" (ids below 10000 are
// positional, the others flat), music "B%06d.WAV" (streamed), and sound lists
// "%s.TXT" naming the effects of a state. World positions are scaled by 0.05
// for the library: one library unit is 20 world units.
#pragma once

#include "src/common/gameglobals.h"
#include "src/framework/SoundLibrary.h"

#include <cstdint>
#include <set>

class IdMap;

// A started sound: the library sound (null when invalid) and the voice it
// plays on (0 to 4, or -1). The caller keeps it; it does not own the sound.
struct SoundHandle
{
    Sound* sound = nullptr;
    std::int32_t voice = -1;

    bool IsValid() const { return sound != nullptr; }
};

constexpr const char* kSoundFolder = "SD_PC\\";
// Effects below this id are positional.
constexpr std::int32_t kFirstFlatEffect = 10000;
constexpr float kSoundWorldScale = 0.05f;
// Both volumes before a level is set: above the device's maximum of 0, so
// sounds keep the full volume they were made with.
constexpr LONG kVolumeUnset = 50;
// The confirmation sound of a completed cheat code.
constexpr std::int32_t kCheatSound = 10312;

// Volume in hundredths of a decibel of a level 0 to 4 (any other level: 0).
LONG SoundLevelVolume(int level);

class AudioPlayer : public SoundService
{
public:
    // Starts the library on the framework's window (when there is one).
    AudioPlayer();
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // The library down with every sound and the music; the table emptied.
    void ShutdownAudio();

    // The list "AUDIO%02d" of a stage.
    void LoadAudioList(int stage);
    // Every effect the list "SD_PC\<name>.TXT" names. False when the list
    // cannot be read.
    bool LoadAudioListFile(const char* name);
    // One effect into the table; an id already there is not loaded again and
    // a file that cannot be read or used is reported and skipped. True when
    // the id is in the table afterwards.
    bool LoadSE(std::int32_t id);
    // The music and every effect released; the table emptied.
    void UnloadAllSounds();

    // Starts the effect (position read for positional ids only; null leaves
    // the sound where it is). An invalid handle when the id is not loaded or
    // sound is off. An id that is not loaded is reported the first time it is
    // asked for only: a looping or often-played sound would flood the log.
    SoundHandle PlaySE(std::int32_t id, int loop, const float* position = nullptr, int unused1 = 0,
                       int unused2 = 0);
    // Stops and rewinds the handle's voice (every voice for voice -1).
    void StopSE(const SoundHandle& handle);
    void SetSEPosition(const SoundHandle& handle, const float* position);

    // Opens the music stream at the music volume, not playing yet. False,
    // with the open music kept, when music is already open; false when the
    // file cannot be streamed.
    bool PlayBGM(std::int32_t id);
    // Opens the stage's music when none is open, then plays it looping.
    void RestartBGM();
    void StopBGM();
    void ReleaseBGM();
    void PauseBGM();
    void ResumeBGM();
    // Refills the music stream; once a frame.
    void UpdateBGM();

    void SetListener(const float* position, const float* at, const float* up);

    // The music volume of the level (stored when store is set): the library's
    // status when music is open, else the volume itself.
    std::int32_t SetBGMLevel(int level, int store);
    void SetSELevel(int level);

    void PauseAllSounds();
    void ResumeAllSounds();
    void Idle() {}
    void OnStageEnd() {}

    // The window's focus: the library's voices and the music.
    void PauseAll() override;
    void ResumeAll() override;

    // The table's handle of a loaded effect, or null.
    const SoundHandle* FindSE(std::int32_t id) const;
    std::uint32_t LoadedCount() const;

    IdMap* sounds = nullptr;
    Sound* bgm = nullptr;
    std::uint32_t bgmOpen = 0;
    std::int32_t bgmId = 0;
    LONG bgmVolume = kVolumeUnset;
    LONG seVolume = kVolumeUnset;

private:
    bool soundOff() const;
    // Whether the sound is one of the loaded effects or the music (a handle
    // kept across an unload names a sound that is gone).
    bool isLive(const Sound* sound) const;

    // The ids asked for and not found, each reported once.
    std::set<std::int32_t> reportedMissing_;
};

// The game's sound manager (null until start-up makes it).
AudioPlayer* GetAudioPlayer();
void SetAudioPlayer(AudioPlayer* player);
