// libFuzzer target: arbitrary bytes as an enemy kind's property file. What
// reads must write text that reads back to the same block, except that the
// countdown then starts at Duration1 (the key sets both words).
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_quiet.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/smallenemyarray.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EnemyProperties block;
    ReadPropertyText(std::string_view(reinterpret_cast<const char*>(data), size), block);
    EnemyProperties again;
    ReadPropertyText(WritePropertyText(block), again);
    for (int w = 0; w < EnemyProperties::wordCount; ++w)
        if (w != EnemyWord::Duration1Left && block.Bits(w) != again.Bits(w)) std::abort();
    if (again.Bits(EnemyWord::Duration1Left) != block.Bits(EnemyWord::Duration1)) std::abort();
    return 0;
}
