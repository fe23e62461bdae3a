// Plays a WAV file (or, without one, a short built-in chime) through the
// sound library and the default audio device, to hear that sound works:
//
//   playwav [FILE.wav] [--stream] [--seconds N]
//
// --stream plays the file as a streamed sound, refilled every 16 ms, for N
// seconds (5 by default); otherwise the sound plays once to its end.
#include "platform/dsound8/dsound8diag.h"
#include "src/framework/SoundLibrary.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
void Put16(std::vector<BYTE>& b, unsigned v)
{
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}

void Put32(std::vector<BYTE>& b, unsigned v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Two notes of 0.4 s each, mono 16-bit 44100 Hz, as a WAV image.
std::vector<BYTE> Chime()
{
    const unsigned rate = 44100;
    const unsigned frames = rate * 8 / 10;
    std::vector<BYTE> b;
    for (const char* id : {"RIFF"})
        b.insert(b.end(), id, id + 4);
    Put32(b, 36 + frames * 2);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, rate);
    Put32(b, rate * 2);
    Put16(b, 2);
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, frames * 2);
    for (unsigned i = 0; i < frames; ++i)
    {
        const double hz = i < frames / 2 ? 660.0 : 880.0;
        const double t = static_cast<double>(i % (frames / 2)) / rate;
        const double envelope = std::exp(-4.0 * t);
        const double v = 12000.0 * envelope * std::sin(2.0 * 3.14159265358979 * hz * t);
        Put16(b, static_cast<unsigned>(static_cast<int>(std::lround(v))) & 0xFFFF);
    }
    return b;
}

const char* KindName(dsound8::OutputKind kind)
{
    switch (kind)
    {
        case dsound8::OutputKind::AudioDevice:
            return "the audio device";
        case dsound8::OutputKind::SilentClock:
            return "the silent output (no audio device opened)";
        default:
            return "the silent output";
    }
}
} // namespace

int main(int argc, char** argv)
{
    const char* path = nullptr;
    bool stream = false;
    double seconds = 5.0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--stream") == 0)
            stream = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--help") == 0 || argv[i][0] == '-')
        {
            std::printf("usage: playwav [FILE.wav] [--stream] [--seconds N]\n");
            return argv[i][1] == '-' && argv[i][2] == 'h' ? 0 : 2;
        }
        else
            path = argv[i];
    }
    if (stream && path == nullptr)
    {
        std::fprintf(stderr, "playwav: --stream needs a file\n");
        return 2;
    }

    SoundLibraryParams params;
    SoundLibrary* lib = nullptr;
    HRESULT hr = CreateSoundLibrary(&params, &lib);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "playwav: the sound library did not start (0x%08X)\n",
                     static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("playing through %s\n", KindName(dsound8::GetOutputKind(lib->device)));

    Sound* sound = nullptr;
    const std::vector<BYTE> chime = Chime();
    if (path == nullptr)
        hr = SoundCreateFromMemory(0, 0, "chime", chime.data(), static_cast<DWORD>(chime.size()),
                                   &sound);
    else
        hr = SoundCreate(stream ? kSoundStreamed : 0, 0, path, &sound);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "playwav: cannot load %s (0x%08X)\n", path != nullptr ? path : "chime",
                     static_cast<unsigned>(hr));
        ShutdownSoundLibrary();
        return 1;
    }
    hr = SoundPlay(sound, stream ? 1 : 0);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "playwav: cannot play (0x%08X)\n", static_cast<unsigned>(hr));
        ShutdownSoundLibrary();
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (stream)
        {
            hr = UpdateStreams();
            if (FAILED(hr))
            {
                std::fprintf(stderr, "playwav: refill failed (0x%08X)\n",
                             static_cast<unsigned>(hr));
                break;
            }
            if (elapsed >= seconds) break;
            continue;
        }
        DWORD state = 0;
        DWORD progress = 0;
        if (FAILED(SoundGetStatus(sound, -1, &state, &progress)) || state == 0) break;
        if (elapsed > 600.0) break;
    }
    ShutdownSoundLibrary();
    return 0;
}
