#include "tools/databuilder/stageordinarylayout.h"

#include "engine/core/rwframe.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/world/rpclump.h"
#include "tests/support/worldbytes.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/worldfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace databuilder
{

namespace
{

// Stage 1's floor: 1200 x 1200 about the origin, walled at the far edge; the
// other stages' floors are walled at every edge, so that neither a player
// nor an enemy knocked back can leave them.
constexpr float floorHalf = 600;
constexpr float edgeHeight = 60;

constexpr OrdinaryLayout layouts[] = {
    // stage, wall z, gap x, nook x, nook z, ledge, key
    {2, 320, 120, 170, 110, 16, 233},   {4, 300, -40, -150, 100, 20, 234},
    {5, 340, 200, 260, 150, 12, 235},   {7, 320, -100, 220, 130, 16, 233},
    {8, 330, 150, 200, 90, 0, 234},     {10, 300, 60, -130, 100, 18, 235},
    {11, 310, -180, 240, 120, 14, 233}, {13, 340, -60, -110, 140, 16, 234},
    {14, 320, 100, -140, 110, 20, 235},
};

// Off the way to the coin, the nook and the door, and off the walks out to
// the cast at the floor's sides.
constexpr RoughGround roughGrounds[] = {
    // stage, x0, x1, z0, z1
    {4, 40, 150, 150, 198},
    {8, -110, -10, 150, 198},
};

constexpr float doorLift = 200;
constexpr float doorLeafHeight = 110;

// A model of a leaf hung below the root node of a hierarchy that the door's
// clips pose, and below the leaf, on a frame named "collision", the same box
// again: the door's solid shape, which is not drawn.
constexpr int doorNodes = 3;

RwClump* doorLeaf(RwColorRGBA colour)
{
    const RwV3d lo{-layoutGapHalf, 0, -layoutWallThickness / 2};
    const RwV3d hi{layoutGapHalf, doorLeafHeight, layoutWallThickness / 2};
    RwClump* clump = BuildBoxModel(lo, hi, colour, nullptr);
    if (clump == nullptr) return nullptr;
    RwFrame* leaf = RwClumpGetFrame(clump);
    RwFrame* placement = RwFrameCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* solid = RwFrameCreate();
    if (placement == nullptr || root == nullptr || solid == nullptr || !NameFrame(leaf, "leaf") ||
        !NameFrame(root, "door") || !NameFrame(solid, "collision"))
    {
        for (RwFrame* f : {placement, root, solid})
            if (f != nullptr) RwFrameDestroy(f);
        RwClumpDestroy(clump);
        return nullptr;
    }
    RwFrameAddChild(placement, root);
    RwFrameAddChild(root, leaf);
    RwFrameAddChild(leaf, solid);
    RwClumpSetFrame(clump, placement);
    if (!AddBox(clump, solid, lo, hi, colour))
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    RwFrameSetNodeId(root, 0);
    RwFrameSetNodeId(leaf, 1);
    RwFrameSetNodeId(solid, 2);
    const RwUInt32 flags[doorNodes] = {0, 0, rwHIERARCHYPOPPARENTMATRIX};
    const RwInt32 ids[doorNodes] = {0, 1, 2};
    if (!AttachHierarchy(root, doorNodes, flags, ids))
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

RwColorRGBA rgba(std::uint32_t rgb)
{
    return {static_cast<RwUInt8>(rgb >> 16), static_cast<RwUInt8>(rgb >> 8),
            static_cast<RwUInt8>(rgb), 255};
}

RwClump* redDoor()
{
    return doorLeaf(rgba(KeyDoorColour(233)));
}
RwClump* yellowDoor()
{
    return doorLeaf(rgba(KeyDoorColour(234)));
}
RwClump* blueDoor()
{
    return doorLeaf(rgba(KeyDoorColour(235)));
}

// The door's clips: over the second the door takes to open, the leaf rises
// out of the gap.
RwAnimation* doorRising()
{
    constexpr int keys = 2;
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, doorNodes * keys, 0, 1.0f);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    for (int key = 0; key < keys; ++key)
        for (int n = 0; n < doorNodes; ++n)
        {
            RwHierarchyKeyframe& f = k[key * doorNodes + n];
            f.time = static_cast<float>(key);
            f.q = {0, 0, 0, 1};
            f.t = {0, n == 1 && key == 1 ? doorLift : 0.0f, 0};
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * doorNodes + n];
        }
    return a;
}

struct DoorFiles
{
    const char* model;
    const char* clips;
    RwClump* (*make)();
};

DoorFiles doorFiles(int stage, RwInt32 key)
{
    // Stage 14's doors of every colour share one model of its own.
    if (stage == 14)
        return {"models\\object\\inter\\KeyDoorR\\st15door01.dff",
                "models\\object\\inter\\KeyDoorR\\st15door01.anm",
                key == 233   ? redDoor
                : key == 234 ? yellowDoor
                             : blueDoor};
    if (key == 233)
        return {"models\\object\\inter\\KeyDoorR\\in182.dff",
                "models\\object\\inter\\KeyDoorR\\in182.anm", redDoor};
    if (key == 234)
        return {"models\\object\\inter\\KeyDoorY\\in183.dff",
                "models\\object\\inter\\KeyDoorY\\in183.anm", yellowDoor};
    return {"models\\object\\inter\\KeyDoorB\\in18.dff",
            "models\\object\\inter\\KeyDoorB\\in18.anm", blueDoor};
}

// An upright box [lo, hi] on the floor, its four sides and top facing out.
struct Block
{
    RwV3d lo, hi;
    bool nook = false; // one of the key's nook's walls
};

// A ramp over [x0, x1] rising from `low` at z = zLow to `high` at zHigh.
struct Ramp
{
    float x0, x1, zLow, zHigh, high;
};

// A ridge over [x0, x1]: up from the floor at zA to its crest at zB, down
// again to zC.
struct Ridge
{
    float x0, x1, zA, zB, zC, high;
};

struct Shapes
{
    std::vector<Block> blocks;
    std::vector<Ramp> ramps;
    std::vector<Ridge> ridges;
    std::vector<Block> markers; // drawn, not solid
};

Shapes shapesOf(const OrdinaryLayout& l)
{
    Shapes s;
    const float t = layoutWallThickness;
    const float h = layoutWallHeight;
    // The wall across the way, but for the door's gap.
    s.blocks.push_back({{-floorHalf, 0, l.wallZ}, {l.gapX - layoutGapHalf, h, l.wallZ + t}});
    s.blocks.push_back({{l.gapX + layoutGapHalf, 0, l.wallZ}, {floorHalf, h, l.wallZ + t}});
    // The nook: a near wall facing the start and its two sides, open at the
    // far end; inside it the ledge, and the ramp up to it from the mouth.
    const float inner0 = l.nookX - layoutNookHalf, inner1 = l.nookX + layoutNookHalf;
    const float depth = layoutLedgeDepth + layoutRampDepth;
    s.blocks.push_back({{inner0 - t, 0, l.nookZ}, {inner1 + t, h, l.nookZ + t}, true});
    s.blocks.push_back({{inner0 - t, 0, l.nookZ + t}, {inner0, h, l.nookZ + t + depth}, true});
    s.blocks.push_back({{inner1, 0, l.nookZ + t}, {inner1 + t, h, l.nookZ + t + depth}, true});
    // A post in the key's colour on the top of the side wall toward the
    // middle of the floor, at the mouth's end: out of reach, and in view
    // from the start, where the nook's near wall is not.
    const float side = l.nookX > 0 ? inner0 - t / 2 : inner1 + t / 2;
    const float mouth = l.nookZ + t + depth;
    s.markers.push_back({{side - 4, h, mouth - 9}, {side + 4, h + 80, mouth - 1}, true});
    if (l.ledge > 0)
    {
        const float ledgeEnd = l.nookZ + t + layoutLedgeDepth;
        s.blocks.push_back({{inner0, 0, l.nookZ + t}, {inner1, l.ledge, ledgeEnd}});
        s.ramps.push_back({inner0, inner1, ledgeEnd + layoutRampDepth, ledgeEnd, l.ledge});
    }
    if (const RoughGround* g = FindRoughGround(l.stage))
        for (float z = g->z0; z + roughRidgePitch <= g->z1 + 0.01f; z += roughRidgePitch)
            s.ridges.push_back(
                {g->x0, g->x1, z, z + roughRidgePitch / 2, z + roughRidgePitch, roughRidgeHeight});
    return s;
}

template <class Quad> void forBlockFaces(const Block& b, Quad quad)
{
    const RwV3d& lo = b.lo;
    const RwV3d& hi = b.hi;
    // Each face: its corners counter-clockwise seen from outside, its normal.
    quad(RwV3d{lo.x, lo.y, lo.z}, RwV3d{lo.x, hi.y, lo.z}, RwV3d{hi.x, hi.y, lo.z},
         RwV3d{hi.x, lo.y, lo.z}, RwV3d{0, 0, -1});
    quad(RwV3d{hi.x, lo.y, hi.z}, RwV3d{hi.x, hi.y, hi.z}, RwV3d{lo.x, hi.y, hi.z},
         RwV3d{lo.x, lo.y, hi.z}, RwV3d{0, 0, 1});
    quad(RwV3d{lo.x, lo.y, hi.z}, RwV3d{lo.x, hi.y, hi.z}, RwV3d{lo.x, hi.y, lo.z},
         RwV3d{lo.x, lo.y, lo.z}, RwV3d{-1, 0, 0});
    quad(RwV3d{hi.x, lo.y, lo.z}, RwV3d{hi.x, hi.y, lo.z}, RwV3d{hi.x, hi.y, hi.z},
         RwV3d{hi.x, lo.y, hi.z}, RwV3d{1, 0, 0});
    quad(RwV3d{lo.x, hi.y, lo.z}, RwV3d{lo.x, hi.y, hi.z}, RwV3d{hi.x, hi.y, hi.z},
         RwV3d{hi.x, hi.y, lo.z}, RwV3d{0, 1, 0});
}

template <class Quad> void forRampFaces(const Ramp& r, Quad quad)
{
    // The slope, facing up and toward the low end.
    const float dz = r.zLow - r.zHigh;
    const float length = std::hypot(dz, r.high);
    const RwV3d normal{0, std::fabs(dz) / length, (dz > 0 ? 1.0f : -1.0f) * r.high / length};
    quad(RwV3d{r.x0, r.high, r.zHigh}, RwV3d{r.x0, 0, r.zLow}, RwV3d{r.x1, 0, r.zLow},
         RwV3d{r.x1, r.high, r.zHigh}, normal);
}

// Its two slopes as quads and its two ends as triangles, each with its
// corners counter-clockwise seen from outside and its normal.
template <class Quad, class Triangle>
void forRidgeFaces(const Ridge& r, Quad quad, Triangle triangle)
{
    const float rise = r.zB - r.zA, fall = r.zC - r.zB;
    const float up = std::hypot(rise, r.high), down = std::hypot(fall, r.high);
    quad(RwV3d{r.x0, 0, r.zA}, RwV3d{r.x0, r.high, r.zB}, RwV3d{r.x1, r.high, r.zB},
         RwV3d{r.x1, 0, r.zA}, RwV3d{0, rise / up, -r.high / up});
    quad(RwV3d{r.x1, 0, r.zC}, RwV3d{r.x1, r.high, r.zB}, RwV3d{r.x0, r.high, r.zB},
         RwV3d{r.x0, 0, r.zC}, RwV3d{0, fall / down, r.high / down});
    triangle(RwV3d{r.x0, 0, r.zC}, RwV3d{r.x0, r.high, r.zB}, RwV3d{r.x0, 0, r.zA},
             RwV3d{-1, 0, 0});
    triangle(RwV3d{r.x1, 0, r.zA}, RwV3d{r.x1, r.high, r.zB}, RwV3d{r.x1, 0, r.zC}, RwV3d{1, 0, 0});
}

RwV3d cross(const RwV3d& a, const RwV3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

RwV3d minus(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

} // namespace

const RoughGround* FindRoughGround(int stage)
{
    const auto at = std::find_if(std::begin(roughGrounds), std::end(roughGrounds),
                                 [stage](const RoughGround& g) { return g.stage == stage; });
    return at != std::end(roughGrounds) ? at : nullptr;
}

const OrdinaryLayout* FindOrdinaryLayout(int stage)
{
    const auto at = std::find_if(std::begin(layouts), std::end(layouts),
                                 [stage](const OrdinaryLayout& l) { return l.stage == stage; });
    return at != std::end(layouts) ? at : nullptr;
}

RwInt32 KeyDoorForKey(RwInt32 key)
{
    return key - 233 + 229;
}

std::uint32_t KeyDoorColour(RwInt32 key)
{
    return key == 233 ? 0xd23232 : key == 234 ? 0xe6d232 : 0x3c50dc;
}

RwV3d LayoutKeyAt(const OrdinaryLayout& l)
{
    return {l.nookX, l.ledge + 10, l.nookZ + layoutWallThickness + layoutLedgeDepth / 2};
}

RwV3d LayoutNookMouth(const OrdinaryLayout& l)
{
    return {l.nookX, 0, l.nookZ + layoutWallThickness + layoutLedgeDepth + layoutRampDepth + 40};
}

RwV3d LayoutBeforeDoor(const OrdinaryLayout& l)
{
    return {l.gapX, 0, l.wallZ - 22};
}

RwV3d LayoutBeyondDoor(const OrdinaryLayout& l)
{
    return {l.gapX, 0, l.wallZ + layoutWallThickness + 40};
}

Bytes OrdinaryLayoutWorld(const OrdinaryLayout& l, std::string& error)
{
    WorldDescription w;
    w.flags = rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT | rwGEOMETRYNORMALS |
              rwGEOMETRYMODULATEMATERIALCOLOR;
    w.box = {{floorHalf, edgeHeight, floorHalf}, {-floorHalf, -1, -floorHalf}};
    w.materials = {{{255, 255, 255, 255}, "floor"}, {{255, 255, 255, 255}, "wall"}};
    w.collisionTrees = true;
    const RwColorRGBA lit{255, 255, 255, 255};
    const RwColorRGBA shade{200, 200, 200, 255};
    const RwColorRGBA ledge{235, 225, 200, 255};
    // The near edge's and the sides' low walls, cool against the doors'
    // brown leaves and the far wall's grey.
    const RwColorRGBA rim{150, 170, 215, 255};
    // The nook's walls take a colour of their own and the post over them
    // the key's, so that from the start a player sees where the key lies
    // among the grey walls.
    const RwColorRGBA nook = rgba(layoutNookColour);
    const RwColorRGBA post = rgba(KeyDoorColour(l.key));
    // Four quarters about the origin, as stage 1's; every shape lies in one
    // quarter or is cut at the quarters' edges.
    w.sectors.resize(4);
    auto sectorOf = [&](float x, float z) -> WorldSectorData&
    { return w.sectors[static_cast<std::size_t>((x < 0 ? 0 : 2) + (z < 0 ? 0 : 1))]; };
    for (int q = 0; q < 4; ++q)
    {
        WorldSectorData& s = w.sectors[static_cast<std::size_t>(q)];
        const RwReal x0 = q < 2 ? -floorHalf : 0, x1 = x0 + floorHalf;
        const RwReal z0 = (q & 1) ? 0 : -floorHalf, z1 = z0 + floorHalf;
        s.addQuad({x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, {0, 1, 0}, 0, lit, 12, 12);
        if (q & 1)
            s.addQuad({x1, 0, z1}, {x0, 0, z1}, {x0, edgeHeight, z1}, {x1, edgeHeight, z1},
                      {0, 0, -1}, 1, shade, 6, 1);
        else
            s.addQuad({x0, 0, z0}, {x1, 0, z0}, {x1, edgeHeight, z0}, {x0, edgeHeight, z0},
                      {0, 0, 1}, 1, rim, 6, 1);
        if (q < 2)
            s.addQuad({x0, 0, z1}, {x0, 0, z0}, {x0, edgeHeight, z0}, {x0, edgeHeight, z1},
                      {1, 0, 0}, 1, rim, 6, 1);
        else
            s.addQuad({x1, 0, z0}, {x1, 0, z1}, {x1, edgeHeight, z1}, {x1, edgeHeight, z0},
                      {-1, 0, 0}, 1, rim, 6, 1);
    }
    const Shapes shapes = shapesOf(l);
    for (Block b : shapes.blocks)
    {
        // Cut at x = 0 (no shape crosses z = 0).
        std::vector<Block> parts;
        if (b.lo.x < 0 && b.hi.x > 0)
        {
            parts.push_back({b.lo, {0, b.hi.y, b.hi.z}, b.nook});
            parts.push_back({{0, b.lo.y, b.lo.z}, b.hi, b.nook});
        }
        else
            parts.push_back(b);
        for (const Block& p : parts)
        {
            WorldSectorData& s = sectorOf((p.lo.x + p.hi.x) / 2, (p.lo.z + p.hi.z) / 2);
            const bool low = p.hi.y < layoutWallHeight;
            const RwColorRGBA colour = low ? ledge : p.nook ? nook : shade;
            forBlockFaces(p, [&](RwV3d a, RwV3d b2, RwV3d c, RwV3d d, RwV3d n)
                          { s.addQuad(a, b2, c, d, n, low ? 0 : 1, colour, 1, 1); });
        }
    }
    for (const Block& m : shapes.markers)
    {
        WorldSectorData& s = sectorOf((m.lo.x + m.hi.x) / 2, (m.lo.z + m.hi.z) / 2);
        forBlockFaces(m, [&](RwV3d a, RwV3d b2, RwV3d c, RwV3d d, RwV3d n)
                      { s.addQuad(a, b2, c, d, n, 1, post, 1, 1); });
    }
    for (const Ramp& r : shapes.ramps)
    {
        WorldSectorData& s = sectorOf((r.x0 + r.x1) / 2, (r.zLow + r.zHigh) / 2);
        forRampFaces(r, [&](RwV3d a, RwV3d b, RwV3d c, RwV3d d, RwV3d n)
                     { s.addQuad(a, b, c, d, n, 0, ledge, 1, 1); });
    }
    // The rough ground's slopes in two shades, so that its ridges show.
    const RwColorRGBA rough{150, 120, 85, 255};
    const RwColorRGBA roughShade{110, 85, 60, 255};
    for (const Ridge& r : shapes.ridges)
    {
        WorldSectorData& s = sectorOf((r.x0 + r.x1) / 2, (r.zA + r.zC) / 2);
        forRidgeFaces(
            r,
            [&](RwV3d a, RwV3d b, RwV3d c, RwV3d d, RwV3d n)
            { s.addQuad(a, b, c, d, n, 0, n.z < 0 ? rough : roughShade, 1, 1); },
            [&](RwV3d a, RwV3d b, RwV3d c, RwV3d n) { s.addTriangle(a, b, c, n, 0, roughShade); });
    }
    w.nodes = {{false, 0, 0, 0, 1, 2},  {false, 0, 8, 0, 3, 4},  {false, 0, 8, 0, 5, 6},
               {true, 0, 0, 0, -1, -1}, {true, 1, 0, 0, -1, -1}, {true, 2, 0, 0, -1, -1},
               {true, 3, 0, 0, -1, -1}};
    return WriteWorld(w, error);
}

Bytes OrdinaryLayoutCollision(const OrdinaryLayout& l)
{
    std::vector<worldbytes::Triangle> t;
    const RwReal across = 2 * floorHalf;
    worldbytes::quad(t, {-floorHalf, 0, -floorHalf}, {0, 0, across}, {across, 0, 0});
    worldbytes::quad(t, {-floorHalf, 0, floorHalf}, {0, edgeHeight, 0}, {across, 0, 0});
    // The near edge and the sides, facing in.
    worldbytes::quad(t, {-floorHalf, 0, -floorHalf}, {across, 0, 0}, {0, edgeHeight, 0});
    worldbytes::quad(t, {-floorHalf, 0, -floorHalf}, {0, edgeHeight, 0}, {0, 0, across});
    worldbytes::quad(t, {floorHalf, 0, -floorHalf}, {0, 0, across}, {0, edgeHeight, 0});
    // Each face as a quad o, o + e1, o + e1 + e2, o + e2 facing e1 x e2: from
    // the corners a, b, c, d counter-clockwise seen from outside, o = a,
    // e1 = d - a and e2 = b - a face the normal's way.
    auto quad = [&](RwV3d a, RwV3d b, RwV3d c, RwV3d d, RwV3d n)
    {
        (void)c;
        RwV3d e1 = minus(d, a), e2 = minus(b, a);
        const RwV3d f = cross(e1, e2);
        if (f.x * n.x + f.y * n.y + f.z * n.z < 0) std::swap(e1, e2);
        worldbytes::quad(t, a, e1, e2);
    };
    const Shapes shapes = shapesOf(l);
    for (const Block& b : shapes.blocks)
        forBlockFaces(b, quad);
    for (const Ramp& r : shapes.ramps)
        forRampFaces(r, quad);
    for (const Ridge& r : shapes.ridges)
        forRidgeFaces(r, quad,
                      [&](RwV3d a, RwV3d b, RwV3d c, RwV3d n)
                      {
                          const RwV3d f = cross(minus(b, a), minus(c, a));
                          if (f.x * n.x + f.y * n.y + f.z * n.z < 0) std::swap(b, c);
                          t.push_back({a, b, c});
                      });
    // The floor, the ledges' tops and the ramps carry the standing attribute.
    return worldbytes::worldFile(t, 8, 1);
}

StageWorlds OrdinaryLayoutWorlds(int stage)
{
    const OrdinaryLayout* l = FindOrdinaryLayout(stage);
    if (l == nullptr) return {};
    return [l](bool collision, std::string& error)
    { return collision ? OrdinaryLayoutCollision(*l) : OrdinaryLayoutWorld(*l, error); };
}

void AddOrdinaryLayoutReads(int stage, std::vector<StageRead>& reads)
{
    const OrdinaryLayout* l = FindOrdinaryLayout(stage);
    if (l == nullptr) return;
    // The door is made with the stage's objects, after the kinds made before
    // the key doors and before those made after them (the round bomb).
    const DoorFiles files = doorFiles(stage, l->key);
    const std::vector<StageRead> door{OwnModel(files.model, files.make),
                                      OwnAnimation(files.clips, doorRising)};
    if (!InsertReadsBefore(reads, "models\\object\\inter\\rbomb\\rbomb.dff", door))
        reads.insert(reads.end(), door.begin(), door.end());
}

void AddOrdinaryLayoutData(int stage, StageData& data)
{
    const OrdinaryLayout* l = FindOrdinaryLayout(stage);
    if (l == nullptr) return;
    const RwV3d key = LayoutKeyAt(*l);
    data.pickups.push_back({key, l->key});
    StageKeyDoor door{};
    door.position = {l->gapX, 0, l->wallZ + layoutWallThickness / 2};
    door.direction = {0, 0, 1};
    std::vector<StageKeyDoor>& doors = l->key == 233   ? data.redKeyDoors
                                       : l->key == 234 ? data.yellowKeyDoors
                                                       : data.blueKeyDoors;
    doors.push_back(door);
}

} // namespace databuilder
