#include "tools/databuilder/optionscreens.h"

#include "tools/databuilder/canvas.h"

#include <algorithm>

namespace databuilder
{

namespace
{
Colour colourOf(std::uint32_t rgb)
{
    return Colour{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
}

// One row's words: a 32-texel band of the words' sheet each (its first w x h
// texels), placed on the screen at x, y, w, h.
struct WordRow
{
    int row;
    const char* words;
    bool highlighted;
    int x, y, w, h;
};

const WordRow kWordRows[] = {
    {294, "OPTIONS", false, 200, 42, 240, 32},
    {295, "SOUND", false, 220, 170, 200, 32},
    {296, "SOUND", true, 220, 170, 200, 32},
    {297, "KEY CONFIG", false, 220, 270, 200, 32},
    {298, "KEY CONFIG", true, 220, 270, 200, 32},
    {99, "SOUND", false, 220, 120, 200, 32},
    {304, "MUSIC", false, 120, 222, 110, 24},
    {305, "MUSIC", true, 120, 222, 110, 24},
    {307, "EFFECTS", false, 120, 278, 110, 24},
    {308, "EFFECTS", true, 120, 278, 110, 24},
    {292, "DEFAULT", false, 270, 330, 110, 24},
    {293, "DEFAULT", true, 270, 330, 110, 24},
};
constexpr int kWordsSize = 512;
constexpr int kBand = 32;

DictionaryTexture wordsSheet()
{
    // Stored at half its declared size: every stage pack holds it.
    Canvas c(kWordsSize, kWordsSize, 2, Colour{0, 0, 0, 0});
    for (std::size_t i = 0; i < std::size(kWordRows); ++i)
    {
        const WordRow& r = kWordRows[i];
        c.text(0, int(i) * kBand, r.w, r.h, r.words, 1,
               colourOf(r.highlighted ? optionHighlight : optionInk));
    }
    return c.texture(optionWordsSheet);
}

// A triangle pointing left (or right) filling the box.
void arrow(Canvas& c, int x, int y, int w, int h, bool left, Colour colour)
{
    for (int dy = 0; dy < h; ++dy)
    {
        const int half = h / 2;
        const int reach = w * (half - std::abs(dy - half)) / (half > 0 ? half : 1);
        c.fill(left ? x + w - reach : x, y + dy, reach, 1, colour);
    }
}

// The panel in its colour with a light rim, and the slider's parts at the
// texel regions the sound options read (the rest of the sheet keeps the
// panel's colour, as other menus read other regions of it).
DictionaryTexture panelSheet()
{
    const Colour panel = colourOf(optionPanel);
    const Colour white{255, 255, 255}, rim{150, 180, 255}, dark{20, 20, 40};
    Canvas c(512, 512, 1, panel);
    c.frame(0, 0, 404, 302, 4, rim);
    arrow(c, 452, 90, 17, 25, true, white);  // left arrow
    arrow(c, 452, 66, 16, 24, false, white); // right arrow
    c.fill(468, 44, 43, 39, dark);           // the note icon
    c.ring(489, 63, 6, 14, colourOf(optionHighlight));
    const Colour mark = colourOf(optionFill);
    c.fill(501, 115, 9, 22, mark);
    c.fill(493, 115, 8, 28, mark);
    c.fill(442, 105, 9, 34, mark);
    c.fill(442, 66, 10, 39, mark);
    c.fill(196, 454, 152, 21, dark); // the bar
    c.frame(196, 454, 152, 21, 2, rim);
    c.fill(453, 115, 16, 19, mark); // the fill
    c.fill(470, 115, 8, 19, mark);  // the bar ends
    c.fill(354, 420, 8, 19, mark);
    c.fill(469, 83, 43, 32, colourOf(optionKnob)); // the knob
    c.frame(469, 83, 43, 32, 3, white);
    return c.texture("OptBG");
}

// The four bars: a gold band with a dark edge each, at the regions the
// frame reads.
DictionaryTexture frameSheet()
{
    const Colour bar = colourOf(optionBar), edge{90, 50, 10};
    Canvas c(512, 256, 1, bar);
    const struct
    {
        int u, v, w, h;
    } bars[] = {{0, 0, 512, 41}, {1, 42, 511, 45}, {0, 86, 319, 50}, {0, 137, 318, 36}};
    for (const auto& b : bars)
        c.frame(b.u, b.v, b.w, b.h, 3, edge);
    return c.texture("OptFrame");
}
} // namespace

std::vector<std::pair<int, MutiRecordSpec>> OptionScreenRows()
{
    std::vector<std::pair<int, MutiRecordSpec>> rows;
    for (std::size_t i = 0; i < std::size(kWordRows); ++i)
    {
        const WordRow& r = kWordRows[i];
        // Texel for pixel: the band holds the words in the row's own size.
        rows.push_back({r.row, MutiRecordSpec{optionWordsSheet, 0, r.x, r.y, r.w, r.h, 0,
                                              int(i) * kBand, r.w, r.h, kWordsSize, kWordsSize,
                                              0}});
    }
    return rows;
}

std::string OptionScreenRowWords(int row)
{
    for (const WordRow& r : kWordRows)
        if (r.row == row) return r.words;
    return "";
}

bool OptionScreenPicture(const std::string& name, DictionaryTexture& out)
{
    if (name == "OptBG")
        out = panelSheet();
    else if (name == "OptFrame")
        out = frameSheet();
    else if (name == optionWordsSheet)
        out = wordsSheet();
    else
        return false;
    return true;
}

DictionaryTexture OptionWordsPicture()
{
    return wordsSheet();
}

} // namespace databuilder
