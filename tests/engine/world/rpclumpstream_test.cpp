#include "engine/world/rpclumpstream.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/engineerrors.h"

#include <array>
#include <cstring>
#include <vector>

namespace rpclumpstream_test {

namespace
{
using Bytes = std::vector<RwUInt8>;

// The smallest model file, written from the format: one identity frame; one
// geometry of one triangle (0, 1, 2) over the vertices (0,0,0), (1,0,0),
// (0,1,0) with one untextured white material; one atomic on frame 0 with
// geometry 0 and flags 5; no lights or cameras; every extension empty.
const Bytes minimalModel = {
    0x10, 0x00, 0x00, 0x00, 0xac, 0x01, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // clump (428)
    0x01, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (12)
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 1 atomic, 0, 0
    0x0e, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // frame list (84)
    0x01, 0x00, 0x00, 0x00, 0x3c, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (60)
    0x01, 0x00, 0x00, 0x00,                                                 // 1 frame
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // right
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, // up
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, // at
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // pos
    0xff, 0xff, 0xff, 0xff, 0x03, 0x00, 0x00, 0x00,                         // parent -1, flags 3
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // frame ext (0)
    0x1a, 0x00, 0x00, 0x00, 0xe8, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // geometry list (232)
    0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (4)
    0x01, 0x00, 0x00, 0x00,                                                 // 1 geometry
    0x0f, 0x00, 0x00, 0x00, 0xcc, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // geometry (204)
    0x01, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (84)
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                         // format 0, 1 triangle
    0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                         // 3 vertices, 1 target
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,                         // (0<<16|1), (2<<16|0)
    0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x00, // centre
    0x4a, 0x33, 0x35, 0x3f,                                                 // radius
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         // vertices, no normals
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // (0, 0, 0)
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // (1, 0, 0)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, // (0, 1, 0)
    0x08, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // material list (84)
    0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (8)
    0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,                         // 1 entry, new
    0x07, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // material (52)
    0x01, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (28)
    0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, // flags, white, unused
    0x00, 0x00, 0x00, 0x00,                                                 // untextured
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, // 1.0, 1.0, 1.0
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // material ext (0)
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // geometry ext (0)
    0x14, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // atomic (40)
    0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (16)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         // frame 0, geometry 0
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         // flags 5, 0
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // atomic ext (0)
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // clump ext (0)
};

// The geometry chunk of the minimal model, header included.
constexpr std::size_t geometryChunkStart = 0xa0;
constexpr std::size_t geometryChunkEnd = 0x178;

// Chunk builders, from the format's rules.
using chunkbytes::append;
using chunkbytes::chunk;
using chunkbytes::put32;
using chunkbytes::putReal;
Bytes words(std::initializer_list<RwUInt32> values)
{
    Bytes b;
    for (RwUInt32 v : values)
        put32(b, v);
    return b;
}
Bytes structOf(const Bytes& payload)
{
    return chunk(rwID_STRUCT, payload);
}
Bytes extension(const Bytes& payload = {})
{
    return chunk(rwID_EXTENSION, payload);
}
Bytes geometryChunk()
{
    return Bytes(minimalModel.begin() + geometryChunkStart,
                 minimalModel.begin() + geometryChunkEnd);
}

// A model of identity frames with the given parents, numGeometries copies of
// the minimal geometry, atomics {frame, geometry, flags}, lights and cameras
// by frame index. Counts may be overridden to disagree with what follows.
struct Model
{
    std::vector<RwInt32> parents{-1};
    RwInt32 numGeometries = 1;
    std::vector<std::array<RwUInt32, 3>> atomics{{0, 0, 5}};
    std::vector<RwInt32> lights;
    std::vector<RwInt32> cameras;
    RwInt32 countDelta[3] = {0, 0, 0};
    Bytes clumpStructExtra;
    Bytes atomicStructExtra;
    Bytes atomicExtension;
};

Bytes frameList(const std::vector<RwInt32>& parents)
{
    Bytes records = words({static_cast<RwUInt32>(parents.size())});
    for (RwInt32 parent : parents)
    {
        for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f})
            putReal(records, v);
        append(records, words({static_cast<RwUInt32>(parent), 3}));
    }
    Bytes payload = structOf(records);
    for (std::size_t i = 0; i < parents.size(); ++i)
        append(payload, extension());
    return chunk(rwID_FRAMELIST, payload);
}

Bytes lightChunk()
{
    Bytes s;
    for (float v : {10.f, 1.f, 0.5f, 0.25f, 0.f})
        putReal(s, v);
    put32(s, 0x00800003u); // a point light lighting atomics and the world
    Bytes payload = structOf(s);
    append(payload, extension());
    return chunk(rwID_LIGHT, payload);
}

Bytes cameraChunk()
{
    Bytes s;
    for (float v : {1.f, 0.75f, 0.f, 0.f, 0.05f, 100.f, 50.f})
        putReal(s, v);
    put32(s, 1u);
    Bytes payload = structOf(s);
    append(payload, extension());
    return chunk(rwID_CAMERA, payload);
}

Bytes build(const Model& m)
{
    Bytes counts = words({static_cast<RwUInt32>(m.atomics.size() + m.countDelta[0]),
                          static_cast<RwUInt32>(m.lights.size() + m.countDelta[1]),
                          static_cast<RwUInt32>(m.cameras.size() + m.countDelta[2])});
    append(counts, m.clumpStructExtra);
    Bytes payload = structOf(counts);
    append(payload, frameList(m.parents));
    Bytes list = structOf(words({static_cast<RwUInt32>(m.numGeometries)}));
    for (RwInt32 i = 0; i < m.numGeometries; ++i)
        append(list, geometryChunk());
    append(payload, chunk(rwID_GEOMETRYLIST, list));
    for (const auto& a : m.atomics)
    {
        Bytes s = words({a[0], a[1], a[2], 0});
        append(s, m.atomicStructExtra);
        Bytes atomic = structOf(s);
        if (m.numGeometries == 0) append(atomic, geometryChunk());
        append(atomic, extension(m.atomicExtension));
        append(payload, chunk(rwID_ATOMIC, atomic));
    }
    for (RwInt32 frame : m.lights)
    {
        append(payload, structOf(words({static_cast<RwUInt32>(frame)})));
        append(payload, lightChunk());
    }
    for (RwInt32 frame : m.cameras)
    {
        append(payload, structOf(words({static_cast<RwUInt32>(frame)})));
        append(payload, cameraChunk());
    }
    append(payload, extension());
    return chunk(rwID_CLUMP, payload);
}

// The top-level chunks inside a clump file: {type, offset of the payload}.
std::vector<std::pair<RwUInt32, std::size_t>> topChunks(const Bytes& file)
{
    auto word = [&](std::size_t at)
    {
        return static_cast<RwUInt32>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                     file[at + 3] << 24);
    };
    std::vector<std::pair<RwUInt32, std::size_t>> chunks;
    for (std::size_t at = 12; at + 12 <= file.size(); at += 12 + word(at + 4))
        chunks.emplace_back(word(at), at + 12);
    return chunks;
}

RwUInt32 wordAt(const Bytes& file, std::size_t at)
{
    return static_cast<RwUInt32>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                 file[at + 3] << 24);
}

RwClump* readClump(const Bytes& file, std::size_t length)
{
    RwMemory memory{const_cast<RwUInt8*>(file.data()), static_cast<RwUInt32>(length)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_NE(stream, nullptr);
    RwClump* clump = nullptr;
    if (RwStreamFindChunk(stream, rwID_CLUMP, nullptr, nullptr)) clump = RwClumpStreamRead(stream);
    RwStreamClose(stream, &memory);
    return clump;
}

RwClump* readClump(const Bytes& file)
{
    return readClump(file, file.size());
}

Bytes written(const RwClump* clump)
{
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    const RwClump* result = RwClumpStreamWrite(clump, stream);
    RwStreamClose(stream, &memory);
    Bytes bytes;
    if (memory.start != nullptr) bytes.assign(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    if (result == nullptr) bytes.clear();
    return bytes;
}

bool isError(const RwError& e, RwInt32 plugin, RwInt32 code)
{
    return e.pluginID == plugin && e.errorCode == code;
}

bool isCore(const RwError& e, RwCoreErrorCode code)
{
    return isError(e, 0, static_cast<RwInt32>(code));
}

std::vector<RwUInt8> atomicFlags(RwClump* clump)
{
    std::vector<RwUInt8> flags;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* data)
        {
            static_cast<std::vector<RwUInt8>*>(data)->push_back(RwAtomicGetFlags(a));
            return a;
        },
        &flags);
    return flags;
}

// A rights plugin of the test's on atomics, told of what files give it.
constexpr RwUInt32 rightsPluginID = 0x7f2;
std::vector<std::pair<RwAtomic*, RwUInt32>> rightsGiven;
RwBool takeRights(void* object, RwInt32, RwInt32, RwUInt32 data)
{
    rightsGiven.emplace_back(static_cast<RwAtomic*>(object), data);
    return 1;
}
void* noop(void* object, RwInt32, RwInt32)
{
    return object;
}

class ClumpStreams : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        // The modules clumps build on, in the world's registration order.
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwMaterialGlobals), rwID_MATERIALMODULE,
                                    RwMaterialModuleOpen, RwMaterialModuleClose),
                  0);
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwMeshGlobals), rwID_MESHMODULE, RwMeshModuleOpen,
                                    RwMeshModuleClose),
                  0);
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwGeometryGlobals), rwID_GEOMETRYMODULE,
                                    RwGeometryModuleOpen, RwGeometryModuleClose),
                  0);
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwClumpGlobals), rwID_CLUMPMODULE, RwClumpModuleOpen,
                                    RwClumpModuleClose),
                  0);
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwLightGlobals), rwID_LIGHTMODULE, RwLightModuleOpen,
                                    RwLightModuleClose),
                  0);
        ASSERT_TRUE(RwClumpRegisterExtensions());
        ASSERT_GE(RwAtomicAddPlugin(0, rwID_RIGHTTORENDER, noop, noop, nullptr), 0);
        ASSERT_GE(RwAtomicAddPluginStream(rwID_RIGHTTORENDER, _rwAtomicRightsStreamRead,
                                          _rwAtomicRightsStreamWrite, _rwAtomicRightsStreamGetSize),
                  0);
        ASSERT_GE(RwAtomicAddPlugin(0, rightsPluginID, noop, noop, nullptr), 0);
        ASSERT_GE(RwAtomicSetPluginStreamRights(rightsPluginID, takeRights), 0);
    }

    void SetUp() override
    {
        StartedEngine::SetUp();
        rightsGiven.clear();
        takeError();
    }

    static int live(RwFreeList* list)
    {
        int count = 0;
        RwFreeListForAllUsed(
            list, [](void*, void* data) { ++*static_cast<int*>(data); }, &count);
        return count;
    }

    // Clumps and atomics, lights, frames and cameras alive: a failed read leaves none.
    static std::array<int, 4> liveObjects()
    {
        auto* clumps =
            rwEnginePluginData<RwClumpGlobals>(RwEngineGetPluginOffset(rwID_CLUMPMODULE));
        auto* lights =
            rwEnginePluginData<RwLightGlobals>(RwEngineGetPluginOffset(rwID_LIGHTMODULE));
        return {
            live(clumps->clumpFreeList) + live(clumps->atomicFreeList), live(lights->lightFreeList),
            live(rwEnginePluginData<RwFrameGlobals>(RwEngineGetPluginOffset(rwID_FRAMEMODULE))
                     ->frameFreeList),
            live(&rwEnginePluginData<RwCameraGlobals>(RwEngineGetPluginOffset(rwID_CAMERAMODULE))
                      ->cameraFreeList)};
    }
};

TEST_F(ClumpStreams, BuilderWritesTheMinimalModel)
{
    EXPECT_EQ(minimalModel.size(), 440u);
    EXPECT_EQ(build(Model{}), minimalModel);
}

TEST_F(ClumpStreams, MinimalModelReadsAndWritesBackByteForByte)
{
    RwClump* clump = readClump(minimalModel);
    ASSERT_NE(clump, nullptr);
    ASSERT_EQ(RwClumpGetNumAtomics(clump), 1);
    EXPECT_EQ(RwClumpGetNumLights(clump), 0);
    EXPECT_EQ(RwClumpGetNumCameras(clump), 0);
    RwFrame* root = RwClumpGetFrame(clump);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(RwFrameGetParent(root), nullptr);

    RwAtomic* atomic = rwLLLinkGetData(clump->atomicList.link.next, RwAtomic, inClumpLink);
    EXPECT_EQ(RwAtomicGetFlags(atomic), 0x05);
    EXPECT_EQ(RwAtomicGetFrame(atomic), root);
    EXPECT_EQ(RwAtomicGetClump(atomic), clump);
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->refCount, 1);
    EXPECT_EQ(geometry->matList.materials[0]->refCount, 1);
    ASSERT_NE(geometry->meshHeader, nullptr);
    EXPECT_EQ(geometry->meshHeader->numMeshes, 1);
    EXPECT_EQ(geometry->meshHeader->totalIndices, 3u);
    EXPECT_EQ(atomic->boundingSphere.center.x, 0.5f);

    // The writer puts the geometry's meshes in its extension when a module
    // streams them; the rest is the file as it was.
    Bytes expected = minimalModel;
    if (RwGeometryGetPluginOffset(rwID_BINMESHPLUGIN) >= 0)
    {
        const Bytes mesh = chunk(rwID_BINMESHPLUGIN, words({0, 1, 3, 3, 0, 0, 1, 2}));
        const std::size_t geometryExtension = geometryChunkEnd - 12;
        expected.insert(expected.begin() + geometryChunkEnd, mesh.begin() + 12, mesh.end());
        expected.insert(expected.begin() + geometryChunkEnd, mesh.begin(), mesh.begin() + 12);
        for (std::size_t sizeAt :
             {std::size_t{4}, std::size_t{0x88}, std::size_t{0xa4}, geometryExtension + 4})
        {
            const RwUInt32 size = wordAt(expected, sizeAt) + 44;
            for (int i = 0; i < 4; ++i)
                expected[sizeAt + i] = static_cast<RwUInt8>(size >> (8 * i));
        }
    }
    EXPECT_EQ(written(clump), expected);
    RwClumpDestroy(clump);
}

TEST_F(ClumpStreams, AtomicsReadInReverseAndWriteBackInThatOrder)
{
    Model m;
    m.atomics = {{0, 0, 5}, {0, 0, 4}, {0, 0, 1}}; // A, B, C by their flags
    RwClump* clump = readClump(build(m));
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(atomicFlags(clump), (std::vector<RwUInt8>{1, 4, 5}));

    const Bytes file = written(clump);
    ASSERT_FALSE(file.empty());
    std::vector<RwUInt32> writtenFlags;
    for (const auto& [type, at] : topChunks(file))
        if (type == rwID_ATOMIC) writtenFlags.push_back(wordAt(file, at + 12 + 8));
    EXPECT_EQ(writtenFlags, (std::vector<RwUInt32>{1, 4, 5}));
    RwClumpDestroy(clump);
}

TEST_F(ClumpStreams, SharedGeometryIsWrittenOnceAndNamedByIndex)
{
    Model m;
    m.atomics = {{0, 0, 5}, {0, 0, 5}};
    RwClump* clump = readClump(build(m));
    ASSERT_NE(clump, nullptr);
    RwGeometry* shared = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* data)
        {
            auto** g = static_cast<RwGeometry**>(data);
            if (*g == nullptr) *g = RwAtomicGetGeometry(a);
            EXPECT_EQ(RwAtomicGetGeometry(a), *g);
            return a;
        },
        &shared);
    EXPECT_EQ(shared->refCount, 2);

    const Bytes file = written(clump);
    ASSERT_FALSE(file.empty());
    // Struct counts 2, 0, 0; the geometry list holds one geometry; both
    // atomics name index 0; nothing but the extension after them.
    EXPECT_EQ(wordAt(file, 24), 2u);
    EXPECT_EQ(wordAt(file, 28), 0u);
    EXPECT_EQ(wordAt(file, 32), 0u);
    std::vector<RwUInt32> types;
    for (const auto& [type, at] : topChunks(file))
    {
        types.push_back(type);
        if (type == rwID_GEOMETRYLIST)
        {
            EXPECT_EQ(wordAt(file, at + 12), 1u);
        }
        if (type == rwID_ATOMIC)
        {
            EXPECT_EQ(wordAt(file, at + 12 + 4), 0u);
        }
    }
    EXPECT_EQ(types, (std::vector<RwUInt32>{rwID_STRUCT, rwID_FRAMELIST, rwID_GEOMETRYLIST,
                                            rwID_ATOMIC, rwID_ATOMIC, rwID_EXTENSION}));
    EXPECT_EQ(shared->refCount, 2);
    RwClumpDestroy(clump);
}

TEST_F(ClumpStreams, LightsAndCamerasHangOnTheFramesTheirStructsName)
{
    Model m;
    m.parents = {-1, 0, 1};
    m.atomics = {{2, 0, 5}};
    m.lights = {1};
    m.cameras = {2};
    const Bytes file = build(m);
    RwClump* clump = readClump(file);
    ASSERT_NE(clump, nullptr);
    ASSERT_EQ(RwClumpGetNumLights(clump), 1);
    ASSERT_EQ(RwClumpGetNumCameras(clump), 1);
    RwFrameList list;
    ASSERT_NE(RwFrameListInitialize(&list, RwClumpGetFrame(clump)), nullptr);
    RwClumpForAllLights(
        clump,
        [](RwLight* light, void* data)
        {
            const auto* l = static_cast<RwFrameList*>(data);
            EXPECT_EQ(RwLightGetFrame(light), l->frames[1]);
            EXPECT_EQ(RwLightGetRadius(light), 10.0f);
            EXPECT_EQ(RwLightGetType(light), rwLIGHTPOINT);
            return light;
        },
        &list);
    RwClumpForAllCameras(
        clump,
        [](RwCamera* camera, void* data)
        {
            const auto* l = static_cast<RwFrameList*>(data);
            EXPECT_EQ(RwCameraGetFrame(camera), l->frames[2]);
            EXPECT_NE(RwCameraGetClump(camera), nullptr);
            return camera;
        },
        &list);
    RwFrameListDeinitialize(&list);
    // Written back, the file is the same: each light and camera keeps its
    // frame index struct before its chunk.
    EXPECT_EQ(written(clump), file);
    RwClumpDestroy(clump);
}

TEST_F(ClumpStreams, LongerStructsAreReadForTheirKnownFields)
{
    Model m;
    m.clumpStructExtra = words({7, 7});
    m.atomicStructExtra = words({9});
    RwClump* clump = readClump(build(m));
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(atomicFlags(clump), std::vector<RwUInt8>{5});
    EXPECT_EQ(written(clump), minimalModel);
    RwClumpDestroy(clump);
}

TEST_F(ClumpStreams, AtomicCarriesItsOwnGeometryWhenTheListIsEmpty)
{
    Model m;
    m.numGeometries = 0;
    RwClump* clump = readClump(build(m));
    ASSERT_NE(clump, nullptr);
    RwAtomic* atomic = rwLLLinkGetData(clump->atomicList.link.next, RwAtomic, inClumpLink);
    ASSERT_NE(RwAtomicGetGeometry(atomic), nullptr);
    EXPECT_EQ(RwAtomicGetGeometry(atomic)->refCount, 1);
    // The writer always writes the list.
    EXPECT_EQ(written(clump), minimalModel);
    RwClumpDestroy(clump);
}

TEST_F(ClumpStreams, RightsToRenderReachTheNamedPlugin)
{
    RwClump* clump = readClump(minimalModel);
    ASSERT_NE(clump, nullptr);
    RwAtomic* atomic = rwLLLinkGetData(clump->atomicList.link.next, RwAtomic, inClumpLink);
    RwPipeline pipeline{};
    pipeline.pluginId = rightsPluginID;
    pipeline.pluginData = 0x1234;
    RwAtomicSetPipeline(atomic, &pipeline);
    const Bytes file = written(clump);
    RwClumpDestroy(clump);
    ASSERT_FALSE(file.empty());

    RwClump* read = readClump(file);
    ASSERT_NE(read, nullptr);
    atomic = rwLLLinkGetData(read->atomicList.link.next, RwAtomic, inClumpLink);
    ASSERT_EQ(rightsGiven.size(), 1u);
    EXPECT_EQ(rightsGiven[0].first, atomic);
    EXPECT_EQ(rightsGiven[0].second, 0x1234u);
    EXPECT_EQ(_rwAtomicGetPendingRights()->pluginID, 0u);
    RwClumpDestroy(read);

    // A payload of four bytes gives the plugin without data; a shorter one
    // is refused.
    Model m;
    m.atomicExtension = chunk(rwID_RIGHTTORENDER, words({rightsPluginID}));
    read = readClump(build(m));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(rightsGiven.size(), 2u);
    EXPECT_EQ(rightsGiven[1].second, 0u);
    RwClumpDestroy(read);
    m.atomicExtension = chunk(rwID_RIGHTTORENDER, Bytes{1, 2});
    EXPECT_EQ(readClump(build(m)), nullptr);
    EXPECT_TRUE(isError(takeError(), rwWORLDERRORPLUGINID, rwERRWORLDBADDATA));
}

TEST_F(ClumpStreams, RefusedFilesLeaveNothingBehind)
{
    const std::array<int, 4> before = liveObjects();
    struct Case
    {
        const char* what;
        Model model;
        RwInt32 plugin;
        RwInt32 code;
    };
    auto with = [](auto edit)
    {
        Model m;
        m.parents = {-1, 0};
        m.lights = {1};
        m.cameras = {0};
        edit(m);
        return m;
    };
    const RwInt32 bad = rwERRWORLDBADDATA;
    // A chunk looked for past the end of the data: the stream's own error
    // comes first and stays the pending one.
    const RwInt32 end = rwERRREADPASTEND;
    const Case cases[] = {
        {"frame index past the list",
         with(
             [](Model& m) {
                 m.atomics = {{2, 0, 5}};
             }),
         2, bad},
        {"negative frame index",
         with(
             [](Model& m) {
                 m.atomics = {{~0u, 0, 5}};
             }),
         2, bad},
        {"geometry index past the table",
         with(
             [](Model& m) {
                 m.atomics = {{0, 1, 5}};
             }),
         2, bad},
        {"negative geometry index",
         with(
             [](Model& m) {
                 m.atomics = {{0, ~0u, 5}};
             }),
         2, bad},
        {"light frame index past the list", with([](Model& m) { m.lights = {2}; }), 2, bad},
        {"camera frame index past the list", with([](Model& m) { m.cameras = {5}; }), 2, bad},
        {"a second root frame",
         with(
             [](Model& m) {
                 m.parents = {-1, -1};
             }),
         2, bad},
        {"negative geometry count", with([](Model& m) { m.numGeometries = -1; }), 2, bad},
        {"negative atomic count", with([](Model& m) { m.countDelta[0] = -2; }), 2, bad},
        {"more atomics than chunks", with([](Model& m) { m.countDelta[0] = 1; }), 1, end},
        {"more lights than chunks", with([](Model& m) { m.countDelta[1] = 1; }), 1, end},
        {"more cameras than chunks", with([](Model& m) { m.countDelta[2] = 2; }), 1, end},
        {"geometry count beyond its list", with([](Model& m) { m.numGeometries = 1000; }), 2, bad},
    };
    for (const Case& c : cases)
    {
        Bytes file = build(c.model);
        if (c.model.numGeometries == 1000)
        {
            // Declare many geometries in a list that holds one.
            file = build(with([](Model&) {}));
            const std::size_t count = topChunks(file)[2].second + 12;
            file[count] = 0xe8;
            file[count + 1] = 0x03;
        }
        EXPECT_EQ(readClump(file), nullptr) << c.what;
        const RwError e = takeError();
        EXPECT_TRUE(isError(e, c.plugin, c.code))
            << c.what << ": {" << e.pluginID << ", " << std::hex << e.errorCode << "}";
        EXPECT_EQ(liveObjects(), before) << c.what;
    }

    // A clump struct of an unsupported version.
    Bytes old = minimalModel;
    old[20] = 0x00;
    old[21] = 0x03;
    old[22] = 0x00;
    old[23] = 0x00;
    EXPECT_EQ(readClump(old), nullptr);
    EXPECT_TRUE(isCore(takeError(), rwERRBADVERSION));
    // A clump struct too short for its three counts.
    Bytes shortStruct = minimalModel;
    shortStruct[16] = 8;
    EXPECT_EQ(readClump(shortStruct), nullptr);
    EXPECT_TRUE(isCore(takeError(), rwERRSTREAMEND));
    EXPECT_EQ(liveObjects(), before);
}

TEST_F(ClumpStreams, EveryTruncationFailsCleanly)
{
    Model m;
    m.parents = {-1, 0};
    m.atomics = {{0, 0, 5}, {1, 0, 4}};
    m.lights = {1};
    m.cameras = {0};
    const Bytes file = build(m);
    const std::array<int, 4> before = liveObjects();
    for (std::size_t length = 0; length < file.size(); ++length)
    {
        EXPECT_EQ(readClump(file, length), nullptr) << length;
        takeError();
    }
    EXPECT_EQ(liveObjects(), before);
    RwClump* clump = readClump(file);
    ASSERT_NE(clump, nullptr);
    RwClumpDestroy(clump);
}

TEST_F(ClumpStreams, WriterRefusesClumpsItCannotDescribe)
{
    RwClump* clump = RwClumpCreate();
    EXPECT_TRUE(written(clump).empty()); // no frame
    EXPECT_TRUE(isError(takeError(), rwWORLDERRORPLUGINID, rwERRCLUMPATOMICNOFRAME));

    RwClumpSetFrame(clump, RwFrameCreate());
    RwAtomic* atomic = RwAtomicCreate();
    RwAtomicSetFrame(atomic, RwClumpGetFrame(clump));
    RwClumpAddAtomic(clump, atomic);
    EXPECT_TRUE(written(clump).empty()); // an atomic without a geometry
    takeError();

    RwGeometry* geometry = RwGeometryCreate(3, 1, 0);
    RwAtomicSetGeometry(atomic, geometry, 0);
    RwFrame* elsewhere = RwFrameCreate();
    RwAtomicSetFrame(atomic, elsewhere);
    EXPECT_TRUE(written(clump).empty()); // a frame outside the hierarchy
    EXPECT_TRUE(isError(takeError(), rwWORLDERRORPLUGINID, rwERRCLUMPATOMICNOFRAME));
    EXPECT_EQ(geometry->refCount, 2); // the writer's reference is gone again

    RwAtomicSetFrame(atomic, RwClumpGetFrame(clump));
    EXPECT_EQ(written(clump).size(), 12u + RwClumpStreamGetSize(clump));
    RwClumpDestroy(clump);
    RwFrameDestroy(elsewhere);
    RwGeometryDestroy(geometry);
}
} // namespace

namespace
{
TEST_F(ClumpStreams, FilesChangedAtRandomReadCleanlyOrFail)
{
    Model m;
    m.parents = {-1, 0, 1};
    m.numGeometries = 2;
    m.atomics = {{0, 0, 5}, {2, 1, 4}};
    m.lights = {1};
    m.cameras = {2};
    const Bytes original = build(m);
    const std::array<int, 4> before = liveObjects();
    std::uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int read = 0;
    for (int round = 0; round < 3000; ++round)
    {
        Bytes file = original;
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < changes; ++i)
        {
            const std::size_t at = next() % file.size();
            // Small values and sign flips reach the counts and indices.
            switch (next() % 3)
            {
                case 0:
                    file[at] = static_cast<RwUInt8>(next());
                    break;
                case 1:
                    file[at] = static_cast<RwUInt8>(next() % 4);
                    break;
                default:
                    file[at] = 0xff;
                    break;
            }
        }
        RwClump* clump = readClump(file);
        takeError();
        if (clump == nullptr) continue;
        ++read;
        written(clump);
        takeError();
        RwClumpDestroy(clump);
    }
    EXPECT_GT(read, 0);
    EXPECT_EQ(liveObjects(), before);
}
} // namespace
}  // namespace rpclumpstream_test
