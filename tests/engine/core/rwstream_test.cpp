// Streams over memory, files and callbacks, chunk headers and
// version stamps, typed data, string chunks and the path test.
#include "engine/core/rwfile.h"
#include "engine/core/rwstream.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/drivefolder.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace rwstream_test {

namespace
{
using Bytes = std::vector<RwUInt8>;

// Both fields must match: an error counts as absent when the plugin is 0 and the code is the
// no-error value.
bool noError(const RwError& e)
{
    return e.pluginID == 0 && e.errorCode == static_cast<RwInt32>(rwERRNOERROR);
}

// Errors from the core list are recorded under plugin 0. The cast brings the enumerator to the
// signed type of the record.
bool coreError(const RwError& e, RwCoreErrorCode code)
{
    return e.pluginID == 0 && e.errorCode == static_cast<RwInt32>(code);
}

// Plain errors are recorded under the core plugin's own ID, which keeps their codes apart from
// those coreError looks for.
bool plainError(const RwError& e, RwCorePlainErrorCode code)
{
    return e.pluginID == rwCOREPLUGINID && e.errorCode == code;
}

using chunkbytes::put32;
using chunkbytes::putHeader;

// Gives the tests memory streams for both directions. The read descriptor lives in memory_, so
// each new reader overwrites the previous one.
class Streams : public StartedEngine
{
protected:
    // A memory stream for reading over `data` (kept alive by the test).
    RwStream* reader(Bytes& data)
    {
        // The stream reads straight from the vector's storage, so `data` must not grow or be
        // cleared until the stream is closed.
        memory_ = RwMemory{data.data(), static_cast<RwUInt32>(data.size())};
        return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory_);
    }

    // With no descriptor the stream allocates a block of its own, which finish() collects.
    RwStream* writer() { return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr); }

    // Closes a memory write stream and returns what was written.
    Bytes finish(RwStream* stream)
    {
        RwMemory out{nullptr, 0};
        // Closing with a descriptor hands the block over to the caller. It is copied into a vector
        // and then released with RwFree, so tests get plain bytes and owe nothing.
        EXPECT_TRUE(RwStreamClose(stream, &out));
        Bytes bytes(out.start, out.start + out.length);
        if (out.start != nullptr) RwFree(out.start);
        return bytes;
    }

    RwMemory memory_{};
};
} // namespace

// Stamps and headers -----------------------------------------------------------

TEST(StreamStamps, PackAndUnpackAsThePartGives)
{
    // The low half holds the build, 101 = 0x65. Above it, 0x02 carries the last digits of the
    // version, and 0x1C000000 is 0x7000 shifted left by 14.
    EXPECT_EQ(_rwStreamMakeStamp(0x37002, 101), 0x1C020065u);
    RwUInt32 version = 0;
    RwUInt32 build = 0;
    _rwStreamDecodeStamp(0x1C020065, &version, &build);
    EXPECT_EQ(version, 0x37002u);
    EXPECT_EQ(build, 101u);
    // Old plain versions below 0x10000.
    _rwStreamDecodeStamp(0x0310, &version, &build);
    // A plain old version is shifted left by 8, 0x0310 to 0x31000, and carries no build number.
    EXPECT_EQ(version, 0x31000u);
    EXPECT_EQ(build, 0u);
    _rwStreamDecodeStamp(0x14000000, &version, &build);
    // 0x14000000 is 0x5000 shifted left by 14, with nothing in the low bits, hence build 0.
    EXPECT_EQ(version, 0x35000u);
    EXPECT_EQ(build, 0u);
    // The accepted range includes both ends, so the checks sit on 0x35000 and 0x37002 and one step
    // outside each.
    EXPECT_TRUE(rwStreamVersionSupported(0x35000));
    EXPECT_TRUE(rwStreamVersionSupported(0x37002));
    EXPECT_FALSE(rwStreamVersionSupported(0x34FFF));
    EXPECT_FALSE(rwStreamVersionSupported(0x37003));
}

TEST_F(Streams, WritesTheTwelveHeaderBytes)
{
    RwStream* s = writer();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(RwStreamWriteChunkHeader(s, 0x10, 100, 0x37002, 101), s);
    // Three little-endian words: type 0x10, length 100 = 0x64, and the stamp 0x1C020065 as 65 00
    // 02 1C.
    const Bytes expected = {0x10, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1C};
    EXPECT_EQ(finish(s), expected);
}

TEST_F(Streams, ReadsHeadersBackAndAcceptsOnlyTheSupportedVersions)
{
    Bytes data;
    // The length of 100 has no payload behind it. Reading a header takes its 12 bytes and does not
    // look at the payload, so the next header follows directly.
    putHeader(data, 0x10, 100);
    putHeader(data, 0x01, 0, 0x0310);     // old 0x31000
    putHeader(data, 0x01, 0, 0x14000000); // 0x35000
    RwStream* s = reader(data);
    RwUInt32 type, size, version, build;
    ASSERT_TRUE(RwStreamReadChunkHeader(s, &type, &size, &version, &build));
    EXPECT_EQ(type, 0x10u);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(version, 0x37002u);
    EXPECT_EQ(build, 101u);
    // Every output may be null.
    ASSERT_TRUE(RwStreamReadChunkHeader(s, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(RwStreamReadChunkHeader(s, nullptr, nullptr, &version, &build));
    EXPECT_EQ(version, 0x35000u);
    EXPECT_EQ(build, 0u);
    RwStreamClose(s, nullptr);
    EXPECT_TRUE(noError(takeError()));
}

TEST_F(Streams, FindChunkRefusesOldAndNewerVersions)
{
    Bytes data;
    // The type matches here, so the refusal comes from the version and not from a failed search.
    putHeader(data, 0x03, 0, 0x0310);
    RwStream* s = reader(data);
    EXPECT_FALSE(RwStreamFindChunk(s, 0x03, nullptr, nullptr));
    EXPECT_TRUE(coreError(takeError(), rwERRBADVERSION));
    RwStreamClose(s, nullptr);

    data.clear();
    // One above the newest accepted version, built with the stamp function so that the bytes have
    // the modern form.
    putHeader(data, 0x03, 0, _rwStreamMakeStamp(0x37003, 101));
    s = reader(data);
    EXPECT_FALSE(RwStreamFindChunk(s, 0x03, nullptr, nullptr));
    EXPECT_TRUE(coreError(takeError(), rwERRBADVERSION));
    RwStreamClose(s, nullptr);

    data.clear();
    // The oldest accepted version, stored in the packed form.
    putHeader(data, 0x03, 0, 0x14000000);
    s = reader(data);
    RwUInt32 version = 0;
    EXPECT_TRUE(RwStreamFindChunk(s, 0x03, nullptr, &version));
    EXPECT_EQ(version, 0x35000u);
    RwStreamClose(s, nullptr);
}

TEST_F(Streams, FindChunkSkipsOtherChunks)
{
    // The first chunk's payload must be skipped by its length. If the search went on right after
    // the header, 0xDEADBEEF would be taken for a chunk type.
    Bytes data;
    putHeader(data, 0x01, 4);
    put32(data, 0xDEADBEEF);
    putHeader(data, 0x03, 4);
    put32(data, 0x12345678);
    RwStream* s = reader(data);
    RwUInt32 size = 0, version = 0;
    ASSERT_TRUE(RwStreamFindChunk(s, 0x03, &size, &version));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(version, 0x37002u);
    RwInt32 payload = 0;
    // A successful find leaves the stream at the first payload byte, so the value can be read at
    // once.
    ASSERT_EQ(RwStreamReadInt32(s, &payload, 4), s);
    EXPECT_EQ(static_cast<RwUInt32>(payload), 0x12345678u);
    // At the end of the data nothing more is found.
    EXPECT_FALSE(RwStreamFindChunk(s, 0x03, nullptr, nullptr));
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    RwStreamClose(s, nullptr);
}

TEST_F(Streams, FindChunkFailsWhenASkippedChunkClaimsMoreThanThereIs)
{
    Bytes data;
    putHeader(data, 0x01, 1000);
    put32(data, 0);
    RwStream* s = reader(data);
    EXPECT_FALSE(RwStreamFindChunk(s, 0x03, nullptr, nullptr));
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    // The failed skip leaves the position at the end, 12 + 4 = 16 bytes, and not at the claimed
    // 1012.
    EXPECT_EQ(s->Type.memory.position, data.size());
    RwStreamClose(s, nullptr);
}

TEST_F(Streams, HeaderInfoTellsContainers)
{
    Bytes data;
    // The length of 8 is not honoured by the two reads that follow: they take consecutive headers,
    // 24 bytes in all, without skipping a payload.
    putHeader(data, 0x10, 8);
    putHeader(data, 0x01, 0, 0x14000000);
    RwStream* s = reader(data);
    RwChunkHeaderInfo info{};
    ASSERT_EQ(RwStreamReadChunkHeaderInfo(s, &info), s);
    EXPECT_EQ(info.type, 0x10u);
    EXPECT_EQ(info.length, 8u);
    EXPECT_EQ(info.version, 0x37002u);
    EXPECT_EQ(info.buildNum, 101u);
    // Whether a chunk is complex follows from its type. These chunks have no contents from which
    // it could be worked out.
    EXPECT_EQ(info.isComplex, 1);
    ASSERT_EQ(RwStreamReadChunkHeaderInfo(s, &info), s);
    EXPECT_EQ(info.isComplex, 0);
    EXPECT_EQ(info.version, 0x35000u);
    EXPECT_EQ(RwStreamReadChunkHeaderInfo(s, &info), nullptr);
    RwStreamClose(s, nullptr);
    // Drops the error of the failed third read. A recorded error stays until it is taken, so it
    // would hide a later one.
    takeError();

    for (RwUInt32 type : {0x05u, 0x06u, 0x07u, 0x08u, 0x09u, 0x0au, 0x0bu, 0x0eu, 0x0fu, 0x10u,
                          0x12u, 0x14u, 0x1au})
    {
        // A fresh stream for each type, so a wrong answer for one cannot put the next out of step.
        Bytes one;
        putHeader(one, type, 0);
        RwStream* t = reader(one);
        ASSERT_EQ(RwStreamReadChunkHeaderInfo(t, &info), t);
        EXPECT_EQ(info.isComplex, 1) << type;
        RwStreamClose(t, nullptr);
    }
    // Types that hold plain data. The flag must be reset to 0 here, since `info` still carries 1
    // from the loop above.
    for (RwUInt32 type : {0x01u, 0x02u, 0x03u, 0x0du, 0x13u, 0x15u, 0x16u, 0x18u, 0x23u})
    {
        Bytes one;
        putHeader(one, type, 0);
        RwStream* t = reader(one);
        ASSERT_EQ(RwStreamReadChunkHeaderInfo(t, &info), t);
        EXPECT_EQ(info.isComplex, 0) << type;
        RwStreamClose(t, nullptr);
    }
}

TEST_F(Streams, AHeaderWithTooFewBytesLeftFailsWithThePartsError)
{
    // Five bytes cannot hold a 12-byte header.
    Bytes data = {1, 2, 3, 4, 5};
    RwStream* s = reader(data);
    // A value no header here would give: finding it again proves that outputs are untouched on
    // failure.
    RwUInt32 type = 77;
    EXPECT_FALSE(RwStreamReadChunkHeader(s, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ(type, 77u);
    // The short read was recorded first, and the first error stays.
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    RwStreamClose(s, nullptr);
}

// Memory streams ----------------------------------------------------------------

TEST_F(Streams, MemoryStreamsGrowBy512OrByTheWrite)
{
    RwStream* s = writer();
    ASSERT_NE(s, nullptr);
    // The pattern changes from byte to byte, so a block copied to the wrong offset while growing
    // would not compare equal.
    Bytes block(700);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<RwUInt8>(i * 7);
    ASSERT_EQ(RwStreamWrite(s, block.data(), 700), s);
    EXPECT_EQ(s->Type.memory.nSize, 1212u); // 512, then 512 + 700
    EXPECT_EQ(s->Type.memory.position, 700u);
    EXPECT_EQ(finish(s), block);

    s = writer();
    ASSERT_EQ(RwStreamWrite(s, block.data(), 100), s);
    // A small write leaves the first 512-byte block as it is.
    EXPECT_EQ(s->Type.memory.nSize, 512u);
    ASSERT_EQ(RwStreamWrite(s, block.data(), 500), s);
    // 600 bytes do not fit in 512. The write is smaller than the minimum step, so the block grows
    // by 512 and not by 500.
    EXPECT_EQ(s->Type.memory.nSize, 1024u);
    // The closed stream reports the 600 bytes written, not the 1024 allocated.
    EXPECT_EQ(finish(s).size(), 600u);
}

TEST_F(Streams, AppendingContinuesTheCallersBlock)
{
    // The block comes from RwMalloc because the stream takes it over: it is grown there and
    // finally released with RwFree, which must match its allocator.
    auto* start = static_cast<RwUInt8*>(RwMalloc(3, 0));
    std::memcpy(start, "abc", 3);
    RwMemory block{start, 3};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMAPPEND, &block);
    ASSERT_NE(s, nullptr);
    // Writing starts at the end of the three bytes already present, so none of them is
    // overwritten.
    ASSERT_EQ(RwStreamWrite(s, "def", 3), s);
    Bytes bytes = finish(s);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdef");
}

TEST_F(Streams, ClosingAWriteStreamWithoutTakingTheDataFreesIt)
{
    RwStream* s = writer();
    ASSERT_EQ(RwStreamWrite(s, "xyz", 3), s);
    EXPECT_TRUE(RwStreamClose(s, nullptr)); // the leak checker of the sanitizer build watches
}

TEST_F(Streams, ReadsAndSkipsStayInsideTheData)
{
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    RwStream* s = reader(data);
    ASSERT_EQ(RwStreamSkip(s, 4), s);
    RwUInt8 out[10] = {};
    // After the skip six bytes remain. A read of ten delivers those six, returns that count and
    // records the error as well.
    EXPECT_EQ(RwStreamRead(s, out, 10), 6u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[5], 10);
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    // At the end a read gives 0 and records the error again, since the earlier one was taken.
    EXPECT_EQ(RwStreamRead(s, out, 1), 0u);
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    RwStreamClose(s, nullptr);

    s = reader(data);
    ASSERT_EQ(RwStreamSkip(s, 0), s);
    // One byte too far: the skip fails and the position stops at the end, so it does not stay
    // where it was.
    EXPECT_EQ(RwStreamSkip(s, 11), nullptr);
    EXPECT_EQ(s->Type.memory.position, 10u);
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    // A skip that would wrap the 32-bit position.
    s->Type.memory.position = 2;
    // In 32 bits 2 + 0xFFFFFFFF wraps to 1, which lies inside the data. A check on the wrapped sum
    // would accept the skip and move backwards.
    EXPECT_EQ(RwStreamSkip(s, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(s->Type.memory.position, 10u);
    takeError();
    RwStreamClose(s, nullptr);
}

TEST_F(Streams, AccessModesAndTypesAreChecked)
{
    Bytes data = {1, 2, 3};
    RwStream* s = reader(data);
    EXPECT_EQ(RwStreamWrite(s, "x", 1), nullptr); // the caller's data is not written
    EXPECT_TRUE(plainError(takeError(), rwERRSTREAMACCESS));
    EXPECT_EQ(data[0], 1);
    RwStreamClose(s, nullptr);

    s = writer();
    RwUInt8 out[4];
    // Reading reports a refusal as 0 bytes, where writing gives a null stream; the recorded error
    // tells it from the end of the data.
    EXPECT_EQ(RwStreamRead(s, out, 1), 0u);
    EXPECT_TRUE(plainError(takeError(), rwERRSTREAMACCESS));
    RwStreamClose(s, nullptr);

    EXPECT_EQ(RwStreamOpen(rwSTREAMMEMORY, static_cast<RwStreamAccessType>(7), &memory_), nullptr);
    EXPECT_TRUE(plainError(takeError(), rwERRSTREAMACCESS));
    EXPECT_EQ(RwStreamOpen(static_cast<RwStreamType>(9), rwSTREAMREAD, &memory_), nullptr);
    EXPECT_TRUE(plainError(takeError(), rwERRSTREAMTYPE));
    // The error is about the access mode and not about opening a file, so the mode is judged
    // before the name matters.
    EXPECT_EQ(RwStreamOpen(rwSTREAMFILENAME, static_cast<RwStreamAccessType>(0), "x"), nullptr);
    EXPECT_TRUE(plainError(takeError(), rwERRSTREAMACCESS));
}

TEST_F(Streams, ManyStreamsMayBeOpenAtOnce)
{
    Bytes data = {1};
    std::vector<RwStream*> streams;
    for (int i = 0; i < 40; ++i) // more than one free-list block
    {
        // The streams share one descriptor but each keeps its own position, so they do not disturb
        // one another.
        streams.push_back(reader(data));
        ASSERT_NE(streams.back(), nullptr);
    }
    for (RwStream* s : streams)
        EXPECT_TRUE(RwStreamClose(s, nullptr));
}

TEST_F(Streams, CoreModulesHoldTheirFreeLists)
{
    const RwInt32 offset = RwEngineGetPluginOffset(rwID_STREAMMODULE);
    // The offset must be checked before use: a negative one would mean that the module is not
    // registered, and the lookup below would point outside its data.
    ASSERT_GE(offset, 0);
    EXPECT_NE(rwEnginePluginData<RwStreamModuleGlobals>(offset)->streamFreeList, nullptr);
    const RwInt32 groups = RwEngineGetPluginOffset(rwID_CHUNKGROUPMODULE);
    ASSERT_GE(groups, 0);
    EXPECT_NE(rwEnginePluginData<RwChunkGroupModuleGlobals>(groups)->chunkGroupFreeList, nullptr);
}

// Uses TEST and not the fixture because the engine's steps themselves are under test: init, open,
// start, then stop, close and deinit in reverse.
TEST(StreamModule, StreamsExistOnlyWhileTheEngineIsStarted)
{
    testdriver::reset();
    RwEngineSetDriver(testdriver::entry());
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    // An empty block is a valid source, so the null result below comes from the engine not being
    // started.
    RwMemory memory{nullptr, 0};
    EXPECT_EQ(RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory), nullptr);
    int window = 0;
    ASSERT_TRUE(RwEngineOpen(&window));
    ASSERT_TRUE(RwEngineStart());
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_NE(s, nullptr);
    RwStreamClose(s, nullptr);
    ASSERT_TRUE(RwEngineStop());
    // Stopping closes the streams module, so opening fails again although the engine is still
    // open.
    EXPECT_EQ(RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory), nullptr);
    RwEngineClose();
    RwEngineDeinit();
}

// Fences ----------------------------------------------------------------------------

TEST_F(Streams, AFenceStopsReadsAndSkips)
{
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    RwStream* s = reader(data);
    RwUInt8 out[8] = {};
    ASSERT_EQ(RwStreamRead(s, out, 2), 2u);
    // The fence is counted from the current position, 2 + 4 = 6. The call returns the fence that
    // was in force before, which the matching pop needs.
    const RwUInt64 outer = _rwStreamLimitPush(s, 4);
    RwUInt64 left = 0;
    ASSERT_TRUE(_rwStreamBytesLeft(s, &left));
    EXPECT_EQ(left, 4u);
    const RwUInt64 inner = _rwStreamLimitPush(s, 10); // the nearer fence wins
    // The inner fence asked for position 12 but stays at 6, so a read of six bytes yields the four
    // values 3 to 6.
    EXPECT_EQ(RwStreamRead(s, out, 6), 4u);
    EXPECT_EQ(out[0], 3);
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    EXPECT_EQ(RwStreamSkip(s, 1), nullptr);
    takeError();
    // Pops run in the reverse order of the pushes, since each puts back the fence its own push
    // replaced. Swapping them would leave the outer fence in place.
    _rwStreamLimitPop(s, inner);
    _rwStreamLimitPop(s, outer);
    EXPECT_EQ(_rwStreamTell(s), 6u);
    // With both fences gone the last two bytes, 7 and 8, can be read again.
    EXPECT_EQ(RwStreamRead(s, out, 2), 2u);
    EXPECT_EQ(out[1], 8);
    RwStreamClose(s, nullptr);
    EXPECT_TRUE(noError(takeError()));
}

// Typed data ------------------------------------------------------------------------

TEST_F(Streams, RealsAndIntegersAreLittleEndian)
{
    RwStream* s = writer();
    const RwReal reals[2] = {1.0f, -2.5f};
    const RwInt32 ints[2] = {0x01020304, -1};
    const RwInt16 shorts[2] = {0x0506, -2};
    // Lengths are given in bytes and not in elements, hence sizeof of the whole array.
    ASSERT_EQ(RwStreamWriteReal(s, reals, sizeof(reals)), s);
    ASSERT_EQ(RwStreamWriteInt32(s, ints, sizeof(ints)), s);
    ASSERT_EQ(RwStreamWriteInt16(s, shorts, sizeof(shorts)), s);
    Bytes bytes = finish(s);
    // 1.0f is 0x3F800000 and -2.5f is 0xC0200000, each stored lowest byte first; the 16-bit -2 is
    // 0xFFFE and becomes FE FF.
    const Bytes expected = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x04, 0x03,
                            0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x05, 0xFE, 0xFF};
    EXPECT_EQ(bytes, expected);

    RwStream* r = reader(bytes);
    RwReal realsIn[2];
    RwInt32 intsIn[2];
    RwInt16 shortsIn[2];
    ASSERT_EQ(RwStreamReadReal(r, realsIn, sizeof(realsIn)), r);
    ASSERT_EQ(RwStreamReadInt32(r, intsIn, sizeof(intsIn)), r);
    ASSERT_EQ(RwStreamReadInt16(r, shortsIn, sizeof(shortsIn)), r);
    EXPECT_EQ(realsIn[1], -2.5f);
    EXPECT_EQ(intsIn[0], 0x01020304);
    EXPECT_EQ(shortsIn[1], -2);
    RwStreamClose(r, nullptr);
}

TEST_F(Streams, RealsGoThroughTheStagingBufferInPieces)
{
    std::vector<RwReal> reals(300);
    for (std::size_t i = 0; i < reals.size(); ++i)
        reals[i] = static_cast<RwReal>(i) * 0.5f;
    RwStream* s = writer();
    // 300 reals of four bytes make 1200 bytes.
    ASSERT_EQ(RwStreamWriteReal(s, reals.data(), 1200), s);
    Bytes bytes = finish(s);
    ASSERT_EQ(bytes.size(), 1200u);
    RwReal last;
    // Offset 1196 = 299 * 4 is the last element, 299 * 0.5 = 149.5. It comes out right when the
    // later pieces follow on from the first.
    std::memcpy(&last, bytes.data() + 1196, 4);
    EXPECT_EQ(last, 149.5f);
}

TEST_F(Streams, TypedReadsFailWhenTheDataRunsOut)
{
    // One whole integer and half of a second: six bytes for a request of eight.
    Bytes data = {1, 0, 0, 0, 2, 0};
    RwStream* s = reader(data);
    RwInt32 values[2] = {7, 7};
    // Mended: a partial read fails too, and the part not read is zeroed.
    EXPECT_EQ(RwStreamReadInt32(s, values, 8), nullptr);
    EXPECT_EQ(values[0], 1);
    // The bytes 02 00 arrive and the missing upper half becomes zero, so the value is 2.
    EXPECT_EQ(values[1], 2);
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    // Nothing is left to read, so all four bytes are zeroed, which the check below sees as the
    // integer 0.
    EXPECT_EQ(RwStreamReadReal(s, reinterpret_cast<RwReal*>(values), 4), nullptr);
    EXPECT_EQ(values[0], 0);
    EXPECT_FALSE(noError(takeError()));
    RwStreamClose(s, nullptr);
}

// Strings ---------------------------------------------------------------------------

TEST(StringChunks, SizesArePaddedToFourWithTheTerminator)
{
    // The size is the length plus one for the terminator, rounded up to a multiple of four: 3 + 1
    // stays 4, while 4 + 1 = 5 becomes 8.
    EXPECT_EQ(RwStringStreamGetSize("abc"), 4u);
    EXPECT_EQ(RwStringStreamGetSize(""), 4u);
    // A null string is measured, and further down written, like an empty one.
    EXPECT_EQ(RwStringStreamGetSize(nullptr), 4u);
    EXPECT_EQ(RwStringStreamGetSize("abcd"), 8u);
    EXPECT_EQ(RwStringStreamGetSize("abcdefg"), 8u);
}

TEST_F(Streams, StringChunksAreWrittenPaddedWithZeros)
{
    RwStream* s = writer();
    ASSERT_NE(RwStringStreamWrite("abc", s), nullptr);
    ASSERT_NE(RwStringStreamWrite("abcd", s), nullptr);
    ASSERT_NE(RwStringStreamWrite(nullptr, s), nullptr);
    // Three chunks of type 0x02 with payloads of 4, 8 and 4 bytes; with a 12-byte header each they
    // come to 48 bytes. The stored length includes the padding.
    const Bytes expected = {0x02, 0,    0,   0,    4,   0,    0, 0,    0x65, 0, 0x02, 0x1C, 'a',
                            'b',  'c',  0,   0x02, 0,   0,    0, 8,    0,    0, 0,    0x65, 0,
                            0x02, 0x1C, 'a', 'b',  'c', 'd',  0, 0,    0,    0, 0x02, 0,    0,
                            0,    4,    0,   0,    0,   0x65, 0, 0x02, 0x1C, 0, 0,    0,    0};
    EXPECT_EQ(finish(s), expected);
}

TEST_F(Streams, StringsReadBackIntoANewBufferOrTheCallers)
{
    RwStream* s = writer();
    RwStringStreamWrite("texture", s);
    RwStringStreamWrite("mask", s);
    Bytes bytes = finish(s);

    RwStream* r = reader(bytes);
    // With a null buffer the function allocates one, which the caller then frees with RwFree.
    RwChar* allocated = RwStringStreamRead(nullptr, r, 0);
    ASSERT_NE(allocated, nullptr);
    EXPECT_STREQ(allocated, "texture");
    RwFree(allocated);
    RwChar buffer[32];
    // Here the last argument is the buffer's capacity and bounds what is stored.
    EXPECT_EQ(RwStringStreamRead(buffer, r, sizeof(buffer)), buffer);
    EXPECT_STREQ(buffer, "mask");
    RwStreamClose(r, nullptr);
    EXPECT_TRUE(noError(takeError()));
}

TEST_F(Streams, ALongStringIsCutTheRestSkippedAndTheBufferTerminated)
{
    RwStream* s = writer();
    // 12 characters and the terminator make 13 bytes, padded to 16.
    RwStringStreamWrite("abcdefghijkl", s); // 16 bytes of payload
    RwStringStreamWrite("next", s);
    Bytes bytes = finish(s);

    RwStream* r = reader(bytes);
    RwChar small[5];
    // Filled with X so that the terminator found at the end can only come from the read.
    std::memset(small, 'X', sizeof(small));
    EXPECT_EQ(RwStringStreamRead(small, r, sizeof(small)), small);
    // Five bytes hold four characters and the terminator.
    EXPECT_STREQ(small, "abcd");
    // The stream is in step: the next chunk reads whole.
    RwChar buffer[8];
    EXPECT_EQ(RwStringStreamRead(buffer, r, sizeof(buffer)), buffer);
    EXPECT_STREQ(buffer, "next");
    RwStreamClose(r, nullptr);

    // A payload without a terminator is terminated all the same.
    Bytes raw;
    // The payload is full to its last byte, so the allocated buffer needs one byte more than the
    // chunk's length.
    putHeader(raw, 0x02, 4);
    for (char c : {'w', 'x', 'y', 'z'})
        raw.push_back(static_cast<RwUInt8>(c));
    r = reader(raw);
    RwChar* text = RwStringStreamRead(nullptr, r, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "wxyz");
    RwFree(text);
    RwStreamClose(r, nullptr);
    EXPECT_TRUE(noError(takeError()));
}

TEST_F(Streams, SixteenBitStringsKeepTheLowByte)
{
    Bytes data;
    // Three 16-bit units and one spare byte. The spare cannot form a character, but it must still
    // be consumed, or the next header would be read one byte too early.
    putHeader(data, 0x13, 7); // "hi\0" and an odd byte
    for (RwUInt8 b : Bytes{'h', 0, 'i', 0, 0, 0, 0xAA})
        data.push_back(b);
    putHeader(data, 0x13, 8);
    // The high bytes 0x01 and 0x02 are dropped, so the units still read as 'l' and 'o'.
    for (RwUInt8 b : Bytes{'l', 0x01, 'o', 0x02, 'n', 0, 'g', 0})
        data.push_back(b);
    RwStream* r = reader(data);
    RwChar* text = RwStringStreamRead(nullptr, r, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hi");
    RwFree(text);
    // Room for two characters and the terminator, so "long" is cut to "lo".
    RwChar cut[3];
    EXPECT_EQ(RwStringStreamRead(cut, r, sizeof(cut)), cut);
    EXPECT_STREQ(cut, "lo");
    // The units that did not fit were skipped too, which leaves the stream at the end of the
    // chunk.
    EXPECT_EQ(r->Type.memory.position, data.size());
    RwStreamClose(r, nullptr);
}

TEST_F(Streams, StringReadsSkipOtherChunksAndRefuseBadVersions)
{
    Bytes data;
    // The first chunk is no string. Reading passes over it by its length and goes on to the next
    // string chunk.
    putHeader(data, 0x01, 4);
    put32(data, 0);
    putHeader(data, 0x02, 4);
    for (RwUInt8 c : Bytes{'o', 'k', 0, 0})
        data.push_back(c);
    RwStream* r = reader(data);
    RwChar buffer[8];
    EXPECT_EQ(RwStringStreamRead(buffer, r, sizeof(buffer)), buffer);
    EXPECT_STREQ(buffer, "ok");
    RwStreamClose(r, nullptr);

    data.clear();
    // A string chunk with an old version ends the read; it is not passed over like a chunk of
    // another type.
    putHeader(data, 0x02, 4, 0x0310);
    put32(data, 0);
    r = reader(data);
    EXPECT_EQ(RwStringStreamRead(buffer, r, sizeof(buffer)), nullptr);
    EXPECT_TRUE(coreError(takeError(), rwERRBADVERSION));
    RwStreamClose(r, nullptr);
}

TEST_F(Streams, ATruncatedStringFailsAndFreesWhatItTook)
{
    Bytes data;
    putHeader(data, 0x02, 200); // claims 200 bytes, holds 6
    for (char c : {'a', 'b', 'c', 'd', 'e', 'f'})
        data.push_back(static_cast<RwUInt8>(c));
    RwStream* r = reader(data);
    EXPECT_EQ(RwStringStreamRead(nullptr, r, 0), nullptr);
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    RwStreamClose(r, nullptr);

    // A huge claim in a small stream does not become a huge allocation.
    data.clear();
    // The claimed length is close to the 32-bit limit, so adding to it could wrap, while only four
    // bytes really follow.
    putHeader(data, 0x02, 0xFFFFFFF0u);
    put32(data, 0x41414141);
    r = reader(data);
    EXPECT_EQ(RwStringStreamRead(nullptr, r, 0), nullptr);
    takeError();
    RwStreamClose(r, nullptr);

    r = reader(data);
    // No terminator is present beforehand, so the '\0' checked below shows that a failed read
    // empties the caller's buffer.
    RwChar buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(RwStringStreamRead(buffer, r, sizeof(buffer)), nullptr);
    EXPECT_EQ(buffer[0], '\0');
    takeError();
    RwStreamClose(r, nullptr);
}

TEST(StreamPaths, AbsoluteIsABackslashOrADriveLetter)
{
    EXPECT_TRUE(RwOsPathIsAbsolute("\\textures\\a.png"));
    EXPECT_TRUE(RwOsPathIsAbsolute("C:\\a.png"));
    // A drive letter and colon are enough, with no backslash after them.
    EXPECT_TRUE(RwOsPathIsAbsolute("d:a.png"));
    EXPECT_FALSE(RwOsPathIsAbsolute("textures\\a.png"));
    // A forward slash at the start does not count, and in the next case neither does a digit
    // before the colon.
    EXPECT_FALSE(RwOsPathIsAbsolute("/a.png"));
    EXPECT_FALSE(RwOsPathIsAbsolute("1:a.png"));
    EXPECT_FALSE(RwOsPathIsAbsolute(""));
    EXPECT_FALSE(RwOsPathIsAbsolute(nullptr));
}

// Callbacks ---------------------------------------------------------------------------

namespace
{
// State shared by the four callbacks, which get it back through the stream's data pointer.
// `position` never passes the end of `source`, and customRead relies on that for its subtraction.
struct CustomLog
{
    Bytes source;
    std::size_t position = 0;
    Bytes written;
    int closes = 0;
    bool failWrite = false;
};

RwBool customClose(void* data)
{
    ++static_cast<CustomLog*>(data)->closes;
    return 1;
}
// Gives what is left when less than `length` remains, so a short count is how the end of the data
// is reported. With 2 bytes left, a request for 12 returns 2.
RwUInt32 customRead(void* data, void* buffer, RwUInt32 length)
{
    auto* log = static_cast<CustomLog*>(data);
    const RwUInt32 n =
        static_cast<RwUInt32>(std::min<std::size_t>(length, log->source.size() - log->position));
    std::memcpy(buffer, log->source.data() + log->position, n);
    log->position += n;
    return n;
}
RwBool customWrite(void* data, const void* buffer, RwUInt32 length)
{
    auto* log = static_cast<CustomLog*>(data);
    // Lets a test make writes fail from a chosen moment on; nothing is appended then.
    if (log->failWrite) return 0;
    const auto* bytes = static_cast<const RwUInt8*>(buffer);
    log->written.insert(log->written.end(), bytes, bytes + length);
    return 1;
}
RwBool customSkip(void* data, RwUInt32 length)
{
    auto* log = static_cast<CustomLog*>(data);
    // Refuses a skip past the end outright and leaves the position alone, unlike the read above,
    // which delivers a part.
    if (log->position + length > log->source.size()) return 0;
    log->position += length;
    return 1;
}
} // namespace

TEST_F(Streams, CallbackStreamsCallTheCallersFunctions)
{
    CustomLog log;
    putHeader(log.source, 0x01, 2);
    log.source.push_back(9);
    log.source.push_back(9);
    putHeader(log.source, 0x03, 0);
    // The order is close, read, write, skip, then the data pointer handed to each of them.
    RwStreamCustom custom{customClose, customRead, customWrite, customSkip, &log};
    RwStream* s = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom);
    ASSERT_NE(s, nullptr);
    // Finding 0x03 takes a 12-byte read, a skip of 2 and another read of 12, which uses up the
    // whole source.
    EXPECT_TRUE(RwStreamFindChunk(s, 0x03, nullptr, nullptr));
    EXPECT_EQ(log.position, log.source.size());
    // The stream was opened for reading, yet the write goes through: with callbacks it is the
    // caller's function that accepts or refuses.
    EXPECT_EQ(RwStreamWriteChunkHeader(s, 0x10, 100, 0x37002, 101), s);
    EXPECT_EQ(log.written.size(), 12u);
    log.failWrite = true;
    EXPECT_EQ(RwStreamWrite(s, "x", 1), nullptr);
    // The position is already at the end, so customSkip refuses and the stream reports the
    // failure.
    EXPECT_EQ(RwStreamSkip(s, 1), nullptr);
    EXPECT_TRUE(RwStreamClose(s, nullptr));
    // Closing the stream calls the close callback once, and the failures before it did not.
    EXPECT_EQ(log.closes, 1);
}

// Files -------------------------------------------------------------------------------

namespace
{
// A started engine, a temporary current folder and the drive file system C:
// as the default.
class FileStreams : public Streams, public DriveFolder
{
protected:
    void SetUp() override
    {
        // The engine comes first because the drive file system is set up on top of it.
        Streams::SetUp();
        // A fatal assertion inside a helper leaves just that helper. This wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(openDriveFolder("rwstream"));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, so the folder is closed while the engine still
        // runs.
        closeDriveFolder();
        Streams::TearDown();
    }
};
} // namespace

TEST_F(FileStreams, WriteAndReadAFileByName)
{
    RwStream* s = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, "Model.DFF");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(RwStreamWriteChunkHeader(s, 0x10, 4, 0x37002, 101), s);
    const RwInt32 value = 42;
    ASSERT_EQ(RwStreamWriteInt32(s, &value, 4), s);
    ASSERT_NE(RwStringStreamWrite("name", s), nullptr);
    EXPECT_TRUE(RwStreamClose(s, nullptr));
    // 12 + 4 for the first chunk and 12 + 8 for the string, whose five bytes are padded to eight,
    // make 36.
    EXPECT_EQ(std::filesystem::file_size(folder_ / "Model.DFF"), 36u);

    // The case differs from the name the file was created with, and the file must be found all the
    // same.
    s = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, "model.dff");
    ASSERT_NE(s, nullptr);
    RwUInt32 size = 0;
    ASSERT_TRUE(RwStreamFindChunk(s, 0x10, &size, nullptr));
    EXPECT_EQ(size, 4u);
    RwInt32 back = 0;
    ASSERT_EQ(RwStreamReadInt32(s, &back, 4), s);
    EXPECT_EQ(back, 42);
    RwChar name[16];
    EXPECT_EQ(RwStringStreamRead(name, s, sizeof(name)), name);
    EXPECT_STREQ(name, "name");
    // At the end of the file: {1, 5}.
    RwUInt8 byte;
    EXPECT_EQ(RwStreamRead(s, &byte, 1), 0u);
    EXPECT_TRUE(plainError(takeError(), rwERRREADPASTEND));
    // A skip past the end of a file succeeds.
    EXPECT_EQ(RwStreamSkip(s, 100), s);
    EXPECT_TRUE(RwStreamClose(s, nullptr));

    s = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMAPPEND, "MODEL.dff");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(RwStreamWrite(s, "tail", 4), s);
    RwStreamClose(s, nullptr);
    // 36 bytes plus the four of "tail": appending found the existing file despite the other
    // spelling and kept its contents.
    EXPECT_EQ(std::filesystem::file_size(folder_ / "Model.DFF"), 40u);
}

TEST_F(FileStreams, AMissingFileRecordsTheOpenError)
{
    EXPECT_EQ(RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, "none.dff"), nullptr);
    // A failed open is a core error, recorded under plugin 0, unlike the plain stream errors
    // above.
    EXPECT_TRUE(coreError(takeError(), rwERRFILEOPEN));
}

TEST_F(FileStreams, AStreamOverTheCallersFileLeavesItOpen)
{
    {
        // The inner block ends the ofstream's life, which flushes and closes the file before it is
        // opened again.
        std::ofstream out(folder_ / "data.bin", std::ios::binary);
        out << "0123456789";
    }
    RwFile* file = RwFileOpen("data.bin", "rb");
    ASSERT_NE(file, nullptr);
    RwStream* s = RwStreamOpen(rwSTREAMFILE, rwSTREAMREAD, file);
    ASSERT_NE(s, nullptr);
    RwUInt64 left = 0;
    ASSERT_TRUE(_rwStreamBytesLeft(s, &left));
    // For a file the bytes left are its size less the current position, here 10 - 0.
    EXPECT_EQ(left, 10u);
    ASSERT_EQ(RwStreamSkip(s, 3), s);
    char out[4] = {};
    EXPECT_EQ(RwStreamRead(s, out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "345");
    EXPECT_TRUE(RwStreamClose(s, nullptr));
    // The file is still usable and stands at 3 skipped + 3 read = 6, because the stream moves the
    // caller's own file position.
    EXPECT_EQ(RwFileTell(file), 6);
    // The caller opened the file, so closing it remains the caller's task.
    RwFileClose(file);
}
}  // namespace rwstream_test
