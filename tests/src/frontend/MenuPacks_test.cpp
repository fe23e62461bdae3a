// The home-stage menus' packs in the data set: each opens under its
// state's key with its sheets and dialog pictures in both dictionaries and
// its texts in every language folder; headless frames of stage select and
// the jukebox drawn from the packs alone (no loose pictures) show their
// sheets, and the jukebox its track names from "intro\music.txt".
#include "tests/src/frontend/frontendtestsupport.h"
#include "tests/src/ui/headlessframe.h"

#include "src/framework/VPKlib.h"
#include "src/frontend/MusicScreen.h"
#include "src/frontend/SelCharScreen.h"
#include "src/frontend/ScreenText.h"
#include "src/frontend/StageSelectScreen.h"
#include "src/ui/textMsg.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/menupacks.h"
#include "tools/databuilder/menupictures.h"
#include "tests/support/datasetcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace menupacks_test {

namespace
{
namespace fs = std::filesystem;

TEST(MenuPacks, EveryMenuPackOpensWithItsPicturesAndTexts)
{
    HeadlessFrame scratch("menupacks");
    std::string error;
    ASSERT_TRUE(testsupport::WriteCachedDataSet(scratch.folder(), error)) << error;
    const fs::path saved = fs::current_path();
    fs::current_path(scratch.folder());
    ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
    ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
    const auto packs = databuilder::MenuScreenPacks();
    std::vector<int> states;
    for (const auto& pack : packs)
        states.push_back(pack.stateId);
    EXPECT_EQ(states, (std::vector<int>{5, 6, 13, 15, 19, 20}));
    for (const auto& pack : packs)
    {
        SCOPED_TRACE(pack.stateId);
        // The key the game makes for the state.
        char key[16];
        MakePackKey(pack.stateId, PackKeyInputs{1, 0, 0, 0}, key);
        EXPECT_EQ(pack.key, std::uint32_t(std::stoul(key)));
        const int record = FindPackRecord(pack.key);
        ASSERT_NE(record, kPackRecordNotFound);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        for (RwTexDictionary* dictionary :
             {ReadPackCommonTexDict(record), ReadPackLanguageTexDict(record)})
        {
            ASSERT_NE(dictionary, nullptr);
            for (const std::string& name : pack.pictures)
                EXPECT_NE(RwTexDictionaryFindTexture(dictionary, name.c_str()), nullptr) << name;
            for (const char* dialog : {"AskSure", "YesNo"})
                EXPECT_NE(RwTexDictionaryFindTexture(dictionary, dialog), nullptr) << dialog;
            // The stage select's rows (names, name bar, dialogs) take their
            // pictures from its pack.
            if (pack.stateId == 5)
            {
                for (const auto& [row, spec] : databuilder::StageSelectRows())
                    EXPECT_NE(RwTexDictionaryFindTexture(dictionary, spec.name.c_str()), nullptr)
                        << row;
            }
            RwTexDictionaryDestroy(dictionary);
        }
        ASSERT_NE(BeginPack(record), nullptr);
        for (const std::string& text : pack.texts)
            for (int language = 0; language < kPackLanguageCount; ++language)
            {
                const std::string name = std::string(PackLanguageFolder(language)) + "\\" + text;
                PackBuffer* whole = PackReadWhole(name.c_str());
                EXPECT_NE(whole, nullptr) << name;
                PackFreeWhole(whole);
            }
        // The texts through the game's reader, in the first language.
        for (const std::string& text : pack.texts)
        {
            textMsg messages;
            ASSERT_EQ(messages.Load(text.c_str(), 1, 0, 0), 1) << text;
            EXPECT_EQ(messages.GetMessageCount(), text == "intro\\music.txt"
                                                      ? databuilder::menuMusicTracks
                                                      : 2 * databuilder::menuPartnerKinds)
                << text;
        }
        // The card overlays' screens and the key configuration the options
        // open read their text files while the pack is open, from the pack.
        if (pack.stateId == 19 || pack.stateId == 20 || pack.stateId == 13)
        {
            const bool save = pack.stateId == 19, options = pack.stateId == 13;
            std::vector<ScreenTextLine> lines(options ? kKeyConfigTextLines
                                              : save  ? kSaveScreenTextLines
                                                      : kLoadScreenTextLines);
            const char* file = options ? kKeyConfigTextFile
                               : save  ? "INP\\MCSAVEPC.txt"
                                       : "INP\\MCLOADPC.txt";
            EXPECT_EQ(
                ReadScreenTextFile(file, lines.data(), static_cast<int>(lines.size()), "test"), 1)
                << file;
            for (const ScreenTextLine& line : lines)
                EXPECT_NE(line[0], 0);
        }
        EndPack();
    }
    ClosePackFiles();
    databuilder::StopSharedEngine();
    fs::current_path(saved);
}

std::uint32_t rgb(const d3d8::Frame& shot, int x, int y)
{
    return shot.at(static_cast<unsigned>(x), static_cast<unsigned>(y)) & 0xFFFFFF;
}

class MenuPackFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // The front end's own set (as FrontEndEndToEnd's): the packs without the
        // menus' loose pictures.
        ASSERT_TRUE(testsupport::WriteCachedDataSetSteps(
            {"fonts and texts", "front-end road files", "packs"}, headless.folder(), error))
            << error;
        databuilder::StopSharedEngine();
        ASSERT_TRUE(headless.start(error)) << error;
        // The loose pictures of the menus are not there: the pack's must do.
        ASSERT_FALSE(fs::exists(headless.folder() / "IF_ENG" / "StgBG.tga"));
        SetFrontEndHost(&host);
        SetUIGameServices(&sound);
        SetProgressRecord(&record);
        SetOptionBlock(&options);
        ASSERT_EQ(small.LoadFontFile("FONT_EUR\\ALL_S.VBF"), 1);
        SetFrameworkFonts(&small, &small);
    }

    void TearDown() override
    {
        closePack();
        small.ClearGlyphCache();
        SetFrameworkFonts(nullptr, nullptr);
        SetOptionBlock(nullptr);
        SetProgressRecord(nullptr);
        SetUIGameServices(nullptr);
        SetFrontEndHost(nullptr);
    }

    // The state's pack open and begun, its common dictionary current.
    void openPack(int stateId)
    {
        for (const auto& pack : databuilder::MenuScreenPacks())
            if (pack.stateId == stateId) return openKey(pack.key);
        FAIL() << "no pack for state " << stateId;
    }

    void openKey(std::uint32_t key)
    {
        closePack();
        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
        const int record = FindPackRecord(key);
        ASSERT_NE(record, kPackRecordNotFound);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        dictionary = ReadPackCommonTexDict(record);
        ASSERT_NE(dictionary, nullptr);
        RwTexDictionarySetCurrent(dictionary);
        ASSERT_NE(BeginPack(record), nullptr);
    }

    void closePack()
    {
        if (VpkReader::Instance().IsBegun()) EndPack();
        ClosePackFiles();
        if (dictionary != nullptr)
        {
            RwTexDictionarySetCurrent(nullptr);
            RwTexDictionaryDestroy(dictionary);
            dictionary = nullptr;
        }
    }

    HeadlessFrame headless{"menupackframe"};
    HostDouble host;
    SoundDouble sound;
    ProgressRecord record;
    OptionBlock options;
    VoskBitmapFont small;
    RwTexDictionary* dictionary = nullptr;
};

TEST_F(MenuPackFrame, StageSelectDrawsItsSheetsFromThePack)
{
    openPack(5);
    record.stagesOpened = 0;
    StageSelectScreen screen;
    screen.Init();
    screen.Update(0.016f);
    const d3d8::Frame* shot = headless.draw([&] { screen.Render(); }, "POMEL_STAGESEL_PACK_PNG");
    ASSERT_NE(shot, nullptr);
    const auto colour = databuilder::MenuPackPictureColour;
    EXPECT_EQ(rgb(*shot, 130, 70), colour("StgPic1"));   // stage 1, open
    EXPECT_EQ(rgb(*shot, 300, 320), colour("StgPic1G")); // stage 2, locked
    EXPECT_EQ(rgb(*shot, 30, 300), colour("StgBG"));     // the map
    EXPECT_EQ(rgb(*shot, 500, 450), colour("StgNmFrm")); // the name frame
    screen.Release();
}

TEST_F(MenuPackFrame, TheJukeboxShowsItsSheetsAndTheTrackNames)
{
    openPack(15);
    // Bought tracks: their names in light grey, no lock over them.
    record.musicFlags[0] = record.musicFlags[1] = MusicScreen::kBought;
    MusicScreen screen;
    screen.Init();
    screen.Update(0.016f);
    const d3d8::Frame* shot = headless.draw([&] { screen.Render(); }, "POMEL_MUSIC_PACK_PNG", 2);
    ASSERT_NE(shot, nullptr);
    // The sheets of the screen somewhere in the frame, and the two first
    // track names in their light grey about x 383 at y 205 and 300.
    int music = 0;
    for (int y = 0; y < 480; y += 4)
        for (int x = 0; x < 640; x += 4)
            if (rgb(*shot, x, y) == databuilder::MenuPackPictureColour("OptBG")) ++music;
    EXPECT_GT(music, 100);
    for (int top : {205, 300})
    {
        int grey = 0;
        for (int y = top - 5; y < top + 25; ++y)
            for (int x = 200; x < 560; ++x)
                if (rgb(*shot, x, y) == 0xE6E6E6) ++grey;
        EXPECT_GT(grey, 5) << top;
    }
    screen.Release();
}

// The two characters' figures have overlapping rectangles (x 313 to 347);
// the road's pack draws each figure in its own columns only, so that the
// two stand side by side: nothing of either figure's frame lies in the
// shared columns, while each figure's frame shows beside them.
TEST_F(MenuPackFrame, TheCharacterChoiceFiguresStandSideBySide)
{
    for (const auto& pack : databuilder::FrontEndRoadPacks())
        if (std::find(pack.textures.begin(), pack.textures.end(), "SelChar") != pack.textures.end())
        {
            openKey(pack.key);
            break;
        }
    ASSERT_NE(dictionary, nullptr);
    SelCharScreen screen;
    screen.Init();
    screen.Update(0.016f);
    const d3d8::Frame* shot = headless.draw([&] { screen.Render(); }, "POMEL_SELCHAR_PACK_PNG");
    ASSERT_NE(shot, nullptr);
    // The figures' frames: the chosen (left) one yellow, the other grey.
    const auto frames = [&](int x0, int x1)
    {
        int n = 0;
        for (int y = 180; y < 300; ++y)
            for (int x = x0; x < x1; ++x)
                if (rgb(*shot, x, y) == 0xFFE040 || rgb(*shot, x, y) == 0x969696) ++n;
        return n;
    };
    EXPECT_EQ(frames(313, 347), 0);
    EXPECT_GT(frames(280, 313), 0);
    EXPECT_GT(frames(347, 380), 0);
    screen.Release();
}
} // namespace
}  // namespace menupacks_test
