/*
 * Draws the front-end screens' textures in code, bundles them with sounds and sound lists into
 * packs, and writes the loose files that go beside them. One table ties a state id to a texture
 * function and a file list; the manifest and the pack builder both walk it with the same keys and
 * the same texture filter, so a change to the table reaches both. The band table likewise feeds
 * both the drawing and the language rows. The loose-file step merges its rows into a language
 * table already on disk, so that table has to be written first.
 */
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/clothesscreens.h"
#include "tools/databuilder/optionscreens.h"

#include "src/framework/VPKlib.h"
#include "src/ui/MutiLanguage.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/canvas.h"
#include "tools/databuilder/menupictures.h"
#include "tools/databuilder/soundeffects.h"
#include "tools/databuilder/uifonts.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

namespace databuilder {

namespace {

const Colour white{255, 255, 255};
const Colour yellow{255, 224, 64};
const Colour grey{150, 150, 150};
const Colour dark{20, 24, 40};
const Colour clear{0, 0, 0, 0};

// A full-screen picture (512 x 512 declared, 0..480 shown) with lines of words.
DictionaryTexture screenPicture(const std::string& name, Colour top, Colour bottom,
                                const std::vector<std::string>& lines)
{
    Canvas c(512, 512, 4, dark);
    // The gradient stops at row 480; the 32 rows below keep the dark fill.
    c.gradient(0, 0, 512, 480, top, bottom);
    const int step = 80;
    // Centres the block of lines on row 240, the middle of the shown part: two lines start at 160
    // and 240, three at 120, 200 and 280. An empty list draws no words and leaves a plain
    // backdrop.
    int y = 240 - int(lines.size()) * step / 2;
    for (const std::string& line : lines) {
        c.text(0, y, 512, step, line, 1, white);
        y += step;
    }
    return c.texture(name);
}

// The title's words and the language names: one 32-texel band each.
struct Band {
    // The language table row that shows this band. Two rows may share one screen rectangle, as 315
    // and 316 do, so that the same words exist in white and in yellow.
    int row;
    std::string texture;
    // Counts 32-texel strips from the top of the 256 x 256 sheet, so it has to stay within 0 to 7
    // and be unique within one texture; band 6 starts at texel row 192.
    int band;
    std::string words;
    Colour colour;
    int x, y, w, h; // on the screen
};

// Read by bandTexture to draw the words and by FrontEndLanguageRows to say where they lie, so
// moving a band here moves both together. The entries are not in row order; the rows are sorted
// later.
const std::vector<Band>& bands()
{
    static const std::vector<Band> table = {
        {279, "TitleTxt", 6, "SYNTHETIC EDITION", Colour{60, 40, 20}, 190, 236, 290, 26},
        {315, "TitleTxt", 0, "NEW GAME", white, 200, 300, 240, 30},
        {316, "TitleTxt", 1, "NEW GAME", yellow, 200, 300, 240, 30},
        {317, "TitleTxt", 2, "LOAD GAME", white, 200, 340, 240, 30},
        {319, "TitleTxt", 3, "EXIT", white, 200, 380, 240, 30},
        {320, "TitleTxt", 4, "EXIT", yellow, 200, 380, 240, 30},
        {321, "TitleTxt", 5, "PRESS START", white, 200, 360, 240, 30},
        {212, "SelCharTxt", 0, "CHOOSE A CHARACTER", white, 192, 24, 256, 32},
    };
    return table;
}

// Draws only the bands that name this texture, on a clear ground. A name that no band carries
// gives an empty sheet, not an error.
DictionaryTexture bandTexture(const std::string& name)
{
    Canvas c(256, 256, 1, clear);
    for (const Band& b : bands())
        if (b.texture == name) c.text(0, b.band * 32, 256, 32, b.words, 2, b.colour);
    return c.texture(name);
}

const char* const languageNames[5] = {"ENGLISH", "FRANCAIS", "ESPANOL", "ITALIANO", "DEUTSCH"};
// Screen positions, not texel positions: the sheet spaces its items evenly by 64 texels, while
// these steps vary between 66 and 70.
constexpr int languageItemY[5] = {45, 115, 183, 249, 317};

std::vector<DictionaryTexture> languageTextures()
{
    Canvas items(256, 512, 2, clear);
    // An item takes 57 of its 64 texel rows, which leaves seven clear rows before the next.
    // FrontEndLanguageRows repeats the 64 and the 57, so both places have to change together.
    for (int i = 0; i < 5; ++i) {
        items.fill(0, 64 * i, 256, 57, Colour{40, 70, 140, 230});
        items.frame(0, 64 * i, 256, 57, 4, white);
        items.text(0, 64 * i, 256, 57, languageNames[i], 2, white);
    }
    Canvas back(512, 512, 4, dark);
    back.gradient(0, 0, 512, 480, Colour{30, 50, 110}, Colour{10, 10, 40});
    back.text(300, 120, 212, 60, "CHOOSE", 1, yellow);
    back.text(300, 180, 212, 60, "LANGUAGE", 1, yellow);
    return {items.texture("SelLan"), back.texture("SelLanBG")};
}

std::vector<DictionaryTexture> titleTextures()
{
    std::vector<DictionaryTexture> out;
    out.push_back(screenPicture("TitleBG1", Colour{40, 110, 120}, Colour{10, 30, 50}, {}));
    out.push_back(screenPicture("TitleBG2", Colour{150, 30, 40}, Colour{20, 80, 40}, {}));
    out.push_back(screenPicture("TitleBG3", Colour{200, 110, 20}, Colour{40, 20, 10}, {}));

    Canvas elements1(512, 512, 2, clear);
    elements1.ring(183, 183, 150, 176, Colour{255, 255, 255, 110});
    elements1.ring(183, 183, 120, 128, Colour{255, 255, 255, 70});
    // The swinger: a small hollow diamond in its cell's upper half, which
    // the screen sets between the logo's name and the edition's line.
    elements1.diamond(426, 32, 28, Colour{255, 200, 60, 230});
    // The clear diamond has to come after the filled one: it cuts out the middle and leaves only
    // an outline.
    elements1.diamond(426, 32, 20, clear);
    out.push_back(elements1.texture("TitleElm1"));

    Canvas elements2(512, 256, 2, clear);
    elements2.fill(0, 40, 304, 176, Colour{250, 240, 220, 220});
    elements2.frame(0, 40, 304, 176, 6, Colour{120, 60, 20});
    // The words in the card's upper part: the swinger hangs over its
    // lower part.
    elements2.text(0, 50, 304, 56, "POMELY", 3, Colour{200, 70, 30});
    elements2.diamond(400, 128, 90, Colour{240, 140, 20, 220});
    out.push_back(elements2.texture("TitleElm2"));

    // The strip and the credit line share this sheet but not their rows: the strip covers 92 to
    // 127, the words 239 to 255.
    Canvas elementsX(512, 256, 2, clear);
    elementsX.fill(0, 92, 512, 36, Colour{255, 230, 90, 110});
    elementsX.text(0, 239, 410, 17, "MADE BY THE DATA BUILDER", 1, grey);
    out.push_back(elementsX.texture("TitElmX"));
    out.push_back(bandTexture("TitleTxt"));
    // The load screen opens over the title and finds its heading's row here.
    out.push_back(MemCardSheets().back());
    return out;
}

std::vector<DictionaryTexture> characterTextures()
{
    // The regions are packed edge to edge. The yellow figure 2, for instance, ends at row 217 (25
    // + 192), exactly where the yellow HERO 2 box begins, so enlarging one region would draw into
    // its neighbour.
    Canvas parts(512, 512, 2, clear);
    parts.frame(357, 25, 65, 95, 4, white);
    parts.frame(422, 25, 65, 93, 4, white);
    // One grey and one yellow box per character, with the same words and size, so that the two can
    // be exchanged without the label shifting.
    const struct {
        int x, y, w, h;
        const char* words;
        Colour colour;
    } boxes[] = {
        {357, 167, 155, 76, "HERO 1", grey},  {354, 243, 155, 76, "HERO 1", yellow},
        {0, 216, 177, 83, "HERO 2", grey},    {177, 217, 177, 83, "HERO 2", yellow},
    };
    for (const auto& b : boxes) {
        parts.fill(b.x, b.y, b.w, b.h, Colour{30, 30, 60, 200});
        parts.frame(b.x, b.y, b.w, b.h, 4, b.colour);
        parts.text(b.x, b.y, b.w, b.h, b.words, 2, b.colour);
    }
    // The two figures' rectangles overlap on the screen (x 313 to 347): each
    // figure is drawn in its own columns only, clear in the shared ones, so
    // that the two stand side by side; two clear columns at the regions'
    // other edges keep the filtering off the neighbouring regions.
    const struct {
        int x, y, w, h;
        int from, to; // the columns drawn
        const char* words;
        Colour colour;
    } figures[] = {
        {167, 307, 167, 205, 2, 134, "1", grey},
        {0, 307, 167, 205, 2, 134, "1", yellow},
        {334, 320, 142, 192, 32, 140, "2", grey},
        {215, 25, 142, 192, 32, 140, "2", yellow},
    };
    for (const auto& f : figures) {
        // Narrows the region to its drawn columns: the first figure starts at 169 (167 + 2) and is
        // 132 wide (134 - 2), so texels 169 to 300 are painted out of a region that runs from 167
        // to 333.
        const int x = f.x + f.from, w = f.to - f.from;
        parts.fill(x, f.y, w, f.h, Colour{30, 30, 60, 200});
        parts.frame(x, f.y, w, f.h, 4, f.colour);
        parts.text(x, f.y, w, f.h, f.words, 4, f.colour);
    }
    Canvas centre(256, 256, 2, Colour{40, 40, 80, 160});
    centre.frame(0, 0, 256, 256, 6, white);
    return {parts.texture("SelChar"), centre.texture("SCCenter"),
            screenPicture("SelChrB1", Colour{40, 60, 160}, Colour{10, 10, 40}, {}),
            screenPicture("SelChrB2", Colour{160, 40, 60}, Colour{40, 10, 10}, {}),
            bandTexture("SelCharTxt")};
}

// Serves two entries of the state table, 10 and 25, so a change here alters the packs of both.
std::vector<DictionaryTexture> splashTextures()
{
    // The ranking after a stage: the clear and its rank, what comes next,
    // and the maker's card; none of them reads as the end of the game.
    DictionaryTexture rank = screenPicture("Pomely_splash_1", Colour{60, 120, 200},
                                           Colour{20, 40, 80}, {"STAGE CLEAR", "RANK A  WELL DONE"});
    return {rank,
            screenPicture("Pomely_splash_2", Colour{60, 160, 90}, Colour{20, 60, 30},
                          {"YOUR JOURNEY", "GOES ON"}),
            screenPicture("Pomely_splash_legal", Colour{40, 40, 40}, Colour{0, 0, 0},
                          {"POMEL", "MADE WITH", "ITS OWN TOOLS"})};
}

// The loading screen's letters: thirteen 32-texel cells across the top, the
// emblem in the last 64 x 64 cell.
DictionaryTexture loadingLetters()
{
    Canvas c(512, 64, 1, clear);
    const std::string letters = "NOWLOADING...";
    // Cell i starts at texel 32 * i, so the last full stop fills 384 to 415; the cell from 416 to
    // 447 stays clear before the emblem at 448.
    for (std::size_t i = 0; i < letters.size(); ++i)
        c.text(int(32 * i), 0, 32, 32, letters.substr(i, 1), 3, white);
    c.fill(448, 0, 64, 64, yellow);
    return c.texture("NowLoad");
}

// Returns the full set. The names have to match those in loadingPictureFor, because packTextures
// keeps a picture by comparing names and would drop a renamed one from its pack.
std::vector<DictionaryTexture> loadingTextures()
{
    // One picture per character and loading variant, one per date theme.
    return {screenPicture("Load_K1", Colour{30, 30, 60}, Colour{0, 0, 0}, {"LOADING", "PLEASE WAIT"}),
            screenPicture("Load_K2", Colour{60, 30, 30}, Colour{0, 0, 0}, {"LOADING", "ONE MOMENT"}),
            screenPicture("Load_B1", Colour{30, 70, 40}, Colour{0, 0, 0}, {"LOADING", "PLEASE WAIT"}),
            screenPicture("Load_B2", Colour{70, 60, 20}, Colour{0, 0, 0}, {"LOADING", "ONE MOMENT"}),
            screenPicture("Load_Chr", Colour{120, 20, 30}, Colour{10, 50, 20},
                          {"HAPPY HOLIDAYS", "LOADING"}),
            screenPicture("Load_Bir", Colour{110, 60, 130}, Colour{20, 10, 40},
                          {"HAPPY BIRTHDAY", "LOADING"}),
            loadingLetters()};
}

// The keys of a state for every value its key depends on.
std::vector<std::uint32_t> keysOf(int stateId)
{
    // Tries 18 combinations (3 themes, 2 variants, 3 characters) and keeps a key the first time it
    // appears. A state whose key ignores an input therefore yields fewer keys, and no pack is
    // built twice. The order is the same on each call, so the manifest and the built packs line
    // up.
    std::vector<std::uint32_t> keys;
    for (int theme = 1; theme <= 3; ++theme)
        for (int variant = 0; variant <= 1; ++variant)
            for (int character = 0; character <= 2; ++character) {
                char text[16];
                MakePackKey(stateId, PackKeyInputs{theme, variant, character, 0}, text);
                // MakePackKey writes the key as text, while the packs are indexed by number;
                // std::stoul throws if the text does not start with a number.
                const std::uint32_t key = std::uint32_t(std::stoul(text));
                if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
            }
    return keys;
}

// One line of the state table: the id that goes into the key, the pictures and the files of its
// packs.
struct RoadState {
    int stateId;
    // A function instead of finished textures, so that the table costs nothing until a pack or its
    // name list is asked for. It runs again for each key.
    std::vector<DictionaryTexture> (*textures)();
    // Names with backslashes; regionFile has to recognise each one, or the pack carries an empty
    // file under that name.
    std::vector<std::string> files;
};

// The loading picture the overlay shows for a date theme, loading variant
// and character.
std::string loadingPictureFor(int theme, int variant, int character)
{
    // The theme is tested before the character, so themes 3 and 2 override the other two inputs.
    // Under theme 1, character 2 with variant 0 gives Load_B2, while characters 0 and 1 share the
    // K pictures.
    if (theme == 3) return "Load_Bir";
    if (theme == 2) return "Load_Chr";
    if (character == 2) return variant == 1 ? "Load_B1" : "Load_B2";
    return variant == 1 ? "Load_K1" : "Load_K2";
}

// What the pack of one key holds. A loading pack holds only the pictures
// its key can show (and the letters): it is read while its picture is not
// yet on the screen, so every other picture in it was time on black.
std::vector<DictionaryTexture> packTextures(const RoadState& state, std::uint32_t key)
{
    std::vector<DictionaryTexture> all = state.textures();
    // Only state 17 is trimmed; the other states put their whole picture set into the pack of each
    // key.
    if (state.stateId != 17) return all;
    // Starts with the letters, which belong in a loading pack whatever its key.
    std::vector<std::string> shown = {"NowLoad"};
    for (int theme = 1; theme <= 3; ++theme)
        for (int variant = 0; variant <= 1; ++variant)
            for (int character = 0; character <= 2; ++character) {
                char text[16];
                MakePackKey(17, PackKeyInputs{theme, variant, character, 0}, text);
                // Runs the key calculation backwards by trying the inputs that keysOf tried.
                // Several combinations may give the same key, and then the pack needs the picture
                // of each; a name added twice does no harm, since the list is only searched.
                if (std::uint32_t(std::stoul(text)) == key)
                    shown.push_back(loadingPictureFor(theme, variant, character));
            }
    std::erase_if(all, [&](const DictionaryTexture& t) {
        return std::find(shown.begin(), shown.end(), t.name) == shown.end();
    });
    return all;
}

const std::vector<RoadState>& roadStates()
{
    // The sound numbers in a state's text file and the VSE files listed here have to agree:
    // TITLE.TXT names 1, 10002, 10007 and 10022, and the same four WAVs stand beside it.
    static const std::vector<RoadState> table = {
        {9, languageTextures, {"SD_PC\\SELLAN.TXT", "SD_PC\\VSE10002.WAV"}},
        {2, titleTextures,
         {"SD_PC\\TITLE.TXT", "SD_PC\\VSE00001.WAV", "SD_PC\\VSE10002.WAV", "SD_PC\\VSE10007.WAV",
          "SD_PC\\VSE10022.WAV"}},
        {8, characterTextures,
         {"SD_PC\\SELCHAR.TXT", "SD_PC\\VSE10002.WAV", "SD_PC\\VSE10003.WAV", "SD_PC\\VSE10007.WAV"}},
        {10, splashTextures, {"SD_PC\\RANK.TXT"}},
        {25, splashTextures, {}},
        {17, loadingTextures, {}},
    };
    return table;
}

Bytes regionFile(const std::string& name)
{
    if (name == "SD_PC\\SELLAN.TXT") return TextBytes("10002\n");
    // The load-game screen over the title refuses an empty slot with 10022;
    // the game plays 1 as it moves to the title.
    if (name == "SD_PC\\TITLE.TXT") return TextBytes("1 10002 10007 10022\n");
    if (name == "SD_PC\\SELCHAR.TXT") return TextBytes("10002 10003 10007\n");
    if (name == "SD_PC\\RANK.TXT") return TextBytes("\n");
    // The prefix is nine characters long, so the five digits start at index 9: VSE00001.WAV gives
    // 00001, which std::stoi reads as 1.
    if (name.rfind("SD_PC\\VSE", 0) == 0) return SoundEffectWav(std::stoi(name.substr(9, 5)));
    // An unknown name gives empty bytes without an error.
    return {};
}

} // namespace

std::vector<std::pair<int, MutiRecordSpec>> FrontEndLanguageRows()
{
    // The last fields of a row are the rectangle on the sheet and then the sheet's size. Band 6 of
    // TitleTxt becomes row 279 with texel origin 0, 192, extent 256 x 32 and sheet 256 x 256.
    std::vector<std::pair<int, MutiRecordSpec>> rows;
    for (const Band& b : bands())
        rows.push_back({b.row, MutiRecordSpec{b.texture, 0, b.x, b.y, b.w, b.h, 0, b.band * 32, 256, 32,
                                              256, 256, 0}});
    // Rows 274 to 278, one per language. Item 3, ITALIANO, becomes row 277, shown at y 249 and
    // taken from texel row 192 of the 256 x 512 sheet.
    for (int i = 0; i < 5; ++i)
        rows.push_back({274 + i, MutiRecordSpec{"SelLan", 0, 78, languageItemY[i], 256, 57, 0, 64 * i,
                                                256, 57, 256, 512, 0}});
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return rows;
}

// The manifest is derived, not kept by hand: it draws the same textures as AddFrontEndPacks and
// keeps only their names, so calling it costs a full drawing pass.
std::vector<RoadPack> FrontEndRoadPacks()
{
    std::vector<RoadPack> packs;
    for (const RoadState& state : roadStates()) {
        for (std::uint32_t key : keysOf(state.stateId)) {
            std::vector<std::string> names;
            for (const DictionaryTexture& t : packTextures(state, key)) names.push_back(t.name);
            packs.push_back({key, names, state.files, 0});
        }
    }
    // Keys 210001 and 210002. The key and the file path are formed in the same way in
    // AddFrontEndPacks and have to change in both places.
    for (int character = 1; character <= 2; ++character) {
        const std::string folder = "models\\object\\ch0" + std::to_string(character) + "\\";
        packs.push_back({std::uint32_t(210000 + character),
                         {"ch0" + std::to_string(character) + "_01"},
                         {folder + "ch0" + std::to_string(character) + "_load.anc"},
                         2});
    }
    return packs;
}

std::vector<std::string> FrontEndRoadLooseFiles()
{
    std::vector<std::string> files = {"FONT_EUR\\ALL.VBF", "FONT_EUR\\ALL_S.VBF", "global\\MutiLang.csv",
                                      "global\\vibtable.txt", "SD_PC\\B200000.WAV", "HEADER.OSK"};
    // Repeats the three names that ScreenTextFiles produces for each language folder; a text file
    // added there needs its name here too.
    for (int language = 0; language < kPackLanguageCount; ++language)
        for (const char* name : {"INP\\MCSAVEPC.txt", "INP\\MCLOADPC.txt", "INP\\CONTROL.txt"})
            files.push_back(std::string(PackLanguageFolder(language)) + "\\" + name);
    return files;
}

std::vector<std::uint8_t> ScreenTextFileBytes(const std::vector<std::u16string>& lines)
{
    std::u16string text = u"# Made by the data builder; lines are read by position.\n";
    for (const std::u16string& line : lines) text += line + u"\n";
    std::vector<std::uint8_t> out = {0xFF, 0xFE};
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

std::vector<std::uint8_t> ToneWavBytes(float seconds, float frequency)
{
    constexpr std::uint32_t rate = 22050;
    // The length is cut to whole samples: 2 seconds give 44100. The duration must not be negative,
    // because the result is unsigned.
    const std::uint32_t count = std::uint32_t(seconds * rate);
    std::vector<std::int16_t> samples(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Faded in and out so that loops and short sounds do not click.
        const float edge = std::min(1.0f, std::min(float(i), float(count - i)) / 400.0f);
        // The peak of 3000 lies far below the 16-bit limit of 32767, so rounding cannot overflow.
        // A sound shorter than 800 samples never reaches it: with 400 samples the fade tops out at
        // one half.
        const float v = 3000.0f * edge * std::sin(6.2831853f * frequency * float(i) / rate);
        samples[i] = static_cast<std::int16_t>(std::lround(v));
    }
    return MonoWavBytes(samples, rate);
}

// Appends to the caller's list. The state packs are added before the engine is asked for, so on a
// false return the list already holds them and perhaps the first character's pack; the caller
// should not use it then.
bool AddFrontEndPacks(std::vector<PackContents>& packs, std::string& error)
{
    for (const RoadState& state : roadStates()) {
        for (std::uint32_t key : keysOf(state.stateId)) {
            const Bytes dictionary = ImageDictionaryBytes(packTextures(state, key));
            PackContents pack;
            pack.key = key;
            pack.commonDictionary = dictionary;
            // The words are the same in each language, so the common dictionary is copied into the
            // language slots.
            for (Bytes& language : pack.languageDictionaries) language = dictionary;
            AppendPlaceholder(pack.objectStream);
            for (const std::string& name : state.files) pack.files.push_back({name, regionFile(name)});
            packs.push_back(std::move(pack));
        }
    }

    // The character packs: the figure's model and its clips, in that order.
    if (SharedEngine(error) == nullptr) return false;
    for (int character = 1; character <= 2; ++character) {
        const std::string id = "ch0" + std::to_string(character);
        const Bytes figure = CharacterFigureBytes(character, error);
        // An empty result is how the figure builder reports failure; stopping here keeps a pack
        // without a model out of the list.
        if (figure.empty()) return false;
        PackContents pack;
        pack.key = std::uint32_t(210000 + character);
        pack.commonDictionary = ImageDictionaryBytes({CastTexture(character), FigureFaceTexture()});
        for (Bytes& language : pack.languageDictionaries) language = pack.commonDictionary;
        pack.objectStream = figure;
        pack.files.push_back({"models\\object\\" + id + "\\" + id + "_load.anc", TextBytes(PlayerDisplayClipTable())});
        packs.push_back(std::move(pack));
    }
    return true;
}

bool WriteFrontEndLooseFiles(const std::filesystem::path& out, std::string& error)
{
    // The language table: the 2D layer's rows as written, the front end's
    // rows added.
    std::vector<MutiRecordSpec> rows;
    {
        // The inner block closes this stream before the same path is written again further down. A
        // missing or empty file gives empty text, which skips the parse.
        std::ifstream in(out / uiLanguageTableFile, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MutiLanguage table;
        if (!text.empty()) table.Parse(text.data(), text.size());
        for (int row = 0; row < kMutiRowsRead; ++row) {
            const MutiRecord* r = table.GetRecord(row, 0);
            // A texture width of zero marks a row without a usable picture; it is left out, and
            // stays a default record if a later row makes the list grow past it.
            if (r == nullptr || r->textureWidth == 0.0f) continue;
            // The index in the list is the row number, so the list grows to row + 1 and gaps are
            // filled with default records. Only language 0 is read back, and fractions are cut off
            // by the conversion to int.
            if (rows.size() <= std::size_t(row)) rows.resize(std::size_t(row) + 1);
            rows[std::size_t(row)] = MutiRecordSpec{r->name, r->value, int(r->x), int(r->y), int(r->width),
                                                    int(r->height), int(r->u), int(r->v), int(r->texelWidth),
                                                    int(r->texelHeight), int(r->textureWidth),
                                                    int(r->textureHeight), r->turn};
        }
    }
    std::vector<std::pair<int, MutiRecordSpec>> added = FrontEndLanguageRows();
    for (auto& row : StageSelectRows()) added.push_back(std::move(row));
    for (auto& row : KeyConfigRows()) added.push_back(std::move(row));
    for (auto& row : JukeboxRows()) added.push_back(std::move(row));
    for (auto& row : MemCardRows()) added.push_back(std::move(row));
    for (auto& row : GalleryRows()) added.push_back(std::move(row));
    for (auto& row : PartnerSelectRows()) added.push_back(std::move(row));
    for (const auto& row : OptionScreenRows()) added.push_back(row);
    for (const auto& row : ClothesScreenRows()) added.push_back(row);
    // Added rows replace rows read from disk under the same number, and where two screens claim
    // one number the later list above wins.
    for (const auto& [row, spec] : added) {
        if (rows.size() <= std::size_t(row)) rows.resize(std::size_t(row) + 1);
        rows[std::size_t(row)] = spec;
    }
    const std::string table = WriteMutiLangCsv(rows);
    if (!WriteFileBytes(out / uiLanguageTableFile, TextBytes(table), error)) return false;

    // Eight vibration patterns: short and long pulses of both strengths.
    std::string vib = std::to_string(roadVibrationPatterns) + "\n";
    for (int i = 0; i < roadVibrationPatterns; ++i) {
        // Even patterns use 255, odd ones 128, and the length grows by 0.1 every second pattern:
        // pattern 0 is written as "2 255 0.100000 255 0.05 0", while pattern 7 has 128 and
        // 0.400000.
        const int level = i % 2 == 0 ? 255 : 128;
        const float seconds = 0.1f * float(1 + i / 2);
        vib += "2 " + std::to_string(level) + " " + std::to_string(seconds) + " " + std::to_string(level) +
               " 0.05 0\n";
    }
    if (!WriteFileBytes(out / roadVibrationTableFile, TextBytes(vib), error)) return false;
    if (!WriteFileBytes(out / roadTitleMusicFile, ToneWavBytes(2.0f, 220.0f), error)) return false;

    // The screens' text files, in every language folder alike.
    for (const PackNamedFile& file : ScreenTextFiles()) {
        std::string name = file.name;
        // The names come in the game's form with backslashes; the path on disk is built with
        // forward slashes, which work as separators on any platform.
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!WriteFileBytes(out / name, file.data, error)) return false;
    }
    return true;
}

std::vector<PackNamedFile> ScreenTextFiles()
{
    // Lines by position: what the save screen says in each of its states
    // (the card's absence, damage and formatting first, then checking,
    // quitting, overwriting, saving, the two answers, creating), and the
    // load screen's twin lines.
    const std::vector<std::u16string> save = {
        u"No save data was found.\\nLook again?",
        u"The save data cannot be read.\\nLook again?",
        u"Checking the save data...",
        u"The save data is damaged.\\nStart it afresh?",
        u"Starting afresh erases every saved game.",
        u"Starting the save data afresh...",
        u"The save data was started afresh.",
        u"The save data could not be started afresh.",
        u"Leave without saving?",
        u"Save over this game?",
        u"Saving... please wait.",
        u"The game was saved.",
        u"The game could not be saved.",
        u"Yes",
        u"No",
        u"Choose where to save.",
        u"Empty",
        u"There is no save data yet.\\nMake it now?",
        u"Making the save data...",
        u"The save data was made.",
        u"The save data could not be made.",
    };
    // This list has its own order: "Empty" is the sixth line here but the seventeenth in the save
    // list. In both, the doubled backslash puts the two characters \n into the text, so a two-part
    // message still takes one line and the positions hold.
    const std::vector<std::u16string> load = {
        u"No save data was found.",
        u"The save data cannot be read.",
        u"Checking the save data...",
        u"The save data is damaged.",
        u"Choose a game to load.",
        u"Empty",
        u"Loading... please wait.",
        u"Load this game?",
        u"The game was loaded.",
        u"The game could not be loaded.",
        u"There is no game to load.",
    };
    // The key configuration's note stands in the pad column's cells of the
    // two camera turns, which a pad button cannot take: a few words.
    const std::vector<std::u16string> control = {u"Keys only"};
    std::vector<PackNamedFile> files;
    // The language folders get identical English text; only the folder in the name differs.
    for (int language = 0; language < kPackLanguageCount; ++language) {
        const std::string folder = std::string(PackLanguageFolder(language)) + "\\INP\\";
        files.push_back({folder + "MCSAVEPC.txt", ScreenTextFileBytes(save)});
        files.push_back({folder + "MCLOADPC.txt", ScreenTextFileBytes(load)});
        files.push_back({folder + "CONTROL.txt", ScreenTextFileBytes(control)});
    }
    return files;
}

} // namespace databuilder
