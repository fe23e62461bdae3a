// databuilder OUTDIR: writes the synthetic data set below OUTDIR.
// databuilder --step NAME [--step NAME ...] OUTDIR: only the named steps, in
// the order given (the tests keep such parts of the data set).
// databuilder --stage1-trace [CHARACTER]: prints the pack trace that loading
// stage 1 with character 1 (or 2) gives, from the stage's manifest (the
// tests keep them as their golden traces).
// databuilder --stage-trace STAGE [CHARACTER]: the same for the data set's
// later stages.
// databuilder --bench-stage OUTDIR: the data set with the benchmark stage in
// place of stage 1.
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stagetraces.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

// Tries the special modes first, each in a block of its own that returns, so whatever matches none
// of them is read as a request to build the data set. That path keeps a fixed order: collect the
// step names, check what is left, look up the steps, create the output directory, run. The exit
// code is 0 for success, 1 when the work itself failed and 2 for arguments it can't take. Once a
// step or the benchmark writer has run, StopSharedEngine is called before returning, whether the
// run succeeded or failed.
int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--stage1-trace")
    {
        const std::string character = argc == 3 ? argv[2] : "1";
        // Just the exact strings "1" and "2" pass, so the subtraction below gives 1 or 2.
        if (argc > 3 || (character != "1" && character != "2"))
        {
            std::fprintf(stderr, "databuilder: --stage1-trace takes character 1 or 2\n");
            return 2;
        }
        for (const std::string& line : databuilder::ManifestTraceLines(
                 databuilder::StageOneManifest(character[0] - '0'), databuilder::stageOneStateId))
            std::printf("%s\n", line.c_str());
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--stage-trace")
    {
        const std::string character = argc == 4 ? argv[3] : "1";
        char* end = nullptr;
        const long stage = std::strtol(argv[2], &end, 10);
        // Nothing may follow the number: "abc" leaves end at the start and "3x" leaves it on the
        // x. The range is tested before the cast to int, and a number too large for long is
        // clamped by strtol and so fails it too.
        const bool valid = argc <= 4 && end != argv[2] && *end == '\0' && stage >= 0 &&
                           stage <= 16 && (character == "1" || character == "2");
        // Malformed arguments and a stage without reads both end as an empty optional, so one
        // message serves both.
        const auto reads =
            valid ? databuilder::StageTraceReads(static_cast<int>(stage), character[0] - '0')
                  : std::nullopt;
        if (!reads)
        {
            std::fprintf(stderr, "databuilder: --stage-trace takes a stage of the data set "
                                 "and character 1 or 2\n");
            return 2;
        }
        for (const std::string& line :
             databuilder::ManifestTraceLines(databuilder::ReadEntries(*reads),
                                             databuilder::StageTraceState(static_cast<int>(stage))))
            std::printf("%s\n", line.c_str());
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--bench-stage")
    {
        std::string error;
        // The result is kept aside so that the engine is stopped on success and failure alike.
        const bool written = databuilder::WriteBenchmarkStage(argv[2], error);
        databuilder::StopSharedEngine();
        if (!written)
        {
            std::fprintf(stderr, "databuilder: benchmark stage: %s\n", error.c_str());
            return 1;
        }
        std::printf("databuilder: benchmark stage written to %s\n", argv[2]);
        return 0;
    }
    std::vector<const char*> named;
    int arg = 1;
    for (; arg + 1 < argc && std::string(argv[arg]) == "--step"; arg += 2)
        named.push_back(argv[arg + 1]);
    // Exactly one argument may be left, and it can't begin with "--". The count has to be tested
    // first: "--step A" without OUTDIR moves arg to 3 with argc 3, and argv[3] is null, which
    // std::string can't be built from.
    if (arg != argc - 1 || std::string(argv[arg]) == "--help" ||
        std::string(argv[arg]).starts_with("--"))
    {
        std::fprintf(stderr,
                     "usage: databuilder [--step NAME ...] OUTDIR\n"
                     "       databuilder --stage1-trace [1|2]\n"
                     "       databuilder --stage-trace STAGE [1|2]\n"
                     "       databuilder --bench-stage OUTDIR\n"
                     "Writes the synthetic data set below OUTDIR (or only its named steps),\n"
                     "prints the pack trace of the stage-1 load that the data set's manifest\n"
                     "gives, or writes the data set with the benchmark stage as stage 1.\n");
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    // Every name is looked up before anything is created or run, so a misspelt last step leaves
    // the disk untouched. A name given twice is run twice.
    std::vector<databuilder::BuildStep> steps;
    for (const char* name : named)
    {
        const auto all = databuilder::DataSetSteps();
        const auto step = std::find_if(all.begin(), all.end(),
                                       [name](const databuilder::BuildStep& s)
                                       { return std::string(s.name) == name; });
        if (step == all.end())
        {
            std::fprintf(stderr, "databuilder: no step named \"%s\"\n", name);
            return 2;
        }
        steps.push_back(*step);
    }
    const std::filesystem::path out = argv[arg];
    std::error_code ec;
    // With the error code this reports failure instead of throwing, and a directory that already
    // exists is no error.
    std::filesystem::create_directories(out, ec);
    if (ec)
    {
        std::fprintf(stderr, "databuilder: cannot create %s: %s\n", out.c_str(),
                     ec.message().c_str());
        return 1;
    }
    if (named.empty())
        steps.assign(databuilder::DataSetSteps().begin(), databuilder::DataSetSteps().end());
    for (const databuilder::BuildStep& step : steps)
    {
        std::string error;
        std::printf("databuilder: %s\n", step.name);
        // The first failure ends the run; what earlier steps wrote is not removed here.
        if (!step.run(out, error))
        {
            std::fprintf(stderr, "databuilder: %s: %s\n", step.name, error.c_str());
            databuilder::StopSharedEngine();
            return 1;
        }
    }
    databuilder::StopSharedEngine();
    std::printf("databuilder: data set written to %s\n", out.c_str());
    return 0;
}
