#pragma once
// The front-end road of the data set: what start-up, the logo, the language
// choice, the title, a new game, the loading overlay, the character choice,
// the splash sequence and the character pack read. Pictures are drawn in
// code: plain shapes and words in the data set's 5 x 7 letter design, so
// that every screen shows something a person can read.
//
// Loose files: the vibration table, the title music, the screen text files
// of every language folder, and the front end's rows of the language table
// (merged into the table the 2D layer's step wrote). Packs: one per state
// key (see FrontEndRoadPacks), added to the data set's one index.

#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/vbfwriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace databuilder {

constexpr const char* roadVibrationTableFile = "global/vibtable.txt";
constexpr const char* roadTitleMusicFile = "SD_PC/B200000.WAV";
constexpr int roadVibrationPatterns = 8;

// What one pack of the road holds, for the builder and for the test that
// opens everything the road reads.
struct RoadPack {
    std::uint32_t key;
    std::vector<std::string> textures; // in the common and every language dictionary
    std::vector<std::string> files;    // in the file region
    int streamObjects;                 // objects in the stream, in reading order
};
std::vector<RoadPack> FrontEndRoadPacks();
// Loose files the road reads, as the game names them (backslashes).
std::vector<std::string> FrontEndRoadLooseFiles();

// The language table rows the front-end screens use (rows 212, 274-279,
// 315-321), for every language alike. The loose table also holds the
// stage select's and the key configuration's rows (StageSelectRows,
// KeyConfigRows).
std::vector<std::pair<int, MutiRecordSpec>> FrontEndLanguageRows();

// A 16-bit screen text file: the mark, a comment, then the lines.
std::vector<std::uint8_t> ScreenTextFileBytes(const std::vector<std::u16string>& lines);
// The save, load and key-configuration screens' text files ("INP\MCSAVEPC.txt",
// "INP\MCLOADPC.txt", "INP\CONTROL.txt") under every language folder, as
// the game names them: loose, and in the card overlays' packs, which the
// screens read from while those are open.
std::vector<PackNamedFile> ScreenTextFiles();
// A little-endian PCM WAV: 16-bit mono at 22050 Hz, a soft tone.
std::vector<std::uint8_t> ToneWavBytes(float seconds, float frequency);

bool AddFrontEndPacks(std::vector<PackContents>& packs, std::string& error);
// The step: the loose files (the packs are written by the packs step).
bool WriteFrontEndLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
