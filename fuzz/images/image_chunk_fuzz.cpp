// libFuzzer target: arbitrary bytes as the body of an image chunk 0x18 (the
// stream positioned after the chunk header), read with the stream's own end
// as the bound, within a chunk length taken from the first four bytes, and
// over callbacks. Built by the "fuzz" preset (clang).
#include "fuzz/images/image_fuzz.h"

namespace
{
RwImage* readUnsized(RwStream* stream)
{
    return RwImageStreamRead(stream);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    imagefuzz::run(readUnsized, data, size, true);
    if (size >= 4)
    {
        RwUInt32 length;
        std::memcpy(&length, data, 4);
        static RwUInt32 chunkLength;
        chunkLength = length;
        imagefuzz::run([](RwStream* s) { return RwImageStreamReadSized(s, chunkLength); }, data + 4,
                       size - 4, false);
    }
    return 0;
}
