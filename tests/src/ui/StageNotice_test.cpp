// The stage-start notices through a real UI manager: each notice is a
// message request, and the next one waits until no screen is open and no
// switch is pending.
#include "src/ui/StageNotice.h"

#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/ui/UIManager.h"
#include "tests/src/ui/uirecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
class NoticeTest : public UIRecorded
{
protected:
    void SetUp() override
    {
        UIRecorded::SetUp();
        flow = std::make_unique<GameFlowData>();
        SetGameFlowData(flow.get());
        ui = std::make_unique<UIManager>();
        ui->Init();
        SetUIManager(ui.get());
    }

    void TearDown() override
    {
        SetUIManager(nullptr);
        ui.reset();
        SetUILanguage(nullptr);
        SetGameFlowData(nullptr);
        flow.reset();
        UIRecorded::TearDown();
    }

    // Runs notices until the next message request; the window it asks for
    // opens (screen 11) once the switch has run, and closes when `close`.
    std::int16_t nextMessage()
    {
        ui->SetMessageNumber(0);
        notice.Update(0.016f);
        const std::int16_t message = ui->GetMessageNumber();
        if (message == 0) return 0;
        // While the switch is pending nothing further opens.
        notice.Update(0.016f);
        EXPECT_EQ(ui->GetMessageNumber(), message);
        ui->Update(0.2f);
        ui->SetScreen(UIScreenId::MsgNPC);
        notice.Update(0.016f);
        EXPECT_TRUE(notice.IsWaiting());
        ui->SetScreen(kNoScreen);
        return message;
    }

    std::unique_ptr<GameFlowData> flow;
    std::unique_ptr<UIManager> ui;
    StageNotice notice;
};
} // namespace

TEST_F(NoticeTest, CountNoticeOpensOnceAndClearsItsWord)
{
    flow->unlockCounters[2] = 3; // word 37
    notice.Init();
    EXPECT_EQ(nextMessage(), 17);
    EXPECT_EQ(flow->unlockCounters[2], 0u);
    EXPECT_EQ(nextMessage(), 0);
    EXPECT_EQ(notice.GetStep(), StageNotice::kFinished);
    notice.Update(0.016f);
    EXPECT_EQ(ui->GetMessageNumber(), 0);
}

TEST_F(NoticeTest, NoticesFollowOneAnotherInStepOrder)
{
    struct Case
    {
        std::uint32_t partners[3];
        std::uint32_t counts[5];
        std::vector<std::int16_t> messages;
    };
    const Case cases[] = {
        {{0, 1, 0}, {1, 0, 0, 0, 0}, {10, 12}},
        {{1, 1, 1}, {0, 0, 0, 0, 0}, {9, 10, 11}},
        {{0, 0, 0}, {2, 1, 5, 1, 9}, {13, 14, 17, 18, 21}},
        {{2, 0, 0}, {0, 0, 0, 0, 0}, {}}, // only a flag of 1 counts
    };
    for (const Case& c : cases)
    {
        std::copy(c.partners, c.partners + 3, flow->partnerFlags);
        std::copy(c.counts, c.counts + 5, flow->unlockCounters);
        notice.Init();
        std::vector<std::int16_t> seen;
        for (std::int16_t m = nextMessage(); m != 0 && seen.size() < 10; m = nextMessage())
            seen.push_back(m);
        EXPECT_EQ(seen, c.messages);
        EXPECT_EQ(notice.GetStep(), StageNotice::kFinished);
        for (std::uint32_t word : flow->unlockCounters)
            EXPECT_EQ(word, 0u);
    }
}

TEST_F(NoticeTest, PartnerFlagsAreTakenAtInit)
{
    flow->partnerFlags[1] = 1;
    notice.Init();
    flow->partnerFlags[1] = 0;
    EXPECT_EQ(nextMessage(), 10);
}
