// Stage 1 of the data set: the pack 040101 the builder writes holds exactly
// the manifest's objects in its order, the golden pack trace of the stage
// load is the manifest's, the loaders that exist read their share of the
// stream as the manifest says, and the file region holds the stage's files
// in the layouts its readers expect.
#include "engine/core/rwtexture.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworld.h"
#include "src/framework/ButtonConfig.h"
#include "src/framework/InputDevices.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/VPKlib.h"
#include "src/framework/WavReader.h"
#include "src/objects/AmmoManager.h"
#include "src/services/AnimController.h"
#include "src/common/objectservices.h"
#include "src/objects/ItemManager.h"
#include "src/services/ClipTable.h"
#include "src/stage/StageData.h"
#include "src/ui/SymbolTextBox.h"
#include "tests/support/buildpaths.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stageone.h"
#include "tests/support/datasetcache.h"
#include "tests/tools/stagepackchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using databuilder::StreamEntry;
using databuilder::StreamKind;
using databuilder::StreamObject;

using stagepacks::fileLines;

std::int32_t word(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                     static_cast<std::uint32_t>(b[at + 3]) << 24);
}

float real(const std::vector<std::uint8_t>& b, std::size_t at)
{
    const std::int32_t w = word(b, at);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// A file of the character's own folders: "LevelData" or "LevelData2",
// "ch01" or "ch02", "inp" or "inp2" in the name's first place of each.
std::string forCharacter(std::string name, int character)
{
    if (character != 2) return name;
    for (const auto& [one, two] :
         {std::pair<std::string, std::string>{"LevelData\\", "LevelData2\\"},
          {"ch01", "ch02"},
          {"\\inp\\", "\\inp2\\"}})
        for (std::size_t at = name.find(one); at != std::string::npos;
             at = name.find(one, at + two.size()))
            name.replace(at, one.size(), two);
    return name;
}

void collectLine(const PackTraceEntry& e, void* user)
{
    if (e.kind == PackTraceKind::object)
        static_cast<std::vector<std::string>*>(user)->push_back(FormatPackTraceEntry(e));
}

class StageOnePack : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        saved_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("pomel_stage1_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
        std::string error;
        built_ = testsupport::WriteCachedDataSet(folder_, error);
        buildError_ = error;
    }
    static void TearDownTestSuite()
    {
        databuilder::StopSharedEngine();
        fs::current_path(saved_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    void SetUp() override
    {
        ASSERT_TRUE(built_) << buildError_;
        std::string error;
        ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
    }
    void TearDown() override
    {
        SetPackTrace(nullptr, nullptr);
        VpkReader::Instance().SetDiscard(false);
        if (VpkReader::Instance().IsBegun()) EndPack();
        ClosePackFiles();
    }

    // Opens the pack of the character's stage 1 (record_); begin() begins it.
    void open(int character)
    {
        if (VpkReader::Instance().IsBegun()) EndPack();
        record_ = FindPackRecord(databuilder::StageOnePackKey(character));
        ASSERT_NE(record_, kPackRecordNotFound);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record_)));
    }
    void begin() { ASSERT_NE(BeginPack(record_), nullptr); }

    // Reads one entry as its loader does; destroys what it gets.
    static void read(const StreamEntry& e, std::vector<RwClump*>* keptClumps = nullptr,
                     std::vector<RwWorld*>* keptWorlds = nullptr)
    {
        VpkReader& reader = VpkReader::Instance();
        reader.SetDiscard(e.discard);
        switch (e.kind)
        {
            case StreamKind::clump:
                if (RwClump* c = reader.ReadClump(e.name))
                {
                    if (keptClumps != nullptr)
                        keptClumps->push_back(c);
                    else
                        RwClumpDestroy(c);
                }
                break;
            case StreamKind::world:
                if (RwWorld* w = reader.ReadWorld())
                {
                    if (keptWorlds != nullptr)
                        keptWorlds->push_back(w);
                    else
                        RwWorldDestroy(w);
                }
                break;
            case StreamKind::animation:
                if (RwAnimation* a = reader.ReadAnimation(e.name)) RwAnimationDestroy(a);
                break;
        }
        reader.SetDiscard(false);
    }

    static std::vector<std::uint8_t> regionFile(const char* name)
    {
        PackBuffer* whole = PackReadWhole(name);
        if (whole == nullptr) return {};
        std::vector<std::uint8_t> bytes(whole->start, whole->start + whole->length);
        PackFreeWhole(whole);
        return bytes;
    }

    int record_ = kPackRecordNotFound;
    static inline fs::path saved_, folder_;
    static inline bool built_ = false;
    static inline std::string buildError_;
};

// The golden trace is what the manifest gives, so that the two cannot drift
// apart: a loader that changes its reads changes the manifest, and both.
TEST(StageOneManifest, GoldenTracesAreTheManifests)
{
    const struct
    {
        int character;
        const char* file;
    } goldens[] = {{1, "stage01_pack_trace.txt"}, {2, "stage01_ch2_pack_trace.txt"}};
    for (const auto& g : goldens)
    {
        SCOPED_TRACE(g.file);
        const auto golden = fileLines(fs::path(buildpaths::toolsFixtures) / g.file);
        const auto lines = databuilder::ManifestTraceLines(
            databuilder::StageOneManifest(g.character), databuilder::stageOneStateId);
        ASSERT_EQ(golden.size(), lines.size())
            << "regenerate with: databuilder --stage1-trace " << g.character
            << " > tests/tools/fixtures/" << g.file;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(golden[i], lines[i]) << "line " << i + 1;
    }
    // Spot checks written from the stage's loading order, independent of
    // the table: the first read is the projectile preload's bomb, the two
    // worlds follow the 24 projectile objects, the followers' 20 reads are
    // real but dropped (ch11's kept), then the player; the wood box comes
    // last.
    const auto first = fileLines(fs::path(buildpaths::toolsFixtures) / "stage01_pack_trace.txt");
    ASSERT_EQ(first.size(), 74u);
    EXPECT_EQ(first[0], "4 object clump discard=0 found models\\object\\ammo\\bomb\\bomb.dff");
    EXPECT_EQ(first[23], "4 object clump discard=0 found models\\object\\ammo\\RBomb.dff");
    EXPECT_EQ(first[24], "4 object world discard=0 found ");
    EXPECT_EQ(first[25], "4 object world discard=0 found ");
    EXPECT_EQ(first[26], "4 object clump discard=1 found models\\object\\ch09\\ch09.dff");
    EXPECT_EQ(first[31], "4 object clump discard=0 found models\\object\\ch11\\ch11.dff");
    EXPECT_EQ(first[46], "4 object animation discard=0 found models\\object\\ch01\\ch01.anm");
    EXPECT_EQ(first.back(),
              "4 object clump discard=0 found models\\object\\inter\\WoodBox\\int11.dff");
    const auto second =
        fileLines(fs::path(buildpaths::toolsFixtures) / "stage01_ch2_pack_trace.txt");
    ASSERT_EQ(second.size(), 68u);
    EXPECT_EQ(second[46], "4 object animation discard=0 found models\\object\\ch02\\ch02.anm");
    EXPECT_EQ(second[47], "4 object clump discard=0 found models\\object\\ch02\\it01\\it01.dff");
    EXPECT_EQ(second.back(), first.back());
}

// What the game really uses is real; worlds are always real; what is read
// while discarding never needs to be, but for the followers' preload: the
// partner the player takes along reads its reads for real, and so do ch01's
// three items, the one a save chose kept and the others dropped. The projectile
// preload reads its 24
// objects (22 models, two animations) in every stage and says so of each
// one that is missing, so all of them are real.
TEST(StageOneManifest, RealObjectsWhereTheGameUsesThem)
{
    for (int character = 1; character <= 2; ++character)
    {
        int worlds = 0, items = 0, preload = 0, followers = 0, playerItems = 0;
        for (const StreamEntry& e : databuilder::StageOneManifest(character))
        {
            SCOPED_TRACE(e.name);
            if (e.kind == StreamKind::world)
            {
                ++worlds;
                EXPECT_NE(e.object, StreamObject::placeholder);
            }
            if (worlds == 0)
            {
                ++preload;
                EXPECT_NE(e.object, StreamObject::placeholder);
            }
            if (databuilder::IsFollowerPreloadRead(e.name))
            {
                ++followers;
                EXPECT_NE(e.object, StreamObject::placeholder);
            }
            else if (std::strstr(e.name, "\\ch01\\it0") != nullptr)
            {
                ++playerItems;
                EXPECT_NE(e.object, StreamObject::placeholder);
            }
            else if (e.discard)
            {
                EXPECT_EQ(e.object, StreamObject::placeholder);
            }
            if (std::strstr(e.name, "\\items\\") != nullptr)
            {
                ++items;
                EXPECT_EQ(e.object, StreamObject::pickupItem);
            }
        }
        EXPECT_EQ(worlds, 2);
        EXPECT_EQ(items, 12);
        EXPECT_EQ(preload, 24);
        EXPECT_EQ(followers, 20);
        EXPECT_EQ(playerItems, character == 1 ? 6 : 0);
    }
}

TEST_F(StageOnePack, HandsOutTheManifestsObjectsInOrder)
{
    for (const int character : {1, 2})
    {
        SCOPED_TRACE(character);
        open(character);
        // The textures come from the common dictionary, current while the
        // models and worlds are read, as the stage's pack makes it.
        RwTexDictionary* common = ReadPackCommonTexDict(record_);
        ASSERT_NE(common, nullptr);
        RwTexDictionarySetCurrent(common);
        begin();
        std::vector<std::string> lines;
        SetPackTrace(collectLine, &lines);
        std::vector<RwClump*> clumps;
        std::vector<RwWorld*> worlds;
        for (const StreamEntry& e : databuilder::StageOneManifest(character))
            read(e, &clumps, &worlds);
        EXPECT_EQ(lines, databuilder::ManifestTraceLines(databuilder::StageOneManifest(character),
                                                         GetCurrentStateId()));
        // Nothing after the last object.
        lines.clear();
        EXPECT_EQ(VpkReader::Instance().ReadClump("after"), nullptr);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("missing"), std::string::npos) << lines[0];

        // Every texture a real model or world names is in the common dictionary.
        std::set<std::string> named;
        auto note = [&](RwMaterial* m)
        {
            if (m != nullptr && RwMaterialGetTexture(m) != nullptr)
                named.insert(RwTextureGetName(RwMaterialGetTexture(m)));
        };
        for (RwClump* c : clumps)
        {
            RwClumpForAllAtomics(
                c,
                [](RwAtomic* a, void* data) -> RwAtomic*
                {
                    RwGeometry* g = RwAtomicGetGeometry(a);
                    for (RwInt32 i = 0; g != nullptr && i < g->matList.numMaterials; ++i)
                        (*static_cast<decltype(note)*>(data))(g->matList.materials[i]);
                    return a;
                },
                &note);
            RwClumpDestroy(c);
        }
        ASSERT_EQ(worlds.size(), 2u);
        RwMaterialList* list = RwWorldGetMaterialList(worlds[0]);
        for (RwInt32 i = 0; i < list->numMaterials; ++i)
            note(list->materials[i]);
        // The floor is there for the camera to see and to stand on.
        for (RwWorld* w : worlds)
        {
            EXPECT_LE(w->boundingBox.inf.x, -500);
            EXPECT_GE(w->boundingBox.sup.x, 500);
            RwWorldDestroy(w);
        }
        EXPECT_TRUE(named.count("floor") && named.count("wood")) << named.size();
        for (const std::string& name : named)
            EXPECT_NE(RwTexDictionaryFindTexture(common, name.c_str()), nullptr) << name;
        // The textures the stage's managers ask for by name.
        for (const char* name : {"shadow", "circle", "spark", "ch01_01", "target1", "target4"})
            EXPECT_NE(RwTexDictionaryFindTexture(common, name), nullptr) << name;
        RwTexDictionarySetCurrent(nullptr);
        RwTexDictionaryDestroy(common);

        RwTexDictionary* english = ReadPackLanguageTexDict(record_, 0);
        ASSERT_NE(english, nullptr);
        for (const std::string& name : databuilder::StageOneLanguageTextureNames())
            EXPECT_NE(RwTexDictionaryFindTexture(english, name.c_str()), nullptr) << name;
        RwTexDictionaryDestroy(english);
    }
}

// The loaders that exist read their stretch of the stream exactly as the
// manifest lists it: the projectile preload first, the item preload later.
TEST_F(StageOnePack, ExistingLoadersReadTheirShareOfTheManifest)
{
    for (const int character : {1, 2})
    {
        SCOPED_TRACE(character);
        open(character);
        begin();
        const auto manifest = databuilder::StageOneManifest(character);
        const auto expected = databuilder::ManifestTraceLines(manifest, GetCurrentStateId());
        const auto firstItem = std::find_if(
            manifest.begin(), manifest.end(),
            [](const StreamEntry& e) { return std::strstr(e.name, "\\items\\") != nullptr; });
        ASSERT_NE(firstItem, manifest.end());
        const auto itemsAt = static_cast<std::size_t>(firstItem - manifest.begin());
        constexpr std::size_t ammoReads = 24;

        std::vector<std::string> lines;
        SetPackTrace(collectLine, &lines);
        StageAmmoManager ammo;
        // Every model the preload asks for is there, and the animated two
        // load their clips.
        EXPECT_EQ(ammo.Preload(), 1);
        EXPECT_EQ(lines, std::vector<std::string>(expected.begin(), expected.begin() + ammoReads));
        for (const RwInt32 type : {608, 616})
        {
            const AnimController* clips =
                ammo.GetRecord(StageAmmoManager::RecordForType(type)).clips;
            ASSERT_NE(clips, nullptr) << type;
            EXPECT_EQ(clips->GetClipCount(), 1) << type;
        }
        ammo.Destroy();

        for (std::size_t i = ammoReads; i < itemsAt; ++i)
            read(manifest[i]);
        lines.clear();
        objects::ItemManager items;
        SetItemManager(&items);
        items.Init();
        items.Preload();
        EXPECT_EQ(lines,
                  std::vector<std::string>(expected.begin() + static_cast<long>(itemsAt),
                                           expected.begin() + static_cast<long>(itemsAt) + 12));
        EXPECT_EQ(items.GetModelCount(), 12);
        items.Release();
        SetItemManager(nullptr);
    }
}

// The placement data, word by word as the format lays it out: 55 items, each
// a flag or count word and its records.
TEST_F(StageOnePack, StageDataHoldsTheStartCameraEnemyBoxAndCoin)
{
    for (const int character : {1, 2})
    {
        SCOPED_TRACE(character);
        open(character);
        begin();
        const auto b = regionFile(forCharacter("LevelData\\s01.stg", character).c_str());
        ASSERT_EQ(b.size(), 692u);
        EXPECT_EQ(word(b, 0), 1); // item 1: the player start, then its pose
        EXPECT_EQ(real(b, 4 + 20), 1.0f);
        EXPECT_EQ(word(b, 28), 1); // item 2: the goal, straight ahead, facing +z
        EXPECT_EQ(real(b, 32), 0.0f);
        EXPECT_EQ(real(b, 32 + 8), 520.0f);
        EXPECT_EQ(real(b, 32 + 20), 1.0f);
        // From here on every item stands 24 bytes later for the goal's pose.
        constexpr std::size_t g = 24;
        EXPECT_EQ(word(b, g + 32), 1); // item 3: the pose a partner taken along joins at
        EXPECT_EQ(real(b, g + 36), 30.0f);
        EXPECT_EQ(real(b, g + 36 + 8), -10.0f);
        EXPECT_EQ(real(b, g + 36 + 20), 1.0f); // facing +z
        for (std::size_t at = g + 60; at < g + 68; at += 4)
            EXPECT_EQ(word(b, at), 0) << at; // items 4-5
        EXPECT_EQ(word(b, g + 68), 2);       // item 6: two camera records of three points
        // The scripted cut-scene's record: its eye, pan and first look.
        const float cutCamera[9] = {-40, 60, -340, -320, 10, -400, -150, 10, -400};
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_EQ(real(b, g + 108 + 4 * i), cutCamera[i]) << i;
        EXPECT_EQ(word(b, g + 144), 2);      // item 7: two enemies of 48 bytes
        EXPECT_EQ(word(b, g + 148 + 24), 1); // the first's kind
        EXPECT_EQ(word(b, g + 148 + 28), 0); // spawn word
        EXPECT_EQ(real(b, g + 196), 150.0f); // the fighter stands at (150, 0, -150)
        EXPECT_EQ(real(b, g + 196 + 8), -150.0f);
        EXPECT_EQ(word(b, g + 196 + 24), 2); // of kind 2
        EXPECT_EQ(word(b, g + 196 + 28), 0);
        for (std::size_t at = g + 244; at < g + 276; at += 4)
            EXPECT_EQ(word(b, at), 0) << at;   // items 8-15
        EXPECT_EQ(word(b, g + 276), 1);        // item 16: one type-211 box
        EXPECT_EQ(word(b, g + 280 + 24), 309); // the coin it releases
        for (std::size_t at = g + 308; at < g + 372; at += 4)
            EXPECT_EQ(word(b, at), 0) << at;   // items 17-32
        EXPECT_EQ(word(b, g + 372), 1);        // item 33: one pickup
        EXPECT_EQ(word(b, g + 376 + 12), 309); // a coin
        for (std::size_t at = g + 392; at < g + 400; at += 4)
            EXPECT_EQ(word(b, at), 0) << at; // items 34-35
        // Item 36: the scripted sequences' two switch boxes, the goal's and
        // the first message's: centre, size, event (the cut-scene's first,
        // the trigger's, the goal's, the message's) and the player watched.
        EXPECT_EQ(word(b, g + 400), 4);
        const float boxes[4][6] = {{-150, 10, -400, 80, 40, 80},
                                   {-330, 10, -400, 40, 40, 80},
                                   {0, 10, 470, 300, 40, 60},
                                   {-60, 10, -200, 60, 40, 60}};
        const std::int32_t boxEvents[4] = {4, 9, 16, 22};
        for (std::size_t k = 0; k < 4; ++k)
        {
            for (std::size_t i = 0; i < 6; ++i)
                EXPECT_EQ(real(b, g + 404 + 32 * k + 4 * i), boxes[k][i]) << k << " " << i;
            EXPECT_EQ(word(b, g + 404 + 32 * k + 24), boxEvents[k]) << k;
            EXPECT_EQ(word(b, g + 404 + 32 * k + 28), 0) << k;
        }
        // And 64 more for the goal's and the message's boxes.
        constexpr std::size_t s = g + 64;
        EXPECT_EQ(word(b, s + 468), 0); // item 37
        EXPECT_EQ(word(b, s + 472), 0); // item 38
        EXPECT_EQ(word(b, s + 476), 1); // item 39: the effect trigger's point
        EXPECT_EQ(real(b, s + 480), -420.0f);
        EXPECT_EQ(real(b, s + 488), -400.0f);
        EXPECT_EQ(word(b, s + 492), 2);       // item 40: the follower's pose, the player's
        EXPECT_EQ(real(b, s + 520), -240.0f); // the cut-scene's pose of the player
        EXPECT_EQ(real(b, s + 528), -400.0f);
        EXPECT_EQ(real(b, s + 532), -1.0f); // facing -x
        for (std::size_t at = s + 544; at < s + 604; at += 4)
            EXPECT_EQ(word(b, at), 0) << at; // items 41-55

        StageData data;
        std::string error;
        ASSERT_TRUE(data.Parse(b.data(), b.size(), &error)) << error;
        EXPECT_TRUE(data.hasPlayerStart);
        EXPECT_EQ(data.cameras.size(), 2u);
        ASSERT_EQ(data.enemies.size(), 2u);
        EXPECT_EQ(data.enemies[1].kind, 2);
        EXPECT_EQ(data.objects211.size(), 1u);
        EXPECT_EQ(data.pickups.size(), 1u);
        EXPECT_EQ(data.poses.size(), 2u);
        ASSERT_EQ(data.switchBoxes.size(), 4u);
        EXPECT_TRUE(data.hasGoal);
        EXPECT_EQ(data.points.size(), 1u);

        // The event file: the start event (410, 0): type 101, the player
        // command, sub-type 5 (the partner call makes the player appear),
        // with event 15 at once and followed by event 2; events 2 and 3
        // bring the follower (stageonefollower_test.cpp); 4 to 14 are the
        // scripted sequences (tests/src/program/stageonescript_test.cpp plays
        // them); 15 is the title card (type 460, screen 27); 16 to 18 the
        // goal's: the stage-clear walk, camera and screen; 19 to 21, run
        // with the goal's, unlock partners 111, 109 and 114 (type 493); 22,
        // run by the box behind the start, shows message 1 (type 444); 350,
        // after the title card, shows hint line 2 for the 4.3 s its words take
        // to read (type 499: 2.5 s, and a tenth for each of its 14 letters
        // and its key label's 4).
        const auto e = regionFile(forCharacter("LevelData\\s01.evt", character).c_str());
        ASSERT_EQ(e.size(), 4u + 23 * 100);
        EXPECT_EQ(word(e, 0), databuilder::stageOneJumpHintEvent);
        for (std::size_t n = 1; n <= 22; ++n)
            EXPECT_EQ(word(e, 4 + 100 * (n - 1)), static_cast<std::int32_t>(n)) << n;
        EXPECT_EQ(word(e, 4 + 100 * 22), databuilder::stageOneJumpHintEvent);
        // Words of event n's record, by byte offset in the record.
        const auto expectRecord =
            [&](std::size_t n, std::initializer_list<std::pair<std::size_t, std::int32_t>> words)
        {
            for (const auto& [at, value] : words)
                EXPECT_EQ(word(e, 4 + 100 * (n - 1) + 4 + at), value) << n << " at " << at;
        };
        // Event 4 begins the cut-scene: follow-up 5, type 408 (the event
        // camera) sub-type 4 on camera record 2 at speed 200, freezing.
        expectRecord(4, {{4, 5}, {16, 408}, {24, 4}, {28, 2}, {32, 200}, {48, 1}, {52, 0}});
        // Event 7 returns the camera and, once processed, ends the freeze
        // (mode 2) and drops the event camera (2); follow-up 8.
        expectRecord(7, {{4, 8}, {16, 408}, {24, 3}, {48, 2}, {52, 2}});
        expectRecord(15, {{0, 0}, {4, databuilder::stageOneJumpHintEvent}, {16, 460}, {20, 27}});
        // The goal's box runs 16: the walk to the goal pose (101, sub-type
        // 1), then 17 the stage-clear camera (408, 5), then 18 the
        // stage-clear screen (460, 34), which ends the stage.
        expectRecord(16, {{0, 19}, {4, 17}, {16, 101}, {24, 1}});
        expectRecord(17, {{4, 18}, {16, 408}, {24, 5}});
        expectRecord(18, {{4, 0}, {16, 460}, {20, 34}});
        expectRecord(19, {{0, 20}, {4, 0}, {16, 493}, {24, 111}});
        expectRecord(20, {{0, 21}, {4, 0}, {16, 493}, {24, 109}});
        expectRecord(21, {{0, 0}, {4, 0}, {16, 493}, {24, 114}});
        expectRecord(22, {{0, 0}, {4, 0}, {16, 444}, {24, 1}});
        expectRecord(23, {{0, 0}, {4, 0}, {16, 499}, {20, 2}, {24, 4300}});
        EXPECT_EQ(word(e, 4), 1);
        for (std::size_t i = 0; i < 24; ++i)
            EXPECT_EQ(word(e, 8 + 4 * i), i == 0   ? 15
                                          : i == 1 ? 2
                                          : i == 2 ? 410
                                          : i == 4 ? 101
                                          : i == 6 ? 5
                                                   : 0)
                << i;
    }
}

TEST_F(StageOnePack, RegionHoldsTheFilesTheStageReads)
{
    for (const int character : {1, 2})
    {
        SCOPED_TRACE(character);
        open(character);
        begin();
        std::string error;
        for (const auto& f : databuilder::StageOneRegionFiles(character, error))
            EXPECT_FALSE(regionFile(f.name.c_str()).empty()) << f.name;

        // The description's reads from the stream are its two worlds, in the
        // manifest's order; nothing else in it reads the stream.
        const auto d = regionFile(forCharacter("LevelData\\stage01.txt", character).c_str());
        std::istringstream lines(std::string(d.begin(), d.end()));
        std::vector<std::string> keywords;
        for (std::string line; std::getline(lines, line);)
            keywords.push_back(line.substr(0, line.find(' ')));
        ASSERT_GE(keywords.size(), 2u);
        EXPECT_EQ(keywords[0], "WORLD_BSP");
        EXPECT_EQ(keywords[1], "WORLD_COLLISION_BSP");
        for (const char* streamReader : {"WORLD_ALPHA_DFF", "WORLD_CAMERA_BSP", "EVENTOBJECT",
                                         "SCENEPLANT", "SKY_DFF", "DECORATION"})
            EXPECT_EQ(std::count(keywords.begin(), keywords.end(), streamReader), 0)
                << streamReader;
        // The one NPC line names a follower, whose reads come in the stage's
        // follower step, not at the line.
        EXPECT_EQ(std::count(keywords.begin(), keywords.end(), "NPC"), 1);
        for (const char* light :
             {"AMBIENTLIGHTATOMIC", "AMBIENTLIGHTWORLD", "AMBIENTLIGHTEF",
              "DIRECTIONALLIGHTATOMICS", "DIRECTIONALLIGHTWORLD", "SPECIAL_EFFECT_FILE"})
            EXPECT_EQ(std::count(keywords.begin(), keywords.end(), light), 1) << light;

        // The effect table's lines all end in CR LF.
        const auto table = regionFile("SpecEff\\s01.txt");
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(table.back(), '\n');
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i] == '\n')
            {
                EXPECT_TRUE(i > 0 && table[i - 1] == '\r') << i;
            }
        EXPECT_FALSE(regionFile("SpecEff\\fx000.sev").empty());
        EXPECT_FALSE(regionFile("SpecEff\\p000.cps").empty());

        // The player's clips: state n plays clip n, 0 to 126; a state whose clip
        // end moves on plays its clip once, one that does nothing loops.
        const auto anc =
            regionFile(forCharacter("models\\object\\ch01\\ch01.anc", character).c_str());
        ClipTable* clips = ParseClipTableText(reinterpret_cast<const char*>(anc.data()), anc.size(),
                                              ClipLayout::model, nullptr);
        ASSERT_NE(clips, nullptr);
        ASSERT_EQ(clips->clipCount, 127);
        EXPECT_EQ(clips->GetClip(0)->loop, 1);   // standing
        EXPECT_EQ(clips->GetClip(6)->loop, 0);   // moves on to state 7
        EXPECT_EQ(clips->GetClip(126)->loop, 0); // ends a scripted scene
        ClipTable::Release(clips);
        const auto screen =
            regionFile(forCharacter("models\\object\\ch01\\ch01_screen.anc", character).c_str());
        clips = ParseClipTableText(reinterpret_cast<const char*>(screen.data()), screen.size(),
                                   ClipLayout::model, nullptr);
        ASSERT_NE(clips, nullptr);
        EXPECT_GE(clips->clipCount, 6);
        ClipTable::Release(clips);

        // Every sound the stage's list names is in the region, each a short
        // sound of its own; the list holds the menus' and the play sounds.
        const auto audio = regionFile("SD_PC\\AUDIO01.TXT");
        std::istringstream ids(std::string(audio.begin(), audio.end()));
        std::set<int> listed;
        std::set<std::vector<std::uint8_t>> distinct;
        for (int id; ids >> id;)
        {
            listed.insert(id);
            char name[32];
            std::snprintf(name, sizeof name, "SD_PC\\VSE%05d.WAV", id);
            const auto wav = regionFile(name);
            distinct.insert(wav);
            WavReader reader;
            EXPECT_EQ(reader.ParseMemory(name, wav.data(), static_cast<std::uint32_t>(wav.size())),
                      S_OK)
                << name;
            EXPECT_LT(wav.size(), 22050u) << name << " is no short sound";
        }
        EXPECT_EQ(distinct.size(), listed.size()) << "two ids sound alike";
        // With the small enemies' struck, crying and felled sounds (7, 234 to
        // 239, 1505, 232).
        for (int id : {7, 39, 43, 220, 232, 234, 235, 236, 237, 238, 239, 613, 1106, 1107, 1108,
                       1109, 1110, 1111, 1505, 10002, 10003, 10004, 10005, 10006, 10007, 10008,
                       10020, 10023})
            EXPECT_EQ(listed.count(id), 1u) << id;

        // The instruction, control and hint tables read with the game's reader.
        for (const char* name :
             {"IF_ENG\\inp\\s01.inp", "IF_ENG\\inp\\stageCtl.txt", "IF_ENG\\inp\\stageHin.txt"})
        {
            const auto bytes = regionFile(forCharacter(name, character).c_str());
            std::vector<InpMessage> table;
            EXPECT_EQ(ParseInpTable(bytes.data(), bytes.size(), table), InpError::None) << name;
            EXPECT_FALSE(table.empty()) << name;
        }
        EndPack();

        // The stage music is a loose file, streamed.
        std::vector<std::uint8_t> music;
        ASSERT_TRUE(databuilder::ReadFileBytes(databuilder::stageOneMusicFile, music, error))
            << error;
        WavReader reader;
        EXPECT_EQ(reader.ParseMemory("B100001.WAV", music.data(),
                                     static_cast<std::uint32_t>(music.size())),
                  S_OK);
    }
}

} // namespace

// The benchmark stage: the data set with a heavier stage 1 in its own folder,
// read through the same manifest.
class BenchmarkStage : public StageOnePack
{
protected:
    static void SetUpTestSuite()
    {
        saved_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("pomel_bench_stage_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::current_path(fs::temp_directory_path());
        std::string error;
        built_ = databuilder::WriteBenchmarkStage(folder_, error);
        buildError_ = error;
        fs::current_path(folder_);
    }
};

TEST_F(BenchmarkStage, HoldsAHeavyWorldThirtyEnemiesTwentyObjectsAndTwoEffects)
{
    open(1);
    begin();
    std::vector<std::string> lines;
    SetPackTrace(collectLine, &lines);
    RwInt32 triangles = 0;
    for (const StreamEntry& e : databuilder::StageOneManifest(1))
    {
        if (e.kind != StreamKind::world || e.object != StreamObject::stageWorld)
        {
            read(e);
            continue;
        }
        RwWorld* world = VpkReader::Instance().ReadWorld();
        ASSERT_NE(world, nullptr);
        RwWorldForAllSectors(
            world,
            [](RwWorldSector* sector, void* data) -> RwWorldSector*
            {
                *static_cast<RwInt32*>(data) += sector->numTriangles;
                return sector;
            },
            &triangles);
        RwWorldDestroy(world);
    }
    EXPECT_EQ(lines, databuilder::ManifestTraceLines(databuilder::StageOneManifest(1),
                                                     GetCurrentStateId()));
    EXPECT_GE(triangles, 100000);

    StageData data;
    std::string error;
    const auto stg = regionFile("LevelData\\s01.stg");
    ASSERT_TRUE(data.Parse(stg.data(), stg.size(), &error)) << error;
    // Thirty of kind 1 and the fighter.
    EXPECT_EQ(data.enemies.size(), 31u);
    EXPECT_GE(data.objects211.size() + data.pickups.size(), 20u);

    const auto d = regionFile("LevelData\\stage01.txt");
    const std::string description(d.begin(), d.end());
    EXPECT_NE(description.find("SE_OBJECT 0\r\n"), std::string::npos);
    EXPECT_NE(description.find("SE_OBJECT 1\r\n"), std::string::npos);
    // SE_OBJECT plays only after the effect table is made.
    EXPECT_LT(description.find("SPECIAL_EFFECT_FILE"), description.find("SE_OBJECT"));
    for (const char* name :
         {"SpecEff\\fx000.sev", "SpecEff\\fx001.sev", "SpecEff\\p000.cps", "SpecEff\\p001.cps"})
        EXPECT_FALSE(regionFile(name).empty()) << name;
}

// The control lines every stage shows (line 1 while a bomb is carried, 2
// while a cannon or launcher is manned, 3 while a homing shot comes, 4 the
// jump that stage events ask for) name the keys that do what they say as
// the key configuration has them, for both characters and every language.
TEST_F(StageOnePack, TheControlLinesNameTheKeysThatDoWhatTheySay)
{
    // The keys as a fresh configuration has them.
    const KeyboardMap kept = InputKeyboardMap();
    InputKeyboardMap() = DefaultKeyboardMap();
    const struct
    {
        const char16_t* words;
        const char16_t* key;
    } lines[] = {{u"throw", u"[S]"}, {u"fire", u"[A]"}, {u"back", u"[A]"}, {u"jump", u"[X]"}};
    for (const int character : {1, 2})
    {
        SCOPED_TRACE(character);
        std::string error;
        int files = 0;
        for (const auto& f : databuilder::StageOneRegionFiles(character, error))
        {
            if (f.name.find("stageCtl.txt") == std::string::npos) continue;
            SCOPED_TRACE(f.name);
            std::vector<InpMessage> table;
            ASSERT_EQ(ParseInpTable(f.data.data(), f.data.size(), table), InpError::None);
            ASSERT_EQ(table.size(), std::size(lines));
            for (std::size_t n = 0; n < table.size(); ++n)
            {
                SCOPED_TRACE(n + 1);
                ASSERT_FALSE(table[n].lines.empty());
                const std::u16string& text = table[n].lines[0].text;
                EXPECT_NE(text.find(lines[n].words), std::u16string::npos);
                const std::size_t mark = text.find(u'#');
                ASSERT_NE(mark, std::u16string::npos);
                ASSERT_LT(mark + 1, text.size());
                const std::u16string label = KeyLabelText(text[mark + 1]);
                EXPECT_EQ(label, std::u16string(lines[n].key))
                    << "the line names another key: " << std::string(label.begin(), label.end());
            }
            ++files;
        }
        EXPECT_GT(files, 0) << error;
    }
    InputKeyboardMap() = kept;
}
