// Plays a WAV file (or, without one, a short built-in chime) through the
// sound library and the default audio device, to hear that sound works:
//
//   playwav [FILE.wav] [--stream] [--seconds N]
//
// --stream plays the file as a streamed sound, refilled every 16 ms, for N
// seconds (5 by default); otherwise the sound plays once to its end. A file
// the library cannot play is refused with what it holds, and every failure
// ends with a status other than 0.
#include "platform/dsound8/dsound8diag.h"
#include "src/framework/SoundLibrary.h"
#include "src/framework/WavReader.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kUsage = "usage: playwav [FILE.wav] [--stream] [--seconds N]\n";

// Low byte first, the order RIFF files use: 44100 (0xAC44) is appended as 44 AC. Bits above the
// sixteenth are dropped by the cast to BYTE.
void Put16(std::vector<BYTE>& b, unsigned v)
{
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}

// The low half goes first, so the four bytes come out little-endian as well.
void Put32(std::vector<BYTE>& b, unsigned v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Two notes of 0.4 s each, mono 16-bit 44100 Hz, as a WAV image.
std::vector<BYTE> Chime()
{
    const unsigned rate = 44100;
    // Multiplying before dividing keeps the integer arithmetic exact: 44100 * 8 / 10 is 35280
    // frames, or 17640 a note, while 8 / 10 alone would be 0.
    const unsigned frames = rate * 8 / 10;
    std::vector<BYTE> b;
    for (const char* id : {"RIFF"})
        b.insert(b.end(), id, id + 4);
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk with
    // its header and 8 of the data chunk's header make 36, then two bytes a frame. Here that is 36
    // + 70560 = 70596.
    Put32(b, 36 + frames * 2);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format record is 16 bytes long: tag 1 (PCM), one channel, the rate, bytes per second,
    // bytes per frame and bits per sample. These must agree with each other, so a change to 8-bit
    // or stereo touches several of them and both sizes.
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
        // Time starts again at 0 for the second note (i = 17640), which brings the envelope back
        // to full. Both pitches complete whole cycles in 0.4 s (264 and 352), so the wave is near
        // zero at the join and does not click.
        const double t = static_cast<double>(i % (frames / 2)) / rate;
        const double envelope = std::exp(-4.0 * t);
        const double v = 12000.0 * envelope * std::sin(2.0 * 3.14159265358979 * hz * t);
        // A negative sample goes through int before unsigned, so its low 16 bits are the two's
        // complement the format needs: -1 becomes 0xFFFF. The peak of 12000 stays well inside the
        // 16-bit range.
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

// What a format record holds, in words: "24-bit PCM, 2 channels at 48000 Hz".
std::string FormatInWords(const WAVEFORMATEX& f)
{
    std::string kind;
    switch (f.wFormatTag)
    {
        case WAVE_FORMAT_PCM:
            kind = "PCM";
            break;
        // Tag 3 is IEEE floating point. Like the extensible tag below, it is named here so that a
        // refusal can tell the user what the file holds.
        case 0x0003:
            kind = "floating-point samples";
            break;
        case 0xFFFE:
            kind = "samples in the extensible format";
            break;
        default:
        {
            char tag[48];
            std::snprintf(tag, sizeof(tag), "samples of format tag 0x%04X", f.wFormatTag);
            kind = tag;
        }
    }
    char text[160];
    std::snprintf(text, sizeof(text), "%u-bit %s, %u channel%s at %lu Hz",
                  static_cast<unsigned>(f.wBitsPerSample), kind.c_str(),
                  static_cast<unsigned>(f.nChannels), f.nChannels == 1 ? "" : "s",
                  static_cast<unsigned long>(f.nSamplesPerSec));
    return text;
}

constexpr const char* kWhatTheLibraryPlays =
    "the sound library plays 8- or 16-bit PCM, 1 or 2 channels";

// Reads the file's header; false, with the reason in words, when the sound
// library cannot play it.
bool CheckFile(const char* path, std::string& why)
{
    WavReader reader;
    const HRESULT hr = reader.Open(path, false);
    // This result is taken to mean that the format record was read but not accepted, so
    // reader.format can be put in the message. Other failures are handled below without using the
    // format.
    if (hr == E_UNEXPECTED)
    {
        why = std::string(path) + " holds " + FormatInWords(reader.format) + "; " +
              kWhatTheLibraryPlays;
        return false;
    }
    if (FAILED(hr))
    {
        // The file system is asked only after the reader has failed, to choose between a missing
        // path, something that is not a regular file and a file with the wrong content. The
        // error_code overloads report trouble without throwing.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            why = std::string("cannot open ") + path +
                  (std::filesystem::exists(path, ec) ? ": not a file" : ": no such file");
        else
            why = std::string(path) +
                  " is not a WAV file the reader takes (a RIFF WAVE file with a format record)";
        return false;
    }
    const WAVEFORMATEX& f = reader.format;
    // Opening without an error is not enough: the depth, the channel count and the frame size must
    // fit together. For 16-bit stereo nBlockAlign has to be 2 * 16 / 8 = 4.
    const bool playable = (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
                          (f.nChannels == 1 || f.nChannels == 2) &&
                          f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
    if (!playable)
    {
        why = std::string(path) + " holds " + FormatInWords(f) + "; " + kWhatTheLibraryPlays;
        return false;
    }
    return true;
}

// Returns the exit status 1 so that callers can print and leave in one statement; mistakes on the
// command line return 2 instead.
int Fail(const std::string& why)
{
    std::fprintf(stderr, "playwav: %s\n", why.c_str());
    return 1;
}

// A failure of the sound library: what failed and its result code.
int Fail(const std::string& what, HRESULT hr)
{
    char code[16];
    // The cast shows a negative HRESULT as its usual hexadecimal form, such as 0x80004005.
    std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
    return Fail(what + " (" + code + ")");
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
        {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            // Refuses text without a number, trailing characters ("5s") and values out of range.
            // Writing !(seconds > 0.0) rather than seconds <= 0.0 also refuses NaN, which strtod
            // accepts.
            if (end == argv[i] || *end != 0 || !(seconds > 0.0) || seconds > 3600.0)
            {
                std::fprintf(stderr,
                             "playwav: --seconds takes a number of seconds above 0 "
                             "(at most 3600), not '%s'\n",
                             argv[i]);
                return 2;
            }
        }
        else if (std::strcmp(argv[i], "--help") == 0)
        {
            std::printf("%s", kUsage);
            return 0;
        }
        else if (argv[i][0] == '-')
        {
            // A --seconds at the very end of the line, with no value after it, lands here too.
            std::fprintf(stderr, "playwav: unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        }
        else if (path != nullptr)
        {
            std::fprintf(stderr, "playwav: one file at a time ('%s' and '%s')\n", path, argv[i]);
            return 2;
        }
        else
            path = argv[i];
    }
    // Checked after the loop because the options and the file may come in any order.
    if (stream && path == nullptr)
    {
        std::fprintf(stderr, "playwav: --stream needs a file\n");
        return 2;
    }
    // A file the library cannot play is refused before anything starts.
    std::string why;
    if (path != nullptr && !CheckFile(path, why)) return Fail(why);

    SoundLibraryParams params;
    SoundLibrary* lib = nullptr;
    HRESULT hr = CreateSoundLibrary(&params, &lib);
    if (FAILED(hr)) return Fail("the sound library did not start", hr);
    const std::string output = KindName(dsound8::GetOutputKind(lib->device));

    Sound* sound = nullptr;
    // Held in main's scope, so the bytes passed to SoundCreateFromMemory stay valid until after
    // the library is shut down.
    const std::vector<BYTE> chime = Chime();
    if (path == nullptr)
        hr = SoundCreateFromMemory(0, 0, "chime", chime.data(), static_cast<DWORD>(chime.size()),
                                   &sound);
    else
        hr = SoundCreate(stream ? kSoundStreamed : 0, 0, path, &sound);
    // From here on the library is running, so a failure has to shut it down before returning.
    if (FAILED(hr))
    {
        ShutdownSoundLibrary();
        return Fail(std::string("cannot load ") + (path != nullptr ? path : "the chime") +
                        ": the sound library refused it",
                    hr);
    }
    hr = SoundPlay(sound, stream ? 1 : 0);
    if (FAILED(hr))
    {
        ShutdownSoundLibrary();
        return Fail("the sound cannot be played", hr);
    }
    std::printf("playing %s through %s\n", path != nullptr ? path : "the chime", output.c_str());
    std::fflush(stdout);
    int status = 0;
    // A steady clock keeps the time limits right even if the system time is changed during
    // playback.
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (stream)
        {
            // A stream is ended by the elapsed time alone; its play state is not read. The refill
            // has to keep coming at this pace, so slow work added to the loop would delay it.
            hr = UpdateStreams();
            if (FAILED(hr))
            {
                status = Fail("the stream could not be refilled", hr);
                break;
            }
            if (elapsed >= seconds) break;
            continue;
        }
        DWORD state = 0;
        DWORD progress = 0;
        hr = SoundGetStatus(sound, -1, &state, &progress);
        if (FAILED(hr))
        {
            status = Fail("the sound's state cannot be read", hr);
            break;
        }
        // State 0 is taken as finished, the normal way out for a sound played once.
        if (state == 0) break;
        // Keeps a sound whose state does not return to 0 from holding the program forever. A file
        // longer than ten minutes is cut off here as well, with status 1.
        if (elapsed > 600.0)
        {
            status = Fail("the sound still plays after 10 minutes: stopped");
            break;
        }
    }
    // The loop is left by break, not return, so success and failure both pass through this
    // shutdown.
    ShutdownSoundLibrary();
    return status;
}
