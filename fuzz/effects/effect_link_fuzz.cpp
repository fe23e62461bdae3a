// libFuzzer target: arbitrary bytes as an effect-link file. The link read is
// copied and played (its items have no effects here, as when the effect
// engines refuse them), then written and read back: the same items must
// return.
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_quiet.h"
#include "src/effects/SpecEffLink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SpecEffLink link;
    link.Init();
    ReadSevText(&link, reinterpret_cast<const char*>(data), size, "Fx\\fuzz.sev", -1);
    if (link.GetCount() > kSpecEffLinkMaxItems) std::abort();
    SpecEffLink copy;
    copy.Init();
    copy.Clone(&copy, &link);
    copy.Restart();
    copy.SetLoop();
    copy.Stop();
    copy.IsPlaying();
    copy.GetModel();

    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    if (out == nullptr) return 0;
    for (int i = 0; i < link.GetCount(); ++i)
        link.WriteSev(out, i);
    std::fclose(out);
    SpecEffLink again;
    again.Init();
    ReadSevText(&again, buffer, length, "again.sev", -1);
    std::free(buffer);
    // Items of link types the writer gives no closing key stay open and are
    // replaced by the next item: only links without them compare.
    bool closed = true;
    for (int i = 0; i < link.GetCount(); ++i)
    {
        const SpecEffLinkItem* item = link.GetItemTable()[i];
        if (item->linkType > 4 || std::strpbrk(item->userData, "\r\n") != nullptr ||
            std::strpbrk(item->effectName, "\r\n") != nullptr)
            closed = false;
    }
    if (!closed) return 0;
    if (again.GetCount() != link.GetCount()) std::abort();
    for (int i = 0; i < link.GetCount(); ++i)
    {
        const SpecEffLinkItem* a = link.GetItemTable()[i];
        const SpecEffLinkItem* b = again.GetItemTable()[i];
        if (a->linkType != b->linkType || a->startFrame != b->startFrame ||
            std::strcmp(a->effectName, b->effectName) != 0)
            std::abort();
    }
    return 0;
}
