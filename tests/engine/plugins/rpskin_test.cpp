// Skins on geometries: the attach step's sorting, the extension in its
// current, old and device forms, refused data, copies, and the pipeline
// skinned atomics get.
#include "engine/plugins/rpskin.h"

#include "animtestsupport.h"
#include "engine/core/rwplugin.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpskind3d8.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "skinfixture.h"

#include <cmath>
#include <limits>

namespace
{
using namespace animtest;
using namespace skintest;

class SkinEngine : public StartedEngine
{
protected:
    virtual bool withEffects() const { return true; }
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwAnimationToolkitRegister());
        ASSERT_TRUE(RwHierarchyPluginRegister());
        ASSERT_TRUE(RwSkinPluginRegister());
        ASSERT_TRUE(RwMorphPluginRegister());
        if (withEffects())
        {
            ASSERT_TRUE(RwMaterialEffectsPluginRegister());
        }
    }

    void TearDown() override
    {
        for (RwAtomic* a : atomics_)
            RwAtomicDestroy(a);
        for (RwGeometry* g : geometries_)
            RwGeometryDestroy(g);
        StartedEngine::TearDown();
    }

    RwGeometry* geometry(RwInt32 numVertices, RwUInt32 extraFlags = 0)
    {
        RwGeometry* g = RwGeometryCreate(numVertices, 0, rwGEOMETRYPOSITIONS);
        EXPECT_NE(g, nullptr);
        g->flags |= extraFlags;
        geometries_.push_back(g);
        return g;
    }

    RwAtomic* atomicOf(RwGeometry* g)
    {
        RwAtomic* a = RwAtomicCreate();
        RwAtomicSetGeometry(a, g, 0);
        atomics_.push_back(a);
        return a;
    }

    static bool readGeometryExtension(const Bytes& payload, RwGeometry* g)
    {
        return readFrom(
            skinExtension(payload), [&](RwStream* s)
            { return RwPluginRegistryReadDataChunks(_rwGeometryGetRegistry(), s, g) != nullptr; });
    }

    static bool readAtomicExtension(const Bytes& payload, RwAtomic* a)
    {
        return readFrom(
            skinExtension(payload), [&](RwStream* s)
            { return RwPluginRegistryReadDataChunks(_rwAtomicGetRegistry(), s, a) != nullptr; });
    }

    // The skin plugin's payload as the writer writes it.
    static Bytes written(const RwGeometry* g)
    {
        const RwInt32 offset = RwGeometryGetPluginOffset(rwID_SKINPLUGIN);
        return writtenBy(
            [&](RwStream* s)
            {
                return RwSkinGeometryStreamWrite(s, RwSkinGeometryStreamGetSize(g, offset, 8), g,
                                                 offset, 8) != nullptr;
            });
    }

    std::vector<RwGeometry*> geometries_;
    std::vector<RwAtomic*> atomics_;
};

class SkinEngineWithoutEffects : public SkinEngine
{
protected:
    bool withEffects() const override { return false; }
};

// The facts of the attach step, in one skin of the current form.
SkinData sortingFixture()
{
    SkinData d;
    d.numBones = 10;
    d.weightsPerVertex = 4;
    d.used = {9, 2, 5};
    d.vertices = {{{3, 7, 0, 0}, {0.25f, 0.75f, 0, 0}},
                  {{1, 2, 3, 4}, {1.0f, 0.1f, 0.3f, 0}},
                  {{4, 6, 8, 9}, {0.1f, 0.2f, 0.3f, 0.4f}}};
    for (RwUInt8 i = 0; i < 10; ++i)
        d.bones.push_back({static_cast<RwReal>(i), i == 4 ? 0x20003u : 0u});
    return d;
}

TEST_F(SkinEngine, CurrentFormIsSortedWhenAttachedAndWrittenBackInOrder)
{
    RwGeometry* g = geometry(3);
    ASSERT_TRUE(readGeometryExtension(currentForm(sortingFixture()), g));
    const RwSkin* skin = RwGeometryGetSkin(g);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(RwSkinGetNumBones(skin), 10);
    EXPECT_EQ(skin->weightsPerVertex, 4);

    // Descending weights with their bones; a first weight of 1 is left alone.
    const RwMatrixWeights* w = RwSkinGetVertexWeights(skin);
    const RwUInt32* idx = RwSkinGetVertexIndices(skin);
    EXPECT_EQ(w[0].w0, 0.75f);
    EXPECT_EQ(w[0].w1, 0.25f);
    EXPECT_EQ(idx[0], packed({7, 3, 0, 0}));
    EXPECT_EQ(w[1].w1, 0.1f);
    EXPECT_EQ(w[1].w2, 0.3f);
    EXPECT_EQ(idx[1], packed({1, 2, 3, 4}));
    EXPECT_EQ(w[2].w0, 0.4f);
    EXPECT_EQ(w[2].w3, 0.1f);
    EXPECT_EQ(idx[2], packed({9, 8, 6, 4}));
    ASSERT_EQ(skin->numUsedBones, 3);
    EXPECT_EQ(skin->usedBones[0], 2);
    EXPECT_EQ(skin->usedBones[1], 5);
    EXPECT_EQ(skin->usedBones[2], 9);
    // Matrices keep their words, the flags word included, 16-byte aligned.
    const RwMatrix* m = RwSkinGetInverseMatrices(skin);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m) % 16, 0u);
    EXPECT_EQ(m[7].pos.x, 7.0f);
    EXPECT_EQ(m[4].flags, 0x20003u);
    EXPECT_FALSE(RwSkinIsSplit(skin));

    // Written back: the same bytes with the sorted order in them.
    SkinData sorted = sortingFixture();
    sorted.used = {2, 5, 9};
    sorted.vertices[0] = {{7, 3, 0, 0}, {0.75f, 0.25f, 0, 0}};
    sorted.vertices[2] = {{9, 8, 6, 4}, {0.4f, 0.3f, 0.2f, 0.1f}};
    EXPECT_EQ(written(g), currentForm(sorted));
}

TEST_F(SkinEngine, StreamSizesAndSplitData)
{
    // V = 3, B = 2, U = 2 without split data: 206 bytes, split fields 0.
    SkinData d;
    d.numBones = 2;
    d.used = {0, 1};
    d.vertices = {{{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}},
                  {{1, 0, 0, 0}, {1, 0, 0, 0}},
                  {{0, 0, 0, 0}, {1, 0, 0, 0}}};
    d.weightsPerVertex = 2;
    d.bones = {{0}, {1}};
    d.boneLimit = 0;
    RwGeometry* g = geometry(3);
    ASSERT_TRUE(readGeometryExtension(currentForm(d), g));
    const RwInt32 offset = RwGeometryGetPluginOffset(rwID_SKINPLUGIN);
    EXPECT_EQ(RwSkinGeometryStreamGetSize(g, offset, 8), 206);
    EXPECT_EQ(written(g).size(), 206u);
    const RwSkin* skin = RwGeometryGetSkin(g);
    EXPECT_EQ(skin->boneLimit, 0);
    EXPECT_EQ(skin->numMeshes, 0);
    EXPECT_EQ(skin->numRuns, 0);
    EXPECT_EQ(RwSkinGetBoneRemap(skin), nullptr);

    // Split: B remap bytes, 2M mesh runs, 2R runs, kept and written back.
    d.boneLimit = 3;
    d.numMeshes = 2;
    d.numRuns = 3;
    d.split = {1, 0, 10, 11, 12, 13, 20, 21, 22, 23, 24, 25};
    RwGeometry* split = geometry(3);
    ASSERT_TRUE(readGeometryExtension(currentForm(d), split));
    skin = RwGeometryGetSkin(split);
    EXPECT_TRUE(RwSkinIsSplit(skin));
    EXPECT_EQ(skin->boneLimit, 3);
    EXPECT_EQ(RwSkinGetBoneRemap(skin)[1], 0);
    EXPECT_EQ(RwSkinGetMeshBoneRuns(skin)[3], 13);
    EXPECT_EQ(RwSkinGetBoneRuns(skin)[5], 25);
    EXPECT_EQ(RwSkinGeometryStreamGetSize(split, offset, 8), 206 + 12);
    EXPECT_EQ(written(split), currentForm(d));
}

TEST_F(SkinEngine, ZeroWeightsPerVertexIsWorkedOutFromTheWeights)
{
    SkinData d;
    d.numBones = 3;
    d.weightsPerVertex = 0;
    d.used = {0, 1, 2};
    d.vertices = {{{0, 1, 2, 0}, {0.5f, 0.25f, 0.25f, 0}}};
    d.bones = {{0}, {1}, {2}};
    RwGeometry* g = geometry(1);
    ASSERT_TRUE(readGeometryExtension(currentForm(d), g));
    EXPECT_EQ(RwGeometryGetSkin(g)->weightsPerVertex, 3);
}

// One malformed fixture per refusal; each fails the read and leaves no skin.
TEST_F(SkinEngine, MalformedSkinsAreRefused)
{
    auto valid = []
    {
        SkinData d;
        d.numBones = 2;
        d.weightsPerVertex = 2;
        d.used = {0, 1};
        d.vertices = {{{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}};
        d.bones = {{0}, {1}};
        return d;
    };
    struct Case
    {
        const char* name;
        Bytes bytes;
        RwInt32 plugin; // the error recorded: {plugin, code}
        RwInt32 code;
    };
    std::vector<Case> cases;
    {
        SkinData d = valid();
        d.vertices[0].bones[1] = 2; // weighted, but the skin has two bones
        cases.push_back({"weighted bone index outside the bones", currentForm(d), 0x116, 1});
    }
    {
        SkinData d = valid();
        d.used = {0, 7};
        cases.push_back({"used bone outside the bones", currentForm(d), 0x116, 1});
    }
    {
        SkinData d = valid();
        d.numMeshes = -1;
        cases.push_back({"negative mesh count", currentForm(d), 0x116, 1});
    }
    {
        SkinData d = valid();
        d.numMeshes = 1;
        d.numRuns = -2;
        d.split = Bytes(8, 0);
        cases.push_back({"negative run count", currentForm(d), 0x116, 1});
    }
    {
        SkinData d = valid();
        d.numMeshes = 0x40000000; // a split block far beyond the extension
        d.split = Bytes(8, 0);
        cases.push_back({"split block larger than the extension", currentForm(d), 0x116, 1});
    }
    {
        Bytes b = currentForm(valid());
        b.resize(b.size() - 20);
        cases.push_back({"truncated matrices", b, 1, rwERRREADPASTEND});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RwGeometry* g = geometry(2);
        takeError();
        EXPECT_FALSE(readGeometryExtension(c.bytes, g));
        EXPECT_EQ(RwGeometryGetSkin(g), nullptr);
        const RwError e = takeError();
        EXPECT_EQ(e.pluginID, c.plugin);
        EXPECT_EQ(e.errorCode, c.code);
    }
}

TEST_F(SkinEngine, OldFormInTheAtomicExtension)
{
    // Weights per vertex and used bones are worked out and sorted.
    const std::vector<Vertex> vertices = {{{2, 0, 0, 0}, {1, 0, 0, 0}},
                                          {{0, 2, 1, 0}, {0.2f, 0.3f, 0.5f, 0}}};
    RwGeometry* g = geometry(2);
    RwAtomic* a = atomicOf(g);
    ASSERT_TRUE(readAtomicExtension(oldForm(3, vertices, {{10}, {11}, {12}}), a));
    const RwSkin* skin = RwGeometryGetSkin(g);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->numBones, 3);
    EXPECT_EQ(skin->weightsPerVertex, 3);
    ASSERT_EQ(skin->numUsedBones, 3);
    EXPECT_EQ(skin->usedBones[0], 0);
    EXPECT_EQ(skin->usedBones[2], 2);
    EXPECT_EQ(skin->vertexBoneIndices[1], packed({1, 2, 0, 0}));
    EXPECT_EQ(skin->vertexWeights[1].w0, 0.5f);
    EXPECT_EQ(skin->inverseMatrices[2].pos.x, 12.0f);
    // The old form is never written.
    for (RwPluginRegistryEntry* e = _rwAtomicGetRegistry()->firstRegEntry; e != nullptr;
         e = e->nextRegEntry)
        if (e->pluginID == rwID_SKINPLUGIN)
        {
            EXPECT_EQ(e->getSizeCB(a, e->offset, e->size), 0);
        }

    // A geometry that has a skin keeps it.
    ASSERT_TRUE(readAtomicExtension(oldForm(1, vertices, {{5}}), a));
    EXPECT_EQ(RwGeometryGetSkin(g), skin);

    // Weighted bones beyond the bone count (which would have overrun the
    // used-bone list), a count beyond the matrix cache, and a short read.
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Vertex> spread = {{{5, 6, 7, 8}, {0.25f, 0.25f, 0.25f, 0.25f}},
                                        {{9, 10, 11, 12}, {0.25f, 0.25f, 0.25f, 0.25f}}};
    Bytes truncated = oldForm(2, vertices, {{1}, {2}});
    truncated.resize(truncated.size() - 30);
    const Case refused[] = {
        {"bones beyond the count", oldForm(2, spread, {{1}, {2}})},
        {"more bones than the cache", oldForm(300, vertices, {})},
        {"bone count of zero with weights", oldForm(0, vertices, {})},
        {"truncated", truncated},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        RwGeometry* other = geometry(2);
        EXPECT_FALSE(readAtomicExtension(c.bytes, atomicOf(other)));
        EXPECT_EQ(RwGeometryGetSkin(other), nullptr);
    }
    takeError();
}

TEST_F(SkinEngine, DeviceFormHoldsOnlyTheBoneCount)
{
    auto native = [](RwUInt32 platform, RwUInt32 bones, RwUInt32 stamp = chunkbytes::currentStamp)
    {
        Bytes body;
        put32(body, platform);
        put32(body, bones);
        return chunkbytes::chunk(rwID_STRUCT, body, stamp);
    };
    RwGeometry* g = geometry(4, rwGEOMETRYNATIVE);
    ASSERT_TRUE(readGeometryExtension(native(8, 5), g));
    const RwSkin* skin = RwGeometryGetSkin(g);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->numBones, 5);
    EXPECT_EQ(skin->numVertices, 0);
    EXPECT_EQ(RwSkinGeometryStreamGetSize(g, RwGeometryGetPluginOffset(rwID_SKINPLUGIN), 8), 0);

    takeError();
    RwGeometry* wrongPlatform = geometry(4, rwGEOMETRYNATIVE);
    EXPECT_FALSE(readGeometryExtension(native(7, 5), wrongPlatform));
    EXPECT_TRUE(noError());

    // A stamp of version 0x30003: outside the accepted range. The error
    // module files core codes under plugin 0.
    RwGeometry* old = geometry(4, rwGEOMETRYNATIVE);
    EXPECT_FALSE(readGeometryExtension(native(8, 5, 0x34000u), old));
    EXPECT_EQ(RwGeometryGetSkin(old), nullptr);
    EXPECT_EQ(static_cast<RwUInt32>(takeError().errorCode), 0x80000004u);
}

TEST_F(SkinEngine, MadeSkinsAndTheirRefusals)
{
    const RwMatrixWeights w[3] = {{0.25f, 0.75f, 0, 0}, {1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}};
    const RwUInt32 idx[3] = {packed({3, 7, 0, 0}), packed({1, 0, 0, 0}), packed({7, 1, 0, 0})};
    RwSkin* skin = RwSkinCreate(3, 8, w, idx, nullptr);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->weightsPerVertex, 2);
    EXPECT_EQ(skin->numUsedBones, 3); // in order of first use until attached
    EXPECT_EQ(skin->usedBones[0], 3);

    RwGeometry* wrongCount = geometry(4);
    EXPECT_EQ(RwGeometrySetSkin(wrongCount, skin), nullptr);
    EXPECT_EQ(RwGeometryGetSkin(wrongCount), nullptr);
    RwGeometry* g = geometry(3);
    ASSERT_EQ(RwGeometrySetSkin(g, skin), g);
    EXPECT_EQ(skin->usedBones[0], 1);
    EXPECT_EQ(skin->vertexBoneIndices[0], packed({7, 3, 0, 0}));
    // Setting it again changes nothing; removing it hands it back.
    EXPECT_EQ(RwGeometrySetSkin(g, skin), g);
    EXPECT_EQ(RwGeometrySetSkin(g, nullptr), g);
    EXPECT_EQ(RwSkinSetSplitData(skin, 4, 8, 1, 2), skin);
    EXPECT_EQ(RwSkinGetBoneRuns(skin) - RwSkinGetBoneRemap(skin), 10);
    EXPECT_EQ(RwSkinSetSplitData(skin, 4, 8, -1, 2), nullptr);
    EXPECT_EQ(RwSkinSetSplitData(skin, 4, 3, 1, 2), nullptr); // the remap is one byte a bone
    EXPECT_TRUE(RwSkinDestroy(skin));

    EXPECT_EQ(RwSkinCreate(3, 7, w, idx, nullptr), nullptr); // bone 7 of 7
    EXPECT_EQ(RwSkinCreate(0, 257, nullptr, nullptr, nullptr), nullptr);
    takeError();

    // 256 bones fit the cache but not the stream's byte: the writer refuses.
    RwSkin* wide = RwSkinCreate(0, 256, nullptr, nullptr, nullptr);
    ASSERT_NE(wide, nullptr);
    RwGeometry* empty = geometry(0);
    ASSERT_EQ(RwGeometrySetSkin(empty, wide), empty);
    EXPECT_TRUE(written(empty).empty());
    takeError();
}

TEST_F(SkinEngine, CopiesAndThePipelinesOfSkinnedAtomics)
{
    // A model of one skinned atomic written and read again.
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    RwGeometry* g = RwGeometryCreate(3, 1, rwGEOMETRYPOSITIONS);
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 1, 2);
    RwMaterial* material = RwMaterialCreate();
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], material);
    RwMaterialDestroy(material);
    RwGeometryUnlock(g);
    const RwMatrixWeights w[3] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    const RwUInt32 idx[3] = {0, 0, 0};
    RwGeometrySetSkin(g, RwSkinCreate(3, 1, w, idx, nullptr));
    RwAtomic* a = RwAtomicCreate();
    RwAtomicSetFrame(a, RwClumpGetFrame(clump));
    RwAtomicSetGeometry(a, g, 0);
    RwGeometryDestroy(g);
    RwClumpAddAtomic(clump, a);
    RwAtomicEnableMaterialEffects(a);
    auto bytes = writtenBy([&](RwStream* s) { return RwClumpStreamWrite(clump, s) != nullptr; });
    RwClumpDestroy(clump);
    ASSERT_FALSE(bytes.empty());
    RwClump* read = readFrom(bytes,
                             [](RwStream* s) -> RwClump*
                             {
                                 if (!RwStreamFindChunk(s, rwID_CLUMP, nullptr, nullptr))
                                     return nullptr;
                                 return RwClumpStreamRead(s);
                             });
    ASSERT_NE(read, nullptr);
    RwAtomic* ra = nullptr;
    RwClumpForAllAtomics(
        read,
        [](RwAtomic* atomic, void* data)
        {
            *static_cast<RwAtomic**>(data) = atomic;
            return atomic;
        },
        &ra);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(RwGeometryGetSkin(ra->geometry), nullptr);
    // Effects enabled: the material-effects skinned pipeline.
    EXPECT_EQ(RwSkinAtomicGetType(ra), rwSKINTYPEMATFX);
    EXPECT_EQ(ra->pipeline, RwSkinGetPipeline(rwSKINTYPEMATFX));
    // The rights value picks again: 3 needs a plugin that is never there.
    const RwUInt32 rights[][2] = {{1, 1}, {2, 2}, {3, 1}, {7, 1}};
    for (const auto& r : rights)
    {
        RwPluginRegistryInvokeRights(_rwAtomicGetRegistry(), rwID_SKINPLUGIN, ra, r[0]);
        EXPECT_EQ(RwSkinAtomicGetType(ra), static_cast<RwInt32>(r[1])) << r[0];
    }

    // Copies: a skinned atomic keeps its hierarchy; a copied geometry has no skin.
    RwHierarchy* h = RwHierarchyCreate(1, nullptr, nullptr, 0, 36);
    ASSERT_NE(h, nullptr);
    RwAtomicSetSkinHierarchy(ra, h);
    RwClump* clone = RwClumpClone(read);
    RwAtomic* ca = nullptr;
    RwClumpForAllAtomics(
        clone,
        [](RwAtomic* atomic, void* data)
        {
            *static_cast<RwAtomic**>(data) = atomic;
            return atomic;
        },
        &ca);
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(RwAtomicGetSkinHierarchy(ca), h);
    RwGeometry* copy = geometry(3);
    for (RwPluginRegistryEntry* e = _rwGeometryGetRegistry()->firstRegEntry; e != nullptr;
         e = e->nextRegEntry)
        if (e->pluginID == rwID_SKINPLUGIN) e->copyCB(copy, ra->geometry, e->offset, e->size);
    EXPECT_EQ(RwGeometryGetSkin(copy), nullptr);
    EXPECT_NE(RwGeometryGetSkin(ra->geometry), nullptr);
    RwClumpDestroy(clone);
    RwClumpDestroy(read);
    RwHierarchyDestroy(h);

    // An atomic whose geometry has no skin keeps its pipeline.
    RwAtomic* plain = atomicOf(geometry(3));
    RwPluginRegistryInvokeRights(_rwAtomicGetRegistry(), rwID_SKINPLUGIN, plain, 2);
    EXPECT_EQ(plain->pipeline, nullptr);
    EXPECT_EQ(RwSkinAtomicGetType(plain), rwSKINTYPENA);
}

TEST_F(SkinEngineWithoutEffects, EffectsTypeFallsBackToThePlainPipeline)
{
    EXPECT_EQ(RwSkinGetPipeline(rwSKINTYPEMATFX), nullptr);
    RwAtomic* a = atomicOf(geometry(3));
    ASSERT_EQ(RwSkinAtomicSetType(a, rwSKINTYPEMATFX), a);
    EXPECT_EQ(RwSkinAtomicGetType(a), rwSKINTYPEGENERIC);
    EXPECT_EQ(a->pipeline, RwSkinGetPipeline(rwSKINTYPEGENERIC));
}
} // namespace
