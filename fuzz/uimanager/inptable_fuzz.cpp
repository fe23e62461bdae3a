// Instruction tables from arbitrary bytes: parsed into one text box, then
// every message (and the numbers around them) begun, typed out, shown whole,
// centred, shifted and drawn with a small font.
#include "fuzz/fuzz_options.h"
#include "fuzz/ui/uifuzzengine.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// '0' to '9', 'A' to 'Z', '[', ']', '#' and the space; '0' is the default
// character.
std::vector<std::uint8_t> smallFont()
{
    return uiFuzzSmallFont(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ[]# ");
}

VoskBitmapFont font;
SymbolTextBox* box = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    uiFuzzStartEngine();
    const std::vector<std::uint8_t> bytes = smallFont();
    if (!font.ParseImage(bytes.data(), bytes.size())) std::abort();
    SetFrameworkFonts(&font, &font);
    box = new SymbolTextBox;
    std::atexit(
        []
        {
            delete box;
            font.Release();
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    box->ReadInpBytes(data, size);
    box->SetNumberInsertion(static_cast<std::int32_t>(size & 1), static_cast<std::int32_t>(size));
    box->SetDrawMode(static_cast<std::int32_t>(size % 3));
    const std::int32_t count = box->GetMessageCount();
    for (std::int32_t n = 0; n <= count + 1 && n < 6; ++n)
    {
        box->GetNextMessage(n);
        box->GetMessageKind(n);
        box->BeginMessage(n);
        for (int step = 0; step < 8; ++step)
            box->Update(0.05f);
        box->ShowAll(n & 1, 20, 620);
        box->ShowAll(1, 0, 0);
        box->ShiftMessage(n, 3, -2);
        // Drawing costs most: one message per input is drawn.
        if (n == 1) box->Render();
    }
    testdriver::log.requests.clear();
    testdriver::log.standardCalls.clear();
    return 0;
}
