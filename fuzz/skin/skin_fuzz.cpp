// libFuzzer target: skinned model files. The first byte picks what the rest
// is: 0 a stream holding a clump chunk; 1 the skin extension of a geometry
// (the second byte gives its vertex count, with bit 7 a device-form
// geometry); 2 the old skin data of an atomic whose geometry has that many
// vertices. Every skin read is written back (the size written must be the
// size announced), copied, and blended with a hierarchy of as many nodes as
// it has bones, the way the skinned pipelines blend it. Engine blocks above
// 4 MB are refused. Built by the "fuzz" preset (clang).
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwstream.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpskin.h"
#include "engine/plugins/rpskind3d8.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworldplugin.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Walks the registry's linked list for the entry with the skin plugin's id. Callers use the result
// without a null test, so the skin plugin must be registered with the engine before an input or a
// seed is handled.
RwPluginRegistryEntry* skinEntry(RwPluginRegistry* reg)
{
    for (RwPluginRegistryEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
        if (e->pluginID == rwID_SKINPLUGIN) return e;
    return nullptr;
}

// Writes the skin back, copies the geometry's extension and blends the
// vertices under a hierarchy in a bent pose.
void walkGeometry(RwGeometry* g)
{
    RwSkin* skin = RwGeometryGetSkin(g);
    if (skin == nullptr) return;
    RwPluginRegistryEntry* e = skinEntry(_rwGeometryGetRegistry());
    // The size is asked for before writing, because the writer takes it as an argument and the
    // length of the finished stream is checked against it.
    const RwInt32 size = e->getSizeCB(g, e->offset, e->size);
    // Starts with no buffer, so the stream allocates one as it grows. Closing hands the block back
    // in out, and it is freed here.
    RwMemory out{nullptr, 0};
    if (RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &out))
    {
        const bool written = e->writeCB(s, size, g, e->offset, e->size) != nullptr;
        RwStreamClose(s, &out);
        if (written && out.length != static_cast<RwUInt32>(size)) std::abort();
        RwFree(out.start);
    }
    // The copy has no vertices, so a per-vertex skin cannot belong to it. The copy callback must
    // leave it without one, and finding a skin there aborts the run.
    if (RwGeometry* copy = RwGeometryCreate(0, 0, rwGEOMETRYPOSITIONS))
    {
        e->copyCB(copy, g, e->offset, e->size);
        if (RwGeometryGetSkin(copy) != nullptr) std::abort();
        RwGeometryDestroy(copy);
    }

    // Blending walks positions, bone indices and weights with a single vertex count, so the skin
    // and the geometry must agree on it. A geometry without vertex positions stops here too, after
    // its write and copy have been tried.
    if (skin->numVertices == 0 || skin->numVertices != g->numVertices || skin->numBones < 1 ||
        g->morphTargets == nullptr || g->morphTargets[0].verts == nullptr)
        return;
    RwHierarchy* h = RwHierarchyCreate(skin->numBones, nullptr, nullptr, 0, 36);
    if (h == nullptr) return;
    // Node i is moved i units along y, so node 2 sits at (0, 2, 0). The flags are cleared last, so
    // that nothing the identity call noted about the matrix outlives the move.
    for (RwInt32 i = 0; i < h->numNodes; ++i)
    {
        RwMatrix& m = h->pMatrixArray[i];
        _rwMatrixSetIdentity(&m);
        m.pos = {0.0f, static_cast<RwReal>(i), 0.0f};
        m.flags = 0;
    }
    // The cache belongs to the engine, not to this function. It has to be filled before the job
    // below runs, since the blenders take their bone matrices from it.
    RwMatrix* cache = RwSkinGetMatrixCache();
    _rwSkinComputeMatrices(skin, h, nullptr, cache);
    const auto count = static_cast<std::size_t>(g->numVertices);
    // 24 bytes for each vertex, the same figure as the stride that closes the job; change both
    // together. A geometry of 127 vertices needs 3048 bytes.
    std::vector<RwUInt8> blended(count * 24);
    const RwSkinBlendJob job{g->morphTargets[0].verts,
                             g->morphTargets[0].normals,
                             skin->vertexBoneIndices,
                             skin->vertexWeights,
                             static_cast<RwUInt32>(count),
                             skin->weightsPerVertex,
                             skin->numUsedBones,
                             skin->usedBones,
                             cache,
                             blended.data(),
                             24};
    // Both blenders take the same job and write to the same buffer, so the second run writes over
    // the first.
    _rwSkinBlendPortable(&job);
    _rwSkinBlendSSE(&job);
    RwHierarchyDestroy(h);
}

// Serves as a callback for each atomic of a clump, and returning the atomic keeps that walk going.
// The type query is made just to run it on whatever was read.
RwAtomic* walkAtomic(RwAtomic* atomic, void*)
{
    RwSkinAtomicGetType(atomic);
    if (atomic->geometry != nullptr) walkGeometry(atomic->geometry);
    return atomic;
}

// A geometry of n vertices on a line, with normals, to read a skin onto.
RwGeometry* lineGeometry(RwInt32 n, bool native)
{
    RwGeometry* g = RwGeometryCreate(n, 0, rwGEOMETRYPOSITIONS | rwGEOMETRYNORMALS);
    if (g == nullptr) return nullptr;
    for (RwInt32 v = 0; v < n; ++v)
    {
        g->morphTargets[0].verts[v] = {static_cast<RwReal>(v), 1.0f, 0.0f};
        g->morphTargets[0].normals[v] = {0.0f, 0.0f, 1.0f};
    }
    // Set after the arrays are filled, so that creation still allocates them and the skin reader
    // alone meets the device-form flag.
    if (native) g->flags |= rwGEOMETRYNATIVE;
    return g;
}

// Runs the plugin's read callback directly on the bytes, with no chunk header in front. The result
// tells whether the callback accepted them.
bool readFenced(RwPluginRegistryEntry* e, const std::uint8_t* data, std::size_t size, void* object)
{
    RwMemory memory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (s == nullptr) return false;
    // The limit is set to the input's size for the callback's reads, and the earlier one is put
    // back before the stream closes.
    const RwUInt64 saved = _rwStreamLimitPush(s, static_cast<RwUInt32>(size));
    const bool ok = e->readCB(s, static_cast<RwInt32>(size), object, e->offset, e->size) != nullptr;
    _rwStreamLimitPop(s, saved);
    RwStreamClose(s, &memory);
    return ok;
}

void readGeometryExtension(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return;
    // The low seven bits give 0 to 127 vertices and bit 7 the device form: 0x84 makes a
    // device-form geometry of 4 vertices.
    RwGeometry* g = lineGeometry(data[0] & 0x7f, (data[0] & 0x80) != 0);
    if (g == nullptr) return;
    if (readFenced(skinEntry(_rwGeometryGetRegistry()), data + 1, size - 1, g)) walkGeometry(g);
    RwGeometryDestroy(g);
}

void readOldForm(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return;
    // Bit 7 is masked off and has no effect here, so 0x84 and 0x04 both give 4 plain vertices.
    RwGeometry* g = lineGeometry(data[0] & 0x7f, false);
    if (g == nullptr) return;
    RwAtomic* a = RwAtomicCreate();
    if (a != nullptr)
    {
        // The geometry is attached before the read, because the callback receives just the atomic
        // and must reach the vertices through it.
        RwAtomicSetGeometry(a, g, 0);
        if (readFenced(skinEntry(_rwAtomicGetRegistry()), data + 1, size - 1, a))
            walkAtomic(a, nullptr);
        RwAtomicDestroy(a);
    }
    // Gives back the reference from creation; the atomic held one of its own.
    RwGeometryDestroy(g);
}

void readClump(const std::uint8_t* data, std::size_t size)
{
    RwMemory memory{const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (s == nullptr) return;
    RwClump* clump = nullptr;
    // The search leaves the stream just past the clump's chunk header, where the clump reader
    // expects to start.
    if (RwStreamFindChunk(s, rwID_CLUMP, nullptr, nullptr)) clump = RwClumpStreamRead(s);
    RwStreamClose(s, &memory);
    if (clump == nullptr) return;
    RwClumpForAllAtomics(clump, walkAtomic, nullptr);
    RwClumpDestroy(clump);
}

// The folder must already exist. A file that cannot be opened is skipped without a word.
void save(const char* folder, const std::string& name, const std::vector<RwUInt8>& bytes)
{
    const std::string path = std::string(folder) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Low byte first, whatever the host's order: 0x1c020065 becomes 65 00 02 1c.
void putWord(std::vector<RwUInt8>& b, RwUInt32 w)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<RwUInt8>(w >> (8 * i)));
}

void putReal(std::vector<RwUInt8>& b, RwReal r)
{
    // Copies the bit pattern rather than converting the value, so 1.0 is stored as 00 00 80 3f.
    RwUInt32 w;
    std::memcpy(&w, &r, 4);
    putWord(b, w);
}

// Seeds: a skinned model with split data, its geometry's extension, the old
// form and the device form.
void writeSeeds(const char* folder)
{
    constexpr RwInt32 n = 6;
    RwMatrixWeights w[n];
    RwUInt32 idx[n];
    RwMatrix inverse[3];
    for (RwInt32 v = 0; v < n; ++v)
    {
        // Three patterns with one, three and four weights in use, each summing to 1. Six vertices
        // use every pattern twice.
        w[v] = v % 3 == 0   ? RwMatrixWeights{1, 0, 0, 0}
               : v % 3 == 1 ? RwMatrixWeights{0.5f, 0.3f, 0.2f, 0}
                            : RwMatrixWeights{0.4f, 0.3f, 0.2f, 0.1f};
        // One bone index per byte, lowest first: vertex 1 gets 0x00010201, that is bones 1, 2, 1
        // and 0. All stay below the three bones made here.
        idx[v] = 0x00010200u + static_cast<RwUInt32>(v % 3);
    }
    for (int b = 0; b < 3; ++b)
    {
        _rwMatrixSetIdentity(&inverse[b]);
        // The opposite of the offset walkGeometry gives to node b.
        inverse[b].pos = {0.0f, -static_cast<RwReal>(b), 0.0f};
    }

    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    RwGeometry* g = RwGeometryCreate(n, 2, rwGEOMETRYPOSITIONS | rwGEOMETRYNORMALS);
    for (RwInt32 v = 0; v < n; ++v)
    {
        g->morphTargets[0].verts[v] = {static_cast<RwReal>(v % 2), static_cast<RwReal>(v / 2), 0};
        g->morphTargets[0].normals[v] = {0, 0, 1};
    }
    RwMaterial* material = RwMaterialCreate();
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 1, 2);
    RwGeometrySetTriangleVertices(g, &g->triangles[1], 3, 4, 5);
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], material);
    RwGeometrySetTriangleMaterial(g, &g->triangles[1], material);
    // The triangles keep their own references to the material, so the creator's can go.
    RwMaterialDestroy(material);
    // Unlocking builds the meshes from the triangles, so it must follow their vertices and
    // materials.
    RwGeometryUnlock(g);
    RwSkin* skin = RwSkinCreate(n, 3, w, idx, inverse);
    RwSkinSetSplitData(skin, 2, 3, 2, 3);
    RwGeometrySetSkin(g, skin);
    RwAtomic* atomic = RwAtomicCreate();
    RwAtomicSetFrame(atomic, RwClumpGetFrame(clump));
    RwAtomicSetGeometry(atomic, g, 0);
    RwClumpAddAtomic(clump, atomic);
    RwAtomicEnableMaterialEffects(atomic);
    RwMemory model{nullptr, 0};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &model);
    RwClumpStreamWrite(clump, s);
    RwStreamClose(s, &model);
    // The leading 0 is the selector that sends the rest to readClump.
    std::vector<RwUInt8> bytes = {0};
    bytes.insert(bytes.end(), model.start, model.start + model.length);
    save(folder, "model", bytes);
    RwFree(model.start);

    RwPluginRegistryEntry* e = skinEntry(_rwGeometryGetRegistry());
    RwMemory ext{nullptr, 0};
    s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &ext);
    e->writeCB(s, e->getSizeCB(g, e->offset, e->size), g, e->offset, e->size);
    RwStreamClose(s, &ext);
    // Selector 1, then the vertex count, which must equal the skin's or walkGeometry stops before
    // blending.
    bytes = {1, static_cast<RwUInt8>(n)};
    bytes.insert(bytes.end(), ext.start, ext.start + ext.length);
    save(folder, "extension", bytes);
    RwFree(ext.start);
    RwGeometryDestroy(g);
    RwClumpDestroy(clump);

    // Built by hand: two words, an index word and four weights per vertex, then 76 bytes for each
    // of three bones, 358 bytes in all with the two leading ones.
    bytes = {2, static_cast<RwUInt8>(n)};
    putWord(bytes, 3);
    putWord(bytes, 0);
    for (RwInt32 v = 0; v < n; ++v)
        putWord(bytes, idx[v]);
    for (RwInt32 v = 0; v < n; ++v)
    {
        putReal(bytes, w[v].w0);
        putReal(bytes, w[v].w1);
        putReal(bytes, w[v].w2);
        putReal(bytes, w[v].w3);
    }
    for (int b = 0; b < 3; ++b)
    {
        for (int k = 0; k < 3; ++k)
            putWord(bytes, 0);
        // The same matrix as inverse[b], with the position as its last row. Each row of three
        // reals is followed by a zero word.
        const RwReal rows[4][3] = {
            {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -static_cast<RwReal>(b), 0}};
        for (int r = 0; r < 4; ++r)
        {
            for (int k = 0; k < 3; ++k)
                putReal(bytes, rows[r][k]);
            putWord(bytes, 0);
        }
    }
    save(folder, "old-form", bytes);

    // Four vertices with bit 7 set, then a chunk header whose length of 8 covers the two words
    // after it.
    bytes = {1, 0x84};
    putWord(bytes, rwID_STRUCT);
    putWord(bytes, 8);
    putWord(bytes, 0x1c020065u);
    putWord(bytes, 8);
    putWord(bytes, 3);
    save(folder, "device-form", bytes);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::start({RwWorldPluginRegister, RwAnimationToolkitRegister, RwHierarchyPluginRegister,
                       RwSkinPluginRegister, RwMaterialEffectsPluginRegister},
                      0, 0, &fuzzengine::cappedMemory);
    // Needs the engine started above. With the variable set, the process writes the seeds and
    // exits without fuzzing.
    if (const char* folder = std::getenv("POMEL_SKIN_WRITE_SEEDS"))
    {
        writeSeeds(folder);
        std::exit(0);
    }
    fuzzengine::clearError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The remainder gives every first byte a reader: 132 goes to readClump, as 0 does.
    switch (data[0] % 3)
    {
        case 0:
            readClump(data + 1, size - 1);
            break;
        case 1:
            readGeometryExtension(data + 1, size - 1);
            break;
        default:
            readOldForm(data + 1, size - 1);
            break;
    }
    // A refused input may leave an engine error behind, which must not carry over to the next one.
    fuzzengine::clearError();
    return 0;
}
