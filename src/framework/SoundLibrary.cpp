/*
 * Plays the game's sounds through DirectSound. One library object owns the device, the primary
 * buffer, the 3D listener and the lists of static and streamed sounds, and the calls reach it
 * through a file-level pointer, so CreateSoundLibrary or SetSoundLibrary has to come first. A
 * static sound holds five voices with the same samples, so it can overlap itself; a streamed one
 * is passed on to the StreamSound functions. The library lock guards the lists against the
 * streaming thread. Results are HRESULTs, with kSoundNothingToDo where a call does not apply.
 */
#include "src/framework/SoundLibrary.h"

#include "platform/win32/wincom.h"
#include "platform/win32/winuser.h"
#include "src/framework/StreamSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
SoundLibrary* library = nullptr;

// Holds the library lock for a scope; yields afterwards where the library
// lets a streaming thread in.
class LibraryLock
{
public:
    // Keeps its own library pointer, so the destructor leaves the same lock it entered even if the
    // global pointer changes in between.
    explicit LibraryLock(SoundLibrary* lib, bool yieldAfter = false) : lib_(lib), yield_(yieldAfter)
    {
        EnterCriticalSection(&lib_->lock);
    }
    ~LibraryLock()
    {
        LeaveCriticalSection(&lib_->lock);
        // Comes after the lock is left; yielding while still holding it would let no waiting
        // thread in.
        if (yield_) Sleep(0);
    }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

private:
    SoundLibrary* lib_;
    bool yield_;
};

// Tests the interface as well as the flag, because the flag is set from the start while the
// interfaces appear only in FinishVoices.
bool Has3D(const Sound* sound)
{
    return (sound->flags & kSound3D) != 0 && sound->voices3D[0] != nullptr;
}

bool Finite3(const float v[3])
{
    return v != nullptr && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Skips null entries and nulls the rest, so it also suits a sound whose creation stopped halfway.
void ReleaseVoices(Sound* sound)
{
    for (int i = 0; i < kSoundVoices; ++i)
    {
        if (sound->voices3D[i] != nullptr) sound->voices3D[i]->Release();
        if (sound->voices[i] != nullptr) sound->voices[i]->Release();
        sound->voices3D[i] = nullptr;
        sound->voices[i] = nullptr;
    }
}

// Does not touch the library's lists. The caller takes the sound out, or clears the list as
// ShutdownSoundLibrary does; otherwise a dead pointer would stay in it.
void FreeSound(Sound* sound)
{
    if (sound->reader) sound->reader.reset();
    ReleaseVoices(sound);
    delete sound;
}

void RemoveFrom(std::vector<Sound*>& list, Sound* sound)
{
    auto it = std::find(list.begin(), list.end(), sound);
    if (it != list.end()) list.erase(it);
}

// A 3D voice gets no pan control, because DirectSound does not allow pan and 3D control on the
// same buffer. Global focus keeps the sound audible when another window is in front, and streams
// ask for the more exact play position.
DWORD VoiceFlags(DWORD soundFlags, bool stream)
{
    DWORD flags =
        (soundFlags & kSound3D) != 0
            ? (DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRL3D)
            : (DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY);
    if (stream) flags |= DSBCAPS_GETCURRENTPOSITION2;
    if ((soundFlags & kSoundEffects) != 0) flags |= DSBCAPS_CTRLFX;
    return flags;
}

// Creating steps shared by static sounds and streams once their voices
// exist: volume and pan 0, the 3D interfaces at the origin.
HRESULT FinishVoices(Sound* sound, bool setLevels)
{
    const int count = sound->VoiceCount();
    if (setLevels)
        for (int i = 0; i < count; ++i)
        {
            // 0 is full volume in DirectSound; lower levels are negative, in hundredths of a
            // decibel.
            const HRESULT hr = sound->voices[i]->SetVolume(0);
            if (FAILED(hr)) return hr;
            sound->voices[i]->SetPan(0); // refused by 3D voices, which have no pan
        }
    if ((sound->flags & kSound3D) != 0)
        for (int i = 0; i < count; ++i)
        {
            HRESULT hr = sound->voices[i]->QueryInterface(
                IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&sound->voices3D[i]));
            if (FAILED(hr)) return hr;
            hr = sound->voices3D[i]->SetPosition(0.0f, 0.0f, 0.0f, DS3D_IMMEDIATE);
            if (FAILED(hr)) return hr;
            hr = sound->voices3D[i]->SetVelocity(0.0f, 0.0f, 0.0f, DS3D_IMMEDIATE);
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

// Loads a static sound's five voices from a reader that holds the samples.
HRESULT LoadVoices(Sound* sound, WavReader& reader, bool fromMemory)
{
    // DirectSound's 3D buffers take mono data only. Other files lose the flag here and play as
    // plain sounds, for which the position calls return kSoundNothingToDo.
    if (reader.format.nChannels != 1) sound->flags &= ~kSound3D;
    WAVEFORMATEX format = reader.format;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = VoiceFlags(sound->flags, false);
    desc.dwBufferBytes = reader.dataSize;
    desc.lpwfxFormat = &format;
    // A 3D algorithm may be named only for a buffer with 3D control; others need GUID_NULL.
    desc.guid3DAlgorithm = (sound->flags & kSound3D) != 0 ? DS3DALG_HRTF_FULL : GUID_NULL;
    for (int i = 0; i < kSoundVoices; ++i)
    {
        HRESULT hr = library->device->CreateSoundBuffer(&desc, &sound->voices[i], nullptr);
        if (FAILED(hr)) return hr;
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0;
        DWORD n2 = 0;
        hr = sound->voices[i]->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
        if (FAILED(hr)) return hr;
        // Lock may hand the buffer out in two parts. With 1000 bytes of data and a first part of
        // 600, the first copy takes 600 and the second the remaining 400.
        const DWORD first = std::min(n1, reader.dataSize);
        std::memcpy(p1, reader.data, first);
        if (p2 != nullptr)
            std::memcpy(p2, reader.data + first, std::min(n2, reader.dataSize - first));
        hr = sound->voices[i]->Unlock(p1, n1, p2, n2);
        if (FAILED(hr)) return hr;
        if (fromMemory)
        {
            // Memory sounds get their levels here, since CreateSound calls FinishVoices for them
            // with setLevels false.
            sound->voices[i]->SetVolume(0);
            sound->voices[i]->SetPan(0);
        }
    }
    // Each voice has its own copy by now. The size is still read from the reader on the next line,
    // so FreeData has to leave that field alone.
    reader.FreeData();
    sound->dataSize = reader.dataSize;
    sound->reserved = 0;
    return S_OK;
}

// Builds a sound in one of three ways: as a stream, as duplicates of a loaded sound of the same
// name, or from a WAV reader. The lock is held throughout, and on failure the half-built sound is
// unlisted and freed while the caller's pointer stays null.
HRESULT CreateSound(DWORD flags, DWORD tag, const char* name, const void* image, DWORD imageSize,
                    bool fromMemory, Sound** out)
{
    if (out != nullptr) *out = nullptr;
    if (library == nullptr) return E_FAIL;
    if (name == nullptr || out == nullptr) return E_INVALIDARG;
    LibraryLock lock(library, true);
    Sound* sound = new (std::nothrow) Sound;
    if (sound == nullptr) return E_OUTOFMEMORY;
    sound->flags = flags;
    sound->tag = tag;
    const bool stream = !fromMemory && (flags & kSoundStreamed) != 0;
    HRESULT hr = S_OK;
    if (stream)
    {
        hr = CreateStreamSound(flags, tag, name, sound);
        if (FAILED(hr))
        {
            FreeSound(sound);
            return hr;
        }
        library->streams.push_back(sound);
    }
    else
    {
        // A name match saves loading: DuplicateSoundBuffer makes voices that share the first
        // sound's sample memory. For a memory sound this means that the image passed in is not
        // read at all.
        Sound* shared = nullptr;
        for (Sound* s : library->sounds)
            if (s->name == name)
            {
                shared = s;
                break;
            }
        if (shared != nullptr)
        {
            // Duplicates have the abilities of the buffers they come from, so flags and tag come
            // from the loaded sound and the caller's are dropped.
            sound->flags = shared->flags;
            sound->tag = shared->tag;
            sound->dataSize = shared->dataSize;
            for (int i = 0; i < kSoundVoices && SUCCEEDED(hr); ++i)
                hr = library->device->DuplicateSoundBuffer(shared->voices[i], &sound->voices[i]);
        }
        else
        {
            WavReader reader;
            hr = fromMemory ? reader.ParseMemory(name, image, imageSize) : reader.Open(name, true);
            if (SUCCEEDED(hr)) hr = LoadVoices(sound, reader, fromMemory);
        }
        if (FAILED(hr))
        {
            FreeSound(sound);
            return hr;
        }
        library->sounds.push_back(sound);
    }
    hr = FinishVoices(sound, !fromMemory);
    if (FAILED(hr))
    {
        // The sound is already listed at this point and has to leave its list before it is freed.
        RemoveFrom(stream ? library->streams : library->sounds, sound);
        FreeSound(sound);
        return hr;
    }
    // Set last, so only a finished sound carries the name that later calls look for.
    sound->name = name;
    *out = sound;
    return S_OK;
}

// Calls op on one voice (0-4) or on every voice (negative), stopping at the
// first failure.
template <typename Op> HRESULT ForVoices(Sound* sound, int voice, Op op)
{
    // A voice number within range can still name a missing voice and is then refused too. The
    // negative form goes by VoiceCount, so it also fits streams.
    if (voice >= kSoundVoices) return E_INVALIDARG;
    if (voice >= 0)
        return sound->voices[voice] != nullptr ? op(sound->voices[voice]) : E_INVALIDARG;
    for (int i = 0; i < sound->VoiceCount(); ++i)
    {
        const HRESULT hr = op(sound->voices[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT Listener(IDirectSound3DListener** listener)
{
    if (library == nullptr || library->listener == nullptr) return E_FAIL;
    *listener = library->listener;
    return S_OK;
}
} // namespace

// Sets up COM, the device, the primary buffer, the listener, the lock and, if asked for, the
// streaming thread, in that order. The global pointer is set only once all of it has succeeded.
HRESULT CreateSoundLibrary(const SoundLibraryParams* params, SoundLibrary** out)
{
    if (params == nullptr) return E_INVALIDARG;
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) return hr;
    auto* lib = new (std::nothrow) SoundLibrary;
    if (lib == nullptr)
    {
        CoUninitialize();
        return E_OUTOFMEMORY;
    }
    // Undoes the steps in reverse. It also balances CoInitialize, which needs its CoUninitialize
    // even when it reported that COM was already set up.
    auto fail = [&](HRESULT result)
    {
        if (lib->listener != nullptr) lib->listener->Release();
        if (lib->primary != nullptr) lib->primary->Release();
        if (lib->device != nullptr) lib->device->Release();
        delete lib;
        CoUninitialize();
        return result;
    };
    hr = DirectSoundCreate8(nullptr, &lib->device, nullptr);
    if (FAILED(hr)) return fail(hr);
    // Priority level is needed for the SetFormat call on the primary buffer below.
    hr = lib->device->SetCooperativeLevel(params->window, DSSCL_PRIORITY);
    if (FAILED(hr)) return fail(hr);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    hr = lib->device->CreateSoundBuffer(&desc, &lib->primary, nullptr);
    if (FAILED(hr)) return fail(hr);
    // Stereo, 44100 Hz, 16 bits: a sample frame is 2 * 16 / 8 = 4 bytes, and a second is 44100 * 4
    // = 176400 bytes.
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    hr = lib->primary->SetFormat(&format);
    if (FAILED(hr)) return fail(hr);
    hr = lib->primary->QueryInterface(IID_IDirectSound3DListener,
                                      reinterpret_cast<void**>(&lib->listener));
    if (FAILED(hr)) return fail(hr);
    lib->flags = params->flags;
    InitializeCriticalSection(&lib->lock);
    if ((params->flags & kSoundLibraryStreamThread) != 0)
    {
        try
        {
            // The lock has to exist before the thread starts. The thread gets the library as an
            // argument because the global pointer is not set yet.
            lib->thread = std::thread(StreamThreadProc, lib);
        }
        catch (...)
        {
            // The fail helper does not know about the lock, so it is deleted here first.
            DeleteCriticalSection(&lib->lock);
            return fail(E_FAIL);
        }
    }
    lib->minDistance = 1.0f;
    // Already a square: the cut-off is the root of 1000, about 31.6 units, until SetMaxDistance
    // changes it.
    lib->maxDistanceSq = 1000.0f;
    library = lib;
    if (out != nullptr) *out = lib;
    return S_OK;
}

// Frees the sounds still listed, so pointers that callers kept are dead afterwards.
HRESULT ShutdownSoundLibrary()
{
    if (library == nullptr) return kSoundNothingToDo;
    SoundLibrary* lib = library;
    if (lib->thread.joinable())
    {
        // The thread has to end before anything else goes, because it works with the lock and the
        // sounds freed below.
        lib->stopEvent = true;
        lib->thread.join();
    }
    DeleteCriticalSection(&lib->lock);
    // Voices go before the device that made them, the newest sound first.
    for (auto it = lib->sounds.rbegin(); it != lib->sounds.rend(); ++it)
        FreeSound(*it);
    for (auto it = lib->streams.rbegin(); it != lib->streams.rend(); ++it)
        FreeSound(*it);
    lib->sounds.clear();
    lib->streams.clear();
    if (lib->listener != nullptr) lib->listener->Release();
    if (lib->primary != nullptr) lib->primary->Release();
    if (lib->device != nullptr) lib->device->Release();
    CoUninitialize();
    delete lib;
    library = nullptr;
    return S_OK;
}

// Only moves the pointer: the library in use before is neither shut down nor freed. Null is
// refused, so this cannot detach the library.
HRESULT SetSoundLibrary(SoundLibrary* lib)
{
    if (lib == nullptr) return E_INVALIDARG;
    library = lib;
    return S_OK;
}

// Succeeds without a library too and then hands out null.
HRESULT GetSoundLibrary(SoundLibrary** lib)
{
    if (lib == nullptr) return E_INVALIDARG;
    *lib = library;
    return S_OK;
}

// The pointer is lent without an added reference, so the caller must not release it.
HRESULT GetSoundDevice(IDirectSound8** device)
{
    if (device == nullptr) return E_INVALIDARG;
    *device = library != nullptr ? library->device : nullptr;
    return *device != nullptr ? S_OK : E_FAIL;
}

void SoundLibraryNop() {}

HRESULT SoundCreate(DWORD flags, DWORD tag, const char* path, Sound** sound)
{
    return CreateSound(flags, tag, path, nullptr, 0, false, sound);
}

HRESULT SoundCreateFromMemory(DWORD flags, DWORD tag, const char* name, const void* image,
                              DWORD imageSize, Sound** sound)
{
    if (sound != nullptr) *sound = nullptr;
    // The other calls tell streams by this flag. A memory sound carrying it would be looked up in
    // the wrong list and sent to the stream functions.
    if ((flags & kSoundStreamed) != 0) return E_INVALIDARG;
    return CreateSound(flags, tag, name, image, imageSize, true, sound);
}

HRESULT SoundRelease(Sound* sound)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr) return E_INVALIDARG;
    LibraryLock lock(library);
    // The list is chosen by the flag, and both removal and freeing happen under the lock, so no
    // other holder of it meets a half-freed sound.
    RemoveFrom((sound->flags & kSoundStreamed) != 0 ? library->streams : library->sounds, sound);
    FreeSound(sound);
    return S_OK;
}

// Starts the first voice that is not playing and reports its number; streams leave voiceOut alone.
// Only at this point does a static sound pass the stored position and the library's minimum
// distance on to the voice.
HRESULT SoundPlay(Sound* sound, DWORD loop, int* voiceOut)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr) return E_INVALIDARG;
    LibraryLock lock(library);
    if ((sound->flags & kSoundStreamed) != 0) return StreamPlay(sound, loop);
    const DWORD playFlags = loop != 0 ? DSBPLAY_LOOPING : 0;
    const bool positional = Has3D(sound);
    for (int i = 0; i < kSoundVoices; ++i)
    {
        DWORD status = 0;
        HRESULT hr = sound->voices[i]->GetStatus(&status);
        if (FAILED(hr)) return hr;
        if ((status & DSBSTATUS_PLAYING) != 0) continue;
        // Written before the distance test, so a call that stays silent still reports a number.
        if (voiceOut != nullptr) *voiceOut = i;
        if (positional)
        {
            // Beyond the cut-off distance from the listener the voice stays
            // silent, and the call still succeeds.
            D3DVECTOR at{0.0f, 0.0f, 0.0f};
            if (library->listener != nullptr) library->listener->GetPosition(&at);
            const float dx = sound->position[0] - at.x;
            const float dy = sound->position[1] - at.y;
            const float dz = sound->position[2] - at.z;
            // Compares squares, which saves the root. With the default of 1000 and the listener at
            // the origin, a sound at x = 30 gives 900 and plays, while one at x = 32 gives 1024
            // and stays silent.
            if (dx * dx + dy * dy + dz * dz > library->maxDistanceSq) return S_OK;
            hr = sound->voices3D[i]->SetMinDistance(library->minDistance, DS3D_IMMEDIATE);
            if (FAILED(hr)) return hr;
            hr = sound->voices3D[i]->SetPosition(sound->position[0], sound->position[1],
                                                 sound->position[2], DS3D_IMMEDIATE);
            if (FAILED(hr)) return hr;
        }
        hr = sound->voices[i]->Play(0, 0, playFlags);
        // Remembered so that ResumeSoundLibrary can restart the voice in the same mode.
        sound->voiceLoop[i] = loop;
        return hr;
    }
    // All five play: voice 0 is taken over from where it stands.
    HRESULT hr = sound->voices[0]->Stop();
    if (FAILED(hr)) return hr;
    if (positional)
    {
        hr = sound->voices3D[0]->SetPosition(sound->position[0], sound->position[1],
                                             sound->position[2], DS3D_IMMEDIATE);
        if (FAILED(hr)) return hr;
    }
    hr = sound->voices[0]->Play(0, 0, playFlags);
    sound->voiceLoop[0] = loop;
    if (voiceOut != nullptr) *voiceOut = 0;
    return hr;
}

// Stop leaves the play position where it is, so a later Play goes on from there. A stream pauses
// as a whole, whatever voice is given.
HRESULT SoundPause(Sound* sound, int voice)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr) return E_INVALIDARG;
    LibraryLock lock(library);
    if ((sound->flags & kSoundStreamed) != 0) return StreamPause(sound);
    return ForVoices(sound, voice, [](IDirectSoundBuffer* b) { return b->Stop(); });
}

HRESULT SoundStop(Sound* sound, int voice)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr) return E_INVALIDARG;
    LibraryLock lock(library);
    if ((sound->flags & kSoundStreamed) != 0) return StreamStop(sound);
    return ForVoices(sound, voice,
                     [](IDirectSoundBuffer* b)
                     {
                         const HRESULT hr = b->Stop();
                         // The rewind is what sets this apart from a pause: SoundGetStatus then
                         // reports 0 instead of 2, and ResumeSoundLibrary leaves the voice alone.
                         return FAILED(hr) ? hr : b->SetCurrentPosition(0);
                     });
}

HRESULT SoundSetVolume(Sound* sound, LONG volume)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr) return E_INVALIDARG;
    return ForVoices(sound, -1, [volume](IDirectSoundBuffer* b) { return b->SetVolume(volume); });
}

HRESULT SoundGetVolume(Sound* sound, LONG* volume)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr || volume == nullptr) return E_INVALIDARG;
    // Voice 0 answers for the sound, as SoundSetVolume gives every voice the same level.
    return sound->voices[0]->GetVolume(volume);
}

// Fails for 3D sounds, whose voices are made without pan control.
HRESULT SoundSetPan(Sound* sound, LONG pan)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr) return E_INVALIDARG;
    return ForVoices(sound, -1, [pan](IDirectSoundBuffer* b) { return b->SetPan(pan); });
}

HRESULT SoundGetPan(Sound* sound, LONG* pan)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr || pan == nullptr) return E_INVALIDARG;
    return sound->voices[0]->GetPan(pan);
}

// Only stores the position. For a static sound, SoundPlay hands it to the voice it starts; voices
// already playing stay where they are unless SoundSetVoicePosition moves them.
HRESULT SoundSetPosition(Sound* sound, const float position[3])
{
    if (sound == nullptr || !Finite3(position)) return E_INVALIDARG;
    if (!Has3D(sound)) return kSoundNothingToDo;
    std::copy(position, position + 3, sound->position);
    return S_OK;
}

// Reads voice 0 and not the stored position, so a new SoundSetPosition does not show here until it
// has reached that voice.
HRESULT SoundGetPosition(Sound* sound, float position[3])
{
    if (sound == nullptr || position == nullptr) return E_INVALIDARG;
    if (!Has3D(sound)) return kSoundNothingToDo;
    D3DVECTOR v{};
    const HRESULT hr = sound->voices3D[0]->GetPosition(&v);
    if (SUCCEEDED(hr))
    {
        position[0] = v.x;
        position[1] = v.y;
        position[2] = v.z;
    }
    return hr;
}

// Unlike the position, the velocity goes straight to all the voices, including those now playing.
HRESULT SoundSetVelocity(Sound* sound, const float velocity[3])
{
    if (sound == nullptr || velocity == nullptr) return E_INVALIDARG;
    if (!Has3D(sound)) return kSoundNothingToDo;
    for (int i = 0; i < sound->VoiceCount(); ++i)
    {
        const HRESULT hr =
            sound->voices3D[i]->SetVelocity(velocity[0], velocity[1], velocity[2], DS3D_IMMEDIATE);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT SoundGetVelocity(Sound* sound, float velocity[3])
{
    if (sound == nullptr || velocity == nullptr) return E_INVALIDARG;
    if (!Has3D(sound)) return kSoundNothingToDo;
    D3DVECTOR v{};
    const HRESULT hr = sound->voices3D[0]->GetVelocity(&v);
    if (SUCCEEDED(hr))
    {
        velocity[0] = v.x;
        velocity[1] = v.y;
        velocity[2] = v.z;
    }
    return hr;
}

HRESULT SoundSetVoicePosition(Sound* sound, int voice, const float position[3])
{
    if (sound == nullptr || position == nullptr || voice < 0 || voice >= kSoundVoices)
        return E_INVALIDARG;
    if (!Has3D(sound)) return kSoundNothingToDo;
    // A stream is driven through its first voice, so any valid number is turned into 0.
    if ((sound->flags & kSoundStreamed) != 0) voice = 0;
    return sound->voices3D[voice]->SetPosition(position[0], position[1], position[2],
                                               DS3D_IMMEDIATE);
}

HRESULT SoundSetFrequencyScale(Sound* sound, float factor)
{
    // Only a stream keeps the reader that knows the sample rate.
    if (sound == nullptr || !sound->reader) return E_INVALIDARG;
    const double hz =
        std::floor(sound->reader->format.nSamplesPerSec * static_cast<double>(factor));
    // Written as a negated range so that NaN, which fails every comparison, is refused too, and
    // tested before the cast, which is undefined for values outside DWORD. A rate of 22050 with
    // factor 1.5 gives 33075; with 0.004 it gives 88 and is refused.
    if (!(hz >= 100.0 && hz <= 100000.0)) return E_INVALIDARG;
    const DWORD frequency = static_cast<DWORD>(hz);
    return ForVoices(sound, -1,
                     [frequency](IDirectSoundBuffer* b) { return b->SetFrequency(frequency); });
}

HRESULT SoundGetReserved(Sound* sound, DWORD* reserved)
{
    if (sound == nullptr || reserved == nullptr) return E_INVALIDARG;
    *reserved = sound->reserved;
    return S_OK;
}

HRESULT SoundGetDataSize(Sound* sound, DWORD* dataSize)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr || dataSize == nullptr) return E_INVALIDARG;
    LibraryLock lock(library);
    *dataSize = sound->dataSize;
    return S_OK;
}

// For one voice, state is 1 when playing, 2 when stopped partway and 0 when stopped at the start,
// and progress is a percentage. A negative voice asks whether any of the five plays: state is then
// 0 or 1 and progress stays 0.
HRESULT SoundGetStatus(Sound* sound, int voice, DWORD* state, DWORD* progress)
{
    if (library == nullptr) return E_FAIL;
    if (sound == nullptr || state == nullptr || progress == nullptr || voice >= kSoundVoices)
        return E_INVALIDARG;
    LibraryLock lock(library);
    if ((sound->flags & kSoundStreamed) != 0)
    {
        StreamGetStatus(sound, state, progress);
        return S_OK;
    }
    if (voice < 0)
    {
        *state = 0;
        *progress = 0;
        for (int i = 0; i < kSoundVoices; ++i)
        {
            DWORD status = 0;
            const HRESULT hr = sound->voices[i]->GetStatus(&status);
            if (FAILED(hr)) return hr;
            if ((status & DSBSTATUS_PLAYING) != 0) *state = 1;
        }
        return S_OK;
    }
    // For example, a play position of 22050 in 88200 bytes gives 25. The product is formed in 64
    // bits because position * 100 would overflow a DWORD from about 43 million bytes on.
    DWORD status = 0;
    DWORD play = 0;
    HRESULT hr = sound->voices[voice]->GetStatus(&status);
    if (SUCCEEDED(hr)) hr = sound->voices[voice]->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr)) return hr;
    *state = (status & DSBSTATUS_PLAYING) != 0 ? 1 : play != 0 ? 2 : 0;
    *progress = sound->dataSize != 0
                    ? static_cast<DWORD>(static_cast<std::uint64_t>(play) * 100 / sound->dataSize)
                    : 0;
    return S_OK;
}

// Stops static sounds only; streams are not touched. The voices keep their play positions, from
// which ResumeSoundLibrary recognises them.
HRESULT PauseSoundLibrary()
{
    if (library == nullptr) return E_FAIL;
    LibraryLock lock(library, true);
    for (Sound* sound : library->sounds)
        for (int i = 0; i < kSoundVoices; ++i)
        {
            const HRESULT hr = sound->voices[i]->Stop();
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

HRESULT ResumeSoundLibrary()
{
    if (library == nullptr) return E_FAIL;
    LibraryLock lock(library, true);
    for (Sound* sound : library->sounds)
        for (int i = 0; i < kSoundVoices; ++i)
        {
            DWORD status = 0;
            DWORD play = 0;
            HRESULT hr = sound->voices[i]->GetStatus(&status);
            if (SUCCEEDED(hr)) hr = sound->voices[i]->GetCurrentPosition(&play, nullptr);
            // A stopped voice with a position other than 0 counts as paused. That includes voices
            // paused one by one through SoundPause, which start again here as well.
            if (SUCCEEDED(hr) && (status & DSBSTATUS_PLAYING) == 0 && play != 0)
                hr = sound->voices[i]->Play(0, 0, sound->voiceLoop[i] != 0 ? DSBPLAY_LOOPING : 0);
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

// Takes effect at once, as the immediate flag needs no separate commit. SoundPlay measures its
// cut-off distance from this point.
HRESULT ListenerSetPosition(const float position[3])
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    if (position == nullptr) return E_INVALIDARG;
    return l->SetPosition(position[0], position[1], position[2], DS3D_IMMEDIATE);
}

HRESULT ListenerGetPosition(float position[3])
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    if (position == nullptr) return E_INVALIDARG;
    D3DVECTOR v{};
    const HRESULT hr = l->GetPosition(&v);
    // Copied even when the call failed; the vector starts at zero, so the caller does not get
    // uninitialised values.
    position[0] = v.x;
    position[1] = v.y;
    position[2] = v.z;
    return hr;
}

// Front is the direction the listener faces and top points up through the head; together they
// decide which side a 3D sound is heard on.
HRESULT ListenerSetOrientation(const float front[3], const float top[3])
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    if (front == nullptr || top == nullptr) return E_INVALIDARG;
    return l->SetOrientation(front[0], front[1], front[2], top[0], top[1], top[2], DS3D_IMMEDIATE);
}

HRESULT ListenerGetOrientation(float front[3], float top[3])
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    if (front == nullptr || top == nullptr) return E_INVALIDARG;
    D3DVECTOR f{};
    D3DVECTOR t{};
    const HRESULT hr = l->GetOrientation(&f, &t);
    front[0] = f.x;
    front[1] = f.y;
    front[2] = f.z;
    top[0] = t.x;
    top[1] = t.y;
    top[2] = t.z;
    return hr;
}

// DirectSound uses this velocity for the Doppler shift only; it does not move the listener.
HRESULT ListenerSetVelocity(const float velocity[3])
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    if (velocity == nullptr) return E_INVALIDARG;
    return l->SetVelocity(velocity[0], velocity[1], velocity[2], DS3D_IMMEDIATE);
}

HRESULT ListenerGetVelocity(float velocity[3])
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    if (velocity == nullptr) return E_INVALIDARG;
    D3DVECTOR v{};
    const HRESULT hr = l->GetVelocity(&v);
    velocity[0] = v.x;
    velocity[1] = v.y;
    velocity[2] = v.z;
    return hr;
}

// Sets how quickly 3D sounds fade with distance. The value is not checked here; DirectSound's own
// verdict is returned.
HRESULT ListenerSetRolloffFactor(float factor)
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    return l->SetRolloffFactor(factor, DS3D_IMMEDIATE);
}

HRESULT ListenerSetDopplerFactor(float factor)
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    return l->SetDopplerFactor(factor, DS3D_IMMEDIATE);
}

HRESULT ListenerGetDopplerFactor(float* factor)
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    return factor == nullptr ? E_INVALIDARG : l->GetDopplerFactor(factor);
}

// The factor is the number of metres in one unit of the game's coordinates. The cut-off in
// SoundPlay does not use it and stays in plain units.
HRESULT ListenerSetDistanceFactor(float factor)
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    return l->SetDistanceFactor(factor, DS3D_IMMEDIATE);
}

HRESULT ListenerGetDistanceFactor(float* factor)
{
    IDirectSound3DListener* l = nullptr;
    if (FAILED(Listener(&l))) return E_FAIL;
    return factor == nullptr ? E_INVALIDARG : l->GetDistanceFactor(factor);
}

HRESULT SetMinDistance(float distance)
{
    if (library == nullptr) return E_FAIL;
    // The negated comparison refuses NaN as well as negative values; 0 is allowed. The distance is
    // only stored, and a voice receives it when SoundPlay next starts it.
    if (!(distance >= 0.0f) || !std::isfinite(distance)) return E_INVALIDARG;
    library->minDistance = distance;
    return S_OK;
}

HRESULT SetMaxDistance(float distance)
{
    if (library == nullptr) return E_FAIL;
    if (!(distance > 0.0f) || !std::isfinite(distance)) return E_INVALIDARG;
    // Kept squared for the comparison in SoundPlay: a distance of 50 is stored as 2500.
    library->maxDistanceSq = distance * distance;
    return S_OK;
}

HRESULT SetMasterVolume(LONG volume)
{
    if (library == nullptr) return E_FAIL;
    // Acts on the primary buffer, into which all sounds are mixed, so the sounds' own volumes stay
    // unchanged.
    return library->primary->SetVolume(volume);
}

HRESULT GetMasterVolume(LONG* volume)
{
    if (library == nullptr) return E_FAIL;
    return library->primary->GetVolume(volume);
}

HRESULT SetMasterPan(LONG pan)
{
    if (library == nullptr) return E_FAIL;
    return library->primary->SetPan(pan);
}

HRESULT GetMasterPan(LONG* pan)
{
    if (library == nullptr) return E_FAIL;
    return library->primary->GetPan(pan);
}
