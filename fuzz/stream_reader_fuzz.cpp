// libFuzzer target: arbitrary bytes as a memory stream (and as a stream over
// callbacks) given to the readers of chunk headers, chunk searches, string
// chunks and extension chunks, with plugins whose read callbacks read typed
// data, nested strings, nested extensions, too much and too little.
//
// Built by the "fuzz" preset (clang); see docs/fuzzing.md.
#include "engine/core/rwplugin.h"
#include "engine/core/rwstream.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "fuzz/sourcestream.h"
#include "tests/support/testdriver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
struct Thing
{
    RwInt32 own;
};

RwPluginRegistry thingRegistry = rwPluginRegistryMake(sizeof(Thing));

constexpr RwUInt32 idTyped = 0x101;   // an i32, a real and a string chunk
constexpr RwUInt32 idGreedy = 0x102;  // reads past its sub-chunk
constexpr RwUInt32 idNested = 0x103;  // holds another object's extension
constexpr RwUInt32 idPicky = 0x104;   // fails on some data
constexpr RwUInt32 idSkipper = 0x105; // reads nothing
constexpr RwUInt32 idQuiet = 0x106;   // no stream callbacks, an always callback

int nesting = 0;

RwStream* typedRead(RwStream* stream, RwInt32, void* object, RwInt32 offset, RwInt32)
{
    RwInt32 value = 0;
    RwReal real = 0;
    if (RwStreamReadInt32(stream, &value, 4) == nullptr) return nullptr;
    if (RwStreamReadReal(stream, &real, 4) == nullptr) return nullptr;
    RwChar name[16];
    if (RwStringStreamRead(name, stream, sizeof(name)) == nullptr) return nullptr;
    std::memcpy(static_cast<char*>(object) + offset, &value, 4);
    return stream;
}

RwStream* greedyRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32)
{
    RwUInt8 buffer[256];
    RwUInt32 want = static_cast<RwUInt32>(length) + 16;
    while (want > 0)
    {
        const RwUInt32 piece = want < sizeof(buffer) ? want : sizeof(buffer);
        if (RwStreamRead(stream, buffer, piece) < piece) break;
        want -= piece;
    }
    return stream;
}

RwStream* nestedRead(RwStream* stream, RwInt32, void* object, RwInt32, RwInt32)
{
    if (nesting >= 8) return stream;
    ++nesting;
    const RwPluginRegistry* result = RwPluginRegistryReadDataChunks(&thingRegistry, stream, object);
    --nesting;
    return result != nullptr ? stream : nullptr;
}

RwStream* pickyRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32)
{
    RwUInt8 first = 0;
    if (length > 0 && RwStreamRead(stream, &first, 1) != 1) return nullptr;
    return first == 0xFF ? nullptr : stream;
}

RwStream* skipperRead(RwStream* stream, RwInt32, void*, RwInt32, RwInt32)
{
    return stream;
}

RwBool alwaysQuiet(void* object, RwInt32 offset, RwInt32)
{
    // Fails for one value the typed plugin may have read, so that the failing
    // path runs too.
    RwInt32 value;
    std::memcpy(&value, static_cast<char*>(object) + offset, 4);
    return value == 0x0BADF00D ? 0 : 1;
}

RwInt32 typedOffset = -1;

bool startEngine()
{
    testdriver::reset();
    RwEngineSetDriver(testdriver::entry());
    if (!RwEngineInit(nullptr, 0, 0)) return false;
    for (RwUInt32 id : {idTyped, idGreedy, idNested, idPicky, idSkipper, idQuiet})
        if (RwPluginRegistryAddPlugin(&thingRegistry, 4, id, nullptr, nullptr, nullptr) < 0)
            return false;
    typedOffset = RwPluginRegistryGetPluginOffset(&thingRegistry, idTyped);
    RwPluginRegistryAddPluginStream(&thingRegistry, idTyped, typedRead, nullptr, nullptr);
    RwPluginRegistryAddPluginStream(&thingRegistry, idGreedy, greedyRead, nullptr, nullptr);
    RwPluginRegistryAddPluginStream(&thingRegistry, idNested, nestedRead, nullptr, nullptr);
    RwPluginRegistryAddPluginStream(&thingRegistry, idPicky, pickyRead, nullptr, nullptr);
    RwPluginRegistryAddPluginStream(&thingRegistry, idSkipper, skipperRead, nullptr, nullptr);
    RwPluginRegistryAddAlwaysCallBack(&thingRegistry, idQuiet, alwaysQuiet);
    static int window = 0;
    return RwEngineOpen(&window) && RwEngineStart();
}

// A stream over callbacks reads the same bytes as the memory stream.
using sourcestream::Source;
using sourcestream::sourceRead;
using sourcestream::sourceSkip;

RwStream* openMemory(const std::uint8_t* data, std::size_t size, RwMemory& memory)
{
    memory = RwMemory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
}

void readExtensions(RwStream* stream)
{
    alignas(16) RwUInt8 object[256] = {};
    if (thingRegistry.sizeOfStruct > static_cast<RwInt32>(sizeof(object))) __builtin_trap();
    while (RwPluginRegistryReadDataChunks(&thingRegistry, stream, object) != nullptr)
        ;
    fuzzengine::clearError();
}

void walkChunks(RwStream* stream)
{
    // Into containers, over everything else; struct payloads as typed data.
    RwChunkHeaderInfo info;
    while (RwStreamReadChunkHeaderInfo(stream, &info) != nullptr)
    {
        if (info.isComplex) continue;
        if (info.type == rwID_STRUCT && info.length <= 64)
        {
            RwInt32 values[16];
            if (RwStreamReadInt32(stream, values, info.length & ~3u) == nullptr) break;
            if (RwStreamSkip(stream, info.length & 3u) == nullptr) break;
            continue;
        }
        if (RwStreamSkip(stream, info.length) == nullptr) break;
    }
    fuzzengine::clearError();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = startEngine();
    if (!started) __builtin_trap();
    if (size > 0xFFFFFFFFu) return 0;
    RwMemory memory;

    // Extensions, as an object reader finds them.
    if (RwStream* s = openMemory(data, size, memory))
    {
        readExtensions(s);
        RwStreamClose(s, nullptr);
    }
    // The same over callbacks, where the stream does not know its end.
    {
        Source source{data, size, 0};
        RwStreamCustom custom{nullptr, sourceRead, nullptr, sourceSkip, &source};
        if (RwStream* s = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom))
        {
            readExtensions(s);
            RwStreamClose(s, nullptr);
        }
    }
    // Extensions skipped.
    if (RwStream* s = openMemory(data, size, memory))
    {
        while (RwPluginRegistrySkipDataChunks(&thingRegistry, s) != nullptr)
            ;
        fuzzengine::clearError();
        RwStreamClose(s, nullptr);
    }
    // String chunks into new buffers and into a small buffer of the caller's.
    if (RwStream* s = openMemory(data, size, memory))
    {
        while (RwChar* text = RwStringStreamRead(nullptr, s, 0))
            RwFree(text);
        fuzzengine::clearError();
        RwStreamClose(s, nullptr);
    }
    if (RwStream* s = openMemory(data, size, memory))
    {
        RwChar name[8];
        while (RwStringStreamRead(name, s, sizeof(name)) != nullptr)
            if (std::strlen(name) >= sizeof(name)) __builtin_trap();
        fuzzengine::clearError();
        RwStreamClose(s, nullptr);
    }
    // Chunk searches and a walk over the chunk tree.
    if (RwStream* s = openMemory(data, size, memory))
    {
        RwUInt32 length;
        RwUInt32 version;
        while (RwStreamFindChunk(s, rwID_STRUCT, &length, &version))
            if (!rwStreamVersionSupported(version) || RwStreamSkip(s, length) == nullptr) break;
        fuzzengine::clearError();
        RwStreamClose(s, nullptr);
    }
    if (RwStream* s = openMemory(data, size, memory))
    {
        walkChunks(s);
        RwStreamClose(s, nullptr);
    }
    return 0;
}
