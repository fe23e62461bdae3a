// The stage's event file and data file, from bytes written here field by
// field as the formats lay them out.
#include "src/common/debugout.h"
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"

#include "tests/support/chunkbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace stagefiles_test {

using chunkbytes::Bytes;
using chunkbytes::put16;
using chunkbytes::put32;
using chunkbytes::putReal;

namespace
{
std::string debugText;
void capture(const char* text)
{
    debugText += text;
}

// One event record: 24 words, each set to base + its index, so that a field
// read from the wrong place shows.
void putRecord(Bytes& b, RwInt32 base)
{
    for (RwInt32 i = 0; i < 24; ++i) put32(b, static_cast<RwUInt32>(base + i));
}
} // namespace

TEST(StageEventFile, ReadsRecordsByNumber)
{
    Bytes b;
    put32(b, 5);             // five slots
    put32(b, 0);             // a bare number: four bytes only
    put32(b, 0xFFFFFFFFu);   // -1: likewise
    put32(b, 3);
    putRecord(b, 100);
    put32(b, 1);
    putRecord(b, 200);
    put32(b, 3);             // a later entry for 3 replaces the first
    putRecord(b, 300);
    StageEventTable table;
    std::string error;
    ASSERT_TRUE(table.Parse(b.data(), b.size(), &error)) << error;
    EXPECT_EQ(table.GetCount(), 5);
    EXPECT_EQ(table.Find(2), nullptr);
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.Find(6), nullptr);
    const StageEvent* e = table.Find(3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->simultaneous, 300);
    EXPECT_EQ(e->followUp, 301);
    EXPECT_EQ(e->keyA, 302);
    EXPECT_EQ(e->type, 304);
    EXPECT_EQ(e->p[0], 305);
    EXPECT_EQ(e->p[6], 311);
    EXPECT_EQ(e->freezeMode, 312);
    EXPECT_EQ(e->cameraRelease, 313);
    EXPECT_EQ(e->moreSimultaneous[0], 314);
    EXPECT_EQ(e->moreSimultaneous[9], 323);
    EXPECT_EQ(table.Find(1)->simultaneous, 200);

    // The writer gives the count and the filled slots in number order.
    Bytes expected;
    put32(expected, 5);
    put32(expected, 1);
    putRecord(expected, 200);
    put32(expected, 3);
    putRecord(expected, 300);
    EXPECT_EQ(table.Write(), expected);
}

TEST(StageEventFile, CountOnlyAndNumbersBeyondTheCount)
{
    Bytes countOnly;
    put32(countOnly, 4);
    StageEventTable table;
    ASSERT_TRUE(table.Parse(countOnly.data(), countOnly.size(), nullptr));
    EXPECT_EQ(table.GetCount(), 4);
    for (RwInt32 n = 1; n <= 4; ++n) EXPECT_EQ(table.Find(n), nullptr);

    // A count of 0 with entries: each is a data error, read and dropped.
    Bytes b;
    put32(b, 0);
    put32(b, 2);
    putRecord(b, 10);
    put32(b, 1);
    putRecord(b, 20);
    debugText.clear();
    SetDebugOutputHook(capture);
    ASSERT_TRUE(table.Parse(b.data(), b.size(), nullptr));
    SetDebugOutputHook(nullptr);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_NE(debugText.find("FALSE"), std::string::npos);
}

TEST(StageEventFile, RefusesTruncatedAndAbsurdFiles)
{
    Bytes whole;
    put32(whole, 2);
    put32(whole, 1);
    putRecord(whole, 0);
    struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"short count", Bytes(whole.begin(), whole.begin() + 3)},
        {"inside a record", Bytes(whole.begin(), whole.end() - 1)},
        {"negative count", [] { Bytes b; put32(b, 0xFFFFFFFFu); return b; }()},
        {"huge count", [] { Bytes b; put32(b, 0x7FFFFFFFu); return b; }()},
    };
    for (auto& c : cases)
    {
        StageEventTable table;
        std::string error;
        EXPECT_FALSE(table.Parse(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(table.GetCount(), 0) << c.what;
    }
}

namespace
{
// The 55 items of an empty stage: every flag and count 0.
Bytes emptyStage()
{
    return Bytes(220, 0);
}

void putPose(Bytes& b, float base)
{
    for (int i = 0; i < 6; ++i) putReal(b, base + static_cast<float>(i));
}

// A stage data file with a few items filled, written item by item.
Bytes sampleStage()
{
    Bytes b;
    put32(b, 1); // 1 player start
    putPose(b, 1);
    put32(b, 0); // 2 no goal
    put32(b, 0); // 3 partner poses
    put32(b, 0); // 4 no boss...
    put32(b, 2); // 5 ...yet two boss points
    putPose(b, 10);
    putPose(b, 20);
    put32(b, 0); // 6 cameras
    put32(b, 1); // 7 one enemy record
    putPose(b, 30);
    put32(b, 7);    // kind
    put32(b, 2);    // spawn word
    put32(b, 0);    // group record
    put32(b, 36);   // value at 36
    put32(b, 40);   // value at 40
    put32(b, 0);    // id
    put32(b, 1);    // 8 one route group
    put32(b, 0);    // slot: enemy record 0
    put32(b, 2);    // two points
    for (int i = 0; i < 6; ++i) putReal(b, 50.0f + static_cast<float>(i));
    for (int item = 9; item <= 12; ++item) put32(b, 0);
    put32(b, 1); // 13 one type-215 record
    put32(b, static_cast<RwUInt32>(-5));
    putPose(b, 60);
    put16(b, 0x1280); // a: low byte 0x80
    put16(b, 3);      // b
    for (int item = 14; item <= 35; ++item) put32(b, 0);
    put32(b, 1); // 36 one switch box
    putReal(b, 0), putReal(b, 0), putReal(b, 0);
    putReal(b, 2), putReal(b, 4), putReal(b, 6);
    put32(b, 9);
    put32(b, 1);
    for (int item = 37; item <= 45; ++item) put32(b, 0);
    put32(b, 1); // 46 one kind-35 record with two pairs
    put32(b, 2);
    for (int i = 0; i < 12; ++i) putReal(b, 70.0f + static_cast<float>(i));
    for (int item = 47; item <= 55; ++item) put32(b, 0);
    return b;
}
} // namespace

TEST(StageDataFile, EmptyStageIsTwoHundredTwentyBytes)
{
    const Bytes b = emptyStage();
    StageData data;
    std::string error;
    ASSERT_TRUE(data.Parse(b.data(), b.size(), &error)) << error;
    EXPECT_FALSE(data.hasPlayerStart);
    EXPECT_TRUE(data.enemies.empty());
    EXPECT_EQ(data.Write(), b);
    EXPECT_EQ(data.WriteBigEndian(), b);
}

TEST(StageDataFile, ReadsItemsInFileOrder)
{
    const Bytes b = sampleStage();
    StageData data;
    std::string error;
    ASSERT_TRUE(data.Parse(b.data(), b.size(), &error)) << error;
    EXPECT_TRUE(data.hasPlayerStart);
    EXPECT_EQ(data.playerStart.position.x, 1);
    EXPECT_EQ(data.playerStart.direction.z, 6);
    // Boss points count only on a stage with a boss.
    EXPECT_EQ(data.bossPoints.size(), 2u);
    EXPECT_EQ(data.GetBossPointCount(), 0);
    ASSERT_EQ(data.enemies.size(), 1u);
    EXPECT_EQ(data.enemies[0].kind, 7);
    EXPECT_EQ(data.enemies[0].spawnValue40, 40);
    ASSERT_EQ(data.enemyRoutes[0].size(), 2u);
    EXPECT_EQ(data.enemyRoutes[0][1].z, 55);
    EXPECT_TRUE(data.enemyRoutes[1].empty());
    ASSERT_EQ(data.objects215.size(), 1u);
    EXPECT_EQ(data.objects215[0].value, -5);
    EXPECT_EQ(data.objects215[0].a, 0x1280);
    EXPECT_EQ(data.objects215[0].b, 3);
    ASSERT_EQ(data.switchBoxes.size(), 1u);
    EXPECT_EQ(data.switchBoxes[0].size.z, 6);
    EXPECT_EQ(data.switchBoxes[0].event, 9);
    ASSERT_EQ(data.special35.size(), 1u);
    ASSERT_EQ(data.special35[0].first.size(), 2u);
    // Each pair is the first point, then the second.
    EXPECT_EQ(data.special35[0].first[0].x, 70);
    EXPECT_EQ(data.special35[0].second[0].x, 73);
    EXPECT_EQ(data.special35[0].first[1].x, 76);
    EXPECT_EQ(data.Write(), b);

    const RwBBox box = StageBoxFromCentre(data.switchBoxes[0].centre, data.switchBoxes[0].size);
    EXPECT_EQ(box.sup.y, 2);
    EXPECT_EQ(box.inf.z, -3);
}

TEST(StageDataFile, BigEndianWriterSwapsWordsAndNarrowsTheShortFields)
{
    StageData data;
    const Bytes b = sampleStage();
    ASSERT_TRUE(data.Parse(b.data(), b.size(), nullptr));
    const Bytes big = data.WriteBigEndian();
    ASSERT_EQ(big.size(), b.size());
    // The first word, the player-start flag 1, big-endian.
    EXPECT_EQ(big[3], 1);
    EXPECT_EQ(big[0], 0);
    // The type-215 record's 16-bit fields: 0x1280 goes out as the low byte
    // 0x80 sign-extended (0xFF80), b as 0x0003.
    const Bytes tail = {0xFF, 0x80, 0x00, 0x03};
    EXPECT_NE(std::search(big.begin(), big.end(), tail.begin(), tail.end()), big.end());
}

TEST(StageDataFile, RefusesBadCountsSlotsAndTruncation)
{
    const Bytes good = sampleStage();
    // Every strict prefix of a valid file ends inside an item.
    for (std::size_t n = 0; n < good.size(); n += 3)
    {
        StageData data;
        EXPECT_FALSE(data.Parse(good.data(), n, nullptr)) << n;
    }
    struct
    {
        const char* what;
        std::size_t offset;
        RwUInt32 value;
    } cases[] = {
        // Items 1 to 6 take 96 bytes; the enemy list's count is next, then
        // its one record, then the route groups' count, slot and points.
        {"enemy count beyond the file", 96, 0x10000000u},
        {"route slot 50", 96 + 4 + 48 + 4, 50},
        {"negative route slot", 96 + 4 + 48 + 4, 0xFFFFFFFFu},
        {"point count beyond the file", 96 + 4 + 48 + 4 + 4, 0x7FFFFFFFu},
    };
    for (auto& c : cases)
    {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[c.offset + static_cast<std::size_t>(i)] = static_cast<RwUInt8>(c.value >> (8 * i));
        StageData data;
        std::string error;
        EXPECT_FALSE(data.Parse(b.data(), b.size(), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(data.enemies.empty()) << c.what;
    }
}
}  // namespace stagefiles_test
