// The partner selection: which partners stand in the row and where, the
// cursor with its step-forward and step-back commands, the panel's figures
// and pips, and the dialog back to the stage select.
#include "tests/src/frontend/menutestsupport.h"

#include "src/common/playerservices.h"
#include "src/frontend/SelNpcScreen.h"
#include "tests/support/servicedoubles.h"

namespace
{
// Runs the partner selection against fake partners that record what the screen asks of them, so
// the tests check commands and places, not drawn models. The screen gets its partners through the
// function table kMaker, and makePartner files each one in g_made in the order of making, which
// the tests then read as slot order. A test fills g_allowed, and g_step where it matters, before
// Init, feeds keys through frame() and ends with Release. SetUp clears the other shared lists but
// leaves g_allowed as it was, so a test that calls Init has to set it first.
struct Command
{
    RwInt32 code;
    RwV3d point;
    // The partner queues this event when the command is done; 0 is none.
    RwInt32 event;
};

struct FakePartner : StagePartnerDouble
{
    RwInt32 kind = 0;
    RwMatrix placed{};
    std::vector<Command> commands;
    RwInt32 level = 2, step = 1, rating1 = 5, rating2 = 3, rating3 = 30;
    int updates = 0;

    RwInt32 Place(const RwMatrix* matrix) override
    {
        // A copy, so the check after Init does not depend on the caller's matrix still being
        // there.
        placed = *matrix;
        return 1;
    }
    RwInt32 UpdateCommand(RwReal) override
    {
        ++updates;
        return 1;
    }
    void RunCommand(RwInt32 code, RwInt32 event, std::intptr_t parameter) override
    {
        Command c{code, {0, 0, 0}, event};
        // The parameter carries the address of a point as an integer, and 0 means no point, which
        // leaves (0, 0, 0) on record. The point is copied during the call, so the caller may reuse
        // its own.
        if (parameter != 0) c.point = *reinterpret_cast<const RwV3d*>(parameter);
        commands.push_back(c);
    }
    RwInt32 GetLevel() override { return level; }
    RwInt32 GetStep() override { return step; }
    // The numbers cross over: Param1 gives rating2, Param2 gives rating3 and Param3 gives rating1.
    // The panel test expects 5, 3 and 13 pips in rows 0 to 2, so a screen reading the three in
    // numeric order would fail it.
    RwInt32 GetLevelParam1() override { return rating2; }
    RwInt32 GetLevelParam2() override { return rating3; }
    RwInt32 GetLevelParam3() override { return rating1; }
    RwInt32 GetObjectType() override { return kind; }
};

std::vector<RwInt32> g_allowed;
std::vector<RwInt32> g_preloaded;
std::vector<FakePartner*> g_made;
RwInt32 g_step = 1;

StagePartner* makePartner(RwInt32 type)
{
    auto* p = new FakePartner;
    p->kind = type;
    p->step = g_step;
    // The tests read these pointers between Init and Release, and empty the list before the next
    // Init.
    g_made.push_back(p);
    return p;
}
void preload(RwInt32 type)
{
    g_preloaded.push_back(type);
}
const RwInt32* listAllowed(RwInt32, RwInt32* count)
{
    *count = static_cast<RwInt32>(g_allowed.size());
    // This points into the vector's own storage, so g_allowed must not change while a screen may
    // still read the list.
    return g_allowed.data();
}
const PartnerMaker kMaker = {&makePartner, &preload, &listAllowed};

class PartnerSelect : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        provideMenuTextures({"SelNPCBG", "SelNPC"});
        g_made.clear();
        g_preloaded.clear();
        g_step = 1;
        SetPartnerMaker(&kMaker);
    }
    void TearDown() override
    {
        // The maker is a process-wide pointer, so it is withdrawn before the base fixture shuts
        // down.
        SetPartnerMaker(nullptr);
        MenuScreenTest::TearDown();
    }
    SelNpcScreen screen;
};

TEST_F(PartnerSelect, PartnersStandInFixedOrderAcrossTheRow)
{
    const struct
    {
        std::vector<RwInt32> allowed;
        // The x of each slot in the order the partners are made, not in the order of allowed,
        // which is shuffled on purpose.
        std::vector<float> xs;
    } cases[] = {
        {{110}, {0}},
        {{113, 109}, {17, -18}},
        {{115, 112, 110, 113, 114, 109, 111}, {45, 30, 15, 0, -15, -30, -45}},
    };
    for (const auto& c : cases)
    {
        g_allowed = c.allowed;
        // Without this, g_made[0] would still be the first partner of the round before.
        g_made.clear();
        g_preloaded.clear();
        screen.Init();
        ASSERT_EQ(screen.GetCount(), static_cast<int>(c.xs.size()));
        // There are seven kinds, and those without a place in the row are preloaded instead: two
        // allowed leave five.
        EXPECT_EQ(g_preloaded.size(), 7u - c.xs.size());
        for (std::size_t i = 0; i < c.xs.size(); ++i)
        {
            EXPECT_FLOAT_EQ(g_made[i]->placed.pos.x, c.xs[i]);
            EXPECT_FLOAT_EQ(g_made[i]->placed.pos.y, -7.0f);
            EXPECT_FLOAT_EQ(g_made[i]->placed.pos.z, 125.0f);
            ASSERT_FALSE(g_made[i]->commands.empty());
            EXPECT_EQ(g_made[i]->commands[0].code, 8);
        }
        // Fixed order: 111, 109, 114, 113, 110, 112, 115.
        if (c.xs.size() == 7)
        {
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ(screen.GetKind(i), SelNpcScreen::kKindOrder[i]);
        }
        // The first steps forward to (0, 0, 60).
        ASSERT_EQ(g_made[0]->commands.size(), 2u);
        // The size check above makes index 1 valid, and also shows that Init gives the first
        // partner nothing beyond these two commands.
        EXPECT_EQ(g_made[0]->commands[1].code, 10);
        EXPECT_EQ(g_made[0]->commands[1].point.z, 60.0f);
        if (c.xs.size() == 1)
        {
            // With a single partner neither direction has anywhere to go, so the cursor stays at
            // 0.
            frame(screen, {&MenuHost::right});
            frame(screen, {&MenuHost::left});
            EXPECT_EQ(screen.GetCursor(), 0);
        }
        screen.Release();
    }
}

TEST_F(PartnerSelect, CursorStepsTheNewPartnerForwardAndTheOldOneBack)
{
    g_allowed = {111, 109, 114};
    screen.Init();
    // Drops whatever Init played, so the comparison below sees the key press alone.
    sound.played.clear();
    frame(screen, {&MenuHost::right});
    EXPECT_EQ(screen.GetCursor(), 1);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
    ASSERT_EQ(g_made[1]->commands.back().code, 10);
    EXPECT_EQ(g_made[1]->commands.back().point.y, -7.0f);
    ASSERT_EQ(g_made[0]->commands.back().code, 11);
    // The step back aims at the partner's own place in the row, and the first of three stands at x
    // 27.
    EXPECT_FLOAT_EQ(g_made[0]->commands.back().point.x, 27.0f);
    // The screen's commands end in no stage event.
    for (int i = 0; i < 3; ++i)
        for (const Command& c : g_made[i]->commands)
            EXPECT_EQ(c.event, 0) << i << " " << c.code;
    frame(screen, {&MenuHost::right});
    frame(screen, {&MenuHost::right}); // the last: no wrap
    EXPECT_EQ(screen.GetCursor(), 2);
    frame(screen, {&MenuHost::decide});
    // The choice handed on is the partner's kind, 114, not the cursor's 2.
    EXPECT_EQ(flow->mapEntryChoice, 114);
    EXPECT_EQ(switcher.requestedStateId, 4);
    screen.Release();
}

TEST_F(PartnerSelect, DialogStartsOnNoAndYesGoesBackToTheStageSelect)
{
    g_allowed = {111, 109};
    screen.Init();
    frame(screen, {&MenuHost::cancel});
    ASSERT_TRUE(screen.IsDialogOpen());
    EXPECT_EQ(screen.GetDialogChoice(), 0);
    frame(screen, {&MenuHost::right}); // no stays no; the cursor does not move
    EXPECT_EQ(screen.GetCursor(), 0);
    frame(screen, {&MenuHost::cancel});
    EXPECT_FALSE(screen.IsDialogOpen());
    EXPECT_EQ(switcher.requestedStateId, kNoRequest);
    // Pause opens the same dialog as cancel does.
    frame(screen, {&MenuHost::pause});
    sound.played.clear();
    frame(screen, {&MenuHost::left});
    EXPECT_EQ(screen.GetDialogChoice(), 1);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(switcher.requestedStateId, 5);
    // Comparing the whole list also shows that opening and closing the dialog earlier asked for no
    // screen.
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{FrontEndScreen::StageSelectScreen});
    screen.Release();
}

TEST_F(PartnerSelect, PanelShowsTheFiguresAndPipsHeldToTheirRows)
{
    g_allowed = {111};
    // The panel draws its second figure for a step above 0, so one round expects it absent and the
    // other present.
    for (RwInt32 step : {0, 2})
    {
        g_step = step;
        g_made.clear();
        screen.Init();
        EXPECT_EQ(screen.ShownPips(0), 5);
        EXPECT_EQ(screen.ShownPips(1), 3);
        EXPECT_EQ(screen.ShownPips(2), 13);                // 30 stops at the row's 13 pips
        EXPECT_EQ(screen.GetLevelFigure().GetX(), 101.0f); // level 2
        rec().draws.clear();
        screen.Render();
        // The second figure is recognised by the first vertex of its quad, at (172, 116).
        bool secondFigure = false;
        for (const RecordedDraw& d : rec().draws)
            if (d.vertices[0].x == 172.0f && d.vertices[0].y == 116.0f) secondFigure = true;
        EXPECT_EQ(secondFigure, step > 0);
        screen.Update(0.016f);
        // A single screen update passes on exactly one command update, and neither Init nor Render
        // adds another.
        EXPECT_EQ(g_made[0]->updates, 1);
        screen.Release();
    }
}
} // namespace
