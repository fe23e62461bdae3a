// databuilder OUTDIR: writes the synthetic data set below OUTDIR.
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"

#include <cstdio>
#include <string>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: databuilder OUTDIR\n"
                             "Writes the synthetic data set below OUTDIR.\n");
        return argc == 2 ? 0 : 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "databuilder: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    for (const databuilder::BuildStep& step : databuilder::DataSetSteps()) {
        std::string error;
        std::printf("databuilder: %s\n", step.name);
        if (!step.run(out, error)) {
            std::fprintf(stderr, "databuilder: %s: %s\n", step.name, error.c_str());
            databuilder::StopSharedEngine();
            return 1;
        }
    }
    databuilder::StopSharedEngine();
    std::printf("databuilder: data set written to %s\n", out.c_str());
    return 0;
}
