/*
 * Reads a stage's text description and carries out its lines in order. The readers cut the text
 * into pieces, ParseStageDescriptionLine turns a piece into a keyword with typed values, and
 * ApplyStageDescriptionLine acts on them by loading from the pack, making lights, filling the
 * StageDescription record or calling the target. Line order matters: a light joins the main world
 * only if that world is already loaded, kept effects need the effect file line before them, and
 * worlds come from the pack stream in sequence. The record owns its worlds, alpha clump and lights
 * until Release.
 */
#include "src/stage/StageDescription.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"
#include "src/common/debugout.h"
#include "src/common/numparse.h"
#include "src/common/tokens.h"
#include "src/framework/GameStates.h"
#include "src/framework/VPKlib.h"
#include "src/services/linkedlist.h"
#include "src/services/utility.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
// Indexed by the numeric value of StageKeyword, so the names must stand in the order of the enum.
// The assertion below checks only their number; two swapped names would still compile.
constexpr const char* kKeywordNames[] = {"WORLD_BSP",
                                         "WORLD_ALPHA_DFF",
                                         "WORLD_CAMERA_BSP",
                                         "WORLD_COLLISION_BSP",
                                         "SKY_DFF",
                                         "SPECIAL_EFFECT_FILE",
                                         "AMBIENTLIGHTATOMIC",
                                         "AMBIENTLIGHTWORLD",
                                         "AMBIENTLIGHTEF",
                                         "DIRECTIONALLIGHTATOMICS",
                                         "DIRECTIONALLIGHTWORLD",
                                         "FOG",
                                         "EVENTOBJECT",
                                         "SE_OBJECT",
                                         "NPC",
                                         "SCENEPLANT",
                                         "DECORATION",
                                         "NORMAL",
                                         "FAR_PLANE"};
static_assert(std::size(kKeywordNames) == static_cast<std::size_t>(StageKeyword::count));

// Only these three split tokens: a tab belongs to the token it stands in.
constexpr std::string_view kLineSeparators = " \r\n";

// Both ends belong to the range, so seven NPC numbers, 109 to 115, mean followers.
constexpr RwInt32 kFirstFollower = 109;
constexpr RwInt32 kLastFollower = 115;

// The shape of the values after a keyword, which selects the parsing branch in
// ParseStageDescriptionLine.
enum class Arguments
{
    none,
    name,
    integer,
    colour,
    colourAngles,
    fog,
    real
};

// A keyword left to the default branch counts as complete whatever follows it, so SKY_DFF without
// a file name is still a good line. A new keyword that takes values needs a case here, or its
// values are never read.
Arguments argumentsOf(StageKeyword keyword)
{
    switch (keyword)
    {
        case StageKeyword::worldBsp:
        case StageKeyword::worldAlphaDff:
        case StageKeyword::worldCameraBsp:
        case StageKeyword::worldCollisionBsp:
        case StageKeyword::specialEffectFile:
            return Arguments::name;
        case StageKeyword::ambientLightAtomic:
        case StageKeyword::ambientLightWorld:
        case StageKeyword::ambientLightEf:
            return Arguments::colour;
        case StageKeyword::directionalLightAtomics:
        case StageKeyword::directionalLightWorld:
            return Arguments::colourAngles;
        case StageKeyword::fog:
            return Arguments::fog;
        case StageKeyword::eventObject:
        case StageKeyword::seObject:
        case StageKeyword::npc:
        case StageKeyword::normal:
            return Arguments::integer;
        case StageKeyword::farPlane:
            return Arguments::real;
        default:
            return Arguments::none; // SKY_DFF, SCENEPLANT, DECORATION: values unused
    }
}

// Fails only when the line has no token left; a token that is not a number still counts as read,
// with whatever ParseIntC makes of it. The copy into a string supplies the terminating zero that a
// string_view does not promise.
bool nextInt(TokenCursor& cursor, std::int32_t& value)
{
    const std::string_view token = cursor.Next();
    if (token.empty()) return false;
    const std::string text(token);
    value = ParseIntC(text.c_str());
    return true;
}

// Follows the same rule as nextInt: false means a missing token, not a badly written one. Values
// that are infinite or not a number are left for the code that uses them to check.
bool nextReal(TokenCursor& cursor, float& value)
{
    const std::string_view token = cursor.Next();
    if (token.empty()) return false;
    const std::string text(token);
    value = ParseFloatC(text.c_str());
    return true;
}

// A real cut toward zero to an integer, as a conversion would, but defined
// for every value: out of range and not-a-number give 0.
std::int32_t truncated(float value)
{
    // The test is negated as a whole so that not-a-number, for which both comparisons are false,
    // also returns 0. The upper bound is exclusive because 2147483648 is one more than the largest
    // 32-bit integer.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<std::int32_t>(value);
}

// Looks at the first count values only: three for an ambient light, five for a directional one,
// whose angles must be finite too.
bool allFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// A light of the line's colour and flags, added to the main world when there
// is one; a directional light hangs on a frame turned by the two angles.
RwLight* makeLight(const StageDescriptionLine& line, RwInt32 type, RwUInt8 flags, RwWorld* world)
{
    RwLight* light = RwLightCreate(type);
    if (light == nullptr)
    {
        DebugPrintf("stage description: %s: the light cannot be made\n",
                    StageKeywordName(line.keyword));
        return nullptr;
    }
    const RwRGBAReal colour{line.values[0], line.values[1], line.values[2], 1.0f};
    RwLightSetColor(light, &colour);
    RwLightSetFlags(light, flags);
    if (type == rwLIGHTDIRECTIONAL)
    {
        RwFrame* frame = RwFrameCreate();
        if (frame == nullptr)
        {
            // The light has no other owner yet, so it is destroyed here before the failure is
            // reported.
            RwLightDestroy(light);
            DebugPrintf("stage description: %s: the light cannot be made\n",
                        StageKeywordName(line.keyword));
            return nullptr;
        }
        const RwV3d xAxis{1, 0, 0};
        const RwV3d yAxis{0, 1, 0};
        // The first rotation replaces the frame's matrix and the second is applied after it: the
        // light is tilted about X, then the result is turned about Y. Rotations do not commute, so
        // swapping the two calls would change the direction.
        RwFrameRotate(frame, &xAxis, line.values[3], rwCOMBINEREPLACE);
        RwFrameRotate(frame, &yAxis, line.values[4], rwCOMBINEPOSTCONCAT);
        RwLightSetFrame(light, frame);
    }
    if (world != nullptr) RwWorldAddLight(world, light);
    return light;
}

// Takes over the light. A null light, from a failed makeLight, still removes the old one and
// leaves the field null.
void setLight(RwLight*& field, RwLight* light)
{
    // A later line of the same keyword replaces the light it made.
    DestroyStageLight(field);
    field = light;
}

// The next world of the pack stream for a world keyword. A keyword that has
// already set its world still takes its world from the stream (so the
// objects after it stay in order) but drops it: the first world may already
// be known to the collision lists or the shadow receivers.
RwWorld* nextWorld(const StageDescriptionLine& line, RwWorld* current)
{
    // ReadWorld takes no name: the position in the stream decides which world comes, and the name
    // on the line serves only the message below. Callers get null both for a repeated keyword and
    // for a failed read, and skip their setup in either case.
    RwWorld* world = VpkReader::Instance().ReadWorld();
    if (current != nullptr)
    {
        DebugPrintf("stage description: a second %s line is ignored\n",
                    StageKeywordName(line.keyword));
        if (world != nullptr) RwWorldDestroy(world);
        return nullptr;
    }
    if (world == nullptr)
        DebugPrintf("stage description: %s %s: no world in the pack\n",
                    StageKeywordName(line.keyword), line.name.c_str());
    return world;
}

// When no folder can be made from the name, the search path set earlier stays in force.
void setImagePathOfModel(const std::string& name)
{
    char path[260];
    if (MakeModelImagePath(name.c_str(), path, sizeof path)) RwImageSetSearchPath(path);
}

// Pads the stage number to two digits: stage 3 gives "models\world\s03\".
void setStageImagePath(RwInt32 stageNumber)
{
    char path[64];
    std::snprintf(path, sizeof path, "models\\world\\s%02d\\", static_cast<int>(stageNumber));
    RwImageSetSearchPath(path);
}
} // namespace

// Gives null for a value outside the table. The messages in this code ask only for keywords that
// were already recognised, so they never print a null name.
const char* StageKeywordName(StageKeyword keyword)
{
    const auto index = static_cast<std::int32_t>(keyword);
    if (index < 0 || index >= static_cast<std::int32_t>(StageKeyword::count)) return nullptr;
    return kKeywordNames[index];
}

StageKeyword FindStageKeyword(std::string_view word)
{
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(StageKeyword::count); ++i)
        if (EqualsNoCase(word, kKeywordNames[i])) return static_cast<StageKeyword>(i);
    return StageKeyword::none;
}

// Only fills out, which is reset first, so nothing from an earlier line survives in it. A missing
// value gives shortLine with the values before it already stored: "AMBIENTLIGHTWORLD 0.5 0.5"
// lacks its third number. Anything after the last value needed is ignored.
StageLineResult ParseStageDescriptionLine(std::string_view line, StageDescriptionLine& out)
{
    out = StageDescriptionLine{};
    TokenCursor cursor(line, kLineSeparators);
    // As a tab does not separate, FOG, a tab and 1 form a single word, which matches no keyword
    // and makes the line unknown.
    const std::string_view word = cursor.Next();
    if (word.empty()) return StageLineResult::empty;
    out.keyword = FindStageKeyword(word);
    if (out.keyword == StageKeyword::none) return StageLineResult::unknown;
    bool complete = true;
    switch (argumentsOf(out.keyword))
    {
        case Arguments::none:
            break;
        case Arguments::name:
        {
            const std::string_view name = cursor.Next();
            complete = !name.empty();
            out.name = std::string(name);
            break;
        }
        case Arguments::integer:
            complete = nextInt(cursor, out.integer);
            break;
        case Arguments::real:
            complete = nextReal(cursor, out.values[0]);
            break;
        case Arguments::colour:
        case Arguments::colourAngles:
        {
            // Three numbers are the colour; the directional lights add the two angles as values 3
            // and 4.
            const int count = argumentsOf(out.keyword) == Arguments::colour ? 3 : 5;
            for (int i = 0; i < count && complete; ++i)
                complete = nextReal(cursor, out.values[i]);
            break;
        }
        case Arguments::fog:
        {
            complete = nextReal(cursor, out.values[0]);
            if (!complete) break;
            // The switch is read as a real, cut to an integer and reduced to its low byte: 1.9
            // gives 1, 0.5 gives 0 and so does 256, while -1 gives 255 and counts as on.
            out.fog[0] = static_cast<std::uint8_t>(truncated(out.values[0]) & 0xFF);
            // Fog that is off needs no colour, so "FOG 0" is a complete line, while "FOG 1 10 20"
            // is short of one value.
            if (out.fog[0] == 0) break;
            for (int i = 1; i < 4 && complete; ++i)
            {
                std::int32_t value = 0;
                complete = nextInt(cursor, value);
                // Only the low byte is kept: 300 becomes 44.
                out.fog[i] = static_cast<std::uint8_t>(value & 0xFF);
            }
            break;
        }
    }
    return complete ? StageLineResult::ok : StageLineResult::shortLine;
}

// Character 1 has a folder of its own and any other value uses the second one: stage 7 gives
// "LevelData\stage07.txt" for character 1 and "LevelData2\stage07.txt" otherwise.
std::string StageDescriptionFileName(RwInt32 stageNumber, RwInt32 character)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s\\stage%02d.txt",
                  character == 1 ? "LevelData" : "LevelData2", static_cast<int>(stageNumber));
    return name;
}

// The lights go first, because DestroyStageLight takes a light out of its world and that world
// must still exist. The pointers are cleared as their objects go, so a second call does nothing;
// flags, counts, fog and far plane keep their values.
void StageDescription::Release()
{
    for (RwLight** light : {&ambientForAtomics, &directionalForWorld, &directionalForAtomics,
                            &ambientForEffects, &ambientForWorld})
        DestroyStageLight(*light);
    if (alphaClump != nullptr) RwClumpDestroy(alphaClump);
    alphaClump = nullptr;
    for (RwWorld** w : {&collisionWorld, &cameraWorld, &world})
    {
        if (*w != nullptr) RwWorldDestroy(*w);
        *w = nullptr;
    }
}

// Parses one line and carries it out at once. A result of ok means the line was understood, not
// that it had an effect: a repeated world, a full list or a model set out of range is reported and
// still returns ok. Light values that are not finite and a bad far plane return shortLine, though
// no value was missing.
StageLineResult ApplyStageDescriptionLine(std::string_view text, RwInt32 stageNumber,
                                          RwCamera* mainCamera, StageDescriptionTarget& target,
                                          StageDescription& record)
{
    StageDescriptionLine line;
    const StageLineResult result = ParseStageDescriptionLine(text, line);
    if (result == StageLineResult::shortLine)
        DebugPrintf("stage description: %s lacks its values; the line is skipped\n",
                    StageKeywordName(line.keyword));
    // Empty and unknown lines end here without a message.
    if (result != StageLineResult::ok) return result;

    switch (line.keyword)
    {
        case StageKeyword::worldBsp:
            // The folder must be set before the read, since images the world needs are looked up
            // through the search path.
            setImagePathOfModel(line.name);
            if (RwWorld* world = nextWorld(line, record.world))
            {
                record.world = world;
                RwWorldForAllSectors(world, RaiseSectorValue, nullptr);
                AddShadowReceiver(world, 1, 0);
            }
            break;
        case StageKeyword::worldAlphaDff:
        {
            // Here the image folder comes from the stage number, not from the model's name as it
            // does for WORLD_BSP.
            setStageImagePath(stageNumber);
            RwClump* clump = VpkReader::Instance().ReadClump(line.name.c_str());
            // Checked only after the read, so that a repeated line still uses up its clump.
            if (record.alphaClump != nullptr)
            {
                DebugPrintf("stage description: a second WORLD_ALPHA_DFF line is ignored\n");
                if (clump != nullptr) RwClumpDestroy(clump);
                break;
            }
            record.alphaClump = clump;
            if (clump != nullptr)
            {
                // Raises the model by 0.3 along Y. PRECONCAT applies the shift before the
                // transform the frame already has, so it follows the clump's own axes.
                const RwV3d lift{0.0f, 0.3f, 0.0f};
                RwFrameTranslate(RwClumpGetFrame(clump), &lift, rwCOMBINEPRECONCAT);
            }
            break;
        }
        case StageKeyword::worldCameraBsp:
            if (RwWorld* world = nextWorld(line, record.cameraWorld)) record.cameraWorld = world;
            break;
        case StageKeyword::worldCollisionBsp:
            if (RwWorld* world = nextWorld(line, record.collisionWorld))
            {
                // The world goes into the record first because InitCollision is given the record,
                // not the world.
                record.collisionWorld = world;
                target.InitCollision(record);
                record.collisionReady = true;
            }
            break;
        case StageKeyword::skyDff:
            target.CreateSky();
            record.sky = true;
            break;
        case StageKeyword::specialEffectFile:
            target.LoadSpecialEffects(line.name.c_str());
            // Opens the way for SE_OBJECT lines; those that come before this one are dropped.
            record.specEffMan = true;
            break;
        case StageKeyword::ambientLightAtomic:
        case StageKeyword::ambientLightWorld:
        case StageKeyword::ambientLightEf:
        case StageKeyword::directionalLightAtomics:
        case StageKeyword::directionalLightWorld:
        {
            const bool directional = line.keyword == StageKeyword::directionalLightAtomics ||
                                     line.keyword == StageKeyword::directionalLightWorld;
            // Checked before a light is made, so a refused line leaves the light of an earlier
            // line in place.
            if (!allFinite(line.values, directional ? 5 : 3))
            {
                DebugPrintf("stage description: %s has a value that is not a number; the line is "
                            "skipped\n",
                            StageKeywordName(line.keyword));
                return StageLineResult::shortLine;
            }
            // These starting values are right for AMBIENTLIGHTATOMIC, and the inner switch changes
            // only what differs. DIRECTIONALLIGHTATOMICS therefore keeps the atomics flag and
            // changes just the field.
            RwUInt8 flags = rwLIGHTLIGHTATOMICS;
            RwLight** field = &record.ambientForAtomics;
            switch (line.keyword)
            {
                case StageKeyword::ambientLightWorld:
                    flags = rwLIGHTLIGHTWORLD;
                    field = &record.ambientForWorld;
                    break;
                case StageKeyword::ambientLightEf:
                    // With no flag set, the light is marked for neither atomics nor world sectors.
                    flags = 0;
                    field = &record.ambientForEffects;
                    break;
                case StageKeyword::directionalLightAtomics:
                    field = &record.directionalForAtomics;
                    break;
                case StageKeyword::directionalLightWorld:
                    flags = rwLIGHTLIGHTWORLD;
                    field = &record.directionalForWorld;
                    break;
                default:
                    break;
            }
            // The new light is made, and added to the world, before setLight destroys the one it
            // replaces.
            setLight(*field, makeLight(line, directional ? rwLIGHTDIRECTIONAL : rwLIGHTAMBIENT,
                                       flags, record.world));
            break;
        }
        case StageKeyword::fog:
            // The colour bytes follow only a fog that is on: a line that
            // turns it off keeps the colour an earlier line gave.
            record.fog[0] = line.fog[0];
            // After "FOG 1 10 20 30", a line "FOG 0" leaves 0, 10, 20, 30 in the record.
            if (line.fog[0] > 0)
                for (int i = 1; i < 4; ++i)
                    record.fog[i] = line.fog[i];
            break;
        case StageKeyword::eventObject:
            if (line.integer < 0 || line.integer >= kStageSpecialModelSets)
            {
                DebugPrintf(
                    "stage description: EVENTOBJECT %d is not a model set (0 to %d); the line "
                    "is skipped\n",
                    static_cast<int>(line.integer), static_cast<int>(kStageSpecialModelSets - 1));
                break;
            }
            target.LoadSpecialModel(line.integer);
            break;
        case StageKeyword::seObject:
            if (!record.specEffMan) break; // no effect table yet: nothing plays
            if (record.keptEffectCount >= kStageKeptEffectSlots)
            {
                DebugPrintf(
                    "stage description: SE_OBJECT %d: the stage keeps %d effects at most; the "
                    "line is skipped\n",
                    static_cast<int>(line.integer), static_cast<int>(kStageKeptEffectSlots));
                break;
            }
            // Only an effect the target reports as played takes up one of the slots.
            if (target.PlayKeptEffect(line.integer)) ++record.keptEffectCount;
            break;
        case StageKeyword::npc:
            // Follower numbers are just noted in the record and nothing is created for them here;
            // other numbers go to the target as partners at once. NPC 110 is stored as a follower
            // type, NPC 116 becomes a partner. The two lists have separate limits.
            if (line.integer >= kFirstFollower && line.integer <= kLastFollower)
            {
                if (record.followerCount >= kStageFollowerSlots)
                {
                    DebugPrintf("stage description: NPC %d: the follower list holds %d types; the "
                                "line is skipped\n",
                                static_cast<int>(line.integer),
                                static_cast<int>(kStageFollowerSlots));
                    break;
                }
                // The check above keeps followerCount below the slot count, so the index is within
                // the array before it is advanced.
                record.followerTypes[record.followerCount++] = line.integer;
                break;
            }
            if (record.actorCount >= kStageActorSlots)
            {
                DebugPrintf(
                    "stage description: NPC %d: the actor list holds %d partners; the line is "
                    "skipped\n",
                    static_cast<int>(line.integer), static_cast<int>(kStageActorSlots));
                break;
            }
            // A partner that could not be made does not use up an actor slot.
            if (target.CreatePartner(line.integer)) ++record.actorCount;
            break;
        case StageKeyword::scenePlant:
            record.scenePlant = true;
            break;
        case StageKeyword::decoration:
            target.CreateDecoration();
            record.decoration = true;
            break;
        case StageKeyword::normal:
            target.AddGimmick(line.integer);
            break;
        case StageKeyword::farPlane:
            // The negated comparison catches zero, negative values and not-a-number; positive
            // infinity passes it and is caught by isfinite.
            if (!(line.values[0] > 0.0f) || !std::isfinite(line.values[0]))
            {
                DebugPrintf(
                    "stage description: FAR_PLANE %g is not a distance; the line is skipped\n",
                    static_cast<double>(line.values[0]));
                return StageLineResult::shortLine;
            }
            // The distance is recorded even when no camera was given; only the call below needs
            // one.
            record.farPlane = line.values[0];
            record.farPlaneSet = true;
            if (mainCamera != nullptr) RwCameraSetFarClip(mainCamera, line.values[0]);
            break;
        default:
            break;
    }
    return StageLineResult::ok;
}

// Returns false only when there is no file name or the file does not open. The results of single
// lines are dropped, so a bad line is skipped and the reading goes on. What the lines created
// stays in the record, for the caller to release.
bool ReadStageDescription(const char* fileName, RwInt32 stageNumber, RwCamera* mainCamera,
                          StageDescriptionTarget& target, StageDescription& record)
{
    PackFile* file = fileName != nullptr ? PackOpen(fileName, "rt") : nullptr;
    if (file == nullptr)
    {
        DebugPrintf("stage description: cannot open %s\n", fileName != nullptr ? fileName : "");
        return false;
    }
    // One more than the longest piece, for the terminating zero.
    char piece[kStageDescriptionPiece + 1];
    while (PackGets(piece, sizeof piece, file) != nullptr)
        ApplyStageDescriptionLine(piece, stageNumber, mainCamera, target, record);
    PackClose(file);
    return true;
}

// Does for text in memory what ReadStageDescription does for a file. The text needs no terminating
// zero, because size bounds the reading, and a size of 0 applies nothing.
void ReadStageDescriptionText(const char* text, std::size_t size, RwInt32 stageNumber,
                              RwCamera* mainCamera, StageDescriptionTarget& target,
                              StageDescription& record)
{
    // The pieces PackGets gives in pack mode: up to 254 characters, ending
    // after a line feed, which is dropped with a carriage return before it.
    std::size_t at = 0;
    while (at < size)
    {
        std::size_t n = 0;
        bool lineEnd = false;
        // A piece that reaches the length limit ends without a line feed, and the rest of the line
        // is then parsed as a line of its own, starting with its own keyword. If a line has
        // exactly the limit's length, its line feed is left over and gives an empty piece, which
        // does nothing.
        while (n < static_cast<std::size_t>(kStageDescriptionPiece) && at + n < size)
        {
            if (text[at + n] == '\n')
            {
                lineEnd = true;
                break;
            }
            ++n;
        }
        std::string_view piece(text + at, n);
        // Steps over the line feed as well, so an empty line still moves on by one. For "FOG 0"
        // ending in a carriage return and line feed, n is 6 and at moves by 7; the carriage return
        // is then cut, leaving the five characters.
        at += n + (lineEnd ? 1 : 0);
        if (lineEnd && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        // A 0 character ends the text of a piece, as it would a C string.
        piece = piece.substr(0, piece.find('\0'));
        ApplyStageDescriptionLine(piece, stageNumber, mainCamera, target, record);
    }
}

// Accepts null and clears the caller's pointer, so calling it twice on one field is harmless. The
// light must leave its world before it is destroyed, or the world would keep a pointer to it.
void DestroyStageLight(RwLight*& light)
{
    if (light == nullptr) return;
    if (RwWorld* world = RwLightGetWorld(light)) RwWorldRemoveLight(world, light);
    RwFrame* frame = RwLightGetFrame(light);
    if (frame != nullptr)
    {
        // Detached first so that the light does not refer to a destroyed frame. The frame can go
        // with the light because makeLight creates one for each directional light alone; ambient
        // lights are given none.
        RwLightSetFrame(light, nullptr);
        RwFrameDestroy(frame);
    }
    RwLightDestroy(light);
    light = nullptr;
}
