// The data builder's front-end road: builds the data set's fonts, tables and
// packs into a fresh folder and opens every file the road from start-up to
// the title (and the new game's loading overlay and character pack) reads,
// with the game's own readers.
#include "engine/core/rwengine.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/framework/SubStates.h"
#include "src/framework/VPKlib.h"
#include "src/framework/Vibration.h"
#include "src/framework/WavReader.h"
#include "src/frontend/ScreenText.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/frontendroad.h"
#include "tests/support/datasetcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

std::string slashes(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

class FrontEndRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("pomel_road_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The session's file system is the current folder: the data set's.
        fs::current_path(folder_);
        std::string error;
        ASSERT_TRUE(testsupport::WriteCachedDataSet(folder_, error)) << error;
        ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
    }

    void TearDown() override
    {
        if (VpkReader::Instance().IsBegun()) EndPack();
        ClosePackFiles();
        databuilder::StopSharedEngine();
        fs::current_path(saved_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    static std::vector<std::uint8_t> bytesOf(const std::string& name)
    {
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(databuilder::ReadFileBytes(slashes(name), bytes, error)) << error;
        return bytes;
    }

    fs::path saved_;
    fs::path folder_;
};

TEST_F(FrontEndRoad, LooseFilesReadWithTheGamesReaders)
{
    for (const std::string& name : databuilder::FrontEndRoadLooseFiles())
        EXPECT_TRUE(fs::exists(slashes(name))) << name;

    for (const char* font : {"FONT_EUR\\ALL.VBF", "FONT_EUR\\ALL_S.VBF"})
    {
        const auto bytes = bytesOf(font);
        VoskBitmapFont* f = VbfCreate();
        EXPECT_TRUE(VbfParse(f, bytes.data(), bytes.size())) << font;
        EXPECT_GE(VbfGetGlyphCount(f), 95u) << font;
        VbfDestroy(f);
    }

    // Every row the screens use names a texture the packs hold, in every
    // language, with a texture size.
    const auto csv = bytesOf("global\\MutiLang.csv");
    MutiLanguage table;
    ASSERT_TRUE(table.Parse(reinterpret_cast<const char*>(csv.data()), csv.size()));
    std::vector<std::string> textures;
    for (const auto& pack : databuilder::FrontEndRoadPacks())
        textures.insert(textures.end(), pack.textures.begin(), pack.textures.end());
    for (const auto& [row, spec] : databuilder::FrontEndLanguageRows())
        for (int language = 0; language < 7; ++language)
        {
            const MutiRecord* r = table.GetRecord(row, language);
            ASSERT_NE(r, nullptr) << row;
            EXPECT_EQ(r->name, spec.name) << row;
            EXPECT_GT(r->textureWidth, 0.0f) << row;
            EXPECT_NE(std::find(textures.begin(), textures.end(), r->name), textures.end()) << row;
        }
    // The 2D layer's own rows stay.
    ASSERT_NE(table.GetRecord(0, 0), nullptr);
    EXPECT_STREQ(table.GetRecord(0, 0)->name, "AskSure");

    const auto vib = bytesOf("global\\vibtable.txt");
    std::istringstream lines(std::string(vib.begin(), vib.end()));
    const auto patterns = ParseVibTable([&](std::string& line)
                                        { return static_cast<bool>(std::getline(lines, line)); });
    ASSERT_EQ(patterns.size(), std::size_t(databuilder::roadVibrationPatterns));
    for (const VibPattern& p : patterns)
        EXPECT_EQ(p.keyCount, 2);

    // The screens' text files of every language: line 1 after the comment.
    for (int language = 0; language < kPackLanguageCount; ++language)
    {
        const std::string folder = std::string(PackLanguageFolder(language)) + "\\";
        auto save = bytesOf(folder + "INP\\MCSAVEPC.txt");
        PackBuffer buffer{save.data(), static_cast<std::uint32_t>(save.size())};
        ScreenTextLine lines[kSaveScreenTextLines];
        EXPECT_EQ(ReadScreenTextLines(&buffer, lines, kSaveScreenTextLines, kSaveScreenSource), 1);
        EXPECT_EQ(std::u16string(lines[0]), u"No save data was found.\nLook again?");
        EXPECT_EQ(std::u16string(lines[20]), u"The save data could not be made.");
    }
}

TEST_F(FrontEndRoad, EveryPackOfTheRoadOpensWithItsTexturesFilesAndObjects)
{
    ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
    const auto packs = databuilder::FrontEndRoadPacks();
    // Language, title (three date themes), character choice, splash, the
    // loading overlay's keys and the two character packs.
    for (std::uint32_t key : {90000u, 20000u, 20100u, 20200u, 80000u, 100000u, 170100u, 170101u,
                              170201u, 210001u, 210002u})
        EXPECT_TRUE(
            std::any_of(packs.begin(), packs.end(), [&](const auto& p) { return p.key == key; }))
            << key;

    for (const auto& pack : packs)
    {
        SCOPED_TRACE(pack.key);
        const int record = FindPackRecord(pack.key);
        ASSERT_NE(record, kPackRecordNotFound);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        RwTexDictionary* common = ReadPackCommonTexDict(record);
        ASSERT_NE(common, nullptr);
        for (const std::string& name : pack.textures)
            EXPECT_NE(RwTexDictionaryFindTexture(common, name.c_str()), nullptr) << name;
        RwTexDictionaryDestroy(common);
        for (int language = 0; language < kPackLanguageCount; ++language)
        {
            RwTexDictionary* dict = ReadPackLanguageTexDict(record, language);
            ASSERT_NE(dict, nullptr) << language;
            for (const std::string& name : pack.textures)
                EXPECT_NE(RwTexDictionaryFindTexture(dict, name.c_str()), nullptr) << name;
            RwTexDictionaryDestroy(dict);
        }

        ASSERT_NE(BeginPack(record), nullptr);
        for (const std::string& name : pack.files)
        {
            PackBuffer* whole = PackReadWhole(name.c_str());
            ASSERT_NE(whole, nullptr) << name;
            // A state's sound list: every id it names has its sound in the
            // same pack (the game loads the list's sounds while the pack is
            // open), and the title's holds the sound of the move to the
            // title and the load screen's refusal of an empty slot.
            if (name.rfind("SD_PC\\", 0) == 0 && name.find(".TXT") != std::string::npos)
            {
                std::istringstream list(std::string(reinterpret_cast<const char*>(whole->start),
                                                    whole->length));
                std::vector<int> ids;
                for (int id; list >> id;)
                    ids.push_back(id);
                for (int id : ids)
                {
                    char wav[32];
                    std::snprintf(wav, sizeof wav, "SD_PC\\VSE%05d.WAV", id);
                    EXPECT_NE(std::find(pack.files.begin(), pack.files.end(), wav),
                              pack.files.end())
                        << name << " names " << id;
                }
                if (name == "SD_PC\\TITLE.TXT")
                    for (int id : {1, 10002, 10007, 10022})
                        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
            }
            if (name.find(".WAV") != std::string::npos)
            {
                WavReader wav;
                EXPECT_EQ(wav.ParseMemory(name.c_str(), whole->start, whole->length), S_OK) << name;
                EXPECT_GT(wav.dataSize, 0u) << name;
            }
            PackFreeWhole(whole);
        }
        if (pack.streamObjects == 2)
        {
            RwClump* clump = VpkReader::Instance().ReadClump("body");
            EXPECT_NE(clump, nullptr);
            if (clump != nullptr) RwClumpDestroy(clump);
            RwAnimation* animation = VpkReader::Instance().ReadAnimation("body");
            EXPECT_NE(animation, nullptr);
            if (animation != nullptr) RwAnimationDestroy(animation);
        }
        EndPack();
    }

    // Every date theme, loading variant and character finds the picture the
    // loading overlay asks for in the pack of its key, and on an ordinary
    // date nothing but it and the letters: the pack is read before its
    // picture shows. (A theme's key is also that of an unchosen character.)
    for (int theme = 1; theme <= 3; ++theme)
        for (int variant = 0; variant <= 1; ++variant)
            for (int character = 1; character <= 2; ++character)
            {
                char key[16];
                MakePackKey(17, PackKeyInputs{theme, variant, character, 0}, key);
                const auto pack = std::find_if(packs.begin(), packs.end(), [&](const auto& p)
                                               { return p.key == std::stoul(key); });
                ASSERT_NE(pack, packs.end()) << key;
                const std::string picture = LoadingTextureName(theme, character, variant);
                if (theme == 1) {
                    EXPECT_EQ(pack->textures.size(), 2u) << key;
                }
                EXPECT_NE(std::find(pack->textures.begin(), pack->textures.end(), picture),
                          pack->textures.end())
                    << key << " lacks " << picture;
            }
}
} // namespace
