// The partner gallery: the grid's cursor and rows, heads with their locks and
// prices, buying with the dialog, and the partner page with its model.
#include "tests/src/frontend/overlaytestsupport.h"

#include "src/framework/GameStates.h"
#include "src/frontend/IntroWixScreen.h"
#include "src/ui/textMsg.h"

#include <algorithm>
#include <cmath>

namespace introwixscreen_test {

namespace
{
constexpr const char* kTextures[] = {"IntrWix",  "WixHead1", "WixHead2", "LockWix1",
                                     "LockWix2", "IntrFrm",  "BuyNum",   "IntrWix2"};

class IntroWix : public OverlayScreenTest
{
protected:
    void SetUp() override
    {
        OverlayScreenTest::SetUp();
        provideTextures(std::vector<std::string>(std::begin(kTextures), std::end(kTextures)));
        std::vector<int> lines(21, 2);
        lines[4] = 12; // partner 4's page runs over two pages of 10 lines
        writeMessages("intro/IntroWix.TXT", lines);
        grid.Init();
        detail.Init();
        overlay.slots[FrontEndScreen::IntroWix2Screen] = &detail;
    }
    void TearDown() override
    {
        detail.Release();
        grid.Release();
        OverlayScreenTest::TearDown();
    }

    RwTexture* texture(const char* name) { return RwTexDictionaryFindTexture(dictionary, name); }

    IntroWixScreen grid;
    IntroWix2Screen detail;
};

TEST_F(IntroWix, TheCursorWalksTheGridAndItsTwoShownRows)
{
    // Each case: keys from a fresh grid (d down, u up, l left, r right), then
    // the cursor, the top row, the row the frame is on and the sounds.
    const struct
    {
        const char* keys;
        int cursor, topRow, upper;
        int moves;
    } cases[] = {
        {"d", 4, 0, 0, 1},        {"dd", 8, 1, 0, 2}, // rows 1 and 2 shown
        {"ddddd", 20, 4, 0, 5},                       // down to partner 20
        {"dddddd", 20, 4, 0, 5},                      // nothing below 20
        {"ddddrd", 20, 4, 0, 6},                      // 17 down lands on 20
        {"ddddrdu", 16, 4, 1, 7}, {"u", 0, 0, 1, 0},  // row 0: no move, no sound
        {"l", 0, 0, 1, 0},                            // column 0
        {"rrrr", 3, 0, 1, 3},                         // column 3 stops Right
        {"ddddddr", 20, 4, 0, 5},                     // partner 20 stops Right
        {"dddduuu", 4, 1, 1, 7},                      // up again: rows 1 and 2 shown
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys);
        grid.Release();
        grid.Init();
        sound.played.clear();
        for (const char* k = c.keys; *k != 0; ++k)
            press(grid, *k == 'd'   ? &HostDouble::down
                        : *k == 'u' ? &HostDouble::up
                        : *k == 'l' ? &HostDouble::left
                                    : &HostDouble::right);
        grid.Update(0.016f);
        EXPECT_EQ(grid.GetCursor(), c.cursor);
        EXPECT_EQ(grid.GetTopRow(), c.topRow);
        EXPECT_EQ(grid.IsUpperRow(), c.upper);
        EXPECT_EQ(std::count(sound.played.begin(), sound.played.end(), 10007), c.moves);
        // The cursor frame sits on its column and row.
        const float xs[4] = {147, 232, 320, 405};
        EXPECT_EQ(grid.GetCursorFrame().GetX(), xs[c.cursor % 4]);
        EXPECT_EQ(grid.GetCursorFrame().GetY(), c.upper ? 202.0f : 282.0f);
    }
}

TEST_F(IntroWix, HeadsShowTheirCellsLocksAndPricesForTheRowsShown)
{
    record.partnerFlags[9] = 1;  // met: head and price
    record.partnerFlags[10] = 2; // bought
    record.partnerFlags[20] = 1;
    press(grid, &HostDouble::down);
    press(grid, &HostDouble::down); // top row 1: partners 4 to 11
    ASSERT_EQ(grid.GetTopRow(), 1);
    // Cell 5 is partner 9 at u 56, cell 6 partner 10 at u 0 (swapped cells).
    const RwIm2DVertex* nine = grid.GetHead(5).GetVertices();
    const RwIm2DVertex* ten = grid.GetHead(6).GetVertices();
    EXPECT_FLOAT_EQ(nine[0].u, 56.0f / 512.0f);
    EXPECT_FLOAT_EQ(nine[0].v, 49.0f / 128.0f);
    EXPECT_FLOAT_EQ(ten[0].u, 0.0f);
    EXPECT_EQ(grid.GetHead(5).GetTexture(), texture("WixHead1"));
    EXPECT_EQ(grid.GetHead(6).GetTexture(), texture("WixHead1"));
    EXPECT_EQ(grid.GetHead(0).GetTexture(), texture("LockWix1")); // partner 4 not met
    EXPECT_EQ(grid.GetPriceNumber(0).GetValue(), 40);
    EXPECT_EQ(grid.GetPriceNumber(7).GetValue(), 50);
    EXPECT_EQ(grid.GetHead(1).GetX(), 247.0f);
    EXPECT_EQ(grid.GetHead(5).GetY(), 293.0f);

    // Row 4: partners 16 to 20, then three filler cells of WixHead2 that
    // are never locked and have no price.
    for (int i = 0; i < 3; ++i)
        press(grid, &HostDouble::down);
    ASSERT_EQ(grid.GetTopRow(), 4);
    EXPECT_EQ(grid.GetHead(2).GetTexture(), texture("LockWix2")); // partner 18
    EXPECT_EQ(grid.GetHead(4).GetTexture(), texture("WixHead2")); // partner 20, met
    for (int k = 5; k < 8; ++k)
    {
        EXPECT_EQ(grid.GetHead(k).GetTexture(), texture("WixHead2"));
        EXPECT_FLOAT_EQ(grid.GetHead(k).GetVertices()[0].u, 112.0f / 512.0f);
        EXPECT_FLOAT_EQ(grid.GetHead(k).GetVertices()[0].v, 98.0f / 128.0f);
        EXPECT_EQ(grid.GetPriceNumber(k).GetValue(), 0);
    }
    // Coins and prices only for the met partner 20 (cell 4): a coin is the
    // only 13 x 19 quad.
    rec().draws.clear();
    grid.Render();
    int coins = 0;
    for (const RecordedDraw& d : rec().draws)
        if (d.vertices[3].x - d.vertices[0].x == 13.0f &&
            d.vertices[3].y - d.vertices[0].y == 19.0f)
        {
            ++coins;
            EXPECT_EQ(d.vertices[0].x, 163.0f);
            EXPECT_EQ(d.vertices[0].y, 347.0f);
        }
    EXPECT_EQ(coins, 1);
}

TEST_F(IntroWix, DecideBuysAMetPartnerThroughTheDialogAndOpensItsPage)
{
    record.partnerFlags[4] = 1;
    record.money = 35;
    grid.Release();
    grid.Init();
    press(grid, &HostDouble::down); // partner 4, price 40
    sound.played.clear();
    press(grid, &HostDouble::decide);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    EXPECT_FALSE(grid.GetDialog().open);

    record.money = 100;
    sound.played.clear();
    press(grid, &HostDouble::decide);
    EXPECT_TRUE(grid.GetDialog().open);
    EXPECT_EQ(grid.GetDialog().choice, 0);
    // No pulses while highlighted.
    for (int i = 0; i < 3; ++i)
        grid.Update(0.13f);
    EXPECT_GT(grid.GetDialog().no.GetScaleX(), 1.0f);
    EXPECT_EQ(grid.GetDialog().yes.GetScaleX(), 1.0f);
    press(grid, &HostDouble::left);
    EXPECT_EQ(grid.GetDialog().choice, 1);
    EXPECT_EQ(grid.GetDialog().no.GetScaleX(), 1.0f);
    sound.played.clear();
    press(grid, &HostDouble::decide);
    EXPECT_EQ(record.money, 60);
    EXPECT_EQ(record.partnerFlags[4], 2);
    EXPECT_EQ(sound.played, (std::vector<std::int32_t>{10023, 10002}));
    EXPECT_EQ(grid.GetMoneyNumber().GetValue(), 60);
    EXPECT_EQ(overlay.shownNow, std::vector<std::int32_t>{FrontEndScreen::IntroWix2Screen});
    EXPECT_FALSE(grid.GetDialog().open);
    EXPECT_EQ(grid.GetDialog().choice, 0);
    EXPECT_EQ(ModelLog::get().created, std::vector<std::int32_t>{111});
    EXPECT_EQ(detail.GetMessage(), 5);
    ASSERT_NE(detail.GetModel(), nullptr);
    EXPECT_EQ(static_cast<ModelDouble*>(detail.GetModel())->places, 1);

    // Bought now: decide opens the page at once, without a dialog.
    overlay.shownNow.clear();
    sound.played.clear();
    press(grid, &HostDouble::decide);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10002});
    EXPECT_FALSE(grid.GetDialog().open);
    EXPECT_EQ(overlay.shownNow, std::vector<std::int32_t>{FrontEndScreen::IntroWix2Screen});
}

TEST_F(IntroWix, CancelClosesTheDialogFirstThenTheWholeGallery)
{
    record.partnerFlags[0] = 1; // price 0
    grid.Release();
    grid.Init();
    press(grid, &HostDouble::decide);
    ASSERT_TRUE(grid.GetDialog().open);
    press(grid, &HostDouble::cancel);
    EXPECT_FALSE(grid.GetDialog().open);
    EXPECT_TRUE(overlay.shownNow.empty());
    EXPECT_EQ(switcher.requestedSubStateId, kNoState);
    switcher.requestedSubStateId = kNoRequest;
    press(grid, &HostDouble::pause);
    EXPECT_EQ(overlay.shownNow, std::vector<std::int32_t>{-1});
    EXPECT_EQ(switcher.requestedSubStateId, kNoState);
    EXPECT_EQ(sound.played, (std::vector<std::int32_t>{10002, 10003, 10003}));
}

TEST_F(IntroWix, ThePageKeepsTheHeldModelAndPagesItsText)
{
    record.partnerFlags[6] = 2;
    record.partnerFlags[7] = 2;
    detail.ShowPartner(6);
    ModelDouble* six = static_cast<ModelDouble*>(detail.GetModel());
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->character, 104);
    detail.Update(0.5f);
    EXPECT_FLOAT_EQ(six->animated, 0.5f);
    EXPECT_EQ(six->renders, detail.GetPreviewCamera() != nullptr ? 1 : 0);
    // Back to the grid and to partner 6 again: the same model, not placed
    // again, its clip running on.
    press(detail, &HostDouble::cancel);
    EXPECT_EQ(overlay.shownNow.back(), FrontEndScreen::IntroWixScreen);
    EXPECT_EQ(detail.GetMessage(), -1);
    detail.ShowPartner(6);
    EXPECT_EQ(detail.GetModel(), six);
    EXPECT_EQ(six->places, 1);
    EXPECT_EQ(ModelLog::get().created, std::vector<std::int32_t>{104});
    // Partner 7 frees partner 6's preview first.
    detail.ShowPartner(7);
    EXPECT_EQ(ModelLog::get().destroyed, std::vector<std::int32_t>{104});
    EXPECT_EQ(ModelLog::get().created, (std::vector<std::int32_t>{104, 109}));

    // Partner 4's page runs over two pages: decide moves on once, then
    // refuses.
    detail.ShowPartner(4);
    sound.played.clear();
    press(detail, &HostDouble::decide);
    press(detail, &HostDouble::decide);
    EXPECT_EQ(sound.played, (std::vector<std::int32_t>{10002, 10003}));
    // Out-of-range partners are ignored.
    detail.ShowPartner(21);
    detail.ShowPartner(-1);
    EXPECT_EQ(detail.GetMessage(), 5);
}

TEST_F(IntroWix, ThePartnerStandsFortyUnitsInFrontOfThePreviewCameraAtItsPlacement)
{
    // The preview camera's frame at the origin looking along +z: the model
    // faces it 40 units along z, then moves by its placement along its own
    // (turned) axes.
    RwMatrix m{};
    _rwMatrixSetIdentity(&m);
    overlay::FaceCamera(&m, 40.0f);
    EXPECT_FLOAT_EQ(m.pos.z, 40.0f);
    EXPECT_NEAR(m.at.z, -1.0f, 1e-6f);
    EXPECT_NEAR(m.right.x, -1.0f, 1e-6f);
    RwMatrix zero = m;
    detail.PlacePartnerModel(26, &zero); // partner 0: right 1, up -13
    EXPECT_NEAR(zero.pos.x, -1.0f, 1e-5f);
    EXPECT_NEAR(zero.pos.y, -13.0f, 1e-5f);
    EXPECT_NEAR(zero.pos.z, 40.0f, 1e-5f);
    RwMatrix fifteen = m;
    detail.PlacePartnerModel(41, &fifteen); // -40 degrees about up, then -3, -11, -6
    EXPECT_NEAR(std::fabs(fifteen.at.x), std::sin(40.0f * 3.14159265f / 180.0f), 1e-4f);
    EXPECT_NEAR(fifteen.at.y, 0.0f, 1e-6f);
    EXPECT_NEAR(fifteen.pos.y, -11.0f, 1e-4f);
    const float len = std::hypot(fifteen.pos.x, fifteen.pos.z - 40.0f);
    EXPECT_NEAR(len, std::hypot(3.0f, 6.0f), 1e-4f);
}
} // namespace
}  // namespace introwixscreen_test
