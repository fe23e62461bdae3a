#include "tools/databuilder/menupictures.h"

#include "tools/databuilder/canvas.h"
#include "tools/databuilder/enginesession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace databuilder
{

namespace
{
constexpr HudPicture kSheets[] = {
    {"OptBG", 512, 512, 0x304080},    {"OptFrame", 512, 256, 0xc08020},
    {"OptBGPC", 512, 512, 0x203050},  {"PcCtrlWd", 256, 256, 0x60a0c0},
    {"MemCard", 512, 256, 0x406030},  {"StgBG", 512, 512, 0x2a5a2a},
    {"StgPic1", 512, 512, 0xd0a060},  {"StgPic2", 512, 512, 0xc07050},
    {"StgPic3", 512, 512, 0xa05090},  {"StgPic1G", 512, 512, 0x707070},
    {"StgPic2G", 512, 512, 0x606060}, {"StgPic3G", 256, 512, 0x505050},
    {"StgWay", 512, 512, 0xf0e0a0},   {"StgName1", 512, 512, 0x8080c0},
    {"CtrlDir", 256, 256, 0x40c0c0},  {"StgNmFrm", 64, 128, 0x3050a0},
    {"CtrlStg", 512, 256, 0xe0e040},  {"YesNo", 256, 128, 0xe04040},
    {"SelNPCBG", 512, 512, 0x603030}, {"SelNPC", 512, 128, 0x30a060},
    {"Music", 512, 256, 0x9040c0},    {"Animate", 256, 256, 0x40a0a0},
    {"BuyNum", 256, 64, 0xc0c040},
};

constexpr int kLastStage = 16;
constexpr int kBossStages[] = {3, 6, 9, 12, 15, 16};
const Colour ink{255, 255, 255};
const Colour gold{255, 210, 80};
const Colour pressed{255, 128, 32};
const Colour navy{16, 28, 72, 235};
const Colour rim{150, 180, 255};
const Colour none{0, 0, 0, 0};

Colour colourOf(const char* sheet)
{
    const std::uint32_t c = MenuPictureColour(sheet);
    return {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)};
}

Colour shade(Colour c, int by)
{
    auto one = [by](std::uint8_t v) { return std::uint8_t(std::clamp(int(v) + by, 0, 255)); };
    return {one(c.r), one(c.g), one(c.b), c.a};
}

// Where a stage's picture lies on its sheet, open or locked.
struct Region
{
    const char* sheet;
    int u, v, w, h;
    int stage;
    bool locked;
};
constexpr Region kRegions[] = {
    {"StgPic1", 0, 343, 206, 124, 1, false},   {"StgPic1G", 0, 343, 206, 124, 1, true},
    {"StgPic1", 0, 0, 167, 142, 2, false},     {"StgPic1G", 0, 0, 167, 142, 2, true},
    {"StgPic1", 185, 0, 327, 195, 3, false},   {"StgPic1G", 185, 0, 327, 195, 3, true},
    {"StgPic1", 0, 195, 201, 148, 4, false},   {"StgPic1G", 0, 195, 201, 148, 4, true},
    {"StgPic1", 201, 195, 191, 143, 5, false}, {"StgPic1G", 201, 195, 191, 143, 5, true},
    {"StgPic2", 0, 0, 271, 136, 6, false},     {"StgPic2G", 0, 0, 271, 136, 6, true},
    {"StgPic2", 271, 0, 239, 242, 7, false},   {"StgPic2", 271, 242, 239, 242, 8, false},
    {"StgPic2", 32, 136, 239, 242, 9, false},  {"StgPic2G", 0, 136, 239, 242, 0, true},
    {"StgPic2G", 235, 136, 239, 242, 0, true}, {"StgPic2", 92, 378, 179, 127, 10, false},
    {"StgPic2G", 271, 0, 179, 127, 10, true},  {"StgPic3", 1, 0, 236, 142, 11, false},
    {"StgPic3G", 1, 0, 236, 142, 11, true},    {"StgPic3", 236, 0, 203, 144, 12, false},
    {"StgPic3G", 0, 297, 203, 144, 12, true},  {"StgPic3", 1, 142, 223, 155, 13, false},
    {"StgPic3G", 1, 142, 223, 155, 13, true},  {"StgPic3", 347, 144, 159, 125, 14, false},
    {"StgPic1G", 367, 338, 125, 159, 14, true}, {"StgPic3", 223, 144, 124, 129, 15, false},
    {"StgPic3", 352, 269, 124, 129, 15, true}, {"StgPic3", 0, 297, 176, 145, 16, false},
    {"StgPic3", 176, 297, 176, 145, 16, true},
};

// The path pieces' rectangles on "StgWay" and whether the way runs from
// their top left to their bottom right (else from bottom left to top right).
struct Piece
{
    int u, v, w, h;
    bool falling;
};
constexpr Piece kPieces[] = {
    {184, 254, 29, 76, false}, {81, 0, 100, 36, false},   {184, 124, 163, 130, true},
    {181, 0, 176, 63, false},  {213, 254, 145, 75, true}, {360, 227, 143, 277, false},
    {301, 350, 34, 68, true},  {81, 123, 38, 65, false},  {360, 0, 123, 227, true},
    {0, 59, 79, 110, false},   {0, 276, 64, 136, false},  {181, 63, 179, 61, true},
    {65, 350, 236, 72, false}, {81, 36, 96, 86, true},    {70, 169, 114, 181, false},
};

bool bossStage(int stage)
{
    return std::find(std::begin(kBossStages), std::end(kBossStages), stage) != std::end(kBossStages);
}

std::string stageName(int stage)
{
    if (stage == 0) return "HOME";
    return "STAGE " + std::to_string(stage) + (bossStage(stage) ? " - BOSS" : " - REACH THE GOAL");
}

// A triangle pointing left or right inside (x, y, w, h).
void arrow(Canvas& c, int x, int y, int w, int h, bool right, Colour colour)
{
    for (int row = 0; row < h; ++row)
    {
        const int half = h / 2;
        const int reach = (half - std::abs(row - half)) * w / std::max(half, 1);
        c.fill(right ? x : x + w - reach, y + row, reach, 1, colour);
    }
}

DictionaryTexture stagePictures(const char* sheet, int width)
{
    const Colour ground = colourOf(sheet);
    Canvas c(width, 512, 1, ground);
    for (const Region& r : kRegions)
    {
        if (std::strcmp(r.sheet, sheet) != 0) continue;
        const bool locked = r.locked;
        c.frame(r.u, r.v, r.w, r.h, 4, locked ? shade(ground, -40) : shade(ground, 50));
        const std::string label =
            r.stage == 0 ? "?" : locked && r.stage != 14 ? "LOCKED" : std::to_string(r.stage);
        c.text(r.u, r.v, r.w, r.h, label, locked ? 2 : 4,
               locked ? shade(ground, -50) : Colour{60, 30, 10});
        if (r.stage == 14 && locked) c.text(r.u, r.v, r.w, r.h / 2, "LOCKED", 1, shade(ground, -50));
    }
    return c.texture(sheet);
}

DictionaryTexture mapBackground()
{
    const Colour ground = colourOf("StgBG");
    Canvas c(512, 512, 1, ground);
    // Woods, lakes and a coast, kept off the map's left edge.
    for (auto [x, y, r] : {std::tuple{120, 60, 30}, std::tuple{300, 90, 40}, std::tuple{420, 300, 36},
                           std::tuple{200, 420, 44}, std::tuple{90, 300, 26}})
        c.ring(x, y, 0, r, shade(ground, 30));
    for (auto [x, y, r] : {std::tuple{230, 230, 34}, std::tuple{380, 160, 22}, std::tuple{330, 460, 28}})
    {
        c.ring(x, y, 0, r, {40, 90, 170});
        c.ring(x, y, r - 3, r, {200, 190, 140});
    }
    c.fill(480, 0, 32, 512, {40, 90, 170});
    c.fill(476, 0, 4, 512, {200, 190, 140});
    return c.texture("StgBG");
}

DictionaryTexture ways()
{
    Canvas c(512, 512, 1, none);
    for (const Piece& p : kPieces)
    {
        const int steps = std::max(2, int(std::hypot(p.w, p.h) / 10));
        for (int i = 0; i <= steps; ++i)
        {
            const int x = p.u + 5 + (p.w - 10) * i / steps;
            const int y = p.falling ? p.v + 5 + (p.h - 10) * i / steps
                                    : p.v + p.h - 5 - (p.h - 10) * i / steps;
            c.ring(x, y, 0, 4, {120, 60, 20});
            c.ring(x, y, 0, 2, {250, 240, 200});
        }
    }
    // The marker of each character: a pin with the character's number.
    for (int character = 0; character < 2; ++character)
    {
        const int u = 81 * character, v = 422;
        c.diamond(u + 40, v + 52, 16, {230, 40, 40});
        c.ring(u + 40, v + 28, 0, 24, ink);
        c.ring(u + 40, v + 28, 0, 20, {230, 40, 40});
        c.text(u + 20, v + 8, 40, 40, std::to_string(character + 1), 3, ink);
    }
    return c.texture("StgWay");
}

DictionaryTexture nameFrame()
{
    const Colour ground = colourOf("StgNmFrm");
    Canvas c(64, 128, 1, none);
    c.fill(0, 0, 64, 106, ground);
    c.fill(0, 0, 64, 4, rim);
    c.fill(0, 102, 64, 4, rim);
    c.fill(0, 0, 4, 106, rim);
    return c.texture("StgNmFrm");
}

DictionaryTexture names()
{
    Canvas c(512, 512, 1, none);
    c.fill(0, 0, 300, 32, navy);
    c.text(0, 0, 300, 32, StageSelectRowWords(251), 2, gold);
    for (int stage = 0; stage <= kLastStage; ++stage)
        c.text(0, 32 + 24 * stage, 512, 24, stageName(stage), 2, ink);
    for (auto [v, row] : {std::pair{440, 217}, std::pair{476, 273}})
    {
        c.fill(0, v, 360, 36, navy);
        c.frame(0, v, 360, 36, 3, rim);
        c.text(0, v, 360, 36, StageSelectRowWords(row), 2, ink);
    }
    return c.texture("StgName1");
}

DictionaryTexture controls()
{
    Canvas c(512, 256, 1, none);
    for (int stage = 1; stage <= kLastStage; ++stage)
    {
        const int u = 34 * ((stage - 1) % 8), v = stage <= 8 ? 0 : 23;
        c.fill(u + 1, v + 1, 32, 21, navy);
        c.frame(u + 1, v + 1, 32, 21, 2, rim);
        c.text(u, v, 34, 23, std::to_string(stage), 1, ink);
        const int bu = 46 * ((stage - 1) % 8), bv = stage <= 8 ? 46 : 77;
        c.fill(bu + 1, bv + 1, 44, 29, colourOf("CtrlStg"));
        c.frame(bu + 1, bv + 1, 44, 29, 2, {120, 60, 20});
        c.text(bu, bv, 46, 31, std::to_string(stage), 2, {60, 30, 10});
    }
    // The controller: a pad with its cross and buttons.
    c.fill(4, 120, 66, 40, {200, 200, 210});
    c.fill(14, 132, 18, 6, {60, 60, 70});
    c.fill(20, 126, 6, 18, {60, 60, 70});
    c.ring(52, 135, 0, 5, {230, 40, 40});
    c.ring(60, 145, 0, 5, {40, 160, 60});
    arrow(c, 76, 110, 37, 39, false, gold);
    arrow(c, 158, 110, 37, 39, false, pressed);
    arrow(c, 117, 110, 37, 39, true, gold);
    arrow(c, 199, 110, 37, 39, true, pressed);
    return c.texture("CtrlStg");
}

// The key configuration's rows: what each binding does, at its text's y.
struct KeyRow
{
    const char* words;
    int y;
};
constexpr KeyRow kKeyRows[] = {
    {"ATTACK", 112},       {"JUMP", 146},         {"ACTION", 176},   {"SPECIAL ATTACK", 207},
    {"DODGE", 237},        {"RADAR", 268},        {"CAMERA RIGHT", 299}, {"CAMERA LEFT", 329},
    {"CAMERA BEHIND", 360}, {"DEFAULT KEYS", 392},
};

// The key configuration's background, shown at 1.25 times its width: the
// title, the two columns' heads and every row's action. The options' pack
// holds it whole; every stage pack holds it at half size (`div` 2).
DictionaryTexture keyTable(int div)
{
    const Colour ground = colourOf("OptBGPC");
    Canvas c(512, 512, div, ground);
    c.text(0, 18, 512, 40, "KEY CONFIGURATION", div == 1 ? 3 : 2, gold);
    c.fill(200, 68, 274, 352, shade(ground, 20));
    c.frame(200, 68, 274, 352, 2, rim);
    c.fill(336, 68, 2, 352, rim);
    c.text(200, 72, 136, 24, "KEYBOARD", 2 / div, gold);
    c.text(336, 72, 138, 24, "PAD", 2 / div, gold);
    for (const KeyRow& row : kKeyRows)
    {
        c.fill(8, (row.y - 4) / 2 * 2, 466, 2, shade(ground, 30));
        c.text(8, row.y + 1, 192, 16, row.words, 2 / div, ink);
    }
    return c.texture("OptBGPC");
}

// The key configuration's marks: the row and column highlights, the other
// column's shade and the waiting mark. Stored at half size: every stage
// pack holds it too.
DictionaryTexture keyMarks()
{
    Canvas c(256, 256, 2, none);
    // The row highlight: a gold frame round a faint gold tint, so that the
    // row's white action and yellow key names still read on it.
    c.fill(0, 0, 190, 24, {255, 210, 80, 40});
    c.frame(0, 0, 190, 24, 4, gold);
    c.frame(0, 32, 170, 24, 4, gold);
    c.fill(190, 141, 42, 86, {0, 0, 0, 120});
    c.fill(212, 242, 20, 10, gold);
    return c.texture("PcCtrlWd");
}

Colour rgb(std::uint32_t c)
{
    return {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)};
}

// The jukebox's sheet: a row's frame plain (0, 0, 277, 88) and selected
// (0, 88, 277, 94), the pressed overlay (278, 0, 234, 90), the small music
// icon (0, 183, 45, 27), the note (278, 91, 101, 89) and the lock (379, 91,
// 86, 92).
DictionaryTexture musicSheet()
{
    Canvas c(512, 256, 1, none);
    c.fill(0, 0, 277, 88, navy);
    c.frame(0, 0, 277, 88, 3, rim);
    c.fill(0, 88, 277, 94, rgb(jukeboxSelected));
    c.frame(0, 88, 277, 94, 5, gold);
    c.fill(278, 0, 234, 90, {255, 128, 32, 150});
    // A note: its head, stem and flag.
    const auto note = [&c](int x, int y, int size, Colour colour)
    {
        c.ring(x + size / 3, y + size * 3 / 4, 0, size / 4, colour);
        c.fill(x + size / 3 + size / 4 - size / 12, y + size / 8, size / 12 + 1, size * 5 / 8,
               colour);
        c.fill(x + size / 3 + size / 4 - size / 12, y + size / 8, size / 3, size / 10 + 1, colour);
    };
    c.fill(0, 183, 45, 27, navy);
    note(10, 183, 27, gold);
    note(278, 91, 89, gold);
    // The lock keeps to its cell's lower right: the row's price runs 26
    // pixels into the cell from the left and the track's name crosses its
    // upper half, and a lock over either would hide it.
    const Colour lock = rgb(jukeboxLock);
    c.ring(438, 152, 8, 12, lock);
    c.fill(418, 152, 40, 28, lock);
    c.fill(436, 160, 5, 12, {30, 30, 40});
    return c.texture("Music");
}

// The digits in the cells the jukebox's numbers take them from (top row,
// each digit's own width), the money label (0, 27, 136, 37) and the
// price's coin (136, 27, 21, 32).
DictionaryTexture buyNumbers()
{
    Canvas c(256, 64, 1, none);
    constexpr int cellU[10] = {0, 28, 46, 74, 98, 126, 151, 176, 203, 229};
    constexpr int cellW[10] = {28, 18, 28, 24, 28, 25, 25, 27, 26, 26};
    for (int d = 0; d < 10; ++d)
        c.text(cellU[d], 0, cellW[d], 27, std::to_string(d), 2, rgb(jukeboxDigits));
    c.fill(0, 27, 136, 37, navy);
    c.frame(0, 27, 136, 37, 3, rim);
    c.text(0, 27, 40, 37, "$", 2, gold);
    c.ring(146, 43, 0, 10, gold);
    c.ring(146, 43, 0, 6, {200, 150, 40});
    return c.texture("BuyNum");
}

// The jukebox's title (256 x 32 texels) on a sheet of its own, stored at
// half size.
DictionaryTexture musicWords()
{
    Canvas c(256, 64, 2, none);
    c.text(0, 0, 256, 32, "JUKEBOX", 2, gold);
    return c.texture("MusicWds");
}
// Partner selection's words: the caption, the panel's labels and the
// second figure's label, each in a band of its own on the words' sheet (u, v),
// a texel for a pixel.
struct PartnerWords
{
    int row;
    const char* words;
    int x, y, w, h;
    int u, v;
};
constexpr PartnerWords kPartnerWords[] = {
    {214, "CHOOSE A PARTNER", 160, 24, 320, 40, 0, 0},
    {226, "PARTNER", 20, 80, 120, 27, 0, 40},
    {227, "LEVEL", 20, 116, 80, 27, 0, 80},
    {228, "POWER", 40, 361, 96, 24, 0, 120},
    {229, "SPEED", 40, 384, 96, 24, 0, 160},
    {230, "HEART", 40, 407, 96, 24, 0, 200},
    // Between the level's figure (x 101 to 123) and the second figure (x 172).
    {215, "STEP", 124, 116, 48, 27, 330, 0},
};

// The elements' sheet "SelNPC" (512 x 128): the partners' pictures along
// the top, by fixed index (rows 218-224), shown in the panel under its
// frame (row 232); the level figures and the second figures where the
// screen takes them; the question whether to go back (row 216).
constexpr int kPictureTexels = 40;
constexpr int kPictureRect[4] = {24, 150, 112, 112};
constexpr int kFrameRegion[4] = {344, 40, 48, 48};
constexpr int kFrameRect[4] = {20, 146, 120, 120};
constexpr int kDialogRegion[4] = {0, 92, 360, 36};
struct Figure
{
    const char* words;
    int u, v, w, h;
    bool second;
};
constexpr Figure kFigures[] = {
    {"1", 232, 65, 15, 25, false}, {"2", 247, 65, 20, 25, false}, {"3", 212, 65, 20, 25, false},
    {"1", 175, 65, 17, 25, true},  {"2", 192, 65, 20, 25, true},  {"3", 267, 65, 20, 25, true},
};
// The partners' colours by fixed index (kinds 111, 109, 114, 113, 110,
// 112, 115): each picture is a face on a ground of its own.
constexpr std::uint32_t kPartnerGrounds[] = {0x3c8c50, 0x3c64c8, 0xc8783c, 0x8c3cb4,
                                             0x32a0a0, 0xb43c5a, 0x8c8c32};

// The backdrop: a gradient under a title band, with the row bar's end and
// middle pieces (395, 463, 103, 15 and 395, 480, 103, 2) and the three
// rows' pips (280, 308 and 336 along v 464, 28 x 26) below the picture.
DictionaryTexture partnerBackdrop()
{
    const Colour ground = colourOf("SelNPCBG");
    Canvas c(512, 512, 2, ground);
    c.gradient(0, 0, 512, 463, shade(ground, 30), shade(ground, -30));
    c.fill(0, 0, 512, 56, navy);
    c.fill(0, 54, 512, 4, gold);
    c.fill(395, 463, 103, 15, rim);
    c.fill(395, 480, 103, 2, navy);
    // The pips stand on nothing: the bar shows between them.
    c.fill(280, 464, 84, 26, none);
    const Colour pips[3] = {{230, 60, 60}, {60, 200, 90}, {70, 120, 240}};
    for (int i = 0; i < 3; ++i)
        c.ring(280 + 28 * i + 14, 477, 0, 11, pips[i]);
    return c.texture("SelNPCBG");
}

DictionaryTexture partnerWords()
{
    Canvas c(512, 256, 1, none);
    for (const PartnerWords& w : kPartnerWords)
        c.text(w.u, w.v, w.w, w.h, w.words, 2, w.row == 214 ? gold : ink);
    return c.texture(partnerWordsSheet);
}

DictionaryTexture partnerElements()
{
    Canvas c(512, 128, 1, none);
    for (int i = 0; i < int(std::size(kPartnerGrounds)); ++i)
    {
        const int u = i * kPictureTexels;
        c.fill(u, 0, kPictureTexels, kPictureTexels, rgb(kPartnerGrounds[i]));
        c.ring(u + 20, 21, 0, 13, {240, 205, 170});
        c.fill(u + 14, 17, 4, 4, {30, 30, 30});
        c.fill(u + 23, 17, 4, 4, {30, 30, 30});
        c.fill(u + 15, 27, 11, 2, {150, 60, 50});
    }
    const auto [fu, fv, fw, fh] = kFrameRegion;
    c.frame(fu, fv, fw, fh, 3, gold);
    for (const Figure& f : kFigures)
        c.text(f.u, f.v, f.w, f.h, f.words, 2, f.second ? ink : gold);
    // The top level's mark, alike either way round (the screen shows it
    // mirrored).
    c.diamond(315 + 11, 40 + 10, 9, gold);
    const auto [du, dv, dw, dh] = kDialogRegion;
    c.fill(du, dv, dw, dh, navy);
    c.frame(du, dv, dw, dh, 3, rim);
    c.text(du, dv, dw, dh, PartnerSelectRowWords(216), 2, ink);
    return c.texture("SelNPC");
}
} // namespace

std::vector<DictionaryTexture> PartnerSelectSheets()
{
    return {partnerBackdrop(), partnerWords(), partnerElements()};
}

std::vector<std::pair<int, MutiRecordSpec>> PartnerSelectRows()
{
    std::vector<std::pair<int, MutiRecordSpec>> rows;
    for (const PartnerWords& w : kPartnerWords)
        rows.push_back({w.row, MutiRecordSpec{partnerWordsSheet, 0, w.x, w.y, w.w, w.h, w.u, w.v,
                                              w.w, w.h, 512, 256, 0}});
    auto element = [](const int* rect, int u, int v, int w, int h)
    {
        return MutiRecordSpec{"SelNPC", 0, rect[0], rect[1], rect[2], rect[3], u,
                              v,        w, h,       512,     128,     0};
    };
    for (int i = 0; i < int(std::size(kPartnerGrounds)); ++i)
        rows.push_back({218 + i, element(kPictureRect, i * kPictureTexels, 0, kPictureTexels,
                                         kPictureTexels)});
    rows.push_back({232, element(kFrameRect, kFrameRegion[0], kFrameRegion[1], kFrameRegion[2],
                                 kFrameRegion[3])});
    // Shown 25 pixels higher than its row says, where the stage select's
    // question stands.
    const int dialogRect[4] = {140, 239, 360, 36};
    rows.push_back({216, element(dialogRect, kDialogRegion[0], kDialogRegion[1], kDialogRegion[2],
                                 kDialogRegion[3])});
    return rows;
}

std::string PartnerSelectRowWords(int row)
{
    for (const PartnerWords& w : kPartnerWords)
        if (w.row == row) return w.words;
    if (row == 216) return "BACK TO THE STAGE SELECT?";
    return "";
}

std::uint32_t PartnerPictureColour(int fixedIndex)
{
    return fixedIndex >= 0 && fixedIndex < int(std::size(kPartnerGrounds))
               ? kPartnerGrounds[fixedIndex]
               : 0;
}

std::vector<DictionaryTexture> JukeboxSheets()
{
    return {musicSheet(), buyNumbers()};
}

std::vector<DictionaryTexture> MemCardSheets()
{
    // The save and load screens' sheet, in the regions the screens address:
    // the slot numbers (u 398, 433, 468) and the character icon across the
    // top, the selected slot's panel (0, 1) and the others' (0, 72), the
    // bars (0, 203) and the panel (0, 231),
    // and the page's own colour in the tile the background stretches.
    const Colour page{0x40, 0x60, 0x30};
    Canvas c(512, 256, 1, none);
    for (int i = 0; i < 3; ++i) {
        const int u = 398 + 35 * i;
        c.fill(u, 0, 35, 28, navy);
        c.frame(u, 0, 35, 28, 2, rim);
        c.text(u, 0, 35, 28, std::to_string(i + 1), 3, gold);
    }
    c.fill(363, 0, 35, 29, Colour{200, 120, 60});
    c.diamond(380, 14, 10, ink);
    c.fill(449, 29, 27, 27, page);
    // The selected slot's panel above the others': lighter, with an amber
    // rim, drawn whole where the others are faint.
    c.fill(0, 1, 363, 71, Colour{50, 80, 150});
    c.frame(0, 1, 363, 71, 3, Colour{240, 160, 40});
    c.fill(0, 72, 363, 72, navy);
    c.frame(0, 72, 363, 72, 3, rim);
    c.gradient(0, 203, 512, 25, Colour{120, 160, 90}, Colour{60, 90, 45});
    c.fill(0, 231, 512, 20, Colour{30, 50, 25});
    // The headings; below them the slot list's progress label and its
    // stage figures 0 to 16, each in a cell of its own.
    Canvas words(512, 128, 1, none);
    words.text(0, 0, 256, 32, "SAVE GAME", 3, gold);
    words.text(0, 32, 256, 32, "LOAD GAME", 3, gold);
    for (const auto& [row, spec] : MemCardRows())
        if (row >= memCardProgressRow)
            words.text(spec.u, spec.v, spec.texelWidth, spec.texelHeight,
                       row == memCardProgressRow ? "STAGE"
                                                 : std::to_string(row - memCardProgressRow - 1),
                       2, ink);
    return {c.texture("MemCard"), words.texture(memCardWordsSheet)};
}

std::vector<std::pair<int, MutiRecordSpec>> MemCardRows()
{
    const auto words = [](int x, int y, int w, int h, int u, int v, int tw, int th)
    { return MutiRecordSpec{memCardWordsSheet, 0, x, y, w, h, u, v, tw, th, 512, 128, 0}; };
    std::vector<std::pair<int, MutiRecordSpec>> rows = {
        {75, words(200, 80, 240, 32, 0, 0, 256, 32)},
        {76, words(200, 80, 240, 32, 0, 32, 256, 32)},
        {memCardProgressRow, words(270, 153, 79, 22, 0, 96, 72, 20)},
    };
    // The screen sizes figures up to 9 one digit wide and the others two.
    for (int k = 0; k <= 16; ++k)
        rows.push_back({memCardProgressRow + 1 + k,
                        words(349, 153, k <= 9 ? 21 : 35, 22, k * 30, 64, k <= 9 ? 15 : 27, 20)});
    return rows;
}

std::vector<std::pair<int, MutiRecordSpec>> JukeboxRows()
{
    return {{81, MutiRecordSpec{"MusicWds", 0, 200, 42, 240, 32, 0, 0, 256, 32, 256, 64, 0}}};
}

namespace
{
// The galleries' titles, one 32-texel band each (u 0, v), shown a texel
// for a pixel; each on a dark band of its own, so that it reads over any
// border or panel it lies on.
struct GalleryWords
{
    int row;
    const char* words;
    int scale;
    int x, y, w, h;
    int v;
};
constexpr GalleryWords kGalleryWords[] = {
    {1, "MOVIES", 2, 200, 42, 240, 32, 0},
    {73, "PARTNERS", 2, 200, 40, 240, 32, 32},
    {74, "FRIENDS MET ON YOUR WAY", 1, 110, 160, 420, 32, 64},
};

DictionaryTexture galleryWords()
{
    Canvas c(512, 128, 2, none);
    for (const GalleryWords& g : kGalleryWords)
    {
        c.fill(0, g.v, g.w, g.h, navy);
        c.text(0, g.v, g.w, g.h, g.words, g.scale, gold);
    }
    return c.texture(galleryWordsSheet);
}
} // namespace

std::vector<std::pair<int, MutiRecordSpec>> GalleryRows()
{
    std::vector<std::pair<int, MutiRecordSpec>> rows;
    for (const GalleryWords& g : kGalleryWords)
        rows.push_back({g.row, MutiRecordSpec{galleryWordsSheet, 0, g.x, g.y, g.w, g.h, 0, g.v, g.w,
                                              g.h, 512, 128, 0}});
    return rows;
}

std::string GalleryRowWords(int row)
{
    for (const GalleryWords& g : kGalleryWords)
        if (g.row == row) return g.words;
    return "";
}

std::vector<DictionaryTexture> MenuRowPictures()
{
    // The save screen's heading and the galleries' titles: their rows are
    // looked up where the home stage's rows are.
    return {keyTable(2), keyMarks(), musicWords(), MemCardSheets().back(), galleryWords()};
}

std::vector<std::pair<int, MutiRecordSpec>> KeyConfigRows()
{
    auto row = [](int x, int y, int w, int h, int v, int rw, int rh)
    { return MutiRecordSpec{"PcCtrlWd", 0, x, y, w, h, 0, v, rw, rh, 256, 256, 0}; };
    std::vector<std::pair<int, MutiRecordSpec>> rows;
    for (int r = 0; r < 9; ++r)
        rows.push_back({135 + r, row(8, kKeyRows[r].y - 5, 585, 26, 0, 190, 24)});
    rows.push_back({144, row(251, 68, 170, 30, 32, 170, 24)});
    rows.push_back({145, row(421, 68, 170, 30, 32, 170, 24)});
    rows.push_back({146, row(8, kKeyRows[9].y - 5, 413, 26, 0, 190, 24)});
    rows.push_back({147, row(8, kKeyRows[9].y - 5, 585, 26, 0, 190, 24)});
    return rows;
}

std::vector<DictionaryTexture> KeyConfigSheets()
{
    return {keyTable(1), keyMarks()};
}

std::vector<DictionaryTexture> StageSelectSheets()
{
    return {mapBackground(),
            stagePictures("StgPic1", 512),
            stagePictures("StgPic2", 512),
            stagePictures("StgPic3", 512),
            stagePictures("StgPic1G", 512),
            stagePictures("StgPic2G", 512),
            stagePictures("StgPic3G", 256),
            ways(),
            names(),
            nameFrame(),
            controls()};
}

std::vector<std::pair<int, MutiRecordSpec>> StageSelectRows()
{
    auto row = [](int x, int y, int u, int v, int w, int h)
    { return MutiRecordSpec{"StgName1", 0, x, y, w, h, u, v, w, h, 512, 512, 0}; };
    std::vector<std::pair<int, MutiRecordSpec>> rows;
    rows.push_back({217, row(140, 214, 0, 440, 360, 36)});
    rows.push_back({251, row(24, 384, 0, 0, 300, 32)});
    for (int stage = 0; stage <= kLastStage; ++stage)
        rows.push_back({252 + stage, row(64, 428, 0, 32 + 24 * stage, 512, 24)});
    rows.push_back({273, row(140, 214, 0, 476, 360, 36)});
    return rows;
}

std::string StageSelectRowWords(int row)
{
    if (row == 217) return "TAKE A PARTNER ALONG?";
    if (row == 251) return "CHOOSE A STAGE";
    if (row == 273) return "GO BACK HOME?";
    if (row >= 252 && row <= 252 + kLastStage) return stageName(row - 252);
    return "";
}

std::span<const HudPicture> MenuPictureSheets()
{
    return kSheets;
}

std::uint32_t MenuPictureColour(const char* name)
{
    for (const HudPicture& p : kSheets)
        if (std::strcmp(p.name, name) == 0) return p.colour;
    return 0;
}

bool WriteMenuPictures(const std::filesystem::path& out, std::string& error)
{
    for (const HudPicture& p : kSheets)
        if (!WriteFileBytes(out / "IF_ENG" / (std::string(p.name) + ".tga"), WriteHudPictureTga(p),
                            error))
            return false;
    return true;
}

} // namespace databuilder
