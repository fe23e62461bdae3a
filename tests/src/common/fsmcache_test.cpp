// The stage's behaviour cache over a reader double that counts what it is
// asked to read: each file is read at most once per stage, whether it was
// used or refused, and every definition goes back to the reader that made it.
#include "src/common/debugout.h"
#include "src/common/enemyservices.h"
#include "src/common/fsmcache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

class EnemyFsm
{
public:
    std::string name;
};

namespace fsmcache_test {

namespace
{
struct CountingReader : FsmReader
{
    // What each name holds; names not listed cannot be opened.
    std::map<std::string, Result> files;
    std::map<std::string, int> reads;
    std::vector<std::string> freed;
    int live = 0;

    Result Read(const char* name, EnemyFsm** out) override
    {
        ++reads[name];
        auto it = files.find(name);
        if (it == files.end()) return Result::missing;
        if (it->second == Result::read)
        {
            *out = new EnemyFsm{name};
            ++live;
        }
        return it->second;
    }
    void Free(EnemyFsm* fsm) override
    {
        freed.push_back(fsm->name);
        --live;
        delete fsm;
    }
};

std::string debugText;
void capture(const char* text)
{
    debugText += text;
}

class StageFsmCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        debugText.clear();
        SetDebugOutputHook(capture);
        reader.files = {{"en01.fsm", FsmReader::Result::read},
                        {"bad.fsm", FsmReader::Result::refused}};
    }
    void TearDown() override
    {
        SetDebugOutputHook(nullptr);
        SetEnemyMaker(nullptr);
        SetFsmCache(nullptr);
    }
    CountingReader reader;
};
} // namespace

TEST_F(StageFsmCache, ARefusedFileIsReadOncePerStage)
{
    FsmCache cache(&reader);
    cache.Init();
    EnemyFsm* out = reinterpret_cast<EnemyFsm*>(0x1);
    // Every enemy of the kind asks again at its spawn.
    for (int spawn = 0; spawn < 5; ++spawn)
        EXPECT_EQ(cache.LoadFsm("bad.fsm", &out), 0);
    EXPECT_EQ(reader.reads["bad.fsm"], 1);
    EXPECT_EQ(out, reinterpret_cast<EnemyFsm*>(0x1));
    EXPECT_EQ(cache.GetRefusedCount(), 1);
    EXPECT_EQ(cache.GetCount(), 0);
    EXPECT_NE(debugText.find("\"bad.fsm\" refused"), std::string::npos);

    // The next stage reads it once more: the file may have been mended.
    cache.Clear();
    cache.Init();
    EXPECT_EQ(cache.LoadFsm("bad.fsm", &out), 0);
    EXPECT_EQ(cache.LoadFsm("bad.fsm", &out), 0);
    EXPECT_EQ(reader.reads["bad.fsm"], 2);
}

TEST_F(StageFsmCache, MissingFilesAreTriedAgainAndReadFilesShared)
{
    FsmCache cache(&reader);
    EnemyFsm* a = nullptr;
    EnemyFsm* b = nullptr;
    EXPECT_EQ(cache.LoadFsm("en02.fsm", &a), 0);
    EXPECT_EQ(cache.LoadFsm("en02.fsm", &a), 0);
    EXPECT_EQ(reader.reads["en02.fsm"], 2);
    EXPECT_EQ(cache.GetRefusedCount(), 0);

    ASSERT_EQ(cache.LoadFsm("en01.fsm", &a), 1);
    ASSERT_EQ(cache.LoadFsm("en01.fsm", &b), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(reader.reads["en01.fsm"], 1);
    // Names are compared exactly: another spelling is another entry.
    reader.files["EN01.fsm"] = FsmReader::Result::read;
    ASSERT_EQ(cache.LoadFsm("EN01.fsm", &b), 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(cache.GetCount(), 2);

    cache.Clear();
    EXPECT_EQ(reader.live, 0);
    EXPECT_EQ(reader.freed.size(), 2u);
}

TEST_F(StageFsmCache, WithoutItsOwnReaderItReadsThroughTheEnemyMaker)
{
    FsmCache cache;
    EnemyFsm* out = nullptr;
    // No maker: nothing can be read, and the debug output says why.
    EXPECT_EQ(cache.LoadFsm("en01.fsm", &out), 0);
    EXPECT_NE(debugText.find("no behaviour reader"), std::string::npos);
    EXPECT_EQ(reader.reads["en01.fsm"], 0);

    const EnemyMaker maker{nullptr, &reader};
    SetEnemyMaker(&maker);
    SetFsmCache(&cache);
    EXPECT_EQ(LoadFsm("en01.fsm", &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->name, "en01.fsm");
    // The definition goes back to the reader that made it, even when the
    // maker has gone by then.
    SetEnemyMaker(nullptr);
    SetFsmCache(nullptr);
    EXPECT_EQ(LoadFsm("en01.fsm", &out), 0) << "no stage cache";
    cache.Clear();
    EXPECT_EQ(reader.live, 0);
}

TEST_F(StageFsmCache, OverlongNamesAreRefusedUnread)
{
    FsmCache cache(&reader);
    EnemyFsm* out = nullptr;
    const std::string longest(FsmCache::maxNameLength, 'a');
    const std::string tooLong(FsmCache::maxNameLength + 1, 'a');
    EXPECT_EQ(cache.LoadFsm(longest.c_str(), &out), 0);
    EXPECT_EQ(reader.reads[longest], 1);
    EXPECT_EQ(cache.LoadFsm(tooLong.c_str(), &out), 0);
    EXPECT_EQ(reader.reads.count(tooLong), 0u);
    EXPECT_EQ(cache.LoadFsm(nullptr, &out), 0);
}
}  // namespace fsmcache_test
