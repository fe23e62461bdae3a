#pragma once
// The data set's movies: the logo, the opening, the title's demo, the
// credits, the ending and the movies the gallery and the last stage show.
// Each is a short AVI (MPEG-4 part 2 pictures and 16-bit PCM sound, the
// codecs the game's movie reader decodes) drawn in code: a flat backdrop of
// the movie's own colour, its title and a line below in the data set's
// letter design, a bar along the bottom that fills as the movie runs and a
// marker that crosses the picture, over a tune of a few notes.

#include "tools/databuilder/canvas.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace databuilder {

// The stored picture size, the frame rate and the sound's rate.
constexpr int movieWidth = 320;
constexpr int movieHeight = 240;
constexpr int movieFramesPerSecond = 10;
constexpr int movieSoundRate = 22050;
// The folder below the game's folder that holds the movies.
constexpr const char* movieFolder = "VDO_PC";

struct MovieSpec {
    const char* name;     // the game's name for it; the file is <NAME>.AVI
    const char* title;    // the large words
    const char* subtitle; // the line below them
    Colour backdrop;
    Colour ink;           // the words, the bar and the marker
    int frames;           // at movieFramesPerSecond
    int firstNote;        // the tune's first pitch in hertz
};

// Every movie the game names, the logo first.
const std::vector<MovieSpec>& DataSetMovies();
// The movie of that name (without regard to case); null when there is none.
const MovieSpec* FindDataSetMovie(const std::string& name);

// Frame `frame` of the movie as 0xffRRGGBB pixels, row by row.
std::vector<std::uint32_t> MovieFramePixels(const MovieSpec& movie, int frame);
// The movie's sound: mono 16-bit samples at movieSoundRate.
std::vector<std::int16_t> MovieSound(const MovieSpec& movie);

// Encodes the movie into `file`; false with the reason when an encoder or
// the file fails.
bool WriteMovieFile(const std::filesystem::path& file, const MovieSpec& movie, std::string& error);
// Every movie into <out>/VDO_PC: the data set's step.
bool WriteMovies(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
