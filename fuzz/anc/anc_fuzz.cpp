// Clip tables from arbitrary text in both layouts: whatever the text claims,
// a table holds only what its lines gave, within the record's arrays.
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_quiet.h"
#include "src/services/ClipTable.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace
{

void check(const ClipTable* table, ClipLayout layout, std::size_t size)
{
    if (table == nullptr) return;
    // Every clip came from a line of at least two bytes.
    if (table->clipCount < 0 || static_cast<std::size_t>(table->clipCount) > size / 2) std::abort();
    bool footsteps = false;
    for (RwInt32 i = 0; i < table->clipCount; ++i)
    {
        const ClipRecord& r = table->clips[i];
        if (r.keyCount < 0 || r.keyCount > clipMaxKeys) std::abort();
        if (r.footstepCount < 0 || r.footstepCount > clipMaxFootsteps) std::abort();
        if (layout == ClipLayout::controller && r.footstepCount != 0) std::abort();
        if (!std::isfinite(r.duration) || !std::isfinite(r.startTime)) std::abort();
        if (r.footstepCount > 0) footsteps = true;
    }
    if ((table->footsteps != 0) != footsteps) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (ClipLayout layout : {ClipLayout::model, ClipLayout::controller})
    {
        ClipTable* table = ParseClipTableText(text, size, layout, nullptr);
        check(table, layout, size);
        if (table != nullptr && !ClipTable::Release(table)) std::abort();
    }
    return 0;
}
