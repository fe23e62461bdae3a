// The stage description file: lines split and read as the stage expects,
// worlds and models taken from the pack stream in line order, lights, fog
// and the far clip distance made by the reader, and the stage's side called
// in file order; the stage world's fixed lists are never overrun.
#include "engine/core/rwcamera.h"
#include "engine/core/rwimage.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpcollis.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"
#include "src/common/debugout.h"
#include "src/services/linkedlist.h"
#include "src/stage/StageDescription.h"
#include "tests/src/stage/stagemodelsfixture.h"
#include "tests/support/worldbytes.h"
#include "tools/databuilder/stagedescription.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using stagemodels::debugText;

// Records every call in order, with its argument.
class RecordingTarget : public StageDescriptionTarget
{
public:
    // Copies the two world pointers as they are at the moment of the call, so a test can tell
    // which worlds had been read by then rather than which ones the record holds in the end.
    void InitCollision(const StageDescription& record) override
    {
        calls.push_back("collision");
        collisionSeen = record.collisionWorld;
        cameraSeen = record.cameraWorld;
    }
    void CreateSky() override { calls.push_back("sky"); }
    void LoadSpecialEffects(const char* name) override
    {
        calls.push_back(std::string("effects ") + name);
    }
    void LoadSpecialModel(RwInt32 n) override { calls.push_back("model " + std::to_string(n)); }
    // The result tells the reader whether the effect was kept. The call is recorded either way, so
    // the tests can compare attempts with the count in the record.
    bool PlayKeptEffect(RwInt32 n) override
    {
        calls.push_back("effect " + std::to_string(n));
        return keepEffects;
    }
    bool CreatePartner(RwInt32 type) override
    {
        calls.push_back("partner " + std::to_string(type));
        return type != 199; // 199 stands for a type without a partner class
    }
    void CreateDecoration() override { calls.push_back("decoration"); }
    void AddGimmick(RwInt32 type) override { calls.push_back("gimmick " + std::to_string(type)); }

    // Each entry is a word, followed by the argument where there is one. "effects " with a file
    // name and "effect " with a number differ by one letter, which matters to searches by prefix.
    std::vector<std::string> calls;
    RwWorld* collisionSeen = nullptr;
    RwWorld* cameraSeen = nullptr;
    bool keepEffects = true;
};

// Parses one line, checks the result and returns whatever was filled in. It uses an expectation
// rather than an assertion because a function that returns a value cannot use the fatal kind.
StageDescriptionLine parsed(const char* text, StageLineResult expected)
{
    StageDescriptionLine line;
    EXPECT_EQ(ParseStageDescriptionLine(text, line), expected) << text;
    return line;
}
} // namespace

TEST(StageDescriptionLines, KeywordsInAnyCaseWithTheirValues)
{
    struct Case
    {
        const char* text;
        StageKeyword keyword;
    };
    const Case cases[] = {
        {"WORLD_BSP models\\world\\s01.bsp", StageKeyword::worldBsp},
        {"world_alpha_dff a.dff", StageKeyword::worldAlphaDff},
        {"World_Camera_Bsp c.bsp", StageKeyword::worldCameraBsp},
        {"WORLD_collision_BSP k.bsp", StageKeyword::worldCollisionBsp},
        {"sky_dff", StageKeyword::skyDff},
        {"Special_Effect_File SpecEff\\s01.txt", StageKeyword::specialEffectFile},
        {"AmbientLightAtomic 1 2 3", StageKeyword::ambientLightAtomic},
        {"ambientlightworld 1 2 3", StageKeyword::ambientLightWorld},
        {"AMBIENTLIGHTEF 1 2 3", StageKeyword::ambientLightEf},
        {"DirectionalLightAtomics 1 2 3 4 5", StageKeyword::directionalLightAtomics},
        {"directionallightworld 1 2 3 4 5", StageKeyword::directionalLightWorld},
        {"fog 0", StageKeyword::fog},
        {"EventObject 7", StageKeyword::eventObject},
        {"se_object 12", StageKeyword::seObject},
        {"npc 104", StageKeyword::npc},
        {"ScenePlant", StageKeyword::scenePlant},
        {"decoration", StageKeyword::decoration},
        {"Normal 474", StageKeyword::normal},
        {"far_plane 2000", StageKeyword::farPlane},
    };
    // Ties the table to the enumeration: a new keyword without a case here stops the build.
    static_assert(std::size(cases) == static_cast<std::size_t>(StageKeyword::count));
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.text, StageLineResult::ok).keyword, c.keyword) << c.text;

    // Leading spaces are skipped, a carriage return splits like a space, the exponent form 1e1
    // reads as 10, and the sixth value is ignored because this keyword takes five.
    const StageDescriptionLine light =
        parsed("  DIRECTIONALLIGHTWORLD\r0.5 -0.25 1e1 -45 30 extra\r", StageLineResult::ok);
    EXPECT_FLOAT_EQ(light.values[0], 0.5f);
    EXPECT_FLOAT_EQ(light.values[1], -0.25f);
    EXPECT_FLOAT_EQ(light.values[2], 10.0f);
    EXPECT_FLOAT_EQ(light.values[3], -45.0f);
    EXPECT_FLOAT_EQ(light.values[4], 30.0f);
    // atoi and atof: a token that is not a number reads 0; digits stop at
    // the first other character.
    EXPECT_EQ(parsed("NPC 112abc", StageLineResult::ok).integer, 112);
    EXPECT_EQ(parsed("NORMAL x", StageLineResult::ok).integer, 0);
    // A name ends at the next space, so a path that contains spaces would be cut.
    EXPECT_EQ(parsed("world_bsp s01.bsp more", StageLineResult::ok).name, "s01.bsp");
}

TEST(StageDescriptionLines, FogReadsColourOnlyAboveZero)
{
    // The first number decides whether the rest are read: with 0 the three nines are ignored and
    // the colour stays 0.
    const StageDescriptionLine off = parsed("FOG 0 9 9 9", StageLineResult::ok);
    EXPECT_EQ(off.fog[0], 0);
    EXPECT_EQ(off.fog[1], 0);
    // Values are cut to whole numbers, not rounded, so 3.9 gives 3. They are then kept as bytes,
    // so 300 becomes 44.
    const StageDescriptionLine on = parsed("FOG 3.9 10 20 300", StageLineResult::ok);
    EXPECT_EQ(on.fog[0], 3);
    EXPECT_EQ(on.fog[1], 10);
    EXPECT_EQ(on.fog[2], 20);
    EXPECT_EQ(on.fog[3], 300 & 0xFF);
    // 256 truncates to a byte of 0: no colour follows.
    EXPECT_EQ(parsed("FOG 256", StageLineResult::ok).fog[0], 0);
    // Beyond any integer: defined, not a crash.
    EXPECT_EQ(parsed("FOG 1e30", StageLineResult::ok).fog[0], 0);
    // Once the first number is above zero, all three colour values are required; here the third is
    // absent.
    parsed("FOG 3 10 20", StageLineResult::shortLine);
}

TEST(StageDescriptionLines, EmptyUnknownAndShortLines)
{
    // An empty line and one made only of separators count as empty, which is a result of its own
    // and not a short line.
    parsed("", StageLineResult::empty);
    parsed(" \r \r", StageLineResult::empty);
    parsed("CLOUD_DFF c.dff", StageLineResult::unknown);
    // A tab does not split: the keyword is then "WORLD_BSP\tx".
    parsed("WORLD_BSP\tx.bsp", StageLineResult::unknown);
    parsed("\tSKY_DFF", StageLineResult::unknown);
    // Each line lacks exactly its last required value: the ambient light has two of three, the
    // directional light four of five, and the others have nothing after the keyword. The trailing
    // space after "world_alpha_dff" does not count as a name.
    for (const char* text :
         {"WORLD_BSP", "world_alpha_dff ", "SPECIAL_EFFECT_FILE", "NPC", "EVENTOBJECT", "SE_OBJECT",
          "NORMAL", "FAR_PLANE", "FOG", "AMBIENTLIGHTATOMIC 1 1", "DIRECTIONALLIGHTWORLD 1 1 1 1"})
        parsed(text, StageLineResult::shortLine);
    // Keywords whose value is not used need none.
    parsed("SKY_DFF", StageLineResult::ok);
    parsed("SCENEPLANT", StageLineResult::ok);
    parsed("DECORATION", StageLineResult::ok);
    // The first argument is the stage, padded to two digits. The second picks the folder: 1 gives
    // the plain name, 2 appends the digit.
    EXPECT_EQ(StageDescriptionFileName(1, 1), "LevelData\\stage01.txt");
    EXPECT_EQ(StageDescriptionFileName(0, 2), "LevelData2\\stage00.txt");
    EXPECT_EQ(StageDescriptionFileName(16, 2), "LevelData2\\stage16.txt");
}

namespace
{
using chunkbytes::Bytes;

// Gives each test a model folder, a shadow receiver list, a recording target and an empty record.
// The list has to exist before a description is read, because the reader enters the main world in
// it.
class StageDescriptionRead : public stagemodels::StageModelFolder
{
protected:
    void SetUp() override
    {
        StageModelFolder::SetUp();
        CreateShadowReceiverList();
    }
    void TearDown() override
    {
        // The record goes first, while the receiver list and the engine its worlds and lights
        // belong to still exist; the rest is undone in reverse order of SetUp.
        record.Release();
        DestroyShadowReceiverList();
        StageModelFolder::TearDown();
    }

    // A floor square of the given height, so that each world is known by it.
    static Bytes floorWorld(RwReal height)
    {
        std::vector<worldbytes::Triangle> tris;
        worldbytes::quad(tris, {0, height, 0}, {0, 0, 10}, {10, 0, 0});
        return worldbytes::worldFile(tris, 8);
    }
    static RwReal floorHeight(RwWorld* world)
    {
        // Gives -1 for a missing world, a height no test uses, so the comparison fails with a
        // readable value instead of following a null pointer.
        return world != nullptr ? world->boundingBox.inf.y : -1.0f;
    }

    RecordingTarget target;
    StageDescription record;
};

// Returns the upper bound of the first sector visited. Returning null from the callback ends the
// walk there. The starting value of -1000 comes back if the world has no sectors.
RwReal topOfFirstSector(RwWorld* world)
{
    RwReal top = -1000;
    RwWorldForAllSectors(
        world,
        [](RwWorldSector* sector, void* data) -> RwWorldSector*
        {
            *static_cast<RwReal*>(data) = sector->boundingBox.sup.y;
            return nullptr;
        },
        &top);
    return top;
}
} // namespace

TEST_F(StageDescriptionRead, EveryKeywordInFileOrder)
{
    // Worlds at heights 1 (main), 2 (camera) and 3 (collision) with the
    // alpha model between the first two.
    Bytes objects = floorWorld(1);
    // The stream gives out its objects strictly in order, so they are appended as the lines below
    // ask for them: main world, alpha model, camera world, collision world. The names in those
    // lines do not select an object.
    chunkbytes::append(objects, figureChunk(false));
    chunkbytes::append(objects, floorWorld(2));
    chunkbytes::append(objects, floorWorld(3));
    const std::string longPadding(254, ' ');
    // The text mixes both kinds of line ending, unknown, empty and short lines, and a last line
    // with no line feed at all; none of these may stop the reading or shift the lines after them.
    const std::string text =
        "world_bsp models\\world\\s07.bsp\r\n"
        "Unknown_Keyword 1 2 3\r\n"
        "\r\n"
        "WORLD_ALPHA_DFF models\\world\\s07_alpha.dff\n"
        "World_Camera_BSP c.bsp\n"
        "WORLD_COLLISION_BSP k.bsp\n"
        "SE_OBJECT 3\n" // no effect table yet: nothing plays
        "Special_Effect_File SpecEff\\s07.txt\n"
        "SE_OBJECT 4\n"
        "AMBIENTLIGHTATOMIC 0.1 0.2 0.3\n"
        "AmbientLightWorld 0.4 0.5 0.6\n"
        "ambientlightef 0.7 0.8 0.9\n"
        "DIRECTIONALLIGHTATOMICS 1 0.5 0.25 -90 0\n"
        "DIRECTIONALLIGHTWORLD 0.5 0.5 0.5 -45 30\n"
        "FOG 2 30 40 50\n"
        "EVENTOBJECT 12\n"
        "NPC 112\n"
        "NPC 104\n"
        "npc 199\n"
        "SKY_DFF sky.dff\n"
        "SCENEPLANT\n"
        "DECORATION\n"
        "NORMAL 474\n"
        // 254 spaces and then a keyword: the second piece is a line of its own.
        + longPadding +
        "NORMAL 475\n"
        "NPC\n" // short: skipped
        "FAR_PLANE 1234.5";
    beginPack(objects, {{"LevelData\\stage07.txt", text}});

    RwCamera* camera = RwCameraCreate();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(ReadStageDescription("LevelData\\stage07.txt", 7, camera, target, record));

    ASSERT_NE(record.world, nullptr);
    EXPECT_FLOAT_EQ(floorHeight(record.world), 1);
    EXPECT_FLOAT_EQ(floorHeight(record.cameraWorld), 2);
    // Both the camera and collision worlds are told apart by height alone, so a swapped pair or a
    // skipped object in the stream shows up here.
    EXPECT_FLOAT_EQ(floorHeight(record.collisionWorld), 3);
    // The main world's sectors reach 50 units higher; the others' do not.
    EXPECT_FLOAT_EQ(topOfFirstSector(record.world), 51);
    EXPECT_FLOAT_EQ(topOfFirstSector(record.collisionWorld), 3);
    // The main world is a shadow receiver, as a world.
    LinkedListNode* first = RewindShadowReceivers();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(GetShadowReceiver(), nullptr);
    EXPECT_EQ(GetShadowReceiver()->object, record.world);
    EXPECT_EQ(GetShadowReceiver()->isWorld, 1);
    // The camera world came first, so the collision set-up saw both.
    EXPECT_EQ(target.collisionSeen, record.collisionWorld);
    EXPECT_EQ(target.cameraSeen, record.cameraWorld);
    EXPECT_TRUE(record.collisionReady);

    ASSERT_NE(record.alphaClump, nullptr);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(RwClumpGetFrame(record.alphaClump))->pos.y, 0.3f);
    EXPECT_STREQ(RwImageGetSearchPath(), "models\\world\\s07\\");

    // One row per light, so that type, flags and colour are all checked in the same loop.
    struct LightCase
    {
        RwLight* light;
        RwUInt8 type;
        RwUInt8 flags;
        RwRGBAReal colour;
    };
    // The effects light has neither flag set, so it lights neither atomics nor the world by
    // itself, although it is still added to the main world like the other four. The description
    // lines give only red, green and blue; alpha is expected to be 1.
    const LightCase lights[] = {
        {record.ambientForAtomics, rwLIGHTAMBIENT, rwLIGHTLIGHTATOMICS, {0.1f, 0.2f, 0.3f, 1}},
        {record.ambientForWorld, rwLIGHTAMBIENT, rwLIGHTLIGHTWORLD, {0.4f, 0.5f, 0.6f, 1}},
        {record.ambientForEffects, rwLIGHTAMBIENT, 0, {0.7f, 0.8f, 0.9f, 1}},
        {record.directionalForAtomics,
         rwLIGHTDIRECTIONAL,
         rwLIGHTLIGHTATOMICS,
         {1, 0.5f, 0.25f, 1}},
        {record.directionalForWorld, rwLIGHTDIRECTIONAL, rwLIGHTLIGHTWORLD, {0.5f, 0.5f, 0.5f, 1}},
    };
    for (const LightCase& c : lights)
    {
        ASSERT_NE(c.light, nullptr);
        EXPECT_EQ(RwLightGetType(c.light), c.type);
        EXPECT_EQ(RwLightGetFlags(c.light), c.flags);
        EXPECT_FLOAT_EQ(RwLightGetColor(c.light)->red, c.colour.red);
        EXPECT_FLOAT_EQ(RwLightGetColor(c.light)->green, c.colour.green);
        EXPECT_FLOAT_EQ(RwLightGetColor(c.light)->blue, c.colour.blue);
        EXPECT_FLOAT_EQ(RwLightGetColor(c.light)->alpha, 1.0f);
        EXPECT_EQ(RwLightGetWorld(c.light), record.world);
    }
    // Turned -90 degrees about X: the at vector (0, 0, 1) points up.
    const RwMatrix* down = RwFrameGetMatrix(RwLightGetFrame(record.directionalForAtomics));
    EXPECT_NEAR(down->at.x, 0, 1e-5);
    EXPECT_NEAR(down->at.y, 1, 1e-5);
    EXPECT_NEAR(down->at.z, 0, 1e-5);
    // -45 about X, then 30 about Y in world space: at = Ry(30) (0, sin 45, cos 45).
    const RwMatrix* slant = RwFrameGetMatrix(RwLightGetFrame(record.directionalForWorld));
    const double r45 = std::sqrt(0.5);
    const double a30 = 30.0 * 3.14159265358979 / 180.0;
    // In numbers: sin 45 is about 0.7071, so at is (0.7071 * 0.5, 0.7071, 0.7071 * 0.8660), about
    // (0.354, 0.707, 0.612). With the two turns in the other order, the Y turn would not move the
    // vector sideways in world space in this way.
    EXPECT_NEAR(slant->at.x, r45 * std::sin(a30), 1e-5);
    EXPECT_NEAR(slant->at.y, r45, 1e-5);
    EXPECT_NEAR(slant->at.z, r45 * std::cos(a30), 1e-5);

    EXPECT_EQ(record.fog[0], 2);
    EXPECT_EQ(record.fog[1], 30);
    EXPECT_EQ(record.fog[2], 40);
    EXPECT_EQ(record.fog[3], 50);
    // NPC 112 goes into the follower list without a call to the target. 104 and 199 are both
    // offered as partners, but the target refuses 199, so only one actor is counted.
    ASSERT_EQ(record.followerCount, 1);
    EXPECT_EQ(record.followerTypes[0], 112);
    EXPECT_EQ(record.actorCount, 1);
    // SE_OBJECT 3 stands before the effect file line and is passed over; only SE_OBJECT 4 reaches
    // the target and is counted.
    EXPECT_EQ(record.keptEffectCount, 1);
    EXPECT_TRUE(record.specEffMan);
    EXPECT_TRUE(record.sky);
    EXPECT_TRUE(record.scenePlant);
    EXPECT_TRUE(record.decoration);
    EXPECT_FLOAT_EQ(camera->farPlane, 1234.5f);
    // The order is that of the lines, not of the kinds. SCENEPLANT has no entry because it only
    // sets a flag in the record. "gimmick 475" proves that the text after the 254 spaces was read
    // as a line of its own.
    const std::vector<std::string> expected = {"collision",   "effects SpecEff\\s07.txt",
                                               "effect 4",    "model 12",
                                               "partner 104", "partner 199",
                                               "sky",         "decoration",
                                               "gimmick 474", "gimmick 475"};
    EXPECT_EQ(target.calls, expected);
    EXPECT_NE(debugText().find("NPC lacks its values"), std::string::npos) << debugText();
    RwCameraDestroy(camera);
}

TEST_F(StageDescriptionRead, CameraWorldAfterTheCollisionWorldIsNotUsedForCollision)
{
    Bytes objects = floorWorld(1);
    // The stream order follows the lines, so here the collision world comes second and the camera
    // world last.
    chunkbytes::append(objects, floorWorld(3));
    chunkbytes::append(objects, floorWorld(2));
    beginPack(objects, {{"LevelData2\\stage03.txt",
                         "WORLD_BSP w.bsp\nWORLD_COLLISION_BSP k.bsp\nWORLD_CAMERA_BSP c.bsp\n"}});
    ASSERT_TRUE(
        ReadStageDescription(StageDescriptionFileName(3, 2).c_str(), 3, nullptr, target, record));
    // The collision is set up once, at the collision line, and the camera world that arrives later
    // does not cause a second call.
    EXPECT_EQ(target.calls, std::vector<std::string>{"collision"});
    EXPECT_EQ(target.cameraSeen, nullptr);
    EXPECT_FLOAT_EQ(floorHeight(target.collisionSeen), 3);
    // The camera world is still taken from the stream and kept.
    EXPECT_FLOAT_EQ(floorHeight(record.cameraWorld), 2);
}

TEST_F(StageDescriptionRead, RepeatedWorldsAndLightsKeepTheStreamInOrder)
{
    // A second WORLD_BSP consumes its world and drops it; a second light of
    // a kind replaces the first, which leaves the world.
    Bytes objects = floorWorld(1);
    chunkbytes::append(objects, floorWorld(5));
    chunkbytes::append(objects, floorWorld(3));
    // The lines pair each valid setting with a repeated or unusable one: two main worlds, two
    // ambient lights, a colour that is not a number, three far distances that must be refused and
    // a fog that is switched off again.
    beginPack(objects, {{"LevelData\\stage02.txt",
                         "WORLD_BSP a.bsp\nWORLD_BSP b.bsp\nWORLD_COLLISION_BSP k.bsp\n"
                         "AMBIENTLIGHTWORLD 1 1 1\nAMBIENTLIGHTWORLD 0.5 0.5 0.5\n"
                         "AMBIENTLIGHTATOMIC nan 1 1\nFAR_PLANE -3\nFAR_PLANE inf\n"
                         "FAR_PLANE 0\nFOG 3 10 20 30\nFOG 0 4 5 6\n"}});
    RwCamera* camera = RwCameraCreate();
    const RwReal farBefore = camera->farPlane;
    ASSERT_TRUE(ReadStageDescription("LevelData\\stage02.txt", 2, camera, target, record));
    EXPECT_FLOAT_EQ(floorHeight(record.world), 1);
    // Height 3 shows that the second world was taken from the stream before being dropped. Had it
    // been left there, the collision line would have received the floor at height 5.
    EXPECT_FLOAT_EQ(floorHeight(record.collisionWorld), 3);
    EXPECT_NE(debugText().find("a second WORLD_BSP line is ignored"), std::string::npos);
    ASSERT_NE(record.ambientForWorld, nullptr);
    EXPECT_FLOAT_EQ(RwLightGetColor(record.ambientForWorld)->red, 0.5f);
    // A colour with a value that is not a number makes no light at all.
    EXPECT_EQ(record.ambientForAtomics, nullptr);
    // Ambient and directional lights are kept in the world's list of global lights, so walking
    // that list counts them. One remains: the replacement is in, and the light it replaced is out.
    int lightsInWorld = 0;
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&record.world->globalLights);
         link != rwLinkListGetTerminator(&record.world->globalLights); link = link->next)
        ++lightsInWorld;
    EXPECT_EQ(lightsInWorld, 1);
    // -3, infinity and 0 are all refused, so the camera keeps the distance it had and the record
    // does not mark it as set.
    EXPECT_FLOAT_EQ(camera->farPlane, farBefore);
    EXPECT_FALSE(record.farPlaneSet);
    // A fog turned off keeps the colour of the fog before it.
    const std::uint8_t fog[4] = {0, 10, 20, 30};
    EXPECT_EQ(std::memcmp(record.fog, fog, 4), 0)
        << int(record.fog[0]) << " " << int(record.fog[1]) << " " << int(record.fog[2]) << " "
        << int(record.fog[3]);
    RwCameraDestroy(camera);
}

TEST_F(StageDescriptionRead, FixedListsAreNeverOverrun)
{
    std::string text = "SPECIAL_EFFECT_FILE fx.txt\n";
    // Twelve entries for ten places, cycling through the types 109 to 115, which go to the
    // follower list. The next twelve, 120 to 131, are partners and fill the actor list; the seven
    // effects are for five places.
    for (int i = 0; i < 12; ++i)
        text += "NPC " + std::to_string(109 + i % 7) + "\n";
    for (int i = 0; i < 12; ++i)
        text += "NPC " + std::to_string(120 + i) + "\n";
    for (int i = 0; i < 7; ++i)
        text += "SE_OBJECT " + std::to_string(i) + "\n";
    // Tries both edges of the model sets: -1 and 50 lie just outside, 49 and 0 just inside.
    text += "EVENTOBJECT -1\nEVENTOBJECT 50\nEVENTOBJECT 49\nEVENTOBJECT 0\n";
    beginPack({}, {{"LevelData\\stage05.txt", text}});
    ASSERT_TRUE(ReadStageDescription("LevelData\\stage05.txt", 5, nullptr, target, record));
    EXPECT_EQ(record.followerCount, kStageFollowerSlots);
    // The last place holds the tenth entry, 109 + 2 = 111, so the first ten are kept and the later
    // two dropped instead of overwriting earlier ones.
    EXPECT_EQ(record.followerTypes[9], 109 + 9 % 7);
    EXPECT_EQ(record.actorCount, kStageActorSlots);
    EXPECT_EQ(record.keptEffectCount, kStageKeptEffectSlots);
    int partners = 0, effects = 0;
    std::vector<std::string> models;
    for (const std::string& call : target.calls)
    {
        // A match adds 1 to the count. Searching backwards from position 0 can only match at the
        // start, which makes it a prefix test.
        partners += call.rfind("partner", 0) == 0;
        // The space after the word keeps the "effects fx.txt" entry out of this count.
        effects += call.rfind("effect ", 0) == 0;
        if (call.rfind("model", 0) == 0) models.push_back(call);
    }
    // The target is not asked for more than fits: a full list stops the call itself, not just the
    // entry in the record.
    EXPECT_EQ(partners, kStageActorSlots);
    EXPECT_EQ(effects, kStageKeptEffectSlots);
    EXPECT_EQ(models, (std::vector<std::string>{"model 49", "model 0"}));
    for (const char* text :
         {"the follower list holds 10", "the actor list holds 10", "keeps 5 effects",
          "EVENTOBJECT 50 is not a model set", "EVENTOBJECT -1 is not a model set"})
        EXPECT_NE(debugText().find(text), std::string::npos) << text;
    // Effects that the manager did not keep are not counted.
    StageDescription again;
    RecordingTarget dropping;
    dropping.keepEffects = false;
    const std::string lines = "SPECIAL_EFFECT_FILE fx.txt\nSE_OBJECT 1\nSE_OBJECT 2\n";
    ReadStageDescriptionText(lines.data(), lines.size(), 5, nullptr, dropping, again);
    EXPECT_EQ(again.keptEffectCount, 0);
    // The file and both effects reach the target, so a refused effect still costs a call but takes
    // no place in the count.
    EXPECT_EQ(dropping.calls.size(), 3u);
}

TEST_F(StageDescriptionRead, MissingFileAndTextPiecesAsThePackGivesThem)
{
    beginPack({}, {});
    EXPECT_FALSE(ReadStageDescription("LevelData\\stage09.txt", 9, nullptr, target, record));
    EXPECT_NE(debugText().find("cannot open LevelData\\stage09.txt"), std::string::npos);

    // Exactly 254 characters and a line feed: one piece and an empty one; a
    // keyword cut at the piece boundary is two unknown words.
    const std::string exact = std::string(254 - 8, ' ') + "NORMAL 1" + "\nNORMAL 2\r\n";
    // After 250 spaces only "NORM" fits in the first piece, and "AL 3" starts the second. Neither
    // is a keyword, so gimmick 3 is absent from the calls while "NORMAL 4" on the following line
    // is still read.
    const std::string cut = std::string(250, ' ') + "NORMAL 3\nNORMAL 4";
    for (const std::string& text : {exact, cut})
        ReadStageDescriptionText(text.data(), text.size(), 9, nullptr, target, record);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"gimmick 1", "gimmick 2", "gimmick 4"}));
}

TEST_F(StageDescriptionRead, TheDataSetDescriptionMakesEverythingAStageNeeds)
{
    Bytes objects = floorWorld(1);
    chunkbytes::append(objects, floorWorld(3));
    // Runs the text made by the data builder through the real reader, so a change to either side
    // that the other does not follow fails here. The sample is given just two worlds, main and
    // collision, in that order.
    beginPack(objects, {{"LevelData\\stage01.txt", databuilder::SampleStageDescription(1)}});
    RwCamera* camera = RwCameraCreate();
    ASSERT_TRUE(
        ReadStageDescription(StageDescriptionFileName(1, 1).c_str(), 1, camera, target, record));
    EXPECT_FLOAT_EQ(floorHeight(record.world), 1);
    EXPECT_FLOAT_EQ(floorHeight(record.collisionWorld), 3);
    EXPECT_EQ(target.collisionSeen, record.collisionWorld);
    for (RwLight* light :
         {record.ambientForWorld, record.directionalForWorld, record.directionalForAtomics,
          record.ambientForAtomics, record.ambientForEffects})
    {
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(RwLightGetWorld(light), record.world);
    }
    EXPECT_TRUE(record.specEffMan);
    EXPECT_FLOAT_EQ(camera->farPlane, 2000.0f);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"collision", "effects SpecEff\\s01.txt"}));
    // An empty log shows that the reader had nothing to report about the generated text.
    EXPECT_EQ(debugText(), "");
    RwCameraDestroy(camera);
}
