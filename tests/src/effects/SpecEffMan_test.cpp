// The special-effect table, its handles and their serials, on a fake clock
// (the frame times passed to Update).
#include "src/effects/SpecEffMan.h"

#include "effectsfixture.h"

#include <gtest/gtest.h>

namespace
{
// One particle effect per link file; the particles live 0.1 s and the
// emitter 0.2 s, so a one-shot ends well within a second.
const char kSparkSev[] = "*SpecEff_Number:1\r\n"
                         "*LINK_TYPE:0\r\n"
                         "*SpecEffName:spark.cps\r\n"
                         "*Link_Frame:0\r\n"
                         "*X_Y_Z: 0.00, 0.00, 0.00\r\n";

class SpecEffManTest : public EffectsTest
{
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        writeText("SpecEff\\fx.sev", kSparkSev);
        writeText("SpecEff\\spark.cps", cps(0.1f, 0.2f));
    }
    void TearDown() override
    {
        manager.Release();
        EffectsTest::TearDown();
    }

    // Loads a table text for stage 3, character 1.
    bool load(const std::string& table, RwInt32 stage = 3, RwInt32 character = 1)
    {
        writeText("table.txt", table);
        return manager.LoadSpecEffTable("table.txt", SpecEffTableContext{stage, character, 0});
    }

    // Runs the effects until every handle is taken back (at most 2 s).
    void settle()
    {
        for (int i = 0; i < 60; ++i)
            manager.Update(1.0f / 30.0f);
    }

    SpecEffMan manager;
};

// The table as its description has it: a count line, then five lines per
// entry, every line ended by CR LF.
const char kTable[] = "SPECIAL_EFFECT_NUMBER 7\r\n"
                      // 0: stage 3 listed after a blank, then by commas: loaded.
                      "STAGE 1 2,3\r\n"
                      "SEV SpecEff\\fx.sev\r\n"
                      "NUMBER 100\r\n"
                      "MAX 3\r\n"
                      "----\r\n"
                      // 1: "1,2,3" is one token up to the blank: only stage 1 is examined.
                      "STAGE 1,2,3\r\n"
                      "SEV SpecEff\\fx.sev\r\n"
                      "NUMBER 101\r\n"
                      "MAX 3\r\n"
                      "----\r\n"
                      // 2: -1 before any match loads it everywhere.
                      "STAGE 5 6\t-1\r\n"
                      "SEV SpecEff\\fx.sev\r\n"
                      "NUMBER 102\r\n"
                      "MAX 2\r\n"
                      "----\r\n"
                      // 3: the other character's file (compared without regard to case).
                      "STAGE -1\r\n"
                      "SEV SpecEff\\FXC073.SEV\r\n"
                      "NUMBER 103\r\n"
                      "MAX 3\r\n"
                      "----\r\n"
                      // 4: another stage only.
                      "STAGE 4\r\n"
                      "SEV SpecEff\\fx.sev\r\n"
                      "NUMBER 104\r\n"
                      "MAX 3\r\n"
                      "----\r\n"
                      // 5: a maximum beyond the handle slots.
                      "STAGE -1\r\n"
                      "SEV SpecEff\\fx.sev\r\n"
                      "NUMBER 105\r\n"
                      "MAX 500\r\n"
                      "----\r\n"
                      // 6: maximum 1 allows one copy, like 2.
                      "STAGE 3\r\n"
                      "SEV SpecEff\\fx.sev\r\n"
                      "NUMBER 106\r\n"
                      "MAX 1\r\n"
                      "----\r\n";
} // namespace

TEST_F(SpecEffManTest, ReadsTheHandWrittenTable)
{
    ASSERT_TRUE(load(kTable));
    ASSERT_EQ(manager.GetEntryCount(), 7);
    struct Row
    {
        RwInt32 number;
        RwInt16 maximum;
        RwInt16 handles;
    };
    const Row rows[] = {{100, 3, 1}, {-1, 0, 0},   {102, 2, 1}, {-1, 0, 0},
                        {-1, 0, 0},  {105, 51, 1}, {106, 1, 1}};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(manager.GetEffectNumber(i), rows[i].number) << i;
        EXPECT_EQ(manager.GetMaximum(i), rows[i].maximum) << i;
        EXPECT_EQ(manager.GetHandleCount(i), rows[i].handles) << i;
        EXPECT_EQ(manager.GetTemplateLink(i) != nullptr, rows[i].handles == 1) << i;
    }
    // The link path lost its carriage return; the link holds its one item.
    SpecEffLink* link = manager.GetTemplateLink(0);
    EXPECT_STREQ(link->GetName(), "fx.sev");
    EXPECT_EQ(link->GetCount(), 1);
    ASSERT_NE(link->GetItem(0), nullptr);
    EXPECT_NE(link->GetItem(0)->effect, nullptr);
    // The first handle is made at load and its link is a copy of its own.
    SpecEffHandle* first = manager.GetHandle(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetSerial(), kSpecEffUnstamped);
    EXPECT_NE(first->GetLink()->GetItem(0)->effect, link->GetItem(0)->effect);
    // The maximum beyond the slots was reported.
    EXPECT_NE(debugText().find("maximum 500"), std::string::npos);
    EXPECT_NE(GetPrtMan(), nullptr);
}

TEST_F(SpecEffManTest, RefusedRequestsAnswerNull)
{
    ASSERT_TRUE(load(kTable));
    const std::string noted = "Can't find the requested SpecEff ";
    const std::string marks = ", not added?????????????????????\n";
    struct Case
    {
        RwInt32 number;
        bool silent;
    };
    // 201 silently; a number of another stage, of the other character, or
    // one the table lacks, with the debug text.
    const Case cases[] = {{201, true}, {101, false}, {103, false}, {104, false}, {999, false}};
    for (const Case& c : cases)
    {
        debugText().clear();
        EXPECT_EQ(manager.PlaySpecEff(c.number, &identity_), nullptr) << c.number;
        EXPECT_EQ(debugText(), c.silent ? "" : noted + std::to_string(c.number) + marks)
            << c.number;
    }
}

TEST_F(SpecEffManTest, MaximumLessOneCopiesPlayAtOnce)
{
    ASSERT_TRUE(load(kTable));
    // Maximum 3: two copies; maximum 2 and 1: one copy.
    const struct
    {
        RwInt32 number;
        int copies;
    } cases[] = {{100, 2}, {102, 1}, {106, 1}, {105, 50}};
    for (const auto& c : cases)
    {
        std::vector<SpecEffHandle*> handles;
        for (int i = 0; i < c.copies; ++i)
        {
            SpecEffHandle* h = manager.PlaySpecEff(c.number, &identity_);
            ASSERT_NE(h, nullptr) << c.number << " copy " << i;
            handles.push_back(h);
        }
        EXPECT_EQ(manager.PlaySpecEff(c.number, &identity_), nullptr) << c.number;
        for (SpecEffHandle* h : handles)
            h->Stop();
    }
    // A maximum of 500 stops at the 50 handle slots.
    EXPECT_EQ(manager.GetHandleCount(5), kSpecEffHandleSlots);
}

TEST_F(SpecEffManTest, LaterEntryWithTheSameNumberAddsToThePool)
{
    const std::string entry = "STAGE -1\r\nSEV SpecEff\\fx.sev\r\nNUMBER 7\r\nMAX 2\r\n-\r\n";
    ASSERT_TRUE(load("N 2\r\n" + entry + entry));
    SpecEffHandle* a = manager.PlaySpecEff(7, &identity_);
    SpecEffHandle* b = manager.PlaySpecEff(7, &identity_);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(manager.PlaySpecEff(7, &identity_), nullptr);
}

TEST_F(SpecEffManTest, SerialsFollowTheHolderProtocol)
{
    ASSERT_TRUE(load(kTable));
    SpecEffHandle* h = manager.PlaySpecEff(102, &identity_);
    ASSERT_NE(h, nullptr);
    const RwUInt16 kept = h->GetSerial();
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(manager.GetSerialCounter(), 1);
    // Stop answers the new serial: the holder that kept the old one lets go.
    EXPECT_EQ(h->Stop(), kept + 1);
    EXPECT_NE(h->GetSerial(), kept);
    EXPECT_FALSE(h->IsBusy());
    // The stopped handle, its particles still fading, is reused at once.
    SpecEffHandle* again = manager.PlaySpecEff(102, &identity_);
    EXPECT_EQ(again, h);
    EXPECT_EQ(again->GetSerial(), 1);
    // A one-shot is taken back at the first update after it finished, with a
    // serial from the counter.
    int updates = 0;
    while (h->IsBusy() && updates < 100)
    {
        manager.Update(1.0f / 30.0f);
        ++updates;
    }
    EXPECT_FALSE(h->IsBusy());
    EXPECT_GT(updates, 3); // it played for a while first
    EXPECT_EQ(h->GetSerial(), manager.GetSerialCounter());
    EXPECT_EQ(h->GetSerial(), 3);
}

TEST_F(SpecEffManTest, SerialCounterWrapsAfterAThousand)
{
    ASSERT_TRUE(load(kTable));
    for (int i = 0; i <= 1000; ++i)
    {
        SpecEffHandle* h = manager.PlaySpecEff(102, &identity_);
        ASSERT_NE(h, nullptr) << i;
        ASSERT_EQ(h->GetSerial(), i);
        h->Stop();
    }
    EXPECT_EQ(manager.GetSerialCounter(), 1001);
    SpecEffHandle* h = manager.PlaySpecEff(102, &identity_);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetSerial(), 0);
    // Stop wraps a serial of 1000 to 0 as well.
    h->SetSerial(1000);
    EXPECT_EQ(h->Stop(), 0);
    // Taking back wraps the counter from 1000 to 0.
    for (int i = 0; i < 999; ++i)
        manager.PlaySpecEff(102, &identity_)->Stop();
    EXPECT_EQ(manager.GetSerialCounter(), 1000);
    h = manager.PlaySpecEff(102, &identity_);
    EXPECT_EQ(h->GetSerial(), 1000);
    EXPECT_EQ(manager.GetSerialCounter(), 1001);
    settle();
    EXPECT_EQ(h->GetSerial(), 0);
}

TEST_F(SpecEffManTest, LoopingStaysWithTheHandle)
{
    ASSERT_TRUE(load(kTable));
    SpecEffHandle* h = manager.PlaySpecEff(102, &identity_);
    ASSERT_NE(h, nullptr);
    h->SetLoop();
    settle();
    EXPECT_TRUE(h->IsBusy()); // looping: never finished
    h->Stop();
    settle();
    // A later caller that never asks for a loop gets the looping handle.
    SpecEffHandle* again = manager.PlaySpecEff(102, &identity_);
    ASSERT_EQ(again, h);
    settle();
    EXPECT_TRUE(again->IsBusy());
}

TEST_F(SpecEffManTest, MalformedTablesAreRefusedOrCut)
{
    // Missing and empty files: refused with a debug text, nothing made.
    EXPECT_FALSE(manager.LoadSpecEffTable("absent.txt", SpecEffTableContext{}));
    EXPECT_NE(debugText().find("absent.txt"), std::string::npos);
    EXPECT_EQ(manager.PlaySpecEff(100, &identity_), nullptr);
    EXPECT_FALSE(load(""));
    // A count below 1: an empty table, every request fails.
    EXPECT_TRUE(load("N 0\r\nSTAGE -1\r\n"));
    EXPECT_EQ(manager.GetEntryCount(), 0);
    // More entries announced than held: only the complete ones are read.
    debugText().clear();
    EXPECT_TRUE(load("N 40000\r\nSTAGE -1\r\nSEV SpecEff\\fx.sev\r\nNUMBER 9\r\nMAX 2\r\n-\r\n"
                     "STAGE -1\r\nSEV SpecEff\\fx.sev\r\n"));
    EXPECT_EQ(manager.GetEntryCount(), 1);
    EXPECT_NE(debugText().find("announces 40000 entries but holds 1"), std::string::npos);
    EXPECT_NE(manager.PlaySpecEff(9, &identity_), nullptr);
    // A link file that cannot be opened leaves an empty link: the effect
    // "plays" nothing and its handle is taken back at the next update.
    EXPECT_TRUE(load("N 1\r\nSTAGE -1\r\nSEV SpecEff\\none.sev\r\nNUMBER 9\r\nMAX 2\r\n-\r\n"));
    SpecEffHandle* h = manager.PlaySpecEff(9, &identity_);
    ASSERT_NE(h, nullptr);
    manager.Update(0.0f);
    EXPECT_FALSE(h->IsBusy());
}

TEST_F(SpecEffManTest, WriterAndReaderAgree)
{
    std::vector<SpecEffTableEntry> entries = {{{1, 2, 3}, "SpecEff\\fx.sev", 40, 3},
                                              {{-1}, "SpecEff\\fx.sev", 41, 2},
                                              {{7}, "SpecEff\\fx.sev", 42, 2}};
    const std::string text = FormatSpecEffTable(entries);
    EXPECT_EQ(text.substr(0, 36), "SpecEffNumber 3\r\nStage 1 2,3\r\nLink S");
    ASSERT_TRUE(WriteSpecEffTable("written.txt", entries));
    ASSERT_TRUE(manager.LoadSpecEffTable("written.txt", SpecEffTableContext{3, 1, 0}));
    EXPECT_EQ(manager.GetEffectNumber(0), 40);
    EXPECT_EQ(manager.GetEffectNumber(1), 41);
    EXPECT_EQ(manager.GetEffectNumber(2), -1);
}

TEST_F(SpecEffManTest, EnginesLiveWithTheTable)
{
    SetModelEffectEngineMaker(makeFakeModelEngine);
    ASSERT_TRUE(load(kTable));
    FakeModelEngine* engine = lastModelEngine();
    ASSERT_EQ(GetCseManager(), engine);
    EXPECT_EQ(engine->inits, 1);
    manager.Update(0.1f);
    manager.Render();
    EXPECT_EQ(engine->updates, 1);
    EXPECT_EQ(engine->renders, 1);
    manager.Release();
    EXPECT_EQ(GetCseManager(), nullptr);
    EXPECT_EQ(GetPrtMan(), nullptr);
}

TEST_F(EffectsTest, TableLinesLanguageEffectsAndFolders)
{
    const char text[] = "ab\r\ncd\nlast";
    char line[3];
    std::size_t end = ReadTableLine(line, sizeof(line), text, sizeof(text) - 1, 0);
    EXPECT_EQ(end, 3u);
    EXPECT_STREQ(line, "ab"); // the carriage return did not fit
    end = ReadTableLine(line, sizeof(line), text, sizeof(text) - 1, end + 1);
    EXPECT_EQ(end, 6u);
    EXPECT_STREQ(line, "cd");
    end = ReadTableLine(line, sizeof(line), text, sizeof(text) - 1, end + 1);
    EXPECT_EQ(end, sizeof(text) - 1);
    EXPECT_STREQ(line, "la");

    for (RwInt32 n : {543, 545, 547, 700, 705, 710})
        EXPECT_TRUE(IsLanguageEffect(n)) << n;
    for (RwInt32 n : {542, 544, 546, 699, 711})
        EXPECT_FALSE(IsLanguageEffect(n)) << n;

    SetEffectTexturePath("Stage\\SpecEff\\fx.sev", 0);
    EXPECT_STREQ(GetEffectFolder(), "Stage\\SpecEff\\");
    EXPECT_STREQ(GetEffectTextureFolder(), "Stage\\SpecEff\\");
    SetEffectTexturePath("Stage\\SpecEff\\fx.sev", 1);
    EXPECT_STREQ(GetEffectFolder(), "Stage\\SpecEff\\");
    EXPECT_EQ(std::string(GetEffectTextureFolder()).substr(0, 3), "IF_");
    EXPECT_NE(std::string(GetEffectTextureFolder()).find("\\SpecEff\\"), std::string::npos);
}
