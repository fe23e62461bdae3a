#include "tools/databuilder/overlayscreens.h"

#include "src/framework/GameStates.h"
#include "src/framework/VPKlib.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/canvas.h"
#include "tools/databuilder/clothesscreens.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/menupictures.h"
#include "tools/databuilder/moviefiles.h"
#include "tools/databuilder/optionscreens.h"
#include "tools/databuilder/vbfwriter.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace databuilder
{

namespace
{

struct OverlayState
{
    int stateId;
    std::vector<std::string> textures;
    std::vector<std::string> texts; // below each language folder
};

const std::vector<OverlayState>& overlayStates()
{
    static const std::vector<OverlayState> table = {
        {11, {"computer", "DrTalk"}, {"intro\\Doctor.txt", "intro\\Doctor2.txt"}},
        {12,
         {"IntrWix", "WixHead1", "WixHead2", "LockWix1", "LockWix2", "IntrFrm", "BuyNum",
          "IntrWix2"},
         {"intro\\IntroWix.TXT"}},
        {14, {"ClothBG", "ClothFrm", "Clothes", "Clothes2"}, {}},
        {16,
         {"OptBG", "OptFrame", "Animate", "BuyNum", "Lock", "AniImg", "AniImgG", "AniImg2",
          "AniImgG2"},
         {"intro\\movie.txt"}},
    };
    return table;
}

// The doctor's talk (overlay 11) stands the doctor (partner 103, ch03) in
// front of the camera: its pack holds the figure, its loop and clip table.
constexpr int doctorTalkId = 11;
constexpr int doctorCharacter = 103;

constexpr int firstPreviewId = 26;
// The character a preview pack holds, as the game asks for it.
int previewCharacter(int i)
{
    return PartnerPreviewCharacter(firstPreviewId + i);
}

std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::string number(int n)
{
    char text[12];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// What the doctor says of the player's progress, `opened` stages opened.
std::string doctorProgress(int opened)
{
    if (opened <= 0) return "No stage is open to you yet.";
    if (opened >= overlayDoctorMessages - 1) return "Every stage is open to you now.";
    return "Stage " + std::to_string(opened) + " is the furthest open.";
}

// The doctor's advice, a different piece as the player goes on; each line
// fits the talk window at the large font's size.
std::string doctorAdvice(int opened)
{
    static const char* const advice[] = {
        "Press Enter at a talk point to talk.",
        "A breaks boxes; X jumps over gaps.",
        "S picks things up and pushes them.",
        "D is your special attack.",
        "C dodges out of an enemy's way.",
        "W turns the camera behind you.",
        "Q and E turn the camera around.",
        "Z shows the radar where it works.",
        "Escape pauses the stage.",
        "A partner can come along with you.",
        "Buy movies in the movie gallery.",
        "The jukebox plays the music you own.",
        "Try on new clothes in the wardrobe.",
        "The options change the keys.",
        "Enemies flash red when struck.",
        "Only a few stages are left now.",
        "Stage 16 waits for you. Go!",
    };
    constexpr int count = int(sizeof advice / sizeof advice[0]);
    return advice[opened < 0 ? 0 : opened >= count ? count - 1 : opened];
}

// Messages of a text file by its name: a heading line, then a few lines.
std::vector<std::vector<std::u16string>> messagesOf(const std::string& file)
{
    std::vector<std::vector<std::u16string>> messages;
    if (file == "intro\\IntroWix.TXT")
    {
        for (int i = 0; i < overlayPartnerPages; ++i)
        {
            std::vector<std::u16string> lines;
            for (const std::string& line : PartnerPageLines(i))
                lines.push_back(wide(line));
            messages.push_back(lines);
        }
    }
    else if (file == "intro\\movie.txt")
    {
        for (int i = 0; i < overlayMovieTexts; ++i)
        {
            std::vector<std::u16string> lines;
            for (const std::string& line : MovieDescriptionLines(i))
                lines.push_back(wide(line));
            messages.push_back(lines);
        }
    }
    else
    {
        // One message per count of stages opened: what lies ahead and one
        // piece of advice; every other one goes on to a second page. The two
        // playable characters are greeted differently.
        const bool first = file == "intro\\Doctor.txt";
        for (int i = 0; i < overlayDoctorMessages; ++i)
        {
            std::vector<std::u16string> lines;
            lines.push_back(first ? u"Good to see you again." : u"Back in one piece, I see.");
            lines.push_back(wide(doctorProgress(i)));
            lines.push_back(wide(doctorAdvice(i)));
            if (i % 2 == 1)
                for (const char* more : {"Each cleared stage opens the next.",
                                         "Save straight ahead of the start",
                                         "before you set out again. Good luck."})
                    lines.push_back(wide(more));
            messages.push_back(lines);
        }
    }
    return messages;
}

// The gallery's movies in the order the movie gallery lists them.
constexpr const char* galleryMovies[overlayMovieTexts] = {
    "opening", "v0301", "v0302", "v0601", "v0602", "v0801", "v0901", "v0902",
    "v1101",   "v1201", "v1202", "v1501", "v1502", "v1601", "v1603", "v1602"};

// The partners by gallery index: a name and what the page tells of them,
// each line short enough for the page's column.
struct PartnerPage
{
    const char* name;
    const char* lines[3];
};
constexpr PartnerPage partnerPages[overlayPartnerPages] = {
    {"PIP", {"A small friend with", "a big voice. Pip met", "you on the first road."}},
    {"MOSS", {"Slow to speak, quick", "to help. Moss knows", "every garden path."}},
    {"BRIAR", {"Prickly at first,", "Briar guards a friend", "like a hedge."}},
    {"TANSY", {"Tansy sings while she", "works and works while", "she sings."}},
    {"FENNEL", {"A keen runner who", "never tires. Fennel", "carries messages."}},
    {"CLOVER", {"Lucky, or so Clover", "says. Things do tend", "to go well nearby."}},
    {"THISTLE", {"Thistle is stubborn", "and brave, and will", "not leave a fight."}},
    {"SORREL", {"A trader of odd", "things. Sorrel buys", "what nobody wants."}},
    {"JUNIPER", {"Juniper keeps the", "old stories and tells", "them by the fire."}},
    {"HAZEL", {"Hazel reads the sky", "and knows when the", "rain will come."}},
    {"ROWAN", {"A quiet guard of the", "gate. Rowan let you", "pass, once."}},
    {"BRAMBLE", {"Bramble hides in the", "thickets and jumps", "out to say hello."}},
    {"SAGE", {"Sage gives advice", "nobody asked for. It", "is usually right."}},
    {"WILLOW", {"Willow bends but never", "breaks, and swims", "the river each day."}},
    {"CEDAR", {"Tall and calm, Cedar", "watches over the", "forest's edge."}},
    {"ASPEN", {"Aspen trembles at", "loud noises yet came", "along all the same."}},
    {"BASIL", {"A cook of great fame.", "Basil's soup has", "healed many heroes."}},
    {"LINDEN", {"Linden builds bridges", "and mends the ones", "the storms break."}},
    {"MAPLE", {"Maple turns red when", "angry. Best not to", "make Maple angry."}},
    {"ALDER", {"Alder flew here from", "far away and stayed", "for the company."}},
    {"OAKLEY", {"The oldest friend of", "all. Oakley has seen", "every stage cleared."}},
};

std::string previewFolder(int character)
{
    std::string folder = "models\\object\\ch";
    folder += number(character - 100);
    return folder += '\\';
}

} // namespace

std::uint32_t OverlayPictureColour(const std::string& name)
{
    // Spread the name's hash over bright, distinct colours.
    std::uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ std::uint8_t(c)) * 16777619u;
    const std::uint32_t r = 64 + (h & 0x7F), g = 64 + ((h >> 8) & 0x7F),
                        b = 64 + ((h >> 16) & 0x7F);
    return (r << 16) | (g << 8) | b;
}

std::vector<std::string> PartnerPageLines(int i)
{
    if (i < 0 || i >= overlayPartnerPages) return {};
    const PartnerPage& p = partnerPages[i];
    return {p.name, "Partner " + std::to_string(i + 1) + " of " +
                        std::to_string(overlayPartnerPages),
            "", p.lines[0], p.lines[1], p.lines[2]};
}

std::vector<std::string> MovieDescriptionLines(int i)
{
    const MovieSpec* movie =
        i >= 0 && i < overlayMovieTexts ? FindDataSetMovie(galleryMovies[i]) : nullptr;
    if (movie == nullptr) return {};
    return {movie->title, movie->subtitle};
}

namespace
{
Colour colourOf(std::uint32_t rgb)
{
    return Colour{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
}

// The doctor's room: a monitor wall, dark so that the doctor in front of it
// stands out, with a lit screen above the talk window.
DictionaryTexture doctorRoom()
{
    Canvas c(512, 512, 4, Colour{18, 30, 36});
    c.gradient(0, 0, 512, 236, Colour{24, 52, 60}, Colour{12, 24, 30});
    c.frame(40, 24, 432, 200, 8, Colour{90, 110, 120});
    c.gradient(48, 32, 416, 184, Colour{30, 90, 80}, Colour{10, 40, 36});
    c.fill(0, 236, 512, 244, Colour{40, 44, 52});
    return c.texture("computer");
}

// The talk window: a dark panel with a light rim; the doctor's light grey
// words read on it.
DictionaryTexture doctorTalkWindow()
{
    Canvas c(512, 128, 2, colourOf(doctorTalkPanel));
    c.frame(0, 0, 512, 110, 4, colourOf(doctorTalkRim));
    return c.texture("DrTalk");
}
} // namespace

namespace
{
const Colour white{255, 255, 255};
const Colour gold{255, 210, 80};
const Colour rim{150, 180, 255};
const Colour clear{0, 0, 0, 0};

Colour greyOf(Colour c)
{
    const auto v = std::uint8_t((int(c.r) * 3 + int(c.g) * 6 + int(c.b)) / 10);
    return Colour{v, v, v, c.a};
}

// A triangle filling the box, its point up or down.
void pointer(Canvas& c, int x, int y, int w, int h, bool up, Colour colour)
{
    for (int dy = 0; dy < h; ++dy)
    {
        const int reach = std::max(1, w * (up ? dy + 1 : h - dy) / h);
        c.fill(x + (w - reach) / 2, y + dy, reach, 1, colour);
    }
}

// A padlock in the box: its shackle above its body.
void padlock(Canvas& c, int x, int y, int w, int h, Colour colour)
{
    const int r = w / 4;
    c.ring(x + w / 2, y + h * 2 / 5, r - w / 12, r, colour);
    c.fill(x + w / 8, y + h * 2 / 5, w * 3 / 4, h / 2, colour);
    c.fill(x + w / 2 - w / 20, y + h * 3 / 5, w / 10 + 1, h / 5, Colour{30, 30, 40});
}

// The movie gallery's parts: the thumbnail's panel, the description's dark
// panel, the pressed panel, the arrows and their bars, and a film strip and
// a reel beside the list.
DictionaryTexture animateSheet()
{
    Canvas c(512, 256, 1, clear);
    c.fill(0, 45, 262, 123, Colour{10, 14, 30});
    c.frame(0, 45, 262, 123, 4, gold);
    c.fill(0, 168, 262, 74, colourOf(galleryTextPanel));
    c.frame(0, 168, 262, 74, 3, rim);
    c.fill(262, 45, 250, 91, Colour{255, 128, 32, 110});
    pointer(c, 432, 0, 14, 25, true, white);
    pointer(c, 446, 0, 14, 25, false, white);
    c.fill(0, 249, 14, 7, gold);
    c.fill(0, 242, 14, 7, gold);
    c.fill(262, 137, 136, 100, Colour{30, 30, 36});
    for (int x = 266; x < 394; x += 16)
    {
        c.fill(x, 141, 8, 8, white);
        c.fill(x, 225, 8, 8, white);
    }
    c.fill(274, 155, 112, 64, Colour{90, 120, 170});
    c.text(274, 155, 112, 64, "FILM", 3, white);
    c.ring(422, 161, 6, 22, Colour{200, 200, 210});
    c.ring(422, 161, 0, 3, Colour{200, 200, 210});
    return c.texture("Animate");
}

// The thumbnails: each movie's cell in the movie's own colours with its
// title and line, or the same in grey for a locked movie.
DictionaryTexture thumbnails(const char* name, int first, int count, int height, bool grey)
{
    Canvas c(512, height, 1, Colour{20, 20, 24});
    for (int k = 0; k < count; ++k)
    {
        const MovieSpec* movie = FindDataSetMovie(galleryMovies[first + k]);
        if (movie == nullptr) continue;
        const int u = (k % 2) * 245, v = (k / 2) * 86;
        const Colour ground = grey ? greyOf(movie->backdrop) : movie->backdrop;
        const Colour ink = grey ? greyOf(movie->ink) : movie->ink;
        c.fill(u, v, 245, 86, ground);
        c.frame(u, v, 245, 86, 3, ink);
        // Both lines clear of the price's coin, which the screen sets over
        // the cell's lower right.
        c.text(u, v + 4, 245, 32, movie->title, 2, ink);
        c.text(u, v + 36, 245, 16, movie->subtitle, 1, ink);
    }
    return c.texture(name);
}

// The lock's cell lies over the description's panel: the padlock keeps to
// the cell's foot, below the description's lines, and leaves them readable.
DictionaryTexture lockSheet()
{
    Canvas c(128, 128, 1, clear);
    padlock(c, 30, 62, 26, 30, Colour{150, 150, 160});
    return c.texture("Lock");
}

// The partner gallery's window: a dark panel with a light rim.
DictionaryTexture partnerGalleryPanel()
{
    Canvas c(512, 512, 2, Colour{24, 40, 56});
    c.gradient(0, 0, 420, 256, Colour{30, 60, 80}, Colour{14, 26, 40});
    c.frame(0, 0, 420, 256, 4, rim);
    return c.texture("IntrWix");
}

// The grid's bars and frames: the four borders, a cell's frame and the
// cursor's gold frame.
DictionaryTexture partnerGalleryFrames()
{
    Canvas c(512, 512, 2, clear);
    const Colour bar{60, 110, 150}, edge{20, 40, 60};
    for (const auto& [u, v, w, h] : {std::array<int, 4>{0, 0, 410, 28}, {0, 28, 410, 36},
                                    {410, 0, 29, 260}, {0, 274, 252, 44}})
    {
        c.fill(u, v, w, h, bar);
        c.frame(u, v, w, h, 4, edge);
    }
    c.fill(441, 58, 60, 58, Colour{40, 60, 80});
    c.frame(441, 58, 60, 58, 4, rim);
    c.fill(404, 349, 72, 75, gold);
    return c.texture("IntrFrm");
}

// The partners' heads in their atlas cells (56 x 49; partners 9 and 10 sit
// in each other's cells): a face in the partner's colour with its number,
// or, on the lock atlases, a padlock on grey.
struct HeadCell
{
    int atlas; // 1 or 2
    int u, v;
};
constexpr HeadCell headCells[overlayPartnerPages] = {
    {1, 0, 0},    {1, 56, 0},   {1, 112, 0},  {1, 168, 0},  {1, 224, 0},  {1, 280, 0},
    {1, 336, 0},  {1, 392, 0},  {1, 448, 0},  {1, 56, 49},  {1, 0, 49},   {1, 112, 49},
    {1, 168, 49}, {1, 224, 49}, {1, 280, 49}, {1, 336, 49}, {1, 392, 49}, {1, 448, 49},
    {2, 0, 0},    {2, 56, 0},   {2, 112, 0}};

DictionaryTexture heads(const char* name, int atlas, bool locked)
{
    const int w = atlas == 1 ? 512 : 256, h = atlas == 1 ? 128 : 64;
    Canvas c(w, h, 1, Colour{24, 40, 56});
    for (int i = 0; i < overlayPartnerPages; ++i)
    {
        const HeadCell& cell = headCells[i];
        if (cell.atlas != atlas) continue;
        if (locked)
        {
            c.fill(cell.u, cell.v, 56, 49, Colour{70, 70, 80});
            padlock(c, cell.u + 14, cell.v + 6, 28, 36, Colour{150, 150, 160});
            continue;
        }
        c.fill(cell.u, cell.v, 56, 49, Colour{230, 230, 220});
        c.ring(cell.u + 28, cell.v + 22, 0, 18,
               colourOf(OverlayPictureColour("partner " + std::to_string(i))));
        c.text(cell.u, cell.v + 28, 56, 21, std::to_string(i + 1), 2, Colour{20, 30, 60});
    }
    return c.texture(name);
}

// The partner's page: the preview's backdrop (a sky over a meadow) at the
// region the preview camera draws, and light paper where the page's blue
// words go.
DictionaryTexture partnerPage()
{
    Canvas c(512, 256, 2, Colour{24, 40, 56});
    c.frame(0, 0, 512, 256, 6, rim);
    c.gradient(51, 48, 190, 120, Colour{150, 200, 250}, Colour{220, 240, 255});
    c.fill(51, 168, 190, 41, Colour{110, 170, 90});
    c.fill(244, 32, 260, 192, colourOf(partnerPagePaper));
    c.frame(244, 32, 260, 192, 4, rim);
    return c.texture("IntrWix2");
}

bool galleryPicture(const std::string& name, DictionaryTexture& out)
{
    if (OptionScreenPicture(name, out)) return true;
    if (name == "BuyNum")
    {
        for (DictionaryTexture& sheet : JukeboxSheets())
            if (sheet.name == name) out = std::move(sheet);
        return !out.pixels.empty();
    }
    if (name == "Animate") out = animateSheet();
    else if (name == "AniImg") out = thumbnails("AniImg", 0, 12, 512, false);
    else if (name == "AniImgG") out = thumbnails("AniImgG", 0, 12, 512, true);
    else if (name == "AniImg2") out = thumbnails("AniImg2", 12, 4, 256, false);
    else if (name == "AniImgG2") out = thumbnails("AniImgG2", 12, 4, 256, true);
    else if (name == "Lock") out = lockSheet();
    else if (name == "IntrWix") out = partnerGalleryPanel();
    else if (name == "IntrFrm") out = partnerGalleryFrames();
    else if (name == "WixHead1") out = heads("WixHead1", 1, false);
    else if (name == "WixHead2") out = heads("WixHead2", 2, false);
    else if (name == "LockWix1") out = heads("LockWix1", 1, true);
    else if (name == "LockWix2") out = heads("LockWix2", 2, true);
    else if (name == "IntrWix2") out = partnerPage();
    else return false;
    return true;
}
} // namespace

DictionaryTexture OverlayPicture(const std::string& name)
{
    DictionaryTexture drawn;
    if (ClothesScreenPicture(name, drawn)) return drawn;
    if (galleryPicture(name, drawn)) return drawn;
    if (name == "computer") return doctorRoom();
    if (name == "DrTalk") return doctorTalkWindow();
    return SolidPicture(name, OverlayPictureColour(name));
}

DictionaryTexture SolidPicture(const std::string& name, std::uint32_t c)
{
    DictionaryTexture t;
    t.name = name;
    t.width = 16;
    t.height = 16;
    for (int i = 0; i < 16 * 16; ++i)
    {
        t.pixels.push_back(std::uint8_t(c >> 16));
        t.pixels.push_back(std::uint8_t(c >> 8));
        t.pixels.push_back(std::uint8_t(c));
        t.pixels.push_back(255);
    }
    return t;
}

std::string FigureClipTable()
{
    std::string table = "6\n";
    for (int i = 0; i < 6; ++i)
        table += "2 0 60 1 0\n";
    return table;
}

std::uint32_t ScreenPackKey(int stateId)
{
    char text[16];
    MakePackKey(stateId, PackKeyInputs{1, 0, 0, 0}, text);
    return std::uint32_t(std::stoul(text));
}

PackContents ScreenPack(std::uint32_t key, const std::vector<DictionaryTexture>& pictures,
                        const std::vector<std::string>& texts, ScreenMessages messages)
{
    PackContents pack;
    pack.key = key;
    pack.commonDictionary = ImageDictionaryBytes(pictures);
    for (Bytes& language : pack.languageDictionaries)
        language = pack.commonDictionary;
    AppendPlaceholder(pack.objectStream);
    for (int language = 0; language < kPackLanguageCount; ++language)
        for (const std::string& text : texts)
            pack.files.push_back({std::string(PackLanguageFolder(language)) + "\\" + text,
                                  WriteMessageFile(messages(text))});
    return pack;
}

std::vector<OverlayPack> OverlayScreenPacks()
{
    std::vector<OverlayPack> packs;
    for (const OverlayState& state : overlayStates())
    {
        std::vector<std::string> files;
        for (int language = 0; language < kPackLanguageCount; ++language)
            for (const std::string& text : state.texts)
                files.push_back(std::string(PackLanguageFolder(language)) + "\\" + text);
        int streamObjects = 0;
        if (state.stateId == doctorTalkId)
        {
            files.push_back(previewFolder(doctorCharacter) + "ch03.anc");
            streamObjects = 2;
        }
        packs.push_back({ScreenPackKey(state.stateId), state.textures, files, streamObjects});
    }
    for (int i = 0; i < overlayPartnerPages; ++i)
    {
        const std::string folder = previewFolder(previewCharacter(i));
        packs.push_back({ScreenPackKey(firstPreviewId + i),
                         {},
                         {folder + "ch" + number(previewCharacter(i) - 100) + "_load.anc"},
                         2});
    }
    return packs;
}

bool AddOverlayScreenPacks(std::vector<PackContents>& packs, std::string& error)
{
    // The figure model and its loop, for the doctor and the previews. The
    // previews' figure stands at an actor's size below a root the walk does
    // not key: the gallery places the model by its root, 40 units before
    // the preview camera and 13 below its axis, where the small figure
    // (whose root is its hips, keyed by the walk) showed a few pixels at
    // the camera's own place.
    if (SharedEngine(error) == nullptr) return false;
    const Bytes figure = FigureWithWalk(BuildAnimatedFigure(), "the doctor's model", error);
    if (figure.empty()) return false;
    const Bytes preview = FigureWithWalk(BuildActorFigure(), "the partner preview model", error);
    if (preview.empty()) return false;
    const std::string table = FigureClipTable();

    for (const OverlayState& state : overlayStates())
    {
        std::vector<DictionaryTexture> textures;
        for (const std::string& name : state.textures)
            textures.push_back(OverlayPicture(name));
        PackContents pack =
            ScreenPack(ScreenPackKey(state.stateId), textures, state.texts, messagesOf);
        if (state.stateId == doctorTalkId)
        {
            pack.objectStream = figure;
            pack.files.push_back(
                {previewFolder(doctorCharacter) + "ch03.anc", Bytes(table.begin(), table.end())});
        }
        packs.push_back(std::move(pack));
    }

    // The preview packs: the figure model and its loop, then its clip table.
    for (int i = 0; i < overlayPartnerPages; ++i)
    {
        PackContents pack;
        pack.key = ScreenPackKey(firstPreviewId + i);
        pack.objectStream = preview;
        const int character = previewCharacter(i);
        pack.files.push_back(
            {previewFolder(character) + "ch" + number(character - 100) + "_load.anc",
             Bytes(table.begin(), table.end())});
        packs.push_back(std::move(pack));
    }
    return true;
}

} // namespace databuilder
