// The particle manager: templates and copies, the 50 emitters, start times
// and the limits of its tables.
#include "src/effects/PrtMan.h"

#include "effectsfixture.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test a global particle manager and one readable file, spark.cps, in the folder set
// for effects. Tests ask the manager for instances by file name, start them with Restart, which
// borrows an emitter slot, and move time on through Update. Names with no file behind them serve
// for the failure and table-limit cases.
class PrtManTest : public EffectsTest
{
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        prt.Init();
        SetPrtMan(&prt);
        SetEffectTexturePath("Fx\\any.sev", 0);
        writeText("Fx\\spark.cps", cps(0.1f));
    }
    void TearDown() override
    {
        prt.Release();
        SetPrtMan(nullptr);
        EffectsTest::TearDown();
    }
    PrtMan prt;
};
} // namespace

TEST_F(PrtManTest, OneTemplatePerNameAndCopiesOfIt)
{
    ParticleEffect* first = prt.AddInstance("spark.cps", nullptr, 0.5f, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetKind(), kSpecEffKindParticle);
    EXPECT_FLOAT_EQ(first->GetStartTime(), 0.5f);
    ParticleEffect* copy = prt.AddDelayedInstance("spark.cps", nullptr, 0.25f, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->GetDelay(), 0.25f);
    copy->SetParam(1.0f);
    // The delay is added to the time passed in: 1.0 + 0.25 = 1.25.
    EXPECT_FLOAT_EQ(copy->GetStartTime(), 1.25f);
    EXPECT_EQ(prt.GetTemplateCount(), 1);
    EXPECT_EQ(prt.GetInstanceCount(0), 2);
    EXPECT_EQ(copy->GetSystem()->sizeBlock, first->GetSystem()->sizeBlock);
    // Two instances give a count of 2, so the template is no third holder of the blocks.
    EXPECT_EQ(*first->GetSystem()->sharedCount, 2);
    // A file that cannot be read: the instance exists but never plays.
    ParticleEffect* missing = prt.AddInstance("gone.cps", nullptr, 0.0f, nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Restart(), 0);
    // The unreadable file still takes up a template entry.
    EXPECT_EQ(prt.GetTemplateCount(), 2);
}

TEST_F(PrtManTest, FindFreeInstanceSkipsPlayingOnes)
{
    ParticleEffect* a = prt.AddInstance("spark.cps", nullptr, 0.0f, nullptr);
    ParticleEffect* b = prt.AddInstance("spark.cps", nullptr, 0.0f, nullptr);
    EXPECT_EQ(prt.FindFreeInstance("spark.cps", 0.5f), a);
    // Finding does not reserve: the same instance comes back until Restart makes it play.
    EXPECT_EQ(prt.FindFreeInstance("spark.cps", 0.5f), a);
    EXPECT_FLOAT_EQ(a->GetStartTime(), 0.5f);
    // The time passed to the search replaces both the start time and the delay of the instance
    // found.
    EXPECT_FLOAT_EQ(a->GetDelay(), 0.5f);
    ASSERT_EQ(a->Restart(), 1);
    EXPECT_EQ(prt.FindFreeInstance("spark.cps", 0.0f), b);
    ASSERT_EQ(b->Restart(), 1);
    EXPECT_EQ(prt.FindFreeInstance("spark.cps", 0.0f), nullptr);
    // An unknown name gives null; the search does not create an instance.
    EXPECT_EQ(prt.FindFreeInstance("other.cps", 0.0f), nullptr);
}

TEST_F(PrtManTest, FiftyEmittersAtMost)
{
    std::vector<ParticleEffect*> effects;
    for (int i = 0; i < kPrtEmitterSlots + 1; ++i)
        effects.push_back(prt.AddInstance("spark.cps", nullptr, 0.0f, nullptr));
    for (int i = 0; i < kPrtEmitterSlots; ++i)
    {
        ASSERT_EQ(effects[i]->Restart(), 1) << i;
        // Looping keeps this effect going until it is stopped by hand further down.
        if (i == 0) effects[i]->SetLoop();
    }
    // A restart of a playing effect keeps its own emitter.
    EXPECT_EQ(effects[1]->Restart(), 1);
    EXPECT_EQ(prt.GetSlotsInUse(), kPrtEmitterSlots);
    ParticleEffect* last = effects.back();
    EXPECT_EQ(last->Restart(), 0);
    EXPECT_FALSE(last->IsPlaying());
    // The endless one is stopped: no new particles, and it ends one update
    // after its last particle died, freeing an emitter.
    effects[0]->Stop();
    // The limit of 100 updates, about 3.3 s, ends the loop if the effect does not finish.
    int updates = 0;
    while (effects[0]->IsPlaying() && updates < 100)
    {
        prt.Update(1.0f / 30.0f);
        ++updates;
    }
    EXPECT_FALSE(effects[0]->IsPlaying());
    // The frame belongs to the emitter slot, so it is gone once the slot is handed back.
    EXPECT_EQ(effects[0]->GetFrame(), nullptr);
    EXPECT_EQ(last->Restart(), 1);
    EXPECT_NE(last->GetFrame(), nullptr);
    last->Reset();
    EXPECT_FALSE(last->IsPlaying());
}

TEST_F(PrtManTest, EffectsWaitForTheirStartTime)
{
    ParticleEffect* late = prt.AddInstance("spark.cps", nullptr, 0.3f, nullptr);
    // Restart succeeds and takes a slot at once, although the start time has not come.
    ASSERT_EQ(late->Restart(), 1);
    PrtEmitterSlot* slot = late->GetSystem()->slot;
    prt.Update(0.1f);
    prt.Update(0.1f);
    // The clock is at about 0.2 here, before the start time of 0.3. The next check waits for 0.4,
    // because the update in between lands on 0.3, where float rounding would decide.
    EXPECT_EQ(slot->emitter->numParticles, 0);
    prt.Update(0.1f);
    prt.Update(0.1f);
    EXPECT_GT(slot->emitter->numParticles, 0);
    EXPECT_FLOAT_EQ(prt.GetClock(), 0.4f);
    // Without templates the clock stands still.
    PrtMan empty;
    empty.Init();
    EXPECT_EQ(empty.Update(1.0f), 0);
    EXPECT_EQ(empty.GetClock(), 0.0f);
    SetPrtMan(&prt);
}

TEST_F(PrtManTest, FullTablesRefuseWithADebugText)
{
    for (int i = 0; i < kPrtMaxTemplates; ++i)
        ASSERT_NE(prt.AddInstance(("p" + std::to_string(i) + ".cps").c_str(), nullptr, 0, nullptr),
                  nullptr);
    EXPECT_EQ(prt.AddInstance("one_more.cps", nullptr, 0, nullptr), nullptr);
    EXPECT_NE(debugText().find("one_more.cps particle memory is not enough"), std::string::npos);
    // Starts at 1 because p0.cps got its first instance in the loop above. A full template table
    // does not stop more instances of a known name.
    for (int i = 1; i < kPrtMaxInstances; ++i)
        ASSERT_NE(prt.AddInstance("p0.cps", nullptr, 0, nullptr), nullptr);
    // Cleared so that the exact comparison below sees the next message alone.
    debugText().clear();
    EXPECT_EQ(prt.AddInstance("p0.cps", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(debugText(), "p0.cps particle memory is not enough\n");
    EXPECT_EQ(prt.AddInstance("a_name_of_16_chr.cps", nullptr, 0, nullptr), nullptr);
    // The editor's rewind stops everything.
    ParticleEffect* e = prt.GetInstance(0, 0);
    // p0.cps has no file, so Restart would answer 0; the flag is set by hand to give the rewind
    // something to stop.
    e->SetPlaying(1);
    prt.RewindAll();
    EXPECT_FALSE(e->IsPlaying());
    EXPECT_EQ(e->GetStartTime(), -1.0f);
}
