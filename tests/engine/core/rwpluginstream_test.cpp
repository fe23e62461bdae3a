// Extension chunks written and read through the
// plugins' stream callbacks, unknown sub-chunks skipped, always callbacks,
// and the mended checks of sub-chunk sizes.
#include "engine/core/rwplugin.h"
#include "engine/core/rwstream.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <cstring>
#include <string>
#include <vector>

namespace rwpluginstream_test {

namespace
{
using Bytes = std::vector<RwUInt8>;

struct Thing
{
    RwInt32 own;
};

// Shared by the tests in this namespace; the fixture registers its plugins here during set-up,
// before an object is sized from it.
RwPluginRegistry thingRegistry = rwPluginRegistryMake(sizeof(Thing));

constexpr RwUInt32 idValue = 0x101;  // an i32 written when it is not 0
// Its reader is driven by greedyReadBytes, which lets a test choose a length that disagrees with
// the sub-chunk.
constexpr RwUInt32 idGreedy = 0x102; // reads more or less than its sub-chunk
constexpr RwUInt32 idQuiet = 0x103;  // registered without stream callbacks

std::vector<std::string> calls;
// Bytes greedyRead asks for; must not exceed its 64-byte buffer.
RwInt32 greedyReadBytes = 0;
bool failValueRead = false;
bool failAlways = false;
// Bytes valueWrite emits, while valueSize still reports 4; any other number makes the two
// disagree. The padding array limits it to 12.
RwInt32 valueWriteBytes = 4;

RwInt32& valueOf(void* object, RwInt32 offset)
{
    return *reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset);
}

// Logs the length from the sub-chunk header before it can fail, so a test can tell a failed reader
// from one that was not called.
RwStream* valueRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32)
{
    calls.push_back("read value " + std::to_string(length));
    if (failValueRead) return nullptr;
    return RwStreamReadInt32(stream, &valueOf(object, offset), 4);
}
RwStream* valueWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32)
{
    const RwInt32 value = valueOf(const_cast<void*>(object), offset);
    const RwInt32 padding[2] = {0, 0};
    // Extra bytes go out ahead of the value: with 8, four zero bytes and then the four of the
    // value.
    if (valueWriteBytes > 4)
        RwStreamWriteInt32(stream, padding, static_cast<RwUInt32>(valueWriteBytes - 4));
    return RwStreamWriteInt32(stream, &value, static_cast<RwUInt32>(std::min(valueWriteBytes, 4)));
}
// Size 0 means no sub-chunk is written, which is why an object whose value is 0 produces a bare
// extension header.
RwInt32 valueSize(const void* object, RwInt32 offset, RwInt32)
{
    return valueOf(const_cast<void*>(object), offset) != 0 ? 4 : 0;
}

// Stores the number of bytes it received in its slot and reports success even on a short read, so
// the outcome depends on how the registry limits and realigns the stream.
RwStream* greedyRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32)
{
    calls.push_back("read greedy " + std::to_string(length));
    RwUInt8 buffer[64] = {};
    const RwUInt32 got = RwStreamRead(stream, buffer, static_cast<RwUInt32>(greedyReadBytes));
    valueOf(object, offset) = static_cast<RwInt32>(got);
    return stream; // whatever it got
}

// Runs after the sub-chunks are read, whether or not one was present; returning 0 fails the whole
// read.
RwBool alwaysValue(void*, RwInt32, RwInt32)
{
    calls.push_back("always value");
    return failAlways ? 0 : 1;
}
RwBool alwaysQuiet(void*, RwInt32, RwInt32)
{
    calls.push_back("always quiet");
    return 1;
}

bool noError(const RwError& e)
{
    return e.pluginID == 0 && e.errorCode == static_cast<RwInt32>(rwERRNOERROR);
}

using chunkbytes::put32;
using chunkbytes::putHeader;

class ExtensionChunks : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        // The order of these registrations is also the order in which the tests expect the always
        // callbacks: value, then quiet.
        valueOffset =
            RwPluginRegistryAddPlugin(&thingRegistry, 4, idValue, nullptr, nullptr, nullptr);
        greedyOffset =
            RwPluginRegistryAddPlugin(&thingRegistry, 4, idGreedy, nullptr, nullptr, nullptr);
        quietOffset =
            RwPluginRegistryAddPlugin(&thingRegistry, 4, idQuiet, nullptr, nullptr, nullptr);
        ASSERT_GE(valueOffset, 0);
        ASSERT_EQ(RwPluginRegistryAddPluginStream(&thingRegistry, idValue, valueRead, valueWrite,
                                                  valueSize),
                  valueOffset);
        // No write or size callback, so this plugin adds nothing to the size or to the written
        // chunks.
        ASSERT_EQ(
            RwPluginRegistryAddPluginStream(&thingRegistry, idGreedy, greedyRead, nullptr, nullptr),
            greedyOffset);
        ASSERT_EQ(RwPluginRegistryAddAlwaysCallBack(&thingRegistry, idValue, alwaysValue),
                  valueOffset);
        // The quiet plugin gets an always callback but no stream callbacks, so its sub-chunks are
        // skipped while this still runs.
        ASSERT_EQ(RwPluginRegistryAddAlwaysCallBack(&thingRegistry, idQuiet, alwaysQuiet),
                  quietOffset);
    }

    void SetUp() override
    {
        calls.clear();
        greedyReadBytes = 0;
        failValueRead = false;
        failAlways = false;
        valueWriteBytes = 4;
        StartedEngine::SetUp();
        // Has to follow the base set-up, because sizeOfStruct must already include the plugin
        // slots. Zero filling makes the value plugin start with nothing to write.
        object.assign(static_cast<std::size_t>(thingRegistry.sizeOfStruct), 0);
    }

    void* thing() { return object.data(); }
    RwInt32& value() { return valueOf(thing(), valueOffset); }
    RwInt32& greedy() { return valueOf(thing(), greedyOffset); }

    RwStream* reader(Bytes& data)
    {
        // The descriptor points into the caller's bytes, so they must outlive the stream. Being a
        // member, it stays valid after this function returns.
        memory = RwMemory{data.data(), static_cast<RwUInt32>(data.size())};
        return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    }

    Bytes written()
    {
        RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        EXPECT_EQ(RwPluginRegistryWriteDataChunks(&thingRegistry, s, thing()), &thingRegistry);
        RwMemory out{nullptr, 0};
        // Closing hands the written buffer over through out; the bytes are copied into the vector
        // before RwFree releases it.
        RwStreamClose(s, &out);
        Bytes bytes(out.start, out.start + out.length);
        RwFree(out.start);
        return bytes;
    }

    const RwPluginRegistry* readBack(Bytes& data)
    {
        RwStream* s = reader(data);
        const RwPluginRegistry* result = RwPluginRegistryReadDataChunks(&thingRegistry, s, thing());
        // Taken before closing, because the stream must not be used afterwards.
        position = s->Type.memory.position;
        RwStreamClose(s, nullptr);
        return result;
    }

    RwInt32 valueOffset = -1;
    RwInt32 greedyOffset = -1;
    RwInt32 quietOffset = -1;
    std::vector<RwUInt8> object;
    RwMemory memory{};
    RwUInt32 position = 0;
};
} // namespace

TEST_F(ExtensionChunks, AnEmptyExtensionIsTwelveBytes)
{
    EXPECT_EQ(RwPluginRegistryGetSize(&thingRegistry, thing()), 0);
    // Three 32-bit words, low byte first: type 3, length 0 and the version word.
    const Bytes expected = {0x03, 0, 0, 0, 0, 0, 0, 0, 0x65, 0x00, 0x02, 0x1C};
    EXPECT_EQ(written(), expected);
}

TEST_F(ExtensionChunks, PluginDataIsWrittenInSubChunksAndReadBack)
{
    value() = 0x11223344;
    // 12 bytes of sub-chunk header plus 4 of data; the extension's own header is not counted.
    EXPECT_EQ(RwPluginRegistryGetSize(&thingRegistry, thing()), 16);
    Bytes bytes = written();
    Bytes expected;
    putHeader(expected, 0x03, 16);
    putHeader(expected, idValue, 4);
    put32(expected, 0x11223344);
    EXPECT_EQ(bytes, expected);

    // Cleared so that the value found afterwards can only have come from the stream.
    value() = 0;
    calls.clear();
    EXPECT_EQ(readBack(bytes), &thingRegistry);
    EXPECT_EQ(value(), 0x11223344);
    EXPECT_EQ(calls, (std::vector<std::string>{"read value 4", "always value", "always quiet"}));
    EXPECT_EQ(position, bytes.size());
    EXPECT_TRUE(noError(takeError()));
}

TEST_F(ExtensionChunks, UnknownSubChunksAreSkippedAndTheNextOneStillRead)
{
    Bytes data;
    putHeader(data, 0x01, 4); // another chunk before the extension is skipped
    put32(data, 0);
    // Three sub-chunk headers and their data: 16 + 12 + 16 = 44 bytes.
    putHeader(data, 0x03, 12 + 4 + 12 + 0 + 12 + 4);
    putHeader(data, 0x7777, 4); // no such plugin
    put32(data, 0xFFFFFFFF);
    putHeader(data, idQuiet, 0); // a plugin without a reader
    putHeader(data, idValue, 4);
    put32(data, 99);
    EXPECT_EQ(readBack(data), &thingRegistry);
    EXPECT_EQ(value(), 99);
    EXPECT_EQ(calls, (std::vector<std::string>{"read value 4", "always value", "always quiet"}));
    // Reaching the end shows that the skipped sub-chunks were passed by their full lengths.
    EXPECT_EQ(position, data.size());
    EXPECT_TRUE(noError(takeError()));
}

TEST_F(ExtensionChunks, AlwaysCallbacksRunWithoutAnySubChunk)
{
    Bytes data;
    putHeader(data, 0x03, 0);
    EXPECT_EQ(readBack(data), &thingRegistry);
    EXPECT_EQ(calls, (std::vector<std::string>{"always value", "always quiet"}));
    failAlways = true;
    calls.clear();
    EXPECT_EQ(readBack(data), nullptr);
    // The first failure stops the run, so the quiet callback is not reached.
    EXPECT_EQ(calls, (std::vector<std::string>{"always value"}));
}

TEST_F(ExtensionChunks, ASubChunkClaimingMoreThanTheExtensionHoldsFails)
{
    Bytes data;
    putHeader(data, 0x03, 16);
    // After this header only 4 of the extension's 16 bytes remain, yet it claims 100. The limit is
    // the extension, not the end of the stream.
    putHeader(data, idValue, 100);
    put32(data, 5);
    put32(data, 6); // more data after, as a following object would have
    EXPECT_EQ(readBack(data), nullptr);
    RwError e = takeError();
    EXPECT_EQ(e.pluginID, 0);
    EXPECT_EQ(e.errorCode, static_cast<RwInt32>(rwERRSTREAMEND));
    EXPECT_TRUE(calls.empty()); // no reader saw the bad size
}

TEST_F(ExtensionChunks, AnExtensionTooShortForASubChunkHeaderFails)
{
    Bytes data;
    // 5 bytes cannot hold a 12-byte header, so the read must fail before any sub-chunk is
    // interpreted.
    putHeader(data, 0x03, 5);
    put32(data, idValue);
    data.push_back(0);
    EXPECT_EQ(readBack(data), nullptr);
    RwError e = takeError();
    EXPECT_EQ(e.errorCode, static_cast<RwInt32>(rwERRSTREAMEND));

    // Skipping checks the same way.
    RwStream* s = reader(data);
    EXPECT_EQ(RwPluginRegistrySkipDataChunks(&thingRegistry, s), nullptr);
    RwStreamClose(s, nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRSTREAMEND));
}

TEST_F(ExtensionChunks, AReaderThatReadsLessIsSkippedToItsEnd)
{
    Bytes data;
    putHeader(data, 0x03, 12 + 8 + 12 + 4);
    putHeader(data, idGreedy, 8);
    put32(data, 1);
    put32(data, 2);
    putHeader(data, idValue, 4);
    put32(data, 77);
    // Takes 3 of the 8 bytes; the registry has to skip the other 5, or the next header would be
    // read from the middle of this data.
    greedyReadBytes = 3;
    EXPECT_EQ(readBack(data), &thingRegistry);
    EXPECT_EQ(greedy(), 3);
    EXPECT_EQ(value(), 77);
    EXPECT_TRUE(noError(takeError()));
}

TEST_F(ExtensionChunks, AReaderCannotReadPastItsSubChunk)
{
    Bytes data;
    putHeader(data, 0x03, 12 + 4 + 12 + 4);
    putHeader(data, idGreedy, 4);
    put32(data, 1);
    putHeader(data, idValue, 4);
    put32(data, 55);
    // Asks for 40 bytes where the sub-chunk has 4. Without a limit the read would swallow the
    // value sub-chunk behind it.
    greedyReadBytes = 40;
    EXPECT_EQ(readBack(data), &thingRegistry);
    EXPECT_EQ(greedy(), 4); // stopped at the end of its sub-chunk
    EXPECT_EQ(value(), 55); // and the next sub-chunk is still in step
    // The read as a whole succeeds, but the attempt to go too far is still recorded as an error.
    RwError e = takeError();
    EXPECT_EQ(e.pluginID, rwCOREPLUGINID);
    EXPECT_EQ(e.errorCode, rwERRREADPASTEND);
}

TEST_F(ExtensionChunks, AFailingReaderFailsTheRead)
{
    Bytes data;
    putHeader(data, 0x03, 16);
    putHeader(data, idValue, 4);
    put32(data, 1);
    failValueRead = true;
    EXPECT_EQ(readBack(data), nullptr);
    // The always callbacks do not run once a reader has failed.
    EXPECT_EQ(calls, (std::vector<std::string>{"read value 4"}));
}

TEST_F(ExtensionChunks, AnExtensionOfAnotherVersionIsRefused)
{
    Bytes data;
    // The last argument replaces the usual version; an empty extension is enough, since the header
    // alone is refused.
    putHeader(data, 0x03, 0, 0x0310);
    EXPECT_EQ(readBack(data), nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRBADVERSION));
    // No extension at all.
    Bytes none;
    // The search skips this chunk and runs out of data without finding an extension.
    putHeader(none, 0x01, 0);
    EXPECT_EQ(readBack(none), nullptr);
    takeError();
}

TEST_F(ExtensionChunks, SkippingReadsPastTheWholeExtension)
{
    Bytes data;
    // 16 bytes for the value sub-chunk and 12 for an empty unknown one, 28 in all.
    putHeader(data, 0x03, 12 + 4 + 12);
    putHeader(data, idValue, 4);
    put32(data, 1);
    putHeader(data, 0x9999, 0);
    putHeader(data, 0x01, 0); // what follows the object
    RwStream* s = reader(data);
    EXPECT_EQ(RwPluginRegistrySkipDataChunks(&thingRegistry, s), &thingRegistry);
    // Skipping calls neither readers nor always callbacks, so the object stays untouched.
    EXPECT_TRUE(calls.empty());
    RwUInt32 type = 0;
    EXPECT_TRUE(RwStreamReadChunkHeader(s, &type, nullptr, nullptr, nullptr));
    // Finding the following chunk's type proves that the stream stopped exactly at the extension's
    // end.
    EXPECT_EQ(type, 0x01u);
    RwStreamClose(s, nullptr);
}

TEST_F(ExtensionChunks, AWriterThatWritesOtherThanItsSizeFails)
{
    // Must not be 0, or valueSize would report nothing to write.
    value() = 1;
    // The sub-chunk is announced as 4 bytes but 8 are written; a reader trusting the header would
    // lose its place, so the write fails.
    valueWriteBytes = 8;
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    EXPECT_EQ(RwPluginRegistryWriteDataChunks(&thingRegistry, s, thing()), nullptr);
    RwStreamClose(s, nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRSTREAMWRITE));
}
}  // namespace rwpluginstream_test
