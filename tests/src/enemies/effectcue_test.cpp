// The enemies' effect cues: the cue file read from text written by hand and
// refused whole when it breaks its limits, and the cue players driven by
// enemy doubles whose models carry named frames, with an output double that
// records every effect and sound.
#include "src/effects/MOSpecialEffectPlayingManager.h"

#include "src/common/debugout.h"
#include "src/common/enemyservices.h"
#include "src/effects/SpecEffMan.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"
#include "tests/support/modelparts.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace effectcue_test {

namespace
{
// Static storage lets the debug hook, a lambda without captures, append to it. It outlives each
// test, so SetUp empties it; otherwise a message from an earlier test could satisfy a later
// search.
std::string debugText;

using modelparts::nameFrame;

// Tests drive this double by writing its fields: HP, Defeated and State through props, and
// clipTime directly. Destroying it does not free the clump; the fixture's TearDown does both.
class Enemy : public SmallEnemyDouble
{
public:
    EnemyProperties props;
    RwClump* clump = nullptr;
    RwFrame* hand = nullptr;
    // Each Update advances a cue by 0.1, so a delay of 0.15 is still pending after one frame (0.1)
    // and has run out on the second (0.2). The frame counts in the tests rest on this value.
    RwReal dt = 0.1f;
    RwReal clipTime = 0.0f;

    RwInt32 IsNotDefeated() override { return props.Int(EnemyWord::Defeated) == 0 ? 1 : 0; }
    EnemyProperties* GetProperties() override { return &props; }
    RwClump* GetClump() override { return clump; }
    RwReal GetFrameTime() override { return dt; }
    RwReal GetClipTime() override { return clipTime; }
    // Writes only the state word. The cue players see the change at the next Update, so a state
    // entered and left between two updates goes unnoticed.
    void enter(RwInt32 state) { props.Int(EnemyWord::State) = state; }
};

class Enemies : public SmallEnemyManagerDouble
{
public:
    std::vector<Enemy*> list;
    std::size_t next = 0;
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    // A nonzero restart rewinds the cursor before the read, so that same call already returns the
    // first enemy. Past the end it answers null until the next restart.
    SmallEnemy* NextEnemy(RwInt32 restart) override
    {
        if (restart) next = 0;
        return next < list.size() ? list[next++] : nullptr;
    }
};

struct Played
{
    RwInt32 number;
    // Kept as a pointer, not a copy, so a test can check that the effect was given the frame's own
    // world matrix and not one with equal values.
    const RwMatrix* at;
};

// Hands out handles of its own; an effect ends by itself when a test stops
// its handle behind the cue's back.
class Output : public CueOutput
{
public:
    // Slots are handed out in order of play, so a test can name an effect by its index: handles[1]
    // is the second one played. The ninth play would reuse handles[0].
    SpecEffHandle handles[8];
    int used = 0;
    bool refuse = false;
    std::vector<Played> played;
    std::vector<SpecEffHandle*> looped, stopped;
    // Holds a copy of each matrix, so the position of every single move can still be checked after
    // the frame has moved on.
    std::vector<std::pair<SpecEffHandle*, RwMatrix>> moved;
    std::vector<std::pair<RwInt32, RwInt32>> sounds; // id, loop
    int soundsStopped = 0;
    // Only has to be a non-null pointer that tells a started sound from none; the address of the
    // list serves, and this double does not read through it.
    Sound* fakeSound = reinterpret_cast<Sound*>(&sounds);

    SpecEffHandle* PlayEffect(RwInt32 number, const RwMatrix* matrix) override
    {
        // Recorded before the refusal test, so played counts attempts and not successes. The
        // hurt-loop test relies on this to count retries.
        played.push_back({number, matrix});
        if (refuse) return nullptr;
        SpecEffHandle* h = &handles[used++ % 8];
        // The slot expression has already raised used, so the first effect gets serial 1 and not
        // 0.
        h->SetSerial(static_cast<RwUInt16>(used));
        return h;
    }
    void SetLoop(SpecEffHandle* h) override { looped.push_back(h); }
    void MoveEffect(SpecEffHandle* h, const RwMatrix* m) override { moved.push_back({h, *m}); }
    void StopEffect(SpecEffHandle* h) override
    {
        stopped.push_back(h);
        // Marks the handle itself as ended too, so a cue that asks its handle afterwards does not
        // find a running effect.
        h->Stop();
    }
    SoundHandle PlaySound(RwInt32 id, RwInt32 loop, const RwV3d&) override
    {
        sounds.push_back({id, loop});
        return SoundHandle{fakeSound, static_cast<std::int32_t>(sounds.size())};
    }
    void StopSound(const SoundHandle&) override { ++soundsStopped; }
};

class EffectCues : public StartedEngine
{
protected:
    RwUInt32 arenaSize() const override { return 1024 * 1024; }
    // Plugins extend the engine's objects, so they have to be registered before the first clump or
    // frame is created.
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwUserDataPluginRegister());
    }
    void SetUp() override
    {
        StartedEngine::SetUp();
        SetCueOutput(&output);
        debugText.clear();
        SetDebugOutputHook([](const char* text) { debugText += text; });
    }
    void TearDown() override
    {
        // The players go first, while the models whose frames they follow and the output that
        // stops their effects still exist. The output is taken away only after the clumps are
        // gone.
        manager.Release();
        for (Enemy* e : enemies.list)
        {
            RwClumpDestroy(e->clump);
            delete e;
        }
        SetDebugOutputHook(nullptr);
        SetCueOutput(nullptr);
        StartedEngine::TearDown();
    }

    // An enemy of the kind whose model has a root and a child frame "Hand"
    // standing 5 units up.
    Enemy& enemy(RwInt32 kind, RwInt32 state)
    {
        auto* e = new Enemy;
        e->clump = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(e->clump, root);
        e->hand = RwFrameCreate();
        nameFrame(e->hand, "Hand");
        const RwV3d up{0, 5, 0};
        // The root keeps its identity matrix, so this local offset is also the world position:
        // tests expect y = 5 before any lift.
        RwFrameTranslate(e->hand, &up, rwCOMBINEREPLACE);
        RwFrameAddChild(root, e->hand);
        // The kind is carried in the id's upper digits and the list position keeps ids apart: the
        // first enemy of kind 7 gets 700000, a second enemy of kind 1 gets 100001.
        e->props.Int(EnemyWord::Id) = kind * 100000 + static_cast<RwInt32>(enemies.list.size());
        e->props.Int(EnemyWord::MaxHP) = 5;
        // Equal to MaxHP, so a new enemy counts as unhurt until a test lowers it.
        e->props.Int(EnemyWord::HP) = 5;
        e->enter(state);
        enemies.list.push_back(e);
        return *e;
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            manager.Update();
    }

    // Members are destroyed in reverse order, so the manager goes before the enemies and the
    // output it works with.
    Output output;
    Enemies enemies;
    MOSpecialEffectPlayingManager manager;
};
} // namespace

TEST(CueFile, ReadsTheHandWrittenFile)
{
    // First line: two kinds; then a cue of each kind, a blank line between,
    // CRLF line ends and tabs between some fields.
    const std::string text = "2 1\t7\r\n"
                             "1 4 301 0.25 Hand 2 101 103\r\n"
                             "\r\n"
                             "7\t8 55 0.5 Root 0\r\n";
    CueFile file;
    std::string error;
    ASSERT_TRUE(ReadCueFileText(text, file, &error)) << error;
    EXPECT_EQ(file.kinds, (std::vector<RwInt32>{1, 7}));
    ASSERT_EQ(file.cues.size(), 2u);
    const EffectCue& a = file.cues[0];
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.type, 4);
    EXPECT_EQ(a.number, 301);
    EXPECT_FLOAT_EQ(a.delay, 0.25f);
    EXPECT_STREQ(a.frame, "Hand");
    ASSERT_EQ(a.stateCount, 2);
    EXPECT_EQ(a.states[0], 101);
    EXPECT_EQ(a.states[1], 103);
    EXPECT_TRUE(a.HasState(103));
    EXPECT_FALSE(a.HasState(102));
    const EffectCue& b = file.cues[1];
    EXPECT_EQ(b.kind, 7);
    EXPECT_EQ(b.type, 8);
    EXPECT_STREQ(b.frame, "Root");
    EXPECT_EQ(b.stateCount, 0);
    // Type 8 is a sound cue: the file must still give a frame name, but the cue does not depend on
    // it.
    EXPECT_FALSE(b.UsesFrame());

    CueFile again;
    ASSERT_TRUE(ReadCueFileText(WriteCueFileText(file), again, &error)) << error;
    // Comparing the two written texts shows that writing loses nothing that a second reading and
    // writing would reveal.
    EXPECT_EQ(WriteCueFileText(again), WriteCueFileText(file));
}

TEST(CueFile, FilesBeyondTheLimitsAreRefusedWhole)
{
    const std::string cue = "1 2 301 0 Root 1 101\n";
    std::string manyLines = "1 1\n";
    for (int i = 0; i < 127; ++i)
        manyLines += cue;
    // The announced count matches the 51 ids that follow, so the limit on kinds is the only reason
    // for refusal.
    std::string manyKinds = "51";
    for (int i = 1; i <= 51; ++i)
        manyKinds += " " + std::to_string(i);
    std::string fifteen = "1 2 301 0 Root 15";
    for (int i = 0; i < 15; ++i)
        fifteen += " 101";

    CueFile file;
    std::string error;
    // The largest files within the limits read.
    EXPECT_TRUE(ReadCueFileText(manyLines, file, &error)) << error;
    EXPECT_EQ(file.cues.size(), 127u);
    EXPECT_TRUE(ReadCueFileText("1 1\n" + fifteen + "\n", file, &error)) << error;
    // The name has 19 letters, the longest accepted; the case below adds one more.
    EXPECT_TRUE(ReadCueFileText("1 1\n1 2 301 0 Abcdefghijklmnopqrs 0\n", file, &error)) << error;

    struct Case
    {
        const char* what;
        std::string text;
    };
    // Each text breaks one rule. The long line is 16 characters of cue and 240 spaces, 256 in all.
    // The NUL case passes a length, because a string built from the pointer alone would end at
    // "Ha".
    const Case cases[] = {
        {"128 cue lines", manyLines + cue},
        {"51 kinds", manyKinds + "\n" + cue},
        {"16 state ids", "1 1\n1 2 301 0 Root 16 101 101 101 101 101 101 101 101 101 101 101 "
                         "101 101 101 101 101\n"},
        {"a 20-character frame name", "1 1\n1 2 301 0 Abcdefghijklmnopqrst 0\n"},
        {"fewer kinds than announced", "3 1 2\n" + cue},
        {"a negative kind count", "-1\n" + cue},
        {"a negative state count", "1 1\n1 2 301 0 Root -1\n"},
        {"fewer state ids than announced", "1 1\n1 2 301 0 Root 3 101 102\n"},
        {"a cue without its frame", "1 1\n1 2 301 0\n"},
        {"a cue without its state count", "1 1\n1 2 301 0 Root\n"},
        {"a word where the type belongs", "1 1\n1 two 301 0 Root 0\n"},
        {"a delay that is not a number", "1 1\n1 2 301 nan Root 0\n"},
        {"a line of 256 characters", "1 1\n1 2 301 0 Root 0" + std::string(240, ' ') + "\n"},
        {"an empty file", ""},
        {"a NUL inside a frame name", std::string("1 1\n1 2 301 0 Ha\0nd 0\n", 23)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        error.clear();
        // Planted so that the check below proves a refused read empties the result, and does not
        // merely leave an already empty one alone.
        file.kinds = {99};
        EXPECT_FALSE(ReadCueFileText(c.text, file, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(file.kinds.empty() && file.cues.empty()) << "nothing of it is kept";
    }
}

TEST_F(EffectCues, AnEffectPlaysAtTheNamedFrameWhenTheEnemyEntersTheCuedState)
{
    Enemy& e = enemy(1, 101);
    ASSERT_EQ(manager.LoadText("1 1\n1 2 301 0.15 Hand 2 102 103\n", &enemies), 1);
    ASSERT_EQ(manager.GetPlayerCount(), 1);
    const RwMatrix* hand = RwFrameGetWorldMatrix(e.hand);

    frames(3);
    EXPECT_TRUE(output.played.empty()) << "state 101 is not cued";
    e.enter(102);
    frames(1);
    EXPECT_TRUE(output.played.empty()) << "waits its delay";
    frames(1);
    ASSERT_EQ(output.played.size(), 1u);
    EXPECT_EQ(output.played[0].number, 301);
    EXPECT_EQ(output.played[0].at, hand) << "the frame's world matrix";
    EXPECT_FLOAT_EQ(output.played[0].at->pos.y, 5.0f);
    EXPECT_TRUE(output.looped.empty());
    EXPECT_TRUE(output.moved.empty()) << "a one-shot stays where it started";

    // 102 and 103 are both in the cue's list, so this move is no new entry and must not arm the
    // cue again.
    e.enter(103);
    frames(3);
    EXPECT_EQ(output.played.size(), 1u) << "staying in the list plays nothing more";
    e.enter(101);
    frames(1);
    ASSERT_EQ(output.stopped.size(), 1u) << "leaving the list stops it";
    EXPECT_EQ(manager.GetPlayer(0)->GetCueState(0).effect, nullptr);
}

TEST_F(EffectCues, CuesAtFramesTheModelLacksAreDroppedSoundsKept)
{
    enemy(1, 101);
    ASSERT_EQ(manager.LoadText("1 1\n"
                               "1 2 301 0 Foot 1 101\n"
                               "1 4 302 0 root 1 101\n"
                               "1 6 17 0 Foot 1 101\n",
                               &enemies),
              1);
    EnemyCuePlayer* player = manager.GetPlayer(0);
    // The dropped cue leaves no gap: number 302, second in the file, is now at index 0.
    ASSERT_EQ(player->GetCueCount(), 2);
    EXPECT_EQ(player->GetCueState(0).cue->number, 302) << "\"Root\" in any case is the root";
    EXPECT_EQ(player->GetCueState(1).cue->type, 6);
    EXPECT_NE(debugText.find("Foot"), std::string::npos);
    frames(1);
    ASSERT_EQ(output.played.size(), 1u);
    EXPECT_EQ(output.played[0].number, 302);
    EXPECT_EQ(output.sounds, (std::vector<std::pair<RwInt32, RwInt32>>{{17, 0}}));
}

TEST_F(EffectCues, HurtLoopArmsWhileHurtAndStopsAtDefeat)
{
    Enemy& e = enemy(1, 101);
    // The state list is empty because a type 1 cue goes by HP against MaxHP, not by the state.
    ASSERT_EQ(manager.LoadText("1 1\n1 1 310 0.15 Hand 0\n", &enemies), 1);
    frames(4);
    EXPECT_TRUE(output.played.empty()) << "not hurt";
    e.props.Int(EnemyWord::HP) = 3;
    frames(2);
    ASSERT_EQ(output.played.size(), 1u);
    EXPECT_EQ(output.looped.size(), 1u);
    EXPECT_EQ(output.moved.size(), 1u) << "moved on the frame it fired";
    frames(3);
    EXPECT_EQ(output.played.size(), 1u) << "re-arms only without an effect";
    // One move on the firing frame and one on each of the three frames since.
    EXPECT_EQ(output.moved.size(), 4u);

    e.props.Int(EnemyWord::Defeated) = 1;
    frames(1);
    EXPECT_EQ(output.stopped.size(), 1u) << "defeat stops it at once";
    // Long enough for two more plays at this delay, though the enemy is still hurt: defeat keeps
    // the cue from arming.
    frames(5);
    EXPECT_EQ(output.played.size(), 1u);

    // A refused play leaves nothing held: the cue tries again after another
    // delay.
    e.props.Int(EnemyWord::Defeated) = 0;
    output.refuse = true;
    frames(4);
    // Four frames at a delay of 0.15 make an attempt on the second and the fourth; with the one
    // play from before that is three.
    EXPECT_EQ(output.played.size(), 3u);
}

TEST_F(EffectCues, EachKindOfCueKeepsItsOwnRules)
{
    // Type 3 once per enemy with kind 7's lift; type 4 looping in the list
    // and moved only while staying; type 5 cancelled while pending.
    Enemy& e = enemy(7, 700);
    ASSERT_EQ(manager.LoadText("1 7\n"
                               "7 3 330 0 Hand 1 701\n"
                               "7 4 340 0 Hand 1 701\n"
                               "7 5 350 0.35 Hand 1 701\n",
                               &enemies),
              1);
    e.enter(701);
    frames(1);
    ASSERT_EQ(output.played.size(), 2u);
    EXPECT_EQ(output.played[0].number, 330);
    EXPECT_EQ(output.played[1].number, 340);
    ASSERT_EQ(output.moved.size(), 1u) << "only the type 3 moves on its first frame";
    // The frame stands at 5 and kind 7 adds 15, so the effect is moved to 20.
    EXPECT_FLOAT_EQ(output.moved[0].second.pos.y, 5.0f + 15.0f);
    EXPECT_EQ(output.looped.size(), 1u);
    frames(1);
    EXPECT_EQ(output.moved.size(), 3u) << "now the loop follows too";

    // Two frames have passed, 0.2 of the type 5 cue's 0.35, so it is still pending here.
    e.enter(700);
    frames(1);
    EXPECT_EQ(output.played.size(), 2u) << "the type 5 play was cancelled by leaving";
    ASSERT_EQ(output.stopped.size(), 1u) << "the loop stops; the type 3 keeps playing";
    EXPECT_EQ(output.stopped[0], &output.handles[1]);

    // The type 3 effect ends by itself: the cue is done for good.
    output.handles[0].Stop();
    frames(1);
    EXPECT_EQ(manager.GetPlayer(0)->GetCueState(0).done, 1);
    e.enter(701);
    frames(5);
    std::vector<RwInt32> numbers;
    for (const Played& p : output.played)
        numbers.push_back(p.number);
    // On re-entry 340 plays at once and 350 on the fourth frame, when 0.4 passes its delay of
    // 0.35. 330 does not return, since its cue is done.
    EXPECT_EQ(numbers, (std::vector<RwInt32>{330, 340, 340, 350}));
}

TEST_F(EffectCues, SoundCuesPlayAtTheirTimes)
{
    Enemy& e = enemy(25, 2500);
    ASSERT_EQ(manager.LoadText("1 25\n"
                               "25 6 11 0.15 Root 1 2501\n"
                               "25 7 12 0 Root 1 2502\n"
                               "25 8 13 0.2 Root 1 2503\n",
                               &enemies),
              1);
    e.enter(2501);
    // One frame reaches 0.1 of the 0.15 delay, so the sound is still waiting when the enemy
    // leaves.
    frames(1);
    e.enter(2500);
    frames(1);
    EXPECT_TRUE(output.sounds.empty()) << "leaving cancels the pending one-shot";

    e.enter(2502);
    frames(1);
    EXPECT_EQ(output.sounds, (std::vector<std::pair<RwInt32, RwInt32>>{{12, 1}}));
    e.enter(2500);
    frames(1);
    EXPECT_EQ(output.soundsStopped, 1) << "the loop stops on leaving";

    // Type 8: the first frame in the list only records the clip time; then
    // it sounds on the frame that carries the clip time across the delay.
    output.sounds.clear();
    e.enter(2503);
    // With a delay of 0.2, the opening 0.3 is only recorded. The step from 0.15 to 0.25 sounds,
    // 0.35 does not, the fall to 0.1 stands for the clip starting over, and the step to 0.22
    // sounds again: two in all.
    const RwReal times[] = {0.3f, 0.05f, 0.15f, 0.25f, 0.35f, 0.1f, 0.22f};
    for (RwReal t : times)
    {
        e.clipTime = t;
        frames(1);
    }
    EXPECT_EQ(output.sounds, (std::vector<std::pair<RwInt32, RwInt32>>{{13, 0}, {13, 0}}));
}

TEST_F(EffectCues, EnemiesOfOneKindShareATableButNotTheirStates)
{
    Enemy& a = enemy(1, 101);
    Enemy& b = enemy(1, 102);
    enemy(3, 301);
    enemy(9, 901);
    ASSERT_EQ(manager.LoadText("2 1 3\n1 2 301 0 Hand 1 102\n", &enemies), 1);
    EXPECT_EQ(manager.GetTableCount(), 2) << "kind 9 is not listed";
    ASSERT_EQ(manager.GetPlayerCount(), 3);
    // Both players point at the same cue in the shared table, while effect and timing stay with
    // each player.
    EXPECT_EQ(manager.GetPlayer(0)->GetCueState(0).cue, manager.GetPlayer(1)->GetCueState(0).cue);
    EXPECT_EQ(manager.GetPlayer(2)->GetCueCount(), 0) << "kind 3 is listed without cues";

    frames(1);
    ASSERT_EQ(output.played.size(), 1u) << "only the enemy in state 102";
    EXPECT_EQ(output.played[0].at, RwFrameGetWorldMatrix(b.hand));
    a.enter(102);
    frames(1);
    // Only one play is added: b is still in 102 and does not play again when a enters it.
    ASSERT_EQ(output.played.size(), 2u);
    EXPECT_EQ(output.played[1].at, RwFrameGetWorldMatrix(a.hand));
}

TEST_F(EffectCues, ARefusedFileGivesNoEnemyCues)
{
    enemy(1, 101);
    // The line announces 16 state ids, one above the limit, and lists none.
    EXPECT_EQ(manager.LoadText("1 1\n1 2 301 0 Hand 16\n", &enemies), 0);
    EXPECT_EQ(manager.GetPlayerCount(), 0);
    EXPECT_EQ(manager.GetKindCount(), 0);
    EXPECT_NE(debugText.find("MOSpecEffPlay.txt refused"), std::string::npos);
    // Load looks for the file itself, and its report differs from the refusal's, so the two
    // searches in the collected text cannot be confused.
    EXPECT_EQ(manager.Load(&enemies), 0) << "no file here";
    EXPECT_NE(debugText.find("can't open MOSpecEffPlay.txt"), std::string::npos);
}
}  // namespace effectcue_test
