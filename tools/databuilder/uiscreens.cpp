/*
 * Makes the pictures of the pause, stage and fail screens and of the HUD in code, with the table
 * rows that say which part of each picture is shown and where. There are two separate sets: the
 * plain-coloured pause pictures, written as TGA files with a full table of rows, and the drawn
 * sheets, returned as textures with a sorted list of numbered rows. In the drawn set a row finds
 * its words only because the drawing code and the row code use the same rectangles, so the two
 * must change together. The word tables feed the drawing, the rows and the lookup of a row's
 * words, which keeps those three in step. Nothing here keeps state between calls, so the functions
 * can be called in any order.
 */
#include "tools/databuilder/uiscreens.h"

#include "src/ui/MessageWindows.h"

#include "tools/databuilder/canvas.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/hudpictures.h"
#include "tools/databuilder/overlayscreens.h"

#include <algorithm>
#include <string>
#include <utility>

namespace databuilder
{
namespace
{
// Name, width, height and 0xRRGGBB colour of each plain picture. The name is both the file name
// without its ending and the sheet name in PauseScreenRows, so a change here must be made there
// too.
constexpr ScreenPicture kPause[] = {
    {"PauseBG", 64, 64, 0x203060},   {"PCPauseFrm", 64, 32, 0x808080},
    {"PauseWord", 64, 32, 0xC0C040}, {"PauseWordHi", 64, 32, 0xFF8000},
    {"PauseMark", 32, 32, 0x40C040}, {"AskSure", 64, 16, 0x101010},
    {"YesNo", 64, 16, 0xF0F0F0},
};
} // namespace

// The span refers to the constant table itself, so it stays valid for the whole run and the caller
// owns nothing.
std::span<const ScreenPicture> PauseScreenPictures()
{
    return kPause;
}

// Gives 0 for a name the table lacks. No entry has the colour 0, so 0 can be told from a real
// answer; an entry in pure black would end that.
std::uint32_t ScreenPictureColour(const std::string& name)
{
    for (const ScreenPicture& p : kPause)
        if (name == p.name) return p.colour;
    return 0;
}

// Builds the whole file in memory: an 18-byte header, then four bytes a pixel. A 64 x 64 picture
// gives 18 + 64 * 64 * 4 = 16402 bytes. Header bytes not set below stay 0, which means no image
// identifier, no colour map and an origin of 0, 0.
std::vector<std::uint8_t> WriteScreenPictureTga(const ScreenPicture& picture)
{
    std::vector<std::uint8_t> b(18, 0);
    b[2] = 2; // uncompressed true colour
    // Width and height are 16-bit values, low byte first, so a side may be at most 65535.
    b[12] = static_cast<std::uint8_t>(picture.width);
    b[13] = static_cast<std::uint8_t>(picture.width >> 8);
    b[14] = static_cast<std::uint8_t>(picture.height);
    b[15] = static_cast<std::uint8_t>(picture.height >> 8);
    b[16] = 32;
    b[17] = 0x28; // top to bottom, 8 alpha bits
    for (int i = 0; i < picture.width * picture.height; ++i)
    {
        // True-colour TGA pixels are stored blue, green, red, alpha. The colour 0x203060 is
        // written as 60 30 20 FF in hexadecimal; another order would swap red and blue.
        b.push_back(static_cast<std::uint8_t>(picture.colour));
        b.push_back(static_cast<std::uint8_t>(picture.colour >> 8));
        b.push_back(static_cast<std::uint8_t>(picture.colour >> 16));
        b.push_back(255);
    }
    return b;
}

// The row number is the index into the result, so the rows between the labelled ones are there
// too, left at their default values.
std::vector<MutiRecordSpec> PauseScreenRows()
{
    // 349 is one more than the highest row set below, 348, the highlighted partner of row 347. The
    // label helper does not check its index, so a higher row needs a larger table first.
    std::vector<MutiRecordSpec> rows(349);
    // Each label takes its rectangle from the sheet's corner at its own size and gives the sheet
    // as 512 x 256, whatever the TGA's real size. With a single colour all over, any part of the
    // picture looks the same.
    auto label = [&rows](int row, const char* name, int x, int y, int w, int h)
    { rows[static_cast<std::size_t>(row)] = {name, 0, x, y, w, h, 0, 0, w, h, 512, 256, 0}; };
    label(0, "AskSure", 170, 180, 300, 40);
    label(156, "PauseMark", 126, 92, 40, 40);
    label(181, "PauseBG", 150, 118, 340, 236);
    label(288, "YesNo", 220, 260, 80, 30);
    label(289, "YesNo", 340, 260, 80, 30);
    // The normal rows of the pause entries; the row after each is its highlighted form. The list
    // must leave that next number free: 345 uses 346, so the next entry can begin at 347.
    for (int row : {322, 325, 328, 331, 345, 347, 336, 342})
    {
        label(row, "PauseWord", 0, 0, 160, 22);
        label(row + 1, "PauseWordHi", 0, 0, 160, 22);
    }
    return rows;
}

// Stops at the first file that cannot be written and returns false; the files before it stay on
// disk. The result of making the folder is not looked at here, since a missing folder shows itself
// when the first file is written.
bool WritePauseScreenPictures(const std::filesystem::path& out, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(out / "IF_ENG", ec);
    for (const ScreenPicture& p : kPause)
        if (!WriteFileBytes(out / "IF_ENG" / (std::string(p.name) + ".tga"),
                            WriteScreenPictureTga(p), error))
            return false;
    return true;
}

} // namespace databuilder

namespace databuilder
{
namespace
{
// The palette the sheets share. A fourth number is the alpha: navy's 235 lets a little of the
// scene show through a window.
const Colour ink{255, 255, 255};
const Colour gold{255, 210, 80};
const Colour dim{120, 120, 130};
const Colour navy{16, 28, 72, 235};
const Colour rim{150, 180, 255};
const Colour wine{90, 10, 20};

// The pause entries' words by row pair (normal row; highlighted is +1), in
// the order of their bands on the two word sheets.
struct Words
{
    int row;
    const char* words;
};
// The position in this table decides the band on the word sheets: entry i lies at v = i * 24, so
// "QUIT TO TITLE" of row 331, at index 3, is at v = 72. Eight bands take 192 of the sheet's 256;
// there is room for ten.
constexpr Words kPauseWords[] = {
    {322, "RESUME"},        {325, "MISSIONS"},      {328, "NOT AVAILABLE"}, {331, "QUIT TO TITLE"},
    {345, "KEY CONFIG"},    {347, "EXIT GAME"},     {336, "RESUME"},        {342, "QUIT TO TITLE"},
};
// The first number is again the normal row, with the highlighted one right after it. The position
// in the table sets both the place on the sheet and the height on the screen.
constexpr Words kFailWords[] = {{64, "RETRY STAGE"}, {67, "GO HOME"}, {70, "QUIT TO TITLE"}};
constexpr int kPauseBand = 24;
// Sixteen stages at 64 each fill the title sheet's height of 1024 exactly, and their rows end at
// 61, just before the fail words' first row, 64. More stages need a taller sheet and other row
// numbers.
constexpr int kLastStage = 16;
constexpr int kBossStages[] = {3, 6, 9, 12, 15, 16};

// A row whose picture is (u, v, w, h) of a sheet, shown at its own size at (x, y).
MutiRecordSpec row(const char* sheet, int sheetW, int sheetH, int x, int y, int u, int v, int w, int h)
{
    return {sheet, 0, x, y, w, h, u, v, w, h, sheetW, sheetH, 0};
}

// A stage that is not in the boss list, whatever its number, gets the ordinary goal.
std::string stageGoal(int stage)
{
    return std::find(std::begin(kBossStages), std::end(kBossStages), stage) != std::end(kBossStages)
               ? "DEFEAT THE BOSS"
               : "REACH THE GOAL";
}

// A window: translucent navy with a light rim.
constexpr Colour messagePaper{240, 236, 220, 240};

void window(Canvas& c, int x, int y, int w, int h)
{
    c.fill(x, y, w, h, navy);
    c.frame(x, y, w, h, 4, rim);
}

// Draws the sheets of the screens and message windows. The canvas's third number divides the
// stored size: coordinates stay in the sheet's full units while 2 stores half as many pixels each
// way. Letters count in stored pixels, so text of size 1 on such a sheet is two units to the
// letter's pixel.
std::vector<DictionaryTexture> drawn()
{
    std::vector<DictionaryTexture> out;
    {
        Canvas c(512, 256, 2, {0, 0, 0, 0});
        c.gradient(0, 0, 340, 236, {20, 40, 110, 230}, {8, 16, 48, 230});
        c.frame(0, 0, 340, 236, 4, rim);
        out.push_back(c.texture("PauseBG"));
    }
    {
        Canvas c(512, 128, 2, {0, 0, 0, 0});
        // The bands differ in height: 30, 34, 36 and 26. The one at 31 reaches down to 65, so the
        // one at 63, drawn after it, covers its last two rows.
        for (int y : {0, 31, 63, 100})
        {
            c.fill(0, y, 386, y == 31 ? 34 : y == 63 ? 36 : y == 100 ? 26 : 30, {200, 160, 40});
            c.fill(0, y + 8, 386, 8, gold);
        }
        out.push_back(c.texture("PCPauseFrm"));
    }
    // Both sheets have the same layout, so a highlighted row can use the same rectangle as its
    // normal row and change only the sheet's name.
    for (const bool high : {false, true})
    {
        Canvas c(512, 256, 2, {0, 0, 0, 0});
        const Colour colour = high ? gold : ink;
        for (std::size_t i = 0; i < std::size(kPauseWords); ++i)
        {
            // The entry of row 328 stays dim on the highlighted sheet as well, though it gets the
            // highlight's backing there. The backing has to be drawn first or it would hide the
            // words.
            const Colour words = kPauseWords[i].row == 328 ? dim : colour;
            if (high) c.fill(0, int(i) * kPauseBand, 200, kPauseBand, {200, 60, 20, 200});
            c.text(0, int(i) * kPauseBand, 200, kPauseBand, kPauseWords[i].words, 1, words);
        }
        // Entry 3's labels take these rectangles of their sheets every frame.
        for (int y : {144, 168})
        {
            // These rectangles begin at u 308, clear of the bands, which end at u 200, and finish
            // at 510, inside the sheet.
            if (high) c.fill(308, y, 202, 24, {200, 60, 20, 200});
            c.text(308, y, 202, 24, "QUIT TO TITLE", 1, colour);
        }
        out.push_back(c.texture(high ? "PauseWordHi" : "PauseWord"));
    }
    {
        Canvas c(64, 64, 1, {0, 0, 0, 0});
        c.ring(32, 32, 24, 30, gold);
        c.fill(22, 18, 7, 28, gold);
        c.fill(36, 18, 7, 28, gold);
        out.push_back(c.texture("PauseMark"));
    }
    {
        Canvas c(512, 128, 2, {0, 0, 0, 0});
        // The two questions lie at v 0 and v 64, where rows 0 and 272 take them. The windows end
        // at u 300, which leaves the right edge free for the shade.
        window(c, 0, 0, 300, 40);
        c.text(0, 0, 300, 40, "ARE YOU SURE?", 1, ink);
        window(c, 0, 64, 300, 40);
        c.text(0, 64, 300, 40, "GO TO STAGE SELECT?", 1, ink);
        // The pause question's shade over the whole screen.
        c.fill(444, 0, 68, 128, {0, 0, 0, 255});
        out.push_back(c.texture("AskSure"));
    }
    {
        Canvas c(256, 64, 1, {0, 0, 0, 0});
        window(c, 0, 0, 80, 30);
        c.text(0, 0, 80, 30, "YES", 2, gold);
        window(c, 80, 0, 80, 30);
        c.text(80, 0, 80, 30, "NO", 2, gold);
        out.push_back(c.texture("YesNo"));
    }
    {
        Canvas c(512, 1024, 2, {0, 0, 0, 0});
        for (int stage = 1; stage <= kLastStage; ++stage)
        {
            const int v = (stage - 1) * 64;
            c.fill(0, v, 256, 32, {10, 20, 60, 210});
            c.text(0, v, 256, 32, "STAGE " + std::to_string(stage), 2, gold);
            c.fill(0, v + 32, 512, 32, {10, 20, 60, 210});
            c.text(0, v + 32, 512, 32, stageGoal(stage), 1, ink);
        }
        out.push_back(c.texture("StgTitle"));
    }
    {
        Canvas c(256, 256, 1, {0, 0, 0, 0});
        // The panels' shading goes down first, because the light edges below are drawn over parts
        // of it: the strip at u 81 to 85 lies on the panel that runs from 57 to 85.
        for (auto [u, w] : {std::pair{2, 52}, std::pair{87, 34}, std::pair{57, 28}})
            c.gradient(u, 0, w, 256, {24, 60, 120, 230}, {10, 24, 60, 230});
        c.fill(2, 0, 4, 256, rim);
        c.fill(81, 0, 4, 256, rim);
        c.fill(87, 0, 34, 4, rim);
        c.fill(87, 252, 34, 4, rim);
        c.fill(122, 0, 135, 152, {60, 90, 160, 255});
        c.frame(122, 0, 134, 152, 3, rim);
        c.ring(156, 183, 5, 9, gold);
        c.fill(121, 173, 25, 21, {0, 0, 0, 0});
        c.diamond(133, 183, 9, {80, 220, 80});
        out.push_back(c.texture("Mission"));
    }
    {
        Canvas c(256, 64, 1, {0, 0, 0, 0});
        c.text(0, 0, 200, 32, "MISSIONS", 2, gold);
        c.fill(0, 32, 256, 32, {10, 20, 60, 220});
        c.text(0, 32, 256, 32, "STAGE CLEAR!", 2, gold);
        out.push_back(c.texture("StgWords"));
    }
    {
        Canvas c(512, 512, 4, {0, 0, 0, 255});
        // The shading covers the upper 480 of the 512 units, the height of the screen; the rest
        // stays the canvas's black.
        c.gradient(0, 0, 512, 480, {110, 16, 24}, wine);
        // Stored at a quarter size: a stored pixel a design pixel keeps the
        // words inside the sheet's width.
        c.text(0, 24, 512, 80, "STAGE FAILED", 1, ink);
        out.push_back(c.texture("FailBG"));
    }
    {
        Canvas c(256, 256, 1, {0, 0, 0, 0});
        for (std::size_t i = 0; i < std::size(kFailWords); ++i)
        {
            // Each entry takes 64 of the height, the normal form in the upper half and the
            // highlighted one in the lower. "GO HOME", at index 1, is at v 64 and, highlighted, at
            // v 96.
            const int v = int(i) * 64;
            window(c, 0, v, 240, 32);
            c.text(0, v, 240, 32, kFailWords[i].words, 2, ink);
            c.fill(0, v + 32, 240, 32, {200, 60, 20, 230});
            c.frame(0, v + 32, 240, 32, 3, gold);
            c.text(0, v + 32, 240, 32, kFailWords[i].words, 2, gold);
        }
        out.push_back(c.texture("FailWord"));
    }
    // Each window takes its own width of the sheet; the event window's
    // emblem lies right of its 461 texels.
    for (auto [name, width] :
         {std::pair{"MsgEvent", 461}, std::pair{"MsgNPC", 481}, std::pair{"MsgZQ", 481}})
    {
        // Light paper under the text box's blue words, so that they read.
        Canvas c(512, 128, 2, {0, 0, 0, 0});
        c.fill(0, 0, width, 128, messagePaper);
        c.frame(0, 0, width, 128, 4, rim);
        // Each extra only on the sheet of the window that shows it: beside
        // the wider windows it would show as a cut shape at the edge.
        if (std::string(name) == "MsgEvent") c.ring(486, 100, 8, 18, gold); // its emblem
        // The diamond spans u 484 to 508, just clear of this window's 481. The event emblem spans
        // 468 to 504: clear of 461, but it would be cut by a window of 481.
        if (std::string(name) == "MsgZQ") c.diamond(496, 16, 12, gold);     // its decide icon
        out.push_back(c.texture(name));
    }
    {
        // One face in each speaker's cell of the sheet, whole inside it:
        // a head with eyes and a mouth under hair of the speaker's colour.
        Canvas c(512, 512, 2, {0, 0, 0, 0});
        static const Colour hair[] = {{90, 50, 20},  {30, 30, 30},   {200, 160, 60},
                                      {160, 60, 30}, {120, 120, 130}, {60, 90, 160}};
        for (int kind = 101; kind <= 124; ++kind)
        {
            PortraitCell cell{};
            // A kind without a portrait has no cell to draw in and is passed over.
            if (!PortraitOfKind(kind, 0, cell)) continue;
            const int x = int(cell.u), y = int(cell.v), w = int(cell.w), h = int(cell.h);
            // The centre sits 4 below the cell's middle, and the radius is kept 6 short of half
            // the smaller side to make up for it. In a 64 x 64 cell the radius is 26 and the head
            // runs from 10 to 62, inside the backing drawn 2 from each edge.
            const int cx = x + w / 2, cy = y + h / 2 + 4, r = std::min(w, h) / 2 - 6;
            c.fill(x + 2, y + 2, w - 4, h - 4, {240, 232, 210, 255});
            c.ring(cx, cy, 0, r, {250, 215, 175});
            // Six colours for more kinds than that: kinds six apart, such as 102 and 108, share a
            // hair colour.
            c.fill(cx - r, cy - r, 2 * r, r / 2, hair[kind % 6]);
            c.fill(cx - r / 2 - 3, cy - 2, 6, 6, {30, 30, 30});
            c.fill(cx + r / 2 - 3, cy - 2, 6, 6, {30, 30, 30});
            c.fill(cx - r / 3, cy + r / 2, 2 * (r / 3), 4, {160, 50, 50});
        }
        out.push_back(c.texture("MsgHead"));
    }
    // The message windows' decide icon takes (0, 3, 39, 44) of its sheet:
    // the button whole inside that rectangle.
    for (const char* name : {"PCsymbol", "symbol"})
    {
        Canvas c(64, 64, 1, {0, 0, 0, 0});
        // Centre (19, 25) and radius 18 give a disc from 1 to 37 across and 7 to 43 down, within
        // the rectangle the window takes.
        c.ring(19, 25, 0, 18, gold);
        c.text(0, 3, 39, 44, "OK", 2, {40, 30, 0});
        out.push_back(c.texture(name));
    }
    return out;
}

// An apple (or a partner's or a boss's life mark) of radius r about (cx, cy),
// cut to its left `share` (0 to 1).
void apple(Canvas& c, int cx, int cy, int r, Colour colour, float share = 1.0f)
{
    c.ring(cx, cy, 0, r, colour);
    c.ring(cx, cy, r - 3, r, {60, 0, 0});
    // The cut paints transparent pixels over the right part, so it needs a fill that replaces what
    // is there. With r 16 and a share of 0.8 it keeps int(32 * 0.8) = 25 columns. It clears 2r + 2
    // columns from there, past the apple's own edge, so a neighbour on the right must be drawn
    // afterwards.
    if (share < 1.0f)
        c.fill(cx - r + int(float(2 * r) * share), cy - r - 1, 2 * r + 2, 2 * r + 3, {0, 0, 0, 0});
    // The stalk comes after the cut and so stays whole at every share.
    c.fill(cx - 1, cy - r - 4, 3, 6, {80, 200, 60});
}

void face(Canvas& c, int x, int y, int w, int h, Colour skin, const std::string& mark)
{
    c.fill(x, y, w, h, {20, 30, 60, 255});
    c.ring(x + w / 2, y + h / 2, 0, std::min(w, h) / 2 - 3, skin);
    c.text(x, y, w, h, mark, 1, {30, 30, 30});
}

// The HUD's sheets, drawn at the texture rectangles the HUD takes from them.
std::vector<DictionaryTexture> hudSheets()
{
    std::vector<DictionaryTexture> out;
    {
        Canvas c(256, 128, 1, {0, 0, 0, 0});
        apple(c, 19, 19, 16, {220, 30, 30});
        // The marks must be drawn from left to right. This half apple clears u 58 to 91, and the
        // next ring begins at 81: drawn earlier, it would lose its left side.
        apple(c, 58, 19, 16, {220, 30, 30}, 0.5f);
        c.ring(97, 19, 13, 16, {90, 60, 60, 255});
        apple(c, 136, 19, 16, {220, 30, 30}, 0.5f);
        c.ring(175, 19, 13, 16, {90, 60, 60, 255});
        // Clears the right half of the last ring, which leaves an empty mark to match the half
        // apple.
        c.fill(175, 0, 20, 39, {0, 0, 0, 0});
        // The partner's life in fifths, full at u 0, empty at u 195.
        for (int k = 0; k < 6; ++k)
        {
            const int cx = 19 + 39 * k;
            // The share falls by a fifth with each step: 1, 0.8, 0.6, 0.4, 0.2. The sixth place
            // gets the ring alone. The ring is drawn after the apple so that the cut cannot remove
            // it.
            if (k < 5) apple(c, cx, 58, 16, {40, 120, 230}, float(5 - k) / 5.0f);
            c.ring(cx, 58, 13, 16, {40, 60, 100});
        }
        for (int k = 0; k < 5; ++k)
            apple(c, 18 + 37 * k, 97, 16, {170, 40, 200});
        out.push_back(c.texture("AppleHP"));
    }
    {
        Canvas c(512, 256, 1, {0, 0, 0, 0});
        // Both tables are indexed by the digit's value, not by its place on the sheet: 0 comes
        // last, at u 195, after 9 at u 173. The widths are uneven, so a place cannot be worked out
        // from the digit.
        constexpr int digitU[10] = {195, 3, 21, 44, 64, 87, 108, 130, 152, 173};
        constexpr int digitW[10] = {20, 15, 22, 20, 22, 20, 21, 21, 20, 20};
        for (int d = 0; d < 10; ++d)
            c.text(digitU[d], 0, digitW[d], 22, std::to_string(d), 2, ink);
        face(c, 0, 44, 48, 44, {250, 210, 170}, "1");
        face(c, 48, 44, 48, 44, {250, 200, 150}, "2");
        const struct
        {
            int u, v;
        } partners[] = {{96, 44}, {432, 52}, {432, 0}, {376, 44}, {320, 44}, {264, 44}, {152, 44}};
        // The letters follow the order of the list above, not the places on the sheet: B is at
        // (432, 52) and G at (152, 44).
        for (std::size_t i = 0; i < std::size(partners); ++i)
            face(c, partners[i].u, partners[i].v, 56, 52, {150, 220, 250},
                 std::string(1, char('A' + i)));
        for (int k = 0; k < 3; ++k)
        {
            c.fill(112 * k, 104, 112, 101, {60, 10, 20, 255});
            c.ring(112 * k + 56, 154, 0, 40, {160, 40, 60});
            c.text(112 * k, 104, 112, 101, "BOSS", 1, ink);
        }
        c.frame(336, 104, 59, 51, 4, gold);
        c.frame(410, 104, 56, 52, 4, rim);
        c.ring(358, 183, 12, 20, gold);
        c.text(336, 162, 44, 43, "$", 2, gold);
        c.frame(410, 162, 63, 64, 5, {220, 40, 40});
        out.push_back(c.texture("HP1"));
    }
    {
        Canvas c(256, 128, 1, {0, 0, 0, 0});
        for (int k = 0; k < 2; ++k)
        {
            c.fill(112 * k, 0, 112, 101, {60, 10, 20, 255});
            c.ring(112 * k + 56, 50, 0, 40, {200, 90, 40});
            c.text(112 * k, 0, 112, 101, "BOSS", 1, ink);
        }
        out.push_back(c.texture("HP2"));
    }
    {
        Canvas c(256, 128, 1, {0, 0, 0, 0});
        c.ring(47, 47, 40, 47, rim);
        c.ring(135, 41, 38, 41, {120, 255, 160, 200});
        c.fill(133, 0, 4, 10, {120, 255, 160});
        c.ring(216, 40, 0, 40, {10, 50, 30, 200});
        c.diamond(186, 90, 10, gold);
        c.diamond(183, 113, 12, {255, 60, 60});
        out.push_back(c.texture("ZQRadar"));
    }
    {
        Canvas c(128, 128, 1, {0, 0, 0, 0});
        c.ring(25, 25, 18, 24, gold);
        c.text(0, 0, 51, 50, "P", 2, gold);
        c.ring(76, 25, 18, 24, {255, 140, 40});
        c.text(51, 0, 51, 50, "P", 2, {255, 140, 40});
        c.frame(0, 50, 73, 26, 3, ink);
        c.fill(0, 76, 128, 26, {255, 190, 40, 255});
        c.fill(0, 102, 128, 26, {255, 80, 40, 255});
        // Drawn last because the two lower diamonds overlap the bars that begin at v 76 and v 102.
        for (int v : {50, 68, 86})
            c.diamond(83, v + 9, 8, v == 50 ? ink : v == 68 ? gold : Colour{255, 80, 40});
        out.push_back(c.texture("ZQPower"));
    }
    {
        Canvas c(128, 128, 1, {0, 0, 0, 0});
        c.ring(45, 45, 30, 44, {255, 80, 40});
        c.text(0, 0, 90, 91, "MAX", 2, gold);
        out.push_back(c.texture("ZQPower2"));
    }
    {
        Canvas c(256, 128, 1, {0, 0, 0, 0});
        c.fill(8, 80, 30, 42, {60, 200, 80, 255});
        c.fill(16, 76, 14, 4, {60, 200, 80, 255});
        c.text(0, 74, 46, 51, "+", 2, ink);
        for (int k = 0; k < 3; ++k)
        {
            c.ring(46 + 45 * k + 22, 90, 6, 12, gold);
            c.fill(46 + 45 * k + 20, 100, 5, 20, gold);
        }
        c.fill(248, 120, 8, 8, {0, 0, 0, 255});
        out.push_back(c.texture("InGame"));
    }
    for (const char* name : {"PUpStar1", "PUpStar2", "PUpStar3", "PUpStar4"})
    {
        Canvas c(256, 256, 2, {0, 0, 0, 0});
        c.ring(128, 128, 90, 120, {255, 240, 150, 120});
        c.ring(128, 128, 40, 60, {255, 255, 255, 90});
        out.push_back(c.texture(name));
    }
    {
        Canvas c(256, 128, 1, {0, 0, 0, 0});
        c.fill(0, 0, 256, 64, {10, 20, 60, 220});
        c.text(0, 0, 256, 64, "CLEAR!", 4, gold);
        out.push_back(c.texture("RnkClear"));
    }
    return out;
}
} // namespace

// Returns the screens' sheets first, then the HUD's. A HUD sheet that hudSheets does not draw is
// added as a plain colour, so that every name in HudPictureSheets has a picture.
std::vector<DictionaryTexture> StageScreenPictures()
{
    std::vector<DictionaryTexture> out = drawn();
    std::vector<DictionaryTexture> hud = hudSheets();
    // The test looks at the list as it grows, so a name that came twice would still be added once.
    // It compares with the HUD's sheets alone, not with those from drawn.
    for (const HudPicture& p : HudPictureSheets())
        if (std::none_of(hud.begin(), hud.end(), [&](const DictionaryTexture& t) { return t.name == p.name; }))
            hud.push_back(SolidPicture(p.name, p.colour));
    for (DictionaryTexture& t : hud) out.push_back(std::move(t));
    return out;
}

// Draws every sheet anew on each call and returns a copy of one, so a caller that needs several
// does better to keep the result of StageScreenPictures.
DictionaryTexture StageScreenPicture(const std::string& name)
{
    for (DictionaryTexture& t : StageScreenPictures())
        if (t.name == name) return t;
    // An unknown name is no error: the result carries that name and four zero bytes, one
    // transparent pixel.
    DictionaryTexture none;
    none.name = name;
    none.pixels.assign(4, 0);
    return none;
}

// Pairs of row number and row, for the rows this set fills and no others. No number occurs twice,
// so the sort gives one fixed order.
std::vector<std::pair<int, MutiRecordSpec>> StageScreenRows()
{
    std::vector<std::pair<int, MutiRecordSpec>> rows;
    rows.push_back({0, row("AskSure", 512, 128, 170, 180, 0, 0, 300, 40)});
    for (std::size_t i = 0; i < std::size(kPauseWords); ++i)
    {
        // The same band as in the drawing of the word sheets. Normal and highlighted rows differ
        // in the sheet alone.
        const int v = int(i) * kPauseBand;
        rows.push_back({kPauseWords[i].row, row("PauseWord", 512, 256, 0, 0, 0, v, 200, kPauseBand)});
        rows.push_back(
            {kPauseWords[i].row + 1, row("PauseWordHi", 512, 256, 0, 0, 0, v, 200, kPauseBand)});
    }
    rows.push_back({156, row("PauseMark", 64, 64, 126, 92, 0, 0, 64, 64)});
    rows.push_back({181, row("PauseBG", 512, 256, 150, 118, 0, 0, 340, 236)});
    rows.push_back({272, row("AskSure", 512, 128, 170, 180, 0, 64, 300, 40)});
    rows.push_back({288, row("YesNo", 256, 64, 220, 260, 0, 0, 80, 30)});
    rows.push_back({289, row("YesNo", 256, 64, 340, 260, 80, 0, 80, 30)});
    for (int stage = 1; stage <= kLastStage; ++stage)
    {
        const int v = (stage - 1) * 64;
        // Stage n has its name in row 2n + 28 and its goal in row 2n + 29: stage 3 uses 34 and 35,
        // and its rectangles begin at v 128 and v 160. The x values centre both on a screen 640
        // wide: 192 + 256 + 192 and 64 + 512 + 64.
        rows.push_back({2 * stage + 28, row("StgTitle", 512, 1024, 192, 184, 0, v, 256, 32)});
        rows.push_back({2 * stage + 29, row("StgTitle", 512, 1024, 64, 224, 0, v + 32, 512, 32)});
    }
    for (std::size_t i = 0; i < std::size(kFailWords); ++i)
    {
        // The entries stand 44 apart, at y 330, 374 and 418; the last ends at 450, above the
        // bottom of a 480-high screen.
        const int v = int(i) * 64, y = 330 + int(i) * 44;
        rows.push_back({kFailWords[i].row, row("FailWord", 256, 256, 200, y, 0, v, 240, 32)});
        rows.push_back({kFailWords[i].row + 1, row("FailWord", 256, 256, 200, y, 0, v + 32, 240, 32)});
    }
    rows.push_back({79, row("StgWords", 256, 64, 192, 208, 0, 32, 256, 32)});
    rows.push_back({82, row("StgWords", 256, 64, 220, 86, 0, 0, 200, 32)});
    rows.push_back({190, row("RnkClear", 256, 128, 192, 200, 0, 0, 256, 64)});
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return rows;
}

// Gives the words that the drawing code puts in a row's rectangle. A normal row and its
// highlighted partner give the same words, and a row without any, such as the pause mark's 156,
// gives an empty string. The single rows below repeat words written in the drawing code, so a
// change there must be made here too.
std::string StageScreenRowWords(int r)
{
    for (const Words& w : kPauseWords)
        if (r == w.row || r == w.row + 1) return w.words;
    for (const Words& w : kFailWords)
        if (r == w.row || r == w.row + 1) return w.words;
    if (r == 0) return "ARE YOU SURE?";
    if (r == 272) return "GO TO STAGE SELECT?";
    if (r == 288) return "YES";
    if (r == 289) return "NO";
    if (r == 79) return "STAGE CLEAR!";
    if (r == 82) return "MISSIONS";
    if (r == 190) return "CLEAR!";
    // Turns the numbering of StageScreenRows round. Rows 30 to 61 are the stages': 34 is even and
    // gives (34 - 28) / 2 = 3, "STAGE 3"; 35 is odd and gives the goal of the same stage.
    if (r >= 30 && r <= 2 * kLastStage + 29)
        return r % 2 == 0 ? "STAGE " + std::to_string((r - 28) / 2) : stageGoal((r - 29) / 2);
    return "";
}

} // namespace databuilder
