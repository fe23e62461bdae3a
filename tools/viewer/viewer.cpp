// The engine's smallest program: brings the engine up and down and reports
// every step. It grows with the engine.
#include "engine/core/rwengine.h"
#include "tests/support/testdriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: viewer [options]\n"
                 "\n"
                 "Starts the engine, selects the first exclusive 640x480 32-bit video mode\n"
                 "(or mode 0), and shuts it down again, reporting each step.\n"
                 "\n"
                 "options:\n"
                 "  --arena BYTES   size of the resource arena (default 3145728)\n"
                 "  --no-freelists  allocate every engine record plainly\n"
                 "  --quiet         report only failures\n"
                 "  --help          show this text\n"
                 "\n"
                 "The engine runs on the memory device: it opens and starts, but draws\n"
                 "nothing and opens no window.\n");
}

bool quiet = false;

bool step(const char* name, bool ok)
{
    if (!ok || !quiet)
        std::printf("%-28s %s\n", name, ok ? "ok" : "FAILED");
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    RwUInt32 arena = 3u * 1024u * 1024u;
    RwUInt32 flags = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            usage(stdout);
            return 0;
        }
        if (arg == "--quiet")
            quiet = true;
        else if (arg == "--no-freelists")
            flags |= rwENGINEINITNOFREELISTS;
        else if (arg == "--arena" && i + 1 < argc)
        {
            char* end = nullptr;
            unsigned long value = std::strtoul(argv[++i], &end, 0);
            if (end == argv[i] || *end != '\0' || value > 0xffffffffUL)
            {
                std::fprintf(stderr, "viewer: bad arena size '%s'\n", argv[i]);
                return 2;
            }
            arena = static_cast<RwUInt32>(value);
        }
        else
        {
            std::fprintf(stderr, "viewer: unknown option '%s'\n\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }

    RwEngineSetDriver(testdriver::entry());
    if (!step("engine init", RwEngineInit(nullptr, flags, arena) != 0))
        return 1;

    int window = 0; // no window yet: the device parameter only has to exist
    if (!step("engine open", RwEngineOpen(&window) != 0))
    {
        RwEngineDeinit();
        return 1;
    }

    RwInt32 modes = RwEngineCountVideoModes();
    RwInt32 chosen = 0;
    for (RwInt32 i = 0; i < modes; ++i)
    {
        RwVideoModeInfo info;
        if (RwEngineQueryVideoMode(&info, i) == nullptr)
            continue;
        if ((info.flags & rwVIDEOMODEEXCLUSIVE) && info.width == 640 && info.height == 480 &&
            info.depth == 32)
        {
            chosen = i;
            break;
        }
    }
    RwVideoModeInfo info{};
    bool selected = RwEngineSelectVideoMode(chosen) && RwEngineQueryVideoMode(&info, chosen);
    if (!quiet && selected)
        std::printf("video mode %d: %dx%dx%d%s\n", chosen, info.width, info.height, info.depth,
                    (info.flags & rwVIDEOMODEEXCLUSIVE) ? " exclusive" : " windowed");
    step("select video mode", selected);

    bool ok = step("engine start", RwEngineStart() != 0);
    if (ok)
        ok = step("engine stop", RwEngineStop() != 0);
    ok = step("engine close", RwEngineClose() != 0) && ok;
    ok = step("engine deinit", RwEngineDeinit() != 0) && ok;
    return ok ? 0 : 1;
}
