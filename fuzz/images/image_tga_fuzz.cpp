// libFuzzer target: arbitrary bytes as a TGA file, read from a memory stream
// and from a stream over callbacks. Built by the "fuzz" preset (clang).
#include "engine/core/rwimagereaders.h"
#include "fuzz/images/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return imagefuzz::run(_rwImageReadTGAStream, data, size, true);
}
