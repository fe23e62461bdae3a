/*
 * Builds a clump whose single mesh is bent by five joints, and saves it as a model file. Vertices
 * and triangles are first gathered in a plain body, the hips box and then both legs, and are then
 * copied into a geometry together with a skin holding weights, bone numbers and inverse bind
 * matrices. Bone numbers are indices into the joint tables, so frames, matrices and hierarchy must
 * all keep that order. The geometry is made before the atomic and the hierarchy, and a failure at
 * any step gives back null with everything made so far released.
 */
#include "tools/databuilder/skinnedfigure.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"

#include <array>
#include <cmath>
#include <vector>

namespace databuilder
{

namespace
{

// One vertex of the body before it becomes geometry.
struct BodyVertex
{
    // In the root joint's space, as the inverse bind matrices expect.
    RwV3d position;
    RwV3d normal;
    RwColorRGBA colour;
    RwMatrixWeights weights;
    // Four bone indices, one to a byte; the lowest byte goes with the first weight.
    RwUInt32 bones;
};

// Triangles index the vertices with 16 bits. The figure needs 24 + 2 * 20 = 64 vertices and 12 + 2
// * 34 = 80 triangles.
struct Body
{
    std::vector<BodyVertex> vertices;
    std::vector<std::array<RwUInt16, 3>> triangles;
};

// Bones 0, 1 and 3 pack to 0x00030100. Each index must fit in a byte, or it would spill into its
// neighbour.
RwUInt32 packBones(int b0, int b1, int b2 = 0)
{
    return static_cast<RwUInt32>(b0) | static_cast<RwUInt32>(b1) << 8 |
           static_cast<RwUInt32>(b2) << 16;
}

// Weights as listed, with their bones; zero weights are left at the end.
void setWeights(BodyVertex& v, const int bones[3], const float weights[3])
{
    float w[4] = {0, 0, 0, 0};
    int b[4] = {0, 0, 0, 0};
    int n = 0;
    // Closes the gaps: weights {0, 0.5, 0.5} for bones {0, 1, 2} become {0.5, 0.5, 0, 0} with
    // bones 1, 2, 0, 0. The spare slots name bone 0 but carry no weight.
    for (int k = 0; k < 3; ++k)
        if (weights[k] > 0)
        {
            w[n] = weights[k];
            b[n] = bones[k];
            ++n;
        }
    v.weights = {w[0], w[1], w[2], w[3]};
    v.bones = packBones(b[0], b[1], b[2]);
}

// Splits along the diagonal from a to c; both halves keep the winding of a, b, c, d, so the
// caller's corner order decides which side faces out.
void quad(Body& body, RwUInt16 a, RwUInt16 b, RwUInt16 c, RwUInt16 d)
{
    body.triangles.push_back({a, b, c});
    body.triangles.push_back({a, c, d});
}

// The hips box: 24 vertices with face normals.
void addHips(Body& body)
{
    const float* lo = skinnedHipsLow;
    const float* hi = skinnedHipsHigh;
    const RwV3d p[8] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]},
                        {lo[0], hi[1], lo[2]}, {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]},
                        {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
    // Corners are listed so that (second - first) x (third - first) points along the face's
    // normal. A face listed the other way round would be wound inward.
    const struct
    {
        int c[4];
        RwV3d n;
    } faces[6] = {{{1, 0, 3, 2}, {0, 0, -1}}, {{4, 5, 6, 7}, {0, 0, 1}},
                  {{0, 4, 7, 3}, {-1, 0, 0}}, {{5, 1, 2, 6}, {1, 0, 0}},
                  {{3, 7, 6, 2}, {0, 1, 0}},  {{0, 1, 5, 4}, {0, -1, 0}}};
    // Hips 0, left thigh 1, right thigh 3.
    const int bones[3] = {0, 1, 3};
    // Each set of weights adds up to 1, so that a vertex keeps its place in the bind pose.
    const float lower[3] = {0.6f, 0.2f, 0.2f};
    const float upper[3] = {1, 0, 0};
    for (const auto& f : faces)
    {
        const auto first = static_cast<RwUInt16>(body.vertices.size());
        for (int i = 0; i < 4; ++i)
        {
            BodyVertex v{};
            v.position = p[f.c[i]];
            v.normal = f.n;
            v.colour = {230, 60, 50, 255};
            // The sign of y tells the lower corners (-0.1) from the upper ones (0.6), so the box
            // has to reach below the joint for the thighs to pull on it.
            setWeights(v, bones, p[f.c[i]].y < 0 ? lower : upper);
            body.vertices.push_back(v);
        }
        quad(body, first, static_cast<RwUInt16>(first + 1), static_cast<RwUInt16>(first + 2),
             static_cast<RwUInt16>(first + 3));
    }
}

// A leg of square rings hanging from its hip joint at x, with a cap at the
// foot; thigh and shin are bones `thigh` and `thigh` + 1.
void addLeg(Body& body, float x, int thigh)
{
    const float h = skinnedLegHalfWidth;
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}}; // (x, z)
    const int bones[3] = {0, thigh, thigh + 1};
    // Index of this leg's first vertex, taken before any is added: 24 for the first leg and 44 for
    // the second.
    const auto first = static_cast<RwUInt16>(body.vertices.size());
    for (int r = 0; r < skinnedLegRings; ++r)
        for (const auto& c : corners)
        {
            BodyVertex v{};
            // Only x comes from the hip joint; the ring heights count from the root's own y = 0.
            v.position = {x + c[0], skinnedLegRingHeight[r], c[1]};
            const float len = std::sqrt(c[0] * c[0] + c[1] * c[1]);
            // Normals point outward along the corner's diagonal with no y part. The foot cap
            // shares the last ring's vertices and so has these sideways normals too.
            v.normal = {c[0] / len, 0, c[1] / len};
            // Rings 0 and 1 are blue and the rest yellow, so the colour changes over between
            // heights -0.25 and -0.5.
            v.colour = r < 2 ? RwColorRGBA{60, 90, 220, 255} : RwColorRGBA{240, 200, 60, 255};
            setWeights(v, bones, skinnedLegRingWeights[r]);
            body.vertices.push_back(v);
        }
    // The faces between rings, wound as the hips box's faces are.
    for (int r = 0; r + 1 < skinnedLegRings; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const auto top = static_cast<RwUInt16>(first + 4 * r);
            const auto bottom = static_cast<RwUInt16>(top + 4);
            // The fourth side closes back to corner 0: in the first leg's top band it uses
            // vertices 27, 24, 28 and 31.
            const auto c1 = static_cast<RwUInt16>((c + 1) % 4);
            quad(body, static_cast<RwUInt16>(top + c), static_cast<RwUInt16>(top + c1),
                 static_cast<RwUInt16>(bottom + c1), static_cast<RwUInt16>(bottom + c));
        }
    // Only the lower end is capped. The top ring, at y = 0, lies within the height of the hips
    // box.
    const auto foot = static_cast<RwUInt16>(first + 4 * (skinnedLegRings - 1));
    quad(body, foot, static_cast<RwUInt16>(foot + 1), static_cast<RwUInt16>(foot + 2),
         static_cast<RwUInt16>(foot + 3));
}

// Returns a geometry the caller must release, or null. The geometry is created locked and has to
// be filled before it is unlocked.
RwGeometry* bodyGeometry(const Body& body, RwMaterial* material)
{
    const auto nv = static_cast<RwInt32>(body.vertices.size());
    const auto nt = static_cast<RwInt32>(body.triangles.size());
    RwGeometry* g = RwGeometryCreate(nv, nt,
                                     rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYNORMALS |
                                         rwGEOMETRYMODULATEMATERIALCOLOR);
    if (g == nullptr) return nullptr;
    RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
    std::vector<RwMatrixWeights> weights;
    std::vector<RwUInt32> bones;
    for (RwInt32 i = 0; i < nv; ++i)
    {
        const BodyVertex& v = body.vertices[static_cast<std::size_t>(i)];
        mt->verts[i] = v.position;
        mt->normals[i] = v.normal;
        g->preLitColors[i] = v.colour;
        weights.push_back(v.weights);
        bones.push_back(v.bones);
    }
    for (RwInt32 t = 0; t < nt; ++t)
    {
        const auto& tri = body.triangles[static_cast<std::size_t>(t)];
        RwGeometrySetTriangleVertices(g, &g->triangles[t], tri[0], tri[1], tri[2]);
        RwGeometrySetTriangleMaterial(g, &g->triangles[t], material);
    }
    // Needs the positions filled in, and covers the bind pose only.
    RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
    RwGeometryUnlock(g);

    // Each bone's inverse bind matrix takes the root's space to the joint's:
    // the bind pose has no turns, so it is a translation by minus the joint's
    // position below the root.
    RwMatrix inverse[figureJointCount];
    RwV3d joint[figureJointCount];
    for (int j = 0; j < figureJointCount; ++j)
    {
        // A joint's position is its parent's plus its own offset, so the tables must list parents
        // before children.
        const int parent = figureJointParents[j];
        joint[j] = parent < 0 ? RwV3d{0, 0, 0}
                              : RwV3d{joint[parent].x + figureJointOffsets[j][0],
                                      joint[parent].y + figureJointOffsets[j][1],
                                      joint[parent].z + figureJointOffsets[j][2]};
        _rwMatrixSetIdentity(&inverse[j]);
        inverse[j].pos = {-joint[j].x, -joint[j].y, -joint[j].z};
        // The position was written directly into an identity matrix, so it must be marked as
        // changed; a pure translation is still orthonormal.
        RwMatrixMarkChanged(&inverse[j]);
        inverse[j].flags = rwMATRIXTYPEORTHONORMAL;
    }
    RwSkin* skin = RwSkinCreate(nv, figureJointCount, weights.data(), bones.data(), inverse);
    if (skin == nullptr || RwGeometrySetSkin(g, skin) == nullptr)
    {
        // A skin that was not attached is still ours to destroy; once attached, it goes with the
        // geometry.
        if (skin != nullptr) RwSkinDestroy(skin);
        RwGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

} // namespace

RwClump* BuildSkinnedFigure()
{
    RwClump* clump = RwClumpCreate();
    if (clump == nullptr) return nullptr;
    RwFrame* frames[figureJointCount] = {};
    for (int j = 0; j < figureJointCount; ++j)
    {
        frames[j] = RwFrameCreate();
        if (frames[j] == nullptr)
        {
            // The clump has no frame yet and would not free them. Each frame is linked to its
            // parent before the next is made, so destroying the root's tree reaches them all.
            if (frames[0] != nullptr) RwFrameDestroyHierarchy(frames[0]);
            RwClumpDestroy(clump);
            return nullptr;
        }
        const RwV3d offset{figureJointOffsets[j][0], figureJointOffsets[j][1],
                           figureJointOffsets[j][2]};
        RwFrameTranslate(frames[j], &offset, rwCOMBINEREPLACE);
        // The hierarchy finds its frames by these ids when it is attached below, so both must use
        // the same table.
        RwFrameSetNodeId(frames[j], figureJointIds[j]);
        if (figureJointParents[j] >= 0) RwFrameAddChild(frames[figureJointParents[j]], frames[j]);
    }
    RwClumpSetFrame(clump, frames[0]);

    Body body;
    addHips(body);
    // Joints 1 and 3 are the thighs, and each shin is the joint that follows.
    addLeg(body, figureJointOffsets[1][0], 1);
    addLeg(body, figureJointOffsets[3][0], 3);
    RwMaterial* material = RwMaterialCreate();
    // From here each step runs only if the one before it succeeded, so a null hierarchy at the end
    // stands for a failure of any of them.
    RwGeometry* g = material != nullptr ? bodyGeometry(body, material) : nullptr;
    if (material != nullptr) RwMaterialDestroy(material); // the geometry holds it
    RwAtomic* a = g != nullptr ? RwAtomicCreate() : nullptr;
    RwHierarchy* h = a != nullptr
                         ? RwHierarchyCreate(figureJointCount, figureJointFlags, figureJointIds,
                                             rwHIERARCHYUPDATEMODELLINGMATRICES,
                                             static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)))
                         : nullptr;
    // Done even when the hierarchy failed, so that destroying the clump also frees the atomic.
    if (a != nullptr)
    {
        RwAtomicSetFrame(a, frames[0]);
        RwAtomicSetGeometry(a, g, 0);
        RwClumpAddAtomic(clump, a);
        // As a model file read back gives it.
        RwSkinAtomicSetType(a, rwSKINTYPEGENERIC);
    }
    if (g != nullptr) RwGeometryDestroy(g); // the atomic holds it
    if (h == nullptr)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    RwFrameSetHierarchy(frames[0], h);
    RwHierarchyAttachFrames(h);
    return clump;
}

bool WriteSkinnedFigure(const std::filesystem::path& out, std::string& error)
{
    if (SharedEngine(error) == nullptr) return false;
    RwClump* clump = BuildSkinnedFigure();
    if (clump == nullptr)
    {
        error = "cannot make the skinned figure";
        return false;
    }
    const std::vector<std::uint8_t> model = WriteModel(clump, error);
    RwClumpDestroy(clump);
    // An empty model means that the conversion failed, and no file is written.
    return !model.empty() && WriteFileBytes(out / skinnedFigureFile, model, error);
}

} // namespace databuilder
