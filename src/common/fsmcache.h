// The stage's cache of behaviour definitions: every enemy of a kind shares
// the one definition read from its ".fsm" file, and each file is read at
// most once per stage. The reading itself (the file through the pack layer,
// the states, the condition and action classes) belongs to the enemy
// subsystem, which hands it over as an FsmReader; the cache only keeps what
// the reader made and hands it out by name.
//
// The stage owns one cache for its whole life: it makes it at entry (Init),
// installs it with SetFsmCache, and clears and deletes it at leave. Enemies
// reach it through LoadFsm.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstddef>
#include <string>
#include <vector>

class EnemyFsm; // a kind's behaviour definition (src/enemies/EnemyFsm.h)

// What the enemy subsystem gives the cache: one file read into a new
// definition, and the way back to free one.
class FsmReader
{
public:
    enum class Result
    {
        read,    // *out holds a new definition
        missing, // the file cannot be opened: nothing was read
        refused, // the file was read and cannot be used (the reason printed)
    };

    virtual ~FsmReader() = default;
    virtual Result Read(const char* name, EnemyFsm** out) = 0;
    virtual void Free(EnemyFsm* fsm) = 0;
};

class FsmCache
{
public:
    // Longest file name kept, as the name records of 256 bytes allow.
    static constexpr std::size_t maxNameLength = 255;

    // Reads through the given reader; without one, through the reader of the
    // installed enemy maker (src/common/enemyservices.h) at each load.
    explicit FsmCache(FsmReader* reader = nullptr);
    virtual ~FsmCache();
    FsmCache(const FsmCache&) = delete;
    FsmCache& operator=(const FsmCache&) = delete;

    // Empties the cache for a new stage.
    RwInt32 Init();
    // 1 and the cached or newly read definition; 0 (out left alone) when the
    // name is too long, there is no reader, the file cannot be opened, or its
    // content was refused. A refusal is kept until the cache is emptied, so
    // a bad file is read once per stage however many enemies ask for it; a
    // file that cannot be opened is tried again at the next request.
    RwInt32 LoadFsm(const char* name, EnemyFsm** out);
    // Frees every definition and forgets every refusal.
    RwInt32 Clear();

    RwInt32 GetCount() const { return static_cast<RwInt32>(entries.size()); }
    RwInt32 GetRefusedCount() const { return static_cast<RwInt32>(refused.size()); }

private:
    struct Entry
    {
        std::string name;
        EnemyFsm* fsm;
        FsmReader* reader; // frees it
    };
    FsmReader* reader;
    std::vector<Entry> entries;
    std::vector<std::string> refused;
};

// The stage's cache (null outside a stage). The stage slot installer sets
// and clears it (src/stage/StageSlots.h).
void SetFsmCache(FsmCache* cache);
FsmCache* GetFsmCache();
// LoadFsm of the stage's cache; 0 when there is none.
RwInt32 LoadFsm(const char* name, EnemyFsm** out);
