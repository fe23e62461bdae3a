// The GevEx reader on arbitrary bytes taken as a stage's file and read
// through the pack layer twice: as a loose file, and from the file region of
// a pack while that pack is begun (the way the stage reads it). The files are
// kept by a file system of the engine's kind in memory, so that an input
// costs no system calls. Traps when a refused file keeps groups, or when the
// two readings disagree.
#include "engine/core/rwengine.h"
#include "engine/core/rwfile.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "fuzz/memorydisk.h"
#include "src/framework/MemFile.h"
#include "src/framework/VPKlib.h"
#include "src/services/directions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kFileName = "LevelData\\GevEx_01.gev";
constexpr std::uint32_t kKey = 40100;

void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// V1.OSK: a file region holding the input under the stage's name, then an
// empty object stream; HEADER.OSK: its record.
void writePack(const std::uint8_t* data, std::size_t size)
{
    Bytes region(data, data + size);
    const std::size_t nameAt = region.size();
    region.resize(nameAt + 256, 0);
    std::memcpy(region.data() + nameAt, kFileName, std::strlen(kFileName));
    put32(region, 0);
    put32(region, static_cast<std::uint32_t>(size));
    put32(region, MemFileNameSum(kFileName));
    put32(region, 0);
    for (std::uint32_t word : {0u, 0u, 1u, 0u})
        put32(region, word);
    memorydisk::write("V1.OSK", region.data(), region.size());

    const auto regionSize = static_cast<std::uint32_t>(region.size());
    Bytes index;
    for (std::uint32_t word : {kKey, regionSize, 0u, 0u, 0u, 0u, regionSize, 0u, 0u, 1u})
        put32(index, word);
    index.resize(kPackIndexSize, 0);
    memorydisk::write("HEADER.OSK", index.data(), index.size());
}

struct Reading
{
    RwInt32 ok;
    std::vector<std::vector<RwInt32>> groups;
};

Reading load()
{
    GevExList list;
    Reading r{list.Load(1), {}};
    if (r.ok == 0 && list.GetGroupCount() != 0) __builtin_trap();
    for (RwInt32 g = 0; g < list.GetGroupCount(); ++g)
        r.groups.push_back(list.GetGroup(g));
    for (RwInt32 g = -1; g <= list.GetGroupCount(); ++g)
        list.ApplyGroup(g);
    list.Release();
    return r;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::silence();
    fuzzengine::start({}, rwENGINEINITNOFREELISTS);
    memorydisk::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    memorydisk::write(kFileName, data, size);
    const Reading loose = load();

    writePack(data, size);
    if (!ReadPackHeader("HEADER.OSK") || FindPackRecord(kKey) != 0 || !OpenPackFile(1) ||
        BeginPack(0) == nullptr)
        __builtin_trap();
    const Reading packed = load();
    EndPack();
    ClosePackFiles();

    if (loose.ok != packed.ok || loose.groups != packed.groups) __builtin_trap();
    return 0;
}
