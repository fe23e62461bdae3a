// libFuzzer target: arbitrary bytes as a stage's data file. Data that reads
// must write (in both byte orders) without trouble, and its little-endian
// bytes must read back to data that writes the same bytes.
#include "fuzz/fuzz_options.h"
#include "src/stage/StageData.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    StageData stage;
    if (!stage.Parse(data, size, nullptr)) return 0;
    const std::vector<std::uint8_t> written = stage.Write();
    StageData again;
    if (!again.Parse(written.data(), written.size(), nullptr) || again.Write() != written)
        std::abort();
    if (stage.WriteBigEndian().size() != written.size()) std::abort();
    return 0;
}
