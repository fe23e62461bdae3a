/*
 * Answers a request from the kept definitions first, then from the refused names, and only then
 * asks a reader. The cache owns what it keeps and frees it in Clear, which Init and the destructor
 * also run. The free functions forward to one installed cache, which they do not own.
 */
#include "src/common/fsmcache.h"

#include "src/common/debugout.h"
#include "src/common/enemyservices.h"

#include <algorithm>
#include <cstring>

FsmCache::FsmCache(FsmReader* reader) : reader(reader) {}

FsmCache::~FsmCache()
{
    Clear();
}

RwInt32 FsmCache::Init()
{
    Clear();
    return 1;
}

RwInt32 FsmCache::LoadFsm(const char* name, EnemyFsm** out)
{
    if (name == nullptr || out == nullptr) return 0;
    const std::size_t length = std::strlen(name);
    if (length > maxNameLength)
    {
        DebugPrintf("fsm: a file name of %zu characters is too long\n", length);
        return 0;
    }
    // Names are compared exactly, letter case included.
    for (const Entry& entry : entries)
    {
        if (entry.name == name)
        {
            *out = entry.fsm;
            return 1;
        }
    }
    if (std::find(refused.begin(), refused.end(), name) != refused.end()) return 0;
    // Looked up at each load, so a maker installed after the cache was made still counts.
    FsmReader* source = reader != nullptr ? reader : GetFsmReader();
    if (source == nullptr)
    {
        DebugPrintf("fsm: \"%s\": no behaviour reader is installed\n", name);
        return 0;
    }
    EnemyFsm* fsm = nullptr;
    switch (source->Read(name, &fsm))
    {
        case FsmReader::Result::read:
            break;
        case FsmReader::Result::missing:
            return 0;
        case FsmReader::Result::refused:
            DebugPrintf("fsm: \"%s\" refused for the rest of the stage\n", name);
            refused.emplace_back(name);
            return 0;
    }
    // A null definition is neither kept nor refused, so the next request reads again.
    if (fsm == nullptr) return 0;
    // The reader is stored with its definition, so Clear frees through the one that made it.
    entries.push_back({name, fsm, source});
    *out = fsm;
    return 1;
}

RwInt32 FsmCache::Clear()
{
    // Pointers handed out by LoadFsm are invalid after this loop.
    for (Entry& entry : entries)
        entry.reader->Free(entry.fsm);
    entries.clear();
    refused.clear();
    return 1;
}

namespace
{
FsmCache* stageCache = nullptr;
}

void SetFsmCache(FsmCache* cache)
{
    stageCache = cache;
}

FsmCache* GetFsmCache()
{
    return stageCache;
}

RwInt32 LoadFsm(const char* name, EnemyFsm** out)
{
    return stageCache != nullptr ? stageCache->LoadFsm(name, out) : 0;
}
