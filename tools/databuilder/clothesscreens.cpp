/*
 * Draws the clothes screen's textures and builds the table rows that cut its labels out of the
 * words' sheet. One index, 0 for the title, then the clothes, then the weapons, ties the labels
 * together: it picks the words, the band on the sheet and the table row. The words' sheet is drawn
 * from those same rows, so the drawn and the looked-up places agree. The icon sheets use the same
 * two position tables, which keeps icons and labels in step.
 */
#include "tools/databuilder/clothesscreens.h"

#include "tools/databuilder/canvas.h"
#include "tools/databuilder/stagezero.h"

#include <cstdlib>

namespace databuilder
{

namespace
{
// The top byte is dropped and alpha keeps its default of 255, so a clear colour has to be written
// out as a Colour.
Colour colourOf(std::uint32_t rgb)
{
    return Colour{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
}

// Grid position to cloth number, and weapon position to weapon number.
constexpr int kClothNumber[22] = {8,  2,  10, 4,  0,  6,  11, 5,  3,  9,  1,
                                  7,  12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
// The labels add 1 to the number: weapon position 1 holds number 2 and reads "W3" on its icon and
// "WEAPON 3" in words.
constexpr int kWeaponNumber[3] = {0, 2, 1};
constexpr int kTitleRow = 2, kFirstClothRow = 3, kFirstWeaponRow = 25, kRows = 26;
constexpr int kWordsSize = 512, kBand = 32, kBandsPerColumn = 16;

std::string rowWords(int index)
{
    if (index == 0) return "CLOTHES";
    if (index <= 22) return "CLOTH " + std::to_string(kClothNumber[index - 1] + 1);
    return "WEAPON " + std::to_string(kWeaponNumber[index - 23] + 1);
}

// Bands fill the left column from the top, then the right one: index 15 lies at (0, 480), index 16
// at (256, 0) and the last, 25, at (256, 288).
void bandOf(int index, int& u, int& v)
{
    u = (index / kBandsPerColumn) * 256;
    v = (index % kBandsPerColumn) * kBand;
}

// The screen lays both side arrows the same quarter turn, which takes up to
// left: the left arrow (which is also the up arrow) points up and the right
// arrow down on the sheet.
void arrow(Canvas& c, int x, int y, int w, int h, Colour colour, bool down = false)
{
    for (int dy = 0; dy < h; ++dy)
    {
        // The width grows by whole-number division from the tip to the full w at the base: with w
        // 70 and h 42 the first row of an up arrow is 1 wide and its last 70; a down arrow runs
        // the other way.
        const int reach = w * (down ? h - dy : dy + 1) / h;
        c.fill(x + (w - reach) / 2, y + dy, reach, 1, colour);
    }
}

// The ground is inset by 6 on all four sides of the 101 by 102 cell (6 + 89 + 6 and 6 + 90 + 6),
// so the sheet's own colour stays as a border.
void cell(Canvas& c, int u, int v, Colour ground, const std::string& words)
{
    c.fill(u + 6, v + 6, 89, 90, ground);
    c.text(u, v, 101, 102, words, 1, Colour{255, 255, 255});
}

DictionaryTexture background()
{
    Canvas c(512, 256, 2, colourOf(clothesPanel));
    c.frame(0, 0, 420, 256, 4, Colour{255, 255, 255});
    c.gradient(12, 54, 194, 194, Colour{255, 230, 240}, Colour{200, 150, 170});
    return c.texture("ClothBG");
}

DictionaryTexture frameBars()
{
    Canvas c(512, 128, 2, Colour{200, 60, 110});
    c.frame(0, 0, 410, 34, 3, Colour{110, 20, 50});
    c.frame(0, 34, 410, 37, 3, Colour{110, 20, 50});
    return c.texture("ClothFrm");
}

DictionaryTexture iconSheet()
{
    Canvas c(512, 512, 1, Colour{200, 60, 110});
    for (int p = 0; p < 3; ++p)
        cell(c, p * 101, 0, colourOf(clothesWeapon), "W" + std::to_string(kWeaponNumber[p] + 1));
    // Clothes start one cell row below the weapons, five to a row: position 11 lands at (101,
    // 306), shows cloth number 7 and reads "8". The next cell to the right, at x 202, is the
    // weapon frame's.
    for (int p = 0; p < 12; ++p)
        cell(c, (p % 5) * 101, (p / 5 + 1) * 102, colourOf(ClothesIconColour(kClothNumber[p])),
             std::to_string(kClothNumber[p] + 1));
    const Colour gold{255, 210, 80}, white{255, 255, 255};
    // Canvas fills overwrite and do not blend, so a fill with alpha 0 cuts a clear hole in the
    // sheet's ground; it must come before the frame or ring drawn in it.
    c.fill(202, 306, 101, 102, Colour{0, 0, 0, 0});
    c.frame(202, 306, 101, 102, 5, gold); // the weapon frame
    c.fill(303, 306, 101, 102, Colour{0, 0, 0, 0});
    c.frame(303, 306, 101, 102, 5, gold); // the cloth frame
    c.fill(404, 306, 108, 110, Colour{0, 0, 0, 0});
    c.ring(458, 361, 46, 52, white); // the pressed ring
    c.fill(404, 416, 101, 96, Colour{0, 0, 0, 0});
    // The body is filled after the ring and covers its lower part (the ring reaches y 466, the
    // body starts at 456), which leaves the upper arc as the shackle.
    c.ring(454, 448, 12, 18, colourOf(clothesLock)); // the lock: shackle and body
    c.fill(434, 456, 41, 34, colourOf(clothesLock));
    c.fill(404, 0, 101, 102, Colour{0, 0, 0}); // the shade
    c.fill(146, 408, 254, 43, Colour{200, 60, 110}); // the side bars
    c.frame(146, 408, 254, 43, 3, Colour{110, 20, 50});
    c.frame(146, 451, 254, 29, 3, Colour{110, 20, 50});
    arrow(c, 75, 452, 70, 42, white, true); // right, left and up arrows
    arrow(c, 75, 410, 70, 42, white);
    arrow(c, 0, 456, 76, 48, gold, true); // lit
    arrow(c, 0, 408, 76, 48, gold);
    return c.texture("Clothes");
}

DictionaryTexture iconSheetTwo()
{
    Canvas c(512, 256, 1, Colour{200, 60, 110});
    // Positions carry on from the first sheet but the cells restart at the corner: position 12 is
    // at (0, 0) and 21 at (404, 102).
    for (int p = 12; p < 22; ++p)
        cell(c, ((p - 12) % 5) * 101, ((p - 12) / 5) * 102,
             colourOf(ClothesIconColour(kClothNumber[p])), std::to_string(kClothNumber[p] + 1));
    return c.texture("Clothes2");
}
} // namespace

std::uint32_t ClothesIconColour(int clothNumber)
{
    return StageZeroClothColour(clothNumber + 1);
}

std::vector<std::pair<int, MutiRecordSpec>> ClothesScreenRows()
{
    std::vector<std::pair<int, MutiRecordSpec>> rows;
    for (int i = 0; i < kRows; ++i)
    {
        int u = 0, v = 0;
        bandOf(i, u, v);
        // The size on the screen is also the size in texels, so labels are shown unscaled. It must
        // fit a band of 256 by 32: the title's 240 by 32 uses the full height.
        const int x = i == 0 ? 200 : clothesLabel[0], y = i == 0 ? 42 : clothesLabel[1];
        const int w = i == 0 ? 240 : clothesLabel[2], h = i == 0 ? 32 : clothesLabel[3];
        rows.push_back({kTitleRow + i, MutiRecordSpec{clothesWordsSheet, 0, x, y, w, h, u, v, w, h,
                                                      kWordsSize, kWordsSize, 0}});
    }
    return rows;
}

std::string ClothesScreenRowWords(int row)
{
    // Rows 2 to 27 give index 0 to 25; a row outside them gives an empty string.
    const int index = row - kTitleRow;
    return index >= 0 && index < kRows ? rowWords(index) : "";
}

DictionaryTexture ClothesWordsPicture()
{
    // Stored at half its declared size: every stage pack holds it.
    Canvas c(kWordsSize, kWordsSize, 2, Colour{0, 0, 0, 0});
    // The words are centred in the very rectangle the row reads, so changing a label's size moves
    // both together.
    for (const auto& [row, spec] : ClothesScreenRows())
        c.text(spec.u, spec.v, spec.texelWidth, spec.texelHeight, ClothesScreenRowWords(row), 1,
               colourOf(clothesInk));
    return c.texture(clothesWordsSheet);
}

// For an unknown name `out` is left as it was. The words' sheet is not answered here; it has its
// own function.
bool ClothesScreenPicture(const std::string& name, DictionaryTexture& out)
{
    if (name == "ClothBG")
        out = background();
    else if (name == "ClothFrm")
        out = frameBars();
    else if (name == "Clothes")
        out = iconSheet();
    else if (name == "Clothes2")
        out = iconSheetTwo();
    else
        return false;
    return true;
}

} // namespace databuilder
