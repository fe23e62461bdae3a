// The arrays of small enemies: a kind's files read from the stage pack, the
// ids of its enemies, the passes in order, and the clear failure answer of a
// kind whose files cannot be read.
#include "tests/src/enemies/withoutactionclass.h"
#include "src/common/debugout.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/smallenemyarray.h"
#include "src/services/AnimModel.h"

#include "engine/world/rpclumpstream.h"
#include "tests/src/services/animtestfigure.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace smallenemyarray_test {

namespace
{

// Each pass method appends to this list through note(), and a test compares the whole list at
// once, so SetUp empties it before each test.
std::vector<std::string> log;

// Records what the array asks of it; owns the player and the clump it is
// given, as the real enemy does.
class RecordingEnemy final : public SmallEnemyDoubleOf<ArrayedEnemy>
{
public:
    // Static because the array makes its enemies itself, so a test has no instance to set before
    // Init runs.
    static inline bool refuseInit = false;

    RwInt32 Init(AnimModel* a, RwClump* c, EnemyProperties* properties, const char* fsmName,
                 RwInt32 firstLocalState, RwInt32 enemyId) override
    {
        // Refusing comes before the model and clump are stored, so a refused enemy holds neither
        // and its Release frees nothing.
        if (refuseInit) return 0;
        anim = a;
        clump = c;
        id = enemyId;
        hp = properties->Int(EnemyWord::HP);
        EnemyFsm* fsm = nullptr;
        // A result other than 1 fails the running test but does not stop Init, which still returns
        // 1.
        EXPECT_EQ(LoadFsm(fsmName, &fsm), 1);
        first = firstLocalState;
        return 1;
    }
    void Place(const RwV3d& facing, const RwV3d& p) override
    {
        (void)facing;
        position = p;
    }
    RwInt32 MainUpdate() override { return note("main"); }
    RwInt32 MoveUpdate() override { return note("move"); }
    RwInt32 ClearFrameFlags() override { return note("clear"); }
    RwInt32 Render() override { return note("render"); }
    // Clearing both pointers after freeing makes a second call harmless. The model gets its own
    // Release before it is deleted.
    RwInt32 Release() override
    {
        if (anim != nullptr) anim->Release();
        delete anim;
        anim = nullptr;
        if (clump != nullptr) RwClumpDestroy(clump);
        clump = nullptr;
        return 1;
    }
    // Joins the pass name and the enemy's id, so "main" on enemy 1200001 is logged as
    // "main1200001". The 1 it returns serves as the result of the pass.
    RwInt32 note(const char* what)
    {
        log.push_back(std::string(what) + std::to_string(id));
        return 1;
    }

    AnimModel* anim = nullptr;
    RwClump* clump = nullptr;
    RwInt32 id = 0;
    RwInt32 hp = 0;
    RwInt32 first = 0;
    RwV3d position{};
};

ArrayedEnemy* makeRecording()
{
    return new RecordingEnemy;
}

// Two states, numbered kind * 100 + local number (12 * 100 + 1 = 1201), whose timers lead to each
// other, so each "next" names a state that exists.
const char enemyFsm[] = "S\n1 a 2 b 2 0 0 1201 1201 6 16\nT\n0 timer 0 next 1202 0\n"
                        "S\n1 a 1 b 1 0 0 1202 1202 6 16\nT\n0 timer 0 next 1201 0\n";

class EnemyArrays : public animfigure::FigureEngine
{
protected:
    void SetUp() override
    {
        FigureEngine::SetUp();
        cache.Init();
        SetFsmCache(&cache);
        SetArrayedEnemyMaker(makeRecording);
        RecordingEnemy::refuseInit = false;
        log.clear();
    }
    void TearDown() override
    {
        // The maker and the cache pointer are global, so both are unset before the cache is
        // cleared and the fixture goes; otherwise a later test could reach a dead cache.
        SetArrayedEnemyMaker(nullptr);
        SetFsmCache(nullptr);
        cache.Clear();
        FigureEngine::TearDown();
    }

    // The stream holds the kind's clump and animation; the region its files.
    void beginKindPack(const std::vector<NamedFile>& files)
    {
        animfigure::Bytes objects = streambytes::clumpBytes(animfigure::buildFigure(false));
        RwAnimation* walk = animfigure::buildWalk();
        chunkbytes::append(objects, animationChunk(walk));
        // The chunk bytes already hold the animation's data, so the object itself is no longer
        // needed.
        RwAnimationDestroy(walk);
        beginPack(objects, files);
    }

    // Creates kind 12 with its first enemy at (10, 20, 30). The defaults name the good files, so a
    // failure case replaces just the one it wants to break.
    RwInt32 create(SmallEnemyArray& array, const char* fsm = "models\\object\\en12\\en12.fsm",
                   const char* pro = "models\\object\\en12\\en12.pro")
    {
        return array.Create(12, 1, 0, 0, 10, 20, 30, "models\\object\\en12\\en12.dff",
                            "models\\object\\en12\\en12.anm", "models\\object\\en12\\en12.anc", fsm,
                            pro, 1);
    }

    FsmCache cache{&GetPackFsmReader()};
};

} // namespace

TEST_F(EnemyArrays, KindFilesMakeEnemiesWithTheKindsIds)
{
    beginKindPack({{"models\\object\\en12\\en12.pro", "HP x 45\n"},
                   {"models\\object\\en12\\en12.fsm", enemyFsm}});
    SmallEnemyArray array;
    EXPECT_EQ(array.SetDefaults(), 0) << "no block before Create";
    // Ids are kind * 100000 + index: 12 * 100000 + 0 for the enemy Create adds itself, then
    // 1200001 and 1200002. That is why two AddEnemy calls give a count of 3.
    EXPECT_EQ(create(array), 1200000);
    ASSERT_TRUE(array.IsUsable());
    EXPECT_EQ(array.GetKind(), 12);
    EXPECT_STREQ(array.GetFsmName(), "models\\object\\en12\\en12.fsm");
    EXPECT_EQ(array.GetProperties()->Int(EnemyWord::HP), 45);
    EXPECT_EQ(array.AddEnemy(1, 0, 0, 0, 0, 0, 2), 1200001);
    EXPECT_EQ(array.AddEnemy(1, 0, 0, 5, 0, 0, 1), 1200002);
    ASSERT_EQ(array.GetCount(), 3);
    // The cast holds because the maker set in SetUp returns nothing but RecordingEnemy objects.
    auto* first = static_cast<RecordingEnemy*>(array.GetEnemy(0));
    auto* second = static_cast<RecordingEnemy*>(array.GetEnemy(1));
    ASSERT_NE(first->clump, nullptr);
    EXPECT_NE(second->clump, first->clump) << "later enemies get copies";
    EXPECT_NE(second->anim, first->anim);
    EXPECT_EQ(first->hp, 45);
    EXPECT_EQ(second->first, 2);
    EXPECT_FLOAT_EQ(first->position.z, 30.0f);
    EXPECT_EQ(cache.GetCount(), 1) << "one definition for the kind";

    EXPECT_EQ(array.MainPass(), 1);
    // After a full pass the cursor stands one past the last index, here 3 for indices 0 to 2.
    EXPECT_EQ(array.GetCursor(), 3);
    array.MovePass();
    array.ClearPass();
    array.RenderPass();
    EXPECT_EQ(log, (std::vector<std::string>{"main1200000", "main1200001", "main1200002",
                                             "move1200000", "move1200001", "move1200002",
                                             "clear1200000", "clear1200001", "clear1200002",
                                             "render1200000", "render1200001", "render1200002"}));
    EXPECT_EQ(array.Release(), 1);
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_FALSE(array.IsUsable());
    EXPECT_EQ(array.MainPass(), 0) << "no enemy list";
}

TEST_F(EnemyArrays, KindsWhoseFilesCannotBeReadAreNotSpawned)
{
    beginKindPack({{"models\\object\\en12\\en12.pro", "HP x 45\n"},
                   {"models\\object\\en12\\en12.fsm", enemyFsm},
                   {"models\\object\\en12\\bad.fsm", "S\n1 a 1 b 1 0 0 1201 1201 6 99\n"}});
    // bad.fsm differs from the good machine in its action, 99 instead of 16. This object has to
    // outlive the loop, since the refusal depends on 99 having no class.
    const WithoutActionClass noAction99(99);
    std::string text;
    static std::string* sink = nullptr;
    // The hook is a plain function pointer, so its lambda cannot capture text and reaches it
    // through a static pointer. Assigning here, apart from the declaration, points it at the
    // current string even when the test is repeated in one process.
    sink = &text;
    SetDebugOutputHook([](const char* t) { *sink += t; });
    struct
    {
        const char* what;
        const char* fsm;
        const char* pro;
        const char* report;
    } cases[] = {
        {"missing .pro", "models\\object\\en12\\en12.fsm", "models\\object\\en12\\none.pro",
         "can't open .pro"},
        {"missing .fsm", "models\\object\\en12\\none.fsm", "models\\object\\en12\\en12.pro",
         "cannot be read"},
        {"refused .fsm", "models\\object\\en12\\bad.fsm", "models\\object\\en12\\en12.pro",
         "cannot be read"},
    };
    for (const auto& c : cases)
    {
        // Two cases expect the same report, so text left from one would let the next pass without
        // reporting anything.
        text.clear();
        SmallEnemyArray array;
        EXPECT_EQ(create(array, c.fsm, c.pro), 0) << c.what;
        EXPECT_FALSE(array.IsUsable()) << c.what;
        EXPECT_EQ(array.GetCount(), 0) << c.what;
        EXPECT_EQ(array.AddEnemy(0, 0, 0, 0, 0, 0, 1), 0) << c.what;
        EXPECT_EQ(array.MainPass(), 0) << c.what;
        EXPECT_NE(text.find(c.report), std::string::npos) << c.what << ": " << text;
    }
    // An enemy that cannot set itself up, and no enemy class at all (the
    // stream's one model is used up by now: these see no model either).
    RecordingEnemy::refuseInit = true;
    SmallEnemyArray refused;
    EXPECT_EQ(create(refused), 0);
    EXPECT_FALSE(refused.IsUsable());
    // Init is allowed again, so the next failure comes from the absent maker and not from a
    // refusal.
    RecordingEnemy::refuseInit = false;
    SetArrayedEnemyMaker(nullptr);
    SmallEnemyArray noClass;
    EXPECT_EQ(create(noClass), 0);
    EXPECT_NE(text.find("not spawned"), std::string::npos);
    // The hook writes into the local text, so it must be removed before that string is destroyed.
    SetDebugOutputHook(nullptr);
}
}  // namespace smallenemyarray_test
