// The stage description file ("LevelData\stage%02d.txt", "LevelData2\..." for
// the second character): one keyword per line that names the stage's worlds,
// lights, sky, effects, partners and gimmicks. Each line takes effect when it
// is read, in file order; worlds and models are the next objects of the
// stage's pack stream, so the order of the lines is the order of the pack.
//
// The reader does the engine's part itself (worlds, the alpha model, lights,
// fog, the far clip distance) and hands everything that belongs to other
// managers to the stage through StageDescriptionTarget. What the file set is
// kept in a StageDescription, whose fields carry the stage world's names.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct RwCamera;
struct RwClump;
struct RwLight;
struct RwWorld;

// Longest line piece the reader takes: a longer line is read as several.
constexpr int kStageDescriptionPiece = 254;
// Fixed places the stage world has for what the file names.
constexpr RwInt32 kStageFollowerSlots = 10;
constexpr RwInt32 kStageActorSlots = 10;
constexpr RwInt32 kStageKeptEffectSlots = 5;
// Special-object model sets are numbered 0 to 49.
constexpr RwInt32 kStageSpecialModelSets = 50;

enum class StageKeyword : std::int32_t
{
    none = -1,
    worldBsp,
    worldAlphaDff,
    worldCameraBsp,
    worldCollisionBsp,
    skyDff,
    specialEffectFile,
    ambientLightAtomic,
    ambientLightWorld,
    ambientLightEf,
    directionalLightAtomics,
    directionalLightWorld,
    fog,
    eventObject,
    seObject,
    npc,
    scenePlant,
    decoration,
    normal,
    farPlane,
    count
};

// The keyword's text ("WORLD_BSP", ...); null for none.
const char* StageKeywordName(StageKeyword keyword);
// Compared without regard to case; none for a word not in the table.
StageKeyword FindStageKeyword(std::string_view word);

// One line split into its keyword and the values that keyword takes.
struct StageDescriptionLine
{
    StageKeyword keyword = StageKeyword::none;
    std::string name;         // file-name argument
    std::int32_t integer = 0; // integer argument
    float values[5] = {};     // colours, angles, the far clip distance
    std::uint8_t fog[4] = {}; // FOG: the byte and, above 0, three more
};

enum class StageLineResult
{
    empty,     // no token: skipped
    unknown,   // the keyword is not in the table: ignored
    shortLine, // the keyword lacks some of its values: skipped
    ok,
};

// Splits one line at spaces, carriage returns and line feeds (not tabs) and
// reads the keyword's values: integers as atoi, reals as atof, in the C
// locale.
StageLineResult ParseStageDescriptionLine(std::string_view line, StageDescriptionLine& out);

// What the file set, under the stage world's field names. Pointers are owned
// by whoever takes them from the record (the stage world); Release destroys
// what is still here.
struct StageDescription
{
    RwWorld* world = nullptr;
    RwClump* alphaClump = nullptr;
    RwWorld* collisionWorld = nullptr;
    RwWorld* cameraWorld = nullptr;
    RwLight* ambientForWorld = nullptr;
    RwLight* directionalForWorld = nullptr;
    RwLight* directionalForAtomics = nullptr;
    RwLight* ambientForAtomics = nullptr;
    RwLight* ambientForEffects = nullptr;
    RwInt32 followerTypes[kStageFollowerSlots] = {};
    RwInt32 followerCount = 0;
    // Partners appended to the actor list and effects kept, as the target
    // reported them.
    RwInt32 actorCount = 0;
    RwInt32 keptEffectCount = 0;
    std::uint8_t fog[4] = {};
    bool specEffMan = false;     // a SPECIAL_EFFECT_FILE line made the effect manager
    bool sky = false;            // a SKY_DFF line made the sky
    bool decoration = false;     // a DECORATION line made the decoration
    bool scenePlant = false;     // a SCENEPLANT line asks for the scene plants later
    bool collisionReady = false; // the collision lists were set up
    bool farPlaneSet = false;
    float farPlane = 0.0f;

    // Removes the lights from their world and destroys them with their
    // frames, then the alpha clump and the three worlds; every pointer
    // becomes null. Counts and flags stay.
    void Release();
};

// The stage's side of the keywords that reach beyond the engine. Each is
// called when its line is read.
class StageDescriptionTarget
{
public:
    virtual ~StageDescriptionTarget() = default;
    // WORLD_COLLISION_BSP: the collision world (and the camera world when
    // one came first) are in the record; the collision lists are set up.
    virtual void InitCollision(const StageDescription& record) { (void)record; }
    // SKY_DFF: makes the sky with the main camera.
    virtual void CreateSky() {}
    // SPECIAL_EFFECT_FILE: makes the effect manager and loads that table.
    virtual void LoadSpecialEffects(const char* tableName) { (void)tableName; }
    // EVENTOBJECT: loads special-object model set n (0 to 49).
    virtual void LoadSpecialModel(RwInt32 modelSet) { (void)modelSet; }
    // SE_OBJECT: plays the effect looping at the world's origin and keeps
    // its handle; true when a handle was kept.
    virtual bool PlayKeptEffect(RwInt32 effectNumber)
    {
        (void)effectNumber;
        return false;
    }
    // NPC of a type outside 109 to 115: true when a partner was made and
    // appended to the actor list.
    virtual bool CreatePartner(RwInt32 type)
    {
        (void)type;
        return false;
    }
    // DECORATION: makes the decoration at once.
    virtual void CreateDecoration() {}
    // NORMAL: adds an event gimmick of the type (0, 0, no matrix).
    virtual void AddGimmick(RwInt32 type) { (void)type; }
};

// "LevelData\stage%02d.txt" for character 1, "LevelData2\stage%02d.txt"
// otherwise.
std::string StageDescriptionFileName(RwInt32 stageNumber, RwInt32 character);

// Applies one line: engine objects into the record, the rest through the
// target. mainCamera may be null (FAR_PLANE then only records the value).
// Lines over the stage world's limits are refused with a debug text.
StageLineResult ApplyStageDescriptionLine(std::string_view line, RwInt32 stageNumber,
                                          RwCamera* mainCamera, StageDescriptionTarget& target,
                                          StageDescription& record);

// Opens the file through the pack layer (mode "rt") and applies its lines in
// pieces of at most 254 characters. False, with a debug text, when the file
// cannot be opened.
bool ReadStageDescription(const char* fileName, RwInt32 stageNumber, RwCamera* mainCamera,
                          StageDescriptionTarget& target, StageDescription& record);

// The same over text in memory, cut into the pieces the pack layer gives.
void ReadStageDescriptionText(const char* text, std::size_t size, RwInt32 stageNumber,
                              RwCamera* mainCamera, StageDescriptionTarget& target,
                              StageDescription& record);

// A stage light leaves its world and is destroyed with its frame; the
// pointer becomes null (null is ignored).
void DestroyStageLight(RwLight*& light);
