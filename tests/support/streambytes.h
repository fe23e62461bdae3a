// The bytes the engine's own stream writers give for objects a test made: a
// model file, or one object of a pack's object stream.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "tests/support/chunkbytes.h"

namespace streambytes
{
using chunkbytes::Bytes;

// What the writer puts into a memory stream; empty when it fails.
template <typename Write> Bytes writtenBy(Write write)
{
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    if (stream == nullptr) return {};
    const bool ok = write(stream);
    RwStreamClose(stream, &memory);
    Bytes bytes;
    if (ok && memory.start != nullptr) bytes.assign(memory.start, memory.start + memory.length);
    if (memory.start != nullptr) RwFree(memory.start);
    return bytes;
}

// The clump as a model file's bytes; the clump is destroyed.
inline Bytes clumpBytes(RwClump* clump)
{
    Bytes bytes = writtenBy([&](RwStream* s) { return RwClumpStreamWrite(clump, s) != nullptr; });
    RwClumpDestroy(clump);
    return bytes;
}
} // namespace streambytes
