/*
 * Builds one clump with a single atomic whose geometry holds three cubes, each under its own
 * effect material, and writes it as a model file. The materials come first, because each cube's
 * triangles are bound to theirs while the geometry is filled; the atomic then takes the geometry,
 * and its effects are switched on last. Ownership passes by reference: once a holder has taken a
 * texture, material or geometry, the local reference is dropped.
 */
#include "tools/databuilder/effectsmodel.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"

#include <vector>

namespace databuilder
{

namespace
{

// A material of a colour and base texture (or none) with one effect type.
RwMaterial* effectMaterial(RwColorRGBA colour, const char* base, RwUInt32 type)
{
    RwMaterial* m = RwMaterialCreate();
    if (m == nullptr) return nullptr;
    m->color = colour;
    if (base != nullptr)
    {
        RwTexture* t = NamedTexture(base);
        if (t == nullptr)
        {
            RwMaterialDestroy(m);
            return nullptr;
        }
        RwMaterialSetTexture(m, t);
        RwTextureDestroy(t); // the material holds it
    }
    // The type is set here, before makeMaterials gives the material that effect's settings.
    if (RwMaterialSetEffectType(m, type) == nullptr)
    {
        RwMaterialDestroy(m);
        return nullptr;
    }
    return m;
}

// The three materials, each with its effect's settings.
bool makeMaterials(RwMaterial* (&m)[3])
{
    m[0] = effectMaterial({110, 130, 180, 255}, nullptr, rwMATFXEFFECTENVMAP);
    m[1] = effectMaterial({255, 255, 255, 255}, "wall", rwMATFXEFFECTBUMPMAP);
    m[2] = effectMaterial({255, 255, 255, 255}, "stripes", rwMATFXEFFECTDUAL);
    RwTexture* env = NamedTexture(effectsEnvTexture);
    RwTexture* height = NamedTexture(effectsHeightTexture);
    RwTexture* dual = NamedTexture(effectsDualTexture);
    // Everything is made first and tested once; each setting below runs only while `ok` holds, so
    // none is given a missing material or texture.
    bool ok = m[0] && m[1] && m[2] && env && height && dual;
    // Frames left unset: the camera orients the map and lights the bumps.
    if (ok) ok = RwMaterialSetEnvMap(m[0], env, nullptr, 0, 0.7f) != nullptr;
    // A texture with no raster yet: the height map is kept and the bump
    // texture is made when the model is read, with the dictionary's rasters.
    if (ok) ok = RwMaterialSetBumpMap(m[1], height, nullptr, 1.0f) != nullptr;
    // Destination colour times the second texture: a multiply in one pass.
    if (ok) ok = RwMaterialSetDualTexture(m[2], dual, 9, 1) != nullptr;
    // These references are dropped on success and failure alike. The materials stay in `m` even
    // when the result is false, and the caller destroys them.
    for (RwTexture* t : {env, height, dual})
        if (t != nullptr) RwTextureDestroy(t);
    return ok;
}

// Cube c of the row: six faces, counter-clockwise seen from outside, each
// textured 0..1, pre-lit by the way it faces.
void addCube(RwGeometry* g, int c, RwMaterial* material)
{
    // With an edge of 0.8, h is 0.4, so cube 0 runs from 1.6 to 2.4 on x, 0 to 0.8 on y and -0.4
    // to 0.4 on z.
    const float h = effectsCubeSize / 2;
    const RwV3d lo{effectsCubeX[c] - h, 0, -h}, hi{effectsCubeX[c] + h, effectsCubeSize, h};
    // Corners 0 to 3 go round the low-z side and 4 to 7 repeat them at high z; the corner lists in
    // `faces` rely on this order.
    const RwV3d p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                        {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                        {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const struct
    {
        int corner[4];
        RwV3d normal;
        RwUInt8 light;
    } faces[6] = {{{1, 0, 3, 2}, {0, 0, -1}, 230}, {{4, 5, 6, 7}, {0, 0, 1}, 230},
                  {{0, 4, 7, 3}, {-1, 0, 0}, 210}, {{5, 1, 2, 6}, {1, 0, 0}, 210},
                  {{3, 7, 6, 2}, {0, 1, 0}, 255},  {{0, 1, 5, 4}, {0, -1, 0}, 150}};
    // On the four upright faces the corner lists start with the two lower corners, so v is 1 at
    // the floor and 0 at the top, which keeps the picture upright.
    const RwTexCoords uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
    for (int f = 0; f < 6; ++f)
    {
        // Faces share no vertices, since normal, light and texture coordinates differ from face to
        // face. That makes 24 vertices and 12 triangles a cube: face 2 of cube 1 starts at vertex
        // 32 and triangle 16.
        const int v = 24 * c + 4 * f;
        for (int i = 0; i < 4; ++i)
        {
            mt->verts[v + i] = p[faces[f].corner[i]];
            mt->normals[v + i] = faces[f].normal;
            const RwUInt8 l = faces[f].light;
            g->preLitColors[v + i] = {l, l, l, 255};
            g->texCoords[0][v + i] = uv[i];
        }
        const auto b = static_cast<RwUInt16>(v);
        RwTriangle* t = &g->triangles[12 * c + 2 * f];
        // The face is split along the diagonal from its first to its third corner; both triangles
        // keep the winding of the corner list.
        RwGeometrySetTriangleVertices(g, t, b, static_cast<RwUInt16>(b + 1),
                                      static_cast<RwUInt16>(b + 2));
        RwGeometrySetTriangleVertices(g, t + 1, b, static_cast<RwUInt16>(b + 2),
                                      static_cast<RwUInt16>(b + 3));
        RwGeometrySetTriangleMaterial(g, t, material);
        RwGeometrySetTriangleMaterial(g, t + 1, material);
    }
}

} // namespace

// The caller owns the clump returned; null means that some part could not be made and that nothing
// is left for the caller to free.
RwClump* BuildEffectsModel()
{
    RwMaterial* materials[3] = {};
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    bool ok = clump != nullptr && root != nullptr && makeMaterials(materials);
    RwGeometry* g = nullptr;
    if (ok)
    {
        // 72 vertices and 36 triangles, the exact room that addCube's strides fill for c from 0 to
        // 2; another cube needs both counts raised.
        g = RwGeometryCreate(3 * 24, 3 * 12,
                             rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT |
                                 rwGEOMETRYNORMALS | rwGEOMETRYMODULATEMATERIALCOLOR);
        ok = g != nullptr;
    }
    if (ok)
    {
        for (int c = 0; c < 3; ++c)
            addCube(g, c, materials[c]);
        // The sphere is taken from the vertex positions, so it has to wait until all three cubes
        // are in.
        RwMorphTargetCalcBoundingSphere(RwGeometryGetMorphTarget(g, 0),
                                        &RwGeometryGetMorphTarget(g, 0)->boundingSphere);
        RwGeometryUnlock(g);
    }
    // This also runs after a failure, when only some of the materials may exist.
    for (RwMaterial* m : materials)
        if (m != nullptr) RwMaterialDestroy(m); // the geometry holds them
    RwAtomic* atomic = ok ? RwAtomicCreate() : nullptr;
    // A null atomic stands for every failure so far, as it is only created when `ok` holds.
    // Nothing is linked yet, so each part is destroyed by itself.
    if (atomic == nullptr)
    {
        if (g != nullptr) RwGeometryDestroy(g);
        if (clump != nullptr) RwClumpDestroy(clump);
        if (root != nullptr) RwFrameDestroy(root);
        return nullptr;
    }
    RwClumpSetFrame(clump, root);
    RwAtomicSetFrame(atomic, root);
    RwAtomicSetGeometry(atomic, g, 0);
    RwGeometryDestroy(g); // the atomic holds it
    RwClumpAddAtomic(clump, atomic);
    // From here the clump holds the frame and the atomic, so destroying it is the whole clean-up.
    if (RwAtomicEnableMaterialEffects(atomic) == nullptr)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

bool WriteEffectsModel(const std::filesystem::path& out, std::string& error)
{
    if (SharedEngine(error) == nullptr) return false;
    RwClump* clump = BuildEffectsModel();
    if (clump == nullptr)
    {
        error = "cannot make the material-effects model";
        return false;
    }
    const std::vector<std::uint8_t> bytes = WriteModel(clump, error);
    RwClumpDestroy(clump);
    // An empty result means the model was not written to memory; no file is touched then.
    return !bytes.empty() && WriteFileBytes(out / effectsModelFile, bytes, error);
}

} // namespace databuilder
