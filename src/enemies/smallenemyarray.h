// All small enemies of one kind: the kind's shared property block (read from
// its ".pro" file), model, animation and clip table, the name of its
// behaviour state-machine file, and the enemies made from them.
//
// An array whose ".pro" or ".fsm" file cannot be read makes no enemy: Create
// answers 0 and IsUsable answers false, and the manager must not spawn that
// kind.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/enemyservices.h"
#include "src/common/enemyproperties.h"

#include <string>
#include <string_view>

class AnimModel;
struct RwClump;

// The operations of one small enemy that its kind's array drives. The enemy
// module's concrete enemy implements them and installs its maker with
// SetArrayedEnemyMaker.
class ArrayedEnemy : public SmallEnemy
{
public:
    // Set-up: the animation player and the clump become the enemy's own; the
    // properties are the kind's block. Answers 1, or 0 when the enemy cannot
    // run (its state machine could not be read); on 0 it has undone its own
    // set-up and not taken the player and the clump over, and the array
    // deletes it without calling Release.
    virtual RwInt32 Init(AnimModel* anim, RwClump* clump, EnemyProperties* properties,
                         const char* fsmName, RwInt32 firstLocalState, RwInt32 id) = 0;
    virtual void Place(const RwV3d& facing, const RwV3d& position) = 0;
    virtual RwInt32 MainUpdate() = 0;
    virtual RwInt32 MoveUpdate() = 0;
    virtual RwInt32 ClearFrameFlags() = 0;
    virtual RwInt32 Render() = 0;
    // Releases everything the enemy owns (model, player, runner, actions).
    virtual RwInt32 Release() = 0;
};

using ArrayedEnemyMaker = ArrayedEnemy* (*)();
void SetArrayedEnemyMaker(ArrayedEnemyMaker maker);
ArrayedEnemyMaker GetArrayedEnemyMaker();

// Fills a block from ".pro" text. Lines whose key is none of the twenty, or
// that do not parse, change nothing; a value that does not fit its word (not
// finite, or beyond the 32-bit range of an integer word) is refused with a
// debug text. Lines longer than 255 characters are refused whole.
void ReadPropertyText(std::string_view text, EnemyProperties& properties);
// ".pro" text holding the twenty keyed words of a block, one "key = value"
// line each.
std::string WritePropertyText(const EnemyProperties& properties);
// Reads a ".pro" file through the pack layer; 0 when it cannot be opened.
RwInt32 LoadPropertyFile(const char* name, EnemyProperties& properties);

class SmallEnemyArray
{
public:
    static constexpr std::size_t fsmNameCapacity = 256;

    SmallEnemyArray() = default;
    virtual ~SmallEnemyArray();
    SmallEnemyArray(const SmallEnemyArray&) = delete;
    SmallEnemyArray& operator=(const SmallEnemyArray&) = delete;

    // Writes the defaults into properties; 0 when there is no block.
    RwInt32 SetDefaults();
    // Builds the array and its first enemy; the enemy's id, or 0 when the
    // ".pro" or ".fsm" file cannot be read, the names are too long, or no
    // enemy maker is installed.
    RwInt32 Create(RwInt32 kind, RwReal facingX, RwReal facingY, RwReal facingZ, RwReal x,
                   RwReal y, RwReal z, const char* modelFile, const char* animFile,
                   const char* clipTableFile, const char* fsmFile, const char* proFile,
                   RwInt32 firstLocalState);
    // The new enemy's id; 0 when the array is not usable.
    RwInt32 AddEnemy(RwReal facingX, RwReal facingY, RwReal facingZ, RwReal x, RwReal y,
                     RwReal z, RwInt32 firstLocalState);

    RwInt32 MainPass();
    RwInt32 MovePass();
    RwInt32 ClearPass();
    RwInt32 RenderPass();
    RwInt32 Release();

    // Whether Create succeeded: the kind's files were read and it has enemies.
    bool IsUsable() const { return usable; }
    RwInt32 GetKind() const { return kind; }
    RwInt32 GetCount() const { return count; }
    RwInt32 GetCursor() const { return cursor; }
    const char* GetFsmName() const { return fsmName; }
    EnemyProperties* GetProperties() const { return properties; }
    ArrayedEnemy* GetEnemy(int index) const { return enemies[index]; }

private:
    ArrayedEnemy* makeEnemy(AnimModel* anim, RwClump* clump, RwInt32 firstLocalState,
                            RwReal facingX, RwReal facingY, RwReal facingZ, RwReal x, RwReal y,
                            RwReal z);

    RwInt32 kind = 0;
    RwInt32 serial = 0;
    RwInt32 count = 0;
    RwInt32 cursor = 0;
    char fsmName[fsmNameCapacity] = {};
    RwClump* clump = nullptr;
    AnimModel* anim = nullptr;
    EnemyProperties* properties = nullptr;
    ArrayedEnemy** enemies = nullptr;
    bool usable = false;
};
