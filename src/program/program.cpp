#include "src/program/program.h"

#include "platform/win32/winuser.h"
#include "src/framework/GameState.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace
{
std::FILE* reportTo = nullptr;

class StandInState : public GameState
{
public:
    explicit StandInState(std::int32_t stateId) { id = stateId; }
    void* OpenPack() override { return nullptr; }
    void ClosePack() override {}
    void FreeTextures() override {}
    void Init() override {}
    void Term() override {}
    void Enter() override {}
    void Leave() override {}
    void Render() override {}
    int Update(float) override
    {
        if (++frames_ == 5 && reportTo != nullptr)
        {
            std::fprintf(reportTo, "pomel: warm-up done; showing the cleared camera until the "
                                   "window is closed\n");
            std::fflush(reportTo);
        }
        return 1;
    }

private:
    int frames_ = 0;
};

GameState* makeStandIn(std::int32_t id)
{
    return new StandInState(id);
}

const GameStateFactory standIns = {makeStandIn, nullptr, nullptr, nullptr};

void onSignal(int)
{
    RequestCloseFromOutside();
}
} // namespace

void InstallStandInStates(std::FILE* report)
{
    reportTo = report;
    SetGameStateFactory(&standIns);
}

int RunProgram(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // Installed before the window opens, so that the video layer keeps them.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    std::FILE* trace = nullptr;
    if (const char* path = std::getenv("POMEL_PACK_TRACE"); path != nullptr && *path != '\0')
    {
        trace = std::string(path) == "-" ? stderr : std::fopen(path, "w");
        if (trace == nullptr)
            std::fprintf(stderr, "pomel: cannot write the pack trace to %s\n", path);
        SetPackTraceFile(trace);
    }

    std::printf("pomel: the game states are not built yet: the window shows the cleared "
                "camera until it is closed\n");
    std::fflush(stdout);
    InstallStandInStates(stdout);
    const int result = GameMain(commandLine.c_str());
    SetGameStateFactory(nullptr);
    SetPackTraceFile(nullptr);
    if (trace != nullptr && trace != stderr) std::fclose(trace);
    win32::shutdownWindows();
    return result;
}
