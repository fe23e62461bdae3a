#include "tools/databuilder/overlayscreens.h"

#include "src/framework/GameStates.h"
#include "src/framework/VPKlib.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/canvas.h"
#include "tools/databuilder/clothesscreens.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/vbfwriter.h"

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
            messages.push_back({wide("PARTNER " + number(i)),
                                wide("CHARACTER " + std::to_string(previewCharacter(i))),
                                u"MADE BY THE DATA BUILDER"});
    }
    else if (file == "intro\\movie.txt")
    {
        for (int i = 0; i < overlayMovieTexts; ++i)
            messages.push_back(
                i == 0 ? std::vector<std::u16string>{u"THE OPENING"}
                       : std::vector<std::u16string>{wide("MOVIE " + number(i)), u"A SHORT SCENE"});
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

DictionaryTexture OverlayPicture(const std::string& name)
{
    DictionaryTexture drawn;
    if (ClothesScreenPicture(name, drawn)) return drawn;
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
    // The figure model and its loop, for the doctor and the previews.
    if (SharedEngine(error) == nullptr) return false;
    const Bytes figure = FigureWithWalk(BuildAnimatedFigure(), "the partner preview model", error);
    if (figure.empty()) return false;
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
        pack.objectStream = figure;
        const int character = previewCharacter(i);
        pack.files.push_back(
            {previewFolder(character) + "ch" + number(character - 100) + "_load.anc",
             Bytes(table.begin(), table.end())});
        packs.push_back(std::move(pack));
    }
    return true;
}

} // namespace databuilder
