// Short AVI movies made in the tests with FFmpeg's encoders: frame i shows
// two flat colours (left and right half) and the sound is a known sequence of
// 16-bit samples, so what a player shows and sounds can be compared with the
// source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestAvi
{
    int width = 64;
    int height = 48;
    int frames = 6;
    int fps = 10;
    const char* videoCodec = "mpeg4"; // or "mjpeg", "rawvideo"; null for no video
    bool sound = true;
    int sampleRate = 44100;
    int channels = 2;
};

// 0xffRRGGBB of frame i's left (half 0) and right (half 1) half.
std::uint32_t TestAviColour(int frame, int half);

// The interleaved source sound of the whole movie (frames / fps seconds).
std::vector<std::int16_t> TestAviSound(const TestAvi& avi);

// Writes the movie; false (with a reason) when an encoder or the file fails.
bool WriteTestAvi(const std::string& path, const TestAvi& avi, std::string* error = nullptr);

// The bytes of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
