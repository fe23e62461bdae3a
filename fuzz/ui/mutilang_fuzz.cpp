// The multi-language picture table (and the older one-language table) from
// arbitrary text: every row and language is looked up, and sprites are placed
// from rows for languages inside and outside 0 to 6.
#include "fuzz/fuzz_options.h"
#include "fuzz/ui/uifuzzengine.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/UIRectangleInfo.h"
#include "src/ui/UISprite.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    uiFuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    // The tables keep their row blocks from one input to the next, as a table
    // read again does.
    static MutiLanguage table;
    table.Parse(text, size);
    for (int row : {0, 1, 2, 3, 349, 350, 351, 399})
        for (int language = 0; language < kMutiLanguageCount; ++language)
        {
            const MutiRecord* r = table.GetRecord(row, language);
            if (r == nullptr || std::memchr(r->name, 0, sizeof(r->name)) == nullptr)
                __builtin_trap();
        }
    const int languages[] = {0, 6, 9, -1};
    for (int language : languages)
    {
        table.SetLanguage(language);
        for (int row : {0, 1, 2, 350, 351, 399, 400, -1})
        {
            UISprite sprite;
            sprite.Init(nullptr);
            table.SetSprite(&sprite, row);
            sprite.Release();
        }
    }
    table.SetLanguage(0);

    static UIRectangleInfo older;
    older.Parse(text, size);
    for (int row : {0, 2, 3, -1})
    {
        UISprite sprite;
        sprite.Init(nullptr);
        older.SetSprite(&sprite, row);
        sprite.Release();
    }
    testdriver::log.requests.clear();
    testdriver::log.standardCalls.clear();
    return 0;
}
