#include "engine/world/rpd3d8vertexbuffer.h"

#include "tests/engine/d3d8/driverfixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(FVFStride, FollowsTheVertexLayout)
{
    const struct
    {
        RwUInt32 fvf;
        RwUInt32 stride;
    } cases[] = {
        {0x152, 36}, // position, normal, diffuse, one set
        {0x112, 32},
        {0x002, 12},
        {0x212, 40}, // two sets
        {0x000, 0},
        {0x004, 16}, // pre-transformed
        {0x006, 16},
        {0x008, 20},
        {0x00a, 24},
        {0x00c, 28},
        {0x00e, 32},                  // blend weights
        {0x0f2, 12 + 12 + 4 + 4 + 4}, // normal, point size, diffuse, specular
        {0x102 | (3u << 16), 16},     // one set of one float
        {0x102 | (1u << 16), 24},     // three floats
        {0x102 | (2u << 16), 28},     // four floats
        {0x302 | (2u << 18) | (3u << 20), 12 + 8 + 16 + 4},
        {0x802 | (3u << 30), 12 + 7 * 8 + 4}, // the eighth set's size in the top bits
        {0xf02, 12 + 15 * 8}, // sets beyond eight have no size bits: two floats each
    };
    for (const auto& c : cases)
        EXPECT_EQ(RwD3D8GetFVFStride(c.fvf), c.stride) << std::hex << c.fvf;
}

TEST(VertexIndexRange, SpansLowestToHighest)
{
    RwUInt32 count = 99, lowest = 99;
    const RwUInt16 some[] = {7, 3, 9};
    RwD3D8GetVertexIndexRange(some, 3, &count, &lowest);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(lowest, 3u);
    RwD3D8GetVertexIndexRange(nullptr, 0, &count, &lowest);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(lowest, 0u);
    const RwUInt16 wide[] = {65535, 0, 12};
    RwD3D8GetVertexIndexRange(wide, 3, &count, &lowest);
    EXPECT_EQ(count, 65536u);
    EXPECT_EQ(lowest, 0u);
}

// The pool on the software device.
class VertexBufferPool : public DriverTest
{
protected:
    static constexpr RwUInt32 fvf24 = 0x142;        // position, diffuse, one set: 24 bytes
    static constexpr RwUInt32 defaultSize = 131088; // 5462 vertices of 24 bytes

    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startGameMode());
        ASSERT_TRUE(RwD3D8VertexBufferPoolOpen());
        recorder()->clear();
    }

    void TearDown() override
    {
        RwD3D8VertexBufferPoolClose();
        DriverTest::TearDown();
    }

    std::vector<RwD3D8VertexBufferRange> ranges(RwUInt32 key = fvf24)
    {
        std::vector<RwD3D8VertexBufferRange> out(
            _rwD3D8VertexBufferPoolGetFreeRanges(key, nullptr, 0));
        _rwD3D8VertexBufferPoolGetFreeRanges(key, out.data(), static_cast<RwUInt32>(out.size()));
        return out;
    }

    int creations() { return recorder()->count("CreateVertexBuffer"); }

    struct Taken
    {
        IDirect3DVertexBuffer8* buffer = nullptr;
        RwUInt32 base = 0;
    };

    Taken take(RwUInt32 size, RwUInt32 fvf = fvf24)
    {
        Taken t;
        EXPECT_TRUE(RwD3D8VertexBufferAlloc(fvf, size, &t.buffer, &t.base)) << size;
        return t;
    }
};

TEST_F(VertexBufferPool, FirstFitCarvesOneSharedBuffer)
{
    const Taken a = take(1200);
    EXPECT_EQ(calls({"CreateVertexBuffer"}),
              std::vector<std::string>{call("CreateVertexBuffer", {defaultSize, 8, fvf24, 1})});
    EXPECT_NE(a.buffer, nullptr);
    EXPECT_EQ(a.base, 0u);
    auto free = ranges();
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].offset, 1200u);
    EXPECT_EQ(free[0].size, 129888u);
    EXPECT_EQ(free[0].vertexBuffer, a.buffer);

    const Taken b = take(2400);
    EXPECT_EQ(b.buffer, a.buffer);
    EXPECT_EQ(b.base, 50u);
    EXPECT_EQ(creations(), 1);
    free = ranges();
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].offset, 3600u);
    EXPECT_EQ(free[0].size, defaultSize - 3600u);

    // The vertices land where the base index says.
    BYTE* data = nullptr;
    ASSERT_EQ(b.buffer->Lock(b.base * 24, 2400, &data, 0), D3D_OK);
    data[0] = 0xab;
    b.buffer->Unlock();
}

TEST_F(VertexBufferPool, FreedRangesMergeBackInEitherOrder)
{
    for (bool firstFirst : {true, false})
    {
        SCOPED_TRACE(firstFirst);
        RwD3D8VertexBufferPoolClose();
        ASSERT_TRUE(RwD3D8VertexBufferPoolOpen());
        recorder()->clear();
        const Taken a = take(1200);
        const Taken b = take(2400);
        if (firstFirst)
        {
            RwD3D8VertexBufferFree(fvf24, 1200, a.buffer, a.base);
            RwD3D8VertexBufferFree(fvf24, 2400, b.buffer, b.base);
        }
        else
        {
            RwD3D8VertexBufferFree(fvf24, 2400, b.buffer, b.base);
            RwD3D8VertexBufferFree(fvf24, 1200, a.buffer, a.base);
        }
        auto free = ranges();
        ASSERT_EQ(free.size(), 1u);
        EXPECT_EQ(free[0].offset, 0u);
        EXPECT_EQ(free[0].size, defaultSize);

        const Taken whole = take(defaultSize);
        EXPECT_EQ(whole.buffer, a.buffer);
        EXPECT_EQ(whole.base, 0u);
        EXPECT_TRUE(ranges().empty());
        EXPECT_EQ(creations(), 1);
        EXPECT_EQ(_rwD3D8VertexBufferPoolCountBuffers(fvf24), 1u);
    }
}

TEST_F(VertexBufferPool, RangeBetweenTwoFreeRangesJoinsThem)
{
    // Four neighbours and the buffer's tail; the last stays taken.
    Taken t[4];
    for (Taken& x : t)
        x = take(240);
    RwD3D8VertexBufferFree(fvf24, 240, t[0].buffer, t[0].base);
    RwD3D8VertexBufferFree(fvf24, 240, t[2].buffer, t[2].base);
    EXPECT_EQ(ranges().size(), 3u); // [0,240), [480,720), the tail
    RwD3D8VertexBufferFree(fvf24, 240, t[1].buffer, t[1].base);
    auto free = ranges();
    ASSERT_EQ(free.size(), 2u);
    bool found = false;
    for (const auto& r : free)
        if (r.offset == 0)
        {
            EXPECT_EQ(r.size, 720u);
            found = true;
        }
        else
        {
            EXPECT_EQ(r.offset, 960u);
            EXPECT_EQ(r.size, defaultSize - 960u);
        }
    EXPECT_TRUE(found);
    // The last one closes the gap to the tail: one range again.
    RwD3D8VertexBufferFree(fvf24, 240, t[3].buffer, t[3].base);
    free = ranges();
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].offset, 0u);
    EXPECT_EQ(free[0].size, defaultSize);
}

TEST_F(VertexBufferPool, LargeRequestsGetABufferOfTheirOwn)
{
    const Taken small = take(240);
    const Taken large = take(defaultSize + 2400);
    EXPECT_NE(large.buffer, small.buffer);
    EXPECT_EQ(large.base, 0u);
    EXPECT_EQ(
        calls({"CreateVertexBuffer"}),
        (std::vector<std::string>{call("CreateVertexBuffer", {defaultSize, 8, fvf24, 1}),
                                  call("CreateVertexBuffer", {defaultSize + 2400, 8, fvf24, 1})}));
    // Used up at once: only the first buffer's tail is free.
    auto free = ranges();
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].vertexBuffer, small.buffer);
    EXPECT_EQ(_rwD3D8VertexBufferPoolCountBuffers(fvf24), 2u);

    // Ranges of different buffers never merge, even when their offsets meet.
    RwD3D8VertexBufferFree(fvf24, 240, small.buffer, small.base);
    RwD3D8VertexBufferFree(fvf24, defaultSize + 2400, large.buffer, large.base);
    EXPECT_EQ(ranges().size(), 2u);
}

TEST_F(VertexBufferPool, EachFormatHasItsOwnBuffers)
{
    const Taken a = take(240, fvf24);
    const Taken b = take(36 * 10, 0x152);
    const RwUInt32 wideFormat = 0x102 | (3u << 16); // texture size bits above 16 bits
    const Taken c = take(16 * 4, wideFormat);
    EXPECT_NE(a.buffer, b.buffer);
    EXPECT_NE(b.buffer, c.buffer);
    EXPECT_EQ(b.base, 0u);
    EXPECT_EQ(calls({"CreateVertexBuffer"}),
              (std::vector<std::string>{
                  call("CreateVertexBuffer", {defaultSize, 8, fvf24, 1}),
                  call("CreateVertexBuffer", {(131072 + 35) / 36 * 36, 8, 0x152, 1}),
                  // a code that does not fit 16 bits makes a buffer without a format
                  call("CreateVertexBuffer", {131072, 8, 0, 1})}));

    // A range given back under another format's key is not taken there.
    RwD3D8VertexBufferFree(0x152, 240, a.buffer, a.base);
    EXPECT_EQ(ranges(0x152).size(), 1u);
    EXPECT_EQ(ranges(fvf24).size(), 1u);
    EXPECT_EQ(ranges(fvf24)[0].offset, 240u);
    // Without any pool for a key, nothing happens.
    RwD3D8VertexBufferFree(0x1c2, 240, a.buffer, a.base);
    RwD3D8VertexBufferFreeByStride(24, 240, a.buffer, a.base);
    EXPECT_EQ(_rwD3D8VertexBufferPoolGetFreeRanges(0x1c2, nullptr, 0), 0u);
    EXPECT_EQ(_rwD3D8VertexBufferPoolGetFreeRanges(24u << 16, nullptr, 0), 0u);
}

TEST_F(VertexBufferPool, FailedCreationLeavesThePoolAsItWas)
{
    d3d8::faultPlan().failCreations = 1;
    IDirect3DVertexBuffer8* buffer = nullptr;
    RwUInt32 base = 77;
    EXPECT_FALSE(RwD3D8VertexBufferAlloc(fvf24, 240, &buffer, &base));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(base, 77u);
    EXPECT_EQ(_rwD3D8VertexBufferPoolCountBuffers(fvf24), 0u);
    EXPECT_TRUE(ranges().empty());
    const Taken t = take(240);
    EXPECT_EQ(t.base, 0u);
    EXPECT_EQ(_rwD3D8VertexBufferPoolCountBuffers(fvf24), 1u);
}

TEST_F(VertexBufferPool, RefusesWhatItCannotServeSafely)
{
    IDirect3DVertexBuffer8* buffer = nullptr;
    RwUInt32 base = 0;
    // A code without a vertex size.
    EXPECT_FALSE(RwD3D8VertexBufferAlloc(0, 240, &buffer, &base));
    EXPECT_EQ(creations(), 0);

    // A range left by a size that is not whole vertices starts inside a
    // vertex: 28 bytes at 131060 cannot hold 26 bytes from the next whole
    // vertex at 131064.
    const Taken first = take(defaultSize - 28);
    auto free = ranges();
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].offset, defaultSize - 28);
    const Taken next = take(26);
    EXPECT_NE(next.buffer, first.buffer);
    EXPECT_EQ(next.base, 0u);
    bool kept = false;
    for (const auto& r : ranges())
        kept |= r.vertexBuffer == first.buffer && r.offset == defaultSize - 28 && r.size == 28;
    EXPECT_TRUE(kept);

    // Ranges of buffers the pool did not make, or beyond the end of its own,
    // are not taken back.
    IDirect3DVertexBuffer8* foreign = nullptr;
    ASSERT_EQ(RwD3D8Device.device->CreateVertexBuffer(2400, D3DUSAGE_WRITEONLY, fvf24,
                                                      D3DPOOL_MANAGED, &foreign),
              D3D_OK);
    const size_t before = ranges().size();
    RwD3D8VertexBufferFree(fvf24, 2400, foreign, 0);
    RwD3D8VertexBufferFree(fvf24, 48, first.buffer, defaultSize / 24 - 1);
    EXPECT_EQ(ranges().size(), before);
    for (const auto& r : ranges())
        EXPECT_NE(r.vertexBuffer, foreign);
    foreign->Release();
}

TEST_F(VertexBufferPool, CloseReleasesEveryBuffer)
{
    const Taken a = take(240);
    const Taken b = take(36, 0x152);
    a.buffer->AddRef();
    b.buffer->AddRef();
    RwD3D8VertexBufferPoolClose();
    EXPECT_EQ(a.buffer->Release(), 0u);
    EXPECT_EQ(b.buffer->Release(), 0u);
    // Closed, the pool serves nothing and takes nothing back.
    IDirect3DVertexBuffer8* buffer = nullptr;
    RwUInt32 base = 0;
    EXPECT_FALSE(RwD3D8VertexBufferAlloc(fvf24, 240, &buffer, &base));
    RwD3D8VertexBufferFree(fvf24, 240, a.buffer, a.base); // no pool: ignored
    // Opening again starts empty.
    ASSERT_TRUE(RwD3D8VertexBufferPoolOpen());
    EXPECT_EQ(_rwD3D8VertexBufferPoolCountBuffers(fvf24), 0u);
}
} // namespace
