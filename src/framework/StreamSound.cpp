/*
 * Plays a file through a circular buffer: CreateStreamSound fills the whole circle once, and later
 * refills write from fillPos up to the play cursor, taking bytes from filePos in the file.
 * RefillPass does this for the listed streams, for UpdateStreams once and for StreamThreadProc in
 * a loop. These two and SoundUpdateStream take the library lock themselves; CreateStreamSound and
 * the StreamPlay group rely on a caller who holds it, because the positions are shared with the
 * streaming thread.
 */
#include "src/framework/StreamSound.h"

#include "platform/win32/winuser.h"

#include <algorithm>
#include <new>

namespace
{
SoundLibrary* Library()
{
    SoundLibrary* lib = nullptr;
    GetSoundLibrary(&lib);
    return lib;
}

bool IsStream(const Sound* sound)
{
    return sound != nullptr && (sound->flags & kSoundStreamed) != 0 && sound->reader &&
           sound->voices[0] != nullptr;
}

// Fills part of a locked stream buffer from the file at filePos. Bytes
// delivered advance filePos and fillPos even when the file ends early (the
// rest is silence then).
HRESULT FillPart(Sound* sound, void* part, DWORD bytes)
{
    if (part == nullptr || bytes == 0) return S_OK;
    DWORD delivered = 0;
    const HRESULT hr = sound->reader->ReadAt(sound->filePos, bytes, part, &delivered);
    sound->filePos += delivered;
    sound->fillPos += delivered;
    return hr;
}

// Locks bytes at fillPos, fills both parts, unlocks and wraps the positions.
HRESULT Refill(Sound* sound, DWORD bytes)
{
    IDirectSoundBuffer* buffer = sound->voices[0];
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // A range running past the buffer's end comes back in two parts: with 262144 bytes in all,
    // fillPos 200000 and a request of 150000, n1 is 62144, n2 is 87856 and fillPos ends at 87856.
    HRESULT hr = buffer->Lock(sound->fillPos, bytes, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) return hr;
    hr = FillPart(sound, p1, n1);
    if (SUCCEEDED(hr)) hr = FillPart(sound, p2, n2);
    // The lock must be given back even after a failed read, whose error then takes precedence over
    // the unlock's.
    const HRESULT unlocked = buffer->Unlock(p1, n1, p2, n2);
    if (SUCCEEDED(hr)) hr = unlocked;
    sound->fillPos %= sound->bufferSize;
    // A looping stream restarts at the beginning of the data with its next refill.
    // CreateStreamSound refuses empty data, so the divisor is not zero.
    if (sound->loop != 0 && sound->filePos >= sound->dataSize) sound->filePos %= sound->dataSize;
    return hr;
}

// Bytes between fillPos and the play cursor, which the refill may overwrite.
HRESULT FreeBytes(Sound* sound, DWORD* freeBytes)
{
    // Equal positions count as zero bytes free, a full circle, which is the state after creation
    // and after a complete refill. With a 262144-byte buffer, fillPos 200000 and play 50000 give
    // 62144 + 50000 = 112144.
    DWORD play = 0;
    const HRESULT hr = sound->voices[0]->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr)) return hr;
    *freeBytes =
        play >= sound->fillPos ? play - sound->fillPos : sound->bufferSize - sound->fillPos + play;
    return S_OK;
}

// One pass over every stream; with skipFailures a failing stream is passed
// over instead of ending the pass.
HRESULT RefillPass(SoundLibrary* lib, bool skipFailures)
{
    for (Sound* sound : lib->streams)
    {
        DWORD freeBytes = 0;
        // An unreadable cursor skips the stream in both modes; only a failed Refill can end the
        // pass.
        if (FAILED(FreeBytes(sound, &freeBytes))) continue;
        // Waiting for 132096 free bytes makes the file reads few and large.
        if (freeBytes < kStreamRefillThreshold) continue;
        const HRESULT hr = Refill(sound, freeBytes);
        if (FAILED(hr) && !skipFailures) return hr;
    }
    return S_OK;
}
} // namespace

HRESULT CreateStreamSound(DWORD flags, DWORD tag, const char* path, Sound* sound)
{
    SoundLibrary* lib = Library();
    if (lib == nullptr) return E_FAIL;
    auto reader = std::unique_ptr<WavReader>(new (std::nothrow) WavReader);
    if (!reader) return E_OUTOFMEMORY;
    HRESULT hr = reader->Open(path, false);
    if (FAILED(hr)) return hr;
    // An empty circle could never be refilled.
    if (reader->dataSize == 0) return E_FAIL;
    sound->flags = flags;
    // Must precede the descriptor, whose capabilities and 3D algorithm are chosen from the
    // adjusted flags.
    if (reader->format.nChannels != 1) sound->flags &= ~kSound3D;
    sound->tag = tag;
    sound->reserved = 0;
    sound->fillPos = 0;
    sound->dataSize = reader->dataSize;
    WAVEFORMATEX format = reader->format;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    // DirectSound does not allow pan control together with 3D control, hence two sets;
    // GETCURRENTPOSITION2 gives the accurate play cursor FreeBytes depends on.
    desc.dwFlags = (sound->flags & kSound3D) != 0
                       ? (DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME |
                          DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRL3D)
                       : (DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME |
                          DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY);
    if ((sound->flags & kSoundEffects) != 0) desc.dwFlags |= DSBCAPS_CTRLFX;
    desc.dwBufferBytes = std::min(reader->dataSize, kStreamLargestBuffer);
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = (sound->flags & kSound3D) != 0 ? DS3DALG_HRTF_FULL : GUID_NULL;
    hr = lib->device->CreateSoundBuffer(&desc, &sound->voices[0], nullptr);
    if (FAILED(hr)) return hr;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    hr = sound->voices[0]->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
    if (FAILED(hr)) return hr;
    // The buffer holds whole frames only, so its size is what the lock gives.
    sound->bufferSize = n1 + n2;
    sound->reader = std::move(reader);
    DWORD delivered1 = 0;
    DWORD delivered2 = 0;
    hr = sound->reader->ReadAt(0, n1, p1, &delivered1);
    if (SUCCEEDED(hr) && p2 != nullptr) hr = sound->reader->ReadAt(delivered1, n2, p2, &delivered2);
    const HRESULT unlocked = sound->voices[0]->Unlock(p1, n1, p2, n2);
    if (FAILED(hr)) return hr;
    if (FAILED(unlocked)) return unlocked;
    // fillPos stays 0: the circle is full, so the next write belongs at its start. A 1000000-byte
    // file in a 262144-byte buffer begins with filePos 262144.
    sound->filePos = delivered1 + delivered2;
    return S_OK;
}

HRESULT UpdateStreams()
{
    SoundLibrary* lib = Library();
    if (lib == nullptr) return E_FAIL;
    EnterCriticalSection(&lib->lock);
    const HRESULT hr = RefillPass(lib, false);
    LeaveCriticalSection(&lib->lock);
    return hr;
}

HRESULT SoundUpdateStream(Sound* sound)
{
    SoundLibrary* lib = Library();
    if (lib == nullptr) return E_FAIL;
    EnterCriticalSection(&lib->lock);
    HRESULT hr = S_OK;
    DWORD freeBytes = 0;
    // The margin stops fillPos short of the play cursor: 5000 free bytes refill 3976.
    if (!IsStream(sound))
        hr = E_INVALIDARG;
    else if (SUCCEEDED(hr = FreeBytes(sound, &freeBytes)))
        hr = freeBytes < kStreamMargin ? kSoundNothingToDo
                                       : Refill(sound, freeBytes - kStreamMargin);
    LeaveCriticalSection(&lib->lock);
    Sleep(0);
    return hr;
}

HRESULT SoundGetStreamCursors(Sound* sound, DWORD* bufferSize, DWORD* margin, DWORD* play,
                              DWORD* write, DWORD* fillPos)
{
    if (!IsStream(sound)) return E_INVALIDARG;
    DWORD p = 0;
    DWORD w = 0;
    const HRESULT hr = sound->voices[0]->GetCurrentPosition(&p, &w);
    if (FAILED(hr)) return hr;
    if (bufferSize != nullptr) *bufferSize = kStreamLargestBuffer;
    if (margin != nullptr) *margin = kStreamMargin;
    if (play != nullptr) *play = p;
    if (write != nullptr) *write = w;
    if (fillPos != nullptr) *fillPos = sound->fillPos;
    return S_OK;
}

void StreamThreadProc(SoundLibrary* lib)
{
    for (;;)
    {
        EnterCriticalSection(&lib->lock);
        RefillPass(lib, true);
        LeaveCriticalSection(&lib->lock);
        Sleep(0);
        // Reading the request also clears it. The check follows a pass that needs the lock, so a
        // thread waiting for this one to end must not hold that lock.
        if (lib->stopEvent.exchange(false)) return;
    }
}

HRESULT StreamPlay(Sound* sound, DWORD loop)
{
    sound->loop = loop;
    // The buffer loops whatever the argument says, because it is a circle; loop only decides
    // whether Refill wraps filePos.
    return sound->voices[0]->Play(0, 0, DSBPLAY_LOOPING);
}

HRESULT StreamPause(Sound* sound)
{
    return sound->voices[0]->Stop();
}

HRESULT StreamStop(Sound* sound)
{
    HRESULT hr = sound->voices[0]->Stop();
    if (SUCCEEDED(hr)) hr = sound->voices[0]->SetCurrentPosition(0);
    sound->filePos = 0;
    sound->fillPos = 0;
    return hr;
}

// Progress counts bytes read, which run ahead of what is heard. The product is taken in 64 bits
// because filePos times 100 overflows 32 bits from 42949673 on. A failed status query counts as
// not playing.
void StreamGetStatus(Sound* sound, DWORD* state, DWORD* progress)
{
    DWORD status = 0;
    sound->voices[0]->GetStatus(&status);
    *state = (status & DSBSTATUS_PLAYING) != 0 ? 1 : sound->filePos != 0 ? 2 : 0;
    *progress =
        sound->dataSize != 0
            ? static_cast<DWORD>(static_cast<std::uint64_t>(sound->filePos) * 100 / sound->dataSize)
            : 0;
}
