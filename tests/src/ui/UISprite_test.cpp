/*
 * Checks the positions, colours and texture coordinates that a UI sprite writes to its four
 * vertices, and the number, clock and warning displays that show such sprites. Many tests place
 * one fixed rectangle, change it and compare the corners; drawing goes to a recorder that keeps
 * draw calls and render states. Two further groups cover the defaults of the screen base class and
 * the bounds of the price tables. Services and the current texture dictionary are shared beyond a
 * test, so whoever sets them resets them.
 */
#include "src/ui/UISprite.h"

#include "engine/core/rwmatrix.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "src/ui/InfoPrice.h"
#include "src/ui/LoadingClock.h"
#include "src/ui/UINumber.h"
#include "src/ui/UIScreen.h"
#include "src/ui/uiservices.h"
#include "tests/src/ui/uirecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Corner
{
    float x, y;
};

std::vector<Corner> corners(const UISprite& s)
{
    std::vector<Corner> out;
    for (int i = 0; i < 4; ++i)
        out.push_back({s.GetVertices()[i].x, s.GetVertices()[i].y});
    return out;
}

// Corners are listed in vertex order, which for an unturned quad is top left, bottom left, top
// right, bottom right.
void expectQuad(const UISprite& s, std::initializer_list<Corner> expected)
{
    int i = 0;
    for (const Corner& c : expected)
    {
        EXPECT_NEAR(s.GetVertices()[i].x, c.x, 1e-3f) << "vertex " << i;
        EXPECT_NEAR(s.GetVertices()[i].y, c.y, 1e-3f) << "vertex " << i;
        ++i;
    }
}

class SpriteTest : public UIRecorded
{
protected:
    UISprite sprite;

    // Left 100, top 50, 40 wide and 20 high, so the centre is (120, 60). The texture part starts
    // at (8, 16) and covers 32 x 16 texels of a 64 x 32 picture; the last value goes into rhw.
    void place() { sprite.SetRect(100, 50, 40, 20, 8, 16, 32, 16, 64, 32, 0.1f); }
};

struct SoundCounter : UIGameServices
{
    std::vector<int> sounds;
    int frozen = 0;
    void PlaySE(std::int32_t sound) override { sounds.push_back(sound); }
    int IsStageFrozen() override { return frozen; }
};
} // namespace

TEST_F(SpriteTest, SetRectLaysTheQuadTopLeftBottomLeftTopRightBottomRight)
{
    sprite.Init(nullptr);
    place();
    expectQuad(sprite, {{100, 50}, {100, 70}, {140, 50}, {140, 70}});
    const RwIm2DVertex* v = sprite.GetVertices();
    // The left edge is texel 8 of 64 and the right edge 8 + 32 = 40; the bottom is 16 + 16 = 32 of
    // 32, hence 1.
    EXPECT_FLOAT_EQ(v[0].u, 8.0f / 64);
    EXPECT_FLOAT_EQ(v[0].v, 16.0f / 32);
    EXPECT_FLOAT_EQ(v[3].u, 40.0f / 64);
    EXPECT_FLOAT_EQ(v[3].v, 1.0f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(v[i].emissiveColor, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v[i].rhw, 0.1f);
    }
    sprite.SetAlpha(128);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[i].emissiveColor, 0x80FFFFFFu);
    EXPECT_EQ(sprite.GetAlpha(), 128);
}

TEST_F(SpriteTest, ScalesAboutTheCentreOrTheTopLeft)
{
    place();
    // Doubling gives 80 x 40 about (120, 60): x from 80 to 160, y from 40 to 80.
    sprite.SetScale(2, 2, 0, 0);
    expectQuad(sprite, {{80, 40}, {80, 80}, {160, 40}, {160, 80}});
    place();
    sprite.SetScaleFromBase(2, 2, 0, 0, 0);
    expectQuad(sprite, {{100, 50}, {100, 90}, {180, 50}, {180, 90}});
    place();
    // With 1 as the third argument the last two give the new top left corner; with 0, as above,
    // the stored corner is kept.
    sprite.SetScaleFromBase(1, 1, 1, 10, 20);
    expectQuad(sprite, {{10, 20}, {10, 40}, {50, 20}, {50, 40}});
}

TEST_F(SpriteTest, RotationWrapsAndAFullTurnChangesNothing)
{
    place();
    const std::vector<Corner> before = corners(sprite);
    sprite.SetRotation(360, 0);
    EXPECT_EQ(sprite.GetAngle(), 0.0f);
    // With 1 as the second argument the turn adds to the stored angle. This one and the three
    // below make 4 x 90 = 360, which wraps to 0 and brings the corners back.
    sprite.SetRotation(90, 1);
    // A quarter turn about the centre (120, 60): the 40 x 20 quad stands up.
    float minX = 1e9f, maxX = -1e9f;
    for (const Corner& c : corners(sprite))
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
    EXPECT_NEAR(maxX - minX, 20.0f, 1e-3f);
    for (int i = 0; i < 3; ++i)
        sprite.SetRotation(90, 1);
    EXPECT_EQ(sprite.GetAngle(), 0.0f);
    const std::vector<Corner> after = corners(sprite);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(after[i].x, before[i].x, 1e-3f);
        EXPECT_NEAR(after[i].y, before[i].y, 1e-3f);
    }
}

// A matrix turns and moves the quad's corners about the rectangle's centre;
// the rectangle itself stays, so the centre is still read from it.
TEST_F(SpriteTest, PlacedByAMatrixOnlyItsCornersMove)
{
    sprite.Init(nullptr);
    place();
    RwMatrix turn{};
    // The top left corner lies (-20, -10) from the centre. Along right and up that becomes (10,
    // -20); adding pos (5, 0) and the centre (120, 60) gives (135, 40).
    turn.right = {0, 1, 0};
    turn.up = {-1, 0, 0};
    turn.at = {0, 0, 1};
    turn.pos = {5, 0, 0};
    sprite.PlaceByMatrix(&turn);
    expectQuad(sprite, {{135, 40}, {115, 40}, {135, 80}, {115, 80}});
    EXPECT_EQ(sprite.GetX(), 100.0f);
    EXPECT_EQ(sprite.GetWidth(), 40.0f);
    RwV3d centre{};
    sprite.GetCenter(&centre);
    EXPECT_EQ(centre.x, 120.0f);
    EXPECT_EQ(centre.y, 60.0f);
    sprite.PlaceByMatrix(nullptr);
    expectQuad(sprite, {{135, 40}, {115, 40}, {135, 80}, {115, 80}});
}

TEST_F(SpriteTest, MovesAndScalesTowardTargets)
{
    place();
    // The result is 1 once both axes have arrived. X is clamped to 105 at once, while y goes to
    // 46, 42 and then 40, clamped from 38, in the third call.
    EXPECT_EQ(sprite.MoveToward(105, 40, 10, -4), 0);
    EXPECT_EQ(sprite.GetX(), 105.0f); // the step was larger than the way left
    EXPECT_EQ(sprite.GetY(), 46.0f);
    EXPECT_EQ(sprite.MoveToward(105, 40, 10, -4), 0);
    EXPECT_EQ(sprite.MoveToward(105, 40, 10, -4), 1);
    EXPECT_EQ(sprite.GetY(), 40.0f);

    place();
    // Here 1 means still on the way and 0 means done, the reverse of MoveToward. The second step
    // would reach 1.6 and 0.4 and is clamped to 1.5 and 0.5.
    EXPECT_EQ(sprite.ScaleToward(1.5f, 0.5f, 0.3f, -0.3f), 1);
    EXPECT_FLOAT_EQ(sprite.GetScaleX(), 1.3f);
    EXPECT_FLOAT_EQ(sprite.GetScaleY(), 0.7f);
    EXPECT_EQ(sprite.ScaleToward(1.5f, 0.5f, 0.3f, -0.3f), 0);
    EXPECT_EQ(sprite.GetWidth(), 60.0f);
    EXPECT_EQ(sprite.GetHeight(), 10.0f);

    place();
    // The height would become 35 and is clamped to 30; the top moves from 50 to 40, so the bottom
    // stays at 70. The second call completes the width and still answers 1; 0 comes from the call
    // that finds nothing left to do.
    EXPECT_EQ(sprite.ResizeToward(15, 15, 60, 30, 2), 1);
    EXPECT_EQ(sprite.GetWidth(), 55.0f);
    EXPECT_EQ(sprite.GetHeight(), 30.0f);
    EXPECT_EQ(sprite.GetY(), 40.0f); // grew upward
    EXPECT_EQ(sprite.ResizeToward(15, 15, 60, 30, 2), 1);
    EXPECT_EQ(sprite.ResizeToward(15, 15, 60, 30, 2), 0);
}

TEST_F(SpriteTest, QuarterTurnLayoutsAndTurnedTextureRectangles)
{
    place();
    sprite.SetQuarterTurn(-1, 40, 20);
    expectQuad(sprite, {{140, 50}, {100, 50}, {140, 70}, {100, 70}});
    sprite.MoveBy(1, 1);
    expectQuad(sprite, {{141, 51}, {101, 51}, {141, 71}, {101, 71}});
    sprite.SetQuarterTurn(1, 40, 20);
    expectQuad(sprite, {{101, 71}, {141, 71}, {101, 51}, {141, 51}});

    place();
    // Mode 2 reverses both axes: the first vertex gets the far corner, (32 / 64, 16 / 32), and the
    // last gets (0, 0).
    sprite.SetUVFlip(2, 0, 0, 32, 16, 64, 32, 0);
    const RwIm2DVertex* v = sprite.GetVertices();
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(v[3].u, 0.0f);
    EXPECT_FLOAT_EQ(v[3].v, 0.0f);
    sprite.SetUVFlip(7, 0, 0, 32, 16, 64, 32, 0); // other modes change nothing
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    sprite.SetUV(4, 8, 0, 0, 0, 0, 0, nullptr); // zero sizes keep the stored ones
    EXPECT_FLOAT_EQ(v[3].u, 36.0f / 64);
}

TEST_F(SpriteTest, RenderSetsItsStatesAndDrawsOneStrip)
{
    RwRaster* raster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwTexture* texture = RwTextureCreate(raster);
    sprite.Init(texture);
    place();
    sprite.Render();
    ASSERT_EQ(rec().draws.size(), 1u);
    EXPECT_EQ(rec().draws[0].raster, raster);
    EXPECT_EQ(rec().last(9), 2);
    EXPECT_EQ(rec().last(10), 5);
    EXPECT_EQ(rec().last(11), 6);
    EXPECT_EQ(rec().states.back(), (std::pair<RwInt32, std::intptr_t>{12, 0}));
    // A texture given to Init is the caller's.
    sprite.Release();
    // The count is still 1, so Release has not dropped the caller's reference and the test can
    // destroy the texture itself.
    EXPECT_EQ(texture->refCount, 1);
    RwTextureDestroy(texture);

    UISprite none;
    none.Init(nullptr);
    none.Render();
    EXPECT_EQ(rec().draws.size(), 1u);
    // A texture read by name is the sprite's: here none is found.
    none.SetTextureByName("NoSuchPicture");
    EXPECT_EQ(none.GetTexture(), nullptr);
    // The sprite counts as owner even when the lookup found nothing, so Release has to cope with a
    // null texture.
    EXPECT_EQ(none.IsOwned(), 1);
    none.Release();
}

TEST_F(SpriteTest, NumberDisplaysDrawOnlyTheDigitsTheyNeed)
{
    UINumber compact, plain;
    compact.Init(7, 999, 3, 2, nullptr, 1, 0);
    plain.Init(7, 999, 3, 2, nullptr, 0, 0);
    // Cells are 20 apart, at 10, 30 and 50. Digit sprite 0 is the units: compact puts a lone digit
    // in the first cell, plain keeps it in the last.
    compact.SetRect(10, 20, 16, 16, 0, 0, 16, 16, 256, 32, 20, 0.1f);
    plain.SetRect(10, 20, 16, 16, 0, 0, 16, 16, 256, 32, 20, 0.1f);
    EXPECT_EQ(compact.CountDrawn(), 1);
    EXPECT_EQ(plain.CountDrawn(), 1);
    EXPECT_EQ(compact.GetDigitSprite(0)->GetX(), 10.0f); // the first cell
    EXPECT_EQ(plain.GetDigitSprite(0)->GetX(), 50.0f);   // the third cell

    // Layout 2 cells differ in width per digit: digit 1 is 18 texels wide.
    EXPECT_EQ(plain.SetValue(1000), 0);
    EXPECT_EQ(plain.GetValue(), 7);
    EXPECT_EQ(plain.SetValue(210), 1);
    // Counted from sprite 0, the digits of 210 are 0, 1 and 2. The 1 runs from texel 28 to 46,
    // while the 2 is 28 wide.
    const RwIm2DVertex* tens = plain.GetDigitSprite(1)->GetVertices();
    EXPECT_FLOAT_EQ((tens[3].u - tens[0].u) * 256, 18.0f);
    EXPECT_FLOAT_EQ(tens[0].u * 256, 28.0f);
    const RwIm2DVertex* hundreds = plain.GetDigitSprite(2)->GetVertices();
    EXPECT_FLOAT_EQ((hundreds[3].u - hundreds[0].u) * 256, 28.0f);
    EXPECT_EQ(plain.CountDrawn(), 3);
    compact.SetValue(42);
    EXPECT_EQ(compact.GetDigitSprite(1)->GetX(), 10.0f);
    EXPECT_EQ(compact.GetDigitSprite(0)->GetX(), 30.0f);
    compact.Release();
    plain.Release();

    // Unused facilities: the count-up reaches the maximum; the label's text.
    UINumber counter;
    counter.Init(0, 50, 2, 0, nullptr, 0, 1);
    EXPECT_EQ(counter.CountUp(0.03f), 1);
    EXPECT_EQ(counter.CountUp(0.03f), 0);
    EXPECT_EQ(counter.GetValue(), 50);
    EXPECT_EQ(counter.CountDrawn(), 2);
    counter.Release();
    WideNumberLabel label;
    label.Create(1, 2, u"x");
    label.Add(-12);
    EXPECT_EQ(std::u16string(label.Get()->text), u"-12");
    label.Free();
}

TEST_F(SpriteTest, LoadingClockTurnsAQuarterTurnPerSecond)
{
    LoadingClock clock;
    clock.Init();
    expectQuad(clock.GetSprite(), {{520, 375}, {520, 439}, {584, 375}, {584, 439}});
    // 45 steps of 0.1 s are 4.5 s, or 405 degrees, which wraps to 45.
    for (int i = 0; i < 45; ++i)
        clock.Update(0.1f);
    EXPECT_NEAR(clock.GetAngle(), 45.0f, 1e-3f);
    clock.Release();
}

TEST_F(SpriteTest, WarningCounterPlaysOnceAndClampsToItsDigits)
{
    SoundCounter services;
    SetUIGameServices(&services);
    // The sheet comes from the current dictionary.
    RwTexDictionary* dictionary = RwTexDictionaryCreate();
    RwTexture* sheet =
        RwTextureCreate(RwRasterCreate(8, 8, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888));
    RwTextureSetName(sheet, "Warning");
    RwTexDictionaryAddTexture(dictionary, sheet);
    // Has to be current before Create, which finds the sheet there by its name.
    RwTexDictionarySetCurrent(dictionary);
    WarningCounter warning;
    warning.Create();
    warning.Render(); // a value of 0 hides it
    EXPECT_TRUE(rec().draws.empty());
    // The sound comes once: the repeated 5 adds none, and -3 neither sounds nor changes the
    // digits, which still show 05 below.
    warning.SetValue(5);
    warning.SetValue(5);
    warning.SetValue(-3);
    EXPECT_EQ(services.sounds, std::vector<int>{kWarningSound});
    const SheetDigits& digits = *warning.GetDigits();
    // In this row the digits are 43 texels apart: 0 at 188 and 5 at 188 + 5 x 43 = 403.
    EXPECT_FLOAT_EQ(digits.GetSprite(1)->GetVertices()[0].u * 512, 188.0f); // tens: 0
    EXPECT_FLOAT_EQ(digits.GetSprite(0)->GetVertices()[0].u * 512, 403.0f); // units: 5
    EXPECT_EQ(digits.GetSprite(1)->GetX(), 277.0f);
    EXPECT_EQ(digits.GetSprite(0)->GetX(), 320.0f);
    // More digits than the display holds: it shows its largest number.
    warning.SetValue(123);
    EXPECT_FLOAT_EQ(digits.GetSprite(1)->GetVertices()[0].u * 512, 274.0f);
    EXPECT_FLOAT_EQ(digits.GetSprite(1)->GetVertices()[0].v * 128, 48.0f);
    warning.Render();
    EXPECT_EQ(rec().draws.size(), 2u);
    services.frozen = 1;
    warning.Render();
    EXPECT_EQ(rec().draws.size(), 2u);
    warning.Release();
    EXPECT_EQ(sheet->refCount, 1);
    RwTexDictionarySetCurrent(nullptr);
    RwTexDictionaryDestroy(dictionary);
    SetUIGameServices(nullptr);
}

TEST(UIScreenTest, DefaultsDoNothingAndQueriesAnswerZero)
{
    struct Plain : UIScreen
    {
        int renders = 0;
        void Render() override { ++renders; }
    };
    UIScreen* screen = new Plain;
    screen->Init();
    EXPECT_EQ(screen->Update(0.1f), -1);
    EXPECT_EQ(screen->HandleInput(1, 2), 0);
    EXPECT_EQ(screen->HandleInputTimed(1, 2), 0);
    EXPECT_EQ(screen->SlidePanels(1, 1), 0);
    screen->OnCloseRequest();
    screen->OnOpen();
    EXPECT_EQ(screen->KeepOpen(), 0);
    EXPECT_EQ(screen->IsWaiting(), 0);
    screen->SetLetterbox(1);
    screen->ShowItemPopup(3);
    EXPECT_EQ(screen->SetEventMark(5), 0);
    EXPECT_EQ(screen->SendEventCode(305), 0);
    screen->OnPauseClose();
    screen->OnLeave();
    screen->Render();
    EXPECT_EQ(static_cast<Plain*>(screen)->renders, 1);
    // Release does not free the object, hence the delete. That goes through the base pointer and
    // so needs a virtual destructor in UIScreen.
    screen->Release();
    delete screen;
}

TEST(InfoPriceTest, TablesAndBounds)
{
    EXPECT_EQ(GetPartnerPrice(20), 100);
    // Index 12 is within bounds and still gives 0, so a caller cannot take 0 as the sign of a bad
    // index.
    EXPECT_EQ(GetPartnerPrice(12), 0);
    EXPECT_EQ(GetPartnerPrice(4), 40);
    EXPECT_EQ(GetMusicPrice(9), 0);
    EXPECT_EQ(GetMusicPrice(8), 150);
    EXPECT_EQ(GetMoviePrice(0), 0);
    EXPECT_EQ(GetMoviePrice(15), 200);
    EXPECT_EQ(GetPrice4(33), 100);
    for (int bad : {-1, 21, 1000})
        EXPECT_EQ(GetPartnerPrice(bad), 0);
    EXPECT_EQ(GetMusicPrice(10), 0);
    EXPECT_EQ(GetMoviePrice(16), 0);
    EXPECT_EQ(GetPrice4(34), 0);
    ResetPrices();
}
