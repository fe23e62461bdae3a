// 16-bit message files from arbitrary bytes, read through the pack layer as a
// loose file of the current language folder (kept in memory by a file system
// of the engine's kind, so an input costs no system calls), then shown with
// a small font in every display mode, paged and scrolled, and read again as a
// mission list.
#include "engine/core/rwfile.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/memorydisk.h"
#include "fuzz/ui/uifuzzengine.h"
#include "src/ui/textMsg.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// 'a' to 'z', '#' and the space; 'a' is the default character.
std::vector<std::uint8_t> smallFont()
{
    return uiFuzzSmallFont(u"abcdefghijklmnopqrstuvwxyz# ");
}

VoskBitmapFont font;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    uiFuzzStartEngine();
    memorydisk::install();
    const std::vector<std::uint8_t> bytes = smallFont();
    if (!font.ParseImage(bytes.data(), bytes.size())) std::abort();
    SetFrameworkFonts(&font, &font);
    // The cached rasters go back to the engine before the leak check at exit.
    std::atexit([] { font.Release(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    memorydisk::serveForAnyName(data, size);
    const std::int32_t mode = size > 0 ? data[0] % 3 : 0;
    {
        textMsg text;
        text.Load("msg.txt", static_cast<int>(size & 1), size % 7 == 0 ? 320 : 0,
                  static_cast<std::int32_t>(size % 5) - 2);
        const std::int32_t count = text.GetMessageCount();
        for (std::uint32_t m = 0; m <= static_cast<std::uint32_t>(count) + 1 && m < 6; ++m)
        {
            text.Add(m, 10, 20, 255, 255, 255, static_cast<std::int32_t>(m % 3), mode, 0, 0, 0,
                     static_cast<std::uint8_t>(m * 7));
            text.GetLineCount(m);
        }
        if (size % 3 == 0) text.SetFormatArgs(2, 0, 12, 3, u"ab");
        for (int page = 0; page < 3; ++page)
        {
            text.Render();
            for (std::uint32_t m = 0; m < 4; ++m)
            {
                text.PageDown(m);
                text.IsLastPage(m);
                text.ScrollDown(m);
            }
        }
        text.PageUp(1);
        text.ScrollUp(1);
        text.RemoveMessage(1);
        text.Free();
    }
    MissionText missions;
    missions.LoadFile("msg.txt", 135);
    for (std::int32_t n = -1; n <= missions.GetCount() + 1 && n < 12; ++n)
    {
        missions.Select(n);
        missions.MarkDone(n);
        missions.SelectFirstOpen();
        missions.GetLineCount(n);
    }
    missions.Render();
    missions.Free();
    // The font's rasters stay cached between inputs (one per code drawn);
    // the driver's call log is emptied, keeping its storage.
    testdriver::log.requests.clear();
    testdriver::log.standardCalls.clear();
    return 0;
}
