// pomel_soak: plays the game headless with random input from a seed and says
// what it visited; see soak.h.
#include "tools/soak/soak.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

const char* const kUsage =
    "usage: pomel_soak [--seed N] [--frames N] [--minutes N] [--data DIR] [--stall SECONDS]\n"
    "                  [--replay] [--quiet] [--checksums FILE] [--require-states A,B,...]\n"
    "                  [--require-screens A,B,...] [--no-assists] [--nosound]\n"
    "Runs the game headless on the data set with random pad and key input drawn from the seed,\n"
    "on a fake clock, and reports the game states visited, the frames run, the peak resident\n"
    "memory and the heap in use at each return to the title.\n"
    "  --seed N         the input's seed (default 1)\n"
    "  --frames N       frames to run (default 3000)\n"
    "  --minutes N      also stop after N minutes of wall time (the frames run are reported)\n"
    "  --data DIR       the data set's folder (built there when empty; default: a temporary one)\n"
    "  --stall SECONDS  a frame that does not return in this time stops the soak (default 120)\n"
    "  --replay         run twice and check that both runs show the same frames\n"
    "  --quiet          no line per change of game state\n"
    "  --checksums FILE writes each presented frame's checksum, one a line\n"
    "  --require-states A,B,...  fails unless each of these game states was entered\n"
    "  --require-screens A,B,... fails unless each of these 2D screens was open\n"
    "  --no-assists     random keys alone: no assist, no stage select or load screen set up\n"
    "  --nosound        starts the program with \"nosound\" (default: sound where a device\n"
    "                   opens)\n"
    "A crash, an assertion, a sanitizer report or a stall prints the seed and frame to replay.\n"
    "Exit codes: 0 a clean run; 1 a finding (heap growth, a state never entered or a screen\n"
    "never open, a replay that differs); 3 a stall; 4 stopped by SIGTERM or SIGINT (the report of "
    "the frames run is\n"
    "printed; a second signal ends it at once).\n";

bool number(const char* text, unsigned long long& value)
{
    // Null is accepted as input and refused, so main can pass a missing argument straight in. The
    // minus sign is refused because strtoull would wrap "-1" to the largest value.
    if (text == nullptr || *text == '\0' || *text == '-') return false;
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    // The whole text must be digits to the end: "12x" fails, although value has already been set
    // to 12 by then.
    return *end == '\0';
}

// A list of game states or screens, "2,4,5".
bool states(const char* text, std::vector<std::int32_t>& out)
{
    if (text == nullptr) return false;
    std::string rest = text;
    // Takes one item a turn: "2,4,5" gives 2 and leaves "4,5". An empty item, as in "2,,5", is
    // refused by number(), while a comma at the very end is accepted because nothing is left to
    // read.
    while (!rest.empty())
    {
        const std::size_t comma = rest.find(',');
        unsigned long long n = 0;
        // The limit of 1000 keeps the later cast to 32 bits in range.
        if (!number(rest.substr(0, comma).c_str(), n) || n > 1000) return false;
        // Appends without clearing, so an option given twice adds up both lists. Items read before
        // a bad one stay in out; main then exits, so they are not used.
        out.push_back(static_cast<std::int32_t>(n));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    }
    return !out.empty();
}

// A run's road and checksums as text, for the replay's process to hand back.
void writeRun(std::FILE* out, const soak::Report& report)
{
    // Both counts come first, which lets readRun tell a complete file from one that was cut short.
    // The two functions must keep the same order and number formats.
    std::fprintf(out, "%zu %zu\n", report.road.size(), report.frameChecksums.size());
    for (std::int32_t state : report.road)
        std::fprintf(out, "%d\n", state);
    for (std::uint64_t sum : report.frameChecksums)
        std::fprintf(out, "%llu\n", static_cast<unsigned long long>(sum));
}

bool readRun(const std::string& file, soak::Report& report)
{
    std::FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr) return false;
    std::size_t states = 0, sums = 0;
    // Once a read fails, ok stops both loops and the function returns false; the report may then
    // be partly filled.
    bool ok = std::fscanf(in, "%zu %zu", &states, &sums) == 2;
    for (std::size_t i = 0; ok && i < states; ++i)
    {
        int state = 0;
        ok = std::fscanf(in, "%d", &state) == 1;
        report.road.push_back(state);
    }
    for (std::size_t i = 0; ok && i < sums; ++i)
    {
        unsigned long long sum = 0;
        ok = std::fscanf(in, "%llu", &sum) == 1;
        report.frameChecksums.push_back(sum);
    }
    std::fclose(in);
    return ok;
}

// Runs the soak in a child process and reads back its road and checksums.
bool runApart(const soak::Options& options, soak::Report& report)
{
    // Named before the fork, so parent and child use the same path, with the parent's process id
    // in it.
    const std::string file = "/tmp/pomel_soak_replay_" + std::to_string(::getpid());
    // The child inherits a copy of any buffered output and could print it a second time, so it is
    // written out first.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0)
    {
        soak::Report run;
        soak::Options quiet = options;
        // The child runs without a log, so the road lines are not shown twice for one replay.
        quiet.log = nullptr;
        std::string error;
        // The child leaves by _exit rather than returning: back in main, its copy of RemoveBuilt
        // would delete the data set that the parent's run still needs.
        if (!soak::Run(quiet, run, error)) ::_exit(1);
        std::FILE* out = std::fopen(file.c_str(), "w");
        if (out == nullptr) ::_exit(1);
        writeRun(out, run);
        // Must come before _exit, which does not flush stdio buffers; without it the parent could
        // find an empty or cut file.
        std::fclose(out);
        ::_exit(0);
    }
    int status = 0;
    bool forwarded = false;
    while (::waitpid(child, &status, 0) < 0)
    {
        // An interrupted wait is not a failure: the child is still there, so the loop goes round
        // again after looking for a stop request.
        if (errno != EINTR) return false;
        // A stop of this process stops the replay's run too.
        if (soak::StopSignal() != 0 && !forwarded)
        {
            ::kill(child, SIGTERM);
            // The stop is passed on once, because a second signal ends a run at once instead of
            // letting it finish its report.
            forwarded = true;
        }
    }
    // The exit code means something only after a normal exit, so WIFEXITED is tested first. A
    // child that crashed or failed leaves the report unread.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && readRun(file, report);
    std::remove(file.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // A line at a time: after a crash or a stall the log must show the road
    // up to the end, and a long run's log shows where it is.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Installed before any fork, so the replay's child inherits the handlers and can be stopped in
    // the same way.
    soak::InstallStopHandlers();
    soak::Options options;
    options.log = stdout;
    bool replay = false;
    std::string checksums;
    std::vector<std::int32_t> required;
    std::vector<std::int32_t> requiredScreens;
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        // Null when the option is the last word; number() and states() refuse that themselves. The
        // index moves past the value only once it has been accepted.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long n = 0;
        if (word == "--help" || word == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (word == "--replay")
            replay = true;
        else if (word == "--quiet")
            options.log = nullptr;
        else if (word == "--no-assists")
            options.assists = false;
        else if (word == "--nosound")
            options.sound = false;
        else if (word == "--seed" && number(value, n))
            options.seed = n, ++i;
        else if (word == "--frames" && number(value, n) && n > 0)
            options.frames = n, ++i;
        else if (word == "--minutes" && number(value, n) && n > 0)
            options.wallSeconds = 60.0 * static_cast<double>(n), ++i;
        else if (word == "--stall" && number(value, n) && n > 0)
            options.stallSeconds = static_cast<double>(n), ++i;
        else if (word == "--checksums" && value != nullptr)
            checksums = value, ++i;
        else if (word == "--require-states" && states(value, required))
            ++i;
        else if (word == "--require-screens" && states(value, requiredScreens))
            ++i;
        else if (word == "--data" && value != nullptr)
            options.data = value, ++i;
        else
        {
            // An option with a missing or refused value falls through its own test to here, so
            // "--frames 0" is reported like an unknown word. "--seed 0" is allowed.
            std::fprintf(stderr, "pomel_soak: bad option \"%s\"\n%s", word.c_str(), kUsage);
            return 2;
        }
    }

    // Both runs of a replay play on one data set, written once.
    std::string error;
    std::string builtData;
    // A folder given with --data is used as it is, and builtData then stays empty. The new path
    // goes into options before the fork, so both processes see it.
    if (replay && options.data.empty())
    {
        builtData = "/tmp/pomel_soak_data_" + std::to_string(::getpid());
        options.data = builtData;
        if (!soak::BuildDataSet(options.data, error))
        {
            std::fprintf(stderr, "pomel_soak: %s\n", error.c_str());
            return 1;
        }
    }
    // Cleans up on every return below. It holds a reference to builtData, which is declared
    // earlier and so outlives it. An empty name means the folder is the user's or was not built
    // here, and nothing is removed; the error_code overload keeps the destructor from throwing.
    struct RemoveBuilt
    {
        const std::string& folder;
        ~RemoveBuilt()
        {
            std::error_code ec;
            if (!folder.empty()) std::filesystem::remove_all(folder, ec);
        }
    } removeBuilt{builtData};

    // With --replay a process of its own runs first, from the same state of
    // the program as the run here: a second run in the same process would
    // find what the first left in the game's statics.
    soak::Report replayed;
    const bool replayedOk = !replay || runApart(options, replayed);
    // Tested before replayedOk because a stopped child may count as finished or as failed. Either
    // way the second run must not start, and the exit code should say stopped.
    if (soak::StopSignal() != 0)
    {
        std::printf("pomel_soak: stopped by signal %d during the replay's run\n",
                    soak::StopSignal());
        return soak::kExitStopped;
    }
    if (!replayedOk)
    {
        std::printf("pomel_soak: the replay's run did not finish\n");
        return 1;
    }
    // With --replay this run comes second in time; the child's has already finished.
    soak::Report first;
    if (!soak::Run(options, first, error))
    {
        std::fprintf(stderr, "pomel_soak: %s\n", error.c_str());
        return 1;
    }
    std::fputs(soak::Describe(options, first).c_str(), stdout);
    // Written before the findings are judged, so the file is there to compare even when the soak
    // fails.
    if (!checksums.empty())
    {
        std::FILE* out = std::fopen(checksums.c_str(), "w");
        if (out == nullptr)
        {
            std::fprintf(stderr, "pomel_soak: cannot write %s\n", checksums.c_str());
            return 1;
        }
        // Sixteen digits with leading zeros, so the lines have one width: 255 is written as
        // 00000000000000ff.
        for (std::uint64_t sum : first.frameChecksums)
            std::fprintf(out, "%016llx\n", static_cast<unsigned long long>(sum));
        std::fclose(out);
    }
    // The heap at the second return to the title is the reference: the first
    // return still holds what the first visit of each screen keeps for good.
    const auto& heap = first.heapAtTitle;
    int status = 0;
    // Indices count from 0 and the message from 1: heap[1] is the second return, and index 4 is
    // printed as return 5. A finding sets status and goes on, so the later checks still report.
    for (std::size_t i : soak::HeapGrowth(heap))
    {
        std::printf("pomel_soak: the heap grew from %zu KB at the second return to the title "
                    "to %zu KB at return %zu\n",
                    heap[1] / 1024, heap[i] / 1024, i + 1);
        status = 1;
    }
    // A stopped run reports what it ran; the states it did not reach and
    // the replay of a run cut short say nothing.
    if (first.stoppedBy != 0) return status != 0 ? status : soak::kExitStopped;
    // A state counts as entered when it has an entry in stateFrames. The loop does not stop at the
    // first one missing, so a single soak names them all.
    for (std::int32_t state : required)
        if (first.stateFrames.count(state) == 0)
        {
            std::printf("pomel_soak: game state %d was never entered\n", state);
            status = 1;
        }
    for (std::int32_t screen : requiredScreens)
        if (first.screenFrames.count(screen) == 0)
        {
            std::printf("pomel_soak: screen %d was never open\n", screen);
            status = 1;
        }
    if (replay)
    {
        const long long at = soak::FirstDifference(first, replayed);
        // The road and the number of frames are compared as well as the checksums, so a run that
        // ended early or took other states counts as different even where no differing frame was
        // found; the frame printed is then negative.
        if (at >= 0 || first.road != replayed.road ||
            first.frameChecksums.size() != replayed.frameChecksums.size())
        {
            std::printf("pomel_soak: the replay differs (first differing frame %lld of %zu and "
                        "%zu)\n",
                        at, first.frameChecksums.size(), replayed.frameChecksums.size());
            return 1;
        }
        std::printf("replay: the same %zu frames\n", replayed.frameChecksums.size());
    }
    // A matching replay does not clear an earlier finding: heap growth or a missing state still
    // gives 1.
    return status;
}
