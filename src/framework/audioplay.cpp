/*
 * Plays sound effects and one piece of streamed music by number, on top of the sound library. A
 * stage list names the effects; LoadSE reads each through the pack layer and keeps it in a map by
 * id, where PlaySE looks it up and returns a handle to the started voice. Callers may hold such
 * handles after the sounds are gone, so the calls that take one first check it against the sounds
 * still loaded. Music is opened by PlayBGM, started by RestartBGM and has to be released before
 * another piece can be opened.
 */
#include "src/framework/audioplay.h"

#include "src/common/debugout.h"
#include "src/common/idmap.h"
#include "src/common/numparse.h"
#include "src/common/stageservices.h"
#include "src/framework/StreamSound.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Set by SetAudioPlayer and not owned here; it has to be cleared before the player it names is
// destroyed.
AudioPlayer* audioPlayer = nullptr;

// Effects heard at the music volume.
bool playsAtMusicVolume(std::int32_t id)
{
    return id == 10001 || id == 10008 || id == 10037;
}

void scaled(const float* position, float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = position[i] * kSoundWorldScale;
}

// A whole file of the pack layer; empty when it cannot be opened or read.
bool readPackFile(const char* path, std::vector<std::uint8_t>& bytes)
{
    PackFile* file = PackOpen(path, "rb");
    if (file == nullptr) return false;
    const std::uint32_t size = PackGetSize(file);
    bytes.resize(size);
    // The element size is 1, so PackRead's count can be compared with the byte size. An empty file
    // counts as read; LoadSE rejects it itself, while a sound list may be empty.
    const bool ok = size == 0 || PackRead(bytes.data(), 1, size, file) == size;
    PackClose(file);
    return ok;
}
} // namespace

// The values follow DirectSound's scale, in hundredths of a decibel below full volume, so level 1
// is 20 dB down. Any level outside 0 to 3, negative ones included, gives full volume.
LONG SoundLevelVolume(int level)
{
    switch (level)
    {
        case 0:
            return -10000;
        case 1:
            return -2000;
        case 2:
            return -1000;
        case 3:
            return -500;
        default:
            return 0;
    }
}

AudioPlayer::AudioPlayer()
{
    SoundLibraryParams params;
    params.flags = 0;
    if (const Framework* framework = GetFramework()) params.window = framework->GetWindow();
    if (SUCCEEDED(CreateSoundLibrary(&params)))
    {
        SetMinDistance(50.0f);
        ListenerSetRolloffFactor(1.0f);
    }
    // Made even when the library could not be created, so loading and lookup still have a map to
    // work on.
    sounds = new IdMap;
}

AudioPlayer::~AudioPlayer()
{
    ShutdownAudio();
}

void AudioPlayer::ShutdownAudio()
{
    // The library frees its sounds with it; only the handle records remain.
    ShutdownSoundLibrary();
    bgm = nullptr;
    bgmOpen = 0;
    bgmId = 0;
    // The map is gone after the first shutdown, so the destructor can follow an explicit call.
    // LoadSE and FindSE treat a null map as nothing loaded.
    if (sounds == nullptr) return;
    for (void* v = sounds->First(); v != nullptr; v = sounds->Next())
        delete static_cast<SoundHandle*>(v);
    sounds->Clear();
    delete sounds;
    sounds = nullptr;
}

// Without a framework, sound counts as switched on.
bool AudioPlayer::soundOff() const
{
    const Framework* framework = GetFramework();
    return framework != nullptr && framework->noSound != 0;
}

// Compares addresses and does not look inside sound, so it can be asked about a handle whose sound
// has already been released.
bool AudioPlayer::isLive(const Sound* sound) const
{
    if (sound == nullptr) return false;
    if (sound == bgm) return true;
    if (sounds == nullptr) return false;
    for (void* v = sounds->First(); v != nullptr; v = sounds->Next())
        if (static_cast<const SoundHandle*>(v)->sound == sound) return true;
    return false;
}

void AudioPlayer::LoadAudioList(int stage)
{
    char name[16];
    // Stage 7 gives "AUDIO07"; a number of three digits is written in full.
    std::snprintf(name, sizeof name, "AUDIO%02d", stage);
    LoadAudioListFile(name);
}

bool AudioPlayer::LoadAudioListFile(const char* name)
{
    char path[128];
    const int length =
        std::snprintf(path, sizeof path, "%s%s.TXT", kSoundFolder, name != nullptr ? name : "");
    std::vector<std::uint8_t> bytes;
    // snprintf returns the length the whole path would have had, so a value of sizeof path or more
    // means it was cut, and a cut path is not opened.
    if (name == nullptr || length < 0 || static_cast<std::size_t>(length) >= sizeof path ||
        !readPackFile(path, bytes))
    {
        DebugPrintf("Sound list %s cannot be read\n", path);
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    // Tokens end at the first 0 byte, as the list is read as text.
    text.resize(std::strlen(text.c_str()));
    std::size_t at = 0;
    while (at < text.size())
    {
        // Without a further separator, min turns npos into the end of the text. In "10001, 10008"
        // the blank after the comma yields an empty token, which is skipped. A carriage return is
        // no separator and stays on the token given to ParseIntC.
        const std::size_t end = std::min(text.find_first_of(" ,\t\n", at), text.size());
        if (end > at)
        {
            const std::string token = text.substr(at, end - at);
            const std::int32_t id = ParseIntC(token.c_str());
            if (id > 0) LoadSE(id);
        }
        at = end + 1;
    }
    // Says that the list was read, not that its effects were loaded: a failing LoadSE does not
    // stop the loop.
    return true;
}

bool AudioPlayer::LoadSE(std::int32_t id)
{
    if (id <= 0 || sounds == nullptr) return false;
    // A list naming an id twice would otherwise make a second library sound
    // that nothing could release.
    if (sounds->Find(static_cast<std::uint32_t>(id)) != nullptr) return true;
    char path[32];
    // Id 42 becomes VSE00042.WAV.
    std::snprintf(path, sizeof path, "%sVSE%05d%s", kSoundFolder, static_cast<int>(id), ".WAV");
    std::vector<std::uint8_t> bytes;
    if (!readPackFile(path, bytes) || bytes.empty())
    {
        DebugPrintf("Sound effect %s cannot be read\n", path);
        return false;
    }
    // PlaySE tests the same limit before it sets a position, so the two must stay in step.
    const bool positional = id < kFirstFlatEffect;
    Sound* sound = nullptr;
    const HRESULT hr =
        SoundCreateFromMemory(positional ? kSound3D : 0, positional ? 4 : 3, path, bytes.data(),
                              static_cast<DWORD>(bytes.size()), &sound);
    if (FAILED(hr) || sound == nullptr)
    {
        DebugPrintf("Sound effect %s cannot be used (0x%08X)\n", path, static_cast<unsigned>(hr));
        return false;
    }
    // The map keeps this record until UnloadAllSounds or ShutdownAudio deletes it. Voice -1 means
    // that it stands for the sound and not for one started voice.
    sounds->Insert(static_cast<std::uint32_t>(id), new SoundHandle{sound, -1});
    return true;
}

void AudioPlayer::UnloadAllSounds()
{
    ReleaseBGM();
    if (sounds == nullptr) return;
    for (void* v = sounds->First(); v != nullptr; v = sounds->Next())
    {
        auto* handle = static_cast<SoundHandle*>(v);
        // The library stays up here, so each sound must be released one by one, unlike in
        // ShutdownAudio.
        SoundRelease(handle->sound);
        delete handle;
    }
    sounds->Clear();
}

// The record remains the map's; the pointer is valid until the sounds are unloaded or shut down.
const SoundHandle* AudioPlayer::FindSE(std::int32_t id) const
{
    if (sounds == nullptr) return nullptr;
    return static_cast<const SoundHandle*>(sounds->Find(static_cast<std::uint32_t>(id)));
}

std::uint32_t AudioPlayer::LoadedCount() const
{
    return sounds != nullptr ? sounds->GetCount() : 0;
}

SoundHandle AudioPlayer::PlaySE(std::int32_t id, int loop, const float* position, int unused1,
                                int unused2)
{
    (void)unused1;
    (void)unused2;
    SoundHandle started;
    if (soundOff()) return started;
    const SoundHandle* loaded = id > 0 ? FindSE(id) : nullptr;
    if (loaded == nullptr)
    {
        // insert reports whether the id is new, so a missing effect is logged once per player,
        // even if it is asked for every frame.
        if (reportedMissing_.insert(id).second)
            DebugPrintf("Can't find sound %d!!!\n", static_cast<int>(id));
        return started;
    }
    Sound* sound = loaded->sound;
    // Volume is applied at each start, so a changed level reaches an effect when it is next
    // played.
    SoundSetVolume(sound, playsAtMusicVolume(id) ? bgmVolume : seVolume);
    if (id < kFirstFlatEffect && position != nullptr)
    {
        float at[3];
        scaled(position, at);
        SoundSetPosition(sound, at);
    }
    int voice = -1;
    SoundPlay(sound, static_cast<DWORD>(loop), &voice);
    started.sound = sound;
    started.voice = voice;
    return started;
}

void AudioPlayer::StopSE(const SoundHandle& handle)
{
    if (soundOff() || !isLive(handle.sound)) return;
    SoundStop(handle.sound, handle.voice);
}

void AudioPlayer::SetSEPosition(const SoundHandle& handle, const float* position)
{
    if (position == nullptr || !isLive(handle.sound)) return;
    // Reading the sound's fields is allowed only after isLive. A sound without 3D voices has no
    // position to set.
    if (handle.sound->voices3D[0] == nullptr) return;
    float at[3];
    scaled(position, at);
    SoundSetVoicePosition(handle.sound, handle.voice, at);
}

// Opens the stream and sets its volume but does not start it; that takes RestartBGM or ResumeBGM.
// Id 100003 opens B100003.WAV.
bool AudioPlayer::PlayBGM(std::int32_t id)
{
    if (bgm != nullptr)
    {
        // Opening over the open stream would lose it while it plays on.
        DebugPrintf("m_hBGM == Invalid_VoskSOUND: music %d is open, %d refused\n",
                    static_cast<int>(bgmId), static_cast<int>(id));
        return false;
    }
    char path[32];
    std::snprintf(path, sizeof path, "%sB%06d%s", kSoundFolder, static_cast<int>(id), ".WAV");
    Sound* stream = nullptr;
    if (FAILED(SoundCreate(kSoundStreamed, 3, path, &stream)) || stream == nullptr)
    {
        DebugPrintf("Music %s cannot be streamed\n", path);
        return false;
    }
    bgm = stream;
    SoundSetVolume(bgm, bgmVolume);
    bgmOpen = 1;
    bgmId = id;
    return true;
}

void AudioPlayer::RestartBGM()
{
    if (soundOff()) return;
    if (bgm == nullptr)
    {
        // Outside a stage there is no stage music to open.
        if (StageWorld* stage = GetStageWorld()) PlayBGM(100000 + stage->GetStageNumber());
    }
    // Still null when there is no stage or its music could not be opened.
    if (bgm == nullptr) return;
    SoundSetVolume(bgm, bgmVolume);
    SoundPlay(bgm, 1);
}

// The stream stays open, so RestartBGM can play it again, while PlayBGM goes on refusing until
// ReleaseBGM.
void AudioPlayer::StopBGM()
{
    if (bgm != nullptr) SoundStop(bgm, -1);
}

void AudioPlayer::ReleaseBGM()
{
    if (bgm != nullptr) SoundRelease(bgm);
    bgm = nullptr;
    bgmOpen = 0;
    bgmId = 0;
}

void AudioPlayer::PauseBGM()
{
    if (bgm != nullptr) SoundPause(bgm, -1);
}

// Plays whatever music is open, whether it was paused or stopped.
void AudioPlayer::ResumeBGM()
{
    if (soundOff() || bgm == nullptr) return;
    SoundPlay(bgm, 1);
}

void AudioPlayer::UpdateBGM()
{
    if (soundOff() || bgm == nullptr) return;
    UpdateStreams();
}

void AudioPlayer::SetListener(const float* position, const float* at, const float* up)
{
    if (position == nullptr || at == nullptr || up == nullptr) return;
    float where[3];
    scaled(position, where);
    // The library is given the opposite of at, so (0, 0, 1) becomes (0, 0, -1). Directions are not
    // scaled as the position is.
    const float front[3] = {-at[0], -at[1], -at[2]};
    ListenerSetPosition(where);
    ListenerSetOrientation(front, up);
}

// With store 0 the change touches just the open stream, and the next RestartBGM brings bgmVolume
// back. A stored level also governs the effects played at music volume. The return value is
// SoundSetVolume's result when music is open, otherwise the volume itself.
std::int32_t AudioPlayer::SetBGMLevel(int level, int store)
{
    const LONG volume = SoundLevelVolume(level);
    if (store != 0) bgmVolume = volume;
    if (bgm != nullptr) return SoundSetVolume(bgm, volume);
    return volume;
}

void AudioPlayer::SetSELevel(int level)
{
    seVolume = SoundLevelVolume(level);
}

void AudioPlayer::PauseAllSounds()
{
    PauseSoundLibrary();
}

void AudioPlayer::ResumeAllSounds()
{
    ResumeSoundLibrary();
}

void AudioPlayer::PauseAll()
{
    PauseSoundLibrary();
    PauseBGM();
}

// With sound switched off the library is still resumed, but ResumeBGM leaves the music as it is.
void AudioPlayer::ResumeAll()
{
    ResumeSoundLibrary();
    ResumeBGM();
}

AudioPlayer* GetAudioPlayer()
{
    return audioPlayer;
}
// The previous player is not deleted; ownership stays with the caller.
void SetAudioPlayer(AudioPlayer* player)
{
    audioPlayer = player;
}
