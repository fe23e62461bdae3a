// Property tables, emitter and particle classes, emitters and their blocks.
#include "prtfixture.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"

#include <vector>

namespace
{
using namespace prt;

class PropertyTables : public ParticleEngine
{
};

TEST_F(PropertyTables, StandardClassesShareOneClassAndTable)
{
    RwEmitterClass* a = RwEmitterClassCreateStandard(kEmitterClass);
    RwEmitterClass* b = RwEmitterClassCreateStandard(kEmitterClass);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    const RwPropertyTable* t = a->table;
    // Ids 0, 1, 2, 6, 5: each laid out after the ones before it; the header,
    // the standard record and the link hold pointers and take their in-memory
    // sizes (the file keeps 40, 172 and 52).
    const RwInt32 ids[] = {0, 1, 2, 6, 5};
    const RwInt32 sizes[] = {static_cast<RwInt32>(sizeof(RwEmitter)),
                             static_cast<RwInt32>(sizeof(RwStdEmitter)), 64,
                             static_cast<RwInt32>(sizeof(RwEmitterBatchLink)), 32};
    ASSERT_EQ(t->count, 5);
    RwInt32 offset = 0;
    for (RwInt32 i = 0; i < 5; ++i)
    {
        EXPECT_EQ(t->ids[i], ids[i]);
        EXPECT_EQ(RwPropertyTableGetOffset(t, ids[i]), offset);
        offset += sizes[i];
    }
    EXPECT_EQ(a->instanceSize, offset);
    EXPECT_EQ(t->key, 0x3860u);

    RwParticleClass* p = RwParticleClassCreateStandard(kParticleClass);
    ASSERT_NE(p, nullptr);
    const RwInt32 pids[] = {0, 6, 2, 5};
    const RwInt32 poffsets[] = {0, 16, 28, 60};
    for (RwInt32 i = 0; i < 4; ++i)
        EXPECT_EQ(RwPropertyTableGetOffset(p->table, pids[i]), poffsets[i]);
    EXPECT_EQ(p->instanceSize, 92);
    EXPECT_EQ(p->table->key, 0x3450u);
    EXPECT_EQ(RwPropertyTableGetOffset(p->table, 7), -1);
    EXPECT_EQ(RwParticleClassFind(kParticleClass), p);
    RwEmitterClassDestroy(a);
    RwEmitterClassDestroy(b);
    RwParticleClassDestroy(p);
    EXPECT_EQ(RwEmitterClassFind(kEmitterClass), nullptr);
    EXPECT_EQ(RwPropertyTableCount(), 0);
}

TEST_F(PropertyTables, MatchingIsByIdAndRoundedSize)
{
    const RwInt32 ids[] = {0, 3, 7};
    const RwInt32 sizes[] = {16, 12, 8};
    const RwInt32 idsSwapped[] = {7, 0, 3};
    const RwInt32 sizesSwapped[] = {8, 16, 12};
    RwPropertyTable* t = RwPropertyTableCreate(3, ids, sizes);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(RwPropertyTableCreate(3, idsSwapped, sizesSwapped), t);
    EXPECT_EQ(t->refCount, 2);
    EXPECT_EQ(t->offsets[2], 28);
    EXPECT_EQ(t->offsets[3], 36);
    EXPECT_EQ(RwPropertyTableMakeKey(3, ids), t->key);
    EXPECT_EQ(RwPropertyTableFindByKey(t->key), t);
    // A size of 2 is stored as 4, so asking again for 2 does not match.
    const RwInt32 id = 9, two = 2;
    RwPropertyTable* a = RwPropertyTableCreate(1, &id, &two);
    RwPropertyTable* b = RwPropertyTableCreate(1, &id, &two);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->sizes[0], 4);
    EXPECT_EQ(a->requestedSizes[0], 2);
    EXPECT_EQ(RwPropertyTableCount(), 3);
    EXPECT_EQ(RwPropertyTableGetOffset(a, 1), -1);
    EXPECT_EQ(RwPropertyTableGetIndex(a, 9), 0);
    // Adding properties makes a new table; an id already present refuses.
    const RwInt32 more = 11, moreSize = 4;
    RwPropertyTable* c = RwPropertyTableAddProperties(t, 1, &more, &moreSize);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count, 4);
    EXPECT_EQ(RwPropertyTableGetOffset(c, 11), 36);
    EXPECT_EQ(RwPropertyTableAddProperties(t, 1, ids, sizes), nullptr);
    RwPropertyTable* header = RwPropertyTableCreateParticleHeader();
    EXPECT_EQ(header->offsets[1], 16);
    for (RwPropertyTable* x : {t, t, a, b, c, header})
        EXPECT_TRUE(RwPropertyTableDestroy(x));
    EXPECT_FALSE(RwPropertyTableDestroy(nullptr));
    EXPECT_EQ(RwPropertyTableCount(), 0);
}

TEST_F(PropertyTables, AFailedTableLeavesNoEmptyClassBehind)
{
    // Class records are zeroed allocations; tables are plain ones and fail.
    failingHint() = rwMEMHINTDUR_OBJECT | rwID_PARTICLESYSTEMPLUGIN;
    EXPECT_EQ(RwEmitterClassCreateStandard(kEmitterClass), nullptr);
    EXPECT_EQ(RwParticleClassCreateStandard(kParticleClass), nullptr);
    failingHint() = 0;
    EXPECT_EQ(RwEmitterClassFind(kEmitterClass), nullptr);
    EXPECT_EQ(RwParticleClassFind(kParticleClass), nullptr);
    EXPECT_EQ(RwEmitterClassFind(0), nullptr);
    EXPECT_EQ(RwParticleClassFind(0), nullptr);
}

class Emitters : public ParticleEngine
{
};

TEST_F(Emitters, CreateGivesTheStandardDefaults)
{
    RwAtomic* atomic = gameEmitter();
    ASSERT_NE(atomic, nullptr);
    RwEmitter* e = RwAtomicGetEmitter(atomic);
    EXPECT_EQ(e->next, e);
    EXPECT_EQ(e->atomic, atomic);
    EXPECT_EQ(e->flags, 0x7fu);
    EXPECT_EQ(RwAtomicGetRenderCallBack(atomic), RwAtomicRenderEmitters);
    const auto* std = prop<RwStdEmitter>(atomic, rwEMITTERPROPSTANDARD);
    EXPECT_EQ(std->seed, 1u);
    EXPECT_EQ(std->size.x, 1.0f);
    EXPECT_EQ(std->color.alpha, 255);
    EXPECT_EQ(std->texCoords[2], 1.0f);
    EXPECT_EQ(std->texture, nullptr);
    const auto* link = prop<RwEmitterBatchLink>(atomic, rwEMITTERPROPBATCHLINK);
    EXPECT_EQ(link->updateMembers, 0xffffffffu);
    EXPECT_EQ(link->emitMembers, 0xffffffffu);
    EXPECT_EQ(link->srcBlend, 2u);
    EXPECT_EQ(link->destBlend, 2u);
    EXPECT_EQ(link->vertexAlpha, 1);
    EXPECT_EQ(link->atomic, nullptr);
    destroyWithFrame(atomic);
    EXPECT_EQ(RwPropertyTableCount(), 0);
}

TEST_F(Emitters, BlocksAreReusedAndAClonesHasNone)
{
    RwAtomic* atomic = gameEmitter();
    RwEmitter* e = RwAtomicGetEmitter(atomic);
    RwParticleBlock* first = RwEmitterNewBlock(e);
    RwParticleBlock* second = RwEmitterNewBlock(e);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(e->activeBlocks, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->capacity, 100);
    EXPECT_EQ(first->dataOffset, 32);
    first->count = 7;
    e->numParticles = 7;
    RwEmitter* clone = RwEmitterClone(e);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->activeBlocks, nullptr);
    EXPECT_EQ(clone->numParticles, 0);
    EXPECT_EQ(clone->particleClass, e->particleClass);
    EXPECT_EQ(clone->flags, e->flags);
    EXPECT_EQ(e->particleClass->refCount, 2);
    RwEmitterDestroy(clone);
    // A new particle class frees the blocks of the old one.
    RwParticleClass* other = RwParticleClassCreateStandard(0x40);
    RwEmitterSetParticleClass(e, other, 10);
    RwParticleClassDestroy(other);
    EXPECT_EQ(e->activeBlocks, nullptr);
    EXPECT_EQ(e->numParticles, 0);
    EXPECT_EQ(RwEmitterNewBlock(e)->capacity, 10);
    destroyWithFrame(atomic);
}

TEST_F(Emitters, InactiveEmittersAreSkipped)
{
    RwAtomic* atomic = gameEmitter();
    RwEmitter* e = RwAtomicGetEmitter(atomic);
    e->flags &= ~rwEMITTERFLAGACTIVE;
    RwReal dt = 0.5f;
    EXPECT_EQ(RwAtomicUpdateEmitters(atomic, &dt), atomic);
    EXPECT_EQ(prop<RwStdEmitter>(atomic, rwEMITTERPROPSTANDARD)->clock, 0.0f);
    EXPECT_EQ(e->activeBlocks, nullptr);
    EXPECT_EQ(RwAtomicRenderEmitters(atomic), atomic);
    // No emitter list: the update fails.
    RwAtomic* plain = RwAtomicCreate();
    EXPECT_EQ(RwAtomicUpdateEmitters(plain, &dt), nullptr);
    RwAtomicDestroy(plain);
    destroyWithFrame(atomic);
}

TEST_F(Emitters, AClassWithoutAHeaderIsRefused)
{
    RwEmitterClass* c = RwEmitterClassCreate();
    EXPECT_EQ(RwEmitterCreate(c, nullptr), nullptr);
    EXPECT_EQ(error().errorCode, rwPRTERRNOCLASS);
    RwEmitterClassDestroy(c);
}

TEST_F(Emitters, AtomicCopyClonesEveryEmitterInOrder)
{
    RwAtomic* atomic = gameEmitter();
    RwEmitterClass* ec = RwEmitterClassCreateStandard(0x01);
    RwAtomicAddEmitter(atomic, RwEmitterCreate(ec, nullptr));
    RwEmitterClassDestroy(ec);
    std::vector<RwUInt32> classes;
    RwAtomicForAllEmitters(
        atomic,
        [](RwEmitter* e, void* data) -> RwEmitter*
        {
            static_cast<std::vector<RwUInt32>*>(data)->push_back(e->emitterClass->id);
            return e;
        },
        &classes);
    EXPECT_EQ(classes, (std::vector<RwUInt32>{51, 1}));
    EXPECT_EQ(RwAtomicGetEmitter(atomic)->emitterClass->id, 1u);
    destroyWithFrame(atomic);
}

} // namespace

namespace
{
using namespace prt;

// Operations nothing in the engine or the game calls.
TEST_F(Emitters, SpareOperations)
{
    RwAtomic* atomic = gameEmitter();
    RwEmitter* e = RwAtomicGetEmitter(atomic);
    RwParticleClass* pc = nullptr;
    RwInt32 perBlock = 0;
    EXPECT_EQ(RwEmitterGetParticleClass(e, &pc, &perBlock), e);
    EXPECT_EQ(pc->id, kParticleClass);
    EXPECT_EQ(perBlock, 100);
    RwParticleBlock* block = RwParticleBlockCreate(pc, 3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->capacity, 3);
    RwEmitterAddBlock(e, block);
    RwEmitterNewBlock(e);
    RwInt32 blocks = 0;
    RwEmitterForAllBlocks(
        e, [](RwParticleBlock* b, void* d) -> RwParticleBlock* { ++*static_cast<RwInt32*>(d); return b; },
        &blocks);
    EXPECT_EQ(blocks, 2);
    RwInt32 count = 0;
    RwEmitterCallBackBlock* callbacks = nullptr;
    RwEmitterClassGetCallbacks(e->emitterClass, &count, &callbacks);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(callbacks[0].clone, RwStdEmitterClone);
    EXPECT_EQ(RwEmitterClassGetPropertyTable(e->emitterClass), e->emitterClass->table);
    // Replacing the list by one emitter leaves the old one to its owner.
    RwEmitterClass* ec = RwEmitterClassCreateStandard(0x01);
    RwEmitter* other = RwEmitterCreate(ec, nullptr);
    RwEmitterClassDestroy(ec);
    RwAtomicSetEmitter(atomic, other);
    EXPECT_EQ(RwAtomicGetEmitter(atomic), other);
    EXPECT_EQ(other->atomic, atomic);
    RwEmitterDestroy(e);
    // Read hooks: set and read back; the write switch likewise.
    EXPECT_TRUE(RwPropertyTableSetReadHook(nullptr));
    EXPECT_EQ(RwPropertyTableGetReadHook(), nullptr);
    EXPECT_EQ(RwEmitterClassGetReadHook(), RwEmitterClassSetStdCallbacks);
    EXPECT_TRUE(RwParticleSystemSetWriteClasses(0));
    EXPECT_FALSE(RwParticleSystemGetWriteClasses());
    RwParticleSystemSetWriteClasses(1);
    destroyWithFrame(atomic);
}

TEST_F(Emitters, BatchReleaseAndMaterialReplacement)
{
    RwAtomic* atomic = gameEmitter();
    RwEmitter* e = RwAtomicGetEmitter(atomic);
    ASSERT_EQ(RwEmitterCreateParticleBatch(e), e);
    auto* link = prop<RwEmitterBatchLink>(atomic, rwEMITTERPROPBATCHLINK);
    RwAtomic* batch = link->atomic;
    ASSERT_NE(batch, nullptr);
    // A second call keeps the batch and only makes the arrays again.
    EXPECT_EQ(RwEmitterCreateParticleBatch(e), e);
    EXPECT_EQ(link->atomic, batch);
    RwMaterial* material = RwMaterialCreate();
    EXPECT_EQ(RwParticleBatchSetMaterial(batch, material), batch);
    EXPECT_EQ(RwMaterialListGetMaterial(&RwAtomicGetGeometry(batch)->matList, 0), material);
    RwMaterialDestroy(material);
    EXPECT_EQ(RwEmitterDestroyParticleBatch(e), e);
    EXPECT_EQ(link->atomic, nullptr);
    EXPECT_EQ(link->maxParticles, 0);
    EXPECT_EQ(link->readPointers, nullptr);
    destroyWithFrame(atomic);
}
} // namespace
