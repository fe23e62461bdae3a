/*
 * Keeps the property tables, emitter classes and particle classes of the particle-system plugin,
 * and builds the emitters and particle blocks laid out by them. A table turns a list of ids and
 * sizes into offsets, a class pairs a table with callback blocks, and an emitter is one allocation
 * of its class's instance size. Tables and classes are reference counted and sit on circular lists
 * in one process-wide state until their count runs out or the engine closes. An atomic's plugin
 * slot holds a similar ring of emitters, which the atomic's copy and destruct callbacks clone and
 * destroy. RwParticleSystemPluginRegister must run first, since it sets the slot's offset and
 * empties the lists.
 */
#include "engine/plugins/rpprtsys.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/plugins/rpprtstdemitter.h"
#include "engine/plugins/rpprtstream.h"
#include "engine/world/rpgeometry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
constexpr RwUInt32 objectHint = rwMEMHINTDUR_OBJECT | rwID_PARTICLESYSTEMPLUGIN;
constexpr RwUInt32 scratchHint =
    rwMEMHINTFLAG_RESIZABLE | rwMEMHINTDUR_ENGINE | rwID_PARTICLESYSTEMPLUGIN;

// Process-wide state of the plugin.
struct SystemState
{
    RwEmitterClass* emitterClasses = nullptr; // the last of a circular list
    RwParticleClass* particleClasses = nullptr;
    RwPropertyTable* tables = nullptr;
    RwEmitterClassHook emitterReadHook = RwEmitterClassSetStdCallbacks;
    RwParticleClassHook particleReadHook = RwParticleClassSetStdCallbacks;
    RwPropertyTableHook tableReadHook = nullptr;
    RwPropertyTableHook tableDestroyHook = nullptr;
    RwBool writeClasses = 1;
    RwInt32* scratch = nullptr; // rounded sizes of a table being made
    RwInt32 scratchCapacity = 0;
    // One-entry caches keyed by table address; freeTable clears the key when that table goes.
    RwEmitterOffsets emitterOffsets{};
    RwParticleOffsets particleOffsets{};
};

SystemState state;
// Byte offset of the emitter slot inside an atomic; negative until the plugin is registered, which
// the public atomic functions test before they touch the slot.
RwInt32 atomicOffset = -1;

// Circular lists reached through their last element.
template <class T> void linkLast(T*& last, T* item)
{
    // A lone item points to itself, so last->next is the first item in a ring of any length.
    if (last == nullptr)
        item->next = item;
    else
    {
        item->next = last->next;
        last->next = item;
    }
    last = item;
}

// Takes an item out by walking the ring from the last element, as there are no back links. An item
// that is not in the ring leaves both it and the ring unchanged.
template <class T> void unlink(T*& last, T* item)
{
    if (last == nullptr) return;
    T* prev = last;
    do
    {
        // Starting with prev at the last element makes the first item the first one tested, so
        // removing from the front takes a single step.
        if (prev->next == item)
        {
            if (prev == item)
                last = nullptr;
            else
            {
                prev->next = item->next;
                // Taking out the last element moves the list pointer back to its predecessor,
                // which keeps last->next on the same first item.
                if (last == item) last = prev;
            }
            item->next = nullptr;
            return;
        }
        prev = prev->next;
    } while (prev != last);
}

// Visits the ring in the order of insertion, from last->next to last, and returns the first item
// the predicate accepts. The link is read after the predicate has run, so the predicate must not
// free or unlink the item it is given.
template <class T, class Pred> T* findFirst(T* last, Pred pred)
{
    if (last == nullptr) return nullptr;
    T* item = last->next;
    for (;;)
    {
        if (pred(item)) return item;
        if (item == last) return nullptr;
        item = item->next;
    }
}

// Makes room for count entries, not bytes, and never shrinks. On failure the old buffer and
// capacity stay as they were, so a later call can try again.
RwBool growScratch(RwInt32 count)
{
    if (count <= state.scratchCapacity) return 1;
    auto* grown = static_cast<RwInt32*>(
        RwRealloc(state.scratch, sizeof(RwInt32) * static_cast<std::size_t>(count), scratchHint));
    if (grown == nullptr) return 0;
    state.scratch = grown;
    state.scratchCapacity = count;
    return 1;
}

void resetCaches()
{
    // The table pointer comes first and the seven offsets after it; -1 is the same answer
    // RwPropertyTableGetOffset gives for an absent property.
    state.emitterOffsets = RwEmitterOffsets{nullptr, -1, -1, -1, -1, -1, -1, -1};
    state.particleOffsets.table = nullptr;
    for (RwInt32& o : state.particleOffsets.offset)
        o = -1;
}

// Frees a table whatever its reference count; RwPropertyTableDestroy is the counted way in.
void freeTable(RwPropertyTable* table)
{
    unlink(state.tables, table);
    // A table made later may get the same address, and a cache still keyed by it would hand out
    // the old offsets.
    if (state.emitterOffsets.table == table) state.emitterOffsets.table = nullptr;
    if (state.particleOffsets.table == table) state.particleOffsets.table = nullptr;
    // The hook runs while the table's arrays are still readable, but after the table has left the
    // list, so a search from the hook no longer finds it.
    if (state.tableDestroyHook != nullptr) state.tableDestroyHook(table);
    // The table may start a few bytes into its block, so the block's own address is the one to
    // free.
    RwFree(table->base);
}

// Frees a class whatever its reference count, and drops the one table reference it holds. The list
// is passed by reference because unlink may have to move or clear its last pointer.
template <class Class> void freeClass(Class* c, Class*& list)
{
    unlink(list, c);
    if (c->callBackBlocks != nullptr) RwFree(c->callBackBlocks);
    if (c->table != nullptr) RwPropertyTableDestroy(c->table);
    RwFree(c);
}

// Nothing is reset here, so classes and tables made between registering the plugin and opening the
// engine are kept.
void* engineOpen(void* instance, RwInt32, RwInt32)
{
    return instance;
}

// Every class and table goes, whatever holds them.
void* engineClose(void* instance, RwInt32, RwInt32)
{
    // Classes go before tables because freeClass drops a reference on its table, which must still
    // be there. The last loop then takes the tables that something else still counts. Emitters
    // have to be destroyed before this, since they point to their classes.
    while (state.particleClasses != nullptr)
        freeClass(state.particleClasses, state.particleClasses);
    while (state.emitterClasses != nullptr)
        freeClass(state.emitterClasses, state.emitterClasses);
    while (state.tables != nullptr)
        freeTable(state.tables);
    if (state.scratch != nullptr) RwFree(state.scratch);
    state.scratch = nullptr;
    state.scratchCapacity = 0;
    resetCaches();
    return instance;
}

// Refers to the slot holding the last emitter of the atomic's ring. It does no checking: the
// atomic must not be null and atomicOffset must already be valid.
RwEmitter*& listOf(RwAtomic* atomic)
{
    return *reinterpret_cast<RwEmitter**>(reinterpret_cast<RwUInt8*>(atomic) + atomicOffset);
}

void* atomicConstruct(void* object, RwInt32 offset, RwInt32)
{
    *reinterpret_cast<RwEmitter**>(static_cast<RwUInt8*>(object) + offset) = nullptr;
    return object;
}

// Destroys the emitters from first to last. Each is unlinked beforehand because RwEmitterDestroy
// does not touch the atomic's ring, and the loop could not end otherwise.
void* atomicDestruct(void* object, RwInt32 offset, RwInt32)
{
    auto*& last = *reinterpret_cast<RwEmitter**>(static_cast<RwUInt8*>(object) + offset);
    while (last != nullptr)
    {
        RwEmitter* first = last->next;
        unlink(last, first);
        RwEmitterDestroy(first);
    }
    return object;
}

// Gives the copy its own clones of the source's emitters, in the same order. An emitter that
// cannot be cloned is left out and the copy goes on with the next one.
void* atomicCopy(void* dst, const void* src, RwInt32 offset, RwInt32)
{
    auto*& to = *reinterpret_cast<RwEmitter**>(static_cast<RwUInt8*>(dst) + offset);
    RwEmitter* const from =
        *reinterpret_cast<RwEmitter* const*>(static_cast<const RwUInt8*>(src) + offset);
    to = nullptr;
    if (from == nullptr) return dst;
    RwEmitter* e = from->next;
    for (;;)
    {
        if (RwEmitter* clone = RwEmitterClone(e))
        {
            // RwEmitterClone leaves the atomic pointer null, so clone callbacks cannot yet reach
            // the new atomic through the new emitter.
            clone->atomic = static_cast<RwAtomic*>(dst);
            linkLast(to, clone);
        }
        if (e == from) break;
        e = e->next;
    }
    return dst;
}

// Calls slot `Slot` of every block of the emitter's class; the first failure
// answers false.
template <RwEmitterCallBack RwEmitterCallBackBlock::*Slot>
bool callAll(RwEmitter* emitter, RwAtomic* atomic, void* data)
{
    const RwEmitterClass* c = emitter->emitterClass;
    for (RwInt32 i = 0; i < c->numCallBackBlocks; ++i)
    {
        const RwEmitterCallBack cb = c->callBackBlocks[i].*Slot;
        // An empty slot counts as success. A callback agrees by returning the emitter it was
        // given; after any other answer the remaining blocks are not called.
        if (cb != nullptr && cb(atomic, emitter, data) != emitter) return false;
    }
    return true;
}

template <class Class> Class* classCreate(Class*& list)
{
    // Zeroed memory gives the class no table, no callbacks and id 0 until the caller fills them
    // in.
    auto* c = static_cast<Class*>(RwCalloc(1, sizeof(Class), objectHint));
    if (c == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // This first reference belongs to the caller, who gives it back through the class's destroy
    // function.
    c->refCount = 1;
    linkLast(list, c);
    return c;
}

template <class Class> Class* classSetTable(Class* c, RwPropertyTable* table)
{
    // The new table is counted before the old one is released, so setting the table a class
    // already has cannot free it in between.
    if (table != nullptr) ++table->refCount;
    if (c->table != nullptr) RwPropertyTableDestroy(c->table);
    c->table = table;
    // The offset entry after the last property is the end of the layout. Without a table the size
    // is 0, which RwEmitterCreate refuses.
    c->instanceSize = table != nullptr ? table->offsets[table->count] : 0;
    return c;
}

// Stores a private copy of the blocks, so the caller's array may go afterwards. A count of 0
// clears the callbacks; a negative count, or a positive one without blocks, answers null and
// changes nothing.
template <class Class, class Block>
Class* classSetCallbacks(Class* c, RwInt32 count, const Block* blocks)
{
    if (count < 0 || (count > 0 && blocks == nullptr)) return nullptr;
    Block* copy = nullptr;
    if (count > 0)
    {
        copy = static_cast<Block*>(
            RwMalloc(sizeof(Block) * static_cast<std::size_t>(count), objectHint));
        if (copy == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return nullptr;
        }
        std::memcpy(copy, blocks, sizeof(Block) * static_cast<std::size_t>(count));
    }
    // The old array is freed after the copy is complete, so a failed allocation keeps the old
    // callbacks, and blocks may even point into the class's present array.
    if (c->callBackBlocks != nullptr) RwFree(c->callBackBlocks);
    c->callBackBlocks = copy;
    c->numCallBackBlocks = count;
    return c;
}

// Drops one reference and frees the class when none is left. The answer is 1 in both cases and
// does not tell whether the class still exists.
template <class Class> RwBool classDestroy(Class* c, Class*& list)
{
    if (c == nullptr) return 0;
    if (--c->refCount <= 0) freeClass(c, list);
    return 1;
}

// Standard properties in table order: {bit, id, in-memory size}.
struct StandardProperty
{
    RwUInt32 bit;
    RwInt32 id;
    RwInt32 size;
};

// The order here is the order in memory, and it follows neither the bits nor the ids. Moving an
// entry changes the offsets of every table built from these flags.
constexpr StandardProperty emitterProperties[] = {
    {0x01, rwEMITTERPROPSTANDARD, static_cast<RwInt32>(sizeof(RwStdEmitter))},
    {0x02, rwEMITTERPROPCOLOR, 64},
    {0x04, rwEMITTERPROPTEXCOORDS, 64},
    {0x20, rwEMITTERPROPBATCHLINK, static_cast<RwInt32>(sizeof(RwEmitterBatchLink))},
    {0x40, rwEMITTERPROPMATRIX, 116},
    {0x10, rwEMITTERPROPSIZE, 32},
    {0x08, rwEMITTERPROPROTATION, 16},
};

// Order sets the layout here too: flags 0x06 put the 12-byte position right after the header and
// the 32-byte colour 12 bytes further on, 44 bytes beyond the header in all.
constexpr StandardProperty particleProperties[] = {
    {0x40, rwPARTICLEPROPVELOCITY, 12}, {0x02, rwPARTICLEPROPPOSITION, 12},
    {0x04, rwPARTICLEPROPCOLOR, 32},    {0x08, rwPARTICLEPROPTEXCOORDS, 32},
    {0x80, rwPARTICLEPROPMATRIX, 64},   {0x20, rwPARTICLEPROPSIZE, 32},
    {0x10, rwPARTICLEPROPROTATION, 8},
};

// Writes the header as property 0 and then each property whose bit is set, and returns the number
// of entries. With seven properties in a table that is at most eight, so both arrays need room for
// eight.
template <std::size_t N>
RwInt32 standardList(const StandardProperty (&table)[N], RwInt32 headerSize, RwUInt32 flags,
                     RwInt32* ids, RwInt32* sizes)
{
    RwInt32 n = 0;
    ids[n] = 0;
    sizes[n++] = headerSize;
    for (const StandardProperty& p : table)
        if (flags & p.bit)
        {
            ids[n] = p.id;
            sizes[n++] = p.size;
        }
    return n;
}

RwInt32 roundUp4(RwInt32 size)
{
    // 5 becomes 8 and 8 stays 8. The caller limits sizes to 0x7ffffff0, so adding 3 cannot
    // overflow.
    return (size + 3) & ~3;
}
} // namespace

// Plugin ---------------------------------------------------------------------------

RwBool RwParticleSystemPluginRegister()
{
    RwEngineAddPlugin(0, rwID_PARTICLESYSTEMPLUGIN, engineOpen, engineClose);
    atomicOffset = RwAtomicAddPlugin(sizeof(RwEmitter*), rwID_PARTICLESYSTEMPLUGIN,
                                     atomicConstruct, atomicDestruct, atomicCopy);
    // Without a slot there is nothing to stream, and the atomic functions below answer null or 0.
    if (atomicOffset >= 0)
        RwAtomicAddPluginStream(rwID_PARTICLESYSTEMPLUGIN, _rwParticleSystemAtomicStreamRead,
                                _rwParticleSystemAtomicStreamWrite,
                                _rwParticleSystemAtomicStreamGetSize);
    // The lists are emptied without freeing anything, so registration has to come before the first
    // class or table is made.
    state.emitterClasses = nullptr;
    state.particleClasses = nullptr;
    state.tables = nullptr;
    state.emitterReadHook = RwEmitterClassSetStdCallbacks;
    state.particleReadHook = RwParticleClassSetStdCallbacks;
    state.tableReadHook = nullptr;
    state.tableDestroyHook = nullptr;
    state.writeClasses = 1;
    resetCaches();
    // The result may be ignored: if this fails the capacity is unchanged, and
    // RwPropertyTableCreate asks for room again.
    growScratch(32); // 128 bytes
    return 1;
}

// Tables ---------------------------------------------------------------------------

RwUInt32 RwPropertyTableMakeKey(RwInt32 count, const RwInt32* ids)
{
    std::uint32_t sum = 0;
    for (RwInt32 i = 0; i < count; ++i)
        sum += static_cast<std::uint32_t>(ids[i]);
    const auto s = static_cast<std::int32_t>(sum);
    return ((static_cast<RwUInt32>(count + 1) << 4) & 0xffffu) |
           static_cast<RwUInt32>(s >> 10) | (static_cast<RwUInt32>(s) << 10);
}

// Properties are looked up by id, so the order of the request does not matter: ids 0, 2, 1 match a
// table holding 0, 1, 2 with the same sizes.
RwBool RwPropertyTableMatches(const RwPropertyTable* table, RwInt32 count, const RwInt32* ids,
                              const RwInt32* sizes)
{
    if (table == nullptr || table->count != count) return 0;
    for (RwInt32 i = 0; i < count; ++i)
    {
        const RwInt32 index = RwPropertyTableGetIndex(table, ids[i]);
        if (index < 0 || table->sizes[index] != sizes[i]) return 0;
    }
    return 1;
}

RwPropertyTable* RwPropertyTableFind(RwInt32 count, const RwInt32* ids, const RwInt32* sizes)
{
    return findFirst(state.tables, [&](RwPropertyTable* t)
                     { return RwPropertyTableMatches(t, count, ids, sizes) != 0; });
}

// Returns a table for the request with one reference for the caller, either a matching one already
// on the list or a new one. Since a match may have its properties in another order, offsets must
// be read from the table and not worked out from the request.
RwPropertyTable* RwPropertyTableCreate(RwInt32 count, const RwInt32* ids, const RwInt32* sizes)
{
    if (count < 0 || count > 0x100000 || (count > 0 && (ids == nullptr || sizes == nullptr)))
        return nullptr;
    if (!growScratch(count))
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // The sum is kept in 64 bits so that it cannot wrap before it is compared with the largest
    // 32-bit offset.
    std::int64_t total = 0;
    for (RwInt32 i = 0; i < count; ++i)
    {
        if (sizes[i] < 0 || sizes[i] > 0x7ffffff0) return nullptr;
        state.scratch[i] = roundUp4(sizes[i]);
        total += state.scratch[i];
    }
    if (total > 0x7fffffff) return nullptr;
    // The stored sizes are rounded: compare the request as given.
    if (RwPropertyTable* found = RwPropertyTableFind(count, ids, sizes))
    {
        ++found->refCount;
        return found;
    }
    // Four arrays of count + 1 entries follow the record in the same block; the extra entry closes
    // each array.
    const std::size_t words = 4 * (static_cast<std::size_t>(count) + 1);
    auto* base = static_cast<RwUInt8*>(
        RwMalloc(sizeof(RwPropertyTable) + words * sizeof(RwInt32) + 8, objectHint));
    if (base == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Moves up to the next address aligned for the record: with an alignment of 8, a base ending
    // in 4 moves by 4 and an aligned base by 8 & 7, which is 0. The 8 spare bytes in the
    // allocation leave room for the shift.
    auto* t = reinterpret_cast<RwPropertyTable*>(
        base + ((alignof(RwPropertyTable) - (reinterpret_cast<std::uintptr_t>(base) &
                                             (alignof(RwPropertyTable) - 1))) &
                (alignof(RwPropertyTable) - 1)));
    auto* arrays = reinterpret_cast<RwInt32*>(t + 1);
    t->base = base;
    t->next = nullptr;
    t->count = count;
    t->refCount = 1;
    t->ids = arrays;
    t->offsets = arrays + (count + 1);
    t->sizes = arrays + 2 * (count + 1);
    t->requestedSizes = arrays + 3 * (count + 1);
    // Each property starts where the rounded size of the previous one ends: requested sizes 16, 12
    // and 6 give offsets 0, 16 and 28.
    RwInt32 offset = 0;
    for (RwInt32 i = 0; i < count; ++i)
    {
        t->ids[i] = ids[i];
        t->offsets[i] = offset;
        t->sizes[i] = state.scratch[i];
        t->requestedSizes[i] = sizes[i];
        offset += state.scratch[i];
    }
    t->ids[count] = t->sizes[count] = t->requestedSizes[count] = 0;
    // The closing offset is the total size, 36 for requested sizes 16, 12 and 6; classSetTable
    // takes it as the instance size.
    t->offsets[count] = offset;
    t->key = RwPropertyTableMakeKey(count, ids);
    linkLast(state.tables, t);
    return t;
}

// Drops one reference; the table leaves the list and is freed with the last one.
RwBool RwPropertyTableDestroy(RwPropertyTable* table)
{
    if (table == nullptr) return 0;
    if (--table->refCount <= 0) freeTable(table);
    return 1;
}

RwInt32 RwPropertyTableGetIndex(const RwPropertyTable* table, RwInt32 id)
{
    if (table == nullptr) return -1;
    for (RwInt32 i = 0; i < table->count; ++i)
        if (table->ids[i] == id) return i;
    return -1;
}

// Offset 0 is a valid answer, normally the header's, so callers must test for a negative value to
// learn that a property is absent.
RwInt32 RwPropertyTableGetOffset(const RwPropertyTable* table, RwInt32 id)
{
    const RwInt32 index = RwPropertyTableGetIndex(table, id);
    return index >= 0 ? table->offsets[index] : -1;
}

// Keys are not unique, so this gives the oldest table with that key; RwPropertyTableFind is the
// exact search.
RwPropertyTable* RwPropertyTableFindByKey(RwUInt32 key)
{
    return findFirst(state.tables, [&](RwPropertyTable* t) { return t->key == key; });
}

// Makes a table with the old properties first and the new ones after them, leaving the given table
// as it is. An id the table already has makes the whole request fail. The caller gets its own
// reference to the result.
RwPropertyTable* RwPropertyTableAddProperties(const RwPropertyTable* table, RwInt32 count,
                                              const RwInt32* ids, const RwInt32* sizes)
{
    if (table == nullptr || count < 0 || count > 0x100000) return nullptr;
    for (RwInt32 i = 0; i < count; ++i)
        if (RwPropertyTableGetIndex(table, ids[i]) >= 0) return nullptr;
    const std::size_t n = static_cast<std::size_t>(table->count) + static_cast<std::size_t>(count);
    // One block holds n ids followed by n sizes; the extra byte keeps the request above zero when
    // n is 0.
    auto* all = static_cast<RwInt32*>(
        RwMalloc(2 * n * sizeof(RwInt32) + 1, rwMEMHINTDUR_TEMPORARY | rwID_PARTICLESYSTEMPLUGIN));
    if (all == nullptr) return nullptr;
    RwInt32* allSizes = all + n;
    for (RwInt32 i = 0; i < table->count; ++i)
    {
        all[i] = table->ids[i];
        // The sizes as first requested are passed on, not the rounded ones, so the new table
        // records the same requests.
        allSizes[i] = table->requestedSizes[i];
    }
    for (RwInt32 i = 0; i < count; ++i)
    {
        all[table->count + i] = ids[i];
        allSizes[table->count + i] = sizes[i];
    }
    RwPropertyTable* made = RwPropertyTableCreate(static_cast<RwInt32>(n), all, allSizes);
    RwFree(all);
    return made;
}

// The size is a multiple of 4 and is stored unrounded, so repeated calls find the same table and
// add a reference to it.
RwPropertyTable* RwPropertyTableCreateParticleHeader()
{
    const RwInt32 id = 0, size = 16;
    return RwPropertyTableCreate(1, &id, &size);
}

RwBool RwPropertyTableSetReadHook(RwPropertyTableHook hook)
{
    state.tableReadHook = hook;
    return 1;
}
RwPropertyTableHook RwPropertyTableGetReadHook()
{
    return state.tableReadHook;
}
RwBool RwPropertyTableSetDestroyHook(RwPropertyTableHook hook)
{
    state.tableDestroyHook = hook;
    return 1;
}
RwPropertyTableHook RwPropertyTableGetDestroyHook()
{
    return state.tableDestroyHook;
}

RwInt32 RwPropertyTableCount()
{
    return RwPropertyTableForAll([](RwPropertyTable*, void*) -> RwBool { return 1; }, nullptr);
}

namespace
{
// Runs through findFirst by treating a callback answer of 0 as the match that ends the search. The
// result is the number of items visited, including the one that stopped it. The callback must not
// destroy its item, because the link is read afterwards.
template <class T> RwInt32 forAll(T* last, RwBool (*callBack)(T*, void*), void* data)
{
    RwInt32 n = 0;
    findFirst(last, [&](T* item) { ++n; return callBack(item, data) == 0; });
    return n;
}
} // namespace

RwInt32 RwPropertyTableForAll(RwBool (*callBack)(RwPropertyTable* table, void* data), void* data)
{
    return forAll(state.tables, callBack, data);
}
RwInt32 RwEmitterClassForAll(RwBool (*callBack)(RwEmitterClass* c, void* data), void* data)
{
    return forAll(state.emitterClasses, callBack, data);
}
RwInt32 RwParticleClassForAll(RwBool (*callBack)(RwParticleClass* c, void* data), void* data)
{
    return forAll(state.particleClasses, callBack, data);
}

// Classes --------------------------------------------------------------------------

RwEmitterClass* RwEmitterClassCreate()
{
    return classCreate(state.emitterClasses);
}
RwParticleClass* RwParticleClassCreate()
{
    return classCreate(state.particleClasses);
}
// Overwrites the record without releasing a table or callbacks it may hold, and does not put it on
// the class list, so the find functions will not see it.
RwEmitterClass* RwEmitterClassInit(RwEmitterClass* c)
{
    if (c != nullptr) *c = RwEmitterClass{nullptr, 0, 1, 0, nullptr, 0, nullptr};
    return c;
}
RwParticleClass* RwParticleClassInit(RwParticleClass* c)
{
    if (c != nullptr) *c = RwParticleClass{nullptr, 0, 1, 0, nullptr, 0, nullptr};
    return c;
}
RwEmitterClass* RwEmitterClassSetPropertyTable(RwEmitterClass* c, RwPropertyTable* table)
{
    return c != nullptr ? classSetTable(c, table) : nullptr;
}
RwParticleClass* RwParticleClassSetPropertyTable(RwParticleClass* c, RwPropertyTable* table)
{
    return c != nullptr ? classSetTable(c, table) : nullptr;
}
RwPropertyTable* RwEmitterClassGetPropertyTable(const RwEmitterClass* c)
{
    return c != nullptr ? c->table : nullptr;
}
RwPropertyTable* RwParticleClassGetPropertyTable(const RwParticleClass* c)
{
    return c != nullptr ? c->table : nullptr;
}
RwEmitterClass* RwEmitterClassSetCallbacks(RwEmitterClass* c, RwInt32 count,
                                           const RwEmitterCallBackBlock* blocks)
{
    return c != nullptr ? classSetCallbacks(c, count, blocks) : nullptr;
}
RwParticleClass* RwParticleClassSetCallbacks(RwParticleClass* c, RwInt32 count,
                                             const RwParticleCallBackBlock* blocks)
{
    return c != nullptr ? classSetCallbacks(c, count, blocks) : nullptr;
}
// Hands out the class's own array, not a copy; it stays valid until the callbacks are set again or
// the class is freed. Either output may be null.
RwEmitterClass* RwEmitterClassGetCallbacks(RwEmitterClass* c, RwInt32* count,
                                           RwEmitterCallBackBlock** blocks)
{
    if (c == nullptr) return nullptr;
    if (count != nullptr) *count = c->numCallBackBlocks;
    if (blocks != nullptr) *blocks = c->callBackBlocks;
    return c;
}
RwParticleClass* RwParticleClassGetCallbacks(RwParticleClass* c, RwInt32* count,
                                             RwParticleCallBackBlock** blocks)
{
    if (c == nullptr) return nullptr;
    if (count != nullptr) *count = c->numCallBackBlocks;
    if (blocks != nullptr) *blocks = c->callBackBlocks;
    return c;
}
RwEmitterClass* RwEmitterClassFind(RwUInt32 id)
{
    return findFirst(state.emitterClasses, [&](RwEmitterClass* c) { return c->id == id; });
}
RwParticleClass* RwParticleClassFind(RwUInt32 id)
{
    return findFirst(state.particleClasses, [&](RwParticleClass* c) { return c->id == id; });
}
RwEmitterClass* RwEmitterClassFindByTable(const RwPropertyTable* table)
{
    return findFirst(state.emitterClasses, [&](RwEmitterClass* c) { return c->table == table; });
}
RwParticleClass* RwParticleClassFindByTable(const RwPropertyTable* table)
{
    return findFirst(state.particleClasses, [&](RwParticleClass* c) { return c->table == table; });
}
RwBool RwEmitterClassDestroy(RwEmitterClass* c)
{
    return classDestroy(c, state.emitterClasses);
}
RwBool RwParticleClassDestroy(RwParticleClass* c)
{
    return classDestroy(c, state.particleClasses);
}

RwInt32 RwEmitterClassStandardProperties(RwUInt32 flags, RwInt32* ids, RwInt32* sizes)
{
    return standardList(emitterProperties, static_cast<RwInt32>(sizeof(RwEmitter)), flags, ids,
                        sizes);
}

RwInt32 RwParticleClassStandardProperties(RwUInt32 flags, RwInt32* ids, RwInt32* sizes)
{
    return standardList(particleProperties, static_cast<RwInt32>(sizeof(RwParticleHeader)), flags,
                        ids, sizes);
}

// The flags double as the class id, so a second request with the same flags shares the first class
// and adds a reference. Each successful call therefore needs its own RwEmitterClassDestroy.
RwEmitterClass* RwEmitterClassCreateStandard(RwUInt32 flags)
{
    if (RwEmitterClass* found = RwEmitterClassFind(flags))
    {
        ++found->refCount;
        return found;
    }
    RwInt32 ids[8], sizes[8];
    const RwInt32 n = RwEmitterClassStandardProperties(flags, ids, sizes);
    RwEmitterClass* c = RwEmitterClassCreate();
    if (c == nullptr) return nullptr;
    RwPropertyTable* table = RwPropertyTableCreate(n, ids, sizes);
    if (table == nullptr)
    {
        // An empty class must not stay findable.
        freeClass(c, state.emitterClasses);
        return nullptr;
    }
    classSetTable(c, table);
    c->id = flags;
    // A newly made table has one reference from its creation and a second from classSetTable;
    // dropping the first leaves the class as its holder.
    RwPropertyTableDestroy(table);
    if (RwEmitterClassSetStdCallbacks(c) == nullptr)
    {
        // freeClass may skip the count because the class was made in this call and has not been
        // handed to the caller; it releases the table as well.
        freeClass(c, state.emitterClasses);
        return nullptr;
    }
    return c;
}

// Works like RwEmitterClassCreateStandard but on the particle list, so the same flags may name
// both an emitter class and a particle class.
RwParticleClass* RwParticleClassCreateStandard(RwUInt32 flags)
{
    if (RwParticleClass* found = RwParticleClassFind(flags))
    {
        ++found->refCount;
        return found;
    }
    RwInt32 ids[8], sizes[8];
    const RwInt32 n = RwParticleClassStandardProperties(flags, ids, sizes);
    RwParticleClass* c = RwParticleClassCreate();
    if (c == nullptr) return nullptr;
    RwPropertyTable* table = RwPropertyTableCreate(n, ids, sizes);
    if (table == nullptr)
    {
        freeClass(c, state.particleClasses);
        return nullptr;
    }
    classSetTable(c, table);
    c->id = flags;
    RwPropertyTableDestroy(table);
    if (RwParticleClassSetStdCallbacks(c) == nullptr)
    {
        freeClass(c, state.particleClasses);
        return nullptr;
    }
    return c;
}

RwBool RwEmitterClassSetReadHook(RwEmitterClassHook hook)
{
    state.emitterReadHook = hook;
    return 1;
}
RwEmitterClassHook RwEmitterClassGetReadHook()
{
    return state.emitterReadHook;
}
RwBool RwParticleClassSetReadHook(RwParticleClassHook hook)
{
    state.particleReadHook = hook;
    return 1;
}
RwParticleClassHook RwParticleClassGetReadHook()
{
    return state.particleReadHook;
}
RwBool RwParticleSystemSetWriteClasses(RwBool write)
{
    state.writeClasses = write ? 1 : 0;
    return 1;
}
RwBool RwParticleSystemGetWriteClasses()
{
    return state.writeClasses;
}

// Emitters -------------------------------------------------------------------------

void* RwEmitterGetProperty(RwEmitter* emitter, RwInt32 id)
{
    if (emitter == nullptr || emitter->emitterClass == nullptr) return nullptr;
    const RwInt32 offset = RwPropertyTableGetOffset(emitter->emitterClass->table, id);
    return offset >= 0 ? reinterpret_cast<RwUInt8*>(emitter) + offset : nullptr;
}

// Sets up memory of at least the class's instance size. On failure it answers null but keeps the
// class reference and frees nothing; the caller has to clean up, as RwEmitterCreate does.
RwEmitter* RwEmitterInit(RwEmitter* emitter, RwEmitterClass* c, void* data)
{
    // Taken before anything can fail, so that RwEmitterDestroy has a reference to give back even
    // after a failed create callback.
    ++c->refCount;
    emitter->emitterClass = c;
    emitter->next = emitter;
    emitter->flags = 0;
    emitter->atomic = nullptr;
    emitter->numParticles = 0;
    emitter->particlesPerBlock = 0;
    emitter->particleClass = nullptr;
    emitter->spareBlocks = nullptr;
    emitter->activeBlocks = nullptr;
    emitter->radius = 0.0f;
    // Properties start out as zero bytes, which gives callbacks a known state. This must come
    // before the batch link is set up, or it would wipe it.
    if (c->instanceSize > static_cast<RwInt32>(sizeof(RwEmitter)))
        std::memset(reinterpret_cast<RwUInt8*>(emitter) + sizeof(RwEmitter), 0,
                    static_cast<std::size_t>(c->instanceSize) - sizeof(RwEmitter));
    if (auto* link = static_cast<RwEmitterBatchLink*>(
            RwEmitterGetProperty(emitter, rwEMITTERPROPBATCHLINK)))
        RwEmitterBatchLinkInit(link);
    if (!callAll<&RwEmitterCallBackBlock::create>(emitter, nullptr, data)) return nullptr;
    return emitter;
}

// The header must fit the class's instance at offset 0; a class made from
// data that names no table (instance size 0) is refused here as well.
static bool classHoldsHeader(const RwEmitterClass* c)
{
    return c != nullptr && c->table != nullptr &&
           c->instanceSize >= static_cast<RwInt32>(sizeof(RwEmitter)) &&
           RwPropertyTableGetOffset(c->table, 0) == 0;
}

RwEmitter* RwEmitterCreate(RwEmitterClass* c, void* data)
{
    if (!classHoldsHeader(c))
    {
        RwErrorRecord(rwID_PARTICLESYSTEMPLUGIN, rwPRTERRNOCLASS);
        return nullptr;
    }
    auto* emitter = static_cast<RwEmitter*>(
        RwMalloc(static_cast<std::size_t>(c->instanceSize), objectHint));
    if (emitter == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    if (RwEmitterInit(emitter, c, data) == nullptr)
    {
        // What the failed create made is undone as by a destroy.
        RwEmitterDestroy(emitter);
        return nullptr;
    }
    return emitter;
}

// Frees the emitter and its references. It does not take the emitter out of an atomic's ring, so
// the caller must unlink it first. If a destroy callback refuses, the answer is 0 and the emitter
// stays allocated, though its blocks are already gone.
RwBool RwEmitterDestroy(RwEmitter* emitter)
{
    if (emitter == nullptr) return 0;
    // The blocks go while the particle class is still held, since their empty callbacks are read
    // from it.
    RwEmitterFreeBlocks(emitter);
    if (!callAll<&RwEmitterCallBackBlock::destroy>(emitter, nullptr, nullptr)) return 0;
    emitter->next = nullptr;
    emitter->flags = 0;
    emitter->numParticles = 0;
    emitter->particlesPerBlock = 0;
    emitter->spareBlocks = emitter->activeBlocks = nullptr;
    emitter->radius = 0.0f;
    // The link is found through the class's table, so it has to be released before the class,
    // which may take the table with it.
    if (auto* link = static_cast<RwEmitterBatchLink*>(
            RwEmitterGetProperty(emitter, rwEMITTERPROPBATCHLINK)))
        RwEmitterBatchLinkRelease(link);
    RwEmitterClassDestroy(emitter->emitterClass);
    if (emitter->particleClass != nullptr) RwParticleClassDestroy(emitter->particleClass);
    RwFree(emitter);
    return 1;
}

// The clone callbacks do the copying: they get the source as the emitter and the new emitter as
// data, and must return the source to report success.
RwEmitter* RwEmitterCopy(RwEmitter* newEmitter, RwEmitter* source)
{
    if (!callAll<&RwEmitterCallBackBlock::clone>(source, source->atomic, newEmitter))
        return nullptr;
    return newEmitter;
}

// Builds a new emitter of the same class, then lets the clone callbacks fill its properties. The
// source's particle blocks are not copied here, and the clone belongs to no atomic yet.
RwEmitter* RwEmitterClone(RwEmitter* source)
{
    if (source == nullptr) return nullptr;
    RwEmitter* e = RwEmitterCreate(source->emitterClass, nullptr);
    if (e == nullptr) return nullptr;
    e->flags = source->flags;
    RwEmitterSetParticleClass(e, source->particleClass, source->particlesPerBlock);
    if (RwEmitterCopy(e, source) == nullptr)
    {
        RwEmitterDestroy(e);
        return nullptr;
    }
    return e;
}

RwEmitter* RwEmitterSetParticleClass(RwEmitter* emitter, RwParticleClass* particleClass,
                                     RwInt32 particlesPerBlock)
{
    if (emitter == nullptr) return nullptr;
    // Counted before the old class is released, so setting the same class again cannot free it.
    if (particleClass != nullptr) ++particleClass->refCount;
    if (emitter->particleClass != nullptr)
    {
        // Existing blocks were sized for the old class's particles, so none may outlive the
        // change.
        RwEmitterFreeBlocks(emitter);
        RwParticleClassDestroy(emitter->particleClass);
    }
    emitter->particleClass = particleClass;
    // A negative count becomes 0, because RwParticleBlockCreate refuses a negative capacity.
    emitter->particlesPerBlock = std::max(particlesPerBlock, 0);
    return emitter;
}

RwEmitter* RwEmitterGetParticleClass(RwEmitter* emitter, RwParticleClass** particleClass,
                                     RwInt32* particlesPerBlock)
{
    if (emitter == nullptr) return nullptr;
    if (particleClass != nullptr) *particleClass = emitter->particleClass;
    if (particlesPerBlock != nullptr) *particlesPerBlock = emitter->particlesPerBlock;
    return emitter;
}

// Allocates the block header and its particles in one piece, with the particles starting at
// dataOffset. The block takes no reference on its class; an emitter's blocks rely on the emitter's
// reference.
RwParticleBlock* RwParticleBlockCreate(RwParticleClass* particleClass, RwInt32 capacity)
{
    if (particleClass == nullptr || capacity < 0) return nullptr;
    // Both factors are below 2^31, so the 64-bit product cannot wrap before the limit is tested. A
    // capacity of 100 with 64-byte instances needs 6400 bytes on top of the header.
    const std::uint64_t bytes =
        sizeof(RwParticleBlock) +
        std::uint64_t(capacity) * std::uint64_t(std::max(particleClass->instanceSize, 0));
    if (bytes > rwPRTMAXBLOCKBYTES)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    auto* block = static_cast<RwParticleBlock*>(RwMalloc(static_cast<std::size_t>(bytes), objectHint));
    if (block == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    block->next = block;
    block->particleClass = particleClass;
    block->count = 0;
    block->capacity = capacity;
    block->firstNew = 0;
    block->dataOffset = sizeof(RwParticleBlock);
    return block;
}

// Appends an empty block to the active ring, so that activeBlocks then points to it. The oldest
// spare block is reused before any memory is allocated.
RwParticleBlock* RwEmitterNewBlock(RwEmitter* emitter)
{
    if (emitter == nullptr || emitter->particleClass == nullptr) return nullptr;
    RwParticleBlock* block = nullptr;
    if (emitter->spareBlocks != nullptr)
    {
        block = emitter->spareBlocks->next;
        unlink(emitter->spareBlocks, block);
        block->next = block;
        block->count = 0;
        block->firstNew = 0;
    }
    else
    {
        block = RwParticleBlockCreate(emitter->particleClass, emitter->particlesPerBlock);
        if (block == nullptr) return nullptr;
    }
    const RwParticleClass* pc = emitter->particleClass;
    // The create callbacks run for reused blocks as well as new ones, and their answers are not
    // checked.
    for (RwInt32 i = 0; i < pc->numCallBackBlocks; ++i)
        if (pc->callBackBlocks[i].create != nullptr)
            pc->callBackBlocks[i].create(nullptr, block, nullptr);
    linkLast(emitter->activeBlocks, block);
    return block;
}

// The emitter takes over the block and later frees it with RwFree. The block must not be in
// another ring, because linking overwrites its next pointer.
RwEmitter* RwEmitterAddBlock(RwEmitter* emitter, RwParticleBlock* block)
{
    if (emitter == nullptr || block == nullptr) return nullptr;
    linkLast(emitter->activeBlocks, block);
    return emitter;
}

// Frees the active and spare blocks and sets the particle count to 0. The empty callbacks run for
// active blocks only; spare ones hold no particles in use.
RwEmitter* RwEmitterFreeBlocks(RwEmitter* emitter)
{
    if (emitter == nullptr) return nullptr;
    const RwParticleClass* pc = emitter->particleClass;
    while (emitter->activeBlocks != nullptr)
    {
        RwParticleBlock* block = emitter->activeBlocks->next;
        unlink(emitter->activeBlocks, block);
        if (pc != nullptr)
            for (RwInt32 i = 0; i < pc->numCallBackBlocks; ++i)
            {
                const RwParticleCallBack cb = pc->callBackBlocks[i].empty;
                // A refusal skips the remaining callbacks for this block, but the block is freed
                // all the same.
                if (cb != nullptr && cb(nullptr, block, nullptr) != block) break;
            }
        block->count = 0;
        block->firstNew = 0;
        RwFree(block);
    }
    while (emitter->spareBlocks != nullptr)
    {
        RwParticleBlock* block = emitter->spareBlocks->next;
        unlink(emitter->spareBlocks, block);
        RwFree(block);
    }
    emitter->numParticles = 0;
    return emitter;
}

RwEmitter* RwEmitterForAllBlocks(RwEmitter* emitter, RwParticleBlockCallBack callback, void* data)
{
    if (emitter == nullptr || emitter->activeBlocks == nullptr) return emitter;
    RwParticleBlock* b = emitter->activeBlocks->next;
    for (;;)
    {
        // The link and the end test are read before the callback, so it may unlink and free the
        // block it is given. A block appended during an earlier step is still visited; one
        // appended during the last step is not.
        RwParticleBlock* next = b->next;
        const bool last = b == emitter->activeBlocks;
        // Another answer than the block ends the walk early, and the caller gets the emitter in
        // either case.
        if (callback(b, data) != b) return emitter;
        if (last) break;
        b = next;
    }
    return emitter;
}

// Atomics --------------------------------------------------------------------------

RwEmitter** _rwAtomicEmitterSlot(RwAtomic* atomic)
{
    return atomic != nullptr && atomicOffset >= 0 ? &listOf(atomic) : nullptr;
}

RwEmitter* RwAtomicGetEmitter(const RwAtomic* atomic)
{
    if (atomic == nullptr || atomicOffset < 0) return nullptr;
    return listOf(const_cast<RwAtomic*>(atomic));
}

RwEmitter* RwAtomicGetFirstEmitter(const RwAtomic* atomic)
{
    RwEmitter* last = RwAtomicGetEmitter(atomic);
    return last != nullptr ? last->next : nullptr;
}

RwBool RwAtomicHasEmitters(const RwAtomic* atomic)
{
    return RwAtomicGetEmitter(atomic) != nullptr ? 1 : 0;
}

// Appends the emitter, which from then on is destroyed along with the atomic. It must not be in
// another ring, since its next pointer is overwritten.
RwAtomic* RwAtomicAddEmitter(RwAtomic* atomic, RwEmitter* emitter)
{
    if (atomic == nullptr || emitter == nullptr || atomicOffset < 0) return nullptr;
    linkLast(listOf(atomic), emitter);
    emitter->atomic = atomic;
    return atomic;
}

// Makes the emitter the atomic's whole ring, or empties the ring when given null. Emitters that
// were there before are neither destroyed nor changed, so the caller has to deal with them first.
RwAtomic* RwAtomicSetEmitter(RwAtomic* atomic, RwEmitter* emitter)
{
    if (atomic == nullptr || atomicOffset < 0) return nullptr;
    listOf(atomic) = emitter;
    if (emitter != nullptr)
    {
        emitter->next = emitter;
        emitter->atomic = atomic;
    }
    return atomic;
}

// The callback may unlink and destroy the emitter it is given, since the next link and the end
// test are read beforehand. Unlike RwEmitterForAllBlocks, stopping early answers null instead of
// the object.
RwAtomic* RwAtomicForAllEmitters(RwAtomic* atomic, RwEmitterForAllCallBack callback, void* data)
{
    RwEmitter* last = RwAtomicGetEmitter(atomic);
    if (last == nullptr) return atomic;
    RwEmitter* e = last->next;
    for (;;)
    {
        RwEmitter* next = e->next;
        const bool end = e == last;
        if (callback(e, data) != e) return nullptr;
        if (end) break;
        e = next;
    }
    return atomic;
}

// Makes an atomic that draws through its emitter, with an empty geometry attached. Each failure
// undoes what was made before it, so the caller gets either a complete atomic or null with nothing
// left over.
RwAtomic* RwAtomicCreateWithEmitter(RwEmitterClass* c, void* data)
{
    RwEmitter* emitter = RwEmitterCreate(c, data);
    if (emitter == nullptr) return nullptr;
    RwGeometry* geometry = RwGeometryCreateEmpty(0.0f);
    if (geometry == nullptr)
    {
        RwEmitterDestroy(emitter);
        return nullptr;
    }
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic == nullptr)
    {
        RwGeometryDestroy(geometry);
        RwEmitterDestroy(emitter);
        return nullptr;
    }
    RwAtomicSetEmitter(atomic, emitter);
    RwAtomicSetRenderCallBack(atomic, RwAtomicRenderEmitters);
    RwAtomicSetGeometry(atomic, geometry, 0);
    // Gives up the reference from the geometry's creation; the atomic keeps its own and releases
    // it when destroyed.
    RwGeometryDestroy(geometry);
    return atomic;
}

// Offset caches --------------------------------------------------------------------

const RwEmitterOffsets* RwEmitterCacheOffsets(const RwEmitter* emitter)
{
    const RwPropertyTable* t = emitter->emitterClass->table;
    RwEmitterOffsets& o = state.emitterOffsets;
    if (o.table != t)
    {
        o.table = t;
        o.standard = RwPropertyTableGetOffset(t, rwEMITTERPROPSTANDARD);
        o.color = RwPropertyTableGetOffset(t, rwEMITTERPROPCOLOR);
        o.texCoords = RwPropertyTableGetOffset(t, rwEMITTERPROPTEXCOORDS);
        o.rotation = RwPropertyTableGetOffset(t, rwEMITTERPROPROTATION);
        o.size = RwPropertyTableGetOffset(t, rwEMITTERPROPSIZE);
        o.batchLink = RwPropertyTableGetOffset(t, rwEMITTERPROPBATCHLINK);
        o.matrix = RwPropertyTableGetOffset(t, rwEMITTERPROPMATRIX);
    }
    return &o;
}

const RwParticleOffsets* RwParticleCacheOffsets(const RwParticleClass* particleClass)
{
    RwParticleOffsets& o = state.particleOffsets;
    const RwPropertyTable* t = particleClass != nullptr ? particleClass->table : nullptr;
    // A null table counts as a miss, because freeTable clears the pointer but leaves the old
    // offsets behind. The refill then sets every offset to -1.
    if (o.table != t || t == nullptr)
    {
        o.table = t;
        // Entries are indexed by property id, so offset[id] can be used directly and is -1 for a
        // property the class lacks.
        for (RwInt32 id = 0; id < 8; ++id)
            o.offset[id] = RwPropertyTableGetOffset(t, id);
    }
    return &o;
}
