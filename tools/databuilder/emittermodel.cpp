/*
 * Builds a clump of two atomics, a solid box and a particle emitter above it, and writes it as a
 * model file. The box hangs on the root frame and the emitter on a child frame raised to the box's
 * top, so moving the root moves both. The emitter and particle classes must exist before the
 * emitter atomic, and the emitter gets its particle class before its settings are filled in. The
 * local references to classes and geometry are dropped once their holders have them.
 */
#include "tools/databuilder/emittermodel.h"

#include "engine/core/rwframe.h"
#include "engine/plugins/rpprtstdemitter.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "platform/d3d8/d3d8.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"

#include <vector>

namespace databuilder
{

namespace
{

// The pedestal: a dark box of one material, pre-lit by the way faces face.
RwGeometry* pedestal()
{
    RwMaterial* material = RwMaterialCreate();
    if (material == nullptr) return nullptr;
    material->color = {90, 80, 70, 255};
    // The box is 0.5 wide and deep and 0.6 high, with its origin at the centre of its base, so the
    // root frame's position is where it stands on the floor.
    const float h = 0.25f, top = emitterPedestalHeight;
    const RwV3d p[8] = {{-h, 0, -h}, {h, 0, -h}, {h, top, -h}, {-h, top, -h},
                        {-h, 0, h},  {h, 0, h},  {h, top, h},  {-h, top, h}};
    const struct
    {
        int corner[4];
        RwV3d normal;
        RwUInt8 light;
    } faces[6] = {{{1, 0, 3, 2}, {0, 0, -1}, 220}, {{4, 5, 6, 7}, {0, 0, 1}, 220},
                  {{0, 4, 7, 3}, {-1, 0, 0}, 190}, {{5, 1, 2, 6}, {1, 0, 0}, 190},
                  {{3, 7, 6, 2}, {0, 1, 0}, 255},  {{0, 1, 5, 4}, {0, -1, 0}, 120}};
    // Four vertices for each of six faces, so that every face keeps its own normal and light;
    // there is no texture flag, and no texture coordinates are filled.
    RwGeometry* g = RwGeometryCreate(24, 12,
                                     rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYNORMALS |
                                         rwGEOMETRYMODULATEMATERIALCOLOR);
    if (g != nullptr)
    {
        RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
        for (int f = 0; f < 6; ++f)
        {
            for (int i = 0; i < 4; ++i)
            {
                mt->verts[4 * f + i] = p[faces[f].corner[i]];
                mt->normals[4 * f + i] = faces[f].normal;
                const RwUInt8 l = faces[f].light;
                g->preLitColors[4 * f + i] = {l, l, l, 255};
            }
            // Face 3, for example, owns vertices 12 to 15 and triangles 6 and 7, the triangles
            // being (12, 13, 14) and (12, 14, 15).
            const auto b = static_cast<RwUInt16>(4 * f);
            RwGeometrySetTriangleVertices(g, &g->triangles[2 * f], b, static_cast<RwUInt16>(b + 1),
                                          static_cast<RwUInt16>(b + 2));
            RwGeometrySetTriangleVertices(g, &g->triangles[2 * f + 1], b,
                                          static_cast<RwUInt16>(b + 2),
                                          static_cast<RwUInt16>(b + 3));
            RwGeometrySetTriangleMaterial(g, &g->triangles[2 * f], material);
            RwGeometrySetTriangleMaterial(g, &g->triangles[2 * f + 1], material);
        }
        RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
        RwGeometryUnlock(g);
    }
    RwMaterialDestroy(material); // the geometry holds it
    return g;
}

// Sparks thrown up and pulled down again, white-yellow cooling to a fading
// red, shrinking and fading as they go.
void setUpSparks(RwEmitter* e)
{
    // The emitter's class has to carry the standard record and the colour, size and batch-link
    // properties, because the pointers fetched here are written through directly. Changing
    // emitterModelEmitterClass means checking this function too.
    auto* s = static_cast<RwStdEmitter*>(RwEmitterGetProperty(e, rwEMITTERPROPSTANDARD));
    s->seed = emitterModelSeed;
    // Three sparks every 0.03 living 0.9 make about 90 alive at once. With every variation at its
    // extreme, 5 every 0.02 living 1.2, it is 300, still under this limit.
    s->maxParticles = 400;
    s->force = {0, -6.0f, 0};
    s->centre = {0, 0, 0};
    s->box = {0.06f, 0, 0.06f};
    s->interval = 0.03f;
    s->intervalVariation = 0.01f;
    s->perEmission = 3;
    s->perEmissionVariation = 2;
    // Against the downward pull of 6, a spark thrown straight up at 3.6 climbs for 0.6 and rises
    // about 1.08, so within its life of 0.9 it turns and starts to fall.
    s->speed = 3.6f;
    s->speedVariation = 1.0f;
    s->lifetime = 0.9f;
    s->lifetimeVariation = 0.3f;
    s->direction = {0, 1, 0};
    s->directionVariation = {0.6f, 0.15f, 0.6f};
    s->size = {0.06f, 0.06f};
    s->color = {255, 190, 70, 230};
    // The end colour has alpha 0 and no alpha variation, so each spark has vanished by the end of
    // its life rather than popping out.
    auto* colour = static_cast<RwEmitterColorRange*>(RwEmitterGetProperty(e, rwEMITTERPROPCOLOR));
    *colour = RwEmitterColorRange{{255, 200, 80, 230}, {0, 40, 40, 20}, {220, 40, 0, 0},
                                  {30, 20, 0, 0}};
    auto* size = static_cast<RwEmitterSizeRange*>(RwEmitterGetProperty(e, rwEMITTERPROPSIZE));
    *size = RwEmitterSizeRange{{0.07f, 0.07f}, {0.02f, 0.02f}, {0.02f, 0.02f}, {0.01f, 0.01f}};
    auto* link =
        static_cast<RwEmitterBatchLink*>(RwEmitterGetProperty(e, rwEMITTERPROPBATCHLINK));
    // Ordinary alpha blending: the falling alpha of the colour range is what makes the sparks
    // fade, so it needs both these factors and vertex alpha.
    link->srcBlend = D3DBLEND_SRCALPHA;
    link->destBlend = D3DBLEND_INVSRCALPHA;
    link->vertexAlpha = 1;
}

} // namespace

// The caller owns the clump returned, or gets null with everything already freed.
RwClump* BuildEmitterModel()
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* spout = RwFrameCreate();
    // The three are not linked yet, so each one that was made is destroyed singly; after the
    // linking below, the clump alone is destroyed.
    if (clump == nullptr || root == nullptr || spout == nullptr)
    {
        if (clump != nullptr) RwClumpDestroy(clump);
        if (root != nullptr) RwFrameDestroy(root);
        if (spout != nullptr) RwFrameDestroy(spout);
        return nullptr;
    }
    RwClumpSetFrame(clump, root);
    const RwV3d at{emitterModelPosition[0], emitterModelPosition[1], emitterModelPosition[2]};
    RwFrameTranslate(root, &at, rwCOMBINEREPLACE);
    RwFrameAddChild(root, spout);
    const RwV3d top{0, emitterPedestalHeight, 0};
    // This offset is relative to the root: the spout ends up at (-5, 0.6, 1.5) in the clump's
    // space.
    RwFrameTranslate(spout, &top, rwCOMBINEREPLACE);

    // Becomes true only when the box has both its geometry and its atomic; otherwise no class is
    // made.
    bool ok = false;
    if (RwGeometry* g = pedestal())
    {
        if (RwAtomic* a = RwAtomicCreate())
        {
            RwAtomicSetFrame(a, root);
            RwAtomicSetGeometry(a, g, 0);
            RwClumpAddAtomic(clump, a);
            ok = true;
        }
        RwGeometryDestroy(g);
    }
    RwEmitterClass* ec = ok ? RwEmitterClassCreateStandard(emitterModelEmitterClass) : nullptr;
    RwParticleClass* pc = ok ? RwParticleClassCreateStandard(emitterModelParticleClass) : nullptr;
    // Each step needs the one before it, so a null `sparks` covers a failure of the box, either
    // class or the emitter atomic.
    RwAtomic* sparks = ec != nullptr && pc != nullptr ? RwAtomicCreateWithEmitter(ec, nullptr) : nullptr;
    if (sparks != nullptr)
    {
        RwEmitterSetParticleClass(RwAtomicGetEmitter(sparks), pc, 100);
        setUpSparks(RwAtomicGetEmitter(sparks));
        RwAtomicSetFrame(sparks, spout);
        RwClumpAddAtomic(clump, sparks);
    }
    // Either class may exist without the other after a failure, so each is tested separately.
    if (ec != nullptr) RwEmitterClassDestroy(ec); // the emitter holds its class
    if (pc != nullptr) RwParticleClassDestroy(pc);
    if (sparks == nullptr)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

bool WriteEmitterModel(const std::filesystem::path& out, std::string& error)
{
    // The engine session comes first, since building the clump already creates engine objects.
    if (SharedEngine(error) == nullptr) return false;
    RwClump* clump = BuildEmitterModel();
    if (clump == nullptr)
    {
        error = "cannot make the particle model";
        return false;
    }
    const std::vector<std::uint8_t> bytes = WriteModel(clump, error);
    RwClumpDestroy(clump);
    return !bytes.empty() && WriteFileBytes(out / emitterModelFile, bytes, error);
}

} // namespace databuilder
