// The clothes screen: the two icon groups changing places, the cursor's
// wrap, choosing what is owned, and the choice kept for the next stage.
#include "tests/src/frontend/overlaytestsupport.h"

#include "src/frontend/ClothesScreen.h"

#include <cstdio>

namespace
{
// Tests a screen with two icon groups, cloth (focus 0) and weapon (focus 1), of which the focused
// one stands in front. Left and right move the cursor in the front group, up or down swaps the
// groups, and decide passes an owned choice to the stage's figure and the record. Sprites 15 and 7
// belong to the cloth, 16 and 6 to the weapon. Input is ignored during a swap, so a test must let
// the groups settle before its next press. The screen counts positions, while the record and the
// figure hold cloth and weapon numbers.
class Clothes : public OverlayScreenTest
{
protected:
    void SetUp() override
    {
        OverlayScreenTest::SetUp();
        provideTextures({"ClothBG", "ClothFrm", "Clothes", "Clothes2"});
        // A new game's record: cloth 0 (grid position 4) and weapon 2
        // (weapon position 1), both owned.
        record.Reset();
    }

    RwTexture* texture(const char* name) { return RwTexDictionaryFindTexture(dictionary, name); }

    // Frames until the groups stand still.
    int settle(ClothesScreen& screen)
    {
        // Returns the number of updates run, 0 if nothing was moving. The cap of 1000 ends the
        // loop if the movement never does.
        int frames = 0;
        while ((screen.IsSliding() || screen.IsScaling()) && frames < 1000)
        {
            screen.Update(0.016f);
            ++frames;
        }
        return frames;
    }
};

TEST_F(Clothes, OpensOnTheWornClothAndWeaponWithTheWeaponInFront)
{
    ClothesScreen screen;
    screen.Init();
    EXPECT_EQ(screen.GetFocus(), 1);
    EXPECT_EQ(screen.GetClothPosition(), 4);
    EXPECT_EQ(screen.GetWeaponPosition(), 1);
    EXPECT_TRUE(ClothesScreen::ClothOwned(screen.GetClothPosition()));
    EXPECT_TRUE(ClothesScreen::WeaponOwned(screen.GetWeaponPosition()));
    EXPECT_EQ(stage.figure.places, 1);
    EXPECT_EQ(stage.figure.state, 0);
    // The weapon icon in front at 333, 195; the cloth icon behind at 0.685.
    EXPECT_EQ(screen.GetSprite(16).GetX(), 333.0f);
    EXPECT_FLOAT_EQ(screen.GetSprite(15).GetScaleX(), 0.685f);
    EXPECT_EQ(screen.GetSprite(15).GetTexture(), texture("Clothes"));
    // Position 4 is the fifth cell of 101 texels: 404 / 512, about 0.789.
    EXPECT_FLOAT_EQ(screen.GetSprite(15).GetVertices()[0].u, 4.0f * 101.0f / 512.0f);
    EXPECT_FLOAT_EQ(screen.GetSprite(15).GetVertices()[0].v, 102.0f / 512.0f);
    screen.Release();

    // Cloth 12 or more opens with its icon from "Clothes2".
    record.clothesWorn = 17;
    // A second screen is opened because the worn cloth is taken up on Init; the record has to be
    // changed before that.
    ClothesScreen later;
    later.Init();
    EXPECT_EQ(later.GetClothPosition(), 17);
    EXPECT_EQ(later.GetSprite(15).GetTexture(), texture("Clothes2"));
    EXPECT_FLOAT_EQ(later.GetSprite(15).GetVertices()[0].u, 0.0f);
    EXPECT_FLOAT_EQ(later.GetSprite(15).GetVertices()[0].v, 102.0f / 256.0f);
    later.Release();
}

TEST_F(Clothes, TheCursorWrapsInBothGroups)
{
    // Weapon positions run from 0 to 2 and cloth positions from 0 to 21. Right from 21 must give 0
    // and left from 0 must give 21; the cases 1 to 2 and 4 to 5 are plain steps.
    const struct
    {
        bool cloth;
        int start;
        bool right;
        int end;
    } cases[] = {{false, 1, true, 2}, {false, 2, true, 0}, {false, 0, false, 2},
                 {true, 4, true, 5},  {true, 21, true, 0}, {true, 0, false, 21}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.cloth) + " " + std::to_string(c.start));
        // The record holds numbers, so the start position is translated first. The group not under
        // test gets its usual place, cloth position 4 or weapon position 1.
        record.clothesWorn = ClothesScreen::ClothNumber(c.cloth ? c.start : 4);
        record.weapon = ClothesScreen::WeaponNumber(c.cloth ? 1 : c.start);
        ClothesScreen screen;
        screen.Init();
        // The screen opens with the weapon in front, so the cloth has to be brought forward, and
        // come to rest, before its cursor answers.
        if (c.cloth)
        {
            press(screen, &HostDouble::down);
            settle(screen);
        }
        // The swap makes a sound of its own, which must not count with the cursor's.
        sound.played.clear();
        press(screen, c.right ? &HostDouble::right : &HostDouble::left);
        EXPECT_EQ(c.cloth ? screen.GetClothPosition() : screen.GetWeaponPosition(), c.end);
        EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
        screen.Release();
    }
}

TEST_F(Clothes, UpOrDownSwapsTheGroupsAndIgnoresInputWhileTheyMove)
{
    ClothesScreen screen;
    screen.Init();
    press(screen, &HostDouble::up);
    EXPECT_EQ(screen.GetFocus(), 0);
    EXPECT_TRUE(screen.IsSliding());
    EXPECT_TRUE(screen.IsScaling());
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{11120});
    // A second toggle and a step during the move are ignored.
    press(screen, &HostDouble::down);
    press(screen, &HostDouble::right);
    EXPECT_EQ(screen.GetFocus(), 0);
    EXPECT_EQ(screen.GetClothPosition(), 4);
    // 120 by 4 a frame, 0.315 by 0.01: 33 frames with the three above.
    EXPECT_EQ(settle(screen), 30);
    const struct
    {
        int sprite;
        float x, y, scale;
    } placed[] = {
        {15, 333, 195, 1.0f}, {7, 333, 195, 1.0f}, {16, 453, 135, 0.685f}, {6, 453, 135, 0.685f}};
    for (const auto& p : placed)
    {
        SCOPED_TRACE(p.sprite);
        EXPECT_EQ(screen.GetSprite(p.sprite).GetX(), p.x);
        EXPECT_EQ(screen.GetSprite(p.sprite).GetY(), p.y);
        // The scale is built up in steps of 0.01 and so compared with a tolerance; the positions
        // move in whole numbers and must match exactly.
        EXPECT_NEAR(screen.GetSprite(p.sprite).GetScaleX(), p.scale, 1e-5f);
    }
    screen.Release();
}

TEST_F(Clothes, DecideChoosesOnlyWhatIsOwnedAndHoldsThePressedLook)
{
    ClothesScreen screen;
    screen.Init();
    // Weapon position 0 needs its owned word, position 1 never does.
    press(screen, &HostDouble::left);
    sound.played.clear();
    press(screen, &HostDouble::decide);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    EXPECT_TRUE(stage.figure.weapons.empty());
    // Set while the screen is open: ownership is looked up at the moment of decide, so the same
    // press now succeeds.
    record.clothesScreenFlags[0] = 1;
    sound.played.clear();
    press(screen, &HostDouble::decide);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10002});
    EXPECT_EQ(stage.figure.weapons, std::vector<RwInt32>{0});
    // The pressed icon grows to 1.15 and moves 10 up and 10 left, from 333, 195 to 323, 185, so
    // that it grows about its middle and not from its corner.
    EXPECT_FLOAT_EQ(screen.GetSprite(6).GetScaleX(), 1.15f);
    EXPECT_EQ(screen.GetSprite(6).GetX(), 323.0f);
    EXPECT_EQ(screen.GetSprite(6).GetY(), 185.0f);
    // Held: the pressed ring is drawn (140 x 138 at 323, 186).
    overlay.decideDown = true;
    rec().draws.clear();
    screen.Render();
    bool ring = false;
    for (const RecordedDraw& d : rec().draws)
        ring = ring || (d.vertices[0].x == 323.0f && d.vertices[0].y == 186.0f);
    EXPECT_TRUE(ring);
    // Directions do not count while decide is held.
    press(screen, &HostDouble::right);
    EXPECT_EQ(screen.GetWeaponPosition(), 0);
    overlay.decideDown = false;
    // Let go: back to 1.0 at 333, 195.
    overlay.decideReleased = true;
    screen.Update(0.016f);
    // The release lasts one frame; left set, it would be seen again by the presses that follow.
    overlay.decideReleased = false;
    EXPECT_FLOAT_EQ(screen.GetSprite(6).GetScaleX(), 1.0f);
    EXPECT_EQ(screen.GetSprite(6).GetX(), 333.0f);
    EXPECT_FLOAT_EQ(screen.GetSprite(16).GetScaleX(), 1.0f);
    EXPECT_EQ(screen.GetSprite(16).GetX(), 333.0f);

    // Weapon position 1 is weapon 2, always owned.
    press(screen, &HostDouble::right);
    press(screen, &HostDouble::decide);
    // The double keeps every choice it was handed, so weapon 0 from before is still first.
    EXPECT_EQ(stage.figure.weapons, (std::vector<RwInt32>{0, 2}));

    // Cloth: position 5 (cloth 6) not owned, position 4 (cloth 0) owned.
    press(screen, &HostDouble::down);
    settle(screen);
    press(screen, &HostDouble::right);
    sound.played.clear();
    press(screen, &HostDouble::decide);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    // The index is the grid position, 5, while the figure is handed the cloth number, 6.
    record.clothesOwned[5] = 1;
    press(screen, &HostDouble::decide);
    EXPECT_EQ(stage.figure.cloths, std::vector<RwInt32>{6});
    screen.Release();
}

TEST_F(Clothes, TheChoiceIsSavedForTheNextStageAndCancelEndsTheSubState)
{
    // The card has to be formatted before the slot can be saved further down.
    ASSERT_EQ(card.Format(), 1);
    // Without the stage's figure the record still takes the choice.
    struct NoFigure : StageDouble
    {
        MenuCharModel* GetMenuCharModel() override { return nullptr; }
    } noFigure;
    SetStageWorld(&noFigure);
    record.clothesOwned[13] = 1;
    ClothesScreen screen;
    screen.Init();
    EXPECT_EQ(screen.GetRenderCamera() != nullptr, true);
    press(screen, &HostDouble::down);
    settle(screen);
    // Nine steps from the opening position 4 lead to 13, where the cloth number is also 13.
    for (int i = 0; i < 9; ++i)
        press(screen, &HostDouble::right); // position 13
    press(screen, &HostDouble::decide);
    EXPECT_EQ(record.clothesWorn, 13);
    sound.played.clear();
    // Cancel is set by hand, not through press, because the value Update returns is checked: -1
    // once the screen closes.
    host.cancel = true;
    EXPECT_EQ(screen.Update(0.016f), -1);
    host.release();
    EXPECT_EQ(host.screens, std::vector<std::int32_t>{-1});
    EXPECT_EQ(switcher.requestedSubStateId, kNoState);
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    screen.Release();

    ASSERT_EQ(card.SaveSlot(1), 1);
    // Reads the slots back from the card, so the check covers what was stored and not the record
    // in memory.
    ProgressRecord* slots = nullptr;
    ASSERT_EQ(card.LoadSlot(&slots), 1);
    EXPECT_EQ(slots[1].clothesWorn, 13);
    // noFigure is a local of this test, so the stage must not keep pointing at it.
    SetStageWorld(&stage);
}
} // namespace
