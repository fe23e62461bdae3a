#include "tools/databuilder/figureitem.h"
#include "tools/databuilder/modelfile.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/plugins/animationtoolkit.h"
#include "tools/databuilder/animatedfigure.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "tools/databuilder/canvas.h"

#include <cmath>
#include <cstring>

namespace databuilder
{

namespace
{

// A white material over the named base texture with one effect type; the
// effect's own textures are set by the caller.
RwMaterial* effectMaterial(const char* base, RwUInt32 type)
{
    RwMaterial* m = RwMaterialCreate();
    RwTexture* t = NamedTexture(base);
    if (m == nullptr || t == nullptr || RwMaterialSetEffectType(m, type) == nullptr)
    {
        if (t != nullptr) RwTextureDestroy(t);
        if (m != nullptr) RwMaterialDestroy(m);
        return nullptr;
    }
    m->color = {255, 255, 255, 255};
    RwMaterialSetTexture(m, t);
    RwTextureDestroy(t); // the material holds it
    return m;
}

// The plate (bumps lit by the camera's light) and the band (its cloth times
// the grime, one pass).
bool headMaterials(RwMaterial*& plate, RwMaterial*& band)
{
    plate = effectMaterial(itemPlateTexture, rwMATFXEFFECTBUMPMAP);
    band = effectMaterial(itemBandTexture, rwMATFXEFFECTDUAL);
    RwTexture* bumps = NamedTexture(itemBumpsTexture);
    RwTexture* grime = NamedTexture(itemGrimeTexture);
    bool ok = plate != nullptr && band != nullptr && bumps != nullptr && grime != nullptr;
    if (ok) ok = RwMaterialSetBumpMap(plate, bumps, nullptr, 1.0f) != nullptr;
    if (ok) ok = RwMaterialSetDualTexture(band, grime, 9, 1) != nullptr;
    for (RwTexture* t : {bumps, grime})
        if (t != nullptr) RwTextureDestroy(t);
    return ok;
}

// Block b (0 the plate, 1 the band) of the head into both targets: six
// faces, counter-clockwise seen from outside, textured 0..1 each, pre-lit
// by the way they face; the second target is the first enlarged about the
// head's foot.
void addBlock(RwGeometry* g, int b, RwMaterial* material)
{
    const float h = itemHeadEdge / 2;
    const float y0 = itemHeadLow + itemHeadEdge * static_cast<float>(b);
    const RwV3d lo{-h, y0, itemHeadFront}, hi{h, y0 + itemHeadEdge, itemHeadFront + itemHeadEdge};
    const RwV3d p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                        {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                        {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const struct
    {
        int corner[4];
        RwV3d normal;
        RwUInt8 light;
    } faces[6] = {{{1, 0, 3, 2}, {0, 0, -1}, 235}, {{4, 5, 6, 7}, {0, 0, 1}, 235},
                  {{0, 4, 7, 3}, {-1, 0, 0}, 215}, {{5, 1, 2, 6}, {1, 0, 0}, 215},
                  {{3, 7, 6, 2}, {0, 1, 0}, 255},  {{0, 1, 5, 4}, {0, -1, 0}, 160}};
    const RwTexCoords uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const RwV3d foot{0, itemHeadLow, itemHeadFront + h};
    RwMorphTarget* plain = RwGeometryGetMorphTarget(g, 0);
    RwMorphTarget* swollen = RwGeometryGetMorphTarget(g, 1);
    for (int f = 0; f < 6; ++f)
    {
        const int v = 24 * b + 4 * f;
        for (int i = 0; i < 4; ++i)
        {
            const RwV3d at = p[faces[f].corner[i]];
            plain->verts[v + i] = at;
            swollen->verts[v + i] = {foot.x + (at.x - foot.x) * itemHeadSwell,
                                     foot.y + (at.y - foot.y) * itemHeadSwell,
                                     foot.z + (at.z - foot.z) * itemHeadSwell};
            plain->normals[v + i] = faces[f].normal;
            swollen->normals[v + i] = faces[f].normal;
            const RwUInt8 l = faces[f].light;
            g->preLitColors[v + i] = {l, l, l, 255};
            g->texCoords[0][v + i] = uv[i];
        }
        const auto s = static_cast<RwUInt16>(v);
        RwTriangle* t = &g->triangles[12 * b + 2 * f];
        RwGeometrySetTriangleVertices(g, t, s, static_cast<RwUInt16>(s + 1),
                                      static_cast<RwUInt16>(s + 2));
        RwGeometrySetTriangleVertices(g, t + 1, s, static_cast<RwUInt16>(s + 2),
                                      static_cast<RwUInt16>(s + 3));
        RwGeometrySetTriangleMaterial(g, t, material);
        RwGeometrySetTriangleMaterial(g, t + 1, material);
    }
}

RwGeometry* headGeometry()
{
    RwMaterial* plate = nullptr;
    RwMaterial* band = nullptr;
    RwGeometry* g = nullptr;
    if (headMaterials(plate, band))
        g = RwGeometryCreate(2 * 24, 2 * 12,
                             rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT |
                                 rwGEOMETRYNORMALS | rwGEOMETRYMODULATEMATERIALCOLOR);
    if (g != nullptr && RwGeometryAddMorphTargets(g, 1) != 1)
    {
        RwGeometryDestroy(g);
        g = nullptr;
    }
    if (g != nullptr)
    {
        addBlock(g, 0, plate);
        addBlock(g, 1, band);
        for (int n = 0; n < 2; ++n)
        {
            RwMorphTarget* mt = RwGeometryGetMorphTarget(g, n);
            RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
        }
        RwGeometryUnlock(g);
    }
    for (RwMaterial* m : {plate, band})
        if (m != nullptr) RwMaterialDestroy(m); // the geometry holds them
    return g;
}

// A second target equal to the first, so that a key between targets 0 and 1
// leaves the atomic as it is.
RwAtomic* addEqualTarget(RwAtomic* atomic, void* data)
{
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    if (g == nullptr || g->numMorphTargets != 1) return atomic;
    const std::size_t n = static_cast<std::size_t>(g->numVertices);
    if (RwGeometryLock(g, rwGEOMETRYLOCKALL) == nullptr || RwGeometryAddMorphTargets(g, 1) != 1)
    {
        *static_cast<bool*>(data) = false;
        return nullptr;
    }
    const RwMorphTarget* plain = RwGeometryGetMorphTarget(g, 0);
    RwMorphTarget* copy = RwGeometryGetMorphTarget(g, 1);
    std::memcpy(copy->verts, plain->verts, n * sizeof(RwV3d));
    if (plain->normals != nullptr && copy->normals != nullptr)
        std::memcpy(copy->normals, plain->normals, n * sizeof(RwV3d));
    copy->boundingSphere = plain->boundingSphere;
    RwGeometryUnlock(g);
    return atomic;
}

} // namespace

RwClump* AddItemHead(RwClump* item)
{
    if (item == nullptr) return nullptr;
    bool ok = true;
    RwClumpForAllAtomics(item, addEqualTarget, &ok);
    RwGeometry* g = ok ? headGeometry() : nullptr;
    RwAtomic* atomic = g != nullptr ? RwAtomicCreate() : nullptr;
    if (atomic == nullptr)
    {
        if (g != nullptr) RwGeometryDestroy(g);
        RwClumpDestroy(item);
        return nullptr;
    }
    RwAtomicSetFrame(atomic, RwClumpGetFrame(item));
    RwAtomicSetGeometry(atomic, g, 0);
    RwGeometryDestroy(g); // the atomic holds it
    RwClumpAddAtomic(item, atomic);
    if (RwAtomicEnableMaterialEffects(atomic) == nullptr)
    {
        RwClumpDestroy(item);
        return nullptr;
    }
    return item;
}

std::string PlayerItemClipTable()
{
    // The controller's layout: the skeletal range of the figure's loop, then
    // the morph keys as (target, frame) pairs. The swing's head swells in
    // 8 frames, holds through the blow and settles by its second's end.
    return "2\n"
           "1 0 60 0\n"
           "1 0 60 4 0 0 1 8 1 44 0 60\n";
}

RwClump* BuildSwingingItem(const char* tipName, RwV3d tip)
{
    RwClump* item = BuildRootedFigure();
    // The rooted figure's one child is its hips, the joint the swing turns.
    RwFrame* hips = item != nullptr ? RwClumpGetFrame(item)->child : nullptr;
    RwFrame* point = hips != nullptr ? RwFrameCreate() : nullptr;
    if (point == nullptr)
    {
        if (item != nullptr) RwClumpDestroy(item);
        return nullptr;
    }
    const RwV3d fromHips{tip.x - figureJointOffsets[0][0], tip.y - figureJointOffsets[0][1],
                         tip.z - figureJointOffsets[0][2]};
    RwFrameTranslate(point, &fromHips, rwCOMBINEREPLACE);
    RwFrameAddChild(hips, point);
    if (!NameFrame(point, tipName))
    {
        RwClumpDestroy(item);
        return nullptr;
    }
    return AddItemHead(item);
}

RwAnimation* BuildItemSwing()
{
    // The hips' turn about the vertical at each key frame; the legs stand.
    struct Key
    {
        int frame;
        float turn;
    };
    constexpr int go = itemSwingStart;
    constexpr Key keys[] = {{0, 0},
                            {itemRestEnd, 0},
                            {go, itemSwingArc},
                            {go + itemSwingFirst, itemSwingArc},
                            {go + itemSwingLast, -itemSwingArc},
                            {go + itemSwingLast + 6, -itemSwingArc},
                            {go + itemSwingBack, 0},
                            {go + itemSwingLength, 0}};
    constexpr int count = static_cast<int>(sizeof(keys) / sizeof(keys[0]));
    constexpr float rate = 60.0f;
    const int n = figureJointCount;
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, n * count, 0,
                                       static_cast<float>(go + itemSwingLength) / rate);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    // Key k of every joint, then key k + 1: each replaces the one a block
    // earlier, so the array is in the order of the times replaced.
    for (int key = 0; key < count; ++key)
        for (int j = 0; j < n; ++j)
        {
            RwHierarchyKeyframe& f = k[key * n + j];
            const float half = j == 0 ? 0.5f * keys[key].turn * 3.14159265f / 180.0f : 0.0f;
            f.time = static_cast<float>(keys[key].frame) / rate;
            f.q = {0, std::sin(half), 0, std::cos(half)};
            f.t = {figureJointOffsets[j][0], figureJointOffsets[j][1], figureJointOffsets[j][2]};
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * n + j];
        }
    return a;
}

std::string PlayerSwingClipTable()
{
    // The rest loops its stretch; the swing is its own, the head swelling
    // through the wind-up, swollen through the sweep and settled as the
    // point comes back ahead (the head's keys count from the swing's start).
    auto number = [](int n) { return std::to_string(n); };
    return "2\n1 0 " + number(itemRestEnd) + " 0\n1 " + number(itemSwingStart) + " " +
           number(itemSwingStart + itemSwingLength) + " 4 0 0 1 " + number(itemSwingFirst) +
           " 1 " + number(itemSwingLast + 6) + " 0 " + number(itemSwingBack) + "\n";
}

void AddItemHeadTextures(std::vector<DictionaryTexture>& textures)
{
    // The plate: warm orange with a darker rim, read as brass at a distance.
    Canvas plate(32, 32, 1, Colour{236, 140, 36});
    plate.frame(0, 0, 32, 32, 3, Colour{170, 90, 20});
    textures.push_back(plate.texture(itemPlateTexture));
    // Its height map: ribs across the plate, two texels high and two low,
    // so that the light the camera casts from above catches every rib.
    Canvas bumps(32, 32, 1, Colour{24, 24, 24});
    for (int y = 0; y < 32; y += 4)
        bumps.fill(0, y, 32, 2, Colour{235, 235, 235});
    textures.push_back(bumps.texture(itemBumpsTexture));
    // The band: pale cyan with white bands.
    Canvas band(32, 32, 1, Colour{80, 220, 230});
    for (int y = 0; y < 32; y += 8)
        band.fill(0, y, 32, 3, Colour{250, 250, 250});
    // Mip-mapped, as it is seen from near and far.
    DictionaryTexture bandTexture = band.texture(itemBandTexture);
    bandTexture.levels = itemBandLevels;
    bandTexture.filterWord = 6; // linear within a level and between levels
    textures.push_back(std::move(bandTexture));
    // The grime: light grey with dark blotches.
    Canvas grime(32, 32, 1, Colour{216, 216, 208});
    grime.ring(10, 10, 0, 6, Colour{72, 64, 56});
    grime.ring(24, 22, 0, 5, Colour{72, 64, 56});
    // Two colours: palettised.
    DictionaryTexture grimeTexture = grime.texture(itemGrimeTexture);
    grimeTexture.palettised = true;
    textures.push_back(std::move(grimeTexture));
}

} // namespace databuilder
