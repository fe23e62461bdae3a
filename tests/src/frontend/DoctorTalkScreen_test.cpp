// The doctor's talk: the doctor placed before the camera, the message of the
// player's progress paged through, and the stage drawing only its screens
// while the talk is open.
#include "tests/src/frontend/overlaytestsupport.h"

#include "src/frontend/DoctorTalkScreen.h"
#include "src/ui/textMsg.h"
#include "tests/support/servicedoubles.h"

namespace
{
// Tests the doctor's talk with a recording partner in the doctor's place. The screen asks the
// partner maker for a type, places the partner before the camera, gives it a command, then
// updates, draws and finally releases it. The message comes from the record's progress, its file
// from the selected character, and decide pages through it until the last page. The counts of
// releases and deletions are static, because they are read after the screen has destroyed the
// partner.
struct DoctorDouble : StagePartnerDouble
{
    RwMatrix placed{};
    std::vector<RwInt32> commands;
    float advanced = 0.0f;
    int renders = 0;
    static int releases;
    static int deleted;
    ~DoctorDouble() override { ++deleted; }
    RwInt32 Place(const RwMatrix* m) override
    {
        // Copies the matrix, so the test can read it after the caller's own is gone.
        placed = *m;
        return 1;
    }
    void RunCommand(RwInt32 code, RwInt32, std::intptr_t) override { commands.push_back(code); }
    RwInt32 UpdateCommand(RwReal dt) override
    {
        advanced += dt;
        return 1;
    }
    RwInt32 Render() override
    {
        ++renders;
        return 1;
    }
    RwInt32 Release() override
    {
        // Only counts. Deleting the object is a separate step, counted in the destructor, and both
        // are expected exactly once.
        ++releases;
        return 1;
    }
};
int DoctorDouble::deleted = 0;
int DoctorDouble::releases = 0;

// Makes the partners and remembers them. The maker takes a plain function, which can carry no
// state, so the log lives in function statics that outlast a test and have to be cleared in SetUp.
// The pointer in last() owns nothing and dangles once the screen has released its partner.
struct PartnerLog
{
    static std::vector<RwInt32>& types()
    {
        static std::vector<RwInt32> t;
        return t;
    }
    static DoctorDouble*& last()
    {
        static DoctorDouble* d = nullptr;
        return d;
    }
    static StagePartner* create(RwInt32 type)
    {
        types().push_back(type);
        last() = new DoctorDouble;
        return last();
    }
};

class DoctorTalk : public OverlayScreenTest
{
protected:
    void SetUp() override
    {
        OverlayScreenTest::SetUp();
        provideTextures({"computer", "DrTalk"});
        PartnerLog::types().clear();
        DoctorDouble::deleted = 0;
        DoctorDouble::releases = 0;
        partners = {&PartnerLog::create, nullptr, nullptr};
        SetPartnerMaker(&partners);
        // Message 1 fits three lines; message 2 runs to seven.
        writeMessages("intro/Doctor.txt", {3, 7});
        writeMessages("intro/Doctor2.txt", {5, 1});
    }
    void TearDown() override
    {
        // The maker is a member of the fixture and must not stay installed after it. The
        // screens-only switch is global, so it is put back for the next test.
        SetPartnerMaker(nullptr);
        SetStageScreensOnly(0);
        OverlayScreenTest::TearDown();
    }
    PartnerMaker partners{};
};

TEST_F(DoctorTalk, TheDoctorStandsBeforeTheCameraAndTheMessageFollowsProgress)
{
    record.stagesOpened = 1;
    DoctorTalkScreen screen;
    screen.Init();
    ASSERT_EQ(PartnerLog::types(), std::vector<RwInt32>{103});
    DoctorDouble* doctor = PartnerLog::last();
    // No main camera: the camera stands at the origin looking along z.
    EXPECT_FLOAT_EQ(doctor->placed.pos.z, 40.0f);
    // The doctor stands 40 in front of the camera and 8 below it; an at of -1 along z turns him to
    // face it.
    EXPECT_FLOAT_EQ(doctor->placed.pos.y, -8.0f);
    EXPECT_NEAR(doctor->placed.at.z, -1.0f, 1e-6f);
    EXPECT_EQ(doctor->commands, std::vector<RwInt32>{8});
    // One opened stage selects message 2, the one with seven lines.
    EXPECT_EQ(DoctorTalkScreen::MessageNumber(), 2u);
    ASSERT_NE(screen.GetText(), nullptr);
    EXPECT_EQ(screen.GetText()->GetLineCount(2), 7);
    EXPECT_FALSE(screen.IsLastPage());

    // Seven lines: two pages on, then decide does nothing.
    const std::vector<std::int32_t> expected[] = {{10007}, {10007}, {}};
    for (const auto& sounds : expected)
    {
        sound.played.clear();
        // Set by hand, not through press, so that the returned value can be checked: the screen
        // keeps naming itself while it stays open.
        host.decide = true;
        EXPECT_EQ(screen.Update(0.016f), FrontEndScreen::DoctorTalkScreen);
        host.release();
        EXPECT_EQ(sound.played, sounds);
    }
    EXPECT_TRUE(screen.IsLastPage());
    EXPECT_GT(doctor->advanced, 0.0f);

    // The background first with depth off, then the doctor, the window.
    rec().draws.clear();
    screen.Render();
    EXPECT_EQ(doctor->renders, 1);
    // Stops the test here if too little was drawn, since the next lines index the first two draws.
    ASSERT_GE(rec().draws.size(), 2u);
    EXPECT_EQ(rec().draws[0].vertices[3].x, 640.0f);
    EXPECT_EQ(rec().draws[1].vertices[0].x, 63.0f);
    EXPECT_EQ(rec().draws[1].vertices[0].y, 295.0f);

    sound.played.clear();
    host.cancel = true;
    EXPECT_EQ(screen.Update(0.016f), -1);
    host.release();
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    EXPECT_EQ(host.screens, std::vector<std::int32_t>{-1});
    EXPECT_EQ(switcher.requestedSubStateId, kNoState);
    screen.Release();
    EXPECT_EQ(DoctorDouble::releases, 1); // the doctor is gone now
    EXPECT_EQ(DoctorDouble::deleted, 1);
}

TEST_F(DoctorTalk, AShortMessageStartsOnItsLastPageAndTheSecondCharacterHasItsOwnFile)
{
    // Stage 0 gives message 1 and stage 1 message 2; the character picks the file. Character 2 at
    // stage 0 reads five lines from "Doctor2.txt", which is too long for one page, while three
    // lines or one already start on the last page.
    const struct
    {
        int character;
        std::int32_t stage;
        int lines;
        bool last;
    } cases[] = {{1, 0, 3, true}, {1, 1, 7, false}, {2, 0, 5, false}, {2, 1, 1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.character) + " " + std::to_string(c.stage));
        flow->selectedCharacter = c.character;
        record.stagesOpened = c.stage;
        DoctorTalkScreen screen;
        screen.Init();
        EXPECT_EQ(screen.GetText()->GetLineCount(DoctorTalkScreen::MessageNumber()), c.lines);
        EXPECT_EQ(screen.IsLastPage() != 0, c.last);
        if (c.last)
        {
            sound.played.clear();
            press(screen, &HostDouble::decide);
            EXPECT_TRUE(sound.played.empty());
        }
        screen.Release();
    }
}

TEST_F(DoctorTalk, TheHomeStageDrawsOnlyItsScreensWhileTheTalkIsOpen)
{
    // Only state 3 turns the switch on. State 4 must leave it at 0, and Release must end at 0 in
    // both.
    for (std::int32_t state : {3, 4})
    {
        SCOPED_TRACE(state);
        switcher.currentStateId = state;
        DoctorTalkScreen screen;
        screen.Init();
        EXPECT_EQ(GetStageScreensOnly(), state == 3 ? 1 : 0);
        screen.Release();
        EXPECT_EQ(GetStageScreensOnly(), 0);
    }
    // Without the partner the screen still opens, pages and closes; its
    // text waits for the doctor.
    SetPartnerMaker(nullptr);
    // The maker is gone, so GetDoctor is null, and Update, Render and Release all have to cope
    // with that.
    DoctorTalkScreen alone;
    alone.Init();
    EXPECT_EQ(alone.GetDoctor(), nullptr);
    alone.Update(0.016f);
    alone.Render();
    alone.Release();
}
} // namespace
