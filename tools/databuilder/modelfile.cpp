/*
 * Builds small clumps from frames, materials and pre-lit geometry, and turns a finished clump into
 * bytes. The builders share one path: makeMaterial gives a material, boxGeometry or the grid loop
 * fills a geometry, and addAtomic binds it to a frame and a clump. Ownership follows that path: a
 * builder drops its own reference once the next object holds one, so after the frames are linked
 * below the clump's root a failure needs only RwClumpDestroy. NameFrame and AttachHierarchy put
 * plugin data on frames that already exist. WriteModel comes last and leaves the clump as it found
 * it.
 */
#include "tools/databuilder/modelfile.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpuserdata.h"
#include "tools/databuilder/enginesession.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <utility>
#include <vector>

namespace databuilder
{

namespace
{

// Null only when the material itself cannot be made; if the texture fails, the material comes back
// without one. The caller holds a reference and releases it once the geometry has taken its own.
RwMaterial* makeMaterial(RwColorRGBA colour, const char* texture)
{
    RwMaterial* m = RwMaterialCreate();
    if (m == nullptr) return nullptr;
    m->color = colour;
    if (texture != nullptr)
    {
        RwTexture* t = RwTextureCreate(nullptr);
        if (t != nullptr)
        {
            RwTextureSetName(t, texture);
            RwTextureSetFilterMode(t, rwFILTERLINEAR);
            RwMaterialSetTexture(m, t);
            RwTextureDestroy(t);
        }
    }
    return m;
}

struct Face
{
    RwV3d corners[4]; // counter-clockwise seen from outside
    RwV3d normal;
    RwMaterial* material;
    RwColorRGBA preLit;
};

// An unlocked geometry of the faces, with its bounding sphere.
RwGeometry* boxGeometry(const std::vector<Face>& faces)
{
    // Each face gets four vertices of its own, because faces that meet at an edge differ in normal
    // and pre-lit colour. A box's six faces make 24 vertices and 12 triangles.
    const auto n = static_cast<RwInt32>(faces.size());
    RwGeometry* g = RwGeometryCreate(4 * n, 2 * n,
                                     rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT |
                                         rwGEOMETRYNORMALS | rwGEOMETRYMODULATEMATERIALCOLOR);
    if (g == nullptr) return nullptr;
    RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
    // v runs downwards, so the first two corners, the lower ones on an upright face, get v = 1.
    const RwTexCoords uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (RwInt32 f = 0; f < n; ++f)
    {
        const Face& face = faces[static_cast<std::size_t>(f)];
        for (int i = 0; i < 4; ++i)
        {
            mt->verts[4 * f + i] = face.corners[i];
            mt->normals[4 * f + i] = face.normal;
            g->preLitColors[4 * f + i] = face.preLit;
            g->texCoords[0][4 * f + i] = uv[i];
        }
        // Splits the quad between corners 0 and 2: face 1 starts at vertex 4 and gives triangles
        // 4, 5, 6 and 4, 6, 7, both with the face's winding.
        const auto b = static_cast<RwUInt16>(4 * f);
        RwGeometrySetTriangleVertices(g, &g->triangles[2 * f], b, static_cast<RwUInt16>(b + 1),
                                      static_cast<RwUInt16>(b + 2));
        RwGeometrySetTriangleVertices(g, &g->triangles[2 * f + 1], b, static_cast<RwUInt16>(b + 2),
                                      static_cast<RwUInt16>(b + 3));
        RwGeometrySetTriangleMaterial(g, &g->triangles[2 * f], face.material);
        RwGeometrySetTriangleMaterial(g, &g->triangles[2 * f + 1], face.material);
    }
    // The positions must be in place before the sphere is computed, and the triangles with their
    // materials before the unlock, which builds the meshes from them.
    RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
    RwGeometryUnlock(g);
    return g;
}

// The six faces of the box [lo, hi]; `front` (the -z face) may differ.
std::vector<Face> boxFaces(RwV3d lo, RwV3d hi, RwMaterial* sides, RwMaterial* front)
{
    const RwColorRGBA top{255, 255, 255, 255}, side{220, 220, 220, 255}, low{150, 150, 150, 255};
    // Corners 0 to 3 go round the low z end and 4 to 7 repeat them at high z. Each face below
    // lists its corners so that the winding agrees with its normal: for +y, p[3] to p[7] runs
    // along +z and p[7] to p[6] along +x, and z cross x is +y.
    const RwV3d p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                        {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                        {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    return {
        {{p[1], p[0], p[3], p[2]}, {0, 0, -1}, front, side}, // -z
        {{p[4], p[5], p[6], p[7]}, {0, 0, 1}, sides, side},  // +z
        {{p[0], p[4], p[7], p[3]}, {-1, 0, 0}, sides, side}, // -x
        {{p[5], p[1], p[2], p[6]}, {1, 0, 0}, sides, side},  // +x
        {{p[3], p[7], p[6], p[2]}, {0, 1, 0}, sides, top},   // +y
        {{p[0], p[1], p[5], p[4]}, {0, -1, 0}, sides, low},  // -y
    };
}

// Uses up the geometry whatever the outcome and treats a null one as failure, so boxGeometry can
// be called right in the argument list.
RwAtomic* addAtomic(RwClump* clump, RwFrame* frame, RwGeometry* geometry)
{
    if (geometry == nullptr) return nullptr;
    RwAtomic* a = RwAtomicCreate();
    if (a == nullptr)
    {
        RwGeometryDestroy(geometry);
        return nullptr;
    }
    RwAtomicSetFrame(a, frame);
    RwAtomicSetGeometry(a, geometry, 0);
    RwGeometryDestroy(geometry); // the atomic holds it
    RwClumpAddAtomic(clump, a);
    return a;
}

} // namespace

RwClump* BuildSampleModel()
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* neck = RwFrameCreate();
    if (clump == nullptr || root == nullptr || neck == nullptr)
    {
        if (clump != nullptr) RwClumpDestroy(clump);
        if (root != nullptr) RwFrameDestroy(root);
        if (neck != nullptr) RwFrameDestroy(neck);
        return nullptr;
    }
    // From here root hangs on the clump and neck on root, so a later failure destroys only the
    // clump.
    RwClumpSetFrame(clump, root);
    RwFrameAddChild(root, neck);
    // The body box is 2 high, so neck sits on its top; the head box is given in neck's space and
    // reaches 2 + 0.8 = 2.8.
    const RwV3d neckAt{0, 2, 0};
    RwFrameTranslate(neck, &neckAt, 0);

    RwMaterial* stripes = makeMaterial({255, 255, 255, 255}, "stripes");
    RwMaterial* red = makeMaterial({230, 40, 40, 255}, nullptr);
    RwMaterial* yellow = makeMaterial({250, 210, 40, 255}, nullptr);
    bool ok = stripes != nullptr && red != nullptr && yellow != nullptr;
    if (ok)
        ok = addAtomic(clump, root,
                       boxGeometry(boxFaces({-0.6f, 0, -0.4f}, {0.6f, 2, 0.4f}, stripes, red))) !=
                 nullptr &&
             addAtomic(clump, neck,
                       boxGeometry(boxFaces({-0.4f, 0, -0.4f}, {0.4f, 0.8f, 0.4f}, yellow,
                                            yellow))) != nullptr;
    // Runs on success and failure alike, since the geometries hold references of their own.
    for (RwMaterial* m : {stripes, red, yellow})
        if (m != nullptr) RwMaterialDestroy(m);
    if (!ok)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

RwTexture* NamedTexture(const char* name)
{
    // Made without a raster; the caller owns the returned reference.
    RwTexture* t = RwTextureCreate(nullptr);
    if (t == nullptr) return nullptr;
    RwTextureSetName(t, name);
    RwTextureSetFilterMode(t, rwFILTERLINEAR);
    return t;
}

bool NameFrame(RwFrame* frame, const char* name)
{
    // A negative offset means the user-data plugin is not attached, so the frame has no extension
    // to write into.
    const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
    if (frame == nullptr || name == nullptr || offset < 0) return false;
    constexpr RwUInt32 hint = 0x3011f;
    auto* ext = reinterpret_cast<RwUserDataExtension*>(reinterpret_cast<RwUInt8*>(frame) + offset);
    auto* strings = static_cast<RwChar**>(RwCalloc(1, sizeof(RwChar*), hint));
    auto* table = static_cast<RwUserDataArray*>(RwMalloc(sizeof(RwUserDataArray), hint));
    auto* copy = static_cast<RwChar*>(RwMalloc(std::strlen(name) + 1, hint));
    if (strings == nullptr || table == nullptr || copy == nullptr)
    {
        RwFree(strings);
        RwFree(table);
        RwFree(copy);
        return false;
    }
    std::strcpy(copy, name);
    strings[0] = copy;
    table[0] = {nullptr, rwUSERDATASTRING, 1, strings};
    // The extension now holds the blocks, so the caller's string may go away. Its arrays are
    // replaced, not added to: the frame should carry no user data before this call.
    ext->numArrays = 1;
    ext->arrays = table;
    return true;
}

bool AttachHierarchy(RwFrame* root, RwInt32 count, const RwUInt32* flags, const RwInt32* ids)
{
    RwHierarchy* h = RwHierarchyCreate(count, flags, ids, rwHIERARCHYUPDATEMODELLINGMATRICES,
                                       static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)));
    if (h == nullptr) return false;
    // This must come before the attach call, which is given only the hierarchy and finds the
    // frames through it. The child frames have to be linked below root by then.
    RwFrameSetHierarchy(root, h);
    RwHierarchyAttachFrames(h);
    return true;
}

// A null clump passes straight through, so a builder's result can be handed in unchecked. After a
// failure the clump passed in is gone; callers go on with the answer only.
RwClump* AddPlacedFrames(RwClump* clump, const std::vector<PlacedFrame>& frames)
{
    if (clump == nullptr) return nullptr;
    const RwV3d up{0, 1, 0};
    for (const PlacedFrame& f : frames)
    {
        RwFrame* child = RwFrameCreate();
        if (child == nullptr)
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
        RwFrameAddChild(RwClumpGetFrame(clump), child);
        // Turns first and moves second: with at = (5, 0, 0) and a turn of 90 the child still
        // stands at (5, 0, 0). The other order would swing its position about the root's axis.
        RwFrameRotate(child, &up, f.turn, rwCOMBINEREPLACE);
        RwFrameTranslate(child, &f.at, rwCOMBINEPOSTCONCAT);
        if (!NameFrame(child, f.name.c_str()))
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
    }
    return clump;
}

// Unlike AddPlacedFrames, this leaves the clump alive on failure and its fate to the caller.
bool AddBox(RwClump* clump, RwFrame* frame, RwV3d lo, RwV3d hi, RwColorRGBA colour,
            const char* texture)
{
    RwMaterial* material = makeMaterial(colour, texture);
    if (material == nullptr) return false;
    const bool ok =
        addAtomic(clump, frame, boxGeometry(boxFaces(lo, hi, material, material))) != nullptr;
    RwMaterialDestroy(material); // the geometry holds it
    return ok;
}

RwClump* BuildBoxModel(RwV3d lo, RwV3d hi, RwColorRGBA colour, const char* texture,
                       const std::vector<const char*>& children)
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    if (clump == nullptr || root == nullptr)
    {
        if (clump != nullptr) RwClumpDestroy(clump);
        if (root != nullptr) RwFrameDestroy(root);
        return nullptr;
    }
    RwClumpSetFrame(clump, root);
    bool ok = true;
    for (const char* name : children)
    {
        RwFrame* child = RwFrameCreate();
        if (child == nullptr)
        {
            ok = false;
            break;
        }
        RwFrameAddChild(root, child);
        const RwV3d top{(lo.x + hi.x) / 2, hi.y, (lo.z + hi.z) / 2};
        RwFrameTranslate(child, &top, 0);
        // Once a name fails, ok stays false, which skips the box and leads to the clump's
        // destruction below.
        ok = ok && NameFrame(child, name);
    }
    ok = ok && AddBox(clump, root, lo, hi, colour, texture);
    if (!ok)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

RwClump* BuildGridModel(int frames, int atomics, int vertices)
{
    // The clump needs a root frame, and atomic a sits on chain[a], so atomics cannot outnumber
    // frames. Asking for 0 frames and 5 atomics gives one of each.
    frames = std::max(frames, 1);
    atomics = std::clamp(atomics, 1, frames);
    RwClump* clump = RwClumpCreate();
    if (clump == nullptr) return nullptr;
    std::vector<RwFrame*> chain;
    for (int i = 0; i < frames; ++i)
    {
        RwFrame* f = RwFrameCreate();
        if (f == nullptr)
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
        if (i == 0)
            RwClumpSetFrame(clump, f);
        else
            RwFrameAddChild(chain.back(), f);
        // The step is relative to the parent, so frame i ends up at x = 0.5 * i.
        const RwV3d step{0.5f, 0, 0};
        if (i > 0) RwFrameTranslate(f, &step, 0);
        chain.push_back(f);
    }
    RwMaterial* material = makeMaterial({255, 255, 255, 255}, "floor");
    if (material == nullptr)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    // Vertices along one edge, rounded down: 1000 vertices over 4 atomics is 250 each, so side is
    // 15, with 225 vertices and 392 triangles. The lower limit keeps side - 1 from being zero in
    // the divisions below; the upper one keeps 255 * 255 = 65025 vertices within 16-bit indices
    // and x and z within a colour byte.
    const int side =
        std::clamp(static_cast<int>(std::sqrt(static_cast<double>(vertices / atomics))), 2, 255);
    bool ok = true;
    for (int a = 0; a < atomics && ok; ++a)
    {
        const RwInt32 numVertices = side * side;
        const RwInt32 numTriangles = 2 * (side - 1) * (side - 1);
        RwGeometry* g = RwGeometryCreate(numVertices, numTriangles,
                                         rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED |
                                             rwGEOMETRYPRELIT | rwGEOMETRYNORMALS);
        if (g == nullptr)
        {
            ok = false;
            break;
        }
        RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
            {
                const int v = z * side + x;
                const RwReal fx = static_cast<RwReal>(x) / static_cast<RwReal>(side - 1);
                const RwReal fz = static_cast<RwReal>(z) / static_cast<RwReal>(side - 1);
                mt->verts[v] = {fx, std::sin(fx * 6.0f) * 0.1f, fz};
                mt->normals[v] = {0, 1, 0};
                g->preLitColors[v] = {static_cast<RwUInt8>(x), static_cast<RwUInt8>(z), 128, 255};
                g->texCoords[0][v] = {fx, fz};
            }
        RwInt32 t = 0;
        for (int z = 0; z + 1 < side; ++z)
            for (int x = 0; x + 1 < side; ++x)
            {
                // With side 15, the cell at x = 1, z = 1 has v = 16 and up = 31 and gives
                // triangles 16, 31, 32 and 16, 32, 17, both facing +y. t moves on only in the
                // material call, after the same triangle's vertices are set.
                const auto v = static_cast<RwUInt16>(z * side + x);
                const auto up = static_cast<RwUInt16>(v + side);
                RwGeometrySetTriangleVertices(g, &g->triangles[t], v, up,
                                              static_cast<RwUInt16>(up + 1));
                RwGeometrySetTriangleMaterial(g, &g->triangles[t++], material);
                RwGeometrySetTriangleVertices(g, &g->triangles[t], v, static_cast<RwUInt16>(up + 1),
                                              static_cast<RwUInt16>(v + 1));
                RwGeometrySetTriangleMaterial(g, &g->triangles[t++], material);
            }
        RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
        RwGeometryUnlock(g);
        ok = addAtomic(clump, chain[static_cast<std::size_t>(a)], g) != nullptr;
    }
    RwMaterialDestroy(material);
    if (!ok)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

std::vector<std::uint8_t> WriteModel(RwClump* clump, std::string& error, bool meshChunks)
{
    // Meshes are left out by hiding each geometry's header while writing.
    std::vector<std::pair<RwGeometry*, RwMeshHeader*>> hidden;
    // The callback captures nothing so that it can be a plain function pointer; the list travels
    // through data. Where atomics share a geometry, the second visit finds the header already null
    // and skips it, so the saved pointer is kept once.
    if (!meshChunks)
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* a, void* data) -> RwAtomic*
            {
                auto* list = static_cast<std::vector<std::pair<RwGeometry*, RwMeshHeader*>>*>(data);
                RwGeometry* g = RwAtomicGetGeometry(a);
                if (g != nullptr && g->meshHeader != nullptr)
                {
                    list->emplace_back(g, g->meshHeader);
                    g->meshHeader = nullptr;
                }
                return a;
            },
            &hidden);
    std::vector<std::uint8_t> bytes =
        WriteToMemory([&](RwStream* s) { return RwClumpStreamWrite(clump, s) != nullptr; });
    // Done even when the write failed, because the clump still belongs to the caller and needs its
    // meshes.
    for (auto& [g, header] : hidden)
        g->meshHeader = header;
    if (bytes.empty()) error = "the engine's clump writer failed";
    return bytes;
}

} // namespace databuilder
