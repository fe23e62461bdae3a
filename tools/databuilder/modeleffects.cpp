/*
 * Makes a spreading ring effect: its model, the description that colours and times it, the link
 * file that refers to that description, and the stage's reads of the model and its animation.
 * BuildRingModel and RingEffectRecord must agree on ringPartName, which the model's frame carries
 * as user data and the description's part names. AddModelEffectReads hands on BuildRingModel as a
 * function without calling it.
 */
#include "tools/databuilder/modeleffects.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/effects/CseEffect.h"
#include "src/effects/SpecEffLink.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/specialeffects.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace databuilder
{

namespace
{

constexpr int ringSegments = 24;

RwChar* copyText(const char* text)
{
    auto* copy = static_cast<RwChar*>(RwMalloc(std::strlen(text) + 1, 0x3011f));
    if (copy != nullptr) std::strcpy(copy, text);
    return copy;
}

// The part's name as the modelling tool stores it: a string array under the
// tool's own array name.
bool namePart(RwFrame* frame, const char* name)
{
    // The offset is negative when the user data plugin is not attached to frames, and the part
    // then cannot be named.
    const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
    if (frame == nullptr || offset < 0) return false;
    auto* ext = reinterpret_cast<RwUserDataExtension*>(reinterpret_cast<RwUInt8*>(frame) + offset);
    auto* strings = static_cast<RwChar**>(RwCalloc(1, sizeof(RwChar*), 0x3011f));
    auto* table = static_cast<RwUserDataArray*>(RwMalloc(sizeof(RwUserDataArray), 0x3011f));
    RwChar* arrayName = copyText(kCsePartUserData);
    RwChar* text = copyText(name);
    // All four blocks are allocated before the extension is touched, so a failed allocation leaves
    // the frame as it was.
    if (strings == nullptr || table == nullptr || arrayName == nullptr || text == nullptr)
    {
        RwFree(strings);
        RwFree(table);
        RwFree(arrayName);
        RwFree(text);
        return false;
    }
    strings[0] = text;
    table[0] = {arrayName, rwUSERDATASTRING, 1, strings};
    // The old count and pointer are overwritten, so the frame must be a new one without user data.
    ext->numArrays = 1;
    ext->arrays = table;
    return true;
}

// The band: an inner and an outer vertex per segment (the seam doubled, so
// that the texture wraps once), faces up and down, in both targets.
RwGeometry* ringGeometry()
{
    RwMaterial* material = RwMaterialCreate();
    if (material == nullptr) return nullptr;
    material->color = {255, 255, 255, 255};
    const RwInt32 vertices = 2 * (ringSegments + 1);
    RwGeometry* g = RwGeometryCreate(vertices, 4 * ringSegments,
                                     rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT |
                                         rwGEOMETRYMODULATEMATERIALCOLOR);
    // A new geometry already has morph target 0, so the added one must come back as index 1.
    if (g != nullptr && RwGeometryAddMorphTargets(g, 1) != 1)
    {
        RwGeometryDestroy(g);
        g = nullptr;
    }
    if (g == nullptr)
    {
        RwMaterialDestroy(material);
        return nullptr;
    }
    RwMorphTarget* narrow = RwGeometryGetMorphTarget(g, 0);
    RwMorphTarget* wide = RwGeometryGetMorphTarget(g, 1);
    for (int s = 0; s <= ringSegments; ++s)
    {
        const float a = 6.2831853f * static_cast<float>(s) / ringSegments;
        const float c = std::cos(a), n = std::sin(a);
        const float u = static_cast<float>(s) / ringSegments;
        for (int edge = 0; edge < 2; ++edge)
        {
            const int v = 2 * s + edge;
            const float r = edge == 0 ? ringInner : ringOuter;
            narrow->verts[v] = {r * c, ringHeight, r * n};
            // Only the radius grows, so blending from narrow to wide moves each vertex straight
            // outwards at one height.
            wide->verts[v] = {r * ringSpread * c, ringHeight, r * ringSpread * n};
            g->preLitColors[v] = {255, 255, 255, 255};
            // U runs from 0 to 4 around the band, one repeat every 6 segments; the doubled seam
            // pair carries 4 where the first pair has 0.
            g->texCoords[0][v] = {u * 4.0f, edge == 0 ? 0.0f : 1.0f};
        }
    }
    for (int s = 0; s < ringSegments; ++s)
    {
        // Inner vertices are even and outer ones odd: segment 0 uses 0 to 3, and segment 23 uses
        // 46 to 49, ending on the doubled seam, so no index wraps back to 0.
        const auto i0 = static_cast<RwUInt16>(2 * s), o0 = static_cast<RwUInt16>(2 * s + 1);
        const auto i1 = static_cast<RwUInt16>(2 * s + 2), o1 = static_cast<RwUInt16>(2 * s + 3);
        RwTriangle* t = &g->triangles[4 * s];
        RwGeometrySetTriangleVertices(g, t, i0, o0, o1);
        RwGeometrySetTriangleVertices(g, t + 1, i0, o1, i1);
        // The same two triangles with their winding reversed, so that back face culling still
        // leaves one side of the band drawn from above and from below.
        RwGeometrySetTriangleVertices(g, t + 2, i0, o1, o0);
        RwGeometrySetTriangleVertices(g, t + 3, i0, i1, o1);
        for (int k = 0; k < 4; ++k)
            RwGeometrySetTriangleMaterial(g, t + k, material);
    }
    for (RwMorphTarget* mt : {narrow, wide})
        RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
    // The geometry is created locked, and unlocking builds its meshes, so this has to follow the
    // last change to the triangles.
    RwGeometryUnlock(g);
    RwMaterialDestroy(material); // the geometry holds it
    return g;
}

// A file written by a writer that only writes to a path, read back.
bool viaFile(const std::string& name, bool (*write)(const SpecEffLink*, const char*),
             const SpecEffLink& link, Bytes& out, std::string& error)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("pomel_model_effects_" + std::to_string(::getpid()) +
                                        "_" + name);
    const bool ok = write(&link, path.c_str()) && ReadFileBytes(path, out, error);
    // The file is removed whether or not the steps before succeeded, and the error_code form keeps
    // a failed removal from throwing or changing the result.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (!ok && error.empty()) error = "cannot write " + name;
    return ok;
}

} // namespace

RwClump* BuildRingModel()
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* part = RwFrameCreate();
    RwGeometry* g = clump != nullptr && root != nullptr && part != nullptr ? ringGeometry() : nullptr;
    RwAtomic* atomic = g != nullptr ? RwAtomicCreate() : nullptr;
    // The creations are chained, so a null atomic stands for a failure at any step; nothing is
    // linked yet, and each object is released by itself.
    if (atomic == nullptr)
    {
        if (g != nullptr) RwGeometryDestroy(g);
        if (part != nullptr) RwFrameDestroy(part);
        if (root != nullptr) RwFrameDestroy(root);
        if (clump != nullptr) RwClumpDestroy(clump);
        return nullptr;
    }
    RwClumpSetFrame(clump, root);
    RwFrameAddChild(root, part);
    RwAtomicSetFrame(atomic, part);
    RwAtomicSetGeometry(atomic, g, 0);
    RwGeometryDestroy(g); // the atomic holds it
    RwClumpAddAtomic(clump, atomic);
    if (!namePart(part, ringPartName))
    {
        // The clump now holds the atomic and both frames, so destroying it releases them all.
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

CseFileRecord RingEffectRecord()
{
    CseFileRecord file;
    // Drawn without depth writes, added to what lies below (blend pair 6:
    // source alpha and one).
    file.parts = {{ringPartName, 0, 0, 0, 1}};
    file.blendPairIndex = 6;
    CseTrackRecord t;
    t.trackId = 1;
    t.startFrame = 0;
    // At 60 frames a second this is 0.6 seconds, the same frame as the last key, where alpha
    // reaches 0.
    t.endFrame = 36;
    t.loop = 0;
    // Frames at 60 a second: the band spreads over a fifth of a second and
    // holds while it fades; the sparks fly from its start; the texture steps
    // from the spark to the soft circle as it spreads.
    const std::int32_t r = ringStartColour[0], g = ringStartColour[1], b = ringStartColour[2];
    t.keys = {{0, r, g, b, 255, 0, "sparks.cps", "spark.png"},
              {12, 255, 150, 40, 200, 1, "", "circle.png"},
              {36, 255, 90, 20, 0, 1, "", ""}};
    file.tracks = {t};
    return file;
}

bool AddModelEffectFiles(std::vector<PackNamedFile>& files, std::string& error)
{
    const std::vector<std::uint8_t> cse = WriteCse(RingEffectRecord());
    if (cse.empty())
    {
        error = "cannot write the ring's description";
        return false;
    }
    files.push_back({std::string("SpecEff\\") + ringEffectFile, cse});
    SpecEffLink link;
    link.Init();
    AddLinkItem(link, ringEffectFile, {0, 0, 0}, 0.0f);
    Bytes sev;
    const bool ok = viaFile(ringEffectLink, SaveSev, link, sev, error);
    // Released before the result is tested, so that both paths free the link. When the link step
    // fails, files already holds the description.
    link.Release();
    if (!ok) return false;
    files.push_back({std::string("SpecEff\\") + ringEffectLink, std::move(sev)});
    return true;
}

void AddModelEffectReads(int stage, std::vector<StageRead>& reads)
{
    if (stage != ringEffectStage) return;
    int worlds = 0;
    // The kind is tested first, so only world entries raise the count; with fewer than two worlds
    // the list stays unchanged.
    for (auto it = reads.begin(); it != reads.end(); ++it)
        if (it->entry.kind == StreamKind::world && ++worlds == 2)
        {
            const StageRead added[] = {
                OwnModel(ringEffectModel, BuildRingModel),
                {{ringEffectAnimation, StreamKind::animation, StreamObject::placeholder, false}}};
            // Inserting can invalidate the iterators, so the loop must end here.
            reads.insert(it + 1, std::begin(added), std::end(added));
            return;
        }
}

} // namespace databuilder
