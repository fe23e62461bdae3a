// libFuzzer target: arbitrary bytes as "global\vibtable.txt", cut into whole
// lines as the loose-file reader does, read into patterns, and every pattern
// played on a channel for a few seconds. Traps when a pattern's arrays disagree
// with its key count or a channel's level leaves 0..255.
#include "fuzz/fuzz_options.h"
#include "src/framework/Vibration.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t pos = 0;
    const auto nextLine = [&](std::string& line)
    {
        if (pos >= size) return false;
        line.clear();
        while (pos < size)
        {
            const char c = static_cast<char>(data[pos++]);
            line.push_back(c);
            if (c == '\n') break;
        }
        return true;
    };
    const std::vector<VibPattern> patterns = ParseVibTable(nextLine);
    if (static_cast<std::int32_t>(patterns.size()) > kVibMaxPatterns) __builtin_trap();
    VibChannel channel;
    channel.level = 128.0f;
    for (const VibPattern& p : patterns)
    {
        const auto k = static_cast<std::size_t>(p.keyCount);
        if (p.keyCount < 0 || p.keyCount > kVibMaxKeys) __builtin_trap();
        if (p.levels.size() != k || p.durations.size() != k || p.slopes.size() != k)
            __builtin_trap();
        channel.Start(&p);
        for (int tick = 0; tick < 64; ++tick)
        {
            const float level = channel.Update(1.0f / 16);
            if (!(level >= -0.5f && level <= 255.5f)) __builtin_trap();
        }
    }
    return 0;
}
