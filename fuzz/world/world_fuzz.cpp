// libFuzzer target: a world file (chunk 0x0b with its material list, sector
// tree, sector arrays, meshes, native data, collision and user data) read on
// the software device; every sector read is walked.
#include "engine/world/rpworld.h"
#include "engine/world/rpworldstream.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/world/world_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = worldfuzz::startEngine();
    if (!started) __builtin_trap();
    worldfuzz::withChunk(data, size, rwID_WORLD,
                         [](RwStream* stream)
                         {
                             RwWorld* world = RwWorldStreamRead(stream);
                             if (world == nullptr) return;
                             // A native sector keeps its vertices only in its
                             // native data, which it may lack; any other sector
                             // must hold the vertices it claims.
                             if ((world->flags & rwGEOMETRYNATIVE) == 0)
                                 RwWorldForAllSectors(
                                     world,
                                     [](RwWorldSector* s, void*) -> RwWorldSector*
                                     {
                                         if (s->numVertices > 0 && s->vertices == nullptr)
                                             __builtin_trap();
                                         return s;
                                     },
                                     nullptr);
                             RwWorldDestroy(world);
                         });
    return 0;
}
