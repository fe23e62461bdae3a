/*
 * Builds a small jointed figure out of boxes and a walk to go with it, and turns both into model
 * and animation bytes. BuildAnimatedFigure makes the bare clump; the rooted and actor builders put
 * frames above its hips, and the framed ones hang named frames under that new root. Model and walk
 * fit together because both follow the same joint tables, in the same order. The builders return
 * null on failure and otherwise leave the result to the caller to destroy. The engine has to be up
 * first, which WriteAnimatedFigure ensures through SharedEngine.
 */
#include "tools/databuilder/animatedfigure.h"

#include "engine/core/rwframe.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"

#include <cmath>
#include <vector>

namespace databuilder {

namespace {

constexpr float degrees = 3.14159265358979f / 180.0f;

// A pre-lit box [lo, hi] of one material, with normals.
RwGeometry* limbBox(RwV3d lo, RwV3d hi, RwMaterial* material, RwColorRGBA colour)
{
    // Corners 0 to 3 go round the lo.z side and 4 to 7 repeat them at hi.z. The face table relies
    // on this numbering.
    const RwV3d p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                        {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                        {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // Corners run counter-clockwise seen from outside, in step with the normal: in {4, 5, 6, 7}
    // the edges 4 to 5 (+x) and 5 to 6 (+y) cross to +z.
    const struct {
        int c[4];
        RwV3d n;
    } faces[6] = {{{1, 0, 3, 2}, {0, 0, -1}}, {{4, 5, 6, 7}, {0, 0, 1}},
                  {{0, 4, 7, 3}, {-1, 0, 0}}, {{5, 1, 2, 6}, {1, 0, 0}},
                  {{3, 7, 6, 2}, {0, 1, 0}},  {{0, 1, 5, 4}, {0, -1, 0}}};
    // The 8 corners become 24 vertices because each corner is shared by three faces and needs a
    // different normal in each.
    RwGeometry* g = RwGeometryCreate(24, 12, rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT |
                                                 rwGEOMETRYNORMALS |
                                                 rwGEOMETRYMODULATEMATERIALCOLOR);
    if (g == nullptr) return nullptr;
    RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < 4; ++i) {
            mt->verts[4 * f + i] = p[faces[f].c[i]];
            mt->normals[4 * f + i] = faces[f].n;
            g->preLitColors[4 * f + i] = colour;
        }
        // Each face is split along the diagonal from its first to its third corner. Face 2 has b =
        // 8, so triangles 4 and 5 take (8, 9, 10) and (8, 10, 11).
        const auto b = static_cast<RwUInt16>(4 * f);
        RwGeometrySetTriangleVertices(g, &g->triangles[2 * f], b, static_cast<RwUInt16>(b + 1),
                                      static_cast<RwUInt16>(b + 2));
        RwGeometrySetTriangleVertices(g, &g->triangles[2 * f + 1], b, static_cast<RwUInt16>(b + 2),
                                      static_cast<RwUInt16>(b + 3));
        RwGeometrySetTriangleMaterial(g, &g->triangles[2 * f], material);
        RwGeometrySetTriangleMaterial(g, &g->triangles[2 * f + 1], material);
    }
    // The sphere is worked out from the vertices, so this has to follow the loop that fills them.
    RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
    RwGeometryUnlock(g);
    return g;
}

// Hangs one box on a frame; lo and hi are measured from that joint. The atomic joins the clump as
// the last step, so a false return leaves the clump as it was.
bool addLimb(RwClump* clump, RwFrame* frame, RwV3d lo, RwV3d hi, RwColorRGBA colour)
{
    RwMaterial* material = RwMaterialCreate();
    if (material == nullptr) return false;
    // The geometry multiplies by the material colour, and white leaves the pre-lit colour as
    // given.
    material->color = {255, 255, 255, 255};
    RwGeometry* g = limbBox(lo, hi, material, colour);
    RwMaterialDestroy(material); // the geometry holds it
    if (g == nullptr) return false;
    RwAtomic* a = RwAtomicCreate();
    if (a == nullptr) {
        RwGeometryDestroy(g);
        return false;
    }
    RwAtomicSetFrame(a, frame);
    RwAtomicSetGeometry(a, g, 0);
    RwGeometryDestroy(g); // the atomic holds it
    RwClumpAddAtomic(clump, a);
    return true;
}

} // namespace

RwClump* BuildAnimatedFigure()
{
    RwClump* clump = RwClumpCreate();
    if (clump == nullptr) return nullptr;
    RwFrame* frames[figureJointCount] = {};
    for (int j = 0; j < figureJointCount; ++j) {
        frames[j] = RwFrameCreate();
        if (frames[j] == nullptr) {
            for (int k = 0; k < j; ++k)
                if (RwFrameGetParent(frames[k]) == nullptr) RwFrameDestroyHierarchy(frames[k]);
            RwClumpDestroy(clump);
            return nullptr;
        }
        const RwV3d offset{figureJointOffsets[j][0], figureJointOffsets[j][1],
                           figureJointOffsets[j][2]};
        RwFrameTranslate(frames[j], &offset, rwCOMBINEREPLACE);
        RwFrameSetNodeId(frames[j], figureJointIds[j]);
        // A parent has to stand before its children in the tables, since its frame is looked up
        // here and would still be null. A negative parent marks the top joint, which must be joint
        // 0 because frames[0] becomes the clump's frame.
        if (figureJointParents[j] >= 0) RwFrameAddChild(frames[figureJointParents[j]], frames[j]);
    }
    RwClumpSetFrame(clump, frames[0]);

    // The hips, and each leg in two pieces hanging below its joint.
    bool ok = addLimb(clump, frames[0], {-0.4f, -0.1f, -0.2f}, {0.4f, 0.6f, 0.2f},
                      {230, 60, 50, 255});
    // Odd joints get the thicker blue piece and even ones the thinner yellow one, so the tables
    // must list the two pieces of a leg in that order. The first failure ends the loop.
    for (int j = 1; ok && j < figureJointCount; ++j) {
        const float w = (j % 2 == 1) ? 0.1f : 0.08f;
        ok = addLimb(clump, frames[j], {-w, -0.5f, -w}, {w, 0, w},
                     j % 2 == 1 ? RwColorRGBA{60, 90, 220, 255} : RwColorRGBA{240, 200, 60, 255});
    }
    if (!ok || !AttachHierarchy(frames[0], figureJointCount, figureJointFlags, figureJointIds)) {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

// Puts a new frame above the hips, so the whole figure can be moved without touching the joint
// that the walk moves.
RwClump* BuildRootedFigure()
{
    RwClump* clump = BuildAnimatedFigure();
    RwFrame* root = clump != nullptr ? RwFrameCreate() : nullptr;
    if (root == nullptr)
    {
        if (clump != nullptr) RwClumpDestroy(clump);
        return nullptr;
    }
    // The hips must be linked before the clump's frame is replaced; afterwards RwClumpGetFrame
    // would return root itself.
    RwFrameAddChild(root, RwClumpGetFrame(clump));
    RwClumpSetFrame(clump, root);
    return clump;
}

// The chain is root, enlarge, hips. The scale has a frame of its own, so root stays unscaled and
// the hips keep the offset that the walk's keys also carry.
RwClump* BuildActorFigure()
{
    RwClump* clump = BuildAnimatedFigure();
    RwFrame* root = clump != nullptr ? RwFrameCreate() : nullptr;
    RwFrame* enlarge = root != nullptr ? RwFrameCreate() : nullptr;
    if (enlarge == nullptr)
    {
        if (root != nullptr) RwFrameDestroy(root);
        if (clump != nullptr) RwClumpDestroy(clump);
        return nullptr;
    }
    const RwV3d scale{actorScale, actorScale, actorScale};
    RwFrameScale(enlarge, &scale, rwCOMBINEREPLACE);
    // Applied after the scale, so the offset is scaled too: at scale 2 a hip offset of 0.5 in x
    // lands at 1.0 and is moved back by 1.0 to 0. Height is left alone, so the figure is centred
    // in x and z only.
    const RwV3d centre{-figureJointOffsets[0][0] * actorScale, 0, -figureJointOffsets[0][2] * actorScale};
    RwFrameTranslate(enlarge, &centre, rwCOMBINEPOSTCONCAT);
    RwFrameAddChild(enlarge, RwClumpGetFrame(clump));
    RwFrameAddChild(root, enlarge);
    RwClumpSetFrame(clump, root);
    return clump;
}

namespace
{
// Takes over the clump: it comes back with the frames added, or is destroyed and null comes back.
// A null clump passes straight through, so callers can hand in a builder's result unchecked.
RwClump* addNamedFrames(RwClump* clump, std::span<const CharacterFrame> frames)
{
    if (clump == nullptr) return nullptr;
    RwFrame* root = RwClumpGetFrame(clump);
    for (const CharacterFrame& c : frames)
    {
        RwFrame* f = RwFrameCreate();
        if (f == nullptr)
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
        RwFrameTranslate(f, &c.at, rwCOMBINEREPLACE);
        // The frames are siblings of the figure's own branch, so neither the joints' motion nor an
        // actor's scale reaches them. Linking comes before naming, so a frame that cannot be named
        // already belongs to the clump's hierarchy.
        RwFrameAddChild(root, f);
        if (!NameFrame(f, c.name))
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
    }
    return clump;
}
} // namespace

RwClump* BuildFramedFigure(std::span<const CharacterFrame> frames)
{
    return addNamedFrames(BuildRootedFigure(), frames);
}

RwClump* BuildFramedActor(std::span<const CharacterFrame> frames)
{
    return addNamedFrames(BuildActorFigure(), frames);
}

RwClump* BuildCharacterBody()
{
    return BuildFramedActor(characterFrames);
}

RwClump* BuildFollowerBody()
{
    return BuildFramedActor(followerFrames);
}

// One keyframe for each joint at each key, n * figureWalkKeys in all, with translations from the
// same offsets as the model's frames.
RwAnimation* BuildFigureWalk()
{
    const int n = figureJointCount;
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, n * figureWalkKeys, 0,
                                       figureWalkDuration);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    // Key k of every joint, then key k + 1: each replaces the one a block
    // earlier, so the array is in the order of the times replaced.
    for (int key = 0; key < figureWalkKeys; ++key) {
        for (int j = 0; j < n; ++j) {
            RwHierarchyKeyframe& f = k[key * n + j];
            // A quaternion takes half the angle, here about the x axis: 30 degrees gives a half of
            // 15 and q = (0.259, 0, 0, 0.966).
            const float half = 0.5f * figureWalkAngles[j][key] * degrees;
            // Dividing by one less than the key count puts the last key exactly at the duration: 5
            // keys over 1 s fall at 0, 0.25, 0.5, 0.75 and 1. There must be at least two keys.
            f.time = figureWalkDuration * static_cast<float>(key) / (figureWalkKeys - 1);
            f.q = {std::sin(half), 0, 0, std::cos(half)};
            f.t = {figureJointOffsets[j][0], figureJointOffsets[j][1], figureJointOffsets[j][2]};
            // Only the hips bob; the legs hang below them and follow.
            if (j == 0) f.t.y += figureWalkBob[key];
            // With 5 joints, key 2 of joint 3 is entry 13 and points back to entry 8. The first
            // key has none before it and points to itself.
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * n + j];
        }
    }
    return a;
}

// Gives one block of bytes, the model followed directly by the walk. It takes over the clump and
// destroys it on success and failure alike; a null clump is allowed and ends in an error.
std::vector<std::uint8_t> FigureWithWalk(RwClump* clump, const char* what, std::string& error)
{
    RwAnimation* walk = BuildFigureWalk();
    std::vector<std::uint8_t> model, animation;
    if (clump != nullptr && walk != nullptr) {
        model = WriteModel(clump, error);
        animation = WriteToMemory([&](RwStream* s) { return RwAnimationStreamWrite(walk, s) != 0; });
    }
    if (clump != nullptr) RwClumpDestroy(clump);
    if (walk != nullptr) RwAnimationDestroy(walk);
    if (model.empty() || animation.empty()) {
        // A message already in error, such as one from WriteModel, is more exact and is kept.
        if (error.empty()) error = std::string("cannot make ") + what;
        return {};
    }
    model.insert(model.end(), animation.begin(), animation.end());
    return model;
}

// Both parts are turned into bytes before either file is written, so a figure that cannot be made
// or streamed leaves nothing on disk.
bool WriteAnimatedFigure(const std::filesystem::path& out, std::string& error)
{
    if (SharedEngine(error) == nullptr) return false;
    RwClump* clump = BuildAnimatedFigure();
    RwAnimation* walk = BuildFigureWalk();
    bool ok = clump != nullptr && walk != nullptr;
    if (!ok) error = "cannot make the animated figure";
    std::vector<std::uint8_t> model, animation;
    if (ok) {
        model = WriteModel(clump, error);
        ok = !model.empty();
    }
    if (ok) {
        animation = WriteToMemory([&](RwStream* s) { return RwAnimationStreamWrite(walk, s) != 0; });
        ok = !animation.empty();
        if (!ok) error = std::string("cannot write ") + animatedFigureAnimationFile;
    }
    if (ok)
        ok = WriteFileBytes(out / animatedFigureFile, model, error) &&
             WriteFileBytes(out / animatedFigureAnimationFile, animation, error);
    // Reached on success and failure alike once the engine is up, so either object may be null
    // here.
    if (clump != nullptr) RwClumpDestroy(clump);
    if (walk != nullptr) RwAnimationDestroy(walk);
    return ok;
}

} // namespace databuilder
