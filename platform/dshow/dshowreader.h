// The movie reader behind the filter graph and the video players: the AVI
// container and its video and audio streams decoded with the FFmpeg libraries,
// video as 0xffRRGGBB pictures, sound as 44100 Hz 16-bit stereo.
//
// Only the AVI container is read, from a local file or from memory through the
// reader's own input callbacks, so a file can never make FFmpeg open another
// file or a network address. Pictures larger than the reader's limits are
// refused, and so is sound at rates below 1000 or above 384000 per second.
// Times are seconds from the start of the movie; they never go
// backwards, and a picture stamped far beyond the one before it is placed one
// frame later instead, so a corrupt time stamp cannot hold a movie on one
// picture for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dshow
{
constexpr int kAudioRate = 44100;
constexpr int kAudioChannels = 2;

struct VideoFrame
{
    double time = 0.0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xffRRGGBB, row by row
};

struct AudioChunk
{
    double time = 0.0;
    std::vector<std::int16_t> samples; // interleaved left, right
};

struct ReaderLimits
{
    int maxWidth = 4096;
    int maxHeight = 4096;
    int decoderThreads = 1;
};

enum class ReadResult
{
    Video, // a picture was decoded into the frame
    Audio, // sound was decoded into the chunk
    End,   // every stream has ended
};

class MovieReader
{
public:
    explicit MovieReader(ReaderLimits limits = {});
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // Opens a file (a Linux path) or a block of memory that stays alive while
    // the reader uses it. False, with a reason, when the data is not an AVI
    // file with at least one stream that can be decoded.
    bool OpenFile(const std::string& path, std::string* error = nullptr);
    bool OpenMemory(const std::uint8_t* data, std::size_t size, std::string* error = nullptr);

    bool HasVideo() const;
    bool HasAudio() const;
    int Width() const;  // of the video stream, 0 without one
    int Height() const;
    // The length of one picture in seconds (from the stream's frame rate).
    double FrameDuration() const;

    // Decodes up to the next picture or piece of sound.
    ReadResult Next(VideoFrame& frame, AudioChunk& audio);
    // True once reading stopped on an error other than the end of the file.
    bool ReadError() const;
    // Back to the start of the movie; false when the data cannot seek.
    bool Rewind();

private:
    struct State;
    std::unique_ptr<State> s_;
    ReaderLimits limits_;
};
} // namespace dshow
