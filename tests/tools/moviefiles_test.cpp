// The data set's movies as the game's movie reader decodes them: every name
// the game plays is there, the pictures come back as drawn, the sound runs as
// long as the pictures, and the same builder writes the same bytes.
#include "platform/dshow/dshowreader.h"
#include "src/frontend/AnimGalleryScreen.h"
#include "tools/databuilder/moviefiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using databuilder::MovieSpec;

// A folder of this process's own, removed with everything in it when the
// tests end, so that runs leave nothing behind.
struct ScratchFolder
{
    fs::path dir = fs::temp_directory_path() / ("pomel_movies_" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(dir); }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

fs::path scratch(const char* name)
{
    static ScratchFolder folder;
    return folder.dir / name;
}

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int channelDistance(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return most;
}

TEST(DataSetMovies, HoldEveryMovieTheGamePlays)
{
    std::vector<std::string> played = {"LOGO", "OPENING", "CREDIT", "demo", "v1601", "v1602",
                                       "v1603"};
    for (int i = 0; i < AnimGalleryScreen::kMovieCount; ++i)
        played.push_back(AnimGalleryScreen::MovieName(i));
    for (const std::string& name : played)
    {
        const MovieSpec* movie = databuilder::FindDataSetMovie(name);
        ASSERT_NE(movie, nullptr) << name;
        // Short enough to keep the data set quick to build, long enough to see.
        EXPECT_GE(movie->frames, 10) << name;
        EXPECT_LE(movie->frames, 60) << name;
    }
    EXPECT_EQ(databuilder::FindDataSetMovie("v9999"), nullptr);
    EXPECT_STREQ(databuilder::DataSetMovies().front().name, "LOGO");
}

// Each movie's pictures and sound through the reader the game plays them
// with: the size, every frame close to what was drawn (the marker and the bar
// move, so neighbouring frames differ), and sound for the whole length.
TEST(DataSetMovies, DecodeToWhatWasDrawnWithSoundForTheirWholeLength)
{
    for (const char* name : {"LOGO", "CREDIT", "v1603"})
    {
        SCOPED_TRACE(name);
        const MovieSpec& movie = *databuilder::FindDataSetMovie(name);
        const fs::path file = scratch((std::string(name) + ".AVI").c_str());
        std::string error;
        ASSERT_TRUE(databuilder::WriteMovieFile(file, movie, error)) << error;

        dshow::MovieReader reader;
        ASSERT_TRUE(reader.OpenFile(file.string(), &error)) << error;
        ASSERT_TRUE(reader.HasVideo());
        ASSERT_TRUE(reader.HasAudio());
        EXPECT_EQ(reader.Width(), databuilder::movieWidth);
        EXPECT_EQ(reader.Height(), databuilder::movieHeight);
        EXPECT_NEAR(reader.FrameDuration(), 1.0 / databuilder::movieFramesPerSecond, 1e-6);

        dshow::VideoFrame frame;
        dshow::AudioChunk chunk;
        int pictures = 0;
        std::size_t soundFrames = 0;
        int loudest = 0;
        for (dshow::ReadResult r; (r = reader.Next(frame, chunk)) != dshow::ReadResult::End;)
        {
            if (r == dshow::ReadResult::Audio)
            {
                soundFrames += chunk.samples.size() / dshow::kAudioChannels;
                for (std::int16_t s : chunk.samples)
                    loudest = std::max(loudest, std::abs(int(s)));
                continue;
            }
            const std::vector<std::uint32_t> drawn = databuilder::MovieFramePixels(movie, pictures);
            ASSERT_EQ(frame.pixels.size(), drawn.size());
            std::size_t close = 0, unlikeNext = 0;
            const std::vector<std::uint32_t> next =
                databuilder::MovieFramePixels(movie, std::min(pictures + 1, movie.frames - 1));
            for (std::size_t i = 0; i < drawn.size(); ++i)
            {
                if (channelDistance(frame.pixels[i], drawn[i]) <= 24) ++close;
                if (drawn[i] != next[i]) ++unlikeNext;
            }
            EXPECT_GE(close, drawn.size() * 97 / 100) << "picture " << pictures;
            if (pictures + 1 < movie.frames)
            {
                EXPECT_GT(unlikeNext, 100u) << "picture " << pictures;
            }
            ++pictures;
        }
        EXPECT_FALSE(reader.ReadError());
        EXPECT_EQ(pictures, movie.frames);
        const double seconds = double(movie.frames) / databuilder::movieFramesPerSecond;
        EXPECT_NEAR(double(soundFrames) / dshow::kAudioRate, seconds, 0.05);
        // The tune is written at 6000 in one channel; spread over two, each
        // holds it at 3 dB less (6000 / sqrt 2 = 4243).
        EXPECT_GT(loudest, 3900);
        EXPECT_LT(loudest, 4600);
    }
}

TEST(DataSetMovies, TheSameMovieIsWrittenToTheSameBytes)
{
    const MovieSpec& movie = *databuilder::FindDataSetMovie("OPENING");
    const fs::path a = scratch("a.AVI"), b = scratch("b.AVI");
    std::string error;
    ASSERT_TRUE(databuilder::WriteMovieFile(a, movie, error)) << error;
    ASSERT_TRUE(databuilder::WriteMovieFile(b, movie, error)) << error;
    const std::string first = bytesOf(a);
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first.substr(0, 4), "RIFF");
    EXPECT_EQ(first.substr(8, 4), "AVI ");
    EXPECT_TRUE(first == bytesOf(b));
}

TEST(DataSetMovies, AFolderThatCannotBeWrittenIsAnError)
{
    const fs::path blocker = scratch("blocker");
    std::ofstream(blocker) << "a file where the folder should be";
    std::string error;
    EXPECT_FALSE(databuilder::WriteMovies(blocker, error));
    EXPECT_NE(error.find("VDO_PC"), std::string::npos) << error;
}
} // namespace
