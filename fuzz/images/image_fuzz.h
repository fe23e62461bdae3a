// Shared by the image fuzz targets: a started engine on the test driver, the
// input as a memory stream and as a stream over callbacks (which cannot tell
// its size), and work on every image a reader returns, so that palettes,
// strides and depths that came from the input are used the way the engine
// uses them.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwquantize.h"
#include "engine/core/rwstream.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "fuzz/sourcestream.h"
#include "tests/support/testdriver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imagefuzz
{
inline bool startEngine()
{
    testdriver::reset();
    RwEngineSetDriver(testdriver::entry());
    static int window = 0;
    return RwEngineInit(nullptr, 0, 0) && RwEngineOpen(&window) && RwEngineStart();
}

using fuzzengine::clearError;

using sourcestream::Source;
using sourcestream::sourceRead;
using sourcestream::sourceSkip;

// FNV-1a of the input, to choose the inputs that get the costly work.
inline RwUInt32 inputHash(const std::uint8_t* data, std::size_t size)
{
    RwUInt32 h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// Converts, corrects, resamples and (when palettise is set) palettises what
// was read.
inline void exercise(RwImage* image, bool palettise)
{
    if (image == nullptr) return;
    if (image->width <= 0 || image->height <= 0 || image->cpPixels == nullptr)
        __builtin_trap(); // a reader returned an image it did not fill
    const RwInt64 pixels = static_cast<RwInt64>(image->width) * image->height;
    if (pixels <= 4096)
    {
        RwImageGammaCorrect(image);
        RwImageSetAlphaFromColor(image);
        RwImage* small = RwImageCreateResample(image, 5, 3);
        // The palette work costs more than the read: it runs for one input in
        // sixty-four, chosen by the input's bytes so that a finding replays
        // (pictures alone would not do: most inputs read as the same empty one).
        if (small != nullptr && !palettise)
        {
            RwImageDestroy(small);
            small = nullptr;
        }
        RwPaletteQuantizer q;
        // Box cutting is slow under coverage and the sanitizers: a palette of
        // 4 colours for the 15 pixels of the small copy, and every pixel of
        // the image matched against it (colours never added included).
        if (small != nullptr && RwPaletteQuantizerInitialize(&q))
        {
            RwPaletteQuantizerAddImage(&q, small, 1.0f);
            RwColorRGBA palette[4];
            RwPaletteQuantizerMakePalette(palette, 4, &q);
            static RwUInt8 indices[4096];
            RwPaletteQuantizerMatchImage(indices, image->width, &q, image);
            RwPaletteQuantizerDeinitialize(&q);
        }
        if (small != nullptr) RwImageDestroy(small);
    }
    RwImageDestroy(image);
}

using Decoder = RwImage* (*)(RwStream* stream);

inline int run(Decoder decode, const std::uint8_t* data, std::size_t size, bool custom)
{
    static const bool started = startEngine();
    if (!started) __builtin_trap();
    if (size > 0xFFFFFFFFu) return 0;
    const bool palettise = (inputHash(data, size) & 63) == 0;
    RwMemory memory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    if (RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory))
    {
        exercise(decode(s), palettise);
        RwStreamClose(s, nullptr);
    }
    if (custom)
    {
        Source source{data, size, 0};
        RwStreamCustom callbacks{nullptr, sourceRead, nullptr, sourceSkip, &source};
        if (RwStream* s = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &callbacks))
        {
            exercise(decode(s), palettise);
            RwStreamClose(s, nullptr);
        }
    }
    clearError();
    return 0;
}
} // namespace imagefuzz
