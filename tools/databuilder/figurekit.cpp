#include "tools/databuilder/figurekit.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "tools/databuilder/canvas.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace databuilder
{

namespace
{

constexpr float pi = 3.14159265358979f;
constexpr float degrees = pi / 180.0f;

// ---------------------------------------------------------------------------
// The body

// Texture regions (u0, v0, u1, v1) of the look's 64x64 texture: the head's
// colour with the face at the front, the body's colour with the emblem at
// the front, and plain white.
struct Region
{
    float u0, v0, u1, v1;
};
// The body's three materials: the cloth (the look's texture, which a
// character's clothes replace), the face (the shared face texture over the
// head's own colour) and plain colour.
struct Surface
{
    int material;
    Region region;
};
constexpr Surface clothSurface{0, {0, 0, 1, 1}};
constexpr Surface faceSurface{1, {0, 0, 1, 1}};
constexpr Surface plainSurface{2, {0, 0, 1, 1}};
constexpr int surfaceCount = 3;

struct BodyVertex
{
    RwV3d position; // below the hips, bind pose
    RwV3d normal;
    RwColorRGBA colour;
    RwTexCoords uv;
    RwMatrixWeights weights;
    RwUInt32 bones;
};

struct Body
{
    std::vector<BodyVertex> vertices;
    std::vector<std::array<RwUInt16, 3>> triangles;
    std::vector<int> materials; // of each triangle
};

// Where each joint sits below the hips in the bind pose.
std::array<RwV3d, figureKitJointCount> bindPositions()
{
    std::array<RwV3d, figureKitJointCount> at{};
    for (int j = 0; j < figureKitJointCount; ++j)
    {
        const int p = figureKitJointParents[j];
        at[j] = p < 0 ? RwV3d{0, 0, 0}
                      : RwV3d{at[p].x + figureKitJointOffsets[j][0],
                              at[p].y + figureKitJointOffsets[j][1],
                              at[p].z + figureKitJointOffsets[j][2]};
    }
    return at;
}

// One piece of the body: a prism of `sides` sides about a vertical axis
// through `centre` (below the hips), from y0 to y1 relative to it, with the
// radii (x, z) at each end. The ring at y0 belongs to bone `bone0` by
// `weight0` (the rest to `bone`), the ring at y1 to `bone` alone; caps close
// both ends. The side texture wraps once around, the front (+z) at the
// region's middle; the caps take the region's corner texel.
struct Piece
{
    RwV3d centre;
    float y0, y1;
    float rx0, rz0, rx1, rz1;
    int sides;
    int bone;
    int bone0;
    float weight0; // of bone0 at the y0 ring
    RwColorRGBA colour;
    Surface surface;
};

void setWeights(BodyVertex& v, int bone, int other, float otherWeight)
{
    if (otherWeight <= 0 || other == bone)
    {
        v.weights = {1, 0, 0, 0};
        v.bones = static_cast<RwUInt32>(bone);
        return;
    }
    v.weights = {1 - otherWeight, otherWeight, 0, 0};
    v.bones = static_cast<RwUInt32>(bone) | static_cast<RwUInt32>(other) << 8;
}

void addPiece(Body& body, const Piece& p)
{
    const auto first = static_cast<RwUInt16>(body.vertices.size());
    const int n = p.sides;
    // The corners stand at angles from the back (-z) round by the right (+x)
    // to the front, a face square to the front; each ring also has the
    // middle of the back face at both of its ends, where the texture's
    // seam is, so that the front is the middle of the texture region.
    const float step = 2 * pi / static_cast<float>(n);
    std::vector<float> angles{0};
    for (int i = 0; i < n; ++i)
        angles.push_back(step / 2 + step * static_cast<float>(i));
    angles.push_back(2 * pi);
    const int m = static_cast<int>(angles.size());
    for (int ring = 0; ring < 2; ++ring)
    {
        const float y = ring == 0 ? p.y0 : p.y1;
        const float rx = ring == 0 ? p.rx0 : p.rx1;
        const float rz = ring == 0 ? p.rz0 : p.rz1;
        for (int i = 0; i < m; ++i)
        {
            const float a = angles[static_cast<std::size_t>(i)];
            const bool seam = i == 0 || i == m - 1;
            const float sx = std::sin(a), cz = -std::cos(a);
            BodyVertex v{};
            // A seam point lies on the back face between its corners.
            v.position =
                seam ? RwV3d{p.centre.x, p.centre.y + y, p.centre.z - rz * std::cos(step / 2)}
                     : RwV3d{p.centre.x + rx * sx, p.centre.y + y, p.centre.z + rz * cz};
            v.normal = {sx, 0, cz};
            v.colour = p.colour;
            const float u = a / (2 * pi);
            v.uv = {p.surface.region.u0 + (p.surface.region.u1 - p.surface.region.u0) * u,
                    ring == 0 ? p.surface.region.v1 - 0.01f : p.surface.region.v0 + 0.01f};
            setWeights(v, p.bone, p.bone0, ring == 0 ? p.weight0 : 0);
            body.vertices.push_back(v);
        }
    }
    for (int i = 0; i + 1 < m; ++i)
    {
        const auto b0 = static_cast<RwUInt16>(first + i), b1 = static_cast<RwUInt16>(first + i + 1);
        const auto t0 = static_cast<RwUInt16>(b0 + m), t1 = static_cast<RwUInt16>(b1 + m);
        // Counter-clockwise seen from outside.
        body.triangles.push_back({b0, t1, b1});
        body.triangles.push_back({b0, t0, t1});
    }
    // The caps: their own vertices (the corners) with the ends' normals.
    for (int cap = 0; cap < 2; ++cap)
    {
        const auto start = static_cast<RwUInt16>(body.vertices.size());
        const int ringStart = first + cap * m + 1;
        for (int i = 0; i < n; ++i)
        {
            BodyVertex v = body.vertices[static_cast<std::size_t>(ringStart + i)];
            v.normal = {0, cap == 0 ? -1.0f : 1.0f, 0};
            v.uv = {p.surface.region.u0 + 0.01f, p.surface.region.v0 + 0.01f};
            body.vertices.push_back(v);
        }
        for (int i = 1; i + 1 < n; ++i)
        {
            const auto a = start, b = static_cast<RwUInt16>(start + i),
                       c = static_cast<RwUInt16>(start + i + 1);
            if (cap == 0)
                body.triangles.push_back({a, b, c});
            else
                body.triangles.push_back({a, c, b});
        }
    }
    body.materials.resize(body.triangles.size(), p.surface.material);
}

RwColorRGBA white()
{
    return {255, 255, 255, 255};
}

// The body of the look in the bind pose.
Body figureBody(const FigureLook& look)
{
    const auto at = bindPositions();
    const int shape = ((look.shape % figureShapeCount) + figureShapeCount) % figureShapeCount;
    const float g = std::clamp(look.girth, 0.3f, 3.0f);
    const float hs = std::clamp(look.headSize, 0.3f, 3.0f);
    Body body;

    // The torso's sides and radii by shape: hips (bottom, top), chest
    // (bottom, top).
    int sides = 4;
    float hipsR[2] = {0.2f, 0.21f}, chestR[2] = {0.22f, 0.27f}, depth = 0.6f;
    float limb = 1, headSides = 4, headHigh = 0.3f, headWide = 0.15f;
    switch (shape)
    {
        case figureRound:
            sides = 8;
            hipsR[0] = 0.22f, hipsR[1] = 0.3f, chestR[0] = 0.32f, chestR[1] = 0.2f, depth = 0.9f;
            headSides = 8, headWide = 0.17f;
            break;
        case figureBoxy:
            hipsR[0] = 0.22f, hipsR[1] = 0.24f, chestR[0] = 0.26f, chestR[1] = 0.36f, depth = 0.55f;
            limb = 1.3f, headHigh = 0.34f, headWide = 0.19f;
            break;
        case figureLong:
            sides = 6;
            hipsR[0] = 0.16f, hipsR[1] = 0.16f, chestR[0] = 0.17f, chestR[1] = 0.2f, depth = 0.75f;
            limb = 0.8f, headSides = 6, headHigh = 0.4f, headWide = 0.12f;
            break;
        default:
            break;
    }
    // A square piece stands square to the axes.
    auto radius = [&](float r, int n) { return n == 4 ? r * std::sqrt(2.0f) : r; };

    // Hips and chest; the chest's lower ring follows the hips half way, the
    // belt (accent) sits on the hips' top.
    const float hipsTop = figureKitJointOffsets[jointChest][1];
    addPiece(body, {at[jointHips], -0.12f, hipsTop - 0.04f, radius(hipsR[0] * g, sides),
                    radius(hipsR[0] * g * depth, sides), radius(hipsR[1] * g, sides),
                    radius(hipsR[1] * g * depth, sides), sides, jointHips, jointHips, 0, white(),
                    clothSurface});
    addPiece(body,
             {at[jointHips], hipsTop - 0.05f, hipsTop + 0.01f, radius(hipsR[1] * g * 1.04f, sides),
              radius(hipsR[1] * g * depth * 1.04f, sides), radius(hipsR[1] * g * 1.04f, sides),
              radius(hipsR[1] * g * depth * 1.04f, sides), sides, jointHips, jointHips, 0,
              look.accent, plainSurface});
    const float chestTop = figureKitJointOffsets[jointHead][1];
    addPiece(body, {at[jointChest], 0, chestTop, radius(chestR[0] * g, sides),
                    radius(chestR[0] * g * depth, sides), radius(chestR[1] * g, sides),
                    radius(chestR[1] * g * depth * 0.9f, sides), sides, jointChest, jointHips, 0.5f,
                    white(), clothSurface});

    // The neck and the head, its face at the front.
    addPiece(body, {at[jointHead], -0.02f, 0.05f, 0.05f * g, 0.05f * g, 0.05f * g, 0.05f * g, 6,
                    jointHead, jointChest, 0.5f, look.head, plainSurface});
    const int hn = static_cast<int>(headSides);
    addPiece(body, {at[jointHead], 0.04f, 0.04f + headHigh * hs, radius(headWide * hs, hn),
                    radius(headWide * hs, hn), radius(headWide * hs * 0.95f, hn),
                    radius(headWide * hs * 0.95f, hn), hn, jointHead, jointHead, 0, look.head,
                    faceSurface});

    // Arms: upper arm and forearm in the limbs' colour, the hand in the
    // accent; each piece's top ring follows the bone above part way.
    const float upper = -figureKitJointOffsets[jointLeftForearm][1];
    for (int arm : {jointLeftUpperArm, jointRightUpperArm})
    {
        const float r = 0.065f * limb;
        addPiece(body, {at[arm], -upper, 0.03f, r, r, r * 1.1f, r * 1.1f, 6, arm, jointChest, 0.3f,
                        look.limbs, plainSurface});
        addPiece(body, {at[arm + 1], -0.2f, 0, r * 0.85f, r * 0.85f, r * 0.95f, r * 0.95f, 6,
                        arm + 1, arm, 0.5f, look.limbs, plainSurface});
        addPiece(body, {at[arm + 1], -0.28f, -0.19f, r * 0.95f, r * 0.95f, r * 0.95f, r * 0.95f, 4,
                        arm + 1, arm + 1, 0, look.accent, plainSurface});
    }
    // Legs: thigh and shin in the limbs' colour, the shoe in the accent.
    const float thigh = -figureKitJointOffsets[jointLeftShin][1];
    for (int leg : {jointLeftThigh, jointRightThigh})
    {
        const float r = 0.085f * limb * std::min(g, 1.5f);
        addPiece(body, {at[leg], -thigh, 0.02f, r * 0.9f, r * 0.9f, r, r, 6, leg, jointHips, 0.3f,
                        look.limbs, plainSurface});
        addPiece(body, {at[leg + 1], -0.3f, 0, r * 0.8f, r * 0.8f, r * 0.9f, r * 0.9f, 6, leg + 1,
                        leg, 0.5f, look.limbs, plainSurface});
        // The shoe reaches forward; its sole is the ground.
        addPiece(body, {{at[leg + 1].x, at[leg + 1].y, at[leg + 1].z + 0.04f},
                        -thigh,
                        -0.3f,
                        r * 1.05f,
                        r * 1.6f,
                        r * 0.95f,
                        r * 1.3f,
                        4,
                        leg + 1,
                        leg + 1,
                        0,
                        look.accent,
                        plainSurface});
    }
    return body;
}

RwMaterial* surfaceMaterial(const std::string& texture)
{
    RwMaterial* material = RwMaterialCreate();
    if (material == nullptr) return nullptr;
    material->color = white();
    if (texture.empty()) return material;
    RwTexture* t = RwTextureCreate(nullptr);
    if (t == nullptr)
    {
        RwMaterialDestroy(material);
        return nullptr;
    }
    RwTextureSetName(t, texture.c_str());
    RwTextureSetFilterMode(t, rwFILTERLINEAR);
    RwMaterialSetTexture(material, t);
    RwTextureDestroy(t); // the material holds it
    return material;
}

// The environment map over a plain material: known by name only, the reader
// finds its raster in the dictionary; no frame, so the camera orients it.
bool addShine(RwMaterial* material, const std::string& texture)
{
    if (texture.empty()) return true;
    RwTexture* env = RwTextureCreate(nullptr);
    if (env == nullptr) return false;
    RwTextureSetName(env, texture.c_str());
    RwTextureSetFilterMode(env, rwFILTERLINEAR);
    const bool ok =
        RwMaterialSetEffectType(material, rwMATFXEFFECTENVMAP) != nullptr &&
        RwMaterialSetEnvMap(material, env, nullptr, 0, figureShineCoefficient) != nullptr;
    RwTextureDestroy(env); // the material holds it
    return ok;
}

RwGeometry* bodyGeometry(const Body& body, const FigureLook& look)
{
    RwMaterial* materials[surfaceCount] = {surfaceMaterial(look.texture),
                                           surfaceMaterial(look.face), surfaceMaterial({})};
    auto dropMaterials = [&]
    {
        for (RwMaterial* m : materials)
            if (m != nullptr) RwMaterialDestroy(m); // a geometry holds its own
    };
    if (std::find(std::begin(materials), std::end(materials), nullptr) != std::end(materials) ||
        !addShine(materials[plainSurface.material], look.shine))
    {
        dropMaterials();
        return nullptr;
    }
    const auto nv = static_cast<RwInt32>(body.vertices.size());
    const auto nt = static_cast<RwInt32>(body.triangles.size());
    RwGeometry* g = RwGeometryCreate(nv, nt,
                                     rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYNORMALS |
                                         rwGEOMETRYTEXTURED | rwGEOMETRYMODULATEMATERIALCOLOR |
                                         (look.strips ? rwGEOMETRYTRISTRIP : 0u));
    if (g == nullptr)
    {
        dropMaterials();
        return nullptr;
    }
    RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
    std::vector<RwMatrixWeights> weights;
    std::vector<RwUInt32> bones;
    for (RwInt32 i = 0; i < nv; ++i)
    {
        const BodyVertex& v = body.vertices[static_cast<std::size_t>(i)];
        mt->verts[i] = v.position;
        mt->normals[i] = v.normal;
        g->preLitColors[i] = v.colour;
        g->texCoords[0][i] = v.uv;
        weights.push_back(v.weights);
        bones.push_back(v.bones);
    }
    for (RwInt32 t = 0; t < nt; ++t)
    {
        const auto& tri = body.triangles[static_cast<std::size_t>(t)];
        RwGeometrySetTriangleVertices(g, &g->triangles[t], tri[0], tri[1], tri[2]);
        RwGeometrySetTriangleMaterial(g, &g->triangles[t],
                                      materials[body.materials[static_cast<std::size_t>(t)]]);
    }
    dropMaterials();
    RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
    RwGeometryUnlock(g);

    // Each bone's inverse bind matrix takes the hips' space to the joint's:
    // the bind pose has no turns, so it moves by minus the joint's place.
    const auto at = bindPositions();
    RwMatrix inverse[figureKitJointCount];
    for (int j = 0; j < figureKitJointCount; ++j)
    {
        _rwMatrixSetIdentity(&inverse[j]);
        inverse[j].pos = {-at[j].x, -at[j].y, -at[j].z};
        RwMatrixMarkChanged(&inverse[j]);
        inverse[j].flags = rwMATRIXTYPEORTHONORMAL;
    }
    RwSkin* skin = RwSkinCreate(nv, figureKitJointCount, weights.data(), bones.data(), inverse);
    if (skin == nullptr || RwGeometrySetSkin(g, skin) == nullptr)
    {
        if (skin != nullptr) RwSkinDestroy(skin);
        RwGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

// ---------------------------------------------------------------------------
// The clips

// A pose: each joint turned about x and then about z (degrees; about x a
// hanging limb swings back for positive angles, an upright one leans
// forward), and the hips raised by `lift`.
struct Pose
{
    float x[figureKitJointCount];
    float z[figureKitJointCount];
    float lift;
};

struct Key
{
    int frame;
    Pose pose;
};

struct ClipSpec
{
    int frames;
    bool loops;
    std::vector<Key> keys;
};

// Arms hang a little away from the body.
constexpr float armOut = 8;

// Joint order: hips, chest, head, L upper arm, L forearm, R upper arm,
// R forearm, L thigh, L shin, R thigh, R shin.
Pose pose(std::array<float, figureKitJointCount> x,
          std::array<float, 4> armsZ = {-armOut, 0, armOut, 0}, float lift = 0,
          std::array<float, 2> legsZ = {0, 0})
{
    Pose p{};
    for (int j = 0; j < figureKitJointCount; ++j)
        p.x[j] = x[static_cast<std::size_t>(j)];
    p.z[jointLeftUpperArm] = armsZ[0];
    p.z[jointLeftForearm] = armsZ[1];
    p.z[jointRightUpperArm] = armsZ[2];
    p.z[jointRightForearm] = armsZ[3];
    p.z[jointLeftThigh] = legsZ[0];
    p.z[jointRightThigh] = legsZ[1];
    p.lift = lift;
    return p;
}

const std::vector<ClipSpec>& clipSpecs()
{
    static const std::vector<ClipSpec> specs = []
    {
        std::vector<ClipSpec> s(figureClipCount);
        const Pose stand = pose({0, 0, 0, 0, -10, 0, -10, 0, 0, 0, 0});
        // Idle: breathing, the arms swaying a little.
        s[int(FigureClip::idle)] = {60,
                                    true,
                                    {{0, stand},
                                     {30, pose({0, -3, 4, 4, -14, 4, -14, 0, 0, 0, 0},
                                               {-armOut - 3, 0, armOut + 3, 0}, -0.01f)},
                                     {60, stand}}};
        // Walk: legs and arms in opposite swings, the hips bobbing.
        {
            const Pose a =
                pose({0, 3, -2, -20, -15, 20, -5, 25, 5, -25, 10}, {-armOut, 0, armOut, 0}, 0);
            const Pose b =
                pose({0, 3, -2, 0, -10, 0, -10, 0, 35, 0, 5}, {-armOut, 0, armOut, 0}, 0.03f);
            const Pose c =
                pose({0, 3, -2, 20, -5, -20, -15, -25, 10, 25, 5}, {-armOut, 0, armOut, 0}, 0);
            const Pose d =
                pose({0, 3, -2, 0, -10, 0, -10, 0, 5, 0, 35}, {-armOut, 0, armOut, 0}, 0.03f);
            s[int(FigureClip::walk)] = {60, true, {{0, a}, {15, b}, {30, c}, {45, d}, {60, a}}};
        }
        // Run: a long stride, the forearms bent, the body leaning in.
        {
            const Pose a = pose({0, 14, -8, -45, -70, 45, -50, 45, 20, -45, 60},
                                {-armOut, 0, armOut, 0}, -0.02f);
            const Pose b =
                pose({0, 14, -8, 0, -60, 0, -60, 0, 90, 0, 10}, {-armOut, 0, armOut, 0}, 0.06f);
            const Pose c = pose({0, 14, -8, 45, -50, -45, -70, -45, 60, 45, 20},
                                {-armOut, 0, armOut, 0}, -0.02f);
            const Pose d =
                pose({0, 14, -8, 0, -60, 0, -60, 0, 10, 0, 90}, {-armOut, 0, armOut, 0}, 0.06f);
            s[int(FigureClip::run)] = {36, true, {{0, a}, {9, b}, {18, c}, {27, d}, {36, a}}};
        }
        // Attack: the right arm winds up over the head and strikes down in
        // front, the body leaning into the blow on a forward step.
        s[int(FigureClip::attack)] = {30,
                                      false,
                                      {{0, stand},
                                       {8, pose({0, -10, -5, 20, -20, -165, -15, -10, 10, 10, 5},
                                                {-armOut - 10, 0, 12, 0}, -0.02f)},
                                       {14, pose({0, 20, 5, 30, -30, -70, -10, -30, 30, 20, 10},
                                                 {-armOut - 10, 0, 10, 0}, -0.05f)},
                                       {30, stand}}};
        // Hit: thrown back, the arms flung out.
        s[int(FigureClip::hit)] = {
            24,
            false,
            {{0, stand},
             {6, pose({0, -22, -18, -35, -30, -35, -30, -15, 30, -5, 20}, {-40, 0, 40, 0}, -0.05f)},
             {24, stand}}};
        // Defeat: falls on its back and stays there.
        s[int(FigureClip::defeat)] = {
            48,
            false,
            {{0, stand},
             {16,
              pose({-40, -20, -20, -60, -30, -60, -30, -30, 50, -20, 40}, {-50, 0, 50, 0}, -0.35f)},
             {32, pose({-85, 0, 10, -20, -10, -20, -10, -10, 10, -5, 5}, {-70, 0, 70, 0}, -0.66f,
                       {-12, 12})},
             {48, pose({-88, 0, 15, -15, -5, -15, -5, -5, 5, -5, 5}, {-75, 0, 75, 0}, -0.68f,
                       {-15, 15})}}};
        // Jump: crouch, spring with the arms up, tuck, land.
        {
            const Pose crouch = pose({0, 20, -10, 30, -40, 30, -40, -50, 90, -50, 90},
                                     {-armOut, 0, armOut, 0}, -0.18f);
            const Pose spring =
                pose({0, -5, -5, -160, -10, -160, -10, 5, 5, 5, 5}, {-15, 0, 15, 0}, 0.04f);
            const Pose tuck =
                pose({0, 15, 0, -90, -40, -90, -40, -70, 100, -70, 100}, {-20, 0, 20, 0}, 0.02f);
            s[int(FigureClip::jump)] = {
                40,
                false,
                {{0, stand}, {6, crouch}, {12, spring}, {22, tuck}, {32, crouch}, {40, stand}}};
        }
        // Throwing: the right arm back over the shoulder, then forward.
        s[int(FigureClip::throwing)] = {
            30,
            false,
            {{0, stand},
             {10,
              pose({0, -12, -5, -40, -20, -170, -60, 10, 10, -15, 10}, {-armOut - 10, 0, 15, 0})},
             {16, pose({0, 22, 8, 30, -20, -80, -5, -25, 20, 20, 10}, {-armOut - 10, 0, 10, 0},
                       -0.03f)},
             {30, stand}}};
        // Cheer: both arms up, waving, on the toes.
        {
            const Pose up1 =
                pose({0, -5, -10, -165, -20, -150, -40, 0, 0, 0, 0}, {-25, 0, 15, 0}, 0.03f);
            const Pose up2 =
                pose({0, -5, -10, -150, -40, -165, -20, 0, 0, 0, 0}, {-15, 0, 25, 0}, 0);
            s[int(FigureClip::cheer)] = {
                48, true, {{0, up1}, {12, up2}, {24, up1}, {36, up2}, {48, up1}}};
        }
        // Crouch: down on its haunches, gathering itself (a rest, a charge).
        {
            const Pose low =
                pose({0, 30, -20, -20, -70, -20, -70, -80, 120, -80, 120}, {-15, 0, 15, 0}, -0.3f);
            const Pose low2 =
                pose({0, 34, -22, -25, -75, -25, -75, -80, 120, -80, 120}, {-15, 0, 15, 0}, -0.31f);
            s[int(FigureClip::crouch)] = {30, true, {{0, low}, {15, low2}, {30, low}}};
        }
        return s;
    }();
    return specs;
}

RwHierarchyQuat turn(float xDegrees, float zDegrees)
{
    const float hx = 0.5f * xDegrees * degrees, hz = 0.5f * zDegrees * degrees;
    const RwHierarchyQuat qx{std::sin(hx), 0, 0, std::cos(hx)};
    const RwHierarchyQuat qz{0, 0, std::sin(hz), std::cos(hz)};
    // qz * qx: the turn about x first, then the one about z.
    return {qz.w * qx.x + qz.x * qx.w + qz.y * qx.z - qz.z * qx.y,
            qz.w * qx.y - qz.x * qx.z + qz.y * qx.w + qz.z * qx.x,
            qz.w * qx.z + qz.x * qx.y - qz.y * qx.x + qz.z * qx.w,
            qz.w * qx.w - qz.x * qx.x - qz.y * qx.y - qz.z * qx.z};
}

// Fills `count` blocks of keys from `first` (one key per joint each) with the
// clip's keys moved by `start` seconds, linked to the block before; the very
// first block of the animation links to itself.
void writeClipKeys(RwHierarchyKeyframe* k, int firstBlock, const ClipSpec& clip, float start)
{
    const int n = figureKitJointCount;
    for (std::size_t key = 0; key < clip.keys.size(); ++key)
    {
        const int block = firstBlock + static_cast<int>(key);
        for (int j = 0; j < n; ++j)
        {
            RwHierarchyKeyframe& f = k[block * n + j];
            const Pose& p = clip.keys[key].pose;
            f.time = start + static_cast<float>(clip.keys[key].frame) / 60.0f;
            f.q = turn(p.x[j], p.z[j]);
            f.t = {figureKitJointOffsets[j][0], figureKitJointOffsets[j][1],
                   figureKitJointOffsets[j][2]};
            if (j == jointHips) f.t.y += p.lift;
            f.prevFrame = block == 0 ? &f : &k[(block - 1) * n + j];
        }
    }
}

int keyBlocks(const ClipSpec& clip)
{
    return static_cast<int>(clip.keys.size());
}

Pose mix(const Pose& a, const Pose& b, float u)
{
    Pose p{};
    for (int j = 0; j < figureKitJointCount; ++j)
    {
        p.x[j] = a.x[j] + (b.x[j] - a.x[j]) * u;
        p.z[j] = a.z[j] + (b.z[j] - a.z[j]) * u;
    }
    p.lift = a.lift + (b.lift - a.lift) * u;
    return p;
}

// The clip's pose at `frame` (between its keys, each joint's angles blended).
Pose poseAt(const ClipSpec& clip, float frame)
{
    const std::vector<Key>& k = clip.keys;
    if (frame <= static_cast<float>(k.front().frame)) return k.front().pose;
    for (std::size_t i = 1; i < k.size(); ++i)
        if (frame <= static_cast<float>(k[i].frame))
        {
            const float span = static_cast<float>(k[i].frame - k[i - 1].frame);
            return mix(k[i - 1].pose, k[i].pose,
                       (frame - static_cast<float>(k[i - 1].frame)) / span);
        }
    return k.back().pose;
}

// The stretch of a clip a use plays, as a clip of its own: the poses at its
// ends and the keys between them, timed to the use's length. Lengths are
// whole 60ths so that stretches start on the frames a clip table names.
ClipSpec stretch(const FigureClipUse& use)
{
    const ClipSpec& spec = clipSpecs()[static_cast<std::size_t>(use.clip)];
    const float from = std::clamp(use.from, 0.0f, 1.0f);
    const float to = std::clamp(use.to, from, 1.0f);
    const float first = from * static_cast<float>(spec.frames);
    const float last = to * static_cast<float>(spec.frames);
    const float own = last - first;
    ClipSpec out;
    out.loops = use.loops;
    out.frames = use.frames > 0 ? use.frames : std::max(1, static_cast<int>(std::lround(own)));
    const float scale = own > 0 ? static_cast<float>(out.frames) / own : 0.0f;
    out.keys.push_back({0, poseAt(spec, first)});
    for (const Key& k : spec.keys)
    {
        const float f = static_cast<float>(k.frame);
        if (f <= first || f >= last) continue;
        const int at = static_cast<int>(std::lround((f - first) * scale));
        if (at <= out.keys.back().frame || at >= out.frames) continue;
        out.keys.push_back({at, k.pose});
    }
    out.keys.push_back({out.frames, own > 0 ? poseAt(spec, last) : poseAt(spec, first)});
    return out;
}

bool sameUse(const FigureClipUse& a, const FigureClipUse& b)
{
    return a.clip == b.clip && a.frames == b.frames && a.from == b.from && a.to == b.to;
}

// The distinct stretches in first-use order, each with its start frame.
struct PlacedStretch
{
    FigureClipUse use;
    ClipSpec spec;
    int start;
};
std::vector<PlacedStretch> placeStretches(std::span<const FigureClipUse> byNumber)
{
    std::vector<PlacedStretch> placed;
    int next = 0;
    for (const FigureClipUse& use : byNumber)
    {
        if (std::any_of(placed.begin(), placed.end(),
                        [&](const PlacedStretch& p) { return sameUse(p.use, use); }))
            continue;
        ClipSpec spec = stretch(use);
        const int start = std::max(next, use.startAt);
        next = start + spec.frames + 1;
        placed.push_back({use, std::move(spec), start});
    }
    return placed;
}

} // namespace

int FigureClipFrames(FigureClip clip)
{
    return clipSpecs()[static_cast<std::size_t>(clip)].frames;
}

bool FigureClipLoops(FigureClip clip)
{
    return clipSpecs()[static_cast<std::size_t>(clip)].loops;
}

int FigureClipStartFrame(FigureClip clip)
{
    int start = 0;
    for (int c = 0; c < static_cast<int>(clip); ++c)
        start += clipSpecs()[static_cast<std::size_t>(c)].frames + 1;
    return start;
}

RwAnimation* BuildFigureClip(FigureClip clip)
{
    const ClipSpec& spec = clipSpecs()[static_cast<std::size_t>(clip)];
    RwAnimation* a =
        RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, figureKitJointCount * keyBlocks(spec), 0,
                          static_cast<float>(spec.frames) / 60.0f);
    if (a == nullptr) return nullptr;
    writeClipKeys(static_cast<RwHierarchyKeyframe*>(a->pFrames), 0, spec, 0);
    return a;
}

RwAnimation* BuildFigureClips()
{
    int blocks = 0;
    for (const ClipSpec& spec : clipSpecs())
        blocks += keyBlocks(spec);
    const auto last = static_cast<FigureClip>(figureClipCount - 1);
    const float duration =
        static_cast<float>(FigureClipStartFrame(last) + FigureClipFrames(last)) / 60.0f;
    RwAnimation* a =
        RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, figureKitJointCount * blocks, 0, duration);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    int block = 0;
    for (int c = 0; c < figureClipCount; ++c)
    {
        const ClipSpec& spec = clipSpecs()[static_cast<std::size_t>(c)];
        writeClipKeys(k, block, spec,
                      static_cast<float>(FigureClipStartFrame(static_cast<FigureClip>(c))) / 60.0f);
        block += keyBlocks(spec);
    }
    return a;
}

std::string FigureClipTable(std::span<const FigureClip> byNumber)
{
    std::string table = std::to_string(byNumber.size()) + "\n";
    for (FigureClip clip : byNumber)
    {
        const int start = FigureClipStartFrame(clip);
        table += "2 " + std::to_string(start) + " " +
                 std::to_string(start + FigureClipFrames(clip)) + " " +
                 (FigureClipLoops(clip) ? "1" : "0") + " 0\n";
    }
    return table;
}

RwAnimation* BuildFigureClipSet(std::span<const FigureClipUse> byNumber)
{
    const std::vector<PlacedStretch> placed = placeStretches(byNumber);
    if (placed.empty()) return nullptr;
    int blocks = 0;
    for (const PlacedStretch& p : placed)
        blocks += keyBlocks(p.spec);
    const float duration =
        static_cast<float>(placed.back().start + placed.back().spec.frames) / 60.0f;
    RwAnimation* a =
        RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, figureKitJointCount * blocks, 0, duration);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    int block = 0;
    for (const PlacedStretch& p : placed)
    {
        writeClipKeys(k, block, p.spec, static_cast<float>(p.start) / 60.0f);
        block += keyBlocks(p.spec);
    }
    return a;
}

std::string FigureClipSetTable(std::span<const FigureClipUse> byNumber)
{
    return FigureClipSetTable(byNumber, byNumber);
}

std::string FigureClipSetTable(std::span<const FigureClipUse> set,
                               std::span<const FigureClipUse> byNumber)
{
    const std::vector<PlacedStretch> placed = placeStretches(set);
    if (placed.empty()) return {};
    std::string table = std::to_string(byNumber.size()) + "\n";
    for (const FigureClipUse& use : byNumber)
    {
        const auto at = std::find_if(placed.begin(), placed.end(),
                                     [&](const PlacedStretch& p) { return sameUse(p.use, use); });
        const PlacedStretch& p = at != placed.end() ? *at : placed.front();
        table += "2 " + std::to_string(p.start) + " " + std::to_string(p.start + p.spec.frames) +
                 " " + (use.loops ? "1" : "0") + " 0\n";
    }
    return table;
}

RwClump* BuildFigure(const FigureLook& look, std::span<const CharacterFrame> frames)
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* enlarge = RwFrameCreate();
    if (clump == nullptr || root == nullptr || enlarge == nullptr)
    {
        if (clump != nullptr) RwClumpDestroy(clump);
        if (root != nullptr) RwFrameDestroy(root);
        if (enlarge != nullptr) RwFrameDestroy(enlarge);
        return nullptr;
    }
    RwClumpSetFrame(clump, root);
    const float s = actorScale * std::clamp(look.height, 0.2f, 5.0f);
    const RwV3d scale{s, s, s};
    RwFrameScale(enlarge, &scale, rwCOMBINEREPLACE);
    const RwV3d lift{0, look.lift, 0};
    RwFrameTranslate(enlarge, &lift, rwCOMBINEPOSTCONCAT);
    RwFrameAddChild(root, enlarge);

    RwFrame* joints[figureKitJointCount] = {};
    for (int j = 0; j < figureKitJointCount; ++j)
    {
        joints[j] = RwFrameCreate();
        if (joints[j] == nullptr)
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
        const RwV3d offset{figureKitJointOffsets[j][0], figureKitJointOffsets[j][1],
                           figureKitJointOffsets[j][2]};
        RwFrameTranslate(joints[j], &offset, rwCOMBINEREPLACE);
        RwFrameSetNodeId(joints[j], j);
        RwFrameAddChild(figureKitJointParents[j] < 0 ? enlarge : joints[figureKitJointParents[j]],
                        joints[j]);
    }

    RwGeometry* g = bodyGeometry(figureBody(look), look);
    RwAtomic* a = g != nullptr ? RwAtomicCreate() : nullptr;
    if (a != nullptr)
    {
        RwAtomicSetFrame(a, joints[jointHips]);
        RwAtomicSetGeometry(a, g, 0);
        RwClumpAddAtomic(clump, a);
        // As a model file read back gives it: a shiny body draws through the
        // skinned material-effects pipeline.
        const bool shiny = !look.shine.empty();
        if (shiny && RwAtomicEnableMaterialEffects(a) == nullptr)
        {
            RwGeometryDestroy(g);
            RwClumpDestroy(clump);
            return nullptr;
        }
        RwSkinAtomicSetType(a, shiny ? rwSKINTYPEMATFX : rwSKINTYPEGENERIC);
    }
    if (g != nullptr) RwGeometryDestroy(g); // the atomic holds it
    RwInt32 ids[figureKitJointCount];
    for (int j = 0; j < figureKitJointCount; ++j)
        ids[j] = j;
    RwHierarchy* h = a != nullptr
                         ? RwHierarchyCreate(figureKitJointCount, figureKitJointFlags, ids,
                                             rwHIERARCHYUPDATEMODELLINGMATRICES,
                                             static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)))
                         : nullptr;
    if (h == nullptr)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    RwFrameSetHierarchy(joints[jointHips], h);
    RwHierarchyAttachFrames(h);

    for (const CharacterFrame& c : frames)
    {
        RwFrame* f = RwFrameCreate();
        if (f == nullptr)
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
        RwFrameTranslate(f, &c.at, rwCOMBINEREPLACE);
        RwFrameAddChild(root, f);
        if (!NameFrame(f, c.name))
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
    }
    return clump;
}

DictionaryTexture FigureTexture(const FigureLook& look)
{
    // The cloth wraps once round the body, its front at the middle: the
    // body's colour, darker side seams, the badge in the accent colour.
    auto colour = [](RwColorRGBA c) { return Colour{c.red, c.green, c.blue, 255}; };
    Canvas c(32, 32, 1, colour(look.body));
    const Colour seam{static_cast<std::uint8_t>(look.body.red * 3 / 4),
                      static_cast<std::uint8_t>(look.body.green * 3 / 4),
                      static_cast<std::uint8_t>(look.body.blue * 3 / 4), 255};
    c.fill(7, 0, 2, 32, seam);
    c.fill(23, 0, 2, 32, seam);
    c.fill(14, 6, 4, 8, colour(look.accent));
    return c.texture(look.texture);
}

DictionaryTexture FigureFaceTexture()
{
    // Neutral, so that each head's own colour shows through: two eyes and a
    // mouth at the front (the middle).
    Canvas c(32, 32, 1, Colour{255, 255, 255, 255});
    const Colour dark{40, 32, 36, 255};
    c.fill(13, 10, 2, 4, dark);
    c.fill(17, 10, 2, 4, dark);
    c.fill(14, 19, 4, 2, dark);
    return c.texture(figureFaceTexture);
}

DictionaryTexture FigureShineTexture()
{
    // Seen in a polished surface: a pale sky fading down to a dark ground,
    // and the light behind the viewer as a broad white highlight where the
    // surfaces that face the camera look (the middle), so that the shine
    // reads at a distance.
    Canvas c(32, 32, 1, Colour{0, 0, 0, 255});
    c.gradient(0, 0, 32, 16, Colour{250, 250, 255, 255}, Colour{150, 160, 190, 255});
    c.gradient(0, 16, 32, 16, Colour{70, 66, 60, 255}, Colour{20, 18, 16, 255});
    c.fill(8, 8, 16, 14, Colour{255, 255, 255, 255});
    return c.texture(figureShineTexture);
}

std::vector<std::uint8_t> FigureClipSetBytes(std::span<const FigureClipUse> byNumber,
                                             std::string& error)
{
    RwAnimation* clips = BuildFigureClipSet(byNumber);
    std::vector<std::uint8_t> bytes;
    if (clips != nullptr)
    {
        bytes = WriteToMemory([&](RwStream* s) { return RwAnimationStreamWrite(clips, s) != 0; });
        RwAnimationDestroy(clips);
    }
    if (bytes.empty()) error = "cannot make a figure's clips";
    return bytes;
}

std::vector<std::uint8_t> FigureWithClipSet(const FigureLook& look,
                                            std::span<const CharacterFrame> frames,
                                            std::span<const FigureClipUse> byNumber,
                                            const char* what, std::string& error)
{
    RwClump* clump = BuildFigure(look, frames);
    std::vector<std::uint8_t> model =
        clump != nullptr ? WriteModel(clump, error) : std::vector<std::uint8_t>{};
    if (clump != nullptr) RwClumpDestroy(clump);
    std::string ignored;
    const std::vector<std::uint8_t> animation = FigureClipSetBytes(byNumber, ignored);
    if (model.empty() || animation.empty())
    {
        if (error.empty()) error = std::string("cannot make ") + what;
        return {};
    }
    model.insert(model.end(), animation.begin(), animation.end());
    return model;
}

std::vector<std::uint8_t> FigureWithClips(const FigureLook& look,
                                          std::span<const CharacterFrame> frames, const char* what,
                                          std::string& error)
{
    RwClump* clump = BuildFigure(look, frames);
    RwAnimation* clips = BuildFigureClips();
    std::vector<std::uint8_t> model, animation;
    if (clump != nullptr && clips != nullptr)
    {
        model = WriteModel(clump, error);
        animation =
            WriteToMemory([&](RwStream* s) { return RwAnimationStreamWrite(clips, s) != 0; });
    }
    if (clump != nullptr) RwClumpDestroy(clump);
    if (clips != nullptr) RwAnimationDestroy(clips);
    if (model.empty() || animation.empty())
    {
        if (error.empty()) error = std::string("cannot make ") + what;
        return {};
    }
    model.insert(model.end(), animation.begin(), animation.end());
    return model;
}

} // namespace databuilder
