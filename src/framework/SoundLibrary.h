// The sound library: a flat interface over the sound device that owns the
// device, the primary buffer, the 3D listener and every loaded sound.
//
// A static sound is loaded whole into five voices (secondary buffers), so one
// sound can be heard up to five times at once; a second sound of the same
// name shares the first one's samples. A streamed sound (flag bit 28, see
// StreamSound.h) plays a long file through one looping buffer refilled from
// the file. All state lives in one context behind a global pointer.
//
// Every operation returns a COM-style status: 0 success; 1 nothing to do (a
// 3D operation on a sound without 3D voices, shutdown without a library);
// 0x80004005 a file that cannot be read or is not a usable RIFF WAVE, or no
// library started; 0x80070057 an invalid argument; 0x8007000E out of memory;
// 0x8000FFFF a WAV format other than PCM. Results of the device are handed
// back unchanged.
#pragma once

#include "platform/dsound8/dsound.h"
#include "platform/win32/winsync.h"
#include "src/framework/WavReader.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Sound flags.
constexpr DWORD kSound3D = 0x1;              // positional voices (mono sounds only)
constexpr DWORD kSoundEffects = 0x8;         // the voices accept effects
constexpr DWORD kSoundStreamed = 0x10000000; // streamed through one buffer

// Start flag: run the streaming thread.
constexpr DWORD kSoundLibraryStreamThread = 0x10000000;

constexpr int kSoundVoices = 5;

// Status codes beyond the platform's.
constexpr HRESULT kSoundNothingToDo = 1;
constexpr HRESULT kSoundNotPcm = static_cast<HRESULT>(0x8000FFFFu);

struct SoundLibraryParams
{
    DWORD flags = 0; // kSoundLibraryStreamThread or 0
    HWND window = nullptr;
};

struct Sound
{
    DWORD flags = 0;
    DWORD tag = 0; // the caller's, never read here
    DWORD reserved = 0;
    std::string name;
    DWORD dataSize = 0;
    IDirectSoundBuffer* voices[kSoundVoices] = {};
    IDirectSound3DBuffer* voices3D[kSoundVoices] = {};
    DWORD voiceLoop[kSoundVoices] = {};
    // Streams only.
    DWORD loop = 0;
    DWORD filePos = 0;
    DWORD fillPos = 0;
    DWORD bufferSize = 0;
    std::unique_ptr<WavReader> reader;
    // Where a 3D voice is placed when it starts.
    float position[3] = {0.0f, 0.0f, 0.0f};

    int VoiceCount() const { return (flags & kSoundStreamed) != 0 ? 1 : kSoundVoices; }
};

struct SoundLibrary
{
    DWORD flags = 0;
    std::thread thread;            // the streaming thread, when started
    std::atomic<bool> stopEvent{}; // asks the streaming thread to end
    CRITICAL_SECTION lock{};
    IDirectSound8* device = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSound3DListener* listener = nullptr;
    std::vector<Sound*> streams;
    std::vector<Sound*> sounds;
    float minDistance = 1.0f;
    // The square of the distance beyond which a 3D voice does not start.
    float maxDistanceSq = 1000.0f;
};

// Start and shutdown.
HRESULT CreateSoundLibrary(const SoundLibraryParams* params, SoundLibrary** library = nullptr);
HRESULT ShutdownSoundLibrary();
HRESULT SetSoundLibrary(SoundLibrary* library);
HRESULT GetSoundLibrary(SoundLibrary** library);
HRESULT GetSoundDevice(IDirectSound8** device);
void SoundLibraryNop();

// Sounds.
HRESULT SoundCreate(DWORD flags, DWORD tag, const char* path, Sound** sound);
HRESULT SoundCreateFromMemory(DWORD flags, DWORD tag, const char* name, const void* image,
                              DWORD imageSize, Sound** sound);
HRESULT SoundRelease(Sound* sound);
// Starts the first voice that is not playing (voice 0 again when all five
// play) or the stream; voice gets the index of a static sound's voice.
HRESULT SoundPlay(Sound* sound, DWORD loop, int* voice = nullptr);
// Voice 0-4, or negative for every voice.
HRESULT SoundPause(Sound* sound, int voice);
HRESULT SoundStop(Sound* sound, int voice);
HRESULT SoundSetVolume(Sound* sound, LONG volume);
HRESULT SoundGetVolume(Sound* sound, LONG* volume);
HRESULT SoundSetPan(Sound* sound, LONG pan);
HRESULT SoundGetPan(Sound* sound, LONG* pan);
HRESULT SoundSetPosition(Sound* sound, const float position[3]);
HRESULT SoundGetPosition(Sound* sound, float position[3]);
HRESULT SoundSetVelocity(Sound* sound, const float velocity[3]);
HRESULT SoundGetVelocity(Sound* sound, float velocity[3]);
HRESULT SoundSetVoicePosition(Sound* sound, int voice, const float position[3]);
HRESULT SoundSetFrequencyScale(Sound* sound, float factor);
HRESULT SoundGetReserved(Sound* sound, DWORD* reserved);
HRESULT SoundGetDataSize(Sound* sound, DWORD* dataSize);
// state: 1 playing, 2 stopped at a non-zero position, else 0; progress in
// percent of the data played (or, for a stream, read).
HRESULT SoundGetStatus(Sound* sound, int voice, DWORD* state, DWORD* progress);

// Refills every stream once (StreamSound.cpp); stops at the first failing
// lock, read or unlock and returns it (a read that runs out of file writes
// silence).
HRESULT UpdateStreams();

// Every static voice.
HRESULT PauseSoundLibrary();
HRESULT ResumeSoundLibrary();

// Listener and distances.
HRESULT ListenerSetPosition(const float position[3]);
HRESULT ListenerGetPosition(float position[3]);
HRESULT ListenerSetOrientation(const float front[3], const float top[3]);
HRESULT ListenerGetOrientation(float front[3], float top[3]);
HRESULT ListenerSetVelocity(const float velocity[3]);
HRESULT ListenerGetVelocity(float velocity[3]);
HRESULT ListenerSetRolloffFactor(float factor);
HRESULT ListenerSetDopplerFactor(float factor);
HRESULT ListenerGetDopplerFactor(float* factor);
HRESULT ListenerSetDistanceFactor(float factor);
HRESULT ListenerGetDistanceFactor(float* factor);
HRESULT SetMinDistance(float distance);
HRESULT SetMaxDistance(float distance);

// The primary buffer's volume and pan.
HRESULT SetMasterVolume(LONG volume);
HRESULT GetMasterVolume(LONG* volume);
HRESULT SetMasterPan(LONG pan);
HRESULT GetMasterPan(LONG* pan);
