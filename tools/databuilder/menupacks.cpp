#include "tools/databuilder/menupacks.h"

#include "src/framework/VPKlib.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/menupictures.h"
#include "tools/databuilder/optionscreens.h"
#include "tools/databuilder/overlayscreens.h"
#include "tools/databuilder/soundeffects.h"
#include "tools/databuilder/uiscreens.h"
#include "tools/databuilder/vbfwriter.h"

#include <algorithm>
#include <cstdio>

namespace databuilder
{

namespace
{
struct MenuState
{
    int stateId;
    std::vector<std::string> sheets;
    std::vector<std::string> texts;
    // The sound list a game state reads from its pack ("SD_PC\NAME.TXT"),
    // none for the overlays.
    const char* soundList = nullptr;
    // The save and load overlays read their screens' text files from their
    // packs, and so does the options overlay for the key configuration it
    // opens ("INP\CONTROL.txt").
    bool screenTexts = false;
};

// The sounds the stage select and partner selection play: decide, cancel
// or refused, and the cursor's move.
const std::vector<int>& menuSounds = MenuSoundIds();

const std::vector<MenuState>& menuStates()
{
    static const std::vector<MenuState> table = {
        {5,
         {"StgBG", "StgPic1", "StgPic2", "StgPic3", "StgPic1G", "StgPic2G", "StgPic3G", "StgWay",
          "StgName1", "CtrlDir", "StgNmFrm", "CtrlStg", "YesNo"},
         {},
         "SELSTAGE"},
        {6, {"SelNPCBG", "SelNPC", partnerWordsSheet}, {"intro\\selnpc.txt"}, "SELNPC"},
        {13, {"OptBG", "OptFrame", "OptBGPC", "PcCtrlWd"}, {}, nullptr, true},
        {15, {"Music", "OptBG", "OptFrame", "Animate", "BuyNum"}, {"intro\\music.txt"}},
        {19, {"MemCard", memCardWordsSheet}, {}, nullptr, true},
        {20, {"MemCard", memCardWordsSheet}, {}, nullptr, true},
    };
    return table;
}

// The dialogs' rows (question, Yes, No) name these pictures.
const char* const dialogPictures[] = {"AskSure", "YesNo"};

std::vector<std::string> picturesOf(const MenuState& state)
{
    std::vector<std::string> names = state.sheets;
    for (const char* dialog : dialogPictures)
        if (std::find(names.begin(), names.end(), dialog) == names.end()) names.push_back(dialog);
    return names;
}

std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::vector<std::vector<std::u16string>> messagesOf(const std::string& file)
{
    std::vector<std::vector<std::u16string>> messages;
    if (file == "intro\\music.txt")
    {
        for (int t = 0; t < menuMusicTracks; ++t)
            messages.push_back({wide("TRACK " + std::to_string(t + 1))});
    }
    else
    {
        // Each partner's name and what it does, by the screen's fixed index.
        static const char16_t* const partners[menuPartnerKinds][2] = {
            {u"ROWAN", u"Stays close and guards your back."},
            {u"MOSS", u"Slow to start, hard to stop."},
            {u"FERN", u"Quick on its feet, first to strike."},
            {u"TANSY", u"Throws from afar at your foes."},
            {u"BURDOCK", u"Takes the blows meant for you."},
            {u"SORREL", u"Finds coins where none are seen."},
            {u"THISTLE", u"Small, sharp and never tired."},
        };
        for (const auto& partner : partners)
        {
            messages.push_back({partner[0]});
            messages.push_back({partner[1]});
        }
    }
    return messages;
}

// A picture as the packs hold it: the stage select's, the key
// configuration's, the jukebox's and partner selection's sheets and the
// dialog pictures drawn,
// the other sheets in their colour.
DictionaryTexture menuPackPicture(const std::string& name)
{
    DictionaryTexture drawn;
    if (OptionScreenPicture(name, drawn)) return drawn;
    for (auto* sheets :
         {StageSelectSheets, KeyConfigSheets, JukeboxSheets, PartnerSelectSheets, MemCardSheets})
        for (DictionaryTexture& sheet : sheets())
            if (sheet.name == name) return sheet;
    if (ScreenPictureColour(name) != 0) return StageScreenPicture(name);
    return SolidPicture(name, MenuPackPictureColour(name));
}

} // namespace

std::uint32_t MenuPackPictureColour(const std::string& name)
{
    const std::uint32_t sheet = MenuPictureColour(name.c_str());
    return sheet != 0 ? sheet : ScreenPictureColour(name);
}

std::vector<MenuPack> MenuScreenPacks()
{
    std::vector<MenuPack> packs;
    for (const MenuState& state : menuStates())
        packs.push_back(
            {state.stateId, ScreenPackKey(state.stateId), picturesOf(state), state.texts});
    return packs;
}

bool AddMenuScreenPacks(std::vector<PackContents>& packs, std::string& error)
{
    (void)error;
    for (const MenuState& state : menuStates())
    {
        std::vector<DictionaryTexture> textures;
        for (const std::string& name : picturesOf(state))
            textures.push_back(menuPackPicture(name));
        packs.push_back(
            ScreenPack(ScreenPackKey(state.stateId), textures, state.texts, messagesOf));
        if (state.screenTexts)
            for (PackNamedFile& file : ScreenTextFiles())
                packs.back().files.push_back(std::move(file));
        if (state.soundList == nullptr) continue;
        std::string list;
        for (int id : menuSounds)
        {
            char wav[32];
            std::snprintf(wav, sizeof wav, "SD_PC\\VSE%05d.WAV", id);
            packs.back().files.push_back({wav, SoundEffectWav(id)});
            if (!list.empty()) list += ' ';
            list += std::to_string(id);
        }
        list += "\n";
        packs.back().files.push_back(
            {std::string("SD_PC\\") + state.soundList + ".TXT", Bytes(list.begin(), list.end())});
    }
    return true;
}

} // namespace databuilder
