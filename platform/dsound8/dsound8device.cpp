// The device, its buffers and the listener, over the mixer of
// dsound8mixer.h and an output of dsound8output.h.
#include "platform/dsound8/dsound.h"
#include "platform/dsound8/dsound8diag.h"
#include "platform/dsound8/dsound8mixer.h"
#include "platform/dsound8/dsound8output.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace dsound8
{
namespace
{
// Read once by each DirectSoundCreate8 call, so a change affects devices created afterwards and
// leaves existing ones as they are.
std::atomic<bool> manualOutput{false};

// The format tag is left to the callers, and nAvgBytesPerSec is not checked because they recompute
// it. The block alignment must match exactly: 16-bit stereo needs 2 * 16 / 8 = 4. Since a passing
// format has an alignment of at least 1, callers can divide by it.
bool ValidPcm(const WAVEFORMATEX& f)
{
    return f.nChannels >= 1 && f.nChannels <= 2 &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nSamplesPerSec >= DSBFREQUENCY_MIN && f.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

bool Finite(float v)
{
    return std::isfinite(v);
}

// Written so that a NaN is out of every range.
template <class T>
bool InRange(T v, T low, T high)
{
    return v >= low && v <= high;
}

// Either pointer may be null, not both; the size of the format is written
// whether or not the format is asked for.
HRESULT CopyFormat(const WAVEFORMATEX& source, WAVEFORMATEX* format, DWORD sizeAllocated,
                   DWORD* sizeWritten)
{
    if (format == nullptr && sizeWritten == nullptr) return DSERR_INVALIDPARAM;
    if (format != nullptr)
    {
        // A caller learns the size by passing a null format first. When the given room is too
        // small, neither output is written.
        if (sizeAllocated < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
        *format = source;
    }
    if (sizeWritten != nullptr) *sizeWritten = sizeof(WAVEFORMATEX);
    return DS_OK;
}

// The buffer interface always; the second one only where the flags made it.
template <class Second, class Object>
HRESULT QueryBufferInterface(Object* self, REFIID riid, REFIID secondIid, bool secondOffered,
                             void** object)
{
    // Each cast picks the base subobject whose virtual table the caller will use, so the two
    // interfaces of one object have different addresses. The result is nulled first, which leaves
    // a failed query with a null pointer.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IDirectSoundBuffer)
        *object = static_cast<IDirectSoundBuffer*>(self);
    else if (riid == secondIid && secondOffered)
        *object = static_cast<Second*>(self);
    else
        return E_NOINTERFACE;
    // The pointer handed out carries a reference of its own, which the caller has to release.
    self->AddRef();
    return S_OK;
}

// Both interfaces of one object share one count.
class RefCounted
{
protected:
    // Both operators return the new value as part of the atomic step, so when several threads
    // release at once exactly one of them sees 0 and deletes the object.
    ULONG AddRefImpl() { return ++refs_; }
    ULONG ReleaseImpl() { return --refs_; }
    // Starts at 1 for the creator. The functions that create objects therefore hand out the new
    // pointer without calling AddRef.
    std::atomic<ULONG> refs_{1};
};

// An object whose settings live with the mixer: they are read and written
// under its lock, as the output's thread reads them while it mixes.
class MixerObject : protected RefCounted
{
protected:
    explicit MixerObject(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}

    // The setting comes in by reference, so its value is read here after the lock is taken and not
    // at the call. Callers must not pass a copy they read earlier.
    template <class T>
    HRESULT Get(T* out, const T& setting)
    {
        if (out == nullptr) return DSERR_INVALIDPARAM;
        auto lock = mixer_->Lock();
        *out = setting;
        return DS_OK;
    }
    // The mixer keeps vectors in its own type, so they are converted field by field. One lock
    // covers all three, which keeps a reader from getting x from one position and z from the next.
    HRESULT Get(D3DVECTOR* out, const Vec3& setting)
    {
        if (out == nullptr) return DSERR_INVALIDPARAM;
        auto lock = mixer_->Lock();
        *out = {setting.x, setting.y, setting.z};
        return DS_OK;
    }
    template <class T>
    HRESULT Set(T& setting, const T& value)
    {
        auto lock = mixer_->Lock();
        setting = value;
        return DS_OK;
    }

    // A setting behind a control flag the buffer was created with.
    template <class T>
    HRESULT GetControlled(DWORD flags, DWORD control, T* out, const T& setting)
    {
        // A null pointer is reported before a missing control flag. The flags are read without the
        // lock because they do not change after creation.
        if (out == nullptr) return DSERR_INVALIDPARAM;
        if ((flags & control) == 0) return DSERR_CONTROLUNAVAIL;
        return Get(out, setting);
    }
    // The flag is tested before the range: a volume of 5 on a buffer without DSBCAPS_CTRLVOLUME
    // gives DSERR_CONTROLUNAVAIL, and with the flag DSERR_INVALIDPARAM. A refused value leaves the
    // setting as it was.
    template <class T>
    HRESULT SetControlled(DWORD flags, DWORD control, T& setting, T value, T low, T high)
    {
        if ((flags & control) == 0) return DSERR_CONTROLUNAVAIL;
        if (!InRange(value, low, high)) return DSERR_INVALIDPARAM;
        return Set(setting, value);
    }

    // 3D settings take effect at once: deferred settings are not offered.
    template <class T>
    HRESULT Set3D(DWORD apply, bool valid, T& setting, const T& value)
    {
        // The caller works out valid beforehand, from its arguments alone, so no lock is needed
        // until the value is stored.
        if (apply != DS3D_IMMEDIATE || !valid) return DSERR_INVALIDPARAM;
        return Set(setting, value);
    }
    // One infinite or NaN component refuses the whole vector, so a vector is replaced completely
    // or not at all.
    HRESULT Set3D(DWORD apply, Vec3& setting, FLOAT x, FLOAT y, FLOAT z)
    {
        return Set3D(apply, Finite(x) && Finite(y) && Finite(z), setting, Vec3{x, y, z});
    }

    // Shared with the device and the other buffers. It keeps the mixer alive for a buffer that is
    // released after its device.
    std::shared_ptr<Mixer> mixer_;
};

// A secondary buffer wraps one Voice and lists that voice's address with the mixer for as long as
// the object lives. The object must therefore stay where it was created: it lives on the heap, is
// deleted by its last Release, and must not be copied or moved.
class SoundBuffer final : public IDirectSoundBuffer, public IDirectSound3DBuffer, MixerObject
{
public:
    SoundBuffer(std::shared_ptr<Mixer> mixer, const Voice& voice) : MixerObject(std::move(mixer))
    {
        // Filled in before the voice is listed, so the output's thread cannot meet a half-set
        // voice. If push_back throws, nothing has been listed and the creating method reports
        // DSERR_OUTOFMEMORY.
        voice_ = voice;
        auto lock = mixer_->Lock();
        mixer_->voices.push_back(&voice_);
    }
    ~SoundBuffer() override
    {
        // Taking the lock waits for a mix in progress, and once the entry is gone the mixer no
        // longer holds a pointer into this object. The lock is released at the end of this body,
        // before the base class lets go of the mixer.
        auto lock = mixer_->Lock();
        auto& list = mixer_->voices;
        // The search relies on the constructor having listed the voice exactly once; erasing the
        // end iterator would be undefined.
        list.erase(std::find(list.begin(), list.end(), &voice_));
    }

    const std::shared_ptr<Mixer>& MixerOf() const { return mixer_; }
    // A snapshot for DuplicateSoundBuffer, taken under the lock so that position and settings
    // belong together. The samples are held by shared pointer, so the copy refers to the same
    // bytes.
    Voice CopyVoice()
    {
        auto lock = mixer_->Lock();
        return voice_;
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return QueryBufferInterface<IDirectSound3DBuffer>(this, riid, IID_IDirectSound3DBuffer,
                                                          (voice_.flags & DSBCAPS_CTRL3D) != 0,
                                                          object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override
    {
        // The count is kept in a local variable because no member may be touched after the delete.
        const ULONG left = ReleaseImpl();
        if (left == 0) delete this;
        return left;
    }

    // IDirectSoundBuffer
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        auto lock = mixer_->Lock();
        const DWORD align = voice_.format.nBlockAlign;
        const DWORD size = voice_.frames * align;
        // The position is a 32.32 fixed-point frame number: the upper half is the whole frame, the
        // lower half the fraction. Dropping the fraction keeps the cursor on a frame boundary.
        const DWORD playBytes = static_cast<DWORD>(voice_.position >> 32) * align;
        if (play != nullptr) *play = playBytes;
        if (write != nullptr)
        {
            // The output reads about 10 ms ahead of what is heard.
            const DWORD ahead = std::max<DWORD>(1, voice_.frequency / 100) * align;
            *write =
                voice_.playing
                    ? static_cast<DWORD>((static_cast<std::uint64_t>(playBytes) + ahead) % size)
                    : playBytes;
        }
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override
    {
        return CopyFormat(voice_.format, format, sizeAllocated, sizeWritten);
    }
    HRESULT GetVolume(LONG* volume) override
    {
        return GetControlled(voice_.flags, DSBCAPS_CTRLVOLUME, volume, voice_.volume);
    }
    HRESULT GetPan(LONG* pan) override
    {
        return GetControlled(voice_.flags, DSBCAPS_CTRLPAN, pan, voice_.pan);
    }
    HRESULT GetFrequency(DWORD* frequency) override
    {
        return GetControlled(voice_.flags, DSBCAPS_CTRLFREQUENCY, frequency, voice_.frequency);
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (status == nullptr) return DSERR_INVALIDPARAM;
        // Looping is reported only together with playing. Stop leaves the looping flag set, but
        // the status is then 0.
        auto lock = mixer_->Lock();
        *status =
            voice_.playing ? (DSBSTATUS_PLAYING | (voice_.looping ? DSBSTATUS_LOOPING : 0)) : 0;
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2, DWORD* bytes2,
                 DWORD flags) override
    {
        // The second pair of pointers may be left null as long as the range does not wrap, which
        // is checked further down once the split is known.
        if (ptr1 == nullptr || bytes1 == nullptr) return DSERR_INVALIDPARAM;
        const DWORD size = voice_.frames * voice_.format.nBlockAlign;
        if ((flags & DSBLOCK_FROMWRITECURSOR) != 0)
        {
            // Replaces the caller's offset. GetCurrentPosition takes and releases the mixer's lock
            // itself, so this method must not hold it at this point.
            DWORD write = 0;
            GetCurrentPosition(nullptr, &write);
            offset = write;
        }
        if ((flags & DSBLOCK_ENTIREBUFFER) != 0) bytes = size;
        // The offset has to be below the size before the subtraction that follows, which would
        // otherwise wrap around as an unsigned value.
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        // A range past the end continues at the start of the buffer. With a size of 1000, an
        // offset of 900 and 300 bytes, the first part is 100 bytes at 900 and the second 200 bytes
        // at 0.
        const DWORD first = std::min(bytes, size - offset);
        const DWORD second = bytes - first;
        // Refused before anything is written, so a caller that cannot take the second part does
        // not get a partial answer.
        if (second > 0 && (ptr2 == nullptr || bytes2 == nullptr)) return DSERR_INVALIDPARAM;
        // The pointers lead straight into the shared samples: what is written there is heard from
        // every duplicate too, and Unlock has nothing to copy back.
        BYTE* base = voice_.samples->data();
        *ptr1 = base + offset;
        *bytes1 = first;
        if (ptr2 != nullptr) *ptr2 = second > 0 ? base : nullptr;
        if (bytes2 != nullptr) *bytes2 = second;
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        // Playback goes on from the current position, it does not restart. On a buffer that is
        // already playing, only the looping flag can change.
        auto lock = mixer_->Lock();
        voice_.playing = true;
        voice_.looping = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD newPosition) override
    {
        const DWORD align = voice_.format.nBlockAlign;
        if (newPosition >= voice_.frames * align) return DSERR_INVALIDPARAM;
        auto lock = mixer_->Lock();
        // Rounds down to a whole frame and clears the fraction: byte 10 of a 16-bit stereo buffer
        // becomes frame 2, which reads back as byte 8. The cast comes before the shift, as a
        // 32-bit value would lose the frame number.
        voice_.position = static_cast<std::uint64_t>(newPosition / align) << 32;
        return DS_OK;
    }
    HRESULT SetFormat(LPCWAVEFORMATEX) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override
    {
        return SetControlled(voice_.flags, DSBCAPS_CTRLVOLUME, voice_.volume, volume,
                             DSBVOLUME_MIN, DSBVOLUME_MAX);
    }
    HRESULT SetPan(LONG pan) override
    {
        return SetControlled(voice_.flags, DSBCAPS_CTRLPAN, voice_.pan, pan, DSBPAN_LEFT,
                             DSBPAN_RIGHT);
    }
    HRESULT SetFrequency(DWORD frequency) override
    {
        // The special value 0 is replaced before the range check, which would refuse it as below
        // DSBFREQUENCY_MIN.
        if (frequency == DSBFREQUENCY_ORIGINAL) frequency = voice_.format.nSamplesPerSec;
        return SetControlled(voice_.flags, DSBCAPS_CTRLFREQUENCY, voice_.frequency, frequency,
                             DSBFREQUENCY_MIN, DSBFREQUENCY_MAX);
    }
    HRESULT Stop() override
    {
        // The position is kept, so a later Play continues from here; a restart needs
        // SetCurrentPosition(0).
        auto lock = mixer_->Lock();
        voice_.playing = false;
        return DS_OK;
    }
    HRESULT Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2) override
    {
        const BYTE* base = voice_.samples->data();
        const std::size_t size = voice_.frames * voice_.format.nBlockAlign;
        // Accepts a null pointer only with a count of 0, as Lock gives for an unused second part.
        // The count is compared with the bytes left after the pointer, so no address beyond the
        // end has to be formed.
        auto inside = [&](void* p, DWORD n)
        {
            if (p == nullptr) return n == 0;
            const BYTE* b = static_cast<const BYTE*>(p);
            return b >= base && b <= base + size && n <= static_cast<std::size_t>(base + size - b);
        };
        if (!inside(ptr1, bytes1) || !inside(ptr2, bytes2)) return DSERR_INVALIDPARAM;
        return DS_OK;
    }

    // IDirectSound3DBuffer
    HRESULT GetMaxDistance(FLOAT* value) override { return Get(value, voice_.maxDistance); }
    HRESULT GetMinDistance(FLOAT* value) override { return Get(value, voice_.minDistance); }
    HRESULT GetMode(DWORD* mode) override { return Get(mode, voice_.mode3D); }
    HRESULT GetPosition(D3DVECTOR* v) override { return Get(v, voice_.position3D); }
    HRESULT GetVelocity(D3DVECTOR* v) override { return Get(v, voice_.velocity3D); }
    HRESULT SetMaxDistance(FLOAT value, DWORD apply) override
    {
        return Set3D(apply, Finite(value) && value > 0.0f, voice_.maxDistance, value);
    }
    HRESULT SetMinDistance(FLOAT value, DWORD apply) override
    {
        return Set3D(apply, Finite(value) && value >= 0.0f, voice_.minDistance, value);
    }
    HRESULT SetMode(DWORD mode, DWORD apply) override
    {
        // The mode is unsigned and its values start at 0, so the upper limit is the only test
        // needed.
        return Set3D(apply, mode <= DS3DMODE_DISABLE, voice_.mode3D, mode);
    }
    HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override
    {
        return Set3D(apply, voice_.position3D, x, y, z);
    }
    HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override
    {
        return Set3D(apply, voice_.velocity3D, x, y, z);
    }

private:
    Voice voice_;
};

// The primary buffer is a front for the mixer: volume, pan and listener are stored there, while
// the flags and the format belong to this object. A primary buffer created after the last one was
// released thus finds the earlier volume and listener, but starts again with the default format.
class PrimaryBuffer final : public IDirectSoundBuffer, public IDirectSound3DListener, MixerObject
{
public:
    PrimaryBuffer(std::shared_ptr<Mixer> mixer, DWORD flags, const DWORD* cooperativeLevel)
        : MixerObject(std::move(mixer)), flags_(flags), level_(cooperativeLevel)
    {
        // 22050 Hz, 16-bit stereo: 4 bytes a frame and 22050 * 4 = 88200 bytes a second. The
        // format is only kept to be reported by GetFormat; nothing here passes it to the mixer.
        format_ = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        // A plain pointer without a reference, through which the device finds the existing object.
        // Release has to clear it before the object goes.
        mixer_->primary = this;
    }
    // The device that made it is gone: its cooperative level no longer counts.
    void DetachDevice() { level_ = nullptr; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return QueryBufferInterface<IDirectSound3DListener>(
            this, riid, IID_IDirectSound3DListener, (flags_ & DSBCAPS_CTRL3D) != 0, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    // The count drops under the mixer's lock, so that the device never hands
    // out a primary buffer that is being destroyed.
    ULONG Release() override
    {
        ULONG left;
        {
            std::lock_guard<std::mutex> lock(mixer_->mutex);
            left = ReleaseImpl();
            if (left == 0) mixer_->primary = nullptr;
        }
        // Deleted only after the guard is gone: this object may hold the last reference to the
        // mixer, and the mutex must not be destroyed while locked.
        if (left == 0) delete this;
        return left;
    }
    bool TryAddRef()
    {
        // Adds a reference only while the count is above 0; a plain increment could revive an
        // object already on its way out. A failed exchange reloads n, so the loop tests the
        // current count again.
        ULONG n = refs_.load();
        while (n != 0)
            if (refs_.compare_exchange_weak(n, n + 1)) return true;
        return false;
    }

    // IDirectSoundBuffer: the primary buffer holds the output's volume, pan
    // and format; the samples are the mixer's own.
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override
    {
        return CopyFormat(format_, format, sizeAllocated, sizeWritten);
    }
    HRESULT GetVolume(LONG* volume) override
    {
        return GetControlled(flags_, DSBCAPS_CTRLVOLUME, volume, mixer_->masterVolume);
    }
    HRESULT GetPan(LONG* pan) override
    {
        return GetControlled(flags_, DSBCAPS_CTRLPAN, pan, mixer_->masterPan);
    }
    HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetStatus(DWORD* status) override
    {
        // The primary buffer counts as running and looping at all times, which is why its Play and
        // Stop succeed without doing anything.
        if (status == nullptr) return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override
    {
        return DSERR_PRIOLEVELNEEDED;
    }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(LPCWAVEFORMATEX format) override
    {
        if (format == nullptr) return DSERR_INVALIDPARAM;
        // The level is read through the pointer at each call, so a change made with
        // SetCooperativeLevel counts at once. Until a level is set it is 0, and both 0 and
        // DSSCL_NORMAL are refused.
        if (level_ == nullptr || *level_ < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
        if (format->wFormatTag != WAVE_FORMAT_PCM || !ValidPcm(*format)) return DSERR_BADFORMAT;
        format_ = *format;
        // Derived from the checked fields in place of the caller's figure, so that GetFormat
        // returns a consistent format.
        format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
        format_.cbSize = 0;
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override
    {
        return SetControlled(flags_, DSBCAPS_CTRLVOLUME, mixer_->masterVolume, volume,
                             DSBVOLUME_MIN, DSBVOLUME_MAX);
    }
    HRESULT SetPan(LONG pan) override
    {
        return SetControlled(flags_, DSBCAPS_CTRLPAN, mixer_->masterPan, pan, DSBPAN_LEFT,
                             DSBPAN_RIGHT);
    }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }

    // IDirectSound3DListener
    HRESULT GetDistanceFactor(FLOAT* value) override
    {
        return Get(value, mixer_->listener.distanceFactor);
    }
    HRESULT GetDopplerFactor(FLOAT* value) override { return Get(value, mixer_->listener.doppler); }
    HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top) override
    {
        if (front == nullptr || top == nullptr) return DSERR_INVALIDPARAM;
        // One lock for both vectors, so that front and top come from the same SetOrientation call.
        auto lock = mixer_->Lock();
        const ListenerState& l = mixer_->listener;
        *front = {l.front.x, l.front.y, l.front.z};
        *top = {l.top.x, l.top.y, l.top.z};
        return DS_OK;
    }
    HRESULT GetPosition(D3DVECTOR* v) override { return Get(v, mixer_->listener.position); }
    HRESULT GetRolloffFactor(FLOAT* value) override { return Get(value, mixer_->listener.rolloff); }
    HRESULT GetVelocity(D3DVECTOR* v) override { return Get(v, mixer_->listener.velocity); }
    HRESULT SetDistanceFactor(FLOAT value, DWORD apply) override
    {
        return Set3D(apply, Finite(value) && value >= DS3D_MINDISTANCEFACTOR,
                     mixer_->listener.distanceFactor, value);
    }
    HRESULT SetDopplerFactor(FLOAT value, DWORD apply) override
    {
        // The bounds alone also refuse NaN and infinity, so no separate Finite test is needed.
        return Set3D(apply, InRange(value, DS3D_MINDOPPLERFACTOR, DS3D_MAXDOPPLERFACTOR),
                     mixer_->listener.doppler, value);
    }
    HRESULT SetOrientation(FLOAT xf, FLOAT yf, FLOAT zf, FLOAT xt, FLOAT yt, FLOAT zt,
                           DWORD apply) override
    {
        if (apply != DS3D_IMMEDIATE) return DSERR_INVALIDPARAM;
        for (float v : {xf, yf, zf, xt, yt, zt})
            if (!Finite(v)) return DSERR_INVALIDPARAM;
        // A vector of length 0 gives no direction and is refused. The others are stored as given,
        // without being scaled to length 1.
        if (xf * xf + yf * yf + zf * zf <= 0.0f || xt * xt + yt * yt + zt * zt <= 0.0f)
            return DSERR_INVALIDPARAM;
        // All checks are done by now, and both vectors change under one lock, so the mixer does
        // not see a new front with an old top.
        auto lock = mixer_->Lock();
        mixer_->listener.front = {xf, yf, zf};
        mixer_->listener.top = {xt, yt, zt};
        return DS_OK;
    }
    HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override
    {
        return Set3D(apply, mixer_->listener.position, x, y, z);
    }
    HRESULT SetRolloffFactor(FLOAT value, DWORD apply) override
    {
        return Set3D(apply, InRange(value, DS3D_MINROLLOFFFACTOR, DS3D_MAXROLLOFFFACTOR),
                     mixer_->listener.rolloff, value);
    }
    HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override
    {
        return Set3D(apply, mixer_->listener.velocity, x, y, z);
    }

private:
    DWORD flags_;
    // Points at the level inside the device. It is null once the device is gone, and SetFormat
    // then refuses.
    const DWORD* level_;
    WAVEFORMATEX format_;
};

// The device owns the output and shares the mixer with its buffers. The buffers hold the mixer and
// not the device, so they can outlive it.
class Device final : public IDirectSound8, RefCounted
{
public:
    Device(std::shared_ptr<Mixer> mixer, std::unique_ptr<Output> output)
        : mixer_(std::move(mixer)), output_(std::move(output))
    {
    }
    ~Device() override
    {
        output_.reset(); // stops the output's thread before anything else goes
        // Taken only after the output has stopped. Its thread needs this lock to mix, so holding
        // it during the reset could leave each waiting for the other.
        std::lock_guard<std::mutex> lock(mixer_->mutex);
        // The primary buffer may still be held by the program, and its pointer to level_ would
        // dangle. Under the lock a non-null entry has not been deleted, because Release clears it
        // before the delete.
        if (mixer_->primary != nullptr)
            static_cast<PrimaryBuffer*>(mixer_->primary)->DetachDevice();
    }

    const std::shared_ptr<Mixer>& MixerOf() const { return mixer_; }

    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override
    {
        const ULONG left = ReleaseImpl();
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer,
                              IUnknown* outer) override
    {
        if (buffer == nullptr) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        // The structure size must match exactly. The caller's buffer pointer is already null by
        // now, so each refusal below leaves it null.
        if (desc == nullptr || outer != nullptr || desc->dwSize != sizeof(DSBUFFERDESC))
            return DSERR_INVALIDPARAM;
        if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0)
        {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
            {
                std::lock_guard<std::mutex> lock(mixer_->mutex);
                auto* existing = static_cast<PrimaryBuffer*>(mixer_->primary);
                // TryAddRef supplies the reference for the caller. The existing object keeps the
                // flags it was first created with, whatever this request asks for.
                if (existing != nullptr && existing->TryAddRef())
                {
                    *buffer = existing;
                    return DS_OK;
                }
            }
            auto* primary = new (std::nothrow) PrimaryBuffer(mixer_, desc->dwFlags, &level_);
            if (primary == nullptr) return DSERR_OUTOFMEMORY;
            *buffer = primary;
            return DS_OK;
        }
        const WAVEFORMATEX* f = desc->lpwfxFormat;
        if (f == nullptr || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
            return DSERR_INVALIDPARAM;
        if (f->wFormatTag != WAVE_FORMAT_PCM || !ValidPcm(*f)) return DSERR_BADFORMAT;
        // A 3D voice gets its pan from its position, so a pan control of its own is refused, as is
        // a second channel.
        if ((desc->dwFlags & DSBCAPS_CTRL3D) != 0 &&
            (f->nChannels != 1 || (desc->dwFlags & DSBCAPS_CTRLPAN) != 0))
            return DSERR_INVALIDPARAM;
        Voice voice;
        voice.format = *f;
        // Recomputed because ValidPcm does not look at this field.
        voice.format.nAvgBytesPerSec = f->nSamplesPerSec * f->nBlockAlign;
        voice.format.cbSize = 0;
        voice.flags = desc->dwFlags;
        // Rounds down to whole frames: 10 bytes of 16-bit stereo make 2 frames, and the buffer
        // then counts as 8 bytes everywhere else.
        voice.frames = desc->dwBufferBytes / f->nBlockAlign;
        voice.frequency = f->nSamplesPerSec;
        if (voice.frames == 0) return DSERR_INVALIDPARAM;
        // Covers the samples, the buffer object and the entry in the mixer's list, each of which
        // can run out of memory.
        try
        {
            // Silence: the middle value for 8 bits, 0 for 16.
            voice.samples = std::make_shared<std::vector<BYTE>>(
                static_cast<std::size_t>(voice.frames) * f->nBlockAlign,
                f->wBitsPerSample == 8 ? 0x80 : 0);
            *buffer = new SoundBuffer(mixer_, voice);
        }
        catch (const std::bad_alloc&)
        {
            return DSERR_OUTOFMEMORY;
        }
        return DS_OK;
    }

    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                 IDirectSoundBuffer** duplicate) override
    {
        if (duplicate == nullptr) return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        // The cast tells a secondary buffer from the primary one, which cannot be duplicated: a
        // null original gives DSERR_INVALIDPARAM, a primary buffer DSERR_INVALIDCALL.
        auto* source = dynamic_cast<SoundBuffer*>(original);
        if (source == nullptr) return original == nullptr ? DSERR_INVALIDPARAM : DSERR_INVALIDCALL;
        // A buffer made by another device belongs to another mixer and is refused.
        if (source->MixerOf() != mixer_) return DSERR_INVALIDPARAM;
        Voice voice = source->CopyVoice();
        // Only the playing state is reset. Volume, pan, frequency and 3D settings stay as copied,
        // and from here on each buffer changes its own.
        voice.playing = false;
        voice.looping = false;
        voice.position = 0;
        try
        {
            *duplicate = new SoundBuffer(mixer_, voice);
        }
        catch (const std::bad_alloc&)
        {
            return DSERR_OUTOFMEMORY;
        }
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        // The window is ignored. The level only decides whether the primary buffer's SetFormat is
        // allowed.
        level_ = level;
        return DS_OK;
    }

private:
    std::shared_ptr<Mixer> mixer_;
    std::unique_ptr<Output> output_;
    // 0 is below all the cooperative levels and means that none has been set yet.
    DWORD level_ = 0;
};
} // namespace

void UseManualOutput(bool manual)
{
    manualOutput = manual;
}

OutputKind GetOutputKind(IDirectSound8* device)
{
    auto* d = dynamic_cast<Device*>(device);
    // A null pointer or a device of another class gets the same answer as a manual device.
    return d != nullptr ? d->MixerOf()->kind : OutputKind::SilentManual;
}

bool Render(IDirectSound8* device, std::int16_t* out, std::size_t frames)
{
    auto* d = dynamic_cast<Device*>(device);
    if (d == nullptr) return false;
    // Mixing happens on the calling thread, under the same mutex that guards the primary buffer's
    // release.
    std::lock_guard<std::mutex> lock(d->MixerOf()->mutex);
    d->MixerOf()->Render(out, frames);
    return true;
}
} // namespace dsound8

HRESULT DirectSoundCreate8(LPCGUID device, IDirectSound8** directSound, IUnknown* outer)
{
    using namespace dsound8;
    if (directSound == nullptr) return DSERR_INVALIDPARAM;
    *directSound = nullptr;
    if (outer != nullptr) return DSERR_INVALIDPARAM;
    // Only the default output exists, so any other device GUID is answered with DSERR_NODRIVER.
    if (device != nullptr && !(*device == GUID_NULL)) return DSERR_NODRIVER;
    try
    {
        // These locals own the output and the mixer until the device takes them over, so an
        // allocation that fails on the way releases both.
        std::unique_ptr<Output> output;
        std::shared_ptr<Mixer> mixer;
        if (manualOutput)
            mixer = std::make_shared<Mixer>(OutputKind::SilentManual);
        else
        {
            // An empty result is not an error: the mixer is then made with the silent clock kind
            // and the device is still created.
            output = OpenAudioOutput();
            mixer =
                std::make_shared<Mixer>(output ? OutputKind::AudioDevice : OutputKind::SilentClock);
            // Started only once the mixer exists, since the output draws its sound from it.
            if (output) output->Start(mixer);
        }
        *directSound = new Device(std::move(mixer), std::move(output));
    }
    catch (const std::bad_alloc&)
    {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}
