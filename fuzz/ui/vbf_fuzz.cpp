// VBF fonts from arbitrary bytes, read both ways round: a refused file leaves
// the font empty; a read one has its glyphs turned into rasters, drawn,
// measured and broken into lines with text made of its own codes.
#include "fuzz/fuzz_options.h"
#include "fuzz/ui/uifuzzengine.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
void exercise(VoskBitmapFont& font, const std::uint8_t* data, std::size_t size)
{
    // Text from the input's own 16-bit units: codes the font has and lacks,
    // line feeds, spaces and the special marks all turn up.
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size && text.size() < 8; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    text += u" a\n\xFF5C\xFF3F";
    font.SetCacheLimit(size % 5 == 0 ? 3 : kVbfNoCacheLimit);
    font.m_fixedPitch = static_cast<std::int32_t>(size & 1);
    font.m_penX = 10;
    font.m_penY = 10;
    font.DrawLine(text.c_str(), -1);
    int lengths[kVbfMaxLines];
    float widths[kVbfMaxLines];
    float widest = 0, height = 0;
    const float box = static_cast<float>(size % 200);
    font.m_wordWrap = static_cast<std::int32_t>((size >> 1) & 1);
    font.BreakLines(text.c_str(), box, 400, lengths, widths, &widest, &height);
    font.DrawTextBox(text.c_str(), box, 400);
    float width = 0;
    font.MeasureLine(text.c_str(), box, &width);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    uiFuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (int swapped = 0; swapped < 2; ++swapped)
    {
        VoskBitmapFont font;
        const int ok =
            swapped ? font.ParseSwappedFontImage(data, size) : font.ParseImage(data, size);
        if (!ok && (font.GetGlyphCount() != 0 || font.GetLoadState() == kVbfLoadOk))
            __builtin_trap();
        if (ok) exercise(font, data, size);
        font.Release();
    }
    testdriver::log.requests.clear();
    testdriver::log.standardCalls.clear();
    return 0;
}
