// The filter graph: a movie reader, the clock, the video window's presentation
// and the sound buffer, all pumped on the caller's thread.
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshowdiag.h"
#include "platform/dshow/dshowreader.h"
#include "platform/win32/winpath.h"
#include "platform/win32/winuser.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>

namespace dshow
{
namespace
{
// The sound buffer: half a second of 44100 Hz 16-bit stereo, kept filled a
// fifth of a second ahead of what is heard, with a tenth of a second of
// silence after that so a late poll is heard as a gap, not as old sound.
constexpr DWORD kFrameBytes = 4;
// At 44100 Hz this is 88200 bytes. kBufferMs states the same length in milliseconds, so the two
// must change together.
constexpr DWORD kBufferBytes = kAudioRate * kFrameBytes / 2;
constexpr DWORD kBufferMs = 500;
// 35280 bytes of sound ahead plus the 17640 bytes of kGuardBytes make 300 ms, less than the 500 ms
// buffer, so the silence written after the sound does not run round into the play cursor.
constexpr DWORD kLeadBytes = kAudioRate * kFrameBytes / 5;
constexpr DWORD kGuardBytes = kAudioRate * kFrameBytes / 10;
// Decoded sound waiting for the buffer is capped at ten seconds; pictures
// waiting for their time at sixteen.
constexpr std::size_t kMaxPendingSamples = std::size_t(kAudioRate) * kAudioChannels * 10;
constexpr std::size_t kMaxQueuedFrames = 16;
// Items decoded in one poll at most.
constexpr int kDecodeBudget = 256;

// Guards the time source, the shared device, the reader limits and the fake movie table.
// liveGraphs is atomic instead and needs no lock.
std::mutex globalsMutex;
TimeSource timeSource = nullptr;
// Holds a reference of its own, taken and dropped in SetAudioDevice.
IDirectSound8* sharedDevice = nullptr;
ReaderLimits readerLimits;
// Keyed by the lower-case last component of the file name, the form FindFake looks up.
std::map<std::string, std::shared_ptr<FakeMovie>> fakeMovies;
std::atomic<int> liveGraphs{0};

// Copies the source out under the lock and calls it after the lock is gone, so a source that
// itself uses one of the setters here does not deadlock on the non-recursive mutex.
DWORD Now()
{
    TimeSource source;
    {
        std::lock_guard<std::mutex> lock(globalsMutex);
        source = timeSource;
    }
    return source != nullptr ? source() : timeGetTime();
}

std::string LowerCase(std::string text)
{
    // The step through unsigned char is needed because std::tolower is undefined for negative
    // values, which a plain char above 0x7f can be.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Either separator counts, so "data\movies/Intro.avi" gives "Intro.avi"; a name without separators
// comes back whole.
std::string LastComponent(const std::string& name)
{
    const std::size_t cut = name.find_last_of("\\/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The shared pointer keeps the fake alive for its graph even when ClearFakeMovies empties the
// table meanwhile.
std::shared_ptr<FakeMovie> FindFake(const std::string& name)
{
    std::lock_guard<std::mutex> lock(globalsMutex);
    const auto it = fakeMovies.find(LowerCase(LastComponent(name)));
    return it == fakeMovies.end() ? nullptr : it->second;
}

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEvent,
                          public IMediaPosition,
                          public IVideoWindow,
                          public IBasicAudio
{
public:
    FilterGraph()
    {
        ++liveGraphs;
        // The limits are copied here, so a later SetReaderLimits leaves this graph as it is.
        std::lock_guard<std::mutex> lock(globalsMutex);
        limits_ = readerLimits;
    }
    ~FilterGraph() override
    {
        if (buffer_ != nullptr)
        {
            // The buffer goes before the device that made it.
            buffer_->Stop();
            buffer_->Release();
        }
        if (device_ != nullptr) device_->Release();
        // Pairs with the increment in RenderFile.
        if (fake_) --fake_->liveGraphs;
        --liveGraphs;
    }

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Each base has its own place in the object, so the pointer must be cast to the very
        // interface asked for; handing out a bare this would give callers the wrong function
        // table.
        if (iid == IID_IGraphBuilder)
            *object = static_cast<IGraphBuilder*>(this);
        else if (iid == IID_IMediaControl)
            *object = static_cast<IMediaControl*>(this);
        else if (iid == IID_IMediaEvent)
            *object = static_cast<IMediaEvent*>(this);
        else if (iid == IID_IMediaPosition)
            *object = static_cast<IMediaPosition*>(this);
        else if (iid == IID_IVideoWindow)
            *object = static_cast<IVideoWindow*>(this);
        else if (iid == IID_IBasicAudio)
            *object = static_cast<IBasicAudio*>(this);
        else
            return E_NOINTERFACE;
        // The caller owns this reference and gives it back with Release.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IGraphBuilder
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override
    {
        if (file == nullptr) return E_POINTER;
        if (playList != nullptr) return E_INVALIDARG;
        // rendered_ is set on success alone, so after a failed attempt the same graph can be given
        // another file.
        if (rendered_) return VFW_E_WRONG_STATE;
        std::string name;
        for (LPCWSTR p = file; *p != 0; ++p)
        {
            // Names are byte text; anything wider cannot name a file here.
            if (*p > 0xff || name.size() >= MAX_PATH) return HRESULT_FILE_NOT_FOUND;
            name.push_back(static_cast<char>(*p));
        }
        // Fakes are looked up before the path is resolved, so the file they stand in for need not
        // exist.
        if (auto fake = FindFake(name))
        {
            fake_ = std::move(fake);
            ++fake_->renders;
            ++fake_->liveGraphs;
            rendered_ = true;
            return S_OK;
        }
        std::string path;
        if (win32::ResolvePath(name.c_str(), win32::PathUse::Existing, path) != 0)
            return HRESULT_FILE_NOT_FOUND;
        auto reader = std::make_unique<MovieReader>(limits_);
        if (!reader->OpenFile(path)) return VFW_E_INVALID_FILE_FORMAT;
        Attach(std::move(reader));
        return S_OK;
    }

    HRESULT RenderMemory(const std::uint8_t* data, std::size_t size)
    {
        if (rendered_) return VFW_E_WRONG_STATE;
        auto reader = std::make_unique<MovieReader>(limits_);
        if (!reader->OpenMemory(data, size)) return VFW_E_INVALID_FILE_FORMAT;
        Attach(std::move(reader));
        return S_OK;
    }

    // IMediaControl
    HRESULT Run() override
    {
        if (!rendered_) return VFW_E_WRONG_STATE;
        if (fake_)
        {
            // A refused run leaves the state and the counters untouched.
            if (fake_->failRun) return E_FAIL;
            ++fake_->runs;
            fake_->running = true;
        }
        // A second Run must not restart the clock: runStart_ would move forward while base_
        // stayed, and the position would jump back.
        if (state_ == State::Running) return S_OK;
        runStart_ = Now();
        // Time spent paused or stopped must not look like a late poll to FeedSound.
        lastFeed_ = runStart_;
        state_ = State::Running;
        if (reader_)
        {
            // The first pump comes before Play so that the buffer already holds sound when the
            // cursor starts to move.
            Pump();
            if (buffer_ != nullptr && !ended_) buffer_->Play(0, 0, DSBPLAY_LOOPING);
        }
        return S_OK;
    }
    HRESULT Pause() override
    {
        if (!rendered_) return VFW_E_WRONG_STATE;
        // The position is taken while the state is still Running; once the state changes, Position
        // answers base_ and the time since Run would be lost. Stop keeps the same order.
        base_ = Position();
        state_ = State::Paused;
        if (fake_)
        {
            ++fake_->pauses;
            fake_->running = false;
        }
        if (buffer_ != nullptr) buffer_->Stop();
        return S_OK;
    }
    HRESULT Stop() override
    {
        base_ = Position();
        state_ = State::Stopped;
        if (fake_)
        {
            ++fake_->stops;
            fake_->running = false;
        }
        if (buffer_ != nullptr) buffer_->Stop();
        return S_OK;
    }

    // IMediaEvent
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long) override
    {
        if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
        // Pumping first lets an event that falls due in this very call be returned by it. Events
        // already queued are still handed out while the graph is paused or stopped.
        Pump();
        if (events_.empty()) return E_ABORT;
        *code = events_.front().first;
        *param1 = events_.front().second;
        *param2 = 0;
        events_.pop_front();
        return S_OK;
    }
    // Event parameters are plain numbers, so there is nothing to free.
    HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }

    // IMediaPosition
    HRESULT put_CurrentPosition(REFTIME position) override
    {
        // Written as a negation so that NaN, which fails every comparison, is refused along with
        // negative values.
        if (!(position >= 0.0)) return E_INVALIDARG;
        if (!rendered_) return VFW_E_WRONG_STATE;
        if (fake_) fake_->position = position;
        if (reader_)
        {
            // Seeking starts the reader over and decodes forward to the target. Earlier pictures
            // fall due at once and are dropped by PresentDue, and earlier sound is cut by
            // TakeSound. With kDecodeBudget items a poll, a far target can take several polls to
            // reach.
            if (!reader_->Rewind()) return E_FAIL;
            queue_.clear();
            pending_.clear();
            audioDecodedEnd_ = 0.0;
            audioSkip_ = position;
            videoEnd_ = audioEnd_ = 0.0;
            // Cleared before ResetSound, which restarts the buffer only while the reader has more
            // to give. Clearing endPosted_ as well lets a movie that has finished play and post
            // its end again.
            ended_ = false;
            endPosted_ = false;
            ResetSound();
        }
        // base_ and runStart_ change together, so a running graph counts on from the new position.
        base_ = position;
        runStart_ = Now();
        return S_OK;
    }
    HRESULT get_CurrentPosition(REFTIME* position) override
    {
        if (position == nullptr) return E_POINTER;
        *position = Position();
        return S_OK;
    }

    // IVideoWindow
    HRESULT put_Owner(OAHWND owner) override
    {
        owner_ = reinterpret_cast<HWND>(owner);
        if (fake_) fake_->owner = owner_;
        return S_OK;
    }
    HRESULT put_WindowStyle(long style) override
    {
        style_ = style;
        if (fake_) fake_->style = style;
        return S_OK;
    }
    HRESULT SetWindowPosition(long left, long top, long width, long height) override
    {
        if (width < 0 || height < 0) return E_INVALIDARG;
        // Kept as edges, not sizes: left 10 and width 640 give a right edge of 650.
        position_ = {static_cast<LONG>(left), static_cast<LONG>(top),
                     static_cast<LONG>(left + width), static_cast<LONG>(top + height)};
        if (fake_) fake_->windowPosition = position_;
        return S_OK;
    }
    HRESULT put_Visible(long visible) override
    {
        if (visible != OATRUE && visible != OAFALSE) return E_INVALIDARG;
        // True just for the change from hidden to shown; repeating OATRUE does not present the
        // picture again.
        const bool show = visible == OATRUE && visible_ != OATRUE;
        visible_ = visible;
        if (fake_) fake_->visible = visible;
        // Shown again: the picture comes back at once.
        if (show && shown_.width > 0) PresentShown();
        return S_OK;
    }
    HRESULT get_Visible(long* visible) override
    {
        if (visible == nullptr) return E_POINTER;
        *visible = visible_;
        return S_OK;
    }
    HRESULT SetWindowForeground(long focus) override
    {
        if (focus != OATRUE && focus != OAFALSE) return E_INVALIDARG;
        return S_OK;
    }
    HRESULT put_WindowState(long state) override
    {
        windowState_ = state;
        if (fake_) fake_->windowState = state;
        return S_OK;
    }

    // IBasicAudio
    HRESULT put_Volume(long volume) override
    {
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
        volume_ = volume;
        if (fake_) fake_->volume = volume;
        if (buffer_ != nullptr) buffer_->SetVolume(volume);
        return S_OK;
    }
    HRESULT get_Volume(long* volume) override
    {
        if (volume == nullptr) return E_POINTER;
        *volume = volume_;
        return S_OK;
    }

    void Info(GraphInfo& info) const
    {
        info.rendered = rendered_;
        info.running = state_ == State::Running;
        info.hasVideo = reader_ && reader_->HasVideo();
        info.hasAudio = reader_ && reader_->HasAudio();
        info.completionsPosted = completions_;
        info.framesShown = framesShown_;
        info.framesPresented = framesPresented_;
        // Points into the graph: the picture changes when a later poll shows a new one, and the
        // pointer dies with the graph.
        info.lastFrame = shown_.width > 0 ? &shown_ : nullptr;
        info.volume = volume_;
        info.visible = visible_;
        info.owner = owner_;
        info.windowPosition = position_;
        // Handed out without AddRef, so the caller must not release it.
        info.soundBuffer = buffer_;
    }

private:
    // Stopped and Paused behave alike for the clock and the pump: the position rests at base_ and
    // nothing is decoded.
    enum class State
    {
        Stopped,
        Paused,
        Running
    };

    void Attach(std::unique_ptr<MovieReader> reader)
    {
        reader_ = std::move(reader);
        rendered_ = true;
        if (reader_->HasAudio()) CreateSoundBuffer();
    }

    void CreateSoundBuffer()
    {
        {
            // Reading the pointer and taking the reference under one lock keeps SetAudioDevice
            // from releasing the device in between.
            std::lock_guard<std::mutex> lock(globalsMutex);
            device_ = sharedDevice;
            if (device_ != nullptr) device_->AddRef();
        }
        if (device_ == nullptr && FAILED(DirectSoundCreate8(nullptr, &device_, nullptr)))
        {
            device_ = nullptr;
            return; // the movie plays without sound
        }
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = kAudioChannels;
        format.nSamplesPerSec = kAudioRate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = kFrameBytes;
        format.nAvgBytesPerSec = kAudioRate * kFrameBytes;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        // CTRLVOLUME is what makes SetVolume work on the buffer, GETCURRENTPOSITION2 gives the
        // exact play cursor FeedSound counts with, and GLOBALFOCUS keeps the movie audible when
        // its window loses the focus.
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = kBufferBytes;
        desc.lpwfxFormat = &format;
        // A new buffer holds silence.
        if (FAILED(device_->CreateSoundBuffer(&desc, &buffer_, nullptr))) buffer_ = nullptr;
    }

    // Silence in the whole buffer, cursors at the start.
    void ResetSound()
    {
        if (buffer_ == nullptr) return;
        buffer_->Stop();
        buffer_->SetCurrentPosition(0);
        WriteAt(0, nullptr, kBufferBytes);
        lastFeed_ = Now();
        // The offsets and the running totals start over together; FeedSound relies on writePos_
        // and written_ describing the same point.
        writePos_ = 0;
        lastPlay_ = 0;
        written_ = 0;
        played_ = 0;
        if (state_ == State::Running && !ended_) buffer_->Play(0, 0, DSBPLAY_LOOPING);
    }

    // Writes bytes (silence when data is null) at a buffer offset.
    void WriteAt(DWORD offset, const std::uint8_t* data, DWORD bytes)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // A range that passes the end of the buffer comes back in two pieces: 10000 bytes at
        // offset 80000 give 8200 at the end and 1800 at the start. Without a wrap the second
        // pointer is null.
        if (FAILED(buffer_->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0))) return;
        if (data != nullptr)
        {
            std::memcpy(p1, data, n1);
            if (p2 != nullptr) std::memcpy(p2, data + n1, n2);
        }
        else
        {
            std::memset(p1, 0, n1);
            if (p2 != nullptr) std::memset(p2, 0, n2);
        }
        buffer_->Unlock(p1, n1, p2, n2);
    }

    // Seconds into the movie, by the clock and not by the sound, so a movie without a sound device
    // keeps its pace. With base_ 3.5 and Run at tick 10000, tick 10250 gives 3.75.
    double Position() const
    {
        if (state_ != State::Running) return base_;
        // Unsigned subtraction survives the wrap of the millisecond counter: from 0xFFFFFF00 to
        // 0x00000100 is 512 ms.
        return base_ + static_cast<double>(static_cast<DWORD>(Now() - runStart_)) / 1000.0;
    }

    // Both ways a movie can end, EC_COMPLETE and EC_ERRORABORT, come through here and are counted
    // alike.
    void Post(long code, LONG_PTR param)
    {
        events_.emplace_back(code, param);
        ++completions_;
        if (fake_) ++fake_->completionsPosted;
    }

    void Pump()
    {
        // Once the end is posted nothing more happens until a seek clears endPosted_, which is
        // what keeps the end event single.
        if (!rendered_ || state_ != State::Running || endPosted_) return;
        if (fake_)
        {
            if (fake_->completeRequested)
            {
                endPosted_ = true;
                Post(EC_COMPLETE, S_OK);
            }
            return;
        }
        const double t = Position();
        // One time value serves the whole poll, so what is decoded, shown and tested for the end
        // agrees. Decoding comes first so that PresentDue and FeedSound can use its results in the
        // same poll.
        Decode(t);
        PresentDue(t);
        FeedSound();
        // The end of the file is not the end of the movie: the last picture keeps its duration and
        // the sound plays out. With pictures to 10.0 s and sound to 10.2 s, the event is posted at
        // the first poll at or after 10.2 s.
        if (ended_ && queue_.empty() && t >= std::max(videoEnd_, audioEnd_))
        {
            endPosted_ = true;
            if (buffer_ != nullptr) buffer_->Stop();
            if (reader_->ReadError())
                Post(EC_ERRORABORT, E_FAIL);
            else
                Post(EC_COMPLETE, S_OK);
        }
    }

    void Decode(double t)
    {
        VideoFrame frame;
        AudioChunk chunk;
        // The budget bounds the time one poll can take when the movie has fallen behind or was
        // just moved; the next poll carries on from there.
        for (int budget = kDecodeBudget; !ended_ && budget > 0; --budget)
        {
            // Pictures are wanted until one lies beyond t. At t = 1.0 with 0.96 and 1.0 queued,
            // one more is read; once 1.04 is queued, no more are needed for now.
            const bool needVideo = reader_->HasVideo() && queue_.size() < kMaxQueuedFrames &&
                                   (queue_.empty() || queue_.back().time <= t);
            // Half a second of decoded sound is more than the fifth of a second FeedSound keeps
            // ahead, leaving a reserve between polls.
            const bool needSound = reader_->HasAudio() && audioDecodedEnd_ < t + 0.5;
            if (!needVideo && !needSound) break;
            switch (reader_->Next(frame, chunk))
            {
            case ReadResult::Video:
                videoEnd_ = std::max(videoEnd_, frame.time + reader_->FrameDuration());
                queue_.push_back(std::move(frame));
                frame = VideoFrame();
                break;
            case ReadResult::Audio:
                TakeSound(chunk);
                break;
            case ReadResult::End:
                ended_ = true;
                break;
            }
        }
    }

    void TakeSound(const AudioChunk& chunk)
    {
        const std::size_t frames = chunk.samples.size() / kAudioChannels;
        const double end = chunk.time + static_cast<double>(frames) / kAudioRate;
        // Advances even for sound that is cut or dropped below; otherwise Decode would go on
        // asking for sound it already has.
        audioDecodedEnd_ = end;
        audioEnd_ = std::max(audioEnd_, end);
        std::size_t skip = 0;
        // After a seek to 2.0 s, a chunk of 44100 frames starting at 1.5 s loses its first 22050
        // frames; one starting at 2.0 s or later is kept from its first frame. The minimum drops a
        // chunk that ends before the target entirely.
        if (audioSkip_ > chunk.time)
            skip = std::min(frames, static_cast<std::size_t>((audioSkip_ - chunk.time) * kAudioRate));
        // Sound beyond the cap is dropped. This also bounds the memory of a graph that has no
        // sound buffer, where nothing drains pending_.
        const std::size_t room = kMaxPendingSamples - std::min(kMaxPendingSamples, pending_.size());
        const std::size_t take = std::min(room, (frames - skip) * kAudioChannels);
        pending_.insert(pending_.end(), chunk.samples.begin() + skip * kAudioChannels,
                        chunk.samples.begin() + skip * kAudioChannels + take);
    }

    // Shows just the newest picture that is due, so a slow caller skips pictures instead of
    // falling behind. At t = 1.0 with 0.92, 0.96, 1.0 and 1.04 queued, 1.0 is shown, 1.04 stays,
    // and framesShown_ grows by one.
    void PresentDue(double t)
    {
        bool fresh = false;
        while (!queue_.empty() && queue_.front().time <= t)
        {
            shown_ = std::move(queue_.front());
            queue_.pop_front();
            fresh = true;
        }
        if (!fresh) return;
        ++framesShown_;
        PresentShown();
    }

    void PresentShown()
    {
        // A hidden or ownerless movie still moves on; shown_ keeps the current picture so that
        // put_Visible can bring it back.
        if (visible_ != OATRUE || owner_ == nullptr) return;
        if (win32::presentFrame(owner_, shown_.pixels.data(), shown_.width, shown_.height))
            ++framesPresented_;
    }

    // Tops the buffer up to kLeadBytes ahead of the play cursor. The cursor gives just an offset,
    // so played_ and written_ count bytes since the last reset, and their difference is the sound
    // not yet heard.
    void FeedSound()
    {
        if (buffer_ == nullptr) return;
        DWORD play = 0;
        if (FAILED(buffer_->GetCurrentPosition(&play, nullptr))) return;
        // Adding the buffer size keeps the difference from going negative when the cursor has
        // wrapped: from 87000 to 1000 is 2200 bytes played.
        played_ += (play + kBufferBytes - lastPlay_) % kBufferBytes;
        lastPlay_ = play;
        // After a long pause between polls the cursor may have gone round
        // the buffer unseen: start again from where it plays.
        const DWORD now = Now();
        // 400 ms or more since the last feed, close enough to a full round of 500 ms that the
        // offset alone no longer tells how much was played.
        const bool late = static_cast<DWORD>(now - lastFeed_) >= kBufferMs * 4 / 5;
        lastFeed_ = now;
        if (written_ < played_ || late)
        {
            // The buffer ran dry: go on from where it plays now.
            written_ = played_;
            writePos_ = play;
        }
        std::uint64_t queued = written_ - played_;
        bool wrote = false;
        while (queued < kLeadBytes)
        {
            DWORD bytes = static_cast<DWORD>(kLeadBytes - queued);
            const std::uint8_t* data = nullptr;
            if (!pending_.empty())
            {
                // Takes what there is, at two bytes a sample: 1000 waiting samples give 2000
                // bytes. The loop then comes round again and either stops to wait for the decoder
                // or, after the end of the file, fills the rest with silence.
                bytes = std::min<DWORD>(bytes, static_cast<DWORD>(pending_.size() * 2));
                // pending_ is a deque and not contiguous in memory, so the samples pass through a
                // vector before WriteAt copies them.
                staging_.assign(pending_.begin(), pending_.begin() + bytes / 2);
                pending_.erase(pending_.begin(), pending_.begin() + bytes / 2);
                data = reinterpret_cast<const std::uint8_t*>(staging_.data());
            }
            else if (!ended_)
                break; // more sound is on its way
            WriteAt(writePos_, data, bytes);
            writePos_ = (writePos_ + bytes) % kBufferBytes;
            written_ += bytes;
            queued += bytes;
            wrote = true;
        }
        // Neither writePos_ nor written_ moves for this silence, so the next sound overwrites it.
        if (wrote) WriteAt(writePos_, nullptr, kGuardBytes);
    }

    // Starts at one, the creator's reference, which CoCreateInstance gives up after its query.
    std::atomic<ULONG> refs_{1};
    ReaderLimits limits_;
    bool rendered_ = false;
    std::unique_ptr<MovieReader> reader_;
    std::shared_ptr<FakeMovie> fake_;
    State state_ = State::Stopped;
    // The position in seconds when the clock last started or stopped; while running, the time
    // since runStart_ is added to it.
    double base_ = 0.0;
    DWORD runStart_ = 0;
    std::deque<std::pair<long, LONG_PTR>> events_;
    bool ended_ = false;    // the reader has delivered everything
    bool endPosted_ = false;
    int completions_ = 0;
    // Pictures.
    std::deque<VideoFrame> queue_;
    VideoFrame shown_;
    unsigned framesShown_ = 0;
    unsigned framesPresented_ = 0;
    // The latest end among the pictures read so far, the duration of each included; audioEnd_ is
    // the same for sound. Pump waits for the later of the two.
    double videoEnd_ = 0.0;
    // Sound.
    IDirectSound8* device_ = nullptr;
    IDirectSoundBuffer* buffer_ = nullptr;
    std::deque<std::int16_t> pending_;
    std::vector<std::int16_t> staging_;
    double audioDecodedEnd_ = 0.0;
    double audioEnd_ = 0.0;
    // The target of the last seek, in seconds; sound before it is cut.
    double audioSkip_ = 0.0;
    DWORD writePos_ = 0;
    DWORD lastPlay_ = 0;
    DWORD lastFeed_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t played_ = 0;
    long volume_ = 0;
    // Window.
    HWND owner_ = nullptr;
    long style_ = 0;
    long windowState_ = 0;
    long visible_ = OATRUE;
    RECT position_ = {0, 0, 0, 0};
};

// Returns the graph without a reference: the one taken by the query is released again, so the
// result is good as long as the caller's own reference lasts.
FilterGraph* AsGraph(IUnknown* object)
{
    if (object == nullptr) return nullptr;
    IGraphBuilder* builder = nullptr;
    if (FAILED(object->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder))))
        return nullptr;
    // Only graphs answer for the graph builder here.
    auto* graph = static_cast<FilterGraph*>(builder);
    builder->Release();
    return graph;
}
} // namespace

void SetTimeSource(TimeSource source)
{
    std::lock_guard<std::mutex> lock(globalsMutex);
    timeSource = source;
}

void SetAudioDevice(IDirectSound8* device)
{
    std::lock_guard<std::mutex> lock(globalsMutex);
    // The new device is referenced before the old one is released, so setting the same device
    // again cannot destroy it. Graphs that already took the old one hold their own reference.
    if (device != nullptr) device->AddRef();
    if (sharedDevice != nullptr) sharedDevice->Release();
    sharedDevice = device;
}

void SetReaderLimits(const ReaderLimits& limits)
{
    std::lock_guard<std::mutex> lock(globalsMutex);
    readerLimits = limits;
}

std::shared_ptr<FakeMovie> AddFakeMovie(const std::string& fileName)
{
    auto fake = std::make_shared<FakeMovie>();
    std::lock_guard<std::mutex> lock(globalsMutex);
    // Adding a name again replaces the entry for later graphs; those already playing the earlier
    // fake keep it.
    fakeMovies[LowerCase(LastComponent(fileName))] = fake;
    return fake;
}

void ClearFakeMovies()
{
    std::lock_guard<std::mutex> lock(globalsMutex);
    fakeMovies.clear();
}

// Leaves info untouched when it answers false.
bool GetGraphInfo(IUnknown* object, GraphInfo& info)
{
    FilterGraph* graph = AsGraph(object);
    if (graph == nullptr) return false;
    graph->Info(info);
    return true;
}

HRESULT RenderMemory(IGraphBuilder* builder, const std::uint8_t* data, std::size_t size)
{
    FilterGraph* graph = AsGraph(builder);
    if (graph == nullptr) return E_POINTER;
    return graph->RenderMemory(data, size);
}

int LiveGraphs()
{
    return liveGraphs;
}
} // namespace dshow

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid,
                         void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Either in-process context is enough, alone or together with others.
    if (!(classId == CLSID_FilterGraph) ||
        (context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0)
        return REGDB_E_CLASSNOTREG;
    auto* graph = new (std::nothrow) dshow::FilterGraph();
    if (graph == nullptr) return E_OUTOFMEMORY;
    // On success the query leaves the count at two and the Release below brings it to one, the
    // caller's. When the interface is unknown, that same Release deletes the graph and object
    // stays null.
    const HRESULT hr = graph->QueryInterface(iid, object);
    graph->Release();
    return hr;
}
