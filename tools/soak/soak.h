// The soak driver: the whole program run headless on the data set with
// random pad and key input drawn from a seed, on a fake clock, for a number of
// frames. It records the game states it passes through, a checksum of every
// presented frame (the software device draws the same pixels every time), the
// peak resident memory and the heap in use at each return to the title, and
// stops with the seed and frame number on a crash, a sanitizer report or a
// frame that does not return in time. The same seed and data give the same
// run, so a finding replays exactly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace soak
{

// A stage that runs this many frames (five minutes of game time) without
// being left, failed or cleared is taken for a trap: the report names it and
// the soak requests the title.
constexpr std::uint64_t kStuckFrames = 9000;

// What a game state that has run so many frames without a change is to the
// soak: nothing yet, or a stage (the stage and home-stage states) or a menu
// (any other state, the title among them) that the soak ends.
enum class Trap
{
    None,
    Stage,
    Menu,
};
inline Trap TrapAt(std::int32_t state, std::uint64_t framesInState, std::int32_t stageState,
                   std::int32_t homeStageState)
{
    if (framesInState != kStuckFrames || state <= 1) return Trap::None;
    return state == stageState || state == homeStageState ? Trap::Stage : Trap::Menu;
}

// Exit codes of pomel_soak besides 0 (a clean run) and 2 (a bad option): a
// finding (heap growth, a state never entered, a replay that differs), a
// stall, and a stop asked for by SIGTERM or SIGINT (the report is printed).
constexpr int kExitFinding = 1;
constexpr int kExitStall = 3;
constexpr int kExitStopped = 4;

// The assists: after kAssistAfterFrames frames of play in a stage, each spell
// of play has a kAssistPerMille chance of driving the game to what random
// input seldom reaches: the stage's failure (the player's life to zero by the
// game's own crushing hit) or its clear (the stage's own clear event), and in
// the home stage the end of a talk (the overlay it opens: save, options,
// music and the rest) or the stage's own talk.
constexpr std::uint64_t kAssistAfterFrames = 600;
constexpr std::uint32_t kAssistPerMille = 25;

// When an assist may come: after kAssistAfterFrames frames of play in one
// visit of a game state, and again that long after each try. Every change of
// game state starts the count again, so that a new visit gets its own while
// of play first.
class AssistSchedule
{
public:
    // One frame in a game state; a frame of play counts toward the next
    // assist.
    void Frame(std::int32_t state, bool playing)
    {
        if (state != state_)
        {
            state_ = state;
            framesPlaying_ = 0;
            nextAt_ = kAssistAfterFrames;
        }
        if (playing) ++framesPlaying_;
    }
    bool Due() const { return framesPlaying_ >= nextAt_; }
    // A try was made (whether the game followed or not).
    void Tried() { nextAt_ = framesPlaying_ + kAssistAfterFrames; }
    std::uint64_t FramesPlaying() const { return framesPlaying_; }

private:
    std::int32_t state_ = -1;
    std::uint64_t framesPlaying_ = 0;
    std::uint64_t nextAt_ = kAssistAfterFrames;
};

// The heap may exceed the reference (the second return to the title; the
// first still holds what the first visit of each screen keeps for good) by
// this share (1/20, 5%) plus a fixed slack before it counts as growth.
constexpr std::size_t kHeapGrowthShare = 20;
constexpr std::size_t kHeapGrowthSlackBytes = 1024 * 1024;

// The returns to the title (indexes of the heap figures, from the third on)
// whose heap grew past the tolerance.
inline std::vector<std::size_t> HeapGrowth(const std::vector<std::size_t>& heapAtTitle)
{
    std::vector<std::size_t> grown;
    if (heapAtTitle.size() < 3) return grown;
    const std::size_t reference = heapAtTitle[1];
    const std::size_t limit = reference + reference / kHeapGrowthShare + kHeapGrowthSlackBytes;
    for (std::size_t i = 2; i < heapAtTitle.size(); ++i)
        if (heapAtTitle[i] > limit) grown.push_back(i);
    return grown;
}

// Percent of the visits of the title not taken for the stage select at which
// the soak opens the load-game screen over the title, as the title's item 1
// would if it could be selected: nothing in the game opens that screen.
constexpr std::uint32_t kLoadScreenChance = 50;

struct Options
{
    std::uint64_t seed = 1;
    std::uint64_t frames = 3000;
    // A folder holding the data set; empty: the data set is built into a
    // temporary folder. Each run plays in a fresh copy, so that the save file
    // of one run never reaches the next.
    std::filesystem::path data;
    // A frame whose wall time exceeds this is a stall.
    double stallSeconds = 120.0;
    // When above 0 the soak also ends after this much wall time (the frames
    // it ran are reported, so the run replays with that frame count).
    double wallSeconds = 0.0;
    // Progress lines (a line at each change of game state); null: none.
    std::FILE* log = nullptr;
    // False: random keys alone. No assist, no trip to the stage select set up
    // by the soak, no load-game screen opened by it: the report then says how
    // far a player pressing keys at random gets.
    bool assists = true;
    // False: the program runs with "nosound". True: as a player starts it,
    // with sound wherever an audio device opens (a silent one under
    // SDL_AUDIODRIVER=dummy), so that the sound library, its streams and
    // the listener run too.
    bool sound = true;
};

struct Report
{
    std::uint64_t framesRun = 0;
    // Starts of the program: a quit from the title ends it, and the soak
    // starts it again until its frames are run.
    int programRuns = 0;
    // The game states in the order they were entered.
    std::vector<std::int32_t> road;
    // Frames spent in each game state.
    std::map<std::int32_t, std::uint64_t> stateFrames;
    // One checksum per presented frame (pixels and game state).
    std::vector<std::uint64_t> frameChecksums;
    // Heap in use (bytes) at each return to the title.
    std::vector<std::size_t> heapAtTitle;
    long peakResidentKb = 0;
    // Exit codes of the program's runs.
    std::vector<int> exitCodes;
    // Frames spent under each overlay (sub-state 11 to 20).
    std::map<std::int32_t, std::uint64_t> overlayFrames;
    // The 2D screens that were open at some frame, with their frames.
    std::map<std::int32_t, std::uint64_t> screenFrames;
    // Entries of each stage number (the stage and home-stage states).
    std::map<std::int32_t, std::uint64_t> stageEntries;
    // Stages that ran kStuckFrames frames without being left (the stage, the
    // 2D screen open then), each ended by the soak with a request for the
    // title so that the run goes on.
    std::vector<std::pair<std::int32_t, std::int32_t>> stuck;
    // The same for the menus and the title (the game state, the 2D screen
    // open then): random keys should leave any of them long before.
    std::vector<std::pair<std::int32_t, std::int32_t>> stuckMenus;
    // Trips from the title to the stage select, by the stage they aimed at.
    std::map<std::int32_t, std::uint64_t> stageSelectTrips;
    // The assists given, by what they did ("stage failed", "stage cleared",
    // "talk 19", ...).
    std::map<std::string, std::uint64_t> assists;
    // The signal (SIGTERM or SIGINT) that stopped the run early; 0 for none.
    int stoppedBy = 0;
    // The game's debug lines (each still written to standard error), by
    // their text, with how often each came: a line printed every frame
    // floods the log. At most kGameLineKinds different lines are kept; the
    // lines past them are only counted.
    std::map<std::string, std::uint64_t> gameLines;
    std::uint64_t gameLinesInAll = 0;
};

constexpr std::size_t kGameLineKinds = 4096;

// Counts the whole lines of a piece of the game's debug text into the
// report; text after the last line's end waits in `pending` for the rest.
inline void CountGameLines(Report& report, std::string& pending, const char* text)
{
    if (text == nullptr) return;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c != '\n')
        {
            pending += *c;
            continue;
        }
        ++report.gameLinesInAll;
        auto found = report.gameLines.find(pending);
        if (found != report.gameLines.end())
            ++found->second;
        else if (report.gameLines.size() < kGameLineKinds)
            report.gameLines.emplace(pending, 1);
        pending.clear();
    }
}

// The game's debug line the report names as repeated most, with its count
// (empty and 0 when the game printed none).
inline std::pair<std::string, std::uint64_t> MostRepeatedGameLine(const Report& report)
{
    std::pair<std::string, std::uint64_t> most;
    for (const auto& [line, count] : report.gameLines)
        if (count > most.second) most = {line, count};
    return most;
}

// SIGTERM and SIGINT end a soak with its report instead of reaching the
// program (where they would quit the window, and the soak would start the
// program again). Installed by Run; main installs them first so that the
// replay's forked run and its wait are covered too.
void InstallStopHandlers();
// The signal that asked the soak to stop, 0 for none.
int StopSignal();

// Writes the data set into the folder (made when missing); false with a
// reason.
bool BuildDataSet(const std::filesystem::path& folder, std::string& error);

// Runs the soak; false with a reason when the data set cannot be built or
// the program does not start.
bool Run(const Options& options, Report& report, std::string& error);

// The first frame whose checksum differs between two runs, or -1 when both
// agree over the frames both ran.
long long FirstDifference(const Report& a, const Report& b);

// The report as text: states visited, frames, memory figures.
std::string Describe(const Options& options, const Report& report);

// The random input's generator: the same seed gives the same numbers on every
// machine.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next()
    {
        std::uint64_t x = state_;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        state_ = x;
        return x * 0x2545F4914F6CDD1Dull;
    }
    // 0 .. n - 1 (n > 0).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

private:
    std::uint64_t state_;
};

// The stage a trip to the stage select aims at: of stages first .. stages - 1,
// one the run has entered least, ties broken by the generator, so that a run
// spreads its time over the whole game instead of meeting the same few
// stages again. A stage counts as often as it was entered or aimed at,
// whichever is more: a trip that did not get there (a question answered no,
// the stage select left) does not draw the same stage for ever.
inline std::int32_t LeastEnteredStage(const std::map<std::int32_t, std::uint64_t>& entered,
                                      const std::map<std::int32_t, std::uint64_t>& aimed,
                                      std::int32_t first, std::int32_t stages, Random& random)
{
    const auto count = [](const std::map<std::int32_t, std::uint64_t>& map, std::int32_t stage)
    {
        const auto found = map.find(stage);
        return found != map.end() ? found->second : 0;
    };
    std::vector<std::int32_t> least;
    std::uint64_t fewest = ~std::uint64_t{0};
    for (std::int32_t stage = first; stage < stages; ++stage)
    {
        const std::uint64_t times = std::max(count(entered, stage), count(aimed, stage));
        if (times < fewest) least.clear(), fewest = times;
        if (times == fewest) least.push_back(stage);
    }
    if (least.empty()) return first;
    return least[random.below(static_cast<std::uint32_t>(least.size()))];
}

} // namespace soak
