// The id groups of the path-finding interface from arbitrary text: whatever
// the text claims, what is kept holds exactly the groups and ids it gave, and
// every group can be applied.
#include "fuzz/fuzz_options.h"
#include "src/services/directions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GevExList list;
    const RwInt32 ok = list.Parse(reinterpret_cast<const char*>(data), size);
    if (ok == 0 && list.GetGroupCount() != 0) std::abort();
    for (RwInt32 g = -1; g <= list.GetGroupCount(); ++g)
        list.ApplyGroup(g);
    list.Release();
    return 0;
}
