// A mirrored local matrix read from a frame list: its axes are orthonormal,
// but it is no rotation, so it must not be flagged orthonormal (the flag lets
// writers and inversions treat it as a rotation); written again, as a frame
// list or as a matrix, it is still the same mirror.
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/enginefixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using chunkbytes::put32;

RwUInt32 get32(const std::vector<RwUInt8>& in, std::size_t at)
{
    return RwUInt32(in[at]) | RwUInt32(in[at + 1]) << 8 | RwUInt32(in[at + 2]) << 16 |
           RwUInt32(in[at + 3]) << 24;
}

RwReal getReal(const std::vector<RwUInt8>& in, std::size_t at)
{
    const RwUInt32 bits = get32(in, at);
    RwReal v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Chunk 0x0e with one root frame: its 12 matrix values, parent -1, the given
// stored flags and an empty extension.
std::vector<RwUInt8> oneFrameList(const RwReal (&m)[12], RwUInt32 storedFlags)
{
    std::vector<RwUInt8> body;
    put32(body, 1);
    for (RwReal v : m)
        chunkbytes::putReal(body, v);
    put32(body, 0xffffffffu);
    put32(body, storedFlags);
    std::vector<RwUInt8> list = chunkbytes::chunk(0x01, body);
    chunkbytes::append(list, chunkbytes::chunk(0x03, {}));
    return chunkbytes::chunk(0x0e, list);
}

template <typename Write> std::vector<RwUInt8> written(Write write)
{
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    EXPECT_NE(s, nullptr);
    EXPECT_TRUE(write(s));
    RwMemory memory{nullptr, 0};
    RwStreamClose(s, &memory);
    std::vector<RwUInt8> out(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return out;
}

class MirroredFrames : public StartedEngine
{
};

TEST_F(MirroredFrames, AreNotFlaggedOrthonormalAndStayMirroredWhenWritten)
{
    struct Case
    {
        const char* what;
        RwReal m[12];
    };
    const Case cases[] = {
        {"x mirrored", {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"y mirrored, moved", {1, 0, 0, 0, -1, 0, 0, 0, 1, 3, -4, 5}},
        {"z mirrored", {1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0}},
        {"all three negated", {-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0}},
        {"x and y swapped", {0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"a quarter turn, then mirrored", {0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The file claims a rotation: the flags word says orthonormal.
        std::vector<RwUInt8> file = oneFrameList(c.m, 0x20003u);
        RwMemory memory{file.data(), static_cast<RwUInt32>(file.size())};
        RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(RwStreamFindChunk(s, rwID_FRAMELIST, nullptr, nullptr));
        RwFrameList list{nullptr, 0};
        ASSERT_EQ(RwFrameListStreamRead(s, &list), &list);
        RwStreamClose(s, nullptr);
        ASSERT_EQ(list.numFrames, 1);
        RwFrame* frame = list.frames[0];
        const RwMatrix* local = RwFrameGetMatrix(frame);
        EXPECT_NE(local->flags & rwMATRIXTYPEORTHONORMAL, rwMATRIXTYPEORTHONORMAL);
        EXPECT_LT(RwMatrixDeterminant(RwFrameGetWorldMatrix(frame)), 0.0f);

        // As a frame list: the values as read and no orthonormal flag.
        RwFrameList again;
        ASSERT_NE(RwFrameListInitialize(&again, frame), nullptr);
        const auto asList =
            written([&](RwStream* out) { return RwFrameListStreamWrite(&again, out) != nullptr; });
        RwFrameListDeinitialize(&again);
        ASSERT_EQ(asList.size(), file.size());
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(getReal(asList, 28 + 4 * i), c.m[i]) << "value " << i;
        EXPECT_NE(get32(asList, 28 + 52) & 3u, 3u) << "flags written";

        // As a matrix chunk: the same values, not made into a rotation.
        const auto asMatrix =
            written([&](RwStream* out) { return RwMatrixStreamWrite(local, out) != nullptr; });
        ASSERT_EQ(asMatrix.size(), 24u + 52u);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(getReal(asMatrix, 24 + 4 * i), c.m[i]) << "value " << i;
        EXPECT_NE(get32(asMatrix, 24 + 48) & 3u, 3u);

        RwFrameDestroy(frame);
        RwFrameListDeinitialize(&list);
    }
}

} // namespace
