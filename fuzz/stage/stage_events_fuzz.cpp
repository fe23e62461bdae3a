// libFuzzer target: arbitrary bytes as a stage's event file. A table that
// reads must write bytes that read back to the same table; the table is then
// run by a stage event manager (the start event, every event queued, a few
// updates), which must come back whatever the records chain, branch or nest.
#include "fuzz/fuzz_options.h"
#include "src/common/debugout.h"
#include "src/stage/StageEventManager.h"

#include <cstdlib>

namespace
{
void quiet(const char*) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetDebugOutputHook(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    StageEventTable table;
    if (!table.Parse(data, size, nullptr)) return 0;
    const std::vector<std::uint8_t> written = table.Write();
    StageEventTable again;
    if (!again.Parse(written.data(), written.size(), nullptr) || again.Write() != written)
        std::abort();

    stage::StageEventManager manager;
    manager.InitWith(StageData{}, std::move(table));
    manager.FindEvent(410, 0);
    for (RwInt32 n = 1; n <= manager.GetEvents().GetCount() && n <= 256; ++n) manager.QueueEvent(0, n);
    for (int frame = 0; frame < 4; ++frame) manager.Update(0.5f);
    manager.RunPlayerDownEvent();
    return 0;
}
