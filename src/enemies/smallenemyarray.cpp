/*
 * Keeps the enemies of one kind together with the model, player, property block and state-machine
 * name they are made from, and reads and writes the property text. Create loads these, spawns the
 * first enemy and opens the array for AddEnemy, which clones the model and shares the loaded
 * animation. The passes walk the enemies in spawn order. The first enemy takes over the kind's
 * model and player, so Release frees them directly only when there are no enemies.
 */
#include "src/enemies/smallenemyarray.h"

#include "engine/core/rwimage.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/common/numparse.h"
#include "src/enemies/EnemyFsm.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimModel.h"
#include "src/services/utility.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{

ArrayedEnemyMaker enemyMaker = nullptr;

// Ties a key of the property text to the word it sets. integer selects the whole-number or the
// real view of that word, for reading and writing alike, and alsoWord names a second word given
// the same value on reading.
struct ProKey
{
    const char* name;
    int word;
    int alsoWord; // -1 for none
    bool integer;
};

constexpr ProKey proKeys[] = {
    {"ObjectType", EnemyWord::ObjectType, -1, true},
    {"HP", EnemyWord::MaxHP, EnemyWord::HP, true},
    {"Defence", EnemyWord::Defence, -1, true},
    {"Str", EnemyWord::Str, -1, true},
    {"BoundingSphere", EnemyWord::BoundingSphere, -1, false},
    {"QVCollisSphere", EnemyWord::QVCollisSphere, -1, false},
    {"CheckRunawayArea", EnemyWord::CheckRunawayArea, -1, false},
    {"CheckWhistledArea", EnemyWord::CheckWhistledArea, -1, false},
    {"CheckWhistleArea", EnemyWord::CheckWhistleArea, -1, false},
    {"CheckAlertArea", EnemyWord::CheckAlertArea, -1, false},
    {"CheckAttack10Area", EnemyWord::CheckAttack10Area, -1, false},
    {"CheckAttack3Area", EnemyWord::CheckAttack3Area, -1, false},
    {"CheckAttack23Area", EnemyWord::CheckAttack23Area, -1, false},
    {"CheckAttackType1Area", EnemyWord::CheckAttackType1Area, -1, false},
    {"CheckAttackType2Area", EnemyWord::CheckAttackType2Area, -1, false},
    {"CheckAttackType3Area", EnemyWord::CheckAttackType3Area, -1, false},
    {"CheckThrowArea", EnemyWord::CheckThrowArea, -1, false},
    {"CheckFixArea", EnemyWord::CheckFixArea, -1, false},
    {"RunAwayRange", EnemyWord::RunAwayRange, -1, false},
    {"Duration1", EnemyWord::Duration1, EnemyWord::Duration1Left, false},
};

constexpr std::size_t maxLineLength = 255;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next blank-separated word of a line (empty at its end).
std::string_view nextWord(std::string_view& rest)
{
    std::size_t i = 0;
    while (i < rest.size() && isBlank(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !isBlank(rest[j])) ++j;
    const std::string_view word = rest.substr(i, j - i);
    // Only the word and the blanks before it are removed; the next call skips the blanks that
    // follow. At the end of the line the word is empty.
    rest.remove_prefix(j);
    return word;
}

// Expects three blank-separated words, such as "HP = 120". The middle word must be there but is
// not compared, so "HP=120" is a single word and the line is skipped. Unknown keys and values
// without a number are skipped silently, leaving the property as it was.
void readPropertyLine(std::string_view line, int lineNumber, EnemyProperties& properties)
{
    std::string_view rest = line;
    const std::string_view key = nextWord(rest);
    const std::string_view unused = nextWord(rest);
    const std::string_view number = nextWord(rest);
    if (key.empty() || unused.empty() || number.empty()) return;
    const ProKey* found = nullptr;
    for (const ProKey& k : proKeys)
    {
        // The lengths are compared first because the key is a view without a terminator, and so
        // that a key which merely begins like a known one does not match. Upper and lower case are
        // treated alike.
        if (key.size() == std::strlen(k.name) &&
            strncasecmp(key.data(), k.name, key.size()) == 0)
            found = &k;
    }
    if (found == nullptr) return;
    // The number is read as far as it goes, as a scan for a real does.
    char buffer[64];
    // The view has no terminating zero, which the parser needs, so at most 63 characters are
    // copied and closed with one.
    const std::size_t n = number.size() < sizeof buffer - 1 ? number.size() : sizeof buffer - 1;
    std::memcpy(buffer, number.data(), n);
    buffer[n] = '\0';
    const char* end = nullptr;
    const float value = ParseFloatC(buffer, &end);
    if (end == buffer) return;
    if (!std::isfinite(value))
    {
        DebugPrintf("pro: line %d refused: the value of %s is not finite\n", lineNumber,
                    found->name);
        return;
    }
    // Both limits are exact floats. 2147483648 is one past the largest word, and -2147483904 is
    // the next float below -2147483648, so the smallest word itself still passes. A cast from
    // outside this range would be undefined.
    if (found->integer)
    {
        // Truncation toward zero must land inside the word.
        if (value >= 2147483648.0f || value <= -2147483904.0f)
        {
            DebugPrintf("pro: line %d refused: the value of %s is out of range\n", lineNumber,
                        found->name);
            return;
        }
        // 12.9 becomes 12 and -0.5 becomes 0. For HP the result goes into both the maximum and the
        // current value, so an enemy starts at full health.
        const RwInt32 truncated = static_cast<RwInt32>(value);
        properties.Int(found->word) = truncated;
        if (found->alsoWord >= 0) properties.Int(found->alsoWord) = truncated;
    }
    else
    {
        properties.Real(found->word) = value;
        if (found->alsoWord >= 0) properties.Real(found->alsoWord) = value;
    }
}

} // namespace

void ReadPropertyText(std::string_view text, EnemyProperties& properties)
{
    int lineNumber = 0;
    while (!text.empty())
    {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. Using end + 1 there would wrap to 0, remove nothing
        // and loop forever, so the whole rest is dropped instead.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (const std::size_t zero = line.find('\0'); zero != std::string_view::npos)
            line = line.substr(0, zero);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The length is measured after the cut at a zero byte and the removal of a carriage
        // return. One overlong line is skipped and reading goes on with the next.
        if (line.size() > maxLineLength)
        {
            DebugPrintf("pro: line %d refused: longer than 255 characters\n", lineNumber);
            continue;
        }
        readPropertyLine(line, lineNumber, properties);
    }
}

// Writes the lines in the three-word form that ReadPropertyText accepts. Nine significant digits
// are enough for a float to come back unchanged.
std::string WritePropertyText(const EnemyProperties& properties)
{
    std::string out;
    char buffer[128];
    for (const ProKey& k : proKeys)
    {
        // HP is written from the current value, not the maximum. Because reading sets both, an
        // enemy with 40 of 120 left is read back with 40 of 40.
        const int word = k.word == EnemyWord::MaxHP ? EnemyWord::HP : k.word;
        if (k.integer)
            std::snprintf(buffer, sizeof buffer, "%s = %d\n", k.name, properties.Int(word));
        else
            std::snprintf(buffer, sizeof buffer, "%s = %.9g\n", k.name,
                          static_cast<double>(properties.Real(word)));
        out += buffer;
    }
    return out;
}

// Returns 0 when the name is null or the file cannot be opened. Refused lines inside an opened
// file do not change the result of 1.
RwInt32 LoadPropertyFile(const char* name, EnemyProperties& properties)
{
    PackFile* file = name != nullptr ? PackOpen(name, "rt") : nullptr;
    if (file == nullptr) return 0;
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const std::uint32_t got = PackRead(buffer, 1, sizeof buffer, file);
        if (got == 0) break;
        text.append(buffer, got);
    }
    PackClose(file);
    ReadPropertyText(text, properties);
    return 1;
}

void SetArrayedEnemyMaker(ArrayedEnemyMaker maker)
{
    enemyMaker = maker;
}

ArrayedEnemyMaker GetArrayedEnemyMaker()
{
    return enemyMaker;
}

SmallEnemyArray::~SmallEnemyArray()
{
    Release();
}

RwInt32 SmallEnemyArray::SetDefaults()
{
    if (properties == nullptr) return 0;
    properties->SetDefaults();
    return 1;
}

// Makes, places and appends one enemy. On failure it deletes just the enemy, so the player and the
// clump remain the caller's to free.
ArrayedEnemy* SmallEnemyArray::makeEnemy(AnimModel* enemyAnim, RwClump* enemyClump,
                                         RwInt32 firstLocalState, RwReal facingX,
                                         RwReal facingY, RwReal facingZ, RwReal x, RwReal y,
                                         RwReal z)
{
    ArrayedEnemy* enemy = enemyMaker();
    if (enemy == nullptr) return nullptr;
    const RwInt32 id = kind * 100000 + serial;
    if (enemy->Init(enemyAnim, enemyClump, properties, fsmName, firstLocalState, id) == 0)
    {
        delete enemy;
        return nullptr;
    }
    // The serial moves on only after a successful set-up, so a failed attempt uses up no id. For
    // kind 14 the first three ids are 1400000, 1400001 and 1400002.
    ++serial;
    enemy->Place({facingX, facingY, facingZ}, {x, y, z});
    // The list grows by one with each enemy. The enemies themselves do not move, but a pointer to
    // the old list is invalid afterwards.
    auto** grown = new ArrayedEnemy*[static_cast<std::size_t>(count) + 1];
    for (RwInt32 i = 0; i < count; ++i) grown[i] = enemies[i];
    grown[count] = enemy;
    delete[] enemies;
    enemies = grown;
    ++count;
    return enemy;
}

RwInt32 SmallEnemyArray::Create(RwInt32 enemyKind, RwReal facingX, RwReal facingY,
                                RwReal facingZ, RwReal x, RwReal y, RwReal z,
                                const char* modelFile, const char* animFile,
                                const char* clipTableFile, const char* fsmFile,
                                const char* proFile, RwInt32 firstLocalState)
{
    // Empties the array first, so Create may be called again on one in use. After a failure below,
    // usable stays false and what was loaded waits for the next Release.
    Release();
    kind = enemyKind;
    serial = 0;
    count = 0;
    std::memset(fsmName, 0, sizeof fsmName);
    // The name must leave room for its terminating zero, which comes from the cleared buffer. It
    // is kept because each later enemy loads its machine by this name.
    if (fsmFile == nullptr || std::strlen(fsmFile) >= sizeof fsmName)
    {
        DebugPrintf("enemies: kind %d: the .fsm name is missing or too long\n", kind);
        return 0;
    }
    std::memcpy(fsmName, fsmFile, std::strlen(fsmFile));

    properties = new EnemyProperties;
    // The defaults go in before the file is read, so keys absent from it keep a defined value.
    SetDefaults();
    if (LoadPropertyFile(proFile, *properties) == 0)
    {
        DebugPrintf("enemies: kind %d: can't open .pro file \"%s\"\n", kind,
                    proFile != nullptr ? proFile : "");
        return 0;
    }

    char imagePath[256] = {};
    // Set ahead of the model so that images looked up while the clump is read are searched for
    // under the model's own path.
    if (modelFile != nullptr && MakeModelImagePath(modelFile, imagePath, sizeof imagePath) != 0)
        RwImageSetSearchPath(imagePath);
    clump = VpkReader::Instance().ReadClump(modelFile);
    anim = new AnimModel;
    anim->Load(clump, animFile, clipTableFile);
    anim->Play(0, nullptr, 0.0f, nullptr, 1.0f);

    // The model and animation are read first whatever happens, so that the
    // pack's object stream stays in order for what follows.
    EnemyFsm* fsm = nullptr;
    // An early check that the machine can be read; the definition is not passed on, as the enemy
    // loads it again by name in its Init.
    if (LoadFsm(fsmName, &fsm) == 0 || fsm == nullptr)
    {
        DebugPrintf("enemies: kind %d: the state machine \"%s\" cannot be read; not spawned\n",
                    kind, fsmName);
        return 0;
    }
    if (clump == nullptr || enemyMaker == nullptr)
    {
        DebugPrintf("enemies: kind %d: %s; not spawned\n", kind,
                    clump == nullptr ? "no model" : "no enemy class");
        return 0;
    }
    ArrayedEnemy* first = makeEnemy(anim, clump, firstLocalState, facingX, facingY, facingZ, x,
                                     y, z);
    // With count still 0, the model and player belong to the array and its Release frees them.
    if (first == nullptr)
    {
        DebugPrintf("enemies: kind %d: the first enemy could not be set up\n", kind);
        return 0;
    }
    usable = true;
    // makeEnemy has already advanced the serial, so the new enemy's id is one below it.
    return kind * 100000 + serial - 1;
}

RwInt32 SmallEnemyArray::AddEnemy(RwReal facingX, RwReal facingY, RwReal facingZ, RwReal x,
                                  RwReal y, RwReal z, RwInt32 firstLocalState)
{
    if (!usable) return 0;
    // The clump and the player used as sources belong to the first enemy, which therefore has to
    // stay unreleased for as long as enemies are added.
    RwClump* copy = RwClumpClone(clump);
    if (copy == nullptr) return 0;
    auto* player = new AnimModel;
    player->LoadShared(anim, copy);
    ArrayedEnemy* enemy =
        makeEnemy(player, copy, firstLocalState, facingX, facingY, facingZ, x, y, z);
    // The copy and its player were made for this enemy alone, so they are freed here; the shared
    // originals are left untouched.
    if (enemy == nullptr)
    {
        player->Release();
        delete player;
        RwClumpDestroy(copy);
        return 0;
    }
    return kind * 100000 + serial - 1;
}

RwInt32 SmallEnemyArray::MainPass()
{
    if (enemies == nullptr) return 0;
    // The list and the count are read anew at each step, so an enemy added during the pass is
    // still visited in it.
    for (cursor = 0; cursor < count; ++cursor) enemies[cursor]->MainUpdate();
    return 1;
}

RwInt32 SmallEnemyArray::MovePass()
{
    if (enemies == nullptr) return 0;
    for (cursor = 0; cursor < count; ++cursor) enemies[cursor]->MoveUpdate();
    return 1;
}

RwInt32 SmallEnemyArray::ClearPass()
{
    // Uses an index of its own and leaves cursor alone. Unlike the main and move passes it returns
    // 1 for an empty array too.
    for (RwInt32 i = 0; i < count; ++i) enemies[i]->ClearFrameFlags();
    return 1;
}

RwInt32 SmallEnemyArray::RenderPass()
{
    for (RwInt32 i = 0; i < count; ++i) enemies[i]->Render();
    return 1;
}

RwInt32 SmallEnemyArray::Release()
{
    std::memset(fsmName, 0, sizeof fsmName);
    for (RwInt32 i = 0; i < count; ++i)
    {
        // Release frees what the enemy holds; the delete that follows finds a small enemy already
        // released, and its destructor has nothing more to free.
        enemies[i]->Release();
        delete enemies[i];
    }
    delete[] enemies;
    enemies = nullptr;
    // The first enemy took the kind's model and player over; without an
    // enemy they are still the array's own.
    if (count == 0)
    {
        if (anim != nullptr) anim->Release();
        delete anim;
        if (clump != nullptr) RwClumpDestroy(clump);
    }
    anim = nullptr;
    clump = nullptr;
    count = 0;
    // The enemies run on copies of this block, so it can go once they are deleted. Clearing usable
    // makes AddEnemy refuse until a new Create succeeds.
    delete properties;
    properties = nullptr;
    usable = false;
    return 1;
}
