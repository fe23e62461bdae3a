// Particle systems (plugin 0x130): emitters on atomics whose layout comes
// from shared, reference-counted property tables; emitter and particle
// classes holding the callbacks; particle blocks; the atomic extension.
#pragma once

#include "engine/core/rwtypes.h"
#include "engine/world/rpclump.h"

constexpr RwUInt32 rwID_PARTICLESYSTEMPLUGIN = 0x130;

// Refusals of particle-system data, recorded with plugin id 0x130.
enum RwParticleSystemErrorCode : RwInt32
{
    rwPRTERRBADRECORD = 1,      // an emitter record that cannot be read
    rwPRTERRNOCLASS = 2,        // a flag word or table key that names nothing
    rwPRTERRBADTABLE = 3,       // a property table out of bounds or too small
};

struct RwPropertyTable
{
    void* base; // the allocation
    RwPropertyTable* next;
    RwUInt32 key;
    RwInt32 refCount;
    RwInt32 count;
    RwInt32* ids;
    RwInt32* offsets;        // count + 1 entries, the last the total size
    RwInt32* sizes;          // rounded up to a multiple of 4
    RwInt32* requestedSizes;
};

struct RwEmitter;
struct RwParticleBlock;

// Every callback answers its object argument on success.
using RwEmitterCallBack = RwEmitter* (*)(RwAtomic* atomic, RwEmitter* emitter, void* data);
using RwParticleCallBack = RwParticleBlock* (*)(RwEmitter* emitter, RwParticleBlock* block,
                                                void* data);

struct RwEmitterCallBackBlock
{
    RwEmitterCallBack emit;        // data: pointer to the time step
    RwEmitterCallBack beginUpdate; // data: pointer to the time step
    RwEmitterCallBack endUpdate;   // data: pointer to the time step
    RwEmitterCallBack render;
    RwEmitterCallBack postRender;
    RwEmitterCallBack create;       // data: creation data
    RwEmitterCallBack destroy;
    RwEmitterCallBack streamRead;   // data: stream
    RwEmitterCallBack streamWrite;  // data: stream
    RwEmitterCallBack streamGetSize; // data: RwInt32* size to add to
    RwEmitterCallBack clone;        // data: the new emitter
};

struct RwParticleCallBackBlock
{
    RwParticleCallBack update; // data: pointer to the time step
    RwParticleCallBack render;
    RwParticleCallBack create;
    RwParticleCallBack empty; // data: pointer to the time step, or 0 when freed
    RwParticleCallBack reserved[3];
};

struct RwEmitterClass
{
    RwEmitterClass* next;
    RwUInt32 id; // the flag word
    RwInt32 refCount;
    RwInt32 instanceSize;
    RwPropertyTable* table;
    RwInt32 numCallBackBlocks;
    RwEmitterCallBackBlock* callBackBlocks;
};

struct RwParticleClass
{
    RwParticleClass* next;
    RwUInt32 id;
    RwInt32 refCount;
    RwInt32 instanceSize;
    RwPropertyTable* table;
    RwInt32 numCallBackBlocks;
    RwParticleCallBackBlock* callBackBlocks;
};

// Property 0 of every emitter.
struct RwEmitter
{
    RwEmitter* next; // circular; alone it links to itself
    RwUInt32 flags;
    RwAtomic* atomic;
    RwEmitterClass* emitterClass;
    RwInt32 numParticles;
    RwInt32 particlesPerBlock;
    RwParticleClass* particleClass;
    RwParticleBlock* spareBlocks;  // the last of a circular list
    RwParticleBlock* activeBlocks; // the last (newest) of a circular list
    RwReal radius;
};

enum RwEmitterFlag : RwUInt32
{
    rwEMITTERFLAGDEFAULT = 0x01,
    rwEMITTERFLAGACTIVE = 0x02,
    rwEMITTERFLAGPARTICLEBATCH = 0x04,
    rwEMITTERFLAGEMIT = 0x08,
    rwEMITTERFLAGUPDATE = 0x10,
    rwEMITTERFLAGPARTICLEUPDATE = 0x20,
    rwEMITTERFLAGRENDER = 0x40,
    rwEMITTERFLAGPARTICLERENDER = 0x80,
    rwEMITTERFLAGOWNSTEXTURE = 0x200,
};

struct RwParticleBlock
{
    RwParticleBlock* next;
    RwParticleClass* particleClass;
    RwInt32 count;
    RwInt32 capacity;
    RwInt32 firstNew;
    RwInt32 dataOffset; // 32
};
static_assert(sizeof(RwParticleBlock) == 32, "particle records follow a 32-byte head");

inline RwUInt8* RwParticleBlockGetData(RwParticleBlock* block)
{
    return reinterpret_cast<RwUInt8*>(block) + block->dataOffset;
}

// Standard property ids and their records.
enum RwParticleSystemPropertyId : RwInt32
{
    rwPRTPROPHEADER = 0,
    rwEMITTERPROPSTANDARD = 1,
    rwEMITTERPROPCOLOR = 2,
    rwEMITTERPROPTEXCOORDS = 3,
    rwEMITTERPROPROTATION = 4,
    rwEMITTERPROPSIZE = 5,
    rwEMITTERPROPBATCHLINK = 6,
    rwEMITTERPROPMATRIX = 8,
    rwPARTICLEPROPPOSITION = 1,
    rwPARTICLEPROPCOLOR = 2,
    rwPARTICLEPROPTEXCOORDS = 3,
    rwPARTICLEPROPROTATION = 4,
    rwPARTICLEPROPSIZE = 5,
    rwPARTICLEPROPVELOCITY = 6,
    rwPARTICLEPROPMATRIX = 7,
};

// The particle header (property 0 of particles).
struct RwParticleHeader
{
    RwUInt32 reserved;
    RwReal age;
    RwReal lifetime;
    RwReal recipLifetime;
};

// Plugin.
RwBool RwParticleSystemPluginRegister();

// Tables.
RwPropertyTable* RwPropertyTableCreate(RwInt32 count, const RwInt32* ids, const RwInt32* sizes);
RwBool RwPropertyTableDestroy(RwPropertyTable* table);
RwInt32 RwPropertyTableGetOffset(const RwPropertyTable* table, RwInt32 id);
RwInt32 RwPropertyTableGetIndex(const RwPropertyTable* table, RwInt32 id);
RwPropertyTable* RwPropertyTableFindByKey(RwUInt32 key);
RwPropertyTable* RwPropertyTableFind(RwInt32 count, const RwInt32* ids, const RwInt32* sizes);
RwBool RwPropertyTableMatches(const RwPropertyTable* table, RwInt32 count, const RwInt32* ids,
                              const RwInt32* sizes);
RwPropertyTable* RwPropertyTableAddProperties(const RwPropertyTable* table, RwInt32 count,
                                              const RwInt32* ids, const RwInt32* sizes);
RwPropertyTable* RwPropertyTableCreateParticleHeader();
RwUInt32 RwPropertyTableMakeKey(RwInt32 count, const RwInt32* ids);
using RwPropertyTableHook = RwPropertyTable* (*)(RwPropertyTable* table);
RwBool RwPropertyTableSetReadHook(RwPropertyTableHook hook);
RwPropertyTableHook RwPropertyTableGetReadHook();
RwBool RwPropertyTableSetDestroyHook(RwPropertyTableHook hook);
RwPropertyTableHook RwPropertyTableGetDestroyHook();
// Tables in the plugin's list, in list order (for tests and tools).
RwInt32 RwPropertyTableCount();
// The plugin's tables and classes in list order, until a callback answers 0;
// answers how many were visited.
RwInt32 RwPropertyTableForAll(RwBool (*callBack)(RwPropertyTable* table, void* data), void* data);

// Classes.
using RwEmitterClassHook = RwEmitterClass* (*)(RwEmitterClass* emitterClass);
using RwParticleClassHook = RwParticleClass* (*)(RwParticleClass* particleClass);
RwEmitterClass* RwEmitterClassCreate();
RwParticleClass* RwParticleClassCreate();
RwEmitterClass* RwEmitterClassInit(RwEmitterClass* emitterClass);
RwParticleClass* RwParticleClassInit(RwParticleClass* particleClass);
RwEmitterClass* RwEmitterClassSetPropertyTable(RwEmitterClass* emitterClass, RwPropertyTable* table);
RwParticleClass* RwParticleClassSetPropertyTable(RwParticleClass* particleClass,
                                                 RwPropertyTable* table);
RwPropertyTable* RwEmitterClassGetPropertyTable(const RwEmitterClass* emitterClass);
RwPropertyTable* RwParticleClassGetPropertyTable(const RwParticleClass* particleClass);
RwEmitterClass* RwEmitterClassSetCallbacks(RwEmitterClass* emitterClass, RwInt32 count,
                                           const RwEmitterCallBackBlock* blocks);
RwParticleClass* RwParticleClassSetCallbacks(RwParticleClass* particleClass, RwInt32 count,
                                             const RwParticleCallBackBlock* blocks);
RwEmitterClass* RwEmitterClassGetCallbacks(RwEmitterClass* emitterClass, RwInt32* count,
                                           RwEmitterCallBackBlock** blocks);
RwParticleClass* RwParticleClassGetCallbacks(RwParticleClass* particleClass, RwInt32* count,
                                             RwParticleCallBackBlock** blocks);
RwInt32 RwEmitterClassForAll(RwBool (*callBack)(RwEmitterClass* c, void* data), void* data);
RwInt32 RwParticleClassForAll(RwBool (*callBack)(RwParticleClass* c, void* data), void* data);
RwEmitterClass* RwEmitterClassFind(RwUInt32 id);
RwParticleClass* RwParticleClassFind(RwUInt32 id);
RwEmitterClass* RwEmitterClassFindByTable(const RwPropertyTable* table);
RwParticleClass* RwParticleClassFindByTable(const RwPropertyTable* table);
RwBool RwEmitterClassDestroy(RwEmitterClass* emitterClass);
RwBool RwParticleClassDestroy(RwParticleClass* particleClass);
RwEmitterClass* RwEmitterClassCreateStandard(RwUInt32 flags);
RwParticleClass* RwParticleClassCreateStandard(RwUInt32 flags);
RwBool RwEmitterClassSetReadHook(RwEmitterClassHook hook);
RwEmitterClassHook RwEmitterClassGetReadHook();
RwBool RwParticleClassSetReadHook(RwParticleClassHook hook);
RwParticleClassHook RwParticleClassGetReadHook();
RwBool RwParticleSystemSetWriteClasses(RwBool write);
RwBool RwParticleSystemGetWriteClasses();

// The (id, size) list of a standard class's flag word, in table order, with
// the in-memory sizes; answers the count (at most 8).
RwInt32 RwEmitterClassStandardProperties(RwUInt32 flags, RwInt32* ids, RwInt32* sizes);
RwInt32 RwParticleClassStandardProperties(RwUInt32 flags, RwInt32* ids, RwInt32* sizes);

// Emitters.
RwEmitter* RwEmitterCreate(RwEmitterClass* emitterClass, void* data);
RwEmitter* RwEmitterInit(RwEmitter* emitter, RwEmitterClass* emitterClass, void* data);
RwBool RwEmitterDestroy(RwEmitter* emitter);
RwEmitter* RwEmitterClone(RwEmitter* emitter);
RwEmitter* RwEmitterCopy(RwEmitter* newEmitter, RwEmitter* source);
RwEmitter* RwEmitterSetParticleClass(RwEmitter* emitter, RwParticleClass* particleClass,
                                     RwInt32 particlesPerBlock);
RwEmitter* RwEmitterGetParticleClass(RwEmitter* emitter, RwParticleClass** particleClass,
                                     RwInt32* particlesPerBlock);
RwParticleBlock* RwEmitterNewBlock(RwEmitter* emitter);
RwEmitter* RwEmitterAddBlock(RwEmitter* emitter, RwParticleBlock* block);
RwEmitter* RwEmitterFreeBlocks(RwEmitter* emitter);
using RwParticleBlockCallBack = RwParticleBlock* (*)(RwParticleBlock* block, void* data);
RwEmitter* RwEmitterForAllBlocks(RwEmitter* emitter, RwParticleBlockCallBack callback, void* data);
RwParticleBlock* RwParticleBlockCreate(RwParticleClass* particleClass, RwInt32 capacity);
// A property's place in an emitter, or null when its class lacks it.
void* RwEmitterGetProperty(RwEmitter* emitter, RwInt32 id);

// Atomics.
RwAtomic* RwAtomicCreateWithEmitter(RwEmitterClass* emitterClass, void* data);
RwEmitter* RwAtomicGetEmitter(const RwAtomic* atomic);
RwAtomic* RwAtomicAddEmitter(RwAtomic* atomic, RwEmitter* emitter);
RwAtomic* RwAtomicSetEmitter(RwAtomic* atomic, RwEmitter* emitter);
RwBool RwAtomicHasEmitters(const RwAtomic* atomic);
using RwEmitterForAllCallBack = RwEmitter* (*)(RwEmitter* emitter, void* data);
RwAtomic* RwAtomicForAllEmitters(RwAtomic* atomic, RwEmitterForAllCallBack callback, void* data);
// The first emitter of the atomic's list, or null.
RwEmitter* RwAtomicGetFirstEmitter(const RwAtomic* atomic);
// The last emitter slot of the atomic extension (for the stream code).
RwEmitter** _rwAtomicEmitterSlot(RwAtomic* atomic);

// Limits on values that come from files.
constexpr RwInt32 rwPRTMAXTABLEPROPERTIES = 64;
constexpr RwInt32 rwPRTMAXPROPERTYSIZE = 1024;
// Bytes all properties of a table read from a file may take together.
constexpr RwInt32 rwPRTMAXTABLEBYTES = 4096;
// Bytes one particle block may take.
constexpr RwUInt32 rwPRTMAXBLOCKBYTES = 1u << 26;
constexpr RwInt32 rwPRTMAXPARTICLES = 65536;

// The process-wide offset caches of the standard properties.
struct RwEmitterOffsets
{
    const RwPropertyTable* table;
    RwInt32 standard, color, texCoords, rotation, size, batchLink, matrix; // -1 when absent
};
struct RwParticleOffsets
{
    const RwPropertyTable* table;
    RwInt32 offset[8]; // properties 0 to 7, -1 when absent
};
const RwEmitterOffsets* RwEmitterCacheOffsets(const RwEmitter* emitter);
const RwParticleOffsets* RwParticleCacheOffsets(const RwParticleClass* particleClass);
