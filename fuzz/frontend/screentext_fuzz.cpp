// Screen text files from arbitrary bytes: the save screen's 21 lines read in
// order, then single lines from every even and odd offset near the start,
// each line checked to be terminated inside its buffer.
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_quiet.h"
#include "src/frontend/ScreenText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
ScreenTextLine lines[kSaveScreenTextLines];

void checkTerminated(const ScreenTextLine& line)
{
    for (std::size_t i = 0; i < kScreenTextLineChars; ++i)
        if (line[i] == 0) return;
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so that a read past the end is caught.
    std::vector<std::uint8_t> bytes(data, data + size);
    PackBuffer buffer{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    ReadScreenTextLines(&buffer, lines, kSaveScreenTextLines, kSaveScreenSource);
    for (const ScreenTextLine& line : lines)
        checkTerminated(line);
    for (std::uint32_t offset = 0; offset < 8 && offset <= size; ++offset)
    {
        const std::uint32_t next = ReadWideLine(&buffer, offset, lines[0], kKeyConfigSource);
        checkTerminated(lines[0]);
        if (next < offset || next > size) std::abort();
    }
    return 0;
}
